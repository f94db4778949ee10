// The A4 invoice of a repair job: its sections and what they show, texts kept as text, the
// scale that fits a long job on one page, the barcode a reader reads back, and the records
// read from the job sheet and the shop settings.

#include "printing/jobprint.h"
#include "support/testmain.h"

#include "../branch/branchfixture.h"
#include "data/databasemanager.h"
#include "jobprintsamples.h"
#include "support/pdfprobe.h"
#include "printing/printutil.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "zbarprobe.h"

#include <QGuiApplication>
#include <QPrinter>
#include <QScreen>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

namespace {

// A4 less 10 mm on each side, 190 x 277 mm. The same area is given to a4HtmlOnePage and to
// layoutPagesOf, so a fitted document is measured on the area it was fitted to.
const QSizeF kA4PrintableMm(210 - 20, 297 - 20);

// Pages of the document printed with 10 mm margins on the paper given (A4, as the job
// page offers it, unless the user picks another).
int pagesOf(const JobPrint::Info& i, const JobPrint::Shop& sh, const QString& dir,
            QPageSize::PageSizeId paper = QPageSize::A4)
{
    // The name is fixed because callers open job.pdf in the same folder afterwards to read its
    // paper size. A second call with that folder replaces the file.
    const QString pdf = dir + QStringLiteral("/job.pdf");
    QPrinter printer(QPrinter::HighResolution);
    PrintUtil::setupPdfPrinter(printer, pdf);
    PrintUtil::applyFixedPaper(printer, paper, 10);
    // A failed print gives -1, which no expected page count equals.
    if (!JobPrint::printA4(printer, i, sh))
        return -1;
    return PdfProbe::read(pdf).pages;
}

// Pages of the document laid out on the printable area of A4 at the application's font
// resolution.
int layoutPagesOf(const QString& html)
{
    // QTextDocument has a margin of its own by default. It is set to zero because the paper
    // margins are already taken off kA4PrintableMm.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    // Millimetres become pixels through inches: at 96 dots per inch, 190 mm is about 718 pixels
    // and 277 mm about 1047. Without a page size the document would not be split into pages.
    doc.setPageSize(kA4PrintableMm * (QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 25.4));
    return doc.pageCount();
}

// Takes the first embedded PNG that is followed directly by a line break, the form in which the
// barcode is written. No match gives a null image, which the caller checks before decoding.
QImage barcodeOf(const QString& html)
{
    const QRegularExpression img(QStringLiteral("<img src=\"data:image/png;base64,([^\"]+)\" width=\"\\d+\" height=\"\\d+\"/><br/>"));
    const auto m = img.match(html);
    return m.hasMatch() ? QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG") : QImage();
}

} // namespace

// Most tests change a copy of the sample job and search the HTML that a4Html returns, so they
// depend on its exact markup. The fitting and paper tests also print a PDF and measure it, and the
// last test reads the job and shop from the database opened in initTestCase.
class JobInvoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        // The last test uses currentBranchId() and writes branch settings, so the sign-in is made
        // here, once the database is open.
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
    }

    void cleanupTestCase() { m_env.reset(); }

    void showsTheJob()
    {
        const QString h = JobPrint::a4Html(JobPrintSamples::job(), JobPrintSamples::shop(), 1.0);
        QVERIFY(h.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(h.endsWith(QStringLiteral("</body></html>")));
        // These are pieces of HTML source, so &amp; and &nbsp; are matched as written. They are
        // decoded as UTF-8 because the middle dot takes two bytes there.
        for (const char* text : {"REPAIR JOB INVOICE", "Service Receipt &amp; Job Ticket", "JS-2026-000042",
                                 "05 Mar 2026 &nbsp;·&nbsp; 02:07 PM", "WAITING FOR PARTS", "HIGH PRIORITY", "#d97706",
                                 "CUSTOMER INFORMATION", "CUS00007", "Acme X1", "Board short", "Diagnosis: Board short",
                                 "Tel: 01700-000000 &nbsp;|&nbsp; care@example.com &nbsp;|&nbsp; example.com",
                                 "Open every day 10-8",
                                 "Customer Signature", "For Kestrova Mobile Care", "Thank you for trusting Kestrova Mobile Care!"})
            QVERIFY2(h.contains(QString::fromUtf8(text)), text);
        QVERIFY(h.contains(QStringLiteral("<b>Prepared By</b><br/><span style=\"color:#64748b\">Rina</span>")));
        // Parts are numbered after the service row, on alternate backgrounds, quantities as written.
        QVERIFY(h.contains(QStringLiteral("<tr bgcolor=\"#ffffff\"><td align=\"center\" style=\"padding:4px 8px\">1</td>")));
        QVERIFY(h.contains(QStringLiteral("<tr bgcolor=\"#f4f7fc\"><td align=\"center\" style=\"padding:4px 8px\">2</td>"
                                          "<td style=\"padding:4px 8px\"><b>Battery</b>")));
        // A whole quantity is written as 2, without decimals, and 1.5 keeps its fraction. Parts
        // show "Included" where a price would stand.
        QVERIFY(h.contains(QStringLiteral(">2</td><td align=\"right\" style=\"padding:4px 8px\">Included</td>")));
        QVERIFY(h.contains(QStringLiteral(">1.5</td><td align=\"right\" style=\"padding:4px 8px\">Included</td>")));
    }

    // 700 settled of which 200 was a discount: the cash is 500, and the discount is shown
    // and taken off the grand total, so that total less paid is what is due.
    void showsTheDiscountApartFromTheCash()
    {
        const QString h = JobPrint::a4Html(JobPrintSamples::job(), JobPrintSamples::shop(), 1.0);
        // The label must end its cell, so "Paid" does not match "Paid Amount". The style may be
        // anything, and a missing row gives an empty string, which fails the comparison.
        const auto amountAfter = [&h](const QString& label) {
            const QRegularExpression re(QRegularExpression::escape(label)
                                        + QStringLiteral("</td><td align=\"right\" style=\"[^\"]*\">([^<]*)</td>"));
            return re.match(h).captured(1);
        };
        QCOMPARE(amountAfter(QStringLiteral("Sub Total")), QStringLiteral("Tk 1500.00"));
        QCOMPARE(amountAfter(QStringLiteral("Discount")), QStringLiteral("Tk 200.00"));
        QCOMPARE(amountAfter(QStringLiteral("GRAND TOTAL")), QStringLiteral("Tk 1300.00"));
        QCOMPARE(amountAfter(QStringLiteral("Paid")), QStringLiteral("Tk 500.00"));
        // 1500.00 less the 200.00 discount is 1300.00, and less the 500.00 cash is 800.00.
        // Counting the discount inside Paid as well would take it off twice.
        QCOMPARE(amountAfter(QStringLiteral("BALANCE DUE")), QStringLiteral("Tk 800.00"));
        QVERIFY(h.contains(QStringLiteral(">Paid Amount</td><td style=\"font-weight:700;padding:2px 0;color:#15803d;\">Tk 500.00")));
    }

    void emptyFieldsAndFallbacks()
    {
        JobPrint::Info i = JobPrintSamples::job();
        i.time.clear();
        i.priority.clear();
        i.diagnosis.clear();
        i.problem = QStringLiteral("   ");
        i.preparedBy.clear();
        i.technician.clear();
        i.customerId.clear();
        i.parts.clear();
        // A shop with only a name and an email shows that absent contact details take their labels
        // and separators with them.
        JobPrint::Shop sh;
        sh.name = QStringLiteral("Solo");
        sh.email = QStringLiteral("solo@example.com");
        const QString h = JobPrint::a4Html(i, sh, 1.0);
        // This separator joins the date and the time, so it must go when the time is empty.
        QVERIFY(!h.contains(QStringLiteral("&nbsp;·&nbsp;")));
        // An empty priority does not remove the chip: the word PRIORITY stays, with nothing before
        // it.
        QVERIFY(h.contains(QStringLiteral("&nbsp;&nbsp; PRIORITY&nbsp;&nbsp;")));
        QVERIFY(h.contains(QStringLiteral("Pending inspection")));
        QVERIFY(!h.contains(QStringLiteral("Diagnosis: ")));
        QVERIFY(h.contains(QStringLiteral("font-weight:700\">\u2014</div>"))); // a problem of blanks shows a dash
        QVERIFY(h.contains(QStringLiteral("<b>   </b>")));                    // but a blank service description
        QVERIFY(h.contains(QStringLiteral("(Service Completed)")));
        QVERIFY(!h.contains(QStringLiteral("Customer ID")));
        // The tag directly before the address and the closing tag directly after it prove that the
        // email stands alone on its line.
        QVERIFY(h.contains(QStringLiteral(">solo@example.com</div>")));
        QVERIFY(!h.contains(QStringLiteral("Tel: ")));
        QVERIFY(!h.contains(QStringLiteral("&nbsp;|&nbsp;")));
        // The tinted background belongs to the second row, which would be the first part. With no
        // parts, only the white service row is left.
        QVERIFY(!h.contains(QStringLiteral("#f4f7fc\"><td align=\"center\"")));
        QCOMPARE(h.count(QStringLiteral("<img ")), 1); // the barcode only: no logo cell

        // A truly empty problem is treated differently from the three blanks above: the service
        // row now gets its fixed wording.
        i.problem.clear();
        QVERIFY(JobPrint::a4Html(i, sh, 1.0).contains(QStringLiteral("<b>Repair Service Charge</b>")));
    }

    void paymentColours_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("due");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("balanceRow");
        // The 0.004 still due is under a cent, so both the chip and the balance row turn green.
        QTest::newRow("settled within a cent") << 1499.996 << 0.004 << "#15803d" << "#ecfdf3";
        // Paid and due are set directly and need not add up to the job's cost. A single cent paid
        // still counts as nothing paid, so the chip is red, not amber.
        QTest::newRow("one cent paid is unpaid") << 0.01 << 0.01 << "#dc2626" << "#fef2f2";
        // The two colours are separate: a part payment turns the chip amber, while the balance row
        // stays red as long as money is due.
        QTest::newRow("part paid") << 500.0 << 1000.0 << "#d97706" << "#fef2f2";
    }
    void paymentColours()
    {
        QFETCH(double, paid);
        QFETCH(double, due);
        QFETCH(QString, chip);
        QFETCH(QString, balanceRow);
        JobPrint::Info i = JobPrintSamples::job();
        i.paid = paid;
        i.due = due;
        // The sample carries a discount of 200, which is cleared so that the rows differ in paid
        // and due alone.
        i.discount = 0;
        const QString h = JobPrint::a4Html(i, JobPrintSamples::shop(), 1.0);
        // The wording comes from payState, so the colour and the state are checked together in one
        // tag.
        QVERIFY(h.contains(QStringLiteral("<span style=\"background-color:%1;color:#ffffff;font-weight:800\">&nbsp;&nbsp;%2")
                               .arg(chip, JobPrint::payState(i))));
        QVERIFY(h.contains(QStringLiteral("<tr bgcolor=\"%1\"><td").arg(balanceRow)));
    }

    void textsStayText()
    {
        JobPrint::Info i = JobPrintSamples::job();
        i.customer = QStringLiteral("<script>x</script> & \"Co\"");
        // Place markers such as %1 inside a text must come out unchanged. If the page were filled
        // by successive arg() calls, a later value could land in them.
        i.notes = QStringLiteral("%1 %2 <b>bold</b>");
        JobPrint::Shop sh = JobPrintSamples::shop();
        sh.name = QStringLiteral("A<b>&\"Co");
        sh.footer = QStringLiteral("<i>%1</i>");
        const QString h = JobPrint::a4Html(i, sh, 1.0);
        // Both halves are needed: these checks show that no raw markup gets through, and those
        // below that the text was escaped and not simply dropped.
        QVERIFY(!h.contains(QStringLiteral("<script>")));
        QVERIFY(!h.contains(QStringLiteral("<b>bold")));
        QVERIFY(!h.contains(QStringLiteral("<i>%1")));
        QVERIFY(h.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; &quot;Co&quot;")));
        QVERIFY(h.contains(QStringLiteral("%1 %2 &lt;b&gt;bold&lt;/b&gt;")));
        QVERIFY(h.contains(QStringLiteral("For A&lt;b&gt;&amp;&quot;Co")));
        QVERIFY(h.contains(QStringLiteral("&lt;i&gt;%1&lt;/i&gt;")));
    }

    // The same job is drawn at full size and at 0.56, the smallest scale. Font sizes keep one
    // decimal (8.8 x 0.56 = 4.928, shown as 4.9), while pixel sizes are rounded to whole numbers
    // (206 x 0.56 = 115.36, shown as 115).
    void scalesEverySize()
    {
        JobPrint::Shop sh = JobPrintSamples::shop();
        sh.logo = QImage(400, 200, QImage::Format_RGB32);
        sh.logo.fill(Qt::red);
        const QString full = JobPrint::a4Html(JobPrintSamples::job(), sh, 1.0);
        QVERIFY(full.contains(QStringLiteral("font-size:8.8pt;color:#0f172a")));
        QVERIFY(full.contains(QStringLiteral("font-size:19.0pt")));
        QVERIFY(full.contains(QStringLiteral("width=\"54\" height=\"54\"")));
        QVERIFY(full.contains(QStringLiteral("width=\"206\" height=\"27\"")));
        QVERIFY(full.contains(QStringLiteral("padding:2px 0")));
        const QString small = JobPrint::a4Html(JobPrintSamples::job(), sh, 0.56);
        QVERIFY(small.contains(QStringLiteral("font-size:4.9pt;color:#0f172a")));
        QVERIFY(small.contains(QStringLiteral("font-size:10.6pt")));
        QVERIFY(small.contains(QStringLiteral("width=\"30\" height=\"30\"")));
        QVERIFY(small.contains(QStringLiteral("width=\"115\" height=\"15\"")));
        QVERIFY(small.contains(QStringLiteral("padding:1px 0")));
        // 9 x 0.56 = 5.04 gives 5, and 14 x 0.56 = 7.84 gives 8, so pixels are rounded to the
        // nearest and not cut off.
        QVERIFY(small.contains(QStringLiteral("padding:5px 8px"))); // px(9) and px(14) at 0.56
        QVERIFY(!small.contains(QStringLiteral(":0px")));
        // The logo travels shrunk to 160 pixels.
        const QRegularExpression logo(QStringLiteral("<img src=\"data:image/png;base64,([^\"]+)\" width=\"54\""));
        const QImage embedded = QImage::fromData(QByteArray::fromBase64(logo.match(full).captured(1).toLatin1()), "PNG");
        // The longer side goes from 400 to 160, a factor of 0.4, and 200 x 0.4 = 80 keeps the
        // proportions.
        QCOMPARE(embedded.size(), QSize(160, 80));
    }

    void barcodeReadsAsTheJobNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("read");
        QTest::newRow("job number") << "JS-2026-000042" << "JS-2026-000042";
        QTest::newRow("multi-branch") << "JS-2026-BR01-D-00001" << "JS-2026-BR01-D-00001";
        // A job without a number still gets a barcode, which reads as "0".
        QTest::newRow("none") << "" << "0";
    }
    void barcodeReadsAsTheJobNumber()
    {
        QFETCH(QString, number);
        QFETCH(QString, read);
        // The reader is an outside program, so a machine without it skips the row and does not
        // fail it.
        if (!ZbarProbe::available())
            QSKIP("zbarimg (zbar-tools) is not installed");
        JobPrint::Info i = JobPrintSamples::job();
        i.id = number;
        const QImage code = barcodeOf(JobPrint::a4Html(i, JobPrintSamples::shop(), 1.0));
        QVERIFY(!code.isNull());
        // The embedded picture has its own pixel height, apart from the size given in the tag, and
        // the reader works on that picture.
        QCOMPARE(code.height(), 110);
        QCOMPARE(ZbarProbe::decode(code), read);
    }

    // Goes through three lengths of job: one that fits at full size, one that fits only when
    // scaled down, and one too long for even the smallest scale. The variable k receives the scale
    // that a4HtmlOnePage chose.
    void fitsOnePage()
    {
        QTemporaryDir dir;
        double k = 0;
        const QString usual = JobPrint::a4HtmlOnePage(JobPrintSamples::job(), JobPrintSamples::shop(), kA4PrintableMm, &k);
        QCOMPARE(k, 1.0);
        QCOMPARE(layoutPagesOf(usual), 1);
        QCOMPARE(pagesOf(JobPrintSamples::job(), JobPrintSamples::shop(), dir.path()), 1);
        // Reads the file that pagesOf has just written, so it must follow that call.
        QVERIFY(qAbs(PdfProbe::read(dir.filePath(QStringLiteral("job.pdf"))).sizeMm.width() - 210) < 1);

        JobPrint::Info longJob = JobPrintSamples::job();
        for (int n = 0; n < 14; ++n)
            longJob.parts << JobPrint::Part{QStringLiteral("Part %1").arg(n), 1, QStringLiteral("spare from stock")};
        longJob.notes = QStringLiteral("Customer asked for a call before any work. ").repeated(4);
        // Confirms the premise: if the longer job fitted at full size, the checks below would show
        // nothing about scaling.
        QVERIFY(layoutPagesOf(JobPrint::a4Html(longJob, JobPrintSamples::shop(), 1.0)) > 1);
        const QString fitted = JobPrint::a4HtmlOnePage(longJob, JobPrintSamples::shop(), kA4PrintableMm, &k);
        // The scale must lie strictly between the limits, which shows that it was found for this
        // job and is not just the smallest one.
        QVERIFY2(k < 1.0 && k > 0.56, qPrintable(QString::number(k)));
        QCOMPARE(layoutPagesOf(fitted), 1);
        // Drawing again with the reported scale must give the identical text, so k is the exact
        // factor used and not a rounded copy.
        QCOMPARE(fitted, JobPrint::a4Html(longJob, JobPrintSamples::shop(), k));
        QCOMPARE(pagesOf(longJob, JobPrintSamples::shop(), dir.path()), 1);

        // Past the smallest scale the smallest document is given.
        for (int n = 0; n < 300; ++n)
            longJob.parts << JobPrint::Part{QStringLiteral("Extra %1").arg(n), 1, QString()};
        JobPrint::a4HtmlOnePage(longJob, JobPrintSamples::shop(), kA4PrintableMm, &k);
        // Only the scale is checked here. With over 300 parts the document cannot fit on one page,
        // so no page count is expected.
        QCOMPARE(k, 0.56);
    }

    // The paper picked in the print dialog is the paper printed on, the job fitted to it.
    void keepsThePaperThePrintDialogLeft_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<double>("widthMm");
        QTest::newRow("A4") << int(QPageSize::A4) << 210.0;
        QTest::newRow("A5") << int(QPageSize::A5) << 148.0;
        // Letter is wider than A4 but shorter, 279.4 mm against 297, so a scale worked out for A4
        // would not be sure to fit it.
        QTest::newRow("Letter") << int(QPageSize::Letter) << 215.9;
    }

    void keepsThePaperThePrintDialogLeft()
    {
        QFETCH(int, paper);
        QFETCH(double, widthMm);
        QTemporaryDir dir;
        // This call also writes the PDF whose width is read next.
        QCOMPARE(pagesOf(JobPrintSamples::job(), JobPrintSamples::shop(), dir.path(), QPageSize::PageSizeId(paper)), 1);
        const QSizeF printed = PdfProbe::read(dir.filePath(QStringLiteral("job.pdf"))).sizeMm;
        // The margin of 1 mm allows for PDF sizes being given in points: A4 at 595 points is about
        // 209.9 mm wide.
        QVERIFY2(qAbs(printed.width() - widthMm) < 1, qPrintable(QString::number(printed.width())));
    }

    // The job sheet read for printing carries who made it, the customer's address, the
    // device's kind and the discount; the shop header comes from the branch settings.
    void readsTheJobAndTheShop()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = db.currentBranchId();
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, address) "
                                             "VALUES ('CUS-P1', 'Rahim', '0181', '7 Hill St')")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, category, brand, model) "
                                             "VALUES ('DEV-P1', 'CUS-P1', 'Laptop', 'Acme', 'Book 3')")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, estimated_cost, "
                                             "paid_amount, advance, due_discount, created_by, branch_id) "
                                             "VALUES ('JS-P1', 'CUS-P1', 'DEV-P1', 1000, 600, 600, 100, 'Rina', ?)"),
                              {branch}));
        const JobPrint::Info i = JobPrint::makeInfo(db.getJob(QStringLiteral("JS-P1")), {});
        QCOMPARE(i.preparedBy, QStringLiteral("Rina"));
        QCOMPARE(i.address, QStringLiteral("7 Hill St"));
        QCOMPARE(i.category, QStringLiteral("Laptop"));
        QCOMPARE(i.product, QStringLiteral("Acme Book 3"));
        // The 600 recorded as paid includes the discount of 100, so the cash is 500, and 1000 -
        // 500 - 100 leaves 400 due.
        QCOMPARE(i.paid, 500.0);
        QCOMPARE(i.discount, 100.0);
        QCOMPARE(i.due, 400.0);

        // The rows are built to collide: the code of item 502 is the id of item 501, and item 503
        // has no name.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO items (id, item_code, name, sku) VALUES "
                                             "(501, 'IC-9', 'Battery 4000', 'SKU-B'), (502, '501', 'Code clash', 'SKU-C'), "
                                             "(503, 'IC-N', '', 'SKU-N')")));
        // Seven entries give five parts, since an empty or absent product_id is dropped. The
        // number 501 finds the id and not the code "501", and "SKU-C" is found by its SKU. "ic-9"
        // and "0501" match nothing and stand as their own names, as does "IC-N", whose item has no
        // name. A quantity given as text counts as 1, and a note that is a number is left out.
        const QList<JobPrint::Part> parts = JobPrint::partsFromJson(QStringLiteral(
            "[{\"product_id\": 501, \"qty\": 2, \"notes\": \"new\"}, {\"product_id\": \"SKU-C\", \"qty\": \"3\"},"
            " {\"product_id\": \"ic-9\"}, {\"product_id\": \"IC-N\", \"notes\": 5}, {\"product_id\": \"\"},"
            " {\"product_id\": \"0501\"}, {\"qty\": 1}]"));
        QStringList names;
        for (const JobPrint::Part& part : parts)
            names << QStringLiteral("%1|%2|%3").arg(part.name).arg(part.qty).arg(part.notes);
        QCOMPARE(names, (QStringList{"Battery 4000|2|new", "Code clash|1|", "ic-9|1|", "IC-N|1|", "0501|1|"}));
        // The object names a known item, but only an array is read as a list of parts.
        QVERIFY(JobPrint::partsFromJson(QStringLiteral("{\"product_id\": 501}")).isEmpty());
        QVERIFY(JobPrint::partsFromJson(QStringLiteral("not json")).isEmpty());

        QTemporaryDir dir;
        QImage logo(600, 300, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        QVERIFY(logo.save(dir.filePath(QStringLiteral("logo.png"))));
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Care Point")));
        QVERIFY(db.setBranchSetting(QStringLiteral("footer_text"), QStringLiteral("See you")));
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), dir.filePath(QStringLiteral("logo.png"))));
        JobPrint::Shop sh = JobPrint::shopForBranch();
        QCOMPARE(sh.name, QStringLiteral("Care Point"));
        QCOMPARE(sh.footer, QStringLiteral("See you"));
        // The longer side is brought down from 600 to 256, and the other follows from 300 to 128.
        QCOMPARE(sh.logo.size(), QSize(256, 128));
        // The test sets no currency, so it asks only that there is one.
        QVERIFY(!sh.currency.isEmpty());

        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), dir.filePath(QStringLiteral("missing.png"))));
        QVERIFY(JobPrint::shopForBranch().logo.isNull());
        // A folder exists on disk but is no picture, so it must give a null logo just as the
        // missing file does.
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), dir.path()));
        QVERIFY(JobPrint::shopForBranch().logo.isNull());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// layoutPagesOf asks for the primary screen, so these tests need a running QGuiApplication.
ORVANE_TEST_MAIN(JobInvoiceTest)
#include "tst_jobinvoice.moc"
