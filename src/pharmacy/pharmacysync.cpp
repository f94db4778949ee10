/*
 * Turns local pharmacy changes into JSON payloads and keeps them in an outbox table until they are
 * sent. A change enters through hook(), which calls enqueue(); that shapes the record with
 * toWire(), serialises it with toJson() and writes it on m_db, the connection the look-ups and
 * counters also use. toWire() swaps row ids that mean nothing elsewhere for item SKUs, warehouse
 * codes and, in a movement, a whole batch snapshot. ensureTables() must have run before anything
 * is queued, while a counter on a missing table just reads 0.
 */
#include "pharmacy/pharmacysync.h"

#include "pharmacy/pharmacysql.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Pharmacy {

namespace {

// Declared ahead because the two converters call each other: a map holds values that may be maps
// themselves.
QJsonValue jsonValue(const QVariant& v);

QJsonObject jsonObject(const QVariantMap& map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), jsonValue(it.value()));
    return o;
}

// SQL NULL comes back as a typed but null variant; it must travel as JSON null, not as
// an empty text or a zero.
QJsonValue jsonValue(const QVariant& v)
{
    if (v.isNull())
        return QJsonValue(QJsonValue::Null);
    // Maps and lists are walked by hand so that the null rule holds at any depth, such as a null
    // mrp in branch_prices, a list of maps inside the batch inside a movement.
    if (v.typeId() == QMetaType::QVariantMap)
        return jsonObject(v.toMap());
    if (v.typeId() == QMetaType::QVariantList) {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(jsonValue(e));
        return a;
    }
    return QJsonValue::fromVariant(v);
}

using PharmacySql::rowMap;

const char kBatch[] = "medicine_batch";
const char kMovement[] = "medicine_batch_movement";

} // namespace

SyncTransport::~SyncTransport() = default;

QByteArray toJson(const QVariantMap& map)
{
    return QJsonDocument(jsonObject(map)).toJson(QJsonDocument::Compact);
}

QVariantMap fromJson(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Valid JSON that is no object, such as [1,2], gives the same empty map as broken text, and so
    // does {}; a caller cannot tell the three apart.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object().toVariantMap();
}

// QSqlDatabase is a shared handle, so m_db works on the caller's own connection and inside
// whatever transaction is open there.
PharmacySync::PharmacySync(QSqlDatabase db, SyncTransport* transport)
    : m_db(std::move(db))
    , m_t(transport)
{
}

PharmacySync::~PharmacySync() = default;

bool PharmacySync::ensureTables(QSqlDatabase db, QString* err)
{
    // The inbox holds one row per record through its UNIQUE key. The outbox has no such key:
    // enqueue() reuses a waiting row, and rows of the same record with another status may stand
    // beside it.
    const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS pharmacy_outbox ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "record_type TEXT NOT NULL,"
        "record_key TEXT NOT NULL,"
        "payload TEXT NOT NULL,"
        "status TEXT NOT NULL DEFAULT 'pending',"
        "retry_count INTEGER DEFAULT 0,"
        "last_error TEXT,"
        "created_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE INDEX IF NOT EXISTS idx_phout_status ON pharmacy_outbox(status, id)",
        // Every queued change looks for the waiting row of its record; without this index
        // that look-up reads every pending row, so an offline device slows with each change.
        "CREATE INDEX IF NOT EXISTS idx_phout_record ON pharmacy_outbox(record_type, record_key, status)",
        "CREATE TABLE IF NOT EXISTS pharmacy_inbox_deferred ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "record_type TEXT NOT NULL,"
        "record_key TEXT NOT NULL,"
        "payload TEXT NOT NULL,"
        "tries INTEGER DEFAULT 0,"
        "last_error TEXT,"
        "created_at TEXT DEFAULT (datetime('now','localtime')),"
        "UNIQUE(record_type, record_key))",
    };
    QSqlQuery q(db);
    for (const char* sql : statements) {
        if (!q.exec(QLatin1String(sql))) {
            if (err)
                *err = q.lastError().text();
            return false;
        }
    }
    // Inboxes made before records had a status have none yet.
    if (!(q.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('pharmacy_inbox_deferred') WHERE name='status'"))
          && q.next())) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    const bool hasStatus = q.value(0).toInt() > 0;
    // Ends the SELECT before the schema is altered on the same connection, so no open read is left
    // across the ALTER TABLE.
    q.finish();
    // The chain runs left to right and stops at the first failure, and the order matters: the
    // index and the UPDATE both name the status column. The ALTER is skipped when the column
    // exists, because SQLite refuses to add it twice.
    if ((!hasStatus
         && !q.exec(QStringLiteral("ALTER TABLE pharmacy_inbox_deferred ADD COLUMN status TEXT NOT NULL DEFAULT 'waiting'")))
        || !q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_phinbox_status ON pharmacy_inbox_deferred(status, id)"))
        // An earlier release gave a record up after five failed tries and never tried it
        // again (a medicine's details that came before its product: the medicine could never
        // be sold here): it waits again, and applies once what it needs is here.
        || !q.exec(QStringLiteral("UPDATE pharmacy_inbox_deferred SET status='waiting' WHERE status='conflict'"))) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    return true;
}

StockEngine::SyncHook PharmacySync::hook()
{
    return [this](const QString& type, const QString& key, const QVariantMap& record, QString* err) {
        return enqueue(type, key, record, err);
    };
}

bool PharmacySync::enqueue(const QString& recordType, const QString& recordKey, const QVariantMap& record,
                           QString* err)
{
    const QString payload = QString::fromUtf8(toJson(toWire(recordType, record)));

    // No transaction of our own: these statements belong to the caller's savepoint, so a
    // rolled-back stock write takes its queued record with it, and a record that cannot be
    // queued fails the write instead of letting it stand unreplicated.
    QSqlQuery q(m_db);
    // Rows marked 'pending' or 'failed' both count as waiting, and only the payload changes:
    // status, retry_count and last_error stay. A batch changed three times before a push leaves
    // one row, with the third payload at the id the first change got.
    q.prepare(QStringLiteral("UPDATE pharmacy_outbox SET payload=? WHERE id=(SELECT id FROM pharmacy_outbox "
                             "WHERE record_type=? AND record_key=? AND status IN ('pending','failed') "
                             "ORDER BY id DESC LIMIT 1)"));
    q.addBindValue(payload);
    q.addBindValue(recordType);
    q.addBindValue(recordKey);
    if (!q.exec()) {
        const QString message = QStringLiteral("Could not update pending pharmacy sync record: ") + q.lastError().text();
        qWarning().noquote() << message;
        if (err)
            *err = message;
        return false;
    }
    // SQLite counts a matched row even when the payload is the same as before, so 0 means that no
    // row was waiting.
    if (q.numRowsAffected() > 0)
        return true;

    // The status is left to the column default, 'pending', and the new id puts the record last in
    // id order.
    q.prepare(QStringLiteral("INSERT INTO pharmacy_outbox(record_type,record_key,payload) VALUES(?,?,?)"));
    q.addBindValue(recordType);
    q.addBindValue(recordKey);
    q.addBindValue(payload);
    if (!q.exec()) {
        const QString message = QStringLiteral("Could not enqueue pharmacy sync record: ") + q.lastError().text();
        qWarning().noquote() << message;
        if (err)
            *err = message;
        return false;
    }
    return true;
}

// An unknown item and a failed query end in the same fallback text without an error, so enqueue()
// still queues the record.
QString PharmacySync::itemSku(const QVariant& itemId) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT sku FROM items WHERE id=?"));
    q.addBindValue(itemId);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return QStringLiteral("");
}

// Branches are named by branch_uuid, as their ids are local. The inner join drops a price whose
// branch row is gone, and a failed query gives an empty list.
QVariantList PharmacySync::branchPrices(const QVariant& batchId) const
{
    QVariantList prices;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT b.branch_uuid,p.purchase_price,p.mrp,p.updated_at "
                             "FROM medicine_batch_branch_prices p JOIN branches b ON b.id=p.branch_id "
                             "WHERE p.batch_id=?"));
    q.addBindValue(batchId);
    if (q.exec()) {
        while (q.next())
            prices << rowMap(q);
    }
    return prices;
}

// Works on a copy of the record; types other than batch and movement pass through unchanged.
QVariantMap PharmacySync::toWire(const QString& recordType, const QVariantMap& record) const
{
    QVariantMap p = record;
    if (recordType == QLatin1String(kBatch)) {
        p.insert(QStringLiteral("item_sku"), itemSku(p.value(QStringLiteral("item_id"))));
        p.remove(QStringLiteral("item_id"));
        p.remove(QStringLiteral("id"));
    } else if (recordType == QLatin1String(kMovement)) {
        p.insert(QStringLiteral("item_sku"), itemSku(p.value(QStringLiteral("item_id"))));

        QString code = QStringLiteral("");
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT w.code,b.branch_uuid FROM warehouses w JOIN branches b ON b.id=w.branch_id "
                                 "WHERE w.id=? AND b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='')"));
        q.addBindValue(p.value(QStringLiteral("warehouse_id")));
        // The warehouse code is sent only when the warehouse belongs to the movement's own branch
        // and that branch is active and not deleted. Otherwise a warning is logged and the
        // movement still goes out, with the starting value of `code`.
        if (q.exec() && q.next() && q.value(1).toString() == p.value(QStringLiteral("branch_uuid")).toString())
            code = q.value(0).toString();
        else
            qWarning().noquote() << "Pharmacy movement has no matching branch-owned warehouse"
                                 << p.value(QStringLiteral("movement_uuid")).toString();
        p.insert(QStringLiteral("warehouse_code"), code);
        // The batch travels inside its movement because the receiver may not have it yet:
        // applyStock() applies this map before the movement itself.
        p.insert(QStringLiteral("batch"), batchSnapshot(p.value(QStringLiteral("batch_uuid")).toString()));
        // The local ids are dropped last, after the look-ups above have read them.
        p.remove(QStringLiteral("item_id"));
        p.remove(QStringLiteral("warehouse_id"));
        p.remove(QStringLiteral("branch_id"));
    }
    return p;
}

QVariantMap PharmacySync::batchSnapshot(const QString& batchUuid) const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT b.id AS local_batch_id,b.uuid,COALESCE(i.sku,'') AS item_sku,b.batch_no,"
                             "b.mfg_date,b.expiry_date,b.purchase_price,b.mrp,b.status,b.notes "
                             "FROM medicine_batches b LEFT JOIN items i ON i.id=b.item_id WHERE b.uuid=?"));
    q.addBindValue(batchUuid);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap snapshot = rowMap(q);
    // take() reads the local id and removes it in one step, so it serves the price look-up without
    // reaching the payload.
    snapshot.insert(QStringLiteral("branch_prices"), branchPrices(snapshot.take(QStringLiteral("local_batch_id"))));
    return snapshot;
}

// A failed query counts as 0, the same as an empty table.
int PharmacySync::count(const QString& sql) const
{
    QSqlQuery q(m_db);
    if (q.exec(sql) && q.next())
        return q.value(0).toInt();
    return 0;
}

// Rows marked 'failed' are not in this number, although enqueue() still reuses them.
int PharmacySync::pendingCount() const
{
    return count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE status='pending'"));
}

int PharmacySync::deferredCount() const
{
    return count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_inbox_deferred WHERE status='waiting'"));
}


// ensureTables() does not create pharmacy_stock_conflicts; as long as that table is absent this
// reads 0.
int PharmacySync::openConflicts() const
{
    return count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_stock_conflicts WHERE status='Open'"));
}

} // namespace Pharmacy
