#pragma once

#include "support/sqltestutil.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtTest>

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

    bool exec(const QStringList& statements) { return SqlTest::execAll(db(), statements); }
    QVariant scalar(const QString& sql, const QVariantList& binds = {}) { return SqlTest::scalar(db(), sql, binds); }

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

// Every schema object (type, name, table, root page, SQL), a line each in a fixed order;
// the names of the tables among them go to `tables`.
inline QString schemaObjectsDump(QSqlDatabase db, QStringList* tables)
{
    QString out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY type, name"));
    while (q.next()) {
        for (int i = 0; i < 5; ++i)
            out += q.value(i).toString() + QLatin1Char('|');
        out += QLatin1Char('\n');
        if (q.value(0).toString() == QLatin1String("table"))
            *tables << q.value(1).toString();
    }
    return out;
}

// The lines that one dump has and the other lacks; empty when the dumps are equal.
inline QString dumpDifference(const QString& before, const QString& after)
{
    const QStringList a = before.split(QLatin1Char('\n'));
    const QStringList b = after.split(QLatin1Char('\n'));
    QString out;
    for (const QString& line : a) {
        if (!b.contains(line))
            out += QStringLiteral("\n  gone: ") + line;
    }
    for (const QString& line : b) {
        if (!a.contains(line))
            out += QStringLiteral("\n  new:  ") + line;
    }
    if (out.isEmpty() && before != after)
        out = QStringLiteral("\n  same lines in another order");
    return out;
}
