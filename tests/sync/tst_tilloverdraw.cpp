// A till is never overdrawn from a device that is not sent every posting: the owner pays a
// supplier from the branch's till, which leaves it empty; the cashier's device, which is not
// sent that purchase's posting, holds her refunds to the balance the server keeps on the till
// (set by the owner's device) and what her device posted since, and refuses the one beyond it
// in the same words as the owner's device, without naming a figure she may not see. What she
// takes in after the owner's payment she may give back.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

class TestTillOverdraw : public QObject
{
    Q_OBJECT

private slots:
    void aRefundBeyondTheTillIsRefusedOnTheCashiersDevice();
};

namespace {

using OverdrawTill = ShopTill;

// The till's balance as a device's own sums hold it.
QString tillReading(OverdrawTill& device)
{
    QString error;
    const QJsonArray rows =
        device.json(QStringLiteral("rows SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'"), &error)
            .toArray();
    return rows.isEmpty() ? QStringLiteral("none: ") + error : rows.first().toString();
}

} // namespace

void TestTillOverdraw::aRefundBeyondTheTillIsRefusedOnTheCashiersDevice()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    OverdrawTill a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    OverdrawTill b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    for (const auto& [device, command] :
         {std::pair{&a, "setup owner@till.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
          {&a, "stock"}, {&a, "branch Station STN"}, {&a, "use STN"}, {&a, "employee rina@till.test cashier12 STN"},
          {&a, "use main"}, {&a, "transfer P1 4 STN"}, {&a, "sync"}, {&b, "signin rina@till.test cashier12"}})
        QVERIFY2(!device->ask(QLatin1String(command)).isEmpty(), command);

    // The cashier takes 1,000 into the till; the owner's device hears of it.
    const QString sale = b.ask(QStringLiteral("sell P1 1 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());
    QCOMPARE(tillReading(a), QStringLiteral("1000.00"));

    // The owner pays the supplier 1,000 from the till: nothing is left in it.
    const QString purchase = a.ask(QStringLiteral("purchase P1 2 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY(!a.ask(QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 1000")).isEmpty());
    QCOMPARE(tillReading(a), QStringLiteral("0.00"));
    // The owner's own device refuses the refund, naming what the till holds.
    QVERIFY(a.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("Available:")), qPrintable(error));
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());

    // The cashier's device is not sent the purchase's posting: its own sums still make 1,000.
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QCOMPARE(tillReading(b), QStringLiteral("1000.00"));
    QVERIFY(b.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("Station Cash")), qPrintable(error));
    // She is not shown what the till holds: her role does not read every posting.
    QVERIFY2(!error.contains(QLatin1String("Available")), qPrintable(error));

    // What she takes in since, she may give back.
    const QString later = b.ask(QStringLiteral("sell P1 1 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!later.isEmpty());
    QVERIFY2(!b.ask(QStringLiteral("return ") + later + QStringLiteral(" P1 1 1000"), &error).isEmpty(), qPrintable(error));
    QVERIFY(b.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("Insufficient account balance.")), qPrintable(error));

    // The owner's till never went below nothing.
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QCOMPARE(tillReading(a), QStringLiteral("0.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestTillOverdraw)
#include "tst_tilloverdraw.moc"
