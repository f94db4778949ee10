// The companion's stock, party, expense and payment table reports on a large shop: every
// key over the last month and the last year of two, through the facade's own entry, as
// the owner in branch 1 of two. The shop: a given number of sales (default 1,000,000) over
// two years, every seventh still owing, as many account postings over 20 accounts, 500,000
// stock movements, 100,000 purchases, 20,000 expenses, 50,000 items with stock and a
// batch each, and 10,000 stock adjustments.
// Baselines in the same run, statement against statement: the money accounts' five
// correlated sums per account over date(transaction_time), and the sales due list over
// date(sale_date) with a due expression no index holds, both as first written for the
// companion.
// Printed: median milliseconds and rows of each key through the facade (month and year),
// then of the two statements alone, as built and as first written.
// Run by hand: ./bench_mobiletables [sales] [repeats]

#include "benchsupport.h"
#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

// The inserts share one transaction, so a million rows wait for a single commit. Each step runs
// only while ok still holds: after a failed statement the later ones are skipped and main ends
// with 1. In the SQL a modulo sign keeps a space behind it, because QString::arg would read i %7
// as a place marker.
bool fillTablesShop(QSqlDatabase db, int sales)
{
    // Rows are laid over 730 days by whole-number division, i * 730 / count. With 1,000,000 sales,
    // row 500,000 falls 365 days after the start, and its 500,000 % 600 = 200 minutes make it
    // 03:20. The minutes stay under 600, so a time is 09:59 at the latest and never slips into the
    // next day.
    const QString start = QDate::currentDate().addDays(-729).toString(Qt::ISODate);
    const QString span = QString::number(sales);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    // An owing row pays 10 of a total of at least 100, far more than the 0.01 the due list leaves
    // out: row 7 has a total of 107 and owes 97. As 7 and 20,000 share no factor, the debts spread
    // over the customer names instead of gathering on a few.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_name, subtotal, discount, total, paid, branch_id, sale_date, "
        "payment_method) SELECT 'INV-' || printf('%07d', i), 'Customer ' || (i % 20000), 100 + i % 900, 0, "
        "100 + i % 900, CASE WHEN i % 7 = 0 THEN 10 ELSE 100 + i % 900 END, 1, "
        "datetime('%1', '+' || (i * 730 / %2) || ' days', '+' || (i % 600) || ' minutes'), "
        "CASE WHEN i % 3 = 0 THEN 'Card' ELSE 'Cash' END FROM n").arg(start, span));
    ok = ok && exec(db, series(20) + QStringLiteral(
        "INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
        "SELECT 'Account ' || i, 'Asset', 'AC-' || i, 0, 0, 1 FROM n"));
    // Postings find their account by counting up from the lowest id of the accounts just added, so
    // those twenty ids must be consecutive. The side follows i % 9 whatever the type: row 50 is a
    // transfer with 100 credit, row 450 one with 40 debit, so both transfer sums have rows to add.
    // Transfers have i divisible by 50, which makes i % 20 either 0 or 10: only two accounts
    // receive them.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, debit, credit, branch_id) "
        "SELECT (SELECT MIN(id) FROM accounts WHERE name LIKE 'Account %') + i % 20, "
        "datetime('%1', '+' || (i * 730 / %2) || ' days', '+' || (i % 600) || ' minutes'), "
        "CASE WHEN i % 50 = 0 THEN 'Fund Transfer' WHEN i % 9 = 0 THEN 'Expense' ELSE 'Sell' END, 'x', "
        "CASE WHEN i % 9 = 0 THEN 40 ELSE 0 END, CASE WHEN i % 9 = 0 THEN 0 ELSE 100 END, 1 FROM n")
                            .arg(start, span));
    ok = ok && exec(db, series(50000) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, min_stock) SELECT 'IC' || printf('%06d', i), 'Item ' || i, "
        "'SKU' || printf('%06d', i), 5 FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price) "
                                       "SELECT id, 1, 10, 15 FROM items"));
    // Stock runs from 0 to 39 against the minimum of 5 set above, which gives items with none
    // left, items below the minimum and well stocked ones. OR REPLACE lets this quantity win where
    // the item already has a row for the branch.
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, 1, id % 40 FROM items"));
    // Expiry runs from the day of the fill to 399 days ahead, so no batch starts out expired. The
    // remainder cycles through 0, 1 and 2: the batch of id 400 expires on the day itself with 1
    // left.
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, "
                                       "qty_remaining) SELECT id, 1, 'B' || id, date('now', '+' || (id % 400) || ' days'), "
                                       "10, id % 3 FROM items"));
    // This count stays the same whatever number of sales is asked for, and gives ten movements to
    // each of 50,000 consecutive ids. As 50,000 is even, an item moves in one direction only: ids
    // at an even distance from the lowest go OUT by 1, the others come IN by 2.
    ok = ok && exec(db, series(500000) + QStringLiteral(
        "INSERT INTO stock_movements (created_at, item_id, branch_id, movement, qty, unit_cost, note) "
        "SELECT datetime('%1', '+' || (i * 730 / 500000) || ' days', '+' || (i % 600) || ' minutes'), "
        "(SELECT MIN(id) FROM items) + i % 50000, 1, CASE WHEN i % 2 = 0 THEN 'OUT' ELSE 'IN' END, "
        "CASE WHEN i % 2 = 0 THEN -1 ELSE 2 END, 10, 'INV-' || printf('%07d', i) FROM n").arg(start));
    // The purchases left open owe 400 of 500. Since 200 is a multiple of 5, they fall on the same
    // 40 supplier names, 500 purchases each, and the other 160 names owe nothing.
    ok = ok && exec(db, series(100000) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, total, paid, branch_id, purchase_date) "
        "SELECT 'PUR-' || i, 'Supplier ' || (i % 200), 500, CASE WHEN i % 5 = 0 THEN 100 ELSE 500 END, 1, "
        "datetime('%1', '+' || (i * 730 / 100000) || ' days') FROM n").arg(start));
    ok = ok && exec(db, series(20000) + QStringLiteral(
        "INSERT INTO expenses (title, category, amount, expense_date, payment_method, account_id, branch_id) "
        "SELECT 'Expense ' || i, 'Office', 25, date('%1', '+' || (i * 730 / 20000) || ' days'), 'Cash', "
        "(SELECT MIN(id) FROM accounts WHERE name LIKE 'Account %'), 1 FROM n").arg(start));
    ok = ok && exec(db, series(10000) + QStringLiteral(
        "INSERT INTO stock_adjustments (branch_id, adjustment_no, adjustment_date, adj_type, total_qty, total_value) "
        "SELECT 1, 'ADJ-' || i, date('%1', '+' || (i * 730 / 10000) || ' days'), 'Decrease', 1, 10 FROM n")
                            .arg(start));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// The two reads as the companion first had them, through the same branch view.
int tablesBaseline(const QString& sql, const QVariantList& binds)
{
    // Serves the built statement as well as the first one, so both timings carry the same cost of
    // scoping and of collecting rows. An error shows only on stderr; the caller gets a row count
    // either way.
    QString error;
    const int rows = int(MobileReportKit::scopedRows(sql, binds, &error).size());
    if (!error.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quietLogging();
    const int sales = countArgument(argc, argv, 1000000, 5000);
    const int repeats = repeatsArgument(argc, argv, 5);
    auto env = std::make_unique<TestEnvironment>();
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    // Two branches, the owner in the first: every statement takes the branch view's terms.
    if (addBranch(db, QStringLiteral("bench-branch-2"), QStringLiteral("North"), QStringLiteral("NOR")) <= 0)
        return 1;
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       QStringLiteral("B1"), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);
    BranchContext::instance().refreshBranches();
    // The fill writes branch_id 1 as a literal, so the reports must be read from that branch to
    // find the rows. The refresh comes first because the second branch was added after the
    // database was opened.
    if (!BranchContext::instance().setCurrentBranch(1)) {
        std::fprintf(stderr, "branch 1 could not be selected\n");
        return 1;
    }
    std::printf("filling %d sales and postings...\n", sales);
    std::fflush(stdout);
    if (!fillTablesShop(db, sales))
        return 1;
    // Statistics are gathered after the commit, when the tables hold their rows, and before the
    // first timing, so that SQLite plans each measured statement with the real sizes known.
    exec(db, QStringLiteral("ANALYZE"));

    const QDate today = QDate::currentDate();
    // Both ends of a period count, so 29 days back makes 30 days and 364 back makes 365: a month
    // ending on 30 June starts on 1 June.
    const QString monthFrom = today.addDays(-29).toString(Qt::ISODate);
    const QString yearFrom = today.addDays(-364).toString(Qt::ISODate);
    const QString to = today.toString(Qt::ISODate);
    MobileBridge bridge;
    std::printf("%-18s %12s %8s %12s %8s\n", "key", "month ms", "rows", "year ms", "rows");
    for (const QString& key : MobileTableReport::stockTableKeys()) {
        // Each repeat overwrites the count, so the last run's rows are printed beside the median
        // time. A result without a count reads as 0.
        qint64 monthRows = 0;
        qint64 yearRows = 0;
        const double month = timeMedian(repeats, [&] {
            monthRows = bridge.reportData(key, monthFrom, to).value(QStringLiteral("count")).toLongLong();
        });
        const double year = timeMedian(repeats, [&] {
            yearRows = bridge.reportData(key, yearFrom, to).value(QStringLiteral("count")).toLongLong();
        });
        if (!bridge.lastError().isEmpty())
            std::printf("  %s: %s\n", qPrintable(key), qPrintable(bridge.lastError()));
        std::printf("%-18s %12.2f %8lld %12.2f %8lld\n", qPrintable(key), month, monthRows, year, yearRows);
    }

    // The accounts' five sums per account, each a correlated read over date().
    const QString perAccount =
        QStringLiteral("SELECT a.name,"
                       "(SELECT TOTAL(t.credit-t.debit) FROM account_transactions t WHERE t.account_id=a.id "
                       "AND (date(t.transaction_time)<date(?) OR (t.type='Opening Balance' AND "
                       "date(t.transaction_time)<=date(?)))),"
                       "(SELECT TOTAL(t.credit) FROM account_transactions t WHERE t.account_id=a.id AND "
                       "date(t.transaction_time) BETWEEN date(?) AND date(?) AND t.type NOT IN "
                       "('Fund Transfer','Opening Balance')),"
                       "(SELECT TOTAL(t.debit) FROM account_transactions t WHERE t.account_id=a.id AND "
                       "date(t.transaction_time) BETWEEN date(?) AND date(?) AND t.type NOT IN "
                       "('Fund Transfer','Opening Balance')),"
                       "(SELECT TOTAL(t.credit) FROM account_transactions t WHERE t.account_id=a.id AND "
                       "date(t.transaction_time) BETWEEN date(?) AND date(?) AND t.type='Fund Transfer'),"
                       "(SELECT TOTAL(t.debit) FROM account_transactions t WHERE t.account_id=a.id AND "
                       "date(t.transaction_time) BETWEEN date(?) AND date(?) AND t.type='Fund Transfer'),"
                       "a.balance FROM accounts a WHERE a.is_closed=0 ORDER BY a.name");
    // One arg call fills each %1 with the total's expression, and the brackets keep it whole when
    // paid is subtracted. In this shop the rows that pass the filter read Partial, since they have
    // 10 paid and still owe.
    const QString dueFirst =
        QStringLiteral("SELECT COALESCE(s.customer_name,'(Walk-in)'),s.sale_id,%1,s.paid,(%1)-s.paid,date(s.sale_date),"
                       "CAST(julianday('now')-julianday(s.sale_date) AS INT),CASE WHEN s.paid>=(%1) THEN 'Paid' "
                       "WHEN s.paid>0 THEN 'Partial' ELSE 'Due' END FROM sales s "
                       "WHERE date(s.sale_date) BETWEEN date(?) AND date(?) AND (%1)-s.paid>0.01 "
                       "ORDER BY (%1)-s.paid DESC")
            .arg(MobileReportSql::saleTotal());
    // The statements alone, as built and as first written, both read through the branch view.
    std::printf("%-16s %-6s %14s %14s %8s\n", "statement", "period", "built ms", "first ms", "rows");
    for (const auto& [name, from] : {std::pair{"month", monthFrom}, std::pair{"year", yearFrom}}) {
        // The third value is the day after the last one. Compared as text, '2025-06-30 09:59:00'
        // sorts after '2025-06-30', so a bare column needs a test below the next day to keep the
        // last day's rows.
        const MobileTableReport::Period period{from, to, today.addDays(1).toString(Qt::ISODate)};
        for (const QString key : {QStringLiteral("payment_account"), QStringLiteral("customer_due")}) {
            MobileTableReport::Table table;
            MobileTableReport::stockTable(key, period, &table);
            const bool accounts = key == QLatin1String("payment_account");
            const QString first = accounts ? perAccount : dueFirst;
            // The order must match the question marks: the accounts statement has five sums with a
            // from and a to each, ten values, and the due list has one BETWEEN with two.
            const QVariantList firstBinds = accounts ? QVariantList{from, to, from, to, from, to, from, to, from, to}
                                                     : QVariantList{from, to};
            int builtRows = 0;
            int firstRows = 0;
            const double built = timeMedian(repeats, [&] { builtRows = tablesBaseline(table.sql, table.binds); });
            const double before = timeMedian(repeats, [&] { firstRows = tablesBaseline(first, firstBinds); });
            // Only the row counts of the last runs are compared, not the values. Differing counts
            // mean the two times belong to different amounts of work.
            std::printf("%-16s %-6s %14.2f %14.2f %8d%s\n", qPrintable(key), name, built, before, builtRows,
                        builtRows == firstRows ? "" : " (first form: other rows)");
        }
    }
    return 0;
}
