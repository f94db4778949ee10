#pragma once

#include <QString>

class QSqlDatabase;

// Paying the open due of one material purchase from a money account: the posting, the
// payment row and the purchase's paid and due figures commit together with their outbox
// records, or nothing changes.
namespace MfgPurchaseDue {

// True when a material purchase of exactly this number exists, in any branch or status.
bool isMfgPurchaseNo(const QString& purchaseNo);

// Pays `amount` of the current branch's purchase `purchaseNo` out of `accountId`, under the
// reference nextPaymentRef gives, on `paymentDate` ("yyyy-MM-dd"; empty: today). False with
// the reason in `err`.
bool payMfgPurchaseDue(const QString& purchaseNo, double amount, const QString& method, int accountId,
                       QString* err = nullptr, const QString& paymentDate = QString());

// The posting reference of the next payment (or refund) of purchase `purchaseNo`: the
// number, "-PAY" (or "-REF") and a counter above every payment and refund the number
// already has in any branch, so deleting one never makes a counter come round again. A
// purchase whose number names another device adds this device's code ("-D2"), as two
// devices may pay the same purchase before they hear of each other. Never a reference a posting or a
// payment link already carries.
QString nextPaymentRef(const QSqlDatabase& db, const QString& purchaseNo, bool refund);

// Inside the caller's transaction: the payment row of a purchase of `branchId` (with its
// branch where the table keeps one), and the purchase and the payment queued for the other
// devices. False with the reason in `err`; the caller then rolls back.
bool recordPayment(const QString& purchaseNo, const QString& date, double amount, const QString& method,
                   int accountId, const QString& payRef, int branchId, QString* err = nullptr);

} // namespace MfgPurchaseDue
