#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What of a pharmacy's batch stock can be sold, the one definition every value and count of
// sellable stock reads: the good units of a batch that has not expired. Damaged and
// quarantined units are never sellable; the good units of an expired batch are expired
// stock, counted apart. The day is written into the text as an ISO date made here, never
// taken from outside input.
//
// Two devices that sell a batch's last units apart sell more of it than it held: the batch's
// ledger stops at nothing and keeps what it lacked as the selling movement's shortfall, and
// those units came off the shelf of what the medicine had left in that warehouse. So the
// medicine holds its batches' good units less what was sold beyond them, taken evenly from
// the batches left there, until a count under Batch & Expiry finds the units missing from a
// batch and takes them off it as sold beyond ("SOLD_BEYOND", which moves no stock of the
// product). Every count and value of a medicine's stock reads it so: heldShare() of each
// stock row.
namespace SellableStock {

// The movement a count writes for units it found missing from a batch that were sold
// beyond another (their sale took them from the shelf): the batch comes down to the shelf
// and the medicine's stock stays.
inline constexpr char kSoldBeyond[] = "SOLD_BEYOND";

// The units of medicine `item` sold beyond its batches in warehouse `warehouse` that no count
// has yet found missing from a batch there: the shortfalls the batches' ledgers keep of their
// good stock less what counts took off as sold beyond, never below 0. SQL terms of the outer
// statement; read through the shortfalls' and the counts' own indexes.
inline QString soldBeyond(const QString& item, const QString& warehouse)
{
    return QStringLiteral("MAX(0, (SELECT TOTAL(beyond_c.shortfall_qty) FROM pharmacy_stock_conflicts beyond_c "
                          "WHERE beyond_c.item_id=%1 AND beyond_c.warehouse_id=%2 AND beyond_c.bucket='good') - "
                          "(SELECT TOTAL(-beyond_m.qty_delta) FROM medicine_batch_movements beyond_m "
                          "WHERE beyond_m.item_id=%1 AND beyond_m.warehouse_id=%2 AND beyond_m.movement_type='%3'))")
        .arg(item, warehouse, QLatin1String(kSoldBeyond));
}

// The good units of medicine `item`'s batches in warehouse `warehouse`.
inline QString goodInWarehouse(const QString& item, const QString& warehouse)
{
    return QStringLiteral("(SELECT TOTAL(beyond_s.qty_good) FROM medicine_batches beyond_x JOIN batch_warehouse_stock "
                          "beyond_s ON beyond_s.batch_id=beyond_x.id WHERE beyond_x.item_id=%1 AND "
                          "beyond_s.warehouse_id=%2)")
        .arg(item, warehouse);
}

// What the medicine holds in the warehouse, as its bin there counts it: its batches' good
// units less what was sold beyond them (below 0 when more was sold beyond than is left).
inline QString heldInWarehouse(const QString& item, const QString& warehouse)
{
    return QStringLiteral("(%1 - %2)").arg(goodInWarehouse(item, warehouse), soldBeyond(item, warehouse));
}

// What the medicine holds in branch `branch`: what it holds in each of the branch's
// warehouses.
inline QString heldInBranch(const QString& item, const QString& branch)
{
    return QStringLiteral("(SELECT TOTAL(%1) FROM warehouses beyond_w WHERE beyond_w.branch_id=%2)")
        .arg(heldInWarehouse(item, QStringLiteral("beyond_w.id")), branch);
}

// The share of the good units of the stock row `s` of batch `b` that are the medicine's
// stock: 1, but where units were sold beyond the medicine's batches in the row's warehouse,
// (good − sold beyond) / good of them there, never below 0. A file whose batches never
// lacked anything reads 1 without a look at any row; a row of a medicine whose batches there
// never did, off one look at the shortfalls' index.
inline QString heldShare(const QString& s = QStringLiteral("s"), const QString& b = QStringLiteral("b"))
{
    const QString item = b + QStringLiteral(".item_id");
    const QString warehouse = s + QStringLiteral(".warehouse_id");
    const QString beyond = soldBeyond(item, warehouse);
    return QStringLiteral("(CASE WHEN NOT EXISTS(SELECT 1 FROM pharmacy_stock_conflicts beyond_a WHERE "
                          "beyond_a.bucket='good' AND beyond_a.item_id>0) OR NOT EXISTS(SELECT 1 FROM "
                          "pharmacy_stock_conflicts beyond_e WHERE beyond_e.item_id=%3 AND beyond_e.warehouse_id=%4 AND "
                          "beyond_e.bucket='good') OR %1<=0 THEN 1 ELSE COALESCE(MAX(0, %2 - %1) / NULLIF(%2, 0), 1) END)")
        .arg(beyond, goodInWarehouse(item, warehouse), item, warehouse);
}

// The good units of the stock row `s` of batch `b` that are the medicine's stock.
inline QString heldQty(const QString& s = QStringLiteral("s"), const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(COALESCE(%1.qty_good,0) * %2)").arg(s, heldShare(s, b));
}

// Whether the batch `b` had expired by `day`: its expiry, a readable date, lies before it.
inline QString expired(const QDate& day, const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(julianday(%1.expiry_date) IS NOT NULL AND %1.expiry_date < '%2')")
        .arg(b, day.toString(Qt::ISODate));
}

// The sellable units of the stock row `s` of batch `b` on `day` (of those the medicine holds).
inline QString qty(const QDate& day, const QString& s = QStringLiteral("s"), const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(CASE WHEN %1 THEN 0 ELSE %2 END)").arg(expired(day, b), heldQty(s, b));
}

// The good units of the stock row `s` whose batch `b` had expired by `day` (of those the
// medicine holds).
inline QString expiredQty(const QDate& day, const QString& s = QStringLiteral("s"),
                          const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(CASE WHEN %1 THEN %2 ELSE 0 END)").arg(expired(day, b), heldQty(s, b));
}

// What one unit of the stock row `s` of batch `b` is worth in the row's branch (`column`
// "purchase_price" or "mrp"): the branch's price of the batch, the row "bp" of
// medicine_batch_branch_prices joined on the batch and the row's branch; else the batch's
// own when no other branch prices or holds it; else NULL, a batch not valued here.
inline QString batchValue(const QString& column)
{
    return QStringLiteral("COALESCE(bp.%1,CASE WHEN NOT EXISTS(SELECT 1 FROM medicine_batch_branch_prices other_price "
                          "WHERE other_price.batch_id=b.id AND other_price.branch_id<>s.branch_id) AND NOT EXISTS("
                          "SELECT 1 FROM batch_warehouse_stock other_stock WHERE other_stock.batch_id=b.id AND "
                          "other_stock.branch_id<>s.branch_id) THEN b.%1 END)")
        .arg(column);
}

// What one good unit of the stock row `s` of batch `b` (branch price row "bp") is worth as
// stock: its batch's branch price, else `price`, the product's purchase price in the row's
// branch (a batch the branch never valued is held at the product's price, as before).
inline QString unitValue(const QString& price)
{
    return QStringLiteral("COALESCE(%1, %2, 0)").arg(batchValue(QStringLiteral("purchase_price")), price);
}

// unitValue() of the product's purchase price in the row's branch, for a statement that
// does not join the product's branch row: what one good unit of the stock row `s` of batch
// `b` (branch price row "bp") is worth as the balance sheet values it. Every reader of a
// medicine's stock value (the pharmacy's reports, cards and dashboard, the companion's
// pharmacy screens) values a unit so; a batch the branch never valued still counts among
// those that want a valuation of the branch (batchValue() is NULL), at the product's price.
inline QString heldUnitValue()
{
    return unitValue(QStringLiteral("(SELECT held_ib.purchase_price FROM item_branches held_ib WHERE "
                                    "held_ib.item_id=b.item_id AND held_ib.branch_id=s.branch_id)"));
}

// Whether the file keeps medicine batches at all (a shop without the pharmacy's tables
// values every product at its price).
inline bool batchesKept(const QSqlDatabase& db)
{
    return db.tables().contains(QStringLiteral("batch_warehouse_stock"));
}

// What the good units of the medicine batches of product `item` held in branch `branch`
// (and in warehouse `warehouse`, when given) are worth beyond `price` a unit, the
// product's purchase price there: each unit the medicine holds (heldQty) at unitValue().
// The product's stock there × `price` plus this is its stock value as every reader counts
// it (StockValue::heldSql; the good units are the product's stock, less what was sold
// beyond them; damaged and quarantined ones are not). The three terms are SQL of the outer statement; a product with
// no batch there reads 0, through the batches' item index.
inline QString valueBeyondPrice(const QString& item, const QString& branch, const QString& price,
                                const QString& warehouse = QString())
{
    return QStringLiteral("(SELECT TOTAL(%6 * (%1 - COALESCE(%2,0))) FROM medicine_batches b "
                          "JOIN batch_warehouse_stock s ON s.batch_id=b.id LEFT JOIN medicine_batch_branch_prices bp "
                          "ON bp.batch_id=b.id AND bp.branch_id=s.branch_id WHERE b.item_id=%3 AND s.branch_id=%4 "
                          "AND s.qty_good>0%5)")
        .arg(unitValue(price), price, item, branch,
             warehouse.isEmpty() ? QString() : QStringLiteral(" AND s.warehouse_id=") + warehouse, heldQty());
}

// The same where the file keeps batches, else 0: safe on any file.
inline QString valueBeyondPrice(const QSqlDatabase& db, const QString& item, const QString& branch,
                                const QString& price, const QString& warehouse = QString())
{
    return batchesKept(db) ? valueBeyondPrice(item, branch, price, warehouse) : QStringLiteral("0");
}

} // namespace SellableStock
