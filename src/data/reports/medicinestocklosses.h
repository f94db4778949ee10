#pragma once

#include <QSqlDatabase>
#include <QString>

// What a pharmacy's own counts and its batches sold beyond what they held make of its
// stock, as the profit and loss reads it, so the books follow the medicines' stock value
// (SellableStock) whatever happened to their batches:
//
//  - a count under Batch & Expiry ("ADJUSTMENT" movements of no document): the units
//    found short are a loss at their batch's cost, those found over a gain;
//  - units a count found missing from a batch that were sold beyond another
//    ("SOLD_BEYOND"): a loss at the cost of the batch they came off;
//  - units sold beyond a batch (the shortfall its ledger keeps): their sale's cost of goods
//    took them at that batch's cost, for units the batch no longer had, which is taken
//    back; those units came off what the medicine had left in the warehouse, which is the
//    loss, at what is left's cost (taken evenly from its batches, as the stock value takes
//    them), for as long as no count has found them missing from a batch there.
namespace MedicineStockLosses {

// What the units sold beyond a batch cost beyond what their sales' lines say (the lines
// took them at that batch's cost): the last two kinds above, rows "day", "item_id",
// "warehouse_id", "conflict_id" (the shortfall a row takes back, NULL for the others) and
// "v" (a cost added, negative for one taken back) of the batch movements of the branches
// `movementScope` keeps. Every reader of a profit or a cost of goods adds them to the cost of
// its sales, as the books do, so each reads the profit the books read: by medicine (the
// Medicine Profit and the medicines' sales reports, the Pharmacy Dashboard), or by the sale
// they belong to (soldBeyondBySaleSql: every reader that lists sales or their lines).
QString soldBeyondRowsSql(const QString& movementScope);
// Those rows summed by medicine over a period: "item_id", "v"; binds the period's first day
// and the day after its last ("yyyy-MM-dd").
QString soldBeyondByItemSql(const QString& movementScope);
// The same rows of a period, each given to the sales it belongs to: "day", "item_id",
// "sale_id" and "v". What a movement took beyond its batch is taken back from its own sale;
// what those units came off (and what a count later found of them) is shared by every sale
// that took units beyond the medicine's batches in that warehouse, by the units each took
// beyond. Every branch's: a reader joins the sales it reads ("sales" by "sale_id") under its
// own branch condition. A unit taken beyond by another movement than a sale (a transfer, a
// return to the supplier) belongs to no sale. Binds the period's first day and the day after
// its last.
QString soldBeyondBySaleSql();
// Those of each sale over a period: "sale_id", "v". Binds the period's two bounds.
QString soldBeyondOfSalesSql();
// Whether any unit was ever sold beyond a batch on the file `db` is open on (the file keeps
// the pharmacy's tables and a shortfall of a batch's good stock): a reader that would read
// the rows above apart from its own reads them only then.
bool anySoldBeyond(const QSqlDatabase& db);

// The rows to add to the stock written off ("day", "v": a loss positive), each row of a
// batch movement (alias "mbm") of the branches `movementScope` keeps (a condition on
// "mbm", as DatabaseManager::branchFilterSql gives it). For a file that keeps the
// pharmacy's tables.
QString rowsSql(const QString& movementScope);

} // namespace MedicineStockLosses
