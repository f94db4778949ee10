#pragma once

// Goods in transit: what a stock transfer has sent out of its source and its destination
// has not taken in yet. Dispatch takes the goods out of the source branch's stock; until
// they are received (or written off as damaged or short on receipt) they are in no
// branch's stock, yet still the shop's. A view that holds both ends of a transfer (the
// whole shop, or a branch for a transfer between two of its own warehouses) counts them;
// a branch's own view keeps only what is in it.
//
// What is pending is read from the transfer's own stock movements ("Transfer OUT <no>" less
// "Transfer IN <no>") and the quantities its receipts wrote off, so the goods are in
// transit exactly while the source's stock is down and the destination's not yet up,
// whatever order a device got the records in. Each unit is valued at the purchase price
// its source branch keeps (what the goods were valued at before they left: a size's own
// cost there), or the cost written on the transfer line where the source keeps none.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace TransitStock {

// The branch conditions of a view on a transfer's two ends: conditions on "tf.branch_id"
// (its source) and "tt.branch_id" (its destination), each empty or beginning with " AND",
// as DatabaseManager::branchFilterSql gives them for the aliases "tf" and "tt".
struct View
{
    QString from;
    QString to;
    // The file keeps sizes and colours (SizeCost): a size's units travel at its own cost.
    bool sizes = false;
};

// The user's branch view (on the interface thread).
View branchView();

// A view of the branches `branchIds` (a list that shows those branches side by side):
// the goods on their way between two of them.
View amongBranches(const QList<int>& branchIds);

// One row per transfer and product with goods still on the way, as they stood before
// `before` (the day after the last day counted; invalid: now): item_id, transfer_no,
// from_branch, to_branch, qty (pending, above 0) and unit_cost (the value of one unit).
QString pendingSql(const View& view, const QDate& before = QDate());

struct Value
{
    double qty = 0;
    double value = 0;
    bool read = false;
};

// What is on the way in the view, in all, as it stood before `before` (invalid: now).
Value inView(const QSqlDatabase& db, const View& view, const QDate& before = QDate());

// Stock that crossed the view's edge as it stood before `before` (invalid: now): what came
// in from branches outside the view (what arrived, and what its receipts found damaged or
// short, which the receiving branch books as its loss) less what went out to them, each
// unit at the value it travels at (as the goods on the way are valued). Read, like the goods
// on the way, from the transfers' own movements and receipts: it follows the stock as it
// moved, whatever order a device got the records in. Nothing in a view that holds both
// ends of every transfer.
Value acrossView(const QSqlDatabase& db, const View& view, const QDate& before = QDate());

// What of product `itemId` is on the way in the view now.
Value ofItem(const QSqlDatabase& db, const View& view, int itemId);

} // namespace TransitStock
