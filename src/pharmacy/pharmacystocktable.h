#pragma once

#include "core/csvwriter.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The rows of the two pharmacy stock pages (Batch & Expiry, Medicine Alerts) as cells,
// without widgets: the page's table and its CSV export are both made from these, so what
// the file holds is what the screen shows. The export itself runs here too, on whatever
// connection and thread the caller gives it.
namespace Pharmacy::StockTable {

// How a cell is drawn: plain, in bold in the colour of its tone, or as a status pill.
enum class Look { Plain, Strong, Pill };

struct Cell
{
    QString text;                    // what a text cell shows (a pill's bare status word)
    double number = 0;               // a number cell's value, already rounded as shown
    bool isNumber = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    Look look = Look::Plain;
    QString tone;                    // the status word whose colour a Strong cell wears
};
using Row = QList<Cell>;
using RowFormat = std::function<Row(const QVariantMap&)>;

// The date part of a date or date-time text.
QString dateText(const QVariant& v);
// A number rounded half away from zero to `decimals` places (none when below 0).
double rounded(double value, int decimals);
Cell textCell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
Cell numberCell(double value, int decimals);

// The columns of a page and the column its table is sorted by.
struct Columns
{
    QStringList heads;
    int sortColumn = 0;
};

// Keys as Pharmacy::StockReads::batchPage gives them.
Columns batchExpiryColumns();
Row batchExpiryRow(const QVariantMap& row);
// Keys as Pharmacy::StockReads::alertPage gives them.
Columns alertColumns();
Row alertRow(const QVariantMap& row);

// The stock pages' CSV: a byte-order mark, every field quoted, LF line ends, numbers in
// their shortest form, status pills by their word.
CsvWriter::Options csvOptions(bool byteOrderMark = true);
void writeCsvHeads(CsvWriter& csv, const QStringList& heads);
void writeCsvRow(CsvWriter& csv, const Row& row);

// Rows handed over a chunk at a time, in the page's order; false stops the read.
using Chunk = std::function<bool(const QList<QVariantMap>& rows)>;
// Reads every row the page's filters keep on `db`, `chunkRows` at a time, into `each`;
// false (with `err`) when the read failed.
using ReadRows = std::function<bool(const QSqlDatabase& db, int chunkRows, const Chunk& each, QString* err)>;

struct ExportPlan
{
    Columns columns;
    ReadRows read;
    RowFormat format;
    int chunkRows = 1000;
};

enum class ExportOutcome { Written, Cancelled, ReadFailed, WriteFailed };

struct ExportResult
{
    ExportOutcome outcome = ExportOutcome::ReadFailed;
    int rows = 0;
    QString error;
};

// Writes the file at `path` chunk by chunk: the file appears, whole, only when every row
// is in; a stop, a failed read or a failed write leaves no file behind (and an older
// file of that name as it was). `stopped` is asked before each chunk and `progress` told
// the rows written after each.
ExportResult writeCsvFile(const QSqlDatabase& db, const QString& path, const ExportPlan& plan,
                          const std::function<bool()>& stopped, const std::function<void(int rows)>& progress);

} // namespace Pharmacy::StockTable
