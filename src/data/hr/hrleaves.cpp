/*
 * Records, lists and removes leave in hr_leaves and tells whether an employee is away on a day. A
 * single day is looked up by its own query, while a caller with many days fetches the spans once
 * with between and searches them in memory with covers. Recording and removing pass the permission
 * gate first, then change the row and queue the change in one transaction, so a failure of either
 * undoes both. Recording also marks attendance inside that transaction, before the commit.
 */
#include "data/hr/hrleaves.h"

#include "data/databasemanager.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hrkeptcount.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncid.h"
#include "data/hr/hrsyncqueue.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QLocale>
#include <QMap>

namespace {

// At most this many days after From: a slip of the year field must not write a year of
// leave.
constexpr int kHrLeaveRangeDays = 90;

// Year first and zero-padded, so the text sorts like the dates and SQL can compare it directly:
// "2024-05-09" is less than "2024-05-10".
QString hrLeaveDay(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString hrLeaveTitle()
{
    return QStringLiteral("Leave");
}

// The condition names the table hr_leaves itself, so a statement that uses it must select from
// that table without an alias. It adds no placeholder, so callers bind nothing for it.
QString hrLeaveScope()
{
    return HrScope::hrAssignmentExists(QStringLiteral("hr_leaves.employee_id"), false);
}

QString hrLeaveReason(const QString& stored)
{
    const QString reason = stored.trimmed();
    return reason.isEmpty() ? QStringLiteral("Leave") : reason;
}

QString hrLeaveDays(int days)
{
    return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
}

} // namespace

namespace HrLeaves {

// The same employee and dates always give the same id, which lets page and remove work it out
// again for a row stored without one.
QString syncId(const QString& employeeId, const QDate& from, const QDate& to)
{
    return HrSync::idFor(QStringLiteral("hr_leaves"), {{QStringLiteral("employee_id"), employeeId},
                                                        {QStringLiteral("from_date"), hrLeaveDay(from)},
                                                        {QStringLiteral("to_date"), hrLeaveDay(to)}});
}

// A failed read answers false, the same as no leave, and `reason` is then left untouched.
bool isOnLeave(const QString& employeeId, const QDate& day, QString* reason)
{
    if (employeeId.isEmpty() || !day.isValid())
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    const QString d = hrLeaveDay(day);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT reason FROM hr_leaves WHERE employee_id=? AND from_date<=? AND to_date>=? AND ")
                           + hrLeaveScope() + QStringLiteral(" ORDER BY id DESC LIMIT 1"),
                       {employeeId, d, d})
        || !q.next())
        return false;
    if (reason)
        *reason = hrLeaveReason(q.value(0).toString());
    return true;
}

// A leave is taken when it overlaps the range at all, and its span is returned whole. For
// 2024-05-01 to 2024-05-31, a leave from 2024-04-29 to 2024-05-02 is included with both of its own
// dates.
QHash<QString, QList<Span>> between(const QDate& from, const QDate& to, const QStringList& employeeIds)
{
    QHash<QString, QList<Span>> out;
    // The order follows the placeholders: the range's end is compared with from_date and its start
    // with to_date. The employee ids come after them.
    QVariantList binds{hrLeaveDay(to), hrLeaveDay(from)};
    QString sql = QStringLiteral("SELECT employee_id, from_date, to_date, reason FROM hr_leaves WHERE from_date<=? AND "
                                 "to_date>=?");
    // With no ids the filter is left off, which means all employees in scope rather than none.
    if (!employeeIds.isEmpty()) {
        QStringList marks;
        for (const QString& id : employeeIds) {
            marks << QStringLiteral("?");
            binds << id;
        }
        sql += QStringLiteral(" AND employee_id IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    // covers returns its first match, so this order is what makes the newest leave win.
    sql += QStringLiteral(" AND ") + hrLeaveScope() + QStringLiteral(" ORDER BY id DESC");
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning().noquote() << "HrLeaves::between:" << q.lastError().text();
        return out;
    }
    while (q.next()) {
        // Dates compare as stored text, as the single look-up does.
        const QDate f = QDate::fromString(q.value(1).toString().left(10), QStringLiteral("yyyy-MM-dd"));
        const QDate t = QDate::fromString(q.value(2).toString().left(10), QStringLiteral("yyyy-MM-dd"));
        // Only the first ten characters are parsed, so a time after the date does no harm. A row
        // whose dates can't be read is left out.
        if (f.isValid() && t.isValid())
            out[q.value(0).toString()].append({f, t, hrLeaveReason(q.value(3).toString())});
    }
    return out;
}

// Both end days count. The spans must be newest first, as between gives them, because the search
// stops at the first match.
bool covers(const QList<Span>& spans, const QDate& day, QString* reason)
{
    for (const Span& s : spans) {
        if (s.from <= day && day <= s.to) {
            if (reason)
                *reason = s.reason;
            return true;
        }
    }
    return false;
}

// Uses the same scope as page, so the total matches the rows that paging can reach.
int count()
{
    return HrKeptCount::of(QStringLiteral("SELECT COUNT(*) FROM hr_leaves WHERE ") + hrLeaveScope());
}

QList<QVariantMap> page(int limit, int offset)
{
    QList<QVariantMap> rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // A limit of zero or less gives an empty page without a query, and a negative offset counts as
    // 0. The id in the sort order settles equal from-dates, so rows don't shift between pages.
    if (limit <= 0
        || !StockSql::run(q,
                          QStringLiteral("SELECT id, employee_id, employee_name, from_date, to_date, reason, firestore_id "
                                         "FROM hr_leaves WHERE ")
                              + hrLeaveScope() + QStringLiteral(" ORDER BY from_date DESC, id DESC LIMIT ? OFFSET ?"),
                          {limit, std::max(0, offset)}))
        return rows;
    while (q.next()) {
        QVariantMap row = StockSql::rowMap(q);
        const QString stored = row.value(QStringLiteral("firestore_id")).toString().trimmed();
        row.insert(QStringLiteral("sync_id"), stored.isEmpty() ? HrSync::idFor(QStringLiteral("hr_leaves"), row) : stored);
        rows.append(row);
    }
    return rows;
}

// The checks that need no transaction come first, then the row, its queue entry and the attendance
// marks are written together. A result refused midway can already carry dates and counts from the
// attempt, so callers must go by ok, which is set only after the commit.
Recorded add(const QString& employeeIn, const QDate& fromIn, const QDate& toIn, const QString& reasonIn)
{
    Recorded out;
    out.title = hrLeaveTitle();
    const auto refuse = [&out](const QString& title, const QString& text) {
        out.title = title;
        out.text = text;
        return out;
    };
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("create"), hrLeaveTitle(), &refusal) <= 0)
        return refuse(refusal.title, refusal.text);
    const QString employeeId = employeeIn.trimmed();
    if (employeeId.isEmpty())
        return refuse(hrLeaveTitle(), QStringLiteral("Select an employee."));
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, true))
        return refuse(hrLeaveTitle(),
                      QStringLiteral("This employee needs one active branch assignment before leave can be recorded."));
    if (!fromIn.isValid())
        return refuse(hrLeaveTitle(), QStringLiteral("Select a valid date."));
    const QDate from = fromIn;
    // An invalid To, or one before From, becomes From. From 2024-05-05 with To 2025-05-07 ends at
    // 2024-08-03, 90 days later, which is 91 days with both ends counted.
    QDate to = toIn.isValid() && toIn >= from ? toIn : from;
    to = std::min(to, from.addDays(kHrLeaveRangeDays));
    out.from = from;
    out.to = to;
    const QString reason = reasonIn.trimmed().isEmpty() ? QStringLiteral("Leave") : reasonIn.trimmed();
    // Built from the limited dates, so it must come after the limit to agree with the dates stored
    // in the row.
    const QString id = syncId(employeeId, from, to);

    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // The name is copied into the leave row. If it can't be read it stays empty and the leave is
    // still recorded.
    QString name;
    if (StockSql::run(q, QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {employeeId}) && q.next())
        name = q.value(0).toString();
    q.finish();

    TransactionGuard tx(db);
    if (!tx.isActive())
        return refuse(hrLeaveTitle(), tx.error());
    // The rollback takes back the leave row, its queue entry and the marks already made for
    // earlier days.
    const auto failed = [&](const QString& why) {
        tx.rollback();
        return refuse(hrLeaveTitle(), QStringLiteral("The leave was not saved.\n%1").arg(why));
    };
    // Only the same employee with exactly the same dates, or the same sync id, is a duplicate.
    // After 2024-05-05 to 2024-05-07, a leave from 2024-05-06 to 2024-05-08 is accepted.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT 1 FROM hr_leaves WHERE (employee_id=? AND from_date=? AND to_date=?) OR "
                                      "(firestore_id=? AND firestore_id<>'') LIMIT 1"),
                       {employeeId, hrLeaveDay(from), hrLeaveDay(to), id}))
        return failed(q.lastError().text());
    if (q.next())
        return failed(QStringLiteral("This employee's leave from %1 to %2 is recorded already.")
                          .arg(hrLeaveDay(from), hrLeaveDay(to)));
    q.finish();
    // Recorded again after its removal, the same days are a leave of its own under the same
    // sync id: its mark tells it from the one removed.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                                      "firestore_id, made_uid) VALUES (?,?,?,?,?,?,?)"),
                       {employeeId, name, hrLeaveDay(from), hrLeaveDay(to), reason, id, HrSyncQueue::newMadeMark()}))
        return failed(q.lastError().text());
    // Taken before q runs another statement, since the inserted id belongs to the last insert.
    const QString leaveRow = QString::number(q.lastInsertId().toLongLong());
    q.finish();
    const QVariantMap row = HrSyncQueue::storedRow(QStringLiteral("hr_leaves"), QStringLiteral("id"), leaveRow);
    if (row.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_leaves"), id, QStringLiteral("upsert"), row))
        return failed(HrWrite::syncFailure());

    // The working days get "Leave"; a day that may not be marked keeps what it has and is
    // told once, with the others of its reason.
    const HrCalendar::OffDays off = HrCalendar::offDays(from, to);
    // Both maps use "yyyy-MM" as key, because month names would sort by letter and put "April
    // 2024" before "March 2024".
    QMap<QString, int> lockedMonths; // "MMMM yyyy" in date order
    QMap<QString, QString> monthOrder;
    int permissionDays = 0;
    int otherDays = 0;
    QString otherText;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        // Days off are neither marked nor counted as kept.
        if (off.isOff(d))
            continue;
        const HrAttendance::Mark m = HrAttendance::markWithin(employeeId, name, d, QStringLiteral("Leave"));
        if (m.ok) {
            ++out.marked;
            continue;
        }
        // Only this refusal undoes the whole leave; the others below are counted and the loop goes
        // on.
        if (m.refusal == HrAttendance::Refusal::Failed)
            return failed(m.text);
        ++out.keptDays;
        if (m.refusal == HrAttendance::Refusal::SalaryLocked) {
            const QString key = d.toString(QStringLiteral("yyyy-MM"));
            ++lockedMonths[key];
            // The C locale gives English month names whatever the system language, to match the
            // English sentence.
            monthOrder.insert(key, QLocale::c().toString(d, QStringLiteral("MMMM yyyy")));
        } else if (m.refusal == HrAttendance::Refusal::Permission) {
            ++permissionDays;
        } else {
            ++otherDays;
            otherText = m.text;
        }
    }
    // One line a month: four working days from 2024-04-29 to 2024-05-02 with both salaries present
    // give "2 days" for April 2024 and "2 days" for May 2024.
    for (auto it = lockedMonths.cbegin(); it != lockedMonths.cend(); ++it)
        out.kept << QStringLiteral("%1 kept their attendance because salary for %2 exists.")
                        .arg(hrLeaveDays(it.value()), monthOrder.value(it.key()));
    if (permissionDays > 0)
        out.kept << QStringLiteral("%1 kept their attendance: you may not change a stored attendance mark.")
                        .arg(hrLeaveDays(permissionDays));
    if (otherDays > 0)
        out.kept << QStringLiteral("%1 kept their attendance: %2").arg(hrLeaveDays(otherDays), otherText);

    if (!tx.commit())
        return refuse(hrLeaveTitle(), QStringLiteral("The leave was not saved.\n%1").arg(tx.error()));
    out.ok = true;
    return out;
}

// The row is read before it is deleted, because its sync id and mark are needed for the deletion
// marker.
HrWrite::Result remove(int id)
{
    HrWrite::Result refusal;
    if (HrWrite::gate(QStringLiteral("delete"), hrLeaveTitle(), &refusal) <= 0)
        return refusal;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return HrWrite::refused(hrLeaveTitle(), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return HrWrite::refused(hrLeaveTitle(), QStringLiteral("The leave was not deleted.\n%1").arg(why));
    };
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT employee_id, from_date, to_date, firestore_id, TRIM(IFNULL(made_uid,'')) "
                                      "FROM hr_leaves WHERE id=? AND ")
                           + hrLeaveScope(),
                       {id}))
        return failed(q.lastError().text());
    // An id that is already gone or out of scope counts as done, and nothing is queued.
    if (!q.next())
        return HrWrite::done();
    const QString stored = q.value(3).toString().trimmed();
    const QString leaveSyncId = stored.isEmpty()
        ? HrSync::idFor(QStringLiteral("hr_leaves"), {{QStringLiteral("employee_id"), q.value(0)},
                                                      {QStringLiteral("from_date"), q.value(1)},
                                                      {QStringLiteral("to_date"), q.value(2)}})
        : stored;
    const QString made = q.value(4).toString();
    q.finish();
    if (!StockSql::run(q, QStringLiteral("DELETE FROM hr_leaves WHERE id=? AND ") + hrLeaveScope(), {id}))
        return failed(q.lastError().text());
    // The marker is queued only when a row was really deleted; if queueing fails, the deletion is
    // rolled back.
    if (q.numRowsAffected() > 0 && !HrSyncQueue::queueDelete(QStringLiteral("hr_leaves"), {leaveSyncId}, made))
        return failed(HrWrite::syncFailure());
    if (!tx.commit())
        return HrWrite::refused(hrLeaveTitle(), QStringLiteral("The leave was not deleted.\n%1").arg(tx.error()));
    return HrWrite::done();
}

} // namespace HrLeaves
