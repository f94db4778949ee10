#include "standindeletedchanges.h"

#include "standinmeetings.h"
#include "standinserver.h"

#include "core/recordrights.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace Standin::DeletedChanges {
namespace {

QString changeText(const QJsonObject& payload, const char* key)
{
    return payload.value(QLatin1String(key)).toVariant().toString().trimmed();
}

bool heldLive(const QJsonObject& held)
{
    return !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
}

struct Changed
{
    QString type; // "sales" or "purchases"
    QString id;
};

// The document a posting's reference names: its number, or its number followed by a hyphen or
// a dot (a collection's "<sale>-DUE-<n>"), the longest the server holds; a refund names a return
// of the page.
Changed documentOfReference(Store& store, qint64 businessId, const QString& reference,
                            const QHash<QString, Changed>& pageReturns)
{
    if (const auto r = pageReturns.constFind(reference); r != pageReturns.cend())
        return *r;
    for (qsizetype end = reference.size(); end > 0;) {
        const QString number = reference.left(end);
        for (const char* type : {"sales", "purchases"}) {
            if (!Meetings::heldRecord(store, businessId, QLatin1String(type), number).isEmpty())
                return {QLatin1String(type), number};
        }
        const qsizetype hyphen = reference.lastIndexOf(QLatin1Char('-'), end - 1);
        const qsizetype dot = reference.lastIndexOf(QLatin1Char('.'), end - 1);
        end = qMax(hyphen, dot);
    }
    return {};
}

// The document a new record of the page changes, or none: a return (its record, the movement
// bringing its goods back, its refund), an edit's movement, a collection's posting or
// settlement.
Changed changedBy(Store& store, qint64 businessId, const QString& canonical, const QJsonObject& payload,
                  const QHash<QString, Changed>& pageReturns)
{
    if (canonical == QLatin1String("sale_returns"))
        return {QStringLiteral("sales"), changeText(payload, "sale_invoice")};
    if (canonical == QLatin1String("purchase_returns"))
        return {QStringLiteral("purchases"), changeText(payload, "purchase_invoice")};
    if (canonical == QLatin1String("stock_movements")) {
        static const QRegularExpression returned(QStringLiteral("^(Sale|Purchase) Return \\S+ / (\\S+)$"));
        static const QRegularExpression edited(QStringLiteral("^(SALE|PURCHASE)_UPDATE (\\S+)$"));
        const QString note = changeText(payload, "note");
        if (const QRegularExpressionMatch m = returned.match(note); m.hasMatch())
            return {m.captured(1) == QLatin1String("Sale") ? QStringLiteral("sales") : QStringLiteral("purchases"),
                    m.captured(2)};
        if (const QRegularExpressionMatch m = edited.match(note); m.hasMatch())
            return {m.captured(1) == QLatin1String("SALE") ? QStringLiteral("sales") : QStringLiteral("purchases"),
                    m.captured(2)};
        return {};
    }
    if (canonical == QLatin1String("account_transactions")) {
        const QString reference = changeText(payload, "reference");
        return reference.isEmpty() ? Changed() : documentOfReference(store, businessId, reference, pageReturns);
    }
    if (canonical == QLatin1String("due_settlements"))
        return {changeText(payload, "document_type") == QLatin1String("purchase") ? QStringLiteral("purchases")
                                                                                  : QStringLiteral("sales"),
                changeText(payload, "document_id")};
    return {};
}

bool deletes(const QJsonObject& rec)
{
    return rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete");
}

double settlementPart(const QJsonObject& payload, const char* key)
{
    return payload.value(QLatin1String(key)).toVariant().toDouble();
}

// The page's new settlements of one party's payment on one document: what they put on it, and
// whether one of them takes back what the others put.
struct PaymentShares
{
    QList<int> places;
    double paid = 0.0, discount = 0.0, advance = 0.0;
    bool takesBack = false;

    bool addsUpToNothing() const
    {
        return takesBack && places.size() > 1 && std::fabs(paid) < 0.005 && std::fabs(discount) < 0.005
            && std::fabs(advance) < 0.005;
    }
};

} // namespace

QHash<int, Met> weighPage(Store& store, qint64 businessId, const QJsonArray& records, const QSet<int>& stored)
{
    QHash<int, Met> met;
    // The page's returns by number, and its copies of documents that bring one back.
    QHash<QString, Changed> pageReturns;
    QHash<QString, QList<int>> copies; // "type|id": places of the page's copies
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        if (deletes(rec))
            continue;
        const QString canonical = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        const QString id = rec.value(QStringLiteral("record_id")).toString();
        if (canonical == QLatin1String("sale_returns") || canonical == QLatin1String("purchase_returns"))
            pageReturns.insert(id, changedBy(store, businessId, canonical, payload, {}));
        else if (canonical == QLatin1String("sales") || canonical == QLatin1String("purchases"))
            copies[canonical + QLatin1Char('|') + id].append(i);
    }
    QHash<QString, bool> bringsBack; // "type|id" of a document held deleted
    QHash<QString, QJsonObject> deletions;
    // A device that put a payment's share on the document and deleted the document itself
    // before it heard of the deletion here sends the share and its taking back together: one
    // payment's settlements of the page that add up to nothing change nothing on the document
    // (the payment is its party's advance, as the taking back says on every device). Only
    // what the page writes counts: a share whose taking back was cut off meets the deletion.
    QHash<QString, PaymentShares> shares; // "type|id|payment"
    for (const int i : stored) {
        const QJsonObject rec = records.at(i).toObject();
        if (deletes(rec))
            continue;
        const QString canonical = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        if (canonical != QLatin1String("due_settlements"))
            continue;
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        const QString payment = changeText(payload, "partner_due_uid");
        const Changed changed = payment.isEmpty() ? Changed() : changedBy(store, businessId, canonical, payload, pageReturns);
        if (changed.id.isEmpty()
            || heldLive(Meetings::heldRecord(store, businessId, canonical, rec.value(QStringLiteral("record_id")).toString())))
            continue;
        PaymentShares& group = shares[changed.type + QLatin1Char('|') + changed.id + QLatin1Char('|') + payment];
        group.places.append(i);
        group.paid += settlementPart(payload, "paid_part");
        group.discount += settlementPart(payload, "discount_part");
        group.advance += settlementPart(payload, "advance_part");
        group.takesBack =
            group.takesBack || changeText(payload, "source") == QLatin1String(RecordRights::DueSources::kReversal);
    }
    QSet<int> cancelled;
    for (const PaymentShares& group : std::as_const(shares)) {
        if (group.addsUpToNothing())
            cancelled.unite(QSet<int>(group.places.cbegin(), group.places.cend()));
    }
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        if (deletes(rec) || cancelled.contains(i))
            continue;
        const QString canonical = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        const Changed changed =
            changedBy(store, businessId, canonical, rec.value(QStringLiteral("payload")).toObject(), pageReturns);
        if (changed.id.isEmpty())
            continue;
        // A re-send of what the server holds changes nothing.
        if (heldLive(Meetings::heldRecord(store, businessId, canonical, rec.value(QStringLiteral("record_id")).toString())))
            continue;
        const QString key = changed.type + QLatin1Char('|') + changed.id;
        if (!deletions.contains(key)) {
            const QJsonObject held = Meetings::heldRecord(store, businessId, changed.type, changed.id);
            const bool deleted = !held.isEmpty() && held.value(QStringLiteral("deleted")).toBool();
            deletions.insert(key, deleted ? held : QJsonObject());
            bool back = false;
            if (deleted) {
                // Made from the deletion's version, or from none: the copy is written as it
                // comes, and the document stands again with its changes.
                const qint64 version = held.value(QStringLiteral("version")).toInteger();
                for (const int at : copies.value(key)) {
                    const QJsonValue base = records.at(at).toObject().value(QStringLiteral("base_version"));
                    back = back || (stored.contains(at) && (!base.isDouble() || base.toInteger() >= version));
                }
            }
            bringsBack.insert(key, back);
        }
        const QJsonObject& held = deletions[key];
        if (held.isEmpty() || bringsBack.value(key))
            continue;
        met.insert(i, {changed.type, changed.id, held});
    }
    return met;
}

QJsonObject conflictOf(const QString& outboxId, const QString& recordType, const QString& recordId, const Met& met)
{
    return {{QStringLiteral("outbox_id"), outboxId},
            {QStringLiteral("record_type"), recordType},
            {QStringLiteral("record_id"), recordId},
            {QStringLiteral("reason"), QStringLiteral("deleted")},
            {QStringLiteral("document_type"), met.documentType},
            {QStringLiteral("document_id"), met.documentId},
            {QStringLiteral("payload"), met.held.value(QStringLiteral("payload")).toObject()},
            {QStringLiteral("deleted"), true},
            {QStringLiteral("device_uuid"), met.held.value(QStringLiteral("device_uuid")).toString()},
            {QStringLiteral("version"), met.held.value(QStringLiteral("version")).toInteger()}};
}

} // namespace Standin::DeletedChanges
