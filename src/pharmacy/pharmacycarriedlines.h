#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// What a sale took from which batch, as its sync record carries it: one entry per sold batch
// line (the line's identity, its medicine by SKU, its batch by the batch's identity with the
// batch as it stands, its warehouse by code, quantity, price and cost, and which of the sale's
// lines it belongs to). The device that takes the sale writes the same lines, so every device
// reads the sale's batches, its margin and its returns alike. How much of a line came back is
// not carried: each device counts it from the returns' movements it holds.
namespace Pharmacy::CarriedLines {

QVariantList read(const QSqlDatabase& db, const QString& saleId);
// The sale's lines become these (those no longer named go), on `db` inside the caller's
// transaction; a batch this device does not hold yet is made from the entry. False with the
// reason, nothing written.
bool write(const QSqlDatabase& db, const QString& saleId, const QVariantList& lines, QString* err);

} // namespace Pharmacy::CarriedLines
