#pragma once

#include "data/transactionguard.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <utility>

class DatabaseManager;

// The shape every numbered schema phase shares. A marker row in `settings` says how far
// the phase got; while it is not done, the phase takes a verified backup of the file, then
// does all its work and writes its marker in one transaction, so a failure at any point
// leaves the file as it was and the next open tries again.
class VersionedPhase
{
public:
    // The phase's own texts; each carries one "%1" for the reason.
    struct Messages
    {
        const char* readFailure;    // the marker cannot be read (driver text)
        const char* backupRequired; // no verified backup (the backup service's reason)
        const char* startFailure;   // the transaction cannot begin (connection text)
        const char* recordFailure;  // the marker cannot be written (driver text)
        const char* commitFailure;  // the commit failed (connection text)
    };

    // One column to ensure: the table, and the column's name, a blank and its definition
    // in one text ("status TEXT DEFAULT 'Active'").
    struct Column
    {
        const char* table;
        const char* column;

        // {name, definition}: split at the first blank.
        std::pair<QString, QString> split() const;
    };

    // The usual failure text of ensureColumns and ensureBranchColumns.
    static constexpr char kColumnFailure[] = "Could not add %1.%2; the migration was rolled back.";

    // markerKey is a fixed key of the phase; it is written into the statement text.
    // `version` is the marker this program's phase writes: it is declared with the key
    // (SchemaMarkers), so a file whose marker is beyond it is known to be a later program's.
    VersionedPhase(QSqlDatabase db, const char* markerKey, int version, const Messages& messages);

    VersionedPhase(const VersionedPhase&) = delete;
    VersionedPhase& operator=(const VersionedPhase&) = delete;

    // The whole shape for a phase without a repair run: done when the marker is at least
    // `doneFrom` (then *lastError is left alone); otherwise backup, transaction, work(),
    // the phase's marker version, commit. work() runs the phase's steps and returns false after
    // fail(). True when done or committed (*lastError cleared); false with the reason in
    // *lastError and nothing of the phase kept.
    bool runOnce(int doneFrom, const std::function<bool()>& work, QString* lastError);

    // Runs after the backup and before the transaction begins; a false result (with its
    // reason) stops the phase with the start-failure message.
    void setBeforeBegin(std::function<bool(QString* reason)> hook) { m_beforeBegin = std::move(hook); }

    // The marker as an integer: 0 for a missing row or an empty or non-numeric value.
    // False when the statement fails (error() holds the read message).
    bool readMarker(int* value);

    // Takes the verified backup, then begins the transaction. False, with nothing changed
    // and error() set, when either fails.
    bool begin();

    // Runs one statement on a fresh query. False with the driver's text in *driverError.
    bool exec(const QString& sql, QString* driverError = nullptr);

    // Runs the statements in order; the first failure rolls back with `failure`, its %1
    // the driver's text.
    bool execAll(std::span<const char* const> statements, const char* failure);

    // Adds each column the table lacks; the first failure rolls back with `failure`, %1
    // the table and %2 the column.
    bool ensureColumns(DatabaseManager& dm, std::span<const Column> columns, const char* failure);

    // `branch_id INTEGER NOT NULL DEFAULT 0` on each table, with the same failure text.
    bool ensureBranchColumns(DatabaseManager& dm, std::span<const char* const> tables, const char* failure);

    // Rolls the transaction back and keeps `message` as the phase's error. Always false,
    // so a step can `return phase.fail(...)`.
    bool fail(const QString& message);

    // Writes the marker, at the phase's version, inside the transaction; on failure rolls
    // back with the record message.
    bool writeMarker();

    // Commits; on failure rolls back with the commit message.
    bool commit();

    QString error() const { return m_error; }

private:
    bool ensureColumn(DatabaseManager& dm, const QString& table, const Column& column, const char* failure);

    QSqlDatabase m_db;
    const char* m_markerKey;
    int m_version;
    Messages m_messages;
    std::function<bool(QString*)> m_beforeBegin;
    std::optional<TransactionGuard> m_tx;
    QString m_error;
};
