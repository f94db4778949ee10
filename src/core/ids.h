#pragma once

#include <QString>
#include <QUuid>

namespace Ids {

// 32 lower-case hex digits: a fresh UUID without braces and hyphens.
inline QString newHexId() { return QUuid::createUuid().toString(QUuid::Id128); }
// A hyphenated UUID without braces.
inline QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Parses a UUID in any of Qt's accepted forms; returns an empty string when the text is
// not a UUID. Use it wherever an id from outside becomes part of a file name or a path.
inline QString parsedUuid(const QString& text)
{
    const QUuid u = QUuid::fromString(text.trimmed());
    return u.isNull() ? QString() : u.toString(QUuid::WithoutBraces);
}

} // namespace Ids
