#pragma once

// A sale's or a purchase's version counts all its work: every record the server stores that
// changes what the document comes to or holds (a posting under its number or a refund of one
// of its returns, a settlement of its due, a return of it, a stock movement of it, its edit, its
// deletion, a meeting over it or one of its returns moved) moves the document's version to the
// version that record was stored at, whether or not the document's own copy is written again,
// for every device but the one that sent it (which held it). A change, a deletion or an owner's
// choice names the version it was made from; one made from an older version than this is
// weighed against what came after it (its records as the server holds them now), never taken
// over it as made from the same records.

#include "standindocumentwork.h"
#include "standinfigures.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace Standin {

class Store;

namespace DocVersion {

// The tables of the documents' work and marks; made with the server's tables.
bool prepare(Store& store, QString* error);

// The sales and purchases ("sales"/"purchases", number) a record of `recordType` is work of, as
// its payload names them (for a deletion, the payload the server held).
QList<Figures::Document> documentsOf(Store& store, qint64 businessId, const QString& recordType,
                                     const QJsonObject& payload);

// The record written at `version` moved the documents it is work of there. `written`: what it
// is stored with (compact JSON, read only of a type that counts); a deletion's documents are
// read from what the server held before it, so this is called before the write. A document's
// own write keeps the mark its device made it under (`creates`), which outlives its deletion.
// Work sent with its document's own write (`withDocument`) is that write's: the version the
// write is taken at speaks for it. Noted of the device that sent it (`device`).
bool noteWork(Store& store, qint64 businessId, const QString& recordType, const QString& recordId,
              const QString& written, bool deleting, qint64 version, const QString& creates, bool withDocument,
              const QString& device);

// The places of the page's records that are a document, and its work, as its device held it
// before a deletion the server holds came after it (a backup restored on that device sends
// again what it sent before it deleted the document): the document made again under the mark
// it was deleted with, and what the page carries of its work. They are older than the
// deletion, which stands with all it moved: acknowledged as the deletion, whose records their
// device then reads back.
QSet<int> madeBeforeTheirDeletion(Store& store, qint64 businessId, const QJsonArray& records,
                                  const DocumentWork::Page& page);

// Whether a deletion of a record the server never held (`neverHeld`) is the work of a sale or a
// purchase the same page deletes (a posting made and taken out with its document before either
// was sent, its deletion naming the document): it is that deletion's, stored as the record's
// deletion whatever the record's own rights, so that a device holding the record (a backup of it
// restored) reads it gone with its document.
bool deletedWithPageDocument(const RecordRights::RecordWrite& write, bool neverHeld, const QJsonArray& records);

// The document's version as a write of `device` meets it: that of the copy the server holds
// (`held`), or of the last work another device's record brought it since, whichever is later
// (what the device did itself it held when it wrote). A deletion held is the document's last
// state: what was stored after it is its own give-back, or a change of it met.
qint64 of(Store& store, qint64 businessId, const QString& type, const QString& id, const QJsonObject& held,
          const QString& device);

// The page's deletions of sales and purchases that name the version they were made from, each
// weighed by the sums of the records the server holds of the document as the deletion found
// them (before the first of the page's deletions of its records is stored: the postings it
// takes out, the returns an owner's choice takes back with it) against the sums its device
// held: the same, it was made from the same records whatever came after its base.
class PageDeletions
{
public:
    explicit PageDeletions(const QJsonArray& records);
    // Before the page's record at `index` is stored.
    void beforeStore(Store& store, qint64 businessId, int index);
    // Whether the deletion at `index` was made from the records the server holds.
    bool sameRecords(Store& store, qint64 businessId, int index);

private:
    struct Deletion
    {
        QString type; // as sent
        QString id;
        QJsonObject sums;
        bool weighed = false;
        bool same = false;
    };
    void weigh(Store& store, qint64 businessId, Deletion& deletion);

    const QJsonArray& m_records;
    QHash<QString, Deletion> m_deletions; // "<canonical type>|<id>"
};

} // namespace DocVersion
} // namespace Standin
