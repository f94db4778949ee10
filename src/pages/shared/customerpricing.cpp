/*
 * Settles the price of a sale line: effectiveUnitPrice() looks up the customer's own price and
 * hands it to unitPrice(), which alone holds the order of precedence.
 */
#include "pages/shared/customerpricing.h"

#include "data/databasemanager.h"

namespace CustomerPricing {

bool isWholesaleCustomerType(const QString& customerType)
{
    return customerType.contains(QLatin1String("Wholesale"), Qt::CaseInsensitive);
}

double unitPrice(const QVariantMap& item, bool wholesale, std::optional<double> ownPrice)
{
    if (ownPrice)
        return *ownPrice;
    const double wholesalePrice = item.value(QStringLiteral("wholesale_price")).toDouble();
    if (wholesale && wholesalePrice > 0.0001)
        return wholesalePrice;
    return item.value(QStringLiteral("sale_price")).toDouble();
}

double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId)
{
    std::optional<double> own;
    const int id = item.value(QStringLiteral("id")).toInt();
    if (!customerId.isEmpty() && id > 0) {
        const double price = DatabaseManager::instance().getCustomerProductPrice(customerId, id);
        // A negative result leaves `own` empty, so the wholesale or sale price applies; 0 is kept
        // as a real price.
        if (price >= 0)
            own = price;
    }
    return unitPrice(item, wholesale, own);
}

} // namespace CustomerPricing
