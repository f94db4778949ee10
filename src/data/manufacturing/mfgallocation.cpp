/*
 * Shares one amount over a list of values in a single pass: negatives drop to 0, all but the last
 * share are computed, and the last is found by subtraction.
 */
#include "data/manufacturing/mfgallocation.h"

#include <algorithm>

QList<double> mfgAllocateCosts(double totalCost, const QString& method, const QList<double>& allocationValues)
{
    const qsizetype n = allocationValues.size();
    if (n == 0)
        return {};
    double allocationTotal = 0.0;
    for (double v : allocationValues)
        allocationTotal += std::max(0.0, v);
    const bool manual = method == QLatin1String("manual");
    // A zero total stops here, before it could become a divisor.
    if (allocationTotal <= 0.0)
        return manual ? allocationValues : QList<double>();

    QList<double> shares;
    shares.reserve(n);
    double given = 0.0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double value = std::max(0.0, allocationValues.at(i));
        // For a cost of 100 and values 60 and 50, manual gives 60 and 40; by proportion the first
        // gets about 54.55.
        const double share = manual ? value : value * totalCost / allocationTotal;
        shares.append(share);
        given += share;
    }
    // The remainder, not the last value, so that rounding and manual slips never lose or
    // invent money.
    shares.append(totalCost - given);
    return shares;
}
