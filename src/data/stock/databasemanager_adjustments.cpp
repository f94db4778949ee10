#include "data/databasemanager.h"

#include "data/settings/actingemployee.h"
#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/sales/saleedithelpers.h"
#include "data/stock/adjustmentbatchbooking.h"
#include "data/stock/batchdraws.h"
#include "data/stock/receiptreversal.h"
#include "data/stock/stocksql.h"
#include "data/stock/variantstockhooks.h"
#include "data/transactionguard.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Stock adjustments: a posted document that raises or lowers stock in the current branch
// with a reason, reversed at most once. Header, lines, stock, movements, model stock and
// the outbox rows all commit together or not at all.

using namespace StockSql;

namespace {

constexpr double kAdjustTolerance = 0.0001;

enum class AdjustKind { Invalid, Increase, Decrease };

// Compared without letter case but without trimming: " Stock Increase" is not a type.
AdjustKind classify(const QString& type)
{
    const QString lower = type.toLower();
    if (lower == QLatin1String("decrease") || lower == QLatin1String("stock decrease"))
        return AdjustKind::Decrease;
    if (lower == QLatin1String("increase") || lower == QLatin1String("stock increase"))
        return AdjustKind::Increase;
    return AdjustKind::Invalid;
}

QVariant textOrNull(const QVariantMap& map, const char* key)
{
    const QString k = QLatin1String(key);
    return map.contains(k) ? QVariant(map.value(k).toString()) : QVariant(QMetaType(QMetaType::QString));
}

bool isMedicine(const QSqlDatabase& db, int itemId)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='medicine_details'"))
        || !q.next())
        return false;
    return run(q, QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=? LIMIT 1"), {itemId}) && q.next();
}

// Medicine stock lives in its batches, which only the pharmacy stock engine may change;
// without it a medicine line would move the branch stock away from its batches.
const QString kNoPharmacyEngine = QStringLiteral("the pharmacy stock engine is not available in this build.");

const QString kListColumns = QStringLiteral(
    "sa.id, sa.branch_id, sa.warehouse_id, sa.adjustment_no, sa.adjustment_date, sa.adj_type, sa.reason, "
    "sa.reference_no, sa.note, sa.total_qty, sa.total_value, sa.status, sa.created_by, sa.created_at");

const QString kLiveOwner = QStringLiteral(
    "sa.branch_id IN (SELECT id FROM branches WHERE status='Active' AND (deleted_at IS NULL OR deleted_at=''))");

} // namespace

bool DatabaseManager::canReadStockAdjustmentBranch(bool* allBranches, int* branchId) const
{
    const BranchContext& ctx = BranchContext::instance();
    const bool all = ctx.isAllBranches();
    if (allBranches)
        *allBranches = all;
    if (branchId)
        *branchId = 0;
    if (all)
        return ctx.isAdminLike();
    const int current = currentBranchId();
    if (current <= 0 || !ctx.canAccessBranch(current))
        return false;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT 1 FROM branches WHERE id=? AND %1").arg(QLatin1String(kLiveBranch)), {current})
        || !q.next())
        return false;
    if (branchId)
        *branchId = current;
    return true;
}

bool DatabaseManager::canAccessStockAdjustment(const QString& adjustmentNo, bool write, int* branchId,
                                               QString* err) const
{
    const QString number = adjustmentNo.trimmed();
    if (number.isEmpty())
        return fail(err, QStringLiteral("Invalid stock adjustment number."));
    bool all = false;
    int selected = 0;
    if (!canReadStockAdjustmentBranch(&all, &selected))
        return fail(err, QStringLiteral("Select an authorized active branch to access stock adjustments."));
    if (write && all)
        return fail(err, QStringLiteral("Stock adjustment changes are disabled in All Branches mode."));
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT sa.branch_id FROM stock_adjustments sa WHERE sa.adjustment_no=? "
                            "AND sa.branch_id>0 AND %1 LIMIT 1")
                 .arg(kLiveOwner),
             {number})
        || !q.next())
        return fail(err, QStringLiteral("Stock adjustment not found or its branch ownership is invalid."));
    const int owner = q.value(0).toInt();
    if (!BranchContext::instance().canAccessBranch(owner))
        return fail(err, QStringLiteral("You do not have permission to access this stock adjustment."));
    if (!all && owner != selected)
        return fail(err, QStringLiteral("Stock adjustment belongs to a different branch."));
    if (branchId)
        *branchId = owner;
    return true;
}

QString DatabaseManager::createStockAdjustment(const QVariantMap& header, const QList<QVariantMap>& lines,
                                               QString* err)
{
    const int branch = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch)) {
        fail(err, QStringLiteral("Select an authorized branch before creating a stock adjustment."));
        return {};
    }
    if (lines.isEmpty()) {
        fail(err, QStringLiteral("Add at least one product."));
        return {};
    }
    const QString type = header.value(QStringLiteral("adj_type")).toString();
    const AdjustKind kind = classify(type);
    if (kind == AdjustKind::Invalid) {
        fail(err, QStringLiteral("Invalid stock adjustment type."));
        return {};
    }
    const int headerWarehouse = header.value(QStringLiteral("warehouse_id")).toInt();
    if (headerWarehouse > 0) {
        if (!isWarehouseEnabled()) {
            fail(err, QStringLiteral("Warehouse selection is unavailable while warehouse mode is disabled."));
            return {};
        }
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("SELECT 1 FROM warehouses WHERE id=? AND branch_id=? AND is_active=1"),
                 {headerWarehouse, branch})
            || !q.next()) {
            fail(err, QStringLiteral("The selected warehouse does not belong to the current branch."));
            return {};
        }
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, tx.error());
        return {};
    }
    const bool decrease = kind == AdjustKind::Decrease;
    if (decrease)
        reconcileWarehouseBins(branch);

    QString number = header.value(QStringLiteral("adjustment_no")).toString().trimmed();
    if (number.isEmpty())
        number = generateAdjustmentNo();
    if (number.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return {};
    }

    double totalQty = 0.0;
    double totalValue = 0.0;
    for (const QVariantMap& line : lines) {
        totalQty += line.value(QStringLiteral("qty")).toDouble();
        totalValue += line.value(QStringLiteral("line_value")).toDouble();
    }

    QSqlQuery insert(m_db);
    const QVariant date = header.contains(QStringLiteral("adjustment_date"))
        ? QVariant(header.value(QStringLiteral("adjustment_date")).toString())
        : QVariant(QMetaType(QMetaType::QString));
    if (!run(insert,
             QStringLiteral("INSERT INTO stock_adjustments(adjustment_no,branch_id,warehouse_id,adjustment_date,"
                            "adj_type,reason,reference_no,note,total_qty,total_value,status,created_by) "
                            "VALUES(?,?,?,?,?,?,?,?,?,?,'Posted',?)"),
             {number, branch, qMax(0, headerWarehouse), date, type, textOrNull(header, "reason"),
              textOrNull(header, "reference_no"), textOrNull(header, "note"), totalQty, totalValue,
              header.contains(QStringLiteral("created_by")) ? header.value(QStringLiteral("created_by")).toString()
                                                            : QStringLiteral("Admin")})) {
        fail(err, errorText(insert, QStringLiteral("Could not save the stock adjustment.")));
        return {};
    }
    const int adjustmentId = insert.lastInsertId().toInt();
    // The stock changes on the adjustment's day, however late the count is entered.
    const DocumentDay::Scope adjustmentDay(date.toString());

    QList<int> movementIds;
    QSet<QString> seen;
    for (const QVariantMap& line : lines) {
        const QString key = QStringLiteral("%1:%2:%3")
                                .arg(line.value(QStringLiteral("item_id")).toInt())
                                .arg(line.value(QStringLiteral("model_id")).toInt())
                                .arg(qMax(0, line.value(QStringLiteral("variant_id")).toInt()));
        if (seen.contains(key)) {
            fail(err, QStringLiteral("Each adjustment product must be unique and have valid positive quantity and cost."));
            return {};
        }
        seen.insert(key);
        if (!postAdjustmentLine(line, adjustmentId, number, header, decrease, branch, &movementIds, err))
            return {};
    }

    // The outbox rows ride in the same transaction: a rolled-back adjustment queues nothing.
    for (int movementId : std::as_const(movementIds))
        queueStockMovementSyncRecord(movementId);
    queueStockAdjustmentSync(number, QStringLiteral("upsert"));
    if (!tx.commit()) {
        fail(err, tx.error());
        return {};
    }
    return number;
}

bool DatabaseManager::postAdjustmentLine(const QVariantMap& line, int adjustmentId, const QString& adjustmentNo,
                                         const QVariantMap& header, bool decrease, int branchId,
                                         QList<int>* movementIds, QString* err)
{
    bool qtyOk = false;
    bool costOk = true;
    const int itemId = line.value(QStringLiteral("item_id")).toInt();
    const int modelId = qMax(0, line.value(QStringLiteral("model_id")).toInt());
    const double qty = line.value(QStringLiteral("qty")).toDouble(&qtyOk);
    double unitCost = 0.0;
    if (line.contains(QStringLiteral("unit_cost")) && !line.value(QStringLiteral("unit_cost")).isNull())
        unitCost = line.value(QStringLiteral("unit_cost")).toDouble(&costOk);
    if (itemId < 1 || !qtyOk || !std::isfinite(qty) || qty <= 0 || !costOk || !std::isfinite(unitCost)
        || unitCost < 0)
        return fail(err, QStringLiteral("Each adjustment product must be unique and have valid positive quantity and cost."));

    const bool warehouses = isWarehouseEnabled();
    int warehouseId = 0;
    if (warehouses) {
        warehouseId = line.value(QStringLiteral("warehouse_id")).toInt();
        if (warehouseId <= 0)
            warehouseId = header.value(QStringLiteral("warehouse_id")).toInt();
        if (warehouseId <= 0)
            warehouseId = getMainWarehouseId();
    }
    if (!validateInventoryWrite(itemId, branchId, warehouseId, true, err))
        return false;
    const double signedQty = decrease ? -qty : qty;
    const int variantId = qMax(0, line.value(QStringLiteral("variant_id")).toInt());

    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT name, sku FROM items WHERE id=?"), {itemId}) || !q.next())
        return fail(err, QStringLiteral("Item id %1 not found.").arg(itemId));
    QString name = q.value(0).toString();
    QString sku = q.value(1).toString();
    const bool medicine = isMedicine(m_db, itemId);
    if (medicine && !AdjustmentBatchBooking::installed())
        return fail(err, QStringLiteral("Pharmacy batch adjustment failed: %1").arg(kNoPharmacyEngine));
    if (variantId < 1 && VariantStockHooks::keptByVariant(m_db, itemId))
        return fail(err, VariantStockHooks::refusalFor(name));
    // A size and colour line is its variant's: named and coded as the variant, and its stock
    // before is the variant's, in the line's warehouse when warehouses are kept.
    const QString size = line.value(QStringLiteral("variant_size")).toString().trimmed();
    const QString color = line.value(QStringLiteral("variant_color")).toString().trimmed();
    if (variantId > 0) {
        if (!size.isEmpty() || !color.isEmpty())
            name += QStringLiteral(" (%1 / %2)").arg(size, color);
        const QString variantSku = line.value(QStringLiteral("sku")).toString().trimmed();
        if (!variantSku.isEmpty())
            sku = variantSku;
    }

    const double before = variantId > 0 ? VariantStockHooks::stock(variantId, warehouses ? warehouseId : 0)
                          : warehouses  ? getWarehouseStock(itemId, warehouseId)
                                        : branchStock(itemId, branchId);
    if (decrease && qty > before + kAdjustTolerance)
        return fail(err, QStringLiteral("Insufficient stock for %1 (available %2, requested %3).")
                             .arg(name, SaleEdits::qtyText(before), SaleEdits::qtyText(qty)));

    if (!run(q,
             QStringLiteral("INSERT INTO stock_adjustment_lines(adjustment_id,item_id,item_name,sku,qty_before,qty,"
                            "unit_cost,line_value,qty_after,warehouse_id,model_id,variant_id,variant_size,variant_color) "
                            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {adjustmentId, itemId, name, sku, before, qty, unitCost, qty * unitCost, before + signedQty, warehouseId,
              modelId, variantId, size, color}))
        return fail(err, errorText(q, QStringLiteral("Could not save the adjustment line.")));

    const QString movementNote = QStringLiteral("%1 | %2 | %3")
                                     .arg(adjustmentNo, header.value(QStringLiteral("adj_type")).toString(),
                                          header.value(QStringLiteral("reason")).toString());
    if (variantId > 0) {
        // The variant module moves the variant with its product and writes (and queues) the
        // line's movement; a size and colour has no model.
        return adjustSaleVariantStock(variantId, signedQty, warehouseId, movementNote, unitCost, err,
                                      QStringLiteral("ADJUST"));
    }

    if (!adjustBranchStock(itemId, branchId, signedQty, warehouseId, err))
        return false;

    if (!run(q,
             QStringLiteral("INSERT INTO stock_movements(item_id,branch_id,warehouse_id,qty,unit_cost,movement,note,"
                            "movement_date) VALUES(?,?,?,?,?,'ADJUST',?,?)"),
             {itemId, branchId, warehouseId, signedQty, unitCost, movementNote, DocumentDay::movementDate()}))
        return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
    const int movementId = q.lastInsertId().toInt();
    movementIds->append(movementId);

    if (!medicine && decrease) {
        // A product kept in dated batches loses the units from them too, or its batches
        // would go on holding (and sales drawing) stock that is no longer on the shelf.
        QString why;
        if (!BatchDraws::takeOut(m_db, adjustmentNo, branchId, itemId, qty, &why))
            return fail(err, why.isEmpty() ? QStringLiteral("Could not update the product's batches.") : why);
    }
    if (medicine) {
        // The batches move with the item, so the item's stock stays its batches' stock.
        AdjustmentBatchBooking::Line booking;
        booking.adjustmentNo = adjustmentNo;
        booking.itemId = itemId;
        booking.itemName = name;
        booking.qty = signedQty;
        booking.warehouseId = warehouseId;
        booking.batchId = line.value(QStringLiteral("batch_id")).toLongLong();
        booking.reason = header.value(QStringLiteral("reason")).toString().trimmed();
        if (booking.reason.isEmpty())
            booking.reason = QStringLiteral("Stock adjustment %1").arg(adjustmentNo);
        QString why;
        if (!AdjustmentBatchBooking::book(booking, &why))
            return fail(err, QStringLiteral("Pharmacy batch adjustment failed: %1").arg(why));
    }

    if (modelId < 1) {
        if (itemHasModels(itemId))
            return fail(err, QStringLiteral("Select a Model for '%1'.").arg(name));
        return true;
    }
    if (activeBranchCount() > 1)
        return fail(err, QStringLiteral("Model-level stock is shared globally and cannot be adjusted safely in a "
                                        "multi-branch business."));
    return applyModelStock(itemId, modelId, signedQty, decrease ? 0.0 : unitCost, movementId, err);
}

bool DatabaseManager::reverseStockAdjustment(const QString& adjustmentNo, QString* err)
{
    int owner = 0;
    if (!canAccessStockAdjustment(adjustmentNo, true, &owner, err))
        return false;
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT id, adj_type, status, COALESCE(warehouse_id,0), COALESCE(adjustment_date,'') "
                            "FROM stock_adjustments WHERE adjustment_no=? AND branch_id=?"),
             {adjustmentNo, owner})
        || !q.next())
        return fail(err, QStringLiteral("Adjustment not found."));
    if (q.value(2).toString() == QLatin1String("Reversed"))
        return fail(err, QStringLiteral("Already reversed."));
    const int adjustmentId = q.value(0).toInt();
    const bool wasDecrease = q.value(1).toString().contains(QLatin1String("Decrease"), Qt::CaseInsensitive);
    const int headerWarehouse = q.value(3).toInt();
    const QString number = adjustmentNo;
    // A reversed adjustment counts nowhere (its lists and its loss leave it out): what the
    // reversal puts back counts on the adjustment's own day, which reads as if it had never
    // been made.
    const DocumentDay::Scope adjustmentDay(q.value(4).toString());

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    struct Line
    {
        int itemId;
        double qty;
        double unitCost;
        int warehouseId;
        int modelId;
        int variantId;
    };
    QList<Line> lines;
    if (!run(q,
             QStringLiteral("SELECT item_id, qty, unit_cost, CASE WHEN COALESCE(warehouse_id,0)<>0 THEN warehouse_id "
                            "ELSE ? END, COALESCE(model_id,0), COALESCE(variant_id,0) FROM stock_adjustment_lines "
                            "WHERE adjustment_id=? ORDER BY id"),
             {headerWarehouse, adjustmentId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the adjustment lines.")));
    while (q.next())
        lines.append({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toInt(),
                      q.value(4).toInt(), q.value(5).toInt()});
    q.finish();

    const bool warehouses = isWarehouseEnabled();
    // Older lines did not record their model: the k-th line of an item is matched with the
    // k-th movement of that item in the adjustment, which posting wrote in line order.
    QHash<int, int> seenOfItem;
    QSet<int> batchesReversed;
    QList<int> movementIds;
    for (const Line& line : std::as_const(lines)) {
        const int occurrence = seenOfItem.value(line.itemId, 0);
        seenOfItem.insert(line.itemId, occurrence + 1);
        if (warehouses && line.warehouseId < 1)
            return fail(err, QStringLiteral("Cannot reverse this legacy adjustment: its warehouse is not recorded. "
                                            "Review and reconcile it first."));
        const int warehouseId = warehouses ? line.warehouseId : 0;
        if (!validateInventoryWrite(line.itemId, owner, warehouseId, true, err))
            return false;
        const bool medicine = isMedicine(m_db, line.itemId);
        if (medicine && !AdjustmentBatchBooking::installed())
            return fail(err, QStringLiteral("Cannot reverse a medicine adjustment: %1").arg(kNoPharmacyEngine));
        const double reverseQty = wasDecrease ? line.qty : -line.qty;
        if (line.variantId > 0) {
            if (!adjustSaleVariantStock(line.variantId, reverseQty, warehouseId, QStringLiteral("REVERSE %1").arg(number),
                                        line.unitCost, err, QStringLiteral("ADJUST")))
                return false;
            continue;
        }
        if (!adjustBranchStock(line.itemId, owner, reverseQty, warehouseId, err))
            return false;
        // What the adjustment did to the medicine's batches is taken back with it; a batch
        // that has since sold what was added refuses the reversal.
        QString why;
        if (medicine && !batchesReversed.contains(line.itemId)) {
            batchesReversed.insert(line.itemId);
            if (!AdjustmentBatchBooking::reverse(number, line.itemId, &why))
                return fail(err, QStringLiteral("Cannot reverse a medicine adjustment: %1").arg(why));
        }

        // The line's own movement: its model, and its identity, which the reversal's comes of
        // (the adjustment reversed on two devices apart is reversed once, wherever either
        // lands first).
        int modelId = line.modelId;
        if (!run(q,
                 QStringLiteral("SELECT COALESCE(model_id,0), COALESCE(firestore_id,'') FROM stock_movements WHERE "
                                "item_id=? AND movement='ADJUST' AND note LIKE ? ESCAPE '\\' ORDER BY id LIMIT 1 OFFSET ?"),
                 {line.itemId, likePrefix(number + QStringLiteral(" | ")), occurrence}))
            return fail(err, errorText(q, QStringLiteral("Could not read the adjustment's movements.")));
        QString reversalIdentity;
        if (q.next()) {
            if (modelId < 1)
                modelId = q.value(0).toInt();
            if (!q.value(1).toString().trimmed().isEmpty())
                reversalIdentity = ReceiptReversal::identityOf(q.value(1).toString().trimmed());
        }
        q.finish();
        if (reversalIdentity.isEmpty())
            reversalIdentity = newStockMovementSyncId();
        if (modelId > 0) {
            if (activeBranchCount() > 1)
                return fail(err, QStringLiteral("Cannot reverse a model-level adjustment while model stock is shared "
                                                "globally across branches."));
            if (!applyModelStock(line.itemId, modelId, reverseQty, 0.0, 0, err))
                return false;
        }

        if (!run(q,
                 QStringLiteral("INSERT INTO stock_movements(item_id,branch_id,warehouse_id,qty,unit_cost,movement,"
                                "note,movement_date,firestore_id) VALUES(?,?,?,?,?,'ADJUST',?,?,?)"),
                 {line.itemId, owner, warehouseId, reverseQty, line.unitCost, QStringLiteral("REVERSE %1").arg(number),
                  DocumentDay::movementDate(), reversalIdentity}))
            return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
        movementIds.append(q.lastInsertId().toInt());
    }

    // What a decrease took out of the products' batches goes back to them.
    if (wasDecrease) {
        QString why;
        BatchDraws::giveBack(m_db, number, owner, &why);
        if (!why.isEmpty())
            return fail(err, why);
    }

    QString reverser = ActingEmployee::name().trimmed();
    if (reverser.isEmpty())
        reverser = QStringLiteral("Admin");
    if (!run(q,
             QStringLiteral("UPDATE stock_adjustments SET status='Reversed', reversed_at=datetime('now','localtime'), "
                            "reversed_by=? WHERE id=? AND branch_id=? AND COALESCE(status,'')<>'Reversed'"),
             {reverser, adjustmentId, owner}))
        return fail(err, errorText(q, QStringLiteral("Could not mark the adjustment reversed.")));
    if (q.numRowsAffected() <= 0)
        return fail(err, QStringLiteral("Adjustment was already reversed or its branch ownership changed."));

    for (int movementId : std::as_const(movementIds))
        queueStockMovementSyncRecord(movementId);
    queueStockAdjustmentSync(number, QStringLiteral("upsert"));
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}

namespace {

// The scope and filter conditions shared by the list, the count and the summary.
struct AdjustmentFilter
{
    QString where;
    QVariantList binds;
};

AdjustmentFilter adjustmentScope(bool all, int branchId)
{
    AdjustmentFilter f;
    f.where = QStringLiteral(" WHERE sa.branch_id>0");
    if (all) {
        f.where += QStringLiteral(" AND ") + kLiveOwner;
    } else {
        f.where += QStringLiteral(" AND sa.branch_id=?");
        f.binds << branchId;
    }
    return f;
}

void addDates(AdjustmentFilter& f, const QString& dateFrom, const QString& dateTo)
{
    if (!dateFrom.isEmpty()) {
        f.where += QStringLiteral(" AND date(sa.adjustment_date)>=date(?)");
        f.binds << dateFrom;
    }
    if (!dateTo.isEmpty()) {
        f.where += QStringLiteral(" AND date(sa.adjustment_date)<=date(?)");
        f.binds << dateTo;
    }
}

AdjustmentFilter listFilter(bool all, int branchId, const QString& search, const QString& adjType,
                            const QString& reason, const QString& dateFrom, const QString& dateTo)
{
    AdjustmentFilter f = adjustmentScope(all, branchId);
    if (!search.isEmpty()) {
        f.where += QStringLiteral(" AND (sa.adjustment_no LIKE ? ESCAPE '\\' OR sa.reason LIKE ? ESCAPE '\\' "
                                  "OR sa.reference_no LIKE ? ESCAPE '\\' OR sa.note LIKE ? ESCAPE '\\')");
        const QString pattern = likeContains(search);
        f.binds << pattern << pattern << pattern << pattern;
    }
    if (!adjType.isEmpty() && adjType != QLatin1String("All")) {
        f.where += QStringLiteral(" AND sa.adj_type=?");
        f.binds << adjType;
    }
    if (!reason.isEmpty() && reason != QLatin1String("All")) {
        f.where += QStringLiteral(" AND sa.reason=?");
        f.binds << reason;
    }
    addDates(f, dateFrom, dateTo);
    return f;
}

} // namespace

QList<QVariantMap> DatabaseManager::getStockAdjustments(const QString& search, const QString& adjType,
                                                        const QString& reason, const QString& dateFrom,
                                                        const QString& dateTo, int limit, int offset)
{
    bool all = false;
    int branchId = 0;
    if (!canReadStockAdjustmentBranch(&all, &branchId))
        return {};
    AdjustmentFilter f = listFilter(all, branchId, search, adjType, reason, dateFrom, dateTo);
    QString sql = QStringLiteral("SELECT %1 FROM stock_adjustments sa").arg(kListColumns) + f.where
        + QStringLiteral(" ORDER BY sa.id DESC");
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        f.binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    if (!run(q, sql, f.binds))
        return {};
    return allRows(q);
}

int DatabaseManager::countStockAdjustments(const QString& search, const QString& adjType, const QString& reason,
                                           const QString& dateFrom, const QString& dateTo)
{
    bool all = false;
    int branchId = 0;
    if (!canReadStockAdjustmentBranch(&all, &branchId))
        return 0;
    const AdjustmentFilter f = listFilter(all, branchId, search, adjType, reason, dateFrom, dateTo);
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM stock_adjustments sa") + f.where, f.binds) || !q.next())
        return 0;
    return q.value(0).toInt();
}

QVariantMap DatabaseManager::getStockAdjustment(const QString& adjustmentNo)
{
    int owner = 0;
    if (remoteApplying()) {
        // Pulled records are applied whatever branch the user has selected.
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("SELECT branch_id FROM stock_adjustments WHERE adjustment_no=?"), {adjustmentNo})
            || !q.next())
            return {};
        owner = q.value(0).toInt();
    } else if (!canAccessStockAdjustment(adjustmentNo, false, &owner, nullptr)) {
        return {};
    }
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT %1, sa.reversed_at, sa.reversed_by FROM stock_adjustments sa "
                            "WHERE sa.adjustment_no=? AND sa.branch_id=?")
                 .arg(kListColumns),
             {adjustmentNo, owner})
        || !q.next())
        return {};
    return rowMap(q);
}

QList<QVariantMap> DatabaseManager::getStockAdjustmentLines(int adjustmentId)
{
    bool all = false;
    int branchId = 0;
    const bool pulled = remoteApplying();
    if (adjustmentId <= 0 || (!pulled && !canReadStockAdjustmentBranch(&all, &branchId)))
        return {};
    QString sql = QStringLiteral(
        "SELECT l.id, sa.branch_id, l.item_id, l.item_name, l.sku, l.qty_before, l.qty, l.unit_cost, l.line_value, "
        "l.qty_after, l.warehouse_id, COALESCE(l.model_id,0) AS model_id, COALESCE(l.variant_id,0) AS variant_id, "
        "COALESCE(l.variant_size,'') AS variant_size, COALESCE(l.variant_color,'') AS variant_color "
        "FROM stock_adjustment_lines l "
        "JOIN stock_adjustments sa ON sa.id=l.adjustment_id WHERE l.adjustment_id=? AND sa.branch_id>0");
    QVariantList binds{adjustmentId};
    if (pulled) {
        // Pulled records are applied whatever branch the user has selected.
    } else if (all) {
        sql += QStringLiteral(" AND ") + kLiveOwner;
    } else {
        sql += QStringLiteral(" AND sa.branch_id=?");
        binds << branchId;
    }
    sql += QStringLiteral(" ORDER BY l.id");
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

QVariantMap DatabaseManager::getStockAdjustmentSummary(const QString& dateFrom, const QString& dateTo)
{
    QVariantMap summary{{QStringLiteral("total"), 0},
                        {QStringLiteral("increase"), 0},
                        {QStringLiteral("decrease"), 0},
                        {QStringLiteral("loss_value"), 0.0}};
    bool all = false;
    int branchId = 0;
    if (!canReadStockAdjustmentBranch(&all, &branchId))
        return summary;
    AdjustmentFilter f = adjustmentScope(all, branchId);
    addDates(f, dateFrom, dateTo);
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral(
                 "SELECT COUNT(*), "
                 "COALESCE(SUM(CASE WHEN sa.adj_type LIKE '%Increase%' AND COALESCE(sa.status,'')<>'Reversed' "
                 "THEN 1 ELSE 0 END),0), "
                 "COALESCE(SUM(CASE WHEN sa.adj_type LIKE '%Decrease%' AND COALESCE(sa.status,'')<>'Reversed' "
                 "THEN 1 ELSE 0 END),0), "
                 "COALESCE(SUM(CASE WHEN sa.adj_type LIKE '%Decrease%' AND COALESCE(sa.status,'')<>'Reversed' "
                 "THEN sa.total_value ELSE 0 END),0) FROM stock_adjustments sa")
                 + f.where,
             f.binds)
        || !q.next())
        return summary;
    summary.insert(QStringLiteral("total"), q.value(0).toInt());
    summary.insert(QStringLiteral("increase"), q.value(1).toInt());
    summary.insert(QStringLiteral("decrease"), q.value(2).toInt());
    summary.insert(QStringLiteral("loss_value"), q.value(3).toDouble());
    return summary;
}
