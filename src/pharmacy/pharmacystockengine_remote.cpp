// Batches and movements written on other devices, applied here once each.

#include "pharmacy/pharmacystockengine.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/returns/medicinereturncost.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockmeetings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Pharmacy {

namespace {

// Compared exactly, including case, with the status a remote record carries.
const QStringList kStatuses = {QStringLiteral("Active"), QStringLiteral("Quarantine"), QStringLiteral("Damaged"),
                               QStringLiteral("Blocked")};

// A missing key becomes a typed null for binding; a value that is present, even empty text, passes
// through unchanged.
QVariant valueOrNull(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.isValid() ? v : QVariant(QMetaType::fromType<QString>());
}

// Keeps a missing or null number distinct from a real 0, which matters for prices.
QVariant numberOrNull(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.isValid() && !v.isNull() ? QVariant(v.toDouble()) : QVariant(QMetaType::fromType<double>());
}

} // namespace

// Inserts or updates a batch by its uuid. A batch already here takes only status, notes, branch
// prices and checked shortfalls from the record; its number, dates and supplier stay as they are.
// A failure at any point returns before the commit.
bool StockEngine::applyRemoteBatch(const QVariantMap& b, qint64* localId)
{
    const QString uuid = b.value(QStringLiteral("uuid")).toString();
    if (uuid.isEmpty())
        return fail(QStringLiteral("Remote batch has no uuid"));
    const int itemId = b.value(QStringLiteral("item_id")).toInt();
    if (rowOne(QStringLiteral("SELECT 1 AS x FROM items WHERE id=?"), {itemId}).isEmpty())
        return fail(QStringLiteral("Remote batch references an unknown item (sync items first)"));
    const QVariantMap existing = rowOne(QStringLiteral("SELECT id,item_id FROM medicine_batches WHERE uuid=?"), {uuid});
    // No matching row reads as 0, which below means the batch is to be inserted.
    qint64 id = existing.value(QStringLiteral("id")).toLongLong();
    // A batch belongs to one medicine for good: a record naming another is not this batch.
    if (id != 0 && existing.value(QStringLiteral("item_id")).toInt() != itemId)
        return fail(QStringLiteral("Remote batch belongs to another item"));
    // A status the record carries must be one of the four; a record without one keeps the
    // batch's own (a Blocked batch stays blocked until a record says otherwise).
    const bool hasStatus = b.contains(QStringLiteral("status"));
    const QString status = hasStatus ? b.value(QStringLiteral("status")).toString() : QStringLiteral("Active");
    if (hasStatus && !kStatuses.contains(status))
        return fail(QStringLiteral("Remote batch has an invalid status: ") + status);
    const QVariantList branchPrices = b.value(QStringLiteral("branch_prices")).toList();

    Sp sp(*this);
    if (!sp.ok())
        return false;
    if (id != 0) {
        // Only fields present in the record are updated. The two lists must grow in step, because
        // values are bound by position and the id for the WHERE clause goes last.
        QStringList sets;
        QVariantList binds;
        if (hasStatus) {
            sets << QStringLiteral("status=?");
            binds << status;
        }
        if (b.contains(QStringLiteral("notes"))) {
            sets << QStringLiteral("notes=?");
            binds << valueOrNull(b, QStringLiteral("notes"));
        }
        // With nothing to change, updated_at is left alone as well.
        if (!sets.isEmpty()) {
            binds << id;
            if (!exec(QStringLiteral("UPDATE medicine_batches SET %1,updated_at=datetime('now','localtime') WHERE id=?")
                          .arg(sets.join(QLatin1Char(','))),
                      binds))
                return false;
        }
    } else {
        // A record without branch prices supplies the batch's own price columns. One that has them
        // stores 0 there, because its valuation is written per branch in the loop below.
        const bool ownPrices = branchPrices.isEmpty();
        if (!exec(QStringLiteral("INSERT INTO medicine_batches(uuid,item_id,batch_no,mfg_date,expiry_date,purchase_price,"
                                 "mrp,supplier_id,purchase_id,status,notes) VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
                  {uuid, itemId, valueOrNull(b, QStringLiteral("batch_no")), valueOrNull(b, QStringLiteral("mfg_date")),
                   valueOrNull(b, QStringLiteral("expiry_date")),
                   ownPrices ? valueOrNull(b, QStringLiteral("purchase_price")) : QVariant(0),
                   ownPrices ? valueOrNull(b, QStringLiteral("mrp")) : QVariant(0),
                   valueOrNull(b, QStringLiteral("supplier_id")), valueOrNull(b, QStringLiteral("purchase_id")), status,
                   valueOrNull(b, QStringLiteral("notes"))}))
            return false;
        id = rowOne(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"), {uuid})
                 .value(QStringLiteral("id"))
                 .toLongLong();
    }
    // Branches are named by uuid and translated to the local id. One that is unknown, inactive,
    // deleted or not assigned the item refuses the whole record, including prices set earlier in
    // the loop.
    for (const QVariant& entry : branchPrices) {
        const QVariantMap price = entry.toMap();
        const int branchId =
            rowOne(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND status='Active' AND "
                                  "(deleted_at IS NULL OR deleted_at='')"),
                   {price.value(QStringLiteral("branch_uuid")).toString()})
                .value(QStringLiteral("id"))
                .toInt();
        if (branchId < 1 || !DatabaseManager::instance().isItemAssignedToBranch(itemId, branchId))
            return fail(QStringLiteral("Remote batch valuation references an unknown or unassigned branch"));
        if (!setBatchBranchPrices(id, branchId, numberOrNull(price, QStringLiteral("purchase_price")),
                                  numberOrNull(price, QStringLiteral("mrp"))))
            return false;
    }
    // What the owner checked of the batch oversold, on another device: checked here too.
    if (b.contains(QStringLiteral("checked_shortfalls"))
        && !StockMeetings::takeChecked(database(), uuid, b.value(QStringLiteral("checked_shortfalls"))))
        return fail(QStringLiteral("The batch's checked shortfall could not be taken."));
    if (!sp.commit())
        return false;
    // Set after the commit, so the caller does not get the id of a batch that was not kept.
    if (localId)
        *localId = id;
    return true;
}

// Validates the movement, then looks for its uuid. An exact repeat succeeds without change, a
// movement stored cut short is made whole, and any other difference is refused. A new one goes
// through applyDelta, and then the return data and the item's cache are brought up to date, all in
// one savepoint.
bool StockEngine::applyRemoteMovement(const QVariantMap& m)
{
    const QString muid = m.value(QStringLiteral("movement_uuid")).toString();
    if (muid.isEmpty())
        return fail(QStringLiteral("Remote movement has no uuid"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QString batchUuid = m.value(QStringLiteral("batch_uuid")).toString();
    const qint64 bid = rowOne(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"), {batchUuid})
                           .value(QStringLiteral("id"))
                           .toLongLong();
    // Batches must be applied before their movements, since the local batch id is found through
    // the uuid.
    if (bid == 0)
        return fail(QStringLiteral("Remote movement references an unknown batch (sync batches first)"));
    const int wh = m.value(QStringLiteral("warehouse_id")).toInt();
    const int branchId = m.value(QStringLiteral("branch_id")).toInt();
    // The warehouse must belong to the branch the movement names, or stock would be booked under
    // the wrong owner.
    if (branchId < 1
        || rowOne(QStringLiteral("SELECT 1 AS x FROM warehouses WHERE id=? AND branch_id=?"), {wh, branchId}).isEmpty())
        return fail(QStringLiteral("Remote pharmacy movement has an invalid branch or warehouse owner"));
    // A record that names no bucket means good stock.
    const QString bucket =
        m.contains(QStringLiteral("bucket")) ? m.value(QStringLiteral("bucket")).toString() : QStringLiteral("good");
    // Used only to test the name: an unknown bucket is refused before anything is stored.
    const QString col = bucketCol(bucket);
    if (col.isEmpty())
        return fail(QStringLiteral("Invalid bucket in remote movement"));
    const double rawDelta = m.value(QStringLiteral("qty_delta")).toDouble();
    const double unitCost = m.value(QStringLiteral("unit_cost"), 0).toDouble();
    const double unitPrice = m.value(QStringLiteral("unit_price"), 0).toDouble();
    // NaN would slip past plain comparisons, so cost and price are tested for being finite first.
    // If absent they read as 0, which is accepted.
    if (!Money::plausibleQuantity(rawDelta) || !std::isfinite(unitCost) || unitCost < 0
        || unitCost > Money::kMaxQuantity || !std::isfinite(unitPrice) || unitPrice < 0
        || unitPrice > Money::kMaxQuantity)
        return fail(QStringLiteral("Remote pharmacy movement contains an invalid quantity or valuation"));
    // Rounding comes before the zero test: 0.00004 rounds to 0 and is refused. A missing quantity
    // reads as 0 and ends the same way.
    const double delta = r4(rawDelta);
    if (isZero(delta))
        return fail(QStringLiteral("Remote pharmacy movement quantity must be nonzero"));
    const QString type = m.value(QStringLiteral("movement_type")).toString();
    const QString refType = m.value(QStringLiteral("ref_type")).toString();
    const QString refId = m.value(QStringLiteral("ref_id")).toString();

    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT batch_id,warehouse_id,branch_id,bucket,qty_delta,movement_type,unit_cost,unit_price,"
                             "COALESCE(ref_type,''),COALESCE(ref_id,'') FROM medicine_batch_movements "
                             "WHERE movement_uuid=?"));
    q.addBindValue(muid);
    if (!q.exec())
        return fail(q.lastError().text());
    if (q.next()) {
        // Quantity is left out so it can be judged separately. Costs may differ by half of the
        // fourth decimal, which allows for rounding to four places. Note and creation time are not
        // compared.
        const bool sameExceptQty = q.value(0).toLongLong() == bid && q.value(1).toInt() == wh
                                   && q.value(2).toInt() == branchId && q.value(3).toString() == bucket
                                   && q.value(5).toString() == type && std::fabs(q.value(6).toDouble() - unitCost) <= 5e-5
                                   && std::fabs(q.value(7).toDouble() - unitPrice) <= 5e-5
                                   && q.value(8).toString() == refType && q.value(9).toString() == refId;
        const bool sameQty = std::fabs(q.value(4).toDouble() - delta) <= 5e-5;
        // Delivery may be repeated: the second time reports success and posts nothing.
        if (sameExceptQty && sameQty)
            return sp.commit();
        // A movement an earlier release stored with what it could take (stopping at zero)
        // has its shortfall row: delivered again, it is stored whole and its ledger gone
        // through again.
        const QVariantMap stopped = rowOne(QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(shortfall_qty),0) AS s FROM "
                                                          "pharmacy_stock_conflicts WHERE movement_uuid=?"),
                                           {muid});
        // The shortfalls are positive, so subtracting them from the stored quantity restores the
        // original. Stored -3 with a shortfall of 2 gives -5 and matches a delivered -5; a
        // delivered -6 is refused as a conflict.
        const bool clampedBefore = sameExceptQty && stopped.value(QStringLiteral("n")).toInt() > 0
                                   && std::fabs(q.value(4).toDouble() - stopped.value(QStringLiteral("s")).toDouble() - delta)
                                          <= 5e-5;
        if (!clampedBefore)
            return fail(QStringLiteral("Remote pharmacy movement UUID conflicts with an existing transaction"));
        q.finish();
        // The full quantity must be stored before the replay, which reads it from the table and
        // rewrites the shortfall rows.
        if (!exec(QStringLiteral("UPDATE medicine_batch_movements SET qty_delta=? WHERE movement_uuid=?"), {delta, muid})
            || !replayLedger(bid, wh, branchId, bucket))
            return false;
        return sp.commit();
    }

    // Stored whole: where the batch holds less here, the ledger keeps what it lacked as the
    // movement's shortfall and lists the batch.
    // A return's movement names the sold line it took back; the line (which travelled with
    // its sale) counts it here too.
    const QString saleLine = m.value(QStringLiteral("sale_line_uuid")).toString();
    // Read as a double and accepted only when finite, positive and below 9e15, where whole numbers
    // are still exact in a double and fit a qint64. A missing or unusable time becomes 0.
    const double ledgerAt = m.value(QStringLiteral("ledger_at")).toDouble();
    m_pulledLedgerAt = std::isfinite(ledgerAt) && ledgerAt > 0 && ledgerAt < 9e15 ? qint64(ledgerAt) : 0;
    const bool applied = applyDelta(bid, wh, bucket, delta, type, unitCost, unitPrice, refType, refId,
                                    m.value(QStringLiteral("note")).toString(), false, muid,
                                    m.value(QStringLiteral("created_at")).toString(), false, branchId, saleLine);
    // Cleared whether or not the movement was applied, so that its ledger time cannot carry over
    // to the next one posted through this engine.
    m_pulledLedgerAt = 0;
    // The sold line is recounted only once the movement is stored, because a failed applyDelta
    // ends the test first.
    if (!applied || !refreshReturned(saleLine))
        return false;
    // A return's movement (or one moving what it took back beyond its sold batch): the
    // return's medicine lines carry what its movements now give back.
    QString settleErr;
    // Both the movement type and the reference type must say SALE_RETURN; the reference id is then
    // handed on as the return to settle.
    if (type == QLatin1String("SALE_RETURN") && refType == QLatin1String("SALE_RETURN")
        && !MedicineReturnCost::settle(database(), refId, &settleErr))
        return fail(settleErr);
    // The movement knows its batch, not its item, so the item is looked up for the cache refresh.
    const int itemId = rowOne(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"), {bid})
                           .value(QStringLiteral("item_id"))
                           .toInt();
    // The stock triggers take warehouse cache writes only for the selected branch; a
    // movement of another branch refreshes that branch's cache under its override.
    if (branchId != BranchContext::instance().branchId()) {
        // The refresh reports failure through m_err, so the callback copies that text into the
        // override's own error; otherwise the cause would not reach the caller.
        QString err;
        if (!DatabaseManager::instance().withStockBranchOverride(
                branchId, [&](QString* e) {
                    if (refreshItemCacheForBranch(itemId, branchId))
                        return true;
                    *e = m_err;
                    return false;
                },
                &err))
            return fail(err);
    } else if (!refreshItemCacheForBranch(itemId, branchId)) {
        return false;
    }
    // Reached only when the movement, the return data and the cache have all been written.
    return sp.commit();
}

} // namespace Pharmacy
