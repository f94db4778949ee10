#include "pages/shared/customerpricing.h"

#include "data/databasemanager.h"

namespace CustomerPricing {

bool isWholesaleCustomerType(const QString& customerType)
{
    return customerType.contains(QLatin1String("Wholesale"), Qt::CaseInsensitive);
}

double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId)
{
    const int id = item.value(QStringLiteral("id")).toInt();
    if (!customerId.isEmpty() && id > 0) {
        const double own = DatabaseManager::instance().getCustomerProductPrice(customerId, id);
        if (own >= 0)
            return own;
    }
    const double wholesalePrice = item.value(QStringLiteral("wholesale_price")).toDouble();
    if (wholesale && wholesalePrice > 0.0001)
        return wholesalePrice;
    return item.value(QStringLiteral("sale_price")).toDouble();
}

} // namespace CustomerPricing
