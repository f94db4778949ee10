#include "data/databasemanager.h"
#include "data/stock/documentbin.h"

#include "data/documents/documentday.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/money/postingreversal.h"
#include "data/parties/partyadvances.h"
#include "data/purchases/purchasedeletionrefusals.h"
#include "data/sales/saleedithelpers.h"
#include "data/stock/givebacknames.h"
#include "data/stock/linevariant.h"
#include "data/stock/movementunits.h"
#include "data/stock/stockshortfall.h"
#include "data/stock/stocksql.h"
#include "data/sync/deletedpostings.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <set>

// Deleting a posted purchase invoice: its payments, medicine batches, serials, batches,
// stock, models, variant stock and purchase price are undone in one transaction; the
// outbox rows of everything it changed commit with it.

using namespace StockSql;

namespace {

using SaleEdits::number;
using SaleEdits::text;

constexpr double kReverseStockSlack = 0.000001;

// The warehouse the purchase brought the item (or the variant) into.
int purchaseInWarehouse(const QSqlDatabase& db, const QString& purchaseId, int itemId, int branchId, int variantId)
{
    QSqlQuery q(db);
    const bool ok = run(q,
                        QStringLiteral("SELECT warehouse_id FROM stock_movements WHERE note=? AND item_id=? "
                                       "AND branch_id=? AND movement='IN' AND COALESCE(variant_id,0)=? "
                                       "ORDER BY id LIMIT 1"),
                        {purchaseId, itemId, branchId, variantId});
    return ok && q.next() ? qMax(0, q.value(0).toInt()) : 0;
}

} // namespace

bool DatabaseManager::deletePurchase(const QString& purchaseId, QString* err)
{
    const bool remote = remoteApplying();
    if (!remote && !requireCurrentBranchWrite(err))
        return false;
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    const QVariantMap purchase = getPurchase(purchaseId);
    if (purchase.isEmpty())
        return fail(err, QStringLiteral("Purchase not found."));
    const int branch = purchase.value(QStringLiteral("branch_id")).toInt();
    if (branch < 1 || (!remote && branch != currentBranchId()))
        return fail(err, QStringLiteral("Purchase belongs to another or unmapped branch."));
    // What a deletion takes out counts on the purchase's day: the day's stock is as if it
    // never came in.
    const DocumentDay::Scope purchaseDay(text(purchase, "purchase_date"));

    // Medicine batches go back through the pharmacy engine, inside this transaction.
    QString pharmacyErr;
    if (!reversePharmacyPurchaseBatches(purchaseId, &pharmacyErr))
        return fail(err, QString::fromLatin1(PurchaseDeletionRefusals::kBatchesNotReversed).arg(pharmacyErr));

    // A return may name the purchase by its number or by the supplier's invoice number.
    QSqlQuery q(m_db);
    const QString invoiceNo = text(purchase, "invoice_no").trimmed();
    if (!run(q,
             QStringLiteral("SELECT COUNT(*) FROM purchase_returns WHERE purchase_invoice=? "
                            "OR (?<>'' AND purchase_invoice=? AND supplier_id=? AND branch_id=?)"),
             {purchaseId, invoiceNo, invoiceNo, text(purchase, "supplier_id"), branch})
        || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not read the purchase's returns.")));
    if (q.value(0).toInt() > 0)
        return fail(err, QStringLiteral("This purchase has purchase returns and cannot be deleted."));
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE purchase_id=?"), {purchaseId}) || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not read the purchase's RMA records.")));
    if (q.value(0).toInt() > 0)
        return fail(err, QStringLiteral("This purchase is linked to an RMA record and cannot be deleted."));

    // Money: the purchase's own postings of the current branch (its exact reference, that
    // reference followed by "-", and those its payment links name), found as a sale's are.
    QString readErr;
    const QList<QVariantMap> postings = salePostings(purchaseId, &readErr);
    if (!readErr.isEmpty())
        return fail(err, readErr);
    // What the deletion takes out, kept should another device change the purchase meanwhile:
    // this device then puts it back.
    if (!remote && !isRemoteSyncInProgress())
        EditBases::keep(
            m_db, QStringLiteral("purchase"), purchaseId, QStringLiteral("delete"),
            [&] {
                QVariantMap copy = purchase;
                QVariantList rows;
                for (const QVariantMap& line : getPurchaseLines(purchaseId))
                    rows << line;
                copy.insert(QStringLiteral("lines"), rows);
                DocumentFigures::writeSaleSums(
                    copy, DocumentFigures::documentSums(m_db, DocumentFigures::Kind::Purchase, purchaseId));
                return copy;
            },
            [&] { return EditBases::postingRows(m_db, postings); });
    // The postings go as this deletion's: should a change made apart bring the purchase back,
    // it comes back with these same postings, whichever device puts them back.
    const bool takenByPerson = !remote && !isRemoteSyncInProgress();
    if (takenByPerson) {
        for (const QVariantMap& t : postings) {
            if (!DeletedPostings::keepHeld(m_db, QStringLiteral("purchase"), purchaseId,
                                           accountTransactionSyncId(t.value(QStringLiteral("id")).toInt()), err))
                return false;
        }
    }
    QStringList paymentSyncIds;
    QList<int> changedAccounts;
    if (!PostingReversal::reverse(*this, postings, {purchaseId}, &paymentSyncIds, &changedAccounts, err))
        return false;

    if (!run(q, QStringLiteral("SELECT 1 FROM synced_purchase_imports WHERE purchase_id=?"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the import marker.")));
    // A person's deletion takes the stock out here whichever device made the purchase, with
    // movements of its own that travel: the device that made it applies the deletion once
    // they arrive. Models are each device's own, so a purchase made elsewhere moves no model
    // stock here.
    const bool imported = q.next();

    // The stored rows, variant columns included (the line record leaves them out).
    if (!run(q, QStringLiteral("SELECT * FROM purchase_lines WHERE purchase_id=? ORDER BY id"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the purchase lines.")));
    const QList<QVariantMap> lines = allRows(q);
    if (lines.isEmpty())
        return fail(err, QStringLiteral("Purchase has no lines to reverse."));

    std::map<int, double> qtyByItem;
    std::map<int, double> costByItem;
    std::map<int, double> qtyByVariant;
    std::map<int, int> itemOfVariant;
    std::set<int> touchedItems;
    std::map<int, QStringList> serialsByItem;
    // A size and colour goes out of its own stock. A line an earlier version stored from a
    // pull holds no variant of this device's: it names it by its size and colour, and the
    // purchase's movements here by this device's.
    const QStringList purchaseNotes{purchaseId, QStringLiteral("PURCHASE_UPDATE %1").arg(purchaseId)};
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = number(line, "qty") + qMax(0.0, number(line, "bonus_qty"));
        const int variantId = LineVariant::of(m_db, itemId, line, true, purchaseNotes);
        if (variantId > 0) {
            qtyByVariant[variantId] += qty;
            itemOfVariant[variantId] = itemId;
        } else {
            qtyByItem[itemId] += qty;
        }
        costByItem[itemId] = number(line, "unit_cost");
        touchedItems.insert(itemId);
        const QString serial = text(line, "serial_no").trimmed();
        if (serial.isEmpty())
            continue;
        if (!run(q,
                 QStringLiteral("SELECT status, ref_note FROM item_serials WHERE item_id=? AND serial_no=? "
                                "AND branch_id=?"),
                 {itemId, serial, branch}))
            return fail(err, errorText(q, QStringLiteral("Could not read the serial.")));
        if (!q.next() || q.value(0).toString() != QLatin1String("In Stock") || q.value(1).toString() != purchaseId)
            return fail(err, QString::fromLatin1(PurchaseDeletionRefusals::kSerialGone)
                                 .arg(serial));
        if (variantId <= 0)
            serialsByItem[itemId] << serial;
    }

    removeItemBatchesByRef(QStringLiteral("purchase"), purchaseId, 0);
    const QString note = QStringLiteral("PURCHASE_DELETE %1").arg(purchaseId);
    // What another device's deletion of the same purchase already took out here is not taken
    // out again.
    GiveBackNames::dropGivenBack(m_db, note, &qtyByItem, &qtyByVariant);

    // (A take-back after two devices met takes the goods out whatever the stock holds.)
    for (const auto& [itemId, qty] : qtyByItem) {
        const QVariantMap item = getItem(itemId, false);
        if (item.isEmpty() || (!StockShortfall::allowed() && branchStock(itemId, branch) + kReverseStockSlack < qty))
            return fail(err, QString::fromLatin1(PurchaseDeletionRefusals::kStockShort)
                                 .arg(text(item, "name")));
    }
    // Each item leaves the bin the purchase brought it into, and its movement says so.
    std::map<int, int> binOfItem;
    for (const auto& [itemId, qty] : qtyByItem) {
        binOfItem[itemId] = DocumentBin::placeOf(*this, purchaseInWarehouse(m_db, purchaseId, itemId, branch, 0));
        if (!adjustBranchStock(itemId, branch, -qty, binOfItem[itemId], err))
            return false;
    }

    // Only the purchase's own items are searched (through their index), never every serial
    // of the shop.
    QVariantList serialBinds{purchaseId, branch};
    QStringList itemMarks;
    for (int itemId : touchedItems) {
        serialBinds.append(itemId);
        itemMarks.append(QStringLiteral("?"));
    }
    if (!run(q,
             QStringLiteral("DELETE FROM item_serials WHERE ref_note=? AND status='In Stock' AND branch_id=? "
                            "AND item_id IN (%1)")
                 .arg(itemMarks.join(QLatin1Char(','))),
             serialBinds))
        return fail(err, errorText(q, QStringLiteral("Could not remove the purchase's serials.")));
    // Its settlements are taken back too: nothing of them counts under its number again, and
    // what a supplier payment had put on it is the supplier's advance again.
    if (!DueSettlements::takeBackForDeletion(m_db, DocumentFigures::Kind::Purchase, purchaseId, branch, err))
        return false;
    if (!run(q, QStringLiteral("DELETE FROM purchase_lines WHERE purchase_id=?"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the purchase lines.")));
    QVariantList binds{purchaseId};
    const QString predicate = invoiceBranchPredicate(QString(), &binds, remote);
    if (!run(q, QStringLiteral("DELETE FROM purchases WHERE purchase_id=?") + predicate, binds))
        return fail(err, errorText(q, QStringLiteral("Could not remove the purchase.")));
    if (!run(q, QStringLiteral("DELETE FROM synced_purchase_imports WHERE purchase_id=?"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the import marker.")));
    // The attachment rows go with the purchase, so none is left naming a purchase that no
    // longer exists.
    if (!run(q, QStringLiteral("DELETE FROM purchase_documents WHERE purchase_id=?"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the purchase's documents.")));

    QList<int> movementIds;
    if (!imported && !applyModelLines(lines, -1, err))
        return false;
    for (const auto& [itemId, qty] : qtyByItem) {
        if (!run(q,
                 QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                "movement, note, movement_date) VALUES (?,?,?,?,?,'OUT',?,?)"),
                 {itemId, branch, binOfItem[itemId], -qty, costByItem[itemId], note, DocumentDay::movementDate()}))
            return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
        movementIds.append(q.lastInsertId().toInt());
        // The units go out with their stock, for the devices that are not sent the purchase.
        if (!MovementUnits::keep(m_db, movementIds.last(), serialsByItem[itemId], err))
            return false;
    }
    // Variant stock (and with it the product's branch stock) goes out through the
    // variant module, which checks it, writes and queues its own movement.
    for (const auto& [variantId, qty] : qtyByVariant) {
        const int itemId = itemOfVariant[variantId];
        if (!adjustSaleVariantStock(variantId, -qty,
                                    DocumentBin::placeOf(*this, purchaseInWarehouse(m_db, purchaseId, itemId, branch,
                                                                                     variantId)),
                                    note, costByItem[itemId], err))
            return false;
    }
    // The purchase price falls back to the latest purchase left of the item. Free
    // (bonus) rows carry no price and are passed over.
    for (int itemId : touchedItems) {
        if (!run(q,
                 QStringLiteral("SELECT l.unit_cost FROM purchase_lines l JOIN purchases p "
                                "ON p.purchase_id=l.purchase_id WHERE l.item_id=? AND l.qty>0 "
                                "ORDER BY p.purchase_date DESC, p.id DESC, l.id DESC LIMIT 1"),
                 {itemId}))
            return fail(err, errorText(q, QStringLiteral("Could not read the item's purchases.")));
        if (!q.next())
            continue;
        if (!setBranchPurchasePrice(itemId, q.value(0).toDouble()))
            return fail(err, QStringLiteral("Could not update the purchase price."));
    }

    // The outbox rows commit with the deletion (nothing is queued while a pull applies).
    // Queuing a movement queues its product after it, with its new stock and price.
    for (int movementId : std::as_const(movementIds))
        queueStockMovementSyncRecord(movementId);
    if (!isRemoteSyncInProgress()) {
        for (const QString& syncId : std::as_const(paymentSyncIds))
            queueLocalSyncRecord(QStringLiteral("account_transactions"), syncId, QStringLiteral("delete"),
                                 DeletedPostings::deletionRecord(syncId, QStringLiteral("purchase"), purchaseId), QString());
        for (int accountId : std::as_const(changedAccounts))
            queueAccountUpsertForPayment(accountId);
    }
    queueLocalSyncRecord(QStringLiteral("purchase"), purchaseId, QStringLiteral("delete"),
                         {{QStringLiteral("purchase_id"), purchaseId}}, QString());
    if (!tx.commit())
        return fail(err, tx.error());
    // What his payments had put on it is his advance now: it goes onto his other purchases.
    if (!remote) {
        QString advanceErr;
        if (!PartyAdvances::applySupplierAdvance(text(purchase, "supplier_id").trimmed(), branch, &advanceErr))
            qWarning() << "Could not apply the supplier's advance after deleting purchase" << purchaseId << advanceErr;
    }
    return true;
}
