// Hand-written JSON strings read back by Qt's own parser as the text they were made from.

#include "core/jsontext.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Checks JsonText's two ways of quoting a string, appendQuoted and quoted, by exact bytes and by
// reading the result back with QJsonDocument. Both results go into one array, so each table row
// tests the two together.
class TstJsonText : public QObject
{
    Q_OBJECT

private slots:
    void readsBackAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QStringLiteral("INV-001") << QByteArray("\"INV-001\"");
        QTest::newRow("empty") << QString() << QByteArray("\"\"");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("control characters") << QStringLiteral("line\nnext\ttab\x01") << QByteArray("\"line\\u000anext\\u0009tab\\u0001\"");
        QTest::newRow("non-ASCII") << QStringLiteral("৳ দোকান") << QStringLiteral("\"৳ দোকান\"").toUtf8();
    }

    void readsBackAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        // The opening bracket also shows that appendQuoted adds to what the buffer holds; mid(1)
        // drops it before the bytes are compared.
        QByteArray out = "[";
        JsonText::appendQuoted(out, text);
        QCOMPARE(out.mid(1), written);
        out += ",";
        out += JsonText::quoted(text);
        out += "]";
        QJsonParseError error;
        const QJsonArray parsed = QJsonDocument::fromJson(out, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed.size(), 2);
        QCOMPARE(parsed.at(0).toString(), text);
        QCOMPARE(parsed.at(1).toString(), text);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstJsonText)
#include "tst_jsontext.moc"
