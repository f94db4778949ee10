#pragma once

// The three-device run's steps of work made on an older copy of a document (threetillsrun.h,
// which includes this after its Run): a device's push or pull alone, an edit and a deletion
// made on one device while another changes the document apart, a purchase return beside the
// purchase's deletion, and a backup restored that was taken before a deletion was sent.

namespace ThreeTills {

// The automatic push after a change, or the periodic pull, alone: a device's push and pull are
// steps of their own, in any order with the others'.
inline bool Run::pushOrPull(Device& dev, QRandomGenerator& rng, QString* error)
{
    tryOn(*dev.till, rng.bounded(2) ? QStringLiteral("push") : QStringLiteral("pull"));
    return checked(dev, error);
}

// A device that may delete edits a document and deletes it before it syncs, the edit never sent
// alone; another device, not yet pulled, collects on it or takes goods of it back. Either
// reaches the server first; the deletion goes with the edit it was made over.
inline bool Run::editThenDelete(Device& dev, QRandomGenerator& rng, QString* error)
{
    if (m_down)
        return true;
    Device* deleting = pick(Step::DeleteSale, rng, &dev);
    if (!deleting)
        return true;
    if (!allHoldTheSame(error))
        return false;
    const QStringList doc = plainSale(*dev.till, rng, false);
    if (doc.isEmpty())
        return true;
    const QString record = doc.value(0);
    const double due = doc.value(1).toDouble();
    const QString change = due >= 2 && rng.bounded(2)
        ? QStringLiteral("collect %1 %2").arg(record).arg(std::floor(due / 2))
        : QStringLiteral("return %1 %2 1 0").arg(record, doc.value(2));
    ShopTill& d = *deleting->till;
    const bool edited =
        !tryOn(d, QStringLiteral("editsale %1 %2 %3").arg(record).arg(doc.value(5).toDouble() + 1).arg(doc.value(3))).isEmpty();
    const bool deleted = edited && !tryOn(d, QStringLiteral("deletesale ") + record).isEmpty();
    const bool changed = !tryOn(*dev.till, change).isEmpty();
    return changedApart(deleted && changed, record, dev, *deleting, rng, error);
}

// Goods of a purchase sent back to the supplier on one device while another deletes the
// purchase apart (the two roles that read purchases). Either reaches the server first.
inline bool Run::purchaseReturnAgainstDelete(Device& dev, QRandomGenerator& rng, QString* error)
{
    if (m_down || !dev.readsPurchases())
        return true;
    Device* deleting = pick(Step::DeletePurchase, rng, &dev);
    if (!deleting)
        return true;
    if (!allHoldTheSame(error))
        return false;
    const QStringList doc = plainPurchase(*dev.till, rng, false);
    if (doc.isEmpty())
        return true;
    const double refund = rng.bounded(2) ? std::floor(std::min(doc.value(3).toDouble(), 300.0)) : 0.0;
    const bool returned =
        !tryOn(*dev.till, QStringLiteral("purchasereturn %1 %2 1 %3").arg(doc.value(0), doc.value(2)).arg(refund)).isEmpty();
    const bool deleted = !tryOn(*deleting->till, QStringLiteral("deletepurchase ") + doc.value(0)).isEmpty();
    return changedApart(returned && deleted, doc.value(0), dev, *deleting, rng, error);
}

// A device that may delete makes a sale or a purchase and backs up before it syncs; it deletes
// the document and syncs; its data is put back to that backup, and its sync resumed. What the
// backup sends again is older than the deletion, which stands with all it moved (nothing is
// listed). Taken while no meeting is open on any device, as any restore.
inline bool Run::restoreBeforeDeletionSent(Device& dev, QRandomGenerator& rng, QString* error)
{
    if (m_down)
        return true;
    for (Device& other : m_devices) {
        if (!openConflicts(*other.till).isEmpty())
            return true;
    }
    if (!syncOn(dev, error))
        return false;
    ShopTill& d = *dev.till;
    const bool purchase = rng.bounded(3) == 0;
    const QString made = purchase ? tryOn(d, QStringLiteral("purchase P1 %1 %2").arg(1 + int(rng.bounded(3))).arg(100 * int(rng.bounded(3))))
                                  : tryOn(d, QStringLiteral("sell P2 %1 %2 %3 40")
                                                 .arg(1 + int(rng.bounded(3)))
                                                 .arg(customer(rng))
                                                 .arg(10 * int(rng.bounded(5))));
    const QString doc = made.section(QLatin1Char(' '), 2, 2);
    if (doc.isEmpty())
        return true;
    const QString path = tryOn(d, QStringLiteral("backup")).section(QLatin1Char(' '), 2);
    if (path.isEmpty())
        return true;
    tryOn(d, (purchase ? QStringLiteral("deletepurchase ") : QStringLiteral("deletesale ")) + doc);
    if (!syncOn(dev, error))
        return false;
    if (tryOn(d, QStringLiteral("restorebackup ") + path).isEmpty())
        return true;
    m_log << d.name + QStringLiteral(" restored the backup it took before its deletion of ") + doc + QStringLiteral(" was sent");
    tryOn(d, QStringLiteral("resume"));
    return syncOn(dev, error);
}

} // namespace ThreeTills
