/*
 * Takes goods into the current branch without a purchase behind them. Refusals that can be decided
 * by reading alone come first; after that one transaction carries the average cost, an optional
 * supplier change, the stock quantity, an 'IN' movement and, for a serial-tracked item, a register
 * row per serial. The movement's id links the last steps: the serials are kept against it, and it
 * is what gets queued for sync.
 */
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/movementunits.h"
#include "data/stock/serialregister.h"

#include "data/dataerrors.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {

using DataErrors::fail;

} // namespace

// Receives stock outside a purchase: cost, supplier, stock, movement and serials commit
// together or not at all.
bool DatabaseManager::stockIn(int itemId, double qty, double unitCost, const QString& note,
                              const QStringList& serials, QString* err, const QString& supplierId)
{
    if (!requireCurrentBranchWrite(err))
        return false;
    // Written as !(qty > 0) so that NaN is refused too; qty <= 0 would let it through. The finite
    // check then stops infinity.
    if (itemId <= 0 || !(qty > 0) || !std::isfinite(qty))
        return fail(err, QStringLiteral("Invalid quantity."));
    const QVariantMap item = getItem(itemId, false);
    if (item.isEmpty())
        return fail(err, QStringLiteral("Item not found."));
    const int branch = currentBranchId();
    if (!isItemAssignedToBranch(itemId, branch))
        return fail(err, QStringLiteral("Product is not assigned to the current branch."));

    const bool tracked = isSerialTrackingEnabled() && item.value(QStringLiteral("track_serial")).toInt() != 0;
    // Only the whole part of the quantity needs serials: 3 asks for 3 and 2.5 asks for 2.
    const qlonglong serialCount = qlonglong(std::trunc(qty));
    if (tracked && serials.size() != serialCount)
        return fail(err, QStringLiteral("Serial count must be %1.").arg(serialCount));

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    // Done before adjustBranchStock, while the stock on hand does not yet include this receipt.
    QString costError;
    if (!applyWeightedAverageCost(itemId, qty, unitCost, -1, &costError))
        return fail(err, costError.isEmpty() ? QStringLiteral("Failed to update average cost.") : costError);

    QSqlQuery q(m_db);
    const QString supplier = supplierId.trimmed();
    if (!supplier.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE items SET supplier_id=?, updated_at=datetime('now','localtime') WHERE id=?"));
        q.addBindValue(supplier);
        q.addBindValue(itemId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    // With warehouses switched off, 0 stands as the warehouse in the stock change, the movement
    // and the serial rows alike.
    const int warehouse = isWarehouseEnabled() ? getMainWarehouseId() : 0;
    if (!adjustBranchStock(itemId, branch, qty, warehouse, err))
        return false;

    // Inside a document's write (a production run) the goods come in on the document's day.
    q.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                             "movement, note, movement_date) VALUES (?, ?, ?, ?, ?, 'IN', ?, ?)"));
    q.addBindValue(itemId);
    q.addBindValue(branch);
    q.addBindValue(warehouse);
    q.addBindValue(qty);
    q.addBindValue(unitCost);
    q.addBindValue(note.isEmpty() ? QStringLiteral("Stock In") : note);
    q.addBindValue(DocumentDay::movementDate());
    if (!q.exec())
        return fail(err, q.lastError().text());
    // Read now, because q is prepared again below for the serial rows.
    const int movementId = q.lastInsertId().toInt();

    if (tracked) {
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        q.prepare(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_date, purchase_cost, "
                                 "ref_note, warehouse_id, branch_id) VALUES (?, ?, 'In Stock', ?, ?, ?, ?, ?)"));
        for (const QString& serial : serials) {
            // Checked one by one between the inserts, so the check can also see the rows just
            // added for earlier serials in the list.
            if (const QString refusal = SerialRegister::newUnitRefusal(
                    m_db, itemId, serial, item.value(QStringLiteral("name")).toString());
                !refusal.isEmpty())
                return fail(err, refusal);
            // The statement is prepared once; after each exec the positional binds start over, so
            // all seven follow in column order.
            q.addBindValue(itemId);
            q.addBindValue(serial.trimmed());
            q.addBindValue(today);
            q.addBindValue(unitCost);
            // A null QString would be bound as SQL NULL; this stores empty text instead.
            q.addBindValue(note.isNull() ? QString(QLatin1String("")) : note);
            q.addBindValue(warehouse);
            q.addBindValue(branch);
            if (!q.exec())
                return fail(err, QStringLiteral("Serial '%1': %2").arg(serial, q.lastError().text()));
        }
        if (!MovementUnits::keep(m_db, movementId, serials, err))
            return false;
    }

    // The outbox rows commit with the stock-in; a queuing failure is only logged there.
    queueStockMovementSyncRecord(movementId);
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}
