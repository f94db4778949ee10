#include "standinwrites.h"

#include "standindocumentwork.h"
#include "standinmeetings.h"

#include <QJsonArray>
#include <QSet>
#include <QRegularExpression>

#include <cmath>

namespace Standin::Writes {

namespace {

QString writtenText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    if (v.isDouble())
        return QString::number(v.toInteger(), 10);
    return v.isString() ? v.toString().trimmed() : QString();
}

// The field a record of the type is found by on every device, beside its record id. A
// document's number is weighed with the device codes (standindevicecodes.h), a movement's id
// with the movements (standinmovements.h).
QString ownIdField(const QString& type)
{
    static const QHash<QString, QString> fields{
        {QStringLiteral("accounts"), QStringLiteral("firestore_id")},
        {QStringLiteral("account_transactions"), QStringLiteral("firestore_id")},
        {QStringLiteral("expenses"), QStringLiteral("firestore_id")},
        {QStringLiteral("loan_payments"), QStringLiteral("firestore_id")},
        {QStringLiteral("due_settlements"), QStringLiteral("sync_uid")},
        {QStringLiteral("partner_due_payments"), QStringLiteral("sync_uid")},
        {QStringLiteral("loans"), QStringLiteral("sync_uid")},
        {QStringLiteral("asset_additional_costs"), QStringLiteral("sync_uid")},
        // A product is found by its code on every device; a copy names no other id of its own.
        {QStringLiteral("products"), QStringLiteral("firestore_id")},
        {QStringLiteral("customers"), QStringLiteral("customer_id")},
        {QStringLiteral("suppliers"), QStringLiteral("supplier_id")},
    };
    return fields.value(type);
}

// The kind of money a document is paid in: a sale's (its returns', orders' and quotations'
// too) or a purchase's.
QString scopeOfDocument(const QString& type)
{
    static const QHash<QString, QString> scopes{
        {QStringLiteral("sales"), QStringLiteral("sale")},
        {QStringLiteral("sale_returns"), QStringLiteral("sale")},
        {QStringLiteral("sale_orders"), QStringLiteral("sale")},
        {QStringLiteral("quotations"), QStringLiteral("sale")},
        {QStringLiteral("purchases"), QStringLiteral("purchase")},
        {QStringLiteral("purchase_returns"), QStringLiteral("purchase")},
        {QStringLiteral("purchase_orders"), QStringLiteral("purchase")},
    };
    return scopes.value(type);
}

const QStringList& documentTypes()
{
    static const QStringList types{QStringLiteral("sales"),      QStringLiteral("sale_returns"),
                                   QStringLiteral("sale_orders"), QStringLiteral("quotations"),
                                   QStringLiteral("purchases"),  QStringLiteral("purchase_returns"),
                                   QStringLiteral("purchase_orders")};
    return types;
}

// The live document a number names, from the page or the server: its type and branch.
// `*device` is set to the device that wrote the document the server holds, and left empty
// for one of the page.
bool findDocument(Store& store, qint64 businessId, const QString& number, const PageDocuments& page,
                  const QStringList& types, PageDocument* found, QString* device = nullptr)
{
    if (number.isEmpty())
        return false;
    const auto inPage = page.constFind(number);
    if (inPage != page.cend() && types.contains(inPage->type)) {
        *found = *inPage;
        return true;
    }
    for (const QString& type : types) {
        const QJsonObject held = Meetings::heldRecord(store, businessId, type, number);
        if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
            continue;
        *found = {type, writtenText(held.value(QStringLiteral("payload")).toObject(), "branch_uuid").toLower()};
        if (device)
            *device = held.value(QStringLiteral("device_uuid")).toString();
        return true;
    }
    return false;
}

// The document a posting's reference names, as every device reads it: its number, or its
// number and anything after a hyphen (a payment taken on a later day, a collection).
bool postingDocument(Store& store, qint64 businessId, const QString& reference, const PageDocuments& page,
                     PageDocument* found, QString* number)
{
    static const QRegularExpression numbered(QStringLiteral("\\d$"));
    QString candidate = reference.trimmed();
    for (int tries = 0; !candidate.isEmpty() && tries < 8; ++tries) {
        if (numbered.match(candidate).hasMatch() && findDocument(store, businessId, candidate, page, documentTypes(), found)) {
            *number = candidate;
            return true;
        }
        const qsizetype hyphen = candidate.lastIndexOf(QLatin1Char('-'));
        if (hyphen <= 0)
            break;
        candidate.truncate(hyphen);
    }
    return false;
}

QString shown(const QString& text)
{
    return text.simplified().left(80);
}

QString businessRefusal(const QJsonObject& payload, qint64 businessId)
{
    const QString named = writtenText(payload, "business_id");
    if (named.isEmpty() || named == QLatin1String("default") || named == QLatin1String("default_business")
        || named == QString::number(businessId))
        return {};
    return QStringLiteral("This record names another business (%1).").arg(shown(named));
}

QString identityRefusal(const QString& type, const QString& recordId, const QJsonObject& payload)
{
    const QString field = ownIdField(type);
    if (field.isEmpty())
        return {};
    const QString named = writtenText(payload, field.toLatin1().constData());
    if (named.isEmpty() || named == recordId)
        return {};
    return QStringLiteral("A record travels under its own id: %1 names %2 as its %3.")
        .arg(shown(recordId), shown(named), field);
}

// What a settlement settles, fixed when it is written: a later copy sent again says the same.
// A part paid that no posting names (an order's advance at its conversion, a contract's down
// payment, an exchange's value) is written with its document, on its device.
QString settlementRefusal(Store& store, qint64 businessId, const RecordRights::RecordWrite& write,
                          const PageDocuments& page, const QString& device)
{
    if (write.exists) {
        for (const char* field : {"document_type", "document_id", "source", "partner_due_uid"}) {
            if (!write.written.contains(QLatin1String(field)))
                continue;
            if (writtenText(write.written, field) != writtenText(write.stored, field))
                return QStringLiteral("A settlement of a due is written once, for its document: this copy changes its %1.")
                    .arg(QLatin1String(field));
        }
    }
    const QJsonObject& settlement = write.exists && !write.written.contains(QStringLiteral("document_id")) ? write.stored
                                                                                                          : write.written;
    const QString kind = writtenText(settlement, "document_type").toLower();
    const QString number = writtenText(settlement, "document_id");
    const QStringList ofKind = kind == QLatin1String("purchase") ? QStringList{QStringLiteral("purchases")}
                                                                  : QStringList{QStringLiteral("sales")};
    PageDocument document;
    QString writer;
    if (!findDocument(store, businessId, number, page, ofKind, &document, &writer))
        return {};
    const QString branch = writtenText(write.written, "branch_uuid").toLower();
    if (!branch.isEmpty() && !document.branch.isEmpty() && branch != document.branch)
        return QStringLiteral("A settlement of %1 lies in its document's branch; this one names another.").arg(shown(number));
    static const QStringList withDocument{QLatin1String(RecordRights::DueSources::kOrderAdvance),
                                          QLatin1String(RecordRights::DueSources::kDownPayment),
                                          QLatin1String(RecordRights::DueSources::kExchange)};
    const QString source = writtenText(settlement, "source").toLower();
    if (!write.exists && withDocument.contains(source) && !writer.isEmpty() && writer != device
        && !DocumentWork::takesBackRefused(store, businessId, device, write))
        return QStringLiteral("A settlement of %1 from %2 is written with its document, by the device that made it.")
            .arg(shown(number), source);
    return {};
}

// Money under a document's number is that document's: of its kind of work, in its branch and
// into an account of that branch.
QString postingRefusal(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, const PageDocuments& page)
{
    const QJsonObject& posting = write.written;
    // A posting is its document's, of its kind of money: an edit changes its amount, account
    // or method, never what it was posted for (its number is given its own place after a
    // hyphen as it is made, the one change of it a device sends).
    if (write.exists) {
        const QString was = writtenText(write.stored, "reference");
        const QString now = writtenText(posting, "reference");
        if (posting.contains(QStringLiteral("reference")) && now != was && !now.startsWith(was + QLatin1Char('-')))
            return QStringLiteral("A posting is its document's: this copy moves it from %1 to %2.").arg(shown(was), shown(now));
        if (posting.contains(QStringLiteral("type")) && writtenText(posting, "type") != writtenText(write.stored, "type"))
            return QStringLiteral("A posting keeps the kind of money it was made as: this copy makes it %1.")
                .arg(shown(writtenText(posting, "type")));
    }
    PageDocument document;
    QString number;
    if (!postingDocument(store, businessId, writtenText(posting, "reference"), page, &document, &number))
        return {};
    const QString scope = RecordRights::readScope(QStringLiteral("account_transactions"), posting);
    const QString documentScope = scopeOfDocument(document.type);
    if ((scope == QLatin1String("sale") || scope == QLatin1String("purchase")) && scope != documentScope)
        return QStringLiteral("A posting under %1 is that document's money: a %2's, not a %3's.")
            .arg(shown(number), documentScope, scope);
    const QString branch = writtenText(posting, "branch_uuid").toLower();
    if (!branch.isEmpty() && !document.branch.isEmpty() && branch != document.branch)
        return QStringLiteral("A posting under %1 lies in its document's branch; this one names another.").arg(shown(number));
    const QString account = writtenText(posting, "account_firestore_id");
    const QJsonObject held = account.isEmpty() ? QJsonObject() : Meetings::heldRecord(store, businessId, QStringLiteral("accounts"), account);
    const QString accountBranch = writtenText(held.value(QStringLiteral("payload")).toObject(), "branch_uuid").toLower();
    if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool() && !accountBranch.isEmpty()
        && !document.branch.isEmpty() && accountBranch != document.branch)
        return QStringLiteral("The money of %1 goes into an account of its branch; this posting names another branch's.")
            .arg(shown(number));
    return {};
}

// A return is of the document it took goods back from, from the day it is made.
QString returnRefusal(const RecordRights::RecordWrite& write)
{
    if (!write.exists)
        return {};
    for (const char* field : {"sale_invoice", "purchase_invoice"}) {
        if (write.written.contains(QLatin1String(field)) && writtenText(write.written, field) != writtenText(write.stored, field))
            return QStringLiteral("A return is of the document it took goods back from: this copy names %1.")
                .arg(shown(writtenText(write.written, field)));
    }
    return {};
}

// What the fresh goods an expiry exchange's lines hand out cost, as its record says them.
double exchangeCost(const QJsonObject& exchange)
{
    double cost = 0.0;
    for (const QJsonValue& v : exchange.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        cost += line.value(QStringLiteral("new_qty")).toVariant().toDouble()
                * line.value(QStringLiteral("unit_cost")).toVariant().toDouble();
    }
    return std::round(cost * 100.0) / 100.0;
}

// An exchange's own expense is written with it, for what the goods it handed out cost: the
// exchange the server holds, or the page carries (its expense goes out after it), says how
// much. A copy sent again with the amount it was taken at is that expense still.
QString expenseRefusal(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, const PageDocuments& page)
{
    const QString exchange = RecordRights::expenseExchange(write.written);
    if (exchange.isEmpty())
        return {};
    const double amount = write.written.value(QStringLiteral("amount")).toVariant().toDouble();
    if (write.exists && RecordRights::expenseExchange(write.stored) == exchange
        && (!write.written.contains(QStringLiteral("amount"))
            || std::fabs(amount - write.stored.value(QStringLiteral("amount")).toVariant().toDouble()) < 0.005))
        return {};
    double cost = 0.0;
    bool found = false;
    if (const auto inPage = page.constFind(exchange);
        inPage != page.cend() && inPage->type == QLatin1String("expiry_exchanges")) {
        cost = inPage->cost;
        found = true;
    } else {
        const QJsonObject held = Meetings::heldRecord(store, businessId, QStringLiteral("expiry_exchanges"), exchange);
        if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool()) {
            cost = exchangeCost(held.value(QStringLiteral("payload")).toObject());
            found = true;
        }
    }
    if (!found)
        return QStringLiteral("The expense of expiry exchange %1 is written with that exchange, which the server does not hold.")
            .arg(shown(exchange));
    if (std::fabs(amount - cost) >= 0.005)
        return QStringLiteral("The expense of expiry exchange %1 is what the goods it handed out cost (%2), not %3.")
            .arg(shown(exchange), QString::number(cost, 'f', 2), QString::number(amount, 'f', 2));
    return {};
}

} // namespace

void notePageRecord(PageDocuments* page, const QString& recordType, const QString& recordId, const QJsonObject& payload)
{
    const QString type = RecordRights::canonicalType(recordType);
    if (recordId.isEmpty())
        return;
    if (type == QLatin1String("expiry_exchanges")) {
        page->insert(recordId, {type, writtenText(payload, "branch_uuid").toLower(), exchangeCost(payload)});
        return;
    }
    if (!documentTypes().contains(type))
        return;
    page->insert(recordId, {type, writtenText(payload, "branch_uuid").toLower()});
}

namespace {

// A size of a product as every device finds it: by its SKU, else by its size and colour.
QString productSizeKey(const QJsonObject& size)
{
    const QString sku = size.value(QStringLiteral("sku")).toString().trimmed().toLower();
    return !sku.isEmpty() ? sku
                          : size.value(QStringLiteral("size")).toString().trimmed().toLower() + QLatin1Char('|')
            + size.value(QStringLiteral("color")).toString().trimmed().toLower();
}

// A product's sizes merge by their identities: a copy sent by a device that never received a
// size the server holds (a size is never taken off a product, only made inactive) does not
// take it off. Each size sent is the sender's; each held and not sent is kept as held.
QJsonArray mergedProductSizes(const QJsonArray& held, const QJsonArray& sent)
{
    QJsonArray merged = sent;
    QSet<QString> sentKeys;
    for (const QJsonValue& size : sent)
        sentKeys.insert(productSizeKey(size.toObject()));
    for (const QJsonValue& size : held) {
        if (!sentKeys.contains(productSizeKey(size.toObject())))
            merged.append(size);
    }
    return merged;
}

} // namespace

QJsonObject keptCopy(const RecordRights::RecordWrite& write, QJsonObject kept)
{
    const QString type = RecordRights::canonicalType(write.recordType);
    if (write.exists && !write.deleting && (type == QLatin1String("sale_returns") || type == QLatin1String("purchase_returns"))
        && write.stored.value(QStringLiteral("lines")).isArray())
        kept.insert(QStringLiteral("lines"), write.stored.value(QStringLiteral("lines")));
    if (write.exists && !write.deleting && type == QLatin1String("products")
        && write.stored.value(QStringLiteral("variants")).isArray())
        kept.insert(QStringLiteral("variants"), mergedProductSizes(write.stored.value(QStringLiteral("variants")).toArray(),
                                                            kept.value(QStringLiteral("variants")).toArray()));
    return kept;
}

QString refusal(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, const PageDocuments& page,
                const QString& device, bool expensesWork)
{
    if (write.deleting)
        return {};
    const QString type = RecordRights::canonicalType(write.recordType);
    if (QString why = businessRefusal(write.written, businessId); !why.isEmpty())
        return why;
    if (QString why = identityRefusal(type, write.recordId, write.written); !why.isEmpty())
        return why;
    if (type == QLatin1String("due_settlements"))
        return settlementRefusal(store, businessId, write, page, device);
    if (type == QLatin1String("account_transactions"))
        return postingRefusal(store, businessId, write, page);
    if (type == QLatin1String("sale_returns") || type == QLatin1String("purchase_returns"))
        return returnRefusal(write);
    if (type == QLatin1String("expenses") && !expensesWork)
        return expenseRefusal(store, businessId, write, page);
    return {};
}

} // namespace Standin::Writes
