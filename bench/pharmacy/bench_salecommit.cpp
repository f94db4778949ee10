// Cost of booking one medicine sale line spread over many batches.
//
// A medicine holds `batches` batches (default 200) of 10 units each in one warehouse, over
// a ledger of 200,000 older movements. A sale of 5 units from every batch is allocated by
// hand and committed in one operation (allocation check, stock write, sold row and cache
// refresh per batch), then undone by a sale reversal so every run starts alike. The pharmacy
// settings are read once per operation; the line "settings per batch" shows what reading
// them again for every batch would add. Fastest of five runs.
//
//   bench_salecommit [batches]

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>

namespace {

using namespace Bench;

// Size of the older ledger the sale is booked over; it is also printed with the result.
constexpr int kLedgerRows = 200000;

// What fill() hands to the timed part: the local ids of the medicine and its warehouse, and the
// batch ids in ascending order. The values are only meant for use when fill() returns true.
struct Setup
{
    int item = 0;
    int warehouse = 0;
    QList<qint64> batches;
};

bool fill(QSqlDatabase db, int batches, Setup* s)
{
    const int branch = BranchContext::instance().branchId();
    bool ok = branch > 0
              && exec(db, QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                         "('W-BENCH','Bench store',%1,0)")
                              .arg(branch))
              && exec(db, QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('PB-1','Medicine','PBSKU-1')"));
    // The later statements need these ids as literals. Two scalar subselects give one row even
    // when nothing matches, with NULL read as 0, so it is the ok flag that catches a failed
    // insert, not next().
    QSqlQuery ids(QStringLiteral("SELECT (SELECT id FROM warehouses WHERE code='W-BENCH'), "
                                 "(SELECT id FROM items WHERE sku='PBSKU-1')"),
                  db);
    if (!ok || !ids.next())
        return false;
    s->warehouse = ids.value(0).toInt();
    s->item = ids.value(1).toInt();
    // One transaction holds the whole fill. Batches go in before prices, stock and ledger, which
    // take their batch ids from that table. Batch i expires i days after 2030-01-01, so batch 200
    // expires on 2030-07-20. The old movements all hang on the lowest batch id with a quantity of
    // 0 in quarantine, so they lengthen the ledger without standing for any of the 10 good units.
    ok = exec(db, QStringLiteral("BEGIN"))
         && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (%1,%2)").arg(s->item).arg(branch))
         && exec(db, QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES ('md-bench',%1)").arg(s->item))
         && exec(db, series(batches) + QStringLiteral(
                         "INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) SELECT 'pb-' || i, %1, "
                         "'B' || i, date('2030-01-01', '+' || i || ' days') FROM n")
                                         .arg(s->item))
         && exec(db, QStringLiteral("INSERT INTO medicine_batch_branch_prices (batch_id, branch_id, purchase_price, mrp) "
                                    "SELECT id, %1, 2.5, 4 FROM medicine_batches WHERE item_id=%2")
                         .arg(branch)
                         .arg(s->item))
         && exec(db, QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                    "SELECT id, %1, %2, 10 FROM medicine_batches WHERE item_id=%3")
                         .arg(s->warehouse)
                         .arg(branch)
                         .arg(s->item))
         && exec(db, series(kLedgerRows) + QStringLiteral(
                         "INSERT INTO medicine_batch_movements (movement_uuid, batch_id, item_id, warehouse_id, "
                         "branch_id, movement_type, bucket, qty_delta, unit_cost, ref_type, ref_id) SELECT 'old-' || i, "
                         "(SELECT MIN(id) FROM medicine_batches), %1, %2, %3, 'ADJUSTMENT', 'quarantine', 0, 2.5, "
                         "'OLD', 'O-' || i FROM n")
                                         .arg(s->item)
                                         .arg(s->warehouse)
                                         .arg(branch))
         && exec(db, QStringLiteral("COMMIT"));
    QSqlQuery list(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=%1 ORDER BY id").arg(s->item), db);
    while (list.next())
        s->batches << list.value(0).toLongLong();
    // Comparing the count also catches a failed listing query, which would leave the list short.
    return ok && s->batches.size() == batches;
}

} // namespace

int main(int argc, char** argv)
{
    quietLogging();
    QCoreApplication app(argc, argv);
    const int batches = countArgument(argc, argv, 200, 10);
    QTextStream out(stdout);

    TestEnvironment env;
    OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    if (!TestEnvironment::openDatabase()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    // The branches are loaded once the database is open, because fill() asks for the current
    // branch id and gives up when it is not above 0.
    BranchContext::instance().refreshBranches();
    QSqlDatabase db = DatabaseManager::instance().database();
    QString err;
    Setup s;
    // The tables are ensured before fill() writes its rows, and a failure there keeps fill() from
    // running.
    if (!Pharmacy::PharmacySync::ensureTables(db, &err) || !fill(db, batches, &s)) {
        out << "could not fill the benchmark database " << err << "\n";
        return 1;
    }
    QList<Pharmacy::ManualPick> picks;
    // Takes half of each batch: with 200 batches the line sells 1,000 of 2,000 units, and no batch
    // is emptied.
    for (qint64 b : std::as_const(s.batches))
        picks << Pharmacy::ManualPick{b, 5.0};

    // Each run uses a fresh engine and its own invoice number, so a reversal names only the sale
    // of its own run. The reversal lies inside the timed function and is therefore part of the
    // reported time; it puts the 5 units back, so the next run again finds 10 in each batch.
    const std::vector<double> runs = timeRuns(5, [&](int run) {
        Pharmacy::StockEngine engine(db);
        engine.setLegacyMovementLog(false);
        const QString sale = QStringLiteral("INV-%1").arg(run);
        QList<Pharmacy::Allocation> allocs;
        const bool ok = engine.allocateManual(s.item, s.warehouse, picks, &allocs)
                        && engine.commitSale(sale, 0, s.item, s.warehouse, allocs, 4);
        // The commit is tried only after a successful allocation, and the reversal only after a
        // successful commit, so the message comes from the step that failed.
        if (!ok || !engine.reverseSale(sale)) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(engine.lastError()));
            return false;
        }
        return true;
    });
    // Without this, min_element below would return the end iterator of an empty vector, which must
    // not be dereferenced.
    if (runs.empty())
        return 1;
    // Times the settings reads alone and discards their results: two per batch, so 400 loads for
    // 200 batches. The sale itself is not run here, and the figure is an estimate printed beside
    // it, not included in it.
    const double settingsMs = timeMedian(5, [&] {
        for (int i = 0; i < 2 * batches; ++i)
            Pharmacy::loadConfig(db);
    });
    // This is the minimum of the runs, whereas the settings figure is a median, so the two printed
    // numbers are not the same statistic.
    const double best = *std::min_element(runs.begin(), runs.end());
    out << "allocate, commit and reverse one line over " << batches << " batches (ledger " << kLedgerRows
        << " movements): " << QString::number(best, 'f', 1) << " ms\n";
    out << "settings per batch would add (2 x " << batches << " reads): " << QString::number(settingsMs, 'f', 1)
        << " ms\n";
    // Clears the pointer while the policy object it refers to still exists.
    BranchContext::setAccessPolicy(nullptr);
    return 0;
}
