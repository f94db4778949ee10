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

// The refused rows of the session's business: how many, and the newest `limit` of them
// (record_type, record_id, reason, updated_at).
int count();
QList<QVariantMap> newest(int limit);

} // namespace RefusedRecords
