#pragma once

#include <QList>
#include <QString>

// Divides a production's total cost over its finished products. `method` is
// "percentage", "weight" or "manual" (an unknown key counts as "percentage"); each value
// is the output's percent, equivalent weight or money amount. Negative values count as 0.
// Percentages and weights share the cost in proportion to the values; manual amounts are
// taken as they are. In both the last output takes what is left, so the shares always add
// up to the total cost. Nothing is rounded.
//
// No value: an empty list. No positive value: the values unchanged under "manual", else an
// empty list (callers read a missing share as 0).
QList<double> mfgAllocateCosts(double totalCost, const QString& method, const QList<double>& allocationValues);
