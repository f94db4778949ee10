/*
 * Checks the installment calculator against hand-set figures: rounding to cents, whole schedules,
 * due dates, the reasons terms are refused, and reading terms from texts and records. The larger
 * tests are table driven: a slot ending in _data fills rows, and Qt Test runs the slot of the same
 * name once per row. Rows mostly start from emiTerms, change a field or two, and go through
 * generate(), whose result is compared with the row. The slots share no state, so they can run
 * alone or in any order. Money in a schedule is compared in whole cents through emiCents.
 */
#include "installment/emicalculator.h"
#include "support/testmain.h"

#include <QtTest>

#include <limits>

using namespace EmiCalculator;

// Lets an Input be stored in a QVariant, which is how addColumn and QFETCH carry the terms from a
// data slot to its test.
Q_DECLARE_METATYPE(EmiCalculator::Input)

namespace {

// Only the fields named here are set; the custom interval and the contract start date keep the
// defaults of Input, so a row that depends on one must set it afterwards. The first due date is
// fixed, which keeps the schedules independent of the day the tests run.
Input emiTerms(double sale, double down, InterestMethod method, double rate, int count,
               PaymentFrequency freq = PaymentFrequency::Monthly, double fees = 0.0)
{
    Input in;
    in.saleTotal = sale;
    in.downPayment = down;
    in.upfrontFees = fees;
    in.method = method;
    in.annualRatePercent = rate;
    in.installmentCount = count;
    in.frequency = freq;
    in.firstDueDate = QDate(2026, 1, 15);
    return in;
}

// Cents are compared as integers so a sum of doubles cannot hide a missing cent.
qint64 emiCents(double v) { return qRound64(v * 100.0); }

} // namespace

class TstEmiCalculator : public QObject
{
    Q_OBJECT

private slots:
    void moneyRounding()
    {
        // The tiny excess puts the value clearly above the half cent: 2.675 itself has no exact
        // double and is stored slightly below, so its rounding would depend on the method used.
        QCOMPARE(money(2.675000001), 2.68);
        // Negative amounts round away from zero, as positive ones do: -100.5000001 cents becomes
        // -101.
        QCOMPARE(money(-1.005000001), -1.01);
        // 0.125 is exact in binary, so this is a true tie at 12.5 cents, and it must go up to 13.
        QCOMPARE(money(0.125), 0.13);
        // Values that are not finite become 0 instead of spreading through later sums.
        QCOMPARE(money(std::numeric_limits<double>::infinity()), 0.0);
        QCOMPARE(money(std::numeric_limits<double>::quiet_NaN()), 0.0);
    }

    // The columns regular and finalAmount are the usual and the last installment, principal and
    // interest together. When adding a row, check that the lines can add up: regular times the
    // other lines plus finalAmount gives the total without fees, unless spare cents are spread
    // over the middle lines.
    void schedules_data()
    {
        QTest::addColumn<Input>("in");
        QTest::addColumn<double>("regular");
        QTest::addColumn<double>("finalAmount");
        QTest::addColumn<double>("totalInterest");
        QTest::addColumn<double>("totalPayable");
        QTest::addColumn<QList<double>>("firstLine"); // principal, interest of line 1
        QTest::addColumn<QList<double>>("lastLine");  // principal, interest of the last line

        // Two lines of 333.33 make 666.66, so the last takes 333.34 to reach 1000.
        QTest::newRow("none 1000/3") << emiTerms(1000, 0, InterestMethod::None, 0, 3) << 333.33 << 333.34 << 0.0
                                     << 1000.0 << QList<double>{333.33, 0} << QList<double>{333.34, 0};
        QTest::newRow("flat 12% 12 monthly") << emiTerms(10000, 1000, InterestMethod::Flat, 12, 12) << 840.0
                                             << 840.0 << 1080.0 << 10080.0 << QList<double>{750, 90}
                                             << QList<double>{750, 90};
        // The principal follows the exact annuity balance, so the last line is the level
        // payment too rather than what the rounding of the others left.
        QTest::newRow("reducing 12% 12 monthly")
            << emiTerms(10000, 0, InterestMethod::Reducing, 12, 12) << 888.49 << 888.49 << 661.88 << 10661.88
            << QList<double>{788.49, 100} << QList<double>{879.69, 8.80};
        // The level payment rounds down (95.2831 to 95.28): the last line still repays all
        // that is left.
        QTest::newRow("reducing payment rounding down")
            << emiTerms(999.99, 0, InterestMethod::Reducing, 9.5, 11) << 95.28 << 95.28 << 48.09 << 1048.08
            << QList<double>{87.37, 7.91} << QList<double>{94.53, 0.75};
        // The last line's own rounding asks a cent more than the payment: it is still all
        // that is left, not the payment less its interest.
        QTest::newRow("reducing last line a cent above the payment")
            << emiTerms(1000, 0, InterestMethod::Reducing, 12, 3) << 340.02 << 340.03 << 20.07 << 1020.07
            << QList<double>{330.02, 10.00} << QList<double>{336.66, 3.37};
        // 25.00 of interest in three lines: the last one takes the cent the others left.
        QTest::newRow("flat interest not dividing") << emiTerms(1000, 0, InterestMethod::Flat, 10, 3) << 341.67
                                                    << 341.66 << 25.0 << 1025.0 << QList<double>{333.34, 8.33}
                                                    << QList<double>{333.32, 8.34};
        // With a single line there is no regular installment, so that figure is 0 and the final
        // one holds everything: 10000 plus one month at 1 percent, 10100.
        QTest::newRow("reducing single") << emiTerms(10000, 0, InterestMethod::Reducing, 12, 1) << 0.0 << 10100.0
                                         << 100.0 << 10100.0 << QList<double>{10000, 100}
                                         << QList<double>{10000, 100};
        // Interest is 5000 * 10% * 6/52 = 57.69. Fees count in the total payable (5000 + 57.69 +
        // 250 = 5307.69) but not in the lines, which add up to 5057.69: five of 842.95 and one of
        // 842.94.
        QTest::newRow("flat weekly with fees")
            << emiTerms(5000, 0, InterestMethod::Flat, 10, 6, PaymentFrequency::Weekly, 250) << 842.95 << 842.94
            << 57.69 << 5307.69 << QList<double>{833.33, 9.62} << QList<double>{833.35, 9.59};
        // The per-line interest rounds up: the lines stop charging interest once the whole
        // interest is charged, so they still add up to 1.05.
        QTest::newRow("flat interest rounding up") << emiTerms(1, 0, InterestMethod::Flat, 6, 10) << 0.11 << 0.06
                                                   << 0.05 << 1.05 << QList<double>{0.10, 0.01}
                                                   << QList<double>{0.06, 0};
        // Five cents cannot fill ten lines, so here a last line of nothing is expected. The check
        // in schedules() that every line is above zero skips this row, as 5 cents is less than 10
        // lines.
        QTest::newRow("tiny amount many lines") << emiTerms(0.05, 0, InterestMethod::None, 0, 10) << 0.01 << 0.0
                                                << 0.0 << 0.05 << QList<double>{0.01, 0} << QList<double>{0, 0};
        // A small amount over many lines is spread in cents: no line of nothing, and the
        // last line is not several lines' worth.
        QTest::newRow("1.00 over 60 lines") << emiTerms(1, 0, InterestMethod::None, 0, 60) << 0.02 << 0.01 << 0.0
                                            << 1.0 << QList<double>{0.02, 0} << QList<double>{0.01, 0};
        // 500 cents over 120 lines is a little over 4 each. If all the others stayed at 0.04 the
        // last would have to be 0.24; a last line of 0.05 means the remaining spare cents went to
        // lines before it.
        QTest::newRow("5.00 over 120 lines") << emiTerms(5, 0, InterestMethod::None, 0, 120) << 0.04 << 0.05 << 0.0
                                             << 5.0 << QList<double>{0.04, 0} << QList<double>{0.05, 0};
        // 120 months are ten years, so interest is 2 * 6% * 10 = 1.20, one cent a line. The 200
        // cents of principal give two cents to some lines and one to others, hence 0.03 first and
        // 0.02 last.
        QTest::newRow("flat 2.00 over 120 lines") << emiTerms(2, 0, InterestMethod::Flat, 6, 120) << 0.03 << 0.02
                                                  << 1.2 << 3.2 << QList<double>{0.02, 0.01}
                                                  << QList<double>{0.01, 0.01};
        QTest::newRow("flat with zero rate is none") << emiTerms(900, 0, InterestMethod::Flat, 0, 4) << 225.0
                                                     << 225.0 << 0.0 << 900.0 << QList<double>{225, 0}
                                                     << QList<double>{225, 0};
    }

    // Compares the headline figures and the first and last line with the row, then walks all the
    // lines to prove that they chain together and add up to the totals.
    void schedules()
    {
        QFETCH(Input, in);
        QFETCH(double, regular);
        QFETCH(double, finalAmount);
        QFETCH(double, totalInterest);
        QFETCH(double, totalPayable);
        QFETCH(QList<double>, firstLine);
        QFETCH(QList<double>, lastLine);

        const ScheduleResult r = generate(in);
        // A failed check returns from the slot, so this one and the line count below must come
        // before first() and last(), which need a list that is not empty.
        QVERIFY2(r.ok, qPrintable(r.error));
        // The method asked for is reported back unchanged, even for the flat row with a zero rate,
        // whose figures are those of a schedule without interest.
        QCOMPARE(r.method, in.method);
        QCOMPARE(r.installmentCount, in.installmentCount);
        QCOMPARE(r.lines.size(), in.installmentCount);
        QCOMPARE(emiCents(r.regularInstallment), emiCents(regular));
        QCOMPARE(emiCents(r.finalInstallment), emiCents(finalAmount));
        QCOMPARE(emiCents(r.totalInterest), emiCents(totalInterest));
        QCOMPARE(emiCents(r.totalPayable), emiCents(totalPayable));
        QCOMPARE(emiCents(r.lines.first().principalDue), emiCents(firstLine[0]));
        QCOMPARE(emiCents(r.lines.first().interestDue), emiCents(firstLine[1]));
        QCOMPARE(emiCents(r.lines.last().principalDue), emiCents(lastLine[0]));
        QCOMPARE(emiCents(r.lines.last().interestDue), emiCents(lastLine[1]));

        // Principal parts add to the financed amount and the lines to what is owed, so a
        // contract completes exactly when its last line is paid.
        qint64 principal = 0, interest = 0, amount = 0;
        // Carries the closing principal of one line to the opening of the next, starting at the
        // financed amount, so a gap anywhere in the chain fails at the line where it occurs.
        double balance = r.financedPrincipal;
        for (int k = 0; k < r.lines.size(); ++k) {
            const InstallmentLine& l = r.lines[k];
            QCOMPARE(l.sequence, k + 1);
            QCOMPARE(emiCents(l.openingPrincipal), emiCents(balance));
            // Both parts are rounded to cents before adding, so the amount printed for a line must
            // equal the sum of its printed principal and interest.
            QCOMPARE(emiCents(l.amountDue), emiCents(l.principalDue) + emiCents(l.interestDue));
            QVERIFY(l.closingPrincipal >= 0);
            balance = l.closingPrincipal;
            principal += emiCents(l.principalDue);
            interest += emiCents(l.interestDue);
            amount += emiCents(l.amountDue);
        }
        // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing against 0.0: the
        // last closing principal must be zero itself, not a tiny remainder of subtraction.
        QCOMPARE(balance, 0.0);
        // A cent or more for each line: none of them is a line of nothing.
        if (emiCents(r.financedPrincipal) >= r.lines.size()) {
            for (const InstallmentLine& l : r.lines)
                QVERIFY2(emiCents(l.amountDue) > 0, qPrintable(QString::number(l.sequence)));
        }
        QCOMPARE(principal, emiCents(r.financedPrincipal));
        QCOMPARE(interest, emiCents(r.totalInterest));
        // The fees are taken off because no line carries them: in the weekly row 5307.69 - 250
        // leaves 5057.69.
        QCOMPARE(amount, emiCents(r.totalPayable - in.upfrontFees));
    }

    // The days column matters only to the custom frequency; the other rows pass 30 and must not be
    // affected by it.
    void dueDates_data()
    {
        QTest::addColumn<PaymentFrequency>("freq");
        QTest::addColumn<int>("days");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QList<QDate>>("expected");
        // 2028 is a leap year, so February gives the 29th, and March returns to the 31st. Dates
        // must therefore be counted from the first one: adding a month to 29 February would give
        // 29 March and lose the month end for good.
        QTest::newRow("month ends from 31 January")
            << PaymentFrequency::Monthly << 30 << QDate(2028, 1, 31)
            << QList<QDate>{{2028, 1, 31}, {2028, 2, 29}, {2028, 3, 31}, {2028, 4, 30}, {2028, 5, 31}};
        // The same rule with steps of three months: February shortens to the 28th, yet May is the
        // 30th again.
        QTest::newRow("quarterly") << PaymentFrequency::Quarterly << 30 << QDate(2026, 11, 30)
                                   << QList<QDate>{{2026, 11, 30}, {2027, 2, 28}, {2027, 5, 30}};
        QTest::newRow("weekly") << PaymentFrequency::Weekly << 30 << QDate(2026, 12, 28)
                                << QList<QDate>{{2026, 12, 28}, {2027, 1, 4}, {2027, 1, 11}};
        QTest::newRow("biweekly") << PaymentFrequency::BiWeekly << 30 << QDate(2026, 12, 28)
                                  << QList<QDate>{{2026, 12, 28}, {2027, 1, 11}};
        // Plain day counting across months of different length: 45 days from 1 January is 15
        // February, and 45 more is 1 April.
        QTest::newRow("custom 45 days") << PaymentFrequency::CustomDays << 45 << QDate(2026, 1, 1)
                                        << QList<QDate>{{2026, 1, 1}, {2026, 2, 15}, {2026, 4, 1}};
    }

    void dueDates()
    {
        QFETCH(PaymentFrequency, freq);
        QFETCH(int, days);
        QFETCH(QDate, first);
        QFETCH(QList<QDate>, expected);
        // The count comes from the expected list, so the schedule has one line for each date to
        // compare. The amounts play no part here.
        Input in = emiTerms(1200, 0, InterestMethod::Reducing, 12, int(expected.size()), freq);
        in.customIntervalDays = days;
        in.firstDueDate = first;
        const ScheduleResult r = generate(in);
        QVERIFY2(r.ok, qPrintable(r.error));
        QList<QDate> got;
        for (const InstallmentLine& l : r.lines)
            got << l.dueDate;
        QCOMPARE(got, expected);
        // Zero steps give back the first date unchanged, and an invalid date stays invalid however
        // many steps are asked.
        QCOMPARE(advanceDueDate(first, freq, days, 0), first);
        QCOMPARE(advanceDueDate(QDate(), freq, days, 3), QDate());
    }

    void periods()
    {
        // A custom interval divides the 365 day year, so 45 days gives about 8.11 periods. An
        // interval of 0 cannot be divided by and falls back to 12, as does a frequency value
        // outside the enum.
        QCOMPARE(periodsPerYear(PaymentFrequency::CustomDays, 45), 365.0 / 45);
        QCOMPARE(periodsPerYear(PaymentFrequency::CustomDays, 0), 12.0);
        QCOMPARE(periodsPerYear(PaymentFrequency(9), 0), 12.0);
        QCOMPARE(periodsPerYear(PaymentFrequency::Weekly, 0), 52.0);
    }

    // An empty message means the terms are accepted. Most limits are tried on both sides, the last
    // value allowed and the first one refused, so a change from "more than" to "at least" shows
    // up.
    void validation_data()
    {
        QTest::addColumn<Input>("in");
        QTest::addColumn<QString>("message");
        // The base terms already sit at the largest count allowed. Most groups below copy them
        // afresh; where a row does not, it keeps the change of the row before on purpose or
        // overwrites the same field.
        const Input ok = emiTerms(1000, 0, InterestMethod::Flat, 12, 600);
        Input in = ok;
        QTest::newRow("600 accepted") << in << QString();
        in.installmentCount = 601;
        QTest::newRow("601 refused") << in << QStringLiteral("Installment count is unreasonably large.");
        in = ok;
        in.installmentCount = 0;
        QTest::newRow("no count") << in << QStringLiteral("Installment count must be at least 1.");
        in = ok;
        // A down payment equal to the sale leaves nothing to finance and has its own message; one
        // cent more is a different refusal.
        in.downPayment = 1000;
        QTest::newRow("all paid down") << in << QStringLiteral("Financed principal is zero; no installments needed.");
        in.downPayment = 1000.01;
        QTest::newRow("down above sale") << in << QStringLiteral("Down payment cannot exceed sale total.");
        in = ok;
        in.frequency = PaymentFrequency::CustomDays;
        in.customIntervalDays = 0;
        QTest::newRow("custom 0 days") << in << QStringLiteral("Custom interval days must be at least 1.");
        in = ok;
        in.annualRatePercent = 1000;
        QTest::newRow("rate 1000 accepted") << in << QString();
        in.annualRatePercent = 1000.5;
        QTest::newRow("rate too high") << in << QStringLiteral("Interest rate is unreasonably high.");
        in = ok;
        in.firstDueDate = QDate();
        QTest::newRow("no first date") << in << QStringLiteral("First due date is required.");
        // The missing first date is kept from the row above, so two checks fail at once and the
        // sale total must be the one reported.
        in.saleTotal = -1;
        QTest::newRow("first failing check wins") << in << QStringLiteral("Sale total cannot be negative.");
        in = ok;
        in.upfrontFees = -0.01;
        QTest::newRow("negative fees") << in << QStringLiteral("Upfront fees cannot be negative.");
        // No number at all (the text "NaN" reads as one) is refused as what it is, not as a
        // negative figure.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        in = ok;
        in.upfrontFees = nan;
        QTest::newRow("fees NaN") << in << QStringLiteral("Upfront fees must be a number.");
        in.upfrontFees = inf;
        QTest::newRow("fees infinite") << in << QStringLiteral("Upfront fees must be a number.");
        in = ok;
        in.annualRatePercent = nan;
        QTest::newRow("rate NaN") << in << QStringLiteral("Interest rate must be a number.");
        // An infinite rate is refused by the upper limit, unlike infinite fees or an infinite sale
        // total, which are reported as not being numbers.
        in.annualRatePercent = inf;
        QTest::newRow("rate infinite") << in << QStringLiteral("Interest rate is unreasonably high.");
        in = ok;
        in.saleTotal = nan;
        QTest::newRow("sale total NaN") << in << QStringLiteral("Sale total must be a number.");
        in.saleTotal = inf;
        QTest::newRow("sale total infinite") << in << QStringLiteral("Sale total must be a number.");
        in = ok;
        in.downPayment = nan;
        QTest::newRow("down payment NaN") << in << QStringLiteral("Down payment must be a number.");
        in = ok;
        in.downPayment = -5;
        QTest::newRow("down payment negative") << in << QStringLiteral("Down payment cannot be negative.");
        in = fromMap({{"sale_total", "1000"}, {"annual_rate", "NaN"}, {"upfront_fees", "NaN"},
                      {"interest_method", "Flat"}, {"installment_count", 10}, {"first_due_date", "2026-01-15"}});
        // Rate and fees are both NaN in this record, and the message names the fees: their check
        // comes before that of the rate. It also shows that fromMap passes the NaN on rather than
        // turning it into 0.
        QTest::newRow("record with NaN texts") << in << QStringLiteral("Upfront fees must be a number.");
        in = fromMap({{"sale_total", "NaN"}, {"interest_method", "Flat"}, {"installment_count", 10},
                      {"first_due_date", "2026-01-15"}});
        QTest::newRow("record with a NaN sale total") << in << QStringLiteral("Sale total must be a number.");
        // Amounts beyond the largest one the program keeps, by the field's name.
        const QString beyondLargest = QStringLiteral(" cannot be more than 1,000,000,000,000.");
        in = emiTerms(1e12, 0, InterestMethod::Reducing, 1000, 600, PaymentFrequency::Quarterly);
        // Every limit at once. At 1000 percent a year a quarter charges 250 percent, and 3.5 to
        // the power 600 is beyond the range of a double, so the usual annuity formula would
        // overflow; validation() still requires generate() to succeed.
        QTest::newRow("largest principal at the highest rate accepted") << in << QString();
        // Doubles near 1e12 lie about 0.0001 apart, so the extra cent is still seen.
        in.saleTotal = 1e12 + 0.01;
        QTest::newRow("sale total beyond the largest") << in << QStringLiteral("Sale total") + beyondLargest;
        in = emiTerms(1e17, 0, InterestMethod::Reducing, 12, 12);
        QTest::newRow("sale total 1e17") << in << QStringLiteral("Sale total") + beyondLargest;
        in = emiTerms(2e15, 1e15, InterestMethod::Flat, 12, 12);
        // Sale and down payment are both too large, and the sale total is named first.
        QTest::newRow("down payment beyond the largest") << in << QStringLiteral("Sale total") + beyondLargest;
        in = emiTerms(1000, 0, InterestMethod::None, 0, 12);
        in.downPayment = 5e12;
        // This down payment also exceeds the sale of 1000, so the row fixes the order: the largest
        // amount is checked before the two are compared.
        QTest::newRow("down payment alone beyond the largest") << in << QStringLiteral("Down payment") + beyondLargest;
        in = emiTerms(1000, 0, InterestMethod::None, 0, 12, PaymentFrequency::Monthly, 1e13);
        QTest::newRow("fees beyond the largest") << in << QStringLiteral("Upfront fees") + beyondLargest;
        in = ok;
        in.frequency = PaymentFrequency::CustomDays;
        in.customIntervalDays = 365;
        QTest::newRow("custom 365 days accepted") << in << QString();
        in.customIntervalDays = 366;
        QTest::newRow("custom beyond a year") << in << QStringLiteral("Custom interval days cannot be more than 365.");
    }

    // validate() and generate() must agree on each row: the same text, and success exactly when it
    // is empty. A refused result still names the method but has no lines, count or total, so a
    // caller cannot mistake it for a partial schedule.
    void validation()
    {
        QFETCH(Input, in);
        QFETCH(QString, message);
        QCOMPARE(validate(in), message);
        const ScheduleResult r = generate(in);
        QCOMPARE(r.ok, message.isEmpty());
        QCOMPARE(r.error, message);
        QCOMPARE(r.method, in.method);
        if (!r.ok) {
            QVERIFY(r.lines.isEmpty());
            QCOMPARE(r.totalPayable, 0.0);
            QCOMPARE(r.installmentCount, 0);
        }
    }

    void textsAndRecords()
    {
        // Reading ignores case and surrounding spaces and takes the longer wording, while writing
        // gives the short "Reducing". Empty text and values outside the enum end as None.
        QCOMPARE(methodFromString(QStringLiteral("  Reducing Balance ")), InterestMethod::Reducing);
        QCOMPARE(methodFromString(QStringLiteral("FLAT")), InterestMethod::Flat);
        QCOMPARE(methodFromString(QString()), InterestMethod::None);
        QCOMPARE(methodToString(InterestMethod(7)), QStringLiteral("None"));
        QCOMPARE(methodToString(InterestMethod::Reducing), QStringLiteral("Reducing"));
        QCOMPARE(frequencyFromString(QStringLiteral("Bi-Weekly")), PaymentFrequency::BiWeekly);
        QCOMPARE(frequencyFromString(QStringLiteral("custom")), PaymentFrequency::CustomDays);
        // An unknown frequency falls back to Monthly without an error; the "yearly" in the record
        // below takes the same path.
        QCOMPARE(frequencyFromString(QStringLiteral("fortnightly")), PaymentFrequency::Monthly);

        // Numbers are given partly as text and partly as numbers, and both must read alike. Fees,
        // custom interval and start date are left out to bring out their defaults.
        QVariantMap m{{"sale_total", "1500.5"},       {"down_payment", 500},
                      {"interest_method", "Reducing Balance"}, {"annual_rate", 18},
                      {"installment_count", "10"},    {"payment_frequency", "yearly"},
                      {"first_due_date", "2027-03-31"}};
        Input in = fromMap(m);
        QCOMPARE(in.saleTotal, 1500.5);
        QCOMPARE(in.downPayment, 500.0);
        QCOMPARE(in.upfrontFees, 0.0);
        QCOMPARE(in.method, InterestMethod::Reducing);
        QCOMPARE(in.annualRatePercent, 18.0);
        QCOMPARE(in.installmentCount, 10);
        QCOMPARE(in.frequency, PaymentFrequency::Monthly);
        // A missing interval reads as 30 days, and a missing start date takes the first due date.
        QCOMPARE(in.customIntervalDays, 30);
        QCOMPARE(in.firstDueDate, QDate(2027, 3, 31));
        QCOMPARE(in.contractStartDate, in.firstDueDate);
        m.insert(QStringLiteral("custom_interval_days"), QStringLiteral("x"));
        m.insert(QStringLiteral("contract_start_date"), QStringLiteral("2027-02-01"));
        in = fromMap(m);
        // An interval that is present but unreadable becomes 0, not the default 30, so validate()
        // can refuse it when the frequency is custom instead of scheduling on a guess.
        QCOMPARE(in.customIntervalDays, 0);
        QCOMPARE(in.contractStartDate, QDate(2027, 2, 1));
    }
};

// The test class with Q_OBJECT is declared in a source file, not a header, so the moc output has
// to be included after it; without that its meta-object would not be defined.
ORVANE_TEST_GUILESS_MAIN(TstEmiCalculator)
#include "tst_emicalculator.moc"
