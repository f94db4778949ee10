// Opening, clearing, saving and reopening quotations and sale orders, preparing a sale order
// from a quotation, and the review of sale orders from before branches existed.

#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/salesdocumentwidget_p.h"

#include "auth/employeeutil.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/legacysaleorders.h"
#include "pages/printing/documentprinthelper.h"
#include "pages/shared/customerpicker.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace SalesDocSave {

// An advance counts as received above this amount.
constexpr double kAdvanceTolerance = 0.009;
// The one value m_conversionSourceType takes besides empty. buildHeader names the source
// quotation, and onSave marks it converted, only when the type matches this.
const QString kQuotationToSaleOrder = QStringLiteral("QuotationToSaleOrder");

// Takes the ten characters of a year-month-day date, so a time stored behind it is cut off. Empty
// or unreadable text gives an invalid date, which the caller has to test for before using it.
QDate isoDate(const QVariant& stored)
{
    return QDate::fromString(stored.toString().left(10), Qt::ISODate);
}

} // namespace SalesDocSave

using namespace SalesDocSave;

// ---- Clearing, new, cancel ------------------------------------------------------------------

void SalesDocumentWidget::clearForm()
{
    // An empty m_editId is what makes the next save create a document instead of updating one. The
    // edit and conversion state goes first, so nothing of the previous document can reach the next
    // save.
    m_editId.clear();
    m_editStatus.clear();
    m_conversionSourceId.clear();
    m_conversionSourceType.clear();
    m_advanceTransferred = false;
    // Emptied before the customer is reset, so a price change caused by that reset finds no lines
    // to work on.
    m_lines.clear();
    m_currentItem.clear();
    m_currentPrice = 0;
    if (comboCustomer)
        comboCustomer->setCurrentIndex(0);
    // Cleared after the customer box, because picking a customer writes into these two fields.
    editCustName->clear();
    editCustPhone->clear();
    dateDoc->setDate(QDate::currentDate());
    dateExtra->setDate(QDate::currentDate().addDays(7));
    editNotes->clear();
    itemSearch->clear();
    spinBonus->setValue(0);
    spinDiscount->setValue(0);
    // The lock has to go as well: it also blocks the customer box and makes buildHeader leave the
    // advance out of an edit.
    setAdvanceLocked(false);
    spinAdvance->setValue(0);
    comboAdvanceMethod->setCurrentIndex(0);
    reloadAdvanceAccounts();
    editAdvanceReference->clear();
    itemResults->hide();
    // Undoes what loadDocument does for a converted document. The button text is set again because
    // startSaleOrderFromQuotation changes it.
    btnSave->setEnabled(true);
    btnSave->setText(m_mode == SaleOrder ? QStringLiteral("💾  Save Sale Order") : QStringLiteral("💾  Save Quotation"));
    refreshLinesTable();
    recalculateTotals();
}

// Asks the host for the form, which is built on first use, and ignores the result. This must come
// before clearForm, which uses most of the form's fields without testing them for null.
void SalesDocumentWidget::ensureForm()
{
    m_formHost->content();
}

void SalesDocumentWidget::onNew()
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    ensureForm();
    clearForm();
    // Just a placeholder: the real number is returned by the create call in onSave.
    lblDocNo->setText(QStringLiteral("(Auto generated on save)"));
    setFormTitle(m_mode == SaleOrder ? QStringLiteral("New Sale Order") : QStringLiteral("New Quotation"));
    setFormVisible(true);
}

// Drops what was entered without asking, then shows the list as it is stored now.
void SalesDocumentWidget::onCancel()
{
    clearForm();
    setFormVisible(false);
    refreshList();
}

// ---- The advance section --------------------------------------------------------------------

// Once an advance is recorded neither it nor the customer who paid it can change here.
void SalesDocumentWidget::setAdvanceLocked(bool locked)
{
    for (QWidget* w : std::initializer_list<QWidget*>{spinAdvance, comboAdvanceMethod, comboAdvanceAccount,
                                                      editAdvanceReference, comboCustomer})
        w->setEnabled(!locked);
}

// The lock is kept nowhere but in the enabled state of the amount field. Disabling that field, or
// a parent of it, for some other reason would read as a locked advance, and buildHeader would then
// leave the advance out when an existing document is saved.
bool SalesDocumentWidget::advanceLocked() const
{
    return !spinAdvance->isEnabled();
}

void SalesDocumentWidget::fillAdvance(const QVariantMap& document)
{
    // An amount within the tolerance is no advance. Shown as it is, the spin box would round
    // it up to a cent and a later save would record an advance nobody paid.
    const double amount = document.value(QStringLiteral("advance_amount")).toDouble();
    // For example, 0.006 would show as 0.01, which is above the tolerance and would count as
    // received.
    spinAdvance->setValue(amount > kAdvanceTolerance ? amount : 0.0);
    const int method = ComboKeys::indexOf(comboAdvanceMethod, document.value(QStringLiteral("advance_payment_method")).toString());
    // A method or account that is not in its list leaves the current choice standing, in place of
    // an empty box.
    if (method >= 0)
        comboAdvanceMethod->setCurrentIndex(method);
    const int account = comboAdvanceAccount->findData(document.value(QStringLiteral("advance_account_id")).toInt());
    if (account >= 0)
        comboAdvanceAccount->setCurrentIndex(account);
    editAdvanceReference->setText(document.value(QStringLiteral("advance_reference")).toString());
}

// Selects the customer's entry, reading an older customer than the list holds; the walk-in
// entry for an empty id or a customer that no longer exists.
void SalesDocumentWidget::selectCustomerById(const QString& customerId)
{
    // The picker, where there is one, looks the customer up. Without it the entries of the box
    // itself are searched for the exact id.
    const int index = customerPicker ? customerPicker->entryOf(customerId)
                                     : comboCustomer->findData(customerId, Qt::UserRole, Qt::MatchExactly);
    // Not found (-1) and the first entry both end at 0. The selection may fill in the name and
    // phone and reprice the lines, so callers set their own texts and append their lines after
    // this call.
    comboCustomer->setCurrentIndex(index > 0 ? index : 0);
}

// ---- Building what is saved -----------------------------------------------------------------

QVariantMap SalesDocumentWidget::buildHeader() const
{
    // Added up from the lines and not read back from the labels, which hold formatted text.
    double subtotal = 0;
    for (const Line& line : m_lines)
        subtotal += line.lineTotal;
    const double discount = spinDiscount->value();
    QString name = editCustName->text().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Walk-in Customer");
    QVariantMap h{{QStringLiteral("customer_id"), comboCustomer->currentData().toString()},
                  {QStringLiteral("customer_name"), name},
                  {QStringLiteral("customer_phone"), editCustPhone->text().trimmed()},
                  {QStringLiteral("notes"), editNotes->text().trimmed()},
                  {QStringLiteral("created_by"), currentEmployeeName()},
                  {QStringLiteral("subtotal"), subtotal},
                  {QStringLiteral("discount"), discount},
                  {QStringLiteral("total"), qMax(0.0, subtotal - discount)}};
    // An edit keeps a cancelled document cancelled; every other save confirms it.
    if (m_editId.isEmpty() || m_editStatus != QLatin1String("Cancelled"))
        h.insert(QStringLiteral("status"), QStringLiteral("Confirmed"));
    // While a recorded advance is locked the stored advance stands as it is: sending the
    // method and account again would move where the money went without moving any money.
    if (m_editId.isEmpty() || !advanceLocked()) {
        // This branch also runs for a new order made from a quotation, although its advance is
        // locked: m_editId is still empty then, and the new order has to be given the amount. Only
        // the edit of a stored document with a locked advance skips it.
        h.insert(QStringLiteral("advance_amount"), spinAdvance->value());
        h.insert(QStringLiteral("advance_payment_method"), ComboKeys::key(comboAdvanceMethod));
        h.insert(QStringLiteral("advance_account_id"), comboAdvanceAccount->currentData().toInt());
        h.insert(QStringLiteral("advance_reference"), editAdvanceReference->text().trimmed());
    }
    // Marks the advance as carried over from the quotation, as opposed to one entered on this
    // form. It is set in startSaleOrderFromQuotation when the quotation holds an advance above the
    // tolerance.
    if (m_advanceTransferred)
        h.insert(QStringLiteral("_advance_transferred"), true);
    // The same two date fields serve both modes and are saved under different names: order and
    // delivery date for a sale order, quotation date and end of validity for a quotation.
    const QString docDate = dateDoc->date().toString(Qt::ISODate);
    const QString extraDate = dateExtra->date().toString(Qt::ISODate);
    if (m_mode == SaleOrder) {
        h.insert(QStringLiteral("order_date"), docDate);
        h.insert(QStringLiteral("delivery_date"), extraDate);
        // Ties the new order to its quotation. An order entered by hand, or reopened for editing,
        // has no source set here and sends none.
        if (m_conversionSourceType == kQuotationToSaleOrder)
            h.insert(QStringLiteral("source_quotation"), m_conversionSourceId);
    } else {
        h.insert(QStringLiteral("quotation_date"), docDate);
        h.insert(QStringLiteral("valid_until"), extraDate);
    }
    return h;
}

// Quantity, bonus and price go out in the base unit just as the line holds them, with the rate
// beside them so the sale unit can be shown again. lineFromStored reads the same keys, so a key
// renamed or added here needs the same change there.
QList<QVariantMap> SalesDocumentWidget::buildLines() const
{
    QList<QVariantMap> lines;
    lines.reserve(m_lines.size());
    // The serials become one text joined by commas, which means a serial itself must not contain a
    // comma. Whether a line is tracked is not sent; lineFromStored works it out again on opening.
    for (const Line& line : m_lines)
        lines.append({{QStringLiteral("item_id"), line.itemId},
                      {QStringLiteral("item_name"), line.name},
                      {QStringLiteral("sku"), line.sku},
                      {QStringLiteral("qty"), line.qty},
                      {QStringLiteral("bonus_qty"), line.bonusQty},
                      {QStringLiteral("unit_price"), line.unitPrice},
                      {QStringLiteral("line_total"), line.lineTotal},
                      {QStringLiteral("serial_no"), line.serials.join(QLatin1Char(','))},
                      {QStringLiteral("sale_unit_id"), line.saleUnitId},
                      {QStringLiteral("conversion_rate"), line.conversionRate > 0 ? line.conversionRate : 1.0},
                      {QStringLiteral("sale_unit_short"), line.saleUnitShort}});
    return lines;
}

// Turns a stored row back into an editable line, for reopened documents and for quotations that
// become orders. Name, SKU, price and total come from the row, so a product renamed or repriced
// since then does not alter the document.
SalesDocumentWidget::Line SalesDocumentWidget::lineFromStored(const QVariantMap& stored) const
{
    auto& db = DatabaseManager::instance();
    Line line;
    line.itemId = stored.value(QStringLiteral("item_id")).toInt();
    // Read for the tracking setting and as a fallback for the unit. If the product is gone, the
    // line still opens from its stored values.
    const QVariantMap item = db.getItem(line.itemId, false);
    line.name = stored.value(QStringLiteral("item_name")).toString();
    line.sku = stored.value(QStringLiteral("sku")).toString();
    line.qty = stored.value(QStringLiteral("qty")).toDouble();
    // A negative stored bonus is shown as none.
    line.bonusQty = qMax(0.0, stored.value(QStringLiteral("bonus_qty")).toDouble());
    line.unitPrice = stored.value(QStringLiteral("unit_price")).toDouble();
    line.lineTotal = stored.value(QStringLiteral("line_total")).toDouble();
    // Skipping empty parts matters for a row without serials: splitting an empty text would
    // otherwise give one empty serial, and the line would count as tracked.
    line.serials = stored.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int unitId = stored.value(QStringLiteral("sale_unit_id")).toInt();
    // A row stored without a sale unit falls back to the product's base unit, and below a missing
    // rate becomes 1, so its quantity shows unchanged.
    line.saleUnitId = unitId >= 1 ? unitId : item.value(QStringLiteral("unit_id")).toInt();
    const double rate = stored.value(QStringLiteral("conversion_rate")).toDouble();
    line.conversionRate = rate > 0 ? rate : 1.0;
    const QString unitShort = stored.value(QStringLiteral("sale_unit_short")).toString();
    line.saleUnitShort = unitShort.isEmpty() ? item.value(QStringLiteral("unit_short")).toString() : unitShort;
    // Serials on the row keep the line tracked even if the product is no longer marked for it, so
    // its quantity stays tied to them. With tracking switched off in general, the line opens as an
    // ordinary one whose quantity can be edited.
    line.trackSerial = db.isSerialTrackingEnabled()
                       && (item.value(QStringLiteral("track_serial")).toInt() != 0 || !line.serials.isEmpty());
    return line;
}

// ---- Saving ---------------------------------------------------------------------------------

void SalesDocumentWidget::onSave()
{
    const bool orders = m_mode == SaleOrder;
    // Decided once from the edit id, and used for the permission, the database call and the
    // wording of the messages.
    const bool creating = m_editId.isEmpty();
    if (!requireModuleAction(this, QStringLiteral("sales"), creating ? QStringLiteral("create") : QStringLiteral("edit")))
        return;
    if (m_lines.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Add at least one product."));
        return;
    }
    const QVariantMap header = buildHeader();
    const QList<QVariantMap> lines = buildLines();
    auto& db = DatabaseManager::instance();
    QString error;
    // Holds the id of the saved document and doubles as the success flag: it stays empty when a
    // call fails, whichever of the four it was.
    QString saved;
    if (creating) {
        saved = orders ? db.createSaleOrder(header, lines, &error) : db.createQuotation(header, lines, &error);
    } else {
        const bool ok = orders ? db.updateSaleOrder(m_editId, header, lines, &error)
                               : db.updateQuotation(m_editId, header, lines, &error);
        // An update reports just success or failure, so the id is the one being edited.
        if (ok)
            saved = m_editId;
    }
    if (saved.isEmpty()) {
        // The form is left as filled in, so the user can correct it and save again.
        Dialogs::warning(this, QStringLiteral("Error"), error);
        return;
    }

    const QString kind = orders ? QStringLiteral("Sale Order") : QStringLiteral("Quotation");
    Dialogs::information(this, QStringLiteral("Saved"),
                         creating ? QStringLiteral("%1 %2 saved.").arg(kind, saved) : kind + QStringLiteral(" updated."));
    const QString printKind = orders ? QStringLiteral("Sales Order") : QStringLiteral("Quotation");
    if (Dialogs::question(this, orders ? QStringLiteral("Print Sales Order") : QStringLiteral("Print Quotation"),
                          QStringLiteral("%1 %2 successfully. Print it now?")
                              .arg(printKind, creating ? QStringLiteral("saved") : QStringLiteral("updated")),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes) {
        // The printout is built from the saved id and not from the form, so it can be made only
        // after the save has gone through.
        const QString html =
            orders ? DocumentPrintHelper::saleOrderHtml(saved) : DocumentPrintHelper::quotationHtml(saved);
        DocumentPrintHelper::printHtml(this, printKind, html, printKind + QLatin1Char(' ') + saved);
    }

    // The quotation is marked after the order exists, so a failed save leaves it open for another
    // try. This also has to come before clearForm, which forgets the source.
    if (!m_conversionSourceId.isEmpty() && m_conversionSourceType == kQuotationToSaleOrder) {
        // Emptied so that the warning below cannot show a text left over from the save.
        error.clear();
        if (!db.markQuotationConvertedToSaleOrder(m_conversionSourceId, saved, &error)) {
            Dialogs::warning(this, QStringLiteral("Conversion warning"),
                             error.isEmpty() ? QStringLiteral("Quotation was not marked Converted.") : error);
            // The order is saved: show it as stored, so a second Save edits it instead of
            // creating another one.
            loadDocument(saved);
            return;
        }
    }
    // Reached after a plain save and after a conversion that was marked; a failed marking returns
    // earlier with the new order still open.
    clearForm();
    setFormVisible(false);
    refreshList();
}

// ---- Opening a stored document --------------------------------------------------------------

void SalesDocumentWidget::loadDocument(const QString& docId)
{
    const bool orders = m_mode == SaleOrder;
    // The form must exist before it is cleared, and the edit id is set after clearing because
    // clearForm empties it.
    ensureForm();
    clearForm();
    m_editId = docId;
    auto& db = DatabaseManager::instance();
    const QVariantMap doc = orders ? db.getSaleOrder(docId) : db.getQuotation(docId);
    const QList<QVariantMap> stored = orders ? db.getSaleOrderLines(docId) : db.getQuotationLines(docId);
    setFormTitle(orders ? QStringLiteral("Edit Sale Order") : QStringLiteral("Edit Quotation"));
    const QDate docDate = isoDate(doc.value(orders ? QStringLiteral("order_date") : QStringLiteral("quotation_date")));
    // A missing or unreadable date leaves what clearForm put there: today for the document, and a
    // week ahead for the second date.
    if (docDate.isValid())
        dateDoc->setDate(docDate);
    const QVariant extra = doc.value(orders ? QStringLiteral("delivery_date") : QStringLiteral("valid_until"));
    if (!extra.toString().isEmpty() && isoDate(extra).isValid())
        dateExtra->setDate(isoDate(extra));
    if (doc.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Document not found."));
        // Clears the edit id again, so a later save cannot try to update a document that was not
        // found.
        clearForm();
        return;
    }
    // onAddLine refuses new lines while this is "Converted", and buildHeader uses it to keep a
    // cancelled document cancelled.
    m_editStatus = doc.value(QStringLiteral("status")).toString();
    lblDocNo->setText(docId);
    editNotes->setText(doc.value(QStringLiteral("notes")).toString());
    spinDiscount->setValue(doc.value(QStringLiteral("discount")).toDouble());
    fillAdvance(doc);
    // The customer first: choosing it fills the name and phone from the customer's record,
    // and the document's own texts must win.
    selectCustomerById(doc.value(QStringLiteral("customer_id")).toString());
    editCustName->setText(doc.value(QStringLiteral("customer_name")).toString());
    editCustPhone->setText(doc.value(QStringLiteral("customer_phone")).toString());
    // Judged by the stored amount, with the same tolerance as fillAdvance: 0.005 shows as 0 and
    // stays editable, while 200 locks the advance and the customer.
    setAdvanceLocked(doc.value(QStringLiteral("advance_amount")).toDouble() > kAdvanceTolerance);
    // Appended after the customer is chosen. In the other order, choosing the customer could put
    // today's prices over the stored ones.
    for (const QVariantMap& line : stored)
        m_lines.append(lineFromStored(line));
    refreshLinesTable();
    recalculateTotals();
    const bool converted = m_editStatus == QLatin1String("Converted");
    // A converted document can be opened and read, but not saved again.
    btnSave->setEnabled(!converted);
    setFormVisible(true);
}

// ---- Preparing a sale order from a quotation ------------------------------------------------

void SalesDocumentWidget::startSaleOrderFromQuotation(const QString& quotationId)
{
    ensureForm();
    const QString failed = QStringLiteral("Conversion failed");
    // These checks come before clearForm, so a refused conversion leaves whatever the form holds
    // untouched.
    if (m_mode != SaleOrder) {
        Dialogs::warning(this, failed, QStringLiteral("Sale Order page is required for this conversion."));
        return;
    }
    if (quotationId.trimmed().isEmpty()) {
        Dialogs::warning(this, failed, QStringLiteral("Quotation ID is empty."));
        return;
    }
    auto& db = DatabaseManager::instance();
    const QVariantMap quotation = db.getQuotation(quotationId);
    const QList<QVariantMap> stored = db.getQuotationLines(quotationId);
    if (quotation.isEmpty() || stored.isEmpty()) {
        Dialogs::warning(this, failed, QStringLiteral("Quotation was not found or has no products."));
        return;
    }
    // Stops a quotation from being turned into a second order. The status is compared without
    // regard to letter case.
    if (quotation.value(QStringLiteral("status")).toString().compare(QLatin1String("Converted"), Qt::CaseInsensitive)
        == 0) {
        Dialogs::information(this, QStringLiteral("Already Converted"),
                             QStringLiteral("Quotation %1 has already been converted.").arg(quotationId));
        return;
    }

    clearForm();
    // Set after clearForm, which empties both. The edit id stays empty, so saving creates a new
    // order and then marks this quotation.
    m_conversionSourceId = quotationId;
    m_conversionSourceType = kQuotationToSaleOrder;
    selectCustomerById(quotation.value(QStringLiteral("customer_id")).toString());
    editCustName->setText(quotation.value(QStringLiteral("customer_name")).toString());
    editCustPhone->setText(quotation.value(QStringLiteral("customer_phone")).toString());
    editNotes->setText(quotation.value(QStringLiteral("notes")).toString());
    spinDiscount->setValue(quotation.value(QStringLiteral("discount")).toDouble());
    fillAdvance(quotation);
    // An advance of 200 is shown, locked and sent with the new order as carried over. One of 0.005
    // counts as none, so the fields stay open for an advance taken now.
    m_advanceTransferred = quotation.value(QStringLiteral("advance_amount")).toDouble() > kAdvanceTolerance;
    setAdvanceLocked(m_advanceTransferred);
    // The order starts with dates of its own; those of the quotation are not taken over.
    dateDoc->setDate(QDate::currentDate());
    dateExtra->setDate(QDate::currentDate().addDays(7));
    // The customer accepted, and may have paid an advance against, the quoted prices: they are
    // kept. Only a later change of customer re-prices the lines.
    for (const QVariantMap& line : stored)
        m_lines.append(lineFromStored(line));
    refreshLinesTable();
    recalculateTotals();
    // A placeholder until the save returns the real number.
    lblDocNo->setText(QStringLiteral("SO-NEW"));
    setFormTitle(QStringLiteral("Create Sale Order from Quotation — %1").arg(quotationId));
    btnSave->setText(QStringLiteral("💾  Create Sale Order"));
    setFormVisible(true);
    itemSearch->setFocus();
}

// ---- Sale orders from before branches -------------------------------------------------------

void SalesDocumentWidget::reviewLegacySaleOrders()
{
    const QList<QVariantMap> orders = LegacySaleOrders::getUnassignedSaleOrders();
    if (orders.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Legacy Sale Orders"),
                             QStringLiteral("There are no unassigned legacy sale orders to review."));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("legacyReviewDialog"));
    dialog.setWindowTitle(QStringLiteral("Review Unassigned Sale Orders"));
    dialog.resize(640, 280);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    // Shows id, customer and date for recognition, but keeps the bare id as the entry's data,
    // which is what the assignment uses.
    auto* orderBox = new QComboBox(&dialog);
    orderBox->setObjectName(QStringLiteral("legacyOrderBox"));
    for (const QVariantMap& o : orders) {
        const QString id = o.value(QStringLiteral("order_id")).toString();
        orderBox->addItem(QStringLiteral("%1 — %2 — %3")
                              .arg(id, o.value(QStringLiteral("customer_name")).toString(),
                                   o.value(QStringLiteral("order_date")).toString()),
                          id);
    }
    auto* branchBox = new QComboBox(&dialog);
    branchBox->setObjectName(QStringLiteral("legacyBranchBox"));
    const BranchContext& branches = BranchContext::instance();
    // Offers just the branches the branch context reports as accessible, with the branch id as the
    // entry's data.
    for (const QVariantMap& branch : branches.accessibleBranches())
        branchBox->addItem(branch.value(QStringLiteral("name")).toString(), branch.value(QStringLiteral("id")).toInt());
    form->addRow(QStringLiteral("Unassigned order:"), orderBox);
    form->addRow(QStringLiteral("Assign to branch:"), branchBox);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("Legacy orders with unresolved or conflicting linked records remain "
                                           "unassigned. This action records only the branch you explicitly select."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { color:#92400e; background:#fffbeb; padding:10px; border-radius:6px; }"));
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The accepted signal of the button box is left unconnected, so a click on this button runs
    // the handler below and does not close the dialog by itself.
    QPushButton* assign = buttons->addButton(QStringLiteral("Assign Branch"), QDialogButtonBox::AcceptRole);
    assign->setObjectName(QStringLiteral("legacyAssign"));
    // Assigning needs one particular branch to be active. In the view of all branches the orders
    // can be looked at but not assigned, and the same holds when there is no branch to offer.
    assign->setEnabled(!branches.isAllBranches() && branchBox->count() > 0);
    layout->addWidget(buttons);
    // The Close button has the reject role, so it ends the dialog through this signal.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing the dialog by reference works because it lives on this function's stack until
    // Dialogs::exec returns, and the click can come only while it is open.
    connect(assign, &QPushButton::clicked, &dialog, [this, &dialog, orderBox, branchBox] {
        QString error;
        if (!LegacySaleOrders::assignLegacySaleOrderBranch(orderBox->currentData().toString(),
                                                           branchBox->currentData().toInt(), &error)) {
            // A refused assignment keeps the dialog open, so another order or branch can be tried.
            Dialogs::warning(&dialog, QStringLiteral("Mapping Not Saved"), error);
            return;
        }
        // One order is assigned each time the dialog is opened. It closes here, and opening it
        // again reads the orders still unassigned.
        dialog.accept();
        refreshList();
        Dialogs::information(this, QStringLiteral("Branch Assigned"),
                             QStringLiteral("The sale order was assigned to the selected branch."));
    });
    Dialogs::exec(&dialog);
}
