#pragma once

#include <QSet>
#include <QString>

class QSqlDatabase;

// Bookkeeping of HR deletions shared by the push, the tombstones and the pull: an HR
// record deleted on this or another device is neither uploaded again nor re-created from a
// stale copy while its key is known.
namespace HrTombstones {

// The value trimmed, every character other than A-Z, a-z, 0-9, "_" and "-" made "_".
QString safe(const QString& value);
// "<collection>|<record id>", neither trimmed nor case-folded.
QString key(const QString& collection, const QString& recordId);
// The process-wide set of HR keys known as deleted.
QSet<QString>& set();
// The mark of the making a deletion of that key took away (`made_uid` of its marker), noted
// as the deletion is applied; empty when the deletion named none (an earlier release's).
void noteUndone(const QString& key, const QString& made);
// The marks noted, as the file keeps them (at the start of a read of the deletions).
void loadUndoneMarks(QSqlDatabase db);
// Whether a pulled copy carrying the mark `made` is the making the known deletion of `key`
// took away, so it stays deleted: a copy that names no making (an earlier release's), or the
// very one deleted. A copy of another making (the slip generated again, the leave recorded
// again) is a record of its own.
bool swallows(const QString& key, const QString& made);
// Whether the known deletion of `key` named a making, and another than `made`.
bool namesAnotherMaking(const QString& key, const QString& made);
// The deletion of `key` has served: a record made again under it stands, and is no longer
// passed over here, now or after a restart.
void forget(QSqlDatabase db, const QString& key);
void ensureTable(QSqlDatabase db);
// The one branch owning the local rows a deletion names: 0 when none matches, -1 when the
// owner is unknown or ambiguous (or the collection has no branch-owned identity).
int owningBranch(QSqlDatabase db, const QString& collection, const QString& recordId);
// Deletes the HR rows a deletion names inside one branch, in one transaction; of a record
// whose makings carry a mark, only the making `made` names (when it names one).
bool applyLocalDelete(QSqlDatabase db, const QString& collection, const QString& recordId, int branchId,
                      const QString& made = QString());

} // namespace HrTombstones
