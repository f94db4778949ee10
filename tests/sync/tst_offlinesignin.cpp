// A cashier who signed out, and signs in again by typing while the cloud cannot be reached:
// her device opens the shop from its saved login, its header says that it will sign in once
// the cloud answers, and her Refresh says so too. Once the server is back (after a restart of
// her device as well) her next sync signs in with what she typed and syncs both ways: the
// owner's sale reaches her, hers reaches him, and both devices hold the same stock.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestOfflineSignIn : public QObject
{
    Q_OBJECT

private slots:
    void aTypedSignInWhileTheCloudIsOutSyncsOnceItAnswers();
};

namespace {

const QString kWaitsForTheCloud = QStringLiteral(
    "Offline · signs in when online|vEdizu Cloud cannot be reached. This device signs in with the password you "
    "typed as soon as it answers; your changes are kept and upload then.");

QString productStock(ShopTill& device, QString* error)
{
    const QString line = device.ask(QStringLiteral("stockby P1"), error);
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object().value(QStringLiteral("product")).toString();
}

} // namespace

void TestOfflineSignIn::aTypedSignInWhileTheCloudIsOutSyncsOnceItAnswers()
{
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QString serverData = folders.filePath(QStringLiteral("server.db"));
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start({QStringLiteral("--data"), serverData}), qPrintable(standin.errorString()));
    const quint16 port = standin.port();
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    QVERIFY2(owner.start(&error) && cashier.start(&error), qPrintable(error));
    const auto done = [&error](ShopTill& device, const QString& command) {
        const bool ok = device.ask(command, &error).startsWith(QLatin1String("OK "));
        if (!ok)
            error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
        return ok;
    };
    for (const QString& command : {QStringLiteral("setup owner@offline.test password1 Out_House 01711000000 Mirpur_Road"),
                                   QStringLiteral("stock 10"), QStringLiteral("hire cashier@offline.test password1 cashier rina"),
                                   QStringLiteral("sync")})
        QVERIFY2(done(owner, command), qPrintable(error));
    // She has worked on this device before, and signed out at the end of her day.
    for (const QString& command : {QStringLiteral("signin cashier@offline.test password1"), QStringLiteral("sync"),
                                   QStringLiteral("signout")})
        QVERIFY2(done(cashier, command), qPrintable(error));
    QVERIFY2(done(owner, QStringLiteral("sell P1 1 CUS-1 1000")), qPrintable(error));
    QCOMPARE(owner.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));

    standin.stop();
    QCOMPARE(cashier.ask(QStringLiteral("typedsignin cashier@offline.test password1"), &error),
             QStringLiteral("OK typedsignin offline"));
    QCOMPARE(cashier.ask(QStringLiteral("header"), &error), QStringLiteral("OK header ") + kWaitsForTheCloud);
    // Her Refresh says the same, not that a back end is missing.
    const QString refused = cashier.ask(QStringLiteral("sync"), &error);
    QCOMPARE(refused.section(QLatin1Char(' '), 2, 2), QStringLiteral("0"));
    QCOMPARE(refused.section(QLatin1Char(' '), 5), kWaitsForTheCloud.section(QLatin1Char('|'), 1));
    QVERIFY2(done(cashier, QStringLiteral("sell P1 1 CUS-1 1000")), qPrintable(error));

    // Her device is started again before the server is back.
    cashier.stop();
    QVERIFY2(cashier.start(&error), qPrintable(error));
    QVERIFY2(done(cashier, QStringLiteral("restore")), qPrintable(error));
    QCOMPARE(cashier.ask(QStringLiteral("header"), &error), QStringLiteral("OK header ") + kWaitsForTheCloud);

    QVERIFY2(standin.start({QStringLiteral("--data"), serverData, QStringLiteral("--port"), QString::number(port)}),
             qPrintable(standin.errorString()));
    QCOMPARE(standin.port(), port);
    // Her first sync once it answers signs her in and syncs; the owner's then brings her sale.
    QCOMPARE(cashier.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QCOMPARE(cashier.ask(QStringLiteral("header"), &error), QStringLiteral("OK header -"));
    QCOMPARE(owner.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    for (ShopTill* device : {&owner, &cashier}) {
        QCOMPARE(device->ask(QStringLiteral("rows SELECT COUNT(*) FROM sales"), &error), QStringLiteral("ROWS [\"2\"]"));
        QCOMPARE(productStock(*device, &error), QStringLiteral("8.000"));
        QCOMPARE(device->ask(QStringLiteral("stockcheck"), &error), QStringLiteral("OK stockcheck 0 -"));
    }

    // Started again, she is online at once.
    cashier.stop();
    QVERIFY2(cashier.start(&error) && done(cashier, QStringLiteral("restore")), qPrintable(error));
    QCOMPARE(cashier.ask(QStringLiteral("header"), &error), QStringLiteral("OK header -"));
    QCOMPARE(cashier.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
}

ORVANE_TEST_MAIN(TestOfflineSignIn)
#include "tst_offlinesignin.moc"
