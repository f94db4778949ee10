// Serial units a shop bought with a file of the last release, whose movements kept no units:
// they travelled only inside the purchases, which a cashier's role is not sent, so her device
// listed the handsets with no unit to sell. Once the owner's device is upgraded, it sends
// them on the movements that brought them, a record every device holds already: a cashier's
// device that held the movement without its units gets them, its stock as it was, and a
// fresh one gets them too. Each sells one; the stock is the same on every device.
//
// The other way round: units bought on the owner's device of this release, pulled by a
// cashier's device of the last release, which kept the movements but could not read their
// units. Once her device is upgraded it reads them: her picker lists them as the owner's
// device does, and she sells one.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

class TestOlderUnits : public QObject
{
    Q_OBJECT

private slots:
    void unitsBoughtBeforeTheUpgradeReachTheCashiers();
    void unitsPulledBeforeTheCashiersUpgradeReachHer();
};

namespace {

// The command's answer, which must be an "OK" (a sync one whole, nothing waiting or parked).
QString step(ShopTill& device, const QString& command)
{
    const QString answer = device.ask(command);
    if (command == QLatin1String("sync") && answer.section(QLatin1Char(' '), 2, 4) != QLatin1String("1 0 0"))
        qWarning().noquote() << device.name << "sync left work behind:" << answer << device.ask(QStringLiteral("unsent"));
    return answer;
}

bool synced(ShopTill& device)
{
    return step(device, QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0");
}

// The stock of every product in the branch, as the digest reads it.
QString stockIn(ShopTill& device, const QString& branch)
{
    QString error;
    const QJsonValue digest = device.json(QStringLiteral("digest ") + branch, &error);
    return compactJson(digest.toObject().value(QStringLiteral("stock")));
}

} // namespace

void TestOlderUnits::unitsBoughtBeforeTheUpgradeReachTheCashiers()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill early(standin.baseUrl(), folders.filePath(QStringLiteral("rina")), QStringLiteral("rina"));
    ShopTill fresh(standin.baseUrl(), folders.filePath(QStringLiteral("mina")), QStringLiteral("mina"));
    QString error;
    for (ShopTill* device : {&owner, &early, &fresh})
        QVERIFY2(device->start(&error), qPrintable(error));

    for (const char* command : {"setup owner@units.test password1 Rahman_Telecom 01711000000 Mirpur_Road", "stock",
                                "serialitem HX 9000", "hire rina@units.test password1 cashier rina",
                                "hire mina@units.test password1 cashier mina"})
        QVERIFY2(step(owner, QLatin1String(command)).startsWith(QLatin1String("OK ")), command);
    QVERIFY(synced(owner));
    // A cashier who holds the product before the units are bought.
    const QString signedIn = step(early, QStringLiteral("signin rina@units.test password1"));
    QVERIFY2(signedIn.startsWith(QLatin1String("OK signin")), qPrintable(signedIn));
    const QString branch = signedIn.section(QLatin1Char(' '), 2, 2);
    QVERIFY(synced(early));

    // Bought as the last release bought them: the movement keeps no units, nor does its record.
    QVERIFY(step(owner, QStringLiteral("buyserials HX IMEI-1,IMEI-2,IMEI-3")).startsWith(QLatin1String("OK buyserials")));
    QCOMPARE(step(owner, QStringLiteral("unitsoff")), QStringLiteral("OK unitsoff 1"));
    QVERIFY(synced(owner));
    QVERIFY(synced(early));
    const QString threeHandsets = stockIn(early, branch);
    QVERIFY2(threeHandsets.contains(QLatin1String("\"HX|3.000\"")), qPrintable(threeHandsets));
    QCOMPARE(step(early, QStringLiteral("serials HX")), QStringLiteral("OK serials 0"));

    // The owner's device upgraded: the file as the last release left it, opened by this one.
    QCOMPARE(step(owner, QStringLiteral("lastrelease")), QStringLiteral("OK lastrelease"));
    owner.stop();
    QVERIFY2(owner.start(&error), qPrintable(error));
    QVERIFY(step(owner, QStringLiteral("restore")).startsWith(QLatin1String("OK restore")));
    QVERIFY(synced(owner));
    // Once: a second sync sends nothing more.
    QVERIFY(synced(owner));

    // The movement she held comes again with its units; it moves no stock a second time.
    QVERIFY(synced(early));
    QCOMPARE(step(early, QStringLiteral("serials HX")), QStringLiteral("OK serials 3 IMEI-1,IMEI-2,IMEI-3"));
    QCOMPARE(stockIn(early, branch), threeHandsets);
    QVERIFY(step(early, QStringLiteral("sellserial HX CUS-1 IMEI-1")).startsWith(QLatin1String("OK sellserial")));
    QVERIFY(synced(early));

    // A fresh cashier's device gets what is left in stock, and sells one.
    QVERIFY(step(fresh, QStringLiteral("signin mina@units.test password1")).startsWith(QLatin1String("OK signin")));
    QVERIFY(synced(fresh));
    QCOMPARE(step(fresh, QStringLiteral("serials HX")), QStringLiteral("OK serials 2 IMEI-2,IMEI-3"));
    QVERIFY(step(fresh, QStringLiteral("sellserial HX CUS-1 IMEI-2")).startsWith(QLatin1String("OK sellserial")));
    QVERIFY(synced(fresh));

    QVERIFY(synced(owner));
    QVERIFY(synced(early));
    QVERIFY(synced(fresh));
    const QString oneHandset = stockIn(owner, branch);
    QVERIFY2(oneHandset.contains(QLatin1String("\"HX|1.000\"")), qPrintable(oneHandset));
    QCOMPARE(stockIn(early, branch), oneHandset);
    QCOMPARE(stockIn(fresh, branch), oneHandset);
    for (ShopTill* device : {&owner, &early, &fresh}) {
        QCOMPARE(step(*device, QStringLiteral("serials HX")), QStringLiteral("OK serials 1 IMEI-3"));
        QCOMPARE(step(*device, QStringLiteral("unit HX IMEI-2")).section(QLatin1Char(' '), 0, 2), QStringLiteral("OK unit Sold"));
        QCOMPARE(step(*device, QStringLiteral("unsent")), QStringLiteral("OK unsent []"));
    }
}

void TestOlderUnits::unitsPulledBeforeTheCashiersUpgradeReachHer()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("rina")), QStringLiteral("rina"));
    QString error;
    for (ShopTill* device : {&owner, &cashier})
        QVERIFY2(device->start(&error), qPrintable(error));
    for (const char* command : {"setup owner@upgrade.test password1 Rahman_Telecom 01711000000 Mirpur_Road", "stock",
                                "serialitem PH 9000", "hire rina@upgrade.test password1 cashier rina"})
        QVERIFY2(step(owner, QLatin1String(command)).startsWith(QLatin1String("OK ")), command);
    QVERIFY(synced(owner));
    const QString signedIn = step(cashier, QStringLiteral("signin rina@upgrade.test password1"));
    QVERIFY2(signedIn.startsWith(QLatin1String("OK signin")), qPrintable(signedIn));
    const QString branch = signedIn.section(QLatin1Char(' '), 2, 2);
    QVERIFY(synced(cashier));

    // Bought on the owner's device of this release; pulled by hers of the last release.
    QVERIFY(step(owner, QStringLiteral("buyserials PH IMEI-1,IMEI-2")).startsWith(QLatin1String("OK buyserials")));
    QVERIFY(synced(owner));
    QVERIFY(synced(cashier));
    QCOMPARE(step(cashier, QStringLiteral("unitsunread PH")), QStringLiteral("OK unitsunread 2"));
    cashier.stop();

    // Her device upgraded: the stock she held, and the units it could not read.
    QVERIFY2(cashier.start(&error), qPrintable(error));
    QVERIFY(step(cashier, QStringLiteral("restore")).startsWith(QLatin1String("OK restore")));
    const QString twoHandsets = stockIn(cashier, branch);
    QVERIFY2(twoHandsets.contains(QLatin1String("\"PH|2.000\"")), qPrintable(twoHandsets));
    QVERIFY(synced(cashier));
    QCOMPARE(step(cashier, QStringLiteral("serials PH")), QStringLiteral("OK serials 2 IMEI-1,IMEI-2"));
    QCOMPARE(stockIn(cashier, branch), twoHandsets);
    // Once: the next sync reads nothing again.
    QVERIFY(synced(cashier));

    // A unit bought later comes as any does; she sells one of the first two.
    QVERIFY(step(owner, QStringLiteral("buyserials PH IMEI-3")).startsWith(QLatin1String("OK buyserials")));
    QVERIFY(synced(owner));
    QVERIFY(synced(cashier));
    QCOMPARE(step(cashier, QStringLiteral("serials PH")), QStringLiteral("OK serials 3 IMEI-1,IMEI-2,IMEI-3"));
    QVERIFY(step(cashier, QStringLiteral("sellserial PH CUS-1 IMEI-1")).startsWith(QLatin1String("OK sellserial")));
    QVERIFY(synced(cashier));
    QVERIFY(synced(owner));
    QVERIFY(synced(cashier));
    const QString twoLeft = stockIn(owner, branch);
    QVERIFY2(twoLeft.contains(QLatin1String("\"PH|2.000\"")), qPrintable(twoLeft));
    QCOMPARE(stockIn(cashier, branch), twoLeft);
    for (ShopTill* device : {&owner, &cashier}) {
        QCOMPARE(step(*device, QStringLiteral("serials PH")), QStringLiteral("OK serials 2 IMEI-2,IMEI-3"));
        QCOMPARE(step(*device, QStringLiteral("unit PH IMEI-1")).section(QLatin1Char(' '), 0, 2), QStringLiteral("OK unit Sold"));
        QCOMPARE(step(*device, QStringLiteral("unsent")), QStringLiteral("OK unsent []"));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestOlderUnits)
#include "tst_olderunits.moc"
