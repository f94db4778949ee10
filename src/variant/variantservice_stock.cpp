#include "variant/variantservice.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/sizecost.h"
#include "data/stock/stockshortfall.h"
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

// Adds `delta` to the variant's row of a branch and warehouse, making the row when missing.
bool addToVariantRow(QSqlDatabase db, int variantId, int branchId, int warehouseId, double delta, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
                             "VALUES (?,?,?,?) ON CONFLICT(variant_id, branch_id, warehouse_id) DO UPDATE SET "
                             "quantity=quantity+excluded.quantity, updated_at=datetime('now','localtime')"));
    q.addBindValue(variantId);
    q.addBindValue(branchId);
    q.addBindValue(warehouseId);
    q.addBindValue(delta);
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

// With warehouses kept, stock a variant held before they were switched on lies in no
// warehouse; the first change in a warehouse files it into the branch's main store, as the
// product's own bins are brought up to its branch stock. The product's stock does not
// change: it is only booked to the main store.
bool fileUnbinnedVariantStock(QSqlDatabase db, int variantId, int branchId, int warehouseId, QString* err)
{
    if (warehouseId <= 0 || !DatabaseManager::instance().isWarehouseEnabled())
        return true;
    double unbinned = 0.0;
    bool exists = false;
    if (!readRowQuantity(db, variantId, branchId, 0, &unbinned, &exists, err))
        return false;
    if (!exists || qAbs(unbinned) <= 1e-9)
        return true;
    QSqlQuery main(db);
    main.prepare(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_main=1 ORDER BY id LIMIT 1"));
    main.addBindValue(branchId);
    if (!main.exec())
        return fail(err, main.lastError().text());
    if (!main.next() || main.value(0).toInt() != warehouseId)
        return true;
    if (!addToVariantRow(db, variantId, branchId, warehouseId, unbinned, err))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE item_variant_stock SET quantity=0, updated_at=datetime('now','localtime') "
                             "WHERE variant_id=? AND branch_id=? AND warehouse_id=0"));
    q.addBindValue(variantId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

} // namespace

bool VariantService::adjustVariantStockRows(int variantId, int itemId, int branchId, double delta, int warehouseId,
                                            const QString& note, double unitCost, const QString& movement,
                                            int* movementId, QString* err)
{
    QSqlDatabase conn = db();
    if (!fileUnbinnedVariantStock(conn, variantId, branchId, warehouseId, err))
        return false;
    double current = 0.0;
    bool exists = false;
    if (!readRowQuantity(conn, variantId, branchId, warehouseId, &current, &exists, err))
        return false;
    const double next = current + delta;
    // A size already below zero (two devices sold its last units apart) is filled from there:
    // what comes in is never refused as short. A take-back after two devices met takes its
    // units out whatever the size holds (data/stock/stockshortfall.h).
    if (next < -kQtyTolerance && delta < 0 && !StockShortfall::allowed())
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
    const QString kind = !movement.trimmed().isEmpty() ? movement.trimmed()
                         : delta >= 0                 ? QStringLiteral("IN")
                                                      : QStringLiteral("OUT");
    // What the size costs from now on moves with its stock as its product's cost does in the
    // replay (SizeCost).
    if (SizeCost::changesCost(delta, unitCost, kind, note)) {
        QSqlQuery held(conn);
        held.prepare(QStringLiteral("SELECT TOTAL(quantity) FROM item_variant_stock WHERE variant_id=? AND branch_id=?"));
        held.addBindValue(variantId);
        held.addBindValue(branchId);
        if (!held.exec() || !held.next())
            return fail(err, held.lastError().text());
        const double before = held.value(0).toDouble() - delta; // the row above holds the change already
        held.finish();
        if (!SizeCost::moved(conn, variantId, branchId, before, delta, unitCost, kind, note, err))
            return false;
    }
    if (!dm.adjustBranchStock(itemId, branchId, delta, warehouseId, err))
        return false;
    // A bin a take-back left short is counted again from its movements once they are written.
    if (!StockShortfall::recountNoted(itemId, branchId) && !syncParentItemStock(itemId, err))
        return false;

    QSqlQuery m(conn);
    // Inside a document's write the movement counts on the document's day.
    m.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, "
                             "note, variant_id, movement_date) VALUES (?,?,?,?,?,?,?,?,?)"));
    m.addBindValue(itemId);
    m.addBindValue(branchId);
    m.addBindValue(warehouseId);
    m.addBindValue(delta);
    m.addBindValue(unitCost);
    m.addBindValue(kind);
    m.addBindValue(note);
    m.addBindValue(variantId);
    m.addBindValue(DocumentDay::movementDate());
    if (!m.exec())
        return fail(err, m.lastError().text());
    *movementId = m.lastInsertId().toInt();
    // Queued before the release, so the outbox rows commit or roll back with the change.
    dm.queueStockMovementForSync(*movementId);
    return true;
}

bool VariantService::adjustVariantStock(int variantId, double delta, int warehouseId, const QString& note,
                                        double unitCost, QString* err, const QString& movement)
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
    if (!adjustVariantStockRows(variantId, itemId, branch, delta, warehouseId, note, unitCost, movement, &movementId,
                                err))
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

bool VariantService::adjustTransferredVariantRow(int variantId, int branchId, int warehouseId, double delta,
                                                 QString* err)
{
    if (!ensureReady(err))
        return false;
    if (variantId < 1 || branchId < 1 || warehouseId < 0)
        return fail(err, QStringLiteral("Variant not found"));
    if (qAbs(delta) <= 1e-12)
        return true;
    QSqlDatabase conn = db();
    if (!fileUnbinnedVariantStock(conn, variantId, branchId, warehouseId, err))
        return false;
    double current = 0.0;
    bool exists = false;
    if (!readRowQuantity(conn, variantId, branchId, warehouseId, &current, &exists, err))
        return false;
    if (current + delta < -kQtyTolerance && delta < 0)
        return fail(err, QStringLiteral("Insufficient variant stock (available: %1)").arg(QString::number(current, 'g', 6)));
    return addToVariantRow(conn, variantId, branchId, warehouseId, delta, err);
}

} // namespace Variant
