#include "core/recordcodes.h"

#include <QStringList>

namespace RecordCodes {

namespace {

struct CodedKind
{
    const char* kind;
    const char* wire;
    const char* codeField;
    std::initializer_list<const char*> names;
    std::initializer_list<const char*> written; // what a person wrote of it
};

const CodedKind kCodedKinds[] = {
    {"customer", "customers", "customer_id", {"customer", "customers"}, {"name", "phone"}},
    {"supplier", "suppliers", "supplier_id", {"supplier", "suppliers"}, {"name", "phone"}},
    {"item", "items", "item_code", {"item", "items", "product", "products"}, {"name", "sku"}},
    {"job", "jobsheets", "job_id", {"job", "jobs", "jobsheet", "jobsheets"},
     {"customer_id", "job_date", "problem", "advance"}},
    {"device", "devices", "device_id", {"device", "devices"}, {"customer_id", "brand", "model", "imei", "serial_no"}},
};

const CodedKind* codedKind(const QString& name)
{
    const QString type = name.trimmed().toLower();
    for (const CodedKind& k : kCodedKinds) {
        if (type == QLatin1String(k.kind))
            return &k;
        for (const char* alias : k.names) {
            if (type == QLatin1String(alias))
                return &k;
        }
    }
    return nullptr;
}

} // namespace

QString kind(const QString& recordType)
{
    const CodedKind* k = codedKind(recordType);
    return k ? QLatin1String(k->kind) : QString();
}

QString wireType(const QString& kindName)
{
    const CodedKind* k = codedKind(kindName);
    return k ? QLatin1String(k->wire) : QString();
}

QString codeField(const QString& kindName)
{
    const CodedKind* k = codedKind(kindName);
    return k ? QLatin1String(k->codeField) : QString();
}

QString identity(const QString& kindName, const QJsonObject& copy)
{
    const CodedKind* k = codedKind(kindName);
    if (!k)
        return {};
    QStringList parts{copy.value(QLatin1String(k->codeField)).toVariant().toString().trimmed()};
    for (const char* field : k->written)
        parts << copy.value(QLatin1String(field)).toVariant().toString().trimmed();
    return parts.join(QLatin1Char('|'));
}

QString nameOf(const QString& kindName, const QJsonObject& copy)
{
    const QString k = kind(kindName);
    if (k == QLatin1String("job"))
        return copy.value(QStringLiteral("problem")).toString().trimmed();
    if (k == QLatin1String("device"))
        return (copy.value(QStringLiteral("brand")).toString() + QLatin1Char(' ')
                + copy.value(QStringLiteral("model")).toString())
            .trimmed();
    return copy.value(QStringLiteral("name")).toString().trimmed();
}

} // namespace RecordCodes
