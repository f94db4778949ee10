// The manual actions on one batch: count corrections, moves between warehouses and
// buckets, write-offs and the batch status.

#include "pharmacy/pharmacystockengine.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/sellablestock.h"
#include "pharmacy/pharmacyschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <set>

namespace Pharmacy {

// Answers 0 when no warehouse has this id, because the empty row's value converts to 0.
int StockEngine::warehouseBranch(int wh) const
{
    return rowOne(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=?"), {wh})
        .value(QStringLiteral("branch_id"))
        .toInt();
}

// newGood is the counted total for the good bucket, not a difference. The method works out the
// change from the stored quantity and books it as up to two movements: the part explained by units
// sold beyond the batches, then the rest as a plain adjustment. The cache is refreshed last,
// because it is counted again from the batch rows.
bool StockEngine::adjustTo(qint64 batchId, int wh, double newGood, const QString& reason)
{
    if (reason.trimmed().isEmpty())
        return fail(QStringLiteral("Adjustment reason is required"));
    // The finite test is needed next to the sign test: NaN is not less than zero, so the first
    // half alone would let it through.
    if (newGood < 0 || !std::isfinite(newGood))
        return fail(QStringLiteral("Quantity cannot be negative"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap batch = rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    const int branch = warehouseBranch(wh);
    // A batch with no row in this warehouse reads as 0, so a first count of 5 there becomes a
    // change of +5.
    const double current =
        rowOne(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE batch_id=? AND warehouse_id=?"),
               {batchId, wh})
            .value(QStringLiteral("qty_good"))
            .toDouble();
    const double delta = r4(newGood - current);
    // A count that matches the stored quantity writes no movement and leaves the cache as it is,
    // yet still reports success through commit().
    if (isZero(delta))
        return sp.commit();
    const double cost = batchPrice(batchId, branch, QStringLiteral("purchase_price"));
    // Units sold beyond the medicine's batches here came off this shelf: a count that finds
    // the batch short takes them off it as sold beyond, and the medicine's stock, which
    // their sale lowered already, stays; only the rest of the difference moves it.
    double soldBeyond = delta < 0 ? r4(std::min(-delta, soldBeyondIn(itemId, wh))) : 0.0;
    // A remainder this small is dropped, so no negligible sold-beyond movement is written and the
    // whole difference goes into the plain adjustment.
    if (soldBeyond <= kBatchQtyZero)
        soldBeyond = 0;
    if (soldBeyond > 0
        && !applyDelta(batchId, wh, QStringLiteral("good"), -soldBeyond, QLatin1String(SellableStock::kSoldBeyond), cost,
                       0, QStringLiteral("ADJUSTMENT"), QString(), reason, true))
        return false;
    // soldBeyond is positive and delta negative here, so adding them leaves the unexplained part.
    // With 10 stored, 6 counted and 3 sold beyond, delta is -4, the first movement takes 3 and
    // counted is -1. With 4 or more sold beyond, counted is 0 and no plain adjustment follows. For
    // a count above the stored quantity it is simply delta.
    const double counted = r4(delta + soldBeyond);
    if (!isZero(counted)
        && !applyDelta(batchId, wh, QStringLiteral("good"), counted, QStringLiteral("ADJUSTMENT"), cost, 0,
                       QStringLiteral("ADJUSTMENT"), QString(), reason, true))
        return false;
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

namespace {

// The movements of the shop's stock adjustments are found again by these, when one is
// reversed.
const QString kAdjustmentRef = QStringLiteral("STOCK_ADJUSTMENT");
// Reversals carry a reference type of their own, so the lookup in reverseAdjustment, which asks
// for kAdjustmentRef, does not pick them up as movements to reverse.
const QString kAdjustmentReversalRef = QStringLiteral("STOCK_ADJUSTMENT_REVERSAL");

// The movement taking a batch movement back: an identity of the movement's own, the same on
// every device (a fresh one for a movement that has none).
QString batchReversalUuid(const QString& movementUuid)
{
    // A version 5 UUID is a hash of this namespace and the name, so equal input gives an equal id
    // anywhere. Changing the namespace or the "reversal-of:" prefix would give the same movement a
    // different reversal id, and devices would no longer agree on it.
    static const QUuid space = QUuid::fromString(QStringLiteral("{4b6f0c2e-93d1-4a7e-8c55-1f2e7d9a3b60}"));
    return movementUuid.trimmed().isEmpty()
               ? QString()
               : QUuid::createUuidV5(space, QStringLiteral("reversal-of:") + movementUuid.trimmed()).toString(QUuid::WithoutBraces);
}

} // namespace

// Unlike adjustTo, this takes a signed difference and belongs to a numbered document. Its
// movements are filed under kAdjustmentRef and adjustmentNo, the pair by which reverseAdjustment
// finds them again, so both must stay as they are written here.
bool StockEngine::adjustForDocument(qint64 batchId, int wh, double delta, bool damaged, const QString& adjustmentNo,
                                    const QString& reason)
{
    // Negative differences are accepted, as they take stock away; only zero and non-finite values
    // are refused.
    if (!std::isfinite(delta) || isZero(delta))
        return fail(QStringLiteral("Quantity must be greater than zero"));
    // The number is as necessary as the reason: movements filed without it could not be traced
    // back to their document for a reversal.
    if (adjustmentNo.trimmed().isEmpty() || reason.trimmed().isEmpty())
        return fail(QStringLiteral("Adjustment reason is required"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap batch = rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    const double cost = batchPrice(batchId, warehouseBranch(wh), QStringLiteral("purchase_price"));
    if (!applyDelta(batchId, wh, QStringLiteral("good"), delta, QStringLiteral("ADJUSTMENT"), cost, 0, kAdjustmentRef,
                    adjustmentNo, reason, true))
        return false;
    // Units taken off the good shelf as damaged stay in the warehouse in another bucket. A delta
    // of -3 with damaged set writes -3 good and +3 damaged; with a positive delta the flag has no
    // effect.
    if (damaged && delta < 0
        && !applyDelta(batchId, wh, QStringLiteral("damaged"), -delta, QStringLiteral("DAMAGE"), cost, 0,
                       kAdjustmentRef, adjustmentNo, reason, true))
        return false;
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

// Undoes one item's part of an adjustment document by writing opposite movements; the originals
// stay in the ledger. Other items under the same number are untouched, so a document with several
// items needs one call for each.
bool StockEngine::reverseAdjustment(const QString& adjustmentNo, int itemId)
{
    Sp sp(*this);
    if (!sp.ok())
        return false;
    struct Move
    {
        qint64 batch;
        int wh;
        QString bucket;
        double delta;
        QString type;
        double cost;
        QString uuid;
    };
    // The movements are collected in full and the query goes out of scope before applyDelta starts
    // writing, so no read is left open on the ledger during the reversal.
    QList<Move> moves;
    {
        QSqlQuery q(database());
        // Latest first: a move into the damaged bucket is taken out of it before the good
        // stock it came from is put back.
        q.prepare(QStringLiteral("SELECT batch_id, warehouse_id, bucket, qty_delta, movement_type, unit_cost, "
                                 "COALESCE(movement_uuid,'') FROM medicine_batch_movements WHERE ref_type=? AND ref_id=? "
                                 "AND item_id=? ORDER BY id DESC"));
        q.addBindValue(kAdjustmentRef);
        q.addBindValue(adjustmentNo);
        q.addBindValue(itemId);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next())
            moves.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toDouble(),
                          q.value(4).toString(), q.value(5).toDouble(), q.value(6).toString()});
    }
    const QString note = QStringLiteral("REVERSE %1").arg(adjustmentNo);
    // Type, cost, bucket and warehouse are repeated from the original and only the sign turns. An
    // adjustment that wrote -3 good and then +3 damaged is reversed as -3 damaged and then +3
    // good.
    for (const Move& move : std::as_const(moves)) {
        // Each movement's own reversal, named by it: the adjustment reversed on two devices
        // apart gives its batches back once.
        if (!applyDelta(move.batch, move.wh, move.bucket, -move.delta, move.type, move.cost, 0,
                        kAdjustmentReversalRef, adjustmentNo, note, true, batchReversalUuid(move.uuid)))
            return false;
    }
    // When nothing was found under this number and item, no stock has changed, so the refresh is
    // skipped and the call still succeeds.
    if (!moves.isEmpty() && !refreshItemCache(itemId))
        return false;
    return sp.commit();
}

// Moves good units only, as a pair of movements that cancel out: 5 units give -5 TRANSFER_OUT at
// the source and +5 TRANSFER_IN at the destination. Both carry the same reference, which is what
// ties the two halves together.
bool StockEngine::transfer(qint64 batchId, int fromWh, int toWh, double qty, const QString& refId)
{
    if (fromWh == toWh)
        return fail(QStringLiteral("Source and destination warehouse must differ"));
    // Written as !(qty > 0) so that NaN is refused too, since every comparison with NaN is false.
    if (!(qty > 0) || !std::isfinite(qty))
        return fail(QStringLiteral("Quantity must be greater than zero"));
    // Both ends must exist and be active, and a NULL is_active counts as active. Where the
    // database has no warehouses table the check is skipped.
    if (tableExists(database(), QStringLiteral("warehouses"))) {
        for (int wh : {fromWh, toWh}) {
            if (rowOne(QStringLiteral("SELECT 1 AS x FROM warehouses WHERE id=? AND COALESCE(is_active,1)=1"), {wh})
                    .isEmpty())
                return fail(QStringLiteral("Warehouse %1 not found or inactive").arg(wh));
        }
    }
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap batch = rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    // The source branch's purchase price is used for both halves, so the goods arrive at the value
    // they left with even when the destination branch has its own price.
    const double cost = batchPrice(batchId, warehouseBranch(fromWh), QStringLiteral("purchase_price"));
    const QString ref = refId.isEmpty() ? newUuid() : refId;
    // The source is reduced first: if that is refused, the method returns before anything is added
    // at the destination.
    if (!applyDelta(batchId, fromWh, QStringLiteral("good"), -qty, QStringLiteral("TRANSFER_OUT"), cost, 0,
                    QStringLiteral("TRANSFER"), ref, QStringLiteral("To warehouse %1").arg(toWh), true))
        return false;
    if (!applyDelta(batchId, toWh, QStringLiteral("good"), qty, QStringLiteral("TRANSFER_IN"), cost, 0,
                    QStringLiteral("TRANSFER"), ref, QStringLiteral("From warehouse %1").arg(fromWh), true))
        return false;
    // One refresh covers both warehouses when they belong to the current branch, because it counts
    // the item again in all of that branch's warehouses.
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

// Empties one warehouse into another within a branch. Each bucket keeps its kind, so quarantined
// and damaged units arrive as such and do not become sellable by the move. A source without stock
// is no error: nothing is written and the call succeeds.
bool StockEngine::moveWarehouse(int fromWh, int toWh, const QString& refId)
{
    if (fromWh == toWh)
        return fail(QStringLiteral("Source and destination warehouse must differ"));
    if (warehouseBranch(fromWh) != warehouseBranch(toWh))
        return fail(QStringLiteral("Both warehouses must belong to the same branch"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    struct Held
    {
        qint64 batch = 0;
        int item = 0;
        double good = 0, quarantine = 0, damaged = 0;
    };
    // What the source holds is read in full before the first movement, because the moves below
    // change the very quantities this query selects on.
    QList<Held> held;
    {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("SELECT s.batch_id, b.item_id, s.qty_good, s.qty_quarantine, s.qty_damaged FROM "
                                 "batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "
                                 "WHERE s.warehouse_id=? AND (s.qty_good>0 OR s.qty_quarantine>0 OR s.qty_damaged>0) "
                                 "ORDER BY s.batch_id"));
        q.addBindValue(fromWh);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next())
            held.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toDouble(), q.value(3).toDouble(),
                         q.value(4).toDouble()});
    }
    // One reference is shared by every movement of the whole move, across all batches and buckets.
    const QString ref = refId.isEmpty() ? newUuid() : refId;
    const int branch = warehouseBranch(fromWh);
    // Several batches can belong to one medicine; the set makes its cache refresh run once, after
    // all of its batches have moved.
    std::set<int> items;
    for (const Held& h : std::as_const(held)) {
        const double cost = batchPrice(h.batch, branch, QStringLiteral("purchase_price"));
        // Each bucket with stock gives its own pair of movements. A batch with 12 good, 0
        // quarantined and 2 damaged writes four: -12 and +12 good, -2 and +2 damaged.
        for (const auto& [bucket, qty] : {std::pair<QString, double>{QStringLiteral("good"), h.good},
                                          {QStringLiteral("quarantine"), h.quarantine},
                                          {QStringLiteral("damaged"), h.damaged}}) {
            if (isZero(qty))
                continue;
            if (!applyDelta(h.batch, fromWh, bucket, -qty, QStringLiteral("TRANSFER_OUT"), cost, 0,
                            QStringLiteral("TRANSFER"), ref, QStringLiteral("To warehouse %1").arg(toWh), true)
                || !applyDelta(h.batch, toWh, bucket, qty, QStringLiteral("TRANSFER_IN"), cost, 0,
                               QStringLiteral("TRANSFER"), ref, QStringLiteral("From warehouse %1").arg(fromWh), true))
                return false;
        }
        items.insert(h.item);
    }
    for (const int item : items)
        if (!refreshItemCache(item))
            return false;
    return sp.commit();
}

// The shared path of markDamaged, quarantine and release. It shifts units between two buckets of
// the same batch and warehouse, so the batch's total there stays the same. The given type serves
// as both movement type and reference type, and a fresh reference joins the two halves.
bool StockEngine::moveBucket(qint64 batchId, int wh, const QString& from, const QString& to, double qty,
                             const QString& type, const QString& reason)
{
    if (!(qty > 0) || !std::isfinite(qty))
        return fail(QStringLiteral("Quantity must be greater than zero"));
    if (reason.trimmed().isEmpty())
        return fail(QStringLiteral("Reason is required"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap batch = rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    const double cost = batchPrice(batchId, warehouseBranch(wh), QStringLiteral("purchase_price"));
    const QString ref = newUuid();
    // The bucket giving up the units goes first, so a refusal there returns before the other
    // bucket gains any.
    if (!applyDelta(batchId, wh, from, -qty, type, cost, 0, type, ref, reason, true))
        return false;
    if (!applyDelta(batchId, wh, to, qty, type, cost, 0, type, ref, reason, true))
        return false;
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

// The units stay in the warehouse but stop being sellable, since sellableQty sums only the good
// bucket.
bool StockEngine::markDamaged(qint64 b, int wh, double q, const QString& why)
{
    return moveBucket(b, wh, QStringLiteral("good"), QStringLiteral("damaged"), q, QStringLiteral("DAMAGE"), why);
}

// Sets aside a quantity, not the batch: the batch status stays as it is and its remaining good
// units can still be sold. release moves the units back.
bool StockEngine::quarantine(qint64 b, int wh, double q, const QString& why)
{
    return moveBucket(b, wh, QStringLiteral("good"), QStringLiteral("quarantine"), q, QStringLiteral("QUARANTINE"),
                      why);
}

bool StockEngine::release(qint64 batchId, int wh, double q, const QString& why)
{
    const QString status = rowOne(QStringLiteral("SELECT status FROM medicine_batches WHERE id=?"), {batchId})
                               .value(QStringLiteral("status"))
                               .toString();
    // Units must not return to the good bucket while the batch itself is held back. An unknown
    // batch has an empty status and is refused here as well.
    if (status != QLatin1String("Active"))
        return fail(QStringLiteral("Batch is %1. Set batch status to Active before releasing stock").arg(status));
    return moveBucket(batchId, wh, QStringLiteral("quarantine"), QStringLiteral("good"), q, QStringLiteral("RELEASE"),
                      why);
}

// Writes a single negative movement with no counterpart, so the units leave stock altogether
// instead of changing bucket.
bool StockEngine::dispose(qint64 batchId, int wh, const QString& bucket, double qty, const QString& reason)
{
    if (!(qty > 0) || !std::isfinite(qty))
        return fail(QStringLiteral("Quantity must be greater than zero"));
    if (reason.trimmed().isEmpty())
        return fail(QStringLiteral("Reason is required"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap batch =
        rowOne(QStringLiteral("SELECT item_id,expiry_date FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    // Only the good bucket has this condition. Unexpired good units have to go through markDamaged
    // first and are then disposed of from the damaged bucket, which leaves a DAMAGE movement in
    // the ledger before the write-off.
    if (bucket == QLatin1String("good") && !isExpired(batch.value(QStringLiteral("expiry_date")).toString()))
        return fail(QStringLiteral("Only expired stock can be written off from sellable stock. Mark it damaged first"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    const double cost = batchPrice(batchId, warehouseBranch(wh), QStringLiteral("purchase_price"));
    if (!applyDelta(batchId, wh, bucket, -qty, QStringLiteral("DISPOSE"), cost, 0, QStringLiteral("DISPOSE"),
                    QString(), reason, true))
        return false;
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

// Changes no quantities, but sellableQty counts only Active batches, so leaving Active takes all
// of the batch's good units off sale at once. The item cache ignores the status and therefore
// needs no refresh here.
bool StockEngine::setBatchStatus(qint64 batchId, const QString& status, const QString& reason)
{
    // The match is case-sensitive, and release and sellableQty compare with exactly "Active", so
    // these spellings must stay the same in all places.
    static const QStringList statuses = {QStringLiteral("Active"), QStringLiteral("Quarantine"),
                                         QStringLiteral("Damaged"), QStringLiteral("Blocked")};
    if (!statuses.contains(status))
        return fail(QStringLiteral("Invalid batch status"));
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    // The tests below compare against one specific branch, so the all-branches view cannot be used
    // to change a status.
    if (branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return fail(QStringLiteral("Batch status changes require an authorized current branch"));
    const QVariantMap batch = rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {batchId});
    if (batch.isEmpty()
        || !DatabaseManager::instance().isItemAssignedToBranch(batch.value(QStringLiteral("item_id")).toInt(), branch))
        return fail(QStringLiteral("Batch is not assigned to the current branch"));
    // The status is one value for every branch: a batch another branch prices or holds
    // stock of is not this branch's alone to block or release.
    if (!rowOne(QStringLiteral("SELECT 1 AS x FROM medicine_batch_branch_prices WHERE batch_id=? AND branch_id<>? "
                               "UNION ALL SELECT 1 FROM batch_warehouse_stock WHERE batch_id=? AND branch_id<>? AND "
                               "(qty_good+qty_quarantine+qty_damaged)>0 LIMIT 1"),
                {batchId, branch, batchId, branch})
             .isEmpty())
        return fail(QStringLiteral("This batch is shared with another branch; its global status cannot be changed "
                                   "safely."));
    // The status and its queued batch record stand or fall together.
    Sp sp(*this);
    if (!sp.ok())
        return false;
    // A given reason replaces the batch's notes; an empty one becomes NULL through NULLIF, and
    // COALESCE then keeps the notes already there.
    if (!exec(QStringLiteral("UPDATE medicine_batches SET status=?, notes=COALESCE(NULLIF(?,''),notes), "
                             "updated_at=datetime('now','localtime') WHERE id=?"),
              {status, reason, batchId}))
        return false;
    if (!emitBatch(batchId))
        return false;
    return sp.commit();
}

} // namespace Pharmacy
