// The tabs of the installment page on a small and a large shop: each tab shown (what a tab
// click runs: its reload and the warning badge), a search of the list and of the history
// (the reload after the typing pause), the Overdue chip, the collection page opened on the
// shop's oldest running contract, one look-up of the collection picker, and the export of
// every contract.
//
// Small: 500 contracts, 2,000 collections. Large: 50,000 contracts of 12 installments (a
// quarter running, a twentieth stored "Overdue", some late), 200,000 collections (one in
// fifty reversed). The tabs read only the installment tables and the accounts, so sales and
// items are left out. Each figure is the median of 7 runs (3 for the export).
//
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_installmenttabs
// BENCH_SAVE_DB=<file>: a copy of the large shop, for the screenshot script.
// BENCH_GRAB_DIR=<folder>: pictures of the large shop's collection page on a contract, at
// the size the page has in a 1280x720 window, and of its receipt history.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/installment/installmentwidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace Bench;

// Totals a shop should reach, not amounts to add. growTabsShop takes two of them and inserts the
// difference, so {0, 0} to kTabsSmall writes 500 contracts and kTabsSmall to kTabsLarge writes the
// other 49,500.
struct TabsShop
{
    int contracts;
    int payments;
};

// Both counts grow by the same factor of 100 between the two sizes, which is what makes the
// large/small ratios in the printout comparable from row to row.
constexpr TabsShop kTabsSmall{500, 2000};
constexpr TabsShop kTabsLarge{50000, 200000};

// Contracts `from.contracts + 1` on to `to.contracts`, their schedules, and the collections
// beyond `from.payments`.
bool growTabsShop(QSqlDatabase db, int branch, const TabsShop& from, const TabsShop& to)
{
    const int added = to.contracts - from.contracts;
    // Contract i started (i % 400) days ago; installment k falls due 30 (k + 1) days after.
    const QString state = QStringLiteral("CASE WHEN {c} % 4 = 0 THEN 'Active' WHEN {c} % 20 = 1 THEN 'Overdue' "
                                         "WHEN {c} % 500 = 2 THEN 'Draft' ELSE 'Completed' END");
    // One transaction holds the whole growth. Each later statement runs only while ok is true, so
    // the first failure skips the rest, COMMIT included, and the caller gets false.
    bool ok = exec(db, QStringLiteral("BEGIN"));
    // arg() also sees printf's %06d and %08d as place markers 6 and 8. They survive because it
    // fills the lowest marker first and only %1 and %2 are supplied; a statement with six
    // arguments would break the contract number. The modulo signs keep a space before their number
    // for the same reason.
    ok = ok && exec(db, series(added, from.contracts + 1) + QStringLiteral(
        "INSERT INTO installment_contracts (contract_id, contract_no, customer_id, customer_name, customer_phone, "
        "sale_total, down_payment, financed_principal, installment_count, payment_frequency, total_obligation, "
        "amount_paid, outstanding, status, contract_start_date, first_due_date, branch_id) "
        "SELECT 'IC-' || i, 'D-EMI-' || printf('%06d', i), 'C' || (i % 20000), 'Customer ' || (i % 20000), "
        "'018' || printf('%08d', i % 20000), 13000, 1000, 12000, 12, 'Monthly', 12000, 7000, 6000, %1, "
        "date('now','localtime','-' || (i % 400) || ' days'), "
        "date('now','localtime','-' || (i % 400) || ' days','+30 days'), %2 FROM n")
                            .arg(QString(state).replace(QStringLiteral("{c}"), QStringLiteral("i")))
                            .arg(branch));
    // Turns the row number i, 12 rows to a contract, into a contract number and a zero-based
    // installment. In the second fill i = 13 gives contract 501 + 12 / 12 = 502 and installment 0.
    // The outer brackets matter, since both texts are pasted into larger expressions such as c %
    // 400.
    const QString c = QStringLiteral("(%1 + (i - 1) / 12)").arg(from.contracts + 1);
    const QString k = QStringLiteral("((i - 1) % 12)");
    // Contract 100 started 100 days ago, so its first installments fell due 70, 40 and 10 days
    // ago. As 100 % 3 = 1, those due more than 30 days ago count as paid: two are paid and the
    // third is 10 days late. Contracts with c % 3 = 0 have nothing late.
    const QString due = QStringLiteral("date('now','localtime','-' || (%1 % 400) || ' days','+' || ((%2 + 1) * 30) "
                                       "|| ' days')")
                            .arg(c, k);
    // A running contract has paid what fell due more than (c % 3) months ago.
    const QString paid = QStringLiteral("(%1 = 'Completed' OR (%1 IN ('Active','Overdue') AND %2 < "
                                        "date('now','localtime','-' || ((%3 % 3) * 30) || ' days')))")
                             .arg(QString(state).replace(QStringLiteral("{c}"), c), due, c);
    // An unpaid installment is stored as 'Pending' even when its date has passed, so lateness in
    // this data shows only through due_date.
    ok = ok && exec(db, series(added * 12) + QStringLiteral(
        "INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, due_date, amount_due, amount_paid, "
        "status, branch_id) SELECT 'IS-' || %1 || '-' || %2, 'IC-' || %1, %2 + 1, %3, 1000, "
        "CASE WHEN %4 THEN 1000 ELSE 0 END, CASE WHEN %4 THEN 'Paid' ELSE 'Pending' END, %5 FROM n")
                            .arg(c, k, due, paid)
                            .arg(branch));
    // The contract is picked from all of to.contracts, not just the added ones, so the second fill
    // also gives the first 500 contracts more collections: 50,003 goes to IC-4, as 3 and 503 did
    // in the small shop.
    ok = ok && exec(db, series(to.payments - from.payments, from.payments + 1) + QStringLiteral(
        "INSERT INTO installment_payments (payment_id, contract_id, receipt_no, payment_date, amount, payment_method, "
        "account_id, reference_no, status, branch_id) SELECT 'IP-' || i, 'IC-' || (1 + i % %1), "
        "'RCPT-' || printf('%07d', i), datetime('now','localtime','-' || (i % 700) || ' days'), 1000, "
        "CASE i % 3 WHEN 0 THEN 'Cash' WHEN 1 THEN 'bKash' ELSE 'Card' END, 1, 'TX' || i, "
        "CASE WHEN i % 50 = 0 THEN 'Reversed' ELSE 'Posted' END, %2 FROM n")
                            .arg(to.contracts)
                            .arg(branch));
    return ok && exec(db, QStringLiteral("COMMIT"));
}

// Medians in milliseconds for one shop size, except exported, which counts rows. main keeps one
// filled in before the growth and one after it, and prints them side by side.
struct TabsFigures
{
    double dashboard = 0;
    double list = 0;
    double listSearch = 0;
    double listChip = 0;
    double warnings = 0;
    double collectOldest = 0;
    double pickerLookup = 0;
    double history = 0;
    double historySearch = 0;
    double exportAll = 0;
    // Data rows in the exported file, without the header line. Stays 0 if the file can't be
    // opened.
    int exported = 0;
    // The reads behind them.
    double badge = 0;
    double stats = 0;
    double warnSix = 0;
    double recentSix = 0;
    double listCountSearch = 0;
    double listPageSearch = 0;
    double histCount = 0;
    double histCountSearch = 0;
    double histPageSearch = 0;
};

// Measures whatever the database holds at the time of the call, so it must run between the fills.
// The plain reads are timed first, without a page, then the same kind of work through the widget,
// which shows how much of a tab's time its queries explain.
TabsFigures measureTabs()
{
    TabsFigures f;
    DatabaseManager& dm = DatabaseManager::instance();
    Dialogs::ScriptedHandler dialogs;
    // Shared by all the searches below and raised on each use, so that no run repeats an earlier
    // term: the first is Customer 1234, the next Customer 1287. The small shop's customers stop at
    // 500, so these names exist only in the large one.
    int key = 0;
    const auto customer = [&key](int base) { return QStringLiteral("Customer %1").arg(base + 53 * key++); };
    // The first 7 is the number of runs; the 7 inside the call is an argument of the read itself.
    f.badge = timeMedian(7, [&] { dm.countInstallmentWarnings(QString(), 7); });
    f.stats = timeMedian(7, [&] { dm.getInstallmentDashboardStats(); });
    f.warnSix = timeMedian(7, [&] { dm.getInstallmentWarnings(QString(), QString(), 7, 6); });
    f.recentSix = timeMedian(7, [&] { dm.getInstallmentPaymentHistory(QString(), 6, 0); });
    f.listCountSearch = timeMedian(7, [&] { dm.countInstallmentContractList(customer(1234), QString()); });
    f.listPageSearch = timeMedian(7, [&] { dm.getInstallmentContractList(customer(1234), QString(), 25, 0); });
    f.histCount = timeMedian(7, [&] { dm.countInstallmentPaymentHistory(QString()); });
    f.histCountSearch = timeMedian(7, [&] { dm.countInstallmentPaymentHistory(customer(4321)); });
    f.histPageSearch = timeMedian(7, [&] { dm.getInstallmentPaymentHistory(customer(4321), 25, 0); });
    InstallmentWidget page;
    page.resize(1000, 648);
    page.show();
    // Tabs are chosen by index: 0 dashboard, 1 contract list, 2 warnings, 4 collection history.
    // The collection page is reached through openCollection instead.
    f.dashboard = timeMedian(7, [&] { page.showSubPage(0); });
    f.list = timeMedian(7, [&] { page.showSubPage(1); });
    // The page is driven through object names, so a name changed in InstallmentWidget must be
    // changed here too.
    auto* listSearch = page.findChild<QLineEdit*>(QStringLiteral("instListSearch"));
    // The typing pause is not waited for. Showing the tab again runs the reload with the new text,
    // so the figure leaves the pause out.
    f.listSearch = timeMedian(7, [&] {
        listSearch->setText(QStringLiteral("Customer %1").arg(1234 + 97 * key++));
        page.showSubPage(1);
    });
    // The chip clicks and the export below need the list without a search.
    listSearch->clear();
    QPushButton* overdue = nullptr;
    QPushButton* all = nullptr;
    // The text alone could match some other button, so a chip must also be checkable and carry a
    // "status" property. If none is found, the pointer stays null and the chip's figure is the
    // time of an empty run, close to zero.
    for (QPushButton* chip : page.findChildren<QPushButton*>()) {
        if (chip->isCheckable() && chip->text() == QLatin1String("Overdue") && chip->property("status").isValid())
            overdue = chip;
        if (chip->isCheckable() && chip->text() == QLatin1String("All") && chip->property("status").isValid())
            all = chip;
    }
    f.listChip = timeMedian(7, [&] {
        if (overdue)
            overdue->click();
    });
    // Takes the Overdue filter off again; otherwise the export would cover that status only.
    if (all)
        all->click();
    f.warnings = timeMedian(7, [&] { page.showSubPage(2); });
    // The oldest running contract: beyond any "newest N" the picker lists.
    f.collectOldest = timeMedian(7, [&] { page.openCollection(QStringLiteral("IC-4")); });
    f.pickerLookup = timeMedian(7, [&] {
        dm.getCollectableInstallmentContracts(QStringLiteral("Customer %1").arg(1000 + 31 * key++), 50);
    });
    f.history = timeMedian(7, [&] { page.showSubPage(4); });
    auto* histSearch = page.findChild<QLineEdit*>(QStringLiteral("instHistSearch"));
    f.historySearch = timeMedian(7, [&] {
        histSearch->setText(QStringLiteral("Customer %1").arg(4321 + 89 * key++));
        page.showSubPage(4);
    });
    histSearch->clear();

    // Back to the contract list, now with no search and the All chip, before its export button is
    // pressed.
    page.showSubPage(1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contracts.csv"));
    auto* exportButton = page.findChild<QPushButton*>(QStringLiteral("instListExport"));
    f.exportAll = timeMedian(3, [&] {
        // The path is queued before the click because the click asks for it through a dialog,
        // which the scripted handler answers. Each run needs its own answer.
        dialogs.answerText(path);
        exportButton->click();
    });
    QFile file(path);
    // Counts line ends and takes off the header: 501 lines are 500 contracts. This must happen
    // while dir is alive, as QTemporaryDir deletes its folder when it goes out of scope.
    if (file.open(QIODevice::ReadOnly))
        f.exported = int(file.readAll().count('\n')) - 1;
    return f;
}

// Uses a page of its own, so no search, chip or tab left over from the measurements shows in the
// picture.
void grabTabs(const QString& folder)
{
    QDir().mkpath(folder);
    Dialogs::ScriptedHandler dialogs;
    InstallmentWidget page;
    page.resize(1000, 648);
    page.show();
    // 4 is the lowest number with c % 4 = 0, which makes IC-4 the first contract stored as
    // 'Active' in either shop size.
    page.openCollection(QStringLiteral("IC-4"));
    // Lets pending layout and paint events run, so the grab shows the finished page.
    QApplication::processEvents();
    page.grab().save(QDir(folder).filePath(QStringLiteral("collection.png")), "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    // The accounts go in before the first fill, whose collections name an account. A branch number
    // of 0 or less ends the run before anything is written.
    if (branch <= 0
        || !exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, sub_type, branch_id) VALUES "
                                    "('Cash', 'Asset', 'Cash', %1), ('bKash Wallet', 'Asset', 'Mobile', %1)")
                         .arg(branch))
        || !growTabsShop(db, branch, {0, 0}, kTabsSmall))
        return 1;
    // Has to come before the second growTabsShop, which enlarges this same database in place.
    const TabsFigures small = measureTabs();
    QElapsedTimer fill;
    fill.start();
    if (!growTabsShop(db, branch, kTabsSmall, kTabsLarge))
        return 1;
    std::printf("filled the large shop in %.1f s\n", msSince(fill) / 1000.0);
    const TabsFigures large = measureTabs();

    if (qEnvironmentVariableIsSet("BENCH_GRAB_DIR"))
        grabTabs(qEnvironmentVariable("BENCH_GRAB_DIR"));
    // SQLite refuses VACUUM INTO when the target already exists and isn't empty. Such a failure is
    // only reported, and the figures are still printed.
    if (qEnvironmentVariableIsSet("BENCH_SAVE_DB")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(qEnvironmentVariable("BENCH_SAVE_DB"));
        if (!q.exec())
            std::fprintf(stderr, "could not save the database copy: %s\n", qPrintable(q.lastError().text()));
    }

    // With 100 times the rows, a ratio near 1 means the cost hardly depends on the shop's size,
    // and one near 100 means it grows in line with it.
    const auto line = [](const char* what, double smallMs, double largeMs) {
        std::printf("%-50s %9.2f %9.2f   large/small %6.2f\n", what, smallMs, largeMs, ratio(largeMs, smallMs));
    };
    std::printf("\nmedians, ms                                            small     large\n");
    line("dashboard shown (figures, 6 + 6 rows, badge)", small.dashboard, large.dashboard);
    line("contract list shown (count, 25 rows, badge)", small.list, large.list);
    line("list searched (after the pause)", small.listSearch, large.listSearch);
    line("list Overdue chip", small.listChip, large.listChip);
    line("warnings shown (cards by level, 25 rows, badge)", small.warnings, large.warnings);
    line("collection opened on the oldest running contract", small.collectOldest, large.collectOldest);
    line("collection picker look-up (50 at most)", small.pickerLookup, large.pickerLookup);
    line("collection history shown (count, 25 rows, badge)", small.history, large.history);
    line("history searched (after the pause)", small.historySearch, large.historySearch);
    line("export of every contract", small.exportAll, large.exportAll);
    std::printf("\nthe reads behind them\n");
    line("warning badge / cards (count by level)", small.badge, large.badge);
    line("dashboard figures", small.stats, large.stats);
    line("six warnings", small.warnSix, large.warnSix);
    line("six latest collections", small.recentSix, large.recentSix);
    line("list count with a search", small.listCountSearch, large.listCountSearch);
    line("list page with a search", small.listPageSearch, large.listPageSearch);
    line("history count", small.histCount, large.histCount);
    line("history count with a search", small.histCountSearch, large.histCountSearch);
    line("history page with a search", small.histPageSearch, large.histPageSearch);
    // A check on the export timing: 500 and 50,000 mean that each contract was written.
    std::printf("exported rows: %d small, %d large\n", small.exported, large.exported);
    return 0;
}
