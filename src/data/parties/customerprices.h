#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// A customer's own unit prices of products, charged instead of the product's price by the
// point of sale and the sales form (DatabaseManager::getCustomerProductPrice reads them).
// They hold in every branch and stay on this device: nothing here is queued for sync.
// A write for a customer or product that does not exist fails on its foreign key.
namespace CustomerPrices {

// The customer's prices with the product's item_name, sku, item_code, sale_price and
// wholesale_price, by product name.
QList<QVariantMap> getCustomerProductPrices(const QString& customerId);
// Writes the price again when one is stored (created_at kept). False with the reason in
// DatabaseManager::lastError().
bool setCustomerProductPrice(const QString& customerId, int itemId, double price, const QString& notes);
// True also when no price was stored; false with the reason in lastError() when the
// statement failed.
bool removeCustomerProductPrice(const QString& customerId, int itemId);
bool clearCustomerProductPrices(const QString& customerId);

} // namespace CustomerPrices
