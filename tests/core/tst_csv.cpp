// The CSV writer's cells and files, and the parser's records, including the cells that
// must survive a write and a read unchanged.

#include "core/csvparser.h"
#include "core/csvwriter.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the CSV writer and parser against tables of exact expected values, and against each
// other. Each slot ending in _data fills a table, and Qt Test runs the slot of the same name
// without that ending once for each row. Text cells go through encodeText, parse and restoreText,
// so a change to quoting or to the apostrophe guard has to be matched on both sides. The parser's
// table serves twice, for parse() on the whole text and for a Reader fed in pieces, which holds
// the two to the same records. The file tests compare bytes, both in memory and as saved.
class TstCsv : public QObject
{
    Q_OBJECT

private slots:
    void textCells_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("always");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "Cable" << false << "Cable";
        QTest::newRow("empty") << "" << false << "";
        // With Always, even an empty value gets its pair of quotes; WhenNeeded leaves the cell
        // with no characters at all.
        QTest::newRow("empty always quoted") << "" << true << "\"\"";
        QTest::newRow("comma quoted") << "Cable, 2m" << false << "\"Cable, 2m\"";
        QTest::newRow("quote doubled") << "5\" screen" << false << "\"5\"\" screen\"";
        QTest::newRow("line feed quoted") << "a\nb" << false << "\"a\nb\"";
        QTest::newRow("carriage return quoted") << "a\rb" << false << "\"a\rb\"";
        // Text that opens with =, +, -, @, a tab or a carriage return gets an apostrophe in front,
        // so that a spreadsheet shows it as text and does not work it out as a formula. The
        // apostrophe alone does not call for quotes.
        QTest::newRow("formula equals") << "=SUM(A1:A9)" << false << "'=SUM(A1:A9)";
        QTest::newRow("formula plus") << "+1" << false << "'+1";
        QTest::newRow("formula minus") << "-2+3" << false << "'-2+3";
        QTest::newRow("formula at") << "@cmd" << false << "'@cmd";
        QTest::newRow("leading tab") << "\tx" << false << "'\tx";
        // The guard goes inside the quotes: the carriage return forces quoting, and the apostrophe
        // is the first character of the quoted content. The parser strips the quotes and hands
        // back the apostrophe with the text, which is the form restoreText expects.
        QTest::newRow("leading CR quoted") << "\rx" << false << "\"'\rx\"";
        QTest::newRow("formula with comma") << "=A1,B1" << false << "\"'=A1,B1\"";
        // A value that already looks guarded gets a second apostrophe. Written unchanged, '=x
        // would be restored as =x and the value's own apostrophe would be lost.
        QTest::newRow("apostrophe before formula") << "'=x" << false << "''=x";
        // No formula character follows the apostrophe, so writing adds nothing and restoring must
        // take nothing away.
        QTest::newRow("apostrophe alone kept") << "'abc" << false << "'abc";
        QTest::newRow("equals inside not guarded") << "a=b" << false << "a=b";
        QTest::newRow("always quoted") << "Cable" << true << "\"Cable\"";
    }
    void textCells()
    {
        QFETCH(QString, value);
        QFETCH(bool, always);
        QFETCH(QString, cell);
        const auto quoting = always ? CsvWriter::Quoting::Always : CsvWriter::Quoting::WhenNeeded;
        QCOMPARE(CsvWriter::encodeText(value, quoting), cell);
        // What was written reads back as the value.
        const QList<Csv::Record> back = Csv::parse(cell + QStringLiteral("\r\n"));
        // The closing CRLF ends the record and does not open another, so even the empty cell gives
        // exactly one record.
        QCOMPARE(back.size(), 1);
        QCOMPARE(CsvWriter::restoreText(back.first().cells.value(0)), value);
    }

    void numberCells_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("cell");
        // Qt's default number format keeps six significant digits, which would give 12345.7 here
        // and 1e+06 in the next row; the cell needs fixed notation.
        QTest::newRow("seven digits kept") << 12345.67 << 2 << "12345.67";
        QTest::newRow("million fixed") << 1000000.0 << 2 << "1000000.00";
        QTest::newRow("half") << 0.5 << 2 << "0.50";
        QTest::newRow("rounded") << 2.005 << 1 << "2.0";
        QTest::newRow("negative") << -3.25 << 2 << "-3.25";
        // Rounding to two decimals leaves zero, and the minus sign must go with the digits: plain
        // fixed formatting would give -0.00.
        QTest::newRow("negative zero") << -0.001 << 2 << "0.00";
        QTest::newRow("whole") << 7.0 << 0 << "7";
        // NaN and infinity have no numeric form in a cell, so both are written as an empty one.
        QTest::newRow("not a number") << qQNaN() << 2 << "";
        QTest::newRow("infinite") << qInf() << 2 << "";
    }
    void numberCells()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, cell);
        QCOMPARE(CsvWriter::encodeNumber(value, decimals), cell);
    }

    void fileOptions_data()
    {
        QTest::addColumn<bool>("bom");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QByteArray>("bytes");
        // The literal is split after the byte order mark because a hex escape takes every hex
        // digit that follows, and the "a" of the first cell is one.
        QTest::newRow("bom crlf") << true << true << QByteArray("\xEF\xBB\xBF" "a,1.50\r\n\"x,y\",-2\r\n");
        QTest::newRow("plain lf") << false << false << QByteArray("a,1.50\n\"x,y\",-2\n");
    }
    void fileOptions()
    {
        QFETCH(bool, bom);
        QFETCH(bool, crlf);
        QFETCH(QByteArray, bytes);
        CsvWriter::Options options;
        options.byteOrderMark = bom;
        options.lineEnd = crlf ? CsvWriter::LineEnd::CrLf : CsvWriter::LineEnd::Lf;
        CsvWriter w(options);
        w.text(QStringLiteral("a")).number(1.5).endRow();
        // The minus of -2 gets no apostrophe, since the guard is for text cells; number() above
        // likewise writes 1.50, with two decimals when none are asked for.
        w.text(QStringLiteral("x,y")).integer(-2).endRow();
        QCOMPARE(w.rowCount(), 2);
        QCOMPARE(w.data(), bytes);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QString err;
        QVERIFY2(w.save(path, &err), qPrintable(err));
        QFile f(path);
        // Opened without QIODevice::Text, so line ends are not translated on reading and CRLF is
        // compared as it was saved.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void saveFailures()
    {
        CsvWriter w;
        w.row({QStringLiteral("a")});
        QString err;
        QVERIFY(!w.save(QString(), &err));
        QCOMPARE(err, QStringLiteral("No output path selected."));
        QTemporaryDir dir;
        // Cleared so that the message of the first failure cannot pass for one from the second.
        err.clear();
        // save() does not create missing folders. The wording of this failure is left open, and
        // only its presence is checked.
        QVERIFY(!w.save(dir.filePath(QStringLiteral("missing/dir/out.csv")), &err));
        QVERIFY(!err.isEmpty());
    }

    void parseRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("cells");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<bool>>("unclosed");
        QTest::newRow("crlf and bom") << QStringLiteral("\xFEFF" "a,b\r\nc,d\r\n")
                                      << QList<QStringList>{{"a", "b"}, {"c", "d"}} << QList<int>{1, 2}
                                      << QList<bool>{false, false};
        QTest::newRow("lf, lone cr, no final break") << QStringLiteral("a\nb\rc")
                                                     << QList<QStringList>{{"a"}, {"b"}, {"c"}}
                                                     << QList<int>{1, 2, 3} << QList<bool>{false, false, false};
        QTest::newRow("quoted line break spans lines")
            << QStringLiteral("n,d\r\nx,\"one\r\ntwo\"\r\ny,z\r\n")
            << QList<QStringList>{{"n", "d"}, {"x", "one\r\ntwo"}, {"y", "z"}} << QList<int>{1, 2, 4}
            << QList<bool>{false, false, false};
        QTest::newRow("doubled quote and comma") << QStringLiteral("\"a \"\"b\"\", c\",d")
                                                 << QList<QStringList>{{"a \"b\", c", "d"}} << QList<int>{1}
                                                 << QList<bool>{false};
        QTest::newRow("trailing comma and empty cells") << QStringLiteral(",,\n")
                                                        << QList<QStringList>{{"", "", ""}} << QList<int>{1}
                                                        << QList<bool>{false};
        QTest::newRow("stray quote inside a cell is a character")
            << QStringLiteral("ab\"c,d\n") << QList<QStringList>{{"ab\"c", "d"}} << QList<int>{1}
            << QList<bool>{false};
        QTest::newRow("text after a closing quote is kept") << QStringLiteral("\"ab\"c,d\n")
                                                            << QList<QStringList>{{"abc", "d"}} << QList<int>{1}
                                                            << QList<bool>{false};
        // A quote with no closing partner before the end of the text does not swallow the rest:
        // the record ends at its own line break, keeps the quote as a character and is flagged,
        // and the next line is parsed as usual.
        QTest::newRow("unclosed quote stays on its line")
            << QStringLiteral("a,\"open\nb,c\nd,e\n")
            << QList<QStringList>{{"a", "\"open"}, {"b", "c"}, {"d", "e"}} << QList<int>{1, 2, 3}
            << QList<bool>{true, false, false};
        QTest::newRow("blank line kept as a record") << QStringLiteral("a\n\nb\n")
                                                     << QList<QStringList>{{"a"}, {""}, {"b"}}
                                                     << QList<int>{1, 2, 3} << QList<bool>{false, false, false};
        QTest::newRow("empty text") << QString() << QList<QStringList>{} << QList<int>{} << QList<bool>{};
    }
    void parseRecords()
    {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, cells);
        QFETCH(QList<int>, lines);
        QFETCH(QList<bool>, unclosed);
        const QList<Csv::Record> records = Csv::parse(text);
        // A failed QCOMPARE leaves the slot, so equal sizes here keep the at() calls below within
        // range.
        QCOMPARE(records.size(), cells.size());
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records.at(i).cells, cells.at(i));
            QCOMPARE(records.at(i).line, lines.at(i));
            QCOMPARE(records.at(i).unclosedQuote, unclosed.at(i));
        }
    }

    // Handed a piece at a time, however the pieces cut the text (inside a doubled quote,
    // between a CR and its LF, inside an unclosed quote), the reader gives what parse() does.
    void readerInPieces_data() { parseRecords_data(); }
    void readerInPieces()
    {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, cells);
        QFETCH(QList<int>, lines);
        QFETCH(QList<bool>, unclosed);
        for (int piece : {1, 2, 3, 5}) {
            Csv::Reader reader;
            QList<Csv::Record> records;
            Csv::Record record;
            for (qsizetype at = 0; at < text.size(); at += piece) {
                reader.feed(text.mid(at, piece));
                // One piece may complete several records or none, so next() is called until it
                // returns false before more is fed.
                while (reader.next(&record))
                    records << record;
            }
            // Tells the reader that no more text will come, so a last line without a break, or a
            // quote still open, can be settled. The records this releases are collected by the
            // loop below.
            reader.finish();
            while (reader.next(&record))
                records << record;
            QVERIFY(reader.atEnd());
            QCOMPARE(records.size(), cells.size());
            for (int i = 0; i < records.size(); ++i) {
                QCOMPARE(records.at(i).cells, cells.at(i));
                QCOMPARE(records.at(i).line, lines.at(i));
                QCOMPARE(records.at(i).unclosedQuote, unclosed.at(i));
            }
        }
    }

    // A row written with awkward cells reads back cell for cell.
    void roundTrip()
    {
        const QStringList row{QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("two\nlines, \"quoted\""),
                              QStringLiteral("-5"), QString(), QStringLiteral("@home"), QStringLiteral("plain")};
        CsvWriter w;
        w.row(row).row({QStringLiteral("next")});
        const QList<Csv::Record> back = Csv::parse(QString::fromUtf8(w.data()));
        QCOMPARE(back.size(), 2);
        QStringList restored;
        for (const QString& c : back.first().cells)
            restored << CsvWriter::restoreText(c);
        QCOMPARE(restored, row);
        QCOMPARE(back.at(1).line, 3);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCsv)
#include "tst_csv.moc"
