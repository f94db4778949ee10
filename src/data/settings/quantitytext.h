#pragma once

#include <QList>
#include <QString>

// Quantities as the shop reads them: qty as stored, up to three decimals with trailing
// zeros dropped (2, 1.5, 1.335), in every business; qtyFixed keeps a column's decimals
// (three in a grocery).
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

// A quantity of some product with its units, as stockQty takes them.
struct UnitQuantity
{
    double qty = 0.0;
    QString unit;
    double conversionRate = 0.0;
    QString secondaryUnit;
};

// The total of quantities kept in different units: one figure per primary unit, never
// cartons added to kilograms ("5 ctn 7 pcs · 12.5 kg"). A unit whose products share one
// conversion reads as stockQty does; one whose products split it differently reads in the
// primary unit to the gram. Quantities of no named unit add up as a bare number. "0" when
// nothing is held.
QString unitTotals(const QList<UnitQuantity>& parts);

} // namespace QuantityText
