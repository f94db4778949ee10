#pragma once

// Small helpers shared by the edit, re-head and deletion of a posted sales invoice.
// Internal to src/data.

#include "data/modulehooks.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace SaleEdits {

inline constexpr double kQtyEpsilon = 1e-6;
inline constexpr double kMoneyTolerance = 0.009;
inline constexpr double kNegativeBalanceSlack = 0.005;

// True when `amount` is above `limit` by more than the money tolerance. The sums of
// doubles behind a paid amount are not exact: 100.009 - 100 is a hair above 0.009, and
// such a hair must not turn "within tolerance" into "out of it".
inline bool beyondTolerance(double amount, double limit)
{
    return amount - limit > kMoneyTolerance + 1e-9;
}

// A quantity in a message: at most six significant digits, no trailing zeros.
inline QString qtyText(double v)
{
    return QString::number(v, 'g', 6);
}

inline QString text(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

inline double number(const QVariantMap& m, const char* key)
{
    const double v = m.value(QLatin1String(key)).toDouble();
    return std::isfinite(v) ? v : 0.0;
}

// The tax a sale collected, inside its total: never below 0, never more than the total.
inline double saleTax(const QVariantMap& header)
{
    return std::clamp(number(header, "tax"), 0.0, std::max(0.0, number(header, "total")));
}

// What the sale came to before its returns, as the header gives it (a pulled copy's base, or
// what a person saved: its total and tax).
inline double saleBaseTotal(const QVariantMap& header)
{
    return header.contains(QStringLiteral("base_total")) ? number(header, "base_total") : number(header, "total");
}
inline double saleBaseTax(const QVariantMap& header)
{
    return header.contains(QStringLiteral("base_tax")) ? number(header, "base_tax") : saleTax(header);
}

// Services (and whatever item types a module sells without stock) take no stock.
inline bool isStockTracked(const QString& itemType)
{
    return ModuleHooks::isStockTracked(itemType);
}

// "A1, ,B2" -> {"A1", "B2"}: comma-separated, trimmed, empty parts dropped.
inline QStringList splitSerials(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString s = part.trimmed();
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

// Quantity a line takes out of stock: the sold quantity and its bonus units.
inline double lineOutQty(const QVariantMap& line)
{
    return number(line, "qty") + std::max(0.0, number(line, "bonus_qty"));
}

// The last day of a warranty of `duration` days, months or years from the sale's date
// (today when the date cannot be read).
inline QString warrantyEnd(const QString& saleDate, int duration, const QString& type)
{
    QDate start = QDate::fromString(saleDate.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!start.isValid())
        start = QDate::currentDate();
    QDate end;
    if (type == QLatin1String("Day"))
        end = start.addDays(duration);
    else if (type == QLatin1String("Year"))
        end = start.addYears(duration);
    else
        end = start.addMonths(duration);
    return end.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace SaleEdits
