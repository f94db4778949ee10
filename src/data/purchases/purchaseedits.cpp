#include "data/purchases/purchaseedits.h"

#include "core/documentcents.h"

#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/movementunits.h"
#include "data/stock/serialregister.h"

#include "data/sales/saleedithelpers.h"
#include "data/stock/stocksql.h"
#include "data/stock/variantstockhooks.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <map>
#include <set>

// Saving an edited purchase invoice. Lines are written again; branch, bin and variant
// stock move by the difference per item (per bin, per variant); serial rows are reconciled
// as two sets; the purchase's receipts are re-priced; only the change of the paid amount
// is posted. All of it, with its outbox rows, in one transaction.

using namespace StockSql;

namespace {

using SaleEdits::beyondTolerance;
using SaleEdits::number;
using SaleEdits::text;

constexpr double kEditQtySlack = 0.000001;
constexpr double kEditBonusFloor = 1e-7;

// Two serials of one item that differ only in letter case are the same unit.
QString serialKey(int itemId, const QString& serial)
{
    return QString::number(itemId) + QChar(0) + serial.trimmed().toCaseFolded();
}

// The serials a tracked line names: its list, else its single serial (blanks kept, so
// the count and emptiness checks see them).
QStringList editedLineSerials(const QVariantMap& line)
{
    QStringList serials = line.value(QStringLiteral("serials")).toStringList();
    if (serials.isEmpty()) {
        const QString single = text(line, "serial_no").trimmed();
        if (!single.isEmpty())
            serials.append(single);
    }
    return serials;
}

struct EditedSerial
{
    int itemId = 0;
    QString serial;
    int warehouseId = 0;
    double cost = 0;
};

double purchaseEditValue(const std::map<int, double>& m, int key)
{
    const auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
}

// "?,?,?" for an IN list of `n` bound values.
QString purchaseEditMarks(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

} // namespace

bool PurchaseEdits::updatePurchase(const QString& purchaseId, const QVariantMap& given,
                                   const QList<QVariantMap>& givenLines, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    const bool applying = dm.remoteApplying();
    // An edit made here is kept to the cent; a pulled copy keeps what it carries.
    QVariantMap header = given;
    QList<QVariantMap> lines = givenLines;
    if (!(applying && header.value(QStringLiteral("_sync_remote_import")).toBool()))
        DocumentCents::ofInvoice(header, lines);
    if (!applying && !dm.requireCurrentBranchWrite(err))
        return false;
    if (lines.isEmpty())
        return fail(err, QStringLiteral("Add at least one line."));
    dm.ensurePurchaseSchema();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return fail(err, tx.error());

    const QVariantMap stored = dm.getPurchase(purchaseId);
    if (stored.isEmpty())
        return fail(err, QStringLiteral("Purchase not found."));
    QSqlQuery q(db);
    int purchaseBranch = stored.value(QStringLiteral("branch_id")).toInt();
    if (applying && purchaseBranch < 1) {
        const int adopted = header.value(QStringLiteral("branch_id")).toInt();
        if (adopted >= 1) {
            if (!run(q,
                     QStringLiteral("UPDATE purchases SET branch_id=? WHERE purchase_id=? AND COALESCE(branch_id,0)<=0"),
                     {adopted, purchaseId}))
                return fail(err, QStringLiteral("Could not restore legacy purchase branch ownership: %1")
                                     .arg(q.lastError().text()));
            if (q.numRowsAffected() > 0) {
                purchaseBranch = adopted;
                qInfo() << "[MB-DIAG] restored missing purchase branch ownership"
                        << "purchase=" << purchaseId << "branch_id=" << adopted;
            }
        }
    }
    if (purchaseBranch < 1 || (!applying && purchaseBranch != dm.currentBranchId()))
        return fail(err, QStringLiteral("Purchase serials require the invoice's authorized branch."));

    // The guards of a person's edit. A pulled copy is another device's accepted change: its
    // returns and RMA records travel as records of their own, and it is refused only where
    // its lines would buy less than has gone back to the supplier.
    const bool pulledCopy = applying && header.value(QStringLiteral("_sync_remote_import")).toBool();
    if (!pulledCopy) {
        // A return may name the purchase by its number or by the supplier's invoice number.
        const QString invoiceNo = text(stored, "invoice_no").trimmed();
        if (!run(q,
                 QStringLiteral("SELECT COUNT(*) FROM purchase_returns WHERE purchase_invoice=? "
                                "OR (?<>'' AND purchase_invoice=? AND supplier_id=? AND branch_id=?)"),
                 {purchaseId, invoiceNo, invoiceNo, text(stored, "supplier_id"), purchaseBranch})
            || !q.next())
            return fail(err, errorText(q, QStringLiteral("Could not read the purchase's returns.")));
        if (q.value(0).toInt() > 0)
            return fail(err, QStringLiteral("This purchase has purchase returns and cannot be edited."));
        if (!run(q, QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE purchase_id=?"), {purchaseId}) || !q.next())
            return fail(err, errorText(q, QStringLiteral("Could not read the purchase's RMA records.")));
        if (q.value(0).toInt() > 0)
            return fail(err, QStringLiteral("This purchase is linked to an RMA record and cannot be edited."));
    } else {
        std::map<int, double> copyQty;
        for (const QVariantMap& line : lines)
            copyQty[line.value(QStringLiteral("item_id")).toInt()] +=
                number(line, "qty") + qMax(0.0, number(line, "bonus_qty"));
        if (!run(q,
                 QStringLiteral("SELECT ri.item_id, COALESCE(MAX(ri.item_name),''), SUM(COALESCE(ri.qty,0)) "
                                "FROM purchase_return_items ri JOIN purchase_returns r "
                                "ON r.return_invoice=ri.return_invoice WHERE r.purchase_invoice=? GROUP BY ri.item_id"),
                 {purchaseId}))
            return fail(err, errorText(q, QStringLiteral("Could not read the purchase's returns.")));
        while (q.next()) {
            const auto it = copyQty.find(q.value(0).toInt());
            const double bought = it == copyQty.end() ? 0.0 : it->second;
            if (q.value(2).toDouble() > bought + SaleEdits::kQtyEpsilon)
                return fail(err, QStringLiteral("The copy of purchase %1 from another device buys less of %2 than has "
                                                "been returned to the supplier (%3). Delete that return, or edit the "
                                                "purchase again on the device that changed it.")
                                     .arg(purchaseId, q.value(1).toString(), SaleEdits::qtyText(q.value(2).toDouble())));
        }
    }
    // The edit's stock and money count on the purchase's day, and a new day takes what the
    // purchase wrote before with it. A pulled copy's come as records of their own.
    const DocumentDay::Scope purchaseDay(applying ? QString() : text(header, "purchase_date"));
    if (!applying && DocumentDay::differentDay(text(stored, "purchase_date"), text(header, "purchase_date"))
        && !DocumentDay::moveRecords(dm, text(header, "purchase_date"),
                                     {purchaseId, QStringLiteral("PURCHASE_UPDATE %1").arg(purchaseId)}, {purchaseId},
                                     purchaseBranch, err))
        return false;
    // The purchase as the server's copy left it, should another device change it meanwhile.
    if (!applying && !dm.isRemoteSyncInProgress())
        EditBases::keep(db, QStringLiteral("purchase"), purchaseId, QStringLiteral("edit"), [&] {
            QVariantMap copy = dm.getPurchase(purchaseId);
            QVariantList lines;
            for (const QVariantMap& line : dm.getPurchaseLines(purchaseId))
                lines << line;
            copy.insert(QStringLiteral("lines"), lines);
            return copy;
        });
    if (!run(q, QStringLiteral("SELECT 1 FROM synced_purchase_imports WHERE purchase_id=?"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the import marker.")));
    // A person's edit moves stock here whichever device made the purchase, with movements of
    // its own that travel; a pulled copy moves none (the other device's movements arrive on
    // their own). Models are each device's own, so those of a purchase made elsewhere are
    // left to that device.
    const bool imported = q.next();
    const bool remoteImport = applying && header.value(QStringLiteral("_sync_remote_import")).toBool();
    const bool applyStock = !remoteImport;
    const bool applyModels = applyStock && !imported;
    const bool serialTracking = dm.isSerialTrackingEnabled();
    const bool warehouses = dm.isWarehouseEnabled();
    const int headerWarehouse = header.value(QStringLiteral("warehouse_id")).toInt();
    const int defaultWarehouse = headerWarehouse >= 1 ? headerWarehouse : (warehouses ? dm.getMainWarehouseId() : 0);

    // The stored lines, variant columns included. Variant lines move stock through the
    // variant module, so they are tallied per variant and left out of the item tallies.
    if (!run(q, QStringLiteral("SELECT * FROM purchase_lines WHERE purchase_id=? ORDER BY id"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the purchase lines.")));
    const QList<QVariantMap> oldLines = allRows(q);
    std::map<int, double> oldQty, oldCost, newQty, latestCost, newValue, newAllQty, oldVariantQty, newVariantQty;
    std::map<int, int> itemOfVariant, variantWarehouse;
    std::map<QString, EditedSerial> oldSerials, newSerials;
    for (const QVariantMap& line : oldLines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = number(line, "qty") + qMax(0.0, number(line, "bonus_qty"));
        const int variantId = line.value(QStringLiteral("variant_id")).toInt();
        if (variantId > 0) {
            oldVariantQty[variantId] += qty;
            itemOfVariant[variantId] = itemId;
        } else {
            oldQty[itemId] += qty;
        }
        oldCost[itemId] = number(line, "unit_cost");
        const QString serial = text(line, "serial_no").trimmed();
        if (!serial.isEmpty())
            oldSerials[serialKey(itemId, serial)] = {itemId, serial, 0, 0};
    }

    // The given lines, validated as a whole before anything is written.
    QHash<int, QVariantMap> items;
    QList<int> lineWarehouses;
    QList<QStringList> lineSerialLists;
    // What each (item, bin) should hold of this purchase after the edit.
    std::map<std::pair<int, int>, double> newBinQty;
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = number(line, "qty");
        const double unitCost = number(line, "unit_cost");
        if (itemId < 1 || qty <= 0 || unitCost < 0)
            return fail(err, QStringLiteral("A purchase line has an invalid product, quantity, or cost."));
        if (!items.contains(itemId))
            items.insert(itemId, dm.getItem(itemId, false));
        const QVariantMap item = items.value(itemId);
        if (item.isEmpty())
            return fail(err, QStringLiteral("Product not found (item ID %1).").arg(itemId));
        if (!remoteImport && !dm.isItemAssignedToBranch(itemId, purchaseBranch))
            return fail(err, QStringLiteral("Product is not assigned to the current branch."));
        int warehouse = line.value(QStringLiteral("warehouse_id")).toInt();
        if (warehouse < 1)
            warehouse = defaultWarehouse;
        warehouse = qMax(0, warehouse);
        if (!remoteImport && !dm.validateInventoryWrite(itemId, purchaseBranch, warehouse, true, err))
            return false;
        lineWarehouses.append(warehouse);
        const double inQty = qty + qMax(0.0, number(line, "bonus_qty"));
        const int variantId = line.value(QStringLiteral("variant_id")).toInt();
        if (applyStock && variantId < 1 && VariantStockHooks::keptByVariant(db, itemId))
            return fail(err, VariantStockHooks::refusalFor(text(line, "item_name")));
        if (variantId > 0) {
            newVariantQty[variantId] += inQty;
            itemOfVariant[variantId] = itemId;
            variantWarehouse[variantId] = warehouse;
        } else {
            newQty[itemId] += inQty;
            newBinQty[{itemId, warehouses ? warehouse : 0}] += inQty;
        }
        newAllQty[itemId] += inQty;
        newValue[itemId] += qty * unitCost;
        latestCost[itemId] = unitCost;

        const QString name = text(item, "name");
        const bool tracked = serialTracking && item.value(QStringLiteral("track_serial")).toInt() != 0;
        QStringList serials;
        if (tracked) {
            serials = editedLineSerials(line);
            const double whole = std::round(qty);
            if (std::fabs(qty - whole) > 0.0001 || serials.size() != qint64(whole))
                return fail(err, QStringLiteral("Serial count must match the quantity for %1.").arg(name));
            for (QString& serial : serials) {
                serial = serial.trimmed();
                if (serial.isEmpty())
                    return fail(err, QStringLiteral("A serial number is empty for %1.").arg(name));
                const QString key = serialKey(itemId, serial);
                if (newSerials.count(key))
                    return fail(err, QStringLiteral("Duplicate serial number: %1").arg(serial));
                newSerials[key] = {itemId, serial, warehouse, unitCost};
            }
        }
        lineSerialLists.append(serials);
    }

    // Serials leaving must still be in stock under this purchase; serials joining must be
    // new to the item (in any letter case, in any branch: the table holds one row per unit).
    for (const auto& [key, s] : oldSerials) {
        if (newSerials.count(key))
            continue;
        if (!run(q, QStringLiteral("SELECT status, ref_note FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=?"),
                 {s.itemId, s.serial, purchaseBranch}))
            return fail(err, errorText(q, QStringLiteral("Could not read the serial.")));
        if (!q.next() || q.value(0).toString() != QLatin1String("In Stock") || q.value(1).toString() != purchaseId)
            return fail(err, QStringLiteral("Serial %1 is no longer available to remove from this purchase.")
                                 .arg(s.serial));
    }
    for (const auto& [key, s] : newSerials) {
        if (oldSerials.count(key))
            continue;
        if (!run(q, QStringLiteral("SELECT 1 FROM item_serials WHERE item_id=? AND serial_no=? COLLATE NOCASE LIMIT 1"),
                 {s.itemId, s.serial}))
            return fail(err, errorText(q, QStringLiteral("Could not read the serial.")));
        if (q.next())
            return fail(err, QStringLiteral("Serial number already exists: %1").arg(s.serial));
    }

    const double oldPaid = number(stored, "paid");
    const double paid = (remoteImport || header.contains(QStringLiteral("paid"))) ? number(header, "paid") : oldPaid;
    QString paymentMethod = text(header, "payment_method");
    if (!remoteImport && paymentMethod.isEmpty())
        paymentMethod = text(stored, "payment_method");
    const double total = number(header, "total");
    if (beyondTolerance(paid, total))
        return fail(err, QStringLiteral("Purchase total cannot be less than the amount already paid."));

    std::set<int> touchedItems;
    for (const auto& [itemId, qty] : oldQty)
        touchedItems.insert(itemId);
    for (const auto& [itemId, qty] : newQty)
        touchedItems.insert(itemId);
    for (const auto& [variantId, itemId] : itemOfVariant)
        touchedItems.insert(itemId);

    // What each (item, bin) holds of this purchase now: its receipts and earlier edits.
    std::map<std::pair<int, int>, double> oldBinQty;
    if (applyStock && !oldQty.empty()) {
        QVariantList binds{purchaseId, QStringLiteral("PURCHASE_UPDATE ") + purchaseId};
        for (const auto& [itemId, qty] : oldQty)
            binds.append(itemId);
        if (!run(q,
                 QStringLiteral("SELECT item_id, COALESCE(warehouse_id,0), SUM(qty) FROM stock_movements "
                                "WHERE note IN (?,?) AND +item_id IN (%1) AND COALESCE(variant_id,0)=0 "
                                "GROUP BY item_id, COALESCE(warehouse_id,0)")
                     .arg(purchaseEditMarks(int(oldQty.size()))),
                 binds))
            return fail(err, errorText(q, QStringLiteral("Could not read the purchase's stock movements.")));
        std::map<int, double> found;
        while (q.next()) {
            const int itemId = q.value(0).toInt();
            const double qty = q.value(2).toDouble();
            // A movement made before warehouse stock was on lies in the Main Store now.
            const int bin = q.value(1).toInt();
            oldBinQty[{itemId, warehouses ? (bin >= 1 ? bin : defaultWarehouse) : 0}] += qty;
            found[itemId] += qty;
        }
        // Stock the movements do not account for (older data) is taken to be in the
        // purchase's default bin.
        for (const auto& [itemId, qty] : oldQty) {
            const double rest = qty - purchaseEditValue(found, itemId);
            if (std::fabs(rest) > kEditQtySlack)
                oldBinQty[{itemId, warehouses ? defaultWarehouse : 0}] += rest;
        }
    }

    if (applyStock) {
        if (applyModels && !dm.applyModelLines(oldLines, -1.0, err))
            return false;
        for (int itemId : touchedItems) {
            const double delta = purchaseEditValue(newQty, itemId) - purchaseEditValue(oldQty, itemId);
            if (delta >= -kEditQtySlack)
                continue;
            if (dm.branchStock(itemId, purchaseBranch) + delta < -kEditQtySlack)
                return fail(err, QStringLiteral("Not enough stock to reduce %1 by %2.")
                                     .arg(text(dm.getItem(itemId, false), "name"), QString::number(-delta, 'f', 2)));
        }
    }

    if (!run(q, QStringLiteral("DELETE FROM purchase_lines WHERE purchase_id=?"), {purchaseId}))
        return fail(err, errorText(q, QStringLiteral("Could not replace the purchase lines.")));
    QVariantList headerBinds{text(header, "supplier_id"), text(header, "supplier_name"), text(header, "supplier_phone"),
                             text(header, "purchase_date"), text(header, "invoice_no"), number(header, "subtotal"),
                             number(header, "discount"), total, paid, paymentMethod, text(header, "notes"), purchaseId};
    const QString predicate = dm.invoiceBranchPredicate(QString(), &headerBinds, applying);
    if (!run(q,
             QStringLiteral("UPDATE purchases SET supplier_id=?, supplier_name=?, supplier_phone=?, purchase_date=?, "
                            "invoice_no=?, subtotal=?, discount=?, total=?, paid=?, payment_method=?, notes=? "
                            "WHERE purchase_id=?")
                 + predicate,
             headerBinds))
        return fail(err, errorText(q, QStringLiteral("Could not save the purchase header.")));

    const QString insertSql = QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, unit_cost, line_total, serial_no, "
        "purchase_qty, purchase_unit_id, conversion_rate, purchase_unit_cost, purchase_unit_short, bonus_qty, "
        "variant_id, variant_size, variant_color) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < lines.size(); ++i) {
        const QVariantMap& line = lines.at(i);
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = number(line, "qty");
        const double unitCost = number(line, "unit_cost");
        const double bonus = qMax(0.0, number(line, "bonus_qty"));
        const int modelId = line.value(QStringLiteral("model_id")).toInt();
        const int variantId = qMax(0, line.value(QStringLiteral("variant_id")).toInt());
        // A pulled line keeps the size and colour its copy names, also where no variant of
        // this device's was found for it: what takes its stock back out finds it by them.
        const QString variantSize = variantId > 0 || remoteImport ? text(line, "variant_size") : QString();
        const QString variantColor = variantId > 0 || remoteImport ? text(line, "variant_color") : QString();
        const double purchaseQty = line.contains(QStringLiteral("purchase_qty")) ? number(line, "purchase_qty") : qty;
        const int unitId = line.value(QStringLiteral("purchase_unit_id")).toInt();
        const double rate = line.contains(QStringLiteral("conversion_rate")) ? number(line, "conversion_rate") : 1.0;
        const double unitPurchaseCost =
            line.contains(QStringLiteral("purchase_unit_cost")) ? number(line, "purchase_unit_cost") : unitCost;
        const QString unitShort = text(line, "purchase_unit_short");
        auto insertLine = [&](double rowQty, double lineTotal, const QString& serial, double rowBonus) {
            if (!q.prepare(insertSql)) {
                qWarning() << "[PURCHASE] purchase_lines INSERT prepare failed:" << q.lastError().text();
                return false;
            }
            for (const QVariant& v :
                 QVariantList{purchaseId, itemId, text(line, "item_name"), text(line, "sku"), rowQty, unitCost,
                              lineTotal, serial, serial.isEmpty() ? purchaseQty : 1.0, unitId, rate, unitPurchaseCost,
                              unitShort, rowBonus, variantId, variantSize, variantColor})
                q.addBindValue(v);
            if (!q.exec())
                return false;
            if (modelId > 0) {
                const qlonglong rowId = q.lastInsertId().toLongLong();
                QSqlQuery m(db);
                run(m,
                    QStringLiteral("UPDATE purchase_lines SET model_id=?, "
                                   "model_name=COALESCE((SELECT name FROM brand_models WHERE id=?),'') WHERE id=?"),
                    {modelId, modelId, rowId});
            }
            return true;
        };
        const QStringList& serials = lineSerialLists.at(i);
        if (!serials.isEmpty()) {
            for (const QString& serial : serials) {
                if (!insertLine(1.0, unitCost, serial, 0.0))
                    return fail(err, errorText(q, QStringLiteral("Could not save the purchase line.")));
            }
            if (bonus > kEditBonusFloor && !insertLine(0.0, 0.0, QString(), bonus))
                return fail(err, errorText(q, QStringLiteral("Could not save the purchase line.")));
        } else if (!insertLine(qty, number(line, "line_total"), QString(), bonus)) {
            return fail(err, errorText(q, QStringLiteral("Could not save the purchase line.")));
        }

        if (applyModels && variantId <= 0) {
            if (modelId <= 0 && dm.itemHasModels(itemId))
                return fail(err, QStringLiteral("Select a Model for '%1'.").arg(text(line, "item_name")));
            if (modelId > 0 && !dm.applyModelStock(itemId, modelId, qty + bonus, unitCost, 0, err))
                return false;
        }

        QString batch = text(line, "batch_no").trimmed();
        const QString expiry = text(line, "expiry_date").trimmed().left(10);
        if (!batch.isEmpty() || !expiry.isEmpty()) {
            if (batch.isEmpty())
                batch = purchaseId;
            run(q,
                QStringLiteral("UPDATE purchase_lines SET batch_no=?, expiry_date=? WHERE purchase_id=? AND item_id=? "
                               "AND COALESCE(batch_no,'')=''"),
                {batch, expiry, purchaseId, itemId});
        }
    }
    dm.rebuildPurchaseBatches(purchaseId, lines);

    QList<int> movementIds;
    std::set<int> movedItems;
    std::set<int> costChanged;
    if (applyStock) {
        // One movement per item and bin whose holding changed; an unchanged save writes none.
        std::map<std::pair<int, int>, double> bins = oldBinQty;
        for (auto& [bin, qty] : bins)
            qty = -qty;
        for (const auto& [bin, qty] : newBinQty)
            bins[bin] += qty;
        const QString note = QStringLiteral("PURCHASE_UPDATE %1").arg(purchaseId);
        // The units that join and leave go with the item's movements in and out, for the
        // devices that are not sent the purchase: each movement names at most as many as it
        // moves, the first ones first.
        std::map<int, QStringList> joining, leaving;
        for (const auto& [key, unit] : newSerials) {
            if (!oldSerials.count(key))
                joining[unit.itemId] << unit.serial;
        }
        for (const auto& [key, unit] : oldSerials) {
            if (!newSerials.count(key))
                leaving[unit.itemId] << unit.serial;
        }
        // Reductions first, so stock moving between two bins never dips below zero.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [bin, delta] : bins) {
                if (std::fabs(delta) < kEditQtySlack || (pass == 0) != (delta < 0))
                    continue;
                const int itemId = bin.first;
                const double cost = latestCost.count(itemId) ? latestCost[itemId] : purchaseEditValue(oldCost, itemId);
                if (!dm.adjustBranchStock(itemId, purchaseBranch, delta, bin.second, err))
                    return false;
                if (!run(q,
                         QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                        "movement, note, movement_date) VALUES (?,?,?,?,?,?,?,?)"),
                         {itemId, purchaseBranch, bin.second, delta, cost,
                          delta > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"), note, DocumentDay::movementDate()}))
                    return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
                movementIds.append(q.lastInsertId().toInt());
                std::map<int, QStringList>& units = delta > 0 ? joining : leaving;
                if (const auto moved = units.find(itemId); moved != units.end()) {
                    const qsizetype room = qsizetype(std::floor(std::fabs(delta) + 1e-6));
                    if (!MovementUnits::keep(db, movementIds.last(), moved->second.mid(0, room), err))
                        return false;
                    moved->second = moved->second.mid(room);
                    if (moved->second.isEmpty())
                        units.erase(moved);
                }
                movedItems.insert(itemId);
                costChanged.insert(itemId);
            }
        }

        // Variant stock (and the product's branch stock with it) by the difference per
        // variant, through the variant module, which writes and queues its own movement.
        std::set<int> variants;
        for (const auto& [variantId, qty] : oldVariantQty)
            variants.insert(variantId);
        for (const auto& [variantId, qty] : newVariantQty)
            variants.insert(variantId);
        for (int variantId : variants) {
            const double delta = purchaseEditValue(newVariantQty, variantId) - purchaseEditValue(oldVariantQty, variantId);
            if (std::fabs(delta) < kEditQtySlack)
                continue;
            const int itemId = itemOfVariant[variantId];
            const double cost = latestCost.count(itemId) ? latestCost[itemId] : purchaseEditValue(oldCost, itemId);
            const int warehouse = variantWarehouse.count(variantId) ? variantWarehouse[variantId] : defaultWarehouse;
            if (!VariantStockHooks::adjust(variantId, delta, warehouse, note, cost, err))
                return false;
            costChanged.insert(itemId);
        }

        // The purchase's own receipts carry the item's average cost on it; free units lower it.
        for (int itemId : touchedItems) {
            const double inQty = purchaseEditValue(newAllQty, itemId);
            if (inQty <= kEditQtySlack)
                continue;
            const double average = purchaseEditValue(newValue, itemId) / inQty;
            if (!run(q,
                     QStringLiteral("UPDATE stock_movements SET unit_cost=? WHERE note=? AND item_id=? AND movement='IN' "
                                    "AND ABS(COALESCE(unit_cost,0)-?)>1e-9"),
                     {average, purchaseId, itemId, average}))
                return fail(err, errorText(q, QStringLiteral("Could not re-price the purchase's receipts.")));
            if (q.numRowsAffected() > 0)
                costChanged.insert(itemId);
        }

        // The purchase price and the average cost are redone only for items whose stock or
        // receipt cost this edit changed: for the others the history is as it was, and so is
        // the average the last replay left.
        for (int itemId : costChanged) {
            if (!run(q,
                     QStringLiteral("SELECT l.purchase_id, l.unit_cost FROM purchase_lines l JOIN purchases p "
                                    "ON p.purchase_id=l.purchase_id WHERE l.item_id=? "
                                    "ORDER BY p.purchase_date DESC, p.id DESC, l.id DESC LIMIT 1"),
                     {itemId}))
                return fail(err, errorText(q, QStringLiteral("Could not read the item's purchases.")));
            if (q.next() && q.value(0).toString() == purchaseId
                && !dm.setBranchPurchasePrice(itemId, q.value(1).toDouble()))
                return fail(err, QStringLiteral("Could not update the purchase price."));
        }
        for (int itemId : costChanged) {
            QString costErr;
            if (!dm.recalculateItemWeightedAverageCost(itemId, &costErr))
                qWarning() << "updatePurchase: average cost not refreshed for item" << itemId << costErr;
        }
    }

    // Serial rows live in the purchase's branch, each in its line's bin.
    for (const auto& [key, s] : oldSerials) {
        if (newSerials.count(key))
            continue;
        if (!run(q,
                 QStringLiteral("DELETE FROM item_serials WHERE item_id=? AND serial_no=? AND status='In Stock' "
                                "AND ref_note=? AND branch_id=?"),
                 {s.itemId, s.serial, purchaseId, purchaseBranch}))
            return fail(err, errorText(q, QStringLiteral("Could not remove serial %1.").arg(s.serial)));
    }
    const QString purchaseDate = text(header, "purchase_date");
    for (const auto& [key, s] : newSerials) {
        const auto old = oldSerials.find(key);
        if (old == oldSerials.end()) {
            // A pulled edit may find the unit there already (its product record carried it).
            if (const QString refusal = applying ? QString()
                                                 : SerialRegister::newUnitRefusal(
                                                       db, s.itemId, s.serial,
                                                       dm.getItem(s.itemId, false).value(QStringLiteral("name")).toString());
                !refusal.isEmpty())
                return fail(err, refusal);
            if (!run(q,
                     QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_date, purchase_cost, "
                                    "ref_note, warehouse_id, branch_id) VALUES (?,?,'In Stock',?,?,?,?,?)"),
                     {s.itemId, s.serial, purchaseDate, latestCost[s.itemId], purchaseId, s.warehouseId,
                      purchaseBranch}))
                return fail(err, errorText(q, QStringLiteral("Could not save serial %1.").arg(s.serial)));
            continue;
        }
        // A kept serial takes the line's cost, the date and the text as now written, so the
        // next edit finds it by the serial its line row carries.
        if (!run(q,
                 QStringLiteral("UPDATE item_serials SET serial_no=?, purchase_cost=?, purchase_date=?, "
                                "warehouse_id=CASE WHEN ?>0 THEN ? ELSE warehouse_id END "
                                "WHERE item_id=? AND serial_no=? AND ref_note=? AND status='In Stock' AND branch_id=?"),
                 {s.serial, s.cost, purchaseDate, s.warehouseId, s.warehouseId, s.itemId, old->second.serial,
                  purchaseId, purchaseBranch}))
            return fail(err, errorText(q, QStringLiteral("Could not update serial %1.").arg(s.serial)));
    }

    const double cashDelta = paid - oldPaid;
    if (!remoteImport && beyondTolerance(std::fabs(cashDelta), 0.0)) {
        int account = header.value(QStringLiteral("_cash_account_id")).toInt();
        if (account < 1 && cashDelta < 0)
            account = dm.lastAccountForReference(purchaseId);
        if (account <= 0)
            return fail(err, QStringLiteral("Select a payment account for the changed paid amount."));
        const QString supplier = text(header, "supplier_name");
        QString postErr;
        const bool posted = cashDelta > 0
            ? dm.linkPaymentToAccount(account, cashDelta, false, QStringLiteral("Purchase"),
                                   QStringLiteral("Purchase payment (edit) — %1 (%2)").arg(supplier, purchaseId),
                                   paymentMethod, purchaseId, purchaseId, &postErr)
            : dm.linkPaymentToAccount(account, -cashDelta, true, QStringLiteral("Purchase Adjustment"),
                                   QStringLiteral("Purchase edit refund — %1 (%2)").arg(supplier, purchaseId),
                                   paymentMethod, purchaseId, purchaseId, &postErr);
        if (!posted)
            return fail(err, postErr.isEmpty() ? QStringLiteral("Account adjustment failed.") : postErr);
    }

    // The outbox rows commit with the edit (nothing is queued while a pull applies). A
    // movement queues its product after it.
    for (int movementId : std::as_const(movementIds))
        dm.queueStockMovementSyncRecord(movementId);
    // The purchase's own record carries its lines and serials, so a product whose stock and
    // cost did not change goes out only while no record of it has gone out yet: its record
    // lists every serial in stock, and an unchanged save must not resend that.
    if (applyStock) {
        for (int itemId : touchedItems) {
            if (movedItems.count(itemId))
                continue;
            if (costChanged.count(itemId))
                dm.queueItemSyncRecord(itemId, QStringLiteral("update"), QString());
            else
                dm.queueSaleItemSyncRecord(itemId);
        }
    }
    QVariantMap payload = header;
    for (const char* key : {"_sync_remote_import", "_sync_remote_id", "_cash_account_id"})
        payload.remove(QLatin1String(key));
    payload.insert(QStringLiteral("purchase_id"), purchaseId);
    payload.insert(QStringLiteral("paid"), paid);
    payload.insert(QStringLiteral("payment_method"), paymentMethod);
    QVariantList lineList;
    for (const QVariantMap& line : lines)
        lineList.append(line);
    payload.insert(QStringLiteral("lines"), lineList);
    dm.queueLocalSyncRecord(QStringLiteral("purchase"), purchaseId, QStringLiteral("update"), payload, QString());

    return tx.commit() || fail(err, tx.error());
}
