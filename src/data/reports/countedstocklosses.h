#pragma once

#include <QString>

// Stock counted on a page that keeps no adjustment document of its count, as the profit and
// loss reads it beside the Stock Adjustment page's counts: what a count took off is a loss
// at the cost it was counted at (the product's price in the branch where it gave none),
// what it found a gain, on the day of the count.
namespace CountedStockLosses {

// The product form's Size × Colour table saved with a size and colour's cell changed after
// it was first given (its first stock is an opening): one row ("day", "v": a loss positive)
// for each such movement of the branches `movementScope` keeps (a condition on the stock
// movements' alias "sm"), through the movements' note index.
QString sizeTableRowsSql(const QString& movementScope);

} // namespace CountedStockLosses
