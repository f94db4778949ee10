#pragma once

// What the service's source files share. Internal to src/restaurant.

#include "data/stock/stocksql.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cmath>

namespace Restaurant::ServiceDetail {

using StockSql::likeContains;
using StockSql::rowMap;

// Kitchen statuses of an order line and the two ends of an order; compared exactly.
inline const QString kNotAccepted = QStringLiteral("Not Accepted");
inline const QString kAccepted = QStringLiteral("Accepted");
inline const QString kCooking = QStringLiteral("Cooking");
inline const QString kReady = QStringLiteral("Ready");
inline const QString kServed = QStringLiteral("Served");
inline const QString kCancelled = QStringLiteral("Cancelled");
inline const QString kCompleted = QStringLiteral("Completed");
inline const QString kPending = QStringLiteral("Pending");

// Quantities this close count as equal; money within the shop's tolerance.
constexpr double kQtyTolerance = 0.0001;
constexpr double kMoneyTolerance = 0.009;

inline bool refuse(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// A number from outside: text that is no number, infinities and NaN read as `fallback`.
inline double finiteNumber(const QVariant& value, double fallback = 0.0)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

// " AND (<alias>.branch_id is 0 or in the branch view)": rows set up for every branch
// belong to each. `branchFilter` is the data layer's fragment for the alias.
inline QString sharedBranchScope(const QString& alias, const QString& branchFilter)
{
    if (branchFilter.isEmpty())
        return QString();
    return QStringLiteral(" AND (COALESCE(%1.branch_id,0)=0 OR (1=1%2))").arg(alias, branchFilter);
}

} // namespace Restaurant::ServiceDetail
