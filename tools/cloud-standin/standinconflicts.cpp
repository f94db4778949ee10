#include "standinconflicts.h"

#include "standinrights.h"
#include "standinserver.h"

#include "core/documentcontent.h"
#include "core/recordcodes.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

namespace Standin::Conflicts {
namespace {

QString entryType()
{
    return QLatin1String(kEntryType);
}

// A document's kind, or that of a record with a code (a customer, a product, ...) met under it.
QString meetingKind(const QString& recordType)
{
    const QString document = DocumentContent::kind(recordType);
    return document.isEmpty() ? RecordCodes::kind(recordType) : document;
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

QJsonObject sideOf(const QString& device, const QString& name, const QString& who, bool deleted,
                   const QJsonObject& copy)
{
    return {{QStringLiteral("device_id"), device},
            {QStringLiteral("device_name"), name},
            {QStringLiteral("who"), who},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("copy"), copy}};
}

struct Refusal
{
    bool found = false;
    QString conflictId, device, kind, recordId, reason, heldDevice;
    bool refusedDeleted = false, heldDeleted = false;
    QJsonObject refused, held;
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
    return r;
}

const char kRefusalColumns[] = "conflict_id, device_uuid, record_kind, record_id, reason, refused_payload, "
                               "refused_deleted, held_payload, held_deleted, held_device";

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
    const QString kind = DocumentContent::kind(entry.value(QStringLiteral("record_type")).toString());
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
        const QString kind = DocumentContent::kind(entry.value(QStringLiteral("record_type")).toString());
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
    return server.store().ensureSchema(
               {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_refusals (business_id INTEGER NOT NULL,"
                               " conflict_id TEXT NOT NULL, device_uuid TEXT, record_kind TEXT NOT NULL,"
                               " record_id TEXT NOT NULL, reason TEXT NOT NULL, base_version INTEGER,"
                               " server_version INTEGER, refused_payload TEXT, refused_deleted INTEGER,"
                               " held_payload TEXT, held_deleted INTEGER, held_device TEXT, entry_id TEXT,"
                               " created_at TEXT, PRIMARY KEY (business_id, conflict_id))")},
               error)
        && mergeRepeated(server.store(), error);
}

QString noteRefusal(Store& store, qint64 businessId, const QString& device, const QString& recordType,
                    const QString& recordId, const QString& reason, qint64 base, const QJsonObject& held,
                    const QJsonObject& refused, bool refusedDeleting, const QString& refusedRecord)
{
    const QString kind = meetingKind(recordType);
    const qint64 version = held.value(QStringLiteral("version")).toInteger();
    const QString id = DocumentContent::meetingId(kind, recordId, reason, base, version, refusedRecord);
    store.run(QStringLiteral("INSERT INTO sync_refusals (business_id, conflict_id, device_uuid, record_kind, record_id,"
                             " reason, base_version, server_version, refused_payload, refused_deleted, held_payload,"
                             " held_deleted, held_device, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
                             " ON CONFLICT(business_id, conflict_id) DO NOTHING"),
              {businessId, id, device, kind, recordId, reason, base, version, compactJson(refused), refusedDeleting,
               compactJson(held.value(QStringLiteral("payload")).toObject()),
               held.value(QStringLiteral("deleted")).toBool(), held.value(QStringLiteral("device_uuid")).toString(),
               utcNow()});
    return id;
}

EntryWrite weighEntry(Store& store, qint64 businessId, const QString& device, const Rights& rights,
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
    const QString kind = meetingKind(written.value(QStringLiteral("record_type")).toString());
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
        const QString heldKind = meetingKind(held.value(QStringLiteral("record_type")).toString());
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

    // A new entry: only as the entry of a refusal, pushed by the device refused.
    const Refusal refusal = kind.isEmpty() ? Refusal() : refusalFor(store, businessId, recordId, device, kind, record, reason);
    if (!refusal.found || refusal.device != device || refusal.kind != kind || refusal.recordId != record
        || refusal.reason != reason)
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
                              refusal.refusedDeleted ? pushedMine.value(QStringLiteral("copy")).toObject()
                                                     : refusal.refused);
    // A record taken back by its device names the money it held (its own postings), so the
    // owner's choice of it, made on any device, puts that money back where it was.
    if (pushedMine.value(QStringLiteral("postings")).isArray())
        mine.insert(QStringLiteral("postings"), pushedMine.value(QStringLiteral("postings")));
    // A document whose number another holds names the number its device entered it again under.
    static const QRegularExpression enteredForm(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    if (const QString again = pushedMine.value(QStringLiteral("entered_as")).toString();
        reason == QLatin1String("taken") && enteredForm.match(again).hasMatch())
        mine.insert(QStringLiteral("entered_as"), again);
    const QJsonObject theirs = sideOf(refusal.heldDevice, QString(), QString(), refusal.heldDeleted, refusal.held);
    const bool mineHeld = reason == QLatin1String("deleted");
    *kept = QJsonObject{{QStringLiteral("conflict_id"), recordId},
                        {QStringLiteral("record_type"), kind},
                        {QStringLiteral("record_id"), record},
                        {QStringLiteral("reason"), reason},
                        {QStringLiteral("status"), QStringLiteral("open")},
                        {QStringLiteral("business_id"), QString::number(businessId)},
                        {QStringLiteral("created_at"), written.value(QStringLiteral("created_at"))},
                        {QStringLiteral("in_force"), mineHeld ? mine : theirs},
                        {QStringLiteral("set_aside"), mineHeld ? theirs : mine}};
    return EntryWrite::Taken;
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

} // namespace Standin::Conflicts
