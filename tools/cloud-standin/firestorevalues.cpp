#include "firestorevalues.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

namespace Standin {
namespace FirestoreValues {
namespace {

QString invalid(const QString& context)
{
    return QStringLiteral("Invalid value at '%1'.").arg(context);
}

QString valueProblem(const QJsonValue& value, const QString& context)
{
    if (!value.isObject())
        return invalid(context);
    const QJsonObject typed = value.toObject();
    if (typed.size() != 1)
        return invalid(context) + QStringLiteral(" A value holds exactly one type.");
    const QString type = typed.begin().key();
    const QJsonValue content = typed.begin().value();

    if (type == QLatin1String("nullValue"))
        return content.isNull() || content.toString() == QLatin1String("NULL_VALUE") ? QString() : invalid(context);
    if (type == QLatin1String("booleanValue"))
        return content.isBool() ? QString() : invalid(context);
    if (type == QLatin1String("integerValue")) {
        bool ok = content.isDouble();
        if (content.isString())
            content.toString().toLongLong(&ok, 10);
        return ok ? QString() : invalid(context);
    }
    if (type == QLatin1String("doubleValue"))
        return content.isDouble() ? QString() : invalid(context);
    if (type == QLatin1String("stringValue") || type == QLatin1String("bytesValue")
        || type == QLatin1String("referenceValue"))
        return content.isString() ? QString() : invalid(context);
    if (type == QLatin1String("timestampValue")) {
        // The service takes RFC 3339 text; an empty text is refused like any other bad one.
        const QDateTime dt = QDateTime::fromString(content.toString(), Qt::ISODateWithMs);
        return content.isString() && dt.isValid() ? QString() : invalid(context);
    }
    if (type == QLatin1String("geoPointValue"))
        return content.isObject() ? QString() : invalid(context);
    if (type == QLatin1String("arrayValue")) {
        if (!content.isObject())
            return invalid(context);
        const QJsonValue values = content.toObject().value(QStringLiteral("values"));
        if (values.isUndefined())
            return QString();
        if (!values.isArray())
            return invalid(context);
        const QJsonArray list = values.toArray();
        for (int i = 0; i < list.size(); ++i) {
            const QString problem = valueProblem(list.at(i), QStringLiteral("%1.array_value.values[%2]").arg(context).arg(i));
            if (!problem.isEmpty())
                return problem;
        }
        return QString();
    }
    if (type == QLatin1String("mapValue")) {
        if (!content.isObject())
            return invalid(context);
        const QJsonValue fields = content.toObject().value(QStringLiteral("fields"));
        if (fields.isUndefined())
            return QString();
        if (!fields.isObject())
            return invalid(context);
        return fieldsProblem(fields.toObject(), context + QStringLiteral(".map_value.fields"));
    }
    return invalid(context) + QStringLiteral(" Unknown value type \"%1\".").arg(type);
}

} // namespace

QString fieldsProblem(const QJsonObject& fields, const QString& context)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key().isEmpty())
            return invalid(context) + QStringLiteral(" A field name is empty.");
        const QString problem = valueProblem(it.value(), QStringLiteral("%1[%2]").arg(context, it.key()));
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

} // namespace FirestoreValues
} // namespace Standin
