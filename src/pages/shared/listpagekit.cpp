/*
 * Supplies the shared parts of a list page: title row, toolbar, styled table, cells, action menus,
 * page bar and export helpers. A page builds its widgets with the add functions, then on each
 * reload clears the table, fills it and tells its Pager how many rows exist. The Pager holds the
 * page number, page size and total, and its buttons change these before calling the page's reload
 * function. Two small event-filter objects at the end keep combo boxes and one table column wide
 * enough as styles, fonts and sizes change; they belong to the widget they watch.
 */
#include "pages/shared/listpagekit.h"

#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QStandardPaths>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ListPageKit {

PageBar buildPageBar(QWidget* parent, const QString& objectName)
{
    PageBar bar;
    bar.frame = new QFrame(parent);
    bar.frame->setObjectName(objectName);
    bar.frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background:#ffffff; border:1px solid #e2e8f0; border-radius:10px; }").arg(objectName));
    auto* row = new QHBoxLayout(bar.frame);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* rowsLabel = new QLabel(QStringLiteral("Rows per page:"), bar.frame);
    rowsLabel->setStyleSheet(QStringLiteral("QLabel { color:#64748b; font-size:12px; background:transparent; }"));
    bar.pageSize = new QComboBox(bar.frame);
    // The number is stored as item data as well, because Pager::resize() reads the data and not
    // the shown text.
    for (int n : {10, 25, 50, 100})
        bar.pageSize->addItem(QString::number(n), n);
    // Starts at 25 rows, the same size Pager::resize() falls back to. It is set before
    // Pager::wire() connects the box, so it causes no reload.
    bar.pageSize->setCurrentIndex(1);
    // As wide as its longest choice needs under whatever sheet the page puts on it: the
    // window's padding and arrow took all but 6 px of a fixed 80 and cut "25".
    bar.pageSize->setFixedWidth(80);
    keepChoicesWhole(bar.pageSize, 80, true);
    bar.prev = new QPushButton(QStringLiteral("‹ Prev"), bar.frame);
    bar.info = new QLabel(QStringLiteral("Page 1 of 1"), bar.frame);
    bar.info->setAlignment(Qt::AlignCenter);
    bar.info->setMinimumWidth(120);
    bar.info->setStyleSheet(
        QStringLiteral("QLabel { color:#334155; font-size:13px; font-weight:600; background:transparent; }"));
    bar.next = new QPushButton(QStringLiteral("Next ›"), bar.frame);
    for (QPushButton* b : {bar.prev, bar.next}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumWidth(80);
        b->setStyleSheet(QStringLiteral(
            "QPushButton { background:#fff; color:#1e40af; border:1px solid #bfdbfe; border-radius:8px; font-size:12px; "
            "font-weight:600; padding:6px 12px; } QPushButton:hover { background:#eff6ff; } "
            "QPushButton:disabled { color:#94a3b8; border-color:#e2e8f0; }"));
    }
    bar.pageSize->setObjectName(QStringLiteral("pageSize"));
    bar.prev->setObjectName(QStringLiteral("pagePrev"));
    bar.info->setObjectName(QStringLiteral("pageInfo"));
    bar.next->setObjectName(QStringLiteral("pageNext"));
    row->addWidget(rowsLabel);
    row->addWidget(bar.pageSize);
    row->addStretch();
    row->addWidget(bar.prev);
    row->addWidget(bar.info);
    row->addWidget(bar.next);
    return bar;
}

// Works out which rows a page covers, with `page` counted from 0 and the row numbers from 1. For
// 53 rows at 25 per page, pages is (53 + 24) / 25 = 3; asking for page 5 is pulled back to 2,
// which covers rows 51 to 53. An empty list still has one page, and first and last keep their
// initial values.
Window window(int total, int pageSize, int page)
{
    Window w;
    total = qMax(0, total);
    pageSize = qMax(1, pageSize);
    w.pages = qMax(1, (total + pageSize - 1) / pageSize);
    w.page = qMax(0, qMin(page, w.pages - 1));
    if (total > 0) {
        w.first = w.page * pageSize + 1;
        w.last = qMin(total, (w.page + 1) * pageSize);
    }
    return w;
}

// Call this once the real total is known; it ends the state that showAtLeast() begins. The clamped
// page is stored back, so when deletions have removed the last page the next load asks for one
// that exists.
void Pager::show(int totalRows)
{
    countPending = false;
    total = qMax(0, totalRows);
    const Window w = window(total, pageSize, page);
    page = w.page;
    if (bar.info)
        bar.info->setText(LanguageManager::currentText(QStringLiteral("Page %1 of %2")).arg(w.page + 1).arg(w.pages));
    if (bar.prev)
        bar.prev->setEnabled(w.page > 0);
    if (bar.next)
        bar.next->setEnabled(w.page + 1 < w.pages);
    if (!countLabel)
        return;
    // The counts are filled in after the words are put into the window's language, so the
    // pass never meets a figure it has no phrase for.
    const QString shownNoun = LanguageManager::currentText(noun);
    // The noun is the last value put in, so a percent sign inside it cannot be taken for a
    // placeholder by a later arg().
    if (total == 0)
        countLabel->setText(LanguageManager::currentText(QStringLiteral("0 %1")).arg(shownNoun));
    else
        countLabel->setText(LanguageManager::currentText(QStringLiteral("%1–%2 of %3 %4"))
                                .arg(w.first)
                                .arg(w.last)
                                .arg(total)
                                .arg(shownNoun));
}

// Shows a first page before the full count is known, with the number of rows on screen as a lower
// bound: 25 rows read as "1–25 of 25+". It puts the pager back on page 0, so it fits only the
// first page. A later show() replaces these figures.
void Pager::showAtLeast(int shownRows)
{
    countPending = true;
    page = 0;
    total = qMax(0, shownRows);
    if (bar.info)
        bar.info->setText(LanguageManager::currentText(QStringLiteral("Page %1")).arg(1));
    if (bar.prev)
        bar.prev->setEnabled(false);
    // The number of pages is unknown here, so Next stays open as long as there is at least one
    // row.
    if (bar.next)
        bar.next->setEnabled(total > 0);
    if (!countLabel)
        return;
    countLabel->setText(LanguageManager::currentText(QStringLiteral("%1–%2 of %3+ %4"))
                            .arg(total > 0 ? 1 : 0)
                            .arg(total)
                            .arg(total)
                            .arg(LanguageManager::currentText(noun)));
}

// Moves the page number and loads nothing; the result tells the caller whether a reload is needed.
// forward() follows the same rule.
bool Pager::back()
{
    if (page <= 0)
        return false;
    --page;
    return true;
}

bool Pager::forward()
{
    // While the count is pending, total holds just the rows on screen and would make the first
    // page look like the last. The step is allowed unchecked, and the next show() pulls the page
    // back if it went too far.
    if (countPending && total > 0) {
        ++page;
        return true;
    }
    // With 53 rows at 25 per page there are 3 pages, so from page 2 the test 3 >= 3 stops the
    // move.
    if (page + 1 >= window(total, pageSize, page).pages)
        return false;
    ++page;
    return true;
}

// Goes back to the first page, since the old page number would point at different rows under the
// new size.
void Pager::resize()
{
    const int size = bar.pageSize ? bar.pageSize->currentData().toInt() : 0;
    pageSize = size > 0 ? size : 25;
    page = 0;
}

// The bar must already be built. The handlers keep a plain pointer to this Pager, so it must stay
// at the same address for as long as the connections live; they end when `owner` is destroyed.
// `reload` is copied into each handler.
void Pager::wire(QObject* owner, const std::function<void()>& reload)
{
    QObject::connect(bar.prev, &QPushButton::clicked, owner, [this, reload] {
        if (back())
            reload();
    });
    QObject::connect(bar.next, &QPushButton::clicked, owner, [this, reload] {
        if (forward())
            reload();
    });
    // This signal also fires when code changes the index, so setting the box from code after this
    // point reloads the page as well.
    QObject::connect(bar.pageSize, &QComboBox::currentIndexChanged, owner, [this, reload] {
        resize();
        reload();
    });
}

QLabel* addTitleRow(QVBoxLayout* lay, QWidget* parent, const QString& title, const QString& countName,
                    const QString& countText)
{
    auto* header = new QHBoxLayout;
    auto* titleLabel = new QLabel(title, parent);
    titleLabel->setStyleSheet(UiStyle::pageTitle());
    auto* count = new QLabel(countText, parent);
    count->setObjectName(countName);
    count->setStyleSheet(UiStyle::mutedText());
    header->addWidget(titleLabel);
    header->addStretch();
    header->addWidget(count);
    lay->addLayout(header);
    return count;
}

// The search field takes all the spare width through its stretch of 1. Buttons added later through
// the returned Toolbar line up to its right at their own width.
Toolbar addToolbar(QVBoxLayout* lay, QWidget* parent, const QString& searchName, const QString& placeholder)
{
    Toolbar bar;
    bar.frame = UiStyle::makeToolbar(parent);
    bar.tools = new QHBoxLayout(bar.frame);
    bar.tools->setContentsMargins(12, 10, 12, 10);
    bar.tools->setSpacing(10);
    bar.search = new QLineEdit(bar.frame);
    bar.search->setObjectName(searchName);
    bar.search->setPlaceholderText(placeholder);
    bar.search->setClearButtonEnabled(true);
    bar.tools->addWidget(bar.search, 1);
    lay->addWidget(bar.frame);
    return bar;
}

namespace {

// Shared by the export and new buttons. Each is passed to the permission gate under the page's
// module and its own action name before it joins the toolbar.
QPushButton* registerToolButton(const Toolbar& bar, const QString& text, const QString& module, const QString& action)
{
    auto* button = new QPushButton(text, bar.frame);
    button->setFixedHeight(38);
    button->setCursor(Qt::PointingHandCursor);
    gateWidget(button, module, action);
    bar.tools->addWidget(button);
    return button;
}

} // namespace

QPushButton* addExportButton(const Toolbar& bar, const QString& module)
{
    QPushButton* button = registerToolButton(bar, QStringLiteral("⬇ Export"), module, QStringLiteral("export"));
    button->setStyleSheet(exportButtonStyle());
    return button;
}

QPushButton* addNewButton(const Toolbar& bar, const QString& text, const QString& module)
{
    QPushButton* button = registerToolButton(bar, text, module, QStringLiteral("create"));
    button->setObjectName(QStringLiteral("btnPrimary"));
    return button;
}

// The bar is assigned before wire() because wire() connects to its widgets. The noun is kept
// untranslated; show() and showAtLeast() translate it each time they write the count. Neither
// count nor buttons are brought up to date here, which is left to the page's first load.
void addPager(Pager& pager, QVBoxLayout* lay, QWidget* parent, const QString& barName, QLabel* countLabel,
              const QString& noun, QObject* owner, const std::function<void()>& reload)
{
    pager.bar = buildPageBar(parent, barName);
    pager.countLabel = countLabel;
    pager.noun = noun;
    lay->addWidget(pager.bar.frame);
    pager.wire(owner, reload);
}

// The row must have been filled by putNumberAndId(). The message row of showEmptyRow() has no item
// in column 1, so idAt() returns an empty id and a double click there opens nothing.
void openRowsOnDoubleClick(QTableWidget* table, QObject* owner, const std::function<void(const QString& id)>& open)
{
    QObject::connect(table, &QTableWidget::cellDoubleClicked, owner, [table, open](int row, int) {
        const QString id = idAt(table, row);
        if (!id.isEmpty())
            open(id);
    });
}

// Stopping the timer drops a search still waiting to run, which would otherwise load the page a
// second time right after this reload. A null timer is allowed, for pages without a search.
void clearForReload(QTableWidget* table, QTimer* searchPause)
{
    if (searchPause)
        searchPause->stop();
    // Undoes the span showEmptyRow() lays over row 0, so the new rows start as single cells.
    table->clearSpans();
    table->setRowCount(0);
}

// Widths are matched to headers by position; surplus ones are ignored, and a width of 0 or less
// leaves the column at its default. `stretchColumn` and `fixedColumn` must be existing columns.
void setUpTable(QTableWidget* table, const QStringList& headers, const QList<int>& widths, int stretchColumn,
                int fixedColumn)
{
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // With in-place editing off, a double click is free to open the record.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setVisible(false);
    // A row of 46 px leaves room for the 30 px high button from actionsButton().
    table->verticalHeader()->setDefaultSectionSize(46);
    table->verticalHeader()->setMinimumSectionSize(40);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(48);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < widths.size() && c < headers.size(); ++c) {
        if (widths.at(c) > 0)
            table->setColumnWidth(c, widths.at(c));
    }
    // These two modes have to follow the call that makes the whole header Interactive, because
    // that call sets the mode of all sections and would wipe them out.
    header->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(fixedColumn, QHeaderView::Fixed);
}

// Puts a message in place of records. The columns must be set up first, as the span is taken from
// the column count. The item has no flags, so it can be neither selected nor activated.
void showEmptyRow(QTableWidget* table, const QString& text)
{
    table->setRowCount(1);
    // A cell is a record the window's pass leaves alone; this one is the page's own words.
    auto* item = new QTableWidgetItem(LanguageManager::currentText(text));
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::NoItemFlags);
    table->setItem(0, 0, item);
    table->setSpan(0, 0, 1, table->columnCount());
}

// Fixes the layout idAt() relies on: running number in column 0, record id in column 1. The id is
// stored under Qt::UserRole too, so the lookup does not depend on the text shown in the cell.
void putNumberAndId(QTableWidget* table, int row, int number, const QString& id)
{
    QTableWidgetItem* sl = cell(QString::number(number), true);
    sl->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 0, sl);
    QTableWidgetItem* idItem = cell(id, true);
    idItem->setData(Qt::UserRole, id);
    table->setItem(row, 1, idItem);
}

// Returns an empty string for a row without an item in column 1, such as the message row or a row
// number outside the table.
QString idAt(const QTableWidget* table, int row)
{
    const QTableWidgetItem* item = table->item(row, 1);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// The tooltip repeats the text because word wrap is off and a narrow column cuts it short. The
// caller owns the item until setItem() hands it to a table.
QTableWidgetItem* cell(const QString& text, bool bold)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

// The menu is a child of the button and goes when the button does. It starts empty and is handed
// out through `menu`, which may be null. The button has no parent until the caller places it, for
// example as a cell widget.
QPushButton* actionsButton(QMenu** menu)
{
    auto* button = new QPushButton(QStringLiteral("Actions  ▾"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(94, 30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:7px; "
        "font-size:12px; font-weight:bold; } QPushButton:hover { background:#DBEAFE; border-color:#93C5FD; }"
        // The caption carries its own arrow.
        "QPushButton::menu-indicator { image: none; width: 0; }"));
    auto* m = new QMenu(button);
    styleMenu(m);
    button->setMenu(m);
    if (menu)
        *menu = m;
    return button;
}

void styleMenu(QMenu* menu)
{
    // QMenu does not show the tooltips of its actions unless this is switched on.
    menu->setToolTipsVisible(true);
    // The rule for an item both disabled and selected keeps a greyed entry from taking on the blue
    // highlight when the pointer is over it.
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background:#ffffff; border:1px solid #e2e8f0; border-radius:8px; padding:6px; }"
        "QMenu::item { padding:8px 26px 8px 14px; border-radius:6px; color:#0f172a; font-size:13px; }"
        "QMenu::item:selected { background:#eff6ff; color:#1d4ed8; }"
        "QMenu::item:disabled { color:#94a3b8; }"
        "QMenu::item:disabled:selected { background:#f8fafc; color:#94a3b8; }"
        "QMenu::separator { height:1px; background:#e2e8f0; margin:4px 8px; }"));
}

QWidget* pill(const QString& text, const QString& background, const QString& foreground, bool centred)
{
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(6, 0, 6, 0);
    auto* label = new QLabel(text, holder);
    // Pills show what was typed into a record: never read it as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // The room around the word is a margin of the label rather than padding in its sheet,
    // and the width is taken from the styled font: the plain size hint clipped the word at
    // both ends.
    label->setContentsMargins(8, 3, 8, 3);
    label->setStyleSheet(QStringLiteral("QLabel { background:%1; color:%2; border-radius:10px; "
                                        "font-size:12px; font-weight:600; }")
                             .arg(background, foreground));
    // The style sheet's font reaches the label only when it is polished. Without this the next
    // line would measure the text in the default font.
    label->ensurePolished();
    // A word 50 px wide gets 50 + 16 + 4 = 70 px: the two side margins of 8 and a little slack.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 2 * 8 + 4);
    // A stretch on the right alone keeps the pill at the left of its cell; one on each side
    // centres it.
    if (centred)
        row->addStretch();
    row->addWidget(label);
    row->addStretch();
    return holder;
}

QString exportButtonStyle()
{
    return QStringLiteral("QPushButton { background:#fff; color:#0f766e; border:1px solid #99f6e4; border-radius:8px; "
                          "font-size:13px; font-weight:600; padding:6px 14px; }QPushButton:hover { background:#f0fdfa; }");
}

// Gives the fields below `root` a sheet of their own, replacing the one they had. The callback
// receives the class name so it can write a selector for that class. `root` itself is not touched,
// and fields added afterwards are not covered.
void styleFields(QWidget* root, const std::function<QString(const QString& className)>& sheetFor)
{
    if (!root)
        return;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        QWidget* parent = edit->parentWidget();
        // Editable combo boxes and spin boxes contain a line edit of their own. Styling it as a
        // separate field would put a second padding and height inside the outer one.
        if (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent))
            continue;
        edit->setStyleSheet(sheetFor(QStringLiteral("QLineEdit")));
    }
    for (QComboBox* box : root->findChildren<QComboBox*>())
        box->setStyleSheet(sheetFor(QStringLiteral("QComboBox")));
    // The search finds subclasses as well, such as date edits, so the name is taken from the
    // object itself rather than fixed here.
    for (QAbstractSpinBox* spin : root->findChildren<QAbstractSpinBox*>())
        spin->setStyleSheet(sheetFor(QLatin1String(spin->metaObject()->className())));
}

void compactFields(QWidget* root)
{
    if (!root)
        return;
    styleFields(root, [](const QString& className) {
        return QStringLiteral("%1 { min-height: 22px; padding: 3px 8px; font-size: 13px; }").arg(className);
    });
    // styleFields() does not reach multi-line editors. QPlainTextEdit does not derive from
    // QTextEdit, so each needs its own search.
    for (QPlainTextEdit* text : root->findChildren<QPlainTextEdit*>())
        text->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: 4px 8px; font-size: 13px; }"));
    for (QTextEdit* text : root->findChildren<QTextEdit*>())
        text->setStyleSheet(QStringLiteral("QTextEdit { padding: 4px 8px; font-size: 13px; }"));
}

CsvWriter::Options csvOptions()
{
    CsvWriter::Options options;
    options.byteOrderMark = true;
#ifdef Q_OS_WIN
    options.lineEnd = CsvWriter::LineEnd::CrLf;
#else
    options.lineEnd = CsvWriter::LineEnd::Lf;
#endif
    return options;
}

QString askExportPath(QWidget* parent, const QString& title, const QString& fileName)
{
    // A bare name: the dialog starts in the shop's save folder.
    return Dialogs::getSaveFileName(parent, title, fileName, QStringLiteral("CSV Files (*.csv)"));
}

// The pattern must contain %1. The stamp is local time with the largest unit first, so names built
// from one pattern sort by time; two made within the same second are equal.
QString stampedFileName(const QString& pattern)
{
    return pattern.arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

// Hands out a stopped timer owned by `owner`. The page connects its timeout and starts it on each
// keystroke; starting it again begins the wait anew, so the search runs once typing pauses.
// clearForReload() can cancel it.
QTimer* searchPause(QWidget* owner)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(kSearchPauseMs);
    return timer;
}

} // namespace ListPageKit

namespace {

// See ListPageKit::keepChoicesWhole.
class ListChoicesWhole : public QObject
{
public:
    // Being a child of the box, the filter lives exactly as long as the box, so m_box needs no
    // null check.
    ListChoicesWhole(QComboBox* box, int least, bool fixed)
        : QObject(box)
        , m_box(box)
        , m_least(least)
        , m_fixed(fixed)
    {
        box->installEventFilter(this);
    }

    // Measures again and sets the width if it has changed. A fixed box gets exactly that width,
    // while others get it as a minimum and may still grow with their layout.
    void apply()
    {
        const int width = std::max(m_least, neededWidth());
        if (m_fixed) {
            // Comparing both limits first avoids setting an unchanged width again on each show or
            // style event.
            if (m_box->minimumWidth() != width || m_box->maximumWidth() != width)
                m_box->setFixedWidth(width);
            return;
        }
        if (width == m_box->minimumWidth())
            return;
        m_box->setMinimumWidth(width);
        for (QWidget* p = m_box->parentWidget(); p; p = p->parentWidget()) {
            if (auto* view = qobject_cast<QTableView*>(p)) {
                // A box inside a table may now be wider than its column. The refit waits for the
                // event loop, so it runs after the current event is handled, and it is dropped if
                // the view is destroyed before then.
                QTimer::singleShot(0, view, [view] { ColumnFit::refit(view); });
                break;
            }
        }
    }

protected:
    // A style or font change alters both the text width and the room the frame and arrow take,
    // hence the new measurement. Entries added later are counted at the next of these events. The
    // event is passed on, so the box still handles it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box
            && (event->type() == QEvent::Show || event->type() == QEvent::StyleChange
                || event->type() == QEvent::FontChange))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    // The longest entry, in either language, and what the box's style keeps for its frame,
    // padding and arrow, read off a trial width.
    int neededWidth() const
    {
        int longest = 0;
        const QFontMetrics metrics = m_box->fontMetrics();
        for (int i = 0; i < m_box->count(); ++i) {
            const QString text = m_box->itemText(i);
            longest = std::max({longest, metrics.horizontalAdvance(text),
                                metrics.horizontalAdvance(LanguageManager::currentText(text))});
        }
        // The trial width only has to be larger than the frame and arrow. If the style leaves a
        // 360 px edit field out of 400, the surroundings take 40; with a longest entry of 30 the
        // result is 30 + 40 + 6 = 76, and apply() raises that to the least width if it is larger.
        constexpr int kTrial = 400;
        QStyleOptionComboBox option;
        option.initFrom(m_box);
        option.editable = m_box->isEditable();
        option.frame = m_box->hasFrame();
        option.rect = QRect(0, 0, kTrial, std::max(m_box->height(), 30));
        const QRect field =
            m_box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_box);
        return longest + std::max(0, kTrial - field.width()) + 6;
    }

    QComboBox* m_box;
    int m_least;
    bool m_fixed;
};

} // namespace

// Applies the width at once and again on later changes. Call it once per box, since each call adds
// another filter with its own limits. A null box is ignored.
void ListPageKit::keepChoicesWhole(QComboBox* box, int least, bool fixed)
{
    if (!box)
        return;
    (new ListChoicesWhole(box, least, fixed))->apply();
}

namespace {

// See ListPageKit::keepColumnRoom.
class ListColumnRoom : public QObject
{
public:
    ListColumnRoom(QTableWidget* table, int column, int minimum)
        : QObject(table)
        , m_table(table)
        , m_column(column)
        , m_minimum(minimum)
    {
        table->viewport()->installEventFilter(this);
        // Resizing the watched column itself is skipped, because fit() resizes it and would
        // otherwise call itself again through this signal.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
            if (section != m_column)
                fit();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table->viewport() && event->type() == QEvent::Resize)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Gives the column whatever the visible others leave. In a viewport of 900 with 620 used
    // elsewhere it gets 280; with 800 used and a minimum of 200 it gets 200, and the table is then
    // wider than its viewport.
    void fit()
    {
        QHeaderView* header = m_table->horizontalHeader();
        int others = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (c != m_column && !header->isSectionHidden(c))
                others += header->sectionSize(c);
        }
        // The viewport's own width leaves out a vertical scroll bar already.
        const int width = std::max(m_minimum, m_table->viewport()->width() - others);
        if (header->sectionSize(m_column) != width)
            header->resizeSection(m_column, width);
    }

    QTableWidget* m_table;
    int m_column;
    int m_minimum;
};

} // namespace

// The helper belongs to the table and needs no further handling. It does not fit the column at
// once; the first fit comes when the viewport or another column is resized.
void ListPageKit::keepColumnRoom(QTableWidget* table, int column, int minimum)
{
    new ListColumnRoom(table, column, minimum);
}
