/*
 * Builds the widgets of the page where an order is entered, and applies the table and person count
 * picked from it. buildNewOrderPage() makes the order's side and hands the empty right-hand column
 * over in m_menuSide; buildMenuSide() fills that column, at once or in a later call, so the
 * search, category and grid members may not be set yet while the order's side is already in use.
 * Typing in the search restarts a pause timer that ends in rebuildMenuGrid(), and scrolling near
 * the grid's end runs buildMoreMenuCards(). Edits of the service charge run updateTotals().
 * choosePersons() either moves on to editing an order or writes the picked table and count into
 * the header.
 */
#include "pages/restaurant/restaurantwidget.h"

#include "pages/restaurant/restaurantkit.h"
#include "pages/shared/customerpicker.h"
#include "ui/languagemanager.h"
#include "pages/shared/listpagekit.h"
#include "restaurant/restaurantservice.h"
#include "restaurant/tablepickerdialog.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The new-order page: the order header, the cart and its totals with the four action
// buttons on the left; the menu search, categories and dish cards on the right.

namespace RK = RestaurantKit;

namespace {

// The resting colour comes from RK::C_HOME but the hover colour is written into the sheet, so a
// change of the constant needs the hover shade matched by hand.
QPushButton* headerPlusButton(const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("+"), parent);
    b->setFixedSize(30, 30);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:6px;"
                                    "font-weight:700;font-size:20px;}QPushButton:hover{background:#0B8A43;}")
                         .arg(QLatin1String(RK::C_HOME)));
    return b;
}

QComboBox* slimCombo(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setStyleSheet(QLatin1String(RK::COMBO_SLIM_CSS));
    return box;
}

// The background goes into the sheet as it is, so it must be a colour a style sheet understands,
// such as "transparent" or "#F8FAFC". It paints the scroll area only; the host widgets put inside
// carry their own background rule. The caller still has to give the area its widget.
QScrollArea* plainScroll(const QString& background, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    // Lets the inner widget grow to the viewport; without it the widget would keep its own size
    // and a stretch in its layout would have no spare room to take.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:%1;}").arg(background));
    return scroll;
}

} // namespace

// The page is a child of m_stack but is not added to it as a page here; that is left to the
// caller, who gets the pointer back. The order of the steps matters at the end: the labels, the
// service charge box and its connection have to exist before the default charge is written.
QWidget* RestaurantWidget::buildNewOrderPage()
{
    // Made in the stack from the start: a page put into the styled workspace only once it is
    // built has every widget of it styled a second time.
    auto* page = new QWidget(m_stack);
    page->setObjectName(QStringLiteral("rstNewOrderPage"));
    // At the stack's size from the start: it is laid out as it joins the stack.
    page->resize(m_stack->size());
    auto* pageLay = new QHBoxLayout(page);
    pageLay->setContentsMargins(16, 14, 16, 12);
    pageLay->setSpacing(16);
    auto* left = new QWidget(page);
    left->setMinimumWidth(380);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->setSpacing(10);
    auto* right = new QWidget(page);
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    rightLay->setSpacing(12);
    // The stretches share the width 38 to 62 once margins and spacing are off: a page 1280 wide
    // leaves 1280 - 32 - 16 = 1232, so about 468 for the order and 764 for the menu. Below a page
    // width of about 1048 the order's share would drop under 380, and its minimum width holds
    // instead.
    pageLay->addWidget(left, 38);
    pageLay->addWidget(right, 62);

    // The edit banner.
    m_editBanner = new QLabel(left);
    m_editBanner->setObjectName(QStringLiteral("rstEditBanner"));
    // Whatever is set on the banner later is shown literally; by default a QLabel would read text
    // that looks like markup as rich text.
    m_editBanner->setTextFormat(Qt::PlainText);
    m_editBanner->setStyleSheet(QStringLiteral("color:#92400E;font-weight:600;background:#FEF3C7;border-radius:6px;"
                                               "padding:6px 10px;"));
    // A hidden widget takes no room in the layout, so the customer card sits at the top until the
    // banner is shown.
    m_editBanner->hide();
    leftLay->addWidget(m_editBanner, 0);

    // The order header.
    // The cards are put in their places at once, so each of their widgets is styled once,
    // in the workspace, as it joins them.
    QFrame* customerCard = RK::makeCard(left);
    auto* custLay = new QVBoxLayout(customerCard);
    custLay->setContentsMargins(12, 8, 12, 10);
    custLay->setSpacing(6);
    custLay->addWidget(RK::sectionTitle(QStringLiteral("CUSTOMER DETAILS"), QStringLiteral("#2B6CF6"), customerCard));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    // Column 1 has no stretch: it stays as wide as the wider of the plus button and the person
    // button, while the spare width goes 3 to 4 to the boxes on either side.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(2, 4);
    // Made in the order the grid shows them, which is the order the Tab key goes through them.
    m_customer = slimCombo("rstCustomer", customerCard);
    QPushButton* addCustomer = headerPlusButton(QStringLiteral("Add customer"), customerCard);
    m_customerType = slimCombo("rstCustomerType", customerCard);
    m_waiter = slimCombo("rstWaiter", customerCard);
    // Stored with the order by its English word, whatever the window's language shows.
    ComboKeys::fill(m_customerType, {QStringLiteral("Walk In Customer"), QStringLiteral("Regular Customer"),
                                     QStringLiteral("Corporate Customer"), QStringLiteral("Online Customer")});
    m_customerType->setCurrentIndex(0);
    // The walk-in text is looked up once, as the page is built, so the picker gets the wording of
    // the language in force at that moment. A customer record without a "name" gives an empty
    // string.
    m_customerPicker = new CustomerPicker(
        m_customer, LanguageManager::currentText(QStringLiteral("Walk-In")),
        [](const QVariantMap& c) { return c.value(QStringLiteral("name")).toString(); },
        CustomerPicker::UnknownText::Keep);
    addCustomer->setObjectName(QStringLiteral("rstAddCustomer"));
    connect(addCustomer, &QPushButton::clicked, this, &RestaurantWidget::addCustomerDialog);

    m_personBtn = new QPushButton(QStringLiteral("Person"), customerCard);
    m_personBtn->setObjectName(QStringLiteral("rstPersonBtn"));
    m_personBtn->setCursor(Qt::PointingHandCursor);
    m_personBtn->setFixedHeight(30);
    m_personBtn->setStyleSheet(QStringLiteral("QPushButton{background:#555B63;color:#FFFFFF;font-size:13px;"
                                              "font-weight:600;border:none;border-radius:6px;padding:0 14px;}"
                                              "QPushButton:hover{background:#3F454C;}"));
    connect(m_personBtn, &QPushButton::clicked, this, &RestaurantWidget::choosePersons);

    // The table box and its plus button share one grid cell, so they need a widget of their own;
    // it is see-through to let the card's background show.
    auto* tableRow = new QWidget(customerCard);
    tableRow->setAttribute(Qt::WA_TranslucentBackground);
    auto* tableLay = new QHBoxLayout(tableRow);
    tableLay->setContentsMargins(0, 0, 0, 0);
    tableLay->setSpacing(8);
    m_table = slimCombo("rstTable", tableRow);
    QPushButton* addTable = headerPlusButton(QStringLiteral("Add table"), tableRow);
    addTable->setObjectName(QStringLiteral("rstAddTable"));
    connect(addTable, &QPushButton::clicked, this, &RestaurantWidget::addTableDialog);
    tableLay->addWidget(m_table, 1);
    tableLay->addWidget(addTable, 0);

    // Labels go in rows 0 and 2, their fields in rows 1 and 3. The labels on the left span the
    // button column too, so a long caption does not widen the box's column alone.
    grid->addWidget(RK::fieldLabelSlim(QStringLiteral("Customer Name"), true, customerCard), 0, 0, 1, 2);
    grid->addWidget(RK::fieldLabelSlim(QStringLiteral("Customer Type "), true, customerCard), 0, 2);
    grid->addWidget(m_customer, 1, 0);
    grid->addWidget(addCustomer, 1, 1);
    grid->addWidget(m_customerType, 1, 2);
    grid->addWidget(RK::fieldLabelSlim(QStringLiteral("Waiter "), true, customerCard), 2, 0, 1, 2);
    grid->addWidget(RK::fieldLabelSlim(QStringLiteral("Table "), true, customerCard), 2, 2);
    // A waiter is added from here as a table is, with no trip to HR in the middle of a
    // service: the list's last entry asks for one (a button beside it would cut the box).
    connect(m_waiter, &QComboBox::activated, this, [this](int index) {
        // activated comes only from a choice made by the user, so setting the index in code
        // neither runs this nor updates chosenWaiter. The data of a real waiter must never equal
        // kAddWaiterEntry, or that waiter could not be picked.
        if (m_waiter->itemData(index).toInt() != kAddWaiterEntry) {
            m_waiter->setProperty("chosenWaiter", m_waiter->itemData(index));
            return;
        }
        // Puts the last picked waiter back before the dialog opens, so the "add" entry does not
        // stand as the order's waiter. With 7 picked earlier, choosing "add" returns the box to 7.
        // If no entry matches, findData() gives -1 and the box is left with no choice.
        const int before = m_waiter->findData(m_waiter->property("chosenWaiter"));
        m_waiter->setCurrentIndex(before);
        addWaiterDialog();
    });
    grid->addWidget(m_waiter, 3, 0);
    grid->addWidget(m_personBtn, 3, 1);
    grid->addWidget(tableRow, 3, 2);
    custLay->addLayout(grid);
    leftLay->addWidget(customerCard, 0);

    // The cart.
    QFrame* cartCard = RK::makeCard(left);
    cartCard->setMinimumHeight(300);
    cartCard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* cartLay = new QVBoxLayout(cartCard);
    cartLay->setContentsMargins(14, 12, 14, 14);
    cartLay->setSpacing(10);
    cartLay->addWidget(RK::sectionTitle(QStringLiteral("ORDER ITEMS"), QStringLiteral("#0FA550"), cartCard), 0);
    auto* inset = new QFrame(cartCard);
    inset->setObjectName(QStringLiteral("rstInset"));
    // The rule names the object, since a bare QFrame rule would also draw this border on the
    // frames inside, labels included. The host and the totals frame below are styled by name for
    // the same reason.
    inset->setStyleSheet(QStringLiteral("QFrame#rstInset{background:#F8FAFC;border:1px solid #E3E9F2;border-radius:8px;}"));
    auto* insetLay = new QVBoxLayout(inset);
    insetLay->setContentsMargins(8, 6, 8, 6);
    QScrollArea* cartScroll = plainScroll(QStringLiteral("transparent"), inset);
    // setWidget() keeps its widget under the viewport; made there already, the host need not be
    // moved to a new parent and styled again.
    m_cartHost = new QWidget(cartScroll->viewport());
    m_cartHost->setObjectName(QStringLiteral("rstCartHost"));
    m_cartHost->setStyleSheet(QStringLiteral("QWidget#rstCartHost{background:#F8FAFC;}"));
    m_cartLayout = new QVBoxLayout(m_cartHost);
    m_cartLayout->setContentsMargins(0, 6, 4, 0);
    m_cartLayout->setSpacing(0);
    // The stretch keeps the rows packed at the top. Rows have to be inserted before it; one
    // appended after it would be pushed to the bottom of the cart.
    m_cartLayout->addStretch(1);
    cartScroll->setWidget(m_cartHost);
    insetLay->addWidget(cartScroll);
    cartLay->addWidget(inset, 1);
    // The only entry of the left column with a stretch: all spare height goes to the cart, and the
    // other blocks keep their own height.
    leftLay->addWidget(cartCard, 10);

    // The totals.
    auto* totals = new QFrame(left);
    totals->setObjectName(QStringLiteral("rstTotals"));
    totals->setStyleSheet(QStringLiteral("QFrame#rstTotals{background:#F1F5FB;border:1px solid #D5DCE6;border-radius:10px;}"
                                         "QFrame#rstTotals QLabel{border:none;background:transparent;}"));
    auto* totLay = new QGridLayout(totals);
    totLay->setContentsMargins(12, 8, 12, 8);
    totLay->setHorizontalSpacing(10);
    totLay->setVerticalSpacing(4);
    // The spare width goes to the VAT figure's column, which keeps the charge's caption, box and
    // amount together at the right. The grand total spans columns 2 to 4, so its right edge lines
    // up with the charge amount above it.
    totLay->setColumnStretch(1, 1);
    const QString captionCss = QStringLiteral("font-weight:700;font-size:12px;color:%1;").arg(QLatin1String(RK::C_TEXT));
    auto* vatCaption = new QLabel(QStringLiteral("Vat/Tax:"), totals);
    vatCaption->setStyleSheet(captionCss);
    auto* scCaption = new QLabel(QStringLiteral("Service Charge (%):"), totals);
    scCaption->setStyleSheet(captionCss);
    m_vatLbl = new QLabel(totals);
    m_vatLbl->setObjectName(QStringLiteral("rstVat"));
    m_vatLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_vatLbl->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;color:%1;").arg(QLatin1String(RK::C_TEXT)));
    m_scEdit = new QLineEdit(totals);
    m_scEdit->setObjectName(QStringLiteral("rstServiceCharge"));
    m_scEdit->setFixedSize(70, 28);
    m_scEdit->setAlignment(Qt::AlignRight);
    // The content height of 26 plus a border of 1 above and below makes the fixed height of 28;
    // change these numbers together.
    m_scEdit->setStyleSheet(QStringLiteral("QLineEdit{background:#FFFFFF;border:1px solid #DDE1E8;border-radius:6px;"
                                           "padding:0 6px;min-height:26px;max-height:26px;font-weight:700;font-size:14px;color:%1;}"
                                           "QLineEdit:focus{border:1px solid #2B6CF6;}")
                                .arg(QLatin1String(RK::C_TEXT)));
    auto* grandCaption = new QLabel(QStringLiteral("Grand Total:"), totals);
    grandCaption->setStyleSheet(QStringLiteral("font-weight:800;font-size:18px;color:%1;").arg(QLatin1String(RK::C_HOME)));
    m_grandLbl = new QLabel(totals);
    m_grandLbl->setObjectName(QStringLiteral("rstGrandTotal"));
    m_grandLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_grandLbl->setStyleSheet(QStringLiteral("font-weight:800;font-size:20px;color:%1;").arg(QLatin1String(RK::C_HOME)));
    // The charge's amount beside its rate: the grand total below holds it.
    m_scAmountLbl = new QLabel(totals);
    m_scAmountLbl->setObjectName(QStringLiteral("rstServiceChargeAmount"));
    m_scAmountLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Keeps the rate box from shifting sideways as the amount changes, as long as the amount fits
    // in 64 pixels.
    m_scAmountLbl->setMinimumWidth(64);
    m_scAmountLbl->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;color:%1;").arg(QLatin1String(RK::C_TEXT)));
    totLay->addWidget(vatCaption, 0, 0);
    totLay->addWidget(m_vatLbl, 0, 1);
    totLay->addWidget(scCaption, 0, 2);
    totLay->addWidget(m_scEdit, 0, 3, Qt::AlignRight);
    totLay->addWidget(m_scAmountLbl, 0, 4);
    totLay->addWidget(grandCaption, 1, 0, 1, 2);
    totLay->addWidget(m_grandLbl, 1, 2, 1, 3);
    leftLay->addWidget(totals, 0);

    // The action buttons, sharing the width.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* calculator = RK::mkBtn(QStringLiteral("Calculator"), QLatin1String(RK::C_NEW), 38, QStringLiteral("#FFFFFF"), 14, left);
    QPushButton* cancel = RK::mkBtn(QStringLiteral("Cancel"), QLatin1String(RK::C_RED), 38, QStringLiteral("#FFFFFF"), 14, left);
    m_quickBtn = RK::mkBtn(QStringLiteral("Quick Order"), QLatin1String(RK::C_TODAY), 38, QStringLiteral("#FFFFFF"), 14, left);
    m_placeBtn = RK::mkBtn(QStringLiteral("Place Order"), QLatin1String(RK::C_HOME), 38, QStringLiteral("#FFFFFF"), 14, left);
    calculator->setObjectName(QStringLiteral("rstCalculator"));
    cancel->setObjectName(QStringLiteral("rstCancel"));
    m_quickBtn->setObjectName(QStringLiteral("rstQuickOrder"));
    m_placeBtn->setObjectName(QStringLiteral("rstPlaceOrder"));
    // Each button is at least as wide as its caption (the place button as its longer one,
    // "Update Order"), so none is cut in a window of 1280 pixels.
    for (QPushButton* b : {calculator, cancel, m_quickBtn, m_placeBtn}) {
        // The sheet's font and padding count in the size hint only once the button is polished;
        // measured earlier, the width would be that of the default style.
        b->ensurePolished();
        int width = b->sizeHint().width();
        if (b == m_placeBtn) {
            b->setText(QStringLiteral("Update Order"));
            width = std::max(width, b->sizeHint().width());
            b->setText(QStringLiteral("Place Order"));
        }
        // 92 is the floor: a hint of 74 gives 92, while a place button with hints of 96 and 112
        // gets 112. Width beyond these minimums is shared equally.
        b->setMinimumWidth(std::max(92, width));
        buttons->addWidget(b, 1);
    }
    connect(calculator, &QPushButton::clicked, this, &RestaurantWidget::openCalculator);
    connect(cancel, &QPushButton::clicked, this, [this] {
        stopEdit();
        clearCart();
    });
    // The lambdas fix the argument, true for a quick order and false for a normal one; connected
    // directly, the signal's own checked state could arrive in its place.
    connect(m_quickBtn, &QPushButton::clicked, this, [this] { placeOrder(true); });
    connect(m_placeBtn, &QPushButton::clicked, this, [this] { placeOrder(false); });
    leftLay->addLayout(buttons, 0);

    // The menu side (the search, the categories and the dish cards) of a page made for a
    // shown window is made by its show, a turn after the page comes on screen: the show's
    // first turn then lays out and draws the order's side alone.
    m_menuSide = right;
    // m_menuSide has to be set before this call, as buildMenuSide() does nothing while it is null.
    if (!waitsForShow())
        buildMenuSide();

    connect(m_scEdit, &QLineEdit::textChanged, this, &RestaurantWidget::updateTotals);

    // Format 'g' drops trailing zeros: a default of 10.0 is shown as 10, and 12.5 as 12.5. The
    // connection is already made, so updateTotals() runs as this text goes in.
    m_scEdit->setText(QString::number(Restaurant::RestaurantService::instance().defaultServiceChargePct(), 'g', 6));
    updateTotals();
    return page;
}

// Fills the column left in m_menuSide. It makes the empty category and card hosts and wires the
// search and the scroll bar, but does not read the menu itself.
void RestaurantWidget::buildMenuSide()
{
    // m_search doubles as the mark that the menu side is built, so a second call returns without
    // adding a second set of widgets, and a call before the page exists does nothing.
    if (!m_menuSide || m_search)
        return;
    QWidget* right = m_menuSide;
    // The cast is unchecked: it relies on buildNewOrderPage() having given this column a
    // QVBoxLayout, and a change of layout there has to be followed here.
    auto* rightLay = static_cast<QVBoxLayout*>(right->layout());
    // The menu search.
    auto* searchFrame = new QFrame(right);
    searchFrame->setObjectName(QStringLiteral("rstSearch"));
    searchFrame->setFixedHeight(46);
    // The radius of 23 is half the fixed height of 46, which makes the ends fully round; change
    // the two together.
    searchFrame->setStyleSheet(QStringLiteral("QFrame#rstSearch{background:#FFFFFF;border:1px solid #D5DCE6;border-radius:23px;}"));
    auto* searchLay = new QHBoxLayout(searchFrame);
    searchLay->setContentsMargins(16, 0, 16, 0);
    auto* lens = new QLabel(QStringLiteral("\U0001F50D"), searchFrame);
    lens->setStyleSheet(QStringLiteral("font-size:16px;color:#9CA3AF;border:none;"));
    m_search = new QLineEdit(searchFrame);
    m_search->setObjectName(QStringLiteral("rstMenuSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search Product"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:transparent;font-size:15px;color:#2B3674;"
                                           "padding:0;min-height:30px;}"));
    searchLay->addWidget(lens, 0);
    searchLay->addWidget(m_search, 1);
    rightLay->addWidget(searchFrame, 0);

    // Categories and cards.
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    QFrame* catCard = RK::makeCard(right);
    // The categories keep this width at any window size and the products card takes the rest: in a
    // column of 764 that is 764 - 160 - 12 = 592.
    catCard->setFixedWidth(160);
    auto* catCardLay = new QVBoxLayout(catCard);
    catCardLay->setContentsMargins(10, 12, 10, 10);
    catCardLay->setSpacing(8);
    catCardLay->addWidget(RK::sectionTitle(QStringLiteral("CATEGORY"), QStringLiteral("#8B46F0"), catCard), 0);
    QScrollArea* catScroll = plainScroll(QStringLiteral("#F8FAFC"), catCard);
    m_catHost = new QWidget(catScroll->viewport());
    m_catHost->setObjectName(QStringLiteral("rstCatHost"));
    m_catHost->setStyleSheet(QStringLiteral("QWidget#rstCatHost{background:#F8FAFC;}"));
    m_catLayout = new QVBoxLayout(m_catHost);
    m_catLayout->setContentsMargins(6, 6, 6, 6);
    m_catLayout->setSpacing(8);
    catScroll->setWidget(m_catHost);
    catCardLay->addWidget(catScroll, 1);
    body->addWidget(catCard, 0);

    QFrame* productsCard = RK::makeCard(right);
    auto* prodLay = new QVBoxLayout(productsCard);
    prodLay->setContentsMargins(12, 12, 12, 10);
    prodLay->setSpacing(8);
    prodLay->addWidget(RK::sectionTitle(QStringLiteral("PRODUCTS"), QStringLiteral("#F59E0B"), productsCard), 0);
    m_menuScroll = plainScroll(QStringLiteral("#F8FAFC"), productsCard);
    m_menuScroll->setObjectName(QStringLiteral("rstMenuScroll"));
    m_menuHost = new QWidget(m_menuScroll->viewport());
    m_menuHost->setObjectName(QStringLiteral("rstMenuHost"));
    m_menuHost->setStyleSheet(RK::menuHostSheet());
    m_menuGrid = new QGridLayout(m_menuHost);
    m_menuGrid->setContentsMargins(8, 8, 8, 8);
    m_menuGrid->setSpacing(10);
    m_menuScroll->setWidget(m_menuHost);
    // More cards as the grid nears its end.
    connect(m_menuScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The next cards are asked for 400 pixels before the end: with a maximum of 2000, from
        // 1600 on. Every further move inside that zone calls again, so buildMoreMenuCards() has to
        // cope with having nothing left to add. A grid too short to scroll sends no such signal,
        // so its cards cannot depend on this.
        if (value >= m_menuScroll->verticalScrollBar()->maximum() - 400)
            buildMoreMenuCards();
    });
    prodLay->addWidget(m_menuScroll, 1);
    body->addWidget(productsCard, 1);
    rightLay->addLayout(body, 1);

    // A search waits for the typing to pause, so a word typed fast reads the menu once.
    m_searchPause = ListPageKit::searchPause(this);
    m_searchPause->setObjectName(QStringLiteral("rstMenuSearchPause"));
    connect(m_searchPause, &QTimer::timeout, this, &RestaurantWidget::rebuildMenuGrid);
    // Starting a running timer begins its wait anew, so each keystroke puts the rebuild off.
    // textChanged also reports text set or cleared in code, which therefore leads to a rebuild as
    // well.
    connect(m_search, &QLineEdit::textChanged, m_searchPause, [this] { m_searchPause->start(); });

    // Made on a page on screen: shown and laid out at once, so the menu read next is built
    // for the size it has.
    if (right->isVisible()) {
        // Children made under a visible parent stay hidden until they are shown, and the layout
        // would show them only on a later turn of the event loop.
        for (QWidget* w : {static_cast<QWidget*>(searchFrame), static_cast<QWidget*>(catCard),
                           static_cast<QWidget*>(productsCard)})
            w->show();
        // Runs the layout now instead of waiting for its posted request, so the scroll area has
        // its real width when the cards are arranged.
        rightLay->activate();
    }
}

// Opens the table picker with the current table and person count. A dialog that is not accepted
// changes nothing on the page.
void RestaurantWidget::choosePersons()
{
    // 0 stands for "no table", both when the box has no choice and when the chosen entry carries
    // no number; below, too, only ids above 0 count as a table.
    const int currentTable = m_table->currentIndex() >= 0 ? m_table->currentData().toInt() : 0;
    Restaurant::TablePickerDialog picker(this, currentTable, m_persons);
    if (Dialogs::exec(&picker) != QDialog::Accepted)
        return;
    // Checked before the table: when the picker names an existing order, editing starts and the
    // table and count in the picker are not applied here.
    if (picker.editOrderId() > 0) {
        startEdit(picker.editOrderId());
        return;
    }
    // Accepted without a table, the picker changes nothing: a new person count is dropped along
    // with it.
    if (picker.selectedTableId() <= 0)
        return;
    // A table that is not in the box gives -1, and the box keeps its choice; the person count
    // below is taken over all the same.
    const int found = m_table->findData(picker.selectedTableId(), Qt::UserRole, Qt::MatchExactly);
    if (found >= 0)
        m_table->setCurrentIndex(found);
    m_persons = picker.persons();
    // The pattern is translated first and the number put in after, because the text looked up is
    // "Person: %1"; filled in first, "Person: 4" would be looked up instead.
    m_personBtn->setText(LanguageManager::currentText(QStringLiteral("Person: %1")).arg(m_persons));
}
