// Installment and loan plans against the textbook figures of the same terms, computed here
// in long double from the standard formulas: the level payment (pmt), each period's
// interest (ipmt) and principal (ppmt), and the balance left after each payment, up to the
// longest terms and highest rates the installment form and the loan dialog take.

#include "data/loans/loanservice.h"
#include "installment/emicalculator.h"
#include "support/testmain.h"

#include <QtTest>

#include <cmath>

namespace {

struct PlanLine
{
    double principal = 0.0;
    double interest = 0.0;
    double amount = 0.0;
};

using PlanLongDouble = long double;

// The standard annuity figures of `principal` at `rate` a period over `count` periods.
struct PlanFormulas
{
    PlanLongDouble principal;
    PlanLongDouble rate;
    int count;

    PlanLongDouble pmt() const { return principal * rate / (1.0L - std::pow(1.0L + rate, -PlanLongDouble(count))); }
    // The balance after `k` payments: what the payments still to come are worth today.
    PlanLongDouble balance(int k) const
    {
        return k >= count ? 0.0L : pmt() * (1.0L - std::pow(1.0L + rate, -PlanLongDouble(count - k))) / rate;
    }
    PlanLongDouble ipmt(int k) const { return balance(k - 1) * rate; }
    PlanLongDouble ppmt(int k) const { return pmt() - ipmt(k); }
};

qint64 planCents(double v)
{
    return std::llround(v * 100.0);
}

EmiCalculator::PaymentFrequency planFrequency(const QString& name)
{
    return EmiCalculator::frequencyFromString(name);
}

// Periods a year of the loan frequencies.
double planLoanPeriods(const QString& frequency)
{
    if (frequency == QLatin1String("Weekly"))
        return 52.0;
    if (frequency == QLatin1String("Quarterly"))
        return 4.0;
    return 12.0;
}

} // namespace

class TstRepaymentPlans : public QObject
{
    Q_OBJECT

private slots:
    void plansMatchTheStandardFormulas_data()
    {
        QTest::addColumn<QString>("kind");      // "installment" or "loan"
        QTest::addColumn<QString>("method");    // "Reducing", "Flat" or "None"
        QTest::addColumn<double>("principal");
        QTest::addColumn<double>("rate");       // percent a year
        QTest::addColumn<int>("term");          // installments, or the loan's tenure in months
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<int>("lines");         // the lines the plan must have

        const auto add = [](const char* name, const char* kind, const char* method, double principal, double rate,
                            int term, const char* frequency, int lines) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(method) << principal << rate << term
                                << QString::fromLatin1(frequency) << lines;
        };
        // Installment contracts: the form takes up to 100 % and 120 installments.
        add("installment: payment rounds down", "installment", "Reducing", 999.99, 9.5, 11, "Monthly", 11);
        add("installment: a year at 12 %", "installment", "Reducing", 10000, 12, 12, "Monthly", 12);
        add("installment: 999.99 at 100 % over 120", "installment", "Reducing", 999.99, 100, 120, "Monthly", 120);
        add("installment: 123,456.78 at 100 % over 120", "installment", "Reducing", 123456.78, 100, 120, "Monthly", 120);
        add("installment: 36 % over 60", "installment", "Reducing", 50000, 36, 60, "Monthly", 60);
        add("installment: weekly at 100 %", "installment", "Reducing", 250000, 100, 120, "Weekly", 120);
        add("installment: bi-weekly at 24 %", "installment", "Reducing", 75000, 24, 104, "BiWeekly", 104);
        add("installment: quarterly", "installment", "Reducing", 1500, 18, 8, "Quarterly", 8);
        add("installment: every 10 days", "installment", "Reducing", 3000, 45, 90, "CustomDays", 90);
        add("installment: a million at 100 %", "installment", "Reducing", 1000000, 100, 120, "Monthly", 120);
        add("installment: interest below a cent at the end", "installment", "Reducing", 100, 0.5, 120, "Monthly", 120);
        add("installment: 1 % over 120", "installment", "Reducing", 120, 1, 120, "Monthly", 120);
        add("installment: flat interest that does not divide", "installment", "Flat", 1000, 10, 3, "Monthly", 3);
        add("installment: flat at 100 % over 120", "installment", "Flat", 999.99, 100, 120, "Monthly", 120);
        add("installment: flat bi-weekly", "installment", "Flat", 12345.67, 27, 37, "BiWeekly", 37);
        add("installment: flat weekly", "installment", "Flat", 5000, 10, 6, "Weekly", 6);
        add("installment: no interest", "installment", "None", 1000, 0, 7, "Monthly", 7);
        // Loans: the dialog takes up to 100 % and 600 months.
        add("loan: a million at 36 % over 600 months", "loan", "Reducing", 1000000, 36, 600, "Monthly", 600);
        add("loan: 123,456.78 at 100 % over 360 months", "loan", "Reducing", 123456.78, 100, 360, "Monthly", 360);
        add("loan: 999.99 at 100 % over 120 months", "loan", "Reducing", 999.99, 100, 120, "Monthly", 120);
        add("loan: payment rounds down", "loan", "Reducing", 999.99, 9.5, 11, "Monthly", 11);
        add("loan: three months at 12 %", "loan", "Reducing", 10000, 12, 3, "Monthly", 3);
        add("loan: quarterly", "loan", "Reducing", 50000, 9, 6, "Quarterly", 2);
        add("loan: 100 % over 600 months", "loan", "Reducing", 200000, 100, 600, "Monthly", 600);
        add("loan: weekly at 100 %", "loan", "Reducing", 5000, 100, 24, "Weekly", 104);
        add("loan: 1 % over 600 months", "loan", "Reducing", 2500, 1, 600, "Monthly", 600);
        add("loan: quarterly over 20 years", "loan", "Reducing", 750000, 18, 240, "Quarterly", 80);
        add("loan: one taka at 36 %", "loan", "Reducing", 1, 36, 60, "Monthly", 60);
        add("loan: flat one taka over 60 months", "loan", "Flat", 1, 10, 60, "Monthly", 60);
        add("loan: flat three months", "loan", "Flat", 10000, 10, 3, "Monthly", 3);
        add("loan: flat weekly", "loan", "Flat", 10000, 10, 2, "Weekly", 9);
        add("loan: flat at 100 % over 600 months", "loan", "Flat", 999.99, 100, 600, "Monthly", 600);
        add("loan: flat 37 % over 599 months", "loan", "Flat", 1234.56, 37, 599, "Monthly", 599);
        add("loan: flat 7.77 over 600 months", "loan", "Flat", 7.77, 100, 600, "Monthly", 600);
        add("loan: no interest, weekly", "loan", "None", 100, 0, 5, "Weekly", 22);
    }

    void plansMatchTheStandardFormulas()
    {
        QFETCH(QString, kind);
        QFETCH(QString, method);
        QFETCH(double, principal);
        QFETCH(double, rate);
        QFETCH(int, term);
        QFETCH(QString, frequency);
        QFETCH(int, lines);

        QList<PlanLine> plan;
        double periodicRate = 0.0;
        double totalInterest = 0.0; // of a flat plan: what its terms charge
        if (kind == QLatin1String("installment")) {
            EmiCalculator::Input in;
            in.saleTotal = principal;
            in.method = EmiCalculator::methodFromString(method);
            in.annualRatePercent = rate;
            in.installmentCount = term;
            in.frequency = planFrequency(frequency);
            in.customIntervalDays = 10;
            in.firstDueDate = QDate(2026, 1, 31);
            const EmiCalculator::ScheduleResult r = EmiCalculator::generate(in);
            QVERIFY2(r.ok, qPrintable(r.error));
            const double perYear = EmiCalculator::periodsPerYear(in.frequency, in.customIntervalDays);
            periodicRate = rate / 100.0 / perYear;
            totalInterest = r.totalInterest;
            if (method == QLatin1String("Flat"))
                QCOMPARE(planCents(totalInterest), planCents(principal * rate / 100.0 * term / perYear));
            qint64 interestCents = 0;
            for (const EmiCalculator::InstallmentLine& l : r.lines) {
                plan.append({l.principalDue, l.interestDue, l.amountDue});
                interestCents += planCents(l.interestDue);
            }
            QCOMPARE(interestCents, planCents(r.totalInterest));
            QCOMPARE(planCents(r.totalPayable), planCents(principal) + planCents(r.totalInterest));
            QCOMPARE(planCents(r.finalInstallment), planCents(plan.last().amount));
        } else {
            LoanService::LoanInput in;
            in.principal = principal;
            in.interestRate = rate;
            in.interestMethod = method;
            in.tenureMonths = term;
            in.frequency = frequency;
            in.loanDate = QDate(2026, 1, 31);
            periodicRate = rate / 100.0 / planLoanPeriods(frequency);
            totalInterest = LoanRules::r2(rate * principal / 100.0 * (term / 12.0));
            for (const LoanService::ScheduleRow& row : LoanService::buildSchedule(in))
                plan.append({row.principal, row.interest, LoanRules::r2(row.principal + row.interest)});
        }

        // Exactly the lines asked for, every one of them a payment, none below zero, and
        // together the principal to the cent.
        QCOMPARE(plan.size(), lines);
        qint64 principalCents = 0;
        qint64 interestCents = 0;
        for (int k = 0; k < plan.size(); ++k) {
            QVERIFY2(plan[k].principal >= 0 && plan[k].interest >= 0,
                     qPrintable(QStringLiteral("line %1: %2 + %3").arg(k + 1).arg(plan[k].principal).arg(plan[k].interest)));
            QVERIFY2(plan[k].amount >= 0.01, qPrintable(QStringLiteral("line %1 asks for nothing").arg(k + 1)));
            principalCents += planCents(plan[k].principal);
            interestCents += planCents(plan[k].interest);
        }
        QCOMPARE(principalCents, planCents(principal));

        if (method == QLatin1String("Reducing")) {
            const PlanFormulas f{principal, periodicRate, lines};
            const PlanLongDouble pmt = f.pmt();
            constexpr PlanLongDouble slack = 1e-7L;
            qint64 repaid = 0;
            for (int k = 1; k <= lines; ++k) {
                const PlanLine& l = plan[k - 1];
                const QString at = QStringLiteral("line %1 of %2: %3 + %4, pmt %5, ppmt %6, ipmt %7")
                                       .arg(k)
                                       .arg(lines)
                                       .arg(l.principal, 0, 'f', 2)
                                       .arg(l.interest, 0, 'f', 2)
                                       .arg(double(pmt), 0, 'f', 4)
                                       .arg(double(f.ppmt(k)), 0, 'f', 4)
                                       .arg(double(f.ipmt(k)), 0, 'f', 4);
                repaid += planCents(l.principal);
                // The balance left after the line is the exact balance, rounded to cents.
                const PlanLongDouble left = PlanLongDouble(planCents(principal) - repaid) / 100.0L;
                QVERIFY2(std::fabs(left - f.balance(k)) <= 0.005L + slack,
                         qPrintable(at + QStringLiteral(", left %1, balance %2").arg(double(left)).arg(double(f.balance(k)))));
                QVERIFY2(std::fabs(l.principal - f.ppmt(k)) <= 0.01L + slack, qPrintable(at));
                // Every line, the last one too, is the level payment to the cent.
                QVERIFY2(std::fabs(l.amount - pmt) <= 0.01L + slack, qPrintable(at));
                if (k < lines)
                    QVERIFY2(std::fabs(l.interest - f.ipmt(k)) <= 0.015L + slack, qPrintable(at));
                else
                    QVERIFY2(std::fabs(l.interest - f.ipmt(k)) <= 0.005L + slack, qPrintable(at));
            }
            // The interest of the plan is the annuity's, but for the rounding of the payment.
            const PlanLongDouble exactInterest = pmt * lines - principal;
            QVERIFY2(std::fabs(PlanLongDouble(interestCents) / 100.0L - exactInterest) <= 0.005L * lines + 0.01L,
                     qPrintable(QStringLiteral("interest %1, annuity %2").arg(interestCents / 100.0).arg(double(exactInterest))));
            return;
        }

        QCOMPARE(interestCents, planCents(method == QLatin1String("None") ? 0.0 : totalInterest));
        if (kind == QLatin1String("loan")) {
            // Even shares of the principal and of the interest: the running totals never
            // stray a cent from the exact running shares.
            PlanLongDouble principalSoFar = 0;
            PlanLongDouble interestSoFar = 0;
            for (int k = 1; k <= lines; ++k) {
                principalSoFar += plan[k - 1].principal;
                interestSoFar += plan[k - 1].interest;
                QVERIFY2(std::fabs(principalSoFar - PlanLongDouble(principal) * k / lines) < 0.01L + 1e-9L,
                         qPrintable(QStringLiteral("principal after line %1: %2").arg(k).arg(double(principalSoFar))));
                QVERIFY2(std::fabs(interestSoFar - PlanLongDouble(totalInterest) * k / lines) < 0.01L + 1e-9L,
                         qPrintable(QStringLiteral("interest after line %1: %2").arg(k).arg(double(interestSoFar))));
            }
        } else {
            // A contract pays the same installment every time; the last one takes what the
            // rounding of that installment left.
            const double regular = EmiCalculator::money((principal + totalInterest) / lines);
            for (int k = 0; k + 1 < lines; ++k)
                QCOMPARE(planCents(plan[k].amount), planCents(regular));
            QCOMPARE(planCents(plan.last().amount),
                     planCents(principal) + planCents(totalInterest) - (lines - 1) * planCents(regular));
        }
    }

    // What a flat loan of one taka over five years used to end with: a last line of
    // minus 18 paisa, and a loan read "Closed" with nine installments open.
    void aSmallFlatLoanNeverOwesBelowNothing()
    {
        LoanService::LoanInput in;
        in.principal = 1.0;
        in.interestRate = 0;
        in.interestMethod = QStringLiteral("None");
        in.tenureMonths = 60;
        in.frequency = QStringLiteral("Monthly");
        in.loanDate = QDate(2026, 1, 31);
        const QList<LoanService::ScheduleRow> plan = LoanService::buildSchedule(in);
        QCOMPARE(plan.size(), 60);
        qint64 cents = 0;
        for (const LoanService::ScheduleRow& row : plan) {
            QVERIFY2(row.principal >= 0.01 && row.principal <= 0.02, qPrintable(QString::number(row.principal)));
            cents += planCents(row.principal);
        }
        QCOMPARE(cents, 100);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstRepaymentPlans)
#include "tst_repaymentplans.moc"
