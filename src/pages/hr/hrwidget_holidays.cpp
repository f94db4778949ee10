// The Holidays page: the weekly days off and the dated holidays of the business, and the
// day-off questions the other HR pages ask.

#include "pages/hr/hrwidget.h"

#include "auth/authmanager.h"
#include "data/hr/hrcalendar.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Pairs a caption with its day number, Monday 1 to Sunday 7, the numbering of QDate::dayOfWeek.
// The number, not the position in the array, identifies the day when loading and saving.
struct HolidayWeekday
{
    const char* label;
    int dow;
};
// Saturday first, as the shop's week starts.
const HolidayWeekday kHolidayWeekdays[] = {{"Saturday", 6}, {"Sunday", 7},   {"Monday", 1}, {"Tuesday", 2},
                                           {"Wednesday", 3}, {"Thursday", 4}, {"Friday", 5}};

} // namespace

// Builds the widgets only; stored holidays appear once loadHolidayPage runs. sectionPage returns
// the page and hands back the inner layout and the card through the two pointers.
QWidget* HRWidget::buildHolidaysPage()
{
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    QWidget* page = HrKit::sectionPage(takeSectionPage(), &c, QStringLiteral("🏖️"), QStringLiteral("Holiday Settings"),
                                       QStringLiteral("Weekly holidays and public holidays are excluded from absent "
                                                      "calculation"),
                                       QStringLiteral("#d97706"), &card);

    // Four boxes a line: the seven of them do not fit beside each other on a narrow window.
    auto* weekRow = new QHBoxLayout;
    weekRow->setSpacing(12);
    auto* weekLabel = new QLabel(QStringLiteral("Weekly Holiday:"), card);
    weekLabel->setStyleSheet(QStringLiteral("font-weight:bold; color:#334155; background:transparent;"));
    weekRow->addWidget(weekLabel, 0, Qt::AlignTop);
    auto* weekGrid = new QGridLayout;
    weekGrid->setHorizontalSpacing(18);
    weekGrid->setVerticalSpacing(6);
    // The position comes from how many boxes exist already, so weekdayChecks has to be empty at
    // the start. Saturday is box 0 at row 0, column 0; Wednesday is box 4, and 4 / 4 and 4 % 4 put
    // it at row 1, column 0.
    for (const HolidayWeekday& day : kHolidayWeekdays) {
        auto* box = new QCheckBox(QLatin1String(day.label), card);
        box->setObjectName(QStringLiteral("hrWeekday"));
        box->setProperty("dow", day.dow);
        const int at = int(weekdayChecks.size());
        weekGrid->addWidget(box, at / 4, at % 4);
        weekdayChecks << box;
        // Each click saves at once, as the page has no save button. Code that sets a box must
        // therefore block this signal, as loadHolidayPage does.
        connect(box, &QCheckBox::toggled, this, [this] { saveWeeklyHolidays(); });
    }
    weekRow->addLayout(weekGrid);
    weekRow->addStretch(1);
    c->addLayout(weekRow);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(10);
    // Both dates start at today, so a holiday of one day needs only its day set twice, or just a
    // name if it is today.
    holidayFromEdit = HrKit::dateField(QDate::currentDate(), QStringLiteral("holidayFromEdit"), card);
    holidayToEdit = HrKit::dateField(QDate::currentDate(), QStringLiteral("holidayToEdit"), card);
    holidayNameEdit = new QLineEdit(card);
    holidayNameEdit->setObjectName(QStringLiteral("holidayNameEdit"));
    holidayNameEdit->setPlaceholderText(QStringLiteral("Holiday name (e.g. Eid-ul-Fitr)"));
    addRow->addLayout(HrKit::fieldBlock(QStringLiteral("From"), holidayFromEdit));
    addRow->addLayout(HrKit::fieldBlock(QStringLiteral("To"), holidayToEdit));
    holidayNameEdit->setMinimumWidth(150);
    addRow->addLayout(HrKit::fieldBlock(QStringLiteral("Name"), holidayNameEdit), 1);
    QPushButton* addBtn = HrKit::makeBtn(QStringLiteral("+ Add Holiday"), QStringLiteral("#d97706"), false, 130);
    addRow->addWidget(addBtn, 0, Qt::AlignBottom);
    c->addLayout(addRow);
    connect(addBtn, &QPushButton::clicked, this, [this] { addHolidays(); });

    holidayTable = new QTableWidget(card);
    holidayTable->setObjectName(QStringLiteral("holidayTable"));
    holidayTable->setColumnCount(3);
    holidayTable->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Holiday"), QStringLiteral("Action")});
    HrKit::styleTable(holidayTable);
    // Turned off so that the name column takes the spare width and the action column keeps its 110
    // pixels.
    holidayTable->horizontalHeader()->setStretchLastSection(false);
    holidayTable->setColumnWidth(0, 130);
    holidayTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    holidayTable->setColumnWidth(2, 110);
    c->addWidget(holidayTable, 1);

    c->addLayout(HrKit::pagerFoot(card, &m_holidayPager, QStringLiteral("hrHolidayPager"), QStringLiteral("holidays")));
    m_holidayPager.wire(this, [this] { loadHolidayPage(); });
    return page;
}

// Brings both the weekday boxes and the table back to what is stored. saveWeeklyHolidays also
// calls it to undo a click that was refused or could not be saved.
void HRWidget::loadHolidayPage()
{
    if (!holidayTable)
        return;
    const QSet<int> weekly = HrCalendar::weeklyHolidays();
    for (QCheckBox* box : std::as_const(weekdayChecks)) {
        // Without the blocker, setChecked would trigger a save halfway through. With Friday and
        // Saturday stored and all boxes empty, ticking Saturday first would save 6 alone and lose
        // Friday.
        const QSignalBlocker block(box);
        box->setChecked(weekly.contains(box->property("dow").toInt()));
    }
    const QList<QVariantMap> rows = HrKit::loadPage(holidayTable, &m_holidayPager, HrCalendar::holidayCount(),
                                                    &HrCalendar::holidayPage, QStringLiteral("No holidays yet."));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        holidayTable->setItem(r, 0, ListPageKit::cell(row.value(QStringLiteral("holiday_date")).toString()));
        holidayTable->setItem(r, 1, ListPageKit::cell(row.value(QStringLiteral("name")).toString()));
        QPushButton* del = HrKit::rowDeleteButton();
        del->setObjectName(QStringLiteral("hrHolidayDelete"));
        // The button keeps the holiday's id and not its row number, so it refers to the right
        // holiday wherever the row stands.
        const int id = row.value(QStringLiteral("id")).toInt();
        connect(del, &QPushButton::clicked, this, [this, id] { deleteHoliday(id); });
        holidayTable->setCellWidget(r, 2, HrKit::rowButtonCell(del, QMargins(3, 2, 3, 2)));
    }
}

// Saves the full set of ticked days, not just the box that changed. On success the boxes already
// show the new state, so only the sheets that depend on days off are refreshed.
void HRWidget::saveWeeklyHolidays()
{
    if (!hrRequireModuleAction(this, QStringLiteral("edit"))) {
        // The box has already changed by the time this runs, so a refusal has to reload the stored
        // days to turn it back.
        loadHolidayPage();
        return;
    }
    // The days follow the order of the boxes: Friday and Saturday ticked gives 6, 5. With no box
    // ticked the list is empty and is passed on like that.
    QList<int> days;
    for (QCheckBox* box : std::as_const(weekdayChecks)) {
        if (box->isChecked())
            days << box->property("dow").toInt();
    }
    const HrWrite::Result saved = HrCalendar::saveWeeklyHolidays(days);
    if (!saved.ok) {
        Dialogs::warning(this, saved.title, saved.text);
        loadHolidayPage();
        return;
    }
    AuthManager& auth = AuthManager::instance();
    // A failure to queue is only logged. The days are saved by then, so the sheets below are
    // refreshed all the same.
    if (!auth.queueCurrentBusinessSettings(false))
        qWarning().noquote() << "Queueing the weekly holidays for the business API sync failed:" << auth.lastError();
    monthlySheetChanged();
    loadDailySheet();
}

// Passes the dates and the name on as entered. A refusal comes back with its own title and text,
// and the fields keep their contents so the user can correct them.
void HRWidget::addHolidays()
{
    if (!hrRequireModuleAction(this, QStringLiteral("create")))
        return;
    const HrWrite::Result added =
        HrCalendar::addHolidays(holidayFromEdit->date(), holidayToEdit->date(), holidayNameEdit->text());
    if (!added.ok) {
        Dialogs::warning(this, added.title, added.text);
        return;
    }
    holidayNameEdit->clear();
    loadHolidayPage();
    monthlySheetChanged();
    loadDailySheet();
}

// Deletes without asking first. The reloads also run after a failure, so the list shows what is
// really stored, whatever the outcome.
void HRWidget::deleteHoliday(int id)
{
    if (!hrRequireModuleAction(this, QStringLiteral("delete")))
        return;
    const HrWrite::Result removed = HrCalendar::deleteHoliday(id);
    if (!removed.ok)
        Dialogs::warning(this, removed.title, removed.text);
    loadHolidayPage();
    monthlySheetChanged();
    loadDailySheet();
}

// This and the two methods below keep no copy of the holidays. They ask HrCalendar at each call,
// so a change made on this page counts at once for the other pages.
bool HRWidget::isOffDay(const QDate& d, QString* reason) const
{
    return HrCalendar::isOffDay(d, reason);
}

QSet<int> HRWidget::weeklyHolidays() const
{
    return HrCalendar::weeklyHolidays();
}

int HRWidget::countWorkingDaysInMonth(const QString& month) const
{
    return HrCalendar::countWorkingDaysInMonth(month);
}
