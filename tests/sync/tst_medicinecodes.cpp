// A new medicine's item code is its product's identity on every device of the shop (and its
// SKU when none is typed). Two devices that each make a medicine while apart give them codes
// of their own, drawn with each device's code as the numbering rules draw what travels: both
// medicines reach every device, a fresh one too, each under its own code.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

class TestMedicineCodes : public QObject
{
    Q_OBJECT

private slots:
    void twoDevicesMakeAMedicineEach();
};

namespace {

bool synced(ShopTill& device)
{
    const QString answer = device.ask(QStringLiteral("sync"));
    if (answer.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0"))
        return true;
    qWarning().noquote() << device.name << answer << device.ask(QStringLiteral("unsent"));
    return false;
}

// "<sku>|<item code>" of every medicine the device holds, by SKU.
QString medicines(ShopTill& device)
{
    QString error;
    return compactJson(device.json(
        QStringLiteral("rows SELECT sku, item_code FROM items WHERE item_type='Medicine' ORDER BY sku"), &error));
}

} // namespace

void TestMedicineCodes::twoDevicesMakeAMedicineEach()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill buyer(standin.baseUrl(), folders.filePath(QStringLiteral("buyer")), QStringLiteral("buyer"));
    ShopTill viewer(standin.baseUrl(), folders.filePath(QStringLiteral("viewer")), QStringLiteral("viewer"));
    QString error;
    for (ShopTill* device : {&owner, &buyer, &viewer})
        QVERIFY2(device->start(&error), qPrintable(error));

    for (const char* command : {"setup owner@med.test password1 Lazz_Pharma 01711000000 Mirpur_Road en Pharmacy",
                                "hire buyer@med.test password1 purchase_manager buyer",
                                "hire viewer@med.test password1 viewer viewer"})
        QVERIFY2(owner.ask(QLatin1String(command)).startsWith(QLatin1String("OK ")), command);
    QVERIFY(synced(owner));
    QVERIFY(buyer.ask(QStringLiteral("signin buyer@med.test password1")).startsWith(QLatin1String("OK signin")));
    QVERIFY(synced(buyer));

    // Made apart, each on its own device, neither knowing the other's.
    const QString napa = owner.ask(QStringLiteral("newmedicine NAPA 2"));
    const QString seclo = buyer.ask(QStringLiteral("newmedicine SECLO 5"));
    QVERIFY2(napa.startsWith(QLatin1String("OK newmedicine MED-")), qPrintable(napa));
    QVERIFY2(seclo.startsWith(QLatin1String("OK newmedicine MED-")), qPrintable(seclo));
    const QString napaCode = napa.section(QLatin1Char(' '), 2, 2);
    const QString secloCode = seclo.section(QLatin1Char(' '), 2, 2);
    QVERIFY2(napaCode != secloCode, qPrintable(napaCode));

    QVERIFY(synced(owner));
    QVERIFY(synced(buyer));
    QVERIFY(synced(owner));
    const QString both = QStringLiteral("[\"NAPA|%1\",\"SECLO|%2\"]").arg(napaCode, secloCode);
    QCOMPARE(medicines(owner), both);
    QCOMPARE(medicines(buyer), both);
    // What the server holds of them: a fresh device gets both.
    QVERIFY(viewer.ask(QStringLiteral("signin viewer@med.test password1")).startsWith(QLatin1String("OK signin")));
    QVERIFY(synced(viewer));
    QCOMPARE(medicines(viewer), both);
}

ORVANE_TEST_GUILESS_MAIN(TestMedicineCodes)
#include "tst_medicinecodes.moc"
