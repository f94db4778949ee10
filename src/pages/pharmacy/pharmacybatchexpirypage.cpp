/*
 * Lists the branch's medicine batches page by page in expiry order, with filters, summary cards,
 * an export and the manual batch actions. loadPage() reads the visible rows directly, while the
 * filtered count and the overall totals are read in the background and fill the pager, count line
 * and cards when they arrive; m_counting and m_totalsIn mark what is still on its way. refresh()
 * runs loadData() first, because the warning window it reads goes into both the filter and the
 * totals. Filter changes pass through applyFilters(), which returns to the first page. Actions
 * take their batch from data kept on the current row's first cell.
 */
#include "pages/pharmacy/pharmacybatchexpirypage.h"

#include "pages/pharmacy/pharmacybatchactions.h"
#include "pages/pharmacy/pharmacystockkit.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/columnfit.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A text of the page in the window's language: set as the page fills, long after the
// window's language pass.
QString bxShown(const char* english)
{
    // The literals hold characters outside ASCII, such as … and •, so they are decoded as UTF-8
    // before the lookup.
    return LanguageManager::currentText(QString::fromUtf8(english));
}

constexpr int kExpiryPageSize = 100;

// Each entry pairs a shown text with the value the filter uses, so the filters work the same in
// any language.
QComboBox* expiryFilterCombo(QWidget* parent, const QList<QPair<QString, QVariant>>& entries)
{
    QComboBox* combo = UiStyle::makeCombo(parent);
    // Five of them and the search share a 1280-pixel window with the sidebar.
    // At least 110 pixels, and as wide as its longest entry needs in the window's language.
    int widest = 0;
    for (const auto& [text, data] : entries) {
        combo->addItem(text, data);
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(text));
    }
    // Leaves 48 pixels beyond the text itself: a longest entry of 100 pixels gives 148, one of 40
    // gives the floor of 110.
    combo->setMinimumWidth(std::max(110, widest + 48));
    return combo;
}

void fillBatchExpiryTable(QTableWidget* t, const QList<QVariantMap>& rows)
{
    // What the actions need of a row is kept on its first cell.
    PharmacyStockKit::fillRows(t, Pharmacy::StockTable::batchExpiryColumns(), rows, Pharmacy::StockTable::batchExpiryRow,
                               [](QTableWidget* table, int r, const QVariantMap& row) {
                                   // fillRows() must have put the first cell in place before it
                                   // calls this.
                                   QTableWidgetItem* name = table->item(r, 0);
                                   // selectedBatchId(), selectedWarehouse() and selectedSellable()
                                   // read these roles back by number, so a role changed here must
                                   // be changed there too.
                                   name->setData(Qt::UserRole, row.value(QStringLiteral("batch_id")).toLongLong());
                                   name->setData(Qt::UserRole + 1, row.value(QStringLiteral("warehouse_id")).toInt());
                                   // Stored as the number from the data, not the cell's text, so
                                   // formatting cannot alter the limit used in the action's
                                   // quantity box.
                                   name->setData(Qt::UserRole + 2, row.value(QStringLiteral("qty_good")).toDouble());
                                   name->setData(Qt::UserRole + 3, row.value(QStringLiteral("medicine")).toString());
                               });
}

} // namespace

// Builds the page without reading any stock. The filters are filled before their signals are
// connected, so filling them starts no load; the first rows come with refresh() or a filter
// change.
PharmacyBatchExpiryPage::PharmacyBatchExpiryPage(QWidget* parent)
    : QWidget(parent)
{
    using namespace PharmacyStockKit;
    setObjectName(QStringLiteral("pharmacyBatchExpiryPage"));
    QPushButton* opening = toolButton(bxShown("Opening Stock"), false);
    opening->setToolTip(bxShown("Give old stock without a batch a batch number and expiry date"));
    // The same right that the opening stock walk asks for when it starts.
    gateWidget(opening, QStringLiteral("inventory"), QStringLiteral("edit"));
    // Not gated as a whole, because its menu also holds the movement history, which opens without
    // the edit right; the other entries ask for the right when chosen.
    QPushButton* actions = toolButton(bxShown("Batch Actions  ▾"), false);
    QPushButton* exportCsv = toolButton(bxShown("Export CSV"), false);
    QPushButton* reload = toolButton(bxShown("↻  Refresh"), true);
    const StockPageFrame frame = buildPageTop(this, {opening, actions, exportCsv, reload});
    m_summary = frame.summary;
    m_cards = frame.cards;
    QFrame* bar = frame.bar;
    m_search = UiStyle::makeLineEdit(bxShown("Search medicine, generic, batch no or barcode…"), bar);
    m_search->setObjectName(QStringLiteral("batchExpirySearch"));
    m_search->setMinimumWidth(120);
    frame.filters->addWidget(m_search, 2);
    // The data is the fixed English word and the text its translation; the entry for all states
    // carries an empty value. The state cards use the same words, so the two must stay in step.
    m_state = expiryFilterCombo(bar, {{bxShown("All states"), QString()},
                                      {bxShown("Expired"), QStringLiteral("Expired")},
                                      {bxShown("Near Expiry"), QStringLiteral("Near Expiry")},
                                      {bxShown("Valid"), QStringLiteral("Valid")}});
    m_status = expiryFilterCombo(bar, {{Phrasebook::shownOnlyText(QStringLiteral("All")), QString()},
                                       {bxShown("Active"), QStringLiteral("Active")},
                                       {bxShown("Quarantine"), QStringLiteral("Quarantine")},
                                       {bxShown("Damaged"), QStringLiteral("Damaged")},
                                       {bxShown("Blocked"), QStringLiteral("Blocked")}});
    // Holds only this entry until loadData() adds the branch's warehouses.
    m_warehouse = expiryFilterCombo(bar, {{bxShown("All warehouses"), 0}});
    QList<QPair<QString, QVariant>> windows{{bxShown("Any date"), 0}};
    for (int days : {30, 60, 90, 180, 365})
        windows.append({bxShown("Expires within %1 days").arg(days), days});
    m_window = expiryFilterCombo(bar, windows);
    // The numbers travel to the read as they are, through currentFilter(): 0 for all, 1 for
    // sellable stock, 2 for none.
    m_stock = expiryFilterCombo(bar, {{Phrasebook::shownOnlyText(QStringLiteral("All")), 0}, {bxShown("Has sellable stock"), 1}, {bxShown("No sellable stock"), 2}});
    const QList<QPair<QString, QComboBox*>> groups{{bxShown("Expiry state"), m_state},
                                                   {bxShown("Batch status"), m_status},
                                                   {bxShown("Warehouse"), m_warehouse},
                                                   {bxShown("Expiry window"), m_window},
                                                   {bxShown("Stock"), m_stock}};
    // Five filters and the search share one row: a filter's width follows the room, not its
    // longest entry, so none is drawn over its neighbour on a 1280-pixel window.
    for (const auto& [label, combo] : groups) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(6);
        frame.filters->addWidget(UiStyle::fieldGroup(label, combo, bar), 1);
    }
    QPushButton* clear = finishFilterBar(frame);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("batchExpiryTable"));
    styleTable(m_table);
    // Fifteen columns in the page's width: the batch, its dates, quantities and money read
    // whole; the medicine, its generic, the states and the warehouse give way. Where even
    // that is not enough, the generic, the making date, the damaged and quarantined
    // quantities, the unit cost and the MRP step aside in that order (the row's history and the
    // export keep them).
    {
        // The numbers are positions in batchExpiryColumns(), so a column added or moved there
        // shifts them. Column 3 is in both lists: it is shown whole while there is room and is the
        // second to step aside.
        ColumnFit::Columns columns;
        columns.whole = {2, 3, 4, 5, 9, 10, 11, 12, 13, 14};
        columns.optional = {1, 3, 11, 10, 12, 13};
        ColumnFit::fit(m_table, columns);
    }
    // Without this policy the table would not emit customContextMenuRequested, which opens the
    // action menu below.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    frame.root->addWidget(m_table, 1);
    m_count = addPagedFooter(this, frame.root, m_pager, QStringLiteral("batchExpiryPager"),
                             QStringLiteral("batchExpiryCount"), kExpiryPageSize);
    // The count and its hint run over two lines where the footer is narrow.
    m_count->setWordWrap(true);
    m_export = std::make_unique<StockExport>(this, m_count, exportCsv, QStringLiteral("batchExpiryExportProgress"), [this] {
        // Filter and scope are copied when the export is requested, so changing the filters while
        // it runs does not change what is written.
        const Pharmacy::StockReads::BatchFilter filter = currentFilter();
        const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
        StockExportRequest request;
        request.baseName = QStringLiteral("batch_expiry");
        // While a count is running, m_filtered may still belong to the previous filters, so -1 is
        // passed instead of a wrong total.
        request.expected = m_counting ? -1 : m_filtered;
        request.plan.columns = Pharmacy::StockTable::batchExpiryColumns();
        request.plan.format = Pharmacy::StockTable::batchExpiryRow;
        // Captures copies only, no page or widget, and reads through the connection it is handed
        // rather than the page's own.
        request.plan.read = [filter, scope](const QSqlDatabase& db, int chunkRows,
                                            const Pharmacy::StockTable::Chunk& each, QString* err) {
            // Puts the copied scope in force for this read; the object has to live until
            // batchRows() returns, so it needs a name.
            const Pharmacy::StockReads::UseScope use(scope);
            return Pharmacy::StockReads::batchRows(db, filter, chunkRows, each, err);
        };
        return request;
    });
    // Paging changes neither the filters nor the stock: the count stands.
    m_pager.wire(this, [this] { loadPage(false); });

    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, [this] { applyFilters(); });
    connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
    connect(opening, &QPushButton::clicked, this, [this] { openingStock(); });
    connect(actions, &QPushButton::clicked, this,
            [this, actions] { showActionMenu(actions->mapToGlobal(actions->rect().bottomLeft())); });
    connect(clear, &QPushButton::clicked, this, [this] { clearFilters(); });
    // Starting a running timer restarts it, so typing several letters in a row leads to one load
    // after the last, not one per letter.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchPause->start(); });
    for (QComboBox* combo : {m_state, m_status, m_warehouse, m_window, m_stock})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { applyFilters(); });
    connect(m_table, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Makes the row under the pointer the current one first, so that the menu acts on it.
        // Below the last row rowAt() gives -1, and the menu opens for the row already selected.
        const int row = m_table->rowAt(pos.y());
        if (row >= 0)
            m_table->selectRow(row);
        showActionMenu(m_table->viewport()->mapToGlobal(pos));
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] {
        if (selectedBatchId() > 0)
            PharmacyBatchActions::showHistory(this, PharmacyBatchActions::Screen::ExpiryPage, selectedBatchId());
    });
    // Only a visible page reloads at once; a hidden one catches up in refreshOnShow().
    connect(&Pharmacy::PharmacyService::instance(), &Pharmacy::PharmacyService::stockChanged, this, [this] {
        if (isVisible())
            refresh();
    });
}

PharmacyBatchExpiryPage::~PharmacyBatchExpiryPage() = default;

bool PharmacyBatchExpiryPage::isExporting() const
{
    return m_export && m_export->isRunning();
}

void PharmacyBatchExpiryPage::refresh()
{
    QString err;
    // On failure the rows already shown stay, and the mark below is not taken, so this attempt
    // does not count as a load.
    if (!Pharmacy::PharmacyService::instance().initialize(&err)) {
        Dialogs::warning(this, bxShown("Pharmacy"), err);
        return;
    }
    // Taken before the read: a commit made while it runs is read at the next show.
    m_shown.mark();
    // Has to come before loadPage(), whose filter uses the warning window and the warehouse
    // selection set here.
    loadData();
    loadPage();
}

void PharmacyBatchExpiryPage::refreshOnShow()
{
    // Coming back to the page without a change since the mark keeps the rows, the page number and
    // the filters, and reads nothing.
    if (m_shown.unchanged())
        return;
    refresh();
}

void PharmacyBatchExpiryPage::setSearch(const QString& text)
{
    // One read, already searched: not the cleared list first, nor a pause later.
    clearFilters(false);
    {
        const QSignalBlocker block(m_search);
        m_search->setText(text);
    }
    applyFilters();
}

Pharmacy::StockReads::BatchFilter PharmacyBatchExpiryPage::currentFilter() const
{
    Pharmacy::StockReads::BatchFilter f;
    // Trimmed, so a search of spaces alone is the same as no search.
    f.search = m_search->text().trimmed();
    f.state = m_state->currentData().toString();
    f.status = m_status->currentData().toString();
    f.warehouseId = m_warehouse->currentData().toInt();
    f.windowDays = m_window->currentData().toInt();
    f.stock = m_stock->currentData().toInt();
    // The same window that readTotals() passes on, so the near-expiry filter and the near-expiry
    // card work from one number of days.
    f.warnDays = m_warnDays;
    return f;
}

void PharmacyBatchExpiryPage::loadData()
{
    // While this is set, applyFilters() and loadPage() return at once, so a half-filled warehouse
    // list cannot start a load.
    m_loading = true;
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    m_warnDays = Pharmacy::StockReads::warningDays(db);
    // The choice is remembered by warehouse id, because the list is rebuilt below and positions
    // may shift.
    const int keep = m_warehouse->currentData().toInt();
    {
        // Clearing and refilling the list would otherwise emit currentIndexChanged and run
        // applyFilters() in between.
        const QSignalBlocker block(m_warehouse);
        m_warehouse->clear();
        m_warehouse->addItem(bxShown("All warehouses"), 0);
        for (const auto& [id, name] : Pharmacy::StockReads::branchWarehouses(db))
            m_warehouse->addItem(name, id);
        const int at = m_warehouse->findData(keep);
        // findData() gives -1 when the warehouse is no longer offered, and the filter falls back
        // to all warehouses. If id 7 was chosen and now stands at position 2, position 2 is
        // selected.
        m_warehouse->setCurrentIndex(at > 0 ? at : 0);
    }
    m_loading = false;
    // The totals arrive later, so the cards drawn right after this show the previous figures, or
    // dots on the first load, but already the new warning window.
    readTotals();
    rebuildCards();
}

void PharmacyBatchExpiryPage::readTotals()
{
    // Taken here, as the request is made, and carried into the background read with the warning
    // window, so that the read does not depend on the page's members.
    const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
    const int warnDays = m_warnDays;
    m_totalsRead.run(
        [scope, warnDays](const QSqlDatabase& db) {
            const Pharmacy::StockReads::UseScope use(scope);
            Pharmacy::StockReads::BatchTotals totals;
            // A failed read yields fresh default totals, not figures filled in halfway.
            if (!Pharmacy::StockReads::batchTotals(db, warnDays, &totals))
                totals = Pharmacy::StockReads::BatchTotals();
            return QVariant::fromValue(totals);
        },
        [this](const QVariant& result) {
            m_totals = result.value<Pharmacy::StockReads::BatchTotals>();
            // Stays set once the first totals are in, so later refreshes keep showing the old
            // figures until the new ones replace them.
            m_totalsIn = true;
            rebuildCards();
            showCountLine();
        });
}

void PharmacyBatchExpiryPage::readCount()
{
    // Set before the read starts, so that the count line and pager drawn meanwhile do not present
    // the old number as the new one.
    m_counting = true;
    PharmacyStockKit::countBatchesInBackground(m_countRead, currentFilter(), [this](int count) {
        m_counting = false;
        m_filtered = count;
        // show() may move the page back. With 100 rows a page, standing on index 4 when only 395
        // rows remain leaves index 3 as the last, and those rows must then be loaded;
        // loadPage(false) does so without starting another count.
        const int page = m_pager.page;
        m_pager.show(m_filtered);
        // Fewer rows than the page stood on (stock moved meanwhile): the last page that is left.
        if (m_pager.page != page)
            loadPage(false);
        else
            showCountLine();
    });
}

void PharmacyBatchExpiryPage::showCountLine()
{
    // The total and the filtered count arrive independently, so each has its own placeholder and
    // either may be filled first.
    const QString all = m_totalsIn ? QString::number(m_totals.rows) : bxShown("…");
    const QString kept = m_counting ? bxShown("counting…") : QString::number(m_filtered);
    // The sentence is looked up with its placeholders still in it, so one phrase serves all
    // numbers.
    m_count->setText(bxShown("Showing %1 of %2 batch(es)   •   Right-click a row (or use “Batch Actions”) to adjust, "
                        "transfer, quarantine or dispose.   •   Double-click for history.")
                         .arg(kept, all));
}

void PharmacyBatchExpiryPage::rebuildCards()
{
    using namespace PharmacyStockKit;
    // Until the first figures are in, the cards say they are coming rather than show 0.
    const auto figure = [this](const QString& value) { return m_totalsIn ? value : bxShown("…"); };
    // The totals do not follow the page's filters: batchTotals() is given only the warning window,
    // under the current scope. The last field of a card is its value in the state filter, left
    // empty on cards that stand for no state.
    const QList<CardSpec> cards{
        {bxShown("Total Batches"), figure(QString::number(m_totals.rows)), bxShown("with stock on hand"), QStringLiteral("#0d6efd"), {}},
        {bxShown("Expired"), figure(QString::number(m_totals.expired)),
         bxShown("Cost at risk: %1").arg(figure(UiStyle::money(m_totals.costAtRisk))), QStringLiteral("#dc3545"),
         QStringLiteral("Expired")},
        {bxShown("Near Expiry"), figure(QString::number(m_totals.nearExpiry)), bxShown("within %1 days").arg(m_warnDays),
         QStringLiteral("#f59e0b"), QStringLiteral("Near Expiry")},
        {bxShown("Valid"), figure(QString::number(m_totals.valid)), bxShown("safe to sell"), QStringLiteral("#198754"),
         QStringLiteral("Valid")},
        {bxShown("Unvalued"), figure(QString::number(m_totals.unvalued)), bxShown("shared batches need branch pricing"),
         QStringLiteral("#6c757d"), {}},
        {bxShown("Stock Value"), figure(UiStyle::money(m_totals.worth)), bxShown("sellable qty × purchase cost"),
         QStringLiteral("#6f42c1"), {}},
    };
    placeCards(m_cards, cards, m_state, QStringLiteral("batchExpiryCard"));
    m_summary->setText(
        bxShown("Track every medicine batch, its expiry and stock buckets. Warning window: %1 days (Pharmacy Settings).")
            .arg(m_warnDays));
}

void PharmacyBatchExpiryPage::applyFilters()
{
    if (m_loading)
        return;
    // The page stood on may not exist in a narrower list, so a filter change starts from the first
    // one.
    m_pager.page = 0;
    loadPage();
    rebuildCards();
}

// `recount` is false where the filters still match the last count, as when a page is turned; that
// spares the count over all kept rows.
void PharmacyBatchExpiryPage::loadPage(bool recount)
{
    if (m_loading)
        return;
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    const Pharmacy::StockReads::BatchFilter f = currentFilter();
    // The page walks the expiry order and stops at its last row; the count adds up every
    // row the filters keep, so it follows on its own.
    if (recount)
        readCount();
    // If the read fails the table is emptied, so rows of an earlier filter are not left standing
    // under the new one.
    if (!Pharmacy::StockReads::batchPage(db, f, m_pager.offset(), m_pager.pageSize, &m_rows))
        m_rows.clear();
    // Tests the running count, not `recount`, because a page can be turned while an earlier count
    // is still out. Until it arrives, the pager has only the number of rows just read to go by.
    if (m_counting)
        PharmacyStockKit::showCountingPager(m_pager, int(m_rows.size()));
    else
        m_pager.show(m_filtered);

    fillBatchExpiryTable(m_table, m_rows);
    showCountLine();
}

void PharmacyBatchExpiryPage::clearFilters(bool reload)
{
    {
        // All six filters are silenced, so resetting them leads to at most one load, not one for
        // each that changes.
        const QSignalBlocker b0(m_search), b1(m_state), b2(m_status), b3(m_warehouse), b4(m_window), b5(m_stock);
        m_search->clear();
        for (QComboBox* combo : {m_state, m_status, m_warehouse, m_window, m_stock})
            combo->setCurrentIndex(0);
    }
    // A letter typed just before would otherwise fire the timer later and load the page a second
    // time.
    m_searchPause->stop();
    if (reload)
        applyFilters();
}

// Gives 0 when no row is current, which run() answers with the request to select one.
qint64 PharmacyBatchExpiryPage::selectedBatchId() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

int PharmacyBatchExpiryPage::selectedWarehouse() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole + 1).toInt() : 0;
}

// The good quantity as it was when the page was last filled, not read again here.
double PharmacyBatchExpiryPage::selectedSellable() const
{
    const int row = m_table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole + 2).toDouble() : 0;
}

void PharmacyBatchExpiryPage::showActionMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("batchActionMenu"));
    const QStringList texts = PharmacyBatchActions::menuTexts();
    for (int k = 0; k < texts.size(); ++k) {
        // Sets the write-off and the status change apart, each with a separator above it.
        if (k == PharmacyBatchActions::Dispose || k == PharmacyBatchActions::SetStatus)
            menu.addSeparator();
        // `k` is captured by value: it is the entry's position, and so the action number, at the
        // time the entry was added.
        menu.addAction(texts.at(k), this, [this, k] { runAction(k); });
    }
    menu.exec(at);
}

void PharmacyBatchExpiryPage::runAction(int k)
{
    // Copied before the first question, so a reload that comes while a dialog is open cannot
    // switch the action to another batch.
    const PharmacyBatchActions::Row row{selectedBatchId(), selectedWarehouse(), selectedSellable()};
    // The service's notice reloads a visible page; one out of sight reloads here.
    if (PharmacyBatchActions::run(this, PharmacyBatchActions::Screen::ExpiryPage, k, row) && !isVisible())
        refresh();
}

void PharmacyBatchExpiryPage::openingStock()
{
    PharmacyBatchActions::openingStock(this, PharmacyBatchActions::Screen::ExpiryPage);
    // Reloads whatever the outcome, since medicines converted before a cancel or an error stay
    // converted.
    refresh();
}
