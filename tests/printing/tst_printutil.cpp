/*
 * Checks paper setup and HTML printing by comparing the printer's layout, or the PDF it wrote,
 * with expected sizes in millimetres. The first tests cover margins, paper matching and the
 * mismatch message on printers set to write PDF. The later ones print documents, close the printer
 * and measure the file with PdfProbe or the pdftotext program, which must be installed for the
 * text size test. All output goes to one temporary folder.
 */
#include "support/pdfprobe.h"
#include "printing/printutil.h"
#include "support/testmain.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

namespace {

QMarginsF marginsMm(const QPrinter& printer)
{
    return printer.pageLayout().margins(QPageLayout::Millimeter);
}

// Builds a body whose length grows with n; 0 gives an empty string, used for the empty page case.
QString paragraphs(int n)
{
    QString html;
    for (int i = 0; i < n; ++i)
        html += QStringLiteral("<p>Line %1 of the receipt body</p>").arg(i);
    return html;
}

// The height in points of the first word pdftotext finds in the file; 0 when none.
double firstWordHeightPt(const QString& path)
{
    // The option -bbox makes pdftotext write each word with its box, and the last "-" sends that
    // to standard output. A program that fails to start, takes over 30 seconds or exits with an
    // error gives 0, like a file without words.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return 0;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">"));
    const QRegularExpressionMatch m = word.match(QString::fromUtf8(p.readAllStandardOutput()));
    // The two captures are the top and bottom edges, so a word from yMin 40 to yMax 75 gives 35.
    return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : 0;
}

} // namespace

class TstPrintUtil : public QObject
{
    Q_OBJECT

private slots:
    // Widths count as the nearest whole millimetre: 58.4 is still a 58 roll and 79.6 is an 80
    // roll, but 58.5 falls to the 2 mm used for other widths. On a 58 roll the left and right
    // margins differ from each other and from the general side value of 6.
    void rollMargins_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::newRow("58") << 58.0 << 6.0 << 2.5 << 12.5;
        QTest::newRow("58.4 still a 58 roll") << 58.4 << 6.0 << 2.5 << 12.5;
        QTest::newRow("58.5 is not") << 58.5 << 2.0 << 2.0 << 2.0;
        QTest::newRow("80") << 80.0 << 5.0 << 5.0 << 5.0;
        QTest::newRow("79.6 an 80 roll") << 79.6 << 5.0 << 5.0 << 5.0;
        QTest::newRow("76 other") << 76.0 << 2.0 << 2.0 << 2.0;
        QTest::newRow("104 other") << 104.0 << 2.0 << 2.0 << 2.0;
    }
    void rollMargins()
    {
        QFETCH(double, width);
        QFETCH(double, side);
        QFETCH(double, left);
        QFETCH(double, right);
        QCOMPARE(PrintUtil::thermalSideMarginMm(width), side);
        QCOMPARE(PrintUtil::thermalLeftMarginMm(width), left);
        QCOMPARE(PrintUtil::thermalRightMarginMm(width), right);
    }

    // Here "side" is what the caller asks for, not an expected result as in the table above. On a
    // 58 roll it is ignored in favour of 2.5 and 12.5. On an 80 roll the larger of the request and
    // 5 is used, so 8 stays 8 and 3 becomes 5.
    void applyRollPaperMargins_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::newRow("58 ignores the caller") << 58.0 << 6.0 << 2.5 << 12.5;
        QTest::newRow("80 wider side wins") << 80.0 << 8.0 << 8.0 << 8.0;
        QTest::newRow("80 narrower side loses") << 80.0 << 3.0 << 5.0 << 5.0;
    }
    void applyRollPaperMargins()
    {
        QFETCH(double, width);
        QFETCH(double, side);
        QFETCH(double, left);
        QFETCH(double, right);
        QPrinter printer(QPrinter::HighResolution);
        PrintUtil::setupPdfPrinter(printer, m_dir.filePath(QStringLiteral("roll.pdf")));
        QVERIFY(PrintUtil::applyRollPaper(printer, width, 120, side, 3));
        const QMarginsF m = marginsMm(printer);
        QCOMPARE(m.left(), left);
        QCOMPARE(m.right(), right);
        QCOMPARE(m.top(), 3.0);
        QCOMPARE(m.bottom(), 3.0);
        // With full page on, the painter's origin would be the paper corner and the margins just
        // checked would not move the content.
        QVERIFY(!printer.fullPage());
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
    }

    // The wanted width is 80, the page height 100 and the tolerance 1.5, limit included: 101.5
    // differs by exactly 1.5 and matches, 102 differs by 2 and does not. A wanted height of 0 or
    // below leaves the height unchecked.
    void paperMatchesTolerance_data()
    {
        QTest::addColumn<double>("pageWidth");
        QTest::addColumn<double>("wantedHeight");
        QTest::addColumn<bool>("matches");
        QTest::newRow("1.4 over matches") << 81.4 << 0.0 << true;
        QTest::newRow("1.6 over does not") << 81.6 << 0.0 << false;
        QTest::newRow("height ignored when negative") << 80.0 << -5.0 << true;
        QTest::newRow("height exactly at tolerance") << 80.0 << 101.5 << true;
        QTest::newRow("height beyond tolerance") << 80.0 << 102.0 << false;
    }
    void paperMatchesTolerance()
    {
        QFETCH(double, pageWidth);
        QFETCH(double, wantedHeight);
        QFETCH(bool, matches);
        QPrinter printer;
        PrintUtil::setupPdfPrinter(printer, m_dir.filePath(QStringLiteral("m.pdf")));
        // Sets the layout directly instead of through PrintUtil, so the page has the odd width of
        // the row and nothing adjusts it first.
        QVERIFY(printer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, 100), QPageSize::Millimeter),
                                                  QPageLayout::Portrait, QMarginsF())));
        QCOMPARE(PrintUtil::paperMatches(printer, 80, wantedHeight, 1.5), matches);
    }

    // Zero is a real request for no margin, while a negative value means the smallest margins the
    // printer allows. The two must not be merged.
    void customPaperMargins()
    {
        QPrinter printer;
        PrintUtil::setupPdfPrinter(printer, m_dir.filePath(QStringLiteral("label.pdf")));
        QVERIFY(PrintUtil::applyCustomPaper(printer, 50, 30, 0));
        QCOMPARE(marginsMm(printer), QMarginsF(0, 0, 0, 0));
        QVERIFY(PrintUtil::applyCustomPaper(printer, 50, 30, 2));
        QCOMPARE(marginsMm(printer), QMarginsF(2, 2, 2, 2));
        QVERIFY(PrintUtil::applyCustomPaper(printer, 50, 30, -1));
        QCOMPARE(marginsMm(printer), printer.pageLayout().minimumMargins());
    }

    void mismatchText()
    {
        QPrinter printer;
        PrintUtil::setupPdfPrinter(printer, m_dir.filePath(QStringLiteral("t.pdf")));
        // Puts the printer on A4 so that the message has a real difference to report: 50 x 30
        // wanted, 210 x 297 in use.
        QVERIFY(PrintUtil::applyFixedPaper(printer, QPageSize::A4, 8));
        const QString sized = PrintUtil::paperMismatchText(printer, 50, 30);
        QVERIFY(sized.startsWith(QStringLiteral("The selected printer \"(PDF)\" did not accept the paper size "
                                                "(50 x 30 mm). It is using 210 x 297 mm instead")));
        QVERIFY(sized.contains(QStringLiteral("\n\nFor a layout test without a physical printer use \"Save PDF (Test)\".\n")));
        // A height of 0 stands for a roll, so only the width is named, rounded from 57.6 to 58.
        QVERIFY(PrintUtil::paperMismatchText(printer, 57.6, 0).contains(QStringLiteral("(58 mm wide)")));
    }

    // A roll comes out as one page whose length is the content plus the top and bottom
    // margins and 4 mm of slack, never shorter than 40 mm.
    void rollPrintsOnePageFittedToContent_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("lines");
        QTest::newRow("80 short receipt") << 80.0 << 1;
        QTest::newRow("80 long receipt") << 80.0 << 60;
        QTest::newRow("58 long receipt") << 58.0 << 40;
        QTest::newRow("empty page") << 58.0 << 0;
    }
    void rollPrintsOnePageFittedToContent()
    {
        QFETCH(double, width);
        QFETCH(int, lines);
        const QString html = paragraphs(lines);
        // Width and line count go into the name, for example roll_80_60.pdf, so each row writes
        // its own file. The block after it destroys the printer before that file is read.
        const QString path = m_dir.filePath(QStringLiteral("roll_%1_%2.pdf").arg(width).arg(lines));
        {
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(printer, path);
            QVERIFY(PrintUtil::printHtmlOnRoll(printer, html, width, PrintUtil::thermalSideMarginMm(width), 3));
        }
        // Lays out the same HTML on its own to predict the length. The default document margin is
        // removed because it would add to the height.
        QTextDocument measure;
        measure.setDocumentMargin(0);
        measure.setHtml(html);
        // The text width is the roll less its side margins, in points: 80 - 5 - 5 is 70 mm or
        // about 198 pt, and 58 - 2.5 - 12.5 is 43 mm or about 122 pt.
        measure.setTextWidth((width - PrintUtil::thermalLeftMarginMm(width) - PrintUtil::thermalRightMarginMm(width))
                             * 72.0 / 25.4);
        const double contentMm = measure.size().height() * 25.4 / 72.0;
        // The 10 is 3 mm above, 3 mm below and 4 mm of slack. Content of up to 30 mm, the empty
        // page included, ends at the minimum of 40.
        const double expected = std::max(40.0, contentMm + 10);

        const PdfProbe pdf = PdfProbe::read(path);
        QCOMPARE(pdf.pages, 1);
        // Half a point is about 0.18 mm, so a page size rounded to whole points still passes.
        QVERIFY2(std::abs(pdf.sizeMm.width() - width) < 0.2, qPrintable(QString::number(pdf.sizeMm.width())));
        QVERIFY2(std::abs(pdf.sizeMm.height() - expected) < 0.3,
                 qPrintable(QStringLiteral("%1 vs %2").arg(pdf.sizeMm.height()).arg(expected)));
        // Makes sure the long receipts really grew, so that they cannot pass by sitting at the
        // minimum length.
        if (lines >= 40)
            QVERIFY(pdf.sizeMm.height() > 100);
    }

    void sheetFlowsOverPages()
    {
        const QString path = m_dir.filePath(QStringLiteral("sheet.pdf"));
        {
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(printer, path);
            // 150 paragraphs are more than one A4 page holds, so the text has to continue on
            // further pages instead of being shrunk or cut.
            PrintUtil::printHtmlOnSheet(printer, paragraphs(150), QPageSize::A4, 8);
            QCOMPARE(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(8, 8, 8, 8));
        }
        const PdfProbe pdf = PdfProbe::read(path);
        QVERIFY(pdf.pages > 1);
        QVERIFY(std::abs(pdf.sizeMm.width() - 210) < 0.5);
        QVERIFY(std::abs(pdf.sizeMm.height() - 297) < 0.5);
    }

    // A sheet prints text at the size the document states: the same word at 30 pt drawn
    // straight onto the printer stands as high on the page.
    void sheetPrintsTheSizesTheDocumentStates()
    {
        const QString sheet = m_dir.filePath(QStringLiteral("sized.pdf"));
        const QString drawn = m_dir.filePath(QStringLiteral("drawn.pdf"));
        {
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(printer, sheet);
            PrintUtil::printHtmlOnSheet(printer, QStringLiteral("<p style=\"font-size:30pt\">Mahmud</p>"), QPageSize::A4, 8);
        }
        {
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(printer, drawn);
            PrintUtil::applyFixedPaper(printer, QPageSize::A4, 8);
            // Declared after the printer and so destroyed before it; ending the painter is what
            // completes the PDF measured below.
            QPainter painter(&printer);
            // Uses the font a text document starts with, so both files show the word in the same
            // family and only the size can differ.
            QFont font = QTextDocument().defaultFont();
            font.setPointSizeF(30);
            painter.setFont(font);
            // The y value is the baseline. The resolution in dots per inch puts it one inch down;
            // at 0 the word would stand above the printable area.
            painter.drawText(QPointF(0, printer.resolution()), QStringLiteral("Mahmud"));
        }
        const double printed = firstWordHeightPt(sheet);
        const double stated = firstWordHeightPt(drawn);
        // A missing word or a failed pdftotext run gives 0 and stops here, before the comparison.
        // The tolerance after it is relative: for a box of 40 pt the two heights may differ by
        // less than 2.
        QVERIFY(stated > 20);
        QVERIFY2(std::abs(printed - stated) < stated * 0.05, qPrintable(QStringLiteral("%1 pt against %2 pt").arg(printed).arg(stated)));
    }

private:
    QTemporaryDir m_dir;
};

ORVANE_TEST_MAIN(TstPrintUtil)
#include "tst_printutil.moc"
