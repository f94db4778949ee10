/*
 * Records, lists and deletes employee leaves against a test database and checks the rows that
 * result. Adding a leave writes one row to hr_leaves, marks working days in hr_attendance and
 * queues both kinds of change in the outbox, so the tests look at all three places. The database
 * is opened once and reset before each test, which leaves employee E1 to work with. Some tests
 * insert rows by SQL instead of through HrLeaves, to reach states such as overlapping leaves, a
 * blank stored reason or an employee with two branches.
 */
#include "hrtestworld.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/hr/hrleaves.h"

#include <QtTest>

namespace {

using SqlTest::scalar;

// Gives one text per attendance row, such as "2024-05-08 Leave", in date order, since ISO dates
// sort as text. The status is not filtered, so a mark other than Leave would show up as well. A
// failed query gives an empty list.
QStringList leaveMarkedDays(const QString& employee)
{
    QStringList days;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT attendance_date || ' ' || status FROM hr_attendance WHERE employee_id=? "
                             "ORDER BY attendance_date"));
    q.addBindValue(employee);
    q.exec();
    while (q.next())
        days << q.value(0).toString();
    return days;
}

// Joins the stored leave into one text so that a single comparison covers dates, reason and id. In
// SQL a NULL joined with || makes the whole result NULL, so a missing column empties the text
// instead of shortening it. Use it while the table holds one leave.
QString leaveStored()
{
    return scalar(QStringLiteral("SELECT from_date || '..' || to_date || ' ' || reason || ' ' || firestore_id "
                                 "FROM hr_leaves"))
        .toString();
}

// Puts a salary slip straight into the table, with the month as yyyy-MM. A Pending payment is
// enough for the slip to hold that month's attendance.
bool leaveSlip(const QString& employee, const QString& month)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_payroll (employee_id, employee_name, month, payment_status, "
                                        "branch_id) VALUES (?, 'x', ?, 'Pending', ?)"),
                         {employee, month, HrTestWorld::mainBranch()});
}

} // namespace

class TstHrLeaves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetWithKarim()); }

    // Wednesday 8 May to Tuesday 14 May 2024: Friday the 10th is the weekly day off and
    // Monday the 13th a holiday.
    void aLeaveAcrossAFridayMarksOnlyWorkingDays()
    {
        // The holiday must be stored before the leave is added, because the days to mark are
        // chosen during the add.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-05-13', 'Day')")));
        const HrLeaves::Recorded r = HrLeaves::add(QStringLiteral("E1"), QDate(2024, 5, 8), QDate(2024, 5, 14), QString());
        QVERIFY2(r.ok, qPrintable(r.text));
        // Seven calendar days less the Friday and the holiday leave 8, 9, 11, 12 and 14 May.
        QCOMPARE(r.marked, 5);
        QVERIFY(r.kept.isEmpty());
        // An empty reason is stored as "Leave", and the id is made of employee, from-date and
        // to-date. The stored range stays whole, including the days that got no mark.
        QCOMPARE(leaveStored(), QStringLiteral("2024-05-08..2024-05-14 Leave E1_2024-05-08_2024-05-14"));
        QCOMPARE(leaveMarkedDays(QStringLiteral("E1")),
                 (QStringList{"2024-05-08 Leave", "2024-05-09 Leave", "2024-05-11 Leave", "2024-05-12 Leave",
                              "2024-05-14 Leave"}));
        QString reason;
        // Being on leave follows from the stored range and not from attendance marks, so the
        // unmarked Friday and the holiday count, while the day after the end does not.
        QVERIFY(HrLeaves::isOnLeave(QStringLiteral("E1"), QDate(2024, 5, 10), &reason));
        QCOMPARE(reason, QStringLiteral("Leave"));
        QVERIFY(HrLeaves::isOnLeave(QStringLiteral("E1"), QDate(2024, 5, 13)));
        QVERIFY(!HrLeaves::isOnLeave(QStringLiteral("E1"), QDate(2024, 5, 15)));
        const QStringList rows = HrTestWorld::hrOutboxRows();
        // One row for the leave and five for the marked days. The leave comes first and the
        // attendance rows end with the last marked date.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.first(), QStringLiteral("hr_leaves E1_2024-05-08_2024-05-14 upsert"));
        QCOMPARE(rows.last(), QStringLiteral("hr_attendance E1_2024-05-14 upsert"));
    }

    void theRangeIsLimited_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("stored");
        // An end before the start is not refused; the leave shrinks to its first day.
        QTest::newRow("to before from: from alone") << QDate(2024, 5, 10) << QDate(2024, 5, 5)
                                                    << "2024-05-10..2024-05-10 Leave E1_2024-05-10_2024-05-10";
        // January to 29 April is 31 + 29 + 31 + 29 = 120 days in a leap year. The cut keeps 91 of
        // them, 31 + 29 + 31, which ends on 31 March.
        QTest::newRow("120 days: 91") << QDate(2024, 1, 1) << QDate(2024, 4, 29)
                                      << "2024-01-01..2024-03-31 Leave E1_2024-01-01_2024-03-31";
    }

    void theRangeIsLimited()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, stored);
        // The reason is two spaces, so each row also shows that a blank reason is stored as
        // "Leave".
        QVERIFY(HrLeaves::add(QStringLiteral("E1"), from, to, QStringLiteral("  ")).ok);
        QCOMPARE(leaveStored(), stored);
    }

    // The slip's days keep their marks, the others get Leave, and the user hears it once.
    void aSlipsMonthKeepsItsDaysAndSaysSoOnce()
    {
        QVERIFY(leaveSlip(QStringLiteral("E1"), QStringLiteral("2024-05")));
        // The range runs from Wednesday 29 May to Tuesday 4 June. The slip keeps 29 and 30 May,
        // Friday the 31st is a day off and counts for neither side, and 1 to 4 June are marked:
        // two kept, four marked.
        const HrLeaves::Recorded r = HrLeaves::add(QStringLiteral("E1"), QDate(2024, 5, 29), QDate(2024, 6, 4),
                                                   QStringLiteral("Wedding"));
        QVERIFY2(r.ok, qPrintable(r.text));
        QCOMPARE(r.marked, 4);
        QCOMPARE(r.keptDays, 2);
        QCOMPARE(r.kept, QStringList{QStringLiteral("2 days kept their attendance because salary for May 2024 exists.")});
        // The kept May days had no attendance before, so they still have no row, and the four rows
        // are the June ones. The leave itself is stored all the same.
        QCOMPARE(leaveMarkedDays(QStringLiteral("E1")).size(), 4);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_leaves")).toInt(), 1);
    }

    // The second add has the same employee and dates, hence the same id. It must come back as a
    // readable refusal and leave the first row alone.
    void aRepeatedLeaveIsRefusedInWords()
    {
        QVERIFY(HrLeaves::add(QStringLiteral("E1"), QDate(2024, 5, 6), QDate(2024, 5, 7), QString()).ok);
        const HrLeaves::Recorded again = HrLeaves::add(QStringLiteral("E1"), QDate(2024, 5, 6), QDate(2024, 5, 7), QString());
        QVERIFY(!again.ok);
        QCOMPARE(again.title, QStringLiteral("Leave"));
        QCOMPARE(again.text, QStringLiteral("The leave was not saved.\nThis employee's leave from 2024-05-06 to 2024-05-07 "
                                            "is recorded already."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_leaves")).toInt(), 1);
    }

    void theNewestCoveringLeaveGivesTheReason()
    {
        // These rows name no firestore_id, which matters for the list check at the end of this
        // test.
        const QString sql = QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                                           "branch_id) VALUES ('E1', 'Karim', ?, ?, ?, ?)");
        QVERIFY(SqlTest::exec(sql, {QStringLiteral("2024-05-01"), QStringLiteral("2024-05-09"), QStringLiteral("Sick"),
                                    HrTestWorld::mainBranch()}));
        QVERIFY(SqlTest::exec(sql, {QStringLiteral("2024-05-05"), QStringLiteral("2024-05-06"), QStringLiteral("Trip"),
                                    HrTestWorld::mainBranch()}));
        QVERIFY(SqlTest::exec(sql, {QStringLiteral("2024-06-01"), QStringLiteral("2024-06-01"), QStringLiteral("   "),
                                    HrTestWorld::mainBranch()}));
        QString reason;
        // 5 May lies in both Sick (1 to 9 May) and Trip (5 to 6 May); Trip wins with the later
        // from-date.
        QVERIFY(HrLeaves::isOnLeave(QStringLiteral("E1"), QDate(2024, 5, 5), &reason));
        QCOMPARE(reason, QStringLiteral("Trip"));
        // The bulk route loads the leaves of a date range keyed by employee and then asks covers
        // about one day. It has to give the same reason as the single lookup, or two screens could
        // disagree.
        QVERIFY(HrLeaves::covers(HrLeaves::between(QDate(2024, 5, 5), QDate(2024, 5, 5)).value(QStringLiteral("E1")),
                                 QDate(2024, 5, 5), &reason));
        QCOMPARE(reason, QStringLiteral("Trip"));
        // The stored reason is three spaces, so the fallback to "Leave" also works when reading,
        // not just when adding.
        QVERIFY(HrLeaves::isOnLeave(QStringLiteral("E1"), QDate(2024, 6, 1), &reason));
        QCOMPARE(reason, QStringLiteral("Leave"));
        // The list: newest from-date first, each with its identity.
        const QList<QVariantMap> page = HrLeaves::page(25, 0);
        QCOMPARE(page.size(), 3);
        // The identity is given in the employee_from_to form although the insert supplied none.
        QCOMPARE(page.first().value(QStringLiteral("sync_id")).toString(), QStringLiteral("E1_2024-06-01_2024-06-01"));
    }

    void anEmployeeOfTwoBranchesHasNoLeaveHere()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Two"),
                                          {HrTestWorld::mainBranch(), HrTestWorld::otherBranch()}));
        // The row is written by SQL because add refuses this employee. Although it carries the
        // main branch, neither the day lookup nor the count may show it, as its owner has two
        // active branches.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                                             "branch_id) VALUES ('E2', 'Two', '2024-05-01', '2024-05-02', 'x', ?)"),
                              {HrTestWorld::mainBranch()}));
        const HrLeaves::Recorded r = HrLeaves::add(QStringLiteral("E2"), QDate(2024, 5, 6), QDate(2024, 5, 6), QString());
        QCOMPARE(r.text, QStringLiteral("This employee needs one active branch assignment before leave can be recorded."));
        QVERIFY(!HrLeaves::isOnLeave(QStringLiteral("E2"), QDate(2024, 5, 1)));
        QCOMPARE(HrLeaves::count(), 0);
    }

    // A page show does not count the whole history again while nothing of it changed, and
    // reads its page off the list's index in the list's order.
    void theListKeepsItsCountAndReadsItsPageInOrder()
    {
        QVERIFY(HrLeaves::add(QStringLiteral("E1"), QDate(2024, 5, 6), QDate(2024, 5, 7), QString()).ok);
        QSqlDatabase db = DatabaseManager::instance().database();
        StatementCounter counter(db);
        QCOMPARE(HrLeaves::count(), 1);
        QCOMPARE(HrLeaves::count(), 1);
        // Two calls ran one COUNT statement, so the second was answered from the kept number.
        QCOMPARE(counter.count(QStringLiteral("COUNT(*) FROM hr_leaves")), 1);
        QVERIFY(HrLeaves::add(QStringLiteral("E1"), QDate(2024, 6, 3), QDate(2024, 6, 3), QString()).ok);
        QCOMPARE(HrLeaves::count(), 2);
        // Who belongs to the branch changes the count too.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E9"), QStringLiteral("Nine"), {HrTestWorld::otherBranch()}));
        // A second active branch for E1 hides both of its leaves, so the count falls from 2 to 0
        // although hr_leaves did not change. The kept number must therefore depend on the branch
        // assignments too.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, "
                                             "status) VALUES ('as-E1-other', 'E1', ?, 'Active')"),
                              {HrTestWorld::otherBranch()}));
        QCOMPARE(HrLeaves::count(), 0);
        // Clearing drops the statements seen so far, so the plan below belongs to the page query.
        // The page call's result is ignored; it runs to be recorded.
        counter.clear();
        HrLeaves::page(25, 0);
        const QString plan = counter.plans(db, QStringLiteral("FROM hr_leaves WHERE"));
        QVERIFY2(plan.contains(QLatin1String("idx_hr_leaves_from_id")), qPrintable(plan));
        // SQLite reports a temporary B-tree when it has to sort the rows itself. Its absence shows
        // that the index already delivers them in list order.
        QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE FOR ORDER BY")), qPrintable(plan));
    }

    void deletingKeepsTheMarkedDays()
    {
        QVERIFY(HrLeaves::add(QStringLiteral("E1"), QDate(2024, 5, 6), QDate(2024, 5, 7), QString()).ok);
        const int id = scalar(QStringLiteral("SELECT id FROM hr_leaves")).toInt();
        // This user may view HR but not delete, and the refusal must leave the row in place. The
        // owner then signs in so that the same id can be removed.
        QVERIFY(HrTestWorld::signInWithPermissions(QStringLiteral("hr_reader"), {QStringLiteral("hr.view")}));
        HrWrite::Result r = HrLeaves::remove(id);
        QCOMPARE(r.title, QStringLiteral("Permission denied"));
        QCOMPARE(HrLeaves::count(), 1);
        HrTestWorld::signInAs(QStringLiteral("owner"));
        QVERIFY(HrLeaves::remove(id).ok);
        QCOMPARE(HrLeaves::count(), 0);
        // Deleting the leave takes back neither of its two attendance marks.
        QCOMPARE(leaveMarkedDays(QStringLiteral("E1")).size(), 2);
        // The waiting upsert became the deletion marker.
        QCOMPARE(HrTestWorld::hrOutboxRows().first(), QStringLiteral("hr_leaves E1_2024-05-06_2024-05-07 delete"));
    }
};

ORVANE_TEST_MAIN(TstHrLeaves)
#include "tst_hrleaves.moc"
