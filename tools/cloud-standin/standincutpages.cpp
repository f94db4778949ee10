#include "standincutpages.h"

#include "standindocumentwork.h"

#include "core/recordrights.h"

#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

namespace Standin::CutPages {
namespace {

// The place of the document whose unit the record at `i` belongs to (its own place for a
// document); -1 for a record that stands alone.
int unitOf(const QJsonArray& records, const DocumentWork::Page& page, int i)
{
    const QJsonObject rec = records.at(i).toObject();
    const QString type = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
    if (const DocumentWork::Page::Document* own = page.find(type, rec.value(QStringLiteral("record_id")).toString()))
        return own->index;
    if (const int of = page.documentOf(i); of >= 0)
        return of;
    // A posting taken out with its document's deletion names the document it went with.
    const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
    const QString with = payload.value(QStringLiteral("deleted_with_document")).toString().trimmed();
    if (type == QLatin1String("account_transactions") && !with.isEmpty()) {
        const bool purchase = payload.value(QStringLiteral("deleted_with_type")).toString() == QLatin1String("purchase");
        if (const DocumentWork::Page::Document* d =
                page.find(purchase ? QStringLiteral("purchases") : QStringLiteral("sales"), with))
            return d->index;
    }
    return -1;
}

// A payment of a customer's or a supplier's due spread over their invoices is one unit with
// what it wrote: the shares it put on each invoice (named by the payment) with those
// invoices' copies, and its money into the account (referenced as the payment, with the
// posting's own number after it when it is dated). Its money goes out first in the page: cut
// off from the rest, another device would pull cash taken in against no invoice.
void joinCollections(const QJsonArray& records, QList<int>& units)
{
    QHash<QString, int> byUid;       // a payment's id -> its place
    // A payment's reference -> the places of the payments of that name (a customer's
    // payments all carry hers, so a posting joins every one of them the page holds).
    QHash<QString, QList<int>> byReference;
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        if (RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString())
            != QLatin1String("partner_due_payments"))
            continue;
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        QString uid = payload.value(QStringLiteral("sync_uid")).toString().trimmed();
        if (uid.isEmpty())
            uid = rec.value(QStringLiteral("record_id")).toString().trimmed();
        if (!uid.isEmpty())
            byUid.insert(uid, i);
        const QString reference = payload.value(QStringLiteral("reference")).toString().trimmed();
        if (!reference.isEmpty())
            byReference[reference].append(i);
    }
    if (byUid.isEmpty() && byReference.isEmpty())
        return;
    // Each unit joins the unit of the payment it belongs to; a record standing alone is a unit
    // of its own place.
    QList<int> root(records.size());
    for (int i = 0; i < records.size(); ++i)
        root[i] = units.at(i) < 0 ? i : units.at(i);
    const auto find = [&root](int i) {
        while (root.at(i) != i)
            i = root[i] = root.at(root.at(i));
        return i;
    };
    const auto join = [&](int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b)
            root[qMax(a, b)] = qMin(a, b);
    };
    static const QRegularExpression dated(QStringLiteral("^(.*)-\\d+$"));
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const QString type = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        if (type == QLatin1String("due_settlements")) {
            const auto it = byUid.constFind(payload.value(QStringLiteral("partner_due_uid")).toString().trimmed());
            if (it != byUid.cend())
                join(*it, root.at(i));
        } else if (type == QLatin1String("account_transactions")) {
            const QString reference = payload.value(QStringLiteral("reference")).toString().trimmed();
            auto it = byReference.constFind(reference);
            if (it == byReference.cend()) {
                const QRegularExpressionMatch m = dated.match(reference);
                if (m.hasMatch())
                    it = byReference.constFind(m.captured(1));
            }
            if (it != byReference.cend()) {
                for (const int payment : *it)
                    join(payment, root.at(i));
            }
        }
    }
    for (int i = 0; i < records.size(); ++i)
        units[i] = find(i);
}

} // namespace

int writtenBefore(const QJsonArray& records, const DocumentWork::Page& page, int after)
{
    QList<int> units;
    units.reserve(records.size());
    QHash<int, int> lastOf; // each unit's last place in the page
    for (int i = 0; i < records.size(); ++i) {
        const int unit = unitOf(records, page, i);
        units.append(unit);
    }
    joinCollections(records, units);
    for (int i = 0; i < records.size(); ++i) {
        if (units.at(i) >= 0)
            lastOf[units.at(i)] = qMax(lastOf.value(units.at(i), -1), i);
    }
    // The page is written in its order, each unit once its last record is weighed: what was
    // written is the longest start of the page, within the first `after`, that holds each of
    // its units whole (a record after an unfinished unit, an account's figure that holds its
    // postings, waits for it).
    const int weighed = qMin(after, int(records.size()));
    int written = 0;
    int reach = -1; // the last place the units begun so far end at
    for (int i = 0; i < weighed; ++i) {
        reach = qMax(reach, units.at(i) < 0 ? i : lastOf.value(units.at(i)));
        if (reach <= i)
            written = i + 1;
    }
    return written;
}

} // namespace Standin::CutPages
