#pragma once

// The opening page's statements share how they fail: a read that keeps failing on every
// show and sync tick is logged the first time only, and the page shows the figure as
// unread. Internal to src/data/dashboard.

#include "data/databasemanager.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace DashboardSql {

inline void logFailureOnce(const char* what, const QSqlQuery& q)
{
    static QSet<QString> logged;
    const QString key = QLatin1String(what) + QLatin1Char('|') + q.lastError().text();
    if (logged.contains(key))
        return;
    logged.insert(key);
    qWarning().noquote() << "Dashboard could not read" << what << ":" << q.lastError().text();
}

// Prepares and runs `sql` with `binds` on the shared connection's query `q`.
inline bool run(QSqlQuery& q, const char* what, const QString& sql, const QVariantList& binds = {})
{
    if (!q.prepare(sql)) {
        logFailureOnce(what, q);
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        logFailureOnce(what, q);
        return false;
    }
    return true;
}

inline std::optional<double> scalar(const char* what, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!run(q, what, sql, binds))
        return std::nullopt;
    if (!q.next()) {
        logFailureOnce(what, q);
        return std::nullopt;
    }
    return q.value(0).toDouble();
}

} // namespace DashboardSql
