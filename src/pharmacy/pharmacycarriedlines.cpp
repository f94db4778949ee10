/*
 * Carries the batch lines of one sale between devices. `read` turns the stored lines into maps
 * that hold portable keys (uuids, SKU, warehouse code, position of the sale line) in place of
 * local row ids, and `write` resolves those keys back to ids in the receiving database. The sale
 * itself must already be stored there, and its items too, while a batch can be created from the
 * snapshot that travels with the line. `write` treats the list as the complete set for the sale:
 * listed lines are inserted or updated, the others are deleted.
 */
#include "pharmacy/pharmacycarriedlines.h"

#include "core/money.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysql.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Pharmacy::CarriedLines {

namespace {

// Returns false so that a caller can store the reason and fail in one statement; `err` may be
// null.
bool refuseLines(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

// Zero passes here, which suits a free item's price or cost; `write` adds its own stricter test
// for the quantity.
bool plausible(double v)
{
    return std::isfinite(v) && v >= 0 && v <= Money::kMaxQuantity;
}

} // namespace

// An empty list can mean no table, a failed query or no lines. The inner joins leave out a line
// whose item or batch row is gone, while a missing warehouse only gives an empty code.
QVariantList read(const QSqlDatabase& db, const QString& saleId)
{
    QVariantList lines;
    if (!tableExists(db, QStringLiteral("sale_line_batches")))
        return lines;
    QSqlQuery q(db);
    // `line_index` counts the sale's lines with a smaller id: with ids 40, 41 and 45, a batch line
    // tied to 45 gets 2. A line tied to no sale line gets -1.
    q.prepare(QStringLiteral(
        "SELECT l.uuid, i.sku AS item_sku, b.uuid AS batch_uuid, l.batch_no, l.expiry_date, "
        "COALESCE(w.code,'') AS warehouse_code, l.qty, l.unit_price, l.unit_cost, CASE WHEN l.sale_line_id>0 THEN "
        "(SELECT COUNT(*) FROM sale_lines s WHERE s.sale_id=l.sale_id AND s.id<l.sale_line_id) ELSE -1 END AS line_index "
        "FROM sale_line_batches l JOIN items i ON i.id=l.item_id JOIN medicine_batches b ON b.id=l.batch_id "
        "LEFT JOIN warehouses w ON w.id=l.warehouse_id WHERE l.sale_id=? ORDER BY l.id"));
    q.addBindValue(saleId);
    if (!q.exec())
        return lines;
    const PharmacySync sync(db, nullptr);
    while (q.next()) {
        QVariantMap line = PharmacySql::rowMap(q);
        line.insert(QStringLiteral("batch"), sync.batchSnapshot(line.value(QStringLiteral("batch_uuid")).toString()));
        lines.append(line);
    }
    return lines;
}

bool write(const QSqlDatabase& db, const QString& saleId, const QVariantList& lines, QString* err)
{
    // Without the table there is nothing to keep, so this counts as success.
    if (!tableExists(db, QStringLiteral("sale_line_batches")))
        return true;
    // One transaction spans the whole list, and a refused line returns before the commit.
    TransactionGuard tx(db, QStringLiteral("ph_carried_lines"));
    if (!tx.isActive())
        return refuseLines(err, tx.error());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    // The branch comes from the local sale row, not from the carried lines.
    if (!q.exec() || !q.next())
        return refuseLines(err, QStringLiteral("The sale is not on this device."));
    const int branch = q.value(0).toInt();
    // Batches and lines from another device: nothing of them is queued again from here.
    StockEngine engine(db);
    engine.setLegacyMovementLog(false);
    PharmacySync sync(db, nullptr);
    QStringList named;
    for (const QVariant& entry : lines) {
        const QVariantMap line = entry.toMap();
        const QString uuid = line.value(QStringLiteral("uuid")).toString().trimmed();
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        const double price = line.value(QStringLiteral("unit_price")).toDouble();
        const double cost = line.value(QStringLiteral("unit_cost")).toDouble();
        if (uuid.isEmpty() || !plausible(qty) || qty <= kBatchQtyZero || !plausible(price) || !plausible(cost))
            return refuseLines(err, QStringLiteral("A batch line of the sale is not one a shop can have."));
        const QString sku = line.value(QStringLiteral("item_sku")).toString();
        int item = sync.itemIdBySku(sku);
        if (item == 0) {
            // Second try ignoring ASCII case, so "ab-1" finds "AB-1"; the lowest id wins if
            // several match.
            q.prepare(QStringLiteral("SELECT id FROM items WHERE sku=? COLLATE NOCASE ORDER BY id LIMIT 1"));
            q.addBindValue(sku);
            item = q.exec() && q.next() ? q.value(0).toInt() : 0;
        }
        if (item == 0)
            return refuseLines(err, QStringLiteral("The medicine %1 is not on this device yet.").arg(sku));
        const QString batchUuid = line.value(QStringLiteral("batch_uuid")).toString();
        q.prepare(QStringLiteral("SELECT id, item_id FROM medicine_batches WHERE uuid=?"));
        q.addBindValue(batchUuid);
        qint64 batch = 0;
        if (q.exec() && q.next()) {
            if (q.value(1).toInt() != item)
                return refuseLines(err, QStringLiteral("A batch line of the sale names a batch of another medicine."));
            batch = q.value(0).toLongLong();
        } else {
            // The batch's own record has not come by the pharmacy's sync yet: it is made as the
            // sale knew it; its record then only brings what changed since.
            QVariantMap snapshot = line.value(QStringLiteral("batch")).toMap();
            // The emptiness test matters because two missing uuids would compare as equal.
            if (snapshot.value(QStringLiteral("uuid")).toString() != batchUuid || batchUuid.isEmpty())
                return refuseLines(err, QStringLiteral("A batch of the sale is not on this device yet."));
            // Item ids are local to each database, so the one resolved above replaces whatever the
            // snapshot holds.
            snapshot.insert(QStringLiteral("item_id"), item);
            if (!engine.applyRemoteBatch(snapshot, &batch))
                return refuseLines(err, engine.lastError());
        }
        int warehouse = sync.warehouseIdByCode(line.value(QStringLiteral("warehouse_code")).toString(), branch, false);
        // An unknown code falls back to the branch's main warehouse; if there is none, the line is
        // stored with 0.
        if (warehouse == 0) {
            q.prepare(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND COALESCE(is_main,0)=1 ORDER BY id "
                                     "LIMIT 1"));
            q.addBindValue(branch);
            warehouse = q.exec() && q.next() ? q.value(0).toInt() : 0;
        }
        const int index = line.value(QStringLiteral("line_index"), -1).toInt();
        // Mirrors the count made in `read`: index 2 skips two rows and takes the third by id. With
        // -1, the first sale line of the same item is taken. If no row is found, 0 is stored,
        // which `read` later reports as -1 again.
        if (index >= 0) {
            q.prepare(QStringLiteral("SELECT id FROM sale_lines WHERE sale_id=? ORDER BY id LIMIT 1 OFFSET ?"));
            q.addBindValue(saleId);
            q.addBindValue(index);
        } else {
            q.prepare(QStringLiteral("SELECT id FROM sale_lines WHERE sale_id=? AND item_id=? ORDER BY id LIMIT 1"));
            q.addBindValue(saleId);
            q.addBindValue(item);
        }
        const qint64 saleLine = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
        // Matching on uuid makes a repeated write update the row instead of doubling it. The final
        // WHERE leaves a row untouched when its uuid already belongs to another sale.
        q.prepare(QStringLiteral(
            "INSERT INTO sale_line_batches(uuid,sale_id,sale_line_id,item_id,batch_id,batch_no,expiry_date,warehouse_id,"
            "branch_id,qty,unit_price,unit_cost) VALUES(?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(uuid) DO UPDATE SET "
            "sale_line_id=excluded.sale_line_id,item_id=excluded.item_id,batch_id=excluded.batch_id,"
            "batch_no=excluded.batch_no,expiry_date=excluded.expiry_date,warehouse_id=excluded.warehouse_id,"
            "branch_id=excluded.branch_id,qty=excluded.qty,unit_price=excluded.unit_price,unit_cost=excluded.unit_cost "
            "WHERE sale_line_batches.sale_id=excluded.sale_id"));
        // Bound by position, so the order must follow the column list of the INSERT.
        for (const QVariant& v :
             {QVariant(uuid), QVariant(saleId), QVariant(saleLine), QVariant(item), QVariant(batch),
              line.value(QStringLiteral("batch_no")), line.value(QStringLiteral("expiry_date")), QVariant(warehouse),
              QVariant(branch), QVariant(r4(qty)), QVariant(r4(price)), QVariant(r4(cost))})
            q.addBindValue(v);
        if (!q.exec())
            return refuseLines(err, q.lastError().text());
        if (!engine.refreshReturned(uuid))
            return refuseLines(err, engine.lastError());
        named << uuid;
    }
    // Runs last, once `named` holds every accepted uuid: with a, b and c stored and a and c
    // carried, b goes. An empty list removes all lines of the sale. Passing the uuids as one JSON
    // array keeps the statement the same for any number of them.
    q.prepare(QStringLiteral("DELETE FROM sale_line_batches WHERE sale_id=? AND uuid NOT IN "
                             "(SELECT value FROM json_each(?))"));
    q.addBindValue(saleId);
    q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(named)).toJson(QJsonDocument::Compact)));
    if (!q.exec())
        return refuseLines(err, q.lastError().text());
    if (!tx.commit())
        return refuseLines(err, tx.error());
    return true;
}

} // namespace Pharmacy::CarriedLines
