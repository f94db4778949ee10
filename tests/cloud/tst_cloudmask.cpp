// The masking step every cloud client runs its log lines and error messages through.

#include "cloud/cloudmask.h"
#include "support/testmain.h"

#include <QtTest>

// Checks the masking against a table: a row gives a text, the secrets the caller names, and the
// text expected back. Some rows name their secrets, others pass an empty list and rely on the
// shape of the text alone. The rows whose text must come back unchanged matter as much as the
// masked ones, since masking too much would spoil ordinary messages.
class TstCloudMask : public QObject
{
    Q_OBJECT

private slots:
    void masked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("expected");

        // Exactly 32 characters, the shortest run the table expects to be masked without being
        // named; the same run cut to 31 must stay.
        const QString run32(32, QLatin1Char('a'));
        QTest::newRow("named value") << "refused tok-Zq81 twice: tok-Zq81" << QStringList{"tok-Zq81"}
                                     << "refused [masked] twice: [masked]";
        QTest::newRow("named value percent-encoded") << "u=p%40ss%20w" << QStringList{"p@ss w"} << "u=[masked]";
        QTest::newRow("named value HTML-escaped") << "<b>a&lt;b&gt;c</b>" << QStringList{"a<b>c"}
                                                  << "<b>[masked]</b>";
        QTest::newRow("named value JSON-escaped") << "{\"m\":\"say \\\"hi\\\" now\"}" << QStringList{"say \"hi\" now"}
                                                  << "{\"m\":\"[masked]\"}";
        // Were "abcd" replaced first, the result would be "[masked]ef" and the tail of the longer
        // value would show.
        QTest::newRow("longer value masked whole") << "abcdef" << QStringList{"abcd", "abcdef"} << "[masked]";
        QTest::newRow("short values are words") << "an id of abc" << QStringList{"abc", ""} << "an id of abc";
        QTest::newRow("key in a URL") << "GET https://h/v1/x?pageSize=3&key=AIzaS3cr3t - refused" << QStringList()
                                      << "GET https://h/v1/x?pageSize=3&key=[masked] - refused";
        QTest::newRow("form fields") << "grant_type=refresh_token&refresh_token=1//0gAbc&id_token=x.y" << QStringList()
                                     << "grant_type=refresh_token&refresh_token=[masked]&id_token=[masked]";
        QTest::newRow("names inside words stay") << "pageToken=abc monkey=1" << QStringList()
                                                 << "pageToken=abc monkey=1";
        // The escaped quote inside the second value must not end it early, or the characters after
        // it would stay readable. The e-mail member is left alone.
        QTest::newRow("JSON members") << "{\"idToken\": \"t1\", \"refreshToken\":\"r\\\"2\", \"email\":\"a@b.c\"}" << QStringList()
                                      << "{\"idToken\": \"[masked]\", \"refreshToken\":\"[masked]\", \"email\":\"a@b.c\"}";
        QTest::newRow("bearer") << "Authorization: Bearer abc.def;" << QStringList() << "Authorization: [masked];";
        QTest::newRow("unsigned JWT") << "token eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0. end" << QStringList()
                                      << "token [masked] end";
        QTest::newRow("token-like run") << "x " + run32 + " y" << QStringList() << "x [masked] y";
        QTest::newRow("31 characters stay") << run32.left(31) << QStringList() << run32.left(31);
        // A UUID has 36 characters, but its hyphens cut it into groups of at most 12.
        QTest::newRow("a UUID stays") << "sale 550e8400-e29b-41d4-a716-446655440000 missing" << QStringList()
                                      << "sale 550e8400-e29b-41d4-a716-446655440000 missing";
        QTest::newRow("plain message stays") << "EMAIL_EXISTS: try again" << QStringList()
                                             << "EMAIL_EXISTS: try again";
    }

    void masked()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, secrets);
        QFETCH(QString, expected);
        QCOMPARE(CloudMask::masked(text, secrets), expected);
        // The byte overload must agree with the string one on the same text.
        QCOMPARE(CloudMask::masked(text.toUtf8(), secrets), expected);
        QCOMPARE(CloudMask::masked(expected, secrets), expected); // masking twice changes nothing
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCloudMask)
#include "tst_cloudmask.moc"
