#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// How HR writes hand their rows to the sync outbox. Each writer queues the rows it changed
// on the main connection inside its own transaction, so the outbox row commits or rolls
// back with the change; an outbox refusal fails that transaction (the writer's commit then
// reports it). The record type on the wire is the HR table's name and the record id the
// row's sync identity (HrSync::idFor; the assignment id for hr_employee_branches), which
// the payload also carries as `firestore_id`.
namespace HrSyncQueue {

// The HR tables this queue knows, in the order other devices apply them.
const QStringList& tables();

// Queues one row. Nothing is queued (and true returned) for a blank table or record id and
// while pulled records are being applied. False when the outbox refused or could not store
// the record; the open transaction is failed then.
bool queue(const QString& table, const QString& recordId, const QString& operation, const QVariantMap& payload);

// Deletion markers for `ids` (trimmed; blanks and repeats skipped): a payload of
// `firestore_id` and `deleted_at` (UTC, ISO 8601 with milliseconds), and `made_uid` when the
// deleted rows carried the mark of their making (`made`): the deletion names what it undoes,
// so a record made again under the same sync id is not taken by it. False as soon as one is
// refused.
bool queueDelete(const QString& table, const QStringList& ids, const QString& made = QString());

// The mark of a new making of a record whose sync id comes of its natural key (a slip's month,
// a leave's days): a fresh UUID.
QString newMadeMark();

// The sync identity of the stored row `localId` of `table`, so that a deletion marker
// carries the id the row was queued under; the local id as text when the row is gone, the
// table is not an HR table or the read fails.
QString localSyncId(const QString& table, int localId);

// The stored row of `table` whose `keyColumn` (a fixed column of the caller) equals `key`,
// as its payload: every column the other devices keep, without the local row id. Empty
// when not found.
QVariantMap storedRow(const QString& table, const QString& keyColumn, const QString& key);

} // namespace HrSyncQueue
