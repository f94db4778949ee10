/*
 * Builds the rows in memory as one string and turns them into bytes only in data(), which save()
 * writes out. Text and number cells are encoded first and then pass through cell(), which places
 * the commas. endRow() closes the row, so a last row left unended has no line end and is missing
 * from rowCount().
 */
#include "core/csvwriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

bool formulaLead(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
        || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// After any run of apostrophes, does the text start like a formula? Apostrophes that
// already stand in front of such a text get one more, so reading back is exact.
bool needsGuard(const QString& value)
{
    int i = 0;
    while (i < value.size() && value.at(i) == QLatin1Char('\''))
        ++i;
    // Text of apostrophes alone needs no guard, since nothing follows them that could be a
    // formula.
    return i < value.size() && formulaLead(value.at(i));
}

} // namespace

CsvWriter::CsvWriter() : CsvWriter(Options()) {}

CsvWriter::CsvWriter(const Options& options) : m_options(options) {}

QString CsvWriter::encodeText(const QString& value, Quoting quoting)
{
    // The guard goes on before quoting, so it lands inside the quotes: =A1,B1 becomes "'=A1,B1".
    QString v = needsGuard(value) ? QLatin1Char('\'') + value : value;
    const bool quote = quoting == Quoting::Always || v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"'))
        || v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r'));
    if (!quote)
        return v;
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

QString CsvWriter::encodeNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString();
    // The bound also turns a negative count of decimals into 0; -0.004 with 2 decimals gives -0.00
    // here and leaves as 0.00.
    QString s = QString::number(value, 'f', qBound(0, decimals, 12));
    // -0.00 reads as a formula-looking minus for nothing; write it as zero.
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty())
        s.remove(0, 1);
    return s;
}

QString CsvWriter::restoreText(const QString& cell)
{
    // Takes off one apostrophe only where encodeText would have added one: ''=x gives back '=x,
    // while 'tis stays as it is.
    if (cell.startsWith(QLatin1Char('\'')) && needsGuard(cell))
        return cell.mid(1);
    return cell;
}

void CsvWriter::cell(const QString& encoded)
{
    if (m_rowOpen)
        m_text += QLatin1Char(',');
    m_text += encoded;
    // Set for an empty cell too, so the next cell still gets its comma and the columns stay
    // aligned.
    m_rowOpen = true;
}

CsvWriter& CsvWriter::text(const QString& value)
{
    // An empty cell quoted "always" still carries its quotes, so it reads as text.
    cell(encodeText(value, m_options.quoting));
    return *this;
}

CsvWriter& CsvWriter::number(double value, int decimals)
{
    // A negative count stands for the default in the options.
    cell(encodeNumber(value, decimals < 0 ? m_options.decimals : decimals));
    return *this;
}

CsvWriter& CsvWriter::integer(qint64 value)
{
    cell(QString::number(value));
    return *this;
}

CsvWriter& CsvWriter::numberText(const QString& shown)
{
    QString v = shown;
    const bool quote = m_options.quoting == Quoting::Always || v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"'));
    if (!quote) {
        cell(v);
        return *this;
    }
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    cell(QLatin1Char('"') + v + QLatin1Char('"'));
    return *this;
}

CsvWriter& CsvWriter::row(const QStringList& cells)
{
    for (const QString& c : cells)
        text(c);
    return endRow();
}

CsvWriter& CsvWriter::endRow()
{
    m_text += m_options.lineEnd == LineEnd::CrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    m_rowOpen = false;
    ++m_rows;
    return *this;
}

QByteArray CsvWriter::data() const
{
    QByteArray out;
    if (m_options.byteOrderMark)
        out = QByteArray("\xEF\xBB\xBF");
    out += m_text.toUtf8();
    return out;
}

bool CsvWriter::save(const QString& path, QString* err) const
{
    if (path.trimmed().isEmpty()) {
        if (err)
            *err = QStringLiteral("No output path selected.");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (err)
            *err = file.errorString();
        return false;
    }
    const QByteArray bytes = data();
    // After a short write commit() is not reached, and QSaveFile drops its temporary file, leaving
    // an existing file at the path untouched.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (err)
            *err = file.errorString();
        return false;
    }
    return true;
}
