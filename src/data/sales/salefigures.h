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

} // namespace SaleFigures
