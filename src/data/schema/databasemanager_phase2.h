#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The steps of the one-time inventory completion that makes variant stock, pharmacy batch
// data, sale orders and manufacturing documents branch-owned. Each runs inside the
// caller's transaction and returns false with the message the migration fails with; the
// caller rolls back. Rows get a branch only from evidence that names exactly one branch.
// Foreign keys are off while the migration runs (a table rebuild must not cascade), so
// the steps that must not leave a broken reference check it themselves.
namespace Phase2Inventory {

// Keeps `text` as the migration's message; always false, so a step can `return failWith(...)`.
inline bool failWith(QString* message, const QString& text)
{
    *message = text;
    return false;
}

// Variant stock keyed by variant, branch and warehouse (an old table is rebuilt).
bool migrateVariantStock(QSqlDatabase db, QString* message);
// The variant stock indexes and the two per-branch price tables.
bool createInventorySchema(QSqlDatabase db, QString* message);
// Pharmacy batch rows take the branch of their warehouse.
bool mapPharmacyBatchOwnership(QSqlDatabase db, QString* message);
// The purchase price and MRP of legacy batches, per branch, where the branch's own
// records prove them.
bool preserveLegacyPharmacyValuation(QSqlDatabase db, QString* message);
// Unassigned sale orders whose linked records all agree on one active branch.
bool assignSaleOrdersFromEvidence(QSqlDatabase db, QString* message);
// Manufacturing purchase and production numbers unique per branch.
bool migrateManufacturingNumbers(QSqlDatabase db, QString* message);
// Material purchase items take the branch of their purchase where it is unambiguous.
bool mapManufacturingPurchaseItems(QSqlDatabase db, QString* message);

} // namespace Phase2Inventory
