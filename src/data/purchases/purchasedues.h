#pragma once

#include <QString>

// Paying what is still owed on one purchase invoice.
namespace PurchaseDues {

// Raises the purchase's paid amount by `amount` and its due discount by `discount` and,
// when money is paid, takes it out of `accountId` as an outgoing "Purchase" posting dated
// `paymentDate` (yyyy-MM-dd; empty: now) under the reference "<purchase>-DUE", all in one
// transaction: a refused posting leaves the due as it was. The due is total - paid - the
// discounts already granted. False with the reason in *err and nothing written.
bool payPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod, double discount,
                    int accountId, const QString& paymentDate, QString* err = nullptr);

} // namespace PurchaseDues
