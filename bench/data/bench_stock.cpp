// Cost of the stock operations on a large shop: 50,000 items assigned to the branch,
// 2,000,000 stock movements, 1,000,000 sales and 20,000 customers.
// Measured:
// - the incremental average-cost rebuild with nothing new, after one new movement and
//   after one deleted movement, against the former check (counting every movement at
//   each call) and the former answer to a deletion (the full rebuild, timed once);
// - stock-in of 10,000 lines, per line, against raw SQL of the movement and stock rows;
// - earliest-expiry-first draws of a sale line over an item with 1,000 batches, per draw
//   (one batch and a hundred batches), with the give-back of the sale.
// Run by hand: ./bench_stock [repeats]

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

// The item ids used further down assume this size: 42 for the batches, 101 and 2000 upwards for
// the average cost, 10001 to 20000 for stockIn and 20001 to 30000 for the raw SQL. With fewer than
// 30,000 items the last ranges would name items that fill never made.
constexpr int kItems = 50000;
// Forty movements for each item: i / kItems alternates between even and odd, giving 20 receipts of
// 3 and 20 issues of 2.
constexpr int kMovements = 2000000;
constexpr int kSales = 1000000;
constexpr int kCustomers = 20000;
// Must stay between 1,000 and 10,000. Below that the first and last thousand can't be timed, and
// above it the stockIn items run into the raw SQL's, which start at 20001.
constexpr int kStockInLines = 10000;
// Each batch holds 5, so the largest draw below, 500, needs at least 100 of them.
constexpr int kBatches = 1000;

// Writes the whole shop in one transaction. A step runs only if those before it succeeded, and
// false makes main stop with exit code 1.
bool fill(QSqlDatabase db, int branch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    // The movements name items by number, 1 + i % kItems, instead of looking them up, so this
    // insert has to give the items the ids 1 to kItems. The sale price is 10 above the purchase
    // price throughout.
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10 + i % 90, "
        "20 + i % 90, 1 FROM n"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, purchase_price, sale_price, 'app' FROM items").arg(branch));
    // Gives every item a stock row at the branch. The raw stock-in below is a plain UPDATE and
    // would change nothing for an item without one.
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 40 FROM items").arg(branch));
    // Per item: receipts and sales alternating over two years, in id order.
    ok = ok && exec(db, series(kMovements) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, created_at) "
        "SELECT 1 + i % %1, %2, CASE WHEN (i / %1) % 2 = 0 THEN 3 ELSE -2 END, 5 + (i % 37), "
        "CASE WHEN (i / %1) % 2 = 0 THEN 'IN' ELSE 'OUT' END, 'DOC-' || i, "
        "datetime('2024-01-01', '+' || (i / 2800) || ' hours') FROM n").arg(kItems).arg(branch));
    ok = ok && fillCustomers(db, kCustomers);
    // Each arg call fills the lowest-numbered marker left, so %1 and %2 take the customer count
    // and the branch while printf's %07d stays whole. Customers get 50 sales each, and the ids
    // start at INV-0000001, which the batch draws rely on.
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id, sale_date) "
        "SELECT 'INV-' || printf('%07d', i), 'C' || (i % %1), 100, 100, %2, "
        "datetime('2024-01-01', '+' || (i / 1400) || ' hours') FROM n").arg(kCustomers).arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 9, 1);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    QElapsedTimer timer;
    timer.start();
    if (branch <= 0 || !fill(db, branch))
        return 1;
    std::printf("filled %d items, %d stock movements, %d sales, %d customers in %.1f s\n", kItems, kMovements,
                kSales, kCustomers, double(timer.elapsed()) / 1000.0);

    // ---- Average cost -------------------------------------------------------------
    timer.restart();
    // Has to be the first call: it does the full rebuild and leaves the watermark that lets the
    // calls after it look only at what changed. Its time also stands in for the former answer to a
    // deletion further down.
    const int rebuilt = dm.recalculateChangedItemWeightedAverageCosts();
    const double fullMs = msSince(timer);
    std::printf("average cost, first run (no watermark: full rebuild): %d items in %.0f ms\n", rebuilt, fullMs);

    int unchangedResult = -1;
    const double idleMs = timeMedian(repeats, [&] { unchangedResult = dm.recalculateChangedItemWeightedAverageCosts(); });
    // SQLite keeps no row count, so COUNT(*) walks all the movements, while MAX(id) alone would be
    // a single lookup. That makes this figure grow with the table.
    const double countMs = timeMedian(repeats, [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0), COUNT(*) FROM stock_movements"));
        q.next();
    });
    std::printf("average cost, nothing new: %.3f ms (result %d); former check counting every movement %.2f ms; "
                "ratio %.4f\n",
                idleMs, unchangedResult, countMs, ratio(idleMs, countMs));

    int item = 101;
    // Each run adds to another item, 101, 102 and so on, and counts as good only if exactly one
    // item was recalculated. This needs the run before to have left nothing pending.
    std::vector<double> added = timeRuns(repeats, [&](int run) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
                                 "VALUES (?, ?, 2, 9, 'IN', 'Stock In')"));
        q.addBindValue(item + run);
        q.addBindValue(branch);
        return q.exec() && dm.recalculateChangedItemWeightedAverageCosts() == 1;
    });
    // Item 101 now has 41 movements, the 40 from fill and the one added by the first timed run.
    const double oneItemMs = timeMedian(repeats, [&] { dm.recalculateItemWeightedAverageCost(item); });
    std::printf("average cost, one new movement: %.3f ms (insert included); replay of that one item alone %.3f ms\n",
                median(added), oneItemMs);

    // Removes an item's oldest movement, so the table's highest id stays the same and could not
    // reveal the change by itself. For item 2000 the first run deletes a receipt of 3 at cost 6.
    std::vector<double> deleted = timeRuns(repeats, [&](int run) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM stock_movements WHERE id=(SELECT MIN(id) FROM stock_movements "
                                 "WHERE item_id=?)"));
        q.addBindValue(2000 + run);
        return q.exec() && dm.recalculateChangedItemWeightedAverageCosts() == 1;
    });
    std::printf("average cost, one deleted movement: %.3f ms (delete included); former answer, the full rebuild: "
                "%.0f ms; ratio %.5f\n",
                median(deleted), fullMs, ratio(median(deleted), fullMs));

    // ---- Stock-in -----------------------------------------------------------------
    QString err;
    timer.restart();
    int failed = 0;
    double firstThousandMs = 0;
    QElapsedTimer tail;
    for (int i = 0; i < kStockInLines; ++i) {
        if (i == 1000)
            firstThousandMs = msSince(timer);
        if (i == kStockInLines - 1000)
            tail.start();
        if (!dm.stockIn(10001 + i, 5, 7.5, QString(), {}, &err, QString()))
            ++failed;
    }
    const double stockInMs = msSince(timer);
    const double lastThousandMs = msSince(tail);
    timer.restart();
    // One commit for all the lines, against one per stockIn call. Quantity 5 and cost 7.5 match
    // those calls, but the items are others, so neither loop touches the other's rows.
    exec(db, QStringLiteral("BEGIN"));
    {
        // Both statements are prepared once and only rebound in the loop. The enclosing block
        // destroys them before the COMMIT.
        QSqlQuery mv(db);
        mv.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
                                  "VALUES (?, ?, 5, 7.5, 'IN', 'Stock In')"));
        QSqlQuery st(db);
        st.prepare(QStringLiteral("UPDATE item_branch_stock SET qty=qty+5 WHERE item_id=? AND branch_id=?"));
        for (int i = 0; i < kStockInLines; ++i) {
            mv.addBindValue(20001 + i);
            mv.addBindValue(branch);
            mv.exec();
            st.addBindValue(20001 + i);
            st.addBindValue(branch);
            st.exec();
        }
    }
    exec(db, QStringLiteral("COMMIT"));
    // Taken after the COMMIT, so its cost is part of the raw figure.
    const double rawMs = msSince(timer);
    std::printf("stock-in of %d lines (each its own transaction, cost, stock, movement, outbox): %.0f ms, "
                "%.3f ms per line (first 1,000 %.3f, last 1,000 %.3f), %d failed%s%s; raw SQL of the movement and "
                "stock rows in one transaction %.3f ms per line\n",
                kStockInLines, stockInMs, stockInMs / kStockInLines, firstThousandMs / 1000, lastThousandMs / 1000,
                failed, failed ? ": " : "", failed ? qPrintable(err) : "", rawMs / kStockInLines);

    // ---- Earliest-expiry-first draws ---------------------------------------------
    const int batchItem = 42;
    // Every tenth batch has an empty expiry date, 100 of the 1,000. From batch 51 on the others
    // expire i - 50 days from today: batch 51 tomorrow, batch 999 in 949 days. The space in i % 10
    // keeps arg from reading it as a marker.
    exec(db, series(kBatches) + QStringLiteral(
        "INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, qty_remaining, source_type, "
        "source_ref) SELECT %1, %2, 'B' || i, CASE WHEN i % 10 = 0 THEN '' "
        "ELSE date('now','localtime', '+' || (i - 50) || ' days') END, 5, 5, 'production', 'PRD-' || i FROM n")
                         .arg(batchItem)
                         .arg(branch));
    struct Draw
    {
        const char* label;
        double qty;
    };
    // With 5 in each batch, 3 fits into a single one and 500 takes 500 / 5 = 100 whole batches.
    for (const Draw& d : {Draw{"one batch", 3}, Draw{"a hundred batches", 500}}) {
        std::vector<double> draws;
        std::vector<double> giveBacks;
        for (int run = 0; run < repeats; ++run) {
            // Padded to seven digits, so run 0 gives INV-0000001, a sale that fill wrote. Both
            // draw sizes go through the same sale ids.
            const QString saleId = QStringLiteral("INV-%1").arg(1 + run, 7, 10, QLatin1Char('0'));
            QElapsedTimer t;
            t.start();
            const bool ok = dm.applySaleBatches(saleId, batchItem, QStringLiteral("Item 42"), d.qty, 5000, true, &err);
            draws.push_back(msSince(t));
            t.restart();
            // Puts the drawn quantity back so that the next run meets the same full batches.
            // Without it each run of 500 would start on what the last one left, and the 5,000 in
            // stock would be gone after ten.
            dm.restoreSaleBatches(saleId);
            giveBacks.push_back(msSince(t));
            if (!ok) {
                std::printf("draw failed: %s\n", qPrintable(err));
                return 1;
            }
        }
        std::printf("draw over %d batches reaching %s: %.3f ms per draw, give-back of the sale %.3f ms\n", kBatches,
                    d.label, median(draws), median(giveBacks));
    }
    BranchContext::setAccessPolicy(nullptr);
    // Failed stock-in lines don't stop the run: the figures are still printed and the exit code is
    // 2. A failed setup or draw ends it early with 1.
    return failed ? 2 : 0;
}
