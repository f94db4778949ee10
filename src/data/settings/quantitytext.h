#pragma once

#include <QString>

// Quantities as the shop reads them: whole numbers bare, the rest with three decimals in a
// grocery and two elsewhere; qtyFixed keeps a column's decimals (three in a grocery).
// Shared by the desktop pages (through UiStyle) and the companion facade, so both show a
// stock figure the same way.
namespace QuantityText {

bool groceryBusinessMode();
QString qty(double v);
QString qtyFixed(double v, int defaultDecimals);
QString qtyCompact(double v);
// `conversionRate` secondary units make one primary unit (12 Pcs in a Box).
QString stockQty(double quantity, const QString& primaryUnit, double conversionRate,
                 const QString& secondaryUnit);

} // namespace QuantityText
