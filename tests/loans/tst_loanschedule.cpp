/*
 * Checks the repayment plan LoanService::buildSchedule makes from a loan's terms, and the small
 * rules for rounding, names and search text that go with it. The plan tests are a table: each row
 * holds an input, the number of installments, some of the rows expected and the total interest.
 * One slot builds the plan, turns its rows into text and compares them. The terms are filled in
 * directly and no database is set up.
 */
#include "support/testmain.h"

#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"
#include "loaninputmeta.h"

#include <QtTest>

namespace {

// A null first due date leaves the choice to the planner, which then starts one period after the
// loan date, or at the end of the tenure for a one-time loan.
LoanService::LoanInput schedulePlanInput(double principal, double rate, const char* method, int months,
                                         const char* frequency, const QDate& loanDate, const QDate& firstDue = QDate())
{
    LoanService::LoanInput in;
    in.loanType = QStringLiteral("Bank Loan");
    in.principal = principal;
    in.interestRate = rate;
    in.interestMethod = QLatin1String(method);
    in.tenureMonths = months;
    in.frequency = QLatin1String(frequency);
    in.loanDate = loanDate;
    in.firstDueDate = firstDue;
    return in;
}

// "seq date principal interest" of one planned row.
QString schedulePlanRowText(const LoanService::ScheduleRow& row)
{
    // The last three values go in with a single arg call, which replaces their places in one pass.
    // Dates in ISO form and amounts with two decimals make the expected rows easy to type.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(row.seq)
        .arg(row.due.toString(Qt::ISODate), QString::number(row.principal, 'f', 2), QString::number(row.interest, 'f', 2));
}

} // namespace

class TstLoanSchedule : public QObject
{
    Q_OBJECT

private slots:
    // Each case names the rows it checks; the parts always add up to the loan and its
    // interest, whatever rounding the rows took.
    void plansLoans_data()
    {
        // A struct can be a column only if Qt's meta-type system knows it.
        QTest::addColumn<LoanService::LoanInput>("input");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<double>("interestTotal");
        const QDate jan1(2025, 1, 1);
        // Interest is 12000 * 12 % for a year = 1440, or 120 in each of the 12 months.
        QTest::newRow("flat monthly year") << schedulePlanInput(12000, 12, "Flat", 12, "Monthly", QDate(2025, 1, 15)) << 12
                                           << QStringList{"1 2025-02-15 1000.00 120.00", "2 2025-03-15 1000.00 120.00",
                                                          "12 2026-01-15 1000.00 120.00"}
                                           << 1440.0;
        // January 31 plus a month is February 28, and later dates count from there, so March falls
        // on the 28th and not the 31st. The last row takes the cent left over by rounding.
        QTest::newRow("month steps from the first due date")
            << schedulePlanInput(10000, 10, "Flat", 3, "Monthly", QDate(2025, 1, 31)) << 3
            << QStringList{"1 2025-02-28 3333.33 83.33", "2 2025-03-28 3333.33 83.33", "3 2025-04-28 3333.34 83.34"}
            << 250.0;
        // Level payments of 3400.22 at 1 % a month: the first is 100.00 interest and 3300.22
        // principal, and the next interest is 1 % of the 6699.78 left, 67.00. The last row clears
        // the remaining 3366.56, so its payment is a cent higher.
        QTest::newRow("reducing monthly") << schedulePlanInput(10000, 12, "Reducing", 3, "Monthly", jan1) << 3
                                          << QStringList{"1 2025-02-01 3300.22 100.00", "2 2025-03-01 3333.22 67.00",
                                                         "3 2025-04-01 3366.56 33.67"}
                                          << 200.67;
        // The rate per period is 9 % / 4 = 2.25 %, so the first quarter's interest is 1125.00.
        QTest::newRow("reducing quarterly") << schedulePlanInput(50000, 9, "Reducing", 6, "Quarterly", jan1) << 2
                                            << QStringList{"1 2025-04-01 24721.88 1125.00", "2 2025-07-01 25278.12 568.76"}
                                            << 1693.76;
        // Two months are 2 * 52/12 = 8.67 weeks, rounded to 9. The interest still runs over two
        // months, 166.67, and the last row evens out both columns.
        QTest::newRow("weekly") << schedulePlanInput(10000, 10, "Flat", 2, "Weekly", jan1) << 9
                                << QStringList{"1 2025-01-08 1111.11 18.52", "2 2025-01-15 1111.11 18.52",
                                               "9 2025-03-05 1111.12 18.51"}
                                << 166.67;
        QTest::newRow("one-time reducing is simple interest")
            << schedulePlanInput(10000, 12, "Reducing", 6, "One-time", jan1) << 1
            << QStringList{"1 2025-07-01 10000.00 600.00"} << 600.0;
        // Without a tenure the interest goes by days: 90 days to April 1, so 10000 * 12 % * 90/365
        // = 295.89. The monthly case below counts the 31 days of January the same way.
        QTest::newRow("one-time by days to the given date")
            << schedulePlanInput(10000, 12, "Flat", 0, "One-time", jan1, QDate(2025, 4, 1)) << 1
            << QStringList{"1 2025-04-01 10000.00 295.89"} << 295.89;
        QTest::newRow("monthly without tenure is one month by days")
            << schedulePlanInput(10000, 12, "Flat", 0, "Monthly", jan1) << 1 << QStringList{"1 2025-02-01 10000.00 101.92"}
            << 101.92;
        // Four months hold one whole quarter, so there is one row due after three months, yet it
        // bears interest for the full four: 12000 * 12 % * 4/12 = 480.
        QTest::newRow("quarterly tenure 4 is one quarter, interest over 4 months")
            << schedulePlanInput(12000, 12, "Flat", 4, "Quarterly", jan1) << 1
            << QStringList{"1 2025-04-01 12000.00 480.00"} << 480.0;
        // The level payment formula would divide by zero at this rate.
        QTest::newRow("reducing at rate 0 is planned flat")
            << schedulePlanInput(1000, 0, "Reducing", 3, "Monthly", jan1) << 3
            << QStringList{"1 2025-02-01 333.33 0.00", "3 2025-04-01 333.34 0.00"} << 0.0;
        QTest::newRow("unknown frequency plans monthly") << schedulePlanInput(600, 0, "None", 2, "Yearly", jan1) << 2
                                                         << QStringList{"2 2025-03-01 300.00 0.00"} << 0.0;
        QTest::newRow("first due before the loan date is used as given")
            << schedulePlanInput(200, 0, "None", 2, "Monthly", jan1, QDate(2024, 12, 1)) << 2
            << QStringList{"1 2024-12-01 100.00 0.00", "2 2025-01-01 100.00 0.00"} << 0.0;
        // Weeks are rounded to the nearest: 4.33 gives 4, 13 stays 13 and 21.67 gives 22. The row
        // lists are empty because the count is the point.
        QTest::newRow("weekly tenure 1") << schedulePlanInput(100, 0, "None", 1, "Weekly", jan1) << 4 << QStringList{}
                                         << 0.0;
        QTest::newRow("weekly tenure 3") << schedulePlanInput(100, 0, "None", 3, "Weekly", jan1) << 13 << QStringList{}
                                         << 0.0;
        QTest::newRow("weekly tenure 5") << schedulePlanInput(100, 0, "None", 5, "Weekly", jan1) << 22 << QStringList{}
                                         << 0.0;
        // The bound lies between these two amounts: 0.006 is planned as one cent, while exactly
        // half a cent gets no plan.
        QTest::newRow("principal 0.006 is planned") << schedulePlanInput(0.006, 0, "None", 1, "Monthly", jan1) << 1
                                                    << QStringList{"1 2025-02-01 0.01 0.00"} << 0.0;
        QTest::newRow("principal 0.005 is none") << schedulePlanInput(0.005, 0, "None", 1, "Monthly", jan1) << 0
                                                 << QStringList{} << 0.0;
        QTest::newRow("flexible has no plan") << schedulePlanInput(5000, 10, "Flat", 6, "Flexible", jan1) << 0
                                              << QStringList{} << 0.0;
        QTest::newRow("no loan date, no plan") << schedulePlanInput(5000, 10, "Flat", 6, "Monthly", QDate()) << 0
                                               << QStringList{} << 0.0;
    }
    void plansLoans()
    {
        QFETCH(LoanService::LoanInput, input);
        QFETCH(int, count);
        QFETCH(QStringList, rows);
        QFETCH(double, interestTotal);
        const QList<LoanService::ScheduleRow> plan = LoanService::buildSchedule(input);
        QCOMPARE(plan.size(), count);
        QStringList seen;
        double principalSum = 0.0;
        double interestSum = 0.0;
        for (const LoanService::ScheduleRow& row : plan) {
            seen << schedulePlanRowText(row);
            principalSum += row.principal;
            interestSum += row.interest;
        }
        // Looks for the listed rows anywhere in the plan; their order is not compared, but the
        // sequence number and date inside the text tie a row to its place.
        for (const QString& row : rows)
            QVERIFY2(seen.contains(row), qPrintable(row + QStringLiteral(" not in ") + seen.join(QStringLiteral("; "))));
        // An empty plan has no first or last row to read. The sums are compared as two-decimal
        // text because adding doubles leaves tiny errors.
        if (count > 0) {
            QCOMPARE(QString::number(principalSum, 'f', 2), QString::number(LoanRules::r2(input.principal), 'f', 2));
            QCOMPARE(QString::number(interestSum, 'f', 2), QString::number(interestTotal, 'f', 2));
            QCOMPARE(plan.first().seq, 1);
            QCOMPARE(plan.last().seq, count);
        }
    }

    void sharedRules()
    {
        // snap treats amounts up to 0.011 and negative ones as nothing left, and returns larger
        // ones unchanged.
        QCOMPARE(LoanRules::snap(0.011), 0.0);
        QCOMPARE(LoanRules::snap(0.0111), 0.0111);
        QCOMPARE(LoanRules::snap(-5), 0.0);
        // Halves round away from zero on both sides. 0.125 is exact in binary, so this tests the
        // rule itself and not a representation error.
        QCOMPARE(LoanRules::r2(0.125), 0.13);
        QCOMPARE(LoanRules::r2(-0.125), -0.13);
        // The money's one rounding reads 1.005 as the decimal it stands for: a half cent, up.
        QCOMPARE(LoanRules::r2(1.005), 1.01);
        // Far above what an int of cents holds.
        QCOMPARE(LoanRules::r2(98765432.126), 98765432.13);
        // Letter case is ignored, but the whole name must match; a longer name that merely begins
        // with it does not count.
        QVERIFY(LoanService::isLoanGiven(QStringLiteral("loan given")));
        QVERIFY(!LoanService::isLoanGiven(QStringLiteral("Loan Given Back")));
        // The frequency, unlike the loan type, is compared with its case: "flexible" is just
        // another unknown name, and unknown names have a schedule, in line with "Yearly" being
        // planned monthly above.
        QVERIFY(!LoanService::frequencyHasSchedule(QStringLiteral("Flexible")));
        QVERIFY(LoanService::frequencyHasSchedule(QStringLiteral("flexible")));
        // The comparison covers order as well as content, so inserting or moving a name in these
        // lists fails here.
        QCOMPARE(LoanService::loanTypes(), (QStringList{"Bank Loan", "Personal Loan", "Loan Given"}));
        QCOMPARE(LoanService::interestMethods(), (QStringList{"None", "Flat", "Reducing"}));
        QCOMPARE(LoanService::frequencies(), (QStringList{"Monthly", "Quarterly", "Weekly", "One-time", "Flexible"}));
        // The wildcards % and _ and the backslash itself are escaped, then the text is wrapped in
        // %, so a search for 5% finds that text literally. A query using the pattern needs a
        // matching ESCAPE clause.
        QCOMPARE(LoanRules::likeContains(QStringLiteral("5%_a\\")), QStringLiteral("%5\\%\\_a\\\\%"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstLoanSchedule)
#include "tst_loanschedule.moc"
