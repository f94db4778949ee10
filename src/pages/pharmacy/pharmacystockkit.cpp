/*
 * Builds the widgets the pharmacy stock pages are put together from, and turns formatted rows into
 * table cells, summary cards and CSV text. Row maps go through a RowFormat into cells, which
 * fillRows makes into items by way of cellItem, with pillFor as the one source of status colours.
 * A page is assembled in order: buildPageTop, the page's own fields, finishFilterBar, the table,
 * addPagedFooter, and then StockExport, which finds the footer row by its name. Cards and filter
 * box share one state, the box's current data: it decides which card is active, and a click on a
 * card only changes the box. CSV leaves by two ways: exportTableCsv writes what the table holds on
 * the calling thread, while StockExport runs a read plan through PharmacyBackgroundRead and hears
 * back through callbacks.
 */
#include "pages/pharmacy/pharmacystockkit.h"

#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace PharmacyStockKit {

// Expects the English word, not its translation: "Low Stock" gives amber, while "low stock" or a
// translated word falls through to the last pair. The theme is looked up at each call, so an item
// keeps the colours of the theme it was made under until it is made again.
Pill pillFor(const QString& kind)
{
    const bool dark = UiStyle::isDark();
    if (kind == QLatin1String("Expired") || kind == QLatin1String("Out of Stock") || kind == QLatin1String("High"))
        return dark ? Pill{QStringLiteral("#450a0a"), QStringLiteral("#fca5a5")}
                    : Pill{QStringLiteral("#fde8ea"), QStringLiteral("#c62828")};
    if (kind == QLatin1String("Expiring Soon"))
        return dark ? Pill{QStringLiteral("#431407"), QStringLiteral("#fdba74")}
                    : Pill{QStringLiteral("#ffedd5"), QStringLiteral("#c2410c")};
    if (kind == QLatin1String("Near Expiry") || kind == QLatin1String("Low Stock") || kind == QLatin1String("Medium"))
        return dark ? Pill{QStringLiteral("#422006"), QStringLiteral("#fcd34d")}
                    : Pill{QStringLiteral("#fef3c7"), QStringLiteral("#b45309")};
    if (kind == QLatin1String("Valid") || kind == QLatin1String("Active"))
        return dark ? Pill{QStringLiteral("#052e16"), QStringLiteral("#86efac")}
                    : Pill{QStringLiteral("#dcfce7"), QStringLiteral("#15803d")};
    return dark ? Pill{QStringLiteral("#334155"), QStringLiteral("#cbd5e1")}
                : Pill{QStringLiteral("#e2e8f0"), QStringLiteral("#475569")};
}

// Only the editable flag is taken away, so the cell can still be selected. The item belongs to the
// caller until it is set into a table.
QTableWidgetItem* textItem(const QString& t, Qt::Alignment a)
{
    auto* item = new QTableWidgetItem(t);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(a);
    return item;
}

QTableWidgetItem* numItem(double v, int decimals)
{
    auto* item = new QTableWidgetItem;
    // Stored as a number and not as text, since as text 10 would sort before 9. stockTableCsv also
    // recognises a number cell by this type.
    item->setData(Qt::DisplayRole, Pharmacy::StockTable::rounded(v, decimals));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QTableWidgetItem* pillItem(const QString& text)
{
    // The state reads in the window's language; its English stays the row's key.
    auto* item = textItem(QStringLiteral("\u25CF  ") + LanguageManager::currentText(text), Qt::AlignCenter);
    // The colours are looked up by the untranslated word, because pillFor knows no other.
    const Pill pill = pillFor(text);
    item->setBackground(QColor(pill.bg));
    item->setForeground(QColor(pill.fg));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    // Code that needs the state has to read this role: the shown text carries the dot and the
    // translation, so comparing it with "Expired" fails even in English.
    item->setData(kPillRole, text);
    return item;
}

QTableWidgetItem* cellItem(const Pharmacy::StockTable::Cell& cell)
{
    using Pharmacy::StockTable::Look;
    // The pill look comes first and settles everything: such a cell's number, tone and alignment
    // are not looked at.
    if (cell.look == Look::Pill)
        return pillItem(cell.text);
    // A state word (a batch's status, an alert's severity) reads in the window's language.
    const bool stateWord = cell.look == Look::Strong && !cell.isNumber && !cell.tone.isEmpty() && cell.text == cell.tone;
    // A state word is known by its text being equal to its tone: text "High" with tone "High" is
    // translated, while a medicine's name with tone "High" stays as it is and only takes the
    // colour. Numbers pass with -1, so they are not rounded a second time here.
    QTableWidgetItem* item = cell.isNumber ? numItem(cell.number, -1)
                                           : textItem(stateWord ? LanguageManager::currentText(cell.text) : cell.text,
                                                      cell.align);
    // Replaces the right alignment numItem sets with the one the cell asks for.
    item->setTextAlignment(cell.align);
    if (cell.look == Look::Strong) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        // Only the pill's text colour is borrowed; the background stays that of the row. The tone
        // must therefore be one of the English words pillFor knows, or the text turns slate.
        if (!cell.tone.isEmpty())
            item->setForeground(QColor(pillFor(cell.tone).fg));
    }
    return item;
}

void fillRows(QTableWidget* t, const Pharmacy::StockTable::Columns& columns, const QList<QVariantMap>& rows,
              const Pharmacy::StockTable::RowFormat& format,
              const std::function<void(QTableWidget* t, int r, const QVariantMap& row)>& keep)
{
    // Sorting has to be off while the cells go in. With it on, filling the sorted column would
    // move row r at once, and the remaining cells of that row would land in another one.
    t->setSortingEnabled(false);
    // Drops the old items and the heads as well, so the heads are set again below on every fill.
    t->clear();
    t->setColumnCount(int(columns.heads.size()));
    t->setHorizontalHeaderLabels(columns.heads);
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const Pharmacy::StockTable::Row cells = format(rows.at(r));
        for (int c = 0; c < cells.size(); ++c)
            t->setItem(r, c, cellItem(cells.at(c)));
        // Here r still is the index into `rows`. After the sort below a table row no longer
        // matches that index, so what the page needs later must be stored on the items now.
        if (keep)
            keep(t, r, rows.at(r));
    }
    // Switching sorting on sorts at once by the column the header last marked. The call after it
    // makes the columns' own order the final one, so a column the user clicked does not outlast a
    // refill.
    t->setSortingEnabled(true);
    t->sortByColumn(columns.sortColumn, Qt::AscendingOrder);
}

namespace {

// The accent colours the left edge in both states; an active card also gets the selection
// background and the accent on its other three sides.
QString statCardSheet(const QString& accent, bool active)
{
    const UiStyle::Colors c = UiStyle::colors();
    return QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-left:5px solid %3;"
                          "border-radius:12px;text-align:left;}QPushButton:hover{border:1px solid %3;"
                          "border-left:5px solid %3;background:%4;}")
        .arg(active ? c.tableSelect : c.surface, active ? accent : c.border, accent, c.surface2);
}

// The card at grid column `i` when it is the one placeCards made there.
QPushButton* placedCard(QGridLayout* g, int i, const QString& name)
{
    // An empty grid cell, a widget that is no button and a button of another name all give null,
    // which makes placeCards build the cards anew.
    QLayoutItem* item = g->itemAtPosition(0, i);
    auto* card = item ? qobject_cast<QPushButton*>(item->widget()) : nullptr;
    return card && card->objectName() == name ? card : nullptr;
}

} // namespace

namespace {

// A button's size hint does not see the labels laid out on it: the card is given the
// width its widest line needs, in the language it is shown in, so no line is cut.
void fitStatCard(QPushButton* card)
{
    int widest = 0;
    for (QLabel* label : card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // The font size comes from the label's style sheet and is applied when the label is
        // polished. Measured before that, the 26px figure would count in the default font and come
        // out too narrow.
        label->ensurePolished();
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()));
    }
    const QMargins m = card->layout() ? card->layout()->contentsMargins() : QMargins();
    // With the margins statCard sets, a widest line of 120 pixels gives 120 + 16 + 12 + 4 = 152.
    // The width follows the texts, so this has to run again whenever they change.
    card->setMinimumWidth(widest + m.left() + m.right() + 4);
}

} // namespace

// The card comes back without a parent and without a click handler; placeCards adds both, along
// with its name and filter value.
QPushButton* statCard(const QString& title, const QString& value, const QString& sub, const QString& accent,
                      bool active)
{
    const UiStyle::Colors c = UiStyle::colors();
    auto* card = new QPushButton;
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(96);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setStyleSheet(statCardSheet(accent, active));
    // Accent and state are kept as properties so that placeCards can tell whether a card still
    // fits without reading its style sheet.
    card->setProperty("statCardAccent", accent);
    card->setProperty("statCardActive", active);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(2);
    const auto addLabel = [&](const QString& text, const QString& style) {
        auto* label = new QLabel(text, card);
        // Plain text shows a "<" or "&" as typed, and keeps the shown line the same as the text
        // fitStatCard measures.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(style);
        // The labels lie over the button; letting the mouse through makes a click or hover on the
        // text count for the card.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    };
    // The order title, value, sub is relied on: placeCards finds the labels by position 0, 1 and 2
    // and rebuilds the cards unless there are exactly three.
    addLabel(title, QStringLiteral("font-size:12px;font-weight:600;color:%1;border:none;background:transparent;")
                        .arg(c.textMuted));
    addLabel(value,
             QStringLiteral("font-size:26px;font-weight:800;color:%1;border:none;background:transparent;").arg(accent));
    addLabel(sub, QStringLiteral("font-size:11px;color:%1;border:none;background:transparent;").arg(c.textMuted));
    // Comes last, since it needs both the layout's margins and all three labels.
    fitStatCard(card);
    return card;
}

// Calls for one grid should pass the same filter box: cards kept in place also keep the click
// connection made when they were built, and that one is bound to the box given then.
void placeCards(QGridLayout* g, const QList<CardSpec>& cards, QComboBox* filter, const QString& namePrefix)
{
    const QString current = filter->currentData().toString();
    // The same cards again (new figures, another one active): the cards in place take the
    // new texts, and a new look only where it changed, instead of being made again.
    bool inPlace = g->count() == cards.size();
    // One card that does not fit ends the loop and makes the whole row be rebuilt. The accent is
    // part of the test because the figure's label has it in its own style sheet, which the update
    // in place leaves alone.
    for (int i = 0; inPlace && i < cards.size(); ++i) {
        QPushButton* card = placedCard(g, i, namePrefix + QString::number(i));
        inPlace = card && card->property("statCardAccent").toString() == cards.at(i).accent
            && card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).size() == 3;
    }
    if (inPlace) {
        for (int i = 0; i < cards.size(); ++i) {
            const CardSpec& c = cards.at(i);
            QPushButton* card = placedCard(g, i, namePrefix + QString::number(i));
            const QList<QLabel*> labels = card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            labels.at(0)->setText(c.title);
            labels.at(1)->setText(c.value);
            labels.at(2)->setText(c.sub);
            fitStatCard(card);
            // An empty filter value is never active, even when the box holds an empty value too,
            // as an entry for "all" may do.
            const bool active = !c.filter.isEmpty() && c.filter == current;
            if (card->property("statCardActive").toBool() != active) {
                card->setStyleSheet(statCardSheet(c.accent, active));
                card->setProperty("statCardActive", active);
            }
            // The click handler reads this property when clicked, so a kept card selects its new
            // value without being connected again.
            card->setProperty("statCardFilter", c.filter);
        }
        return;
    }
    clearLayout(g);
    for (int i = 0; i < cards.size(); ++i) {
        const CardSpec& c = cards.at(i);
        QPushButton* card = statCard(c.title, c.value, c.sub, c.accent, !c.filter.isEmpty() && c.filter == current);
        card->setObjectName(namePrefix + QString::number(i));
        card->setProperty("statCardFilter", c.filter);
        g->addWidget(card, 0, i);
        // Figures arriving on a page in view replace the cards at once, not a pass later
        // with a gap where they stood.
        if (g->parentWidget() && g->parentWidget()->isVisible())
            card->show();
        // With the filter box as context the connection ends when the box is destroyed. The
        // handler keeps no filter value of its own, only the card to ask.
        QObject::connect(card, &QPushButton::clicked, filter, [filter, card] {
            const QString value = card->property("statCardFilter").toString();
            if (value.isEmpty())
                return;
            // With "Low Stock" in the box, a click on that card goes back to entry 0, and a click
            // on another card selects that one's value. The value must be among the box's data:
            // findData gives -1 for an unknown one, which leaves no entry selected.
            if (filter->currentData().toString() == value)
                filter->setCurrentIndex(0);
            else
                filter->setCurrentIndex(filter->findData(value));
        });
    }
}

void clearLayout(QGridLayout* g)
{
    UiStyle::clearLayout(g, true);
}

void styleTable(QTableWidget* t)
{
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    // Without wrapping, a long text is cut with an ellipsis and does not break into a second line
    // inside the 40-pixel row.
    t->setWordWrap(false);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(40);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    t->setSortingEnabled(true);
    // This takes the place of the table's item delegate; a page that sets its own afterwards has
    // to draw the cell backgrounds itself.
    keepCellBackgrounds(t);
}

// Apart from the object name both kinds are the same, so giving the returned button another name
// loses the difference.
QPushButton* toolButton(const QString& text, bool primary)
{
    auto* b = new QPushButton(text);
    b->setObjectName(primary ? QStringLiteral("btnPrimary") : QStringLiteral("btnSecondary"));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(38);
    return b;
}

namespace {

QStringList stockTableHeads(QTableWidget* t)
{
    QStringList heads;
    for (int c = 0; c < t->columnCount(); ++c) {
        // A column without a head item still gives an empty string, so the heads stay in line with
        // the cells below them.
        const QTableWidgetItem* head = t->horizontalHeaderItem(c);
        heads << (head ? head->text() : QString());
    }
    return heads;
}

// The table as the user sees it, written as the export writes its rows.
CsvWriter stockTableCsv(QTableWidget* t)
{
    CsvWriter csv(Pharmacy::StockTable::csvOptions());
    Pharmacy::StockTable::writeCsvHeads(csv, stockTableHeads(t));
    // Rows go out in the order they are sorted in now, and only those the table holds: a table
    // filled with one page gives that page, whereas StockExport writes every row of its plan.
    for (int r = 0; r < t->rowCount(); ++r) {
        Pharmacy::StockTable::Row row;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem* item = t->item(r, c);
            const QVariant shown = item ? item->data(Qt::DisplayRole) : QVariant();
            // The type of the stored value decides: a double, as numItem stores it, is written as
            // a number, anything else by its shown text. A missing item becomes an empty field, so
            // the later columns do not shift.
            row.append(shown.typeId() == QMetaType::Double ? Pharmacy::StockTable::numberCell(shown.toDouble(), -1)
                                                           : Pharmacy::StockTable::textCell(item ? item->text() : QString()));
        }
        Pharmacy::StockTable::writeCsvRow(csv, row);
    }
    return csv;
}

QString stockCsvName(const QString& defName)
{
    // With the year first, files of one base name sort by day in a folder.
    return defName + QLatin1Char('_') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
}

QString askStockCsvPath(QWidget* parent, const QString& fileName)
{
    return Dialogs::getSaveFileName(parent, QObject::tr("Export CSV"), fileName, QObject::tr("CSV files (*.csv)"));
}

void tellStockCsvWritten(QWidget* parent, int rows)
{
    Dialogs::information(parent, QObject::tr("Export"), QObject::tr("Exported %1 row(s).").arg(rows));
}

void tellStockCsvNotWritten(QWidget* parent)
{
    Dialogs::warning(parent, QObject::tr("Export"), QObject::tr("Cannot write file."));
}

} // namespace

QByteArray tableCsv(QTableWidget* t)
{
    return stockTableCsv(t).data();
}

// False stands for a dialog left without a path as well as for a failed write; only the failed
// write has shown a message.
bool exportTableCsv(QWidget* parent, QTableWidget* t, const QString& defName)
{
    const QString path = askStockCsvPath(parent, stockCsvName(defName));
    if (path.isEmpty())
        return false;
    // Saved whole or not at all, so the count is only told for a written file.
    if (!stockTableCsv(t).save(path)) {
        tellStockCsvNotWritten(parent);
        return false;
    }
    tellStockCsvWritten(parent, t->rowCount());
    return true;
}

// Members are initialised in the order the class declares them, and m_progress takes m_line, so
// the label has to stay declared before it.
StockExport::StockExport(QWidget* page, QLabel* countLine, QPushButton* button, const QString& lineName,
                         std::function<StockExportRequest()> request)
    : m_page(page)
    , m_button(button)
    , m_line(new QLabel(page))
    , m_progress(m_line)
    , m_request(std::move(request))
    , m_read(page)
{
    m_line->setObjectName(lineName);
    m_line->setStyleSheet(UiStyle::mutedText());
    // Beside the count line, which gives way to it: the page keeps its height meanwhile.
    if (auto* row = page->findChild<QHBoxLayout*>(countLine->objectName() + QStringLiteral("Row")))
        row->insertWidget(row->indexOf(countLine) + 1, m_line);
    // One button does both jobs, and m_progress tells which is due. The connection hangs on the
    // page while the handler uses this object, so the export has to live as long as the page does.
    QObject::connect(button, &QPushButton::clicked, page, [this] {
        if (m_progress.isRunning()) {
            // Set before the read is told to stop, because finish falls back on this flag when no
            // result arrives.
            m_cancelled = true;
            m_read.cancel();
        }
        else
            start();
    });
}

StockExport::~StockExport()
{
    // The file of an export cut short by the page going is dropped with it.
    m_read.stop();
}

void StockExport::start()
{
    // Asked for before the file dialog, which needs the base name; the plan and the expected count
    // thus belong to the filters as they were at the click.
    StockExportRequest request = m_request();
    const QString path = askStockCsvPath(m_page, stockCsvName(request.baseName));
    if (path.isEmpty())
        return;
    m_cancelled = false;
    m_expected = request.expected;
    // From here on a click on the button means cancel, so this comes before the read is started.
    m_progress.begin(m_button, QObject::tr("Cancel Export"));
    showProgress(0);
    const Pharmacy::StockTable::ExportPlan plan = std::move(request.plan);
    // The first function runs off the interface thread, so it captures only its own copies of path
    // and plan and touches neither the page nor this object. Its answer travels as a map in a
    // QVariant, which finish takes apart under the same three keys.
    m_read.runInSteps(
        [path, plan](const QSqlDatabase& db, const PharmacyBackgroundRead::Steps& steps) {
            const Pharmacy::StockTable::ExportResult r = Pharmacy::StockTable::writeCsvFile(
                db, path, plan, steps.stopped, [&steps](int rows) {
                    if (steps.progress)
                        steps.progress(rows);
                });
            return QVariant(QVariantMap{{QStringLiteral("outcome"), int(r.outcome)},
                                        {QStringLiteral("rows"), r.rows},
                                        {QStringLiteral("error"), r.error}});
        },
        [this](const QVariant& result) { finish(result); }, [this](qint64 done) { showProgress(done); },
        [this] { ended(); }, true);
}

void StockExport::showProgress(qint64 done)
{
    // With 1500 rows done of 12000 an English locale shows "Exporting 1,500 of 12,000 row(s)…";
    // with an expected count of -1 the total is left out.
    const QLocale locale;
    m_progress.tell(m_expected >= 0 ? QObject::tr("Exporting %1 of %2 row(s)…")
                                          .arg(locale.toString(done), locale.toString(m_expected))
                                    : QObject::tr("Exporting %1 row(s)…").arg(locale.toString(done)));
}

// Reached from finish as well as from the end callback given to runInSteps, so one export may come
// through here twice.
void StockExport::ended()
{
    m_progress.end();
}

void StockExport::finish(const QVariant& result)
{
    using Pharmacy::StockTable::ExportOutcome;
    // An invalid result turns into an empty map, and then the default chosen below decides the
    // outcome.
    const QVariantMap r = result.toMap();
    // No answer at all: the export's connection could not be opened, or it was stopped before
    // it began. An answer after Cancel is still told: a file written just before the stop
    // was seen is there.
    const auto outcome = ExportOutcome(
        r.value(QStringLiteral("outcome"), int(m_cancelled ? ExportOutcome::Cancelled : ExportOutcome::ReadFailed))
            .toInt());
    // Done before any message, so the button and the progress line are already back at rest while
    // the dialog is open.
    ended();
    switch (outcome) {
    case ExportOutcome::Written:
        tellStockCsvWritten(m_page, r.value(QStringLiteral("rows")).toInt());
        break;
    case ExportOutcome::WriteFailed:
        tellStockCsvNotWritten(m_page);
        break;
    case ExportOutcome::ReadFailed:
        Dialogs::warning(m_page, QObject::tr("Export"), QObject::tr("Cannot read the rows to export."));
        break;
    // No message here, as the user stopped the export by hand.
    case ExportOutcome::Cancelled:
        break;
    }
}

void countBatchesInBackground(PharmacyBackgroundRead& read, const Pharmacy::StockReads::BatchFilter& filter,
                              std::function<void(int count)> apply, std::function<void()> ended)
{
    // The scope is read on the calling thread and carried over by value; the worker puts it in
    // force for its own read through UseScope, so a later change on the page does not reach a
    // count under way.
    const Pharmacy::StockReads::Scope scope = Pharmacy::StockReads::Scope::current();
    read.run(
        [scope, filter](const QSqlDatabase& db) {
            const Pharmacy::StockReads::UseScope use(scope);
            int count = 0;
            // A failed read may leave any number behind, so it is set to 0. For `apply` a failure
            // therefore looks the same as no matching batch.
            if (!Pharmacy::StockReads::batchCount(db, filter, &count))
                count = 0;
            return QVariant(count);
        },
        [apply](const QVariant& result) { apply(result.toInt()); }, std::move(ended));
}

void showCountingPager(ListPageKit::Pager& pager, int rowsOnPage)
{
    const int page = pager.page;
    // The pager is given a provisional total. At offset 100 with 50 rows to a page, a full page
    // gives 100 + 50 + 1 = 151 and so one further page; 30 rows give 130, which makes this page
    // the last.
    pager.show(pager.offset() + rowsOnPage + (rowsOnPage >= pager.pageSize ? 1 : 0));
    // Replaces the text the provisional total produced, which would state a number of pages not
    // yet known. Pages count from 0 inside, so page 2 reads "Page 3".
    if (pager.bar.info)
        pager.bar.info->setText(QStringLiteral("Page %1").arg(page + 1));
}

StockPageFrame buildPageTop(QWidget* page, const QList<QPushButton*>& tools)
{
    StockPageFrame f;
    f.root = UiStyle::pageLayout(page);
    f.root->setSpacing(14);
    auto* header = new QHBoxLayout;
    f.summary = new QLabel(page);
    f.summary->setStyleSheet(UiStyle::mutedText());
    f.summary->setWordWrap(true);
    // The caption takes all spare width, which pushes the tool buttons to the right edge in the
    // order given.
    header->addWidget(f.summary, 1);
    for (QPushButton* b : tools) {
        b->setParent(page);
        header->addWidget(b);
    }
    f.root->addLayout(header);
    f.cards = new QGridLayout;
    f.cards->setSpacing(12);
    f.root->addLayout(f.cards);
    // The bar is made here but not yet put into the root layout; finishFilterBar does that, so a
    // page that skips that call has no bar in its column.
    f.bar = UiStyle::makeToolbar(page);
    f.filters = new QHBoxLayout(f.bar);
    f.filters->setContentsMargins(16, 12, 16, 12);
    f.filters->setSpacing(12);
    return f;
}

// Call it after the page has added its own fields: the button goes to the end of the row, and the
// bar takes the next place in the root layout. The button is not connected to anything yet; that
// is left to the caller.
QPushButton* finishFilterBar(const StockPageFrame& frame)
{
    auto* clearBox = new QVBoxLayout;
    // The stretch above the button pushes it to the bottom of its column.
    clearBox->addStretch(1);
    QPushButton* clear = toolButton(QObject::tr("Clear"), false);
    clear->setParent(frame.bar);
    clearBox->addWidget(clear);
    frame.filters->addLayout(clearBox);
    // Compact fields leave the table its rows on a 720-pixel window.
    ListPageKit::compactFields(frame.bar);
    frame.root->addWidget(frame.bar);
    return clear;
}

QLabel* addPagedFooter(QWidget* page, QVBoxLayout* root, ListPageKit::Pager& pager, const QString& barName,
                       const QString& countName, int pageSize)
{
    pager.bar = ListPageKit::buildPageBar(page, barName);
    {
        // Signals are held back so that this first choice does not look like the user changing the
        // page size.
        const QSignalBlocker block(pager.bar.pageSize);
        // `pageSize` should be one of the box's entries; for any other findData gives -1 and the
        // box shows none.
        pager.bar.pageSize->setCurrentIndex(pager.bar.pageSize->findData(pageSize));
    }
    // The shop-wide field look would leave the page-size box too narrow for "100".
    ListPageKit::compactFields(pager.bar.frame);
    pager.pageSize = pageSize;
    auto* bottom = new QHBoxLayout;
    // StockExport looks this row up by the count line's name plus "Row" to place its progress
    // line, so both names have to change together.
    bottom->setObjectName(countName + QStringLiteral("Row"));
    auto* count = new QLabel(page);
    count->setObjectName(countName);
    count->setStyleSheet(UiStyle::mutedText());
    // The paging bar keeps its width; the count line gives way on a narrow window.
    count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(count, 1);
    bottom->addWidget(pager.bar.frame);
    root->addLayout(bottom);
    return count;
}

namespace {

class StockCellBackgroundDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant brush = index.data(Qt::BackgroundRole);
        // Cells without a background role are left to the base class, and selected ones too, so
        // that the selection colour is not covered.
        if (brush.canConvert<QBrush>() && !(option.state & QStyle::State_Selected))
            painter->fillRect(option.rect, brush.value<QBrush>());
        // Runs after the fill, so the text is drawn on top of the colour.
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

void keepCellBackgrounds(QTableWidget* t)
{
    // The table does not take ownership of a delegate set on it; having the table as parent is
    // what deletes it.
    t->setItemDelegate(new StockCellBackgroundDelegate(t));
}

QString isoOr(const QVariant& v)
{
    return Pharmacy::StockTable::dateText(v);
}

} // namespace PharmacyStockKit
