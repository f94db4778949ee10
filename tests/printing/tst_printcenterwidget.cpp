/*
 * Drives the print centre page through its real controls and checks what the user would see: list,
 * count label, preview, dialogs and printed PDF. One database is filled once with sales, a job
 * sheet and purchases, and the tests share it, so their expected counts and row positions depend
 * on that data. Before each test a new page is built under the owner's sign-in and its child
 * widgets are looked up by object name. Dialogs are answered by a scripted handler created in the
 * test, which also records the messages to be checked.
 */
#include "pages/printing/printcenterwidget.h"
#include "support/testmain.h"

#include "../branch/branchfixture.h"
#include "data/databasemanager.h"
#include "support/pdfprobe.h"
#include "support/sqltestutil.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QImage>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using SqlTest::exec;

namespace {

// Total of stored sales, counting the one with markup: the loop in initTestCase runs from 1 to 60
// and the extra row makes 61. It must stay above 50 and at most 100 for the paging test, which
// expects 50 rows on the first page and the rest on page 2 of 2.
constexpr int kSales = 61;

} // namespace

class TstPrintCenterWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. Rows added here are counted by several tests, so a new sale, job
    // or purchase changes the expected labels, row numbers and search hits further down.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
        DatabaseManager& db = DatabaseManager::instance();
        // Every sale, job and purchase below is stored under this branch, and the restricted
        // sign-ins later use it too, so a missing branch has to stop the run here.
        m_branch = db.currentBranchId();
        QVERIFY(m_branch > 0);
        // The shop's own settings carry markup as well, so the preview test covers the heading
        // block and not just the record's fields.
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Shop <i>&</i> Co")));
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_phone"), QStringLiteral("555 <1>")));

        for (int i = 1; i < kSales; ++i) {
            // The id is padded to four digits, so 7 becomes S-0007 with phone 01707. All sixty
            // rows share one timestamp, which means the order expected among them, S-0060 down to
            // S-0001, cannot come from the date.
            QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, customer_phone, sale_date, subtotal, "
                                        "discount, total, paid, payment_method, branch_id) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         {QStringLiteral("S-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Customer %1").arg(i),
                          QStringLiteral("0170%1").arg(i), QStringLiteral("2026-01-02 10:00:00"), 100, 0, 100, 100,
                          QStringLiteral("Cash"), m_branch}));
        }
        // Synced from another device, with markup in every field.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, customer_phone, sale_date, subtotal, "
                                    "discount, total, paid, payment_method, branch_id) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                     {QStringLiteral("S-<b>X</b>"), QStringLiteral("<i>Eve</i>"), QStringLiteral("<u>1</u>"),
                      QStringLiteral("<s>2026</s>-01-03"), 50, 0, 0, 0, QStringLiteral("<b>Cash</b>"), m_branch}));
        // Two at 25 give the line total of 50. The sale itself has a total and discount of 0,
        // which the list and the preview are expected to show as an en dash.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                                    "VALUES (?,?,?,?,?,?)"),
                     {QStringLiteral("S-<b>X</b>"), 1, QStringLiteral("Cable <3>"), 2, 25, 50}));

        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-J', 'Jo <Repair>', '0188')")));
        // The job preview is expected to join brand and model into "Acme Phone 9" and to show the
        // serial number, and neither text is stored in the job row itself.
        QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, brand, model, serial_number) "
                                    "VALUES ('D-1', 'C-J', 'Acme', 'Phone 9', 'SER-77')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO technicians (employee_id, name) VALUES ('T-1', 'Tim Tech')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, technician_id, problem, status, "
                                    "estimated_cost, advance, job_date, branch_id) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                     {QStringLiteral("J-<1>"), QStringLiteral("C-J"), QStringLiteral("D-1"), QStringLiteral("T-1"),
                      QStringLiteral("Screen <cracked>"), QStringLiteral("<b>Ready</b>"), 40, 0,
                      QStringLiteral("2026-02-03 09:00:00"), m_branch}));

        // P-1 has a total of 0 for the dash check. Its serial number sits in the purchase line
        // added below, so a search for that number can find P-1 but not P-2.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, supplier_phone, purchase_date, "
                                    "invoice_no, total, paid, branch_id) VALUES (?,?,?,?,?,?,?,?)"),
                     {QStringLiteral("P-1"), QStringLiteral("Supply & Co"), QStringLiteral("0199"),
                      QStringLiteral("2026-02-04"), QStringLiteral("INV-5"), 0, 0, m_branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, purchase_date, total, paid, "
                                    "branch_id) VALUES ('P-2', 'Other', '2026-02-05', 10, 10, ?)"),
                     {m_branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, "
                                    "line_total, serial_no) VALUES ('P-1', 1, 'Disk', 1, 0, 0, 'SN-DISK-1')")));
    }

    // Runs before each test. Signing in as owner again undoes the restricted roles that some tests
    // switch to, and the new page starts with no search text, no selection and the invoice list.
    void init()
    {
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
        m_page = std::make_unique<PrintCenterWidget>();
        m_type = m_page->findChild<QComboBox*>(QStringLiteral("printCenterType"));
        m_search = m_page->findChild<QLineEdit*>(QStringLiteral("printCenterSearch"));
        m_count = m_page->findChild<QLabel*>(QStringLiteral("printCenterCount"));
        m_table = m_page->findChild<QTableWidget*>(QStringLiteral("printCenterTable"));
        m_preview = m_page->findChild<QTextEdit*>(QStringLiteral("printCenterPreview"));
        // The object names are the contract between page and test. If one is missing, the failure
        // here keeps Qt Test from running the test function, which would otherwise use a null
        // pointer.
        QVERIFY(m_type && m_search && m_count && m_table && m_preview);
    }

    void cleanup() { m_page.reset(); }

    // The markup sale is expected first. It was inserted last, and its date text begins with "<",
    // which sorts after the "2" of the other dates.
    void listsOnePageNewestFirst()
    {
        QCOMPARE(m_count->text(), QStringLiteral("%1 invoices").arg(kSales));
        QCOMPARE(m_table->rowCount(), 50);
        QCOMPARE(m_table->item(0, 0)->text(), QStringLiteral("S-<b>X</b>"));
        QCOMPARE(m_table->item(1, 0)->text(), QStringLiteral("S-0060"));
        // The stored value is "2026-01-02 10:00:00"; the list shows the date part alone.
        QCOMPARE(m_table->item(1, 1)->text(), QStringLiteral("2026-01-02"));
        QCOMPARE(m_table->item(1, 3)->text(), UiStyle::money(100));
        QCOMPARE(m_table->item(0, 3)->text(), QString(QChar(0x2013)));
        button(QStringLiteral("Next \u203A"))->click();
        // 61 sales less the 50 of the first page leave 11 rows, the last of them being the first
        // sale inserted.
        QCOMPARE(m_table->rowCount(), kSales - 50);
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("printCenterPage"))->text(), QStringLiteral("Page 2 of 2"));
        QCOMPARE(m_table->item(m_table->rowCount() - 1, 0)->text(), QStringLiteral("S-0001"));
    }

    // Typing must not cost a query per key. The counter is attached after the page has loaded its
    // first list, so it sees just the statements caused by the search.
    void searchWaitsForAPauseInTyping()
    {
        auto* timer = m_page->findChild<QTimer*>(QStringLiteral("printCenterSearchTimer"));
        QVERIFY(timer);
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        QTest::keyClicks(m_search, QStringLiteral("0170"));
        QTest::keyClick(m_search, Qt::Key_5);
        // Nothing asked while typing.
        QVERIFY(timer->isActive());
        QCOMPARE(counter.count(QStringLiteral("FROM sales")), 0);
        // Waits in the event loop for the timer to fire. The term 01705 fits the phones of
        // customers 5 and 50 to 59, which makes 11. The checks after it allow one count query and
        // one list query for all five keys.
        QTRY_COMPARE(m_count->text(), QStringLiteral("11 invoices"));
        QCOMPARE(counter.count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
        QCOMPARE(counter.count(QStringLiteral("SELECT * FROM sales")), 1);
        QCOMPARE(m_table->rowCount(), 11);

        // The search stays when the kind changes and filters the new list.
        m_search->setText(QStringLiteral("sn-disk-1"));
        // Index 2 is purchases. The check that follows does not wait, so the change of kind must
        // itself apply the new text instead of leaving that to the timer. The lower-case term has
        // to match SN-DISK-1 in a purchase line, so the search ignores case and looks beyond the
        // purchase row.
        m_type->setCurrentIndex(2);
        QCOMPARE(m_count->text(), QStringLiteral("1 purchases"));
        QCOMPARE(m_table->item(0, 0)->text(), QStringLiteral("P-1"));
        QCOMPARE(m_table->item(0, 3)->text(), QString(QChar(0x2013)));
        // A term of spaces alone counts as no filter, so both purchases come back once the delay
        // has passed.
        m_search->setText(QStringLiteral("  "));
        QTRY_COMPARE(m_count->text(), QStringLiteral("2 purchases"));
    }

    // The preview is a rich text widget, so a value put into its HTML unescaped would lose its
    // tags in the plain text. Finding each literal with its angle brackets shows that the value
    // was escaped.
    void previewShowsRecordTextsLiterally()
    {
        m_table->selectRow(0);
        const QString shown = m_preview->toPlainText();
        // The expected date is "<s>2026</s", the first ten characters of the stored text, as many
        // as 2026-01-02 has. It therefore also fits a preview that cuts dates to that length.
        for (const char* literal : {"S-<b>X</b>", "<i>Eve</i>", "<u>1</u>", "Date: <s>2026</s", "Cable <3>",
                                    "<b>Cash</b>", "Shop <i>&</i> Co", "Phone: 555 <1>"})
            QVERIFY2(shown.contains(QLatin1String(literal)), literal);
        QVERIFY(shown.contains(QStringLiteral("Discount: ") + QChar(0x2013)));
        QVERIFY(shown.contains(QStringLiteral("INVOICE")));
        QVERIFY(shown.contains(QString(QChar(0x2014))));
    }

    // The settings change while the page is already open, so the test also shows that heading and
    // logo are read when a sale is selected, not when the page is built.
    void headingAndLogoOfTheSalesBranch()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const QString logo = m_env->path(QStringLiteral("logo.png"));
        QImage(300, 150, QImage::Format_RGB32).save(logo);
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), logo));
        QVERIFY(db.setBranchSetting(QStringLiteral("invoice_heading"), QStringLiteral("Tax <Invoice>")));
        m_table->selectRow(1);
        QVERIFY(m_preview->toPlainText().contains(QStringLiteral("Tax <Invoice>")));
        const QString html = m_preview->toHtml();
        static const QRegularExpression src(QStringLiteral("src=\"data:image/png;base64,([^\"]+)\""));
        const auto m = src.match(html);
        QVERIFY(m.hasMatch());
        QImage shown;
        QVERIFY(shown.loadFromData(QByteArray::fromBase64(m.captured(1).toLatin1())));
        // The logo has to be scaled with its proportions kept: 300 x 150 times 0.32 is 96 x 48.
        // The size is taken from the image embedded in the HTML, not from a width attribute.
        QCOMPARE(shown.size(), QSize(96, 48));
        // Clears the logo and sets the plain heading, which also keeps these values out of the
        // tests that follow. Another row is then selected so that the preview is built again.
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), QString()));
        QVERIFY(db.setBranchSetting(QStringLiteral("invoice_heading"), QStringLiteral("INVOICE")));
        m_table->selectRow(2);
        QVERIFY(m_preview->toPlainText().contains(QStringLiteral("INVOICE")));
        QVERIFY(!m_preview->toHtml().contains(QStringLiteral("data:image/png")));
    }

    // A sale is previewed first, so that the empty preview after the switch to index 1 proves that
    // changing the kind clears it.
    void jobSheetPreviewAndKindChange()
    {
        m_table->selectRow(0);
        QVERIFY(!m_preview->toPlainText().isEmpty());
        m_type->setCurrentIndex(1);
        QVERIFY(m_preview->toPlainText().isEmpty());
        QCOMPARE(m_count->text(), QStringLiteral("1 jobs"));
        // For jobs the fourth column holds the status, where invoices and purchases have the
        // total.
        QCOMPARE(m_table->item(0, 3)->text(), QStringLiteral("<b>Ready</b>"));
        m_table->selectRow(0);
        const QString shown = m_preview->toPlainText();
        for (const char* literal : {"Job ID: J-<1>", "Status: <b>Ready</b>", "Jo <Repair>", "Acme Phone 9", "SER-77",
                                    "Screen <cracked>", "Tim Tech", "Date: 2026-02-03"})
            QVERIFY2(shown.contains(QLatin1String(literal)), literal);
        QVERIFY(shown.contains(QStringLiteral("Advance: ") + QChar(0x2013)));
    }

    void printSendsThePreviewToThePrinter()
    {
        m_table->selectRow(1);
        const QString path = m_env->path(QStringLiteral("sale.pdf"));
        Dialogs::ScriptedHandler dialogs;
        // The handler stands in for the user: it redirects the dialog's printer to a file and
        // accepts. A dialog of another type is rejected, so it cannot pass for the print dialog.
        dialogs.answerDialog([&](QDialog* dlg) {
            auto* pd = qobject_cast<QPrintDialog*>(dlg);
            if (!pd)
                return int(QDialog::Rejected);
            pd->printer()->setOutputFileName(path);
            return int(QDialog::Accepted);
        });
        button(QStringLiteral("Print"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Information).first().text, QStringLiteral("Sent to printer."));
        const QString printed = PdfProbe::text(path);
        // Row 1 is S-0060, because the markup sale takes row 0. Reading the PDF's text shows that
        // the selected record was printed, not merely that a file appeared.
        QVERIFY2(printed.contains(QStringLiteral("S-0060")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("Customer 60")));
    }

    void aFailedPrintIsNotReportedAsSent()
    {
        m_table->selectRow(1);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            // The folder no/dir is not created by the test, so the printer cannot open its output
            // although the dialog was accepted. The page must notice this after the dialog has
            // closed.
            qobject_cast<QPrintDialog*>(dlg)->printer()->setOutputFileName(m_env->path(QStringLiteral("no/dir/x.pdf")));
            return int(QDialog::Accepted);
        });
        button(QStringLiteral("Print"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QVERIFY(dialogs.requests(Dialogs::Kind::Warning).first().text.startsWith(QStringLiteral("Printing failed.")));
    }

    // Two ways to print nothing. With no row selected the page warns and opens no print dialog;
    // with a row selected and the dialog rejected, that dialog stays the single request, so no
    // success or failure message follows.
    void cancelledOrEmptyPrints()
    {
        Dialogs::ScriptedHandler dialogs;
        button(QStringLiteral("Print"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a document first."));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);

        dialogs.clear();
        m_table->selectRow(1);
        dialogs.answerDialog(int(QDialog::Rejected));
        button(QStringLiteral("Print"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests().size(), 1);
    }

    void refusedPermissionNeitherPreviewsNorOpensADialog()
    {
        // A technician may print job sheets but not sales invoices.
        BranchFixture::signIn(QStringLiteral("u2"), QStringLiteral("technician"), m_branch, QStringLiteral("default"));
        Dialogs::ScriptedHandler dialogs;
        m_table->selectRow(1);
        QVERIFY(m_preview->toPlainText().isEmpty());
        // Selecting a row without permission leaves the preview empty without a message. The
        // warning is kept for a press of Print or Preview, otherwise moving through the list would
        // raise one per row.
        QCOMPARE(dialogs.requests().size(), 0);

        button(QStringLiteral("Print"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to print in the sales module."));

        button(QStringLiteral("Preview"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
        QVERIFY(m_preview->toPlainText().isEmpty());

        m_type->setCurrentIndex(1);
        m_table->selectRow(0);
        QVERIFY(m_preview->toPlainText().contains(QStringLiteral("J-<1>")));
    }

    // Seeing a stored document is as good as having it printed: a custom role that may view
    // sales but not print them gets no preview either.
    void viewingWithoutPrintingShowsNoPreview()
    {
        // Defines a custom role through its settings row. The part of the key after "role_def_" is
        // the role name used for the sign-in below.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('role_def_looker', ?)"),
                     {QStringLiteral("{\"name\":\"Looker\",\"permissions\":{\"sales.view\":true,"
                                     "\"repair.view\":true,\"repair.print\":true}}")}));
        BranchFixture::signIn(QStringLiteral("u3"), QStringLiteral("looker"), m_branch, QStringLiteral("default"));
        // Checks the premise first: without these two lines the test could pass merely because the
        // role was not loaded and granted nothing at all.
        QVERIFY(RoleManager::instance().hasPermission(QStringLiteral("sales.view")));
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("sales.print")));
        Dialogs::ScriptedHandler dialogs;
        m_table->selectRow(1);
        QVERIFY(m_preview->toPlainText().isEmpty());
        button(QStringLiteral("Preview"))->click();
        QVERIFY(m_preview->toPlainText().isEmpty());
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to print in the sales module."));

        // The job sheets it may print are previewed.
        m_type->setCurrentIndex(1);
        m_table->selectRow(0);
        QVERIFY(m_preview->toPlainText().contains(QStringLiteral("J-<1>")));
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='role_def_looker'")));
    }

private:
    // Finds a button by its exact text, including the arrow in the Next button, so renaming a
    // button breaks the tests that press it. An unknown text ends the whole run through qFatal
    // instead of handing back null.
    QPushButton* button(const QString& text)
    {
        for (QPushButton* b : m_page->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        qFatal("no button %s", qPrintable(text));
        return nullptr;
    }

    // Declared before the page so that it is destroyed after it, since members are destroyed in
    // reverse order.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PrintCenterWidget> m_page;
    int m_branch = 0;
    // This pointer and the four below belong to the page. They are set in init and dangle once
    // cleanup has deleted the page, so use them only inside a test.
    QComboBox* m_type = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    QTableWidget* m_table = nullptr;
    QTextEdit* m_preview = nullptr;
};

ORVANE_TEST_MAIN(TstPrintCenterWidget)
#include "tst_printcenterwidget.moc"
