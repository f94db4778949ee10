#pragma once

#include <QString>
#include <QVariantMap>

// The compact JSON text of a payload map, exactly as
// QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact) gives
// it, written directly from the map. Every outbox row is stored this way; the detour
// through QJsonObject costs about ten times as much as the writing. Maps holding a value
// type this writer does not know (dates, byte arrays, JSON or CBOR values, hashes) or a
// key outside printable ASCII are handed to Qt, so the text never differs.
namespace CompactJson {

QString fromMap(const QVariantMap& map);

// The same text as UTF-8 bytes, without the trip through a QString.
QByteArray utf8FromMap(const QVariantMap& map);

// The text of `map` with the keys of `overlay` laid over it (an overlay value replaces the
// map's), written without copying the map.
QByteArray utf8FromMap(const QVariantMap& map, const QVariantMap& overlay);

// The direct writer alone: false, with `out` unspecified, when the map needs Qt's path.
bool writeMap(const QVariantMap& map, QByteArray& out);

} // namespace CompactJson
