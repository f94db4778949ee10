/*
 * Lists stock alerts from two independent background reads: the totals behind the cards, and one
 * page of rows with its count where a filter needs one. refresh() starts both, while changing a
 * filter or the page starts the page read alone. Either may finish first, so m_totalsIn,
 * m_counting and m_reading record what has arrived, and an unfiltered count is settled by
 * whichever answer comes last. The reads work on values copied beforehand; their answers are
 * applied to the widgets.
 */
#include "pages/pharmacy/pharmacyalertspage.h"

#include "pages/pharmacy/pharmacystockkit.h"
#include "pharmacy/pharmacyservice.h"
#include "pages/shared/namecolumnroom.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A text of the page in the window's language: set as the page fills, long after the
// window's language pass.
QString alertShown(const char* english)
{
    // The literals hold characters outside ASCII, such as "≤" and "…", so they must be decoded as
    // UTF-8.
    return LanguageManager::currentText(QString::fromUtf8(english));
}

constexpr int kAlertPageSize = 100;

void fillAlertTable(QTableWidget* t, const QList<QVariantMap>& rows)
{
    // The medicine's bare name is kept on its cell, to open it in Batch & Expiry.
    PharmacyStockKit::fillRows(t, Pharmacy::StockTable::alertColumns(), rows, Pharmacy::StockTable::alertRow,
                               [](QTableWidget* table, int r, const QVariantMap& row) {
                                   // medicineAt() reads this value back from column 2, so the role
                                   // and the column must stay the same in both places.
                                   table->item(r, 2)->setData(Qt::UserRole, row.value(QStringLiteral("medicine")).toString());
                               });
    // One width for each of the nine alert columns. A column added to alertColumns() needs a width
    // here and a new loop bound, and the name must stay in column 2.
    const int widths[] = {110, 90, 260, 95, 100, 80, 80, 90, 100};
    for (int c = 0; c < 9; ++c)
        t->setColumnWidth(c, widths[c]);
    // The medicine's name takes the room the figures leave, so the list does not scroll
    // sideways.
    NameColumnRoom::keep(t, {{2, 90}});
}

} // namespace

PharmacyAlertsPage::PharmacyAlertsPage(QWidget* parent)
    : QWidget(parent)
{
    using namespace PharmacyStockKit;
    setObjectName(QStringLiteral("pharmacyAlertsPage"));
    // "&&": one ampersand, no shortcut.
    QPushButton* open = toolButton(Phrasebook::buttonText(alertShown("Open Batch & Expiry")), false);
    QPushButton* exportCsv = toolButton(alertShown("Export CSV"), false);
    QPushButton* reload = toolButton(alertShown("↻  Refresh"), true);
    const StockPageFrame frame = buildPageTop(this, {open, exportCsv, reload});
    m_summary = frame.summary;
    m_cards = frame.cards;
    QFrame* bar = frame.bar;
    m_search = UiStyle::makeLineEdit(alertShown("Search medicine, generic or batch no…"), bar);
    m_search->setObjectName(QStringLiteral("alertSearch"));
    frame.filters->addWidget(m_search, 3);
    m_type = UiStyle::makeCombo(bar);
    m_type->setObjectName(QStringLiteral("alertType"));
    m_type->setMinimumWidth(190);
    // The label is translated but the item data is the fixed value the filter uses, which the
    // cards repeat as their last field. The unfiltered entry must stay at index 0, where
    // clearFilters() returns to.
    m_type->addItem(alertShown("All alerts"), QString());
    m_type->addItem(alertShown("Expired"), QStringLiteral("Expired"));
    m_type->addItem(alertShown("Expiring Soon (≤ 30 days)"), QStringLiteral("Expiring Soon"));
    m_type->addItem(alertShown("Near Expiry"), QStringLiteral("Near Expiry"));
    m_type->addItem(alertShown("Low Stock"), QStringLiteral("Low Stock"));
    m_type->addItem(alertShown("Out of Stock"), QStringLiteral("Out of Stock"));
    m_severity = UiStyle::makeCombo(bar);
    m_severity->setMinimumWidth(110);
    m_severity->addItem(Phrasebook::shownOnlyText(QStringLiteral("All")), QString());
    m_severity->addItem(alertShown("High"), QStringLiteral("High"));
    m_severity->addItem(alertShown("Medium"), QStringLiteral("Medium"));
    frame.filters->addWidget(UiStyle::fieldGroup(alertShown("Alert type"), m_type, bar));
    frame.filters->addWidget(UiStyle::fieldGroup(alertShown("Severity"), m_severity, bar));
    QPushButton* clear = finishFilterBar(frame);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("alertTable"));
    styleTable(m_table);
    frame.root->addWidget(m_table, 1);
    m_count = addPagedFooter(this, frame.root, m_pager, QStringLiteral("alertPager"), QStringLiteral("alertCount"),
                             kAlertPageSize);
    // Built after the footer because it takes m_count. The filter is read when the request is
    // made, so it follows the widgets as they stand then; while a count is under way, -1 stands in
    // for the row count not yet known.
    m_export = std::make_unique<StockExport>(this, m_count, exportCsv, QStringLiteral("alertExportProgress"), [this] {
        const Pharmacy::StockReads::AlertFilter filter = currentFilter();
        const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
        StockExportRequest request;
        request.baseName = QStringLiteral("medicine_alerts");
        request.expected = m_counting ? -1 : m_filtered;
        request.plan.columns = Pharmacy::StockTable::alertColumns();
        request.plan.format = Pharmacy::StockTable::alertRow;
        // Filter and scope are captured by value, so the read touches no widget and does not
        // change if the user alters the filters meanwhile.
        request.plan.read = [filter, scope](const QSqlDatabase& db, int chunkRows,
                                            const Pharmacy::StockTable::Chunk& each, QString* err) {
            const Pharmacy::StockReads::UseScope use(scope);
            return Pharmacy::StockReads::alertRows(db, filter, chunkRows, each, err);
        };
        return request;
    });
    // Paging changes neither the filters nor the stock: the count stands.
    m_pager.wire(this, [this] { loadPage(false); });

    // Typing restarts this timer instead of reading at once, so a run of keystrokes leads to one
    // read when it pauses.
    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, [this] { applyFilters(); });
    connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearFilters(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchPause->start(); });
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { applyFilters(); });
    connect(m_severity, &QComboBox::currentIndexChanged, this, [this] { applyFilters(); });
    // With no current row the index is -1 and medicineAt() returns an empty text, so the batch
    // page is still opened, without a medicine name.
    connect(open, &QPushButton::clicked, this, [this] { emit openBatchesRequested(medicineAt(m_table->currentRow())); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (m_table->item(row, 2))
            emit openBatchesRequested(medicineAt(row));
    });
    // A hidden page skips the reads and keeps its old figures until refresh() is called.
    connect(&Pharmacy::PharmacyService::instance(), &Pharmacy::PharmacyService::stockChanged, this, [this] {
        if (isVisible())
            refresh();
    });
}

PharmacyAlertsPage::~PharmacyAlertsPage() = default;

bool PharmacyAlertsPage::isExporting() const
{
    return m_export && m_export->isRunning();
}

void PharmacyAlertsPage::refresh()
{
    QString err;
    if (!Pharmacy::PharmacyService::instance().initialize(&err)) {
        Dialogs::warning(this, alertShown("Pharmacy"), err);
        return;
    }
    // loadData() goes first: it sets m_warnDays, which currentFilter() copies for the page read,
    // and starts the totals read, so the page's answer can tell totals still on their way from
    // usable ones.
    loadData();
    loadPage();
}

QString PharmacyAlertsPage::medicineAt(int row) const
{
    const QTableWidgetItem* item = row >= 0 ? m_table->item(row, 2) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

namespace {

// The warning window is not tested, because the totals are worked out with the same m_warnDays and
// so match an unfiltered list.
bool alertsUnfiltered(const Pharmacy::StockReads::AlertFilter& f)
{
    return f.search.isEmpty() && f.type.isEmpty() && f.severity.isEmpty();
}

} // namespace

void PharmacyAlertsPage::loadData()
{
    m_warnDays = Pharmacy::StockReads::warningDays(Pharmacy::PharmacyService::instance().db());
    readTotals();
    rebuildCards();
}

// Reads the figures behind the cards, which ignore the filters. They also serve as the count of an
// unfiltered list, so their arrival may have to complete a count that loadPage() left open.
void PharmacyAlertsPage::readTotals()
{
    const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
    const int warnDays = m_warnDays;
    m_totalsRead.run(
        [scope, warnDays](const QSqlDatabase& db) {
            const Pharmacy::StockReads::UseScope use(scope);
            Pharmacy::StockReads::AlertTotals totals;
            if (!Pharmacy::StockReads::alertTotals(db, warnDays, &totals))
                totals = Pharmacy::StockReads::AlertTotals();
            return QVariant::fromValue(totals);
        },
        [this](const QVariant& result) {
            m_totals = result.value<Pharmacy::StockReads::AlertTotals>();
            m_totalsIn = true;
            rebuildCards();
            // The unfiltered count was waiting for these figures.
            if (m_counting && !m_reading && alertsUnfiltered(currentFilter())) {
                // Reached when the page's rows came in before the totals. If the page is still
                // being read, its own callback picks the totals up instead.
                m_counting = false;
                m_filtered = m_totals.total();
                settlePager();
            } else {
                showCountLine();
            }
        });
}

Pharmacy::StockReads::AlertFilter PharmacyAlertsPage::currentFilter() const
{
    Pharmacy::StockReads::AlertFilter f;
    f.search = m_search->text().trimmed();
    f.type = m_type->currentData().toString();
    f.severity = m_severity->currentData().toString();
    f.warnDays = m_warnDays;
    return f;
}

void PharmacyAlertsPage::rebuildCards()
{
    using namespace PharmacyStockKit;
    // Until the first figures are in, the cards say they are coming rather than show 0.
    const auto figure = [this](const QString& value) { return m_totalsIn ? value : alertShown("…"); };
    // The last field of a card is the item data of the matching entry in m_type; Value at Risk is
    // a sum of money, not an alert type, and leaves it empty. With a warning window of 90 days the
    // third card reads "31 – 90 days".
    const QList<CardSpec> cards{
        {alertShown("Expired"), figure(QString::number(m_totals.expired)), alertShown("batches still in stock"), QStringLiteral("#dc3545"),
         QStringLiteral("Expired")},
        {alertShown("Expiring Soon"), figure(QString::number(m_totals.expiringSoon)), alertShown("within 30 days"), QStringLiteral("#ea580c"),
         QStringLiteral("Expiring Soon")},
        {alertShown("Near Expiry"), figure(QString::number(m_totals.nearExpiry)), alertShown("31 – %1 days").arg(m_warnDays),
         QStringLiteral("#f59e0b"), QStringLiteral("Near Expiry")},
        {alertShown("Low Stock"), figure(QString::number(m_totals.lowStock)), alertShown("at or below minimum"), QStringLiteral("#0d6efd"),
         QStringLiteral("Low Stock")},
        {alertShown("Out of Stock"), figure(QString::number(m_totals.outOfStock)), alertShown("need purchase"), QStringLiteral("#6f42c1"),
         QStringLiteral("Out of Stock")},
        {alertShown("Value at Risk"), figure(UiStyle::money(m_totals.valueAtRisk)), alertShown("expired + expiring ≤ 30 days"),
         QStringLiteral("#198754"), {}},
    };
    placeCards(m_cards, cards, m_type, QStringLiteral("alertCard"));
    m_summary->setText(alertShown("Medicines that need your attention: expired or expiring batches and low / out-of-stock "
                          "items. Warning window: %1 days.")
                           .arg(m_warnDays));
}

// The page goes back to 0 first, since the old offset may lie beyond the end of the new result.
// The totals are not read again, as filters do not change them.
void PharmacyAlertsPage::applyFilters()
{
    m_pager.page = 0;
    loadPage();
    rebuildCards();
}

// Starts the read of one page. With a recount a filtered list is counted in the same read, while
// an unfiltered one waits for the totals. The filter, offset and limit are copied here because the
// widgets belong to the interface thread.
void PharmacyAlertsPage::loadPage(bool recount)
{
    // A newer read drops the one under way, and with it a count still coming.
    recount = recount || m_counting;
    const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
    const Pharmacy::StockReads::AlertFilter filter = currentFilter();
    // Unfiltered, the cards' counts are the count: the alerts are not read a third time.
    const bool countHere = recount && !alertsUnfiltered(filter);
    const int offset = m_pager.offset();
    const int limit = m_pager.pageSize;
    // Both flags must be set before run(): if the background job cannot start, run() reads and
    // applies at once, and setting them afterwards would undo what the callback cleared.
    m_counting = recount;
    m_reading = true;
    showCountLine();
    m_pageRead.run(
        [scope, filter, offset, limit, countHere](const QSqlDatabase& db) {
            const Pharmacy::StockReads::UseScope use(scope);
            QList<QVariantMap> rows;
            if (!Pharmacy::StockReads::alertPage(db, filter, offset, limit, &rows))
                rows.clear();
            QVariantMap read{{QStringLiteral("rows"), QVariant::fromValue(rows)}};
            int count = 0;
            if (countHere && Pharmacy::StockReads::alertCount(db, filter, &count))
                read.insert(QStringLiteral("count"), count);
            return QVariant(read);
        },
        [this, countHere](const QVariant& result) {
            const QVariantMap read = result.toMap();
            m_reading = false;
            m_alerts = read.value(QStringLiteral("rows")).value<QList<QVariantMap>>();
            fillAlertTable(m_table, m_alerts);
            // A filtered recount brings its own count. An unfiltered one uses the totals if they
            // are in and no newer read of them is running; otherwise m_counting stays set and
            // readTotals() finishes the count.
            if (countHere) {
                m_counting = false;
                m_filtered = read.value(QStringLiteral("count")).toInt();
            } else if (m_counting && m_totalsIn && !m_totalsRead.isRunning()) {
                m_counting = false;
                m_filtered = m_totals.total();
            }
            settlePager();
        });
}

void PharmacyAlertsPage::settlePager()
{
    if (m_counting) {
        PharmacyStockKit::showCountingPager(m_pager, int(m_alerts.size()));
    } else {
        // show() may move the page back when the count shrank. At 100 rows a page, standing on
        // page index 3 with 250 alerts left leads to index 2, whose rows start at offset 200 and
        // must be read. The count is kept, and the return is right because loadPage() updates the
        // count line itself.
        const int page = m_pager.page;
        m_pager.show(m_filtered);
        if (m_pager.page != page) {
            // Fewer alerts than the page stood on: the last page that is left.
            loadPage(false);
            return;
        }
    }
    showCountLine();
}

void PharmacyAlertsPage::showCountLine()
{
    // Needs both flags: moving between pages reads rows but keeps the known count on show.
    if (m_reading && m_counting) {
        m_count->setText(alertShown("Reading the alerts…"));
        return;
    }
    if (!m_counting && m_filtered == 0 && m_totalsIn && m_totals.total() == 0) {
        m_count->setText(alertShown("✔  No alerts — your stock looks healthy."));
        return;
    }
    // Passing both texts to one arg() call fills the placeholders in a single pass. With 12
    // matches among 340 alerts it reads "Showing 12 of 340".
    m_count->setText(alertShown("Showing %1 of %2 alert(s)   •   Double-click a row to open it in Batch & Expiry.")
                         .arg(m_counting ? alertShown("counting…") : QString::number(m_filtered),
                              m_totalsIn ? QString::number(m_totals.total()) : alertShown("…")));
}

void PharmacyAlertsPage::clearFilters()
{
    {
        // Without the blockers, resetting the two boxes could each start a read and clearing the
        // text would start the timer. The inner scope ends the blocking before applyFilters() runs
        // once for all three.
        const QSignalBlocker b0(m_search), b1(m_type), b2(m_severity);
        m_search->clear();
        m_type->setCurrentIndex(0);
        m_severity->setCurrentIndex(0);
    }
    // A pause still running from earlier typing would otherwise fire later and read the same page
    // again.
    m_searchPause->stop();
    applyFilters();
}
