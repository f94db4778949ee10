// One pharmacy sync cycle: the master-data scan, the push of the outbox, the pull after
// the stored cursor and the deferred inbox of records that cannot be applied yet.

#include "pharmacy/pharmacysync.h"

#include "data/settings/businessmode.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysql.h"
#include "pharmacy/pharmacystockmeetings.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Pharmacy {

namespace {

const char kMasterMarker[] = "ph_sync_master_push";
const char kCursor[] = "ph_sync_cursor";

struct MasterKind
{
    const char* kind;
    const char* table;
};

const MasterKind kMasterKinds[] = {
    {"generic", "medicine_generics"},       {"manufacturer", "medicine_manufacturers"},
    {"dosage_form", "medicine_dosage_forms"}, {"category", "medicine_categories"},
    {"drug_group", "medicine_drug_groups"},
};

using PharmacySql::rowMap;

void setText(QString* out, const QString& text)
{
    if (out)
        *out = text;
}

} // namespace

// ---- Master data ----------------------------------------------------------------------------------

QString PharmacySync::medicineDetailSelect(const QString& condition)
{
    return QStringLiteral(
               "SELECT i.sku AS item_sku,i.name,i.barcode,i.sale_price,i.purchase_price,i.min_stock,i.is_active,"
               "md.brand_name,md.strength,md.pack_size_label,md.strips_per_box,md.units_per_strip,"
               "md.prescription_required,md.is_antibiotic,md.is_controlled,md.storage_condition,md.mrp,"
               "g.name AS generic,mf.name AS manufacturer,df.name AS dosage_form,c.name AS category,"
               "dg.name AS drug_group,pu.name AS primary_unit_name,su.name AS secondary_unit_name,"
               "i.conversion_rate AS primary_conversion_rate,spu.name AS suggested_primary_unit_name,"
               "ssu.name AS suggested_secondary_unit_name,um.status AS unit_mapping_status,"
               "um.source AS unit_mapping_source "
               "FROM medicine_details md JOIN items i ON i.id=md.item_id "
               "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
               "LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id "
               "LEFT JOIN medicine_dosage_forms df ON df.id=md.dosage_form_id "
               "LEFT JOIN medicine_categories c ON c.id=md.category_id "
               "LEFT JOIN medicine_drug_groups dg ON dg.id=md.drug_group_id "
               "LEFT JOIN units pu ON pu.id=i.unit_id LEFT JOIN units su ON su.id=i.secondary_unit_id "
               "LEFT JOIN medicine_unit_mappings um ON um.item_id=i.id "
               "LEFT JOIN units spu ON spu.id=um.suggested_primary_unit_id "
               "LEFT JOIN units ssu ON ssu.id=um.suggested_secondary_unit_id WHERE ")
        + condition;
}

QVariantList PharmacySync::unitPackages(const QString& sku) const
{
    QVariantList list;
    QSqlQuery packages(m_db);
    packages.prepare(QStringLiteral("SELECT u.name AS secondary_unit_name,p.conversion_rate,p.source,"
                                    "p.verification_status,p.is_active FROM medicine_unit_package_options p "
                                    "JOIN units u ON u.id=p.secondary_unit_id WHERE p.item_id="
                                    "(SELECT id FROM items WHERE sku=?) ORDER BY p.id"));
    packages.addBindValue(sku);
    if (packages.exec()) {
        while (packages.next())
            list << rowMap(packages);
    }
    return list;
}

QVariantMap PharmacySync::medicineDetailRecord(int itemId) const
{
    QSqlQuery q(m_db);
    q.prepare(medicineDetailSelect(QStringLiteral("md.item_id=?")));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap rec = rowMap(q);
    rec.insert(QStringLiteral("unit_packages"), unitPackages(rec.value(QStringLiteral("item_sku")).toString()));
    return rec;
}

void PharmacySync::queueChangedMasterData()
{
    // The medicine masters and details are the catalogue's: the server takes them from who
    // may change it. Another role's device holds them as pulled (or as the pharmacy's first
    // start wrote its lists) and has nothing of its own to send; records from it would be
    // refused and stop its sales' movements behind them.
    if (!SessionInfo::current().role.trimmed().isEmpty() && PermissionCheck::isInstalled()
        && !PermissionCheck::hasAny({QStringLiteral("inventory.create"), QStringLiteral("inventory.edit")}))
        return;
    const QString since =
        settingValue(m_db, QLatin1String(kMasterMarker), QStringLiteral("1970-01-01 00:00:00")).toString();
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT datetime('now','localtime')")) || !q.next())
        return;
    const QString stamp = q.value(0).toString();
    // Rows stamped in the very second of the last scan are read again ("at or after"), so a
    // change written just after that scan started is not lost; enqueue folds a repeat into
    // the waiting row. The marker moves only when every selection ran.
    bool complete = true;
    for (const MasterKind& k : kMasterKinds) {
        q.prepare(QStringLiteral("SELECT * FROM %1 WHERE updated_at>=?").arg(QLatin1String(k.table)));
        q.addBindValue(since);
        if (!q.exec()) {
            complete = false;
            continue;
        }
        while (q.next()) {
            QVariantMap rec = rowMap(q);
            rec.remove(QStringLiteral("id"));
            rec.insert(QStringLiteral("kind"), QLatin1String(k.kind));
            const QString key = QLatin1String(k.kind) + QLatin1Char(':') + rec.value(QStringLiteral("name")).toString().toLower();
            enqueue(QStringLiteral("medicine_master"), key, rec);
        }
    }
    q.prepare(medicineDetailSelect(QStringLiteral("md.updated_at>=?")));
    q.addBindValue(since);
    if (!q.exec()) {
        complete = false;
    } else {
        while (q.next()) {
            QVariantMap rec = rowMap(q);
            const QString sku = rec.value(QStringLiteral("item_sku")).toString();
            rec.insert(QStringLiteral("unit_packages"), unitPackages(sku));
            enqueue(QStringLiteral("medicine_detail"), sku, rec);
        }
    }
    if (complete)
        setSettingValue(m_db, QLatin1String(kMasterMarker), stamp);
}

// ---- The cycle --------------------------------------------------------------------------------------

bool PharmacySync::syncNow(QString* err)
{
    // The transport waits for the server in a nested event loop, where a timer or a click can
    // ask for another cycle; that one would send the same rows and pull after the same cursor.
    if (m_cycleRunning) {
        setText(err, QStringLiteral("A pharmacy sync is already running."));
        return false;
    }
    m_cycleRunning = true;
    const bool ok = pushPending(err, 100) && pullAll(err, 200);
    m_cycleRunning = false;
    return ok;
}

bool PharmacySync::pushPending(QString* err, int batchSize)
{
    if (!m_t) {
        setText(err, QStringLiteral("No transport"));
        return false;
    }
    queueChangedMasterData();
    QSqlQuery q(m_db);
    for (;;) {
        q.prepare(QStringLiteral("SELECT id,record_type,record_key,payload FROM pharmacy_outbox WHERE status='pending' "
                                 "ORDER BY id LIMIT ?"));
        q.addBindValue(batchSize);
        if (!q.exec()) {
            m_err = q.lastError().text();
            setText(err, m_err);
            return false;
        }
        QList<qint64> ids;
        QStringList payloads;
        QList<QVariantMap> records;
        while (q.next()) {
            ids << q.value(0).toLongLong();
            payloads << q.value(3).toString();
            records << QVariantMap{{QStringLiteral("record_type"), q.value(1)},
                                   {QStringLiteral("record_key"), q.value(2)},
                                   {QStringLiteral("payload"), fromJson(q.value(3).toString().toUtf8())}};
        }
        if (records.isEmpty())
            return true;
        QList<QVariantMap> conflicts;
        QString e;
        if (!m_t->push(records, &conflicts, &e)) {
            m_err = e;
            for (qint64 id : std::as_const(ids)) {
                q.prepare(QStringLiteral("UPDATE pharmacy_outbox SET retry_count=retry_count+1,last_error=? WHERE id=?"));
                q.addBindValue(e);
                q.addBindValue(id);
                q.exec();
            }
            setText(err, e);
            return false;
        }
        // Only the payload that went out is acknowledged: a row whose payload was replaced
        // while the push waited stays pending and carries its newer state next time.
        int acknowledged = 0;
        // One write transaction per batch: the marks and conflict rows of a batch land
        // together and cost one commit.
        TransactionGuard tx(m_db, QStringLiteral("ph_push"));
        for (int i = 0; i < ids.size(); ++i) {
            q.prepare(QStringLiteral("UPDATE pharmacy_outbox SET status='sent' WHERE id=? AND payload=?"));
            q.addBindValue(ids.at(i));
            q.addBindValue(payloads.at(i));
            if (q.exec())
                acknowledged += q.numRowsAffected();
        }
        // One open conflict per movement, however often the server reports it.
        for (const QVariantMap& c : std::as_const(conflicts)) {
            q.prepare(QStringLiteral("INSERT INTO pharmacy_stock_conflicts(uuid,batch_uuid,warehouse_id,bucket,"
                                     "shortfall_qty,movement_uuid) SELECT ?,?,0,?,?,? WHERE ?='' OR NOT EXISTS("
                                     "SELECT 1 FROM pharmacy_stock_conflicts WHERE movement_uuid=?)"));
            const QString muid = c.value(QStringLiteral("movement_uuid")).toString();
            for (const QVariant& v :
                 QVariantList{newUuid(), c.value(QStringLiteral("batch_uuid")), c.value(QStringLiteral("bucket")),
                              c.value(QStringLiteral("shortfall_qty")), muid, muid, muid})
                q.addBindValue(v);
            if (q.exec())
                StockMeetings::list(m_db, c.value(QStringLiteral("batch_uuid")).toString(),
                                    c.value(QStringLiteral("bucket")).toString());
        }
        if (!tx.commit()) {
            m_err = tx.error();
            setText(err, m_err);
            return false;
        }
        // A short batch was the last; a batch of which nothing could be marked would only
        // be sent again and again.
        if (records.size() < batchSize || acknowledged == 0)
            return true;
    }
}

bool PharmacySync::parkDeferred(const QString& type, const QString& key, const QVariantMap& payload, const QString& why)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO pharmacy_inbox_deferred(record_type,record_key,payload,last_error) "
                             "VALUES(?,?,?,?)"));
    q.addBindValue(type);
    q.addBindValue(key);
    q.addBindValue(QString::fromUtf8(toJson(payload)));
    q.addBindValue(why);
    return q.exec();
}

bool PharmacySync::pullAll(QString* err, int pageSize)
{
    if (!m_t) {
        setText(err, QStringLiteral("No transport"));
        return false;
    }
    // Pulled records are applied as what they are, other devices' writes, inside this scope
    // only. The transport waits for the server in a nested event loop where the user goes on
    // working; what they save meanwhile is their own local action and must not be taken for
    // a pulled record, so the scope never spans a network wait.
    const auto applyPulled = [](const auto& apply) {
        const DatabaseManager::RemoteApplyGuard applying;
        return apply();
    };
    // Each deferred record is tried once per pull, after the pages, which may have brought
    // what it waits for. One deferred by this pull's pages was just tried: it waits for the
    // next pull.
    qint64 deferredBefore = 0;
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM pharmacy_inbox_deferred")) && q.next())
        deferredBefore = q.value(0).toLongLong();
    q.finish();
    qint64 cursor = settingValue(m_db, QLatin1String(kCursor), 0).toLongLong();
    for (int page = 0;; ++page) {
        if (page == kMaxPullPages) {
            qWarning().noquote() << "[PHARMACY SYNC] pull stopped after" << kMaxPullPages
                                 << "pages; the rest follows at the next sync";
            break;
        }
        QList<QVariantMap> records;
        qint64 next = 0;
        bool more = false;
        QString e;
        if (!m_t->pull(cursor, pageSize, &records, &next, &more, &e)) {
            m_err = e;
            setText(err, e);
            return false;
        }
        // The server's cursor is only a claim: one that goes back would apply old records
        // over newer ones, and one that stays put under a page of records, or says there is
        // more without moving, would have this loop ask for the same page for ever.
        if (next < cursor || (next == cursor && (!records.isEmpty() || more))) {
            m_err = next < cursor
                        ? QStringLiteral("The pharmacy server sent a cursor that goes back (%1 after %2); the pull "
                                         "stopped and nothing of that page was applied.")
                              .arg(next)
                              .arg(cursor)
                        : QStringLiteral("The pharmacy server's cursor did not advance (%1); the pull stopped.")
                              .arg(cursor);
            qWarning().noquote() << "[PHARMACY SYNC]" << m_err;
            setText(err, m_err);
            return false;
        }
        // A page is applied in one transaction (each record still in its own savepoint)
        // together with the cursor that follows it, so the cursor never runs ahead of
        // what was applied and a page costs one commit.
        const bool committed = applyPulled([&] {
            TransactionGuard tx(m_db, QStringLiteral("ph_pull"));
            for (const QVariantMap& record : std::as_const(records)) {
                const QString type = record.value(QStringLiteral("record_type")).toString();
                const QString key = record.value(QStringLiteral("record_key")).toString();
                QString why;
                if (applyOne(record, &why)) {
                    // A parked older version of this record must not come back over it later.
                    q.prepare(QStringLiteral(
                        "DELETE FROM pharmacy_inbox_deferred WHERE record_type=? AND record_key=?"));
                    q.addBindValue(type);
                    q.addBindValue(key);
                    q.exec();
                } else {
                    parkDeferred(type, key, record.value(QStringLiteral("payload")).toMap(), why);
                }
            }
            setSettingValue(m_db, QLatin1String(kCursor), QString::number(next));
            if (!tx.commit()) {
                m_err = tx.error();
                return false;
            }
            return true;
        });
        if (!committed) {
            setText(err, m_err);
            return false;
        }
        cursor = next;
        if (records.isEmpty() || !more)
            break;
    }
    applyPulled([this, deferredBefore] {
        retryDeferred(deferredBefore);
        return true;
    });
    return true;
}

void PharmacySync::retryDeferred(qint64 deferredUpTo)
{
    struct Row
    {
        qint64 id;
        QString type;
        QString payload;
    };
    QList<Row> rows;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id,record_type,payload FROM pharmacy_inbox_deferred WHERE status='waiting' "
                             "AND (?<0 OR id<=?) ORDER BY id"));
    q.addBindValue(deferredUpTo);
    q.addBindValue(deferredUpTo);
    if (!q.exec())
        return;
    while (q.next())
        rows << Row{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
    if (rows.isEmpty())
        return;
    TransactionGuard tx(m_db, QStringLiteral("ph_deferred"));
    for (const Row& row : std::as_const(rows)) {
        QString why;
        if (applyWire(row.type, fromJson(row.payload.toUtf8()), &why)) {
            q.prepare(QStringLiteral("DELETE FROM pharmacy_inbox_deferred WHERE id=?"));
            q.addBindValue(row.id);
        } else {
            // What it waits for (its medicine, its branch, its batch) may come at any later
            // pull, however many pulls that takes: it is never given up on.
            q.prepare(QStringLiteral("UPDATE pharmacy_inbox_deferred SET tries=tries+1,last_error=? WHERE id=?"));
            q.addBindValue(why);
            q.addBindValue(row.id);
        }
        q.exec();
    }
    tx.commit();
}

} // namespace Pharmacy
