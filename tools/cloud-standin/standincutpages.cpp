#include "standincutpages.h"

#include "standindocumentwork.h"
#include "standinmeetings.h"

#include "core/recordrights.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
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

// The customer or supplier a collection's posting names ("<partner>-DUE", "<partner>-DUE-<n>");
// empty for any other posting.
QString collectionPartnerOf(const QString& reference)
{
    const QString ref = reference.trimmed();
    if (ref.endsWith(QLatin1String("-DUE"), Qt::CaseInsensitive))
        return ref.chopped(4);
    const qsizetype at = ref.lastIndexOf(QLatin1String("-DUE-"), -1, Qt::CaseInsensitive);
    return at > 0 ? ref.left(at) : QString();
}

// Records of the page joined into units that are written whole: each index's root.
class CutUnits
{
public:
    explicit CutUnits(qsizetype size)
    {
        m_root.reserve(size);
        for (qsizetype i = 0; i < size; ++i)
            m_root.append(int(i));
    }
    int rootOf(int i)
    {
        while (m_root.at(i) != i) {
            m_root[i] = m_root.at(m_root.at(i));
            i = m_root.at(i);
        }
        return i;
    }
    void join(int a, int b)
    {
        const int ra = rootOf(a);
        const int rb = rootOf(b);
        if (ra != rb)
            m_root[qMax(ra, rb)] = qMin(ra, rb);
    }

private:
    QList<int> m_root;
};

// A customer's or supplier's payment spread over her invoices is a document too: the payment
// record, the settlements it puts on each invoice (and the invoices' copies those settle,
// joined through them), and the posting of its money, which names the partner rather than an
// invoice. A deletion's records name less: what the server holds of them says whose they are.
void joinPartnerCollections(Store& store, qint64 businessId, const QJsonArray& records, CutUnits* units)
{
    const auto typeAt = [&records](int i) {
        return RecordRights::canonicalType(records.at(i).toObject().value(QStringLiteral("record_type")).toString());
    };
    const auto payloadAt = [&](int i) {
        const QJsonObject rec = records.at(i).toObject();
        QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        if (rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete")) {
            const QJsonObject held = Meetings::heldRecord(store, businessId,
                                                          rec.value(QStringLiteral("record_type")).toString().trimmed().toLower(),
                                                          rec.value(QStringLiteral("record_id")).toString());
            const QJsonObject heldPayload = held.value(QStringLiteral("payload")).toObject();
            for (auto it = heldPayload.begin(); it != heldPayload.end(); ++it) {
                if (!payload.contains(it.key()))
                    payload.insert(it.key(), it.value());
            }
        }
        return payload;
    };
    QHash<QString, int> paymentAt;           // a payment's sync uid: its place
    QHash<QString, QList<int>> partnerPayments; // a partner's payments in the page
    for (int i = 0; i < records.size(); ++i) {
        if (typeAt(i) != QLatin1String("partner_due_payments"))
            continue;
        const QString uid = records.at(i).toObject().value(QStringLiteral("record_id")).toString();
        if (!uid.isEmpty())
            paymentAt.insert(uid, i);
        const QString partner = payloadAt(i).value(QStringLiteral("partner_id")).toString().trimmed();
        if (!partner.isEmpty())
            partnerPayments[partner].append(i);
    }
    if (paymentAt.isEmpty() && partnerPayments.isEmpty())
        return;
    for (int i = 0; i < records.size(); ++i) {
        const QString type = typeAt(i);
        if (type == QLatin1String("due_settlements")) {
            const QString uid = payloadAt(i).value(QStringLiteral("partner_due_uid")).toString().trimmed();
            if (const auto it = paymentAt.constFind(uid); !uid.isEmpty() && it != paymentAt.cend())
                units->join(i, *it);
        } else if (type == QLatin1String("account_transactions")) {
            const QString partner = collectionPartnerOf(payloadAt(i).value(QStringLiteral("reference")).toString());
            if (partner.isEmpty())
                continue;
            for (const int payment : partnerPayments.value(partner))
                units->join(i, payment);
        }
    }
}

} // namespace

int writtenBefore(Store& store, qint64 businessId, const QJsonArray& records, const DocumentWork::Page& page, int after)
{
    CutUnits joined(records.size());
    for (int i = 0; i < records.size(); ++i) {
        if (const int unit = unitOf(records, page, i); unit >= 0)
            joined.join(i, unit);
    }
    joinPartnerCollections(store, businessId, records, &joined);
    QList<int> units;
    units.reserve(records.size());
    QHash<int, int> lastOf; // each unit's last place in the page
    for (int i = 0; i < records.size(); ++i) {
        const int unit = joined.rootOf(i);
        units.append(unit);
        lastOf[unit] = qMax(lastOf.value(unit, -1), i);
    }
    // The page is written in its order, each unit once its last record is weighed: what was
    // written is the longest start of the page, within the first `after`, that holds each of
    // its units whole (a record after an unfinished unit, an account's figure that holds its
    // postings, waits for it).
    const int weighed = qMin(after, int(records.size()));
    int written = 0;
    int reach = -1; // the last place the units begun so far end at
    for (int i = 0; i < weighed; ++i) {
        reach = qMax(reach, lastOf.value(units.at(i)));
        if (reach <= i)
            written = i + 1;
    }
    return written;
}

} // namespace Standin::CutPages
