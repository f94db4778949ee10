// Undoing the batch side of sales and purchases, wholly (cancellation) or in part (returns).

#include "pharmacy/pharmacystockengine.h"

#include "data/catalogue/productcsv.h"
#include "data/databasemanager.h"
#include "data/stock/adjustmentbatchbooking.h"
#include "data/stock/salebatchbooking.h"
#include "data/stock/warehousebatchmoves.h"
#include "pharmacy/pharmacycarriedlines.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <set>

namespace Pharmacy {

namespace {

// The pharmacy service's engine: its batch records are queued for the other devices as the
// pharmacy screens' own are. The data layer calls these hooks from the first screen that
// takes a medicine back or deletes its sale, which may come before any pharmacy screen or
// pull readied the service (just after a start): readied here, or the movements would be
// written on this device alone and never reach another.
std::unique_ptr<StockEngine> queuingEngine(QString* err)
{
    PharmacyService& service = PharmacyService::instance();
    QString why;
    // Readying comes before makeEngine, so a null result means the service could not be readied,
    // and the reason has then been written to err where the caller gave one. Callers test the
    // pointer before using it.
    if (!service.ensureReady(&why)) {
        if (err)
            *err = why.isEmpty() ? QStringLiteral("The pharmacy module could not be readied.") : why;
        return nullptr;
    }
    return service.makeEngine(false);
}

// The shop's own deletions log their item-level movements themselves, so their engine
// mirrors nothing. A sale's batches go back through the pharmacy service's engine, whose
// movements are queued for the other devices: they hold no batch lines of a sale they
// pulled, so only these records put its batches back there. A purchase's batches are
// found by their movements on every device, each of which undoes them itself.
bool reverseForDeletion(bool sale, const QString& documentId, QString* err)
{
    std::unique_ptr<StockEngine> queued;
    if (sale) {
        // This engine is built for a sale only. For a purchase the pointer stays null, so deleting
        // a purchase does not depend on the pharmacy service being ready.
        queued = queuingEngine(err);
        if (!queued)
            return false;
    }
    StockEngine local(DatabaseManager::instance().database());
    local.setLegacyMovementLog(false);
    // The conditional binds without copying either engine, and dereferences queued only for a
    // sale, the case in which it was checked above. A purchase uses the local engine on the shared
    // database connection.
    StockEngine& engine = sale ? *queued : local;
    const bool ok = sale ? engine.reverseSale(documentId) : engine.reversePurchase(documentId);
    // The engine is destroyed when this function returns, so its error text has to be copied out
    // here. A caller that passes no err still gets the false result.
    if (!ok && err)
        *err = engine.lastError();
    return ok;
}

// A return's batch bookings run on the data layer's connection inside the return's
// transaction; the return writes its own item-level movement, so the engine logs none.
bool bookSaleReturn(const QString& returnInvoice, qint64 saleLineBatchId, double qty, const QString& condition,
                    const QString& reason, int warehouseId, QString* err)
{
    const std::unique_ptr<StockEngine> owned = queuingEngine(err);
    if (!owned)
        return false;
    StockEngine& engine = *owned;
    SaleReturnRequest request;
    request.returnInvoice = returnInvoice;
    request.saleLineBatchId = saleLineBatchId;
    request.qty = qty;
    request.condition = condition;
    request.reason = reason;
    request.warehouseId = warehouseId;
    // The bucket the goods landed in is not wanted here, so no out parameter is passed. returnSale
    // decides it from the condition, the batch's expiry and its status.
    const bool ok = engine.returnSale(request, nullptr);
    if (!ok && err)
        *err = engine.lastError();
    return ok;
}

// Hands a supplier return to returnPurchase through the queuing engine. The request's bucket is
// not set here, so the default of PurchaseReturnRequest decides which bucket the goods leave.
bool bookPurchaseReturn(const QString& returnInvoice, const QString& purchaseId, qint64 batchId, int warehouseId,
                        double qty, const QString& reason, QString* err)
{
    const std::unique_ptr<StockEngine> owned = queuingEngine(err);
    if (!owned)
        return false;
    StockEngine& engine = *owned;
    PurchaseReturnRequest request;
    request.returnInvoice = returnInvoice;
    request.purchaseId = purchaseId;
    request.batchId = batchId;
    request.warehouseId = warehouseId;
    request.qty = qty;
    request.reason = reason;
    const bool ok = engine.returnPurchase(request);
    if (!ok && err)
        *err = engine.lastError();
    return ok;
}

} // namespace

// Registers the functions through which the data layer reaches batch stock. The lambdas capture
// nothing: each call gets the service instance or a new engine at that moment, so installing the
// hooks neither readies the service nor keeps an engine alive. Until this has run, the data layer
// has none of these functions from here.
void installDataLayerHooks()
{
    SaleBatchBooking::install([](const SaleBatchBooking::Request& request, QString* err) {
        QList<SaleLineBooking> lines;
        lines.reserve(request.lines.size());
        // The fields are given by position, so their order here must follow the member order of
        // SaleLineBooking. Two neighbours of compatible type that change places there would still
        // compile and would book wrong figures.
        for (const SaleBatchBooking::Line& l : request.lines)
            lines.append({l.saleLineId, l.itemId, l.itemName, l.qty, l.unitPrice, l.warehouseId, l.picks});
        return PharmacyService::instance().bookSaleLines(request.saleId, request.replacing, lines, err,
                                                         request.lineCosts);
    });
    AdjustmentBatchBooking::install(
        [](const AdjustmentBatchBooking::Line& l, QString* err) {
            return PharmacyService::instance().bookAdjustmentLine(l.adjustmentNo, l.itemId, l.itemName, l.qty,
                                                                  l.warehouseId, l.batchId, l.reason, err);
        },
        [](const QString& adjustmentNo, int itemId, QString* err) {
            return PharmacyService::instance().reverseAdjustmentLines(adjustmentNo, itemId, err);
        });
    // A warehouse's stock moved into another of its branch takes its batches along.
    WarehouseBatchMoves::install([](int fromWarehouse, int toWarehouse, QString* err) {
        const std::unique_ptr<StockEngine> engine = queuingEngine(err);
        if (!engine)
            return false;
        const bool ok = engine->moveWarehouse(fromWarehouse, toWarehouse, QString());
        if (!ok && err)
            *err = engine->lastError();
        return ok;
    });
    // What a sale took from which batch travels with the sale's record.
    SaleBatchBooking::installCarried(&CarriedLines::read, &CarriedLines::write);
    ProductCsv::setMedicineWriter(&writeImportedMedicine);
    // Both deletions go through reverseForDeletion; the flag picks the sale or the purchase path,
    // and with it the engine used.
    DatabaseManager::setPharmacyBatchReversals(
        [](const QString& saleId, QString* err) { return reverseForDeletion(true, saleId, err); },
        [](const QString& purchaseId, QString* err) { return reverseForDeletion(false, purchaseId, err); });
    // These two have the exact signatures the hook expects, so they are passed as plain function
    // pointers. The undo hooks below need adapting and are lambdas.
    DatabaseManager::setPharmacyReturnBookings(&bookSaleReturn, &bookPurchaseReturn);
    // Undoing a sale return needs the sale's id as well, because movements that name no sold line
    // can be matched to the sale's lines only through it. A purchase return is found by its
    // invoice alone, so its second argument is left unnamed.
    DatabaseManager::setPharmacyReturnUndo(
        [](const QString& returnInvoice, const QString& saleId, QString* err) {
            const std::unique_ptr<StockEngine> engine = queuingEngine(err);
            if (!engine)
                return false;
            const bool ok = engine->undoSaleReturn(returnInvoice, saleId);
            if (!ok && err)
                *err = engine->lastError();
            return ok;
        },
        [](const QString& returnInvoice, const QString&, QString* err) {
            const std::unique_ptr<StockEngine> engine = queuingEngine(err);
            if (!engine)
                return false;
            const bool ok = engine->undoPurchaseReturn(returnInvoice);
            if (!ok && err)
                *err = engine->lastError();
            return ok;
        });
}

// Cancels the batch side of a sale: puts back what is still out from each sold row, deletes the
// rows, then refreshes the items concerned. A sale with no rows passes straight through and
// succeeds, so a second call writes no further movements.
bool StockEngine::reverseSale(const QString& saleId)
{
    Sp sp(*this);
    if (!sp.ok())
        return false;
    struct Row
    {
        int item;
        qint64 batch;
        int wh;
        // Quantity still with the customer, sold less returned. A row that sold 10 and had 3
        // returned has 7 open, and 7 is what goes back.
        double open;
        double cost;
        double price;
    };
    // The rows are copied out and the query ends with its block, so no read of sale_line_batches
    // is still open when the movements are written and the same rows are deleted.
    QList<Row> rows;
    {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("SELECT item_id,batch_id,warehouse_id,qty-returned_qty,unit_cost,unit_price FROM "
                                 "sale_line_batches WHERE sale_id=?"));
        q.addBindValue(saleId);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next()) {
            rows << Row{q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toDouble(),
                        q.value(4).toDouble(), q.value(5).toDouble()};
        }
    }
    // A set, so an item sold from several batches or on several lines has its cache refreshed
    // once.
    std::set<int> items;
    for (const Row& r : std::as_const(rows)) {
        // The item is noted before the open quantity is tested, so a fully returned row, which
        // writes no movement, still gets its item's cache refreshed after the row is deleted.
        items.insert(r.item);
        // What was returned already stays where the return put it.
        if (r.open > kBatchQtyZero
            && !applyDelta(r.batch, r.wh, QStringLiteral("good"), r.open, QStringLiteral("SALE_REVERSAL"), r.cost,
                           r.price, QStringLiteral("SALE_REVERSAL"), saleId,
                           QStringLiteral("Sale cancelled / deleted"), true))
            return false;
    }
    // The rows go after their quantities have been read and put back. They are the record of what
    // the sale took from which batch, so deleting them first would leave nothing to reverse from.
    if (!exec(QStringLiteral("DELETE FROM sale_line_batches WHERE sale_id=?"), {saleId}))
        return false;
    for (int item : items) {
        if (!refreshItemCache(item))
            return false;
    }
    return sp.commit();
}

// Cancels the batch side of a purchase by taking out what its own movements put in, per batch and
// warehouse. If one batch cannot give its quantity back, the whole cancellation fails. The result
// rests on the movement log, not on the purchase's lines.
bool StockEngine::reversePurchase(const QString& purchaseId)
{
    Sp sp(*this);
    if (!sp.ok())
        return false;
    struct Group
    {
        qint64 batch;
        int wh;
        int item;
        double net;
    };
    QList<Group> groups;
    {
        // Reversals carry the purchase's own reference, so a repeated cancellation nets to
        // nothing; returns to the supplier carry theirs and do not lower the net.
        QSqlQuery q(database());
        // The reversal below writes ref_type PURCHASE with the same id, so it is summed here with
        // what it undoes. For example 10 bought and 2 free give a net of 12; after a cancellation
        // of -12 the net is 0 and the group is skipped.
        q.prepare(QStringLiteral("SELECT batch_id,warehouse_id,item_id,SUM(qty_delta) FROM medicine_batch_movements "
                                 "WHERE ref_type='PURCHASE' AND ref_id=? AND bucket='good' AND movement_type IN "
                                 "('PURCHASE','PURCHASE_FREE','PURCHASE_REVERSAL','OPENING') "
                                 "GROUP BY batch_id,warehouse_id,item_id"));
        q.addBindValue(purchaseId);
        if (!q.exec())
            return fail(q.lastError().text());
        while (q.next())
            groups << Group{q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toDouble()};
    }
    std::set<int> items;
    for (const Group& g : std::as_const(groups)) {
        if (g.net <= kBatchQtyZero)
            continue;
        // The purchase price is looked up per branch, while movements know the warehouse, hence
        // this step. A warehouse that is not found gives branch 0.
        const int branch = rowOne(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=?"), {g.wh})
                               .value(QStringLiteral("branch_id"))
                               .toInt();
        const double cost = batchPrice(g.batch, branch, QStringLiteral("purchase_price"));
        // The movement type says reversal but the reference type stays PURCHASE. Changing that
        // reference would hide the movement from the sum above, and a repeated cancellation would
        // take the stock out again.
        if (!applyDelta(g.batch, g.wh, QStringLiteral("good"), -g.net, QStringLiteral("PURCHASE_REVERSAL"), cost, 0,
                        QStringLiteral("PURCHASE"), purchaseId, QStringLiteral("Purchase cancelled / deleted"),
                        true)) {
            // m_err still holds applyDelta's reason while this text is being built, since the
            // argument is evaluated before fail is entered. The wrapped message tells the user
            // which purchase was refused and why.
            return fail(QStringLiteral("Cannot cancel purchase %1: part of it is already sold, damaged or moved (%2)")
                            .arg(purchaseId, m_err));
        }
        items.insert(g.item);
    }
    for (int item : items) {
        if (!refreshItemCache(item))
            return false;
    }
    return sp.commit();
}

// Writes batch details onto a return's item row, choosing the first row of that item with no batch
// yet. Each caller includes batch_id in cols, which marks the row as taken: when an item comes
// back from two batches on two rows, the first call fills the first row and the second call moves
// on to the next. Table and column names are put into the SQL text, so they have to be literals in
// the code; the values are bound.
void StockEngine::annotateReturnItem(const QString& table, const QString& returnInvoice, int itemId,
                                     const QVariantMap& cols)
{
    if (cols.isEmpty() || !tableExists(database(), table))
        return;
    QStringList sets;
    QVariantList binds;
    // QVariantMap iterates in ascending key order.
    for (auto it = cols.cbegin(); it != cols.cend(); ++it) {
        sets << it.key() + QStringLiteral("=?");
        binds << it.value();
    }
    // Placeholders are filled by position. The SET values come first in the statement, so the
    // invoice and the item for the inner SELECT must be appended last.
    binds << returnInvoice << itemId;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id=(SELECT id FROM %1 WHERE return_invoice=? AND item_id=? AND "
                             "COALESCE(batch_id,0)=0 ORDER BY id LIMIT 1)")
                  .arg(table, sets.join(QLatin1Char(','))));
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    // The annotation is informational; the return stands without it.
    q.exec();
}

// Takes back part or all of one sold batch row. It checks the request, picks the bucket, writes a
// SALE_RETURN movement, has the line's returned quantity recounted, annotates the return's item
// row and refreshes the item. The movement keeps the cost and price of the original sale, not
// today's.
bool StockEngine::returnSale(const SaleReturnRequest& r, QString* landed)
{
    static const QStringList conditions = {QStringLiteral("Good"), QStringLiteral("Damaged"),
                                           QStringLiteral("Expired"), QStringLiteral("Opened")};
    if (!conditions.contains(r.condition))
        return fail(QStringLiteral("Unknown return condition"));
    // Written as !(qty > 0) so that NaN, for which every comparison is false, is refused along
    // with zero and negative figures. Infinity is caught by isfinite.
    if (!(r.qty > 0) || !std::isfinite(r.qty) || r.qty >= 9e14)
        return fail(QStringLiteral("Return quantity must be greater than zero"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap sold = rowOne(QStringLiteral("SELECT * FROM sale_line_batches WHERE id=?"), {r.saleLineBatchId});
    if (sold.isEmpty())
        return fail(QStringLiteral("Original sold batch not found"));
    const double returnable =
        sold.value(QStringLiteral("qty")).toDouble() - sold.value(QStringLiteral("returned_qty")).toDouble();
    // With 10 sold and 4 already returned, 6 may come back: asking for 6 passes and asking for 7
    // is refused. The tolerance keeps tiny floating-point differences from refusing the return of
    // the full remainder.
    if (r4(r.qty) - r4(returnable) > kBatchQtyZero) {
        return fail(QStringLiteral("Return quantity %1 exceeds returnable quantity %2")
                        .arg(QString::number(r.qty, 'g', 6), QString::number(returnable, 'g', 6)));
    }
    const qint64 batchId = sold.value(QStringLiteral("batch_id")).toLongLong();
    const QVariantMap batch = rowOne(QStringLiteral("SELECT * FROM medicine_batches WHERE id=?"), {batchId});

    // Only goods in good condition from an active, unexpired batch go back on sale.
    QString bucket = QStringLiteral("damaged");
    // The bucket starts as damaged and is raised only when each test passes. A good pack from a
    // quarantined batch goes to quarantine; a batch with another status, or one whose row is not
    // found, leaves it in damaged.
    if (r.condition == QLatin1String("Good") && !isExpired(batch.value(QStringLiteral("expiry_date")).toString())) {
        const QString status = batch.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("Active"))
            bucket = QStringLiteral("good");
        else if (status == QLatin1String("Quarantine"))
            bucket = QStringLiteral("quarantine");
    }
    // A warehouse id below 1 means the caller named none, and the goods go back to the warehouse
    // they were sold from.
    const int wh = r.warehouseId >= 1 ? r.warehouseId : sold.value(QStringLiteral("warehouse_id")).toInt();
    const int itemId = sold.value(QStringLiteral("item_id")).toInt();
    // The movement names the sold line it takes back: every device counts the line's
    // returned quantity from it, wherever the return was made.
    const QString lineUuid = sold.value(QStringLiteral("uuid")).toString();
    // The order matters: refreshReturned works from the movements, so the new one must be written
    // first. returned_qty is not changed directly here, and a refused movement skips the recount.
    if (!applyDelta(batchId, wh, bucket, r.qty, QStringLiteral("SALE_RETURN"),
                    sold.value(QStringLiteral("unit_cost")).toDouble(),
                    sold.value(QStringLiteral("unit_price")).toDouble(), QStringLiteral("SALE_RETURN"),
                    r.returnInvoice, QStringLiteral("%1: %2").arg(r.condition, r.reason), true, QString(), QString(),
                    true, 0, lineUuid)
        || !refreshReturned(lineUuid))
        return false;
    annotateReturnItem(QStringLiteral("sale_return_items"), r.returnInvoice, itemId,
                       {{QStringLiteral("sale_line_batch_id"), r.saleLineBatchId},
                        {QStringLiteral("batch_id"), batchId},
                        {QStringLiteral("batch_no"), batch.value(QStringLiteral("batch_no"))},
                        {QStringLiteral("expiry_date"), batch.value(QStringLiteral("expiry_date"))},
                        {QStringLiteral("return_condition"), r.condition},
                        {QStringLiteral("restocked_bucket"), bucket}});
    if (!refreshItemCache(itemId))
        return false;
    if (!sp.commit())
        return false;
    // Set after the commit has succeeded, so a failed return leaves the caller's variable as it
    // was.
    if (landed)
        *landed = bucket;
    return true;
}

// Sends stock of one batch back to the supplier: a negative movement from the chosen bucket,
// valued at the branch's purchase price for the batch. The request is checked before the batch is
// read or stock is touched.
bool StockEngine::returnPurchase(const PurchaseReturnRequest& r)
{
    // bucketCol gives an empty name for a bucket it does not know, which is refused here before
    // that name can reach the stock update.
    if (bucketCol(r.bucket).isEmpty())
        return fail(QStringLiteral("Invalid stock bucket"));
    if (!(r.qty > 0) || !std::isfinite(r.qty) || r.qty >= 9e14)
        return fail(QStringLiteral("Return quantity must be greater than zero"));
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const QVariantMap batch = rowOne(QStringLiteral("SELECT * FROM medicine_batches WHERE id=?"), {r.batchId});
    if (batch.isEmpty())
        return fail(QStringLiteral("Batch not found"));
    const int itemId = batch.value(QStringLiteral("item_id")).toInt();
    const int branch = rowOne(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=?"), {r.warehouseId})
                           .value(QStringLiteral("branch_id"))
                           .toInt();
    const double cost = batchPrice(r.batchId, branch, QStringLiteral("purchase_price"));
    // The reference is the return's own invoice, not the purchase. That lets undoPurchaseReturn
    // find this movement and keeps it out of the net that reversePurchase sums.
    if (!applyDelta(r.batchId, r.warehouseId, r.bucket, -r.qty, QStringLiteral("PURCHASE_RETURN"), cost, 0,
                    QStringLiteral("PURCHASE_RETURN"), r.returnInvoice, r.reason, true))
        return false;
    annotateReturnItem(QStringLiteral("purchase_return_items"), r.returnInvoice, itemId,
                       {{QStringLiteral("batch_id"), r.batchId},
                        {QStringLiteral("batch_no"), batch.value(QStringLiteral("batch_no"))},
                        {QStringLiteral("expiry_date"), batch.value(QStringLiteral("expiry_date"))},
                        {QStringLiteral("warehouse_id"), r.warehouseId}});
    if (!refreshItemCache(itemId))
        return false;
    return sp.commit();
}

namespace {

// The net quantity a return's movements left in each batch bucket. Undo movements carry
// the return's own reference, so a second undo finds nothing left to take back.
struct ReturnBooking
{
    qint64 batch = 0;
    int wh = 0;
    int item = 0;
    QString bucket;
    // Signed as the movements are: above zero for a sale return, which brought goods in, and below
    // zero for a purchase return, which sent them out. Near zero means it is already undone.
    double net = 0;
    double cost = 0;
    double price = 0;
    QString saleLine; // the sold line a sale return's movements name; empty for an earlier release's
};

// Sums a return's movements for the two undo methods, appending one entry per batch, warehouse,
// item, bucket and sold line. No matching movements is a success with nothing appended. err is
// written without a null test, so callers must pass one.
bool returnBookings(const QSqlDatabase& db, const QString& refType, const QString& returnInvoice,
                    QList<ReturnBooking>* out, QString* err)
{
    QSqlQuery q(db);
    // Grouping by sold line keeps two lines of the same batch apart, so each can be undone and
    // recounted by itself. COALESCE puts NULL and empty line names into one group, and ordering by
    // the lowest id keeps the order of booking.
    q.prepare(QStringLiteral("SELECT batch_id, warehouse_id, item_id, bucket, SUM(qty_delta), MAX(unit_cost), "
                             "MAX(unit_price), COALESCE(sale_line_uuid,'') FROM medicine_batch_movements "
                             "WHERE ref_type=? AND ref_id=? GROUP BY batch_id, warehouse_id, item_id, bucket, "
                             "COALESCE(sale_line_uuid,'') ORDER BY MIN(id)"));
    q.addBindValue(refType);
    q.addBindValue(returnInvoice);
    if (!q.exec()) {
        *err = q.lastError().text();
        return false;
    }
    while (q.next())
        out->append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString(),
                     q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toString()});
    return true;
}

} // namespace

// Deletes the batch side of a sale return by taking the goods out of the buckets they landed in,
// then makes the sold lines returnable again. A line named by the movement is recounted; where
// none is named, the quantity is spread over the sale's lines of that batch.
bool StockEngine::undoSaleReturn(const QString& returnInvoice, const QString& saleId)
{
    Sp sp(*this);
    if (!sp.ok())
        return false;
    QList<ReturnBooking> booked;
    QString readErr;
    if (!returnBookings(database(), QStringLiteral("SALE_RETURN"), returnInvoice, &booked, &readErr))
        return fail(readErr);
    std::set<int> items;
    for (const ReturnBooking& b : std::as_const(booked)) {
        // A return of 5 that was undone sums to 5 - 5 = 0 and is passed over, so repeating the
        // undo changes no stock.
        if (b.net <= kBatchQtyZero)
            continue;
        // The reversal names the same sold line and reference as the return. Without the line it
        // would fall into another group in returnBookings, the original would keep its net, and
        // the recount of the line would miss it.
        if (!applyDelta(b.batch, b.wh, b.bucket, -b.net, QStringLiteral("SALE_RETURN_REVERSAL"), b.cost, b.price,
                        QStringLiteral("SALE_RETURN"), returnInvoice, QStringLiteral("Sale return deleted"), true,
                        QString(), QString(), true, 0, b.saleLine))
            return fail(QStringLiteral("Cannot delete return %1: the medicine it took back is no longer in stock (%2)")
                            .arg(returnInvoice, m_err));
        items.insert(b.item);
        // The line it named may be returned again, as its movements now say.
        if (!b.saleLine.isEmpty()) {
            // Runs after the reversal movement is written, because the recount reads the movements
            // and must see both the return and its undoing.
            if (!refreshReturned(b.saleLine))
                return false;
            continue;
        }
        // An earlier release's return names no line: the sold lines of the batch may be
        // returned again, latest line first.
        double left = b.net;
        QSqlQuery lines(database());
        // returned_unnamed holds the part of a line's returned quantity that no movement names, so
        // lines without such a part are left out and named returns are not disturbed.
        lines.prepare(QStringLiteral("SELECT id, returned_unnamed FROM sale_line_batches WHERE sale_id=? AND batch_id=? "
                                     "AND returned_unnamed>0 ORDER BY id DESC"));
        lines.addBindValue(saleId);
        lines.addBindValue(b.batch);
        if (!lines.exec())
            return fail(lines.lastError().text());
        // Copied first, so the updates below do not change the table while the query is still
        // stepping through it.
        QList<QPair<qint64, double>> sold;
        while (lines.next())
            sold.append({lines.value(0).toLongLong(), lines.value(1).toDouble()});
        for (const auto& [id, returned] : std::as_const(sold)) {
            if (left <= kBatchQtyZero)
                break;
            // With 5 to give back and lines holding 3 (the latest) and 4, the first gives 3 and
            // the next 2, which leaves it with 2 still returned.
            const double take = std::min(left, returned);
            // Both columns drop by the same amount because returned_qty includes the unnamed part.
            // MAX(0, ...) keeps either from going below zero.
            if (!exec(QStringLiteral("UPDATE sale_line_batches SET returned_unnamed=MAX(0, returned_unnamed-?), "
                                     "returned_qty=MAX(0, returned_qty-?) WHERE id=?"),
                      {r4(take), r4(take), id}))
                return false;
            left -= take;
        }
    }
    for (int item : items) {
        if (!refreshItemCache(item))
            return false;
    }
    return sp.commit();
}

// Deletes the batch side of a supplier return. It mirrors undoSaleReturn with the signs turned
// round, and has no sold lines to adjust.
bool StockEngine::undoPurchaseReturn(const QString& returnInvoice)
{
    Sp sp(*this);
    if (!sp.ok())
        return false;
    QList<ReturnBooking> booked;
    QString readErr;
    if (!returnBookings(database(), QStringLiteral("PURCHASE_RETURN"), returnInvoice, &booked, &readErr))
        return fail(readErr);
    std::set<int> items;
    for (const ReturnBooking& b : std::as_const(booked)) {
        // What went back to the supplier left the bucket: it comes back into it.
        if (b.net >= -kBatchQtyZero)
            continue;
        // net is negative here, so -b.net is positive: a return of 4 was booked as -4 and comes
        // back as +4, into the bucket it left and at the cost it left with.
        if (!applyDelta(b.batch, b.wh, b.bucket, -b.net, QStringLiteral("PURCHASE_RETURN_REVERSAL"), b.cost, 0,
                        QStringLiteral("PURCHASE_RETURN"), returnInvoice, QStringLiteral("Purchase return deleted"),
                        true))
            return false;
        items.insert(b.item);
    }
    for (int item : items) {
        if (!refreshItemCache(item))
            return false;
    }
    return sp.commit();
}

} // namespace Pharmacy
