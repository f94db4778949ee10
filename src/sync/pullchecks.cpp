#include "sync/pullchecks.h"

#include "core/money.h"
#include "data/databasemanager.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QVariantList>

#include <cmath>

namespace PullChecks {

namespace {

enum class FigureKind {
    Money,    // within kLargestAmount
    Quantity, // within Money::kMaxQuantity
    Rate,     // a unit conversion rate, within Money::kMaxConversionRate
    Whole,    // a whole number within kLargestWholeNumber either way
};

// The range of a whole-number column: the program reads counts, days, sequence numbers,
// flags and ids into an `int`, so a figure beyond it would be read as another number.
constexpr double kLargestWholeNumber = 2147483647.0;

enum class FigureSign {
    Any,         // a difference, a balance: either sign
    NotNegative, // never below zero
    NotNegativeInDocuments, // never below zero, except in stock movements and adjustments
};

struct FigureRule
{
    FigureKind kind;
    FigureSign sign;
};

// The figures pulled records carry, by field name, wherever they sit in the record.
const QHash<QString, FigureRule>& pulledFigureRules()
{
    static const QHash<QString, FigureRule> rules = [] {
        QHash<QString, FigureRule> m;
        const auto put = [&m](FigureKind kind, FigureSign sign, std::initializer_list<const char*> names) {
            for (const char* n : names)
                m.insert(QLatin1String(n), FigureRule{kind, sign});
        };
        put(FigureKind::Money, FigureSign::NotNegative,
            {"debit", "credit", "total", "subtotal", "sub_total", "grand_total", "total_amount", "paid", "paid_amount",
             "unit_price", "unit_cost", "price", "sale_price", "purchase_price", "wholesale_price", "mrp",
             "line_total", "discount", "discount_amount", "due_discount", "advance_applied", "tax", "tax_amount",
             "vat", "vat_amount", "shipping", "shipping_cost", "basic_salary", "salary", "purchase_cost"});
        put(FigureKind::Money, FigureSign::Any,
            {"amount", "due", "due_amount", "balance", "opening_balance", "line_value", "remaining_amount",
             "cost", "net_amount", "change_amount"});
        put(FigureKind::Quantity, FigureSign::NotNegativeInDocuments,
            {"qty", "quantity", "received_qty", "returned_qty"});
        put(FigureKind::Quantity, FigureSign::Any, {"qty_before", "qty_after", "stock", "min_stock", "opening_qty"});
        put(FigureKind::Rate, FigureSign::NotNegative, {"conversion_rate"});
        return m;
    }();
    return rules;
}

// The columns of the local tables by the kind of number they keep, read from their declared
// types as SQLite gives them affinity. Real columns are the money, quantities and rates of
// every module, the ones that came after the named rules above included. Whole-number
// columns are the counts, days, sequence numbers, flags, versions and ids: a name is one
// only where every table that has it declares it so, since a name that is text or real in
// another table may carry that there. Read from the open database once per file, so a
// module's new table is checked from its first pull.
struct PulledColumnKinds
{
    QSet<QString> real;
    QSet<QString> whole;
};

PulledColumnKinds columnKindsOf(const QSqlDatabase& db)
{
    PulledColumnKinds kinds;
    QSqlQuery tables(db);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")))
        return kinds;
    QStringList all;
    while (tables.next())
        all << tables.value(0).toString();
    QSet<QString> wholeSomewhere;
    QSet<QString> notWholeSomewhere;
    QSqlQuery columns(db);
    for (const QString& table : std::as_const(all)) {
        columns.prepare(QStringLiteral("SELECT name, UPPER(type) FROM pragma_table_info(?)"));
        columns.addBindValue(table);
        if (!columns.exec())
            continue;
        while (columns.next()) {
            const QString name = columns.value(0).toString();
            const QString type = columns.value(1).toString();
            if (type.contains(QLatin1String("INT"))) {
                wholeSomewhere.insert(name);
                continue;
            }
            notWholeSomewhere.insert(name);
            // The declared types SQLite gives real affinity.
            if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
                || type.contains(QLatin1String("DOUB")))
                kinds.real.insert(name);
        }
    }
    for (const QString& name : std::as_const(wholeSomewhere)) {
        if (!notWholeSomewhere.contains(name))
            kinds.whole.insert(name);
    }
    return kinds;
}

PulledColumnKinds localColumnKinds()
{
    static QMutex guard;
    static QString readFrom;
    static PulledColumnKinds kinds;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return {};
    const QMutexLocker lock(&guard);
    if (readFrom != dm.databasePath() || kinds.real.isEmpty()) {
        kinds = columnKindsOf(dm.database());
        readFrom = dm.databasePath();
    }
    return kinds;
}

// The rule of a field: its named rule, else the money bound of every real column, else the
// range of a whole-number column.
bool pulledFigureRule(const QString& key, const PulledColumnKinds& columns, FigureRule* rule)
{
    const auto named = pulledFigureRules().constFind(key);
    if (named != pulledFigureRules().cend()) {
        *rule = *named;
        return true;
    }
    // What a copy of a sale or a purchase says its figures' records summed to: no column
    // keeps them, yet the receiver's paid and due are figured from them. Each is money of
    // either sign (a purchase's postings sum below zero); how many records they hold is a
    // count.
    if (key.startsWith(QLatin1String("figures_"))) {
        *rule = key == QLatin1String("figures_records") ? FigureRule{FigureKind::Whole, FigureSign::NotNegative}
                                                        : FigureRule{FigureKind::Money, FigureSign::Any};
        return true;
    }
    if (columns.real.contains(key)) {
        *rule = FigureRule{FigureKind::Money, FigureSign::Any};
        return true;
    }
    if (columns.whole.contains(key)) {
        *rule = FigureRule{FigureKind::Whole, FigureSign::Any};
        return true;
    }
    return false;
}

// Record types whose quantities carry their direction in their sign.
bool quantitiesAreSigned(const QString& typeKey)
{
    return typeKey.contains(QLatin1String("stock_movement")) || typeKey.contains(QLatin1String("stock_adjustment"))
        || typeKey.contains(QLatin1String("variant"));
}

// An expiry exchange's expired-stock pool lists what it put in and what its cancel took
// back out, each quantity with its direction in its sign.
bool quantitiesSignedAt(const QString& typeKey, const QString* topKey)
{
    return topKey && *topKey == QLatin1String("pool") && typeKey.contains(QLatin1String("expiry_exchange"));
}

// Types whose `amount` is money paid out or in, never negative.
bool amountIsNeverNegative(const QString& typeKey)
{
    return typeKey.contains(QLatin1String("expense")) || typeKey.contains(QLatin1String("account_transaction"));
}

// Documents whose copy's paid amount the receiver makes again from its own records.
bool isMeetingEntry(const QString& typeKey)
{
    return typeKey == QLatin1String("sync_conflicts") || typeKey == QLatin1String("sync_conflict");
}

bool paidIsDerived(const QString& typeKey)
{
    return typeKey == QLatin1String("sales") || typeKey == QLatin1String("sale") || typeKey == QLatin1String("purchases")
        || typeKey == QLatin1String("purchase");
}

enum class PulledValue {
    Number,   // a number, or a text that reads whole as one ("12.50", "30", "NaN")
    NoFigure, // null, a flag, an empty text: the appliers read it as they always did
    Text,     // a text that is no number ("12abc", "1e3x")
};

// The value as a number. A text that is no number is not read as one: SQLite would keep it
// as text in the number column, and its sums read only its leading digits ("12abc" as 12).
PulledValue pulledFigureValue(const QVariant& value, double* out)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *out = value.toDouble();
        return PulledValue::Number;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return PulledValue::NoFigure;
        bool ok = false;
        *out = text.toDouble(&ok);
        return ok ? PulledValue::Number : PulledValue::Text;
    }
    default:
        return PulledValue::NoFigure;
    }
}

// A pulled text as a reason shows it: a hostile one may be long.
QString pulledTextShown(const QVariant& value)
{
    constexpr int kShown = 40;
    const QString text = value.toString().simplified();
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text;
}

QString pulledFigureText(double v)
{
    return QString::number(v, 'g', 17);
}

// Where a figure sits in a record: the keys and list places above it, written out only for
// a figure that is refused.
struct FigurePlace
{
    const FigurePlace* up = nullptr;
    const QString* key = nullptr;
    int index = 0; // 1-based place in a list, 0 for a map's key

    // The key of the record's own field this figure sits under.
    const QString* topKey() const
    {
        const FigurePlace* place = this;
        while (place->up && place->up->key)
            place = place->up;
        return place->key;
    }

    QString text() const
    {
        if (!key)
            return QString();
        const QString above = up ? up->text() : QString();
        const QString here = above.isEmpty() ? *key : above + QLatin1Char('.') + *key;
        return index > 0 ? QStringLiteral("%1[%2]").arg(here).arg(index) : here;
    }
};

QString checkPulledFigure(const QString& typeKey, const QString& key, const QVariant& value, const FigurePlace& place,
                          const PulledColumnKinds& columns)
{
    FigureRule found{};
    if (!pulledFigureRule(key, columns, &found))
        return QString();
    const FigureRule* rule = &found;
    const auto fieldText = [&] {
        const QString where = place.text();
        return where.isEmpty() ? key : where + QLatin1Char('.') + key;
    };
    double v = 0;
    switch (pulledFigureValue(value, &v)) {
    case PulledValue::NoFigure:
        return QString();
    case PulledValue::Text:
        return QStringLiteral("%1 is \"%2\", which is no number").arg(fieldText(), pulledTextShown(value));
    case PulledValue::Number:
        break;
    }
    if (!std::isfinite(v))
        return QStringLiteral("%1 is not a finite number").arg(fieldText());
    double limit = kLargestAmount;
    if (rule->kind == FigureKind::Quantity)
        limit = Money::kMaxQuantity;
    else if (rule->kind == FigureKind::Rate)
        limit = Money::kMaxConversionRate;
    else if (rule->kind == FigureKind::Whole)
        limit = kLargestWholeNumber;
    if (std::fabs(v) > limit)
        return QStringLiteral("%1 is %2, beyond the largest figure this program keeps (%3)")
            .arg(fieldText(), pulledFigureText(v), pulledFigureText(limit));
    if (rule->kind == FigureKind::Whole && std::floor(v) != v)
        return QStringLiteral("%1 is %2; it keeps a whole number").arg(fieldText(), pulledFigureText(v));
    bool mayBeNegative = rule->sign == FigureSign::Any;
    if (rule->sign == FigureSign::NotNegativeInDocuments)
        mayBeNegative = quantitiesAreSigned(typeKey) || quantitiesSignedAt(typeKey, place.topKey());
    if (key == QLatin1String("amount") && amountIsNeverNegative(typeKey))
        mayBeNegative = false;
    // A sale's or a purchase's paid amount is what its records make on the device that sent
    // it: a refund beyond the payments that stood there (the rest still on their way) reads
    // below zero. The receiver makes its own from the records it holds, so the copy's figure
    // is no reason to hold the document aside, for ever, with its returns waiting on it.
    if (key == QLatin1String("paid") && !place.key && paidIsDerived(typeKey))
        mayBeNegative = true;
    // And so is the copy of such a document a meeting's entry carries for each of its sides.
    if (key == QLatin1String("paid") && place.key && *place.key == QLatin1String("copy") && place.up && place.up->key
        && place.up->up && !place.up->up->key && isMeetingEntry(typeKey))
        mayBeNegative = true;
    // Below half a cent is rounding, not a sign.
    if (!mayBeNegative && v < -0.005)
        return QStringLiteral("%1 is %2; a %3 record never carries it below zero").arg(fieldText(), pulledFigureText(v), typeKey);
    return QString();
}

QString checkPulledFigures(const QString& typeKey, const QVariantMap& map, const FigurePlace& where, int depth,
                           const PulledColumnKinds& columns)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant& value = it.value();
        const int type = value.typeId();
        if (type == QMetaType::QVariantMap) {
            if (depth < 4) {
                const FigurePlace inner{&where, &it.key(), 0};
                const QString refusal = checkPulledFigures(typeKey, value.toMap(), inner, depth + 1, columns);
                if (!refusal.isEmpty())
                    return refusal;
            }
            continue;
        }
        if (type == QMetaType::QVariantList) {
            if (depth >= 4)
                continue;
            const QVariantList list = value.toList();
            for (int i = 0; i < list.size(); ++i) {
                if (list.at(i).typeId() != QMetaType::QVariantMap)
                    continue;
                const FigurePlace inner{&where, &it.key(), i + 1};
                const QString refusal = checkPulledFigures(typeKey, list.at(i).toMap(), inner, depth + 1, columns);
                if (!refusal.isEmpty())
                    return refusal;
            }
            continue;
        }
        const QString refusal = checkPulledFigure(typeKey, it.key(), value, where, columns);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

bool pulledBusinessUnset(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

} // namespace

QString figureRefusal(const QString& typeKey, const QVariantMap& row)
{
    const QString type = typeKey.trimmed().toLower();
    // Settings and roles hold texts by key, not figures.
    if (type == QLatin1String("settings") || type == QLatin1String("branch_settings")
        || type == QLatin1String("branch_roles"))
        return QString();
    const QString problem = checkPulledFigures(type, row, FigurePlace(), 0, localColumnKinds());
    if (problem.isEmpty())
        return QString();
    return QStringLiteral("Refused a pulled %1 record: %2.").arg(typeKey, problem);
}

QString recordRefusal(const QString& typeKey, const QString& recordId, const QString& why)
{
    return QStringLiteral("Refused a pulled %1 record %2: %3.").arg(typeKey, recordId, why);
}

bool isRefusal(const QString& reason)
{
    // The texts of this file: "Refused a pulled <type> record: ...", "... record <id>: ...",
    // "Refused a pulled record of ...". A refusal that hangs on what this device holds (a
    // posting past its account's kept sum) names no record so, and is tried again.
    static const QRegularExpression refused(
        QStringLiteral("^Refused a pulled (record of |[^\\s:]+ record[ :])"));
    return refused.match(reason).hasMatch();
}

QString identityRefusal(const QString& typeKey, const QString& recordId, const QVariantMap& payload)
{
    // The field each type is found by here, which its record id is the value of.
    static const QHash<QString, QString> fields = [] {
        QHash<QString, QString> m;
        const auto put = [&m](const char* field, std::initializer_list<const char*> types) {
            for (const char* t : types)
                m.insert(QLatin1String(t), QLatin1String(field));
        };
        put("firestore_id", {"stock_movements", "stock_movement", "account_transactions", "account_transaction",
                             "accounts", "account", "expenses", "expense", "loan_payments"});
        put("sale_id", {"sales", "sale"});
        put("purchase_id", {"purchases", "purchase"});
        put("return_invoice", {"sale_returns", "sale_return", "purchase_returns", "purchase_return"});
        put("order_id", {"sale_orders", "sale_order", "purchase_orders", "purchase_order"});
        put("quotation_id", {"quotations", "quotation"});
        put("customer_id", {"customers", "customer"});
        put("supplier_id", {"suppliers", "supplier"});
        put("sync_uid", {"due_settlements", "partner_due_payments", "loans", "asset_additional_costs"});
        return m;
    }();
    const QString type = typeKey.trimmed().toLower();
    const QString field = fields.value(type);
    if (field.isEmpty())
        return {};
    const QString named = payload.value(field).toString().trimmed();
    if (named.isEmpty() || recordId.isEmpty() || named == recordId)
        return {};
    const bool movement = type.startsWith(QLatin1String("stock_movement"));
    return recordRefusal(typeKey, recordId,
                         QStringLiteral("it names the id of another %1 (%2)")
                             .arg(movement ? QStringLiteral("movement") : QStringLiteral("record"), pulledTextShown(named)));
}

QString businessRefusal(const QVariantMap& row, const QString& businessId)
{
    const QVariant named = row.value(QStringLiteral("business_id"));
    QString sent = named.typeId() == QMetaType::Double ? QString::number(named.toLongLong()) : named.toString();
    sent = sent.trimmed();
    const QString own = businessId.trimmed();
    if (pulledBusinessUnset(sent) || pulledBusinessUnset(own) || sent == own)
        return QString();
    return QStringLiteral("Refused a pulled record of business %1: this device keeps the books of business %2.")
        .arg(sent, own);
}

namespace {

// At least as many bytes as the value takes in compact JSON (a text's every character
// escaped to six, a number at its longest), or -1 for a kind of value it does not bound.
qsizetype pulledJsonSizeBound(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
        return 5;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return 32;
    case QMetaType::QString:
        return 6 * value.toString().size() + 2;
    case QMetaType::QVariantList: {
        qsizetype total = 2;
        for (const QVariant& element : value.toList()) {
            const qsizetype one = pulledJsonSizeBound(element);
            if (one < 0)
                return -1;
            total += one + 1;
        }
        return total;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qsizetype total = 2;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const qsizetype one = pulledJsonSizeBound(it.value());
            if (one < 0)
                return -1;
            total += 6 * it.key().size() + 4 + one;
        }
        return total;
    }
    default:
        return -1;
    }
}

} // namespace

QString sizeRefusal(const QVariantMap& payload, qsizetype* bytes)
{
    // Nearly every record is far below the limit: a bound says so without writing the
    // record out. Only a record near the limit is measured.
    const qsizetype bound = pulledJsonSizeBound(payload);
    if (bound >= 0 && bound <= kLargestRecordBytes) {
        if (bytes)
            *bytes = bound;
        return QString();
    }
    const qsizetype size = QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact).size();
    if (bytes)
        *bytes = size;
    if (size <= kLargestRecordBytes)
        return QString();
    return sizeRefusalText(size);
}

QString sizeRefusalText(qint64 bytes)
{
    return QStringLiteral("Refused a pulled record of %1 bytes: the server keeps at most %2 bytes a record.")
        .arg(bytes)
        .arg(kLargestRecordBytes);
}

} // namespace PullChecks
