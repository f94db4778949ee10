/*
 * Lists sold items with their warranty status in a searchable, filtered and paged table, with
 * three count cards, a CSV export and a details dialog. Changes of search text, filter or page
 * lead to loadPage(), which takes one of two routes. With no search text it asks WarrantyList for
 * the counts and a single page of rows; with text it has the matches read in the background, keeps
 * them in m_matches, and counts, filters and pages them in memory. While that read runs,
 * showFirstRows() fills the table with early finds. The sale line id travels in the Invoice cell's
 * user role, from which the View button and a double click open showDetail().
 */
#include "pages/repairs/warrantywidget.h"

#include "core/csvwriter.h"
#include "pages/shared/paintedbutton.h"
#include "pages/shared/paintedcells.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The export button and the check in onExport() share this key, so both ask about the same module.
// The string is static because the function returns a reference to it.
const QString& warrantyModule()
{
    static const QString module = QStringLiteral("repair");
    return module;
}

// Trims the text and puts a dash for a blank one, so a missing value still shows in its place: "
// " gives "—" and " A1 " gives "A1".
QString warrantyDash(const QString& v)
{
    const QString t = v.trimmed();
    return t.isEmpty() ? QStringLiteral("—") : t;
}

// Fixed two decimals with no currency sign or grouping: 1234.5 gives "1234.50".
QString warrantyMoney(double v)
{
    return QString::number(v, 'f', 2);
}

// Plain text is forced because names and addresses from the records are shown here; left to
// itself, QLabel would render a value that looks like markup. `css` comes after the reset, so a
// caller's own background or border wins.
QLabel* warrantyLabel(const QString& text, const QString& css, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("background:transparent; border:none; ") + css);
    return label;
}

using WarrantyRows = QList<std::pair<QString, QString>>;

// One card of the details dialog: the title in its accent colour, a divider and the
// label-value pairs two to a line. With `copy`, the same lines go to the copy text.
QFrame* makeSection(const QString& title, const WarrantyRows& rows, const QString& accent, QStringList* copy)
{
    // The card has no parent, so the caller must put it in a layout or widget that takes it over;
    // showDetail() does so through the body's layout.
    auto* card = new QFrame;
    // The style rule selects by this name, so the border and rounding stay off the divider and
    // labels inside, which are QFrames too.
    card->setObjectName(QStringLiteral("detSection"));
    card->setStyleSheet(
        QStringLiteral("QFrame#detSection { background:#ffffff; border:1px solid #e2e8f0; border-radius:12px; }"));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(16, 12, 16, 14);
    lay->setSpacing(8);
    lay->addWidget(warrantyLabel(title, QStringLiteral("color:%1; font-size:14px; font-weight:700;").arg(accent), card));
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#e2e8f0; border:none;"));
    lay->addWidget(divider);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(7);
    // Only the value columns stretch, which leaves the label columns as narrow as their text.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    for (int i = 0; i < rows.size(); ++i) {
        // Pairs fill the grid left to right, a label and its value taking two columns. Pair 0
        // lands in row 0, columns 0 and 1; pair 1 in row 0, columns 2 and 3; pair 2 starts row 1.
        const int row = i / 2;
        const int column = (i % 2) * 2;
        grid->addWidget(warrantyLabel(rows.at(i).first, QStringLiteral("color:#64748b; font-size:12px;"), card), row, column,
                        Qt::AlignTop);
        QLabel* value =
            warrantyLabel(warrantyDash(rows.at(i).second), QStringLiteral("color:#0f172a; font-size:13px; font-weight:600;"), card);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, row, column + 1, Qt::AlignTop);
    }
    lay->addLayout(grid);
    // Values pass through the same dash rule as on the card, so an empty name is copied as "Name:
    // —". A null `copy` builds the card alone.
    if (copy) {
        copy->append(QStringLiteral("== ") + title + QStringLiteral(" =="));
        for (const auto& [label, value] : rows)
            copy->append(label + QStringLiteral(": ") + warrantyDash(value));
    }
    return card;
}

// Ten significant digits without trailing zeros: 2.0 gives "2" and 1.5 gives "1.5". From
// 10000000000 upwards the 'g' format switches to an exponent, as in "1e+10".
QString warrantyQty(double v)
{
    return QString::number(v, 'g', 10);
}

} // namespace

// setupUI() has to run first: the styling works on the widgets it makes, and refresh() uses the
// search box, labels and table without a null check. The first page is loaded before the
// constructor returns.
WarrantyWidget::WarrantyWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    applyStyles();
    ListPageKit::compactFields(this);
    refresh();
}

WarrantyWidget::~WarrantyWidget() = default;

// Returns background first, then text colour; callers unpack the pair in that order. The match is
// exact and on the untranslated word, so pass the status as WarrantyList gives it: a translated,
// empty or unknown word falls through to grey.
std::pair<QString, QString> WarrantyWidget::statusColours(const QString& status)
{
    if (status == QLatin1String("Active"))
        return {QStringLiteral("#dcfce7"), QStringLiteral("#15803d")};
    if (status == QLatin1String("Expiring soon"))
        return {QStringLiteral("#fff7ed"), QStringLiteral("#ea580c")};
    if (status == QLatin1String("Expired"))
        return {QStringLiteral("#fef2f2"), QStringLiteral("#dc2626")};
    return {QStringLiteral("#f1f5f9"), QStringLiteral("#475569")};
}

// Takes the untranslated status, as statusColours() needs it. The details dialog uses this widget,
// while table rows have their pill painted from the same colours.
QWidget* WarrantyWidget::statusBadge(const QString& status)
{
    const auto [background, foreground] = statusColours(status);
    return ListPageKit::pill(status, background, foreground);
}

// Builds the widgets first and connects their signals last, so filling the status filter cannot
// set off loadPage() before the table and page bar exist.
void WarrantyWidget::setupUI()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    countLabel = ListPageKit::addTitleRow(lay, this, QStringLiteral("Warranty Tracking"), QStringLiteral("warrantyCount"),
                                          QStringLiteral("0 warranties"));

    auto* stats = new QHBoxLayout;
    stats->setSpacing(14);
    // Takes the address of a label member, so the card is built and its figure label stored in one
    // call. loadPage() and showFirstRows() later write to those labels. The equal stretch keeps
    // the three cards the same width.
    auto makeStat = [this, stats](const QString& caption, QLabel** value, const QString& colour, const QString& name) {
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("warStat"));
        card->setStyleSheet(
            QStringLiteral("QFrame#warStat { background:#ffffff; border:1px solid #e2e8f0; border-radius:12px; }"));
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(16, 12, 16, 12);
        v->setSpacing(4);
        v->addWidget(warrantyLabel(caption, QStringLiteral("color:#64748b; font-size:12px;"), card));
        *value = warrantyLabel(QStringLiteral("0"), QStringLiteral("color:%1; font-size:22px; font-weight:700;").arg(colour),
                            card);
        (*value)->setObjectName(name);
        v->addWidget(*value);
        stats->addWidget(card, 1);
    };
    makeStat(QStringLiteral("Active"), &statActive, QStringLiteral("#15803d"), QStringLiteral("statActive"));
    makeStat(QStringLiteral("Expiring Soon"), &statSoon, QStringLiteral("#ea580c"), QStringLiteral("statSoon"));
    makeStat(QStringLiteral("Expired"), &statExpired, QStringLiteral("#dc2626"), QStringLiteral("statExpired"));
    lay->addLayout(stats);

    const ListPageKit::Toolbar toolbar = ListPageKit::addToolbar(
        lay, this, QStringLiteral("warrantySearch"), QStringLiteral("Search serial, invoice, customer, item..."));
    searchEdit = toolbar.search;
    QHBoxLayout* tools = toolbar.tools;
    // The order of the entries is part of the logic: currentFilter() casts the chosen index to
    // WarrantyList::Filter, so entries 1, 2 and 3 must line up with that enum's values.
    filterStatus = new QComboBox(toolbar.frame);
    filterStatus->setObjectName(QStringLiteral("warrantyFilter"));
    // Chosen by place; each entry carries its word, so "All" is shown in the window's language.
    ComboKeys::fill(filterStatus, {QStringLiteral("All"), QStringLiteral("Active"), QStringLiteral("Expired"),
                                   QStringLiteral("Expiring soon (30 days)")});
    filterStatus->setMinimumWidth(180);
    tools->addWidget(filterStatus);
    auto* btnRefresh = new QPushButton(QStringLiteral("Refresh"), toolbar.frame);
    btnRefresh->setObjectName(QStringLiteral("btnSecondary"));
    btnRefresh->setCursor(Qt::PointingHandCursor);
    tools->addWidget(btnRefresh);
    btnExport = ListPageKit::addExportButton(toolbar, warrantyModule());

    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("warrantyTable"));
    // Headings and widths pair up by place. Other code addresses columns by bare number (1 for the
    // line id, 2 to 7 for the texts, 8 for the pill, 9 for the button), so adding or moving a
    // column means changing fillRows() and the calls below as well.
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("Invoice"), QStringLiteral("Date"),
                             QStringLiteral("Customer"), QStringLiteral("Item"), QStringLiteral("Serial"),
                             QStringLiteral("Warranty"), QStringLiteral("Valid Until"), QStringLiteral("Status"),
                             QStringLiteral("Details")},
                            {48, 100, 95, 0, 0, 110, 100, 100, 110, 90}, 3, 9);
    table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(9, QHeaderView::Interactive);
    // Invoice numbers, dates, serials and periods whole; customer and item share the rest.
    ColumnFit::fit(table, {0, 1, 2, 5, 6, 7}, {8, 9});
    // The status pill and the "View" button are painted: a page of rows made as widgets
    // cost more than reading it.
    table->setItemDelegateForColumn(8, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    PaintedButton::install(table, 9,
                           {QStringLiteral("View"), QColor(QStringLiteral("#eff6ff")), QColor(QStringLiteral("#dbeafe")),
                            QColor(QStringLiteral("#bfdbfe")), QColor(QStringLiteral("#1d4ed8")), 58, 30},
                           [this](int row) {
                               // The id is looked up at the click, from what fillRows() stored in
                               // column 1. A row without an invoice item, or whose item holds no
                               // id, gives 0 and opens nothing.
                               const QTableWidgetItem* invoice = table->item(row, 1);
                               const int lineId = invoice ? invoice->data(Qt::UserRole).toInt() : 0;
                               if (lineId > 0)
                                   showDetail(lineId);
                           });
    lay->addWidget(table, 1);

    m_pager.bar = ListPageKit::buildPageBar(this, QStringLiteral("warPageBar"));
    lay->addWidget(m_pager.bar.frame);

    // Typing restarts this timer, so loadPage() runs once the typing pauses and not for each key.
    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &WarrantyWidget::loadPage);
    connect(searchEdit, &QLineEdit::textChanged, this, &WarrantyWidget::onSearchChanged);
    // Back to the first page, since the old page number may lie beyond the end of a shorter list.
    // Kept search matches stay usable, because loadPage() applies the filter to them afterwards.
    connect(filterStatus, &QComboBox::currentIndexChanged, this, [this] {
        m_pager.page = 0;
        loadPage();
    });
    // Goes through refresh() and not straight to loadPage(), so a search is read again even when
    // its text has not changed.
    connect(btnRefresh, &QPushButton::clicked, this, &WarrantyWidget::refresh);
    connect(btnExport, &QPushButton::clicked, this, &WarrantyWidget::onExport);
    m_pager.wire(this, [this] { loadPage(); });
    // A double click in any column does what the View button does, with the same guard for rows
    // that carry no id.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* invoice = table->item(row, 1);
        const int lineId = invoice ? invoice->data(Qt::UserRole).toInt() : 0;
        if (lineId > 0)
            showDetail(lineId);
    });
}

void WarrantyWidget::applyStyles()
{
    UiStyle::applyPageStyle(this);
}

// Index 0, no selection (-1) and a missing combo box all mean All; only 1 to 3 are cast, so the
// enum never gets a value from outside the list.
WarrantyList::Filter WarrantyWidget::currentFilter() const
{
    const int index = filterStatus ? filterStatus->currentIndex() : 0;
    return index >= 1 && index <= 3 ? WarrantyList::Filter(index) : WarrantyList::Filter::All;
}

// The total goes to the pager first, because the range and the text are then made from the pager's
// own fields, giving for example "21–40 of 45". An empty list gets its own wording, as it has no
// first or last row.
void WarrantyWidget::updatePaginationBar(int totalRows)
{
    m_pager.show(totalRows);
    const ListPageKit::Window w = ListPageKit::window(m_pager.total, m_pager.pageSize, m_pager.page);
    countLabel->setText(m_pager.total == 0 ? QStringLiteral("0 warranties")
                                           : QStringLiteral("%1–%2 of %3").arg(w.first).arg(w.last).arg(m_pager.total));
}

// Keeps the search text, filter and page. Dropping the flag matters only for a search: with an
// empty box loadPage() queries the database anyway. The old matches stay in memory but go unused
// until a new read replaces them.
void WarrantyWidget::refresh()
{
    // Shown again or asked for: sales may have come or gone since the last search.
    m_matchesValid = false;
    loadPage();
}

// Brings the cards, page bar and table in line with the current text, filter and page. On both
// routes updatePaginationBar() comes before m_pager.offset(), so the offset is taken after the
// pager has been given the new total.
void WarrantyWidget::loadPage()
{
    // This load already uses the latest text; a timer left running would load the same page a
    // second time.
    if (m_searchPause)
        m_searchPause->stop();
    // Tells the callback in readMatches() that a load is under way, so it does not call loadPage()
    // from inside itself. The rollback restores the flag on the early return too.
    const QScopedValueRollback<bool> loading(m_loading, true);

    const QDate today = QDate::currentDate();
    const QString search = searchEdit->text().trimmed();
    const WarrantyList::Filter filter = currentFilter();
    WarrantyList::Counts counts;
    QList<QVariantMap> rows;
    if (search.isEmpty()) {
        // Without this, typing the same text again would look like a read still in progress, and
        // no new one would start after the cancel.
        m_readingText.clear();
        m_matchRead.cancel();
        // The filter is not passed here: the cards show the three figures whatever is chosen, and
        // counts.total(filter) picks the one to page by.
        const bool counted = WarrantyList::counts(QString(), today, &counts);
        // Throws away whatever a failed count may have left. The total then becomes 0, the row
        // query is skipped and the table shows its empty message.
        if (!counted)
            counts = WarrantyList::Counts();
        updatePaginationBar(counted ? counts.total(filter) : 0);
        if (m_pager.total > 0)
            WarrantyList::rows(QString(), filter, today, m_pager.pageSize, m_pager.offset(), &rows);
    } else {
        // A read starts only when neither the kept matches nor the read in progress belong to this
        // text. Changing the filter while "abc" is being read therefore leaves that read running.
        if ((!m_matchesValid || search != m_searchedText) && search != m_readingText)
            readMatches(search);
        // Tested again, because a read that finishes within readMatches() has filled the matches
        // by now and the load can carry on.
        if (!m_matchesValid || search != m_searchedText) {
            // Its list is still being read.
            showFirstRows(search);
            return;
        }
        // Counted before the filter is applied, so the cards cover the whole search. Today's date
        // is passed on each load, so kept matches are judged by the current day.
        counts = WarrantyList::countMatches(m_matches, today);
        QList<int> filtered;
        for (const WarrantyList::Match& m : std::as_const(m_matches)) {
            if (WarrantyList::passes(m, filter, today))
                filtered << m.lineId;
        }
        updatePaginationBar(int(filtered.size()));
        // Full rows are read just for the ids on this page. With 45 ids, offset 40 and 20 rows a
        // page, mid() returns the last 5; an offset past the end returns none.
        WarrantyList::rowsByIds(filtered.mid(m_pager.offset(), m_pager.pageSize), today, &rows);
    }
    statActive->setText(QString::number(counts.active));
    statSoon->setText(QString::number(counts.soon));
    statExpired->setText(QString::number(counts.expired));
    fillRows(rows, m_pager.offset());
}

// Reads the matches for one text in the background and then calls loadPage() to show them. The
// first lambda works on its own copy of `read` and the connection it is given, and touches no
// member of the widget; the second one stores the result.
void WarrantyWidget::readMatches(const QString& search)
{
    // Set before the read starts: the callback clears it, and setting it afterwards could mark a
    // finished read as still running.
    m_readingText = search;
    const WarrantyList::MatchRead read = WarrantyList::matchRead(search);
    m_matchRead.runInSteps(
        [read](const QSqlDatabase& db, const BackgroundRead::Steps& steps) -> QVariant {
            QList<WarrantyList::Match> found;
            // The empty QVariant returned on failure turns into an empty list when the second
            // lambda calls value().
            if (!WarrantyList::runMatches(db, read, &found, steps.stopped))
                return {};
            return QVariant::fromValue(found);
        },
        [this, search](const QVariant& result) {
            m_readingText.clear();
            // A read that failed shows an empty list, as a search that found nothing; the
            // page's next show reads it again.
            m_matches = result.value<QList<WarrantyList::Match>>();
            // The flag and the text must be set before loadPage() is called; otherwise it would
            // find no usable matches and start the same read again.
            m_matchesValid = true;
            m_searchedText = search;
            // If the box now holds other text, nothing is redrawn here, since that text gets its
            // own load when the typing pause ends. The matches are kept with the text they belong
            // to.
            if (!m_loading && searchEdit->text().trimmed() == search)
                loadPage();
        },
        {});
}

// Fills the wait for a full search with a quick look, bounded by the page size and
// kFirstPageReach. The filter already applies, but the figures stay open until loadPage() runs
// again with the matches in hand.
void WarrantyWidget::showFirstRows(const QString& search)
{
    QList<QVariantMap> rows;
    WarrantyList::firstRows(search, currentFilter(), QDate::currentDate(), m_pager.pageSize, kFirstPageReach, &rows);
    const QString searching = LanguageManager::currentText(QStringLiteral("Searching…"));
    // These are the first finds, numbered from 1, so a page number left from an earlier list would
    // not fit them.
    m_pager.page = 0;
    m_pager.show(int(rows.size()));
    // Written directly and not through updatePaginationBar(), which would present the few rows
    // found so far as the final total.
    countLabel->setText(searching);
    for (QLabel* figure : {statActive, statSoon, statExpired})
        figure->setText(QStringLiteral("…"));
    // Handled here because fillRows() would say that no records were found while the search is
    // still running.
    if (rows.isEmpty()) {
        table->clearSpans();
        table->setRowCount(0);
        ListPageKit::showEmptyRow(table, QStringLiteral("Searching…"));
        return;
    }
    fillRows(rows, 0);
}

// Replaces the whole table content. `offset` is the place of the first row in the full list, so
// numbering runs on across pages: with offset 40 the first row shows 41.
void WarrantyWidget::fillRows(const QList<QVariantMap>& rows, int offset)
{
    // The message row may have left a joined cell behind, which would cover cells of the new first
    // row. Setting the row count to 0 then deletes the old items.
    table->clearSpans();
    table->setRowCount(0);
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No warranty records found"));
        return;
    }
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const int lineId = row.value(QStringLiteral("line_id")).toInt();
        auto* sl = ListPageKit::cell(QString::number(offset + r + 1), true);
        sl->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 0, sl);
        auto* invoice = ListPageKit::cell(row.value(QStringLiteral("sale_id")).toString(), true);
        // The View button and the double click depend on this id; without it they open nothing.
        invoice->setData(Qt::UserRole, lineId);
        table->setItem(r, 1, invoice);
        const QString serial = row.value(QStringLiteral("serial_no")).toString();
        // Goes into columns 2 to 7 in this order, so it must follow the headings from Date to
        // Valid Until. left(10) cuts a timestamp to its yyyy-MM-dd part.
        const QString texts[] = {row.value(QStringLiteral("sale_date")).toString().left(10),
                                 row.value(QStringLiteral("customer_name")).toString(),
                                 row.value(QStringLiteral("item_name")).toString(),
                                 serial.isEmpty() ? QStringLiteral("—") : serial,
                                 row.value(QStringLiteral("warranty_label")).toString(),
                                 row.value(QStringLiteral("warranty_end")).toString()};
        for (int c = 0; c < 6; ++c)
            table->setItem(r, 2 + c, ListPageKit::cell(texts[c]));
        const QString status = row.value(QStringLiteral("status")).toString();
        const auto [background, foreground] = statusColours(status);
        // The status word in the window's language, as the pill's label was shown.
        QTableWidgetItem* statusItem = PaintedCells::pillItem(LanguageManager::currentText(status), background, foreground);
        // The shown text depends on the language, so the item also carries the plain status word.
        statusItem->setData(Qt::UserRole, status);
        table->setItem(r, 8, statusItem);
        table->setItem(r, 9, new QTableWidgetItem);
        table->setRowHeight(r, 46);
    }
}

// The text argument is unused because loadPage() reads the box itself. The kept matches need no
// reset here, as they are compared with the new text at load time.
void WarrantyWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    m_searchPause->start();
}

// Checks the permission before anything else, then asks for the file and only then reads the rows.
// They come from a fresh query and not from m_matches, so the export need not wait for a
// background search.
void WarrantyWidget::onExport()
{
    if (!requireModuleAction(this, warrantyModule(), QStringLiteral("export")))
        return;
    refresh();
    const QString path = ListPageKit::askExportPath(this, QStringLiteral("Export Warranty"),
                                                    QStringLiteral("warranty_export.csv"));
    if (path.isEmpty())
        return;
    // The whole filtered list, not just the page on screen.
    QList<QVariantMap> rows;
    // False means the read failed, and no file is written. A successful read with no rows still
    // gives a file with the heading line.
    if (!WarrantyList::rows(searchEdit->text(), currentFilter(), QDate::currentDate(), 0, 0, &rows)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("The warranty list could not be read."));
        return;
    }
    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("SL"), QStringLiteral("Invoice"), QStringLiteral("Date"), QStringLiteral("Customer"),
             QStringLiteral("Item"), QStringLiteral("Serial"), QStringLiteral("Warranty"), QStringLiteral("Valid Until"),
             QStringLiteral("Status")});
    int sl = 0;
    for (const QVariantMap& row : std::as_const(rows)) {
        const QString serial = row.value(QStringLiteral("serial_no")).toString();
        // The fields must follow the heading order above. The number counts through the whole
        // export, not per page, and the status is written untranslated.
        csv.integer(++sl)
            .text(row.value(QStringLiteral("sale_id")).toString())
            .text(row.value(QStringLiteral("sale_date")).toString().left(10))
            .text(row.value(QStringLiteral("customer_name")).toString())
            .text(row.value(QStringLiteral("item_name")).toString())
            .text(serial.isEmpty() ? QStringLiteral("—") : serial)
            .text(row.value(QStringLiteral("warranty_label")).toString())
            .text(row.value(QStringLiteral("warranty_end")).toString())
            .text(row.value(QStringLiteral("status")).toString())
            .endRow();
    }
    QString err;
    if (!csv.save(path, &err)) {
        Dialogs::warning(this, QStringLiteral("Export failed"),
                         QStringLiteral("Could not write file.") + (err.isEmpty() ? QString() : QStringLiteral("\n") + err));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"), QStringLiteral("Warranty list exported."));
}

// Collects the record into four cards and a matching plain text, then shows both in a modal
// dialog.
void WarrantyWidget::showDetail(int saleLineId)
{
    const QVariantMap d = WarrantyList::details(saleLineId);
    // The list may be older than the data: a sale removed since the last load ends here with a
    // message.
    if (d.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Warranty"), QStringLiteral("Warranty record not found."));
        return;
    }
    // A key missing from the record gives an empty text, which the cards show as a dash. Through
    // number() it gives 0, so a missing amount reads "0.00".
    auto text = [&d](const char* key) { return d.value(QLatin1String(key)).toString(); };
    auto number = [&d](const char* key) { return d.value(QLatin1String(key)).toDouble(); };

    const QDate today = QDate::currentDate();
    const QString endText = text("warranty_end").left(10);
    const QString saleDate = text("sale_date");
    const QDate start = QDate::fromString(saleDate.left(10), QStringLiteral("yyyy-MM-dd"));
    const QDate end = QDate::fromString(endText, QStringLiteral("yyyy-MM-dd"));
    // Worked out afresh from the end date, so the badge and the Remaining line rest on the same
    // day.
    const QString status = WarrantyList::status(endText, today);
    QString remaining = QStringLiteral("—");
    if (end.isValid()) {
        // The last day still counts as covered: an end date of today gives "0 day(s) left", and
        // yesterday's gives -1, shown as "Expired 1 day(s) ago".
        const qint64 days = today.daysTo(end);
        remaining = days < 0 ? QStringLiteral("Expired %1 day(s) ago").arg(-days)
                             : QStringLiteral("%1 day(s) left").arg(days);
    }
    // Counts the days between the two dates, without the start day: the 1st to the 31st of a month
    // gives 30. If either date cannot be parsed, the text is empty and shows as a dash.
    const QString period = start.isValid() && end.isValid() ? QStringLiteral("%1 day(s)").arg(start.daysTo(end))
                                                            : QString();

    const double total = number("total");
    const double paid = number("paid");
    // The makeSection() calls append to this list as they run, so their order sets both the copied
    // text and the cards on screen.
    QStringList copy;
    QList<QFrame*> sections;
    sections << makeSection(QStringLiteral("Warranty Validity"),
                            {{QStringLiteral("Status"), status},
                             {QStringLiteral("Warranty Plan"), text("warranty_label")},
                             {QStringLiteral("Sell Date (Start)"), saleDate.left(10)},
                             {QStringLiteral("Valid Until"), endText},
                             {QStringLiteral("Remaining"), remaining},
                             {QStringLiteral("Total Period"), period}},
                            QStringLiteral("#15803d"), &copy);
    sections << makeSection(QStringLiteral("Customer Details"),
                            {{QStringLiteral("Name"), text("customer_name")},
                             {QStringLiteral("Customer ID"), text("customer_shown_id")},
                             {QStringLiteral("Phone"), text("customer_phone")},
                             {QStringLiteral("Email"), text("customer_email")},
                             {QStringLiteral("Type"), text("customer_type")},
                             {QStringLiteral("Address"), text("customer_address")}},
                            QStringLiteral("#1d4ed8"), &copy);
    // The RMA row below goes in at index 5, right after Serial No; a row added above that point
    // means moving the index too. The due amount stops at zero: a total of 100 with 120 paid shows
    // "120.00  /  0.00".
    WarrantyRows saleRows{{QStringLiteral("Invoice No"), text("sale_id")},
                          {QStringLiteral("Sell Date"), saleDate.left(16)},
                          {QStringLiteral("Item"), text("item_name")},
                          {QStringLiteral("SKU"), text("sku")},
                          {QStringLiteral("Serial No"), text("serial_no")},
                          {QStringLiteral("Qty"), warrantyQty(number("qty"))},
                          {QStringLiteral("Unit Price"), warrantyMoney(number("unit_price"))},
                          {QStringLiteral("Line Total"), warrantyMoney(number("line_total"))},
                          {QStringLiteral("Invoice Total"), warrantyMoney(total)},
                          {QStringLiteral("Paid / Due"), warrantyMoney(paid) + QStringLiteral("  /  ") + warrantyMoney(std::max(0.0, total - paid))},
                          {QStringLiteral("Payment Method"), text("payment_method")},
                          {QStringLiteral("Sold By"), text("created_by")}};
    // A unit handed over by an RMA case holds the rest of this warranty.
    if (!text("exchanged").isEmpty())
        saleRows.insert(5, {QStringLiteral("Replaced by RMA"), text("exchanged")});
    sections << makeSection(QStringLiteral("Sale & Product"), saleRows, QStringLiteral("#7c3aed"), &copy);
    const WarrantyRows supplierHead{{QStringLiteral("Supplier"), text("supplier_name")},
                            {QStringLiteral("Supplier ID"), text("supplier_id")},
                            {QStringLiteral("Phone"), text("supplier_phone")},
                            {QStringLiteral("Contact Person"), text("supplier_contact")},
                            {QStringLiteral("Email"), text("supplier_email")},
                            {QStringLiteral("Address"), text("supplier_address")}};
    WarrantyRows supplierRows;
    // A purchase record comes first, as it also has the cost and the supplier's own warranty date.
    // Failing that, the supplier known from product tracking is shown with a note on its source,
    // and otherwise a single line says nothing was found.
    if (d.value(QStringLiteral("purchase_found")).toBool()) {
        supplierRows = supplierHead;
        supplierRows << std::pair{QStringLiteral("Purchase ID"), text("purchase_id")}
                     << std::pair{QStringLiteral("Purchase Invoice"), text("purchase_invoice")}
                     << std::pair{QStringLiteral("Purchase Date"), text("purchase_date")}
                     << std::pair{QStringLiteral("Purchase Cost"), warrantyMoney(number("purchase_cost"))}
                     << std::pair{QStringLiteral("Supplier Warranty Until"), text("supplier_warranty_until")};
    } else if (d.value(QStringLiteral("product_supplier_found")).toBool()) {
        supplierRows = supplierHead;
        supplierRows << std::pair{QStringLiteral("Source"), QStringLiteral("Product tracking only (no purchase record)")};
    } else {
        supplierRows << std::pair{QStringLiteral("Supplier"), QStringLiteral("No purchase record found for this serial / item")};
    }
    sections << makeSection(QStringLiteral("Supplier Details"), supplierRows, QStringLiteral("#ea580c"), &copy);

    // Lives on the stack: Dialogs::exec() at the end blocks until it is closed, and leaving the
    // function then deletes the dialog with its child widgets.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("warrantyDetailsDialog"));
    dialog.setWindowTitle(QStringLiteral("Warranty Details — ") + text("sale_id"));
    dialog.resize(820, 700);
    dialog.setStyleSheet(QStringLiteral("QDialog { background:#f8fafc; }"));
    auto* lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(18, 16, 18, 14);
    lay->setSpacing(10);
    auto* head = new QHBoxLayout;
    const QString itemName = text("item_name");
    QLabel* heading = warrantyLabel(itemName.isEmpty() ? QStringLiteral("Warranty Details") : itemName,
                                 QStringLiteral("font-size:19px; font-weight:700; color:#0f172a;"), &dialog);
    heading->setObjectName(QStringLiteral("warrantyDetailsTitle"));
    head->addWidget(heading);
    head->addStretch();
    head->addWidget(statusBadge(status));
    lay->addLayout(head);

    auto* scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the dialog, so long values wrap to fit it.
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(0, 0, 0, 0);
    bodyLay->setSpacing(10);
    // Adding a card to this layout makes it a child of `body`, and setWidget() below hands `body`
    // to the scroll area; that is how the parentless cards get an owner.
    for (QFrame* section : std::as_const(sections))
        bodyLay->addWidget(section);
    // Takes up spare height, so the cards stay at the top and are not pulled apart in a tall
    // window.
    bodyLay->addStretch();
    scroll->setWidget(body);
    lay->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* btnCopy = new QPushButton(QStringLiteral("Copy Details"), &dialog);
    btnCopy->setObjectName(QStringLiteral("btnSecondary"));
    btnCopy->setCursor(Qt::PointingHandCursor);
    auto* btnClose = new QPushButton(QStringLiteral("Close"), &dialog);
    btnClose->setObjectName(QStringLiteral("btnPrimary"));
    btnClose->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);
    // Joined once and captured by value, so the button's handler does not depend on the local
    // list.
    const QString copyText = copy.join(QLatin1Char('\n'));
    connect(btnCopy, &QPushButton::clicked, &dialog, [copyText] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(copyText);
    });
    connect(btnClose, &QPushButton::clicked, &dialog, &QDialog::accept);
    Dialogs::exec(&dialog);
}
