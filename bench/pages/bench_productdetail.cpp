// The products page as a shop grows: building it (the first product selected, its details
// and trades shown), selecting a product with many trades and one with none, and visiting
// the page again after a sale. The catalogue has a given number of products (default
// 50,000) with stock in the current branch; the first product has a given number of sales
// (default 8,000), and 100,000 sales of other products fill the sales tables. Printed:
// median milliseconds of each, the build with a first product that has no trades, and the
// rows the trades table holds after a selection.
// Run by hand: ./bench_productdetail [products, default 50000] [sales of the first product, default 8000]

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/inventory/itemwidget.h"
#include "support/testenvironment.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QSqlQuery>
#include <QTableView>

#include <cstdio>

using namespace Bench;

namespace {

constexpr int kOtherSales = 100000;

bool fill(QSqlDatabase db, int branch, int items, int heavySales)
{
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece', 'pc')"));
    // Product 1 sorts first by name and carries the trades.
    ok = ok && exec(db, series(items) + QStringLiteral(
        "INSERT INTO items (name, sku, item_code, item_type, unit_id, is_active, purchase_price, sale_price) "
        "SELECT CASE WHEN i = 1 THEN 'A Busy Product' ELSE 'Product ' || printf('%06d', i) END, 'SKU-' || i, "
        "'P-' || i, 'Product', 1, 1, 10, 15 FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 10, 15 FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, 100000 FROM items").arg(b));
    const int sales = heavySales + kOtherSales;
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_name, total, paid, branch_id, sale_date, payment_method) "
        "SELECT 'S-' || printf('%07d', i), 'Customer ' || (i % 500), 15, CASE WHEN i % 3 = 0 THEN 5 ELSE 15 END, "
        "%1, datetime('2020-01-01', '+' || (i / 50) || ' hours'), 'Cash' FROM n").arg(b));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
        "SELECT 'S-' || printf('%07d', i), CASE WHEN i <= %1 THEN 1 ELSE 2 + i % (%2 - 1) END, 'Item', 1, 15, 15 "
        "FROM n").arg(heavySales).arg(qMax(2, items)));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

int rowOf(QListWidget* list, int itemId)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == itemId)
            return i;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 10);
    const int heavy = argc > 2 ? qMax(0, atoi(argv[2])) : 8000;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branch <= 0 || !fill(db, branch, items, heavy))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);

    // Builds of the page: the first in the process also pays for fonts and styles.
    auto build = [] {
        QElapsedTimer t;
        t.start();
        ItemWidget page;
        return msSince(t);
    };
    build();
    std::vector<double> builds;
    for (int i = 0; i < 5; ++i)
        builds.push_back(build());
    const double buildBusyMs = percentile(builds, 0.5);

    ItemWidget page;
    page.resize(1280, 720);
    page.show();
    app.processEvents();
    auto* list = page.findChild<QListWidget*>(QStringLiteral("productList"));
    auto* trades = page.findChild<QTableView*>(QStringLiteral("txnTable"));
    if (!list || !trades)
        return 1;
    const int busyRow = rowOf(list, 1);
    const int quietRow = rowOf(list, 2);
    if (busyRow < 0 || quietRow < 0)
        return 1;
    // Each selection moves away first (untimed), so the timed one fills the panel.
    auto select = [&](int row) {
        list->setCurrentRow(row == busyRow ? quietRow : busyRow);
        app.processEvents();
        QElapsedTimer t;
        t.start();
        list->setCurrentRow(row);
        return msSince(t);
    };
    std::vector<double> busy;
    std::vector<double> quiet;
    for (int i = 0; i < 7; ++i) {
        busy.push_back(select(busyRow));
        quiet.push_back(select(quietRow));
    }
    list->setCurrentRow(busyRow);
    const int shownTrades = trades->model()->rowCount();
    // BENCH_GRAB=<file.png>: a picture of the page as it shows the busy product.
    if (qEnvironmentVariableIsSet("BENCH_GRAB")) {
        app.processEvents();
        page.grab().save(qEnvironmentVariable("BENCH_GRAB"), "PNG");
    }

    // A visit after a sale (a stock change, untimed): the page reads what it shows.
    std::vector<double> visits;
    for (int i = 0; i < 7; ++i) {
        exec(db, QStringLiteral("UPDATE item_branch_stock SET qty=qty-1 WHERE item_id=5"));
        QElapsedTimer t;
        t.start();
        page.refreshData();
        visits.push_back(msSince(t));
    }

    // The same build with a first product that has no trades.
    exec(db, QStringLiteral("UPDATE items SET name='Z Busy Product' WHERE id=1"));
    builds.clear();
    for (int i = 0; i < 5; ++i)
        builds.push_back(build());
    const double buildQuietMs = percentile(builds, 0.5);

    std::printf("catalogue: %d products; first product: %d sales; %d other sales\n", items, heavy, kOtherSales);
    std::printf("build page, first product with %d sales: %.1f ms median\n", heavy, buildBusyMs);
    std::printf("build page, first product with no sales: %.1f ms median\n", buildQuietMs);
    std::printf("select product with %d sales: %.1f ms median (%d trade rows shown)\n", heavy,
                percentile(busy, 0.5), shownTrades);
    std::printf("select product with no sales: %.1f ms median\n", percentile(quiet, 0.5));
    std::printf("visit the page after a sale: %.1f ms median\n", percentile(visits, 0.5));
    std::printf("build busy / build quiet ratio: %.2f\n", ratio(buildBusyMs, buildQuietMs));
    return 0;
}
