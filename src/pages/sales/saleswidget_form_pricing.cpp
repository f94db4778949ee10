// The invoice form's customer pricing rules and small text helpers.

#include "pages/sales/saleswidget_form_p.h"

#include "data/databasemanager.h"

#include <QComboBox>

namespace SalesForm {

bool isWholesaleCustomerType(const QString& customerType)
{
    return customerType.contains(QStringLiteral("wholesale"), Qt::CaseInsensitive);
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

CustomerContext customerContext(const QComboBox* comboCustomer)
{
    CustomerContext ctx;
    if (comboCustomer && comboCustomer->currentIndex() > 0)
        ctx.customerId = comboCustomer->currentData(Qt::UserRole).toString();
    if (!ctx.customerId.isEmpty()) {
        const QVariantMap c = DatabaseManager::instance().getCustomer(ctx.customerId);
        ctx.wholesale = isWholesaleCustomerType(c.value(QStringLiteral("customer_type")).toString());
    }
    return ctx;
}

QStringList splitSerials(const QString& text, bool trim)
{
    QStringList out;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString p = trim ? part.trimmed() : part;
        if (!p.isEmpty())
            out.append(p);
    }
    return out;
}

} // namespace SalesForm
