/*
 * Translates between Firestore's typed JSON values and plain QVariant records, in both directions
 * and without keeping any state. Reading runs from the response bytes through documentRecord to a
 * pair of file-local functions that call each other for nested maps and arrays. Writing mirrors
 * this with fireStoreFieldsFromMap and toFirestoreValue, and ends in compact JSON. A round trip
 * can change types: an int comes back as a qlonglong and a null as an empty string.
 */
#include "cloud/firebaseclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

// Firestore's REST interface wraps every field in a typed value object; these are the
// only conversions between that form and the program's records.

namespace {

// Declared ahead because the map and value decoders recurse into each other.
QVariant firestoreValueToVariant(const QVariant& value);

QVariantMap firestoreFieldsToVariantMap(const QVariantMap& fieldsMap)
{
    QVariantMap result;
    for (auto it = fieldsMap.cbegin(); it != fieldsMap.cend(); ++it)
        result.insert(it.key(), firestoreValueToVariant(it.value()));
    return result;
}

QVariant firestoreValueToVariant(const QVariant& value)
{
    // A value that is not a map carries no type tag and passes through unchanged.
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    const QVariantMap map = value.toMap();

    if (map.contains(QStringLiteral("stringValue")))
        return map.value(QStringLiteral("stringValue"));
    // The number travels as decimal text, so {"integerValue": "42"} becomes 42. Text that does not
    // parse completely, such as "4x", becomes 0 rather than dropping the field.
    if (map.contains(QStringLiteral("integerValue"))) {
        bool ok = false;
        const qlonglong number = map.value(QStringLiteral("integerValue")).toString().toLongLong(&ok, 10);
        return QVariant::fromValue<qlonglong>(ok ? number : 0);
    }
    if (map.contains(QStringLiteral("doubleValue")))
        return map.value(QStringLiteral("doubleValue")).toDouble();
    if (map.contains(QStringLiteral("booleanValue")))
        return map.value(QStringLiteral("booleanValue")).toBool();
    if (map.contains(QStringLiteral("timestampValue"))) {
        const QString text = map.value(QStringLiteral("timestampValue")).toString();
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime::fromString(text, Qt::ISODate);
        // If neither parse succeeds the result is an invalid QDateTime, still stored under its
        // key, so readers must test isValid().
        return dt.toUTC();
    }
    if (map.contains(QStringLiteral("arrayValue"))) {
        // Firestore leaves out "values" for an empty array; the chained lookups then give an empty
        // list.
        const QVariantList values =
            map.value(QStringLiteral("arrayValue")).toMap().value(QStringLiteral("values")).toList();
        QVariantList result;
        result.reserve(values.size());
        for (const QVariant& element : values)
            result.append(firestoreValueToVariant(element));
        return result;
    }
    if (map.contains(QStringLiteral("mapValue"))) {
        const QVariantMap mapValue = map.value(QStringLiteral("mapValue")).toMap();
        if (mapValue.contains(QStringLiteral("fields")))
            return firestoreFieldsToVariantMap(mapValue.value(QStringLiteral("fields")).toMap());
        return mapValue;
    }
    // Null values and types without a branch above end here. The caller still inserts the invalid
    // QVariant, so the key exists in the record although it has no value.
    return QVariant();
}

} // namespace

QVariantMap FirebaseClient::toFirestoreValue(const QVariant& value) const
{
    QVariantMap typed;
    switch (value.typeId()) {
    case QMetaType::Bool:
        typed.insert(QStringLiteral("booleanValue"), value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Written as text because a JSON number loses precision beyond 53 bits; 42 becomes
        // {"integerValue": "42"}.
        typed.insert(QStringLiteral("integerValue"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
        typed.insert(QStringLiteral("doubleValue"), value.toDouble());
        break;
    case QMetaType::QVariantMap:
        typed.insert(QStringLiteral("mapValue"),
                     QVariantMap{{QStringLiteral("fields"), fireStoreFieldsFromMap(value.toMap())}});
        break;
    case QMetaType::QVariantList: {
        QVariantList values;
        const QVariantList list = value.toList();
        values.reserve(list.size());
        for (const QVariant& element : list)
            values.append(toFirestoreValue(element));
        typed.insert(QStringLiteral("arrayValue"), QVariantMap{{QStringLiteral("values"), values}});
        break;
    }
    case QMetaType::QString:
        typed.insert(QStringLiteral("stringValue"), value.toString());
        break;
    case QMetaType::QDateTime:
        // The Z in the pattern is literal text, so the conversion to UTC has to come first: 14:30
        // at UTC+2 is written as 12:30:00.000Z.
        typed.insert(QStringLiteral("timestampValue"),
                     value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        break;
    default:
        // Nulls, dates, byte arrays and the rest travel as their text, so that no field is
        // ever written as a Firestore null.
        typed.insert(QStringLiteral("stringValue"), value.toString());
        break;
    }
    return typed;
}

QVariantMap FirebaseClient::fireStoreFieldsFromMap(const QVariantMap& map) const
{
    QVariantMap fields;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        fields.insert(it.key(), toFirestoreValue(it.value()));
    return fields;
}

QByteArray FirebaseClient::documentBody(const QVariantMap& data) const
{
    return QJsonDocument(QJsonObject::fromVariantMap(fireStoreFieldsFromMap(data)))
        .toJson(QJsonDocument::Compact);
}

// For callers that already hold the bare fields map; unlike documentRecord, it adds no
// firestore_id.
QVariantMap FirebaseClient::parseFieldsObject(const QVariantMap& fieldsMap) const
{
    return firestoreFieldsToVariantMap(fieldsMap);
}

// Malformed JSON and a top-level array both give an empty map, with no separate error signal.
QVariantMap FirebaseClient::parseDocumentResponse(const QByteArray& responseData) const
{
    const QJsonDocument doc = QJsonDocument::fromJson(responseData);
    if (!doc.isObject())
        return QVariantMap();
    return documentRecord(doc.object());
}

QVariantMap FirebaseClient::documentRecord(const QJsonObject& obj) const
{
    QVariantMap record;
    if (obj.contains(QStringLiteral("fields")))
        record = firestoreFieldsToVariantMap(obj.value(QStringLiteral("fields")).toObject().toVariantMap());
    if (obj.contains(QStringLiteral("name"))) {
        // The document's id is the last part of its resource name:
        // "projects/p/databases/(default)/documents/items/abc" gives "abc". It is inserted after
        // the fields are decoded, so it replaces a stored field that is also called firestore_id.
        const QStringList segments =
            obj.value(QStringLiteral("name")).toString().split(QLatin1Char('/'), Qt::KeepEmptyParts);
        if (!segments.isEmpty())
            record.insert(QStringLiteral("firestore_id"), segments.last());
    }
    return record;
}

// Accepts a variant map or a QJsonValue holding an object; other input gives an empty map, so
// callers can look up keys without checking first.
QVariantMap FirebaseClient::toVariantMap(const QVariant& value) const
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == qMetaTypeId<QJsonValue>()) {
        const QJsonValue json = value.toJsonValue();
        if (json.isObject())
            return json.toObject().toVariantMap();
    }
    return QVariantMap();
}
