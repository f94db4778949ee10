// The general sync exchange: records keyed by business, type and id, each write stamped with
// the business's next version; pushes acknowledged by outbox id (a repeated outbox id is
// acknowledged again and not applied twice); pulls paged by version cursor. A record the
// member's role may not write, or that is of a branch the member is not given, is refused on
// its own, named with the reason in the answer's "refused" list, while the rest of the page is
// stored: the refusal is about that record's data, not about the session.

#include "standinconflicts.h"
#include "standincutpages.h"
#include "standindeletedchanges.h"
#include "standindevicecodes.h"
#include "standindocumentwork.h"
#include "standindocversion.h"
#include "standinfigures.h"
#include "standinlinks.h"
#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinordermeetings.h"
#include "standinloanmeetings.h"
#include "standinpaymeetings.h"
#include "standinslipmeetings.h"
#include "standinpaging.h"
#include "standinpostingwork.h"
#include "standinputbackundos.h"
#include "standinreadmarks.h"
#include "standinreceipts.h"
#include "standinrights.h"
#include "standinsameundo.h"
#include "standinservedas.h"
#include "standinserver.h"
#include "standinundonames.h"
#include "standinwaiting.h"
#include "standinwrites.h"

#include "core/documentcontent.h"
#include "core/jsontext.h"
#include "core/recordcodes.h"
#include "core/recordrights.h"
#include "core/transferreceipts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <cmath>

namespace Standin {
namespace {

QString syncVersionCounter(qint64 businessId)
{
    return QStringLiteral("sync:%1").arg(businessId);
}


double inCents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// A stale write's records are newer than the held copy's, but its lines are older: the total
// (and a sale's tax) follow the lines, so the merged copy states those of the lines it keeps,
// less the returns the write counted. A copy stated after uncounted returns (an older
// release's, carrying neither its base nor its sums) keeps its own total: nothing in it tells
// its lines apart from its returns.
void keepLinesFigures(const QString& type, const QJsonObject& stored, const QJsonObject& written, QJsonObject* merged)
{
    const bool sale = DocumentContent::kind(type) == QLatin1String("sale");
    const auto number = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toDouble(); };
    const auto has = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).isDouble(); };
    if (stored.contains(QLatin1String("total")))
        merged->insert(QStringLiteral("total"), stored.value(QLatin1String("total")));
    else
        merged->remove(QStringLiteral("total"));
    if (!sale || !has(written, "figures_returned_total"))
        return;
    const bool storedBase = has(stored, "base_total");
    if (!storedBase && !has(stored, "figures_returned_total"))
        return;
    const double base = storedBase ? number(stored, "base_total")
                                   : number(stored, "total") + number(stored, "figures_returned_total");
    merged->insert(QStringLiteral("total"), inCents(base - number(written, "figures_returned_total")));
    if (has(written, "figures_returned_tax") && (has(stored, "base_tax") || has(stored, "figures_returned_tax"))) {
        const double baseTax = has(stored, "base_tax")
            ? number(stored, "base_tax")
            : number(stored, "tax") + number(stored, "figures_returned_tax");
        merged->insert(QStringLiteral("tax"), inCents(baseTax - number(written, "figures_returned_tax")));
    }
}

// How a write made from an older copy of a document meets the server's newer one.
enum class StaleWrite { Taken, Merged, Conflict };

// A push that names the version it was made from (`base_version`) and finds the document
// moved since (its copy written again, or another device's work of it stored: see
// standindocversion.h): a deletion meets a change, a change meets a deletion, or two people
// changed the content apart; each is a conflict, answered with the server's copy. A copy
// that only restates the figures its records make (`figures_only`) decides nothing: the
// figures of its records are taken onto the server's content, the total that content's lines
// make kept (see keepLinesFigures). Without a base, or from the copy it names,
// the write is taken as it comes.
StaleWrite weighStaleWrite(const QString& type, qint64 base, bool deleting, bool figuresOnly, bool sameRecords,
                           const QJsonObject& held, QJsonObject* written, QString* reason)
{
    if (held.value(QStringLiteral("deleted")).toBool()) {
        if (deleting)
            return StaleWrite::Taken;
        *reason = QStringLiteral("deleted");
        return StaleWrite::Conflict;
    }
    const QJsonObject stored = held.value(QStringLiteral("payload")).toObject();
    // Only a change of content since the base is another person's edit: copies re-sent since
    // with the same content restated figures.
    const bool contentChanged = held.value(QStringLiteral("content_version")).toInteger() > base;
    if (deleting) {
        // A deletion meets a change of content, or money and returns its device did not hold
        // (the sums of the records the server holds differ from those the deleting device
        // held: `sameRecords`); records restated or made since that its device held do not
        // stop it.
        if (!contentChanged && sameRecords)
            return StaleWrite::Taken;
        *reason = QStringLiteral("changed");
        return StaleWrite::Conflict;
    }
    if (!contentChanged || DocumentContent::sameContent(type, *written, stored))
        return StaleWrite::Taken;
    if (!figuresOnly) {
        *reason = QStringLiteral("edited");
        return StaleWrite::Conflict;
    }
    QJsonObject merged = stored;
    for (const QString& field : RecordRights::derivedFigures(type)) {
        if (written->contains(field))
            merged.insert(field, written->value(field));
    }
    for (auto it = written->constBegin(); it != written->constEnd(); ++it) {
        if (it.key().startsWith(QLatin1String("figures_")))
            merged.insert(it.key(), it.value());
    }
    keepLinesFigures(type, stored, *written, &merged);
    *written = merged;
    return StaleWrite::Merged;
}

bool deletedWrite(const QJsonObject& rec)
{
    return rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete");
}

Reply pushRecords(Server& server, Request& r)
{
    if (!r.json.value(QStringLiteral("records")).isArray())
        return Reply::error(422, QStringLiteral("records must be an array."));
    const QJsonArray records = r.json.value(QStringLiteral("records")).toArray();
    const QString device = r.text(QStringLiteral("device_uuid"));
    // The same rights as on the desk: a member changes only what their role allows.
    const Rights rights = Rights::forApiMember(server.store(), r.businessId, r.role);
    // The owner's and an admin's writes are never refused nor changed: what the server holds
    // is then not needed to check them.
    const bool checked = !rights.holdsAll();
    // And in the branches the member reads: a record of another branch is refused, whether
    // the write names it or the record she would change is of it.
    const ReadMarks::GivenBranches branches =
        checked ? ReadMarks::givenBranches(server.store(), r.businessId, r.userId) : ReadMarks::GivenBranches();
    const bool faultsArmed = server.faults().count() > 0;
    QList<QString> kept; // the payload each record is stored with, as compact JSON, in order
    kept.reserve(records.size());
    QSet<int> refusedAt;  // records not stored, by their place in the page
    QSet<int> unchangedAt; // re-sends of what the server holds: acknowledged, not written again
    QHash<int, qint64> heldDeletionAt; // of those, deletions acknowledged as one held before (its version)
    QSet<int> readBackAt;  // of those, second undos of what the server holds undone: acknowledged without a version
    QSet<int> restateAt;   // of those, put-backs of a posting undone on its own: its deletion stated again
    QSet<int> entriesAt;   // conflict entries taken
    QJsonArray refused;
    // The branches of the page's documents, for the movements that go out before them.
    Movements::PageBranches pageBranches;
    Writes::PageDocuments pageDocuments;
    Links::PageRecords pageLinks;
    for (const QJsonValue& value : records) {
        const QJsonObject rec = value.toObject();
        Links::notePageRecord(&pageLinks, rec.value(QStringLiteral("record_type")).toString(),
                              rec.value(QStringLiteral("payload")).toObject());
        Movements::notePageRecord(&pageBranches, rec.value(QStringLiteral("record_type")).toString(),
                                  rec.value(QStringLiteral("record_id")).toString(),
                                  rec.value(QStringLiteral("payload")).toObject());
        Writes::notePageRecord(&pageDocuments, rec.value(QStringLiteral("record_type")).toString(),
                               rec.value(QStringLiteral("record_id")).toString(),
                               rec.value(QStringLiteral("payload")).toObject());
    }
    // Where the page's movements leave the serial units they name, as they are weighed.
    Movements::PageUnits pageUnits;
    // Whose work each movement, posting and settlement of the page is.
    const DocumentWork::Page workPage(records);
    const QSet<int> beforeTheirDeletion = DocVersion::madeBeforeTheirDeletion(server.store(), r.businessId, records, workPage);
    QJsonArray waiting;    // records answered as waiting for their document's page
    QSet<int> settledAt;   // acknowledged and not stored: the work of a document refused earlier
    // A record weighed as its document's work and not taken as it came: refused, waiting, or
    // settled; true when so.
    const auto answeredAsWork = [&](const DocumentWork::Answer& work, int at, const QJsonObject& rec) {
        const QString outboxId = rec.value(QStringLiteral("outbox_id")).toString();
        const QString type = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
        const QString id = rec.value(QStringLiteral("record_id")).toString();
        switch (work.verdict) {
        case DocumentWork::Verdict::Take:
            return false;
        case DocumentWork::Verdict::Refuse:
            refusedAt.insert(at);
            refused.append(QJsonObject{{QStringLiteral("outbox_id"), outboxId},
                                       {QStringLiteral("record_type"), type},
                                       {QStringLiteral("record_id"), id},
                                       {QStringLiteral("status"), 403},
                                       {QStringLiteral("needs"), work.needs},
                                       {QStringLiteral("message"), work.message}});
            return true;
        case DocumentWork::Verdict::Wait:
            refusedAt.insert(at);
            waiting.append(QJsonObject{{QStringLiteral("outbox_id"), outboxId},
                                       {QStringLiteral("record_type"), type},
                                       {QStringLiteral("record_id"), id},
                                       {QStringLiteral("reason"), QStringLiteral("waits")},
                                       {QStringLiteral("message"), work.message}});
            return true;
        case DocumentWork::Verdict::Settle:
            settledAt.insert(at);
            return true;
        }
        return false;
    };

    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const QString op = rec.value(QStringLiteral("operation")).toString();
        if (rec.value(QStringLiteral("outbox_id")).toString().isEmpty())
            return Reply::error(422, QStringLiteral("Record %1: outbox_id is required.").arg(i + 1));
        if (rec.value(QStringLiteral("record_type")).toString().trimmed().isEmpty())
            return Reply::error(422, QStringLiteral("Record %1: record_type is required.").arg(i + 1));
        if (rec.value(QStringLiteral("record_id")).toString().isEmpty())
            return Reply::error(422, QStringLiteral("Record %1: record_id is required.").arg(i + 1));
        // Writers queue "create" and "update" as well; only "delete" differs from an upsert.
        static const QStringList operations = {QStringLiteral("upsert"), QStringLiteral("delete"),
                                               QStringLiteral("create"), QStringLiteral("update")};
        if (!operations.contains(op))
            return Reply::error(422, QStringLiteral("Record %1: operation must be upsert or delete.").arg(i + 1));
        const QJsonValue payload = rec.value(QStringLiteral("payload"));
        // The sent payload as compact JSON: its size is checked, and unless the rights below
        // keep something of the stored record, it is what is stored.
        const QByteArray sentBytes = payload.isObject() ? QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact)
                                     : payload.isArray() ? QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact)
                                                         : payload.toString().toUtf8();
        if (sentBytes.size() > kMaxRecordBytes)
            return Reply::error(413, QStringLiteral("Record %1 is larger than %2 bytes.").arg(i + 1).arg(kMaxRecordBytes));
        const QString sent = QString::fromUtf8(sentBytes);
        const QString writtenType = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
        if (writtenType == QLatin1String(Conflicts::kEntryType)) {
            // A conflict entry is the server's record of what it refused, whoever sends it.
            const QString entryId = rec.value(QStringLiteral("record_id")).toString();
            QJsonObject entry;
            QString needs;
            QString message;
            switch (Conflicts::weighEntry(server.store(), r.businessId, device, r.userId, rights, entryId, op == QLatin1String("delete"),
                                          payload.toObject(), &entry, &needs, &message)) {
            case Conflicts::EntryWrite::Refused:
                refusedAt.insert(i);
                refused.append(QJsonObject{{QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                                           {QStringLiteral("record_type"), writtenType},
                                           {QStringLiteral("record_id"), entryId},
                                           {QStringLiteral("status"), 403},
                                           {QStringLiteral("needs"), needs},
                                           {QStringLiteral("message"), message}});
                kept.append(QString());
                continue;
            case Conflicts::EntryWrite::Unchanged:
                unchangedAt.insert(i);
                kept.append(QString());
                continue;
            case Conflicts::EntryWrite::Taken:
                kept.append(compactJson(entry));
                entriesAt.insert(i);
                continue;
            }
        }
        // A deletion of what the server already holds deleted (another device deleted it
        // first) changes nothing: it is acknowledged as the deletion held, whoever sends it.
        // One of a record the server acknowledged without keeping it takes back nothing.
        if (op == QLatin1String("delete")) {
            const QJsonObject held = Meetings::heldRecord(server.store(), r.businessId, writtenType,
                                                          rec.value(QStringLiteral("record_id")).toString());
            // A posting taken out only with a document's deletion and now deleted on its own is
            // an undo of its own, which stands whatever becomes of that document's deletion.
            const bool aloneOverDocument = Meetings::isPostingType(writtenType)
                && PutBackUndos::deletedWithDocumentOnly(held) && PutBackUndos::undoesAlone(payload.toObject());
            if (!held.isEmpty() && held.value(QStringLiteral("deleted")).toBool() && !aloneOverDocument) {
                unchangedAt.insert(i);
                kept.append(QString());
                continue;
            }
            // Nor does the deletion of a making of an HR record the server no longer holds
            // (the slip generated again, the leave recorded again): it took that one away.
            if (SlipMeetings::namesMakings(writtenType) && SlipMeetings::deletesAnotherMaking(held, payload.toObject())) {
                unchangedAt.insert(i);
                kept.append(QString());
                continue;
            }
            // The same when the document stands again since: a change made apart met the
            // deletion held after this one's base and brought the document back, and that
            // meeting is listed. This deletion is that one made again, whichever of the two
            // reached the server first; it is acknowledged as the deletion held then, and its
            // device reads back the document that stands.
            if (const QJsonValue base = rec.value(QStringLiteral("base_version"));
                !held.isEmpty() && base.isDouble() && DocumentContent::isDocumentType(writtenType)
                && held.value(QStringLiteral("version")).toInteger() > base.toInteger()) {
                if (const qint64 deletedAt = Conflicts::deletionHeldSince(server.store(), r.businessId, writtenType,
                                                                          rec.value(QStringLiteral("record_id")).toString(),
                                                                          base.toInteger());
                    deletedAt > 0) {
                    unchangedAt.insert(i);
                    heldDeletionAt.insert(i, deletedAt);
                    kept.append(QString());
                    continue;
                }
            }
            if (held.isEmpty()
                && DocumentWork::settledBefore(server.store(), r.businessId, writtenType,
                                               rec.value(QStringLiteral("record_id")).toString())) {
                settledAt.insert(i);
                kept.append(QString());
                continue;
            }
        }
        // What a document's device sends again as it held it before the deletion the server
        // holds (a backup restored there) is older than that deletion, which stands.
        if (beforeTheirDeletion.contains(i)) {
            unchangedAt.insert(i);
            // Named no version: its device holds none of what stands, and reads it back.
            heldDeletionAt.insert(i, 0);
            kept.append(QString());
            continue;
        }
        // A record named by what it undoes: from who may undo it, and once (standinundonames.h).
        if (op != QLatin1String("delete")
            && (Meetings::isPostingType(writtenType) || Movements::isMovementType(writtenType))) {
            RecordWrite undo;
            undo.recordType = writtenType;
            undo.recordId = rec.value(QStringLiteral("record_id")).toString();
            const QJsonObject held = Meetings::heldRecord(server.store(), r.businessId, writtenType, undo.recordId);
            undo.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
            undo.stored = held.value(QStringLiteral("payload")).toObject();
            undo.written = payload.toObject();
            // The put-back of a posting deleted on its own since: that deletion stands.
            if (Meetings::isPostingType(writtenType)
                && PutBackUndos::isUndonePutBack(server.store(), r.businessId, undo.recordId)) {
                unchangedAt.insert(i);
                readBackAt.insert(i);
                restateAt.insert(i);
                kept.append(QString());
                continue;
            }
            if (UndoNames::undoneBefore(server.store(), r.businessId, rights, checked, undo)) {
                unchangedAt.insert(i);
                readBackAt.insert(i);
                kept.append(QString());
                continue;
            }
            if (answeredAsWork(UndoNames::weigh(server.store(), r.businessId, rights, checked, undo, records), i, rec)) {
                kept.append(QString());
                continue;
            }
        }
        // What a size exchange carried is its return's: of a return refused, nothing.
        if (RecordRights::canonicalType(writtenType) == QLatin1String("due_settlements") && op != QLatin1String("delete")) {
            RecordWrite settlement;
            settlement.recordType = writtenType;
            settlement.recordId = rec.value(QStringLiteral("record_id")).toString();
            const QJsonObject held = Meetings::heldRecord(server.store(), r.businessId, writtenType, settlement.recordId);
            settlement.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
            settlement.written = payload.toObject();
            if (answeredAsWork(DocumentWork::weighExchangeRecord(server.store(), r.businessId, device, settlement), i, rec)) {
                kept.append(QString());
                continue;
            }
        }
        // An undo another device's stands for already, under another identity (an earlier
        // release named its own at random): the same undo, acknowledged.
        if (op != QLatin1String("delete")
            && SameUndo::heldBefore(server.store(), r.businessId, device, writtenType, payload.toObject())
            && Meetings::heldRecord(server.store(), r.businessId, writtenType, rec.value(QStringLiteral("record_id")).toString())
                   .isEmpty()) {
            settledAt.insert(i);
            kept.append(QString());
            continue;
        }
        if (Movements::isMovementType(writtenType)) {
            RecordWrite movement;
            movement.recordType = writtenType;
            movement.recordId = rec.value(QStringLiteral("record_id")).toString();
            movement.deleting = op == QLatin1String("delete");
            const QJsonObject held = Meetings::heldRecord(server.store(), r.businessId, writtenType, movement.recordId);
            movement.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
            movement.stored = held.value(QStringLiteral("payload")).toObject();
            movement.written = payload.toObject();
            const Movements::Refusal refusal =
                Movements::weigh(server.store(), r.businessId, movement, checked, pageBranches, &pageUnits);
            if (refusal.status != 0) {
                refusedAt.insert(i);
                refused.append(QJsonObject{{QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                                           {QStringLiteral("record_type"), writtenType},
                                           {QStringLiteral("record_id"), movement.recordId},
                                           {QStringLiteral("status"), refusal.status},
                                           {QStringLiteral("needs"), refusal.needs},
                                           {QStringLiteral("message"), refusal.message}});
                kept.append(QString());
                continue;
            }
            if (answeredAsWork(DocumentWork::weighMovement(server.store(), r.businessId, r.userId, device, rights, checked,
                                                           movement, workPage),
                               i, rec)) {
                kept.append(QString());
                continue;
            }
        }
        if (!checked) {
            // A product keeps the sizes the server holds that the copy lacks, whoever sends it.
            if (payload.isObject() && op != QLatin1String("delete")
                && RecordRights::canonicalType(writtenType) == QLatin1String("products")) {
                RecordWrite product;
                product.recordType = writtenType;
                product.recordId = rec.value(QStringLiteral("record_id")).toString();
                const QJsonObject held = Meetings::heldRecord(server.store(), r.businessId, writtenType, product.recordId);
                product.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
                product.stored = held.value(QStringLiteral("payload")).toObject();
                product.written = payload.toObject();
                kept.append(compactJson(Writes::keptCopy(product, product.written)));
            } else {
                kept.append(payload.isObject() ? sent : QStringLiteral("{}"));
            }
        } else {
            // Checked against what the server holds: a record it has is edited, any other created.
            RecordWrite write;
            write.recordType = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
            write.recordId = rec.value(QStringLiteral("record_id")).toString();
            write.deleting = op == QLatin1String("delete");
            const QJsonObject held = Meetings::heldRecord(server.store(), r.businessId, write.recordType, write.recordId);
            write.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
            write.stored = write.deleting && Meetings::isPostingType(write.recordType)
                ? PutBackUndos::weighedAs(held)
                : held.value(QStringLiteral("payload")).toObject();
            write.written = payload.toObject();
            QString right = rights.refusalFor(write);
            if (!right.isEmpty()
                && (Conflicts::takesBackRefusedExchange(server.store(), r.businessId, device, write)
                    || DocumentWork::takesBackRefused(server.store(), r.businessId, device, write)
                    || DocVersion::deletedWithPageDocument(write, held.isEmpty(), records)))
                right.clear();
            if (right.isEmpty()
                && (!branches.holds(RecordRights::recordBranches(write.recordType, write.written, branches.mainBranch))
                    || (write.exists
                        && !branches.holds(RecordRights::recordBranches(write.recordType, write.stored,
                                                                        branches.mainBranch))))) {
                refusedAt.insert(i);
                refused.append(QJsonObject{
                    {QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                    {QStringLiteral("record_type"), write.recordType},
                    {QStringLiteral("record_id"), write.recordId},
                    {QStringLiteral("status"), 403},
                    {QStringLiteral("needs"), QString()},
                    {QStringLiteral("message"), QStringLiteral("This record is of a branch you are not given.")}});
                kept.append(QString());
                continue;
            }
            if (!right.isEmpty()) {
                refusedAt.insert(i);
                refused.append(QJsonObject{
                    {QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                    {QStringLiteral("record_type"), write.recordType},
                    {QStringLiteral("record_id"), write.recordId},
                    {QStringLiteral("status"), 403},
                    {QStringLiteral("needs"), right},
                    {QStringLiteral("message"), QStringLiteral("Your role does not allow this change (%1 is needed).").arg(right)}});
                kept.append(QString());
                continue;
            }
            // A document is created under the number of the device that makes it.
            // Made from a copy the server gave, deleted since: a change that meets the deletion
            // (weighed below), or brings the document back after that meeting, not a new
            // document under the number.
            const bool changesAHeldCopy = !held.isEmpty() && rec.value(QStringLiteral("base_version")).isDouble();
            if (const QString numbered =
                    DeviceCodes::createRefusal(server.store(), r.businessId, r.userId, device, write, changesAHeldCopy);
                !numbered.isEmpty()) {
                refusedAt.insert(i);
                refused.append(QJsonObject{{QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                                           {QStringLiteral("record_type"), write.recordType},
                                           {QStringLiteral("record_id"), write.recordId},
                                           {QStringLiteral("status"), 403},
                                           {QStringLiteral("needs"), QStringLiteral("device_code")},
                                           {QStringLiteral("message"), numbered}});
                kept.append(QString());
                continue;
            }
            // What the record is: of this business, under its own id, of its document.
            // An exchange's expense from who may write it only as the exchange's is weighed
            // against the exchange; who keeps the expenses writes any amount.
            const bool expensesWork = rights.holds(write.exists ? QStringLiteral("expenses.edit")
                                                                : QStringLiteral("expenses.create"));
            if (const QString wrong =
                    Writes::refusal(server.store(), r.businessId, write, pageDocuments, device, expensesWork);
                !wrong.isEmpty()) {
                refusedAt.insert(i);
                refused.append(QJsonObject{{QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                                           {QStringLiteral("record_type"), write.recordType},
                                           {QStringLiteral("record_id"), write.recordId},
                                           {QStringLiteral("status"), 403},
                                           {QStringLiteral("needs"), QString()},
                                           {QStringLiteral("message"), wrong}});
                kept.append(QString());
                continue;
            }
            // A receipt of a transfer is its receiving till's, with the stock it brought in.
            if (const QString wrong = Receipts::refusal(server.store(), r.businessId, r.userId, device, branches, write,
                                                        rights.holds(QStringLiteral("settings.edit")), records, refusedAt);
                !wrong.isEmpty()) {
                refusedAt.insert(i);
                refused.append(QJsonObject{{QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
                                           {QStringLiteral("record_type"), write.recordType},
                                           {QStringLiteral("record_id"), write.recordId},
                                           {QStringLiteral("status"), 403},
                                           {QStringLiteral("needs"), QString()},
                                           {QStringLiteral("message"), wrong}});
                kept.append(QString());
                continue;
            }
            // Money under a document's number is its work.
            if (Meetings::isPostingType(write.recordType)
                && answeredAsWork(DocumentWork::weighPosting(server.store(), r.businessId, r.userId, device, rights, write,
                                                             workPage),
                                  i, rec)) {
                kept.append(QString());
                continue;
            }
            kept.append(compactJson(Writes::keptCopy(write, rights.keptRecord(write))));
        }
        if (!faultsArmed)
            continue;
        const QString type = rec.value(QStringLiteral("record_type")).toString();
        const QJsonObject refusal = server.faults().take(
            {QStringLiteral("reject_type")}, r.method, r.rawPath, [&type](const QJsonObject& rule) {
                return rule.value(QStringLiteral("record_type")).toString().trimmed().toLower()
                    == type.trimmed().toLower();
            });
        if (!refusal.isEmpty())
            return Reply::error(422, QStringLiteral("Unsupported record_type: %1").arg(type));
    }

    // A record of the page refused once it was weighed with the rest of the page.
    const auto refusedWithPage = [&records, &refusedAt, &refused](int at, const QString& message) {
        const QJsonObject rec = records.at(at).toObject();
        refusedAt.insert(at);
        refused.append(QJsonObject{
            {QStringLiteral("outbox_id"), rec.value(QStringLiteral("outbox_id")).toString()},
            {QStringLiteral("record_type"), rec.value(QStringLiteral("record_type")).toString().trimmed().toLower()},
            {QStringLiteral("record_id"), rec.value(QStringLiteral("record_id")).toString()},
            {QStringLiteral("status"), 403},
            {QStringLiteral("needs"), QString()},
            {QStringLiteral("message"), message}});
    };
    // A document's money in all: what the page's postings taken so far come to with those the
    // server holds.
    if (checked) {
        QSet<int> out = refusedAt;
        out.unite(settledAt).unite(unchangedAt).unite(entriesAt);
        for (const auto& [at, message] : PostingWork::weighPageSums(server.store(), r.businessId, device, rights, workPage, out))
            refusedWithPage(at, message);
    }

    // A document and what it moves are one: what the page carries of a document refused is
    // refused with it.
    for (int i = 0; i < records.size(); ++i) {
        const int of = workPage.documentOf(i);
        if (of < 0 || !refusedAt.contains(of) || refusedAt.contains(i) || settledAt.contains(i)
            || unchangedAt.contains(i) || entriesAt.contains(i))
            continue;
        refusedWithPage(i, QStringLiteral("This record is the work of %1, which was refused: it goes with it.")
                               .arg(records.at(of).toObject().value(QStringLiteral("record_id")).toString().left(80)));
    }

    // "drop_after" {"after": N}: the connection is closed before any answer once the first N
    // records were weighed, as when a link fails in the middle of a page; what they wrote
    // whole is kept (standincutpages.h).
    const QJsonObject drop = faultsArmed ? server.faults().take({QStringLiteral("drop_after")}, r.method, r.rawPath)
                                         : QJsonObject();
    const int dropAfter = drop.isEmpty() ? -1 : drop.value(QStringLiteral("after")).toInt();
    const int writtenOnCut = dropAfter >= 0 ? CutPages::writtenBefore(server.store(), r.businessId, records, workPage, dropAfter)
                                            : int(records.size());
    // The page's changes of documents the server holds deleted, weighed against what the page
    // itself may bring back.
    QSet<int> storedAt;
    for (int i = 0; i < records.size(); ++i) {
        if (!refusedAt.contains(i) && !settledAt.contains(i) && i < writtenOnCut)
            storedAt.insert(i);
    }
    const QHash<int, DeletedChanges::Met> metDeleted =
        DeletedChanges::weighPage(server.store(), r.businessId, records, storedAt);

    StoreTransaction tx(server.store());
    Store& store = server.store();
    // The page's versions follow the business's counter one by one; the counter is moved on
    // once, with the page.
    const QString counter = syncVersionCounter(r.businessId);
    qint64 version = store.currentValue(counter);
    const qint64 firstVersion = version;
    const QString stamp = utcNow();
    QByteArray acked = "[";
    QJsonArray conflicts;
    const auto ack = [&acked](const QString& outboxId, const QString& type, const QString& id, qint64 v) {
        if (acked.size() > 1)
            acked += ',';
        acked += "{\"outbox_id\":";
        JsonText::appendQuoted(acked, outboxId);
        acked += ",\"record_type\":";
        JsonText::appendQuoted(acked, type);
        acked += ",\"record_id\":";
        JsonText::appendQuoted(acked, id);
        acked += ",\"version\":";
        acked += QByteArray::number(v);
        acked += '}';
    };
    // The codes of the page's records refused as taken ("type\nid"), and each as its payloads
    // would name it (a quoted JSON string).
    QSet<QString> takenCodes;
    QList<QByteArray> takenQuoted;
    const auto namesTakenCode = [&takenQuoted](const QString& payload) {
        const QByteArray text = payload.toUtf8();
        for (const QByteArray& quoted : std::as_const(takenQuoted)) {
            if (text.contains(quoted))
                return true;
        }
        return false;
    };
    // A document that meets another's record over the same goods is weighed before its work
    // is stored: its page's movements, postings and settlements follow it, and go only with it.
    QSet<int> metAt;
    DocVersion::PageDeletions pageDeletions(records);
    QList<int> order;
    {
        QSet<int> skipped = refusedAt;
        skipped.unite(settledAt);
        const QSet<int> metAhead = DocumentWork::goodsMeetingsAhead(store, r.businessId, records, kept, skipped);
        QSet<int> deferred;
        for (const int at : metAhead) {
            for (const int work : workPage.workOf(at)) {
                if (work < at)
                    deferred.insert(work);
            }
        }
        order.reserve(records.size());
        for (int i = 0; i < records.size(); ++i) {
            if (deferred.contains(i))
                continue;
            order.append(i);
            if (!metAhead.contains(i))
                continue;
            for (const int work : workPage.workOf(i)) {
                if (work < i)
                    order.append(work);
            }
        }
    }
    for (const int index : std::as_const(order)) {
        if (index >= writtenOnCut)
            continue;
        if (refusedAt.contains(index))
            continue;
        const QJsonObject rec = records.at(index).toObject();
        const QString outboxId = rec.value(QStringLiteral("outbox_id")).toString();
        const QString type = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
        const QString id = rec.value(QStringLiteral("record_id")).toString();

        QSqlQuery& seen = store.runKept(
            QStringLiteral("SELECT version FROM sync_acks WHERE business_id = ? AND outbox_id = ?"),
            {r.businessId, outboxId});
        if (seen.isActive() && seen.next()) {
            const qint64 seenVersion = seen.value(0).toLongLong();
            seen.finish();
            ack(outboxId, type, id, seenVersion);
            continue;
        }
        seen.finish();
        // A deletion of the page is weighed by the records as it found them.
        pageDeletions.beforeStore(store, r.businessId, index);
        // Of a document refused as meeting another's record, nothing it moved is stored.
        if (const int of = workPage.documentOf(index); settledAt.contains(index) || (of >= 0 && metAt.contains(of))) {
            if (!deletedWrite(rec) && !DocumentWork::noteSettled(store, r.businessId, type, id))
                return Reply::error(500, store.lastError());
            QSqlQuery& note = store.runKept(
                QStringLiteral("INSERT INTO sync_acks (business_id, outbox_id, version) VALUES (?,?,?)"),
                {r.businessId, outboxId, 0});
            const bool noted = note.isActive();
            note.finish();
            if (!noted)
                return Reply::error(500, store.lastError());
            ack(outboxId, type, id, 0);
            continue;
        }
        if (const auto met = metDeleted.constFind(index); met != metDeleted.cend()) {
            conflicts.append(DeletedChanges::conflictOf(outboxId, type, id, *met));
            continue;
        }
        if (unchangedAt.contains(index)) {
            if (restateAt.contains(index) && !PutBackUndos::restate(store, r.businessId, type, id, &version, stamp))
                return Reply::error(500, store.lastError());
            const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
            const qint64 heldVersion = readBackAt.contains(index)
                ? 0
                : heldDeletionAt.value(index, held.value(QStringLiteral("version")).toInteger());
            QSqlQuery& note = store.runKept(
                QStringLiteral("INSERT INTO sync_acks (business_id, outbox_id, version) VALUES (?,?,?)"),
                {r.businessId, outboxId, heldVersion});
            const bool noted = note.isActive();
            note.finish();
            if (!noted)
                return Reply::error(500, store.lastError());
            ack(outboxId, type, id, heldVersion);
            continue;
        }
        if (faultsArmed) {
            const QJsonObject conflict = server.faults().take(
                {QStringLiteral("conflict")}, r.method, r.rawPath, [&](const QJsonObject& rule) {
                    return rule.value(QStringLiteral("record_type")).toString() == type
                        && rule.value(QStringLiteral("record_id")).toString() == id;
                });
            if (!conflict.isEmpty()) {
                const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
                QJsonObject answer{{QStringLiteral("outbox_id"), outboxId},
                                   {QStringLiteral("record_type"), type},
                                   {QStringLiteral("record_id"), id},
                                   {QStringLiteral("payload"), held.value(QStringLiteral("payload")).toObject()},
                                   {QStringLiteral("version"), held.value(QStringLiteral("version")).toInteger()}};
                // A rule may name the meeting the refusal stands for, as the server names one.
                if (conflict.contains(QStringLiteral("reason")))
                    answer.insert(QStringLiteral("reason"), conflict.value(QStringLiteral("reason")));
                conflicts.append(answer);
                continue;
            }
        }
        const bool deleted = rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete");
        // A merged copy is acknowledged without a version: the device that sent it holds an
        // older content and must still read the server's copy back.
        bool merged = false;
        // A restaurant order is stored merged with the copy held, by the rule every device
        // keeps (standinordermeetings.h); a copy the merge changed is read back by its device.
        if (!deleted && OrderMeetings::isOrderType(type)
            && !OrderMeetings::weighWrite(store, r.businessId, device, r.userId, id, &kept[index], &merged, &version,
                                          stamp))
            return Reply::error(500, store.lastError());
        // The version at which a document's content last changed: a copy that restates its
        // figures keeps the one before.
        const bool document = DocumentContent::isDocumentType(type);
        const QJsonObject before = document ? Meetings::heldRecord(store, r.businessId, type, id) : QJsonObject();
        const QJsonValue base = rec.value(QStringLiteral("base_version"));
        // A document made on the device, never held by it from the server, that lands on a
        // record the server holds: another document under the same number is a conflict,
        // never written over (the mark the device gave it, or its content, tells them apart).
        const QString creates = rec.value(QStringLiteral("creates")).toString();
        if (document && !deleted && !creates.isEmpty() && !base.isDouble() && !before.isEmpty()
            && !before.value(QStringLiteral("deleted")).toBool()) {
            const QJsonObject stored = before.value(QStringLiteral("payload")).toObject();
            const QString storedMark = stored.value(QStringLiteral("document_mark")).toString();
            const bool another = storedMark.isEmpty()
                ? !DocumentContent::sameContent(type, parseObject(kept.at(index)), stored)
                : storedMark != creates;
            if (another) {
                conflicts.append(QJsonObject{
                    {QStringLiteral("outbox_id"), outboxId},
                    {QStringLiteral("record_type"), type},
                    {QStringLiteral("record_id"), id},
                    {QStringLiteral("reason"), QStringLiteral("taken")},
                    // The device enters its own again under a number above those held.
                    {QStringLiteral("largest"), DeviceCodes::largestHeld(store, r.businessId, type, id)},
                    {QStringLiteral("conflict_id"),
                     Conflicts::noteRefusal(store, r.businessId, device, type, id, QStringLiteral("taken"), -1, before,
                                            parseObject(kept.at(index)), false, QString(), r.userId)},
                    {QStringLiteral("payload"), stored},
                    {QStringLiteral("deleted"), false},
                    {QStringLiteral("device_uuid"), before.value(QStringLiteral("device_uuid")).toString()},
                    {QStringLiteral("version"), before.value(QStringLiteral("version")).toInteger()}});
                continue;
            }
        }
        // What the page names by a code refused below waits until its device sends it again
        // under the code it gives its own record instead.
        if (!takenCodes.isEmpty() && type != QLatin1String(Conflicts::kEntryType)
            && (takenCodes.contains(type + QLatin1Char('\n') + id) || namesTakenCode(kept.at(index)))) {
            refused.append(QJsonObject{{QStringLiteral("outbox_id"), outboxId},
                                       {QStringLiteral("record_type"), type},
                                       {QStringLiteral("record_id"), id},
                                       {QStringLiteral("status"), 409},
                                       {QStringLiteral("needs"), QString()},
                                       {QStringLiteral("message"), QLatin1String(RecordCodes::kHeldBack)}});
            continue;
        }
        // A record with a code (a customer, a product, a job sheet, ...) made on a device that
        // lands on another record the server holds under that code (the code given again
        // after a restore, or taken first by another): a conflict, never written over it. A
        // device of the last release marks none it makes: what it sends as made is weighed by
        // what it is.
        const QString coded = deleted ? QString() : RecordCodes::kind(type);
        if (!coded.isEmpty()
            && (!creates.isEmpty() || rec.value(QStringLiteral("operation")).toString() == QLatin1String("create"))) {
            const QJsonObject heldCoded = Meetings::heldRecord(store, r.businessId, type, id);
            const QJsonObject written = parseObject(kept.at(index));
            if (!heldCoded.isEmpty() && !heldCoded.value(QStringLiteral("deleted")).toBool()
                && DeviceCodes::anotherRecord(coded, DeviceCodes::storedMark(store, r.businessId, type, id), creates,
                                              heldCoded.value(QStringLiteral("payload")).toObject(), written)) {
                takenCodes.insert(type + QLatin1Char('\n') + id);
                takenQuoted.append(JsonText::quoted(id));
                // A product is named by its SKU as well (its stock's movements, the lines that
                // sell it): what names the one it came with waits too.
                if (const QString sku = written.value(QStringLiteral("sku")).toString(); coded == QLatin1String("item") && !sku.isEmpty())
                    takenQuoted.append(JsonText::quoted(sku));
                conflicts.append(QJsonObject{
                    {QStringLiteral("outbox_id"), outboxId},
                    {QStringLiteral("record_type"), type},
                    {QStringLiteral("record_id"), id},
                    {QStringLiteral("reason"), QStringLiteral("taken")},
                    {QStringLiteral("largest"), DeviceCodes::largestHeld(store, r.businessId, type, id)},
                    {QStringLiteral("conflict_id"),
                     Conflicts::noteRefusal(store, r.businessId, device, type, id, QStringLiteral("taken"), -1,
                                            heldCoded, written, false, QString(), r.userId)},
                    {QStringLiteral("payload"), heldCoded.value(QStringLiteral("payload")).toObject()},
                    {QStringLiteral("deleted"), false},
                    {QStringLiteral("device_uuid"), heldCoded.value(QStringLiteral("device_uuid")).toString()},
                    {QStringLiteral("version"), heldCoded.value(QStringLiteral("version")).toInteger()}});
                continue;
            }
            if (!creates.isEmpty()
                && !DeviceCodes::keepMark(store, r.businessId, type, id, creates,
                                          heldCoded.isEmpty() || heldCoded.value(QStringLiteral("deleted")).toBool()))
                return Reply::error(500, store.lastError());
        }
        // A new return or sale that meets another the server took first over the same goods
        // (the last unit of a sale taken back twice, one serial unit sold twice) is refused as
        // a conflict of the sale, answered with the record it met.
        const bool asSale = document && DocumentContent::kind(type) == QLatin1String("sale");
        if (!deleted && ((asSale && Meetings::mayNameSerials(kept.at(index))) || Meetings::isSaleReturnType(type))) {
            const QJsonObject written = parseObject(kept.at(index));
            const Meetings::Met met = asSale ? Meetings::weighSale(store, r.businessId, id, written)
                                             : Meetings::weighReturn(store, r.businessId, id, written);
            if (!met.reason.isEmpty()) {
                const bool asReturn = !document;
                metAt.insert(index);
                QJsonArray pagePostings;
                for (const int work : workPage.workOf(index)) {
                    if (!refusedAt.contains(work)
                        && Meetings::isPostingType(records.at(work).toObject().value(QStringLiteral("record_type")).toString()))
                        pagePostings.append(Conflicts::entryPosting(parseObject(kept.at(work))));
                }
                conflicts.append(QJsonObject{
                    {QStringLiteral("outbox_id"), outboxId},
                    {QStringLiteral("record_type"), type},
                    {QStringLiteral("record_id"), id},
                    {QStringLiteral("reason"), met.reason},
                    {QStringLiteral("document_id"), met.sale},
                    {QStringLiteral("conflict_id"),
                     Conflicts::noteRefusal(store, r.businessId, device, QStringLiteral("sales"), met.sale, met.reason, -1,
                                            met.held, written, false, asReturn ? id : QString(), r.userId,
                                            pagePostings)},
                    {QStringLiteral("payload"), met.held.value(QStringLiteral("payload")).toObject()},
                    {QStringLiteral("deleted"), false},
                    {QStringLiteral("device_uuid"), met.held.value(QStringLiteral("device_uuid")).toString()},
                    {QStringLiteral("version"), met.held.value(QStringLiteral("version")).toInteger()}});
                continue;
            }
        }
        // A link of a document's part paid into no account that meets the links the server holds
        // of the part is refused as a conflict of the document, answered with the links it met;
        // a device of the last release's is taken and taken back for it (standinlinks.h).
        if (!deleted && Meetings::isPostingType(type) && Links::mayLink(kept.at(index))) {
            const Links::Weighed link = Links::weigh(store, r.businessId, device, id, parseObject(kept.at(index)), &pageLinks);
            if (link.takenBackBefore) {
                const qint64 heldVersion = link.met.value(QStringLiteral("version")).toInteger();
                if (!store.run(QStringLiteral("INSERT INTO sync_acks (business_id, outbox_id, version) VALUES (?,?,?)"),
                               {r.businessId, outboxId, heldVersion})
                         .isActive())
                    return Reply::error(500, store.lastError());
                ack(outboxId, type, id, heldVersion);
                continue;
            }
            if (link.lastRelease && link.meets) {
                Links::meetingOf(store, r.businessId, device, id, link, r.userId, true, &pageLinks);
                qint64 postingVersion = 0;
                if (!Links::takeBackForDevice(store, r.businessId, id, link, stamp, &version, &postingVersion)
                    || !store.run(QStringLiteral("INSERT INTO sync_acks (business_id, outbox_id, version) VALUES (?,?,?)"),
                                  {r.businessId, outboxId, postingVersion})
                            .isActive())
                    return Reply::error(500, store.lastError());
                ack(outboxId, type, id, postingVersion);
                continue;
            }
            if (link.meets) {
                conflicts.append(QJsonObject{
                    {QStringLiteral("outbox_id"), outboxId},
                    {QStringLiteral("record_type"), type},
                    {QStringLiteral("record_id"), id},
                    {QStringLiteral("reason"), QStringLiteral("linked")},
                    {QStringLiteral("document_id"), link.document},
                    {QStringLiteral("conflict_id"), Links::meetingOf(store, r.businessId, device, id, link, r.userId, false, &pageLinks)},
                    {QStringLiteral("payload"), link.met.value(QStringLiteral("payload")).toObject()},
                    {QStringLiteral("deleted"), false},
                    {QStringLiteral("device_uuid"), link.met.value(QStringLiteral("device_uuid")).toString()},
                    {QStringLiteral("version"), link.met.value(QStringLiteral("version")).toInteger()}});
                continue;
            }
            if (link.link)
                kept[index] = compactJson(link.written);
        }
        // A slip paid on one device while another cancelled it apart: the first to reach the
        // server stands, the other is refused as a meeting of the slip, answered with the
        // slip, its history and its lines as the server holds them.
        if (SlipMeetings::isSlipPart(type)) {
            const SlipMeetings::Met met =
                SlipMeetings::weigh(store, r.businessId, device, type, id, deleted, parseObject(kept.at(index)));
            if (!met.reason.isEmpty()) {
                // Each device refused over the slip is a meeting of its own.
                const QString mark = met.mark + QLatin1Char('|') + device;
                // The slip's own write is the refusal its entry is taken for; its lines' and
                // history's name the same entry.
                const QString conflictId = type == QLatin1String("hr_payroll")
                    ? Conflicts::noteRefusal(store, r.businessId, device, type, id, met.reason, -1, met.heldSlip,
                                             parseObject(kept.at(index)), deleted, mark, r.userId)
                    : DocumentContent::meetingId(QStringLiteral("hr_payroll"), met.slip, met.reason, -1,
                                                 met.heldSlip.value(QStringLiteral("version")).toInteger(), mark);
                const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
                QJsonObject answer = SlipMeetings::heldParts(store, r.businessId, met);
                for (const auto& [key, value] :
                     {std::pair{"outbox_id", QJsonValue(outboxId)}, std::pair{"record_type", QJsonValue(type)},
                      std::pair{"record_id", QJsonValue(id)}, std::pair{"reason", QJsonValue(met.reason)},
                      std::pair{"document_id", QJsonValue(met.slip)}, std::pair{"conflict_id", QJsonValue(conflictId)},
                      std::pair{"payload", QJsonValue(held.value(QStringLiteral("payload")).toObject())},
                      std::pair{"deleted", QJsonValue(held.value(QStringLiteral("deleted")).toBool())},
                      std::pair{"device_uuid", QJsonValue(met.heldSlip.value(QStringLiteral("device_uuid")).toString())},
                      std::pair{"version", QJsonValue(met.heldSlip.value(QStringLiteral("version")).toInteger())}})
                    answer.insert(QLatin1String(key), value);
                conflicts.append(answer);
                continue;
            }
        }
        // A salary slip paid on another device apart meets the payment the server holds: it is
        // refused as a meeting of the slip, answered with the slip it met.
        if (!deleted && PayMeetings::isSlipType(type)) {
            const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
            const QJsonObject written = parseObject(kept.at(index));
            const QString reason = PayMeetings::weighPayment(held, written);
            if (!reason.isEmpty()) {
                conflicts.append(QJsonObject{
                    {QStringLiteral("outbox_id"), outboxId},
                    {QStringLiteral("record_type"), type},
                    {QStringLiteral("record_id"), id},
                    {QStringLiteral("reason"), reason},
                    {QStringLiteral("conflict_id"),
                     Conflicts::noteRefusal(store, r.businessId, device, type, id, reason, -1, held, written, false,
                                            PayMeetings::paymentMark(written), r.userId)},
                    {QStringLiteral("payload"), held.value(QStringLiteral("payload")).toObject()},
                    {QStringLiteral("deleted"), false},
                    {QStringLiteral("device_uuid"), held.value(QStringLiteral("device_uuid")).toString()},
                    {QStringLiteral("version"), held.value(QStringLiteral("version")).toInteger()}});
                continue;
            }
        }
        // A loan deleted on one device while another repaid or changed it apart: the first to
        // reach the server stands, the other is refused as a meeting of the loan.
        if (LoanMeetings::isLoanRecord(type)) {
            const QJsonObject written = parseObject(kept.at(index));
            const LoanMeetings::Met met = LoanMeetings::weigh(store, r.businessId, type, id, deleted, written, records);
            if (!met.reason.isEmpty()) {
                conflicts.append(QJsonObject{
                    {QStringLiteral("outbox_id"), outboxId},
                    {QStringLiteral("record_type"), type},
                    {QStringLiteral("record_id"), id},
                    {QStringLiteral("reason"), met.reason},
                    {QStringLiteral("document_id"), met.loan},
                    {QStringLiteral("conflict_id"),
                     Conflicts::noteRefusal(store, r.businessId, device, QStringLiteral("loans"), met.loan, met.reason, -1,
                                            met.held, written, deleted, QString(), r.userId)},
                    {QStringLiteral("payload"), met.held.value(QStringLiteral("payload")).toObject()},
                    {QStringLiteral("deleted"), met.held.value(QStringLiteral("deleted")).toBool()},
                    {QStringLiteral("device_uuid"), met.held.value(QStringLiteral("device_uuid")).toString()},
                    {QStringLiteral("version"), met.held.value(QStringLiteral("version")).toInteger()}});
                continue;
            }
        }
        // What a copy of this release names of the bin and of a walk-in (core/documentcontent.h)
        // stays with the record when a copy that does not name it is written over it (a
        // device of the last release, a copy restating its figures): a later change of it is
        // still weighed against what was named.
        if (document && !deleted && !before.isEmpty() && !before.value(QStringLiteral("deleted")).toBool()) {
            const QJsonObject held = before.value(QStringLiteral("payload")).toObject();
            QStringList missing;
            for (const char* key : {DocumentContent::kWarehouseCode, DocumentContent::kWalkInName}) {
                if (held.contains(QLatin1String(key))
                    && !kept.at(index).contains(QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":")))
                    missing << QLatin1String(key);
            }
            if (!missing.isEmpty()) {
                QJsonObject withKeys = parseObject(kept.at(index));
                const bool walkIn = withKeys.value(QStringLiteral("customer_id")).toVariant().toString().trimmed().isEmpty();
                for (const QString& key : std::as_const(missing)) {
                    if (walkIn || key != QLatin1String(DocumentContent::kWalkInName))
                        withKeys.insert(key, held.value(key));
                }
                kept[index] = compactJson(withKeys);
            }
        }
        // A transfer's receipts are records of their own: the copy kept holds those of the
        // server's copy and of the write, its lines' figures and its status what they keep
        // (core/transferreceipts.h). A device that wrote less than that reads it back.
        if (!deleted && (type == QLatin1String("stock_transfers") || type == QLatin1String("stock_transfer"))) {
            const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
            const QJsonObject written = parseObject(kept.at(index));
            const QJsonObject settled = TransferReceipts::merged(
                held.value(QStringLiteral("deleted")).toBool() ? QJsonObject() : held.value(QStringLiteral("payload")).toObject(),
                written, rights.holds(QStringLiteral("settings.edit")), device);
            if (settled != written) {
                kept[index] = compactJson(settled);
                merged = true;
            }
        }
        // The mark of the document made on a device stays with its record.
        if (document && !deleted) {
            const QString mark = !creates.isEmpty() ? creates
                : before.value(QStringLiteral("deleted")).toBool()
                ? QString()
                : before.value(QStringLiteral("payload")).toObject().value(QStringLiteral("document_mark")).toString();
            if (!mark.isEmpty()) {
                QJsonObject withMark = parseObject(kept.at(index));
                if (withMark.value(QStringLiteral("document_mark")).toString() != mark) {
                    withMark.insert(QStringLiteral("document_mark"), mark);
                    kept[index] = compactJson(withMark);
                }
            }
        }
        if (base.isDouble() && base.toInteger() >= 0 && DocumentContent::isDocumentType(type)) {
            const QJsonObject& held = before;
            // Made from an older version than the document's, its work counted.
            if (!held.isEmpty() && DocVersion::of(store, r.businessId, type, id, held, device) > base.toInteger()) {
                QJsonObject written = parseObject(kept.at(index));
                QString reason;
                const bool sameRecords = deleted && pageDeletions.sameRecords(store, r.businessId, index);
                switch (weighStaleWrite(type, base.toInteger(), deleted, rec.value(QStringLiteral("figures_only")).toBool(),
                                        sameRecords, held, &written, &reason)) {
                case StaleWrite::Taken:
                    break;
                case StaleWrite::Merged:
                    kept[index] = compactJson(written);
                    merged = true;
                    break;
                case StaleWrite::Conflict: {
                    QJsonObject answer{
                        {QStringLiteral("outbox_id"), outboxId},
                        {QStringLiteral("record_type"), type},
                        {QStringLiteral("record_id"), id},
                        {QStringLiteral("reason"), reason},
                        {QStringLiteral("base_version"), base.toInteger()},
                        {QStringLiteral("conflict_id"),
                         Conflicts::noteRefusal(store, r.businessId, device, type, id, reason, base.toInteger(), held,
                                                parseObject(kept.at(index)), deleted, QString(), r.userId)},
                        {QStringLiteral("payload"), held.value(QStringLiteral("payload")).toObject()},
                        {QStringLiteral("deleted"), held.value(QStringLiteral("deleted")).toBool()},
                        {QStringLiteral("device_uuid"), held.value(QStringLiteral("device_uuid")).toString()},
                        {QStringLiteral("version"), held.value(QStringLiteral("version")).toInteger()}};
                    // A change that met a deletion: whether its device puts back what the
                    // deletion took out, or the deleting device does (DeviceCodes::putsBack).
                    if (reason == QLatin1String("deleted"))
                        answer.insert(QStringLiteral("puts_back"),
                                      DeviceCodes::putsBack(store, device, held.value(QStringLiteral("device_uuid")).toString()));
                    conflicts.append(answer);
                    continue;
                }
                }
            }
        }
        // A member's copy of a sale or a purchase states what the records the server holds
        // make of it, never the figures she sent (the owner's and an admin's as they come).
        bool restated = false;
        if (checked && !deleted && Figures::isStatedType(type))
            kept[index] =
                compactJson(Figures::stated(store, r.businessId, type, id, parseObject(kept.at(index)), &restated));
        // The documents a member's record counts into their figures names, before and after
        // it (the owner's and an admin's go out with their own copy of the document, and so
        // does a deletion of one: it is taken back with its document, or its document's copy
        // follows it).
        QList<Figures::Document> countedInto;
        if (checked && !deleted && Figures::countsInto(type)) {
            const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
            if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool())
                countedInto = Figures::documentsOf(store, r.businessId, type, held.value(QStringLiteral("payload")).toObject());
            for (const Figures::Document& d : Figures::documentsOf(store, r.businessId, type, parseObject(kept.at(index)))) {
                if (!countedInto.contains(d))
                    countedInto.append(d);
            }
        }
        ++version;
        qint64 contentVersion = version;
        if (document && !deleted && !before.isEmpty() && !before.value(QStringLiteral("deleted")).toBool()
            && DocumentContent::sameContent(type, parseObject(kept.at(index)),
                                            before.value(QStringLiteral("payload")).toObject()))
            contentVersion = before.value(QStringLiteral("content_version")).toInteger();
        // A movement naming units moves them: where they are is noted once it is new here.
        const bool placesUnits = Movements::isMovementType(type) && (deleted || kept.at(index).contains(QLatin1String("\"serials\":[\"")));
        const bool movementHeld = placesUnits && !deleted && [&] {
            const QJsonObject held = Meetings::heldRecord(store, r.businessId, type, id);
            return !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
        }();
        // What it moves of its documents moves their versions (read before a deletion is written).
        if (!DocVersion::noteWork(store, r.businessId, type, id, kept.at(index), deleted, version, creates,
                                  workPage.documentOf(index) >= 0, device))
            return Reply::error(500, store.lastError());
        QSqlQuery& write = store.runKept(
            QStringLiteral("INSERT INTO sync_records (business_id, record_type, record_id, payload,"
                           " deleted, version, device_uuid, updated_at, content_version) VALUES (?,?,?,?,?,?,?,?,?)"
                           " ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET"
                           " payload = excluded.payload, deleted = excluded.deleted,"
                           " version = excluded.version, device_uuid = excluded.device_uuid,"
                           " updated_at = excluded.updated_at, content_version = excluded.content_version"),
            {r.businessId, type, id, kept.at(index), deleted, version, device, stamp, contentVersion});
        bool written = write.isActive();
        write.finish();
        if (written) {
            QSqlQuery& note = store.runKept(
                QStringLiteral("INSERT INTO sync_acks (business_id, outbox_id, version) VALUES (?,?,?)"),
                {r.businessId, outboxId, merged ? 0 : version});
            written = note.isActive();
            note.finish();
        }
        if (written && document && DocumentContent::kind(type) == QLatin1String("sale"))
            written = Meetings::noteSaleWritten(store, r.businessId, id, kept.at(index), deleted, before);
        if (written && placesUnits)
            written = Movements::noteStored(store, r.businessId, id, parseObject(kept.at(index)), deleted, movementHeld);
        if (written && document)
            written = Figures::noteWriter(store, r.businessId, type, id, checked, deleted)
                      && (!restated || Figures::noteRestated(store, r.businessId, version));
        if (written)
            written = UndoNames::noteStored(store, r.businessId, type, id, deleted);
        if (written && deleted && type == QLatin1String("hr_payroll"))
            written = SlipMeetings::noteCancelled(store, r.businessId, id, parseObject(kept.at(index)));
        if (!written)
            return Reply::error(500, store.lastError());
        if (entriesAt.contains(index)) {
            const QJsonObject entry = parseObject(kept.at(index));
            Conflicts::noteEntryTaken(store, r.businessId, device, id, entry);
            for (const QString& repeat : Conflicts::repeatsOf(store, r.businessId, id, entry)) {
                ++version;
                if (!store.run(QStringLiteral("UPDATE sync_records SET deleted = 1, version = ?, device_uuid = NULL,"
                                              " updated_at = ? WHERE business_id = ? AND record_type = ? AND record_id = ?"),
                               {version, stamp, r.businessId, type, repeat})
                         .isActive())
                    return Reply::error(500, store.lastError());
            }
        }
        // A member's copy of a document this record counts into states its figures again.
        const qint64 recordVersion = version;
        for (const Figures::Document& d : std::as_const(countedInto)) {
            if (!Figures::restateHeld(store, r.businessId, d, &version, stamp))
                return Reply::error(500, store.lastError());
        }
        // A posting deleted on its own takes its put-back with it (standinputbackundos.h).
        if (deleted && Meetings::isPostingType(type) && PutBackUndos::undoesAlone(parseObject(kept.at(index)))
            && !PutBackUndos::undo(store, r.businessId, type, id, device, &version, stamp))
            return Reply::error(500, store.lastError());
        ack(outboxId, type, id, merged ? 0 : recordVersion);
    }
    if (!Links::finishPage(store, r.businessId, &pageLinks, &conflicts, stamp, &version))
        return Reply::error(500, store.lastError());
    if (version != firstVersion
        && !store.run(QStringLiteral("INSERT INTO counters (name, value) VALUES (?, ?) "
                                     "ON CONFLICT(name) DO UPDATE SET value = excluded.value"),
                      {counter, version})
                .isActive())
        return Reply::error(500, store.lastError());
    if (!Waiting::notePush(store, r, device, refused) || !tx.commit())
        return Reply::error(500, store.lastError());
    if (dropAfter >= 0) {
        Reply lost;
        lost.dropConnection = true;
        return lost;
    }
    acked += ']';
    for (const QJsonValue& w : std::as_const(waiting))
        conflicts.append(w);
    // Written out by hand: a page of 500 acknowledgements built as JSON objects cost the
    // stand-in more than the records' own writes.
    Reply reply;
    reply.body = "{\"acked\":" + acked + ",\"conflicts\":" + QJsonDocument(conflicts).toJson(QJsonDocument::Compact)
                 + ",\"refused\":" + QJsonDocument(refused).toJson(QJsonDocument::Compact)
                 + ",\"server_max_version\":" + QByteArray::number(version)
                 + ServedAs::field(store, r.businessId, r.userId, r.role, rights) + '}';
    return reply;
}

Reply pullRecords(Server& server, Request& r)
{
    FeedQuery feed;
    Reply refusal;
    if (!readFeedQuery(r, &feed, &refusal))
        return refusal;
    const bool includeOwn = r.query.queryItemValue(QStringLiteral("include_own")) != QLatin1String("0");
    // A type is served only to who may view it (pay only to holders of the salary right);
    // of the types read in parts, a record only to who may read its part of the books (a
    // sale's posting to who reads sales), and a branch's record only to whom the branch
    // was given (a transfer's also to the branch it goes to).
    const Rights rights = Rights::forApiMember(server.store(), r.businessId, r.role);
    const bool seesPay = rights.holds(QStringLiteral("salary.view"));
    const QString unreadable = rights.unreadableTypesSql();
    QString readFilter =
        unreadable.isEmpty() ? QString() : QStringLiteral(" AND r.record_type NOT IN (%1)").arg(unreadable);

    Store& store = server.store();
    if (!Waiting::notePull(store, r, feed.device))
        return Reply::error(500, store.lastError());
    QVariantList binds{r.businessId, feed.cursor, includeOwn, feed.device};
    QString marks;
    if (!rights.holdsAll()) {
        if (!ReadMarks::catchUp(store, r.businessId))
            return Reply::error(500, store.lastError());
        readFilter += ReadMarks::readFilter(store, r.businessId, r.userId, rights, &binds);
        marks = ReadMarks::joinSql();
    }
    binds.append(feed.limit + 1);
    const qint64 maxVersion = store.currentValue(syncVersionCounter(r.businessId));
    QSqlQuery& q = store.runKept(
        QStringLiteral("SELECT r.record_type, r.record_id, r.payload, r.deleted, r.version, r.device_uuid,"
                       " r.updated_at FROM sync_records r")
            + marks
            + QStringLiteral(" WHERE r.business_id = ? AND r.version > ?"
                             " AND (? OR r.device_uuid IS NULL OR r.device_uuid <> ? OR ")
            + Figures::restatedTerm() + QStringLiteral(")")
            + readFilter + QStringLiteral(" ORDER BY r.version LIMIT ?"),
        binds);
    if (!q.isActive())
        return Reply::error(500, store.lastError());
    // The stored payload goes out as it is stored, unless the reader may not see part of it:
    // a page of records parsed and written out again cost the stand-in most of a pull.
    QByteArray records = "[";
    int count = 0;
    bool hasMore = false;
    qint64 last = feed.cursor;
    while (q.next()) {
        if (count == feed.limit) {
            hasMore = true;
            break;
        }
        ++count;
        const QString type = q.value(0).toString();
        last = q.value(4).toLongLong();
        const QString stored = q.value(2).toString();
        QByteArray payload;
        if (Rights::readRule(type) == RecordRead::WithoutPay && !seesPay)
            payload = QJsonDocument(rights.forReader(type, parseObject(stored))).toJson(QJsonDocument::Compact);
        else if (stored.startsWith(QLatin1Char('{')))
            payload = stored.toUtf8();
        else
            payload = QJsonDocument(parseObject(stored)).toJson(QJsonDocument::Compact);
        if (records.size() > 1)
            records += ',';
        records += "{\"record_type\":";
        JsonText::appendQuoted(records, type);
        records += ",\"record_id\":";
        JsonText::appendQuoted(records, q.value(1).toString());
        records += ",\"payload\":";
        records += payload;
        records += q.value(3).toBool() ? ",\"deleted\":true" : ",\"deleted\":false";
        records += ",\"version\":";
        records += QByteArray::number(last);
        records += ",\"device_uuid\":";
        JsonText::appendQuoted(records, q.value(5).toString());
        records += ",\"updated_at\":";
        JsonText::appendQuoted(records, q.value(6).toString());
        records += '}';
    }
    q.finish();
    records += ']';
    const qint64 nextCursor = hasMore ? last : qMax(feed.cursor, maxVersion);
    Reply reply;
    reply.body = "{\"records\":" + records + ",\"next_cursor\":" + QByteArray::number(nextCursor)
                 + ",\"has_more\":" + (hasMore ? "true" : "false") + ",\"server_max_version\":"
                 + QByteArray::number(maxVersion) + Waiting::answerField(store, r, feed.device)
                 + ServedAs::field(store, r.businessId, r.userId, r.role, rights) + '}';
    return reply;
}

void registerSyncRoutes(Server& server)
{
    QString error;
    if (!server.store().ensureSchema({
            QStringLiteral("CREATE TABLE IF NOT EXISTS sync_records (business_id INTEGER NOT NULL,"
                           " record_type TEXT NOT NULL, record_id TEXT NOT NULL, payload TEXT,"
                           " deleted INTEGER NOT NULL DEFAULT 0, version INTEGER NOT NULL,"
                           " device_uuid TEXT, updated_at TEXT, content_version INTEGER,"
                           " PRIMARY KEY (business_id, record_type, record_id))"),
            // The feed in version order, with the device that wrote each record: a pull that
            // leaves out the reader's own records (after its first upload, most of the feed)
            // passes over them in the index alone, not row by row through their payloads.
            QStringLiteral("DROP INDEX IF EXISTS sync_records_version"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_feed"
                           " ON sync_records (business_id, version, device_uuid)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS sync_acks (business_id INTEGER NOT NULL,"
                           " outbox_id TEXT NOT NULL, version INTEGER NOT NULL,"
                           " PRIMARY KEY (business_id, outbox_id))"),
        }, &error))
        server.fail(error);
    // A data file of an earlier stand-in: its records' content counts as changed at their
    // version.
    {
        QSqlQuery columns = server.store().run(QStringLiteral("PRAGMA table_info(sync_records)"), {});
        bool has = false;
        while (columns.next())
            has = has || columns.value(1).toString() == QLatin1String("content_version");
        if (!has && !server.store().ensureSchema(
                        {QStringLiteral("ALTER TABLE sync_records ADD COLUMN content_version INTEGER")}, &error))
            server.fail(error);
    }

    if (!Conflicts::prepare(server, &error) || !DocumentWork::prepare(server.store(), &error)
        || !PostingWork::prepare(server.store(), &error)
        || !Meetings::prepare(server, &error) || !OrderMeetings::prepare(server, &error)
        || !SlipMeetings::prepare(server, &error) || !Figures::prepare(server.store(), &error)
        || !UndoNames::prepare(server.store(), &error) || !PutBackUndos::prepare(server.store(), &error)
        || !DocVersion::prepare(server.store(), &error))
        server.fail(error);

    Server* s = &server;
    // "sync.records" {business_id}: what the server holds for the business (each record
    // with the device that wrote it last), and how many pushed records it has applied (each
    // outbox id is applied at most once).
    server.addControl(QStringLiteral("sync.records"), [s](const QJsonObject& cmd) {
        const qint64 business = cmd.value(QStringLiteral("business_id")).toInteger();
        QJsonArray list;
        QSqlQuery q = s->store().run(
            QStringLiteral("SELECT record_type, record_id, payload, deleted, version, device_uuid FROM sync_records"
                           " WHERE business_id = ? ORDER BY version"),
            {business});
        while (q.isActive() && q.next())
            list.append(QJsonObject{{QStringLiteral("record_type"), q.value(0).toString()},
                                    {QStringLiteral("record_id"), q.value(1).toString()},
                                    {QStringLiteral("payload"), parseObject(q.value(2).toString())},
                                    {QStringLiteral("deleted"), q.value(3).toBool()},
                                    {QStringLiteral("version"), q.value(4).toLongLong()},
                                    {QStringLiteral("device_uuid"), q.value(5).toString()}});
        const qint64 applied =
            s->store().scalar(QStringLiteral("SELECT COUNT(*) FROM sync_acks WHERE business_id = ?"), {business})
                .toLongLong();
        return QJsonObject{{QStringLiteral("records"), list}, {QStringLiteral("applied"), applied}};
    });
    // "rights.types": every record type name whose write and read rules the server knows.
    server.addControl(QStringLiteral("rights.types"), [](const QJsonObject&) {
        return QJsonObject{{QStringLiteral("types"), QJsonArray::fromStringList(Rights::knownTypes())}};
    });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/v1/businesses/{business}/sync/push"),
                    Access::Member, [s](Request& r) { return pushRecords(*s, r); });
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/v1/businesses/{business}/sync/pull"),
                    Access::Member, [s](Request& r) { return pullRecords(*s, r); });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(sync, Standin::registerSyncRoutes);
