/*
 * Reads one grouped count of job sheets in the branch scope and folds it into summary figures.
 * byStatus does the database work, while summarize is plain arithmetic on its result. A failed
 * read and a scope without jobs both give an empty hash, so only ok tells them apart.
 */
#include "data/repairs/jobstatuscounts.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlQuery>

QHash<QString, int> JobStatusCounts::byStatus(bool* ok)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QHash<QString, int> counts;
    if (ok)
        *ok = false;
    if (!dm.isOpen())
        return counts;
    // The same branch scope as the job list and its count.
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT COALESCE(j.status,''), COUNT(*) FROM jobsheets j WHERE 1=1")
        + dm.invoiceBranchPredicate(QStringLiteral("j"), &binds, dm.remoteApplying())
        + QStringLiteral(" GROUP BY j.status");
    QSqlQuery q(dm.database());
    if (!StockSql::run(q, sql, binds)) {
        qWarning().noquote() << "JobStatusCounts::byStatus failed:" << StockSql::errorText(q, QString());
        return counts;
    }
    // Null and empty statuses are separate SQL groups under one key, so groups of 2 and 3 must add
    // up to 5.
    while (q.next())
        counts[q.value(0).toString()] += q.value(1).toInt();
    if (ok)
        *ok = true;
    return counts;
}

JobStatusCounts::Summary JobStatusCounts::summarize(const QHash<QString, int>& counts)
{
    Summary s;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QString& status = it.key();
        s.total += it.value();
        // Received 4, Ready 2, Delivered 5 and Testing 3 give total 14 and inProgress 3; the 4
        // count only in total.
        if (status == QLatin1String("Delivered"))
            s.delivered += it.value();
        else if (status == QLatin1String("Ready"))
            s.ready += it.value();
        else if (!status.isEmpty() && status != QLatin1String("Received"))
            s.inProgress += it.value();
    }
    return s;
}
