#pragma once

// Helpers shared by the invoice form's source files only: tolerances, the customer pricing
// rules and the one call of the stored-sale update. The widget factories are SalesStyle's.

#include "pages/shared/customerpricing.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class QComboBox;

namespace SalesForm {

// Money tolerance of the form: an amount above it counts as present.
constexpr double kMoneyEps = 0.009;
// A paid amount moved further than this from the automatic value was changed by the user.
constexpr double kPaidEditEps = 0.005;
constexpr double kStockEps = 1e-6;

// The customer price rule shared with the point of sale.
using CustomerPricing::effectiveUnitPrice;
using CustomerPricing::isWholesaleCustomerType;

struct CustomerContext
{
    QString customerId;
    bool wholesale = false;
};
// The customer picked in the combo box (index 0 is the walk-in entry).
CustomerContext customerContext(const QComboBox* comboCustomer);

// "A1, B2" or "A1,,B2" into its parts; `trim` also trims each part and drops the blanks.
QStringList splitSerials(const QString& text, bool trim);

} // namespace SalesForm

namespace SalesForm {

// Rewrites a stored sale through the data layer's sale update. The one place the form
// calls it, so the call can be wired where the update operation lands; until then it
// refuses with a plain message.
bool updateStoredSale(const QString& saleId, const QVariantMap& header, const QList<QVariantMap>& lines,
                      QString* err);

} // namespace SalesForm
