/*
 * Helpers for sums filled in the background from a list table: a caller takes an entry with
 * firstListed, works it through runSteps, and calls rolledBack when a step fails. Table and column
 * names go into the SQL as given, while values go through quoted.
 */
#include "data/reports/keptsumsql.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace KeptSumSql {

QString quoted(const QString& text)
{
    // Doubles inner quotes, so O'Neil becomes 'O''Neil'; the copy is needed because replace
    // changes the string in place.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

bool runSteps(QSqlDatabase& db, const QStringList& steps, const char* what)
{
    QSqlQuery q(db);
    for (const QString& sql : steps) {
        if (!q.exec(sql)) {
            qWarning().noquote() << what << q.lastError().text() << sql.left(160);
            // Earlier statements stand, and a BEGIN among them stays open until the caller rolls
            // back.
            return false;
        }
    }
    return true;
}

bool fillListed(const QSqlDatabase& db, const char* table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(QLatin1String(table))) || !q.next())
        return false;
    return q.value(0).toBool();
}

qint64 fillCount(const QSqlDatabase& db, const char* table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

int firstListed(const QSqlDatabase& db, const char* table, const char* column, QString* entry, const char* what)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT %2 FROM %1 ORDER BY %2 LIMIT 1").arg(QLatin1String(table), QLatin1String(column)))) {
        qWarning().noquote() << what << q.lastError().text();
        return -1;
    }
    if (!q.next())
        return 0;
    *entry = q.value(0).toString();
    return 1;
}

int rolledBack(QSqlDatabase& db)
{
    QSqlQuery rollback(db);
    // The result is ignored: with no transaction open, SQLite just refuses it.
    rollback.exec(QStringLiteral("ROLLBACK"));
    return -1;
}

} // namespace KeptSumSql
