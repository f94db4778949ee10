/*
 * Drives the supplier page against a test database and checks both what the page shows and what it
 * stores. Suppliers and purchases are inserted first, then the page is built and refreshed so that
 * it reads them. Dialog answers are queued before an action is triggered, because the dialogs run
 * inside that trigger, and the checks that follow read the table, the labels, the recorded dialogs
 * and the database. Dues are reset before each test, so the same supplier and purchase ids can be
 * used again.
 */
#include "data/duesfixture.h"
#include "support/testmain.h"

#include "pages/parties/supplierwidget.h"
#include "pages/registerpagecheck.h"
#include "pages/stylecount.h"
#include "pages/shared/listpagekit.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QStyleOptionViewItem>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

using AccountsFixture::dm;
using DuesFixture::addPurchase;
using DuesFixture::addSupplier;
using DuesFixture::fundedAccount;
using SqlTest::exec;
using SqlTest::scalar;

using RegisterPageCheck::labelText;

// The table is found by object name. The callers use the pointer without a null check, so renaming
// the table in the page crashes these tests instead of failing them.
QTableWidget* supplierTable(const SupplierWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("supplierTable"));
}

// Matches on the supplier id kept under Qt::UserRole in column 1, not on the text shown. The
// result is -1 when the supplier is not on the page now displayed, and the null check passes over
// rows that have no item in that column.
int rowOf(const SupplierWidget& page, const QString& supplierId)
{
    QTableWidget* t = supplierTable(page);
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 1) && t->item(r, 1)->data(Qt::UserRole).toString() == supplierId)
            return r;
    }
    return -1;
}

// Column 8 holds the row's actions. A null result means the row does not offer that action, which
// several tests take as the expected outcome.
QAction* rowAction(const SupplierWidget& page, const QString& supplierId, const QString& text)
{
    return RegisterPageCheck::rowAction(supplierTable(page), rowOf(page, supplierId), 8, text);
}

// Fills the due dialog and presses Pay.
int payDue(QDialog* d, double amount, double discount, int accountId)
{
    // The discount goes in before the amount because the editor couples the two fields. Setting
    // the amount last makes it the value that stands, as with 50 and then 450 on a due of 500.
    auto* discountBox = d->findChild<QDoubleSpinBox*>(QStringLiteral("dueDiscount"));
    discountBox->setValue(discount);
    d->findChild<QDoubleSpinBox*>(QStringLiteral("dueAmount"))->setValue(amount);
    auto* account = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
    // An id of 0 stands for no account. Whether findData finds an entry for it or returns -1, no
    // funded account ends up selected.
    account->setCurrentIndex(account->findData(accountId));
    // Clicking Ok runs the dialog's own button handling, so result() afterwards tells whether the
    // dialog really took the values.
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return d->result();
}

} // namespace

// The page as the window shows it: built, then refreshed.
struct ShownSupplierPage : SupplierWidget
{
    // The refresh runs during construction, so a test has to insert its suppliers and purchases
    // before it declares the page.
    ShownSupplierPage() { refreshList(); }
};

class TstSupplierWidget : public QObject
{
    Q_OBJECT

private slots:
    // A failure here stops the run before any test function starts, as Qt Test does for a failed
    // initTestCase().
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    // Runs before each test function and each data row. If the reset fails, Qt Test does not run
    // that test on leftover data.
    void init() { QVERIFY(DuesFixture::resetDues()); }

    // Built in the window, the page's sheet is in place before its widgets are made: none is
    // styled again by a sheet set on the finished page.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new SupplierWidget(host); }, 2);
        // The lower bound keeps the next check honest: a page that built next to nothing would
        // also report no widget styled twice.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // At 1280 × 720 the ids, phones and dues read whole; the name takes what is left.
    void idsPhonesAndDuesReadWholeAt1280()
    {
        // A long name and, below, a due of 1,701,000 compete for the width, so the columns are
        // tested with wide content rather than short samples.
        QVERIFY(addSupplier(QStringLiteral("SUP00001"), QStringLiteral("Bismillah Electronics & Mobile Accessories")));
        QVERIFY(addPurchase({QStringLiteral("PUR-1"), QStringLiteral("SUP00001"), QStringLiteral("2024-01-01 10:00:00"),
                             1701000.0, 0.0}));
        ShownSupplierPage page;
        page.resize(980, 600); // the page's share of a 1280-pixel window beside the sidebar
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableWidget* t = supplierTable(page);
        QCOMPARE(t->rowCount(), 1);
        // The columns settle after the window is shown, hence the retry. A scroll bar maximum of 0
        // means that all columns fit side by side in the viewport.
        QTRY_COMPARE(t->horizontalScrollBar()->maximum(), 0);
        // The width needed comes from the delegate's size hint with the table's own font and
        // style. It therefore includes the cell's padding, which measuring the text alone would
        // miss.
        QStyleOptionViewItem option;
        option.initFrom(t);
        for (int c : {1, 3, 7}) {
            const int needed = t->itemDelegate()->sizeHint(option, t->model()->index(0, c)).width();
            QVERIFY2(needed <= t->columnWidth(c), qPrintable(t->item(0, c)->text()));
        }
        // The name may be cut short, but it must keep at least 150 pixels after the fixed texts
        // have taken theirs.
        QVERIFY(t->columnWidth(2) >= 150);
    }

    void aSearchBuildsOnlyThePagesCells()
    {
        // 26 is one more than the 25 rows a page holds. Zero padding turns 7 into SUP00007 and
        // "Vendor 07", so a search for that name matches a single supplier.
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addSupplier(QStringLiteral("SUP%1").arg(i, 5, 10, QLatin1Char('0')),
                                QStringLiteral("Vendor %1").arg(i, 2, 10, QLatin1Char('0'))));
        ShownSupplierPage page;
        QTableWidget* t = supplierTable(page);
        QCOMPARE(t->rowCount(), 25);
        // Widgets released with deleteLater() stay children until their deferred delete is
        // handled. Flushing those events first keeps dying widgets out of the count, here and
        // again after the search.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype fullPage = RegisterPageCheck::widgetsIn(t);
        page.findChild<QLineEdit*>(QStringLiteral("supplierSearch"))->setText(QStringLiteral("Vendor 07"));
        QTRY_COMPARE(t->rowCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No widgets a row: a page of 25 and a page of one hold the same.
        QCOMPARE(RegisterPageCheck::widgetsIn(t), fullPage);
        QCOMPARE(ListPageKit::idAt(t, 0), QStringLiteral("SUP00007"));
        QCOMPARE(t->item(0, 6)->text(), QStringLiteral("Active"));
        QVERIFY(rowAction(page, QStringLiteral("SUP00007"), QStringLiteral("Edit")));
        // This supplier has no purchase and so owes nothing, which is why its row offers Edit but
        // not Pay Due.
        QVERIFY(!rowAction(page, QStringLiteral("SUP00007"), QStringLiteral("Pay Due")));
    }

    void pagesThroughTheSuppliers()
    {
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addSupplier(QStringLiteral("SUP%1").arg(i, 5, 10, QLatin1Char('0')),
                                QStringLiteral("Vendor %1").arg(i, 2, 10, QLatin1Char('0'))));
        ShownSupplierPage page;
        QCOMPARE(labelText(page, "supplierCount"), QStringLiteral("1–25 of 26 suppliers"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        QCOMPARE(supplierTable(page)->rowCount(), 25);
        page.findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(labelText(page, "supplierCount"), QStringLiteral("26–26 of 26 suppliers"));
        QCOMPARE(supplierTable(page)->rowCount(), 1);
        // The serial number runs on across pages: the first row of page 2 is 25 + 1 = 26, not 1
        // again.
        QCOMPARE(supplierTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());

        // The search waits for the typing to pause, then starts again at page 1.
        page.findChild<QLineEdit*>(QStringLiteral("supplierSearch"))->setText(QStringLiteral("Vendor 07"));
        QCOMPARE(labelText(page, "supplierCount"), QStringLiteral("26–26 of 26 suppliers"));
        QTRY_COMPARE(labelText(page, "supplierCount"), QStringLiteral("1–1 of 1 suppliers"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));

        page.findChild<QLineEdit*>(QStringLiteral("supplierSearch"))->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(labelText(page, "supplierCount"), QStringLiteral("0 suppliers"));
        // An empty result still has one row, which carries the message. It has no item flags, so
        // it can be neither selected nor used as a supplier.
        QCOMPARE(supplierTable(page)->item(0, 0)->text(), QStringLiteral("No suppliers found"));
        QCOMPARE(supplierTable(page)->item(0, 0)->flags(), Qt::NoItemFlags);
    }

    void payDueOffersOnlyWhatIsOwed_data()
    {
        QTest::addColumn<double>("owed");
        QTest::addColumn<bool>("offered");
        // The two rows sit on either side of the limit: a remainder under 0.01 counts as settled,
        // and 0.01 itself is still payable.
        QTest::newRow("0.009 is settled") << 0.009 << false;
        QTest::newRow("0.01 is owed") << 0.01 << true;
    }

    void payDueOffersOnlyWhatIsOwed()
    {
        QFETCH(double, owed);
        QFETCH(bool, offered);
        QVERIFY(addSupplier(QStringLiteral("SUP00001")));
        QVERIFY(addPurchase({QStringLiteral("PUR-1"), QStringLiteral("SUP00001"), QStringLiteral("2024-01-01 10:00:00"),
                             owed, 0.0}));
        ShownSupplierPage page;
        QCOMPARE(rowAction(page, QStringLiteral("SUP00001"), QStringLiteral("Pay Due")) != nullptr, offered);
        // The colour of the due in column 7 must follow the same limit as the action: red while
        // Pay Due is offered, green once it is not.
        const QColor colour = supplierTable(page)->item(0, 7)->foreground().color();
        QCOMPARE(colour, QColor(offered ? "#dc2626" : "#16a34a"));
    }

    void dueIsPaidWithADiscount_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("report");
        // In both rows amount and discount add up to the full due of 500, so the supplier must end
        // at zero either way. The second row moves no money and can therefore go without an
        // account.
        QTest::newRow("450 + 50 discount")
            << 450.0 << 50.0 << true
            << QStringLiteral("৳ 450.00 paid + ৳ 50.00 discount.\nOpening balance is adjusted first, then oldest purchases.");
        QTest::newRow("discount alone needs no account")
            << 0.0 << 500.0 << false
            << QStringLiteral("৳ 0.00 paid + ৳ 500.00 discount.\nOpening balance is adjusted first, then oldest purchases.");
    }

    void dueIsPaidWithADiscount()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(bool, withAccount);
        QFETCH(QString, report);
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QVERIFY(addSupplier(QStringLiteral("SUP00001"), QStringLiteral("Acme, Ltd")));
        QVERIFY(addPurchase({QStringLiteral("PUR-1"), QStringLiteral("SUP00001"), QStringLiteral("2024-01-01 10:00:00"),
                             500.0, 0.0}));
        ShownSupplierPage page;
        Dialogs::ScriptedHandler dialogs;
        // The function runs while the dialog is open inside trigger(), so capturing the locals by
        // reference is sound: they outlive the call.
        dialogs.answerDialog([&](QDialog* d) { return payDue(d, amount, discount, withAccount ? cash : 0); });
        rowAction(page, QStringLiteral("SUP00001"), QStringLiteral("Pay Due"))->trigger();

        QCOMPARE(dialogs.last().title, QStringLiteral("Paid"));
        QCOMPARE(dialogs.last().text, report);
        QCOMPARE(dm().getSupplierDue(QStringLiteral("SUP00001")), 0.0);
        // Only the amount leaves the account, not the discount: 1000 becomes 550 in the first row
        // and stays 1000 in the second.
        QCOMPARE(dm().getAccountBalance(cash), 1000.0 - amount);
        // Looks at money going out, which leaves the opening funds aside. With a discount alone
        // there is no such row, so MAX yields NULL and COALESCE turns it into a text that compares
        // equal to a null QString.
        const QString description = scalar(QStringLiteral("SELECT COALESCE(MAX(description),'') FROM account_transactions "
                                                          "WHERE account_id=? AND debit>0"),
                                           {cash})
                                        .toString();
        QCOMPARE(description, withAccount ? QStringLiteral("Supplier due payment — Acme, Ltd (discount 50.00)") : QString());
        // The paid row shows no due and offers no payment any more.
        QVERIFY(!rowAction(page, QStringLiteral("SUP00001"), QStringLiteral("Pay Due")));
    }

    void refusedPaymentsChangeNothing_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("funds");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("title");
        // Each row breaks one rule against a due of 500: 300 from an account holding 100, 300 with
        // no account, and 450 + 100 = 550, which is 50 above the due.
        QTest::newRow("balance too low") << 300.0 << 0.0 << 100.0 << true << QStringLiteral("Insufficient Balance");
        QTest::newRow("no account") << 300.0 << 0.0 << 1000.0 << false << QStringLiteral("Account required");
        QTest::newRow("above the due") << 450.0 << 100.0 << 1000.0 << true << QStringLiteral("Invalid amount");
    }

    void refusedPaymentsChangeNothing()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(double, funds);
        QFETCH(bool, withAccount);
        QFETCH(QString, title);
        const int cash = fundedAccount(QStringLiteral("Cash"), funds);
        QVERIFY(addSupplier(QStringLiteral("SUP00001")));
        QVERIFY(addPurchase({QStringLiteral("PUR-1"), QStringLiteral("SUP00001"), QStringLiteral("2024-01-01 10:00:00"),
                             500.0, 0.0}));
        ShownSupplierPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            // Amount and discount as typed, past the editor's own coupling of the two.
            d->findChild<QDoubleSpinBox*>(QStringLiteral("dueDiscount"))->setValue(discount);
            auto* amountBox = d->findChild<QDoubleSpinBox*>(QStringLiteral("dueAmount"));
            // A spin box clamps setValue() to its maximum. Raising the limit first lets 450
            // through unchanged next to a discount of 100, so the refusal itself is put to the
            // test.
            amountBox->setMaximum(1000);
            amountBox->setValue(amount);
            auto* account = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            account->setCurrentIndex(withAccount ? account->findData(cash) : 0);
            // Calling accept() leaves out whatever is connected to a click on Ok, so the values
            // have to be refused without that step.
            d->accept();
            return int(QDialog::Accepted);
        });
        rowAction(page, QStringLiteral("SUP00001"), QStringLiteral("Pay Due"))->trigger();
        QCOMPARE(dialogs.last().title, title);
        // Due, balance and payment rows are checked together, so a refusal that had already
        // written one of them would be noticed.
        QCOMPARE(dm().getSupplierDue(QStringLiteral("SUP00001")), 500.0);
        QCOMPARE(dm().getAccountBalance(cash), funds);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")).toInt(), 0);
    }

    void formAddsAndKeepsABlankNameOpen()
    {
        ShownSupplierPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("supplierName"))->setText(QStringLiteral("   "));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            // A QVERIFY does not fit here, since it returns without a value and this function must
            // return an int. Leaving early skips the valid name, so no "Rahman Traders" is stored
            // and the checks below fail.
            if (d->result() == QDialog::Accepted || dialogs.last().text != QLatin1String("Name is required."))
                return int(QDialog::Accepted) + 10; // marks the failed check
            d->findChild<QLineEdit*>(QStringLiteral("supplierName"))->setText(QStringLiteral(" Rahman Traders "));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        QVERIFY(page.openSupplierDialog(QString()));
        // The name was typed with a space at each end, and this exact match finds it only if the
        // form trimmed it before saving.
        const QString id = scalar(QStringLiteral("SELECT supplier_id FROM suppliers WHERE name='Rahman Traders'")).toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(dialogs.last().text, QStringLiteral("Supplier added: ") + id);
        QCOMPARE(labelText(page, "supplierCount"), QStringLiteral("1–1 of 1 suppliers"));

        // Cancelling must make openSupplierDialog() return false and leave the one supplier as the
        // only row.
        dialogs.answerDialog(QDialog::Rejected);
        QVERIFY(!page.openSupplierDialog(QString()));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM suppliers")).toInt(), 1);
    }

    void deletionAsksAndReportsRefusals()
    {
        QVERIFY(addSupplier(QStringLiteral("SUP00001"), QStringLiteral("Kept")));
        QVERIFY(addSupplier(QStringLiteral("SUP00002"), QStringLiteral("Gone")));
        // The purchase of 10 is paid in full, so nothing is owed. The supplier still cannot be
        // deleted, which shows that having a purchase is enough to block it.
        QVERIFY(addPurchase({QStringLiteral("PUR-1"), QStringLiteral("SUP00001"), QStringLiteral("2024-01-01 10:00:00"),
                             10.0, 10.0}));
        ShownSupplierPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        rowAction(page, QStringLiteral("SUP00001"), QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Cannot delete"));
        // The first Yes was used up by the refused deletion, so the second one needs an answer of
        // its own.
        dialogs.answerButton(QMessageBox::Yes);
        rowAction(page, QStringLiteral("SUP00002"), QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Supplier deleted."));
        QCOMPARE(labelText(page, "supplierCount"), QStringLiteral("1–1 of 1 suppliers"));
    }

    void exportWritesQuotedSafeCells()
    {
        QVERIFY(addSupplier(QStringLiteral("SUP00001"), QStringLiteral("Acme, Ltd")));
        // This name begins with an equals sign and contains quotes, so it exercises both the
        // handling of formula-like text and the quoting of the cell.
        QVERIFY(addSupplier(QStringLiteral("SUP00002"), QStringLiteral("=HYPERLINK(\"x\")")));
        QVERIFY(exec(QStringLiteral("UPDATE suppliers SET is_active=0, phone='017' WHERE supplier_id='SUP00002'")));
        QVERIFY(addPurchase({QStringLiteral("PUR-1"), QStringLiteral("SUP00001"), QStringLiteral("2024-01-01 10:00:00"),
                             120.5, 20.0}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        ShownSupplierPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 supplier(s)."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file starts with a UTF-8 byte order mark. The formula-like name gets a leading
        // apostrophe, inner quotes are doubled, and the comma in "Acme, Ltd" forces quotes around
        // it. Phone 017 keeps its zero, and the due is 120.5 - 20 = 100.50. SUP00002 comes first,
        // so the rows are not in ascending id order.
        const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "SL,ID,Name,Phone,Contact,Email,Status,Due\n"
                                    "1,SUP00002,\"'=HYPERLINK(\"\"x\"\")\",017,,,Inactive,0.00\n"
                                    "2,SUP00001,\"Acme, Ltd\",,,,Active,100.50\n";
        QCOMPARE(file.readAll(), expected);
    }
};

// Supplies main() for this test. The .moc include after it is needed because a class with Q_OBJECT
// is declared in a .cpp file.
ORVANE_TEST_MAIN(TstSupplierWidget)
#include "tst_supplierwidget.moc"
