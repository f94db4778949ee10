/*
 * Wraps one SQLite connection, registered with Qt under a name unique to each open, and looks it
 * up by that name whenever it is needed. Statements run either as fresh queries or as kept ones,
 * cached by their SQL text and owned by the store. Failures don't throw: they show as an inactive
 * query or a false result, with the driver's text saved.
 */
#include "standinstore.h"

#include <QSqlError>
#include <QUuid>

namespace Standin {

Store::~Store()
{
    // The kept queries belong to the connection, so they must go before it is closed and removed.
    qDeleteAll(m_kept);
    m_kept.clear();
    if (m_connection.isEmpty())
        return;
    {
        // The block ends this handle's life before removeDatabase(), which expects no handle to
        // the connection to remain.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool Store::open(const QString& path, QString* error)
{
    m_connection = QStringLiteral("standin_") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // Write-ahead logging needs a file, so a memory database goes without it.
    if (!path.isEmpty())
        pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    return ensureSchema({QStringLiteral(
        "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)")},
        error);
}

QSqlDatabase Store::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool Store::ensureSchema(const QStringList& statements, QString* error)
{
    QSqlDatabase database = db();
    for (const QString& sql : statements) {
        QSqlQuery q(database);
        if (!q.exec(sql)) {
            m_lastError = q.lastError().text();
            if (error)
                *error = m_lastError;
            return false;
        }
    }
    return true;
}

QSqlQuery Store::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db());
    if (!q.prepare(sql)) {
        m_lastError = q.lastError().text();
        return q;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        m_lastError = q.lastError().text();
    return q;
}

QVariant Store::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = run(sql, values);
    if (q.isActive() && q.next())
        return q.value(0);
    return {};
}

QSqlQuery& Store::runKept(const QString& sql, const QVariantList& values)
{
    // This is a reference into the hash, so a new statement is stored by assigning to it. It must
    // not be used once its entry is removed.
    QSqlQuery*& q = m_kept[sql];
    if (!q) {
        q = new QSqlQuery(db());
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            m_lastError = q->lastError().text();
            delete q;
            q = nullptr;
            m_kept.remove(sql);
            static QSqlQuery failed;
            failed = QSqlQuery();
            return failed;
        }
    }
    // Ends the previous run's result set before new values are bound.
    q->finish();
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values.at(i));
    if (!q->exec())
        m_lastError = q->lastError().text();
    return *q;
}

qint64 Store::nextValue(const QString& counter)
{
    // The first call stores 1, the next 2. The value is read back by a second statement.
    run(QStringLiteral("INSERT INTO counters (name, value) VALUES (?, 1) "
                       "ON CONFLICT(name) DO UPDATE SET value = value + 1"),
        {counter});
    return currentValue(counter);
}

qint64 Store::currentValue(const QString& counter)
{
    return scalar(QStringLiteral("SELECT value FROM counters WHERE name = ?"), {counter})
        .toLongLong();
}

bool Store::begin() { return db().transaction(); }
bool Store::commit() { return db().commit(); }
void Store::rollback() { db().rollback(); }

} // namespace Standin
