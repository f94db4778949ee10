/*
 * Checks the printed pages of quotations, orders and returns, from database rows to HTML and on to
 * PDF files. initTestCase fills a test database once, and the tests read those records by id, so a
 * changed row can affect several of them. The HTML tests look for captions, escaped text and
 * totals, some of them rendering a hand-built Doc without the database. The dialog tests queue
 * their answers first and then call printHtml, which uses up the answers while it runs. Files the
 * program asks the desktop to open are caught by a URL handler and collected in m_opened.
 */
#include "pages/printing/documentprinthelper.h"
#include "pages/printing/documentprintmodel.h"
#include "printing/printutil.h"
#include "support/testmain.h"

#include "../branch/branchfixture.h"
#include "data/databasemanager.h"
#include "support/htmlprobe.h"
#include "support/pdfprobe.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDesktopServices>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

// Doc and printHtml share their names with other print modules' (the test files of this
// folder compile together), so they are written out in full.
using DocumentPrintHelper::printSaleReturn;
using DocumentPrintHelper::purchaseOrderHtml;
using DocumentPrintHelper::purchaseReturnHtml;
using DocumentPrintHelper::quotationHtml;
using DocumentPrintHelper::saleOrderHtml;
using DocumentPrintHelper::saleReturnHtml;
using DocumentPrintHelper::detail::DocRow;
using DocumentPrintHelper::detail::DocTotal;
using DocumentPrintHelper::detail::grandTotal;
using DocumentPrintHelper::detail::paperInfo;
using DocumentPrintHelper::detail::paperOfPage;
using DocumentPrintHelper::detail::qtyText;
using DocumentPrintHelper::detail::renderA4;
using DocumentPrintHelper::detail::renderThermal;
using SqlTest::exec;

namespace {

using HtmlProbe::labels;
using HtmlProbe::Pairs;
using HtmlProbe::valueOf;

// The totals box rows of a page: label and value cells without markup in them.
Pairs boxTotals(const QString& html)
{
    static const QRegularExpression re(QStringLiteral(
        "<tr><td(?: style='[^']*')?>([^<]*)</td><td align='right'(?: style='[^']*')?>([^<]*)</td></tr>"));
    return HtmlProbe::capturedPairs(html, re);
}

// Expected amounts go through the same formatter as the page and are escaped like it, since
// boxTotals returns the cell text as raw HTML. The tests therefore don't depend on the currency
// format.
QString m(double v)
{
    return UiStyle::money(v).toHtmlEscaped();
}

// The text must match exactly, including symbols and double spaces. Returns nullptr if no button
// has it; callers then click nothing, and their later checks fail.
QPushButton* buttonOf(QDialog* dlg, const QString& text)
{
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class TstDocumentPrint : public QObject
{
    Q_OBJECT

public slots:
    // Called by QDesktopServices through its name, so it has to stay a slot with this signature.
    // It is public because Qt Test runs the private slots as tests.
    void openFile(const QUrl& url) { m_opened << url.toLocalFile(); }

private slots:
    // Runs once before all tests. The user is signed in before the branch id is read, and that id
    // is then stored with each document so that it falls within the scope the pages are read in.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        // Documents are read within the branch scope of the signed-in owner.
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = db.currentBranchId();
        QVERIFY(branch > 0);
        // The markup characters in the shop name let the tests see whether the header is escaped,
        // and whether it came from these live settings or from a saved snapshot.
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Live & Co <1>")));
        QVERIFY(db.setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("a4")));

        // Stores the subtotal as total plus discount, so the figures of a quotation agree. The
        // padded user name, the blank phone and the null valid_until are there for the tests on
        // trimming and on details that are left out. QVERIFY returns from the lambda only, so a
        // failed insert is recorded while the remaining records are still written.
        const auto quotation = [&](const QString& id, double total, double advance, double discount,
                                   const QString& snapshot, bool withLines) {
            QVERIFY(exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_name, customer_phone, "
                                        "quotation_date, valid_until, subtotal, discount, total, advance_amount, "
                                        "notes, created_by, invoice_settings_json, branch_id) "
                                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                         {id, QStringLiteral("Ann & <Bob>"), QStringLiteral("  "),
                          QStringLiteral("2026-03-04 10:11:12"), QVariant(), total + discount, discount, total,
                          advance, QStringLiteral("Keep <dry>"), QStringLiteral(" Rina "), snapshot, branch}));
            if (withLines) {
                QVERIFY(exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, item_name, qty, "
                                            "unit_price, line_total, bonus_qty, serial_no) VALUES (?,?,?,?,?,?,?,?)"),
                             {id, 1, QStringLiteral("Bolt <M8> & nut"), 10, 100, total, 2, QStringLiteral(" SN-1 ")}));
                // The second line has a fractional quantity, no price, no serial number and a
                // bonus too small to be shown, next to a first line that has all of them.
                QVERIFY(exec(QStringLiteral("INSERT INTO quotation_lines (quotation_id, item_id, item_name, qty, "
                                            "unit_price, line_total, bonus_qty) VALUES (?,?,?,?,?,?,?)"),
                             {id, 2, QStringLiteral("Washer"), 2.5, 0, 0, 0.00000005}));
            }
        };
        // Q-1 and Q-2 lie on either side of the discount limit: 0.009 is left off the page, 0.01
        // is printed. Q-3 does the same for an advance of 0.005.
        quotation(QStringLiteral("Q-1"), 1000, 300, 0.009, QString(), true);
        quotation(QStringLiteral("Q-2"), 1000, 1200, 0.01, QString(), true);
        quotation(QStringLiteral("Q-3"), 1000, 0.005, 0, QString(), true);
        quotation(QStringLiteral("Q-EMPTY"), 10, 0, 0, QString(), false);
        // The snapshot differs from the live settings in both shop name and paper, so either one
        // leaking into the other can be seen. The padding around the name must be trimmed.
        quotation(QStringLiteral("Q-SNAP"), 500, 0, 0,
                  QStringLiteral("{\"shop_name\":\" Snap Shop \",\"invoice_type\":\"thermal80\"}"), true);

        // A snapshot that is not valid JSON must not stop the page; nothingToPrint expects the
        // live shop name for this order.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_name, order_date, total, "
                                    "invoice_settings_json, branch_id) VALUES ('SO-1','Cara',?,0,'not json',?)"),
                     {QStringLiteral("2026-05-06"), branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_orders (order_id, supplier_name, order_date, subtotal, total, "
                                    "branch_id) VALUES ('PO-1','Supply & Sons','2026-01-02 08:00',250,250,?)"),
                     {branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_order_lines (order_id, item_id, item_name, qty, unit_cost, "
                                    "line_total) VALUES ('PO-1',1,'Cable',5,50,250)")));
        // The whole amount goes to store credit: the cash refund is 0 but still gets its row,
        // while the zero due adjustment gets none.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, "
                                    "return_date, reason, refund_method, refund_amount, total_amount, store_credit, "
                                    "due_adjust, branch_id) VALUES ('SR-1','D-INV-00042-LONG','Dan',"
                                    "'2026-02-03 09:00:00','Damaged','Cash',0,150,150,0,?)"),
                     {branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, "
                                    "unit_price, return_amount, reason) VALUES ('SR-1',1,'Kettle',1,150,150,'Dent')")));
        // Has neither a date nor any lines. The page must still be built, just without its date
        // row.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, "
                                    "return_date, total_amount, refund_amount, branch_id) "
                                    "VALUES ('PR-1','P-7','Supply',NULL,80,0,?)"),
                     {branch}));
    }
    void cleanupTestCase()
    {
        // The handler points to this object, so it is removed before the environment goes and
        // before the object itself is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_env.reset();
    }
    // Runs before each test, so that an assertion on m_opened sees only the files opened by that
    // test.
    void init() { m_opened.clear(); }

    // Advance, due and credit lines follow the stored advance; tiny amounts stay off the page.
    void quotationTotals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("expectedLabels");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("credit");
        QTest::newRow("part advance") << "Q-1"
                                      << QStringList{"Subtotal:", "Total:", "Advance received:", "Due at final sale:"}
                                      << m(700) << "<absent>";
        QTest::newRow("advance above total")
            << "Q-2"
            << QStringList{"Subtotal:", "Discount:", "Total:", "Advance received:", "Due at final sale:",
                           "Customer credit:"}
            << m(0) << m(200);
        QTest::newRow("negligible advance") << "Q-3" << QStringList{"Subtotal:", "Total:"} << "<absent>"
                                            << "<absent>";
    }
    void quotationTotals()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, expectedLabels);
        QFETCH(QString, due);
        QFETCH(QString, credit);
        const Pairs totals = boxTotals(quotationHtml(id));
        // Compares the complete list in order, so an extra, missing or moved row fails as well.
        QCOMPARE(labels(totals), expectedLabels);
        QCOMPARE(valueOf(totals, QStringLiteral("Due at final sale:")), due);
        QCOMPARE(valueOf(totals, QStringLiteral("Customer credit:")), credit);
        QCOMPARE(valueOf(totals, QStringLiteral("Total:")), m(1000));
    }

    // An empty string is the sign for "nothing to print", for an unknown or empty id as well as
    // for a quotation without lines. Orders are treated differently, as shown below.
    void nothingToPrint()
    {
        QCOMPARE(quotationHtml(QStringLiteral("Q-EMPTY")), QString());
        QCOMPARE(quotationHtml(QStringLiteral("Q-404")), QString());
        QCOMPARE(saleReturnHtml(QStringLiteral("SR-404")), QString());
        QCOMPARE(purchaseOrderHtml(QString()), QString());
        // An order without lines still prints, with an empty line table.
        const QString order = saleOrderHtml(QStringLiteral("SO-1"));
        QVERIFY(order.contains(QStringLiteral("SALES ORDER")));
        QVERIFY(order.contains(QStringLiteral("Live &amp; Co &lt;1&gt;")));
    }

    void dataIsEscapedAndBlankDetailsSkipped()
    {
        const QString html = quotationHtml(QStringLiteral("Q-1"));
        // Both directions are needed: the raw text must be gone and the escaped text present,
        // because a page that lost the text altogether would pass the first loop.
        for (const char* raw : {"<M8>", "Ann & <Bob>", "<dry>", "Live & Co"})
            QVERIFY2(!html.contains(QLatin1String(raw)), raw);
        for (const char* escaped : {"Bolt &lt;M8&gt; &amp; nut", "Ann &amp; &lt;Bob&gt;", "Keep &lt;dry&gt;",
                                    "Live &amp; Co &lt;1&gt;", "CUSTOMER SIGNATURE"})
            QVERIFY2(html.contains(QLatin1String(escaped)), escaped);
        // The time of day is cut from the stored "2026-03-04 10:11:12".
        QVERIFY(html.contains(QStringLiteral(">2026-03-04<")));
        QVERIFY(!html.contains(QStringLiteral("Valid Until")));
        QVERIFY(html.contains(QStringLiteral(">Rina<")));
        // Bonus column: 2 on the first line, none on the second (below the threshold).
        QVERIFY(html.contains(QStringLiteral(">BONUS<")));
        // The quantity of the second line, proving that the line is printed although its price is
        // 0.
        QVERIFY(html.contains(QStringLiteral("text-align:center;'>2.5<")));

        const QString ret = saleReturnHtml(QStringLiteral("SR-1"));
        const Pairs totals = boxTotals(ret);
        // The refund row names the method and stays even at 0.
        QCOMPARE(labels(totals), (QStringList{"Return Total:", "Refund (Cash):", "Store credit:"}));
        QCOMPARE(valueOf(totals, QStringLiteral("Refund (Cash):")), m(0));
        // A long invoice number must appear uncut.
        QVERIFY(ret.contains(QStringLiteral(">D-INV-00042-LONG<")));
        QVERIFY(ret.contains(QStringLiteral(">REASON<")));

        const QString pr = purchaseReturnHtml(QStringLiteral("PR-1"));
        QVERIFY(!pr.contains(QStringLiteral(">Date<")));
        QVERIFY(pr.contains(QStringLiteral(">UNIT COST<")));
    }

    // The saved settings decide the shop header and the paper of a reprint, and are gone
    // once the page is built.
    void snapshotDecidesHeaderAndPaper()
    {
        const QString snap = quotationHtml(QStringLiteral("Q-SNAP"));
        QVERIFY(snap.contains(QStringLiteral(">Snap Shop<")));
        QVERIFY(snap.contains(QStringLiteral("ITEM / QTY x PRICE")));
        // The thermal layout has no bonus column: ten pieces plus two free ones are put in front
        // of the price as "10 +B2 x".
        QVERIFY(snap.contains(QStringLiteral("10 +B2 x ")));
        // The page carries its own paper, which is read back from the HTML. The test for a value
        // comes first because the next checks dereference the optional.
        QVERIFY(paperOfPage(snap).has_value());
        QVERIFY(paperOfPage(snap)->thermal);
        QCOMPARE(paperOfPage(snap)->widthMm, 80.0);
        // With the page built, the current paper must be the branch's A4 again. The purchase order
        // below checks the same for the shop header.
        QVERIFY(!paperInfo().thermal);
        const QString po = purchaseOrderHtml(QStringLiteral("PO-1"));
        QVERIFY(po.contains(QStringLiteral("Live &amp; Co &lt;1&gt;")));
        QVERIFY(!paperOfPage(po)->thermal);
    }

    // The width selects one of two sets of sizes: 58 mm has its own, and 76 mm shares that of 80
    // mm.
    void thermalSizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("label");
        QTest::newRow("58") << 58.0 << "font-size:9px;" << "width:160px;" << "width='50'";
        QTest::newRow("80") << 80.0 << "font-size:12px;" << "width:264px;" << "width='68'";
        QTest::newRow("76 like 80") << 76.0 << "font-size:12px;" << "width:264px;" << "width='68'";
    }
    void thermalSizes()
    {
        QFETCH(double, width);
        QFETCH(QString, base);
        QFETCH(QString, page);
        QFETCH(QString, label);
        // The party has no name, which is printed as "-", while a blank phone or a blank meta
        // value drops its whole row.
        DocumentPrintHelper::detail::Doc d;
        d.partyLabel = QStringLiteral("Customer");
        d.partyPhone = QStringLiteral("   ");
        d.meta = {{QStringLiteral("Date"), QStringLiteral("  ")}, {QStringLiteral("No"), QStringLiteral("7 & <8>")}};
        d.totals = {DocTotal{QStringLiteral("Total:"), QStringLiteral("1"), true, 1},
                    DocTotal{QStringLiteral("Due:"), QStringLiteral("1"), true, 1}};
        const QString html = renderThermal(d, width);
        QVERIFY(html.contains(QStringLiteral("<body style='font-family:Arial,Tahoma,sans-serif;font-weight:bold;"
                                             "color:#000;")
                              + base));
        QVERIFY(html.contains(page));
        QVERIFY(html.contains(label + QStringLiteral(" style=")));
        QVERIFY(html.contains(QStringLiteral(">: -<")));
        QVERIFY(!html.contains(QStringLiteral(">Phone<")));
        QVERIFY(!html.contains(QStringLiteral(">Date<")));
        QVERIFY(html.contains(QStringLiteral(">: 7 &amp; &lt;8&gt;<")));
        // Both totals have their flag set, yet the page must contain just one rule.
        QCOMPARE(html.count(QStringLiteral("border-top:1px solid #000")), 1);
    }

    void a4Columns()
    {
        DocumentPrintHelper::detail::Doc d;
        d.showReason = true;
        // Serial, bonus and reason are each filled in only one of the two rows; all three columns
        // must still appear.
        d.rows = {DocRow{QStringLiteral("A"), QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("1"), 1, 1,
                         QString()},
                  DocRow{QStringLiteral("B"), QString(), QStringLiteral("1"), QString(), 0, 0, QStringLiteral("x")}};
        const QString html = renderA4(d);
        QVERIFY(html.contains(QStringLiteral("width='22%'")));
        const QStringList order{">#<", ">PRODUCT / DESCRIPTION<", ">SERIAL<", ">REASON<", ">QTY<", ">BONUS<",
                                ">PRICE<", ">TOTAL<"};
        // Each search starts at the previous caption, so a caption that is present but too far
        // left is not found. indexOf then gives -1, which fails the same check as a wrong
        // position.
        qsizetype at = 0;
        for (const QString& caption : order) {
            const qsizetype next = html.indexOf(caption, at);
            QVERIFY2(next > at, qPrintable(caption));
            at = next;
        }
        // The Doc above sets only its rows and showReason, so these two texts come from defaults,
        // not from the test's data.
        QVERIFY(html.contains(QStringLiteral(">Admin<")));
        QVERIFY(html.contains(QStringLiteral(">Staff<")));
    }

    void qtyAndGrandTotal()
    {
        // Whole numbers have no decimal point, and fractions keep three decimals without padding
        // zeros or rounding 1.335 to two places.
        QCOMPARE(qtyText(3), QStringLiteral("3"));
        QCOMPARE(qtyText(0), QStringLiteral("0"));
        QCOMPARE(qtyText(2.5), QStringLiteral("2.5"));
        QCOMPARE(qtyText(0.333), QStringLiteral("0.333"));
        QCOMPARE(qtyText(1.335), QStringLiteral("1.335"));
        QCOMPARE(qtyText(-1.5), QStringLiteral("-1.5"));
        // The number is carried beside its text: a credit stays negative whatever the format.
        DocumentPrintHelper::detail::Doc d;
        // Both entries are flagged, and the last one counts: the result is -12, not 1250.5.
        d.totals = {DocTotal{QStringLiteral("Total:"), QStringLiteral("1.250,50"), true, 1250.5},
                    DocTotal{QStringLiteral("Balance:"), QStringLiteral("-12,00"), true, -12}};
        QCOMPARE(grandTotal(d), -12.0);
    }

    void unknownDocumentShowsMessage()
    {
        Dialogs::ScriptedHandler dialogs;
        QWidget parent;
        printSaleReturn(&parent, QStringLiteral("SR-404"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Print"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Document not found or it has no saved line items."));
        // No dialog may be executed after the warning, so the user never sees an empty preview.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    // A reprint laid out for an 80 mm roll by its saved settings is saved on that roll, even
    // though today's setting is A4.
    void savePdfUsesThePagesPaper()
    {
        const QString path = m_dir.filePath(QStringLiteral("q.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QSize size;
        // Answers are queued before printHtml is called, because the dialogs open during that
        // call. The click runs the whole save step inside this answer, and the file name request
        // in it receives the path given to answerText.
        dialogs.answerDialog([&](QDialog* dlg) {
            if (!dlg)
                return int(QDialog::Rejected);
            size = dlg->size();
            if (QPushButton* b = buttonOf(dlg, QStringLiteral("Save PDF (Test)")))
                b->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerText(path);
        DocumentPrintHelper::printHtml(nullptr, QStringLiteral("Quotation Copy"),
                                       quotationHtml(QStringLiteral("Q-SNAP")),
                                       QStringLiteral("Quotation Q-SNAP"));
        // The narrow preview window belongs to the roll; an A4 page gets a larger one, see
        // printOnA4ThroughThePrintDialog.
        QCOMPARE(size, QSize(380, 640));
        const auto saves = dialogs.requests(Dialogs::Kind::GetSaveFileName);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.first().title, QStringLiteral("Save test PDF"));
        // The document's own name in the documents folder, not a fixed name in the working one.
        QCOMPARE(saves.first().value, PrintUtil::freshPdfPath(QStringLiteral("Quotation Q-SNAP")));
        QVERIFY(QFileInfo(saves.first().value).isAbsolute());
        QCOMPARE(saves.first().filter, QStringLiteral("PDF (*.pdf)"));
        const PdfProbe pdf = PdfProbe::read(path);
        QCOMPARE(pdf.pages, 1);
        // PDF pages are measured in units of 1/72 inch, about 0.35 mm, so the millimetres are
        // compared with a tolerance.
        QVERIFY(std::abs(pdf.sizeMm.width() - 80) < 0.2);
        QVERIFY(pdf.sizeMm.height() >= 40);
        // After a successful save the file is passed to the desktop exactly once.
        QCOMPARE(m_opened, QStringList{path});
    }

    // The print dialog offers the document by its own name ("Quotation Q-SNAP"), never
    // "print.pdf" for every document.
    void printDialogNamesTheDocument()
    {
        Dialogs::ScriptedHandler dialogs;
        QString named;
        QString offered;
        // Two answers in order: the first clicks Print in the preview, which opens the print
        // dialog answered by the second. That one only reads the printer's names and rejects, so
        // nothing is printed.
        dialogs.answerDialog([](QDialog* dlg) {
            if (QPushButton* b = dlg ? buttonOf(dlg, QStringLiteral("\U0001F5A8  Print")) : nullptr)
                b->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerDialog([&](QDialog* dlg) {
            if (auto* print = qobject_cast<QPrintDialog*>(dlg)) {
                named = print->printer()->docName();
                offered = print->printer()->outputFileName();
            }
            return int(QDialog::Rejected);
        });
        DocumentPrintHelper::printHtml(nullptr, QStringLiteral("Quotation"), quotationHtml(QStringLiteral("Q-SNAP")),
                  QStringLiteral("Quotation Q-SNAP"));
        QCOMPARE(named, QStringLiteral("Quotation Q-SNAP"));
        // A printer that does not write to a file has no output file name, so this is checked only
        // where there is one.
        if (!offered.isEmpty())
            QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("Quotation Q-SNAP.pdf"));
    }

    void unwritablePathIsReported()
    {
        // The folder in this path does not exist, so the writer can't create the file.
        const QString path = m_dir.filePath(QStringLiteral("missing/dir/x.pdf"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            if (QPushButton* b = buttonOf(dlg, QStringLiteral("Save PDF (Test)")))
                b->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerText(path);
        DocumentPrintHelper::printHtml(nullptr, QStringLiteral("Sale Return"), saleReturnHtml(QStringLiteral("SR-1")));
        const auto warnings = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        // Only the beginning is compared, which leaves room for further text after the path.
        QVERIFY(warnings.first().text.startsWith(QStringLiteral("Could not write the PDF file:\n") + path));
        // A failed save must not try to open anything.
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!QFileInfo::exists(path));
    }

    void printOnA4ThroughThePrintDialog()
    {
        const QString path = m_dir.filePath(QStringLiteral("po.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QString printTitle;
        QSize size;
        dialogs.answerDialog([&](QDialog* dlg) {
            if (!dlg)
                return int(QDialog::Rejected);
            size = dlg->size();
            if (QPushButton* b = buttonOf(dlg, QStringLiteral("\U0001F5A8  Print")))
                b->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerDialog([&](QDialog* dlg) {
            printTitle = dlg->windowTitle();
            auto* pd = qobject_cast<QPrintDialog*>(dlg);
            if (!pd)
                return int(QDialog::Rejected);
            // Giving the printer an output file turns the job into a PDF, so the test needs no
            // real printer and can measure the page afterwards.
            pd->printer()->setOutputFileName(path);
            return int(QDialog::Accepted);
        });
        DocumentPrintHelper::printHtml(nullptr, QStringLiteral("Purchase Order"),
                                       purchaseOrderHtml(QStringLiteral("PO-1")));
        // The preview's own size where the screen has room for it.
        QCOMPARE(size, QSize(820, 700).boundedTo(Dialogs::roomOnScreen(nullptr).size()));
        QCOMPARE(printTitle, QStringLiteral("Print Purchase Order"));
        const PdfProbe pdf = PdfProbe::read(path);
        QCOMPARE(pdf.pages, 1);
        QVERIFY(std::abs(pdf.sizeMm.width() - 210) < 0.5);
        QVERIFY(std::abs(pdf.sizeMm.height() - 297) < 0.5);
        // Proves that both dialogs really opened; a print dialog that was skipped would leave its
        // answer in the queue.
        QCOMPARE(dialogs.unanswered(), 0);
    }

private:
    // Held by pointer so that it can be created in initTestCase and torn down in cleanupTestCase,
    // rather than living as long as the test object.
    std::unique_ptr<TestEnvironment> m_env;
    // Shared by all tests and deleted with the object, so each test that writes here needs a file
    // name of its own.
    QTemporaryDir m_dir;
    QStringList m_opened;
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
ORVANE_TEST_MAIN(TstDocumentPrint)
#include "tst_documentprint.moc"
