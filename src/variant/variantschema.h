#pragma once

#include <QSqlDatabase>
#include <QString>

// Schema of the garment-variant module: the variant tables, the product-level variant
// columns of `items` and the variant columns of the document lines.
namespace Variant {

// Stored in settings under kSchemaMarker after every successful run.
inline constexpr char kSchemaMarker[] = "variant_schema_version";
inline constexpr int kSchemaVersion = 1;

bool tableExists(QSqlDatabase db, const QString& table);
// Column names compare without regard to letter case; false when the lookup fails.
bool columnExists(QSqlDatabase db, const QString& table, const QString& column);
// True without change when the table does not exist or already has the column.
bool addColumnIfMissing(QSqlDatabase db, const QString& table, const QString& column,
                        const QString& definition);

// Creates or completes the variant schema on `db`; idempotent. False with a message in
// `err` (when given) when the connection is closed, a variant table cannot be created or a
// column the module cannot work without cannot be added.
bool ensureSchema(QSqlDatabase db, QString* err = nullptr);

} // namespace Variant
