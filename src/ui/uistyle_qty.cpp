/*
 * Passes the quantity texts straight on to QuantityText, so pages can ask for them through
 * UiStyle; nothing is worked out here, and a change of format belongs there.
 */
#include "ui/uistyle.h"

#include "data/settings/quantitytext.h"

namespace UiStyle {

bool groceryBusinessMode() { return QuantityText::groceryBusinessMode(); }
QString qty(double v) { return QuantityText::qty(v); }
QString qtyFixed(double v, int defaultDecimals) { return QuantityText::qtyFixed(v, defaultDecimals); }
QString qtyCompact(double v) { return QuantityText::qtyCompact(v); }
QString stockQty(double quantity, const QString& primaryUnit, double conversionRate, const QString& secondaryUnit)
{
    return QuantityText::stockQty(quantity, primaryUnit, conversionRate, secondaryUnit);
}

} // namespace UiStyle
