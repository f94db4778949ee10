#pragma once

#include <QList>
#include <QString>

class QSqlDatabase;

// The versions of the feed that are this device's own writes, as the cloud acknowledged
// them when they were pushed. The feed of the business API brings every record the device
// pushed back to it (the pull asks for its own records too); a stretch of the feed right
// after the pull's cursor that holds nothing but what this file pushed (a long push of a
// re-keyed catalogue, a cloud repair, the pages of a busy day) is what the file holds
// already, and the pull passes its cursor over it instead of fetching, checking and
// writing every record of it again. Another device's write has a version of its own that
// is never noted here, so nothing another device sent is passed over.
//
// Kept in the database file beside the cursor: a restored file keeps the versions of what
// it held when it was backed up (and forgets them when it is told to read its own records
// again).
namespace OwnVersions {

// Notes the acknowledged versions of one pushed page (0 or less: the answer named none),
// in the caller's transaction. Any connection; false when it could not be written.
bool note(QSqlDatabase db, const QString& businessId, QList<qint64> versions);

// The cursor moved over every stretch of noted versions that follows it without a gap.
// Returns `cursor` itself when none follows it (or nothing was ever noted).
qint64 passOver(QSqlDatabase db, const QString& businessId, qint64 cursor);

// Forgets the noted versions the saved cursor has passed.
void forgetUpTo(QSqlDatabase db, const QString& businessId, qint64 cursor);
// Forgets every noted version of the business (the cloud's versions started over), or of
// every business (empty id).
void forgetAll(QSqlDatabase db, const QString& businessId = QString());

} // namespace OwnVersions
