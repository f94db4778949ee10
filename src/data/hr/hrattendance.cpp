/*
 * Records daily attendance and reads it back as day statuses, absence counts and a sheet of
 * employees by days. Every mark goes through markWithin(), which checks, writes and queues one
 * employee's day inside a transaction that its caller owns: mark() opens one for a single
 * employee, MarkAll::step() one for each slice of the whole list. The readers limit themselves to
 * employees assigned to the branch, and the absence counts and the sheet also weigh in holidays,
 * weekly days off and leave. A stored day may carry a time after its date, which is why several
 * queries use a range ending before the next day.
 */
#include "data/hr/hrattendance.h"

#include "data/databasemanager.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hrleaves.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncid.h"
#include "data/hr/hrsyncqueue.h"
#include "data/settings/permissioncheck.h"
#include "data/slicedjob.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

namespace {

// Year first and zero-padded, so comparing these texts as strings orders them as dates; the range
// conditions in the queries rely on that.
QString hrAttendanceDay(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString hrAttendanceTitle()
{
    return QStringLiteral("Attendance");
}

// " AND <column> IN (?,?,...)" with the ids appended to `binds`; nothing for no ids.
QString hrAttendanceIdsIn(const QString& column, const QStringList& ids, QVariantList* binds)
{
    // An empty list means no restriction, not nobody: a caller passing no ids reads all employees
    // that its other conditions let through.
    if (ids.isEmpty())
        return QString();
    QStringList marks;
    marks.reserve(ids.size());
    for (const QString& id : ids) {
        marks << QStringLiteral("?");
        // Ids are appended in the order of their marks, so values for marks earlier in the
        // statement must already be in `binds` and values for later ones must be added afterwards.
        binds->append(id);
    }
    return QStringLiteral(" AND %1 IN (%2)").arg(column, marks.join(QLatin1Char(',')));
}

// Only builds the answer and leaves the transaction usable, so a run over many employees can go on
// after one was refused. A failed statement goes through hrAttendanceFailed() instead.
HrAttendance::Mark hrAttendanceRefusal(HrAttendance::Refusal why, const QString& title, const QString& text)
{
    HrAttendance::Mark m;
    m.refusal = why;
    m.title = title;
    m.text = text;
    return m;
}

// A statement inside a caller's transaction failed: nothing of it may commit.
HrAttendance::Mark hrAttendanceFailed(const QString& why)
{
    TransactionGuard::failTransaction(DatabaseManager::instance().database(), why);
    return hrAttendanceRefusal(HrAttendance::Refusal::Failed, hrAttendanceTitle(), why);
}

// Reads by position: the query must select employee id, name, designation, phone and joining date
// in this order.
HrAttendance::Employee hrSheetEmployee(const QSqlQuery& q)
{
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toString()};
}

// The sheet employees' condition on assignments "a": not inactive, of this branch, the
// employee's only one.
QString hrSheetCondition()
{
    // The count runs over all of the employee's assignments, whatever their branch or status, so
    // somebody with a second assignment elsewhere is left out here, even if that one is inactive.
    return QStringLiteral(" WHERE trim(a.employee_id)<>'' AND lower(a.status)<>'inactive'")
        + HrScope::assignmentBranchFilter(QStringLiteral("a"))
        + QStringLiteral(" AND (SELECT COUNT(*) FROM hr_employee_branches a2 WHERE a2.employee_id=a.employee_id)=1");
}

} // namespace

namespace HrAttendance {

// The sheet also understands a stored "Half Day", which is not in this list.
const QStringList& statuses()
{
    static const QStringList list = {QStringLiteral("Present"), QStringLiteral("Late"), QStringLiteral("Absent"),
                                     QStringLiteral("Leave")};
    return list;
}

// A failed query counts as 0, which makes monthlySheet() skip reading employees.
int sheetEmployeeCount()
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM hr_employee_branches a") + hrSheetCondition()) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// A negative limit reads the whole list and ignores the offset. The newest assignment comes first,
// and since the ids are distinct the order stays the same from one page to the next.
QList<Employee> sheetEmployees(int limit, int offset)
{
    QList<Employee> rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT e.employee_id, e.name, a.designation, e.phone, a.joining_date "
                                 "FROM hr_employee_branches a JOIN hr_employees e ON e.employee_id=a.employee_id")
        + hrSheetCondition() + QStringLiteral(" ORDER BY a.id DESC");
    QVariantList binds;
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << std::max(0, offset);
    }
    if (!StockSql::run(q, sql, binds)) {
        qWarning().noquote() << "HrAttendance::sheetEmployees:" << q.lastError().text();
        return rows;
    }
    while (q.next())
        rows.append(hrSheetEmployee(q));
    return rows;
}

QHash<QString, QString> statusesOn(const QDate& day, const QStringList& employeeIds)
{
    QHash<QString, QString> out;
    // The day is bound first because its mark stands before those of the ids.
    QVariantList binds{hrAttendanceDay(day)};
    const QString sql = QStringLiteral("SELECT employee_id, status FROM hr_attendance WHERE attendance_date=?")
        + hrAttendanceIdsIn(QStringLiteral("employee_id"), employeeIds, &binds) + QStringLiteral(" AND ")
        + HrScope::hrAssignmentExists(QStringLiteral("hr_attendance.employee_id"), false) + QStringLiteral(" ORDER BY id");
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds))
        return out;
    // Rows come in id order and insert() replaces, so if an employee has two rows for the day the
    // later one counts. Employees without a row are absent from the result.
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toString());
    return out;
}

// The checks run from the general to the particular: database, branch, input, assignment, salary
// slip, then permission. Permission comes last because it depends on whether the day already has a
// row. The caller must hold the transaction and commit only when the result is ok, since the row
// and its queue entry belong together.
Mark markWithin(const QString& employeeId, const QString& name, const QDate& day, const QString& status)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return hrAttendanceRefusal(Refusal::Failed, hrAttendanceTitle(), QStringLiteral("Database is not open."));
    if (HrScope::writableBranchId() <= 0)
        return hrAttendanceRefusal(Refusal::Branch, QStringLiteral("HR"), HrScope::branchRefusal());
    if (!day.isValid() || status.trimmed().isEmpty())
        return hrAttendanceRefusal(Refusal::Assignment, hrAttendanceTitle(), QStringLiteral("Select a date and a status."));
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, true))
        return hrAttendanceRefusal(
            Refusal::Assignment, hrAttendanceTitle(),
            QStringLiteral("This employee needs one active branch assignment before attendance can be recorded."));

    QSqlQuery q(dm.database());
    // A slip for the month locks all its days whatever its payment status, since the slip was
    // worked out before this change: a slip for 2024-03 refuses a mark on 5 March 2024.
    const QString scope = HrScope::hrAssignmentExists(QStringLiteral("hr_payroll.employee_id"), false);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT COALESCE(payment_status,'Pending') FROM hr_payroll WHERE employee_id=? "
                                      "AND month=? AND ")
                           + scope + QStringLiteral(" LIMIT 1"),
                       {employeeId, day.toString(QStringLiteral("yyyy-MM"))}))
        return hrAttendanceFailed(q.lastError().text());
    if (q.next()) {
        Mark m = hrAttendanceRefusal(
            Refusal::SalaryLocked, hrAttendanceTitle(),
            QStringLiteral("Salary for %1 is already generated (%2).\nCancel the salary slip first if you need to change "
                           "attendance.")
                .arg(QLocale::c().toString(day, QStringLiteral("MMMM yyyy")), q.value(0).toString()));
        // Handed over separately as well, so a caller can act on the status without taking it out
        // of the text.
        m.slipStatus = q.value(0).toString();
        return m;
    }
    q.finish();

    // The day's row, also one stored with a time after the date.
    const QString dayText = hrAttendanceDay(day);
    // For 5 March 2024 the range runs from '2024-03-05' up to but not including '2024-03-06', so
    // '2024-03-05 09:10' is found too. Of several rows the newest is taken.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT id FROM hr_attendance WHERE employee_id=? AND attendance_date>=? "
                                      "AND attendance_date<? AND ")
                           + HrScope::hrAssignmentExists(QStringLiteral("hr_attendance.employee_id"), false)
                           + QStringLiteral(" ORDER BY id DESC LIMIT 1"),
                       {employeeId, dayText, hrAttendanceDay(day.addDays(1))}))
        return hrAttendanceFailed(q.lastError().text());
    // 0 stands for no row yet; it decides below between edit and create, and between UPDATE and
    // INSERT.
    const qlonglong existing = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();

    const QString action = existing > 0 ? QStringLiteral("edit") : QStringLiteral("create");
    if (!PermissionCheck::has(QStringLiteral("hr.") + action))
        return hrAttendanceRefusal(Refusal::Permission, QStringLiteral("Permission denied"),
                                   HrWrite::permissionText(action));

    // Absent and Leave store NULL as check-in, other statuses a fixed 09:00. Check-out is set to
    // NULL in each case, so marking a day again clears times stored before.
    const bool noCheckIn = status == QLatin1String("Absent") || status == QLatin1String("Leave");
    const QVariant checkIn = noCheckIn ? QVariant(QMetaType::fromType<QString>()) : QVariant(QStringLiteral("09:00"));
    // Built from employee and day, not from the row id, so marking the same day again queues under
    // the same identity. The UPDATE stores it too, which gives it to a row that had none.
    const QString syncId = HrSync::idFor(QStringLiteral("hr_attendance"),
                                         {{QStringLiteral("employee_id"), employeeId},
                                          {QStringLiteral("attendance_date"), dayText}});
    const QVariant none(QMetaType::fromType<QString>());
    bool ran = false;
    if (existing > 0)
        ran = StockSql::run(q,
                            QStringLiteral("UPDATE hr_attendance SET employee_name=?, check_in=?, check_out=?, status=?, "
                                           "firestore_id=? WHERE id=?"),
                            {name, checkIn, none, status, syncId, existing});
    else
        ran = StockSql::run(q,
                            QStringLiteral("INSERT INTO hr_attendance (employee_id, employee_name, attendance_date, "
                                           "check_in, check_out, status, firestore_id) VALUES (?,?,?,?,?,?,?)"),
                            {employeeId, name, dayText, checkIn, none, status, syncId});
    if (!ran)
        return hrAttendanceFailed(q.lastError().text());
    // The new id has to be taken before q is finished and used again.
    const qlonglong rowId = existing > 0 ? existing : q.lastInsertId().toLongLong();
    q.finish();
    // Queues the row as it now stands in the table, including columns this function did not set.
    const QVariantMap row = HrSyncQueue::storedRow(QStringLiteral("hr_attendance"), QStringLiteral("id"), QString::number(rowId));
    if (row.isEmpty())
        return hrAttendanceFailed(QStringLiteral("The attendance row could not be read back."));
    if (!HrSyncQueue::queue(QStringLiteral("hr_attendance"), syncId, QStringLiteral("upsert"), row))
        return hrAttendanceRefusal(Refusal::Failed, hrAttendanceTitle(), HrWrite::syncFailure());

    Mark m;
    m.ok = true;
    m.title = hrAttendanceTitle();
    m.inserted = existing <= 0;
    return m;
}

// Marks one employee's day in a transaction of its own. A refusal returns before the commit, so
// success is reported only once the row and its queue entry are committed together.
Mark mark(const QString& employeeId, const QString& name, const QDate& day, const QString& status)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return hrAttendanceRefusal(Refusal::Failed, hrAttendanceTitle(), tx.error());
    Mark m = markWithin(employeeId, name, day, status);
    if (!m.ok)
        return m;
    if (!tx.commit())
        return hrAttendanceRefusal(Refusal::Failed, hrAttendanceTitle(), tx.error());
    return m;
}

// What a run keeps between slices. `next` is the index of the first employee not yet dealt with;
// it is set back to the slice's start when a slice fails, so done() counts no employee whose mark
// was not committed.
struct MarkAll::State
{
    QDate day;
    QString status;
    Batch out;
    QList<Employee> employees;
    qsizetype next = 0;
    bool begun = false;
    bool finished = false;
};

MarkAll::MarkAll(const QDate& day, const QString& status)
    : d(std::make_unique<State>())
{
    d->day = day;
    d->status = status;
    d->out.title = hrAttendanceTitle();
}

// Defined here because the unique_ptr needs the complete State to delete it.
MarkAll::~MarkAll() = default;

int MarkAll::done() const
{
    return int(d->next);
}

int MarkAll::total() const
{
    return int(d->employees.size());
}

bool MarkAll::finished() const
{
    return d->finished;
}

const Batch& MarkAll::result() const
{
    return d->out;
}

// Ends a run early. Slices already committed stay, so the text gives their count: with 50 of 120
// saved it says 50 of 120. After the run has finished it does nothing, which keeps the real result
// from being overwritten.
void MarkAll::stop(bool branchChanged)
{
    if (d->finished)
        return;
    d->finished = true;
    d->out.ok = false;
    d->out.text = QStringLiteral("%1\n%2 of %3 employees were marked %4; the others kept their attendance.")
                      .arg(branchChanged ? QStringLiteral("Stopped: the branch changed while the day was marked.")
                                         : QStringLiteral("Stopped before the end."))
                      .arg(d->out.saved)
                      .arg(d->employees.size())
                      .arg(d->status);
}

// Does one slice of the run in one transaction and returns true while employees remain. False
// means the run is over, well or badly; result() tells which. The first call also checks the
// branch and reads the employees, so the list stays fixed for the later slices.
bool MarkAll::step(int budgetMs)
{
    if (d->finished)
        return false;
    QElapsedTimer clock;
    clock.start();
    Batch& out = d->out;
    if (!d->begun) {
        d->begun = true;
        if (HrScope::writableBranchId() <= 0) {
            out.title = QStringLiteral("HR");
            out.text = HrScope::branchRefusal();
            d->finished = true;
            return false;
        }
        d->employees = sheetEmployees(-1, 0);
    }
    // Nobody to mark is a success with nothing saved.
    if (d->employees.isEmpty()) {
        out.ok = true;
        d->finished = true;
        return false;
    }
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    // Expects `next` to be back at the slice's start already: 0 with nothing saved means that the
    // first slice failed, and the text can say that no attendance was saved.
    const auto failed = [this, &out](const QString& why) {
        out.text = d->next == 0 && out.saved == 0
            ? QStringLiteral("No attendance was saved.\n%1").arg(why)
            : QStringLiteral("Attendance stopped at an error: %1\n%2 employee(s) were marked before it; the others "
                             "kept their attendance.")
                  .arg(why)
                  .arg(out.saved);
        d->finished = true;
        return false;
    };
    if (!tx.isActive())
        return failed(tx.error());
    // Counted apart from the batch until the commit, so a slice that fails adds neither saved nor
    // refused employees to the result.
    int saved = 0;
    QList<QPair<QString, Mark>> refused;
    const qsizetype first = d->next;
    // The first employee is taken whatever the budget, so each slice moves forward and a budget of
    // 0 still gets through the list one by one.
    for (int looked = 0; d->next < d->employees.size() && (looked == 0 || clock.elapsed() < budgetMs); ++looked) {
        const Employee& e = d->employees.at(d->next++);
        const Mark m = markWithin(e.employeeId, e.name, d->day, d->status);
        if (m.ok) {
            ++saved;
            continue;
        }
        // A failure or a lost branch would hit the remaining employees too, so the run ends and
        // this slice is not committed. Other refusals, such as a salary slip for the month, are
        // noted and the run goes on.
        if (m.refusal == Refusal::Failed || m.refusal == Refusal::Branch) {
            out.title = m.title;
            d->next = first;
            return failed(m.text);
        }
        refused.append({e.name, m});
    }
    if (!tx.commit()) {
        d->next = first;
        return failed(tx.error());
    }
    out.saved += saved;
    out.refused += refused;
    if (d->next < d->employees.size())
        return true;
    out.ok = true;
    d->finished = true;
    return false;
}

// Runs the same slices through to the end for a caller that wants the finished result. Any end
// other than Done is reported as a changed branch, unless step() had already finished the run
// itself.
Batch markAll(const QDate& day, const QString& status)
{
    MarkAll run(day, status);
    if (SlicedJob::runToEnd([&run](int ms) { return run.step(ms); }) != SlicedJob::End::Done)
        run.stop(true);
    return run.result();
}

// Counts absences that are neither on a day off nor covered by leave. With five absent days, one
// on a holiday and one within leave, the count is 3. Employees whose count would be 0 have no
// entry, and an unreadable month gives an empty result.
QHash<QString, int> absentDaysByEmployee(const QString& month, const QStringList& employeeIds)
{
    QHash<QString, int> out;
    const QDate start = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (month.isEmpty() || !start.isValid())
        return out;
    const QDate end = start.addMonths(1).addDays(-1);
    QVariantList binds{hrAttendanceDay(start), hrAttendanceDay(end.addDays(1))};
    // DISTINCT on the first ten characters makes two rows of one day, one with a time and one
    // without, count once.
    const QString sql = QStringLiteral("SELECT DISTINCT employee_id, substr(attendance_date,1,10) FROM hr_attendance "
                                       "WHERE attendance_date>=? AND attendance_date<?")
        + hrAttendanceIdsIn(QStringLiteral("employee_id"), employeeIds, &binds) + QStringLiteral(" AND ")
        + HrScope::hrAssignmentExists(QStringLiteral("hr_attendance.employee_id"), false)
        + QStringLiteral(" AND LOWER(TRIM(status))='absent'");
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds))
        return out;
    QList<QPair<QString, QDate>> days;
    while (q.next()) {
        const QDate d = QDate::fromString(q.value(1).toString(), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            days.append({q.value(0).toString(), d});
    }
    q.finish();
    if (days.isEmpty())
        return out;
    // Read only when there are absences to test, so a month without any costs a single query.
    const HrCalendar::OffDays off = HrCalendar::offDays(start, end);
    const QHash<QString, QList<HrLeaves::Span>> leaves = HrLeaves::between(start, end, employeeIds);
    for (const auto& [employee, d] : std::as_const(days)) {
        if (off.isOff(d) || HrLeaves::covers(leaves.value(employee), d))
            continue;
        ++out[employee];
    }
    return out;
}

int countAbsentDays(const QString& employeeId, const QString& month)
{
    // Without this an empty id would be looked up as if it were an employee.
    if (employeeId.isEmpty())
        return 0;
    return absentDaysByEmployee(month, {employeeId}).value(employeeId);
}

// Counts rows, not employees or days, with both ends included: the bound is the day after `to`, so
// rows of the last day that carry a time count as well.
int countBetween(const QDate& from, const QDate& to)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE attendance_date>=? AND attendance_date<? AND ")
                           + HrScope::hrAssignmentExists(QStringLiteral("hr_attendance.employee_id"), false),
                       {hrAttendanceDay(from), hrAttendanceDay(to.addDays(1))})
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Builds one page of the sheet, or all of it with a negative limit. A total of 0 or more is taken
// as given and saves counting again while paging; a negative one has it counted here.
MonthlySheet monthlySheet(const QDate& fromIn, const QDate& toIn, int limit, int offset, int total)
{
    MonthlySheet sheet;
    QDate from = fromIn;
    QDate to = toIn;
    if (!from.isValid())
        from = QDate::currentDate();
    if (!to.isValid())
        to = from;
    if (to < from)
        std::swap(from, to);
    // Both ends belong to the sheet, hence the minus one: with a maximum of 31, a sheet from 1
    // March ends on 31 March at the latest. This must follow the swap, which makes `from` the
    // earlier day.
    to = std::min(to, from.addDays(kSheetMaxDays - 1));
    sheet.from = from;
    sheet.to = to;

    sheet.total = total >= 0 ? total : sheetEmployeeCount();
    const QList<Employee> employees = sheet.total > 0 ? sheetEmployees(limit, offset) : QList<Employee>();
    QStringList ids;
    ids.reserve(employees.size());
    for (const Employee& e : employees)
        ids << e.employeeId;

    QList<QDate> days;
    QStringList dayKeys;
    // Maps a day's text to its column, so each attendance row finds its cell without a search
    // through the days.
    QHash<QString, int> dayIndex;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        dayIndex.insert(hrAttendanceDay(d), int(days.size()));
        dayKeys << hrAttendanceDay(d);
        days << d;
    }

    // One read of the page's statuses, one of the holidays, one of the leave. The statuses
    // are kept per employee by the day's place in the sheet: a month's page is thousands of
    // cells, each looked up once.
    QHash<QString, QStringList> marks;
    if (!employees.isEmpty()) {
        QVariantList binds{dayKeys.first(), dayKeys.last()};
        // The whole sheet reads the days alone, of the employees the branch lists; a page
        // names its employees, whom the register read above found listed already.
        const bool named = limit >= 0;
        QString sql = QStringLiteral(
                          "SELECT employee_id, attendance_date, status FROM hr_attendance WHERE attendance_date BETWEEN ? AND ?")
            + hrAttendanceIdsIn(QStringLiteral("employee_id"), named ? ids : QStringList(), &binds);
        if (!named)
            sql += QStringLiteral(" AND ") + HrScope::hrAssignmentExists(QStringLiteral("hr_attendance.employee_id"), false);
        // Later rows overwrite earlier ones in the cell, so the newest row of a day is shown, as
        // in statusesOn().
        sql += QStringLiteral(" ORDER BY id");
        QSqlQuery q(DatabaseManager::instance().database());
        q.setForwardOnly(true);
        if (StockSql::run(q, sql, binds)) {
            // One empty text per day, so that each employee's list can be indexed by column and an
            // empty entry means not marked.
            const QStringList none(days.size());
            while (q.next()) {
                const auto day = dayIndex.constFind(q.value(1).toString());
                if (day == dayIndex.constEnd())
                    continue;
                auto employee = marks.find(q.value(0).toString());
                if (employee == marks.end())
                    employee = marks.insert(q.value(0).toString(), none);
                (*employee)[*day] = q.value(2).toString();
            }
        }
    }
    const HrCalendar::OffDays off = HrCalendar::offDays(from, to);
    const QHash<QString, QList<HrLeaves::Span>> leaves =
        employees.isEmpty() ? QHash<QString, QList<HrLeaves::Span>>() : HrLeaves::between(from, to, limit >= 0 ? ids : QStringList());

    QList<bool> holiday;
    QList<bool> weekly;
    // The three lists grow together, one entry per day, and share their index with `days`.
    for (const QDate& d : std::as_const(days)) {
        holiday << off.isHoliday(d);
        weekly << off.isWeekly(d);
        sheet.dayOff << (holiday.last() || weekly.last());
    }

    sheet.rows.reserve(employees.size());
    for (const Employee& e : employees) {
        SheetRow row;
        row.employee = e;
        row.days.reserve(days.size());
        // Cut to the date part in case a time follows. A missing or unreadable joining date leaves
        // `joined` invalid, and no day is then shown as before joining.
        const QDate joined = QDate::fromString(e.joiningDate.left(10), QStringLiteral("yyyy-MM-dd"));
        const QList<HrLeaves::Span> spans = leaves.value(e.employeeId);
        const auto marked = marks.constFind(e.employeeId);
        for (int i = 0; i < days.size(); ++i) {
            const QDate& d = days.at(i);
            // A stored mark goes first, then leave, holiday, weekly day off and the time before
            // joining. Somebody marked Present on a holiday therefore shows P and counts as
            // present, not as off.
            const QString status = marked != marks.constEnd() ? marked->at(i) : QString();
            Cell cell;
            if (!status.isEmpty()) {
                if (status == QLatin1String("Present")) {
                    cell = {QStringLiteral("P"), Tone::Present};
                    row.present += 1;
                } else if (status == QLatin1String("Late")) {
                    // Late is also attendance: 20 days Present and 2 Late give 22 present and 2
                    // late, so the two figures must not be added up.
                    cell = {QStringLiteral("LT"), Tone::Late};
                    row.late += 1;
                    row.present += 1;
                } else if (status == QLatin1String("Absent")) {
                    cell = {QStringLiteral("A"), Tone::Absent};
                    row.absent += 1;
                } else if (status == QLatin1String("Leave")) {
                    cell = {QStringLiteral("L"), Tone::Leave};
                    row.leave += 1;
                } else if (status == QLatin1String("Half Day")) {
                    // Half a day goes to each side, so two half days add one day present and one
                    // absent.
                    cell = {QStringLiteral("HD"), Tone::HalfDay};
                    row.present += 0.5;
                    row.absent += 0.5;
                } else {
                    // An unknown status shows its first two characters and enters none of the
                    // row's sums.
                    cell = {status.left(2), Tone::Other};
                }
            } else if (HrLeaves::covers(spans, d)) {
                // Leave from the leave records counts like a stored Leave mark, but only on days
                // without a mark, so no day is counted twice.
                cell = {QStringLiteral("L"), Tone::Leave};
                row.leave += 1;
            } else if (holiday.at(i)) {
                cell = {QStringLiteral("H"), Tone::Holiday};
                row.off += 1;
            } else if (weekly.at(i)) {
                cell = {QStringLiteral("W"), Tone::WeeklyOff};
                row.off += 1;
            } else if (joined.isValid() && d < joined) {
                // Reached only for days that are not off: a holiday before the joining date still
                // shows H and counts as off. This cell has no text and adds to no sum.
                cell.tone = Tone::BeforeJoining;
            }
            row.days.append(cell);
        }
        sheet.rows.append(row);
    }
    return sheet;
}

} // namespace HrAttendance
