// The Reports page on a large shop: building the page, its first show, the employee
// filter's names, and "Sales Report" over this year (its first page, the next page, and its
// count and totals read in the background). Baseline in the same run: the same report the
// whole-result way (every row of the year read and formatted, the totals parsed back from
// the texts) and the names read by DISTINCT TRIM over every document.
// The shop is a copy of a file bench_largeshop wrote, or, without one, a shop filled here
// with a given number of sales over two years (default 1,000,000) by 20 cashiers.
// Printed: median milliseconds of each and the ratio of the whole-result report to the
// paged one.
// Then the business summary (this month, this year), the sales, employee, purchase, party and
// account reports and the balance sheet, each timed on the interface thread and until its
// background reads are done (the shop has as many account postings as sales).
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_reports [sales | shop.db]
// BENCH_GRAB=<file.png> also saves a picture of the page at 1280x720 (of BENCH_GRAB_KEY's
// report when given).

#include "benchsupport.h"
#include "benchreporttree.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/reports/reportreads.h"
#include "pages/reports/reportswidget.h"
#include "support/testenvironment.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTreeWidget>

#include <cstdio>

using namespace Bench;

namespace {

bool fillReportShop(QSqlDatabase db, int branch, int sales)
{
    const QString b = QString::number(branch);
    const QString start = QDate::currentDate().addDays(-729).toString(Qt::ISODate);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, subtotal, discount, total, paid, branch_id, "
        "sale_date, created_by) SELECT 'INV-' || printf('%07d', i), 'C' || (i % 20000), 'Customer ' || (i % 20000), "
        "1000 + i % 1200, 0, 1000 + i % 1200, CASE WHEN i % 10 = 0 THEN 400 ELSE 1000 + i % 1200 END, %1, "
        "datetime('%2', '+' || (i * 730 / %3) || ' days', '+' || (i % 600) || ' minutes'), "
        "'Cashier ' || (i % 20) FROM n").arg(b, start).arg(sales));
    ok = ok && exec(db, series(100000) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, total, paid, branch_id, purchase_date, created_by) "
        "SELECT 'PUR-' || i, 'Supplier', 500, 500, %1, datetime('%2', '+' || (i * 730 / 100000) || ' days'), "
        "'Buyer ' || (i % 5) FROM n").arg(b, start));
    // One line a sale over 50,000 items, a job sheet every 20 sales and an expense every 50.
    ok = ok && exec(db, series(50000) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, min_stock) SELECT 'BI-' || i, 'Bench item ' || i, "
        "'BSKU-' || i, 50 + i % 400, i % 7 FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, bonus_qty, unit_cost, line_total) "
        "SELECT 'INV-' || printf('%07d', i), (SELECT MIN(id) FROM items) + i % 50000, 'Bench item ' || (i % 50000), "
        "'BSKU-' || (i % 50000), 1 + i % 3, 0, 40, 1000 + i % 1200 FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C1', 'Bench', '0')"));
    ok = ok && exec(db, series(sales / 20) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, branch_id, status, estimated_cost, paid_amount, job_date) "
        "SELECT 'JOB-' || i, 'C1', %1, CASE WHEN i % 9 = 0 THEN 'Cancelled' ELSE 'Delivered' END, 900, 800, "
        "datetime('%2', '+' || (i * 730 / %3) || ' days') FROM n").arg(b, start).arg(qMax(1, sales / 20)));
    ok = ok && exec(db, series(sales / 50) + QStringLiteral(
        "INSERT INTO expenses (title, amount, expense_date, branch_id) SELECT 'Bench expense', 300, "
        "date('%2', '+' || (i * 730 / %3) || ' days'), %1 FROM n").arg(b, start).arg(qMax(1, sales / 50)));
    // Twenty money accounts and one posting a sale over them (the kept sums follow through
    // the posting triggers), a purchase return every 100 purchases.
    ok = ok && exec(db, series(20) + QStringLiteral(
        "INSERT INTO accounts (name, account_type, sub_type, balance, is_closed, branch_id) SELECT 'Account ' || i, "
        "CASE WHEN i = 1 THEN 'Equity' ELSE 'Asset' END, CASE WHEN i = 1 THEN 'Owner Capital' WHEN i % 2 = 0 THEN 'Bank' "
        "ELSE 'Cash' END, 0, 0, %1 FROM n").arg(b));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, branch_id, transaction_time, type, debit, credit) "
        "SELECT (SELECT MIN(id) FROM accounts) + i % 20, %1, datetime('%2', '+' || (i * 730 / %3) || ' days', '+' || "
        "(i % 600) || ' minutes'), CASE WHEN i % 50 = 0 THEN 'Fund Transfer' WHEN i % 7 = 0 THEN 'Expense' ELSE 'Sale' END, "
        "CASE WHEN i % 7 = 0 THEN 300 ELSE 0 END, CASE WHEN i % 7 = 0 THEN 0 ELSE 1000 + i % 1200 END FROM n")
        .arg(b, start).arg(sales));
    ok = ok && exec(db, series(1000) + QStringLiteral(
        "INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, branch_id, return_date, "
        "total_amount, refund_amount) SELECT 'PR-' || i, 'PUR-' || (i * 100), 'Supplier', %1, "
        "datetime('%2', '+' || (i * 730 / 1000) || ' days'), 100, 50 FROM n").arg(b, start));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

// The report the whole-result way: every row read, formatted, then totalled from its texts.
double wholeResultReport(QSqlDatabase db, const QString& from, const QString& to, const QString& scope)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT date(sale_date), sale_id, COALESCE(customer_name,'(Walk-in)'), subtotal, discount, "
                             "total, paid, (total-paid), COALESCE(payment_method,'Cash'), CASE WHEN paid >= total THEN "
                             "'Paid' WHEN paid > 0 THEN 'Partial' ELSE 'Due' END FROM sales WHERE date(sale_date) "
                             "BETWEEN date(?) AND date(?)")
              + scope + QStringLiteral(" ORDER BY sale_date DESC"));
    q.addBindValue(from);
    q.addBindValue(to);
    QList<QStringList> rows;
    if (q.exec()) {
        while (q.next()) {
            QStringList r;
            for (int c = 0; c < 10; ++c)
                r.append(c >= 3 && c <= 7 ? UiStyle::moneyOrZero(q.value(c).toDouble(), 2) : q.value(c).toString());
            rows.append(r);
        }
    }
    double sum = 0;
    for (const QStringList& r : rows) {
        QString v = r.at(5);
        v.remove(UiStyle::currencySymbol()).remove(QLatin1Char(','));
        sum += v.trimmed().toDouble();
    }
    return sum + rows.size();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    const QString shopFile = argc > 1 && QFile::exists(QString::fromLocal8Bit(argv[1])) ? QString::fromLocal8Bit(argv[1])
                                                                                        : QString();
    const int sales = shopFile.isEmpty() ? countArgument(argc, argv, 1000000, 1000) : 0;

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!shopFile.isEmpty()) {
        const QString path = dm.databasePath();
        dm.close();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        if (!QFile::copy(shopFile, path)) {
            std::fprintf(stderr, "could not copy %s\n", qPrintable(shopFile));
            return 1;
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!openAsOwner())
            return 1;
    }
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branch <= 0 || (shopFile.isEmpty() && !fillReportShop(db, branch, sales)))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    QSqlQuery countSales(db);
    const int shopSales = countSales.exec(QStringLiteral("SELECT COUNT(*) FROM sales")) && countSales.next()
        ? countSales.value(0).toInt()
        : 0;

    const QString scope = dm.branchFilterSql(QStringLiteral("sales"));
    const QString purchaseScope = dm.branchFilterSql(QStringLiteral("purchases"));
    const double namesPlainMs = timeMedian(3, [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT DISTINCT TRIM(created_by) AS n FROM sales WHERE TRIM(COALESCE(created_by,''))<>''")
               + scope
               + QStringLiteral(" UNION SELECT DISTINCT TRIM(created_by) FROM purchases WHERE "
                                "TRIM(COALESCE(created_by,''))<>''")
               + purchaseScope
               + QStringLiteral(" UNION SELECT DISTINCT TRIM(created_by) FROM jobsheets WHERE "
                                "TRIM(COALESCE(created_by,''))<>'' ORDER BY n COLLATE NOCASE"));
        drainRows(q);
    });
    int names = 0;
    const double namesMs = timeMedian(5, [&] { names = int(ReportReads::documentCreators(db, scope, purchaseScope).size()); });

    QElapsedTimer t;
    t.start();
    auto* page = new ReportsWidget;
    const double buildMs = msSince(t);
    page->resize(1280, 720);
    page->show();
    app.processEvents();
    const double showMs = timeMedian(5, [&] { page->refreshData(); });

    const QDate today = QDate::currentDate();
    const QString from = QDate(today.year(), 1, 1).toString(Qt::ISODate);
    const QString to = today.toString(Qt::ISODate);
    page->findChild<QComboBox*>(QStringLiteral("reportsQuickDate"))->setCurrentIndex(6); // "This Year"
    QTreeWidget* tree = page->findChild<QTreeWidget*>();
    QTreeWidgetItem* item = Bench::reportItem(tree, QStringLiteral("sales_report"));
    tree->setCurrentItem(item);
    QSignalSpy done(page, &ReportsWidget::backgroundWorkDone);
    std::vector<double> firstPage;
    std::vector<double> summary;
    for (int run = 0; run < 5; ++run) {
        done.clear();
        QElapsedTimer r;
        r.start();
        page->onTreeItemClicked(item, 0);
        firstPage.push_back(msSince(r));
        while (done.isEmpty())
            done.wait(60000);
        summary.push_back(msSince(r));
    }
    QPushButton* nextButton = nullptr;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Next  ›") && b->isVisible())
            nextButton = b;
    const double nextMs = nextButton ? timeMedian(5, [&] { nextButton->click(); }) : -1;
    QString pager;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->isVisible() && l->text().startsWith(QStringLiteral("Showing")))
            pager = l->text();
    const double wholeMs = timeMedian(3, [&] { wholeResultReport(db, from, to, scope); });

    // A report run to its end: the click, then the background reads it started.
    const auto runReport = [&](const QString& key, int quick) {
        page->findChild<QComboBox*>(QStringLiteral("reportsQuickDate"))->setCurrentIndex(quick);
        QTreeWidgetItem* it = Bench::reportItem(tree, key);
        tree->setCurrentItem(it);
        std::vector<double> onThread;
        std::vector<double> whole;
        for (int run = 0; run < 3; ++run) {
            QSignalSpy finished(page, &ReportsWidget::backgroundWorkDone);
            QElapsedTimer r;
            r.start();
            page->onTreeItemClicked(it, 0);
            onThread.push_back(msSince(r));
            while (page->isBusy())
                finished.wait(60000);
            whole.push_back(msSince(r));
        }
        std::printf("%s (%s): on the interface thread %.1f ms, finished %.1f ms median\n", qPrintable(key),
                    quick == 6 ? "this year" : "this month", median(onThread), median(whole));
    };
    runReport(QStringLiteral("business_summary"), 4);
    runReport(QStringLiteral("business_summary"), 6);
    runReport(QStringLiteral("item_wise_sale"), 4);
    runReport(QStringLiteral("employee_sales"), 6);
    runReport(QStringLiteral("employee_sales_detail"), 6);
    runReport(QStringLiteral("employee_transactions"), 4);
    runReport(QStringLiteral("sales_return"), 6);
    runReport(QStringLiteral("purchase_report"), 6);
    runReport(QStringLiteral("supplier_summary"), 6);
    runReport(QStringLiteral("customer_due"), 6);
    runReport(QStringLiteral("customer_summary"), 4);
    runReport(QStringLiteral("payment_account"), 4);
    runReport(QStringLiteral("payment_account"), 6);
    runReport(QStringLiteral("trial_balance"), 6);
    runReport(QStringLiteral("balance_sheet"), 4);
    // Left on show for the picture: BENCH_GRAB_KEY, else the business summary.
    runReport(qEnvironmentVariable("BENCH_GRAB_KEY", QStringLiteral("business_summary")), 4);

    if (qEnvironmentVariableIsSet("BENCH_GRAB")) {
        app.processEvents();
        page->grab().save(qEnvironmentVariable("BENCH_GRAB"), "PNG");
    }
    delete page;

    std::printf("shop: %d sales%s\n", shopSales, shopFile.isEmpty() ? " filled here" : qPrintable(QStringLiteral(" from ") + shopFile));
    std::printf("page built: %.1f ms; page show (business summary): %.1f ms median\n", buildMs, showMs);
    std::printf("employee names (%d): %.2f ms median (DISTINCT TRIM over every document %.1f ms)\n", names, namesMs,
                namesPlainMs);
    std::printf("Sales Report, this year: first page %.2f ms, with count and totals %.1f ms median; next page %.2f ms\n",
                median(firstPage), median(summary), nextMs);
    std::printf("  pager: %s\n", qPrintable(pager));
    std::printf("whole-result report of the same year: %.1f ms median\n", wholeMs);
    std::printf("ratio whole-result/first page %.0fx, whole-result/with totals %.1fx\n", ratio(wholeMs, median(firstPage)),
                ratio(wholeMs, median(summary)));
    return 0;
}
