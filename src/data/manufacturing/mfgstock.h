#pragma once

#include <QString>

class QSqlDatabase;

// Raw-material stock is what the material's rows of the stock ledger in one branch add up
// to. The stock is read from the sums the ledger's triggers keep (MfgStockSums), the
// moving average from the material's own rows through the (material, branch) index; on
// the posting's own connection both see the rows its open transaction has written.
namespace MfgStock {

// Receipts minus issues of `code` in `branchId`; negative when more was issued than
// received. 0 for a branch id of 0 or less, an unknown code, or a failed read.
double onHand(const QSqlDatabase& db, const QString& code, int branchId);

// The moving average cost per unit of `code` in `branchId`: the rows in their order,
// receipts adding their quantity at their own cost, issues taking value away at the
// average of the moment; neither stock nor value goes below 0, so an issue of more than
// the stock empties the value and the next receipt starts afresh at its own cost.
// 0 without stock (0.0001 or less), for a branch id of 0 or less, or on a failed read.
double movingAverageCost(const QSqlDatabase& db, const QString& code, int branchId);

} // namespace MfgStock
