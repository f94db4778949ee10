#pragma once

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Statement helpers the pharmacy engine's source files share. Internal to src/pharmacy.
namespace Pharmacy::PharmacySql {

inline bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds = {})
{
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    return q.exec();
}

inline QVariantMap rowMap(const QSqlQuery& q)
{
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

} // namespace Pharmacy::PharmacySql
