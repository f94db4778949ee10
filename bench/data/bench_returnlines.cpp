// Cost of listing what a party can still return on a large shop: 50,000 items, 20,000
// customers, a given number of sales (default 1,000,000, every 50th a walk-in sale), one
// line each, 20,000 sale returns of walk-in sales, and 100,000 purchases of 200 suppliers
// with a line each. Reported: the median of getReturnableSaleLines for one customer and
// for the walk-in sales, and of getReturnablePurchaseLines for one supplier, each beside
// the same lines read by one raw statement in the same run (the floor), and the ratio; and
// what summing every return of the walk-in party (instead of those of the lines offered)
// would add.
// Run by hand: ./bench_returnlines [sales, default 1000000] [repeats, default 21]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kCustomers = 20000;
// Return i belongs to sale i * 50, so 20,000 returns end at sale 1,000,000, which is exactly the
// default number of sales: every walk-in sale of a default run then has one return.
constexpr int kWalkInReturns = 20000;
constexpr int kPurchases = 100000;
constexpr int kSuppliers = 200;

// Each step runs only if all before it succeeded, so a failure also skips the COMMIT, and main
// ends the run. The rows refer to each other by computed numbers, not by look-ups: item ids are
// taken to run from 1 to kItems in insertion order.
bool fill(QSqlDatabase db, int branch, int sales)
{
    // An SQL expression, not a value: it is pasted into the statements and evaluated for each row,
    // so sales and sale_lines get the same ids. QString::arg also reads the 07 of the printf
    // format as a place marker, number 7. It fills the lowest marker first, so the format survives
    // only while there are no more arg calls than real markers.
    const QString id = QStringLiteral("'D-INV-' || printf('%07d', i)");
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 0, 'Product' "
        "FROM n"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 1000 FROM items")
                            .arg(branch));
    ok = ok && fillCustomers(db, kCustomers);
    // Every 50th sale has an empty customer id, the walk-in party. Customer C77 gets sales 77,
    // 20077, 40077 and so on, 50 of them in a default run. The integer division gives 400
    // consecutive sales the same date, so sorting by date alone would leave their order open.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT %1, CASE WHEN i % 50 = 0 THEN '' ELSE 'C' || (i % %2) END, 'Customer', 100, 100, %3, "
        "datetime('2020-01-01', '+' || (i / 400) || ' hours') FROM n").arg(id).arg(kCustomers).arg(branch));
    // Two units at 50 make the line total of 100, which is also the sale's total. Sale 150 sells
    // item 151.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, unit_cost) "
        "SELECT %1, 1 + i % %2, 'Item', 2, 50, 100, 10 FROM n").arg(id).arg(kItems));
    ok = ok && exec(db, series(kWalkInReturns) + QStringLiteral(
        "INSERT INTO sale_returns (return_invoice, sale_invoice, total_amount, branch_id) "
        "SELECT 'D-SR-' || printf('%06d', i), 'D-INV-' || printf('%07d', i * 50), 50, %1 FROM n").arg(branch));
    // The item must be the one on the returned sale's line, so this repeats that formula with i *
    // 50 as the sale number: return 3 is of sale 150 and item 151. One unit of the two comes back,
    // which leaves one still to return.
    ok = ok && exec(db, series(kWalkInReturns) + QStringLiteral(
        "INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty) "
        "SELECT 'D-SR-' || printf('%06d', i), 1 + (i * 50) % %1, 'Item', 1 FROM n").arg(kItems));
    // Supplier S17 gets purchases 17, 217 and so on up to 99817, 500 in all, each with one line.
    // This stays below the limit of 5000 in the raw statement.
    ok = ok && exec(db, series(kPurchases) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, branch_id, purchase_date) "
        "SELECT 'D-PUR-' || printf('%06d', i), 'S' || (i % %1), 'Supplier', 100, 100, %2, "
        "datetime('2020-01-01', '+' || (i / 40) || ' hours') FROM n").arg(kSuppliers).arg(branch));
    ok = ok && exec(db, series(kPurchases) + QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, line_total) "
        "SELECT 'D-PUR-' || printf('%06d', i), 1 + i % %1, 'Item', 5, 10, 50 FROM n").arg(kItems));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // Gathers the planner's statistics once the tables are full, so both the measured calls and
    // the raw statements are planned with the real row counts.
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

// The values in binds go to the question marks by position, so their order must follow the
// statement. Preparing is part of each timed run.
double rawLines(QSqlDatabase db, int repeats, const QString& sql, const QVariantList& binds)
{
    return timeMedian(repeats, [&] {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        q.exec();
        // SQLite produces rows as they are stepped through, so without reading to the end the time
        // would leave out most of the work.
        while (q.next()) {
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 1000);
    // At least 3 repeats; an argument that is not a number becomes 0 in atoi and so also gives 3.
    const int repeats = argc > 2 ? std::max(3, atoi(argv[2])) : 21;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    QElapsedTimer timer;
    timer.start();
    if (branch <= 0 || !fill(db, branch, sales))
        return 1;
    std::printf("filled %d items, %d customers, %d sales, %d returns, %d purchases in %.1f s\n", kItems, kCustomers,
                sales, kWalkInReturns, kPurchases, double(timer.elapsed()) / 1000.0);

    // The marker takes the condition that picks the party, and the branch is bound after whatever
    // that condition binds. Sales of the same hour are ordered by s.id, newest first, and the
    // lines of a sale by their own id.
    const QString saleLines = QStringLiteral(
        "SELECT s.sale_id, s.sale_date, l.item_name, l.serial_no, l.item_id, l.qty, l.unit_price, s.total, s.paid "
        "FROM sale_lines l JOIN sales s ON s.sale_id=l.sale_id WHERE %1 AND s.branch_id=? "
        "ORDER BY s.sale_date DESC, s.id DESC, l.id ASC LIMIT 5000");
    int rows = 0;
    // Each run overwrites rows, so the count printed afterwards is that of the last run.
    const double customerMs = timeMedian(repeats, [&] { rows = dm.getReturnableSaleLines(QStringLiteral("C77")).size(); });
    const double customerRaw =
        rawLines(db, repeats, saleLines.arg(QStringLiteral("s.customer_id=?")), {QStringLiteral("C77"), branch});
    std::printf("customer:  %d rows, %.2f ms, raw lines %.2f ms, ratio %.2f\n", rows, customerMs, customerRaw,
                ratio(customerMs, customerRaw));
    // The empty id stands for the walk-in party. With 20,000 such sales in a default run, the
    // limit of 5000 cuts the raw read here, unlike the one for C77.
    const double walkInMs = timeMedian(repeats, [&] { rows = dm.getReturnableSaleLines(QString()).size(); });
    const double walkInRaw = rawLines(db, repeats, saleLines.arg(QStringLiteral("COALESCE(s.customer_id,'')=''")),
                                      {branch});
    std::printf("walk-in:   %d rows, %.2f ms, raw lines %.2f ms, ratio %.2f\n", rows, walkInMs, walkInRaw,
                ratio(walkInMs, walkInRaw));
    // Sums returned quantities per invoice, item and serial, with a missing serial counted as an
    // empty one. It has no limit, so its cost follows the number of walk-in returns and not the
    // lines offered. It is printed as an addition and enters no ratio.
    const double everyReturn = rawLines(
        db, repeats,
        QStringLiteral("SELECT r.sale_invoice, i.item_id, COALESCE(i.serial_no,''), SUM(i.qty) FROM sale_return_items i "
                       "JOIN sale_returns r ON r.return_invoice=i.return_invoice JOIN sales s ON s.sale_id=r.sale_invoice "
                       "WHERE COALESCE(s.customer_id,'')='' GROUP BY 1, 2, 3"),
        {});
    std::printf("walk-in:   summing every return of the party instead would add %.2f ms\n", everyReturn);
    const double supplierMs =
        timeMedian(repeats, [&] { rows = dm.getReturnablePurchaseLines(QStringLiteral("S17")).size(); });
    const double supplierRaw = rawLines(
        db, repeats,
        QStringLiteral("SELECT p.purchase_id, l.item_id, l.qty FROM purchase_lines l JOIN purchases p "
                       "ON p.purchase_id=l.purchase_id WHERE p.supplier_id=? AND p.branch_id=? "
                       "ORDER BY p.purchase_date DESC, p.id DESC, l.id ASC LIMIT 5000"),
        {QStringLiteral("S17"), branch});
    std::printf("supplier:  %d rows, %.2f ms, raw lines %.2f ms, ratio %.2f\n", rows, supplierMs, supplierRaw,
                ratio(supplierMs, supplierRaw));
    return 0;
}
