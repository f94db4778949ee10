#include "core/figurelimits.h"

#include <QLocale>

#include <cmath>

namespace FigureLimits {

namespace {

// 1,000,000,000,000 and 100: grouped, without decimals where the figure has none.
QString figureLimitText(double value)
{
    const QLocale english(QLocale::English);
    const bool whole = std::floor(value) == value;
    return english.toString(value, 'f', whole ? 0 : 2);
}

} // namespace

QString refusal(const QString& field, double value, double least, double largest, const QString& unit)
{
    if (!std::isfinite(value))
        return QStringLiteral("%1 must be a number.").arg(field);
    if (value < least)
        return least == 0.0 ? QStringLiteral("%1 cannot be negative.").arg(field)
                            : QStringLiteral("%1 cannot be below %2%3.").arg(field, figureLimitText(least), unit);
    if (value > largest)
        return QStringLiteral("%1 cannot be more than %2%3.").arg(field, figureLimitText(largest), unit);
    return QString();
}

} // namespace FigureLimits
