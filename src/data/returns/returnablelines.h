#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVariantMap>

// Returnable lines narrowed to one invoice, for a return started from that invoice: the
// same records as DatabaseManager::getReturnableSaleLines, read for the one sale only, so
// opening a return costs that sale's lines whatever the customer's history holds.
namespace ReturnableLines {

// Empty for an empty id and for a sale outside the user's branch scope.
QList<QVariantMap> ofSale(const QString& saleId);
// The same records as DatabaseManager::getReturnablePurchaseLines for the one purchase;
// empty for an empty id and for a purchase outside the current branch.
QList<QVariantMap> ofPurchase(const QString& purchaseId);

} // namespace ReturnableLines

namespace ReturnableLines {

// Hints of the medicine batches each sold line drew on and has not given back yet, for
// the serial-less lines of the given sales: "batch exp date (qty)", earliest expiry first,
// at most four per sale and item. Keyed by saleKey(). One statement per 400 sales.
QString saleKey(const QString& saleId, int itemId);
QHash<QString, QStringList> saleBatchHints(const QStringList& saleIds);

// The batches of an item with saleable stock, one entry per batch and warehouse, earliest
// expiry first, at most 30: `id` (batch id), `batch_no`, `expiry_date`, `qty_good`.
QList<QVariantMap> purchaseBatchChoices(int itemId);

} // namespace ReturnableLines
