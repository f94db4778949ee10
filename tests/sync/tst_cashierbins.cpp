// A branch that keeps its stock in bins (warehouse stock mode on, the branch's Main Store) and
// a cashier who signs in on a fresh device: her first sync places every movement the owner's
// device made in the branch's Main Store (a plain product's and a size and colour's), nothing
// is held back, and what she then sells from the counter leaves that bin, on her device and
// on the owner's. When she and the owner each sell the bin's last unit apart, the bin on both
// devices counts what its movements add up to, below zero, as the branch's stock does.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestCashierBins : public QObject
{
    Q_OBJECT

private slots:
    void aCashierOnAFreshDeviceSellsFromTheBranchBin_data();
    void aCashierOnAFreshDeviceSellsFromTheBranchBin();
    void theLastUnitsSoldOnTwoDevicesApartLeaveTheBinShort();
    void theLastSizeSoldOnTwoDevicesApart_data();
    void theLastSizeSoldOnTwoDevicesApart();
};

namespace {

QString compact(const QJsonValue& value)
{
    return value.isArray() ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
                           : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

QJsonObject stockBy(ShopTill& device, const QString& sku, QString* error)
{
    const QString line = device.ask(QStringLiteral("stockby ") + sku, error);
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
}

// What the device holds back: its parked pushes and the pulled rows waiting.
QString heldBack(ShopTill& device, QString* error)
{
    const QJsonArray parked = device.json(QStringLiteral("parked"), error).toArray();
    const QJsonArray held = device.json(QStringLiteral("held"), error).toObject().value(QStringLiteral("rows")).toArray();
    return parked.isEmpty() && held.isEmpty()
               ? QString()
               : device.name + QStringLiteral(" parked ") + compact(parked) + QStringLiteral(" held ") + compact(held);
}

// The owner's shop, its station with the stock the steps buy (in bins where `bins`), and its
// cashier signed in on a fresh device after one sync of each.
bool ownerAndCashierAtTheStation(ShopTill& owner, ShopTill& cashier, bool bins, const QStringList& stock, QString* error)
{
    if (!owner.start(error) || !cashier.start(error))
        return false;
    QStringList commands{QStringLiteral("setup owner@bins.test password1 Bin_House 01711000000 Mirpur_Road"),
                         QStringLiteral("stock 10"), QStringLiteral("branch Station STN"), QStringLiteral("use STN")};
    if (bins)
        commands << QStringLiteral("bins");
    commands << stock << QStringLiteral("hire cashier@bins.test password1 cashier rina")
             << QStringLiteral("assign cashier@bins.test STN default") << QStringLiteral("sync");
    for (const QString& command : std::as_const(commands)) {
        if (!owner.ask(command, error).startsWith(QLatin1String("OK "))) {
            *error = command + QStringLiteral(": ") + *error;
            return false;
        }
    }
    if (!cashier.ask(QStringLiteral("signin cashier@bins.test password1"), error).startsWith(QLatin1String("OK ")))
        return false;
    const QString synced = cashier.ask(QStringLiteral("sync"), error);
    if (synced.section(QLatin1Char(' '), 2, 4) != QLatin1String("1 0 0")) {
        *error = QStringLiteral("the cashier's first sync: ") + synced + QLatin1Char(' ') + *error;
        return false;
    }
    return true;
}

} // namespace

void TestCashierBins::aCashierOnAFreshDeviceSellsFromTheBranchBin_data()
{
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("bin");   // the product's bins before the sale (SHIRT: 5 of each size, 4 more M)
    QTest::addColumn<QString>("after"); // ... after the cashier sold 2
    QTest::newRow("a plain product") << "P1" << "[\"STN-MAIN|5.000\"]" << "[\"STN-MAIN|3.000\"]";
    QTest::newRow("a size and colour") << "SHIRT-M-BLUE" << "[\"STN-MAIN|14.000\"]" << "[\"STN-MAIN|12.000\"]";
}

void TestCashierBins::aCashierOnAFreshDeviceSellsFromTheBranchBin()
{
    QFETCH(QString, sku);
    QFETCH(QString, bin);
    QFETCH(QString, after);
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    QVERIFY2(ownerAndCashierAtTheStation(owner, cashier, true,
                                         {QStringLiteral("purchase P1 5 0"), QStringLiteral("variantitem SHIRT 80"),
                                          QStringLiteral("buyvariant SHIRT-M-BLUE 4 0")},
                                         &error),
             qPrintable(error));
    QCOMPARE(heldBack(cashier, &error), QString());

    // Her stock of the product, by bin, is what the owner's device holds.
    const QJsonObject before = stockBy(cashier, sku, &error);
    QVERIFY2(before.value(QStringLiteral("agree")).toBool(), qPrintable(compact(before)));
    QCOMPARE(compact(before.value(QStringLiteral("bins"))), bin);
    QCOMPARE(compact(before), compact(stockBy(owner, sku, &error)));

    // The counter's sale takes from the branch's Main Store.
    QVERIFY2(cashier.ask(QStringLiteral("sellform %1 2 CUS-1 0").arg(sku), &error).startsWith(QLatin1String("OK ")),
             qPrintable(error));
    for (ShopTill* device : {&cashier, &owner, &cashier})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    for (ShopTill* device : {&cashier, &owner}) {
        QCOMPARE(heldBack(*device, &error), QString());
        const QJsonObject sold = stockBy(*device, sku, &error);
        QVERIFY2(sold.value(QStringLiteral("agree")).toBool(), qPrintable(device->name + QLatin1Char(' ') + compact(sold)));
        QCOMPARE(compact(sold.value(QStringLiteral("bins"))), after);
    }
}

void TestCashierBins::theLastUnitsSoldOnTwoDevicesApartLeaveTheBinShort()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    QVERIFY2(ownerAndCashierAtTheStation(owner, cashier, true, {QStringLiteral("purchase P1 2 0")}, &error),
             qPrintable(error));
    QCOMPARE(compact(stockBy(cashier, QStringLiteral("P1"), &error).value(QStringLiteral("bins"))),
             QStringLiteral("[\"STN-MAIN|2.000\"]"));

    // Both take the two units the bin holds before either hears of the other's sale.
    for (ShopTill* device : {&owner, &cashier})
        QVERIFY2(device->ask(QStringLiteral("sellform P1 2 CUS-1 0"), &error).startsWith(QLatin1String("OK ")),
                 qPrintable(device->name + QStringLiteral(": ") + error));
    for (ShopTill* device : {&owner, &cashier, &owner})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    for (ShopTill* device : {&cashier, &owner}) {
        QCOMPARE(heldBack(*device, &error), QString());
        const QJsonObject short1 = stockBy(*device, QStringLiteral("P1"), &error);
        QVERIFY2(short1.value(QStringLiteral("agree")).toBool(), qPrintable(device->name + QLatin1Char(' ') + compact(short1)));
        QCOMPARE(short1.value(QStringLiteral("product")).toString(), QStringLiteral("-2.000"));
        QCOMPARE(compact(short1.value(QStringLiteral("bins"))), QStringLiteral("[\"STN-MAIN|-2.000\"]"));
        QCOMPARE(device->ask(QStringLiteral("stockcheck"), &error), QStringLiteral("OK stockcheck 0 -"));
    }

    // What comes in next fills the bin from there, a purchase smaller than the shortfall too.
    for (const auto& [bought, bin] : {std::pair{"purchase P1 1 0", "[\"STN-MAIN|-1.000\"]"},
                                       std::pair{"purchase P1 3 0", "[\"STN-MAIN|2.000\"]"}}) {
        QVERIFY2(owner.ask(QLatin1String(bought), &error).startsWith(QLatin1String("OK ")),
                 qPrintable(QLatin1String(bought) + QStringLiteral(": ") + error));
        for (ShopTill* device : {&owner, &cashier})
            QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
        for (ShopTill* device : {&cashier, &owner}) {
            QCOMPARE(heldBack(*device, &error), QString());
            QCOMPARE(compact(stockBy(*device, QStringLiteral("P1"), &error).value(QStringLiteral("bins"))),
                     QLatin1String(bin));
            QCOMPARE(device->ask(QStringLiteral("stockcheck"), &error), QStringLiteral("OK stockcheck 0 -"));
        }
    }
}

void TestCashierBins::theLastSizeSoldOnTwoDevicesApart_data()
{
    QTest::addColumn<bool>("bins");
    QTest::newRow("branch stock") << false;
    QTest::newRow("in bins") << true;
}

// Two tills each sell the one shirt of a size before either hears of the other's sale: the
// size, the product and the bin all read one short on both devices, and nothing waits.
void TestCashierBins::theLastSizeSoldOnTwoDevicesApart()
{
    QFETCH(bool, bins);
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    QVERIFY2(ownerAndCashierAtTheStation(owner, cashier, bins,
                                         {QStringLiteral("variantitem SHIRT 80"), QStringLiteral("buyvariant SHIRT-M-BLUE 1 0")},
                                         &error),
             qPrintable(error));
    const QJsonObject before = stockBy(cashier, QStringLiteral("SHIRT-M-BLUE"), &error);
    QString held;
    for (const QJsonValue& size : before.value(QStringLiteral("variants")).toArray()) {
        if (size.toString().startsWith(QLatin1String("SHIRT-M-BLUE@")))
            held = size.toString().section(QLatin1Char('|'), 1);
    }
    QVERIFY(held.toDouble() > 0);
    for (ShopTill* device : {&owner, &cashier})
        QVERIFY2(device->ask(QStringLiteral("sellvariant SHIRT-M-BLUE %1 CUS-1").arg(held.toDouble()), &error).startsWith(QLatin1String("OK ")),
                 qPrintable(device->name + QStringLiteral(": ") + error));
    for (ShopTill* device : {&owner, &cashier, &owner, &cashier})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    // The size reads as many short as it held, on both devices, and what comes in next fills it
    // from there.
    const auto sizeReads = [&](ShopTill& device, double units) {
        QCOMPARE(heldBack(device, &error), QString());
        const QJsonObject stock = stockBy(device, QStringLiteral("SHIRT-M-BLUE"), &error);
        QVERIFY2(stock.value(QStringLiteral("agree")).toBool(), qPrintable(device.name + QLatin1Char(' ') + compact(stock)));
        QString size;
        for (const QJsonValue& v : stock.value(QStringLiteral("variants")).toArray()) {
            if (v.toString().startsWith(QLatin1String("SHIRT-M-BLUE@")))
                size = v.toString().section(QLatin1Char('|'), 1);
        }
        QCOMPARE(size, QString::number(units, 'f', 3));
        QCOMPARE(device.ask(QStringLiteral("stockcheck"), &error), QStringLiteral("OK stockcheck 0 -"));
    };
    for (ShopTill* device : {&cashier, &owner})
        sizeReads(*device, -held.toDouble());
    if (QTest::currentTestFailed())
        return;
    // One bought (fewer than the shortfall), then as many as it held.
    for (const auto& [bought, reads] : {std::pair{1.0, 1.0 - held.toDouble()}, std::pair{held.toDouble(), 1.0}}) {
        QVERIFY2(owner.ask(QStringLiteral("buyvariant SHIRT-M-BLUE %1 0").arg(bought), &error).startsWith(QLatin1String("OK ")),
                 qPrintable(error));
        for (ShopTill* device : {&owner, &cashier})
            QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
        for (ShopTill* device : {&cashier, &owner})
            sizeReads(*device, reads);
        if (QTest::currentTestFailed())
            return;
    }
}

ORVANE_TEST_MAIN(TestCashierBins)
#include "tst_cashierbins.moc"
