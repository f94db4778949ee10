#pragma once

#include <QString>
#include <QUuid>

namespace Ids {

// A fresh UUID laid out as version 7: the first 48 bits are the time in milliseconds
// since 1970 and the other 74 free bits are random, as a random UUID's are. Ids drawn
// one after another sort together, so an index over them takes each new one on its
// newest page instead of on a random page anywhere in it: a posting that draws a dozen
// ids writes a page or two of each such index, not a dozen.
QUuid newTimeOrderedUuid();
// Its 32 lower-case hex digits, and its hyphenated form without braces.
inline QString newTimeOrderedHexId() { return newTimeOrderedUuid().toString(QUuid::Id128); }
inline QString newTimeOrderedId() { return newTimeOrderedUuid().toString(QUuid::WithoutBraces); }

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
