/*
 * Checks how an invoice's stored settings snapshot, a JSON text, combines with the branch's live
 * settings. Four live values are written once in initTestCase, and the tests after it only read
 * them, so an expected value of "Live Shop" or "logo.png" comes from there. Each test builds an
 * InvoiceSettings from a row's JSON and asks it for single keys or for the embedded logo. The
 * default "def" is text that neither source holds, so its appearance shows that both were passed
 * over.
 */
#include "data/databasemanager.h"
#include "printing/invoicesettings.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {

// QVERIFY2 returns from this helper only, so after a failed write initTestCase goes on to the next
// setting, but it is already marked failed and Qt Test then runs none of the tests.
void setLive(const QString& key, const QString& value)
{
    QString err;
    QVERIFY2(DatabaseManager::instance().setBranchSetting(key, value, &err), qPrintable(err));
}

// Encodes a real picture, so that the snapshotLogo rows carry genuine PNG or JPEG bytes and can be
// compared with the URI built from the same text.
QString imageBase64(const char* format)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TstInvoiceSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        setLive(QStringLiteral("shop_name"), QStringLiteral("Live Shop"));
        setLive(QStringLiteral("shop_logo"), QStringLiteral("logo.png"));
        // The outer blanks matter: lookupOrder expects them back untouched, while a snapshot value
        // is trimmed.
        setLive(QStringLiteral("shop_address"), QStringLiteral("  12 Road  "));
        setLive(QStringLiteral("footer_text"), QStringLiteral("   "));
    }
    void cleanupTestCase() { m_env.reset(); }

    // Texts that hold no usable object leave the document on today's settings alone.
    void unusableSnapshot_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "  \n ";
        QTest::newRow("null") << "null";
        QTest::newRow("array") << "[]";
        QTest::newRow("empty object") << "{}";
        // The closing brace is missing, so the whole text is refused and the readable "X" must not
        // be used.
        QTest::newRow("malformed") << "{\"shop_name\": \"X\"";
        QTest::newRow("bare string") << "\"shop\"";
    }
    void unusableSnapshot()
    {
        QFETCH(QString, json);
        const InvoiceSettings s(json);
        QVERIFY(!s.hasSnapshot());
        QVERIFY(s.snapshotLogoUri().isEmpty());
        QCOMPARE(s.get(QStringLiteral("shop_name"), QStringLiteral("def")), QStringLiteral("Live Shop"));
        QCOMPARE(s.get(QStringLiteral("shop_logo")), QStringLiteral("logo.png"));
    }

    void lookupOrder_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString withBranch = QStringLiteral(
            "{\"branch_uuid\":\"b-1\",\"branch_id\":3,\"shop_name\":\"  Old Shop  \",\"Shop_Phone\":\"9\","
            "\"invoice_heading\":\"   \",\"paid\":true,\"extra\":[1]}");
        const QString older = QStringLiteral("{\"shop_name\":\"Old Shop\"}");
        QTest::newRow("snapshot value trimmed") << withBranch << "shop_name" << "Old Shop";
        QTest::newRow("number as text") << withBranch << "branch_id" << "3";
        QTest::newRow("boolean as text") << withBranch << "paid" << "true";
        QTest::newRow("array counts as blank") << withBranch << "extra" << "def";
        QTest::newRow("blank snapshot value falls back") << withBranch << "invoice_heading" << "def";
        QTest::newRow("key case matters") << withBranch << "shop_phone" << "def";
        QTest::newRow("live value kept as stored") << withBranch << "shop_address" << "  12 Road  ";
        QTest::newRow("blank live value gives default") << withBranch << "footer_text" << "def";
        // The expected text is empty, not "def": a withheld logo skips the caller's default as
        // well as the live value.
        QTest::newRow("branch snapshot withholds live logo") << withBranch << "shop_logo" << "";
        QTest::newRow("older snapshot takes live logo") << older << "shop_logo" << "logo.png";
    }
    void lookupOrder()
    {
        QFETCH(QString, json);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const InvoiceSettings s(json);
        // Without this check, rows that expect a live value or the default could pass with the
        // snapshot ignored.
        QVERIFY(s.hasSnapshot());
        QCOMPARE(s.get(key, QStringLiteral("def")), expected);
    }

    // The logo is placed in an HTML attribute: only real PNG or JPEG bytes get through.
    void snapshotLogo_data()
    {
        QTest::addColumn<QString>("thumbJson");
        QTest::addColumn<QString>("expected");
        const QString png = imageBase64("PNG");
        const QString jpg = imageBase64("JPG");
        QTest::newRow("png") << QStringLiteral("\"%1\"").arg(png) << QStringLiteral("data:image/png;base64,") + png;
        QTest::newRow("jpeg") << QStringLiteral("\"%1\"").arg(jpg) << QStringLiteral("data:image/jpeg;base64,") + jpg;
        QTest::newRow("empty") << "\"\"" << "";
        QTest::newRow("number") << "5" << "";
        // This is valid base64, so the refusal has to come from the decoded bytes, which begin as
        // a GIF.
        QTest::newRow("not an image") << QStringLiteral("\"%1\"").arg(QString::fromLatin1(QByteArray("GIF89a...").toBase64())) << "";
        // Once the JSON is unescaped the value holds a real quote character, which would close the
        // HTML attribute.
        QTest::newRow("markup") << "\"iVBOR\\\" onerror=\\\"x\"" << "";
    }
    void snapshotLogo()
    {
        QFETCH(QString, thumbJson);
        QFETCH(QString, expected);
        // The row's text goes in without added quotes, which lets a row supply a number as well as
        // a string.
        const InvoiceSettings s(QStringLiteral("{\"shop_logo_thumb\":%1}").arg(thumbJson));
        QCOMPARE(s.snapshotLogoUri(), expected);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstInvoiceSettings)
#include "tst_invoicesettings.moc"
