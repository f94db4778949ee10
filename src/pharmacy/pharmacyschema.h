#pragma once

#include <QSqlDatabase>
#include <QString>

// Stored format of the pharmacy module: medicine masters and records, unit mappings,
// batches with their warehouse stock and movement ledger, sale-line batches, the sale
// audit and stock conflicts, plus the pharmacy columns of the core document tables.
namespace Pharmacy {

// The settings marker ensureSchema writes after a successful run, and its version.
inline constexpr char kSchemaMarker[] = "pharmacy_schema_version";
inline constexpr int kSchemaVersion = 2;

// A new random UUID: 36 lower-case characters, no braces.
QString newUuid();

// Schema helpers, shared with the other module schemas (variant, expiry).
bool tableExists(QSqlDatabase db, const QString& table);
// Column names compare without regard to letter case; false when the lookup fails.
// Table names are spliced into SQL: pass only the module's own fixed names.
bool columnExists(QSqlDatabase db, const QString& table, const QString& column);
// True without change when the table does not exist or already has the column.
bool addColumnIfMissing(QSqlDatabase db, const QString& table, const QString& column,
                        const QString& definition);
// Runs one schema statement. On failure `err` (when given) gets the driver's text, " | "
// and the first `echoChars` characters of the statement, so the log shows which one broke.
bool runSchemaStatement(QSqlDatabase db, const QString& sql, QString* err, int echoChars);

// Creates and upgrades everything on `db`, seeds the master lists; idempotent. False with
// a message in `err` (when given) on the first failure; earlier steps stay in place.
bool ensureSchema(QSqlDatabase db, QString* err = nullptr);

} // namespace Pharmacy
