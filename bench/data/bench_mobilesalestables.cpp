// Cost of the companion's table reports of sales, repair jobs and purchases, the profit
// analysis and the RMA report on a large shop: two branches sharing a given number of sales
// (default 1,000,000) over two years with three lines each among 50,000 items, one stock
// movement per sale, and per twenty sales a job sheet, a purchase of two lines, a sale and a
// purchase return and an RMA record. Each key is timed through reportData for one month and
// for one day of one branch, with the rows it returned: a period read costs in proportion to
// the period's rows, not to the shop's history. Then the month's sales report and item-wise
// sale statements alone, as built and as first written (periods over date(col), the line
// sums grouped over the whole shop), with their ratio.
// Run by hand: ./bench_mobilesalestables [sales] [repeats]

#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "companion/mobilebridge.h"
#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

constexpr int kTablesBenchItems = 50000;
// Two years of sales, spread evenly: the i-th sale falls `i * step` seconds after the start.
constexpr double kTablesBenchSpanSeconds = 730.0 * 86400.0;

bool fillSalesTablesShop(QSqlDatabase db, int sales, int branchA, int branchB)
{
    const double step = kTablesBenchSpanSeconds / sales;
    const QString at = QStringLiteral("datetime('2024-01-01', '+' || CAST(i * %1 AS INT) || ' seconds')").arg(step);
    const QString branch = QStringLiteral("CASE WHEN i % 2 = 0 THEN %1 ELSE %2 END").arg(branchA).arg(branchB);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kTablesBenchItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price) SELECT 'IC' || printf('%06d', i), 'Item ' || i, "
        "'SKU' || printf('%06d', i), 10 + i % 90 FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_name, subtotal, discount, total, paid, payment_method, branch_id, sale_date) "
        "SELECT 'T-INV-' || printf('%07d', i), 'Customer ' || (i % 20000), 300, 0, 300, "
        "CASE WHEN i % 7 = 0 THEN 100 ELSE 300 END, 'Cash', %1, %2 FROM n").arg(branch, at));
    ok = ok && exec(db, series(sales * 3, 0) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, unit_cost) "
        "SELECT 'T-INV-' || printf('%07d', i / 3 + 1), (i * 7919) % 50000 + 1, 'Item ' || ((i * 7919) % 50000 + 1), "
        "'SKU' || printf('%06d', (i * 7919) % 50000 + 1), 1, 100, 100, 60 FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, branch_id) "
        "SELECT (i * 7919) % 50000 + 1, -1, 60, CASE WHEN i % 5 = 0 THEN 'REPAIR' ELSE 'OUT' END, "
        "'T-INV-' || printf('%07d', i), %2, %1 FROM n").arg(branch, at));
    const int each = std::max(1, sales / 20);
    const QString sparseAt =
        QStringLiteral("datetime('2024-01-01', '+' || CAST(i * %1 AS INT) || ' seconds')").arg(kTablesBenchSpanSeconds / each);
    ok = ok && exec(db, QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('TC1','Karim','017')"));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, branch_id, job_date, status, estimated_cost, paid_amount, "
        "technician_name) SELECT 'JOB-' || printf('%07d', i), 'TC1', %1, %2, "
        "CASE i % 4 WHEN 0 THEN 'Delivered' WHEN 1 THEN 'In Repair' WHEN 2 THEN 'Cancelled' ELSE 'Received' END, "
        "500, CASE WHEN i % 3 = 0 THEN 500 ELSE 200 END, 'Tech ' || (i % 12) FROM n").arg(branch, sparseAt));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, subtotal, discount, total, paid, branch_id, purchase_date) "
        "SELECT 'T-PUR-' || printf('%07d', i), 'Supplier ' || (i % 300), 1000, 0, 1000, 400, %1, %2 FROM n")
                            .arg(branch, sparseAt));
    ok = ok && exec(db, series(each * 2, 0) + QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, unit_cost, line_total) "
        "SELECT 'T-PUR-' || printf('%07d', i / 2 + 1), (i * 104729) % 50000 + 1, 'Item ' || ((i * 104729) % 50000 + 1), "
        "'SKU' || printf('%06d', (i * 104729) % 50000 + 1), 10, 50, 500 FROM n"));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, return_date, refund_amount, "
        "total_amount, branch_id) SELECT 'T-RET-' || printf('%07d', i), 'T-INV-' || printf('%07d', i * 20), "
        "'Customer 1', substr(%2, 1, 10), 100, 100, %1 FROM n").arg(branch, sparseAt));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO sale_return_items (return_invoice, item_name, qty, return_amount) "
        "SELECT 'T-RET-' || printf('%07d', i), 'Item 1', 1, 100 FROM n"));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, return_date, refund_amount, "
        "total_amount, branch_id) SELECT 'T-PRT-' || printf('%07d', i), 'T-PUR-' || printf('%07d', i), "
        "'Supplier 1', substr(%2, 1, 10), 50, 50, %1 FROM n").arg(branch, sparseAt));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO purchase_return_items (return_invoice, item_name, qty, return_amount) "
        "SELECT 'T-PRT-' || printf('%07d', i), 'Item 1', 1, 50 FROM n"));
    ok = ok && exec(db, series(each) + QStringLiteral(
        "INSERT INTO rma_records (rma_no, rma_date, customer_status, supplier_name, item_name, expected_return_date, "
        "supplier_status, branch_id) SELECT 'RMA-' || i, substr(%2, 1, 10), "
        "CASE i % 3 WHEN 0 THEN 'Pending' WHEN 1 THEN 'Replaced' ELSE 'Rejected' END, 'Supplier ' || (i % 40), "
        "'Item ' || (i % 500), '2024-06-01', 'Sent', %1 FROM n").arg(branch, sparseAt));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quietLogging();
    const int sales = countArgument(argc, argv, 1000000, 2000);
    const int repeats = repeatsArgument(argc, argv, 3);
    auto env = std::make_unique<TestEnvironment>();
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branchA = dm.mainBranchId();
    const int branchB =
        addBranch(db, QStringLiteral("bench-sales-tables-branch"), QStringLiteral("Second"), QStringLiteral("SEC"));
    if (branchB <= 0)
        return 1;
    std::printf("filling %d sales...\n", sales);
    std::fflush(stdout);
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillSalesTablesShop(db, sales, branchA, branchB))
        return 1;
    std::printf("filled in %.1f s\n", double(fillTimer.elapsed()) / 1000.0);
    // As the program leaves its files: no statistics, so the plans are those the tests check.
    BranchContext::instance().refreshBranches();
    if (!BranchContext::instance().setCurrentBranch(branchB))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);

    MobileBridge bridge;
    std::printf("%-24s %10s %8s %10s %8s\n", "key", "month ms", "rows", "day ms", "rows");
    QStringList keys = MobileTableReport::salesTableKeys();
    keys << QStringLiteral("rma_report");
    for (const QString& key : keys) {
        qint64 monthRows = 0;
        qint64 dayRows = 0;
        QString error;
        const double month = timeMedian(repeats, [&] {
            const QVariantMap r = bridge.reportData(key, QStringLiteral("2025-06-01"), QStringLiteral("2025-06-30"));
            monthRows = r.value(QStringLiteral("count"), r.value(QStringLiteral("metrics")).toList().size()).toLongLong();
            error = bridge.lastError();
        });
        const double day = timeMedian(repeats, [&] {
            const QVariantMap r = bridge.reportData(key, QStringLiteral("2025-06-15"), QStringLiteral("2025-06-15"));
            dayRows = r.value(QStringLiteral("count"), r.value(QStringLiteral("metrics")).toList().size()).toLongLong();
        });
        std::printf("%-24s %10.2f %8lld %10.2f %8lld%s%s\n", qPrintable(key), month, monthRows, day, dayRows,
                    error.isEmpty() ? "" : "  error: ", qPrintable(error));
    }

    // The month's statements alone, as built against as first written: the period as
    // date(col) BETWEEN, the sales report's line sums grouped over every line of the shop,
    // the item-wise lines joined to every sale of the branch.
    const QString lineTotal = MobileReportSql::saleLineTotal();
    const QList<std::pair<const char*, QString>> firstWritten = {
        {"sales_report", QStringLiteral("SELECT date(s.sale_date), s.sale_id, COALESCE(NULLIF(s.total,0),lt.line_sum,0) "
                                        "FROM sales s LEFT JOIN (SELECT sale_id, SUM(%1) AS line_sum FROM sale_lines sl "
                                        "GROUP BY sale_id) lt ON lt.sale_id=s.sale_id "
                                        "WHERE date(s.sale_date) BETWEEN date(?) AND date(?) ORDER BY s.sale_date DESC")
                             .arg(lineTotal)},
        {"item_wise_sale", QStringLiteral("SELECT sl.item_name, SUM(sl.qty), SUM(%1) FROM sale_lines sl "
                                          "JOIN sales s ON s.sale_id=sl.sale_id LEFT JOIN items i ON i.id=sl.item_id "
                                          "WHERE date(s.sale_date) BETWEEN date(?) AND date(?) "
                                          "GROUP BY sl.item_name, sl.sku ORDER BY SUM(%1) DESC")
                               .arg(lineTotal)},
    };
    std::printf("\n%-24s %12s %12s %8s\n", "statement (month)", "built ms", "first ms", "ratio");
    const auto drain = [&](const QString& statement, const QVariantList& binds) {
        QString scoped = statement;
        QVariantList scopedBinds = binds;
        QString refusal;
        if (!MobileQuery::mobileBranchScope(&scoped, &scopedBinds, &refusal))
            return false;
        QSqlQuery run(db);
        run.setForwardOnly(true);
        run.prepare(scoped);
        for (const QVariant& v : scopedBinds)
            run.addBindValue(v);
        return drainRows(run);
    };
    for (const auto& [key, statement] : firstWritten) {
        MobileTableReport::Table table;
        MobileTableReport::salesTable(QString::fromLatin1(key),
                                      {QStringLiteral("2025-06-01"), QStringLiteral("2025-06-30"),
                                       QStringLiteral("2025-07-01")},
                                      &table);
        const double built = timeMedian(repeats, [&] { drain(table.sql, table.binds); });
        const double first = timeMedian(repeats, [&] {
            drain(statement, {QStringLiteral("2025-06-01"), QStringLiteral("2025-06-30")});
        });
        std::printf("%-24s %12.2f %12.2f %8.2f\n", key, built, first, ratio(first, built));
    }
    return 0;
}
