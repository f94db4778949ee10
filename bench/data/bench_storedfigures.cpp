// The open's one-time step that takes over the documents stored before their figures were
// made from their records, on a large shop: `sales` sales whose base was never kept, most
// paid through a posting of their own, one in five paid into no account (no posting names
// it), one in fifty stating 100 more than its posting (a figure an earlier version counted
// twice), and as many purchases half paid through a posting. Reported: the step's time, the
// documents it took over one by one (found by its set-based pass), the records it wrote and
// the figures it named; then the same step again on the file it left (its marker: nothing to
// do).
//
//   bench_storedfigures [sales=1000000]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/documents/storedfigures.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

qlonglong countOf(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

bool fill(QSqlDatabase db, int branch, int sales)
{
    const QString id = QStringLiteral("'D-INV-' || printf('%07d', i)");
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                       "branch_id) VALUES ('Cash', 'Asset', 'AC-1', 0, 0, %1)").arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT %1, 'C' || (i % 5000), 'Customer', 100 + i % 50, "
        "CASE WHEN i % 50 = 0 THEN 90 ELSE 100 + i % 50 END, %2, "
        "datetime('2020-01-01', '+' || (i / 400) || ' hours') FROM n").arg(id).arg(branch));
    // Every sale but one in five paid through a posting under its number; one in fifty of
    // those states 100 more than it (its posting says -10).
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, description, debit, credit, reference, branch_id, "
        "transaction_time) SELECT (SELECT id FROM accounts LIMIT 1), 'Sell', 'Sale payment', 0, "
        "CASE WHEN i % 50 = 0 THEN -10 ELSE 100 + i % 50 END, %1, %2, "
        "datetime('2020-01-01', '+' || (i / 400) || ' hours') FROM n WHERE i % 5 <> 1").arg(id).arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, branch_id, purchase_date) "
        "SELECT 'D-PUR-' || printf('%07d', i), 'S1', 'Supplier', 200, 100, %1, '2020-01-01' FROM n").arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, description, debit, credit, reference, branch_id, "
        "transaction_time) SELECT (SELECT id FROM accounts LIMIT 1), 'Purchase', 'Purchase payment', 100, 0, "
        "'D-PUR-' || printf('%07d', i), %1, '2020-01-01 10:00' FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("DELETE FROM settings WHERE key='document_figures_from_records_v1'"));
    return ok && exec(db, QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 1000);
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
    std::printf("filled %d sales and %d purchases stored without their base, with their postings, in %.1f s\n", sales,
                sales, double(timer.elapsed()) / 1000.0);

    timer.restart();
    QString err;
    const bool ok = StoredFigures::settleStoredOnce(db, &err);
    const double first = double(timer.elapsed());
    std::printf("taken over: %s in %.0f ms; %lld settlement records written, %lld figures named, "
                "%lld sales and %lld purchases still without a base\n",
                ok ? "ok" : qPrintable(err), first, countOf(db, QStringLiteral("SELECT COUNT(*) FROM due_settlements")),
                countOf(db, QStringLiteral("SELECT COUNT(*) FROM figure_corrections")),
                countOf(db, QStringLiteral("SELECT COUNT(*) FROM sales WHERE base_total IS NULL")),
                countOf(db, QStringLiteral("SELECT COUNT(*) FROM purchases WHERE base_total IS NULL")));
    timer.restart();
    StoredFigures::settleStoredOnce(db, &err);
    std::printf("the next open's step: %.1f ms\n", double(timer.nsecsElapsed()) / 1e6);
    return ok ? 0 : 1;
}
