// What a sale's lines cost is the sale's own: it travels with the sale, and every device reads
// it as the device that sold did, whatever it holds of the products when the sale reaches it
// and whatever branch its header shows. The owner's device looks at the main branch while the
// cashier sells in Station a product kept by batch, a size made on the product form's matrix
// and a plain product, and exchanges a size, and the branch manager does the same on a device
// of the last release, which sends its lines without their cost; the owner then buys more at
// another price. A new device of the owner's joins at the end of the day (its first pull made
// at sign-in, on the main branch). Every stored cost, the profit of the shop and of each
// branch, and the balance sheet against the openings read alike on every device.

#include "costreading.h"
#include "stationcrew.h"
#include "support/testmain.h"

#include <QtTest>

class TestLineCosts : public QObject
{
    Q_OBJECT

private slots:
    void everyDeviceReadsTheCostsTheSaleCarries();
};

namespace {

// The device's reading of its costs, one key.
QJsonArray costsOf(StationCrew& crew, ShopTill& device, const QString& key)
{
    return costsOn(device, &crew.error).value(key).toArray();
}

// The costs of the sale's lines on the device: "<sku>|<size sku>|<qty>|<unit cost>" each.
QStringList lineCosts(StationCrew& crew, ShopTill& device, const QString& saleId)
{
    QStringList lines;
    for (const QJsonValue& row : costsOf(crew, device, QStringLiteral("sale_lines"))) {
        const QStringList cells = row.toString().split(QLatin1Char('|'));
        if (cells.value(0) == saleId)
            lines << QStringList{cells.value(1), cells.value(2), cells.value(4), cells.value(5)}.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

void TestLineCosts::everyDeviceReadsTheCostsTheSaleCarries()
{
    StationCrew crew;
    QVERIFY2(crew.startDevices(true,
                               [](ShopTill& device) {
                                   if (device.name == QLatin1String("manager"))
                                       device.options << QStringLiteral("--last-release");
                               }),
             qPrintable(crew.error));
    ShopTill& owner = *crew.owner;
    ShopTill& cashier = *crew.cashier;
    ShopTill& manager = *crew.manager;
    QVERIFY2(crew.setUpShop(QStringLiteral("costs.test"), QStringLiteral("Cost_Corner"),
                            {QStringLiteral("purchase P1 6 0"), QStringLiteral("batchitem B1 100"),
                             QStringLiteral("matrix SHIRT 1000 M,L Blue"), QStringLiteral("buy SHIRT-M-BLUE 4"),
                             QStringLiteral("buy SHIRT-L-BLUE 4")}),
             qPrintable(crew.error));
    // The owner sells one P1 in Station, then looks at the main branch for the rest of the day.
    const QString ownSale = crew.answer(owner, QStringLiteral("sell P1 1 CUS-1 1000"));
    QVERIFY2(!ownSale.isEmpty() && crew.done(owner, QStringLiteral("use main")), qPrintable(crew.error));
    struct Sold
    {
        QString batch, size, plain, exchange;
    };
    const auto sellAll = [&crew](ShopTill& device, Sold* sold) {
        sold->batch = crew.answer(device, QStringLiteral("sellitem B1 1 CUS-1 100"));
        sold->size = crew.answer(device, QStringLiteral("sellform SHIRT-M-BLUE 1 CUS-1 1000"));
        sold->plain = crew.answer(device, QStringLiteral("sell P1 1 CUS-1 1000"));
        const QString exchanged = crew.reply(device, QStringLiteral("exchange %1 SHIRT-L-BLUE").arg(sold->size));
        sold->exchange = exchanged.section(QLatin1Char(' '), 3, 3);
        return !sold->batch.isEmpty() && !sold->size.isEmpty() && !sold->plain.isEmpty() && !sold->exchange.isEmpty();
    };
    Sold byCashier;
    QVERIFY2(sellAll(cashier, &byCashier), qPrintable(crew.error));
    QVERIFY2(crew.syncAll(2).isEmpty(), qPrintable(crew.error));
    // More P1 bought at another price: P1 costs 700 in Station from now on, not what the
    // cashier's cost.
    QVERIFY2(crew.doneAll(owner, {QStringLiteral("use STN"), QStringLiteral("purchase P1 4 0 800"), QStringLiteral("use main")}),
             qPrintable(crew.error));
    QVERIFY2(crew.syncAll(1).isEmpty(), qPrintable(crew.error));
    Sold byManager;
    QVERIFY2(sellAll(manager, &byManager), qPrintable(crew.error));
    QVERIFY2(crew.syncAll(2).isEmpty(), qPrintable(crew.error));

    // A new device of the owner's signs in at the end of the day and syncs twice.
    ShopTill late(crew.standin.baseUrl(), crew.folders.filePath(QStringLiteral("late")), QStringLiteral("late"));
    QVERIFY2(late.start(&crew.error), qPrintable(crew.error));
    QVERIFY2(crew.done(late, QStringLiteral("signin owner@costs.test password1")), qPrintable(crew.error));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(late.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));

    QList<std::pair<QString, QStringList>> sold{{ownSale, {QStringLiteral("P1||1.000|600.00")}}};
    for (const auto& [by, plainCost] : {std::pair{byCashier, QStringLiteral("600.00")}, std::pair{byManager, QStringLiteral("700.00")}})
        sold << std::pair<QString, QStringList>{by.batch, {QStringLiteral("B1||1.000|50.00")}}
             << std::pair<QString, QStringList>{by.size, {QStringLiteral("SHIRT|SHIRT-M-BLUE|1.000|600.00")}}
             << std::pair<QString, QStringList>{by.plain, {QStringLiteral("P1||1.000|") + plainCost}}
             << std::pair<QString, QStringList>{by.exchange, {QStringLiteral("SHIRT|SHIRT-L-BLUE|1.000|600.00")}};
    for (ShopTill* device : {&cashier, &manager, &owner, &late}) {
        for (const auto& [sale, lines] : sold)
            QVERIFY2(lineCosts(crew, *device, sale) == lines,
                     qPrintable(device->name + QLatin1Char(' ') + sale + QStringLiteral(": ")
                                + lineCosts(crew, *device, sale).join(QLatin1Char(','))));
    }
    // Every stored cost and the profit read alike on the owner's two devices, and Station's
    // profit as the cashier reads it.
    const QJsonObject onOwner = costsOn(owner, &crew.error);
    const QJsonObject onLate = costsOn(late, &crew.error);
    QCOMPARE(compactJson(onLate), compactJson(onOwner));
    // The cashier's cost of goods in Station is the owner's (she is not served the purchases,
    // so the rest of her profit is not a figure she is shown).
    const auto cogsOf = [](const QJsonArray& profit, const QString& branch) {
        for (const QJsonValue& row : profit)
            if (row.toString().section(QLatin1Char('|'), 0, 0) == branch)
                return row.toString().section(QLatin1Char('|'), 1, 1);
        return QString();
    };
    QCOMPARE(cogsOf(costsOf(crew, cashier, QStringLiteral("profit")), QStringLiteral("STN")), QStringLiteral("3200.00"));
    QCOMPARE(cogsOf(onOwner.value(QStringLiteral("profit")).toArray(), QStringLiteral("STN")), QStringLiteral("3200.00"));
    QCOMPARE(StationCrew::sheet(cashier), QStringLiteral("notshown"));
    for (ShopTill* device : {&owner, &late})
        QCOMPARE(StationCrew::sheet(*device), QStringLiteral("0 0"));
}

ORVANE_TEST_MAIN(TestLineCosts)
#include "tst_linecosts.moc"
