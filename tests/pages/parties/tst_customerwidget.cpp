#include "data/duesfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/parties/customerwidget.h"
#include "pages/shared/smshelper.h"
#include "pages/registerpagecheck.h"
#include "ui/scripteddialogs.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

using AccountsFixture::dm;
using DuesFixture::addCustomer;
using DuesFixture::addOrderAdvance;
using DuesFixture::addSale;
using DuesFixture::salePaid;
using SqlTest::exec;

using RegisterPageCheck::labelText;

QTableWidget* customerTable(const CustomerWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("customerTable"));
}

int customerRow(const CustomerWidget& page, const QString& customerId)
{
    QTableWidget* t = customerTable(page);
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 1) && t->item(r, 1)->data(Qt::UserRole).toString() == customerId)
            return r;
    }
    return -1;
}

QAction* customerAction(const CustomerWidget& page, const QString& customerId, const QString& text)
{
    return RegisterPageCheck::rowAction(customerTable(page), customerRow(page, customerId), 9, text);
}

QString badgeText(const CustomerWidget& page, int row)
{
    QWidget* cellWidget = customerTable(page)->cellWidget(row, 6);
    auto* label = cellWidget ? cellWidget->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
}

bool setCustomerFields(const QString& id, const QString& email, const QString& address, const QString& type)
{
    return exec(QStringLiteral("UPDATE customers SET email=?, address=?, customer_type=? WHERE customer_id=?"),
                {email, address, type, id});
}

} // namespace

class TstCustomerWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   DuesFixture::branch());
    }

    void pagesThroughTheCustomers()
    {
        for (int i = 1; i <= 26; ++i)
            QVERIFY(addCustomer(QStringLiteral("CUS%1").arg(i, 5, 10, QLatin1Char('0')),
                                QStringLiteral("Buyer %1").arg(i, 2, 10, QLatin1Char('0'))));
        CustomerWidget page;
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("1–25 of 26 customers"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 2"));
        QCOMPARE(customerTable(page)->rowCount(), 25);
        page.findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(labelText(page, "customerCount"), QStringLiteral("26–26 of 26 customers"));
        QCOMPARE(customerTable(page)->rowCount(), 1);
        QCOMPARE(customerTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pageNext"))->isEnabled());

        // A narrower search starts again at page 1, once the typing pauses.
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("Buyer 07"));
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("1–1 of 1 customers"));
        QCOMPARE(labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));

        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("0 customers"));
        QCOMPARE(customerTable(page)->item(0, 0)->text(), QStringLiteral("No customers found"));
        QCOMPARE(customerTable(page)->item(0, 0)->flags(), Qt::NoItemFlags);
        // The empty row leads nowhere.
        Dialogs::ScriptedHandler dialogs;
        emit customerTable(page)->cellDoubleClicked(0, 0);
        QCOMPARE(dialogs.requests().size(), 0);
    }

    void rowShowsTheCustomer_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::newRow("wholesale") << QStringLiteral("Wholesale Customer") << QStringLiteral("Wholesale Customer");
        QTest::newRow("retail") << QStringLiteral("Retail Customer") << QStringLiteral("Retail Customer");
        QTest::newRow("no type") << QString() << QStringLiteral("Retail Customer");
    }

    void rowShowsTheCustomer()
    {
        QFETCH(QString, type);
        QFETCH(QString, badge);
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Karim")));
        QVERIFY(setCustomerFields(QStringLiteral("CUS00001"), QString(), QString(), type));
        CustomerWidget page;
        QTableWidget* t = customerTable(page);
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("CUS00001"));
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("—"));
        QCOMPARE(t->item(0, 5)->text(), QStringLiteral("—"));
        QCOMPARE(badgeText(page, 0), badge);
    }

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
        if (owed > 0)
            QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01 10:00:00"),
                             owed, 0.0}));
        CustomerWidget page;
        QCOMPARE(customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("Collect Due")) != nullptr, offered);
        QCOMPARE(customerTable(page)->item(0, 7)->foreground().color(), QColor(offered ? "#dc2626" : "#16a34a"));
        if (owed == 0)
            QCOMPARE(customerTable(page)->item(0, 7)->text(), QStringLiteral("–"));
    }

    // Applying advances writes and queues sync: the page does it when shown, not while the
    // user types a search.
    void advancesAreAppliedOnShowNotWhileTyping()
    {
        const QString customer = QStringLiteral("CUS00001");
        QVERIFY(addCustomer(customer));
        QVERIFY(addSale({QStringLiteral("OLD"), customer, QStringLiteral("2024-01-01"), 50}));
        QVERIFY(addCustomer(QStringLiteral("CUS00002"), QStringLiteral("Zed")));
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), customer, 100));
        CustomerWidget page;
        QCOMPARE(salePaid(QStringLiteral("OLD")), 50.0);

        QVERIFY(addSale({QStringLiteral("NEW"), customer, QStringLiteral("2024-02-01"), 40}));
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("Kar"));
        QTRY_COMPARE(labelText(page, "customerCount"), QStringLiteral("1–1 of 1 customers"));
        QCOMPARE(salePaid(QStringLiteral("NEW")), 0.0);
        page.findChild<QPushButton*>(QStringLiteral("pagePrev"))->click();
        QCOMPARE(salePaid(QStringLiteral("NEW")), 0.0);

        page.refreshList();
        QCOMPARE(salePaid(QStringLiteral("NEW")), 40.0);
    }

    void exportWritesEveryMatchingCustomer()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Acme, Ltd")));
        QVERIFY(addCustomer(QStringLiteral("CUS00002"), QStringLiteral("Say \"hi\"")));
        QVERIFY(addCustomer(QStringLiteral("CUS00003"), QStringLiteral("=1+2")));
        QVERIFY(setCustomerFields(QStringLiteral("CUS00001"), QString(), QStringLiteral("Road 1\nDhaka"),
                                  QStringLiteral("Retail Customer")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00002"), QStringLiteral("2024-01-01"), 120.5}));
        QVERIFY(exec(QStringLiteral("UPDATE customers SET created_at='2024-03-05 09:00:00'")));
        CustomerWidget page;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("customers.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerFiles({path});
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 3 customer(s) to:\n%1").arg(path));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5); // the header, three customers, one of them over two lines
        QCOMPARE(lines.at(0), QStringLiteral("SL,Customer ID,Name,Phone,Email,Address,Type,Due,Date"));
        QVERIFY(text.contains(QStringLiteral("CUS00001,\"Acme, Ltd\",017,,\"Road 1\nDhaka\",Retail Customer,0.00,2024-03-05")));
        QVERIFY(text.contains(QStringLiteral("CUS00002,\"Say \"\"hi\"\"\",017,,,")));
        QVERIFY(text.contains(QStringLiteral(",120.50,2024-03-05")));
        // A name a spreadsheet would run as a formula is written as text.
        QVERIFY(text.contains(QStringLiteral("CUS00003,'=1+2,")));
    }

    void exportOfNothingAsksForNoFile()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001")));
        CustomerWidget page;
        page.findChild<QLineEdit*>(QStringLiteral("customerSearch"))->setText(QStringLiteral("nobody"));
        Dialogs::ScriptedHandler dialogs;
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("No customers to export."));
    }

    void rightsGateTheActions()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00001"), QStringLiteral("2024-01-01"), 100}));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("purchase_manager"),
                                                   DuesFixture::branch());
        CustomerWidget page;
        QVERIFY(!RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->isEnabled());
        for (const char* text : {"Collect Due", "📱 Send SMS", "Edit", "Delete"})
            QVERIFY2(!customerAction(page, QStringLiteral("CUS00001"), QString::fromUtf8(text))->isEnabled(), text);
        QAction* payments = customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("View payments"));
        QVERIFY(payments->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        payments->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.requests().size(), 1);

        // Gaining the right while the page is open enables the button in place.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   DuesFixture::branch());
        QTRY_VERIFY(RegisterPageCheck::button(page, QStringLiteral("+ New Customer"))->isEnabled());
    }

    void smsProposesTheTextForTheDue()
    {
        QVERIFY(addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Rahim %2")));
        QVERIFY(addCustomer(QStringLiteral("CUS00002"), QStringLiteral("Karim")));
        QVERIFY(addSale({QStringLiteral("INV-1"), QStringLiteral("CUS00002"), QStringLiteral("2024-01-01"), 250}));
        CustomerWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(QString(), false);
        customerAction(page, QStringLiteral("CUS00001"), QStringLiteral("📱 Send SMS"))->trigger();
        QCOMPARE(dialogs.last().value,
                 QStringLiteral("প্রিয় Rahim %2, ... - %1").arg(SmsHelper::shopName()));
        dialogs.answerText(QString(), false);
        customerAction(page, QStringLiteral("CUS00002"), QStringLiteral("📱 Send SMS"))->trigger();
        QCOMPARE(dialogs.last().value, SmsHelper::templateManualDue(SmsHelper::shopName(), QStringLiteral("Karim"), 250));
    }

    // The forms and the profile have not come yet: the page says so and reports nothing saved.
    void hiddenPageSaysTheFormIsNotAvailable()
    {
        QWidget host;
        auto* page = new CustomerWidget(&host);
        page->hide();
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page->openCustomerDialog(QString()));
        QCOMPARE(dialogs.last().text, QStringLiteral("Adding a customer is not available yet."));
        delete page;
    }
};

ORVANE_TEST_MAIN(TstCustomerWidget)
#include "tst_customerwidget.moc"
