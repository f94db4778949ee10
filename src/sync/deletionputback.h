#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A sale or a purchase deleted on one device while another changed it apart (a return, a
// collection, an edit) stands again until the owner chooses: with every record it had, as if
// it had never been deleted. The device the server refused puts back what the deletion took
// out, in the sync that met it: the one whose change met the deletion (after its pull brings
// the deletion's records), or the deleting one whose deletion met a change (at once, from its
// own records). What comes back is written once, by records that travel:
//   - each movement that gave the document's stock back gets a movement that takes it out
//     again (or brings it in again), its identity made from that movement's, so a repeated
//     pass writes it once;
//   - each posting the deletion took out of the ledger (as this device held it, see
//     data/sync/deletedpostings.h) is posted again through the posting routine;
//   - each settlement the deletion took back counts again (DueSettlements::putBackAfterDeletion).
// Nothing depends on the deleting device hearing of the meeting, nor on its file keeping what
// it deleted: a device restored from an older backup puts back from the records it pulls.
namespace DeletionPutBack {

// The documents this device puts back: those whose change, made here, met another device's
// deletion and stands (its open entry lists this device's side in force), and that it holds.
// ("sale"/"purchase", id). One device writes what comes back, so that no device of a till
// not served every posting counts a posting twice (what it wrote and what the server's figure
// of the account already holds); the others have it with the pull. Where the server says the
// side in force does not put back (its device, or the deleting one, is of the last release,
// whose deleting device puts back by itself), the deleting device does: this one, when its
// deletion is the other side.
QList<QPair<QString, QString>> standing();
// Whether this device's deletion of the document that came back has served: its meeting is
// listed here and another device puts back what it took out.
bool servedElsewhere(const QString& type, const QString& id);
// Whether the document is one of those: a pulled deletion's posting of it is kept as it goes.
bool keepsWhatIsTakenOut(const QString& type, const QString& id);

// What the deletions of the document took out, put back as far as it is not back here yet,
// in the caller's transaction; the records written travel, the document's figures are made
// again from its records and its copy queued when anything came back. `changed` (when
// given) says whether anything did. `ownSince` (the deleting device whose deletion was refused:
// the last stock movement before its deletion) has that deletion's movements taken back whole.
bool putBack(const QString& type, const QString& id, QString* err, bool* changed = nullptr, qint64 ownSince = -1);
// How many put-backs wrote anything since the last call (their records wait to be sent);
// the count starts again.
int takeWritten();
// The same count, read without starting it again.
int written();

} // namespace DeletionPutBack
