// The products page on a catalogue of 50,000 products (a stock row and prices each in the
// current branch, 10,000 serial numbers): building the page (first 120 rows and the count),
// refreshing it with the count kept and after a change to the listing, a filter keystroke
// in the search field, a category filter and scrolling one batch further. Printed: median
// milliseconds of each, the data reads alone, and raw SQL of a first page as a reference.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/catalogue/itemlistsql.h"
#include "pages/inventory/itemwidget.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "ui/uistyle.h"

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
    // Counts read afresh: the listing is touched before each (untimed).
    auto freshCount = [&](const DatabaseManager::ItemListFilter& f) {
        std::vector<double> v;
        for (int i = 0; i < 5; ++i) {
            exec(db, QStringLiteral("UPDATE items SET is_active=1 WHERE id=1"));
            QElapsedTimer c;
            c.start();
            dm.countItems(f);
            v.push_back(msSince(c));
        }
        return percentile(v, 0.5);
    };
    const double countMs = freshCount(filter);
    const double pageMs = timeMedian(5, [&] { dm.getItemsPage(filter, 0, 120); });
    DatabaseManager::ItemListFilter byCategory = filter;
    byCategory.categoryId = 2;
    const double categoryCountMs = freshCount(byCategory);
    const double categoryPageMs = timeMedian(5, [&] { dm.getItemsPage(byCategory, 0, 120); });
    if (qEnvironmentVariableIsSet("BENCH_PLAN")) {
        // The plans of the page's own statements: the count, and the first page.
        const ItemListSql built = buildItemListSql(filter, branch, false, false);
        const QStringList statements{
            QStringLiteral("SELECT COUNT(*)") + built.from,
            built.select + built.from + QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id LIMIT 120")};
        for (const QString& statement : statements) {
            std::printf("plan of %s\n", qPrintable(statement.left(60)));
            for (const QString& step : StatementCounter::plan(db, statement).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                std::printf("  %s\n", qPrintable(step));
        }
    }
    QElapsedTimer t;
    t.start();
    double buildMs = 0.0;
    {
        // The first page built in the process also pays for fonts and styles.
        ItemWidget first;
        buildMs = double(t.nsecsElapsed()) / 1e6;
    }
    t.restart();
    ItemWidget page;
    const double rebuildMs = double(t.nsecsElapsed()) / 1e6;
    // As in the program: built inside a window that carries the program's style sheet, then
    // shown.
    double hostedMs = 0.0;
    {
        QWidget window;
        window.setStyleSheet(UiStyle::mainWindowStyle() + UiStyle::all());
        window.resize(1280, 720);
        window.show();
        app.processEvents();
        t.restart();
        auto* hosted = new ItemWidget(&window);
        hosted->resize(1280, 720);
        hosted->show();
        app.processEvents();
        hostedMs = double(t.nsecsElapsed()) / 1e6;
    }
    auto* list = page.findChild<QListWidget*>(QStringLiteral("productList"));
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* category = page.findChild<QComboBox*>(QStringLiteral("filterCategory"));
    const double refreshMs = timeMedian(9, [&] { page.refreshList(); });
    // After a change to the listing (here a product made active again) the count is read
    // afresh; a stock change alone keeps it.
    std::vector<double> changed;
    for (int i = 0; i < 9; ++i) {
        exec(db, QStringLiteral("UPDATE items SET is_active=1 WHERE id=1"));
        QElapsedTimer r;
        r.start();
        page.refreshList();
        changed.push_back(msSince(r));
    }
    const double refreshChangedMs = percentile(changed, 0.5);
    const QStringList keys{QStringLiteral("P"), QStringLiteral("Pr"), QStringLiteral("Product 00"),
                           QStringLiteral("Product 004"), QStringLiteral("Product 0042"), QStringLiteral("SN77")};
    int k = 0;
    const double keystrokeMs = timeMedian(int(keys.size()), [&] { search->setText(keys.at(k++ % keys.size())); });
    search->clear();
    int c = 0;
    // Each switch after a change to the listing (untimed), so its count is read afresh.
    std::vector<double> switches;
    for (int i = 0; i < 6; ++i) {
        exec(db, QStringLiteral("UPDATE items SET is_active=1 WHERE id=1"));
        QElapsedTimer s;
        s.start();
        category->setCurrentIndex(1 + (c++ % 3));
        switches.push_back(msSince(s));
    }
    const double categoryMs = percentile(switches, 0.5);
    category->setCurrentIndex(0);
    page.resize(900, 600);
    page.show();
    app.processEvents();
    // Each pass lays the rows out first (untimed), so the scroll reaches a new end and reads
    // the next batch.
    std::vector<double> scrolls;
    QScrollBar* bar = list->verticalScrollBar();
    for (int i = 0; i < 5; ++i) {
        for (int spin = 0; spin < 50 && bar->maximum() <= bar->value(); ++spin)
            app.processEvents();
        const int before = int(list->count());
        QElapsedTimer s;
        s.start();
        bar->setValue(bar->maximum());
        if (list->count() > before)
            scrolls.push_back(double(s.nsecsElapsed()) / 1e6);
    }
    const double scrollMs = scrolls.empty() ? -1.0 : percentile(scrolls, 0.5);

    std::printf("catalogue: %d products, page shows %d rows of %d\n", items, int(list->count()), page.productCount());
    std::printf("data: count afresh %.1f ms, first page %.1f ms median\n", countMs, pageMs);
    std::printf("data, one category: count afresh %.1f ms, first page %.1f ms median\n", categoryCountMs,
                categoryPageMs);
    std::printf("build and show the page inside the window: %.1f ms\n", hostedMs);
    std::printf("build page (first rows + count): %.1f ms first in the process, %.1f ms again\n", buildMs,
                rebuildMs);
    std::printf("refresh list: %.1f ms median, %.1f ms after a change to the listing\n", refreshMs,
                refreshChangedMs);
    std::printf("search keystroke: %.1f ms median\n", keystrokeMs);
    std::printf("category filter: %.1f ms median\n", categoryMs);
    std::printf("scroll one batch: %.1f ms median of %d batches read\n", scrollMs, int(scrolls.size()));
    std::printf("raw first page: %.2f ms median\n", rawMs);
    std::printf("refresh after a change / raw ratio: %.1f\n", ratio(refreshChangedMs, rawMs));
    return 0;
}
