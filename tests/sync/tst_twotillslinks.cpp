// "Link Account" on two devices: a sale the cashier's customer paid by a payment spread over
// her invoices is in the till already, on the device that took the payment and on the owner's
// device that pulled it (where no link of it was ever written): neither offers it for linking,
// and the sale, the customer and the till read what was paid, once, on both.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTillsLinks : public QObject
{
    Q_OBJECT

private slots:
    void aSpreadPaymentIsLinkedOnBothDevices();
};

namespace {

using LinkTill = ShopTill;

QString reading(LinkTill& device, const QString& select)
{
    QString error;
    const QJsonArray rows = device.json(QStringLiteral("rows ") + select, &error).toArray();
    return rows.isEmpty() ? QStringLiteral("none: ") + error : rows.first().toString();
}

} // namespace

void TestTwoTillsLinks::aSpreadPaymentIsLinkedOnBothDevices()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    LinkTill a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    LinkTill b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    for (const auto& [device, command] :
         {std::pair{&a, "setup owner@links.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
          {&a, "stock"}, {&a, "branch Station STN"}, {&a, "use STN"}, {&a, "employee rina@links.test cashier12 STN"},
          {&a, "use main"}, {&a, "transfer P1 4 STN"}, {&a, "sync"}, {&b, "signin rina@links.test cashier12"}})
        QVERIFY2(!device->ask(QLatin1String(command)).isEmpty(), command);

    // Two phones on credit, then 1,000 of the customer's paid into the till and spread.
    const QString sale = b.ask(QStringLiteral("sell P1 2 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!b.ask(QStringLiteral("collectcustomer CUS-1 1000")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());

    const QString figures = QStringLiteral("SELECT printf('%.2f/%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale);
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    for (LinkTill* device : {&a, &b}) {
        QCOMPARE(reading(*device, figures), QStringLiteral("2000.00/1000.00"));
        QCOMPARE(device->ask(QStringLiteral("link ") + sale), QStringLiteral("OK link linked"));
    }
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    for (LinkTill* device : {&a, &b})
        QCOMPARE(reading(*device, figures), QStringLiteral("2000.00/1000.00"));
    QCOMPARE(reading(a, till), QStringLiteral("1000.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsLinks)
#include "tst_twotillslinks.moc"
