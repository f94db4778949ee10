// The Attendance page: the daily sheet of one date, a page of the branch's employees at a
// time, each row with its four status buttons; a click stores the mark at once.

#include "pages/hr/hrwidget.h"

#include "data/hr/hrattendance.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hrleaves.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "pages/shared/actionprogress.h"
#include "ui/dialogs.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kDailyTextColumns = 5;
// How many refused employees a bulk mark names before it only counts the rest.
constexpr int kDailyRefusalsNamed = 8;

// The row's colours live in the table's style sheet, chosen by the cell's "marked" property:
// one sheet parsed once, not one per cell.
const char kDailySheetStyle[] =
    "QTableWidget { background:#ffffff; gridline-color:#e2e8f0; border:1px solid #e2e8f0; border-radius:8px; }"
    "QTableWidget::item { padding:0px 2px; }"
    "QHeaderView::section { background:#f1f5f9; color:#334155; font-size:12px; font-weight:bold; border:none; "
    "border-bottom:1px solid #e2e8f0; padding:4px 2px; }"
    "QWidget#hrDailyRadioCell[marked=\"false\"] { background:#800080; }"
    "QWidget#hrDailyRadioCell[marked=\"true\"] { background:#ffffff; }"
    "QWidget#hrDailyRadioCell[marked=\"false\"] QRadioButton::indicator { width:18px; height:18px; border-radius:11px; "
    "border:2px solid #ffffff; background:transparent; }"
    "QWidget#hrDailyRadioCell[marked=\"false\"] QRadioButton::indicator:checked { background:#ffffff; }"
    "QWidget#hrDailyRadioCell[marked=\"true\"] QRadioButton::indicator { width:18px; height:18px; border-radius:11px; "
    "border:2px solid #64748b; background:#ffffff; }"
    "QWidget#hrDailyRadioCell[marked=\"true\"] QRadioButton::indicator:checked { border:2px solid #0f766e; "
    "background:#0f766e; }";

QTableWidgetItem* dailyTextItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

void dailyRepolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// Its look follows `marked` from the start, so a new row is styled once.
QWidget* dailyRadioCell(const QString& status, bool marked)
{
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("hrDailyRadioCell"));
    host->setProperty("marked", marked);
    auto* lay = new QHBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* radio = new QRadioButton(host);
    radio->setObjectName(QStringLiteral("hrDaily") + status);
    radio->setCursor(Qt::PointingHandCursor);
    radio->setAccessibleName(status);
    lay->addWidget(radio, 0, Qt::AlignCenter);
    return host;
}

QRadioButton* dailyRadioOf(QWidget* cell)
{
    return cell ? cell->findChild<QRadioButton*>() : nullptr;
}

// One line per refused employee (the first of the reason's lines), the rest counted.
QString dailyRefusalList(const HrAttendance::Batch& batch)
{
    QStringList lines;
    for (int i = 0; i < batch.refused.size() && i < kDailyRefusalsNamed; ++i)
        lines << QStringLiteral("• %1: %2").arg(batch.refused.at(i).first,
                                                batch.refused.at(i).second.text.section(QLatin1Char('\n'), 0, 0));
    if (batch.refused.size() > kDailyRefusalsNamed)
        lines << QStringLiteral("… and %1 more.").arg(batch.refused.size() - kDailyRefusalsNamed);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QWidget* HRWidget::buildAttendancePage()
{
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    QWidget* page = HrKit::sectionPage(&c, QStringLiteral("🕘"), QStringLiteral("Employee Attendance"),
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
    dailyNotice->setTextFormat(Qt::PlainText);
    dailyNotice->setAlignment(Qt::AlignCenter);
    dailyNotice->setWordWrap(true);
    dailyNotice->setStyleSheet(QStringLiteral("background:#fef9c3; color:#854d0e; border:1px solid #fde047; "
                                              "border-radius:8px; font-weight:bold; padding:6px;"));
    dailyNotice->hide();
    c->addWidget(dailyNotice);

    dailyTable = new QTableWidget(card);
    dailyTable->setObjectName(QStringLiteral("dailyTable"));
    dailyTable->setColumnCount(kDailyTextColumns + int(HrAttendance::statuses().size()));
    QStringList headers{QStringLiteral("#SL"), QStringLiteral("Emp ID"), QStringLiteral("Name"),
                        QStringLiteral("Designation"), QStringLiteral("Phone")};
    headers += HrAttendance::statuses();
    dailyTable->setHorizontalHeaderLabels(headers);
    dailyTable->setSelectionMode(QAbstractItemView::NoSelection);
    dailyTable->setFocusPolicy(Qt::NoFocus);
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
    for (int col = 0; col < kDailyTextColumns; ++col)
        dailyTable->setColumnWidth(col, widths[col]);
    for (int col = kDailyTextColumns; col < dailyTable->columnCount(); ++col)
        dailyTable->setColumnWidth(col, 56);
    HrKit::fitColumnToRest(dailyTable, 2, 110);
    HrKit::keepItemColours(dailyTable, 4);
    c->addWidget(dailyTable, 1);

    c->addLayout(HrKit::pagerFoot(card, &m_dailyPager, QStringLiteral("hrDailyPager"), QStringLiteral("employees")));
    m_dailyPager.wire(this, [this] { loadDailySheet(); });

    connect(dailyDateEdit, &QDateEdit::dateChanged, this, [this] { loadDailySheet(); });
    connect(findBtn, &QPushButton::clicked, this, [this] { loadDailySheet(); });
    connect(allPresent, &QPushButton::clicked, this, [this, allPresent] { applyAll(allPresent, QStringLiteral("Present")); });
    connect(allLate, &QPushButton::clicked, this, [this, allLate] { applyAll(allLate, QStringLiteral("Late")); });
    connect(allAbsent, &QPushButton::clicked, this, [this, allAbsent] { applyAll(allAbsent, QStringLiteral("Absent")); });

    return page;
}

void HRWidget::loadDailySheet()
{
    if (!dailyTable || !dailyDateEdit)
        return;
    const QDate day = dailyDateEdit->date();
    const QLocale english = QLocale::c();
    dailyBanner->setText(QStringLiteral("Employee Attendance\nDay : %1   |   Date : %2")
                             .arg(english.dayName(day.dayOfWeek(), QLocale::LongFormat),
                                  english.toString(day, QStringLiteral("dd MMMM yyyy"))));
    QString reason;
    if (HrCalendar::isOffDay(day, &reason)) {
        dailyNotice->setText(QStringLiteral("🏖️ %1 — attendance is optional, nobody will be counted absent today.")
                                 .arg(reason));
        dailyNotice->show();
    } else {
        dailyNotice->hide();
    }

    m_dailyPager.show(HrAttendance::sheetEmployeeCount());
    const QList<HrAttendance::Employee> employees =
        m_dailyPager.total > 0 ? HrAttendance::sheetEmployees(m_dailyPager.pageSize, m_dailyPager.offset())
                               : QList<HrAttendance::Employee>();
    QStringList ids;
    for (const HrAttendance::Employee& e : employees)
        ids << e.employeeId;
    const QHash<QString, QString> stored = ids.isEmpty() ? QHash<QString, QString>() : HrAttendance::statusesOn(day, ids);
    const QHash<QString, QList<HrLeaves::Span>> leaves =
        ids.isEmpty() ? QHash<QString, QList<HrLeaves::Span>>() : HrLeaves::between(day, day, ids);

    dailyTable->clearContents();
    dailyTable->setRowCount(0);
    m_dailyStatus.clear();
    m_dailyEmpIds.clear();
    m_dailyEmpNames.clear();
    m_dailyCells.clear();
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
        const QString number = QString::number(m_dailyPager.offset() + r + 1);
        int col = 0;
        for (const QString& text : {number, e.employeeId, e.name, e.designation, e.phone})
            dailyTable->setItem(r, col++, dailyTextItem(text));

        QString status = stored.value(e.employeeId);
        if (status.isEmpty() && HrLeaves::covers(leaves.value(e.employeeId), day))
            status = QStringLiteral("Leave");
        m_dailyStatus << status;

        // The group lives with the row's first cell, so a reload takes it away with the row.
        QButtonGroup* group = nullptr;
        QList<QWidget*> cells;
        for (const QString& cellStatus : HrAttendance::statuses()) {
            QWidget* cell = dailyRadioCell(cellStatus, !status.isEmpty());
            if (!group) {
                group = new QButtonGroup(cell);
                group->setExclusive(true);
            }
            group->addButton(dailyRadioOf(cell));
            dailyTable->setCellWidget(r, kDailyTextColumns + int(cells.size()), cell);
            connect(dailyRadioOf(cell), &QRadioButton::clicked, this,
                    [this, r, cellStatus] { setDailyStatus(r, cellStatus, true); });
            cells << cell;
        }
        m_dailyCells << cells;

        const int at = int(HrAttendance::statuses().indexOf(status));
        if (at >= 0) {
            QRadioButton* radio = dailyRadioOf(cells.at(at));
            const QSignalBlocker block(radio);
            radio->setChecked(true);
        }
        paintDailyRow(r);
    }
}

void HRWidget::paintDailyRow(int row)
{
    if (!dailyTable || row < 0 || row >= m_dailyCells.size())
        return;
    const bool marked = !m_dailyStatus.value(row).isEmpty();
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
    for (QWidget* cell : m_dailyCells.value(row)) {
        if (cell->property("marked").isValid() && cell->property("marked").toBool() == marked)
            continue;
        cell->setProperty("marked", marked);
        dailyRepolish(cell);
        if (QRadioButton* radio = dailyRadioOf(cell))
            dailyRepolish(radio);
    }
}

void HRWidget::setDailyStatus(int row, const QString& status, bool save)
{
    if (row < 0 || row >= m_dailyStatus.size() || m_dailyEmpIds.value(row).isEmpty())
        return;
    const auto showStatus = [this, row](const QString& shown) {
        const QList<QWidget*> cells = m_dailyCells.value(row);
        const int at = int(HrAttendance::statuses().indexOf(shown));
        QButtonGroup* group = cells.isEmpty() ? nullptr : dailyRadioOf(cells.first())->group();
        if (group)
            group->setExclusive(false);
        for (int i = 0; i < cells.size(); ++i) {
            QRadioButton* radio = dailyRadioOf(cells.at(i));
            const QSignalBlocker block(radio);
            radio->setChecked(i == at);
        }
        if (group)
            group->setExclusive(true);
    };
    if (save && !upsertAttendance(m_dailyEmpIds.at(row), m_dailyEmpNames.value(row), dailyDateEdit->date(), status)) {
        // The click checked the button already; the row shows what is stored again.
        showStatus(m_dailyStatus.at(row));
        return;
    }
    m_dailyStatus[row] = status;
    showStatus(status);
    paintDailyRow(row);
    refreshSummaryCards();
    renderMonthlySheet();
}

bool HRWidget::upsertAttendance(const QString& empId, const QString& name, const QDate& date, const QString& status)
{
    const HrAttendance::Mark m = HrAttendance::mark(empId, name, date, status);
    if (!m.ok)
        Dialogs::warning(this, m.title, m.text);
    return m.ok;
}

void HRWidget::applyAll(QPushButton* button, const QString& status)
{
    if (m_markAllRun->isRunning()) {
        m_markAllRun->cancel();
        return;
    }
    if (!dailyTable || m_dailyPager.total <= 0)
        return;
    if (hrWritableBranchId(this, true) <= 0)
        return;
    m_markAll = std::make_unique<HrAttendance::MarkAll>(dailyDateEdit->date(), status);
    const auto told = [this, status] {
        const QLocale locale;
        if (m_markAll->total() <= 0)
            return tr("Marking %1…").arg(status);
        return tr("Marking %1: %2 of %3 employee(s)…")
            .arg(status, locale.toString(m_markAll->done()), locale.toString(m_markAll->total()));
    };
    QList<QWidget*> held{dailyDateEdit};
    for (QPushButton* b : std::as_const(m_markAllButtons))
        held << b;
    m_markAllRun->start(
        button, tr("Cancel"), [this](int ms) { return m_markAll->step(ms); }, told,
        [this, status](SlicedJob::End end) {
            if (end != SlicedJob::End::Done)
                m_markAll->stop(end == SlicedJob::End::Moved);
            const HrAttendance::Batch batch = m_markAll->result();
            m_markAll.reset();
            // What was marked before a stop or an error is on the sheet all the same.
            if (batch.saved > 0 || batch.ok) {
                loadDailySheet();
                refreshSummaryCards();
                renderMonthlySheet();
            }
            if (!batch.ok) {
                Dialogs::warning(this, batch.title, batch.text);
                return;
            }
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
