// The invoice form face of the sales page: its frame, cards and wiring.

#include "pages/sales/saleswidget.h"
#include "pages/shared/salesdockit.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "pages/sales/saleswidget_form_p.h"
#include "pages/sales/salesstyle.h"
#include "pages/shared/customerpicker.h"

#include "data/databasemanager.h"
#include "pages/inventory/productdialog.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace SalesForm;
using namespace SalesStyle;

namespace {

// A plain char literal, so it is turned into a QString with fromUtf8 where the search box is made.
const char* const kSearchPlaceholder = "Search product name or barcode, then press Enter...";

// Makes one checkable payment button in its method's colour. The single colour fills each %1 of
// the style: text and border while idle, background when checked or hovered. No button group ties
// these buttons together, so checking one does not uncheck another by itself; the click handlers
// pass the chosen method to setPaymentMethod instead.
QPushButton* payButton(const QString& text, const QString& colour)
{
    auto* b = new QPushButton(text);
    b->setCheckable(true);
    b->setFixedHeight(34);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background:#fff; color:%1; border:1px solid %1; border-radius:8px; "
                                    "font-size:12px; font-weight:700; padding:0 6px; }"
                                    "QPushButton:checked, QPushButton:hover { background:%1; color:#fff; }")
                         .arg(colour));
    return b;
}

// The small grey text beside a figure. Background and border are reset because a QLabel is also a
// QFrame, and would take on a general frame rule from the style of a widget around it.
QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent; border:none;"));
    return l;
}

// The style shared by the Clear and Cancel buttons of the footer. Clear asks for the greyed look
// of a disabled button too; Cancel does without it.
QString footerButtonCss(bool withDisabled)
{
    QString css = QStringLiteral("QPushButton { background:#fff; color:#475569; border:1px solid #e2e8f0; border-radius:8px; "
                                 "padding:0 16px; font-size:13px; font-weight:600; }"
                                 "QPushButton:hover { background:#f8fafc; border-color:#cbd5e1; }");
    if (withDisabled)
        css += QStringLiteral("QPushButton:disabled { color:#cbd5e1; }");
    return css;
}

} // namespace

// Builds the whole form under parent and fills the member pointers that the other form methods
// work on. From top to bottom it makes a fixed header, a scrolling body (customer and product
// cards on the left, summary and payment cards on the right) and a fixed footer. Most connections
// are made at the end, after the boxes have been filled and given their first values, so those
// first changes do not run slots that reach for widgets not yet made. A new widget that a slot
// uses must therefore exist before the connections section.
void SalesWidget::setupFormPage(QWidget* parent)
{
    formPage = new QWidget(parent);
    formPage->setObjectName(QStringLiteral("saleFormPage"));
    // The colours are bound to object names, here and for the header, total box and footer below,
    // so that they do not spread to the child widgets. Renaming an object without its selector
    // loses the style.
    formPage->setStyleSheet(QStringLiteral("QWidget#saleFormPage, QWidget#saleBody { background:#f0f4f8; }"));
    auto* pageLayout = new QVBoxLayout(formPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // ---- Header ---------------------------------------------------------------------------
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("saleHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#saleHeader { background:#FFFFFF; border-bottom:1px solid #DCE7F5; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 10, 18, 10);
    headerRow->setSpacing(12);
    auto* btnBack = new QPushButton(QStringLiteral("←  Back"));
    btnBack->setObjectName(QStringLiteral("saleBackButton"));
    btnBack->setFixedHeight(34);
    btnBack->setCursor(Qt::PointingHandCursor);
    btnBack->setStyleSheet(QStringLiteral("QPushButton { background:#FFFFFF; color:#1D4ED8; border:1px solid #BFDBFE; "
                                          "border-radius:8px; padding:0 14px; font-size:13px; font-weight:600; }"
                                          "QPushButton:hover { background:#EFF6FF; border-color:#93C5FD; }"));
    // Back and the footer's Cancel run the same slot, so leaving the form takes one path whichever
    // button is used.
    connect(btnBack, &QPushButton::clicked, this, &SalesWidget::onCancelSale);
    headerRow->addWidget(btnBack);
    auto* cart = new QLabel(QStringLiteral("🛒"));
    cart->setFixedSize(40, 40);
    cart->setAlignment(Qt::AlignCenter);
    cart->setStyleSheet(QStringLiteral("background:#DBEAFE; color:#2563EB; border-radius:10px; font-size:20px;"));
    headerRow->addWidget(cart);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(1);
    formTitle = new QLabel(QStringLiteral("New Sale / Invoice"));
    formTitle->setObjectName(QStringLiteral("formTitle"));
    // The title can change at run time. Plain text keeps a character such as < in it from being
    // read as markup, which a QLabel otherwise detects by itself.
    formTitle->setTextFormat(Qt::PlainText);
    formTitle->setStyleSheet(QStringLiteral("color:#173B78; font-size:17px; font-weight:700; background:transparent;"));
    auto* subtitle = new QLabel(QStringLiteral("Sell products to your customer and generate invoice"));
    subtitle->setStyleSheet(QStringLiteral("color:#64748B; font-size:12px; background:transparent;"));
    titleCol->addWidget(formTitle);
    titleCol->addWidget(subtitle);
    headerRow->addLayout(titleCol, 1);
    // headerChip hands back the value label through its last argument, so the three texts can be
    // set only after these calls.
    headerRow->addWidget(headerChip(QStringLiteral("📄"), QStringLiteral("Invoice No"), &lblInvoiceNo));
    headerRow->addWidget(headerChip(QStringLiteral("📅"), QStringLiteral("Date"), &lblInvoiceDate));
    headerRow->addWidget(headerChip(QStringLiteral("👤"), QStringLiteral("Customer Due"), &lblCustomerDue));
    lblInvoiceNo->setText(QStringLiteral("INV-NEW"));
    lblInvoiceDate->setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    lblCustomerDue->setText(UiStyle::moneyOrZero(0, -1));
    pageLayout->addWidget(header, 0);

    // ---- Scroll area and body ---------------------------------------------------------------
    formScroll = new QScrollArea;
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar, content whose minimum width exceeds the view is cut at the
    // right, where the side panel with the totals stands. For this reason the boxes below are
    // given limited widths instead of following their longest entry.
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background:#f0f4f8; border:none; }"
        "QScrollBar:vertical { width:8px; margin:2px; background:#e8eef5; border-radius:4px; }"
        "QScrollBar::handle:vertical { background:#94a3b8; border-radius:4px; min-height:30px; }"
        "QScrollBar::handle:vertical:hover { background:#64748b; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("saleBody"));
    auto* mainRow = new QHBoxLayout(body);
    mainRow->setContentsMargins(16, 14, 16, 14);
    mainRow->setSpacing(14);
    auto* leftCol = new QVBoxLayout;
    leftCol->setSpacing(12);
    mainRow->addLayout(leftCol, 1);
    auto* side = new QWidget;
    // The side panel keeps 280 pixels at any window size; the left column has the stretch and
    // takes what remains. The panel is aligned to the top, so a tall window does not pull its
    // cards apart.
    side->setFixedWidth(280);
    auto* sideCol = new QVBoxLayout(side);
    sideCol->setContentsMargins(0, 0, 0, 0);
    sideCol->setSpacing(12);
    mainRow->addWidget(side, 0, Qt::AlignTop);

    // ---- Customer and invoice details card --------------------------------------------------
    QFrame* custCard = makeCard(QStringLiteral("custCard"), QStringLiteral("#dbe5f3"));
    auto* custLayout = new QVBoxLayout(custCard);
    custLayout->setContentsMargins(14, 12, 14, 14);
    custLayout->setSpacing(8);
    custLayout->addWidget(sectionTitle(QStringLiteral("👤  Customer & Invoice Details"), QStringLiteral("#1e40af")));

    comboCustomer = new QComboBox;
    // A search-as-you-type list over the customers (the box holds the newest ones); a typed
    // text that names no customer gives way to the walk-in entry.
    m_customerPicker = new CustomerPicker(
        comboCustomer, QStringLiteral("— Walk-in / New —"),
        [](const QVariantMap& customer) {
            // Both values go into one arg call, which replaces the markers in a single pass. A
            // customer name that itself contains %2 is then shown as it is, and does not swallow
            // the phone number.
            return QStringLiteral("%1  (%2)").arg(customer.value(QStringLiteral("name")).toString(),
                                                 customer.value(QStringLiteral("phone")).toString());
        },
        CustomerPicker::UnknownText::WalkIn);
    comboCustomer->setMaxVisibleItems(12);
    // Nor does the longest customer's name widen the form.
    comboCustomer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The width is reckoned from 22 characters and not from the entries, so loading other
    // customers does not move the layout.
    comboCustomer->setMinimumContentsLength(22);
    // lineEdit() is null on a box that is not editable, and comboCustomer was made as a plain one.
    // These two lines rely on the CustomerPicker above having made it editable, so they must stay
    // after it.
    comboCustomer->lineEdit()->setPlaceholderText(QStringLiteral("Search customer by name or phone..."));
    comboCustomer->lineEdit()->setClearButtonEnabled(true);
    SalesStyle::styleField(comboCustomer);
    btnAddCustomer = new QPushButton(QStringLiteral("+"));
    btnAddCustomer->setFixedSize(36, 36);
    btnAddCustomer->setCursor(Qt::PointingHandCursor);
    btnAddCustomer->setToolTip(QStringLiteral("Add new customer"));
    // Kept in a variable because the add-product button further down wears the same style.
    const QString plusCss = QStringLiteral("QPushButton { background:#2563eb; color:#fff; border:none; border-radius:10px; "
                                           "font-size:20px; font-weight:700; } QPushButton:hover { background:#1d4ed8; }");
    btnAddCustomer->setStyleSheet(plusCss);
    auto* custRow = new QWidget;
    auto* custRowLayout = new QHBoxLayout(custRow);
    custRowLayout->setContentsMargins(0, 0, 0, 0);
    custRowLayout->setSpacing(6);
    custRowLayout->addWidget(comboCustomer, 1);
    custRowLayout->addWidget(btnAddCustomer, 0);

    editCustName = new QLineEdit;
    editCustName->setPlaceholderText(QStringLiteral("Customer name"));
    SalesStyle::styleField(editCustName);
    editCustPhone = new QLineEdit;
    editCustPhone->setPlaceholderText(QStringLiteral("Phone"));
    SalesStyle::styleField(editCustPhone);
    dateSale = new QDateEdit(QDate::currentDate());
    dateSale->setCalendarPopup(true);
    dateSale->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    SalesStyle::styleField(dateSale);

    // This box is not laid out and is hidden below; it holds the payment method as a choice that
    // code can set, while the user sees the buttons of the payment card. It has formPage as its
    // parent because no layout will adopt it: the form then owns it and deletes it.
    comboPay = new QComboBox(formPage);
    for (const QString& m : DatabaseManager::instance().enabledPaymentMethods(
             {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
              QStringLiteral("Bank")}))
        comboPay->addItem(m, m);
    // Due is offered whichever methods are enabled, since it stands for no payment at all. Unlike
    // the entries above it is added with its text alone, without item data.
    comboPay->addItem(QStringLiteral("Due"));
    comboPay->hide();

    editNotes = new QLineEdit;
    editNotes->setPlaceholderText(QStringLiteral("Enter notes here..."));
    SalesStyle::styleField(editNotes);

    comboWarehouse = new QComboBox;
    const bool warehouses = DatabaseManager::instance().isWarehouseEnabled();
    // With warehouses on, the item data is the warehouse id. With them off, the box gets one entry
    // with the id 0 and is hidden further down, so code that reads its current data still finds a
    // valid entry.
    if (warehouses) {
        for (const QVariantMap& w : DatabaseManager::instance().getAllWarehouses(true))
            comboWarehouse->addItem(w.value(QStringLiteral("name")).toString(), w.value(QStringLiteral("id")));
    } else {
        comboWarehouse->addItem(QStringLiteral("Main Store"), 0);
    }
    SalesStyle::styleField(comboWarehouse);
    comboSalesOrder = new QComboBox;
    // The first entry carries an empty string as its data, which tells "no order chosen" apart
    // from an entry with an order's id.
    comboSalesOrder->addItem(QStringLiteral("— Select Sales Order —"), QString());
    // Its entries name the orders' customers: the longest must not widen the form past the
    // window (the side panel's figures were pushed out of sight); the list opens wider.
    comboSalesOrder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboSalesOrder->setMinimumContentsLength(24);
    SalesStyle::styleField(comboSalesOrder);
    lblWarehouse = SalesStyle::fieldLabel(QStringLiteral("Warehouse"), false);
    comboWarehouse->setVisible(warehouses);
    lblWarehouse->setVisible(warehouses);

    // Captions stand in rows 0 and 2, their fields in the rows right below. The four columns share
    // the width equally. A field and its caption must be moved together, as nothing but the cell
    // numbers ties them.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    // The customer search takes two of the four columns and the date its own in the second
    // row, so that on a 1280x720 screen neither is cut.
    grid->addWidget(SalesStyle::fieldLabel(QStringLiteral("Customer"), true), 0, 0, 1, 2);
    grid->addWidget(SalesStyle::fieldLabel(QStringLiteral("Name"), true), 0, 2);
    grid->addWidget(SalesStyle::fieldLabel(QStringLiteral("Phone"), true), 0, 3);
    grid->addWidget(custRow, 1, 0, 1, 2);
    grid->addWidget(editCustName, 1, 2);
    grid->addWidget(editCustPhone, 1, 3);
    grid->addWidget(SalesStyle::fieldLabel(QStringLiteral("Date"), true), 2, 0);
    grid->addWidget(SalesStyle::fieldLabel(QStringLiteral("Notes (optional)"), false), 2, 1);
    grid->addWidget(SalesStyle::fieldLabel(QStringLiteral("Sales Order"), false), 2, 2);
    grid->addWidget(lblWarehouse, 2, 3);
    grid->addWidget(dateSale, 3, 0);
    grid->addWidget(editNotes, 3, 1);
    grid->addWidget(comboSalesOrder, 3, 2);
    grid->addWidget(comboWarehouse, 3, 3);
    custLayout->addLayout(grid);
    leftCol->addWidget(custCard, 0);

    // ---- Product card ---------------------------------------------------------------------
    prodCard = makeCard(QStringLiteral("prodCard"), QStringLiteral("#dbe5f3"));
    auto* prodLayout = new QVBoxLayout(prodCard);
    prodLayout->setContentsMargins(14, 12, 14, 12);
    prodLayout->setSpacing(8);
    prodLayout->addWidget(sectionTitle(QStringLiteral("📦  Add Product"), QStringLiteral("#1e40af")));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(6);
    itemSearch = new QLineEdit;
    itemSearch->setPlaceholderText(QString::fromUtf8(kSearchPlaceholder));
    itemSearch->setClearButtonEnabled(true);
    SalesStyle::styleField(itemSearch);
    // Set after styleField so that this height is the one that counts, and the box lines up with
    // the 36 pixel button beside it.
    itemSearch->setFixedHeight(36);
    btnAddProduct = new QPushButton(QStringLiteral("+"));
    btnAddProduct->setFixedSize(36, 36);
    btnAddProduct->setCursor(Qt::PointingHandCursor);
    btnAddProduct->setToolTip(QStringLiteral("Add new product"));
    btnAddProduct->setStyleSheet(plusCss);
    searchRow->addWidget(itemSearch, 1);
    searchRow->addWidget(btnAddProduct, 0);
    prodLayout->addLayout(searchRow);

    // From here to btnAddLine come widgets that are hidden and put in no layout: they hold the
    // picked product's text, quantity and price between the pick and the moment its line is added.
    // formPage is their parent so that they are deleted with the form; hiding them matters,
    // because a child without a layout would otherwise be drawn in the form's top left corner.
    selectedItemLabel = new QLabel(QStringLiteral("No item selected"), formPage);
    selectedItemLabel->setTextFormat(Qt::PlainText);
    selectedItemLabel->hide();
    lblPurchase = new QLabel(formPage);
    lblPurchase->hide();
    lblStock = new QLabel(formPage);
    lblStock->hide();
    lblWarranty = new QLabel(formPage);
    lblWarranty->setTextFormat(Qt::PlainText);
    lblWarranty->hide();
    const bool grocery = UiStyle::groceryBusinessMode();
    spinQty = new UiStyle::ZeroAwareDoubleSpinBox(formPage);
    // In grocery mode the smallest quantity and the step are both 0.001, so loose goods can be
    // sold by weight. Otherwise the arrows move in whole units, 1 to 2 to 3, though a fraction
    // down to 0.01 can still be typed.
    spinQty->setRange(grocery ? 0.001 : 0.01, 100000);
    spinQty->setSingleStep(grocery ? 0.001 : 1);
    // Three decimals are needed for the grocery minimum: with the two a QDoubleSpinBox starts
    // with, 0.001 would be rounded to 0.00. Setting the decimals applies the limits given above
    // once more at the finer precision.
    spinQty->setDecimals(3);
    spinQty->setValue(1);
    spinQty->hide();
    spinPrice = new UiStyle::ZeroAwareDoubleSpinBox(formPage);
    spinPrice->setRange(0, 1000000000);
    spinPrice->setDecimals(2);
    UiStyle::applyMoneySpin(spinPrice);
    spinPrice->hide();
    btnAddLine = new QPushButton(QStringLiteral("+  Add Product"), formPage);
    btnAddLine->hide();

    // The results float over the card instead of standing in its layout, so opening them does not
    // push the lines table down. Their place and size must therefore be set by code. The lines
    // table joins the same card later and so stacks above this one until the results are raised.
    itemResults = new QTableWidget(prodCard);
    itemResults->setObjectName(QStringLiteral("itemResults"));
    itemResults->setColumnCount(5);
    itemResults->setHorizontalHeaderLabels({QStringLiteral("Product Name"), QStringLiteral("SKU"), QStringLiteral("Stock"),
                                            QStringLiteral("Selling"), QStringLiteral("Serial")});
    itemResults->horizontalHeader()->hide();
    itemResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    itemResults->horizontalHeader()->setStretchLastSection(true);
    itemResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    itemResults->setSelectionMode(QAbstractItemView::SingleSelection);
    itemResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tracking lets the table emit cellEntered while no mouse button is down. Without it the row
    // under the pointer would not be selected on a plain hover.
    itemResults->setMouseTracking(true);
    itemResults->viewport()->setMouseTracking(true);
    itemResults->verticalHeader()->hide();
    itemResults->verticalHeader()->setDefaultSectionSize(44);
    itemResults->setShowGrid(false);
    itemResults->setAlternatingRowColors(true);
    // Rows are 44 pixels high, so four of them (176 pixels) and the border fit under this limit; a
    // longer result scrolls inside the list.
    itemResults->setMaximumHeight(180);
    itemResults->setStyleSheet(QStringLiteral("QTableWidget#itemResults { background:#fff; border:1px solid #93c5fd; "
                                              "border-radius:8px; font-size:12px; } QTableWidget#itemResults::item "
                                              "{ padding:2px 4px; }"));
    itemResults->hide();

    // eventFilter gets the events of the card and of the search box before the widgets themselves
    // do. The card is watched because the floating results do not follow its size through a
    // layout; the search box is watched for what its own signals do not report, such as arrow keys
    // or a change of focus.
    prodCard->installEventFilter(this);
    itemSearch->installEventFilter(this);

    linesTable = new QTableWidget;
    linesTable->setObjectName(QStringLiteral("linesTable"));
    // The column numbers are used wherever the table is filled or read: 0 product, 1 price, 2
    // discount, 3 quantity, 4 total, 5 action, 6 bonus. Bonus is the last by number though it is
    // shown further left, so a new column should not shift these.
    linesTable->setColumnCount(7);
    linesTable->setHorizontalHeaderLabels({QStringLiteral("Product Name / Serial"), QStringLiteral("Selling Price"),
                                           QStringLiteral("Discount %"), QStringLiteral("Qty"), QStringLiteral("Total"),
                                           QStringLiteral("Action"), QStringLiteral("Bonus Qty")});
    linesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid itself takes no keyboard focus. Number boxes placed in its cells have a focus
    // policy of their own and can still be clicked and typed into.
    linesTable->setFocusPolicy(Qt::NoFocus);
    linesTable->verticalHeader()->hide();
    linesTable->verticalHeader()->setDefaultSectionSize(44);
    linesTable->setAlternatingRowColors(true);
    linesTable->setShowGrid(false);
    linesTable->setMinimumHeight(170);
    QHeaderView* hh = linesTable->horizontalHeader();
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setSectionResizeMode(0, QHeaderView::Stretch);
    hh->setStretchLastSection(false);
    // The product column keeps the rest: at 1280x720 about 170 pixels, enough for its header.
    const int widths[] = {0, 102, 88, 130, 90, 70, 90};
    // Starts at 1 because column 0 is stretched and its width of 0 is just a filler. The fixed
    // columns take 102 + 88 + 130 + 90 + 70 = 480 pixels, or 570 with the bonus column shown; the
    // product name gets the rest.
    for (int c = 1; c < 7; ++c)
        linesTable->setColumnWidth(c, widths[c]);
    // Moves the bonus column to stand right after the quantity, giving the order 0, 1, 2, 3, 6, 4,
    // 5 on screen. Only the header's visual order changes: cells are still addressed by their
    // logical number, so the bonus stays in column 6.
    hh->moveSection(hh->visualIndex(6), 4);
    linesTable->setColumnHidden(6, !DatabaseManager::instance().isBonusEnabled());
    linesTable->setStyleSheet(QStringLiteral(
        "QTableWidget#linesTable { background:#ffffff; border:1px solid #e8edf3; border-radius:10px; font-size:12px; "
        "gridline-color:transparent; } QHeaderView::section { background:#f0f7ff; color:#1e40af; padding:6px 8px; "
        "font-size:11px; font-weight:700; border:none; border-bottom:1px solid #cfe2ff; }"
        "QTableWidget#linesTable::item:selected { background:#dbeafe; color:#1e3a8a; }"));
    // The table has the stretch inside the card, and the card has it inside the left column, so
    // the extra height of a tall window goes to the invoice lines.
    prodLayout->addWidget(linesTable, 1);

    auto* linesFooter = new QHBoxLayout;
    btnRemoveLine = new QPushButton(QStringLiteral("🗑  Remove Selected"));
    btnRemoveLine->setFixedHeight(30);
    btnRemoveLine->setCursor(Qt::PointingHandCursor);
    btnRemoveLine->setStyleSheet(QStringLiteral(
        "QPushButton { background:#fff5f5; color:#dc2626; border:1px solid #fecaca; border-radius:6px; padding:0 12px; "
        "font-size:12px; font-weight:600; } QPushButton:hover { background:#fee2e2; }"
        "QPushButton:disabled { background:#f1f5f9; color:#cbd5e1; border-color:#e2e8f0; }"));
    lblItemsCount = new QLabel(QStringLiteral("Total Items: 0"));
    lblItemsCount->setStyleSheet(QStringLiteral("color:#1e40af; font-size:12px; font-weight:600;"));
    lblLinesTotal = new QLabel(QStringLiteral("Total Amount:  ৳ 0"));
    lblLinesTotal->setStyleSheet(QStringLiteral("color:#1e40af; font-size:13px; font-weight:700;"));
    linesFooter->addWidget(btnRemoveLine);
    linesFooter->addStretch();
    linesFooter->addWidget(lblItemsCount);
    linesFooter->addSpacing(16);
    linesFooter->addWidget(lblLinesTotal);
    prodLayout->addLayout(linesFooter);
    leftCol->addWidget(prodCard, 1);

    // ---- Summary card ---------------------------------------------------------------------
    QFrame* sumCard = makeCard(QStringLiteral("sumCard"), QStringLiteral("#bbf7d0"));
    auto* sumLayout = new QVBoxLayout(sumCard);
    sumLayout->setContentsMargins(14, 12, 14, 14);
    sumLayout->setSpacing(8);
    sumLayout->addWidget(sectionTitle(QStringLiteral("🧮  Invoice Summary"), QStringLiteral("#15803d")));
    // Makes a right-aligned figure that starts as a zero amount in the same money format as the
    // later values, so a new form shows no empty fields before the first calculation.
    auto valueLabel = [](const QString& css) {
        auto* l = new QLabel(UiStyle::moneyOrZero(0, -1));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(css);
        return l;
    };
    auto* purchaseRow = new QHBoxLayout;
    lblPurchaseTotal = valueLabel(QStringLiteral("color:#334155; font-size:13px; font-weight:600;"));
    lblPurchaseCaption = caption(QStringLiteral("Total Purchase Price"));
    purchaseRow->addWidget(lblPurchaseCaption, 0);
    purchaseRow->addWidget(lblPurchaseTotal, 1);
    // Caption and figure are hidden together, or a lone caption would remain. The label itself is
    // still made, so code that writes the purchase total needs no test for a null pointer.
    if (!SalesDocKit::costShown()) {
        lblPurchaseCaption->hide();
        lblPurchaseTotal->hide();
    }
    sumLayout->addLayout(purchaseRow);

    auto* discRow = new QHBoxLayout;
    spinDiscount = new UiStyle::ZeroAwareDoubleSpinBox;
    spinDiscount->setRange(0, 1000000000);
    spinDiscount->setDecimals(2);
    UiStyle::applyMoneySpin(spinDiscount);
    SalesStyle::styleField(spinDiscount);
    spinDiscount->setFixedWidth(130);
    discRow->addWidget(caption(QStringLiteral("Total Discount")));
    discRow->addStretch();
    discRow->addWidget(spinDiscount);
    sumLayout->addLayout(discRow);
    // These two labels are made and hidden like the ones in the product card: code can write the
    // figures to them, but this form does not display them.
    lblDiscountTotal = new QLabel(formPage);
    lblDiscountTotal->hide();
    lblSubtotal = new QLabel(formPage);
    lblSubtotal->hide();

    auto* totalBox = new QFrame;
    totalBox->setObjectName(QStringLiteral("totalBox"));
    totalBox->setStyleSheet(QStringLiteral("QFrame#totalBox { background:#eff6ff; border:1px solid #bfdbfe; border-radius:8px; }"));
    auto* totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(10, 8, 10, 8);
    auto* totalCaption = new QLabel(QStringLiteral("Total Amount"));
    totalCaption->setStyleSheet(QStringLiteral("color:#1e40af; font-size:13px; font-weight:700; border:none;"));
    lblTotalAmount = valueLabel(QStringLiteral("color:#1e40af; font-size:18px; font-weight:800; border:none;"));
    // Both names point to the same label, so a text set through one is what the other shows. It
    // must be treated as a single widget, for instance when it is hidden or restyled.
    lblTotal = lblTotalAmount;
    totalRow->addWidget(totalCaption, 0);
    totalRow->addWidget(lblTotalAmount, 1);
    sumLayout->addWidget(totalBox);

    auto* paidRow = new QHBoxLayout;
    spinPaid = new UiStyle::ZeroAwareDoubleSpinBox;
    spinPaid->setRange(0, 1000000000);
    spinPaid->setDecimals(2);
    UiStyle::applyMoneySpin(spinPaid);
    SalesStyle::styleField(spinPaid);
    spinPaid->setFixedWidth(130);
    auto* btnSalesDue = new QPushButton(QStringLiteral("Due"));
    btnSalesDue->setObjectName(QStringLiteral("btnSalesDue"));
    btnSalesDue->setFixedSize(56, 30);
    btnSalesDue->setCursor(Qt::PointingHandCursor);
    btnSalesDue->setToolTip(LanguageManager::currentText(QStringLiteral("Sell wholly on credit (Paid = 0)")));
    btnSalesDue->setStyleSheet(QStringLiteral("QPushButton#btnSalesDue { background:#fff; color:#dc2626; border:1px solid "
                                              "#dc2626; border-radius:7px; font-size:12px; font-weight:700; }"
                                              "QPushButton#btnSalesDue:hover { background:#dc2626; color:#fff; }"));
    // Sets the paid amount to 0 for a sale wholly on credit. The flag is raised first, because
    // setValue runs onPaidChanged at once and that slot should already see the amount as chosen by
    // the user. The totals are then worked out explicitly: going from 500 to 0 emits valueChanged,
    // but a box that is already at 0 emits nothing.
    connect(btnSalesDue, &QPushButton::clicked, this, [this] {
        m_paidAmountEdited = true;
        spinPaid->setValue(0);
        recalculateTotals();
    });
    paidRow->addWidget(caption(QStringLiteral("Paid Amount")));
    paidRow->addStretch();
    paidRow->addWidget(spinPaid);
    paidRow->addWidget(btnSalesDue);
    sumLayout->addLayout(paidRow);

    lblAdvanceHint = new QLabel;
    // The panel is 280 pixels wide and the card's margins take 28 of them, so a hint of a full
    // sentence has to wrap. It stays hidden, and takes no room, until there is something to say.
    lblAdvanceHint->setWordWrap(true);
    lblAdvanceHint->setTextFormat(Qt::PlainText);
    lblAdvanceHint->setStyleSheet(QStringLiteral("color:#92400e; font-size:11px; font-weight:600; background:#fffbeb; "
                                                 "border:1px solid #fcd34d; border-radius:7px; padding:7px;"));
    lblAdvanceHint->hide();
    sumLayout->addWidget(lblAdvanceHint);

    auto* dueRow = new QHBoxLayout;
    auto* dueCaption = new QLabel(QStringLiteral("Due Amount"));
    dueCaption->setStyleSheet(QStringLiteral("color:#dc2626; font-size:12px; font-weight:600;"));
    lblDueAmount = valueLabel(QStringLiteral("color:#dc2626; font-size:16px; font-weight:800;"));
    dueRow->addWidget(dueCaption, 0);
    dueRow->addWidget(lblDueAmount, 1);
    sumLayout->addLayout(dueRow);
    sideCol->addWidget(sumCard);

    // ---- Payment card -----------------------------------------------------------------------
    QFrame* payCard = makeCard(QStringLiteral("payCard"), QStringLiteral("#dbe5f3"));
    auto* payLayout = new QVBoxLayout(payCard);
    payLayout->setContentsMargins(14, 12, 14, 14);
    payLayout->setSpacing(8);
    payLayout->addWidget(sectionTitle(QStringLiteral("💳  Payment Method"), QStringLiteral("#1e40af")));
    auto* payGrid = new QGridLayout;
    payGrid->setSpacing(8);
    btnPayCash = payButton(QStringLiteral("💵  Cash"), QStringLiteral("#2563eb"));
    btnPayCard = payButton(QStringLiteral("💳  Card"), QStringLiteral("#64748b"));
    btnPayBkash = payButton(QStringLiteral("📱  Bkash"), QStringLiteral("#e11d48"));
    btnPayNagad = payButton(QStringLiteral("📱  Nagad"), QStringLiteral("#ea580c"));
    payGrid->addWidget(btnPayCash, 0, 0);
    payGrid->addWidget(btnPayCard, 0, 1);
    payGrid->addWidget(btnPayBkash, 1, 0);
    payGrid->addWidget(btnPayNagad, 1, 1);
    // As the purchase and expense forms offer it: a sale paid into the bank account.
    btnPayBank = payButton(QStringLiteral("🏦  Bank"), QStringLiteral("#0f766e"));
    payGrid->addWidget(btnPayBank, 2, 0);
    const DatabaseManager& db = DatabaseManager::instance();
    btnPayCash->setVisible(db.isPaymentMethodEnabled(QStringLiteral("Cash")));
    btnPayCard->setVisible(db.isPaymentMethodEnabled(QStringLiteral("Card")));
    btnPayBkash->setVisible(db.isPaymentMethodEnabled(QStringLiteral("bKash")));
    btnPayNagad->setVisible(db.isPaymentMethodEnabled(QStringLiteral("Nagad")));
    btnPayBank->setVisible(db.isPaymentMethodEnabled(QStringLiteral("Bank")));
    // Matches the Cash that m_payMethod starts with. setChecked does not emit clicked, so
    // setPaymentMethod is not run while the form is being built.
    btnPayCash->setChecked(true);
    payLayout->addLayout(payGrid);
    auto* accCaption = new QLabel(QStringLiteral("🏦  Account"));
    accCaption->setStyleSheet(QStringLiteral("color:#334155; font-size:12px; font-weight:600;"));
    payLayout->addWidget(accCaption);
    comboAccount = new QComboBox;
    SalesStyle::styleField(comboAccount);
    // The entry for no account comes first and has 0 as its data, so it is the current one after
    // filling and can be told from a real account by its value.
    comboAccount->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : DatabaseManager::instance().getOpenPaymentAccounts())
        UiStyle::addAccountChoice(comboAccount, a);
    payLayout->addWidget(comboAccount);
    sideCol->addWidget(payCard);
    // Keeps spare height below the last card instead of between the two.
    sideCol->addStretch();

    // The body is handed over once its layout is in place, as QScrollArea requires: a widget that
    // gets its layout afterwards may not show. The scroll area owns the body from here on.
    formScroll->setWidget(body);
    pageLayout->addWidget(formScroll, 1);

    // ---- Footer ---------------------------------------------------------------------------
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("saleFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#saleFooter { background:#ffffff; border-top:1px solid #e2e8f0; }"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 10, 20, 10);
    footerRow->setSpacing(10);
    btnClear = new QPushButton(QStringLiteral("↻  Clear"));
    btnClear->setMinimumWidth(90);
    btnClear->setStyleSheet(footerButtonCss(true));
    btnCancel = new QPushButton(QStringLiteral("✕  Cancel"));
    btnCancel->setMinimumWidth(100);
    btnCancel->setStyleSheet(footerButtonCss(false));
    btnSave = new QPushButton(QStringLiteral("💾  Save Invoice"));
    btnSave->setMinimumWidth(160);
    btnSave->setStyleSheet(QStringLiteral("QPushButton { background:#16a34a; color:#fff; border:none; border-radius:8px; "
                                          "padding:0 20px; font-size:13px; font-weight:700; } "
                                          "QPushButton:hover { background:#15803d; }"));
    for (QPushButton* b : {btnClear, btnCancel, btnSave}) {
        b->setFixedHeight(34);
        b->setCursor(Qt::PointingHandCursor);
    }
    footerRow->addWidget(btnClear);
    footerRow->addStretch();
    footerRow->addWidget(btnCancel);
    footerRow->addWidget(btnSave);
    // The footer stands outside the scroll area, as the header does, so Save and Cancel stay in
    // reach however far the form is scrolled.
    pageLayout->addWidget(footer, 0);

    // ---- Connections ----------------------------------------------------------------------
    connect(btnCancel, &QPushButton::clicked, this, &SalesWidget::onCancelSale);
    connect(btnSave, &QPushButton::clicked, this, &SalesWidget::onSaveSale);
    connect(btnClear, &QPushButton::clicked, this, &SalesWidget::onClearForm);
    // Connected after the boxes were filled on purpose: adding the first entry moves the current
    // index from -1 to 0 and emits this signal, which would run the slot on a half-built form.
    // Later refills by code do emit it, unless signals are blocked for the time.
    connect(comboCustomer, qOverload<int>(&QComboBox::currentIndexChanged), this, &SalesWidget::onCustomerPicked);
    connect(comboSalesOrder, qOverload<int>(&QComboBox::currentIndexChanged), this, &SalesWidget::onSalesOrderPicked);
    // The customer saved in the form is the one the invoice is for.
    connect(btnAddCustomer, &QPushButton::clicked, this, [this] { m_customerPicker->addNew(this); });
    // As the box is hidden, its index changes through code and not by the user's hand. This passes
    // such a change on, so that m_payMethod and whatever setPaymentMethod updates follow the box.
    connect(comboPay, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        m_payMethod = ComboKeys::key(comboPay);
        setPaymentMethod(m_payMethod);
    });
    // The date chip in the header repeats the date field. Both use the same format, which has to
    // be changed in both places, and once more where the chip gets its first text.
    connect(dateSale, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        lblInvoiceDate->setText(d.toString(QStringLiteral("yyyy-MM-dd")));
    });

    connect(btnRemoveLine, &QPushButton::clicked, this, &SalesWidget::onRemoveLine);
    connect(btnAddLine, &QPushButton::clicked, this, &SalesWidget::onAddLine);
    // Waits for a pause in typing before the products are searched. Each start call begins the 250
    // ms anew, so four letters typed 100 ms apart lead to one search, 250 ms after the last. The
    // search box is the timer's parent and deletes it; the object name lets it be found from
    // outside through findChild.
    auto* debounce = new QTimer(itemSearch);
    debounce->setObjectName(QStringLiteral("itemSearchDebounce"));
    debounce->setSingleShot(true);
    debounce->setInterval(250);
    connect(itemSearch, &QLineEdit::returnPressed, this,
            [this, debounce] { SalesDocKit::returnPressed(itemSearchBox(), debounce, 2); });
    connect(debounce, &QTimer::timeout, this, [this] {
        // The text is read again when the time is up, since it may differ from the one that
        // started the timer: a change made while signals were blocked would not have stopped it.
        if (itemSearch->text().trimmed().size() >= 2)
            onSearchItem();
    });
    connect(itemSearch, &QLineEdit::textChanged, this, [this, debounce](const QString& text) {
        // Blanks at the ends do not count, so a single letter with a space after it is still too
        // short to search for.
        if (text.trimmed().size() >= 2) {
            debounce->start();
        } else {
            // Stopping the timer matters as much as hiding the list: a search still waiting from
            // the longer text would otherwise run for nothing. The rows are dropped too, so no old
            // result can be picked. Clearing the box from code takes this path as well.
            debounce->stop();
            itemResults->hide();
            itemResults->setRowCount(0);
        }
    });
    // Hovering moves the selection, so the highlighted row is the one a click will take.
    connect(itemResults, &QTableWidget::cellEntered, this, [this](int row, int) { itemResults->selectRow(row); });
    // Picks the clicked product and adds it as a line in one go. The column is passed as 0 because
    // the row alone decides the product. onItemActivated leaves m_currentItem empty when nothing
    // was picked, and then no line follows.
    auto resultClick = [this](int row, int) {
        onItemActivated(row, 0);
        if (!m_currentItem.isEmpty()) {
            // The zero timer puts the adding off until the table has finished handling its click,
            // so the results can be hidden or emptied, or a dialog opened, without doing so in the
            // middle of their own event. The item is tested again inside, because it may have been
            // cleared by then.
            QTimer::singleShot(0, this, [this] {
                if (!m_currentItem.isEmpty())
                    onAddLine();
            });
        }
    };
    connect(itemResults, &QTableWidget::cellClicked, this, resultClick);
    // A double click emits cellClicked first and this signal after it, so both lead to the same
    // handler, and its tests of m_currentItem decide whether there is still something to add.
    connect(itemResults, &QTableWidget::cellDoubleClicked, this, resultClick);
    // valueChanged is emitted for a setValue in code as well as for typing, so the two slots below
    // also run when the form itself fills in a discount or a paid amount.
    connect(spinDiscount, &QDoubleSpinBox::valueChanged, this, &SalesWidget::onDiscountChanged);
    connect(spinPaid, &QDoubleSpinBox::valueChanged, this, &SalesWidget::onPaidChanged);
    // If a product was added while the search box holds text, the search is run at once, without
    // the typing delay. With an empty box the results stay closed.
    connect(btnAddProduct, &QPushButton::clicked, this, [this] {
        // The search then finds the new product.
        if (ProductDialog::add(this) && itemSearch && !itemSearch->text().trimmed().isEmpty())
            onSearchItem();
    });
    connect(btnPayCash, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Cash")); });
    connect(btnPayCard, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Card")); });
    // The value passed on is the key of the method, spelled bKash as in the checks and the combo
    // list above, and not the button's caption, which reads Bkash. A key with other letters would
    // be a different method to a comparison that heeds case.
    connect(btnPayBkash, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("bKash")); });
    connect(btnPayNagad, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Nagad")); });
    connect(btnPayBank, &QPushButton::clicked, this, [this] { setPaymentMethod(QStringLiteral("Bank")); });
}
