/*
 * Keeps a posting that was deleted on its own from coming back through its put-back. `undo` writes
 * a row in sync_put_back_undos, then deletes the put-back if the store holds it live.
 * `isUndonePutBack` later finds that row, and `restate` stores a put-back that arrives afterwards
 * as a deletion. Both writers end in `storeDeleted` and raise the version they are handed, so the
 * caller passes the current one and goes on from the raised one. The table of `prepare` must exist
 * before these run.
 */
#include "standinputbackundos.h"

#include "standindocversion.h"
#include "standinmeetings.h"
#include "standinstore.h"

#include "core/undonames.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace Standin::PutBackUndos {

namespace {

// Reads through a variant, so a number comes out as its digits and a missing, null or blank field
// as an empty text.
QString putBackText(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toString().trimmed();
}

// The posting deleted on its own whose put-back `putBackId` is; empty for none.
QString undoneOf(Store& store, qint64 businessId, const QString& putBackId)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT posting_id FROM sync_put_back_undos WHERE business_id = ? AND "
                                                "put_back_id = ?"),
                                 {businessId, putBackId});
    const QString posting = q.isActive() && q.next() ? q.value(0).toString() : QString();
    // `q` is a query the store keeps for reuse, not a local one: the value is copied out first,
    // then the statement is ended.
    q.finish();
    return posting;
}

// The put-back held deleted at `version`, of no device: every device reads it, its writer too.
// Deleted when the server says so, after the put-back its device wrote: a device takes no
// deletion older than its row.
bool storeDeleted(Store& store, qint64 businessId, const QString& type, const QString& putBackId,
                  const QString& postingId, qint64 version, const QString& stamp)
{
    // Built afresh, so nothing of the put-back's earlier payload stays in the row. It names no
    // document, so `undoesAlone` holds for it.
    const QJsonObject payload{{QStringLiteral("firestore_id"), putBackId},
                              {QStringLiteral("deleted_at"), stamp},
                              {QStringLiteral("put_back_of"), postingId}};
    // Serves both callers: `undo` has found a live row and overwrites it, while `restate` may have
    // no row yet and inserts one.
    QSqlQuery& q = store.runKept(
        QStringLiteral("INSERT INTO sync_records (business_id, record_type, record_id, payload, deleted, version,"
                       " device_uuid, updated_at, content_version) VALUES (?,?,?,?,1,?,NULL,?,?)"
                       " ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET"
                       " payload = excluded.payload, deleted = 1, version = excluded.version, device_uuid = NULL,"
                       " updated_at = excluded.updated_at, content_version = excluded.content_version"),
        {businessId, type, putBackId, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), version,
         stamp, version});
    const bool ok = q.isActive();
    q.finish();
    return ok;
}

} // namespace

bool prepare(Store& store, QString* error)
{
    return store.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS sync_put_back_undos (business_id INTEGER NOT "
                                              "NULL, put_back_id TEXT NOT NULL, posting_id TEXT NOT NULL, PRIMARY KEY "
                                              "(business_id, put_back_id)) WITHOUT ROWID")},
                              error);
}

bool undoesAlone(const QJsonObject& deletion)
{
    return putBackText(deletion, "deleted_with_document").isEmpty();
}

bool deletedWithDocumentOnly(const QJsonObject& held)
{
    // An empty `held` has no `deleted` flag and gives false.
    return held.value(QStringLiteral("deleted")).toBool()
        && !undoesAlone(held.value(QStringLiteral("payload")).toObject());
}

QJsonObject weighedAs(const QJsonObject& held)
{
    QJsonObject payload = held.value(QStringLiteral("payload")).toObject();
    if (!deletedWithDocumentOnly(held))
        return payload;
    // Changes a copy, not `held`. With "sale" in `deleted_with_type`, the type weighed is "sale
    // payment".
    payload.insert(QStringLiteral("type"), putBackText(payload, "deleted_with_type") + QStringLiteral(" payment"));
    return payload;
}

bool isUndonePutBack(Store& store, qint64 businessId, const QString& id)
{
    return !undoneOf(store, businessId, id).isEmpty();
}

bool undo(Store& store, qint64 businessId, const QString& type, const QString& postingId, const QString& device,
          qint64* version, const QString& stamp)
{
    const QString putBack = ::UndoNames::deletionPutBack(postingId);
    // Noted first, and whether or not the put-back is held, since one that comes later is known
    // only by this row. A second deletion of the same posting finds the row there and still counts
    // as noted.
    QSqlQuery& note = store.runKept(QStringLiteral("INSERT OR IGNORE INTO sync_put_back_undos (business_id, put_back_id, "
                                                   "posting_id) VALUES (?,?,?)"),
                                    {businessId, putBack, postingId});
    const bool noted = note.isActive();
    note.finish();
    if (!noted)
        return false;
    const QJsonObject held = Meetings::heldRecord(store, businessId, type, putBack);
    // With nothing live to delete, the version stays as it was.
    if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return true;
    // The put-back was work of its document: its deletion moves that document's version.
    ++*version;
    // The work is noted while the row still has the put-back's own payload, which `storeDeleted`
    // then replaces. If noting fails, nothing is stored.
    return DocVersion::noteWork(store, businessId, type, putBack, QString(), true, *version, QString(), false, device)
        && storeDeleted(store, businessId, type, putBack, postingId, *version, stamp);
}

bool restate(Store& store, qint64 businessId, const QString& type, const QString& putBackId, qint64* version,
             const QString& stamp)
{
    // Raised whatever is held: from version 40, a put-back sent twice is stored deleted at 41 and
    // then at 42. Call this once `isUndonePutBack` is true, as the posting's id is read from the
    // noted row.
    ++*version;
    return storeDeleted(store, businessId, type, putBackId, undoneOf(store, businessId, putBackId), *version, stamp);
}

} // namespace Standin::PutBackUndos
