// Cost of re-applying customer advances on a shop with a long history: 1,000,000 sales
// over 20,000 customers, 1,000,000 postings, 50,000 items with 2,000,000 stock movements.
// 2,000 customers took an advance on a sale order; all but 50 of them have used it up.
//
// The run re-applies advances the way every sale and every refresh of the sales list,
// customer list, ledger and dashboard does, and times:
// - the first run, which applies the 50 advances left;
// - a refresh with nothing left to apply, for the branch and for one sale's customer;
// - baseline from the same run, on the same file: every customer with a sale, quotation or
//   order in the branch, and the one aggregate query per customer that asks for its
//   unapplied advance (the shape reconciliation had before).

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int kCustomers = 20000;
constexpr int kSales = 1000000;
constexpr int kPostings = 1000000;
constexpr int kItems = 50000;
constexpr int kMovements = 2000000;
constexpr int kAdvanceCustomers = 2000; // every tenth customer
constexpr int kAdvanceLeft = 50;        // the first 50 of them

bool fill(QSqlDatabase db, int branchId)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN")) && fillCustomers(db, kCustomers);
    // Every seventh sale is still open; the rest are paid in full.
    ok = ok && fillOwingSales(db, kSales, kCustomers, branchId);
    // Advances of 100 on a sale order of every tenth customer; each used it on its first
    // sale except the first 50.
    ok = ok && exec(db, series(kAdvanceCustomers, 0) + QStringLiteral(
        "INSERT INTO sale_orders (order_id, customer_id, advance_amount, branch_id) "
        "SELECT 'D-SO-' || i, 'C' || (i * 10), 100, %1 FROM n").arg(b));
    ok = ok && exec(db, series(kAdvanceCustomers - kAdvanceLeft, kAdvanceLeft) + QStringLiteral(
        "UPDATE sales SET advance_applied = 100 WHERE sale_id IN "
        "(SELECT 'D-INV-' || (i * 10 + %1) FROM n)").arg(kCustomers));
    ok = ok && exec(db, series(1000) + QStringLiteral(
        "INSERT INTO quotations (quotation_id, customer_id, advance_amount, branch_id) "
        "SELECT 'D-QT-' || i, 'C' || (i * 7), 0, %1 FROM n").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type, branch_id) "
                                       "VALUES (1, 'Cash', 'Asset', %1)").arg(b));
    ok = ok && exec(db, series(kPostings) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
        "reference, debit, credit, branch_id) SELECT 1, datetime('2020-01-01', '+' || (i / 2) || ' minutes'), "
        "'Sell', 'Posting ' || i, 'Cash', 'D-INV-' || i, 0, 10 + (i % 500), %1 FROM n").arg(b));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku) SELECT 'IT' || i, 'Item ' || i, 'SKU' || i FROM n"));
    ok = ok && exec(db, series(kMovements) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, branch_id) "
        "SELECT 1 + (i % %1), CASE WHEN i % 3 = 0 THEN -1 ELSE 2 END, 5, CASE WHEN i % 3 = 0 THEN 'OUT' ELSE 'IN' END, "
        "'D-INV-' || i, datetime('2020-01-01', '+' || (i / 8) || ' minutes'), %2 FROM n")
                            .arg(kItems)
                            .arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// The former shape: every customer of the branch, one aggregate per customer.
bool formerScan(QSqlDatabase db, int branchId, int* withAdvance)
{
    QSqlQuery q(db);
    QString sql = QStringLiteral(
        "SELECT c.customer_id FROM customers c WHERE c.customer_id IN ("
        "SELECT customer_id FROM sales WHERE branch_id=?1 AND COALESCE(customer_id,'')<>'' "
        "UNION SELECT customer_id FROM quotations WHERE branch_id=?1 AND COALESCE(customer_id,'')<>'' "
        "UNION SELECT customer_id FROM sale_orders WHERE branch_id=?1 AND COALESCE(customer_id,'')<>'')");
    q.prepare(sql.replace(QStringLiteral("?1"), QString::number(branchId)));
    if (!q.exec())
        return false;
    QStringList customers;
    while (q.next())
        customers.append(q.value(0).toString());
    QSqlQuery each(db);
    each.prepare(QStringLiteral(
        "SELECT MAX(0, "
        "COALESCE((SELECT SUM(advance_amount) FROM quotations WHERE customer_id=:c AND branch_id=:b),0) "
        "+ COALESCE((SELECT SUM(advance_amount) FROM sale_orders WHERE customer_id=:c AND branch_id=:b),0) "
        "- COALESCE((SELECT SUM(advance_applied) FROM sales WHERE customer_id=:c AND branch_id=:b),0) "
        "- COALESCE((SELECT advance_applied FROM customer_branch_balances WHERE customer_id=:c AND branch_id=:b),0))"));
    int count = 0;
    for (const QString& c : std::as_const(customers)) {
        each.bindValue(QStringLiteral(":c"), c);
        each.bindValue(QStringLiteral(":b"), branchId);
        if (!each.exec() || !each.next())
            return false;
        if (each.value(0).toDouble() > 0.009)
            ++count;
        each.finish();
    }
    *withAdvance = count;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 20, 3);
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    BranchContext::instance().refreshBranches();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branchId <= 0 || !fill(db, branchId)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d sales, %d customers, %d postings, %d movements in %.1f s\n", kSales, kCustomers, kPostings,
                kMovements, double(fillTimer.elapsed()) / 1000.0);

    int leftBefore = 0;
    const std::vector<double> formerMs = timeRuns(3, [&](int) { return formerScan(db, branchId, &leftBefore); });

    QString err;
    QElapsedTimer first;
    first.start();
    if (!dm.reconcileCustomerAdvances(&err)) {
        std::fprintf(stderr, "reconcile failed: %s\n", qPrintable(err));
        return 1;
    }
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    int leftAfter = 0;
    if (!formerScan(db, branchId, &leftAfter))
        return 1;
    const double applied = [&] {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT COALESCE(SUM(advance_applied),0) FROM sales")) && q.next()
            ? q.value(0).toDouble()
            : -1.0;
    }();

    const std::vector<double> refreshMs = timeRuns(repeats, [&](int) { return dm.reconcileCustomerAdvances(&err); });
    // Where a refresh spends its time: the grouped look-up of customers with an advance left.
    const QString grouped = QStringLiteral(
        "SELECT u.customer_id FROM (SELECT customer_id, SUM(v) AS adv FROM ("
        "SELECT customer_id, advance_amount AS v FROM quotations WHERE branch_id=%1 AND advance_amount <> 0 "
        "UNION ALL SELECT customer_id, advance_amount FROM sale_orders WHERE branch_id=%1 AND advance_amount <> 0 "
        "UNION ALL SELECT customer_id, -advance_applied FROM sales WHERE branch_id=%1 AND advance_applied <> 0 "
        "UNION ALL SELECT customer_id, -advance_applied FROM customer_branch_balances WHERE branch_id=%1 "
        "AND advance_applied <> 0) WHERE COALESCE(customer_id,'') <> '' GROUP BY customer_id HAVING SUM(v) > 0.009) u "
        "JOIN customers c ON c.customer_id = u.customer_id").arg(branchId);
    for (const QString& step : StatementCounter::plan(db, grouped).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::printf("plan: %s\n", qPrintable(step));
    const std::vector<double> groupedMs = timeRuns(repeats, [&](int) {
        QSqlQuery q(db);
        if (!q.exec(grouped))
            return false;
        while (q.next()) {
        }
        return true;
    });
    const std::vector<double> oneMs =
        timeRuns(repeats, [&](int i) { return dm.reconcileCustomerAdvances(&err, QStringLiteral("C%1").arg(i * 13)); });
    if (formerMs.empty() || refreshMs.empty() || oneMs.empty()) {
        std::fprintf(stderr, "a run failed: %s\n", qPrintable(err));
        return 1;
    }

    std::printf("customers with an advance left: %d before, %d after the first run; advance applied on sales %.2f\n",
                leftBefore, leftAfter, applied);
    std::printf("first run (applies %d advances):      %10.2f ms\n", kAdvanceLeft, firstMs);
    std::printf("refresh, nothing to apply (median):   %10.3f ms\n", median(refreshMs));
    std::printf("  of it the grouped look-up (median): %10.3f ms\n", median(groupedMs));
    std::printf("one sale's customer (median):          %10.3f ms\n", median(oneMs));
    std::printf("former: per-customer scan (median):    %10.2f ms\n", median(formerMs));
    std::printf("ratio former / refresh:                %10.0f\n", ratio(median(formerMs), median(refreshMs)));
    return 0;
}
