/*
 * Answers which dates are days off and edits the two sources behind that answer: a comma-separated
 * weekday list in the settings table and dated rows in hr_holidays. Questions about a day or a
 * month go through offDays(), which loads both sources into one OffDays value that can then be
 * asked date by date without further queries. Dates travel as yyyy-MM-dd text, so stored rows,
 * range bounds and hash keys have to share that form. The writes pass HrWrite::gate first, and the
 * two on hr_holidays change rows and queue their sync records in one transaction, so neither is
 * kept without the other.
 */
#include "data/hr/hrcalendar.h"

#include "data/databasemanager.h"
#include "data/hr/hrsyncid.h"
#include "data/hr/hrsyncqueue.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>

namespace {

// Never more than this many dates from one "+ Add Holiday": a slip of the year field must
// not write years of holidays.
constexpr int kHrHolidayRangeDays = 60;

// The zero-padded form makes text order equal date order, which the BETWEEN range and the ORDER BY
// on holiday_date rely on. An invalid date gives an empty string.
QString hrCalendarDay(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString hrHolidayTitle()
{
    return QStringLiteral("Holidays");
}

} // namespace

namespace HrCalendar {

QString weeklyKey()
{
    return QStringLiteral("hr_weekly_holidays");
}

QSet<int> parseWeekly(const QString& value)
{
    QSet<int> days;
    // "5, 7,x" gives {5, 7, 0}.
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        days.insert(part.trimmed().toInt());
    return days;
}

QSet<int> weeklyHolidays()
{
    QSqlQuery q(DatabaseManager::instance().database());
    // A failed read and a missing row both end in the default below; a stored row, whatever it
    // holds, is parsed instead.
    if (StockSql::run(q, QStringLiteral("SELECT value FROM settings WHERE key=?"), {weeklyKey()}) && q.next())
        return parseWeekly(q.value(0).toString());
    return {5};
}

bool OffDays::isHoliday(const QDate& d) const
{
    return holidays.contains(hrCalendarDay(d));
}

bool OffDays::isWeekly(const QDate& d) const
{
    // An invalid QDate reports weekday 0, the same number an unreadable part of the list parses
    // to, so without the validity check the two could match.
    return d.isValid() && weekly.contains(d.dayOfWeek());
}

bool OffDays::isOff(const QDate& d, QString* reason) const
{
    // The dated lookup comes first so that its name, not the weekly text, becomes the reason when
    // both apply. When the day is not off, the caller's reason is left untouched.
    const auto it = holidays.constFind(hrCalendarDay(d));
    if (it != holidays.cend()) {
        if (reason)
            *reason = it.value();
        return true;
    }
    if (isWeekly(d)) {
        if (reason)
            *reason = QStringLiteral("Weekly Holiday");
        return true;
    }
    return false;
}

OffDays offDays(const QDate& from, const QDate& to)
{
    OffDays off;
    off.weekly = weeklyHolidays();
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, QStringLiteral("SELECT holiday_date, name FROM hr_holidays WHERE holiday_date BETWEEN ? AND ?"),
                       {hrCalendarDay(from), hrCalendarDay(to)})) {
        // After a failed read the weekly days already loaded are still returned, with no dated
        // holidays; the log is the one trace of the difference.
        qWarning().noquote() << "HrCalendar::offDays:" << q.lastError().text();
        return off;
    }
    while (q.next()) {
        const QString name = q.value(1).toString().trimmed();
        // The key is the date text exactly as stored, so a row is found later only if it was
        // written in the form hrCalendarDay() gives.
        off.holidays.insert(q.value(0).toString(), name.isEmpty() ? QStringLiteral("Holiday") : name);
    }
    return off;
}

bool isOffDay(const QDate& d, QString* reason)
{
    if (!d.isValid())
        return false;
    return offDays(d, d).isOff(d, reason);
}

int countWorkingDaysInMonth(const QString& month)
{
    // "2024-02" becomes 2024-02-01; one month on and one day back gives 2024-02-29, so leap years
    // and month lengths need no table.
    const QDate first = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!first.isValid())
        return 30;
    const QDate last = first.addMonths(1).addDays(-1);
    // One read covers the whole month; calling isOffDay() in the loop would query both tables
    // again for each day.
    const OffDays off = offDays(first, last);
    int working = 0;
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        if (!off.isOff(d))
            ++working;
    }
    // February 2024 with Friday as the weekly day off and no dated holidays gives 29 - 4 = 25. A
    // month that is off throughout counts 0 and is raised to 1, so the result can serve as a
    // divisor.
    return std::max(working, 1);
}

HrWrite::Result saveWeeklyHolidays(const QList<int>& days)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("edit"), hrHolidayTitle(), &refusal) <= 0)
        return refusal;
    QStringList parts;
    // Numbers outside 1 to 7 and repeats are dropped: {5, 9, 5, 1} is stored as "5,1".
    for (int day : days) {
        if (day >= 1 && day <= 7 && !parts.contains(QString::number(day)))
            parts << QString::number(day);
    }
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {weeklyKey(), parts.join(QLatin1Char(','))}))
        return HrWrite::refused(hrHolidayTitle(), QStringLiteral("Could not save the weekly holidays.\n%1")
                                                      .arg(q.lastError().text()));
    return HrWrite::done();
}

HrWrite::Result addHolidays(const QDate& from, const QDate& toIn, const QString& nameIn, int* added)
{
    // Zeroed before the first check, so a refusal never leaves an old count with the caller; the
    // real count is set only after the commit.
    if (added)
        *added = 0;
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("create"), hrHolidayTitle(), &refusal) <= 0)
        return refusal;
    if (!from.isValid())
        return HrWrite::refused(hrHolidayTitle(), QStringLiteral("Select a valid date."));
    QDate to = toIn.isValid() && toIn >= from ? toIn : from;
    // The bound is inclusive: from 2024-01-01, a To of 2025-01-01 is cut to 2024-03-01, which is
    // 61 dates.
    to = std::min(to, from.addDays(kHrHolidayRangeDays));
    const QString name = nameIn.trimmed().isEmpty() ? QStringLiteral("Holiday") : nameIn.trimmed();

    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(hrHolidayTitle(), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(hrHolidayTitle(), QStringLiteral("The holidays were not saved.\n%1").arg(why));
    };
    QSqlQuery q(db);
    // Replacing deletes the date's old row, and the id is not among the columns written, so an id
    // read earlier may no longer lead to this holiday. The date doubles as firestore_id, so a
    // renamed holiday keeps its sync identity.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO hr_holidays (holiday_date, name, firestore_id) VALUES (?, ?, ?)"));
    int count = 0;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        const QString day = hrCalendarDay(d);
        q.addBindValue(day);
        q.addBindValue(name);
        q.addBindValue(day);
        if (!q.exec())
            return failed(q.lastError().text());
        // The row is read back after the insert, so the sync record carries what the table really
        // holds. One date that cannot be read back or queued rolls back the whole range.
        const QVariantMap row = HrSyncQueue::storedRow(QStringLiteral("hr_holidays"), QStringLiteral("holiday_date"), day);
        if (row.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_holidays"), day, QStringLiteral("upsert"), row))
            return failed(HrWrite::syncFailure());
        ++count;
    }
    q.finish();
    if (!tx.commit())
        return HrWrite::refused(hrHolidayTitle(), QStringLiteral("The holidays were not saved.\n%1").arg(tx.error()));
    if (added)
        *added = count;
    return HrWrite::done();
}

HrWrite::Result deleteHoliday(int id)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("delete"), hrHolidayTitle(), &refusal) <= 0)
        return refusal;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(hrHolidayTitle(), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(hrHolidayTitle(), QStringLiteral("The holiday was not deleted.\n%1").arg(why));
    };
    QSqlQuery q(db);
    if (!StockSql::run(q, QStringLiteral("SELECT holiday_date, firestore_id FROM hr_holidays WHERE id=?"), {id}))
        return failed(q.lastError().text());
    // A missing row returns without a commit because nothing has been written.
    if (!q.next())
        return HrWrite::done();
    // The sync id is built from the row's own values, so it must be worked out before the DELETE
    // removes them.
    const QString syncId = HrSync::idFor(QStringLiteral("hr_holidays"),
                                         {{QStringLiteral("holiday_date"), q.value(0)}, {QStringLiteral("firestore_id"), q.value(1)}});
    q.finish();
    if (!StockSql::run(q, QStringLiteral("DELETE FROM hr_holidays WHERE id=?"), {id}))
        return failed(q.lastError().text());
    // A deletion marker is queued only when the DELETE really removed a row.
    if (q.numRowsAffected() > 0 && !HrSyncQueue::queueDelete(QStringLiteral("hr_holidays"), {syncId}))
        return failed(HrWrite::syncFailure());
    if (!tx.commit())
        return HrWrite::refused(hrHolidayTitle(), QStringLiteral("The holiday was not deleted.\n%1").arg(tx.error()));
    return HrWrite::done();
}

int holidayCount()
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM hr_holidays")) && q.next() ? q.value(0).toInt() : 0;
}

QList<QVariantMap> holidayPage(int limit, int offset)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // SQLite reads a negative LIMIT as no limit, so a limit of 0 or less returns an empty page
    // before the query. A negative offset becomes 0.
    if (limit <= 0
        || !StockSql::run(q,
                          QStringLiteral("SELECT id, holiday_date, name FROM hr_holidays ORDER BY holiday_date DESC, id DESC "
                                         "LIMIT ? OFFSET ?"),
                          {limit, std::max(0, offset)}))
        return {};
    return StockSql::allRows(q);
}

} // namespace HrCalendar
