// The invoice form's customer pricing rules and small text helpers.

#include "pages/sales/saleswidget_form_p.h"

#include "data/databasemanager.h"

#include <QComboBox>

namespace SalesForm {

double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId)
{
    std::optional<double> own;
    const int id = item.value(QStringLiteral("id")).toInt();
    if (!customerId.isEmpty() && id > 0) {
        const double price = DatabaseManager::instance().getCustomerProductPrice(customerId, id);
        if (price >= 0)
            own = price;
    }
    return CustomerPricing::unitPrice(item, wholesale, own);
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
