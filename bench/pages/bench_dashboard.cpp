// The opening page on a large shop: its figures for "This Month" and "This Year", a whole
// page refresh, and an automatic sync tick that changed nothing. Baseline in the same run:
// the figures read the plain way (a pass over the sales per chart day, the period with
// date() on the column, one due statement per customer). The shop has a given number of
// sales over the last two years (default 1,000,000, one in ten still open), 20,000
// customers, 50,000 items and 100,000 purchases.
// Printed: median milliseconds of each and the ratio of the plain reads to the page's.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_dashboard [sales]
// BENCH_GRAB=<file.png> also saves a picture of the page at 1280x720.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "pages/dashboard/dashboardwidget.h"
#include "support/testenvironment.h"
#include "sync/syncmanager.h"

#include <QApplication>
#include <QDate>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

constexpr int kBenchCustomers = 20000;
constexpr int kBenchItems = 50000;
constexpr int kBenchPurchases = 100000;

// Each step runs only if all before it succeeded, so the first failure skips the rest, COMMIT
// included, and main ends before anything is timed. The single transaction spares the fill a
// commit per statement.
bool fillShop(QSqlDatabase db, int branch, int sales)
{
    const QString b = QString::number(branch);
    // Two years up to today: sale i falls on day i * 730 / sales.
    const QString start = QDate::currentDate().addDays(-729).toString(Qt::ISODate);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kBenchItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, min_stock, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 5, "
        "'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 10, 20 FROM items").arg(b));
    // Quantities run from 0 to 39 against a min_stock of 5, so about one item in eight (remainders
    // 0 to 4) holds less than its minimum.
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, id % 40 FROM items").arg(b));
    ok = ok && fillCustomers(db, kBenchCustomers);
    // The customer number and the open sales step together: i % 10 is 0 just for customers whose
    // number ends in 0. With 1,000,000 sales customer C10 has 50, all open with 60 left on each,
    // 3,000 in total, while C11 owes nothing. The day is a whole-number division: sale 500,000
    // falls on day 365. The minutes stay below 600, so they never push a sale into the next day.
    // Keep the space in "i % 10": arg() would read %10 as a place marker.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT 'INV-' || i, 'C' || (i % %1), 'Customer ' || (i % %1), 100, "
        "CASE WHEN i % 10 = 0 THEN 40 ELSE 100 END, %2, "
        "datetime('%3', '+' || (i * 730 / %4) || ' days', '+' || (i % 600) || ' minutes') FROM n")
                            .arg(kBenchCustomers).arg(b, start).arg(sales));
    ok = ok && exec(db, series(kBenchPurchases) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, total, paid, branch_id, purchase_date) "
        "SELECT 'PUR-' || i, 'Supplier', 500, 500, %1, "
        "datetime('%2', '+' || (i * 730 / %3) || ' days') FROM n").arg(b, start).arg(kBenchPurchases));
    // One job in five is still under repair, 400 of the 2,000.
    ok = ok && exec(db, series(2000) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, branch_id, status) SELECT 'JOB-' || i, 'C' || i, %1, "
        "CASE WHEN i % 5 = 0 THEN 'Repairing' ELSE 'Delivered' END FROM n").arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // Gives SQLite's planner statistics on the filled tables, so the plain reads and the page's
    // are both planned for the real row counts.
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

// The figures the plain way, for the same period and branch.
double plainFigures(QSqlDatabase db, int branch, const QDate& from, const QDate& to)
{
    // Sales, purchases, chart days and dues all go into one number, so it is no figure of the
    // shop.
    double checksum = 0.0;
    QSqlQuery q(db);
    // Appended behind the conditions, so every statement given to sumOf must already have a WHERE.
    const QString scope = QStringLiteral(" AND branch_id=%1").arg(branch);
    // Values bind by position, in the order of the question marks. A statement that fails or gives
    // no row counts as 0.
    const auto sumOf = [&](const QString& sql, const QVariantList& binds) {
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    };
    const QString f = from.toString(Qt::ISODate);
    const QString t = to.toString(Qt::ISODate);
    // With date() around the column an index on sale_date cannot narrow the range, so the date is
    // worked out for each row looked at.
    checksum += sumOf(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM sales WHERE date(sale_date) BETWEEN ? AND ?")
                          + scope, {f, t});
    checksum += sumOf(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM purchases WHERE date(purchase_date) "
                                     "BETWEEN ? AND ?") + scope, {f, t});
    // Both ends count: the 1st to the 31st is 30 days apart, 31 with the one added.
    const qint64 days = from.daysTo(to) + 1;
    // A month to date always goes day by day, at most 31 days and 62 statements. The year to date
    // does too until 14 February, its 45th day, and goes by weeks after that.
    if (days <= 45) {
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            checksum += sumOf(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM sales WHERE date(sale_date)=date(?)")
                                  + scope, {d.toString(Qt::ISODate)});
            checksum += sumOf(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM purchases "
                                             "WHERE date(purchase_date)=date(?)") + scope, {d.toString(Qt::ISODate)});
        }
    } else {
        // Weeks count from the first day of the period, not from a weekday, and the last is cut at
        // the end date. In a 365-day year, 1 January to 20 March makes 12 weeks, the last only 19
        // and 20 March.
        for (QDate s = from; s <= to; s = s.addDays(7)) {
            const QVariantList week{s.toString(Qt::ISODate), std::min(s.addDays(6), to).toString(Qt::ISODate)};
            checksum += sumOf(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM sales WHERE date(sale_date) "
                                             "BETWEEN ? AND ?") + scope, week);
            checksum += sumOf(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM purchases WHERE date(purchase_date) "
                                             "BETWEEN ? AND ?") + scope, week);
        }
    }
    // The dues take no dates, so this part costs the same for the month and the year.
    DatabaseManager& dm = DatabaseManager::instance();
    for (const QVariantMap& c : dm.getAllCustomers(QString(), -1, 0))
        checksum += dm.getCustomerDue(c.value(QStringLiteral("customer_id")).toString());
    return checksum;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 1000);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    // The branch id goes into the sales, purchases, stock and jobs, so without a valid one the
    // fill is not started.
    if (branch <= 0 || !fillShop(db, branch, sales))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);

    const QDate today = QDate::currentDate();
    // Both periods end today, so the work depends on the day of the run: on 3 March of a 365-day
    // year the month is 3 days and the year 62. Compare runs of the same date.
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate yearStart(today.year(), 1, 1);

    const double plainMonthMs = timeMedian(3, [&] { plainFigures(db, branch, monthStart, today); });
    const double monthMs = timeMedian(5, [&] {
        const auto f = DashboardReads::readPeriod(monthStart, today);
        // The chart is built from the day sums readPeriod brought back; if there are none, an
        // empty set stands in.
        DashboardReads::chartSeries(f.salesByDay.value_or(DashboardReads::DaySums()), monthStart, today);
    });
    const double plainYearMs = timeMedian(3, [&] { plainFigures(db, branch, yearStart, today); });
    const double yearMs = timeMedian(5, [&] {
        const auto f = DashboardReads::readPeriod(yearStart, today);
        DashboardReads::chartSeries(f.salesByDay.value_or(DashboardReads::DaySums()), yearStart, today);
    });

    DashboardWidget page;
    page.resize(1280, 720);
    page.show();
    // Handles the events of the first show now, so they do not fall into the refresh timing.
    app.processEvents();
    // No period is picked here, so the printed "This Month" relies on the page opening with it.
    const double refreshMs = timeMedian(5, [&] { page.refresh(); });
    // Only the signal is sent, no sync runs. The time covers every slot called directly by it;
    // work that a slot queues for the event loop is left out.
    const double quietTickMs =
        timeMedian(5, [&] { emit SyncManager::instance().autoSyncFinished(true, QStringLiteral("Push complete")); });

    // Comes after the last timing, so drawing the picture costs none of the figures.
    if (qEnvironmentVariableIsSet("BENCH_GRAB")) {
        app.processEvents();
        page.grab().save(qEnvironmentVariable("BENCH_GRAB"), "PNG");
    }

    std::printf("shop: %d sales over two years, %d customers, %d items, %d purchases\n", sales, kBenchCustomers,
                kBenchItems, kBenchPurchases);
    std::printf("This Month figures: %.1f ms median (plain reads %.1f ms)\n", monthMs, plainMonthMs);
    std::printf("This Year figures: %.1f ms median (plain reads %.1f ms)\n", yearMs, plainYearMs);
    std::printf("page refresh (This Month): %.1f ms median\n", refreshMs);
    std::printf("sync tick that changed nothing: %.2f ms median\n", quietTickMs);
    std::printf("ratio plain/page: month %.1fx, year %.1fx\n", ratio(plainMonthMs, monthMs), ratio(plainYearMs, yearMs));
    return 0;
}
