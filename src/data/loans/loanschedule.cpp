#include "core/amortization.h"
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
        // The principal follows the exact annuity balance: rounding each line against the
        // balance the lines before it left repays nothing for hundreds of lines at high
        // rates and long terms, and puts the whole loan on the last one.
        for (const Amortization::Line& line :
             Amortization::levelPlan(in.principal, in.interestRate / 100.0 / shape.periodsPerYear, n)) {
            principalParts.append(line.principal);
            interestParts.append(line.interest);
        }
    } else {
        const double years = tenure >= 1 ? tenure / 12.0
                                         : std::max<qint64>(0, in.loanDate.daysTo(shape.firstDue)) / 365.0;
        const double totalInterest = hasInterest ? r2(in.interestRate * in.principal / 100.0 * years) : 0.0;
        // Even shares that add up to the loan and its interest exactly, with none below
        // zero: a small loan over many months cannot leave its last line negative.
        principalParts = Amortization::evenParts(in.principal, n);
        interestParts = Amortization::evenParts(totalInterest, n);
    }
    if (principalParts.size() != n || interestParts.size() != n)
        return rows;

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
