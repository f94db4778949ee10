#pragma once

#include <QSqlDatabase>
#include <QString>

namespace Variant {

// A size and colour line travels with its variant's SKU. Earlier pulls did not look for a
// variant by it and made a product of its own for each such SKU ("Kurti (L / Red)", no
// variants, its own stock), which the document lines then pointed at. Run at open, once a
// file, after the branch tables are in place: each such product's lines, stock movements,
// serials and stock become its variant's (the variant's product's branch stock rises by
// the same amount, so it stays the sum of its variants) and the product is removed. All
// or nothing; *mended (when given) receives how many products were folded in.
bool mendShadowProducts(QSqlDatabase db, int* mended = nullptr, QString* err = nullptr);

} // namespace Variant
