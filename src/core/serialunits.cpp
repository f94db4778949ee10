/*
 * Checks serial numbers as typed and the list of them a stock movement names. Each refusal
 * function returns a sentence for the user, or an empty string when it has nothing against the
 * input; movementUnitsRefusal puts the list through distinctNumbers and then each number through
 * numberRefusal.
 */
#include "core/serialunits.h"

#include <QSet>

#include <cmath>

namespace SerialUnits {

namespace {

// A number shown in a refusal: on one line, and not the whole of a paste 60,000 long.
QString numberShown(const QString& serial)
{
    QString shown = serial.trimmed();
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (shown.size() > kLongestNumber)
        shown = shown.left(kLongestNumber) + QChar(0x2026);
    return shown;
}

} // namespace

QString separatorRefusal(const QString& serial)
{
    // Trimming comes first, so a line break at the end is accepted while "A1\nA2" is refused.
    const QString s = serial.trimmed();
    for (const QChar c : s) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return QStringLiteral("Serial '%1': a serial number cannot hold a comma, a semicolon or a line break; "
                                  "enter each unit's number on its own.")
                .arg(numberShown(s));
    }
    return {};
}

QString numberRefusal(const QString& serial)
{
    // The separator is tested before the length, so a long pasted list is told to split its
    // numbers. Empty text passes both tests.
    if (QString refusal = separatorRefusal(serial); !refusal.isEmpty())
        return refusal;
    if (serial.trimmed().size() > kLongestNumber)
        return QStringLiteral("Serial '%1': a serial number is at most %2 characters.")
            .arg(numberShown(serial))
            .arg(kLongestNumber);
    return {};
}

QStringList distinctNumbers(const QStringList& units)
{
    QStringList numbers;
    QSet<QString> seen;
    for (const QString& unit : units) {
        const QString number = unit.trimmed();
        if (number.isEmpty())
            continue;
        // Case-folded keys make "sn1" and " SN1 " one unit; the spelling that came first is kept.
        const QString key = number.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        numbers << number;
    }
    return numbers;
}

QString movementUnitsRefusal(const QStringList& units, double qty)
{
    const QStringList numbers = distinctNumbers(units);
    if (numbers.isEmpty())
        return {};
    // A unit is whole: a quantity of 2.5 carries at most two of them.
    const double whole = std::isfinite(qty) ? std::floor(std::fabs(qty) + 1e-6) : 0.0;
    // Repeats and blanks were dropped before counting, and fewer numbers than units are accepted.
    // The sign of qty is ignored, so -2 allows two; the small tolerance lets 2.9999999 count as 3,
    // and a quantity that is not finite allows none.
    if (double(numbers.size()) > whole)
        return QStringLiteral("A stock movement of %1 cannot name %2 serial numbers.")
            .arg(QString::number(std::fabs(std::isfinite(qty) ? qty : 0.0), 'g', 12))
            .arg(numbers.size());
    for (const QString& number : numbers) {
        if (QString refusal = numberRefusal(number); !refusal.isEmpty())
            return refusal;
    }
    return {};
}

} // namespace SerialUnits
