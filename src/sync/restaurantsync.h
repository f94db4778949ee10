#pragma once

#include <QString>
#include <QVariantMap>

// Restaurant records: every type whose name begins with "rst_". The restaurant's writers
// hand their floors, tables, orders and recipe links to the outbox inside their own
// transaction (keyed by the row's uuid, an order's lines inside it), so nothing has to be
// scanned before a push. This side applies what other devices sent, by the same keys,
// under the same rules a local write obeys: known statuses only, an older floor or table
// never overwrites a newer one, and a record whose floor, table or item has not arrived yet
// waits for it. An order is never replaced by a copy: the copy here and the one pulled meet
// by the rule every device and the server keep (core/restaurantordercopy.h), its lines
// merged by their ids, a bill standing over a cancel made apart (which the cancelling
// device lists: restaurantmeetings.h), the lines of an order merged away going to the order
// it went into (which a copy waits for when it is not here yet).
namespace RestaurantSync {

bool isRestaurantType(const QString& type);
bool isAvailable();

// Applies one pulled record; false (with the reason in `error`) leaves it waiting.
bool applyRemote(const QString& type, const QString& recordId, const QVariantMap& payload,
                 QString* error = nullptr);
// A pulled deletion. Floors and tables are deactivated, never removed; an order goes only
// while it runs without a sale, otherwise it is kept and the deletion refused.
bool applyRemoteDelete(const QString& type, const QString& recordId, QString* error = nullptr);

// Before a push: hands the sales that the once-only restaurant sales repair corrected to
// the outbox, those of every branch the user may reach, each in its own branch whatever
// branch the window shows, at most `limit` per call, in one transaction.
// The number queued, -1 on failure. The write lock is waited for a few tens of
// milliseconds only: held by another connection longer, nothing is queued and
// `lockHeld` says so (the sales wait for the next call).
int queueLocalChanges(int limit = 500, QString* error = nullptr, bool* lockHeld = nullptr);

// Sends the whole restaurant again (the user's "send this module again"): every floor,
// table and recipe link, and every order of the current branch, in one transaction. The
// number queued, -1 on failure.
int requeueAll(QString* error = nullptr);

} // namespace RestaurantSync
