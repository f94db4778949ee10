// The roll receipt of a repair job: the measuring pass and the painting pass agree, each
// part takes exactly its space, the texts a customer reads, and the barcode reads back as
// the job number on both rolls at the printers' 203 dpi.

#include "printing/jobprint.h"
#include "support/testmain.h"
#include "jobprintsamples.h"
#include "support/pdfprobe.h"
#include "zbarprobe.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Lengths in this test are in dots of this resolution, the one the canvases are set to. Font
// metrics and millimetres have to be converted with the same value, or the sums below would drift
// from the painted heights.
constexpr double kReceiptDpi = 203.0;
constexpr double kReceiptMm = kReceiptDpi / 25.4;

// The receipt is 8 mm narrower than its roll: 80 mm leaves 72 mm or 575.4 dots, and 58 mm leaves
// 50 mm or 399.6 dots. The fraction is kept here; whoever makes an image from it has to round.
double receiptWidth(double rollMm)
{
    return kReceiptDpi * (rollMm - 8) / 25.4;
}

QImage receiptCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(7992);
    img.setDotsPerMeterY(7992);
    img.fill(Qt::white);
    return img;
}

// The last argument false runs the layout without drawing, so a canvas of one pixel is enough. The
// painter is there for the resolution that its device gives to the fonts.
double measured(const JobPrint::Info& i, const JobPrint::Shop& sh, double rollMm = 80)
{
    QImage img = receiptCanvas(1, 1);
    QPainter p(&img);
    return JobPrint::paintThermal(p, receiptWidth(rollMm), kReceiptDpi, i, sh, false);
}

// Line heights are taken on a canvas with the same resolution as the one measured() uses. Metrics
// made without a device would follow the screen and not match.
double lineOf(const QFont& f)
{
    const QImage img = receiptCanvas(1, 1);
    return QFontMetricsF(f, &img).lineSpacing();
}

// Searches from the bottom up, so the first dark pixel found is the answer. A blank image gives
// -1, which no real row can be.
int lowestInkRow(const QImage& img)
{
    for (int y = img.height() - 1; y >= 0; --y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 128)
                return y;
        }
    }
    return -1;
}

// Prints the receipt to a PDF on a page cut to its own measured length and returns the text in it.
// The file name is fixed, so a second call with the same directory replaces the first receipt.
QString receiptText(const JobPrint::Info& i, const JobPrint::Shop& sh, const QString& dir)
{
    const QString path = dir + QStringLiteral("/receipt.pdf");
    const double h = measured(i, sh);
    {
        // The inner block matters: the painter is destroyed first and then the writer, which
        // completes the file. Reading the text before the block has closed could find an
        // unfinished PDF.
        QPdfWriter pdf(path);
        pdf.setResolution(int(kReceiptDpi));
        // The height goes from dots back to millimetres, plus one to spare, so that rounding
        // cannot push the last line onto a second page.
        pdf.setPageSize(QPageSize(QSizeF(80, h / kReceiptMm + 1), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&pdf);
        JobPrint::paintThermal(p, receiptWidth(80), kReceiptDpi, i, sh, true);
    }
    return PdfProbe::text(path);
}

} // namespace

// Most of the layout is checked through differences: two receipts that differ in one thing are
// measured, and the gap must equal the space of that one part. A change elsewhere in the receipt
// therefore leaves these cases alone.
class JobReceiptTest : public QObject
{
    Q_OBJECT

private slots:
    void measuringPaintsNothingAndAgreesWithPainting()
    {
        const JobPrint::Info i = JobPrintSamples::job();
        JobPrint::Shop sh = JobPrintSamples::shop();
        sh.logo = QImage(300, 150, QImage::Format_RGB32);
        sh.logo.fill(Qt::black);
        // One dot is added for the fraction that int() cuts off, and 3000 rows leave room below
        // the receipt, so that ink beneath its stated height would be seen and not clipped away.
        QImage img = receiptCanvas(int(receiptWidth(80)) + 1, 3000);
        QPainter p(&img);
        const double dry = JobPrint::paintThermal(p, receiptWidth(80), kReceiptDpi, i, sh, false);
        // This has to be checked before the painting pass, which uses the same canvas.
        QCOMPARE(lowestInkRow(img), -1);
        const double wet = JobPrint::paintThermal(p, receiptWidth(80), kReceiptDpi, i, sh, true);
        p.end();
        QCOMPARE(wet, dry);
        // The last line, then 6 mm of paper: nothing below the height, ink just above it.
        const int lowest = lowestInkRow(img);
        // The lowest ink lies between 6 and 10 mm above the end, about 48 to 80 dots. The upper
        // bound proves the empty paper is there, and the lower one that the height is not padded
        // beyond it.
        QVERIFY(lowest < dry - 6 * kReceiptMm);
        QVERIFY(lowest > dry - 10 * kReceiptMm);
    }

    void previewIsAsLongAsMeasured()
    {
        const JobPrint::Info i = JobPrintSamples::job();
        const JobPrint::Shop sh = JobPrintSamples::shop();
        const double h = measured(i, sh);
        const QImage preview = JobPrint::thermalPreview(i, sh, 80);
        // Both sides are rounded up so that no part of a row or column is lost: 575.4 dots become
        // 576, and the narrow roll's 399.6 become 400.
        QCOMPARE(preview.height(), int(std::ceil(h)));
        QCOMPARE(preview.width(), int(std::ceil(receiptWidth(80))));
        QCOMPARE(preview.dotsPerMeterX(), 7992);
        const int lowest = lowestInkRow(preview);
        QVERIFY(lowest > 0);
        QVERIFY(lowest < h - 6 * kReceiptMm);
        QCOMPARE(JobPrint::thermalPreview(i, sh, 58).width(), int(std::ceil(receiptWidth(58))));
    }

    // Each optional part costs exactly its own space, and nothing when it is absent.
    void optionalPartsTakeTheirSpace()
    {
        const JobPrint::Info i = JobPrintSamples::job();
        JobPrint::Shop nameOnly;
        nameOnly.name = QStringLiteral("Kestrova Mobile Care");
        // A contact line is one line of 7.5 pt text plus 0.6 mm. The sub line, address, phone and
        // email are set together, so four of them are expected.
        const double contactLine = lineOf(JobPrint::mkFont(QStringLiteral("Courier New"), 7.5, false)) + 0.6 * kReceiptMm;
        JobPrint::Shop contact = nameOnly;
        contact.sub = contact.address = contact.phone = contact.email = QStringLiteral("x");
        QCOMPARE(measured(i, contact) - measured(i, nameOnly), 4 * contactLine);

        JobPrint::Shop logo = nameOnly;
        logo.logo = QImage(200, 100, QImage::Format_RGB32);
        // The logo's width is cut to whole dots, 13 mm being 103.9 and so 103. The image is twice
        // as wide as high, and its scaled height is whole dots too: 103 / 2 = 51, with 1 mm added
        // below it.
        const int side = int(13 * kReceiptMm);
        QCOMPARE(measured(i, logo) - measured(i, nameOnly), double(side / 2) + kReceiptMm);

        // Such a row mixes bold and plain text, so the taller of the two fonts sets its height.
        const double row = std::max(lineOf(JobPrint::mkFont(QStringLiteral("Courier New"), 8.5, true)),
                                    lineOf(JobPrint::mkFont(QStringLiteral("Courier New"), 8.5, false)))
                           + 0.3 * kReceiptMm;
        JobPrint::Info noPhone = i;
        noPhone.phone.clear();
        // A serial made of spaces is treated as none, so its row goes along with the phone's and
        // two rows are saved.
        noPhone.serial = QStringLiteral("   ");
        QCOMPARE(measured(i, nameOnly) - measured(noPhone, nameOnly), 2 * row);

        JobPrint::Info longNote = i;
        // Twelve long words must take no more height than three, which shows that the problem text
        // is limited in lines however much was written down.
        longNote.problem = QString(40, QLatin1Char('w')).append(QLatin1Char(' ')).repeated(12);
        JobPrint::Info threeLines = i;
        threeLines.problem = QString(40, QLatin1Char('w')).append(QLatin1Char(' ')).repeated(3);
        QCOMPARE(measured(longNote, nameOnly), measured(threeLines, nameOnly));
    }

    void dueBarAndDiscountLine_data()
    {
        QTest::addColumn<double>("due");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("extraLines");
        const double base = lineOf(JobPrint::mkFont(QStringLiteral("Courier New"), 8.5, false)) + 0.3 * kReceiptMm;
        const double bar = lineOf(JobPrint::mkFont(QStringLiteral("Courier New"), 10.5, true)) + 1.9 * kReceiptMm;
        QTest::newRow("settled") << 0.0 << 0.0 << 0.0;
        // Just under one cent counts as settled, and 0.01 itself already brings the bar. An amount
        // left over from floating point arithmetic therefore does not print a due.
        QTest::newRow("due of 0.009 is settled") << 0.009 << 0.0 << 0.0;
        QTest::newRow("due of 0.01 has the bar") << 0.01 << 0.0 << bar;
        QTest::newRow("discount line") << 0.0 << 50.0 << base;
        // The discount line and the bar add up with no extra space between them.
        QTest::newRow("both") << 10.0 << 50.0 << base + bar;
    }
    void dueBarAndDiscountLine()
    {
        QFETCH(double, due);
        QFETCH(double, discount);
        QFETCH(double, extraLines);
        // Both receipts start from the same job with due and discount at zero, so whatever the
        // sample holds in these fields cannot slip into the difference.
        JobPrint::Info settled = JobPrintSamples::job();
        settled.due = 0;
        settled.discount = 0;
        JobPrint::Info i = settled;
        i.due = due;
        i.discount = discount;
        QCOMPARE(measured(i, JobPrintSamples::shop()) - measured(settled, JobPrintSamples::shop()), extraLines);
    }

    void readsAsAReceipt()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString text = receiptText(JobPrintSamples::job(), JobPrintSamples::shop(), dir.path());
        const QStringList wanted{"REPAIR JOB RECEIPT", "JS-2026-000042", "Tel: 01700-000000", "Rahim Uddin",
                                 "Acme X1 (Phone)", "Waiting for Parts / High", "05 Mar 2026 02:07 PM", "08 Mar 2026",
                                 "No power after a fall", "Battery x2", "Screen x1.5", "incl.", "1500.00",
                                 "Discount:", "200.00", "Payment: CASH", "PARTIAL PAID", "Thank You!",
                                 "Open every day 10-8", "Powered by ORVANE - Kestrova"};
        for (const QString& w : wanted)
            QVERIFY2(text.contains(w), qPrintable(w + QStringLiteral(" missing from:\n") + text));
        // The customer handed over 700 less the 200 let go: 500 paid, 800 left of 1300.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("TOTAL:.* 1300\\.00"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Paid:.* 500\\.00"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("DUE:.* 800\\.00"))));

        JobPrint::Info blank = JobPrintSamples::job();
        blank.problem.clear();
        blank.phone.clear();
        const QString plain = receiptText(blank, JobPrint::Shop(), dir.path());
        QVERIFY(plain.contains(QStringLiteral("Repair Service")));
        QVERIFY(plain.contains(QStringLiteral("\u2014")));
        // The space after the word is needed: the product still reads "Acme X1 (Phone)", where a
        // bracket follows, so a search for the bare word would find it and fail.
        QVERIFY(!plain.contains(QStringLiteral("Phone ")));
        QVERIFY(!plain.contains(QStringLiteral("Tel:")));
    }

    void barcodeReadsOnBothRolls_data()
    {
        QTest::addColumn<double>("rollMm");
        QTest::addColumn<QString>("number");
        QTest::newRow("80 mm") << 80.0 << "JS-2026-000042";
        QTest::newRow("58 mm") << 58.0 << "JS-2026-000042";
        // This number has 20 characters against 14 in the rows above. A longer code needs more
        // bars in the same width, which makes the 58 mm roll with its 400 dots the hardest case.
        QTest::newRow("80 mm multi-branch") << 80.0 << "JS-2026-BR01-D-00001";
        QTest::newRow("58 mm multi-branch") << 58.0 << "JS-2026-BR01-D-00001";
        QTest::newRow("no number") << 58.0 << "";
    }
    void barcodeReadsOnBothRolls()
    {
        QFETCH(double, rollMm);
        QFETCH(QString, number);
        if (!ZbarProbe::available())
            QSKIP("zbarimg (zbar-tools) is not installed");
        JobPrint::Info i = JobPrintSamples::job();
        i.id = number;
        const QImage preview = JobPrint::thermalPreview(i, JobPrintSamples::shop(), rollMm);
        // A job without a number still gets a barcode, and it reads as 0.
        QCOMPARE(ZbarProbe::decode(preview), number.isEmpty() ? QStringLiteral("0") : number);
    }
};

ORVANE_TEST_MAIN(JobReceiptTest)
#include "tst_jobreceipt.moc"
