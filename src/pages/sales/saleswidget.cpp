/*
 * Runs the sales page: a stack with a searchable, sorted and paged table of stored invoices on one
 * face and a lazily built sale form on the other. Searching, paging, sorting and deleting end in
 * refreshList, which counts the matches, clamps the shared page index and then reads one page from
 * the database. A row carries its invoice id in the user data of its column 1 cell, where the
 * double click and the row menu pick it up. Viewing, printing and deleting check the user's right
 * again when they run, whatever the menu showed.
 */
#include "pages/sales/saleswidget.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/sales/saledeletionrefusals.h"
#include "pages/sales/saleinvoicepreview.h"
#include "pages/sales/salesstyle.h"
#include "pages/shared/paintedcells.h"
#include "pages/shared/salesdockit.h"
#include "sync/syncmanager.h"
#include "ui/languagemanager.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/filledphrases.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "core/documentdue.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pause after the last keystroke before the list searches again.
constexpr int kSearchDelayMs = 250;

// Maps a table column to the key handed to getAllSales for sorting. Columns 0 (SL) and 9 (Action)
// have no entry, which is how onHeaderClicked knows to ignore them. The numbers must follow the
// column order set in setupListPage.
const QHash<int, QString>& sortKeys()
{
    static const QHash<int, QString> keys{
        {1, QStringLiteral("sale_id")},        {2, QStringLiteral("sale_date")}, {3, QStringLiteral("customer_name")},
        {4, QStringLiteral("customer_phone")}, {5, QStringLiteral("total")},     {6, QStringLiteral("paid")},
        {7, QStringLiteral("due")},            {8, QStringLiteral("payment_method")},
    };
    return keys;
}

// The tooltip repeats the whole text because a narrow column may cut it. The item has no owner
// until the caller puts it in the table with setItem.
QTableWidgetItem* saleTextCell(const QString& text, bool bold = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    if (bold) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

// Picks the pill's colours by looking for a word anywhere in the method, ignoring case. The first
// match wins: "Cash + bKash" turns green, while "bKash" alone does not contain "cash" and turns
// pink. Anything else is blue, and an empty method shows a dash.
QTableWidgetItem* paymentPill(const QString& method)
{
    if (method.contains(QLatin1String("cash"), Qt::CaseInsensitive))
        return PaintedCells::pillItem(method, QStringLiteral("#dcfce7"), QStringLiteral("#15803d"));
    if (method.contains(QLatin1String("bkash"), Qt::CaseInsensitive)
        || method.contains(QLatin1String("nagad"), Qt::CaseInsensitive))
        return PaintedCells::pillItem(method, QStringLiteral("#fce7f3"), QStringLiteral("#be185d"));
    return PaintedCells::pillItem(method.isEmpty() ? QStringLiteral("—") : method, QStringLiteral("#dbeafe"),
                                  QStringLiteral("#1d4ed8"));
}

} // namespace

SalesWidget::SalesWidget(QWidget* parent)
    : QWidget(parent)
{
    // The page's sheet before its widgets, so each is styled once as it is made.
    setStyleSheet(UiStyle::buttons() + UiStyle::fields());
    // Has to come before refreshList, which returns at once while there is no table.
    setupUI();
    refreshList();
    // Products a pull brought to this branch (a transfer received, new assignments) are
    // found by the open form's search, and the stock it shows is the branch's own.
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this, [this] { refreshOpenSearch(); });
}

// Repeats the item search only when the user is looking at its results: the form is in front, the
// result list is open and the search text is not blank. Otherwise a sync that ends in the
// background would open or change nothing on the form.
void SalesWidget::refreshOpenSearch()
{
    if (isFormVisible() && itemResults && itemResults->isVisible() && itemSearch
        && !itemSearch->text().trimmed().isEmpty())
        onSearchItem();
}

SalesWidget::~SalesWidget() = default;

void SalesWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    // The order of the two addWidget calls fixes the indexes: the list is 0 and the form's host is
    // 1. isFormVisible and setFormVisible depend on these numbers.
    stack->addWidget(listPage);
    m_formHost = new LazyHost([this](QWidget* parent) {
        setupFormPage(parent);
        return formPage;
    });
    // A form made while the page is on screen gets what that show gave a made one.
    m_formHost->onBuilt([this] {
        // showEvent skips a form that does not exist yet, so one built while the page is already
        // showing would have no choices without this call. When the page is hidden, the next
        // showEvent fills them.
        if (isVisible())
            refreshFormChoices();
    });
    stack->addWidget(m_formHost);
}

QWidget* SalesWidget::builtForm()
{
    return m_formHost ? m_formHost->content() : nullptr;
}

bool SalesWidget::isFormBuilt() const
{
    return m_formHost && m_formHost->isBuilt();
}

void SalesWidget::refreshData()
{
    reloadAccounts();
    reloadCustomers();
    refreshList();
    refreshOpenSearch();
}

// Tells which face of the stack is in front, not whether the widget is on screen: it stays true
// while the whole page is hidden behind another one.
bool SalesWidget::isFormVisible() const
{
    return stack && stack->currentIndex() == 1;
}

void SalesWidget::setInvoiceTypeOverride(const QString& type)
{
    m_invoiceTypeOverride = type;
}

// The type override is read at the moment of opening, so a change made by setInvoiceTypeOverride
// counts from the next preview on.
void SalesWidget::showInvoice(const QString& saleId, bool allowPrint)
{
    SaleInvoicePreview::open(this, saleId, m_invoiceTypeOverride, allowPrint);
}

// Uses formTitle directly, so the form must have been built before this is called.
void SalesWidget::setFormTitle(const QString& title)
{
    formTitle->setText(title);
    emit formTitleChanged(title);
}

void SalesWidget::setFormVisible(bool visible)
{
    // The old state is read before the stack switches, so formModeChanged goes out on a real
    // change only. Calling this twice with true emits one signal.
    const bool was = isFormVisible();
    if (stack)
        stack->setCurrentIndex(visible ? 1 : 0);
    if (was != visible)
        emit formModeChanged(visible);
}

void SalesWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A form not yet made reads its choices when it is made.
    if (isFormBuilt())
        refreshFormChoices();
}

// Brings the form in line with the current settings: warehouses, the bonus column, the payment
// methods and whether cost may be seen. It runs on each show of a built form, since settings may
// have changed while the page was hidden. The pointer checks let it run when some of these widgets
// do not exist.
void SalesWidget::refreshFormChoices()
{
    DatabaseManager& db = DatabaseManager::instance();
    const bool warehouses = db.isWarehouseEnabled();
    if (comboWarehouse) {
        comboWarehouse->clear();
        if (warehouses) {
            const QList<QVariantMap> rows = db.getAllWarehouses(true);
            for (const QVariantMap& w : rows)
                comboWarehouse->addItem(w.value(QStringLiteral("name")).toString(), w.value(QStringLiteral("id")));
        } else {
            // With warehouses switched off the box is hidden but still holds one entry with id 0,
            // so code that reads its current data finds a value.
            comboWarehouse->addItem(QStringLiteral("Main Store"), 0);
        }
        comboWarehouse->setVisible(warehouses);
    }
    if (lblWarehouse)
        lblWarehouse->setVisible(warehouses);
    if (linesTable) {
        // The column is hidden or shown before the lines are drawn again.
        linesTable->setColumnHidden(6, !db.isBonusEnabled());
        refreshLinesTable();
    }
    const std::pair<QPushButton*, const char*> buttons[] = {
        {btnPayCash, "Cash"}, {btnPayCard, "Card"}, {btnPayBkash, "bKash"}, {btnPayNagad, "Nagad"}, {btnPayBank, "Bank"}};
    for (const auto& [button, method] : buttons) {
        if (button)
            button->setVisible(db.isPaymentMethodEnabled(QString::fromLatin1(method)));
    }
    // What the goods cost is the purchases' figure: shown only to a role that may see them.
    const bool costShown = SalesDocKit::costShown();
    for (QLabel* label : {lblPurchaseCaption, lblPurchaseTotal}) {
        if (label)
            label->setVisible(costShown);
    }
    if (comboPay) {
        // The chosen method is kept aside, and signals stay blocked while the box is emptied and
        // filled. Otherwise clear() and the first added entry would each report a new current
        // index, as if the user had picked another method. setPaymentMethod then puts the choice
        // back, after signals are on again.
        const QString keep = m_payMethod;
        comboPay->blockSignals(true);
        comboPay->clear();
        ComboKeys::addAll(comboPay, db.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"),
                                                       QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                                       QStringLiteral("Bank")}));
        // Added after the enabled methods and regardless of them, so a sale on credit can be
        // chosen even when each method is switched off. Its data is an invalid QVariant.
        comboPay->addItem(QStringLiteral("Due"), QVariant());
        comboPay->blockSignals(false);
        setPaymentMethod(keep);
    }
    reloadAccounts();
}

// Lets the user walk through the search results with the arrow keys while the focus stays in the
// search field, and keeps the result list in place when the product card changes size. Keys are
// handled only while the list is open and has rows; otherwise they reach the field as usual.
bool SalesWidget::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == itemSearch && itemSearch && event->type() == QEvent::KeyPress && itemResults
        && itemResults->isVisible() && itemResults->rowCount() > 0) {
        const int n = itemResults->rowCount();
        int cur = itemResults->currentRow();
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            // Selection stops at both ends instead of wrapping. With 5 rows, Down goes from none
            // (-1) to 0 and stays at 4 once there; Up from none or from 0 gives 0.
            if (key == Qt::Key_Down)
                cur = cur < 0 ? 0 : std::min(cur + 1, n - 1);
            else
                cur = cur <= 0 ? 0 : cur - 1;
            itemResults->selectRow(cur);
            if (QTableWidgetItem* item = itemResults->item(cur, 0))
                itemResults->scrollToItem(item, QAbstractItemView::EnsureVisible);
            // Returning true keeps the key from the line edit. The same goes for Escape below,
            // which closes the result list and is not passed on to the field.
            return true;
        }
        if (key == Qt::Key_Escape) {
            itemResults->hide();
            return true;
        }
    }
    // The resize is not swallowed: after the list is moved, the event goes on to the base class
    // and the card handles it normally.
    if (obj == prodCard && prodCard && event->type() == QEvent::Resize && itemResults && itemResults->isVisible())
        positionItemResults();
    return QWidget::eventFilter(obj, event);
}

// ---- List face -------------------------------------------------------------------------------

void SalesWidget::setupListPage()
{
    // Made without a parent; setupUI hands it to the stack, which then owns it.
    listPage = new QWidget;
    auto* lay = new QVBoxLayout(listPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Sales / Invoices"));
    title->setStyleSheet(UiStyle::pageTitle());
    countLabel = new QLabel(QStringLiteral("0 invoices"));
    countLabel->setObjectName(QStringLiteral("salesCountLabel"));
    countLabel->setTextFormat(Qt::PlainText);
    countLabel->setStyleSheet(UiStyle::mutedText());
    header->addWidget(title);
    header->addStretch();
    header->addWidget(countLabel);
    lay->addLayout(header);

    auto* toolbar = new QFrame;
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setStyleSheet(
        QStringLiteral("QFrame#toolbar { background:#ffffff; border-radius:12px; border:1px solid #e9ecef; }"));
    auto* tl = new QHBoxLayout(toolbar);
    tl->setContentsMargins(12, 10, 12, 10);
    tl->setSpacing(10);
    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("salesSearchEdit"));
    searchEdit->setPlaceholderText(QStringLiteral("Search invoice, customer name, phone..."));
    searchEdit->setClearButtonEnabled(true);
    SalesStyle::styleField(searchEdit);
    tl->addWidget(searchEdit, 1);
    btnExport = new QPushButton(QStringLiteral("⬇ Export"));
    btnExport->setObjectName(QStringLiteral("salesExportButton"));
    btnExport->setCursor(Qt::PointingHandCursor);
    btnExport->setFixedHeight(34);
    btnExport->setMinimumWidth(100);
    btnExport->setStyleSheet(QStringLiteral(
        "QPushButton { background:#ffffff; color:#0f766e; border:1px solid #99f6e4; border-radius:8px;"
        " font-size:13px; font-weight:600; padding:0 14px; }"
        "QPushButton:hover { background:#f0fdfa; border-color:#5eead4; }"));
    gateWidget(btnExport, QStringLiteral("sales"), QStringLiteral("export"));
    tl->addWidget(btnExport);
    btnNew = new QPushButton(QStringLiteral("+ New Sale"));
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    btnNew->setCursor(Qt::PointingHandCursor);
    btnNew->setFixedHeight(34);
    gateWidget(btnNew, QStringLiteral("sales"), QStringLiteral("create"));
    tl->addWidget(btnNew);
    lay->addWidget(toolbar);

    // The ten column numbers are used by hand elsewhere: in sortKeys, refreshList, fillRowMenu,
    // the double click and the two painted columns. Moving a column means changing them all.
    table = new QTableWidget(0, 10);
    table->setObjectName(QStringLiteral("salesTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Invoice"), QStringLiteral("Date"),
                                      QStringLiteral("Customer"), QStringLiteral("Phone"), QStringLiteral("Total"),
                                      QStringLiteral("Paid"), QStringLiteral("Due"), QStringLiteral("Payment"),
                                      QStringLiteral("Action")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(46);
    table->verticalHeader()->setMinimumSectionSize(40);
    QHeaderView* hh = table->horizontalHeader();
    // Numbers, dates and amounts take the width their page of rows needs, the customer's
    // name the rest: on a 1280x720 screen no amount is cut and the Action column is in view
    // without scrolling sideways.
    hh->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The per-column modes must follow the call above, which sets every section at once and would
    // overwrite them.
    hh->setSectionResizeMode(0, QHeaderView::Fixed); // also holds the empty list's spanning note
    hh->setSectionResizeMode(3, QHeaderView::Stretch);
    hh->setSectionResizeMode(4, QHeaderView::Fixed);
    hh->setSectionResizeMode(9, QHeaderView::Fixed);
    hh->setStretchLastSection(false);
    hh->setMinimumSectionSize(48);
    hh->setSectionsClickable(true);
    hh->setSortIndicatorShown(true);
    // Moves the arrow only. The rows' real order comes from m_sortColumn and m_sortAsc, so the two
    // have to agree.
    hh->setSortIndicator(1, Qt::DescendingOrder);
    // These widths last for the fixed columns 0, 4 and 9. The header works out the others itself,
    // from their contents or from the space left over.
    const int widths[] = {48, 105, 95, 170, 116, 95, 95, 95, 105, 112};
    for (int c = 0; c < 10; ++c)
        table->setColumnWidth(c, widths[c]);
    // The database does the sorting. The table's own sorting would order just the rows of the
    // current page, compare amounts as text and move rows while refreshList is still filling them.
    table->setSortingEnabled(false);
    // The payment pill and the row's actions are painted, not made as widgets for each row.
    table->setItemDelegateForColumn(8, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    // The menu's entries are filled in by fillRowMenu, which gets the row number and reads what it
    // needs from that row's cells.
    PaintedCells::RowActions::install(table, 9, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    lay->addWidget(table, 1);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("salesPageBar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#salesPageBar { background:#ffffff; border:1px solid #e2e8f0; border-radius:10px; }"));
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(12, 8, 12, 8);
    bl->setSpacing(10);
    auto* rowsLabel = new QLabel(QStringLiteral("Rows per page:"));
    rowsLabel->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent;"));
    bl->addWidget(rowsLabel);
    comboPageSize = new QComboBox;
    comboPageSize->setObjectName(QStringLiteral("salesPageSize"));
    // The number is stored as item data as well as text, and onPageSizeChanged reads the data.
    for (int n : {10, 25, 50, 100})
        comboPageSize->addItem(QString::number(n), n);
    // Index 1 is the entry for 25 rows, the same size onPageSizeChanged falls back to.
    comboPageSize->setCurrentIndex(1);
    comboPageSize->setFixedWidth(80);
    SalesStyle::styleField(comboPageSize);
    bl->addWidget(comboPageSize);
    bl->addStretch();
    const QString pageButtonCss = QStringLiteral(
        "QPushButton { background:#ffffff; color:#1e40af; border:1px solid #bfdbfe; border-radius:8px;"
        " font-size:12px; font-weight:600; padding:0 12px; }"
        "QPushButton:hover { background:#eff6ff; }"
        "QPushButton:disabled { color:#94a3b8; border-color:#e2e8f0; }");
    btnPagePrev = new QPushButton(QStringLiteral("‹ Prev"));
    btnPagePrev->setObjectName(QStringLiteral("salesPagePrev"));
    btnPageNext = new QPushButton(QStringLiteral("Next ›"));
    btnPageNext->setObjectName(QStringLiteral("salesPageNext"));
    for (QPushButton* b : {btnPagePrev, btnPageNext}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(34);
        b->setMinimumWidth(80);
        b->setStyleSheet(pageButtonCss);
    }
    pageInfoLabel = new QLabel(QStringLiteral("Page 1 of 1"));
    pageInfoLabel->setObjectName(QStringLiteral("salesPageInfo"));
    pageInfoLabel->setAlignment(Qt::AlignCenter);
    pageInfoLabel->setMinimumWidth(120);
    pageInfoLabel->setStyleSheet(
        QStringLiteral("color:#334155; font-size:13px; font-weight:600; background:transparent;"));
    bl->addWidget(btnPagePrev);
    bl->addWidget(pageInfoLabel);
    bl->addWidget(btnPageNext);
    lay->addWidget(bar);

    // Typing restarts a short single-shot wait; the list reloads once the user pauses.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchDelayMs);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        m_page = 0;
        refreshList();
    });

    // Signals are connected after the widgets are filled, so choosing the first page size above
    // does not set off a refresh of a half-built page.
    connect(searchEdit, &QLineEdit::textChanged, this, &SalesWidget::onSearchChanged);
    connect(btnNew, &QPushButton::clicked, this, &SalesWidget::onNewSale);
    connect(btnExport, &QPushButton::clicked, this, &SalesWidget::onExportSales);
    connect(btnPagePrev, &QPushButton::clicked, this, &SalesWidget::onPagePrev);
    connect(btnPageNext, &QPushButton::clicked, this, &SalesWidget::onPageNext);
    connect(comboPageSize, &QComboBox::currentIndexChanged, this, &SalesWidget::onPageSizeChanged);
    connect(hh, &QHeaderView::sectionClicked, this, &SalesWidget::onHeaderClicked);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        QTableWidgetItem* item = table->item(row, 1);
        // The row that says nothing was found has no item in column 1, so a double click on it
        // gives an empty id and opens nothing.
        const QString saleId = item ? item->data(Qt::UserRole).toString() : QString();
        if (!saleId.isEmpty())
            viewSale(saleId);
    });
}

// Starting a running timer begins its wait anew. Keys pressed at 0, 100 and 200 ms lead to one
// search, at about 450 ms.
void SalesWidget::onSearchChanged(const QString&)
{
    if (m_searchTimer)
        m_searchTimer->start();
}

void SalesWidget::onPagePrev()
{
    if (m_page <= 0)
        return;
    --m_page;
    refreshList();
}

void SalesWidget::onPageNext()
{
    // Rounds up, using the total from the last refresh: 51 invoices at 25 a page give (51 + 24) /
    // 25 = 3 pages, so m_page may go up to 2. An empty list still counts as one page.
    const int pages = std::max(1, (m_totalSales + m_pageSize - 1) / m_pageSize);
    if (m_page + 1 >= pages)
        return;
    ++m_page;
    refreshList();
}

void SalesWidget::onPageSizeChanged(int)
{
    if (!comboPageSize)
        return;
    const int size = comboPageSize->currentData().toInt();
    // The size is a divisor in the page count, so a missing or zero value must not get through.
    m_pageSize = size > 0 ? size : 25;
    // The old page index was counted in pages of another size, so it no longer points to the same
    // rows.
    m_page = 0;
    refreshList();
}

// A click on the column already in use turns the order round; a click on another one starts it
// ascending. Either way the list goes back to its first page, because the rows on the old page are
// no longer the same ones.
void SalesWidget::onHeaderClicked(int logicalIndex)
{
    const auto it = sortKeys().constFind(logicalIndex);
    if (it == sortKeys().constEnd())
        return;
    if (*it == m_sortColumn) {
        m_sortAsc = !m_sortAsc;
    } else {
        m_sortColumn = *it;
        m_sortAsc = true;
    }
    // Set from m_sortAsc, so the arrow shows the order that is asked of the database.
    table->horizontalHeader()->setSortIndicator(logicalIndex, m_sortAsc ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_page = 0;
    refreshList();
}

// Stores the new total and pulls m_page back into range before the labels and buttons are set.
// refreshList relies on this for its offset, so it has to run before the rows are read.
void SalesWidget::updatePaginationBar(int totalRows)
{
    m_totalSales = totalRows;
    const int pages = std::max(1, (totalRows + m_pageSize - 1) / m_pageSize);
    // Covers a list that got shorter. On the third page (m_page 2) of 51 invoices at 25 a page,
    // deleting one leaves 50 and 2 pages, so m_page becomes 1.
    if (m_page >= pages)
        m_page = pages - 1;
    if (m_page < 0)
        m_page = 0;
    if (pageInfoLabel)
        pageInfoLabel->setText(LanguageManager::currentText(QStringLiteral("Page %1 of %2")).arg(m_page + 1).arg(pages));
    if (btnPagePrev)
        btnPagePrev->setEnabled(m_page > 0);
    if (btnPageNext)
        btnPageNext->setEnabled(m_page + 1 < pages);
    if (countLabel) {
        if (totalRows == 0) {
            countLabel->setText(QStringLiteral("0 invoices"));
        } else {
            // m_page counts from 0 and the text from 1. Page index 2 of 51 invoices at 25 a page
            // reads "51–51 of 51 invoices", since the end is cut at the total.
            const int first = m_page * m_pageSize + 1;
            const int last = std::min(totalRows, (m_page + 1) * m_pageSize);
            countLabel->setText(QStringLiteral("%1–%2 of %3 invoices").arg(first).arg(last).arg(totalRows));
        }
    }
}

// Reads the count and one page of invoices and rebuilds the table from them. The steps depend on
// each other: the waiting search is settled, the count clamps the page, and then the rows are read
// with the offset that results.
void SalesWidget::refreshList()
{
    if (!table)
        return;
    // A search still waiting for its pause is taken now, from its first page.
    if (m_searchTimer && m_searchTimer->isActive()) {
        m_searchTimer->stop();
        // The page index belonged to the previous search, so keeping it could land in the middle
        // of the new results.
        m_page = 0;
    }
    // Waiting customer advances are applied where they are posted, not here: a refresh
    // only reads.
    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit ? searchEdit->text() : QString();
    updatePaginationBar(db.countSales(search));
    // With no matches the second query is skipped. Otherwise the offset is m_page * m_pageSize, so
    // page index 2 at 25 a page starts after 50 rows.
    const QList<QVariantMap> rows =
        m_totalSales > 0 ? db.getAllSales(search, m_pageSize, m_page * m_pageSize, m_sortColumn, m_sortAsc)
                         : QList<QVariantMap>();

    // An earlier empty list may have left row 0 spanning all columns. Without this the first
    // invoice would show only its first cell.
    table->clearSpans();
    table->setRowCount(0);
    if (rows.isEmpty()) {
        table->setRowCount(1);
        auto* item = new QTableWidgetItem(QStringLiteral("No sales / invoices found"));
        item->setTextAlignment(Qt::AlignCenter);
        // No flags, so the note cannot be selected like an invoice.
        item->setFlags(Qt::NoItemFlags);
        table->setItem(0, 0, item);
        table->setSpan(0, 0, 1, table->columnCount());
        return;
    }

    table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& r = rows.at(i);
        const QString saleId = r.value(QStringLiteral("sale_id")).toString();
        const double total = r.value(QStringLiteral("total")).toDouble();
        const double paid = r.value(QStringLiteral("paid")).toDouble();
        // This one figure decides the Due cell, its colour and, through column 9, whether Collect
        // due is offered, so the three agree.
        const double due = DocumentDue::of(total, paid, r.value(QStringLiteral("due_discount")).toDouble());

        // Numbers run on across pages: the first row of page index 1 at 25 a page is 26.
        auto* sl = saleTextCell(QString::number(m_page * m_pageSize + i + 1), true);
        sl->setTextAlignment(Qt::AlignCenter);
        table->setItem(i, 0, sl);
        auto* inv = saleTextCell(saleId, true);
        // The id that viewing, editing and deleting work with is read from here, not from the
        // visible text.
        inv->setData(Qt::UserRole, saleId);
        table->setItem(i, 1, inv);
        // Keeps the first ten characters, so a value such as "2024-03-05 14:20:00" shows its date
        // alone.
        table->setItem(i, 2, saleTextCell(r.value(QStringLiteral("sale_date")).toString().left(10)));
        table->setItem(i, 3, saleTextCell(r.value(QStringLiteral("customer_name")).toString()));
        table->setItem(i, 4, saleTextCell(r.value(QStringLiteral("customer_phone")).toString()));
        table->setItem(i, 5, saleTextCell(UiStyle::money(total), true));
        table->setItem(i, 6, saleTextCell(UiStyle::money(paid)));
        auto* dueCell = saleTextCell(UiStyle::money(due), true);
        // Amounts are doubles, so a tiny remainder of a sum must not look like debt: 0.004 is
        // green, 0.01 is red.
        dueCell->setForeground(QColor(due > 0.009 ? QStringLiteral("#dc2626") : QStringLiteral("#16a34a")));
        table->setItem(i, 7, dueCell);
        table->setItem(i, 8, paymentPill(r.value(QStringLiteral("payment_method")).toString()));
        auto* actions = new QTableWidgetItem;
        // Has no text; it just tells fillRowMenu whether something is owed, by the same limit as
        // the colour above.
        actions->setData(Qt::UserRole, due > 0.009);
        table->setItem(i, 9, actions);
        table->setRowHeight(i, 46);
    }
}

// Fills the menu for one row from the data in its cells, without a query. A row without an invoice
// id or an action cell, such as the empty list's note, leaves the menu without entries. The
// actions capture the id by value, because the row number may mean another invoice after a
// refresh.
void SalesWidget::fillRowMenu(QMenu* menu, int row)
{
    const QTableWidgetItem* invoice = table->item(row, 1);
    const QTableWidgetItem* actions = table->item(row, 9);
    const QString saleId = invoice ? invoice->data(Qt::UserRole).toString() : QString();
    if (saleId.isEmpty() || !actions)
        return;
    const RoleManager& roles = RoleManager::instance();
    const bool owes = actions->data(Qt::UserRole).toBool();
    // An entry the user may not use is greyed and says why; one that has nothing to do for
    // this invoice says that.
    auto add = [menu, &roles](const QString& text, const char* right, auto&& run) {
        QAction* a = menu->addAction(text);
        // The menu is the connection's context, so the handler goes away together with the menu.
        QObject::connect(a, &QAction::triggered, menu, run);
        if (!roles.hasPermission(QLatin1String(right))) {
            a->setEnabled(false);
            a->setToolTip(QStringLiteral("You do not have permission (%1)").arg(QLatin1String(right)));
        }
        return a;
    };
    add(QStringLiteral("View invoice"), "sales.view", [this, saleId] { viewSale(saleId); });
    add(QStringLiteral("Edit sale"), "sales.edit", [this, saleId] { editSale(saleId); });
    QAction* collect = add(QStringLiteral("Collect due"), "sales.edit", [this, saleId] { collectDue(saleId); });
    // Tested only if the entry is still enabled, so that a user without the right reads that
    // reason and not the one about the amount due.
    if (collect->isEnabled() && !owes) {
        collect->setEnabled(false);
        collect->setToolTip(QStringLiteral("Nothing is due on this invoice."));
    }
    add(QStringLiteral("View payments"), "sales.view", [this, saleId] { viewPayments(saleId); });
    add(QStringLiteral("Print invoice"), "sales.print", [this, saleId] { printSale(saleId); });
    // The page does not make the return itself; it passes the id on by signal to whoever is
    // connected.
    add(QStringLiteral("Sale Return"), "sales.create", [this, saleId] { emit requestSaleReturn(saleId); });
    menu->addSeparator();
    add(QStringLiteral("Delete invoice"), "sales.delete", [this, saleId] { deleteSale(saleId); });
}

// Gives null when column 9 has no row-actions delegate, so the caller must check the result.
QMenu* SalesWidget::rowActionsMenu(int row) const
{
    const auto* delegate = PaintedCells::RowActions::of(table, 9);
    return delegate ? delegate->menuFor(row) : nullptr;
}

// ---- Stored-sale actions -------------------------------------------------------------------

void SalesWidget::viewSale(const QString& saleId)
{
    // The right is asked for here too because a double click on a row arrives without passing
    // through the menu.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("view")))
        return;
    showInvoice(saleId, true);
}

// Goes through the same preview as viewSale, but asks for the print right.
void SalesWidget::printSale(const QString& saleId)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("print")))
        return;
    showInvoice(saleId, true);
}

namespace {


} // namespace

// Deletes in up to two attempts. After the permission check and the user's yes, the first attempt
// runs without force. If it fails because the payment records do not agree, the user is told what
// that means and may ask for a second, forced attempt; any other refusal ends it. The list is
// refreshed only after a deletion that succeeded.
void SalesWidget::deleteSale(const QString& saleId)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("delete")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // What the customer paid on it without a posting under its number (a payment of hers
    // spread over invoices, an advance applied) is hers again: the question says where it goes.
    const QVariantMap sale = db.getSale(saleId);
    const QString customer = sale.value(QStringLiteral("customer_name")).toString().trimmed();
    // The sum that goes back to the customer's credit. A sale without a customer id has nobody to
    // credit, so it counts as 0. With 200 from payments spread over invoices and 50 of applied
    // advance it is 250, and the question names that amount.
    const double hers = sale.value(QStringLiteral("customer_id")).toString().trimmed().isEmpty()
        ? 0.0
        : DueSettlements::partyPaymentsOn(db.database(), DocumentFigures::Kind::Sale, saleId)
            + sale.value(QStringLiteral("advance_applied")).toDouble();
    // Below half a hundredth the sum is a rounding remainder, and the shorter question without the
    // sentence about credit is asked.
    const QString question = hers > 0.005
        ? QStringLiteral("Delete invoice %1?\nAvailable stock sold on this device will be restored. Linked payments "
                         "will be reversed from their accounts. Deletion is blocked if a return or RMA is still "
                         "linked, or if reversing the payment would make an account balance negative.\n%2 that %3 "
                         "paid on this invoice goes back to %3's advance (credit).")
              .arg(saleId, UiStyle::money(hers),
                   customer.isEmpty() ? sale.value(QStringLiteral("customer_id")).toString().trimmed() : customer)
        : QStringLiteral("Delete invoice %1?\nAvailable stock sold on this device will be restored. Linked payments "
                         "will be reversed from their accounts. Deletion is blocked if a return or RMA is still "
                         "linked, or if reversing the payment would make an account balance negative.")
              .arg(saleId);
    // No is the default button, so pressing Enter by reflex does not delete.
    const auto answer = Dialogs::question(this, QStringLiteral("Delete Sale Invoice"), question,
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString err;
    bool unreconciled = false;
    // What stands in the way, in the window's language.
    const auto refused = [this](const QString& why) {
        Dialogs::warning(this, QStringLiteral("Delete failed"),
                         LanguageManager::bengaliInForce() ? FilledPhrases::bengali(why, SaleDeletionRefusals::patterns())
                                                           : why);
    };
    if (!db.deleteSale(saleId, &err, false, &unreconciled)) {
        // The flag separates the one refusal that the user may override from those that stand,
        // such as a linked return.
        if (!unreconciled) {
            refused(err);
            return;
        }
        // What does not match, why it may (another device's payment not here yet) and what
        // deleting anyway does with the money, in the window's language.
        const bool bangla = LanguageManager::bengaliInForce();
        QMessageBox box(this);
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(LanguageManager::currentText(QStringLiteral("Payment records do not match")));
        // The message is built from text returned by the database, so it is shown as plain text
        // and nothing in it is taken for markup.
        box.setTextFormat(Qt::PlainText);
        box.setText((bangla ? FilledPhrases::bengali(err, {DatabaseManager::saleMoneyMismatchText()}) : err)
                    + QStringLiteral("\n\n")
                    + LanguageManager::currentText(QStringLiteral(
                        "A payment taken on another device may not have reached this device yet: sync, then delete "
                        "the invoice again."))
                    + QLatin1Char('\n')
                    + LanguageManager::currentText(QStringLiteral(
                        "Delete anyway takes back from the accounts only the entries found on this device; the rest "
                        "of what the invoice says was paid comes out of no account.")));
        // The pointer is kept to recognise the answer below. Closing the box or pressing Escape
        // does not count as this button, so nothing is deleted then.
        QPushButton* anyway =
            box.addButton(LanguageManager::currentText(QStringLiteral("Delete anyway")), QMessageBox::DestructiveRole);
        box.addButton(LanguageManager::currentText(QStringLiteral("Cancel")), QMessageBox::RejectRole);
        // Ties the box to the size its layout asks for, so it fits the long text and cannot be
        // resized by hand.
        box.layout()->setSizeConstraint(QLayout::SetFixedSize);
        Dialogs::exec(&box);
        if (box.clickedButton() != anyway)
            return;
        // Emptied so that a refusal of the second attempt does not show the first one's text.
        err.clear();
        // The true asks for deletion despite the mismatch. No flag is passed this time, because
        // that question has been answered and any failure now is final.
        if (!db.deleteSale(saleId, &err, true, nullptr)) {
            refused(err);
            return;
        }
    }
    Dialogs::information(this, QStringLiteral("Deleted"), QStringLiteral("Invoice %1 was deleted.").arg(saleId));
    // If the deleted invoice was the last one on the last page, the clamping in
    // updatePaginationBar moves the list to the page before.
    refreshList();
}
