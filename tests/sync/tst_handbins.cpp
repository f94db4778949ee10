// A bin the owner adds by hand to the branch: it reaches the cashier's device with what was
// bought into it, and her sale from it goes through and leaves it on both devices. A movement
// into a bin that is gone never waits for it, and one that arrives before its bin is placed
// in the bin when the bin comes. Each device holds the same stock by product, size and bin,
// and every figure is what its movements add up to.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestHandBins : public QObject
{
    Q_OBJECT

private slots:
    void aBinAddedByHandReachesTheCashier_data();
    void aBinAddedByHandReachesTheCashier();
    void movementsIntoADeletedBinDoNotWait_data();
    void movementsIntoADeletedBinDoNotWait();
    void movementsPulledBeforeTheirBinMoveIntoIt();
};

namespace {

QJsonObject binStockOf(ShopTill& device, const QString& sku, QString* error)
{
    const QString line = device.ask(QStringLiteral("stockby ") + sku, error);
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
}

// The device's parked pushes and the pulled rows it holds back, or nothing.
QString heldOnDevice(ShopTill& device, QString* error)
{
    const QJsonArray parked = device.json(QStringLiteral("parked"), error).toArray();
    const QJsonArray held = device.json(QStringLiteral("held"), error).toObject().value(QStringLiteral("rows")).toArray();
    return parked.isEmpty() && held.isEmpty() ? QString()
                                              : device.name + QStringLiteral(" parked ") + compactJson(parked)
                                                    + QStringLiteral(" held ") + compactJson(held);
}

// The owner's shop with its Station (warehouse stock on) and what `steps` do there, the
// cashier hired for the Station; the owner's device synced.
bool stationOfTheOwner(ShopTill& owner, const QStringList& steps, QString* error)
{
    if (!owner.start(error))
        return false;
    QStringList commands{QStringLiteral("setup owner@handbins.test password1 Bin_House 01711000000 Mirpur_Road"),
                         QStringLiteral("stock 10"), QStringLiteral("branch Station STN"), QStringLiteral("use STN"),
                         QStringLiteral("bins")};
    commands << steps << QStringLiteral("hire cashier@handbins.test password1 cashier rina")
             << QStringLiteral("assign cashier@handbins.test STN default") << QStringLiteral("sync");
    for (const QString& command : std::as_const(commands)) {
        if (!owner.ask(command, error).startsWith(QLatin1String("OK "))) {
            *error = command + QStringLiteral(": ") + *error;
            return false;
        }
    }
    return true;
}

// The cashier signed in on a fresh device, `before` asked of it first; her first sync must
// end with nothing waiting.
bool cashierSignsIn(ShopTill& cashier, const QStringList& before, QString* error)
{
    if (!cashier.start(error))
        return false;
    for (const QString& command : before) {
        if (!cashier.ask(command, error).startsWith(QLatin1String("OK ")))
            return false;
    }
    if (!cashier.ask(QStringLiteral("signin cashier@handbins.test password1"), error).startsWith(QLatin1String("OK ")))
        return false;
    const QString synced = cashier.ask(QStringLiteral("sync"), error);
    if (synced.section(QLatin1Char(' '), 2, 4) != QLatin1String("1 0 0")) {
        *error = QStringLiteral("the cashier's first sync: ") + synced + QLatin1Char(' ') + *error;
        return false;
    }
    return true;
}

// Both devices hold nothing back, read the product's stock alike by size and bin, as its
// movements make it, with these bins.
void bothHold(ShopTill& owner, ShopTill& cashier, const QString& sku, const QString& bins)
{
    QString error;
    for (ShopTill* device : {&owner, &cashier}) {
        QCOMPARE(heldOnDevice(*device, &error), QString());
        const QJsonObject stock = binStockOf(*device, sku, &error);
        QVERIFY2(stock.value(QStringLiteral("agree")).toBool(), qPrintable(device->name + QLatin1Char(' ') + compactJson(stock)));
        QCOMPARE(compactJson(stock.value(QStringLiteral("bins")).toArray()), bins);
        QCOMPARE(device->ask(QStringLiteral("stockcheck"), &error), QStringLiteral("OK stockcheck 0 -"));
    }
    QCOMPARE(compactJson(binStockOf(cashier, sku, &error)), compactJson(binStockOf(owner, sku, &error)));
}

} // namespace

void TestHandBins::aBinAddedByHandReachesTheCashier_data()
{
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("before"); // the product's bins before her sale of 2 from the back room
    QTest::addColumn<QString>("after");
    QTest::newRow("a plain product") << "P1" << "[\"STN-B2|4.000\"]" << "[\"STN-B2|2.000\"]";
    // Five of each size of the shirt lie in the Main Store, seven more M Blue in the back room.
    QTest::newRow("a size and colour") << "SHIRT-M-BLUE" << "[\"STN-B2|7.000\",\"STN-MAIN|10.000\"]"
                                       << "[\"STN-B2|5.000\",\"STN-MAIN|10.000\"]";
}

void TestHandBins::aBinAddedByHandReachesTheCashier()
{
    QFETCH(QString, sku);
    QFETCH(QString, before);
    QFETCH(QString, after);
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    // A bin of the main branch too, which is not hers.
    QVERIFY2(stationOfTheOwner(owner,
                               {QStringLiteral("bin STN-B2"), QStringLiteral("variantitem SHIRT 80"),
                                QStringLiteral("buy SHIRT-M-BLUE 7 STN-B2"), QStringLiteral("buy P1 4 STN-B2"),
                                QStringLiteral("use main"), QStringLiteral("bin HQ-B1"), QStringLiteral("use STN")},
                               &error),
             qPrintable(error));
    QVERIFY2(cashierSignsIn(cashier, {}, &error), qPrintable(error));

    // Her warehouse page lists the bin, her branch's only.
    QCOMPARE(cashier.ask(QStringLiteral("binlist"), &error), QStringLiteral("OK binlist STN-B2|STN-B2|1,STN-MAIN|Main Store|1"));
    bothHold(owner, cashier, sku, before);
    if (QTest::currentTestFailed())
        return;

    // The counter's sale from the back room.
    QVERIFY2(cashier.ask(QStringLiteral("sellform %1 2 CUS-1 0 STN-B2").arg(sku), &error).startsWith(QLatin1String("OK ")),
             qPrintable(error));
    for (ShopTill* device : {&cashier, &owner, &cashier})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    bothHold(owner, cashier, sku, after);
    if (QTest::currentTestFailed())
        return;

    // The owner renames the bin: the new name reaches her, the stock stays in it.
    QVERIFY2(owner.ask(QStringLiteral("editbin STN-B2 Back_Room"), &error).startsWith(QLatin1String("OK ")), qPrintable(error));
    for (ShopTill* device : {&owner, &cashier})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QCOMPARE(cashier.ask(QStringLiteral("binlist"), &error), QStringLiteral("OK binlist STN-B2|Back_Room|1,STN-MAIN|Main Store|1"));
    bothHold(owner, cashier, sku, after);
}

void TestHandBins::movementsIntoADeletedBinDoNotWait_data()
{
    QTest::addColumn<bool>("heldIt"); // the cashier's device held the bin before it went
    QTest::newRow("never on her device") << false;
    QTest::newRow("on her device") << true;
}

// Bought into a bin, sold out of it and the bin deleted: the movements that name it are the
// branch's Main Store's on every device, and nothing waits for the bin.
void TestHandBins::movementsIntoADeletedBinDoNotWait()
{
    QFETCH(bool, heldIt);
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    const QStringList bought{QStringLiteral("bin STN-B3"), QStringLiteral("variantitem SHIRT 80"),
                             QStringLiteral("buy SHIRT-M-BLUE 3 STN-B3"), QStringLiteral("buy P1 2 STN-B3")};
    const QStringList soldOut{QStringLiteral("sellform SHIRT-M-BLUE 3 CUS-1 0 STN-B3"),
                              QStringLiteral("sellform P1 2 CUS-1 0 STN-B3"), QStringLiteral("delbin STN-B3")};
    QVERIFY2(stationOfTheOwner(owner, heldIt ? bought : bought + soldOut, &error), qPrintable(error));
    QVERIFY2(cashierSignsIn(cashier, {}, &error), qPrintable(error));
    if (heldIt) {
        QCOMPARE(cashier.ask(QStringLiteral("binlist"), &error),
                 QStringLiteral("OK binlist STN-B3|STN-B3|1,STN-MAIN|Main Store|1"));
        for (const QString& step : soldOut)
            QVERIFY2(owner.ask(step, &error).startsWith(QLatin1String("OK ")), qPrintable(step + QStringLiteral(": ") + error));
        for (ShopTill* device : {&owner, &cashier})
            QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    }
    QCOMPARE(cashier.ask(QStringLiteral("binlist"), &error), QStringLiteral("OK binlist STN-MAIN|Main Store|1"));
    bothHold(owner, cashier, QStringLiteral("SHIRT-M-BLUE"), QStringLiteral("[\"STN-MAIN|10.000\"]"));
    bothHold(owner, cashier, QStringLiteral("P1"), QStringLiteral("[]"));
    if (QTest::currentTestFailed())
        return;
    // Her counter sells the size from the Main Store.
    QVERIFY2(cashier.ask(QStringLiteral("sellform SHIRT-M-BLUE 1 CUS-1 0"), &error).startsWith(QLatin1String("OK ")),
             qPrintable(error));
    for (ShopTill* device : {&cashier, &owner})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    bothHold(owner, cashier, QStringLiteral("SHIRT-M-BLUE"), QStringLiteral("[\"STN-MAIN|9.000\"]"));
}

// The bin was renamed after what was bought into it, so the server's copy of it comes after
// those movements; her device pulls one record at a time: the movements wait in the Main Store
// and move into the bin as it arrives.
void TestHandBins::movementsPulledBeforeTheirBinMoveIntoIt()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    QVERIFY2(stationOfTheOwner(owner,
                               {QStringLiteral("bin STN-B4"), QStringLiteral("variantitem SHIRT 80"),
                                QStringLiteral("buy SHIRT-M-BLUE 3 STN-B4"), QStringLiteral("buy P1 2 STN-B4"),
                                QStringLiteral("editbin STN-B4 Back_Room")},
                               &error),
             qPrintable(error));
    QVERIFY2(cashierSignsIn(cashier, {QStringLiteral("pullpage 1")}, &error), qPrintable(error));
    QCOMPARE(cashier.ask(QStringLiteral("binlist"), &error), QStringLiteral("OK binlist STN-B4|Back_Room|1,STN-MAIN|Main Store|1"));
    bothHold(owner, cashier, QStringLiteral("SHIRT-M-BLUE"), QStringLiteral("[\"STN-B4|3.000\",\"STN-MAIN|10.000\"]"));
    bothHold(owner, cashier, QStringLiteral("P1"), QStringLiteral("[\"STN-B4|2.000\"]"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(cashier.ask(QStringLiteral("sellform SHIRT-M-BLUE 3 CUS-1 0 STN-B4"), &error).startsWith(QLatin1String("OK ")),
             qPrintable(error));
    for (ShopTill* device : {&cashier, &owner})
        QCOMPARE(device->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    bothHold(owner, cashier, QStringLiteral("SHIRT-M-BLUE"), QStringLiteral("[\"STN-MAIN|10.000\"]"));
}

ORVANE_TEST_MAIN(TestHandBins)
#include "tst_handbins.moc"
