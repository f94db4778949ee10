#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class QSqlDatabase;

// Records the server would not store for this user (a change the role does not allow, say):
// each waits in the outbox parked as dead-lettered, its reason being the server's own words
// after a fixed mark, until someone with the right re-queues it from the Sync Center or it
// is removed by a cloud repair. The rest of the page they came in was stored.
namespace RefusedRecords {

// "Refused by vEdizu Cloud: " — the mark a refusal's reason starts with in `last_error`.
QString reasonMark();

// Parks the rows of `refusals` (entries of a push answer's "refused" list) that were sent
// under the ids in `sent` and still wait under them; a row queued again meanwhile has a new
// id and goes out with its new content. Returns the number parked.
int park(QSqlDatabase db, const QList<QVariantMap>& refusals, const QStringList& sent);

// Whether a refusal's reason is that the role lacks a right, or that the record is of a
// branch the user is not given: refusals that the owner's change of her rights mends.
bool isRoleRefusal(const QString& reason);
bool isBranchRefusal(const QString& reason);

// The outbox rows that still go to the server, as a condition of SQL over `sync_outbox`:
// waiting or failed, or parked as refused for the user's rights, which go again once those
// change (sync/refusedresend.h). A pulled copy of a record whose deletion is such a row stays
// out: the deletion meets it on the server, and this device holds the record as deleted
// meanwhile, as its own records left it.
QString stillGoesSql();

// Shop settings the cloud refused that nobody sends, of every business of the file: changes
// of the shop's language (an earlier version stored the restaurant header's choice as the
// shop setting for any role; a role that may not edit settings now keeps it on its machine)
// and the defaults every device writes for itself (the new file's shop name, currency and
// feature switches, which an earlier version queued from any role's device). Nothing waits
// on them; the values stay on this device. Dropped; the number dropped.
int dropRefusedSettingsNobodySends(QSqlDatabase db);

// The rows of the session's business the outbox gave up on (refused, or given up after
// their tries): what its pushes and pulls tell the server this device holds back.
int unsent();

// The refused rows of the session's business: how many, and the newest `limit` of them
// (record_type, record_id, reason, updated_at).
int count();
QList<QVariantMap> newest(int limit);

// Everything of the session's business that waits: changes of this device the outbox gave
// up on (refused by the server, or given up after their tries) and records pulled from the
// cloud that could not be applied (those kept for a branch this user may not open are not
// waiting). Each as record_type, record_id, reason and:
//   "direction"  "sent" for a change of this device, "applied" for a pulled record;
//   "resolver"   who can resolve it: "owner" (the owner or an admin: a change the role may
//                not make, or one the Sync Center can send again), "arrival" (applied by
//                itself once what it needs has arrived, else the owner in the Sync Center),
//                "refused" (a pulled record refused for what it is: only a corrected copy
//                from where it was made is applied; it is not tried again meanwhile).
// Conflicts between devices are not here: the owner decides them in Sync Conflicts.
struct Waiting
{
    int unsent = 0;
    int unapplied = 0;
    QList<QVariantMap> rows; // the newest `limit` of each, the unsent first
};
Waiting waiting(int limit);

} // namespace RefusedRecords
