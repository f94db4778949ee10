#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"

#include <algorithm>
#include <cmath>

namespace {

struct LoanPlanShape
{
    int count = 1;
    int monthStep = 1; // 0 for weekly steps
    int periodsPerYear = 12;
    QDate firstDue;
};

// How a frequency turns into installments; an unknown one is planned monthly.
LoanPlanShape loanPlanShape(const LoanService::LoanInput& in, int tenure)
{
    using namespace LoanRules;
    LoanPlanShape shape;
    QDate derived = in.loanDate.addMonths(1);
    if (in.frequency == QLatin1String(kFreqQuarterly)) {
        shape.count = std::max(1, tenure / 3);
        shape.monthStep = 3;
        shape.periodsPerYear = 4;
        derived = in.loanDate.addMonths(3);
    } else if (in.frequency == QLatin1String(kFreqWeekly)) {
        shape.count = std::max(1, static_cast<int>(std::round(52.0 * tenure / 12.0)));
        shape.monthStep = 0;
        shape.periodsPerYear = 52;
        derived = in.loanDate.addDays(7);
    } else if (in.frequency == QLatin1String(kFreqOneTime)) {
        shape.count = 1;
        derived = in.loanDate.addMonths(std::max(1, tenure));
    } else {
        shape.count = std::max(1, tenure);
    }
    shape.firstDue = in.firstDueDate.isValid() ? in.firstDueDate : derived;
    return shape;
}

} // namespace

namespace LoanService {

QList<ScheduleRow> buildSchedule(const LoanInput& in)
{
    using namespace LoanRules;
    QList<ScheduleRow> rows;
    if (in.principal <= kLoanEps || !frequencyHasSchedule(in.frequency) || !in.loanDate.isValid())
        return rows;
    const int tenure = std::max(0, in.tenureMonths);
    const bool hasInterest = in.interestMethod != QLatin1String(kMethodNone) && in.interestRate > 0.0;
    const bool oneTime = in.frequency == QLatin1String(kFreqOneTime);
    const LoanPlanShape shape = loanPlanShape(in, tenure);
    const int n = shape.count;

    QList<double> principalParts;
    QList<double> interestParts;
    if (!oneTime && in.interestMethod == QLatin1String(kMethodReducing) && in.interestRate > 0.0) {
        const double r = in.interestRate / 100.0 / shape.periodsPerYear;
        const double growth = std::pow(1.0 + r, n);
        const double emi = in.principal * r * growth / (growth - 1.0);
        double balance = in.principal;
        for (int i = 0; i < n; ++i) {
            const double interest = r2(balance * r);
            double part = i == n - 1 ? balance : r2(emi - interest);
            if (part > balance)
                part = balance;
            principalParts.append(r2(part));
            interestParts.append(interest);
            balance = r2(balance - part);
        }
    } else {
        const double years = tenure >= 1 ? tenure / 12.0
                                         : std::max<qint64>(0, in.loanDate.daysTo(shape.firstDue)) / 365.0;
        const double totalInterest = hasInterest ? r2(in.interestRate * in.principal / 100.0 * years) : 0.0;
        double principalSum = 0.0;
        double interestSum = 0.0;
        for (int i = 0; i < n - 1; ++i) {
            const double p = r2(in.principal / n);
            const double interest = r2(totalInterest / n);
            principalParts.append(p);
            interestParts.append(interest);
            principalSum += p;
            interestSum += interest;
        }
        // Every rounding difference lands on the last installment, so the parts add up
        // to the loan and its interest exactly.
        principalParts.append(r2(in.principal - principalSum));
        interestParts.append(r2(totalInterest - interestSum));
    }

    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        ScheduleRow row;
        row.seq = i + 1;
        // Steps count from the first due date, so a short month moves one date only.
        row.due = oneTime ? shape.firstDue
                  : shape.monthStep > 0 ? shape.firstDue.addMonths(i * shape.monthStep)
                                        : shape.firstDue.addDays(7 * i);
        row.principal = principalParts.at(i);
        row.interest = interestParts.at(i);
        rows.append(row);
    }
    return rows;
}

} // namespace LoanService
