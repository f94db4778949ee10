#pragma once

#include <QDate>
#include <QString>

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

} // namespace SellableStock
