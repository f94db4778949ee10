#include "pages/shared/customerpricing.h"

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

} // namespace CustomerPricing
