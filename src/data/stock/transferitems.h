#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// The products a branch can send to another branch: active, neither services nor
// serial-tracked, with more than 0.0001 in stock at that branch, whether or not they are
// assigned to the branch the user has selected.
namespace TransferItems {

// One page of them in name order, matched as the product list matches a search (name,
// SKU, barcode, model, item code, serials and variant codes). Each record is an item
// record as the product list gives it, with `stock` and the three prices of
// `sourceBranchId` (a price the branch does not hold keeps the catalogue's). Empty for a
// branch id below 1, a branch the user may not read, or a limit below 1.
QList<QVariantMap> sourcePage(int sourceBranchId, const QString& search, int limit);

} // namespace TransferItems
