/*
 * Builds JSON array text by hand in a single string, with no JSON document in between; an empty
 * list gives "[]", and order and duplicates are kept.
 */
#include "data/jsonlists.h"

namespace JsonLists {

QString ofNumbers(const QList<int>& numbers)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QString::number(numbers.at(i));
    }
    return out + QLatin1Char(']');
}

QString ofTexts(const QStringList& texts)
{
    QString out;
    out.reserve(16 * texts.size() + 2);
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (const QChar c : texts.at(i)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                out += c;
            } else if (c.unicode() < 0x20) {
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
        out += QLatin1Char('"');
    }
    out += QLatin1Char(']');
    return out;
}

} // namespace JsonLists
