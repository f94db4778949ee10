/*
 * Checks a purchase register page end to end: rows are inserted with SQL, the page is built or
 * refreshed, and its table, labels, buttons, dialogs and export file are compared with worked-out
 * values. Most tests insert first and build the page second, because the page reads its list as it
 * is constructed; rows added afterwards need a refresh call. Widgets are looked up by object name,
 * caption or column number, so a change to any of these in the page has to be matched here. Tests
 * that open dialogs first put a scripted handler in place, and one test holds back background
 * reads to see the page before its count arrives.
 */
#include "data/duesfixture.h"
#include "data/reports/backgroundread.h"
#include "support/heldbackgroundreads.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/registerpagecheck.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

using SqlTest::exec;

using RegisterPageCheck::labelText;

// Filled by position in the tests, as in {id, total, paid, discount}, so the order of the fields
// matters: swapping two doubles would still compile and change what is tested. The defaults
// describe a settled purchase, 100 - 100 - 0 = 0 due.
struct PurchaseRow
{
    QString id;
    double total = 100.0;
    double paid = 100.0;
    double dueDiscount = 0.0;
    QString method = QStringLiteral("Cash");
    QString supplier = QStringLiteral("Acme");
    QString invoice = QStringLiteral("INV-1");
};

// Each row gets the same date and time, so the newest-first order the tests expect can't come from
// the date alone. The bound values must stay in the order of the column list.
bool addPurchaseRow(const PurchaseRow& p)
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, invoice_no, purchase_date, total, "
                               "paid, due_discount, payment_method, branch_id) "
                               "VALUES (?,?,?,'2024-03-05 10:00:00',?,?,?,?,?)"),
                {p.id, p.supplier, p.invoice, p.total, p.paid, p.dueDiscount, p.method, DuesFixture::branch()});
}

QTableWidget* purchaseTable(const PurchaseWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("purchaseTable"));
}

// Looks at row 0, the newest purchase, and column 9, which holds the actions menu. Null means the
// menu has no entry with exactly that text, and the due test relies on this.
QAction* firstRowAction(const PurchaseWidget& page, const QString& text)
{
    return RegisterPageCheck::rowAction(purchaseTable(page), 0, 9, text);
}

} // namespace

class TstPurchaseWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    // Qt Test runs this before each test function and again before each row of a _data table, so
    // PUR-1 can be inserted anew each time and the totals count just the test's own rows.
    void init() { QVERIFY(DuesFixture::resetDues()); }

    // Built in the window, the page's list is made in the page's stack, where it is shown:
    // none of its widgets is styled again by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new PurchaseWidget(host); }, 2);
        // Guards the next check: with hardly any widgets measured, zero restyled ones would prove
        // nothing.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    void pagesAndSearchesThePurchases()
    {
        // One row more than a page of 25 holds. The number is padded to four digits, so 7 becomes
        // PUR-0007 and a search for that text finds a single row.
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addPurchaseRow({QStringLiteral("PUR-%1").arg(i, 4, 10, QLatin1Char('0'))}));
        PurchaseWidget page;
        QCOMPARE(labelText(page, "purchaseCount"), QStringLiteral("1–25 of 26 purchases"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        QCOMPARE(purchaseTable(page)->rowCount(), 25);
        QCOMPARE(purchaseTable(page)->item(0, 1)->text(), QStringLiteral("PUR-0026")); // newest first
        QCOMPARE(purchaseTable(page)->item(0, 2)->text(), QStringLiteral("2024-03-05"));
        // The new page is checked straight after the click with no wait, so the page change has to
        // be complete when click() returns.
        page.findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(labelText(page, "purchaseCount"), QStringLiteral("26–26 of 26 purchases"));
        QCOMPARE(purchaseTable(page)->rowCount(), 1);
        // The serial number runs on across pages: the first row of page 2 is 25 + 1 = 26.
        QCOMPARE(purchaseTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());

        // The search waits for the typing to pause, then starts again from page 1.
        auto* search = page.findChild<QLineEdit*>(QStringLiteral("purchaseSearch"));
        search->setText(QStringLiteral("PUR-0007"));
        QTRY_COMPARE(labelText(page, "purchaseCount"), QStringLiteral("1–1 of 1 purchases"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));

        search->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(labelText(page, "purchaseCount"), QStringLiteral("0 purchases"));
        QCOMPARE(purchaseTable(page)->item(0, 0)->text(), QStringLiteral("No purchases found"));
        // An empty result still has a row, which carries the message. Without flags it can't be
        // selected or activated like a purchase.
        QCOMPARE(purchaseTable(page)->item(0, 0)->flags(), Qt::NoItemFlags);
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pagePrev"))->isEnabled());
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
    }

    // Shown again with no row changed since the list was read, the page reads nothing; a
    // purchase written since is on the list at the next show.
    void aShowReadsAgainOnlyAfterAChange()
    {
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-0001")}));
        PurchaseWidget page;
        QCOMPARE(purchaseTable(page)->rowCount(), 1);
        {
            // Lives in its own block so that the statements further down are not counted.
            StatementCounter counter(DatabaseManager::instance().database());
            QVERIFY(counter.isAttached());
            page.refreshOnShow();
            // The stamp's own two reads, nothing of the list.
            QCOMPARE(counter.count(), 2);
        }
        // A write elsewhere in the file reads the list again, and the same rows keep the table.
        QTableWidgetItem* kept = purchaseTable(page)->item(0, 1);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('unrelated_note', 'x')")));
        page.refreshOnShow();
        // Compares addresses, not text: the list was read again, yet the cell must be the same
        // object. The pointer is not used after the next refresh, which changes the rows.
        QCOMPARE(purchaseTable(page)->item(0, 1), kept);
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-0002")}));
        page.refreshOnShow();
        QCOMPARE(purchaseTable(page)->rowCount(), 2);
        QCOMPARE(purchaseTable(page)->item(0, 1)->text(), QStringLiteral("PUR-0002"));
        QCOMPARE(labelText(page, "purchaseCount"), QStringLiteral("1–2 of 2 purchases"));
    }

    void dueCountsTheDueDiscount_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("due");
        // The limit is strict: 0.009 itself counts as settled although the cell still shows the
        // amount, while 0.01 is owed.
        QTest::newRow("0.009 is settled") << 0.009 << 0.0 << 0.0 << 0.009;
        QTest::newRow("0.01 is owed") << 0.01 << 0.0 << 0.0 << 0.01;
        // 100 - 120 = -20, shown as zero and not as a negative due.
        QTest::newRow("overpaid shows nothing owed") << 100.0 << 120.0 << 0.0 << 0.0;
        QTest::newRow("discount settles the rest") << 100.0 << 60.0 << 40.0 << 0.0;
        // 100 - 50 - 20 = 30 is still owed.
        QTest::newRow("discount and part owed") << 100.0 << 50.0 << 20.0 << 30.0;
    }

    void dueCountsTheDueDiscount()
    {
        QFETCH(double, total);
        QFETCH(double, paid);
        QFETCH(double, discount);
        QFETCH(double, due);
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-1"), total, paid, discount}));
        PurchaseWidget page;
        // One condition decides both the red or green colour and whether the menu offers "Pay
        // Due", so the two can't drift apart.
        const bool owed = due > 0.009;
        QTableWidgetItem* dueItem = purchaseTable(page)->item(0, 7);
        QCOMPARE(dueItem->text(), UiStyle::money(due));
        QCOMPARE(dueItem->foreground().color(), QColor(owed ? "#dc2626" : "#16a34a"));
        QCOMPARE(firstRowAction(page, QStringLiteral("Pay Due")) != nullptr, owed);
    }

    void paymentBadgeFollowsTheMethod_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        // The case of the method doesn't matter for the colour, and the text is shown as stored.
        QTest::newRow("capitals") << QStringLiteral("CASH") << QStringLiteral("CASH") << QStringLiteral("#dcfce7");
        QTest::newRow("wallet") << QStringLiteral("bkash") << QStringLiteral("bkash") << QStringLiteral("#fce7f3");
        QTest::newRow("card") << QStringLiteral("Card") << QStringLiteral("Card") << QStringLiteral("#dbeafe");
        // A purchase without a method gets a dash and the same background as Card and other
        // methods with no colour of their own.
        QTest::newRow("none") << QString() << QStringLiteral("—") << QStringLiteral("#dbeafe");
        QTest::newRow("markup stays text") << QStringLiteral("<b>Bank</b>") << QStringLiteral("<b>Bank</b>")
                                           << QStringLiteral("#dbeafe");
    }

    void paymentBadgeFollowsTheMethod()
    {
        QFETCH(QString, method);
        QFETCH(QString, text);
        QFETCH(QString, background);
        PurchaseRow row{QStringLiteral("PUR-1")};
        row.method = method;
        QVERIFY(addPurchaseRow(row));
        PurchaseWidget page;
        // Painted by the table from the cell's own text and colours.
        const QTableWidgetItem* pill = purchaseTable(page)->item(0, 8);
        QVERIFY(pill);
        QCOMPARE(pill->text(), text);
        QCOMPARE(pill->data(PaintedCells::PillBackgroundRole).toString(), background);
    }

    void aPageOfRowsMakesNoWidgetsOfItsOwn()
    {
        PurchaseWidget page;
        QTableWidget* table = purchaseTable(page);
        // Taken before any purchase exists, as the baseline for the full page below.
        const qsizetype empty = table->findChildren<QWidget*>().size();
        // Odd numbers pay 40 of 100 and owe 60, even ones are settled. With the newest first, row
        // 0 is PUR-0025 (owed) and row 1 is PUR-0024 (settled).
        for (int i = 1; i <= 25; ++i)
            QVERIFY(addPurchaseRow({QStringLiteral("PUR-%1").arg(i, 4, 10, QLatin1Char('0')), 100.0, i % 2 ? 40.0 : 100.0}));
        // The page was built before the rows were written, so it has to be told to read them.
        page.refreshData();
        QCOMPARE(table->rowCount(), 25);
        // The pills and the "Actions" buttons are painted; a row's menu is made as it opens.
        QCOMPARE(table->findChildren<QWidget*>().size(), empty);
        QVERIFY(RegisterPageCheck::rowAction(table, 0, 9, QStringLiteral("View")));
        // The due decides the payment entry, row by row.
        QVERIFY(RegisterPageCheck::rowAction(table, 0, 9, QStringLiteral("Pay Due")));
        QVERIFY(!RegisterPageCheck::rowAction(table, 1, 9, QStringLiteral("Pay Due")));
    }

    // A search shows its first page at once; the count of all it holds is read on a
    // connection of its own, and the bar follows when it comes.
    void searchCountIsReadApart()
    {
        // Thirty Acme rows overfill a page of 25, so the total can't be told from the first page;
        // the single Zed row gives the short result used at the end.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(addPurchaseRow({QStringLiteral("PUR-%1").arg(i, 4, 10, QLatin1Char('0'))}));
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-X1"), 100.0, 100.0, 0.0, QStringLiteral("Cash"),
                                QStringLiteral("Zed")}));
        PurchaseWidget page;
        HeldBackgroundReads held;
        auto* search = page.findChild<QLineEdit*>(QStringLiteral("purchaseSearch"));
        {
            // Releases the held read on leaving the block, also when a failed check returns early.
            // It is declared after held and so runs before held is destroyed.
            const auto release = qScopeGuard([&held] { held.release(); });
            search->setText(QStringLiteral("acme"));
            QTRY_VERIFY(held.apart());
            QCOMPARE(purchaseTable(page)->rowCount(), 25);
            QCOMPARE(purchaseTable(page)->item(0, 1)->text(), QStringLiteral("PUR-0030")); // newest first
            QCOMPARE(labelText(page, "purchaseCount"), QStringLiteral("Counting rows…"));
        }
        // The count can arrive only now that the block has ended, and the bar then replaces its
        // waiting text.
        QTRY_COMPARE(labelText(page, "purchaseCount"), QStringLiteral("1–25 of 30 purchases"));
        QVERIFY(RegisterPageCheck::button(page, QStringLiteral("Next ›"))->isEnabled());
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        // 30 - 25 = 5 rows are left for the second page.
        QCOMPARE(purchaseTable(page)->rowCount(), 5);
        QCOMPARE(labelText(page, "purchaseCount"), QStringLiteral("26–30 of 30 purchases"));
        // A search whose first page is short needs no count.
        search->setText(QStringLiteral("zed"));
        QTRY_COMPARE(labelText(page, "purchaseCount"), QStringLiteral("1–1 of 1 purchases"));
    }

    void rowMenuAndMainWindowCallsReachTheirHandlers()
    {
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-1"), 100.0, 40.0}));
        PurchaseWidget page;
        // The spy must be connected before the entry is triggered, or the signal would be missed.
        QSignalSpy returns(&page, &PurchaseWidget::requestPurchaseReturn);
        firstRowAction(page, QStringLiteral("Purchase Return"))->trigger();
        QCOMPARE(returns.count(), 1);
        QCOMPARE(returns.at(0).at(0).toString(), QStringLiteral("PUR-1"));

        // Has to exist before the calls below, which open dialogs; it answers them and keeps the
        // last one for checking.
        Dialogs::ScriptedHandler dialogs;
        // The stored row has no lines, so the editor refuses it.
        page.performPurchaseAction(QStringLiteral("PUR-1"), QStringLiteral("edit"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase was not found or has no product lines."));
        // Only the exact word opens the editor; anything else shows the document.
        page.performPurchaseAction(QStringLiteral("PUR-1"), QStringLiteral("Edit"));
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Exec);
        QCOMPARE(dialogs.last().title, QStringLiteral("Purchase PUR-1"));
        page.performPurchaseAction(QStringLiteral("PUR-1"), QStringLiteral("due"));
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Exec);
        QCOMPARE(dialogs.last().title, QStringLiteral("Pay Supplier Due - PUR-1"));
    }

    void exportWritesEveryMatchWithSafeCells()
    {
        // These rows don't match the search below. Were the filter ignored, the export would
        // report 28 purchases instead of 2.
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addPurchaseRow({QStringLiteral("PUR-%1").arg(i, 4, 10, QLatin1Char('0'))}));
        // The due in the file is 120.50 - 20.00 - 0.50 = 100.00. The comma in the supplier and the
        // leading = in the invoice test the quoting.
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-X1"), 120.5, 20.0, 0.5, QStringLiteral("Cash"),
                                QStringLiteral("Acme, Ltd"), QStringLiteral("=HYPERLINK(\"x\")")}));
        QVERIFY(addPurchaseRow({QStringLiteral("PUR-X2"), 10.0, 10.0, 0.0, QStringLiteral("Bank"),
                                QStringLiteral("Say \"Hi\""), QStringLiteral("A\nB")}));
        PurchaseWidget page;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        Dialogs::ScriptedHandler dialogs;

        // The export takes the search, not the page.
        page.findChild<QLineEdit*>(QStringLiteral("purchaseSearch"))->setText(QStringLiteral("PUR-X"));
        // The file name is supplied before the click, since the export asks for it while click()
        // is running.
        dialogs.answerText(path);
        // Clicked without waiting for the typing pause, so the export has to use the text now in
        // the search box and not the list last shown.
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 purchase(s)."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, starting with the UTF-8 byte order mark. Cells with a comma,
        // quote or line break are quoted and inner quotes doubled; a cell starting with = gets an
        // apostrophe in front, so a spreadsheet reads it as text. Serial numbers start at 1 within
        // the export.
        const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "SL,PO #,Date,Supplier,Invoice,Total,Paid,Due,Payment\n"
                                    "1,PUR-X2,2024-03-05,\"Say \"\"Hi\"\"\",\"A\nB\",10.00,10.00,0.00,Bank\n"
                                    "2,PUR-X1,2024-03-05,\"Acme, Ltd\",\"'=HYPERLINK(\"\"x\"\")\",120.50,20.00,100.00,Cash\n";
        QCOMPARE(file.readAll(), expected);

        // With no match the page reports this instead of asking for a file, so no answer is
        // supplied.
        page.findChild<QLineEdit*>(QStringLiteral("purchaseSearch"))->setText(QStringLiteral("nobody"));
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("No purchases to export."));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this .cpp, and its
// generated code needs the full class definition above it.
ORVANE_TEST_MAIN(TstPurchaseWidget)
#include "tst_purchasewidget.moc"
