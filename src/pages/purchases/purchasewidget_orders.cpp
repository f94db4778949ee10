// The purchase form's supplier choice and filling the form from a purchase order.

#include "pages/purchases/purchasewidget.h"
#include "pages/shared/partypicker.h"

#include "data/databasemanager.h"
#include "data/purchases/purchaseorders.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>

// Entry 0 stands for a supplier typed by hand; a later entry is a stored one, whose name and phone
// are filled in and locked. Callers that select an entry in code must also cover the case where it
// is already current, since QComboBox signals nothing when the index stays the same.
void PurchaseWidget::onSupplierPicked(int index)
{
    // Any choice of supplier drops the source order, so a caller that converts an order has to set
    // m_conversionSourceId after this has run.
    m_conversionSourceId.clear();
    if (index > 0) {
        const QString id = comboSupplier->currentData().toString();
        if (id.isEmpty())
            return;
        DatabaseManager& db = DatabaseManager::instance();
        const QVariantMap supplier = db.getSupplier(id);
        editSupName->setText(supplier.value(QStringLiteral("name")).toString());
        editSupPhone->setText(supplier.value(QStringLiteral("phone")).toString());
        editSupName->setReadOnly(true);
        editSupPhone->setReadOnly(true);
        if (lblSupplierDue)
            lblSupplierDue->setText(UiStyle::money(db.getSupplierDue(id)));
    } else {
        editSupName->clear();
        editSupPhone->clear();
        editSupName->setReadOnly(false);
        editSupPhone->setReadOnly(false);
        if (lblSupplierDue)
            lblSupplierDue->setText(UiStyle::moneyOrZero(0, -1));
    }
    reloadPurchaseOrdersForSupplier();
}

void PurchaseWidget::reloadPurchaseOrdersForSupplier()
{
    if (!comboPurchaseOrder || !comboSupplier)
        return;
    // Clearing and refilling moves the current index. With signals live, a slot such as
    // onPurchaseOrderPicked would take the return to entry 0 as "no order" and clear
    // m_conversionSourceId.
    const QSignalBlocker block(comboPurchaseOrder);
    comboPurchaseOrder->clear();
    comboPurchaseOrder->addItem(QStringLiteral("— Select Purchase Order —"), QString());
    const QString supplierId = comboSupplier->currentData().toString();
    if (!supplierId.isEmpty()) {
        for (const QVariantMap& o : PurchaseOrders::getOpenPurchaseOrdersForSupplier(supplierId)) {
            const QString id = o.value(QStringLiteral("order_id")).toString();
            // The label is only for reading; the bare id goes in as item data, which
            // onPurchaseOrderPicked reads and startPurchaseFromOrder searches. The date is cut to
            // ten characters to drop a time of day.
            comboPurchaseOrder->addItem(QStringLiteral("%1  |  %2  |  %3")
                                            .arg(id, o.value(QStringLiteral("order_date")).toString().left(10),
                                                 UiStyle::money(o.value(QStringLiteral("total")).toDouble())),
                                        id);
        }
    }
    comboPurchaseOrder->setCurrentIndex(0);
}

// Unit, conversion rate, variant and batch are not set here and keep the defaults of Line. With
// readItem false, the product record is not consulted, and only serials on the order line can turn
// serial tracking on.
PurchaseWidget::Line PurchaseWidget::lineFromOrder(const QVariantMap& o, bool tracking, bool readItem) const
{
    Line line;
    line.itemId = o.value(QStringLiteral("item_id")).toInt();
    line.name = o.value(QStringLiteral("item_name")).toString();
    line.sku = o.value(QStringLiteral("sku")).toString();
    line.qty = o.value(QStringLiteral("qty")).toDouble();
    line.unitCost = o.value(QStringLiteral("unit_cost")).toDouble();
    // The stored line total is not trusted: the purchase's total and the stock's cost must
    // be the same figure.
    line.lineTotal = line.qty * line.unitCost;
    line.bonusQty = o.value(QStringLiteral("bonus_qty")).toDouble();
    // A serial is matched exactly when scanned, so the blanks around each one go.
    for (const QString& token : o.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','))) {
        const QString serial = token.trimmed();
        // A doubled or trailing comma leaves an empty piece: "A1, ,B2," gives the two serials A1
        // and B2.
        if (!serial.isEmpty())
            line.serials.append(serial);
    }
    if (tracking) {
        if (!line.serials.isEmpty())
            line.trackSerial = true;
        else if (readItem)
            line.trackSerial =
                DatabaseManager::instance().getItem(line.itemId, false).value(QStringLiteral("track_serial")).toInt() != 0;
    }
    return line;
}

void PurchaseWidget::onPurchaseOrderPicked(int index)
{
    // Going back to entry 0 only detaches the form from the order; lines already copied from it
    // stay.
    if (!comboPurchaseOrder || index <= 0) {
        m_conversionSourceId.clear();
        return;
    }
    const QString orderId = comboPurchaseOrder->currentData().toString();
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap header = db.getPurchaseOrder(orderId);
    const QList<QVariantMap> orderLines = db.getPurchaseOrderLines(orderId);
    // The list may have been filled before the order was converted elsewhere, so its status is
    // read again at the moment of picking.
    if (header.isEmpty() || header.value(QStringLiteral("status")).toString() == QLatin1String("Converted")) {
        Dialogs::warning(this, QStringLiteral("Purchase Order"), QStringLiteral("This Purchase Order is no longer available."));
        reloadPurchaseOrdersForSupplier();
        return;
    }
    m_conversionSourceId = orderId;
    // The order replaces the lines entered so far; it does not add to them.
    m_lines.clear();
    m_currentItem.clear();
    if (itemResults)
        itemResults->hide();
    if (selectedItemLabel)
        selectedItemLabel->setText(QStringLiteral("No item selected"));
    editSupName->setText(header.value(QStringLiteral("supplier_name")).toString());
    editSupPhone->setText(header.value(QStringLiteral("supplier_phone")).toString());
    editNotes->setText(header.value(QStringLiteral("notes")).toString());
    spinDiscount->setValue(header.value(QStringLiteral("discount")).toDouble());
    const bool tracking = db.isSerialTrackingEnabled();
    for (const QVariantMap& o : orderLines)
        m_lines.append(lineFromOrder(o, tracking, true));
    refreshLinesTable();
    recalculateTotals();
    spinPaid->setValue(0);
}

void PurchaseWidget::startPurchaseFromOrder(const QString& orderId)
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap header = db.getPurchaseOrder(orderId);
    const QList<QVariantMap> orderLines = db.getPurchaseOrderLines(orderId);
    // Tested before the form is touched, so a failed conversion leaves whatever the form held.
    if (header.isEmpty() || orderLines.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Conversion failed"),
                         QStringLiteral("Purchase Order not found or has no products."));
        return;
    }
    // With no purchase id under edit, onSave stores the form as a new purchase.
    m_editingPurchaseId.clear();
    ensureForm();
    clearForm();
    m_conversionSourceId = orderId;
    reloadSuppliers();
    reloadAccounts();

    const QString supplierId = header.value(QStringLiteral("supplier_id")).toString();
    // A supplier without an entry in the list falls back to entry 0, and the name and phone
    // written further down come from the order itself.
    const int found = qMax(0, m_supplierPicker->entryOf(supplierId));
    if (comboSupplier->currentIndex() != found)
        comboSupplier->setCurrentIndex(found);
    else
        onSupplierPicked(found);
    reloadPurchaseOrdersForSupplier();
    // Not found is -1 and entry 0 is the placeholder, so both leave the combo alone. The blocker
    // keeps the selection from loading the order a second time through onPurchaseOrderPicked.
    const int listed = comboPurchaseOrder->findData(orderId);
    if (listed > 0) {
        const QSignalBlocker block(comboPurchaseOrder);
        comboPurchaseOrder->setCurrentIndex(listed);
    }
    // Set again because onSupplierPicked has cleared it on the way; without this the saved
    // purchase would not mark the order as converted.
    m_conversionSourceId = orderId;

    // Written after the supplier was selected, as that step puts the stored supplier's name and
    // phone in the same fields.
    editSupName->setText(header.value(QStringLiteral("supplier_name")).toString());
    editSupPhone->setText(header.value(QStringLiteral("supplier_phone")).toString());
    editInvoiceNo->clear();
    editNotes->setText(header.value(QStringLiteral("notes")).toString());
    datePurchase->setDate(QDate::currentDate());
    spinDiscount->setValue(header.value(QStringLiteral("discount")).toDouble());
    spinPaid->setValue(0);

    const bool tracking = db.isSerialTrackingEnabled();
    for (const QVariantMap& o : orderLines)
        m_lines.append(lineFromOrder(o, tracking, true));
    refreshLinesTable();
    recalculateTotals();
    spinPaid->setValue(0);
    stack->setCurrentWidget(formPage);
    itemSearch->setFocus();
}
