// The invoice form's modes (new, edit, conversion), the save, and the due collection of a
// stored sale.

#include "pages/sales/saleswidget.h"
#include "pages/sales/saleswidget_form_p.h"
#include "pages/sales/salesstyle.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "pages/shared/customerpicker.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/duediscount.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "core/documentdue.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace SalesForm;
using namespace SalesStyle;

namespace {

// Selects the customer of a stored document (the walk-in entry when it is not listed) and
// runs the customer handler even when that entry was already selected, so the due chip and
// the sales-order list always belong to the document's customer.
void selectCustomerOf(QComboBox* combo, CustomerPicker* picker, const QString& customerId, SalesWidget* page)
{
    // A customer older than the listed ones is brought into the list.
    const int found = picker->entryOf(customerId);
    // A miss and entry 0 both end at index 0, so the combo is never set to a negative index, which
    // would leave it with nothing selected.
    const int idx = found > 0 ? found : 0;
    // Qt reports an index change only when the index really changes, so setting the same one would
    // run no handler. The slot is then invoked by name, and the direct connection makes it finish
    // before this function returns, as the callers go on to fill fields after it.
    if (combo->currentIndex() == idx)
        QMetaObject::invokeMethod(page, "onCustomerPicked", Qt::DirectConnection, Q_ARG(int, idx));
    else
        combo->setCurrentIndex(idx);
}

} // namespace

// ---- Modes ----------------------------------------------------------------------------------

void SalesWidget::clearForm()
{
    // Empties the fields and the figures kept for an edit or a conversion, but not m_editSaleId or
    // the conversion source ids: those name the form's mode and are set by the methods that open
    // it. builtForm() has to come first because many widgets below, such as editCustName and
    // spinDiscount, are used without a null check.
    builtForm();
    m_editOriginalQty.clear();
    m_editOriginalSerials.clear();
    m_paidAmountEdited = false;
    m_lastAutoPaidAmount = 0;
    // The advance is zeroed here, so a conversion must set it after this call and not before.
    m_conversionAdvanceAmount = 0;
    m_editOriginalPaid = 0;
    m_lines.clear();
    m_currentItem.clear();
    if (linesTable)
        linesTable->setRowCount(0);
    editCustName->clear();
    editCustPhone->clear();
    // A conversion with an advance disables the customer combo and its add button, so both are
    // enabled again for whatever the form is used for next.
    comboCustomer->setEnabled(true);
    if (btnAddCustomer)
        btnAddCustomer->setEnabled(true);
    editNotes->clear();
    if (comboSalesOrder) {
        // The reset must not look like the user picking an order, so the combo's signals are held
        // back until the end of this block.
        const QSignalBlocker block(comboSalesOrder);
        comboSalesOrder->setCurrentIndex(0);
    }
    // Today is also what remains when a caller later passes an invalid date, since a Qt date edit
    // ignores one.
    dateSale->setDate(QDate::currentDate());
    if (comboPay && comboPay->count() > 0)
        comboPay->setCurrentIndex(0);
    if (comboAccount && comboAccount->count() > 0)
        comboAccount->setCurrentIndex(0);
    spinDiscount->setValue(0);
    spinPaid->setValue(0);
    if (lblAdvanceHint) {
        lblAdvanceHint->clear();
        lblAdvanceHint->hide();
    }
    itemSearch->clear();
    itemResults->setRowCount(0);
    itemResults->hide();
    if (selectedItemLabel)
        selectedItemLabel->setText(QStringLiteral("No item selected"));
    for (QLabel* l : {lblPurchase, lblStock, lblWarranty}) {
        if (l)
            l->clear();
    }
    spinQty->setValue(1);
    spinPrice->setValue(0);
    btnAddLine->setEnabled(false);
    if (lblInvoiceNo)
        lblInvoiceNo->setText(QStringLiteral("INV-NEW"));
    if (lblInvoiceDate)
        lblInvoiceDate->setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    if (lblCustomerDue)
        lblCustomerDue->setText(UiStyle::moneyOrZero(0, -1));
    setPaymentMethod(QStringLiteral("Cash"));
    // Runs last, when the lines, discount and paid amount are all back to zero, so no total of the
    // previous invoice stays on show.
    recalculateTotals();
}

// Clears the entries without leaving the current mode: with m_editSaleId still set, a later save
// goes to the same stored sale, and a conversion keeps its source.
void SalesWidget::onClearForm()
{
    clearForm();
}

// Widgets that are still null are passed over. Unlocking enables btnAddCustomer whatever its state
// was, so a caller that wants that button off must disable it after this call.
void SalesWidget::setEditingLocked(bool locked)
{
    if (itemSearch) {
        itemSearch->setEnabled(!locked);
        itemSearch->setPlaceholderText(QStringLiteral("Search product name or barcode, then press Enter..."));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddProduct, btnAddCustomer, linesTable, btnRemoveLine, btnClear}) {
        if (w)
            w->setEnabled(!locked);
    }
}

// Opens the form for a plain new invoice. The permission is asked first, so a refusal leaves an
// open form and its entries as they were.
void SalesWidget::onNewSale()
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    builtForm();
    // onSaveSale() decides between update, conversion and plain sale by these ids alone, so one
    // left over from an earlier form would send the new invoice down the wrong path.
    m_editSaleId.clear();
    m_conversionSourceId.clear();
    m_conversionSourceType.clear();
    clearForm();
    setEditingLocked(false);
    reloadCustomers();
    // The accounts are loaded after clearForm(), so the list offered is current when the form is
    // shown.
    reloadAccounts();
    // A new invoice starts as a walk-in sale; the reload keeps whatever was picked before.
    if (comboCustomer->currentIndex() != 0)
        comboCustomer->setCurrentIndex(0);
    setFormTitle(QStringLiteral("New Sale / Invoice"));
    btnSave->setText(QStringLiteral("💾  Save Invoice"));
    formScroll->verticalScrollBar()->setValue(0);
    setFormVisible(true);
    itemSearch->setFocus();
}

void SalesWidget::startNewSale()
{
    onNewSale();
}

// Starts a new invoice with the given item already on its first line, using the same steps as
// picking it by hand: selectItem() and then onAddLine().
void SalesWidget::sellItem(int itemId)
{
    if (itemId <= 0)
        return;
    // The item is looked up before onNewSale() clears the form, so an id that finds nothing costs
    // the user none of the entries already made.
    const QVariantMap item = DatabaseManager::instance().getItem(itemId, false);
    if (item.isEmpty())
        return;
    onNewSale();
    if (isFormVisible()) {
        selectItem(item);
        onAddLine();
    }
}

// Drops the mode and hides the form, storing nothing. The fields keep their contents, which is
// harmless to the next use because onNewSale(), editSale() and startSaleFromDocument() each run
// clearForm() before they fill anything in.
void SalesWidget::onCancelSale()
{
    m_editSaleId.clear();
    m_conversionSourceId.clear();
    m_conversionSourceType.clear();
    m_conversionAdvanceAmount = 0;
    setFormVisible(false);
}

// Loads a stored sale into the form. The sale and its lines are read before the form is touched,
// so an unknown id changes nothing; after that the mode is set, the form cleared, the header
// filled, the lines rebuilt in m_lines and the table and totals drawn from them.
void SalesWidget::editSale(const QString& saleId)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("edit")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap sale = db.getSale(saleId);
    if (sale.isEmpty())
        return;
    const QList<QVariantMap> stored = db.getSaleLines(saleId);
    builtForm();
    // A set m_editSaleId is what makes onSaveSale() update this sale instead of creating another.
    // The conversion ids are emptied with it, so the two modes never overlap.
    m_editSaleId = saleId;
    m_conversionSourceId.clear();
    m_conversionSourceType.clear();
    clearForm();
    reloadCustomers();
    // Comes before the name and phone are filled in, so the values stored with the invoice have
    // the last word over anything the customer handler writes there.
    selectCustomerOf(comboCustomer, m_customerPicker, sale.value(QStringLiteral("customer_id")).toString(), this);
    editCustName->setText(sale.value(QStringLiteral("customer_name")).toString());
    editCustPhone->setText(sale.value(QStringLiteral("customer_phone")).toString());
    // Only the first ten characters are parsed, so a stored value that also carries a time of day
    // still yields its date. Text that is no date leaves the one clearForm() set.
    dateSale->setDate(QDate::fromString(sale.value(QStringLiteral("sale_date")).toString().left(10),
                                        QStringLiteral("yyyy-MM-dd")));
    editNotes->setText(sale.value(QStringLiteral("notes")).toString());
    spinDiscount->setValue(sale.value(QStringLiteral("discount")).toDouble());
    m_paidAmountEdited = true;
    // The paid amount as stored, kept apart from spinPaid, which the user may change. It includes
    // any advance applied to the invoice. onSaveSale() does not rely on it but reads the stored
    // sale again.
    m_editOriginalPaid = sale.value(QStringLiteral("paid")).toDouble();
    spinPaid->setValue(m_editOriginalPaid);
    setPaymentMethod(sale.value(QStringLiteral("payment_method")).toString());

    const bool tracking = db.isSerialTrackingEnabled();
    for (const QVariantMap& sl : stored) {
        Line line;
        line.itemId = sl.value(QStringLiteral("item_id")).toInt();
        line.name = sl.value(QStringLiteral("item_name")).toString();
        line.sku = sl.value(QStringLiteral("sku")).toString();
        line.qty = sl.value(QStringLiteral("qty")).toDouble();
        const QVariantMap product = db.getItem(line.itemId, false);
        // The rate is a divisor when the line is saved, so a missing, zero or negative one becomes
        // 1, meaning that both units are the same.
        line.conversionRate = sl.value(QStringLiteral("conversion_rate")).toDouble();
        if (line.conversionRate <= 0)
            line.conversionRate = 1.0;
        // A line without a unit takes the product's main unit, or 0 when the product no longer
        // exists.
        line.saleUnitId = sl.value(QStringLiteral("sale_unit_id")).toInt();
        if (line.saleUnitId < 1)
            line.saleUnitId = product.isEmpty() ? 0 : product.value(QStringLiteral("unit_id")).toInt();
        line.saleUnitShort = sl.value(QStringLiteral("sale_unit_short")).toString();
        // A missing short name is looked up by the unit settled above: the product's secondary
        // unit if the ids match, its main unit otherwise. The id must therefore be decided first.
        if (line.saleUnitShort.isEmpty())
            line.saleUnitShort = line.saleUnitId == product.value(QStringLiteral("secondary_unit_id")).toInt()
                ? product.value(QStringLiteral("secondary_unit_short")).toString()
                : product.value(QStringLiteral("unit_short")).toString();
        // Undoes the division made on saving. A price of 120 at a rate of 12 is stored as a sale
        // unit price of 10, and 10 * 12 gives 120 again. Without a positive sale unit price the
        // stored unit_price is used as it is.
        const double saleUnitPrice = sl.value(QStringLiteral("sale_unit_price")).toDouble();
        line.unitPrice = saleUnitPrice > 0 ? saleUnitPrice * line.conversionRate
                                           : sl.value(QStringLiteral("unit_price")).toDouble();
        line.lineTotal = sl.value(QStringLiteral("line_total")).toDouble();
        line.bonusQty = qMax(0.0, sl.value(QStringLiteral("bonus_qty")).toDouble());
        // onSaveSale() joins serials with a comma and a space, so trimming is needed here: "A1,
        // A2" would otherwise come back with a space before A2 and no longer equal the serial that
        // was entered.
        line.serials = splitSerials(sl.value(QStringLiteral("serial_no")).toString(), true);
        line.warrantyId = sl.value(QStringLiteral("warranty_id")).toInt();
        line.warrantyLabel = sl.value(QStringLiteral("warranty_label")).toString();
        line.modelId = sl.value(QStringLiteral("model_id")).toInt();
        line.modelName = sl.value(QStringLiteral("model_name")).toString();
        // The purchase price and the serial flag come from the product as it is now and not from
        // the sale line; for a deleted product they are 0 and false.
        line.purchasePrice = product.value(QStringLiteral("purchase_price")).toDouble();
        line.trackSerial = tracking && product.value(QStringLiteral("track_serial")).toInt() != 0;
        // The stored line keeps its size and colour and its discount: the line table holds no
        // discount column, so the percent is read back from the stored total, and the next
        // edit writes the same variant and total again.
        line.variantId = qMax(0, sl.value(QStringLiteral("variant_id")).toInt());
        line.variantSize = sl.value(QStringLiteral("variant_size")).toString();
        line.variantColor = sl.value(QStringLiteral("variant_color")).toString();
        // With 2 pieces at 100 and a stored total of 180, gross is 200 and the discount (1 - 180 /
        // 200) * 100 = 10 percent. A gross near zero is left out because it is the divisor, and a
        // total short of gross by no more than kPaidEditEps counts as rounding, not as a discount.
        const double gross = line.qty * line.unitPrice;
        if (gross > kMoneyEps && line.lineTotal < gross - kPaidEditEps && line.lineTotal >= 0)
            line.discountPct = (1.0 - line.lineTotal / gross) * 100.0;
        // Quantities are summed per item, bonus included, because one item may stand on several
        // lines: 3 on one line and 2 plus 1 bonus on another give 6. Services are left out of this
        // count.
        if (product.value(QStringLiteral("item_type")).toString() != QLatin1String("Service"))
            m_editOriginalQty[line.itemId] += line.qty + line.bonusQty;
        for (const QString& s : std::as_const(line.serials))
            m_editOriginalSerials[line.itemId].append(s);
        m_lines.append(line);
    }
    if (comboAccount) {
        // The account is taken from the last entry that refers to this sale. If there is none, or
        // it is not among the listed accounts, the combo keeps its present choice.
        const int acc = db.lastAccountForReference(saleId);
        const int accIdx = acc >= 1 ? comboAccount->findData(acc, Qt::UserRole, Qt::MatchExactly) : -1;
        if (accIdx >= 0)
            comboAccount->setCurrentIndex(accIdx);
    }
    // Both calls work on the whole of m_lines, so they wait until the last line is in.
    refreshLinesTable();
    recalculateTotals();
    setEditingLocked(false);
    lblInvoiceNo->setText(saleId);
    setFormTitle(QStringLiteral("Edit Sale — ") + saleId);
    btnSave->setText(QStringLiteral("💾  Update Invoice"));
    formScroll->verticalScrollBar()->setValue(0);
    setFormVisible(true);
    editCustName->setFocus();
}

// ---- Conversion of a quotation or sale order --------------------------------------------------

void SalesWidget::startSaleFromDocument(const QString& sourceType, const QString& sourceId)
{
    // Converting makes a new invoice, so it needs the right to create one.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    // Opens the form for a new invoice filled from a quotation or a sale order. Each refusal below
    // comes before the form is touched, so a bad id, an unknown type, an empty document or one
    // already converted leaves the current entries alone. Nothing is stored here; the document is
    // converted when onSaveSale() runs.
    const QString failed = QStringLiteral("Conversion failed");
    if (sourceId.trimmed().isEmpty()) {
        Dialogs::warning(this, failed, QStringLiteral("Source document ID is empty."));
        return;
    }
    // The type must match one of the two names exactly, case included. From here on the flag alone
    // chooses between the quotation and the sale order calls.
    const bool quotation = sourceType == QLatin1String("Quotation");
    if (!quotation && sourceType != QLatin1String("SaleOrder")) {
        Dialogs::warning(this, failed, QStringLiteral("Unknown source document type."));
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap doc = quotation ? db.getQuotation(sourceId) : db.getSaleOrder(sourceId);
    const QList<QVariantMap> docLines = quotation ? db.getQuotationLines(sourceId) : db.getSaleOrderLines(sourceId);
    if (doc.isEmpty() || docLines.isEmpty()) {
        Dialogs::warning(this, failed, QStringLiteral("Source document was not found or has no products."));
        return;
    }
    const QString typeText = quotation ? QStringLiteral("Quotation") : QStringLiteral("Sale Order");
    // The status is compared without regard to case, unlike the type. This check keeps one
    // document from being turned into a second invoice.
    if (doc.value(QStringLiteral("status")).toString().compare(QLatin1String("Converted"), Qt::CaseInsensitive) == 0) {
        Dialogs::information(this, QStringLiteral("Already Converted"),
                             QStringLiteral("%1 %2 has already been converted.").arg(typeText, sourceId));
        return;
    }
    builtForm();
    // With no sale id the save creates an invoice; the source id and type beside it are what make
    // it a conversion.
    m_editSaleId.clear();
    m_conversionSourceId = sourceId;
    m_conversionSourceType = sourceType;
    clearForm();
    m_conversionSourceId = sourceId;
    m_conversionSourceType = sourceType;
    // Set after clearForm(), which would have reset it to zero.
    const double advance = doc.value(QStringLiteral("advance_amount")).toDouble();
    m_conversionAdvanceAmount = advance;
    reloadCustomers();
    reloadAccounts();
    selectCustomerOf(comboCustomer, m_customerPicker, doc.value(QStringLiteral("customer_id")).toString(), this);
    reloadSalesOrdersForCustomer();
    // The ids are written again once the customer has been selected and the order list reloaded,
    // so whatever those handlers do to them, onSaveSale() finds the right source.
    m_conversionSourceId = sourceId;
    m_conversionSourceType = sourceType;
    if (!quotation && comboSalesOrder) {
        // The order is only shown as selected. With signals blocked its handler does not run, so
        // it cannot interfere with the filling done here, and an order missing from the list
        // leaves the selection alone.
        const int orderIdx = comboSalesOrder->findData(sourceId, Qt::UserRole, Qt::MatchExactly);
        if (orderIdx >= 0) {
            const QSignalBlocker block(comboSalesOrder);
            comboSalesOrder->setCurrentIndex(orderIdx);
        }
    }
    editCustName->setText(doc.value(QStringLiteral("customer_name")).toString());
    editCustPhone->setText(doc.value(QStringLiteral("customer_phone")).toString());
    editNotes->setText(doc.value(QStringLiteral("notes")).toString());
    spinDiscount->setValue(doc.value(QStringLiteral("discount")).toDouble());
    // In a conversion this box holds only money paid on top of the advance. onSaveSale() adds the
    // two, so putting the advance in here would count it twice.
    spinPaid->setValue(0);
    setPaymentMethod(QStringLiteral("Cash"));
    dateSale->setDate(QDate::currentDate());

    const bool tracking = db.isSerialTrackingEnabled();
    for (const QVariantMap& dl : docLines) {
        Line line;
        line.itemId = dl.value(QStringLiteral("item_id")).toInt();
        line.name = dl.value(QStringLiteral("item_name")).toString();
        line.sku = dl.value(QStringLiteral("sku")).toString();
        line.qty = dl.value(QStringLiteral("qty")).toDouble();
        line.bonusQty = qMax(0.0, dl.value(QStringLiteral("bonus_qty")).toDouble());
        line.unitPrice = dl.value(QStringLiteral("unit_price")).toDouble();
        line.lineTotal = dl.value(QStringLiteral("line_total")).toDouble();
        line.serials = splitSerials(dl.value(QStringLiteral("serial_no")).toString(), false);
        const QVariantMap product = db.getItem(line.itemId, false);
        const int unitId = dl.value(QStringLiteral("sale_unit_id")).toInt();
        // An id below 1 means that the document names no unit, and the product's main unit stands
        // in.
        line.saleUnitId = unitId >= 1 ? unitId : product.value(QStringLiteral("unit_id")).toInt();
        const double rate = dl.value(QStringLiteral("conversion_rate")).toDouble();
        // As in editSale(), the rate must stay above zero because the save divides by it.
        line.conversionRate = rate > 0 ? rate : 1.0;
        const QString unitShort = dl.value(QStringLiteral("sale_unit_short")).toString();
        line.saleUnitShort = !unitShort.isEmpty() ? unitShort : product.value(QStringLiteral("unit_short")).toString();
        line.purchasePrice = product.value(QStringLiteral("purchase_price")).toDouble();
        // Serials already written in the document make the line a tracked one even if the product
        // is not flagged for it, but nothing is tracked while the general setting is off.
        line.trackSerial = tracking && (product.value(QStringLiteral("track_serial")).toInt() != 0 || !line.serials.isEmpty());
        m_lines.append(line);
    }
    refreshLinesTable();
    recalculateTotals();
    // The form suggests the method and account the advance was paid with for the additional
    // payment as well, and falls back to cash when the document names no method.
    const QString method = doc.value(QStringLiteral("advance_payment_method")).toString();
    setPaymentMethod(method.isEmpty() ? QStringLiteral("Cash") : method);
    if (comboAccount) {
        const int accIdx = comboAccount->findData(doc.value(QStringLiteral("advance_account_id")).toInt(), Qt::UserRole,
                                                  Qt::MatchExactly);
        if (accIdx >= 0)
            comboAccount->setCurrentIndex(accIdx);
    }
    // Must precede the block below, since unlocking enables btnAddCustomer again.
    setEditingLocked(false);
    // The advance was recorded for the document's customer, so once there is one, the invoice may
    // not be moved to somebody else.
    if (advance > kMoneyEps) {
        comboCustomer->setEnabled(false);
        if (btnAddCustomer)
            btnAddCustomer->setEnabled(false);
    }
    lblInvoiceNo->setText(QStringLiteral("INV-NEW"));
    lblInvoiceDate->setText(dateSale->date().toString(QStringLiteral("yyyy-MM-dd")));
    setFormTitle(QStringLiteral("Create Sale Invoice from %1 — %2").arg(typeText, sourceId));
    btnSave->setText(QStringLiteral("💾  Create Invoice"));
    formScroll->verticalScrollBar()->setValue(0);
    setFormVisible(true);
    editCustName->setFocus();
}

// ---- Save -------------------------------------------------------------------------------------

void SalesWidget::onSaveSale()
{
    // Checks the form, works out the money, builds the header and line maps and stores them, then
    // marks a converted document and shows the invoice. A failed check returns with nothing stored
    // and the form still open, so the user can correct the entry and save again.
    const bool editing = !m_editSaleId.isEmpty();
    if (!requireModuleAction(this, QStringLiteral("sales"), editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return;
    // What is typed into the lines is what is saved, whether its box lost the focus or not.
    if (!commitLineEdits())
        return;
    const QString validation = QStringLiteral("Validation");
    if (m_lines.isEmpty()) {
        Dialogs::warning(this, validation, QStringLiteral("Add at least one product line."));
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    // The subtotal is the sum of the line totals, so line discounts are already in it. A discount
    // larger than the subtotal gives a total of 0, never a negative one.
    double sub = 0;
    for (const Line& l : std::as_const(m_lines))
        sub += l.lineTotal;
    const double disc = spinDiscount->value();
    const double total = qMax(0.0, sub - disc);
    const double requestedPaidAmount = spinPaid->value();
    QString payMethod = m_payMethod.isEmpty() ? ComboKeys::key(comboPay) : m_payMethod;
    // The sale is read again, so the differences below are measured against what is stored at the
    // time of saving and not when the form was opened.
    const QVariantMap previousSale = editing ? db.getSale(m_editSaleId) : QVariantMap();
    const bool conversionDraft = !editing && !m_conversionSourceId.isEmpty();

    double sourceAdvance = 0;
    if (conversionDraft) {
        // The advance, too, is taken fresh from the source document instead of from the figure
        // remembered when the form was filled.
        const QVariantMap source = m_conversionSourceType == QLatin1String("Quotation")
            ? db.getQuotation(m_conversionSourceId)
            : db.getSaleOrder(m_conversionSourceId);
        sourceAdvance = source.value(QStringLiteral("advance_amount")).toDouble();
    }
    // An edited invoice keeps the advance recorded with it. A new one uses no more than its total:
    // an advance of 300 on an invoice of 250 applies 250. Without a source document the advance is
    // 0.
    const double advanceApplied =
        editing ? previousSale.value(QStringLiteral("advance_applied")).toDouble() : qMin(sourceAdvance, total);
    const double maxAdditionalPayment = qMax(0.0, total - advanceApplied);

    double paidAmt = requestedPaidAmount;
    if (conversionDraft) {
        // For a total of 1000 and an advance of 300 at most 700 more is accepted. An entry of 500
        // makes the paid amount 800, and the minimum below trims any excess that the tolerance let
        // through.
        if (requestedPaidAmount > maxAdditionalPayment + kMoneyEps) {
            Dialogs::warning(this, validation,
                             QStringLiteral("Additional payment cannot exceed the remaining payable amount (%1).")
                                 .arg(UiStyle::money(maxAdditionalPayment)));
            return;
        }
        paidAmt = qMin(total, advanceApplied + requestedPaidAmount);
    }
    // Lowering the total of a paid invoice can leave more paid than owed. With the user's consent
    // the paid amount drops to the total; a total of 400 with 500 paid asks about 100.
    if (editing && paidAmt > total + kMoneyEps) {
        const double excess = paidAmt - total;
        if (Dialogs::question(this, QStringLiteral("Paid amount exceeds new total"),
                              QStringLiteral("The new invoice total (%1) is less than the paid amount (%2).\n\nThe "
                                             "excess %3 will be refunded and posted back to the account automatically.\n"
                                             "Continue?")
                                  .arg(UiStyle::money(total), UiStyle::money(paidAmt), UiStyle::money(excess)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        paidAmt = total;
    }
    // Only a plain new invoice can still fail here, as an edit has just been cut to the total and
    // a conversion was limited to it above.
    if (paidAmt > total + kMoneyEps) {
        Dialogs::warning(this, validation, QStringLiteral("Paid amount cannot exceed the invoice total."));
        return;
    }
    // The paid amount includes the advance, so it cannot fall below it. This also stops a total
    // edited down too far: with an advance of 300 and a new total of 250, paid becomes 250 and the
    // save is refused.
    if (editing && advanceApplied > paidAmt + kMoneyEps) {
        Dialogs::warning(this, validation,
                         QStringLiteral("Paid amount cannot be lower than the advance already applied to this invoice."));
        return;
    }
    // The method and the paid amount must agree. An invoice with nothing paid is stored as Due
    // whatever was chosen, and one with money paid cannot stay Due, so it takes the first enabled
    // method, or cash if none is enabled.
    if (paidAmt <= kMoneyEps) {
        payMethod = QStringLiteral("Due");
    } else if (payMethod == QLatin1String("Due")) {
        const QStringList enabled = db.enabledPaymentMethods(QStringList());
        payMethod = enabled.isEmpty() ? QStringLiteral("Cash") : enabled.first();
    }
    const double storedPaid = previousSale.value(QStringLiteral("paid")).toDouble();
    const double cashAlreadyRecorded = editing ? qMax(0.0, storedPaid - advanceApplied) : 0.0;
    // The advance is part of the paid amount but is not new cash. In a conversion with 800 paid,
    // 300 of it advance, only 500 is left to post.
    const double cashToPost = qMax(0.0, paidAmt - advanceApplied);
    const double paidDelta = editing ? paidAmt - storedPaid : 0.0;
    // A lower paid amount means handing money back, so it is confirmed first. Differences within
    // kMoneyEps are rounding and raise no question.
    if (editing && paidDelta < -kMoneyEps) {
        if (Dialogs::question(this, QStringLiteral("Paid amount decreased"),
                              QStringLiteral("Paid amount is reduced by %1.\nThis amount will be refunded and the account "
                                             "ledger adjusted automatically.\n\nContinue?")
                                  .arg(UiStyle::money(-paidDelta)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
    }
    // For an edit only the increase counts: going from 800 to 900 gives 100, and a decrease gives
    // 0. A new sale has nothing recorded yet, so its whole cash part counts.
    const double newCashToPost = editing ? qMax(0.0, paidDelta) : qMax(0.0, cashToPost - cashAlreadyRecorded);
    const int accountId = comboAccount ? comboAccount->currentData(Qt::UserRole).toInt() : 0;
    // An account is demanded only when new money comes in. A fully due invoice, or an edit that
    // leaves the paid amount alone, can be saved without one.
    if (newCashToPost > kMoneyEps && accountId < 1) {
        warnMissingPaymentAccount(this);
        comboAccount->setFocus();
        return;
    }

    QVariantMap header;
    header.insert(QStringLiteral("customer_id"), comboCustomer->currentData(Qt::UserRole).toString());
    header.insert(QStringLiteral("customer_name"), editCustName->text().trimmed());
    header.insert(QStringLiteral("customer_phone"), editCustPhone->text().trimmed());
    header.insert(QStringLiteral("sale_date"), dateSale->date().toString(QStringLiteral("yyyy-MM-dd")));
    header.insert(QStringLiteral("subtotal"), sub);
    header.insert(QStringLiteral("discount"), disc);
    header.insert(QStringLiteral("total"), total);
    // The full paid amount, advance included; advance_applied beside it tells how much of it was
    // the advance.
    header.insert(QStringLiteral("paid"), paidAmt);
    header.insert(QStringLiteral("advance_applied"), advanceApplied);
    header.insert(QStringLiteral("payment_method"), payMethod);
    header.insert(QStringLiteral("notes"), editNotes->text().trimmed());
    header.insert(QStringLiteral("created_by"), currentEmployeeName());
    if (!editing) {
        // A new sale's cash goes into its account inside the sale's own transaction, for a
        // plain invoice as for a conversion: either both are stored or neither is.
        header.insert(QStringLiteral("_cash_to_post"), newCashToPost);
        header.insert(QStringLiteral("_cash_account_id"), accountId);
    }
    if (comboWarehouse)
        header.insert(QStringLiteral("warehouse_id"), comboWarehouse->currentData(Qt::UserRole).toInt());
    if (!m_conversionSourceId.isEmpty()) {
        if (m_conversionSourceType == QLatin1String("Quotation"))
            header.insert(QStringLiteral("source_quotation"), m_conversionSourceId);
        else if (m_conversionSourceType == QLatin1String("SaleOrder"))
            header.insert(QStringLiteral("source_sale_order"), m_conversionSourceId);
    }

    QList<QVariantMap> lines;
    for (const Line& l : std::as_const(m_lines)) {
        // Quantity and price are stored in both units, and the rate cancels out in the total: 2 at
        // 120 with a rate of 12 is also 24 at 10, both 240. editSale() reverses the price division
        // on loading. The rate must not be zero here, which is why both loaders replace such a
        // value by 1.
        lines.append({{QStringLiteral("item_id"), l.itemId},
                      {QStringLiteral("item_name"), l.name},
                      {QStringLiteral("sku"), l.sku},
                      {QStringLiteral("qty"), l.qty},
                      {QStringLiteral("bonus_qty"), l.bonusQty},
                      {QStringLiteral("unit_price"), l.unitPrice},
                      {QStringLiteral("sale_qty"), l.qty * l.conversionRate},
                      {QStringLiteral("sale_unit_id"), l.saleUnitId},
                      {QStringLiteral("conversion_rate"), l.conversionRate},
                      {QStringLiteral("sale_unit_price"), l.unitPrice / l.conversionRate},
                      {QStringLiteral("sale_unit_short"), l.saleUnitShort},
                      {QStringLiteral("line_total"), l.lineTotal},
                      {QStringLiteral("serial_no"), l.serials.join(QStringLiteral(", "))},
                      {QStringLiteral("warranty_id"), l.warrantyId},
                      {QStringLiteral("warranty_label"), l.warrantyLabel},
                      {QStringLiteral("variant_id"), l.variantId},
                      {QStringLiteral("variant_size"), l.variantSize},
                      {QStringLiteral("variant_color"), l.variantColor},
                      {QStringLiteral("model_id"), l.modelId}});
    }

    QString err;
    QString saleId;
    if (editing) {
        // An edit passes on the account but no cash amount, unlike a new sale.
        header.insert(QStringLiteral("_cash_account_id"), accountId);
        if (!updateStoredSale(m_editSaleId, header, lines, &err)) {
            Dialogs::warning(this, QStringLiteral("Update failed"), err);
            return;
        }
        saleId = m_editSaleId;
    } else {
        // An empty id is how a failed creation shows itself, with the reason in err, whereas the
        // update above returns false. Either way the form stays open with its entries.
        saleId = db.createSale(header, lines, &err);
        if (saleId.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Save failed"), err);
            return;
        }
    }

    if (!m_conversionSourceId.isEmpty() && !editing) {
        // The sale's own transaction converted the source; the marking confirms it points here.
        QString markErr;
        // Any type other than the two known ones counts as not marked.
        const bool marked = m_conversionSourceType == QLatin1String("Quotation")
            ? db.markQuotationConverted(m_conversionSourceId, saleId, &markErr)
            : m_conversionSourceType == QLatin1String("SaleOrder")
                && db.markSaleOrderConverted(m_conversionSourceId, saleId, &markErr);
        if (!marked) {
            Dialogs::warning(this, QStringLiteral("Conversion warning"),
                             markErr.isEmpty() ? QStringLiteral("Source document was not marked Converted.") : markErr);
            return;
        }
    }

    // The mode ends before the form is hidden and the list refreshed. saleId is a separate copy,
    // so emptying m_editSaleId does not affect the invoice shown below.
    m_editSaleId.clear();
    m_conversionSourceId.clear();
    m_conversionSourceType.clear();
    setFormVisible(false);
    refreshList();
    showInvoice(saleId, true);
    // The sale SMS notice belongs to the messaging service, which this program does not
    // have yet; nothing is sent.
}

// ---- Due collection ---------------------------------------------------------------------------

void SalesWidget::collectDue(const QString& saleId)
{
    // Takes a payment, a discount or both against what is still open on a stored sale. The dialog
    // only gathers the values; they are checked after it closes, so an invalid entry ends the
    // collection with a message and nothing stored.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("edit")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap sale = db.getSale(saleId);
    if (sale.isEmpty())
        return;
    // The due its row shows: a discount given at an earlier collection settled its part.
    const double due = DocumentDue::of(sale);
    // A settled sale has nothing to collect, so no dialog opens.
    if (due <= kMoneyEps)
        return;

    // The dialog lives on the stack and owns its widgets, so the input fields can still be read
    // after it has closed and are freed when this method returns.
    QDialog dialog(this);
    // Filled in with the invoice's number: in the window's language here, as its pass could
    // not look the whole title up.
    dialog.setWindowTitle(LanguageManager::currentText(QStringLiteral("Collect Due - %1")).arg(saleId));
    dialog.setMinimumWidth(400);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    // The label shows rich text, so the name is escaped; a customer name containing < or & would
    // otherwise be read as markup.
    auto* info = new QLabel(QStringLiteral("Customer: <b>%1</b><br>Outstanding Due: <b>%2</b>")
                                .arg(sale.value(QStringLiteral("customer_name")).toString().toHtmlEscaped(),
                                     UiStyle::money(due).toHtmlEscaped()),
                            &dialog);
    info->setTextFormat(Qt::RichText);
    layout->addWidget(info);
    layout->addWidget(new QLabel(QStringLiteral("Amount"), &dialog));
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(&dialog);
    amount->setObjectName(QStringLiteral("dueAmount"));
    // The range goes in before the value because a Qt spin box cuts a value to the limits it has
    // at that moment. The full due is then suggested as the amount.
    amount->setRange(0.01, due);
    amount->setValue(due);
    UiStyle::applyMoneySpin(amount);
    SalesStyle::styleField(amount);
    layout->addWidget(amount);
    const DueDiscount::Row dd = DueDiscount::create(amount, due, &dialog);
    dd.discount->setObjectName(QStringLiteral("dueDiscount"));
    layout->addWidget(dd.widget);
    layout->addWidget(new QLabel(QStringLiteral("Payment Date"), &dialog));
    QDateEdit* paymentDate = DueDiscount::paymentDateEdit(&dialog);
    layout->addWidget(paymentDate);
    layout->addWidget(new QLabel(QStringLiteral("Payment Method"), &dialog));
    auto* method = new QComboBox(&dialog);
    method->setObjectName(QStringLiteral("dueMethod"));
    ComboKeys::addAll(method, db.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"),
                                               QStringLiteral("Nagad"), QStringLiteral("Bank")}));
    SalesStyle::styleField(method);
    layout->addWidget(method);
    layout->addWidget(new QLabel(QStringLiteral("🏦 Account *"), &dialog));
    auto* accCombo = new QComboBox(&dialog);
    accCombo->setObjectName(QStringLiteral("dueAccount"));
    SalesStyle::styleField(accCombo);
    // The placeholder carries 0, so the check for an account id below 1 after the dialog catches a
    // choice that was never made.
    accCombo->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : db.getOpenPaymentAccounts())
        UiStyle::addAccountChoice(accCombo, a);
    layout->addWidget(accCombo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    cancel->setFixedSize(90, 34);
    auto* collect = new QPushButton(QStringLiteral("Collect"), &dialog);
    collect->setObjectName(QStringLiteral("btnPrimary"));
    collect->setFixedSize(110, 34);
    // Pressing Enter in the dialog counts as Collect.
    collect->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(collect);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(collect, &QPushButton::clicked, &dialog, &QDialog::accept);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    const double cash = amount->value();
    const double discount = dd.discount->value();
    // Amount and discount are judged together: on a due of 500, 450 with a discount of 50 settles
    // it, while 450 with 60 goes beyond it.
    if (!DueDiscount::valid(cash, discount, due)) {
        Dialogs::warning(this, QStringLiteral("Invalid amount"),
                         QStringLiteral("Amount + Discount must be greater than zero and cannot exceed the due (%1).")
                             .arg(UiStyle::money(due)));
        return;
    }
    const int accountId = accCombo->currentData(Qt::UserRole).toInt();
    // A collection made up of a discount alone moves no money, so it needs no account.
    if (cash > kMoneyEps && accountId < 1) {
        warnMissingPaymentAccount(this);
        return;
    }
    // The collection and its account entry are one write, so a refused posting leaves the
    // due untouched and the message below is only shown for what really happened.
    QString err;
    if (!db.collectSaleDueWithPayment(saleId, cash, ComboKeys::key(method), discount, accountId,
                                      paymentDate->date().toString(QStringLiteral("yyyy-MM-dd")), &err)) {
        Dialogs::warning(this, QStringLiteral("Collection failed"), err);
        return;
    }
    // The list is refreshed before the message opens, so the new due is already visible behind it.
    refreshList();
    Dialogs::information(this, QStringLiteral("Payment collected"),
                         cash > kMoneyEps ? QStringLiteral("Due payment recorded & account updated successfully.")
                                          : QStringLiteral("Due discount recorded. No money was posted to an account."));
}

// Shows the payments of a sale and hands the dialog a callback to collectDue(), so a due can be
// collected from there. Viewing needs only the view right; collectDue() asks for the edit right
// itself.
void SalesWidget::viewPayments(const QString& saleId)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("view")))
        return;
    // The callback holds its own copy of the id. collectDue() refreshes the list while the dialog
    // is open, and the reference passed in might belong to something that is replaced by then.
    const QString id = saleId;
    InvoicePaymentsDialog dialog(QStringLiteral("sale"), id, this, [this, id] { collectDue(id); });
    Dialogs::exec(&dialog);
    // Runs however the dialog was closed, so a change made to the payments in it reaches the list.
    refreshList();
}

// ---- Actions on a stored sale from other pages ------------------------------------------------

void SalesWidget::performDashboardSaleAction(const QString& saleId, const QString& action)
{
    // Each operation checks its own right.
    if (action == QLatin1String("view"))
        viewSale(saleId);
    else if (action == QLatin1String("edit"))
        editSale(saleId);
    else if (action == QLatin1String("due"))
        collectDue(saleId);
    else if (action == QLatin1String("payments"))
        viewPayments(saleId);
    else if (action == QLatin1String("print"))
        printSale(saleId);
    else if (action == QLatin1String("return"))
        emit requestSaleReturn(saleId);
    else if (action == QLatin1String("delete"))
        deleteSale(saleId);
}
