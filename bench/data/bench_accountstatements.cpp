// Cost of the Accounts page's reads on a long ledger: 1,000,000 postings over 20 accounts
// of the main branch, 800,000 of them on the busy cash account, beside 20,000 customers.
//
// The postings run two a minute through 2022 (the last in early December); the month
// measured first is June, in the middle of the history, the worst case for an opening.
// Measured: the account book (a page of 200 rows, its totals and the balance brought
// forward on a month), the account ledger (opening, first page and flows of a month, of
// the whole period of the busy account), and the statements' account balances.
// Baselines from the same run, on the same file: the opening as the plain sum of all
// earlier postings and the balance as the count and sum of the account's postings.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountbook.h"
#include "data/money/financialstatements.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kAccounts = 20;
constexpr int kTransactions = 1000000;
constexpr int kBusyShare = 800000;
constexpr int kCustomers = 20000;

bool fill(QSqlDatabase db, int branchId)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    for (int a = 1; ok && a <= kAccounts; ++a)
        ok = exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type, branch_id) "
                                     "VALUES (%1, 'Account %1', 'Asset', %2)")
                          .arg(a)
                          .arg(branchId));
    // Two postings a minute from 2022 on: the last ones fall in early 2022-12.
    ok = ok && exec(db, series(kTransactions) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
        "reference, debit, credit, branch_id) "
        "SELECT CASE WHEN i <= %1 THEN 1 ELSE 2 + (i % %2) END, datetime('2022-01-01', '+' || (i / 2) || ' minutes'), "
        "CASE WHEN i % 7 = 0 THEN 'Fund Transfer' WHEN i % 3 = 0 THEN 'Purchase' ELSE 'Sell' END, 'Posting ' || i, "
        "'Cash', 'D-INV-' || i, CASE WHEN i % 3 = 0 THEN (i % 997) * 1.25 ELSE 0 END, "
        "CASE WHEN i % 3 = 0 THEN 0 ELSE (i % 991) * 1.5 END, %3 FROM n")
                            .arg(kBusyShare)
                            .arg(kAccounts - 1)
                            .arg(branchId));
    ok = ok && fillCustomers(db, kCustomers);
    return exec(db, QStringLiteral("COMMIT")) && ok && exec(db, QStringLiteral("ANALYZE"));
}

void report(const char* what, const std::vector<double>& ms)
{
    std::printf("%-58s median %8.3f ms  p90 %8.3f ms\n", what, median(ms), percentile(ms, 0.9));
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
    if (branchId <= 0 || !fill(db, branchId))
        return 1;
    dm.recalculateAccountBalances();
    std::printf("filled %d postings (%d on the busy account) in %.1f s\n", kTransactions, kBusyShare,
                msSince(fillTimer) / 1000.0);

    const QDate from(2022, 6, 1);
    const QDate to(2022, 6, 30);

    AccountBook::Filter book;
    book.accountId = 1;
    book.branchId = branchId;
    book.from = from;
    book.to = to;
    report("account book: page of 200 rows of a month",
           timeRuns(repeats, [&](int) { return AccountBook::page(book, 0, 200).size() == 200; }));
    report("account book: totals of a month", timeRuns(repeats, [&](int) { return AccountBook::totals(book).count > 0; }));
    report("account book: balance brought forward",
           timeRuns(repeats, [&](int) { return AccountBook::broughtForward(1, branchId, from) != 0.0; }));
    book.from = QDate(2022, 1, 1);
    book.to = QDate(2022, 12, 31);
    report("account book: last page of 200 of the whole history", timeRuns(repeats, [&](int) {
               return !AccountBook::page(book, kBusyShare - 200, 200).isEmpty();
           }));

    FinancialStatements::LedgerFilter ledger;
    ledger.branchId = branchId;
    ledger.from = from;
    ledger.to = to;
    double opening = 0.0;
    report("ledger: opening of a month (the nearer side of From)",
           timeRuns(repeats, [&](int) { return (opening = FinancialStatements::ledgerOpening(ledger)) != 0.0; }));
    double summed = 0.0;
    report("baseline: opening as the sum of every earlier posting", timeRuns(3, [&](int) {
               QSqlQuery q(db);
               q.prepare(QStringLiteral("SELECT COALESCE(SUM(credit) - SUM(debit), 0) FROM account_transactions "
                                        "WHERE transaction_time < ? AND branch_id = ?"));
               q.addBindValue(from.toString(QStringLiteral("yyyy-MM-dd")));
               q.addBindValue(branchId);
               if (!q.exec() || !q.next())
                   return false;
               summed = q.value(0).toDouble();
               return true;
           }));
    std::printf("opening %.2f (kept) vs %.2f (summed)\n", opening, summed);
    report("ledger: first page of 200 of a month",
           timeRuns(repeats, [&](int) { return FinancialStatements::ledgerPage(ledger, 0, 200).size() == 200; }));
    report("ledger: flows and count of a month",
           timeRuns(repeats, [&](int) { return FinancialStatements::ledgerFlows(ledger).count > 0; }));
    ledger.search = QStringLiteral("D-INV-4321");
    report("ledger: a search over a month",
           timeRuns(repeats, [&](int) { return FinancialStatements::ledgerFlows(ledger).count >= 0; }));
    ledger.search.clear();
    // The last month of the data, as the page opens on the current month.
    ledger.from = QDate(2022, 12, 1);
    ledger.to = QDate(2022, 12, 31);
    report("ledger: opening of the latest month",
           timeRuns(repeats, [&](int) { return FinancialStatements::ledgerOpening(ledger) != 0.0; }));
    report("ledger: flows and count of the latest month",
           timeRuns(repeats, [&](int) { return FinancialStatements::ledgerFlows(ledger).count > 0; }));
    ledger.from = from;
    ledger.to = to;
    ledger.accountId = 1;
    report("ledger: opening of a month, busy account",
           timeRuns(repeats, [&](int) { return FinancialStatements::ledgerOpening(ledger) != 0.0; }));

    report("statements: balance of the busy account (kept sums)",
           timeRuns(repeats * 10, [&](int) { return FinancialStatements::accountBalanceForReport(1) != 0.0; }));
    report("statements: balances of all 20 accounts", timeRuns(repeats, [&](int) {
               double sum = 0.0;
               for (int a = 1; a <= kAccounts; ++a)
                   sum += FinancialStatements::accountBalanceForReport(a);
               return sum != 0.0;
           }));
    report("baseline: count and sum of the busy account's postings", timeRuns(3, [&](int) {
               QSqlQuery q(db);
               q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(credit-debit),0) FROM account_transactions "
                                        "WHERE account_id=?"));
               q.addBindValue(1);
               return q.exec() && q.next();
           }));
    report("statements: receivable of 20,000 customers (one statement)",
           timeRuns(3, [&](int) { return FinancialStatements::customerReceivable() >= 0.0; }));
    BranchContext::setAccessPolicy(nullptr);
    return 0;
}
