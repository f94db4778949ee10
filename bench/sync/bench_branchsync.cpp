// Cost of the branch records' queueing pass, which runs before every upload, on a large
// shop: 50,000 items assigned to two branches (100,000 assignments) and 20,000 transfers
// with one line each, every one of them sent once already.
// Measured: a pass when nothing changed, and a pass after one assignment's price and one
// transfer's note changed. Reference from the same run: the full look (every assignment
// and transfer read, serialised and compared with what was sent), as a pass without change
// tracking does; both kinds of pass must queue the same records.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "sync/branchsync.h"
#include "sync/stocktransferservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

// Also the modulus that spreads transfer lines over the items in fill().
constexpr int kItems = 50000;
constexpr int kTransfers = 20000;
const QString kBusiness = QStringLiteral("bench");

// Loads the whole shop in one transaction and returns false as soon as one statement fails, since
// each later step is guarded by ok.
bool fill(QSqlDatabase db, int source, int destination)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10 + i % 90, 20 + i % 90, "
        "1, 'Product' FROM n"));
    // Adding the branch id to the sale price gives the two branches different prices for the same
    // item. Item 1 sells at 21, so branch 1 gets 22 and branch 2 gets 23.
    for (int branch : {source, destination})
        ok = ok && exec(db, QStringLiteral(
            "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, wholesale_price, "
            "assigned_by) SELECT id, %1, purchase_price, sale_price + %1, NULL, 'app' FROM items").arg(branch));
    // Must come before the transfers, which look up both warehouses by these codes.
    ok = ok && exec(db, QStringLiteral("INSERT INTO warehouses (code, name, is_main, branch_id) VALUES "
                                       "('WH-A', 'Main', 1, %1), ('WH-B', 'North', 1, %2)")
                            .arg(source)
                            .arg(destination));
    // Every transfer whose number is a multiple of ten stays InTransit and the others are
    // Received. The space in "i % 10" matters, because arg() would take %10 for a place marker.
    ok = ok && exec(db, series(kTransfers) + QStringLiteral(
        "INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, transfer_date, status, "
        "from_branch_id, to_branch_id, transfer_type) SELECT 'TRF-' || printf('%06d', i), "
        "(SELECT id FROM warehouses WHERE code='WH-A'), (SELECT id FROM warehouses WHERE code='WH-B'), "
        "'2026-01-01 10:00:00', CASE WHEN i % 10 = 0 THEN 'InTransit' ELSE 'Received' END, %1, %2, 'InterBranch' "
        "FROM n").arg(source).arg(destination));
    // The remainder runs from 0 to kItems - 1, so adding 1 keeps item ids within 1 to kItems:
    // transfer 1 gets item 2, and transfer 50,000 would get item 1. This expects the items to hold
    // exactly those ids.
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO stock_transfer_lines (transfer_id, item_id, qty, received_qty) "
        "SELECT t.id, 1 + (t.id % %1), 3, 3 FROM stock_transfers t").arg(kItems));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // Runs after the commit so that the statistics cover the finished tables.
    return ok && exec(db, QStringLiteral("ANALYZE"));
}

// Returns -1 when the count cannot be read, which keeps a failed query apart from an empty outbox.
int outboxRows(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Divides the queued totals further down, so it must be at least 1.
    const int repeats = countArgument(argc, argv, 5, 1);
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int source = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (source <= 0
        || !exec(db, QStringLiteral("UPDATE branches SET branch_uuid='uuid-bench-main' WHERE id=%1").arg(source))
        || !exec(db, QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                    "VALUES ('default', 'uuid-bench-north', 'North', 'NORTH', 'Active', 0)")))
        return 1;
    QSqlQuery north(db);
    // Falls back to 0 when the branch cannot be read back, and the check before the fill then ends
    // the run.
    const int destination = north.exec(QStringLiteral("SELECT id FROM branches WHERE code='NORTH'")) && north.next()
                                ? north.value(0).toInt()
                                : 0;
    // Called once the second branch is in the table, so that the refreshed list can include it.
    BranchContext::instance().refreshBranches();
    QElapsedTimer timer;
    timer.start();
    // ensureSchema() has to come before fill(), which writes to the transfer tables. Both fall
    // within the printed fill time.
    if (destination <= 0 || !StockTransferService::instance().ensureSchema() || !fill(db, source, destination))
        return 1;
    std::printf("filled %d items in two branches and %d transfers in %.1f s\n", kItems, kTransfers,
                double(timer.elapsed()) / 1000.0);

    // Everything is sent once, as on a shop that has synced before.
    timer.restart();
    int sent = 0;
    // Repeats until a pass reports nothing more to queue, so a pass may take only part of the
    // backlog. Records left over here would show up in the quiet passes below and spoil their
    // figure.
    for (int n = BranchSync::queueLocalChanges(kBusiness); n > 0; n = BranchSync::queueLocalChanges(kBusiness))
        sent += n;
    std::printf("first upload queued %d records in %.1f s\n", sent, double(timer.elapsed()) / 1000.0);

    // Summed over all quiet passes, so a single record queued in any of them makes the exit code
    // 2.
    int quietQueued = 0;
    const double quietMs = timeMedian(repeats, [&] { quietQueued += BranchSync::queueLocalChanges(kBusiness); });

    // Each round touches one new assignment and one new transfer: round 3 raises the price of item
    // 4 in the second branch and sets the note of TRF-000040. The transfer numbers are multiples
    // of ten, so the ones changed are InTransit. With 20,000 transfers, rounds up to 1999 find one
    // to change.
    const auto change = [&](int round) {
        exec(db, QStringLiteral("UPDATE item_branches SET sale_price = sale_price + 1 WHERE item_id = %1 AND branch_id = %2")
                     .arg(1 + round)
                     .arg(destination));
        exec(db, QStringLiteral("UPDATE stock_transfers SET notes = 'round %1' WHERE transfer_no = 'TRF-%2'")
                     .arg(round)
                     .arg(10 * (round + 1), 6, 10, QLatin1Char('0')));
    };
    // Shared with the full-look measurement, which carries on from the next number and so changes
    // rows that were not touched before.
    int round = 0;
    int changedQueued = 0;
    const double changedMs = timeMedian(repeats, [&] {
        // The two updates are inside the timed part here and in the full look, so both figures
        // carry the same extra cost.
        change(round++);
        changedQueued += BranchSync::queueLocalChanges(kBusiness);
    });

    // The reference: the same changes found by a full look.
    int fullQueued = 0;
    const double fullMs = timeMedian(repeats, [&] {
        change(round++);
        // Asks for the full look of both record types before each pass. OR IGNORE lets this
        // succeed whether or not the previous pass left the rows in place.
        exec(db, QStringLiteral("INSERT OR IGNORE INTO branch_sync_full_scan (record_type) VALUES ('item_branches'), "
                                "('stock_transfers')"));
        fullQueued += BranchSync::queueLocalChanges(kBusiness);
    });

    std::printf("nothing changed: %.2f ms, queued %d\n", quietMs, quietQueued);
    // Whole-number division: a total of 11 over 5 passes prints as 2, so a stray extra record
    // shows in the exit code rather than here.
    std::printf("one assignment and one transfer changed: %.2f ms, queued %d per pass\n", changedMs,
                changedQueued / repeats);
    std::printf("full look: %.1f ms, queued %d per pass; outbox rows %d\n", fullMs, fullQueued / repeats, outboxRows(db));
    std::printf("ratio changed-pass / full look %.4f\n", ratio(changedMs, fullMs));
    BranchContext::setAccessPolicy(nullptr);
    // Returns 0 when the quiet passes queued nothing and the tracked passes queued as many records
    // as the full looks, and 2 otherwise; 1 is kept for a failed set-up. The comparison is of
    // totals, so it needs the same number of rounds on both sides.
    return quietQueued == 0 && changedQueued == fullQueued ? 0 : 2;
}
