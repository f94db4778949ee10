// The stickers put on devices under repair: each size at its own size, the compact and the
// full layouts with what they show, and barcodes that read back as the job number.

#include "printing/jobprint.h"
#include "support/testmain.h"

#include "jobprintsamples.h"
#include "support/pdfprobe.h"
#include "zbarprobe.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr double kLabelDotsPerMm = 203.0 / 25.4;

bool inkAt(const QImage& img, double xMm, double yMm)
{
    return qGray(img.pixel(int(xMm * kLabelDotsPerMm), int(yMm * kLabelDotsPerMm))) < 128;
}

// The label's texts as a PDF reader extracts them.
QString labelText(const JobPrint::Info& i, const JobPrint::Shop& sh, const QString& key, const QString& dir)
{
    const QString path = dir + QStringLiteral("/label.pdf");
    {
        QPdfWriter pdf(path);
        pdf.setResolution(203);
        pdf.setPageSize(QPageSize(JobPrint::LabelSize::mm(key), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&pdf);
        JobPrint::paintJobLabel(p, QRectF(0, 0, pdf.width(), pdf.height()), 203, i, sh, key);
    }
    return PdfProbe::text(path);
}

} // namespace

class JobLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void rendersAtItsSize_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSize>("dots");
        QTest::newRow("small") << "small" << QSize(303, 199);
        QTest::newRow("medium") << "Medium" << QSize(399, 239);
        QTest::newRow("large") << " large " << QSize(559, 319);
        QTest::newRow("unknown is small") << "A4" << QSize(303, 199);
    }
    void rendersAtItsSize()
    {
        QFETCH(QString, key);
        QFETCH(QSize, dots);
        const QImage label = JobPrint::jobLabelPreview(JobPrintSamples::job(), JobPrintSamples::shop(), key);
        QCOMPARE(label.size(), dots);
        QCOMPARE(label.dotsPerMeterX(), 7992);
        // The full layouts open with the black header band, the compact one with white.
        const bool full = JobPrint::LabelSize::normalize(key) != QLatin1String("small");
        QCOMPARE(inkAt(label, 0.2, 0.2), full);
    }

    // Nothing lands outside the label, whatever the texts.
    void paintsOnlyInsideTheLabel()
    {
        JobPrint::Info i = JobPrintSamples::job();
        i.problem = QStringLiteral("Cracked ").repeated(80);
        i.customer = QString(120, QLatin1Char('W'));
        for (const char* key : {"small", "medium", "large"}) {
            const QSizeF mm = JobPrint::LabelSize::mm(QLatin1String(key));
            QImage sheet(int(mm.width() * kLabelDotsPerMm) + 40, int(mm.height() * kLabelDotsPerMm) + 40,
                         QImage::Format_RGB32);
            sheet.fill(Qt::white);
            QPainter p(&sheet);
            const QRectF label(20, 20, sheet.width() - 40, sheet.height() - 40);
            JobPrint::paintJobLabel(p, label, 203, i, JobPrintSamples::shop(), QLatin1String(key));
            p.end();
            for (int y = 0; y < sheet.height(); ++y) {
                for (int x = 0; x < sheet.width(); ++x) {
                    if (!label.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)))
                        QVERIFY2(qGray(sheet.pixel(x, y)) > 200, key);
                }
            }
        }
    }

    void dueIsBlackEvenWhenNothingIsDue()
    {
        JobPrint::Info paid = JobPrintSamples::job();
        paid.paid = paid.cost;
        paid.discount = 0;
        paid.due = 0;
        const QImage large = JobPrint::jobLabelPreview(paid, JobPrintSamples::shop(), QStringLiteral("large"));
        QVERIFY(inkAt(large, 57.9, 10.4));  // the third tile's corner
        QVERIFY(!inkAt(large, 46.4, 12.5)); // inside the second tile, left of its text
        const QImage medium = JobPrint::jobLabelPreview(paid, JobPrintSamples::shop(), QStringLiteral("medium"));
        QVERIFY(inkAt(medium, 26.8, 10.4)); // the third line's corner
        QVERIFY(!inkAt(medium, 26.8, 7.4));
    }

    void showsTheJob()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        JobPrint::Info i = JobPrintSamples::job();
        const QString large = labelText(i, JobPrintSamples::shop(), QStringLiteral("large"), dir.path());
        for (const char* text : {"REPAIR TICKET", "WAITING FOR PARTS / HIGH", "TOTAL (Tk)", "1300.00", "500.00",
                                 "800.00", "DEVICE", "Acme X1 (Phone)", "S/N", "IMEI 3569", "CUST", "Rahim Uddin",
                                 "RCVD", "05 Mar 2026 02:07 PM", "DELIV", "08 Mar 2026", "TECH", "Tim", "PROBLEM",
                                 "No power after a fall", "JS-2026-000042"})
            QVERIFY2(large.contains(QLatin1String(text)), qPrintable(QLatin1String(text) + QStringLiteral(" in\n") + large));

        const QString medium = labelText(i, JobPrintSamples::shop(), QStringLiteral("medium"), dir.path());
        QVERIFY(medium.contains(QStringLiteral("WAITING FOR PARTS")));
        QVERIFY(!medium.contains(QStringLiteral("REPAIR TICKET")));
        QVERIFY(!medium.contains(QStringLiteral("(Tk)")));
        QVERIFY(medium.contains(QStringLiteral("TOTAL")));

        i.technician.clear();
        i.phone = QStringLiteral("  ");
        i.time.clear();
        i.id.clear();
        const QString blanks = labelText(i, JobPrintSamples::shop(), QStringLiteral("medium"), dir.path());
        QVERIFY(blanks.contains(QRegularExpression(QStringLiteral("TECH\\s+\u2014"))));
        QVERIFY(blanks.contains(QRegularExpression(QStringLiteral("PHONE\\s+\u2014"))));
        QVERIFY(blanks.contains(QStringLiteral("05 Mar 2026")));
        QVERIFY(!blanks.contains(QStringLiteral("02:07")));
        const QString small = labelText(i, JobPrintSamples::shop(), QStringLiteral("small"), dir.path());
        QVERIFY(small.contains(QStringLiteral("\u2014")));
        QVERIFY(small.contains(QStringLiteral("05 Mar 2026")));
        QVERIFY(!small.contains(QStringLiteral("PM")));
    }

    void barcodeReadsAsTheJobNumber_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("read");
        QTest::newRow("small") << "small" << "JS-2026-000042" << "JS-2026-000042";
        QTest::newRow("medium") << "medium" << "JS-2026-000042" << "JS-2026-000042";
        QTest::newRow("large") << "large" << "JS-2026-000042" << "JS-2026-000042";
        QTest::newRow("small multi-branch") << "small" << "JS-2026-BR01-D-00001" << "JS-2026-BR01-D-00001";
        QTest::newRow("large multi-branch") << "large" << "JS-2026-BR01-D-00001" << "JS-2026-BR01-D-00001";
        // One branch: the number carries the till's device code ("D", or the code the server gave).
        QTest::newRow("medium one branch") << "medium" << "JS-2026-D-00042" << "JS-2026-D-00042";
        QTest::newRow("small one branch, device D12") << "small" << "JS-2026-D12-00042" << "JS-2026-D12-00042";
        QTest::newRow("small without number") << "small" << "" << "0";
        // 244 modules in the 202 dots of the medium label's number column: no bars rather
        // than bars run into the amounts and cut at the label's edge.
        QTest::newRow("medium multi-branch leaves the bars out") << "medium" << "JS-2026-BR01-D-00001" << "";
        // 211 modules in set B: a one-branch number of a till whose device code has two
        // characters; its closing digits packed two a symbol (200) fit, and read as the number.
        QTest::newRow("medium one branch, device D2") << "medium" << "JS-2026-D2-00042" << "JS-2026-D2-00042";
    }
    void barcodeReadsAsTheJobNumber()
    {
        QFETCH(QString, key);
        QFETCH(QString, number);
        QFETCH(QString, read);
        if (!ZbarProbe::available())
            QSKIP("zbarimg (zbar-tools) is not installed");
        JobPrint::Info i = JobPrintSamples::job();
        i.id = number;
        QCOMPARE(ZbarProbe::decode(JobPrint::jobLabelPreview(i, JobPrintSamples::shop(), key)), read);
    }
};

ORVANE_TEST_MAIN(JobLabelTest)
#include "tst_joblabel.moc"
