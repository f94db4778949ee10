#pragma once

#include <QSqlDatabase>
#include <QString>

// Stock drawn from a branch's item batches under a document number, and given back. The
// sale posting draws through these under its invoice; other documents that hand goods
// out of stock (an expiry exchange) draw under their own number. Both run on the caller's
// connection inside its transaction and queue nothing.
namespace BatchDraws {

// Draws `qty` of the product from the branch's sellable batches, earliest expiry first and
// undated ones last, recording each draw in item_batch_sales under `documentId`; what they
// do not hold is taken from the stock kept outside any batch (bought or made without one):
// `stockBefore`, the branch's whole stock of the product before this draw, less what its
// batches hold. True without a change for a product the branch keeps no batches of; false
// when neither covers the rest ("Branch batch stock is insufficient for %1.") or a
// statement fails. `batchesKnown`: the caller has just seen that the branch holds batches
// of the product.
bool draw(const QSqlDatabase& db, const QString& documentId, int branchId, int itemId, const QString& itemName,
          double qty, QString* err = nullptr, bool batchesKnown = false, double stockBefore = 0);

// Takes up to `qty` of the product out of the branch's batches for a count or a write-off
// under `documentId`: earliest expiry first, expired batches included (they are what a
// write-off removes), undated ones last, each draw recorded like a sale's. What the batches
// lack is stock kept outside any batch. False only when a statement fails.
bool takeOut(const QSqlDatabase& db, const QString& documentId, int branchId, int itemId, double qty,
             QString* err = nullptr);

// Puts back every draw recorded under `documentId` in the branch and removes the records.
void giveBack(const QSqlDatabase& db, const QString& documentId, int branchId, QString* err = nullptr);

} // namespace BatchDraws
