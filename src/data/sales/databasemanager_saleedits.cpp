#include "data/databasemanager.h"

#include "core/documentcents.h"

#include "data/documents/documentday.h"
#include "data/documents/documentfigures.h"
#include "data/sales/pulledlinecost.h"
#include "data/sales/saleedithelpers.h"
#include "data/stock/salebatchbooking.h"
#include "data/stock/stocksql.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

// Saving an edited sales invoice and re-heading one. Stock, serials, batches, models and
// variant stock move by the difference between the stored lines and the new ones; a
// changed paid amount goes through the posting routine; all of it, with its outbox rows,
// in one transaction.

using namespace StockSql;
using namespace SaleEdits;

namespace {

const char* const kControlKeys[] = {"_cash_account_id", "_cash_to_post", "_sync_remote_import",
                                    "_sync_remote_id",  "source_quotation", "source_sale_order"};

double valueOr0(const std::map<int, double>& m, int key)
{
    const auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
}

// The tax of an edited sale: what the edit says, else what the sale collected (never more
// than its new total).
double editedTax(const QVariantMap& header, const QVariantMap& stored)
{
    if (header.contains(QStringLiteral("tax")))
        return SaleEdits::saleTax(header);
    return std::clamp(SaleEdits::number(stored, "tax"), 0.0, std::max(0.0, SaleEdits::number(header, "total")));
}

// A sale given another day takes its movements (of the sale and of its edits) and its own
// payments there.
bool moveSaleToItsDay(const QString& saleId, const QVariantMap& stored, const QVariantMap& header, int branchId,
                      QString* err)
{
    const QString newDate = text(header, "sale_date");
    if (!DocumentDay::differentDay(text(stored, "sale_date"), newDate))
        return true;
    return DocumentDay::moveRecords(DatabaseManager::instance(), newDate,
                                    {saleId, QStringLiteral("SALE_UPDATE %1").arg(saleId)}, {saleId}, branchId, err);
}

} // namespace

int DatabaseManager::lastAccountForReference(const QString& reference) const
{
    if (reference.trimmed().isEmpty())
        return 0;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT account_id FROM account_transactions WHERE reference=? ORDER BY id DESC LIMIT 1"),
             {reference})
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool DatabaseManager::postSalePaidChange(const QString& saleId, const QVariantMap& header, double cashDelta,
                                         QString* err)
{
    int account = header.value(QStringLiteral("_cash_account_id")).toInt();
    if (account < 1 && cashDelta < 0)
        account = lastAccountForReference(saleId);
    if (account <= 0)
        return fail(err, QStringLiteral("Select a payment account for the changed paid amount."));
    const QString customer = text(header, "customer_name");
    const bool incoming = cashDelta > 0;
    QString postErr;
    const bool posted = incoming
        ? linkPaymentToAccount(account, cashDelta, true, QStringLiteral("Sell"),
                               QStringLiteral("Sale payment (edit) — %1 (%2)").arg(customer, saleId),
                               text(header, "payment_method"), saleId, saleId, &postErr)
        : linkPaymentToAccount(account, -cashDelta, false, QStringLiteral("Sell Adjustment"),
                               QStringLiteral("Sale edit refund — %1 (%2)").arg(customer, saleId),
                               text(header, "payment_method"), saleId, saleId, &postErr);
    if (!posted)
        return fail(err, postErr.isEmpty() ? QStringLiteral("Account adjustment failed.") : postErr);
    return true;
}

QVariantMap DatabaseManager::storedSaleSyncPayload(const QString& saleId)
{
    QSqlQuery q(m_db);
    QVariantMap payload;
    if (run(q, QStringLiteral("SELECT * FROM sales WHERE sale_id=?"), {saleId}) && q.next())
        payload = rowMap(q);
    if (run(q, QStringLiteral("SELECT * FROM sale_lines WHERE sale_id=? ORDER BY id"), {saleId}))
        payload.insert(QStringLiteral("lines"), syncLinesVariant(allRows(q)));
    return payload;
}

bool DatabaseManager::updateSale(const QString& saleId, const QVariantMap& given, const QList<QVariantMap>& givenLines,
                                 QString* err)
{
    // An edit made here is kept to the cent; a pulled copy keeps what it carries.
    QVariantMap header = given;
    QList<QVariantMap> lines = givenLines;
    if (!(header.value(QStringLiteral("_sync_remote_import")).toBool() && remoteApplying()))
        DocumentCents::ofInvoice(header, lines);
    if (!remoteApplying() && !requireCurrentBranchWrite(err))
        return false;
    if (lines.isEmpty())
        return fail(err, QStringLiteral("Add at least one line."));
    const bool remoteImport = header.value(QStringLiteral("_sync_remote_import")).toBool() && remoteApplying();
    const int branch = currentBranchId();
    const int saleBranch = getSale(saleId).value(QStringLiteral("branch_id")).toInt();
    if (saleBranch < 1 || (!remoteImport && saleBranch != branch))
        return fail(err, QStringLiteral("Sale is not owned by the current branch."));

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    // The edit starts from the figures the sale's records make (a sale stored by an earlier
    // version is taken over first): the paid amount it changes is measured from them.
    QString figuresErr;
    if (!DocumentFigures::recompute(m_db, DocumentFigures::Kind::Sale, saleId, nullptr, nullptr, &figuresErr)
        && !figuresErr.isEmpty())
        return fail(err, figuresErr);
    const QVariantMap stored = getSale(saleId);
    if (stored.isEmpty())
        return fail(err, QStringLiteral("Invoice not found."));
    // The edit's stock and money count on the sale's day, and a new day takes what the sale
    // wrote before with it. A pulled copy's come as records of their own.
    const DocumentDay::Scope saleDay(remoteImport ? QString() : text(header, "sale_date"));
    if (!remoteImport && !moveSaleToItsDay(saleId, stored, header, saleBranch, err))
        return false;
    QSqlQuery q(m_db);
    QSet<QString> returnedSerialKeys;
    // The guards of a person's edit: a returned or RMA-linked invoice's lines are not
    // rewritten by hand. A pulled copy is another device's accepted change, whose returns
    // and RMA records travel as records of their own; it is refused only where its lines
    // would sell less than has come back.
    if (!remoteImport) {
        if (!run(q, QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE sale_invoice=?"), {saleId}) || !q.next())
            return fail(err, errorText(q, QStringLiteral("Could not read the invoice's returns.")));
        if (q.value(0).toInt() > 0)
            return fail(err,
                        QStringLiteral("This invoice has sale returns and cannot be edited. Delete the return first."));
        if (!run(q, QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE sale_id=?"), {saleId}) || !q.next())
            return fail(err, errorText(q, QStringLiteral("Could not read the invoice's RMA records.")));
        if (q.value(0).toInt() > 0)
            return fail(err, QStringLiteral("This invoice is linked to an RMA record and cannot be edited."));
    } else {
        std::map<int, double> copyQty;
        for (const QVariantMap& line : lines)
            copyQty[line.value(QStringLiteral("item_id")).toInt()] += lineOutQty(line);
        if (!run(q,
                 QStringLiteral("SELECT ri.item_id, COALESCE(MAX(ri.item_name),''), SUM(COALESCE(ri.qty,0)) "
                                "FROM sale_return_items ri JOIN sale_returns r ON r.return_invoice=ri.return_invoice "
                                "WHERE r.sale_invoice=? GROUP BY ri.item_id"),
                 {saleId}))
            return fail(err, errorText(q, QStringLiteral("Could not read the invoice's returns.")));
        while (q.next()) {
            const double returned = q.value(2).toDouble();
            if (returned > valueOr0(copyQty, q.value(0).toInt()) + kQtyEpsilon)
                return fail(err, QStringLiteral("The copy of invoice %1 from another device sells less of %2 than has "
                                                "been returned (%3). Delete that return, or edit the invoice again "
                                                "on the device that changed it.")
                                     .arg(saleId, q.value(1).toString(), qtyText(returned)));
        }
        // The units that came back stay in stock: the copy's lines still name them.
        if (!run(q,
                 QStringLiteral("SELECT ri.item_id, ri.serial_no FROM sale_return_items ri JOIN sale_returns r "
                                "ON r.return_invoice=ri.return_invoice WHERE r.sale_invoice=? "
                                "AND COALESCE(ri.serial_no,'')<>''"),
                 {saleId}))
            return fail(err, errorText(q, QStringLiteral("Could not read the invoice's returns.")));
        while (q.next()) {
            for (const QString& serial : splitSerials(q.value(1).toString()))
                returnedSerialKeys.insert(q.value(0).toString() + QChar(0) + serial.toCaseFolded());
        }
    }
    // The sale as the server's copy left it, should another device change it meanwhile.
    if (!remoteImport && !isRemoteSyncInProgress())
        EditBases::keep(m_db, QStringLiteral("sale"), saleId, QStringLiteral("edit"),
                        [&] { return storedSaleSyncPayload(saleId); });
    if (!run(q, QStringLiteral("SELECT 1 FROM synced_sale_imports WHERE sale_id=?"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the import marker.")));
    // A person's edit moves stock here whichever device made the sale, with movements of its
    // own that travel; the sale's first movements came from the device that made it. A
    // pulled copy moves none: the other device's movements arrive on their own. Models are
    // each device's own (a pulled sale's lines name the other device's), and so are the
    // medicine batches the pharmacy replicates itself: those of a sale made elsewhere are
    // left to that device.
    const bool imported = q.next();
    const bool applyStock = !remoteImport;
    const bool applyModels = applyStock && !imported;
    const bool serialTracking = isSerialTrackingEnabled();

    // Stored lines. Variant lines are counted per variant: their stock (and the item's
    // branch stock with it) moves through the variant module.
    if (!run(q, QStringLiteral("SELECT * FROM sale_lines WHERE sale_id=? ORDER BY id"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the invoice lines.")));
    const QList<QVariantMap> storedLines = allRows(q);
    std::map<int, double> oldQty, newQty, oldVariantQty, newVariantQty, newUnitPrice, newVariantPrice;
    std::map<int, int> itemOfVariant;
    std::map<int, QVariant> oldUnitCost;
    std::map<int, QStringList> oldSerials, newSerials;
    QHash<int, QVariantMap> items;
    auto itemOf = [&](int itemId) -> QVariantMap {
        auto it = items.find(itemId);
        if (it == items.end())
            it = items.insert(itemId, getItem(itemId, false));
        return *it;
    };
    for (const QVariantMap& line : storedLines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        if (!oldUnitCost.count(itemId))
            oldUnitCost[itemId] = line.value(QStringLiteral("unit_cost"));
        const QVariantMap item = itemOf(itemId);
        if (!item.isEmpty() && isStockTracked(text(item, "item_type"))) {
            const int variantId = line.value(QStringLiteral("variant_id")).toInt();
            if (variantId > 0) {
                oldVariantQty[variantId] += lineOutQty(line);
                itemOfVariant[variantId] = itemId;
            } else {
                oldQty[itemId] += lineOutQty(line);
            }
        }
        oldSerials[itemId] += splitSerials(text(line, "serial_no"));
    }

    QSet<QString> seenSerialKeys;
    QList<QStringList> lineSerials;
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const QVariantMap item = itemId > 0 ? itemOf(itemId) : QVariantMap();
        if (item.isEmpty())
            return fail(err, QStringLiteral("Product not found (item ID %1).").arg(itemId));
        const QString name = text(item, "name");
        const bool tracked = isStockTracked(text(item, "item_type"));
        if (!remoteImport && !isItemAssignedToBranch(itemId, branch))
            return fail(err, QStringLiteral("Product is not assigned to the current branch."));
        int lineWarehouse = line.value(QStringLiteral("warehouse_id")).toInt();
        if (lineWarehouse < 1)
            lineWarehouse = header.value(QStringLiteral("warehouse_id")).toInt();
        if (lineWarehouse <= 0 && isWarehouseEnabled())
            lineWarehouse = getMainWarehouseId();
        if (!remoteImport && tracked && !validateInventoryWrite(itemId, branch, lineWarehouse, true, err))
            return false;
        const double qty = number(line, "qty");
        if (qty <= 0)
            return fail(err, QStringLiteral("Quantity must be greater than 0 for %1.").arg(name));
        if (tracked) {
            const int variantId = line.value(QStringLiteral("variant_id")).toInt();
            if (variantId > 0) {
                newVariantQty[variantId] += lineOutQty(line);
                newVariantPrice[variantId] = number(line, "unit_price");
                itemOfVariant[variantId] = itemId;
            } else {
                newQty[itemId] += lineOutQty(line);
                newUnitPrice[itemId] = number(line, "unit_price");
            }
        }
        QStringList serials;
        if (serialTracking && item.value(QStringLiteral("track_serial")).toInt() != 0) {
            serials = splitSerials(text(line, "serial_no"));
            if (!remoteImport) {
                if (serials.isEmpty())
                    return fail(err, QStringLiteral("Serial required for %1.").arg(name));
                const qint64 whole = qRound64(qty);
                if (serials.size() != whole || std::fabs(qty - double(whole)) > 1e-4)
                    return fail(err, QStringLiteral("Select %1 serial(s) for %2.").arg(whole).arg(name));
            }
            for (const QString& serial : std::as_const(serials)) {
                const QString key = QString::number(itemId) + QChar(0) + serial.toCaseFolded();
                if (seenSerialKeys.contains(key))
                    return fail(err, QStringLiteral("Duplicate serial selected: %1").arg(serial));
                seenSerialKeys.insert(key);
                newSerials[itemId].append(serial);
            }
        }
        lineSerials.append(serials);
    }
    // Touched items, each marked once a movement of the edit names it.
    std::map<int, bool> touched;
    for (const auto& [itemId, qty] : oldQty)
        touched[itemId] = false;
    for (const auto& [itemId, qty] : newQty)
        touched[itemId] = false;

    if (applyStock) {
        if (applyModels && !applyModelLines(storedLines, +1, err))
            return false;
        for (const auto& [itemId, unused] : touched) {
            const double oq = valueOr0(oldQty, itemId);
            const double increase = valueOr0(newQty, itemId) - oq;
            if (increase > kQtyEpsilon) {
                const double available = oq + branchStock(itemId, branch);
                if (available < increase - kQtyEpsilon)
                    return fail(err, QStringLiteral("Insufficient stock for %1 (have %2, need %3 more)")
                                         .arg(text(itemOf(itemId), "name"), qtyText(available), qtyText(increase)));
            }
        }
    }

    // Serials: the stored ones go back to stock, the new ones are sold (again).
    for (const auto& [itemId, serials] : oldSerials) {
        for (const QString& serial : serials) {
            if (!run(q,
                     QStringLiteral("UPDATE item_serials SET status='In Stock', sold_at=NULL, ref_note=NULL "
                                    "WHERE item_id=? AND serial_no=? AND status='Sold' AND ref_note=? AND branch_id=?"),
                     {itemId, serial, saleId, saleBranch}))
                return fail(err, errorText(q, QStringLiteral("Could not release serial %1.").arg(serial)));
            if (!remoteImport && q.numRowsAffected() != 1)
                return fail(err, QStringLiteral("Serial %1 is no longer assigned to this invoice, so it cannot be "
                                                "edited.")
                                     .arg(serial));
        }
    }
    for (const auto& [itemId, serials] : newSerials) {
        const QString name = text(itemOf(itemId), "name");
        for (const QString& serial : serials) {
            if (remoteImport) {
                if (returnedSerialKeys.contains(QString::number(itemId) + QChar(0) + serial.toCaseFolded()))
                    continue;
                if (!run(q, QStringLiteral("SELECT id FROM item_serials WHERE item_id=? AND serial_no=?"),
                         {itemId, serial}))
                    return fail(err, errorText(q, QStringLiteral("Could not read the serial.")));
                const bool known = q.next();
                const bool ok = known
                    ? run(q,
                          QStringLiteral("UPDATE item_serials SET status='Sold', sold_at=datetime('now','localtime'), "
                                         "ref_note=? WHERE item_id=? AND serial_no=?"),
                          {saleId, itemId, serial})
                    : run(q,
                          QStringLiteral("INSERT INTO item_serials (ref_note, status, sold_at, item_id, serial_no, "
                                         "branch_id) VALUES (?,'Sold',datetime('now','localtime'),?,?,?)"),
                          {saleId, itemId, serial, saleBranch});
                if (!ok)
                    return fail(err, errorText(q, QStringLiteral("Could not update the serial.")));
                continue;
            }
            if (!run(q, QStringLiteral("SELECT status FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=?"),
                     {itemId, serial, saleBranch}))
                return fail(err, errorText(q, QStringLiteral("Could not read the serial.")));
            if (!q.next() || q.value(0).toString() != QLatin1String("In Stock"))
                return fail(err, QStringLiteral("Serial '%1' is not available for %2.").arg(serial, name));
            if (!run(q,
                     QStringLiteral("UPDATE item_serials SET status='Sold', sold_at=datetime('now','localtime'), "
                                    "ref_note=? WHERE item_id=? AND serial_no=? AND status='In Stock' AND branch_id=?"),
                     {saleId, itemId, serial, saleBranch})
                || q.numRowsAffected() != 1)
                return fail(err, errorText(q, QStringLiteral("Could not assign serial %1.").arg(serial)));
        }
    }

    QList<int> movementIds;
    const int headerWarehouse = header.value(QStringLiteral("warehouse_id")).toInt();
    const QString updateNote = QStringLiteral("SALE_UPDATE %1").arg(saleId);
    if (remoteImport) {
        // The dated batches are this device's own figures, drawn by a pulled sale as it
        // arrives: a pulled edit gives back what the sale drew here and draws its new lines
        // the same way, so the batches hold what the sale's lines now take.
        restoreSaleBatches(saleId);
        std::map<int, double> drawn;
        for (const QVariantMap& line : lines) {
            const int itemId = line.value(QStringLiteral("item_id")).toInt();
            if (line.value(QStringLiteral("variant_id")).toInt() < 1 && isStockTracked(text(itemOf(itemId), "item_type")))
                drawn[itemId] += number(line, "qty");
        }
        for (const auto& [itemId, qty] : drawn)
            applySaleBatches(saleId, itemId, text(itemOf(itemId), "name"), qty, 0, false, nullptr);
    }
    if (applyStock) {
        const bool warehouses = isWarehouseEnabled();
        int newWarehouse = headerWarehouse;
        if (newWarehouse < 1 && warehouses)
            newWarehouse = getMainWarehouseId();
        restoreSaleBatches(saleId);
        for (const auto& [itemId, unused] : touched) {
            const double oq = valueOr0(oldQty, itemId);
            const double nq = valueOr0(newQty, itemId);
            const QVariantMap item = getItem(itemId, false);
            if (nq > kQtyEpsilon
                && !applySaleBatches(saleId, itemId, text(item, "name"), nq, number(item, "stock") + oq, true, err))
                return false;
            if (warehouses) {
                int oldWarehouse = newWarehouse;
                if (run(q,
                        QStringLiteral("SELECT warehouse_id FROM stock_movements WHERE item_id=? AND note=? "
                                       "AND movement='OUT' AND COALESCE(variant_id,0)=0 ORDER BY id LIMIT 1"),
                        {itemId, saleId})
                    && q.next() && q.value(0).toInt() >= 1)
                    oldWarehouse = q.value(0).toInt();
                QString stockErr;
                if (oq > kQtyEpsilon && !adjustBranchStock(itemId, branch, oq, oldWarehouse, &stockErr))
                    return fail(err, stockErr.isEmpty() ? QStringLiteral("Warehouse stock update failed.") : stockErr);
                if (nq > kQtyEpsilon && !adjustBranchStock(itemId, branch, -nq, newWarehouse, &stockErr))
                    return fail(err, stockErr.isEmpty() ? QStringLiteral("Insufficient warehouse stock.") : stockErr);
            }
            const double delta = nq - oq;
            if (std::fabs(delta) < kQtyEpsilon)
                continue;
            if (!warehouses && !adjustBranchStock(itemId, branch, -delta, 0, err))
                return false;
            const double unitCost = delta > 0 ? valueOr0(newUnitPrice, itemId) : number(item, "purchase_price");
            if (!run(q,
                     QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                    "movement, note, movement_date) VALUES (?,?,?,?,?,?,?,?)"),
                     {itemId, branch, warehouses ? newWarehouse : headerWarehouse, -delta, unitCost,
                      delta > 0 ? QStringLiteral("OUT") : QStringLiteral("IN"), updateNote,
                      DocumentDay::movementDate()}))
                return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
            movementIds.append(q.lastInsertId().toInt());
            touched[itemId] = true;
        }

        // Variant stock by the difference per variant; a switch of warehouse gives the
        // stored quantity back where it was taken and takes the new one from the new place.
        std::map<int, bool> variants;
        for (const auto& [variantId, qty] : oldVariantQty)
            variants[variantId] = true;
        for (const auto& [variantId, qty] : newVariantQty)
            variants[variantId] = true;
        for (const auto& [variantId, unused] : variants) {
            const int itemId = itemOfVariant[variantId];
            const double ov = valueOr0(oldVariantQty, variantId);
            const double nv = valueOr0(newVariantQty, variantId);
            const double price = valueOr0(newVariantPrice, variantId);
            const double cost = number(itemOf(itemId), "purchase_price");
            int oldWarehouse = warehouses ? newWarehouse : 0;
            if (warehouses && ov > kQtyEpsilon
                && run(q,
                       QStringLiteral("SELECT warehouse_id FROM stock_movements WHERE item_id=? AND note=? "
                                      "AND movement='OUT' AND variant_id=? ORDER BY id LIMIT 1"),
                       {itemId, saleId, variantId})
                && q.next() && q.value(0).toInt() >= 1)
                oldWarehouse = q.value(0).toInt();
            const int takeFrom = warehouses ? newWarehouse : 0;
            if (oldWarehouse != takeFrom && ov > kQtyEpsilon) {
                if (!adjustSaleVariantStock(variantId, ov, oldWarehouse, updateNote, cost, err))
                    return false;
                if (nv > kQtyEpsilon && !adjustSaleVariantStock(variantId, -nv, takeFrom, updateNote, price, err))
                    return false;
                continue;
            }
            const double delta = nv - ov;
            if (std::fabs(delta) >= kQtyEpsilon
                && !adjustSaleVariantStock(variantId, -delta, takeFrom, updateNote, delta > 0 ? price : cost, err))
                return false;
        }
    }

    if (!run(q, QStringLiteral("DELETE FROM sale_lines WHERE sale_id=?"), {saleId}))
        return fail(err, errorText(q, QStringLiteral("Could not replace the invoice lines.")));
    const QString saleDate = text(header, "sale_date");
    QList<SaleBatchBooking::Line> batchLines;
    QList<qint64> lineIds; // the new lines, in the order handed in
    QVariantList lineCosts; // what each cost, in the same order
    for (int i = 0; i < lines.size(); ++i) {
        const QVariantMap& line = lines.at(i);
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        QString warrantyLabel = text(line, "warranty_label");
        QString warrantyEndDate;
        const int warrantyId = line.value(QStringLiteral("warranty_id")).toInt();
        if (warrantyId > 0
            && run(q, QStringLiteral("SELECT duration, duration_type, name FROM warranties WHERE id=?"), {warrantyId})
            && q.next()) {
            if (warrantyLabel.isEmpty())
                warrantyLabel = q.value(2).toString();
            warrantyEndDate = warrantyEnd(saleDate, q.value(0).toInt(), q.value(1).toString());
        }
        const double qty = number(line, "qty");
        const double unitPrice = number(line, "unit_price");
        const double rate = number(line, "conversion_rate") > 0 ? number(line, "conversion_rate") : 1.0;
        const int variantId = qMax(0, line.value(QStringLiteral("variant_id")).toInt());
        // A line keeps what the invoice's line of its product cost; a pulled copy's line costs
        // what it carries (a copy sent without costs, by an earlier release, by that rule,
        // whatever this device looks at).
        const bool costed = oldUnitCost.count(itemId) > 0;
        QVariant unitCost = costed ? oldUnitCost[itemId] : QVariant();
        if (remoteImport) {
            if (const std::optional<double> carried = PulledLineCost::carried(line.value(QStringLiteral("unit_cost"))))
                unitCost = *carried;
            else if (!costed || unitCost.isNull())
                unitCost = PulledLineCost::byTheSellersRule(m_db, itemId, variantId, saleBranch);
        } else if (!costed) {
            unitCost = itemOf(itemId).value(QStringLiteral("purchase_price"));
        }
        lineCosts.append(unitCost);
        if (!run(q,
                 QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                                "serial_no, warranty_id, warranty_label, warranty_end, sale_qty, sale_unit_id, "
                                "conversion_rate, sale_unit_price, sale_unit_short, bonus_qty, unit_cost, variant_id, "
                                "variant_size, variant_color) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                 {saleId, itemId, text(line, "item_name"), text(line, "sku"), qty, unitPrice,
                  number(line, "line_total"), serialTracking ? lineSerials.at(i).join(QStringLiteral(", ")) : QString(),
                  warrantyId, warrantyLabel, warrantyEndDate,
                  number(line, "sale_qty") > 0 ? number(line, "sale_qty") : qty * rate,
                  line.value(QStringLiteral("sale_unit_id")).toInt(), rate,
                  number(line, "sale_unit_price") > 0 ? number(line, "sale_unit_price") : unitPrice / rate,
                  text(line, "sale_unit_short"), qMax(0.0, number(line, "bonus_qty")), unitCost, variantId,
                  // A pulled line keeps the size and colour its copy names, as a pulled new
                  // sale does: every device then sends the line as the others hold it.
                  variantId > 0 || remoteImport ? text(line, "variant_size") : QString(),
                  variantId > 0 || remoteImport ? text(line, "variant_color") : QString()}))
            return fail(err, errorText(q, QStringLiteral("Could not save the sale line.")));
        const int lineId = q.lastInsertId().toInt();
        lineIds.append(lineId);
        if (!applyModels)
            continue;
        if (variantId < 1 && isStockTracked(text(itemOf(itemId), "item_type"))) {
            const int lineWarehouse = line.value(QStringLiteral("warehouse_id")).toInt();
            batchLines.append({lineId, itemId, text(itemOf(itemId), "name"), lineOutQty(line), unitPrice,
                               lineWarehouse >= 1 ? lineWarehouse : headerWarehouse,
                               SaleBatchBooking::picksOf(line.value(QLatin1String(SaleBatchBooking::kPicksKey)))});
        }
        const int modelId = line.value(QStringLiteral("model_id")).toInt();
        if (modelId <= 0 && itemHasModels(itemId))
            return fail(err, QStringLiteral("Select a Model for '%1'.").arg(text(line, "item_name")));
        if (modelId >= 1) {
            run(q,
                QStringLiteral("UPDATE sale_lines SET model_id=?, model_name=(SELECT name FROM brand_models WHERE id=?) "
                               "WHERE id=?"),
                {modelId, modelId, lineId});
            if (!applyModelStock(itemId, modelId, -lineOutQty(line), 0, 0, err))
                return false;
        }
    }

    // The medicine batches follow the new lines: what the sale held goes back, the new
    // quantities are taken again.
    // A line sold from batches costs what the batches it takes now cost.
    QHash<qint64, double> batchLineCosts;
    if (applyModels) {
        SaleBatchBooking::Request booking{saleId, true, batchLines};
        booking.lineCosts = &batchLineCosts;
        if (!SaleBatchBooking::book(booking, err) || !SaleBatchBooking::writeLineCosts(m_db, batchLineCosts, err))
            return false;
    }

    const double oldPaid = number(stored, "paid");
    const double newPaid = number(header, "paid");
    const double newTotal = number(header, "total");
    const double advance = header.contains(QStringLiteral("advance_applied")) ? number(header, "advance_applied")
                                                                              : number(stored, "advance_applied");
    // A pulled copy may be paid beyond its total: a return that refunded nothing leaves the
    // customer's money on the invoice, here as on the device that took it back.
    if (!remoteImport && beyondTolerance(newPaid, newTotal))
        return fail(err, QStringLiteral("Paid amount cannot exceed the invoice total."));
    QString createdBy = text(header, "created_by").trimmed();
    if (createdBy.isEmpty())
        createdBy = text(stored, "created_by");
    // The edit states what the sale comes to before returns (a person's edit: an invoice
    // without returns; a pulled copy: the base it carries).
    const double tax = editedTax(header, stored);
    const bool copyBase = remoteImport && header.contains(QStringLiteral("base_total"));
    const double baseTotal = copyBase ? number(header, "base_total") : newTotal;
    const double baseTax = copyBase ? number(header, "base_tax") : tax;
    QVariantList binds{text(header, "customer_id"), text(header, "customer_name"), text(header, "customer_phone"),
                       saleDate, number(header, "subtotal"), number(header, "discount"), newTotal, newPaid, advance,
                       text(header, "payment_method"), text(header, "notes"), createdBy, tax, baseTotal, baseTax,
                       saleId};
    const QString predicate = invoiceBranchPredicate(QString(), &binds, remoteApplying());
    if (!run(q,
             QStringLiteral("UPDATE sales SET customer_id=?, customer_name=?, customer_phone=?, sale_date=?, subtotal=?, "
                            "discount=?, total=?, paid=?, advance_applied=?, payment_method=?, notes=?, created_by=?, "
                            "tax=?, base_total=?, base_tax=? WHERE sale_id=?")
                 + predicate,
             binds))
        return fail(err, errorText(q, QStringLiteral("Could not save the invoice header.")));

    const double cashDelta = newPaid - oldPaid;
    if (!remoteImport && beyondTolerance(std::fabs(cashDelta), 0.0) && !postSalePaidChange(saleId, header, cashDelta, err))
        return false;

    // The outbox rows commit with the edit.
    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    // A movement queues its product after it when needed; so do the other touched items.
    if (applyStock) {
        for (const auto& [itemId, moved] : touched) {
            if (!moved)
                queueSaleItemSyncRecord(itemId);
        }
    }
    if (!remoteImport) {
        QVariantMap payload = header;
        for (const char* key : kControlKeys)
            payload.remove(QLatin1String(key));
        payload.insert(QStringLiteral("sale_id"), saleId);
        payload.insert(QStringLiteral("advance_applied"), advance);
        QVariantList lineList;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVariantMap line = lines.at(i);
            line.remove(QLatin1String(SaleBatchBooking::kPicksKey));
            // Each line travels with what it cost here, as a new sale's does.
            if (const auto cost = batchLineCosts.constFind(lineIds.value(i)); cost != batchLineCosts.cend())
                line.insert(QStringLiteral("unit_cost"), *cost);
            else if (i < lineCosts.size())
                line.insert(QStringLiteral("unit_cost"), lineCosts.at(i));
            lineList.append(line);
        }
        payload.insert(QStringLiteral("lines"), lineList);
        queueLocalSyncRecord(QStringLiteral("sale"), saleId, QStringLiteral("update"), payload, QString());
    }

    if (!tx.commit())
        return fail(err, tx.error());

    if (!remoteImport) {
        // Only the customers of this sale are visited: the new one and a replaced one.
        QStringList customers;
        for (const QString& id : {text(header, "customer_id").trimmed(), text(stored, "customer_id").trimmed()}) {
            if (!id.isEmpty() && !customers.contains(id))
                customers.append(id);
        }
        for (const QString& customer : std::as_const(customers)) {
            QString advanceErr;
            if (!reconcileCustomerAdvances(&advanceErr, customer))
                qWarning() << "Could not apply customer advances after updating sale:" << advanceErr;
        }
    }
    return true;
}

bool DatabaseManager::updateSaleHeader(const QString& saleId, const QVariantMap& given, QString* err)
{
    const bool applying = remoteApplying();
    // Its figures to the cent, as an edit made here keeps them.
    QVariantMap header = given;
    if (!applying) {
        QList<QVariantMap> none;
        DocumentCents::ofInvoice(header, none);
    }
    if (!applying && !requireCurrentBranchWrite(err))
        return false;
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // Measured from the figures the sale's records make (see updateSale), in the edit's
    // transaction: a refused edit leaves the sale as it was.
    QString figuresErr;
    if (!DocumentFigures::recompute(m_db, DocumentFigures::Kind::Sale, saleId, nullptr, nullptr, &figuresErr)
        && !figuresErr.isEmpty())
        return fail(err, figuresErr);
    const QVariantMap stored = getSale(saleId);
    if (stored.isEmpty())
        return fail(err, QStringLiteral("Invoice not found."));
    const double storedAdvance = number(stored, "advance_applied");
    const double advance =
        header.contains(QStringLiteral("advance_applied")) ? number(header, "advance_applied") : storedAdvance;
    const double paid = number(header, "paid");
    if (beyondTolerance(storedAdvance, advance) || beyondTolerance(advance, paid))
        return fail(err, QStringLiteral("Applied advance cannot be removed or exceed the invoice paid amount."));

    // A changed paid amount is money: it is posted like an edit's, in the same
    // transaction as the header, and the sale is queued so other devices see it.
    const double cashDelta = paid - number(stored, "paid");
    const bool postsMoney = !applying && beyondTolerance(std::fabs(cashDelta), 0.0);
    if (postsMoney && beyondTolerance(paid, number(header, "total")))
        return fail(err, QStringLiteral("Paid amount cannot exceed the invoice total."));

    const DocumentDay::Scope saleDay(applying ? QString() : text(header, "sale_date"));
    if (!applying
        && !moveSaleToItsDay(saleId, stored, header, stored.value(QStringLiteral("branch_id")).toInt(), err))
        return false;
    QString createdBy = text(header, "created_by").trimmed();
    if (createdBy.isEmpty())
        createdBy = text(stored, "created_by");
    QVariantList binds{text(header, "customer_id"), text(header, "customer_name"), text(header, "customer_phone"),
                       text(header, "sale_date"), number(header, "subtotal"), number(header, "discount"),
                       number(header, "total"), paid, advance, text(header, "payment_method"), text(header, "notes"),
                       createdBy, editedTax(header, stored), saleId};
    binds.prepend(editedTax(header, stored));
    binds.prepend(number(header, "total"));
    const QString predicate = invoiceBranchPredicate(QString(), &binds, applying);
    QSqlQuery q(m_db);
    // The base moves with the stated total and tax (the returns' part stays theirs); a sale
    // whose base was never kept has it found from its returns when its figures are put right.
    if (!run(q,
             QStringLiteral("UPDATE sales SET base_total=base_total+(?-COALESCE(total,0)), "
                            "base_tax=base_tax+(?-COALESCE(tax,0)), customer_id=?, customer_name=?, customer_phone=?, "
                            "sale_date=?, subtotal=?, discount=?, total=?, paid=?, advance_applied=?, payment_method=?, "
                            "notes=?, created_by=?, tax=? WHERE sale_id=?")
                 + predicate,
             binds))
        return fail(err, errorText(q, QStringLiteral("Could not save the invoice header.")));
    if (q.numRowsAffected() < 1) {
        if (err)
            err->clear();
        return false;
    }
    if (postsMoney && !postSalePaidChange(saleId, header, cashDelta, err))
        return false;
    if (!applying)
        queueLocalSyncRecord(QStringLiteral("sale"), saleId, QStringLiteral("update"), storedSaleSyncPayload(saleId),
                             QString());
    if (!tx.commit())
        return fail(err, tx.error());

    if (!applying && postsMoney) {
        const QString newCustomer = text(header, "customer_id").trimmed();
        const QString oldCustomer = text(stored, "customer_id").trimmed();
        for (const QString& id : {newCustomer, oldCustomer == newCustomer ? QString() : oldCustomer}) {
            QString advanceErr;
            if (!id.isEmpty() && !reconcileCustomerAdvances(&advanceErr, id))
                qWarning() << "Could not apply customer advances after re-heading sale:" << advanceErr;
        }
    }
    return true;
}
