/*
 * Keeps one row per business and device in sync_device_waiting, rewritten by the sync exchange as
 * devices report. A pull sets the count alone, while a push sets the count and, when something was
 * refused, the reason. The pull answer then reads the rows of the other devices back for an owner
 * or admin. A row is never deleted here: a count of 0 only hides it from that answer.
 */
#include "standinwaiting.h"

#include "standinserver.h"
#include "standinstore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace Standin {
namespace Waiting {

namespace {

// The count a device gave, or -1 when it gave none (a device of an earlier release).
int reportedCount(const QString& text)
{
    bool ok = false;
    const int count = text.toInt(&ok);
    // Zero is a real report and must stay apart from no report: "0" gives 0 and clears the device
    // from the list, while "", "abc" and "-2" give -1, which leaves its row as it was.
    return ok && count >= 0 ? count : -1;
}

bool keep(Store& store, const Request& r, const QString& device, int held, const QString& reason)
{
    // Without a device id there is no row to key the report by; true lets the sync go on, since
    // callers answer false with a 500.
    if (device.isEmpty())
        return true;
    // The reason stays the newest the device was refused for until another comes.
    return store
        .run(QStringLiteral("INSERT INTO sync_device_waiting (business_id, device_uuid, user_id, held, reason,"
                            " reported_at) VALUES (?,?,?,?,?,strftime('%Y-%m-%dT%H:%M:%SZ','now'))"
                            " ON CONFLICT(business_id, device_uuid) DO UPDATE SET user_id = excluded.user_id,"
                            " held = excluded.held, reason = COALESCE(excluded.reason, sync_device_waiting.reason),"
                            " reported_at = excluded.reported_at"),
             {r.businessId, device, r.userId, held, reason.isEmpty() ? QVariant() : QVariant(reason)})
        .isActive();
}

} // namespace

bool notePull(Store& store, const Request& r, const QString& device)
{
    const int held = reportedCount(r.query.queryItemValue(QStringLiteral("parked")));
    // The empty reason is bound as NULL, so COALESCE keeps the one from the last refusal.
    return held < 0 || keep(store, r, device, held, QString());
}

// Runs before the push commits its transaction, so false fails the whole page. Records answered as
// waiting are not in `refused` and are not counted.
bool notePush(Store& store, const Request& r, const QString& device, const QJsonArray& refused)
{
    const QJsonValue unsent = r.json.value(QStringLiteral("unsent"));
    const bool reported = unsent.isDouble() && unsent.toInteger() >= 0;
    // A device that says nothing of what it holds back is still listed with what the server
    // refused it: the owner hears of a refusal whoever sends the page.
    if (!reported && refused.isEmpty())
        return true;
    const QString reason = refused.isEmpty()
        ? QString()
        : refused.last().toObject().value(QStringLiteral("message")).toString();
    // The refused records are added to those held back before the page: 3 unsent and 2 refused
    // store 5; with no "unsent", 2.
    return keep(store, r, device, (reported ? int(unsent.toInteger()) : 0) + int(refused.size()), reason);
}

QByteArray answerField(Store& store, const Request& r, const QString& device)
{
    // The caller splices this text between other fields, so the list carries its own leading comma
    // and an empty result leaves the JSON valid.
    if (!r.isOwnerOrAdmin())
        return {};
    QJsonArray devices;
    // The LEFT JOIN keeps a device whose user row is missing, with an empty name and email.
    QSqlQuery q = store.run(
        QStringLiteral("SELECT w.device_uuid, COALESCE(u.name,''), COALESCE(u.email,''), w.held, COALESCE(w.reason,''),"
                       " w.reported_at FROM sync_device_waiting w LEFT JOIN users u ON u.id = w.user_id"
                       " WHERE w.business_id = ? AND w.held > 0 AND w.device_uuid <> ? ORDER BY w.reported_at DESC"),
        {r.businessId, device});
    while (q.isActive() && q.next())
        devices.append(QJsonObject{{QStringLiteral("device_uuid"), q.value(0).toString()},
                                   {QStringLiteral("member"), q.value(1).toString()},
                                   {QStringLiteral("email"), q.value(2).toString()},
                                   {QStringLiteral("unsent"), q.value(3).toInt()},
                                   {QStringLiteral("reason"), q.value(4).toString()},
                                   {QStringLiteral("reported_at"), q.value(5).toString()}});
    return ",\"waiting_elsewhere\":" + QJsonDocument(devices).toJson(QJsonDocument::Compact);
}

namespace {

void registerWaiting(Server& server)
{
    QString error;
    // The upsert in keep() names this primary key as its conflict target; SQLite rejects that
    // statement without a matching unique key.
    if (!server.store().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_device_waiting (business_id INTEGER NOT NULL,"
                            " device_uuid TEXT NOT NULL, user_id INTEGER, held INTEGER NOT NULL DEFAULT 0,"
                            " reason TEXT, reported_at TEXT, PRIMARY KEY (business_id, device_uuid))")},
            &error))
        server.fail(error);
}

} // namespace

} // namespace Waiting
} // namespace Standin

ORVANE_STANDIN_MODULE(syncwaiting, Standin::Waiting::registerWaiting);
