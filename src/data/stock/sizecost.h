#pragma once

// What a size and colour of a product costs in a branch: the one cost its stock is carried
// at, its sales take as their cost of goods, and its returns come back at. A size keeps its
// own branch cost where it has one (what it was bought at there: its stock in and purchases
// keep it as their running average), else its product's cost in the branch, else the cost
// set on the size itself. The product's stock is its sizes' stock: a product kept by size
// is worth what its sizes are, each at its own cost.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace SizeCost {

// Whether the file keeps sizes (the variant tables): without them nothing is a size.
bool kept(const QSqlDatabase& db);
bool kept(const QStringList& tables);

// The cost as SQL: `variant` and `branch` are expressions of the size's id and the branch's,
// `productCost` the product's cost in that branch (NULL when the product has no branch row).
QString unitCostSql(const QString& variant, const QString& branch, const QString& productCost);

// The sizes' stock in the view ("ib": the branch condition on the products' branch rows)
// at their own cost, less the same stock at their products' cost: what a stock value read
// at the products' cost adds to come to the sizes'. A term (a sub-select) to read beside
// other figures of one statement, for a file that keeps them.
QString valueBeyondProductCostSql(const QString& itemBranches);
// The same for one product's stock: the sizes of product `item` held in branch `branch` (in
// warehouse `warehouse`, when given) at their own cost, less the same stock at `price`, the
// product's cost there. SQL terms of the outer statement, read from the product's sizes
// outward; for a file that keeps sizes.
QString valueBeyondProductCostOfSql(const QString& item, const QString& branch, const QString& price,
                                    const QString& warehouse = QString());

// A size's stock moved by `delta` at `unitCost` in a branch that held `heldBefore` of it,
// as the cost replay counts the product's movement of that type and note (ItemCost): what
// comes in at a cost (its opening stock, a stock in, a purchase, stock found, a return)
// makes the size's branch cost the average of what it held and what came in; what is taken
// back at its own cost (goods sent back to their supplier, stock counted down) takes that
// value out and leaves the rest its value; a sale leaves the cost as it was, as does what
// comes in at no cost.
// Whether such a movement changes what the size costs (the rest leave it as it was).
bool changesCost(double delta, double unitCost, const QString& movement, const QString& note);
bool moved(const QSqlDatabase& db, int variantId, int branchId, double heldBefore, double delta, double unitCost,
           const QString& movement, const QString& note, QString* err);

} // namespace SizeCost
