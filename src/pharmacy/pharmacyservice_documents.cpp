// The pharmacy service's purchase, sale return and purchase return: the shop's own posting
// and the batch side run in one transaction, so a batch line that fails takes the whole
// document back with it (stock, money, outbox rows) and no compensation is needed.

#include "pharmacy/pharmacyservice.h"

#include "core/paidlinevalue.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyservice_p.h"
#include "pharmacy/pharmacysettings.h"

#include <QDate>
#include <QHash>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Pharmacy {

using ServiceDetail::failWith;
using ServiceDetail::itemName;
using ServiceDetail::kMoneyTolerance;
using ServiceDetail::userName;

namespace {

// The local calendar day as text. It stands in for a blank purchase date and dates both kinds of
// return, which take no date from the caller.
QString todayIso()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// How one kind of document is posted with its batch side.
struct DocumentPosting
{
    QString savepoint;
    // Takes one bound value, the id the posting returned, and runs only after a rollback, to see
    // whether the document is still there.
    QString existsSql;  // finds the document by its id
    QString cancelled;  // the message of a failed batch side, before the engine's reason
    QString notSaved;   // the message of a failed posting without a reason of its own
};

// The shop's posting and then the batch side, in one transaction: a batch step that fails
// rolls the document back whole. The new document id, or empty with the reason in `err`.
QString postWithBatchSide(QSqlDatabase db, const DocumentPosting& how,
                          const std::function<QString(QString*)>& post,
                          const std::function<bool(const QString&, QString*)>& batchSide, QString* err)
{
    // Opened before either callback runs, so the document and its batch rows stand or fall with
    // the single commit at the end. Both callbacks have to write through this same connection for
    // that to hold.
    TransactionGuard tx(db, how.savepoint);
    if (!tx.isActive())
        return failWith(err, tx.error());
    QString e;
    // An empty id is the one sign of a failed posting; the text in `e` only explains it. A
    // callback that fills `e` but still returns an id counts as a success.
    const QString documentId = post(&e);
    if (documentId.isEmpty())
        return failWith(err, e.isEmpty() ? how.notSaved : e);
    QString reason;
    if (!batchSide(documentId, &reason)) {
        // The rollback comes before the lookup because the query must see what is left afterwards.
        // Run earlier, it would find the row of the still open transaction and report each failed
        // batch step as a document that could not be cancelled.
        tx.rollback();
        QSqlQuery left(db);
        left.prepare(how.existsSql);
        left.addBindValue(documentId);
        if (left.exec() && left.next()) {
            return failWith(err, QStringLiteral("Batch stock update failed and %1 could not be cancelled; delete it "
                                                "before posting again: %2")
                                     .arg(documentId, reason));
        }
        return failWith(err, how.cancelled + reason);
    }
    // A failed commit also returns the empty id, so callers skip their change signal and hand out
    // no document number.
    if (!tx.commit())
        return failWith(err, tx.error().isEmpty() ? how.notSaved : tx.error());
    return documentId;
}

} // namespace

// ---- Purchase -------------------------------------------------------------------------------------

QString PharmacyService::purchase(const PurchaseIn& in, QString* err)
{
    // The work runs in three stages: checks that write nothing, the header and line maps for the
    // shop's posting, then that posting and the batch receipts in one transaction. A new rule
    // belongs in the first stage, where refusing costs no rollback.
    if (!ensureReady(err))
        return {};
    // The check no caller can skip, as for a sale.
    if (!PermissionCheck::has(QStringLiteral("purchase.create")))
        return failWith(err, QStringLiteral("You do not have permission to create purchases."));
    if (in.lines.isEmpty())
        return failWith(err, QStringLiteral("No medicine lines"));
    // Written as a negated >= so that NaN is refused too: NaN >= 0 is false, while a plain
    // `discount < 0` would let it through. An infinite amount passes here and is stopped by the
    // comparisons with the total further down.
    if (!(in.discount >= 0) || !(in.paid >= 0))
        return failWith(err, QStringLiteral("Discount / payment cannot be negative"));
    // Settled once and used for both the header and each batch receipt, so the shop's stock and
    // the batch stock land in the same warehouse. An id below 1 means the main warehouse.
    const int wh = in.warehouseId >= 1 ? in.warehouseId : mainWarehouse();
    if (wh <= 0)
        return failWith(err, QStringLiteral("No warehouse available"));
    const Config cfg = loadConfig(db());
    const std::unique_ptr<StockEngine> engine = makeEngine(false);
    const int branch = ServiceDetail::currentBranch();
    const QDate today = QDate::currentDate();

    // Filled in the order of `in.lines`; the batch step later pairs the saved rows with the input
    // by position, so don't sort, merge or skip lines here.
    QList<QVariantMap> lines;
    double total = 0;
    for (const PurchaseLineIn& line : in.lines) {
        const QString name = itemName(line.itemId);
        // The sum is tested, so a line of free goods alone is allowed: quantity 0 with 5 free
        // passes.
        if (!(line.qty + line.freeQty > 0))
            return failWith(err, name + QStringLiteral(": quantity must be greater than zero"));
        // The sum can hide a negative part: 10 bought with -2 free gives 8 and passes the test
        // above, but stops here.
        if (!(line.qty >= 0) || !(line.freeQty >= 0) || !(line.rate >= 0) || !(line.tradeDiscount >= 0))
            return failWith(err, name + QStringLiteral(": negative values are not allowed"));
        // The small allowance absorbs floating-point error: 10 units at 5.00 accept a trade
        // discount of up to 50.0001.
        if (line.tradeDiscount > line.qty * line.rate + 1e-4)
            return failWith(err, name + QStringLiteral(": trade discount exceeds the line amount"));
        if (line.batchNo.trimmed().isEmpty())
            return failWith(err, name + QStringLiteral(": batch number is required"));
        // The normalized text serves the checks in this loop; the receipt further down carries the
        // date as the caller entered it.
        const QString expiry = normalizeExpiry(line.expiryDate);
        if (expiry.isEmpty())
            return failWith(err, name + QStringLiteral(": valid expiry date is required (MM/YYYY or YYYY-MM-DD)"));
        // The comparison is strict, so a batch whose normalized date is today is still accepted.
        // With the setting off, past dates pass as well.
        if (cfg.blockExpired && QDate::fromString(expiry, Qt::ISODate) < today)
            return failWith(err, name + QStringLiteral(": batch is already expired"));
        // Leftovers of up to 0.0001 count as rounding residue and do not block the line.
        if (ServiceDetail::unbatchedQty(db(), line.itemId, branch) > 1e-4)
            return failWith(err, name + QStringLiteral(" has old stock without batch/expiry. Convert it first "
                                                       "(Batches > Opening Stock), otherwise it would be lost"));
        // Free units raise the stock but not the money. With 10 bought at 5.00, 2 free and a trade
        // discount of 5, the line total is 45 while the quantity posted to the shop's stock is 12.
        const double lineTotal = line.rate * line.qty - line.tradeDiscount;
        const QVariantMap item = DatabaseManager::instance().getItem(line.itemId, false);
        lines << QVariantMap{
            {QStringLiteral("item_id"), line.itemId},
            {QStringLiteral("item_name"), item.value(QStringLiteral("name"))},
            {QStringLiteral("sku"), item.value(QStringLiteral("sku"))},
            {QStringLiteral("qty"), line.qty + line.freeQty},
            {QStringLiteral("unit_cost"),
             StockEngine::effectiveUnitCost(line.qty, line.freeQty, line.rate, line.tradeDiscount)},
            {QStringLiteral("line_total"), lineTotal}};
        total += lineTotal;
    }
    // The invoice discount is held against the sum after trade discounts, so the two kinds
    // together cannot push the purchase below zero by more than the rounding allowance.
    if (in.discount > total + 1e-4)
        return failWith(err, QStringLiteral("Discount cannot exceed the total"));
    // With lines of 45 and a discount of 5, a payment of up to 40.009 is accepted; the tolerance
    // keeps a rounded full payment from being refused.
    if (in.paid > total - in.discount + kMoneyTolerance)
        return failWith(err, QStringLiteral("Paid amount cannot exceed the purchase total."));
    // The money paid leaves an account inside the purchase's own transaction; without one it
    // would be recorded as paid while no money moved.
    if (in.paid > kMoneyTolerance && in.accountId < 1)
        return failWith(err, QStringLiteral("Select a payment account for the purchase."));

    QVariantMap header{{QStringLiteral("supplier_id"), in.supplierId},
                       {QStringLiteral("supplier_name"), in.supplierName},
                       {QStringLiteral("supplier_phone"), in.supplierPhone},
                       {QStringLiteral("invoice_no"), in.invoiceNo},
                       {QStringLiteral("purchase_date"), in.date.isEmpty() ? todayIso() : in.date},
                       {QStringLiteral("subtotal"), total},
                       {QStringLiteral("discount"), in.discount},
                       {QStringLiteral("total"), total - in.discount},
                       {QStringLiteral("paid"), in.paid},
                       {QStringLiteral("payment_method"), in.paymentMethod},
                       {QStringLiteral("notes"), in.notes},
                       {QStringLiteral("warehouse_id"), wh},
                       {QStringLiteral("created_by"), userName()}};
    // The same threshold as the account check above, so these two keys go in only with an account
    // id of at least 1. Change one threshold and the other has to follow.
    if (in.paid > kMoneyTolerance) {
        header.insert(QStringLiteral("_cash_to_post"), in.paid);
        header.insert(QStringLiteral("_cash_account_id"), in.accountId);
    }

    const DocumentPosting how{QStringLiteral("ph_purchase"),
                              QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=?"),
                              QStringLiteral("Batch stock update failed, the purchase was cancelled: "),
                              QStringLiteral("Purchase could not be saved")};
    // The lambdas hold references to `header`, `lines` and `how`'s neighbours on this stack frame.
    // That works because postWithBatchSide calls them before it returns; they must not be stored
    // or queued.
    const auto post = [&](QString* e) { return DatabaseManager::instance().createPurchase(header, lines, e); };
    const auto receive = [&](const QString& purchaseId, QString* reason) {
        // The new rows are read back in id order to link each receipt to its purchase line. The
        // pairing by position relies on the posting inserting one row per entry, in list order.
        QList<qint64> lineIds;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id FROM purchase_lines WHERE purchase_id=? ORDER BY id"));
        q.addBindValue(purchaseId);
        if (q.exec()) {
            while (q.next())
                lineIds << q.value(0).toLongLong();
        }
        for (int i = 0; i < in.lines.size(); ++i) {
            const PurchaseLineIn& line = in.lines.at(i);
            PurchaseReceipt r;
            r.purchaseId = purchaseId;
            // Where no row was read for this position, the receipt carries 0 as its line id.
            r.purchaseLineId = i < lineIds.size() ? lineIds.at(i) : 0;
            r.supplierId = in.supplierId;
            r.itemId = line.itemId;
            r.warehouseId = wh;
            r.batchNo = line.batchNo;
            r.mfgDate = line.mfgDate;
            r.expiryDate = line.expiryDate;
            // Paid and free units stay apart here, unlike in the shop's line, which holds their
            // sum. Passing the sum as `qty` would count the free units twice.
            r.qty = line.qty;
            r.freeQty = line.freeQty;
            r.rate = line.rate;
            r.tradeDiscount = line.tradeDiscount;
            r.mrp = line.mrp;
            r.entryUnit = line.entryUnit;
            r.entryQty = line.entryQty;
            if (!engine->receivePurchase(r, nullptr, nullptr)) {
                *reason = engine->lastError();
                // The first refused receipt ends the loop, and the false result makes
                // postWithBatchSide undo the purchase and the receipts before it. The reason is
                // set first because it is appended to the message the user sees.
                return false;
            }
        }
        return true;
    };
    const QString purchaseId = postWithBatchSide(db(), how, post, receive, err);
    if (purchaseId.isEmpty())
        return {};
    // Emitted only after the commit, so a listener that reloads stock reads the finished purchase.
    // The timer is optional, hence the null check.
    emit stockChanged();
    if (m_pushTimer)
        m_pushTimer->start();
    return purchaseId;
}

// ---- Sale return ----------------------------------------------------------------------------------

QString PharmacyService::saleReturn(const SaleReturnIn& in, QString* err)
{
    if (!ensureReady(err))
        return {};
    if (!PermissionCheck::has(QStringLiteral("sales.create")))
        return failWith(err, QStringLiteral("You do not have permission to create sales returns."));
    if (in.lines.isEmpty())
        return failWith(err, QStringLiteral("No return lines"));
    if (in.saleInvoice.trimmed().isEmpty())
        return failWith(err, QStringLiteral("Original invoice is required"));
    // The match is exact and case-sensitive, so "good" is refused. The accepted text travels on
    // unchanged as `return_condition`.
    static const QStringList conditions = {QStringLiteral("Good"), QStringLiteral("Damaged"),
                                           QStringLiteral("Expired"), QStringLiteral("Opened")};
    // Sums the request per sold batch line, because the same one may appear in several return
    // lines. With 10 sold and 4 already returned, two lines of 4 pass one by one but reach 8
    // against the 6 left, so the second is refused.
    QHash<qint64, double> asked;
    QList<QVariantMap> lines;
    double total = 0;
    QSqlQuery q(db());
    for (const SaleReturnLineIn& line : in.lines) {
        if (!conditions.contains(line.condition))
            return failWith(err, QStringLiteral("Unknown return condition"));
        // NaN fails the first test and infinity the second.
        if (!(line.qty > 0) || !std::isfinite(line.qty))
            return failWith(err, QStringLiteral("Return quantity must be greater than zero"));
        q.prepare(QStringLiteral(
            "SELECT item_id,qty,returned_qty,unit_price,sale_id,warehouse_id FROM sale_line_batches WHERE id=?"));
        q.addBindValue(line.saleLineBatchId);
        if (!q.exec() || !q.next())
            return failWith(err, QStringLiteral("Sold batch not found"));
        // Ties the batch line to the invoice being returned, since its id alone could point into
        // another sale. The comparison uses the invoice text as given: the trim above only decides
        // whether it is blank.
        if (q.value(4).toString() != in.saleInvoice)
            return failWith(err, QStringLiteral("This batch line belongs to a different invoice"));
        // `q` must stay on this row until the line map is built, as sold quantity and warehouse
        // are still read from it. paidUnitValue runs its own query object and so does not disturb
        // it.
        const int itemId = q.value(0).toInt();
        // A unit comes back at what was paid for it, never at its price before the discounts.
        const double price = paidUnitValue(line.saleLineBatchId);
        double& wanted = asked[line.saleLineBatchId];
        wanted += line.qty;
        if (wanted > q.value(1).toDouble() - q.value(2).toDouble() + 5e-5)
            return failWith(err, QStringLiteral("Return quantity exceeds the quantity sold and not yet returned"));
        // The sold batch line and the condition travel with the line, so the posting leaves
        // its batch side to this service and the quantity is booked once, where it was sold.
        lines << QVariantMap{{QStringLiteral("item_id"), itemId},
                             {QStringLiteral("item_name"), itemName(itemId)},
                             {QStringLiteral("qty"), line.qty},
                             {QStringLiteral("unit_price"), price},
                             {QStringLiteral("return_amount"), price * line.qty},
                             {QStringLiteral("sold_qty"), q.value(1)},
                             {QStringLiteral("reason"), line.reason},
                             {QStringLiteral("sale_line_batch_id"), line.saleLineBatchId},
                             {QStringLiteral("return_condition"), line.condition},
                             // The shop's stock comes back where the batch went out.
                             {QStringLiteral("warehouse_id"), q.value(5)}};
        total += price * line.qty;
    }
    // The customer is taken from the stored sale, not from the caller, so the return is written
    // with the sale's own customer details.
    const QVariantMap sale = DatabaseManager::instance().getSale(in.saleInvoice);
    QVariantMap header{{QStringLiteral("sale_invoice"), in.saleInvoice},
                       {QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                       {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                       {QStringLiteral("customer_phone"), sale.value(QStringLiteral("customer_phone"))},
                       {QStringLiteral("return_date"), todayIso()},
                       {QStringLiteral("reason"), in.reason},
                       {QStringLiteral("refund_method"), in.refundMethod},
                       {QStringLiteral("refund_amount"), in.refundAmount},
                       {QStringLiteral("total_amount"), total},
                       {QStringLiteral("store_credit"), in.storeCredit},
                       {QStringLiteral("due_adjust"), in.dueAdjust},
                       {QStringLiteral("created_by"), userName()}};
    // The refund is paid out of this account by the return posting itself.
    if (in.accountId > 0)
        header.insert(QStringLiteral("account_id"), in.accountId);

    const DocumentPosting how{QStringLiteral("ph_sale_return"),
                              QStringLiteral("SELECT 1 FROM sale_returns WHERE return_invoice=?"),
                              QStringLiteral("Batch stock update failed, the return was cancelled: "),
                              QStringLiteral("Return could not be saved")};
    // The posting books each line into the sold batch line it names, in its condition,
    // before it moves the item's stock: only what lands in good stock is the item's again.
    const auto post = [&](QString* e) {
        // The posting's own batch prefix is swapped for this service's wording, so "Pharmacy batch
        // return failed: X" reads "Batch stock update failed, the return was cancelled: X". Other
        // reasons pass unchanged, and an empty one falls back to the "could not be saved" text.
        QString why;
        const QString id = DatabaseManager::instance().createSaleReturn(header, lines, &why);
        if (id.isEmpty() && e)
            *e = why.startsWith(QLatin1String("Pharmacy batch return failed: "))
                ? QStringLiteral("Batch stock update failed, the return was cancelled: ")
                    + why.mid(int(qstrlen("Pharmacy batch return failed: ")))
                : why;
        return id;
    };
    // The batch side is already booked when the posting returns, so this step has nothing to do
    // and succeeds. Booking here as well would return the quantity twice.
    const auto booked = [](const QString&, QString*) { return true; };
    const QString returnInvoice = postWithBatchSide(db(), how, post, booked, err);
    if (returnInvoice.isEmpty())
        return {};
    emit stockChanged();
    if (m_pushTimer)
        m_pushTimer->start();
    return returnInvoice;
}

// Gives what the customer paid for one unit of a sold batch line, with the invoice discount taken
// into account. saleReturn and saleReturnMoney both price through it, which keeps the suggested
// refund and the posted value on the same basis.
double PharmacyService::paidUnitValue(qint64 saleLineBatchId) const
{
    QSqlQuery q(db());
    // The sale line is joined only if it belongs to the same sale; otherwise its columns are NULL.
    // Because COALESCE turns those into 0, the second column records separately whether the join
    // found a line.
    q.prepare(QStringLiteral("SELECT l.unit_price, sl.id IS NOT NULL, COALESCE(sl.line_total,0), COALESCE(sl.sale_qty,0), "
                             "COALESCE(sl.sale_unit_price,0), COALESCE(sl.qty,0), COALESCE(sl.unit_price,0), "
                             "COALESCE(s.subtotal,0), COALESCE(s.discount,0) FROM sale_line_batches l JOIN sales s "
                             "ON s.sale_id=l.sale_id LEFT JOIN sale_lines sl ON sl.id=l.sale_line_id AND sl.sale_id=l.sale_id "
                             "WHERE l.id=?"));
    q.addBindValue(saleLineBatchId);
    // -1 marks a batch line or sale that could not be read, which sets it apart from a unit that
    // really cost 0.
    if (!q.exec() || !q.next())
        return -1.0;
    const double subtotal = q.value(7).toDouble();
    const double discount = q.value(8).toDouble();
    // Without a sale line there is no line total to work from, so the batch line's own unit price
    // is scaled by the invoice's share.
    if (!q.value(1).toBool())
        return q.value(0).toDouble() * PaidLineValue::invoiceShare(subtotal, discount);
    const double qty = q.value(5).toDouble();
    return PaidLineValue::perUnit(PaidLineValue::lineTotal(q.value(2).toDouble(), q.value(3).toDouble(),
                                                           q.value(4).toDouble(), qty, q.value(6).toDouble()),
                                  qty, subtotal, discount);
}

// Works out how the value of a return is split and writes nothing. The sale's open due is settled
// first and the rest is refunded: goods worth 100 against a due of 30 give 30 and 70, and against
// a due of 150 give 100 and 0.
SaleReturnMoney PharmacyService::saleReturnMoney(const QString& saleInvoice, const QList<SaleReturnLineIn>& lines) const
{
    SaleReturnMoney m;
    for (const SaleReturnLineIn& line : lines) {
        // Unusable quantities are skipped here instead of refused, and the floor of 0 keeps the -1
        // of an unreadable line from lowering the sum.
        if (line.qty > 0 && std::isfinite(line.qty))
            m.value += line.qty * std::max(0.0, paidUnitValue(line.saleLineBatchId));
    }
    QSqlQuery q(db());
    // With two arguments SQLite's MAX compares values within the row and is no aggregate, so an
    // overpaid sale gives 0 and an unknown invoice gives no row, which also counts as no due.
    q.prepare(QStringLiteral("SELECT MAX(0, COALESCE(total,0)-COALESCE(paid,0)) FROM sales WHERE sale_id=?"));
    q.addBindValue(saleInvoice);
    const double due = q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    // Left unrounded: the posting values the goods the same way and refuses a refund above it.
    m.dueAdjust = std::clamp(due, 0.0, m.value);
    // Taken as the remainder so that the two parts add up to the value. The clamp above needs an
    // upper bound of at least 0, which holds because no line adds a negative amount.
    m.refund = m.value - m.dueAdjust;
    return m;
}

// ---- Purchase return ------------------------------------------------------------------------------

QString PharmacyService::purchaseReturn(const PurchaseReturnIn& in, QString* err)
{
    if (!ensureReady(err))
        return {};
    if (!PermissionCheck::has(QStringLiteral("purchase.create")))
        return failWith(err, QStringLiteral("You do not have permission to create purchase returns."));
    if (in.lines.isEmpty())
        return failWith(err, QStringLiteral("No return lines"));
    // One warehouse serves the whole return: the stock check, the fallback price, the header and
    // the batch step all use it.
    const int wh = in.warehouseId >= 1 ? in.warehouseId : mainWarehouse();
    const std::unique_ptr<StockEngine> engine = makeEngine(false);

    QList<QVariantMap> lines;
    // Holds the settled bucket of each line at the same index as `in.lines`, so the batch step
    // takes from the bucket that was checked here.
    QStringList buckets;
    double total = 0;
    QSqlQuery q(db());
    for (const PurchaseReturnLineIn& line : in.lines) {
        if (!(line.qty > 0) || !std::isfinite(line.qty))
            return failWith(err, QStringLiteral("Return quantity must be greater than zero"));
        // The bucket the quantity is checked against is the one it leaves: any other text
        // means good stock for both.
        const QString bucket = line.bucket == QLatin1String("damaged") || line.bucket == QLatin1String("quarantine")
                                   ? line.bucket
                                   : QStringLiteral("good");
        // A column name cannot be bound as a value, so it is built into the text from the three
        // words `bucket` can hold, such as qty_good. The raw `line.bucket` must not be used in its
        // place. The left join makes a batch with no stock row in this warehouse count as 0
        // available instead of not found.
        q.prepare(QStringLiteral("SELECT b.item_id,b.batch_no,COALESCE(s.%1,0) FROM medicine_batches b LEFT JOIN "
                                 "batch_warehouse_stock s ON s.batch_id=b.id AND s.warehouse_id=? WHERE b.id=?")
                      .arg(QStringLiteral("qty_") + bucket));
        // The warehouse is bound first because its placeholder, in the join condition, comes
        // before the one for the batch id.
        q.addBindValue(wh);
        q.addBindValue(line.batchId);
        if (!q.exec() || !q.next())
            return failWith(err, QStringLiteral("Batch not found"));
        const int itemId = q.value(0).toInt();
        const double available = q.value(2).toDouble();
        if (line.qty > available + 5e-5) {
            return failWith(err, QStringLiteral("Batch %1 has only %2 in %3 stock")
                                     .arg(q.value(1).toString(), QString::number(available), line.bucket));
        }
        // The batch row's own price is 0: a batch is valued per branch.
        const double cost = line.unitCost > 0 ? line.unitCost : engine->branchPurchasePrice(line.batchId, wh);
        // Stops a NaN or infinite cost before it spreads into the return amount and the total.
        if (!std::isfinite(cost))
            return failWith(err, engine->lastError());
        lines << QVariantMap{{QStringLiteral("item_id"), itemId},
                             {QStringLiteral("item_name"), itemName(itemId)},
                             {QStringLiteral("qty"), line.qty},
                             {QStringLiteral("unit_cost"), cost},
                             {QStringLiteral("return_amount"), line.qty * cost},
                             {QStringLiteral("purchased_qty"), line.qty},
                             {QStringLiteral("reason"), line.reason},
                             {QStringLiteral("batch_id"), line.batchId},
                             {QStringLiteral("bucket"), bucket}};
        buckets << bucket;
        total += line.qty * cost;
    }
    QVariantMap header{{QStringLiteral("purchase_invoice"), in.purchaseInvoice},
                       {QStringLiteral("supplier_id"), in.supplierId},
                       {QStringLiteral("supplier_name"), in.supplierName},
                       {QStringLiteral("supplier_phone"), in.supplierPhone},
                       {QStringLiteral("return_date"), todayIso()},
                       {QStringLiteral("reason"), in.reason},
                       {QStringLiteral("refund_method"), in.refundMethod},
                       {QStringLiteral("refund_amount"), in.refundAmount},
                       {QStringLiteral("total_amount"), total},
                       {QStringLiteral("warehouse_id"), wh},
                       {QStringLiteral("created_by"), userName()}};
    // The supplier's refund is received into this account by the return posting itself.
    if (in.accountId > 0)
        header.insert(QStringLiteral("account_id"), in.accountId);

    // The lookup goes by `return_invoice` because that is the id the posting hands back.
    const DocumentPosting how{QStringLiteral("ph_purchase_return"),
                              QStringLiteral("SELECT 1 FROM purchase_returns WHERE return_invoice=?"),
                              QStringLiteral("Batch stock update failed, the return was cancelled: "),
                              QStringLiteral("Return could not be saved")};
    const auto post = [&](QString* e) { return DatabaseManager::instance().createPurchaseReturn(header, lines, e); };
    // Runs after the return is saved, since each request carries the new return number. A refused
    // line takes back the document and the batch lines sent before it.
    const auto sendBack = [&](const QString& returnInvoice, QString* reason) {
        for (int i = 0; i < in.lines.size(); ++i) {
            const PurchaseReturnLineIn& line = in.lines.at(i);
            PurchaseReturnRequest r;
            r.returnInvoice = returnInvoice;
            r.purchaseId = in.purchaseInvoice;
            r.batchId = line.batchId;
            r.warehouseId = wh;
            r.qty = line.qty;
            r.bucket = buckets.at(i);
            r.reason = line.reason;
            if (!engine->returnPurchase(r)) {
                *reason = engine->lastError();
                return false;
            }
        }
        return true;
    };
    const QString returnInvoice = postWithBatchSide(db(), how, post, sendBack, err);
    if (returnInvoice.isEmpty())
        return {};
    // Reached only with a committed return; a refused one has left above without a signal or a
    // push.
    emit stockChanged();
    if (m_pushTimer)
        m_pushTimer->start();
    return returnInvoice;
}

} // namespace Pharmacy
