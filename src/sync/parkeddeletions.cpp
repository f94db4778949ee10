/*
 * Stores deletions in one SQLite table, a row per collection and record id, on whatever connection
 * the caller passes. Every function first makes sure the table exists, so callers need no set-up
 * step and may call them in any order. No state is kept between calls, and failures come back as a
 * return value.
 */
#include "sync/parkeddeletions.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace ParkedDeletions {

bool ensureTable(QSqlDatabase db)
{
    QSqlQuery q(db);
    // An existing table is left exactly as it is, so a column changed here does not reach a file
    // that already has the table.
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_parked_deletions (collection TEXT NOT NULL, "
                              "record_id TEXT NOT NULL, branch_id INTEGER NOT NULL DEFAULT 0, deleted_at TEXT, "
                              "device_id TEXT, reason TEXT NOT NULL, parked_at TEXT NOT NULL, "
                              "PRIMARY KEY (collection, record_id))")))
        return true;
    qWarning() << "[SYNC TOMBSTONE] parking store unavailable:" << q.lastError().text();
    return false;
}

bool park(QSqlDatabase db, const QString& collection, const QString& recordId, const QVariantMap& tombstone,
          const QString& reason)
{
    if (!ensureTable(db))
        return false;
    QSqlQuery q(db);
    // The update leaves parked_at alone: a deletion parked again takes the new details but keeps
    // its first time, and so its place in the list.
    q.prepare(QStringLiteral("INSERT INTO sync_parked_deletions (collection, record_id, branch_id, deleted_at, "
                             "device_id, reason, parked_at) VALUES (?,?,?,?,?,?,datetime('now')) "
                             "ON CONFLICT(collection, record_id) DO UPDATE SET branch_id=excluded.branch_id, "
                             "deleted_at=excluded.deleted_at, device_id=excluded.device_id, reason=excluded.reason"));
    q.addBindValue(collection);
    q.addBindValue(recordId);
    // A key the tombstone lacks does not stop the parking: the branch becomes 0, and the time or
    // device, whose columns allow NULL, stays blank.
    q.addBindValue(tombstone.value(QStringLiteral("branch_id")).toInt());
    q.addBindValue(tombstone.value(QStringLiteral("deleted_at")).toString());
    q.addBindValue(tombstone.value(QStringLiteral("device_id")).toString());
    q.addBindValue(reason);
    if (q.exec())
        return true;
    qWarning() << "[SYNC TOMBSTONE] could not park" << collection << recordId << q.lastError().text();
    return false;
}

QList<QVariantMap> list(QSqlDatabase db, const QString& collection)
{
    QList<QVariantMap> rows;
    // A failure here or in the query gives an empty list, which the caller cannot tell from
    // nothing parked.
    if (!ensureTable(db))
        return rows;
    QSqlQuery q(db);
    // An empty name binds as NULL, which compares equal to nothing: all collections are
    // asked for without the condition.
    q.prepare(QStringLiteral("SELECT collection, record_id, branch_id, deleted_at, device_id, reason, parked_at "
                             "FROM sync_parked_deletions")
              + (collection.isEmpty() ? QString() : QStringLiteral(" WHERE collection=?"))
              + QStringLiteral(" ORDER BY parked_at, rowid"));
    if (!collection.isEmpty())
        q.addBindValue(collection);
    if (!q.exec())
        return rows;
    // Same order as the SELECT's columns, since values are matched to keys by position; a new
    // column needs both lists and the loop's 7 changed.
    static const char* const kKeys[] = {"collection", "record_id", "branch_id", "deleted_at",
                                        "device_id",  "reason",    "parked_at"};
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < 7; ++i)
            row.insert(QLatin1String(kKeys[i]), q.value(i));
        rows << row;
    }
    return rows;
}

bool remove(QSqlDatabase db, const QString& collection, const QString& recordId)
{
    if (!ensureTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM sync_parked_deletions WHERE collection=? AND record_id=?"));
    q.addBindValue(collection);
    q.addBindValue(recordId);
    // True means the statement ran, even when no such deletion was parked, so removing twice is
    // harmless.
    return q.exec();
}

} // namespace ParkedDeletions
