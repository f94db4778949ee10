/*
 * Writes a QVariantMap as compact JSON straight into a byte array, without building Qt's JSON
 * objects first. The inner writers append to one shared buffer and return false at the first key
 * or value they do not handle, however deep it lies. utf8FromMap then drops that buffer and has
 * QJsonDocument write the whole map, so its callers don't receive a half-written text. Since
 * either path may serve a map, a change to the direct one has to stay in step with what Qt writes.
 */
#include "data/sync/compactjson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

namespace CompactJson {

namespace {

// Takes a value from 0 to 15 and gives a lower-case digit.
char hexDigit(uint v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

char* writeEscapedUnit(char* o, char16_t u)
{
    *o++ = '\\';
    *o++ = 'u';
    *o++ = hexDigit((u >> 12) & 0xf);
    *o++ = hexDigit((u >> 8) & 0xf);
    *o++ = hexDigit((u >> 4) & 0xf);
    *o++ = hexDigit(u & 0xf);
    return o;
}

// Qt's rules: quote, backslash and control characters escaped (the five with a short
// form by it), everything else as UTF-8; a lone surrogate becomes its \u escape. The text
// is written straight into room made for the longest outcome (six bytes a unit), which is
// cut back at the end.
void writeString(QByteArray& out, const QString& s)
{
    const qsizetype start = out.size();
    out.resize(start + 6 * s.size() + 2);
    // Taken after the resize, which may move the buffer. The loop writes through this pointer
    // without checking for room, so nothing in it may resize the array.
    char* const begin = out.data() + start;
    char* o = begin;
    *o++ = '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const end = p + s.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *o++ = char(u);
                continue;
            }
            *o++ = '\\';
            switch (u) {
            case u'"': *o++ = '"'; break;
            case u'\\': *o++ = '\\'; break;
            case 0x8: *o++ = 'b'; break;
            case 0xc: *o++ = 'f'; break;
            case 0xa: *o++ = 'n'; break;
            case 0xd: *o++ = 'r'; break;
            case 0x9: *o++ = 't'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hexDigit(u >> 4);
                *o++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *o++ = char(0xc0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u)) {
            // p already stands past the high half. The low half is taken only when it really
            // follows, as D83D DE00 gives the bytes F0 9F 98 80; any other unit is left for the
            // next round.
            if (p != end && QChar::isLowSurrogate(*p)) {
                const char32_t c = QChar::surrogateToUcs4(u, *p++);
                *o++ = char(0xf0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3f));
                *o++ = char(0x80 | ((c >> 6) & 0x3f));
                *o++ = char(0x80 | (c & 0x3f));
            } else {
                o = writeEscapedUnit(o, u);
            }
        } else if (QChar::isLowSurrogate(u)) {
            // A low half that follows its high half was consumed above, so one met here stands
            // alone.
            o = writeEscapedUnit(o, u);
        } else {
            *o++ = char(0xe0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        }
    }
    *o++ = '"';
    out.resize(start + (o - begin));
}

void writeInteger(QByteArray& out, qint64 v)
{
    // The longest qint64 takes 20 characters with its sign, so the conversion can't run out of
    // room. to_chars writes no terminating zero; the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end - digits);
}

void writeDouble(QByteArray& out, double d)
{
    // A whole number a double holds exactly (up to 2^53) is written as its digits, as Qt's
    // JSON writer does; "100000", not the "1e+05" of the general form.
    if (d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0 && !(d == 0.0 && std::signbit(d))) {
        // Negative zero is kept away from this branch because the cast would drop its sign.
        // Infinity and NaN fail the test too and end as null below.
        writeInteger(out, qint64(d));
        return;
    }
    if (qIsFinite(d))
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    else
        out += "null";
}

// Declared ahead because lists and maps hold values that can be lists and maps again.
bool writeValue(QByteArray& out, const QVariant& v);

bool writeList(QByteArray& out, const QVariantList& list)
{
    out += '[';
    bool first = true;
    for (const QVariant& item : list) {
        if (!first)
            out += ',';
        first = false;
        if (!writeValue(out, item))
            return false;
    }
    out += ']';
    return true;
}

// A key of printable ASCII without quote or backslash, written as it stands: false for
// any other key, which Qt's path then writes.
bool writeKey(QByteArray& out, const QString& key)
{
    // One byte for each character, plus two quotes and the colon. When false is returned the
    // buffer keeps this room partly unfilled, so its content can't be used any more.
    const qsizetype start = out.size();
    out.resize(start + key.size() + 3);
    char* o = out.data() + start;
    *o++ = '"';
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f || u == u'"' || u == u'\\')
            return false;
        *o++ = char(u);
    }
    *o++ = '"';
    *o++ = ':';
    return true;
}

// The two maps merged in key order, `over` winning where both hold a key.
bool writeMerged(QByteArray& out, const QVariantMap& base, const QVariantMap& over)
{
    out += '{';
    bool first = true;
    auto write = [&](const QString& key, const QVariant& value) {
        if (!first)
            out += ',';
        first = false;
        return writeKey(out, key) && writeValue(out, value);
    };
    // A QVariantMap iterates in ascending key order, so one walk along both maps is enough. A base
    // of a=1, c=3 under an overlay of b=2, c=9 gives a=1, b=2, c=9.
    auto b = base.cbegin();
    auto o = over.cbegin();
    while (b != base.cend() || o != over.cend()) {
        bool ok = false;
        // The base goes first only while its key is strictly smaller or the overlay is used up; in
        // the other case the overlay still has an entry.
        if (o == over.cend() || (b != base.cend() && b.key() < o.key())) {
            ok = write(b.key(), b.value());
            ++b;
        } else {
            if (b != base.cend() && !(o.key() < b.key()))
                ++b; // the same key: the overlay's value is written
            ok = write(o.key(), o.value());
            ++o;
        }
        if (!ok)
            return false;
    }
    out += '}';
    return true;
}

bool writeObject(QByteArray& out, const QVariantMap& map)
{
    out += '{';
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out += ',';
        first = false;
        if (!writeKey(out, it.key()) || !writeValue(out, it.value()))
            return false;
    }
    out += '}';
    return true;
}

// The value as QJsonValue::fromVariant turns it into JSON.
bool writeValue(QByteArray& out, const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += "null";
        return true;
    case QMetaType::Bool:
        out += v.toBool() ? "true" : "false";
        return true;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        writeInteger(out, v.toLongLong());
        return true;
    case QMetaType::ULongLong:
        // Values up to the qint64 maximum keep all their digits. Larger ones go through a double
        // and may be rounded: 2^64 - 1 becomes 2^64.
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
            writeInteger(out, v.toLongLong());
            return true;
        }
        writeDouble(out, v.toDouble());
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        writeDouble(out, v.toDouble());
        return true;
    case QMetaType::QString:
        writeString(out, v.toString());
        return true;
    case QMetaType::QStringList: {
        out += '[';
        bool first = true;
        for (const QString& s : v.toStringList()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, s);
        }
        out += ']';
        return true;
    }
    case QMetaType::QVariantList:
        return writeList(out, v.toList());
    case QMetaType::QVariantMap:
        return writeObject(out, v.toMap());
    // Types not listed, such as QDateTime or QVariantHash, are left to Qt's conversion by way of
    // the false result.
    default:
        return false;
    }
}

} // namespace

// Appends to what out already holds. On false, part of the text has been added, so the caller must
// discard it or cut it back.
bool writeMap(const QVariantMap& map, QByteArray& out)
{
    return writeObject(out, map);
}

QByteArray utf8FromMap(const QVariantMap& map)
{
    QByteArray out;
    out.reserve(1024);
    if (writeMap(map, out))
        return out;
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

QByteArray utf8FromMap(const QVariantMap& map, const QVariantMap& overlay)
{
    if (overlay.isEmpty())
        return utf8FromMap(map);
    QByteArray out;
    out.reserve(1024);
    if (writeMerged(out, map, overlay))
        return out;
    // Inserting over the copy replaces the values of shared keys, the same rule that writeMerged
    // follows.
    QVariantMap merged = map;
    for (auto it = overlay.cbegin(); it != overlay.cend(); ++it)
        merged.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject::fromVariantMap(merged)).toJson(QJsonDocument::Compact);
}

QString fromMap(const QVariantMap& map)
{
    // A lone surrogate survives this conversion because it was written as a plain ASCII escape.
    return QString::fromUtf8(utf8FromMap(map));
}

} // namespace CompactJson
