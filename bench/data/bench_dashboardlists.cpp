// Cost of the opening page's lists on a large shop: today's cash flow, the sales due list,
// the first page and totals of a year's sales invoices, and the global search for a rare
// text, on a database with a given number of sales (default 1,000,000), one posting per
// sale, a thousand of them made today and naming earlier sales, and every tenth sale open,
// and 50,000 products with a serial each and 20,000 job sheets.
// Each is reported as a median with, as the same-run floor, the plain read of the rows it
// must touch (today's postings; the open sales' index; one page of sales), and their ratio.
// Run by hand: ./bench_dashboardlists [sales] [repeats] [copy.db]
// With a third argument the filled shop is also written to that file, to open it in the
// program.

#include "benchsupport.h"
#include "data/dashboard/dashboardlists.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

constexpr int kDashboardBenchCustomers = 20000;
constexpr int kDashboardBenchToday = 1000;
constexpr int kDashboardBenchItems = 50000;
constexpr int kDashboardBenchJobs = 20000;

bool fillDashboardShop(QSqlDatabase db, int branch, int sales)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && fillCustomers(db, kDashboardBenchCustomers);
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, total, paid, branch_id, sale_date) "
        "SELECT 'D-INV-' || printf('%07d', i), 'C' || (i % %1), 'Customer ' || (i % %1), "
        "'017' || printf('%08d', (i % %1) * 7919 % 100000000), 100, CASE WHEN i % 10 = 0 THEN 40 ELSE 100 END, %2, "
        "datetime('2024-01-01', '+' || (i / 1400) || ' hours') FROM n").arg(kDashboardBenchCustomers).arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, reference, debit, credit, branch_id) "
        "SELECT 1, CASE WHEN i > %1 THEN '%2 10:00:00' ELSE datetime('2024-01-01', '+' || (i / 1400) || ' hours') END, "
        "'Sell', 'D-INV-' || printf('%07d', i) || '-PAY', 0, 100, %3 FROM n")
                            .arg(sales - kDashboardBenchToday).arg(today).arg(branch));
    // The catalogue, its serials and the repair desk the search also looks in.
    ok = ok && exec(db, series(kDashboardBenchItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, model) SELECT 'IC' || printf('%06d', i), 'Item ' || i, "
        "'SKU' || printf('%06d', i), 'M' || (i % 977) FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items")
                            .arg(branch));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) SELECT id, "
                                       "'SN' || printf('%08d', id * 7919), 'In Stock', %1 FROM items")
                            .arg(branch));
    ok = ok && exec(db, series(kDashboardBenchJobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, branch_id, status, problem) SELECT 'JOB-' || printf('%06d', i), "
        "'C' || (i % 100), %1, 'Repairing', 'Screen problem ' || i FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

int readRows(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    int rows = 0;
    if (q.exec()) {
        while (q.next())
            ++rows;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quietLogging();
    const int sales = countArgument(argc, argv, 1000000, 2000);
    const int repeats = repeatsArgument(argc, argv, 5);
    auto env = std::make_unique<TestEnvironment>();
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branch = dm.currentBranchId();
    std::printf("filling %d sales and postings...\n", sales);
    std::fflush(stdout);
    if (!fillDashboardShop(db, branch, sales))
        return 1;
    exec(db, QStringLiteral("ANALYZE"));

    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString next = today.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    std::printf("%-28s %12s %12s %8s\n", "read", "ms", "floor ms", "ratio");
    const auto report = [&](const char* name, double ms, double floor) {
        std::printf("%-28s %12.2f %12.2f %8.2f\n", name, ms, floor, ratio(ms, floor));
    };

    double dueCollected = 0.0;
    const double flow = timeMedian(repeats, [&] {
        if (const auto v = DashboardLists::cashFlow(today))
            dueCollected = (*v)[2];
    });
    const double flowFloor = timeMedian(repeats, [&] {
        readRows(db, QStringLiteral("SELECT type, debit, credit, reference FROM account_transactions "
                                    "WHERE transaction_time >= ? AND transaction_time < ?"),
                 {day, next});
    });
    report("cash flow of today", flow, flowFloor);
    std::printf("  due collections of today: %.0f (expected %d)\n", dueCollected, kDashboardBenchToday * 100);

    const double dues = timeMedian(repeats, [&] { DashboardLists::salesDues(); });
    const double duesFloor = timeMedian(repeats, [&] {
        readRows(db, QStringLiteral("SELECT id FROM sales WHERE branch_id=? LIMIT 100"), {branch});
    });
    report("sales due list (100)", dues, duesFloor);

    const QDate yearStart(2024, 1, 1);
    const QDate yearEnd(2024, 12, 31);
    QString error;
    const double totals = timeMedian(repeats, [&] { DashboardLists::invoiceTotals(yearStart, yearEnd, &error); });
    const double page = timeMedian(repeats, [&] { DashboardLists::invoicePage(yearStart, yearEnd, 0, 200, &error); });
    const double pageFloor = timeMedian(repeats, [&] {
        readRows(db, QStringLiteral("SELECT * FROM sales ORDER BY sale_date DESC LIMIT 200"), {});
    });
    report("invoices: first page (200)", page, pageFloor);
    std::printf("  invoices: year totals %.2f ms\n", totals);

    // "zzq" is found nowhere; "Item 4999" among the products, "SN0001" among the serials,
    // "problem 1999" among the job sheets: each kind reads the rows its index names.
    for (const char* text : {"zzq", "ab", "Customer 1234", "Item 4999", "SN0001", "problem 1999"}) {
        const double search = timeMedian(repeats, [&] { DashboardLists::globalSearch(QString::fromUtf8(text)); });
        std::printf("search \"%s\": %.2f ms\n", text, search);
    }
    if (argc > 3) {
        QSqlQuery copy(db);
        copy.prepare(QStringLiteral("VACUUM INTO ?"));
        copy.addBindValue(QString::fromLocal8Bit(argv[3]));
        if (!copy.exec())
            return 1;
    }
    return 0;
}
