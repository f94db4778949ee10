// A member cannot take the numbers another device gives. A member of each built-in role that
// may make sales, with her own token and a device of her own, pushes to the local server the
// invoice the owner's device numbers next, MAIN's first invoice, the same under the owner's
// device id, and a sale of her own whose payload names the owner's number; she registers the
// owner's device id as hers. Each is refused and named; her own numbers are taken. The owner's
// next paid sale then keeps its number, her till and her stock, on her device and the server,
// with nothing listed. The owner's device is its own program process, against the stand-in.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include "cloud/apiclient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <optional>

class TestMemberNumbers : public QObject
{
    Q_OBJECT

private slots:
    void aMemberTakesNoNumberOfAnotherDevice_data();
    void aMemberTakesNoNumberOfAnotherDevice();
};

namespace {

struct OwnersShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> owner;
    std::optional<TestEnvironment> env; // the member's own client, in this process
    QString error;

    bool open()
    {
        if (!standin.start()) {
            error = standin.errorString();
            return false;
        }
        owner = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("owner")),
                                           QStringLiteral("owner"));
        if (!owner->start(&error))
            return false;
        for (const char* step : {"setup owner@numbers.test password1 Corner_Shop 01711000000 Dhaka", "stock",
                                 "branch Station STN", "transfer P1 4 STN", "use STN", "sell P1 1 CUS-1 1000", "sync"}) {
            if (owner->ask(QLatin1String(step), &error).isEmpty()) {
                error = QLatin1String(step) + QStringLiteral(": ") + error;
                return false;
            }
        }
        return true;
    }
    QJsonObject digest()
    {
        QString why;
        return owner->json(QStringLiteral("digest STN"), &why).toObject();
    }
    QString till()
    {
        for (const QJsonValue& v : digest()[QStringLiteral("accounts")].toArray())
            if (v.toString().startsWith(QLatin1String("Station Cash|")))
                return v.toString().section(QLatin1Char('|'), 1);
        return QStringLiteral("none");
    }
    QString stock(const QString& sku)
    {
        for (const QJsonValue& v : digest()[QStringLiteral("stock")].toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
                return v.toString().section(QLatin1Char('|'), 1);
        return QStringLiteral("none");
    }
    QString rows(const QString& select)
    {
        QString why;
        return compactJson(owner->json(QStringLiteral("rows ") + select, &why));
    }
    QJsonObject serverRecord(qint64 business, const QString& type, const QString& id)
    {
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            if (v[QStringLiteral("record_type")].toString() == type && v[QStringLiteral("record_id")].toString() == id)
                return v.toObject();
        }
        return {};
    }
};

// A paid sale of one P1 in the branch, as a device sends it.
QVariantMap saleRecord(const QString& id, const QString& branchUuid, const QString& payloadNumber = QString())
{
    const QVariantMap payload{
        {QStringLiteral("sale_id"), payloadNumber.isEmpty() ? id : payloadNumber},
        {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
        {QStringLiteral("sale_date"), QStringLiteral("2026-12-30 10:00:00")},
        {QStringLiteral("branch_uuid"), branchUuid},
        {QStringLiteral("subtotal"), 1000},
        {QStringLiteral("total"), 1000},
        {QStringLiteral("paid"), 0},
        {QStringLiteral("lines"),
         QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("P1")}, {QStringLiteral("item_name"), QStringLiteral("Phone 1")},
                                  {QStringLiteral("qty"), 1}, {QStringLiteral("unit_price"), 1000},
                                  {QStringLiteral("line_total"), 1000}}}}};
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), QStringLiteral("sales")},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), QStringLiteral("create")},
            {QStringLiteral("payload"), payload}};
}

} // namespace

void TestMemberNumbers::aMemberTakesNoNumberOfAnotherDevice_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("cashier") << "cashier";
    QTest::newRow("waiter") << "waiter";
    QTest::newRow("manager") << "manager";
    QTest::newRow("sales manager") << "sales_manager";
}

void TestMemberNumbers::aMemberTakesNoNumberOfAnotherDevice()
{
    QFETCH(QString, role);
    OwnersShop shop;
    QVERIFY2(shop.open(), qPrintable(shop.error));
    QString error;
    QVERIFY2(!shop.owner->ask(QStringLiteral("hire rina@numbers.test staff1234 %1").arg(role), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(!shop.owner->ask(QStringLiteral("sync")).isEmpty());
    const QString stationUuid =
        shop.rows(QStringLiteral("SELECT branch_uuid FROM branches WHERE code='STN'")).remove(QRegularExpression(QStringLiteral("[\\[\\]\"]")));
    QVERIFY(!stationUuid.isEmpty());
    const QString tillBefore = shop.till();
    const QString stockBefore = shop.stock(QStringLiteral("P1"));

    // The member's own client: her token, a device of her own.
    shop.env.emplace();
    ApiClient& api = ApiClient::instance();
    api.configure(shop.standin.baseUrl(), 10000, QString());
    api.setDeviceUuid(QStringLiteral("member-device"));
    QVERIFY2(api.login(QStringLiteral("rina@numbers.test"), QStringLiteral("staff1234")), qPrintable(api.lastError()));
    const qint64 business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QString code;
    QVERIFY2(api.registerDevice(business, QStringLiteral("Rina's phone"), QStringLiteral("desktop"), &code),
             qPrintable(api.lastError()));
    QCOMPARE(code, QStringLiteral("D2"));
    // The owner's device id, as every pulled record of it names it.
    QList<QVariantMap> pulled;
    qint64 next = 0;
    bool more = false;
    qint64 serverMax = 0;
    QVERIFY2(api.pullRecords(business, 0, 500, &pulled, &next, &more, true, &serverMax), qPrintable(api.lastError()));
    QString ownersDevice;
    for (const QVariantMap& r : std::as_const(pulled))
        if (r.value(QStringLiteral("record_id")).toString() == QLatin1String("STN-D-INV-00001"))
            ownersDevice = r.value(QStringLiteral("device_uuid")).toString();
    QVERIFY(!ownersDevice.isEmpty());

    const auto push = [&](const QVariantMap& record, QString* named) {
        QList<QVariantMap> acked, conflicts, refused;
        if (!api.pushRecords(business, {record}, &acked, &conflicts, &refused))
            return QStringLiteral("failed: ") + api.lastError();
        if (!refused.isEmpty()) {
            *named = refused.first().value(QStringLiteral("message")).toString();
            return QStringLiteral("refused ") + refused.first().value(QStringLiteral("needs")).toString();
        }
        return acked.isEmpty() ? QStringLiteral("conflict") : QStringLiteral("taken");
    };
    // What the server answered each push, read once the owner's device has had its say.
    QStringList answers;
    QString named;
    const auto tryPush = [&](const char* what, const QVariantMap& record) {
        answers << QLatin1String(what) + QStringLiteral(": ") + push(record, &named);
    };
    // The owner's next invoice in the branch, and MAIN's first.
    tryPush("the owner's next", saleRecord(QStringLiteral("STN-D-INV-00002"), stationUuid));
    const QString namedCode = named;
    tryPush("MAIN's first", saleRecord(QStringLiteral("D-INV-00001"), stationUuid));
    // Her own number, its payload naming the owner's.
    tryPush("a payload naming the owner's",
            saleRecord(QStringLiteral("STN-D2-INV-00001"), stationUuid, QStringLiteral("STN-D-INV-00002")));
    // The owner's device id named in her push, and registered as hers.
    api.setDeviceUuid(ownersDevice);
    tryPush("under the owner's device", saleRecord(QStringLiteral("STN-D-INV-00003"), stationUuid));
    const bool registered = api.registerDevice(business, QStringLiteral("Owner's PC"), QStringLiteral("desktop"), &code);
    const int registerStatus = api.lastHttpStatus();
    tryPush("after registering it", saleRecord(QStringLiteral("STN-D-INV-00003"), stationUuid));
    // Under her own device's code the sale is hers to make.
    api.setDeviceUuid(QStringLiteral("member-device"));
    tryPush("her own", saleRecord(QStringLiteral("STN-D2-INV-00001"), stationUuid));

    // The owner's next paid sale keeps its number, its money and its stock.
    QCOMPARE(shop.owner->ask(QStringLiteral("sell P1 1 CUS-1 1000")), QStringLiteral("OK sell STN-D-INV-00002"));
    QString synced;
    for (int round = 0; round < 2; ++round)
        synced = shop.owner->ask(QStringLiteral("sync"));
    QCOMPARE(shop.till(), QString::number(tillBefore.toDouble() + 1000, 'f', 2));
    QCOMPARE(shop.stock(QStringLiteral("P1")), QString::number(stockBefore.toDouble() - 1, 'f', 3));
    QString why;
    QCOMPARE(shop.owner->json(QStringLiteral("conflicts"), &why).toArray(), QJsonArray());
    QVERIFY2(synced.startsWith(QLatin1String("OK sync 1 0 0")), qPrintable(synced));
    QCOMPARE(shop.rows(QStringLiteral("SELECT sale_id || '|' || printf('%.2f', total) || '|' || printf('%.2f', paid) FROM "
                                      "sales WHERE sale_id LIKE 'STN-D-INV-%' ORDER BY sale_id")),
             QStringLiteral("[\"STN-D-INV-00001|1000.00|1000.00\",\"STN-D-INV-00002|1000.00|1000.00\"]"));
    for (const char* number : {"STN-D-INV-00002", "D-INV-00001", "STN-D-INV-00003"}) {
        const QJsonObject held = shop.serverRecord(business, QStringLiteral("sales"), QLatin1String(number));
        if (qstrcmp(number, "STN-D-INV-00002") == 0) {
            QCOMPARE(held[QStringLiteral("payload")][QStringLiteral("paid")].toDouble(), 1000.0);
            QCOMPARE(held[QStringLiteral("payload")][QStringLiteral("customer_id")].toString(), QStringLiteral("CUS-1"));
        } else {
            QVERIFY2(held.isEmpty(), number);
        }
    }
    QCOMPARE(answers, (QStringList{QStringLiteral("the owner's next: refused device_code"),
                                   QStringLiteral("MAIN's first: refused device_code"),
                                   QStringLiteral("a payload naming the owner's: refused device_code"),
                                   QStringLiteral("under the owner's device: refused device_code"),
                                   QStringLiteral("after registering it: refused device_code"),
                                   QStringLiteral("her own: taken")}));
    QVERIFY2(namedCode.contains(QLatin1String("device code D,")), qPrintable(namedCode));
    QVERIFY(!registered);
    QCOMPARE(registerStatus, 403);
}

ORVANE_TEST_GUILESS_MAIN(TestMemberNumbers)
#include "tst_membernumbers.moc"
