// The restaurant order screen on a busy shop: 50,000 catalogue items (half dishes, half
// stocked products, over 20 categories), 20,000 customers and 300,000 restaurant orders of
// earlier days (two lines each) with 150 of today and 20 running ones on the eight seeded
// tables. Timed: building the workspace, a refresh (a show runs two), a menu search after
// its pause, a category click, opening the table picker, the ongoing board, the kitchen
// display and today's orders; the running orders' line counts the board's cards show.
// Run: QT_QPA_PLATFORM=offscreen ./bench_restaurantpos [items] [orders]
// BENCH_SAVE_DB=<file>: a copy of the filled database in the Restaurant business mode, for
// the screenshot script. BENCH_GRAB_BOARD=<file.png>: a picture of the ongoing board.

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "pages/restaurant/restaurantwidget.h"
#include "restaurant/restaurantservice.h"
#include "restaurant/tablepickerdialog.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace Bench;

namespace {

// Runs the event loop until the search pause has fired and its rebuild is done.
void settleSearch(QTimer* pause)
{
    while (pause->isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 100);
    const int orders = argc > 2 ? std::max(1000, QString::fromLocal8Bit(argv[2]).toInt()) : 300000;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    rst.ensureSchema();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    QElapsedTimer fill;
    fill.start();
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(20) + QStringLiteral(" INSERT INTO categories (name) SELECT 'Category ' || i FROM n"));
    ok = ok
      && exec(db, series(items)
                      + QStringLiteral(" INSERT INTO items (item_code, sku, name, category_id, sale_price, is_active, "
                                       "item_type, vat_percent) SELECT 'MI-' || i, 'MSKU-' || i, 'Dish ' || i || ' special ' || "
                                       "(i % 17), (SELECT MIN(id) FROM categories) + (i % 20), 50 + i % 400, 1, "
                                       "CASE WHEN i % 2 = 0 THEN 'Menu' ELSE 'Product' END, 5 FROM n"));
    ok = ok
      && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) SELECT id, %1, sale_price "
                                 "FROM items")
                      .arg(branch));
    ok = ok
      && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
                                 "id % 13 FROM items WHERE item_type='Product'")
                      .arg(branch));
    ok = ok
      && exec(db, series(orders)
                      + QStringLiteral(" INSERT INTO rst_orders (order_no, token_no, table_id, persons, status, "
                                       "grand_total, created_at, branch_id) SELECT 'OLD-' || i, i % 200, "
                                       "(SELECT MIN(id) FROM rst_tables) + (i % 8), 2, CASE WHEN i % 10 = 0 THEN "
                                       "'Cancelled' ELSE 'Completed' END, 500, datetime('now','localtime', '-' || "
                                       "(1 + i / 300) || ' days'), %1 FROM n")
                            .arg(branch));
    ok = ok
      && exec(db, series(20)
                      + QStringLiteral(" INSERT INTO rst_orders (order_no, token_no, table_id, persons, status, "
                                       "grand_total, branch_id) SELECT 'RUN-' || i, i, (SELECT MIN(id) FROM "
                                       "rst_tables) + (i % 8), 1, 'Pending', 300, %1 FROM n")
                            .arg(branch));
    ok = ok
      && exec(db, series(150)
                      + QStringLiteral(" INSERT INTO rst_orders (order_no, token_no, table_id, persons, status, "
                                       "grand_total, paid_amount, created_at, branch_id) SELECT 'TODAY-' || i, i, "
                                       "(SELECT MIN(id) FROM rst_tables) + (i % 8), 2, 'Completed', 500, 500, "
                                       "datetime('now','localtime','start of day','+' || i || ' minutes'), %1 FROM n")
                            .arg(branch));
    // Every order's lines: the kitchen's queue is a handful among them.
    for (const char* line : {"'Biryani', 2, 150, 300", "'Borhani', 1, 50, 50"}) {
        ok = ok
          && exec(db, QStringLiteral("INSERT INTO rst_order_items (order_id, item_id, name, qty, unit_price, line_total, "
                                     "kitchen_status) SELECT id, 1, %1, CASE WHEN status='Pending' THEN 'Not Accepted' "
                                     "ELSE 'Served' END FROM rst_orders")
                          .arg(QLatin1String(line)));
    }
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && fillCustomers(db, 20000);
    if (!ok)
        return 1;
    std::printf("filled %d items, %d orders, 20000 customers in %.1f s\n", items, orders, msSince(fill) / 1000.0);

    QElapsedTimer t;
    t.start();
    rst.ensureSchema();
    const double schemaMs = msSince(t);
    t.restart();
    rst.menuItems(-1, QString());
    const double firstMenuMs = msSince(t);
    std::printf("after the fill: schema check %.1f ms, first menu read %.1f ms\n", schemaMs, firstMenuMs);
    t.restart();
    RestaurantWidget page(nullptr, false);
    page.resize(1280, 720);
    const double buildMs = msSince(t);
    page.show();
    app.processEvents();
    // A second workspace: what building costs once the styles and fonts are warm.
    t.restart();
    { RestaurantWidget second(nullptr, false); }
    const double secondBuildMs = msSince(t);

    const double refreshMs = timeMedian(5, [&] {
        page.refreshData();
        app.processEvents();
    });

    auto* search = page.findChild<QLineEdit*>(QStringLiteral("rstMenuSearch"));
    auto* pause = page.findChild<QTimer*>(QStringLiteral("rstMenuSearchPause"));
    if (!search || !pause)
        return 1;
    pause->setInterval(0);
    std::vector<double> searches;
    std::vector<double> clears;
    for (const QString& word : {QStringLiteral("special 7"), QStringLiteral("MI-4999"), QStringLiteral("zzq")}) {
        t.restart();
        search->setText(word);
        settleSearch(pause);
        searches.push_back(msSince(t));
        t.restart();
        search->clear();
        settleSearch(pause);
        clears.push_back(msSince(t));
    }
    const double allMs = median(clears);

    double categoryMs = 0;
    for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("rstCategory"))) {
        if (b->text() == QLatin1String("Category 3")) {
            t.restart();
            b->click();
            app.processEvents();
            categoryMs = msSince(t);
            break;
        }
    }

    const double pickerMs = timeMedian(5, [&] { Restaurant::TablePickerDialog picker(&page, 0, 0); });

    std::printf("workspace built in %.1f ms (a second one %.1f ms); refresh (header, categories, first cards) %.1f ms\n",
                buildMs, secondBuildMs, refreshMs);
    std::printf("menu search after the pause: \"special 7\" %.1f ms, \"MI-4999\" %.1f ms, nothing found %.1f ms; "
                "back to all %.1f ms\n",
                searches.at(0), searches.at(1), searches.at(2), allMs);
    std::printf("category click %.1f ms; table picker opened %.1f ms\n", categoryMs, pickerMs);

    // The ongoing board: opening it (one read of the running orders, the tables and the
    // waiters, then 20 cards) and a keystroke in its search, which narrows the list read.
    QPushButton* boardTab = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("On Going Order"))
            boardTab = b;
    }
    auto* boardSearch = page.findChild<QLineEdit*>(QStringLiteral("rstBoardSearch"));
    if (!boardTab || !boardSearch)
        return 1;
    // The first open builds every card; later ones rebuild only the cards whose order
    // changed. Then fifteen opens: on a busy machine five leave the median at the mercy of
    // the others' load.
    // A shown board builds its first screenful on the click and the other cards from the
    // event loop, a few a turn: the open, then the time until every card stands.
    const auto settle = [&page](const char* sliceName) {
        auto* slice = page.findChild<QTimer*>(QLatin1String(sliceName));
        while (slice && slice->isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    };
    t.restart();
    boardTab->click();
    app.processEvents();
    const double boardFirstMs = msSince(t);
    settle("rstBoardSlice");
    const double boardAllMs = msSince(t);
    const double boardMs = timeMedian(15, [&] {
        boardTab->click();
        app.processEvents();
    });
    int keystroke = 0;
    const double boardSearchMs = timeMedian(5, [&] {
        boardSearch->setText(QStringLiteral("RUN-%1").arg(++keystroke));
        app.processEvents();
    });
    std::printf("ongoing board opened first %.1f ms (every card built by %.1f ms), then %.1f ms (20 running orders); "
                "a search keystroke %.1f ms\n",
                boardFirstMs, boardAllMs, boardMs, boardSearchMs);
    if (qEnvironmentVariableIsSet("BENCH_GRAB_BOARD")) {
        // The board as opened, every card on show, for a look at its picture.
        boardSearch->clear();
        boardTab->click();
        for (int spin = 0; spin < 5; ++spin)
            app.processEvents();
        page.grab().save(qEnvironmentVariable("BENCH_GRAB_BOARD"), "PNG");
    }

    // The kitchen display (20 tickets of the running orders' 40 lines) and today's orders
    // (150 of the day, one page shown): each tab opened reads its list once.
    const auto tabButton = [&page](const char* text) {
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(text))
                return b;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    QPushButton* kitchenTab = tabButton("Kitchen Status");
    QPushButton* todayTab = tabButton("Today Order");
    if (!kitchenTab || !todayTab)
        return 1;
    t.restart();
    kitchenTab->click();
    app.processEvents();
    const double kitchenFirstMs = msSince(t);
    settle("rstKitchenSlice");
    const double kitchenAllMs = msSince(t);
    // A change of one line: the display follows it after its pause.
    auto* changePause = page.findChild<QTimer*>(QStringLiteral("rstChangeDebounce"));
    double kitchenChangeMs = 0.0;
    {
        QSqlQuery line(db);
        line.exec(QStringLiteral("SELECT id FROM rst_order_items WHERE kitchen_status='Not Accepted' LIMIT 1"));
        const int lineId = line.next() ? line.value(0).toInt() : 0;
        QString err;
        rst.updateItemKitchenStatus(lineId, QStringLiteral("Accepted"), QString(), &err);
        if (changePause)
            changePause->setInterval(0);
        t.restart();
        while (changePause && changePause->isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app.processEvents();
        kitchenChangeMs = msSince(t);
    }
    const double kitchenTabMs = timeMedian(5, [&] {
        kitchenTab->click();
        app.processEvents();
    });
    const double todayTabMs = timeMedian(5, [&] {
        todayTab->click();
        app.processEvents();
    });
    const double kitchenReadMs = timeMedian(5, [&] { rst.kitchenQueue(QString()); });
    const double todayReadMs = timeMedian(5, [&] { rst.todayOrders(); });
    std::printf("kitchen display opened first %.1f ms (every ticket built by %.1f ms), then %.1f ms (queue read %.2f "
                "ms), after a line's change %.1f ms; today's orders opened %.1f ms (read %.2f ms)\n",
                kitchenFirstMs, kitchenAllMs, kitchenTabMs, kitchenReadMs, kitchenChangeMs, todayTabMs, todayReadMs);

    // The reads of a refresh, alone.
    const double menuMs = timeMedian(5, [&] { rst.menuItems(-1, QString()); });
    const double categoriesMs = timeMedian(5, [&] { rst.menuCategories(); });
    const double tablesMs = timeMedian(5, [&] { rst.tables(-1); });
    const double runningMs = timeMedian(5, [&] { rst.ongoingOrders(-1); });
    const double waitersMs = timeMedian(5, [&] { rst.waiters(); });
    const double customersMs = timeMedian(5, [&] { dm.getAllCustomers(QString(), 50, 0); });
    std::printf("reads: menu (500 of all) %.1f ms, categories %.1f ms, tables %.1f ms, running orders %.1f ms, "
                "waiters %.1f ms, customer page %.1f ms\n",
                menuMs, categoriesMs, tablesMs, runningMs, waitersMs, customersMs);
    // The running orders' line counts the board's cards show: one grouped read for all, and
    // for comparison one line read per card as the board did before.
    QList<int> runningIds;
    for (const QVariantMap& o : rst.ongoingOrders(-1))
        runningIds << o.value(QStringLiteral("id")).toInt();
    const double lineCountsMs = timeMedian(15, [&] { rst.orderLineCounts(runningIds); });
    const double perCardMs = timeMedian(15, [&] {
        for (int id : std::as_const(runningIds))
            rst.orderItems(id);
    });
    std::printf("cards' line counts (%d orders): one grouped read %.2f ms; a line read per card %.2f ms\n",
                int(runningIds.size()), lineCountsMs, perCardMs);
    if (qEnvironmentVariableIsSet("BENCH_SAVE_DB")) {
        // On a connection of its own: the page's kept statements would stop a vacuum on
        // the data layer's.
        QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, QStringLiteral("bench_rst_copy"));
        {
            QSqlQuery q(copy.open() ? copy : QSqlDatabase());
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(qEnvironmentVariable("BENCH_SAVE_DB"));
            if (!q.exec())
                std::fprintf(stderr, "could not save the database copy: %s\n", qPrintable(q.lastError().text()));
        }
        copy.close();
        QSqlDatabase saved = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_rst_saved"));
        saved.setDatabaseName(qEnvironmentVariable("BENCH_SAVE_DB"));
        if (saved.open()) {
            QSqlQuery q(saved);
            q.exec(QStringLiteral("DELETE FROM settings WHERE key='business_mode'"));
            q.exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('business_mode', 'Restaurant')"));
        }
        saved.close();
    }
    return 0;
}
