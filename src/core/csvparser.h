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

} // namespace Csv
