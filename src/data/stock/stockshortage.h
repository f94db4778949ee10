#pragma once

#include <QString>

// The words of a stock refusal: which product, which store (branch or warehouse) and the
// figures, in the unit the line is taken in. Quantities print with up to three decimals
// and no trailing zeros, so a dose of 0.335 reads as it was stocked.
namespace StockShortage {

// "12.5", "0.335", "3": no grouping, at most three decimals.
QString quantityText(double qty);

// The English of the two texts; a screen passes them through its language pass and hands
// the result in as `pattern` (%1 product, %2 store, %3 available, %4 asked / %1 amount,
// %2 product, %3 store).
extern const char kRefusalPattern[];
extern const char kOfferPattern[];

// "Not enough stock of Cough Syrup in Main Branch: 0.335 btl available, 1 btl asked for."
QString refusal(const QString& product, const QString& store, double available, double asked,
                const QString& unit = QString(), const QString& pattern = QString());

// "Only 0.335 btl of Cough Syrup is left in Main Branch. Add 0.335 btl?"
QString offer(const QString& product, const QString& store, double available, const QString& unit = QString(),
              const QString& pattern = QString());

// What the line can still take: the stock left after what the form already holds, in the
// line's unit (`rate` line units to one base unit), never below 0.
double leftInUnit(double stockBase, double heldBase, double rate);

} // namespace StockShortage
