#pragma once

#include "core/csvwriter.h"

#include <QByteArray>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>

class QTableWidget;
class QWidget;

// The reports' CSV files: UTF-8 with a byte-order mark, every field quoted, CR LF after
// every line (the last too) on every system. A cell that reads as a number is written as
// shown; any other text goes through the writer's formula guard, so a customer named
// "=HYPERLINK(...)" cannot run in a spreadsheet while a stock of "-2" stays a number.
namespace ReportCsv {

CsvWriter::Options options();
// One line of exactly `columns` fields (missing cells empty, extra cells dropped).
void addLine(CsvWriter& writer, const QStringList& cells, int columns);
// The same with the currency sign given (for a report job's thread).
void addLine(CsvWriter& writer, const QStringList& cells, int columns, const QString& currencySymbol);

// A title as a file-name stem: every run of \ / : * ? " < > | or white space becomes "_".
QString safeName(const QString& title);
// "%1_%2.csv": the stem and today as yyyyMMdd.
QString defaultFileName(const QString& title);

// The header line, the rows and, when `totals` is not empty, the totals line.
QByteArray rowsFile(const QStringList& headers, const QList<QStringList>& rows, const QStringList& totals);
// What a table widget holds: its header texts, then every row it shows.
QByteArray tableFile(const QTableWidget* table);

// Asks where to save ("Export " + title, the download folder, CSV files); empty when the
// user cancelled. ".csv" is added unless the name ends with it in any letter case.
QString askPath(QWidget* parent, const QString& title);
// Writes `bytes` whole or not at all and tells the user which ("Export" boxes).
bool saveAndTell(QWidget* parent, const QString& path, const QByteArray& bytes);

// An export written line by line off the interface thread, in the same bytes rowsFile
// gives: the lines go to a temporary file beside the chosen one, which takes its name only
// once the last line is in and the file is committed. One that is dropped (cancelled,
// failed, or never committed) leaves nothing behind; a file of that name from before stays
// as it was.
class FileWriter
{
public:
    // `currencySymbol` as the window shows it, read on the interface thread beforehand.
    FileWriter(const QString& path, const QString& currencySymbol);
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens the temporary file and writes the byte-order mark and the header line; the
    // lines that follow have as many fields as the headers.
    bool open(const QStringList& headers);
    void addLine(const QStringList& cells);
    // Writes out the lines added since the last flush; false once a write failed.
    bool flush();
    // Flushes and puts the file in place of the chosen name.
    bool commit();
    // Throws away what was written.
    void discard();
    QString errorString() const { return m_error; }

private:
    QSaveFile m_file;
    CsvWriter m_lines;
    QString m_symbol;
    QString m_error;
    int m_columns = 0;
    bool m_failed = false;
};

void exportTable(QWidget* parent, const QTableWidget* table, const QString& title);

} // namespace ReportCsv
