/*
 * Moves a purchase order between the form and the database. m_editId decides the mode: empty means
 * a new order, otherwise it names the order being edited. onNew() and loadDocument() prepare the
 * form and show stack page 1; onSave() and onCancel() clear it, return to page 0 and refresh the
 * list. clearForm() is the common starting point, so values from a stored order have to be put in
 * after it has run.
 */
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/shared/partypicker.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "data/purchases/purchaseorders.h"
#include "pages/printing/documentprinthelper.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

// Finds the label by its object name; a page without a "formTitle" label is left unchanged.
void setTitle(QWidget* formPage, const QString& text)
{
    if (auto* title = formPage->findChild<QLabel*>(QStringLiteral("formTitle")))
        title->setText(text);
}

// Stored serials are joined with ", "; each piece is trimmed so a reload gives back
// exactly what was entered.
QStringList splitSerials(const QString& stored)
{
    QStringList serials;
    for (const QString& piece : stored.split(QLatin1Char(','))) {
        const QString s = piece.trimmed();
        // Empty pieces are dropped, so "A1, , B2" gives two serials and an empty field gives an
        // empty list. The size of this list is what onSave() compares with the quantity.
        if (!s.isEmpty())
            serials << s;
    }
    return serials;
}

} // namespace

// Resets both the state and the widgets. Clearing m_editId makes the next save create an order,
// and clearing m_lines first means that totals recomputed while the widgets reset see no lines.
// Most widgets are tested for null, but refreshLinesTable() uses linesTable directly, so the table
// must exist by then.
void PurchaseOrderWidget::clearForm()
{
    m_editId.clear();
    m_lines.clear();
    m_currentItem.clear();
    if (comboSupplier)
        comboSupplier->setCurrentIndex(0);
    if (editSupName)
        editSupName->clear();
    if (editSupPhone)
        editSupPhone->clear();
    if (dateOrder)
        dateOrder->setDate(QDate::currentDate());
    // A new order is expected a week after today. loadDocument() keeps this default when the
    // stored date is missing or unreadable.
    if (dateExpected)
        dateExpected->setDate(QDate::currentDate().addDays(7));
    if (editNotes)
        editNotes->clear();
    if (itemSearch)
        itemSearch->clear();
    if (selectedItemLabel)
        selectedItemLabel->setText(QStringLiteral("—"));
    if (spinQty)
        spinQty->setValue(1);
    if (spinBonus)
        spinBonus->setValue(0);
    if (spinCost)
        spinCost->setValue(0);
    if (spinDiscount)
        spinDiscount->setValue(0);
    if (btnAddLine)
        btnAddLine->setEnabled(false);
    if (btnSave)
        btnSave->setEnabled(true);
    if (itemResults)
        itemResults->hide();
    refreshLinesTable();
    recalculateTotals();
}

void PurchaseOrderWidget::onNew()
{
    // Checked before anything is reset, so a refusal leaves the current form as it was.
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    m_formHost->content();
    clearForm();
    lblDocNo->setText(QStringLiteral("(Auto generated on save)"));
    setTitle(formPage, QStringLiteral("New Purchase Order"));
    stack->setCurrentIndex(1);
}

void PurchaseOrderWidget::onCancel()
{
    clearForm();
    stack->setCurrentIndex(0);
    refreshList();
}

// Validates, builds the header and line records, stores them, then offers to print. The checks and
// the database call return early on failure, before clearForm(), so the entered data stays on
// screen for another attempt.
void PurchaseOrderWidget::onSave()
{
    const bool creating = m_editId.isEmpty();
    if (!requireModuleAction(this, QStringLiteral("purchase"), creating ? QStringLiteral("create") : QStringLiteral("edit")))
        return;
    if (m_lines.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Add at least one product."));
        return;
    }
    QVariantMap header;
    header.insert(QStringLiteral("supplier_id"), comboSupplier->currentData().toString());
    header.insert(QStringLiteral("supplier_name"), editSupName->text().trimmed());
    header.insert(QStringLiteral("supplier_phone"), editSupPhone->text().trimmed());
    // Tested on the trimmed text, so a name made of spaces is refused. A supplier id is not
    // demanded, which lets an order name a supplier who is not in the list.
    if (header.value(QStringLiteral("supplier_name")).toString().isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Supplier name is required."));
        return;
    }
    header.insert(QStringLiteral("order_date"), dateOrder->date().toString(Qt::ISODate));
    header.insert(QStringLiteral("expected_date"), dateExpected->date().toString(Qt::ISODate));
    header.insert(QStringLiteral("notes"), editNotes->text().trimmed());
    header.insert(QStringLiteral("created_by"), currentEmployeeName());
    // A new order is confirmed; an edited one keeps the status it has (a cancelled order
    // must not reopen by being saved again).
    if (creating)
        header.insert(QStringLiteral("status"), QStringLiteral("Confirmed"));

    DatabaseManager& db = DatabaseManager::instance();
    const bool tracking = db.isSerialTrackingEnabled();
    double subtotal = 0;
    QList<QVariantMap> lines;
    for (const Line& line : std::as_const(m_lines)) {
        // The item is read again because it may have been flagged for serials after the line was
        // built. Such a line with quantity 3 and no serials is stopped here with a request for
        // exactly 3. With tracking switched off globally, no line needs serials.
        const QVariantMap item = db.getItem(line.itemId, false);
        const bool needsSerials =
            tracking && (line.trackSerial || item.value(QStringLiteral("track_serial")).toInt() != 0);
        const int whole = int(line.qty);
        if (needsSerials && line.serials.size() != whole) {
            Dialogs::warning(this, QStringLiteral("Serial Required"),
                             QStringLiteral("%1 requires exactly %2 serial number(s).").arg(line.name).arg(whole));
            return;
        }
        subtotal += line.lineTotal;
        QVariantMap rec;
        rec.insert(QStringLiteral("item_id"), line.itemId);
        rec.insert(QStringLiteral("item_name"), line.name);
        rec.insert(QStringLiteral("sku"), line.sku);
        rec.insert(QStringLiteral("qty"), line.qty);
        rec.insert(QStringLiteral("unit_cost"), line.unitCost);
        rec.insert(QStringLiteral("line_total"), line.lineTotal);
        rec.insert(QStringLiteral("bonus_qty"), line.bonusQty);
        // Joined with a comma and a space, the form splitSerials() takes apart on loading; change
        // the two together.
        rec.insert(QStringLiteral("serial_no"), line.serials.join(QStringLiteral(", ")));
        lines << rec;
    }
    const double discount = spinDiscount->value();
    header.insert(QStringLiteral("subtotal"), subtotal);
    header.insert(QStringLiteral("discount"), discount);
    // Same rule as recalculateTotals(): 120 less 20 stores 100, while a discount above the
    // subtotal stores 0.
    header.insert(QStringLiteral("total"), qMax(0.0, subtotal - discount));

    QString error;
    QString saved;
    if (creating) {
        saved = PurchaseOrders::createPurchaseOrder(header, lines, &error);
        // An empty return value signals failure, with the reason in error. Otherwise it identifies
        // the new order, and the print step below uses it.
        if (saved.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Error"), error);
            return;
        }
        Dialogs::information(this, QStringLiteral("Saved"), QStringLiteral("Purchase Order ") + saved + QStringLiteral(" saved."));
    } else {
        if (!PurchaseOrders::updatePurchaseOrder(m_editId, header, lines, &error)) {
            Dialogs::warning(this, QStringLiteral("Error"), error);
            return;
        }
        // Gives the print step an identifier in the edit case too, in a copy that clearForm() does
        // not touch.
        saved = m_editId;
        Dialogs::information(this, QStringLiteral("Saved"), QStringLiteral("Purchase Order updated."));
    }
    const QString ask = creating ? QStringLiteral("Purchase Order saved successfully. Print it now?")
                                 : QStringLiteral("Purchase Order updated successfully. Print it now?");
    if (Dialogs::question(this, QStringLiteral("Print Purchase Order"), ask, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::Yes)
        == QMessageBox::Yes)
        DocumentPrintHelper::printHtml(this, QStringLiteral("Purchase Order"),
                                       DocumentPrintHelper::purchaseOrderHtml(saved),
                                       QStringLiteral("Purchase Order ") + saved);
    clearForm();
    stack->setCurrentIndex(0);
    refreshList();
}

// Fills the form from a stored order. The sequence matters: clearForm() wipes m_editId, so the id
// is assigned after it, and the table and totals are refreshed once the lines are in place.
void PurchaseOrderWidget::loadDocument(const QString& orderId)
{
    m_formHost->content();
    clearForm();
    m_editId = orderId;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap header = db.getPurchaseOrder(orderId);
    const QList<QVariantMap> stored = db.getPurchaseOrderLines(orderId);
    if (header.isEmpty()) {
        // Without this, a later save would try to update an order that was not found. The return
        // also comes before the page switch, so the form is not brought up.
        m_editId.clear();
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Order not found."));
        return;
    }
    setTitle(formPage, QStringLiteral("Edit Purchase Order"));
    lblDocNo->setText(orderId);
    editSupName->setText(header.value(QStringLiteral("supplier_name")).toString());
    editSupPhone->setText(header.value(QStringLiteral("supplier_phone")).toString());
    editNotes->setText(header.value(QStringLiteral("notes")).toString());
    {
        // Keeps the spin box quiet while m_lines is still empty; the totals are worked out once at
        // the end instead.
        const QSignalBlocker block(spinDiscount);
        spinDiscount->setValue(header.value(QStringLiteral("discount")).toDouble());
    }
    const QDate ordered =
        QDate::fromString(header.value(QStringLiteral("order_date")).toString().left(10), Qt::ISODate);
    if (ordered.isValid())
        dateOrder->setDate(ordered);
    const QString expectedText = header.value(QStringLiteral("expected_date")).toString();
    if (!expectedText.isEmpty()) {
        const QDate expected = QDate::fromString(expectedText.left(10), Qt::ISODate);
        if (expected.isValid())
            dateExpected->setDate(expected);
    }
    const int supplierIndex = m_supplierPicker->entryOf(header.value(QStringLiteral("supplier_id")).toString());
    // With no matching entry the combo stays at 0, and the name and phone stored in the order
    // remain in the fields.
    if (supplierIndex > 0)
        comboSupplier->setCurrentIndex(supplierIndex);

    const bool tracking = db.isSerialTrackingEnabled();
    for (const QVariantMap& r : stored) {
        Line line;
        line.itemId = r.value(QStringLiteral("item_id")).toInt();
        line.name = r.value(QStringLiteral("item_name")).toString();
        line.sku = r.value(QStringLiteral("sku")).toString();
        line.qty = r.value(QStringLiteral("qty")).toDouble();
        line.bonusQty = qMax(0.0, r.value(QStringLiteral("bonus_qty")).toDouble());
        line.unitCost = r.value(QStringLiteral("unit_cost")).toDouble();
        // The stored total is used as it is; it is recomputed from cost and quantity when either
        // is edited in the table.
        line.lineTotal = r.value(QStringLiteral("line_total")).toDouble();
        line.serials = splitSerials(r.value(QStringLiteral("serial_no")).toString());
        // Stored serials mark the line as tracked even if the item's flag has since been removed;
        // a line without serials follows the current flag.
        if (tracking)
            line.trackSerial = !line.serials.isEmpty()
                || db.getItem(line.itemId, false).value(QStringLiteral("track_serial")).toInt() != 0;
        m_lines << line;
    }
    refreshLinesTable();
    recalculateTotals();
    // A converted order can be viewed but not saved from here. This has to follow clearForm(),
    // which enables btnSave.
    const bool converted = header.value(QStringLiteral("status")).toString() == QLatin1String("Converted");
    btnSave->setEnabled(!converted);
    btnAddLine->setEnabled(!converted);
    stack->setCurrentIndex(1);
}
