#include "core/csvparser.h"

namespace Csv {

namespace {

// Text already read and no longer needed is dropped once it is this long.
constexpr qsizetype kKeptText = 1 << 16;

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

QList<Record> parse(const QString& text)
{
    Reader reader;
    reader.feed(text);
    reader.finish();
    QList<Record> records;
    Record record;
    while (reader.next(&record))
        records << record;
    return records;
}

void Reader::feed(const QString& text)
{
    if (m_start >= kKeptText) {
        m_text.remove(0, m_start);
        m_pos -= m_start;
        m_start = 0;
    }
    m_text += text;
}

void Reader::finish()
{
    m_final = true;
}

bool Reader::atEnd() const
{
    return m_final && !m_inRecord && m_pos >= m_text.size();
}

void Reader::startRecord()
{
    m_record = Record();
    m_record.line = m_line;
    m_start = m_pos;
    m_startLine = m_line;
    m_cell.clear();
    m_inQuotes = false;
    m_cellStart = true;
    m_inRecord = true;
}

bool Reader::next(Record* record)
{
    if (!m_begun) {
        // The mark can only be told from the first character of the text.
        if (m_text.isEmpty() && !m_final)
            return false;
        if (m_text.startsWith(QChar(0xFEFF)))
            m_pos = 1;
        m_begun = true;
    }
    if (!m_inRecord) {
        if (m_pos >= m_text.size())
            return false;
        startRecord();
    }
    if (!scan())
        return false;
    m_inRecord = false;
    *record = std::move(m_record);
    return true;
}

// Reads on in the record under way; true once it is whole. Where the text handed so far
// ends inside it (or where what follows decides how it reads), false: the scan goes on
// from there when more comes.
bool Reader::scan()
{
    const QString& text = m_text;
    const qsizetype n = text.size();
    qsizetype i = m_pos;
    while (i < n) {
        const QChar c = text.at(i);
        if (m_inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 >= n && !m_final) {
                    m_pos = i;
                    return false;
                }
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    m_cell += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                m_inQuotes = false;
                ++i;
                continue;
            }
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                if (c == QLatin1Char('\r') && i + 1 >= n && !m_final) {
                    m_pos = i;
                    return false;
                }
                // A break inside quotes belongs to the cell, exactly as written.
                ++m_line;
                if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                    m_cell += QStringLiteral("\r\n");
                    i += 2;
                } else {
                    m_cell += c;
                    ++i;
                }
                continue;
            }
            m_cell += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char(',')) {
            m_record.cells << m_cell;
            m_cell.clear();
            m_cellStart = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 >= n && !m_final) {
                m_pos = i;
                return false;
            }
            i += (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
            ++m_line;
            m_record.cells << m_cell;
            m_pos = i;
            return true;
        }
        if (c == QLatin1Char('"') && m_cellStart) {
            m_inQuotes = true;
            m_cellStart = false;
            ++i;
            continue;
        }
        m_cellStart = false;
        m_cell += c;
        ++i;
    }
    m_pos = i;
    if (!m_final)
        return false;
    if (m_inQuotes) {
        // Never closed: read only the record's own line, quotes as characters.
        qsizetype end = 0;
        qsizetype next = 0;
        lineEnd(text, m_start, &end, &next);
        m_record.cells = text.mid(m_start, end - m_start).split(QLatin1Char(','));
        m_record.unclosedQuote = true;
        m_pos = next;
        m_line = m_startLine + 1;
        return true;
    }
    m_record.cells << m_cell;
    return true;
}

} // namespace Csv
