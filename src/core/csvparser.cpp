#include "core/csvparser.h"

namespace Csv {

namespace {

// End of the physical line that starts at or after `pos`: the index of its line break
// (or the text's end), and where the next line starts.
void lineEnd(const QString& text, qsizetype pos, qsizetype* end, qsizetype* next)
{
    qsizetype i = pos;
    while (i < text.size() && text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('\r'))
        ++i;
    *end = i;
    if (i < text.size() && text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
        *next = i + 2;
    else
        *next = qMin(i + 1, text.size());
}

} // namespace

bool isBlank(const Record& record)
{
    for (const QString& c : record.cells) {
        if (!c.trimmed().isEmpty())
            return false;
    }
    return true;
}

QList<Record> parse(const QString& input)
{
    const QString text = input.startsWith(QChar(0xFEFF)) ? input.mid(1) : input;
    QList<Record> records;
    qsizetype pos = 0;
    int line = 1;
    const qsizetype n = text.size();
    while (pos < n) {
        Record rec;
        rec.line = line;
        const qsizetype start = pos;
        const int startLine = line;
        QString cur;
        bool inQuotes = false;
        bool cellStart = true;
        bool ended = false;
        qsizetype i = pos;
        while (i < n) {
            const QChar c = text.at(i);
            if (inQuotes) {
                if (c == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        cur += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    inQuotes = false;
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                    // A break inside quotes belongs to the cell, exactly as written.
                    ++line;
                    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                        cur += QStringLiteral("\r\n");
                        i += 2;
                    } else {
                        cur += c;
                        ++i;
                    }
                    continue;
                }
                cur += c;
                ++i;
                continue;
            }
            if (c == QLatin1Char(',')) {
                rec.cells << cur;
                cur.clear();
                cellStart = true;
                ++i;
                continue;
            }
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                i += (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
                ++line;
                ended = true;
                break;
            }
            if (c == QLatin1Char('"') && cellStart) {
                inQuotes = true;
                cellStart = false;
                ++i;
                continue;
            }
            cellStart = false;
            cur += c;
            ++i;
        }
        if (inQuotes) {
            // Never closed: read only the record's own line, quotes as characters.
            qsizetype end = 0;
            qsizetype next = 0;
            lineEnd(text, start, &end, &next);
            rec.cells = text.mid(start, end - start).split(QLatin1Char(','));
            rec.unclosedQuote = true;
            records << rec;
            pos = next;
            line = startLine + 1;
            continue;
        }
        rec.cells << cur;
        records << rec;
        pos = i;
        Q_UNUSED(ended);
    }
    return records;
}

} // namespace Csv
