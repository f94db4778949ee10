#pragma once

#include "core/amortization.h"
#include "core/figurelimits.h"
#include "core/money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

// Turns the terms of an installment contract into a dated repayment schedule. Pure: every
// function works on its arguments alone, so pages, the contracts data and the companion
// facade may call it from any thread.
namespace EmiCalculator {

enum class InterestMethod { None = 0, Flat = 1, Reducing = 2 };

enum class PaymentFrequency { Monthly = 1, BiWeekly = 2, Weekly = 3, Quarterly = 4, CustomDays = 5 };

struct Input
{
    double saleTotal = 0.0;
    double downPayment = 0.0;
    double upfrontFees = 0.0; // added to the total payable; never financed, never bears interest
    InterestMethod method = InterestMethod::None;
    double annualRatePercent = 0.0; // 12 means 12 % a year
    int installmentCount = 0;
    PaymentFrequency frequency = PaymentFrequency::Monthly;
    int customIntervalDays = 30;
    QDate firstDueDate;
    QDate contractStartDate; // carried with the terms; the schedule does not use it
};

struct InstallmentLine
{
    int sequence = 0;
    QDate dueDate;
    double openingPrincipal = 0.0;
    double principalDue = 0.0;
    double interestDue = 0.0;
    double amountDue = 0.0;
    double closingPrincipal = 0.0;
};

struct ScheduleResult
{
    bool ok = false;
    QString error;
    InterestMethod method = InterestMethod::None;
    double financedPrincipal = 0.0;
    double totalInterest = 0.0;
    double totalPayable = 0.0; // interest + financed principal + fees; the down payment is not in it
    double regularInstallment = 0.0; // first line's amount when there are two or more lines
    double finalInstallment = 0.0;
    int installmentCount = 0;
    QList<InstallmentLine> lines;
};

// Cents, halves away from zero; a value that is not finite counts as nothing rather than
// poisoning every total it reaches.
inline double money(double value)
{
    return std::isfinite(value) ? Money::round2(value) : 0.0;
}

inline QString methodToString(InterestMethod m)
{
    switch (m) {
    case InterestMethod::Flat:
        return QStringLiteral("Flat");
    case InterestMethod::Reducing:
        return QStringLiteral("Reducing");
    default:
        return QStringLiteral("None");
    }
}

inline InterestMethod methodFromString(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("flat"))
        return InterestMethod::Flat;
    if (t == QLatin1String("reducing") || t == QLatin1String("reducing balance"))
        return InterestMethod::Reducing;
    return InterestMethod::None;
}

inline PaymentFrequency frequencyFromString(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("biweekly") || t == QLatin1String("bi-weekly"))
        return PaymentFrequency::BiWeekly;
    if (t == QLatin1String("weekly"))
        return PaymentFrequency::Weekly;
    if (t == QLatin1String("quarterly"))
        return PaymentFrequency::Quarterly;
    if (t == QLatin1String("customdays") || t == QLatin1String("custom"))
        return PaymentFrequency::CustomDays;
    return PaymentFrequency::Monthly;
}

inline double periodsPerYear(PaymentFrequency f, int customDays)
{
    switch (f) {
    case PaymentFrequency::BiWeekly:
        return 26.0;
    case PaymentFrequency::Weekly:
        return 52.0;
    case PaymentFrequency::Quarterly:
        return 4.0;
    case PaymentFrequency::CustomDays:
        return customDays > 0 ? 365.0 / customDays : 12.0;
    default:
        return 12.0;
    }
}

// Always counted from the first due date, so a schedule starting on the 31st returns to the
// 31st after a short month instead of drifting to the 28th.
inline QDate advanceDueDate(const QDate& first, PaymentFrequency f, int customDays, int step)
{
    if (!first.isValid() || step <= 0)
        return first;
    switch (f) {
    case PaymentFrequency::CustomDays:
        return first.addDays(qint64(std::max(1, customDays)) * step);
    case PaymentFrequency::Quarterly:
        return first.addMonths(3 * step);
    case PaymentFrequency::BiWeekly:
        return first.addDays(14LL * step);
    case PaymentFrequency::Weekly:
        return first.addDays(7LL * step);
    default:
        return first.addMonths(step);
    }
}

inline constexpr int kLargestCustomIntervalDays = 365;

// A figure that is no number ("NaN" read from a record or a screen) or an infinite one is
// refused with the message of its field ("Sale total must be a number."): every comparison
// with NaN is false, so it would otherwise pass each check and turn the totals into nothing.
// An amount beyond the largest one the program keeps is refused as well: the plan counts its
// cents in 64 bits, and a principal of 1e17 or more overflows them.
inline QString validate(const Input& in)
{
    if (const QString refused = FigureLimits::amountRefusal(QStringLiteral("Sale total"), in.saleTotal);
        !refused.isEmpty())
        return refused;
    if (const QString refused = FigureLimits::amountRefusal(QStringLiteral("Down payment"), in.downPayment);
        !refused.isEmpty())
        return refused;
    if (in.downPayment > in.saleTotal + 0.000000001)
        return QStringLiteral("Down payment cannot exceed sale total.");
    if (const QString refused = FigureLimits::amountRefusal(QStringLiteral("Upfront fees"), in.upfrontFees);
        !refused.isEmpty())
        return refused;
    if (in.installmentCount <= 0)
        return QStringLiteral("Installment count must be at least 1.");
    if (in.installmentCount > 600)
        return QStringLiteral("Installment count is unreasonably large.");
    if (std::isnan(in.annualRatePercent))
        return QStringLiteral("Interest rate must be a number.");
    if (in.annualRatePercent < 0)
        return QStringLiteral("Interest rate cannot be negative.");
    if (in.annualRatePercent > FigureLimits::kLargestInstallmentRatePercent)
        return QStringLiteral("Interest rate is unreasonably high.");
    if (!in.firstDueDate.isValid())
        return QStringLiteral("First due date is required.");
    if (in.frequency == PaymentFrequency::CustomDays && in.customIntervalDays < 1)
        return QStringLiteral("Custom interval days must be at least 1.");
    // Beyond a year between dues a period's interest at the highest rate no longer fits a
    // plan's cent count, and the contract form takes no more either.
    if (in.frequency == PaymentFrequency::CustomDays && in.customIntervalDays > kLargestCustomIntervalDays)
        return QStringLiteral("Custom interval days cannot be more than %1.").arg(kLargestCustomIntervalDays);
    if (money(in.saleTotal - in.downPayment) <= 0)
        return QStringLiteral("Financed principal is zero; no installments needed.");
    return QString();
}

inline ScheduleResult generate(const Input& in)
{
    ScheduleResult r;
    r.method = in.method;
    const QString err = validate(in);
    if (!err.isEmpty()) {
        r.error = err;
        return r;
    }
    const double principal = money(in.saleTotal - in.downPayment);
    const int n = in.installmentCount;
    r.financedPrincipal = principal;
    r.installmentCount = n;

    const double perYear = periodsPerYear(in.frequency, in.customIntervalDays);
    const double annual = in.annualRatePercent / 100.0;
    const bool flat = in.method == InterestMethod::Flat && annual > 0;
    const bool reducing = in.method == InterestMethod::Reducing && annual > 0;

    double upfrontInterest = 0.0;
    double regular = 0.0;
    // A reducing plan follows the exact annuity balance line by line; rounding each line
    // against the balance the previous lines left would, at long terms and high rates,
    // repay nothing for hundreds of lines or run out early and leave lines of nothing.
    QList<Amortization::Line> levelLines;
    if (flat) {
        upfrontInterest = money(principal * annual * (double(n) / perYear));
        regular = money((principal + upfrontInterest) / n);
    } else if (reducing) {
        levelLines = Amortization::levelPlan(principal, annual / perYear, n);
        // Terms that pass the checks always give a line for each installment; a plan that
        // does not is refused rather than read past its end.
        if (levelLines.size() != n) {
            ScheduleResult refused;
            refused.method = in.method;
            refused.error = QStringLiteral("No schedule can be made for these terms.");
            return refused;
        }
    } else {
        regular = money(principal / n);
    }

    const auto levelLineAt = [&](int k, double balance, double interestSoFar) {
        Amortization::Line out;
        if (k < n) {
            out.interest = flat ? std::max(0.0, std::min(money(upfrontInterest / n),
                                                         money(upfrontInterest - interestSoFar)))
                                : 0.0;
            out.principal = money(regular - out.interest);
        } else {
            out.principal = money(balance);
            if (flat)
                out.interest = std::max(0.0, money(upfrontInterest - interestSoFar));
        }
        return out;
    };

    QList<Amortization::Line> planLines = levelLines;
    if (!reducing) {
        // The level amount, the last line taking what the rounding of the others left. The
        // per-line share of a flat plan's interest is rounded up as often as down; once the
        // lines have charged the whole interest they charge no more, so the schedule adds up
        // to what the contract is owed and completes with no line left open.
        double balance = principal;
        double interestSoFar = 0.0;
        bool runsOut = false;
        planLines.reserve(n);
        for (int k = 1; k <= n; ++k) {
            Amortization::Line line = levelLineAt(k, balance, interestSoFar);
            if (line.principal > balance) {
                line.principal = balance;
                runsOut = true;
            }
            runsOut = runsOut || money(line.principal + line.interest) <= 0.0;
            balance = std::max(0.0, money(balance - line.principal));
            interestSoFar = money(interestSoFar + line.interest);
            planLines.append(line);
        }
        // A small amount over many lines: the level amount, rounded, runs out lines before the
        // end (lines of nothing, or of interest alone) or leaves the last line several of
        // them. The principal and the interest are then spread in cents over every line.
        const double lastAmount = money(planLines.last().principal + planLines.last().interest);
        if (n >= 2 && (runsOut || std::fabs(lastAmount - regular) >= regular - 0.005)) {
            const QList<double> principalParts = Amortization::evenParts(principal, n);
            const QList<double> interestParts = Amortization::evenParts(flat ? upfrontInterest : 0.0, n);
            for (int k = 0; k < n; ++k)
                planLines[k] = {principalParts.at(k), interestParts.at(k)};
        }
    }

    double balance = principal;
    double interestSoFar = 0.0;
    r.lines.reserve(n);
    for (int k = 1; k <= n; ++k) {
        InstallmentLine line;
        line.sequence = k;
        line.dueDate = advanceDueDate(in.firstDueDate, in.frequency, in.customIntervalDays, k - 1);
        line.openingPrincipal = money(balance);
        const double p = planLines.at(k - 1).principal;
        const double i = planLines.at(k - 1).interest;
        line.principalDue = p;
        line.interestDue = i;
        line.amountDue = money(p + i);
        balance = std::max(0.0, money(balance - p));
        line.closingPrincipal = balance;
        interestSoFar = money(interestSoFar + i);
        r.lines.append(line);
    }

    r.totalInterest = money(reducing ? interestSoFar : (flat ? upfrontInterest : 0.0));
    r.totalPayable = money(r.totalInterest + principal + in.upfrontFees);
    r.regularInstallment = n >= 2 ? r.lines.first().amountDue : 0.0;
    r.finalInstallment = r.lines.isEmpty() ? 0.0 : r.lines.last().amountDue;
    r.ok = true;
    return r;
}

// Terms read from a contract record (the stored row or the contract form's header).
inline Input fromMap(const QVariantMap& m)
{
    Input in;
    in.saleTotal = m.value(QStringLiteral("sale_total")).toDouble();
    in.downPayment = m.value(QStringLiteral("down_payment")).toDouble();
    in.upfrontFees = m.value(QStringLiteral("upfront_fees")).toDouble();
    in.method = methodFromString(m.value(QStringLiteral("interest_method")).toString());
    in.annualRatePercent = m.value(QStringLiteral("annual_rate")).toDouble();
    in.installmentCount = m.value(QStringLiteral("installment_count")).toInt();
    in.frequency = frequencyFromString(m.value(QStringLiteral("payment_frequency")).toString());
    const auto days = m.constFind(QStringLiteral("custom_interval_days"));
    in.customIntervalDays = days == m.constEnd() ? 30 : days->toInt();
    const QString first = m.value(QStringLiteral("first_due_date")).toString();
    in.firstDueDate = QDate::fromString(first, Qt::ISODate);
    if (!in.firstDueDate.isValid())
        in.firstDueDate = QDate::fromString(first, QStringLiteral("yyyy-MM-dd"));
    in.contractStartDate = QDate::fromString(m.value(QStringLiteral("contract_start_date")).toString(), Qt::ISODate);
    if (!in.contractStartDate.isValid())
        in.contractStartDate = in.firstDueDate;
    return in;
}

} // namespace EmiCalculator
