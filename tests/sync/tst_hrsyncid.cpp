/*
 * Checks how an HR row gets the identity it travels under, with no database: plain maps stand in
 * for the rows. Qt Test runs safe() and idFor() once for each row their _data slots add, so a new
 * case is a new row. The first pair covers the cleaning of a single piece of text, the second the
 * whole identity, where cleaned pieces are joined by underscores. The expected texts are written
 * out in full, so a change to the cleaning, the order of the pieces or the fallback shows up as a
 * changed identity.
 */
#include "support/testmain.h"
#include "data/hr/hrsyncid.h"

#include <QTest>

using Row = QVariantMap;

class TestHrSyncId : public QObject
{
    Q_OBJECT

private slots:
    void safe_data();
    void safe();
    void idFor_data();
    void idFor();
};

void TestHrSyncId::safe_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // After trimming, the space, the dot, the slash and the accented letter each become an
    // underscore, so the last two give the double underscore at the end.
    QTest::newRow("outer blanks go, each odd character one underscore")
        << QStringLiteral("  Ab c.d/\u00e9  ") << QStringLiteral("Ab_c_d__");
    QTest::newRow("date keeps its dashes") << QStringLiteral("2024-03-05") << QStringLiteral("2024-03-05");
    QTest::newRow("runs are not merged") << QStringLiteral("a  b") << QStringLiteral("a__b");
    QTest::newRow("all blank") << QStringLiteral("   ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestHrSyncId::safe()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // QString compares null and empty as equal, so the blank cases accept either.
    QCOMPARE(HrSync::safe(input), expected);
}

void TestHrSyncId::idFor_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("expected");

    const Row item{{"payroll_employee_id", "EMP1042"}, {"payroll_month", "2024-03"},
                   {"component_type", "Allowance"},   {"component_name", "House Rent"},
                   {"component_id", 12},              {"amount", 1500}};
    // Works on a copy, so item keeps its amount of 1500 for the rows that use it directly.
    auto withAmount = [item](const QVariant& amount) {
        Row r = item;
        r.insert("amount", amount);
        return r;
    };

    // The inner space stays here, while the attendance row below turns the same "EMP 7" into
    // "EMP_7".
    QTest::newRow("employee trimmed, not cleaned")
        << "hr_employees" << Row{{"employee_id", " EMP 7 "}} << "EMP 7";
    // Unlike the tables below, an employee does not fall back to firestore_id.
    QTest::newRow("employee without id has no identity")
        << "hr_employees" << Row{{"firestore_id", "fs-1"}} << "";
    // The time of day is dropped, so two records of one employee on one day share an identity.
    QTest::newRow("attendance day") << "hr_attendance"
                                    << Row{{"employee_id", "EMP 7"}, {"attendance_date", "2024-03-05 09:15:00"}}
                                    << "EMP_7_2024-03-05";
    QTest::newRow("attendance without employee falls back")
        << "hr_attendance" << Row{{"attendance_date", "2024-03-05"}, {"firestore_id", " att-77 "}} << "att-77";
    QTest::newRow("payroll month") << "hr_payroll" << Row{{"employee_id", "EMP1042"}, {"month", " 2024-03 "}}
                                   << "EMP1042_2024-03";
    QTest::newRow("salary history month")
        << "hr_salary_history" << Row{{"employee_id", "EMP1042"}, {"month", "2024-04"}} << "EMP1042_2024-04";
    QTest::newRow("payroll without month falls back")
        << "hr_payroll" << Row{{"employee_id", "EMP1042"}, {"firestore_id", "p-9"}} << "p-9";
    QTest::newRow("payroll item") << "hr_payroll_items" << item << "EMP1042_2024-03_Allowance_House_Rent_12";
    QTest::newRow("payroll item keeps its id when its amount changes")
        << "hr_payroll_items" << withAmount(1750.5) << "EMP1042_2024-03_Allowance_House_Rent_12";
    // The component id closes the identity, so advances alike in month, type and name still differ
    // by it.
    Row secondAdvance = item;
    secondAdvance.insert("component_type", "Advance");
    secondAdvance.insert("component_name", "Salary Advance");
    secondAdvance.insert("component_id", 31);
    QTest::newRow("payroll item of another advance differs")
        << "hr_payroll_items" << secondAdvance << "EMP1042_2024-03_Advance_Salary_Advance_31";
    QTest::newRow("payroll item without payroll month falls back")
        << "hr_payroll_items" << Row{{"payroll_employee_id", "EMP1"}, {"firestore_id", "pi-3"}} << "pi-3";
    QTest::newRow("holiday date unchanged") << "hr_holidays" << Row{{"holiday_date", " 2024-12-16 "}}
                                            << "2024-12-16";
    QTest::newRow("leave period") << "hr_leaves"
                                  << Row{{"employee_id", "EMP1042"}, {"from_date", "2024-04-10"},
                                         {"to_date", "2024-04-12"}}
                                  << "EMP1042_2024-04-10_2024-04-12";
    // The end date is optional: its separator stays with nothing after it. A missing start date,
    // next, gives up the built identity.
    QTest::newRow("leave without end date ends in underscore")
        << "hr_leaves" << Row{{"employee_id", "EMP1042"}, {"from_date", "2024-04-10"}} << "EMP1042_2024-04-10_";
    QTest::newRow("leave without start date falls back")
        << "hr_leaves" << Row{{"employee_id", "EMP1042"}, {"to_date", "2024-04-12"}, {"firestore_id", "lv-1"}}
        << "lv-1";
    QTest::newRow("other table uses its stored identity")
        << "hr_salary_advances" << Row{{"firestore_id", "adv-uuid"}, {"id", 7}} << "adv-uuid";
    // Another device may have given 7 to a different row, so the answer is empty rather than "7".
    QTest::newRow("other table never travels under a bare local id")
        << "hr_salary_advances" << Row{{"id", 7}} << "";
    // Employee and month are both present, so only the upper-case table name leads to the
    // fallback.
    QTest::newRow("table name compared exactly")
        << "HR_PAYROLL" << Row{{"employee_id", "EMP1042"}, {"month", "2024-03"}, {"firestore_id", "x-1"}} << "x-1";
    QTest::newRow("null values read as empty")
        << "hr_attendance" << Row{{"employee_id", QVariant()}, {"attendance_date", "2024-03-05"}} << "";
}

void TestHrSyncId::idFor()
{
    QFETCH(QString, table);
    QFETCH(Row, row);
    QFETCH(QString, expected);
    QCOMPARE(HrSync::idFor(table, row), expected);
}

ORVANE_TEST_GUILESS_MAIN(TestHrSyncId)
#include "tst_hrsyncid.moc"
