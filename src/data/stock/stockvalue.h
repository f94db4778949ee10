#pragma once

// What stock is worth, by the one rule the balance sheet values it with: a product's stock at
// its cost in its branch, a medicine's good units at what their batches cost
// (SellableStock::valueBeyondPrice), each size and colour at its own cost
// (SizeCost::valueBeyondProductCostOfSql). Every reader of a product's stock value (the
// stock reports, the warehouse page and reports, the stock report's cards, the companion's
// stock lists and tables) values a row by heldSql, a brand model's stock at its product's
// unit cost (unitCost); the sheet, the Business Summary and the opening page add the same
// terms up over the view (BusinessSummaryReads::stockValue).

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace StockValue {

// The value of `qty` units of product `item` held in branch `branch` (in warehouse
// `warehouse`, when given) whose cost there is `price`; and what one of them costs on
// average, that value over the quantity (`price` itself where nothing is held or nothing
// is valued apart). SQL terms of the outer statement.
QString heldSql(const QSqlDatabase& db, const QString& qty, const QString& item, const QString& branch,
                const QString& price, const QString& warehouse = QString());
QString unitCostSql(const QSqlDatabase& db, const QString& qty, const QString& item, const QString& branch,
                    const QString& price, const QString& warehouse = QString());

// A product's stock in one branch and what it is worth there.
struct Held
{
    double qty = 0;
    double value = 0;
};

// Per product of `itemIds` and per branch it is assigned to, its stock and value there
// (heldSql): one statement through the branch rows' item index.
QHash<int, QHash<int, Held>> byBranch(const QSqlDatabase& db, const QList<int>& itemIds);
// What of those the branch view holds: the current branch's, every branch's for an owner or
// admin in All Branches, none for anyone else there.
Held inView(const QHash<int, Held>& branches);
// What one unit of `held` costs, its value over its quantity; `price` where none is held.
double unitCost(const Held& held, double price);

} // namespace StockValue
