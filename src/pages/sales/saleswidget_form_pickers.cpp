// The invoice form's customer, account and sales-order pickers, the product search and
// the totals with the payment method.

#include "pages/sales/saleswidget.h"
#include "pages/shared/salesdockit.h"
#include "pages/sales/saleswidget_form_p.h"
#include "pages/sales/salesstyle.h"
#include "pages/shared/customerpicker.h"

#include "data/databasemanager.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <cmath>

using namespace SalesForm;
using namespace SalesStyle;

// ---- Customer, account and sales-order pickers ------------------------------------------------

void SalesWidget::reloadCustomers()
{
    if (!comboCustomer)
        return;
    // The picked customer survives a reload (the page reloads on every visit): the list is
    // refilled quietly and the same customer selected again, so an open invoice keeps its
    // customer, its name fields and its prices. Only a customer that is gone falls back to
    // the walk-in entry, through the customer handler.
    const QString kept = comboCustomer->currentIndex() > 0 ? comboCustomer->currentData(Qt::UserRole).toString()
                                                           : QString();
    // The index before the reload tells two cases apart below. It is -1 only while the combo box
    // has no current entry, as on a first fill, and then the customer handler has to run once to
    // set up the due label, the sales-order list and the prices.
    const int before = comboCustomer->currentIndex();
    // The newest customers and the picked one, one page; the others come up as the user
    // types.
    m_customerPicker->reload();
    // A customer was picked but the reload ended on the walk-in entry, so that customer is gone.
    // When the same customer is selected again neither branch runs, and the lines keep their
    // prices.
    if (!kept.isEmpty() && comboCustomer->currentIndex() == 0)
        onCustomerPicked(0);
    else if (before < 0)
        onCustomerPicked(comboCustomer->currentIndex());
}

void SalesWidget::reloadAccounts()
{
    if (!comboAccount)
        return;
    // "— Select Account —" is no choice: only a real account is kept across the reload.
    const int kept = comboAccount->currentData(Qt::UserRole).toInt();
    // The blocker lives until the function returns, so the clearing, the refilling and the final
    // selection all happen without the combo box emitting index changes.
    const QSignalBlocker block(comboAccount);
    comboAccount->clear();
    comboAccount->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        UiStyle::addAccountChoice(comboAccount, a);
    // An account that is no longer open is not in the refilled list. findData then returns -1 and
    // the choice falls back to the account mapped to the current payment method, if there is one.
    const int idx = kept > 0 ? comboAccount->findData(kept, Qt::UserRole, Qt::MatchExactly) : -1;
    if (idx >= 0)
        comboAccount->setCurrentIndex(idx);
    else if (!m_payMethod.isEmpty())
        applyPaymentAccountMapping(comboAccount, m_payMethod);
}

// Applies a customer to the whole form: due amount, name fields, open sales orders, line prices
// and the price of the product waiting to be added. The index must also be the combo box's current
// one, because reloadSalesOrdersForCustomer() reads the customer from the current entry and not
// from this argument. Index 0 or -1 leaves the id empty and wholesale false, which prices
// everything for a walk-in.
void SalesWidget::onCustomerPicked(int index)
{
    // The lines are repriced and rebuilt: what was typed into them goes in first.
    commitLineEdits();
    DatabaseManager& db = DatabaseManager::instance();
    QString customerId;
    bool wholesale = false;
    if (index <= 0) {
        if (lblCustomerDue)
            lblCustomerDue->setText(UiStyle::moneyOrZero(0, -1));
    } else {
        customerId = comboCustomer->itemData(index, Qt::UserRole).toString();
        if (!customerId.isEmpty()) {
            const QVariantMap c = db.getCustomer(customerId);
            editCustName->setText(c.value(QStringLiteral("name")).toString());
            editCustPhone->setText(c.value(QStringLiteral("phone")).toString());
            if (lblCustomerDue)
                lblCustomerDue->setText(UiStyle::money(db.getCustomerDue(customerId)));
            wholesale = isWholesaleCustomerType(c.value(QStringLiteral("customer_type")).toString());
        }
    }
    // A picked sales order belongs to the previous customer, so the link to it is dropped, while
    // the lines it brought stay. A conversion from another kind of source keeps its link.
    if (m_conversionSourceType == QLatin1String("SaleOrder")) {
        m_conversionSourceId.clear();
        m_conversionSourceType.clear();
    }
    reloadSalesOrdersForCustomer();
    if (!m_lines.isEmpty()) {
        for (Line& line : m_lines) {
            const QVariantMap product = db.getItem(line.itemId, false);
            // A line whose product can't be loaded keeps the price and total it had.
            if (product.isEmpty())
                continue;
            line.unitPrice = effectiveUnitPrice(product, wholesale, customerId);
            // The discount is a percentage of the line. For example, qty 3 at 200 with 10 % off
            // gives 0.9 * 600 = 540.
            line.lineTotal = (1 - line.discountPct / 100.0) * (line.qty * line.unitPrice);
        }
        refreshLinesTable();
        recalculateTotals();
    }
    // The product selected in the search is not a line yet, so the loop above doesn't reach it and
    // its price is set here.
    if (!m_currentItem.isEmpty() && spinPrice)
        spinPrice->setValue(effectiveUnitPrice(m_currentItem, wholesale, customerId));
}

void SalesWidget::reloadSalesOrdersForCustomer()
{
    if (!comboSalesOrder || !comboCustomer)
        return;
    const QString customerId = comboCustomer->currentData(Qt::UserRole).toString();
    // Without the block, clear() and the refill would emit index changes, and a handler such as
    // onSalesOrderPicked() could drop the conversion source in the middle of the rebuild.
    const QSignalBlocker block(comboSalesOrder);
    comboSalesOrder->clear();
    comboSalesOrder->addItem(QStringLiteral("— Select Sales Order —"), QString());
    // A walk-in has no customer id, so the list then holds only the placeholder.
    if (!customerId.isEmpty()) {
        // The visible text is for reading only. The order id stored as the entry's data is what
        // onSalesOrderPicked() uses. The date is cut to its first ten characters and a total of
        // 1250.5 shows as 1250.50.
        for (const QVariantMap& o : DatabaseManager::instance().getOpenSaleOrdersForCustomer(customerId))
            comboSalesOrder->addItem(QStringLiteral("%1  |  %2  |  ৳ %3")
                                         .arg(o.value(QStringLiteral("order_id")).toString(),
                                              o.value(QStringLiteral("order_date")).toString().left(10),
                                              QString::number(o.value(QStringLiteral("total")).toDouble(), 'f', 2)),
                                     o.value(QStringLiteral("order_id")).toString());
    }
    comboSalesOrder->setCurrentIndex(0);
}

// Turns a stored sales order into the lines of this invoice, replacing what was there. Going back
// to the placeholder only unlinks the order; the lines already loaded remain.
void SalesWidget::onSalesOrderPicked(int index)
{
    if (!comboSalesOrder || index <= 0) {
        if (m_conversionSourceType == QLatin1String("SaleOrder")) {
            m_conversionSourceId.clear();
            m_conversionSourceType.clear();
        }
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    const QString orderId = comboSalesOrder->itemData(index, Qt::UserRole).toString();
    const QVariantMap order = db.getSaleOrder(orderId);
    const QList<QVariantMap> orderLines = db.getSaleOrderLines(orderId);
    // The list may be older than the database, so the order is read again and checked before the
    // lines, notes and discount are touched. A refused order leaves them as they were.
    if (order.isEmpty() || order.value(QStringLiteral("status")).toString() == QLatin1String("Converted")) {
        Dialogs::warning(this, QStringLiteral("Sales Order"), QStringLiteral("This Sales Order is no longer available."));
        reloadSalesOrdersForCustomer();
        return;
    }
    m_conversionSourceId = orderId;
    m_conversionSourceType = QStringLiteral("SaleOrder");
    m_lines.clear();
    m_currentItem.clear();
    if (itemResults)
        itemResults->hide();
    editNotes->setText(order.value(QStringLiteral("notes")).toString());
    spinDiscount->setValue(order.value(QStringLiteral("discount")).toDouble());
    const bool tracking = db.isSerialTrackingEnabled();
    for (const QVariantMap& ol : orderLines) {
        Line line;
        line.itemId = ol.value(QStringLiteral("item_id")).toInt();
        line.name = ol.value(QStringLiteral("item_name")).toString();
        line.sku = ol.value(QStringLiteral("sku")).toString();
        line.qty = ol.value(QStringLiteral("qty")).toDouble();
        // Price and total come from the order as agreed, not from the customer price rule and not
        // recomputed from the quantity.
        line.unitPrice = ol.value(QStringLiteral("unit_price")).toDouble();
        line.lineTotal = ol.value(QStringLiteral("line_total")).toDouble();
        line.bonusQty = qMax(0.0, ol.value(QStringLiteral("bonus_qty")).toDouble());
        // Without trimming, the parts are kept as stored, blanks included.
        line.serials = splitSerials(ol.value(QStringLiteral("serial_no")).toString(), false);
        // Unit, purchase price and the tracking flag come from the product as it is now. If the
        // product can't be loaded they become 0 or empty, and the line is still added.
        const QVariantMap product = db.getItem(line.itemId, false);
        line.saleUnitId = product.value(QStringLiteral("unit_id")).toInt();
        line.saleUnitShort = product.value(QStringLiteral("unit_short")).toString();
        // Serials on the order make the line tracked even if the product's own flag is off, but
        // nothing is tracked while the global setting is off.
        line.trackSerial = tracking && (!line.serials.isEmpty() || product.value(QStringLiteral("track_serial")).toInt() != 0);
        line.purchasePrice = product.value(QStringLiteral("purchase_price")).toDouble();
        m_lines.append(line);
    }
    refreshLinesTable();
    recalculateTotals();
}

// ---- Product search ---------------------------------------------------------------------------

void SalesWidget::onSearchItem()
{
    searchAndShowItems(itemSearch->text().trimmed());
}

// Fills the result list and remembers the first row whose SKU equals the query, ignoring case.
// With no such row exact stays -1.
void SalesWidget::searchAndShowItems(const QString& query)
{
    const QList<QVariantMap> items = SalesDocKit::findProducts(itemResults, query);
    const bool tracking = DatabaseManager::instance().isSerialTrackingEnabled();
    const bool costShown = SalesDocKit::costShown();
    int exact = -1;
    for (const QVariantMap& it : items) {
        if (it.value(QStringLiteral("is_active")).toInt() == 0)
            continue;
        const QString name = it.value(QStringLiteral("name")).toString();
        // The row number comes from the table and not from the loop, since inactive products are
        // skipped and the two would drift apart.
        const int row = SalesDocKit::addResultRow(
            itemResults, it,
            costShown ? LanguageManager::currentText(QStringLiteral("%1\nPurchase: %2"))
                            .arg(name, UiStyle::money(it.value(QStringLiteral("purchase_price")).toDouble()))
                      : name,
            it.value(QStringLiteral("sale_price")).toDouble(), tracking);
        if (exact < 0 && it.value(QStringLiteral("sku")).toString().compare(query, Qt::CaseInsensitive) == 0)
            exact = row;
    }
    SalesDocKit::offerResults(itemSearchBox(), exact);
}

void SalesWidget::positionItemResults()
{
    SalesDocKit::placeResultsBelow(itemResults, itemSearch, prodCard);
}

// Bundles the search widgets with the form's callbacks for the shared search code. It hands out a
// pointer to m_currentItem and lambdas that capture this, so the result must not be used after the
// widget is gone.
SalesDocKit::ItemSearch SalesWidget::itemSearchBox()
{
    return SalesDocKit::itemSearch(
        itemSearch, itemResults, prodCard, &m_currentItem, [this] { onSearchItem(); },
        [this](int row) { onItemActivated(row, 0); }, [this] { onAddLine(); });
}

void SalesWidget::onItemActivated(int row, int)
{
    // The product id sits in the first column's cell, so a row without that cell is ignored.
    if (row < 0 || !itemResults->item(row, 0))
        return;
    const int id = itemResults->item(row, 0)->data(Qt::UserRole).toInt();
    // The full record is loaded by id. If the product has vanished since the search, the earlier
    // selection stays.
    const QVariantMap record = DatabaseManager::instance().getItem(id, false);
    if (!record.isEmpty())
        selectItem(record);
}

// Makes a product the current one and prepares the entry fields for it. Nothing enters m_lines
// here.
void SalesWidget::selectItem(const QVariantMap& item)
{
    m_currentItem = item;
    selectedItemLabel->setText(QStringLiteral("%1   [%2]").arg(item.value(QStringLiteral("name")).toString(),
                                                              item.value(QStringLiteral("sku")).toString()));
    lblPurchase->setText(QStringLiteral("Purchase: %1").arg(UiStyle::money(item.value(QStringLiteral("purchase_price")).toDouble())));
    if (item.value(QStringLiteral("item_type")).toString() == QLatin1String("Service"))
        lblStock->setText(QStringLiteral("Service"));
    else
        lblStock->setText(QStringLiteral("Stock: %1").arg(UiStyle::stockQty(
            item.value(QStringLiteral("stock")).toDouble(), item.value(QStringLiteral("unit_short")).toString(),
            item.value(QStringLiteral("conversion_rate")).toDouble(),
            item.value(QStringLiteral("secondary_unit_short")).toString())));
    const QString warranty = item.value(QStringLiteral("warranty_name")).toString();
    // Both a valid warranty id and a name are needed; with either one missing the label says None.
    lblWarranty->setText(item.value(QStringLiteral("warranty_id")).toInt() >= 1 && !warranty.isEmpty()
                             ? QStringLiteral("Warranty: ") + warranty
                             : QStringLiteral("Warranty: None"));
    const CustomerContext ctx = customerContext(comboCustomer);
    spinPrice->setValue(effectiveUnitPrice(item, ctx.wholesale, ctx.customerId));
    // Tracking needs both the global setting and the product's flag. Such a product is entered
    // with quantity 1 and the quantity field is locked.
    const bool serial = DatabaseManager::instance().isSerialTrackingEnabled()
        && item.value(QStringLiteral("track_serial")).toInt() != 0;
    const bool grocery = UiStyle::groceryBusinessMode();
    spinQty->setRange(grocery ? 0.001 : 0.01, 100000);
    spinQty->setDecimals(serial ? 0 : (grocery ? 3 : 2));
    spinQty->setSingleStep(grocery ? 0.001 : 1);
    spinQty->setValue(1);
    spinQty->setEnabled(!serial);
    btnAddLine->setEnabled(true);
    itemResults->hide();
    // The search text stays but is selected, so the next typing replaces it.
    itemSearch->selectAll();
}

QStringList SalesWidget::originalSerialsFor(int itemId) const
{
    // Original serials exist only while a stored sale is being edited; a new invoice gets an empty
    // list.
    if (m_editSaleId.isEmpty())
        return {};
    return QStringList(m_editOriginalSerials.value(itemId));
}

double SalesWidget::originalQtyFor(int itemId) const
{
    if (m_editSaleId.isEmpty())
        return 0.0;
    // A product that was not on the stored sale counts as 0.
    return m_editOriginalQty.value(itemId, 0.0);
}

// ---- Totals and payment method ------------------------------------------------------------------

void SalesWidget::recalculateTotals()
{
    double subtotal = 0;
    double purchase = 0;
    for (const Line& l : std::as_const(m_lines)) {
        subtotal += l.lineTotal;
        // The purchase total uses the sold quantity only; bonus units are not counted.
        purchase += l.qty * l.purchasePrice;
    }
    const double discount = spinDiscount ? spinDiscount->value() : 0.0;
    // A discount larger than the lines can't make the total negative: 500 less 600 gives 0.
    const double total = qMax(0.0, subtotal - discount);
    const bool conversionDraft = m_editSaleId.isEmpty() && !m_conversionSourceId.isEmpty();
    // An advance counts only on a new invoice made from a source document, and never above the
    // total: an advance of 800 on a total of 500 applies 500.
    const double advanceApplied = conversionDraft ? qMin(m_conversionAdvanceAmount, total) : 0.0;

    if (spinPaid) {
        const double current = spinPaid->value();
        // A user's edit is recognised by comparing with the last automatic value: if that was 500
        // and the field now holds 450, the amount is the user's and is left alone from here on. An
        // empty invoice doesn't count as edited.
        if (!m_paidAmountEdited && !m_lines.isEmpty() && std::fabs(current - m_lastAutoPaidAmount) > kPaidEditEps)
            m_paidAmountEdited = true;
        if (!m_paidAmountEdited) {
            const double payable = qMax(0.0, total - advanceApplied);
            if (std::fabs(current - payable) > kPaidEditEps) {
                // Setting the value must not emit a change, or a connected onPaidChanged() would
                // call back into this function before m_lastAutoPaidAmount is updated.
                const QSignalBlocker block(spinPaid);
                spinPaid->setValue(payable);
            }
            m_lastAutoPaidAmount = payable;
        }
    }
    // Read again because the block above may have just changed it. With total 1000, advance 300
    // and paid 500 the due is 200; paying too much gives 0.
    const double paid = spinPaid ? spinPaid->value() : 0.0;
    const double due = qMax(0.0, total - advanceApplied - paid);

    if (formPage) {
        // The payment card is found by its object name, so renaming that frame would stop it from
        // following the amount. It hides once there are lines and nothing is paid.
        if (auto* payCard = formPage->findChild<QFrame*>(QStringLiteral("payCard")))
            payCard->setVisible(paid > kMoneyEps || m_lines.isEmpty());
    }
    if (lblSubtotal)
        lblSubtotal->setText(UiStyle::money(subtotal));
    if (lblPurchaseTotal)
        lblPurchaseTotal->setText(UiStyle::money(purchase));
    if (lblDiscountTotal)
        lblDiscountTotal->setText(UiStyle::money(discount));
    if (lblTotalAmount)
        lblTotalAmount->setText(UiStyle::money(total));
    if (lblDueAmount)
        lblDueAmount->setText(UiStyle::money(due));
    if (lblAdvanceHint && conversionDraft && m_conversionAdvanceAmount > kMoneyEps) {
        lblAdvanceHint->setText(QStringLiteral("Advance received: %1  |  Applied to this invoice: %2  |  Remaining payable: "
                                               "%3. Enter the additional amount you collect now in Paid Amount.")
                                    .arg(UiStyle::money(m_conversionAdvanceAmount), UiStyle::money(advanceApplied),
                                         UiStyle::money(qMax(0.0, total - advanceApplied))));
        lblAdvanceHint->show();
    }
    if (lblItemsCount)
        lblItemsCount->setText(LanguageManager::currentText(QStringLiteral("Total Items: %1")).arg(m_lines.size()));
    if (lblLinesTotal)
        lblLinesTotal->setText(LanguageManager::currentText(QStringLiteral("Total Amount:  %1")).arg(UiStyle::money(total)));
}

// Selects a payment method everywhere it shows: the stored value, the combo box, the quick buttons
// and the mapped account.
void SalesWidget::setPaymentMethod(const QString& method)
{
    DatabaseManager& db = DatabaseManager::instance();
    QString m = method;
    // "Due" is accepted without asking the database. Any other method that is disabled gives way
    // to the first enabled one, or to an empty string if none is enabled.
    if (m != QLatin1String("Due") && !db.isPaymentMethodEnabled(m)) {
        const QStringList enabled = db.enabledPaymentMethods(QStringList());
        m = enabled.isEmpty() ? QString() : enabled.first();
    }
    m_payMethod = m;
    if (comboPay) {
        for (int i = 0; i < comboPay->count(); ++i) {
            // A prefix match finds the entry even when its label carries more text after the
            // method name. The first match wins.
            if (comboPay->itemText(i).startsWith(m, Qt::CaseInsensitive)) {
                const QSignalBlocker block(comboPay);
                comboPay->setCurrentIndex(i);
                break;
            }
        }
    }
    const std::pair<QPushButton*, const char*> buttons[] = {
        {btnPayCash, "Cash"}, {btnPayCard, "Card"}, {btnPayBkash, "bKash"}, {btnPayNagad, "Nagad"}, {btnPayBank, "Bank"}};
    // Runs over all five buttons so that the old one is released too. "Due" or an empty method
    // leaves them all unchecked.
    for (const auto& [button, name] : buttons) {
        if (button)
            button->setChecked(m == QLatin1String(name));
    }
    if (!m.isEmpty())
        applyPaymentAccountMapping(comboAccount, m);
}

void SalesWidget::onPaidChanged()
{
    recalculateTotals();
}

void SalesWidget::onDiscountChanged()
{
    recalculateTotals();
}

void SalesWidget::onRemoveLine()
{
    // Table rows and m_lines share the same order, so the row is used directly as the index.
    // currentRow() is -1 when nothing is selected.
    const int row = linesTable->currentRow();
    if (row < 0 || row >= m_lines.size())
        return;
    m_lines.removeAt(row);
    refreshLinesTable();
    recalculateTotals();
}
