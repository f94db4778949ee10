// The invoice form's customer context and small text helpers.

#include "pages/sales/saleswidget_form_p.h"

#include "data/databasemanager.h"

#include <QComboBox>

namespace SalesForm {

// Entry 0 is treated as no customer, so it, an empty combo (index -1) and a null combo leave
// customerId empty and skip the lookup that decides wholesale.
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

// Empty pieces are dropped after any trimming: "A1, ,B2" gives A1 and B2 with trim on, while with
// trim off the lone space stays as an entry.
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
