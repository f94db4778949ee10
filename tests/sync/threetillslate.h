#pragma once

// The three-device run's steps of a till started mid-day and of warehouse stock switched off
// and on again (threetillsrun.h, which includes this after its Run).

#include <QDir>

namespace ThreeTills {

// A till that joins mid-day: the first time a new device of the owner's or of the cashier's,
// signed in on a data folder of its own, whose first sync pulls the whole of the day so far;
// later that till installed again from nothing once all it made is sent. From then on it works
// as one of the branch's devices, and every check of a sync and of the end of a day reads it.
inline bool Run::lateDevice(QRandomGenerator& rng, QString* error)
{
    // It signs in on the server.
    if (m_down)
        return true;
    if (m_devices.size() > std::size_t(m_deviceCount)) {
        Device& late = m_devices.back();
        // A till put in again from nothing holds nothing of its own: what it made goes first.
        if (!syncOn(late, error))
            return false;
        if (scalarOn(*late.till, QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")) > 0)
            return true;
        late.till->stop();
        QDir(late.till->folder).removeRecursively();
        m_backups.remove(late.till.get());
        m_pulledAt.remove(&late);
        m_log << late.name() + QStringLiteral(" installed again from nothing");
    } else {
        // (start() made room for it: the devices' addresses stay where the day's notes keep them.)
        const Role role = rng.bounded(2) ? Role::Owner : Role::Cashier;
        m_devices.push_back({role, std::make_unique<ShopTill>(m_standin.baseUrl(), m_folders.filePath(QStringLiteral("late")),
                                                              QStringLiteral("late"))});
        m_log << QStringLiteral("-- a new till of the %1's joins")
                     .arg(role == Role::Owner ? QStringLiteral("owner") : QStringLiteral("cashier"));
    }
    Device& late = m_devices.back();
    QString why;
    if (!late.till->start(&why)) {
        *error = QStringLiteral("the late till did not start: ") + why;
        return false;
    }
    const QString email = late.role == Role::Owner ? QStringLiteral("owner@three.test") : QStringLiteral("cashier@three.test");
    if (tryOn(*late.till, QStringLiteral("signin %1 password1").arg(email)).isEmpty()
        || (late.role == Role::Owner && tryOn(*late.till, QStringLiteral("use STN")).isEmpty())) {
        *error = QStringLiteral("the late till did not sign in: ") + m_log.last();
        return false;
    }
    return syncOn(late, error);
}

// Warehouse stock switched off on the settings page while stock sits in a second warehouse of
// the branch, its question answered either way (that stock moved to the Main Store, or left
// where it lies), and on again a little later; the devices sync between in any order, and one
// of them sells meanwhile. A shop that keeps no warehouses switches them on first.
inline bool Run::warehousesOffAndOn(QRandomGenerator& rng, QString* error)
{
    if (m_down)
        return true;
    ShopTill& o = owner();
    if (!m_bins && !switchBinsOn(error))
        return false;
    const QString code = QStringLiteral("STN-B%1").arg(1 + int(rng.bounded(4)));
    if (tryOn(o, QStringLiteral("bin ") + code).isEmpty())
        return true;
    if (!m_binCodes.contains(code))
        m_binCodes << code;
    tryOn(o, QStringLiteral("buy %1 %2 %3").arg(rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2")).arg(2 + int(rng.bounded(3))).arg(code));
    // The others hear of it before it is switched off, or not.
    for (Device& d : m_devices) {
        if (rng.bounded(2) && !syncOn(d, error))
            return false;
    }
    if (tryOn(o, QStringLiteral("binsoff ") + (rng.bounded(2) ? QStringLiteral("move") : QStringLiteral("keep"))).isEmpty()) {
        *error = QStringLiteral("the owner could not switch warehouse stock off: ") + m_log.last();
        return false;
    }
    Device& seller = m_devices.at(rng.bounded(int(m_devices.size())));
    tryOn(*seller.till, QStringLiteral("sellform %1 1 %2 %3")
                            .arg(rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2"), customer(rng))
                            .arg(20 * int(rng.bounded(2))));
    for (Device& d : m_devices) {
        if (rng.bounded(2) && !syncOn(d, error))
            return false;
    }
    m_log << QStringLiteral("-- warehouse stock switched on again");
    if (tryOn(o, QStringLiteral("bins")).isEmpty()) {
        *error = QStringLiteral("the owner could not switch warehouse stock on again: ") + m_log.last();
        return false;
    }
    return syncOn(o, error);
}

} // namespace ThreeTills
