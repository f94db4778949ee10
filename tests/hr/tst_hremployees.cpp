/*
 * Checks how HrEmployees writes people and their branch assignments, and how HrScope decides which
 * people belong to the current branch. Name and phone are kept once per person in hr_employees,
 * while department, salary, status and joining date are kept per branch in hr_employee_branches.
 * Tests choose a branch and a role, seed or create people, call the method, then compare the
 * tables with sync_outbox, where the records to be sent wait. init() resets the HR data before
 * each test and each data row, so numbering and counts start afresh.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hremployees.h"
#include "data/hr/hrscope.h"
#include "data/parties/recordnumbers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using SqlTest::exec;
using SqlTest::scalar;

// Terms that create() accepts, so a refusal test can spoil one field at a time. Status and
// keepSalary are left at their defaults; a person created from these terms comes out Active.
HrEmployees::Terms salesTerms(double salary = 15000)
{
    HrEmployees::Terms t;
    t.department = QStringLiteral("Sales");
    t.designation = QStringLiteral("Cashier");
    t.joiningDate = QStringLiteral("2024-05-01");
    t.salary = salary;
    return t;
}

// The number expected from the n-th draw of the EMP series: n is padded to five digits, so 3 gives
// the prefix followed by 00003. Asking RecordNumbers for the prefix avoids fixing it in the tests.
QString hrEmpNumber(int n)
{
    return RecordNumbers::seriesPrefix(QStringLiteral("EMP")) + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// Reads the newest queued payload of one record. With no row, or text that is not a JSON object,
// the result is an empty object, on which contains() is false; a check that a key is absent
// therefore needs a positive check on the same payload beside it.
QJsonObject outboxPayload(const QString& type, const QString& id)
{
    return QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? AND "
                                                         "record_id=? ORDER BY id DESC LIMIT 1"),
                                          {type, id})
                                       .toString()
                                       .toUtf8())
        .object();
}

} // namespace

class TstHrEmployees : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetHr()); }

    void createKeepsTheNumberAndQueuesTheAssignmentFirst()
    {
        const HrEmployees::Outcome out =
            HrEmployees::create(QStringLiteral("  Rahim "), QStringLiteral(" 01712345678 "), salesTerms());
        QVERIFY2(out.ok, qPrintable(out.text));
        QCOMPARE(out.employeeId, hrEmpNumber(1));
        QCOMPARE(out.text, QStringLiteral("Employee created: ") + hrEmpNumber(1));
        QCOMPARE(scalar(QStringLiteral("SELECT name || '|' || phone FROM hr_employees WHERE employee_id=?"),
                        {out.employeeId})
                     .toString(),
                 QStringLiteral("Rahim|01712345678"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_used_employee_ids WHERE employee_id=?"), {out.employeeId})
                     .toInt(),
                 1);
        // SQLite turns a REAL value into text with its decimal part, hence 15000.0 and not 15000.
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id || '|' || department || '|' || salary || '|' || status FROM "
                                       "hr_employee_branches WHERE assignment_id=?"),
                        {out.assignmentId})
                     .toString(),
                 QStringLiteral("%1|Sales|15000.0|Active").arg(HrTestWorld::mainBranch()));
        QCOMPARE(out.assignmentId.size(), 36);
        // The order is part of the check: the assignment is queued ahead of the person it belongs
        // to.
        QCOMPARE(HrTestWorld::outboxRows(),
                 (QStringList{QStringLiteral("hr_employee_branches %1 upsert").arg(out.assignmentId),
                              QStringLiteral("hr_employees %1 upsert").arg(out.employeeId)}));
        const QJsonObject assignment = outboxPayload(QStringLiteral("hr_employee_branches"), out.assignmentId);
        QCOMPARE(assignment.value(QStringLiteral("firestore_id")).toString(), out.assignmentId);
        QCOMPARE(assignment.value(QStringLiteral("employee_id")).toString(), out.employeeId);
        // The local row id stays out of the payload; the record is identified by firestore_id
        // instead, which equals the assignment id.
        QVERIFY(!assignment.contains(QStringLiteral("id")));
        const QJsonObject person = outboxPayload(QStringLiteral("hr_employees"), out.employeeId);
        QCOMPARE(person.value(QStringLiteral("firestore_id")).toString(), out.employeeId);
        QCOMPARE(person.value(QStringLiteral("name")).toString(), QStringLiteral("Rahim"));
        // Salary belongs to the branch assignment, so the person's record must not carry it.
        QVERIFY(!person.contains(QStringLiteral("salary")));
        // The next person draws the next number, a technician's numbers included.
        QVERIFY(!DatabaseManager::instance().addTechnician({{QStringLiteral("name"), QStringLiteral("Tech")}}).isEmpty());
        // Number 1 went to Rahim and 2 to the technician, so this one is 3. The same name and
        // phone are accepted again: create() does not refuse them as a duplicate.
        QCOMPARE(HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("01712345678"), salesTerms()).employeeId,
                 hrEmpNumber(3));
    }

    void aFailedAssignmentLeavesNothing()
    {
        // RAISE(ABORT) makes an insert into the assignment table fail with this text, which
        // create() has to pass on in its message. A TEMP trigger belongs to this connection alone
        // and is not kept in the database file.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER hr_test_refuse_assignment BEFORE INSERT ON hr_employee_branches "
                                    "BEGIN SELECT RAISE(ABORT, 'assignment refused'); END")));
        const HrEmployees::Outcome out = HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("017"), salesTerms());
        // Dropped before the checks, since a failing QVERIFY returns from the test at once and
        // would leave the trigger to break later tests.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER hr_test_refuse_assignment")));
        QVERIFY(!out.ok);
        QCOMPARE(out.title, QStringLiteral("Employee"));
        QVERIFY2(out.text.startsWith(QStringLiteral("Employee could not be created.\n")), qPrintable(out.text));
        QVERIFY(out.text.contains(QStringLiteral("assignment refused")));
        // All four tables must be empty: the person, the used number and the queued records have
        // to be undone together with the assignment, or a person without a branch would remain.
        for (const char* table : {"hr_employees", "hr_employee_branches", "hr_used_employee_ids", "sync_outbox"})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
        // The number was never given out.
        QCOMPARE(HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("017"), salesTerms()).employeeId,
                 hrEmpNumber(1));
    }

    // Each row spoils a single condition of an otherwise acceptable call, so the expected message
    // has one cause. The title tells the kind of refusal: HR for the branch, Permission denied for
    // the role, Validation for the input.
    void refusals_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("joining");
        QTest::addColumn<double>("salary");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString branchText = QStringLiteral("Select an authorized branch. HR changes are disabled in All Branches mode.");
        QTest::newRow("All Branches") << "owner" << true << "Rahim" << "017" << "2024-05-01" << 0.0 << "HR" << branchText;
        QTest::newRow("no HR right") << "viewer" << false << "Rahim" << "017" << "2024-05-01" << 0.0
                                     << "Permission denied" << "You do not have permission to create in the hr module.";
        QTest::newRow("blank name") << "owner" << false << "  " << "017" << "2024-05-01" << 0.0 << "Validation"
                                    << "Employee name is required.";
        QTest::newRow("blank phone") << "owner" << false << "Rahim" << " " << "2024-05-01" << 0.0 << "Validation"
                                     << "Phone number is required.";
        QTest::newRow("not a date") << "owner" << false << "Rahim" << "017" << "2024-13-01" << 0.0 << "Validation"
                                    << "Enter a valid joining date.";
        QTest::newRow("negative salary") << "owner" << false << "Rahim" << "017" << "2024-05-01" << -1.0 << "Validation"
                                         << "Enter a valid salary.";
    }

    void refusals()
    {
        QFETCH(QString, role);
        QFETCH(bool, allBranches);
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, joining);
        QFETCH(double, salary);
        QFETCH(QString, title);
        QFETCH(QString, text);
        HrTestWorld::signInAs(role);
        // Only a failure to enter All Branches mode stops the test; when the row asks for the
        // normal mode, the call's return value is ignored.
        QVERIFY(BranchContext::instance().setAllBranchesMode(allBranches) || !allBranches);
        HrEmployees::Terms terms = salesTerms(salary);
        terms.joiningDate = joining;
        const HrEmployees::Outcome out = HrEmployees::create(name, phone, terms);
        QCOMPARE(out.ok, false);
        QCOMPARE(out.title, title);
        QCOMPARE(out.text, text);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employees")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")).toInt(), 0);
    }

    void anEditChangesOnlyThisBranchsAssignment()
    {
        const int main = HrTestWorld::mainBranch();
        const int other = HrTestWorld::otherBranch();
        // One person with two assignments: the edit runs in the main branch, and the other
        // branch's row is the control. It must keep the seeded 12000.0, Active and 2024-03-01.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {main, other}));
        HrEmployees::Terms terms = salesTerms(22000);
        terms.department = QStringLiteral(" Kitchen ");
        terms.status = QStringLiteral("Inactive");
        const HrEmployees::Outcome out = HrEmployees::updateTerms(QStringLiteral("E1"), terms);
        QVERIFY2(out.ok, qPrintable(out.text));
        QCOMPARE(out.text, QStringLiteral("Branch assignment updated successfully."));
        const QString sql = QStringLiteral("SELECT department || '|' || salary || '|' || status || '|' || joining_date "
                                           "FROM hr_employee_branches WHERE employee_id='E1' AND branch_id=?");
        QCOMPARE(scalar(sql, {main}).toString(), QStringLiteral("Kitchen|22000.0|Inactive|2024-05-01"));
        QCOMPARE(scalar(sql, {other}).toString(), QStringLiteral("Sales|12000.0|Active|2024-03-01"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM hr_employees WHERE employee_id='E1'")).toString(),
                 QStringLiteral("Karim"));
        // The person's own row was not changed, so no hr_employees record is queued. Seeded
        // assignment ids join "as", the employee and the branch.
        QCOMPARE(HrTestWorld::outboxRows(),
                 QStringList{QStringLiteral("hr_employee_branches as-E1-%1 upsert").arg(main)});
        QCOMPARE(outboxPayload(QStringLiteral("hr_employee_branches"), QStringLiteral("as-E1-%1").arg(main))
                     .value(QStringLiteral("branch_id"))
                     .toInt(),
                 main);

        // Kept salary: an edit by a user who may not see it leaves it.
        terms.keepSalary = true;
        // A value that would show if it were written; with keepSalary set, the stored 22000 must
        // stay.
        terms.salary = 1;
        QVERIFY(HrEmployees::updateTerms(QStringLiteral("E1"), terms).ok);
        QCOMPARE(scalar(QStringLiteral("SELECT salary FROM hr_employee_branches WHERE employee_id='E1' AND branch_id=?"),
                        {main})
                     .toDouble(),
                 22000.0);

        // An employee of the other branch alone has nothing to edit here.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Nadia"), {other}));
        // updateTerms() does not create a missing assignment; it fails and gives the reason on a
        // second line.
        const HrEmployees::Outcome none = HrEmployees::updateTerms(QStringLiteral("E2"), salesTerms());
        QVERIFY(!none.ok);
        QCOMPARE(none.text, QStringLiteral("Could not update this branch assignment.\nThis employee has no assignment in "
                                           "the selected branch."));
    }

    void deactivationKeepsEverything()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        // The second round finds the assignment inactive already and must succeed with the same
        // text, so a repeat is no error.
        for (int round = 0; round < 2; ++round) {
            const HrEmployees::Outcome out = HrEmployees::deactivate(QStringLiteral("E1"));
            QVERIFY2(out.ok, qPrintable(out.text));
            QCOMPARE(out.text, QStringLiteral("Employee assignment deactivated in this branch."));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM hr_employee_branches WHERE employee_id='E1'")).toString(),
                 QStringLiteral("Inactive"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employees")).toInt(), 1);
        // Queued each time; the waiting record is rewritten, not doubled.
        QCOMPARE(HrTestWorld::outboxRows(),
                 QStringList{QStringLiteral("hr_employee_branches as-E1-%1 upsert").arg(HrTestWorld::mainBranch())});
        QCOMPARE(outboxPayload(QStringLiteral("hr_employee_branches"),
                               QStringLiteral("as-E1-%1").arg(HrTestWorld::mainBranch()))
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("Inactive"));

        // Deactivation only changes a status, yet it is guarded by the delete right, as the
        // refusal text shows.
        HrTestWorld::signInAs(QStringLiteral("viewer"));
        QCOMPARE(HrEmployees::deactivate(QStringLiteral("E1")).text,
                 QStringLiteral("You do not have permission to delete in the hr module."));
    }

    void theRegisterListsThisBranchAPageAtATime()
    {
        const int main = HrTestWorld::mainBranch();
        // Numbers 4, 8 and 12 are Inactive, and number 5 is written in lower case, which must
        // still count as active: 12 - 3 = 9. Salaries are 1000 times the number, so the nine add
        // up to 54000. Two-digit ids make text order agree with seeding order.
        for (int i = 1; i <= 12; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Person %1").arg(i), {main},
                                              i % 4 == 0 ? QStringLiteral("Inactive")
                                                         : i == 5 ? QStringLiteral("active") : QStringLiteral("Active"),
                                              1000.0 * i));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E99"), QStringLiteral("Elsewhere"), {HrTestWorld::otherBranch()}));
        const HrEmployees::Summary summary = HrEmployees::registerSummary();
        QVERIFY(summary.ok);
        QCOMPARE(summary.total, 12);
        QCOMPARE(summary.active, 9);
        QCOMPARE(summary.activeSalary, 1000.0 * (1 + 2 + 3 + 5 + 6 + 7 + 9 + 10 + 11));
        // The arguments are page size and offset, and the latest id comes first: E12 leads this
        // page, while skipping 10 of the 12 leaves just E02 and E01.
        const QList<QVariantMap> first = HrEmployees::registerPage(5, 0);
        QCOMPARE(first.size(), 5);
        QCOMPARE(first.first().value(QStringLiteral("employee_id")).toString(), QStringLiteral("E12"));
        QCOMPARE(first.first().value(QStringLiteral("mobile")).toString(), QStringLiteral("01711000000"));
        QCOMPARE(first.first().value(QStringLiteral("branch_id")).toInt(), main);
        const QList<QVariantMap> last = HrEmployees::registerPage(5, 10);
        QCOMPARE(last.size(), 2);
        QCOMPARE(last.last().value(QStringLiteral("employee_id")).toString(), QStringLiteral("E01"));

        // All Branches: the owner sees every assignment; no branch at all shows nothing.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(HrEmployees::registerSummary().total, 13);
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        // A zero id means no branch. It is written straight into settings once All Branches mode
        // has been left, since in that mode the owner sees every assignment whatever the branch.
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='current_branch_id'")));
        QCOMPARE(HrEmployees::registerSummary().total, 0);
        QVERIFY(HrEmployees::registerPage(25, 0).isEmpty());
    }

    void legacyEmployeesAreAdoptedAndQueued()
    {
        // A legacy person carries department and salary in hr_employees and has no assignment;
        // adoption copies both into a new assignment for the current branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, phone, department, salary) "
                                    "VALUES ('OLD1', 'Old Hand', '019', 'Store', 8000)")));
        QCOMPARE(HrEmployees::adoptLegacyEmployees(), 1);
        const QString assignment = QStringLiteral("legacy-OLD1-%1").arg(HrTestWorld::mainBranch());
        QCOMPARE(scalar(QStringLiteral("SELECT department || '|' || salary FROM hr_employee_branches WHERE "
                                       "assignment_id=?"),
                        {assignment})
                     .toString(),
                 QStringLiteral("Store|8000.0"));
        QCOMPARE(HrTestWorld::outboxRows(), (QStringList{QStringLiteral("hr_employee_branches %1 upsert").arg(assignment),
                                                         QStringLiteral("hr_employees OLD1 upsert")}));
        // Nothing left to adopt: the next show writes and queues nothing.
        QCOMPARE(HrEmployees::adoptLegacyEmployees(), 0);
        QCOMPARE(HrTestWorld::outboxRows().size(), 2);
    }

    void scopeFragment_data()
    {
        QTest::addColumn<QList<int>>("branches");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("activeOnly");
        QTest::addColumn<bool>("inScope");
        // QtTest calls a data function after initTestCase() but before init(), so the branch ids
        // read here have to stay the same across resetHr().
        const int main = HrTestWorld::mainBranch();
        const int other = HrTestWorld::otherBranch();
        QTest::newRow("only here") << QList<int>{main} << "Active" << true << true;
        QTest::newRow("only elsewhere") << QList<int>{other} << "Active" << false << false;
        // An assignment here is not enough: a person who also has one elsewhere is out of scope,
        // even with activeOnly off.
        QTest::newRow("two branches") << QList<int>{main, other} << "Active" << false << false;
        QTest::newRow("inactive, any") << QList<int>{main} << "Inactive" << false << true;
        QTest::newRow("inactive, active only") << QList<int>{main} << "Inactive" << true << false;
        QTest::newRow("capitals and blanks") << QList<int>{main} << " ACTIVE " << true << true;
    }

    void scopeFragment()
    {
        QFETCH(QList<int>, branches);
        QFETCH(QString, status);
        QFETCH(bool, activeOnly);
        QFETCH(bool, inScope);
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), branches, status));
        // The fragment is pasted into a WHERE clause and reaches the outer query through the
        // column name passed in, so the alias r must match the one in FROM.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employees r WHERE ")
                        + HrScope::hrAssignmentExists(QStringLiteral("r.employee_id"), activeOnly))
                     .toInt(),
                 inScope ? 1 : 0);
        QCOMPARE(HrScope::hrEmployeeAssignedToCurrentBranch(QStringLiteral("E1"), activeOnly), inScope);
        // Uniqueness looks at the number of assignments alone: a person who is only elsewhere, or
        // inactive, still has a unique one.
        QCOMPARE(HrScope::hrEmployeeHasUniqueAssignment(QStringLiteral("E1")), branches.size() == 1);
        // Ids are matched as given: a leading blank is not trimmed and finds nobody.
        QVERIFY(!HrScope::hrEmployeeAssignedToCurrentBranch(QStringLiteral(" E1"), false));
        QVERIFY(!HrScope::hrEmployeeHasUniqueAssignment(QStringLiteral("  ")));
    }

    // All Branches and no branch both make writableBranchId() 0, yet reading differs: the first
    // drops the branch filter and finds the other branch's person, the second matches nobody. Code
    // that sees 0 cannot tell from it which of the two applies.
    void allBranchesAndNoBranch()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::otherBranch()}));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM hr_employees r WHERE ")
            + QStringLiteral("%1");
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(HrScope::writableBranchId(), 0);
        QVERIFY(!HrScope::hrAssignmentExists(QStringLiteral("r.employee_id"), false).contains(QStringLiteral("branch_id")));
        QCOMPARE(scalar(count.arg(HrScope::hrAssignmentExists(QStringLiteral("r.employee_id"), false))).toInt(), 1);
        QVERIFY(!HrScope::hrEmployeeAssignedToCurrentBranch(QStringLiteral("E1"), false));
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='current_branch_id'")));
        QCOMPARE(HrScope::writableBranchId(), 0);
        // A condition that is false for each row keeps the SQL valid while matching nothing;
        // leaving the filter out would show the other branches' people instead.
        QVERIFY(HrScope::hrAssignmentExists(QStringLiteral("r.employee_id"), false).contains(QStringLiteral(" AND 0=1")));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstHrEmployees)
#include "tst_hremployees.moc"
