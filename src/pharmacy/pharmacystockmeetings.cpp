/*
 * Keeps one entry in sync_conflicts for each batch and bucket with open rows in
 * pharmacy_stock_conflicts. list() adds up those rows and writes the entry; markChecked() goes the
 * other way, from the entry's id back to the rows it closes. The two are tied only by the form of
 * that id, the prefix, the batch uuid, a colon and the bucket, so they have to change together.
 */
#include "pharmacy/pharmacystockmeetings.h"

#include "data/settings/sessioninfo.h"
#include "pharmacy/pharmacystockengine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace Pharmacy::StockMeetings {

namespace {

const QString kEntryPrefix = QStringLiteral("pharmacy-oversold:");

QString entryId(const QString& batchUuid, const QString& bucket)
{
    return kEntryPrefix + batchUuid + QLatin1Char(':') + bucket;
}

} // namespace

bool list(QSqlDatabase db, const QString& batchUuid, const QString& bucket)
{
    if (batchUuid.isEmpty())
        return true;
    const QString business = SessionInfo::current().businessId.trimmed();
    QSqlQuery q(db);
    // Sums without a GROUP BY give one row even when nothing matches, so a missing row here means
    // failure and the count tells whether anything is open. A conflict without a bucket counts as
    // 'good', as it does in markChecked().
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(c.shortfall_qty),0), COUNT(*), (SELECT b.batch_no FROM medicine_batches b "
                             "WHERE b.uuid=?), (SELECT i.name FROM medicine_batches b JOIN items i ON i.id=b.item_id "
                             "WHERE b.uuid=?) FROM pharmacy_stock_conflicts c WHERE c.batch_uuid=? AND "
                             "COALESCE(c.bucket,'good')=? AND c.status='Open'"));
    for (const QVariant& v : {QVariant(batchUuid), QVariant(batchUuid), QVariant(batchUuid), QVariant(bucket)})
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return false;
    const double shortfall = r4(q.value(0).toDouble());
    const int open = q.value(1).toInt();
    const QString batchNo = q.value(2).toString();
    const QString medicine = q.value(3).toString();
    q.finish();
    const QString id = entryId(batchUuid, bucket);
    // With nothing open, the entry is neither written nor closed, and an existing one stays as it
    // is.
    if (open == 0)
        return true;
    const QJsonObject said{{QStringLiteral("kind"), QStringLiteral("oversold")},
                           {QStringLiteral("medicine"), medicine},
                           {QStringLiteral("batch_no"), batchNo},
                           {QStringLiteral("bucket"), bucket},
                           {QStringLiteral("shortfall"), shortfall}};
    const QString payload = QString::fromUtf8(QJsonDocument(said).toJson(QJsonDocument::Compact));
    // One entry a batch and bucket: a later shortfall of it reopens the entry with what is
    // open now, never a second entry.
    q.prepare(QStringLiteral("INSERT INTO sync_conflicts(conflict_id,record_type,record_id,business_id,local_payload,"
                             "remote_payload,status) VALUES(?,?,?,?,?,'{}','open') ON CONFLICT(conflict_id) DO UPDATE "
                             "SET local_payload=excluded.local_payload,status='open',resolved_at=NULL,"
                             "business_id=excluded.business_id"));
    for (const QVariant& v : {QVariant(id), QVariant(QLatin1String(kRecordType)), QVariant(batchUuid),
                              QVariant(business), QVariant(payload)})
        q.addBindValue(v);
    return q.exec();
}

bool markChecked(QSqlDatabase db, const QString& conflictId, QString* err)
{
    if (!conflictId.startsWith(kEntryPrefix)) {
        if (err)
            *err = QStringLiteral("This entry is not a medicine batch's.");
        return false;
    }
    // The bucket is what follows the last colon and the batch is all before it:
    // "pharmacy-oversold:b1:good" gives "b1" and "good". A bucket name must therefore hold no
    // colon.
    const QString rest = conflictId.mid(kEntryPrefix.size());
    const QString bucket = rest.section(QLatin1Char(':'), -1);
    const QString batchUuid = rest.section(QLatin1Char(':'), 0, -2);
    QSqlQuery q(db);
    // Finding no open row is a success too, so checking an entry twice does no harm. Only the
    // stock conflicts change here; the status of the entry in sync_conflicts is not touched.
    q.prepare(QStringLiteral("UPDATE pharmacy_stock_conflicts SET status='Resolved' WHERE batch_uuid=? AND "
                             "COALESCE(bucket,'good')=? AND status='Open'"));
    q.addBindValue(batchUuid);
    q.addBindValue(bucket);
    if (q.exec())
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

} // namespace Pharmacy::StockMeetings
