#pragma once

#include <QString>

// The largest figures one form, one plan or one record of another device may carry, and the
// one check that refuses the rest. A figure beyond them is a typing slip, a damaged record
// or a hostile one: the plans built on it overflow their cent counts, the kept sums cannot
// hold it, and no shop ever handles such an amount in one document.
namespace FigureLimits {

// The largest amount of money: what every money box of the program takes at most.
inline constexpr double kLargestAmount = 1e12;
// Annual interest, in percent: an installment contract takes up to 1000 %, a loan up to
// the loan form's 100 %.
inline constexpr double kLargestInstallmentRatePercent = 1000.0;
inline constexpr double kLargestLoanRatePercent = 100.0;

// Empty when `value` is a finite number from `least` to `largest`; otherwise the message of
// `field` (its name as the user reads it, "Loan amount"): "<field> must be a number.",
// "<field> cannot be negative." (for a least of 0), "<field> cannot be below <least>." or
// "<field> cannot be more than <largest><unit>.".
QString refusal(const QString& field, double value, double least, double largest, const QString& unit = QString());

// An amount of money from 0 to kLargestAmount.
inline QString amountRefusal(const QString& field, double value)
{
    return refusal(field, value, 0.0, kLargestAmount);
}

// An annual rate in percent from 0 to `largestPercent`.
inline QString ratePercentRefusal(const QString& field, double value, double largestPercent)
{
    return refusal(field, value, 0.0, largestPercent, QStringLiteral(" %"));
}

} // namespace FigureLimits
