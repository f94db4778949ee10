// Cost of a money posting and of an account balance on a shop with a long ledger:
// 1,000,000 postings over 20 accounts of the main branch, 800,000 of them on the busy cash
// account, beside 20,000 customers; and of the first open of that ledger as the last release
// left it (its sums without the postings' identity marks).
//
// Baselines from the same run, on the same file:
// - balance: the one summing query over the account's postings that a balance read
//   costs without kept sums (on the covering index the former code kept for it);
// - posting: a bare INSERT of one posting row in its own transaction, and that INSERT
//   followed by the whole-ledger balance statement that each posting used to run.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/money/accountmarksfill.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int kAccounts = 20;
constexpr int kTransactions = 1000000;
constexpr int kBusyShare = 800000; // postings of account 1
constexpr int kCustomers = 20000;

bool fill(QSqlDatabase db, int branchId)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    for (int a = 1; ok && a <= kAccounts; ++a)
        ok = exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type, branch_id) "
                                     "VALUES (%1, 'Account %1', 'Asset', %2)")
                          .arg(a)
                          .arg(branchId));
    // Account 1 takes the first 800,000 postings, the rest are spread over the others.
    ok = ok && exec(db, series(kTransactions) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
        "reference, debit, credit, branch_id) "
        "SELECT CASE WHEN i <= %1 THEN 1 ELSE 2 + (i % %2) END, datetime('2022-01-01', '+' || (i / 2) || ' minutes'), "
        "CASE WHEN i % 3 = 0 THEN 'Purchase' ELSE 'Sell' END, 'Posting ' || i, 'Cash', 'D-INV-' || i, "
        "CASE WHEN i % 3 = 0 THEN (i % 997) * 1.25 ELSE 0 END, "
        "CASE WHEN i % 3 = 0 THEN 0 ELSE (i % 991) * 1.5 END, %3 FROM n")
                            .arg(kBusyShare)
                            .arg(kAccounts - 1)
                            .arg(branchId));
    ok = ok && fillCustomers(db, kCustomers);
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// The kept sums as the last release left them: the triggers without the clauses that add up
// the postings' identity marks, without the trigger of a new sync id, the column or the list
// of marks due.
bool lastReleaseSums(QSqlDatabase db)
{
    static const QString clause = QStringLiteral(", identity_sum = identity_sum ");
    for (const char* name : {"trg_acctx_sums_insert", "trg_acctx_sums_delete", "trg_acctx_sums_update"}) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='%1'").arg(QLatin1String(name))) || !q.next())
            return false;
        QString sql = q.value(0).toString();
        q.finish();
        for (qsizetype at = sql.indexOf(clause); at >= 0; at = sql.indexOf(clause)) {
            qsizetype end = at + clause.size() + 2;
            int depth = 0;
            do {
                depth += sql.at(end) == QLatin1Char('(') ? 1 : sql.at(end) == QLatin1Char(')') ? -1 : 0;
                ++end;
            } while (depth > 0 && end < sql.size());
            sql.remove(at, end - at);
        }
        if (!exec(db, QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name))) || !exec(db, sql))
            return false;
    }
    return exec(db, QStringLiteral("DROP TRIGGER IF EXISTS trg_acctx_identity_update"))
        && exec(db, QStringLiteral("DROP TABLE IF EXISTS account_marks_due"))
        && exec(db, QStringLiteral("ALTER TABLE account_branch_sums DROP COLUMN identity_sum"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int postings = countArgument(argc, argv, 1000, 10);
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
    std::printf("filled %d postings (%d on the busy account) in %.1f s\n", kTransactions, kBusyShare,
                double(fillTimer.elapsed()) / 1000.0);
    // The full pass of the open, against the whole-ledger statement it replaces.
    const std::vector<double> fullPassMs = timeRuns(3, [&](int) {
        dm.recalculateAccountBalances();
        return true;
    });
    // The former statement and the former balance query ran on their own covering index;
    // it exists for the baselines only, so that it does not slow the postings measured here.
    if (!exec(db, QStringLiteral("CREATE INDEX bench_balance_index ON account_transactions"
                                 "(account_id, branch_id, transaction_time, id, credit, debit)")))
        return 1;
    const std::vector<double> oldRecalcMs = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("UPDATE accounts SET balance = (SELECT COALESCE(SUM(t.credit),0) - "
                                     "COALESCE(SUM(t.debit),0) FROM account_transactions t WHERE t.account_id = "
                                     "accounts.id AND t.branch_id IS accounts.branch_id) WHERE EXISTS (SELECT 1 FROM "
                                     "account_transactions t WHERE t.account_id = accounts.id AND t.branch_id IS "
                                     "accounts.branch_id)"));
    });
    // The fill was never looked at for duplicates: the first clean-up reads the whole ledger.
    QElapsedTimer firstDupTimer;
    firstDupTimer.start();
    const int firstRemoved = dm.removeDuplicateAccountTransactions();
    const double firstDupMs = double(firstDupTimer.nsecsElapsed()) / 1e6;

    // Balance of the busy account: kept sums against summing its postings.
    const double kept = dm.getAccountBalance(1);
    double summed = 0.0;
    const std::vector<double> balanceMs = timeRuns(1000, [&](int) { return dm.getAccountBalance(1) == kept; });
    const std::vector<double> sumMs = timeRuns(7, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(credit),0) - COALESCE(SUM(debit),0) "
                                 "FROM account_transactions WHERE account_id=? AND branch_id=?"));
        q.addBindValue(1);
        q.addBindValue(branchId);
        if (!q.exec() || !q.next())
            return false;
        summed = q.value(1).toDouble();
        return true;
    });
    if (balanceMs.empty() || sumMs.empty() || !exec(db, QStringLiteral("DROP INDEX bench_balance_index"))) {
        std::fprintf(stderr, "balance read failed\n");
        return 1;
    }

    // Postings into the busy account through the posting routine.
    QString err;
    const std::vector<double> postMs = timeRuns(postings, [&](int i) {
        const bool ok = dm.linkPaymentToAccount(1, 10.0 + i % 7, true, QStringLiteral("Sell"),
                                                QStringLiteral("Bench sale"), QStringLiteral("Cash"),
                                                QStringLiteral("BENCH-%1").arg(i), QStringLiteral("BENCH-%1").arg(i),
                                                &err);
        if (!ok)
            std::fprintf(stderr, "posting failed: %s\n", qPrintable(err));
        return ok;
    });
    const std::vector<double> insertMs = timeRuns(postings, [&](int i) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO account_transactions (account_id, type, description, payment_method, "
                                 "reference, debit, credit, added_by, branch_id) VALUES (1,'Sell','Bench','Cash',?,0,?,"
                                 "'Admin',?)"));
        q.addBindValue(QStringLiteral("RAW-%1").arg(i));
        q.addBindValue(10.0 + i % 7);
        q.addBindValue(branchId);
        return db.transaction() && q.exec() && db.commit();
    });
    if (postMs.empty() || insertMs.empty() || oldRecalcMs.empty())
        return 1;

    // A deposit of the Accounts page into the busy account, and the opening amount its Edit
    // form reads, against the opening statement planned on the account's (account, branch)
    // postings, as it ran before its own index.
    const std::vector<double> depositMs = timeRuns(postings, [&](int i) {
        const bool ok = AccountChart::addAccountTransaction(1, 0.0, 5.0 + i % 3, QStringLiteral("Deposit"),
                                                 QStringLiteral("Bench deposit"), QStringLiteral("Cash"), QString(),
                                                 QString(), QString(), &err);
        if (!ok)
            std::fprintf(stderr, "deposit failed: %s\n", qPrintable(err));
        return ok;
    });
    const std::vector<double> openingMs =
        timeRuns(200, [&](int) { return !AccountChart::accountForEdit(1).isEmpty(); });
    const std::vector<double> oldOpeningMs = timeRuns(3, [&](int) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(credit-debit),0) FROM account_transactions "
                                 "INDEXED BY idx_acctx_net WHERE account_id=? AND branch_id=? "
                                 "AND type='Opening Balance'"));
        q.addBindValue(1);
        q.addBindValue(branchId);
        return q.exec() && q.next();
    });
    if (depositMs.empty() || openingMs.empty() || oldOpeningMs.empty())
        return 1;

    // The duplicate clean-up after those postings reads only them.
    QElapsedTimer dupTimer;
    dupTimer.start();
    const int removed = dm.removeDuplicateAccountTransactions();
    const double dupMs = double(dupTimer.nsecsElapsed()) / 1e6;

    const double balance = median(balanceMs);
    const double sum = median(sumMs);
    const double post = median(postMs);
    const double insert = median(insertMs);
    const double oldPost = insert + median(oldRecalcMs);
    std::printf("full pass at open (rebuild of the kept sums), median of 3: %.1f ms\n", median(fullPassMs));
    std::printf("baseline: the former whole-ledger balance statement, median of 3: %.1f ms\n", median(oldRecalcMs));
    std::printf("first duplicate clean-up over the whole ledger: %.1f ms (%d removed)\n", firstDupMs, firstRemoved);
    std::printf("busy account balance %.2f (kept) vs %.2f (summed)\n", kept, summed);
    std::printf("getAccountBalance, median of 1000: %.4f ms\n", balance);
    std::printf("baseline: summing the account's postings, median of 7: %.1f ms\n", sum);
    std::printf("ratio balance / baseline: %.5f\n", ratio(balance, sum));
    std::printf("linkPaymentToAccount p50 of %d: %.3f ms\n", postings, post);
    std::printf("baseline: bare INSERT of a posting p50: %.3f ms\n", insert);
    std::printf("baseline: INSERT + whole-ledger balance statement (the former cost): %.1f ms\n", oldPost);
    std::printf("ratio posting / bare INSERT: %.2f\n", ratio(post, insert));
    std::printf("duplicate clean-up after %d postings: %.1f ms (%d removed)\n", postings, dupMs, removed);
    std::printf("goal posting p50 under 2 ms: %s\n", post < 2.0 ? "met" : "NOT met");
    std::printf("Accounts page deposit p50 of %d: %.3f ms (ratio / bare INSERT: %.2f)\n", postings,
                median(depositMs), ratio(median(depositMs), insert));
    std::printf("Edit Account opening read, median of 200: %.3f ms\n", median(openingMs));
    std::printf("baseline: the opening statement on the (account, branch) index, median of 3: %.1f ms\n",
                median(oldOpeningMs));

    // The first open of the same ledger as the last release left it (its sums kept without
    // the postings' identity marks): what the open itself costs now, and the pass after the
    // window shows that sums the marks, telling its progress, against the whole pass over
    // the ledger the open ran before (measured above).
    if (!lastReleaseSums(db)) {
        std::fprintf(stderr, "the file could not be made the last release's\n");
        return 1;
    }
    dm.close();
    QElapsedTimer openTimer;
    openTimer.start();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    const double openMs = double(openTimer.nsecsElapsed()) / 1e6;
    AccountMarksFill& marks = AccountMarksFill::instance();
    int told = 0;
    QObject::connect(&marks, &BackgroundFileRun::progressChanged, &app, [&told](qint64, qint64) { ++told; });
    QElapsedTimer marksTimer;
    marksTimer.start();
    {
        QEventLoop wait;
        QObject::connect(&marks, &BackgroundFileRun::finished, &wait, &QEventLoop::quit);
        if (marks.isPending())
            wait.exec();
    }
    const double marksMs = double(marksTimer.nsecsElapsed()) / 1e6;
    QSqlQuery left(dm.database());
    const bool none = left.exec(QStringLiteral("SELECT COUNT(*) FROM account_marks_due")) && left.next()
        && left.value(0).toInt() == 0;
    const qlonglong ledger =
        left.exec(QStringLiteral("SELECT COUNT(*) FROM account_transactions")) && left.next() ? left.value(0).toLongLong() : 0;
    std::printf("first open of the last release's file of %lld postings (the open's own part): %.1f ms\n", ledger,
                openMs);
    std::printf("marks pass after the open, on its own thread: %.1f ms, progress told %d times, %s\n", marksMs, told,
                none ? "nothing left due" : "PAIRS LEFT DUE");
    std::printf("ratio open / the whole pass it ran before: %.3f\n", ratio(openMs, median(fullPassMs)));
    BranchContext::setAccessPolicy(nullptr);
    return 0;
}
