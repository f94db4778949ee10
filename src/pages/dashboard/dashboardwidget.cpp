/*
 * Builds the dashboard page and decides when its figures are read again. The constructor lays the
 * page out through setupUI and then sets the current month as the range, which leads to the first
 * refresh; the quick buttons and the range dialog go through the same setFilterRange. Background
 * work reaches the page by signals: a finished sync may refresh the whole page, while the cost and
 * stock rebuilds refresh just the cards, or make m_shown forget its state when the page is off
 * screen. setupUI fills the label, table and button members the other methods write to, so it has
 * to run first.
 */
#include "pages/dashboard/dashboardwidget.h"

#include "data/reports/reportjob.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardlists.h"

#include "data/databasemanager.h"
#include "data/stock/itemcostrebuild.h"
#include "pages/dashboard/simplebarchart.h"
#include "pharmacy/pharmacyservice.h"
#include "sync/pulledstockrebuild.h"
#include "sync/syncmanager.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A card's figure on one line, whole: where the card is too narrow for it the text is drawn
// smaller (down to 10 pixels) rather than broken between the currency sign and the amount.
class DashboardFigureLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // A minimum width of 0 lets the layout make the card narrower than its figure; with QLabel's
    // own hint a long amount would hold the column open and the shrinking in paintEvent would not
    // come into play.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's drawing completely: it paints plain text on one line, so rich text,
    // pixmaps and a frame would not appear on this label. The font is shrunk on a local copy, so
    // the label's own font and size hint stay as they are and a wider card brings the full size
    // back at the next paint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont shown = font();
        const QRect room = contentsRect();
        const QString figure = text();
        // pixelSize() is -1 for a font set in points; QFontInfo then gives the size really used on
        // screen.
        int pixels = shown.pixelSize() > 0 ? shown.pixelSize() : QFontInfo(shown).pixelSize();
        shown.setPixelSize(pixels);
        // Steps down one pixel at a time until the figure fits or 10 is reached. A figure 130 px
        // wide at 16 px in a room of 104 px needs about 106 at 13 px and 98 at 12 px, so it is
        // drawn at about 12. A font that starts at 10 or below is left alone.
        while (pixels > 10 && QFontMetrics(shown).horizontalAdvance(figure) > room.width()) {
            --pixels;
            shown.setPixelSize(pixels);
        }
        painter.setFont(shown);
        painter.setPen(palette().color(foregroundRole()));
        // If the figure is still too wide at the smallest size, its end is replaced by an ellipsis
        // instead of being cut in the middle of a digit.
        painter.drawText(room, int(alignment()) | Qt::TextSingleLine,
                         QFontMetrics(shown).elidedText(figure, Qt::ElideRight, room.width()));
    }
};

constexpr int kDashboardTopCardHeight = 330;
// The narrowest a stat card may get before layoutStatCards drops a column; together with the
// spacing below it fixes the widths at which the grid changes.
constexpr int kDashboardStatCardMinWidth = 168;
constexpr int kDashboardStatGridSpacing = 14;
// The left and right margins of the content layout in setupUI, 24 + 24. Change both together, or
// the column count is worked out from a width the cards don't have.
constexpr int kDashboardContentSideMargins = 48;

// The object name in the selector matters: QLabel is a QFrame too, so a plain QFrame rule would
// put the border round every label in the card.
const char* const kDashboardCardStyle =
    "QFrame#card { background:white; border:1px solid #e9ecef; border-radius:14px; }";

const QString kDashboardActiveQuickStyle = QStringLiteral(
    "QPushButton { background:#163a70; color:white; border:none; border-radius:8px; padding:8px 14px; "
    "font-size:12px; font-weight:600; }");
const QString kDashboardInactiveQuickStyle = QStringLiteral(
    "QPushButton { background:#f1f3f5; color:#495057; border:none; border-radius:8px; padding:8px 14px; "
    "font-size:12px; font-weight:600; }QPushButton:hover { background:#e9ecef; }");

// What the page shows in place of a figure before it is read.
const QString kDashboardPageNoFigure = QStringLiteral("—");

// The captions of the day's cash flow rows, in the data layer's row order; every posting
// of the day lands in one of them, so together they make the day's net flow.
constexpr const char* kDashboardCashRowLabels[] = {
    "Sales Collection",     "Purchase Payment",     "Sales Due Collection", "Purchase Due Payment",
    "Expense",              "Repair Collection",    "Sales Return Refund",  "Purchase Return Refund",
    "Salary Advances",      "Loans In / Out",       "Fund Transfer",        "Other Money In / Out",
};
// setupUI reads the captions by the data layer's row number, so a row added there without a
// caption here stops the build rather than reading past the array.
static_assert(std::size(kDashboardCashRowLabels) == DashboardLists::CashFlowRowCount);

QLabel* dashboardTitleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size:14px; font-weight:bold; border:none; background:transparent;"));
    return label;
}

// The object name has to stay "card", as the style above selects by it.
QFrame* dashboardCardFrame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    frame->setStyleSheet(QLatin1String(kDashboardCardStyle));
    return frame;
}

} // namespace

DashboardWidget::DashboardWidget(QWidget* parent)
    : QWidget(parent)
{
    // First of all, because setFilterRange below writes to the range button and the quick buttons.
    setupUI();
    const QDate today = QDate::currentDate();
    // From the first of the month up to today, with "This Month" marked. This also calls refresh,
    // so the first refresh happens before the signals below are connected.
    setFilterRange(QDate(today.year(), today.month(), 1), today, btnFilterMonth);
    // Passing this as the context object ends the connection when the page is destroyed, which
    // matters as the sender is a shared instance. The sync's message isn't used here, just whether
    // it succeeded.
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this,
            [this](bool success, const QString&) { onAutoSyncFinished(success); });
    // The stock value follows the background rebuild of the average costs, and is read
    // again once that is done (at the next show when the page is not on screen).
    ItemCostRebuild& costs = ItemCostRebuild::instance();
    // Progress is shown just while the page is waiting for the costs; a rebuild that runs when
    // m_costsPending is false leaves the stock card untouched.
    connect(&costs, &ItemCostRebuild::progressChanged, this, [this](qint64 done, qint64 total) {
        if (m_costsPending)
            showCostsPending(done, total);
    });
    // Only the cards are read again: the tables, the cash flow and the latest jobs do not
    // follow the costs, and a whole refresh held the window for a third of a second on a
    // large shop.
    connect(&costs, &ItemCostRebuild::finished, this, [this](bool) {
        // Figures that weren't waiting for the costs have no reason to be read again when the
        // rebuild ends.
        if (!m_costsPending)
            return;
        if (isVisible())
            refreshFigureCards();
        else
            m_shown.forget();
    });
    // So do the stock cards after the background rebuild of the stock a pull left.
    connect(&PulledStockRebuild::instance(), &PulledStockRebuild::stockRebuilt, this, [this] {
        if (isVisible())
            refreshFigureCards();
        else
            m_shown.forget();
    });
}

DashboardWidget::~DashboardWidget() = default;

// Builds the page from top to bottom once: filter bar, stat cards, the row with chart, cash flow
// and accounts, the tables, and the recent jobs. Nothing is read from the database here; figures
// begin as "0" or a dash and tables begin empty.
void DashboardWidget::setupUI()
{
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    pageLayout->addWidget(scrollArea);

    // Has no parent yet: the scroll area takes ownership in setWidget at the end of this method.
    // The style selects by object name so that the grey background stays on this widget and isn't
    // passed on to the widgets inside.
    contentWidget = new QWidget;
    contentWidget->setObjectName(QStringLiteral("dashboardContent"));
    contentWidget->setAttribute(Qt::WA_StyledBackground, true);
    contentWidget->setStyleSheet(QStringLiteral("QWidget#dashboardContent { background:#f5f7fa; }"));
    auto* main = new QVBoxLayout(contentWidget);
    main->setContentsMargins(24, 20, 24, 24);
    main->setSpacing(18);

    // Filter bar.
    auto* filterBar = new QFrame(contentWidget);
    filterBar->setObjectName(QStringLiteral("dashboardFilterBar"));
    filterBar->setStyleSheet(
        QStringLiteral("QFrame#dashboardFilterBar { background:white; border:1px solid #e9ecef; border-radius:12px; }"));
    auto* filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(16, 10, 16, 10);
    filterLayout->setSpacing(10);
    globalSearch = new QLineEdit(filterBar);
    // Short enough to read whole beside the range buttons at 1280 x 720; the tool tip names
    // everything the search finds.
    globalSearch->setPlaceholderText(QStringLiteral("Search customers, invoices, products..."));
    globalSearch->setToolTip(
        QStringLiteral("Search customers, suppliers, invoices, purchases, products, serials, jobs and devices"));
    globalSearch->setClearButtonEnabled(true);
    // The search field's events pass through this page's eventFilter before the field handles
    // them.
    globalSearch->installEventFilter(this);
    filterLayout->addWidget(globalSearch, 1);
    dateRangeBtn = new QPushButton(filterBar);
    dateRangeBtn->setCursor(Qt::PointingHandCursor);
    filterLayout->addWidget(dateRangeBtn);
    // Adds the button to the bar as it creates it, so the order of the calls below is the order on
    // screen.
    const auto makeQuickBtn = [&](const QString& caption) {
        auto* button = new QPushButton(caption, filterBar);
        button->setCursor(Qt::PointingHandCursor);
        filterLayout->addWidget(button);
        return button;
    };
    btnFilterToday = makeQuickBtn(QStringLiteral("Today"));
    btnFilterWeek = makeQuickBtn(QStringLiteral("This Week"));
    btnFilterMonth = makeQuickBtn(QStringLiteral("This Month"));
    btnFilterYear = makeQuickBtn(QStringLiteral("This Year"));
    main->addWidget(filterBar);

    connect(dateRangeBtn, &QPushButton::clicked, this, [this] { openCustomRangeDialog(); });
    connect(btnFilterToday, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        setFilterRange(today, today, btnFilterToday);
    });
    connect(btnFilterWeek, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so the week starts on Monday: on a
        // Wednesday (3) it goes back 2 days, on a Monday 0. Like the other quick ranges it ends
        // today, not at the end of the period.
        setFilterRange(today.addDays(-(today.dayOfWeek() - 1)), today, btnFilterWeek);
    });
    connect(btnFilterMonth, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        setFilterRange(QDate(today.year(), today.month(), 1), today, btnFilterMonth);
    });
    connect(btnFilterYear, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        setFilterRange(QDate(today.year(), 1, 1), today, btnFilterYear);
    });

    // Search line and its result list.
    searchPopup = new QListWidget(this);
    searchPopup->setObjectName(QStringLiteral("dashboardSearchPopup"));
    // Keeps the keyboard in the search field while the list is open, so the user can go on typing.
    searchPopup->setFocusPolicy(Qt::NoFocus);
    searchPopup->setMouseTracking(true);
    searchPopup->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    searchPopup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    searchPopup->hide();
    connect(searchPopup, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activateSearchItem(item); });
    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("dashboardSearchTimer"));
    searchTimer->setSingleShot(true);
    // Each change of the text starts the timer anew, so the search runs once the typing has paused
    // for a quarter of a second rather than at every key.
    searchTimer->setInterval(250);
    connect(searchTimer, &QTimer::timeout, this, [this] { runGlobalSearch(); });
    m_searchJob = new ReportJob(this);
    connect(m_searchJob, &ReportJob::finished, this, &DashboardWidget::onSearchFinished);
    connect(globalSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Spaces at the ends don't count, so "a " is still one character and too short. The timer
        // is stopped and the waiting text dropped as well, or a search for the previous text could
        // still start after the field was cleared.
        if (text.trimmed().size() < 2) {
            searchTimer->stop();
            m_pendingSearch.clear();
            searchPopup->hide();
            return;
        }
        searchTimer->start();
    });

    // Stat cards.
    statsLayout = new QGridLayout;
    statsLayout->setObjectName(QStringLiteral("dashboardStatGrid"));
    statsLayout->setSpacing(kDashboardStatGridSpacing);
    // One row describes a card and where its pointers go: value and caption point to the members
    // that receive the labels, and frame to the member for the card itself, or null where the page
    // keeps no pointer to that card.
    struct StatCardRow
    {
        const char* title;
        const char* icon;
        const char* accent;
        QLabel** value;
        QLabel** caption;
        const char* valueName;
        const char* captionName;
        QFrame** frame;
    };
    const StatCardRow cards[] = {
        {"Total Sales", "+", "#22c55e", &valSalesToday, &titleSales, "valSalesToday", "titleSales", &totalSalesCard},
        {"Invoice Due", "D", "#3b82f6", &valInvoiceDue, &titleInvoiceDue, "valInvoiceDue", "titleInvoiceDue", nullptr},
        {"Total Sale Return", "R", "#8b5cf6", &valSaleReturn, &titleSaleReturn, "valSaleReturn", "titleSaleReturn", nullptr},
        {"Total Purchase", "P", "#f59e0b", &valPurchase, &titlePurchase, "valPurchase", "titlePurchase", &purchaseCard},
        {"Purchase Due", "D", "#fb7185", &valPurchaseDue, &titlePurchaseDue, "valPurchaseDue", "titlePurchaseDue",
         &purchaseDueCard},
        {"Purchase Return", "R", "#14b8a6", &valPurchaseReturn, &titlePurchaseReturn, "valPurchaseReturn",
         "titlePurchaseReturn", &purchaseReturnCard},
        {"Net Sales", "N", "#6366f1", &valNet, &titleNet, "valNet", "titleNet", &netCard},
        {"Total Stock Value", "S", "#f59e0b", &valStockValue, &titleStockValue, "valStockValue", "titleStockValue",
         &stockValueCard},
        {"Open Jobs", "J", "#64748b", &valJobs, &titleJobs, "valJobs", "titleJobs", &openJobsCard},
        {"Low / Out Stock", "!", "#ef4444", &valLowStock, &titleLowStock, "valLowStock", "titleLowStock", nullptr},
        {"Near Expiry", "E", "#f59e0b", &valNearExpiry, &titleNearExpiry, "valNearExpiry", "titleNearExpiry", &nearExpiryCard},
        {"Expired Medicines", "X", "#ef4444", &valExpired, &titleExpired, "valExpired", "titleExpired", &expiredCard},
    };
    int index = 0;
    for (const StatCardRow& row : cards) {
        // Fills the members behind row.value and row.caption, so the object names can be set
        // through them only after this call.
        QFrame* card = createStatCard(QString::fromUtf8(row.title), row.value, QLatin1String(row.accent),
                                      QString::fromUtf8(row.icon), row.caption);
        (*row.value)->setObjectName(QLatin1String(row.valueName));
        (*row.caption)->setObjectName(QLatin1String(row.captionName));
        if (row.frame)
            *row.frame = card;
        // A first place, five to a row: index 7 goes to row 1, column 2. layoutStatCards at the
        // end of this method puts the cards into the columns that really fit.
        addStatCard(card, index / 5, index % 5);
        ++index;
    }
    // Hidden explicitly, which is what layoutStatCards looks for when it leaves a card out of the
    // grid.
    nearExpiryCard->hide();
    expiredCard->hide();
    main->addLayout(statsLayout);

    // The sales card opens the period's invoices from a click anywhere on it.
    totalSalesCard->setCursor(Qt::PointingHandCursor);
    totalSalesCard->setToolTip(QStringLiteral("Open sales invoices for the selected date range"));
    totalSalesCard->installEventFilter(this);
    // The labels would otherwise receive the mouse events themselves, and the filter, which is on
    // the card alone, would miss clicks on the icon or the figure. Labels added to the card later
    // need the same attribute.
    for (QWidget* child : totalSalesCard->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    // Top row: chart, cash flow, accounts.
    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(14);
    // Makes one of the three equally wide cards of the top row and returns it with its layout. A
    // negative spacing keeps the style's default; 0 really means none, which the cash flow card
    // needs for its tight rows.
    const auto topCard = [&](int spacing) {
        QFrame* card = dashboardCardFrame(contentWidget);
        card->setMinimumHeight(kDashboardTopCardHeight);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(20, 16, 20, 16);
        if (spacing >= 0)
            layout->setSpacing(spacing);
        topRow->addWidget(card, 1);
        return std::pair<QFrame*, QVBoxLayout*>{card, layout};
    };

    auto [chartCard, chartLayout] = topCard(-1);
    chartTitle = dashboardTitleLabel(QStringLiteral("Purchase vs Sales"), chartCard);
    chartTitle->setObjectName(QStringLiteral("dashboardChartTitle"));
    chartLayout->addWidget(chartTitle);
    salesChart = new SimpleBarChart(chartCard);
    salesChart->setMinimumHeight(200);
    chartLayout->addWidget(salesChart, 1);

    auto [cashCard, cashLayout] = topCard(0);
    auto* cashHeader = new QHBoxLayout;
    cashHeader->addWidget(dashboardTitleLabel(QStringLiteral("Daily Cash Flow Summary"), cashCard), 1);
    lblCashFlowDate = new QLabel(cashCard);
    lblCashFlowDate->setStyleSheet(QStringLiteral("font-size:11px; color:#6c757d; border:none; background:transparent;"));
    cashHeader->addWidget(lblCashFlowDate);
    cashLayout->addLayout(cashHeader);
    cashLayout->addSpacing(8);
    auto* cashGrid = new QGridLayout;
    cashGrid->setContentsMargins(0, 0, 0, 0);
    cashGrid->setHorizontalSpacing(6);
    cashGrid->setVerticalSpacing(0);
    cashGrid->setColumnStretch(0, 1);
    const QString headStyle = QStringLiteral("font-size:11px; font-weight:bold; color:#163a70; background:#f4f8ff; "
                                             "border:none; padding:4px;");
    const std::pair<const char*, Qt::Alignment> heads[] = {
        {"Particulars", Qt::AlignLeft}, {"Amount", Qt::AlignRight}, {"Type", Qt::AlignHCenter}};
    for (int c = 0; c < 3; ++c) {
        auto* head = new QLabel(QString::fromUtf8(heads[c].first), cashCard);
        head->setAlignment(heads[c].second | Qt::AlignVCenter);
        head->setStyleSheet(headStyle);
        // The names take the card's width; a longer caption (Bangla's) goes onto two lines.
        head->setWordWrap(c > 0);
        cashGrid->addWidget(head, 0, c);
    }
    // The arrays in the class are sized by kCashFlowRows while the loop runs to the data layer's
    // count; if the two differed, valCashFlow and cashFlowCells would be indexed outside their
    // range.
    static_assert(kCashFlowRows == DashboardLists::CashFlowRowCount);
    for (int r = 0; r < DashboardLists::CashFlowRowCount; ++r) {
        const DashboardLists::CashDirection direction = DashboardLists::cashRowDirection(r);
        auto* name = new QLabel(QString::fromUtf8(kDashboardCashRowLabels[r]), cashCard);
        name->setObjectName(QStringLiteral("dashboardCashFlowName%1").arg(r));
        name->setWordWrap(false);
        name->setStyleSheet(QStringLiteral("font-size:11px; border:none; background:transparent; padding:4px;"));
        // A dash and not 0, so that a figure not read yet can't be taken for a day without money.
        auto* amount = new QLabel(kDashboardPageNoFigure, cashCard);
        amount->setObjectName(QStringLiteral("dashboardCashFlow%1").arg(r));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setWordWrap(true);
        amount->setStyleSheet(QStringLiteral("font-size:11px; font-weight:bold; border:none; background:transparent;"));
        valCashFlow[size_t(r)] = amount;
        auto* badgeCell = new QWidget(cashCard);
        auto* badgeLayout = new QHBoxLayout(badgeCell);
        badgeLayout->setContentsMargins(0, 3, 0, 3);
        // Stays "Net" for a row that is neither money in nor money out, as its amount can go
        // either way.
        QString badgeText = QStringLiteral("Net");
        QString badgeStyle = QStringLiteral("color:#334155; background:#e2e8f0; border-radius:9px; font-size:10px; "
                                            "font-weight:bold;");
        if (direction == DashboardLists::CashDirection::In) {
            badgeText = QStringLiteral("Cash In");
            badgeStyle = QStringLiteral("color:#15803d; background:#dcfce7; border-radius:9px; font-size:10px; "
                                        "font-weight:bold;");
        } else if (direction == DashboardLists::CashDirection::Out) {
            badgeText = QStringLiteral("Cash Out");
            badgeStyle = QStringLiteral("color:#b91c1c; background:#fee2e2; border-radius:9px; font-size:10px; "
                                        "font-weight:bold;");
        }
        auto* badge = new QLabel(badgeText, badgeCell);
        badge->setFixedWidth(58);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(badgeStyle);
        badgeLayout->addWidget(badge, 0, Qt::AlignCenter);
        // Row 0 of the grid holds the column heads, so cash row r sits in grid row r + 1.
        cashGrid->addWidget(name, r + 1, 0);
        cashGrid->addWidget(amount, r + 1, 1);
        cashGrid->addWidget(badgeCell, r + 1, 2);
        cashFlowCells[size_t(r)] = {name, amount, badgeCell};
    }
    cashLayout->addLayout(cashGrid);
    cashLayout->addSpacing(6);
    auto* rule = new QFrame(cashCard);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background:#163a70; border:none;"));
    cashLayout->addWidget(rule);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setContentsMargins(8, 10, 8, 0);
    // The day's flow, not what the accounts hold: the account balances are the panel beside.
    auto* balanceName = new QLabel(QStringLiteral("Net Cash Flow (today)"), cashCard);
    balanceName->setObjectName(QStringLiteral("dashboardCashFlowNetCaption"));
    balanceName->setToolTip(QStringLiteral("Money in less money out through the accounts today. "
                                           "What each account holds is under Account Balances."));
    balanceName->setStyleSheet(QStringLiteral("font-size:13px; font-weight:800; color:#163a70; border:none; "
                                              "background:transparent;"));
    balanceRow->addWidget(balanceName, 1);
    valCashBalance = new QLabel(kDashboardPageNoFigure, cashCard);
    valCashBalance->setObjectName(QStringLiteral("dashboardCashBalance"));
    valCashBalance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valCashBalance->setWordWrap(true);
    valCashBalance->setStyleSheet(QStringLiteral("font-size:14px; font-weight:800; color:#15803d; border:none; "
                                                 "background:transparent;"));
    balanceRow->addWidget(valCashBalance);
    cashLayout->addLayout(balanceRow);
    cashLayout->addStretch();

    auto [accountsCard, accountsLayout] = topCard(-1);
    accountsLayout->addWidget(dashboardTitleLabel(QStringLiteral("Account Balances"), accountsCard));
    auto* accountsScroll = new QScrollArea(accountsCard);
    accountsScroll->setFrameShape(QFrame::NoFrame);
    accountsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    accountsScroll->setWidgetResizable(true);
    accountsScroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    // Starts without content or layout. It scrolls inside its card, so a long list of accounts
    // doesn't make the whole top row higher.
    accountsContainer = new QWidget;
    accountsContainer->setStyleSheet(QStringLiteral("background:transparent;"));
    accountsScroll->setWidget(accountsContainer);
    accountsLayout->addWidget(accountsScroll, 1);
    main->addLayout(topRow);

    // Tables.
    auto* bottomGrid = new QGridLayout;
    bottomGrid->setSpacing(14);
    // Builds a titled card with an empty table and a hidden "Load More" button, and hands the
    // table and the button back through the two pointers. The members are therefore set only after
    // the call, which is why object names, column fitting and button wiring all come further down.
    const auto makeTableCard = [&](const QString& title, const QStringList& headers, QTableWidget** table,
                                   QPushButton** more) {
        auto* frame = new QFrame(contentWidget);
        frame->setObjectName(QStringLiteral("dashboardTableCard"));
        frame->setStyleSheet(QStringLiteral(
            "QFrame#dashboardTableCard { background:white; border:1px solid #e9ecef; border-radius:12px; }"));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(14, 14, 14, 10);
        layout->setSpacing(8);
        layout->addWidget(dashboardTitleLabel(title, frame));
        auto* t = new QTableWidget(0, int(headers.size()), frame);
        t->setHorizontalHeaderLabels(headers);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->setMinimumHeight(300);
        t->verticalHeader()->setVisible(false);
        t->verticalHeader()->setDefaultSectionSize(36);
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        t->setShowGrid(false);
        t->setAlternatingRowColors(true);
        layout->addWidget(t, 1);
        auto* button = new QPushButton(QStringLiteral("Load More"), frame);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color:#2563eb; border:none; background:transparent; }"));
        button->hide();
        layout->addWidget(button, 0, Qt::AlignRight);
        *table = t;
        *more = button;
        return frame;
    };
    bottomGrid->addWidget(makeTableCard(QStringLiteral("Sales Payment Due"),
                                        {QStringLiteral("Customer"), QStringLiteral("Invoice No."),
                                         QStringLiteral("Due Amount")},
                                        &salesDueTable, &btnSalesDueMore),
                          0, 0);
    purchaseDueTableCard = makeTableCard(QStringLiteral("Purchase Payment Due"),
                                         {QStringLiteral("Supplier"), QStringLiteral("Reference No"),
                                          QStringLiteral("Due Amount")},
                                         &purchaseDueTable, &btnPurchaseDueMore);
    bottomGrid->addWidget(purchaseDueTableCard, 0, 1);
    bottomGrid->addWidget(makeTableCard(QStringLiteral("Product Stock Alert"),
                                        {QStringLiteral("Product"), QStringLiteral("SKU"), QStringLiteral("Stock"),
                                         QStringLiteral("Status")},
                                        &stockAlertTable, &btnStockAlertMore),
                          0, 2);
    // Placed in the second row and spanning all three columns (1 row, 3 columns), as this table
    // has the most columns.
    bottomGrid->addWidget(makeTableCard(QStringLiteral("Expiry Product List"),
                                        {QStringLiteral("Product"), QStringLiteral("Batch No"), QStringLiteral("Qty"),
                                         QStringLiteral("Expiry Date"), QStringLiteral("Status")},
                                        &expiryTable, &btnExpiryMore),
                          1, 0, 1, 3);
    salesDueTable->setObjectName(QStringLiteral("salesDueTable"));
    purchaseDueTable->setObjectName(QStringLiteral("purchaseDueTable"));
    stockAlertTable->setObjectName(QStringLiteral("stockAlertTable"));
    expiryTable->setObjectName(QStringLiteral("expiryTable"));
    // Invoice numbers, amounts, quantities and dates whole; the names share the rest.
    ColumnFit::fit(salesDueTable, {1, 2});
    ColumnFit::fit(purchaseDueTable, {1, 2});
    ColumnFit::fit(stockAlertTable, {1, 2, 3});
    ColumnFit::fit(expiryTable, {1, 2, 3, 4});
    main->addLayout(bottomGrid);

    // "Load More" shows seven more rows of what was read; it reads nothing again.
    const auto wireMore = [this](QPushButton* button, QTableWidget* table, QList<QStringList>* rows, int* shown,
                                 bool expiry) {
        // The pointers are captured by value and refer to members of this page, so they stay good
        // after setupUI returns. rows and shown are read at the time of the click, so the button
        // works on whatever the last read left there.
        connect(button, &QPushButton::clicked, this, [this, button, table, rows, shown, expiry] {
            *shown += 7;
            // Fills the table again from the first row up to the new count. With 20 rows and 7
            // shown, the clicks give 14 and then 21.
            populateTable(table, *rows, *shown);
            // The button goes away once the count reaches the number of rows: at 14 of 20 it
            // stays, at 21 it is hidden. The count may thus be larger than the list.
            button->setVisible(*shown < rows->size());
            if (expiry)
                colorExpiryRows();
        });
    };
    // These calls need the buttons and tables to exist already, as both are passed by value; the
    // lists and counters are passed by address so that later changes to them are seen.
    wireMore(btnSalesDueMore, salesDueTable, &m_salesDueAll, &m_salesDueShown, false);
    wireMore(btnPurchaseDueMore, purchaseDueTable, &m_purchaseDueAll, &m_purchaseDueShown, false);
    wireMore(btnStockAlertMore, stockAlertTable, &m_stockAlertAll, &m_stockAlertShown, false);
    wireMore(btnExpiryMore, expiryTable, &m_expiryAll, &m_expiryShown, true);

    // Recent job sheets.
    QFrame* jobsCard = dashboardCardFrame(contentWidget);
    jobsLayout = new QVBoxLayout(jobsCard);
    jobsLayout->setContentsMargins(0, 0, 0, 0);
    jobsLayout->setSpacing(0);
    auto* jobsTitle = new QLabel(QStringLiteral("  Recent Job Sheets"), jobsCard);
    jobsTitle->setStyleSheet(
        QStringLiteral("font-size:14px; font-weight:bold; padding:14px 20px; border:none; background:transparent;"));
    jobsLayout->addWidget(jobsTitle);
    jobsContainer = new QWidget(jobsCard);
    auto* jobsInner = new QVBoxLayout(jobsContainer);
    jobsInner->setContentsMargins(0, 0, 0, 0);
    jobsInner->setSpacing(0);
    jobsLayout->addWidget(jobsContainer);
    main->addWidget(jobsCard);

    // Done after the content has its layout, as Qt requires for the content to be sized properly;
    // from here on the scroll area owns it.
    scrollArea->setWidget(contentWidget);
    // The viewport may not have its final width yet; resizeEvent runs this again whenever the page
    // gets its size.
    layoutStatCards();
}

// Makes one card with an icon on the left and a caption above the figure. valueLabel must not be
// null, titleLabel may be. The frame has no parent at first and gets one through the layout it is
// added to, so a card that never enters a layout remains the caller's to delete.
QFrame* DashboardWidget::createStatCard(const QString& title, QLabel** valueLabel, const QString& accentColor,
                                        const QString& iconEmoji, QLabel** titleLabel)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("statCard"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#statCard { background:white; border-radius:14px; border:1px solid #e9ecef; }"));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto* icon = new QLabel(iconEmoji, frame);
    icon->setFixedSize(42, 42);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:%1; color:white; border-radius:12px; font-size:18px; border:none;")
                            .arg(accentColor));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(title, frame);
    caption->setWordWrap(true);
    caption->setStyleSheet(
        QStringLiteral("color:#6c757d; font-size:11px; font-weight:600; border:none; background:transparent;"));
    auto* value = new DashboardFigureLabel(QStringLiteral("0"), frame);
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(false);
    // With Ignored the layout disregards the width of the text and gives the label whatever is
    // left beside the icon; DashboardFigureLabel then fits the figure into it.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    value->setStyleSheet(
        QStringLiteral("color:#212529; font-size:16px; font-weight:700; border:none; background:transparent;"));
    texts->addWidget(caption);
    texts->addWidget(value);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    if (titleLabel)
        *titleLabel = caption;
    *valueLabel = value;
    return frame;
}

// statCards keeps the cards in the order they were added, and layoutStatCards places them in that
// order.
void DashboardWidget::addStatCard(QFrame* card, int row, int column)
{
    statCards.append(card);
    statsLayout->addWidget(card, row, column);
}

// Works out how many columns fit, from 1 to 5, and places the shown cards into them without gaps.
// Call it after showing or hiding a card as well as after a resize; otherwise the grid keeps a
// hole or leaves the card out of place.
void DashboardWidget::layoutStatCards()
{
    if (!statsLayout || !scrollArea)
        return;
    const int availableWidth = std::max(1, scrollArea->viewport()->width() - kDashboardContentSideMargins);
    // n cards need n * 168 + (n - 1) * 14 px, which is why one spacing is added before dividing by
    // 182. A viewport of 700 px leaves 652, and (652 + 14) / 182 gives 3 columns; five columns
    // need 896 px, so a viewport of at least 944. The clamp keeps one column even when not a
    // single card fits.
    const int columns = std::clamp((availableWidth + kDashboardStatGridSpacing) / (kDashboardStatCardMinWidth + kDashboardStatGridSpacing), 1, 5);
    // A resize that keeps the columns and the cards shown keeps the grid as it is: laid out
    // again on every step of a resize (the sidebar's), the whole page followed each time.
    QList<bool> shown;
    // isHidden() is also true for a card that has simply not been shown yet, as during setupUI.
    // The attribute tells the two apart: a card counts as hidden only after hide() or
    // setVisible(false) was called on it.
    for (QFrame* card : std::as_const(statCards))
        shown.append(!(card->isHidden() && card->testAttribute(Qt::WA_WState_ExplicitShowHide)));
    // Both have to match: hiding one card and showing another leaves the number of columns the
    // same but moves the cards behind them.
    if (columns == m_statColumns && shown == m_statCardsShown)
        return;
    m_statColumns = columns;
    m_statCardsShown = shown;
    // Takes the cards out of the grid without deleting or hiding them; they are put back below at
    // their new places.
    for (QFrame* card : std::as_const(statCards))
        statsLayout->removeWidget(card);
    // Covers all five columns, so that going from 5 to 3 sets the last two back to 0; with their
    // old stretch they would keep taking a share of the width while empty.
    for (int c = 0; c < 5; ++c)
        statsLayout->setColumnStretch(c, c < columns ? 1 : 0);
    int visibleIndex = 0;
    for (QFrame* card : std::as_const(statCards)) {
        if (card->isHidden() && card->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        // Counts shown cards only, so a hidden one leaves no gap. With 4 columns the sixth shown
        // card has index 5 and lands in row 1, column 1.
        statsLayout->addWidget(card, visibleIndex / columns, visibleIndex % columns);
        ++visibleIndex;
    }
}

void DashboardWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStatCards();
    // The list is in no layout, so nothing else would move it along with the search field when the
    // page changes size.
    if (searchPopup && searchPopup->isVisible())
        positionSearchPopup();
}

// The one way to change the period: it stores the dates, updates the button text and the marking,
// and refreshes the page. It takes the dates as they are, so the caller has to pass from no later
// than to. activeBtn may be null, and then no quick button is marked.
void DashboardWidget::setFilterRange(const QDate& from, const QDate& to, QPushButton* activeBtn)
{
    m_filterFrom = from;
    m_filterTo = to;
    dateRangeBtn->setText(QStringLiteral("%1 ~ %2").arg(from.toString(QStringLiteral("dd/MM/yyyy")),
                                                        to.toString(QStringLiteral("dd/MM/yyyy"))));
    // Each button gets one of the two styles, so the one marked before loses its mark in the same
    // pass.
    for (QPushButton* button : {btnFilterToday, btnFilterWeek, btnFilterMonth, btnFilterYear}) {
        if (button)
            button->setStyleSheet(button == activeBtn ? kDashboardActiveQuickStyle : kDashboardInactiveQuickStyle);
    }
    // Comes last, as the new range has to be in the members before the page is read.
    refresh();
}

// Asks for a range, starting from the one in use, and applies it only when the user confirms;
// cancelling leaves range, marking and figures as they were.
void DashboardWidget::openCustomRangeDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Select Date Range"));
    dialog.setStyleSheet(QStringLiteral("QDialog { background:white; }"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    const QDate today = QDate::currentDate();
    auto* fromEdit = new QDateEdit(m_filterFrom.isValid() ? m_filterFrom : today, &dialog);
    auto* toEdit = new QDateEdit(m_filterTo.isValid() ? m_filterTo : today, &dialog);
    fromEdit->setObjectName(QStringLiteral("rangeFrom"));
    toEdit->setObjectName(QStringLiteral("rangeTo"));
    for (QDateEdit* edit : {fromEdit, toEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    row->addWidget(new QLabel(QStringLiteral("From:"), &dialog));
    row->addWidget(fromEdit);
    row->addWidget(new QLabel(QStringLiteral("To:"), &dialog));
    row->addWidget(toEdit);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The edits belong to the dialog, which lives on the stack until this method returns, so they
    // can still be read after it has closed.
    QDate from = fromEdit->date();
    QDate to = toEdit->date();
    // Dates entered the wrong way round are accepted and swapped: from 20/05 to 03/05 becomes
    // 03/05 to 20/05, which keeps the order setFilterRange relies on.
    if (from > to)
        std::swap(from, to);
    // No quick button stands for a range picked by hand, so none is marked, even when the dates
    // happen to match one.
    setFilterRange(from, to, nullptr);
}

// Refreshes after a background sync, but only when the user can see the page and isn't in the
// middle of something else. The cheap tests come first, and m_shown is asked only when a refresh
// is otherwise due.
void DashboardWidget::onAutoSyncFinished(bool success)
{
    // An open modal dialog, the range dialog for example, holds the refresh back, so the page
    // isn't read and rebuilt behind it.
    if (!success || !isVisible() || QApplication::activeModalWidget())
        return;
    // A tick that changed no row keeps the figures on screen: they would read the same.
    if (m_shown.unchanged())
        return;
    refresh();
}
