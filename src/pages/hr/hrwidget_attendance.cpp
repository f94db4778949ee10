// The Attendance page: the daily sheet of one date, a page of the branch's employees at a
// time, each row with its four painted status marks; a click stores the mark at once.

#include "pages/hr/hrwidget.h"
#include "ui/languagemanager.h"

#include "data/hr/hrattendance.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hrleaves.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "pages/shared/actionprogress.h"
#include "ui/dialogs.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Status i of HrAttendance::statuses() sits in column kDailyTextColumns + i. The offset is added
// when the items are filled and painted and taken off again when a cell is picked, so column 7 is
// status index 2. A text column more or less needs this count, the headers, the widths and the
// row's text list changed together.
constexpr int kDailyTextColumns = 5;
// How many refused employees a bulk mark names before it only counts the rest.
constexpr int kDailyRefusalsNamed = 8;
// Whether a status cell's row holds a mark, kept on the cell's item; the cell's check state
// says whether the row's mark is the cell's status.
constexpr int kDailyMarkedRole = Qt::UserRole + 70;

const char kDailySheetStyle[] =
    "QTableWidget { background:#ffffff; gridline-color:#e2e8f0; border:1px solid #e2e8f0; border-radius:8px; }"
    "QTableWidget::item { padding:0px 2px; }"
    "QHeaderView::section { background:#f1f5f9; color:#334155; font-size:12px; font-weight:bold; border:none; "
    "border-bottom:1px solid #e2e8f0; padding:4px 2px; }";

// The item is enabled and nothing else: it can be the current cell, but not be selected or edited.
QTableWidgetItem* dailyTextItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// The cell shows no text, so the status name goes into the accessible text, where a screen reader
// finds it. The marked role is left unset here; paintDailyRow sets it, and until then the delegate
// treats the cell as an ordinary one.
QTableWidgetItem* dailyMarkItem(const QString& status)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(Qt::AccessibleTextRole, status);
    return item;
}

// The status cells of the daily sheet: a round mark painted on the row's colour (purple
// until the row is marked, then white), the row's status filled in. A click on the cell, or
// Space or Return on the current one, picks that status; the page stores it. A page of rows
// is then its items alone: no button, layout and style per cell.
class DailyMarkDelegate : public QStyledItemDelegate
{
public:
    using Pick = std::function<void(int row, int statusIndex)>;

    // The table is the delegate's parent and so deletes it. The pointer is kept besides to ask the
    // table for the keyboard focus while painting.
    DailyMarkDelegate(QTableView* table, Pick pick)
        : QStyledItemDelegate(table)
        , m_table(table)
        , m_pick(std::move(pick))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The presence of the role, not its value, tells a status cell: false is an unmarked row,
        // while an invalid value hands the cell to the standard painting.
        const QVariant markedData = index.data(kDailyMarkedRole);
        if (!markedData.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool marked = markedData.toBool();
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        painter->save();
        // These are the two backgrounds paintDailyRow gives the text cells, #ffffff and #800080. A
        // colour changed in one place only would split the row in two.
        painter->fillRect(option.rect, marked ? QColor(0xff, 0xff, 0xff) : QColor(0x80, 0x00, 0x80));
        painter->setRenderHint(QPainter::Antialiasing);
        // 18 pixels inside a 2-pixel ring.
        QRectF ring(0, 0, 22, 22);
        // A 2-pixel pen straddles its path by one pixel on each side. Drawn on the 22-pixel square
        // drawn in by 1, the path is 20 wide, the stroke reaches out to 22 and the inside is left
        // at 18.
        ring.moveCenter(QRectF(option.rect).center());
        QColor border;
        QBrush fill = Qt::NoBrush;
        if (!marked) {
            border = QColor(0xff, 0xff, 0xff);
            if (checked)
                fill = QColor(0xff, 0xff, 0xff);
        } else if (checked) {
            border = QColor(0x0f, 0x76, 0x6e);
            fill = border;
        } else {
            border = QColor(0x64, 0x74, 0x8b);
            fill = QColor(0xff, 0xff, 0xff);
        }
        painter->setPen(QPen(border, 2));
        painter->setBrush(fill);
        painter->drawEllipse(ring.adjusted(1, 1, -1, -1));
        // The focus frame shows the arrow keys' position, as the table selects nothing. It is
        // drawn without antialiasing to keep the dots sharp. drawRect reaches one pixel further
        // right and down than its width and height, hence -3 against 2: in a rectangle 56 wide it
        // covers pixels 2 to 53, which leaves two free on either side.
        if ((option.state & QStyle::State_HasFocus) && m_table->hasFocus()) {
            painter->setRenderHint(QPainter::Antialiasing, false);
            QPen dots(marked ? QColor(0x0f, 0x76, 0x6e) : QColor(0xff, 0xff, 0xff), 1, Qt::DotLine);
            painter->setPen(dots);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(2, 2, -3, -3));
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Text cells and rows without the role keep the standard handling.
        if (!index.data(kDailyMarkedRole).isValid())
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        // True means the event is used up. The view passes events here before it looks at its edit
        // triggers, so the cells react although editing is switched off.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Press and double-click are claimed but pick nothing; the release does that. A
            // double-click left unclaimed would make the view emit activated, which is connected
            // to pick as well.
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Letting go outside the cell drops the click, so a press can still be taken back by
            // moving away.
            if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
                return false;
            pick(index);
            return true;
        }
        // Return is not handled here: the view reports it through its activated signal, which
        // buildAttendancePage connects to pick.
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select)
                return false;
            pick(index);
            return true;
        }
        default:
            return false;
        }
    }

    // A click, Space, or Return on the current cell (the view's "activated").
    void pick(const QModelIndex& index) const
    {
        // The role is checked again because the activated signal does not pass through
        // editorEvent. The callback gets an index into the statuses, not a column: column 5 gives
        // 0.
        if (m_pick && index.isValid() && index.data(kDailyMarkedRole).isValid())
            m_pick(index.row(), index.column() - kDailyTextColumns);
    }

private:
    QTableView* m_table;
    Pick m_pick;
};

// One line per refused employee (the first of the reason's lines), the rest counted.
QString dailyRefusalList(const HrAttendance::Batch& batch)
{
    // With 11 refused employees this gives eight named lines and "… and 3 more."; with eight or
    // fewer the last line is left out. Both values go into one arg call, so a percent sign with a
    // digit in a name is not taken for a placeholder.
    QStringList lines;
    for (int i = 0; i < batch.refused.size() && i < kDailyRefusalsNamed; ++i)
        lines << QStringLiteral("• %1: %2").arg(batch.refused.at(i).first,
                                                batch.refused.at(i).second.text.section(QLatin1Char('\n'), 0, 0));
    if (batch.refused.size() > kDailyRefusalsNamed)
        lines << QStringLiteral("… and %1 more.").arg(batch.refused.size() - kDailyRefusalsNamed);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Builds the widgets and their connections but reads no attendance: the rows come with the first
// loadDailySheet. The signals are connected last, so setting up the date field does not start a
// load.
QWidget* HRWidget::buildAttendancePage()
{
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    QWidget* page = HrKit::sectionPage(takeSectionPage(), &c, QStringLiteral("🕘"), QStringLiteral("Employee Attendance"),
                                       QStringLiteral("Select Present / Late / Absent / Leave — the row colour clears "
                                                      "once marked"),
                                       QStringLiteral("#0f766e"), &card);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    dailyDateEdit = HrKit::dateField(QDate::currentDate(), QStringLiteral("dailyDateEdit"), card);
    tools->addLayout(HrKit::fieldBlock(QStringLiteral("Date"), dailyDateEdit));
    QPushButton* findBtn = HrKit::makeBtn(QStringLiteral("Find"), QStringLiteral("#0f766e"), false, 90);
    tools->addWidget(findBtn, 0, Qt::AlignBottom);
    tools->addStretch(1);
    QPushButton* allPresent = HrKit::makeBtn(QStringLiteral("Present All"), QStringLiteral("#16a34a"), true, 110);
    QPushButton* allLate = HrKit::makeBtn(QStringLiteral("Late All"), QStringLiteral("#d97706"), true, 100);
    QPushButton* allAbsent = HrKit::makeBtn(QStringLiteral("Absent All"), QStringLiteral("#dc2626"), true, 110);
    allPresent->setObjectName(QStringLiteral("dailyPresentAll"));
    allLate->setObjectName(QStringLiteral("dailyLateAll"));
    allAbsent->setObjectName(QStringLiteral("dailyAbsentAll"));
    // Kept as a member because applyAll hands all three to the run as held widgets, whichever of
    // them was clicked.
    m_markAllButtons = {allPresent, allLate, allAbsent};
    for (QPushButton* b : {allPresent, allLate, allAbsent})
        tools->addWidget(b, 0, Qt::AlignBottom);
    c->addLayout(tools);
    // A line of its own under the tools, there only while a day is marked: the tool row has
    // no room left at 1280 pixels.
    auto* markLine = new QLabel(card);
    markLine->setObjectName(QStringLiteral("dailyMarkProgress"));
    markLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    markLine->setStyleSheet(QStringLiteral("QLabel { color:#0f766e; font-weight:600; }"));
    c->addWidget(markLine);
    // One runner serves all three bulk buttons, so its isRunning tells applyAll about a run
    // started by any of them.
    m_markAllRun = new SlicedAction(markLine, this);

    dailyBanner = new QLabel(card);
    dailyBanner->setObjectName(QStringLiteral("dailyBanner"));
    dailyBanner->setTextFormat(Qt::PlainText);
    dailyBanner->setAlignment(Qt::AlignCenter);
    dailyBanner->setStyleSheet(QStringLiteral("background:#eef2f6; color:#0f172a; font-weight:bold; font-size:13px; "
                                              "border-radius:8px; padding:8px;"));
    c->addWidget(dailyBanner);
    dailyNotice = new QLabel(card);
    dailyNotice->setObjectName(QStringLiteral("dailyNotice"));
    // The notice carries a holiday's name as someone typed it; as plain text, characters such as <
    // are shown and not read as markup.
    dailyNotice->setTextFormat(Qt::PlainText);
    dailyNotice->setAlignment(Qt::AlignCenter);
    dailyNotice->setWordWrap(true);
    dailyNotice->setStyleSheet(QStringLiteral("background:#fef9c3; color:#854d0e; border:1px solid #fde047; "
                                              "border-radius:8px; font-weight:bold; padding:6px;"));
    dailyNotice->hide();
    c->addWidget(dailyNotice);

    dailyTable = new QTableWidget(card);
    dailyTable->setObjectName(QStringLiteral("dailyTable"));
    // Count, headers and delegates all follow HrAttendance::statuses(), and its order is the order
    // of the columns. The cells are found by position alone, so the list must stay the same while
    // the table lives.
    dailyTable->setColumnCount(kDailyTextColumns + int(HrAttendance::statuses().size()));
    QStringList headers{QStringLiteral("SL"), QStringLiteral("Emp ID"), QStringLiteral("Name"),
                        QStringLiteral("Designation"), QStringLiteral("Phone")};
    headers += HrAttendance::statuses();
    dailyTable->setHorizontalHeaderLabels(headers);
    dailyTable->setSelectionMode(QAbstractItemView::NoSelection);
    // The arrows move between the cells, Space or Return picks the status under the cursor.
    dailyTable->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table for the next widget instead of walking through every cell.
    dailyTable->setTabKeyNavigation(false);
    dailyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dailyTable->setShowGrid(true);
    dailyTable->setAlternatingRowColors(false);
    dailyTable->verticalHeader()->setVisible(false);
    dailyTable->verticalHeader()->setDefaultSectionSize(54);
    dailyTable->horizontalHeader()->setFixedHeight(36);
    dailyTable->setMinimumHeight(220);
    dailyTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    dailyTable->setStyleSheet(QString::fromLatin1(kDailySheetStyle));
    QHeaderView* header = dailyTable->horizontalHeader();
    header->setMinimumSectionSize(40);
    header->setStretchLastSection(false);
    // What a 1280-pixel window leaves the sheet holds every column; the name takes the rest.
    const int widths[] = {30, 78, 180, 84, 116};
    // widths needs an entry for each text column, as the loop reads up to index kDailyTextColumns
    // - 1. The five add up to 488 pixels, before column 2, the name, is fitted to the remaining
    // room.
    for (int col = 0; col < kDailyTextColumns; ++col)
        dailyTable->setColumnWidth(col, widths[col]);
    for (int col = kDailyTextColumns; col < dailyTable->columnCount(); ++col)
        dailyTable->setColumnWidth(col, 56);
    HrKit::fitColumnToRest(dailyTable, 2, 110);
    HrKit::keepItemColours(dailyTable, 4);
    // The delegate knows rows and indexes only; here the index becomes a status name. An index out
    // of range gives an empty string, which markDailyRow turns down unless it is a listed status.
    auto* marks = new DailyMarkDelegate(dailyTable, [this](int row, int statusIndex) {
        markDailyRow(row, HrAttendance::statuses().value(statusIndex));
    });
    for (int col = kDailyTextColumns; col < dailyTable->columnCount(); ++col)
        dailyTable->setItemDelegateForColumn(col, marks);
    // This is the way in for Return. The delegate is the connection's context, so the connection
    // ends with it, and text columns are passed over.
    connect(dailyTable, &QAbstractItemView::activated, marks, [marks](const QModelIndex& index) {
        if (index.column() >= kDailyTextColumns)
            marks->pick(index);
    });
    c->addWidget(dailyTable, 1);

    c->addLayout(HrKit::pagerFoot(card, &m_dailyPager, QStringLiteral("hrDailyPager"), QStringLiteral("employees")));
    m_dailyPager.wire(this, [this] { loadDailySheet(); });

    connect(dailyDateEdit, &QDateEdit::dateChanged, this, [this] { loadDailySheet(); });
    // Find loads the same date once more, which brings in marks stored since the sheet was last
    // read.
    connect(findBtn, &QPushButton::clicked, this, [this] { loadDailySheet(); });
    // Each button passes itself along, because the run is started on the button that was clicked,
    // with "Cancel" as its text. The status is the name as stored, not a translation.
    connect(allPresent, &QPushButton::clicked, this, [this, allPresent] { applyAll(allPresent, QStringLiteral("Present")); });
    connect(allLate, &QPushButton::clicked, this, [this, allLate] { applyAll(allLate, QStringLiteral("Late")); });
    connect(allAbsent, &QPushButton::clicked, this, [this, allAbsent] { applyAll(allAbsent, QStringLiteral("Absent")); });

    return page;
}

// Rebuilds the whole sheet from the store for the date in the field and the pager's current page.
// m_dailyStatus, m_dailyEmpIds and m_dailyEmpNames are filled in step with the table, so one row
// number is good for all four.
void HRWidget::loadDailySheet()
{
    if (!dailyTable || !dailyDateEdit)
        return;
    const QDate day = dailyDateEdit->date();
    const QLocale english = QLocale::c();
    // In the window's language: the day's name from the phrase table, the date as the
    // pages' headings show it.
    const bool bengali = LanguageManager::bengaliInForce();
    // The phrase is looked up with its placeholders still in it and filled afterwards; a text with
    // the date already inserted would be a different phrase each day. The day's name is looked up
    // by its English form for the same reason.
    dailyBanner->setText(LanguageManager::currentText(QStringLiteral("Employee Attendance\nDay : %1   |   Date : %2"))
                             .arg(LanguageManager::currentText(english.dayName(day.dayOfWeek(), QLocale::LongFormat)),
                                  bengali ? LanguageManager::dayText(day)
                                          : english.toString(day, QStringLiteral("dd MMMM yyyy"))));
    QString reason;
    // An off day changes the notice only. The rows are loaded as usual and can be marked.
    if (HrCalendar::isOffDay(day, &reason)) {
        // The reason is the calendar's own "Weekly Holiday" or a holiday's name as entered.
        dailyNotice->setText(
            LanguageManager::currentText(
                QStringLiteral("🏖️ %1 — attendance is optional, nobody will be counted absent today."))
                .arg(LanguageManager::currentText(reason)));
        dailyNotice->show();
    } else {
        dailyNotice->hide();
    }

    // The pager gets the count first, since its total and offset decide right below which
    // employees are read.
    m_dailyPager.show(HrAttendance::sheetEmployeeCount());
    const QList<HrAttendance::Employee> employees =
        m_dailyPager.total > 0 ? HrAttendance::sheetEmployees(m_dailyPager.pageSize, m_dailyPager.offset())
                               : QList<HrAttendance::Employee>();
    QStringList ids;
    for (const HrAttendance::Employee& e : employees)
        ids << e.employeeId;
    // Statuses and leaves are fetched once for the whole page and then looked up by employee id,
    // not queried row by row. An empty page asks for neither.
    const QHash<QString, QString> stored = ids.isEmpty() ? QHash<QString, QString>() : HrAttendance::statusesOn(day, ids);
    const QHash<QString, QList<HrLeaves::Span>> leaves =
        ids.isEmpty() ? QHash<QString, QList<HrLeaves::Span>>() : HrLeaves::between(day, day, ids);

    // Table and row lists are emptied together. With the lists empty, the range checks in
    // markDailyRow, paintDailyRow and setDailyStatus turn every row away, also when the table then
    // shows just its "no employees" line. Spans are dropped too, so that none left from an earlier
    // load covers the new cells.
    dailyTable->clearContents();
    dailyTable->setRowCount(0);
    m_dailyStatus.clear();
    m_dailyEmpIds.clear();
    m_dailyEmpNames.clear();
    dailyTable->clearSpans();
    const int rows = int(employees.size());
    if (rows == 0) {
        ListPageKit::showEmptyRow(dailyTable, QStringLiteral("No active employees in this branch yet."));
        return;
    }
    dailyTable->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const HrAttendance::Employee& e = employees.at(r);
        m_dailyEmpIds << e.employeeId;
        m_dailyEmpNames << e.name;
        // Numbering runs on across pages: with an offset of 50 the first row is 51.
        const QString number = QString::number(m_dailyPager.offset() + r + 1);
        int col = 0;
        // The order must match the headers. col leaves this loop at 5, where the status columns
        // start.
        for (const QString& text : {number, e.employeeId, e.name, e.designation, e.phone})
            dailyTable->setItem(r, col++, dailyTextItem(text));
        for (const QString& cellStatus : HrAttendance::statuses())
            dailyTable->setItem(r, col++, dailyMarkItem(cellStatus));

        // A stored status wins. Leave is filled in only when nothing is stored and a leave covers
        // the day, and it is shown without being written to the attendance.
        QString status = stored.value(e.employeeId);
        if (status.isEmpty() && HrLeaves::covers(leaves.value(e.employeeId), day))
            status = QStringLiteral("Leave");
        // The status is appended before painting: paintDailyRow reads it from the list and ignores
        // a row the list does not reach yet.
        m_dailyStatus << status;
        paintDailyRow(r);
    }
}

// True says that row and status were acceptable, not that the mark was stored; a refusal by the
// store is reported to the user in upsertAttendance.
bool HRWidget::markDailyRow(int row, const QString& status)
{
    if (row < 0 || row >= m_dailyStatus.size() || !HrAttendance::statuses().contains(status))
        return false;
    setDailyStatus(row, status, true);
    return true;
}

// Brings the row's items in line with m_dailyStatus and stores nothing. An empty status means
// unmarked: purple, with white bold text.
void HRWidget::paintDailyRow(int row)
{
    if (!dailyTable || row < 0 || row >= m_dailyStatus.size())
        return;
    const QString& status = m_dailyStatus.at(row);
    const bool marked = !status.isEmpty();
    const QColor background(marked ? QStringLiteral("#ffffff") : QStringLiteral("#800080"));
    const QColor text(marked ? QStringLiteral("#0f172a") : QStringLiteral("#ffffff"));
    for (int col = 0; col < kDailyTextColumns; ++col) {
        QTableWidgetItem* item = dailyTable->item(row, col);
        if (!item)
            continue;
        item->setBackground(background);
        item->setForeground(text);
        QFont font = item->font();
        font.setBold(!marked);
        item->setFont(font);
    }
    const QStringList& statuses = HrAttendance::statuses();
    for (int i = 0; i < statuses.size(); ++i) {
        QTableWidgetItem* item = dailyTable->item(row, kDailyTextColumns + i);
        if (!item)
            continue;
        // An item left as it was repaints nothing.
        item->setData(kDailyMarkedRole, marked);
        // At most one cell matches the row's status if the list has no duplicates. A status
        // outside the list leaves the row white with no mark filled in. The items lack the
        // user-checkable flag, so Qt does not toggle this state by itself.
        item->setData(Qt::CheckStateRole, statuses.at(i) == status ? Qt::Checked : Qt::Unchecked);
    }
}

// With save the mark goes to the store first, under the date in the field; without it only the
// display changes. The order is store, list, paint, and then the figures that depend on it.
void HRWidget::setDailyStatus(int row, const QString& status, bool save)
{
    if (row < 0 || row >= m_dailyStatus.size() || m_dailyEmpIds.value(row).isEmpty())
        return;
    // A refused mark leaves the row as it was: the stored mark stays on show.
    if (save && !upsertAttendance(m_dailyEmpIds.at(row), m_dailyEmpNames.value(row), dailyDateEdit->date(), status))
        return;
    // Must come before paintDailyRow, which takes the status from this list.
    m_dailyStatus[row] = status;
    paintDailyRow(row);
    refreshSummaryCards();
    monthlySheetChanged();
}

bool HRWidget::upsertAttendance(const QString& empId, const QString& name, const QDate& date, const QString& status)
{
    // Title and text of a refusal come from the store, so the user reads its reason; the caller
    // only learns that the mark did not go through.
    const HrAttendance::Mark m = HrAttendance::mark(empId, name, date, status);
    if (!m.ok)
        Dialogs::warning(this, m.title, m.text);
    return m.ok;
}

// Marks by date and status, not by the rows on show: the job is given no page. It works in slices
// and keeps the window responsive, which is why its state lives in members and not in this
// function.
void HRWidget::applyAll(QPushButton* button, const QString& status)
{
    // Comes before all other checks: a click during a run means cancel and must not build a second
    // job over the one in use.
    if (m_markAllRun->isRunning()) {
        m_markAllRun->cancel();
        return;
    }
    if (!dailyTable || m_dailyPager.total <= 0)
        return;
    if (hrWritableBranchId(this, true) <= 0)
        return;
    // step, the progress text and the end handler all use this job after applyAll has returned, so
    // it is held by the widget until the end handler resets it.
    m_markAll = std::make_unique<HrAttendance::MarkAll>(dailyDateEdit->date(), status);
    const auto told = [this, status] {
        const QLocale locale;
        // With a total of zero the line names the status alone; later it reads, for example,
        // "Marking Late: 40 of 120 employee(s)…".
        if (m_markAll->total() <= 0)
            return LanguageManager::currentText(QStringLiteral("Marking %1…")).arg(status);
        return LanguageManager::currentText(QStringLiteral("Marking %1: %2 of %3 employee(s)…"))
            .arg(status, locale.toString(m_markAll->done()), locale.toString(m_markAll->total()));
    };
    // The date field is held with the buttons, as the job was built for the date it shows now.
    QList<QWidget*> held{dailyDateEdit};
    for (QPushButton* b : std::as_const(m_markAllButtons))
        held << b;
    m_markAllRun->start(
        button, tr("Cancel"), [this](int ms) { return m_markAll->step(ms); }, told,
        [this, status](SlicedJob::End end) {
            // A run that ended early has to be told so before its result is read; the flag says
            // whether it ended as Moved.
            if (end != SlicedJob::End::Done)
                m_markAll->stop(end == SlicedJob::End::Moved);
            // The result is taken out before the reset, which destroys the job.
            const HrAttendance::Batch batch = m_markAll->result();
            m_markAll.reset();
            // What was marked before a stop or an error is on the sheet all the same.
            if (batch.saved > 0 || batch.ok) {
                loadDailySheet();
                refreshSummaryCards();
                monthlySheetChanged();
            }
            // After an error or a stop that the batch reports as not ok, its own message is the
            // only one; the list of refused employees is not shown on top.
            if (!batch.ok) {
                Dialogs::warning(this, batch.title, batch.text);
                return;
            }
            // The run went through but some employees were turned down. The list is the last arg,
            // so placeholder-like text in a name is not filled by a later one.
            if (!batch.refused.isEmpty())
                Dialogs::warning(this, QStringLiteral("Attendance"),
                                 QStringLiteral("%1 marked %2. %3 kept their attendance:\n%4")
                                     .arg(batch.saved)
                                     .arg(status)
                                     .arg(batch.refused.size())
                                     .arg(dailyRefusalList(batch)));
        },
        held);
}
