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
namespace SellableStock {

// Whether the batch `b` had expired by `day`: its expiry, a readable date, lies before it.
inline QString expired(const QDate& day, const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(julianday(%1.expiry_date) IS NOT NULL AND %1.expiry_date < '%2')")
        .arg(b, day.toString(Qt::ISODate));
}

// The sellable units of the stock row `s` of batch `b` on `day`.
inline QString qty(const QDate& day, const QString& s = QStringLiteral("s"), const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(CASE WHEN %1 THEN 0 ELSE COALESCE(%2.qty_good,0) END)").arg(expired(day, b), s);
}

// The good units of the stock row `s` whose batch `b` had expired by `day`.
inline QString expiredQty(const QDate& day, const QString& s = QStringLiteral("s"),
                          const QString& b = QStringLiteral("b"))
{
    return QStringLiteral("(CASE WHEN %1 THEN COALESCE(%2.qty_good,0) ELSE 0 END)").arg(expired(day, b), s);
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

// Whether the file keeps medicine batches at all (a shop without the pharmacy's tables
// values every product at its price).
inline bool batchesKept(const QSqlDatabase& db)
{
    return db.tables().contains(QStringLiteral("batch_warehouse_stock"));
}

// What the good units of the medicine batches of product `item` held in branch `branch`
// (and in warehouse `warehouse`, when given) are worth beyond `price` a unit, the
// product's purchase price there: each unit at unitValue(). The product's stock there ×
// `price` plus this is its stock value as every reader counts it (the good units are the
// product's stock; damaged and quarantined ones are not). The three terms are SQL of the
// outer statement; a product with no batch there reads 0, through the batches' item index.
inline QString valueBeyondPrice(const QString& item, const QString& branch, const QString& price,
                                const QString& warehouse = QString())
{
    return QStringLiteral("(SELECT TOTAL(s.qty_good * (%1 - COALESCE(%2,0))) FROM medicine_batches b "
                          "JOIN batch_warehouse_stock s ON s.batch_id=b.id LEFT JOIN medicine_batch_branch_prices bp "
                          "ON bp.batch_id=b.id AND bp.branch_id=s.branch_id WHERE b.item_id=%3 AND s.branch_id=%4 "
                          "AND s.qty_good>0%5)")
        .arg(unitValue(price), price, item, branch,
             warehouse.isEmpty() ? QString() : QStringLiteral(" AND s.warehouse_id=") + warehouse);
}

// The same where the file keeps batches, else 0: safe on any file.
inline QString valueBeyondPrice(const QSqlDatabase& db, const QString& item, const QString& branch,
                                const QString& price, const QString& warehouse = QString())
{
    return batchesKept(db) ? valueBeyondPrice(item, branch, price, warehouse) : QStringLiteral("0");
}

// The stock value of `qty` units of product `item` held in branch `branch` (in warehouse
// `warehouse`, when given) at `price` a unit, a medicine's good units at what their batches
// cost; and what one of those units costs on average (`price` itself for a product without
// batches, and where nothing is held). SQL terms of the outer statement, as above.
inline QString heldValue(const QSqlDatabase& db, const QString& qty, const QString& item, const QString& branch,
                          const QString& price, const QString& warehouse = QString())
{
    return QStringLiteral("(COALESCE(%1,0)*COALESCE(%2,0) + %3)")
        .arg(qty, price, valueBeyondPrice(db, item, branch, price, warehouse));
}

inline QString heldUnitCost(const QSqlDatabase& db, const QString& qty, const QString& item, const QString& branch,
                        const QString& price, const QString& warehouse = QString())
{
    if (!batchesKept(db))
        return price;
    return QStringLiteral("(%1 + COALESCE(%2/NULLIF(COALESCE(%3,0),0),0))")
        .arg(price, valueBeyondPrice(item, branch, price, warehouse), qty);
}

} // namespace SellableStock
