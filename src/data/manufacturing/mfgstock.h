#pragma once

#include <QString>

class QSqlDatabase;

// Raw-material stock is what the material's rows of the stock ledger in one branch add up
// to: its quantity, and its value, every row moving value at the unit cost it carries (a
// receipt at what it came in at, an issue at what the production, the kitchen or the
// supplier return took it out at). Both are read from the sums the ledger's triggers keep
// (MfgStockSums); on the posting's own connection they see the rows its open transaction
// has written.
namespace MfgStock {

// Receipts minus issues of `code` in `branchId`; negative when more was issued than
// received. 0 for a branch id of 0 or less, an unknown code, or a failed read.
double onHand(const QSqlDatabase& db, const QString& code, int branchId);

// What the stock of `code` in `branchId` is worth: what came in at its own costs less what
// went out at the costs it carried. 0 as onHand() is.
double heldValue(const QSqlDatabase& db, const QString& code, int branchId);

// The moving average cost per unit of `code` in `branchId`, the one every reader values
// raw stock at and a production prices its materials at: the value held over the quantity
// held, so an issue at it leaves it where it is and a receipt moves it by its own cost.
// 0 without stock (0.0001 or less), for a branch id of 0 or less, or on a failed read.
double movingAverageCost(const QSqlDatabase& db, const QString& code, int branchId);

// The value one ledger row (alias `l`) adds to its material's stock, as the kept sums add
// it: a receipt's quantity at its cost less an issue's at its cost.
QString rowValueSql(const QString& l);

// heldValue() and movingAverageCost() as SQL over a row of the kept sums (alias `s`,
// mfg_stock_sums), for the lists and reports that read a page of materials at once; a
// material without a row there holds nothing.
QString keptValueSql(const QString& s);
QString keptAverageSql(const QString& s);

} // namespace MfgStock
