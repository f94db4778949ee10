#include "pharmacy/pharmacystockmeetings.h"

#include "data/settings/sessioninfo.h"
#include "pharmacy/pharmacystockengine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace Pharmacy::StockMeetings {

namespace {

const QString kEntryPrefix = QStringLiteral("pharmacy-oversold:");
constexpr double kShortTolerance = 0.0001;

QString entryId(const QString& batchUuid, const QString& bucket)
{
    return kEntryPrefix + batchUuid + QLatin1Char(':') + bucket;
}

QJsonObject checkedOf(QSqlDatabase db, const QString& batchUuid)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(checked_shortfalls,'') FROM medicine_batches WHERE uuid=?"));
    q.addBindValue(batchUuid);
    if (!q.exec() || !q.next())
        return {};
    return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
}

bool storeChecked(QSqlDatabase db, const QString& batchUuid, const QJsonObject& checked)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE medicine_batches SET checked_shortfalls=? WHERE uuid=?"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(checked).toJson(QJsonDocument::Compact)));
    q.addBindValue(batchUuid);
    return q.exec();
}

// What the batch was oversold by in the bucket on this device, all told.
double shortfallOf(QSqlDatabase db, const QString& batchUuid, const QString& bucket)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(shortfall_qty),0) FROM pharmacy_stock_conflicts WHERE batch_uuid=? AND "
                             "COALESCE(bucket,'good')=?"));
    q.addBindValue(batchUuid);
    q.addBindValue(bucket);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

} // namespace

bool list(QSqlDatabase db, const QString& batchUuid, const QString& bucket)
{
    if (batchUuid.isEmpty())
        return true;
    const QString business = SessionInfo::current().businessId.trimmed();
    // The shortfalls the owner checked (on whichever device) are the first ones, whichever
    // device met which: every device meets the batch oversold by as much, so what is left
    // open is the same everywhere, and a later shortfall reopens the entry with it alone.
    struct Row
    {
        qint64 id = 0;
        double shortfall = 0;
        bool resolved = false;
    };
    QList<Row> rows;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, COALESCE(shortfall_qty,0), status='Resolved' FROM pharmacy_stock_conflicts "
                             "WHERE batch_uuid=? AND COALESCE(bucket,'good')=? ORDER BY id"));
    q.addBindValue(batchUuid);
    q.addBindValue(bucket);
    if (!q.exec())
        return false;
    double total = 0;
    double resolved = 0;
    while (q.next()) {
        rows.append({q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toBool()});
        total += rows.last().shortfall;
        if (rows.last().resolved)
            resolved += rows.last().shortfall;
    }
    q.finish();
    // (A file of an earlier release marked rows checked on this device alone.)
    const double checked = std::max(checkedOf(db, batchUuid).value(bucket).toDouble(), resolved);
    double covered = 0;
    for (const Row& row : std::as_const(rows)) {
        covered += row.shortfall;
        const bool closed = covered <= checked + kShortTolerance;
        if (closed == row.resolved)
            continue;
        q.prepare(QStringLiteral("UPDATE pharmacy_stock_conflicts SET status=? WHERE id=?"));
        q.addBindValue(closed ? QStringLiteral("Resolved") : QStringLiteral("Open"));
        q.addBindValue(row.id);
        if (!q.exec())
            return false;
    }
    const QString id = entryId(batchUuid, bucket);
    const double open = r4(total - checked);
    if (open <= kShortTolerance) {
        q.prepare(QStringLiteral("UPDATE sync_conflicts SET status='resolved', resolved_at=datetime('now','localtime') "
                                 "WHERE conflict_id=? AND COALESCE(status,'open')='open'"));
        q.addBindValue(id);
        return q.exec();
    }
    q.prepare(QStringLiteral("SELECT (SELECT b.batch_no FROM medicine_batches b WHERE b.uuid=?), (SELECT i.name FROM "
                             "medicine_batches b JOIN items i ON i.id=b.item_id WHERE b.uuid=?)"));
    q.addBindValue(batchUuid);
    q.addBindValue(batchUuid);
    if (!q.exec() || !q.next())
        return false;
    const QString batchNo = q.value(0).toString();
    const QString medicine = q.value(1).toString();
    q.finish();
    const QJsonObject said{{QStringLiteral("kind"), QStringLiteral("oversold")},
                           {QStringLiteral("medicine"), medicine},
                           {QStringLiteral("batch_no"), batchNo},
                           {QStringLiteral("bucket"), bucket},
                           {QStringLiteral("shortfall"), open}};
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

QString batchOf(const QString& conflictId)
{
    if (!conflictId.startsWith(kEntryPrefix))
        return {};
    return conflictId.mid(kEntryPrefix.size()).section(QLatin1Char(':'), 0, -2);
}

bool markChecked(QSqlDatabase db, const QString& conflictId, QString* err)
{
    if (!conflictId.startsWith(kEntryPrefix)) {
        if (err)
            *err = QStringLiteral("This entry is not a medicine batch's.");
        return false;
    }
    const QString rest = conflictId.mid(kEntryPrefix.size());
    const QString bucket = rest.section(QLatin1Char(':'), -1);
    const QString batchUuid = rest.section(QLatin1Char(':'), 0, -2);
    // Everything the batch was oversold by until now is checked.
    QJsonObject checked = checkedOf(db, batchUuid);
    checked.insert(bucket, std::max(checked.value(bucket).toDouble(), r4(shortfallOf(db, batchUuid, bucket))));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE pharmacy_stock_conflicts SET status='Resolved' WHERE batch_uuid=? AND "
                             "COALESCE(bucket,'good')=? AND status='Open'"));
    q.addBindValue(batchUuid);
    q.addBindValue(bucket);
    if (storeChecked(db, batchUuid, checked) && q.exec())
        return true;
    if (err)
        *err = q.lastError().text().isEmpty() ? QStringLiteral("The check could not be stored.") : q.lastError().text();
    return false;
}

bool takeChecked(QSqlDatabase db, const QString& batchUuid, const QVariant& pulled)
{
    const QJsonObject from = pulled.typeId() == QMetaType::QString
                                 ? QJsonDocument::fromJson(pulled.toString().toUtf8()).object()
                                 : QJsonObject::fromVariantMap(pulled.toMap());
    if (from.isEmpty())
        return true;
    QJsonObject checked = checkedOf(db, batchUuid);
    bool grew = false;
    for (auto it = from.constBegin(); it != from.constEnd(); ++it) {
        const double amount = it.value().toDouble();
        if (!(amount > checked.value(it.key()).toDouble() + kShortTolerance))
            continue;
        checked.insert(it.key(), amount);
        grew = true;
    }
    if (!grew)
        return true;
    if (!storeChecked(db, batchUuid, checked))
        return false;
    for (auto it = checked.constBegin(); it != checked.constEnd(); ++it) {
        if (!list(db, batchUuid, it.key()))
            return false;
    }
    return true;
}

} // namespace Pharmacy::StockMeetings
