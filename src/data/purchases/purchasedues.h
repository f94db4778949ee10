#pragma once

#include <QString>

// Paying what is still owed on one purchase invoice. Every screen that pays one purchase's
// due comes through settlePurchaseDue, so the due, the account posting and the sync record
// are written one way only.
namespace PurchaseDues {

// Raises the purchase's paid amount by `amount` and its due discount by `discount` and,
// when money is paid through `accountId` (> 0), takes it out of that account as an outgoing
// "Purchase" posting dated `paymentDate` (yyyy-MM-dd; empty: today) under the reference
// "<purchase>-DUE" with `description` (empty: "Purchase due payment — <purchase>"), all in
// one transaction: a refused posting leaves the due as it was. The due is total - paid - the
// discounts already granted. While pulled records are applied the branch checks are the
// record's own. False with the reason in *err and nothing written.
bool settlePurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod, double discount,
                       int accountId, const QString& paymentDate, const QString& description, QString* err);

// As settlePurchaseDue, but money paid must name an account, and the posting reads
// "Supplier due payment — <supplier> (<purchase>)".
bool payPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod, double discount,
                    int accountId, const QString& paymentDate, QString* err = nullptr);

} // namespace PurchaseDues
