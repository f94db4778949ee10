#pragma once

#include "core/money.h"

#include <QString>
#include <QVariantMap>

#include <algorithm>

// What one document still owes, read alike by its list row, by every dialog that shows or
// bounds it and by the data layer that takes a collection or a payment against it, so a
// dialog never offers (or refuses) what its row does not show.
namespace DocumentDue {

// A sale or a purchase: its total less what was paid and what a collection's discount let
// go. Never below nothing: a discount left on an invoice returned whole owes
// nothing back.
inline double of(double total, double paid, double dueDiscount)
{
    return std::max(0.0, total - paid - dueDiscount);
}

// The same read from a sale's or a purchase's stored row (total, paid, due_discount).
inline double of(const QVariantMap& document)
{
    return of(document.value(QStringLiteral("total")).toDouble(), document.value(QStringLiteral("paid")).toDouble(),
              document.value(QStringLiteral("due_discount")).toDouble());
}

// A purchase: its returns leave its total as it was (a refund lowers what was paid) and take
// their value off what is owed, as the supplier's ledger and due count them. `returned` is
// the value of the returns made against it (PurchaseFigures::returnedValue).
inline double ofPurchase(double total, double paid, double dueDiscount, double returned)
{
    return std::max(0.0, total - paid - dueDiscount - returned);
}

// The same read from a purchase record that carries its returns' value ("returned_value",
// as the purchase list reads it).
inline double ofPurchase(const QVariantMap& purchase)
{
    return ofPurchase(purchase.value(QStringLiteral("total")).toDouble(), purchase.value(QStringLiteral("paid")).toDouble(),
                      purchase.value(QStringLiteral("due_discount")).toDouble(),
                      purchase.value(QStringLiteral("returned_value")).toDouble());
}

// What of a return worth `returned` on a document may be paid back in money: the return
// comes off what is still owed on it (`due`) first, and only the rest is paid back, never
// more than was paid on it (`paid`). The return page offers no more, and the data layer that
// writes a return takes no more, whoever asks.
inline double refundLimit(double returned, double due, double paid)
{
    const double beyondDue = std::max(0.0, returned) - std::min(std::max(0.0, returned), std::max(0.0, due));
    return std::max(0.0, std::min(beyondDue, paid));
}

// A job sheet's settled part: its running paid total once a collection was recorded (the
// collections' discounts already in it), the advance alone before that.
inline double jobPaid(double paidAmount, double advance)
{
    return paidAmount > Money::kTolerance ? paidAmount : advance;
}

// A job sheet: what it is paid so far counts its collections' discounts already, so its due
// is the cost less that.
inline double ofJob(double cost, double paidAmount, double advance)
{
    return std::max(0.0, cost - jobPaid(paidAmount, advance));
}

// jobPaid of the job sheet row `alias` in SQL, for the readers that sum or list jobs: the
// statement, its kept month sums, the customer's figures and the summaries read it alike.
inline QString jobPaidSql(const QString& alias)
{
    // 0.009: Money::kTolerance.
    return QStringLiteral("(CASE WHEN COALESCE(%1.paid_amount,0) > 0.009 THEN COALESCE(%1.paid_amount,0) "
                          "ELSE COALESCE(%1.advance,0) END)")
        .arg(alias);
}

} // namespace DocumentDue
