// A change refused for the member's role, sent again once her role is back, that meets a
// deletion made meanwhile; each device its own program on one loopback server: the owner's,
// the branch manager's and the cashier's, all working in Station.

#include "stationcrew.h"
#include "syncchecks.h"
#include "support/testmain.h"

#include <QtTest>

class TestReturnRefusedBack : public QObject
{
    Q_OBJECT

private slots:
    void aDemotedManagersReturnMeetsTheDeletion();
};

// Ten P2 bought into Station for 12,000, 3,000 paid; everybody syncs. The owner makes
// the manager a cashier, her window not looking; she returns one P2 of the purchase to the
// supplier while the owner deletes the purchase. The owner syncs (the deletion goes first), her
// return is refused for her role, and she pulls the deletion and what it gave back while her
// return waits. Her role is given back: her return goes again and meets the deletion, and the
// purchase stands again with all it moved, listed once. On every device after every sync the
// purchase and its stock are one: the owner's balance sheet stands on its openings whether he
// holds the purchase or not, he holds nothing of it aside, and every figure is what its records
// make; at the end P2 reads nine on every device, the purchase 12,000 / 3,000 on the owner's and the
// manager's and the till as it was, nothing held.
void TestReturnRefusedBack::aDemotedManagersReturnMeetsTheDeletion()
{
    StationCrew s;
    QVERIFY2(s.startDevices(), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("back.test"), QStringLiteral("Corner_Shop"),
                         {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 3000")}),
             qPrintable(s.error));
    const QString purchase = QStringLiteral("STN-D-PO-00002");
    QCOMPARE(s.document(*s.owner, purchase, false), QStringLiteral("12000.00|3000.00"));
    const QString cash = s.till(*s.owner);
    const QString role = s.manager->ask(QStringLiteral("access")).section(QLatin1Char(' '), 4, 4);
    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@back.test cashier")), qPrintable(s.error));
    SyncChecks::SheetDays sheets;
    const auto syncIn = [&](const QList<ShopTill*>& devices) {
        for (ShopTill* device : devices) {
            if (!s.done(*device, QStringLiteral("sync")))
                return false;
            // The owner's device holds nothing of the purchase aside: what arrives applies whole.
            if (const QString held = s.heldBack(*s.owner); !held.isEmpty()) {
                s.error = QStringLiteral("after %1's sync: %2").arg(device->name, held);
                return false;
            }
            for (ShopTill* each : s.all()) {
                if (!SyncChecks::afterSync(*each, sheets, {device->name + QStringLiteral(" synced")}, &s.error)) {
                    s.error = QStringLiteral("after %1's sync: %2").arg(device->name, s.error);
                    return false;
                }
            }
        }
        return true;
    };
    QVERIFY2(syncIn({s.owner.get(), s.cashier.get(), s.manager.get()}), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("purchasereturn %1 P2 1 0").arg(purchase)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("deletepurchase ") + purchase), qPrintable(s.error));
    QVERIFY2(syncIn({s.owner.get(), s.manager.get(), s.owner.get(), s.cashier.get()}), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@back.test ") + role), qPrintable(s.error));
    QVERIFY2(syncIn({s.owner.get(), s.cashier.get(), s.manager.get(), s.owner.get(), s.cashier.get(), s.manager.get()}),
             qPrintable(s.error));
    const QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QList<ShopTill*> holding{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(purchase, false, QStringLiteral("P2"), holding),
             s.expected(QStringLiteral("12000.00|3000.00"), QStringLiteral("P2"), QStringLiteral("9.000"), cash,
                        holding, 1));
    QCOMPARE(s.stock(*s.cashier, QStringLiteral("P2")), QStringLiteral("9.000"));
    QCOMPARE(s.serverCopy(purchase, false), QStringLiteral("12000.00|3000.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestReturnRefusedBack)
#include "tst_returnrefusedback.moc"
