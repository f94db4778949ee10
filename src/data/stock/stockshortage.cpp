/*
 * Words the messages for a quantity the stock cannot cover and works out how much is still left,
 * from the arguments alone. Both messages print quantities through quantityText, so they show the
 * same rounding.
 */
#include "data/stock/stockshortage.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace StockShortage {

namespace {

QString shortageWithUnit(double qty, const QString& unit)
{
    const QString number = quantityText(qty);
    return unit.trimmed().isEmpty() ? number : QStringLiteral("%1 %2").arg(number, unit.trimmed());
}

} // namespace

QString quantityText(double qty)
{
    if (!std::isfinite(qty))
        return QStringLiteral("0");
    // Three decimals: a base unit's thousandth is the smallest dose the forms take.
    const double rounded = std::round(qty * 1000.0) / 1000.0;
    // A tiny negative such as -0.0001 rounds to negative zero, which is replaced here so no minus
    // sign shows.
    QString text = QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 3);
    // The fixed three decimals guarantee a point that stops the trimming: 10.000 ends as 10, not
    // 1, and 2.500 as 2.5.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

const char kRefusalPattern[] = "Not enough stock of %1 in %2: %3 available, %4 asked for.";
const char kOfferPattern[] = "Only %1 of %2 is left in %3. Add %1?";

// All places are filled in one pass, so a percent sign in a product name is not taken for a
// marker.
QString refusal(const QString& product, const QString& store, double available, double asked, const QString& unit,
                const QString& pattern)
{
    const QString text = pattern.isEmpty() ? QString::fromLatin1(kRefusalPattern) : pattern;
    return text.arg(product.trimmed(), store.trimmed(), shortageWithUnit(std::max(0.0, available), unit), shortageWithUnit(asked, unit));
}

QString offer(const QString& product, const QString& store, double available, const QString& unit,
              const QString& pattern)
{
    const QString text = pattern.isEmpty() ? QString::fromLatin1(kOfferPattern) : pattern;
    return text.arg(shortageWithUnit(available, unit), product.trimmed(), store.trimmed());
}

// The rate is units per base unit: 5 in stock less 2 held at rate 10 leaves 30.
double leftInUnit(double stockBase, double heldBase, double rate)
{
    const double r = rate > 0 ? rate : 1.0;
    return std::max(0.0, (stockBase - heldBase) * r);
}

} // namespace StockShortage
