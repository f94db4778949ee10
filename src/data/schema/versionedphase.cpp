/*
 * Carries a schema phase from its stored marker to a committed upgrade. Control runs from reading
 * the marker through backup, optional hook and transaction to the phase's steps, the marker write
 * and the commit. The steps share one optional transaction guard and one error text: a step that
 * fails through fail() rolls back, empties the guard and leaves its reason for the caller. A phase
 * may use runOnce() for the whole sequence or call the parts itself in that order.
 */
#include "data/schema/versionedphase.h"

#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "data/schema/schemamarkers.h"

#include <QSqlError>
#include <QSqlQuery>

std::pair<QString, QString> VersionedPhase::Column::split() const
{
    const QString definition = QString::fromUtf8(column);
    const qsizetype blank = definition.indexOf(QLatin1Char(' '));
    // Text without a blank is all name: "status" gives {"status", ""}, while "status TEXT DEFAULT
    // 'Active'" gives {"status", "TEXT DEFAULT 'Active'"}.
    if (blank < 0)
        return {definition, QString()};
    return {definition.left(blank), definition.mid(blank + 1)};
}

VersionedPhase::VersionedPhase(QSqlDatabase db, const char* markerKey, int version, const Messages& messages)
    : m_db(std::move(db))
    , m_markerKey(markerKey)
    , m_version(version)
    , m_messages(messages)
{
    // Constructing the phase is enough to declare its version; nothing has to run first.
    SchemaMarkers::declare(QLatin1String(markerKey), version);
}

bool VersionedPhase::runOnce(int doneFrom, const std::function<bool()>& work, QString* lastError)
{
    int marker = 0;
    if (!readMarker(&marker)) {
        *lastError = m_error;
        return false;
    }
    if (marker >= doneFrom)
        return true;
    // The short circuit keeps the order: no step runs without a begun transaction, and the marker
    // is written only after work() succeeded. The reason comes from m_error, so work() has to fail
    // through fail() for its own text to reach the caller.
    if (!begin() || !work() || !writeMarker() || !commit()) {
        *lastError = m_error;
        return false;
    }
    lastError->clear();
    return true;
}

bool VersionedPhase::readMarker(int* value)
{
    *value = 0;
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT value FROM settings WHERE key='%1'").arg(QLatin1String(m_markerKey)))
        || !q.exec()) {
        m_error = QString::fromUtf8(m_messages.readFailure).arg(q.lastError().text());
        return false;
    }
    if (q.next()) {
        bool ok = false;
        // " 3 " reads as 3, but "3a" reads as 0.
        const int parsed = q.value(0).toString().trimmed().toInt(&ok);
        *value = ok ? parsed : 0;
    }
    // Ends the read here, since an unfinished SELECT would keep SQLite's read lock into the backup
    // and transaction that follow.
    q.finish();
    return true;
}

bool VersionedPhase::begin()
{
    const MigrationBackup::Result backup = MigrationBackup::run();
    if (!backup.usable()) {
        m_error = QString::fromUtf8(m_messages.backupRequired).arg(backup.message);
        return false;
    }
    QString reason;
    if (m_beforeBegin && !m_beforeBegin(&reason)) {
        m_error = QString::fromUtf8(m_messages.startFailure).arg(reason);
        return false;
    }
    // From here a filled m_tx means an open transaction, which fail() and commit() rely on; hence
    // the reset when it did not start.
    m_tx.emplace(m_db);
    if (!m_tx->isActive()) {
        m_error = QString::fromUtf8(m_messages.startFailure).arg(m_tx->error());
        m_tx.reset();
        return false;
    }
    return true;
}

// Neither rolls back nor sets m_error: a caller that gives up on the statement passes the text on
// to fail().
bool VersionedPhase::exec(const QString& sql, QString* driverError)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    if (driverError)
        *driverError = q.lastError().text();
    return false;
}

bool VersionedPhase::execAll(std::span<const char* const> statements, const char* failure)
{
    QString driverError;
    for (const char* sql : statements) {
        if (!exec(QString::fromUtf8(sql), &driverError))
            return fail(QString::fromUtf8(failure).arg(driverError));
    }
    return true;
}

bool VersionedPhase::ensureColumn(DatabaseManager& dm, const QString& table, const Column& column,
                                  const char* failure)
{
    const auto [name, definition] = column.split();
    if (dm.addColumnIfMissing(table, name, definition))
        return true;
    return fail(QString::fromUtf8(failure).arg(table, name));
}

bool VersionedPhase::ensureColumns(DatabaseManager& dm, std::span<const Column> columns, const char* failure)
{
    for (const Column& column : columns) {
        if (!ensureColumn(dm, QString::fromUtf8(column.table), column, failure))
            return false;
    }
    return true;
}

bool VersionedPhase::ensureBranchColumns(DatabaseManager& dm, std::span<const char* const> tables,
                                         const char* failure)
{
    for (const char* table : tables) {
        if (!ensureColumn(dm, QString::fromUtf8(table), {table, "branch_id INTEGER NOT NULL DEFAULT 0"}, failure))
            return false;
    }
    return true;
}

// Also works before begin(): with no transaction it just records the message.
bool VersionedPhase::fail(const QString& message)
{
    if (m_tx)
        m_tx->rollback();
    m_tx.reset();
    m_error = message;
    return false;
}

bool VersionedPhase::writeMarker()
{
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('%1','%2')")
                       .arg(QLatin1String(m_markerKey))
                       .arg(m_version))
        || !q.exec())
        return fail(QString::fromUtf8(m_messages.recordFailure).arg(q.lastError().text()));
    return true;
}

bool VersionedPhase::commit()
{
    if (!m_tx)
        return fail(QString::fromUtf8(m_messages.commitFailure).arg(QStringLiteral("No transaction to commit.")));
    if (!m_tx->commit()) {
        // The guard has already rolled back.
        const QString reason = m_tx->error();
        m_tx.reset();
        m_error = QString::fromUtf8(m_messages.commitFailure).arg(reason);
        return false;
    }
    m_tx.reset();
    m_error.clear();
    return true;
}
