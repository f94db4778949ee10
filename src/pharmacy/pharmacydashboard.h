#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

namespace Pharmacy {

// The pharmacy's figures for a period, in the branch view: its batch sales, purchases,
// margin and returns, the medicine stock and what is low, near expiry or expired, and
// what is owed on batch purchases.
struct DashboardCard
{
    QString key;
    QString caption;
    double value = 0.0;
    QString report; // the report that explains the figure
    bool money = false;
};

struct MovingMedicine
{
    QString name;
    double qtySold = 0.0;
};

struct Dashboard
{
    QList<DashboardCard> cards;
    QList<MovingMedicine> fastMoving; // most sold in the period first
    QList<MovingMedicine> slowMoving; // in stock, least sold in the period first
    // Every card's value by its key.
    QMap<QString, double> byKey() const;
};

// Cards keyed "today_sales", "today_purchase", "today_profit", "stock_qty", "stock_value",
// "unvalued_batches", "low_stock", "near_expiry", "expired", "supplier_due" and
// "today_return"; the "today_" ones hold the period from `from` to `to` (`today` stands in
// for an invalid date; a reversed period is swapped). A figure that cannot be read is 0
// and is logged.
Dashboard pharmacyDashboard(QSqlDatabase db, const QDate& today, const QDate& from, const QDate& to);

} // namespace Pharmacy
