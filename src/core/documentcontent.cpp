#include "core/documentcontent.h"

#include "core/restaurantordercopy.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>
#include <QUuid>

namespace DocumentContent {

namespace {

bool isPurchase(const QString& type)
{
    return type.startsWith(QLatin1String("purchase")) && !type.contains(QLatin1String("return"))
        && !type.contains(QLatin1String("order"));
}

QString money(const QJsonValue& v)
{
    return QString::number(v.toVariant().toDouble(), 'f', 2);
}

QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toString().trimmed();
}

// A line's product: its SKU, or its name where it has none.
QString productKey(const QJsonObject& line)
{
    const QString sku = text(line, "sku").toLower();
    return sku.isEmpty() ? text(line, "item_name").toLower() : sku;
}

QString serials(const QJsonObject& line)
{
    QStringList parts = text(line, "serial_no").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    parts.sort();
    return parts.join(QLatin1Char(','));
}

// A return's content: which return, and what it takes back of which product and unit.
QString returnSignature(const QJsonObject& copy)
{
    QStringList lines;
    const QJsonArray list = copy.value(QStringLiteral("lines")).toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject line = v.toObject();
        const QString product = productKey(line);
        lines << QStringLiteral("%1|%2|%3")
                     .arg(product, QString::number(line.value(QStringLiteral("qty")).toVariant().toDouble(), 'f', 3),
                          serials(line));
    }
    lines.sort();
    return QStringLiteral("return:") + text(copy, "return_invoice") + QLatin1Char('#') + lines.join(QLatin1Char(';'));
}

// What a copy says beyond the content every release weighs: its lines' size and colour and
// the unit they are sold or bought in (a copy that carries the keys, in line order of
// product), and the bin and the walk-in's name where it names them.
struct Keyed
{
    bool lines = false; // the copy carries its lines' variant and unit (kContentKeys)
    QString lineKeys;
    QHash<QString, QString> head; // key -> value, for the keys the copy carries
};

Keyed keyedOf(const QString& type, const QJsonObject& copy)
{
    Keyed k;
    const bool purchase = isPurchase(type);
    k.lines = copy.value(QLatin1String(kContentKeys)).toInt() >= 1;
    if (k.lines) {
        QStringList lines;
        for (const QJsonValue& v : copy.value(QStringLiteral("lines")).toArray()) {
            const QJsonObject line = v.toObject();
            const QString product = productKey(line);
            const double rate = line.value(QStringLiteral("conversion_rate")).toVariant().toDouble();
            lines << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(product, text(line, "variant_size").toLower(), text(line, "variant_color").toLower(),
                              text(line, purchase ? "purchase_unit_short" : "sale_unit_short").toLower(),
                              QString::number(rate > 0 ? rate : 1.0, 'f', 4));
        }
        lines.sort();
        k.lineKeys = lines.join(QLatin1Char(';'));
    }
    for (const char* key : {kWarehouseCode, kWalkInName}) {
        if (copy.contains(QLatin1String(key)))
            k.head.insert(QLatin1String(key), text(copy, key).toLower());
    }
    return k;
}

QString keyedText(const Keyed& k)
{
    QStringList parts;
    if (k.lines)
        parts << k.lineKeys;
    QStringList keys = k.head.keys();
    keys.sort();
    for (const QString& key : std::as_const(keys))
        parts << key + QLatin1Char('=') + k.head.value(key);
    return parts.join(QLatin1Char('#'));
}

// The content every release weighs: party, date, discount, notes and lines.
QString contentSignature(const QString& type, const QJsonObject& copy)
{
    const bool purchase = isPurchase(type);
    QStringList head;
    head << text(copy, purchase ? "supplier_id" : "customer_id")
         << text(copy, purchase ? "purchase_date" : "sale_date").left(10) << money(copy.value(QStringLiteral("discount")))
         << text(copy, "notes");
    if (purchase)
        head << text(copy, "invoice_no");
    QStringList lines;
    const QJsonArray list = copy.value(QStringLiteral("lines")).toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject line = v.toObject();
        const QString product = productKey(line);
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(product,
                          QString::number(line.value(QStringLiteral("qty")).toVariant().toDouble(), 'f', 3),
                          money(line.value(purchase ? QStringLiteral("unit_cost") : QStringLiteral("unit_price"))),
                          money(line.value(QStringLiteral("line_total"))),
                          QString::number(line.value(QStringLiteral("bonus_qty")).toVariant().toDouble(), 'f', 3),
                          serials(line));
    }
    lines.sort();
    return head.join(QLatin1Char('|')) + QLatin1Char('#') + lines.join(QLatin1Char(';'));
}

// A salary slip's content: whose and which month, and the payment it holds (its own mark, or
// the time it was paid where a copy of an earlier release names no mark).
QString payrollSignature(const QJsonObject& copy)
{
    const QString mark = text(copy, "payment_uid");
    return QStringLiteral("payroll:%1|%2|%3|%4|%5")
        .arg(text(copy, "employee_id"), text(copy, "month"), text(copy, "payment_status").toLower(),
             mark.isEmpty() ? text(copy, "paid_at") : mark, money(copy.value(QStringLiteral("net_salary"))));
}

} // namespace

bool isDocumentType(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("sale") || type == QLatin1String("sales") || type == QLatin1String("purchase")
        || type == QLatin1String("purchases");
}

QString signature(const QString& recordType, const QJsonObject& copy)
{
    if (meetingKind(recordType) == QLatin1String("payroll"))
        return payrollSignature(copy);
    // A loan met by its deletion is named by the loan alone: its copy, or a repayment of it.
    if (isLoanKind(recordType))
        return QStringLiteral("loan:") + (text(copy, "sync_uid").isEmpty() ? text(copy, "loan_ref") : text(copy, "sync_uid"));
    if (isRestaurantOrderKind(recordType))
        return RestaurantOrderCopy::signature(copy);
    if (!text(copy, "return_invoice").isEmpty())
        return returnSignature(copy);
    // A link of the document's part paid into no account: its place, the account it went
    // into and what it moved.
    if (!text(copy, "link_of").isEmpty())
        return QStringLiteral("link:%1#%2#%3")
            .arg(text(copy, "link_of"), text(copy, "account_firestore_id"),
                 QString::number(copy.value(QStringLiteral("credit")).toVariant().toDouble()
                                     - copy.value(QStringLiteral("debit")).toVariant().toDouble(),
                                 'f', 2));
    const QString type = recordType.trimmed().toLower();
    const QString keyed = keyedText(keyedOf(type, copy));
    return keyed.isEmpty() ? contentSignature(type, copy) : contentSignature(type, copy) + QStringLiteral("##") + keyed;
}

bool sameContent(const QString& recordType, const QJsonObject& a, const QJsonObject& b)
{
    const bool returns = !text(a, "return_invoice").isEmpty() || !text(b, "return_invoice").isEmpty();
    if (returns)
        return signature(recordType, a) == signature(recordType, b);
    const QString type = recordType.trimmed().toLower();
    if (contentSignature(type, a) != contentSignature(type, b))
        return false;
    // The keys a copy of an earlier release does not carry weigh only between copies that
    // both carry them.
    const Keyed one = keyedOf(type, a);
    const Keyed other = keyedOf(type, b);
    if (one.lines && other.lines && one.lineKeys != other.lineKeys)
        return false;
    for (auto it = one.head.cbegin(); it != one.head.cend(); ++it) {
        if (other.head.contains(it.key()) && other.head.value(it.key()) != it.value())
            return false;
    }
    return true;
}

QString kind(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    if (type == QLatin1String("sale") || type == QLatin1String("sales"))
        return QStringLiteral("sale");
    if (type == QLatin1String("purchase") || type == QLatin1String("purchases"))
        return QStringLiteral("purchase");
    return {};
}

QString meetingKind(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    if (type == QLatin1String("payroll") || type == QLatin1String("hr_payroll"))
        return QStringLiteral("payroll");
    if (isLoanKind(type))
        return QLatin1String(kLoanMeetingKind);
    if (isRestaurantOrderKind(type))
        return QLatin1String(RestaurantOrderCopy::kMeetingKind);
    return kind(type);
}

bool isLoanKind(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("loans") || type == QLatin1String("loan_payments")
        || type == QLatin1String(kLoanMeetingKind);
}

bool isRestaurantOrderKind(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("rst_orders") || type == QLatin1String(RestaurantOrderCopy::kMeetingKind);
}

QString meetingId(const QString& recordType, const QString& recordId, const QString& reason, qint64 base,
                  qint64 serverVersion, const QString& refusedRecord)
{
    static const QUuid space(QStringLiteral("{0b7e4f2a-5c61-4d8e-a3b9-7f12c4e6d901}"));
    const QString type = meetingKind(recordType).isEmpty() ? recordType.trimmed().toLower() : meetingKind(recordType);
    QString key = QStringLiteral("meeting:%1|%2|%3|%4|%5")
                      .arg(type, recordId, reason)
                      .arg(base < 0 ? -1 : base)
                      .arg(serverVersion);
    if (!refusedRecord.isEmpty())
        key += QLatin1Char('|') + refusedRecord;
    return QStringLiteral("conflict_%1_%2").arg(type, QUuid::createUuidV5(space, key).toString(QUuid::WithoutBraces));
}

QString sideSignature(const QString& recordType, const QJsonObject& side)
{
    const QString device = side.value(QStringLiteral("device_id")).toString().trimmed();
    if (side.value(QStringLiteral("deleted")).toBool())
        return device + QStringLiteral("|deleted");
    return device + QLatin1Char('|') + signature(recordType, side.value(QStringLiteral("copy")).toObject());
}

} // namespace DocumentContent
