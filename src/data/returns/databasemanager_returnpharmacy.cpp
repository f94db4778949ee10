/*
 * Spreads the returned quantity of medicine lines over batches and hands each share to a callback
 * installed by the pharmacy module. A sale return walks the batch lines of the original sale and
 * reports back how much landed in good stock and at what average cost; a purchase return draws on
 * the good stock of the item's batches. The callbacks sit in one static struct shared by the
 * process, so they must be installed before a return that touches batches is posted. Neither
 * booking function opens a transaction, so after a failure the caller has to roll back the shares
 * already booked.
 */
#include "data/databasemanager.h"

#include "data/dataerrors.h"
#include "data/returns/medicinereturnbooking.h"
#include "data/returns/returncondition.h"
#include "data/returns/returnhelpers.h"

#include <QSqlError>
#include <QSqlQuery>

// The medicine batch side of a return belongs to the pharmacy module, which stands on this
// layer: it installs how a returned quantity is booked, and the return postings call it
// inside their transaction.

using namespace ReturnRules;
using DataErrors::fail;

namespace {

// The members start out empty, and calling an empty std::function throws, so both booking
// functions test theirs before use.
struct PharmacyReturnBookings
{
    DatabaseManager::PharmacySaleReturnBooking sale;
    DatabaseManager::PharmacyPurchaseReturnBooking purchase;
    DatabaseManager::PharmacyReturnUndo saleUndo;
    DatabaseManager::PharmacyReturnUndo purchaseUndo;
};

PharmacyReturnBookings& pharmacyReturnBookings()
{
    static PharmacyReturnBookings hooks;
    return hooks;
}

const QString kNoPharmacyModule = QStringLiteral(
    "Medicine batches of this return cannot be booked: the pharmacy module is not available.");

} // namespace

// Replaces both callbacks at once; passing an empty one uninstalls it.
void DatabaseManager::setPharmacyReturnBookings(PharmacySaleReturnBooking sale, PharmacyPurchaseReturnBooking purchase)
{
    pharmacyReturnBookings().sale = std::move(sale);
    pharmacyReturnBookings().purchase = std::move(purchase);
}

void DatabaseManager::setPharmacyReturnUndo(PharmacyReturnUndo sale, PharmacyReturnUndo purchase)
{
    pharmacyReturnBookings().saleUndo = std::move(sale);
    pharmacyReturnBookings().purchaseUndo = std::move(purchase);
}

// The reference points into the shared struct, so a later setPharmacyReturnUndo changes what it
// refers to. It may be empty, and the caller has to test it.
const DatabaseManager::PharmacyReturnUndo& DatabaseManager::pharmacyReturnUndo(bool sale)
{
    return sale ? pharmacyReturnBookings().saleUndo : pharmacyReturnBookings().purchaseUndo;
}

namespace MedicineReturnBooking {

// Returns true with booked->batches false when the line has no batch side; the caller then
// restocks it as ordinary goods at its own cost. False means the whole return must fail.
bool bookSaleLine(const QSqlDatabase& db, const QString& returnInvoice, const QString& saleId,
                  const QVariantMap& header, const QVariantMap& line, double fallbackUnitCost, Booked* booked,
                  QString* err)
{
    *booked = Booked();
    const int itemId = line.value(QStringLiteral("item_id")).toInt();
    double left = returnNumber(line, "qty");
    if (itemId <= 0 || left <= kReturnTolerance)
        return true;
    const qint64 namedLine = line.value(QStringLiteral("sale_line_batch_id")).toLongLong();
    QSqlQuery q(db);
    // Matching the sale as well as the row id keeps a line from naming a batch line of another
    // sale.
    if (namedLine > 0) {
        q.prepare(QStringLiteral("SELECT id, (qty - COALESCE(returned_qty,0)) AS rem, COALESCE(unit_cost,0) "
                                 "FROM sale_line_batches WHERE id=? AND sale_id=?"));
        q.addBindValue(namedLine);
        q.addBindValue(saleId);
    } else {
        // Without a named batch line the item's sold batch lines are used in id order, leaving out
        // those already returned in full.
        q.prepare(QStringLiteral("SELECT id, (qty - COALESCE(returned_qty,0)) AS rem, COALESCE(unit_cost,0) "
                                 "FROM sale_line_batches WHERE sale_id=? AND item_id=? "
                                 "AND (qty - COALESCE(returned_qty,0)) > 0.0001 ORDER BY id"));
        q.addBindValue(saleId);
        q.addBindValue(itemId);
    }
    if (!q.exec())
        return namedLine > 0 ? fail(err, q.lastError().text()) : true;
    struct Sold
    {
        qint64 row;
        double remainder;
        double cost;
    };
    // The rows are read out before the first booking, so the loop below works from a fixed list
    // whatever the callback writes.
    QList<Sold> sold;
    while (q.next())
        sold.append({q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toDouble()});
    if (sold.isEmpty()) {
        if (namedLine > 0)
            return fail(err, QStringLiteral("Pharmacy batch return failed: Original sold batch not found"));
        return true;
    }
    // Tested only once sold batches are found, so goods without batches can be returned with no
    // pharmacy module installed.
    const DatabaseManager::PharmacySaleReturnBooking& book = pharmacyReturnBookings().sale;
    if (!book)
        return fail(err, kNoPharmacyModule);
    QString reason = returnText(line, "reason");
    if (reason.isEmpty())
        reason = returnText(header, "reason");
    const QString condition =
        ReturnCondition::ofLine(returnText(line, "return_condition"), reason, returnText(header, "reason"));
    // The line's own warehouse wins; the header's is used only when the line names none.
    const int lineWarehouse = line.value(QStringLiteral("warehouse_id")).toInt();
    const int warehouse = lineWarehouse >= 1 ? lineWarehouse : header.value(QStringLiteral("warehouse_id")).toInt();
    // Keeps the full quantity for the average at the end, since left is counted down.
    const double qty = left;
    double cost = 0;
    booked->batches = true;
    QSqlQuery landed(db);
    // The newest SALE_RETURN movement of this return tells which bucket the share just booked went
    // to, so it has to be read after each booking and before the next. Only shares that landed in
    // "good" count towards booked->good.
    landed.prepare(QStringLiteral("SELECT bucket FROM medicine_batch_movements WHERE ref_id=? "
                                  "AND movement_type='SALE_RETURN' ORDER BY id DESC LIMIT 1"));
    for (const Sold& s : std::as_const(sold)) {
        if (left <= kReturnTolerance)
            break;
        // A line that names its sold batch line gives it the whole quantity: the engine
        // refuses more than that line has left.
        const double take = namedLine > 0 ? left : qMin(left, s.remainder);
        QString bookErr;
        if (!book(returnInvoice, s.row, take, condition, reason, warehouse, &bookErr))
            return fail(err, QStringLiteral("Pharmacy batch return failed: %1").arg(bookErr));
        landed.addBindValue(returnInvoice);
        if (!landed.exec())
            return fail(err, landed.lastError().text());
        if (landed.next() && landed.value(0).toString() == QLatin1String("good"))
            booked->good += take;
        cost += take * s.cost;
        left -= take;
    }
    // Reached only when no batch line was named, as a named one takes everything. What the sold
    // batch lines could not cover counts as good stock at the fallback cost.
    if (left > kReturnTolerance) {
        booked->good += left;
        cost += left * fallbackUnitCost;
    }
    // The average over the whole quantity; qty cannot be 0 here because of the early return above.
    // With 3 left at cost 10 and 5 left at cost 12, returning 4 takes 3 and 1, which makes 42 / 4
    // = 10.5.
    booked->unitCost = cost / qty;
    return true;
}

} // namespace MedicineReturnBooking

// Lines are handled one after another, and the first refusal by the callback ends the pass with
// false.
bool DatabaseManager::bookPharmacyPurchaseReturn(const QString& returnInvoice, const QString& purchaseId,
                                                 const QVariantMap& header,
                                                 const QList<QVariantMap>& lines, QString* err)
{
    const PharmacyPurchaseReturnBooking& book = pharmacyReturnBookings().purchase;
    int warehouse = header.value(QStringLiteral("warehouse_id")).toInt();
    // The main warehouse stands in only when warehouses are enabled and the header names none.
    if (warehouse <= 0 && isWarehouseEnabled())
        warehouse = getMainWarehouseId();
    QSqlQuery q(m_db);
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        double left = returnNumber(line, "qty");
        if (itemId <= 0 || left <= kReturnTolerance)
            continue;
        // A line naming its stock bucket is booked by the caller inside the same
        // transaction, from that bucket; this pass takes only good stock.
        if (!returnText(line, "bucket").trimmed().isEmpty())
            continue;
        const qint64 batchId = line.value(QStringLiteral("batch_id")).toLongLong();
        if (batchId < 1) {
            // Batches that expire first are drawn first, with the id settling equal dates.
            q.prepare(QStringLiteral("SELECT b.id, COALESCE(s.qty_good,0) FROM medicine_batches b "
                                     "LEFT JOIN batch_warehouse_stock s ON s.batch_id=b.id AND s.warehouse_id=? "
                                     "WHERE b.item_id=? AND COALESCE(s.qty_good,0) > 0.0001 "
                                     "ORDER BY b.expiry_date ASC, b.id ASC"));
            q.addBindValue(warehouse > 0 ? warehouse : 1);
            q.addBindValue(itemId);
        } else {
            // The left join keeps a named batch in the result even without a stock row in this
            // warehouse; its good quantity then reads as 0.
            q.prepare(QStringLiteral("SELECT b.id, COALESCE(s.qty_good,0) FROM medicine_batches b "
                                     "LEFT JOIN batch_warehouse_stock s ON s.batch_id=b.id AND s.warehouse_id=? "
                                     "WHERE b.id=?"));
            q.addBindValue(warehouse > 0 ? warehouse : 1);
            q.addBindValue(batchId);
        }
        if (!q.exec())
            continue;
        // Read out in full because q is prepared anew for each line and the callback runs while
        // this list is walked.
        QList<QPair<qint64, double>> batches;
        while (q.next())
            batches.append({q.value(0).toLongLong(), q.value(1).toDouble()});
        QString reason = returnText(line, "reason");
        if (reason.isEmpty())
            reason = returnText(header, "reason");
        for (const auto& [id, good] : std::as_const(batches)) {
            if (left <= kReturnTolerance)
                break;
            if (good <= kReturnTolerance)
                continue;
            if (!book)
                return fail(err, kNoPharmacyModule);
            // With 4 and 10 good units in two batches, returning 6 takes 4 from the first and 2
            // from the second.
            const double take = qMin(left, good);
            QString bookErr;
            if (!book(returnInvoice, purchaseId, id, warehouse, take, reason, &bookErr))
                return fail(err, QStringLiteral("Pharmacy batch purchase-return failed: %1").arg(bookErr));
            left -= take;
        }
    }
    return true;
}
