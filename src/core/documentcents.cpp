#include "core/documentcents.h"

#include "core/money.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

namespace DocumentCents {

namespace {

bool hasFigure(const QVariantMap& m, const QString& key)
{
    return m.contains(key) && !m.value(key).isNull();
}

double figure(const QVariantMap& m, const QString& key)
{
    return m.value(key).toDouble();
}

// Two figures that stood at one another: the same amount, bar the binary noise of a sum.
bool sameFigure(double a, double b)
{
    return std::fabs(a - b) <= 1e-7 * std::max(1.0, std::fabs(a));
}

// Each line's `key` to the cent; what rounding moved them by in all.
double linesToCents(QList<QVariantMap>& lines, const QString& key)
{
    double moved = 0.0;
    for (QVariantMap& line : lines) {
        if (!hasFigure(line, key))
            continue;
        const double given = figure(line, key);
        const double kept = Money::cents(given);
        moved += kept - given;
        line.insert(key, kept);
    }
    return moved;
}

// `key` to the cent, moved first by `shift`; what it was given as, and what it is now.
std::pair<double, double> toCents(QVariantMap& header, const QString& key, double shift = 0.0)
{
    const double given = figure(header, key);
    const double kept = Money::cents(given + shift);
    if (hasFigure(header, key))
        header.insert(key, kept);
    return {given, kept};
}

// `key`, which may have stood at one of `followed` (given, kept), stands at its kept value
// when it did; else it goes to the cent, never above `ceiling` when it was given within it.
void following(QVariantMap& header, const QString& key, const QList<std::pair<double, double>>& followed,
               double givenCeiling = -1.0, double keptCeiling = -1.0)
{
    if (!hasFigure(header, key))
        return;
    const double given = figure(header, key);
    for (const auto& [was, now] : followed) {
        if (sameFigure(given, was)) {
            header.insert(key, now);
            return;
        }
    }
    double kept = Money::cents(given);
    if (givenCeiling >= 0.0 && given <= givenCeiling + 1e-9 && kept > keptCeiling)
        kept = keptCeiling;
    header.insert(key, kept);
}

} // namespace

void ofInvoice(QVariantMap& header, QList<QVariantMap>& lines)
{
    const double moved = linesToCents(lines, QStringLiteral("line_total"));
    const auto subtotal = toCents(header, QStringLiteral("subtotal"), moved);
    const auto discount = toCents(header, QStringLiteral("discount"));
    const auto tax = toCents(header, QStringLiteral("tax"));
    const double totalShift = (subtotal.second - subtotal.first) - (discount.second - discount.first)
        + (tax.second - tax.first);
    // A total its maker already made to the cent from its parts (a bill's grand total with its
    // charges) is kept as made; one that is its parts as they were given moves with them.
    const double givenTotal = figure(header, QStringLiteral("total"));
    const bool madeToTheCent = sameFigure(givenTotal, Money::cents(givenTotal))
        && !sameFigure(givenTotal, subtotal.first - discount.first + tax.first);
    const auto total = toCents(header, QStringLiteral("total"), madeToTheCent ? 0.0 : totalShift);
    // What was paid in full stays paid in full; a part paid stays within the total.
    const double paidGiven = figure(header, QStringLiteral("paid"));
    following(header, QStringLiteral("paid"), {total}, total.first, total.second);
    const std::pair<double, double> paid{paidGiven, figure(header, QStringLiteral("paid"))};
    const double advanceGiven = figure(header, QStringLiteral("advance_applied"));
    following(header, QStringLiteral("advance_applied"), {paid}, paid.first, paid.second);
    const std::pair<double, double> advance{advanceGiven, figure(header, QStringLiteral("advance_applied"))};
    // The money posted with it: all that was paid, or what was paid beyond the advance.
    following(header, QStringLiteral("_cash_to_post"),
              {paid, {paid.first - advance.first, paid.second - advance.second}}, paid.first, paid.second);
}

void ofReturn(QVariantMap& header, QList<QVariantMap>& lines)
{
    linesToCents(lines, QStringLiteral("tax_amount"));
    const double moved = linesToCents(lines, QStringLiteral("return_amount"));
    const auto total = toCents(header, QStringLiteral("total_amount"), moved);
    following(header, QStringLiteral("refund_amount"), {total}, total.first, total.second);
    following(header, QStringLiteral("due_adjust"), {total}, total.first, total.second);
    following(header, QStringLiteral("store_credit"), {total}, total.first, total.second);
}

} // namespace DocumentCents
