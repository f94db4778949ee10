// A branch transfer received on two devices before they sync is received once. The owner
// sends North (NRT) two of P2 (cost 1,200) and two of P1 (cost 600) from the main branch,
// which held ten of each: the shop's stock is worth 10 x 600 + 10 x 1,200 = 18,000 before and
// after, whatever is received where. The owner, in North's view, and North's manager then
// each receive both transfers apart, the manager only one of the two P1: on every device and
// on the server North holds 2 of each (main 8 of each), what each transfer's line holds as
// received never exceeds what was sent, and each transfer's two receipts are one meeting,
// listed on every device of the branch (the owner's, the manager's and the cashier's) until
// the owner closes it.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const double kP1Cost = 600;
const double kP2Cost = 1200;

// The product's stock in the branch as the device's digest reads it ("P1|2.000").
QString stockOf(ShopTill& device, const QString& branch, const QString& sku)
{
    QString error;
    for (const QJsonValue& v : device.json(QStringLiteral("digest ") + branch, &error).toObject().value(QStringLiteral("stock")).toArray()) {
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
            return v.toString().section(QLatin1Char('|'), 1, 1);
    }
    return QStringLiteral("none: ") + error;
}

// The transfer's status and its one line, "status sku|sent|received|damaged|short".
QString transferOn(ShopTill& device, const QString& number)
{
    const QJsonObject d =
        QJsonDocument::fromJson(device.ask(QStringLiteral("received ") + number).section(QLatin1Char(' '), 2).toUtf8()).object();
    QStringList lines;
    for (const QJsonValue& v : d.value(QStringLiteral("lines")).toArray())
        lines << v.toString();
    return d.value(QStringLiteral("status")).toString() + QLatin1Char(' ') + lines.join(QLatin1Char(','));
}

// The transfers listed in the Sync Conflicts list, by number.
QStringList meetingsOn(ShopTill& device)
{
    QString error;
    QStringList out;
    for (const QJsonValue& v : device.json(QStringLiteral("conflicts"), &error).toArray()) {
        const QJsonObject e = v.toObject();
        out << e.value(QStringLiteral("type")).toString() + QLatin1Char(' ') + e.value(QStringLiteral("record")).toString();
    }
    out.sort();
    return out;
}

struct ServerStock
{
    QHash<QString, double> qty; // "<branch uuid>|<sku>"
    double value = 0;
    QHash<QString, QString> transfers; // number -> "status sku|sent|received|damaged|short"
};

double signedMovement(const QJsonObject& m)
{
    const QString kind = m.value(QStringLiteral("movement")).toString().toUpper();
    const double qty = m.value(QStringLiteral("qty")).toVariant().toDouble();
    return kind == QLatin1String("OUT") ? -std::fabs(qty) : kind == QLatin1String("IN") ? std::fabs(qty) : qty;
}

ServerStock serverStock(CloudStandin& standin, qint64 business)
{
    ServerStock s;
    for (const QJsonValue& v :
         standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
             .value(QStringLiteral("records"))
             .toArray()) {
        const QJsonObject r = v.toObject();
        const QJsonObject p = r.value(QStringLiteral("payload")).toObject();
        if (r.value(QStringLiteral("deleted")).toBool())
            continue;
        const QString type = r.value(QStringLiteral("record_type")).toString();
        if (type == QLatin1String("stock_movement") || type == QLatin1String("stock_movements")) {
            const QString sku = p.value(QStringLiteral("item_sku")).toString();
            const double moved = signedMovement(p);
            s.qty[p.value(QStringLiteral("branch_uuid")).toString() + QLatin1Char('|') + sku] += moved;
            s.value += moved * (sku == QLatin1String("P1") ? kP1Cost : kP2Cost);
        } else if (type == QLatin1String("stock_transfers")) {
            QStringList lines;
            for (const QJsonValue& l : p.value(QStringLiteral("lines")).toArray()) {
                const QJsonObject line = l.toObject();
                lines << QStringLiteral("%1|%2|%3|%4|%5")
                             .arg(line.value(QStringLiteral("item_sku")).toString())
                             .arg(line.value(QStringLiteral("qty")).toDouble(), 0, 'f', 3)
                             .arg(line.value(QStringLiteral("received_qty")).toDouble(), 0, 'f', 3)
                             .arg(line.value(QStringLiteral("damaged_qty")).toDouble(), 0, 'f', 3)
                             .arg(line.value(QStringLiteral("shortage_qty")).toDouble(), 0, 'f', 3);
            }
            s.transfers.insert(r.value(QStringLiteral("record_id")).toString(),
                               p.value(QStringLiteral("status")).toString() + QLatin1Char(' ') + lines.join(QLatin1Char(',')));
        }
    }
    return s;
}

} // namespace

class TestTransferReceipts : public QObject
{
    Q_OBJECT

private slots:
    void aTransferReceivedOnTwoDevicesApartIsReceivedOnce();
};

void TestTransferReceipts::aTransferReceivedOnTwoDevicesApartIsReceivedOnce()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill manager(standin.baseUrl(), folders.filePath(QStringLiteral("manager")), QStringLiteral("manager"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    QString error;
    QVERIFY2(owner.start(&error) && manager.start(&error) && cashier.start(&error), qPrintable(error));
    for (const char* step : {"setup owner@north.test password1 Rahman_Telecom 01711000000 Mirpur_Road", "stock",
                             "branch North NRT", "use NRT", "hire manager@north.test password1 manager mitu",
                             "assign manager@north.test NRT default", "hire cashier@north.test password1 cashier rina",
                             "assign cashier@north.test NRT default", "use main"})
        QVERIFY2(!owner.ask(QLatin1String(step)).isEmpty(), step);
    const QString t1 = owner.ask(QStringLiteral("send P2 2 NRT")).section(QLatin1Char(' '), 2, 2);
    const QString t2 = owner.ask(QStringLiteral("send P1 2 NRT")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!t1.isEmpty() && !t2.isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!manager.ask(QStringLiteral("signin manager@north.test password1")).isEmpty());
    QVERIFY(!cashier.ask(QStringLiteral("signin cashier@north.test password1")).isEmpty());
    const QList<ShopTill*> all{&owner, &manager, &cashier};
    const auto syncAll = [&](int rounds) {
        for (int r = 0; r < rounds; ++r) {
            for (ShopTill* device : all)
                device->ask(QStringLiteral("sync"));
        }
    };
    syncAll(2);
    for (ShopTill* device : {&owner, &manager})
        QCOMPARE(transferOn(*device, t1), QStringLiteral("InTransit P2|2.000|0.000|0.000|0.000"));

    // Apart: both receive both transfers, the manager one P1 of the two.
    QVERIFY(owner.ask(QStringLiteral("use NRT")).startsWith(QLatin1String("OK")));
    for (const QString& step : {QStringLiteral("receive %1 P2 2").arg(t1), QStringLiteral("receive %1 P1 2").arg(t2)})
        QVERIFY2(owner.ask(step).startsWith(QLatin1String("OK")), qPrintable(step));
    for (const QString& step : {QStringLiteral("receive %1 P2 2").arg(t1), QStringLiteral("receive %1 P1 1").arg(t2)})
        QVERIFY2(manager.ask(step).startsWith(QLatin1String("OK")), qPrintable(step));
    syncAll(3);

    // Once on every device, and on the server.
    const QStringList listed{QStringLiteral("stock_transfers ") + t1, QStringLiteral("stock_transfers ") + t2};
    for (ShopTill* device : all) {
        const QByteArray who = device->name.toUtf8();
        QVERIFY2(stockOf(*device, QStringLiteral("NRT"), QStringLiteral("P2")) == QLatin1String("2.000"),
                 who + " P2 " + stockOf(*device, QStringLiteral("NRT"), QStringLiteral("P2")).toUtf8());
        QVERIFY2(stockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")) == QLatin1String("2.000"),
                 who + " P1 " + stockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")).toUtf8());
        QCOMPARE(transferOn(*device, t1), QStringLiteral("Received P2|2.000|2.000|0.000|0.000"));
        QCOMPARE(transferOn(*device, t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));
        QCOMPARE(meetingsOn(*device), listed);
        QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QVERIFY2(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")), who);
    }
    // The manager's device offers nothing more to receive.
    QVERIFY(manager.ask(QStringLiteral("receive %1 P1 1").arg(t2), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("current status (Received)")), qPrintable(error));
    for (const char* branch : {"main"}) {
        QCOMPARE(stockOf(owner, QLatin1String(branch), QStringLiteral("P1")), QStringLiteral("8.000"));
        QCOMPARE(stockOf(owner, QLatin1String(branch), QStringLiteral("P2")), QStringLiteral("8.000"));
    }
    QCOMPARE(owner.ask(QStringLiteral("stockvalue")), QStringLiteral("OK stockvalue 18000.00"));
    const qint64 business = owner.ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    ServerStock server = serverStock(standin, business);
    QCOMPARE(server.value, 18000.0);
    double north = 0;
    for (auto it = server.qty.cbegin(); it != server.qty.cend(); ++it) {
        if (std::fabs(it.value() - 8) > 1e-6)
            north += it.value();
    }
    QCOMPARE(north, 4.0); // 2 of P2 and 2 of P1 in North, 8 of each in main
    QCOMPARE(server.transfers.value(t1), QStringLiteral("Received P2|2.000|2.000|0.000|0.000"));
    QCOMPARE(server.transfers.value(t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));

    // The owner keeps what stands of the first and the receipt set aside of the second: the
    // meetings close everywhere, and the figures stay.
    QVERIFY(owner.ask(QStringLiteral("resolve %1 remote").arg(t1)).startsWith(QLatin1String("OK")));
    QVERIFY(owner.ask(QStringLiteral("resolve %1 local").arg(t2)).startsWith(QLatin1String("OK")));
    syncAll(3);
    for (ShopTill* device : all) {
        QCOMPARE(meetingsOn(*device), QStringList());
        QCOMPARE(stockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")), QStringLiteral("2.000"));
        QCOMPARE(stockOf(*device, QStringLiteral("NRT"), QStringLiteral("P2")), QStringLiteral("2.000"));
        QCOMPARE(transferOn(*device, t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));
        QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
    }
    QCOMPARE(owner.ask(QStringLiteral("stockvalue")), QStringLiteral("OK stockvalue 18000.00"));
    server = serverStock(standin, business);
    QCOMPARE(server.value, 18000.0);
    QCOMPARE(server.transfers.value(t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));
}

ORVANE_TEST_GUILESS_MAIN(TestTransferReceipts)
#include "tst_transferreceipts.moc"
