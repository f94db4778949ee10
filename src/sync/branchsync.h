#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Stock transfers and item-branch assignments between the branches of a business.
//
// A transfer travels under its number with portable references (branch uuid and code,
// warehouse code, item SKU) and its receipts, which a pulled copy adds to those held here by
// their ids whatever its status (core/transferreceipts.h); an assignment under
// "<branch uuid>|<item code or SKU>" (the
// item part hashed when the id would be too long for the cloud). What was last sent or
// applied is remembered per record in `branch_sync_state` as the hash of its payload, so
// a record is queued again only when its payload changed.
//
// Changes are found through triggers that note the touched assignments and transfers in
// small tables; a pass serialises only those. A full scan runs when the triggers were
// (re)made and after requeueAll(). The sync engine is the only caller: the push pass before
// every upload, Cloud Repair, the pull and the deletion path.
namespace BranchSync {

bool isBranchSyncType(const QString& type);
// The pull applies this module's records (a version without it keeps them for later).
bool isAvailable();

// Queues the transfers and assignments whose payload changed, and the deletions of
// assignments that vanished here, at most about `records` of each kind (0: the pass's own
// limit); the number of outbox rows written.
int queueLocalChanges(const QString& businessId, int records = 0);
// Makes the tables and triggers that track changes (queueLocalChanges makes them too when
// missing); apart, so a background job can do it in a turn of its own.
void prepareTracking();
// Forgets what was sent (of `types`, every type when empty) and queues everything again.
int requeueAll(const QString& businessId, const QStringList& types = {});
// False: not yet (its branch, product or warehouse is not on this device); try again later.
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload);
bool applyRemoteDelete(const QString& type, const QString& recordId);

} // namespace BranchSync
