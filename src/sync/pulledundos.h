#pragma once

#include <QSqlDatabase>
#include <QString>

// A pulled undo that this device made itself under another identity (a device of an earlier
// release named a deletion's give-back and a repayment's reversal at random, this release by
// what they undo) is the same undo: applied where it already stands, it changes nothing.
namespace PulledUndos {

// Whether the give-back `syncId` under the deletion note `note` of this device's product and
// size (0 for the product itself), which is not here, undoes what a give-back here under
// another identity already gave back since the document last stood.
bool giveBackHere(const QSqlDatabase& db, const QString& syncId, const QString& note, int itemId, int variantId);

// Whether the reversal posting `syncId` (`type`, its `reference`, into `accountId`, its
// `description`, moving `debit`/`credit`), not here, is one this device made itself under
// another identity (UndoNames::mayBeOneUndo).
bool reversalHere(const QSqlDatabase& db, const QString& syncId, const QString& type, const QString& reference,
                  int accountId, const QString& description, double debit, double credit);

} // namespace PulledUndos
