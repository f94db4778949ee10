// The plumbing of the expiry service and its three stock routines: sellable stock moved for
// an exchange, and the expired-stock pool filled and emptied with its log.

#include "expiry/expiryservice.h"
#include "expiry/expiryservice_p.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "variant/variantservice.h"


#include <algorithm>

namespace Expiry::Detail {

// Hands out the shared main connection. A caller that opens its transaction on it and passes it
// down keeps every helper's reads and writes inside that transaction.
QSqlDatabase D()
{
    return DatabaseManager::instance().database();
}

// Binds run left to right, so their order has to match the placeholders in the statement. On
// success the query is left open before its first row, and callers step into it with next().
bool runSql(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    // Forward-only mode has to be chosen before the statement is prepared; afterwards rows can be
    // walked only once, front to back.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

// The result is false in every case, so a failing step can report and leave in one return
// statement. A null `err` drops the message.
bool failWith(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

QString displayName(const QVariantMap& record)
{
    const QString name = record.value(QStringLiteral("item_name")).toString();
    const QString size = record.value(QStringLiteral("variant_size")).toString();
    const QString colour = record.value(QStringLiteral("variant_color")).toString();
    if (size.isEmpty() && colour.isEmpty())
        return name;
    // The slash appears only between two values: size M and colour Red give "Shirt (M / Red)",
    // size M alone gives "Shirt (M)".
    const QString separator = !size.isEmpty() && !colour.isEmpty() ? QStringLiteral(" / ") : QString();
    return name + QStringLiteral(" (") + size + separator + colour + QLatin1Char(')');
}

QString setting(QSqlDatabase db, const QString& key, const QString& fallback)
{
    QSqlQuery q(db);
    if (runSql(q, QStringLiteral("SELECT value FROM settings WHERE key=?"), {key}) && q.next()) {
        const QString value = q.value(0).toString().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return fallback;
}

double sumQty(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    if (!runSql(q, sql, binds) || !q.next())
        return 0.0;
    return q.value(0).toDouble();
}

QString qtyText(double v)
{
    return QString::number(v, 'g', 6);
}

int writeBranch(QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.requireCurrentBranchWrite(err))
        return 0;
    return dm.currentBranchId();
}

// The result starts with " AND", so it can only be appended to a statement that already has a
// WHERE condition. With alias "x" and branch 3 it is " AND x.branch_id=3". The branch is an
// integer, which is why it is written into the text instead of bound.
QString branchScope(const QString& alias)
{
    const QString column = alias.isEmpty() ? QStringLiteral("branch_id") : alias + QStringLiteral(".branch_id");
    const BranchContext& ctx = BranchContext::instance();
    // All Branches mode has no single branch to filter on: an admin-like user gets no condition,
    // anyone else a condition that matches no row.
    if (ctx.isAllBranches())
        return ctx.isAdminLike() ? QString() : QStringLiteral(" AND 0=1");
    const int branch = DatabaseManager::instance().currentBranchId();
    if (branch <= 0 || !ctx.canAccessBranch(branch))
        return QStringLiteral(" AND 0=1");
    return QStringLiteral(" AND %1=%2").arg(column).arg(branch);
}

int mainWarehouseForRead(int branchId)
{
    if (branchId <= 0 || !DatabaseManager::instance().isWarehouseEnabled())
        return 0;
    QSqlQuery q(D());
    // Should several active rows be marked main, the lowest id wins, so repeated reads agree on
    // the same warehouse.
    if (runSql(q, QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_main=1 AND is_active=1 "
                                 "ORDER BY id LIMIT 1"),
               {branchId})
        && q.next())
        return q.value(0).toInt();
    return 0;
}

bool isMedicine(QSqlDatabase db, int itemId)
{
    // Both tables belong to the pharmacy schema, which a file may not have.
    QSqlQuery q(db);
    // A missing table makes the statement fail, which counts as "no" here and lets the second
    // check decide.
    if (runSql(q, QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=? LIMIT 1"), {itemId}) && q.next())
        return true;
    return runSql(q, QStringLiteral("SELECT 1 FROM items WHERE id=? AND COALESCE(is_medicine,0)=1"), {itemId})
        && q.next();
}

bool moveMainStock(QSqlDatabase db, int branchId, int itemId, int variantId, int warehouseId, double change,
                   double unitCost, const QString& note, QString* err)
{
    // The variant service does the whole job for a variant, so neither the stock check nor the
    // movement row below runs for it. A negative warehouse id is passed on as 0.
    if (variantId > 0)
        return Variant::VariantService::instance().adjustVariantStock(variantId, change, std::max(0, warehouseId), note,
                                                                      unitCost, err);

    DatabaseManager& dm = DatabaseManager::instance();
    // A warehouse id stored on a line counts only while warehouses are on; otherwise the branch's
    // own stock is both checked and changed.
    const int warehouse = dm.isWarehouseEnabled() && warehouseId > 0 ? warehouseId : 0;
    const double available = warehouse > 0 ? dm.getWarehouseStock(itemId, warehouse) : dm.branchStock(itemId, branchId);
    if (available + change < -kQtyTolerance)
        return failWith(err, QStringLiteral("Not enough stock in Main Warehouse (available: %1)").arg(qtyText(available)));
    // A shortfall within the tolerance empties the stock rather than leave it below zero.
    const double applied = std::max(change, -std::max(0.0, available));
    if (!dm.adjustBranchStock(itemId, branchId, applied, warehouse, err))
        return false;

    // The movement row records `applied`, not `change`, so the log agrees with what the stock
    // really lost or gained. The sign of `change` picks the movement type: negative is an
    // exchange, otherwise its cancellation.
    QSqlQuery q(db);
    if (!runSql(q,
                QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, "
                               "note, movement_date) VALUES (?,?,?,?,?,?,?,?)"),
                {itemId, branchId, warehouse, applied, unitCost,
                 change < 0 ? QStringLiteral("EXPIRY_EXCHANGE") : QStringLiteral("EXPIRY_EXCHANGE_CANCEL"), note,
                 DocumentDay::movementDate()}))
        return failWith(err, sqlError(q));
    // The new row's id has to be taken from `q` before the query is used again. A refusal fails
    // the whole step, so the caller's rollback also removes the stock change.
    if (!dm.queueStockMovementSyncRecord(q.lastInsertId().toInt()))
        return failWith(err, QStringLiteral("The stock movement could not be queued for sync."));
    return true;
}

namespace {

// `qty` is signed: goods entering the pool are logged positive, goods leaving it negative. An
// empty reference is stored as NULL, so a disposal matches no exchange number.
bool logPoolMovement(QSqlDatabase db, int branchId, int itemId, int variantId, double qty, double unitCost,
                     const QString& logType, const QString& reference, const QString& note, QString* err)
{
    QSqlQuery q(db);
    if (!runSql(q,
                QStringLiteral("INSERT INTO expired_stock_log (item_id, variant_id, qty, unit_cost, log_type, ref_no, note, "
                               "branch_id) VALUES (?,?,?,?,?,?,?,?)"),
                {itemId, variantId, qty, unitCost, logType,
                 reference.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(reference), note, branchId}))
        return failWith(err, sqlError(q));
    return true;
}

} // namespace

bool addExpiredStock(QSqlDatabase db, int branchId, int itemId, int variantId, const QString& name, double qty,
                     double unitCost, const QString& logType, const QString& reference, const QString& note,
                     QString* err)
{
    QSqlQuery q(db);
    // One row is kept per branch, item and variant, which needs a unique key on those three
    // columns. Repeated additions accumulate quantity and total value: 2 at 10 and then 3 at 20
    // leave qty 5 and value 80, an average of 16. The name is replaced by the latest one.
    if (!runSql(q,
                QStringLiteral("INSERT INTO expired_stock (branch_id, item_id, variant_id, item_name, qty, cost_value, "
                               "updated_at) VALUES (?,?,?,?,?,?,datetime('now','localtime')) "
                               "ON CONFLICT(branch_id, item_id, variant_id) DO UPDATE SET qty = qty + excluded.qty, "
                               "cost_value = cost_value + excluded.cost_value, item_name = excluded.item_name, "
                               "updated_at = datetime('now','localtime')"),
                {branchId, itemId, variantId, name, qty, qty * unitCost}))
        return failWith(err, sqlError(q));
    return logPoolMovement(db, branchId, itemId, variantId, qty, unitCost, logType, reference, note, err);
}

bool takeExpiredStock(QSqlDatabase db, int branchId, int itemId, int variantId, double qty, const QString& logType,
                      const QString& reference, const QString& note, QString* err)
{
    // Both stay 0 when the pool has no such row or the read fails, so any quantity above the
    // tolerance is then refused below.
    double held = 0.0;
    double value = 0.0;
    {
        QSqlQuery q(db);
        if (runSql(q,
                   QStringLiteral("SELECT qty, cost_value FROM expired_stock WHERE branch_id=? AND item_id=? "
                                  "AND variant_id=?"),
                   {branchId, itemId, variantId})
            && q.next()) {
            held = q.value(0).toDouble();
            value = q.value(1).toDouble();
        }
    }
    if (qty > held + kQtyTolerance)
        return failWith(err, QStringLiteral("Expired stock is only %1 (needed %2).").arg(qtyText(held), qtyText(qty)));
    // The pool keeps a total value, not a unit cost, so the average is derived here; the guard
    // avoids dividing by a quantity of practically nothing.
    const double averageCost = held > kQtyTolerance ? value / held : 0.0;
    const double newQty = std::max(0.0, held - qty);
    // Taking 2 from 5 held at a value of 80 uses the average of 16 and leaves 3 at 48. When the
    // remainder is below the tolerance, quantity and value both become 0, so an emptied row
    // carries no leftover value. The row itself stays.
    const double newValue = newQty < kQtyTolerance ? 0.0 : std::max(0.0, value - qty * averageCost);

    QSqlQuery q(db);
    if (!runSql(q,
                QStringLiteral("UPDATE expired_stock SET qty=?, cost_value=?, updated_at=datetime('now','localtime') "
                               "WHERE branch_id=? AND item_id=? AND variant_id=?"),
                {newQty < kQtyTolerance ? 0.0 : newQty, newValue, branchId, itemId, variantId}))
        return failWith(err, sqlError(q));
    return logPoolMovement(db, branchId, itemId, variantId, -qty, averageCost, logType, reference, note, err);
}

} // namespace Expiry::Detail
