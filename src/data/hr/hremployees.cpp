/*
 * Maintains the employee register, where hr_employees holds the person and hr_employee_branches
 * holds the terms of work in a branch. Creating, editing and deactivating follow one path: the
 * gate yields the branch, input is checked, a transaction opens, the rows are written, and the
 * stored rows are read back and queued for sync before the commit. A change and its sync record
 * therefore stand or fall together, and the caller learns the result from an Outcome with a title,
 * a text and, for bad input, the field to focus. Adopting people without an assignment differs:
 * the adoption runs first and its sync records follow in a separate transaction, so a queueing
 * failure does not undo it.
 */
#include "data/hr/hremployees.h"

#include "data/databasemanager.h"
#include "data/hr/employeenumbers.h"
#include "data/hr/hrscope.h"
#include "data/hr/hrsyncqueue.h"
#include "data/hr/hrwrite.h"
#include "data/stock/stocksql.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDebug>
#include <QUuid>

#include <cmath>

namespace {

// The limit itself is accepted; hrTermsValid() refuses only amounts above it.
constexpr double kHrMaxSalary = 100000000.0;

// The text ends inside the WHERE clause so that the branch filter, order and page can be appended.
// hrRegisterRecord() reads the columns by position, so the two must be changed together. The inner
// join leaves out an assignment whose person row is missing.
const char kHrRegisterColumns[] =
    "SELECT e.employee_id, e.name, e.phone, a.department, a.designation, a.joining_date, a.salary, a.status, "
    "a.assignment_id, a.branch_id FROM hr_employee_branches a JOIN hr_employees e ON e.employee_id=a.employee_id "
    "WHERE trim(a.employee_id)<>''";

// Leaves ok at its default and both ids unset; the success paths set ok themselves.
HrEmployees::Outcome hrRefused(const QString& title, const QString& text,
                               HrEmployees::Field focus = HrEmployees::Field::None)
{
    HrEmployees::Outcome out;
    out.title = title;
    out.text = text;
    out.focus = focus;
    return out;
}

// The checks every write makes before it starts: the database, the permission, the branch.
// 0 with *refusal filled when the write may not go ahead.
int hrWriteBranch(const QString& action, HrEmployees::Outcome* refusal)
{
    // HrWrite reports a refusal in its own Result type, so title and text are carried over into an
    // Outcome. On success *refusal is not touched, and the positive return value is the branch to
    // write to.
    HrWrite::Result why;
    const int branch = HrWrite::gate(action, QStringLiteral("Employee"), &why);
    if (branch <= 0)
        *refusal = hrRefused(why.title, why.text);
    return branch;
}

// Stops at the first bad field, in the order status, joining date, salary, so the focus points at
// one field even when several are wrong. *refusal is written only when the result is false.
bool hrTermsValid(const HrEmployees::Terms& terms, HrEmployees::Outcome* refusal)
{
    // The comparison is case-sensitive: "active" is refused here, although registerSummary()
    // counts such a stored status as active.
    if (terms.status != QLatin1String("Active") && terms.status != QLatin1String("Inactive")) {
        *refusal = hrRefused(QStringLiteral("Validation"), QStringLiteral("Select a valid status."),
                             HrEmployees::Field::Status);
        return false;
    }
    // A date that does not exist, such as 2024-02-30, is refused. The text is later stored
    // unchanged, so this check also fixes the stored form.
    if (!QDate::fromString(terms.joiningDate, QStringLiteral("yyyy-MM-dd")).isValid()) {
        *refusal = hrRefused(QStringLiteral("Validation"), QStringLiteral("Enter a valid joining date."),
                             HrEmployees::Field::JoiningDate);
        return false;
    }
    // NaN answers false to both range comparisons and would pass them, hence the separate isfinite
    // test. With keepSalary the amount is not looked at, because updateTerms() does not write it
    // and create() stores 0.
    if (!terms.keepSalary && (!std::isfinite(terms.salary) || terms.salary < 0.0 || terms.salary > kHrMaxSalary)) {
        *refusal = hrRefused(QStringLiteral("Validation"), QStringLiteral("Enter a valid salary."),
                             HrEmployees::Field::Salary);
        return false;
    }
    return true;
}

// The indexes follow the select list of kHrRegisterColumns. The phone goes out under both "mobile"
// and "phone", so readers of either key find it.
QVariantMap hrRegisterRecord(const QSqlQuery& q)
{
    const QString phone = q.value(2).toString();
    return {
        {QStringLiteral("employee_id"), q.value(0).toString()},
        {QStringLiteral("name"), q.value(1).toString()},
        {QStringLiteral("mobile"), phone},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("department"), q.value(3).toString()},
        {QStringLiteral("designation"), q.value(4).toString()},
        {QStringLiteral("joining_date"), q.value(5).toString()},
        {QStringLiteral("salary"), q.value(6).toDouble()},
        {QStringLiteral("status"), q.value(7).toString()},
        {QStringLiteral("assignment_id"), q.value(8).toString()},
        {QStringLiteral("branch_id"), q.value(9).toInt()},
    };
}

// The assignment as it is stored now, for its sync record.
bool hrQueueAssignment(const QString& assignmentId)
{
    // Must run after the write and inside its transaction, so that the row read back already has
    // the change. An assignment that cannot be read back gives false, and the callers that write
    // then do not commit.
    const QVariantMap row =
        HrSyncQueue::storedRow(QStringLiteral("hr_employee_branches"), QStringLiteral("assignment_id"), assignmentId);
    return !row.isEmpty()
        && HrSyncQueue::queue(QStringLiteral("hr_employee_branches"), assignmentId, QStringLiteral("upsert"), row);
}

// The person travels with what every device keeps of it: the terms are the assignments'.
bool hrQueuePerson(const QString& employeeId)
{
    const QVariantMap row =
        HrSyncQueue::storedRow(QStringLiteral("hr_employees"), QStringLiteral("employee_id"), employeeId);
    if (row.isEmpty())
        return false;
    // Further columns of the stored row are left behind here. A listed column the row lacks still
    // gets its key, with an empty value.
    QVariantMap payload;
    for (const char* key : {"employee_id", "name", "phone", "created_at"})
        payload.insert(QLatin1String(key), row.value(QLatin1String(key)));
    return HrSyncQueue::queue(QStringLiteral("hr_employees"), employeeId, QStringLiteral("upsert"), payload);
}

// Gives an empty string both when there is no such assignment and when the query fails, so callers
// cannot tell the two apart. It reads through the shared connection and therefore sees uncommitted
// changes of the open transaction.
QString hrAssignmentIdAt(const QString& employeeId, int branchId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (StockSql::run(q,
                      QStringLiteral("SELECT assignment_id FROM hr_employee_branches WHERE employee_id=? AND branch_id=?"),
                      {employeeId, branchId})
        && q.next())
        return q.value(0).toString();
    return QString();
}

QString hrNoAssignmentText()
{
    return QStringLiteral("This employee has no assignment in the selected branch.");
}

} // namespace

namespace HrEmployees {

QList<QVariantMap> registerPage(int limit, int offset)
{
    QList<QVariantMap> rows;
    DatabaseManager& dm = DatabaseManager::instance();
    // A limit of 0 or less returns no rows here, since SQLite would take a negative LIMIT as
    // unlimited.
    if (!dm.isOpen() || limit <= 0)
        return rows;
    QSqlQuery q(dm.database());
    q.setForwardOnly(true);
    // Sorting by the assignment's row id puts the newest assignment first and leaves no ties, so
    // rows do not swap places between pages.
    if (!StockSql::run(q,
                       QLatin1String(kHrRegisterColumns) + HrScope::assignmentBranchFilter(QStringLiteral("a"))
                           + QStringLiteral(" ORDER BY a.id DESC LIMIT ? OFFSET ?"),
                       {limit, qMax(0, offset)})) {
        qWarning().noquote() << "HrEmployees::registerPage query failed:" << q.lastError().text();
        return rows;
    }
    while (q.next())
        rows.append(hrRegisterRecord(q));
    return rows;
}

Summary registerSummary()
{
    Summary s;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return s;
    QSqlQuery q(dm.database());
    // The status comparison yields 1 or 0, so its SUM is the number of active rows; COALESCE turns
    // the NULL that SUM gives over no rows into 0. Active salaries of 20000 and 15000 beside an
    // inactive 30000 give total 3, active 2 and activeSalary 35000. Assignments are counted, not
    // people, so someone assigned to two branches within the filter counts twice.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT COUNT(*), COALESCE(SUM(lower(a.status)='active'),0), "
                                      "COALESCE(SUM(CASE WHEN lower(a.status)='active' THEN a.salary END),0) "
                                      "FROM hr_employee_branches a JOIN hr_employees e ON e.employee_id=a.employee_id "
                                      "WHERE trim(a.employee_id)<>''")
                           + HrScope::assignmentBranchFilter(QStringLiteral("a")),
                       {})
        || !q.next()) {
        qWarning().noquote() << "HrEmployees::registerSummary query failed:" << q.lastError().text();
        return s;
    }
    // Set only after a row was read, so a caller can tell an empty register from a failed query,
    // both of which show zeros.
    s.ok = true;
    s.total = q.value(0).toInt();
    s.active = q.value(1).toInt();
    s.activeSalary = q.value(2).toDouble();
    return s;
}

QVariantMap assignment(const QString& employeeId, int branchId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen() || employeeId.isEmpty())
        return {};
    QSqlQuery q(dm.database());
    // The row has to match the branch asked for and also pass HrScope's filter; naming a branch
    // does not get round the scope. If several rows match, the newest is taken.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT e.employee_id, e.name, e.phone, a.department, a.designation, "
                                      "a.assignment_id, a.joining_date, a.salary, a.status, a.branch_id "
                                      "FROM hr_employee_branches a JOIN hr_employees e ON e.employee_id=a.employee_id "
                                      "WHERE a.employee_id=? AND a.branch_id=?")
                           + HrScope::assignmentBranchFilter(QStringLiteral("a"))
                           + QStringLiteral(" ORDER BY a.id DESC LIMIT 1"),
                       {employeeId, branchId})
        || !q.next())
        return {};
    QVariantMap row = StockSql::rowMap(q);
    // These two values are replaced by a real double and int, whatever type the driver returned.
    // Indexes 7 and 9 are the places of salary and branch_id in this select list, which is ordered
    // differently from the register's.
    row.insert(QStringLiteral("salary"), q.value(7).toDouble());
    row.insert(QStringLiteral("branch_id"), q.value(9).toInt());
    return row;
}

Outcome create(const QString& nameIn, const QString& phoneIn, const Terms& terms)
{
    Outcome refusal;
    // Branch and permission are settled before the input is looked at, so a user who may not
    // create gets that answer rather than a validation message.
    const int branch = hrWriteBranch(QStringLiteral("create"), &refusal);
    if (branch <= 0)
        return refusal;
    const QString name = nameIn.trimmed();
    const QString phone = phoneIn.trimmed();
    if (name.isEmpty())
        return hrRefused(QStringLiteral("Validation"), QStringLiteral("Employee name is required."), Field::Name);
    if (phone.isEmpty())
        return hrRefused(QStringLiteral("Validation"), QStringLiteral("Phone number is required."), Field::Phone);
    if (!hrTermsValid(terms, &refusal))
        return refusal;

    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return hrRefused(QStringLiteral("Employee"), tx.error());
    // For failures while the transaction is open: it rolls back first, so neither a person without
    // an assignment nor a used number stays behind.
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return hrRefused(QStringLiteral("Employee"), QStringLiteral("Employee could not be created.\n%1").arg(why));
    };

    // Drawn inside the transaction that stores it: nothing else can take it in between.
    const QString employeeId = dm.generateEmployeeId();
    // An empty id means the number series has no number left to give.
    if (employeeId.isEmpty())
        return failed(DatabaseManager::numberSeriesFullMessage());
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_employees (employee_id, name, phone, firestore_id) "
                                      "VALUES (?, ?, ?, ?)"),
                       {employeeId, name, phone, employeeId}))
        return failed(q.lastError().text());
    // Recorded in the same transaction as the employee, so a later failure also takes back the
    // kept number.
    if (!EmployeeNumbers::keep(db, employeeId))
        return failed(QStringLiteral("The employee number could not be kept."));
    // A random id needs no shared counter, so devices that create assignments independently do not
    // run into each other's ids.
    const QString assignmentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A new assignment has no earlier salary to keep, so keepSalary stores 0 here, whereas in
    // updateTerms() it leaves the stored amount alone.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, "
                                      "designation, joining_date, salary, status, created_at, updated_at) VALUES "
                                      "(?, ?, ?, ?, ?, ?, ?, ?, datetime('now','localtime'), datetime('now','localtime'))"),
                       {assignmentId, employeeId, branch, terms.department.trimmed(), terms.designation.trimmed(),
                        terms.joiningDate, terms.keepSalary ? 0.0 : terms.salary, terms.status}))
        return failed(q.lastError().text());
    q.finish();

    SyncOutbox::expectNewRecord(QStringLiteral("hr_employee_branches"), assignmentId);
    SyncOutbox::expectNewRecord(QStringLiteral("hr_employees"), employeeId);
    if (!hrQueueAssignment(assignmentId) || !hrQueuePerson(employeeId)) {
        // The reason is fetched before failed() rolls back; the general text stands in when the
        // database gives none.
        const QString why = TransactionGuard::failure(db);
        return failed(why.isEmpty() ? QStringLiteral("The change could not be queued for sync.") : why);
    }
    if (!tx.commit())
        return hrRefused(QStringLiteral("Employee"), tx.error());

    Outcome out;
    out.ok = true;
    out.title = QStringLiteral("Employee");
    out.text = QStringLiteral("Employee created: %1").arg(employeeId);
    out.employeeId = employeeId;
    out.assignmentId = assignmentId;
    return out;
}

// Changes the assignment in the writable branch and nothing else: the person's name and phone, and
// their assignments in other branches, stay as they are.
Outcome updateTerms(const QString& employeeId, const Terms& terms)
{
    Outcome refusal;
    const int branch = hrWriteBranch(QStringLiteral("edit"), &refusal);
    if (branch <= 0)
        return refusal;
    if (!hrTermsValid(terms, &refusal))
        return refusal;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return hrRefused(QStringLiteral("Employee"), tx.error());
    // Looked up inside the transaction, before the update, because the sync record is queued under
    // this id. Without one the function leaves before anything is written.
    const QString assignmentId = hrAssignmentIdAt(employeeId, branch);
    if (assignmentId.isEmpty())
        return hrRefused(QStringLiteral("Employee"),
                         QStringLiteral("Could not update this branch assignment.\n%1").arg(hrNoAssignmentText()));

    // The placeholders and the bind list must grow in step: four terms, then the salary if it is
    // changed, then the two WHERE values. That makes six binds with keepSalary and seven without.
    QString sets = QStringLiteral("department=?, designation=?, joining_date=?, status=?");
    QVariantList binds{terms.department.trimmed(), terms.designation.trimmed(), terms.joiningDate, terms.status};
    if (!terms.keepSalary) {
        sets += QStringLiteral(", salary=?");
        binds << terms.salary;
    }
    binds << employeeId << branch;
    QSqlQuery q(db);
    const bool ran = StockSql::run(q,
                                   QStringLiteral("UPDATE hr_employee_branches SET ") + sets
                                       + QStringLiteral(", updated_at=datetime('now','localtime') "
                                                        "WHERE employee_id=? AND branch_id=?"),
                                   binds);
    // Exactly one row must change. None, or several assignments of the employee in one branch,
    // counts as a failure and is rolled back.
    if (!ran || q.numRowsAffected() != 1) {
        const QString why = ran ? QString() : q.lastError().text();
        tx.rollback();
        return hrRefused(QStringLiteral("Employee"),
                         QStringLiteral("Could not update this branch assignment.\n%1").arg(why));
    }
    q.finish();
    // If queueing fails the commit is not attempted, so the new terms are not stored without their
    // sync record. The guard's own error is shown first, and the connection's failure text is used
    // when the guard has none.
    if (!hrQueueAssignment(assignmentId) || !tx.commit())
        return hrRefused(QStringLiteral("Employee"),
                         QStringLiteral("Could not update this branch assignment.\n%1")
                             .arg(tx.error().isEmpty() ? TransactionGuard::failure(db) : tx.error()));

    Outcome out;
    out.ok = true;
    out.title = QStringLiteral("Employee");
    out.text = QStringLiteral("Branch assignment updated successfully.");
    out.employeeId = employeeId;
    out.assignmentId = assignmentId;
    return out;
}

// Needs the "delete" permission but removes no row: the assignment is marked Inactive and synced
// as an ordinary upsert, so the person and their past terms remain. Assignments in other branches
// keep their status.
Outcome deactivate(const QString& employeeId)
{
    Outcome refusal;
    const int branch = hrWriteBranch(QStringLiteral("delete"), &refusal);
    if (branch <= 0)
        return refusal;
    QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return hrRefused(QStringLiteral("Employee"), tx.error());
    const auto failed = [&tx](const QString& why) {
        tx.rollback();
        return hrRefused(QStringLiteral("Employee"),
                         QStringLiteral("Could not deactivate this branch assignment.\n%1").arg(why));
    };
    const QString assignmentId = hrAssignmentIdAt(employeeId, branch);
    if (assignmentId.isEmpty())
        return failed(hrNoAssignmentText());
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE hr_employee_branches SET status='Inactive', "
                                      "updated_at=datetime('now','localtime') WHERE employee_id=? AND branch_id=?"),
                       {employeeId, branch}))
        return failed(q.lastError().text());
    // SQLite counts a matched row as changed even when its value stays the same, so deactivating
    // an assignment that is already Inactive succeeds and queues it again.
    if (q.numRowsAffected() < 1)
        return failed(hrNoAssignmentText());
    q.finish();
    if (!hrQueueAssignment(assignmentId)) {
        const QString why = TransactionGuard::failure(db);
        return failed(why.isEmpty() ? QStringLiteral("The change could not be queued for sync.") : why);
    }
    if (!tx.commit())
        return hrRefused(QStringLiteral("Employee"),
                         QStringLiteral("Could not deactivate this branch assignment.\n%1").arg(tx.error()));

    Outcome out;
    out.ok = true;
    out.title = QStringLiteral("Employee");
    out.text = QStringLiteral("Employee assignment deactivated in this branch.");
    out.employeeId = employeeId;
    out.assignmentId = assignmentId;
    return out;
}

// Returns 0 when there is nothing to adopt or adoption may not run now, -1 when the search for
// such people fails, and otherwise what DatabaseManager's own adoption returns. A positive result
// says nothing about queueing, whose failure is only logged.
int adoptLegacyEmployees()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = HrScope::writableBranchId();
    // Nothing is adopted during a remote sync: a person row that is there before its assignment
    // row would match the search below and be taken for someone without an assignment.
    if (!dm.isOpen() || branch <= 0 || dm.isRemoteSyncInProgress())
        return 0;
    // The look for people without an assignment reads the assignment index once per person;
    // only when there are such people does the adoption itself run.
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    // The ids are collected before the adoption because an adopted person has an assignment
    // afterwards and the same query would no longer find them.
    QStringList orphans;
    if (!q.exec(QStringLiteral("SELECT e.employee_id FROM hr_employees e WHERE NOT EXISTS (SELECT 1 FROM "
                               "hr_employee_branches a WHERE a.employee_id=e.employee_id)"))) {
        qWarning().noquote() << "HrEmployees::adoptLegacyEmployees: orphan check failed:" << q.lastError().text();
        return -1;
    }
    while (q.next())
        orphans << q.value(0).toString();
    q.finish();
    if (orphans.isEmpty())
        return 0;
    const int adopted = dm.adoptLegacyEmployees();
    if (adopted <= 0)
        return adopted;

    // The new assignments are in the main branch: those of the branch this device writes go
    // out now, the rest with the next upload of changed rows.
    TransactionGuard tx(db);
    bool queued = tx.isActive();
    // A person is queued even when they have no assignment in this device's branch; only the
    // assignment's record depends on that. After the first failure nothing more is queued, and the
    // commit below is skipped.
    for (const QString& employeeId : std::as_const(orphans)) {
        const QString assignmentId = hrAssignmentIdAt(employeeId, branch);
        if (queued && !assignmentId.isEmpty())
            queued = hrQueueAssignment(assignmentId);
        if (queued)
            queued = hrQueuePerson(employeeId);
    }
    if (!queued || !tx.commit())
        qWarning().noquote() << "HrEmployees::adoptLegacyEmployees: the adopted employees were not queued:"
                             << (tx.error().isEmpty() ? TransactionGuard::failure(db) : tx.error());
    return adopted;
}

// Opens no transaction of its own: a caller that has changed the assignment calls this within the
// same transaction and should not commit on false.
bool queueAssignment(const QString& assignmentId)
{
    return hrQueueAssignment(assignmentId);
}

// Works under the same terms as queueAssignment(), for the person's row; false means the row was
// not found or its record was not queued.
bool queuePerson(const QString& employeeId)
{
    return hrQueuePerson(employeeId);
}

} // namespace HrEmployees
