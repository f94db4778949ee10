#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// The one store of pulled records that could not be applied yet (`sync_pull_quarantine`):
// a record whose branch, product or parent has not arrived, a type or setting this version
// does not know, a deletion nothing here applies yet. A parked record is never counted as
// applied and dropped: the pull moves past it, and the pull's retry pass applies it once it
// can (SyncManager::retryParkedPulls), then removes it.
//
// A record of a branch this device may not open (a cashier's till sees the owner's other
// branches' postings and transfers go by) is kept too, marked with that branch
// (`held_for_branch`): it is not this device's to apply and not a problem, so it is not
// counted as waiting and not tried at every pull; it is tried once the device may open
// that branch (it joins it, or its user becomes one who reaches every branch).
//
// A record is kept whole, in one of three shapes, each naming its `record_type` and
// `record_id` (the store's key with the business):
//   - a business API record: `payload` and `deleted` as the feed sent them;
//   - a document-store row: `document`, the row as read from its collection;
//   - a deletion: `tombstone`, the deletion map (collection, record id, branch, time, device).
namespace PullQuarantine {

// Makes the store when it is missing; given a business, also moves into it, once, the
// deletions an older version kept in a table of their own.
bool ensureTable(QSqlDatabase db, const QString& businessId = QString());

// Parks (or parks again, counting one more attempt) a record of the business with the
// reason it waits. `waitsForVersion` is set when only a newer program can apply it: the
// record is then tried again once the program changes, not at every pull.
bool park(QSqlDatabase db, const QString& businessId, const QVariantMap& record, const QString& reason,
          const QString& waitsForVersion = QString(), QString* error = nullptr);
// The record shapes above, for the parkers that do not hold a business API record.
QVariantMap documentRecord(const QString& collection, const QString& recordId, const QVariantMap& row);
QVariantMap deletionRecord(const QString& collection, const QString& recordId, const QVariantMap& tombstone);

// The branch (its uuid) of a local branch this device may not open that `record` belongs
// to; empty when the record is this device's to apply.
QString heldForBranch(QSqlDatabase db, const QVariantMap& record);

// Who can resolve a parked record, kept with it (`resolved_by`) beside its reason
// (`error`), which says in the user's words what waits and what to do:
//   "sync"   it waits for another record and is applied by a later pull by itself;
//   "update" only a newer program applies it: update ORVANE on this device;
//   "owner"  the change cannot be applied as it stands: the owner (or an administrator)
//            decides, as the reason says (delete a return, edit the document again...).
QString resolvedBy(const QString& reason, const QString& waitsForVersion = QString());

bool unpark(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId);
// The records that wait to be applied, those held for other branches not counted.
int count(QSqlDatabase db, const QString& businessId);
int heldCount(QSqlDatabase db, const QString& businessId);

// The parked deletions of the business (of one collection when it is not empty), oldest
// first, as tombstone maps with `collection`, `record_id`, `branch_id`, `deleted_at`,
// `device_id`, `reason` and `parked_at`.
QList<QVariantMap> parkedDeletions(QSqlDatabase db, const QString& businessId, const QString& collection = QString());

} // namespace PullQuarantine
