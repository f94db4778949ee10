// The installment documents in front of the user: the previews with their paper choice,
// printing from a preview and directly on the shop's paper, all through the dialog seams
// into PDF files that are read back.
//
// ORVANE_INSTALLMENT_PRINTS=<folder> keeps a copy of every PDF printed here, to look at.

#include "installmentdocsfixture.h"
#include "support/testmain.h"

#include "support/pdfprobe.h"
#include "pages/installment/installmentdocsui.h"
#include "printing/printutil.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

#include <cmath>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;
namespace Dfx = InstallmentDocsFixture;
namespace Docs = InstallmentDocs;

// Carries data both ways between a test and the queued answer: the test fills in the path, and the
// answer writes back the title it saw. The title stays empty if no print dialog was answered, so
// comparing it also shows that the dialog opened.
struct DocPrintFile
{
    QString path;
    QString title; // of the print dialog
};

// Answers the next print dialog by printing into `file`.
void answerPrintToPdf(Dialogs::ScriptedHandler& dialogs, DocPrintFile* file)
{
    // The lambda keeps the bare pointer, so the caller's struct has to live until the dialog has
    // been answered.
    dialogs.answerDialog([file](QDialog* dlg) {
        auto* pd = qobject_cast<QPrintDialog*>(dlg);
        // Another kind of dialog is rejected before the title is written, so a wrong dialog shows
        // up as an empty title and a missing PDF.
        if (!pd)
            return int(QDialog::Rejected);
        file->title = pd->windowTitle();
        // The dialog's own printer is redirected before Accepted is returned, because the code
        // that opened the dialog goes on to print with that printer.
        pd->printer()->setOutputFormat(QPrinter::PdfFormat);
        pd->printer()->setOutputFileName(file->path);
        return int(QDialog::Accepted);
    });
}

void keepDocPrint(const QString& path, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_INSTALLMENT_PRINTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so without this removal a second run would leave the PDF of
    // the first run in the folder.
    QFile::remove(QDir(folder).filePath(name));
    QFile::copy(path, QDir(folder).filePath(name));
}

// What a preview showed: its title, papers, the paper it opened on with its width and
// text, and the same after switching to the second paper.
struct DocPreviewSeen
{
    QString title;
    QStringList papers;
    QString startPaper;
    int startWidth = 0;
    QString startText;
    int switchedWidth = 0;
    QString switchedText;
};

// Answers the next preview: reads it, switches to the second paper and, when asked,
// presses its print button.
void answerDocPreview(Dialogs::ScriptedHandler& dialogs, DocPreviewSeen* seen, bool print)
{
    // Everything is read while the dialog is open, and strings and numbers are copied out because
    // the widgets may be gone once the test looks at them.
    dialogs.answerDialog([seen, print](QDialog* dlg) {
        seen->title = dlg->windowTitle();
        auto* combo = dlg->findChild<QComboBox*>(QStringLiteral("paperCombo"));
        auto* browser = dlg->findChild<QTextBrowser*>(QStringLiteral("documentBrowser"));
        // Leaves the fields at their defaults, so the caller's comparisons fail instead of a null
        // pointer being used.
        if (!combo || !browser)
            return int(QDialog::Rejected);
        for (int i = 0; i < combo->count(); ++i)
            seen->papers << combo->itemText(i);
        // The starting state has to be taken before the index changes below, since the same dialog
        // and browser then show the other paper.
        seen->startPaper = combo->currentText();
        seen->startWidth = dlg->width();
        seen->startText = browser->toPlainText();
        // The change signal is delivered during this call, so the width and text read next belong
        // to the second paper: the 80mm roll for the invoice, A5 for the receipt.
        combo->setCurrentIndex(1);
        seen->switchedWidth = dlg->width();
        seen->switchedText = browser->toPlainText();
        if (print) {
            // click() runs the print code at once, so the print dialog opens while this answer is
            // still running. The answer for that dialog must therefore be queued before the
            // preview is shown.
            for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
                if (b->objectName() == QLatin1String("btnPrimary"))
                    b->click();
            }
        }
        return int(QDialog::Accepted);
    });
}

bool docSizeIs(const PdfProbe& pdf, double w, double h)
{
    // Allows just under 1 mm either way, because PDF sizes are in points: an A4 width of 595
    // points is 595 × 25.4 / 72 = 209.9 mm and passes for 210. A height of 0 or less skips the
    // height check, which the rolls need as their length has no fixed value here.
    return std::abs(pdf.sizeMm.width() - w) < 1.0 && (h <= 0 || std::abs(pdf.sizeMm.height() - h) < 1.0);
}

} // namespace

// Each test works on a fresh contract with two collections, the second one reversed. The usual
// path is to queue the dialog answers, call into Docs, check what the handler recorded and then
// read the PDF back. Answers are queued first because the Docs calls open their dialogs before
// they return.
class TstInstallmentDocPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Fx::setUp());
        QVERIFY(m_dir.isValid());
        // A wide logo in the shop's colours.
        QImage logo(400, 200, QImage::Format_RGB32);
        logo.fill(QColor(0x1d, 0x4e, 0xd8));
        m_logo = m_dir.filePath(QStringLiteral("logo.png"));
        QVERIFY(logo.save(m_logo));
    }
    void cleanupTestCase() { Fx::tearDown(); }
    void init()
    {
        // Runs before each test and each data row, so a paper setting changed by one row has to be
        // put back here: the invoice preview test expects A4 without choosing it.
        QVERIFY(If::reset());
        QVERIFY(Dfx::setDocShop());
        m_doc = Dfx::makeDocContract();
        QVERIFY(!m_doc.contractId.isEmpty());
        m_first = Dfx::collectDoc(m_doc, 500, QStringLiteral("REF-1"));
        m_second = Dfx::collectDoc(m_doc, 700);
        QVERIFY(!m_first.isEmpty() && !m_second.isEmpty());
        QString err;
        // The reversal comes after both collections, and the id stays in use: the reversed rows
        // print the receipt of this very payment.
        QVERIFY2(Fx::dm().reverseInstallmentPayment(m_second, &err), qPrintable(err));
    }

    // Both invoices and the three receipt layouts, each printed straight onto its paper.
    void everyDocumentOnItsPaper_data()
    {
        QTest::addColumn<bool>("invoice");
        QTest::addColumn<QString>("invoiceType");
        QTest::addColumn<bool>("reversedOne");
        QTest::addColumn<double>("width");
        // Millimetres, with 0 for the rolls to leave their length unchecked.
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("title");
        // Text that tells the layouts apart, such as "EMI Payable:" for the invoice on a roll and
        // "INSTALLMENT INVOICE" for the one on A4.
        QTest::addColumn<QString>("mustRead");
        QTest::newRow("invoice A4") << true << "a4" << false << 210.0 << 297.0 << "Print Installment Invoice"
                                    << "INSTALLMENT INVOICE";
        QTest::newRow("invoice 80mm") << true << "thermal80" << false << 80.0 << 0.0 << "Print Installment Invoice"
                                      << "EMI Payable:";
        // The same "a4" setting that gives an A4 invoice gives an A5 receipt, 148 by 210 mm.
        QTest::newRow("receipt A5") << false << "a4" << false << 148.0 << 210.0 << "Print Collection Receipt"
                                    << "TOTAL RECEIVED";
        QTest::newRow("receipt 80mm") << false << "thermal80" << false << 80.0 << 0.0 << "Print Collection Receipt"
                                      << "BALANCE DUE:";
        QTest::newRow("reversed receipt A5") << false << "a4" << true << 148.0 << 210.0 << "Print Collection Receipt"
                                             << "REVERSED";
        QTest::newRow("reversed receipt 80mm") << false << "thermal80" << true << 80.0 << 0.0 << "Print Collection Receipt"
                                               << "*** REVERSED ***";
    }

    void everyDocumentOnItsPaper()
    {
        QFETCH(bool, invoice);
        QFETCH(QString, invoiceType);
        QFETCH(bool, reversedOne);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, title);
        QFETCH(QString, mustRead);
        // The direct print calls take no paper argument, so the setting has to be stored before
        // them to decide the paper.
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("invoice_type"), invoiceType));
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("shop_logo"), m_logo));
        // Turns the row name into a file name: "invoice A4" becomes "invoice-A4", which also keeps
        // the rows from overwriting each other.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        DocPrintFile file{m_dir.filePath(name + QStringLiteral(".pdf")), QString()};
        Dialogs::ScriptedHandler dialogs;
        answerPrintToPdf(dialogs, &file);
        if (invoice)
            Docs::printContractInvoice(nullptr, m_doc.contractId);
        else
            Docs::printCollectionReceipt(nullptr, reversedOne ? m_second : m_first);
        // Checked before the file is read, so a reported print failure is seen here and not as a
        // strange page count.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(file.title, title);
        keepDocPrint(file.path, name + QStringLiteral(".pdf"));
        const PdfProbe pdf = PdfProbe::read(file.path);
        QCOMPARE(pdf.pages, 1);
        QVERIFY2(docSizeIs(pdf, width, height), qPrintable(QStringLiteral("%1 x %2").arg(pdf.sizeMm.width()).arg(pdf.sizeMm.height())));
        const QString text = PdfProbe::text(file.path);
        QVERIFY2(text.contains(mustRead), qPrintable(text));
        // A roll wraps the long name: read the text as one line.
        QVERIFY2(text.simplified().contains(QStringLiteral("Karim O'Neil & <Sons>")), qPrintable(text));
        // The customer name checked above holds an ampersand and angle brackets, so finding it
        // unchanged shows that it was escaped on its way through the HTML.
        QVERIFY(text.contains(m_doc.contractNo));
    }

    // Every document on every paper it can be printed on: one page each, except the A4
    // invoice on an A5 sheet, which goes on to a second.
    void everyPaperOfBothDocuments_data()
    {
        QTest::addColumn<bool>("invoice");
        // The enum travels as an int and is cast back in the test.
        QTest::addColumn<int>("paper");
        QTest::addColumn<double>("width");
        // An upper limit: the test accepts from one page up to this number.
        QTest::addColumn<int>("maxPages");
        QTest::newRow("invoice A4") << true << int(Docs::Paper::A4) << 210.0 << 1;
        QTest::newRow("invoice A5") << true << int(Docs::Paper::A5) << 148.0 << 2;
        QTest::newRow("invoice 80mm") << true << int(Docs::Paper::Thermal80) << 80.0 << 1;
        QTest::newRow("receipt A4") << false << int(Docs::Paper::A4) << 210.0 << 1;
        QTest::newRow("receipt A5") << false << int(Docs::Paper::A5) << 148.0 << 1;
        QTest::newRow("receipt 80mm") << false << int(Docs::Paper::Thermal80) << 80.0 << 1;
    }

    void everyPaperOfBothDocuments()
    {
        QFETCH(bool, invoice);
        QFETCH(int, paper);
        QFETCH(double, width);
        QFETCH(int, maxPages);
        const auto p = Docs::Paper(paper);
        // The HTML is built for one paper, so the same value must go to preparePrinter and printOn
        // below, or layout and page would not match.
        const QString html = invoice ? Docs::contractInvoiceHtml(m_doc.contractId, p) : Docs::collectionReceiptHtml(m_first, p);
        const QString path = m_dir.filePath(QStringLiteral("paper-%1-%2.pdf").arg(invoice).arg(paper));
        QString why;
        {
            // The inner scope destroys the printer before the PDF is read, so the file is finished
            // and closed by then.
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(printer, path);
            Docs::preparePrinter(printer, p);
            QVERIFY2(Docs::printOn(printer, html, p, &why), qPrintable(why));
        }
        const PdfProbe pdf = PdfProbe::read(path);
        QVERIFY2(pdf.pages >= 1 && pdf.pages <= maxPages, qPrintable(QString::number(pdf.pages)));
        // Only the width is compared here, for sheets as well as rolls.
        QVERIFY(docSizeIs(pdf, width, 0));
        keepDocPrint(path, QStringLiteral("paper-%1.pdf").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    }

    // Nothing to print: said so, and no print dialog opens.
    void missingDocumentsOpenNoPrintDialog()
    {
        // No answers are queued, since none of the four calls should get as far as running a
        // dialog.
        Dialogs::ScriptedHandler dialogs;
        Docs::printContractInvoice(nullptr, QStringLiteral("IC-missing"));
        Docs::printCollectionReceipt(nullptr, QStringLiteral("IP-missing"));
        Docs::showContractInvoice(nullptr, QStringLiteral("IC-missing"));
        Docs::showCollectionReceipt(nullptr, QStringLiteral("IP-missing"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        // The warnings are in call order, so the index ties each text to its call: 0 and 1 come
        // from printing, 2 and 3 from the previews.
        const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warnings.size(), 4);
        QCOMPARE(warnings[0].title + QLatin1Char('|') + warnings[0].text, QStringLiteral("Print|Document not found."));
        QCOMPARE(warnings[1].title + QLatin1Char('|') + warnings[1].text, QStringLiteral("Print|Document not found."));
        QCOMPARE(warnings[2].title + QLatin1Char('|') + warnings[2].text, QStringLiteral("Invoice|Contract not found."));
        QCOMPARE(warnings[3].title + QLatin1Char('|') + warnings[3].text, QStringLiteral("Receipt|Receipt not found."));
    }

    // The invoice preview starts on the shop's paper, rebuilds and resizes on a change of
    // paper, and prints the paper shown from its own button.
    void invoicePreviewSwitchesAndPrints()
    {
        DocPrintFile file{m_dir.filePath(QStringLiteral("preview-invoice.pdf")), QString()};
        DocPreviewSeen seen;
        Dialogs::ScriptedHandler dialogs;
        // The order matters: the preview opens first and takes this answer, then its print button
        // opens the dialog that takes the next one.
        answerDocPreview(dialogs, &seen, true);
        answerPrintToPdf(dialogs, &file);
        Docs::showContractInvoice(nullptr, m_doc.contractId);
        QCOMPARE(seen.title, QStringLiteral("Installment Invoice ") + m_doc.contractNo);
        QCOMPARE(seen.papers, (QStringList{QStringLiteral("A4 Invoice"), QStringLiteral("Thermal 80mm")}));
        QCOMPARE(seen.startPaper, QStringLiteral("A4 Invoice"));
        // The A4 preview's own width where the screen has room for it.
        QCOMPARE(seen.startWidth, std::min(840, Dialogs::roomOnScreen(nullptr).width()));
        QVERIFY(seen.startText.contains(QStringLiteral("INSTALLMENT INVOICE")));
        QCOMPARE(seen.switchedWidth, 400);
        QVERIFY2(seen.switchedText.contains(QStringLiteral("EMI Payable:")), qPrintable(seen.switchedText));
        // Printing from the preview reuses the preview's title, unlike direct printing with its
        // "Print Installment Invoice".
        QCOMPARE(file.title, seen.title);
        // The preview opened on A4, so a width of 80 mm shows that the paper chosen later was the
        // one printed.
        QVERIFY(docSizeIs(PdfProbe::read(file.path), 80, 0));
    }

    void receiptPreviewStartsOnTheShopsPaper()
    {
        // Has to be set before the preview opens, as the starting paper is taken from it.
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("thermal80")));
        DocPreviewSeen seen;
        Dialogs::ScriptedHandler dialogs;
        answerDocPreview(dialogs, &seen, false);
        Docs::showCollectionReceipt(nullptr, m_first);
        const QString receiptNo = Fx::dm().getInstallmentPayment(m_first).value(QStringLiteral("receipt_no")).toString();
        QCOMPARE(seen.title, QStringLiteral("Collection Receipt ") + receiptNo);
        QCOMPARE(seen.papers, (QStringList{QStringLiteral("Small slip (80mm)"), QStringLiteral("A5 receipt"),
                                           QStringLiteral("A4 receipt")}));
        QCOMPARE(seen.startPaper, QStringLiteral("Small slip (80mm)"));
        QCOMPARE(seen.startWidth, 400);
        QVERIFY2(seen.startText.contains(QStringLiteral("RECEIVED:")), qPrintable(seen.startText));
        // The second entry in the list is the A5 receipt, so the preview grows from 400 to 640.
        QCOMPARE(seen.switchedWidth, 640);
        QVERIFY(seen.switchedText.contains(QStringLiteral("TOTAL RECEIVED")));
        // The preview is the only dialog run, because this answer does not press the print button.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    }

    // A cancelled print dialog prints nothing and says nothing; a file that cannot be
    // written is reported.
    void cancelledAndFailedPrints()
    {
        Dialogs::ScriptedHandler cancelled;
        cancelled.answerDialog(int(QDialog::Rejected));
        Docs::printContractInvoice(nullptr, m_doc.contractId);
        // Counts requests of every kind: the one is the print dialog itself, so no warning
        // followed the cancel.
        QCOMPARE(cancelled.requests().size(), 1);

        // A second handler gives this half its own empty record, while the first is still in
        // scope.
        Dialogs::ScriptedHandler failing;
        // The folder does not exist, so the dialog is accepted normally and the failure comes only
        // when the file is to be written.
        DocPrintFile file{m_dir.filePath(QStringLiteral("no/such/folder/x.pdf")), QString()};
        answerPrintToPdf(failing, &file);
        Docs::printCollectionReceipt(nullptr, m_first);
        QCOMPARE(failing.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(failing.requests(Dialogs::Kind::Warning).value(0).title, QStringLiteral("Print"));
        QVERIFY(!QFile::exists(file.path));
    }

private:
    // Holds the logo and the PDFs for the whole run; the folder is deleted along with the test
    // object.
    QTemporaryDir m_dir;
    QString m_logo;
    Dfx::DocContract m_doc;
    // Payment ids, renewed by init(): this one stays valid, the next is reversed.
    QString m_first;
    QString m_second;
};

ORVANE_TEST_MAIN(TstInstallmentDocPrint)
#include "tst_installmentdocprint.moc"
