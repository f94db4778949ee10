#pragma once

// Statements on the data layer's main connection for test set-up and checks: values
// always bound, failures logged with the driver's text.

#include "data/databasemanager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace SqlTest {

inline QSqlQuery run(const QString& sql, const QVariantList& binds, bool* ok)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    *ok = q.exec();
    return q;
}

inline bool exec(const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    const QSqlQuery q = run(sql, binds, &ok);
    if (!ok)
        qWarning().noquote() << "fixture statement failed:" << q.lastError().text() << sql;
    return ok;
}

// The database's own text of a statement that is expected to fail; empty when it ran.
inline QString execError(const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    const QSqlQuery q = run(sql, binds, &ok);
    return ok ? QString() : q.lastError().databaseText();
}

// The first column of the first row; invalid when the statement fails or finds nothing.
inline QVariant scalar(const QString& sql, const QVariantList& binds = {})
{
    bool ok = false;
    QSqlQuery q = run(sql, binds, &ok);
    return ok && q.next() ? q.value(0) : QVariant();
}

} // namespace SqlTest
