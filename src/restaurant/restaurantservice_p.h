#pragma once

// What the service's source files share. Internal to src/restaurant.

#include "data/stock/stocksql.h"

#include <QSqlError>
#include <QSqlQuery>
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

// The SQL of the moment a line comes to an order (placed, merged or split into it), to the
// millisecond: a line placed and moved on within one second still reads as moved later.
inline const QString kLineMovedNow = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','now','localtime')");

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

inline QVariant textOrNull(const QVariantMap& map, const char* key)
{
    const QString k = QLatin1String(key);
    return map.contains(k) ? QVariant(map.value(k).toString()) : QVariant(QMetaType::fromType<QString>());
}

inline QString textOr(const QVariantMap& map, const char* key, const QString& fallback)
{
    const QString k = QLatin1String(key);
    return map.contains(k) ? map.value(k).toString() : fallback;
}

// One line as placing, adding and editing read it: absent numbers take their defaults,
// numbers that are no numbers count as absent.
struct PlacedLine
{
    int itemId = 0;
    double qty = 1.0;
    double unitPrice = 0.0;
    double vatPercent = 0.0;
};

inline PlacedLine readPlacedLine(const QVariantMap& line, double defaultVat)
{
    PlacedLine p;
    p.itemId = line.value(QStringLiteral("item_id")).toInt();
    p.qty = finiteNumber(line.value(QStringLiteral("qty"), 1.0), 1.0);
    p.unitPrice = finiteNumber(line.value(QStringLiteral("unit_price")));
    p.vatPercent = line.contains(QStringLiteral("vat_percent"))
                       ? finiteNumber(line.value(QStringLiteral("vat_percent")), defaultVat)
                       : defaultVat;
    return p;
}

inline QString placedLineRefusal(const PlacedLine& p, const QVariantMap& line)
{
    if (p.itemId < 1 || !(p.qty > 0.0))
        return QStringLiteral("Invalid item or quantity.");
    if (p.unitPrice < 0.0 || p.vatPercent < 0.0)
        return QStringLiteral("Price and VAT of %1 cannot be negative.")
            .arg(line.value(QStringLiteral("name")).toString());
    return QString();
}

inline bool isUniqueFailure(const QSqlQuery& q)
{
    return q.lastError().text().contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive);
}

// A number already held (another process of this device drew it first) is drawn again; a
// number always carries this device's code, so only this device can hold it.
constexpr int kNumberAttempts = 5;

// An order is running until it is completed or cancelled.
inline bool isClosedStatus(const QString& status)
{
    return status == kCompleted || status == kCancelled;
}

} // namespace Restaurant::ServiceDetail
