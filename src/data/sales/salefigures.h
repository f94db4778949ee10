#pragma once

// What a sale return does to the figures of sales, in one place.
//
// A return writes its invoice down: the sale's `total` falls by the value taken back (and
// `paid` by the refund), and the return keeps what it took off (`sale_total_lowered`,
// `sale_paid_lowered`) so that deleting it gives exactly that back. An invoice's total is
// therefore always what it comes to after its returns. Every figure over invoices (the
// dashboard's cards and chart, the invoices dialog, the customer ledgers, the sales
// reports) sums the totals as they stand and never takes the returns off a second time;
// the returns themselves are shown beside, for what was given back.
//
// Net sales are those totals less the discounts allowed when a due was collected.

#include <QString>

namespace SaleFigures {

// One invoice's net sale as an SQL term over the sales table under `alias` (may be empty).
inline QString netSaleTerm(const QString& alias = QString())
{
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    return QStringLiteral("(COALESCE(%1total,0)-COALESCE(%1due_discount,0))").arg(p);
}

inline double netSales(double invoiceTotals, double dueDiscounts)
{
    return invoiceTotals - dueDiscounts;
}

// What an invoice's returns take off the profit its lines show, as an SQL term over the
// sales table under `alias`: the value taken back, less the cost of what came back into
// stock at the invoice's own unit cost. The lines keep what was sold; the returns are read
// beside them (by the return's invoice index), so the lines are never written down.
inline QString returnsOffProfitTerm(const QString& alias)
{
    const QString p = alias + QLatin1Char('.');
    return QStringLiteral(
               "(COALESCE((SELECT SUM(COALESCE(r.sale_total_lowered,0)) FROM sale_returns r "
               "WHERE r.sale_invoice=%1sale_id AND r.branch_id=%1branch_id),0) "
               "- COALESCE((SELECT SUM(ri.qty * COALESCE((SELECT AVG(COALESCE(sl.unit_cost, i.purchase_price, 0)) "
               "FROM sale_lines sl LEFT JOIN items i ON i.id=sl.item_id "
               "WHERE sl.sale_id=%1sale_id AND sl.item_id=ri.item_id),0)) "
               "FROM sale_returns r JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
               "WHERE r.sale_invoice=%1sale_id AND r.branch_id=%1branch_id),0))")
        .arg(p);
}

} // namespace SaleFigures
