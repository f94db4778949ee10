#pragma once

// What a sale return does to the figures of sales, in one place.
//
// A return writes its invoice down: the sale's `total` falls by the value taken back (and
// `paid` by the refund, `tax` by its share), and the return keeps what it took off
// (`sale_total_lowered`, `sale_paid_lowered`, `sale_tax_lowered`) so that deleting it gives
// exactly that back. An invoice's total is therefore always what it comes to after its
// returns. Every figure over invoices (the dashboard's cards and chart, the invoices dialog,
// the customer ledgers, the sales reports) sums the totals as they stand and never takes
// the returns off a second time; the returns themselves are shown beside, for what was
// given back.
//
// Each returned line keeps the cost at which its goods came back into stock
// (`sale_return_items.unit_cost`): the cost of goods of a sale is the cost of its lines less
// that, by the sale's own date, as its total is.
//
// Net sales are those totals less the discounts allowed when a due was collected and the
// tax collected with them, which is owed on and never income.

#include <QString>

namespace SaleFigures {

// One invoice's net sale as an SQL term over the sales table under `alias` (may be empty).
inline QString netSaleTerm(const QString& alias = QString())
{
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    return QStringLiteral("(COALESCE(%1total,0)-COALESCE(%1due_discount,0)-COALESCE(%1tax,0))").arg(p);
}

inline double netSales(double invoiceTotals, double dueDiscounts, double tax = 0.0)
{
    return invoiceTotals - dueDiscounts - tax;
}

// The cost of one sale line "sl" (bonus quantity included, the item "i"'s purchase price
// when the line kept no cost).
inline QString lineCostTerm()
{
    return QStringLiteral("(sl.qty + COALESCE(sl.bonus_qty,0)) * COALESCE(sl.unit_cost, i.purchase_price, 0)");
}

// What a line under `alias` sold for, priced from its quantities when it kept no total: the
// sale unit's quantity and price when it was sold in another unit, else its own.
inline QString pricedLineTotalTerm(const QString& alias)
{
    return QStringLiteral("CASE WHEN COALESCE(%1.line_total,0)<>0 THEN %1.line_total "
                          "WHEN COALESCE(%1.sale_qty,0)>0 AND COALESCE(%1.sale_unit_price,0)<>0 "
                          "THEN %1.sale_qty*%1.sale_unit_price ELSE COALESCE(%1.qty,0)*COALESCE(%1.unit_price,0) END")
        .arg(alias);
}

// The part of its lines' totals the invoice's discount leaves, as an SQL term over the sale
// under `sale` (PaidLineValue::invoiceShare): 1 without a discount or a subtotal to share it
// over, never below nothing.
inline QString invoiceShareTerm(const QString& sale)
{
    return QStringLiteral("(CASE WHEN COALESCE(%1.subtotal,0) > 0 AND COALESCE(%1.discount,0) > 0 THEN "
                          "MAX(0.0, MIN(1.0, (%1.subtotal - %1.discount) * 1.0 / %1.subtotal)) ELSE 1.0 END)")
        .arg(sale);
}

// What was paid for a line of a sale, as an SQL term (PaidLineValue): `lineTotal`, what the
// line sold for, less its share of the invoice's discount, `share` (invoiceShareTerm of its
// sale, or a look-up of it).
inline QString paidLineValueTerm(const QString& lineTotal, const QString& share)
{
    return QStringLiteral("(COALESCE(%1,0) * %2)").arg(lineTotal, share);
}

// What an invoice's returns brought back into stock, at the cost kept on each returned line,
// as an SQL term over the sales table under `alias` (read by the returns' invoice index).
inline QString returnedCostTerm(const QString& alias)
{
    const QString p = alias + QLatin1Char('.');
    return QStringLiteral("COALESCE((SELECT SUM(COALESCE(ri.qty,0) * COALESCE(ri.unit_cost,0)) FROM sale_returns r "
                          "INDEXED BY idx_sr_sale JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                          "WHERE r.sale_invoice=%1sale_id AND r.branch_id=%1branch_id),0)")
        .arg(p);
}

// One invoice's cost of goods: its lines less what its returns brought back.
inline QString costOfGoodsTerm(const QString& alias)
{
    const QString p = alias + QLatin1Char('.');
    return QStringLiteral("(COALESCE((SELECT SUM(%1) FROM sale_lines sl LEFT JOIN items i ON i.id=sl.item_id "
                          "WHERE sl.sale_id=%2sale_id),0) - %3)")
        .arg(lineCostTerm(), p, returnedCostTerm(alias));
}

// One invoice's profit, as every summary counts it: its net sale less its cost of goods.
inline QString profitTerm(const QString& alias)
{
    return QStringLiteral("(%1 - %2)").arg(netSaleTerm(alias), costOfGoodsTerm(alias));
}

} // namespace SaleFigures
