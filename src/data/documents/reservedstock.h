#pragma once

#include <QHash>
#include <QList>

// What open sale orders hold of many products at once, for lists that show it beside
// each product's stock: one grouped read instead of one read a product.
namespace ReservedStock {

// Reserved quantity (ordered plus bonus) of each given product on the open sale orders
// of the branches the user works in, as the single-product read counts it; a product
// nothing reserves is absent. Empty when the ids are empty or the read fails.
QHash<int, double> reservedByItem(const QList<int>& itemIds);

} // namespace ReservedStock
