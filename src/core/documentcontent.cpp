#include "core/documentcontent.h"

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

QString serials(const QJsonObject& line)
{
    QStringList parts = text(line, "serial_no").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    parts.sort();
    return parts.join(QLatin1Char(','));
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
    const QString type = recordType.trimmed().toLower();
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
        QString product = text(line, "sku").toLower();
        if (product.isEmpty())
            product = text(line, "item_name").toLower();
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

bool sameContent(const QString& recordType, const QJsonObject& a, const QJsonObject& b)
{
    return signature(recordType, a) == signature(recordType, b);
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

QString meetingId(const QString& recordType, const QString& recordId, const QString& reason, qint64 base,
                  qint64 serverVersion)
{
    static const QUuid space(QStringLiteral("{0b7e4f2a-5c61-4d8e-a3b9-7f12c4e6d901}"));
    const QString type = kind(recordType).isEmpty() ? recordType.trimmed().toLower() : kind(recordType);
    const QString key = QStringLiteral("meeting:%1|%2|%3|%4|%5")
                            .arg(type, recordId, reason)
                            .arg(base < 0 ? -1 : base)
                            .arg(serverVersion);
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
