// Dues settled on two tills while the server is down: a discount allowed at a collection,
// and a customer's payment spread over several invoices, each a record of its own that
// travels, so that every invoice ends with the same paid amount, due discount and due on
// both devices, and they are what the collections add up to.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTillsDues : public QObject
{
    Q_OBJECT

private slots:
    void discountsAndCustomerPaymentsOnBothTillsEndEqual();
};

namespace {

using DayDevice = ShopTill;

} // namespace

// Dues settled on both tills while the server is down: each till allows a discount when it
// collects on one invoice, and the owner's till takes a customer's payment with a discount
// that spreads over both invoices. Every invoice ends with the same paid amount, due
// discount and due on both tills, and they are what the collections add up to.
void TestTwoTillsDues::discountsAndCustomerPaymentsOnBothTillsEndEqual()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    DayDevice a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    DayDevice b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    QVERIFY(!a.ask(QStringLiteral("setup owner@dues.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("stock")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("branch Station STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("employee rina@dues.test cashier12 STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use main")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("signin rina@dues.test cashier12")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("transfer P1 4 STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("transfer P2 4 STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());

    // The cashier sells two phones on credit, one of 1,000, one of 2,000, nothing paid.
    const QString first = b.ask(QStringLiteral("sell P1 1 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    const QString second = b.ask(QStringLiteral("sell P2 1 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());

    // The server goes down. The owner takes 300 of the second invoice and lets 100 go, then
    // the customer's 1,100 with 100 off, spread oldest first (1,000 on the first, the rest
    // on the second, the discount in proportion); the cashier takes 200 of the second with
    // 50 off.
    standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!a.ask(QStringLiteral("collect ") + second + QStringLiteral(" 300 100")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("collectcustomer CUS-1 1100 100")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("collect ") + second + QStringLiteral(" 200 50")).isEmpty());
    a.ask(QStringLiteral("sync"));
    b.ask(QStringLiteral("sync"));
    standin.clearFaults();

    QStringList last;
    for (int round = 0; round < 3; ++round) {
        last.clear();
        for (DayDevice* device : {&a, &b})
            last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
    }
    for (const QString& line : std::as_const(last))
        QVERIFY2(line.section(QLatin1Char(' '), 3, 3) == QLatin1String("1")
                     && line.section(QLatin1Char(' '), 4, 4) == QLatin1String("0"),
                 qPrintable(line));

    const QJsonObject onA = a.json(QStringLiteral("figures STN"), &error).toObject();
    const QJsonObject onB = b.json(QStringLiteral("figures STN"), &error).toObject();
    QVERIFY2(!onA.isEmpty() && !onB.isEmpty(), qPrintable(error));
    for (const QString& key : {QStringLiteral("sales"), QStringLiteral("due_discounts"), QStringLiteral("conflicts")})
        QVERIFY2(onA.value(key) == onB.value(key),
                 qPrintable(key + QStringLiteral(": A ") + compactJson(onA.value(key)) + QStringLiteral(" B ")
                            + compactJson(onB.value(key))));
    // First: 916.67 paid, 83.33 let go. Second: 300 + 200 + 183.33 paid, 100 + 50 + 16.67
    // let go, 1,150 owed.
    QCOMPARE(onA.value(QStringLiteral("sales")).toArray(),
             (QJsonArray{first + QStringLiteral("|1000.00|916.67|0.00|0.00"),
                         second + QStringLiteral("|2000.00|683.33|1150.00|0.00")}));
    QCOMPARE(onA.value(QStringLiteral("due_discounts")).toArray(),
             (QJsonArray{first + QStringLiteral("|83.33"), second + QStringLiteral("|166.67")}));
    const QJsonObject dues = a.json(QStringLiteral("digest STN"), &error).toObject();
    QCOMPARE(dues.value(QStringLiteral("accounts")).toArray(), b.json(QStringLiteral("digest STN"), &error)
                                                                    .toObject()
                                                                    .value(QStringLiteral("accounts"))
                                                                    .toArray());
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsDues)
#include "tst_twotillsdues.moc"
