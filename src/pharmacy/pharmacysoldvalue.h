#pragma once

// What a sold batch line brought in, as the shop's other sales figures count it.
//
// A batch line keeps the line's price before any discount; the invoice's own discount and
// a discount allowed when its due was collected lower the sale as a whole, and the business
// summary counts the sale at what it came to. So a unit of a batch line is worth its share
// of the sale: its line's total over the units that left (a line discount and free units
// count), scaled by what the sale came to before its returns over what its lines add up to.
// A return takes its units off at that price, so the medicines of a sale returned at the
// price they were sold for add up to the sale's net figure whatever its discounts.

#include "data/sales/salefigures.h"

#include <QString>

namespace Pharmacy {

// The value of `units` of a batch line "l" of the sale "sl" (by default the units it kept
// after its returns), over the sales and sale_line_batches tables under those aliases.
inline QString soldValueTerm(const QString& units = QStringLiteral("(l.qty-l.returned_qty)"))
{
    // What the sale came to before its returns wrote it down, over its lines.
    const QString beforeReturns = QStringLiteral(
        "(%1 + COALESCE((SELECT TOTAL(r.sale_total_lowered) FROM sale_returns r INDEXED BY idx_sr_sale "
        "WHERE r.sale_invoice=sl.sale_id AND r.branch_id=sl.branch_id),0))")
                                      .arg(SaleFigures::netSaleTerm(QStringLiteral("sl")));
    const QString lines = QStringLiteral("(SELECT TOTAL(x.line_total) FROM sale_lines x WHERE x.sale_id=sl.sale_id)");
    const QString unit = QStringLiteral("COALESCE((SELECT ln.line_total / NULLIF(ln.qty + COALESCE(ln.bonus_qty,0), 0) "
                                        "FROM sale_lines ln WHERE ln.id=l.sale_line_id AND ln.sale_id=l.sale_id), "
                                        "l.unit_price)");
    return QStringLiteral("(%1 * %2 * COALESCE(%3 / NULLIF(%4, 0), 1))").arg(units, unit, beforeReturns, lines);
}

} // namespace Pharmacy
