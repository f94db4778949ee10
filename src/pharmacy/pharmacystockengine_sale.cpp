// Which batches a medicine sale line takes its stock from, and the booking of the sale
// against them.

#include "pharmacy/pharmacystockengine.h"

#include "data/branches/branchcontext.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysettings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Pharmacy {

// Reads the settings on each call, which suits a single check. Loops over batches should load them
// once and use the overload below.
bool StockEngine::checkSellable(const QVariantMap& b, QString* why) const
{
    return checkSellable(b, loadConfig(database()), why);
}

// Expects batch_no, status and expiry_date in the map. A map without a status is refused, since
// the empty text is not Active. The reason goes to why if given, not to the engine's error, so
// callers pass it on themselves.
bool StockEngine::checkSellable(const QVariantMap& b, const Config& cfg, QString* why) const
{
    const QString batchNo = b.value(QStringLiteral("batch_no")).toString();
    const QString status = b.value(QStringLiteral("status")).toString();
    if (status != QLatin1String("Active")) {
        if (why)
            *why = QStringLiteral("Batch %1 is %2 and cannot be sold").arg(batchNo, status);
        return false;
    }
    const QString expiry = b.value(QStringLiteral("expiry_date")).toString();
    // An expired batch is refused only while both settings are on; with either one off its date
    // does not stop the sale.
    if (cfg.expiryTracking && cfg.blockExpired && isExpired(expiry)) {
        if (why)
            *why = QStringLiteral("Batch %1 expired on %2 and cannot be sold").arg(batchNo, expiry);
        return false;
    }
    return true;
}

// Returns the branch id of the warehouse, not the warehouse id, or 0 when stock may not be sold
// from it. The warehouse must be active and belong to the branch now selected, and the user must
// have access to that branch.
int StockEngine::currentBranchWarehouse(int wh) const
{
    const int branch = rowOne(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=? AND is_active=1"), {wh})
                           .value(QStringLiteral("branch_id"))
                           .toInt();
    const BranchContext& ctx = BranchContext::instance();
    // A missing or inactive warehouse yields branch 0 and stops at the first test. The
    // all-branches view is refused too, as it stands for no single branch to sell from.
    if (branch < 1 || branch != ctx.branchId() || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return 0;
    return branch;
}

// Plans which batches cover qty without writing or reserving anything; commitSale does the
// booking. held gives, per batch id, stock to be treated as already spoken for. The plan covers
// the whole quantity or the call fails with out empty.
bool StockEngine::allocate(int itemId, int wh, double qty, QList<Allocation>* out,
                           const QHash<qint64, double>& held) const
{
    if (!out)
        return fail(QStringLiteral("internal: out is null"));
    out->clear();
    if (!std::isfinite(qty) || std::fabs(qty) >= 9e14)
        return fail(QStringLiteral("Quantity must be greater than zero"));
    const double need = r4(qty);
    if (!(need > 0))
        return fail(QStringLiteral("Quantity must be greater than zero"));
    const int branch = currentBranchWarehouse(wh);
    if (branch == 0)
        return fail(QStringLiteral("Pharmacy allocation requires a current-branch warehouse"));
    const Config cfg = loadConfig(database());

    QString sql = QStringLiteral("SELECT b.id,b.batch_no,b.expiry_date,s.qty_good FROM medicine_batches b JOIN "
                                 "batch_warehouse_stock s ON s.batch_id=b.id WHERE b.item_id=? AND "
                                 "s.warehouse_id=? AND s.branch_id=? AND s.qty_good>0 AND b.status='Active'");
    QVariantList binds = {itemId, wh, branch};
    if (cfg.expiryTracking && cfg.blockExpired) {
        // ISO dates sort as text in calendar order, so a plain comparison is enough. A batch that
        // expires today still qualifies.
        sql += QStringLiteral(" AND b.expiry_date >= ?");
        binds << today().toString(Qt::ISODate);
    }
    // Earliest expiry goes first when that setting is on, otherwise the lowest batch id. The id
    // also breaks ties between equal dates, so the same stock gives the same plan.
    sql += cfg.fefoSelling ? QStringLiteral(" ORDER BY b.expiry_date ASC, b.id ASC") : QStringLiteral(" ORDER BY b.id ASC");
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return fail(q.lastError().text());

    double remaining = need;
    double available = 0;
    while (q.next()) {
        const qint64 batchId = q.value(0).toLongLong();
        // With 10 good and 4 held, 6 can be taken. A batch that is held in full is passed over and
        // does not count as available.
        const double good = r4(q.value(3).toDouble() - held.value(batchId, 0.0));
        if (good <= kBatchQtyZero)
            continue;
        available += good;
        if (remaining <= kBatchQtyZero)
            continue; // read on only to report what was available
        // For a need of 8 with batches of 5 and 6, the first gives 5 and the second 3, while
        // available ends at 11.
        const double take = std::min(remaining, good);
        const double cost = batchPrice(batchId, branch, QStringLiteral("purchase_price"));
        // The mrp is looked up only when the cost was found, so a second lookup cannot replace the
        // reason the first one left. A failed cost is carried into mrp and caught by the test
        // below.
        const double mrp = std::isfinite(cost) ? batchPrice(batchId, branch, QStringLiteral("mrp")) : cost;
        if (!std::isfinite(cost) || !std::isfinite(mrp)) {
            out->clear();
            return false; // the valuation's reason is in m_err
        }
        Allocation a;
        a.batchId = batchId;
        a.batchNo = q.value(1).toString();
        a.expiryDate = q.value(2).toString();
        a.qty = r4(take);
        a.unitCost = cost;
        a.mrp = mrp;
        out->append(a);
        remaining = r4(remaining - take);
    }
    if (remaining > kBatchQtyZero) {
        out->clear();
        return fail(QStringLiteral("Insufficient sellable stock: need %1, available %2 (expired, quarantined and "
                                   "damaged stock cannot be sold)")
                        .arg(QString::number(need, 'g', 6), QString::number(available, 'g', 6)));
    }
    return true;
}

// Plans a sale from batches the user chose, under the same stock and valuation rules as allocate.
// One bad pick refuses them all and leaves out empty.
bool StockEngine::allocateManual(int itemId, int wh, const QList<ManualPick>& picks, QList<Allocation>* out,
                                 const QHash<qint64, double>& held) const
{
    if (!out)
        return fail(QStringLiteral("internal: out is null"));
    out->clear();
    if (picks.isEmpty())
        return fail(QStringLiteral("No batch selected"));
    const int branch = currentBranchWarehouse(wh);
    if (branch == 0)
        return fail(QStringLiteral("Pharmacy allocation requires a current-branch warehouse"));
    // One reading of the settings serves every pick of the operation.
    const Config cfg = loadConfig(database());
    QList<qint64> seen;
    auto refuse = [&](const QString& msg) {
        out->clear();
        return fail(msg);
    };
    for (const ManualPick& pick : picks) {
        // Each pick is checked against the batch's full stock. Two picks of 6 from a batch of 10
        // would both pass alone and together take 12, so a batch may appear once.
        if (seen.contains(pick.first))
            return refuse(QStringLiteral("Same batch selected twice"));
        seen << pick.first;
        if (!(pick.second > 0) || !std::isfinite(pick.second) || pick.second >= 9e14)
            return refuse(QStringLiteral("Quantity must be greater than zero"));
        // The LEFT JOIN keeps a batch that has no stock row in this warehouse, with quantity 0, so
        // the user is told how little is available and not that the batch does not exist. A batch
        // of another medicine is not found.
        const QVariantMap b = rowOne(
            QStringLiteral("SELECT b.id,b.batch_no,b.expiry_date,b.status,COALESCE(s.qty_good,0) AS qty_good FROM "
                           "medicine_batches b LEFT JOIN batch_warehouse_stock s ON s.batch_id=b.id AND "
                           "s.warehouse_id=? AND s.branch_id=? WHERE b.id=? AND b.item_id=?"),
            {wh, branch, pick.first, itemId});
        if (b.isEmpty())
            return refuse(QStringLiteral("Batch not found for this medicine"));
        QString why;
        if (!checkSellable(b, cfg, &why))
            return refuse(why);
        const double good = r4(b.value(QStringLiteral("qty_good")).toDouble() - held.value(pick.first, 0.0));
        if (pick.second > good + kBatchQtyZero) {
            // The shortest exact form is printed, not six digits as in allocate, so the figure
            // shown is the one the pick was compared with.
            return refuse(QStringLiteral("Batch %1 has only %2 available")
                              .arg(b.value(QStringLiteral("batch_no")).toString(),
                                   QString::number(good, 'g', QLocale::FloatingPointShortest)));
        }
        const double cost = batchPrice(pick.first, branch, QStringLiteral("purchase_price"));
        const double mrp = std::isfinite(cost) ? batchPrice(pick.first, branch, QStringLiteral("mrp")) : cost;
        if (!std::isfinite(cost) || !std::isfinite(mrp)) {
            out->clear();
            return false;
        }
        Allocation a;
        a.batchId = pick.first;
        a.batchNo = b.value(QStringLiteral("batch_no")).toString();
        a.expiryDate = b.value(QStringLiteral("expiry_date")).toString();
        a.qty = r4(pick.second);
        a.unitCost = cost;
        a.mrp = mrp;
        out->append(a);
    }
    return true;
}

// Books a plan: for each batch, a SALE movement and a sale_line_batches row. reverseSale and
// returnSale work from those rows, so a movement without its row could not be taken back through
// them.
bool StockEngine::commitSale(const QString& saleId, qint64 saleLineId, int itemId, int wh,
                             const QList<Allocation>& allocs, double unitPrice)
{
    if (allocs.isEmpty())
        return fail(QStringLiteral("Nothing to sell"));
    const int branch = currentBranchWarehouse(wh);
    if (branch == 0)
        return fail(QStringLiteral("Pharmacy sale requires a current-branch warehouse"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const Config cfg = loadConfig(database());
    for (const Allocation& a : allocs) {
        // The batch is read again and checked again, since the plan may have been made earlier and
        // the status or date may have changed. The batch number and expiry stored with the sale
        // come from this reading, not from the plan.
        const QVariantMap b = rowOne(QStringLiteral("SELECT id,batch_no,expiry_date,status,purchase_price FROM "
                                                    "medicine_batches WHERE id=? AND item_id=?"),
                                     {a.batchId, itemId});
        if (b.isEmpty())
            return fail(QStringLiteral("Batch not found"));
        QString why;
        if (!checkSellable(b, cfg, &why))
            return fail(why);
        // A missing valuation is refused by the ledger write with the valuation's reason.
        const double cost = batchPrice(a.batchId, branch, QStringLiteral("purchase_price"));
        if (!applyDelta(a.batchId, wh, QStringLiteral("good"), -a.qty, QStringLiteral("SALE"), cost, unitPrice,
                        QStringLiteral("SALE"), saleId, QString(), true))
            return false;
        // The branch is written with the row: per-branch sale histories and returns select on it.
        if (!exec(QStringLiteral("INSERT INTO sale_line_batches(uuid,sale_id,sale_line_id,item_id,batch_id,batch_no,"
                                 "expiry_date,warehouse_id,branch_id,qty,unit_price,unit_cost) "
                                 "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
                  {newUuid(), saleId, saleLineId, itemId, a.batchId, b.value(QStringLiteral("batch_no")),
                   b.value(QStringLiteral("expiry_date")), wh, branch, r4(a.qty), r4(unitPrice), r4(cost)}))
            return false;
    }
    // One refresh is enough after the loop, as all the allocations belong to the same item.
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

// Plans and books a line in one step. With manual picks their own quantities decide what is sold
// and qty is not consulted; without them allocate chooses the batches for qty.
bool StockEngine::sell(const QString& saleId, qint64 saleLineId, int itemId, int wh, double qty, double unitPrice,
                       QList<Allocation>* used, const QList<ManualPick>& manualPicks)
{
    Sp sp(*this);
    if (!sp.ok())
        return false;
    QList<Allocation> allocs;
    const bool allocated = manualPicks.isEmpty() ? allocate(itemId, wh, qty, &allocs)
                                                 : allocateManual(itemId, wh, manualPicks, &allocs);
    if (!allocated || !commitSale(saleId, saleLineId, itemId, wh, allocs, unitPrice))
        return false;
    if (!sp.commit())
        return false;
    // Filled once the commit has succeeded, so the caller does not receive batches for a sale that
    // was not booked.
    if (used)
        *used = allocs;
    return true;
}

} // namespace Pharmacy
