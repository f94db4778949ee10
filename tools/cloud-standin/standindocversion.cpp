/*
 * Keeps, per sale or purchase, the mark it was made under and the latest version at which work of
 * it arrived from a device, and answers from these how new a document is to the device now writing
 * it. noteWork fills both tables, finding through documentsOf which documents a record belongs to;
 * of and madeBeforeTheirDeletion read them back. PageDeletions needs no table: it compares the
 * sums a deletion was sent with against those the held records give, and must do so while those
 * records are still in place. Both noteWork and beforeStore therefore have to run before the
 * record concerned is stored.
 */
#include "standindocversion.h"

#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinserver.h"
#include "standinstore.h"

#include "core/documentcontent.h"
#include "core/recordrights.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>

namespace Standin::DocVersion {

namespace {

// Sums closer than this count as equal: 10.004 against 10.00 passes, 10.01 against 10.00 does not.
constexpr double kVersionSumCent = 0.005;

// Compares exact canonical names, so a type as pushed has to go through
// RecordRights::canonicalType first.
bool versionedDocument(const QString& type)
{
    return type == QLatin1String("sales") || type == QLatin1String("purchases");
}

// Filters as it adds: another type, an empty number or a document already listed is dropped, so
// callers can pass whatever a record names without checking it.
void addDocument(QList<Figures::Document>* documents, const QString& type, const QString& id)
{
    if (versionedDocument(type) && !id.isEmpty() && !documents->contains(Figures::Document{type, id}))
        documents->append({type, id});
}

} // namespace

// The primary keys are the conflict targets of the upserts in noteWork. Having the device in the
// second key gives each device a row of its own, which is what lets of() leave out the writer's
// own work.
bool prepare(Store& store, QString* error)
{
    return store.ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_document_marks (business_id INTEGER NOT NULL, "
                        "record_type TEXT NOT NULL, record_id TEXT NOT NULL, mark TEXT, "
                        "PRIMARY KEY (business_id, record_type, record_id)) WITHOUT ROWID"),
         // Of each document, the last version each device's work of it was stored at.
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_document_work (business_id INTEGER NOT NULL, "
                        "record_type TEXT NOT NULL, record_id TEXT NOT NULL, device_uuid TEXT NOT NULL, "
                        "version INTEGER NOT NULL, PRIMARY KEY (business_id, record_type, record_id, device_uuid)) "
                        "WITHOUT ROWID")},
        error);
}

// Gathers the documents from up to three sources: what Figures finds in the payload, the document
// a movement names, and the document behind a deleted return. The same document found twice is
// listed once.
QList<Figures::Document> documentsOf(Store& store, qint64 businessId, const QString& recordType,
                                     const QJsonObject& payload)
{
    const QString type = RecordRights::canonicalType(recordType);
    QList<Figures::Document> documents;
    if (!Figures::countsInto(type))
        return documents;
    for (const Figures::Document& d : Figures::documentsOf(store, businessId, type, payload))
        addDocument(&documents, d.type, d.id);
    if (!Movements::isMovementType(type))
        return documents;
    // What a document moved as it was made, edited, deleted or met, under its number.
    const RecordRights::MovementDocument named = RecordRights::movementDocument(payload);
    addDocument(&documents, named.type, named.id);
    // A return's deletion gives back what the return brought in or sent out of its document.
    static const QRegularExpression returnDeleted(QStringLiteral("^(Sale|Purchase) Return (\\S+) deleted$"));
    // Such a note gives the return's number but not its document's, so the held return is looked
    // up for it. With "Sale Return R7 deleted" and a held R7 whose sale_invoice is S3, the result
    // is sales S3. When no invoice number is found, addDocument drops the entry.
    if (const QRegularExpressionMatch m = returnDeleted.match(fieldText(payload, "note")); m.hasMatch()) {
        const bool sale = m.captured(1) == QLatin1String("Sale");
        const QJsonObject held = Meetings::heldRecord(store, businessId,
                                                      sale ? QStringLiteral("sale_returns") : QStringLiteral("purchase_returns"),
                                                      m.captured(2));
        addDocument(&documents, sale ? QStringLiteral("sales") : QStringLiteral("purchases"),
                    fieldText(held.value(QStringLiteral("payload")).toObject(), sale ? "sale_invoice" : "purchase_invoice"));
    }
    return documents;
}

// Takes one of two paths: a sale or purchase records its mark, a record that counts into one
// records its version against that document. Returns false when a statement fails; having nothing
// to note is a success.
bool noteWork(Store& store, qint64 businessId, const QString& recordType, const QString& recordId,
              const QString& written, bool deleting, qint64 version, const QString& creates, bool withDocument,
              const QString& device)
{
    const QString type = RecordRights::canonicalType(recordType);
    if (versionedDocument(type)) {
        // A write without a mark, a deletion included, leaves the stored one untouched, so
        // madeBeforeTheirDeletion can still compare against it later.
        if (creates.isEmpty())
            return true;
        QSqlQuery& q = store.runKept(QStringLiteral("INSERT INTO sync_document_marks (business_id, record_type, "
                                                    "record_id, mark) VALUES (?,?,?,?) ON CONFLICT(business_id, "
                                                    "record_type, record_id) DO UPDATE SET mark = excluded.mark"),
                                     {businessId, type, recordId, creates});
        // Read before finish(), which makes the query inactive and would turn a success into a
        // failure.
        const bool ok = q.isActive();
        q.finish();
        return ok;
    }
    if (withDocument || !Figures::countsInto(type))
        return true;
    // Held under the type it was sent as.
    const QJsonObject named = deleting ? Meetings::heldRecord(store, businessId, recordType.trimmed().toLower(), recordId)
                                             .value(QStringLiteral("payload"))
                                             .toObject()
                                       : parseObject(written);
    for (const Figures::Document& d : documentsOf(store, businessId, type, named)) {
        // MAX keeps the row from moving backwards: with 12 stored, noting 9 leaves 12.
        QSqlQuery& q = store.runKept(QStringLiteral("INSERT INTO sync_document_work (business_id, record_type, "
                                                    "record_id, device_uuid, version) VALUES (?,?,?,?,?) ON CONFLICT("
                                                    "business_id, record_type, record_id, device_uuid) DO UPDATE SET "
                                                    "version = MAX(version, excluded.version)"),
                                     {businessId, d.type, d.id, device, version});
        const bool ok = q.isActive();
        q.finish();
        if (!ok)
            return false;
    }
    return true;
}

// Example: the copy is held at version 5, device A's work came at 8 and device B's at 6. A write
// of A meets version 6, a write of B meets 8, and one from a third device 8.
qint64 of(Store& store, qint64 businessId, const QString& type, const QString& id, const QJsonObject& held,
          const QString& device)
{
    const qint64 copyVersion = held.value(QStringLiteral("version")).toInteger();
    if (held.value(QStringLiteral("deleted")).toBool())
        return copyVersion;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT MAX(version) FROM sync_document_work WHERE business_id = ? AND "
                                                "record_type = ? AND record_id = ? AND device_uuid <> ?"),
                                 {businessId, RecordRights::canonicalType(type), id, device});
    // MAX over no rows still returns one row, holding NULL, which reads as 0; the copy's own
    // version then decides.
    const qint64 work = q.isActive() && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return std::max(copyVersion, work);
}

// Works in two passes, first the documents and then their work, because a record may stand in the
// page ahead of the document it belongs to.
QSet<int> madeBeforeTheirDeletion(Store& store, qint64 businessId, const QJsonArray& records,
                                  const DocumentWork::Page& page)
{
    QSet<int> documents;
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const QString sent = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
        const QString creates = rec.value(QStringLiteral("creates")).toString();
        // A candidate is a document sent as newly made: it carries a mark and names no base
        // version. One with a base version was changed from a copy the server gave a number to,
        // and is left to the ordinary weighing.
        if (!versionedDocument(RecordRights::canonicalType(sent)) || creates.isEmpty()
            || rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete")
            || rec.value(QStringLiteral("base_version")).isDouble())
            continue;
        const QString id = rec.value(QStringLiteral("record_id")).toString();
        const QJsonObject held = Meetings::heldRecord(store, businessId, sent, id);
        if (held.isEmpty() || !held.value(QStringLiteral("deleted")).toBool())
            continue;
        QSqlQuery& q = store.runKept(QStringLiteral("SELECT mark FROM sync_document_marks WHERE business_id = ? AND "
                                                    "record_type = ? AND record_id = ?"),
                                     {businessId, RecordRights::canonicalType(sent), id});
        const QString mark = q.isActive() && q.next() ? q.value(0).toString() : QString();
        q.finish();
        // A different mark means the number was used for another making of a document, which is
        // not the one deleted. Since creates is not empty here, a document with no stored mark
        // cannot match.
        if (mark == creates)
            documents.insert(i);
    }
    if (documents.isEmpty())
        return documents;
    // Membership is tested against documents, not the growing places. Records that are no
    // document's work give -1, which is never in the set.
    QSet<int> places = documents;
    for (int i = 0; i < records.size(); ++i) {
        if (documents.contains(page.documentOf(i)))
            places.insert(i);
    }
    return places;
}

// Both the kind and the number must match: a record naming sale S3 is not covered by the page's
// deletion of purchase S3. The order of the two deletions in the page does not matter.
bool deletedWithPageDocument(const RecordRights::RecordWrite& write, bool neverHeld, const QJsonArray& records)
{
    if (!write.deleting || write.exists || !neverHeld)
        return false;
    const QString document = fieldText(write.written, "deleted_with_document");
    const QString kind = fieldText(write.written, "deleted_with_type").toLower();
    if (document.isEmpty() || (kind != QLatin1String("sale") && kind != QLatin1String("purchase")))
        return false;
    for (const QJsonValue& v : records) {
        const QJsonObject rec = v.toObject();
        if (rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete")
            && DocumentContent::kind(rec.value(QStringLiteral("record_type")).toString()) == kind
            && rec.value(QStringLiteral("record_id")).toString() == document)
            return true;
    }
    return false;
}

// Keeps a reference to the array, not a copy, so the page's records must outlive this object.
// Deletions without a numeric base_version are not tracked, and sameRecords answers false for
// them.
PageDeletions::PageDeletions(const QJsonArray& records) : m_records(records)
{
    for (const QJsonValue& v : records) {
        const QJsonObject rec = v.toObject();
        const QString type = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
        if (rec.value(QStringLiteral("operation")).toString() != QLatin1String("delete")
            || !versionedDocument(RecordRights::canonicalType(type)) || !rec.value(QStringLiteral("base_version")).isDouble())
            continue;
        Deletion d;
        // The type as sent is kept for looking up the held record, while the map key uses the
        // canonical type so that documents named by documentsOf can be matched to it.
        d.type = type;
        d.id = rec.value(QStringLiteral("record_id")).toString();
        d.sums = rec.value(QStringLiteral("figures")).toObject();
        m_deletions.insert(RecordRights::canonicalType(type) + QLatin1Char('|') + d.id, d);
    }
}

void PageDeletions::weigh(Store& store, qint64 businessId, Deletion& deletion)
{
    if (deletion.weighed)
        return;
    // Set before any early return, so the first verdict stands. Weighing again after some of the
    // records were deleted would compare against smaller sums. Without sums, or with the document
    // not held or already deleted, same stays false.
    deletion.weighed = true;
    const QJsonObject held = Meetings::heldRecord(store, businessId, deletion.type, deletion.id);
    if (deletion.sums.isEmpty() || held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return;
    const QJsonObject now = Figures::stated(store, businessId, RecordRights::canonicalType(deletion.type), deletion.id,
                                            held.value(QStringLiteral("payload")).toObject());
    // The sums the deletion names, each against what the records make of it.
    deletion.same = true;
    // Stops at the first sum that differs. A sum the server's figures lack reads as 0, so it
    // matches only a sent value that is itself about 0.
    for (auto it = deletion.sums.constBegin(); deletion.same && it != deletion.sums.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1String("figures_")))
            deletion.same = std::fabs(now.value(it.key()).toVariant().toDouble() - it.value().toVariant().toDouble())
                            < kVersionSumCent;
    }
}

// Meant to be called in page order. If the page deletes a posting of sale S3 and then S3, the
// posting's turn weighs S3 while the posting still counts, and S3's own turn finds it already
// weighed.
void PageDeletions::beforeStore(Store& store, qint64 businessId, int index)
{
    if (m_deletions.isEmpty())
        return;
    const QJsonObject rec = m_records.at(index).toObject();
    if (rec.value(QStringLiteral("operation")).toString() != QLatin1String("delete"))
        return;
    const QString type = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
    const QString id = rec.value(QStringLiteral("record_id")).toString();
    if (const auto self = m_deletions.find(RecordRights::canonicalType(type) + QLatin1Char('|') + id); self != m_deletions.end()) {
        weigh(store, businessId, *self);
        return;
    }
    if (!Figures::countsInto(RecordRights::canonicalType(type)))
        return;
    // The documents are read from the payload held, which is why this has to come before the
    // record's deletion is stored.
    const QJsonObject held = Meetings::heldRecord(store, businessId, type, id).value(QStringLiteral("payload")).toObject();
    for (const Figures::Document& d : documentsOf(store, businessId, type, held)) {
        if (const auto of = m_deletions.find(d.type + QLatin1Char('|') + d.id); of != m_deletions.end())
            weigh(store, businessId, *of);
    }
}

bool PageDeletions::sameRecords(Store& store, qint64 businessId, int index)
{
    const QJsonObject rec = m_records.at(index).toObject();
    const auto it = m_deletions.find(
        RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString().trimmed().toLower()) + QLatin1Char('|')
        + rec.value(QStringLiteral("record_id")).toString());
    if (it == m_deletions.end())
        return false;
    // Does nothing when beforeStore already weighed the deletion; otherwise the verdict is made
    // now, from the records as they stand at this call.
    weigh(store, businessId, *it);
    return it->same;
}

} // namespace Standin::DocVersion
