#pragma once

// A stock movement, a money posting or a settlement that names a document (a sale, a
// purchase, one of their returns) is part of that document: written, taken, refused, met and
// taken back with it. From a member the server takes one only as the document's own work, by
// the device that may do it:
//   - what a document moves as it is made (a movement under its number, a return's "Sale
//     Return <return> / <sale>"), from the device whose code the number carries, with the
//     document in the same page or held;
//   - an edit's movements ("SALE_UPDATE <sale>") with that edit, in the same page or held from
//     the same device, as far as they net to what it changes (standineditmovements.h); a
//     deletion's ("SALE_DELETE <sale>", "Sale Return <return> deleted") with that deletion,
//     from the device making it;
//   - a meeting's ("SALE_CONFLICT <sale>") from the device whose write of the document the
//     server refused, or by the owner's choice;
//   - money from the device that numbered the document or writes it in the same page, or as a
//     collection of what it owes or a link of what was paid into no account; money it pays
//     back only with the change of it that pays it back; never more in all than the document
//     comes to (standinpostingwork.h, which weighs money that names no such document too);
//   - the take-back of a document the server refused because another device's record took the
//     same goods first (a serial unit sold, the last unit taken back), from the device it
//     refused, whatever that member's role.
// What cannot be weighed yet because its document goes out on the device's next page waits:
// it is answered so, and its device sends it again with that page. Of a document refused as
// such a meeting the server stores nothing (its movements, postings and settlements are
// acknowledged, not kept), and of its take-back only what nets what it holds.

#include "core/recordrights.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace Standin {

class Rights;
class Store;

namespace DocumentWork {

// The index that finds a device's refusals of a document; made with the server's tables.
bool prepare(Store& store, QString* error);

enum class Verdict {
    Take,   // weighed further as any write
    Refuse, // refused with the message
    Wait,   // not taken yet: sent again with its document
    Settle  // acknowledged, not stored: the work of a document the server refused, which it never took
};

struct Answer
{
    Verdict verdict = Verdict::Take;
    QString message;
    QString needs; // what a refusal says the write lacks, when it is a right or a code
};

// The documents a pushed page writes (all of one device), and which of its records is the work
// of which of them.
class Page
{
public:
    struct Document
    {
        int index = -1;
        QString type; // canonical record type
        QString id;
        bool deleting = false;
        bool figuresOnly = false; // a copy its device sends to restate its figures, not a change of it
        qint64 base = -1;         // the server's version it was made from; -1 when it names none
        QJsonObject payload;
    };

    explicit Page(const QJsonArray& records);

    const Document* find(const QString& type, const QString& id) const;
    // The place in the page of the document whose work the record at `index` is; -1 for none.
    int documentOf(int index) const;
    // The records of the page that are the work of the document at `documentIndex`.
    QList<int> workOf(int documentIndex) const;
    // Every record of the page, as pushed.
    const QJsonArray& records() const { return m_records; }

private:
    QJsonArray m_records;
    QHash<QString, Document> m_documents; // "type|id"
    QHash<int, int> m_documentOf;
    QHash<int, QList<int>> m_work;
};

// The numbers a posting's reference may name a document by, longest first.
QStringList referenceNumbers(const QString& reference);
// What a document comes to, as its copy says (a sale before its returns); negative when its
// copy names none.
double wholeOf(const QString& type, const QJsonObject& copy);

// The document a posting's reference names: of the page, else one the server holds (live or
// deleted).
struct HeldDocument
{
    bool found = false;
    QString type;
    QString number;
    QJsonObject payload;
    QString device; // the device that wrote the copy held
    bool deleted = false;
    const Page::Document* inPage = nullptr;
};
HeldDocument postingDocumentOf(Store& store, qint64 businessId, const QString& reference, const Page& page);

// Whether `device`'s money under the document is a meeting's own work over it (what a deletion
// took out put back, a document entered again) or the owner's choice: taken as it comes.
bool isMeetingMoney(Store& store, qint64 businessId, const QString& device, const Rights& rights, const QString& type,
                    const QString& number);

// A member's new movement (`member`; the owner's and an admin's are weighed only for the
// take-back of a document the server refused, which it may have none of).
Answer weighMovement(Store& store, qint64 businessId, qint64 userId, const QString& device, const Rights& rights,
                     bool member, const RecordRights::RecordWrite& write, const Page& page);

// A member's new posting.
Answer weighPosting(Store& store, qint64 businessId, qint64 userId, const QString& device, const Rights& rights,
                    const RecordRights::RecordWrite& write, const Page& page);

// A new record of what a size exchange carried off its old invoice, or gave back to it, named
// by a return of this device's the server refused as meeting another (in a later page than
// that return): settled, since the server took none of the exchange, but for the value given
// back where it holds what was carried, which is taken.
Answer weighExchangeRecord(Store& store, qint64 businessId, const QString& device, const RecordRights::RecordWrite& write);

// Whether the write takes back a document of this device's that the server refused because
// another device's record took the same goods first: the movements giving its stock back, the
// deletion of its money and settlements, the deletion of the document itself; and so of what
// this device made of a refused sale, taken back with it: a return of it and the new sale of an
// exchange that return made, which the server may hold. Such a write is the meeting's work,
// taken whatever the member's role.
bool takesBackRefused(Store& store, qint64 businessId, const QString& device, const RecordRights::RecordWrite& write);

// A record acknowledged and not stored, as the work of a document the server refused (or a
// movement of one it never took): its deletion later takes back nothing, and is acknowledged
// the same way.
bool noteSettled(Store& store, qint64 businessId, const QString& recordType, const QString& recordId);
bool settledBefore(Store& store, qint64 businessId, const QString& recordType, const QString& recordId);

// The page's documents (their places) that meet a record the server holds over the same goods
// (a serial unit another sale sold, the last unit another return took back), weighed as the
// server holds things before the page: their work is stored only after each is weighed again
// in its place, and none of it when it is refused. `payloads`: each record as it is to be
// stored (compact JSON), `skipped`: places not stored at all.
QSet<int> goodsMeetingsAhead(Store& store, qint64 businessId, const QJsonArray& records, const QStringList& payloads,
                             const QSet<int>& skipped);

} // namespace DocumentWork
} // namespace Standin
