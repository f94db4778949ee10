#pragma once

#include <QString>
#include <QVariantMap>

// Manufacturing records between the devices of a business: raw materials and recipes (of
// the whole business), purchases and productions (keyed by their branch's uuid and their
// number) and the material ledger in groups of one branch, reference and kind.
//
// Every change of a manufacturing row marks its record in mfg_sync_pending inside the
// writer's own transaction (schema triggers), so the pass before a push reads only what
// changed. A record goes out when its payload differs from the one last sent or applied
// (mfg_sync_state keeps the hash of each); a record that is gone goes out as a deletion.
// Pulled records are matched by those portable keys, never by another device's row ids;
// a record whose branch, or whose money account, has not arrived yet waits for it.
namespace MfgSync {

bool isMfgType(const QString& type);
bool isAvailable();

// Applies one pulled record in one transaction; false (with the reason in `error`) leaves
// it waiting for a later pull.
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload,
                 QString* error = nullptr);
// A pulled deletion; false leaves it waiting (its branch not known here yet).
bool applyRemoteDelete(const QString& type, const QString& recordId, QString* error = nullptr);

// Hands what changed since the last pass to the outbox, at most `limit` records, those of
// the whole business and those of every branch the user may reach, each as made in its
// branch, whatever branch the window shows. The number queued.
//
// With a `budgetMs`, the pass stops at the first record after that many milliseconds, so
// the push's preamble takes a backlog a slice at a time; `more` then says whether records
// it did not reach wait (only when this pass settled at least one: a record that cannot be
// sent now never makes the pass come back at once). The deletions among the records read
// are handed over only by a pass that reached every record it read, so the check against
// deleting a whole table still sees them together.
int queueLocalChanges(const QString& businessId, int limit = 2000, qint64 budgetMs = 0, bool* more = nullptr);

// Sends the whole module again: forgets what was sent, marks every record and queues.
int requeueAll(const QString& businessId);

// More deletions than this in one pass that together remove every record of a type the
// cloud holds are refused: that is a lost or emptied table, not a user's work.
constexpr int kMassDeletionThreshold = 20;

} // namespace MfgSync
