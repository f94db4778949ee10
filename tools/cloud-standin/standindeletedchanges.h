#pragma once

// A change made apart of a sale or a purchase that the server holds deleted: a new return of
// it (with the movements bringing its goods back and its refund), or a new collection of its
// due (a posting under one of its numbers after a hyphen, a settlement of it). It meets the
// deletion as a copy of the document made from an older version does, whenever it comes: with
// the document's copy, after it, or alone (the copy went on an earlier page, or a device of the
// last release sent none). Such a change is not written but answered in `conflicts` with reason
// "deleted", the document as `document_id` and the deletion the server holds, and its device
// sends the document's copy to meet the deletion (listed there) and the change again after it.
// A page that brings the document back (its copy made from the deletion's version, or from no
// version) carries its changes with it. A payment's shares of the document that the page takes
// back in the same page (its device deleted the document too) add up to nothing on it: they are
// written, and the payment stands as its party's advance on every device.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace Standin {

class Store;

namespace DeletedChanges {

struct Met
{
    QString documentType; // "sales" or "purchases"
    QString documentId;
    QJsonObject held;     // the deletion as the server holds it
};

// The places of the page's records that change a document the server holds deleted, each with
// what it met. `stored`: the places whose records the page may write (neither refused nor cut
// off), of which only a copy that brings the document back counts.
QHash<int, Met> weighPage(Store& store, qint64 businessId, const QJsonArray& records, const QSet<int>& stored);

// The answer to such a record, by its outbox id, type and id.
QJsonObject conflictOf(const QString& outboxId, const QString& recordType, const QString& recordId, const Met& met);

} // namespace DeletedChanges
} // namespace Standin
