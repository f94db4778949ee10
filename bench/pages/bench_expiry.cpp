// Cost of the expiry exchange's reads on a large shop: 50,000 items, 20,000 customers, a
// given number of sales (default 1,000,000, one line each, over three years), of which one
// account holds 40 % and another 2 %; 20,000 exchanges of one or two lines over the same
// years, with their pool.
// Reported, each beside the same rows read by a raw statement in the same run (the floor)
// and the ratio:
// - customerSoldLines (400 lines) for the 40 % account, the 2 % account and a regular
//   customer, with and without a search text;
// - the Product-wise report over three months, beside the per-product correlated sum of
//   what was sold that the report used to run (printed once: it is slow);
// - the Expiry Exchange page: its first show, a switch to each report tab and back, its
//   refresh, and its refresh after a new exchange.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_expiry [sales, default 1000000] [repeats, default 9]
//   [file to keep the filled database in, for screenshots]

#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/databasemanager.h"
#include "expiry/expiryservice.h"
#include "pages/expiry/expiryexchangewidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kCustomers = 20000;
constexpr int kExchanges = 20000;
// Three years of sales and of exchanges.
constexpr int kSpanSeconds = 3 * 365 * 24 * 3600;

// The three years end today, so the page's default periods (the last three months, this
// month) fall on the filled data.
QString spanStart()
{
    return QDate::currentDate().addDays(-1095).toString(QStringLiteral("yyyy-MM-dd"));
}

bool fill(QSqlDatabase db, int branch, int sales)
{
    const QString id = QStringLiteral("'D-INV-' || printf('%07d', i)");
    const QString b = QString::number(branch);
    const double step = double(kSpanSeconds) / sales;
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 0, 'Product' "
        "FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items")
                            .arg(b));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 1000 FROM items").arg(b));
    ok = ok && fillCustomers(db, kCustomers);
    // Every fifth and sixth of ten sales go to the big account, every 50th-plus-2 to the
    // middle one, every 50th-plus-3 over the counter.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT %1, CASE WHEN i % 5 < 2 THEN 'BIG' WHEN i % 50 = 2 THEN 'MID' WHEN i % 50 = 3 THEN '' "
        "ELSE 'C' || (i % %2) END, 'Customer', 100, 100, %3, "
        "datetime('%5', '+' || CAST(i * %4 AS INTEGER) || ' seconds') FROM n")
                            .arg(id).arg(kCustomers).arg(b).arg(step).arg(spanStart()));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, unit_cost) "
        "SELECT %1, 1 + i % %2, 'Item ' || (1 + i % %2), 'SKU', 2, 50, 100, 10 FROM n").arg(id).arg(kItems));
    ok = ok && exec(db, series(kExchanges) + QStringLiteral(
        "INSERT INTO expiry_exchanges (exchange_no, exchange_date, customer_id, customer_name, customer_phone, reason, "
        "total_qty, total_new_qty, total_cost, status, created_by, branch_id) "
        "SELECT 'D-EXC-' || printf('%06d', i), date('%4', '+' || (i * 1095 / %1) || ' days'), "
        "'C' || (i % %2), 'Customer ' || (i % %2), '017' || printf('%08d', i % %2), 'Expired Product', 2, 2, 20, "
        "CASE WHEN i % 40 = 0 THEN 'Cancelled' ELSE 'Completed' END, 'Bench', %3 FROM n")
                            .arg(kExchanges).arg(kCustomers).arg(b).arg(spanStart()));
    ok = ok && exec(db, series(kExchanges * 2) + QStringLiteral(
        "INSERT INTO expiry_exchange_items (exchange_no, item_id, item_name, sku, qty, new_qty, unit_price, unit_cost, "
        "cost_total, sale_invoice, sale_date) SELECT 'D-EXC-' || printf('%06d', (i + 1) / 2), 1 + (i * 7919) % %1, "
        "'Item ' || (1 + (i * 7919) % %1), 'SKU', 1, 1, 50, 10, 10, 'D-INV-' || printf('%07d', i * 13), '2023-01-01' "
        "FROM n").arg(kItems));
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO expired_stock (branch_id, item_id, variant_id, item_name, qty, cost_value) "
        "SELECT %1, item_id, 0, MAX(item_name), SUM(qty), SUM(cost_total) FROM expiry_exchange_items GROUP BY item_id")
                            .arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

double rawMs(QSqlDatabase db, int repeats, const QString& sql, const QVariantList& binds, int* rows = nullptr)
{
    return timeMedian(repeats, [&] {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        q.exec();
        int n = 0;
        while (q.next())
            ++n;
        if (rows)
            *rows = n;
    });
}

void soldLines(QSqlDatabase db, int branch, int repeats, const char* label, const QString& customer,
               const QString& search)
{
    int rows = 0;
    const double ms = timeMedian(repeats, [&] { rows = Expiry::customerSoldLines(customer, search, 400).size(); });
    // The floor: the page of lines alone, in the same order.
    QString sql = QStringLiteral("SELECT s.sale_id, l.id, l.item_id, l.qty FROM sales s JOIN sale_lines l "
                                 "ON l.sale_id=s.sale_id WHERE s.customer_id=? AND s.branch_id=?");
    QVariantList binds{customer, branch};
    if (!search.isEmpty()) {
        sql += QStringLiteral(" AND (l.item_name LIKE ? OR l.sku LIKE ? OR s.sale_id LIKE ?)");
        binds << QStringLiteral("%") + search + QStringLiteral("%") << QStringLiteral("%") + search + QStringLiteral("%")
              << QStringLiteral("%") + search + QStringLiteral("%");
    }
    sql += QStringLiteral(" ORDER BY s.sale_date DESC, s.id DESC, l.id ASC LIMIT 400");
    const double floor = rawMs(db, repeats, sql, binds);
    std::printf("sold lines %-22s %3d rows  %8.2f ms   floor %7.2f ms   ratio %5.2f\n", label, rows, ms, floor,
                ratio(ms, floor));
}

// Some quantities typed into the form, as a user would, for the picture.
void editorsFor(QWidget* page)
{
    auto* lines = page->findChild<QTableWidget*>(QStringLiteral("expiryLines"));
    for (int r = 0; r < 3 && r < lines->rowCount(); ++r) {
        if (auto* editor = qobject_cast<QDoubleSpinBox*>(lines->cellWidget(r, 7)))
            editor->setValue(r + 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int sales = countArgument(argc, argv, 1000000, 1000);
    const int repeats = argc > 2 ? std::max(3, atoi(argv[2])) : 9;
    const QString keep = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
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
    std::printf("filled %d items, %d customers, %d sales, %d exchanges in %.1f s\n", kItems, kCustomers, sales,
                kExchanges, double(timer.elapsed()) / 1000.0);

    soldLines(db, branch, repeats, "40 % account", QStringLiteral("BIG"), QString());
    soldLines(db, branch, repeats, "40 % account, search", QStringLiteral("BIG"), QStringLiteral("Item 12"));
    soldLines(db, branch, repeats, "2 % account", QStringLiteral("MID"), QString());
    soldLines(db, branch, repeats, "regular customer", QStringLiteral("C77"), QString());

    // The last three months, as the report tabs start.
    const QString from = QDate::currentDate().addMonths(-3).toString(QStringLiteral("yyyy-MM-dd"));
    const QString to = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString dayAfter = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    int groups = 0;
    const double product = timeMedian(repeats, [&] { groups = Expiry::reportByProduct(from, to, QString()).size(); });
    int floorRows = 0;
    const double productFloor = rawMs(
        db, repeats,
        QStringLiteral("SELECT xi.item_id, SUM(xi.qty) FROM expiry_exchanges x JOIN expiry_exchange_items xi "
                       "ON xi.exchange_no=x.exchange_no WHERE x.branch_id=? AND x.status='Completed' "
                       "AND x.exchange_date >= ? AND x.exchange_date < ? GROUP BY xi.item_id, xi.variant_id"),
        {branch, from, dayAfter}, &floorRows);
    const double soldPass = rawMs(
        db, repeats,
        QStringLiteral("SELECT sl.item_id, COALESCE(sl.variant_id,0), SUM(sl.qty) FROM sales s JOIN sale_lines sl "
                       "ON sl.sale_id=s.sale_id WHERE s.sale_date >= ? AND s.sale_date < ? AND s.branch_id=? "
                       "GROUP BY sl.item_id, COALESCE(sl.variant_id,0)"),
        {from, dayAfter, branch});
    std::printf("product report, 3 months    %4d groups %8.2f ms   groups and the period's sold pass alone %7.2f ms   "
                "ratio %5.2f\n",
                groups, product, productFloor + soldPass, ratio(product, productFloor + soldPass));
    const double correlated = rawMs(
        db, 1,
        QStringLiteral("SELECT xi.item_id, SUM(xi.qty), (SELECT COALESCE(SUM(sl.qty),0) FROM sale_lines sl JOIN sales s "
                       "ON s.sale_id=sl.sale_id WHERE sl.item_id=xi.item_id AND COALESCE(sl.variant_id,0)="
                       "COALESCE(xi.variant_id,0) AND date(s.sale_date) BETWEEN date(?) AND date(?)) FROM "
                       "expiry_exchanges x JOIN expiry_exchange_items xi ON xi.exchange_no=x.exchange_no "
                       "WHERE x.status='Completed' AND date(x.exchange_date) BETWEEN date(?) AND date(?) "
                       "GROUP BY xi.item_id, xi.variant_id"),
        {from, to, from, to});
    std::printf("product report, the correlated sold sum it replaced: %.2f ms (one run)\n", correlated);
    const double customers = timeMedian(repeats, [&] { Expiry::reportByCustomer(from, to, QString()); });
    const double monthly = timeMedian(repeats, [&] { Expiry::reportMonthly(from, to); });
    const double pool = timeMedian(repeats, [&] { Expiry::reportExpiredStock(QString()); });
    int total = 0;
    const double history = timeMedian(repeats, [&] { Expiry::listExchanges(QString(), QString(), QString(), 25, 0, &total); });
    const double search = timeMedian(repeats, [&] {
        Expiry::listExchanges(QStringLiteral("Customer 77"), QString(), QString(), 25, 0, &total);
    });
    std::printf("customer report %.2f ms, monthly %.2f ms, expired stock %.2f ms\n", customers, monthly, pool);
    std::printf("history page of 25 of %d: %.2f ms; searched: %.2f ms\n", kExchanges, history, search);

    // The page: built and shown once (the summary and the history), then each report tab
    // shown for the first time after a show, and once more when nothing changed.
    {
        // Nothing the page asks may wait for a person.
        Dialogs::ScriptedHandler dialogs;
        // The pages ask the role service, which answers for the signed-in employee.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);
        QElapsedTimer shown;
        shown.start();
        auto page = std::make_unique<ExpiryExchangeWidget>();
        page->resize(1280, 720);
        page->show();
        app.processEvents();
        std::printf("page built and shown: %.2f ms\n", double(shown.nsecsElapsed()) / 1e6);
        auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("expiryTabs"));
        const char* names[] = {"Exchanges", "Customer-wise", "Product-wise", "Monthly Loss", "Expired Stock"};
        // A report tab reads on a connection of its own and fills its table a slice a turn:
        // timed until its rows are all in, with the longest the window stood still meanwhile.
        const auto settle = [&](int tab, double* stalled) {
            Bench::StallMeter meter(1);
            tabs->setCurrentIndex(tab);
            QTableWidget* table = tabs->widget(tab)->findChild<QTableWidget*>(QStringLiteral("expiryReportTable"));
            while (!table || table->property("readPending").toBool()) {
                app.processEvents(QEventLoop::AllEvents, 5);
                if (!table)
                    table = tabs->widget(tab)->findChild<QTableWidget*>(QStringLiteral("expiryReportTable"));
            }
            *stalled = meter.stop();
        };
        for (int tab = 1; tab <= 4; ++tab) {
            std::vector<double> first, again, firstStall, againStall;
            for (int run = 0; run < std::max(3, repeats / 3); ++run) {
                tabs->setCurrentIndex(0);
                page->refreshData();
                QElapsedTimer t;
                t.start();
                double stall = 0;
                settle(tab, &stall);
                first.push_back(double(t.nsecsElapsed()) / 1e6);
                firstStall.push_back(stall);
                tabs->setCurrentIndex(0);
                t.restart();
                settle(tab, &stall);
                again.push_back(double(t.nsecsElapsed()) / 1e6);
                againStall.push_back(stall);
            }
            const int rows = tabs->widget(tab)->findChild<QTableWidget*>(QStringLiteral("expiryReportTable"))->rowCount();
            std::printf("tab %-14s %5d rows: first show after a page show %8.2f ms (window still at most %6.2f ms), "
                        "shown again %6.2f ms (%6.2f ms)\n",
                        names[tab], rows, median(first), median(firstStall), median(again), median(againStall));
        }
        tabs->setCurrentIndex(0);
        const double pageShow = timeMedian(repeats, [&] {
            page->refreshData();
            app.processEvents();
        });
        std::printf("page shown again (summary and history): %.2f ms\n", pageShow);
        // A new exchange of today on top of the first page: the history's other rows stay
        // as they were.
        int added = 0;
        const double newOnTop = timeMedian(repeats, [&] {
            exec(db, QStringLiteral("INSERT INTO expiry_exchanges (exchange_no, exchange_date, customer_name, total_qty, "
                                    "total_new_qty, total_cost, status, created_by, branch_id) VALUES ('D-EXC-9%1', "
                                    "date('now','localtime'), 'Walk-in', 1, 1, 10, 'Completed', 'Bench', %2)")
                         .arg(++added, 5, 10, QLatin1Char('0'))
                         .arg(branch));
            page->refreshData();
            app.processEvents();
        });
        std::printf("page shown again after a new exchange on top: %.2f ms\n", newOnTop);

        // The form: a new exchange, and the busy account chosen (400 lines, two editors each).
        page->findChild<QPushButton*>(QStringLiteral("expiryNew"))->click();
        auto* customer = page->findChild<QComboBox*>(QStringLiteral("expiryCustomer"));
        customer->addItem(QStringLiteral("BIG"), QStringLiteral("BIG"));
        const double choose = timeMedian(std::max(3, repeats / 3), [&] {
            customer->setCurrentIndex(0);
            customer->setCurrentIndex(customer->count() - 1);
            app.processEvents();
        });
        std::printf("form: the 40 %% account chosen, %d lines listed: %.2f ms\n",
                    page->findChild<QTableWidget*>(QStringLiteral("expiryLines"))->rowCount(), choose);
        // ORVANE_BENCH_GRABS=<folder>: a picture of the form with the account's lines, at the
        // size the page has in a 1280x720 window.
        const QString grabs = qEnvironmentVariable("ORVANE_BENCH_GRABS");
        if (!grabs.isEmpty()) {
            page->resize(1000, 648);
            editorsFor(page.get());
            app.processEvents();
            page->grab().save(grabs + QStringLiteral("/form.png"));
        }
        for (const Dialogs::Request& r : dialogs.requests())
            std::printf("the page asked: %s / %s\n", qPrintable(r.title), qPrintable(r.text));
    }

    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(keep);
        std::printf("kept the database in %s: %s\n", qPrintable(keep), q.exec() ? "yes" : "no");
    }
    return 0;
}
