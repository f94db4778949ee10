// Showing the Accounts page of a shop with a long ledger: 1,000,000 postings over 20
// accounts of the main branch. The page's rows are the accounts, so a show should cost
// what the 20 rows cost, whatever the ledger holds.
//
// Baseline from the same run, on the same file: the same page over the same 20 accounts
// with 20 postings, one each.
//
// BENCH_GRAB=<file.png>: a picture of the page at 1280x720 after the large fill.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/accounts/accountwidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kPageAccounts = 20;

bool fillLedger(QSqlDatabase db, int branchId, int postings)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    for (int a = 1; ok && a <= kPageAccounts; ++a)
        ok = exec(db, QStringLiteral("INSERT OR IGNORE INTO accounts (id, name, account_type, sub_type, "
                                     "account_number, branch_id) VALUES (%1, 'Account %1', 'Asset', 'Cash', "
                                     "'AC-%1', %2)")
                          .arg(a)
                          .arg(branchId));
    ok = ok && exec(db, series(postings) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
        "reference, debit, credit, branch_id) SELECT 1 + (i % %1), datetime('2022-01-01', '+' || (i / 2) || "
        "' minutes'), 'Sell', 'Posting ' || i, 'Cash', 'D-INV-' || i, 0, (i % 991) * 1.5, %2 FROM n")
                            .arg(kPageAccounts)
                            .arg(branchId));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

double pageShowMs(AccountWidget& page)
{
    return timeMedian(7, [&] { page.refreshData(); });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int postings = countArgument(argc, argv, 1000000, 100);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    Dialogs::ScriptedHandler dialogs;
    if (branch <= 0 || !fillLedger(db, branch, kPageAccounts))
        return 1;

    AccountWidget page;
    page.resize(1280, 720);
    page.show();
    app.processEvents();
    const double smallMs = pageShowMs(page);

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillLedger(db, branch, postings))
        return 1;
    std::printf("filled %d postings over %d accounts in %.1f s\n", postings, kPageAccounts, msSince(fillTimer) / 1000.0);
    const double largeMs = pageShowMs(page);
    if (qEnvironmentVariableIsSet("BENCH_GRAB")) {
        app.processEvents();
        page.grab().save(qEnvironmentVariable("BENCH_GRAB"), "PNG");
    }
    std::printf("baseline: page show over %d postings, median of 7: %.2f ms\n", kPageAccounts, smallMs);
    std::printf("page show over %d postings, median of 7: %.2f ms\n", postings + kPageAccounts, largeMs);
    std::printf("ratio large / baseline: %.2f\n", ratio(largeMs, smallMs));
    return 0;
}
