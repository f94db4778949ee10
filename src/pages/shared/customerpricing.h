#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The price rule of a sale for the customer on it, one for the point of sale and the
// invoice form alike; each asks the customer's own price of the item in its own way.
namespace CustomerPricing {

// A customer type holding "Wholesale" in any letter case.
bool isWholesaleCustomerType(const QString& customerType);

// The price of one base unit: the customer's own price of the item when there is one
// (0 included), else the wholesale price for a wholesale customer when above 0.0001, else
// the sale price.
double unitPrice(const QVariantMap& item, bool wholesale, std::optional<double> ownPrice);

} // namespace CustomerPricing
