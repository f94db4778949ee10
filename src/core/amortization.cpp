#include "core/amortization.h"

#include "core/money.h"

#include <algorithm>
#include <cmath>

namespace Amortization {

namespace {

// 1 - (1 + r)^-m, without the overflow of (1 + r)^m at long terms and high rates nor the
// cancellation of 1 - v at low ones.
double discountComplement(double periodicRate, int periods)
{
    return -std::expm1(-double(periods) * std::log1p(periodicRate));
}

qint64 toCents(double amount)
{
    return std::llround(amount * 100.0);
}

double fromCents(qint64 cents)
{
    return double(cents) / 100.0;
}

} // namespace

double levelPayment(double principal, double periodicRate, int count)
{
    if (count < 1)
        return 0.0;
    if (!(periodicRate > 0.0))
        return principal / count;
    return principal * periodicRate / discountComplement(periodicRate, count);
}

double remainingBalance(double principal, double periodicRate, int count, int paid)
{
    if (count < 1 || paid >= count)
        return 0.0;
    if (paid <= 0)
        return principal;
    if (!(periodicRate > 0.0))
        return principal * double(count - paid) / count;
    return principal * discountComplement(periodicRate, count - paid) / discountComplement(periodicRate, count);
}

QList<Line> levelPlan(double principal, double periodicRate, int count)
{
    QList<Line> lines;
    const qint64 start = toCents(principal);
    if (count < 1 || start < 1 || !(periodicRate > 0.0) || !std::isfinite(periodicRate))
        return lines;
    const qint64 payment = toCents(levelPayment(principal, periodicRate, count));
    lines.reserve(count);
    qint64 before = start;
    for (int k = 1; k < count; ++k) {
        const qint64 after = std::clamp<qint64>(toCents(remainingBalance(principal, periodicRate, count, k)), 0, before);
        const qint64 repaid = before - after;
        // Near the end of a long low-rate plan the interest is below a cent: the line then
        // charges none rather than a negative cent.
        lines.append({fromCents(repaid), fromCents(std::max<qint64>(0, payment - repaid))});
        before = after;
    }
    const double lastInterest = Money::round2(remainingBalance(principal, periodicRate, count, count - 1) * periodicRate);
    lines.append({fromCents(before), std::max(0.0, lastInterest)});
    return lines;
}

QList<double> evenParts(double total, int count)
{
    QList<double> parts;
    if (count < 1)
        return parts;
    const qint64 whole = toCents(total);
    const qint64 sign = whole < 0 ? -1 : 1;
    const qint64 cents = whole * sign;
    // The share rounded half away from zero, in whole cents.
    const qint64 share = (2 * cents + count) / (2 * qint64(count));
    parts.reserve(count);
    qint64 sum = 0;
    for (int k = 1; k < count; ++k) {
        qint64 part = share;
        // How far the running total would be from k/count of the total, in 1/count cents.
        const qint64 drift = (sum + part) * count - qint64(k) * cents;
        if (drift >= count)
            --part;
        else if (drift <= -qint64(count))
            ++part;
        sum += part;
        parts.append(fromCents(sign * part));
    }
    parts.append(fromCents(sign * (cents - sum)));
    return parts;
}

} // namespace Amortization
