// The stock, repair, manufacturing and restaurant reports on a large shop: 50,000 items
// with branch stock, 2,000,000 stock movements over two years, 1,000 transfers between two
// stores still on their way (3,000 lines), 30,000 batches, 50,000 job sheets, 20,000 productions with 50,000 outputs, 200,000 sales lines and 200,000
// restaurant orders with 400,000 lines. Each report is clicked three times: printed are the
// median milliseconds on the interface thread (the first page), the longest the window
// then stops answering while the background reads run and arrive, and until they are done.
// Baselines in the same run: the newest 500 movements of a month by date(created_at)
// BETWEEN, and every item's branch stock read and formatted whole.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_stockreports [scale%]
// (scale in percent of the sizes above, default 100; 0 gives an empty shop).
// BENCH_GRAB_DIR=<folder> also saves a picture of each report at 1280x720; BENCH_SAVE_DB=<file>
// a copy of the filled shop (warehouse mode on), to look at the statements' plans.

#include "benchsupport.h"
#include "benchreporttree.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/reports/reportswidget.h"
#include "restaurant/restaurantschema.h"
#include "support/testenvironment.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using namespace Bench;

namespace {

// The sizes passed in are all multiples of 100, so the division leaves no remainder: scaled(1000,
// 1) is 10, and a count drops to 0 only at 0 percent.
int scaled(int n, int percent)
{
    // Multiplied in 64 bits because 2,000,000 times a percentage above 1073 no longer fits an int.
    // The quotient is cast back and has to fit.
    return int(qint64(n) * percent / 100);
}

// Fills the branch with SQL that builds its rows inside the database. The statements hang together
// through ok: after the first failure the rest are skipped, COMMIT included, and main ends the
// program on false. Rows refer to their parents as MIN(id) plus a remainder, which relies on the
// ids of a table running without gaps.
bool fillStockShop(QSqlDatabase db, int branch, int percent)
{
    // Held as text so that .arg(b, start) picks the overload that fills two markers in one pass.
    const QString b = QString::number(branch);
    const QString start = QDate::currentDate().addDays(-729).toString(Qt::ISODate);
    const int items = scaled(50000, percent);
    const int moves = scaled(2000000, percent);
    const int batches = scaled(30000, percent);
    const int jobs = scaled(50000, percent);
    const int productions = scaled(20000, percent);
    const int lines = scaled(200000, percent);
    const int orders = scaled(200000, percent);
    // Besides ending an empty run early, this keeps the item count from being a zero divisor
    // below: i % 0 is NULL in SQLite, which would make every item id NULL.
    if (items == 0)
        return true;
    // The branch's main store, which the transfers below name (the reports would make it).
    if (DatabaseManager::instance().ensureMainWarehouse() <= 0)
        return false;
    // One transaction around the whole fill, so SQLite does not commit and sync after each
    // statement.
    bool ok = exec(db, QStringLiteral("BEGIN"));
    // No .arg() is called on this text, and it should stay that way: QString::arg could take the
    // %05 of printf for a place marker.
    ok = ok && exec(db, series(items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, min_stock, is_active) SELECT 'SI-' || i, "
        "'Stock item ' || printf('%05d', i), 'SSKU-' || i, 50 + i % 400, i % 7, 1 FROM n"));
    // Rows that already exist for the branch are left alone here; the UPDATE after it then gives
    // old and new rows the same price pattern.
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("UPDATE item_branches SET purchase_price=50 + item_id % 400, "
                                       "sale_price=80 + item_id % 400 WHERE branch_id=%1").arg(b));
    // Cleared first so the insert below cannot meet a row that is already there for an item.
    ok = ok && exec(db, QStringLiteral("DELETE FROM item_branch_stock WHERE branch_id=%1").arg(b));
    // Quantities run from -3 to 36, so the reports meet negative, zero and positive stock: id 1
    // gets -2, id 3 gets 0, id 39 gets 36.
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
                                       "(id % 40) - 3 FROM items").arg(b));
    // The days grow with i, so ids and dates rise together: of 2,000,000 rows, number 1,000,000
    // falls 365 days after start, and a day holds about 2,740. The first matching WHEN wins, so
    // row 21 is IN with +5 while row 14 is REPAIR with -1. The .arg() calls bind to this literal
    // alone, not to the series text, and fill the lowest marker left, so moves must come before
    // items.
    ok = ok && exec(db, series(moves) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, branch_id) "
        "SELECT (SELECT MIN(id) FROM items) + i % %4, CASE WHEN i % 3 = 0 THEN 5 ELSE -1 END, 50, "
        "CASE WHEN i % 3 = 0 THEN 'IN' WHEN i % 7 = 0 THEN 'REPAIR' ELSE 'OUT' END, 'note ' || (i % 100), "
        "datetime('%2', '+' || (i * 730 / %3) || ' days', '+' || (i % 600) || ' minutes'), %1 FROM n")
                               .arg(b, start).arg(moves).arg(items));
    // Expiry runs from a year back to about a year ahead: batch 15,000 of 30,000 expires today.
    // Every fourth batch is used up, the others hold 1 to 9.
    ok = ok && exec(db, series(batches) + QStringLiteral(
        "INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_remaining, branch_id) "
        "SELECT (SELECT MIN(id) FROM items) + i % %3, 'B' || i, date('now', '-365 days', '+' || (i * 730 / %2) || ' days'), "
        "CASE WHEN i % 4 = 0 THEN 0 ELSE 1 + i % 9 END, %1 FROM n").arg(b).arg(batches).arg(items));
    // The job sheets below all name this one customer, so it has to be there before them.
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C1', 'Bench', '0')"));
    // The paid amount runs from 800 to 949 against an estimate of 900, so there are jobs paid
    // short, exactly and over. The qMax keeps the divisor above zero, here and in the statements
    // below.
    ok = ok && exec(db, series(jobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, branch_id, status, estimated_cost, paid_amount, job_date, "
        "technician_name) SELECT 'SJOB-' || i, 'C1', %1, CASE WHEN i % 9 = 0 THEN 'Cancelled' ELSE 'Delivered' END, "
        "900, 800 + i % 150, datetime('%2', '+' || (i * 730 / %3) || ' days'), 'Tech ' || (i % 12) FROM n")
                               .arg(b, start).arg(qMax(1, jobs)));
    ok = ok && exec(db, series(productions) + QStringLiteral(
        "INSERT INTO mfg_productions (production_no, production_date, status, labour_cost, other_cost, total_cost, "
        "unit_cost, rejected_qty, branch_id) SELECT 'PRD-' || i, datetime('%2', '+' || (i * 730 / %3) || ' days'), "
        "CASE WHEN i % 5 = 0 THEN 'Draft' ELSE 'Completed' END, 100, 20, 900, 9, i % 3, %1 FROM n")
                               .arg(b, start).arg(qMax(1, productions)));
    // Multiplied before it is halved, since 5 / 2 alone would be 2 in whole numbers: 20,000
    // productions give 50,000 outputs, so a production gets two or three.
    ok = ok && exec(db, series(productions * 5 / 2) + QStringLiteral(
        "INSERT INTO mfg_production_outputs (production_id, product_id, product_name, output_qty, unit, unit_cost, "
        "line_cost) SELECT (SELECT MIN(id) FROM mfg_productions) + i % %1, (SELECT MIN(id) FROM items) + i % %2, "
        "'Stock item', 10, 'pcs', 9, 90 FROM n").arg(qMax(1, productions)).arg(items));
    // Twice as many rows as productions, so the remainder reaches each production exactly twice.
    ok = ok && exec(db, series(productions * 2) + QStringLiteral(
        "INSERT INTO mfg_production_materials (production_id, material_code, consumed_qty, unit_cost, line_cost) "
        "SELECT (SELECT MIN(id) FROM mfg_productions) + i % %1, 'RM-' || (i % 50), 4, 100, 400 FROM n")
                               .arg(qMax(1, productions)));
    ok = ok && exec(db, series(lines) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_name, subtotal, total, paid, branch_id, sale_date) SELECT 'SINV-' || i, "
        "'Walk-in', 500, 500, 500, %1, datetime('%2', '+' || (i * 730 / %3) || ' days') FROM n")
                               .arg(b, start).arg(qMax(1, lines)));
    // Uses the same count and the same 'SINV-' number as the sales above, so each sale has one
    // line, and its 500 equals the sale's subtotal.
    ok = ok && exec(db, series(lines) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_cost, line_total) SELECT 'SINV-' || i, "
        "(SELECT MIN(id) FROM items) + i % %1, 'Stock item', 1, 40, 500 FROM n").arg(items));
    // The amounts add up: 800 less 0 discount, plus 40 VAT and 20 service charge, makes 860.
    // Change one and the grand total has to follow.
    ok = ok && exec(db, series(orders) + QStringLiteral(
        "INSERT INTO rst_orders (order_no, status, waiter_name, table_name, persons, subtotal, discount, vat, "
        "service_charge, grand_total, created_at, branch_id) SELECT 'RO-' || i, CASE WHEN i % 11 = 0 THEN 'Cancelled' "
        "ELSE 'Completed' END, 'Waiter ' || (i % 8), 'T' || (i % 30), 2, 800, 0, 40, 20, 860, "
        "datetime('%2', '+' || (i * 730 / %3) || ' days', '+' || (i % 700) || ' minutes'), %1 FROM n")
                               .arg(b, start).arg(qMax(1, orders)));
    // Two dishes of 400 for each order, which matches the subtotal of 800 above.
    ok = ok && exec(db, series(orders * 2) + QStringLiteral(
        "INSERT INTO rst_order_items (order_id, name, qty, line_total, cost_snapshot, kitchen_status) "
        "SELECT (SELECT MIN(id) FROM rst_orders) + i % %1, 'Dish ' || (i % 60), 1, 400, 120, 'Served' FROM n")
                               .arg(qMax(1, orders)));
    // Transfers between two stores of the branch sent and not received yet, three lines
    // each, with the movements that took their goods out: the goods in transit every stock
    // value of the branch counts.
    const int transfers = scaled(1000, percent);
    // The subquery is an aggregate and yields exactly one row, so joining it to n does not
    // multiply the transfers. One .arg(b) replaces every %1 in the text.
    ok = ok && exec(db, series(transfers) + QStringLiteral(
        "INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, transfer_date, status, "
        "from_branch_id, to_branch_id, dispatched_at) SELECT 'BTR-' || i, w.id, w.id, date('now', '-1 day'), "
        "'InTransit', %1, %1, datetime('now', '-1 day') FROM n, (SELECT MIN(id) AS id FROM warehouses "
        "WHERE branch_id=%1 AND is_main=1) w").arg(b));
    // The transfer number wraps round: with 1,000 transfers, rows 1, 1001 and 2001 all go to
    // BTR-1. The step of 37 spreads their items, here at offsets 37, 37037 and 24037 of 50,000.
    // The join is by number, so the transfers must be inserted first.
    ok = ok && exec(db, series(transfers * 3) + QStringLiteral(
        "INSERT INTO stock_transfer_lines (transfer_id, item_id, qty, unit_cost) SELECT t.id, "
        "(SELECT MIN(id) FROM items) + (i * 37) % %1, 2, 60 FROM n JOIN stock_transfers t "
        "ON t.transfer_no = 'BTR-' || (1 + (i - 1) % %2)").arg(items).arg(qMax(1, transfers)));
    // Built from the lines just written, so quantity, item and time agree with them: a line of 2
    // becomes a movement of -2 at the moment of dispatch.
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, branch_id) "
        "SELECT l.item_id, -l.qty, 60, 'OUT', 'Transfer OUT ' || t.transfer_no, t.dispatched_at, %1 "
        "FROM stock_transfer_lines l JOIN stock_transfers t ON t.id = l.transfer_id WHERE t.transfer_no LIKE 'BTR-%'")
                               .arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // Has to come after the rows: it stores the statistics SQLite's planner chooses indexes by,
    // and taken earlier they would describe an almost empty shop.
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    // Text that is not a number turns into 0 and so runs on the empty shop.
    const int percent = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100;

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    // Creates the tables the fill writes restaurant orders to, so it must run before
    // fillStockShop.
    Restaurant::ensureSchemaOnAppDb();
    QSqlDatabase db = dm.database();
    QElapsedTimer fill;
    fill.start();
    if (branch <= 0 || !fillStockShop(db, branch, percent))
        return 1;
    // Read here so that the settings and the page below do not count as filling time.
    const double fillMs = msSince(fill);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Hybrid')"));

    auto* page = new ReportsWidget;
    page->resize(1280, 720);
    page->show();
    page->refreshData();
    app.processEvents();
    QTreeWidget* tree = page->findChild<QTreeWidget*>();
    const QString grabDir = qEnvironmentVariable("BENCH_GRAB_DIR");
    // Runs one report three times and prints the medians. quick is an index into the quick date
    // box: the label takes 6 as this year and any other value as this month. The item is looked up
    // again by key on every call, as refreshData runs once more between calls.
    const auto runReport = [&](const QString& key, int quick) {
        page->findChild<QComboBox*>(QStringLiteral("reportsQuickDate"))->setCurrentIndex(quick);
        QTreeWidgetItem* it = Bench::reportItem(tree, key);
        if (!it) {
            std::printf("%s: not in the tree\n", qPrintable(key));
            return;
        }
        tree->setCurrentItem(it);
        std::vector<double> onThread;
        std::vector<double> stalls;
        std::vector<double> whole;
        for (int run = 0; run < 3; ++run) {
            // Created before the click, so a signal sent while the click is still being handled is
            // recorded too.
            QSignalSpy finished(page, &ReportsWidget::backgroundWorkDone);
            // The longest the window stops answering while the background reads run and
            // their rows arrive: the gap between two ticks of a 1 ms timer.
            QElapsedTimer tick;
            double longest = 0;
            QTimer ticker;
            ticker.setInterval(1);
            // The lambda holds longest and tick by reference; both are declared before ticker, so
            // the timer is destroyed first and cannot fire into dead variables.
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longest = std::max(longest, msSince(tick));
                tick.restart();
            });
            QElapsedTimer r;
            r.start();
            page->onTreeItemClicked(it, 0);
            onThread.push_back(msSince(r));
            // Started only after the click has returned, so the time on the interface thread is
            // not counted again as a stall.
            tick.start();
            ticker.start();
            // wait() runs an event loop, which lets the ticker fire and the results arrive. It
            // returns at a signal or after a minute, and isBusy() decides whether to go on, so one
            // signal among several does not end the run early. A report that is already done skips
            // the loop.
            while (page->isBusy())
                finished.wait(60000);
            app.processEvents();
            ticker.stop();
            // The gap still open at the end counts as well. With ticks at 1, 2 and 40 ms and the
            // end at 55 ms, the gaps are 1, 1, 38 and 15, and the stall is 38.
            stalls.push_back(std::max(longest, msSince(tick)));
            // r has been running since before the click, so this figure includes the time on the
            // interface thread.
            whole.push_back(msSince(r));
        }
        std::printf("%-22s (%s): interface thread %7.1f ms, longest stall after %6.1f ms, finished %7.1f ms median\n",
                    qPrintable(key), quick == 6 ? "this year " : "this month", median(onThread), median(stalls),
                    median(whole));
        // Taken after the three runs, outside the timings. The name holds only the key, so a
        // report run again later, for the year or in warehouse mode, replaces its earlier picture.
        if (!grabDir.isEmpty()) {
            QDir().mkpath(grabDir);
            page->grab().save(grabDir + QLatin1Char('/') + key + QStringLiteral(".png"), "PNG");
        }
    };
    for (const char* key : {"current_stock", "stock_valuation", "low_stock", "stock_expiry", "jobsheet_report",
                            "technician_perf", "repair_due", "mfg_profit_loss", "mfg_finished_stock", "rma_report"})
        runReport(QString::fromLatin1(key), 4);
    for (const char* key : {"stock_movement", "repair_parts", "mfg_daily_report", "rst_daily_sales", "rst_item_sales",
                            "rst_by_waiter"})
        runReport(QString::fromLatin1(key), 4);
    runReport(QStringLiteral("stock_movement"), 6);
    runReport(QStringLiteral("rst_item_sales"), 6);

    // Warehouse mode: two stores, every item binned in the first.
    if (percent > 0) {
        exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled', '1')"));
        // Gives the id of the main store, which the stock rows below are booked to.
        const int store = dm.ensureMainWarehouse();
        exec(db, QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_active, is_main) VALUES "
                                "('BACK', 'Back Store', %1, 1, 0)").arg(branch));
        exec(db, QStringLiteral("INSERT OR REPLACE INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                                "SELECT id, %1, %2, id % 40 FROM items").arg(store).arg(branch));
        // Called after the setting and the stores are written, so the page is refreshed with them
        // in place.
        page->refreshData();
        for (const char* key : {"current_stock", "wh_stock", "wh_product", "wh_summary", "wh_low_stock", "wh_serial"})
            runReport(QString::fromLatin1(key), 4);
    }
    // Deleted before the baselines, so the page is gone while they are timed.
    delete page;
    if (qEnvironmentVariableIsSet("BENCH_SAVE_DB")) {
        QSqlQuery save(db);
        // Writes a compact copy of the database as it stands now. SQLite refuses a target file
        // that already has content; that is printed and the run goes on to the baselines.
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(qEnvironmentVariable("BENCH_SAVE_DB"));
        if (!save.exec())
            std::fprintf(stderr, "could not save the shop: %s\n", qPrintable(save.lastError().text()));
    }

    if (qEnvironmentVariableIsSet("BENCH_PLAN")) {
        QSqlQuery plan(db);
        // The statement comes from the environment and may hold %1 for the branch id. EXPLAIN
        // QUERY PLAN describes the plan without running it, and column 3 carries the readable
        // text.
        plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + qEnvironmentVariable("BENCH_PLAN").arg(branch));
        while (plan.next())
            std::printf("plan: %s\n", qPrintable(plan.value(3).toString()));
    }
    // The baselines, timed here on the same file.
    const QDate today = QDate::currentDate();
    const QString monthStart = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
    const QString day = today.toString(Qt::ISODate);
    // date() around the column keeps a plain index on created_at from narrowing the range, which
    // is the cost this baseline shows. The branch filter is a piece of SQL added to the WHERE, so
    // it has to stand before ORDER BY.
    const double movementsByDate = timeMedian(3, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT date(sm.created_at), i.name, sm.qty FROM stock_movements sm JOIN items i "
                                 "ON i.id=sm.item_id WHERE date(sm.created_at) BETWEEN date(?) AND date(?)")
                  + dm.branchFilterSql(QStringLiteral("sm")) + QStringLiteral(" ORDER BY sm.created_at DESC LIMIT 500"));
        q.addBindValue(monthStart);
        q.addBindValue(day);
        q.exec();
        // SQLite produces rows as they are fetched, so the time is complete only once they have
        // been read.
        drainRows(q);
    });
    // The LEFT JOIN with COALESCE keeps items without a stock row and shows them as 0, while an
    // item without a row in item_branches drops out. Forward only spares Qt from caching rows
    // already passed, so what is held in memory is the formatted text.
    const double stockWhole = timeMedian(3, [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT i.name, i.sku, COALESCE(bs.qty,0), ib.purchase_price FROM items i JOIN item_branches ib "
                              "ON ib.item_id=i.id AND ib.branch_id=%1 LEFT JOIN item_branch_stock bs ON bs.item_id=i.id "
                              "AND bs.branch_id=ib.branch_id ORDER BY i.name")
                   .arg(branch));
        QList<QStringList> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString(), UiStyle::qty(q.value(2).toDouble()),
                         UiStyle::moneyOrZero(q.value(3).toDouble(), 2)});
    });
    // The schema was already set up at the start, so this times a repeated call, not the creation
    // of the tables.
    const double restaurantGuard = timeMedian(3, [] { Restaurant::ensureSchemaOnAppDb(); });
    std::printf("shop filled at %d%% in %.0f ms\n", percent, fillMs);
    std::printf("restaurant schema guard: %.1f ms median\n", restaurantGuard);
    std::printf("baseline: newest 500 movements of this month by date() BETWEEN %.1f ms median\n", movementsByDate);
    std::printf("baseline: every item's branch stock read and formatted whole %.1f ms median\n", stockWhole);
    return 0;
}
