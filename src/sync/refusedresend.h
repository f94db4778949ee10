#pragma once

#include <QString>
#include <QVariantMap>

class QSqlDatabase;

// Records the cloud refused for what the user may do (a change her role does not allow, a
// record of a branch she is not given) wait parked on her device with the refusal
// (RefusedRecords). What she may do changes when the owner says so: a branch given in the
// branch manager's Assign Users, another role, the shop's second branch binding her role to
// the branch she works in. Then every refused record goes once more; one refused again waits
// for the next change. A record the outbox gave up on for another reason goes again when
// someone sends it from the Sync Center.
namespace RefusedResend {

// What the signed-in user may write: as this device knows it (the role, the rights it grants,
// the branch it is bound to and the branches given to the user), and as the server last said
// it weighed her pushes (its mark of her role, rights and branches). Empty while no role is
// loaded.
QString rightsMark();

// The server's answer said what it weighed this device's records by (`served_as`): its mark
// is kept, and a change of it is a change of her rights. True when it changed.
bool noteServed(QSqlDatabase db, const QString& business, const QVariantMap& servedAs);

// A change the cloud refused for the user's rights, just parked. Refused under the rights the
// server said it holds, it goes again once they change. Else, where the rights this device
// holds allowed it (a branch it counts as hers, a right her role holds here), its view is
// older than the server's: the next pull, which reads her branches again, sends the refused
// changes once more, once for rights as they stand here.
void noteRefused(QSqlDatabase db, const QString& business, const QString& recordType, const QString& payload,
                 const QString& reason, const QString& needs);

// When the rights changed since this device last looked (or, `afterPull`, the view they were
// refused under was older than the server's): every row the cloud refused is queued again,
// under a new outbox id. A refused row whose record has a later row is dropped instead (the
// later row carries the record as it stands). Returns how many were queued.
int afterRightsChange(QSqlDatabase db, const QString& business, bool afterPull);

// The Sync Center's Send Again: every row the outbox gave up on, refused or not, queued
// again the same way (but for a meeting's entries and the rows held back for a code, which
// their meetings send). Returns how many.
int sendAgain(QSqlDatabase db, const QString& business);

// The rows queued again since the last call (a Sync Now sends them before it ends).
int takeQueuedCount();

} // namespace RefusedResend
