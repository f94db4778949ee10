#pragma once

#include "data/hr/hrwrite.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

// The business's days off: weekly days off (a settings row of weekday numbers, 1 Monday to
// 7 Sunday) and dated holidays (hr_holidays, one a date). Both belong to the whole
// business: every branch reads the same set. A day off is never counted as an absence.
// Nothing is kept between calls, so a change is seen at once by every reader.
namespace HrCalendar {

QString weeklyKey(); // "hr_weekly_holidays"

// The stored list read as weekday numbers: parts split at commas, blanks dropped, each
// trimmed and read as a decimal number (a part that is no number reads 0, which matches no
// day).
QSet<int> parseWeekly(const QString& value);
// The weekly days off: Friday alone while the key was never written; none when it holds
// an empty list.
QSet<int> weeklyHolidays();

// The days off of a period, read once, to be asked about many days.
struct OffDays
{
    QSet<int> weekly;
    QHash<QString, QString> holidays; // yyyy-MM-dd -> the name to show

    bool isHoliday(const QDate& d) const;
    bool isWeekly(const QDate& d) const;
    // A dated holiday wins over a weekly day off on the same date; the reason is the
    // holiday's name ("Holiday" when it has none) or "Weekly Holiday".
    bool isOff(const QDate& d, QString* reason = nullptr) const;
};
OffDays offDays(const QDate& from, const QDate& to);

// One day; `reason` is set only when the day is off.
bool isOffDay(const QDate& d, QString* reason = nullptr);

// The days of the month "yyyy-MM" that are no day off: 30 for a month text that gives no
// date, and never below 1.
int countWorkingDaysInMonth(const QString& month);

// Stores the weekly days off in the order given (the page's box order), "edit" permission.
// The caller hands the business settings to sync afterwards.
HrWrite::Result saveWeeklyHolidays(const QList<int>& days);

// One holiday name for every date of the range (To before From means From alone), never
// more than 61 dates; a date that has a holiday already gets the new name. One
// transaction with the rows' sync records; "create" permission.
HrWrite::Result addHolidays(const QDate& from, const QDate& to, const QString& name, int* added = nullptr);

// Removes one holiday and queues its deletion marker; "delete" permission. A row that is
// gone already changes nothing.
HrWrite::Result deleteHoliday(int id);

// The holiday list, newest date first: id, holiday_date, name.
int holidayCount();
QList<QVariantMap> holidayPage(int limit, int offset);

} // namespace HrCalendar
