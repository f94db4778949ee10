#pragma once

// Statements for test set-up and checks: values always bound, failures logged with the
// driver's text. Each helper works on a given connection, or without one on the data
// layer's main connection.

#include "data/databasemanager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace SqlTest {

inline QSqlDatabase mainConnection()
{
    return DatabaseManager::instance().database();
}

inline QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& binds, bool* ok)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    *ok = q.exec();
    return q;
}

inline bool exec(QSqlDatabase db, const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    const QSqlQuery q = run(db, sql, binds, &ok);
    if (!ok)
        qWarning().noquote() << "fixture statement failed:" << q.lastError().text() << sql;
    return ok;
}

inline bool exec(const QString& sql, const QVariantList& binds = {})
{
    return exec(mainConnection(), sql, binds);
}

// Runs every statement (none with values); stops at the first failure, which is logged.
inline bool execAll(QSqlDatabase db, const QStringList& statements)
{
    QSqlQuery q(db);
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "fixture statement failed:" << q.lastError().text() << sql;
            return false;
        }
    }
    return true;
}

inline bool execAll(const QStringList& statements)
{
    return execAll(mainConnection(), statements);
}

// The database's own text of a statement that is expected to fail; empty when it ran.
inline QString execError(const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    const QSqlQuery q = run(mainConnection(), sql, binds, &ok);
    return ok ? QString() : q.lastError().databaseText();
}

// The first column of the first row; invalid when the statement fails or finds nothing.
inline QVariant scalar(QSqlDatabase db, const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    QSqlQuery q = run(db, sql, binds, &ok);
    return ok && q.next() ? q.value(0) : QVariant();
}

inline QVariant scalar(const QString& sql, const QVariantList& binds = {})
{
    return scalar(mainConnection(), sql, binds);
}

} // namespace SqlTest
