// The workspace's "Batches & Stock" tab: the batch stock of the user's branch per
// warehouse, a page at a time, and the batch actions on the chosen row.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/pharmacy/pharmacybatchactions.h"
#include "pages/pharmacy/pharmacystockkit.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacystockreads.h"
#include "ui/permissionguard.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Also looked up among the entries of the page-size box in buildBatches, so it has to be one of
// them.
constexpr int kBatchTabPageSize = 100;
// The row's sellable quantity as a number, for the actions (the cell shows it rounded).
constexpr int kBatchTabSellableRole = Qt::UserRole + 2;

struct BatchTabButton
{
    // The untranslated text; tr() looks it up when the button is made.
    const char* caption;
    int action;
};

// The array order is the order of the buttons, while the number is what runBatchTabAction hands to
// PharmacyBatchActions::run, so the two can change independently. The translation context must
// stay the class name, or tr() would not find the captions.
constexpr BatchTabButton kBatchTabButtons[] = {
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Adjust"), 0},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Transfer"), 1},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Mark Damaged"), 2},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Quarantine"), 3},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Release"), 4},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Dispose / Write-off"), 5},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "Batch Status"), 6},
    {QT_TRANSLATE_NOOP("PharmacyWidget", "History"), 7},
};

} // namespace

// Builds and wires the controls without reading any stock; the rows come from refreshBatches,
// which refresh() calls when this tab is in view.
QWidget* PharmacyWidget::buildBatches()
{
    using PharmacyTableKit::btn;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pharmacyBatchesTab"));
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    m_batchSearch = new QLineEdit(page);
    m_batchSearch->setObjectName(QStringLiteral("batchTabSearch"));
    m_batchSearch->setPlaceholderText(tr("Medicine name / generic / barcode (empty = all)"));
    top->addWidget(m_batchSearch, 1);
    QPushButton* opening = btn(tr("Opening Stock (old stock → batch)"), page);
    gateWidget(opening, QStringLiteral("inventory"), QStringLiteral("edit"));
    top->addWidget(opening);
    layout->addLayout(top);

    m_batchTable = PharmacyTableKit::makeTable();
    m_batchTable->setObjectName(QStringLiteral("batchTabTable"));
    m_batchTable->setParent(page);
    PharmacyStockKit::keepCellBackgrounds(m_batchTable);
    layout->addWidget(m_batchTable, 1);

    auto* actions = new QHBoxLayout;
    for (const BatchTabButton& b : kBatchTabButtons) {
        QPushButton* button = btn(tr(b.caption), page);
        const int action = b.action;
        connect(button, &QPushButton::clicked, this, [this, action] { runBatchTabAction(action); });
        // Shown disabled to a user without the right; each action still asks at its start.
        if (action != PharmacyBatchActions::History)
            gateWidget(button, QStringLiteral("inventory"), QStringLiteral("edit"));
        actions->addWidget(button);
    }
    actions->addStretch(1);
    layout->addLayout(actions);
    auto* paging = new QHBoxLayout;
    m_batchCount = new QLabel(page);
    m_batchCount->setObjectName(QStringLiteral("batchTabCount"));
    paging->addWidget(m_batchCount, 1);
    m_batchPager.bar = ListPageKit::buildPageBar(page, QStringLiteral("batchTabPager"));
    {
        // The preset is made with the box's signals held, so it does not pass for a choice by the
        // user. The pager's own pageSize is therefore set by hand to the same number.
        const QSignalBlocker block(m_batchPager.bar.pageSize);
        m_batchPager.bar.pageSize->setCurrentIndex(m_batchPager.bar.pageSize->findData(kBatchTabPageSize));
    }
    // The shop-wide field look would leave the page-size box too narrow for "100".
    ListPageKit::compactFields(m_batchPager.bar.frame);
    m_batchPager.pageSize = kBatchTabPageSize;
    paging->addWidget(m_batchPager.bar.frame);
    layout->addLayout(paging);
    // Turning a page leaves the total as it was, so no new count is asked for.
    m_batchPager.wire(this, [this] { refreshBatches(false); });

    // A pause after the last keystroke, then page 1 of what the search finds.
    m_batchPause = ListPageKit::searchPause(page);
    connect(m_batchPause, &QTimer::timeout, this, [this] {
        // Pages count from 0. It is set before the reload, which takes its offset from the pager;
        // an old page could lie past the end of the new result.
        m_batchPager.page = 0;
        refreshBatches();
    });
    // Starting a running QTimer sets it back to its full interval, so quick typing leads to one
    // read instead of one per letter.
    connect(m_batchSearch, &QLineEdit::textChanged, this, [this] { m_batchPause->start(); });
    connect(opening, &QPushButton::clicked, this, [this] { batchTabOpeningStock(); });
    return page;
}

// Has two halves: the total is counted in the background, while the rows of the page are read here
// and shown without waiting for it. Until the count arrives, m_batchCounting tells the pager and
// the label not to use m_batchTotal, which may belong to an earlier search.
void PharmacyWidget::refreshBatches(bool recount)
{
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    Pharmacy::StockReads::BatchFilter filter;
    filter.search = m_batchSearch->text();
    // In step with the search field's placeholder, which offers name, generic and barcode.
    filter.searchBatchNo = false;
    filter.warnDays = Pharmacy::StockReads::warningDays(db);
    // A count stopped on the way (the workspace was hidden) is read again.
    if (recount || m_batchCounting) {
        m_batchCounting = true;
        PharmacyStockKit::countBatchesInBackground(
            m_batchCountRead, filter,
            [this](int count) {
                // Cleared first: with the flag still set, the refreshBatches(false) below would
                // start another count.
                m_batchCounting = false;
                m_batchTotal = count;
                const int page = m_batchPager.page;
                m_batchPager.show(m_batchTotal);
                // Example: on page index 3 with 100 rows a page, a total that fell to 250 leaves
                // indexes 0 to 2. The pager moves, and the rows on screen no longer belong to its
                // page.
                if (m_batchPager.page != page)
                    refreshBatches(false); // fewer rows than the page stood on: the last page left
                else
                    showBatchCount();
            },
            [this] { emit backgroundWorkDone(); });
    }
    // The page walks the expiry order and stops at its last row: it shows at once.
    QList<QVariantMap> rows;
    // A read that fails shows as an empty page, without a message.
    if (!Pharmacy::StockReads::batchPage(db, filter, m_batchPager.offset(), m_batchPager.pageSize, &rows))
        rows.clear();
    // Set before the pager and the label are updated below, as both use it while the count runs.
    m_batchShown = int(rows.size());
    // Heads and keys pair up by position. The first two columns also carry hidden values that the
    // row actions read back, so moving them means changing the column numbers here and in the
    // selection methods.
    PharmacyTableKit::fill(m_batchTable,
                           {tr("Medicine"), tr("Warehouse"), tr("Batch"), tr("Expiry"), tr("State"), tr("Batch Status"),
                            tr("Quarantine"), tr("Sellable"), tr("Damaged")},
                           {QStringLiteral("medicine"), QStringLiteral("warehouse"), QStringLiteral("batch_no"),
                            QStringLiteral("expiry_date"), QStringLiteral("state"), QStringLiteral("status"),
                            QStringLiteral("qty_quarantine"), QStringLiteral("qty_good"), QStringLiteral("qty_damaged")},
                           rows, QStringLiteral("batch_id"));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        // Stock is listed per warehouse, so a batch id alone does not tell which row was meant.
        m_batchTable->item(r, 1)->setData(Qt::UserRole, row.value(QStringLiteral("warehouse_id")));
        // A quantity of 1.333 reads "1.33" in the cell; the action gets the unrounded value from
        // here.
        m_batchTable->item(r, 0)->setData(kBatchTabSellableRole, row.value(QStringLiteral("qty_good")).toDouble());
        const QString state = row.value(QStringLiteral("state")).toString();
        if (state == QLatin1String("Valid"))
            continue;
        // Expired rows turn light red; any other state that is not Valid, an empty one included,
        // turns pale yellow. Valid rows keep the table's alternating colours.
        const QBrush brush(state == QLatin1String("Expired") ? QColor(255, 210, 210) : QColor(255, 240, 200));
        for (int c = 0; c < m_batchTable->columnCount(); ++c)
            m_batchTable->item(r, c)->setBackground(brush);
    }
    if (m_batchCounting)
        PharmacyStockKit::showCountingPager(m_batchPager, m_batchShown);
    else
        m_batchPager.show(m_batchTotal);
    showBatchCount();
}

// Called after each page load and again when a count arrives with the page unchanged, so the label
// moves from the counting text to the total without a reload.
void PharmacyWidget::showBatchCount()
{
    if (m_batchCounting) {
        // With an offset of 200 and 40 rows shown this reads "201–240 of …". An empty first page
        // has no range to give and just says it is counting.
        m_batchCount->setText(m_batchShown == 0 && m_batchPager.page == 0
                                  ? tr("Counting…")
                                  : tr("%1–%2 of … batch rows (counting)")
                                        .arg(m_batchPager.offset() + 1)
                                        .arg(m_batchPager.offset() + m_batchShown));
        return;
    }
    const ListPageKit::Window w = ListPageKit::window(m_batchTotal, m_batchPager.pageSize, m_batchPager.page);
    m_batchCount->setText(m_batchTotal == 0 ? tr("No batch with stock")
                                            : tr("%1–%2 of %3 batch rows").arg(w.first).arg(w.last).arg(m_batchTotal));
}

// Gives 0 when no row is current. It follows the table's current row and reads the id fill stored
// in column 0.
int PharmacyWidget::selectedBatchId() const
{
    const int row = m_batchTable->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_batchTable->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Reads column 1, where refreshBatches stored the warehouse id; 0 when there is no current row.
int PharmacyWidget::selectedBatchWarehouse() const
{
    const int row = m_batchTable->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_batchTable->item(row, 1) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void PharmacyWidget::runBatchTabAction(int action)
{
    const int row = m_batchTable->currentRow();
    const QTableWidgetItem* first = row >= 0 ? m_batchTable->item(row, 0) : nullptr;
    // With no current row this holds 0, 0 and 0.0, and run() is still called, so the empty pick is
    // left for it to deal with.
    const PharmacyBatchActions::Row picked{selectedBatchId(), selectedBatchWarehouse(),
                                           first ? first->data(kBatchTabSellableRole).toDouble() : 0.0};
    // A successful action makes the service announce the change, which reloads the tab in
    // view; a workspace out of sight reloads it here.
    if (PharmacyBatchActions::run(this, PharmacyBatchActions::Screen::WorkspaceTab, action, picked) && !isVisible())
        refreshBatches();
}

void PharmacyWidget::batchTabOpeningStock()
{
    PharmacyBatchActions::openingStock(this, PharmacyBatchActions::Screen::WorkspaceTab);
    // The outcome of the call is not looked at, so rows and total are read again even if nothing
    // was entered.
    refreshBatches();
}
