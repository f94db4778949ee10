#include "data/databasemanager.h"

#include "core/documentcents.h"
#include "core/money.h"
#include "core/paidlinevalue.h"
#include "data/dataerrors.h"
#include "data/documents/documentday.h"
#include "data/returns/medicinereturnbooking.h"
#include "data/returns/medicinereturncost.h"
#include "data/returns/returnposting.h"
#include "data/returns/returnsaverefusals.h"
#include "data/returns/returnedtax.h"
#include "data/stock/serialregister.h"
#include "data/stock/unitstanding.h"
#include "data/stock/variantstockhooks.h"
#include "data/transactionguard.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <optional>

// Posting a sale return: the document, the goods back into stock (bin, variant, model,
// item batches, medicine batches), the serials back in stock, one movement a line, the
// sale's total and paid lowered and the refund paid out of its account, with the outbox
// rows, in one transaction. A batch of returns shares one transaction.

using namespace ReturnRules;
using DataErrors::fail;

namespace {

// The unit cost a returned unit goes back into stock at: what the sale line cost (the line
// that held the serial, when one is named; the variant's own line, when one is named), else
// the item's purchase price, else the price it was sold at.
double saleReturnUnitCost(const QSqlDatabase& db, const QList<QVariantMap>& saleLines, int itemId, int variantId,
                          const QString& serial, double purchasePrice, const QVariantMap& line)
{
    const QStringList wanted = lineSerialUnits(db, itemId, serial);
    const auto holdsSerial = [&](const QVariantMap& l) {
        if (serial.isEmpty())
            return true;
        for (const QString& s : lineSerialUnits(db, itemId, l.value(QStringLiteral("serial_no")).toString())) {
            if (wanted.contains(s, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    for (const bool bySerial : {true, false}) {
        for (const QVariantMap& l : saleLines) {
            if (l.value(QStringLiteral("item_id")).toInt() != itemId || !isLineOfVariant(l, variantId)
                || l.value(QStringLiteral("unit_cost")).isNull() || (bySerial && !holdsSerial(l)))
                continue;
            const double cost = returnNumber(l, "unit_cost");
            if (cost > 0)
                return cost;
            return purchasePrice > 0 ? purchasePrice : returnNumber(line, "unit_price");
        }
    }
    return purchasePrice > 0 ? purchasePrice : returnNumber(line, "unit_price");
}

// Why a quantity that names its sale line (by key) cannot come back; empty when it can. The
// line is returned up to what it sold, less what earlier returns took of it (shared out as
// the returnable lines share them), and is worth at most what the customer paid for it: its
// total after its own discount, less its share of the invoice's.
QString saleLineRefusal(const QSqlDatabase& db, const QVariantMap& sale, const QList<QVariantMap>& saleLines,
                        const QString& saleNo, int itemId, int variantId, const QString& key, double qty, double amount,
                        const QString& itemName)
{
    QList<SaleLineShare> shares;
    double price = -1.0;
    for (const QVariantMap& l : saleLines) {
        if (l.value(QStringLiteral("item_id")).toInt() != itemId || !isLineOfVariant(l, variantId)
            || !l.value(QStringLiteral("serial_no")).toString().trimmed().isEmpty())
            continue;
        const QString lineKey = saleLineKey(l);
        shares.append({lineKey, returnNumber(l, "qty"), 0.0});
        if (lineKey == key)
            price = PaidLineValue::perUnit(PaidLineValue::lineTotal(returnNumber(l, "line_total"), returnNumber(l, "sale_qty"),
                                                                    returnNumber(l, "sale_unit_price"),
                                                                    returnNumber(l, "qty"), returnNumber(l, "unit_price")),
                                           returnNumber(l, "qty"), returnNumber(sale, "subtotal"),
                                           returnNumber(sale, "discount"));
    }
    if (price < 0)
        return QStringLiteral("%1 was not sold on invoice %2 in that unit at that price.").arg(itemName, saleNo);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(i.sale_line_key,''), TOTAL(i.qty) FROM sale_return_items i "
                             "JOIN sale_returns r ON r.return_invoice=i.return_invoice WHERE r.sale_invoice=? "
                             "AND i.item_id=? AND COALESCE(i.serial_no,'')=''%1 GROUP BY 1")
                  .arg(variantId >= 1 ? QStringLiteral(" AND COALESCE(i.variant_id,0)=?") : QString()));
    q.addBindValue(saleNo);
    q.addBindValue(itemId);
    if (variantId >= 1)
        q.addBindValue(variantId);
    if (!q.exec())
        return q.lastError().text();
    QHash<QString, double> keyed;
    double unkeyed = 0.0;
    while (q.next()) {
        if (q.value(0).toString().isEmpty())
            unkeyed += q.value(1).toDouble();
        else
            keyed[q.value(0).toString()] += q.value(1).toDouble();
    }
    shareReturned(shares, keyed, unkeyed);
    double left = 0.0;
    for (const SaleLineShare& l : std::as_const(shares)) {
        if (l.key == key)
            left += l.qty - l.already;
    }
    if (qty > left + kReturnTolerance)
        return QStringLiteral("Return qty exceeds sold qty for %1").arg(itemName);
    // A cent either way: the VAT taken out of a value and put on it round apart.
    if (amount > qty * price + 0.015)
        return QStringLiteral("The return of %1 is worth more than it was sold for on invoice %2.").arg(itemName, saleNo);
    return {};
}

// Why the sale cannot be taken back while an installment contract stands on it; empty when
// none does.
QString contractRefusal(const QSqlDatabase& db, const QString& saleNo, int branch)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT contract_no FROM installment_contracts WHERE sale_id=? AND branch_id=? "
                             "AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"));
    q.addBindValue(saleNo);
    q.addBindValue(branch);
    if (!q.exec())
        return QStringLiteral("Could not read the invoice's installment contract.");
    if (!q.next())
        return {};
    return QString::fromLatin1(ReturnSaveRefusals::kContractStands).arg(q.value(0).toString());
}

// Whether the register's sold unit was sold on `saleNo` (a unit whose row names no sale is
// taken as this one's: it cannot be told apart).
bool soldOnInvoice(const QSqlDatabase& db, int itemId, const QString& serial, const QString& saleNo)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(ref_note,'') FROM item_serials WHERE item_id=? AND serial_no=? "
                             "AND status='Sold'"));
    q.addBindValue(itemId);
    q.addBindValue(serial);
    if (!q.exec())
        return false;
    while (q.next()) {
        const QString ref = q.value(0).toString();
        if (ref.isEmpty() || ref == saleNo)
            return true;
    }
    return false;
}

// What a return takes off its sale and keeps on each line: the value of the goods (VAT
// included, as stated), of which the VAT they carried. A sale whose lines keep their own VAT
// gives back each line's; a sale whose tax is the invoice's alone gives back its share of
// the value taken back. The sale gives up no more tax than it has left nor than the value
// taken off it (and all it has left when nothing of it stays), and the lines then keep
// their part of what it gave up.
struct ReturnTaxSplit
{
    double totalOff = 0.0;
    double taxOff = 0.0;
    QList<double> lineVat; // by the return's lines, 0 for a line skipped
};

double firstLinePrice(const QList<QVariantMap>& saleLines, int itemId, int variantId)
{
    for (const QVariantMap& l : saleLines) {
        if (l.value(QStringLiteral("item_id")).toInt() == itemId && isLineOfVariant(l, variantId))
            return returnNumber(l, "unit_price");
    }
    return 0.0;
}

ReturnTaxSplit splitReturnTax(const ReturnedTax::Rates& vat, const QVariantMap& sale, const QList<QVariantMap>& saleLines,
                              const QList<QVariantMap>& lines, double totalAmount)
{
    ReturnTaxSplit split;
    split.lineVat.fill(0.0, lines.size());
    const double total = returnNumber(sale, "total");
    const double tax = returnNumber(sale, "tax");
    split.totalOff = qBound(0.0, totalAmount, qMax(0.0, total));
    if (tax <= 0 || totalAmount <= kReturnTolerance || !vat.any())
        return split;
    double linesVat = 0.0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QVariantMap& line = lines.at(i);
        const double qty = returnNumber(line, "qty");
        if (qty <= 0)
            continue;
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double amount = returnNumber(line, "return_amount");
        // A line that states no value goes back at what the sale charged for it.
        split.lineVat[i] = amount > 0 ? ReturnedTax::onValue(amount, vat.inValue(itemId))
                                      : ReturnedTax::onValue(
                                            qty * firstLinePrice(saleLines, itemId,
                                                                 qMax(0, line.value(QStringLiteral("variant_id")).toInt())),
                                            vat.onPrice(itemId));
        linesVat += split.lineVat.at(i);
    }
    // A sale returned whole owes no tax, whatever the cents of its lines' VAT.
    const double wanted = split.totalOff >= total - 0.005 ? tax
        : vat.lineKept                                   ? linesVat
                                                         : split.totalOff * vat.invoiceInValue;
    split.taxOff = qBound(0.0, Money::cents(qMin(wanted, split.totalOff)), tax);
    if (linesVat > split.taxOff + 0.005) {
        for (double& v : split.lineVat)
            v = Money::cents(v * split.taxOff / linesVat);
    }
    return split;
}

} // namespace

QString DatabaseManager::createSaleReturn(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    return createSaleReturnImpl(header, lines, err, true, nullptr);
}

QString DatabaseManager::createSaleReturnImpl(const QVariantMap& given, const QList<QVariantMap>& givenLines,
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
    const QString saleNo = returnText(header, "sale_invoice").trimmed();
    if (saleNo.isEmpty()) {
        fail(err, QStringLiteral("Original invoice required."));
        return {};
    }
    const bool remote = isRemoteSyncInProgress();
    const QVariantMap sale = getSale(saleNo);
    const int branch = sale.value(QStringLiteral("branch_id")).toInt();
    if (sale.isEmpty() || !returnBranchAllowed(branch, currentBranchId(), remote)) {
        fail(err, QStringLiteral("Return requires an accessible original sale in the current branch."));
        return {};
    }
    if (!remote) {
        if (const QString refusal = contractRefusal(m_db, saleNo, branch); !refusal.isEmpty()) {
            fail(err, refusal);
            return {};
        }
    }
    const double refund = returnNumber(header, "refund_amount");
    const double totalAmount = returnNumber(header, "total_amount");
    const int accountId = header.value(QStringLiteral("account_id")).toInt();
    if (const QString refusal = remote ? QString()
                                       : returnAmountRefusal(refund, totalAmount, accountId,
                                                             QStringLiteral("Select the account the refund is paid from."));
        !refusal.isEmpty()) {
        fail(err, refusal);
        return {};
    }
    QString returnNo = returnText(header, "return_invoice").trimmed();
    if (returnNo.isEmpty())
        returnNo = generateSaleReturnId();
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
    q.prepare(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, customer_name, "
                             "customer_phone, return_date, reason, refund_method, refund_amount, total_amount, "
                             "store_credit, due_adjust, notes, created_by, branch_id) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (const QVariant& v :
         {QVariant(returnNo), QVariant(saleNo), header.value(QStringLiteral("customer_id")),
          header.value(QStringLiteral("customer_name")), header.value(QStringLiteral("customer_phone")),
          QVariant(returnDateOrToday(header)), header.value(QStringLiteral("reason")),
          QVariant(returnText(header, "refund_method")),
          QVariant(refund), QVariant(totalAmount), QVariant(returnNumber(header, "store_credit")),
          QVariant(returnNumber(header, "due_adjust")), header.value(QStringLiteral("notes")),
          QVariant(returnText(header, "created_by")), QVariant(branch)})
        q.addBindValue(v);
    if (!q.exec()) {
        fail(err, q.lastError().text());
        return {};
    }

    const QList<QVariantMap> saleLines = getSaleLines(saleNo);
    const QString note = QStringLiteral("Sale Return %1 / %2").arg(returnNo, saleNo);
    // A pulled return keeps what its device took off and kept on its lines.
    const ReturnTaxSplit split = remote ? ReturnTaxSplit{}
                                        : splitReturnTax(ReturnedTax::of(m_db, saleNo, branch), sale, saleLines, lines,
                                                         totalAmount);
    QList<int> movementIds;
    for (qsizetype lineAt = 0; lineAt < lines.size(); ++lineAt) {
        const QVariantMap& line = lines.at(lineAt);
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
        // A variant line is held and returned per variant: two sizes on one invoice do not
        // share what can come back. A pulled return of a sale whose lines name no variant
        // (written before they did) is matched per product, as it was when it was made.
        const bool perVariant = variantId >= 1
            && (!remote || std::any_of(saleLines.cbegin(), saleLines.cend(), [variantId](const QVariantMap& l) {
                   return l.value(QStringLiteral("variant_id")).toInt() == variantId;
               }));
        const int heldVariant = perVariant ? variantId : 0;
        const InvoiceHolding holding = invoiceHolding(m_db, saleLines, itemId, serial, heldVariant);
        if (!remote && (!isItemAssignedToBranch(itemId, branch) || holding.held <= 0)) {
            fail(err, QStringLiteral("Returned product is not on the original sale or is not assigned to its branch."));
            return {};
        }
        const double already = earlierReturned(m_db, QStringLiteral("sale_returns"), QStringLiteral("sale_return_items"),
                                               QStringLiteral("sale_invoice"), saleNo, itemId, serial, heldVariant);
        if (qty + already > holding.held + kReturnTolerance) {
            fail(err, QStringLiteral("Return qty exceeds sold qty for %1").arg(itemName));
            return {};
        }
        // The goods' value kept on the line is without the VAT they carried, which the line
        // keeps beside it (a pulled line as its device kept them; one from a device that kept
        // no VAT on its lines has none).
        const double statedAmount = returnNumber(line, "return_amount");
        const QVariant lineTax = remote ? line.value(QStringLiteral("tax_amount")) : QVariant(split.lineVat.value(lineAt));
        const QVariant goodsValue = remote || statedAmount <= 0 ? line.value(QStringLiteral("return_amount"))
                                                                : QVariant(qMax(0.0, statedAmount - lineTax.toDouble()));
        // A quantity that names its sale line comes off that line alone (a pulled one keeps
        // what its device checked).
        const QString lineKey = serial.isEmpty() ? returnText(line, "sale_line_key").trimmed() : QString();
        if (!remote && !lineKey.isEmpty()) {
            if (const QString refusal = saleLineRefusal(m_db, sale, saleLines, saleNo, itemId, heldVariant, lineKey, qty,
                                                        goodsValue.toDouble(), itemName);
                !refusal.isEmpty()) {
                fail(err, refusal);
                return {};
            }
        }
        const int warehouse = remote ? 0 : returnWarehouse(*this, line, header);
        if (!remote && !validateInventoryWrite(itemId, branch, warehouse, true, err))
            return {};
        // Each returned serial comes back into stock as the register spells it; a unit
        // already on hand cannot come back a second time.
        QStringList registeredSerials;
        for (const QString& s : lineSerialUnits(m_db, itemId, serial)) {
            const SerialRegister::Entry unit = SerialRegister::find(m_db, itemId, s);
            if (!remote) {
                if (const QString refusal = SerialRegister::heldUnitRefusal(unit, s, itemName); !refusal.isEmpty()) {
                    fail(err, refusal);
                    return {};
                }
                // Only a unit the register has as sold on this invoice comes back: a number it
                // never held would raise the stock with no unit behind it.
                if (!unit.found || unit.status != QLatin1String("Sold")
                    || !soldOnInvoice(m_db, itemId, unit.serial, saleNo)) {
                    fail(err, QStringLiteral("Serial '%1' of %2 is not a unit sold on invoice %3.").arg(s, itemName, saleNo));
                    return {};
                }
            }
            registeredSerials.append(unit.found ? unit.serial : s);
        }
        const ReturnItemInfo item = returnItemInfo(m_db, itemId, branch);
        const double unitCost = saleReturnUnitCost(m_db, saleLines, itemId, heldVariant, serial, item.purchasePrice, line);
        // The cost kept on the line is what came back into stock: a pulled line keeps the
        // cost its device worked out; goods that do not go back (a service, a dish) bring none.
        const double keptCost = !item.stocked ? 0.0
            : (remote && line.contains(QStringLiteral("unit_cost")) && !line.value(QStringLiteral("unit_cost")).isNull())
            ? returnNumber(line, "unit_cost")
            : unitCost;
        q.prepare(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, serial_no, qty, "
                                 "unit_price, return_amount, reason, variant_id, variant_size, variant_color, "
                                 "warehouse_id, unit_cost, sale_line_key, tax_amount) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (const QVariant& v :
             {QVariant(returnNo), QVariant(itemId), line.value(QStringLiteral("item_name")), QVariant(serial),
              QVariant(qty), line.value(QStringLiteral("unit_price")), goodsValue,
              line.value(QStringLiteral("reason")), QVariant(variantId), QVariant(returnText(line, "variant_size")),
              QVariant(returnText(line, "variant_color")), QVariant(warehouse), QVariant(keptCost),
              lineKey.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(lineKey),
              lineTax.isNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(lineTax.toDouble())})
            q.addBindValue(v);
        if (!q.exec()) {
            fail(err, q.lastError().text());
            return {};
        }
        const qint64 returnItemId = q.lastInsertId().toLongLong();
        if (remote && itemId >= 1) {
            // The stock comes back with the return's own movement; its units come back with
            // the return, so the device that holds them sold can sell them again, unless
            // another sale on file holds the unit (one sold apart on another device).
            if (!UnitStanding::settle(m_db, itemId, registeredSerials, {saleNo}, err))
                return {};
        }
        if (remote || itemId < 1)
            continue;

        int movementId = 0;
        double restocked = qty;
        if (item.stocked && variantId >= 1) {
            // The variant module raises the variant, the item's branch stock and writes the
            // line's one movement (queued by it); a refusal fails the return.
            if (!adjustSaleVariantStock(variantId, qty, warehouse, note, unitCost, err, QStringLiteral("SALE_RETURN")))
                return {};
            q.prepare(QStringLiteral("SELECT id FROM stock_movements WHERE note=? AND item_id=? AND variant_id=? "
                                     "ORDER BY id DESC LIMIT 1"));
            q.addBindValue(note);
            q.addBindValue(itemId);
            q.addBindValue(variantId);
            if (q.exec() && q.next())
                movementId = q.value(0).toInt();
        } else {
            // A medicine goes back into the batches it was sold from first: only what lands
            // in their good stock is the item's stock again (a unit returned damaged, expired
            // or into quarantine stays in its batch's bucket, as one marked damaged does), and
            // what came back costs what those batches cost.
            MedicineReturnBooking::Booked medicine;
            if (item.stocked
                && !MedicineReturnBooking::bookSaleLine(m_db, returnNo, saleNo, header, line, unitCost, &medicine, err))
                return {};
            double movementCost = unitCost;
            if (medicine.batches) {
                restocked = medicine.good;
                movementCost = medicine.unitCost;
                q.prepare(QStringLiteral("UPDATE sale_return_items SET unit_cost=? WHERE id=?"));
                q.addBindValue(movementCost);
                q.addBindValue(returnItemId);
                if (!q.exec()) {
                    fail(err, q.lastError().text());
                    return {};
                }
            }
            if (item.stocked && restocked > kReturnTolerance) {
                // With warehouses a medicine's stock is what its batches' caches hold, kept by
                // the booking itself.
                if (!(medicine.batches && isWarehouseEnabled())
                    && !adjustBranchStock(itemId, branch, restocked, warehouse, err))
                    return {};
                if (!medicine.batches)
                    restoreSaleReturnBatches(saleNo, itemId, qty);
            }
            // A service or a menu dish carries no stock: its sale moved none, and taking it
            // back moves none either.
            if (item.stocked && (!medicine.batches || restocked > kReturnTolerance)) {
                movementId = insertReturnMovement(m_db, itemId, branch, warehouse, restocked, movementCost,
                                                  QStringLiteral("SALE_RETURN"), note, err);
                if (movementId <= 0)
                    return {};
                movementIds.append(movementId);
            }
        }
        const int model = returnLineModel(line, resolveSaleLineModel(saleNo, itemId));
        if (item.stocked && model >= 1 && restocked > kReturnTolerance
            && !applyModelStock(itemId, model, restocked, unitCost, movementId, err))
            return {};
        for (const QString& s : std::as_const(registeredSerials)) {
            q.prepare(QStringLiteral("UPDATE item_serials SET status='In Stock', sold_at=NULL, warehouse_id=? "
                                     "WHERE item_id=? AND serial_no=? AND branch_id=?"));
            q.addBindValue(warehouse);
            q.addBindValue(itemId);
            q.addBindValue(s);
            q.addBindValue(branch);
            if (!q.exec()) {
                fail(err, q.lastError().text());
                return {};
            }
        }
    }

    if (!remote) {
        // Money goes back only for what was paid beyond what the sale still owed, whoever asks.
        if (const QString refusal = refundLimitRefusal(refund, totalAmount, DocumentDue::of(sale),
                                                       returnNumber(sale, "paid"), saleNo);
            !refusal.isEmpty()) {
            fail(err, refusal);
            return {};
        }
        if (totalAmount > kReturnTolerance) {
            // What is taken off is kept on the return, so its deletion gives back exactly
            // that even where the sale could not go below 0, and a device that pulls the
            // return reads the sale the same way.
            const double paid = returnNumber(sale, "paid");
            const double totalOff = split.totalOff;
            // Every refund counts whole, as on every device that pulls the return: one beyond
            // what the sale was paid leaves it paid below nothing, the customer owing it.
            const double paidOff = qMax(0.0, qMin(refund, totalAmount));
            const double taxOff = split.taxOff;
            // What the goods were worth beyond the refund goes against the invoice's due first;
            // only the rest is left to the customer as credit (the return form says so itself;
            // a caller that does not is read the same way). Collections made apart on another
            // device are weighed against the credit a return left, never against its due part.
            const bool allocated = header.contains(QStringLiteral("due_adjust")) || header.contains(QStringLiteral("store_credit"));
            const double unrefunded = qMax(0.0, totalOff - paidOff);
            const double dueBefore = qMax(0.0, returnNumber(sale, "total") - paid - returnNumber(sale, "due_discount"));
            const double dueAdjust = allocated ? returnNumber(header, "due_adjust") : qMin(unrefunded, dueBefore);
            const double credit = allocated ? returnNumber(header, "store_credit") : unrefunded - dueAdjust;
            q.prepare(QStringLiteral("UPDATE sales SET total=total-?, paid=paid-?, tax=COALESCE(tax,0)-? WHERE sale_id=?"));
            q.addBindValue(totalOff);
            q.addBindValue(paidOff);
            q.addBindValue(taxOff);
            q.addBindValue(saleNo);
            const bool lowered = q.exec();
            if (lowered) {
                q.prepare(QStringLiteral("UPDATE sale_returns SET sale_total_lowered=?, sale_paid_lowered=?, "
                                         "sale_tax_lowered=?, due_adjust=?, store_credit=? WHERE return_invoice=?"));
                q.addBindValue(totalOff);
                q.addBindValue(paidOff);
                q.addBindValue(taxOff);
                q.addBindValue(dueAdjust);
                q.addBindValue(credit);
                q.addBindValue(returnNo);
            }
            if (!lowered || !q.exec()) {
                fail(err, q.lastError().text());
                return {};
            }
        }
        if (accountId > 0 && refund > kReturnTolerance
            && !linkPaymentToAccount(accountId, refund, false, QStringLiteral("Sale Return Refund"),
                                     QStringLiteral("Refund %1 for %2").arg(returnNo, saleNo),
                                     returnText(header, "refund_method"), returnNo, saleNo, err))
            return {};
    }

    // A pulled return's medicine lines carry what its batch movements gave back to the stock,
    // where those came first (MedicineReturnCost); the pharmacy settles them as they come.
    if (remote && !MedicineReturnCost::settle(m_db, returnNo, err))
        return {};

    if (!ownTx) {
        if (outMovementIds)
            outMovementIds->append(movementIds);
        return returnNo;
    }
    // The outbox rows ride in the return's transaction (nothing is queued while pulled
    // records are applied): the movements, the return, then the sale's lowered amounts.
    // Stock travels in its movements: a product the server already has is not sent again
    // for a change of stock alone (a cashier may make the movement, not edit the product).
    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    queueSaleReturnSync(returnNo, QStringLiteral("upsert"));
    if (!remote && totalAmount > kReturnTolerance)
        queueSaleDueSync(saleNo);
    if (!tx->commit()) {
        fail(err, QStringLiteral("Could not commit sales return: %1").arg(tx->error()));
        return {};
    }
    return returnNo;
}

QStringList DatabaseManager::createSaleReturns(const QList<ReturnDoc>& docs, QString* err)
{
    static const ReturnBatchKind kSaleReturnBatch{
        &DatabaseManager::generateSaleReturnId, &DatabaseManager::createSaleReturnImpl,
        &DatabaseManager::queueSaleReturnSync,  &DatabaseManager::queueSaleDueSync,
        "sale_invoice",                         "total_amount",
        "sale returns"};
    return writeReturnDocs(docs, kSaleReturnBatch, err);
}

QStringList DatabaseManager::writeReturnDocs(const QList<ReturnDoc>& docs, const ReturnBatchKind& kind, QString* err)
{
    if (docs.isEmpty()) {
        fail(err, QStringLiteral("No return items."));
        return {};
    }
    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));
        return {};
    }
    QStringList numbers;
    QList<int> movementIds;
    QStringList invoices;
    for (const ReturnDoc& doc : docs) {
        QVariantMap header = doc.header;
        if (returnText(header, "return_invoice").trimmed().isEmpty())
            header.insert(QStringLiteral("return_invoice"), (this->*kind.number)());
        QString docErr;
        const QString number = (this->*kind.write)(header, doc.lines, &docErr, false, &movementIds);
        if (number.isEmpty()) {
            fail(err, docErr);
            return {};
        }
        numbers.append(number);
        const QString invoice = returnText(header, kind.invoiceKey).trimmed();
        if (returnNumber(header, kind.dueKey) > kReturnTolerance && !invoices.contains(invoice))
            invoices.append(invoice);
    }
    for (int movementId : std::as_const(movementIds))
        queueSaleStockMovementSyncRecord(movementId);
    for (const QString& number : std::as_const(numbers))
        (this->*kind.queueReturn)(number, QStringLiteral("upsert"));
    if (!isRemoteSyncInProgress()) {
        for (const QString& invoice : std::as_const(invoices))
            (this->*kind.queueDue)(invoice);
    }
    if (!tx.commit()) {
        fail(err, QStringLiteral("Could not commit %1: %2").arg(QLatin1String(kind.what), tx.error()));
        return {};
    }
    return numbers;
}
