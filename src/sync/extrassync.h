#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Loans (with their installments and payments), the additional costs of fixed assets (with
// their payments), warranty registrations of sold serials, the history and supplier return
// of RMA cases, and customer and supplier due payments, between the devices of a business.
//
// Loans, asset costs and due payments are known everywhere by a random sync_uid given to
// each row when it is written; a warranty registration by its own id; the extras of an RMA
// case by its branch's uuid and its number. A loan's payments are records of their own as
// well (by their sync identity), merged by it: a pulled copy of a loan adds what it lists
// and takes nothing away, so repayments made on two devices apart are all kept. Every change of one of these rows marks its
// record in extras_sync_pending inside the writer's own transaction (schema triggers), so
// the pass before a push reads only what changed. References to other rows travel as
// portable texts (an account's cloud id, an asset's code, an item's SKU), never as another
// device's row number; a record whose branch, account or asset has not arrived yet waits.
namespace ExtrasSync {

bool isExtrasType(const QString& type);
bool isAvailable();

// Applies one pulled record in one transaction; false (with the reason in `error`) leaves
// it waiting for a later pull.
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload,
                 QString* error = nullptr);
// A pulled deletion; false leaves it waiting.
bool applyRemoteDelete(const QString& type, const QString& recordId, QString* error = nullptr);

// Hands what changed since the last pass to the outbox: records of every branch the user
// may reach, each as made in its branch, whatever branch the window shows. The number queued.
int queueLocalChanges(const QString& businessId, int limit = 2000);

// Sends the given record types (all when empty) again: forgets what was sent of them,
// marks every record and queues.
int requeueAll(const QString& businessId, const QStringList& types = {});

// More deletions than this in one pass that together remove every record of a type the
// cloud holds are refused: that is a lost or emptied table, not a user's work.
constexpr int kMassDeletionThreshold = 20;
// The cloud's longest record id.
constexpr int kMaxRecordIdLen = 64;

} // namespace ExtrasSync
