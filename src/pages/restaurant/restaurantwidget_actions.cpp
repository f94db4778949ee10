/*
 * Takes an order action from the user's click to the service and back: the changing actions check
 * the right, ask a question or run a dialog, hand the answer to the restaurant service and show
 * its result or error text as a toast. Orders are read by id when an action starts, so the texts
 * show the service's data and not what a card was drawn with. The dialogs are local objects run
 * modally, so their widgets can still be read after closing and go away with the method. Little
 * member state is involved: m_mergeSel feeds the merge, and m_stack tells which page to show again
 * after a cancel.
 */
#include "pages/restaurant/restaurantwidget.h"

#include "pages/restaurant/restaurantkit.h"
#include "restaurant/restaurantprint.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// What the board and today's list do to one order: cancel it (with or without a reason),
// merge the ticked ones, split part of it into a new order, and show its kitchen ticket or
// its invoice. Every change goes through the restaurant service, which checks the right
// again and writes the order whole or not at all.

namespace RK = RestaurantKit;

namespace {

Restaurant::RestaurantService& actionService()
{
    return Restaurant::RestaurantService::instance();
}

// A key that is absent gives an empty string, so an order that was not found leaves gaps in the
// texts built from it and raises no error.
QString actionStr(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// Quantities are doubles, so whole means within 0.0001 of an integer: 2.99995 counts as 3, while
// 2.5 does not. The split dialog uses the same margin to tell a moved quantity from none.
bool splitQtyWhole(double q)
{
    return std::fabs(q - std::round(q)) < 0.0001;
}

// Whole quantities lose their decimals and the others get two: 3.0 reads "3" and 2.5 reads "2.50".
QString splitQtyText(double q)
{
    return QString::number(q, 'f', splitQtyWhole(q) ? 0 : 2);
}

// The button is returned without a parent; the cell's layout in splitOrder gives it one when it is
// added.
QPushButton* splitStepButton(const QString& text, int width, const QString& css)
{
    auto* b = new QPushButton(text);
    b->setFixedSize(width, 34);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(css);
    return b;
}

} // namespace

// Cancel and delete end in the same cancelOrder call. askReason only decides whether the user
// types the reason or confirms a fixed one, and how the result is worded.
void RestaurantWidget::deleteOrder(int orderId, bool askReason)
{
    // Checked before anything is asked, so a user without the right never fills in a reason for
    // nothing.
    if (!RK::perm(QStringLiteral("restaurant.order.delete"))) {
        RK::toast(this, QStringLiteral("You do not have permission to cancel orders."), true);
        return;
    }
    Restaurant::RestaurantService& service = actionService();
    // Read ahead of the change because the prompt, the question and the final toast all show the
    // number.
    const QString no = actionStr(service.orderById(orderId), "order_no");
    QString reason;
    if (askReason) {
        // ok tells a dismissed prompt from an empty reason: dismissing stops here, while an empty
        // text that was confirmed goes on to the service.
        bool ok = false;
        reason = Dialogs::getText(this, QStringLiteral("Cancel Order"),
                                  LanguageManager::currentText(QStringLiteral("Reason for cancelling order #%1:")).arg(no), QLineEdit::Normal,
                                  QString(), &ok);
        if (!ok)
            return;
    } else {
        // The user is not asked for this text, and it is passed on in English whatever language
        // the program shows.
        reason = QStringLiteral("Deleted from POS");
        // Only an explicit Yes goes on; any other answer leaves the order as it is.
        if (Dialogs::question(this, QStringLiteral("Delete Order"), LanguageManager::currentText(QStringLiteral("Delete order #%1?")).arg(no),
                              QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    QString err;
    if (service.cancelOrder(orderId, reason, &err))
        // A cancel is told as a cancel; a delete as a removal.
        RK::toast(this,
                  LanguageManager::currentText(askReason ? QStringLiteral("Order #%1 cancelled") : QStringLiteral("Order #%1 removed"))
                      .arg(no),
                  false);
    else
        RK::toast(this, err, true);
    // The action can be started from more than one page, so the tab now open is shown again as if
    // pressed, after a refusal as well as a success. Without a stack the index falls back to 0.
    onTab(m_stack ? m_stack->currentIndex() : 0);
}

// Merges the orders whose ids are in m_mergeSel. The selection is tested before the right, so too
// few ticks give the hint about ticking whoever the user is.
void RestaurantWidget::mergeSelected()
{
    if (m_mergeSel.size() < 2) {
        RK::toast(this, QStringLiteral("Tick two or more orders to merge."), true);
        return;
    }
    if (!RK::perm(QStringLiteral("restaurant.order.delete"))) {
        RK::toast(this, QStringLiteral("You do not have permission to merge orders."), true);
        return;
    }
    QList<int> ids(m_mergeSel.begin(), m_mergeSel.end());
    // A QSet has no dependable order, so the ids are sorted to make the lowest come first. Ticks
    // on 42, 17 and 30 become 17, 30, 42: the question then names order 17's number as the one
    // that stays, and the service gets the list in that same order.
    std::sort(ids.begin(), ids.end());
    Restaurant::RestaurantService& service = actionService();
    QStringList lines;
    QString firstNo;
    for (const int id : std::as_const(ids)) {
        const QVariantMap o = service.orderById(id);
        if (firstNo.isNull())
            firstNo = actionStr(o, "order_no");
        lines << QStringLiteral("#%1 (%2)").arg(actionStr(o, "order_no"), actionStr(o, "table_name"));
    }
    // The count fills %1 first; the call with two arguments then fills %2 and %3 in one pass, so a
    // percent sign followed by a digit in a table name is not taken for another marker.
    const QString text = QStringLiteral("Merge %1 orders into #%2?\n\n%3\n\nAll items move to the first (oldest) order; "
                                        "the others are closed.")
                             .arg(ids.size())
                             .arg(firstNo, lines.join(QLatin1Char('\n')));
    if (Dialogs::question(this, QStringLiteral("Merge Order"), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (service.mergeOrders(ids, &err)) {
        // Emptied only after a successful merge, and before the board is refreshed, so no merged
        // id stays selected. A refused merge keeps the selection for another try.
        m_mergeSel.clear();
        RK::toast(this, QStringLiteral("Orders merged"), false);
    } else {
        RK::toast(this, err, true);
    }
    // Runs after a refusal too, so the board is brought up to date either way.
    refreshOngoing();
}

// Writes the order's kitchen ticket as plain text, one line for each item, and shows it in a
// read-only dialog with a print button.
void RestaurantWidget::showKotText(int orderId)
{
    Restaurant::RestaurantService& service = actionService();
    const QVariantMap o = service.orderById(orderId);
    QString text = QStringLiteral("KOT \u2014 Order #%1   Token %2   Table %3\n\n")
                       .arg(actionStr(o, "order_no"), actionStr(o, "token_no"), actionStr(o, "table_name"));
    for (const QVariantMap& it : service.orderItems(orderId)) {
        // Cancelled items are listed too, told apart by the status in brackets. The 'g' format
        // drops trailing zeros, so 2.0 prints as "2" and 1.5 as "1.5".
        text += QStringLiteral("%1 x %2   [%3]\n")
                    .arg(QString::number(it.value(QStringLiteral("qty")).toDouble(), 'g', 6), actionStr(it, "name"),
                         actionStr(it, "kitchen_status"));
    }
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstKotDialog"));
    dlg.setWindowTitle(QStringLiteral("Kitchen Order Ticket"));
    dlg.resize(380, 360);
    auto* lay = new QVBoxLayout(&dlg);
    auto* view = new QPlainTextEdit(&dlg);
    view->setObjectName(QStringLiteral("rstKotText"));
    view->setReadOnly(true);
    // Set as plain text, so a dish name holding angle brackets appears as typed and is not read as
    // markup.
    view->setPlainText(text);
    lay->addWidget(view, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* print = RK::mkBtn(QStringLiteral("\U0001F5A8 Print"), QStringLiteral("#2B6CF6"), 36,
                                   QStringLiteral("#FFFFFF"), 14);
    print->setObjectName(QStringLiteral("rstKotPrint"));
    print->setParent(&dlg);
    row->addWidget(print);
    lay->addLayout(row);
    // The print outcome is looked at: a refused job says why instead of passing for printed.
    connect(print, &QPushButton::clicked, &dlg, [&dlg, view] {
        // Prints the view's own document, so the paper carries the text on screen. Capturing the
        // local dlg by reference holds because the dialog runs inside this method and the
        // connection ends with it.
        Restaurant::Print::printDocument(&dlg, QStringLiteral("Kitchen Order Ticket"), *view->document());
    });
    Dialogs::exec(&dlg);
}

void RestaurantWidget::showInvoice(int orderId)
{
    Restaurant::Print::previewInvoice(this, orderId);
}

// Details and invoice are one and the same preview, so a change to showInvoice changes both.
void RestaurantWidget::showOrderDetails(int orderId)
{
    showInvoice(orderId);
}

// Moves part of an open order into a new one. After the early checks it builds one table row for
// each live item, lets recalc keep the totals and the Split button in step with the chosen
// amounts, and sends the service only the items that move.
void RestaurantWidget::splitOrder(int orderId)
{
    Restaurant::RestaurantService& service = actionService();
    const QVariantMap order = service.orderById(orderId);
    // An order that can no longer be found ends the action without a message.
    if (order.isEmpty())
        return;
    const QString status = actionStr(order, "status");
    if (status == QLatin1String("Completed") || status == QLatin1String("Cancelled")) {
        RK::toast(this, QStringLiteral("Completed / cancelled orders cannot be split."), true);
        return;
    }
    if (!RK::perm(QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.create"))) {
        RK::toast(this, QStringLiteral("You do not have permission to split orders."), true);
        return;
    }
    // Items the kitchen has cancelled are left out here, so they are neither offered for moving
    // nor counted in the totals below.
    QList<QVariantMap> live;
    double liveQty = 0.0;
    for (const QVariantMap& it : service.orderItems(orderId)) {
        if (actionStr(it, "kitchen_status") == QLatin1String("Cancelled"))
            continue;
        live << it;
        liveQty += it.value(QStringLiteral("qty")).toDouble();
    }
    // The limit is on total quantity, not on the number of lines: one line of 3 can be split, and
    // so can two lines of 1, but a single line of 1 or 1.5 cannot.
    if (live.isEmpty() || liveQty < 2.0) {
        RK::toast(this, QStringLiteral("This order has only one item - nothing to split."), true);
        return;
    }
    const QString no = actionStr(order, "order_no");

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstSplitDialog"));
    dlg.setWindowTitle(LanguageManager::currentText(QStringLiteral("Split Order #%1")).arg(no));
    dlg.resize(820, 600);
    dlg.setStyleSheet(QStringLiteral("QDialog#rstSplitDialog{background:#F4F6FA;}"));
    auto* lay = new QVBoxLayout(&dlg);
    lay->setContentsMargins(16, 14, 16, 14);
    lay->setSpacing(10);

    auto* head = new QFrame(&dlg);
    head->setObjectName(QStringLiteral("splHead"));
    // The object name confines the rule to this frame. QLabel derives from QFrame, so a plain
    // QFrame rule would reach the labels inside as well.
    head->setStyleSheet(QStringLiteral("QFrame#splHead{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #2B6CF6,"
                                       "stop:1 #1D4FD8);border-radius:10px;}"));
    auto* headLay = new QVBoxLayout(head);
    headLay->setContentsMargins(16, 10, 16, 10);
    headLay->setSpacing(2);
    auto* title = new QLabel(LanguageManager::currentText(QStringLiteral("Split Order #%1")).arg(no), head);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:18px;font-weight:800;background:transparent;"));
    // The label is rich text, so the table and waiter names are escaped; otherwise a "<" in a name
    // would be read as a tag.
    auto* subtitle = new QLabel(LanguageManager::currentText(QStringLiteral("\U0001F37D %1   \u00B7   Waiter: %2   \u00B7   %3 item(s)"))
                                    .arg(actionStr(order, "table_name").toHtmlEscaped(),
                                         actionStr(order, "waiter_name").toHtmlEscaped())
                                    .arg(live.size()),
                                head);
    subtitle->setTextFormat(Qt::RichText);
    subtitle->setStyleSheet(QStringLiteral("color:rgba(255,255,255,224);font-size:13px;background:transparent;"));
    headLay->addWidget(title);
    headLay->addWidget(subtitle);
    lay->addWidget(head);

    auto* help = new QLabel(QStringLiteral("Use <b>Split</b> when guests want <b>separate bills</b> or part of the order "
                                           "goes to another table. Choose how many of each item to move into a "
                                           "<b>new order</b>; the rest stays in #%1.")
                                .arg(no.toHtmlEscaped()),
                            &dlg);
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color:#475569;font-size:13px;"));
    lay->addWidget(help);

    auto* table = new QTableWidget(int(live.size()), 5, &dlg);
    table->setObjectName(QStringLiteral("splLines"));
    table->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Price"), QStringLiteral("Ordered"),
                                      QStringLiteral("Move to NEW order"), QStringLiteral("Stays")});
    table->verticalHeader()->hide();
    // A hidden header still sets the row height. The controls are 34 high with margins of 6 above
    // and below, 46 in all, which fits in 52.
    table->verticalHeader()->setDefaultSectionSize(52);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    QHeaderView* hh = table->horizontalHeader();
    hh->setSectionResizeMode(0, QHeaderView::Stretch);
    // The first entry is a filler, since column 0 stretches. Column 3 must hold the step controls:
    // 34 + 56 + 34 + 44, three gaps of 4 and margins of 12 make 192, inside its 230.
    const int widths[] = {0, 80, 80, 230, 70};
    for (int c = 1; c < 5; ++c) {
        hh->setSectionResizeMode(c, QHeaderView::Fixed);
        table->setColumnWidth(c, widths[c]);
    }
    table->setStyleSheet(QStringLiteral(
        "QTableWidget{background:#FFFFFF;alternate-background-color:#F8FAFC;border:1px solid #D5DCE6;"
        "border-radius:8px;font-size:14px;color:#1E2A5A;}"
        "QHeaderView::section{background:#EEF2F8;color:#475569;font-weight:bold;font-size:12px;padding:8px;border:none;}"
        "QTableWidget::item{padding:4px 8px;border-bottom:1px solid #EEF0F4;}"));
    const QString stepCss = QStringLiteral("QPushButton{background:#EEF1F7;border:none;border-radius:6px;font-size:18px;"
                                           "font-weight:bold;color:#2B3674;}QPushButton:hover{background:#DCE3F0;}");
    const QString allCss = QStringLiteral("QPushButton{background:#E8F0FE;border:none;border-radius:6px;font-size:12px;"
                                          "font-weight:bold;color:#2B6CF6;}QPushButton:hover{background:#D5E3FD;}");
    // Row r of the table, live.at(r), moves.at(r) and stays.at(r) all belong to the same item.
    // Skipping or sorting rows in one of them alone would move the wrong item.
    QList<QDoubleSpinBox*> moves;
    QList<QLabel*> stays;
    for (int r = 0; r < live.size(); ++r) {
        const QVariantMap& it = live.at(r);
        const double qty = it.value(QStringLiteral("qty")).toDouble();
        auto* name = new QTableWidgetItem(actionStr(it, "name"));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setToolTip(LanguageManager::currentText(QStringLiteral("Kitchen status: %1")).arg(actionStr(it, "kitchen_status")));
        table->setItem(r, 0, name);
        auto* price = new QTableWidgetItem(RK::money(it.value(QStringLiteral("unit_price")).toDouble()));
        price->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 1, price);
        auto* ordered = new QTableWidgetItem(splitQtyText(qty));
        ordered->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 2, ordered);

        auto* cell = new QWidget;
        cell->setAttribute(Qt::WA_TranslucentBackground);
        auto* cellLay = new QHBoxLayout(cell);
        cellLay->setContentsMargins(6, 6, 6, 6);
        cellLay->setSpacing(4);
        QPushButton* minus = splitStepButton(QStringLiteral("\u2212"), 34, stepCss);
        QPushButton* plus = splitStepButton(QStringLiteral("+"), 34, stepCss);
        QPushButton* all = splitStepButton(QStringLiteral("All"), 44, allCss);
        all->setToolTip(QStringLiteral("Move the whole quantity"));
        auto* spin = new QDoubleSpinBox;
        spin->setObjectName(QStringLiteral("splMove"));
        // A whole quantity such as 3 is moved in steps of 1 without decimals; one such as 2.5 in
        // steps of 0.5 with two decimals.
        const bool whole = splitQtyWhole(qty);
        spin->setDecimals(whole ? 0 : 2);
        spin->setSingleStep(whole ? 1.0 : 0.5);
        spin->setRange(0.0, qty);
        spin->setValue(0.0);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        spin->setFixedSize(56, 34);
        spin->setStyleSheet(QStringLiteral("QDoubleSpinBox{background:#FFFFFF;border:1px solid #CBD5E1;border-radius:6px;"
                                           "font-size:15px;font-weight:bold;color:#2B3674;}"
                                           "QDoubleSpinBox:focus{border:1px solid #2B6CF6;}"));
        // The steps stop at the ends of the range, so minus at 0 changes nothing and plus cannot
        // pass the maximum.
        connect(minus, &QPushButton::clicked, spin, &QDoubleSpinBox::stepDown);
        connect(plus, &QPushButton::clicked, spin, &QDoubleSpinBox::stepUp);
        connect(all, &QPushButton::clicked, spin, [spin] { spin->setValue(spin->maximum()); });
        cellLay->addWidget(minus);
        cellLay->addWidget(spin);
        cellLay->addWidget(plus);
        cellLay->addWidget(all);
        // The table takes ownership of the cell widget, and with it the controls in its layout.
        table->setCellWidget(r, 3, cell);
        auto* stay = new QLabel;
        stay->setObjectName(QStringLiteral("splStays"));
        stay->setAlignment(Qt::AlignCenter);
        table->setCellWidget(r, 4, stay);
        moves << spin;
        stays << stay;
    }
    lay->addWidget(table, 1);

    auto* dest = new QFrame(&dlg);
    dest->setObjectName(QStringLiteral("splDest"));
    dest->setStyleSheet(QStringLiteral("QFrame#splDest{background:#FFFFFF;border:1px solid #D5DCE6;border-radius:10px;}"));
    auto* destLay = new QGridLayout(dest);
    destLay->setContentsMargins(14, 10, 14, 10);
    destLay->setHorizontalSpacing(14);
    destLay->setVerticalSpacing(4);
    for (int c = 0; c < 3; ++c)
        destLay->setColumnStretch(c, 1);
    destLay->addWidget(RK::fieldLabelSlim(QStringLiteral("New order goes to table"), false), 0, 0);
    auto* target = new QComboBox(dest);
    target->setObjectName(QStringLiteral("splTable"));
    target->setStyleSheet(QLatin1String(RK::COMBO_SLIM_CSS));
    target->setMinimumWidth(220);
    // The first entry carries 0 in place of a table id and is selected from the start, so an
    // untouched box means the order's own table. That table is skipped in the loop below so that
    // it is not offered twice.
    target->addItem(LanguageManager::currentText(QStringLiteral("Same table (%1)")).arg(actionStr(order, "table_name")), 0);
    const int ownTable = order.value(QStringLiteral("table_id")).toInt();
    for (const QVariantMap& t : service.tables(-1)) {
        const int id = t.value(QStringLiteral("id")).toInt();
        if (id != ownTable)
            target->addItem(actionStr(t, "name"), id);
    }
    destLay->addWidget(target, 1, 0);
    auto* keepSummary = new QLabel(dest);
    keepSummary->setObjectName(QStringLiteral("splKeep"));
    auto* newSummary = new QLabel(dest);
    newSummary->setObjectName(QStringLiteral("splNew"));
    for (QLabel* l : {keepSummary, newSummary}) {
        l->setTextFormat(Qt::RichText);
        l->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
    }
    destLay->addWidget(keepSummary, 0, 1, 2, 1);
    destLay->addWidget(newSummary, 0, 2, 2, 1);
    lay->addWidget(dest);

    auto* message = new QLabel(&dlg);
    message->setObjectName(QStringLiteral("splMessage"));
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color:#DC2626;font-size:13px;font-weight:600;"));
    lay->addWidget(message);

    auto* buttons = new QHBoxLayout;
    QPushButton* reset = RK::mkBtn(QStringLiteral("Reset"), QStringLiteral("#E2E8F0"), 40, QStringLiteral("#2B3674"), 14);
    reset->setObjectName(QStringLiteral("splReset"));
    QPushButton* cancel = RK::mkBtn(QStringLiteral("Cancel"), QLatin1String(RK::C_RED), 40, QStringLiteral("#fff"), 14);
    cancel->setObjectName(QStringLiteral("splCancel"));
    QPushButton* go = RK::mkBtn(QStringLiteral("Split Order"), QLatin1String(RK::C_HOME), 40, QStringLiteral("#fff"), 14);
    go->setObjectName(QStringLiteral("splGo"));
    go->setMinimumWidth(150);
    for (QPushButton* b : {reset, cancel, go})
        b->setParent(&dlg);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    lay->addLayout(buttons);

    // Works out the whole dialog from the spin boxes each time, keeping no running totals. With 3
    // at 100 and 1 at 50, moving 1 of the first gives 100 for the new order and 250 for the old
    // one. Captured by copy, so each connection has its own handles to the lists and labels.
    const auto recalc = [=] {
        double movedQty = 0.0;
        double newAmount = 0.0;
        double keepAmount = 0.0;
        int moving = 0;
        int staying = 0;
        for (int r = 0; r < live.size(); ++r) {
            const double qty = live.at(r).value(QStringLiteral("qty")).toDouble();
            const double price = live.at(r).value(QStringLiteral("unit_price")).toDouble();
            const double move = moves.at(r)->value();
            const double stay = qty - move;
            movedQty += move;
            newAmount += move * price;
            keepAmount += stay * price;
            // The counts are of lines, not quantities, and a line divided between the orders
            // counts on both sides: in the case of 3 and 1 with one of the 3 moved, moving is 1
            // and staying is 2.
            if (move > 0.0001)
                ++moving;
            if (stay > 0.0001)
                ++staying;
            stays.at(r)->setText(splitQtyText(stay));
            // Red marks an item that leaves the original order entirely, green one that still has
            // some left there.
            stays.at(r)->setStyleSheet(QStringLiteral("font-size:14px;font-weight:bold;color:%1;")
                                           .arg(stay < 0.0001 ? QStringLiteral("#DC2626") : QStringLiteral("#0FA550")));
        }
        keepSummary->setText(QStringLiteral("<span style='font-size:12px;color:#64748B'>Stays in #%1</span><br><b "
                                            "style='font-size:15px;color:#1E2A5A'>%2 item(s)</b> <span "
                                            "style='color:#64748B'>\u00B7 %3</span>")
                                 .arg(no.toHtmlEscaped())
                                 .arg(staying)
                                 .arg(RK::money(keepAmount).toHtmlEscaped()));
        newSummary->setText(QStringLiteral("<span style='font-size:12px;color:#64748B'>Goes to NEW order</span><br><b "
                                           "style='font-size:15px;color:#2B6CF6'>%1 item(s)</b> <span "
                                           "style='color:#64748B'>\u00B7 %2</span>")
                                .arg(moving)
                                .arg(RK::money(newAmount).toHtmlEscaped()));
        // An empty text means the choice is valid: it clears the message and enables the Split
        // button together. Both orders must end up with something, so moving nothing and moving
        // everything are each refused.
        QString why;
        if (movedQty < 0.0001)
            why = QStringLiteral("Choose at least one item to move.");
        else if (staying == 0)
            why = QStringLiteral("Leave at least one item in the original order.");
        message->setText(why);
        go->setEnabled(why.isEmpty());
    };
    // The step buttons, All, Reset and typing all end in a changed spin box value, so this one
    // signal covers every way to alter the split.
    for (QDoubleSpinBox* spin : std::as_const(moves))
        connect(spin, &QDoubleSpinBox::valueChanged, &dlg, recalc);
    connect(reset, &QPushButton::clicked, &dlg, [moves] {
        for (QDoubleSpinBox* spin : moves)
            spin->setValue(0.0);
    });
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    connect(go, &QPushButton::clicked, &dlg, &QDialog::accept);
    // No value has changed yet, so this first call fills the "Stays" column and the summaries and
    // disables the Split button before the dialog appears.
    recalc();

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;
    // Pairs of order item id and quantity to move. Items left at 0 are omitted, so a request for
    // one of two items has a single entry.
    QList<std::pair<int, double>> request;
    for (int r = 0; r < live.size(); ++r) {
        const double move = moves.at(r)->value();
        if (move > 0.0001)
            request.append({live.at(r).value(QStringLiteral("id")).toInt(), move});
    }
    // The button's state already rules this out; the test keeps an empty request from the service
    // if the dialog is accepted in another way.
    if (request.isEmpty())
        return;
    QString err;
    // An id above 0 means the new order exists; anything else is handled as a failure. The table
    // box belongs to dlg, which lives until the method returns, so its choice can still be read
    // here.
    const int newId = service.splitOrder(orderId, request, &err, target->currentData().toInt());
    if (newId > 0) {
        // Read back because the new order's number and table name are known only from the service.
        const QVariantMap created = service.orderById(newId);
        RK::toast(this,
                  LanguageManager::currentText(QStringLiteral("New order #%1 created (%2)"))
                      .arg(actionStr(created, "order_no"), actionStr(created, "table_name")),
                  false);
        refreshOngoing();
    } else {
        // A failure that brings no error text still gets a message, and the board is left as it
        // was.
        RK::toast(this, err.isEmpty() ? QStringLiteral("Split failed.") : err, true);
    }
}
