// A batch's stock made of its movements, alike on every device.

#include "pharmacy/pharmacystockengine.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockmeetings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <set>

namespace Pharmacy {

// Brings the stock row in line after a movement. It adds the delta to the quantity before it where
// order cannot matter, and replays the whole ledger where it can.
bool StockEngine::settleLedger(qint64 batchId, int wh, int branchId, const QString& bucket, const QString& muid,
                               qint64 ledgerAt, bool placedHere, double delta, double before)
{
    const QString col = bucketCol(bucket);
    QSqlQuery q(m_db);
    // A movement placed after this one is already here (this one was made apart and arrived
    // late). One made here was placed after all of them.
    bool later = false;
    // Order matters because the balance stops at zero. From nothing, +10 then -5 leaves 5, but -5
    // then +10 leaves 10 with a shortfall of 5. Equal ledger times are split by movement uuid, the
    // same order replayLedger reads in.
    if (!placedHere) {
        q.prepare(QStringLiteral("SELECT 1 FROM medicine_batch_movements WHERE batch_id=? AND warehouse_id=? AND "
                                 "bucket=? AND (ledger_at>? OR (ledger_at=? AND movement_uuid>?)) LIMIT 1"));
        for (const QVariant& v : {QVariant(batchId), QVariant(wh), QVariant(bucket), QVariant(ledgerAt),
                                  QVariant(ledgerAt), QVariant(muid)})
            q.addBindValue(v);
        if (!q.exec())
            return fail(q.lastError().text());
        later = q.next();
        q.finish();
    }
    // The quick path: 10 before and a delta of -4 store 6. With 3 before and -5 the sum is -2, so
    // the replay must record the shortfall. A negative within the zero tolerance is stored as 0.
    if (!later && r4(before + delta) >= -kBatchQtyZero) {
        return exec(QStringLiteral("UPDATE batch_warehouse_stock SET %1=?, updated_at=datetime('now','localtime') "
                                   "WHERE batch_id=? AND warehouse_id=? AND branch_id=?")
                        .arg(col),
                    {r4(std::max(0.0, before + delta)), batchId, wh, branchId});
    }
    return replayLedger(batchId, wh, branchId, bucket);
}

// Recomputes one bucket from its stored movements, then replaces the shortfall rows of those
// movements with what this pass found. Running it again on the same movements gives the same
// balance, so it can follow any change to them.
bool StockEngine::replayLedger(qint64 batchId, int wh, int branchId, const QString& bucket)
{
    const QString col = bucketCol(bucket);
    if (col.isEmpty())
        return fail(QStringLiteral("Invalid stock bucket: ") + bucket);
    // One movement that took more than was held, with the missing amount as a positive quantity.
    struct Short
    {
        QString movement;
        double qty;
    };
    QList<Short> shorts;
    double held = 0;
    QSqlQuery q(m_db);
    // Sorting by ledger time and then uuid makes the result independent of the order in which
    // movements arrived.
    q.prepare(QStringLiteral("SELECT movement_uuid, qty_delta FROM medicine_batch_movements WHERE batch_id=? AND "
                             "warehouse_id=? AND branch_id=? AND bucket=? ORDER BY ledger_at, movement_uuid"));
    for (const QVariant& v : {QVariant(batchId), QVariant(wh), QVariant(branchId), QVariant(bucket)})
        q.addBindValue(v);
    if (!q.exec())
        return fail(q.lastError().text());
    while (q.next()) {
        // For +10, -12, +5 the balance goes to 10, then to -2, which records a shortfall of 2 and
        // restarts at 0, then to 5. Rounding at each step keeps floating-point residue from
        // building up.
        held = r4(held + q.value(1).toDouble());
        if (held < -kBatchQtyZero)
            shorts.append({q.value(0).toString(), -held});
        // This also levels a tiny negative inside the tolerance, which is not recorded as a
        // shortfall.
        if (held < 0)
            held = 0;
    }
    q.finish();
    // An UPDATE creates nothing, so the batch's stock row for this warehouse and branch has to
    // exist beforehand.
    if (!exec(QStringLiteral("UPDATE batch_warehouse_stock SET %1=?, updated_at=datetime('now','localtime') "
                             "WHERE batch_id=? AND warehouse_id=? AND branch_id=?")
                  .arg(col),
              {held, batchId, wh, branchId}))
        return false;
    const QVariantMap batch = rowOne(QStringLiteral("SELECT uuid, item_id FROM medicine_batches WHERE id=?"), {batchId});
    const QString batchUuid = batch.value(QStringLiteral("uuid")).toString();
    // What the bucket's movements lacked is theirs alone: the rows this device (or the
    // server's answer to a push) wrote of them before give way to what the ledger says now.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM pharmacy_stock_conflicts WHERE movement_uuid IN (SELECT movement_uuid "
                             "FROM medicine_batch_movements WHERE batch_id=? AND warehouse_id=? AND branch_id=? AND "
                             "bucket=?)"));
    for (const QVariant& v : {QVariant(batchId), QVariant(wh), QVariant(branchId), QVariant(bucket)})
        q.addBindValue(v);
    const int before = q.exec() && q.next() ? q.value(0).toInt() : 0;
    q.finish();
    // Stops early only when there are neither old rows nor new shortfalls. With old rows and no
    // new shortfall the code must go on, so that the rows are removed and the batch's listing is
    // brought up to date.
    if (before == 0 && shorts.isEmpty())
        return true;
    if (!exec(QStringLiteral("DELETE FROM pharmacy_stock_conflicts WHERE movement_uuid IN (SELECT movement_uuid FROM "
                             "medicine_batch_movements WHERE batch_id=? AND warehouse_id=? AND branch_id=? AND bucket=?)"),
              {batchId, wh, branchId, bucket}))
        return false;
    // These rows carry by_ledger=1, which keeps mendStoppedMovements from picking them up: their
    // movements are already stored whole, and subtracting the shortfall again would count it
    // twice.
    for (const Short& s : std::as_const(shorts)) {
        if (!exec(QStringLiteral("INSERT INTO pharmacy_stock_conflicts(uuid,batch_uuid,warehouse_id,bucket,shortfall_qty,"
                                 "movement_uuid,by_ledger,item_id) VALUES(?,?,?,?,?,?,1,?)"),
                  {newUuid(), batchUuid, wh, bucket, r4(s.qty), s.movement, batch.value(QStringLiteral("item_id"))}))
            return false;
    }
    // The batch is listed in Settings > Sync with what it lacks, or no longer.
    if (!StockMeetings::list(m_db, batchUuid, bucket))
        return fail(QStringLiteral("The oversold batch could not be listed among the sync conflicts."));
    return true;
}

// Converts shortfall rows not written by the ledger. A movement stored as -3 with a shortfall of 2
// becomes -5, and the replay then finds the 2 itself. The replay deletes the old row, so a second
// run does not subtract it again.
bool StockEngine::mendStoppedMovements()
{
    // Identifies one bucket of one batch in one warehouse and branch, which is the unit
    // replayLedger works on.
    struct Group
    {
        qint64 batch;
        int wh;
        int branch;
        QString bucket;
    };
    QList<Group> groups;
    Sp sp(*this);
    if (!sp.ok())
        return false;
    QSqlQuery q(m_db);
    // Each such row once: its movement gets back what it lacked, and the row gives way to
    // what the ledger finds.
    if (!q.exec(QStringLiteral("SELECT c.id, c.movement_uuid, COALESCE(c.shortfall_qty,0), m.batch_id, m.warehouse_id, "
                               "m.branch_id, m.bucket FROM pharmacy_stock_conflicts c JOIN medicine_batch_movements m ON "
                               "m.movement_uuid=c.movement_uuid WHERE COALESCE(c.by_ledger,0)=0 AND COALESCE(c.warehouse_id,0)>0 "
                               "ORDER BY c.id")))
        return fail(q.lastError().text());
    // The rows are read into lists before anything is written, because the replays delete from the
    // table this query reads.
    QList<std::pair<QString, double>> stopped;
    while (q.next()) {
        stopped.append({q.value(1).toString(), q.value(2).toDouble()});
        const Group g{q.value(3).toLongLong(), q.value(4).toInt(), q.value(5).toInt(), q.value(6).toString()};
        bool known = false;
        for (const Group& h : std::as_const(groups))
            known = known || (h.batch == g.batch && h.wh == g.wh && h.branch == g.branch && h.bucket == g.bucket);
        // Several stopped movements may share a bucket; one replay covers them together.
        if (!known)
            groups.append(g);
    }
    q.finish();
    if (stopped.isEmpty())
        return sp.commit();
    // All quantities are restored before the first replay, since a replay reads every movement of
    // its bucket and would otherwise work on some that are still cut short.
    for (const auto& [movement, shortfall] : std::as_const(stopped)) {
        if (!exec(QStringLiteral("UPDATE medicine_batch_movements SET qty_delta=qty_delta-? WHERE movement_uuid=?"),
                  {r4(shortfall), movement}))
            return false;
    }
    // A set, so an item with several mended batches has its cache refreshed once, after its last
    // replay.
    std::set<int> items;
    for (const Group& g : std::as_const(groups)) {
        if (!replayLedger(g.batch, g.wh, g.branch, g.bucket))
            return false;
        items.insert(rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {g.batch})
                         .value(QStringLiteral("item_id"))
                         .toInt());
    }
    for (int item : items) {
        if (!refreshItemCache(item))
            return false;
    }
    return sp.commit();
}

} // namespace Pharmacy
