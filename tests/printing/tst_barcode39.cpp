// Code 39: the images of the printed invoices and the symbols painted into a rectangle, read
// back by a real barcode reader; their geometry, the encodable values, and the data URIs of
// the barcode and the shop logo.

#include "printing/barcode39.h"
#include "support/testmain.h"
#include "zbarprobe.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace Barcode39;

namespace {

// Gives a null image for any other prefix, so callers that compare the size also prove that the
// URI is labelled as PNG.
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

// The first and last black column of row `y`; (-1, -1) when the row is white.
QPair<int, int> inkColumns(const QImage& img, int y)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < img.width(); ++x) {
        if (isBlack(img, x, y)) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// A new QImage has undefined pixels, hence the white fill before painting. The painter is ended
// before the image is returned, because an image should not be passed on while a painter is still
// active on it.
QImage painted(const QString& value, int width, int height, bool showText, const QFont& font = QFont())
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paint(p, QRectF(0, 0, width, height), value, showText, font);
    p.end();
    return img;
}

} // namespace

class Barcode39Test : public QObject
{
    Q_OBJECT

private slots:
    // The asterisk is dropped like an unknown character, since Code 39 reserves it for start and
    // stop. If nothing is left, a single 0 is encoded: "#*@" reads back as "0".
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
        if (!ZbarProbe::available())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QCOMPARE(ZbarProbe::decode(makeCode39Barcode(text, 32, moduleWidth)), expected);
    }

    void lowerCaseGivesTheSameImage()
    {
        QCOMPARE(makeCode39Barcode(QStringLiteral("inv-7a"), 32, 1), makeCode39Barcode(QStringLiteral("INV-7A"), 32, 1));
        // An empty text becomes "0" here, whereas paint() draws just start and stop for it (see
        // paintFitsTheUnitsToTheWidth).
        QCOMPARE(makeCode39Barcode(QString(), 32, 1), makeCode39Barcode(QStringLiteral("0"), 32, 1));
    }

    void geometry()
    {
        const QImage img = makeCode39Barcode(QStringLiteral("D-INV-000123"), 32, 1);
        // Twelve characters plus start and stop make 14, at 16 modules each: 14 * 16 = 224, plus a
        // 4 px margin on either side gives 232. The height is the requested 32 plus 2 px above and
        // below, so the bars cover rows 2 to 33.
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
        // The module width scales the symbol but not its margins: 2 * 224 + 8 = 456 px.
        const QImage wide = makeCode39Barcode(QStringLiteral("D-INV-000123"), 32, 2);
        QCOMPARE(wide.size(), QSize(2 * 224 + 8, 36));
    }

    // Unlike makeCode39Barcode, which drops what it can't encode, isEncodable rejects the whole
    // value for one foreign character. Blanks are valid symbols, but a value made of nothing else
    // is refused. Lower case passes because it is folded to upper case when drawn.
    void encodableValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("encodable");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   " << false;
        QTest::newRow("digits between blanks") << " 12 " << true;
        QTest::newRow("lower case with minus") << "ab-c" << true;
        QTest::newRow("every symbol") << "AZ09 -.$/+%" << true;
        QTest::newRow("asterisk") << "A*B" << false;
        QTest::newRow("underscore") << "A_B" << false;
        QTest::newRow("beyond ASCII") << "A\u00e9" << false;
    }
    void encodableValues()
    {
        QFETCH(QString, value);
        QFETCH(bool, encodable);
        QCOMPARE(isEncodable(value), encodable);
    }

    // The lookup itself does no case folding, so callers must convert to upper case first; an
    // empty pattern means the character is unknown. Each pattern has six narrow and three wide
    // elements: with wide being 3 units that is 6 + 9 = 15, and the gap makes 16.
    void patternsAreLookedUpAsGiven()
    {
        QCOMPARE(pattern(QLatin1Char('*')), QStringLiteral("nwnnwnwnn"));
        QCOMPARE(pattern(QLatin1Char('A')), QStringLiteral("wnnnnwnnw"));
        QVERIFY(pattern(QLatin1Char('a')).isEmpty());
        QVERIFY(pattern(QLatin1Char('_')).isEmpty());
    }

    // 16 units a character plus 19: ABC is 99 units, start and stop alone 51.
    void paintFitsTheUnitsToTheWidth()
    {
        // 990 px over 99 units gives 10 px a unit. The quiet zone of 10 units puts the first bar
        // at 100; five characters take 80 units less the trailing gap, so the ink ends at 100 +
        // 790 - 1 = 889.
        const QImage abc = painted(QStringLiteral("ABC"), 990, 40, false);
        QCOMPARE(inkColumns(abc, 20), qMakePair(100, 889));
        // Without text the bars fill the full height, from the first row to the last.
        QCOMPARE(inkColumns(abc, 0).first, 100);
        QCOMPARE(inkColumns(abc, 39).first, 100);
        // Start and stop take 32 units less the gap, 310 px, so the ink runs from 100 to 409.
        const QImage none = painted(QString(), 510, 40, false);
        QCOMPARE(inkColumns(none, 20), qMakePair(100, 409));
    }

    void paintLeavesTheLastLineToTheText()
    {
        QFont font;
        font.setPixelSize(12);
        const QImage img = painted(QStringLiteral("AB1"), 990, 60, true, font);
        // The metrics are taken for an image like the painted one, because font sizes can depend
        // on the paint device.
        QImage probe(1, 1, QImage::Format_RGB32);
        const int textTop = int(std::ceil(60 - QFontMetricsF(font, &probe).height()));
        // Two rows above the text line, so that rounding of its top can't matter.
        QCOMPARE(inkColumns(img, textTop - 2).first, 100);
        // Below the bars only the centred text has ink: not at the first bar's column.
        QVERIFY(!isBlack(img, 100, 58));
        if (ZbarProbe::available())
            QCOMPARE(ZbarProbe::decode(img), QStringLiteral("AB1"));
    }

    void paintedSymbolsRead()
    {
        if (!ZbarProbe::available())
            QSKIP("zbarimg (zbar-tools) is not installed");
        // Eleven characters need 11 * 16 + 19 = 195 units, about 3.6 px each in 700 px. The symbol
        // must stay readable when a unit is not a whole number of pixels.
        QCOMPARE(ZbarProbe::decode(painted(QStringLiteral("rx-2026/7"), 700, 50, false)), QStringLiteral("RX-2026/7"));
    }

    void dataUris()
    {
        QVERIFY(imageToDataUri(QImage()).isEmpty());
        const QImage code = makeCode39Barcode(QStringLiteral("A1"), 32, 1);
        const QString uri = imageToDataUri(code);
        QVERIFY(uri.startsWith(QStringLiteral("data:image/png;base64,")));
        // Checked separately, since fromBase64 skips line breaks and the round trip below would
        // not notice them.
        QVERIFY(!uri.contains(QLatin1Char('\n')));
        // QImage equality includes the format, and a loaded PNG may come back in another one.
        QCOMPARE(fromUri(uri).convertToFormat(QImage::Format_RGB32), code);

        QTemporaryDir dir;
        QImage tall(300, 600, QImage::Format_RGB32);
        tall.fill(Qt::red);
        QVERIFY(tall.save(dir.filePath(QStringLiteral("tall.png"))));
        // The longer side is limited to 256 and the ratio kept: 300 x 600 becomes 128 x 256.
        QCOMPARE(fromUri(loadLogoDataUri(dir.filePath(QStringLiteral("tall.png")), 256)).size(), QSize(128, 256));
        QImage small(100, 50, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath(QStringLiteral("small.jpg"))));
        // A smaller logo is not enlarged, and a JPEG file also comes back under the PNG prefix
        // that fromUri demands.
        QCOMPARE(fromUri(loadLogoDataUri(dir.filePath(QStringLiteral("small.jpg")), 256)).size(), QSize(100, 50));
        QVERIFY(loadLogoDataUri(dir.filePath(QStringLiteral("missing.png")), 256).isEmpty());
        QVERIFY(loadLogoDataUri(QString(), 256).isEmpty());
        QFile junk(dir.filePath(QStringLiteral("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A file that exists but can't be decoded gives an empty URI, just like a missing one.
        junk.write("not an image");
        junk.close();
        QVERIFY(loadLogoDataUri(junk.fileName(), 256).isEmpty());
    }
};

ORVANE_TEST_MAIN(Barcode39Test)
#include "tst_barcode39.moc"
