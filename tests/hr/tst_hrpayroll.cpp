/*
 * Runs the payroll routines against a real SQL test database and checks what they leave in the
 * tables, not just what they return. A test seeds employees, attendance, pay components and
 * advances, calls generate for a month, and then pays, cancels or reads the resulting slip.
 * Expected effects are read back with plain SQL from the slip, its lines, the salary history, the
 * advances, the account postings and the sync outbox, since these have to change together or not
 * at all. The tests share one open database, one signed-in user and one selected branch, so the
 * reset before each test is what keeps them independent. Several tests use temporary triggers to
 * make a write fail or be ignored halfway through.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hrpayroll.h"
#include "data/hr/hrsyncid.h"
#include "data/slicedjob.h"

#include <QScopeGuard>

#include <QtTest>

namespace {

using SqlTest::scalar;

// Employee and month together form the sync identity EMP00012_2024-05 and the payment reference
// SAL-2024-05-EMP00012. Both are written out as literals in the tests below, so a change here has
// to be carried into those strings.
const QString kEmp = QStringLiteral("EMP00012");
const QString kMay = QStringLiteral("2024-05");

// Adds one active pay rule. The employee column is bound to a null string, so no rule made here is
// aimed at a single person; scope is either the whole shop or, with a designation given, that
// designation.
bool payrollComponent(const QString& name, const QString& type, const QString& calc, double value,
                      const QString& scope = QStringLiteral("All"), const QString& designation = QString())
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_salary_components (name, component_type, calculation_type, value, "
                                        "scope_type, designation, employee_id, is_active) VALUES (?,?,?,?,?,?,?,1)"),
                         {name, type, calc, value, scope, designation, QString()});
}

// Adds a pending advance with nothing recovered yet, so the remaining amount starts equal to the
// full amount. Returns its row id, or 0 if the insert failed, which is why callers can test for >
// 0. The instalment count is always stored as 1; the three-month recovery in advancesAcrossMonths
// therefore rests on the instalment amount.
int payrollAdvance(double amount, double installment, const QString& month = kMay, const QString& employee = kEmp)
{
    // The fresh uuid gives each advance its own sync identity. Cancelling a slip finds the advance
    // by that identity, so two advances sharing one would be mixed up.
    if (!SqlTest::exec(QStringLiteral("INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, note, "
                                      "remaining_amount, installment_count, installment_amount, recovered_amount, "
                                      "firestore_id) VALUES (?,?,?,'Pending','festival',?,1,?,0,?)"),
                       {employee, amount, month, amount, installment, Ids::newUuid()}))
        return 0;
    // Reads back the highest id as the new row's. This holds because SQLite gives a new row a
    // number above those in the table, even after a test has moved an advance to a higher id.
    return scalar(QStringLiteral("SELECT MAX(id) FROM hr_salary_advances")).toInt();
}

// Marks one absent day in the main branch. The callers use 6 to 9 May 2024, Monday to Thursday, so
// the days are working days and count towards the deduction.
bool payrollAbsent(const QString& date, const QString& employee = kEmp)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, employee_name, attendance_date, status, "
                                        "branch_id) VALUES (?, 'x', ?, 'Absent', ?)"),
                         {employee, date, HrTestWorld::mainBranch()});
}

// The month of the worked example: May 2024 without Fridays and without the first of May
// has 25 working days; two days absent.
bool payrollWorkedExample()
{
    // The steps are chained with &&, so the first failed insert stops the seeding and the caller's
    // QVERIFY reports it. The final > 0 turns the advance's id into the same yes or no.
    return HrTestWorld::seedEmployee(kEmp, QStringLiteral("Rahim"), {HrTestWorld::mainBranch()},
                                     QStringLiteral("Active"), 30000)
        && SqlTest::exec(QStringLiteral("INSERT INTO hr_holidays (holiday_date, name, firestore_id) VALUES "
                                        "('2024-05-01', 'May Day', '2024-05-01')"))
        && payrollAbsent(QStringLiteral("2024-05-06")) && payrollAbsent(QStringLiteral("2024-05-07"))
        && payrollComponent(QStringLiteral("House rent"), QStringLiteral("Allowance"), QStringLiteral("Percent"), 40)
        && payrollComponent(QStringLiteral("Transport"), QStringLiteral("Allowance"), QStringLiteral("Fixed"), 1500)
        && payrollComponent(QStringLiteral("Tax"), QStringLiteral("Deduction"), QStringLiteral("Percent"), 5)
        && payrollComponent(QStringLiteral("Absent rule"), QStringLiteral("Absent Deduction"), QStringLiteral("Fixed"), 500)
        && payrollAdvance(6000, 2000) > 0;
}

// Looks a slip up by employee and month, which generate keeps unique by skipping an employee who
// already has a slip for the month.
int payrollSlipId(const QString& employee = kEmp, const QString& month = kMay)
{
    return scalar(QStringLiteral("SELECT id FROM hr_payroll WHERE employee_id=? AND month=?"), {employee, month}).toInt();
}

// Counts account postings other than opening balances, so that creating a funded account does not
// show up as a payment. 0 means no salary was posted.
int payrollPostings()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type<>'Opening'")).toInt();
}

} // namespace

// Each private slot is run by Qt Test as a separate test, and a slot ending in _data supplies rows
// to the slot of the same name. QVERIFY and QCOMPARE return from the slot on failure, so cleanup
// that must happen cannot sit behind a failing check.
class TstHrPayroll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    // Qt Test calls this before each test and also before each row of a data-driven test, so rows
    // cannot see each other's slips or advances.
    void init() { QVERIFY(HrTestWorld::resetHr()); }

    // Traces one slip from generation to outbox. With a basic of 30000 the allowances are 40% =
    // 12000 plus 1500, the deductions are 5% = 1500 plus 2 absent days at 500, and one instalment
    // of 2000 is recovered.
    void workedExampleGivesItsNetAndMovesTheAdvance()
    {
        QVERIFY(payrollWorkedExample());
        // An empty employee list means the whole selected branch, not nobody.
        const HrPayroll::Generated run = HrPayroll::generate(kMay, {});
        QVERIFY2(run.ok, qPrintable(run.text));
        // May 2024 has 31 days; its five Fridays leave 26, and the holiday on Wednesday the 1st
        // leaves 25.
        QCOMPARE(run.workingDays, 25);
        QCOMPARE(run.created, 1);
        QCOMPARE(run.skipped, 0);
        QVERIFY(run.text.contains(QStringLiteral("Working days: 25\nCreated: 1\nAlready existed: 0")));

        const QVariantMap slip = HrPayroll::slip(payrollSlipId());
        QCOMPARE(slip.value("allowance").toDouble(), 13500.0);
        QCOMPARE(slip.value("absent_deduction").toDouble(), 1000.0);
        QCOMPARE(slip.value("deduction").toDouble(), 2500.0);
        QCOMPARE(slip.value("advance").toDouble(), 2000.0);
        // 30000 + 13500 - 2500 - 2000 = 39000.
        QCOMPARE(slip.value("net_salary").toDouble(), 39000.0);
        QCOMPARE(slip.value("payment_status").toString(), QStringLiteral("Pending"));
        // SQLite writes a REAL with its decimal point when joining it to text, hence 4000.0 and
        // not 4000. Joining also yields NULL if one part is NULL, so a missing value fails the
        // comparison too.
        QCOMPARE(scalar(QStringLiteral("SELECT remaining_amount || ' ' || recovered_amount || ' ' || status FROM "
                                       "hr_salary_advances")).toString(),
                 QStringLiteral("4000.0 2000.0 Partial"));
        // Gross is basic plus allowances, 30000 + 13500, before deductions and the advance are
        // taken off.
        QCOMPARE(scalar(QStringLiteral("SELECT gross_salary FROM hr_salary_history")).toDouble(), 43500.0);

        // Lines in snapshot order; the advance line names its advance.
        QStringList lines;
        for (const QVariantMap& l : HrPayroll::lines(slip.value("id").toInt()))
            lines << QStringLiteral("%1 %2").arg(l.value("component_name").toString()).arg(l.value("amount").toDouble());
        QCOMPARE(lines, (QStringList{"House rent 12000", "Transport 1500", "Tax 1500", "Absent rule 1000",
                                     "Salary Advance 2000"}));

        // Everything written reached the outbox with the employee's transaction.
        const QStringList outbox = HrTestWorld::hrOutboxRows();
        QVERIFY(outbox.contains(QStringLiteral("hr_payroll EMP00012_2024-05 upsert")));
        QVERIFY(outbox.contains(QStringLiteral("hr_salary_history EMP00012_2024-05 upsert")));
        // The trailing space in the filter ends the record type, so a longer type name starting
        // the same way would not be counted. Five matches the five lines checked above.
        QCOMPARE(outbox.filter(QStringLiteral("hr_payroll_items ")).size(), 5);
        QCOMPARE(outbox.filter(QStringLiteral("hr_salary_advances ")).size(), 1);

        // A second run finds the slip and writes nothing.
        const HrPayroll::Generated again = HrPayroll::generate(kMay, {});
        // Repeating a month must be harmless: a second slip would pay the employee twice.
        QCOMPARE(again.created, 0);
        QCOMPARE(again.skipped, 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")).toInt(), 1);
    }

    // Checks which employees a run picks and how it counts the others. Being chosen by id does not
    // override the branch or status rules.
    void whoIsGenerated()
    {
        QVERIFY(HrTestWorld::seedEmployee("E1", "One", {HrTestWorld::mainBranch()}, "active"));
        QVERIFY(HrTestWorld::seedEmployee("E2", "Two", {HrTestWorld::mainBranch()}, "Inactive"));
        QVERIFY(HrTestWorld::seedEmployee("E3", "Three", {HrTestWorld::mainBranch(), HrTestWorld::otherBranch()}));
        QVERIFY(HrTestWorld::seedEmployee("E4", "Four", {HrTestWorld::otherBranch()}));
        QVERIFY(HrTestWorld::seedEmployee("E5", "Five", {HrTestWorld::mainBranch()}));
        // E4 belongs to the other branch and nobody does not exist. Neither gets a slip and
        // neither is counted as skipped, so only E5 shows in the figures.
        const HrPayroll::Generated chosen = HrPayroll::generate(kMay, {"E5", "E4", "nobody"});
        QCOMPARE(chosen.created, 1);
        QCOMPARE(chosen.skipped, 0);
        const HrPayroll::Generated all = HrPayroll::generate(kMay, {});
        // E1 (active in small letters) is made; E2 is passed over uncounted; E3 (two
        // branches) and E5 (has one) are counted as existing.
        QCOMPARE(all.created, 1);
        QCOMPARE(all.skipped, 2);
        QCOMPARE(scalar("SELECT group_concat(employee_id) FROM (SELECT employee_id FROM hr_payroll ORDER BY employee_id)")
                     .toString(),
                 QStringLiteral("E1,E5"));
    }

    // Each row lists pay rules, absent days and a basic, then the expected deduction and slip
    // lines. Most expectations follow from the 26 working days of May 2024 when no holiday is
    // entered.
    void componentRules_data()
    {
        // A rule for the whole shop ends with a bar so that splitting it still gives six fields,
        // the last one empty; without the bar, reading the designation would run past the end of
        // the list.
        QTest::addColumn<QStringList>("components"); // name|type|calc|value|scope|designation
        QTest::addColumn<int>("absentDays");
        QTest::addColumn<double>("basic");
        QTest::addColumn<double>("deduction");
        QTest::addColumn<QString>("lines");
        // 3 days at 5000 would be 15000, more than the basic, so the deduction stops at 12000.
        QTest::newRow("fixed absent rule capped at the basic")
            << QStringList{"Absent|Absent Deduction|Fixed|5000|All|"} << 3 << 12000.0 << 12000.0 << "Absent=12000";
        // Absent rules do not add up. Just one applies, here 2 x 300 = 600, and the shop's 100
        // leaves no line on the slip.
        QTest::newRow("the designation's rule beats the shop's")
            << QStringList{"Shop|Absent Deduction|Fixed|100|All|", "Cashiers|Absent Deduction|Fixed|300|Designation|cashier"}
            << 2 << 12000.0 << 600.0 << "Cashiers=600";
        QTest::newRow("of equal scope the later rule")
            << QStringList{"First|Absent Deduction|Fixed|100|All|", "Second|Absent Deduction|Fixed|200|All|"} << 1
            << 12000.0 << 200.0 << "Second=200";
        // 26000 over 26 working days is 1000 a day, times 4 absent days.
        QTest::newRow("no rule: automatic deduction per working day")
            << QStringList{} << 4 << 26000.0 << 4000.0 << "Absent Deduction (auto)=4000";
        // A configured rule keeps its line even at 0, while the automatic deduction in the row
        // after this one adds no line when nobody was absent.
        QTest::newRow("a rule and no absent day gives a line of 0")
            << QStringList{"Absent|Absent Deduction|Fixed|500|All|"} << 0 << 12000.0 << 0.0 << "Absent=0";
        QTest::newRow("no rule, no absent day: no line") << QStringList{} << 0 << 12000.0 << 0.0 << "";
        // The daily rate is 26000 / 26 = 1000, so 50% is 500. The allowance is given once, while
        // the absent deduction is multiplied by the 2 days: 1000.
        QTest::newRow("percent of the daily rate")
            << QStringList{"Night|Allowance|PercentDaily|50|All|", "Absent|Absent Deduction|PercentDaily|50|All|"} << 2
            << 26000.0 << 1000.0 << "Night=500,Absent=1000";
    }

    // A run done a slice at a time: each slice commits its employees, so a run stopped
    // between two slices leaves the slips made before whole (with their lines, history and
    // records for the other devices) and none at all of the others, which the next run of
    // the month makes.
    void aStoppedRunKeepsWholeSlipsAndTheNextRunMakesTheRest()
    {
        for (const QString& id : {QStringLiteral("E2"), QStringLiteral("E3"), QStringLiteral("E4")})
            QVERIFY(HrTestWorld::seedEmployee(id, id, {HrTestWorld::mainBranch()}, QStringLiteral("Active"), 9000));
        QVERIFY(payrollComponent(QStringLiteral("Transport"), QStringLiteral("Allowance"), QStringLiteral("Fixed"), 500));
        SlicedJob::setSliceBudget(0); // one employee a slice
        // The slice budget is shared by the whole process. The guard puts it back even when a
        // check returns early; otherwise later tests would go on running with one employee a
        // slice.
        const auto budget = qScopeGuard([] { SlicedJob::setSliceBudget(SlicedJob::kSliceMs); });
        // The expected total is counted from the branch's membership rows rather than fixed at
        // three, so the figures below follow whatever the branch holds.
        const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employee_branches WHERE branch_id=?"),
                                  {HrTestWorld::mainBranch()}).toInt();
        HrPayroll::Generation run(kMay, {});
        // step returns true while employees remain. After two steps two of them are done, and at
        // least one must be left or there would be nothing to stop.
        QVERIFY(run.step(0));
        QCOMPARE(run.done(), 1);
        QCOMPARE(run.total(), before);
        QVERIFY(run.step(0));
        run.stop(false);
        QVERIFY(run.finished());
        QCOMPARE(run.result().created, 2);
        QVERIFY2(run.result().text.contains(QStringLiteral("Stopped before the end. 2 of %1 employees were looked at")
                                                .arg(before)),
                 qPrintable(run.result().text));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")).toInt(), 2);
        // The Transport allowance is the single rule and nobody has an advance, so each slip has
        // exactly one line: two slips, two lines.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_payroll_items")).toInt(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_salary_history")).toInt(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='hr_payroll'")).toInt(), 2);

        const HrPayroll::Generated rest = HrPayroll::generate(kMay, {});
        // The slips from the stopped run are recognised as existing, so the new run makes only the
        // remainder. With three employees that is 1 created and 2 skipped.
        QCOMPARE(rest.created, before - 2);
        QCOMPARE(rest.skipped, 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")).toInt(), before);
    }

    // Builds the rules of one data row, generates the month and compares the slip's deduction and
    // its lines, in order, as name=amount joined by commas.
    void componentRules()
    {
        QFETCH(QStringList, components);
        QFETCH(int, absentDays);
        QFETCH(double, basic);
        QFETCH(double, deduction);
        QFETCH(QString, lines);
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}, "Active", basic));
        for (const QString& c : components) {
            const QStringList f = c.split('|');
            QVERIFY(payrollComponent(f[0], f[1], f[2], f[3].toDouble(), f[4], f[5]));
        }
        // May 2024 without its Fridays: 26 working days.
        const QStringList days = {"2024-05-06", "2024-05-07", "2024-05-08", "2024-05-09"};
        // The day count picks from the start of the list, so a data row can ask for at most four
        // absent days.
        for (int i = 0; i < absentDays; ++i)
            QVERIFY(payrollAbsent(days.at(i)));
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int id = payrollSlipId();
        QCOMPARE(HrPayroll::slip(id).value("deduction").toDouble(), deduction);
        QStringList got;
        for (const QVariantMap& l : HrPayroll::lines(id))
            got << QStringLiteral("%1=%2").arg(l.value("component_name").toString()).arg(l.value("amount").toDouble());
        QCOMPARE(got.join(','), lines);
    }

    // Recovers one advance over three runs. From 5000 with 2000 a month it leaves 3000, then 1000;
    // the last run takes just the 1000 that is left and the status becomes Applied.
    void advancesAcrossMonths()
    {
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        const int later = payrollAdvance(900, 0, "2024-08");
        QVERIFY(payrollAdvance(5000, 2000) > 0);
        QStringList seen;
        for (const QString& month : {"2024-05", "2024-06", "2024-07"}) {
            QCOMPARE(HrPayroll::generate(month, {}).created, 1);
            seen << scalar("SELECT remaining_amount || ' ' || status FROM hr_salary_advances WHERE id<>?", {later})
                        .toString();
        }
        QCOMPARE(seen, (QStringList{"3000.0 Partial", "1000.0 Partial", "0.0 Applied"}));
        // An advance for a later month is not touched.
        QCOMPARE(scalar("SELECT status FROM hr_salary_advances WHERE id=?", {later}).toString(), QStringLiteral("Pending"));
    }

    // Two advances alike in amount, instalment and month must stay two separate recoveries, with
    // distinct sync identities on their lines; otherwise one line would replace the other on
    // another device.
    void twoEqualAdvancesAreTwoLinesAndBothComeBack()
    {
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        const int a = payrollAdvance(1000, 500);
        const int b = payrollAdvance(1000, 500);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int slip = payrollSlipId();
        QCOMPARE(scalar("SELECT COUNT(DISTINCT firestore_id) FROM hr_payroll_items WHERE payroll_id=?", {slip}).toInt(), 2);
        QCOMPARE(HrPayroll::slip(slip).value("advance").toDouble(), 1000.0);

        // The line identities are collected before cancelling, since cancelling deletes the lines
        // and the outbox markers are compared against them afterwards.
        QStringList lineIds;
        QSqlQuery lines(DatabaseManager::instance().database());
        QVERIFY(lines.exec(QStringLiteral("SELECT firestore_id FROM hr_payroll_items ORDER BY id")));
        while (lines.next())
            lineIds << lines.value(0).toString();
        QCOMPARE(lineIds.size(), 2);
        const HrWrite::Result cancelled = HrPayroll::cancel(slip);
        QVERIFY2(cancelled.ok, qPrintable(cancelled.text));
        // Each advance got its own 500 back. Returning both instalments to one of them would leave
        // the other still at Partial.
        for (int id : {a, b})
            QCOMPARE(scalar("SELECT remaining_amount || ' ' || recovered_amount || ' ' || status FROM hr_salary_advances "
                            "WHERE id=?",
                            {id})
                         .toString(),
                     QStringLiteral("1000.0 0.0 Pending"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll_items").toInt(), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_salary_history").toInt(), 0);
        const QStringList outbox = HrTestWorld::hrOutboxRows();
        // Keeps the delete markers of slip lines and strips type and action, leaving the bare
        // identities. The comparison includes order, so the markers have to follow the order of
        // the line rows.
        QStringList deleted = outbox.filter(QRegularExpression("^hr_payroll_items .* delete$"));
        deleted.replaceInStrings(QRegularExpression("^hr_payroll_items | delete$"), QString());
        QCOMPARE(deleted, lineIds); // the markers name the lines as they went out
        QVERIFY(outbox.contains(QStringLiteral("hr_payroll EMP00012_2024-05 delete")));
        QVERIFY(outbox.contains(QStringLiteral("hr_salary_history EMP00012_2024-05 delete")));
        // The month can be generated again.
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
    }

    // Undoing the one recovery brings the advance from 300 recovered and 600 remaining back to 0
    // and 900. With nothing recovered any more the status is Pending again, not Partial.
    void cancellingGivesTheFirstInstalmentBack()
    {
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        const int advance = payrollAdvance(900, 300);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const QString advanceRow =
            "SELECT recovered_amount || ' ' || remaining_amount || ' ' || status FROM hr_salary_advances WHERE id=?";
        QCOMPARE(scalar(advanceRow, {advance}).toString(), QStringLiteral("300.0 600.0 Partial"));
        const HrWrite::Result cancelled = HrPayroll::cancel(payrollSlipId());
        QVERIFY2(cancelled.ok, qPrintable(cancelled.text));
        QCOMPARE(scalar(advanceRow, {advance}).toString(), QStringLiteral("0.0 900.0 Pending"));
    }

    // Cancels a slip that has lost both traces of its recovery: the snapshot in the history and
    // the recovery line itself.
    void aSlipWithoutARecordOfItsRecoveryGivesBackOnlyWhatWasRecovered()
    {
        // An "Advance" component's 200 is part of the slip's advance total but was never
        // taken from an advance; its line's value (200) is no advance id either.
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        QVERIFY(payrollComponent("Canteen", "Advance", "Fixed", 200));
        const int advance = payrollAdvance(900, 300);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        // Two months recover 300 each, so the advance stands at 600 recovered and 300 remaining
        // before June is cancelled.
        QCOMPARE(HrPayroll::generate("2024-06", {}).created, 1);
        const int june = payrollSlipId(kEmp, "2024-06");
        // 200 from the Canteen component plus the 300 instalment.
        QCOMPARE(HrPayroll::slip(june).value("advance").toDouble(), 500.0);
        QVERIFY(SqlTest::exec("UPDATE hr_salary_history SET snapshot_json='[]' WHERE payroll_id=?", {june}));
        // A recovery line has no calculation type, so this removes it and leaves the Canteen line,
        // whose type is Fixed.
        QVERIFY(SqlTest::exec("DELETE FROM hr_payroll_items WHERE payroll_id=? AND IFNULL(calculation_type,'')=''", {june}));
        QVERIFY(HrPayroll::cancel(june).ok);
        // Only June's 300 comes back, leaving May's 300 recovered. Handing back the slip's whole
        // advance total of 500 would have left 100.
        QCOMPARE(scalar("SELECT recovered_amount || ' ' || remaining_amount || ' ' || status FROM hr_salary_advances "
                        "WHERE id=?",
                        {advance})
                     .toString(),
                 QStringLiteral("300.0 600.0 Partial"));
    }

    void theMonthsUnpaidRecordStandsInForTheSlipsOwn()
    {
        // The slip's own record lost its lines (rewritten elsewhere); the newest unpaid record
        // of the same employee and month still names the advance, ahead of the slip's lines.
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        const int advance = payrollAdvance(900, 300);
        // A sync identity holding the digits of the recovered sum: only the recovery's amount
        // is rewritten below, never its identity.
        QVERIFY(SqlTest::exec("UPDATE hr_salary_advances SET firestore_id='ab3001cd' WHERE id=?", {advance}));
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int slip = payrollSlipId();
        // Copies the slip's history as an unpaid record tied to no slip, changing the recovery
        // from 300 to 250 so the result shows which source was used. json(value) matters because
        // json_each hands out objects as text, which would otherwise be collected as quoted
        // strings. The copy has to be made before the original snapshot is emptied.
        QVERIFY(SqlTest::exec("INSERT INTO hr_salary_history (employee_id, payroll_id, month, payment_status, snapshot_json) "
                              "SELECT employee_id, NULL, month, 'Pending', (SELECT json_group_array(CASE WHEN "
                              "json_extract(value, '$.id') LIKE 'advance-%' THEN json_set(value, '$.amount', 250) "
                              "ELSE json(value) END) FROM json_each(snapshot_json)) FROM hr_salary_history WHERE payroll_id=?",
                              {slip}));
        QVERIFY(SqlTest::exec("UPDATE hr_salary_history SET snapshot_json='[]' WHERE payroll_id=?", {slip}));
        QVERIFY(HrPayroll::cancel(slip).ok);
        // 300 - 250 = 50 recovered and 600 + 250 = 850 remaining. Had the slip's own lines been
        // used, the full 300 would have come back and the status would be Pending.
        QCOMPARE(scalar("SELECT recovered_amount || ' ' || remaining_amount || ' ' || status FROM hr_salary_advances "
                        "WHERE id=?",
                        {advance})
                     .toString(),
                 QStringLiteral("50.0 850.0 Partial"));
    }

    // Cancelling must be all or nothing: if the advance cannot be given its money back, the slip,
    // its lines and its history stay, and no delete marker goes out to other devices.
    void aRefusedAdvanceUpdateKeepsTheSlip()
    {
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        QVERIFY(payrollAdvance(900, 300) > 0);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        // RAISE(ABORT) makes the update fail with this text, which has to reach the user's
        // message. A TEMP trigger exists just for the connection that created it, so it works here
        // because the payroll code writes through that same connection.
        QVERIFY(SqlTest::exec("CREATE TEMP TRIGGER payroll_refuse_advance BEFORE UPDATE ON hr_salary_advances "
                              "BEGIN SELECT RAISE(ABORT, 'advance locked'); END"));
        const HrWrite::Result cancelled = HrPayroll::cancel(payrollSlipId());
        // Dropped before the outcome is checked, because a failed check leaves the test at once
        // and the trigger would go on blocking later tests.
        QVERIFY(SqlTest::exec("DROP TRIGGER payroll_refuse_advance"));
        QVERIFY(!cancelled.ok);
        QVERIFY(cancelled.text.contains("advance locked"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 1);
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_salary_history").toInt(), 1);
        QVERIFY(scalar("SELECT COUNT(*) FROM hr_payroll_items").toInt() > 0);
        QCOMPARE(scalar("SELECT recovered_amount FROM hr_salary_advances").toDouble(), 300.0);
        QCOMPARE(HrTestWorld::hrOutboxRows().filter(" delete").size(), 0);
    }

    void cancellingFindsTheAdvanceByItsSyncIdentity()
    {
        // On another device the same advance has another row number, and this one's number
        // names a different advance there.
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}));
        const int advance = payrollAdvance(1000, 400);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        // Moves the advance to a new number first, which frees the old one for the second advance.
        // Giving the old number away while it was still in use would break the primary key.
        QVERIFY(SqlTest::exec("UPDATE hr_salary_advances SET id=id+100 WHERE id=?", {advance}));
        const int other = payrollAdvance(700, 700, "2024-09");
        QVERIFY(SqlTest::exec("UPDATE hr_salary_advances SET id=? WHERE id=?", {advance, other}));
        QVERIFY(HrPayroll::cancel(payrollSlipId()).ok);
        // The recovered 400 went back to the advance that was moved, making 1000 remaining again,
        // and the unrelated advance below keeps its 700 untouched.
        QCOMPARE(scalar("SELECT remaining_amount || ' ' || status FROM hr_salary_advances WHERE id=?", {advance + 100})
                     .toString(),
                 QStringLiteral("1000.0 Pending"));
        QCOMPARE(scalar("SELECT remaining_amount || ' ' || recovered_amount FROM hr_salary_advances WHERE id=?", {advance})
                     .toString(),
                 QStringLiteral("700.0 0.0"));
    }

    // 10000 less the fixed deduction of 9000 leaves 1000, so the 3000 instalment is cut to 1000.
    // The net ends at 0 rather than below it, and the other 2000 stays owed for later months.
    void recoveryNeverExceedsWhatThePayBears()
    {
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}, "Active", 10000));
        QVERIFY(payrollComponent("Loan", "Deduction", "Fixed", 9000));
        const int advance = payrollAdvance(3000, 3000);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const QVariantMap slip = HrPayroll::slip(payrollSlipId());
        QCOMPARE(slip.value("net_salary").toDouble(), 0.0);
        QCOMPARE(slip.value("advance").toDouble(), 1000.0);
        QCOMPARE(scalar("SELECT remaining_amount || ' ' || status FROM hr_salary_advances WHERE id=?", {advance}).toString(),
                 QStringLiteral("2000.0 Partial"));
    }

    // One employee's failure undoes that employee alone. E1 has an advance line and is refused; E2
    // has none and still gets a slip in the same run.
    void aFailedLineLeavesNothingOfThatEmployee()
    {
        QVERIFY(HrTestWorld::seedEmployee("E1", "One", {HrTestWorld::mainBranch()}));
        QVERIFY(HrTestWorld::seedEmployee("E2", "Two", {HrTestWorld::mainBranch()}));
        const int advance = payrollAdvance(1000, 500, kMay, "E1");
        QVERIFY(SqlTest::exec("CREATE TEMP TRIGGER payroll_line_refused BEFORE INSERT ON hr_payroll_items WHEN "
                              "NEW.component_type='Advance' BEGIN SELECT RAISE(ABORT, 'line refused'); END"));
        const HrPayroll::Generated run = HrPayroll::generate(kMay, {});
        QVERIFY(SqlTest::exec("DROP TRIGGER payroll_line_refused"));
        QCOMPARE(run.created, 1);
        QCOMPARE(run.failed.size(), 1);
        QVERIFY(run.text.contains(QStringLiteral("line refused")));
        QCOMPARE(scalar("SELECT group_concat(employee_id) FROM hr_payroll").toString(), QStringLiteral("E2"));
        // The advance is back to untouched too. Had its update outlived the missing slip, 500
        // would count as recovered without having been withheld from anyone's pay.
        QCOMPARE(scalar("SELECT status FROM hr_salary_advances WHERE id=?", {advance}).toString(), QStringLiteral("Pending"));
        QVERIFY(HrTestWorld::hrOutboxRows().filter("E1_").isEmpty());
    }

    // Generating needs one selected branch, and paying or cancelling needs the edit right.
    // Refusals are checked by their exact text and by the absence of any change.
    void writesNeedTheirRightAndABranch()
    {
        QVERIFY(payrollWorkedExample());
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        HrPayroll::Generated refused = HrPayroll::generate(kMay, {});
        QVERIFY(!refused.ok);
        QCOMPARE(refused.text, QStringLiteral("Select an authorized branch. HR changes are disabled in All Branches mode."));
        QVERIFY(HrTestWorld::useBranch(HrTestWorld::mainBranch()));
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);

        const int account = HrTestWorld::cashAccount(50000);
        // This user may view and create but not edit. The slip is generated before the sign-in, so
        // pay and cancel have a real slip to refuse.
        QVERIFY(HrTestWorld::signInWithPermissions("payroll_clerk", {"hr.view", "hr.create"}));
        HrPayroll::Payment payment{payrollSlipId(), account, "Cash", {}};
        const HrPayroll::Paid noRight = HrPayroll::pay(payment);
        QVERIFY(!noRight.ok);
        QCOMPARE(noRight.text, QStringLiteral("You do not have permission to edit in the hr module."));
        QVERIFY(!HrPayroll::cancel(payrollSlipId()).ok);
        QCOMPARE(payrollPostings(), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 1);
    }

    // Follows a payment through the places it must reach: the account posting and balance, the
    // slip, the salary history and the outbox.
    void paymentDebitsTheAccountAndMarksTheSlip()
    {
        QVERIFY(payrollWorkedExample());
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int account = HrTestWorld::cashAccount(50000, "Mobile Wallet");
        // Generating has already queued upserts with the same identities, so the outbox is emptied
        // to make the later checks prove what the payment itself queued.
        QVERIFY(SqlTest::exec("DELETE FROM sync_outbox"));
        // A reference of nothing but spaces counts as none, so one is built from month and
        // employee: SAL-2024-05-EMP00012.
        const HrPayroll::Paid paid = HrPayroll::pay({payrollSlipId(), account, "bKash", "   "});
        QVERIFY2(paid.ok, qPrintable(paid.text));
        QCOMPARE(paid.text, QStringLiteral("Rahim\nSalary: 39000.00\nPayment: bKash\nAccount: Mobile Wallet\n\n"
                                           "Account balance has been reduced."));
        QCOMPARE(scalar("SELECT reference || ' ' || type || ' ' || debit || ' ' || description FROM account_transactions "
                        "WHERE type<>'Opening'")
                     .toString(),
                 QStringLiteral("SAL-2024-05-EMP00012 Salary Payment 39000.0 Salary — Rahim — 2024-05"));
        // 50000 - 39000 = 11000.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 11000.0);
        QCOMPARE(scalar("SELECT payment_status || '|' || payment_account || '|' || payment_method || '|' || "
                        "payment_reference || '|' || payment_account_id FROM hr_payroll")
                     .toString(),
                 QStringLiteral("Paid|Mobile Wallet|bKash|SAL-2024-05-EMP00012|%1").arg(account));
        QCOMPARE(scalar("SELECT payment_status || '|' || payment_reference FROM hr_salary_history").toString(),
                 QStringLiteral("Paid|SAL-2024-05-EMP00012"));
        QVERIFY(!scalar("SELECT paid_at FROM hr_payroll").toString().isEmpty());
        const QStringList outbox = HrTestWorld::outboxRows();
        QVERIFY(outbox.contains(QStringLiteral("hr_payroll EMP00012_2024-05 upsert")));
        QVERIFY(outbox.contains(QStringLiteral("hr_salary_history EMP00012_2024-05 upsert")));
        QVERIFY(!outbox.filter(QStringLiteral("account_transactions ")).isEmpty());

        // Paid once only; a paid slip is not cancelled.
        const HrPayroll::Paid twice = HrPayroll::pay({payrollSlipId(), account, "Cash", {}});
        QVERIFY(!twice.ok);
        QCOMPARE(payrollPostings(), 1);
        QCOMPARE(HrPayroll::cancel(payrollSlipId()).text,
                 QStringLiteral("Could not cancel this salary slip.\nPaid salary cannot be cancelled."));
    }

    void aTypedReferenceIsKept()
    {
        QVERIFY(payrollWorkedExample());
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int account = HrTestWorld::cashAccount(50000);
        // Spaces around a typed reference are trimmed, and what remains replaces the built one.
        QVERIFY(HrPayroll::pay({payrollSlipId(), account, "Bank", " TRX-77 "}).ok);
        QCOMPARE(scalar("SELECT payment_reference FROM hr_payroll").toString(), QStringLiteral("TRX-77"));
    }

    // The account holds 1000 against a net of 39000. The refusal comes with no posting, and the
    // slip stays Pending so it can be paid from another account.
    void aRefusedPostingPaysNothing()
    {
        QVERIFY(payrollWorkedExample());
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int account = HrTestWorld::cashAccount(1000);
        const HrPayroll::Paid paid = HrPayroll::pay({payrollSlipId(), account, "Cash", {}});
        QVERIFY(!paid.ok);
        QVERIFY(paid.text.startsWith(QStringLiteral("Salary was not paid.\n\nInsufficient account balance.")));
        QCOMPARE(payrollPostings(), 0);
        QCOMPARE(scalar("SELECT payment_status FROM hr_payroll").toString(), QStringLiteral("Pending"));
    }

    // The slip was paid, or reversed, elsewhere between the read and the write: its guarded
    // update changes no row, and the posting made in the same transaction goes with it.
    void aSlipThatCannotBeMarkedTakesThePostingBack_data()
    {
        QTest::addColumn<QString>("meanwhile");
        // RAISE(IGNORE) skips the row without an error, so the update succeeds with no rows
        // changed. The payment has to look at the changed-row count to notice it.
        QTest::newRow("paid elsewhere") << QStringLiteral("BEFORE UPDATE OF payment_status ON hr_payroll "
                                                          "BEGIN SELECT RAISE(IGNORE); END");
        // Fires on the payment's own posting, so the slip changes after the payment routine has
        // begun writing and before it marks the slip.
        QTest::newRow("reversed elsewhere") << QStringLiteral("AFTER INSERT ON account_transactions "
                                                              "BEGIN UPDATE hr_payroll SET payment_status='Reversed'; END");
    }
    void aSlipThatCannotBeMarkedTakesThePostingBack()
    {
        QFETCH(QString, meanwhile);
        QVERIFY(payrollWorkedExample());
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int account = HrTestWorld::cashAccount(50000);
        QVERIFY(SqlTest::exec("DELETE FROM sync_outbox"));
        QVERIFY(SqlTest::exec(QStringLiteral("CREATE TEMP TRIGGER payroll_changed_elsewhere ") + meanwhile));
        const HrPayroll::Paid paid = HrPayroll::pay({payrollSlipId(), account, "Cash", {}});
        QVERIFY(SqlTest::exec("DROP TRIGGER payroll_changed_elsewhere"));
        QVERIFY(!paid.ok);
        QVERIFY2(paid.text.contains(QStringLiteral("Nothing was taken from the account.")), qPrintable(paid.text));
        QCOMPARE(payrollPostings(), 0);
        // The posting's link record must disappear along with the posting; a leftover link would
        // point at a payment that does not exist.
        QCOMPARE(scalar("SELECT COUNT(*) FROM payment_links").toInt(), 0);
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 50000.0);
        // Pending in both rows. In the reversed case the trigger's own change ran inside the
        // payment's transaction, so the rollback takes that back as well.
        QCOMPARE(scalar("SELECT payment_status FROM hr_payroll").toString(), QStringLiteral("Pending"));
        QVERIFY(HrTestWorld::outboxRows().isEmpty());
    }

    // A reversed slip still carries the payment it undid: the routine refuses it whoever
    // calls, in any letter case, and writes nothing.
    void aReversedSlipIsNotPaidAgain_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("Reversed") << QStringLiteral("Reversed");
        QTest::newRow("lower case") << QStringLiteral("reversed");
        QTest::newRow("upper case") << QStringLiteral("REVERSED");
    }
    void aReversedSlipIsNotPaidAgain()
    {
        QFETCH(QString, status);
        QVERIFY(payrollWorkedExample());
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int account = HrTestWorld::cashAccount(50000);
        // Sets the status directly in the table and leaves a payment reference in place, as a slip
        // that was once paid would have.
        QVERIFY(SqlTest::exec("UPDATE hr_payroll SET payment_status=?, payment_reference='SAL-2024-05-EMP00012'",
                              {status}));
        QVERIFY(SqlTest::exec("DELETE FROM sync_outbox"));
        const HrPayroll::Paid paid = HrPayroll::pay({payrollSlipId(), account, "Cash", {}});
        QVERIFY(!paid.ok);
        QCOMPARE(paid.title, QStringLiteral("Salary Payment"));
        QCOMPARE(paid.text,
                 QStringLiteral("A reversed payroll record cannot be paid again; delete it and enter the month again."));
        QCOMPARE(payrollPostings(), 0);
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 50000.0);
        // Compared in the exact letter case that was stored, so the refusal must not even tidy up
        // the status.
        QCOMPARE(scalar("SELECT payment_status FROM hr_payroll").toString(), status);
        QVERIFY(HrTestWorld::outboxRows().isEmpty());
    }

    // An employee with a salary of 0 still gets a slip, but it cannot be paid. The account holds
    // 100, so lack of funds is not the reason for the refusal.
    void zeroNetIsNotPaid()
    {
        QVERIFY(HrTestWorld::seedEmployee(kEmp, "Rahim", {HrTestWorld::mainBranch()}, "Active", 0));
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        const int account = HrTestWorld::cashAccount(100);
        QCOMPARE(HrPayroll::pay({payrollSlipId(), account, "Cash", {}}).text,
                 QStringLiteral("Net salary must be greater than zero."));
    }

    // Both branches have a slip for May. With the main branch selected, no read may show the other
    // branch's employee, even when asked for by id.
    void readsKeepToTheBranch()
    {
        QVERIFY(HrTestWorld::seedEmployee("E1", "One", {HrTestWorld::mainBranch()}));
        QVERIFY(HrTestWorld::seedEmployee("E2", "Two", {HrTestWorld::otherBranch()}));
        QCOMPARE(HrPayroll::generate("2024-04", {}).created, 1);
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        QVERIFY(HrTestWorld::useBranch(HrTestWorld::otherBranch()));
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 1);
        QVERIFY(HrTestWorld::useBranch(HrTestWorld::mainBranch()));
        // Newest month first, although April was generated before May.
        QCOMPARE(HrPayroll::months(), (QStringList{"2024-05", "2024-04"}));
        QCOMPARE(HrPayroll::slips(kMay).size(), 1);
        // Without a month the newest slip is returned, here May's.
        QCOMPARE(HrPayroll::slipFor("E1", QString()).value("month").toString(), kMay);
        QCOMPARE(HrPayroll::slipFor("E1", "2024-04").value("month").toString(), QStringLiteral("2024-04"));
        QVERIFY(HrPayroll::slipFor("E2", kMay).isEmpty());
        QCOMPARE(HrPayroll::employeeSlips("E1").size(), 2);
        QVERIFY(HrPayroll::employeeSlips("E2").isEmpty());
        QCOMPARE(HrPayroll::monthFigures(kMay).slips, 1);

        const HrPayroll::Ledger all = HrPayroll::ledger(QString(), "2024-01", "2024-12");
        QCOMPARE(all.slips.size(), 2);
        // Two slips at the default test salary of 12000 each, with no components or advances.
        QCOMPARE(all.salaryNet, 24000.0);
        // A range whose start lies after its end gives an empty ledger; the two months are not
        // swapped round.
        const HrPayroll::Ledger backwards = HrPayroll::ledger(QString(), "2024-12", "2024-01");
        QVERIFY(backwards.slips.isEmpty());
        QCOMPARE(backwards.salaryNet, 0.0);
    }

    // The status is stored here in small letters and still counts as paid, so 600 and 300 split
    // correctly out of 900. A month without slips gives 0.
    void monthFiguresSplitPaidAndUnpaid()
    {
        QVERIFY(HrTestWorld::seedEmployee("E1", "One", {HrTestWorld::mainBranch()}, "Active", 600));
        QVERIFY(HrTestWorld::seedEmployee("E2", "Two", {HrTestWorld::mainBranch()}, "Active", 300));
        QCOMPARE(HrPayroll::generate(kMay, {}).created, 2);
        QVERIFY(SqlTest::exec("UPDATE hr_payroll SET payment_status='paid' WHERE employee_id='E1'"));
        const HrPayroll::MonthFigures f = HrPayroll::monthFigures(kMay);
        QCOMPARE(f.total, 900.0);
        QCOMPARE(f.paid, 600.0);
        QCOMPARE(f.unpaid, 300.0);
        QCOMPARE(HrPayroll::monthFigures("2024-04").total, 0.0);
    }
};

// The test class carries Q_OBJECT inside a .cpp, so moc's output for it has to be included after
// the class, as the last line does; without it the link fails.
ORVANE_TEST_MAIN(TstHrPayroll)
#include "tst_hrpayroll.moc"
