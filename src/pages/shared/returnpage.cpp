#include "pages/shared/returnpage.h"

#include "data/databasemanager.h"
#include "data/returns/returnablelines.h"
#include "pages/shared/returnkit.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace ReturnKit;

namespace {

constexpr double kQtyTolerance = 0.0001;
// Parties offered per search; typing narrows the list instead of loading every party.
constexpr int kPartyPage = 50;
constexpr int kPartySearchDelayMs = 250;
const QString kNoTotal = QStringLiteral("Total: \u09F30.00");
const QString kNoAmount = QStringLiteral("\u09F30.00");

QString money(double v)
{
    return UiStyle::money(v);
}

// Tool tips guess at rich text: text from data that looks like markup is shown escaped.
QString plainTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

// Everything that differs between the sale and the purchase page.
struct ReturnPage::Side
{
    QString module;
    QString formName, bodyName;
    QString historyTitle, newCaption;
    QString title, subtitle, searchHeading;
    QString partyCaption, partyPlaceholder, filterPlaceholder, searchHint;
    QString partyField, dueCaption, refundHint, saveCaption, documentName;
    QString firstText, firstData;
    bool walkIn = false;
    QStringList columns;
    QList<int> widths;
    QStringList allocColumns;
    QString emptyRow;
    QString invoiceKey, invoicedKey, priceKey;
    // Object names of the form's party widgets, so each page's fields are found by name.
    QString comboName, filterName, nameName, phoneName, invoicesName, dueName;
};

// The table itself: one row per direction.
static const ReturnPage::Side kSale{
    QStringLiteral("sales"),
    QStringLiteral("saleReturnPage"),
    QStringLiteral("saleReturnBody"),
    QStringLiteral("Sale Return History"),
    QStringLiteral("+ New Sale Return"),
    QStringLiteral("New Sale Return"),
    QStringLiteral("Select the customer, pick the sold items and record the refund"),
    QStringLiteral("\U0001F464  Select Customer"),
    QStringLiteral("Customer *"),
    QStringLiteral("Type customer name / phone..."),
    QStringLiteral("Filter: product / serial / invoice #"),
    QStringLiteral("\U0001F4A1 The customer's purchased products are listed by invoice. Serial numbers (if any) are "
                   "added back to stock on return."),
    QStringLiteral("Customer"),
    QStringLiteral("Customer Current Due"),
    QStringLiteral("\U0001F4A1 Each invoice's due is adjusted automatically first; the remaining amount is refunded to "
                   "the customer in cash (Refund). If you reduce Refund (or set it to 0), the rest stays as customer "
                   "credit and is netted against the customer's other invoice dues. If Refund > 0, an Account is "
                   "required."),
    QStringLiteral("\U0001F4BE  Save Sale Return"),
    QStringLiteral("Sale Return"),
    QStringLiteral("\u2014 Select Customer \u2014"),
    QStringLiteral("#none"),
    true,
    {QStringLiteral("Product"), QStringLiteral("Serial / Batch"), QStringLiteral("Invoice"), QStringLiteral("Date"),
     QStringLiteral("Sold"), QStringLiteral("Returned"), QStringLiteral("Return Qty"), QStringLiteral("Price"),
     QStringLiteral("Amount"), QStringLiteral("Reason"), QStringLiteral("Condition")},
    {0, 140, 130, 90, 70, 80, 130, 90, 100, 120, 110},
    {QStringLiteral("Sale Invoice"), QStringLiteral("Return Amount"), QStringLiteral("Invoice Due"),
     QStringLiteral("Adjusted vs Due"), QStringLiteral("Cash Refund"), QStringLiteral("Credit with Customer")},
    QStringLiteral("No returnable products for this customer"),
    QStringLiteral("sale_id"),
    QStringLiteral("sold_qty"),
    QStringLiteral("unit_price"),
    QStringLiteral("comboCustomer"),
    QStringLiteral("editSaleSearch"),
    QStringLiteral("editCustName"),
    QStringLiteral("editCustPhone"),
    QStringLiteral("editSaleId"),
    QStringLiteral("editSaleDate"),
};

static const ReturnPage::Side kPurchase{
    QStringLiteral("purchase"),
    QStringLiteral("purchaseReturnPage"),
    QStringLiteral("purchaseReturnBody"),
    QStringLiteral("Purchase Return History"),
    QStringLiteral("+ New Purchase Return"),
    QStringLiteral("New Purchase Return"),
    QStringLiteral("Select the supplier, pick items from their stock and record the refund"),
    QStringLiteral("\U0001F3ED  Select Supplier"),
    QStringLiteral("Supplier *"),
    QStringLiteral("Type supplier name / phone..."),
    QStringLiteral("Filter: product / serial / purchase #"),
    QStringLiteral("\U0001F4A1 Shows only products bought from this supplier that are still in stock. Serial-tracked "
                   "items are returned by serial number."),
    QStringLiteral("Supplier"),
    QStringLiteral("Supplier Current Due"),
    QStringLiteral("\U0001F4A1 Each invoice's due is adjusted automatically first; the remaining amount is refunded in "
                   "cash by the supplier (Refund). If you reduce Refund, the rest stays as supplier Credit and is "
                   "netted against future dues. If Refund > 0, an Account is required."),
    QStringLiteral("\U0001F4BE  Save Purchase Return"),
    QStringLiteral("Purchase Return"),
    QStringLiteral("\u2014 Select Supplier \u2014"),
    QString(),
    false,
    {QStringLiteral("Product"), QStringLiteral("Serial"), QStringLiteral("Invoice"), QStringLiteral("Date"),
     QStringLiteral("Purchased"), QStringLiteral("Returned"), QStringLiteral("In Stock"), QStringLiteral("Return Qty"),
     QStringLiteral("Cost"), QStringLiteral("Amount"), QStringLiteral("Reason"), QStringLiteral("Batch")},
    {0, 120, 130, 90, 80, 80, 75, 130, 90, 100, 120, 150},
    {QStringLiteral("Purchase Invoice"), QStringLiteral("Return Amount"), QStringLiteral("Invoice Due"),
     QStringLiteral("Adjusted vs Due"), QStringLiteral("Cash Refund"), QStringLiteral("Credit with Supplier")},
    QStringLiteral("No products in stock for this supplier / nothing returnable"),
    QStringLiteral("purchase_id"),
    QStringLiteral("purchased_qty"),
    QStringLiteral("unit_cost"),
    QStringLiteral("comboSupplier"),
    QStringLiteral("editPoSearch"),
    QStringLiteral("editSupName"),
    QStringLiteral("editSupPhone"),
    QStringLiteral("editPoId"),
    QStringLiteral("editPoDate"),
};

namespace {

const ReturnPage::Side& sideOf(ReturnPage::Direction d)
{
    return d == ReturnPage::Direction::Sale ? kSale : kPurchase;
}

// Sale columns; the purchase table has "In Stock" at 6, shifting the rest one place.
enum SaleColumn { ColProduct = 0, ColSerial, ColInvoice, ColDate, ColInvoiced, ColReturned, ColQty, ColPrice,
                  ColAmount, ColReason, ColExtra };
constexpr int kPurchaseStockColumn = 6;

QLineEdit* readOnlyField(const QString& objectName)
{
    auto* e = new QLineEdit;
    e->setObjectName(objectName);
    e->setReadOnly(true);
    fixField(e, false);
    return e;
}

QLabel* plainLabel(const QString& text, const QString& css)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(css);
    return l;
}

QTableWidgetItem* boldItem(const QString& text, Qt::Alignment a)
{
    QTableWidgetItem* it = makeItem(text, a);
    QFont f = it->font();
    f.setBold(true);
    it->setFont(f);
    return it;
}

} // namespace

ReturnPage::ReturnPage(Direction direction, QWidget* parent)
    : QWidget(parent)
    , m_direction(direction)
    , m_side(sideOf(direction))
{
    setupUI();
    setStyleSheet(UiStyle::all());
    refreshHistory();
}

ReturnPage::~ReturnPage() = default;

int ReturnPage::column(int saleColumn) const
{
    return (!isSale() && saleColumn >= kPurchaseStockColumn) ? saleColumn + 1 : saleColumn;
}

void ReturnPage::setupUI()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget;
    lay->addWidget(stack);
    setupHistoryPage();
    setupFormPage();
    stack->addWidget(historyPage);
    stack->addWidget(formPage);
    stack->setCurrentIndex(0);
}

void ReturnPage::setupHistoryPage()
{
    historyPage = new QWidget;
    historyPage->setObjectName(QStringLiteral("returnHistoryPage"));
    auto* lay = new QVBoxLayout(historyPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->addWidget(plainLabel(m_side.historyTitle, UiStyle::pageTitle()));
    head->addStretch();
    lay->addLayout(head);

    QFrame* bar = makeCard(QStringLiteral("histBar"), QStringLiteral("#e9ecef"));
    auto* barLay = new QHBoxLayout(bar);
    barLay->setContentsMargins(12, 10, 12, 10);
    barLay->setSpacing(10);
    barLay->addStretch(1);
    btnNew = new QPushButton(m_side.newCaption);
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    fixButton(btnNew, 180);
    gateWidget(btnNew, m_side.module, QStringLiteral("create"));
    barLay->addWidget(btnNew);
    lay->addWidget(bar);

    // The list of saved returns, its search and paging come with saving returns.
    auto* notYet = plainLabel(QStringLiteral("The list of saved returns is not available yet."), UiStyle::mutedText());
    notYet->setObjectName(QStringLiteral("historyNotAvailable"));
    notYet->setAlignment(Qt::AlignCenter);
    lay->addWidget(notYet, 1);

    connect(btnNew, &QPushButton::clicked, this, &ReturnPage::onNewReturn);
}

void ReturnPage::setupFormPage()
{
    formPage = new QWidget;
    formPage->setObjectName(m_side.formName);
    formPage->setStyleSheet(QStringLiteral("QWidget#%1 { background:#f0f4f8; }").arg(m_side.formName));
    auto* pageLay = new QVBoxLayout(formPage);
    pageLay->setContentsMargins(0, 0, 0, 0);
    pageLay->setSpacing(0);

    // Header bar.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("returnHeader"));
    header->setStyleSheet(
        QStringLiteral("QFrame#returnHeader { background:#ffffff; border:none; border-bottom:1px solid #e2e8f0; }"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(18, 10, 18, 10);
    hl->setSpacing(12);
    auto* btnBack = new QPushButton(QStringLiteral("\u2190  Back"));
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setCursor(Qt::PointingHandCursor);
    btnBack->setFixedHeight(34);
    btnBack->setStyleSheet(QStringLiteral("QPushButton { background:#f0f4f8; color:#2563eb; border:1px solid #e2e8f0; "
                                          "border-radius:8px; padding:0 14px; font-size:13px; font-weight:600; }"
                                          "QPushButton:hover { background:#e8eef5; }"));
    hl->addWidget(btnBack);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(2);
    titleCol->addWidget(plainLabel(m_side.title, QStringLiteral("font-size:17px; font-weight:700; color:#111827; "
                                                                "background:transparent; border:none;")));
    auto* sub = plainLabel(m_side.subtitle,
                           QStringLiteral("font-size:12px; color:#64748b; background:transparent; border:none;"));
    titleCol->addWidget(sub);
    hl->addLayout(titleCol, 1);
    pageLay->addWidget(header);

    // Scrolling body with the four cards.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background:#f0f4f8; border:none; }"
        "QScrollBar:vertical { background:#e8eef5; width:8px; margin:2px; border-radius:4px; }"
        "QScrollBar::handle:vertical { background:#94a3b8; border-radius:4px; min-height:30px; }"
        "QScrollBar::handle:vertical:hover { background:#64748b; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }"));
    auto* body = new QWidget;
    body->setObjectName(m_side.bodyName);
    body->setStyleSheet(QStringLiteral("QWidget#%1 { background:#f0f4f8; }").arg(m_side.bodyName));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    scroll->setWidget(body);
    pageLay->addWidget(scroll, 1);

    // Search card: the party and the line filter.
    QFrame* searchCard = makeCard(QStringLiteral("searchCard"), QStringLiteral("#dbe5f3"));
    auto* searchLay = new QVBoxLayout(searchCard);
    searchLay->setContentsMargins(14, 12, 14, 14);
    searchLay->setSpacing(8);
    searchLay->addWidget(sectionTitle(m_side.searchHeading, QStringLiteral("#1e40af")));
    comboParty = new QComboBox;
    comboParty->setObjectName(m_side.comboName);
    comboParty->setEditable(true);
    comboParty->setInsertPolicy(QComboBox::NoInsert);
    fixField(comboParty, true);
    comboParty->lineEdit()->setPlaceholderText(m_side.partyPlaceholder);
    comboParty->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    comboParty->completer()->setFilterMode(Qt::MatchContains);
    comboParty->completer()->setCompletionMode(QCompleter::PopupCompletion);
    editFilter = new QLineEdit;
    editFilter->setObjectName(m_side.filterName);
    editFilter->setPlaceholderText(m_side.filterPlaceholder);
    editFilter->setClearButtonEnabled(true);
    fixField(editFilter, false);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    searchRow->addLayout(labeled(m_side.partyCaption, comboParty), 3);
    searchRow->addLayout(labeled(QStringLiteral("Filter items"), editFilter), 2);
    searchLay->addLayout(searchRow);
    auto* hintLabel =
        plainLabel(m_side.searchHint, QStringLiteral("font-size:12px; color:#64748b; background:transparent; border:none;"));
    hintLabel->setWordWrap(true);
    searchLay->addWidget(hintLabel);
    layout->addWidget(searchCard);

    // Detail card.
    QFrame* detailCard = makeCard(QStringLiteral("detailCard"), QStringLiteral("#dbe5f3"));
    auto* detailLay = new QVBoxLayout(detailCard);
    detailLay->setContentsMargins(14, 12, 14, 14);
    detailLay->setSpacing(8);
    detailLay->addWidget(sectionTitle(QStringLiteral("\U0001F4DD  Return Details"), QStringLiteral("#1e40af")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    editReturnId = readOnlyField(QStringLiteral("editReturnId"));
    editPartyName = readOnlyField(m_side.nameName);
    editPartyPhone = readOnlyField(m_side.phoneName);
    editInvoices = readOnlyField(m_side.invoicesName);
    editPartyDue = readOnlyField(m_side.dueName);
    dateReturn = new QDateEdit(QDate::currentDate());
    dateReturn->setObjectName(QStringLiteral("dateReturn"));
    dateReturn->setCalendarPopup(true);
    dateReturn->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    fixField(dateReturn, true);
    comboReason = new QComboBox;
    comboReason->setObjectName(QStringLiteral("comboReason"));
    comboReason->addItems(reasons());
    fixField(comboReason, true);
    editNotes = new QPlainTextEdit;
    editNotes->setObjectName(QStringLiteral("editNotes"));
    editNotes->setPlaceholderText(QStringLiteral("Optional notes..."));
    fixText(editNotes, 48);
    grid->addLayout(labeled(QStringLiteral("Return Invoice"), editReturnId), 0, 0);
    grid->addLayout(labeled(m_side.partyField, editPartyName), 0, 1);
    grid->addLayout(labeled(QStringLiteral("Phone"), editPartyPhone), 0, 2);
    grid->addLayout(labeled(QStringLiteral("Return Date"), dateReturn), 0, 3);
    grid->addLayout(labeled(QStringLiteral("Invoices Involved"), editInvoices), 1, 0);
    grid->addLayout(labeled(m_side.dueCaption, editPartyDue), 1, 1);
    grid->addLayout(labeled(QStringLiteral("Return Reason"), comboReason), 1, 2, 1, 2);
    grid->addLayout(labeled(QStringLiteral("Notes"), editNotes), 2, 0, 1, 4);
    detailLay->addLayout(grid);
    layout->addWidget(detailCard);

    // Items card.
    QFrame* itemsCard = makeCard(QStringLiteral("itemsCard"), QStringLiteral("#dbe5f3"));
    auto* itemsLay = new QVBoxLayout(itemsCard);
    itemsLay->setContentsMargins(14, 12, 14, 14);
    itemsLay->setSpacing(8);
    itemsLay->addWidget(sectionTitle(QStringLiteral("\U0001F4E6  Return Items"), QStringLiteral("#1e40af")));
    linesTable = new QTableWidget(0, int(m_side.columns.size()));
    linesTable->setObjectName(QStringLiteral("returnLines"));
    linesTable->setHorizontalHeaderLabels(m_side.columns);
    linesTable->setAlternatingRowColors(true);
    linesTable->setShowGrid(false);
    linesTable->setFocusPolicy(Qt::NoFocus);
    linesTable->setSelectionMode(QAbstractItemView::NoSelection);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesTable->verticalHeader()->setVisible(false);
    linesTable->verticalHeader()->setDefaultSectionSize(46);
    linesTable->horizontalHeader()->setHighlightSections(false);
    linesTable->setMinimumHeight(260);
    linesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < m_side.widths.size(); ++c) {
        linesTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        linesTable->setColumnWidth(c, m_side.widths.at(c));
    }
    linesTable->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #e8edf3; border-radius:10px; font-size:12px; "
        "gridline-color:transparent; }"
        "QHeaderView::section { background:#f0f7ff; color:#1e40af; padding:6px 8px; font-size:11px; font-weight:700; "
        "border:none; border-bottom:1px solid #cfe2ff; }"));
    itemsLay->addWidget(linesTable, 1);
    layout->addWidget(itemsCard, 1);

    // Summary card.
    QFrame* sumCard = makeCard(QStringLiteral("sumCard"), QStringLiteral("#bbf7d0"));
    auto* sumLay = new QVBoxLayout(sumCard);
    sumLay->setContentsMargins(14, 12, 14, 14);
    sumLay->setSpacing(10);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(sectionTitle(QStringLiteral("\U0001F9EE  Refund Summary"), QStringLiteral("#15803d")));
    topRow->addStretch();
    auto* totalBox = new QFrame;
    totalBox->setObjectName(QStringLiteral("totalBox"));
    totalBox->setStyleSheet(
        QStringLiteral("QFrame#totalBox { background:#eff6ff; border:1px solid #bfdbfe; border-radius:8px; }"));
    auto* totalH = new QHBoxLayout(totalBox);
    totalH->setContentsMargins(14, 6, 14, 6);
    lblTotal = plainLabel(kNoTotal, QStringLiteral("font-size:17px; font-weight:800; color:#1e40af; "
                                                   "background:transparent; border:none;"));
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    totalH->addWidget(lblTotal);
    topRow->addWidget(totalBox);
    sumLay->addLayout(topRow);

    allocTable = new QTableWidget(0, int(m_side.allocColumns.size()));
    allocTable->setObjectName(QStringLiteral("allocTable"));
    allocTable->setHorizontalHeaderLabels(m_side.allocColumns);
    allocTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    allocTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    allocTable->setSelectionMode(QAbstractItemView::NoSelection);
    allocTable->setFocusPolicy(Qt::NoFocus);
    allocTable->setShowGrid(false);
    allocTable->setAlternatingRowColors(true);
    allocTable->verticalHeader()->setVisible(false);
    allocTable->verticalHeader()->setDefaultSectionSize(30);
    allocTable->setFixedHeight(70);
    allocTable->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #e8edf3; border-radius:8px; font-size:12px; }"
        "QHeaderView::section { background:#f0fdf4; color:#15803d; padding:5px 8px; font-size:11px; "
        "font-weight:700; border:none; border-bottom:1px solid #bbf7d0; }"));
    sumLay->addWidget(allocTable);

    if (!isSale()) {
        lblWarn = plainLabel(QString(), QStringLiteral("font-size:12px; font-weight:600; color:#b91c1c; "
                                                       "background:transparent; border:none;"));
        lblWarn->setObjectName(QStringLiteral("lblWarn"));
        lblWarn->setWordWrap(true);
        lblWarn->hide();
        sumLay->addWidget(lblWarn);
    }

    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(nullptr);
    spinRefund = spin;
    spinRefund->setObjectName(QStringLiteral("spinRefund"));
    spinRefund->setDecimals(2);
    spinRefund->setRange(0, 99999999);
    UiStyle::applyMoneySpin(spinRefund);
    fixField(spinRefund, false);
    spinRefund->setProperty("manual", false);
    comboRefundMethod = new QComboBox;
    comboRefundMethod->setObjectName(QStringLiteral("comboRefundMethod"));
    comboRefundMethod->addItems(DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank Transfer"), QStringLiteral("Cheque")}));
    fixField(comboRefundMethod, true);
    comboAccount = new QComboBox;
    comboAccount->setObjectName(QStringLiteral("comboAccount"));
    fixField(comboAccount, true);
    auto* sg = new QGridLayout;
    sg->setHorizontalSpacing(12);
    for (int c = 0; c < 3; ++c)
        sg->setColumnStretch(c, 1);
    sg->addLayout(labeled(QStringLiteral("Refund Amount *"), spinRefund), 0, 0);
    sg->addLayout(labeled(QStringLiteral("Refund Method *"), comboRefundMethod), 0, 1);
    sg->addLayout(labeled(QStringLiteral("Account * (with balance)"), comboAccount), 0, 2);
    sumLay->addLayout(sg);
    auto* hint = plainLabel(m_side.refundHint, QStringLiteral("font-size:12px; color:#64748b; padding:4px 2px; "
                                                              "background:transparent; border:none;"));
    hint->setWordWrap(true);
    sumLay->addWidget(hint);
    layout->addWidget(sumCard);

    // Footer bar.
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("returnFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#returnFooter { background:#ffffff; border:none; border-top:1px solid #e2e8f0; }"));
    auto* btns = new QHBoxLayout(footer);
    btns->setContentsMargins(20, 10, 20, 10);
    btns->setSpacing(10);
    btns->addStretch();
    btnCancel = new QPushButton(QStringLiteral("\u2715  Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnSecondary"));
    fixButton(btnCancel, 110);
    btnSave = new QPushButton(m_side.saveCaption);
    btnSave->setObjectName(QStringLiteral("btnSuccess"));
    fixButton(btnSave, 200);
    btns->addWidget(btnCancel);
    btns->addWidget(btnSave);
    pageLay->addWidget(footer);

    m_partySearch = new QTimer(this);
    m_partySearch->setSingleShot(true);
    m_partySearch->setInterval(kPartySearchDelayMs);

    // Signals last, so building the form runs no slot.
    connect(spinRefund, &QDoubleSpinBox::valueChanged, this, [this] { spinRefund->setProperty("manual", true); });
    connect(comboRefundMethod, &QComboBox::currentIndexChanged, this, &ReturnPage::onRefundMethodChanged);
    connect(btnBack, &QPushButton::clicked, this, &ReturnPage::onCancelForm);
    connect(comboParty, &QComboBox::currentIndexChanged, this, &ReturnPage::onPartyChanged);
    connect(comboParty->lineEdit(), &QLineEdit::textEdited, this, &ReturnPage::onPartyTyped);
    connect(m_partySearch, &QTimer::timeout, this, &ReturnPage::searchParties);
    connect(editFilter, &QLineEdit::textChanged, this, &ReturnPage::applyFilter);
    connect(btnSave, &QPushButton::clicked, this, &ReturnPage::onSaveReturn);
    connect(linesTable->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReturnPage::ensureRowWidgets);
    linesTable->viewport()->installEventFilter(this);
    connect(btnCancel, &QPushButton::clicked, this, &ReturnPage::onCancelForm);
}

void ReturnPage::refreshHistory()
{
    // Nothing to reload until the list of saved returns is shown here.
}

void ReturnPage::onNewReturn()
{
    startNewReturn();
}

bool ReturnPage::startNewReturn()
{
    if (!requireModuleAction(this, m_side.module, QStringLiteral("create")))
        return false;
    clearForm();
    editReturnId->setText(QStringLiteral("Auto (one per invoice)"));
    populateParties(QString());
    populateAccountsCombo();
    onRefundMethodChanged(comboRefundMethod->currentIndex());
    stack->setCurrentWidget(formPage);
    comboParty->setFocus();
    return true;
}

void ReturnPage::clearForm()
{
    m_partySearch->stop();
    m_lines.clear();
    m_partyId.clear();
    m_onlyInvoice.clear();
    m_loaded = false;
    editFilter->clear();
    editInvoices->clear();
    editPartyName->clear();
    editPartyPhone->clear();
    editPartyDue->clear();
    editNotes->clear();
    linesTable->clearSpans();
    linesTable->setRowCount(0);
    allocTable->setRowCount(0);
    allocTable->setFixedHeight(70);
    if (lblWarn)
        lblWarn->hide();
    lblTotal->setText(kNoTotal);
    {
        const QSignalBlocker block(spinRefund);
        spinRefund->setValue(0);
    }
    spinRefund->setProperty("manual", false);
    dateReturn->setDate(QDate::currentDate());
}

int ReturnPage::addPartyEntry(const QVariantMap& party)
{
    const QString idKey = isSale() ? QStringLiteral("customer_id") : QStringLiteral("supplier_id");
    const QString id = party.value(idKey).toString();
    const QString name = party.value(QStringLiteral("name")).toString();
    const QString phone = party.value(QStringLiteral("phone")).toString();
    const QString text = phone.isEmpty() ? name : QStringLiteral("%1  (%2)").arg(name, phone);
    comboParty->addItem(text, id);
    const int index = comboParty->count() - 1;
    comboParty->setItemData(index, name, Qt::UserRole + 1);
    comboParty->setItemData(index, phone, Qt::UserRole + 2);
    return index;
}

int ReturnPage::findPartyEntry(const QString& partyId) const
{
    for (int i = 0; i < comboParty->count(); ++i) {
        if (comboParty->itemData(i).toString() == partyId)
            return i;
    }
    return -1;
}

void ReturnPage::populateParties(const QString& search)
{
    const QSignalBlocker block(comboParty);
    comboParty->clear();
    comboParty->addItem(m_side.firstText, m_side.firstData);
    if (m_side.walkIn) {
        comboParty->addItem(QStringLiteral("Walk-in / Unregistered Customer"), QString());
        comboParty->setItemData(1, QStringLiteral("Walk-in Customer"), Qt::UserRole + 1);
        comboParty->setItemData(1, QString(), Qt::UserRole + 2);
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const QList<QVariantMap> parties =
        isSale() ? dm.getAllCustomers(search.trimmed(), kPartyPage, 0) : dm.getAllSuppliers(search.trimmed(), kPartyPage, 0);
    for (const QVariantMap& p : parties) {
        if (isSale() && p.value(QStringLiteral("customer_id")).toString().trimmed().isEmpty())
            continue;
        addPartyEntry(p);
    }
    comboParty->setCurrentIndex(0);
    // An empty box shows what to type; the first entry stays selected behind it.
    comboParty->setEditText(QString());
}

void ReturnPage::onPartyTyped(const QString&)
{
    m_partySearch->start();
}

void ReturnPage::searchParties()
{
    QLineEdit* edit = comboParty->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    populateParties(text);
    {
        // The loaded party stays loaded while the list is narrowed; picking an entry loads it.
        const QSignalBlocker block(comboParty);
        comboParty->setCurrentIndex(-1);
    }
    edit->setText(text);
    edit->setCursorPosition(cursor);
    if (!text.trimmed().isEmpty() && comboParty->isVisible()) {
        comboParty->completer()->setCompletionPrefix(text);
        comboParty->completer()->complete();
    }
}

void ReturnPage::populateAccountsCombo()
{
    comboAccount->clear();
    comboAccount->addItem(QStringLiteral("\u2014 Select Account \u2014"), 0);
    DatabaseManager& dm = DatabaseManager::instance();
    QList<QVariantMap> accounts = dm.getOpenPaymentAccounts();
    if (accounts.isEmpty())
        accounts = dm.getOpenAccounts();
    for (const QVariantMap& a : std::as_const(accounts))
        comboAccount->addItem(QStringLiteral("%1  (Balance: %2)")
                                  .arg(a.value(QStringLiteral("name")).toString(),
                                       money(a.value(QStringLiteral("balance")).toDouble())),
                              a.value(QStringLiteral("id")).toInt());
}

void ReturnPage::onRefundMethodChanged(int)
{
    if (comboRefundMethod && comboAccount)
        applyPaymentAccountMapping(comboAccount, comboRefundMethod->currentText());
}

void ReturnPage::openForInvoice(const QString& invoiceId)
{
    if (!startNewReturn())
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap invoice = isSale() ? dm.getSale(invoiceId) : dm.getPurchase(invoiceId);
    if (invoice.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"),
                         isSale() ? QStringLiteral("Sale invoice not found.") : QStringLiteral("Purchase not found."));
        return;
    }
    const QString partyId =
        invoice.value(isSale() ? QStringLiteral("customer_id") : QStringLiteral("supplier_id")).toString();
    // The list holds one page of parties: the invoice's own party is added when it is not on it.
    int index = partyId.isEmpty() ? -1 : findPartyEntry(partyId);
    if (index < 0 && !partyId.isEmpty()) {
        const QVariantMap party = isSale() ? dm.getCustomer(partyId) : dm.getSupplier(partyId);
        const bool gone = party.isEmpty() || !party.value(QStringLiteral("deleted_at")).toString().isEmpty();
        if (!gone) {
            const QSignalBlocker block(comboParty);
            index = addPartyEntry(party);
        }
    }
    if (isSale() && index <= 0)
        index = 1; // walk-in sale, or a customer no longer listed
    if (index <= 0) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("The supplier for this invoice was not found."));
        return;
    }
    {
        const QSignalBlocker block(comboParty);
        comboParty->setCurrentIndex(index);
    }
    {
        const QSignalBlocker block(editFilter);
        editFilter->setText(invoiceId);
    }
    // A sale's return reads that sale's lines only; the purchase side lists the supplier's
    // stock, since newer purchases claim it first.
    loadParty(comboParty->itemData(index).toString(), isSale() ? invoiceId : QString());
}

void ReturnPage::onPartyChanged(int index)
{
    if (index > 0)
        loadParty(comboParty->itemData(index).toString());
    else
        clearParty();
}

void ReturnPage::clearParty()
{
    m_loaded = false;
    m_partyId.clear();
    m_onlyInvoice.clear();
    m_lines.clear();
    linesTable->clearSpans();
    linesTable->setRowCount(0);
    editPartyName->clear();
    editPartyPhone->clear();
    editPartyDue->clear();
    spinRefund->setProperty("manual", false);
    recalculate();
}

void ReturnPage::loadParty(const QString& partyId, const QString& invoiceId)
{
    if (!isSale() && partyId.trimmed().isEmpty()) {
        clearParty();
        return;
    }
    m_partyId = partyId;
    m_loaded = isSale();
    m_onlyInvoice = invoiceId;
    m_lines.clear();
    linesTable->setRowCount(0);
    spinRefund->setProperty("manual", false);

    const int entry = findPartyEntry(partyId);
    editPartyName->setText(entry >= 0 ? comboParty->itemData(entry, Qt::UserRole + 1).toString() : QString());
    editPartyPhone->setText(entry >= 0 ? comboParty->itemData(entry, Qt::UserRole + 2).toString() : QString());
    DatabaseManager& dm = DatabaseManager::instance();
    if (isSale())
        editPartyDue->setText(partyId.isEmpty() ? QStringLiteral("\u2014") : money(dm.getCustomerDue(partyId)));
    else
        editPartyDue->setText(money(dm.getSupplierDue(partyId)));

    QList<QVariantMap> records;
    if (isSale())
        records = invoiceId.isEmpty() ? dm.getReturnableSaleLines(partyId) : ReturnableLines::ofSale(invoiceId);
    else
        records = dm.getReturnablePurchaseLines(partyId);
    buildRows(records);
}

void ReturnPage::buildRows(const QList<QVariantMap>& records)
{
    linesTable->setUpdatesEnabled(false);
    linesTable->clearSpans();
    linesTable->setRowCount(0);
    if (records.isEmpty()) {
        linesTable->setRowCount(1);
        QTableWidgetItem* it = makeItem(m_side.emptyRow, Qt::AlignCenter);
        it->setFlags(Qt::NoItemFlags);
        linesTable->setItem(0, 0, it);
        linesTable->setSpan(0, 0, 1, linesTable->columnCount());
        linesTable->setRowHeight(0, 46);
        linesTable->setUpdatesEnabled(true);
        recalculate();
        return;
    }

    const QString reason = comboReason->currentText();
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    // Batch hints of every serial-less sale row in one read.
    QHash<QString, QStringList> hints;
    if (isSale()) {
        QStringList saleIds;
        for (const QVariantMap& r : records) {
            if (r.value(QStringLiteral("serial_no")).toString().isEmpty())
                saleIds.append(r.value(QStringLiteral("sale_id")).toString());
        }
        hints = ReturnableLines::saleBatchHints(saleIds);
    }
    m_batchChoices.clear();
    linesTable->setRowCount(int(records.size()));
    m_lines.reserve(records.size());
    for (int r = 0; r < records.size(); ++r) {
        QVariantMap rec = records.at(r);
        const int itemId = rec.value(QStringLiteral("item_id")).toInt();
        const QString serial = rec.value(QStringLiteral("serial_no")).toString();
        rec.insert(QStringLiteral("return_qty"), 0.0);
        rec.insert(QStringLiteral("return_amount"), 0.0);
        rec.insert(QStringLiteral("reason"), reason);
        if (isSale())
            rec.insert(QStringLiteral("return_condition"), QStringLiteral("Good"));
        m_lines.append(rec);

        linesTable->setRowHeight(r, 46);
        const QString name = rec.value(QStringLiteral("item_name")).toString();
        QTableWidgetItem* product = boldItem(name, left);
        product->setToolTip(plainTip(name));
        linesTable->setItem(r, ColProduct, product);

        QTableWidgetItem* serialItem = makeItem(serial.isEmpty() ? QStringLiteral("\u2014") : serial, left);
        serialItem->setToolTip(plainTip(serial));
        if (isSale() && serial.isEmpty()) {
            const QStringList h = hints.value(ReturnableLines::saleKey(rec.value(QStringLiteral("sale_id")).toString(), itemId));
            if (!h.isEmpty()) {
                serialItem->setText(h.join(QStringLiteral(" \u00B7 ")));
                serialItem->setToolTip(
                    plainTip(QStringLiteral("Batches restocked FEFO from original sale:\n") + h.join(QLatin1Char('\n'))));
            }
        }
        linesTable->setItem(r, ColSerial, serialItem);
        linesTable->setItem(r, ColInvoice, makeItem(rec.value(m_side.invoiceKey).toString(), left));
        linesTable->setItem(r, ColDate,
                            makeItem(rec.value(isSale() ? QStringLiteral("sale_date") : QStringLiteral("purchase_date"))
                                         .toString(),
                                     Qt::AlignCenter));
        linesTable->setItem(r, ColInvoiced,
                            makeItem(UiStyle::qtyCompact(rec.value(m_side.invoicedKey).toDouble()), Qt::AlignCenter));
        linesTable->setItem(r, ColReturned,
                            makeItem(UiStyle::qtyCompact(rec.value(QStringLiteral("already_returned")).toDouble()),
                                     Qt::AlignCenter));
        if (!isSale())
            linesTable->setItem(r, kPurchaseStockColumn,
                                makeItem(serial.isEmpty() ? UiStyle::qtyCompact(rec.value(QStringLiteral("in_stock")).toDouble())
                                                          : QStringLiteral("In Stock"),
                                         Qt::AlignCenter));
        linesTable->setItem(r, column(ColPrice), makeItem(money(rec.value(m_side.priceKey).toDouble()), right));
        linesTable->setItem(r, column(ColAmount), boldItem(kNoAmount, right));
    }
    linesTable->setUpdatesEnabled(true);
    filterRows(editFilter->text().trimmed());
    recalculate();
}

bool ReturnPage::eventFilter(QObject* watched, QEvent* event)
{
    if (linesTable && watched == linesTable->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        ensureRowWidgets();
    return QWidget::eventFilter(watched, event);
}

void ReturnPage::ensureRowWidgets()
{
    constexpr int kRowsBeyond = 10;
    constexpr int kRowsWhenUnlaid = 40;
    const int rows = int(qMin<qsizetype>(linesTable->rowCount(), m_lines.size()));
    if (rows == 0)
        return;
    const int viewH = linesTable->viewport()->height();
    const int reach = viewH + kRowsBeyond * 46;
    int first = linesTable->isVisible() ? linesTable->rowAt(0) : 0;
    if (first < 0)
        first = 0;
    int shownRows = 0;
    for (int r = qMax(0, first - kRowsBeyond); r < rows; ++r) {
        if (linesTable->isRowHidden(r))
            continue;
        if (linesTable->isVisible() ? linesTable->rowViewportPosition(r) > reach : ++shownRows > kRowsWhenUnlaid)
            break;
        if (!linesTable->cellWidget(r, column(ColQty)))
            buildRowWidgets(r);
    }
}

void ReturnPage::buildRowWidgets(int r)
{
    const QVariantMap& rec = m_lines.at(r);
    const int itemId = rec.value(QStringLiteral("item_id")).toInt();
    const QString serial = rec.value(QStringLiteral("serial_no")).toString();
    const double maxQty = rec.value(QStringLiteral("max_qty")).toDouble();
    const bool grocery = UiStyle::groceryBusinessMode();

    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(nullptr);
    spin->setDecimals(serial.isEmpty() ? (grocery ? 3 : 2) : 0);
    spin->setRange(0, maxQty);
    spin->setSingleStep(serial.isEmpty() && grocery ? 0.001 : 1.0);
    spin->setAlignment(Qt::AlignCenter);
    spin->setToolTip(QStringLiteral("Max: %1").arg(QString::number(maxQty, 'g', QLocale::FloatingPointShortest)));
    spin->setValue(rec.value(QStringLiteral("return_qty")).toDouble());
    fixCell(spin, false);
    linesTable->setCellWidget(r, column(ColQty), qtyCell(spin));
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, r](double v) { setRowQty(r, v); });

    auto* reasonBox = new QComboBox;
    reasonBox->addItems(reasons());
    reasonBox->setCurrentText(rec.value(QStringLiteral("reason")).toString());
    fixCell(reasonBox, true);
    linesTable->setCellWidget(r, column(ColReason), cellWrap(reasonBox));
    connect(reasonBox, &QComboBox::currentIndexChanged, this, [this, r, reasonBox] {
        if (r < m_lines.size())
            m_lines[r].insert(QStringLiteral("reason"), reasonBox->currentText());
        recalculate();
    });

    auto* extra = new QComboBox;
    if (isSale()) {
        extra->addItems({QStringLiteral("Good"), QStringLiteral("Damaged"), QStringLiteral("Expired"),
                         QStringLiteral("Opened")});
        extra->setCurrentText(rec.value(QStringLiteral("return_condition")).toString());
        connect(extra, &QComboBox::currentIndexChanged, this, [this, r, extra] {
            if (r < m_lines.size())
                m_lines[r].insert(QStringLiteral("return_condition"), extra->currentText());
            recalculate();
        });
    } else {
        extra->addItem(QStringLiteral("Auto (FEFO)"), qint64(0));
        auto found = m_batchChoices.find(itemId);
        if (found == m_batchChoices.end())
            found = m_batchChoices.insert(itemId, ReturnableLines::purchaseBatchChoices(itemId));
        for (const QVariantMap& b : std::as_const(*found))
            extra->addItem(QStringLiteral("%1 \u00B7 exp %2 \u00B7 qty %3")
                               .arg(b.value(QStringLiteral("batch_no")).toString(),
                                    b.value(QStringLiteral("expiry_date")).toString(),
                                    QString::number(b.value(QStringLiteral("qty_good")).toDouble(), 'f', 2)),
                           b.value(QStringLiteral("id")).toLongLong());
    }
    fixCell(extra, true);
    linesTable->setCellWidget(r, column(ColExtra), cellWrap(extra));
}

void ReturnPage::setRowQty(int r, double v)
{
    if (r < 0 || r >= m_lines.size())
        return;
    QVariantMap& line = m_lines[r];
    const double amount = v * line.value(m_side.priceKey).toDouble();
    line.insert(QStringLiteral("return_qty"), v);
    line.insert(QStringLiteral("return_amount"), amount);
    if (QTableWidgetItem* cell = linesTable->item(r, column(ColAmount)))
        cell->setText(amount > 0.009 ? money(amount) : kNoAmount);
    recalculate();
}

void ReturnPage::applyFilter(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() && !m_onlyInvoice.isEmpty()) {
        // Opened on one invoice: clearing the filter brings the party's other lines, and
        // keeps what was entered on the invoice's own.
        QHash<QString, QVariantMap> entered;
        auto keyOf = [this](const QVariantMap& l) {
            return l.value(m_side.invoiceKey).toString() + QLatin1Char('\x1f')
                   + l.value(QStringLiteral("item_id")).toString() + QLatin1Char('\x1f')
                   + l.value(QStringLiteral("serial_no")).toString();
        };
        for (const QVariantMap& l : std::as_const(m_lines)) {
            if (l.value(QStringLiteral("return_qty")).toDouble() > kQtyTolerance)
                entered.insert(keyOf(l), l);
        }
        loadParty(m_partyId, QString());
        for (int r = 0; r < m_lines.size() && !entered.isEmpty(); ++r) {
            const QVariantMap before = entered.take(keyOf(m_lines.at(r)));
            if (before.isEmpty())
                continue;
            m_lines[r].insert(QStringLiteral("reason"), before.value(QStringLiteral("reason")));
            if (isSale())
                m_lines[r].insert(QStringLiteral("return_condition"), before.value(QStringLiteral("return_condition")));
            const double qty = before.value(QStringLiteral("return_qty")).toDouble();
            if (auto* spin = cellChild<QDoubleSpinBox>(linesTable, r, column(ColQty))) {
                // Built already: put the entries into its cells too.
                if (auto* reasonBox = cellChild<QComboBox>(linesTable, r, column(ColReason)))
                    reasonBox->setCurrentText(before.value(QStringLiteral("reason")).toString());
                if (auto* condition = isSale() ? cellChild<QComboBox>(linesTable, r, column(ColExtra)) : nullptr)
                    condition->setCurrentText(before.value(QStringLiteral("return_condition")).toString());
                spin->setValue(qty);
            } else {
                setRowQty(r, qty);
            }
        }
        return;
    }
    filterRows(t);
}

// Rows are only hidden, never removed: a hidden row keeps its record and its quantity.
void ReturnPage::filterRows(const QString& t)
{
    for (int r = 0; r < linesTable->rowCount() && r < m_lines.size(); ++r) {
        const QVariantMap& rec = m_lines.at(r);
        const bool match = t.isEmpty() || rec.value(QStringLiteral("item_name")).toString().contains(t, Qt::CaseInsensitive)
                           || rec.value(QStringLiteral("serial_no")).toString().contains(t, Qt::CaseInsensitive)
                           || rec.value(m_side.invoiceKey).toString().contains(t, Qt::CaseInsensitive);
        linesTable->setRowHidden(r, !match);
    }
    ensureRowWidgets();
}

void ReturnPage::recalculate()
{
    // The per-invoice allocation and the proposed refund come with saving returns; the
    // total already follows the entered quantities.
    double total = 0;
    for (const QVariantMap& l : std::as_const(m_lines))
        total += l.value(QStringLiteral("return_amount")).toDouble();
    lblTotal->setText(total > 0.009 ? QStringLiteral("Total: %1").arg(money(total)) : kNoTotal);
}

void ReturnPage::onSaveReturn()
{
    Dialogs::information(this, m_side.documentName,
                         QStringLiteral("Saving a return from this page is not available yet. Nothing was saved."));
}

void ReturnPage::onCancelForm()
{
    m_partySearch->stop();
    stack->setCurrentWidget(historyPage);
    refreshHistory();
}
