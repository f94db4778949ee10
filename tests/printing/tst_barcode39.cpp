// Code 39 images of the printed invoices: read back by a real barcode reader, the geometry
// of the image, and the data URIs of the barcode and the shop logo.

#include "printing/barcode39.h"
#include "support/testmain.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Barcode39;

namespace {

// What zbarimg reads in the image, or an empty text.
QString decode(const QImage& img, const QString& dir)
{
    const QString path = dir + QStringLiteral("/code.png");
    if (!img.save(path))
        return QString();
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QImage fromUri(const QString& uri)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!uri.startsWith(prefix))
        return QImage();
    return QImage::fromData(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()), "PNG");
}

bool isBlack(const QImage& img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

} // namespace

class Barcode39Test : public QObject
{
    Q_OBJECT

private slots:
    void decodesWithARealReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("moduleWidth");
        QTest::newRow("sale number") << "D-INV-000123" << "D-INV-000123" << 1;
        QTest::newRow("lower case") << "d-inv-000123" << "D-INV-000123" << 1;
        QTest::newRow("every symbol") << "AZ09 -.$/+%" << "AZ09 -.$/+%" << 2;
        QTest::newRow("unknown characters dropped") << "a*b#c" << "ABC" << 1;
        QTest::newRow("nothing encodable") << "#*@" << "0" << 1;
    }
    void decodesWithARealReader()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(int, moduleWidth);
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QTemporaryDir dir;
        QCOMPARE(decode(makeCode39Barcode(text, 32, moduleWidth), dir.path()), expected);
    }

    void lowerCaseGivesTheSameImage()
    {
        QCOMPARE(makeCode39Barcode(QStringLiteral("inv-7a"), 32, 1), makeCode39Barcode(QStringLiteral("INV-7A"), 32, 1));
        QCOMPARE(makeCode39Barcode(QString(), 32, 1), makeCode39Barcode(QStringLiteral("0"), 32, 1));
    }

    void geometry()
    {
        const QImage img = makeCode39Barcode(QStringLiteral("D-INV-000123"), 32, 1);
        QCOMPARE(img.size(), QSize(232, 36));
        QCOMPARE(img.format(), QImage::Format_RGB32);
        QVERIFY(!isBlack(img, 3, 10));
        QVERIFY(isBlack(img, 4, 10)); // the first bar of the start character
        QVERIFY(!isBlack(img, 4, 1));
        QVERIFY(isBlack(img, 4, 2));
        QVERIFY(isBlack(img, 4, 33));
        QVERIFY(!isBlack(img, 4, 34));
        for (int x = 232 - 5; x < 232; ++x)
            QVERIFY(!isBlack(img, x, 10)); // 4 px margin plus the gap after the stop character
        const QImage wide = makeCode39Barcode(QStringLiteral("D-INV-000123"), 32, 2);
        QCOMPARE(wide.size(), QSize(2 * 224 + 8, 36));
    }

    void dataUris()
    {
        QVERIFY(imageToDataUri(QImage()).isEmpty());
        const QImage code = makeCode39Barcode(QStringLiteral("A1"), 32, 1);
        const QString uri = imageToDataUri(code);
        QVERIFY(uri.startsWith(QStringLiteral("data:image/png;base64,")));
        QVERIFY(!uri.contains(QLatin1Char('\n')));
        QCOMPARE(fromUri(uri).convertToFormat(QImage::Format_RGB32), code);

        QTemporaryDir dir;
        QImage tall(300, 600, QImage::Format_RGB32);
        tall.fill(Qt::red);
        QVERIFY(tall.save(dir.filePath(QStringLiteral("tall.png"))));
        QCOMPARE(fromUri(loadLogoDataUri(dir.filePath(QStringLiteral("tall.png")), 256)).size(), QSize(128, 256));
        QImage small(100, 50, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath(QStringLiteral("small.jpg"))));
        QCOMPARE(fromUri(loadLogoDataUri(dir.filePath(QStringLiteral("small.jpg")), 256)).size(), QSize(100, 50));
        QVERIFY(loadLogoDataUri(dir.filePath(QStringLiteral("missing.png")), 256).isEmpty());
        QVERIFY(loadLogoDataUri(QString(), 256).isEmpty());
        QFile junk(dir.filePath(QStringLiteral("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an image");
        junk.close();
        QVERIFY(loadLogoDataUri(junk.fileName(), 256).isEmpty());
    }
};

ORVANE_TEST_MAIN(Barcode39Test)
#include "tst_barcode39.moc"
