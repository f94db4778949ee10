#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// Deletions pulled from the cloud that nothing in this program can apply yet (records of a
// module whose sync adapter is not part of it). They are kept here with the reason, not
// counted as applied and dropped: the pull moves past them, and the adapter that later
// takes their collection applies them from this store.
namespace ParkedDeletions {

// Creates the store when it is missing, on the given connection.
bool ensureTable(QSqlDatabase db);

// Keeps one deletion (collection, record id, branch, deletion time and device of the
// tombstone map) with its reason; a deletion parked before is updated, not repeated.
bool park(QSqlDatabase db, const QString& collection, const QString& recordId, const QVariantMap& tombstone,
          const QString& reason);

// The parked deletions of one collection (all of them for an empty one), oldest first, as
// tombstone maps with `collection`, `record_id`, `branch_id`, `deleted_at`, `device_id`,
// `reason` and `parked_at`.
QList<QVariantMap> list(QSqlDatabase db, const QString& collection = QString());

// Forgets one deletion once it was applied.
bool remove(QSqlDatabase db, const QString& collection, const QString& recordId);

} // namespace ParkedDeletions
