#pragma once

#include <QString>
#include <QVariantMap>

// The price rule of a customer, one for the point of sale and the sales form alike.
namespace CustomerPricing {

// A customer type that holds "Wholesale" in any letter case.
bool isWholesaleCustomerType(const QString& customerType);
// The price per base unit the product gets: the customer's own price (0 included), else the
// wholesale price for a wholesale customer when above 0.0001, else the sale price.
double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId);

} // namespace CustomerPricing
