#include "standinputbackundos.h"

#include "standindocversion.h"
#include "standinmeetings.h"
#include "standinstore.h"

#include "core/undonames.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace Standin::PutBackUndos {

namespace {

// What the put-back's deletion names of the posting undone on its own.
constexpr char kUndoneField[] = "put_back_of_undone";

QString putBackText(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toString().trimmed();
}

bool storeDeleted(Store& store, qint64 businessId, const QString& type, const QString& id, const QJsonObject& payload,
                  qint64 version, const QString& stamp)
{
    QSqlQuery& q = store.runKept(
        QStringLiteral("INSERT INTO sync_records (business_id, record_type, record_id, payload, deleted, version,"
                       " device_uuid, updated_at, content_version) VALUES (?,?,?,?,1,?,NULL,?,?)"
                       " ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET"
                       " payload = excluded.payload, deleted = 1, version = excluded.version, device_uuid = NULL,"
                       " updated_at = excluded.updated_at, content_version = excluded.content_version"),
        {businessId, type, id, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), version, stamp,
         version});
    const bool ok = q.isActive();
    q.finish();
    return ok;
}

} // namespace

bool undoesAlone(const QJsonObject& deletion)
{
    return putBackText(deletion, "deleted_with_document").isEmpty();
}

bool deletedWithDocumentOnly(const QJsonObject& held)
{
    return held.value(QStringLiteral("deleted")).toBool()
        && !undoesAlone(held.value(QStringLiteral("payload")).toObject());
}

QJsonObject weighedAs(const QJsonObject& held)
{
    QJsonObject payload = held.value(QStringLiteral("payload")).toObject();
    if (!deletedWithDocumentOnly(held))
        return payload;
    payload.insert(QStringLiteral("type"), putBackText(payload, "deleted_with_type") + QStringLiteral(" payment"));
    return payload;
}

bool isUndonePutBack(const QJsonObject& held)
{
    return held.value(QStringLiteral("deleted")).toBool()
        && !putBackText(held.value(QStringLiteral("payload")).toObject(), kUndoneField).isEmpty();
}

bool undo(Store& store, qint64 businessId, const QString& type, const QString& postingId, const QString& device,
          qint64* version, const QString& stamp)
{
    const QString putBack = ::UndoNames::deletionPutBack(postingId);
    const QJsonObject held = Meetings::heldRecord(store, businessId, type, putBack);
    if (isUndonePutBack(held))
        return true;
    ++*version;
    // A put-back held live was work of its document: the deletion moves that document's version.
    if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool()
        && !DocVersion::noteWork(store, businessId, type, putBack, QString(), true, *version, QString(), false, device))
        return false;
    return storeDeleted(store, businessId, type, putBack,
                        QJsonObject{{QStringLiteral("firestore_id"), putBack},
                                    {QStringLiteral("deleted_at"), stamp},
                                    {QLatin1String(kUndoneField), postingId}},
                        *version, stamp);
}

bool restate(Store& store, qint64 businessId, const QString& type, const QString& putBackId, qint64* version,
             const QString& stamp)
{
    QJsonObject payload = Meetings::heldRecord(store, businessId, type, putBackId).value(QStringLiteral("payload")).toObject();
    // Deleted after the put-back its device wrote: a deletion older than the row is not taken there.
    payload.insert(QStringLiteral("deleted_at"), stamp);
    ++*version;
    return storeDeleted(store, businessId, type, putBackId, payload, *version, stamp);
}

} // namespace Standin::PutBackUndos
