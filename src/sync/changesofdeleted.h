#pragma once

#include <QVariantMap>

// A change made here of a sale or a purchase that the server holds deleted (a return of it, a
// collection, an edit's movement) is refused with reason "deleted", naming the document: it
// meets the deletion as the document's copy made from an older version does. This device sends
// that copy, which the server weighs against the deletion and which lists the meeting (the
// document with the change stands on every device until the owner chooses); the change itself
// waits and goes again after the copy, once the server holds the document again. A change this
// device made only by rule of other devices' records (an advance applied), its copy restating
// figures alone, meets nothing: the deletion stands, the change is not sent, and the pull
// brings the deletion here.
namespace ChangesOfDeleted {

// Whether a conflict the server answered is such a refusal.
bool isChange(const QVariantMap& conflict);

// Takes it: the document's copy queued unless one waits already, and the refused row waiting
// again. False when it could not be taken (the caller then treats it as before).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);

} // namespace ChangesOfDeleted
