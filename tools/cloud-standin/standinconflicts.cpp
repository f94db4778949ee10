#include "standinconflicts.h"

#include "standindevicecodes.h"

#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinpaymeetings.h"
#include "standinrights.h"
#include "standinserver.h"

#include "core/documentcontent.h"
#include "core/recordcodes.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace Standin::Conflicts {
namespace {

// The meetings of two records over the same goods (standinmeetings.h): the record refused is
// taken back by its device, with its money.
constexpr char kSerialMeeting[] = "serial";
constexpr char kReturnedMeeting[] = "returned";

QString entryType()
{
    return QLatin1String(kEntryType);
}

// A meeting's kind (a document's, a slip's), or that of a record with a code (a customer, a
// product, ...) met under it.
QString entryKind(const QString& recordType)
{
    const QString kind = DocumentContent::meetingKind(recordType);
    return kind.isEmpty() ? RecordCodes::kind(recordType) : kind;
}

// What a copy says: its document's content, or a record's code and name.
QString copyContent(const QString& kind, const QJsonObject& copy)
{
    if (!RecordCodes::kind(kind).isEmpty())
        return RecordCodes::identity(kind, copy);
    return DocumentContent::signature(kind, copy);
}

// The content of a side without who wrote it out: a deletion, or its document's content.
QString sideContent(const QString& kind, const QJsonObject& side)
{
    if (side.value(QStringLiteral("deleted")).toBool())
        return QStringLiteral("deleted");
    return copyContent(kind, side.value(QStringLiteral("copy")).toObject());
}

// What an entry shows of who wrote a side and when, and what it lists of a side's money: a
// name or a time, never a page of text.
constexpr qsizetype kEntryNameChars = 120;
constexpr qsizetype kEntryTextChars = 500;
constexpr int kEntryPostings = 50;

QString boundedText(const QJsonValue& value, qsizetype chars)
{
    return value.toVariant().toString().left(chars);
}

// A copy only its device held (the document a deletion took away), with each text cut to a
// length a document's field has.
QJsonValue boundedCopy(const QJsonValue& value, int depth = 0)
{
    if (value.isString())
        return value.toString().left(kEntryTextChars);
    if (depth > 4)
        return QJsonValue();
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(boundedCopy(v, depth + 1));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key().left(kEntryNameChars), boundedCopy(it.value(), depth + 1));
        return out;
    }
    return value;
}

QJsonObject sideOf(const QString& device, const QString& name, const QString& who, bool deleted,
                   const QJsonObject& copy)
{
    return {{QStringLiteral("device_id"), device.left(kEntryNameChars)},
            {QStringLiteral("device_name"), name.left(kEntryNameChars)},
            {QStringLiteral("who"), who.left(kEntryNameChars)},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("copy"), copy}};
}

} // namespace

QJsonObject entryPosting(const QJsonObject& p)
{
    return {{QStringLiteral("account"), boundedText(p.value(QStringLiteral("account_firestore_id")), kEntryNameChars)},
            {QStringLiteral("credit"), p.value(QStringLiteral("credit")).toVariant().toDouble()},
            {QStringLiteral("debit"), p.value(QStringLiteral("debit")).toVariant().toDouble()},
            {QStringLiteral("type"), boundedText(p.value(QStringLiteral("type")), kEntryNameChars)},
            {QStringLiteral("description"), boundedText(p.value(QStringLiteral("description")), kEntryTextChars)},
            {QStringLiteral("payment_method"), boundedText(p.value(QStringLiteral("payment_method")), kEntryNameChars)},
            {QStringLiteral("transaction_time"), boundedText(p.value(QStringLiteral("transaction_time")), kEntryNameChars)}};
}

namespace {

// The postings the server holds of a record a device wrote, as that device sent them: a
// sale's payments and collections (under its number, or its number and a hyphen), a return's
// refund (under its own number). What a later push of the device says they were counts for
// nothing.
QJsonArray postingsOf(Store& store, qint64 businessId, const QString& device, const QString& reference, bool withSuffixes)
{
    QJsonArray out;
    if (reference.isEmpty())
        return out;
    // The range takes the number itself and the references that go on from it with a
    // hyphen (those end before '.'); the rows found are read exactly below.
    QSqlQuery q = store.run(
        QStringLiteral("SELECT payload FROM sync_records WHERE business_id = ? AND record_type = 'account_transactions' "
                       "AND deleted = 0 AND COALESCE(device_uuid,'') = ? AND json_extract(payload, '$.reference') >= ? "
                       "AND json_extract(payload, '$.reference') < ? ORDER BY version"),
        {businessId, device, reference, reference + QLatin1Char('.')});
    while (q.isActive() && q.next() && out.size() < kEntryPostings) {
        const QJsonObject p = parseObject(q.value(0).toString());
        const QString ref = p.value(QStringLiteral("reference")).toVariant().toString();
        if (ref != reference && !(withSuffixes && ref.startsWith(reference + QLatin1Char('-'))))
            continue;
        out.append(entryPosting(p));
    }
    return out;
}

struct Refusal
{
    bool found = false;
    QString conflictId, device, kind, recordId, reason, heldDevice;
    bool refusedDeleted = false, heldDeleted = false;
    QJsonObject refused, held;
    QJsonArray postings; // the refused record's own, as the server held them at the refusal
    qint64 userId = 0;   // who pushed the refused write (0: a refusal noted before it was kept)
    QJsonArray heldPostings; // of a link refused: the links of the part it met
};

Refusal readRefusal(QSqlQuery& q)
{
    Refusal r;
    r.found = true;
    r.conflictId = q.value(0).toString();
    r.device = q.value(1).toString();
    r.kind = q.value(2).toString();
    r.recordId = q.value(3).toString();
    r.reason = q.value(4).toString();
    r.refused = parseObject(q.value(5).toString());
    r.refusedDeleted = q.value(6).toBool();
    r.held = parseObject(q.value(7).toString());
    r.heldDeleted = q.value(8).toBool();
    r.heldDevice = q.value(9).toString();
    r.postings = QJsonDocument::fromJson(q.value(10).toString().toUtf8()).array();
    r.userId = q.value(11).toLongLong();
    r.heldPostings = QJsonDocument::fromJson(q.value(12).toString().toUtf8()).array();
    return r;
}

const char kRefusalColumns[] = "conflict_id, device_uuid, record_kind, record_id, reason, refused_payload, "
                               "refused_deleted, held_payload, held_deleted, held_device, refused_postings, "
                               "COALESCE(user_id, 0), held_postings";

// The refusal a new entry is pushed for: named by the entry's id, or (a device of an earlier
// release names its entries at random) the latest refusal of that device, record and reason
// that has no entry yet.
Refusal refusalFor(Store& store, qint64 businessId, const QString& entryId, const QString& device,
                   const QString& kind, const QString& recordId, const QString& reason)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT %1 FROM sync_refusals WHERE business_id = ? AND conflict_id = ?")
                                .arg(QLatin1String(kRefusalColumns)),
                            {businessId, entryId});
    if (q.isActive() && q.next())
        return readRefusal(q);
    q = store.run(QStringLiteral("SELECT %1 FROM sync_refusals WHERE business_id = ? AND device_uuid = ? AND "
                                 "record_kind = ? AND record_id = ? AND reason = ? AND COALESCE(entry_id,'') = '' "
                                 "ORDER BY rowid DESC LIMIT 1")
                      .arg(QLatin1String(kRefusalColumns)),
                  {businessId, device, kind, recordId, reason});
    if (q.isActive() && q.next())
        return readRefusal(q);
    return {};
}

QString meetingKey(const QJsonObject& entry)
{
    const QString kind = DocumentContent::meetingKind(entry.value(QStringLiteral("record_type")).toString());
    return QStringLiteral("%1\n%2\n%3\n%4\n%5")
        .arg(kind, entry.value(QStringLiteral("record_id")).toString(), entry.value(QStringLiteral("reason")).toString(),
             DocumentContent::sideSignature(kind, entry.value(QStringLiteral("in_force")).toObject()),
             DocumentContent::sideSignature(kind, entry.value(QStringLiteral("set_aside")).toObject()));
}

// Open entries of one meeting, stored many times by devices of an earlier release (each
// refusal of the same write gave a new entry): the first stays, the others are published
// as deleted, so every device drops them too.
bool mergeRepeated(Store& store, QString* error)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT business_id, record_id, payload, version FROM sync_records "
                                           "WHERE record_type = ? AND deleted = 0 ORDER BY business_id, version"),
                            {entryType()});
    if (!q.isActive()) {
        *error = store.lastError();
        return false;
    }
    QHash<QString, bool> seen;
    QList<QPair<qint64, QString>> repeated;
    while (q.next()) {
        const QJsonObject entry = parseObject(q.value(2).toString());
        if (entry.value(QStringLiteral("status")).toString() == QLatin1String("resolved"))
            continue;
        const QString kind = DocumentContent::meetingKind(entry.value(QStringLiteral("record_type")).toString());
        if (kind.isEmpty())
            continue;
        const QString key = q.value(0).toString() + QLatin1Char('\n') + meetingKey(entry);
        if (seen.contains(key))
            repeated.append({q.value(0).toLongLong(), q.value(1).toString()});
        else
            seen.insert(key, true);
    }
    q.finish();
    if (repeated.isEmpty())
        return true;
    for (const auto& [business, id] : std::as_const(repeated)) {
        const QString counter = QStringLiteral("sync:%1").arg(business);
        const qint64 version = store.currentValue(counter) + 1;
        if (!store.run(QStringLiteral("UPDATE sync_records SET deleted = 1, version = ?, device_uuid = NULL, "
                                      "updated_at = ? WHERE business_id = ? AND record_type = ? AND record_id = ?"),
                       {version, utcNow(), business, entryType(), id})
                 .isActive()
            || !store.run(QStringLiteral("INSERT INTO counters (name, value) VALUES (?, ?) "
                                         "ON CONFLICT(name) DO UPDATE SET value = excluded.value"),
                          {counter, version})
                    .isActive()) {
            *error = store.lastError();
            return false;
        }
    }
    qInfo().noquote() << "stand-in: merged" << repeated.size() << "repeated conflict entries";
    return true;
}

} // namespace

bool prepare(Server& server, QString* error)
{
    Store& store = server.store();
    if (!store.ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_refusals (business_id INTEGER NOT NULL,"
                            " conflict_id TEXT NOT NULL, device_uuid TEXT, record_kind TEXT NOT NULL,"
                            " record_id TEXT NOT NULL, reason TEXT NOT NULL, base_version INTEGER,"
                            " server_version INTEGER, refused_payload TEXT, refused_deleted INTEGER,"
                            " held_payload TEXT, held_deleted INTEGER, held_device TEXT, entry_id TEXT,"
                            " created_at TEXT, refused_postings TEXT, user_id INTEGER,"
                            " PRIMARY KEY (business_id, conflict_id))"),
             // The refusals of one document, found without reading every refusal of the business.
             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_refusals_record ON sync_refusals "
                            "(business_id, record_kind, record_id)"),
             // The postings of a document, found without reading every posting of the business.
             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_posting_reference ON sync_records "
                            "(business_id, json_extract(payload, '$.reference')) "
                            "WHERE record_type = 'account_transactions'")},
            error))
        return false;
    // A data file of an earlier stand-in: its refusals kept neither the money nor who pushed.
    QSet<QString> columns;
    QSqlQuery q = store.run(QStringLiteral("PRAGMA table_info(sync_refusals)"));
    while (q.isActive() && q.next())
        columns.insert(q.value(1).toString());
    q.finish();
    for (const char* column : {"refused_postings TEXT", "user_id INTEGER", "held_postings TEXT"}) {
        const QString name = QString::fromLatin1(column).section(QLatin1Char(' '), 0, 0);
        if (!columns.contains(name)
            && !store.ensureSchema({QStringLiteral("ALTER TABLE sync_refusals ADD COLUMN %1").arg(QLatin1String(column))},
                                   error))
            return false;
    }
    return mergeRepeated(store, error);
}

QString noteRefusal(Store& store, qint64 businessId, const QString& device, const QString& recordType,
                    const QString& recordId, const QString& reason, qint64 base, const QJsonObject& held,
                    const QJsonObject& refused, bool refusedDeleting, const QString& refusedRecord, qint64 userId,
                    const QJsonArray& pagePostings)
{
    const QString kind = entryKind(recordType);
    const qint64 version = held.value(QStringLiteral("version")).toInteger();
    const QString id = DocumentContent::meetingId(kind, recordId, reason, base, version, refusedRecord);
    // A record refused because another took the same goods first is taken back by its
    // device, money and all: what its postings were is what the server holds of them now,
    // before that device takes them back (they go to the server ahead of their document).
    QJsonArray postings;
    if (!refusedDeleting && (reason == QLatin1String(kSerialMeeting) || reason == QLatin1String(kReturnedMeeting)))
        postings = refusedRecord.isEmpty() ? postingsOf(store, businessId, device, recordId, true)
                                           : postingsOf(store, businessId, device, refusedRecord, false);
    // A salary slip's payment refused because another paid it first: the payment's own posting.
    else if (!refusedDeleting && reason == QLatin1String(PayMeetings::kPaidTwice))
        postings = postingsOf(store, businessId, device, PayMeetings::postingReference(refused), false);
    // And those of its own page, which the server never took without it.
    for (const QJsonValue& p : pagePostings) {
        if (postings.size() < kEntryPostings)
            postings.append(p);
    }
    store.run(QStringLiteral("INSERT INTO sync_refusals (business_id, conflict_id, device_uuid, record_kind, record_id,"
                             " reason, base_version, server_version, refused_payload, refused_deleted, held_payload,"
                             " held_deleted, held_device, created_at, refused_postings, user_id)"
                             " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
                             // Another device's write met the same version first, and no entry
                             // of it was listed (its device found nothing of its own in it): the
                             // meeting is this device's to list.
                             " ON CONFLICT(business_id, conflict_id) DO UPDATE SET device_uuid = excluded.device_uuid,"
                             " refused_payload = excluded.refused_payload, refused_deleted = excluded.refused_deleted,"
                             " refused_postings = excluded.refused_postings, user_id = excluded.user_id"
                             " WHERE COALESCE(sync_refusals.entry_id, '') = '' AND sync_refusals.device_uuid <> excluded.device_uuid"),
              {businessId, id, device, kind, recordId, reason, base, version, compactJson(refused), refusedDeleting,
               compactJson(held.value(QStringLiteral("payload")).toObject()),
               held.value(QStringLiteral("deleted")).toBool(), held.value(QStringLiteral("device_uuid")).toString(),
               utcNow(), QString::fromUtf8(QJsonDocument(postings).toJson(QJsonDocument::Compact)),
               userId > 0 ? QVariant(userId) : QVariant()});
    return id;
}

qint64 deletionHeldSince(Store& store, qint64 businessId, const QString& recordType, const QString& recordId,
                         qint64 base)
{
    // The first deletion held after the base: the one the deleting device made again, of
    // the document as that device held it.
    QSqlQuery q = store.run(QStringLiteral("SELECT server_version FROM sync_refusals WHERE business_id = ? "
                                           "AND record_kind = ? AND record_id = ? AND held_deleted = 1 "
                                           "AND COALESCE(refused_deleted,0) = 0 AND server_version > ? "
                                           "ORDER BY server_version LIMIT 1"),
                            {businessId, entryKind(recordType), recordId, base});
    return q.isActive() && q.next() ? q.value(0).toLongLong() : 0;
}

EntryWrite weighEntry(Store& store, qint64 businessId, const QString& device, qint64 userId, const Rights& rights,
                      const QString& recordId, bool deleting, const QJsonObject& written, QJsonObject* kept,
                      QString* needs, QString* message)
{
    const auto refuse = [&](const QString& why) {
        *message = why;
        return EntryWrite::Refused;
    };
    if (deleting)
        return refuse(QStringLiteral("A conflict entry is the server's record; it is closed by a choice, not deleted."));
    const QString named = written.value(QStringLiteral("business_id")).toVariant().toString().trimmed();
    if (!named.isEmpty() && named != QString::number(businessId))
        return refuse(QStringLiteral("This conflict entry names another business."));
    const QString kind = entryKind(written.value(QStringLiteral("record_type")).toString());
    const QString record = written.value(QStringLiteral("record_id")).toString();
    const QString reason = written.value(QStringLiteral("reason")).toString();
    const QString status = written.value(QStringLiteral("status")).toString() == QLatin1String("resolved")
        ? QStringLiteral("resolved")
        : QStringLiteral("open");

    QSqlQuery q = store.run(QStringLiteral("SELECT payload, deleted FROM sync_records WHERE business_id = ? AND "
                                           "record_type = ? AND record_id = ?"),
                            {businessId, entryType(), recordId});
    if (q.isActive() && q.next()) {
        // An entry the server holds: what may change is its status, by the owner's choice.
        if (q.value(1).toBool())
            return EntryWrite::Unchanged; // a repeated entry merged into another
        const QJsonObject held = parseObject(q.value(0).toString());
        q.finish();
        const QString heldKind = entryKind(held.value(QStringLiteral("record_type")).toString());
        const bool sameEntry = kind == heldKind && record == held.value(QStringLiteral("record_id")).toString()
            && reason == held.value(QStringLiteral("reason")).toString();
        bool sameSides = sameEntry;
        for (const char* key : {"in_force", "set_aside"}) {
            const QJsonObject mine = written.value(QLatin1String(key)).toObject();
            const QJsonObject theirs = held.value(QLatin1String(key)).toObject();
            sameSides = sameSides && sideContent(heldKind, mine) == sideContent(heldKind, theirs)
                && mine.value(QStringLiteral("device_id")).toString() == theirs.value(QStringLiteral("device_id")).toString();
        }
        if (!sameSides)
            return refuse(QStringLiteral("A conflict entry's versions are the server's record; they are not rewritten."));
        const bool heldOpen = held.value(QStringLiteral("status")).toString() != QLatin1String("resolved");
        if ((status == QLatin1String("open")) == heldOpen)
            return EntryWrite::Unchanged;
        if (!heldOpen)
            return refuse(QStringLiteral("The owner's choice of this conflict was made; it is not opened again."));
        if (!rights.holds(QStringLiteral("settings.edit"))) {
            *needs = QStringLiteral("settings.edit");
            return refuse(QStringLiteral("Your role does not allow this change (settings.edit is needed)."));
        }
        const QString choice = written.value(QStringLiteral("kept")).toString();
        if (choice != QLatin1String("in_force") && choice != QLatin1String("set_aside"))
            return refuse(QStringLiteral("A choice names the version kept."));
        *kept = held;
        kept->insert(QStringLiteral("status"), QStringLiteral("resolved"));
        kept->insert(QStringLiteral("kept"), choice);
        kept->insert(QStringLiteral("resolved_at"), utcNow());
        return EntryWrite::Taken;
    }
    q.finish();

    // A new entry: only as the entry of a refusal, pushed by the device refused, signed in as
    // the member whose write it was.
    const Refusal refusal = kind.isEmpty() ? Refusal() : refusalFor(store, businessId, recordId, device, kind, record, reason);
    if (!refusal.found || refusal.device != device || (refusal.userId > 0 && refusal.userId != userId)
        || refusal.kind != kind || refusal.recordId != record || refusal.reason != reason)
        return refuse(QStringLiteral("This conflict entry names no write the server refused from this device."));
    if (status != QLatin1String("open"))
        return refuse(QStringLiteral("A conflict is listed open; the owner's choice follows."));
    // Both versions as the server met them: the entry's sides must say the same.
    const QString refusedContent = refusal.refusedDeleted
        ? QStringLiteral("deleted")
        : copyContent(kind, refusal.refused);
    const QString heldContent = refusal.heldDeleted ? QStringLiteral("deleted")
                                                    : copyContent(kind, refusal.held);
    QJsonObject pushedMine;
    bool matched = false;
    for (const auto& [mineKey, theirsKey] : {std::pair{"in_force", "set_aside"}, std::pair{"set_aside", "in_force"}}) {
        const QJsonObject mine = written.value(QLatin1String(mineKey)).toObject();
        const QJsonObject theirs = written.value(QLatin1String(theirsKey)).toObject();
        // The pushing device's side is its own (two sales of one unit can read alike).
        if (sideContent(kind, mine) == refusedContent && sideContent(kind, theirs) == heldContent
            && mine.value(QStringLiteral("device_id")).toString() == device) {
            pushedMine = mine;
            matched = true;
            break;
        }
    }
    if (!matched)
        return refuse(QStringLiteral("A conflict entry's versions are the server's record; they are not rewritten."));
    // A deletion's side shows the document it took away, which only its device held.
    QJsonObject mine = sideOf(device, pushedMine.value(QStringLiteral("device_name")).toString(),
                              pushedMine.value(QStringLiteral("who")).toString(), refusal.refusedDeleted,
                              refusal.refusedDeleted ? boundedCopy(pushedMine.value(QStringLiteral("copy"))).toObject()
                                                     : refusal.refused);
    // A record taken back by its device names the money it held, so that the owner's choice
    // of it, made on any device, puts that money back where it was: its own postings as the
    // server held them at the refusal, whatever the entry says they were.
    QJsonArray postings = refusal.postings;
    // A slip's payment is posted before the slip's record goes, but the slip's record may wait
    // in the outbox from its generation and reach the server ahead of the posting: its money
    // is then the posting the server holds now, under the payment's own reference (the money
    // the device gave back goes under another).
    if (postings.isEmpty() && reason == QLatin1String(PayMeetings::kPaidTwice) && !refusal.refusedDeleted)
        postings = postingsOf(store, businessId, device, PayMeetings::postingReference(refusal.refused), false);
    if (!postings.isEmpty())
        mine.insert(QStringLiteral("postings"), postings);
    // A document whose number another holds names the number its device entered it again under.
    static const QRegularExpression enteredForm(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    if (const QString again = pushedMine.value(QStringLiteral("entered_as")).toString();
        reason == QLatin1String("taken") && enteredForm.match(again).hasMatch())
        mine.insert(QStringLiteral("entered_as"), again);
    QJsonObject theirs = sideOf(refusal.heldDevice, QString(), QString(), refusal.heldDeleted, refusal.held);
    // A link of a part met the links the server holds of it: each is named on its side.
    if (!refusal.heldPostings.isEmpty())
        theirs.insert(QStringLiteral("postings"), refusal.heldPostings);
    const bool mineHeld = reason == QLatin1String("deleted");
    // A change that met a deletion names whether its device puts back what the deletion took
    // out (else the deleting device does).
    if (mineHeld && !refusal.refusedDeleted)
        mine.insert(QStringLiteral("puts_back"), DeviceCodes::putsBack(store, device, refusal.heldDevice));
    *kept = QJsonObject{{QStringLiteral("conflict_id"), recordId},
                        {QStringLiteral("record_type"), kind},
                        {QStringLiteral("record_id"), record},
                        {QStringLiteral("reason"), reason},
                        {QStringLiteral("status"), QStringLiteral("open")},
                        {QStringLiteral("business_id"), QString::number(businessId)},
                        {QStringLiteral("created_at"), boundedText(written.value(QStringLiteral("created_at")), 40)},
                        {QStringLiteral("in_force"), mineHeld ? mine : theirs},
                        {QStringLiteral("set_aside"), mineHeld ? theirs : mine}};
    return EntryWrite::Taken;
}

bool notePieces(Store& store, qint64 businessId, const QString& conflictId, const QJsonArray& refusedPieces,
                const QJsonArray& heldPieces)
{
    return store
        .run(QStringLiteral("UPDATE sync_refusals SET refused_postings = ?, held_postings = ? WHERE business_id = ? AND "
                            "conflict_id = ?"),
             {QString::fromUtf8(QJsonDocument(refusedPieces).toJson(QJsonDocument::Compact)),
              QString::fromUtf8(QJsonDocument(heldPieces).toJson(QJsonDocument::Compact)), businessId, conflictId})
        .isActive();
}

bool entryTaken(Store& store, qint64 businessId, const QString& conflictId)
{
    return !store
                .scalar(QStringLiteral("SELECT COALESCE(entry_id,'') FROM sync_refusals WHERE business_id = ? AND "
                                       "conflict_id = ?"),
                        {businessId, conflictId})
                .toString()
                .isEmpty();
}

QJsonObject serverEntry(Store& store, qint64 businessId, const QString& conflictId)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT %1 FROM sync_refusals WHERE business_id = ? AND conflict_id = ?")
                                .arg(QLatin1String(kRefusalColumns)),
                            {businessId, conflictId});
    if (!q.isActive() || !q.next())
        return {};
    const Refusal refusal = readRefusal(q);
    q.finish();
    QJsonObject mine = sideOf(refusal.device, QString(), QString(), refusal.refusedDeleted, refusal.refused);
    if (!refusal.postings.isEmpty())
        mine.insert(QStringLiteral("postings"), refusal.postings);
    QJsonObject theirs = sideOf(refusal.heldDevice, QString(), QString(), refusal.heldDeleted, refusal.held);
    if (!refusal.heldPostings.isEmpty())
        theirs.insert(QStringLiteral("postings"), refusal.heldPostings);
    return QJsonObject{{QStringLiteral("conflict_id"), conflictId},
                       {QStringLiteral("record_type"), refusal.kind},
                       {QStringLiteral("record_id"), refusal.recordId},
                       {QStringLiteral("reason"), refusal.reason},
                       {QStringLiteral("status"), QStringLiteral("open")},
                       {QStringLiteral("business_id"), QString::number(businessId)},
                       {QStringLiteral("created_at"), utcNow()},
                       {QStringLiteral("in_force"), theirs},
                       {QStringLiteral("set_aside"), mine}};
}

void noteEntryTaken(Store& store, qint64 businessId, const QString& device, const QString& recordId,
                    const QJsonObject& kept)
{
    QSqlQuery byId = store.run(QStringLiteral("UPDATE sync_refusals SET entry_id = ? WHERE business_id = ? AND conflict_id = ?"),
                               {recordId, businessId, recordId});
    if (byId.isActive() && byId.numRowsAffected() > 0)
        return;
    store.run(QStringLiteral("UPDATE sync_refusals SET entry_id = ? WHERE rowid = (SELECT rowid FROM sync_refusals"
                             " WHERE business_id = ? AND device_uuid = ? AND record_kind = ? AND record_id = ?"
                             " AND reason = ? AND COALESCE(entry_id,'') = '' ORDER BY rowid DESC LIMIT 1)"),
              {recordId, businessId, device, kept.value(QStringLiteral("record_type")).toString(),
               kept.value(QStringLiteral("record_id")).toString(), kept.value(QStringLiteral("reason")).toString()});
}

QStringList repeatsOf(Store& store, qint64 businessId, const QString& recordId, const QJsonObject& kept)
{
    QStringList ids;
    const QString key = meetingKey(kept);
    QSqlQuery q = store.run(QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                           "record_type = ? AND deleted = 0 AND record_id <> ? AND "
                                           "json_extract(payload, '$.record_id') = ?"),
                            {businessId, entryType(), recordId, kept.value(QStringLiteral("record_id")).toString()});
    while (q.isActive() && q.next()) {
        const QJsonObject entry = parseObject(q.value(1).toString());
        if (entry.value(QStringLiteral("status")).toString() != QLatin1String("resolved") && meetingKey(entry) == key)
            ids << q.value(0).toString();
    }
    return ids;
}

bool takesBackRefusedExchange(Store& store, qint64 businessId, const QString& device,
                              const RecordRights::RecordWrite& write)
{
    QString saleId;
    if (write.deleting && RecordRights::canonicalType(write.recordType) == QLatin1String("sales")) {
        saleId = write.recordId;
    } else if (!write.deleting && Movements::isMovementType(write.recordType)) {
        static const QRegularExpression given(QStringLiteral("^SALE_DELETE (\\S+)$"));
        saleId = given.match(write.written.value(QStringLiteral("note")).toString().trimmed()).captured(1);
    }
    if (saleId.isEmpty())
        return false;
    // The new sale of an exchange this device made names the sale and the return it came from.
    const QJsonObject sale = Meetings::heldRecord(store, businessId, QStringLiteral("sales"), saleId);
    if (sale.isEmpty() || sale.value(QStringLiteral("device_uuid")).toString() != device)
        return false;
    static const QRegularExpression exchanged(QStringLiteral("^Exchange from (\\S+) \\(return (\\S+)\\)$"));
    const QRegularExpressionMatch from =
        exchanged.match(sale.value(QStringLiteral("payload")).toObject().value(QStringLiteral("notes")).toString().trimmed());
    if (!from.hasMatch())
        return false;
    const QString oldSale = from.captured(1);
    const QString returnNo = from.captured(2);
    const QJsonObject held = Meetings::heldRecord(store, businessId, QStringLiteral("sale_returns"), returnNo);
    if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool())
        return false;
    QSqlQuery q = store.run(QStringLiteral("SELECT refused_payload FROM sync_refusals WHERE business_id = ? AND device_uuid = ? "
                                           "AND record_kind = 'sale' AND record_id = ? AND reason = ? AND refused_deleted = 0"),
                            {businessId, device, oldSale, QLatin1String(kReturnedMeeting)});
    while (q.isActive() && q.next()) {
        if (parseObject(q.value(0).toString()).value(QStringLiteral("return_invoice")).toVariant().toString().trimmed()
            == returnNo)
            return true;
    }
    return false;
}

} // namespace Standin::Conflicts
