#include "core/documentcents.h"

#include "core/money.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

namespace DocumentCents {

namespace {

bool centsHasFigure(const QVariantMap& m, const QString& key)
{
    return m.contains(key) && !m.value(key).isNull();
}

double centsFigure(const QVariantMap& m, const QString& key)
{
    return m.value(key).toDouble();
}

// Two figures that stood at one another: the same amount, bar the binary noise of a sum.
bool centsSameFigure(double a, double b)
{
    return std::fabs(a - b) <= 1e-7 * std::max(1.0, std::fabs(a));
}

// Each line's `key` to the cent; what rounding moved them by in all.
double centsOfLines(QList<QVariantMap>& lines, const QString& key)
{
    double moved = 0.0;
    for (QVariantMap& line : lines) {
        if (!centsHasFigure(line, key))
            continue;
        const double given = centsFigure(line, key);
        const double kept = Money::cents(given);
        moved += kept - given;
        line.insert(key, kept);
    }
    return moved;
}

// `key` to the cent, moved first by `shift`; what it was given as, and what it is now.
std::pair<double, double> centsMoved(QVariantMap& header, const QString& key, double shift = 0.0)
{
    const double given = centsFigure(header, key);
    const double kept = Money::cents(given + shift);
    if (centsHasFigure(header, key))
        header.insert(key, kept);
    return {given, kept};
}

// `key`, which may have stood at one of `followed` (given, kept), stands at its kept value
// when it did; else it goes to the cent, never above `ceiling` when it was given within it.
void centsFollowing(QVariantMap& header, const QString& key, const QList<std::pair<double, double>>& followed,
               double givenCeiling = -1.0, double keptCeiling = -1.0)
{
    if (!centsHasFigure(header, key))
        return;
    const double given = centsFigure(header, key);
    for (const auto& [was, now] : followed) {
        if (centsSameFigure(given, was)) {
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
    const double moved = centsOfLines(lines, QStringLiteral("line_total"));
    const auto subtotal = centsMoved(header, QStringLiteral("subtotal"), moved);
    const auto discount = centsMoved(header, QStringLiteral("discount"));
    const auto tax = centsMoved(header, QStringLiteral("tax"));
    const double totalShift = (subtotal.second - subtotal.first) - (discount.second - discount.first)
        + (tax.second - tax.first);
    // A total its maker already made to the cent from its parts (a bill's grand total with its
    // charges) is kept as made; one that is its parts as they were given moves with them.
    const double givenTotal = centsFigure(header, QStringLiteral("total"));
    const bool madeToTheCent = centsSameFigure(givenTotal, Money::cents(givenTotal))
        && !centsSameFigure(givenTotal, subtotal.first - discount.first + tax.first);
    const auto total = centsMoved(header, QStringLiteral("total"), madeToTheCent ? 0.0 : totalShift);
    // What was paid in full stays paid in full; a part paid stays within the total.
    const double paidGiven = centsFigure(header, QStringLiteral("paid"));
    centsFollowing(header, QStringLiteral("paid"), {total}, total.first, total.second);
    const std::pair<double, double> paid{paidGiven, centsFigure(header, QStringLiteral("paid"))};
    const double advanceGiven = centsFigure(header, QStringLiteral("advance_applied"));
    centsFollowing(header, QStringLiteral("advance_applied"), {paid}, paid.first, paid.second);
    const std::pair<double, double> advance{advanceGiven, centsFigure(header, QStringLiteral("advance_applied"))};
    // The money posted with it: all that was paid, or what was paid beyond the advance.
    centsFollowing(header, QStringLiteral("_cash_to_post"),
              {paid, {paid.first - advance.first, paid.second - advance.second}}, paid.first, paid.second);
}

void ofReturn(QVariantMap& header, QList<QVariantMap>& lines)
{
    centsOfLines(lines, QStringLiteral("tax_amount"));
    const double moved = centsOfLines(lines, QStringLiteral("return_amount"));
    const auto total = centsMoved(header, QStringLiteral("total_amount"), moved);
    centsFollowing(header, QStringLiteral("refund_amount"), {total}, total.first, total.second);
    centsFollowing(header, QStringLiteral("due_adjust"), {total}, total.first, total.second);
    centsFollowing(header, QStringLiteral("store_credit"), {total}, total.first, total.second);
}

} // namespace DocumentCents
