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

// A job sheet: what it is paid so far counts its collections' discounts already (the
// advance alone until a payment is recorded), so its due is the cost less that.
inline double ofJob(double cost, double paidAmount, double advance)
{
    const double paid = paidAmount > Money::kTolerance ? paidAmount : advance;
    return std::max(0.0, cost - paid);
}

} // namespace DocumentDue
