/*
 * Turns report headers, rows and totals into CSV and gets them onto disk. A finished list takes
 * the short path: rowsFile or tableFile builds the bytes in memory, askPath chooses the name,
 * saveAndTell writes them and reports the outcome. A long export goes through FileWriter instead:
 * open first, then addLine with a flush now and then, and commit or discard at the end. Both paths
 * share options() and addLine, which keeps their lines alike.
 */
#include "pages/reports/reportcsv.h"

#include "pages/reports/reportcells.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>

namespace ReportCsv {

// Starts from the list pages' CSV options and fixes three of them for reports; anything else set
// there carries over, so a change to the list pages can reach these files too.
CsvWriter::Options options()
{
    CsvWriter::Options o = ListPageKit::csvOptions();
    o.byteOrderMark = true;
    o.lineEnd = CsvWriter::LineEnd::CrLf;
    o.quoting = CsvWriter::Quoting::Always;
    return o;
}

void addLine(CsvWriter& writer, const QStringList& cells, int columns)
{
    addLine(writer, cells, columns, UiStyle::currentCurrencyFormat().symbol);
}

void addLine(CsvWriter& writer, const QStringList& cells, int columns, const QString& currencySymbol)
{
    for (int c = 0; c < columns; ++c) {
        // value() gives an empty string past the end of the list, where at() would assert on a
        // short row.
        const QString v = cells.value(c);
        double ignored = 0;
        // Trimming serves the test only: " -2 " counts as a number yet is written with its spaces.
        // The parsed value is dropped, since the cell keeps the digits and grouping it was shown
        // with.
        if (ReportCells::parseNumber(v.trimmed(), &ignored, currencySymbol))
            writer.numberText(v);
        else
            writer.text(v);
    }
    writer.endRow();
}

QString safeName(const QString& title)
{
    // The "+" makes one "_" of a whole run: "Sales / Returns" becomes "Sales_Returns", not
    // "Sales___Returns".
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\s]+"));
    QString s = title;
    return s.replace(unsafe, QStringLiteral("_"));
}

QString defaultFileName(const QString& title)
{
    // Both values go in through one arg() call, so a title that itself holds "%2" is not filled in
    // with the date.
    return QStringLiteral("%1_%2.csv").arg(safeName(title), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

// The headers set the width of the file: rows and totals are padded or cut to their number.
QByteArray rowsFile(const QStringList& headers, const QList<QStringList>& rows, const QStringList& totals)
{
    CsvWriter w(options());
    const int columns = headers.size();
    w.row(headers);
    for (const QStringList& r : rows)
        addLine(w, r, columns);
    if (!totals.isEmpty())
        addLine(w, totals, columns);
    return w.data();
}

QByteArray tableFile(const QTableWidget* table)
{
    CsvWriter w(options());
    const int columns = table->columnCount();
    QStringList headers;
    for (int c = 0; c < columns; ++c) {
        // A header or cell without an item is null here and becomes an empty text, so the cells
        // after it stay in their columns.
        const QTableWidgetItem* h = table->horizontalHeaderItem(c);
        headers.append(h ? h->text() : QString());
    }
    w.row(headers);
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* it = table->item(r, c);
            cells.append(it ? it->text() : QString());
        }
        addLine(w, cells, columns);
    }
    return w.data();
}

QString askPath(QWidget* parent, const QString& title)
{
    const QString start = defaultFileName(title);
    // The caption in the window's language, its words in that language's order: a file-like
    // title ("Business_Summary_Trend") is read as its words.
    const QString words = QString(title).replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString caption = LanguageManager::bengaliInForce()
                                ? LanguageManager::currentText(words) + QLatin1Char(' ')
                                      + LanguageManager::currentText(QStringLiteral("Export"))
                                : QStringLiteral("Export ") + title;
    QString path = Dialogs::getSaveFileName(parent, caption, start,
                                            QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return QString();
    // "sales.CSV" is kept as typed, while "sales.txt" becomes "sales.txt.csv".
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QLatin1String(".csv");
    return path;
}

bool saveAndTell(QWidget* parent, const QString& path, const QByteArray& bytes)
{
    // Written whole through a save file and committed: a full disk or a lost drive is a
    // failure the user hears of, never "Exported successfully".
    QString error;
    // The save file lives inside this lambda, so it is closed, and an uncommitted temporary file
    // removed, before a message box opens.
    const bool ok = [&] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            error = file.errorString();
            return false;
        }
        // The order matters: commit() runs only after a complete write, so a short write leaves an
        // existing file of that name alone.
        if (file.write(bytes) != bytes.size() || !file.commit()) {
            error = file.errorString();
            return false;
        }
        return true;
    }();
    if (!ok) {
        Dialogs::warning(parent, QStringLiteral("Export"), QStringLiteral("Could not write file:\n") + error);
        return false;
    }
    Dialogs::information(parent, QStringLiteral("Export"),
                         LanguageManager::currentText(QStringLiteral("Exported successfully:")) + QLatin1Char('\n')
                             + QFileInfo(path).absoluteFilePath());
    return true;
}

namespace {

CsvWriter::Options lineOptions()
{
    CsvWriter::Options o = options();
    o.byteOrderMark = false; // written once, at the head of the file
    return o;
}

} // namespace

FileWriter::FileWriter(const QString& path, const QString& currencySymbol)
    : m_file(path), m_lines(lineOptions()), m_symbol(currencySymbol)
{
}

// Must come before any addLine: it sets m_columns, which is 0 until then and would give lines
// without fields. The closing flush makes a header that cannot be written fail here rather than
// later.
bool FileWriter::open(const QStringList& headers)
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    if (options().byteOrderMark && m_file.write("\xEF\xBB\xBF", 3) != 3) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    m_columns = int(headers.size());
    m_lines.row(headers);
    return flush();
}

// Only adds to the lines held in memory; a long export has to call flush() from time to time to
// keep that small.
void FileWriter::addLine(const QStringList& cells)
{
    ReportCsv::addLine(m_lines, cells, m_columns, m_symbol);
}

// A failure sticks: later calls return at once, so m_error keeps the reason of the first one.
bool FileWriter::flush()
{
    if (m_failed)
        return false;
    const QByteArray bytes = m_lines.data();
    // The bytes are taken first, then a fresh writer replaces the old one; otherwise the next
    // flush would write the same lines again.
    m_lines = CsvWriter(lineOptions());
    if (m_file.write(bytes) != bytes.size()) {
        m_error = m_file.errorString();
        m_failed = true;
    }
    return !m_failed;
}

bool FileWriter::commit()
{
    if (!flush())
        return false;
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

// Cancelling has to precede commit(), which would otherwise put the partial file in place. Setting
// m_failed makes a later flush() or commit() return false, and the isOpen() test covers a file
// that was not opened or is already closed.
void FileWriter::discard()
{
    m_file.cancelWriting();
    m_failed = true;
    if (m_file.isOpen())
        m_file.commit(); // a cancelled save file removes its temporary file and writes nothing
}

// A missing or empty table is answered with a message before any path is asked for; a cancelled
// dialog ends without one. The table is read after the path is chosen.
void exportTable(QWidget* parent, const QTableWidget* table, const QString& title)
{
    if (!table || table->rowCount() == 0) {
        Dialogs::information(parent, QStringLiteral("Export"), QStringLiteral("There are no rows to export."));
        return;
    }
    const QString path = askPath(parent, title);
    if (!path.isEmpty())
        saveAndTell(parent, path, tableFile(table));
}

} // namespace ReportCsv
