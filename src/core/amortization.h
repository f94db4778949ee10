#pragma once

#include <QList>

// How a repayment plan splits its money into cent lines. Installment contracts and loans
// both plan with these, so a schedule of either stays true however long the term and
// however high the rate: the lines follow the exact figures and never pile the rounding of
// one line onto the next.
namespace Amortization {

struct Line
{
    double principal = 0.0;
    double interest = 0.0;
};

// The exact level payment that repays `principal` over `count` periods at `periodicRate`
// (0.01 is 1 % a period, above 0), unrounded.
double levelPayment(double principal, double periodicRate, int count);
// What is left of `principal` after `paid` exact level payments, unrounded.
double remainingBalance(double principal, double periodicRate, int count, int paid);

// The reducing-balance plan in cents: `count` lines whose principal follows the exact
// balance (line k repays the rounded balance before it less the rounded balance after it),
// every line but the last charging the level payment rounded to cents less that principal,
// the last repaying what is left with its own interest. Empty for a count below 1, a
// principal below a cent or a rate that is not above 0.
QList<Line> levelPlan(double principal, double periodicRate, int count);

// `total` in `count` cent parts that add up to it exactly: each the even share rounded to
// cents, except that a part where the running total would come a cent or more away from
// the exact running share takes a cent less (or more), and the last part what is left.
// No part is negative for a total of 0 or more.
QList<double> evenParts(double total, int count);

} // namespace Amortization
