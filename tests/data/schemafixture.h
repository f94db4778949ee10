#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtTest>

// First column of the first row, or an invalid value when the query fails or is empty.
inline QVariant queryValue(QSqlDatabase db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return QVariant();
    return q.value(0);
}

// Runs every statement; stops at the first failure, which is logged.
inline bool runStatements(QSqlDatabase db, const QStringList& statements)
{
    QSqlQuery q(db);
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "statement failed:" << q.lastError().text() << sql;
            return false;
        }
    }
    return true;
}

// Raw SQL access to a database file beside the data layer's own connection, for building
// files of older shapes and for reading back what an open left behind.
class RawDatabase
{
public:
    explicit RawDatabase(const QString& path)
        : m_name(QStringLiteral("raw_%1").arg(++counter()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~RawDatabase()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    bool exec(const QStringList& statements) { return runStatements(db(), statements); }
    QVariant scalar(const QString& sql, const QVariantList& binds = {}) { return queryValue(db(), sql, binds); }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }

    QString m_name;
    bool m_open = false;
};

// Removes a database file with its write-ahead log and shared-memory files.
inline void removeDatabaseFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}
