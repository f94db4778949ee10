// Stock coming in by batch: purchase receipts and opening stock.

#include "pharmacy/pharmacystockengine.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacysettings.h"

#include <cmath>

namespace Pharmacy {

// Receives under the PURCHASE movement type and leaves expired batches subject to the blockExpired
// setting.
bool StockEngine::receivePurchase(const PurchaseReceipt& r, qint64* batchId, double* effectiveCost)
{
    return receiveImpl(r, QStringLiteral("PURCHASE"), false, batchId, effectiveCost);
}

// Wraps the values in a receipt so opening stock gets the same checks, batch identity and costing
// as a purchase. Expired stock is let in whatever the setting says, because it may already be on
// the shelf. "OPENING" serves as the purchase reference.
bool StockEngine::openingStock(int itemId, int warehouseId, double qty, double unitCost, double mrp,
                               const QString& batchNo, const QString& expiryDate, const QString& mfgDate)
{
    PurchaseReceipt r;
    r.purchaseId = QStringLiteral("OPENING");
    r.itemId = itemId;
    r.warehouseId = warehouseId;
    r.qty = qty;
    r.rate = unitCost;
    r.mrp = mrp;
    r.batchNo = batchNo;
    r.expiryDate = expiryDate;
    r.mfgDate = mfgDate;
    return receiveImpl(r, QStringLiteral("OPENING"), true, nullptr, nullptr);
}

// Checks the input before opening the savepoint, then finds or creates the batch, values it for
// the branch, posts the movements and updates the purchase line and item cache. The two outputs
// are written only after the commit, so a failed receipt leaves them as they were.
bool StockEngine::receiveImpl(const PurchaseReceipt& r, const QString& paidType, bool allowExpired, qint64* outBatch,
                              double* outCost)
{
    if (r.itemId <= 0)
        return fail(QStringLiteral("Medicine is required"));
    if (r.warehouseId <= 0)
        return fail(QStringLiteral("Warehouse is required"));
    // NaN compares false everywhere below, so a non-number is refused with the negatives.
    if (!(r.qty >= 0) || !(r.freeQty >= 0) || !(r.rate >= 0) || !(r.tradeDiscount >= 0))
        return fail(QStringLiteral("Quantity, free quantity, rate and discount cannot be negative"));
    // A receipt of free goods alone passes: quantity 0 with 5 free makes 5.
    if (!(r.qty + r.freeQty > 0))
        return fail(QStringLiteral("Quantity must be greater than zero"));
    // For 10 units at 5 the discount may reach 50; the tolerance lets a full discount through
    // despite floating-point error.
    if (r.tradeDiscount > r.qty * r.rate + kBatchQtyTolerance)
        return fail(QStringLiteral("Trade discount cannot exceed the line amount"));
    // Trimmed and uppercased as in batchUuidFromKey, so the stored number has the form that goes
    // into the identity.
    const QString batchNo = r.batchNo.trimmed().toUpper();
    if (batchNo.isEmpty())
        return fail(QStringLiteral("Batch number is required"));
    // Has to come before the batch lookup: "3/2026" and "2026-03-31" must lead to the same batch.
    const QString expiry = normalizeExpiry(r.expiryDate);
    if (expiry.isEmpty())
        return fail(QStringLiteral("Valid expiry date is required"));

    // Optional: blank text leaves this empty and is stored as NULL, while text that cannot be read
    // is refused.
    QString mfg;
    const QString mfgText = r.mfgDate.trimmed();
    if (!mfgText.isEmpty()) {
        // Qt's ISO reading also takes "2026/01/05" and "2026-01-05 approx"; only a whole date
        // is one, and it is stored the one way every date read expects.
        const QDate typed = mfgText.size() == 10 ? QDate::fromString(mfgText, Qt::ISODate) : QDate();
        if (typed.isValid()) {
            mfg = typed.toString(QStringLiteral("yyyy-MM-dd"));
        } else {
            // A month and year means the first day of that month.
            const QString monthEnd = normalizeExpiry(mfgText);
            // The month's last day is cut back to its year and month: "2026-01-31" gives
            // "2026-01-" and then "2026-01-01".
            if (!monthEnd.isEmpty())
                mfg = monthEnd.left(8) + QStringLiteral("01");
        }
        if (mfg.isEmpty())
            return fail(QStringLiteral("Manufacturing date is invalid"));
        // Equal dates are refused too. Both strings are normalized by now, so both parse.
        if (QDate::fromString(mfg, Qt::ISODate) >= QDate::fromString(expiry, Qt::ISODate))
            return fail(QStringLiteral("Expiry date must be after manufacturing date"));
    }

    const Config cfg = loadConfig(database());
    if (!allowExpired && cfg.blockExpired && isExpired(expiry))
        return fail(QStringLiteral("Cannot receive an already expired batch (%1)").arg(expiry));
    if (rowOne(QStringLiteral("SELECT 1 AS x FROM medicine_details WHERE item_id=?"), {r.itemId}).isEmpty())
        return fail(QStringLiteral("Item is not set up as a medicine"));

    // An unknown or inactive warehouse yields 0 here and is refused by the branch check below.
    const int branchId = rowOne(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=? AND is_active=1"),
                                {r.warehouseId})
                             .value(QStringLiteral("branch_id"))
                             .toInt();
    const BranchContext& ctx = BranchContext::instance();
    // Stock can be received only into the branch now selected, not while all branches are shown,
    // and only for an item assigned to that branch.
    if (branchId < 1 || branchId != ctx.branchId() || ctx.isAllBranches() || !ctx.canAccessBranch(branchId)
        || !DatabaseManager::instance().isItemAssignedToBranch(r.itemId, branchId))
        return fail(QStringLiteral("Pharmacy purchase requires an assigned product and current-branch warehouse"));

    Sp sp(*this);
    if (!sp.ok())
        return false;

    // The one cost used for revaluing the batch, for both movements and for the purchase line, so
    // free units enter at the same unit cost as paid ones.
    const double eff = effectiveUnitCost(r.qty, r.freeQty, r.rate, r.tradeDiscount);
    // The identity comes from item, batch number and expiry, so a repeat delivery joins the
    // existing batch, while the same number with another expiry makes a new one.
    const QString uuid = batchUuidFor(r.itemId, batchNo, expiry);
    qint64 bid = rowOne(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"), {uuid})
                     .value(QStringLiteral("id"))
                     .toLongLong();
    const double newQty = r.qty + r.freeQty;
    // A null MRP keeps what the branch already has.
    const QVariant mrp = r.mrp > 0 ? QVariant(r4(r.mrp)) : QVariant(QMetaType::fromType<double>());

    if (bid != 0) {
        const QVariantMap held = rowOne(
            QStringLiteral("SELECT b.purchase_price AS c, b.status AS st, COALESCE((SELECT "
                           "SUM(qty_good+qty_quarantine+qty_damaged) FROM batch_warehouse_stock WHERE "
                           "batch_id=b.id AND branch_id=?),0) AS t FROM medicine_batches b WHERE b.id=?"),
            {branchId, bid});
        if (held.isEmpty())
            return fail(QStringLiteral("Batch not found"));
        if (held.value(QStringLiteral("st")).toString() == QLatin1String("Blocked"))
            return fail(QStringLiteral("Batch %1 is blocked").arg(batchNo));
        // Counts good, quarantined and damaged stock of this branch only. With 10 held at 5 and 20
        // arriving at 8, the new price is (20*8 + 10*5) / 30 = 7. With nothing held, the old price
        // is ignored and the new cost stands alone.
        const double t = held.value(QStringLiteral("t")).toDouble();
        const double c = t > 0 ? batchPrice(bid, branchId, QStringLiteral("purchase_price")) : eff;
        // A price that is not finite would spoil the average, so the receipt stops; an error
        // already set is passed on in preference to the general text.
        if (!std::isfinite(c)) {
            return fail(m_err.isEmpty() ? QStringLiteral("Branch valuation is required before receiving this batch")
                                        : m_err);
        }
        // What the branch already holds is revalued together with the new units.
        const double wac = t > 0 ? (newQty * eff + t * c) / (t + newQty) : eff;
        // A blank supplier keeps the stored one. The batch's dates and first purchase reference
        // are not touched by later receipts.
        if (!exec(QStringLiteral("UPDATE medicine_batches SET supplier_id=COALESCE(NULLIF(?,''),supplier_id), "
                                 "updated_at=datetime('now','localtime') WHERE id=?"),
                  {r.supplierId, bid}))
            return false;
        if (!setBatchBranchPrices(bid, branchId, r4(wac), mrp))
            return false;
    } else {
        // The batch's own price columns stay 0: its valuation is per branch.
        if (!exec(QStringLiteral("INSERT INTO medicine_batches(uuid,item_id,batch_no,mfg_date,expiry_date,"
                                 "purchase_price,mrp,supplier_id,purchase_id) VALUES(?,?,?,?,?,?,?,?,?)"),
                  {uuid, r.itemId, batchNo, mfg.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(mfg),
                   expiry, 0, 0, r.supplierId, r.purchaseId}))
            return false;
        // The row id is read back through the uuid, the key the batch was inserted under.
        bid = rowOne(QStringLiteral("SELECT id FROM medicine_batches WHERE uuid=?"), {uuid})
                  .value(QStringLiteral("id"))
                  .toLongLong();
        if (bid == 0)
            return fail(QStringLiteral("Batch not found"));
    }

    // A new batch has had no branch price set so far, so it gets its first one here, before any
    // movement is posted.
    if (rowOne(QStringLiteral("SELECT 1 AS x FROM medicine_batch_branch_prices WHERE batch_id=? AND branch_id=?"),
               {bid, branchId})
            .isEmpty()) {
        if (!setBatchBranchPrices(bid, branchId, r4(eff), mrp))
            return false;
    }

    // Paid and free quantities become separate movements, the second with "_FREE" added to its
    // type, so the ledger can tell them apart. Opening stock too is filed under the PURCHASE
    // reference type.
    if (r.qty > 0
        && !applyDelta(bid, r.warehouseId, QStringLiteral("good"), r.qty, paidType, eff, 0,
                       QStringLiteral("PURCHASE"), r.purchaseId, QString(), true))
        return false;
    if (r.freeQty > 0
        && !applyDelta(bid, r.warehouseId, QStringLiteral("good"), r.freeQty, paidType + QStringLiteral("_FREE"), eff,
                       0, QStringLiteral("PURCHASE"), r.purchaseId, QStringLiteral("Free / bonus quantity"), true))
        return false;

    // Without a purchase line, there is nothing to write back. Otherwise the line takes the
    // normalized batch values and the rounded cost.
    if (r.purchaseLineId >= 1
        && !exec(QStringLiteral("UPDATE purchase_lines SET batch_id=?,batch_no=?,mfg_date=?,expiry_date=?,free_qty=?,"
                                "trade_discount=?,mrp=?,effective_cost=?,entry_unit=?,entry_qty=?,warehouse_id=? "
                                "WHERE id=?"),
                 {bid, batchNo, mfg.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(mfg), expiry,
                  r.freeQty, r.tradeDiscount, r.mrp, r4(eff), r.entryUnit, r.entryQty, r.warehouseId,
                  r.purchaseLineId}))
        return false;

    // Runs after both movements so that the cache reflects the full receipt.
    if (!refreshItemCache(r.itemId))
        return false;
    // The batch record is queued inside the savepoint so it stands or falls with the receipt.
    if (!emitBatch(bid))
        return false;
    if (!sp.commit())
        return false;
    // Either output pointer may be null.
    if (outBatch)
        *outBatch = bid;
    if (outCost)
        *outCost = r4(eff);
    return true;
}

} // namespace Pharmacy
