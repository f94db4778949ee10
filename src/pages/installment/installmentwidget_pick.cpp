// Choosing the contract's customer and finding its products: the customer box and what a
// pick fills in and reprices, the product search with its floating results list, and the
// hand-over of a chosen product, with its serials or sales unit, to the cart.

#include "pages/installment/installmentwidget.h"

#include "data/catalogue/itemcodereads.h"
#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/sales/serialpickdialog.h"
#include "pages/shared/customerpicker.h"
#include "pages/shared/itempickdialogs.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

// A product sold by serial number: only while the shop tracks serials at all.
bool instTracksSerials(const QVariantMap& item, bool trackingOn)
{
    // The shop-wide switch wins: with tracking off, an item flagged for serials is sold by
    // quantity like the others. A record without the flag reads as 0 and counts as untracked.
    return trackingOn && item.value(QStringLiteral("track_serial")).toInt() != 0;
}

} // namespace

// ---- Customer ---------------------------------------------------------------------------

void InstallmentWidget::loadCustomers()
{
    // Both the box and its picker must exist, as the picker is what fills the box.
    if (!customerCombo || !m_customerPicker)
        return;
    // The list starts again from the placeholder; what the fields hold stays.
    const QSignalBlocker quiet(customerCombo);
    // The blocker keeps these index changes from announcing a pick, so reloading the list neither
    // reprices the cart nor touches the name and phone fields.
    customerCombo->setCurrentIndex(0);
    m_customerPicker->reload();
    customerCombo->setCurrentIndex(0);
    // The box is editable, so its text is set as well as its index: it shows the placeholder from
    // its first character, whatever was typed before.
    customerCombo->setEditText(customerCombo->itemText(0));
    customerCombo->lineEdit()->setCursorPosition(0);
}

// Picks a customer from code by id. False means that the box is not built or the id is not in the
// list, and then nothing has changed.
bool InstallmentWidget::selectCustomer(const QString& customerId)
{
    if (!customerCombo || !m_customerPicker)
        return false;
    const int index = m_customerPicker->entryOf(customerId);
    if (index < 0)
        return false;
    // A combo box sends no change signal when it is given the index it already has, so the pick is
    // applied by a direct call. Without it, choosing the same customer again would leave the
    // fields and prices as they were.
    if (index == customerCombo->currentIndex())
        onCustomerPicked(index);
    else
        customerCombo->setCurrentIndex(index);
    return true;
}

// Entry 0 is the placeholder and -1 means no entry, so both give an empty id. Callers take an
// empty id to mean that no customer is chosen.
QString InstallmentWidget::currentCustomerId() const
{
    if (!customerCombo || customerCombo->currentIndex() <= 0)
        return QString();
    return customerCombo->currentData(Qt::UserRole).toString();
}

// Reads the customer afresh on each call, so a type changed elsewhere is seen. Without a chosen
// customer the answer is false and retail pricing applies.
bool InstallmentWidget::currentCustomerIsWholesale() const
{
    const QString id = currentCustomerId();
    if (id.isEmpty())
        return false;
    return InstUi::isWholesaleCustomerType(
        DatabaseManager::instance().getCustomer(id).value(QStringLiteral("customer_type")).toString());
}

// The price for whoever is chosen in the box at the moment of the call. onCustomerPicked does not
// use it; it passes the customer it has just read, which saves reading the record again for each
// line.
double InstallmentWidget::customerPrice(const QVariantMap& item) const
{
    return InstUi::effectiveUnitPrice(item, currentCustomerIsWholesale(), currentCustomerId());
}

// Applies a pick in two steps: first the customer's name, phone and due, then new prices for the
// cart and for the product waiting to be added. A negative index, which a combo box reports when
// it has no current entry, is ignored.
void InstallmentWidget::onCustomerPicked(int index)
{
    if (index < 0 || !customerCombo)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    // These defaults stand when the placeholder is picked, so the repricing below also runs for
    // "no customer" and takes the lines back from a wholesale or customer price.
    bool wholesale = false;
    QString customerId;
    if (index == 0) {
        // Only the due is reset for the placeholder; the name and phone fields keep what they
        // hold.
        if (lblCustomerDue)
            lblCustomerDue->setText(UiStyle::moneyOrZero(0, -1));
    } else {
        customerId = customerCombo->itemData(index, Qt::UserRole).toString();
        if (!customerId.isEmpty()) {
            const QVariantMap customer = dm.getCustomer(customerId);
            customerNameEdit->setText(customer.value(QStringLiteral("name")).toString());
            customerPhoneEdit->setText(customer.value(QStringLiteral("phone")).toString());
            // A long name shows from its start in the narrow fields.
            for (QLineEdit* edit : {customerNameEdit, customerPhoneEdit, customerCombo->lineEdit()})
                edit->setCursorPosition(0);
            if (lblCustomerDue)
                lblCustomerDue->setText(
                    UiStyle::money(dm.getCustomerStats(customerId).value(QStringLiteral("due_amount")).toDouble()));
            wholesale = InstUi::isWholesaleCustomerType(customer.value(QStringLiteral("customer_type")).toString());
        }
    }
    // Every line takes this customer's price, over any price typed into it.
    if (!cartLines.isEmpty()) {
        // The loop works on references, so the lines change in place. An item that can no longer
        // be read keeps its old price instead of dropping to zero, and recomputeLine must follow
        // the new unit price so that the line's derived amounts match it.
        for (QVariantMap& line : cartLines) {
            const QVariantMap item = dm.getItem(line.value(QStringLiteral("item_id")).toInt(), false);
            if (item.isEmpty())
                continue;
            line.insert(QStringLiteral("unit_price"), InstUi::effectiveUnitPrice(item, wholesale, customerId));
            InstUi::recomputeLine(line);
        }
        // Redrawn once after the loop, not once per line.
        refreshProductCart();
    }
    // The product chosen but not yet added is repriced as well; otherwise it would go into the
    // cart at the previous customer's price.
    if (!selectedProduct.isEmpty() && productPriceSpin)
        productPriceSpin->setValue(InstUi::effectiveUnitPrice(selectedProduct, wholesale, customerId));
}

// ---- Product search -----------------------------------------------------------------------

void InstallmentWidget::onProductSearchChanged(const QString& text)
{
    // Fewer than two characters after trimming is no search: "a" or blanks close the list. The
    // chosen product is dropped too, so pressing Add after clearing the box asks for a selection.
    const QString query = text.trimmed();
    if (query.size() < 2) {
        productResultsTable->hide();
        productResultsTable->setRowCount(0);
        selectedProduct.clear();
        return;
    }
    refreshProductResults(query);
}

// Takes one of two paths. A text that equals a SKU adds the product and leaves the list closed;
// other text fills the floating list for the user to choose from.
void InstallmentWidget::refreshProductResults(const QString& query)
{
    productResultsTable->setRowCount(0);
    if (query.isEmpty()) {
        productResultsTable->hide();
        return;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    // A SKU typed or scanned in full goes on the contract without a click. It is looked up
    // through the SKU index first: a search of the same text would read the whole
    // catalogue for the other rows it lists, which are then put away unseen.
    if (const QVariantMap exact = ItemCodeReads::listedItemBySku(query); !exact.isEmpty()) {
        // The lookup's row is used only for its id. selectProduct is given the record from
        // getItem, the same source onProductActivated uses, so both ways of choosing a product
        // fill the same fields.
        const QVariantMap record = dm.getItem(exact.value(QStringLiteral("id")).toInt(), false);
        if (!record.isEmpty())
            selectProduct(record);
        if (!selectedProduct.isEmpty())
            onAddProduct();
        productResultsTable->hide();
        return;
    }
    const QList<QVariantMap> items = dm.getAllItems(query, 0, 0, false, QString(), 0, -1, -1, 40, false);
    // Read once before the loop and passed to the serial test for each row.
    const bool tracking = dm.isSerialTrackingEnabled();
    int exactRow = -1;
    for (const QVariantMap& item : items) {
        // An item whose row has no is_active value counts as active.
        if (item.value(QStringLiteral("is_active"), 1).toInt() == 0)
            continue;
        // Skipped items make the table's rows differ from the list's positions: if the first item
        // is inactive, the second one lands in row 0. exactRow therefore holds a table row.
        const int row = productResultsTable->rowCount();
        productResultsTable->insertRow(row);
        auto* name = new QTableWidgetItem(
            QStringLiteral("%1\nPurchase: %2")
                .arg(item.value(QStringLiteral("name")).toString(),
                     UiStyle::money(item.value(QStringLiteral("purchase_price")).toDouble())));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        // onProductActivated reads the id from this column, so it has to stay on the item in
        // column 0.
        name->setData(Qt::UserRole, item.value(QStringLiteral("id")).toInt());
        productResultsTable->setItem(row, 0, name);
        const QString sku = item.value(QStringLiteral("sku")).toString();
        productResultsTable->setItem(row, 1, new QTableWidgetItem(sku));
        auto* stock = new QTableWidgetItem;
        // A service has no stock to count, so it shows a dash and no colour.
        if (item.value(QStringLiteral("item_type")).toString() == QLatin1String("Service")) {
            stock->setText(QStringLiteral("—"));
        } else {
            const double onHand = item.value(QStringLiteral("stock")).toDouble();
            stock->setText(UiStyle::stockQty(onHand, item.value(QStringLiteral("unit_short")).toString(),
                                             item.value(QStringLiteral("conversion_rate")).toDouble(),
                                             item.value(QStringLiteral("secondary_unit_short")).toString()));
            // Zero and below are red, and anything above zero is green, even a fraction of a unit.
            stock->setForeground(QColor(onHand <= 0 ? QStringLiteral("#dc3545") : QStringLiteral("#28a745")));
        }
        productResultsTable->setItem(row, 2, stock);
        productResultsTable->setItem(
            row, 3, new QTableWidgetItem(UiStyle::money(item.value(QStringLiteral("sale_price")).toDouble())));
        productResultsTable->setItem(
            row, 4, new QTableWidgetItem(instTracksSerials(item, tracking) ? QStringLiteral("Yes") : QStringLiteral("No")));
        // Letter case is ignored, so "ab-1" matches "AB-1", and the first matching row is kept.
        if (exactRow < 0 && sku.compare(query, Qt::CaseInsensitive) == 0)
            exactRow = row;
    }
    if (exactRow < 0) {
        // An empty result hides the list instead of leaving an empty frame over the form. Placing
        // it is worth doing only when it really shows.
        productResultsTable->setVisible(productResultsTable->rowCount() > 0);
        if (productResultsTable->isVisible())
            positionProductResults();
        return;
    }
    // A SKU typed or scanned in full goes on the contract without a click.
    onProductActivated(exactRow, 0);
    if (!selectedProduct.isEmpty())
        onAddProduct();
    // The rows are cleared only after the product was handed over, because onProductActivated
    // reads the id out of them.
    productResultsTable->setRowCount(0);
    productResultsTable->hide();
}

// Lays the list just under the search box, in prodCard's coordinates and as wide as the box.
void InstallmentWidget::positionProductResults()
{
    if (!productResultsTable || !productSearchEdit || !prodCard)
        return;
    const QPoint anchor = productSearchEdit->mapTo(prodCard, QPoint(0, productSearchEdit->height()));
    int height = productResultsTable->maximumHeight();
    // With a card 400 high and the box ending at 100, the room is 290, so a list allowed 320 is
    // cut to 290. With only 40 left it still gets 60, enough to stay usable.
    const int room = prodCard->height() - anchor.y() - 10;
    if (room < height)
        height = qMax(60, room);
    productResultsTable->setGeometry(anchor.x(), anchor.y() + 4, productSearchEdit->width(), height);
    // Raised last, so the list lies over the card's other widgets and is not hidden behind them.
    productResultsTable->raise();
}

// Reads the full record by id, so prices and units are current at the moment of choosing. If the
// item can no longer be read, the earlier choice stays.
void InstallmentWidget::onProductActivated(int row, int)
{
    if (row < 0 || !productResultsTable->item(row, 0))
        return;
    const int id = productResultsTable->item(row, 0)->data(Qt::UserRole).toInt();
    const QVariantMap record = DatabaseManager::instance().getItem(id, false);
    if (!record.isEmpty())
        selectProduct(record);
}

// Makes the item the one that onAddProduct will add, and sets price and quantity to suit it. It
// adds nothing to the cart by itself.
void InstallmentWidget::selectProduct(const QVariantMap& item)
{
    selectedProduct = item;
    productPriceSpin->setValue(customerPrice(item));
    const bool serial = instTracksSerials(item, DatabaseManager::instance().isSerialTrackingEnabled());
    // Set before the value, because the spin box rounds to its decimals. An item with serials is
    // held at 1 and its box disabled, as its quantity comes from the serials picked later; others
    // accept fractions such as 2.50.
    productQtySpin->setDecimals(serial ? 0 : 2);
    productQtySpin->setValue(1);
    productQtySpin->setEnabled(!serial);
    productResultsTable->hide();
    // The next typing replaces the text.
    productSearchEdit->selectAll();
}

// Sends the chosen product to the cart by one of three ways: by serial numbers, by a chosen sales
// unit, or by the plain quantity. Serials are tested first, so a tracked item with a second unit
// still asks for serials. Cancelling a dialog leaves the cart alone.
void InstallmentWidget::onAddProduct()
{
    if (selectedProduct.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Select item"), QStringLiteral("Search and select a product first."));
        productSearchEdit->setFocus();
        return;
    }
    // A copy, because the dialogs below run their own event loop while selectedProduct is a member
    // that other handlers replace or clear.
    const QVariantMap product = selectedProduct;
    const int itemId = product.value(QStringLiteral("id")).toInt();
    if (instTracksSerials(product, DatabaseManager::instance().isSerialTrackingEnabled())) {
        // The serials already on the contract are not offered again, in any letter case.
        QSet<QString> used;
        // Serials are gathered from this item's lines only, since another item may carry the same
        // number. In upper case "sn-7" and "SN-7" become one entry.
        for (const QVariantMap& line : std::as_const(cartLines)) {
            if (line.value(QStringLiteral("item_id")).toInt() != itemId)
                continue;
            for (const QString& serial : line.value(QStringLiteral("serials")).toStringList())
                used.insert(serial.toUpper());
        }
        SerialPickDialog picker(itemId, product.value(QStringLiteral("name")).toString(), used, this);
        if (Dialogs::exec(&picker) != QDialog::Accepted)
            return;
        const QStringList serials = picker.selectedSerials();
        // The serials themselves say how many are sold, so the quantity is passed as 0 with a rate
        // of 1. Accepting the dialog with none picked adds no line.
        if (!serials.isEmpty())
            addCartLine(product, serials, 0, 1.0, 0.0);
        return;
    }
    // Both a second unit and a positive rate are needed; with a rate of zero there is nothing to
    // convert by, and the item is sold in its own unit.
    if (product.value(QStringLiteral("secondary_unit_id")).toInt() > 0
        && product.value(QStringLiteral("conversion_rate")).toDouble() > 0) {
        UnitQtyDialog units(product, QStringLiteral("Select Sales Unit"), 3, this);
        units.setMinimumWidth(430);
        if (Dialogs::exec(&units) != QDialog::Accepted)
            return;
        // Unit, rate and quantity all come from the dialog, so the page's quantity box plays no
        // part here.
        addCartLine(product, {}, units.unitId(), units.rate(), units.quantity());
        return;
    }
    // The item's own unit converts one to one, hence the rate of 1.0, and this is the only way
    // that uses the quantity typed on the page.
    addCartLine(product, {}, product.value(QStringLiteral("unit_id")).toInt(), 1.0, productQtySpin->value());
}
