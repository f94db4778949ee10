/*
 * Builds the sale page, with searchable product cards on the left and the cart, customer, payment
 * and finish buttons on the right, and loads what they show. The constructor lays everything out
 * once through setupUI; the first showEvent then fills it through refreshData, while each later
 * one reads only the payment settings again. Category counts may arrive late from a background
 * read, and m_dataStamp, m_countingStamp and m_countsKnown record which state of the catalogue
 * they belong to. Typing in the search box, clicking a category and a finished stock rebuild all
 * go through onCategoryClicked.
 */
#include "pages/pos/poswidget.h"
#include "ui/languagemanager.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/pos/posstyles.h"
#include "pages/shared/customerpicker.h"
#include "sync/pulledstockrebuild.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Paired by position with paymentNames(): setupUI takes kPayIcons[i] for name i without a bounds
// check, so a new method needs an entry in both, in the same place.
const char* const kPayIcons[] = {"💵", "💳", "📱", "📲", "🏦"};

// The handle colour is the only value filled in. With transparentPages the track above and below
// the handle is cleared as well, so the surface behind the scroll area shows through.
QString scrollCss(const QString& handle, bool transparentPages)
{
    QString css = QStringLiteral(
                      "QScrollArea { background: transparent; border: none; }QScrollBar:vertical { background: "
                      "transparent; width: 8px; margin: 2px; }QScrollBar::handle:vertical { background: %1; "
                      "border-radius: 3px; min-height: 30px; }QScrollBar::add-line:vertical, "
                      "QScrollBar::sub-line:vertical { height: 0; }")
                      .arg(handle);
    if (transparentPages)
        css += QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: "
                              "transparent; }");
    return css;
}

} // namespace

double PosWidget::CartLine::lineTotal() const
{
    // unitPrice is the price of conversionRate units of qty: at 100 with a rate of 10, a qty of 5
    // comes to 50. The lower bound keeps the divisor above zero when the rate is 0 or negative.
    return unitPrice * qty / std::max(0.000001, conversionRate);
}

const QStringList& PosWidget::paymentNames()
{
    // The position in this list is also the button id in paymentGroup, the index into
    // m_methodEnabled and the value of m_paymentIndex. Reordering it means reordering kPayIcons
    // too. The names are the keys asked of the database as well as the button captions.
    static const QStringList names = {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("Bkash"),
                                      QStringLiteral("Nagad"), QStringLiteral("Bank")};
    return names;
}

// Caches one flag per name in the order of paymentNames(), so that methodEnabled answers without
// asking the database. The list is emptied first, because this runs at setup and again on each
// show.
void PosWidget::readPaymentMethods()
{
    DatabaseManager& db = DatabaseManager::instance();
    const QStringList& names = paymentNames();
    m_methodEnabled.clear();
    for (const QString& name : names)
        m_methodEnabled.append(db.isPaymentMethodEnabled(name));
}

bool PosWidget::methodEnabled(int index) const
{
    // An index outside the list, or a call before readPaymentMethods has run, counts as disabled.
    return index >= 0 && index < m_methodEnabled.size() && m_methodEnabled.at(index);
}

PosWidget::PosWidget(QWidget* parent)
    : QWidget(parent)
{
    // Comes before the shortcuts are connected, since their slots work with the widgets made here.
    setupUI();
    auto* scPrint = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // With the window context the key works wherever the focus is in this window, for example
    // inside the search box. Qt leaves the shortcut inactive while the page itself is hidden.
    scPrint->setContext(Qt::WindowShortcut);
    connect(scPrint, &QShortcut::activated, this, &PosWidget::onPrintAndComplete);
    auto* scSave = new QShortcut(QKeySequence(Qt::Key_F2), this);
    scSave->setContext(Qt::WindowShortcut);
    connect(scSave, &QShortcut::activated, this, &PosWidget::onSaveSale);
    // The stock a pull left to the background rebuild: the cards on screen read it again
    // when that ends (the page reads them anyway when next shown).
    connect(&PulledStockRebuild::instance(), &PulledStockRebuild::stockRebuilt, this, [this] {
        // A hidden page skips the reload; a visible one keeps the category the cashier is in.
        if (isVisible())
            onCategoryClicked(m_currentCategoryId);
    });
}

// Defaulted here and not in the header, because deleting the object behind m_countRead needs the
// full BackgroundRead type, which this file includes.
PosWidget::~PosWidget() = default;

// Counts the products per category away from the interface thread and takes the result in when it
// is ready. The stamp names the catalogue state being counted; it becomes m_dataStamp only on
// completion, so until then refreshData still sees the counts as out of date.
void PosWidget::countCategories(const QString& stamp)
{
    DatabaseManager& db = DatabaseManager::instance();
    // Captured by value in both lambdas below, so the worker needs nothing from the page, and the
    // finished counts are kept under the same read they were made for.
    const DatabaseManager::PosCategoryCountRead read = db.posCategoryCountRead();
    if (!m_countRead)
        m_countRead = std::make_unique<BackgroundRead>(this);
    // Lets refreshData recognise that a count for this very state is already under way and leave
    // it running.
    m_countingStamp = stamp;
    m_countRead->run(
        [read](const QSqlDatabase& on) -> QVariant {
            // The result travels as a QVariant, and QVariantHash has string keys, so category 12
            // goes over as "12" and is turned back into a number in the second lambda.
            QVariantHash counts;
            const QHash<int, int> found = DatabaseManager::runPosCategoryCount(on, read);
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                counts.insert(QString::number(it.key()), it.value());
            return counts;
        },
        [this, read, stamp](const QVariant& result) {
            QHash<int, int> counts;
            const QVariantHash found = result.toHash();
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                counts.insert(it.key().toInt(), it.value().toInt());
            // Hands the counts back to the database manager, so that a later refreshData can find
            // them in read.counts and need no background run.
            DatabaseManager::instance().keepPosCategoryCounts(read, counts);
            m_categoryCounts = counts;
            m_countsKnown = true;
            // For an empty stamp this stores an empty one again, and refreshData treats that as
            // unknown and counts anew next time.
            m_dataStamp = stamp;
            // The bar already stands, built by refreshData while the counts were missing, so just
            // the captions need to follow.
            updateCategoryCaptions();
        });
}

// Runs once, from the constructor. The colours are read at the start and written into the style
// sheets as fixed values, so the sheets keep the theme that was in force at that moment. Signals
// are mostly connected after the widget has its starting state, so setting that up does not call
// the slots.
void PosWidget::setupUI()
{
    setObjectName(QStringLiteral("posWidget"));
    const UiStyle::Colors c = UiStyle::colors();

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);

    // ---- Left: search, categories, cards
    auto* left = new QFrame(this);
    left->setObjectName(QStringLiteral("posLeft"));
    left->setStyleSheet(QStringLiteral("QFrame#posLeft { background: %1; border-radius: 12px; border: 1px solid %2; }")
                            .arg(c.surface, c.border));
    auto* leftV = new QVBoxLayout(left);
    leftV->setContentsMargins(12, 12, 12, 12);
    leftV->setSpacing(10);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    productSearch = new QLineEdit(left);
    productSearch->setObjectName(QStringLiteral("posSearch"));
    productSearch->setClearButtonEnabled(true);
    productSearch->setFixedHeight(38);
    // The page's own eventFilter sees the keys of the search box before the line edit does.
    productSearch->installEventFilter(this);
    productSearch->setStyleSheet(QStringLiteral("QLineEdit {  background: %1; border: 1px solid %2; border-radius: "
                                                "10px;  padding: 0 14px; font-size: 14px; color: %3;}QLineEdit:focus "
                                                "{ border-color: %4; }")
                                     .arg(c.inputBg, c.border, c.text, c.primary));
    connect(productSearch, &QLineEdit::textChanged, this, [this] {
        // The item marked under the old text may not be among the new results, so the mark is
        // dropped before the cards are loaded again. This runs on each change of the text,
        // including a click on the clear button.
        m_hoveredSearchItemId = 0;
        onCategoryClicked(m_currentCategoryId);
    });
    btnAddProduct = new QPushButton(QStringLiteral("+"), left);
    btnAddProduct->setFixedSize(38, 38);
    btnAddProduct->setCursor(Qt::PointingHandCursor);
    btnAddProduct->setToolTip(QStringLiteral("Add new product"));
    btnAddProduct->setStyleSheet(QStringLiteral("QPushButton {  background: %1; color: white; border: none; "
                                                "border-radius: 10px;  font-size: 22px; font-weight: "
                                                "700;}QPushButton:hover { background: %2; }")
                                     .arg(c.primary, c.primaryHover));
    connect(btnAddProduct, &QPushButton::clicked, this, &PosWidget::onAddProductClicked);
    searchRow->addWidget(productSearch, 1);
    searchRow->addWidget(btnAddProduct, 0);
    leftV->addLayout(searchRow);

    auto* catScroll = new QScrollArea(left);
    catScroll->setWidgetResizable(true);
    catScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    catScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    catScroll->setFixedHeight(46);
    catScroll->setFrameShape(QFrame::NoFrame);
    catScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    categoryBar = new QWidget(catScroll);
    categoryLayout = new QHBoxLayout(categoryBar);
    categoryLayout->setContentsMargins(0, 0, 0, 0);
    categoryLayout->setSpacing(8);
    catScroll->setWidget(categoryBar);
    categoryGroup = new QButtonGroup(this);
    categoryGroup->setExclusive(true);
    // The id of the clicked button is passed on as the category, so each button must be added to
    // the group under its category id. idClicked comes from clicks only, not from setChecked.
    connect(categoryGroup, &QButtonGroup::idClicked, this, &PosWidget::onCategoryClicked);
    leftV->addWidget(catScroll, 0);

    productScroll = new QScrollArea(left);
    productScroll->setWidgetResizable(true);
    productScroll->setFrameShape(QFrame::NoFrame);
    productScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    productScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A scroll area receives its resize and mouse events on the viewport, so the filter has to sit
    // there and not on the area itself.
    productScroll->viewport()->installEventFilter(this);
    productScroll->setStyleSheet(scrollCss(c.border, false));
    productGridHost = new QWidget(productScroll);
    productGrid = new QGridLayout(productGridHost);
    productGrid->setContentsMargins(0, 0, 0, 0);
    productGrid->setSpacing(10);
    // Keeps a handful of cards together in the top left corner; without it the layout would spread
    // them over the whole host.
    productGrid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    productScroll->setWidget(productGridHost);
    connect(productScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // There is more to show either when loaded items still lack a card or when the item list
        // itself has not been read to its end.
        const bool more = m_gridLoaded < m_shownItems.size() || !m_shownComplete;
        // Starts 400 pixels before the end, so new cards are there before the cashier reaches it.
        // The argument is the new total, not the number to add: with 60 cards and 5 columns it is
        // 60 + max(24, 20) = 84, with 8 columns 60 + 32 = 92.
        if (more && v >= productScroll->verticalScrollBar()->maximum() - 400)
            appendProductCards(m_gridLoaded + std::max(24, 4 * m_gridCols));
    });
    leftV->addWidget(productScroll, 1);
    root->addWidget(left, 3);

    // ---- Right: the sale
    auto* right = new QFrame(this);
    right->setObjectName(QStringLiteral("posRight"));
    // The 3 to 2 stretch of the two halves holds only between these limits; on a wide window the
    // sale stops at 480 and the cards take the rest.
    right->setMinimumWidth(420);
    right->setMaximumWidth(480);
    right->setStyleSheet(QStringLiteral("QFrame#posRight { background: %1; border-radius: 12px; border: 1px solid "
                                        "%2; }")
                             .arg(c.surface, c.border));
    auto* rightOuter = new QVBoxLayout(right);
    // One pixel on each side keeps the scroll area and the footer off the frame's own border line.
    rightOuter->setContentsMargins(1, 1, 1, 1);
    rightOuter->setSpacing(0);

    // Only this part of the sale scrolls. The footer with the finish buttons is added to
    // rightOuter beside it, and so stays in view on a low window.
    auto* rightScroll = new QScrollArea(right);
    rightScroll->setWidgetResizable(true);
    rightScroll->setFrameShape(QFrame::NoFrame);
    rightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rightScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rightScroll->viewport()->setAutoFillBackground(false);
    rightScroll->setStyleSheet(scrollCss(c.border, true));
    auto* rightBody = new QWidget(rightScroll);
    rightBody->setObjectName(QStringLiteral("posRightBody"));
    rightBody->setStyleSheet(QStringLiteral("QWidget#posRightBody { background: transparent; }"));
    auto* rightV = new QVBoxLayout(rightBody);
    rightV->setContentsMargins(14, 12, 14, 8);
    rightV->setSpacing(8);

    auto* hdrRow = new QHBoxLayout;
    hdrRow->setSpacing(8);
    auto* lblCurrent = new QLabel(QStringLiteral("Current Sale"), rightBody);
    lblCurrent->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; color: %1;").arg(c.text));
    saleNumberLabel = new QLabel(rightBody);
    // Keeps Qt from guessing rich text, so characters such as "<" in a sale number appear as they
    // are.
    saleNumberLabel->setTextFormat(Qt::PlainText);
    saleNumberLabel->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; "
                                                  "padding: 3px 10px;  font-size: 11px; font-weight: 600; }")
                                       .arg(c.primary));
    btnWalkIn = new QPushButton(QStringLiteral("🚶 Walk-in"), rightBody);
    btnWalkIn->setCursor(Qt::PointingHandCursor);
    btnWalkIn->setToolTip(QStringLiteral("Walk-in Customer"));
    btnWalkIn->setFixedHeight(28);
    btnWalkIn->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; "
                                            "border-radius: 8px;  padding: 0 10px; font-size: 12px; color: %2; "
                                            "}QPushButton:hover { background: %3; }")
                                 .arg(c.border, c.text, c.surface2));
    connect(btnWalkIn, &QPushButton::clicked, this, &PosWidget::onWalkInCustomer);
    hdrRow->addWidget(lblCurrent);
    hdrRow->addWidget(saleNumberLabel);
    hdrRow->addStretch();
    hdrRow->addWidget(btnWalkIn);
    rightV->addLayout(hdrRow);

    auto* custRow = new QHBoxLayout;
    custRow->setSpacing(8);
    comboCustomer = new QComboBox(rightBody);
    comboCustomer->setFixedHeight(36);
    // A search-as-you-type list: the box holds the newest customers, typing offers the
    // customers that match, a page at a time, whatever the number of customers.
    m_customerPicker = new CustomerPicker(
        comboCustomer, PosStyles::kWalkIn,
        [](const QVariantMap& customer) {
            const QString name = customer.value(QStringLiteral("name")).toString();
            const QString phone = customer.value(QStringLiteral("phone")).toString();
            // A customer without a phone shows as the bare name, with no dash left hanging behind
            // it.
            return phone.isEmpty() ? name : name + QStringLiteral(" — ") + phone;
        },
        CustomerPicker::UnknownText::Keep);
    // A combo box has a line edit only when it is editable, and nothing here but the picker makes
    // it so; this line must therefore stay below its construction.
    comboCustomer->lineEdit()->setPlaceholderText(QStringLiteral("Search or add customer..."));
    comboCustomer->setStyleSheet(PosStyles::comboCss(c.inputBg, c.border, c.primary, c.text, 10, 13));
    // The completer's popup is a window of its own and not a child of the combo box, so the list
    // rules in comboCss do not reach it and it needs popupCss. setPopup takes ownership of the
    // view.
    auto* popupView = new QListView;
    popupView->setStyleSheet(PosStyles::popupCss(c.inputBg, c.border, c.text));
    m_customerPicker->completer()->setPopup(popupView);
    // Connected after the picker is made, so index changes during its setup do not run
    // onCustomerPicked.
    connect(comboCustomer, &QComboBox::currentIndexChanged, this, &PosWidget::onCustomerPicked);
    btnAddCustomer = new QPushButton(QStringLiteral("+"), rightBody);
    btnAddCustomer->setFixedSize(36, 36);
    btnAddCustomer->setCursor(Qt::PointingHandCursor);
    btnAddCustomer->setToolTip(QStringLiteral("Add new customer"));
    btnAddCustomer->setStyleSheet(QStringLiteral("QPushButton {  background: %1; color: white; border: none; "
                                                 "border-radius: 10px;  font-size: 20px; font-weight: "
                                                 "700;}QPushButton:hover { background: %2; }")
                                      .arg(c.primary, c.primaryHover));
    connect(btnAddCustomer, &QPushButton::clicked, this, &PosWidget::onAddCustomerClicked);
    custRow->addWidget(comboCustomer, 1);
    custRow->addWidget(btnAddCustomer, 0);
    rightV->addLayout(custRow);

    cartTable = new QTableWidget(0, 5, rightBody);
    cartTable->setObjectName(QStringLiteral("cartTable"));
    cartTable->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("Qty"), QStringLiteral("Price"),
                                          QStringLiteral("Total"), QString()});
    QHeaderView* hh = cartTable->horizontalHeader();
    // The product name takes whatever width the four fixed columns leave: they use 266 pixels, or
    // 286 in grocery mode. With no horizontal scroll bar, widening one of them shortens the names.
    hh->setSectionResizeMode(0, QHeaderView::Stretch);
    // A grocery's weighed quantities (2.345 kg) need a wider quantity box than whole pieces.
    const int fixedWidths[] = {UiStyle::groceryBusinessMode() ? 128 : 108, 68, 58, 32};
    // Column 0 is the stretching one, so the width of column n stands at n - 1.
    for (int col = 1; col <= 4; ++col) {
        hh->setSectionResizeMode(col, QHeaderView::Fixed);
        cartTable->setColumnWidth(col, fixedWidths[col - 1]);
    }
    hh->setHighlightSections(false);
    hh->setFixedHeight(30);
    hh->setDefaultAlignment(Qt::AlignCenter);
    hh->setStyleSheet(QStringLiteral("QHeaderView { background: %1; border: none; }QHeaderView::section { "
                                     "background: %1; color: %2; border: none;  border-bottom: 1px solid %3; "
                                     "padding: 4px; font-size: 11px; font-weight: 700; }")
                          .arg(c.surface2, c.textMuted, c.border));
    cartTable->verticalHeader()->setVisible(false);
    cartTable->verticalHeader()->setDefaultSectionSize(42);
    cartTable->setShowGrid(false);
    cartTable->setWordWrap(false);
    cartTable->setTextElideMode(Qt::ElideRight);
    cartTable->setSelectionMode(QAbstractItemView::NoSelection);
    cartTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cartTable->setFocusPolicy(Qt::NoFocus);
    // Tab leaves a line's quantity or price editor for the next one, so what was typed is
    // taken (the view would otherwise only move its current cell and keep the focus there).
    cartTable->setTabKeyNavigation(false);
    cartTable->setAlternatingRowColors(false);
    cartTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cartTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cartTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Header and two rows at the least: on a 1280x720 screen the received amount and the
    // change then stay in view below it; a taller window gives the cart the rest.
    cartTable->setMinimumHeight(114);
    cartTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    cartTable->setCornerButtonEnabled(false);
    // As with the cards, the mouse and resize events of a table arrive at its viewport.
    cartTable->viewport()->installEventFilter(this);
    cartTable->setStyleSheet(
        QStringLiteral("QTableWidget#cartTable { background: transparent; border: 1px solid %1; border-radius: 10px;  "
                       "font-size: 12px; color: %2; }QTableWidget#cartTable::item { padding: 2px 4px; "
                       "border-bottom: 1px solid %1;  color: %2; background: transparent; }QTableWidget#cartTable "
                       "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; "
                       "}QTableWidget#cartTable QScrollBar::handle:vertical { background: %1; border-radius: 3px; "
                       "min-height: 24px; }QTableWidget#cartTable QScrollBar::add-line:vertical,QTableWidget#cartTable "
                       "QScrollBar::sub-line:vertical { height: 0; }")
            .arg(c.border, c.text));
    rightV->addWidget(cartTable, 1);

    auto* totFrame = new QFrame(rightBody);
    totFrame->setObjectName(QStringLiteral("totFrame"));
    totFrame->setStyleSheet(QStringLiteral("QFrame#totFrame { background: %1; border-radius: 10px; border: 1px solid "
                                           "%2; }QFrame#totFrame QLabel { border: none; background: transparent; }")
                                .arg(c.surface2, c.border));
    auto* totL = new QVBoxLayout(totFrame);
    totL->setContentsMargins(12, 8, 12, 8);
    totL->setSpacing(5);
    const QString mutedCss = QStringLiteral("color: %1; font-size: 12px;").arg(c.textMuted);
    {
        auto* row = new QHBoxLayout;
        auto* l = new QLabel(QStringLiteral("Sub Total"), totFrame);
        l->setStyleSheet(mutedCss);
        lblSubTotal = new QLabel(formatMoney(0), totFrame);
        lblSubTotal->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(c.text));
        row->addWidget(l);
        row->addStretch();
        row->addWidget(lblSubTotal);
        totL->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* l = new QLabel(QStringLiteral("Discount"), totFrame);
        l->setStyleSheet(mutedCss);
        spinDiscount = new QDoubleSpinBox(totFrame);
        // A discount cannot be negative, so it can never raise the total. The range has no tie to
        // the subtotal.
        spinDiscount->setRange(0, 99999999);
        UiStyle::applyMoneySpin(spinDiscount);
        spinDiscount->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spinDiscount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // valueChanged comes with each key typed and not only when the box is left, so
        // onDiscountChanged follows the typing.
        spinDiscount->setKeyboardTracking(true);
        spinDiscount->setFixedSize(110, 28);
        spinDiscount->setStyleSheet(QStringLiteral("QDoubleSpinBox { background: %1; border: 1px solid %2; "
                                                   "border-radius: 6px;  padding: 0 8px; font-size: 13px; "
                                                   "font-weight: 600; color: %3; }QDoubleSpinBox:focus { "
                                                   "border-color: %4; }")
                                        .arg(c.inputBg, c.border, c.text, c.primary));
        connect(spinDiscount, &QDoubleSpinBox::valueChanged, this, &PosWidget::onDiscountChanged);
        row->addWidget(l);
        row->addStretch();
        row->addWidget(spinDiscount);
        totL->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        auto* l = new QLabel(QStringLiteral("Total Amount"), totFrame);
        l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(c.text));
        lblTotal = new QLabel(formatMoney(0), totFrame);
        lblTotal->setStyleSheet(QStringLiteral("QLabel { background: #d1fae5; color: #065f46; border-radius: 8px;  "
                                               "padding: 4px 12px; font-size: 16px; font-weight: 700; }"));
        row->addWidget(l);
        row->addStretch();
        row->addWidget(lblTotal);
        totL->addLayout(row);
    }
    lblDiscountAmt = new QLabel(formatMoney(0), totFrame);
    // The label has a parent but no place in a layout; left visible, it would appear over the top
    // left corner of the totals frame.
    lblDiscountAmt->hide();
    rightV->addWidget(totFrame, 0);

    const QString boldCss = QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(c.text);
    auto* payLbl = new QLabel(QStringLiteral("Payment Method"), rightBody);
    payLbl->setObjectName(QStringLiteral("posPayLbl"));
    m_payCaption = payLbl;
    payLbl->setStyleSheet(boldCss);
    rightV->addWidget(payLbl);

    auto* payRow = new QHBoxLayout;
    payRow->setSpacing(5);
    paymentGroup = new QButtonGroup(this);
    paymentGroup->setExclusive(true);
    const QString payCss = QStringLiteral("QPushButton {  background: %1; border: 1px solid %2; border-radius: 8px;  "
                                          "padding: 0 2px; font-size: 11px; color: %3;}QPushButton:checked {  "
                                          "background: %4; color: white; border-color: %4; font-weight: "
                                          "600;}QPushButton:hover:!checked { background: %5; }")
                               .arg(c.surface, c.border, c.text, c.primary, c.surface2);
    const QStringList& payNames = paymentNames();
    // Must run before the loop, because methodEnabled reads the flags it fills and would otherwise
    // hide all the buttons.
    readPaymentMethods();
    int firstEnabled = -1;
    for (int i = 0; i < payNames.size(); ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kPayIcons[i]) + QLatin1Char(' ') + payNames.at(i), rightBody);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(34);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(payCss);
        // The id is the index into paymentNames(), which is what the click handler and showEvent
        // rely on.
        paymentGroup->addButton(b, i);
        payRow->addWidget(b, 1);
        // Gives the exclusive group a checked button even if no method is enabled; the hidden Cash
        // button then stays the checked one.
        if (i == 0)
            b->setChecked(true);
        const bool enabled = methodEnabled(i);
        b->setVisible(enabled);
        if (enabled && firstEnabled < 0)
            firstEnabled = i;
    }
    // With Cash off and Card on this moves the choice from 0 to 1. If nothing is enabled, both the
    // checked button and m_paymentIndex stay as they were.
    if (firstEnabled >= 0) {
        paymentGroup->button(firstEnabled)->setChecked(true);
        m_paymentIndex = firstEnabled;
    }
    connect(paymentGroup, &QButtonGroup::idClicked, this, &PosWidget::onPaymentMethodClicked);
    rightV->addLayout(payRow);

    auto* accRow = new QHBoxLayout;
    accRow->setSpacing(8);
    auto* accLbl = new QLabel(QStringLiteral("🏦 Account"), rightBody);
    accLbl->setObjectName(QStringLiteral("posAccLbl"));
    m_accountCaption = accLbl;
    accLbl->setStyleSheet(boldCss);
    // The drop-down beside takes the rest: the caption keeps a little more than its hint,
    // which rounds shaped (Bangla) text down by a pixel.
    accLbl->setMinimumWidth(accLbl->sizeHint().width() + 4);
    comboAccount = new QComboBox(rightBody);
    comboAccount->setFixedHeight(34);
    // The entry's data 0 stands for no account chosen.
    comboAccount->addItem(QStringLiteral("— Select Account —"), 0);
    comboAccount->setStyleSheet(PosStyles::comboCss(c.inputBg, c.border, c.primary, c.text, 8, 12));
    accRow->addWidget(accLbl);
    accRow->addWidget(comboAccount, 1);
    rightV->addLayout(accRow);

    auto* recvRow = new QHBoxLayout;
    recvRow->setSpacing(8);
    auto* recvCol = new QVBoxLayout;
    recvCol->setSpacing(2);
    auto* chgCol = new QVBoxLayout;
    chgCol->setSpacing(2);
    const QString smallMutedCss = QStringLiteral("color: %1; font-size: 11px;").arg(c.textMuted);
    auto* recvLbl = new QLabel(QStringLiteral("Received Amount"), rightBody);
    recvLbl->setStyleSheet(smallMutedCss);
    auto* recvInputRow = new QHBoxLayout;
    recvInputRow->setSpacing(6);
    editReceived = new QLineEdit(rightBody);
    editReceived->setPlaceholderText(QStringLiteral("0"));
    editReceived->setFixedHeight(34);
    // The line edit is the validator's parent and deletes it. Text that AmountValidator calls
    // invalid, such as a letter or a minus sign, never gets into the box.
    editReceived->setValidator(new PosStyles::AmountValidator(editReceived));
    editReceived->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: "
                                               "8px;  padding: 0 10px; font-size: 14px; font-weight: 600; color: "
                                               "%3; }QLineEdit:focus { border-color: %4; }")
                                    .arg(c.inputBg, c.border, c.text, c.primary));
    // textChanged also comes from setText, so an amount filled in by the program reaches
    // onReceivedChanged in the same way as a typed one.
    connect(editReceived, &QLineEdit::textChanged, this, &PosWidget::onReceivedChanged);
    auto* btnDue = new QPushButton(QStringLiteral("Due"), rightBody);
    btnDue->setObjectName(QStringLiteral("btnPosDue"));
    btnDue->setCursor(Qt::PointingHandCursor);
    btnDue->setFixedSize(58, 34);
    btnDue->setToolTip(LanguageManager::currentText(QStringLiteral("Sell wholly on credit (Received = 0)")));
    btnDue->setStyleSheet(QStringLiteral("QPushButton { background:#fff; color:#dc2626; border:1px solid #dc2626; "
                                         "border-radius:8px; font-size:12px; font-weight:700; }QPushButton:hover { "
                                         "background:#dc2626; color:white; }"));
    connect(btnDue, &QPushButton::clicked, this, [this] {
        // Cleared before setText, because that emits textChanged at once and onReceivedChanged
        // would still find the old mark. If the box already holds "0", no signal comes, but the
        // mark is off all the same, so the zero counts as the cashier's own entry.
        editReceived->setProperty("autoFilled", false);
        editReceived->setText(QStringLiteral("0"));
    });
    recvInputRow->addWidget(editReceived, 1);
    recvInputRow->addWidget(btnDue, 0);
    recvCol->addWidget(recvLbl);
    recvCol->addLayout(recvInputRow);
    auto* chgLbl = new QLabel(QStringLiteral("Change"), rightBody);
    chgLbl->setStyleSheet(smallMutedCss);
    lblChange = new QLabel(formatMoney(0), rightBody);
    lblChange->setFixedHeight(34);
    lblChange->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblChange->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px;  "
                                            "padding: 0 10px; font-size: 14px; font-weight: 600; color: %3; }")
                                 .arg(c.surface2, c.border, c.success));
    chgCol->addWidget(chgLbl);
    chgCol->addWidget(lblChange);
    recvRow->addLayout(recvCol, 1);
    recvRow->addLayout(chgCol, 1);
    rightV->addLayout(recvRow);

    rightScroll->setWidget(rightBody);
    rightOuter->addWidget(rightScroll, 1);

    // ---- Footer: the two ways to finish
    auto* footer = new QFrame(right);
    footer->setObjectName(QStringLiteral("posFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#posFooter { background: transparent; border: none; border-top: 1px solid %1; }")
            .arg(c.border));
    auto* actRow = new QHBoxLayout(footer);
    actRow->setContentsMargins(14, 10, 14, 12);
    actRow->setSpacing(8);
    // The doubled "&" shows as one; a single one would be taken as a shortcut marker.
    btnPrintComplete = new QPushButton(QStringLiteral("🖨  Print && Complete (F5)"), footer);
    // The style sheet below selects by this object name, so the two must be changed together.
    btnPrintComplete->setObjectName(QStringLiteral("btnSuccess"));
    btnPrintComplete->setCursor(Qt::PointingHandCursor);
    btnPrintComplete->setFixedHeight(42);
    btnPrintComplete->setStyleSheet(
        QStringLiteral("QPushButton#btnSuccess {  background: #16a34a; color: white; border: none; border-radius: "
                       "10px;  font-size: 13px; font-weight: 600;}QPushButton#btnSuccess:hover { background: #15803d; "
                       "}QPushButton#btnSuccess:disabled { background: #94a3b8; }"));
    connect(btnPrintComplete, &QPushButton::clicked, this, &PosWidget::onPrintAndComplete);
    btnSave = new QPushButton(QStringLiteral("💾  Save (F2)"), footer);
    btnSave->setCursor(Qt::PointingHandCursor);
    btnSave->setFixedHeight(42);
    btnSave->setStyleSheet(QStringLiteral("QPushButton {  background: %1; color: white; border: none; border-radius: "
                                          "10px;  font-size: 13px; font-weight: 600;}QPushButton:hover { background: "
                                          "%2; }QPushButton:disabled { background: #94a3b8; }")
                               .arg(c.primary, c.primaryHover));
    connect(btnSave, &QPushButton::clicked, this, &PosWidget::onSaveSale);
    actRow->addWidget(btnPrintComplete, 3);
    actRow->addWidget(btnSave, 2);
    rightOuter->addWidget(footer, 0);
    root->addWidget(right, 2);

    // ---- Keyboard flow
    noFocusButtons();
    // activated comes only when the user picks an entry, even the one already chosen, whereas
    // currentIndexChanged above also answers to changes made by the program. Hence
    // m_walkInConfirmed is set here and not in onCustomerPicked's connection.
    connect(comboCustomer, &QComboBox::activated, this, [this] {
        m_walkInConfirmed = true;
        // The zero timer waits until the combo box has closed its list and finished with the
        // event; focus moved straight away could be taken back by it.
        QTimer::singleShot(0, this, [this] {
            focusSearch();
            updateEnterHint();
        });
    });
    connect(comboAccount, &QComboBox::activated, this, [this] {
        // Records that the account was picked by hand; an account set by the program does not
        // raise this signal and leaves the mark alone.
        m_accountManual = true;
        QTimer::singleShot(0, this, [this] {
            focusSearch();
            updateEnterHint();
        });
    });
    // The second slot on this signal. Qt calls slots in the order they were connected, so
    // onPaymentMethodClicked has already run when m_methodManual is set, and on the first click it
    // still sees the old value.
    connect(paymentGroup, &QButtonGroup::idClicked, this, [this] {
        m_methodManual = true;
        QTimer::singleShot(0, this, [this] {
            focusSearch();
            updateEnterHint();
        });
    });
    connect(editReceived, &QLineEdit::returnPressed, this, [this] { focusSearch(); });
    // lineEdit() is protected in the spin box, so its inner editor is looked up as a child; the
    // test covers the case that none is found.
    if (auto* discEdit = spinDiscount->findChild<QLineEdit*>())
        discEdit->installEventFilter(this);
    updateEnterHint();
}

// Brings the payment buttons in line with the current settings on each show, loads the page's data
// on the first one only, and ends with the cursor in the search box.
void PosWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The payment settings are read here, once per visit: settings changed on another page
    // take effect when the cashier comes back, and typing reads none of them.
    readPaymentMethods();
    const QStringList& payNames = paymentNames();
    int firstEnabled = -1;
    for (int i = 0; i < payNames.size(); ++i) {
        const bool on = methodEnabled(i);
        // button() gives null for an id that is not in the group.
        if (QAbstractButton* b = paymentGroup->button(i))
            b->setVisible(on);
        if (on && firstEnabled < 0)
            firstEnabled = i;
    }
    // The cashier's choice is left alone while it is still enabled. If Nagad (3) was chosen and
    // has been switched off while Cash is on, the choice falls back to 0.
    if (firstEnabled >= 0 && !methodEnabled(m_paymentIndex)) {
        m_paymentIndex = firstEnabled;
        // setChecked does not emit idClicked, so neither onPaymentMethodClicked nor the
        // m_methodManual mark is triggered; that is why the index is set by hand just above and
        // the account mapping is applied below.
        if (QAbstractButton* b = paymentGroup->button(firstEnabled))
            b->setChecked(true);
    }
    // An index outside the list falls back to "Cash" for the mapping.
    applyPaymentAccountMapping(comboAccount, payNames.value(m_paymentIndex, QStringLiteral("Cash")));
    if (!m_loaded) {
        // Set before the load, so a further show event during refreshData would not start it a
        // second time.
        m_loaded = true;
        refreshData();
    }
    // Deferred until the show event is over, as the page is still on its way to the screen at this
    // point.
    QTimer::singleShot(0, this, [this] { focusSearch(); });
}

// Brings the whole page up to date: the category list and counts only if their stamp has moved,
// everything below that on each call.
void PosWidget::refreshData()
{
    DatabaseManager& db = DatabaseManager::instance();
    // The category bar and its counts are read again only when the catalogue's listing or
    // the category list changed (or the branch view did); a sale, a payment or a new
    // customer leaves them standing. The rest of the page reads only what it shows.
    auto stamp = [&db] {
        const QString catalogue = db.posCatalogueStamp();
        const BranchContext& ctx = BranchContext::instance();
        // For a catalogue stamp "c7" at branch 3 with the all-branches view off this gives
        // "c7|3|0". The arg() calls apply to the short literal only, so a "%" in the catalogue
        // stamp is left alone. An empty catalogue stamp stays empty and means the state is
        // unknown.
        return catalogue.isEmpty()
            ? QString()
            : catalogue + QStringLiteral("|%1|%2").arg(db.currentBranchId()).arg(ctx.isAllBranches());
    };
    const QString now = stamp();
    // True while a background count for exactly this state is still on its way.
    const bool counting = !m_countsKnown && m_countRead && m_countRead->isRunning() && m_countingStamp == now;
    // Reads again when the state is unknown or has moved, unless that same state is being counted.
    // On a second call during the first count m_dataStamp is still empty and differs from now, but
    // counting prevents a restart. Two empty stamps are equal yet prove nothing, so an empty one
    // always leads to a new read.
    if ((now.isEmpty() || now != m_dataStamp) && !(counting && !now.isEmpty())) {
        m_categories = db.getMasterList(QStringLiteral("categories"));
        // Kept counts are read at once; a catalogue changed since they were kept is counted
        // off the interface thread, which at 50,000 products would otherwise hold the screen.
        const DatabaseManager::PosCategoryCountRead read = db.posCategoryCountRead();
        if (read.counts) {
            // A count still running belongs to an earlier state; if it finished later, it would
            // write its older numbers and stamp over the ones set here.
            if (m_countRead)
                m_countRead->cancel();
            m_categoryCounts = *read.counts;
            m_countsKnown = true;
            m_dataStamp = now;
        } else {
            // Numbers of the former state are dropped so that they are not shown beside the new
            // category list. With the stamp cleared too, the state counts as unread until
            // countCategories delivers.
            m_categoryCounts.clear();
            m_countsKnown = false;
            m_dataStamp.clear();
            countCategories(now);
        }
    }
    // Needs m_categories and m_categoryCounts from above; it is built at once even when the counts
    // are still being worked out.
    buildCategoryBar();
    // Category 0 with an empty search text is the full listing. It has to come before
    // rebuildProductGrid, which lays out cards for the items loaded here.
    loadShownItems(0, QString());
    rebuildProductGrid();
    reloadCustomers();
    reloadAccounts();
    generateSaleNumber();
    // Comes last, once the customers and accounts have been read again.
    recalcTotals();
}
