// A device that joins a shop late, on a fresh folder, and makes its first whole pull of what
// the others did: each its own device program on one loopback server.
//
// A shirt exchanged again and again (each exchange's new sale exchanged in its turn) reaches
// the new device as a chain: every return comes before the latest copy of the sale it takes
// back (the return moved that sale on the server), and every new sale waits for the return
// that made it. The first syncs of the new device apply the whole chain: nothing held aside
// or parked, every return and sale there, the size's stock as on the device that made them.
//
// A purchase's last unit returned to the supplier on two devices apart, one of them with a
// refund into the till: whichever device refuses the second return (the one that pulls it
// after the first) holds all that return moved and carried with it, its stock movement and
// its refund, and its balance sheet stands on the openings.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestLateChains : public QObject
{
    Q_OBJECT

private slots:
    void anExchangeChainPulledWhole();
    void aPurchaseReturnedTwiceApart();
};

namespace {

struct LateChainTills : StationCrew
{
    // The sales and returns of Station and the shirt's sizes in stock, as the device holds them.
    QString reading(ShopTill& device)
    {
        const QJsonObject by = device.json(QStringLiteral("stockby SHIRT"), &error).toObject();
        QStringList sizes;
        for (const QJsonValue& v : by.value(QStringLiteral("variants")).toArray())
            sizes << v.toString();
        sizes.sort();
        return QStringLiteral("sales %1 returns %2 sizes %3")
            .arg(figures(device).value(QStringLiteral("sales")).toArray().size())
            .arg(figures(device).value(QStringLiteral("returns")).toArray().size())
            .arg(sizes.join(QLatin1Char(' ')));
    }
};

} // namespace

// The owner sells a shirt M in Station and exchanges it for an L, that sale for an M, and so
// on, ten times, syncing after each. A new till of his signs in on a fresh folder and syncs three times:
// it holds every sale and return of the chain, nothing held aside or parked, and each size's
// stock as on the owner's till.
void TestLateChains::anExchangeChainPulledWhole()
{
    LateChainTills s;
    QVERIFY2(s.folders.isValid() && s.standin.start(), qPrintable(s.standin.errorString()));
    ShopTill owner(s.standin.baseUrl(), s.folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill late(s.standin.baseUrl(), s.folders.filePath(QStringLiteral("late")), QStringLiteral("late"));
    QVERIFY2(owner.start(&s.error) && late.start(&s.error), qPrintable(s.error));
    for (const QString& step : {QStringLiteral("setup owner@chain.test password1 Chain_Shop 01711000000 Dhaka"),
                                QStringLiteral("stock"), QStringLiteral("branch Station STN"), QStringLiteral("use STN"),
                                QStringLiteral("matrix SHIRT 800 M,L Blue"), QStringLiteral("buy SHIRT-M-BLUE 10"),
                                QStringLiteral("buy SHIRT-L-BLUE 10")})
        QVERIFY2(s.done(owner, step), qPrintable(s.error));
    QString sale = s.reply(owner, QStringLiteral("sellform SHIRT-M-BLUE 1 CUS-1 800")).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    for (int i = 0; i < 10; ++i) {
        const QString size = i % 2 == 0 ? QStringLiteral("SHIRT-L-BLUE") : QStringLiteral("SHIRT-M-BLUE");
        sale = s.reply(owner, QStringLiteral("exchange %1 %2").arg(sale, size)).section(QLatin1Char(' '), 3, 3);
        QVERIFY2(!sale.isEmpty() && s.done(owner, QStringLiteral("sync")), qPrintable(s.error));
    }
    QVERIFY2(s.reply(owner, QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")), qPrintable(s.error));
    const QString made = s.reading(owner);
    QVERIFY2(made.startsWith(QLatin1String("sales 11 returns 10 ")), qPrintable(made));

    QVERIFY2(s.done(late, QStringLiteral("signin owner@chain.test password1")) && s.done(late, QStringLiteral("use STN")),
             qPrintable(s.error));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(s.done(late, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.heldBack(late), QString());
    QCOMPARE(s.reading(late), made);
}

// The owner buys one P1 at 600 in Station and pays the supplier from the till; all sync. Apart, the owner returns it to the
// supplier with no refund and the manager returns it with 300 refunded into the till; the
// owner syncs, then the manager. A new till of the owner's signs in and syncs twice. The owner's
// device and the new one each hold the manager's return aside with its movement and its
// refund: P1 as the owner's return leaves it, the till without the refund, the balance sheet
// on its openings.
void TestLateChains::aPurchaseReturnedTwiceApart()
{
    LateChainTills s;
    QVERIFY2(s.startDevices(true), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("twice.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("fund 5000")}),
             qPrintable(s.error));
    const QString purchase = s.answer(*s.owner, QStringLiteral("purchase P1 1 0 600"));
    QVERIFY2(!purchase.isEmpty() && s.done(*s.owner, QStringLiteral("paysupplier %1 600").arg(purchase)), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString p1 = s.stock(*s.owner, QStringLiteral("P1"));
    const QString cash = s.till(*s.owner);
    QVERIFY2(s.done(*s.owner, QStringLiteral("purchasereturn %1 P1 1 0").arg(purchase)), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("purchasereturn %1 P1 1 300").arg(purchase)), qPrintable(s.error));
    for (ShopTill* device : {s.owner.get(), s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    ShopTill late(s.standin.baseUrl(), s.folders.filePath(QStringLiteral("late")), QStringLiteral("late"));
    QVERIFY2(late.start(&s.error), qPrintable(s.error));
    QVERIFY2(s.done(late, QStringLiteral("signin owner@twice.test password1")) && s.done(late, QStringLiteral("use STN")),
             qPrintable(s.error));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(s.done(late, QStringLiteral("sync")), qPrintable(s.error));
    const QString returned = QString::number(p1.toDouble() - 1, 'f', 3);
    for (ShopTill* device : {s.owner.get(), &late})
        QCOMPARE(QStringLiteral("%1 P1 %2 till %3 sheet %4").arg(device->name, s.stock(*device, QStringLiteral("P1")),
                                                                  s.till(*device), s.sheet(*device)),
                 QStringLiteral("%1 P1 %2 till %3 sheet 0 0").arg(device->name, returned, cash));
}

ORVANE_TEST_GUILESS_MAIN(TestLateChains)
#include "tst_latechains.moc"
