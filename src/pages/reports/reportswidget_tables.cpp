// Table reports: their pager, the stored or database-paged rows, the totals row, the
// dispatch to a report's block, and the CSV export.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/reports/reportjob.h"
#include "pages/reports/reportcsv.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What the counting job hands back to the interface thread. The key says which report the count
// belongs to, and the generation is compared with summaryGeneration on arrival: a later
// startSummary or startStoredRows has raised that counter, so an older answer no longer matches
// and is dropped instead of overwriting newer rows.
struct ReportSummaryResult
{
    ReportReads::PagedSummary summary;
    QString key;
    quint64 generation = 0;
};

// The counterpart for reports whose rows are all read by the job: rows or values, totals and the
// failure flag travel together in StoredRows, with the same key and generation check as the
// counting job's result.
struct ReportGroupedResult
{
    ReportsWidget::StoredRows stored;
    QString key;
    quint64 generation = 0;
};

} // namespace

// The macro has to stand at global scope, so the unnamed namespace is closed before it and opened
// again after. It lets the structs travel inside the QVariant that a job's finished signal
// delivers.
Q_DECLARE_METATYPE(ReportSummaryResult)
Q_DECLARE_METATYPE(ReportGroupedResult)

namespace {

void styleReportTotalsItem(QTableWidgetItem* it)
{
    QFont f = it->font();
    f.setBold(true);
    it->setFont(f);
    it->setBackground(QColor(QStringLiteral("#eef2ff")));
    it->setForeground(QColor(QStringLiteral("#1e3a8a")));
    // Only the selectable flag is taken away, the others stay, so a click or a select-all picks
    // report rows and not the Total row.
    it->setFlags(it->flags() & ~Qt::ItemIsSelectable);
}

// Column 0 is skipped because it holds the caption: {"Total", "", ""} has nothing to show and
// gives false, {"Total", "", "12.50"} gives true. An empty list gives false as well, so callers
// need no check of their own.
bool reportHasSomeTotal(const QStringList& totals)
{
    for (int i = 1; i < totals.size(); ++i)
        if (!totals.at(i).isEmpty())
            return true;
    return false;
}

// A column past the end of the list counts as text, so a report that passes no column list gets
// left-aligned cells and no out-of-range access.
bool reportColumnIsFigure(const QList<ReportCells::Column>& columns, int c)
{
    return c < columns.size() && columns.at(c).format != ReportCells::Format::Text;
}

// The English locale is fixed here, so 12345 reads "12,345" whatever locale the machine runs in.
QString reportGroupedCount(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

// Puts the table and its pager into a new box without a parent, which the caller has to place or
// own. The label and both buttons are filed under the report's key; renderTablePage,
// startStoredRows and showReportFailed find them there, so the key must be the one reportTable
// knows.
QWidget* ReportsWidget::wrapTableWithPagination(QTableWidget* table, const QString& key)
{
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    table->setParent(box);
    v->addWidget(table, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 0, 2, 0);
    auto* label = new QLabel(QStringLiteral("Page 1 of 1"), box);
    label->setObjectName(QStringLiteral("reportPagerLabel"));
    auto* prev = new QPushButton(QStringLiteral("‹  Prev"), box);
    auto* next = new QPushButton(QStringLiteral("Next  ›"), box);
    for (QPushButton* b : {prev, next}) {
        b->setFixedHeight(30);
        b->setCursor(Qt::PointingHandCursor);
        b->setObjectName(QStringLiteral("reportPagerButton")); // styled by the page stack
    }
    // The key is captured by value, since the handler runs long after this call has returned. One
    // pair of buttons serves one report.
    connect(prev, &QPushButton::clicked, this, [this, key] { goPrevPage(key); });
    connect(next, &QPushButton::clicked, this, [this, key] { goNextPage(key); });
    row->addWidget(label);
    row->addStretch();
    row->addWidget(prev);
    row->addWidget(next);
    v->addLayout(row, 0);
    pageLabels.insert(key, label);
    prevBtns.insert(key, prev);
    nextBtns.insert(key, next);
    return box;
}

// For rows that are already in memory: they are stored with empty totals, which makes
// storeReportRows work the totals out itself.
void ReportsWidget::setReportRows(const QString& key, const QList<QStringList>& rows,
                                  const QList<ReportCells::Column>& columns)
{
    storeReportRows(key, {rows, {}, false}, columns);
}

// The common end of every stored report. It builds a fresh state, so the page returns to the first
// one and the columns are fitted anew, and then draws it. Rows come either as texts or as values;
// when values are present they decide the row count. Must run on the interface thread, as it
// touches widgets.
void ReportsWidget::storeReportRows(const QString& key, const StoredRows& stored,
                                    const QList<ReportCells::Column>& columns)
{
    QTableWidget* table = reportTable(key);
    if (!table)
        return;
    ReportTableState state;
    state.rows = stored.rows;
    state.values = stored.values;
    state.columns = columns;
    state.page = 0;
    state.total = stored.values ? stored.values->size() : int(stored.rows.size());
    state.summaryFailed = stored.failed;
    // Totals the job has already added up are taken as they are. Otherwise they are computed here
    // from the texts, except for the balance sheet, whose totals are rows of its own and would be
    // counted twice.
    if (!stored.totals.isEmpty())
        state.totals = stored.totals;
    else if (key != QLatin1String("balance_sheet"))
        state.totals = computeTotals(stored.rows, table->columnCount(), columns);
    reportStates.insert(key, state);
    if (QLabel* l = failedLabels.value(key))
        l->hide();
    renderTablePage(key);
}

// For reports too long to hold: only the statement is kept, and each page is read from the
// database when it is drawn. The first page is drawn before the count is started, so the user sees
// rows while the total is still unknown.
void ReportsWidget::setPagedReport(const QString& key, const ReportReads::PagedStatement& statement,
                                   const QList<ReportCells::Column>& columns)
{
    if (!reportTable(key))
        return;
    ReportTableState state;
    state.columns = columns;
    state.statement = std::make_shared<const ReportReads::PagedStatement>(statement);
    // Minus one means "not counted yet" and is different from zero, which means "no rows".
    // renderTablePage, goNextPage and exportPaged all test for it, so a count must never be stored
    // as a negative number.
    state.total = -1;
    reportStates.insert(key, state);
    if (QLabel* l = failedLabels.value(key))
        l->hide();
    renderTablePage(key);
    startSummary(key);
}

void ReportsWidget::startSummary(const QString& key)
{
    // The count and the totals of a long period run on their own connection; the page on
    // show is already there, and a newer refresh makes this answer stale.
    const quint64 generation = ++summaryGeneration;
    // A copy, not a reference: the lambdas below and the job work from this snapshot while
    // reportStates may be changed by a later refresh.
    const ReportTableState state = reportStates.value(key);
    if (!state.statement)
        return;
    summaryJob->cancel();
    // A cancelled job may need a while to stop. Instead of waiting, the page cuts its own
    // connections to it, lets it delete itself when it finishes, and goes on with a new job
    // object. The disconnect comes first so that the late finish does not reach this page's
    // handler.
    if (summaryJob->isRunning()) {
        ReportJob* old = summaryJob;
        old->disconnect(this);
        connect(old, &ReportJob::finished, old, &QObject::deleteLater);
        summaryJob = new ReportJob(this);
    }
    // The totals add the rows as they are shown: each amount (and quantity) rounded to the
    // decimals of its column first, so the Total row is the sum of the figures above it.
    const ReportCells::Formatter shown = ReportCells::Formatter::current();
    // The rows that follow the statement's own are added up the same way.
    const std::function<std::shared_ptr<const ReportReads::PagedStatement>(const ReportReads::PagedStatement&)> round =
        [&](const ReportReads::PagedStatement& from) {
            auto rounded = std::make_shared<ReportReads::PagedStatement>(from);
            // The summed list and the cells are separate members, so the cells may be rewritten
            // while the list is walked. Indexes outside the cells or the report's columns are
            // passed over.
            for (int c : std::as_const(rounded->summed)) {
                if (c < 0 || c >= rounded->cells.size() || c >= state.columns.size())
                    continue;
                const ReportCells::Column& column = state.columns.at(c);
                int decimals = -1;
                // Money uses at least two decimals: a currency with 0 decimals is rounded to 2,
                // one with 3 to 3. A column that is neither money nor quantity keeps -1 and is
                // left unrounded.
                if (column.format == ReportCells::Format::Money)
                    decimals = qMax(2, shown.currency.decimals);
                else if (column.format == ReportCells::Format::Quantity)
                    decimals = 3; // quantities show as stored, to the third decimal
                // The SQL text itself is wrapped: a cell "x" with two decimals becomes "ROUND((x),
                // 2)". The inner brackets keep an expression such as a + b together. Two amounts
                // of 1.004 then add up to 2.00, matching the two 1.00 on the page, where the raw
                // sum 2.008 would show 2.01.
                if (decimals >= 0)
                    rounded->cells[c] = QStringLiteral("ROUND((%1), %2)").arg(rounded->cells.at(c)).arg(decimals);
            }
            // A statement may be followed by another, so the function calls itself down the chain.
            // That is why it is a named std::function: a plain auto lambda could not refer to
            // itself here.
            if (from.then)
                rounded->then = round(*from.then);
            return std::shared_ptr<const ReportReads::PagedStatement>(rounded);
        };
    const std::shared_ptr<const ReportReads::PagedStatement> statement = round(*state.statement);
    // Figures kept apart, where the report has them, in place of the pass over its rows.
    const int moneyDecimals = qMax(2, shown.currency.decimals);
    // Runs on the job's thread, or on this one when no job could start, so it uses only the
    // connection it is given and values captured by copy. No widget or page member may be touched
    // in it.
    const auto summarize = [statement, moneyDecimals](const QSqlDatabase& db) {
        if (statement->keptSummary) {
            // An empty optional means the kept figures cannot answer, and the full pass below is
            // made instead. When they do answer, they cover the first statement only, so the rows
            // of the one that follows are summed separately and added.
            if (std::optional<ReportReads::PagedSummary> kept = statement->keptSummary(db, moneyDecimals)) {
                if (statement->then)
                    ReportReads::addSummary(&*kept, ReportReads::readSummary(db, *statement->then));
                return *kept;
            }
        }
        return ReportReads::readSummary(db, *statement);
    };
    // The connection is single-shot because the same job object is used again for the next
    // refresh; otherwise old handlers would pile up and run with it.
    connect(summaryJob, &ReportJob::finished, this,
            [this](const QVariant& result, bool cancelled) {
                const auto r = result.value<ReportSummaryResult>();
                // The state is looked up again by key, as the report may have been removed or
                // replaced while the count ran. The statement check below covers a report that
                // holds stored rows by now.
                if (!cancelled && r.generation == summaryGeneration && reportStates.contains(r.key)) {
                    ReportTableState& s = reportStates[r.key];
                    if (s.statement) {
                        const ReportCells::Formatter fmt = ReportCells::Formatter::current();
                        s.summaryFailed = !r.summary.ok;
                        // A failed count becomes 0 and not -1, which ends the "Counting rows…"
                        // state; summaryFailed then makes the pager say that the report could not
                        // be read instead of that there are no rows.
                        s.total = r.summary.ok ? r.summary.rows : 0;
                        s.totals.clear();
                        if (r.summary.ok) {
                            s.totals.append(QStringLiteral("Total"));
                            // Starts at 1 because column 0 already holds the word "Total"; each
                            // later entry lines up with the table column of the same index.
                            for (int c = 1; c < s.columns.size(); ++c)
                                s.totals.append(fmt.total(r.summary.sums, c, s.columns.at(c)));
                        }
                        renderTablePage(r.key);
                    }
                }
                // Sent for cancelled and stale runs too, since whoever waits for background work
                // has to hear that this run ended.
                emit backgroundWorkDone();
            },
            Qt::SingleShotConnection);
    const bool started = summaryJob->start(
        DatabaseManager::instance().databasePath(),
        [summarize, key, generation](const QSqlDatabase& db, const ReportJob::Control&) {
            ReportSummaryResult r;
            r.summary = summarize(db);
            r.key = key;
            r.generation = generation;
            return QVariant::fromValue(r);
        });
    // The handler connected above must go as well: no run will finish for it, and it would
    // otherwise fire on the job's next run. The same summary is then worked out at once on the
    // main connection.
    if (!started) {
        // No file to open a second connection on: count on this thread.
        summaryJob->disconnect(this);
        ReportTableState& s = reportStates[key];
        const ReportReads::PagedSummary summary = summarize(DatabaseManager::instance().database());
        const ReportCells::Formatter fmt = ReportCells::Formatter::current();
        s.total = summary.ok ? summary.rows : 0;
        s.summaryFailed = !summary.ok;
        s.totals = {QStringLiteral("Total")};
        for (int c = 1; c < s.columns.size(); ++c)
            s.totals.append(fmt.total(summary.sums, c, s.columns.at(c)));
        renderTablePage(key);
        emit backgroundWorkDone();
    }
}

// Reads the rows as ready texts on the job's thread, through the reader the report's block passes
// in. The reader gets the job's own connection and must not touch widgets.
void ReportsWidget::startGroupedReport(const QString& key,
                                       const std::function<QList<QStringList>(const QSqlDatabase&)>& read,
                                       const QList<ReportCells::Column>& columns)
{
    // The totals row adds up every row read: on the job's thread with the rows, not on the
    // window's when they arrive. The balance sheet's rows carry their own totals.
    QTableWidget* table = reportTable(key);
    // Zero is the sign for "add no totals": the job's lambda skips them, and storeReportRows
    // leaves them out for the balance sheet too.
    const int colCount = table && key != QLatin1String("balance_sheet") ? table->columnCount() : 0;
    // The formatter is taken here, on the interface thread, and copied into the job, so all rows
    // of one run are written with the same settings even if these change meanwhile.
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    startStoredRows(key, [read, colCount, columns, fmt](const QSqlDatabase& db, const std::function<bool()>&) {
        StoredRows out{read(db), {}, false};
        if (colCount > 0)
            out.totals = fmt.totalsOf(out.rows, colCount, columns);
        return out;
    }, columns);
}

// A thin form of startMadeReport for readers that simply return the list of value rows.
void ReportsWidget::startValueReport(const QString& key,
                                     const std::function<QList<QVariantList>(const QSqlDatabase&)>& read,
                                     const QList<ReportCells::Column>& columns)
{
    startMadeReport(key, [read](const QSqlDatabase& db, ReportCells::ValueRows* rows) { rows->values = read(db); },
                    columns);
}

// Keeps the rows as values and turns them into text only for the page on show or the chunk being
// exported. The reader fills a ValueRows object, which lets it set more than the plain value list.
void ReportsWidget::startMadeReport(const QString& key,
                                    const std::function<void(const QSqlDatabase&, ReportCells::ValueRows*)>& read,
                                    const QList<ReportCells::Column>& columns)
{
    QTableWidget* table = reportTable(key);
    const int colCount = table ? table->columnCount() : 0;
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    startStoredRows(key, [read, colCount, columns, fmt](const QSqlDatabase& db, const std::function<bool()>&) {
        auto rows = std::make_shared<ReportCells::ValueRows>();
        read(db, rows.get());
        // Columns and format are set after the reader and before totals() is called, so the reader
        // cannot leave others in place and the totals use the same formatting as the page. From
        // the move below on, the object is shared as const between the page and an export.
        rows->columns = columns;
        rows->format = fmt;
        StoredRows out;
        out.totals = rows->totals(colCount);
        out.values = std::move(rows);
        return out;
    }, columns);
}

// Reads a whole statement once, in its own order, and keeps the formatted rows. Paging afterwards
// needs no further query, unlike setPagedReport, which goes back to the database for each page.
void ReportsWidget::startOrderedReport(const QString& key, const ReportReads::PagedStatement& statement,
                                       const QList<ReportCells::Column>& columns)
{
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    startStoredRows(key, [statement, columns, fmt](const QSqlDatabase& db, const std::function<bool()>& stopped) {
        StoredRows out;
        const int width = int(columns.size());
        // TOTAL() of the summed cells as the paged reports' summary reads them, added up
        // from the values read rather than in a second pass over the catalogue.
        QList<double> sums(statement.cells.size(), 0.0);
        QString error;
        // Rows arrive in chunks of up to 2000. Each chunk is summed from its raw values and then
        // formatted, and returning false after a chunk ends the reading once the job has been told
        // to stop. Null cells add 0.
        const bool read = ReportReads::readAll(
            db, statement, 2000,
            [&](const QList<QVariantList>& chunk) {
                for (const QVariantList& row : chunk)
                    for (int c : statement.summed)
                        if (c >= 0 && c < row.size())
                            sums[c] += row.at(c).toDouble();
                out.rows += fmt.rowCells(chunk, columns, width);
                return !stopped();
            },
            nullptr, &error);
        if (!read) {
            // A read that was stopped on purpose is not logged as an error. Its result is marked
            // failed all the same, but the finished handler drops cancelled runs, so the page does
            // not show it.
            if (!stopped())
                qWarning().noquote() << "Ordered report could not be read:" << error;
            return StoredRows{{}, {}, true};
        }
        out.totals.append(QStringLiteral("Total"));
        for (int c = 1; c < width; ++c)
            out.totals.append(fmt.total(sums, c, columns.at(c)));
        return out;
    }, columns);
}

// The shared start of every report whose rows a job reads in full: stop the previous run, empty
// the page, start the job, and hand the result to storeReportRows. The reader also gets a function
// that tells it whether to stop, which a long read should ask now and then.
void ReportsWidget::startStoredRows(const QString& key, const StoredRowsFn& read,
                                    const QList<ReportCells::Column>& columns)
{
    if (!reportTable(key))
        return;
    // The counter and the job are the ones startSummary uses, so a run of either kind makes an
    // unfinished run of the other stale.
    const quint64 generation = ++summaryGeneration;
    summaryJob->cancel();
    if (summaryJob->isRunning()) {
        ReportJob* old = summaryJob;
        old->disconnect(this);
        connect(old, &ReportJob::finished, old, &QObject::deleteLater);
        summaryJob = new ReportJob(this);
    }
    // Until the rows arrive the page says it is reading, not what the last period showed.
    // The last read's rows may be tens of thousands of texts: they are let go on a pool
    // thread rather than while the window waits.
    if (auto last = reportStates.find(key); last != reportStates.end()) {
        // Moving the list out leaves the state with an empty one, so erasing the state below is
        // cheap. Lists of one page or less are simply freed here.
        if (last->rows.size() > kPageSize)
            QThreadPool::globalInstance()->start([rows = std::move(last->rows)]() mutable { rows.clear(); });
        // With the state gone, the pager buttons and renderTablePage do nothing for this key until
        // storeReportRows puts a new one in.
        reportStates.erase(last);
    }
    if (QLabel* l = failedLabels.value(key))
        l->hide();
    if (QTableWidget* t = reportTable(key)) {
        t->clearContents();
        t->setRowCount(0);
    }
    if (QLabel* label = pageLabels.value(key))
        label->setText(QStringLiteral("Reading rows…"));
    for (QPushButton* b : {prevBtns.value(key), nextBtns.value(key)})
        if (b)
            b->setEnabled(false);
    connect(summaryJob, &ReportJob::finished, this,
            [this, columns](const QVariant& result, bool cancelled) {
                const auto r = result.value<ReportGroupedResult>();
                if (!cancelled && r.generation == summaryGeneration)
                    storeReportRows(r.key, r.stored, columns);
                emit backgroundWorkDone();
            },
            Qt::SingleShotConnection);
    const bool started = summaryJob->start(
        DatabaseManager::instance().databasePath(),
        [read, key, generation](const QSqlDatabase& db, const ReportJob::Control& control) {
            ReportGroupedResult r;
            // The reader sees only a yes-or-no function and not the job's control object, so the
            // same reader also works in the direct call below, where nothing can stop it.
            r.stored = read(db, [&control] { return control.stopped(); });
            r.key = key;
            r.generation = generation;
            return QVariant::fromValue(r);
        });
    if (!started) {
        summaryJob->disconnect(this);
        storeReportRows(key, read(DatabaseManager::instance().database(), [] { return false; }), columns);
        emit backgroundWorkDone();
    }
}

// Draws the current page of a report from its state, and is the one place where the table, pager
// line and buttons are brought in line with it. It is called again after each change: new rows, a
// finished count, paging, or the end of an export.
void ReportsWidget::renderTablePage(const QString& key)
{
    QTableWidget* table = reportTable(key);
    if (!table || !reportStates.contains(key))
        return;
    if (key == QLatin1String("balance_sheet"))
        renderBalanceSheetCards();
    ReportTableState& state = reportStates[key];
    const int pageSize = key == QLatin1String("balance_sheet") ? kBalanceSheetPageSize : kPageSize;
    const bool paged = bool(state.statement);
    const bool counting = paged && state.total < 0;
    const int total = paged ? qMax(0, state.total) : state.values ? state.values->size() : int(state.rows.size());
    // Rounds up: with a page size of 50, 101 rows give (101 + 49) / 50 = 3 pages. Zero rows still
    // give one page, so the page number is kept within 0 to 0 and not below.
    const int pages = qMax(1, (total + pageSize - 1) / pageSize);
    // While the rows are being counted the total stands at 0, and limiting the page to it would
    // throw the user back to the first page. Only the lower bound holds until the count is in.
    if (!counting)
        state.page = qBound(0, state.page, pages - 1);
    state.page = qMax(0, state.page);

    QList<QStringList> shown;
    if (paged) {
        QList<QVariantList> values;
        ReportReads::readPage(DatabaseManager::instance().database(), *state.statement, state.page * pageSize, pageSize,
                              &values);
        const ReportCells::Formatter fmt = ReportCells::Formatter::current();
        // Values after the report's columns (an item's units) are read, never shown.
        shown = fmt.rowCells(values, state.columns, state.columns.isEmpty() ? -1 : int(state.columns.size()));
        // The page just read is kept, because goNextPage judges by its length whether more may
        // follow and exportPaged whether there is anything to export.
        state.rows = shown;
    } else {
        const int start = state.page * pageSize;
        shown = state.values ? state.values->texts(start, pageSize) : state.rows.mid(start, pageSize);
    }

    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(0);
    const int colCount = table->columnCount();
    const bool statement = key == QLatin1String("balance_sheet");
    for (const QStringList& cells : std::as_const(shown)) {
        const int r = table->rowCount();
        table->insertRow(r);
        // A row may have fewer or more cells than the table has columns; the extra ones on either
        // side are left out.
        const int n = qMin(colCount, int(cells.size()));
        bool heading = false;
        bool subtotal = false;
        if (statement) {
            heading = ReportCells::isStatementHeading(cells);
            subtotal = !heading && !cells.isEmpty() && ReportCells::isStatementTotal(cells.first());
        }
        for (int c = 0; c < n; ++c) {
            auto* it = new QTableWidgetItem(cells.at(c));
            if (reportColumnIsFigure(state.columns, c))
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (heading || subtotal) {
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
                it->setBackground(QColor(heading ? QStringLiteral("#f1f5f9") : QStringLiteral("#e0e7ff")));
            }
            table->setItem(r, c, it);
        }
    }
    // Counted from one, and from the rows read, not from the table, which gets a Total row below.
    // On the second page with a size of 50 and 20 rows shown, this gives 51 and 70.
    const int first = state.page * pageSize + 1;
    const int last = state.page * pageSize + int(shown.size());
    // The Total row closes every page and covers the whole report, not just the page. It waits for
    // the count, as the totals arrive together with it.
    if (!counting && total > 0 && reportHasSomeTotal(state.totals)) {
        const int r = table->rowCount();
        table->insertRow(r);
        for (int c = 0; c < colCount; ++c) {
            auto* it = new QTableWidgetItem(state.totals.value(c));
            styleReportTotalsItem(it);
            if (reportColumnIsFigure(state.columns, c))
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, it);
        }
        table->setRowHeight(r, 36);
    }
    // A new result fits its columns to the first page it shows; paging on keeps the widths
    // (the user may have moved them). A result without rows fits its headers, so none is
    // cut, and the widths are fitted again once rows arrive.
    if (state.fitColumns && !counting) {
        if (!shown.isEmpty())
            state.fitColumns = false;
        table->resizeColumnsToContents();
    }
    table->setUpdatesEnabled(true);

    // The pager's line is built from figures: put into the language here, not by the pass.
    if (QLabel* label = pageLabels.value(key)) {
        const auto said = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
        if (counting)
            label->setText(shown.isEmpty() ? said("Counting rows…")
                                           : said("Showing %1–%2  •  Counting rows…").arg(first).arg(last));
        else if (state.summaryFailed)
            label->setText(said("The report could not be read."));
        else if (total > 0)
            label->setText(said("Showing %1–%2 of %3  •  Page %4 of %5")
                               .arg(reportGroupedCount(first), reportGroupedCount(last), reportGroupedCount(total))
                               .arg(state.page + 1)
                               .arg(pages));
        else
            label->setText(said("No rows for this period"));
    }
    if (QPushButton* prev = prevBtns.value(key))
        prev->setEnabled(state.page > 0);
    // During the count a full page is the only hint that more rows follow. If the rows end exactly
    // at a page's end, Next leads to an empty page until the count arrives and the page is brought
    // back into range.
    if (QPushButton* next = nextBtns.value(key))
        next->setEnabled(counting ? shown.size() == pageSize : state.page < pages - 1);
}

void ReportsWidget::goPrevPage(const QString& key)
{
    if (!reportStates.contains(key))
        return;
    ReportTableState& s = reportStates[key];
    s.page = qMax(0, s.page - 1);
    renderTablePage(key);
}

// Adds one without checking the upper end, since renderTablePage limits the page as soon as the
// total is known.
void ReportsWidget::goNextPage(const QString& key)
{
    if (!reportStates.contains(key))
        return;
    ReportTableState& s = reportStates[key];
    // While a paged report is still counted, only a full page promises another.
    if (s.statement && s.total < 0 && s.rows.size() < kPageSize)
        return;
    ++s.page;
    renderTablePage(key);
}

QStringList ReportsWidget::computeTotals(const QList<QStringList>& rows, int colCount,
                                         const QList<ReportCells::Column>& columns) const
{
    return ReportCells::Formatter::current().totalsOf(rows, colCount, columns);
}

// Adds up a small table from the texts it shows, so the caller has to fill the table anew before
// each call: on a second call the Total row of the first would be read as data and counted again.
void ReportsWidget::appendTotalsRow(QTableWidget* t)
{
    if (!t || t->rowCount() == 0)
        return;
    QList<QStringList> rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem* it = t->item(r, c);
            cells.append(it ? it->text() : QString());
        }
        rows.append(cells);
    }
    // No column list is passed, so the sums are made by computeTotals with its default. If no
    // column yields a figure the table is left without a Total row.
    const QStringList totals = computeTotals(rows, t->columnCount());
    if (!reportHasSomeTotal(totals))
        return;
    const int r = t->rowCount();
    t->insertRow(r);
    for (int c = 0; c < t->columnCount(); ++c) {
        auto* it = new QTableWidgetItem(totals.value(c));
        styleReportTotalsItem(it);
        t->setItem(r, c, it);
    }
    t->setRowHeight(r, 34);
}

// Every report key has a block that runs it; one that none runs is a fault of the page, so it
// says the report failed rather than showing an empty table as if there were no rows.
void ReportsWidget::showReportFailed(const QString& key)
{
    if (QLabel* l = failedLabels.value(key))
        l->show();
    // Dropping the state makes Prev and Next do nothing and keeps renderTablePage from drawing the
    // old rows again.
    reportStates.remove(key);
    if (QTableWidget* t = reportTable(key)) {
        t->clearContents();
        t->setRowCount(0);
    }
    if (QLabel* label = pageLabels.value(key))
        label->setText(QStringLiteral("Report failed"));
    for (QPushButton* b : {prevBtns.value(key), nextBtns.value(key)})
        if (b)
            b->setEnabled(false);
}

void ReportsWidget::refreshTableReport(const QString& key)
{
    if (!reportTable(key))
        return;
    if (!runTableBlock(key))
        showReportFailed(key);
}

// Each block returns true when the key is one of its own and it has run the report. The chain
// stops at the first that does, so a key handled by two blocks goes to the earlier one.
bool ReportsWidget::runTableBlock(const QString& key)
{
    return runPharmacyBlock(key) || runSalesBlock(key) || runEmployeeBlock(key) || runMoneyBlock(key) || runPartyBlock(key)
        || runAccountBlock(key) || runStockBlock(key) || runWarehouseBlock(key) || runRepairBlock(key)
        || runManufacturingBlock(key) || runRestaurantBlock(key);
}

void ReportsWidget::exportCurrent()
{
    if (!requireModuleAction(this, QStringLiteral("reports"), QStringLiteral("export")))
        return;
    const QString key = currentReportKey;
    QTableWidget* table = reportTable(key);
    // The business summary has no report table of its own, so its day-by-day trend is what gets
    // exported. Other pages without a table end in the message below.
    if (!table && key == QLatin1String("business_summary") && bsTrendTable) {
        ReportCsv::exportTable(this, bsTrendTable, QStringLiteral("Business_Summary_Trend"));
        return;
    }
    if (!table) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("Export is available for table reports."));
        return;
    }
    exportReportCsv(key);
}

void ReportsWidget::exportReportCsv(const QString& key)
{
    const QString title = pageTitleLabel->text();
    QTableWidget* table = reportTable(key);
    if (!table)
        return;
    // Without a state there are no stored rows or statement to write from, so the cells the table
    // widget holds are exported directly.
    if (!reportStates.contains(key)) {
        ReportCsv::exportTable(this, table, title);
        return;
    }
    // One job object serves all exports, whichever report they come from, so a second one is
    // refused until the first has finished.
    if (exportJob->isRunning()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("An export is still running."));
        return;
    }
    const ReportTableState& state = reportStates[key];
    if (state.statement) {
        exportPaged(key, title);
        return;
    }
    const std::shared_ptr<const ReportCells::ValueRows> values = state.values;
    const QList<QStringList> rows = state.rows;
    const qint64 count = values ? values->size() : rows.size();
    if (count == 0) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("There are no rows to export."));
        return;
    }
    const QString path = ReportCsv::askPath(this, title);
    if (path.isEmpty())
        return;
    // The rows read already: a long list's texts are written out on the job's thread, a
    // chunk at a time, and the totals are the ones the page shows.
    const QStringList totals = state.totals;
    // The rows, values and totals are captured by copy or shared pointer, so a refresh of the page
    // while the file is being written does not change what goes into it.
    startExport(key, path, headerTexts(table), count,
                [values, rows, totals](const QSqlDatabase&, const ExportLine& add, QStringList* last, QString*) {
                    constexpr int kChunk = 2000;
                    // 4500 rows are handed over as 2000, 2000 and 500. Values become texts one
                    // chunk at a time, so the whole list never exists as text at once.
                    for (int start = 0; start < (values ? values->size() : int(rows.size())); start += kChunk) {
                        const QList<QStringList> texts = values ? values->texts(start, kChunk) : rows.mid(start, kChunk);
                        // When a line is refused the function still returns true: writeExport has
                        // noted itself whether the cause was a stop or a failed write, and false
                        // is reserved for rows that could not be read.
                        for (const QStringList& cells : texts)
                            if (!add(cells))
                                return true;
                    }
                    *last = totals;
                    return true;
                });
}

// Exports a database-paged report by running its statement again from the first row, so the file
// holds all rows and not just the page on show. This works while the rows are still being counted.
void ReportsWidget::exportPaged(const QString& key, const QString& title)
{
    const ReportTableState state = reportStates.value(key);
    QTableWidget* table = reportTable(key);
    // With a finished count 0 means empty. With -1 the page on show decides, since the total is
    // not known yet.
    if (state.total == 0 || (state.total < 0 && state.rows.isEmpty())) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("There are no rows to export."));
        return;
    }
    const QString path = ReportCsv::askPath(this, title);
    if (path.isEmpty())
        return;
    const QStringList headers = headerTexts(table);
    // The shared pointer keeps the statement alive for the job even when the page has moved on to
    // another one.
    const auto statement = state.statement;
    const QList<ReportCells::Column> columns = state.columns;
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    startExport(key, path, headers, state.total,
                [statement, columns, fmt, width = int(headers.size())](const QSqlDatabase& db, const ExportLine& add,
                                                                       QStringList* totals, QString* error) {
                    // The totals come from the same pass, so the file always adds up to its rows.
                    QList<double> sums(width, 0.0); // grows to every value of a row (units flags too)
                    bool going = true;
                    const bool read = ReportReads::readAll(
                        db, *statement, 2000,
                        [&](const QList<QVariantList>& rows) {
                            for (const QVariantList& v : rows) {
                                QStringList cells;
                                for (int c = 0; c < width; ++c)
                                    cells.append(fmt.rowCell(v, c, columns.value(c)));
                                // A row can carry more values than the table has columns, and
                                // totals may need those hidden ones, so the sums grow to the
                                // longest row met.
                                if (sums.size() < v.size())
                                    sums.resize(v.size(), 0.0);
                                for (int c = 0; c < v.size(); ++c)
                                    sums[c] += v.at(c).toDouble();
                                // The assignment is also the return value: false ends the reading,
                                // and "going" remembers that the writer asked for it, so the check
                                // after readAll does not take it for a read error.
                                if (!add(cells))
                                    return going = false;
                            }
                            return true;
                        },
                        nullptr, error);
                    if (!going)
                        return true;
                    if (!read)
                        return false;
                    *totals = {QStringLiteral("Total")};
                    for (int c = 1; c < width; ++c)
                        totals->append(fmt.total(sums, c, columns.value(c)));
                    return true;
                });
}

QStringList ReportsWidget::headerTexts(const QTableWidget* table)
{
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* h = table->horizontalHeaderItem(c);
        headers.append(h ? h->text() : QString());
    }
    return headers;
}

namespace {

// What became of an export run on the job.
struct ReportExportResult
{
    enum class Outcome { Written, Cancelled, ReadFailed, WriteFailed };
    // Failure to write is the default, so the early returns in writeExport for a file that cannot
    // be opened or committed only have to fill in the error text.
    Outcome outcome = Outcome::WriteFailed;
    QString error;
};

// Reads the rows through `rows` and writes them to `path` as they come, telling the
// progress every chunk of lines and stopping when told to.
ReportExportResult writeExport(const QSqlDatabase& db, const QString& path, const QString& currencySymbol,
                               const QStringList& headers, qint64 expected, const ReportsWidget::ExportRowsFn& rows,
                               const std::function<bool()>& stopped,
                               const std::function<void(qint64, qint64)>& progress)
{
    using Outcome = ReportExportResult::Outcome;
    ReportExportResult r;
    ReportCsv::FileWriter file(path, currencySymbol);
    if (!file.open(headers)) {
        r.error = file.errorString();
        return r;
    }
    constexpr qint64 kLinesPerFlush = 2000;
    qint64 done = 0;
    bool writeFailed = false;
    bool cancelled = false;
    // Called once for each row. Only every 2000th row flushes, reports progress and asks whether
    // to stop: 4500 rows do so at 2000 and 4000, and the last 500 are left to commit(). False
    // tells the reader to hand over no more rows.
    const ReportsWidget::ExportLine add = [&](const QStringList& cells) {
        file.addLine(cells);
        if (++done % kLinesPerFlush != 0)
            return true;
        if (!file.flush()) {
            writeFailed = true;
            return false;
        }
        progress(done, expected);
        if (stopped()) {
            cancelled = true;
            return false;
        }
        return true;
    };
    QStringList totals;
    QString error;
    const bool read = rows(db, add, &totals, &error);
    // An export with fewer rows than one chunk never gets to ask within add, so the stop is
    // checked once more before the file is completed.
    if (!cancelled && !writeFailed && stopped())
        cancelled = true;
    if (cancelled || writeFailed || !read) {
        // A stop comes first, then a failed write, and only then a failed read, since the first
        // two also end the reading early and must not be reported as a fault of the query.
        r.outcome = cancelled ? Outcome::Cancelled : writeFailed ? Outcome::WriteFailed : Outcome::ReadFailed;
        r.error = writeFailed ? file.errorString() : error;
        file.discard();
        return r;
    }
    // Written after the last row and not counted in "done", so the progress figures speak of
    // report rows only.
    if (!totals.isEmpty())
        file.addLine(totals);
    if (!file.commit()) {
        r.error = file.errorString();
        return r;
    }
    progress(done, expected);
    r.outcome = Outcome::Written;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(ReportExportResult)

void ReportsWidget::startExport(const QString& key, const QString& path, const QStringList& headers, qint64 expected,
                                const ExportRowsFn& rows)
{
    // The reading, the writing of every line and the file itself stay off the interface
    // thread; the page shows how far it got and offers Cancel meanwhile.
    const QString symbol = UiStyle::currentCurrencyFormat().symbol;
    QLabel* label = pageLabels.value(key);
    // The label is watched through a QPointer, which turns null if the label is deleted while the
    // export runs. Progress is also kept off the label while the report has no state, as its pager
    // then says something else.
    const QPointer<QLabel> shown(label);
    const auto showProgress = [this, key, shown](qint64 done, qint64 total) {
        const auto said = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
        if (shown && reportStates.contains(key))
            shown->setText(total > 0 ? said("Exporting %1 of %2 rows…").arg(reportGroupedCount(done), reportGroupedCount(total))
                                     : said("Exporting %1 rows…").arg(reportGroupedCount(done)));
    };
    const auto finish = [this, key, path](const ReportExportResult& r) {
        if (cancelButton)
            cancelButton->hide();
        // Progress texts have taken over the pager line, so the page is drawn again to restore it.
        // This comes before the message box, so the page behind it is already in its normal state.
        if (reportStates.contains(key))
            renderTablePage(key);
        using Outcome = ReportExportResult::Outcome;
        const auto said = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
        // A failure names what went wrong and that the chosen file was not made.
        const auto failed = [&](const char* what) {
            Dialogs::warning(this, QStringLiteral("Export"),
                             said(what) + QLatin1Char('\n') + r.error + QStringLiteral("\n\n") + said("No file was written."));
        };
        switch (r.outcome) {
        case Outcome::Written:
            Dialogs::information(this, QStringLiteral("Export"),
                                 said("Exported successfully:") + QLatin1Char('\n') + QFileInfo(path).absoluteFilePath());
            break;
        case Outcome::Cancelled:
            Dialogs::information(this, QStringLiteral("Export"), said("The export was cancelled. No file was written."));
            break;
        case Outcome::ReadFailed:
            failed("Could not read the report:");
            break;
        case Outcome::WriteFailed:
            failed("Could not write file:");
            break;
        }
        emit backgroundWorkDone();
    };
    connect(exportJob, &ReportJob::progress, this, showProgress);
    connect(exportJob, &ReportJob::finished, this, [this, finish](const QVariant& result, bool cancelled) {
        // The progress connection is not single-shot, so both handlers are removed here. This
        // happens before finish(), leaving the job without old handlers when the next export
        // connects its own.
        exportJob->disconnect(this);
        ReportExportResult r = result.value<ReportExportResult>();
        // Stopped before its first poll, the work may still have written the whole file.
        if (cancelled && r.outcome != ReportExportResult::Outcome::Written)
            r.outcome = ReportExportResult::Outcome::Cancelled;
        finish(r);
    });
    // Everything the work needs is captured by value, because this function returns while the job
    // still runs. The job's control object is only wrapped in two small functions, which keeps
    // writeExport usable without a job.
    const bool started = exportJob->start(
        DatabaseManager::instance().databasePath(),
        [path, symbol, headers, expected, rows](const QSqlDatabase& db, const ReportJob::Control& control) {
            return QVariant::fromValue(writeExport(
                db, path, symbol, headers, expected, rows, [&control] { return control.stopped(); },
                [&control](qint64 done, qint64 total) { control.progress(done, total); }));
        });
    if (!started) {
        // No file to open a second connection on: write it here.
        exportJob->disconnect(this);
        // In the direct call nothing can ask for a stop and nobody can see progress while the
        // window is held, so both functions do nothing. The outcome goes through the same finish
        // as a job's result.
        finish(writeExport(DatabaseManager::instance().database(), path, symbol, headers, expected, rows,
                           [] { return false; }, [](qint64, qint64) {}));
        return;
    }
    if (label)
        label->setText(QStringLiteral("Exporting…"));
    if (cancelButton)
        cancelButton->show();
}
