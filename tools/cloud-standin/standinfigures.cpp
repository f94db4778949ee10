#include "standinfigures.h"

#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinserver.h"
#include "standinstore.h"

#include "core/documentcontent.h"
#include "core/paidlinevalue.h"
#include "core/recordfigures.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace Standin::Figures {

namespace {

constexpr double kFigureCent = 0.005;

double amountOf(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toDouble();
}

QString textOf(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    if (v.isDouble())
        return QString::number(v.toInteger(), 10);
    return v.isString() ? v.toString().trimmed() : QString();
}

bool isReturnMoney(const QString& postingType)
{
    return postingType.contains(QLatin1String("Return"), Qt::CaseInsensitive);
}

bool holdsLive(Store& store, qint64 businessId, const QString& type, const QString& id)
{
    const QJsonObject held = Meetings::heldRecord(store, businessId, type, id);
    return !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
}

// The document of `type` a posting's reference pays, as a device reads it: the reference's
// number, or the longest number before one of its hyphens that the server holds (`self` is
// held, whether or not it is written yet). Empty when none. A number is a few parts long: a
// reference of many hyphens is not read to its end (postingDocument weighs as many).
QString ownerOf(Store& store, qint64 businessId, const QString& type, const QString& reference, const QString& self)
{
    const QString ref = reference.trimmed();
    if (ref.isEmpty())
        return {};
    QString candidate = ref;
    for (int tries = 0; !candidate.isEmpty() && tries < 8; ++tries) {
        if (candidate == self || holdsLive(store, businessId, type, candidate))
            return candidate;
        const qsizetype hyphen = candidate.lastIndexOf(QLatin1Char('-'));
        if (hyphen <= 0)
            break;
        candidate.truncate(hyphen);
    }
    return {};
}

struct Row
{
    QString id;
    QJsonObject payload;
};

// The live records of a kind named by one field, through that field's index.
QList<Row> liveRows(Store& store, const QString& sql, const QVariantList& binds)
{
    QList<Row> rows;
    QSqlQuery& q = store.runKept(sql, binds);
    while (q.isActive() && q.next())
        rows.append({q.value(0).toString(), parseObject(q.value(1).toString())});
    q.finish();
    return rows;
}

// The refunds posted under a return's number: paid out for a sale's, taken in for a purchase's.
double refundsUnder(Store& store, qint64 businessId, const QString& returnNo, bool sale)
{
    double refunded = 0.0;
    for (const Row& p : liveRows(store,
                                 QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                                "record_type = 'account_transactions' AND "
                                                "json_extract(payload, '$.reference') = ? AND deleted = 0"),
                                 {businessId, returnNo})) {
        if (!isReturnMoney(textOf(p.payload, "type")))
            continue;
        const double net = amountOf(p.payload, "debit") - amountOf(p.payload, "credit");
        refunded += sale ? net : -net;
    }
    return std::max(0.0, refunded);
}

// What a sale return's own lines take back, as a device values them: each line at no more
// than the customer paid for its product (its highest paid price on the sale's lines, after
// the line's discount and its share of the invoice's; a product the sale does not name by
// its code at the highest of any line), with no more VAT than it carries and the sale held.
// A figure the return states beyond that is none of its lines'.
double saleReturnLinesValue(const QJsonObject& saleReturn, const QJsonObject& sale, double taxCeiling)
{
    QHash<QString, double> price;
    double highest = 0.0;
    const double subtotal = amountOf(sale, "subtotal");
    const double discount = amountOf(sale, "discount");
    for (const QJsonValue& v : sale.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const double qty = amountOf(line, "qty");
        const double unit = qty > 0
            ? PaidLineValue::perUnit(PaidLineValue::lineTotal(amountOf(line, "line_total"), amountOf(line, "sale_qty"),
                                                              amountOf(line, "sale_unit_price"), qty,
                                                              amountOf(line, "unit_price")),
                                     qty, subtotal, discount)
            : std::max(0.0, amountOf(line, "unit_price")) * PaidLineValue::invoiceShare(subtotal, discount);
        double& p = price[textOf(line, "sku")];
        p = std::max(p, unit);
        highest = std::max(highest, unit);
    }
    double value = 0.0;
    for (const QJsonValue& v : saleReturn.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const QString sku = textOf(line, "sku");
        const double charged = std::max(0.0, amountOf(line, "qty")) * price.value(sku, highest);
        const double tax = taxCeiling > kFigureCent ? std::clamp(amountOf(line, "tax_amount"), 0.0, taxCeiling) : 0.0;
        const double stated = line.value(QStringLiteral("return_amount")).isDouble()
                                  ? amountOf(line, "return_amount") + std::max(0.0, amountOf(line, "tax_amount"))
                                  : charged + tax;
        // A cent either way where VAT was taken out of the value and put on it apart; none
        // where the line carries no VAT.
        const double slack = tax > 0.0 ? 2 * kFigureCent : 1e-6;
        value += std::clamp(stated, 0.0, charged + tax + slack);
    }
    return RecordFigures::cents(value);
}

RecordFigures::Sums sumsOf(Store& store, qint64 businessId, bool sale, const QString& id, const QJsonObject& copy,
                           RecordFigures::Stated* stated, const QSet<QString>& unseen)
{
    RecordFigures::Sums sums;
    const QString documentType = sale ? QStringLiteral("sales") : QStringLiteral("purchases");
    // Postings under the number and under the numbers after its hyphens, in one range of the
    // reference's index.
    for (const Row& p : liveRows(store,
                                 QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                                "record_type = 'account_transactions' AND "
                                                "json_extract(payload, '$.reference') >= ? AND "
                                                "json_extract(payload, '$.reference') < ? AND deleted = 0"),
                                 {businessId, id, id + QChar(QLatin1Char('-').unicode() + 1)})) {
        const QString reference = textOf(p.payload, "reference");
        if (reference != id && !reference.startsWith(id + QLatin1Char('-')))
            continue;
        if (isReturnMoney(textOf(p.payload, "type")))
            continue;
        if (reference != id && ownerOf(store, businessId, documentType, reference, id) != id)
            continue;
        const double net = amountOf(p.payload, "credit") - amountOf(p.payload, "debit");
        sums.posted += sale ? net : -net;
        ++sums.records;
    }
    sums.posted = RecordFigures::cents(sums.posted);

    // The base the returns and settlements are bounded by: what the document came to before
    // its returns.
    const QJsonValue base = copy.value(QLatin1String(RecordFigures::kBaseTotal));
    stated->baseKnown = sale && !base.isNull() && !base.isUndefined();
    stated->baseTotal = stated->baseKnown ? base.toVariant().toDouble() : 0.0;
    stated->baseTax = stated->baseKnown ? amountOf(copy, RecordFigures::kBaseTax) : 0.0;
    stated->total = amountOf(copy, "total");
    stated->tax = amountOf(copy, "tax");

    QList<Row> returns =
        sale ? liveRows(store,
                        QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                       "record_type = 'sale_returns' AND json_extract(payload, '$.sale_invoice') = ? "
                                       "AND deleted = 0 ORDER BY version"),
                        {businessId, id})
             : liveRows(store,
                        QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                       "record_type = 'purchase_returns' AND "
                                       "json_extract(payload, '$.purchase_invoice') = ? AND deleted = 0 ORDER BY version"),
                        {businessId, id});
    returns.removeIf([&unseen](const Row& r) { return unseen.contains(r.id); });
    // The lines the returns are valued by: the copy's, or the server's copy's where this one
    // carries none; the VAT they may carry, no more than the sale held before its returns.
    QJsonObject priced = copy;
    double taxCeiling = stated->baseKnown ? stated->baseTax : stated->tax;
    if (sale) {
        if (!copy.value(QStringLiteral("lines")).isArray())
            priced = Meetings::heldRecord(store, businessId, documentType, id).value(QStringLiteral("payload")).toObject();
        if (!stated->baseKnown) {
            for (const Row& r : returns)
                taxCeiling += std::max(0.0, amountOf(r.payload, "sale_tax_lowered"));
        }
    }
    for (const Row& r : returns) {
        // A return that takes no line back, or whose goods no movement of its own brings back,
        // is no return a device keeps (it waits for them).
        if (r.payload.value(QStringLiteral("lines")).toArray().isEmpty()
            || !Movements::carriesGoods(store, businessId,
                                        QStringLiteral("%1 Return %2 / %3")
                                            .arg(sale ? QStringLiteral("Sale") : QStringLiteral("Purchase"), r.id, id)))
            continue;
        // What it takes off is what its own records make: the refunds under its number, each
        // counted whole (never the paid amount it states), no more of the total than its lines
        // are worth, and no more of the total and tax than the document held before it.
        sums.returnedPaid += refundsUnder(store, businessId, r.id, sale);
        if (sale) {
            double total = std::min(std::max(0.0, amountOf(r.payload, "sale_total_lowered")),
                                    saleReturnLinesValue(r.payload, priced, taxCeiling));
            double tax = std::min(std::max(0.0, amountOf(r.payload, "sale_tax_lowered")), total);
            if (stated->baseKnown) {
                total = std::min(total, std::max(0.0, stated->baseTotal - sums.returnedTotal));
                tax = std::min(tax, std::max(0.0, stated->baseTax - sums.returnedTax));
            }
            sums.returnedTotal += total;
            sums.returnedTax += tax;
        }
        ++sums.records;
    }

    const double whole =
        std::fabs(stated->baseKnown ? stated->baseTotal : stated->total + (sale ? sums.returnedTotal : 0.0));

    const QList<Row> settlements = liveRows(
        store,
        QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                       "record_type = 'due_settlements' AND json_extract(payload, '$.document_id') = ? AND deleted = 0"),
        {businessId, id});
    const QString kind = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
    for (const Row& s : settlements) {
        if (textOf(s.payload, "document_type") != kind)
            continue;
        const double paid = amountOf(s.payload, "paid_part");
        const double discount = amountOf(s.payload, "discount_part");
        const double advance = amountOf(s.payload, "advance_part");
        // A device keeps aside a settlement that alone settles more than the whole document,
        // unless it takes back what the document's other settlements hold (a deletion's).
        const bool takesBack = textOf(s.payload, "source") == QLatin1String("reversal")
                               && (s.id.startsWith(QLatin1String("rev-")) || s.id.startsWith(QLatin1String("reb-")));
        double othersPaid = 0.0;
        double othersDiscount = 0.0;
        if (takesBack) {
            for (const Row& o : settlements) {
                if (o.id == s.id || textOf(o.payload, "document_type") != kind)
                    continue;
                othersPaid += std::fabs(amountOf(o.payload, "paid_part"));
                othersDiscount += std::fabs(amountOf(o.payload, "discount_part"));
            }
        }
        bool within = true;
        for (const auto& [moved, held] : {std::pair{paid, othersPaid}, std::pair{discount, othersDiscount},
                                          std::pair{paid + discount, othersPaid + othersDiscount}}) {
            if (std::fabs(moved) > whole + kFigureCent && (!takesBack || std::fabs(moved) > held + kFigureCent))
                within = false;
        }
        if (std::fabs(advance) > kFigureCent && (advance * paid < 0 || std::fabs(advance) > std::fabs(paid) + kFigureCent))
            within = false;
        if (!within)
            continue;
        sums.settledPaid += paid;
        sums.settledDiscount += discount;
        sums.settledAdvance += advance;
        ++sums.records;
    }
    sums.settledPaid = RecordFigures::cents(sums.settledPaid);
    sums.settledDiscount = RecordFigures::cents(sums.settledDiscount);
    sums.settledAdvance = RecordFigures::cents(sums.settledAdvance);
    return sums;
}

const char* const kStatedFigures[] = {"total",
                                      "paid",
                                      "tax",
                                      "due_discount",
                                      "advance_applied",
                                      RecordFigures::kBaseTotal,
                                      RecordFigures::kBaseTax,
                                      RecordFigures::kFiguresPosted,
                                      RecordFigures::kFiguresReturnedTotal,
                                      RecordFigures::kFiguresReturnedPaid,
                                      RecordFigures::kFiguresReturnedTax,
                                      RecordFigures::kFiguresRecords,
                                      RecordFigures::kFiguresSettledPaid,
                                      RecordFigures::kFiguresSettledDiscount,
                                      RecordFigures::kFiguresSettledAdvance};

bool sameFigures(const QJsonObject& a, const QJsonObject& b)
{
    for (const char* key : kStatedFigures) {
        const QString name = QLatin1String(key);
        if (a.contains(name) != b.contains(name)
            || std::fabs(a.value(name).toVariant().toDouble() - b.value(name).toVariant().toDouble()) >= kFigureCent)
            return false;
    }
    return true;
}

bool isMarked(Store& store, qint64 businessId, const QString& type, const QString& id)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_stated_figures WHERE business_id = ? AND "
                                                "record_type = ? AND record_id = ?"),
                                 {businessId, type, id});
    const bool marked = q.isActive() && q.next();
    q.finish();
    return marked;
}

} // namespace

double saleReturnWorth(const QJsonObject& saleReturn, const QJsonObject& sale)
{
    const QJsonValue baseTax = sale.value(QLatin1String(RecordFigures::kBaseTax));
    return saleReturnLinesValue(saleReturn, sale, baseTax.isDouble() ? baseTax.toDouble() : amountOf(sale, "tax"));
}

bool isStatedType(const QString& recordType)
{
    return !DocumentContent::kind(recordType).isEmpty();
}

bool countsInto(const QString& recordType)
{
    static const QStringList types{QStringLiteral("account_transactions"), QStringLiteral("due_settlements"),
                                   QStringLiteral("sale_returns"), QStringLiteral("purchase_returns")};
    return types.contains(recordType) || Movements::isMovementType(recordType);
}

bool prepare(Store& store, QString* error)
{
    return store.ensureSchema(
        {// A document's settlements and a purchase's returns, found without reading every one
         // of the business.
         QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_settlement_document ON sync_records "
                        "(business_id, json_extract(payload, '$.document_id')) WHERE record_type = 'due_settlements'"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_return_purchase ON sync_records "
                        "(business_id, json_extract(payload, '$.purchase_invoice')) WHERE record_type = 'purchase_returns'"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_stated_figures (business_id INTEGER NOT NULL, "
                        "record_type TEXT NOT NULL, record_id TEXT NOT NULL, "
                        "PRIMARY KEY (business_id, record_type, record_id)) WITHOUT ROWID"),
         // The versions the server wrote with figures their writer did not send.
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_restated (business_id INTEGER NOT NULL, "
                        "version INTEGER NOT NULL, PRIMARY KEY (business_id, version)) WITHOUT ROWID")},
        error);
}

QJsonObject stated(Store& store, qint64 businessId, const QString& recordType, const QString& id,
                   const QJsonObject& copy, bool* restates, const QSet<QString>& unseen)
{
    const bool sale = DocumentContent::kind(recordType) == QLatin1String("sale");
    RecordFigures::Stated base;
    const RecordFigures::Sums sums = sumsOf(store, businessId, sale, id, copy, &base, unseen);
    QJsonObject out = copy;
    RecordFigures::writeFigures(out, sale, RecordFigures::fromRecords(sale, base, sums));
    RecordFigures::writeSums(out, sums);
    // A sale's base and tax are what its lines make, the copy's content: kept as it states
    // them (a device makes its tax of its own records, from the base).
    for (const char* key : {"tax", RecordFigures::kBaseTotal, RecordFigures::kBaseTax}) {
        const QString name = QLatin1String(key);
        if (copy.contains(name))
            out.insert(name, copy.value(name));
        else
            out.remove(name);
    }
    if (restates)
        *restates = !sameFigures(copy, out);
    return out;
}

bool noteRestated(Store& store, qint64 businessId, qint64 version)
{
    QSqlQuery& q = store.runKept(QStringLiteral("INSERT OR IGNORE INTO sync_restated (business_id, version) VALUES (?,?)"),
                                 {businessId, version});
    const bool ok = q.isActive();
    q.finish();
    return ok;
}

QString restatedTerm()
{
    // By the version alone, which the feed's index holds: the reader's own records are passed
    // over without their rows read.
    return QStringLiteral("EXISTS (SELECT 1 FROM sync_restated s WHERE s.business_id = r.business_id "
                          "AND s.version = r.version)");
}

bool noteWriter(Store& store, qint64 businessId, const QString& recordType, const QString& id, bool member,
                bool deleted)
{
    QSqlQuery& q = store.runKept(member && !deleted
                                     ? QStringLiteral("INSERT OR IGNORE INTO sync_stated_figures (business_id, "
                                                      "record_type, record_id) VALUES (?,?,?)")
                                     : QStringLiteral("DELETE FROM sync_stated_figures WHERE business_id = ? AND "
                                                      "record_type = ? AND record_id = ?"),
                                 {businessId, recordType, id});
    const bool ok = q.isActive();
    q.finish();
    return ok;
}

QList<Document> documentsOf(Store& store, qint64 businessId, const QString& recordType, const QJsonObject& payload)
{
    QList<Document> documents;
    const auto add = [&documents](const QString& type, const QString& id) {
        if (!id.isEmpty() && !documents.contains(Document{type, id}))
            documents.append({type, id});
    };
    if (recordType == QLatin1String("account_transactions")) {
        const QString reference = textOf(payload, "reference");
        if (reference.isEmpty())
            return documents;
        if (isReturnMoney(textOf(payload, "type"))) {
            // A refund lowers the paid amount its return takes off the return's document.
            for (const auto& [returns, field, type] :
                 {std::tuple{"sale_returns", "sale_invoice", "sales"},
                  std::tuple{"purchase_returns", "purchase_invoice", "purchases"}}) {
                const QJsonObject held = Meetings::heldRecord(store, businessId, QLatin1String(returns), reference);
                if (!held.isEmpty())
                    add(QLatin1String(type), textOf(held.value(QStringLiteral("payload")).toObject(), field));
            }
            return documents;
        }
        for (const char* type : {"sales", "purchases"})
            add(QLatin1String(type), ownerOf(store, businessId, QLatin1String(type), reference, QString()));
    } else if (recordType == QLatin1String("due_settlements")) {
        const QString kind = textOf(payload, "document_type");
        add(kind == QLatin1String("purchase") ? QStringLiteral("purchases") : QStringLiteral("sales"),
            textOf(payload, "document_id"));
    } else if (Movements::isMovementType(recordType)) {
        // A return's goods brought back make it count.
        static const QRegularExpression returned(QStringLiteral("^(Sale|Purchase) Return \\S+ / (\\S+)$"));
        const QRegularExpressionMatch m = returned.match(textOf(payload, "note"));
        if (m.hasMatch())
            add(m.captured(1) == QLatin1String("Sale") ? QStringLiteral("sales") : QStringLiteral("purchases"), m.captured(2));
    } else if (recordType == QLatin1String("sale_returns")) {
        add(QStringLiteral("sales"), textOf(payload, "sale_invoice"));
    } else if (recordType == QLatin1String("purchase_returns")) {
        add(QStringLiteral("purchases"), textOf(payload, "purchase_invoice"));
    }
    return documents;
}

bool restateHeld(Store& store, qint64 businessId, const Document& document, qint64* version, const QString& stamp)
{
    if (!isMarked(store, businessId, document.type, document.id))
        return true;
    const QJsonObject held = Meetings::heldRecord(store, businessId, document.type, document.id);
    if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return true;
    const QJsonObject copy = held.value(QStringLiteral("payload")).toObject();
    const QJsonObject restated = stated(store, businessId, document.type, document.id, copy);
    if (sameFigures(copy, restated))
        return true;
    // Its content stays as it was: only its figures moved, under a version of their own.
    QSqlQuery& q = store.runKept(QStringLiteral("UPDATE sync_records SET payload = ?, version = ?, updated_at = ? "
                                                "WHERE business_id = ? AND record_type = ? AND record_id = ?"),
                                 {compactJson(restated), *version + 1, stamp, businessId, document.type, document.id});
    const bool ok = q.isActive();
    q.finish();
    if (!ok)
        return false;
    ++*version;
    return noteRestated(store, businessId, *version);
}

} // namespace Standin::Figures
