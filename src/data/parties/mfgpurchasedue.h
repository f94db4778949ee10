#pragma once

#include <QString>

// Paying the open due of one material purchase from a money account: the posting, the
// payment row and the purchase's paid and due figures commit together with their outbox
// records, or nothing changes.
namespace MfgPurchaseDue {

// True when a material purchase of exactly this number exists, in any branch or status.
bool isMfgPurchaseNo(const QString& purchaseNo);

// Pays `amount` of the current branch's purchase `purchaseNo` out of `accountId`. The
// payment's reference is the number followed by "-PAY" and the payment's count. False with
// the reason in `err`.
bool payMfgPurchaseDue(const QString& purchaseNo, double amount, const QString& method, int accountId,
                       QString* err = nullptr);

// Inside the caller's transaction: the payment row of a purchase of `branchId` (with its
// branch where the table keeps one), and the purchase and the payment queued for the other
// devices. False with the reason in `err`; the caller then rolls back.
bool recordPayment(const QString& purchaseNo, const QString& date, double amount, const QString& method,
                   int accountId, const QString& payRef, int branchId, QString* err = nullptr);

} // namespace MfgPurchaseDue
