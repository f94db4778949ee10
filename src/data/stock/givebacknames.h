#pragma once

#include <QSqlDatabase>
#include <QString>

#include <map>

// The identities of the movements a deletion gives its document's stock back with, and of
// those that take such a give-back back when the document stands again. Each is named by what
// it undoes, never by the device that writes it: two devices that delete the same document
// apart write the same records, which every device and the server hold once, and a device that
// already holds the give-back (pulled from the other) writes none of its own.
namespace GiveBackNames {

// Whether `note` is a deletion's ("SALE_DELETE <id>", "PURCHASE_DELETE <id>").
bool isDeletionNote(const QString& note);

// The identity of the movement by which the deletion whose note is `note` gives back the
// product `itemId` (in size and colour `variantId`, 0 for none). A document that stood again
// after a deletion of it was taken back is deleted afresh: its next give-back is another
// record. `movementId` is the give-back's own row when it is already written (left out of
// that count), 0 before.
QString giveBackOf(const QSqlDatabase& db, const QString& note, int itemId, int variantId, int movementId = 0);

// The identity of the movement that takes back the deletion's movement `deletionMovement`:
// the same on every device that writes it.
QString putBackOf(const QString& deletionMovement);

// Leaves out of a deletion's quantities by product (plain stock) and by size and colour those
// whose give-back is already on this device: another device deleted the document first, and
// its movements are here.
void dropGivenBack(const QSqlDatabase& db, const QString& note, std::map<int, double>* byItem,
                   std::map<int, double>* byVariant);

// Whether a movement of that identity is on this device.
bool held(const QSqlDatabase& db, const QString& movementSyncId);

} // namespace GiveBackNames
