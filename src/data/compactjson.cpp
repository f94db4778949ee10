/*
 * Turns a QVariantMap into compact JSON by appending bytes to one buffer, without building a
 * QJsonDocument for the types it knows. writeObject, writeList and writeValue call one another
 * down the nesting, and a false from one of them travels straight up, leaving the buffer half
 * written. writeMap hands that false to its caller, while fromMap drops the buffer and lets Qt's
 * own JSON classes convert the whole map instead.
 */
#include "data/compactjson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <limits>

namespace CompactJson {

namespace {

// Takes one value of 0 to 15: 9 gives '9' and 11 gives 'b'. Callers mask or shift first, since 16
// would already run past 'f'.
char hexDigit(uint v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

void writeEscapedUnit(QByteArray& out, char16_t u)
{
    out += '\\';
    out += 'u';
    out += hexDigit((u >> 12) & 0xf);
    out += hexDigit((u >> 8) & 0xf);
    out += hexDigit((u >> 4) & 0xf);
    out += hexDigit(u & 0xf);
}

// Qt's rules: quote, backslash and control characters escaped (the five with a short
// form by it), everything else as UTF-8; a lone surrogate becomes its \u escape.
void writeString(QByteArray& out, const QString& s)
{
    out += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const end = p + s.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            // 0x7f passes here as it is; only the quote, the backslash and what lies below 0x20
            // need escaping.
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case u'"': out += '"'; break;
            case u'\\': out += '\\'; break;
            case 0x8: out += 'b'; break;
            case 0xc: out += 'f'; break;
            case 0xa: out += 'n'; break;
            case 0xd: out += 'r'; break;
            case 0x9: out += 't'; break;
            default:
                out += 'u';
                out += '0';
                out += '0';
                out += hexDigit(u >> 4);
                out += hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            // Two bytes: 0xe9 gives 0xc3 and 0xa9.
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u)) {
            if (p != end && QChar::isLowSurrogate(*p)) {
                // Takes the low half too, so the loop does not meet it again as a lone surrogate.
                const char32_t c = QChar::surrogateToUcs4(u, *p++);
                out += char(0xf0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3f));
                out += char(0x80 | ((c >> 6) & 0x3f));
                out += char(0x80 | (c & 0x3f));
            } else {
                // The unit after the lone half is not taken; the next round writes it by its own
                // rule.
                writeEscapedUnit(out, u);
            }
        } else if (QChar::isLowSurrogate(u)) {
            writeEscapedUnit(out, u);
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    out += '"';
}

void writeDouble(QByteArray& out, double d)
{
    // The shortest digits that read back as the same double. Infinity and NaN have no JSON form
    // and become null.
    if (qIsFinite(d))
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    else
        out += "null";
}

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

// writeObject copies keys unescaped as Latin-1, which is right for printable ASCII without quote
// or backslash. Another key fails the whole write, so such a map goes through fromMap's fallback.
// An empty key passes.
bool plainKey(const QString& key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f || c == u'"' || c == u'\\')
            return false;
    }
    return true;
}

bool writeObject(QByteArray& out, const QVariantMap& map)
{
    out += '{';
    bool first = true;
    // QVariantMap runs in key order, so equal maps give equal text.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!plainKey(it.key()))
            return false;
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += it.key().toLatin1();
        out += "\":";
        if (!writeValue(out, it.value()))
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
        out += QByteArray::number(v.toLongLong());
        return true;
    case QMetaType::ULongLong:
        // Up to 9223372036854775807 the number is written exactly; a larger one goes through
        // double and may lose its last digits.
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
            out += QByteArray::number(v.toLongLong());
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
    // A date, a byte array, a hash or another type not listed is refused rather than written
    // differently from Qt.
    default:
        return false;
    }
}

} // namespace

// Appends to `out`. On false the bytes written so far stay in it, so the caller must discard them.
bool writeMap(const QVariantMap& map, QByteArray& out)
{
    return writeObject(out, map);
}

QString fromMap(const QVariantMap& map)
{
    QByteArray out;
    out.reserve(1024);
    if (writeMap(map, out))
        return QString::fromUtf8(out);
    // Starts again from the map; nothing of the partial buffer is used.
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace CompactJson
