#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// A deletion's give-back of a document's stock is named by the document, the product and its
// size (data/stock/givebacknames.h): two devices that delete the same document apart write the
// same record, and the server keeps the first it takes. The two may give back other quantities,
// each the document as its device held it (one had edited it first, and its edit met the other's
// deletion). A pulled give-back under the identity of the one held here is then the same undo:
// never held aside, never written twice. The row here gives back what the document's other
// movements here moved, by one rule on every device in any order of arrival, so that the
// deleted document holds no stock on any device.
namespace PulledGiveBack {

struct Met
{
    bool held = false; // the pulled movement is a give-back of one held here under its identity
    bool changed = false; // the row here was set to what the document moved
    QString error;
};

// The pulled movement `copy` (as this device names its product, size and branch) under the
// identity `movementId`.
Met meet(const QSqlDatabase& db, const QString& movementId, const QVariantMap& copy, int itemId, int variantId,
         int branchId);

} // namespace PulledGiveBack
