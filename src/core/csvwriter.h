#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The one way this program writes comma-separated files. Text cells are quoted as
// RFC 4180 asks, numbers get fixed decimals in the C locale, and a text that a
// spreadsheet would run as a formula (it begins with = + - @, a tab or a carriage
// return) is prefixed with an apostrophe. Each report picks its own byte-order mark,
// line end and quoting through the options.
class CsvWriter
{
public:
    enum class LineEnd { Lf, CrLf };
    enum class Quoting { WhenNeeded, Always };

    struct Options
    {
        bool byteOrderMark = true;
        LineEnd lineEnd = LineEnd::CrLf;
        Quoting quoting = Quoting::WhenNeeded;
        int decimals = 2; // default for number() without its own decimals
    };

    CsvWriter();
    explicit CsvWriter(const Options& options);

    CsvWriter& text(const QString& value);
    CsvWriter& number(double value, int decimals = -1);
    CsvWriter& integer(qint64 value);
    // A number in the text a report shows (its sign, grouping and currency kept): quoted as
    // text is, but without the formula guard, so a negative quantity "-2" stays -2. Only for
    // texts the caller has read back as a number.
    CsvWriter& numberText(const QString& shown);
    // A row of text cells, ended.
    CsvWriter& row(const QStringList& cells);
    CsvWriter& endRow();

    int rowCount() const { return m_rows; }
    // The whole file as UTF-8, with the byte-order mark when asked for.
    QByteArray data() const;
    // Writes the file whole or not at all (a half-written file never replaces the old one).
    bool save(const QString& path, QString* err = nullptr) const;

    // One text cell as it stands in the file.
    static QString encodeText(const QString& value, Quoting quoting = Quoting::WhenNeeded);
    // One number cell: fixed decimals, point as separator, empty for NaN and infinity.
    static QString encodeNumber(double value, int decimals);
    // Undoes the apostrophe that encodeText put in front of a formula-like text.
    static QString restoreText(const QString& cell);

private:
    void cell(const QString& encoded);

    Options m_options;
    QString m_text;
    bool m_rowOpen = false;
    int m_rows = 0;
};
