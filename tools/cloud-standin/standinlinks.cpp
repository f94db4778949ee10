#include "standinlinks.h"

#include "standinconflicts.h"
#include "standinfigures.h"
#include "standinserver.h"
#include "standinstore.h"

#include "core/documentcontent.h"
#include "core/linkplaces.h"

#include <QDate>
#include <QSqlQuery>

#include <cmath>
#include <utility>

namespace Standin::Links {

namespace {

constexpr double kLinkCent = 0.005;
// What an entry names of a side's links at most.
constexpr int kLinksNamed = 50;
// Link Account's own words on the posting it makes ("…\nPay ref: <number>"), in every release.
const QString kPayRef = QStringLiteral("\nPay ref: ");

QString linkText(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toString().trimmed();
}

double linkAmount(const QJsonObject& posting)
{
    const double net = posting.value(QStringLiteral("credit")).toVariant().toDouble()
        - posting.value(QStringLiteral("debit")).toVariant().toDouble();
    return std::isfinite(net) ? std::round(std::fabs(net) * 100.0) / 100.0 : 0.0;
}

// "sale" or "purchase", as the records of the part name the document.
QString documentKind(const QString& documentType)
{
    return documentType == QLatin1String("purchases") ? QStringLiteral("purchase") : QStringLiteral("sale");
}

// The live links of the document's part the server holds, oldest first (their records:
// payload, version, device_uuid), but the posting itself.
QList<QJsonObject> liveLinks(Store& store, qint64 businessId, const QString& document, const QString& postingType,
                             const QString& postingId)
{
    QList<QJsonObject> out;
    QSqlQuery q = store.run(
        QStringLiteral("SELECT record_id, payload, version, COALESCE(device_uuid,'') FROM sync_records "
                       "WHERE business_id = ? AND record_type = 'account_transactions' "
                       "AND json_extract(payload, '$.reference') = ? AND deleted = 0 AND record_id <> ? "
                       "AND COALESCE(json_extract(payload, '$.link_of'), '') <> '' ORDER BY version"),
        {businessId, document, postingId});
    while (q.isActive() && q.next()) {
        const QJsonObject payload = parseObject(q.value(1).toString());
        if (linkText(payload, "type") != postingType)
            continue;
        out.append(QJsonObject{{QStringLiteral("payload"), payload},
                               {QStringLiteral("deleted"), false},
                               {QStringLiteral("version"), q.value(2).toLongLong()},
                               {QStringLiteral("device_uuid"), q.value(3).toString()}});
    }
    return out;
}

// Whether a record of the part is one a link wrote or gave back (this release's, or the one an
// earlier release's link wrote): those move the part between no account and an account.
bool isLinkRecord(const QString& uid, const QString& document)
{
    if (uid.startsWith(QLatin1String("lnt-")))
        return true;
    if (!uid.startsWith(QLatin1String("unp-")))
        return false;
    const QString facts = QString::fromUtf8(QByteArray::fromHex(uid.mid(4).toLatin1()));
    return facts.startsWith(document + QStringLiteral("|linked|"));
}

// What the document took into no account, as the server's records say: at the document and by
// its collections, not what links moved. Those records travel after the postings they go
// with (the page of a device's module records follows its outbox), so the links are weighed by
// their postings against it.
double takenIntoNoAccount(Store& store, qint64 businessId, const QString& kind, const QString& document)
{
    QSqlQuery q = store.run(
        QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND record_type = 'due_settlements' "
                       "AND json_extract(payload, '$.document_id') = ? AND deleted = 0"),
        {businessId, document});
    double part = 0.0;
    while (q.isActive() && q.next()) {
        const QJsonObject s = parseObject(q.value(1).toString());
        const QString source = linkText(s, "source");
        if (linkText(s, "document_type") != kind
            || (source != QLatin1String("unposted") && source != QLatin1String("collection"))
            || isLinkRecord(q.value(0).toString(), document))
            continue;
        const double paid = s.value(QStringLiteral("paid_part")).toVariant().toDouble();
        if (std::isfinite(paid))
            part += paid;
    }
    return std::round(part * 100.0) / 100.0;
}

// The fields a record of the part needs beyond its figures, from one the server holds of the
// document (its branch), else from the document itself.
QJsonObject settlementShape(Store& store, qint64 businessId, const QString& documentType, const QString& kind,
                            const QString& document)
{
    QSqlQuery q = store.run(
        QStringLiteral("SELECT payload FROM sync_records WHERE business_id = ? AND record_type = 'due_settlements' "
                       "AND json_extract(payload, '$.document_id') = ? ORDER BY version LIMIT 1"),
        {businessId, document});
    QJsonObject shape;
    if (q.isActive() && q.next())
        shape = parseObject(q.value(0).toString());
    q.finish();
    if (shape.isEmpty()) {
        const QJsonObject held = Meetings::heldRecord(store, businessId, documentType, document)
                                     .value(QStringLiteral("payload"))
                                     .toObject();
        shape.insert(QStringLiteral("branch_uuid"), held.value(QStringLiteral("branch_uuid")));
    }
    shape.insert(QStringLiteral("document_type"), kind);
    shape.insert(QStringLiteral("document_id"), document);
    return shape;
}

bool writeServerRecord(Store& store, qint64 businessId, const QString& type, const QString& id,
                       const QJsonObject& payload, bool deleted, const QString& stamp, qint64* version)
{
    ++*version;
    QSqlQuery q = store.run(
        QStringLiteral("INSERT INTO sync_records (business_id, record_type, record_id, payload, deleted, version,"
                       " device_uuid, updated_at, content_version) VALUES (?,?,?,?,?,?,NULL,?,?)"
                       " ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET"
                       " payload = excluded.payload, deleted = excluded.deleted, version = excluded.version,"
                       " device_uuid = NULL, updated_at = excluded.updated_at, content_version = excluded.content_version"),
        {businessId, type, id, compactJson(payload), deleted, *version, stamp, *version});
    return q.isActive();
}

} // namespace

void notePageRecord(PageRecords* page, const QString& recordType, const QJsonObject& payload)
{
    if (recordType.trimmed().toLower() != QLatin1String("due_settlements"))
        return;
    const QString uid = linkText(payload, "sync_uid");
    if (!uid.startsWith(QLatin1String("unp-")))
        return;
    const QString facts = QString::fromUtf8(QByteArray::fromHex(uid.mid(4).toLatin1()));
    const qsizetype at = facts.lastIndexOf(QStringLiteral("|linked|"));
    bool counted = false;
    const int before = at > 0 ? facts.mid(at + 8).toInt(&counted) : -1;
    if (counted && before >= 0 && facts.left(at) == linkText(payload, "document_id"))
        page->placesByDocument[facts.left(at)].append(before);
}

bool mayLink(const QString& json)
{
    return json.contains(QLatin1String("\"link_of\":\"")) || json.contains(QLatin1String("Pay ref: "));
}

Weighed weigh(Store& store, qint64 businessId, const QString& device, const QString& postingId,
              const QJsonObject& written, PageRecords* page)
{
    Weighed w;
    const QString postingType = linkText(written, "type");
    w.documentType = postingType == QLatin1String("Sell")       ? QStringLiteral("sales")
                     : postingType == QLatin1String("Purchase") ? QStringLiteral("purchases")
                                                                : QString();
    w.document = linkText(written, "reference");
    if (w.documentType.isEmpty() || w.document.isEmpty())
        return w;
    const QString kind = documentKind(w.documentType);
    w.place = linkText(written, LinkPlaces::kLinkOf);
    w.written = written;
    const QJsonObject own = Meetings::heldRecord(store, businessId, QStringLiteral("account_transactions"), postingId);
    if (!own.isEmpty()) {
        const QJsonObject stored = own.value(QStringLiteral("payload")).toObject();
        if (!own.value(QStringLiteral("deleted")).toBool()) {
            // A re-send of a link the server holds: the place it was given stays with it.
            if (w.place.isEmpty() && !linkText(stored, LinkPlaces::kLinkOf).isEmpty()) {
                w.link = true;
                for (const char* key : {LinkPlaces::kLinkOf, LinkPlaces::kLinkRecord})
                    w.written.insert(QLatin1String(key), stored.value(QLatin1String(key)));
            }
            return w;
        }
        // An earlier release's link the server took back for its device: that stands.
        if (own.value(QStringLiteral("device_uuid")).toString().isEmpty()
            && !linkText(stored, LinkPlaces::kLinkRecord).isEmpty()) {
            w.takenBackBefore = true;
            w.met = own;
            return w;
        }
    }
    const QList<QJsonObject> links = liveLinks(store, businessId, w.document, postingType, postingId);
    if (w.place.isEmpty()) {
        // A link of the last release: Link Account's posting of a document the server holds,
        // at the place its device counted (the record it wrote with it says which).
        const QJsonObject held = Meetings::heldRecord(store, businessId, w.documentType, w.document);
        if (!linkText(written, "description").contains(kPayRef) || held.isEmpty()
            || held.value(QStringLiteral("deleted")).toBool())
            return w;
        QList<int>& counted = page->placesByDocument[w.document];
        const int before = counted.isEmpty() ? int(links.size()) : counted.takeFirst();
        w.lastRelease = true;
        w.place = LinkPlaces::place(kind, w.document, before);
        w.written.insert(QLatin1String(LinkPlaces::kLinkOf), w.place);
        w.written.insert(QLatin1String(LinkPlaces::kLinkRecord), LinkPlaces::lastReleaseRecord(w.document, before));
    }
    w.link = true;
    if (links.isEmpty())
        return w;
    const double amount = linkAmount(written);
    QJsonObject placed;
    double linked = amount;
    bool others = false;
    for (const QJsonObject& l : links) {
        const QJsonObject payload = l.value(QStringLiteral("payload")).toObject();
        if (w.held.size() < kLinksNamed)
            w.held.append(payload);
        if (placed.isEmpty() && linkText(payload, LinkPlaces::kLinkOf) == w.place)
            placed = l;
        linked += linkAmount(payload);
        others = others || l.value(QStringLiteral("device_uuid")).toString() != device;
    }
    // With another device's links of the part, beyond what the document took into no account
    // it would link money twice (a device's own links never go beyond what it holds of it).
    const bool beyond = others && linked > takenIntoNoAccount(store, businessId, kind, w.document) + kLinkCent;
    w.meets = !placed.isEmpty() || beyond;
    if (!w.meets)
        return w;
    w.met = placed.isEmpty() ? links.last() : placed;
    const QJsonObject at = placed.value(QStringLiteral("payload")).toObject();
    w.same = !placed.isEmpty() && linkText(at, "account_firestore_id") == linkText(written, "account_firestore_id")
        && std::fabs(linkAmount(at) - amount) < kLinkCent;
    return w;
}

QString meetingOf(Store& store, qint64 businessId, const QString& device, const QString& postingId,
                  const Weighed& weighed, qint64 userId, bool serverTakesBack, PageRecords* page)
{
    // The device's links of the part refused against the same links are one meeting; once its
    // entry is written, a later one is a meeting of its own.
    const qint64 version = weighed.met.value(QStringLiteral("version")).toInteger();
    QString named = QStringLiteral("links|") + device;
    if (Conflicts::entryTaken(store, businessId,
                              DocumentContent::meetingId(weighed.documentType, weighed.document, QStringLiteral("linked"),
                                                         -1, version, named)))
        named = postingId;
    const QString id = Conflicts::noteRefusal(store, businessId, device, weighed.documentType, weighed.document,
                                              QStringLiteral("linked"), -1, weighed.met, weighed.written, false, named,
                                              userId);
    page->refused.append({id, device, weighed.written, weighed.held, weighed.same, serverTakesBack});
    return id;
}

bool takeBackForDevice(Store& store, qint64 businessId, const QString& postingId, const Weighed& weighed,
                       const QString& stamp, qint64* version, qint64* postingVersion)
{
    const QString kind = documentKind(weighed.documentType);
    if (!writeServerRecord(store, businessId, QStringLiteral("account_transactions"), postingId, weighed.written, true,
                           stamp, version))
        return false;
    *postingVersion = *version;
    // What its device's record took out of no account comes back by a record of the server's,
    // named by that record: however often the link comes, one.
    const QString giveBack = LinkPlaces::lastReleaseGiveBack(linkText(weighed.written, LinkPlaces::kLinkRecord));
    QJsonObject record = settlementShape(store, businessId, weighed.documentType, kind, weighed.document);
    record.insert(QStringLiteral("sync_uid"), giveBack);
    record.insert(QStringLiteral("paid_part"), linkAmount(weighed.written));
    record.insert(QStringLiteral("discount_part"), 0.0);
    record.insert(QStringLiteral("advance_part"), 0.0);
    record.insert(QStringLiteral("source"), QStringLiteral("unposted"));
    record.insert(QStringLiteral("partner_due_uid"), QJsonValue());
    record.insert(QStringLiteral("settled_on"), QDate::currentDate().toString(Qt::ISODate));
    if (!writeServerRecord(store, businessId, QStringLiteral("due_settlements"), giveBack, record, false, stamp, version))
        return false;
    // A member's copy of the document states what its records now make.
    return Figures::restateHeld(store, businessId, {weighed.documentType, weighed.document}, version, stamp);
}

bool finishPage(Store& store, qint64 businessId, PageRecords* page, QJsonArray* conflicts, const QString& stamp,
                qint64* version)
{
    const QList<PageRefusal> refusals = std::exchange(page->refused, {});
    QStringList ids;
    for (const PageRefusal& r : std::as_const(refusals)) {
        if (!ids.contains(r.conflictId))
            ids << r.conflictId;
    }
    for (const QString& id : std::as_const(ids)) {
        QJsonArray aside;
        QJsonArray held;
        bool serverTakesBack = false;
        QString device;
        for (const PageRefusal& r : std::as_const(refusals)) {
            if (r.conflictId != id)
                continue;
            held = r.held;
            device = r.device;
            serverTakesBack = serverTakesBack || r.serverTakesBack;
            // One the same as the link at its place is that link: nothing of it is set aside.
            if (!r.same && aside.size() < kLinksNamed)
                aside.append(r.written);
        }
        if (!Conflicts::notePieces(store, businessId, id, aside, held))
            return false;
        for (qsizetype i = 0; i < conflicts->size(); ++i) {
            QJsonObject answer = conflicts->at(i).toObject();
            if (answer.value(QStringLiteral("conflict_id")).toString() != id)
                continue;
            answer.insert(QStringLiteral("pieces"), held);
            answer.insert(QStringLiteral("set_aside_pieces"), aside);
            conflicts->replace(i, answer);
        }
        // The device of the last release writes no entry of its own: the server lists the
        // meeting for it, where the links differ.
        if (!serverTakesBack || aside.isEmpty() || Conflicts::entryTaken(store, businessId, id))
            continue;
        const QJsonObject entry = Conflicts::serverEntry(store, businessId, id);
        if (entry.isEmpty()
            || !writeServerRecord(store, businessId, QLatin1String(Conflicts::kEntryType), id, entry, false, stamp, version))
            return false;
        Conflicts::noteEntryTaken(store, businessId, device, id, entry);
    }
    return true;
}

} // namespace Standin::Links
