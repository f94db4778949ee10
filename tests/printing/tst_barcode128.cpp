// Code 128 symbols: the encoded values and modules, the fitted module, painting that stays
// inside its rectangle, the stand-alone image, and what a real reader makes of them.

#include "printing/barcode128.h"
#include "support/testmain.h"
#include "zbarprobe.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// The element widths the standard's table gives for these symbol values.
QList<int> widthsOfValues(const QList<int>& values)
{
    QList<int> out;
    for (const int v : values) {
        for (const char* d = Barcode128::table()[size_t(v)]; *d; ++d)
            out << (*d - '0');
    }
    return out;
}

QImage whiteCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Left and right ends (inclusive) of the black pixels of row `y`; (-1, -1) when none.
QPair<int, int> blackSpan(const QImage& img, int y)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < img.width(); ++x) {
        if (qGray(img.pixel(x, y)) < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// A text of two letters whose check value is `check`, so every pattern a check can take is
// read back once.
QString textWithCheck(int check)
{
    for (int a = 33; a < 59; ++a) {
        for (int b = 0; b < 95; ++b) {
            if ((104 + a + 2 * b) % 103 == check && b != 0)
                return QString(QChar(a + 32)) + QChar(b + 32);
        }
    }
    return QString();
}

} // namespace

class Barcode128Test : public QObject
{
    Q_OBJECT

private slots:
    void tableIsTheStandards()
    {
        const auto& t = Barcode128::table();
        QSet<QString> seen;
        for (size_t v = 0; v < t.size(); ++v) {
            const QString pattern = QLatin1String(t[v]);
            int modules = 0;
            for (const QChar d : pattern)
                modules += d.digitValue();
            QCOMPARE(pattern.size(), v == 106 ? 7 : 6);
            QCOMPARE(modules, v == 106 ? 13 : 11);
            seen.insert(pattern);
        }
        QCOMPARE(seen.size(), 107);
    }

    void encodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sanitized");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("modules");
        QTest::newRow("empty encodes 0") << QString() << "0" << QList<int>{104, 16, 17, 106} << 46;
        QTest::newRow("beyond ASCII only") << QStringLiteral("\u09F3\u09E7") << "0" << QList<int>{104, 16, 17, 106} << 46;
        QTest::newRow("A1") << "A1" << "A1" << QList<int>{104, 33, 17, 68, 106} << 57;
        QTest::newRow("SKU-001") << "SKU-001" << "SKU-001" << QList<int>{104, 51, 43, 53, 13, 16, 16, 17, 26, 106} << 112;
        QTest::newRow("tab and line break dropped") << "A\t\n1" << "A1" << QList<int>{104, 33, 17, 68, 106} << 57;
        QTest::newRow("blanks kept") << " A " << " A " << QList<int>{104, 0, 33, 0, (104 + 66) % 103, 106} << 68;
    }
    // Runs of digits long enough go two a symbol in code set C.
    void packsDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("values");
        // A one-branch job sheet of a second device: "-00042" closes the text, its odd first
        // digit stays in set B.
        QTest::newRow("closing odd run") << "JS-2026-D2-00042"
                                         << QList<int>{104, 42, 51, 13, 18, 16, 18, 22, 13, 36, 18, 13, 16, 99, 0, 42};
        QTest::newRow("opening run") << "123456A" << QList<int>{105, 12, 34, 56, 100, 33};
        QTest::newRow("opening odd run") << "12345" << QList<int>{105, 12, 34, 100, 21};
        QTest::newRow("inner run of six") << "A123456B" << QList<int>{104, 33, 99, 12, 34, 56, 100, 34};
        QTest::newRow("inner run of five stays in B") << "A12345B" << QList<int>{104, 33, 17, 18, 19, 20, 21, 34};
        QTest::newRow("closing run of three stays in B") << "SKU-001" << QList<int>{104, 51, 43, 53, 13, 16, 16, 17};
    }
    void packsDigits()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, values);
        int weighted = values.first();
        for (qsizetype i = 1; i < values.size(); ++i)
            weighted += int(i) * values.at(i);
        const QList<int> packed = widthsOfValues(values + QList<int>{weighted % 103, 106});
        QCOMPARE(Barcode128::packedWidths(text), packed);

        // Painted where set B's bars do not fit at two dots a module but the packed ones do:
        // the packed bars, and a reader reads the text. Where set B fits, it is painted.
        int modules = 0;
        for (const int w : packed)
            modules += w;
        const int inB = Barcode128::totalModules(text);
        QList<int> canvases{2 * inB};
        if (modules < inB)
            canvases << std::min(2 * (modules + 2 * Barcode128::kQuietModules), 2 * inB - 1);
        for (const int width : std::as_const(canvases)) {
            QImage img = whiteCanvas(width, 60);
            QPainter p(&img);
            QCOMPARE(Barcode128::paint(p, QRectF(0, 0, width, 60), text, 2), 2);
            p.end();
            const QPair<int, int> span = blackSpan(img, 30);
            QCOMPARE(span.second - span.first + 1, width >= 2 * inB ? 2 * inB : 2 * modules);
            if (ZbarProbe::available())
                QCOMPARE(ZbarProbe::decode(img), text);
        }
    }
    void encodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, sanitized);
        QFETCH(QList<int>, values);
        QFETCH(int, modules);
        QCOMPARE(Barcode128::sanitize(text), sanitized);
        QCOMPARE(Barcode128::widths(text), widthsOfValues(values));
        QCOMPARE(Barcode128::totalModules(text), modules);
        QCOMPARE(modules, 11 * int(sanitized.size()) + 35);
    }

    void fitsTheModule_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("minModule");
        QTest::addColumn<int>("module");
        QTest::newRow("one fits") << 200.0 << 0 << 1;
        QTest::newRow("minimum wins") << 200.0 << 2 << 2;
        QTest::newRow("three fit") << 396.0 << 1 << 3;
        QTest::newRow("too narrow") << 131.0 << 0 << 0;
    }
    void fitsTheModule()
    {
        QFETCH(double, width);
        QFETCH(int, minModule);
        QFETCH(int, module);
        QCOMPARE(Barcode128::fitModule(QStringLiteral("SKU-001"), width, minModule), module);
    }

    void paintsCentredOnWholeUnits()
    {
        QImage img = whiteCanvas(300, 40);
        QPainter p(&img);
        const int module = Barcode128::paint(p, QRectF(10, 5, 264, 30), QStringLiteral("SKU-001"), 1);
        p.end();
        QCOMPARE(module, 2);
        // 224 units of bars centred in 264: 20 units each side.
        QCOMPARE(blackSpan(img, 20), qMakePair(30, 253));
        QCOMPARE(blackSpan(img, 4), qMakePair(-1, -1));
        QCOMPARE(blackSpan(img, 5).first, 30);
        QCOMPARE(blackSpan(img, 34).first, 30);
        QCOMPARE(blackSpan(img, 35), qMakePair(-1, -1));
    }

    // A long multi-branch number on a 58 mm roll: the minimum module of 2 would need 488
    // dots where 387 are free. The module gives way, and the bars stay inside and read.
    void aMinimumTheRectangleCannotHoldGivesWay()
    {
        const QString number = QStringLiteral("JS-2026-BR01-D-0001");
        QCOMPARE(number.size(), 19);
        const QRectF rect(6.4, 10, 387, 104);
        QImage img = whiteCanvas(400, 130);
        QPainter p(&img);
        const int module = Barcode128::paint(p, rect, number, 2);
        p.end();
        QCOMPARE(module, 1);
        const auto span = blackSpan(img, 50);
        QVERIFY(span.first >= rect.left());
        QVERIFY(span.second < rect.right());
        // The symbol begins and ends with a bar.
        QCOMPARE(span.second - span.first + 1, Barcode128::totalModules(number));
    }

    void drawsNothingWhenNotEvenOneUnitFits()
    {
        QImage img = whiteCanvas(200, 40);
        QPainter p(&img);
        QCOMPARE(Barcode128::paint(p, QRectF(0, 0, 131, 40), QStringLiteral("SKU-001"), 0), 0);
        QCOMPARE(Barcode128::paint(p, QRectF(0, 0, 100, 40), QStringLiteral("SKU-001"), 2), 0);
        p.end();
        for (int y = 0; y < 40; y += 10)
            QCOMPARE(blackSpan(img, y), qMakePair(-1, -1));
    }

    void imageHasBothQuietZones()
    {
        const QImage img = Barcode128::image(QString(), 2, 50);
        QCOMPARE(img.size(), QSize(132, 50));
        QCOMPARE(img.format(), QImage::Format_RGB32);
        QCOMPARE(blackSpan(img, 0).first, 20);
        QCOMPARE(blackSpan(img, 49).second, 132 - 20 - 1);
    }

    void aReaderReadsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("job number") << "JS-2026-000123" << "JS-2026-000123";
        QTest::newRow("multi-branch number") << "JS-2026-BR01-D-00001" << "JS-2026-BR01-D-00001";
        QTest::newRow("a second device's job number") << "JS-2026-D2-00042" << "JS-2026-D2-00042";
        QTest::newRow("digits first and inside") << "12345A0012345678B" << "12345A0012345678B";
        QTest::newRow("digits only") << "0012345678" << "0012345678";
        QTest::newRow("punctuation and lower case") << " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ az"
                                                    << " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ az";
        QTest::newRow("letters and digits") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QTest::newRow("nothing printable") << "\u09F3" << "0";
        for (int check = 95; check <= 102; ++check)
            QTest::addRow("check value %d", check) << textWithCheck(check) << textWithCheck(check);
    }
    void aReaderReadsTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        if (!ZbarProbe::available())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QVERIFY(!text.isEmpty());
        QCOMPARE(ZbarProbe::decode(Barcode128::image(text, 2, 60)), expected);
    }
};

ORVANE_TEST_MAIN(Barcode128Test)
#include "tst_barcode128.moc"
