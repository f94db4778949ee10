#pragma once

// An undo is named by what it undoes: a deletion's give-back by its document, product and
// size, a repayment's reversal by the posting it reverses. A device of an earlier release named
// its own at random, so the same undo made on two devices apart reached the server under two
// identities, and both were taken: the stock given back twice, the money reversed twice. A new
// give-back or reversal from a device whose undo another device's, under another identity,
// already stands for is that same undo: acknowledged and not stored, as a write under the one
// identity merges.

#include <QJsonObject>
#include <QString>

namespace Standin {

class Store;

namespace SameUndo {

// Whether the new movement or posting `written` (of `recordType`, from `device`) undoes what an
// undo the server holds from another device already undid, since the document last stood.
bool heldBefore(Store& store, qint64 businessId, const QString& device, const QString& recordType,
                const QJsonObject& written);

} // namespace SameUndo
} // namespace Standin
