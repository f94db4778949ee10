#pragma once

#include "data/sync/compactjson.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantMap>

// What the module adapters compare a record by: the SHA-1 of its compact JSON (keys in
// ascending order, so equal payloads always hash the same), and a row read as a payload.
namespace RecordHash {

inline QString of(const QVariantMap& payload)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(CompactJson::utf8FromMap(payload), QCryptographicHash::Sha1).toHex());
}

// The current row of `q`, each column under its name (SQL NULL as a null value), less
// the names in `skip`.
inline QVariantMap rowOf(const QSqlQuery& q, const QSet<QString>& skip)
{
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        const QString name = rec.fieldName(i);
        if (!skip.contains(name))
            row.insert(name, q.isNull(i) ? QVariant() : q.value(i));
    }
    return row;
}

} // namespace RecordHash
