/*
 * Stores the list of other devices with unsent changes as compact JSON under one key per business,
 * and turns it back into Device records. What a pull reported is written and read through the same
 * five JSON names, so both sides must agree on them. The session's list is the stored one of the
 * business signed in, and the total is summed from such a list.
 */
#include "sync/waitingelsewhere.h"

#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "sync/syncpassstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace WaitingElsewhere {

namespace {

constexpr char kWaitingElsewhere[] = "waiting_elsewhere";

} // namespace

void keep(QSqlDatabase db, const QString& business, const QVariantList& devices)
{
    if (business.isEmpty())
        return;
    QJsonArray kept;
    for (const QVariant& entry : devices) {
        const QVariantMap d = entry.toMap();
        const int unsent = d.value(QStringLiteral("unsent")).toInt();
        // A count that is missing or no number reads as 0 and is left out too: counts of 3, 0 and
        // 2 leave two entries, which unsentOf() later sums to 5.
        if (unsent <= 0)
            continue;
        kept.append(QJsonObject{{QStringLiteral("member"), d.value(QStringLiteral("member")).toString()},
                                {QStringLiteral("email"), d.value(QStringLiteral("email")).toString()},
                                {QStringLiteral("unsent"), unsent},
                                {QStringLiteral("reason"), d.value(QStringLiteral("reason")).toString()},
                                {QStringLiteral("reported_at"), d.value(QStringLiteral("reported_at")).toString()}});
    }
    const QString text = kept.isEmpty() ? QStringLiteral("") : QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    // Writes only on a difference, so a pull that reports the same list again costs a read and no
    // write.
    if (SyncPassState::value(db, business, kWaitingElsewhere) != text)
        SyncPassState::setValue(db, business, kWaitingElsewhere, text);
}

QList<Device> read(QSqlDatabase db, const QString& business)
{
    QList<Device> devices;
    if (business.isEmpty())
        return devices;
    // Text that does not parse as a JSON array gives an empty array, and so an empty list.
    const QJsonArray kept =
        QJsonDocument::fromJson(SyncPassState::value(db, business, kWaitingElsewhere).toUtf8()).array();
    for (const QJsonValue& v : kept) {
        const QJsonObject d = v.toObject();
        // Filled by position, so the order here must follow the fields of Device.
        devices.append({d.value(QStringLiteral("member")).toString(), d.value(QStringLiteral("email")).toString(),
                        d.value(QStringLiteral("unsent")).toInt(), d.value(QStringLiteral("reason")).toString(),
                        d.value(QStringLiteral("reported_at")).toString()});
    }
    return devices;
}

QList<Device> ofSession()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QString business = SessionInfo::current().businessId.trimmed();
    if (!dm.isOpen() || business.isEmpty())
        return {};
    return read(dm.database(), business);
}

int unsentOf(const QList<Device>& devices)
{
    int sum = 0;
    for (const Device& d : devices)
        sum += d.unsent;
    return sum;
}

} // namespace WaitingElsewhere
