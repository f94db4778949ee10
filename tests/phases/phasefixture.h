#pragma once

#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "support/sqltestutil.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtTest>

// Shared helpers of the schema phase tests: the data layer's own connection, the
// pre-migration packages the backup service wrote, a refusing backup service, and a
// snapshot of the whole file to prove that a failed phase left nothing behind.
namespace PhaseFixture {

inline QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

using SqlTest::exec;
using SqlTest::scalar;

inline bool execAll(const QStringList& statements)
{
    for (const QString& sql : statements) {
        if (!exec(sql))
            return false;
    }
    return true;
}

inline bool objectExists(const QString& name)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name=?"), {name}).toInt() > 0;
}

inline bool columnExists(const QString& table, const QString& column)
{
    return DatabaseManager::instance().hasColumn(table, column);
}

// The marker's text; a null QVariant when the row is missing.
inline QVariant marker(const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key});
}

// Sets (or, for a null value, removes) a marker row.
inline bool setMarker(const QString& key, const QVariant& value)
{
    if (value.isNull())
        return exec(QStringLiteral("DELETE FROM settings WHERE key=?"), {key});
    return exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"), {key, value});
}

// Rows inserted by a test keep the branch they are given: the open's default-branch
// triggers would move a row without a branch to the current one.
inline bool dropBranchDefaultTriggers()
{
    QStringList statements;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE 'trg_%_branch_default'"));
    while (q.next())
        statements << QStringLiteral("DROP TRIGGER \"%1\"").arg(q.value(0).toString());
    return execAll(statements);
}

// A failure message: the phase's fixed text and the database's own reason; the driver
// may add a note of its own after that.
inline bool isFailure(const QString& actual, const QString& expected)
{
    if (actual.startsWith(expected))
        return true;
    qWarning().noquote() << "unexpected message:" << actual << "\nexpected:" << expected;
    return false;
}

// The backup service as the program starts it before the first open.
inline BackupManager& startBackupService()
{
    return BackupManager::instance();
}

inline int preMigrationBackups()
{
    return QDir(BackupManager::instance().safetyBackupDir())
        .entryList({QStringLiteral("PreMigration_*.zip")}, QDir::Files)
        .size();
}

// Every later migration backup fails with `reason` until the test environment resets the
// backup service.
inline void refuseBackups(const QString& reason)
{
    MigrationBackup::setProvider([reason] {
        MigrationBackup::Result r;
        r.message = reason;
        return r;
    });
}

// Schema and content of every table, sorted: a row written again with the same values
// (INSERT OR REPLACE moves it to a new rowid) is no change.
inline QStringList snapshot()
{
    QStringList out;
    QStringList tables;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT type,name,tbl_name,COALESCE(sql,'') FROM sqlite_master "
                          "WHERE name NOT LIKE 'sqlite_%' ORDER BY type,name"));
    while (q.next()) {
        out << QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toString(), q.value(1).toString(),
                                                 q.value(2).toString(), q.value(3).toString());
        if (q.value(0).toString() == QLatin1String("table"))
            tables << q.value(1).toString();
    }
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery rows(db());
        rows.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
        while (rows.next()) {
            QStringList cells;
            for (int i = 0; i < rows.record().count(); ++i)
                cells << (rows.value(i).isNull() ? QStringLiteral("<null>") : rows.value(i).toString());
            out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    out.sort();
    return out;
}

// One numbered phase, as the tests drive it.
struct Phase
{
    QString name;
    QString markerKey;
    bool (DatabaseManager::*run)();
    QString writtenMarker;
    // An object the phase creates in a full run; dropped before a case so the test can
    // see whether the phase ran.
    QString artifact;
    QString artifactType; // "table" or "index"
    QString backupMessage; // with %1 for the backup service's reason
};

inline const QList<Phase>& phases()
{
    static const QList<Phase> all = {
        {QStringLiteral("phase45"), QStringLiteral("phase45_branch_schema_version"),
         &DatabaseManager::ensurePhase45BranchSchema, QStringLiteral("2"), QStringLiteral("uq_hr_payroll_sync_id"),
         QStringLiteral("index"), QStringLiteral("Verified backup is required before the Phase 4/5 schema migration: %1")},
        {QStringLiteral("phase6"), QStringLiteral("phase6_branch_schema_version"),
         &DatabaseManager::ensurePhase6BranchSchema, QStringLiteral("1"), QStringLiteral("warranty_registrations"),
         QStringLiteral("table"),
         QStringLiteral("Verified backup is required before the Phase 6 branch schema migration: %1")},
        {QStringLiteral("phase3"), QStringLiteral("phase3_financial_schema_version"),
         &DatabaseManager::ensurePhase3FinancialSchema, QStringLiteral("2"), QStringLiteral("asset_categories"),
         QStringLiteral("table"),
         QStringLiteral("Verified backup is required before the Phase 3 financial schema migration: %1")},
        {QStringLiteral("phase2"), QStringLiteral("phase2_inventory_completion_version"),
         &DatabaseManager::ensurePhase2InventoryCompletion, QStringLiteral("2"),
         QStringLiteral("item_variant_branch_prices"), QStringLiteral("table"),
         QStringLiteral("Verified local backup is required before Phase 2 inventory migration: %1")},
    };
    return all;
}

inline const Phase& phase(const QString& name)
{
    for (const Phase& p : phases()) {
        if (p.name == name)
            return p;
    }
    qFatal("unknown phase");
}

inline bool dropArtifact(const Phase& p)
{
    return exec(QStringLiteral("DROP %1 %2").arg(p.artifactType.toUpper(), p.artifact));
}

inline bool runPhase(const Phase& p)
{
    return (DatabaseManager::instance().*p.run)();
}

} // namespace PhaseFixture
