#include "data/databasemanager.h"

#include "core/documentcents.h"

#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/documents/numbermarks.h"
#include "data/parties/partyadvances.h"
#include "data/purchases/purchaseorders.h"
#include "data/sales/saleedithelpers.h"
#include "data/settings/actingemployee.h"
#include "data/stock/movementunits.h"
#include "data/stock/serialregister.h"
#include "data/stock/stocksql.h"
#include "data/stock/variantstockhooks.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Posting of a purchase invoice: header, lines, stock, movements, average cost, models,
// variants, serials, batches, the payment and the outbox rows commit in one transaction
// or not at all.

using namespace StockSql;

namespace {

constexpr double kPurchaseQtyEpsilon = 0.0000001;

using SaleEdits::kMoneyTolerance;
using SaleEdits::number;
using SaleEdits::text;

// A line's serial numbers: its list, else its single serial, trimmed and without blanks.
QStringList purchaseLineSerials(const QVariantMap& line)
{
    QStringList serials;
    for (const QString& s : line.value(QStringLiteral("serials")).toStringList()) {
        const QString serial = s.trimmed();
        if (!serial.isEmpty())
            serials.append(serial);
    }
    const QString single = text(line, "serial_no").trimmed();
    if (serials.isEmpty() && !single.isEmpty())
        serials.append(single);
    return serials;
}

} // namespace

// What one posting carries from line to line.
struct DatabaseManager::PurchasePosting
{
    QVariantMap header;
    QString purchaseId;
    bool remote = false;
    int currentBranch = 0;
    int purchaseBranch = 0;
    QString serialDate;
    QList<int> movementIds;
    QString madeAt; // the time the purchase was made, stored and sent with it
};

bool DatabaseManager::postPurchaseLine(PurchasePosting& p, const QVariantMap& line, QString* err)
{
    DatabaseManager& dm = *this;
    const QSqlDatabase& db = m_db;
    const int itemId = line.value(QStringLiteral("item_id")).toInt();
    const double qty = number(line, "qty");
    const double unitCost = number(line, "unit_cost");
    const bool serialTracking = dm.isSerialTrackingEnabled();

    const QVariantMap item = dm.getItem(itemId, false);
    if (item.isEmpty())
        return fail(err, QStringLiteral("Item not found."));
    const QString itemName = text(item, "name");
    if (!p.remote && !dm.isItemAssignedToBranch(itemId, p.currentBranch))
        return fail(err, QStringLiteral("Product is not assigned to the current branch."));
    // A negative quantity would take stock out through a purchase and leave a document
    // that can never be deleted.
    if (qty < 0)
        return fail(err, QStringLiteral("Quantity for %1 cannot be negative.").arg(itemName));

    const bool tracked = serialTracking && item.value(QStringLiteral("track_serial")).toInt() != 0;
    const QStringList serials = serialTracking ? purchaseLineSerials(line) : QStringList();
    if (!p.remote && tracked) {
        const qlonglong whole = qlonglong(std::trunc(qty));
        if (serials.size() != whole)
            return fail(err, QStringLiteral("Serial count must be %1 for %2").arg(whole).arg(itemName));
    }

    const double bonus = qMax(0.0, number(line, "bonus_qty"));
    const double inQty = qty + bonus;
    int warehouseId = line.value(QStringLiteral("warehouse_id")).toInt();
    if (warehouseId < 1)
        warehouseId = p.header.value(QStringLiteral("warehouse_id")).toInt();
    if (warehouseId < 1 && !p.remote && dm.isWarehouseEnabled())
        warehouseId = dm.getMainWarehouseId();
    warehouseId = qMax(0, warehouseId);

    const int modelId = line.value(QStringLiteral("model_id")).toInt();
    const int variantId = line.value(QStringLiteral("variant_id")).toInt();
    if (!p.remote && modelId < 1 && dm.itemHasModels(itemId))
        return fail(err, QStringLiteral("Select a Model for '%1'.").arg(text(line, "item_name")));
    if (!p.remote && variantId < 1 && VariantStockHooks::keptByVariant(db, itemId))
        return fail(err, VariantStockHooks::refusalFor(text(line, "item_name")));

    QSqlQuery q(db);
    if (!p.remote) {
        if (!dm.validateInventoryWrite(itemId, p.currentBranch, warehouseId, true, err))
            return false;
        // The paid value is spread over paid and free units alike.
        const double effectiveCost = inQty > kPurchaseQtyEpsilon ? qty * unitCost / inQty : unitCost;
        QString costErr;
        if (!dm.applyWeightedAverageCost(itemId, inQty, effectiveCost, -1, &costErr))
            return fail(err, costErr.isEmpty() ? QStringLiteral("Failed to update average cost.") : costErr);
        if (variantId > 0) {
            // The variant service raises the variant and its product and writes its own
            // movement; no model stock for such a line.
            QString variantErr;
            if (!adjustSaleVariantStock(variantId, inQty, warehouseId, p.purchaseId, unitCost, &variantErr))
                return fail(err, variantErr.isEmpty() ? QStringLiteral("Variant stock update failed.") : variantErr);
        } else {
            if (!dm.adjustBranchStock(itemId, p.currentBranch, inQty, warehouseId, err))
                return false;
            const QVariantList binds{itemId, p.currentBranch, warehouseId, inQty, unitCost, QStringLiteral("IN"),
                                     p.purchaseId, DocumentDay::movementDate()};
            bool inserted = run(q,
                                QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, "
                                               "unit_cost, movement, note, movement_date, variant_id) "
                                               "VALUES (?,?,?,?,?,?,?,?,0)"),
                                binds);
            if (!inserted)
                inserted = run(q,
                               QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, "
                                              "unit_cost, movement, note, movement_date) VALUES (?,?,?,?,?,?,?,?)"),
                               binds);
            if (!inserted)
                return fail(err, errorText(q, QStringLiteral("Could not save the stock movement.")));
            const int movementId = q.lastInsertId().toInt();
            p.movementIds.append(movementId);
            if (tracked && !MovementUnits::keep(db, movementId, serials, err))
                return false;
            if (modelId >= 1 && !dm.applyModelStock(itemId, modelId, inQty, effectiveCost, movementId, err))
                return false;
        }
    }

    if (tracked && !serials.isEmpty()) {
        // A serial number already on file for the item, in any letter case, would leave
        // stock without a unit behind it: a local posting refuses it. A pulled purchase may
        // find the unit there already (its product record carried it), and keeps that row
        // under the spelling it has.
        for (const QString& typed : serials) {
            QString serial = typed;
            if (!p.remote) {
                if (const QString refusal = SerialRegister::newUnitRefusal(m_db, itemId, serial, itemName);
                    !refusal.isEmpty())
                    return fail(err, refusal);
            } else if (const SerialRegister::Entry onFile = SerialRegister::find(m_db, itemId, serial); onFile.found) {
                serial = onFile.serial;
            }
            // Serials live in the purchase's branch, where its deletion looks for them.
            if (!run(q,
                     QStringLiteral("INSERT OR IGNORE INTO item_serials (item_id, serial_no, status, purchase_date, "
                                    "purchase_cost, ref_note, warehouse_id, branch_id) "
                                    "VALUES (?,?,'In Stock',?,?,?,?,?)"),
                     {itemId, serial, p.serialDate, unitCost, p.purchaseId, warehouseId, p.purchaseBranch}))
                return fail(err, QStringLiteral("Serial '%1': %2").arg(serial, errorText(q, QString())));
        }
    }

    const int unitId = line.value(QStringLiteral("purchase_unit_id")).toInt();
    const double rate = line.contains(QStringLiteral("conversion_rate")) ? number(line, "conversion_rate") : 1.0;
    const QString unitShort = text(line, "purchase_unit_short");
    QList<int> rowIds;
    const QString insertSql = QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, unit_cost, line_total, serial_no, "
        "purchase_qty, purchase_unit_id, conversion_rate, purchase_unit_cost, purchase_unit_short, bonus_qty, "
        "variant_id, variant_size, variant_color) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    auto insertRow = [&](const QVariantList& binds) {
        if (!run(q, insertSql, binds))
            return fail(err, errorText(q, QStringLiteral("Could not save the purchase line.")));
        rowIds.append(q.lastInsertId().toInt());
        return true;
    };
    const QVariant name = text(line, "item_name");
    const QVariant sku = text(line, "sku");
    if (tracked && !serials.isEmpty()) {
        for (const QString& serial : serials) {
            if (!insertRow({p.purchaseId, itemId, name, sku, 1.0, unitCost, unitCost, serial, 1.0, unitId, rate,
                            line.contains(QStringLiteral("purchase_unit_cost")) ? number(line, "purchase_unit_cost")
                                                                                 : unitCost,
                            unitShort, 0.0, 0, QString(), QString()}))
                return false;
        }
        if (bonus > kPurchaseQtyEpsilon
            && !insertRow({p.purchaseId, itemId, name, sku, 0.0, 0.0, 0.0, QString(), 0.0, unitId, rate, 0.0, unitShort,
                           bonus, 0, QString(), QString()}))
            return false;
    } else if (!insertRow({p.purchaseId, itemId, name, sku, qty, unitCost, number(line, "line_total"), QString(),
                           line.contains(QStringLiteral("purchase_qty")) ? number(line, "purchase_qty") : qty, unitId,
                           rate,
                           line.contains(QStringLiteral("purchase_unit_cost")) ? number(line, "purchase_unit_cost")
                                                                                : unitCost,
                           unitShort, bonus, qMax(0, variantId), text(line, "variant_size"),
                           text(line, "variant_color")})) {
        return false;
    }

    if (modelId > 0) {
        for (int rowId : std::as_const(rowIds))
            run(q,
                QStringLiteral("UPDATE purchase_lines SET model_id=?, "
                               "model_name=COALESCE((SELECT name FROM brand_models WHERE id=?),'') WHERE id=?"),
                {modelId, modelId, rowId});
    }

    QString batch = text(line, "batch_no").trimmed();
    const QString expiry = text(line, "expiry_date").trimmed().left(10);
    if (itemId >= 1 && (!batch.isEmpty() || !expiry.isEmpty())) {
        if (batch.isEmpty())
            batch = p.purchaseId;
        // The batch holds every unit that came in, free ones included: a sale draws the
        // bonus units from it like any other.
        dm.addItemBatch(itemId, batch, expiry, inQty, QStringLiteral("purchase"), p.purchaseId, 0);
        run(q,
            QStringLiteral("UPDATE purchase_lines SET batch_no=?, expiry_date=? WHERE purchase_id=? AND item_id=? "
                           "AND COALESCE(batch_no,'')=''"),
            {batch, expiry, p.purchaseId, itemId});
    }
    return true;
}

QString DatabaseManager::createPurchase(const QVariantMap& given, const QList<QVariantMap>& givenLines, QString* err)
{
    // A purchase made here is kept to the cent; a pulled one keeps what it carries.
    QVariantMap header = given;
    QList<QVariantMap> lines = givenLines;
    if (!(header.value(QStringLiteral("_sync_remote_import")).toBool() && remoteApplying()))
        DocumentCents::ofInvoice(header, lines);
    if (lines.isEmpty()) {
        fail(err, QStringLiteral("Add at least one line."));
        return {};
    }
    PurchasePosting p;
    p.header = header;
    p.remote = header.value(QStringLiteral("_sync_remote_import")).toBool() && remoteApplying();
    p.currentBranch = currentBranchId();
    if (!p.remote) {
        const BranchContext& ctx = BranchContext::instance();
        const int headerBranch = header.value(QStringLiteral("branch_id")).toInt();
        bool authorised = !ctx.isAllBranches() && p.currentBranch >= 1 && ctx.canAccessBranch(p.currentBranch)
            && !(headerBranch >= 1 && headerBranch != p.currentBranch);
        if (authorised) {
            QSqlQuery q(m_db);
            authorised = run(q,
                             QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                                            "AND (deleted_at IS NULL OR deleted_at='')"),
                             {p.currentBranch})
                && q.next();
        }
        if (!authorised) {
            fail(err, QStringLiteral("Purchase requires an active, authorized current branch."));
            return {};
        }
    }
    p.purchaseBranch = p.remote ? header.value(QStringLiteral("branch_id")).toInt() : p.currentBranch;
    if (p.purchaseBranch < 1)
        p.purchaseBranch = p.currentBranch;

    const bool hasCash = header.contains(QStringLiteral("_cash_to_post"));
    const double cash = number(header, "_cash_to_post");
    const int cashAccount = header.value(QStringLiteral("_cash_account_id")).toInt();
    if (!p.remote && hasCash && (cash < 0 || SaleEdits::beyondTolerance(cash, number(header, "paid")))) {
        fail(err, QStringLiteral("Purchase payment cannot be more than the paid amount."));
        return {};
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, tx.error());
        return {};
    }
    p.purchaseId = text(header, "_sync_remote_id").trimmed();
    if (p.purchaseId.isEmpty())
        p.purchaseId = generatePurchaseId();
    if (p.purchaseId.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return {};
    }
    const QString purchaseDate = text(header, "purchase_date");
    // The goods and the money count on the purchase's day, however late it is entered; a
    // pulled purchase's come as records of their own.
    const DocumentDay::Scope purchaseDay(p.remote ? QString() : purchaseDate);
    p.serialDate = purchaseDate.trimmed().left(10);
    if (p.serialDate.isEmpty())
        p.serialDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    QString createdBy = text(header, "created_by");
    if (createdBy.trimmed().isEmpty() && !p.remote)
        createdBy = ActingEmployee::name();
    QString snapshot = text(header, "invoice_settings_json").trimmed();
    if (snapshot.isEmpty() && !p.remote)
        snapshot = invoiceSettingsSnapshotJson(p.purchaseBranch);

    // A pulled purchase keeps the time its device made it, and one made here sends the time it
    // was made: every device holds one time for it, so that when it is deleted and comes back
    // it is not taken for a later purchase under its number.
    p.madeAt = DocumentFigures::madeAt(p.remote ? header.value(QStringLiteral("created_at")) : QVariant());
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral(
            "INSERT INTO purchases (purchase_id, supplier_id, supplier_name, supplier_phone, purchase_date, "
            "invoice_no, subtotal, discount, total, paid, payment_method, notes, created_by, branch_id, "
            "invoice_settings_json, base_total, due_discount, older_copy_paid, older_copy_discount, created_at) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))) {
        fail(err, QStringLiteral("purchases INSERT prepare failed: %1").arg(q.lastError().text()));
        return {};
    }
    for (const QVariant& v : QVariantList{p.purchaseId, text(header, "supplier_id"), text(header, "supplier_name"),
                                          text(header, "supplier_phone"), purchaseDate, text(header, "invoice_no"),
                                          number(header, "subtotal"), number(header, "discount"),
                                          number(header, "total"), number(header, "paid"),
                                          text(header, "payment_method"), text(header, "notes"), createdBy,
                                          p.purchaseBranch, snapshot, number(header, "total"),
                                          // A pulled purchase comes with the figures its records here make.
                                          p.remote ? number(header, "due_discount") : 0.0,
                                          p.remote ? number(header, "older_copy_paid") : 0.0,
                                          p.remote ? number(header, "older_copy_discount") : 0.0, p.madeAt})
        q.addBindValue(v);
    if (!q.exec()) {
        fail(err, errorText(q, QStringLiteral("Could not save the purchase.")));
        return {};
    }
    NumberMarks::noteInserted(m_db, QStringLiteral("purchases"), QStringLiteral("purchase_id"), p.purchaseId,
                              q.lastInsertId().toLongLong());

    // A line names its product by the product's own SKU when the caller gave none, in the
    // stored line and in the record: the other devices find the product by it, where a
    // line without one would become a placeholder product there.
    QList<QVariantMap> namedLines = lines;
    for (QVariantMap& line : namedLines) {
        if (!text(line, "sku").isEmpty() || line.value(QStringLiteral("item_id")).toInt() < 1)
            continue;
        if (run(q, QStringLiteral("SELECT sku FROM items WHERE id=?"), {line.value(QStringLiteral("item_id")).toInt()})
            && q.next() && !q.value(0).toString().trimmed().isEmpty())
            line.insert(QStringLiteral("sku"), q.value(0).toString());
        q.finish();
    }
    for (const QVariantMap& line : std::as_const(namedLines)) {
        if (!postPurchaseLine(p, line, err))
            return {};
    }

    // A purchase made from an order marks it here, in its own transaction and only while
    // the order is open, so an order is never received twice.
    const QString sourceOrder = text(header, "_source_purchase_order").trimmed();
    if (!p.remote && !sourceOrder.isEmpty()
        && !PurchaseOrders::markOrderRow(sourceOrder, p.purchaseId, p.purchaseBranch, err))
        return {};

    if (p.remote) {
        if (!run(q, QStringLiteral("INSERT OR IGNORE INTO synced_purchase_imports (purchase_id) VALUES (?)"),
                 {p.purchaseId})) {
            fail(err, errorText(q, QStringLiteral("Could not record the imported purchase.")));
            return {};
        }
    } else if (cash > kMoneyTolerance) {
        // The payment joins the purchase's transaction: a refused payment leaves no purchase,
        // and a purchase is never saved without the money the screen said was paid.
        const QString description =
            QStringLiteral("Purchase payment — %1 (%2)").arg(text(header, "supplier_name"), p.purchaseId);
        if (!linkPaymentToAccount(cashAccount, cash, false, QStringLiteral("Purchase"), description,
                                  text(header, "payment_method"), p.purchaseId, p.purchaseId, err))
            return {};
    }

    // What the purchase says was paid beyond the money posted is a record of its own, so every
    // device counts it.
    if (!p.remote && number(header, "paid") - qMax(0.0, cash) > kMoneyTolerance) {
        QString recordError;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Purchase,
                                    {{p.purchaseId, number(header, "paid") - qMax(0.0, cash), 0.0, 0.0, QString()}},
                                    DueSettlements::kUnposted, QString(), p.serialDate, p.purchaseBranch, &recordError)) {
            fail(err, recordError);
            return {};
        }
    }

    // The outbox rows ride in the purchase's transaction: a rolled-back purchase queues
    // nothing, and a pulled purchase is never queued back.
    for (int movementId : std::as_const(p.movementIds))
        queueStockMovementSyncRecord(movementId);
    QVariantMap payload = header;
    // The money went out as its own account records; a device applying the purchase must
    // never post it a second time.
    payload.remove(QStringLiteral("_cash_to_post"));
    payload.remove(QStringLiteral("_source_purchase_order"));
    payload.insert(QStringLiteral("purchase_id"), p.purchaseId);
    payload.insert(QStringLiteral("branch_id"), p.purchaseBranch);
    payload.insert(QStringLiteral("created_at"), p.madeAt);
    if (run(q, QStringLiteral("SELECT branch_uuid FROM branches WHERE id=? AND (deleted_at IS NULL OR deleted_at='')"),
            {p.purchaseBranch})
        && q.next())
        payload.insert(QStringLiteral("branch_uuid"), q.value(0));
    QVariantList lineList;
    for (const QVariantMap& line : std::as_const(namedLines))
        lineList.append(line);
    payload.insert(QStringLiteral("lines"), lineList);
    if (!isRemoteSyncInProgress())
        EditBases::forget(m_db, QStringLiteral("purchase"), p.purchaseId);
    queueLocalSyncRecord(QStringLiteral("purchase"), p.purchaseId, QStringLiteral("create"), payload, QString());

    if (!tx.commit()) {
        fail(err, tx.error());
        return {};
    }
    // What the supplier holds of ours as an advance goes onto what the shop now owes him.
    if (!p.remote) {
        QString advanceErr;
        if (!PartyAdvances::applySupplierAdvance(text(header, "supplier_id").trimmed(), p.purchaseBranch, &advanceErr))
            qWarning() << "Could not apply the supplier's advance after saving purchase:" << advanceErr;
    }
    return p.purchaseId;
}
