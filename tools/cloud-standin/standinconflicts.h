#pragma once

// The conflict entries of sales and purchases, and of salary slips paid twice apart
// ("sync_conflicts" records). An entry is the server's record of a write it refused because
// the document had changed meanwhile (or the slip was paid by another payment): the server
// notes each refusal (which device and member, which record, why, both copies), and takes an
// entry only as that refusal's, pushed by the device and member it refused; afterwards a
// member writes only the owner's choice, with the right to choose. Any other write of an
// entry is refused.

#include "core/recordrights.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Standin {

class Rights;
class Server;
class Store;

namespace Conflicts {

inline constexpr char kEntryType[] = "sync_conflicts";

// The server's tables of refusals; entries repeated by devices of an earlier release (one
// meeting stored many times) are merged into one, the others published as deleted.
bool prepare(Server& server, QString* error);

// A write of the document refused as a conflict: noted (once per meeting), with who pushed it
// (`userId`) and, for a record another took the same goods before (a serial unit sold twice,
// the last unit taken back twice), the postings the server holds of it then; and the id of
// the meeting's entry returned. A record refused under its document's entry (a return of a
// sale) is named too: each such record is a meeting of its own.
// `pagePostings`: the refused record's postings in the same page (as entryPosting() gives them),
// which the server does not take without it.
QString noteRefusal(Store& store, qint64 businessId, const QString& device, const QString& recordType,
                    const QString& recordId, const QString& reason, qint64 base, const QJsonObject& held,
                    const QJsonObject& refused, bool refusedDeleting, const QString& refusedRecord, qint64 userId,
                    const QJsonArray& pagePostings = QJsonArray());

// A posting as an entry lists the money of a side: its account, amounts, kind, words and time.
QJsonObject entryPosting(const QJsonObject& posting);

// The version at which the server held the document deleted after `base`, where a change
// made apart met that deletion and brought the document back (its meeting listed); else 0.
qint64 deletionHeldSince(Store& store, qint64 businessId, const QString& recordType, const QString& recordId,
                         qint64 base);

enum class EntryWrite { Refused, Taken, Unchanged };

// A pushed write of an entry by `userId` from `device`: refused (with the words of the
// refusal in `message` and the right it lacks, if that is why, in `needs`), taken as `kept`
// (what the server stores: both sides as the server met them, the money of the side taken
// back as the server held it, the texts the entry adds bounded), or a re-send of what the
// server holds (acknowledged, nothing written).
EntryWrite weighEntry(Store& store, qint64 businessId, const QString& device, qint64 userId, const Rights& rights,
                      const QString& recordId, bool deleting, const QJsonObject& written, QJsonObject* kept,
                      QString* needs, QString* message);

// A link of a document's part refused: the links of the refusing device it sets aside with
// it and the links of the part the server holds that it met, each named on its side of the
// entry.
bool notePieces(Store& store, qint64 businessId, const QString& conflictId, const QJsonArray& refusedPieces,
                const QJsonArray& heldPieces);
// Whether the refusal's entry is written already (a later refusal is a meeting of its own).
bool entryTaken(Store& store, qint64 businessId, const QString& conflictId);
// The entry of a refusal whose device writes none of its own (a device of the last release,
// whose link the server took back for it): both sides as the server met them, open.
QJsonObject serverEntry(Store& store, qint64 businessId, const QString& conflictId);

// After an entry was stored: its refusal has its entry.
void noteEntryTaken(Store& store, qint64 businessId, const QString& device, const QString& recordId,
                    const QJsonObject& kept);

// Open entries of the same meeting as the entry just taken, stored by devices of an earlier
// release under other ids: published as deleted, so every device lists the meeting once.
QStringList repeatsOf(Store& store, qint64 businessId, const QString& recordId, const QJsonObject& kept);

// A device whose exchange was refused (its return met another device's return of the same
// line) takes the exchange back whole, the new sale it made with it: that sale's deletion and
// the movements that give its stock back ("SALE_DELETE <sale>") are the refused exchange's
// work, taken from that device whatever its role's delete right, while the server holds no
// return of the exchange. True for such a write.
bool takesBackRefusedExchange(Store& store, qint64 businessId, const QString& device,
                              const RecordRights::RecordWrite& write);

} // namespace Conflicts
} // namespace Standin
