#pragma once

// The figures the server's copy of a sale or a purchase states when a member wrote it last
// (not the owner or an admin: theirs are kept as they come): those the records the server
// holds make (its postings, due settlements and returns), by the rule every device keeps
// (core/recordfigures.h), never the figures the member sent. Every device makes a
// document's figures from its records and reads none of a copy's; the server's copy states
// the same of the same records, with their sums, so a device that counts no more records
// sends nothing back over it. A member's record of the document taken after its copy (a
// collection's posting sent on a later page, a deletion of one) restates the copy again; the
// owner's and an admin's go out with their own copy, which is kept as it comes.
//
// Counted as a device counts them: a live posting under the document's number, or under a
// number after a hyphen unless a longer document the server holds owns it, return refunds
// aside; a live settlement of the document, but none that alone settles more than the
// document's whole total (a device keeps it aside); a live return of it that takes a line
// back and whose goods a live movement of its own brings back, whose paid amount is the
// refunds the server holds under the return's number, each counted whole, and whose total and
// tax are no more than the document held before it.

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace Standin {

class Store;

namespace Figures {

// Whether the server states the figures of copies of this type (pushed type, lower-case).
bool isStatedType(const QString& recordType);
// Whether records of this type count into a document's figures (postings, settlements,
// returns, and a return's stock movements).
bool countsInto(const QString& recordType);

// The indexes that find a document's settlements and purchase returns by their document,
// and the table of the copies whose figures the server states.
bool prepare(Store& store, QString* error);

// The copy with the figures and sums the records the server holds make of the document
// `id` (its postings written earlier in the same push count); `restates` whether they are
// other than the copy's. The returns in `unseen` are left out, as a device that had not read
// them made its work.
QJsonObject stated(Store& store, qint64 businessId, const QString& recordType, const QString& id,
                   const QJsonObject& copy, bool* restates = nullptr, const QSet<QString>& unseen = {});

// A version the server wrote with figures other than its writer sent (a member's copy stated
// by the records, or restated since) goes to every device, its writer's too: the pull leaves
// out a device's own records, and the writer has not read what the server made of its copy.
bool noteRestated(Store& store, qint64 businessId, qint64 version);
// The pull's term for a record of the reader's own that it reads all the same (`r` the
// record's row).
QString restatedTerm();

// What a sale return's lines are worth on `sale` (its copy), as a device values them: each at
// no more than the customer paid for its product, with no more VAT than the sale held.
double saleReturnWorth(const QJsonObject& saleReturn, const QJsonObject& sale);

// Notes who wrote the copy last: a member's copy is the server's to restate.
bool noteWriter(Store& store, qint64 businessId, const QString& recordType, const QString& id, bool member,
                bool deleted);

// The documents ("sales"/"purchases", number) a record of a counted type names.
struct Document
{
    QString type;
    QString id;
    bool operator==(const Document& o) const { return type == o.type && id == o.id; }
};
QList<Document> documentsOf(Store& store, qint64 businessId, const QString& recordType, const QJsonObject& payload);

// The copy of `document` restated by the records the server now holds, when a member wrote
// it last and its figures moved: written under the next version (`*version` moved on).
bool restateHeld(Store& store, qint64 businessId, const Document& document, qint64* version, const QString& stamp);

} // namespace Figures
} // namespace Standin
