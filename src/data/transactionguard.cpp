#include "data/transactionguard.h"

#include "data/writehold.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QHash<QString, int>& depths()
{
    static QHash<QString, int> d;
    return d;
}
int& savepointCounter()
{
    static int n = 0;
    return n;
}
// Per connection: why its live transaction must not commit.
QHash<QString, QString>& failures()
{
    static QHash<QString, QString> f;
    return f;
}
} // namespace

TransactionGuard::TransactionGuard(QSqlDatabase db)
    : m_db(std::move(db))
{
    begin(QString());
}

TransactionGuard::TransactionGuard(QSqlDatabase db, const QString& savepointName)
    : m_db(std::move(db))
{
    begin(savepointName);
}

void TransactionGuard::begin(const QString& savepointName)
{
    if (!m_db.isOpen()) {
        m_error = QStringLiteral("Database is not open.");
        return;
    }
    int& d = depths()[m_db.connectionName()];
    // While a backup is restored nothing new is written (a savepoint would open a
    // transaction of its own just the same); what is already under way ends first.
    if (d == 0 && WriteHold::holdsHere()) {
        m_error = WriteHold::message();
        return;
    }
    QString beginError;
    if (d == 0 && beginOutermost(&beginError)) {
        ++d;
        m_active = true;
        WriteHold::noteTransaction(true);
        return;
    }
    if (d == 0 && savepointName.isEmpty()) {
        m_error = beginError;
        return;
    }
    m_nested = true;
    m_savepoint = savepointName.isEmpty() ? QStringLiteral("sp_%1").arg(++savepointCounter()) : savepointName;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SAVEPOINT ") + m_savepoint)) {
        m_error = q.lastError().text();
        return;
    }
    ++d;
    m_active = true;
}

bool TransactionGuard::beginOutermost(QString* error)
{
    if (m_db.driverName() != QLatin1String("QSQLITE")) {
        if (m_db.transaction())
            return true;
        *error = m_db.lastError().text();
        return false;
    }
    // The write lock is taken at the start (waiting for it as any write does). A deferred
    // transaction reads first and asks for the lock at its first write: when another
    // connection of the file (the outbox clean-up, the background checkpoint) committed in
    // between, SQLite refuses that write at once, without waiting, and the whole change
    // fails.
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    *error = q.lastError().text();
    return false;
}

TransactionGuard::~TransactionGuard()
{
    if (m_active && !m_done)
        rollback();
}

bool TransactionGuard::commit()
{
    if (!m_active || m_done) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("No transaction to commit.");
        return false;
    }
    if (const QString reason = failure(m_db); !reason.isEmpty()) {
        m_error = reason;
        rollback();
        return false;
    }
    bool ok = false;
    if (m_nested) {
        QSqlQuery q(m_db);
        ok = q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
        if (!ok)
            m_error = q.lastError().text();
    } else {
        ok = m_db.commit();
        if (!ok)
            m_error = m_db.lastError().text();
    }
    if (!ok) {
        rollback();
        return false;
    }
    m_done = true;
    if (!m_nested)
        WriteHold::noteTransaction(false);
    if (--depths()[m_db.connectionName()] == 0)
        failures().remove(m_db.connectionName());
    return true;
}

void TransactionGuard::rollback()
{
    if (!m_active || m_done)
        return;
    if (m_nested) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint);
        q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
    } else {
        m_db.rollback();
        WriteHold::noteTransaction(false);
    }
    m_done = true;
    if (--depths()[m_db.connectionName()] == 0)
        failures().remove(m_db.connectionName());
}

int TransactionGuard::depth(const QSqlDatabase& db)
{
    return depths().value(db.connectionName(), 0);
}

void TransactionGuard::failTransaction(const QSqlDatabase& db, const QString& reason)
{
    if (depth(db) == 0)
        return;
    QString& stored = failures()[db.connectionName()];
    if (stored.isEmpty())
        stored = reason;
}

QString TransactionGuard::failure(const QSqlDatabase& db)
{
    return failures().value(db.connectionName());
}
