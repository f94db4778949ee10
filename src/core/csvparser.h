#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads comma-separated text into records. A quoted cell may hold commas, doubled quotes
// and line breaks (kept as written); CR LF, LF and a lone CR all end a record outside quotes; a byte-order
// mark at the start is dropped. A quote inside an unquoted cell is kept as a character.
// A quote that is opened and never closed does not swallow the rest of the file: that
// record is cut back to its own line, read with the quote as a character, and marked.
namespace Csv {

struct Record
{
    QStringList cells;
    int line = 0;       // the file line (from 1) the record starts on
    bool unclosedQuote = false;
};

QList<Record> parse(const QString& text);
// True when the record holds nothing but blanks.
bool isBlank(const Record& record);

// The same records as parse() gives for the whole text, read from text handed in a piece
// at a time, so a file is read without holding all of it: only the record being read (and,
// while a quote is open, the text since its start) is kept.
class Reader
{
public:
    // The next piece of the text.
    void feed(const QString& text);
    // No more text follows.
    void finish();
    // The next record; false when the text handed so far holds no whole record (feed more)
    // or when every record has been read (atEnd()).
    bool next(Record* record);
    bool atEnd() const;

private:
    bool scan();
    void startRecord();

    QString m_text;
    qsizetype m_pos = 0;      // where the scan goes on
    qsizetype m_start = 0;    // where the record being read starts
    int m_line = 1;
    int m_startLine = 1;
    bool m_final = false;
    bool m_begun = false;     // the byte-order mark looked for
    bool m_inRecord = false;
    Record m_record;
    QString m_cell;
    bool m_inQuotes = false;
    bool m_cellStart = true;
};

} // namespace Csv
