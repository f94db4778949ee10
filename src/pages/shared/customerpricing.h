#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The price rule of a sale for the customer on it, one for the point of sale and the
// invoice form alike.
namespace CustomerPricing {

// A customer type holding "Wholesale" in any letter case.
bool isWholesaleCustomerType(const QString& customerType);

// The price of one base unit: the customer's own price of the item when there is one
// (0 included), else the wholesale price for a wholesale customer when above 0.0001, else
// the sale price. For callers that already read the customer's own prices in one go.
double unitPrice(const QVariantMap& item, bool wholesale, std::optional<double> ownPrice);

// The same rule with the customer's own price of this one item read from the database.
double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId);

} // namespace CustomerPricing
