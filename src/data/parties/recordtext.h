#pragma once

#include <QVariant>
#include <QVariantMap>

// How the customer, device and technician writes read a text of a record: a key given with
// empty text is stored as empty text, never as NULL; an absent key gives a NULL value.
namespace RecordText {

inline QVariant value(const QVariantMap& data, const QString& key, bool trimmed)
{
    const auto it = data.constFind(key);
    if (it == data.constEnd())
        return QVariant(QMetaType(QMetaType::QString));
    const QString text = trimmed ? it->toString().trimmed() : it->toString();
    // Qt binds a null text as NULL.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

} // namespace RecordText
