// Cost of one batch stock change through the engine's ledger write.
//
// A ledger that already holds 200,000 movements over 500 batches takes `writes` changes
// (default 5,000), each a stock row update, a movement row, its item-level mirror and its
// record queued in the pharmacy outbox, all inside one transaction as an operation runs.
// The baseline writes the same stock update, movement and mirror rows through prepared
// bare statements without any check or queuing. The engine is also timed without the
// mirror and the queue, and with the mirror only, to show what each part costs. The
// queued run grows the outbox by `writes` pending rows, so it also shows whether queuing
// slows as the outbox fills. Fastest of three runs each.
//
//   bench_batchledger [writes]

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <vector>

namespace {

using namespace Bench;

// Each run goes round the batches with n % kBatches, so the default 5,000 writes change every
// batch ten times. fill insists on exactly this many batch rows, which keeps batch ids and the
// item list in step.
constexpr int kBatches = 500;
// These rows carry ids that begin with 'old-' and clearRun leaves them in place, so each run
// starts from the same ledger size.
constexpr int kLedgerRows = 200000;

// The using declarations make applyDelta and Sp callable from the free functions below, so a run
// times the ledger write by itself and not a whole stock operation around it.
class Engine : public Pharmacy::StockEngine
{
public:
    using StockEngine::StockEngine;
    using StockEngine::applyDelta;
    using StockEngine::Sp;
};

// Filled once by fill and only read by the runs. Batch ids are taken to be consecutive from
// firstBatch, so a batch is addressed by its offset.
struct Setup
{
    int branch = 0;
    int warehouse = 0;
    qint64 firstBatch = 0;
    // bareRun needs this list because it writes item_id itself; the engine is given only the batch
    // id.
    std::vector<int> items; // item of batch firstBatch + i
};

// Each step runs only while ok still holds, so the first failed statement skips the inserts after
// it and the function returns false, which ends the program before any timing.
bool fill(QSqlDatabase db, Setup* s)
{
    s->branch = BranchContext::instance().branchId();
    bool ok = s->branch > 0
              && exec(db, QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                         "('W-BENCH','Bench store',%1,0)")
                              .arg(s->branch));
    // A missing warehouse row gives id 0, and that stops the fill before its transaction begins.
    QSqlQuery q(QStringLiteral("SELECT id FROM warehouses WHERE code='W-BENCH'"), db);
    s->warehouse = q.next() ? q.value(0).toInt() : 0;
    ok = ok && s->warehouse > 0 && exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kBatches) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku) SELECT 'PB-' || i, 'Medicine ' || i, 'PBSKU-' || i FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items "
                                       "WHERE sku LIKE 'PBSKU-%'")
                            .arg(s->branch));
    // One batch per item, made in a single insert. randomblob is evaluated for each row, so the
    // uuids differ.
    ok = ok && exec(db, QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, "
                                       "purchase_price, mrp) SELECT lower(hex(randomblob(16))), id, 'B1', "
                                       "'2030-12-31', 2.5, 4 FROM items WHERE sku LIKE 'PBSKU-%'"));
    // The lowest id marks where the benchmark's own batches start; the later statements select
    // them with id >= firstBatch.
    QSqlQuery first(QStringLiteral("SELECT MIN(b.id) FROM medicine_batches b JOIN items i ON i.id=b.item_id "
                                   "WHERE i.sku LIKE 'PBSKU-%'"),
                    db);
    s->firstBatch = first.next() ? first.value(0).toLongLong() : 0;
    // The order by id makes the position in the vector equal the offset from firstBatch: items[7]
    // belongs to batch firstBatch + 7.
    QSqlQuery items(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id >= %1 ORDER BY id").arg(s->firstBatch),
                    db);
    while (items.next())
        s->items.push_back(items.value(0).toInt());
    // The stock must outlast all twelve timed runs, as clearRun does not put it back. With 5,000
    // writes each run takes 10 from a batch, 120 in all, out of 1,000,000.
    ok = ok && exec(db, QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                       "SELECT id, %1, %2, 1000000 FROM medicine_batches WHERE id >= %3")
                            .arg(s->warehouse)
                            .arg(s->branch)
                            .arg(s->firstBatch));
    // The modulo spreads the history evenly, 400 movements to a batch: row 1,234 goes to offset
    // 1,234 % 500 = 234.
    ok = ok && exec(db, series(kLedgerRows) + QStringLiteral(
        "INSERT INTO medicine_batch_movements (movement_uuid, batch_id, item_id, warehouse_id, branch_id, "
        "movement_type, bucket, qty_delta, unit_cost, ref_type, ref_id, created_at) "
        "SELECT 'old-' || i, b.id, b.item_id, %1, %2, 'PURCHASE', 'good', 5, 2.5, 'PURCHASE', 'P-' || i, "
        "datetime('2024-01-01', '+' || i || ' minutes') FROM n JOIN medicine_batches b ON b.id = %3 + (i % %4)")
                            .arg(s->warehouse)
                            .arg(s->branch)
                            .arg(s->firstBatch)
                            .arg(kBatches));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // The size check also catches an item query that failed, since that leaves the vector empty.
    return ok && s->firstBatch > 0 && s->items.size() == size_t(kBatches);
}

// Takes away what the last run wrote, before the next timer starts. Rows are recognised by their
// text alone, so a movement id beginning with 'old-' or a mirror note with another beginning would
// stay and make later runs start from a larger file.
bool clearRun(QSqlDatabase db)
{
    return exec(db, QStringLiteral("DELETE FROM medicine_batch_movements WHERE movement_uuid NOT LIKE 'old-%'"))
           && exec(db, QStringLiteral("DELETE FROM pharmacy_outbox"))
           && exec(db, QStringLiteral("DELETE FROM stock_movements WHERE note LIKE 'SALE | Batch %'"));
}

// Times one engine run in nanoseconds, or gives -1 on failure. A null sync leaves the queue out
// and mirror = false leaves the item-level row out, which is how main separates the cost of each
// part.
qint64 engineRun(QSqlDatabase db, const Setup& s, Pharmacy::PharmacySync* sync, int writes, bool mirror = true)
{
    if (!clearRun(db))
        return -1;
    Engine engine(db);
    engine.setLegacyMovementLog(mirror);
    if (sync)
        engine.setSyncHook(sync->hook());
    QElapsedTimer timer;
    timer.start();
    // Opened after the timer starts and committed before it is read, so the transaction's own cost
    // is spread over the writes.
    Engine::Sp sp(engine);
    for (int n = 0; n < writes; ++n) {
        // The cost 2.5, price 4 and quantity -1 are the same values bareRun writes; change them in
        // both places or the two runs no longer store the same rows.
        if (!engine.applyDelta(s.firstBatch + n % kBatches, s.warehouse, QStringLiteral("good"), -1,
                               QStringLiteral("SALE"), 2.5, 4, QStringLiteral("SALE"), QStringLiteral("INV-%1").arg(n),
                               QString(), true)) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(engine.lastError()));
            return -1;
        }
    }
    if (!sp.commit()) {
        std::fprintf(stderr, "commit failed: %s\n", qPrintable(engine.lastError()));
        return -1;
    }
    return timer.nsecsElapsed();
}

// Prepares its three statements once and rebinds them for each write. The preparation falls inside
// the measured time, as does the commit.
qint64 bareRun(QSqlDatabase db, const Setup& s, int writes)
{
    if (!clearRun(db))
        return -1;
    QElapsedTimer timer;
    timer.start();
    TransactionGuard tx(db);
    QSqlQuery stock(db);
    stock.prepare(QStringLiteral("UPDATE batch_warehouse_stock SET qty_good=qty_good+? WHERE batch_id=? AND "
                                 "warehouse_id=?"));
    QSqlQuery movement(db);
    movement.prepare(QStringLiteral("INSERT INTO medicine_batch_movements (movement_uuid, batch_id, item_id, "
                                    "warehouse_id, branch_id, movement_type, bucket, qty_delta, unit_cost, unit_price, "
                                    "ref_type, ref_id) VALUES (?,?,?,?,?,'SALE','good',-1,2.5,4,'SALE',?)"));
    QSqlQuery mirror(db);
    mirror.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note) "
                                  "VALUES (?, -1, 2.5, 'OUT', ?)"));
    for (int n = 0; n < writes; ++n) {
        const qint64 batch = s.firstBatch + n % kBatches;
        // Values bind by position, so their order must follow the question marks. After exec the
        // count starts again at the first mark.
        stock.addBindValue(-1);
        stock.addBindValue(batch);
        stock.addBindValue(s.warehouse);
        movement.addBindValue(Pharmacy::newUuid());
        movement.addBindValue(batch);
        movement.addBindValue(s.items[n % kBatches]);
        movement.addBindValue(s.warehouse);
        movement.addBindValue(s.branch);
        movement.addBindValue(QStringLiteral("INV-%1").arg(n));
        mirror.addBindValue(s.items[n % kBatches]);
        // clearRun finds this row by the note's beginning, "SALE | Batch ".
        mirror.addBindValue(QStringLiteral("SALE | Batch B1 | SALE INV-%1").arg(n));
        if (!stock.exec() || !movement.exec() || !mirror.exec()) {
            std::fprintf(stderr, "bare write failed: %s %s %s\n", qPrintable(stock.lastError().text()),
                         qPrintable(movement.lastError().text()), qPrintable(mirror.lastError().text()));
            return -1;
        }
    }
    // The commit is evaluated before the clock is read, so its time is counted.
    return tx.commit() ? timer.nsecsElapsed() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    quietLogging();
    QCoreApplication app(argc, argv);
    const int writes = countArgument(argc, argv, 5000, 100);
    QTextStream out(stdout);

    TestEnvironment env;
    OwnerPolicy owner;
    // The context is given the address of a local object, which is why the policy is set back to
    // null before main returns normally.
    BranchContext::setAccessPolicy(&owner);
    if (!TestEnvironment::openDatabase()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    // Must come before fill, which reads the current branch and fails unless its id is above zero.
    BranchContext::instance().refreshBranches();
    QSqlDatabase db = DatabaseManager::instance().database();
    Setup s;
    QString err;
    // The tables come first, because each run begins by clearing pharmacy_outbox.
    if (!Pharmacy::PharmacySync::ensureTables(db, &err) || !fill(db, &s)) {
        out << "could not fill the benchmark database " << err << "\n";
        return 1;
    }
    Pharmacy::PharmacySync sync(db, nullptr);

    qint64 plainNs = -1;
    qint64 mirroredNs = -1;
    // The two variants take turns within a repeat, so a slow spell of the machine is less likely
    // to fall on one of them alone. In the minimums, -1 means no run yet.
    for (int repeat = 0; repeat < 3; ++repeat) {
        const qint64 p = engineRun(db, s, nullptr, writes, false);
        const qint64 m = engineRun(db, s, nullptr, writes, true);
        if (p < 0 || m < 0) {
            out << "a run failed\n";
            return 1;
        }
        plainNs = plainNs < 0 ? p : std::min(plainNs, p);
        mirroredNs = mirroredNs < 0 ? m : std::min(mirroredNs, m);
    }
    qint64 engineNs = -1;
    qint64 bareNs = -1;
    for (int repeat = 0; repeat < 3; ++repeat) {
        const qint64 b = bareRun(db, s, writes);
        // The queued run stays last in the loop: its outbox rows are the ones pendingCount reports
        // at the end, and a bareRun after it would clear them.
        const qint64 e = engineRun(db, s, &sync, writes);
        if (b < 0 || e < 0) {
            out << "a run failed\n";
            return 1;
        }
        bareNs = bareNs < 0 ? b : std::min(bareNs, b);
        engineNs = engineNs < 0 ? e : std::min(engineNs, e);
    }
    // Nanoseconds to microseconds per write: 50,000,000 ns over 5,000 writes is 10 us.
    const double usEngine = engineNs / 1000.0 / writes;
    const double usBare = bareNs / 1000.0 / writes;
    out << writes << " ledger writes on " << kLedgerRows << " movements over " << kBatches << " batches\n";
    out << "us/write: bare " << QString::number(usBare, 'f', 2) << ", engine without mirror or queue "
        << QString::number(plainNs / 1000.0 / writes, 'f', 2) << ", with mirror "
        << QString::number(mirroredNs / 1000.0 / writes, 'f', 2) << ", with mirror and queue "
        << QString::number(usEngine, 'f', 2) << " (outbox rows " << sync.pendingCount() << ")\n";
    out << "x bare " << QString::number(ratio(usEngine, usBare), 'f', 1) << "\n";
    BranchContext::setAccessPolicy(nullptr);
    return 0;
}
