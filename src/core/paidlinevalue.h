#pragma once

#include <algorithm>

// What a customer paid for the goods of one sale line, read alike by the return form, the
// return's posting and the server that checks a member's return: a returned unit is worth
// what was paid for it, never its price before the discounts. The line's total holds its own
// discount; the invoice's discount is shared over the lines by their totals (the subtotal is
// what the lines came to). VAT the sale charged on top is not in it: the return adds the VAT
// the line carried.
namespace PaidLineValue {

// What a line sold for: its total, or, for a line that kept none, its quantities at its price
// (the sale unit's when it was sold in another unit), as SaleFigures::pricedLineTotalTerm
// reads it in SQL.
inline double lineTotal(double total, double saleQty, double saleUnitPrice, double qty, double unitPrice)
{
    if (total != 0.0)
        return total;
    if (saleQty > 0.0 && saleUnitPrice != 0.0)
        return saleQty * saleUnitPrice;
    return qty * unitPrice;
}

// The part of a line's total that the invoice's discount leaves: 1 without a discount (or a
// subtotal to share it over), never below nothing.
inline double invoiceShare(double subtotal, double invoiceDiscount)
{
    if (!(subtotal > 0.0) || !(invoiceDiscount > 0.0))
        return 1.0;
    return std::clamp((subtotal - invoiceDiscount) / subtotal, 0.0, 1.0);
}

// What one unit of the line (of the `qty` it sold, in the product's unit) was paid for: its
// total after its own discount, less its share of the invoice's. 0 for a line of no quantity.
inline double perUnit(double lineTotal, double qty, double subtotal, double invoiceDiscount)
{
    if (!(qty > 0.0))
        return 0.0;
    return std::max(0.0, lineTotal) / qty * invoiceShare(subtotal, invoiceDiscount);
}

} // namespace PaidLineValue
