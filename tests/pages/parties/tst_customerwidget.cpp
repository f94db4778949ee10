/*
 * Drives the customer list page, its profile, its add and edit form and its price dialog through
 * the widgets a user would touch, then checks table cells, labels, recorded dialogs and database
 * rows. A test first writes its customers, sales or prices with the fixture's helpers, then builds
 * the page, which reads them as it is shown. Answers to dialogs are queued on a ScriptedHandler
 * before the click that opens them. All tests share one database and one current employee, so both
 * are put back before each test. Searches take effect after a pause in typing, so their results
 * are waited for and not compared at once.
 */
#include "data/duesfixture.h"
#include "support/heldbackgroundreads.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/parties/customerprices.h"
#include "pages/parties/customerpricesdialog.h"
#include "pages/parties/customerwidget.h"
#include "auth/smshelper.h"
#include "pages/registerpagecheck.h"
#include "data/reports/backgroundread.h"
#include "pages/shared/listpagekit.h"
#include "pages/stylecount.h"
#include "ui/guidecoach.h"
#include "ui/paymentaccountmapping.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QBuffer>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QPushButton>
#include <QTableWidget>
#include <atomic>
#include <QThread>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using AccountsFixture::dm;
using DuesFixture::addCustomer;
using DuesFixture::addOrderAdvance;
using DuesFixture::addSale;
using DuesFixture::fundedAccount;
using DuesFixture::setCustomerOpening;
using DuesFixture::salePaid;
using SqlTest::exec;
using SqlTest::scalar;

using RegisterPageCheck::labelText;

// The table is found by its object name anywhere below the page. A renamed table gives null, which
// the callers dereference without a check, so a rename has to be made here too.
QTableWidget* customerTable(const CustomerWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("customerTable"));
}

// The customer is known by the id kept under Qt::UserRole in column 1, not by position, so tests
// needn't know the list's order. Gives -1 when the customer isn't on the page now shown.
int customerRow(const CustomerWidget& page, const QString& customerId)
{
    QTableWidget* t = customerTable(page);
    for (int r = 0; r < t->rowCount(); ++r) {
        // A cell may have no item at all, so the pointer is tested before data() is called on it.
        if (t->item(r, 1) && t->item(r, 1)->data(Qt::UserRole).toString() == customerId)
            return r;
    }
    return -1;
}

// Column 9 holds the row's actions. The result is null when the menu has no entry of that caption,
// and several tests rely on that to show that an action isn't offered, as opposed to being offered
// but disabled.
QAction* customerAction(const CustomerWidget& page, const QString& customerId, const QString& text)
{
    return RegisterPageCheck::rowAction(customerTable(page), customerRow(page, customerId), 9, text);
}

QString badgeText(const CustomerWidget& page, int row)
{
    // The type badge is a plain table item in column 6. Without one the text is empty, so a
    // comparison fails with a message where a null pointer would crash.
    const QTableWidgetItem* pill = customerTable(page)->item(row, 6);
    return pill ? pill->text() : QString();
}

// Sets all three columns at once: an empty string passed for e-mail or address clears what the
// customer had there.
bool setCustomerFields(const QString& id, const QString& email, const QString& address, const QString& type)
{
    return exec(QStringLiteral("UPDATE customers SET email=?, address=?, customer_type=? WHERE customer_id=?"),
                {email, address, type, id});
}

// The form's fields as a user would type them, then Save. The dialog stays open when a
// check fails, so a still open dialog is closed as cancelled.
int typeAndSave(QDialog* d, const QString& name, const QString& phone)
{
    d->findChild<QLineEdit*>(QStringLiteral("customerNameField"))->setText(name);
    d->findChild<QLineEdit*>(QStringLiteral("customerPhoneField"))->setText(phone);
    // click() runs the Save handler before it returns, so the result read on the next line is
    // already settled.
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    // A dialog's result is Rejected until it is accepted. A blank name, for example, leaves it at
    // that value and the caller sees a cancelled form.
    return d->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
}

// The due collection dialog filled in: amount and discount as typed, past the editor's
// own coupling of the two, and the account (0 leaves "— Select Account —").
int collect(QDialog* d, double amount, double discount, int accountId)
{
    // The discount goes in before the amount, so whatever the editor does to the amount on a
    // change of discount is overwritten by the value the test asked for.
    d->findChild<QDoubleSpinBox*>(QStringLiteral("dueDiscount"))->setValue(discount);
    auto* amountBox = d->findChild<QDoubleSpinBox*>(QStringLiteral("dueAmount"));
    // setValue() cuts a value down to the box's maximum. With the limit raised, 950 beside a
    // discount of 100 on a due of 1000 gets through as typed, and the refusal of the sum can be
    // tested.
    amountBox->setMaximum(100000);
    amountBox->setValue(amount);
    auto* account = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
    // findData() gives -1 for an account that isn't in the list, which leaves the box with nothing
    // chosen.
    account->setCurrentIndex(accountId > 0 ? account->findData(accountId) : 0);
    // The dialog is accepted directly, without a click on a button, and the code returned is the
    // same for good and bad figures. A refusal is therefore read from the message shown
    // afterwards, not from this value.
    d->accept();
    return int(QDialog::Accepted);
}

// Gives real encoded JPEG bytes, so that code which decodes the photo again has something to
// decode. The picture is one flat colour.
QByteArray jpegOf(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into the byte array through its address, so the array is declared
    // first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Adds an active product and gives its id, or 0 when the insert fails. The wholesale price is 10
// below the retail one: 80 gives 70. The "SKU-" prefix matters, since init() finds the products to
// delete by it.
int addPricedItem(const QString& name, double salePrice)
{
    if (!exec(QStringLiteral("INSERT INTO items (item_code, name, sku, sale_price, wholesale_price, is_active) "
                             "VALUES (?,?,?,?,?,1)"),
              {QStringLiteral("IC-") + name, name, QStringLiteral("SKU-") + name, salePrice, salePrice - 10}))
        return 0;
    // The id is read back by SKU, so a name must be used once within a test.
    const int id = scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {QStringLiteral("SKU-") + name}).toInt();
    // Ties the product to the fixture's branch. OR IGNORE lets the statement pass if the link is
    // there already.
    exec(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?,?)"),
         {id, DuesFixture::branch()});
    return id;
}

// The model is asked for afresh on each call, so a test sees the one the completer holds at that
// moment. The cast gives null if it is of another class.
QStandardItemModel* productModel(const CustomerPricesDialog& d)
{
    return qobject_cast<QStandardItemModel*>(d.findChild<QCompleter*>()->model());
}

} // namespace

// The page as the window shows it: built, then refreshed.
struct ShownCustomerPage : CustomerWidget
{
    // The list is read here, so a test's rows have to be in the database before the page is
    // declared. The tests that need no rows read on build use CustomerWidget itself.
    ShownCustomerPage() { refreshList(); }
};

// Qt Test calls the private slots in the order they are declared, with init() before each test and
// before each row of a data table. A slot whose name ends in _data fills the table for the test of
// the same name and isn't a test itself.
class TstCustomerWidget : public QObject
{
    Q_OBJECT

private slots:
    // If the set-up fails here, Qt Test runs none of the tests, so they needn't check for a
    // missing database.
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        // The order counts: the links in item_branches are found through the ids of the test
        // products, so they go before the products. The other way round the subquery would find
        // nothing and the links would stay behind.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM customer_product_prices"),
                                  QStringLiteral("DELETE FROM item_branches WHERE item_id IN "
                                                 "(SELECT id FROM items WHERE sku LIKE 'SKU-%')"),
                                  QStringLiteral("DELETE FROM items WHERE sku LIKE 'SKU-%'")}));
        QVERIFY(DuesFixture::resetDues());
        // Some tests switch to a role with fewer rights and don't switch back. Setting the
        // administrator here keeps that from reaching the next test.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   DuesFixture::branch());
    }

    // Built in the window, the page's list and profile are made in the page's stack, where
    // they are shown: none of their widgets is styled again by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new CustomerWidget(host); }, 2);
        // Guards the check below: a page that built next to nothing would also have no widget
        // styled twice.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // Compares how many widgets the table holds with a full page and with a single row. Equal
    // counts show that the rows are made of items and actions, not of widgets of their own.
    void aSearchBuildsOnlyThePagesCells()
    {
        // 26 is one more than a page of 25. The numbers are padded, so 7 becomes "CUS00007" and
        // "Buyer 07", and a search for "Buyer 07" can match one customer only.
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addCustomer(QStringLiteral("CUS%1").arg(i, 5, 10, QLatin1Char('0')),
                                QStringLiteral("Buyer %1").arg(i, 2, 10, QLatin1Char('0'))));
        // A type in free wording, to see below that the badge turns it into one of its own
        // captions.
        QVERIFY(setCustomerFields(QStringLiteral("CUS00007"), QString(), QString(), QStringLiteral("wholesale buyer")));
        ShownCustomerPage page;
        QTableWidget* t = customerTable(page);
        QCOMPARE(t->rowCount(), 25);
        // Widgets given up with deleteLater() remain children until their deferred delete is
        // handled. Both counts are taken after flushing these events, or left-over widgets would
        // be counted on one side.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype fullPage = RegisterPageCheck::widgetsIn(t);
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("Buyer 07"));
        // The search starts after a pause, so the table still has its 25 rows right after
        // setText(). The macro runs the event loop until one row is left or its time is up.
        QTRY_COMPARE(t->rowCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No widgets a row: a page of 25 and a page of one hold the same.
        QCOMPARE(RegisterPageCheck::widgetsIn(t), fullPage);
        // What the row shows and its menu are those of the customer found.
        QCOMPARE(ListPageKit::idAt(t, 0), QStringLiteral("CUS00007"));
        // The stored "wholesale buyer" is shown as "Wholesale Customer".
        QCOMPARE(badgeText(page, 0), QStringLiteral("Wholesale Customer"));
        QVERIFY(customerAction(page, QStringLiteral("CUS00007"), QStringLiteral("Profile")));
        // This customer has no sale and so no due: the entry is absent from the menu, not merely
        // disabled.
        QVERIFY(!customerAction(page, QStringLiteral("CUS00007"), QStringLiteral("Collect Due")));
    }

    // A keystroke shows the search's first page at once; the count of its matches is read
    // on a connection of its own and follows, then serves the search's paging.
    void aSearchCountsItsMatchesApart()
    {
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addCustomer(QStringLiteral("CUS%1").arg(i, 5, 10, QLatin1Char('0')),
                                QStringLiteral("Buyer %1").arg(i, 2, 10, QLatin1Char('0'))));
        ShownCustomerPage page;
        // Set up after the page has been built and shown, so it is the search's reads that are
        // held back here.
        HeldBackgroundReads held;
        {
            // A failed check returns from the test at once. The guard releases the held reads on
            // that path too, as it does at the end of the block.
            const auto release = qScopeGuard([&held] { held.release(); });
            page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("Buyer"));
            QTRY_VERIFY(held.apart());
            QCOMPARE(customerTable(page)->rowCount(), 25);
            // While the count is held back the page shows its 25 rows and knows just that there
            // are more, hence "25+". The final label of 26 would mean that the count hadn't been
            // waited for apart.
            QCOMPARE(labelText(page, "customerCount"), QStringLiteral("1–25 of 25+ customers"));
        }
        // The reads were released at the end of the block above, so the total can now arrive and
        // replace "25+".
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("1–25 of 26 customers"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        page.findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        // Compared without waiting: the total of 26 is already known, so page 2 can name its
        // range, 26 to 26, as soon as the click returns.
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("26–26 of 26 customers"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());
    }

    void pagesThroughTheCustomers()
    {
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addCustomer(QStringLiteral("CUS%1").arg(i, 5, 10, QLatin1Char('0')),
                                QStringLiteral("Buyer %1").arg(i, 2, 10, QLatin1Char('0'))));
        ShownCustomerPage page;
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("1–25 of 26 customers"));
        // 26 customers at 25 a page make two pages, the second with a single row.
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        QCOMPARE(customerTable(page)->rowCount(), 25);
        page.findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("26–26 of 26 customers"));
        QCOMPARE(customerTable(page)->rowCount(), 1);
        // The serial number runs on across pages: the first row of page 2 reads 26, not 1.
        QCOMPARE(customerTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());

        // A narrower search starts again at page 1, once the typing pauses.
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("Buyer 07"));
        // The page was on page 2 when the text changed. A search that kept that page would have no
        // row to show for its one match.
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("1–1 of 1 customers"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));

        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("0 customers"));
        QCOMPARE(customerTable(page)->item(0, 0)->text(), QStringLiteral("No customers found"));
        // The "No customers found" line is an ordinary table row, so it is given no flags and
        // can't be selected or used like a customer.
        QCOMPARE(customerTable(page)->item(0, 0)->flags(), Qt::NoItemFlags);
        // The empty row leads nowhere.
        Dialogs::ScriptedHandler dialogs;
        // The signal is emitted directly because a real double click on a cell without flags
        // wouldn't raise it. This tests the handler itself, which has to cope with a row that has
        // no customer id.
        emit customerTable(page)->cellDoubleClicked(0, 0);
        QCOMPARE(dialogs.requests().size(), 0);
    }

    void rowShowsTheCustomer_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::newRow("wholesale") << QStringLiteral("Wholesale Customer") << QStringLiteral("Wholesale Customer");
        QTest::newRow("retail") << QStringLiteral("Retail Customer") << QStringLiteral("Retail Customer");
        // A customer without a type counts as a retail customer.
        QTest::newRow("no type") << QString() << QStringLiteral("Retail Customer");
    }

    void rowShowsTheCustomer()
    {
        QFETCH(QString, type);
        QFETCH(QString, badge);
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        // E-mail and address are cleared on purpose: columns 4 and 5 have to show a dash for them
        // and not an empty cell.
        QVERIFY(setCustomerFields(QStringLiteral("CUS00001"), QString(), QString(), type));
        ShownCustomerPage page;
        QTableWidget* t = customerTable(page);
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("CUS00001"));
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("—"));
        QCOMPARE(t->item(0, 5)->text(), QStringLiteral("—"));
        QCOMPARE(badgeText(page, 0), badge);
    }

    // The rows sit on both sides of the limit: a due under 0.01 counts as settled even though the
    // database holds more than zero.
    void collectDueIsOfferedOnlyForWhatIsOwed_data()
    {
        QTest::addColumn<double>("owed");
        QTest::addColumn<bool>("offered");
        QTest::newRow("nothing") << 0.0 << false;
        QTest::newRow("0.009 is settled") << 0.009 << false;
        QTest::newRow("0.01 is owed") << 0.01 << true;
    }

    void collectDueIsOfferedOnlyForWhatIsOwed()
    {
        QFETCH(double, owed);
        QFETCH(bool, offered);
        QVERIFY(addCustomer(QStringLiteral("CUS00001")));
        // The first row of the table writes no sale at all, so it covers a customer without
        // invoices, not one with an invoice of zero.
        if (owed > 0)
            QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01 10:00:00"),
                             owed, 0.0}));
        ShownCustomerPage page;
        QCOMPARE(customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Collect Due")) != nullptr, offered);
        // The colour has to follow the same limit as the menu entry: red for 0.01, green for
        // 0.009. Two different limits would show a red due that can't be collected.
        QCOMPARE(customerTable(page)->item(0, 7)->foreground().color(), QColor(offered ? "#dc2626" : "#16a34a"));
        // Exactly zero is shown as a dash. The 0.009 row isn't compared, since its text is a
        // matter of rounding.
        if (owed == 0)
            QCOMPARE(customerTable(page)->item(0, 7)->text(), QStringLiteral("–"));
    }

    // Advances are applied where they are written: showing, searching and paging the list
    // only read, whatever advance is left over.
    void showingTheListWritesNothing()
    {
        const QString customer = QStringLiteral("CUS00001");
        QVERIFY(addCustomer(customer));
        QVERIFY(addSale({QStringLiteral("OLD"), customer, QStringLiteral("2024-01-01"), 50}));
        QVERIFY(addCustomer(QStringLiteral("CUS00002"), QStringLiteral("Zed")));
        // The advance of 100 is more than the 50 owed on the old invoice. If the list applied
        // advances while reading, this invoice would come out as paid.
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), customer, 100));
        // total_changes() counts the rows inserted, updated or deleted on this connection since it
        // was opened. It is read after the test's own inserts and before the page is built, so any
        // difference comes from the page.
        const qint64 before = scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
        ShownCustomerPage page;
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("Kar"));
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("1–1 of 1 customers"));
        page.findChild<QPushButton*>(QStringLiteral("pagePrev"))->click();
        page.refreshList();
        QCOMPARE(scalar(QStringLiteral("SELECT total_changes()")).toLongLong(), before);
        QCOMPARE(salePaid(QStringLiteral("OLD")), 0.0);
    }

    void exportWritesEveryMatchingCustomer()
    {
        // The three names each need different treatment in a CSV file: one has a comma, one has
        // quotes, and one starts like a formula.
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Acme, Ltd")));
        QVERIFY(addCustomer(QStringLiteral("CUS00002"), QStringLiteral("Say \"hi\"")));
        QVERIFY(addCustomer(QStringLiteral("CUS00003"), QStringLiteral("=1+2")));
        QVERIFY(setCustomerFields(QStringLiteral("CUS00001"), QString(), QStringLiteral("Road 1\nDhaka"),
                                  QStringLiteral("Retail Customer")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00002"), QStringLiteral("2024-01-01"), 120.5}));
        // One fixed date for all customers, so that the date column can be compared as text.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET created_at='2024-03-05 09:00:00'")));
        ShownCustomerPage page;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("customers.csv"));
        Dialogs::ScriptedHandler dialogs;
        // The path is queued before the click, as the export asks for its file while the click is
        // still being handled.
        dialogs.answerFiles({path});
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 3 customer(s) to:\n%1").arg(path));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding. Its three bytes are skipped below before the text is split.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5); // the header, three customers, one of them over two lines
        QCOMPARE(lines.at(0), QStringLiteral("SL,Customer ID,Name,Phone,Email,Address,Type,Due,Date"));
        // A field with a comma or a line break is put in quotes, and the break stays inside them.
        // The two commas after the phone number stand for the empty e-mail.
        QVERIFY(text.contains(QStringLiteral("CUS00001,\"Acme, Ltd\",017,,\"Road 1\nDhaka\",Retail Customer,0.00,2024-03-05")));
        // Quotes within a field are doubled and the field is quoted as a whole: Say "hi" becomes
        // "Say ""hi""".
        QVERIFY(text.contains(QStringLiteral("CUS00002,\"Say \"\"hi\"\"\",017,,,")));
        // Money is written with two decimals: 120.5 becomes 120.50.
        QVERIFY(text.contains(QStringLiteral(",120.50,2024-03-05")));
        // A name a spreadsheet would run as a formula is written as text.
        QVERIFY(text.contains(QStringLiteral("CUS00003,'=1+2,")));
    }

    void exportOfNothingAsksForNoFile()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001")));
        ShownCustomerPage page;
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("nobody"));
        // There is no wait after the typing, so the table may still show the customer. The export
        // has to go by the text in the search box, not by the rows last shown.
        Dialogs::ScriptedHandler dialogs;
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        // One request in all: the message. A file dialog before it would make two.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("No customers to export."));
    }

    void rightsGateTheActions()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001")));
        // The sale gives the customer a due. Without one "Collect Due" wouldn't be in the menu,
        // and the loop below would call isEnabled() on null.
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01"), 100}));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("purchase_manager"),
                                                   DuesFixture::branch());
        ShownCustomerPage page;
        QVERIFY(!RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->isEnabled());
        // The captions are UTF-8 literals with an emoji among them, so they are converted with
        // fromUtf8(). The raw text serves as the message that names the failing entry.
        for (const char* text : {"Collect Due", "📱 Send SMS", "Edit", "Delete"})
            QVERIFY2(!customerAction(page, QStringLiteral("CUS00001"), QString::fromUtf8(text))->isEnabled(), text);
        // Drawn greyed, and saying why on hover.
        QAction* edit = customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Edit"));
        QCOMPARE(edit->toolTip(), QStringLiteral("You do not have permission (customers.edit)"));
        // The menu is reached through the objects the action was added to; the first of them is
        // expected to be the row's menu.
        auto* menu = qobject_cast<QMenu*>(edit->associatedObjects().value(0));
        QVERIFY(menu);
        // A QMenu shows no tool tips unless told to, so the reason set on the action would
        // otherwise never be seen.
        QVERIFY(menu->toolTipsVisible());
        QVERIFY(menu->styleSheet().contains(QLatin1String("QMenu::item:disabled { color:#94a3b8; }")));
        // This entry works differently from those above: it stays enabled, and the right is
        // checked when it is used. One message and nothing after it shows that no payments were
        // opened.
        QAction* payments = customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("View payments"));
        QVERIFY(payments->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        payments->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.requests().size(), 1);

        // Gaining the right while the page is open enables the button in place.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   DuesFixture::branch());
        // The button is waited for, so its update may come through the event loop. The page isn't
        // built again in between.
        QTRY_VERIFY(RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->isEnabled());
    }

    void smsProposesTheTextForTheDue()
    {
        // The name holds a "%2" on purpose. If the text were built by chained arg() calls, a name
        // put in first would have its marker replaced by the next value.
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Rahim %2")));
        QVERIFY(addCustomer(QStringLiteral("CUS00002"), QStringLiteral("Karim")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00002"), QStringLiteral("2024-01-01"), 250}));
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(QString(), false);
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("📱 Send SMS"))->trigger();
        // arg() fills the lowest marker, here %1, and leaves the %2 of the name as it stands. With
        // nothing owed, the proposed text names no amount.
        QCOMPARE(dialogs.last().value,
                 QStringLiteral("প্রিয় Rahim %2, ... - %1").arg(SmsHelper::shopName()));
        dialogs.answerText(QString(), false);
        customerAction(page, QStringLiteral("CUS00002"), QStringLiteral("📱 Send SMS"))->trigger();
        // 250 is owed here, so the proposal is the due template filled with shop, name and amount.
        QCOMPARE(dialogs.last().value, SmsHelper::templateManualDue(SmsHelper::shopName(), QStringLiteral("Karim"), 250));
    }

    // Other pages build the page hidden only to add a customer through its form.
    void aHiddenPageOpensItsAddDialog()
    {
        QWidget host;
        // The host owns the page, so it is freed even when a failed check leaves the test early.
        // At the end it is deleted by hand, which also takes it out of the host.
        auto* page = new CustomerWidget(&host);
        page->hide();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            // QVERIFY returns without a value and can't be used in a lambda that gives an int. A
            // wrong title, id text, type or button state therefore cancels the form, and the check
            // on openCustomerDialog() below fails.
            if (d->windowTitle() != QLatin1String("Add Customer")
                || d->findChild<QLineEdit*>(QStringLiteral("customerIdField"))->text() != QLatin1String("(Auto generated)")
                || d->findChild<QComboBox*>(QStringLiteral("customerTypeField"))->currentText()
                       != QLatin1String("Retail Customer")
                || d->findChild<QPushButton*>(QStringLiteral("customerPhotoRemove"))->isEnabled())
                return int(QDialog::Rejected);
            // The blanks around name and phone have to be gone in the database: the query below
            // looks for the trimmed values.
            return typeAndSave(d, QStringLiteral(" Nusrat Jahan "), QStringLiteral(" 01711000000 "));
        });
        // An empty id opens the form for a new customer; a given id opens it for editing.
        QVERIFY(page->openCustomerDialog(QString()));
        const QString id = scalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Nusrat Jahan' "
                                                 "AND phone='01711000000'"))
                               .toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(dialogs.last().text, QStringLiteral("New customer added.\nCustomer ID: %1").arg(id));
        // The page refreshes its list after adding, hidden or not.
        QCOMPARE(labelText(*page, "customerCount"), QStringLiteral("1–1 of 1 customers"));

        dialogs.answerDialog(QDialog::Rejected);
        QVERIFY(!page->openCustomerDialog(QString()));
        // Still the one customer from above, so the cancelled form has written nothing.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 1);
        delete page;
    }

    void theFormChecksNameAndPhone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("blank name") << QStringLiteral("  ") << QStringLiteral("01711000000")
                                    << QStringLiteral("Name is required.");
        QTest::newRow("no phone") << QStringLiteral("Rahim") << QStringLiteral("   ")
                                  << QStringLiteral("Phone number is required.");
        // Eleven characters as typed but nine once the blanks are trimmed, so the length is taken
        // after trimming.
        QTest::newRow("nine characters") << QStringLiteral("Rahim") << QStringLiteral(" 017110000 ")
                                         << QStringLiteral("Enter a valid phone number (at least 10 digits).");
        // "+880 17 11" is ten characters but seven digits. It passes: the rule counts characters,
        // inner blanks and the plus sign included, whatever the message says about digits. The
        // empty refusal marks the row as one that is accepted.
        QTest::newRow("ten of any kind") << QStringLiteral("Rahim") << QStringLiteral("+880 17 11") << QString();
    }

    void theFormChecksNameAndPhone()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, refusal);
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) { return typeAndSave(d, name, phone); });
        // An empty refusal stands for a form that saves, so the same comparison covers both
        // outcomes.
        QCOMPARE(page.openCustomerDialog(QString()), refusal.isEmpty());
        if (!refusal.isEmpty()) {
            // Only the warnings are looked at, since the form itself is among the recorded
            // requests as well.
            QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).last().title, QStringLiteral("Validation"));
            QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).last().text, refusal);
        }
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), refusal.isEmpty() ? 1 : 0);
    }

    void editingKeepsThePhotoAndReportsARefusal()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        QVERIFY(setCustomerFields(QStringLiteral("CUS00001"), QString(), QString(), QStringLiteral("wholesale buyer")));
        QVERIFY(dm().storeCustomerPhoto(QStringLiteral("CUS00001"), jpegOf(40, 30, Qt::red)));
        // An opening due of 500, of which 300 has been collected already. The second half of the
        // test tries to go below that 300.
        QVERIFY(setCustomerOpening(QStringLiteral("CUS00001"), 500, 300));
        // The fixture gives its customers the phone "017", which is too short for the form.
        // Without a longer one, Save would be refused for a reason this test isn't about.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET phone='01711000000'")));
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        QStringList shown;
        dialogs.answerDialog([&](QDialog* d) {
            // What the form shows is gathered in a list and compared after it has closed, as
            // QCOMPARE can't be used inside this lambda. Flags go in as "1" or "0".
            shown << d->windowTitle()
                  << d->findChild<QComboBox*>(QStringLiteral("customerTypeField"))->currentText()
                  << QString::number(d->findChild<QDoubleSpinBox*>(QStringLiteral("customerOpeningField"))->value())
                  << QString::number(d->findChild<QPushButton*>(QStringLiteral("customerPhotoRemove"))->isEnabled())
                  << QString::number(!d->findChild<QLabel*>(QStringLiteral("customerPhotoPreview"))->pixmap().isNull());
            // Saved without touching a field: the photo has to survive an edit that didn't concern
            // it.
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Edit"))->trigger();
        QCOMPARE(shown, (QStringList{QStringLiteral("Edit Customer — CUS00001"), QStringLiteral("Wholesale Customer"),
                                     QStringLiteral("500"), QStringLiteral("1"), QStringLiteral("1")}));
        QCOMPARE(dialogs.last().text, QStringLiteral("Customer updated."));
        QCOMPARE(dm().customerPhoto(QStringLiteral("CUS00001")).isEmpty(), false);
        QCOMPARE(badgeText(page, 0), QStringLiteral("Wholesale Customer"));

        // Less than what was already collected against the opening due is refused.
        dialogs.answerDialog([&](QDialog* d) {
            // 200 is below the 300 already collected, so the save fails, the form isn't accepted
            // and the stored value stays at 500.
            d->findChild<QDoubleSpinBox*>(QStringLiteral("customerOpeningField"))->setValue(200);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        QVERIFY(!page.openCustomerDialog(QStringLiteral("CUS00001")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Opening balance cannot be lower than the amount already adjusted."));
        QCOMPARE(dm().getCustomer(QStringLiteral("CUS00001")).value(QStringLiteral("opening_balance")).toDouble(), 500.0);
    }

    void aRemovedPhotoGivesTheProfileItsInitial()
    {
        // The leading blank and the small letter are there for the end of the test: the initial
        // has to be "K", so the name is trimmed and put in capitals first.
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral(" karim")));
        QVERIFY(dm().storeCustomerPhoto(QStringLiteral("CUS00001"), jpegOf(400, 300, Qt::blue)));
        QVERIFY(exec(QStringLiteral("UPDATE customers SET phone='01711000000'")));
        ShownCustomerPage page;
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Profile"))->trigger();
        auto* avatar = page.findChild<QLabel*>(QStringLiteral("profileAvatar"));
        QVERIFY(!avatar->pixmap().isNull());
        // A picture of 400 by 300 comes out square, at 68 by 68. The size is taken independent of
        // the screen's pixel ratio, so the check also holds on a scaled display.
        QCOMPARE(avatar->pixmap().deviceIndependentSize().toSize(), QSize(68, 68));
        QCOMPARE(avatar->text(), QString());

        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("customerPhotoRemove"))->click();
            // The preview falls back to its placeholder as soon as the photo is removed. If it
            // doesn't, the form is cancelled and the check on the message after it fails.
            if (d->findChild<QLabel*>(QStringLiteral("customerPhotoPreview"))->text() != QStringLiteral("👤"))
                return int(QDialog::Rejected);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        RegisterPageCheck::button(page, QStringLiteral("✎  Edit Customer"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Customer updated."));
        QVERIFY(dm().customerPhoto(QStringLiteral("CUS00001")).isEmpty());
        // The same label as before the edit: the profile is updated in place, so the pointer taken
        // earlier still serves.
        QVERIFY(avatar->pixmap().isNull());
        QCOMPARE(avatar->text(), QStringLiteral("K"));
    }

    // A chosen picture is stored small; a file that is no picture changes nothing.
    void aChosenPhotoIsStoredSmall()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("big.png"));
        QImage big(1200, 900, QImage::Format_ARGB32);
        // A fully transparent picture, larger than what is stored, so that both the scaling and
        // the handling of an alpha channel are passed through.
        big.fill(Qt::transparent);
        QVERIFY(big.save(picture));
        const QString notAPicture = dir.filePath(QStringLiteral("notes.png"));
        QFile text(notAPicture);
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The file has a picture's extension but plain text inside, so a check of the name alone
        // would let it through.
        text.write("not a picture");
        text.close();

        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        QStringList seen;
        dialogs.answerDialog([&](QDialog* d) {
            auto* preview = d->findChild<QLabel*>(QStringLiteral("customerPhotoPreview"));
            // Queued from within the form's own answer, since the file dialog opens on top of the
            // form while that is still being handled.
            dialogs.answerFiles({notAPicture});
            d->findChild<QPushButton*>(QStringLiteral("customerPhotoChoose"))->click();
            // A message titled "Photo" appears and the preview is still empty, which goes into the
            // list as "1".
            seen << dialogs.last().title << QString::number(preview->pixmap().isNull());
            dialogs.answerFiles({picture});
            d->findChild<QPushButton*>(QStringLiteral("customerPhotoChoose"))->click();
            // The preview is 84 wide, independent of the screen's pixel ratio.
            seen << QString::number(preview->pixmap().deviceIndependentSize().toSize().width());
            return typeAndSave(d, QStringLiteral("Rahim"), QStringLiteral("01711000000"));
        });
        QVERIFY(page.openCustomerDialog(QString()));
        QCOMPARE(seen, (QStringList{QStringLiteral("Photo"), QStringLiteral("1"), QStringLiteral("84")}));
        const QString id = scalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Rahim'")).toString();
        QImage stored;
        QVERIFY(stored.loadFromData(dm().customerPhoto(id)));
        // 1200 by 900 is scaled by 0.3 to 360 by 270: the longer side is brought down to 360 and
        // the ratio of 4 to 3 is kept.
        QCOMPARE(stored.size(), QSize(360, 270));
    }

    void deletionAsksWithNoAsTheDefault()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        // No answer has been queued for this question, and the customer is still listed
        // afterwards.
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete 'Karim' (CUS00001)?\nThis cannot be undone."));
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("1–1 of 1 customers"));

        dialogs.answerButton(QMessageBox::Yes);
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Customer deleted."));
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("0 customers"));
        // The row stays in the table and is marked with a time of deletion. A row that was really
        // removed would give null here and fail the check.
        QVERIFY(!scalar(QStringLiteral("SELECT deleted_at FROM customers WHERE customer_id='CUS00001'")).isNull());
    }

    void theProfileShowsTheCustomer()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        // An empty phone for the SMS check further down, and a time with seconds, which the
        // profile has to leave out: 09:41:27 is shown as 09:41.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET phone='', created_at='2024-03-05 09:41:27' "
                                    "WHERE customer_id='CUS00001'")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01"), 1000, 400}));
        // Two repair jobs, one under warranty. The type "Non-Warranty" contains the word
        // "Warranty", so a count by part of the text would give 2 where 1 is expected.
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, repair_type, status, estimated_cost, "
                                    "paid_amount, branch_id) VALUES ('J1','CUS00001','Warranty','Received',300,100,?),"
                                    "('J2','CUS00001','Non-Warranty','Received',0,0,?)"),
                     {DuesFixture::branch(), DuesFixture::branch()}));
        ShownCustomerPage page;
        // A double click on a customer's row opens the profile. The stack holds the list at index
        // 0 and the profile at index 1.
        emit customerTable(page)->cellDoubleClicked(customerRow(page, QStringLiteral("CUS00001")), 2);
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(labelText(page, "profileName"), QStringLiteral("Karim"));
        QCOMPARE(labelText(page, "profileId"), QStringLiteral("ID: CUS00001"));
        QCOMPARE(labelText(page, "profileAvatar"), QStringLiteral("K"));
        QCOMPARE(labelText(page, "profileType"), QStringLiteral("Retail Customer"));
        QCOMPARE(labelText(page, "profileTypeSummary"), QStringLiteral("Retail Customer"));
        // A missing phone leaves the label empty, while e-mail and address show a dash.
        QCOMPARE(labelText(page, "profilePhone"), QString());
        QCOMPARE(labelText(page, "profileEmail"), QStringLiteral("—"));
        QCOMPARE(labelText(page, "profileAddress"), QStringLiteral("—"));
        QCOMPARE(labelText(page, "profileCreated"), QStringLiteral("2024-03-05 09:41"));
        QCOMPARE(labelText(page, "statTotalJobs"), QStringLiteral("2"));
        QCOMPARE(labelText(page, "statWarranty"), QStringLiteral("1"));
        // 600 on the invoice and 200 on the job; 400 and 100 paid.
        QCOMPARE(labelText(page, "statDue"), UiStyle::moneyOrZero(800, 0));
        // The same sums are shown twice, without decimals in the figures at the top and with two
        // decimals in the summary.
        QCOMPARE(labelText(page, "profileDueSummary"), UiStyle::moneyOrZero(800, 2));
        QCOMPARE(labelText(page, "statPaid"), UiStyle::moneyOrZero(500, 0));
        QCOMPARE(labelText(page, "profilePaidSummary"), UiStyle::moneyOrZero(500, 2));

        // Without a phone the SMS goes nowhere; the profile's own text reads the due afresh.
        Dialogs::ScriptedHandler dialogs;
        RegisterPageCheck::button(page, QStringLiteral("📱 SMS"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("The customer has no phone number."));
        QCOMPARE(dialogs.requests().size(), 1);

        RegisterPageCheck::button(page, QStringLiteral("← Back to Customers"))->click();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);
    }

    // A collection takes the money into the chosen account in the same step as the due.
    void collectingADuePostsTheReceivedMoney_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("postings");
        // 900 received and 100 waived settle the 1000 together, but just the 900 is money and gets
        // posted.
        QTest::newRow("900 and 100 off")
            << 900.0 << 100.0
            << QStringLiteral("৳ 900.00 collected + ৳ 100.00 discount.\nOpening balance is adjusted first, then oldest invoices.")
            << 1;
        QTest::newRow("all of it") << 1000.0 << 0.0
                                   << QStringLiteral("৳ 1000.00 collected.\nOpening balance is adjusted first, then "
                                                     "oldest invoices.")
                                   << 1;
        // Nothing is received, so no account has to be chosen and nothing is posted, yet the due
        // is gone.
        QTest::newRow("discount alone, no account")
            << 0.0 << 1000.0
            << QStringLiteral("৳ 0.00 collected + ৳ 1000.00 discount.\nOpening balance is adjusted first, then oldest "
                              "invoices.")
            << 0;
    }

    void collectingADuePostsTheReceivedMoney()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(QString, report);
        QFETCH(int, postings);
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01"), 1000}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        // An account is picked only when money is received. For the row with a discount alone the
        // box stays on its first entry.
        dialogs.answerDialog([&](QDialog* d) { return collect(d, amount, discount, amount > 0 ? cash : 0); });
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Collect Due"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Collected"));
        QCOMPARE(dialogs.last().text, report);
        QCOMPARE(dm().getCustomerDue(QStringLiteral("CUS00001")), 0.0);
        // The account was opened with a balance of 0, and the rows counted here have to come from
        // the collection alone.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), postings);
        if (postings > 0) {
            QSqlQuery q(dm().database());
            QVERIFY(q.exec(QStringLiteral("SELECT type, credit, debit, reference, description FROM account_transactions")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("Sell"));
            // The amount received is posted as a credit. The discount doesn't appear in it.
            QCOMPARE(q.value(1).toDouble(), amount);
            QCOMPARE(q.value(2).toDouble(), 0.0);
            // The posting's reference carries a number after "-DUE-", while the payment's own
            // reference, checked below, ends at "-DUE".
            QVERIFY2(QRegularExpression(QStringLiteral("^CUS00001-DUE-\\d+$")).match(q.value(3).toString()).hasMatch(),
                     qPrintable(q.value(3).toString()));
            QVERIFY(q.value(4).toString().startsWith(QStringLiteral("Customer due collection — Karim")));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT reference FROM partner_due_payments")).toString(),
                 QStringLiteral("CUS00001-DUE"));
        // The settled row offers no collection any more.
        QVERIFY(!customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Collect Due")));
    }

    void refusedCollectionsChangeNothing_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // 500 is within the due of 1000, so the missing account is the one thing that stands in
        // the way.
        QTest::newRow("no account") << 500.0 << 0.0 << false << missingPaymentAccountTitle()
                                    << missingPaymentAccountText();
        // Neither figure is above the due by itself: it is the sum, 950 + 100 = 1050, that exceeds
        // the 1000.
        QTest::newRow("above the due")
            << 950.0 << 100.0 << true << QStringLiteral("Invalid amount")
            << QStringLiteral("Amount + Discount must be greater than zero and cannot exceed the due (%1).")
                   .arg(UiStyle::money(1000));
    }

    void refusedCollectionsChangeNothing()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(bool, withAccount);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01"), 1000}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) { return collect(d, amount, discount, withAccount ? cash : 0); });
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Collect Due"))->trigger();
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        // The due, the payments and the account postings are all checked, so a collection written
        // halfway would show up too.
        QCOMPARE(dm().getCustomerDue(QStringLiteral("CUS00001")), 1000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), 0);
    }

    void theProfileChecksTheRightsOfItsButtons()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01"), 100}));
        ShownCustomerPage page;
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Profile"))->trigger();
        // The right is lost after the profile has been opened. Its buttons still take the click,
        // so each one has to check the right at that moment.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("purchase_manager"),
                                                   DuesFixture::branch());
        for (const char* caption : {"💰 Collect Due", "📱 SMS", "✎  Edit Customer"}) {
            // A new handler for each button, so that the count of requests starts at zero every
            // time.
            Dialogs::ScriptedHandler dialogs;
            RegisterPageCheck::button(page, QString::fromUtf8(caption))->click();
            QCOMPARE(dialogs.requests().size(), 1);
            QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        }
        // The collect button reloads the figures whatever happened.
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(labelText(page, "statDue"), UiStyle::moneyOrZero(100, 0));
    }

    void theSpecialPricesAreListedPickedAndRemoved()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        const int soap = addPricedItem(QStringLiteral("Soap"), 100);
        const int rice = addPricedItem(QStringLiteral("Rice"), 80);
        QVERIFY(soap > 0 && rice > 0);
        // A special price of 0 is a real price, not a sign that there is none. The checks below
        // rely on the difference.
        QVERIFY(CustomerPrices::setCustomerProductPrice(QStringLiteral("CUS00001"), rice, 0, QString()));
        CustomerPricesDialog dialog(QStringLiteral("CUS00001"), QStringLiteral("Karim"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Special Product Prices - Karim"));
        QCOMPARE(labelText(dialog, "specialPriceCount"), QStringLiteral("1 special price"));
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("specialPriceTable"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("৳ 0.00"));
        // The retail price is 80 and the wholesale price 10 less, as addPricedItem() sets them.
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Retail ৳80.00  ·  Wholesale ৳70.00"));

        // Saving without a pick asks for one.
        Dialogs::ScriptedHandler dialogs;
        RegisterPageCheck::button(dialog, QStringLiteral("+  Add / Update"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Please search and select a product from the list first."));

        // The search runs once the typing pauses; a search that finds nothing offers a row
        // that cannot be picked.
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("priceProductSearch"));
        // Key clicks act like a user's typing and raise textEdited as well as textChanged;
        // setText() would raise the second alone.
        QTest::keyClicks(search, QStringLiteral("zzz"));
        QTRY_COMPARE(productModel(dialog)->rowCount(), 1);
        QCOMPARE(productModel(dialog)->item(0)->text(), QStringLiteral("No products found"));
        QCOMPARE(productModel(dialog)->item(0)->flags(), Qt::NoItemFlags);
        search->clear();
        QTest::keyClicks(search, QStringLiteral("so"));
        // The row count alone wouldn't do: the "No products found" row of the search before also
        // makes one row. The text shows that the new result has arrived.
        QTRY_VERIFY(productModel(dialog)->rowCount() == 1
                    && productModel(dialog)->item(0)->text() == QStringLiteral("Soap   |   SKU-Soap   |   Retail 100.00"));

        // A product without an own price starts at its retail price; one with an own price
        // (0 included) at that.
        auto* completer = dialog.findChild<QCompleter*>();
        auto* price = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("specialPrice"));
        // Stands for a pick in the completer's list, without having to open its popup.
        emit completer->activated(productModel(dialog)->index(0, 0));
        QCOMPARE(dialog.selectedItemId(), soap);
        QCOMPARE(price->value(), 100.0);
        // The name is waited for, while the picked id and the price are there as soon as the
        // signal returns.
        QTRY_COMPARE(search->text(), QStringLiteral("Soap"));
        price->setValue(92.5);
        RegisterPageCheck::button(dialog, QStringLiteral("+  Add / Update"))->click();
        QCOMPARE(labelText(dialog, "specialPriceCount"), QStringLiteral("2 special prices"));
        QCOMPARE(dm().getCustomerProductPrice(QStringLiteral("CUS00001"), soap), 92.5);
        // A saved price drops the pick and empties the search, so another click on the button
        // can't write the same product by accident.
        QCOMPARE(dialog.selectedItemId(), 0);
        QCOMPARE(search->text(), QString());

        QTest::keyClicks(search, QStringLiteral("ric"));
        // The product's id is kept under Qt::UserRole, so the check doesn't hang on the wording of
        // the row.
        QTRY_COMPARE(productModel(dialog)->item(0)->data(Qt::UserRole).toInt(), rice);
        // Set to 55 first, so that the 0 checked after the pick must come from the stored price
        // and can't be a value left in the box.
        price->setValue(55);
        emit completer->activated(productModel(dialog)->index(0, 0));
        QCOMPARE(price->value(), 0.0);
        // Typing after the pick drops it.
        QTest::keyClick(search, Qt::Key_E);
        QCOMPARE(dialog.selectedItemId(), 0);

        // Remove takes the row away at once.
        int riceRow = table->item(0, 1)->text() == QLatin1String("Rice") ? 0 : 1;
        table->cellWidget(riceRow, 5)->findChild<QPushButton*>()->click();
        QCOMPARE(labelText(dialog, "specialPriceCount"), QStringLiteral("1 special price"));
        // -1 means that the customer has no special price for the product. 0 couldn't serve for
        // that, as it is a valid price.
        QCOMPARE(dm().getCustomerProductPrice(QStringLiteral("CUS00001"), rice), -1.0);
    }

    // The prices are charged at the till before the product's own: changing them needs the
    // right to edit customers.
    void changingSpecialPricesNeedsTheEditRight()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        const int soap = addPricedItem(QStringLiteral("Soap"), 100);
        QVERIFY(CustomerPrices::setCustomerProductPrice(QStringLiteral("CUS00001"), soap, 90, QString()));
        // The role is set before the page and the dialog are built, so both come up with the
        // lesser rights.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("purchase_manager"),
                                                   DuesFixture::branch());
        ShownCustomerPage page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            auto* table = d->findChild<QTableWidget*>(QStringLiteral("specialPriceTable"));
            auto* remove = table->cellWidget(0, 5)->findChild<QPushButton*>();
            const bool gated = !RegisterPageCheck::button(*d, QStringLiteral("+  Add / Update"))->isEnabled()
                            && !remove->isEnabled();
            return gated ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("🛒 Product Prices"))->trigger();
        // The last thing shown is the price dialog itself: without the right to edit, the prices
        // can still be looked at.
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Exec);
        QCOMPARE(dialogs.unanswered(), 0);
        QCOMPARE(dm().getCustomerProductPrice(QStringLiteral("CUS00001"), soap), 90.0);
    }

    // The quick-start guide points at "+ New Customer"; the form it opens walks its fields.
    void theGuideWalksTheFormWithoutSaving()
    {
        ShownCustomerPage page;
        page.resize(1000, 700);
        page.show();
        // The window has to be on screen before the guide starts, since it points at a button in
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        Dialogs::ScriptedHandler dialogs;
        int steps = 0;
        QString lastCaption;
        dialogs.answerDialog([&](QDialog* d) {
            // The scripted answer shows the form itself, so that the guide has a visible dialog to
            // attach to.
            d->show();
            GuideCoach* coach = nullptr;
            // The coach is created some time after the form appears, so the event loop is run
            // until it exists. If it never comes, the step count stays 0 and the check at the end
            // fails.
            if (!QTest::qWaitFor([&] { return (coach = d->findChild<GuideCoach*>()) != nullptr; }))
                coach = nullptr;
            if (coach) {
                steps = coach->stepCount();
                auto* next = coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachNext"));
                // Stops on the last step without pressing its button: with nine steps the index
                // goes from 0 to 8 in eight clicks. The caption is read there and has to be
                // "Done".
                while (coach->currentIndex() < coach->stepCount() - 1 && next)
                    next->click();
                lastCaption = next ? next->text() : QString();
            }
            d->reject();
            return int(QDialog::Rejected);
        });
        // The click is queued before the guide is started and runs once the event loop turns. The
        // steps are compared right after runAddCustomerGuide() returns, so the click and the form
        // have to be handled while that call is running.
        QTimer::singleShot(0, &page, [&page] { RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->click(); });
        page.runAddCustomerGuide();
        QCOMPARE(steps, 9);
        QCOMPARE(lastCaption, QStringLiteral("Done"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 0);
    }
    // In a 1280-wide window the page is about 1000 wide: address and e-mail make way so that
    // the name keeps room; a wide window shows them too.
    void theNameKeepsItsRoomInANarrowWindow()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Mohammad Abdur Rahim Chowdhury")));
        ShownCustomerPage page;
        QTableWidget* t = customerTable(page);
        QHeaderView* header = t->horizontalHeader();
        page.resize(1000, 648);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The columns are rearranged after the window has taken its new size, so the change is
        // waited for. Column 5 gives way at a width of 1000.
        QTRY_VERIFY(header->isSectionHidden(5));
        QVERIFY(header->sectionSize(2) >= 170);
        page.resize(1600, 800);
        // Both columns have to come back when the same page grows, so hiding them isn't final.
        QTRY_VERIFY(!header->isSectionHidden(4) && !header->isSectionHidden(5));
        QVERIFY(header->sectionSize(2) >= 320);
        // Of the two columns that returned, column 5 gets the larger share of the width.
        QVERIFY(header->sectionSize(5) > header->sectionSize(4));
    }

};

// The test class is declared in a source file and not in a header, so the generated moc code has
// to be included below, after the class, for its slots to be found.
ORVANE_TEST_MAIN(TstCustomerWidget)
#include "tst_customerwidget.moc"
