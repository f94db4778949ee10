// Money an honest member takes in under a document is kept whatever reached the server first,
// among three devices of one branch (the owner's, the manager's and the cashier's, each its own
// program on one loopback server). The manager sells three P1 at 100 on credit twice, and every
// device syncs; then, apart from the cashier, the owner changes both sales (takes two units off
// the first by its edit, takes two of the second back with nothing refunded) and syncs; the
// cashier, not yet pulled since, collects 200 of the 300 her copy of each owes and syncs. Her
// collections are the shop's money: taken by the server (nothing parked or dead on her
// device), each sale 100 paid 200 on every device as its records make it, listed as paid
// beyond its total, and Station Cash the same on every device.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>

class TestHonestMoney : public QObject
{
    Q_OBJECT

private slots:
    void aCollectionOnAnOlderCopyIsKept();
};

void TestHonestMoney::aCollectionOnAnOlderCopyIsKept()
{
    StationCrew crew;
    QVERIFY2(crew.startDevices(), qPrintable(crew.error));
    QVERIFY2(crew.setUpShop(QStringLiteral("honest.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("purchase P1 40 0")}),
             qPrintable(crew.error));
    const QString edited = crew.answer(*crew.manager, QStringLiteral("sell P1 3 CUS-1 0 100"));
    const QString returned = crew.answer(*crew.manager, QStringLiteral("sell P1 3 CUS-1 0 100"));
    QVERIFY2(!edited.isEmpty() && !returned.isEmpty(), qPrintable(crew.error));
    QVERIFY2(crew.syncAll(2).isEmpty(), qPrintable(crew.error));
    const QString tillBefore = crew.till(*crew.owner);
    QVERIFY2(crew.doneAll(*crew.owner, {QStringLiteral("editsale %1 1").arg(edited),
                                        QStringLiteral("return %1 P1 2 0").arg(returned), QStringLiteral("sync")}),
             qPrintable(crew.error));
    for (const QString& sale : {edited, returned})
        QVERIFY2(crew.done(*crew.cashier, QStringLiteral("collect %1 200").arg(sale)), qPrintable(crew.error));
    const QString said = crew.reply(*crew.cashier, QStringLiteral("sync"));
    QVERIFY2(said.startsWith(QLatin1String("OK sync 1 0 0")), qPrintable(said + QLatin1Char(' ') + crew.heldBack(*crew.cashier)));
    const QString quiet = crew.syncAll(2);
    QVERIFY2(quiet.isEmpty(), qPrintable(quiet));
    for (ShopTill* device : crew.all()) {
        QVERIFY2(crew.heldBack(*device).isEmpty(), qPrintable(crew.heldBack(*device)));
        for (const QString& sale : {edited, returned})
            QCOMPARE(crew.document(*device, sale, true), QStringLiteral("100.00|200.00"));
        QCOMPARE(device->ask(QStringLiteral("check")), QStringLiteral("OK check 0 -"));
        QCOMPARE(crew.till(*device), QString::number(tillBefore.toDouble() + 400, 'f', 2));
    }
    QString why;
    const QJsonArray listed = crew.owner->json(QStringLiteral("rows SELECT record_id FROM sync_conflicts WHERE "
                                                              "reason='overpaid' AND COALESCE(status,'open')='open' "
                                                              "ORDER BY record_id"),
                                               &why)
                                  .toArray();
    QCOMPARE(listed, (QJsonArray{std::min(edited, returned), std::max(edited, returned)}));
}

ORVANE_TEST_GUILESS_MAIN(TestHonestMoney)
#include "tst_honestmoney.moc"
