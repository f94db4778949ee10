#pragma once

// The opening page's figures for one period, read in one pass over the rows the period
// and the user's branch view touch: the sums of each day come from one grouped statement
// per table, so a month costs the month's rows, not one pass over every sale per day.
// A figure whose statement failed is left empty (and logged once), never shown as 0.

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace DashboardReads {

using DaySums = QMap<QDate, double>;
using Series = QList<std::pair<QString, double>>;

struct PeriodFigures
{
    // Per day of the period that has any; their sum is the period total. Purchases and
    // their returns include the raw-material purchases, the stock value the raw
    // materials in stock.
    // The invoices as they stand: a return has already written its invoice down, so
    // these never have the returns taken off again (see SaleFigures).
    std::optional<DaySums> salesByDay;
    // The discounts allowed on the period's invoices when their dues were collected.
    std::optional<double> saleDueDiscounts;
    std::optional<DaySums> purchasesByDay;
    std::optional<double> saleReturns;
    std::optional<double> purchaseReturns;
    // Not tied to the period.
    std::optional<double> customerDue;
    // At the items' average costs: while a background rebuild of those is under way
    // (costsPending), the value read is not yet the final one.
    std::optional<double> stockValue;
    bool costsPending = false;
    std::optional<int> lowStock;
    std::optional<int> openJobs;
};

// Everything above for the period from..to (both ends included), in the user's branch
// view. A period whose first day is after its last reads nothing for the period.
PeriodFigures readPeriod(const QDate& from, const QDate& to);

double total(const DaySums& days);

// The period's net sales: its invoices as they stand less the due discounts allowed on them.
std::optional<double> netSales(const PeriodFigures& f);

// The chart's points: one a day for up to 45 days, else one a week (the first week starts
// on `from`, the last may be short), each labelled with its first day as "dd/MM".
Series chartSeries(const DaySums& days, const QDate& from, const QDate& to);

struct JobRow
{
    QString jobId;
    QString status;
    QString jobDate;
    QString customerName;
    QString deviceName;
    QString technicianName;
};

// The six newest job sheets in the user's branch view; empty when the read fails.
std::optional<QList<JobRow>> latestJobs(int limit = 6);

} // namespace DashboardReads
