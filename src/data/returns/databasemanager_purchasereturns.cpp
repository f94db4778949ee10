#include "data/databasemanager.h"

#include "core/documentcents.h"

#include "data/dataerrors.h"
#include "data/documents/documentday.h"
#include "data/purchases/purchasefigures.h"
#include "data/returns/returnposting.h"
#include "data/stock/costtakenback.h"
#include "data/stock/movementunits.h"
#include "data/stock/serialregister.h"
#include "data/stock/variantstockhooks.h"
#include "data/transactionguard.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

// Posting a purchase return: the document, the goods out of stock (bin, model, medicine
// batches), the serials marked returned to the supplier, one movement a line, the
// purchase's paid lowered by the refund and the refund received into its account, with
// the outbox rows, in one transaction. A batch of returns shares one transaction.

using namespace ReturnRules;
using DataErrors::fail;

QString DatabaseManager::createPurchaseReturn(const QVariantMap& header, const QList<QVariantMap>& lines,
                                              QString* err)
{
    return createPurchaseReturnImpl(header, lines, err, true, nullptr);
}

QString DatabaseManager::createPurchaseReturnImpl(const QVariantMap& given, const QList<QVariantMap>& givenLines,
                                                  QString* err, bool ownTx, QList<int>* outMovementIds)
{
    // A return made here is kept to the cent; a pulled one keeps what it carries.
    QVariantMap header = given;
    QList<QVariantMap> lines = givenLines;
    if (!isRemoteSyncInProgress())
        DocumentCents::ofReturn(header, lines);
    if (!takesAnythingBack(lines)) {
        fail(err, QStringLiteral("No return items."));
        return {};
    }
    const QString purchaseNo = returnText(header, "purchase_invoice").trimmed();
    if (purchaseNo.isEmpty()) {
        fail(err, QStringLiteral("Purchase invoice required."));
        return {};
    }
    const bool remote = isRemoteSyncInProgress();
    const QVariantMap purchase = getPurchase(purchaseNo);
    const int branch = purchase.value(QStringLiteral("branch_id")).toInt();
    if (purchase.isEmpty() || !returnBranchAllowed(branch, currentBranchId(), remote)) {
        fail(err, QStringLiteral("Return requires an accessible original purchase in the current branch."));
        return {};
    }
    const double refund = returnNumber(header, "refund_amount");
    const double totalAmount = returnNumber(header, "total_amount");
    const int accountId = header.value(QStringLiteral("account_id")).toInt();
    // What the purchase owes before this return, read before the return is written.
    const double owedBefore = remote ? 0.0 : PurchaseFigures::due(m_db, purchase);
    if (const QString refusal =
            remote ? QString()
                   : returnAmountRefusal(refund, totalAmount, accountId,
                                         QStringLiteral("Select the account the refund is received into."));
        !refusal.isEmpty()) {
        fail(err, refusal);
        return {};
    }
    QString returnNo = returnText(header, "return_invoice").trimmed();
    if (returnNo.isEmpty())
        returnNo = generatePurchaseReturnId();
    if (returnNo.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return {};
    }

    // The goods back and the refund count on the return's day, however late it is entered.
    const DocumentDay::Scope returnDay(remote ? QString() : returnDateOrToday(header));
    std::optional<TransactionGuard> tx;
    if (ownTx) {
        tx.emplace(m_db);
        if (!tx->isActive()) {
            fail(err, QStringLiteral("Unable to start database transaction: %1").arg(tx->error()));
            return {};
        }
    }

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                             "supplier_name, supplier_phone, return_date, reason, refund_amount, total_amount, notes, "
                             "created_by, branch_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (const QVariant& v :
         {QVariant(returnNo), QVariant(purchaseNo), header.value(QStringLiteral("supplier_id")),
          header.value(QStringLiteral("supplier_name")), header.value(QStringLiteral("supplier_phone")),
          QVariant(returnDateOrToday(header)), header.value(QStringLiteral("reason")), QVariant(refund), QVariant(totalAmount),
          header.value(QStringLiteral("notes")), QVariant(returnText(header, "created_by")), QVariant(branch)})
        q.addBindValue(v);
    if (!q.exec()) {
        fail(err, q.lastError().text());
        return {};
    }

    const QList<QVariantMap> purchaseLines = getPurchaseLines(purchaseNo);
    const QString note = QStringLiteral("Purchase Return %1 / %2").arg(returnNo, purchaseNo);
    QList<int> movementIds;
    for (const QVariantMap& line : lines) {
        const double qty = returnNumber(line, "qty");
        if (qty <= 0)
            continue;
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const QString serial = returnText(line, "serial_no").trimmed();
        const QString itemName = returnText(line, "item_name");
        const int variantId = qMax(0, line.value(QStringLiteral("variant_id")).toInt());
        if (!remote && variantId < 1 && VariantStockHooks::keptByVariant(m_db, itemId)) {
            fail(err, VariantStockHooks::refusalFor(itemName));
            return {};
        }
        // A size and colour goes back as far as that variant was bought on the purchase:
        // two sizes on one invoice are two holdings. A pulled return of a purchase whose
        // lines name no variant is matched per product, as it was when it was made.
        const bool perVariant = variantId >= 1
            && (!remote || std::any_of(purchaseLines.cbegin(), purchaseLines.cend(), [variantId](const QVariantMap& l) {
                   return l.value(QStringLiteral("variant_id")).toInt() == variantId;
               }));
        const int heldVariant = perVariant ? variantId : 0;
        const InvoiceHolding holding = invoiceHolding(m_db, purchaseLines, itemId, serial, heldVariant);
        if (!remote && (!isItemAssignedToBranch(itemId, branch) || holding.held <= 0)) {
            fail(err, QStringLiteral("Returned product is not on the original purchase or is not assigned to its "
                                     "branch."));
            return {};
        }
        const double already = earlierReturned(m_db, QStringLiteral("purchase_returns"),
                                               QStringLiteral("purchase_return_items"),
                                               QStringLiteral("purchase_invoice"), purchaseNo, itemId, serial,
                                               heldVariant);
        if (qty + already > holding.held + kReturnTolerance) {
            fail(err, QStringLiteral("Return qty exceeds purchased qty for %1").arg(itemName));
            return {};
        }
        // Each serial as the register spells it, whatever case it was given in.
        QStringList serials;
        for (const QString& s : lineSerialUnits(m_db, itemId, serial)) {
            const SerialRegister::Entry unit = SerialRegister::find(m_db, itemId, s);
            const bool here = unit.found && unit.branchId == branch;
            if (!remote && here && unit.status != QLatin1String("In Stock")) {
                fail(err, QStringLiteral("Serial %1 is not in stock (status: %2)").arg(s, unit.status));
                return {};
            }
            // A number the branch never registered is no unit on hand to send back.
            if (!remote && !here) {
                fail(err, QStringLiteral("Serial %1 is not in stock (status: %2)")
                              .arg(s, unit.found ? unit.status : QStringLiteral("not on file")));
                return {};
            }
            serials.append(here ? unit.serial : s);
        }
        const int warehouse = remote ? 0 : returnWarehouse(*this, line, header);
        if (!remote && !validateInventoryWrite(itemId, branch, warehouse, true, err))
            return {};
        q.prepare(QStringLiteral("INSERT INTO purchase_return_items (return_invoice, item_id, item_name, serial_no, "
                                 "qty, unit_cost, return_amount, reason, warehouse_id, variant_id, variant_size, "
                                 "variant_color) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (const QVariant& v :
             {QVariant(returnNo), QVariant(itemId), line.value(QStringLiteral("item_name")), QVariant(serial),
              QVariant(qty), line.value(QStringLiteral("unit_cost")), line.value(QStringLiteral("return_amount")),
              line.value(QStringLiteral("reason")), QVariant(warehouse), QVariant(variantId),
              QVariant(returnText(line, "variant_size")), QVariant(returnText(line, "variant_color"))})
            q.addBindValue(v);
        if (!q.exec()) {
            fail(err, q.lastError().text());
            return {};
        }
        if (remote || itemId < 1)
            continue;

        const bool stocked = returnItemInfo(m_db, itemId, branch).stocked;
        const QVariant unitCost = line.contains(QStringLiteral("unit_cost")) ? line.value(QStringLiteral("unit_cost"))
                                                                          : QVariant();
        // What is left keeps what it was bought at: the goods leave at their purchase's cost,
        // the value the return takes off what the supplier is owed.
        const double stockBefore = stocked ? branchStock(itemId, branch) : 0.0;
        int movementId = 0;
        if (stocked && variantId > 0) {
            // The variant module takes the goods out of the variant and its product and
            // writes (and queues) the line's one movement.
            if (!adjustSaleVariantStock(variantId, -qty, warehouse, note, unitCost.toDouble(), err,
                                        QStringLiteral("PURCHASE_RETURN")))
                return {};
        } else {
            if (stocked && !adjustBranchStock(itemId, branch, -qty, warehouse, err))
                return {};
            movementId = insertReturnMovement(m_db, itemId, branch, warehouse, -qty, unitCost,
                                              QStringLiteral("PURCHASE_RETURN"), note, err);
            if (movementId <= 0)
                return {};
            movementIds.append(movementId);
        }
        if (stocked && !ItemCost::writeTakenBack(*this, itemId, branch, stockBefore, qty, unitCost.toDouble(), err))
            return {};
        const int model = returnLineModel(line, resolvePurchaseLineModel(purchaseNo, itemId));
        if (stocked && model >= 1 && !applyModelStock(itemId, model, -qty, 0, movementId, err))
            return {};
        for (const QString& s : serials) {
            q.prepare(QStringLiteral("UPDATE item_serials SET status='Supplier Return' WHERE item_id=? AND serial_no=? "
                                     "AND branch_id=?"));
            q.addBindValue(itemId);
            q.addBindValue(s);
            q.addBindValue(branch);
            if (!q.exec()) {
                fail(err, q.lastError().text());
                return {};
            }
        }
        // The units go back with their stock, for the devices that are not sent the return.
        if (movementId > 0 && !MovementUnits::keep(m_db, movementId, serials, err))
            return {};
    }

    if (!remote) {
        // Money comes back only for what was paid beyond what the purchase still owed (before
        // this return), whoever asks.
        if (const QString refusal = refundLimitRefusal(refund, totalAmount, owedBefore, returnNumber(purchase, "paid"),
                                                       purchaseNo);
            !refusal.isEmpty()) {
            fail(err, refusal);
            return {};
        }
        if (!bookPharmacyPurchaseReturn(returnNo, purchaseNo, header, lines, err))
            return {};
        if (refund > kReturnTolerance) {
            // Every refund counts whole, as on every device that pulls the return: one beyond
            // what the purchase was paid leaves it paid below nothing, the supplier owed it.
            const double paidOff = qMax(0.0, qMin(refund, totalAmount));
            q.prepare(QStringLiteral("UPDATE purchases SET paid=paid-? WHERE purchase_id=?"));
            q.addBindValue(paidOff);
            q.addBindValue(purchaseNo);
            const bool lowered = q.exec();
            if (lowered) {
                q.prepare(QStringLiteral("UPDATE purchase_returns SET purchase_paid_lowered=? WHERE return_invoice=?"));
                q.addBindValue(paidOff);
                q.addBindValue(returnNo);
            }
            if (!lowered || !q.exec()) {
                fail(err, q.lastError().text());
                return {};
            }
            if (accountId > 0
                && !linkPaymentToAccount(accountId, refund, true, QStringLiteral("Purchase Return Refund"),
                                         QStringLiteral("Supplier refund %1 for %2").arg(returnNo, purchaseNo),
                                         returnText(header, "refund_method"), returnNo, purchaseNo, err))
                return {};
        }
    }

    if (!ownTx) {
        if (outMovementIds)
            outMovementIds->append(movementIds);
        return returnNo;
    }
    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    queuePurchaseReturnSync(returnNo, QStringLiteral("upsert"));
    if (!remote && refund > kReturnTolerance)
        queuePurchaseDueSync(purchaseNo);
    if (!tx->commit()) {
        fail(err, QStringLiteral("Could not commit purchase return: %1").arg(tx->error()));
        return {};
    }
    return returnNo;
}

QStringList DatabaseManager::createPurchaseReturns(const QList<ReturnDoc>& docs, QString* err)
{
    if (docs.isEmpty()) {
        fail(err, QStringLiteral("No return items."));
        return {};
    }
    // Serial-less quantities are checked against the branch stock before anything is
    // written: a size and colour against its own variant's stock.
    using StockKey = QPair<int, int>;
    QHash<StockKey, double> needed;
    QHash<StockKey, QString> names;
    QList<StockKey> order;
    for (const ReturnDoc& doc : docs) {
        for (const QVariantMap& line : doc.lines) {
            const StockKey key{line.value(QStringLiteral("item_id")).toInt(),
                               qMax(0, line.value(QStringLiteral("variant_id")).toInt())};
            if (!returnText(line, "serial_no").trimmed().isEmpty())
                continue;
            if (!needed.contains(key)) {
                order.append(key);
                QString name = returnText(line, "item_name");
                const QString size = returnText(line, "variant_size").trimmed();
                const QString colour = returnText(line, "variant_color").trimmed();
                const QString variant =
                    size.isEmpty() || colour.isEmpty() ? size + colour : size + QStringLiteral(" / ") + colour;
                if (key.second > 0 && !variant.isEmpty() && !name.contains(variant))
                    name += QStringLiteral(" (%1)").arg(variant);
                names.insert(key, name);
            }
            needed[key] += returnNumber(line, "qty");
        }
    }
    for (const StockKey& key : std::as_const(order)) {
        const double available = key.second > 0 ? VariantStockHooks::stock(key.second, -1) : branchStock(key.first, -1);
        if (needed.value(key) > available + kReturnTolerance) {
            fail(err, QStringLiteral("Not enough stock for %1 (in stock %2, returning %3)")
                          .arg(names.value(key), QString::number(available, 'g', 6),
                               QString::number(needed.value(key), 'g', 6)));
            return {};
        }
    }

    static const ReturnBatchKind kPurchaseReturnBatch{
        &DatabaseManager::generatePurchaseReturnId, &DatabaseManager::createPurchaseReturnImpl,
        &DatabaseManager::queuePurchaseReturnSync,  &DatabaseManager::queuePurchaseDueSync,
        "purchase_invoice",                         "refund_amount",
        "purchase returns"};
    return writeReturnDocs(docs, kPurchaseReturnBatch, err);
}
