#include "standinpostingwork.h"

#include "standinfigures.h"
#include "standinmeetings.h"
#include "standinrights.h"
#include "standinserver.h"
#include "standinstore.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>

#include <cmath>
#include <limits>
#include <optional>

namespace Standin::PostingWork {

namespace {

constexpr double kPostingCent = 0.005;

QString postingText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    if (v.isDouble())
        return QString::number(v.toInteger(), 10);
    return v.isString() ? v.toString().trimmed() : QString();
}

double postingAmount(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toDouble();
}

QString postingShown(const QString& text)
{
    return text.simplified().left(80);
}

QString postingMoney(double amount)
{
    return QString::number(amount, 'f', 2);
}

DocumentWork::Answer takenAsWork()
{
    return {};
}

DocumentWork::Answer refusedAsWork(const QString& message, const QString& needs = QString())
{
    return {DocumentWork::Verdict::Refuse, message, needs};
}

// A return's refund, of a sale's or a purchase's: the money a return pays (or takes) back.
bool isRefundMoney(const QJsonObject& posting)
{
    const QString type = postingText(posting, "type");
    return type.contains(QLatin1String("Return"), Qt::CaseInsensitive)
        || type.contains(QLatin1String("Refund"), Qt::CaseInsensitive);
}

// A posting's reference under a number: the number itself, or the number and more after a
// hyphen (a collection, a payment on a later day).
bool isUnder(const QString& reference, const QString& number)
{
    return reference == number || reference.startsWith(number + QLatin1Char('-'));
}

struct PostingHeld
{
    QString id;
    QJsonObject payload;
    qint64 version = 0;
    QString device;
};

// The live postings the server holds whose reference is `number` or begins with it and a
// hyphen, through the references' index.
QList<PostingHeld> heldPostingsUnder(Store& store, qint64 businessId, const QString& number)
{
    QList<PostingHeld> found;
    if (number.isEmpty())
        return found;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id, payload, version, COALESCE(device_uuid,'') "
                                                "FROM sync_records WHERE business_id = ? AND "
                                                "record_type = 'account_transactions' AND "
                                                "json_extract(payload, '$.reference') >= ? AND "
                                                "json_extract(payload, '$.reference') < ? AND deleted = 0"),
                                 {businessId, number, number + QChar(QLatin1Char('-').unicode() + 1)});
    while (q.isActive() && q.next()) {
        PostingHeld p{q.value(0).toString(), parseObject(q.value(1).toString()), q.value(2).toLongLong(), q.value(3).toString()};
        if (isUnder(postingText(p.payload, "reference"), number))
            found.append(p);
    }
    q.finish();
    return found;
}

// A record of the page, by its type and id; empty when the page carries none (or deletes it).
QJsonObject pageRecord(const DocumentWork::Page& page, const QString& type, const QString& id)
{
    for (const QJsonValue& v : page.records()) {
        const QJsonObject rec = v.toObject();
        if (rec.value(QStringLiteral("record_id")).toString() == id
            && RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString()) == type
            && rec.value(QStringLiteral("operation")).toString() != QLatin1String("delete"))
            return rec.value(QStringLiteral("payload")).toObject();
    }
    return {};
}

// A record the page carries or the server holds live, the page's copy first.
QJsonObject copyOf(Store& store, qint64 businessId, const DocumentWork::Page& page, const QString& type, const QString& id)
{
    if (id.isEmpty())
        return {};
    if (QJsonObject inPage = pageRecord(page, type, id); !inPage.isEmpty())
        return inPage;
    const QJsonObject held = Meetings::heldRecord(store, businessId, type, id);
    if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return {};
    return held.value(QStringLiteral("payload")).toObject();
}

// The records of a type the page carries (but at the places in `out`) and the server holds
// live whose `field` is `value` (through that field's index), each once, the page's copy
// first. `type` and `field` are the code's own names.
QList<QJsonObject> recordsNamed(Store& store, qint64 businessId, const DocumentWork::Page& page, const QSet<int>& out,
                                const char* type, const char* field, const QString& value)
{
    QList<QJsonObject> found;
    QSet<QString> ids;
    for (qsizetype i = 0; i < page.records().size(); ++i) {
        const QJsonObject rec = page.records().at(i).toObject();
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        if (RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString()) != QLatin1String(type)
            || rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete")
            || postingText(payload, field) != value)
            continue;
        ids.insert(rec.value(QStringLiteral("record_id")).toString());
        if (!out.contains(int(i)))
            found.append(payload);
    }
    // The type in the statement's own text, so that its partial index is read.
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                                "record_type = '%1' AND json_extract(payload, '$.%2') = ? AND deleted = 0")
                                     .arg(QLatin1String(type), QLatin1String(field)),
                                 {businessId, value});
    while (q.isActive() && q.next()) {
        if (!ids.contains(q.value(0).toString()))
            found.append(parseObject(q.value(1).toString()));
    }
    q.finish();
    return found;
}

// Money a posting moves into the shop: positive for money in.
double intoTheShop(const QJsonObject& posting)
{
    return postingAmount(posting, "credit") - postingAmount(posting, "debit");
}

// A party's collection: "<party>-DUE" and what a device adds after it. The party named, and
// whether she is a customer (else a supplier).
struct PostingParty
{
    QString id;
    bool customer = true;
};

std::optional<PostingParty> partyOf(Store& store, qint64 businessId, const DocumentWork::Page& page, const QString& scope,
                                    const QString& reference)
{
    const bool sale = scope == QLatin1String("sale");
    if (!sale && scope != QLatin1String("purchase"))
        return std::nullopt;
    for (const QString& number : DocumentWork::referenceNumbers(reference)) {
        if (reference != number + QStringLiteral("-DUE") && !reference.startsWith(number + QStringLiteral("-DUE-")))
            continue;
        if (!copyOf(store, businessId, page, sale ? QStringLiteral("customers") : QStringLiteral("suppliers"), number).isEmpty())
            return PostingParty{number, sale};
    }
    return std::nullopt;
}

// What a posting's money is summed under, and what that sum may come to.
struct PostingBound
{
    QString key;    // what is summed: "<kind>|<number>"
    QString number; // the reference the postings summed are under
    QString what;   // "money", "refunds", "collections", ...
    double whole = -1.0; // what the sum may come to; negative for no bound
    double sign = 1.0;   // a posting's share of it: sign * (credit - debit)
    qint64 seen = std::numeric_limits<qint64>::max(); // another device's held postings counted up to this version
    QString wholeText; // what the whole is, for the reason
    bool oneWay = false; // money that only comes in (goes out, for a reversal): none of it moves the other way
    QString settledKind; // "sale" or "purchase": the document's settlements count into the sum too
    QSet<QString> unseen; // returns of it another device made since `seen`: what they took off it does not count
};

// The live returns of a sale's `number` that another device than `device` wrote after the
// server's version `seen`: a device whose copy was older had not read them. (A purchase's are
// all counted: a purchase paid beyond its total is listed on no device, so no payment may
// make it so.)
QSet<QString> returnsUnseen(Store& store, qint64 businessId, const QString& type, const QString& number,
                            const QString& device, qint64 seen)
{
    QSet<QString> unseen;
    if (seen == std::numeric_limits<qint64>::max() || type != QLatin1String("sales"))
        return unseen;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id FROM sync_records WHERE business_id = ? AND "
                                                "record_type = 'sale_returns' AND json_extract(payload, '$.sale_invoice') = ? "
                                                "AND deleted = 0 AND version > ? AND COALESCE(device_uuid,'') <> ?"),
                                 {businessId, number, seen, device});
    while (q.isActive() && q.next())
        unseen.insert(q.value(0).toString());
    q.finish();
    return unseen;
}

// The bound of a posting of the page, or none for money no document bounds here.
std::optional<PostingBound> boundOf(Store& store, qint64 businessId, const QString& device, const DocumentWork::Page& page,
                                    const QSet<int>& out, const QJsonObject& posting)
{
    const QString reference = postingText(posting, "reference");
    const DocumentWork::HeldDocument document = DocumentWork::postingDocumentOf(store, businessId, reference, page);
    // Money under a document the server holds deleted meets the deletion instead
    // (standindeletedchanges.h).
    if (document.found && document.deleted && !document.inPage)
        return std::nullopt;
    if (document.found) {
        const QString& type = document.type;
        const bool returned = type == QLatin1String("sale_returns") || type == QLatin1String("purchase_returns");
        // A link of a part paid into no account is weighed against that part (standinlinks.h).
        if (!returned && !postingText(posting, "link_of").isEmpty())
            return std::nullopt;
        const bool sale = type == QLatin1String("sales") || type == QLatin1String("sale_returns")
                          || type == QLatin1String("sale_orders") || type == QLatin1String("quotations");
        PostingBound b;
        b.key = QStringLiteral("document|%1|%2").arg(type, document.number);
        b.number = document.number;
        b.what = returned ? QStringLiteral("refunds") : QStringLiteral("money");
        b.wholeText = returned ? QStringLiteral("the return is worth") : QStringLiteral("the document comes to");
        b.sign = (sale ? 1.0 : -1.0) * (returned ? -1.0 : 1.0);
        if (document.inPage && !document.inPage->deleting && document.inPage->base >= 0)
            b.seen = document.inPage->base;
        // What it was paid beyond its postings (a share of a party's payment, a part paid into
        // no account, an advance, a discount) counts with them, and what its returns paid back
        // comes off.
        if (type == QLatin1String("sales") || type == QLatin1String("purchases"))
            b.settledKind = type == QLatin1String("sales") ? QStringLiteral("sale") : QStringLiteral("purchase");
        b.whole = DocumentWork::wholeOf(type, document.payload);
        // A sale or a purchase comes to what it does after what its returns the server holds
        // took off it, as every device reads it; but for the returns another device made since
        // the copy its money was made on: that money met a document they had not lowered yet
        // (what it takes beyond the total is listed as overpaid, as money made apart). What
        // they paid back still counts, so that no more may be moved back than was paid.
        if (type == QLatin1String("sales") || type == QLatin1String("purchases")) {
            b.unseen = returnsUnseen(store, businessId, type, document.number, device, b.seen);
            const QJsonValue total = Figures::stated(store, businessId, type, document.number, document.payload, nullptr,
                                                     b.unseen)
                                         .value(QStringLiteral("total"));
            if (total.isDouble())
                b.whole = std::fabs(total.toDouble());
        }
        if (type == QLatin1String("sale_returns")) {
            const QJsonObject sold =
                copyOf(store, businessId, page, QStringLiteral("sales"), postingText(document.payload, "sale_invoice"));
            if (!sold.isEmpty()) {
                const double worth = Figures::saleReturnWorth(document.payload, sold);
                b.whole = b.whole < 0.0 ? worth : std::min(b.whole, worth);
            }
        }
        return b;
    }
    const QString scope = RecordRights::readScope(QStringLiteral("account_transactions"), posting);
    if (const std::optional<PostingParty> party = partyOf(store, businessId, page, scope, reference)) {
        PostingBound b;
        b.key = QStringLiteral("party|%1").arg(party->id);
        b.number = party->id + QStringLiteral("-DUE");
        b.what = QStringLiteral("collections");
        b.wholeText = QStringLiteral("her due payments come to");
        b.oneWay = true;
        b.sign = party->customer ? 1.0 : -1.0;
        b.whole = 0.0;
        const QString partnerType = party->customer ? QStringLiteral("customer") : QStringLiteral("supplier");
        for (const QJsonObject& payment :
             recordsNamed(store, businessId, page, out, "partner_due_payments", "partner_id", party->id)) {
            if (postingText(payment, "partner_type").toLower() == partnerType)
                b.whole += std::max(0.0, postingAmount(payment, "amount"));
        }
        return b;
    }
    if (scope == QLatin1String("sale")) {
        static const QString reversal = QStringLiteral("INSTALLMENT-REV-");
        if (reference.startsWith(reversal)) {
            const QJsonObject payment =
                copyOf(store, businessId, page, QStringLiteral("installment_payments"), reference.mid(reversal.size()));
            if (payment.isEmpty())
                return std::nullopt;
            PostingBound b{QStringLiteral("reversal|") + reference, reference, QStringLiteral("reversals"),
                           std::fabs(postingAmount(payment, "amount")), -1.0};
            b.wholeText = QStringLiteral("its collection");
            b.oneWay = true;
            return b;
        }
        for (const QString& number : DocumentWork::referenceNumbers(reference)) {
            const QList<QJsonObject> receipts =
                recordsNamed(store, businessId, page, out, "installment_payments", "receipt_no", number);
            if (!receipts.isEmpty()) {
                PostingBound b{QStringLiteral("receipt|") + number, number, QStringLiteral("collections"),
                               std::fabs(postingAmount(receipts.first(), "amount")), 1.0};
                b.wholeText = QStringLiteral("its payment");
                b.oneWay = true;
                return b;
            }
            const QList<QJsonObject> contracts =
                recordsNamed(store, businessId, page, out, "installment_contracts", "contract_no", number);
            if (!contracts.isEmpty()) {
                PostingBound b{QStringLiteral("contract|") + number, number, QStringLiteral("down payments"),
                               std::fabs(postingAmount(contracts.first(), "down_payment")), 1.0};
                b.wholeText = QStringLiteral("its down payment");
                b.oneWay = true;
                return b;
            }
        }
    }
    if (scope == QLatin1String("repair")) {
        for (const QString& number : DocumentWork::referenceNumbers(reference)) {
            const QJsonObject job = copyOf(store, businessId, page, QStringLiteral("jobsheets"), number);
            if (job.isEmpty())
                continue;
            PostingBound b{QStringLiteral("job|") + number, number, QStringLiteral("money"),
                           std::max({postingAmount(job, "estimated_cost"), postingAmount(job, "advance"),
                                     postingAmount(job, "paid_amount"), 0.0}),
                           1.0};
            b.wholeText = QStringLiteral("the job comes to");
            b.oneWay = true;
            return b;
        }
    }
    return std::nullopt;
}

// What the live settlements of a sale's (a purchase's) `number` settle of it (paid and
// discounted), the page's in place of the server's copies of them (but at the places in
// `out`); what another device's the server took after `seen` added not counted.
double settledOf(Store& store, qint64 businessId, const DocumentWork::Page& page, const QSet<int>& out,
                 const QString& kind, const QString& number, const QString& device, qint64 seen)
{
    const auto settles = [&kind, &number](const QJsonObject& settlement) {
        return postingText(settlement, "document_id") == number
            && (postingText(settlement, "document_type").toLower() == QLatin1String("purchase")) == (kind == QLatin1String("purchase"));
    };
    double sum = 0.0;
    QSet<QString> inPage;
    for (qsizetype i = 0; i < page.records().size(); ++i) {
        const QJsonObject rec = page.records().at(i).toObject();
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        if (RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString()) != QLatin1String("due_settlements")
            || rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete") || out.contains(int(i))
            || !settles(payload))
            continue;
        inPage.insert(rec.value(QStringLiteral("record_id")).toString());
        sum += postingAmount(payload, "paid_part") + postingAmount(payload, "discount_part");
    }
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id, payload, version, COALESCE(device_uuid,'') FROM "
                                                "sync_records WHERE business_id = ? AND record_type = 'due_settlements' AND "
                                                "json_extract(payload, '$.document_id') = ? AND deleted = 0"),
                                 {businessId, number});
    while (q.isActive() && q.next()) {
        const QJsonObject settlement = parseObject(q.value(1).toString());
        const double settled = postingAmount(settlement, "paid_part") + postingAmount(settlement, "discount_part");
        if (inPage.contains(q.value(0).toString()) || !settles(settlement)
            || (q.value(3).toString() != device && q.value(2).toLongLong() > seen && settled > 0.0))
            continue;
        sum += settled;
    }
    q.finish();
    return sum;
}

// What the returns of a sale's (a purchase's) `number` paid back under their own numbers, as
// a share of the document's sum (`sign` as the document's own postings): money given back for
// goods taken back is no longer what the document holds.
double returnedOf(Store& store, qint64 businessId, const DocumentWork::Page& page, const QSet<int>& out,
                  const QString& kind, const QString& number, double sign)
{
    const bool sale = kind == QLatin1String("sale");
    const QString returnsType = sale ? QStringLiteral("sale_returns") : QStringLiteral("purchase_returns");
    const char* of = sale ? "sale_invoice" : "purchase_invoice";
    QSet<QString> returns;
    QHash<QString, QJsonObject> pagePostings; // id: payload, of the page's postings taken so far
    for (qsizetype i = 0; i < page.records().size(); ++i) {
        const QJsonObject rec = page.records().at(i).toObject();
        const QString type = RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString());
        if (rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete") || out.contains(int(i)))
            continue;
        const QJsonObject payload = rec.value(QStringLiteral("payload")).toObject();
        if (type == returnsType && postingText(payload, of) == number)
            returns.insert(rec.value(QStringLiteral("record_id")).toString());
        else if (type == QLatin1String("account_transactions"))
            pagePostings.insert(rec.value(QStringLiteral("record_id")).toString(), payload);
    }
    // The type and field in the statement's own text, so that their partial index is read.
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id FROM sync_records WHERE business_id = ? AND "
                                                "record_type = '%1' AND json_extract(payload, '$.%2') = ? AND deleted = 0")
                                     .arg(returnsType, QLatin1String(of)),
                                 {businessId, number});
    while (q.isActive() && q.next())
        returns.insert(q.value(0).toString());
    q.finish();
    double sum = 0.0;
    for (const QString& returned : std::as_const(returns)) {
        for (const PostingHeld& p : heldPostingsUnder(store, businessId, returned)) {
            if (!pagePostings.contains(p.id))
                sum += sign * intoTheShop(p.payload);
        }
        for (const QJsonObject& p : std::as_const(pagePostings)) {
            if (isUnder(postingText(p, "reference"), returned))
                sum += sign * intoTheShop(p);
        }
    }
    return sum;
}

// A posting's share of its bound's sum. (A sale's money and a return's are each of their own
// kind: a posting of the other is refused on its own, weighKindOfMoney.)
double shareOf(const PostingBound& bound, const QJsonObject& posting)
{
    return bound.sign * intoTheShop(posting);
}

} // namespace

bool prepare(Store& store, QString* error)
{
    return store.ensureSchema(
        {QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_partner_payment ON sync_records "
                        "(business_id, json_extract(payload, '$.partner_id')) WHERE record_type = 'partner_due_payments'"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_installment_receipt ON sync_records "
                        "(business_id, json_extract(payload, '$.receipt_no')) WHERE record_type = 'installment_payments'"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_installment_contract ON sync_records "
                        "(business_id, json_extract(payload, '$.contract_no')) WHERE record_type = 'installment_contracts'")},
        error);
}

QJsonObject postingOf(const RecordRights::RecordWrite& write)
{
    if (!write.exists)
        return write.written;
    QJsonObject posting = write.stored;
    for (auto it = write.written.constBegin(); it != write.written.constEnd(); ++it)
        posting.insert(it.key(), it.value());
    return posting;
}

bool movesHeldMoney(const RecordRights::RecordWrite& write)
{
    if (!write.exists)
        return true;
    const QJsonObject now = postingOf(write);
    for (const char* field : {"credit", "debit"}) {
        if (!std::isfinite(postingAmount(now, field))
            || std::fabs(postingAmount(now, field) - postingAmount(write.stored, field)) >= kPostingCent)
            return true;
    }
    return postingText(now, "account_firestore_id") != postingText(write.stored, "account_firestore_id");
}

DocumentWork::Answer weighKindOfMoney(const RecordRights::RecordWrite& write, const QString& type, const QString& number)
{
    const QJsonObject posting = postingOf(write);
    const bool returned = type == QLatin1String("sale_returns") || type == QLatin1String("purchase_returns");
    if (isRefundMoney(posting) && !returned)
        return refusedAsWork(QStringLiteral("A refund goes with its own return: %1 is none.").arg(postingShown(number)));
    if (returned && !isRefundMoney(posting))
        return refusedAsWork(QStringLiteral("The money of return %1 is its refund.").arg(postingShown(number)));
    return takenAsWork();
}

DocumentWork::Answer weighUnderNoDocument(Store& store, qint64 businessId, const Rights& rights,
                                          const RecordRights::RecordWrite& write, const DocumentWork::Page& page)
{
    const QJsonObject posting = postingOf(write);
    const QString scope = RecordRights::readScope(QStringLiteral("account_transactions"), posting);
    // A transfer, an opening, a deposit: its type asks for the accounts' own right already.
    if (scope == QLatin1String("books"))
        return takenAsWork();
    // Money of the modules whose records the server cannot read from a posting's reference.
    if (scope == QLatin1String("expense") || scope == QLatin1String("payroll") || scope == QLatin1String("assets")
        || scope == QLatin1String("manufacturing"))
        return takenAsWork();
    if (boundOf(store, businessId, QString(), page, {}, posting))
        return takenAsWork();
    const QString reference = postingText(posting, "reference");
    const QString needs = write.exists ? QStringLiteral("accounts.edit") : QStringLiteral("accounts.create");
    if (rights.holds(needs))
        return takenAsWork();
    return refusedAsWork(QStringLiteral("A posting under %1 names no document: money that is no document's work is the "
                                        "accounts' own (%2 is needed).")
                             .arg(reference.isEmpty() ? QStringLiteral("no reference") : postingShown(reference), needs),
                         needs);
}

QList<std::pair<int, QString>> weighPageSums(Store& store, qint64 businessId, const QString& device, const Rights& rights,
                                             const DocumentWork::Page& page, const QSet<int>& out)
{
    struct PageSum
    {
        PostingBound bound;
        QList<std::pair<int, double>> shares; // the page's postings taken so far, in order
        QSet<QString> ids;                    // their ids: the server's copies of them do not count
    };
    QHash<QString, PageSum> sums;
    QStringList order;
    const QJsonArray& records = page.records();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (out.contains(int(i)))
            continue;
        const QJsonObject rec = records.at(i).toObject();
        if (RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString()) != QLatin1String("account_transactions")
            || rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete"))
            continue;
        RecordRights::RecordWrite write;
        write.recordType = QStringLiteral("account_transactions");
        write.recordId = rec.value(QStringLiteral("record_id")).toString();
        const QJsonObject held = Meetings::heldRecord(store, businessId, write.recordType, write.recordId);
        write.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
        write.stored = held.value(QStringLiteral("payload")).toObject();
        write.written = rec.value(QStringLiteral("payload")).toObject();
        if (!movesHeldMoney(write))
            continue;
        const QJsonObject posting = postingOf(write);
        const std::optional<PostingBound> bound = boundOf(store, businessId, device, page, out, posting);
        if (!bound)
            continue;
        // What a meeting puts back, or the owner's choice, restores what was held: as it comes.
        if (bound->key.startsWith(QLatin1String("document|"))
            && DocumentWork::isMeetingMoney(store, businessId, device, rights, bound->key.section(QLatin1Char('|'), 1, 1),
                                            bound->number))
            continue;
        auto it = sums.find(bound->key);
        if (it == sums.end()) {
            it = sums.insert(bound->key, {*bound, {}, {}});
            order << bound->key;
        }
        it->shares.append({int(i), shareOf(*bound, posting)});
        it->ids.insert(write.recordId);
    }
    QList<std::pair<int, QString>> refusals;
    for (const QString& key : std::as_const(order)) {
        PageSum& summed = sums[key];
        const PostingBound& b = summed.bound;
        // Money that goes one way only (a collection, a job's money, a reversal) moves none back.
        if (b.oneWay) {
            for (qsizetype k = summed.shares.size() - 1; k >= 0; --k) {
                if (summed.shares.at(k).second >= -kPostingCent)
                    continue;
                refusals.append({summed.shares.at(k).first,
                                 QStringLiteral("Money under %1 goes one way: this posting moves it back.")
                                     .arg(postingShown(b.number))});
                summed.shares.removeAt(k);
            }
        }
        double sum = 0.0;
        for (const PostingHeld& p : heldPostingsUnder(store, businessId, b.number)) {
            const double share = shareOf(b, p.payload);
            if (summed.ids.contains(p.id) || (p.device != device && p.version > b.seen && share > 0.0))
                continue;
            sum += share;
        }
        for (const auto& [at, share] : summed.shares)
            sum += share;
        if (!b.settledKind.isEmpty())
            sum += settledOf(store, businessId, page, out, b.settledKind, b.number, device, b.seen)
                   + returnedOf(store, businessId, page, out, b.settledKind, b.number, b.sign);
        const bool over = !std::isfinite(sum) || (b.whole >= 0.0 && sum > b.whole + kPostingCent);
        const bool under = std::isfinite(sum) && sum < -kPostingCent;
        if (!over && !under)
            continue;
        // The latest of the page's postings on the side that passes go first.
        for (qsizetype k = summed.shares.size() - 1; k >= 0; --k) {
            const auto& [at, share] = summed.shares.at(k);
            const bool passes = !std::isfinite(share) || (over ? share > 0.0 : share < 0.0);
            if (!passes)
                continue;
            const QString comes = b.what == QLatin1String("money") ? QStringLiteral("comes") : QStringLiteral("come");
            const QString reason = over ? QStringLiteral("The %1 under %2 %3 to %4 with this posting, more than %5 (%6).")
                                              .arg(b.what, postingShown(b.number), comes, postingMoney(sum), b.wholeText,
                                                   postingMoney(b.whole))
                                        : QStringLiteral("The %1 under %2 %3 to %4 with this posting: more paid back "
                                                         "than was paid.")
                                              .arg(b.what, postingShown(b.number), comes, postingMoney(sum));
            refusals.append({at, reason});
            if (std::isfinite(share))
                sum -= share;
            if (std::isfinite(sum) && (over ? sum <= b.whole + kPostingCent : sum >= -kPostingCent))
                break;
        }
    }
    return refusals;
}

} // namespace Standin::PostingWork
