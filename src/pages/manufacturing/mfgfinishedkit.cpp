/*
 * Turns stock figures, quantities, date texts and prices into the states, lines and percentages a
 * view can show. The public functions keep no state and don't depend on one another. The date ones
 * share one parser and treat whatever it can't read as no date.
 */
#include "pages/manufacturing/mfgfinishedkit.h"

#include <QLocale>

#include <algorithm>

namespace MfgFinishedKit {

namespace {

constexpr double kFinishedNone = 0.000001;

// Reads the first ten characters only, so "2025-03-05 14:30:00" parses as its date. Text that
// doesn't fit yields an invalid QDate, which callers must test for.
QDate finishedDate(const QString& text)
{
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

StockState stockState(double available, double produced)
{
    if (available <= kFinishedNone)
        return StockState::Out;
    if (produced > 0.0 && available <= 0.2 * produced)
        return StockState::Low;
    return StockState::In;
}

QString quantityText(double value)
{
    QString text = QLocale(QLocale::English).toString(value, 'f', 3);
    if (text.contains(QLatin1Char('.'))) {
        // "1,234.500" becomes "1,234.5", while "12.000" stops at "12." and loses its point below.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString dateText(const QString& text)
{
    const QDate date = finishedDate(text);
    return date.isValid() ? QLocale(QLocale::English).toString(date, QStringLiteral("dd MMM yyyy")) : QStringLiteral("—");
}

bool nearExpiry(const QString& expiry, const QDate& today)
{
    const QDate date = finishedDate(expiry);
    // Validity is tested first because daysTo gives 0 for an invalid date, which would pass as
    // near.
    return date.isValid() && today.daysTo(date) <= 30;
}

// `colour` is written on each path, so it must not be null.
QString expiryLine(const QString& expiry, const QDate& today, QString* colour)
{
    const QDate date = finishedDate(expiry);
    if (!date.isValid()) {
        *colour = QStringLiteral("#64748B");
        return QStringLiteral("No expiry set");
    }
    const qint64 d = today.daysTo(date);
    if (d < 0) {
        *colour = QStringLiteral("#B91C1C");
        return QStringLiteral("Expired %1 day%2 ago").arg(-d).arg(d == -1 ? QString() : QStringLiteral("s"));
    }
    if (d == 0) {
        *colour = QStringLiteral("#B91C1C");
        return QStringLiteral("Expires today");
    }
    if (d <= 30) {
        *colour = QStringLiteral("#B45309");
        return QStringLiteral("In %1 day%2").arg(d).arg(d == 1 ? QString() : QStringLiteral("s"));
    }
    *colour = QStringLiteral("#047857");
    return QStringLiteral("In %1 days").arg(d);
}

QString saleLine(double salePrice, double averageCost, const QString& saleMoney)
{
    if (salePrice > kFinishedNone && averageCost > kFinishedNone) {
        // The margin is a share of the price: 50 against a cost of 40 gives 20%, not 25%.
        const double margin = (salePrice - averageCost) / salePrice * 100.0;
        return QStringLiteral("Sale %1 • %2%3%")
            .arg(saleMoney, margin >= 0.0 ? QStringLiteral("+") : QString(), QString::number(margin, 'f', 1));
    }
    if (salePrice > kFinishedNone)
        return QStringLiteral("Sale ") + saleMoney;
    return QString();
}

int stockPercent(double available, double produced)
{
    if (!(produced > 0.0))
        return 0;
    // Adding 0.5 before the cast rounds to the nearest whole: 2 of 3 gives 67.17, cut to 67.
    return static_cast<int>(0.5 + 100.0 * std::clamp(available / produced, 0.0, 1.0));
}

double producedLeft(double available, double produced)
{
    // The inner max keeps the upper bound from dropping below 0, as std::clamp requires.
    return std::clamp(available, 0.0, std::max(0.0, produced));
}

} // namespace MfgFinishedKit
