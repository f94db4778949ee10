#include "sync/ownversions.h"

#include "data/sync/ownversionstable.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// One row per stretch of consecutive versions the cloud gave this device's writes. The open
// makes the table; a file opened some other way gets it at its first note.

namespace OwnVersions {

bool note(QSqlDatabase db, const QString& businessId, QList<qint64> versions)
{
    versions.erase(std::remove_if(versions.begin(), versions.end(), [](qint64 v) { return v <= 0; }), versions.end());
    if (versions.isEmpty() || businessId.isEmpty())
        return true;
    std::sort(versions.begin(), versions.end());
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    QSqlQuery q(db);
    if (!q.exec(QLatin1String(kCreateSyncOwnVersions)))
        return false;
    q.prepare(QStringLiteral("INSERT INTO sync_own_versions (business_id, first_version, last_version) VALUES (?,?,?) "
                             "ON CONFLICT(business_id, first_version) DO UPDATE SET "
                             "last_version = MAX(last_version, excluded.last_version)"));
    for (qsizetype from = 0; from < versions.size();) {
        qsizetype to = from;
        while (to + 1 < versions.size() && versions.at(to + 1) == versions.at(to) + 1)
            ++to;
        q.addBindValue(businessId);
        q.addBindValue(versions.at(from));
        q.addBindValue(versions.at(to));
        if (!q.exec())
            return false;
        from = to + 1;
    }
    return true;
}

qint64 passOver(QSqlDatabase db, const QString& businessId, qint64 cursor)
{
    QSqlQuery q(db);
    // A stretch that begins at or before the version after the cursor and ends past it: all
    // of what lies between the cursor and its end is this device's.
    if (!q.prepare(QStringLiteral("SELECT MAX(last_version) FROM sync_own_versions "
                                  "WHERE business_id = ? AND first_version <= ? AND last_version > ?")))
        return cursor;
    for (;;) {
        q.addBindValue(businessId);
        q.addBindValue(cursor + 1);
        q.addBindValue(cursor);
        if (!q.exec() || !q.next() || q.value(0).isNull())
            return cursor;
        const qint64 end = q.value(0).toLongLong();
        q.finish();
        if (end <= cursor)
            return cursor;
        cursor = end;
    }
}

void forgetUpTo(QSqlDatabase db, const QString& businessId, qint64 cursor)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("DELETE FROM sync_own_versions WHERE business_id = ? AND last_version <= ?")))
        return;
    q.addBindValue(businessId);
    q.addBindValue(cursor);
    q.exec();
}

void forgetAll(QSqlDatabase db, const QString& businessId)
{
    QSqlQuery q(db);
    if (businessId.isEmpty()) {
        q.exec(QStringLiteral("DELETE FROM sync_own_versions"));
        return;
    }
    if (!q.prepare(QStringLiteral("DELETE FROM sync_own_versions WHERE business_id = ?")))
        return;
    q.addBindValue(businessId);
    q.exec();
}

} // namespace OwnVersions
