// Cost of completing one point-of-sale sale on a large shop, through the page: scan one
// product, pick the account, save. The shop has 50,000 items, 20,000 customers, 40 money
// accounts and a given number of earlier sales (default 1,000,000), each with a line, a
// "Sell" posting and two stock movements. Printed: p50 and p99 of the completion through
// the page, of the same invoice posted by the data layer alone in the same run, their
// ratio, the same sale with "Print & Complete" (its invoice preview answered at once), and
// for comparison what reloading the whole item list and every account balance after each
// sale would add.
// Run by hand: ./bench_poscheckout [earlier sales, default 1000000] [sales, default 200]

#include "../data/benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/pos/poswidget.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

using namespace Bench;

namespace {

// BENCH_POS_PROFILE=1: statements of one completion that took 1 ms or more.
int onProfile(unsigned type, void*, void* statement, void* nanos)
{
    // SQLite passes the statement in the third pointer and the elapsed nanoseconds as a 64-bit
    // integer behind the fourth. The limit of 1,000,000 ns is 1 ms, so 2,500,000 prints as 2.50 ms
    // and 900,000 prints nothing.
    if (type == SQLITE_TRACE_PROFILE && *static_cast<sqlite3_int64*>(nanos) >= 1000000)
        std::printf("SLOW %.2f ms %s\n", double(*static_cast<sqlite3_int64*>(nanos)) / 1e6,
                    sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
}

// Gets the raw SQLite connection behind Qt's driver. The QVariant stores the pointer itself, so
// constData() points to a sqlite3* and needs one more dereference. The type name is compared first
// because another driver's handle would be misread by that cast; the caller takes null as "do not
// profile". Qt still owns the connection, so it must not be closed through this pointer.
sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant h = db.driver()->handle();
    return qstrcmp(h.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(h.constData()) : nullptr;
}

constexpr int kItems = 50000;
constexpr int kCustomers = 20000;
constexpr int kAccounts = 40;

// Writes the whole shop in one transaction. Each step runs only while ok holds, so the first
// failure skips everything after it, COMMIT included, and main stops. Items come first because the
// branch prices and the stock are selected from them.
bool fill(QSqlDatabase db, int branch, int sales)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    // Sale price stays 10 above purchase price: item 95 costs 10 + 5 = 15 and sells at 25. The SKU
    // is padded to six digits, the form main types into the search box.
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10 + i % 90, "
        "20 + i % 90, 1, 0, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, purchase_price, sale_price, 'app' FROM items").arg(branch));
    // A stock row that already exists is replaced, so each item starts at 1,000,000 pieces and the
    // timed sales cannot run it out.
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 1000000 FROM items")
        .arg(branch));
    ok = ok && fillCustomers(db, kCustomers);
    ok = ok && exec(db, series(kAccounts) + QStringLiteral(
        "INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
        "SELECT 'Account ' || i, 'Asset', 'AC-' || i, 0, 0, %1 FROM n").arg(branch));
    // The integer division puts 200 sales into each hour, so 1,000,000 sales span about 5,000
    // hours. QString::arg reads the %07 of the printf format as place marker 7 but fills the
    // lowest markers first: two arguments take %1 and %2, while a third would overwrite the
    // format.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id, sale_date, payment_method) "
        "SELECT 'OLD-' || printf('%07d', i), 'C' || (i % %1), 100, 100, %2, "
        "datetime('2020-01-01', '+' || (i / 200) || ' hours'), 'Cash' FROM n").arg(kCustomers).arg(branch));
    // Item ids run from 1 to 49,000: sale 48,999 gets item 49,000 and sale 49,000 starts again at
    // item 1.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
        "SELECT 'OLD-' || printf('%07d', i), 1 + i % 49000, 'Item', 1, 100, 100 FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, description, payment_method, reference, debit, credit, "
        "added_by, branch_id) SELECT 1 + i % %1, 'Sell', 'Sale payment', 'Cash', 'OLD-' || printf('%07d', i), 0, "
        "100, 'Admin', %2 FROM n").arg(kAccounts).arg(branch));
    // Two movements share each sale's id through (i + 1) / 2: rows 1 and 2 give sale 1, rows 3 and
    // 4 give sale 2.
    ok = ok && exec(db, series(2 * sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1 + i % 49000, %1, -1, 50, 'OUT', 'OLD-' || printf('%07d', (i + 1) / 2) FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 1);
    // At least 10 sales are run; text that atoi reads as 0 also ends up as 10.
    const int runs = argc > 2 ? std::max(10, atoi(argv[2])) : 200;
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
    // The accounts were inserted with balance 0 and their postings by plain SQL, so the balances
    // are worked out once before anything is timed.
    dm.recalculateAccountBalances();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    std::printf("filled %d items, %d customers, %d accounts, %d sales with a line, a posting and two movements "
                "in %.1f s\n",
                kItems, kCustomers, kAccounts, sales, double(timer.elapsed()) / 1000.0);

    // Both the page and the data layer post to this one account, which keeps their times
    // comparable.
    QSqlQuery acc(db);
    acc.exec(QStringLiteral("SELECT MIN(id) FROM accounts"));
    const int accountId = acc.next() ? acc.value(0).toInt() : 0;

    Dialogs::ScriptedHandler dialogs; // every "Sale Complete" is answered with OK
    PosWidget page;
    page.resize(1200, 800);
    page.show();
    page.refreshData();
    QLineEdit* search = nullptr;
    // The box is recognised by the magnifier that starts its placeholder, so changing that text
    // ends the run with "page widgets not found".
    for (QLineEdit* e : page.findChildren<QLineEdit*>())
        if (e->placeholderText().startsWith(QStringLiteral("🔍")))
            search = e;
    QComboBox* accounts = nullptr;
    // The account box is known by its first entry, whose data reads as 0 and whose text contains
    // "Account". An empty box is skipped, so this search comes after refreshData().
    for (QComboBox* c : page.findChildren<QComboBox*>())
        if (c->count() > 0 && c->itemData(0).toInt() == 0 && c->itemText(0).contains(QStringLiteral("Account")))
            accounts = c;
    if (!search || !accounts) {
        std::fprintf(stderr, "page widgets not found\n");
        return 1;
    }

    // Dialogs opened before the sales are subtracted from the number in the failure message.
    const int before = int(dialogs.requests().size());
    std::vector<double> pageRuns;
    // Run -1 is a warm-up: its sale is saved like the others but its time is dropped, which is why
    // the check further down expects runs + 1.
    for (int run = -1; run < runs; ++run) {
        // The product is reduced before 100 is added, so run -1 scans SKU-000100, run 0 SKU-000137
        // and run 1 SKU-000174. The numbers stay between 100 and 40,099, inside the 50,000 items,
        // and do not repeat within 40,000 runs.
        search->setText(QStringLiteral("SKU-%1").arg(100 + (run + 1) * 37 % 40000, 6, 10, QLatin1Char('0')));
        // The slot is called by name and, on the same thread, has finished when invokeMethod
        // returns. A renamed slot would still compile; the count of saved sales below is what
        // reveals it.
        QMetaObject::invokeMethod(&page, "onProductSearch");
        search->clear();
        // Scanning, clearing the box and picking the account happen before the timer starts, so
        // only the completion is measured.
        accounts->setCurrentIndex(accounts->findData(accountId));
        // BENCH_POS_TRACE=1 lists the statements of one completion.
        std::unique_ptr<StatementCounter> counter;
        if (qEnvironmentVariableIsSet("BENCH_POS_TRACE") && run == 5)
            counter = std::make_unique<StatementCounter>(db);
        // The variable's value is the run to profile: 1 picks the second timed sale, -1 the
        // warm-up. If handleOf() finds no SQLite handle, the run goes on unprofiled.
        sqlite3* profiled = qEnvironmentVariableIsSet("BENCH_POS_PROFILE") && run == qEnvironmentVariableIntValue("BENCH_POS_PROFILE") ? handleOf(db) : nullptr;
        if (profiled)
            sqlite3_trace_v2(profiled, SQLITE_TRACE_PROFILE, &onProfile, nullptr);
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&page, "onSaveSale");
        // An empty mask with no callback switches tracing off again, so later sales do not pay for
        // it.
        if (profiled)
            sqlite3_trace_v2(profiled, 0, nullptr, nullptr);
        const double ms = msSince(t);
        // Printing waits until the time has been taken, so the output does not count towards the
        // sale.
        if (counter) {
            for (const QString& s : counter->statements())
                std::printf("SQL %s\n", qPrintable(s.left(160)));
            counter.reset();
        }
        if (run >= 0)
            pageRuns.push_back(ms);
        // The widgets the sale let go of, as the event loop would delete them between two
        // sales (the loop itself is not run: offscreen, the grid would keep filling).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // "Print & Complete": the same sale, then its invoice preview (answered at once).
    const int printRuns = std::max(10, runs / 4);
    std::vector<double> printRunsMs;
    for (int run = 0; run < printRuns; ++run) {
        search->setText(QStringLiteral("SKU-%1").arg(200 + run * 53 % 40000, 6, 10, QLatin1Char('0')));
        QMetaObject::invokeMethod(&page, "onProductSearch");
        search->clear();
        accounts->setCurrentIndex(accounts->findData(accountId));
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&page, "onPrintAndComplete");
        printRunsMs.push_back(msSince(t));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The filled sales have no notes, so they fall outside this pattern. The count is taken before
    // the data layer adds its own sales.
    QSqlQuery n(db);
    n.exec(QStringLiteral("SELECT COUNT(*) FROM sales WHERE notes LIKE 'POS %'"));
    const int saved = n.next() ? n.value(0).toInt() : 0;
    // With the defaults 200 + 1 + 50 = 251 sales are expected. Any other number means that some
    // timings did not cover exactly one saved sale, so no timings are printed.
    if (saved != runs + 1 + printRuns) {
        std::fprintf(stderr, "only %d of %d sales were saved (%d dialogs)\n", saved, runs + 1 + printRuns,
                     int(dialogs.requests().size()) - before);
        return 1;
    }

    std::vector<double> dataRuns;
    QString err;
    for (int run = 0; run < runs; ++run) {
        // Items are picked by id here, with no search: run 0 takes 100, run 1 takes 141. One piece
        // at 50 is paid in full, so subtotal, total, paid and the cash to post must all stay at 50
        // together.
        const int item = 100 + (run * 41) % 40000;
        const QVariantMap line{{QStringLiteral("item_id"), item}, {QStringLiteral("item_name"), QStringLiteral("Item")},
                               {QStringLiteral("qty"), 1.0}, {QStringLiteral("unit_price"), 50.0},
                               {QStringLiteral("line_total"), 50.0}};
        const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in Customer")},
                                 {QStringLiteral("sale_date"), QStringLiteral("2026-03-10")},
                                 {QStringLiteral("subtotal"), 50.0}, {QStringLiteral("total"), 50.0},
                                 {QStringLiteral("paid"), 50.0}, {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                 {QStringLiteral("_cash_to_post"), 50.0},
                                 {QStringLiteral("_cash_account_id"), accountId}};
        QElapsedTimer t;
        t.start();
        // An empty result counts as a failed posting and ends the run, so a quick failure cannot
        // lower the median.
        if (dm.createSale(header, {line}, &err).isEmpty()) {
            std::fprintf(stderr, "posting failed: %s\n", qPrintable(err));
            return 1;
        }
        dataRuns.push_back(msSince(t));
    }

    const double reload = timeMedian(5, [&dm] {
        dm.getAllItems();
        dm.getOpenPaymentAccounts();
    });

    const double pageP50 = percentile(pageRuns, 0.5);
    const double dataP50 = percentile(dataRuns, 0.5);
    // Compares the start with the end to show whether completions slow down as sales pile up.
    // Below 40 runs the two groups of 20 would overlap, so the line is left out.
    if (pageRuns.size() >= 40) {
        const std::vector<double> first(pageRuns.begin(), pageRuns.begin() + 20);
        const std::vector<double> last(pageRuns.end() - 20, pageRuns.end());
        std::printf("page completion, first 20 sales: p50 %.2f ms; last 20: p50 %.2f ms\n", percentile(first, 0.5),
                    percentile(last, 0.5));
    }
    std::printf("page completion: p50 %.2f ms, p99 %.2f ms (%d sales)\n", pageP50, percentile(pageRuns, 0.99), runs);
    std::printf("page Print & Complete (preview answered at once): p50 %.2f ms, p99 %.2f ms (%d sales)\n",
                percentile(printRunsMs, 0.5), percentile(printRunsMs, 0.99), printRuns);
    std::printf("data layer alone: p50 %.2f ms, p99 %.2f ms\n", dataP50, percentile(dataRuns, 0.99));
    std::printf("whole item list and every account balance, as a full reload would add: %.2f ms\n", reload);
    std::printf("ratio page / data layer: %.2f\n", ratio(pageP50, dataP50));
    return 0;
}
