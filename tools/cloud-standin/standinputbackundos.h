#pragma once

// A payment deleted on its own (its posting's deletion names no document) is an undo of its
// own: it stands whatever becomes of a deletion of its sale or purchase. When that document's
// deletion meets a change made apart and the document stands again, a device puts back what
// the deletion took out, each posting under the identity every device writes it by
// (core/undonames.h, deletionPutBack). A posting that was also deleted on its own stays
// undone: its put-back is held deleted with it, whether it reached the server before the
// posting's own deletion or comes after it, and whichever deletion of the posting the server
// heard first. The device that wrote the put-back reads that deletion back as every other does.

#include <QJsonObject>
#include <QString>

namespace Standin {

class Store;

namespace PutBackUndos {

// The table of the put-backs of postings deleted on their own.
bool prepare(Store& store, QString* error);

// Whether the posting deletion `deletion` (its payload) undoes the posting on its own.
bool undoesAlone(const QJsonObject& deletion);

// Whether the held posting (as Meetings::heldRecord gives it) is deleted only as the work of a
// document's deletion: a deletion of it on its own is then stored over it, never acknowledged
// as the same deletion.
bool deletedWithDocumentOnly(const QJsonObject& held);

// What a deletion of the held posting is weighed against for its rights: the posting, or, where
// a document's deletion took it out (its deletion keeps nothing more of it), a payment of that
// document, whose module's delete right a deletion of it on its own needs.
QJsonObject weighedAs(const QJsonObject& held);

// Whether the posting `id` is the put-back of a posting deleted on its own: a write of it is
// that deletion's to answer (`restate`).
bool isUndonePutBack(Store& store, qint64 businessId, const QString& id);

// The posting `postingId` (of `type`, as sent) was deleted on its own: its put-back is noted
// as undone with it and, where the server holds it, deleted at a version of its own and of no
// device, so that every device reads it; the documents it was work of move with it (noted of
// `device`).
bool undo(Store& store, qint64 businessId, const QString& type, const QString& postingId, const QString& device,
          qint64* version, const QString& stamp);

// A put-back sent after its posting was deleted on its own: held deleted at a new version of
// no device, so that the device that sent it reads that deletion back.
bool restate(Store& store, qint64 businessId, const QString& type, const QString& putBackId, qint64* version,
             const QString& stamp);

} // namespace PutBackUndos
} // namespace Standin
