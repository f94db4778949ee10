// The companion's HR screens through the facade: the employee register of the branch,
// attendance marks and leave applications, each written with its sync record in one
// transaction, and the raw HR lists of the branch.

#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "data/parties/recordnumbers.h"
#include "hrbridgefixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

using namespace HrBridgeFixture;

namespace {

// A complete input that saveEmployee accepts as it stands, without id, employee_id, branch_id or
// status. Tests insert one bad or special value over it, so a refusal can only come from the key
// they changed.
QVariantMap newEmployee(const QString& name = QStringLiteral("Rahim"))
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("phone"), QStringLiteral("01812000000")},
            {QStringLiteral("department"), QStringLiteral("Sales")},
            {QStringLiteral("designation"), QStringLiteral("Cashier")},
            {QStringLiteral("joining_date"), QStringLiteral("2024-05-01")},
            {QStringLiteral("salary"), 18000}};
}

// Carries no id and no branch_id, so the bridge has to find an existing mark by employee and day
// and take the branch from the session. The check-in is zero-padded because "9:05" is refused.
QVariantMap mark(const QString& employeeId, const QString& day, const QString& status)
{
    return {{QStringLiteral("employee_id"), employeeId},
            {QStringLiteral("attendance_date"), day},
            {QStringLiteral("status"), status},
            {QStringLiteral("check_in"), QStringLiteral("09:05")}};
}

// Without an id this asks for a new application. The stored identity is expected to be employee,
// first day and last day joined by underscores, e.g. E1_2024-05-06_2024-05-07.
QVariantMap leave(const QString& employeeId, const QString& from, const QString& to)
{
    return {{QStringLiteral("employee_id"), employeeId},
            {QStringLiteral("from_date"), from},
            {QStringLiteral("to_date"), to},
            {QStringLiteral("reason"), QStringLiteral("Family")}};
}

// A table name cannot be a bound SQL value, so it is spliced into the text; pass only fixed names
// from the tests. The count covers all branches, not just the selected one.
int hrRowCount(const char* table)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
}

} // namespace

// QtTest runs init() before and cleanup() after each test function, and again for each row of a
// _data table, so no test may rely on rows left by another. The tests work from branch 3: E1
// belongs to it, while E2 belongs to branch 2 and plays the stranger.
class TstMobileBridgeHr : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // Starts the outbox at zero, because the tests compare its exact content. The seeding that
        // follows must not queue anything either: several tests expect a count of 0 after a
        // refused write.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Later tests rely on what this seeds for E1: assignment id as-E1-3, phone 01711000000,
        // salary 15000 and status Active.
        QVERIFY(seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {3}));
        QVERIFY(seedEmployee(QStringLiteral("E2"), QStringLiteral("Nila"), {2}));
    }
    void cleanup()
    {
        // A failing QVERIFY or QCOMPARE returns from the test at once, possibly while the outbox
        // is still closed. It is therefore opened here as well, before the environment goes away.
        closeOutbox(false);
        m_env.reset();
    }

    // ---- Employee register ----

    // A new employee takes the first number whatever the screen typed, with its assignment
    // and person queued: exactly two outbox rows.
    void aNewEmployeeTakesTheNextNumberWithTwoOutboxRows()
    {
        // With both seeded people gone the number E1 is free, so the result below shows that a
        // typed number is ignored outright and not just when it clashes.
        exec(QStringLiteral("DELETE FROM hr_employee_branches"));
        exec(QStringLiteral("DELETE FROM hr_employees"));
        MobileBridge bridge;
        QVariantMap d = newEmployee();
        d.insert(QStringLiteral("employee_id"), QStringLiteral("E1"));
        QVERIFY2(bridge.saveEmployee(d), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        // The first number of this device's series (EMP00001 where the series has no device part).
        const QString first = RecordNumbers::seriesPrefix(QStringLiteral("EMP")) + QStringLiteral("00001");
        QCOMPARE(scalar(QStringLiteral("SELECT employee_id FROM hr_employees WHERE name='Rahim'")).toString(), first);
        // The number is also kept in its own table, written by the same save.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_used_employee_ids WHERE employee_id=?"), {first}), 1);
        // The assignment id is made during the save and is not known beforehand, so it is read
        // back to build the expected outbox rows.
        const QString assignment =
            scalar(QStringLiteral("SELECT assignment_id FROM hr_employee_branches WHERE employee_id=? AND branch_id=3"),
                   {first})
                .toString();
        // Each string is table, record id and operation. The assignment and the person are
        // separate sync records, and the salary travels with the assignment.
        QCOMPARE(hrOutboxRows(), (QStringList{QStringLiteral("hr_employee_branches %1 upsert").arg(assignment),
                                              QStringLiteral("hr_employees %1 upsert").arg(first)}));
        QCOMPARE(outboxPayload(assignment).value(QStringLiteral("salary")).toDouble(), 18000.0);
        // The search ignores case: "rahim" finds "Rahim". The input had neither branch nor status,
        // so the row also shows the values filled in: branch 3 and Active.
        const QVariantList rows = bridge.hrEmployees(QStringLiteral("rahim"), 10);
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first().toMap();
        QCOMPARE(row.value(QStringLiteral("branch_id")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("branch_assignment_missing")).toInt(), 0);
        QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
    }

    // The outbox refuses: the employee, the assignment, the kept number and the outbox rows
    // all roll back; the same holds for a mark and a leave.
    void aRefusedOutboxLeavesNothingBehind()
    {
        MobileBridge bridge;
        // From here on queueing fails while the HR tables can still be written, so each call gets
        // past its checks and fails at its sync step, with a message that names that step.
        QVERIFY(closeOutbox(true));
        QVERIFY(!bridge.saveEmployee(newEmployee()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee branch assignment sync could not be queued."));
        QVERIFY(!bridge.saveAttendance(
            mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral("Present"))));
        QCOMPARE(bridge.lastError(), QStringLiteral("Attendance could not be queued for sync."));
        QVERIFY(!bridge.saveHrLeave(
            leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-07"))));
        QCOMPARE(bridge.lastError(), QStringLiteral("Leave save could not be queued for sync."));
        // E1 is active in branch 3, so the deactivation would succeed but for the outbox.
        QVERIFY(!bridge.deleteEmployee(QStringLiteral("E1")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee assignment update could not be queued for sync."));
        QVERIFY(closeOutbox(false));
        // Two people and two assignments are the seeded ones. Zero kept numbers means that the
        // refused save did not use up a number, and E1 still being Active means that the status
        // change was undone too.
        QCOMPARE(hrRowCount("hr_employees"), 2);
        QCOMPARE(hrRowCount("hr_employee_branches"), 2);
        QCOMPARE(hrRowCount("hr_used_employee_ids"), 0);
        QCOMPARE(hrRowCount("hr_attendance"), 0);
        QCOMPARE(hrRowCount("hr_leaves"), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM hr_employee_branches WHERE employee_id='E1'")).toString(),
                 QStringLiteral("Active"));
        QCOMPARE(outboxCount(), 0);
    }

    // Each row spoils one key of an otherwise valid employee. The value column is a QVariant
    // because texts and numbers are mixed.
    void invalidEmployeeInput_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("status in lower case") << "status" << QVariant(QStringLiteral("active"));
        // Employee status is compared exactly, without trimming, unlike the attendance status,
        // where " Present " is accepted.
        QTest::newRow("status with blanks") << "status" << QVariant(QStringLiteral(" Active"));
        // An empty salary is not read as 0: zero itself is a valid salary, as the edit test shows.
        QTest::newRow("salary empty") << "salary" << QVariant(QString());
        QTest::newRow("salary text") << "salary" << QVariant(QStringLiteral("lots"));
        QTest::newRow("salary negative") << "salary" << QVariant(-1);
        // Well formed but not a day of the calendar, so a check of the pattern alone would let it
        // through.
        QTest::newRow("30 February") << "joining_date" << QVariant(QStringLiteral("2024-02-30"));
        QTest::newRow("no name") << "name" << QVariant(QStringLiteral("  "));
        QTest::newRow("no phone") << "phone" << QVariant(QString());
    }
    void invalidEmployeeInput()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QVariantMap d = newEmployee();
        // insert() replaces the value of a key that is already there; for "status", which
        // newEmployee() leaves out, it adds the key.
        d.insert(key, value);
        MobileBridge bridge;
        QVERIFY(!bridge.saveEmployee(d));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("Enter a name, phone number, valid salary and joining date, and employment status."));
        // Only the two seeded employees remain and nothing is queued, so the refusal comes without
        // a trace in either place.
        QCOMPARE(hrRowCount("hr_employees"), 2);
        QCOMPARE(outboxCount(), 0);
    }

    // An edit keeps the number and the assignment, queues only the assignment when the
    // person is unchanged, and salary 0 and an empty joining date are accepted.
    void anEditUpdatesTheBranchAssignment()
    {
        MobileBridge bridge;
        // Two keys are in play: the numeric row id, which tells the bridge that this is an edit,
        // and the employee number, which links the person to the assignments.
        const int id = scalar(QStringLiteral("SELECT id FROM hr_employees WHERE employee_id='E1'")).toInt();
        // Name and phone equal the seeded ones. That keeps the person unchanged, so only the
        // assignment may appear in the outbox.
        QVariantMap d{{QStringLiteral("id"), id},
                      {QStringLiteral("employee_id"), QStringLiteral("E1")},
                      {QStringLiteral("name"), QStringLiteral("Karim")},
                      {QStringLiteral("phone"), QStringLiteral("01711000000")},
                      {QStringLiteral("salary"), 0},
                      {QStringLiteral("joining_date"), QString()},
                      {QStringLiteral("status"), QStringLiteral("Inactive")},
                      {QStringLiteral("branch_id"), 3}};
        QVERIFY2(bridge.saveEmployee(d), qPrintable(bridge.lastError()));
        QCOMPARE(hrOutboxRows(), QStringList{QStringLiteral("hr_employee_branches as-E1-3 upsert")});
        // The three values are joined to check them in one go. 0 reads back as "0.0", and the
        // empty end means that the joining date was stored as an empty text; a NULL would have
        // shown as "null".
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || salary || '/' || COALESCE(joining_date,'null') FROM "
                                       "hr_employee_branches WHERE employee_id='E1'"))
                     .toString(),
                 QStringLiteral("Inactive/0.0/"));

        // Leaving the number out of an edit counts as changing it, and E1 already has an
        // assignment that refers to it. A screen must therefore send the stored number back.
        d.remove(QStringLiteral("employee_id"));
        QVERIFY(!bridge.saveEmployee(d));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee ID cannot be changed after branch assignments exist."));
        d.insert(QStringLiteral("employee_id"), QStringLiteral("E1"));
        // The number is valid again, so only the foreign branch can cause this refusal.
        d.insert(QStringLiteral("branch_id"), 2);
        QVERIFY(!bridge.saveEmployee(d));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee data cannot be saved for a different branch."));
        // branch_id is taken out along with the unknown id; otherwise the branch check could
        // answer first and hide the missing record.
        d.insert(QStringLiteral("id"), 9999);
        d.remove(QStringLiteral("branch_id"));
        QVERIFY(!bridge.saveEmployee(d));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee master record was not found."));
    }

    // Nila works in branch 2: her name is shared master data, and she is not given a second
    // branch from here.
    void anEmployeeOfAnotherBranchIsNotTakenOver()
    {
        MobileBridge bridge;
        const int id = scalar(QStringLiteral("SELECT id FROM hr_employees WHERE employee_id='E2'")).toInt();
        // newEmployee() brings a phone of its own, so both name and phone differ from the stored
        // person here. That trips the check on shared data before the assignment is looked at.
        QVariantMap d = newEmployee(QStringLiteral("Nila Das"));
        d.insert(QStringLiteral("id"), id);
        d.insert(QStringLiteral("employee_id"), QStringLiteral("E2"));
        QVERIFY(!bridge.saveEmployee(d));
        QVERIFY(bridge.lastError().startsWith(QStringLiteral("Name and phone are shared global master data")));
        // With the stored name and phone back in place the shared data is unchanged, and the save
        // gets as far as the missing assignment in branch 3.
        d.insert(QStringLiteral("name"), QStringLiteral("Nila"));
        d.insert(QStringLiteral("phone"), QStringLiteral("01711000000"));
        QVERIFY(!bridge.saveEmployee(d));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee is not assigned to the selected branch."));
        // Still just the assignment in branch 2: no second one was made on the way to the refusal.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_employee_branches WHERE employee_id='E2'")), 1);
        QCOMPARE(outboxCount(), 0);
    }

    // Branch 3 lists its own (inactive ones too) and people without any assignment, never
    // another branch's; the limit is held to 1..1000; salaries need their own right.
    void theRegisterListsTheBranch()
    {
        QVERIFY(seedEmployee(QStringLiteral("E3"), QStringLiteral("Sumi"), {3}, QStringLiteral("Inactive")));
        // Inserted directly, without an assignment, because a save through the bridge would create
        // one.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, phone) VALUES ('E4','Lone','017')")));
        MobileBridge bridge;
        // The order matters as well: the person added last comes first. E2 is missing because her
        // only assignment is in branch 2.
        QStringList ids;
        for (const QVariant& row : bridge.hrEmployees(QString(), 100))
            ids << row.toMap().value(QStringLiteral("employee_id")).toString();
        QCOMPARE(ids, (QStringList{QStringLiteral("E4"), QStringLiteral("E3"), QStringLiteral("E1")}));
        // A person without an assignment is listed with branch 0 and the missing flag set to 1, so
        // that a screen can tell the two cases apart.
        const QVariantMap lone = bridge.hrEmployees(QStringLiteral("Lone"), 5).first().toMap();
        QCOMPARE(lone.value(QStringLiteral("branch_id")).toInt(), 0);
        QCOMPARE(lone.value(QStringLiteral("branch_assignment_missing")).toInt(), 1);
        // Limits of 0 and -5 are both raised to 1, so one row comes back rather than none or all.
        // A search of blanks filters nothing.
        QCOMPARE(bridge.hrEmployees(QString(), 0).size(), 1);
        QCOMPARE(bridge.hrEmployees(QStringLiteral("   "), -5).size(), 1);
        // "cashier" is part of no name or number here, yet two rows match, so the search looks at
        // more than the name.
        QCOMPARE(bridge.hrEmployees(QStringLiteral("cashier"), 100).size(), 2);

        // The owner's whole-business view: one row per assignment, Nila's in branch 2 too.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(
            bridge.hrEmployees(QStringLiteral("Nila"), 10).value(0).toMap().value(QStringLiteral("branch_id")).toInt(),
            2);
        // Three assignments (E1, E2, E3) and E4, who has none, give four rows.
        QCOMPARE(bridge.hrEmployees(QString(), 100).size(), 4);
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        // The viewer may open the register but not see salaries. The row must still come with its
        // name; isNull() holds whether the salary is blanked or left out of the map.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        const QVariantMap seen = bridge.hrEmployees(QStringLiteral("Karim"), 5).value(0).toMap();
        QCOMPARE(seen.value(QStringLiteral("name")).toString(), QStringLiteral("Karim"));
        QVERIFY(seen.value(QStringLiteral("salary")).isNull());
    }

    // Without the right to see salaries a clerk neither sets one on a new employee nor
    // changes the stored one on an edit.
    void salariesStayWithThoseWhoSeeThem()
    {
        // The clerk can view, create and edit, but has no right that covers salaries.
        QVERIFY(signInWithRights(QStringLiteral("hr-clerk"),
                                 {QStringLiteral("hr.view"), QStringLiteral("hr.create"), QStringLiteral("hr.edit")}));
        MobileBridge bridge;
        QVariantMap d = newEmployee();
        // The save succeeds and the 99000 is dropped: the stored salary is 0.0. The clerk gets no
        // error about it.
        d.insert(QStringLiteral("salary"), 99000);
        QVERIFY2(bridge.saveEmployee(d), qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT b.salary FROM hr_employee_branches b JOIN hr_employees e ON "
                                       "e.employee_id=b.employee_id WHERE e.name='Rahim'"))
                     .toDouble(),
                 0.0);
        const int id = scalar(QStringLiteral("SELECT id FROM hr_employees WHERE employee_id='E1'")).toInt();
        // This edit carries no salary, and the stored 15000 has to survive instead of falling to
        // 0. "Manager" shows that the rest of the edit did go through.
        QVERIFY2(bridge.saveEmployee({{QStringLiteral("id"), id},
                                      {QStringLiteral("employee_id"), QStringLiteral("E1")},
                                      {QStringLiteral("name"), QStringLiteral("Karim")},
                                      {QStringLiteral("phone"), QStringLiteral("01711000000")},
                                      {QStringLiteral("designation"), QStringLiteral("Manager")}}),
                 qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT designation || ' ' || salary FROM hr_employee_branches WHERE "
                                       "employee_id='E1'"))
                     .toString(),
                 QStringLiteral("Manager 15000.0"));
    }

    // Deactivation keeps the assignment row and sets it to Inactive, so it is queued as an upsert,
    // not as a delete, and the person is not queued at all. The number is trimmed first: " E1 "
    // finds E1, and blanks alone count as no selection.
    void deactivationIsQueuedOnceAndRefusedTwice()
    {
        MobileBridge bridge;
        QVERIFY2(bridge.deleteEmployee(QStringLiteral(" E1 ")), qPrintable(bridge.lastError()));
        QCOMPARE(hrOutboxRows(), QStringList{QStringLiteral("hr_employee_branches as-E1-3 upsert")});
        QCOMPARE(outboxPayload(QStringLiteral("as-E1-3")).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Inactive"));
        // No active assignment is left, so the repeat is refused and the outbox stays at one row.
        QVERIFY(!bridge.deleteEmployee(QStringLiteral("E1")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee is not actively assigned to the selected branch."));
        QVERIFY(!bridge.deleteEmployee(QStringLiteral("  ")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an employee assignment to deactivate."));
        QCOMPARE(hrOutboxRows().size(), 1);
    }

    // ---- Attendance ----

    // A second mark for the same employee and day corrects the first (same row, same
    // identity) and needs the edit right.
    void aSecondMarkForTheDayUpdatesTheFirst()
    {
        MobileBridge bridge;
        QVERIFY2(bridge.saveAttendance(
                     mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral(" Present "))),
                 qPrintable(bridge.lastError()));
        // Kept to prove that the second save changes this row rather than deleting it and adding
        // another.
        const int first = scalar(QStringLiteral("SELECT id FROM hr_attendance")).toInt();
        QVariantMap late = mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral("Late"));
        // Going out at 08:00 after coming in at 17:00 is accepted. Each time must be valid by
        // itself, but their order is not enforced, so a shift past midnight can be entered.
        late.insert(QStringLiteral("check_out"), QStringLiteral("08:00"));
        late.insert(QStringLiteral("check_in"), QStringLiteral("17:00"));
        // Neither key may have an effect: the identity is derived from employee and day, which
        // gives E1_2024-05-02, and unknown keys reach neither the table nor the payload.
        late.insert(QStringLiteral("firestore_id"), QStringLiteral("typed-on-screen"));
        late.insert(QStringLiteral("screen_note"), QStringLiteral("never stored"));
        QVERIFY2(bridge.saveAttendance(late), qPrintable(bridge.lastError()));
        QCOMPARE(hrRowCount("hr_attendance"), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT id FROM hr_attendance")).toInt(), first);
        // In SQL a single NULL would turn the whole joined text into NULL, so this also proves
        // that each column is filled. The name comes from the register, since mark() does not send
        // one.
        QCOMPARE(scalar(QStringLiteral("SELECT status || ' ' || check_in || ' ' || check_out || ' ' || firestore_id || "
                                       "' ' || employee_name || ' ' || branch_id FROM hr_attendance"))
                     .toString(),
                 QStringLiteral("Late 17:00 08:00 E1_2024-05-02 Karim 3"));
        // One waiting record, rewritten with the stored correction.
        QCOMPARE(hrOutboxRows(), QStringList{QStringLiteral("hr_attendance E1_2024-05-02 upsert")});
        const QVariantMap payload = outboxPayload(QStringLiteral("E1_2024-05-02"));
        QCOMPARE(payload.value(QStringLiteral("status")).toString(), QStringLiteral("Late"));
        QCOMPARE(payload.value(QStringLiteral("firestore_id")).toString(), QStringLiteral("E1_2024-05-02"));
        QCOMPARE(payload.value(QStringLiteral("employee_name")).toString(), QStringLiteral("Karim"));
        QVERIFY(!payload.contains(QStringLiteral("screen_note")));

        // The same bridge object is used on, so rights are looked up at the call and not fixed
        // when the bridge is made. The input has no id, yet it counts as an edit because a mark
        // for E1 on 2 May exists; 3 May is free and needs only the create right.
        QVERIFY(signInWithRights(QStringLiteral("hr-clerk"), {QStringLiteral("hr.create")}));
        QVERIFY(
            !bridge.saveAttendance(mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral("Absent"))));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit attendance."));
        QVERIFY2(
            bridge.saveAttendance(mark(QStringLiteral("E1"), QStringLiteral("2024-05-03"), QStringLiteral("Absent"))),
            qPrintable(bridge.lastError()));
    }

    void refusedMarks_data()
    {
        QTest::addColumn<QVariantMap>("input");
        QTest::addColumn<QString>("message");
        const QString invalid =
            QStringLiteral("Choose an employee, valid date and status, and check-in/out times in HH:MM format.");
        const QVariantMap ok = mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral("Present"));
        // Copies the valid mark and replaces or adds one key. Capturing by reference is enough
        // because the lambda is used only while this function runs, and each row stores its own
        // map.
        auto with = [&ok](const char* key, const QVariant& value) {
            QVariantMap m = ok;
            m.insert(QLatin1String(key), value);
            return m;
        };
        QTest::newRow("lower-case status") << with("status", QStringLiteral("present")) << invalid;
        QTest::newRow("9:05") << with("check_in", QStringLiteral("9:05")) << invalid;
        // Right in shape but beyond the last minute of the day, 23:59.
        QTest::newRow("24:00") << with("check_out", QStringLiteral("24:00")) << invalid;
        QTest::newRow("30 February") << with("attendance_date", QStringLiteral("2024-02-30")) << invalid;
        QTest::newRow("no employee") << with("employee_id", QStringLiteral(" ")) << invalid;
        // A branch_id that is present must name the selected branch: 0 and an empty text are
        // refused, whereas leaving the key out, as mark() does, is accepted.
        QTest::newRow("branch 0") << with("branch_id", 0)
                                  << QStringLiteral("Attendance cannot be saved to a different branch.");
        QTest::newRow("branch empty") << with("branch_id", QString())
                                      << QStringLiteral("Attendance cannot be saved to a different branch.");
        // E2 exists, but only in branch 2; from branch 3 the answer is that there is no such
        // employee.
        QTest::newRow("another branch's employee")
            << with("employee_id", QStringLiteral("E2")) << QStringLiteral("Employee not found.");
        // Employee and day are valid, so without the id this would be saved as a new mark. An
        // unknown id must not fall back to that.
        QTest::newRow("unknown row") << with("id", 777)
                                     << QStringLiteral("Attendance record does not belong to the selected branch.");
    }
    void refusedMarks()
    {
        QFETCH(QVariantMap, input);
        QFETCH(QString, message);
        MobileBridge bridge;
        QVERIFY(!bridge.saveAttendance(input));
        QCOMPARE(bridge.lastError(), message);
        QCOMPARE(hrRowCount("hr_attendance"), 0);
        QCOMPARE(outboxCount(), 0);
    }

    // A correction that moves a mark to another day withdraws the old day elsewhere; the
    // deletion goes out under the stored identity.
    void aMovedMarkWithdrawsTheOldDayAndADeletionIsQueued()
    {
        MobileBridge bridge;
        QVERIFY(
            bridge.saveAttendance(mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral("Present"))));
        const int id = scalar(QStringLiteral("SELECT id FROM hr_attendance")).toInt();
        // Same row id, new day. The identity follows the day, from E1_2024-05-02 to E1_2024-05-04,
        // so an upsert of the new one alone would leave the old mark standing on other devices.
        QVariantMap moved = mark(QStringLiteral("E1"), QStringLiteral("2024-05-04"), QStringLiteral("Present"));
        moved.insert(QStringLiteral("id"), id);
        QVERIFY2(bridge.saveAttendance(moved), qPrintable(bridge.lastError()));
        QVERIFY2(bridge.deleteAttendance(id), qPrintable(bridge.lastError()));
        // The upsert queued for 4 May is gone: an identity has one waiting record, and the
        // deletion took its place.
        QCOMPARE(hrOutboxRows(), (QStringList{QStringLiteral("hr_attendance E1_2024-05-02 delete"),
                                              QStringLiteral("hr_attendance E1_2024-05-04 delete")}));
        QCOMPARE(hrRowCount("hr_attendance"), 0);
        // The row no longer exists, so the repeat is refused and must not queue a third record.
        QVERIFY(!bridge.deleteAttendance(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("Attendance record does not belong to the selected branch."));
        QCOMPARE(hrOutboxRows().size(), 2);
    }

    // ---- Leave ----

    void aLeaveIsReviewedOnce()
    {
        MobileBridge bridge;
        // First and last day are equal: a leave of one day is a valid range.
        QVERIFY2(
            bridge.saveHrLeave(leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-06"))),
            qPrintable(bridge.lastError()));
        const int id = scalar(QStringLiteral("SELECT id FROM hr_leaves")).toInt();
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id || ' ' || status || ' ' || branch_id FROM hr_leaves"))
                     .toString(),
                 QStringLiteral("E1_2024-05-06_2024-05-06 Pending 3"));
        // false rejects and true approves. After the rejection the leave is no longer pending, so
        // the approval that follows is refused and the status stays Rejected.
        QVERIFY2(bridge.approveHrLeave(id, false), qPrintable(bridge.lastError()));
        QVERIFY(!bridge.approveHrLeave(id, true));
        QCOMPARE(bridge.lastError(), QStringLiteral("Only a pending leave in the selected branch can be reviewed."));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM hr_leaves")).toString(), QStringLiteral("Rejected"));
        // A rejection fills the same two columns as an approval. The reviewer is expected to be
        // empty but not NULL here, and the expression gives 1 only if all three parts hold.
        QCOMPARE(scalar(QStringLiteral("SELECT approved_by IS NOT NULL AND approved_by='' AND approved_at IS NOT NULL "
                                       "FROM hr_leaves"))
                     .toInt(),
                 1);
        QCOMPARE(outboxPayload(QStringLiteral("E1_2024-05-06_2024-05-06")).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Rejected"));

        // An edit brings it back to "Pending", reviewable again; a new range is a new record
        // elsewhere, so the old one is withdrawn there.
        QVariantMap edit = leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-08"));
        // The last day moves from 6 to 8 May, and the identity with it.
        edit.insert(QStringLiteral("id"), id);
        QVERIFY2(bridge.saveHrLeave(edit), qPrintable(bridge.lastError()));
        // "Pending-" can only come out if approved_at is NULL again, so the edit clears the
        // earlier review and not just the status.
        QCOMPARE(scalar(QStringLiteral("SELECT status || COALESCE(approved_at,'-') FROM hr_leaves")).toString(),
                 QStringLiteral("Pending-"));
        QVERIFY2(bridge.approveHrLeave(id, true), qPrintable(bridge.lastError()));
        // An approved leave can still be deleted. The upsert waiting for the new range becomes a
        // delete, next to the one that withdrew the old range.
        QVERIFY2(bridge.deleteHrLeave(id), qPrintable(bridge.lastError()));
        QCOMPARE(hrOutboxRows(), (QStringList{QStringLiteral("hr_leaves E1_2024-05-06_2024-05-06 delete"),
                                              QStringLiteral("hr_leaves E1_2024-05-06_2024-05-08 delete")}));
        QVERIFY(!bridge.deleteHrLeave(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("Leave record does not belong to the selected branch."));
    }

    // A leave pulled without an identity is reviewed under the one every device derives.
    void aLeaveWithoutIdentityCanBeReviewed()
    {
        // Inserted directly, because a save through the bridge would set the identity. The row
        // names no status either, and it must still be open for review.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, branch_id) "
                                    "VALUES ('E1','Karim','2024-06-01','2024-06-02',3)")));
        const int id = scalar(QStringLiteral("SELECT id FROM hr_leaves")).toInt();
        MobileBridge bridge;
        QVERIFY2(bridge.approveHrLeave(id, true), qPrintable(bridge.lastError()));
        // The review writes the derived identity into the row and queues under it, so table and
        // outbox agree.
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM hr_leaves")).toString(),
                 QStringLiteral("E1_2024-06-01_2024-06-02"));
        QCOMPARE(hrOutboxRows(), QStringList{QStringLiteral("hr_leaves E1_2024-06-01_2024-06-02 upsert")});
    }

    void refusedLeaves()
    {
        MobileBridge bridge;
        QVERIFY(!bridge.saveHrLeave(
            leave(QStringLiteral("E1"), QStringLiteral("2024-05-08"), QStringLiteral("2024-05-06"))));
        QCOMPARE(bridge.lastError(), QStringLiteral("Choose an assigned employee and a valid leave date range."));
        QVERIFY(!bridge.saveHrLeave(
            leave(QStringLiteral("E2"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-06"))));
        QCOMPARE(bridge.lastError(), QStringLiteral("Employee is not assigned to the selected branch."));
        QVERIFY(bridge.saveHrLeave(
            leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-07"))));
        // The same employee and range again. Unlike a second attendance mark this does not update
        // the first; the unique rule of the database stops it, and its text reaches lastError().
        // Only the word UNIQUE is checked, as the rest is the database's wording.
        QVERIFY(!bridge.saveHrLeave(
            leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-07"))));
        QVERIFY(bridge.lastError().contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive));
        QCOMPARE(hrRowCount("hr_leaves"), 1);
        // New dates keep this clear of the unique rule, so the unknown id is the only reason for
        // the refusal.
        QVariantMap stranger = leave(QStringLiteral("E1"), QStringLiteral("2024-07-01"), QStringLiteral("2024-07-01"));
        stranger.insert(QStringLiteral("id"), 4242);
        QVERIFY(!bridge.saveHrLeave(stranger));
        QCOMPARE(bridge.lastError(), QStringLiteral("Leave record does not belong to the selected branch."));
        // The one leave that was accepted; the four refusals around it queued nothing.
        QCOMPARE(hrOutboxRows().size(), 1);

        // The right to add is not the right to review or to edit; and the rights come
        // before the input.
        QVERIFY(signInWithRights(QStringLiteral("hr-adder"), {QStringLiteral("hr.view")}));
        // The empty input would be refused too. Getting the message about rights shows which check
        // runs first.
        QVERIFY(!bridge.saveHrLeave(leave(QString(), QString(), QString())));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to manage leave applications."));
        QVERIFY(signInWithRights(QStringLiteral("hr-adder2"), {QStringLiteral("hr.create")}));
        // The id is that of a real, pending leave in this branch, so only the missing right stands
        // in the way.
        QVERIFY(!bridge.approveHrLeave(scalar(QStringLiteral("SELECT id FROM hr_leaves")).toInt(), true));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to approve leave."));
        QVERIFY(!bridge.deleteHrLeave(scalar(QStringLiteral("SELECT id FROM hr_leaves")).toInt()));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete leave applications."));
    }

    // Every HR write is refused in All Branches mode before anything is read or written.
    void allBranchesModeRefusesEveryWrite()
    {
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        MobileBridge bridge;
        const QString refusal = QStringLiteral("Select an authorized branch before making financial changes.");
        QVERIFY(!bridge.saveEmployee(newEmployee()));
        QCOMPARE(bridge.lastError(), refusal);
        QVERIFY(!bridge.deleteEmployee(QStringLiteral("E1")));
        QCOMPARE(bridge.lastError(), refusal);
        QVERIFY(!bridge.saveAttendance(
            mark(QStringLiteral("E1"), QStringLiteral("2024-05-02"), QStringLiteral("Present"))));
        QCOMPARE(bridge.lastError(), refusal);
        // There is no mark with id 1. A lookup would answer that the record does not belong to the
        // branch, so the refusal shows that the mode is checked earlier.
        QVERIFY(!bridge.deleteAttendance(1));
        QCOMPARE(bridge.lastError(), refusal);
        QVERIFY(!bridge.saveHrLeave(
            leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-06"))));
        QCOMPARE(bridge.lastError(), refusal);
        QVERIFY(!bridge.approveHrLeave(1, true));
        QCOMPARE(bridge.lastError(), refusal);
        QVERIFY(!bridge.deleteHrLeave(1));
        QCOMPARE(bridge.lastError(), refusal);
        QCOMPARE(outboxCount(), 0);
    }

    // ---- Raw lists ----

    void theListsHoldTheBranchByDatePrefix()
    {
        // Four marks for branch 3, across a month end and a year end, and one for branch 2 on a
        // day that branch 3 also has. That last one must never show up below.
        for (const auto& [emp, day, branch] :
             {std::tuple{"E1", "2024-05-02", 3}, std::tuple{"E1", "2024-05-31", 3}, std::tuple{"E1", "2024-06-01", 3},
              std::tuple{"E1", "2023-12-31", 3}, std::tuple{"E2", "2024-05-02", 2}})
            QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                                        "VALUES (?,?,'Present',?)"),
                         {QLatin1String(emp), QLatin1String(day), branch}));
        MobileBridge bridge;
        // Keeps the order of the list, so the comparisons below also check that the newest day
        // comes first.
        const auto dates = [&bridge](const QString& month, int limit) {
            QStringList out;
            for (const QVariant& row : bridge.hrAttendance(month, limit))
                out << row.toMap().value(QStringLiteral("attendance_date")).toString();
            return out;
        };
        QCOMPARE(dates(QStringLiteral("2024-05"), 100),
                 (QStringList{QStringLiteral("2024-05-31"), QStringLiteral("2024-05-02")}));
        // The filter is a prefix, so a year works as well as a month: two days in May and one in
        // June match, and 2023-12-31 does not.
        QCOMPARE(dates(QStringLiteral("2024"), 100).size(), 3);
        QCOMPARE(dates(QStringLiteral(" 2024-05-02 "), 100), QStringList{QStringLiteral("2024-05-02")});
        QCOMPARE(dates(QStringLiteral("  "), 100).size(), 4);
        // The limit of 0 is raised to 1, which leaves the newest day.
        QCOMPARE(dates(QString(), 0), QStringList{QStringLiteral("2024-06-01")});
        // In an SQL LIKE pattern "_" stands for any one character, so "2024-0_" would match May
        // and June. It has to be taken literally, and then nothing matches.
        QCOMPARE(dates(QStringLiteral("2024-0_"), 100), QStringList());
        QCOMPARE(bridge.lastError(), QString());

        QVERIFY(bridge.saveHrLeave(
            leave(QStringLiteral("E1"), QStringLiteral("2024-05-06"), QStringLiteral("2024-05-07"))));
        QCOMPARE(bridge.hrLeaves(QStringLiteral("2024-05"), 10).size(), 1);
        QCOMPARE(bridge.hrLeaves(QStringLiteral("2024-04"), 10).size(), 0);
        // An empty list can mean no rows or no right. The empty lastError() tells that this is the
        // first case.
        QVERIFY(bridge.hrPayroll(QStringLiteral("2024-05"), 10).isEmpty());
        QCOMPARE(bridge.lastError(), QString());
        QVERIFY(bridge.hrSalaryComponents().isEmpty());
        for (const auto& [name, active, branch] : {std::tuple{"bonus", 1, 3}, std::tuple{"Transport", 0, 3},
                                                   std::tuple{"House", 1, 3}, std::tuple{"Food", 1, 2}})
            QVERIFY(
                exec(QStringLiteral("INSERT INTO hr_salary_components (name, component_type, calculation_type, value, "
                                    "scope_type, is_active, branch_id) VALUES (?, 'Allowance', 'Fixed', 100, 'All', "
                                    "?, ?)"),
                     {QLatin1String(name), active, branch}));
        QStringList names;
        for (const QVariant& row : bridge.hrSalaryComponents())
            names << row.toMap().value(QStringLiteral("name")).toString();
        // Inactive components are listed too, and Food stays out because it belongs to branch 2.
        // The order is by character code, so the capitals come before "bonus".
        QCOMPARE(names, (QStringList{QStringLiteral("House"), QStringLiteral("Transport"), QStringLiteral("bonus")}));

        QVERIFY(signInWithRights(QStringLiteral("no-hr"), {QStringLiteral("sales.view")}));
        QVERIFY(bridge.hrAttendance(QString(), 10).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to view HR records."));
        QVERIFY(signInWithRights(QStringLiteral("hr-only"), {QStringLiteral("hr.view")}));
        // hr.view is enough for attendance but not for payroll, which needs the salary right on
        // top.
        QCOMPARE(bridge.hrAttendance(QString(), 10).size(), 4);
        QVERIFY(bridge.hrPayroll(QString(), 10).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to view salaries."));
    }

private:
    // Created in init() and released in cleanup(). The bridges are locals of the test functions,
    // so they are destroyed before the environment they work on.
    std::unique_ptr<TestEnvironment> m_env;
};

// A class with Q_OBJECT declared in a .cpp needs its generated meta-object code included in that
// same file, hence the .moc line below; without it the test does not link.
ORVANE_TEST_MAIN(TstMobileBridgeHr)
#include "tst_mobilebridgehr.moc"
