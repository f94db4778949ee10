/*
 * Turns the cart lines and the header boxes into a stored order, and a stored order into a paid
 * sale. The cart and m_editOrderId are the shared state: an id above zero sends placeOrder down
 * the update path, zero makes it create a new order. startEdit loads an order into the page and
 * sets that id, and stopEdit clears it again, while duplicateOrder copies the lines alone. A quick
 * order runs straight from placeOrder into completeOrder, which asks for the payment and hands it
 * to the service. Records are read and written through the service, so a refusal there leaves the
 * cart as it was.
 */
#include "pages/restaurant/restaurantwidget.h"

#include "data/databasemanager.h"
#include "pages/restaurant/restaurantkit.h"
#include "pages/shared/customerpicker.h"
#include "restaurant/restaurantprint.h"
#include "restaurant/restaurantservice.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

// Turning the cart into an order (placing, updating a running one, copying an earlier one)
// and billing an order through the payment dialog.

namespace RK = RestaurantKit;

namespace {

Restaurant::RestaurantService& orderService()
{
    return Restaurant::RestaurantService::instance();
}

// Up to six significant digits without trailing zeros, so a service charge of 5.0 shows as 5 and
// 7.5 stays 7.5.
QString shortNumber(double v)
{
    return QString::number(v, 'g', 6);
}

// The cart line of an order item: the VAT back as a percentage of the line.
QVariantMap lineFromItem(const QVariantMap& item)
{
    // The item stores its VAT as an amount while a cart line carries a percentage, so the rate is
    // worked back from quantity times unit price. Two pieces at 150 with 15 VAT give 15 / 300 *
    // 100 = 5 percent. A line worth nothing has no rate to work back and gets 0, which also avoids
    // a division by zero.
    const double qty = item.value(QStringLiteral("qty")).toDouble();
    const double price = item.value(QStringLiteral("unit_price")).toDouble();
    const double base = qty * price;
    QVariantMap line;
    for (const char* key : {"item_id", "name", "kitchen_station", "portion", "modifiers", "notes"})
        line.insert(QLatin1String(key), item.value(QLatin1String(key)));
    line.insert(QStringLiteral("qty"), qty);
    line.insert(QStringLiteral("unit_price"), price);
    line.insert(QStringLiteral("vat_percent"), base > 0 ? item.value(QStringLiteral("vat")).toDouble() / base * 100.0 : 0.0);
    return line;
}

// Cancelled items stay among an order's items, so each loop that rebuilds a cart or counts dishes
// has to leave them out with this test.
bool isCancelledItem(const QVariantMap& item)
{
    return item.value(QStringLiteral("kitchen_status")).toString() == QLatin1String("Cancelled");
}

} // namespace

QVariantMap RestaurantWidget::chosenCustomer() const
{
    // An editable box keeps its current index while another name is typed over it, so the index
    // alone does not prove a choice. The entry counts as chosen when its text still equals the
    // name. Entry 2 picked and then overtyped with another name gives an empty id and the typed
    // name.
    const QString name = m_customer->currentText().trimmed();
    // The chosen entry's customer, so two customers of one name are never mixed up; a
    // typed name that is not the chosen entry is a walk-in's.
    QString customerId;
    const int ci = m_customer->currentIndex();
    const bool chosenEntry = ci >= 0 && m_customer->itemText(ci) == name;
    if (chosenEntry)
        customerId = m_customer->itemData(ci).toString();
    // The walk-in entry reads in the window's language; the order keeps the one word.
    const bool walkIn = name.isEmpty() || (chosenEntry && ci == 0 && customerId.isEmpty());
    // The id is empty both for the walk-in entry and for a typed name; the two differ in
    // customer_name. The type goes through ComboKeys, not through the text on display.
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), walkIn ? QStringLiteral("Walk-In") : name},
            {QStringLiteral("customer_type"), ComboKeys::key(m_customerType)}};
}

void RestaurantWidget::resetCustomer()
{
    // Entry 0 is the walk-in entry of the customer box and the starting entry of the type box.
    // Null or empty boxes are skipped.
    if (m_customer && m_customer->count() > 0)
        m_customer->setCurrentIndex(0);
    if (m_customerType && m_customerType->count() > 0)
        m_customerType->setCurrentIndex(0);
}

// Waiter, table, persons and service charge are closed during an edit because updateOrderItems is
// given the lines and the customer and nothing else from the header. A change made in those boxes
// would not reach the stored order.
void RestaurantWidget::setHeaderLocked(bool locked)
{
    // The customer stays open: an order being edited may be put on another customer's name.
    for (QWidget* w : {static_cast<QWidget*>(m_waiter), static_cast<QWidget*>(m_table),
                       static_cast<QWidget*>(m_personBtn), static_cast<QWidget*>(m_scEdit)}) {
        if (w)
            w->setEnabled(!locked);
    }
}

// Checks come first and cost nothing: each refusal returns before a record is written and leaves
// the cart in place. An edit is handled next and returns on its own, so the waiter and table
// checks and the new header below belong to new orders alone.
void RestaurantWidget::placeOrder(bool quick)
{
    if (!RK::perm(QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.create"))) {
        RK::toast(this, QStringLiteral("You do not have permission to create restaurant orders."), true);
        return;
    }
    if (m_cartLines.isEmpty()) {
        RK::toast(this,
                  m_editOrderId > 0
                      ? QStringLiteral("An order must keep at least one item. Use Delete / Cancel on the order to remove it.")
                      : QStringLiteral("Cart is empty. Tap a product to add it."),
                  true);
        return;
    }
    Restaurant::RestaurantService& service = orderService();
    QString err;
    // The edit branch does not look at quick, and startEdit disables the quick button for as long
    // as the edit lasts.
    if (m_editOrderId > 0) {
        if (!service.updateOrderItems(m_editOrderId, m_cartLines, &err, chosenCustomer())) {
            RK::toast(this, err.isEmpty() ? QStringLiteral("Failed") : err, true);
            return;
        }
        // Lines the edit added go to the kitchen; an order with nothing new has no ticket.
        QString kotErr;
        service.sendKot(m_editOrderId, QString(), &kotErr);
        // The order number must be read before stopEdit, which sets m_editOrderId to 0 and with it
        // loses the order to look up.
        const QString no = service.orderById(m_editOrderId).value(QStringLiteral("order_no")).toString();
        stopEdit();
        clearCart();
        resetCustomer();
        RK::toast(this, LanguageManager::currentText(QStringLiteral("Order #%1 updated")).arg(no), false);
        onTab(1);
        return;
    }
    // An order at a table needs both a waiter with an id above zero and a selected table. A quick
    // order skips both checks, though a waiter who happens to be chosen is still recorded on it.
    if (!quick) {
        if (!m_waiter || m_waiter->currentData().toInt() <= 0) {
            RK::toast(this, QStringLiteral("Please select a waiter."), true);
            return;
        }
        if (!m_table || m_table->currentIndex() < 0) {
            RK::toast(this, QStringLiteral("Please select a table."), true);
            return;
        }
    }
    const QVariantMap customer = chosenCustomer();
    const bool waiterChosen = m_waiter && m_waiter->currentIndex() >= 0 && m_waiter->currentData().toInt() > 0;
    // A takeaway sits at no table: its persons must not fill a table's seats.
    const int tableId = (!quick && m_table->currentIndex() >= 0) ? m_table->currentData().toInt() : 0;
    // Text that does not parse as a number, an empty field included, means a service charge of 0
    // percent.
    bool scOk = false;
    double sc = m_scEdit->text().toDouble(&scOk);
    if (!scOk)
        sc = 0.0;
    // Names are stored beside the ids of customer, waiter and table. A missing waiter or table is
    // id 0 with an empty name, and m_persons at 0, which means nobody was counted, is sent as one
    // person.
    const QVariantMap header{
        {QStringLiteral("customer_name"), customer.value(QStringLiteral("customer_name"))},
        {QStringLiteral("customer_id"), customer.value(QStringLiteral("customer_id"))},
        {QStringLiteral("customer_type"), customer.value(QStringLiteral("customer_type"))},
        {QStringLiteral("waiter_id"), waiterChosen ? m_waiter->currentData().toInt() : 0},
        {QStringLiteral("waiter_name"), waiterChosen ? m_waiter->currentText() : QString()},
        {QStringLiteral("table_id"), tableId},
        {QStringLiteral("table_name"),
         tableId > 0 ? service.tableById(tableId).value(QStringLiteral("name")).toString() : QString()},
        {QStringLiteral("persons"), std::max(1, m_persons)},
        {QStringLiteral("order_type"), quick ? QStringLiteral("Takeaway") : QStringLiteral("DineIn")},
        {QStringLiteral("source"), QStringLiteral("pos")},
        {QStringLiteral("discount"), 0},
        {QStringLiteral("service_charge_pct"), sc},
    };
    // An id of zero or less means the order was not placed. The function then leaves before the
    // resets below, so the cashier can correct the cart or header and try again.
    const int id = service.placeOrder(header, m_cartLines, &err);
    if (id <= 0) {
        RK::toast(this, err.isEmpty() ? QStringLiteral("Failed to place order") : err, true);
        return;
    }
    QString kotErr;
    // The kitchen ticket is requested as soon as the order has an id, before the page is cleared
    // and before a quick order is paid.
    service.sendKot(id, QString(), &kotErr);
    clearCart();
    m_persons = 0;
    m_personBtn->setText(QStringLiteral("Person"));
    // No table stays selected, so the next order at a table is stopped by the check above until
    // one is picked.
    m_table->setCurrentIndex(-1);
    // The next order is a new guest's: it starts from the walk-in entry, not this one's name.
    resetCustomer();
    // Placed all the same (the shop's setting does not stop an order for stock): the
    // cashier is told which ingredient is short and by how much.
    const QStringList shortages = service.ingredientShortages(id);
    QString placed = LanguageManager::currentText(QStringLiteral("Order #%1 placed"))
                         .arg(service.orderById(id).value(QStringLiteral("order_no")).toString());
    if (!shortages.isEmpty())
        placed += QLatin1Char('\n') + shortages.join(QLatin1Char('\n'));
    // The toast takes its warning form when there is a shortage, although the order stands either
    // way.
    RK::toast(this, placed, !shortages.isEmpty());
    Restaurant::Print::printTokenAuto(this, id);
    // The payment dialog opens last, when the order is already stored and the page is ready for
    // the next one. Cancelling that dialog leaves the order placed and unpaid, to be billed later.
    if (quick)
        completeOrder(id);
}

// Loads a running order into the same cart and header that new orders use. All reasons to refuse
// are checked before m_editOrderId is set, so a refused call leaves the page as it was. From then
// on placeOrder updates this order until stopEdit runs.
void RestaurantWidget::startEdit(int orderId)
{
    Restaurant::RestaurantService& service = orderService();
    const QVariantMap order = service.orderById(orderId);
    if (order.isEmpty())
        return;
    const QString status = order.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("Completed") || status == QLatin1String("Cancelled")) {
        RK::toast(this, QStringLiteral("Completed / cancelled orders cannot be edited."), true);
        return;
    }
    if (!m_placeBtn)
        return;
    m_editOrderId = orderId;
    const QString customerId = order.value(QStringLiteral("customer_id")).toString();
    // The customer is restored by id first, as names can repeat. Without an entry for the id, a
    // blank or Walk-In name selects entry 0 and another name is put in as typed text, which
    // chosenCustomer reads back without an id.
    const int entry = customerId.isEmpty() ? -1 : m_customerPicker->entryOf(customerId);
    const QString storedName = order.value(QStringLiteral("customer_name")).toString();
    if (entry >= 0)
        m_customer->setCurrentIndex(entry);
    else if (storedName.trimmed().isEmpty() || storedName == QLatin1String("Walk-In"))
        m_customer->setCurrentIndex(0);
    else
        m_customer->setEditText(storedName);
    const int type = ComboKeys::indexOf(m_customerType, order.value(QStringLiteral("customer_type")).toString());
    if (type >= 0)
        m_customerType->setCurrentIndex(type);
    // findData gives -1 for an id that is not in the box, which leaves the box with no selection
    // rather than with somebody else's waiter or table.
    m_waiter->setCurrentIndex(m_waiter->findData(order.value(QStringLiteral("waiter_id")).toInt()));
    m_table->setCurrentIndex(m_table->findData(order.value(QStringLiteral("table_id")).toInt()));
    m_persons = order.value(QStringLiteral("persons")).toInt();
    m_personBtn->setText(m_persons >= 1 ? LanguageManager::currentText(QStringLiteral("Person: %1")).arg(m_persons) : QStringLiteral("Person"));
    m_scEdit->setText(shortNumber(order.value(QStringLiteral("service_charge_pct")).toDouble()));
    setHeaderLocked(true);
    m_editBanner->setText(LanguageManager::currentText(QStringLiteral("\u270E Editing order #%1 \u2014 change quantity (\u2212 / +), remove items or "
                                         "tap a product to add new ones, then press \u201CUpdate Order\u201D. (Cancel to leave)"))
                              .arg(order.value(QStringLiteral("order_no")).toString()));
    m_editBanner->setWordWrap(true);
    m_editBanner->show();
    m_placeBtn->setText(QStringLiteral("Update Order"));
    m_quickBtn->setEnabled(false);

    // The cart is emptied first, so lines of an unfinished new order do not end up in the edited
    // one.
    m_cartLines.clear();
    for (const QVariantMap& item : service.orderItems(orderId)) {
        if (isCancelledItem(item))
            continue;
        QVariantMap line = lineFromItem(item);
        const QString kstatus = item.value(QStringLiteral("kitchen_status")).toString();
        // order_item_id ties the line to its stored item. Lines built by duplicateOrder lack it,
        // because they belong to no stored order yet.
        line.insert(QStringLiteral("order_item_id"), item.value(QStringLiteral("id")).toInt());
        line.insert(QStringLiteral("stock"), 1e9);
        line.insert(QStringLiteral("kstatus"), kstatus);
        // The locked flag is set for dishes already served and for no other kitchen status.
        line.insert(QStringLiteral("locked"), kstatus == QLatin1String("Served"));
        m_cartLines.append(line);
    }
    rebuildCart();
    onTab(0);
}

// Returns at once when no edit is running, so callers may use it freely and a header being filled
// for a new order is not wiped. It does not touch the cart: placeOrder clears it and
// duplicateOrder refills it afterwards.
void RestaurantWidget::stopEdit()
{
    if (m_editOrderId == 0)
        return;
    m_editOrderId = 0;
    setHeaderLocked(false);
    // The edited order's customer is not the next order's.
    resetCustomer();
    if (m_editBanner)
        m_editBanner->hide();
    if (m_placeBtn)
        m_placeBtn->setText(QStringLiteral("Place Order"));
    if (m_quickBtn)
        m_quickBtn->setEnabled(true);
    m_persons = 0;
    if (m_personBtn)
        m_personBtn->setText(QStringLiteral("Person"));
    // startEdit put the edited order's own percentage in this field, so the default has to be
    // restored for the next order.
    if (m_scEdit)
        m_scEdit->setText(shortNumber(orderService().defaultServiceChargePct()));
}

// Copies an order's lines into the cart as a new, unsaved order; nothing is stored until
// placeOrder runs. Prices and VAT rates come from the old order's items, not from the present
// menu, and cancelled items are dropped.
void RestaurantWidget::duplicateOrder(int orderId)
{
    // The edit has to end first. With m_editOrderId still set, placing the copy would overwrite
    // the items of the order being edited.
    stopEdit();
    m_cartLines.clear();
    for (const QVariantMap& item : orderService().orderItems(orderId)) {
        if (!isCancelledItem(item))
            m_cartLines.append(lineFromItem(item));
    }
    rebuildCart();
    onTab(0);
}

// Bills one order: the serving check, the payment dialog, the checks on what was entered, then the
// service call that makes the sale. Each early return before that call leaves the order open and
// unbilled.
void RestaurantWidget::completeOrder(int orderId)
{
    // The bill is the order's sale: refused here, before the payment is typed, to who may not sell.
    if (!RK::perm(QStringLiteral("sales.create"))) {
        RK::toast(this, QStringLiteral("You do not have permission to complete orders."), true);
        return;
    }
    Restaurant::RestaurantService& service = orderService();
    const QVariantMap order = service.orderById(orderId);
    if (order.isEmpty())
        return;
    const double grand = order.value(QStringLiteral("grand_total")).toDouble();
    // A table's bill is normally paid once its dishes are on the table: billing earlier
    // is asked for, so a tap on the wrong card does not close a table still eating. A
    // takeaway (a quick order) is paid at the counter before it is cooked.
    if (order.value(QStringLiteral("table_id")).toInt() > 0) {
        // Cancelled dishes count in neither number. Of five items with one cancelled and three
        // served, live is 4 and waiting is 1, so the question speaks of 1 of the 4 items.
        int live = 0;
        int waiting = 0;
        for (const QVariantMap& item : service.orderItems(orderId)) {
            if (isCancelledItem(item))
                continue;
            ++live;
            if (item.value(QStringLiteral("kitchen_status")).toString() != QLatin1String("Served"))
                ++waiting;
        }
        // Nothing is asked once all live items are served. Any answer but Yes, closing the box
        // included, stops the billing.
        if (waiting > 0
            && Dialogs::question(this, QStringLiteral("Not served yet"),
                                 LanguageManager::currentText(QStringLiteral("%1 of the %2 items of order #%3 have not been served yet.\n\n"
                                                "Complete and bill the order anyway?"))
                                     .arg(waiting)
                                     .arg(live)
                                     .arg(order.value(QStringLiteral("order_no")).toString()),
                                 QMessageBox::Yes | QMessageBox::No)
                   != QMessageBox::Yes)
            return;
    }

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstPayDialog"));
    dlg.setWindowTitle(LanguageManager::currentText(QStringLiteral("Complete Order #%1")).arg(order.value(QStringLiteral("order_no")).toString()));
    dlg.setMinimumWidth(380);
    auto* grid = new QGridLayout(&dlg);
    grid->setVerticalSpacing(10);
    // The label is rich text, so the formatted money is escaped before it goes between the tags.
    auto* grandLbl = new QLabel(QStringLiteral("<b style='font-size:20px;color:#0FA550'>%1</b>")
                                    .arg(RK::money(grand).toHtmlEscaped()),
                                &dlg);
    grandLbl->setObjectName(QStringLiteral("rstPayGrand"));
    auto* amount = new QDoubleSpinBox(&dlg);
    amount->setObjectName(QStringLiteral("rstPayAmount"));
    // The range has to be set before the value: a double spin box starts with a maximum of 99.99
    // and would cut a larger total down to it.
    amount->setRange(0, 1e12);
    amount->setDecimals(2);
    amount->setValue(grand);
    amount->setMinimumHeight(36);
    auto* method = new QComboBox(&dlg);
    method->setObjectName(QStringLiteral("rstPayMethod"));
    // The list is never left empty: with no method enabled, Cash is offered.
    QStringList methods = DatabaseManager::instance().enabledPaymentMethods(QStringList());
    if (methods.isEmpty())
        methods << QStringLiteral("Cash");
    method->addItems(methods);
    method->setMinimumHeight(36);
    auto* account = new QComboBox(&dlg);
    account->setObjectName(QStringLiteral("rstPayAccount"));
    // The first entry carries id 0 and stands for no choice, which the accountId check after the
    // dialog relies on.
    account->addItem(QStringLiteral("\u2014 Select Account \u2014"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts()) {
        // An account without a known balance has no figure to show, so it skips the label with the
        // balance below.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(account, a);
            continue;
        }
        account->addItem(QStringLiteral("%1  (%2 %3)")
                             .arg(a.value(QStringLiteral("name")).toString(), RK::currency(),
                                  QString::number(a.value(QStringLiteral("balance")).toDouble(), 'f', 2)),
                         a.value(QStringLiteral("id")).toInt());
    }
    account->setMinimumHeight(36);
    auto* dueLine = new QLabel(&dlg);
    dueLine->setObjectName(QStringLiteral("rstPayDue"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    grid->addWidget(new QLabel(QStringLiteral("Grand Total"), &dlg), 0, 0);
    grid->addWidget(grandLbl, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Amount Paid"), &dlg), 1, 0);
    grid->addWidget(amount, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Payment Method"), &dlg), 2, 0);
    grid->addWidget(method, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Payment Account"), &dlg), 3, 0);
    grid->addWidget(account, 3, 1);
    grid->addWidget(dueLine, 4, 0, 1, 2);
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    followPaymentMethod(method, account);
    // Differences up to 0.004 either way count as settled, which keeps floating point remainders
    // from showing as a due or as change. On a total of 500, paying 450 shows a due of 50 and
    // paying 600 shows change of 100.
    const auto updateDue = [grand, amount, dueLine] {
        const double diff = grand - amount->value();
        if (diff > 0.004)
            dueLine->setText(QStringLiteral("<b style='font-size:16px;color:#DC2626'>Due: %1</b>")
                                 .arg(RK::money(diff).toHtmlEscaped()));
        else if (diff < -0.004)
            dueLine->setText(QStringLiteral("<b style='font-size:16px;color:#2B6CF6'>Change: %1</b>")
                                 .arg(RK::money(-diff).toHtmlEscaped()));
        else
            dueLine->setText(QStringLiteral("<b style='font-size:16px;color:#16A34A'>Fully paid</b>"));
    };
    connect(amount, &QDoubleSpinBox::valueChanged, &dlg, [=] {
        updateDue();
        // The box holds two decimals, so above 0.009 means at least 0.01 was entered. With nothing
        // paid there is no method or account to choose, and both boxes are closed.
        const bool paying = amount->value() > 0.009;
        method->setEnabled(paying);
        account->setEnabled(paying);
    });
    // The amount was set before the signal was connected, so the line is filled once by hand.
    updateDue();
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;

    const double paid = amount->value();
    // A due has to be owed by somebody on record, so it needs a customer id; a typed name has none
    // and is refused like a walk-in. The same 0.004 as in the due line is used, so a bill shown as
    // fully paid is not refused here.
    if (grand - paid > 0.004 && order.value(QStringLiteral("customer_id")).toString().trimmed().isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Due not allowed"),
                         QStringLiteral("Walk-In customer cannot have a due balance.\nSelect (or add) a registered "
                                        "customer on the New Order screen, or collect the full amount."));
        return;
    }
    const bool paying = paid > 0.009;
    // The account is ignored when nothing is paid, even if one is still selected in the closed
    // box, and the method is then recorded as Due.
    const int accountId = paying ? account->currentData().toInt() : 0;
    if (paying && accountId < 1) {
        // One message in one language: the English here, its Bangla row in the phrase table.
        Dialogs::warning(this, QStringLiteral("Account required"),
                         QStringLiteral("Select the payment account.\nAn amount paid needs the account it goes into."));
        return;
    }
    const QString payMethod = paying ? ComboKeys::key(method) : QStringLiteral("Due");
    QString err;
    const QString ref = service.completeOrder(orderId, paid, payMethod, &err, accountId);
    // The returned sale reference decides success, not err, because err can also be filled when
    // the sale went through.
    if (ref.isEmpty()) {
        RK::toast(this, err.isEmpty() ? QStringLiteral("Could not complete order") : err, true);
        return;
    }
    // The money is posted with the sale or not at all; what can still come back with a
    // sale is a side step (the ingredients taken at billing) that did not go through.
    if (!err.isEmpty())
        Dialogs::warning(this, QStringLiteral("Order completed with a warning"), err);
    RK::toast(this, LanguageManager::currentText(QStringLiteral("Order completed \u2014 sale %1")).arg(ref), false);
    Restaurant::Print::printInvoiceAuto(this, orderId);
    // onTab is called with the index already showing, so the cashier stays on the same tab after
    // billing.
    onTab(m_stack ? m_stack->currentIndex() : 0);
}
