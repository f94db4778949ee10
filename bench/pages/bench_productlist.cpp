// The products page on a catalogue of 50,000 products (a stock row and prices each in the
// current branch, 10,000 serial numbers): building the page (first 120 rows and the count),
// a filter keystroke in the search field, a category filter and scrolling one batch further.
// Printed: median milliseconds of each, and the raw SQL of reading the same first page as
// the reference from the same run.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/inventory/itemwidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 100);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    if (branch <= 0)
        return 1;
    QSqlDatabase db = dm.database();
    const QString b = QString::number(branch);
    exec(db, QStringLiteral("INSERT INTO categories (name) VALUES ('Cables'), ('Phones'), ('Chargers')"));
    exec(db, QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece', 'pc')"));
    db.transaction();
    const bool filled =
        exec(db, series(items) + QStringLiteral(
                     "INSERT INTO items (name, sku, item_code, item_type, category_id, unit_id, is_active, "
                     "purchase_price, sale_price, min_stock) SELECT 'Product ' || printf('%06d', i), 'SKU-' || i, "
                     "'P-' || i, CASE WHEN i % 50 = 0 THEN 'Service' ELSE 'Product' END, 1 + i % 3, 1, 1, 10, 15, "
                     "2 FROM n"))
        && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                   "sale_price) SELECT id, %1, 10, 15 FROM items").arg(b))
        && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                   "SELECT id, %1, id % 40 FROM items").arg(b))
        && exec(db, series(qMin(10000, items)) + QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status) "
                                                   "SELECT i, 'SN' || i, 'In Stock' FROM n"));
    db.commit();
    if (!filled)
        return 1;

    // Reference: the first page of rows by raw SQL, through the same joins.
    const double rawMs = timeMedian(9, [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT i.id, i.name, i.sku, bs.qty, ib.sale_price FROM items i "
                              "JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=%1 "
                              "LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=%1 "
                              "ORDER BY i.name COLLATE NOCASE, i.id LIMIT 120")
                   .arg(b));
        while (q.next()) {
        }
    });

    // The page's services sign the user in through the role manager: an administrator here.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    DatabaseManager::ItemListFilter filter;
    filter.stockedHereOnly = true;
    const double countMs = timeMedian(5, [&] { dm.countItems(filter); });
    const double pageMs = timeMedian(5, [&] { dm.getItemsPage(filter, 0, 120); });
    if (qEnvironmentVariableIsSet("BENCH_PLAN")) {
        QSqlQuery plan(db);
        plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT i.id FROM items i LEFT JOIN item_branch_stock bst ON "
                                 "bst.item_id=i.id AND bst.branch_id=%1 LEFT JOIN item_branches ibp ON "
                                 "ibp.item_id=i.id AND ibp.branch_id=%1 WHERE ibp.id IS NOT NULL AND "
                                 "(i.item_type='Service' OR bst.item_id IS NOT NULL) ORDER BY i.name COLLATE NOCASE, "
                                 "i.id LIMIT 120").arg(b));
        while (plan.next())
            std::printf("plan: %s\n", qPrintable(plan.value(3).toString()));
    }
    QElapsedTimer t;
    t.start();
    ItemWidget page;
    const double buildMs = double(t.nsecsElapsed()) / 1e6;
    auto* list = page.findChild<QListWidget*>(QStringLiteral("productList"));
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* category = page.findChild<QComboBox*>(QStringLiteral("filterCategory"));
    const double refreshMs = timeMedian(9, [&] { page.refreshList(); });
    const QStringList keys{QStringLiteral("P"), QStringLiteral("Pr"), QStringLiteral("Product 00"),
                           QStringLiteral("Product 004"), QStringLiteral("Product 0042"), QStringLiteral("SN77")};
    int k = 0;
    const double keystrokeMs = timeMedian(int(keys.size()), [&] { search->setText(keys.at(k++ % keys.size())); });
    search->clear();
    int c = 0;
    const double categoryMs = timeMedian(6, [&] { category->setCurrentIndex(1 + (c++ % 3)); });
    category->setCurrentIndex(0);
    page.resize(900, 600);
    page.show();
    app.processEvents();
    const double scrollMs = timeMedian(5, [&] {
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum());
    });

    std::printf("catalogue: %d products, page shows %d rows of %d\n", items, int(list->count()), page.productCount());
    std::printf("data: count %.1f ms, first page %.1f ms median\n", countMs, pageMs);
    std::printf("build page (first rows + count): %.1f ms\n", buildMs);
    std::printf("refresh list: %.1f ms median\n", refreshMs);
    std::printf("search keystroke: %.1f ms median\n", keystrokeMs);
    std::printf("category filter: %.1f ms median\n", categoryMs);
    std::printf("scroll one batch: %.1f ms median\n", scrollMs);
    std::printf("raw first page: %.2f ms median\n", rawMs);
    std::printf("refresh/raw ratio: %.1f\n", ratio(refreshMs, rawMs));
    return 0;
}
