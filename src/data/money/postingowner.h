#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// What a money posting pays, read from the posting's reference and type and the payment
// links of the file alone: {"kind", "invoice_id"} (a document kind and its number, or
// "customer_due" / "supplier_due" and the party), empty when it pays nothing. It knows no
// branch view, so a device that pulls a posting and the device that made it read the same.
namespace PostingOwner {

QVariantMap of(const QSqlDatabase& db, const QString& reference, const QString& type);

} // namespace PostingOwner
