#include "data/dashboard/dashboardreads.h"

#include "data/dashboard/dashboardsql.h"
#include "data/dashboard/daysums.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/parties/partyduesums.h"
#include "data/parties/partyledger.h"
#include "data/reports/businesssummaryreads.h"
#include "data/stock/transitstock.h"
#include "data/sales/salefigures.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/itemcostrebuild.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace DashboardReads {

namespace {

const QString kDashboardDayFormat = QStringLiteral("yyyy-MM-dd");

using DashboardSql::logFailureOnce;

std::optional<double> dashboardScalar(const char* what, const QString& sql, const QVariantList& binds = {})
{
    return DashboardSql::scalar(what, sql, binds);
}

// Sums per day of one dated table over [from, to]: the date column is compared as text
// against the day bounds, so its index is used; the day is the first ten characters.
// With `dueDiscounts` (and `tax`), the same pass also sums the discounts allowed on the rows'
// dues (and the tax the sales collected).
std::optional<DaySums> dashboardDaySums(const char* what, const QString& table, const QString& dateColumn,
                                        const QDate& from, const QDate& to, double* dueDiscounts = nullptr,
                                        double* tax = nullptr)
{
    DaySums days;
    if (dueDiscounts)
        *dueDiscounts = 0.0;
    if (tax)
        *tax = 0.0;
    if (!from.isValid() || !to.isValid() || from > to)
        return days;
    // The kept day sums answer with at most one row a day; the documents themselves are
    // read only on a file where the sums are not kept.
    if (const auto kept = DocumentDaySums::read(DatabaseManager::instance().database(), table, from, to,
                                                DatabaseManager::instance().branchFilterSql())) {
        for (auto it = kept->cbegin(); it != kept->cend(); ++it) {
            days[it.key()] += it.value().total;
            if (dueDiscounts)
                *dueDiscounts += it.value().dueDiscount;
            if (tax)
                *tax += it.value().tax;
        }
        return days;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    const QString sql = QStringLiteral("SELECT substr(%2,1,10), COALESCE(SUM(total),0), %4, %5 FROM %1 "
                                       "WHERE %2 >= ? AND %2 < ?%3 GROUP BY 1")
                            .arg(table, dateColumn, DatabaseManager::instance().branchFilterSql(),
                                 dueDiscounts ? QStringLiteral("COALESCE(SUM(due_discount),0)") : QStringLiteral("0"),
                                 tax ? QStringLiteral("COALESCE(SUM(tax),0)") : QStringLiteral("0"));
    if (!q.prepare(sql)) {
        logFailureOnce(what, q);
        return std::nullopt;
    }
    q.addBindValue(from.toString(kDashboardDayFormat));
    q.addBindValue(to.addDays(1).toString(kDashboardDayFormat));
    if (!q.exec()) {
        logFailureOnce(what, q);
        return std::nullopt;
    }
    while (q.next()) {
        const QDate day = QDate::fromString(q.value(0).toString(), kDashboardDayFormat);
        if (day.isValid())
            days[day] += q.value(1).toDouble();
        if (dueDiscounts)
            *dueDiscounts += q.value(2).toDouble();
        if (tax)
            *tax += q.value(3).toDouble();
    }
    return days;
}

std::optional<double> dashboardReturnSum(const char* what, const QString& table, const QDate& from,
                                         const QDate& to)
{
    if (!from.isValid() || !to.isValid() || from > to)
        return 0.0;
    return dashboardScalar(what,
                           QStringLiteral("SELECT COALESCE(SUM(total_amount),0) FROM %1 "
                                          "WHERE return_date >= ? AND return_date < ?")
                                   .arg(table)
                               + DatabaseManager::instance().branchFilterSql(),
                           {from.toString(kDashboardDayFormat), to.addDays(1).toString(kDashboardDayFormat)});
}

// What the customers of the branch view owe, as the customer due of each one summed:
// per customer its open invoices, plus its opening due, less its advances not yet used,
// never below 0. Walk-in sales and deleted customers count too, as in the due lists.
// Open invoices are read through the partial index on them; advances through theirs.
std::optional<double> dashboardCustomerDue()
{
    const BranchContext& ctx = BranchContext::instance();
    QString scope;
    QVariantList binds;
    if (ctx.isAllBranches()) {
        if (!ctx.isAdminLike())
            return 0.0;
        scope = QStringLiteral("branch_id IN (SELECT id FROM branches)");
    } else {
        const int branchId = DatabaseManager::instance().currentBranchId();
        if (branchId < 1 || !ctx.canAccessBranch(branchId))
            return 0.0;
        scope = QStringLiteral("branch_id=?");
        binds.append(branchId);
    }
    // The dues kept per customer and branch: one row a customer that owes.
    if (const auto kept = PartyDueSums::customerDueTotal(DatabaseManager::instance().database(),
                                                         binds.isEmpty() ? 0 : binds.first().toInt(), false))
        return *kept;
    const QString sql = QStringLiteral(
        "SELECT COALESCE(SUM(MAX(0, due)),0) FROM ("
        "SELECT customer_id, SUM(v) AS due FROM ("
        "SELECT COALESCE(customer_id,'') AS customer_id, "
        "COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0) AS v FROM sales "
        "WHERE %1 AND (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009 "
        "UNION ALL SELECT COALESCE(customer_id,''), MAX(0, COALESCE(opening_balance,0)-COALESCE(opening_balance_paid,0)) "
        "FROM customer_branch_balances WHERE %1 "
        "UNION ALL SELECT customer_id, -MAX(0, SUM(a)) FROM ("
        "SELECT COALESCE(customer_id,'') AS customer_id, advance_amount AS a FROM quotations "
        "WHERE %1 AND advance_amount <> 0 "
        "UNION ALL SELECT COALESCE(customer_id,''), advance_amount FROM sale_orders WHERE %1 AND advance_amount <> 0 "
        "UNION ALL SELECT COALESCE(customer_id,''), -advance_applied FROM sales WHERE %1 AND advance_applied <> 0 "
        "UNION ALL SELECT COALESCE(customer_id,''), -advance_applied FROM customer_branch_balances "
        "WHERE %1 AND advance_applied <> 0) GROUP BY customer_id"
        ") GROUP BY customer_id)")
                            .arg(scope);
    // The scope's one value stands for each of its places.
    QVariantList values;
    for (qsizetype i = 0, n = binds.isEmpty() ? 0 : sql.count(QLatin1Char('?')); i < n; ++i)
        values.append(binds.first());
    return dashboardScalar("customer dues", sql, values);
}

// The material purchases of the period added to the purchase book's, day by day.
bool addMaterialPurchaseDays(DaySums& days, const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid() || from > to)
        return true;
    bool ok = true;
    const QMap<QString, double> material =
        PartyLedger::mfgPurchaseDays(from.toString(kDashboardDayFormat), to.toString(kDashboardDayFormat), &ok);
    for (auto it = material.cbegin(); it != material.cend(); ++it) {
        const QDate d = QDate::fromString(it.key(), kDashboardDayFormat);
        if (d.isValid())
            days[d] += it.value();
    }
    return ok;
}

// The stock value (the raw materials' too) and the count of products out of stock or at or
// under their minimum: in one branch from the sums kept per branch, one row; across the
// branches from the sums kept over them all, a row a branch; on a file without the sums
// from the products themselves.
void readStockFigures(PeriodFigures& f)
{
    DatabaseManager& db = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    std::optional<BranchStockSums::Figures> kept;
    if (db.branchStockActive())
        kept = BranchStockSums::figures(db.database(), db.currentBranchId());
    else if (ctx.isAllBranches() && ctx.isAdminLike() && !ctx.isSingleBranchMode())
        kept = BranchStockSums::allBranchFigures(db.database());
    if (kept) {
        f.lowStock = kept->low;
    } else {
        const QString stock = db.branchStockExpr(QStringLiteral("items"));
        if (const auto low = dashboardScalar(
                "low stock",
                QStringLiteral("SELECT COUNT(*) FROM items WHERE item_type!='Service' AND EXISTS(SELECT 1 FROM "
                               "item_branches ib WHERE ib.item_id=items.id")
                    + db.branchFilterSql(QStringLiteral("ib"))
                    + QStringLiteral(") AND ((%1)<=0 OR (min_stock>0 AND (%1)<=min_stock))").arg(stock)))
            f.lowStock = int(*low);
    }
    // The products' stock as the balance sheet values it (a medicine's good units at what
    // their batches cost, each size at its own), from the same kept sums.
    bool read = false;
    const double products = BusinessSummaryReads::stockValue(db.database(), db.branchFilterSql(QStringLiteral("ib")), &read);
    if (read)
        f.stockValue = products;
    if (f.stockValue) {
        *f.stockValue += PartyLedger::mfgRawStockValue();
        // And the goods on their way between two places of the view, as the business summary
        // and the balance sheet count them.
        *f.stockValue += TransitStock::inView(db.database(), TransitStock::branchView()).value;
    }
}

} // namespace

std::optional<double> netSales(const PeriodFigures& f)
{
    if (!f.salesByDay || !f.saleDueDiscounts || !f.saleTax)
        return std::nullopt;
    return SaleFigures::netSales(total(*f.salesByDay), *f.saleDueDiscounts, *f.saleTax);
}

double total(const DaySums& days)
{
    double sum = 0.0;
    for (double v : days)
        sum += v;
    return sum;
}

PeriodFigures readPeriod(const QDate& from, const QDate& to)
{
    DatabaseManager& db = DatabaseManager::instance();
    PeriodFigures f;
    if (!db.isOpen())
        return f;
    double dueDiscounts = 0.0;
    double tax = 0.0;
    f.salesByDay = dashboardDaySums("period sales", QStringLiteral("sales"), QStringLiteral("sale_date"), from, to,
                                    &dueDiscounts, &tax);
    if (f.salesByDay) {
        f.saleDueDiscounts = dueDiscounts;
        f.saleTax = tax;
    }
    // Purchases, their returns and the stock count the manufacturing module's raw
    // materials too (nothing where its tables are not in the file).
    f.purchasesByDay = dashboardDaySums("period purchases", QStringLiteral("purchases"),
                                        QStringLiteral("purchase_date"), from, to);
    if (f.purchasesByDay && !addMaterialPurchaseDays(*f.purchasesByDay, from, to))
        f.purchasesByDay.reset();
    f.saleReturns = dashboardReturnSum("period sale returns", QStringLiteral("sale_returns"), from, to);
    f.purchaseReturns = dashboardReturnSum("period purchase returns", QStringLiteral("purchase_returns"), from, to);
    if (f.purchaseReturns && from.isValid() && to.isValid() && from <= to)
        *f.purchaseReturns += PartyLedger::mfgPurchaseReturnTotal(from.toString(kDashboardDayFormat),
                                                                  to.toString(kDashboardDayFormat));
    f.customerDue = dashboardCustomerDue();

    // The average costs are brought up to date first: a few items moved since the last
    // time at once, more in the background (the stock value says so until it is done).
    f.costsPending = !ItemCostRebuild::instance().bringUpToDate();
    readStockFigures(f);

    // The condition is the open-jobs index's own, so only open jobs are read.
    if (const auto jobs = dashboardScalar(
            "open jobs",
            QStringLiteral("SELECT COUNT(*) FROM jobsheets WHERE status NOT IN ('Delivered','Cancelled','Closed')")
                + db.branchFilterSql()))
        f.openJobs = int(*jobs);
    return f;
}

Series chartSeries(const DaySums& days, const QDate& from, const QDate& to)
{
    Series points;
    if (!from.isValid() || !to.isValid() || from > to)
        return points;
    const qint64 totalDays = std::max<qint64>(1, from.daysTo(to) + 1);
    const QString label = QStringLiteral("dd/MM");
    // One point: the days from start to end, both included, labelled with the first.
    const auto addChartPoint = [&](const QDate& start, const QDate& end) {
        double sum = 0.0;
        for (auto it = days.lowerBound(start); it != days.end() && it.key() <= end; ++it)
            sum += it.value();
        points.append({start.toString(label), sum});
    };
    if (totalDays <= 45) {
        for (QDate d = from; d <= to; d = d.addDays(1))
            addChartPoint(d, d);
        return points;
    }
    for (QDate start = from; start <= to; start = start.addDays(7))
        addChartPoint(start, std::min(start.addDays(6), to));
    return points;
}

std::optional<QList<JobRow>> latestJobs(int limit)
{
    DatabaseManager& db = DatabaseManager::instance();
    QSqlQuery q(db.database());
    if (!q.prepare(QStringLiteral("SELECT j.job_id, j.status, j.job_date, c.name AS customer_name, "
                                  "d.brand || ' ' || d.model AS device_name, "
                                  "COALESCE(NULLIF(j.technician_name,''),t.name) AS tech_name "
                                  "FROM jobsheets j "
                                  "LEFT JOIN customers c ON c.customer_id = j.customer_id "
                                  "LEFT JOIN devices d ON d.device_id = j.device_id "
                                  "LEFT JOIN technicians t ON t.employee_id = j.technician_id "
                                  "WHERE 1=1")
                   + db.branchFilterSql(QStringLiteral("j")) + QStringLiteral(" ORDER BY j.id DESC LIMIT ?"))) {
        logFailureOnce("latest job sheets", q);
        return std::nullopt;
    }
    q.addBindValue(limit);
    if (!q.exec()) {
        logFailureOnce("latest job sheets", q);
        return std::nullopt;
    }
    QList<JobRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString(), q.value(5).toString()});
    return rows;
}

} // namespace DashboardReads
