#pragma once

#include "pharmacy/pharmacyreports.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace Pharmacy {

// The pharmacy's figures for a period, in the user's branches: its batch sales, purchases,
// margin and returns, the medicine stock and what is low, near expiry or expired, and what
// is owed on batch purchases. Each card names the report that explains it.
struct DashboardCard
{
    QString key;
    QString label;
    double value = 0.0;
    ReportId drill = ReportId::MedicineStock;
    bool money = false;
};

struct Dashboard
{
    QList<DashboardCard> cards;
    // The first rows of the fast- and slow-moving reports over the thirty days to today.
    QList<QVariantMap> fastMoving;
    QList<QVariantMap> slowMoving;
    // Every card's value by its key.
    QMap<QString, double> byKey() const;
};

enum class MoverLists { Include, Skip };

// Cards keyed "today_sales", "today_purchase", "today_profit", "stock_qty", "stock_value",
// "unvalued_batches", "low_stock", "near_expiry", "expired", "supplier_due" and
// "today_return"; the "today_" ones hold the period from `from` to `to` (`today` stands in
// for an invalid date; a reversed period is swapped). A figure that cannot be read is 0
// and is logged; it leaves the other cards alone. Callers that show no mover lists skip
// their two report runs.
// Reads `db` only: a worker thread may run it on a connection of its own, with the
// branches resolved on the interface thread.
Dashboard pharmacyDashboard(QSqlDatabase db, const QDate& today, const QDate& from, const QDate& to,
                            MoverLists lists = MoverLists::Include,
                            const ReportBranches& branches = ReportBranches::current());

} // namespace Pharmacy
