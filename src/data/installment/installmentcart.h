#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The cart a contract keeps with it (`items_json`, a JSON array of line objects), read as
// the documents and the agreement snapshots need it.
struct InstallmentCartLine
{
    QString name;
    QString sku;
    QString serial; // several serials joined by ", "
    QString warranty;
    QString unit;
    double qty = 0;
    double price = 0;
    double total = 0; // price × qty when the stored total is below 0.0001
};

// Anything that is not a JSON array gives no lines; an element that is not an object reads
// as one without keys.
inline QList<InstallmentCartLine> installmentCartLines(const QString& itemsJson)
{
    QList<InstallmentCartLine> lines;
    const QJsonArray elements = QJsonDocument::fromJson(itemsJson.toUtf8()).array();
    for (const QJsonValue& element : elements) {
        const QJsonObject o = element.toObject();
        InstallmentCartLine line;
        line.name = o.value(QLatin1String("item_name")).toVariant().toString();
        line.sku = o.value(QLatin1String("sku")).toVariant().toString();
        line.unit = o.value(QLatin1String("sale_unit_short")).toVariant().toString();
        line.warranty = o.value(QLatin1String("warranty_label")).toVariant().toString();
        const QJsonValue serials = o.value(QLatin1String("serials"));
        if (serials.isArray()) {
            QStringList parts;
            for (const QJsonValue& s : serials.toArray())
                parts << s.toVariant().toString();
            line.serial = parts.join(QStringLiteral(", "));
        } else {
            line.serial = serials.toVariant().toString();
        }
        line.qty = o.value(QLatin1String("qty")).toVariant().toDouble();
        line.price = o.value(QLatin1String("unit_price")).toVariant().toDouble();
        line.total = o.value(QLatin1String("line_total")).toVariant().toDouble();
        if (line.total < 0.0001)
            line.total = line.price * line.qty;
        lines.append(line);
    }
    return lines;
}
