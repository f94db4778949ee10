/*
 * Tests for SQLite's write lock by asking for it on a second connection and rolling back at once
 * if it was granted. Opening makes the connection and prepares the two statements; the test steps
 * them, or runs the same SQL through QSqlQuery when they could not be prepared. A probe that is
 * not open answers false.
 */
#include "sync/writelockprobe.h"

#include "data/mainwriterwait.h"
#include "data/postingreads.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

SyncWriteLockProbe::SyncWriteLockProbe()
    : m_name(QStringLiteral("sync_write_lock_probe_%1").arg(quintptr(this)))
{
}

SyncWriteLockProbe::~SyncWriteLockProbe()
{
    // A probe still open as the program exits (a job left running) is left to the process:
    // the database library's list of connections may be gone before it.
    if (QCoreApplication::instance())
        close();
}

bool SyncWriteLockProbe::open(const QString& path)
{
    close();
    if (path.isEmpty())
        return false;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        probe.setDatabaseName(path);
        // With the driver's default timeout BEGIN IMMEDIATE would wait for the lock instead of
        // failing at once.
        probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        m_open = probe.open();
    }
    if (!m_open) {
        QSqlDatabase::removeDatabase(m_name);
        return false;
    }
    if (sqlite3* handle = PostingReads::sqliteHandle(QSqlDatabase::database(m_name, false))) {
        if (sqlite3_prepare_v2(handle, "BEGIN IMMEDIATE", -1, &m_begin, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(handle, "ROLLBACK", -1, &m_rollback, nullptr) != SQLITE_OK) {
            finishStatements();
        }
    }
    return m_open;
}

void SyncWriteLockProbe::finishStatements()
{
    sqlite3_finalize(m_begin);
    sqlite3_finalize(m_rollback);
    m_begin = nullptr;
    m_rollback = nullptr;
}

void SyncWriteLockProbe::close()
{
    if (!m_open)
        return;
    // SQLite does not fully close a connection while statements prepared on it remain.
    finishStatements();
    {
        QSqlDatabase probe = QSqlDatabase::database(m_name, false);
        if (probe.isOpen())
            probe.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_open = false;
}

bool SyncWriteLockProbe::heldElsewhere(const QSqlDatabase& main) const
{
    if (!m_open)
        return false;
    sqlite3* own = PostingReads::sqliteHandle(main);
    // Autocommit off means main is in a transaction and may hold the lock itself, which the probe
    // would take for another connection's.
    if (!own || !sqlite3_get_autocommit(own))
        return false;
    if (m_begin && m_rollback) {
        const int rc = sqlite3_step(m_begin);
        // Reset whatever the outcome, so the statement can be stepped again next time; rc already
        // holds the answer.
        sqlite3_reset(m_begin);
        if (rc != SQLITE_DONE) {
            if (rc != SQLITE_BUSY)
                return false;
            MainWriterWait::notePoll();
            return true;
        }
        // The lock was granted, so it is given back here, or the probe itself would block the
        // writers.
        sqlite3_step(m_rollback);
        sqlite3_reset(m_rollback);
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (q.lastError().nativeErrorCode() != QLatin1String("5")) // not SQLITE_BUSY
            return false;
        MainWriterWait::notePoll();
        return true;
    }
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
}
