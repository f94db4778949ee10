#include "standindocumentwork.h"

#include "standinconflicts.h"
#include "standindevicecodes.h"
#include "standineditmovements.h"
#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinpostingwork.h"
#include "standinrights.h"
#include "standinstore.h"

#include "core/documentcontent.h"
#include "core/exchangerecords.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>

namespace Standin::DocumentWork {

namespace {

constexpr double kWorkCent = 0.005;

QString workText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    if (v.isDouble())
        return QString::number(v.toInteger(), 10);
    return v.isString() ? v.toString().trimmed() : QString();
}

double workAmount(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toDouble();
}

QString shownNumber(const QString& text)
{
    return text.simplified().left(80);
}

// The documents whose work the page's movements, postings and settlements are.
const QStringList& workDocumentTypes()
{
    static const QStringList types{QStringLiteral("sales"),      QStringLiteral("purchases"),
                                   QStringLiteral("sale_returns"), QStringLiteral("purchase_returns"),
                                   QStringLiteral("sale_orders"), QStringLiteral("quotations"),
                                   QStringLiteral("purchase_orders")};
    return types;
}

// Of those, the ones whose money and stock are weighed as their own work here.
bool weighedDocument(const QString& type)
{
    return type == QLatin1String("sales") || type == QLatin1String("purchases") || type == QLatin1String("sale_returns")
           || type == QLatin1String("purchase_returns");
}

bool saleSide(const QString& type)
{
    return type == QLatin1String("sales") || type == QLatin1String("sale_returns") || type == QLatin1String("sale_orders")
           || type == QLatin1String("quotations");
}

QString moduleOf(const QString& type)
{
    return saleSide(type) ? QStringLiteral("sales") : QStringLiteral("purchase");
}

QString pageKeyOf(const QString& type, const QString& id)
{
    return type + QLatin1Char('|') + id;
}

// What a movement's note says it is of a document.
enum class Part { None, Made, Edit, Deletion, Meeting };

struct Named
{
    QString type;
    QString id;
    Part part = Part::None;
};

Named movementNamed(const QJsonObject& movement)
{
    const QString note = workText(movement, "note");
    // A return's deletion gives back what the return's own movements moved.
    static const QRegularExpression returnDeleted(QStringLiteral("^(Sale|Purchase) Return (\\S+) deleted$"));
    if (const QRegularExpressionMatch m = returnDeleted.match(note); m.hasMatch())
        return {m.captured(1) == QLatin1String("Sale") ? QStringLiteral("sale_returns") : QStringLiteral("purchase_returns"),
                m.captured(2), Part::Deletion};
    const RecordRights::MovementDocument document = RecordRights::movementDocument(movement);
    if (document.id.isEmpty())
        return {};
    Part part = Part::Made;
    if (note.startsWith(QLatin1String("SALE_UPDATE ")) || note.startsWith(QLatin1String("PURCHASE_UPDATE ")))
        part = Part::Edit;
    else if (note.startsWith(QLatin1String("SALE_DELETE ")) || note.startsWith(QLatin1String("PURCHASE_DELETE ")))
        part = Part::Deletion;
    else if (note.startsWith(QLatin1String("SALE_CONFLICT ")) || note.startsWith(QLatin1String("PURCHASE_CONFLICT ")))
        part = Part::Meeting;
    return {document.type, document.id, part};
}

} // namespace

// The numbers a posting's reference may name a document by, longest first: the reference
// itself, and what comes before each of its last few hyphens (a payment on a later day, a
// collection: "<number>-DUE-12").
QStringList referenceNumbers(const QString& reference)
{
    static const QRegularExpression numbered(QStringLiteral("\\d$"));
    QStringList out;
    QString candidate = reference.trimmed();
    for (int tries = 0; !candidate.isEmpty() && tries < 8; ++tries) {
        if (numbered.match(candidate).hasMatch())
            out << candidate;
        const qsizetype hyphen = candidate.lastIndexOf(QLatin1Char('-'));
        if (hyphen <= 0)
            break;
        candidate.truncate(hyphen);
    }
    return out;
}

// The document a posting names: of the page, else one the server holds (live or deleted).
HeldDocument postingDocumentOf(Store& store, qint64 businessId, const QString& reference, const Page& page)
{
    const QStringList numbers = referenceNumbers(reference);
    for (const QString& number : numbers) {
        for (const QString& type : workDocumentTypes()) {
            if (const Page::Document* d = page.find(type, number)) {
                HeldDocument found{true, type, number, d->payload, QString(), d->deleting, d};
                const QJsonObject held = Meetings::heldRecord(store, businessId, type, number);
                found.device = held.value(QStringLiteral("device_uuid")).toString();
                return found;
            }
            const QJsonObject held = Meetings::heldRecord(store, businessId, type, number);
            if (!held.isEmpty())
                return {true, type, number, held.value(QStringLiteral("payload")).toObject(),
                        held.value(QStringLiteral("device_uuid")).toString(), held.value(QStringLiteral("deleted")).toBool(),
                        nullptr};
        }
    }
    return {};
}

namespace {

// A document of the page that changes what the server holds (a new one, or an edit of its
// content), not a copy sent again to restate its figures.
bool changesContent(Store& store, qint64 businessId, const Page::Document& document)
{
    if (document.deleting)
        return false;
    const QJsonObject held = Meetings::heldRecord(store, businessId, document.type, document.id);
    if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return true;
    return !DocumentContent::sameContent(document.type, document.payload, held.value(QStringLiteral("payload")).toObject());
}

} // namespace

// What a document comes to, as its copy says: a sale before its returns, a return's total;
// negative when its copy names none.
double wholeOf(const QString& type, const QJsonObject& copy)
{
    const bool returned = type == QLatin1String("sale_returns") || type == QLatin1String("purchase_returns");
    double whole = -1.0;
    for (const char* field : {"total", "base_total", "total_amount"}) {
        if ((QLatin1String(field) == QLatin1String("total_amount")) != returned)
            continue;
        const QJsonValue v = copy.value(QLatin1String(field));
        if (!v.isUndefined() && !v.isNull())
            whole = std::max(whole, std::fabs(v.toVariant().toDouble()));
    }
    return whole;
}

namespace {

struct Refused
{
    bool found = false;
    QString sale;     // the sale a refused return is of
};

// The device's write of the document that the server refused because another device's record
// took the same goods first: a sale of a serial unit sold ("serial"), a return of what was
// taken back ("returned").
Refused goodsRefusal(Store& store, qint64 businessId, const QString& device, const QString& type, const QString& id)
{
    if (device.isEmpty() || id.isEmpty())
        return {};
    if (type == QLatin1String("sales")) {
        QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_refusals WHERE business_id = ? AND record_id = ? AND "
                                                    "device_uuid = ? AND record_kind = 'sale' AND reason = 'serial' "
                                                    "AND refused_deleted = 0 LIMIT 1"),
                                     {businessId, id, device});
        const bool found = q.isActive() && q.next();
        q.finish();
        return {found, id};
    }
    if (type == QLatin1String("sale_returns")) {
        QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id FROM sync_refusals WHERE business_id = ? AND "
                                                    "device_uuid = ? AND record_kind = 'sale' AND reason = 'returned' AND "
                                                    "json_extract(refused_payload, '$.return_invoice') = ? LIMIT 1"),
                                     {businessId, device, id});
        Refused r;
        if (q.isActive() && q.next())
            r = {true, q.value(0).toString()};
        q.finish();
        return r;
    }
    return {};
}

// Any refusal of a write of the document: from `device` when one is named, else from anyone.
bool refusalOf(Store& store, qint64 businessId, const QString& device, const QString& type, const QString& id)
{
    const QString kind = DocumentContent::meetingKind(type);
    if (kind.isEmpty() || id.isEmpty())
        return false;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_refusals WHERE business_id = ? AND record_id = ? AND "
                                                "record_kind = ? AND (? = '' OR device_uuid = ?) LIMIT 1"),
                                 {businessId, id, kind, device, device});
    const bool found = q.isActive() && q.next();
    q.finish();
    return found;
}

// The note a document's own movements carry when it is made.
QString madeNote(const QString& type, const QString& id, const Refused& refused)
{
    if (type == QLatin1String("sale_returns"))
        return QStringLiteral("Sale Return %1 / %2").arg(id, refused.sale);
    return id;
}

// Whether the server holds a live movement under `note` of the movement's product: a give-back
// then nets what it took.
bool netsHeld(Store& store, qint64 businessId, const QString& note, const QJsonObject& movement)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_records WHERE business_id = ? "
                                                "AND json_extract(payload, '$.note') = ? "
                                                "AND record_type IN ('stock_movements','stock_movement') AND deleted = 0 "
                                                "AND UPPER(COALESCE(json_extract(payload, '$.item_sku'),'')) = ? LIMIT 1"),
                                 {businessId, note, workText(movement, "item_sku").toUpper()});
    const bool found = q.isActive() && q.next();
    q.finish();
    return found;
}

Answer taken()
{
    return {};
}

Answer refusedWith(const QString& message, const QString& needs = QString())
{
    return {Verdict::Refuse, message, needs};
}

Answer waitsWith(const QString& message)
{
    return {Verdict::Wait, message, QString()};
}

// A movement made with a document the server holds none of, nor the page: its number the
// pushing device's own, and of a kind of document that moves stock so.
Answer madeWithUnheld(Store& store, qint64 businessId, qint64 userId, const QString& device, const Named& named,
                      bool heldDeleted)
{
    // A number held as a document that moves no stock so (an order, a quotation, a purchase
    // taken out).
    for (const QString& type : workDocumentTypes()) {
        if (type == named.type)
            continue;
        const QJsonObject other = Meetings::heldRecord(store, businessId, type, named.id);
        if (!other.isEmpty() && !other.value(QStringLiteral("deleted")).toBool())
            return refusedWith(QStringLiteral("A stock movement under %1 names a document that does not move stock so.")
                                   .arg(shownNumber(named.id)));
    }
    RecordRights::RecordWrite made;
    made.recordType = named.type;
    made.recordId = named.id;
    if (const QString numbered = DeviceCodes::createRefusal(store, businessId, userId, device, made, false);
        !numbered.isEmpty())
        return refusedWith(QStringLiteral("A stock movement of %1: %2").arg(shownNumber(named.id), numbered),
                           QStringLiteral("device_code"));
    if (heldDeleted)
        return taken();
    return waitsWith(QStringLiteral("A stock movement of %1 goes with that document, which the server does not hold "
                                    "yet: it is sent again with it.")
                         .arg(shownNumber(named.id)));
}

} // namespace

bool isMeetingMoney(Store& store, qint64 businessId, const QString& device, const Rights& rights, const QString& type,
                    const QString& number)
{
    return refusalOf(store, businessId, device, type, number) || rights.holds(QStringLiteral("settings.edit"));
}

bool prepare(Store& store, QString* error)
{
    return store.ensureSchema({QStringLiteral("CREATE INDEX IF NOT EXISTS sync_refusals_record ON sync_refusals "
                                              "(business_id, record_id)"),
                               QStringLiteral("CREATE TABLE IF NOT EXISTS sync_settled_work (business_id INTEGER NOT NULL, "
                                              "record_type TEXT NOT NULL, record_id TEXT NOT NULL, "
                                              "PRIMARY KEY (business_id, record_type, record_id)) WITHOUT ROWID")},
                              error);
}

bool noteSettled(Store& store, qint64 businessId, const QString& recordType, const QString& recordId)
{
    QSqlQuery& q = store.runKept(QStringLiteral("INSERT OR IGNORE INTO sync_settled_work (business_id, record_type, "
                                                "record_id) VALUES (?,?,?)"),
                                 {businessId, RecordRights::canonicalType(recordType), recordId});
    const bool ok = q.isActive();
    q.finish();
    return ok;
}

bool settledBefore(Store& store, qint64 businessId, const QString& recordType, const QString& recordId)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_settled_work WHERE business_id = ? AND "
                                                "record_type = ? AND record_id = ?"),
                                 {businessId, RecordRights::canonicalType(recordType), recordId});
    const bool found = q.isActive() && q.next();
    q.finish();
    return found;
}

// This device's returns of `sale` that the server refused because another return took the
// same goods back first.
QStringList refusedReturnsOf(Store& store, qint64 businessId, const QString& device, const QString& sale)
{
    QStringList numbers;
    if (device.isEmpty() || sale.isEmpty())
        return numbers;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT json_extract(refused_payload, '$.return_invoice') FROM sync_refusals "
                                                "WHERE business_id = ? AND device_uuid = ? AND record_kind = 'sale' AND "
                                                "record_id = ? AND reason = 'returned'"),
                                 {businessId, device, sale});
    while (q.isActive() && q.next()) {
        const QString number = q.value(0).toString().trimmed();
        if (!number.isEmpty())
            numbers << number;
    }
    q.finish();
    return numbers;
}

bool isExchangeSettlement(const QJsonObject& settlement)
{
    return workText(settlement, "source").toLower() == QLatin1String(RecordRights::DueSources::kExchange)
        && workText(settlement, "document_type").toLower() != QLatin1String("purchase");
}

Page::Page(const QJsonArray& records)
    : m_records(records)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const QString type = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        if (!workDocumentTypes().contains(type))
            continue;
        const QString id = rec.value(QStringLiteral("record_id")).toString();
        if (id.isEmpty())
            continue;
        m_documents.insert(pageKeyOf(type, id),
                           {int(i), type, id, rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete"),
                            rec.value(QStringLiteral("figures_only")).toBool(),
                            rec.value(QStringLiteral("base_version")).isDouble()
                                ? rec.value(QStringLiteral("base_version")).toInteger()
                                : qint64(-1),
                            rec.value(QStringLiteral("payload")).toObject()});
    }
    if (m_documents.isEmpty())
        return;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const QString type = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        const Document* of = nullptr;
        if (Movements::isMovementType(type)) {
            const Named named = movementNamed(payload);
            of = named.id.isEmpty() ? nullptr : find(named.type, named.id);
        } else if (type == QLatin1String("account_transactions")) {
            for (const QString& number : referenceNumbers(workText(payload, "reference"))) {
                for (const QString& documentType : workDocumentTypes()) {
                    if ((of = find(documentType, number)))
                        break;
                }
                if (of)
                    break;
            }
        } else if (type == QLatin1String("due_settlements")) {
            // What a size exchange carried off its old invoice (or gave back to it) is the work
            // of the exchange's return, met, refused and taken back with it.
            if (isExchangeSettlement(payload)) {
                const QString sale = workText(payload, "document_id");
                const QString id = rec.value(QStringLiteral("record_id")).toString();
                for (const Document& d : std::as_const(m_documents)) {
                    if (d.type == QLatin1String("sale_returns") && workText(d.payload, "sale_invoice") == sale
                        && (id == ExchangeRecords::carried(sale, d.id) || id == ExchangeRecords::takenBack(sale, d.id))) {
                        of = &d;
                        break;
                    }
                }
            }
            if (!of)
                of = find(workText(payload, "document_type").toLower() == QLatin1String("purchase") ? QStringLiteral("purchases")
                                                                                               : QStringLiteral("sales"),
                      workText(payload, "document_id"));
        }
        if (of && of->index != int(i)) {
            m_documentOf.insert(int(i), of->index);
            m_work[of->index].append(int(i));
        }
    }
}

const Page::Document* Page::find(const QString& type, const QString& id) const
{
    const auto it = m_documents.constFind(pageKeyOf(type, id));
    return it == m_documents.cend() ? nullptr : &*it;
}

int Page::documentOf(int index) const
{
    return m_documentOf.value(index, -1);
}

QList<int> Page::workOf(int documentIndex) const
{
    return m_work.value(documentIndex);
}

Answer weighMovement(Store& store, qint64 businessId, qint64 userId, const QString& device, const Rights& rights,
                     bool member, const RecordRights::RecordWrite& write, const Page& page)
{
    if (write.deleting || write.exists)
        return taken();
    const Named named = movementNamed(write.written);
    if (named.id.isEmpty())
        return taken();
    const Page::Document* inPage = page.find(named.type, named.id);
    const QJsonObject held = Meetings::heldRecord(store, businessId, named.type, named.id);
    const bool live = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
    const QString heldDevice = held.value(QStringLiteral("device_uuid")).toString();
    // A document of this device's that the server refused as meeting another's record over the
    // same goods: nothing it moved is kept, and of its take-back only what nets what is held.
    if (!inPage && !live && (named.part == Part::Made || named.part == Part::Deletion)) {
        const Refused refused = goodsRefusal(store, businessId, device, named.type, named.id);
        if (refused.found) {
            if (named.part == Part::Made
                || !netsHeld(store, businessId, madeNote(named.type, named.id, refused), write.written))
                return {Verdict::Settle, QStringLiteral("%1 was refused: what it moves stays as the server holds it.")
                                             .arg(shownNumber(named.id)),
                        QString()};
            return taken();
        }
    }
    if (!member || !weighedDocument(named.type))
        return taken();
    const QString module = moduleOf(named.type);
    switch (named.part) {
    case Part::Made:
        if (inPage)
            return taken();
        if (live) {
            if (DeviceCodes::numberedBy(store, businessId, userId, device, named.type, named.id, heldDevice))
                return taken();
            return refusedWith(QStringLiteral("A stock movement of %1 is written with it, by the device that made it.")
                                   .arg(shownNumber(named.id)));
        }
        return madeWithUnheld(store, businessId, userId, device, named, !held.isEmpty());
    case Part::Edit:
        if (inPage && changesContent(store, businessId, *inPage)) {
            // A change of a document the server holds deleted, or made on an older copy, meets
            // what came after it, and its meeting takes its movements back.
            if ((!held.isEmpty() && !live)
                || (live && inPage->base >= 0 && inPage->base < held.value(QStringLiteral("content_version")).toInteger()))
                return taken();
            return EditMovements::weigh(store, businessId, write, page, named.type, named.id, inPage->payload);
        }
        // An edit deleted before it was sent goes as that deletion, whose give-back is measured
        // by the edited lines: what the edit moved is the deletion's work, taken with it (in the
        // same page, or once the deletion this device made is held).
        if ((inPage && inPage->deleting) || (!held.isEmpty() && !live && heldDevice == device))
            return taken();
        // The change the server holds from this device, whose movements come on a later page.
        if (live && heldDevice == device
            && EditMovements::weigh(store, businessId, write, page, named.type, named.id,
                                    held.value(QStringLiteral("payload")).toObject())
                       .verdict
                   == Verdict::Take)
            return taken();
        if (live && rights.holds(module + QStringLiteral(".edit")))
            return waitsWith(QStringLiteral("A stock movement of a change of %1 goes with that change, which this page "
                                            "does not carry: it is sent again with it.")
                                 .arg(shownNumber(named.id)));
        return refusedWith(QStringLiteral("A stock movement of a change of %1 is written with that change, by the device "
                                          "that makes it.")
                               .arg(shownNumber(named.id)));
    case Part::Deletion:
        if (inPage && inPage->deleting)
            return taken();
        if (!held.isEmpty() && !live && (heldDevice == device || rights.holds(module + QStringLiteral(".delete"))))
            return taken();
        if (live && Conflicts::takesBackRefusedExchange(store, businessId, device, write))
            return taken();
        if (live && rights.holds(module + QStringLiteral(".delete")))
            return waitsWith(QStringLiteral("A stock movement of the deletion of %1 goes with that deletion, which this "
                                            "page does not carry: it is sent again with it.")
                                 .arg(shownNumber(named.id)));
        return refusedWith(QStringLiteral("A stock movement of the deletion of %1 is written with that deletion, by the "
                                          "device that makes it.")
                               .arg(shownNumber(named.id)));
    case Part::Meeting:
        if (refusalOf(store, businessId, device, named.type, named.id)
            || (rights.holds(QStringLiteral("settings.edit")) && refusalOf(store, businessId, QString(), named.type, named.id)))
            return taken();
        return refusedWith(QStringLiteral("A stock movement of a meeting over %1 is that meeting's own: from the device "
                                          "whose write of it the server refused, or by the owner's choice.")
                               .arg(shownNumber(named.id)));
    case Part::None:
        break;
    }
    return taken();
}

Answer weighPosting(Store& store, qint64 businessId, qint64 userId, const QString& device, const Rights& rights,
                    const RecordRights::RecordWrite& write, const Page& page)
{
    if (write.deleting || !PostingWork::movesHeldMoney(write))
        return taken();
    const QJsonObject posting = PostingWork::postingOf(write);
    const QString reference = workText(posting, "reference");
    const HeldDocument document = postingDocumentOf(store, businessId, reference, page);
    if (!document.found) {
        // A number of a document's form that the server holds no document under: its own
        // device's goes with it, another's names nothing this device made.
        for (const QString& number : referenceNumbers(reference)) {
            for (const QString& type : workDocumentTypes()) {
                if (DeviceCodes::codeOf(type, number).isEmpty())
                    continue;
                if (DeviceCodes::numberedBy(store, businessId, userId, device, type, number, QString()))
                    return waitsWith(QStringLiteral("A posting under %1 goes with that document, which the server does "
                                                    "not hold yet: it is sent again with it.")
                                         .arg(shownNumber(number)));
                return refusedWith(QStringLiteral("A posting under %1 names a document the server does not hold, "
                                                  "numbered by another device.")
                                       .arg(shownNumber(number)));
            }
        }
        return PostingWork::weighUnderNoDocument(store, businessId, rights, write, page);
    }
    const QString number = shownNumber(document.number);
    // What it comes to with the document's other money is weighed with the whole page's
    // (PostingWork::weighPageSums).
    if (const Answer kind = PostingWork::weighKindOfMoney(write, document.type, document.number);
        kind.verdict != Verdict::Take)
        return kind;
    if (document.inPage && changesContent(store, businessId, *document.inPage))
        return taken();
    if (isMeetingMoney(store, businessId, device, rights, document.type, document.number))
        return taken();
    const double credit = workAmount(posting, "credit");
    const double debit = workAmount(posting, "debit");
    const bool sale = saleSide(document.type);
    const bool inward = sale ? credit > kWorkCent && debit < kWorkCent : debit > kWorkCent && credit < kWorkCent;
    const bool kind = document.type == QLatin1String("sales") || document.type == QLatin1String("purchases");
    // Money a sale or a purchase pays back goes with the change of it that pays it back,
    // whichever device numbered it.
    const bool paysBack = kind && !inward && std::fabs(credit - debit) >= kWorkCent;
    if (!paysBack
        && DeviceCodes::numberedBy(store, businessId, userId, device, document.type, document.number, document.device))
        return taken();
    // Money in the document's own direction (a collection of what it owes, a link of the part
    // paid into no account, a payment its edit added) is any till's that takes its money.
    if (kind && inward)
        return taken();
    // Money paid back (or an order's advance added) goes with the change of the document that
    // moves it, by who may change it: its copy in the same page, sent as a change.
    const bool edits = rights.holds(moduleOf(document.type) + QStringLiteral(".edit"));
    if (edits && document.inPage && !document.inPage->deleting && !document.inPage->figuresOnly)
        return taken();
    if (!document.deleted && edits)
        return waitsWith(QStringLiteral("A posting under %1 that pays back what it was paid goes with the change of it, "
                                        "which this page does not carry: it is sent again with it.")
                             .arg(number));
    if (paysBack)
        return refusedWith(QStringLiteral("A posting under %1 that pays back what it was paid goes with the change of it, by "
                                          "who may change it.")
                               .arg(number));
    return refusedWith(QStringLiteral("A posting under %1 is that document's own money: from the device that made it or "
                                      "changes it, or money it takes in.")
                           .arg(number));
}

namespace {

// Of a record of what a size exchange carried, the return of this device's it is named by when
// the server refused that return (another took the same goods back first) and holds none of it.
struct RefusedExchangeRecord
{
    bool carried = false;   // the value the exchange carried off the old invoice
    bool takenBack = false; // that value given back as the device took the exchange back
    bool carriedHeld = false;
};

RefusedExchangeRecord refusedExchangeRecord(Store& store, qint64 businessId, const QString& device,
                                            const RecordRights::RecordWrite& write)
{
    RefusedExchangeRecord out;
    if (write.deleting || RecordRights::canonicalType(write.recordType) != QLatin1String("due_settlements"))
        return out;
    const QJsonObject& settlement =
        write.exists && !write.written.contains(QStringLiteral("document_id")) ? write.stored : write.written;
    if (!isExchangeSettlement(settlement))
        return out;
    const QString sale = workText(settlement, "document_id");
    for (const QString& number : refusedReturnsOf(store, businessId, device, sale)) {
        const bool carried = write.recordId == ExchangeRecords::carried(sale, number);
        if (!carried && write.recordId != ExchangeRecords::takenBack(sale, number))
            continue;
        const QJsonObject held = Meetings::heldRecord(store, businessId, QStringLiteral("sale_returns"), number);
        if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool())
            return out;
        const QJsonObject kept =
            Meetings::heldRecord(store, businessId, QStringLiteral("due_settlements"), ExchangeRecords::carried(sale, number));
        out.carried = carried;
        out.takenBack = !carried;
        out.carriedHeld = !kept.isEmpty() && !kept.value(QStringLiteral("deleted")).toBool();
        return out;
    }
    return out;
}

} // namespace

Answer weighExchangeRecord(Store& store, qint64 businessId, const QString& device, const RecordRights::RecordWrite& write)
{
    if (write.exists)
        return taken();
    const RefusedExchangeRecord record = refusedExchangeRecord(store, businessId, device, write);
    // The value a refused exchange carried was never taken; giving it back then moves nothing.
    if (record.carried || (record.takenBack && !record.carriedHeld))
        return {Verdict::Settle, QStringLiteral("The exchange was refused: the invoice keeps what the server holds of it."),
                QString()};
    return taken();
}

bool takesBackRefused(Store& store, qint64 businessId, const QString& device, const RecordRights::RecordWrite& write)
{
    const QString type = RecordRights::canonicalType(write.recordType);
    const auto refusedLive = [&](const QString& documentType, const QString& id) {
        if (id.isEmpty())
            return false;
        const QJsonObject held = Meetings::heldRecord(store, businessId, documentType, id);
        return (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
               && goodsRefusal(store, businessId, device, documentType, id).found;
    };
    // What this device made of a refused sale goes with it: a return of it, and the new sale
    // of an exchange that return made (the server may have taken either before the sale was
    // refused). Held as this device's, live or already taken away.
    const auto madeOfRefused = [&](const QString& documentType, const QString& id) {
        if (id.isEmpty() || (documentType != QLatin1String("sales") && documentType != QLatin1String("sale_returns")))
            return false;
        const QJsonObject held = Meetings::heldRecord(store, businessId, documentType, id);
        if (held.isEmpty() || held.value(QStringLiteral("device_uuid")).toString() != device)
            return false;
        const QJsonObject payload = held.value(QStringLiteral("payload")).toObject();
        if (documentType == QLatin1String("sale_returns"))
            return refusedLive(QStringLiteral("sales"), workText(payload, "sale_invoice"));
        static const QRegularExpression exchanged(QStringLiteral("^Exchange from (\\S+) \\(return (\\S+)\\)$"));
        const QRegularExpressionMatch from = exchanged.match(workText(payload, "notes"));
        return from.hasMatch() && refusedLive(QStringLiteral("sales"), from.captured(1));
    };
    const auto goesWithRefused = [&](const QString& documentType, const QString& id) {
        return refusedLive(documentType, id) || madeOfRefused(documentType, id);
    };
    if (Movements::isMovementType(type)) {
        if (write.deleting || write.exists)
            return false;
        const Named named = movementNamed(write.written);
        return named.part == Part::Deletion && goesWithRefused(named.type, named.id);
    }
    if (type == QLatin1String("sales") || type == QLatin1String("sale_returns"))
        return write.deleting && goesWithRefused(type, write.recordId);
    if (type == QLatin1String("account_transactions")) {
        const QJsonObject& posting = write.deleting || write.written.isEmpty() ? write.stored : write.written;
        for (const QString& number : referenceNumbers(workText(posting, "reference"))) {
            if (goesWithRefused(QStringLiteral("sales"), number) || goesWithRefused(QStringLiteral("sale_returns"), number))
                return true;
        }
        return false;
    }
    if (type == QLatin1String("due_settlements")) {
        const QJsonObject& settlement = write.deleting || write.written.isEmpty() ? write.stored : write.written;
        if (workText(settlement, "document_type").toLower() != QLatin1String("purchase")
            && goesWithRefused(QStringLiteral("sales"), workText(settlement, "document_id")))
            return true;
        // The value given back to the old invoice as a refused exchange is taken back, where
        // the server holds what it carried off.
        const RefusedExchangeRecord record = refusedExchangeRecord(store, businessId, device, write);
        return record.takenBack && record.carriedHeld;
    }
    return false;
}

QSet<int> goodsMeetingsAhead(Store& store, qint64 businessId, const QJsonArray& records, const QStringList& payloads,
                             const QSet<int>& skipped)
{
    QSet<int> met;
    for (qsizetype i = 0; i < records.size() && i < payloads.size(); ++i) {
        if (skipped.contains(int(i)))
            continue;
        const QJsonObject rec = records.at(i).toObject();
        if (rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete"))
            continue;
        const QString type = rec.value(QStringLiteral("record_type")).toString().trimmed().toLower();
        const QString id = rec.value(QStringLiteral("record_id")).toString();
        const bool sale = DocumentContent::kind(type) == QLatin1String("sale");
        if (!(sale && Meetings::mayNameSerials(payloads.at(i))) && !Meetings::isSaleReturnType(type))
            continue;
        const QJsonObject written = QJsonDocument::fromJson(payloads.at(i).toUtf8()).object();
        const Meetings::Met found = sale ? Meetings::weighSale(store, businessId, id, written)
                                         : Meetings::weighReturn(store, businessId, id, written);
        if (!found.reason.isEmpty())
            met.insert(int(i));
    }
    return met;
}

} // namespace Standin::DocumentWork
