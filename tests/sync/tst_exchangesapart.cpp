// Exchanges made apart on the devices of one shop's Station, each its own device program on one
// loopback server.
//
// The same size line of a discounted invoice exchanged on the owner's device and on the
// cashier's before either syncs: the second return of that size meets the first on the server,
// whatever other size of the same product the invoice holds, and is listed once on both
// devices. A device that pulls the other's exchange before it pushes its own holds that return
// aside with all it moved and carried (its stock, the value it carried off the invoice, its new
// sale): it reads what its own exchange made. The owner keeps either exchange: one whole
// exchange stands everywhere, the customer owes what the new size costs above what she paid
// for the old one, each size's stock as one exchange leaves it, nothing is held aside, and the
// balance sheet stands on its openings.
//
// A purchase paid and then deleted on two devices apart, after a day of exchanges (an exchange
// of an exchange's new sale among them, and the deletion of an exchanged sale refused), gives
// its stock and money back once.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestExchangesApart : public QObject
{
    Q_OBJECT

private slots:
    void aSizeLineExchangedOnTwoTillsApart();
    void aPurchaseDeletedApartAfterAnExchangeDay();
};

namespace {

struct ExchangeTills : StationCrew
{
    // The size's stock in Station as the stock window reads it, with whether every figure of
    // the product agrees with its movements.
    QString sizes(ShopTill& device)
    {
        const QJsonObject by = stockBy(device, QStringLiteral("SHIRT"));
        QStringList read;
        for (const QJsonValue& v : by.value(QStringLiteral("variants")).toArray())
            read << v.toString();
        read.sort();
        return read.join(QLatin1Char(' ')) + (by.value(QStringLiteral("agree")).toBool() ? QString() : QStringLiteral(" disagree"));
    }
    QString owes(ShopTill& device) { return answer(device, QStringLiteral("party CUS-1")); }
};

} // namespace

// A shirt in L and M, blue, at 1,000; sixteen L and twenty M bought. The cashier sells CUS-1
// one of each on two invoices, each line 10 % off and 100 off the invoice, 1,700 paid; all
// sync. The owner and the cashier each exchange the M of both invoices for an L before either
// syncs (the M comes back at 850, what she paid for it). On both invoices the first exchange
// to reach the server stands and the second meets it, listed once on both devices; the owner
// keeps the cashier's exchange of the first invoice and his own of the second.
void TestExchangesApart::aSizeLineExchangedOnTwoTillsApart()
{
    ExchangeTills s;
    QVERIFY2(s.startDevices(false), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("apart.test"), QStringLiteral("Corner_Shop"),
                         {QStringLiteral("matrix SHIRT 1000 M,L Blue"), QStringLiteral("buy SHIRT-L-BLUE 16"),
                          QStringLiteral("buy SHIRT-M-BLUE 20")}),
             qPrintable(s.error));
    QStringList sales;
    for (int i = 0; i < 2; ++i) {
        sales << s.answer(*s.cashier, QStringLiteral("sellsizes CUS-1 1700 10 100 SHIRT-L-BLUE,SHIRT-M-BLUE"));
        QVERIFY2(!sales.last().isEmpty(), qPrintable(s.error));
    }
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString openings = s.sheet(*s.owner);

    // The cashier's device first: its exchanges reach the server first.
    for (ShopTill* device : {s.cashier.get(), s.owner.get()})
        for (const QString& sale : std::as_const(sales))
            QVERIFY2(s.done(*device, QStringLiteral("exchange %1 SHIRT-L-BLUE SHIRT-M-BLUE").arg(sale)), qPrintable(s.error));
    // The owner's periodic pull comes before his push: he holds the cashier's returns aside,
    // and nothing they moved or carried.
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("pull")), qPrintable(s.error));
    QCOMPARE(s.sizes(*s.owner), QStringLiteral("SHIRT-L-BLUE@-|12.000 SHIRT-M-BLUE@-|20.000"));
    QCOMPARE(s.owes(*s.owner), QStringLiteral("300.00"));
    for (ShopTill* device : {s.owner.get(), s.cashier.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    for (ShopTill* device : s.all()) {
        QStringList met;
        for (const QJsonValue& v : s.conflicts(*device))
            met << v[QStringLiteral("record")].toString();
        met.sort();
        QCOMPARE(device->name + QLatin1Char(' ') + met.join(QLatin1Char(' ')),
                 device->name + QLatin1Char(' ') + sales.join(QLatin1Char(' ')));
        QVERIFY2(s.heldBack(*device).isEmpty(), qPrintable(s.heldBack(*device)));
    }
    // The owner's device lists its own exchange as this device's.
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 remote").arg(sales.at(0))), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 local").arg(sales.at(1))), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    for (ShopTill* device : s.all()) {
        QCOMPARE(device->name + QLatin1Char(' ') + s.sizes(*device),
                 device->name + QStringLiteral(" SHIRT-L-BLUE@-|12.000 SHIRT-M-BLUE@-|20.000"));
        QCOMPARE(device->name + QLatin1Char(' ') + s.owes(*device), device->name + QStringLiteral(" 300.00"));
        QCOMPARE(device->name + QStringLiteral(" listed %1 returns %2")
                     .arg(s.conflicts(*device).size())
                     .arg(s.figures(*device).value(QStringLiteral("returns")).toArray().size()),
                 device->name + QStringLiteral(" listed 0 returns 2"));
        QVERIFY2(s.heldBack(*device).isEmpty(), qPrintable(s.heldBack(*device)));
    }
    QCOMPARE(s.sheet(*s.owner), openings);
}

// The cashier sells a shirt M and exchanges it for an L; all sync; the manager exchanges the
// exchange's new sale back for an M. The owner buys three P1, syncs (and the manager) and pays
// the supplier 300. The owner and the manager each try to delete the cashier's first sale, which
// her return keeps ("This invoice still has 1 linked sale return(s)"), and each deletes the
// purchase apart; the manager, the owner and the manager sync. The purchase is gone on every
// device with all it moved, given back once: P1 as before it, the till as before it, nothing
// listed or held, the balance sheets on their openings.
void TestExchangesApart::aPurchaseDeletedApartAfterAnExchangeDay()
{
    ExchangeTills s;
    QVERIFY2(s.startDevices(), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("day.test"), QStringLiteral("Corner_Shop"),
                         {QStringLiteral("matrix SHIRT 800 M,L Black"), QStringLiteral("buy SHIRT-M-BLACK 5"),
                          QStringLiteral("buy SHIRT-L-BLACK 5"), QStringLiteral("purchase P1 10 0"),
                          QStringLiteral("purchase P2 10 0"), QStringLiteral("walkin P2 5 Walk_In 10000")}),
             qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, QStringLiteral("sellform SHIRT-M-BLACK 1 CUS-1 800"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    const QString exchanged = s.reply(*s.cashier, QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale));
    const QString newSale = exchanged.section(QLatin1Char(' '), 3, 3);
    QVERIFY2(!newSale.isEmpty(), qPrintable(exchanged + s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("exchange %1 SHIRT-M-BLACK").arg(newSale)), qPrintable(s.error));

    const QString p1 = s.stock(*s.owner, QStringLiteral("P1"));
    const QString cash = s.till(*s.owner);
    const QString purchase = s.answer(*s.owner, QStringLiteral("purchase P1 3 0"));
    QVERIFY2(!purchase.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("paysupplier %1 300").arg(purchase)), qPrintable(s.error));
    for (ShopTill* device : {s.owner.get(), s.manager.get()}) {
        QString refused;
        QVERIFY(device->ask(QStringLiteral("deletesale ") + sale, &refused).isEmpty());
        QVERIFY2(refused.contains(QLatin1String("linked sale return(s)")), qPrintable(device->name + QLatin1Char(' ') + refused));
        QVERIFY2(s.done(*device, QStringLiteral("deletepurchase ") + purchase), qPrintable(s.error));
    }
    for (ShopTill* device : {s.manager.get(), s.owner.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    for (ShopTill* device : s.all()) {
        const QString sheet = s.sheet(*device);
        QCOMPARE(QStringLiteral("%1 P1 %2 purchase %3 listed %4 sheet %5%6")
                     .arg(device->name, s.stock(*device, QStringLiteral("P1")), s.document(*device, purchase, false))
                     .arg(s.conflicts(*device).size())
                     .arg(sheet, s.heldBack(*device)),
                 QStringLiteral("%1 P1 %2 purchase  listed 0 sheet %3")
                     .arg(device->name, p1, sheet == QLatin1String("notshown") ? sheet : QStringLiteral("0 0")));
    }
    QCOMPARE(s.till(*s.owner), cash);
    QCOMPARE(s.serverCopy(purchase, false), QStringLiteral("deleted"));
}

ORVANE_TEST_GUILESS_MAIN(TestExchangesApart)
#include "tst_exchangesapart.moc"
