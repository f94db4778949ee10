/*
 * Turns the row maps of the batch and alert reads into table cells, and writes such rows to a CSV
 * file chunk by chunk. A page and its export can share one formatting path: a columns function
 * gives the heads and the sort column, and the matching row function gives the cells in that same
 * order. The export takes both through its plan, together with the read that supplies the rows.
 * Numbers stay numbers inside a cell, already rounded, so that sorting and the file work on the
 * value and not on display text. No state is kept between calls.
 */
#include "pharmacy/pharmacystocktable.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace Pharmacy::StockTable {

// Keeps the first ten characters, which is the date part of an ISO value: "2026-03-31T08:15:00"
// becomes "2026-03-31". Null gives an empty string. Text in another format is cut at ten
// characters too, without any check.
QString dateText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().left(10);
}

namespace {

// Takes the cell by value and changes only look and tone, so it can wrap a text or a number cell
// without losing its alignment or its value.
Cell strongCell(Cell cell, const QString& tone)
{
    cell.look = Look::Strong;
    cell.tone = tone;
    return cell;
}

QString medicineWithStrength(const QVariantMap& row)
{
    const QString medicine = row.value(QStringLiteral("medicine")).toString();
    const QString strength = row.value(QStringLiteral("strength")).toString();
    return strength.isEmpty() ? medicine : QStringLiteral("%1  (%2)").arg(medicine, strength);
}

// The status text serves as both the words shown and the tone, so a changed status text changes
// the tone key as well.
Cell pillCell(const QString& status)
{
    Cell cell = textCell(status, Qt::AlignCenter);
    cell.look = Look::Pill;
    cell.tone = status;
    return cell;
}

// The heads are looked up at each call, in the language installed at that moment. The context must
// be the same one the QT_TRANSLATE_NOOP marks name, or the lookup finds nothing and the source
// text is shown.
QStringList translatedHeads(const char* context, std::initializer_list<const char*> heads)
{
    QStringList out;
    for (const char* head : heads)
        out << QCoreApplication::translate(context, head);
    return out;
}

} // namespace

// Rounds half away from zero by scaling to a whole number: 12.346 with 2 decimals becomes 1234.6,
// then 1235, then 12.35. Negative decimals mean "leave the value as it is". The scaled value has
// to fit a 64-bit integer, as llround gives no meaningful result beyond that.
double rounded(double value, int decimals)
{
    if (decimals < 0)
        return value;
    const double scale = std::pow(10.0, decimals);
    return double(std::llround(value * scale)) / scale;
}

Cell textCell(const QString& text, Qt::Alignment align)
{
    Cell cell;
    cell.text = text;
    cell.align = align;
    return cell;
}

// The rounding is applied to the stored number itself, so digits beyond `decimals` are gone for
// sorting and export too. The text is left unset; readers must test isNumber first.
Cell numberCell(double value, int decimals)
{
    Cell cell;
    cell.number = rounded(value, decimals);
    cell.isNumber = true;
    cell.align = Qt::AlignRight | Qt::AlignVCenter;
    return cell;
}

namespace {

// A quantity cell: as stored, to the thousandth a split strip or a dose is kept in (0.335
// stays 0.335, on the page and in its file).
Cell quantityCell(double value)
{
    return numberCell(value, 3);
}

} // namespace

// The order of the heads is a contract with batchExpiryRow, which fills its cells by position: a
// column added or moved here must be added or moved there. The trailing 4 is the sort column
// counted from zero, Expiry, whose ISO text sorts in date order.
Columns batchExpiryColumns()
{
    return {translatedHeads("PharmacyBatchExpiryPage",
                            {
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Medicine"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Generic"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Batch No"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Mfg"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Expiry"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Days Left"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Expiry State"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Batch Status"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Warehouse"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Sellable"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Quarantine"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Damaged"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Cost"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "MRP"),
                                QT_TRANSLATE_NOOP("PharmacyBatchExpiryPage", "Stock Value"),
                            }),
            4};
}

Row batchExpiryRow(const QVariantMap& row)
{
    const QString state = row.value(QStringLiteral("state")).toString();
    const QString status = row.value(QStringLiteral("status")).toString();
    const double good = row.value(QStringLiteral("qty_good")).toDouble();
    const double cost = row.value(QStringLiteral("purchase_price")).toDouble();
    return {
        strongCell(textCell(medicineWithStrength(row)), QString()),
        textCell(row.value(QStringLiteral("generic")).toString()),
        textCell(row.value(QStringLiteral("batch_no")).toString()),
        textCell(dateText(row.value(QStringLiteral("mfg_date")))),
        textCell(dateText(row.value(QStringLiteral("expiry_date")))),
        strongCell(numberCell(row.value(QStringLiteral("days_left")).toInt(), 0), state),
        pillCell(state),
        strongCell(textCell(status, Qt::AlignCenter), status),
        textCell(row.value(QStringLiteral("warehouse")).toString()),
        quantityCell(good),
        quantityCell(row.value(QStringLiteral("qty_quarantine")).toDouble()),
        quantityCell(row.value(QStringLiteral("qty_damaged")).toDouble()),
        numberCell(cost, 2),
        numberCell(row.value(QStringLiteral("mrp")).toDouble(), 2),
        numberCell(good * cost, 2),
    };
}

// alertRow fills its cells in this order, so both change together. Sort column 1 is Severity,
// compared as text; "High" comes before "Medium" alphabetically, which agrees with the order of
// the alert read.
Columns alertColumns()
{
    return {translatedHeads("PharmacyAlertsPage",
                            {
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Alert"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Severity"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Medicine"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Batch No"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Expiry"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Days Left"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Qty"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Min Stock"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Value at Risk"),
                                QT_TRANSLATE_NOOP("PharmacyAlertsPage", "Suggested Action"),
                            }),
            1};
}

// The days cell takes the alert type as its tone, the same as the pill in the first column. Days
// are kept as a variant because null has to be told apart from 0, a batch that expires today.
Row alertRow(const QVariantMap& row)
{
    const QString type = row.value(QStringLiteral("type")).toString();
    const QString severity = row.value(QStringLiteral("severity")).toString();
    const QVariant days = row.value(QStringLiteral("days"));
    return {
        pillCell(type),
        strongCell(textCell(severity, Qt::AlignCenter), severity),
        strongCell(textCell(medicineWithStrength(row)), QString()),
        textCell(row.value(QStringLiteral("batch_no")).toString()),
        textCell(row.value(QStringLiteral("expiry")).toString()),
        // A stock alert has no days left.
        days.isNull() ? textCell(QStringLiteral("—"), Qt::AlignCenter) : strongCell(numberCell(days.toInt(), 0), type),
        quantityCell(row.value(QStringLiteral("qty")).toDouble()),
        quantityCell(row.value(QStringLiteral("min_stock")).toDouble()),
        numberCell(row.value(QStringLiteral("risk")).toDouble(), 2),
        textCell(row.value(QStringLiteral("action")).toString()),
    };
}

// The byte order mark is a parameter because one file is put together from several writers: only
// the first, which holds the heads, may emit it. A mark from a later chunk would land in the
// middle of the data.
CsvWriter::Options csvOptions(bool byteOrderMark)
{
    CsvWriter::Options options;
    options.byteOrderMark = byteOrderMark;
    options.lineEnd = CsvWriter::LineEnd::Lf;
    options.quoting = CsvWriter::Quoting::Always;
    return options;
}

void writeCsvHeads(CsvWriter& csv, const QStringList& heads)
{
    for (const QString& head : heads)
        csv.text(head);
    csv.endRow();
}

void writeCsvRow(CsvWriter& csv, const Row& row)
{
    for (const Cell& cell : row) {
        if (cell.isNumber) {
            // The number as the cell holds it, in its shortest exact form: a money figure
            // of 12345.67 keeps its cents.
            const QString text = QString::number(cell.number, 'f', QLocale::FloatingPointShortest);
            // Counts the digits after the point so the writer neither pads nor cuts: "12345.67"
            // has its point at index 5 of 8 characters, giving 2 decimals, and "40" has no point,
            // giving 0. QString::number always uses '.', whatever the user's locale.
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            csv.number(cell.number, point >= 0 ? int(text.size() - point - 1) : 0);
            continue;
        }
        // A copy, since remove() edits in place and the cell is const. The bullet U+25CF and the
        // space it leaves are dropped, so "● Expired" is written as "Expired".
        QString text = cell.text;
        csv.text(text.remove(QChar(0x25CF)).trimmed());
    }
    csv.endRow();
}

namespace {

// A chunk in the order the page's table shows it: the table sorts what it is given by its
// sort column, keeping the read's order among equal cells.
void sortLikeThePage(QList<Row>& rows, int column)
{
    // The sort must be stable: the severity column holds many equal cells, and within them the
    // read's order by expiry or stock has to survive. Only the rows of one chunk are ordered here;
    // the order from chunk to chunk is the one the read delivers.
    std::stable_sort(rows.begin(), rows.end(), [column](const Row& a, const Row& b) {
        const Cell& x = a.at(column);
        const Cell& y = b.at(column);
        // Values are compared only when both cells are numbers, so 9 comes before 10. Otherwise
        // the texts are compared, case-sensitively and by character code.
        if (x.isNumber && y.isNumber)
            return x.number < y.number;
        return x.text.compare(y.text) < 0;
    });
}

} // namespace

ExportResult writeCsvFile(const QSqlDatabase& db, const QString& path, const ExportPlan& plan,
                          const std::function<bool()>& stopped, const std::function<void(int rows)>& progress)
{
    ExportResult result;
    const auto writeFailed = [&result](const QString& why) {
        result.outcome = ExportOutcome::WriteFailed;
        result.error = why;
        return result;
    };
    if (path.trimmed().isEmpty())
        return writeFailed(QStringLiteral("No output path selected."));
    // Written beside the chosen name and put in its place only once whole: nothing of a
    // stopped or failed export is left, and an older file of that name stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return writeFailed(file.errorString());
    {
        CsvWriter head(csvOptions(true));
        writeCsvHeads(head, plan.columns.heads);
        const QByteArray bytes = head.data();
        if (file.write(bytes) != bytes.size())
            return writeFailed(file.errorString());
    }
    const int width = int(plan.columns.heads.size());
    const int sortColumn = plan.columns.sortColumn;
    bool cancelled = false;
    QString writeError;
    QString readError;
    // Returning false from the callback ends the read without counting as a read failure, so the
    // reason is kept in `cancelled` or `writeError` for the checks below.
    const bool read = plan.read(
        db, plan.chunkRows,
        [&](const QList<QVariantMap>& chunk) {
            if (stopped && stopped()) {
                cancelled = true;
                return false;
            }
            QList<Row> rows;
            rows.reserve(chunk.size());
            for (const QVariantMap& row : chunk)
                rows.append(plan.format(row));
            // A sort column outside the heads leaves the read's order. The check is made against
            // the number of heads, so each formatted row needs at least that many cells.
            if (sortColumn >= 0 && sortColumn < width)
                sortLikeThePage(rows, sortColumn);
            CsvWriter csv(csvOptions(false));
            for (const Row& row : std::as_const(rows))
                writeCsvRow(csv, row);
            const QByteArray bytes = csv.data();
            if (file.write(bytes) != bytes.size()) {
                writeError = file.errorString();
                return false;
            }
            result.rows += int(rows.size());
            if (progress)
                progress(result.rows);
            return true;
        },
        &readError);
    // Checked before the read's own result, because a read that was ended by a failed write may
    // still report success.
    if (!writeError.isEmpty()) {
        file.cancelWriting();
        return writeFailed(writeError);
    }
    // `stopped` is asked once more, so a stop that arrives after the last chunk, or during a read
    // that delivered no rows, still prevents the file from being replaced.
    if (cancelled || (stopped && stopped())) {
        file.cancelWriting();
        result.outcome = ExportOutcome::Cancelled;
        return result;
    }
    if (!read) {
        file.cancelWriting();
        result.outcome = ExportOutcome::ReadFailed;
        result.error = readError;
        return result;
    }
    // The new file takes the chosen name only here. A write error that surfaces late, such as a
    // full disk on the final flush, makes commit() fail and is reported as a failed write.
    if (!file.commit())
        return writeFailed(file.errorString());
    result.outcome = ExportOutcome::Written;
    return result;
}

} // namespace Pharmacy::StockTable
