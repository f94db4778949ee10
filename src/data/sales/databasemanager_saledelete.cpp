#include "data/databasemanager.h"
#include "data/stock/documentbin.h"

#include "data/documents/documentday.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/money/postingreversal.h"
#include "data/returns/sizeexchange.h"
#include "data/sales/saledeletionrefusals.h"
#include "data/sales/saleedithelpers.h"
#include "data/stock/givebacknames.h"
#include "data/stock/linevariant.h"
#include "data/stock/stocksql.h"
#include "data/stock/unitstanding.h"
#include "data/sync/deletedpostings.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

// Deleting a posted sales invoice: its postings, stock, serials, batches, models and
// variant stock are undone and the documents removed in one transaction; the outbox rows
// of everything it changed commit with it.

using namespace StockSql;
using namespace SaleEdits;

namespace {

// The references a sale's money may carry: the sale id, and for an id such as
// "D-INV-00012" also the "INV-00012" that older files used, but only while no sale of
// that very id exists (it would be another invoice's money).
QStringList saleReferences(const QSqlDatabase& db, const QString& saleId)
{
    QStringList refs{saleId};
    static const QRegularExpression devicePrefix(QStringLiteral("^[A-Z0-9]+-(?=INV-)"));
    const QRegularExpressionMatch m = devicePrefix.match(saleId);
    if (!m.hasMatch())
        return refs;
    const QString bare = saleId.mid(m.capturedLength());
    if (bare.isEmpty() || refs.contains(bare))
        return refs;
    QSqlQuery q(db);
    if (run(q, QStringLiteral("SELECT 1 FROM sales WHERE sale_id=? LIMIT 1"), {bare}) && !q.next())
        refs.append(bare);
    return refs;
}

// The first "OUT" movement of the sale for an item (plain stock) or a variant, found by the
// sale's own movements (its note and item), never by the branch's every movement.
int saleOutWarehouse(const QSqlDatabase& db, const QString& saleId, int itemId, int branchId, int variantId)
{
    QSqlQuery q(db);
    const bool ok = variantId > 0
        ? run(q,
              QStringLiteral("SELECT warehouse_id FROM stock_movements WHERE note=? AND item_id=? AND +branch_id=? "
                             "AND movement='OUT' AND variant_id=? ORDER BY id LIMIT 1"),
              {saleId, itemId, branchId, variantId})
        : run(q,
              QStringLiteral("SELECT warehouse_id FROM stock_movements WHERE note=? AND item_id=? AND +branch_id=? "
                             "AND movement='OUT' AND COALESCE(variant_id,0)=0 ORDER BY id LIMIT 1"),
              {saleId, itemId, branchId});
    return ok && q.next() ? qMax(0, q.value(0).toInt()) : 0;
}

} // namespace

QList<QVariantMap> DatabaseManager::salePostings(const QString& saleId, QString* err)
{
    const int branch = currentBranchId();
    // Each look-up below names the invoice's own postings through the reference index or
    // by row number; the branch is only checked on them ("+": never read through the
    // branch's index, which would be every posting of the branch).
    const QString columns = QStringLiteral(
        "SELECT id, account_id, COALESCE(debit,0) AS debit, COALESCE(credit,0) AS credit, "
        "COALESCE(reference,'') AS reference FROM account_transactions WHERE +branch_id=? AND ");
    std::map<int, QVariantMap> found;
    QSqlQuery q(m_db);
    auto collect = [&](const QString& where, const QVariantList& binds) {
        QVariantList all{branch};
        all += binds;
        if (!run(q, columns + where, all))
            return fail(err, errorText(q, QStringLiteral("Could not read the invoice's payments.")));
        while (q.next())
            found.emplace(q.value(0).toInt(), rowMap(q));
        return true;
    };
    // Exact references and their "-" continuations only: a range on the reference index
    // instead of a pattern, so "A-INV-00001" never matches for "D-INV-00001" or "INV-00001".
    for (const QString& ref : saleReferences(m_db, saleId)) {
        if (!collect(QStringLiteral("reference=?"), {ref})
            || !collect(QStringLiteral("reference>=? AND reference<?"),
                        {ref + QLatin1Char('-'), ref + QLatin1Char('.')})
            || !collect(QStringLiteral("id IN (SELECT transaction_id FROM payment_links WHERE invoice_ref=? "
                                       "AND transaction_id IS NOT NULL)"),
                        {ref})
            || !collect(QStringLiteral("reference IN (SELECT pay_ref FROM payment_links WHERE invoice_ref=? "
                                       "AND transaction_id IS NULL)"),
                        {ref}))
            return {};
    }
    QList<QVariantMap> rows;
    rows.reserve(int(found.size()));
    for (auto& [id, row] : found)
        rows.append(row);
    return rows;
}

QString DatabaseManager::saleMoneyMismatchText()
{
    return QStringLiteral("Payment records for invoice %1 do not reconcile. Invoice cash payment: ৳ %2; "
                          "linked account transactions found: ৳ %3. No records were changed.");
}

bool DatabaseManager::deleteSale(const QString& saleId, QString* err, bool allowUnreconciled, bool* unreconciled)
{
    if (!remoteApplying() && !requireCurrentBranchWrite(err))
        return false;
    if (unreconciled)
        *unreconciled = false;
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    const int branch = currentBranchId();
    const QVariantMap sale = getSale(saleId);
    if (sale.isEmpty())
        return fail(err, QStringLiteral("Sale invoice not found."));
    // What a deletion puts back counts on the sale's day: the day's stock is as if it never was.
    const DocumentDay::Scope saleDay(text(sale, "sale_date"));

    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE sale_invoice=?"), {saleId}) || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not read the invoice's returns.")));
    if (const int returns = q.value(0).toInt(); returns > 0)
        return fail(err, QString::fromLatin1(SaleDeletionRefusals::kReturnsLinked)
                             .arg(returns));
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE sale_id=?"), {saleId}) || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not read the invoice's RMA records.")));
    if (q.value(0).toInt() > 0)
        return fail(err, QString::fromLatin1(SaleDeletionRefusals::kRmaLinked));
    // A contract's down payment, schedule and collections stand on its sale.
    if (!run(q, QStringLiteral("SELECT contract_no FROM installment_contracts WHERE sale_id=? "
                               "AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"),
             {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the invoice's installment contract.")));
    if (q.next())
        return fail(err, QString::fromLatin1(SaleDeletionRefusals::kContractStands)
                             .arg(q.value(0).toString()));
    // A sale an exchange made stands on the exchange's return, which carried its value off
    // the invoice the goods came from: deleted alone, that value went with it and the till
    // held money no document named. The exchange is taken back as one (its return first, then
    // this sale, as the exchange's own take-back and a meeting's do).
    if (!remoteApplying() && !allowUnreconciled) {
        if (const QString exchange = SizeExchange::returnOfNewSale(saleId); !exchange.isEmpty())
            return fail(err, QString::fromLatin1(SaleDeletionRefusals::kMadeByExchange)
                                 .arg(exchange));
    }

    // Money: the postings that belong to the invoice must add up to its cash payment.
    QString readErr;
    const QList<QVariantMap> postings = salePostings(saleId, &readErr);
    if (!readErr.isEmpty())
        return fail(err, readErr);
    double linkedNet = 0.0;
    for (const QVariantMap& t : postings)
        linkedNet += number(t, "credit") - number(t, "debit");
    // The part of the paid amount that postings carry: the rest is its settlements (an
    // advance applied, a customer payment spread onto it, money into no account), which the
    // deletion takes back by records of their own. A due discount was never part of it.
    const DocumentFigures::SaleSums sums = DocumentFigures::saleSums(m_db, saleId);
    const double cashPaid = qMax(0.0, number(sale, "paid") - sums.settledPaid + sums.returnedPaid);
    // A sale taken over from an older file holds what it was paid beyond the postings its
    // figures read as money into no account; postings under an older form of its number
    // (found above) may carry that money all the same.
    if (!run(q, QStringLiteral("SELECT COALESCE(SUM(paid_part),0) FROM due_settlements WHERE document_id=? "
                               "AND document_type='sale' AND source=?"),
             {saleId, QLatin1String(DueSettlements::kUnposted)})
        || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not read the invoice's payments.")));
    const double unposted = q.value(0).toDouble();
    const bool reconciles = !beyondTolerance(std::fabs(linkedNet - cashPaid), 0.0)
        || (unposted > 0.005 && !beyondTolerance(std::fabs(linkedNet - cashPaid - unposted), 0.0));
    if (!reconciles && !allowUnreconciled) {
        if (unreconciled)
            *unreconciled = true;
        return fail(err, saleMoneyMismatchText().arg(saleId, QString::number(cashPaid, 'f', 2),
                                                     QString::number(linkedNet, 'f', 2)));
    }
    // What the deletion takes out, kept should another device change the sale meanwhile:
    // this device then puts it back.
    if (!remoteApplying() && !isRemoteSyncInProgress())
        EditBases::keep(m_db, QStringLiteral("sale"), saleId, QStringLiteral("delete"),
                        [&] {
                            // With the sums of the records it held, which the deletion names.
                            QVariantMap copy = storedSaleSyncPayload(saleId);
                            DocumentFigures::writeSaleSums(copy, DocumentFigures::saleSums(m_db, saleId));
                            return copy;
                        },
                        [&] { return EditBases::postingRows(m_db, postings); });
    // The postings go as this deletion's: should a change made apart bring the sale back,
    // it comes back with these same postings, whichever device puts them back.
    const bool takenByPerson = !remoteApplying() && !isRemoteSyncInProgress();
    if (takenByPerson) {
        for (const QVariantMap& t : postings) {
            if (!DeletedPostings::keepHeld(m_db, QStringLiteral("sale"), saleId,
                                           accountTransactionSyncId(t.value(QStringLiteral("id")).toInt()), err))
                return false;
        }
    }
    QStringList paymentSyncIds;
    QList<int> changedAccounts;
    if (!PostingReversal::reverse(*this, postings, saleReferences(m_db, saleId), &paymentSyncIds, &changedAccounts,
                                  err))
        return false;

    // Medicine batches go back through the pharmacy engine, inside this transaction.
    QString pharmacyErr;
    if (!reversePharmacySaleBatches(saleId, &pharmacyErr))
        return fail(err, QStringLiteral("Pharmacy batch stock could not be restored: ") + pharmacyErr);

    if (!run(q, QStringLiteral("SELECT 1 FROM synced_sale_imports WHERE sale_id=?"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the import marker.")));
    // A person's deletion gives the stock back here whichever device made the sale, with
    // movements of its own that travel: the device that made it applies the deletion once
    // they arrive. Models are each device's own (a pulled sale's lines name the other
    // device's), so a sale made elsewhere gives no model stock back here.
    const bool imported = q.next();
    const bool applyStock = !isRemoteSyncInProgress();

    if (!run(q, QStringLiteral("SELECT * FROM sale_lines WHERE sale_id=? ORDER BY id"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the invoice lines.")));
    const QList<QVariantMap> lines = allRows(q);
    if (lines.isEmpty())
        return fail(err, QStringLiteral("Sale invoice has no lines to reverse."));

    std::map<int, double> qtyByItem;
    std::map<int, double> costByItem;
    std::map<int, double> qtyByVariant;
    std::map<int, int> itemOfVariant;
    std::map<int, QStringList> serialsByItem;
    // A size and colour goes back to its own stock. A line an earlier version stored from a
    // pull holds no variant of this device's: it names it by its size and colour, and the
    // sale's movements here by this device's.
    const QStringList saleNotes{saleId, QStringLiteral("SALE_UPDATE %1").arg(saleId)};
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        if (itemId < 1 || !(number(line, "qty") > 0))
            return fail(err, QStringLiteral("Sale invoice contains an invalid product or quantity."));
        const QVariantMap item = getItem(itemId, false);
        if (item.isEmpty())
            return fail(err, QStringLiteral("Product not found (item ID %1).").arg(itemId));
        if (isStockTracked(text(item, "item_type"))) {
            const int variantId = LineVariant::of(m_db, itemId, line, true, saleNotes);
            if (variantId > 0) {
                qtyByVariant[variantId] += lineOutQty(line);
                itemOfVariant[variantId] = itemId;
            } else {
                qtyByItem[itemId] += lineOutQty(line);
            }
            costByItem[itemId] = number(item, "purchase_price");
        }
        serialsByItem[itemId] += splitSerials(text(line, "serial_no"));
    }

    for (const auto& [itemId, serials] : serialsByItem) {
        for (const QString& serial : serials) {
            if (!run(q,
                     QStringLiteral("SELECT status, ref_note FROM item_serials WHERE item_id=? AND serial_no=? "
                                    "AND branch_id=?"),
                     {itemId, serial, branch}))
                return fail(err, errorText(q, QStringLiteral("Could not read the serial.")));
            const bool found = q.next();
            const QString status = found ? q.value(0).toString() : QString();
            const QString holder = found ? q.value(1).toString() : QString();
            q.finish();
            if (status != QLatin1String("Sold"))
                return fail(err, QString::fromLatin1(SaleDeletionRefusals::kSerialMovedOn).arg(serial));
            if (holder == saleId)
                continue;
            // Sold on another device apart, the unit is held by the other sale as well: this
            // one goes and the other keeps it.
            bool thisHolds = false;
            bool holderHolds = false;
            if (!UnitStanding::holds(m_db, itemId, serial, saleId, &thisHolds, err)
                || !UnitStanding::holds(m_db, itemId, serial, holder, &holderHolds, err))
                return false;
            if (!thisHolds || !holderHolds)
                return fail(err, QString::fromLatin1(SaleDeletionRefusals::kSerialMovedOn).arg(serial));
        }
    }

    QList<int> movementIds;
    if (applyStock) {
        if (!imported && !applyModelLines(lines, +1, err))
            return false;
        restoreSaleBatches(saleId);
        const QString note = QStringLiteral("SALE_DELETE %1").arg(saleId);
        // What another device's deletion of the same sale already gave back here is not given
        // back again.
        GiveBackNames::dropGivenBack(m_db, note, &qtyByItem, &qtyByVariant);
        for (const auto& [itemId, qty] : qtyByItem) {
            const int warehouse = DocumentBin::placeOf(*this, saleOutWarehouse(m_db, saleId, itemId, branch, 0));
            if (!adjustBranchStock(itemId, branch, qty, warehouse, err))
                return false;
            if (!run(q,
                     QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                    "movement, note, movement_date) VALUES (?,?,?,?,?,?,?,?)"),
                     {itemId, branch, warehouse, qty, costByItem[itemId], QStringLiteral("IN"), note,
                      DocumentDay::movementDate()}))
                return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
            movementIds.append(q.lastInsertId().toInt());
        }
        // Variant stock (and with it the item's branch stock) goes back through the
        // variant module, which writes and queues its own movement.
        for (const auto& [variantId, qty] : qtyByVariant) {
            const int itemId = itemOfVariant[variantId];
            const int warehouse =
                DocumentBin::placeOf(*this, saleOutWarehouse(m_db, saleId, itemId, branch, variantId));
            if (!adjustSaleVariantStock(variantId, qty, warehouse, note, costByItem[itemId], err))
                return false;
        }
    }

    // Its settlements are taken back too: nothing of them counts under its number again, and
    // what a customer payment had put on it is the customer's advance again.
    if (!DueSettlements::takeBackForDeletion(m_db, DocumentFigures::Kind::Sale, saleId,
                                             sale.value(QStringLiteral("branch_id")).toInt(), err))
        return false;

    if (!run(q, QStringLiteral("DELETE FROM sale_lines WHERE sale_id=?"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the invoice lines.")));
    QVariantList binds{saleId};
    const QString predicate = invoiceBranchPredicate(QString(), &binds, remoteApplying());
    if (!run(q, QStringLiteral("DELETE FROM sales WHERE sale_id=?") + predicate, binds))
        return fail(err, errorText(q, QStringLiteral("Could not remove the invoice.")));
    if (!run(q, QStringLiteral("DELETE FROM synced_sale_imports WHERE sale_id=?"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the import marker.")));
    // Its units are in stock again, or held by the sale that sold them too.
    for (const auto& [itemId, serials] : serialsByItem) {
        if (!UnitStanding::settle(m_db, itemId, serials, {saleId}, err))
            return false;
    }

    // The outbox rows commit with the deletion (nothing is queued while a pull applies).
    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    if (!isRemoteSyncInProgress()) {
        for (const QString& syncId : std::as_const(paymentSyncIds))
            queueLocalSyncRecord(QStringLiteral("account_transactions"), syncId, QStringLiteral("delete"),
                                 DeletedPostings::deletionRecord(syncId, QStringLiteral("sale"), saleId), QString());
        for (int accountId : std::as_const(changedAccounts))
            queueAccountUpsertForPayment(accountId);
    }
    // Every item that took stock back has a movement, and queuing a movement queues its
    // product after it: the products need no second record.
    queueLocalSyncRecord(QStringLiteral("sale"), saleId, QStringLiteral("delete"),
                         {{QStringLiteral("sale_id"), saleId}}, QString());

    if (!tx.commit())
        return fail(err, tx.error());

    const QString customerId = text(sale, "customer_id").trimmed();
    if (!customerId.isEmpty() && !isRemoteSyncInProgress()) {
        QString advanceErr;
        if (!reconcileCustomerAdvances(&advanceErr, customerId))
            qWarning() << "Could not reapply customer advances after deleting sale" << saleId << advanceErr;
    }
    return true;
}
