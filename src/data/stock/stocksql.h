#pragma once

#include "data/dataerrors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Small helpers shared by the warehouse, adjustment and transfer operations of the data
// layer, and by the stock services built on it (the expiry exchange).
namespace StockSql {

// A branch row that may still own documents and stock.
inline constexpr char kLiveBranch[] = "status='Active' AND (deleted_at IS NULL OR deleted_at='')";

using DataErrors::fail;

// The message of a failed statement; never empty, so a failure always says something.
template <typename Query>
inline QString errorText(const Query& q, const QString& fallback)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? fallback : text;
}

inline QVariantMap rowMap(const QSqlQuery& q)
{
    const QSqlRecord rec = q.record();
    QVariantMap row;
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

inline QList<QVariantMap> allRows(QSqlQuery& q)
{
    QList<QVariantMap> rows;
    // The column names are read once for the whole result, not once a row.
    QStringList names;
    while (q.next()) {
        if (names.isEmpty()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                names.append(rec.fieldName(i));
        }
        QVariantMap row;
        for (int i = 0; i < names.size(); ++i)
            row.insert(names.at(i), q.value(i));
        rows.append(row);
    }
    return rows;
}

inline bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

// "%text%" for LIKE ... ESCAPE '\': the user's own '%' and '_' match themselves.
inline QString likeContains(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// "text%" for LIKE ... ESCAPE '\'.
inline QString likePrefix(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return escaped + QLatin1Char('%');
}

// The moment a stock movement (alias `a`) counts at: its own day where the document that
// wrote it was entered after its date, else when it was written (see DocumentDay).
inline QString movementTimeSql(const QString& a)
{
    return QStringLiteral("COALESCE(%1.movement_date, %1.created_at)").arg(a);
}

// The movements that count in a period: two "?" pairs, each bound to the period's first day
// and the day after its last ({from, end, from, end}). Compared as stored, each half on its
// own index (the entry time's, and the partial one of the movements with a day of their own).
inline QString movementPeriodSql(const QString& a)
{
    return QStringLiteral("((%1.movement_date IS NULL AND %1.created_at >= ? AND %1.created_at < ?) "
                          "OR (%1.movement_date >= ? AND %1.movement_date < ?))")
        .arg(a);
}

// The movements that count from a day on: two "?", both bound to that day.
inline QString movementsFromSql(const QString& a)
{
    return QStringLiteral("((%1.movement_date IS NULL AND %1.created_at >= ?) OR %1.movement_date >= ?)").arg(a);
}

} // namespace StockSql
