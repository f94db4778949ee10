#include "variant/variantservice.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "variant/variantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Variant {

using namespace Detail;

namespace {

// Joins a caller's document transaction as this savepoint; without one it is the
// transaction itself.
const QString kStockSavepoint = QStringLiteral("variant_stock_write");

bool readRowQuantity(QSqlDatabase db, int variantId, int branchId, int warehouseId, double* quantity, bool* exists,
                     QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT quantity FROM item_variant_stock WHERE variant_id=? AND branch_id=? "
                             "AND warehouse_id=?"));
    q.addBindValue(variantId);
    q.addBindValue(branchId);
    q.addBindValue(warehouseId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    *exists = q.next();
    *quantity = *exists ? q.value(0).toDouble() : 0.0;
    return true;
}

} // namespace

bool VariantService::adjustVariantStockRows(int variantId, int itemId, int branchId, double delta, int warehouseId,
                                            const QString& note, double unitCost, int* movementId, QString* err)
{
    QSqlDatabase conn = db();
    double current = 0.0;
    bool exists = false;
    if (!readRowQuantity(conn, variantId, branchId, warehouseId, &current, &exists, err))
        return false;
    const double next = current + delta;
    if (next < -kQtyTolerance)
        return fail(err, QStringLiteral("Insufficient variant stock (available: %1)").arg(QString::number(current, 'g', 6)));

    QSqlQuery q(conn);
    if (exists) {
        q.prepare(QStringLiteral("UPDATE item_variant_stock SET quantity=?, updated_at=datetime('now','localtime') "
                                 "WHERE variant_id=? AND branch_id=? AND warehouse_id=?"));
        q.addBindValue(next);
    } else {
        q.prepare(QStringLiteral("INSERT INTO item_variant_stock (quantity, variant_id, branch_id, warehouse_id) "
                                 "VALUES (?,?,?,?)"));
        q.addBindValue(next);
    }
    q.addBindValue(variantId);
    q.addBindValue(branchId);
    q.addBindValue(warehouseId);
    if (!q.exec())
        return fail(err, q.lastError().text());

    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.adjustBranchStock(itemId, branchId, delta, warehouseId, err))
        return false;
    if (!syncParentItemStock(itemId, err))
        return false;

    QSqlQuery m(conn);
    m.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, "
                             "note, variant_id) VALUES (?,?,?,?,?,?,?,?)"));
    m.addBindValue(itemId);
    m.addBindValue(branchId);
    m.addBindValue(warehouseId);
    m.addBindValue(delta);
    m.addBindValue(unitCost);
    m.addBindValue(delta >= 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
    m.addBindValue(note);
    m.addBindValue(variantId);
    if (!m.exec())
        return fail(err, m.lastError().text());
    *movementId = m.lastInsertId().toInt();
    // Queued before the release, so the outbox rows commit or roll back with the change.
    dm.queueStockMovementForSync(*movementId);
    return true;
}

bool VariantService::adjustVariantStock(int variantId, double delta, int warehouseId, const QString& note,
                                        double unitCost, QString* err)
{
    if (!ensureReady(err) || variantId < 1)
        return false;
    if (qAbs(delta) <= 1e-12)
        return true;
    const QVariantMap variant = getVariant(variantId);
    if (variant.isEmpty())
        return fail(err, QStringLiteral("Variant not found"));
    const int itemId = variant.value(QStringLiteral("item_id")).toInt();

    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    if (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch)
        || !DatabaseManager::instance().isItemAssignedToBranch(itemId, branch))
        return fail(err, QStringLiteral("Variant stock write requires an assigned product and authorized current "
                                        "branch."));
    if (warehouseId < 0)
        return fail(err, QStringLiteral("Invalid warehouse for variant stock."));
    if (warehouseId > 0) {
        QSqlQuery w(db());
        w.prepare(QStringLiteral("SELECT 1 FROM warehouses WHERE id=? AND branch_id=? AND is_active=1"));
        w.addBindValue(warehouseId);
        w.addBindValue(branch);
        if (!w.exec() || !w.next())
            return fail(err, QStringLiteral("Warehouse does not belong to the current branch."));
    }

    TransactionGuard guard(db(), kStockSavepoint);
    if (!guard.isActive())
        return fail(err, guard.error());
    int movementId = 0;
    if (!adjustVariantStockRows(variantId, itemId, branch, delta, warehouseId, note, unitCost, &movementId, err))
        return false;  // the guard undoes everything since the savepoint
    if (!guard.commit())
        return fail(err, guard.error());
    emit stockChanged(variantId, itemId);
    return true;
}

bool VariantService::setVariantStock(int variantId, double quantity, int warehouseId, QString* err)
{
    if (warehouseId < 0)
        return fail(err, QStringLiteral("Invalid warehouse for variant stock."));
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    if (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return fail(err, QStringLiteral("Variant stock requires an authorized current branch."));
    double current = 0.0;
    bool exists = false;
    if (!readRowQuantity(db(), variantId, branch, warehouseId, &current, &exists, err))
        return false;
    return adjustVariantStock(variantId, quantity - current, warehouseId, QStringLiteral("Stock set"), 0.0, err);
}

} // namespace Variant
