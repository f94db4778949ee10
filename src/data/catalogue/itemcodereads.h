#pragma once

#include <QString>
#include <QVariantMap>

// Products found by a code typed or scanned in full, through the code indexes, so that a
// lookup costs the rows it finds and not a pass over the catalogue.
namespace ItemCodeReads {

// The active product of the product list (getAllItems' scope: the current branch's
// products, or in All Branches mode those of any branch) whose SKU equals `sku` in any
// letter case, as getAllItems' record; empty when none. Of several, the one a search for
// the same text lists first: a product with a code equal to the text as typed before the
// others, then name order (case ignored), then id.
QVariantMap listedItemBySku(const QString& sku);

} // namespace ItemCodeReads
