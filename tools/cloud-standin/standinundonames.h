#pragma once

// Records named by what they undo (core/undonames.h, and a deletion's give-back of a
// document's stock, data/stock/givebacknames.h): every device that undoes the same record
// writes the same identity. Anyone who can read the undone record can name its undo, so the
// server takes a record under an undo's identity only from a device that may undo what it
// names (the owner, an admin, or a member whose role may delete that record), and only with
// that undo (the record deleted, on the server or in the same page; before, it waits). A
// record that undoes what the server already holds undone under the same identity with other
// content (a give-back of a document as one device held it, another's of it as the other held
// it) is the second undo of the same thing: it changes nothing. It is acknowledged without a
// version, and its device reads back the one the server holds.

#include "standindocumentwork.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Standin {

class Rights;
class Server;
class Store;

namespace UndoNames {

// The table of the identities the records the server holds are undone under.
bool prepare(Store& store, QString* error);

// A record was stored: the identities its undo will take are noted (a live record of a type
// core/undonames.h names them for).
bool noteStored(Store& store, qint64 businessId, const QString& recordType, const QString& recordId, bool deleted);

// A new record under the identity of an undo of a record the server holds: refused from a
// member who may not undo that record, waiting while that record stands (and the page does
// not delete it), taken otherwise.
DocumentWork::Answer weigh(Store& store, qint64 businessId, const Rights& rights, bool member,
                           const RecordRights::RecordWrite& write, const QJsonArray& page);

// Whether the write is a second undo of what the server holds undone under its identity with
// other content, from a device that may undo it: a posting under an undo's identity, or a
// deletion's give-back of the same goods. Any other change of a held record is weighed as such.
bool undoneBefore(Store& store, qint64 businessId, const Rights& rights, bool member,
                  const RecordRights::RecordWrite& write);

} // namespace UndoNames
} // namespace Standin
