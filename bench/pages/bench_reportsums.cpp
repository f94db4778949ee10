// The period summaries as the shop grows: each summary of the Reports page is run on a
// small shop (20,000 sales) and on a large one (1,000,000 sales), both built in this run
// over two years with 50,000 items in stock, and timed from the click until its figures
// are in (they are read on the reports job's own connection). Printed side by side with
// the ratio large/small: a summary read from kept sums costs the days of its period, not
// the documents of the shop, so the ratio stays near 1.
//
// Each sale has a line; every tenth is part paid, every 200th has a return of one unit;
// there are 100,000 purchases (a return every 100), a job sheet every 20 sales, an expense
// every 50 and one money posting a sale over twenty accounts.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_reportsums [large sales, default 1000000]
// [repeats, default 3] [named]
// With "named", both shops name 40 categories and 25 brands, each item one of each in turn.

#include "benchsupport.h"
#include "benchreporttree.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/periodlistsums.h"
#include "pages/reports/reportswidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Bench;

namespace {

struct Figure
{
    QByteArray label;
    double ms = 0;
};

bool fillSummaryShop(QSqlDatabase db, int branch, int sales, bool named)
{
    const QString b = QString::number(branch);
    const QString start = QDate::currentDate().addDays(-729).toString(Qt::ISODate);
    const QString when = QStringLiteral("datetime('%1', '+' || (i * 730 / %2) || ' days', '+' || (i % 600) || ' minutes')");
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(50000) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, min_stock, item_type) SELECT 'BI-' || i, "
        "'Bench item ' || i, 'BSKU-' || i, 50 + i % 400, 100 + i % 800, i % 7, 'Product' FROM n"));
    if (named) {
        ok = ok && exec(db, series(40) + QStringLiteral("INSERT INTO categories (name) SELECT printf('Category %02d', i) FROM n"));
        ok = ok && exec(db, series(25) + QStringLiteral("INSERT INTO brands (name) SELECT printf('Brand %02d', i) FROM n"));
        ok = ok && exec(db, QStringLiteral("UPDATE items SET category_id = (SELECT MIN(id) FROM categories) + id % 40, "
                                           "brand_id = (SELECT MIN(id) FROM brands) + (id / 40) % 25"));
    }
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price) "
                                       "SELECT id, %1, purchase_price, sale_price FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, id % 40 FROM items").arg(b));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, subtotal, discount, total, paid, branch_id, "
        "sale_date, created_by, payment_method) SELECT 'INV-' || printf('%07d', i), 'C' || (i % 20000), "
        "'Customer ' || (i % 20000), 1000 + i % 1200, 0, 1000 + i % 1200, "
        "CASE WHEN i % 10 = 0 THEN 400 ELSE 1000 + i % 1200 END, %1, %2, 'Cashier ' || (i % 20), "
        "CASE WHEN i % 3 = 0 THEN 'Card' ELSE 'Cash' END FROM n").arg(b, when.arg(start).arg(sales)));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, bonus_qty, unit_cost, unit_price, line_total) "
        "SELECT 'INV-' || printf('%07d', i), (SELECT MIN(id) FROM items) + i % 50000, 'Bench item ' || (i % 50000), "
        "'BSKU-' || (i % 50000), 1 + i % 3, 0, 40, (1000 + i % 1200) / (1 + i % 3), 1000 + i % 1200 FROM n"));
    ok = ok && exec(db, series(sales / 200) + QStringLiteral(
        "INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, customer_name, return_date, "
        "refund_amount, total_amount, branch_id) SELECT 'SR-' || i, 'INV-' || printf('%07d', i * 200), "
        "'C' || ((i * 200) % 20000), 'Customer ' || ((i * 200) % 20000), %2, 0, 100, %1 FROM n")
                               .arg(b, when.arg(start).arg(sales / 200)));
    ok = ok && exec(db, series(sales / 200) + QStringLiteral(
        "INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, unit_price, return_amount) "
        "SELECT 'SR-' || i, (SELECT MIN(id) FROM items) + (i * 200) % 50000, 'Bench item ' || ((i * 200) % 50000), "
        "1, 100, 100 FROM n"));
    ok = ok && exec(db, series(100000) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, branch_id, purchase_date, "
        "created_by) SELECT 'PUR-' || i, 'S' || (i % 200), 'Supplier ' || (i % 200), 500, "
        "CASE WHEN i % 4 = 0 THEN 300 ELSE 500 END, %1, %2, 'Buyer ' || (i % 5) FROM n")
                               .arg(b, when.arg(start).arg(100000)));
    ok = ok && exec(db, series(1000) + QStringLiteral(
        "INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, branch_id, return_date, "
        "total_amount, refund_amount) SELECT 'PR-' || i, 'PUR-' || (i * 100), 'Supplier', %1, %2, 100, 50 FROM n")
                               .arg(b, when.arg(start).arg(1000)));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C1', 'Bench', '0')"));
    ok = ok && exec(db, series(sales / 20) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, branch_id, status, estimated_cost, paid_amount, job_date) "
        "SELECT 'JOB-' || i, 'C1', %1, CASE WHEN i % 9 = 0 THEN 'Cancelled' ELSE 'Delivered' END, 900, 800, %2 FROM n")
                               .arg(b, when.arg(start).arg(qMax(1, sales / 20))));
    ok = ok && exec(db, series(sales / 50) + QStringLiteral(
        "INSERT INTO expenses (title, category, amount, expense_date, branch_id, payment_method) SELECT 'Bench expense', "
        "CASE WHEN i % 3 = 0 THEN 'Rent' ELSE 'Office' END, 300, date('%2', '+' || (i * 730 / %3) || ' days'), %1, "
        "'Cash' FROM n").arg(b, start).arg(qMax(1, sales / 50)));
    ok = ok && exec(db, series(20) + QStringLiteral(
        "INSERT INTO accounts (name, account_type, sub_type, balance, is_closed, branch_id) SELECT 'Account ' || i, "
        "CASE WHEN i = 1 THEN 'Equity' ELSE 'Asset' END, CASE WHEN i = 1 THEN 'Owner Capital' WHEN i % 2 = 0 THEN 'Bank' "
        "ELSE 'Cash' END, 0, 0, %1 FROM n").arg(b));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, branch_id, transaction_time, type, debit, credit) "
        "SELECT (SELECT MIN(id) FROM accounts) + i % 20, %1, %2, CASE WHEN i % 50 = 0 THEN 'Fund Transfer' "
        "WHEN i % 7 = 0 THEN 'Expense' ELSE 'Sell' END, CASE WHEN i % 7 = 0 THEN 300 ELSE 0 END, "
        "CASE WHEN i % 7 = 0 THEN 0 ELSE 1000 + i % 1200 END FROM n").arg(b, when.arg(start).arg(sales)));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

std::vector<Figure> measureShop(int sales, int repeats, bool named)
{
    std::vector<Figure> figures;
    TestEnvironment env;
    if (!openAsOwner())
        return figures;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branch <= 0 || !fillSummaryShop(dm.database(), branch, sales, named))
        return figures;
    std::fprintf(stderr, "shop of %d sales filled in %.1f s\n", sales, msSince(fillTimer) / 1000.0);
    // The file as the program finds it when it opens: its kept sums checked or made.
    dm.close();
    if (!openAsOwner())
        return figures;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);

    auto page = std::make_unique<ReportsWidget>();
    page->resize(1280, 720);
    page->show();
    QCoreApplication::processEvents();
    QTreeWidget* tree = page->findChild<QTreeWidget*>();
    QComboBox* quick = page->findChild<QComboBox*>(QStringLiteral("reportsQuickDate"));
    const auto run = [&](const char* key, int quickIndex, const char* period) {
        quick->setCurrentIndex(quickIndex);
        QTreeWidgetItem* item = Bench::reportItem(tree, QString::fromLatin1(key));
        if (!item)
            return;
        tree->setCurrentItem(item);
        std::vector<double> runs;
        for (int r = 0; r < repeats; ++r) {
            QSignalSpy finished(page.get(), &ReportsWidget::backgroundWorkDone);
            QElapsedTimer t;
            t.start();
            page->onTreeItemClicked(item, 0);
            while (page->isBusy())
                finished.wait(120000);
            runs.push_back(msSince(t));
        }
        figures.push_back({QByteArray(key) + " (" + period + ")", median(runs)});
    };
    // "This Month" and "This Year" of the page's quick dates.
    for (const char* key : {"business_summary", "profit_loss", "sales_summary", "payment_summary", "cash_report",
                            "trial_balance", "payment_account", "customer_due", "item_wise_sale",
                            "purchase_summary", "expense_summary"}) {
        run(key, 4, "month");
        run(key, 6, "year");
    }
    run("balance_sheet", 4, "today");

    // The customer due shows its page before its count and totals are in: the click reads
    // the page on show, on the interface thread, and leaves the rest to the reports job.
    for (const auto& [quickIndex, period] : {std::pair{4, "month"}, std::pair{6, "year"}}) {
        quick->setCurrentIndex(quickIndex);
        QTreeWidgetItem* item = Bench::reportItem(tree, QStringLiteral("customer_due"));
        if (!item)
            continue;
        tree->setCurrentItem(item);
        std::vector<double> runs;
        for (int r = 0; r < repeats; ++r) {
            QSignalSpy finished(page.get(), &ReportsWidget::backgroundWorkDone);
            QElapsedTimer t;
            t.start();
            page->onTreeItemClicked(item, 0);
            runs.push_back(msSince(t));
            while (page->isBusy())
                finished.wait(120000);
        }
        figures.push_back({QByteArray("customer_due page shown (") + period + ")", median(runs)});
    }

    // What the long lists no longer do when they arrive: write every row out as texts and add
    // the totals up from them (the page writes only the twenty it shows).
    for (const char* key : {"customer_due", "item_wise_sale"}) {
        for (const auto& [quickIndex, period] : {std::pair{4, "month"}, std::pair{6, "year"}}) {
            quick->setCurrentIndex(quickIndex);
            QTreeWidgetItem* item = Bench::reportItem(tree, QString::fromLatin1(key));
            if (!item)
                continue;
            tree->setCurrentItem(item);
            QSignalSpy finished(page.get(), &ReportsWidget::backgroundWorkDone);
            page->onTreeItemClicked(item, 0);
            while (page->isBusy())
                finished.wait(120000);
            const auto values = page->storedValues(QString::fromLatin1(key));
            if (!values)
                continue;
            const int columns = int(values->columns.size());
            std::fprintf(stderr, "%s of %s: %d rows\n", key, period, values->size());
            figures.push_back({QByteArray(key) + " rows written whole (" + period + ")",
                               timeMedian(repeats, [&] {
                                   values->format.totalsOf(values->texts(), columns, values->columns);
                               })});
        }
    }

    // The business summary's two reads on their own: the page shows the figures when the
    // first is in, the lists (grouping every line and invoice of the period) when the second is.
    {
        const QDate now = QDate::currentDate();
        const QString first = QDate(now.year(), 1, 1).toString(Qt::ISODate);
        const QString last = now.toString(Qt::ISODate);
        const BusinessSummaryReads::Scope scope = BusinessSummaryReads::branchViewScope();
        figures.push_back({"business_summary figures read (year)", timeMedian(repeats, [&] {
                               BusinessSummaryReads::readFigures(dm.database(), first, last, scope);
                           })});
        figures.push_back({"business_summary lists read (year)", timeMedian(repeats, [&] {
                               BusinessSummaryReads::Summary s;
                               BusinessSummaryReads::readLists(dm.database(), first, last, scope, &s);
                           })});
        const QString monthFirst = QDate(now.year(), now.month(), 1).toString(Qt::ISODate);
        // The summary's top lists on their own, ranked off the kept sums.
        for (const auto& [from, period] : {std::pair{monthFirst, "month"}, std::pair{first, "year"}}) {
            figures.push_back({QByteArray("top items kept read (") + period + ")", timeMedian(repeats, [&] {
                                   PeriodListSums::topItems(dm.database(), from, last, scope.saleAlias, 10);
                               })});
            figures.push_back({QByteArray("top customers kept read (") + period + ")", timeMedian(repeats, [&] {
                                   PeriodListSums::topCustomers(dm.database(), from, last, scope.saleAlias, 10);
                               })});
        }
        // The item-wise sale's own read from the kept sums, without the page around it.
        for (const auto& [from, period] : {std::pair{monthFirst, "month"}, std::pair{first, "year"}}) {
            figures.push_back({QByteArray("item_wise_sale kept read (") + period + ")", timeMedian(repeats, [&] {
                                   PeriodListSums::itemWiseSale(dm.database(), from, last, scope.saleAlias,
                                                                PeriodListSums::LineSale::Stored);
                               })});
        }
    }

    // The companion reads the same figures on the thread it runs on.
    MobileBridge bridge;
    const QDate today = QDate::currentDate();
    const QString yearStart = QDate(today.year(), 1, 1).toString(Qt::ISODate);
    const QString monthStart = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
    const QString todayText = today.toString(Qt::ISODate);
    for (const char* key : {"business_summary", "profit_loss", "sales_summary", "balance_sheet"}) {
        for (const QString& from : {monthStart, yearStart}) {
            const double ms = timeMedian(repeats, [&] { bridge.reportData(QString::fromLatin1(key), from, todayText); });
            figures.push_back({QByteArray("companion ") + key + (from == monthStart ? " (month)" : " (year)"), ms});
        }
    }
    page.reset();
    dm.close();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quietLogging();
    const int largeSales = countArgument(argc, argv, 1000000, 20000);
    const int repeats = repeatsArgument(argc, argv, 3);
    const bool named = argc > 3 && qstrcmp(argv[3], "named") == 0;
    const std::vector<Figure> small = measureShop(20000, repeats, named);
    const std::vector<Figure> large = measureShop(largeSales, repeats, named);
    std::printf("\n%-44s %12s %12s %8s\n", "summary, figures finished (ms)", "20,000", "large", "ratio");
    for (size_t i = 0; i < std::min(small.size(), large.size()); ++i)
        std::printf("%-44s %12.1f %12.1f %8.2f\n", small[i].label.constData(), small[i].ms, large[i].ms,
                    ratio(large[i].ms, small[i].ms));
    if (small.empty() || large.size() != small.size())
        return 1;
    return 0;
}
