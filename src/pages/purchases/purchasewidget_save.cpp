// Saving the purchase form (new or edited), opening a saved purchase for editing, deleting
// one, and paying what is still owed on one.

#include "pages/purchases/purchasewidget.h"
#include "pages/shared/partypicker.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/purchases/purchasedeletionrefusals.h"
#include "data/purchases/purchasedues.h"
#include "data/purchases/purchasefigures.h"
#include "data/purchases/purchaseedits.h"
#include "data/purchases/purchaseorders.h"
#include "pages/shared/purchasedocsdialog.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/duediscount.h"
#include "ui/filledphrases.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/showntext.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Amounts at or below this count as nothing.
constexpr double kSaveEps = 0.009;

// A missing key gives an empty string, so callers test for emptiness and not for presence.
QString purchaseSaveText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// A missing or non-numeric value reads as 0.
double purchaseSaveNumber(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// The whole text must match: a year and month without a day, a day that does not exist, or a date
// followed by a time all fail.
bool purchaseIsoDate(const QString& text)
{
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

} // namespace

// Checks run first and write nothing, so each refusal leaves the form as the user filled it. The
// figures and records are then built once and go down one of three routes: the update of an
// existing purchase, the pharmacy stock, or the ordinary posting. What follows a successful save,
// such as documents and the order's conversion, applies to new purchases only.
void PurchaseWidget::onSave()
{
    const bool editing = !m_editingPurchaseId.isEmpty();
    if (!requireModuleAction(this, QStringLiteral("purchase"), editing ? QStringLiteral("edit")
                                                                        : QStringLiteral("create")))
        return;

    // ---- The lines ---------------------------------------------------------------------------
    if (m_lines.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Add at least one product line."));
        return;
    }
    // A line whose product had tracking switched on is held back only while it has no serial at
    // all; the number of serials is not compared with the quantity here.
    for (const Line& line : std::as_const(m_lines)) {
        if (line.serialPending && line.serials.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Serial required"),
                             QStringLiteral("%1 now has serial tracking ON.\nPress SN on its line and enter the "
                                            "serials before saving.")
                                 .arg(line.name));
            return;
        }
    }
    const bool pharmacy = pharmacyModeActive();
    if (pharmacy) {
        for (const Line& line : std::as_const(m_lines)) {
            // An expiry given as month and year alone is refused, because the batch needs a real
            // calendar day. Lines not flagged as medicine pass without either detail.
            if (line.isMedicine && (line.batchNo.trimmed().isEmpty() || !purchaseIsoDate(line.expiryDate))) {
                Dialogs::warning(this, QStringLiteral("Batch details required"),
                                 QStringLiteral("%1 needs a batch number and full expiry date before saving.")
                                     .arg(line.name));
                return;
            }
        }
    }

    // ---- Figures -----------------------------------------------------------------------------
    double subtotal = 0.0;
    for (const Line& line : std::as_const(m_lines))
        subtotal += line.lineTotal;
    const double discount = spinDiscount->value();
    // A discount above the subtotal brings the total to zero, not below it: 100 less 120 gives 0.
    const double total = std::max(0.0, subtotal - discount);
    double paid = spinPaid->value();
    QString method = comboPay ? ComboKeys::key(comboPay) : QString();
    // Without the combo, or with nothing selected in it, this is 0, and the checks below read
    // anything under 1 as no account chosen.
    const int accountId = comboAccount ? comboAccount->currentData().toInt() : 0;

    // An edit can shrink a purchase below what was already paid on it. With a new total of 800 and
    // 1000 paid, the user is told of the 200 that goes back, and on agreeing the paid amount is
    // cut to 800 before the account checks compare it with the original.
    if (editing && paid > total + kSaveEps) {
        const auto answer = Dialogs::question(
            this, QStringLiteral("Paid amount exceeds new total"),
            QStringLiteral("The new purchase total (%1) is less than the paid amount (%2).\n\nThe excess %3 will be "
                           "returned to the account automatically.\nContinue?")
                .arg(UiStyle::money(total), UiStyle::money(paid), UiStyle::money(paid - total)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
        paid = total;
    }
    DatabaseManager& db = DatabaseManager::instance();
    // The method has to agree with the money: nothing paid is stored as Due whatever was selected,
    // and Due with money paid is replaced by the first enabled method, or by Cash if none is
    // enabled.
    if (paid <= kSaveEps) {
        method = QStringLiteral("Due");
    } else if (method == QLatin1String("Due")) {
        const QStringList enabled = db.enabledPaymentMethods({});
        method = enabled.isEmpty() ? QStringLiteral("Cash") : enabled.first();
    }
    const auto refuseAccount = [this] {
        warnMissingPaymentAccount(this);
        if (comboAccount)
            comboAccount->setFocus();
    };
    // The amount is what would newly leave the account, which on an edit is just the increase. The
    // database supplies the text of the warning.
    const auto balanceOk = [this, &db, accountId](double amount) {
        QString err;
        if (db.hasSufficientBalance(accountId, amount, &err, 0.0))
            return true;
        Dialogs::warning(this, QStringLiteral("Insufficient Balance"), err);
        if (comboAccount)
            comboAccount->setFocus();
        return false;
    };
    if (editing) {
        // Only the difference from what was paid when the purchase was opened matters. Raising 300
        // to 500 needs an account holding 200 more; lowering 500 to 300 needs no balance but asks
        // before 200 is returned. A change within 0.009 either way counts as none, so correcting
        // other fields raises no question about money.
        const double change = paid - m_editOriginalPaid;
        if (change > kSaveEps) {
            if (accountId < 1) {
                refuseAccount();
                return;
            }
            if (!balanceOk(change))
                return;
        } else if (change < -kSaveEps) {
            const auto answer = Dialogs::question(
                this, QStringLiteral("Paid amount decreased"),
                QStringLiteral("Paid amount is reduced by %1.\nThis amount will be returned to the account and the "
                               "ledger adjusted automatically.\n\nContinue?")
                    .arg(UiStyle::money(-change)),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
            if (answer != QMessageBox::Yes)
                return;
        }
    } else if (paid > kSaveEps) {
        // On a new purchase the whole paid amount leaves the account, so all of it must be
        // covered. A purchase left entirely on due needs no account.
        if (accountId < 1) {
            refuseAccount();
            return;
        }
        if (!balanceOk(paid))
            return;
    }

    // ---- Records -----------------------------------------------------------------------------
    QVariantMap header;
    // The id is empty for a supplier typed by hand; the name and phone are then all that
    // identifies him.
    header.insert(QStringLiteral("supplier_id"), comboSupplier ? comboSupplier->currentData().toString() : QString());
    header.insert(QStringLiteral("supplier_name"), editSupName->text().trimmed());
    header.insert(QStringLiteral("supplier_phone"), editSupPhone->text().trimmed());
    header.insert(QStringLiteral("purchase_date"), datePurchase->date().toString(QStringLiteral("yyyy-MM-dd")));
    header.insert(QStringLiteral("invoice_no"), editInvoiceNo->text().trimmed());
    header.insert(QStringLiteral("subtotal"), subtotal);
    header.insert(QStringLiteral("discount"), discount);
    header.insert(QStringLiteral("total"), total);
    header.insert(QStringLiteral("paid"), paid);
    header.insert(QStringLiteral("payment_method"), method);
    header.insert(QStringLiteral("notes"), editNotes->text().trimmed());
    header.insert(QStringLiteral("created_by"), currentEmployeeName());
    if (comboWarehouse)
        header.insert(QStringLiteral("warehouse_id"), comboWarehouse->currentData().toInt());
    // An edit always carries the account, with 0 for none. A new purchase gets this key further
    // down, and only on the ordinary route when money is paid.
    if (editing)
        header.insert(QStringLiteral("_cash_account_id"), std::max(0, accountId));

    const bool batchTracking = db.isBatchExpiryEnabled();
    QList<QVariantMap> lines;
    lines.reserve(m_lines.size());
    for (const Line& line : std::as_const(m_lines)) {
        // The floor guards the divisions below against a rate of zero. The multiplications use the
        // rate as it stands.
        const double r = std::max(1e-6, line.conversionRate);
        QVariantMap rec;
        rec.insert(QStringLiteral("item_id"), line.itemId);
        rec.insert(QStringLiteral("item_name"), line.name);
        rec.insert(QStringLiteral("sku"), line.sku);
        // The form counts in the purchase unit, and the record wants stock units. At a rate of 12,
        // a line of 24 at 5 is stored as 2 at 60: both come to 120, so the line total needs no
        // conversion.
        rec.insert(QStringLiteral("qty"), line.qty / r);
        rec.insert(QStringLiteral("unit_cost"), line.conversionRate * line.unitCost);
        rec.insert(QStringLiteral("line_total"), line.lineTotal);
        // The quantity, unit and cost as entered are kept beside the converted ones.
        // onEditPurchase reads these first, so a reopened line shows the figures the user typed.
        rec.insert(QStringLiteral("purchase_qty"), line.qty);
        rec.insert(QStringLiteral("purchase_unit_id"), line.unitId);
        rec.insert(QStringLiteral("conversion_rate"), line.conversionRate);
        rec.insert(QStringLiteral("purchase_unit_cost"), line.unitCost);
        rec.insert(QStringLiteral("purchase_unit_short"), line.unitShort);
        // Converted like the quantity; onEditPurchase multiplies by the rate to get the entered
        // bonus back.
        rec.insert(QStringLiteral("bonus_qty"), line.bonusQty / r);
        rec.insert(QStringLiteral("serials"), line.serials);
        rec.insert(QStringLiteral("variant_id"), line.variantId);
        rec.insert(QStringLiteral("variant_size"), line.variantSize);
        rec.insert(QStringLiteral("variant_color"), line.variantColor);
        rec.insert(QStringLiteral("model_id"), line.modelId);
        // A medicine's batch is left out of the record; the pharmacy route below takes it from the
        // line itself.
        if (batchTracking && !line.isMedicine) {
            rec.insert(QStringLiteral("batch_no"), line.batchNo);
            rec.insert(QStringLiteral("expiry_date"), line.expiryDate);
        }
        lines.append(rec);
    }

    // ---- Expiry ------------------------------------------------------------------------------
    const QDate today = QDate::currentDate();
    // QDate moves a day the target month lacks to that month's last day, so from 31 August the
    // limit is the end of February.
    const QDate nearLimit = today.addMonths(6);
    QStringList past;
    QStringList near;
    for (const Line& line : std::as_const(m_lines)) {
        // Lines without a readable expiry date take no part in these questions. Cutting to ten
        // characters lets a date with a time behind it count too.
        const QDate expiry = QDate::fromString(line.expiryDate.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!expiry.isValid())
            continue;
        // A product expiring today is not yet past and is listed as near, as is one expiring on
        // the limit day itself.
        if (expiry < today)
            past << line.name;
        else if (expiry <= nearLimit)
            near << line.name;
    }
    // The two questions are separate, so a purchase with both kinds of product asks twice.
    // Declining either one returns to the form with nothing stored.
    if (!past.isEmpty()
        && Dialogs::question(this, QStringLiteral("Expired product"),
                             QStringLiteral("These products already have a past expiry date:\n\n%1\n\nContinue?")
                                 .arg(past.join(u'\n')))
            != QMessageBox::Yes)
        return;
    // No is the preselected answer here, so pressing Enter without reading does not save.
    if (!near.isEmpty()
        && Dialogs::warning(this, QStringLiteral("Near expiry"),
                            QStringLiteral("These products expire within 6 months:\n\n%1\n\nContinue?")
                                .arg(near.join(u'\n')),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;

    // ---- Saving ------------------------------------------------------------------------------
    QString purchaseId = m_editingPurchaseId;
    // Both creating routes report failure by returning an empty id and may put the reason in err;
    // the update reports it by its result.
    QString err;
    bool saved = false;
    // True once the order's conversion has been written together with the purchase, so that it is
    // not marked a second time further down.
    bool orderMarked = false;
    if (editing) {
        // An edit takes this one route whatever the shop's mode; the choice between pharmacy and
        // ordinary posting concerns new purchases.
        saved = PurchaseEdits::updatePurchase(purchaseId, header, lines, &err);
    } else {
        // Only medicines are received batch by batch into the pharmacy stock. A pharmacy
        // shop sends every purchase that way; a mixed shop sends a purchase of medicines
        // there and one of other goods to the ordinary posting, and will not mix the two,
        // whose quantities and costs are counted in opposite units.
        bool medicinePath = false;
        if (pharmacy) {
            int medicines = 0;
            for (const Line& line : std::as_const(m_lines)) {
                // The product is asked as well as the line, since a line need not carry the flag:
                // lineFromOrder, for one, does not set it.
                if (line.isMedicine || itemIsMedicine(line.itemId))
                    ++medicines;
            }
            // In a mixed shop with three lines, three medicines go to the pharmacy stock, none go
            // to the ordinary posting, and one or two are refused. A pure pharmacy does not look
            // at the count.
            if (purePharmacyMode()) {
                medicinePath = true;
            } else if (medicines > 0 && medicines < m_lines.size()) {
                Dialogs::warning(this, QStringLiteral("Save failed"),
                                 QStringLiteral("This purchase mixes medicines with other products. Save the "
                                                "medicines and the other products as two purchases."));
                return;
            } else {
                medicinePath = medicines > 0;
            }
        }
        if (medicinePath) {
            // This route is filled from the header built above, so both kinds of posting store the
            // same trimmed texts. The subtotal and total are not handed over, only the discount,
            // the paid amount and the lines.
            Pharmacy::PurchaseIn in;
            in.supplierId = purchaseSaveText(header, "supplier_id");
            in.supplierName = purchaseSaveText(header, "supplier_name");
            in.supplierPhone = purchaseSaveText(header, "supplier_phone");
            in.invoiceNo = purchaseSaveText(header, "invoice_no");
            in.paymentMethod = purchaseSaveText(header, "payment_method");
            in.notes = purchaseSaveText(header, "notes");
            in.date = purchaseSaveText(header, "purchase_date");
            in.discount = discount;
            in.paid = paid;
            // The money leaves the account inside the purchase's own transaction.
            in.accountId = paid > kSaveEps ? accountId : 0;
            in.warehouseId = header.value(QStringLiteral("warehouse_id")).toInt();
            for (const Line& line : std::as_const(m_lines)) {
                const double r = std::max(1e-6, line.conversionRate);
                Pharmacy::PurchaseLineIn l;
                l.itemId = line.itemId;
                // A flagged medicine cannot get here without a batch number, as the check at the
                // top has refused it. The stand-by name serves the other lines a pharmacy receives
                // this way.
                l.batchNo = line.batchNo.isEmpty() ? QStringLiteral("DEFAULT") : line.batchNo;
                l.mfgDate = line.mfgDate;
                l.expiryDate = line.expiryDate;
                // Here the rate multiplies the quantity and divides the cost, the reverse of the
                // ordinary record. At a rate of 10, 3 packs at 50 become 30 units at 5, and both
                // make 150. Swapping the two directions would misstate stock and cost by the
                // square of the rate.
                l.qty = line.conversionRate * line.qty;
                l.freeQty = line.freeQty;
                l.rate = line.unitCost / r;
                l.tradeDiscount = 0;
                l.mrp = line.mrp;
                // The unit and quantity as entered go along with the converted figures.
                l.entryUnit = line.unitShort;
                l.entryQty = line.qty;
                in.lines.append(l);
            }
            purchaseId = Pharmacy::PharmacyService::instance().purchase(in, &err);
            saved = !purchaseId.isEmpty();
        } else {
            // The payment and the order's conversion are written in the purchase's own
            // transaction: a purchase is never stored without the money said to be paid,
            // and an order is never received twice.
            if (paid > kSaveEps && accountId > 0) {
                // The account was already required above when money is paid. With nothing paid
                // neither key is set, and the purchase is stored without a cash posting.
                header.insert(QStringLiteral("_cash_to_post"), paid);
                header.insert(QStringLiteral("_cash_account_id"), accountId);
            }
            if (!m_conversionSourceId.isEmpty())
                header.insert(QStringLiteral("_source_purchase_order"), m_conversionSourceId);
            purchaseId = db.createPurchase(header, lines, &err);
            saved = !purchaseId.isEmpty();
            // The order's id went in with the header, so success here covers the conversion too.
            // After the pharmacy route this stays false and the order is marked separately.
            orderMarked = saved && !m_conversionSourceId.isEmpty();
        }
    }
    // The lines, the pending documents and the source order are all kept, so the user can correct
    // the form and save again.
    if (!saved) {
        Dialogs::warning(this, QStringLiteral("Save failed"),
                         err.isEmpty() ? QStringLiteral("The purchase could not be saved.") : err);
        return;
    }

    // An edit ends here. The form is left before the list is read again, so the changed figures
    // show at once.
    if (editing) {
        Dialogs::information(this, QStringLiteral("Success"),
                             QStringLiteral("Purchase updated: %1\nTotal: %2\nStock, serials, supplier ledger and "
                                            "account ledger adjusted.")
                                 .arg(purchaseId, UiStyle::money(total)));
        onCancel();
        refreshList();
        return;
    }

    // Documents chosen for a new purchase wait until it has an id to be attached to. By now the
    // purchase is stored, so a document that fails is named in a warning and undoes nothing.
    if (!m_pendingDocs.isEmpty()) {
        const QStringList failed = PurchaseDocsDialog::commitPending(purchaseId, &m_pendingDocs);
        if (!failed.isEmpty())
            Dialogs::warning(this, QStringLiteral("Documents"),
                             QStringLiteral("Purchase saved, but these documents could not be attached:\n%1")
                                 .arg(failed.join(u'\n')));
        // commitPending works on the list itself, so the caption is built again from the list as
        // it now stands.
        btnDocs->setText(PurchaseDocsDialog::buttonText(QString(), &m_pendingDocs));
    }

    if (!m_conversionSourceId.isEmpty()) {
        // Reached by a converted order whose purchase took the pharmacy route. The mark is a
        // separate step after the purchase is stored, so a failure can only be reported, not
        // rolled back with it.
        if (!orderMarked) {
            QString markErr;
            if (!PurchaseOrders::markPurchaseOrderConverted(m_conversionSourceId, purchaseId, &markErr))
                Dialogs::warning(this, QStringLiteral("Conversion warning"),
                                 markErr.isEmpty() ? QStringLiteral("Purchase Order was not marked Converted.")
                                                   : markErr);
        }
        // The purchase is stored either way; the form must not be able to post it again.
        m_conversionSourceId.clear();
    }

    Dialogs::information(this, QStringLiteral("Success"),
                         QStringLiteral("Purchase saved: %1\nTotal: %2\nStock & serials updated.")
                             .arg(purchaseId, UiStyle::money(total)));
    if (Dialogs::question(this, QStringLiteral("Print Purchase"),
                          QStringLiteral("Purchase saved successfully. Print the purchase now?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes)
        showPurchase(purchaseId, true);
    // The form is left whether or not the user prints, and the list is read again so that the new
    // purchase appears.
    stack->setCurrentWidget(listPage);
    refreshList();
}

// ---- Editing ---------------------------------------------------------------------------------

void PurchaseWidget::onEditPurchase(const QString& purchaseId)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("edit")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // The purchase is read and tested before the form is touched; if it is gone or has no lines,
    // the form keeps what it held.
    const QVariantMap header = db.getPurchase(purchaseId);
    const QList<QVariantMap> stored = db.getPurchaseLines(purchaseId);
    if (header.isEmpty() || stored.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Edit failed"),
                         QStringLiteral("Purchase was not found or has no product lines."));
        return;
    }

    // This id is what makes onSave update instead of create. The source order is cleared beside
    // it, as an edit converts none.
    m_editingPurchaseId = purchaseId;
    m_conversionSourceId.clear();
    ensureForm();
    clearForm();
    reloadSuppliers();
    reloadAccounts();

    const QString supplierId = purchaseSaveText(header, "supplier_id");
    const int supplierIndex = qMax(0, m_supplierPicker->entryOf(supplierId));
    // Selecting the current entry again sends no signal, so the slot is then called by hand.
    // Either way the supplier's locks, due and order list are set exactly for this purchase.
    if (comboSupplier->currentIndex() != supplierIndex)
        comboSupplier->setCurrentIndex(supplierIndex);
    else
        onSupplierPicked(supplierIndex);
    // The name and phone stored with the purchase replace those the supplier's record has just
    // filled in, so an old purchase keeps what it was saved with.
    editSupName->setText(purchaseSaveText(header, "supplier_name"));
    editSupPhone->setText(purchaseSaveText(header, "supplier_phone"));
    editInvoiceNo->setText(purchaseSaveText(header, "invoice_no"));
    editNotes->setText(purchaseSaveText(header, "notes"));

    const QDate date = QDate::fromString(purchaseSaveText(header, "purchase_date").left(10),
                                         QStringLiteral("yyyy-MM-dd"));
    // An unreadable stored date leaves the date field as it is, while the label further down is
    // emptied.
    if (date.isValid())
        datePurchase->setDate(date);
    if (auto* number = formPage->findChild<QLabel*>(QStringLiteral("purchaseNumberInfo")))
        number->setText(purchaseId);
    if (auto* chip = formPage->findChild<QLabel*>(QStringLiteral("purchaseDateInfo")))
        chip->setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString());

    spinDiscount->setValue(purchaseSaveNumber(header, "discount"));
    // onSave measures the change in payment against this figure, so it must hold the stored amount
    // and not follow the spin box while the user types.
    m_editOriginalPaid = purchaseSaveNumber(header, "paid");
    spinPaid->setValue(m_editOriginalPaid);
    spinPaid->setEnabled(true);

    // A method that is no longer in the list gives a negative index, and the current selection
    // stays.
    const int methodIndex =
        ComboKeys::indexOf(comboPay, purchaseSaveText(header, "payment_method"));
    if (methodIndex >= 0)
        comboPay->setCurrentIndex(methodIndex);
    comboPay->setEnabled(true);
    comboAccount->setEnabled(true);
    for (QPushButton* b : std::as_const(m_paymentButtons))
        b->setEnabled(true);
    markPaymentButtons();

    // An account number below 1 means none was found. An account the combo does not offer is not
    // found either, and in both cases the selection stays.
    const int account = db.lastAccountForReference(purchaseId);
    const int accountIndex = account >= 1 ? comboAccount->findData(account) : -1;
    if (accountIndex >= 0)
        comboAccount->setCurrentIndex(accountIndex);

    const bool tracking = db.isSerialTrackingEnabled();
    // Serial-tracked goods can be stored as one row per serial. The loop folds rows that agree in
    // product, unit, model, variant, cost and rate back into one line of the form.
    for (const QVariantMap& row : stored) {
        const int itemId = row.value(QStringLiteral("item_id")).toInt();
        const QVariantMap item = db.getItem(itemId, false);
        // A line cannot be rebuilt without its product, so the whole edit is given up. The id is
        // cleared along with the lines already read, or the next save would overwrite this
        // purchase with an incomplete set.
        if (item.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Edit failed"),
                             QStringLiteral("Product for purchase line could not be found (item ID %1).").arg(itemId));
            m_editingPurchaseId.clear();
            clearForm();
            stack->setCurrentWidget(listPage);
            return;
        }
        // A row without a rate counts as one to one. The floor is the same as in onSave, which
        // divides by this rate when the line is saved.
        const double rate = std::max(1e-6, row.contains(QStringLiteral("conversion_rate"))
                                               ? row.value(QStringLiteral("conversion_rate")).toDouble()
                                               : 1.0);
        const double purchaseCost = purchaseSaveNumber(row, "purchase_unit_cost");
        // The cost per purchase unit is preferred because the form counts in that unit; the cost
        // per stock unit serves when the first is missing or zero.
        const double unitCost = purchaseCost > 0 ? purchaseCost : purchaseSaveNumber(row, "unit_cost");
        const int unitId = row.value(QStringLiteral("purchase_unit_id")).toInt();
        const int modelId = row.value(QStringLiteral("model_id")).toInt();
        const int variantId = row.value(QStringLiteral("variant_id")).toInt();
        const bool trackSerial = tracking && item.value(QStringLiteral("track_serial")).toInt() != 0;
        const QString serial = purchaseSaveText(row, "serial_no").trimmed();
        const bool serialRow = trackSerial && !serial.isEmpty();
        const double purchaseQty = purchaseSaveNumber(row, "purchase_qty");
        // A row with a serial is one piece whatever quantity it holds. Other rows use the entered
        // quantity and fall back to the stock quantity when none was stored.
        const double qty = serialRow ? 1.0 : (purchaseQty > 0 ? purchaseQty : purchaseSaveNumber(row, "qty"));
        // The bonus is stored in stock units; the form keeps it in the line's purchase unit.
        const double bonus = purchaseSaveNumber(row, "bonus_qty") * rate;

        Line* into = nullptr;
        for (Line& l : m_lines) {
            // Costs and rates are compared with a margin because they are floating-point results.
            // The last condition keeps a row without a serial out of a serial-tracked line, whose
            // quantity would otherwise run ahead of its serials.
            if (l.itemId == itemId && l.unitId == unitId && l.modelId == modelId && l.variantId == variantId
                && std::abs(l.unitCost - unitCost) <= 0.0001 && std::abs(l.conversionRate - rate) <= 0.0001
                && (serialRow || !l.trackSerial)) {
                into = &l;
                break;
            }
        }
        if (into) {
            // Three serial rows of one product at 40 end as a single line of 3 with three serials
            // and a total of 120. The total is worked out anew from the quantity, not added up
            // from the rows.
            into->qty += qty;
            into->lineTotal = into->unitCost * into->qty;
            into->bonusQty += bonus;
            if (serialRow)
                into->serials << serial;
            continue;
        }
        Line line;
        line.itemId = itemId;
        line.name = purchaseSaveText(row, "item_name");
        line.sku = purchaseSaveText(row, "sku");
        line.qty = qty;
        line.unitCost = unitCost;
        line.lineTotal = unitCost * qty;
        line.unitId = unitId;
        line.conversionRate = rate;
        line.unitShort = purchaseSaveText(row, "purchase_unit_short");
        if (serialRow)
            line.serials << serial;
        // Tracking follows the product and not the row, so a tracked product stored without a
        // serial is still marked as tracked.
        line.trackSerial = trackSerial;
        line.batchNo = purchaseSaveText(row, "batch_no");
        line.expiryDate = purchaseSaveText(row, "expiry_date");
        line.modelId = modelId;
        line.modelName = purchaseSaveText(row, "model_name");
        line.bonusQty = bonus;
        line.variantId = variantId;
        line.variantSize = purchaseSaveText(row, "variant_size");
        line.variantColor = purchaseSaveText(row, "variant_color");
        m_lines.append(line);
    }

    refreshLinesTable();
    recalculateTotals();
    // Put back after the totals are recalculated, so that the form opens with the stored paid
    // amount whatever the recalculation leaves in the box.
    spinPaid->setValue(m_editOriginalPaid);
    spinPaid->setEnabled(true);

    ShownText::set(btnSave, QStringLiteral("Update Purchase"));
    // The phrase is looked up with its %1 still in place and the id is filled in afterwards; with
    // the number already inside, the text would match no translation.
    ShownText::set(formPage->findChild<QLabel*>(QStringLiteral("purchaseFormTitle")),
                 QStringLiteral("Edit Purchase %1").arg(purchaseId),
                 LanguageManager::currentText(QStringLiteral("Edit Purchase %1")).arg(purchaseId));
    stack->setCurrentWidget(formPage);
    itemSearch->setFocus();
}

// ---- Deleting --------------------------------------------------------------------------------

void PurchaseWidget::onDeletePurchase(const QString& purchaseId)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("delete")))
        return;
    // What a payment to the supplier spread over purchases put on this one is the shop's
    // advance with him again: the question says where it goes.
    const QVariantMap purchase = DatabaseManager::instance().getPurchase(purchaseId);
    // May be blank; the question then names the supplier by his id.
    const QString supplier = purchase.value(QStringLiteral("supplier_name")).toString().trimmed();
    const double his = DueSettlements::partyPaymentsOn(DatabaseManager::instance().database(),
                                                       DocumentFigures::Kind::Purchase, purchaseId);
    // Anything up to half a hundredth is taken as rounding, and the shorter question is asked. In
    // the longer one %3 stands twice, and arg() fills both places with the supplier.
    const QString question = his > 0.005
        ? LanguageManager::currentText(
              QStringLiteral("Delete purchase %1?\nReceived stock will be reduced (with a stock movement entry) and all "
                             "linked account payments will be reversed. Purchases with returns, or whose stock is already "
                             "sold, cannot be deleted.\n%2 paid to %3 on this purchase goes back to %3's advance (credit)."))
              .arg(purchaseId, UiStyle::money(his),
                   supplier.isEmpty() ? purchase.value(QStringLiteral("supplier_id")).toString().trimmed() : supplier)
        : LanguageManager::currentText(
              QStringLiteral("Delete purchase %1?\nReceived stock will be reduced (with a stock movement entry) and all "
                             "linked account payments will be reversed. Purchases with returns, or whose stock is already "
                             "sold, cannot be deleted."))
              .arg(purchaseId);
    // No is preselected, so a stray Enter deletes nothing.
    if (Dialogs::question(this, QStringLiteral("Delete Purchase"), question, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    // Returns and sold stock are not tested in this method. The question only tells of them;
    // deletePurchase decides, and its reason is shown when it refuses.
    if (!DatabaseManager::instance().deletePurchase(purchaseId, &err)) {
        // What stands in the way, in the window's language.
        Dialogs::warning(this, QStringLiteral("Delete failed"),
                         err.isEmpty()                         ? QStringLiteral("The purchase could not be deleted.")
                         : LanguageManager::bengaliInForce() ? FilledPhrases::bengali(err, PurchaseDeletionRefusals::patterns())
                                                               : err);
        return;
    }
    Dialogs::information(this, QStringLiteral("Deleted"),
                         LanguageManager::currentText(QStringLiteral("Purchase %1 was deleted.")).arg(purchaseId));
    refreshList();
}

// ---- Paying the due --------------------------------------------------------------------------

void PurchaseWidget::collectPurchaseDue(const QString& purchaseId)
{
    // The row menu and the payments dialog gate the entry, but the slot is reached from
    // other pages too: the right is checked where the money moves.
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap purchase = db.getPurchase(purchaseId);
    // A purchase that no longer exists, like one with nothing left to pay, ends the call without a
    // message.
    if (purchase.isEmpty())
        return;
    // The due its row shows: a discount granted on an earlier payment settled its share, and
    // what was sent back is not owed.
    const double due = PurchaseFigures::due(db.database(), purchase);
    if (due <= kSaveEps)
        return;
    const QString supplier = purchaseSaveText(purchase, "supplier_name");

    // The dialog lives on the stack and owns the widgets made for it, so no delete is needed. Its
    // fields can still be read after it closes, until this method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Pay Supplier Due - ") + purchaseId);
    dialog.setMinimumWidth(400);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    // The text is shown as HTML, so the name is escaped: one containing "<" or "&" would otherwise
    // be read as markup.
    auto* info = new QLabel(QStringLiteral("Supplier: <b>%1</b><br>Outstanding Due: <b>%2</b>")
                                .arg(supplier.toHtmlEscaped(), UiStyle::money(due).toHtmlEscaped()),
                            &dialog);
    info->setTextFormat(Qt::RichText);
    info->setObjectName(QStringLiteral("purchaseDueInfo"));
    layout->addWidget(info);
    layout->addWidget(new QLabel(QStringLiteral("Amount"), &dialog));
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(&dialog);
    amount->setObjectName(QStringLiteral("purchaseDueAmount"));
    amount->setRange(0.01, due);
    amount->setValue(due);
    UiStyle::applyMoneySpin(amount);
    const UiStyle::CurrencyFormat format = UiStyle::currentCurrencyFormat();
    amount->setDecimals(format.decimals);
    // Changing the decimals of a spin box can round its range and value. Both are set again from
    // the exact due: under two decimals 12.346 would have become 12.35, and a currency with three
    // would then offer the wrong amount.
    amount->setRange(0.01, due);
    amount->setValue(due);
    layout->addWidget(amount);
    const DueDiscount::Row discountRow = DueDiscount::create(amount, due, &dialog);
    discountRow.discount->setObjectName(QStringLiteral("purchaseDueDiscount"));
    layout->addWidget(discountRow.widget);
    layout->addWidget(new QLabel(QStringLiteral("Payment Date"), &dialog));
    QDateEdit* date = DueDiscount::paymentDateEdit(&dialog);
    date->setObjectName(QStringLiteral("purchaseDueDate"));
    layout->addWidget(date);
    layout->addWidget(new QLabel(QStringLiteral("Payment Method"), &dialog));
    auto* methodBox = new QComboBox(&dialog);
    methodBox->setObjectName(QStringLiteral("purchaseDueMethod"));
    ComboKeys::addAll(methodBox, db.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"),
                                                  QStringLiteral("Nagad"), QStringLiteral("Bank")}));
    layout->addWidget(methodBox);
    layout->addWidget(new QLabel(QStringLiteral("🏦 Account *"), &dialog));
    auto* accountBox = new QComboBox(&dialog);
    accountBox->setObjectName(QStringLiteral("purchaseDueAccount"));
    // The value 0 marks "no account"; the check after the dialog refuses it when cash is paid.
    accountBox->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : db.getOpenPaymentAccounts()) {
        // An account whose balance is not known is added without going through the label below,
        // which would print a figure for it.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(accountBox, a);
            continue;
        }
        accountBox->addItem(QStringLiteral("%1  (%2)").arg(a.value(QStringLiteral("name")).toString(),
                                                          UiStyle::money(a.value(QStringLiteral("balance")).toDouble())),
                            a.value(QStringLiteral("id")).toInt());
    }
    layout->addWidget(accountBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    auto* pay = new QPushButton(QStringLiteral("Pay"), &dialog);
    pay->setObjectName(QStringLiteral("btnPrimary"));
    pay->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(pay);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Pay merely closes the dialog. The entries are checked afterwards, so a refused one ends the
    // payment and the user has to open it again.
    connect(pay, &QPushButton::clicked, &dialog, &QDialog::accept);

    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    const double cash = amount->value();
    const double discount = discountRow.discount->value();
    const int accountId = accountBox->currentData().toInt();
    const QString method = ComboKeys::key(methodBox);
    const QString payDate = date->date().toString(QStringLiteral("yyyy-MM-dd"));

    // Cash and discount together settle the due. On a due of 100, 90 with 10 off is within the
    // limit the message states, while 95 with 10 off exceeds it.
    if (!DueDiscount::valid(cash, discount, due)) {
        Dialogs::warning(this, QStringLiteral("Invalid amount"),
                         QStringLiteral("Amount + Discount must be greater than zero and cannot exceed the due (%1).")
                             .arg(UiStyle::money(due)));
        return;
    }
    // A discount on its own moves no money, so it needs no account, and 0 is passed on in its
    // place.
    if (cash > kSaveEps && accountId <= 0) {
        warnMissingPaymentAccount(this);
        return;
    }
    QString err;
    // Only the cash has to be covered by the account: paying 90 with 10 off needs a balance for
    // 90.
    if (cash > kSaveEps && !db.hasSufficientBalance(accountId, cash, &err, 0.0)) {
        Dialogs::warning(this, QStringLiteral("Insufficient Balance"), err);
        return;
    }
    // The purchase's paid amount and the money leaving the account are one transaction: a
    // refused posting leaves the due as it was.
    if (!PurchaseDues::payPurchaseDue(purchaseId, cash, method, discount, cash > kSaveEps ? accountId : 0, payDate,
                                      &err)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"),
                         err.isEmpty() ? QStringLiteral("The payment could not be recorded.") : err);
        return;
    }
    // The list is refreshed before the message opens, so the row behind it already shows the new
    // due.
    refreshList();
    Dialogs::information(this, QStringLiteral("Payment done"),
                         cash > kSaveEps ? QStringLiteral("Supplier due paid & account updated successfully.")
                                         : QStringLiteral("Supplier due discount recorded."));
}
