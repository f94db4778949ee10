// A product kept by size is sent as it was made, whatever branch the window shows when it goes:
// the shop's internet is down at opening, the owner signs in offline, makes SHIRT in Station's
// view with sizes M and L and buys four of each there, then switches the header to the main
// branch and sells there before the internet comes back. Her Sync Now, then the cashier's in
// Station and the owner's second device's: every device holds both sizes at what they were
// bought at, nothing is held aside, and a device that never received a size never takes it
// off the server's product.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QtTest>

class TestSizesAsMade : public QObject
{
    Q_OBJECT

private slots:
    void aSizedProductMadeInABranchGoesWithAllItsSizes();
};

namespace {

// The sizes' stock in the branch in use on the device, "<size sku>@<bin>|<qty>" each.
QJsonArray sizesOf(StationCrew& crew, ShopTill& device)
{
    return crew.stockBy(device, QStringLiteral("SHIRT")).value(QStringLiteral("variants")).toArray();
}

// The sizes of the server's copy of SHIRT, by SKU.
QStringList serverSizes(StationCrew& crew)
{
    QStringList skus;
    for (const QJsonValue& v : crew.serverRecords()) {
        const QJsonObject payload = v[QStringLiteral("payload")].toObject();
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("items")
            && payload.value(QStringLiteral("sku")).toString() == QLatin1String("SHIRT"))
            for (const QJsonValue& size : payload.value(QStringLiteral("variants")).toArray())
                skus << size[QStringLiteral("sku")].toString();
    }
    skus.sort();
    return skus;
}

} // namespace

void TestSizesAsMade::aSizedProductMadeInABranchGoesWithAllItsSizes()
{
    StationCrew crew;
    QVERIFY2(crew.startDevices(false), qPrintable(crew.error));
    ShopTill& owner = *crew.owner;
    ShopTill& cashier = *crew.cashier;
    QVERIFY2(crew.setUpShop(QStringLiteral("sizes.test"), QStringLiteral("Size_Shop"), {}), qPrintable(crew.error));
    ShopTill second(crew.standin.baseUrl(), crew.folders.filePath(QStringLiteral("second")), QStringLiteral("second"));
    QVERIFY2(second.start(&crew.error) && crew.done(second, QStringLiteral("signin owner@sizes.test password1")),
             qPrintable(crew.error));
    QCOMPARE(second.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    const QString valueBefore = crew.answer(owner, QStringLiteral("stockvalue"));
    QVERIFY2(!valueBefore.isEmpty() && crew.done(owner, QStringLiteral("signout")), qPrintable(crew.error));

    // The internet is down at opening.
    crew.standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QCOMPARE(owner.ask(QStringLiteral("typedsignin owner@sizes.test password1"), &crew.error),
             QStringLiteral("OK typedsignin offline"));
    QVERIFY2(crew.doneAll(owner, {QStringLiteral("use STN"), QStringLiteral("matrix SHIRT 800 M,L Blue"),
                                  QStringLiteral("buy SHIRT-M-BLUE 4"), QStringLiteral("buy SHIRT-L-BLUE 4"),
                                  QStringLiteral("use main"), QStringLiteral("sell P1 1 CUS-1 1000")}),
             qPrintable(crew.error));
    crew.standin.clearFaults();

    for (ShopTill* device : {&owner, &cashier, &second, &owner, &cashier, &second})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    const QJsonArray bothSizes{QStringLiteral("SHIRT-L-BLUE@-|4.000"), QStringLiteral("SHIRT-M-BLUE@-|4.000")};
    for (ShopTill* device : {&cashier, &owner, &second}) {
        if (device != &cashier)
            QVERIFY2(crew.done(*device, QStringLiteral("use STN")), qPrintable(crew.error));
        QCOMPARE(compactJson(sizesOf(crew, *device)), compactJson(bothSizes));
        QCOMPARE(crew.heldBack(*device), QString());
    }
    // The cashier's Total Stock Value is Station's: the eight shirts at 480.
    QCOMPARE(crew.answer(cashier, QStringLiteral("stockvalue")), QStringLiteral("3840.00"));
    const QString valueAfter = crew.answer(owner, QStringLiteral("stockvalue"));
    QCOMPARE(valueAfter, QString::number(valueBefore.toDouble() + 3840 - 600, 'f', 2));
    QCOMPARE(crew.answer(second, QStringLiteral("stockvalue")), valueAfter);
    QCOMPARE(serverSizes(crew), (QStringList{QStringLiteral("SHIRT-L-BLUE"), QStringLiteral("SHIRT-M-BLUE")}));

    // The owner adds size S; before her second device hears of it, it adds XL and sends its
    // copy, which has no S: the server's product keeps S.
    QVERIFY2(crew.done(owner, QStringLiteral("matrix SHIRT 800 S Blue")), qPrintable(crew.error));
    QCOMPARE(owner.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QVERIFY2(crew.done(second, QStringLiteral("matrix SHIRT 800 XL Blue")), qPrintable(crew.error));
    for (ShopTill* device : {&second, &owner, &cashier, &second})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    const QStringList fourSizes{QStringLiteral("SHIRT-L-BLUE"), QStringLiteral("SHIRT-M-BLUE"), QStringLiteral("SHIRT-S-BLUE"),
                                QStringLiteral("SHIRT-XL-BLUE")};
    QCOMPARE(serverSizes(crew), fourSizes);
    for (ShopTill* device : {&cashier, &owner, &second})
        QCOMPARE(device->ask(QStringLiteral("rows SELECT group_concat(sku, ',') FROM (SELECT sku FROM item_variants ORDER BY sku)")),
                 QStringLiteral("ROWS [\"%1\"]").arg(fourSizes.join(QLatin1Char(','))));
}

ORVANE_TEST_MAIN(TestSizesAsMade)
#include "tst_sizesasmade.moc"
