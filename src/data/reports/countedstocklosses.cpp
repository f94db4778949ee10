#include "data/reports/countedstocklosses.h"

namespace CountedStockLosses {

QString sizeTableRowsSql(const QString& movementScope)
{
    // The note the form's table writes for a later change of a cell (variantmatrixcard.cpp).
    return QStringLiteral("SELECT COALESCE(NULLIF(sm.movement_date,''), sm.created_at) AS day, -COALESCE(sm.qty,0) * "
                          "COALESCE(NULLIF(sm.unit_cost,0), (SELECT ib.purchase_price FROM item_branches ib WHERE "
                          "ib.item_id = sm.item_id AND ib.branch_id = sm.branch_id), 0) AS v FROM stock_movements sm "
                          "WHERE sm.note = 'Size \u00D7 Colour stock' AND sm.movement = 'ADJUST'%1")
        .arg(movementScope);
}

} // namespace CountedStockLosses
