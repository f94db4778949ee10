/*
 * Checks how attendance is marked, counted and laid out as a sheet, against a real database that
 * the class opens once and empties before each test. The helpers write attendance rows and salary
 * slips straight into the tables, so a test can set up states that HrAttendance::mark() would
 * refuse or store differently. A test then calls HrAttendance and compares its answer with the
 * stored row and, for marks, with the outbox rows. The signed-in role, the current branch and the
 * all-branches mode live in singletons shared by the tests, so a test may change them and leave it
 * to init() to put them back.
 */
#include "hrtestworld.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/hr/hrattendance.h"

#include <QtTest>

namespace {

using SqlTest::scalar;

// The date goes in as given, so a caller can pass "2024-05-01 08:55" to store a time after the
// day. The row has a check-out of 17:00 but no check-in and no firestore_id, which lets a test see
// mark() clear the one and fill in the other. Branch 0 stands for the main branch.
bool attendanceRow(const QString& employee, const QString& date, const QString& status, int branch = 0)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, employee_name, attendance_date, status, "
                                        "check_out, branch_id) VALUES (?, 'x', ?, ?, '17:00', ?)"),
                         {employee, date, status, branch > 0 ? branch : HrTestWorld::mainBranch()});
}

// The month is written "yyyy-MM", as in "2024-05". The slip carries no amounts, since the lock on
// attendance is tested through its month and payment status alone.
bool attendanceSlip(const QString& employee, const QString& month, const QString& status = QStringLiteral("Pending"))
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, employee_name, month, payment_status, "
                                        "branch_id) VALUES (?, 'x', ?, ?, ?)"),
                         {employee, month, status, HrTestWorld::mainBranch()});
}

// A NULL check-in, check-out or firestore_id reads as "-", so "Absent|-|-|E1_2024-05-01" means no
// times but an identity. The status has no such fallback: a NULL there would turn the whole joined
// text into NULL. The day is matched as a prefix, which also finds a row stored with a time after
// the date.
QString attendanceOf(const QString& employee, const QString& dayPrefix)
{
    return scalar(QStringLiteral("SELECT status || '|' || COALESCE(check_in,'-') || '|' || COALESCE(check_out,'-') || '|' "
                                 "|| COALESCE(firestore_id,'-') FROM hr_attendance WHERE employee_id=? AND "
                                 "attendance_date LIKE ? || '%'"),
                  {employee, dayPrefix})
        .toString();
}

// Counts across employees, dates and branches, so 0 proves that a refused mark left no row
// anywhere.
int attendanceRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance")).toInt();
}

// Turns a row into one line that can be compared whole, one code per day with a blank between. A
// day without a code shows "~" when it lies before the joining date and "." otherwise, so the two
// kinds of empty cell can be told apart.
QString sheetCodes(const HrAttendance::SheetRow& row)
{
    QStringList codes;
    for (const HrAttendance::Cell& c : row.days)
        codes << (c.code.isEmpty() ? (c.tone == HrAttendance::Tone::BeforeJoining ? QStringLiteral("~") : QStringLiteral("."))
                                   : c.code);
    return codes.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class TstHrAttendance : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. If the database can't be opened the check fails here and
    // Qt Test runs none of the tests.
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    // Runs before each row of a data-driven test too, so rows can't see each other's marks. Each
    // one starts with the owner signed in, the main branch current and Karim (E1) as the one
    // employee.
    void init() { QVERIFY(HrTestWorld::resetWithKarim()); }

    void aMarkStoresItsCheckInAndIdentity_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stored");
        // Present, Late and Half Day are stored with a check-in of 09:00, Absent and Leave with
        // none. The identity is the employee id, an underscore and the day, and doesn't depend on
        // the status.
        QTest::newRow("present") << "Present" << "Present|09:00|-|E1_2024-05-01";
        QTest::newRow("late") << "Late" << "Late|09:00|-|E1_2024-05-01";
        QTest::newRow("absent") << "Absent" << "Absent|-|-|E1_2024-05-01";
        QTest::newRow("leave") << "Leave" << "Leave|-|-|E1_2024-05-01";
        QTest::newRow("half day") << "Half Day" << "Half Day|09:00|-|E1_2024-05-01";
    }

    void aMarkStoresItsCheckInAndIdentity()
    {
        QFETCH(QString, status);
        QFETCH(QString, stored);
        const HrAttendance::Mark m = HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 1), status);
        QVERIFY2(m.ok, qPrintable(m.text));
        QVERIFY(m.inserted);
        QCOMPARE(attendanceOf(QStringLiteral("E1"), QStringLiteral("2024-05-01")), stored);
        // The whole list is compared, so a second HR row in the outbox would fail as surely as a
        // missing one. The record id there is the same identity that the attendance row carries.
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList{QStringLiteral("hr_attendance E1_2024-05-01 upsert")});
        // The read has no WHERE and leans on the outbox having been emptied by init(). The checks
        // below look for exact pieces of text, so they expect JSON without blanks after the colons
        // and branch_id as a bare number.
        const QString payload = scalar(QStringLiteral("SELECT payload FROM sync_outbox")).toString();
        QVERIFY2(payload.contains(QStringLiteral("\"branch_id\":%1").arg(HrTestWorld::mainBranch())), qPrintable(payload));
        QVERIFY2(payload.contains(QStringLiteral("\"status\":\"%1\"").arg(status)), qPrintable(payload));
    }

    // A row stored with a time after the date is the day's row: it is updated, and the
    // check-out goes.
    void aSecondMarkUpdatesTheDaysRow()
    {
        QVERIFY(attendanceRow(QStringLiteral("E1"), QStringLiteral("2024-05-01 08:55"), QStringLiteral("Present")));
        const HrAttendance::Mark m = HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 1),
                                                        QStringLiteral("Absent"));
        QVERIFY2(m.ok, qPrintable(m.text));
        QVERIFY(!m.inserted);
        // Still one row: the mark found the seeded one although its stored date reads "2024-05-01
        // 08:55", not the bare day.
        QCOMPARE(attendanceRows(), 1);
        // The seeded row had a check-out and no identity. The expected text shows both changes:
        // the 17:00 is gone and E1_2024-05-01 is filled in.
        QCOMPARE(attendanceOf(QStringLiteral("E1"), QStringLiteral("2024-05-01")), QStringLiteral("Absent|-|-|E1_2024-05-01"));
    }

    void aSlipLocksItsMonth()
    {
        // The slip is Pending here and Paid in the test that marks everyone, so between them the
        // tests hold that either status locks the month.
        QVERIFY(attendanceSlip(QStringLiteral("E1"), QStringLiteral("2024-05")));
        HrAttendance::Mark m = HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 20),
                                                  QStringLiteral("Present"));
        QVERIFY(!m.ok);
        QCOMPARE(m.refusal, HrAttendance::Refusal::SalaryLocked);
        QCOMPARE(m.title, QStringLiteral("Attendance"));
        // The text names the month in words and the slip's payment status in brackets, so it
        // depends on the status that attendanceSlip() stored by default.
        QCOMPARE(m.text, QStringLiteral("Salary for May 2024 is already generated (Pending).\nCancel the salary slip first "
                                        "if you need to change attendance."));
        QCOMPARE(attendanceRows(), 0);
        // A refused mark must leave the outbox alone as well, or a change that was not stored here
        // would still be queued for sync.
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList());
        // Another month is open; once the slip is gone, so is this one.
        QVERIFY(HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 6, 1), QStringLiteral("Present")).ok);
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM hr_payroll")));
        QVERIFY(HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 20), QStringLiteral("Present")).ok);
    }

    void aFirstMarkNeedsCreateAChangeNeedsEdit()
    {
        // The role may create but not edit. It replaces the owner's session until the next init()
        // signs the owner in again.
        QVERIFY(HrTestWorld::signInWithPermissions(QStringLiteral("hr_clerk"), {QStringLiteral("hr.view"),
                                                                               QStringLiteral("hr.create")}));
        const HrAttendance::Mark first =
            HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 1), QStringLiteral("Present"));
        QVERIFY2(first.ok, qPrintable(first.text));
        // The same day again: the row now exists, so this mark is a change and needs the edit
        // permission that the role lacks.
        const HrAttendance::Mark m = HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 1),
                                                        QStringLiteral("Absent"));
        QCOMPARE(m.refusal, HrAttendance::Refusal::Permission);
        QCOMPARE(m.text, QStringLiteral("You do not have permission to edit in the hr module."));
        // The refusal comes before any write, as the first mark still stands with its check-in.
        QCOMPARE(attendanceOf(QStringLiteral("E1"), QStringLiteral("2024-05-01")), QStringLiteral("Present|09:00|-|E1_2024-05-01"));
    }

    void onlyAnActiveOnlyAssignmentIsMarked_data()
    {
        QTest::addColumn<QString>("employee");
        // The refusal is carried as an int, which QFETCH and QCOMPARE handle without the enum
        // being declared to Qt's type system.
        QTest::addColumn<int>("refusal");
        QTest::newRow("two branches") << "E2" << int(HrAttendance::Refusal::Assignment);
        QTest::newRow("inactive") << "E3" << int(HrAttendance::Refusal::Assignment);
        QTest::newRow("another branch") << "E4" << int(HrAttendance::Refusal::Assignment);
        // An empty id belongs to no assignment, so it is refused for the same reason as the
        // others.
        QTest::newRow("nobody") << "" << int(HrAttendance::Refusal::Assignment);
    }

    void onlyAnActiveOnlyAssignmentIsMarked()
    {
        QFETCH(QString, employee);
        QFETCH(int, refusal);
        const int main = HrTestWorld::mainBranch();
        // All three are seeded for each data row, and the row picks who is marked. E2 is active in
        // both branches, E3 is inactive in the main one, and E4 is active but assigned to the
        // other branch alone.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Two"), {main, HrTestWorld::otherBranch()}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E3"), QStringLiteral("Gone"), {main}, QStringLiteral("Inactive")));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E4"), QStringLiteral("Away"), {HrTestWorld::otherBranch()}));
        const HrAttendance::Mark m = HrAttendance::mark(employee, QStringLiteral("x"), QDate(2024, 5, 1), QStringLiteral("Present"));
        QCOMPARE(int(m.refusal), refusal);
        QCOMPARE(m.text, QStringLiteral("This employee needs one active branch assignment before attendance can be recorded."));
        QCOMPARE(attendanceRows(), 0);
    }

    void allBranchesModeMarksNothing()
    {
        // The mode leaves no single branch to store a mark under, so both the single mark and the
        // batch are refused, even for the owner. The next init() switches it off again through
        // useBranch().
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const HrAttendance::Mark m = HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 1),
                                                        QStringLiteral("Present"));
        QCOMPARE(m.refusal, HrAttendance::Refusal::Branch);
        QCOMPARE(m.title, QStringLiteral("HR"));
        QVERIFY(!HrAttendance::markAll(QDate(2024, 5, 1), QStringLiteral("Present")).ok);
        QCOMPARE(attendanceRows(), 0);
    }

    void markingEveryoneIsOneTransactionThatListsWhoWasKept()
    {
        // Five kinds of input in one batch would be hard to follow, so each employee has one part:
        // E1 has no row yet, E2 has a Leave to overwrite, E3 is locked by a paid slip, and E4 has
        // two assignments.
        const int main = HrTestWorld::mainBranch();
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Nadia"), {main}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E3"), QStringLiteral("Rina"), {main}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E4"), QStringLiteral("Two"), {main, HrTestWorld::otherBranch()}));
        QVERIFY(attendanceSlip(QStringLiteral("E3"), QStringLiteral("2024-05"), QStringLiteral("Paid")));
        QVERIFY(attendanceRow(QStringLiteral("E2"), QStringLiteral("2024-05-01"), QStringLiteral("Leave")));
        // Created after the seeding, so that the counts cover what markAll() runs.
        StatementCounter counter(DatabaseManager::instance().database());
        const HrAttendance::Batch batch = HrAttendance::markAll(QDate(2024, 5, 1), QStringLiteral("Present"));
        QVERIFY2(batch.ok, qPrintable(batch.text));
        // Saved are E1 and E2. E3 is refused with a reason, while E4 is neither saved nor listed
        // as refused, which is why the list below holds one entry.
        QCOMPARE(batch.saved, 2);
        QCOMPARE(batch.refused.size(), 1);
        QCOMPARE(batch.refused.first().first, QStringLiteral("Rina"));
        QCOMPARE(batch.refused.first().second.refusal, HrAttendance::Refusal::SalaryLocked);
        // One commit for the two saved employees: a refusal in the middle doesn't split the batch
        // or undo the others.
        QCOMPARE(counter.count(QStringLiteral("COMMIT")), 1);
        QCOMPARE(attendanceOf(QStringLiteral("E2"), QStringLiteral("2024-05-01")), QStringLiteral("Present|09:00|-|E2_2024-05-01"));
        QCOMPARE(HrTestWorld::hrOutboxRows().size(), 2);
    }

    // Done a slice at a time, each slice one transaction: stopped between two slices, the
    // employees of the slices before are marked and the others keep what they had.
    void aStoppedDayKeepsWhatItMarked()
    {
        const int main = HrTestWorld::mainBranch();
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Nadia"), {main}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E3"), QStringLiteral("Rina"), {main}));
        // The sheet runs newest assignment first: E1, the oldest, comes last.
        QVERIFY(attendanceRow(QStringLiteral("E1"), QStringLiteral("2024-05-01"), QStringLiteral("Leave")));
        HrAttendance::MarkAll run(QDate(2024, 5, 1), QStringLiteral("Present"));
        // With 0 the step is expected to finish one employee and to return true, as there are more
        // to do. A step that took them all would leave nothing for stop() to interrupt.
        QVERIFY(run.step(0));
        QCOMPARE(run.done(), 1);
        run.stop(false);
        // A stopped run is not ok even though it saved something, so a caller has to read the
        // saved count as well.
        QVERIFY(!run.result().ok);
        QCOMPARE(run.result().saved, 1);
        QCOMPARE(run.result().text, QStringLiteral("Stopped before the end.\n1 of %1 employees were marked Present; the "
                                                   "others kept their attendance.")
                                        .arg(run.total()));
        // The one Present belongs to the first slice, and E1's Leave is untouched because the run
        // had not reached the end of the sheet. The single outbox row below matches the single
        // saved mark.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE status='Present'")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE status='Leave'")).toInt(), 1);
        QCOMPARE(HrTestWorld::hrOutboxRows().size(), 1);
    }

    void absentDays_data()
    {
        QTest::addColumn<QStringList>("rows"); // date|status
        QTest::addColumn<QString>("month");
        QTest::addColumn<int>("expected");
        // "Absent " with a trailing blank and "absent" in lower case both count, and Present
        // doesn't, which makes 2.
        QTest::newRow("case and blanks of the status") << QStringList{"2025-02-03|Absent ", "2025-02-04|absent",
                                                                      "2025-02-05|Present"}
                                                       << "2025-02" << 2;
        QTest::newRow("a day with and without a time counts once") << QStringList{"2025-02-05|Absent",
                                                                                  "2025-02-05 10:00|Absent"}
                                                                   << "2025-02" << 1;
        // 7 February 2025 is a Friday, the weekly day off that applies once init() has deleted the
        // stored setting. The 10th is the holiday and the 11th the leave day seeded by the test
        // below, so the 12th alone counts.
        QTest::newRow("a weekly off, a holiday, a leave day") << QStringList{"2025-02-07|Absent", "2025-02-10|Absent",
                                                                             "2025-02-11|Absent", "2025-02-12|Absent"}
                                                              << "2025-02" << 1;
        QTest::newRow("only the month's days") << QStringList{"2025-01-31|Absent", "2025-02-27|Absent",
                                                              "2025-03-01|Absent"}
                                               << "2025-02" << 1;
        // A month that is empty or can't exist gives 0, not the absences of some other month.
        QTest::newRow("no month") << QStringList{"2025-02-03|Absent"} << "" << 0;
        QTest::newRow("month 13") << QStringList{"2025-02-03|Absent"} << "2025-13" << 0;
    }

    void absentDays()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, month);
        QFETCH(int, expected);
        // The holiday and the leave are there for every data row, so a new row should keep clear
        // of 10 and 11 February unless it means to test them.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name) VALUES ('2025-02-10', 'Day')")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                                             "branch_id) VALUES ('E1', 'Karim', '2025-02-11', '2025-02-11', 'Sick', ?)"),
                              {HrTestWorld::mainBranch()}));
        // The status is everything after the bar, blanks included, which keeps the trailing blank
        // of "Absent ".
        for (const QString& row : rows)
            QVERIFY(attendanceRow(QStringLiteral("E1"), row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1)));
        // The count for one employee and the map for all must agree. An employee missing from the
        // map reads as 0 through value(), so the rows that expect 0 hold whether or not E1 has an
        // entry.
        QCOMPARE(HrAttendance::countAbsentDays(QStringLiteral("E1"), month), expected);
        QCOMPARE(HrAttendance::absentDaysByEmployee(month).value(QStringLiteral("E1")), expected);
    }

    // The day's sheet, a mark's own row and a month's absences are read off the attendance
    // indexes, not by reading the whole table.
    void theReadsUseTheAttendanceIndexes()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        StatementCounter counter(db);
        // These four calls are here for the statements they run, and their results are not
        // compared. The plans are picked by the text "FROM hr_attendance WHERE", so a read worded
        // differently would go unchecked.
        HrAttendance::statusesOn(QDate(2024, 5, 1), {QStringLiteral("E1")});
        QVERIFY(HrAttendance::mark(QStringLiteral("E1"), QStringLiteral("Karim"), QDate(2024, 5, 2), QStringLiteral("Late")).ok);
        HrAttendance::countAbsentDays(QStringLiteral("E1"), QStringLiteral("2024-05"));
        HrAttendance::monthlySheet(QDate(2024, 5, 1), QDate(2024, 5, 31), -1, 0);
        const QString plans = counter.plans(db, QStringLiteral("FROM hr_attendance WHERE"));
        // An empty text would fail the next check too, but this one names the cause.
        QVERIFY2(!plans.isEmpty(), "no attendance statement seen");
        QVERIFY2(plans.contains(QLatin1String("idx_hr_attendance_")), qPrintable(plans));
        // The check for an index name passes as soon as one statement uses an index. This one
        // catches another statement that still walks the whole table.
        QVERIFY2(!plans.contains(QLatin1String("SCAN hr_attendance")), qPrintable(plans));
    }

    void theMonthlySheetCodesEveryDay()
    {
        // E1 joined 2024-03-01. Fridays are off; 2024-03-05 is a holiday.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-03-05', 'Day')")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                                             "branch_id) VALUES ('E1', 'Karim', '2024-03-05', '2024-03-06', 'Trip', ?)"),
                              {HrTestWorld::mainBranch()}));
        for (const QString& row : {QStringLiteral("2024-03-02|Present"), QStringLiteral("2024-03-03|Late"),
                                   QStringLiteral("2024-03-04|Absent"), QStringLiteral("2024-03-07|Half Day"),
                                   QStringLiteral("2024-03-09|present"), QStringLiteral("2024-03-10 10:00|Present")})
            QVERIFY(attendanceRow(QStringLiteral("E1"), row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1)));
        const int main = HrTestWorld::mainBranch();
        // E2 and E3 must stay off the sheet: E2 because INACTIVE counts as inactive in capitals
        // too, E3 because of the second branch. That leaves a total of 1.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Gone"), {main}, QStringLiteral("INACTIVE")));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E3"), QStringLiteral("Two"), {main, HrTestWorld::otherBranch()}));

        // To before From: the earlier date leads.
        const HrAttendance::MonthlySheet sheet = HrAttendance::monthlySheet(QDate(2024, 3, 10), QDate(2024, 2, 28), -1, 0);
        QCOMPARE(sheet.from, QDate(2024, 2, 28));
        QCOMPARE(sheet.to, QDate(2024, 3, 10));
        QCOMPARE(sheet.total, 1);
        QCOMPARE(sheet.rows.size(), 1);
        // Leave wins over the holiday on the 5th, so that day is L and is not counted as off.
        // Before the joining date, 28 and 29 February show "~". The lower-case "present" of the
        // 9th becomes "pr", and the row of the 10th, stored with a time, shows as ".".
        const HrAttendance::SheetRow& row = sheet.rows.first();
        //                     28 29 1 2 3  4 5 6 7  8 9  10
        QCOMPARE(sheetCodes(row), QStringLiteral("~ ~ W P LT A L L HD W pr ."));
        QCOMPARE(row.present, 2.5); // P, LT, half of HD; "pr" counts nowhere
        QCOMPARE(row.late, 1.0);
        // The absence of the 4th is 1 and the half day of the 7th adds 0.5, the other half of
        // which went to present.
        QCOMPARE(row.absent, 1.5);
        QCOMPARE(row.leave, 2.0);
        QCOMPARE(row.off, 2.0);
        // This counts days off for the sheet as a whole, so the 5th is included although E1's own
        // row shows leave there: 1, 5 and 8 March.
        QCOMPARE(sheet.dayOff.count(true), 3); // two Fridays and the holiday
        // The snapshot's figure: the rows dated within the days, a time after the date too.
        QCOMPARE(HrAttendance::countBetween(QDate(2024, 3, 2), QDate(2024, 3, 10)), 6);
        // The 2nd, 3rd and 4th: both ends of the range are included.
        QCOMPARE(HrAttendance::countBetween(QDate(2024, 3, 2), QDate(2024, 3, 4)), 3);

        // A sheet covers at most 62 days and a longer range is cut at its end. March has 31 days
        // and April 30, which makes 61, so the last day shown is 1 May.
        const HrAttendance::MonthlySheet longest = HrAttendance::monthlySheet(QDate(2024, 3, 1), QDate(2024, 6, 30), -1, 0);
        QCOMPARE(longest.to, QDate(2024, 5, 1));
        QCOMPARE(longest.rows.first().days.size(), 62);
    }

    // A page of the sheet costs one read of each table, however many employees it shows.
    void aSheetPageReadsEachTableOnce()
    {
        // Makes E02 to E40, which with Karim's E1 from init() gives the 40 of the total. The ids
        // are padded to two digits, but Karim's is not.
        for (int i = 2; i <= 40; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("P%1").arg(i), {HrTestWorld::mainBranch()}));
        // The newest assignment leads the sheet: E40 is the page's first row, E01 not on it.
        QVERIFY(attendanceRow(QStringLiteral("E40"), QStringLiteral("2024-03-02"), QStringLiteral("Present")));
        QVERIFY(attendanceRow(QStringLiteral("E40"), QStringLiteral("2024-03-31"), QStringLiteral("Absent")));
        QVERIFY(attendanceRow(QStringLiteral("E1"), QStringLiteral("2024-03-02"), QStringLiteral("Absent")));
        QSqlDatabase db = DatabaseManager::instance().database();
        StatementCounter counter(db);
        const HrAttendance::MonthlySheet sheet = HrAttendance::monthlySheet(QDate(2024, 3, 1), QDate(2024, 3, 31), 25, 0);
        QCOMPARE(sheet.rows.size(), 25);
        QCOMPARE(sheet.total, 40);
        QCOMPARE(counter.count(QStringLiteral("FROM hr_attendance")), 1);
        QCOMPARE(counter.count(QStringLiteral("FROM hr_leaves")), 1);
        QCOMPARE(counter.count(QStringLiteral("FROM hr_holidays")), 1);
        // The page's employees come from the register's read of the branch's listed ones:
        // their marks are read by their ids alone, not checked against the assignments
        // again for every mark.
        const QString plans = counter.plans(db, QStringLiteral("FROM hr_attendance WHERE"));
        QVERIFY2(!plans.contains(QLatin1String("SUBQUERY")), qPrintable(plans));
        const HrAttendance::SheetRow& first = sheet.rows.first();
        QCOMPARE(first.employee.employeeId, QStringLiteral("E40"));
        // Days are indexed from the first date of the sheet, so 2 March is at 1 and 31 March at
        // 30.
        QCOMPARE(first.days.at(1).code, QStringLiteral("P"));
        QCOMPARE(first.days.at(30).code, QStringLiteral("A"));
        QCOMPARE(first.present, 1.0);
        QCOMPARE(first.absent, 1.0);
        for (const HrAttendance::SheetRow& row : sheet.rows)
            QVERIFY(row.employee.employeeId != QLatin1String("E1"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// here at the end, after the class. Without it the program would not link.
ORVANE_TEST_MAIN(TstHrAttendance)
#include "tst_hrattendance.moc"
