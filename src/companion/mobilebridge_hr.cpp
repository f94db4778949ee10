// The companion's HR screens: the employee register of the branch, its attendance marks,
// leave applications and the raw HR lists. The data layer's HR rules hold here as on the
// desktop: one assignment per employee decides the branch a person works in, every row is
// known to the cloud by its natural identity (HrSync::idFor) and goes to the outbox from
// the stored row, inside the same transaction as the change.

#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilehr_p.h"
#include "query/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/hr/employeenumbers.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncid.h"
#include "data/hr/hrsyncqueue.h"
#include "data/settings/permissioncheck.h"
#include "data/stock/stocksql.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace {

const QString kHrViewRefused = QStringLiteral("You do not have permission to view HR records.");
const QString kHrSalaryViewRefused = QStringLiteral("You do not have permission to view salaries.");
const QString kAttendanceNotInBranch = QStringLiteral("Attendance record does not belong to the selected branch.");
// The raw attendance, leave and payroll lists read at most this many rows.
constexpr int kHrMostListRows = 2000;
const QString kLeaveNotInBranch = QStringLiteral("Leave record does not belong to the selected branch.");

// The action is the part after "hr.", so "create" asks for "hr.create". Callers pass the bare
// word.
bool hrBridgeMay(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("hr.") + action);
}

// Salaries are read by those who hold the right to see them, on the desktop and here.
bool hrBridgeSeesSalaries()
{
    return PermissionCheck::has(QStringLiteral("salary.view"));
}

// Month filters are prefixes of the stored date ("2024", "2024-05", "2024-05-17"), taken as
// a range so that the branch's date index answers them; the upper bound sorts after every
// character a date holds.
QString hrBridgePrefixEnd(const QString& prefix)
{
    // For "2024-05" the range runs from "2024-05" up to "2024-05" followed by U+FFFF. "2024-05-01"
    // and "2024-05-31" fall inside it, while "2024-06-01" sorts after it because 6 follows 5.
    return prefix + QChar(0xFFFF);
}

// The row's identity as the cloud knows it: the stored one, else the natural one every
// device derives from the same fields.
QString hrBridgeStoredIdentity(const QString& table, const QVariantMap& row)
{
    // A stored value of spaces counts as none. The row must therefore carry the fields
    // HrSync::idFor reads, which is why callers select them next to firestore_id.
    const QString stored = row.value(QStringLiteral("firestore_id")).toString().trimmed();
    return stored.isEmpty() ? HrSync::idFor(table, row) : stored;
}

// The stored row as its sync payload (every column other devices keep), queued under its
// identity. False when the row is gone or the outbox refused it.
bool hrBridgeQueueStored(const QString& table, const QString& identity)
{
    // The lookup goes by firestore_id, so the caller must have written the identity to the row
    // before calling. Reading the row back also brings in columns the caller's own statement did
    // not name.
    const QVariantMap row = HrSyncQueue::storedRow(table, QStringLiteral("firestore_id"), identity);
    return !row.isEmpty() && HrSyncQueue::queue(table, identity, QStringLiteral("upsert"), row);
}

// The name of the employee whose one assignment is active in the write branch; empty when
// there is none.
QString hrBridgeAssignedName(const QString& employeeId, QString* error)
{
    // An employee without an active assignment gives an empty name and leaves *error alone.
    // Callers rely on this: when the error is still empty they put in their own message, otherwise
    // they keep the database's.
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, true))
        return {};
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q, QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {employeeId})) {
        *error = q.lastError().text();
        return {};
    }
    return q.next() ? q.value(0).toString() : QString();
}

// The branch's rows of one HR list: `filter` (a fixed clause of the caller, or blank) with
// its binds, then `order`, `limit` rows at most (-1: all). Needs "hr.view".
QVariantList hrBridgeList(const QString& select, const QString& filter, QVariantList binds, const QString& order,
                          int limit, QString* error)
{
    // The right is checked here, so the lists built on this helper cannot reach the query without
    // it.
    if (!PermissionCheck::has(QStringLiteral("hr.view"))) {
        *error = kHrViewRefused;
        return {};
    }
    // The limit must be the last bind because LIMIT ? is the last placeholder. The binds were
    // passed by value, so the caller's list does not change. SQLite reads -1 as no limit.
    binds << limit;
    // The select, filter and order texts are joined into the statement as they are, so they must
    // be fixed text. Anything a user typed belongs in the binds.
    return MobileQuery::queryRows(DatabaseManager::instance().database(),
                                  select + filter + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT ?"),
                                  binds, error);
}

// The rows of `table` whose `dateColumn` starts with `month` (all rows when it is blank),
// newest first. Both names are the facade's own.
QVariantList hrBridgeDatedList(const QString& table, const QString& dateColumn, const QString& month, int limit,
                               QString* error)
{
    const QString prefix = month.trimmed();
    // A column name cannot be bound, so it is placed in the text; the two ends of the range are
    // bound. The order of the placeholders matches the order of the binds below.
    const QString filter = prefix.isEmpty() ? QString() : QStringLiteral(" WHERE %1 >= ? AND %1 < ?").arg(dateColumn);
    const QVariantList binds = prefix.isEmpty() ? QVariantList() : QVariantList{prefix, hrBridgePrefixEnd(prefix)};
    // The limit is forced into 1 to 2000: a request for 0 reads one row and one for 5000 reads
    // 2000. The id in the order settles rows that share a date, so the list comes out the same on
    // each read.
    return hrBridgeList(QStringLiteral("SELECT * FROM ") + table, filter, binds,
                        QStringLiteral("%1 DESC, id DESC").arg(dateColumn), qBound(1, limit, kHrMostListRows), error);
}

// The query must be executed but not yet advanced, since the loop moves on before it reads and
// would skip a row already stepped to.
QVariantList hrBridgeRows(QSqlQuery& q)
{
    QVariantList rows;
    while (q.next())
        rows.append(StockSql::rowMap(q));
    return rows;
}


// One HR write's transaction on the main connection: a refusal rolls it back and leaves its
// text in *why, which the facade then shows as its last error.
class HrBridgeTx
{
public:
    // A transaction that does not open has its reason in *why already, so callers just test isOpen
    // and return false.
    HrBridgeTx(const QSqlDatabase& db, QString* why)
        : m_tx(db)
        , m_why(why)
    {
        if (!m_tx.isActive())
            *m_why = m_tx.error();
    }
    bool isOpen() const { return m_tx.isActive(); }
    bool fail(const QString& why)
    {
        // Returns false so that a caller can leave with one return statement. The text arrives as
        // a finished string, so an error taken from the query was read before the rollback ran.
        m_tx.rollback();
        *m_why = why;
        return false;
    }
    bool commit()
    {
        // A commit can fail as well, so the caller's result must be this return value and not the
        // success of its last statement.
        if (m_tx.commit())
            return true;
        *m_why = m_tx.error();
        return false;
    }

private:
    TransactionGuard m_tx;
    // Borrowed from the caller, who must keep the string alive as long as this object.
    QString* m_why;
};

// Saves a person in hr_employees and that person's assignment to the write branch in
// hr_employee_branches. The entry is checked before the transaction opens; then the person, the
// assignment and the sync records are written in that order and committed together, so a failure
// at a later step leaves neither table changed.
bool hrBridgeSaveEmployee(const QVariantMap& d, QString* why)
{
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch <= 0)
        return false;
    // The key is optional: without it the employee goes to the write branch. If it is sent it must
    // name that branch, and text that is not a number reads as 0 and is refused.
    if (d.contains(QStringLiteral("branch_id")) && d.value(QStringLiteral("branch_id")).toInt() != branch) {
        *why = QStringLiteral("Employee data cannot be saved for a different branch.");
        return false;
    }
    // A missing id reads as 0, which means a new employee. This decides both the right that is
    // asked for and the path taken below.
    const int id = d.value(QStringLiteral("id")).toInt();
    const bool creating = id < 1;
    if (!hrBridgeMay(creating ? QStringLiteral("create") : QStringLiteral("edit"))) {
        *why = creating ? QStringLiteral("You do not have permission to add employees.")
                        : QStringLiteral("You do not have permission to edit employees.");
        return false;
    }
    // A new employee always takes the next number: a code typed on the screen must not join
    // an existing person silently.
    const QString givenId = d.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString name = d.value(QStringLiteral("name")).toString().trimmed();
    const QString phone = d.value(QStringLiteral("phone")).toString().trimmed();
    // Stored as text, never NULL: an empty joining date is a date not given.
    QString joiningDate = d.value(QStringLiteral("joining_date")).toString().trimmed();
    // A key that was not sent gives a null QString, which Qt binds as SQL NULL. The literal is
    // empty but not null, so it is bound as text.
    if (joiningDate.isNull())
        joiningDate = QStringLiteral("");
    // A user who may not see salaries does not set them either: a new assignment starts at
    // 0 and an edit keeps the stored salary.
    const bool setsSalary = hrBridgeSeesSalaries();
    bool salaryOk = !setsSalary;
    const double salary = setsSalary ? d.value(QStringLiteral("salary")).toDouble(&salaryOk) : 0.0;
    // Only an absent key falls back to Active. A status that is sent must match one of the two
    // words exactly, so "active" is refused.
    const QString status = d.value(QStringLiteral("status"), QStringLiteral("Active")).toString();
    // The isfinite test is needed beside the comparison: NaN is not less than 0 and would
    // otherwise pass. The joining date may be left empty, but one that is given must be a real
    // calendar date.
    if (name.isEmpty() || phone.isEmpty() || !salaryOk || !std::isfinite(salary) || salary < 0.0
        || (!joiningDate.isEmpty() && !QDate::fromString(joiningDate, QStringLiteral("yyyy-MM-dd")).isValid())
        || (status != QLatin1String("Active") && status != QLatin1String("Inactive"))) {
        *why = QStringLiteral("Enter a name, phone number, valid salary and joining date, and employment status.");
        return false;
    }

    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    // From here on, each way out goes through tx.fail or tx.commit, so that *why and the state of
    // the transaction agree.
    HrBridgeTx tx(db, why);
    if (!tx.isOpen())
        return false;
    QSqlQuery q(db);
    QString employeeId;
    // A new person is always queued for sync, and cannot yet belong to another branch. The edit
    // path below works out both values from the stored rows.
    bool masterChanged = true;
    bool shared = false;
    if (creating) {
        // Drawn inside the transaction that keeps it: nothing else can take it in between.
        employeeId = dm.generateEmployeeId();
        // An empty number is taken to mean that the series has run out, and nothing has been
        // inserted yet at this point.
        if (employeeId.isEmpty())
            return tx.fail(DatabaseManager::numberSeriesFullMessage());
        // The employee number also serves as the person's firestore_id, which is why it is bound
        // twice.
        if (!StockSql::run(q,
                           QStringLiteral("INSERT INTO hr_employees (firestore_id, employee_id, name, phone, status) "
                                          "VALUES (?,?,?,?,?)"),
                           {employeeId, employeeId, name, phone, status}))
            return tx.fail(q.lastError().text());
        // If the number cannot be kept, the person just inserted is rolled back with it, so no
        // employee stays behind on a number that was not recorded.
        if (!EmployeeNumbers::keep(db, employeeId))
            return tx.fail(QStringLiteral("The employee number could not be kept."));
    } else {
        // An edit finds the person by row id and takes the employee number from the stored row.
        // The number sent by the screen is only compared with it.
        if (!StockSql::run(
                q, QStringLiteral("SELECT employee_id, name, phone, firestore_id FROM hr_employees WHERE id=?"), {id}))
            return tx.fail(q.lastError().text());
        if (!q.next())
            return tx.fail(QStringLiteral("Employee master record was not found."));
        employeeId = q.value(0).toString();
        const QString storedName = q.value(1).toString();
        const QString storedPhone = q.value(2).toString();
        const bool noIdentity = q.value(3).toString().trimmed().isEmpty();
        // The columns are copied out before this call, because finish() ends the result and frees
        // the query object for the next statement.
        q.finish();
        // A blank number is refused as well, so an edit has to send back the number it was given.
        if (givenId != employeeId)
            return tx.fail(QStringLiteral("Employee ID cannot be changed after branch assignments exist."));
        // Assignments in other branches count whatever their status, so a person who is Inactive
        // elsewhere still counts as shared.
        if (!StockSql::run(
                q, QStringLiteral("SELECT COUNT(*) FROM hr_employee_branches WHERE employee_id=? AND branch_id<>?"),
                {employeeId, branch})
            || !q.next())
            return tx.fail(StockSql::errorText(q, QStringLiteral("The employee's branches could not be read.")));
        shared = q.value(0).toInt() > 0;
        q.finish();
        const bool personChanged = name != storedName || phone != storedPhone;
        // Department, designation, joining date, salary and status belong to the assignment, so
        // they can still be edited for a shared person. Only a changed name or phone stops the
        // save.
        if (shared && personChanged)
            return tx.fail(QStringLiteral("Name and phone are shared global master data; they cannot be changed while "
                                          "the employee is assigned to another branch."));
        // An edit of assignment fields alone leaves the person's row unwritten and unqueued. A
        // person without a firestore_id is written even when nothing else changed, so that the row
        // gains one.
        masterChanged = personChanged || noIdentity;
        // The CASE fills in only a blank firestore_id and keeps an existing one. The employee
        // number is bound twice, first for that value and then for the WHERE.
        if (masterChanged
            && !StockSql::run(q,
                              QStringLiteral("UPDATE hr_employees SET name=?, phone=?, firestore_id=CASE WHEN "
                                             "TRIM(COALESCE(firestore_id,''))='' THEN ? ELSE firestore_id END "
                                             "WHERE employee_id=?"),
                              {name, phone, employeeId, employeeId}))
            return tx.fail(q.lastError().text());
    }

    // Looks for this branch's own assignment. Finding one leads to the update below; finding none
    // leads to an insert, unless the person is assigned elsewhere.
    if (!StockSql::run(
            q, QStringLiteral("SELECT assignment_id FROM hr_employee_branches WHERE employee_id=? AND branch_id=?"),
            {employeeId, branch}))
        return tx.fail(q.lastError().text());
    QString assignmentId = q.next() ? q.value(0).toString().trimmed() : QString();
    q.finish();
    // An employee works in one branch at a time: a person already working elsewhere is not
    // given a second assignment from this screen.
    if (assignmentId.isEmpty() && shared)
        return tx.fail(QStringLiteral("Employee is not assigned to the selected branch."));
    // Kept as QVariant, so a value that was not sent is bound as NULL and not as empty text. The
    // register then falls back to the person's own department or designation through COALESCE.
    const QVariant department = d.value(QStringLiteral("department"));
    const QVariant designation = d.value(QStringLiteral("designation"));
    bool wrote = false;
    if (assignmentId.isEmpty()) {
        // The id is a random UUID made on this device, so devices can create assignments without
        // agreeing on a counter.
        assignmentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        wrote = StockSql::run(q,
                              QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, "
                                             "department, designation, joining_date, salary, status, created_at, "
                                             "updated_at) VALUES (?,?,?,?,?,?,?,?,datetime('now','localtime'),"
                                             "datetime('now','localtime'))"),
                              {assignmentId, employeeId, branch, department, designation, joiningDate, salary, status});
    } else {
        // The first of the two salary binds is a switch. For a user without the salary right the
        // values are 0 and 0.0, so a stored 20000 stays 20000; with the right, 1 and 25000 replace
        // it.
        wrote = StockSql::run(
            q,
            QStringLiteral("UPDATE hr_employee_branches SET department=?, designation=?, joining_date=?, "
                           "salary=CASE WHEN ? THEN ? ELSE salary END, status=?, "
                           "updated_at=datetime('now','localtime') WHERE employee_id=? AND branch_id=?"),
            {department, designation, joiningDate, setsSalary ? 1 : 0, salary, status, employeeId, branch});
    }
    if (!wrote)
        return tx.fail(q.lastError().text());
    q.finish();

    if (creating) {
        SyncOutbox::expectNewRecord(QStringLiteral("hr_employee_branches"), assignmentId);
        SyncOutbox::expectNewRecord(QStringLiteral("hr_employees"), employeeId);
    }
    // The assignment goes first, as the data layer's own writers send it: a device applying
    // them in order knows the branch before the person.
    if (!HrEmployees::queueAssignment(assignmentId))
        return tx.fail(QStringLiteral("Employee branch assignment sync could not be queued."));
    // Skipped when the person's row was not written, so an edit of the assignment sends only the
    // assignment.
    if (masterChanged && !HrEmployees::queuePerson(employeeId))
        return tx.fail(QStringLiteral("Employee master sync could not be queued."));
    return tx.commit();
}

// Nothing is deleted here: the assignment in the write branch becomes Inactive and the person's
// row stays as it is. Records that refer to the employee therefore keep someone to refer to.
bool hrBridgeDeleteEmployee(const QString& employeeIdIn, QString* why)
{
    const int branch =
        MobileHr::writeBranch(QStringLiteral("delete"), QStringLiteral("You do not have permission to delete employees."), why);
    if (branch <= 0)
        return false;
    const QString employeeId = employeeIdIn.trimmed();
    if (employeeId.isEmpty()) {
        *why = QStringLiteral("Select an employee assignment to deactivate.");
        return false;
    }
    QSqlDatabase db = DatabaseManager::instance().database();
    HrBridgeTx tx(db, why);
    if (!tx.isOpen())
        return false;
    QSqlQuery q(db);
    // The status is compared in lower case, so "Active" and "ACTIVE" both match. An assignment
    // that is already inactive matches no row and is not stamped with a new time.
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_employee_branches SET status='Inactive', "
                                      "updated_at=datetime('now','localtime') WHERE employee_id=? AND branch_id=? "
                                      "AND LOWER(status)='active'"),
                       {employeeId, branch}))
        return tx.fail(q.lastError().text());
    // One check covers an unknown employee, one assigned only to another branch and one already
    // deactivated, since the UPDATE changes no row in these cases.
    if (q.numRowsAffected() != 1)
        return tx.fail(QStringLiteral("Employee is not actively assigned to the selected branch."));
    // The sync queue goes by the assignment's own id, while the screen sent the employee number,
    // so the id has to be looked up.
    if (!StockSql::run(
            q, QStringLiteral("SELECT assignment_id FROM hr_employee_branches WHERE employee_id=? AND branch_id=?"),
            {employeeId, branch})
        || !q.next())
        return tx.fail(StockSql::errorText(q, QStringLiteral("Employee assignment could not be loaded for sync.")));
    const QString assignmentId = q.value(0).toString();
    q.finish();
    if (!HrEmployees::queueAssignment(assignmentId))
        return tx.fail(QStringLiteral("Employee assignment update could not be queued for sync."));
    return tx.commit();
}

// Saves one attendance mark, as a new row or as a correction of an existing one. The entry and the
// employee's assignment are checked before the transaction opens; the create or edit right is
// checked inside it, because only the lookup there tells which of the two applies.
bool hrBridgeSaveAttendance(const QVariantMap& d, QString* why)
{
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch <= 0)
        return false;
    if (d.contains(QStringLiteral("branch_id")) && d.value(QStringLiteral("branch_id")).toInt() != branch) {
        *why = QStringLiteral("Attendance cannot be saved to a different branch.");
        return false;
    }
    const int id = d.value(QStringLiteral("id")).toInt();
    const QString employeeId = d.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString day = d.value(QStringLiteral("attendance_date")).toString().trimmed();
    const QString status = d.value(QStringLiteral("status")).toString().trimmed();
    const QString checkIn = d.value(QStringLiteral("check_in")).toString().trimmed();
    const QString checkOut = d.value(QStringLiteral("check_out")).toString().trimmed();
    // Hours need two digits on a 24-hour clock: "09:05" and "23:59" match, "9:05" and "24:00" do
    // not. The pattern is static so that it is compiled once.
    static const QRegularExpression clock(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d$"));
    static const QStringList statuses{QStringLiteral("Present"), QStringLiteral("Absent"), QStringLiteral("Late"),
                                      QStringLiteral("Half Day"), QStringLiteral("Leave")};
    // Either time may be left empty, as for an absence. The status must equal one of the five
    // words exactly, including the capitals and the space in "Half Day".
    if (employeeId.isEmpty() || !QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid()
        || !statuses.contains(status) || (!checkIn.isEmpty() && !clock.match(checkIn).hasMatch())
        || (!checkOut.isEmpty() && !clock.match(checkOut).hasMatch())) {
        *why = QStringLiteral("Choose an employee, valid date and status, and check-in/out times in HH:MM format.");
        return false;
    }
    // The name is copied into the attendance row along with the employee number, so it is needed
    // for the write and not only as proof of the assignment.
    const QString name = hrBridgeAssignedName(employeeId, why);
    // A database error already in *why is kept. The general message is used only when the read
    // worked and found no one.
    if (name.isEmpty()) {
        *why = why->isEmpty() ? QStringLiteral("Employee not found.") : *why;
        return false;
    }

    // The mark and its sync record are one change: a mark other devices never hear of is
    // not saved at all.
    QSqlDatabase db = DatabaseManager::instance().database();
    HrBridgeTx tx(db, why);
    if (!tx.isOpen())
        return false;
    QSqlQuery q(db);
    int target = id;
    // Without an id, a mark already kept for the same employee, day and branch is taken as the one
    // to change. Saving Present and then Late for one day therefore leaves one row, not two. If
    // there are several, the newest row is taken.
    if (target <= 0) {
        if (!StockSql::run(q,
                           QStringLiteral("SELECT id FROM hr_attendance WHERE employee_id=? AND attendance_date=? AND "
                                          "branch_id=? ORDER BY id DESC LIMIT 1"),
                           {employeeId, day, branch}))
            return tx.fail(q.lastError().text());
        target = q.next() ? q.value(0).toInt() : 0;
        q.finish();
    }
    QString previousIdentity;
    if (target > 0) {
        // The branch is part of the lookup, so an id belonging to another branch is refused the
        // same way as one that does not exist.
        if (!StockSql::run(q,
                           QStringLiteral("SELECT firestore_id, employee_id, attendance_date FROM hr_attendance "
                                          "WHERE id=? AND branch_id=?"),
                           {target, branch})
            || !q.next())
            return tx.fail(kAttendanceNotInBranch);
        // Must be read before the UPDATE overwrites firestore_id, the employee and the date, or
        // the old identity could no longer be worked out.
        previousIdentity = hrBridgeStoredIdentity(QStringLiteral("hr_attendance"), StockSql::rowMap(q));
        q.finish();
    }
    const bool creating = target <= 0;
    // Asked this late because a save without an id may turn out to be an edit. A user with only
    // the create right can add the day's first mark but is refused when one is already there.
    if (!hrBridgeMay(creating ? QStringLiteral("create") : QStringLiteral("edit")))
        return tx.fail(creating ? QStringLiteral("You do not have permission to add attendance.")
                                : QStringLiteral("You do not have permission to edit attendance."));

    // Built from the employee and the day alone, so a change of status or times keeps the same
    // record, while a change of employee or day makes another.
    const QString identity =
        HrSync::idFor(QStringLiteral("hr_attendance"),
                      {{QStringLiteral("employee_id"), employeeId}, {QStringLiteral("attendance_date"), day}});
    // Both statements write the identity to firestore_id, because hrBridgeQueueStored finds the
    // row by that column afterwards.
    const bool wrote =
        creating ? StockSql::run(
            q,
            QStringLiteral("INSERT INTO hr_attendance (firestore_id, employee_id, employee_name, "
                           "attendance_date, check_in, check_out, status, branch_id) VALUES (?,?,?,?,?,?,?,?)"),
            {identity, employeeId, name, day, checkIn, checkOut, status, branch})
                 : StockSql::run(
                     q,
                     QStringLiteral("UPDATE hr_attendance SET firestore_id=?, employee_id=?, employee_name=?, "
                                    "attendance_date=?, check_in=?, check_out=?, status=? WHERE id=? AND branch_id=?"),
                     {identity, employeeId, name, day, checkIn, checkOut, status, target, branch});
    if (!wrote)
        return tx.fail(q.lastError().text());
    q.finish();
    // A correction that moved the mark to another employee or day leaves the old one behind
    // on other devices unless it is withdrawn there.
    if (!previousIdentity.isEmpty() && previousIdentity != identity
        && !HrSyncQueue::queueDelete(QStringLiteral("hr_attendance"), {previousIdentity}))
        return tx.fail(QStringLiteral("Attendance could not be queued for sync."));
    // Comes after the write so that the payload holds the new values. A failure here undoes the
    // mark itself as well.
    if (!hrBridgeQueueStored(QStringLiteral("hr_attendance"), identity))
        return tx.fail(QStringLiteral("Attendance could not be queued for sync."));
    return tx.commit();
}

// Removes one row of the write branch and withdraws it on other devices under the identity
// it is known by there, in one transaction. `columns` are the fields that identity is made
// of (fixed names of the caller).
bool hrBridgeDeleteRow(const QString& table, const QString& columns, int rowId, int branch, const QString& notInBranch,
                       const QString& notQueued, const QString& notDeleted, QString* why)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    HrBridgeTx tx(db, why);
    if (!tx.isOpen())
        return false;
    QSqlQuery q(db);
    // Table and column names cannot be bound and are placed in the text, so callers must pass
    // fixed names. A row missing from the branch and a failed read both end in this refusal.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT firestore_id, %1 FROM %2 WHERE id=? AND branch_id=?").arg(columns, table),
                       {rowId, branch})
        || !q.next())
        return tx.fail(StockSql::errorText(q, notInBranch));
    // Worked out while the row still exists, since a row without a stored identity needs its own
    // fields to derive one.
    const QString identity = hrBridgeStoredIdentity(table, StockSql::rowMap(q));
    q.finish();
    // A leave's deletion names the making of it it takes away: recorded again, it is another.
    QString made;
    // Only leaves carry made_uid. For attendance the mark stays empty, and so it does for a leave
    // whose mark is NULL.
    if (table == QLatin1String("hr_leaves")
        && StockSql::run(q, QStringLiteral("SELECT TRIM(IFNULL(made_uid,'')) FROM hr_leaves WHERE id=?"), {rowId}) && q.next())
        made = q.value(0).toString();
    q.finish();
    // Queued ahead of the DELETE but within the same transaction, so if the row cannot be removed
    // its withdrawal is rolled back too.
    if (!HrSyncQueue::queueDelete(table, {identity}, made))
        return tx.fail(notQueued);
    if (!StockSql::run(q, QStringLiteral("DELETE FROM %1 WHERE id=? AND branch_id=?").arg(table), {rowId, branch}))
        return tx.fail(q.lastError().text());
    // Expects exactly one row. Any other count rolls back both the deletion and the queued
    // withdrawal.
    if (q.numRowsAffected() != 1)
        return tx.fail(notDeleted);
    return tx.commit();
}

bool hrBridgeDeleteAttendance(int attendanceId, QString* why)
{
    const int branch = MobileHr::writeBranch(QStringLiteral("delete"),
                                     QStringLiteral("You do not have permission to delete attendance."), why);
    // The && stops the deletion when no write branch was given. The two columns named here are the
    // same ones hrBridgeSaveAttendance builds the identity from, and they must stay in step with
    // it.
    return branch > 0
           && hrBridgeDeleteRow(QStringLiteral("hr_attendance"), QStringLiteral("employee_id, attendance_date"),
                                attendanceId, branch, kAttendanceNotInBranch,
                                QStringLiteral("Attendance deletion could not be queued for sync."),
                                QStringLiteral("Attendance record could not be deleted."), why);
}

// Saves a leave application, new or edited, and leaves it Pending either way. The steps follow
// hrBridgeSaveAttendance, except that the id alone decides between create and edit: an application
// without an id is inserted without a search for an earlier one.
bool hrBridgeSaveLeave(const QVariantMap& data, QString* why)
{
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch <= 0)
        return false;
    if (data.contains(QStringLiteral("branch_id")) && data.value(QStringLiteral("branch_id")).toInt() != branch) {
        *why = QStringLiteral("Leave cannot be saved to a different branch.");
        return false;
    }
    const int id = data.value(QStringLiteral("id")).toInt();
    // Can be asked before the transaction opens, because the id already tells whether this is a
    // new application or an edit.
    if (!hrBridgeMay(id <= 0 ? QStringLiteral("create") : QStringLiteral("edit"))) {
        *why = QStringLiteral("You do not have permission to manage leave applications.");
        return false;
    }
    const QString employeeId = data.value(QStringLiteral("employee_id")).toString().trimmed();
    const QString fromText = data.value(QStringLiteral("from_date")).toString().trimmed();
    const QString toText = data.value(QStringLiteral("to_date")).toString().trimmed();
    const QDate from = QDate::fromString(fromText, Qt::ISODate);
    const QDate to = QDate::fromString(toText, Qt::ISODate);
    // Equal dates are accepted and make a leave of one day; only a range that runs backwards is
    // refused.
    if (employeeId.isEmpty() || !from.isValid() || !to.isValid() || from > to) {
        *why = QStringLiteral("Choose an assigned employee and a valid leave date range.");
        return false;
    }
    const QString name = hrBridgeAssignedName(employeeId, why);
    if (name.isEmpty()) {
        *why = why->isEmpty() ? QStringLiteral("Employee is not assigned to the selected branch.") : *why;
        return false;
    }
    const QVariant reason = data.value(QStringLiteral("reason"));

    QSqlDatabase db = DatabaseManager::instance().database();
    HrBridgeTx tx(db, why);
    if (!tx.isOpen())
        return false;
    QSqlQuery q(db);
    QString previousIdentity;
    if (id > 0) {
        // Besides proving that the leave is in this branch, this reads the fields its present
        // identity is made of, before the edit replaces them.
        if (!StockSql::run(q,
                           QStringLiteral("SELECT firestore_id, employee_id, from_date, to_date FROM hr_leaves "
                                          "WHERE id=? AND branch_id=?"),
                           {id, branch}))
            return tx.fail(q.lastError().text());
        if (!q.next())
            return tx.fail(kLeaveNotInBranch);
        previousIdentity = hrBridgeStoredIdentity(QStringLiteral("hr_leaves"), StockSql::rowMap(q));
        q.finish();
    }
    // The natural identity, the one the pull and the deletion use too: an edit that keeps
    // the employee and the dates stays the same record everywhere.
    const QString identity = HrSync::idFor(QStringLiteral("hr_leaves"), {{QStringLiteral("employee_id"), employeeId},
                                                                         {QStringLiteral("from_date"), fromText},
                                                                         {QStringLiteral("to_date"), toText}});
    // An edit sends the leave back for review: an approved one whose reason is changed becomes
    // Pending again and loses its approver and approval time. The edit does not touch made_uid, so
    // the mark given at the insert stays with the leave until hrBridgeDeleteRow sends it along.
    const bool wrote =
        id <= 0 ? StockSql::run(
            q,
            QStringLiteral("INSERT INTO hr_leaves (firestore_id, employee_id, employee_name, from_date, "
                           "to_date, reason, status, branch_id, made_uid) VALUES (?,?,?,?,?,?,'Pending',?,?)"),
            {identity, employeeId, name, fromText, toText, reason, branch, HrSyncQueue::newMadeMark()})
                : StockSql::run(
                    q,
                    QStringLiteral("UPDATE hr_leaves SET firestore_id=?, employee_id=?, employee_name=?, from_date=?, "
                                   "to_date=?, reason=?, status='Pending', approved_by=NULL, approved_at=NULL "
                                   "WHERE id=? AND branch_id=?"),
                    {identity, employeeId, name, fromText, toText, reason, id, branch});
    if (!wrote)
        return tx.fail(q.lastError().text());
    // The count belongs to the statement just run, so it is read before finish(). It matters for
    // the edit only; a failed insert has already been caught above.
    if (id > 0 && q.numRowsAffected() != 1)
        return tx.fail(kLeaveNotInBranch);
    q.finish();
    // A leave from 2024-05-10 to 2024-05-12 that is extended to 2024-05-14 has a new identity.
    // Without this withdrawal other devices would keep both the old range and the new one.
    if (!previousIdentity.isEmpty() && previousIdentity != identity
        && !HrSyncQueue::queueDelete(QStringLiteral("hr_leaves"), {previousIdentity}))
        return tx.fail(QStringLiteral("Leave save could not be queued for sync."));
    if (!hrBridgeQueueStored(QStringLiteral("hr_leaves"), identity))
        return tx.fail(QStringLiteral("Leave save could not be queued for sync."));
    return tx.commit();
}

// Approves or rejects a leave once. Both the read and the update ask for status Pending, so a
// decided leave cannot be decided again until an edit in hrBridgeSaveLeave has put it back to
// Pending.
bool hrBridgeReviewLeave(int leaveId, bool approved, QString* why)
{
    const int branch =
        MobileHr::writeBranch(QStringLiteral("edit"), QStringLiteral("You do not have permission to approve leave."), why);
    if (branch <= 0)
        return false;
    // Used twice below, for a leave that is not found as Pending and for an update that changes no
    // row.
    const QString notPending = QStringLiteral("Only a pending leave in the selected branch can be reviewed.");
    QSqlDatabase db = DatabaseManager::instance().database();
    HrBridgeTx tx(db, why);
    if (!tx.isOpen())
        return false;
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT firestore_id, employee_id, from_date, to_date FROM hr_leaves "
                                      "WHERE id=? AND branch_id=? AND status='Pending'"),
                       {leaveId, branch}))
        return tx.fail(q.lastError().text());
    if (!q.next())
        return tx.fail(notPending);
    // A leave that came without an identity is given the natural one it is known by
    // elsewhere, so that the decision reaches the same record.
    const QString identity = hrBridgeStoredIdentity(QStringLiteral("hr_leaves"), StockSql::rowMap(q));
    q.finish();
    // The identity is written back even when it was already stored, so that the queueing below can
    // find the row by firestore_id.
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_leaves SET status=?, approved_by='', "
                                      "approved_at=datetime('now','localtime'), firestore_id=? "
                                      "WHERE id=? AND branch_id=? AND status='Pending'"),
                       {approved ? QStringLiteral("Approved") : QStringLiteral("Rejected"), identity, leaveId, branch}))
        return tx.fail(q.lastError().text());
    if (q.numRowsAffected() != 1)
        return tx.fail(notPending);
    q.finish();
    // The whole stored row is sent, so other devices receive the decision along with the dates and
    // the reason.
    if (!hrBridgeQueueStored(QStringLiteral("hr_leaves"), identity))
        return tx.fail(QStringLiteral("Leave decision could not be queued for sync."));
    return tx.commit();
}

bool hrBridgeDeleteLeave(int leaveId, QString* why)
{
    const int branch = MobileHr::writeBranch(QStringLiteral("delete"),
                                     QStringLiteral("You do not have permission to delete leave applications."), why);
    // The leave's status is not looked at, so a decided leave is removed like a pending one. The
    // column list must name the fields that its identity is built from: the employee and both
    // dates.
    return branch > 0
           && hrBridgeDeleteRow(QStringLiteral("hr_leaves"), QStringLiteral("employee_id, from_date, to_date"), leaveId,
                                branch, kLeaveNotInBranch,
                                QStringLiteral("Leave deletion could not be queued for sync."), kLeaveNotInBranch, why);
}

} // namespace

// ---- Employee register ----

QVariantList MobileBridge::hrEmployees(const QString& search, int limit)
{
    if (!PermissionCheck::has(QStringLiteral("hr.view"))) {
        setError(kHrViewRefused);
        return {};
    }
    const BranchContext& ctx = BranchContext::instance();
    // Showing all branches takes both the All Branches view and an admin-like user. Anyone else in
    // that view is refused just below and not given a shorter list.
    const bool wholeBusiness = ctx.isAllBranches() && ctx.isAdminLike();
    const int branch = ctx.branchId();
    if (!wholeBusiness && (ctx.isAllBranches() || branch < 1 || !ctx.canAccessBranch(branch))) {
        setError(QStringLiteral("Select an authorized branch before viewing employees."));
        return {};
    }
    // The register joins people to their assignments itself, so that people without any
    // assignment stay visible (with their own fields) to be given one.
    QString sql = QStringLiteral(
        "SELECT e.id, e.employee_id, e.name, e.phone, COALESCE(b.department,e.department) AS department, "
        "COALESCE(b.designation,e.designation) AS designation, COALESCE(b.joining_date,e.joining_date) AS "
        "joining_date, COALESCE(b.salary,e.salary) AS salary, COALESCE(b.status,e.status) AS status, e.firestore_id, "
        "COALESCE(b.branch_id,0) AS branch_id, b.assignment_id, "
        "CASE WHEN b.assignment_id IS NULL THEN 1 ELSE 0 END AS branch_assignment_missing "
        "FROM hr_employees e LEFT JOIN hr_employee_branches b ON b.employee_id=e.employee_id");
    // Binds must be added in the order their placeholders appear in the finished text: the branch
    // of the join, the search patterns, then the limit.
    QVariantList binds;
    QStringList where;
    if (!wholeBusiness) {
        // The text so far ends in the join's ON clause, so this narrows the join and not the
        // result. In the WHERE it would drop people without an assignment. For branch 2, a person
        // assigned there is listed, one assigned only to branch 3 is not, and one assigned nowhere
        // is listed with branch_assignment_missing set to 1.
        sql += QStringLiteral(" AND b.branch_id=?");
        binds << branch;
        where << QStringLiteral("(b.id IS NOT NULL OR NOT EXISTS(SELECT 1 FROM hr_employee_branches bx "
                                "WHERE bx.employee_id=e.employee_id))");
    }
    const QString term = search.trimmed();
    // A blank search adds no condition, so the list is then limited by branch and row count alone.
    if (!term.isEmpty()) {
        where << QStringLiteral("(e.name LIKE ? OR e.employee_id LIKE ? OR e.phone LIKE ? OR "
                                "COALESCE(b.department,e.department) LIKE ? OR "
                                "COALESCE(b.designation,e.designation) LIKE ?)");
        const QString pattern = QLatin1Char('%') + term + QLatin1Char('%');
        // One pattern for each of the five placeholders in the clause above; the count has to
        // change if a column is added to the search.
        for (int i = 0; i < 5; ++i)
            binds << pattern;
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY e.id DESC LIMIT ?");
    binds << qBound(1, limit, MobileQuery::kMostListRows);

    QSqlQuery q(DatabaseManager::instance().database());
    // The rows are read once from first to last, so Qt need not keep the earlier ones in memory.
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        setError(q.lastError().text());
        return {};
    }
    QVariantList rows = hrBridgeRows(q);
    // The salary is blanked after the read and its key stays, so the screen gets rows of one shape
    // whatever the user's rights. Each row is changed as a copy and has to be assigned back.
    if (!hrBridgeSeesSalaries()) {
        for (QVariant& row : rows) {
            QVariantMap map = row.toMap();
            map.insert(QStringLiteral("salary"), QVariant());
            row = map;
        }
    }
    // Clears the text of an earlier failure, so an empty list with no error means that no employee
    // matched.
    setError(QString());
    return rows;
}

// ---- Raw HR lists ----

QVariantList MobileBridge::hrAttendance(const QString& month, int limit)
{
    QString error;
    const QVariantList rows =
        hrBridgeDatedList(QStringLiteral("hr_attendance"), QStringLiteral("attendance_date"), month, limit, &error);
    // The error is still empty after a good read, so this one call reports a failure or clears an
    // old message.
    setError(error);
    return rows;
}

QVariantList MobileBridge::hrLeaves(const QString& month, int limit)
{
    QString error;
    // The month is matched against the first day alone. A leave from 2024-05-30 to 2024-06-02 is
    // listed under "2024-05" and not under "2024-06".
    const QVariantList rows =
        hrBridgeDatedList(QStringLiteral("hr_leaves"), QStringLiteral("from_date"), month, limit, &error);
    setError(error);
    return rows;
}

QVariantList MobileBridge::hrPayroll(const QString& month, int limit)
{
    const QString wanted = month.trimmed();
    // Needs two rights, and the first one missing decides the message: "hr.view" is tested before
    // the right to see salaries.
    QString error = !PermissionCheck::has(QStringLiteral("hr.view")) ? kHrViewRefused
                    : hrBridgeSeesSalaries()                         ? QString()
                                                                     : kHrSalaryViewRefused;
    // The month is compared whole, not as a prefix as in the attendance and leave lists, so "2024"
    // does not bring up the payroll of "2024-05". A refusal above skips the query altogether.
    const QVariantList rows =
        error.isEmpty() ? hrBridgeList(QStringLiteral("SELECT * FROM hr_payroll"),
                                       wanted.isEmpty() ? QString() : QStringLiteral(" WHERE month=?"),
                                       wanted.isEmpty() ? QVariantList() : QVariantList{wanted},
                                       QStringLiteral("month DESC, id DESC"), qBound(1, limit, kHrMostListRows), &error)
                        : QVariantList();
    setError(error);
    return rows;
}

QVariantList MobileBridge::hrSalaryComponents()
{
    // Every component, none left out: the list is the branch's set-up, never long.
    QString error;
    // The limit of -1 goes to the query unchanged, since this list does not pass through the bound
    // the other raw lists use.
    const QVariantList rows = hrBridgeList(
        QStringLiteral("SELECT id, name, component_type, calculation_type, value, scope_type, designation, "
                       "employee_id, is_active FROM hr_salary_components"),
        QString(), {}, QStringLiteral("name"), -1, &error);
    setError(error);
    return rows;
}

// ---- HR writes: each checks its own entry and reports through the last error ----

bool MobileBridge::saveEmployee(const QVariantMap& d)
{
    QString why;
    const bool ok = hrBridgeSaveEmployee(d, &why);
    // The text in why is used only on failure. A success clears the last error, so the screen does
    // not show a message from an earlier attempt.
    setError(ok ? QString() : why);
    return ok;
}

// Takes the employee number, not a row id as deleteAttendance and deleteHrLeave do, because what
// it deactivates is the person's assignment in the write branch.
bool MobileBridge::deleteEmployee(const QString& employeeIdIn)
{
    QString why;
    const bool ok = hrBridgeDeleteEmployee(employeeIdIn, &why);
    setError(ok ? QString() : why);
    return ok;
}

bool MobileBridge::saveAttendance(const QVariantMap& d)
{
    QString why;
    // When the map has no id this may still update a row, if the employee already has a mark for
    // that day.
    const bool ok = hrBridgeSaveAttendance(d, &why);
    setError(ok ? QString() : why);
    return ok;
}

bool MobileBridge::deleteAttendance(int attendanceId)
{
    QString why;
    const bool ok = hrBridgeDeleteAttendance(attendanceId, &why);
    setError(ok ? QString() : why);
    return ok;
}

bool MobileBridge::saveHrLeave(const QVariantMap& data)
{
    QString why;
    const bool ok = hrBridgeSaveLeave(data, &why);
    setError(ok ? QString() : why);
    return ok;
}

// Records either decision: with approved set to false the leave is stored as Rejected, not left
// Pending.
bool MobileBridge::approveHrLeave(int leaveId, bool approved)
{
    QString why;
    const bool ok = hrBridgeReviewLeave(leaveId, approved, &why);
    setError(ok ? QString() : why);
    return ok;
}

bool MobileBridge::deleteHrLeave(int leaveId)
{
    QString why;
    const bool ok = hrBridgeDeleteLeave(leaveId, &why);
    setError(ok ? QString() : why);
    return ok;
}
