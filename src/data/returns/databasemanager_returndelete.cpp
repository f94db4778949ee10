#include "data/databasemanager.h"
#include "data/stock/documentbin.h"

#include "data/dataerrors.h"
#include "data/documents/documentday.h"
#include "data/money/accountpostings.h"
#include "data/returns/returndeletionrefusals.h"
#include "data/returns/returnposting.h"
#include "data/returns/returnswithsale.h"
#include "data/stock/costtakenback.h"
#include "data/stock/unitstanding.h"
#include "data/transactionguard.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

// Deleting a posted return undoes every effect its posting had, read from what the posting
// recorded: its stock movements (with their bins, variants and models) get counter-
// movements, item batches are drawn again, serials go back to their earlier state, the
// invoice gets back exactly what was taken off it, and the refund's postings and links go.
// One transaction with its outbox rows; anything that can no longer be undone (the goods
// were sold again, a serial moved on) refuses the whole deletion.

using namespace ReturnRules;
using DataErrors::fail;

namespace {

struct ReturnMovement
{
    int item = 0;
    int warehouse = 0;
    double qty = 0.0;
    double unitCost = 0.0;
    int model = 0;
    int variant = 0;
};

bool readReturnMovements(const QSqlDatabase& db, const QString& note, QList<ReturnMovement>* out, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT item_id, COALESCE(warehouse_id,0), qty, COALESCE(unit_cost,0), "
                             "COALESCE(model_id,0), COALESCE(variant_id,0) FROM stock_movements WHERE note=? ORDER BY id"));
    q.addBindValue(note);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next())
        out->append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble(), q.value(3).toDouble(),
                     q.value(4).toInt(), q.value(5).toInt()});
    return true;
}

// A return that booked medicine batches: the pharmacy engine keeps no way yet to take such
// a booking back, so the deletion is refused rather than leaving the batches booked.
bool bookedMedicineBatches(const QList<QVariantMap>& items)
{
    for (const QVariantMap& item : items) {
        if (item.value(QStringLiteral("batch_id")).toLongLong() > 0
            || item.value(QStringLiteral("sale_line_batch_id")).toLongLong() > 0)
            return true;
    }
    return false;
}

// The items whose medicine batches this device booked for the return (by its batch
// movements): a return pulled from the device that made it names no batch of this file in
// its lines, but its batch records came with the pharmacy's sync and are taken back with it.
QSet<int> itemsBookedInBatches(const QSqlDatabase& db, const QString& refType, const QString& returnInvoice)
{
    QSet<int> items;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='medicine_batch_movements'"))
        || !q.next())
        return items;
    q.finish();
    q.prepare(QStringLiteral("SELECT DISTINCT item_id FROM medicine_batch_movements WHERE ref_type=? AND ref_id=?"));
    q.addBindValue(refType);
    q.addBindValue(returnInvoice);
    if (q.exec()) {
        while (q.next())
            items.insert(q.value(0).toInt());
    }
    return items;
}

// The refund's postings and links, the items and the header of one return. Each posting
// removed queues its deletion for sync, and its account its new balance, inside the caller's
// transaction: a deletion the other devices would never hear of is refused whole.
// `itemTable` and `headerTable` are fixed names of the callers.
bool removeReturnDocument(DatabaseManager& dm, const QString& itemTable, const QString& headerTable,
                          const QString& returnInvoice, int branch, QString* err)
{
    if (!AccountPostings::deleteByReference(returnInvoice, branch, err))
        return false;
    QSqlQuery q(dm.database());
    for (const QString& sql : {QStringLiteral("DELETE FROM payment_links WHERE pay_ref=? OR invoice_ref=?"),
                               QStringLiteral("DELETE FROM %1 WHERE return_invoice=?").arg(itemTable),
                               QStringLiteral("DELETE FROM %1 WHERE return_invoice=?").arg(headerTable)}) {
        q.prepare(sql);
        for (qsizetype i = sql.count(QLatin1Char('?')); i > 0; --i)
            q.addBindValue(returnInvoice);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    return true;
}

} // namespace

bool DatabaseManager::deleteSaleReturn(const QString& returnInvoice, QString* err)
{
    if (returnInvoice.trimmed().isEmpty())
        return fail(err, QStringLiteral("Invalid return invoice."));
    const QVariantMap header = getSaleReturn(returnInvoice);
    if (header.isEmpty())
        return fail(err, QStringLiteral("Sale return not found."));
    const int branch = header.value(QStringLiteral("branch_id")).toInt();
    if (!returnBranchAllowed(branch, currentBranchId(), false))
        return fail(err, QStringLiteral("Return deletion requires its authorized current branch."));
    const QList<QVariantMap> items = getSaleReturnItems(returnInvoice);
    const QSet<int> bookedHere = itemsBookedInBatches(m_db, QStringLiteral("SALE_RETURN"), returnInvoice);
    const bool medicineBooked = bookedMedicineBatches(items) || !bookedHere.isEmpty();
    if (medicineBooked && !pharmacyReturnUndo(true))
        return fail(err, QStringLiteral("This return booked medicine batches, which cannot be taken back yet; the "
                                        "return was not deleted."));
    const QString saleNo = returnText(header, "sale_invoice");

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // What the deletion undoes counts on the return's day, as if it had never been made.
    const DocumentDay::Scope returnDay(returnText(header, "return_date"));
    // The batches give the returned medicine up first: when it is sold or moved on since,
    // the deletion is refused whole.
    if (medicineBooked && !pharmacyReturnUndo(true)(returnInvoice, saleNo, err))
        return false;

    QList<ReturnMovement> moves;
    if (!readReturnMovements(m_db, QStringLiteral("Sale Return %1 / %2").arg(returnInvoice, saleNo), &moves, err))
        return false;
    // A return made before warehouse stock was on goes back through the Main Store.
    for (ReturnMovement& m : moves)
        m.warehouse = DocumentBin::placeOf(*this, m.warehouse);
    const QString undoNote = QStringLiteral("Sale Return %1 deleted").arg(returnInvoice);
    QHash<int, QString> itemNames;
    // With warehouses a medicine's item stock is what its batches' caches hold, which the
    // undo of its batches has put right already: lowering it again would take the goods
    // off twice.
    QSet<int> keptByBatches;
    const bool warehouses = isWarehouseEnabled();
    for (const QVariantMap& item : items) {
        itemNames.insert(item.value(QStringLiteral("item_id")).toInt(), returnText(item, "item_name"));
        const int itemId = item.value(QStringLiteral("item_id")).toInt();
        if (warehouses && (bookedMedicineBatches({item}) || bookedHere.contains(itemId)))
            keptByBatches.insert(itemId);
    }
    QList<int> movementIds;
    for (const ReturnMovement& m : std::as_const(moves)) {
        const bool stocked = returnItemInfo(m_db, m.item, branch).stocked;
        // The goods leave at the cost they came back at, as the cost replay takes them out.
        const double stockBefore = stocked ? branchStock(m.item, branch) : 0.0;
        int undoId = 0;
        if (m.variant > 0) {
            if (!adjustSaleVariantStock(m.variant, -m.qty, m.warehouse, undoNote, m.unitCost, err))
                return false;
        } else {
            if (stocked && !keptByBatches.contains(m.item)) {
                if (!adjustBranchStock(m.item, branch, -m.qty, m.warehouse, err))
                    return false;
                // The batches the return filled give the quantity up again; what it put back
                // outside them comes from there.
                if (!applySaleBatches(saleNo, m.item, itemNames.value(m.item), m.qty,
                                      branchStock(m.item, branch) + m.qty, false, err))
                    return false;
            }
            undoId = insertReturnMovement(m_db, m.item, branch, m.warehouse, -m.qty, m.unitCost,
                                          QStringLiteral("OUT"), undoNote, err);
            if (undoId <= 0)
                return false;
            movementIds.append(undoId);
        }
        if (stocked && !keptByBatches.contains(m.item)
            && !ItemCost::writeTakenBack(*this, m.item, branch, stockBefore, m.qty, m.unitCost, err))
            return false;
        if (stocked && m.model > 0 && !applyModelStock(m.item, m.model, -m.qty, 0, undoId, err))
            return false;
    }

    // The units come back to the sale as its records then hold them. A unit sold again since
    // the return is refused here, unless the sale goes with its returns: then no sale of
    // them is kept, and the sale's deletion settles its units.
    const bool saleGoes = ReturnsWithSale::goes(saleNo);
    std::map<int, QStringList> unitsBack;
    QSqlQuery q(m_db);
    for (const QVariantMap& item : items) {
        const int itemId = item.value(QStringLiteral("item_id")).toInt();
        for (const QString& s : lineSerialUnits(m_db, itemId, returnText(item, "serial_no"))) {
            q.prepare(QStringLiteral("SELECT status, COALESCE(ref_note,'') FROM item_serials WHERE item_id=? "
                                     "AND serial_no=? AND branch_id=?"));
            q.addBindValue(itemId);
            q.addBindValue(s);
            q.addBindValue(branch);
            if (!q.exec())
                return fail(err, q.lastError().text());
            if (!q.next())
                continue;
            const QString status = q.value(0).toString();
            if (status == QLatin1String("Sold") && q.value(1).toString() == saleNo)
                continue;
            if (status != QLatin1String("In Stock") && !saleGoes)
                return fail(err, QString::fromLatin1(ReturnDeletionRefusals::kSerialMovedOn)
                                     .arg(s, status));
            unitsBack[itemId] << s;
        }
    }

    const double totalBack = returnNumber(header, "sale_total_lowered");
    const double paidBack = returnNumber(header, "sale_paid_lowered");
    const double taxBack = returnNumber(header, "sale_tax_lowered");
    const bool saleChanged = !saleNo.isEmpty() && (totalBack > 0 || paidBack > 0 || taxBack > 0);
    if (saleChanged) {
        q.prepare(QStringLiteral("UPDATE sales SET total=total+?, paid=paid+?, tax=COALESCE(tax,0)+? WHERE sale_id=?"));
        q.addBindValue(totalBack);
        q.addBindValue(paidBack);
        q.addBindValue(taxBack);
        q.addBindValue(saleNo);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    if (!removeReturnDocument(*this, QStringLiteral("sale_return_items"), QStringLiteral("sale_returns"), returnInvoice,
                              branch, err))
        return false;
    for (const auto& [itemId, units] : unitsBack) {
        if (!UnitStanding::settle(m_db, itemId, units, {saleNo}, err))
            return false;
    }

    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    if (saleChanged)
        queueSaleDueSync(saleNo);
    queueSaleReturnSync(returnInvoice, QStringLiteral("delete"));
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}

bool DatabaseManager::deletePurchaseReturn(const QString& returnInvoice, QString* err)
{
    if (returnInvoice.trimmed().isEmpty())
        return fail(err, QStringLiteral("Invalid return invoice."));
    const QVariantMap header = getPurchaseReturn(returnInvoice);
    if (header.isEmpty())
        return fail(err, QStringLiteral("Purchase return not found."));
    const int branch = header.value(QStringLiteral("branch_id")).toInt();
    if (!returnBranchAllowed(branch, currentBranchId(), false))
        return fail(err, QStringLiteral("Return deletion requires its authorized current branch."));
    const QList<QVariantMap> items = getPurchaseReturnItems(returnInvoice);
    const bool medicineBooked = bookedMedicineBatches(items)
        || !itemsBookedInBatches(m_db, QStringLiteral("PURCHASE_RETURN"), returnInvoice).isEmpty();
    if (medicineBooked && !pharmacyReturnUndo(false))
        return fail(err, QStringLiteral("This return booked medicine batches, which cannot be taken back yet; the "
                                        "return was not deleted."));
    const QString purchaseNo = returnText(header, "purchase_invoice");

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // What the deletion undoes counts on the return's day, as if it had never been made.
    const DocumentDay::Scope returnDay(returnText(header, "return_date"));
    // The medicine sent back comes back into the batches it left.
    if (medicineBooked && !pharmacyReturnUndo(false)(returnInvoice, purchaseNo, err))
        return false;

    // The refund received goes out of its account again: refused where the account no
    // longer holds it.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(SUM(COALESCE(credit,0)-COALESCE(debit,0)),0) "
                             "FROM account_transactions WHERE reference=? AND branch_id=? GROUP BY account_id"));
    q.addBindValue(returnInvoice);
    q.addBindValue(branch);
    if (!q.exec())
        return fail(err, q.lastError().text());
    std::map<int, double> received;
    while (q.next())
        received[q.value(0).toInt()] = q.value(1).toDouble();
    for (const auto& [accountId, amount] : received) {
        if (amount > kReturnTolerance && !hasSufficientBalance(accountId, amount, err))
            return false;
    }

    QList<ReturnMovement> moves;
    if (!readReturnMovements(m_db, QStringLiteral("Purchase Return %1 / %2").arg(returnInvoice, purchaseNo), &moves,
                             err))
        return false;
    // A return made before warehouse stock was on goes back through the Main Store.
    for (ReturnMovement& m : moves)
        m.warehouse = DocumentBin::placeOf(*this, m.warehouse);
    const QString undoNote = QStringLiteral("Purchase Return %1 deleted").arg(returnInvoice);
    QList<int> movementIds;
    for (const ReturnMovement& m : std::as_const(moves)) {
        const bool stocked = returnItemInfo(m_db, m.item, branch).stocked;
        // The posting's movement took the goods out (a negative quantity); they come back,
        // at the cost they left at, as the cost replay takes them in.
        const double stockBefore = stocked ? branchStock(m.item, branch) : 0.0;
        int undoId = 0;
        if (m.variant > 0) {
            if (!adjustSaleVariantStock(m.variant, -m.qty, m.warehouse, undoNote, m.unitCost, err))
                return false;
        } else {
            if (stocked && !adjustBranchStock(m.item, branch, -m.qty, m.warehouse, err))
                return false;
            undoId = insertReturnMovement(m_db, m.item, branch, m.warehouse, -m.qty, m.unitCost,
                                          QStringLiteral("IN"), undoNote, err);
            if (undoId <= 0)
                return false;
            movementIds.append(undoId);
        }
        if (stocked && -m.qty > 0 && !applyWeightedAverageCost(m.item, -m.qty, m.unitCost, stockBefore, err))
            return false;
        if (stocked && m.model > 0 && !applyModelStock(m.item, m.model, -m.qty, 0, undoId, err))
            return false;
    }

    for (const QVariantMap& item : items) {
        const int itemId = item.value(QStringLiteral("item_id")).toInt();
        for (const QString& s : lineSerialUnits(m_db, itemId, returnText(item, "serial_no"))) {
            q.prepare(QStringLiteral("UPDATE item_serials SET status='In Stock' WHERE item_id=? AND serial_no=? "
                                     "AND branch_id=? AND status='Supplier Return'"));
            q.addBindValue(itemId);
            q.addBindValue(s);
            q.addBindValue(branch);
            if (!q.exec())
                return fail(err, q.lastError().text());
        }
    }

    const double paidBack = returnNumber(header, "purchase_paid_lowered");
    const bool purchaseChanged = !purchaseNo.isEmpty() && paidBack > 0;
    if (purchaseChanged) {
        q.prepare(QStringLiteral("UPDATE purchases SET paid=paid+? WHERE purchase_id=?"));
        q.addBindValue(paidBack);
        q.addBindValue(purchaseNo);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    if (!removeReturnDocument(*this, QStringLiteral("purchase_return_items"), QStringLiteral("purchase_returns"), returnInvoice,
                              branch, err))
        return false;

    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    if (purchaseChanged)
        queuePurchaseDueSync(purchaseNo);
    queuePurchaseReturnSync(returnInvoice, QStringLiteral("delete"));
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}
