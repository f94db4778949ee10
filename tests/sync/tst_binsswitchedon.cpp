// A branch whose sizes and colours are already in stock on every device (the owner's, the
// branch manager's and the cashier's, each its own program on one loopback server) switches
// warehouse stock on through the settings page, on the owner's device; the others take the
// mode with their next sync. From then on every product's and every size's stock lies in the
// branch's Main Store on every device, and every movement applies there wherever it was made:
// a size the cashier sells after she took the mode, one she sold before she took it, a size
// product added after the switch, and the same line exchanged on two devices apart. Every
// device reads the product, each size and the Main Store as their movements make them, and
// nothing is held aside. Switched off with the other warehouses' stock moved to the Main Store,
// and on again, every device finds that stock in the Main Store, as its movements say; what
// the others moved in and out of another warehouse before they heard of the switch lies there.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestBinsSwitchedOn : public QObject
{
    Q_OBJECT

private slots:
    void aSizeSoldOnceTheBranchKeepsBins_data();
    void aSizeSoldOnceTheBranchKeepsBins();
    void theSameLineExchangedApartWithBins_data();
    void theSameLineExchangedApartWithBins();
    void switchedOffAndOnAgain_data();
    void switchedOffAndOnAgain();
    void offWithABranchTransferAndOnAgain();
    void aWarehouseMovedWhileOff();
};

namespace {

// The owner's shop with its branch Station (STN), its manager and its cashier on devices of
// their own, all working in Station; SHIRT kept by size (M, L in black), 15 of each bought
// into Station, on every device.
struct StationWithSizes : StationCrew
{
    bool start()
    {
        return startDevices()
            && setUpShop(QStringLiteral("bins.test"), QStringLiteral("Size_House"),
                         {QStringLiteral("matrix SHIRT 800 M,L Black"), QStringLiteral("buy SHIRT-M-BLACK 15"),
                          QStringLiteral("buy SHIRT-L-BLACK 15")});
    }

    bool quiet(const QString& said)
    {
        if (said.isEmpty())
            return true;
        error = said;
        return false;
    }


    // What the device reads of the product against what is meant: its figure, its sizes'
    // ("<variant sku>@<bin>|<qty>") and its bins'; empty when they are what is meant, agree
    // with the movements there and nothing is held aside or wrong in any stock there.
    QString stockProblem(ShopTill& device, const QString& sku, const QString& product, const QString& sizes,
                         const QString& bins)
    {
        const QJsonObject read = stockBy(device, sku);
        const QString seen = QStringLiteral("%1 %2 %3 sizes %4 bins %5")
                                 .arg(device.name, sku, read.value(QStringLiteral("product")).toString(),
                                      compactJson(read.value(QStringLiteral("variants")).toArray()),
                                      compactJson(read.value(QStringLiteral("bins")).toArray()));
        const QString meant = QStringLiteral("%1 %2 %3 sizes %4 bins %5").arg(device.name, sku, product, sizes, bins);
        if (seen != meant)
            return seen + QStringLiteral(" where true is ") + meant;
        if (!read.value(QStringLiteral("agree")).toBool())
            return device.name + QStringLiteral(" stock apart from its movements: ") + compactJson(read);
        if (const QString check = device.ask(QStringLiteral("stockcheck")); check != QLatin1String("OK stockcheck 0 -"))
            return device.name + QLatin1Char(' ') + check;
        return heldBack(device);
    }
};

} // namespace

void TestBinsSwitchedOn::aSizeSoldOnceTheBranchKeepsBins_data()
{
    QTest::addColumn<QString>("when");    // "after": the cashier sells once her device took the mode; "before": before
    QTest::addColumn<QString>("product"); // "SHIRT": held before the switch; "KURTA": added after it, 15 bought
    QTest::newRow("a size sold after every device took the mode") << "after" << "SHIRT";
    QTest::newRow("a size sold on the till before it took the mode") << "before" << "SHIRT";
    QTest::newRow("a size product added after the switch") << "after" << "KURTA";
}

// The owner switches warehouse stock on through the settings page (and adds a size product,
// 15 bought, before the others sync); the cashier sells one M, after her device took the mode
// or before; all sync.
// Every device reads the product one short of what it held, the M 14, the rest 15, all in the
// branch's Main Store, and holds nothing aside.
void TestBinsSwitchedOn::aSizeSoldOnceTheBranchKeepsBins()
{
    QFETCH(QString, when);
    QFETCH(QString, product);
    StationWithSizes s;
    QVERIFY2(s.start(), qPrintable(s.error));

    QVERIFY2(s.done(*s.owner, QStringLiteral("bins")), qPrintable(s.error));
    // A product added since reaches the other devices with the mode, in the same sync.
    if (product == QLatin1String("KURTA")) {
        for (const char* step : {"matrix KURTA 800 M Black", "buy KURTA-M-BLACK 15"})
            QVERIFY2(s.done(*s.owner, QLatin1String(step)), qPrintable(s.error));
    }
    if (when == QLatin1String("before")) {
        // The owner's and the manager's devices take the mode; the till has not synced since.
        for (ShopTill* device : {s.owner.get(), s.manager.get()})
            QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    } else {
        QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    }
    QVERIFY2(!s.answer(*s.cashier, QStringLiteral("sellform %1-M-BLACK 1 CUS-1 800").arg(product)).isEmpty(),
             qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(3)), qPrintable(s.error));

    const QString sizes = product == QLatin1String("SHIRT")
        ? QStringLiteral("[\"SHIRT-L-BLACK@STN-MAIN|15.000\",\"SHIRT-M-BLACK@STN-MAIN|14.000\"]")
        : QStringLiteral("[\"KURTA-M-BLACK@STN-MAIN|14.000\"]");
    const QString total = product == QLatin1String("SHIRT") ? QStringLiteral("29.000") : QStringLiteral("14.000");
    for (ShopTill* device : s.all()) {
        const QString problem =
            s.stockProblem(*device, product, total, sizes, QStringLiteral("[\"STN-MAIN|%1\"]").arg(total));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestBinsSwitchedOn::theSameLineExchangedApartWithBins_data()
{
    QTest::addColumn<QString>("other"); // who exchanges the line apart from the owner
    QTest::newRow("the owner and the manager") << "manager";
    QTest::newRow("the owner and the cashier") << "cashier";
}

// With warehouse stock switched on and taken by every device, the cashier sells one M with
// 800 paid; all sync. The owner and another device each exchange it for an L apart; the
// owner's reaches the server first, the other is taken back whole. Every device reads the
// invoice 0 / 0, one new sale of the L paid 800 by the exchange, one return, L 14 and M 15 in
// the Main Store, the meeting listed once; nothing waits for its stock movement.
void TestBinsSwitchedOn::theSameLineExchangedApartWithBins()
{
    QFETCH(QString, other);
    StationWithSizes s;
    QVERIFY2(s.start(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("bins")), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, QStringLiteral("sellform SHIRT-M-BLACK 1 CUS-1 800"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));

    ShopTill* apart = other == QLatin1String("cashier") ? s.cashier.get() : s.manager.get();
    QVERIFY2(s.done(*s.owner, QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*apart, QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(3)), qPrintable(s.error));

    for (ShopTill* device : s.all()) {
        const QJsonArray listed = device->json(QStringLiteral("conflicts"), &s.error).toArray();
        QVERIFY2(listed.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(listed)));
        const QJsonObject figures = s.figures(*device);
        const QJsonArray sales = figures.value(QStringLiteral("sales")).toArray();
        QVERIFY2(sales.size() == 2, qPrintable(device->name + QLatin1Char(' ') + compactJson(sales)));
        for (const QJsonValue& v : sales) {
            const QString figure = v.toString().section(QLatin1Char('|'), 1, 3);
            QCOMPARE(device->name + QLatin1Char(' ') + figure,
                     device->name + (v.toString().startsWith(sale + QLatin1Char('|')) ? QStringLiteral(" 0.00|0.00|0.00")
                                                                                   : QStringLiteral(" 800.00|800.00|0.00")));
        }
        const QJsonArray returns = figures.value(QStringLiteral("returns")).toArray();
        QVERIFY2(returns.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(returns)));
        const QString problem = s.stockProblem(*device, QStringLiteral("SHIRT"), QStringLiteral("29.000"),
                                               QStringLiteral("[\"SHIRT-L-BLACK@STN-MAIN|14.000\",\"SHIRT-M-BLACK@STN-MAIN|15.000\"]"),
                                               QStringLiteral("[\"STN-MAIN|29.000\"]"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestBinsSwitchedOn::switchedOffAndOnAgain_data()
{
    QTest::addColumn<QString>("answer"); // the settings page's question when switched off: "move" (Yes) or "keep" (No)
    QTest::addColumn<QString>("p1Bins");    // P1's bins at the end
    QTest::addColumn<QString>("shirtSizes"); // SHIRT's sizes by bin at the end
    QTest::newRow("the stock moved to the Main Store")
        << "move" << "[\"STN-MAIN|9.000\"]" << "[\"SHIRT-L-BLACK@STN-MAIN|15.000\",\"SHIRT-M-BLACK@STN-MAIN|19.000\"]";
    QTest::newRow("the stock left where it lies")
        << "keep" << "[\"EAST|6.000\",\"STN-MAIN|3.000\"]"
        << "[\"SHIRT-L-BLACK@STN-MAIN|15.000\",\"SHIRT-M-BLACK@EAST|4.000\",\"SHIRT-M-BLACK@STN-MAIN|15.000\"]";
}

// Warehouse stock on, a warehouse EAST added by hand, six P1 and four SHIRT M bought into it and
// four P1 into the Main Store; all sync. The owner switches warehouse stock off through the
// settings page, answering its question; all sync, and the cashier sells one P1 while it is
// off; the owner switches it on again, and all sync. Every device finds the stock where the
// answer put it, the product, each size and each bin as their movements make them.
void TestBinsSwitchedOn::switchedOffAndOnAgain()
{
    QFETCH(QString, answer);
    QFETCH(QString, p1Bins);
    QFETCH(QString, shirtSizes);
    StationWithSizes s;
    QVERIFY2(s.start(), qPrintable(s.error));
    for (const char* step : {"bin EAST", "buy P1 6 EAST", "buy P1 4", "buy SHIRT-M-BLACK 4 EAST"})
        QVERIFY2(s.done(*s.owner, QLatin1String(step)), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));

    QVERIFY2(s.done(*s.owner, QStringLiteral("binsoff ") + answer), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    QVERIFY2(!s.answer(*s.cashier, QStringLiteral("sellform P1 1 CUS-1 100")).isEmpty(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("bins")), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(3)), qPrintable(s.error));

    for (ShopTill* device : s.all()) {
        QString problem = s.stockProblem(*device, QStringLiteral("P1"), QStringLiteral("9.000"), QStringLiteral("[]"), p1Bins);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString shirtBins = answer == QLatin1String("move") ? QStringLiteral("[\"STN-MAIN|34.000\"]")
                                                                  : QStringLiteral("[\"EAST|4.000\",\"STN-MAIN|30.000\"]");
        problem = s.stockProblem(*device, QStringLiteral("SHIRT"), QStringLiteral("34.000"), shirtSizes, shirtBins);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// The cashier sells P2 and syncs past a pull answered 503 once; the owner switches warehouse
// stock on, buys P1 into a second warehouse, the cashier sells P1, the owner switches it off
// leaving that stock where it lies, sends three P1 out of the main branch to Station, where
// they are received, and switches it on again: every branch's Main Store follows what moved
// while the mode was off, the main branch's too (MAIN 7, its Main Store 7, on the owner's
// device at once), and Station reads the same on every device.
void TestBinsSwitchedOn::offWithABranchTransferAndOnAgain()
{
    StationWithSizes s;
    QVERIFY2(s.start(), qPrintable(s.error));
    for (const char* step : {"buy P1 5", "buy P2 5"})
        QVERIFY2(s.done(*s.owner, QLatin1String(step)), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    QVERIFY2(!s.answer(*s.cashier, QStringLiteral("sellform P2 1 CUS-1 1200")).isEmpty(), qPrintable(s.error));
    const QString business = s.answer(*s.owner, QStringLiteral("business"));
    s.standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/sync/pull*").arg(business)}});
    s.cashier->ask(QStringLiteral("sync"));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));

    // Switched on while the owner looks at the main branch, whose stock then lies in its Main
    // Store; a second warehouse of Station.
    for (const char* step : {"use main", "bins", "use STN", "bin EAST", "buy P1 6 EAST"})
        QVERIFY2(s.done(*s.owner, QLatin1String(step)), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    QVERIFY2(!s.answer(*s.cashier, QStringLiteral("sellform P1 1 CUS-1 1000")).isEmpty(), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("binsoff keep")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("use main")), qPrintable(s.error));
    const QString sent = s.answer(*s.owner, QStringLiteral("send P1 3 STN"));
    QVERIFY2(!sent.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("use STN")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("receive %1 P1 3").arg(sent)), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("bins")), qPrintable(s.error));

    // Station on every device; the main branch on the owner's, which alone holds it: at once,
    // and once all have synced.
    const auto stationProblem = [&s](ShopTill& device) {
        return s.stockProblem(device, QStringLiteral("P1"), QStringLiteral("13.000"), QStringLiteral("[]"),
                              QStringLiteral("[\"EAST|6.000\",\"STN-MAIN|7.000\"]"));
    };
    const auto mainBranchProblem = [&s](ShopTill& device) {
        if (!s.done(device, QStringLiteral("use main")))
            return s.error;
        const QString problem = s.stockProblem(device, QStringLiteral("P1"), QStringLiteral("7.000"), QStringLiteral("[]"),
                                               QStringLiteral("[\"MAIN|7.000\"]"));
        return s.done(device, QStringLiteral("use STN")) ? problem : s.error;
    };
    QString problem = mainBranchProblem(*s.owner);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(s.quiet(s.syncAll(3)), qPrintable(s.error));
    problem = mainBranchProblem(*s.owner);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (ShopTill* device : s.all()) {
        problem = stationProblem(*device);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// Warehouse stock on, six P1 bought into a warehouse EAST and four into the Main Store; all
// sync. The owner switches warehouse stock off, leaving the stock where it lies, before the
// others hear of it: the manager buys two P1 into EAST, the cashier sells one out of it, and
// the owner's device takes both while the mode is off. Switched on again by the owner, EAST
// holds 7 and the Main Store 4 on his device at once, as the movements say, and on every
// device once all have synced.
void TestBinsSwitchedOn::aWarehouseMovedWhileOff()
{
    StationWithSizes s;
    QVERIFY2(s.start(), qPrintable(s.error));
    for (const char* step : {"bins", "bin EAST", "buy P1 6 EAST", "buy P1 4"})
        QVERIFY2(s.done(*s.owner, QLatin1String(step)), qPrintable(s.error));
    QVERIFY2(s.quiet(s.syncAll(2)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("binsoff keep")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("buy P1 2 EAST")), qPrintable(s.error));
    QVERIFY2(!s.answer(*s.cashier, QStringLiteral("sellform P1 1 CUS-1 100 EAST")).isEmpty(), qPrintable(s.error));
    for (ShopTill* device : {s.manager.get(), s.cashier.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("bins")), qPrintable(s.error));

    const QString bins = QStringLiteral("[\"EAST|7.000\",\"STN-MAIN|4.000\"]");
    QString problem = s.stockProblem(*s.owner, QStringLiteral("P1"), QStringLiteral("11.000"), QStringLiteral("[]"), bins);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(s.quiet(s.syncAll(3)), qPrintable(s.error));
    for (ShopTill* device : s.all()) {
        problem = s.stockProblem(*device, QStringLiteral("P1"), QStringLiteral("11.000"), QStringLiteral("[]"), bins);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

ORVANE_TEST_MAIN(TestBinsSwitchedOn)
#include "tst_binsswitchedon.moc"
