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
#include <memory>

namespace {

const double kReceiptP1Cost = 600;
const double kReceiptP2Cost = 1200;

// The product's stock in the branch as the device's digest reads it ("P1|2.000").
QString northStockOf(ShopTill& device, const QString& branch, const QString& sku)
{
    QString error;
    for (const QJsonValue& v : device.json(QStringLiteral("digest ") + branch, &error).toObject().value(QStringLiteral("stock")).toArray()) {
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
            return v.toString().section(QLatin1Char('|'), 1, 1);
    }
    return QStringLiteral("none: ") + error;
}

// The transfer's status and its one line, "status sku|sent|received|damaged|short".
QString transferLinesOn(ShopTill& device, const QString& number)
{
    const QJsonObject d =
        QJsonDocument::fromJson(device.ask(QStringLiteral("received ") + number).section(QLatin1Char(' '), 2).toUtf8()).object();
    QStringList lines;
    for (const QJsonValue& v : d.value(QStringLiteral("lines")).toArray())
        lines << v.toString();
    return d.value(QStringLiteral("status")).toString() + QLatin1Char(' ') + lines.join(QLatin1Char(','));
}

// The transfers listed in the Sync Conflicts list, by number.
QStringList listedMeetingsOn(ShopTill& device)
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

struct ReceiptServerStock
{
    QHash<QString, double> qty; // "<branch uuid>|<sku>"
    double value = 0;
    QHash<QString, QString> transfers; // number -> "status sku|sent|received|damaged|short"
};

double receiptMovementQty(const QJsonObject& m)
{
    const QString kind = m.value(QStringLiteral("movement")).toString().toUpper();
    const double qty = m.value(QStringLiteral("qty")).toVariant().toDouble();
    return kind == QLatin1String("OUT") ? -std::fabs(qty) : kind == QLatin1String("IN") ? std::fabs(qty) : qty;
}

ReceiptServerStock serverReceiptStock(CloudStandin& standin, qint64 business)
{
    ReceiptServerStock s;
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
            const double moved = receiptMovementQty(p);
            s.qty[p.value(QStringLiteral("branch_uuid")).toString() + QLatin1Char('|') + sku] += moved;
            s.value += moved * (sku == QLatin1String("P1") ? kReceiptP1Cost : kReceiptP2Cost);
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
    void theOwnersChoiceOfTheReceiptSetAsideMovesItsStock();
};

// The owner's shop with the branch North, its manager and its cashier on devices of their
// own, and transfers sent there from the main branch (`sends`: "<sku> <qty>" each) that every
// device holds in transit.
struct NorthShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> owner, manager, cashier;
    QStringList transfers;
    QString error;

    bool open(const QStringList& sends)
    {
        if (!standin.start() || !folders.isValid()) {
            error = standin.errorString();
            return false;
        }
        owner = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
        manager = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("manager")),
                                             QStringLiteral("manager"));
        cashier = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")),
                                             QStringLiteral("cashier"));
        if (!owner->start(&error) || !manager->start(&error) || !cashier->start(&error))
            return false;
        for (const char* step : {"setup owner@north.test password1 Rahman_Telecom 01711000000 Mirpur_Road", "stock",
                                 "branch North NRT", "use NRT", "hire manager@north.test password1 manager mitu",
                                 "assign manager@north.test NRT default", "hire cashier@north.test password1 cashier rina",
                                 "assign cashier@north.test NRT default", "use main"}) {
            if (owner->ask(QLatin1String(step), &error).isEmpty())
                return false;
        }
        for (const QString& send : sends) {
            const QString number = owner->ask(QStringLiteral("send %1 NRT").arg(send), &error).section(QLatin1Char(' '), 2, 2);
            if (number.isEmpty())
                return false;
            transfers << number;
        }
        if (owner->ask(QStringLiteral("sync"), &error).isEmpty()
            || manager->ask(QStringLiteral("signin manager@north.test password1"), &error).isEmpty()
            || cashier->ask(QStringLiteral("signin cashier@north.test password1"), &error).isEmpty())
            return false;
        syncAll(2);
        return owner->ask(QStringLiteral("use NRT"), &error).startsWith(QLatin1String("OK"));
    }

    QList<ShopTill*> all() const { return {owner.get(), manager.get(), cashier.get()}; }

    void syncAll(int rounds)
    {
        for (int r = 0; r < rounds; ++r) {
            for (ShopTill* device : all())
                device->ask(QStringLiteral("sync"));
        }
    }

    qint64 business() { return owner->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong(); }
};

void TestTransferReceipts::aTransferReceivedOnTwoDevicesApartIsReceivedOnce()
{
    NorthShop shop;
    QVERIFY2(shop.open({QStringLiteral("P2 2"), QStringLiteral("P1 2")}), qPrintable(shop.error));
    ShopTill& owner = *shop.owner;
    ShopTill& manager = *shop.manager;
    CloudStandin& standin = shop.standin;
    const QString t1 = shop.transfers.value(0);
    const QString t2 = shop.transfers.value(1);
    const QList<ShopTill*> all = shop.all();
    QString error;
    const auto syncAll = [&shop](int rounds) { shop.syncAll(rounds); };
    for (ShopTill* device : {&owner, &manager})
        QCOMPARE(transferLinesOn(*device, t1), QStringLiteral("InTransit P2|2.000|0.000|0.000|0.000"));

    // Apart: both receive both transfers, the manager one P1 of the two.
    for (const QString& step : {QStringLiteral("receive %1 P2 2").arg(t1), QStringLiteral("receive %1 P1 2").arg(t2)})
        QVERIFY2(owner.ask(step).startsWith(QLatin1String("OK")), qPrintable(step));
    for (const QString& step : {QStringLiteral("receive %1 P2 2").arg(t1), QStringLiteral("receive %1 P1 1").arg(t2)})
        QVERIFY2(manager.ask(step).startsWith(QLatin1String("OK")), qPrintable(step));
    syncAll(3);

    // Once on every device, and on the server.
    const QStringList listed{QStringLiteral("stock_transfers ") + t1, QStringLiteral("stock_transfers ") + t2};
    for (ShopTill* device : all) {
        const QByteArray who = device->name.toUtf8();
        QVERIFY2(northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P2")) == QLatin1String("2.000"),
                 who + " P2 " + northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P2")).toUtf8());
        QVERIFY2(northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")) == QLatin1String("2.000"),
                 who + " P1 " + northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")).toUtf8());
        QCOMPARE(transferLinesOn(*device, t1), QStringLiteral("Received P2|2.000|2.000|0.000|0.000"));
        QCOMPARE(transferLinesOn(*device, t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));
        QCOMPARE(listedMeetingsOn(*device), listed);
        QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QVERIFY2(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")), who);
    }
    // The manager's device offers nothing more to receive.
    QVERIFY(manager.ask(QStringLiteral("receive %1 P1 1").arg(t2), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("current status (Received)")), qPrintable(error));
    for (const char* branch : {"main"}) {
        QCOMPARE(northStockOf(owner, QLatin1String(branch), QStringLiteral("P1")), QStringLiteral("8.000"));
        QCOMPARE(northStockOf(owner, QLatin1String(branch), QStringLiteral("P2")), QStringLiteral("8.000"));
    }
    QCOMPARE(owner.ask(QStringLiteral("stockvalue")), QStringLiteral("OK stockvalue 18000.00"));
    const qint64 business = shop.business();
    ReceiptServerStock server = serverReceiptStock(standin, business);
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
        QCOMPARE(listedMeetingsOn(*device), QStringList());
        QCOMPARE(northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")), QStringLiteral("2.000"));
        QCOMPARE(northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P2")), QStringLiteral("2.000"));
        QCOMPARE(transferLinesOn(*device, t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));
        QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
    }
    QCOMPARE(owner.ask(QStringLiteral("stockvalue")), QStringLiteral("OK stockvalue 18000.00"));
    server = serverReceiptStock(standin, business);
    QCOMPARE(server.value, 18000.0);
    QCOMPARE(server.transfers.value(t2), QStringLiteral("Received P1|2.000|2.000|0.000|0.000"));
}

// Two of P1 sent North; apart, the owner receives both in good order and the manager one good
// and one damaged. Whichever was made first stands (the other is set aside, its good units
// taken back by its own device): North holds 2 with nothing lost, or 1 with one damaged
// (600 written off). The owner then keeps the receipt set aside: it stands instead, each
// device moving the stock of its own receipt, and North holds what that receipt says on
// every device and on the server.
void TestTransferReceipts::theOwnersChoiceOfTheReceiptSetAsideMovesItsStock()
{
    NorthShop shop;
    QVERIFY2(shop.open({QStringLiteral("P1 2")}), qPrintable(shop.error));
    const QString t = shop.transfers.value(0);
    QVERIFY(shop.owner->ask(QStringLiteral("receive %1 P1 2").arg(t)).startsWith(QLatin1String("OK")));
    QVERIFY(shop.manager->ask(QStringLiteral("receive %1 P1 1 1").arg(t)).startsWith(QLatin1String("OK")));
    shop.syncAll(3);

    const QString allGood = QStringLiteral("Received P1|2.000|2.000|0.000|0.000");
    const QString oneDamaged = QStringLiteral("Received P1|2.000|1.000|1.000|0.000");
    const QString first = transferLinesOn(*shop.owner, t);
    QVERIFY2(first == allGood || first == oneDamaged, qPrintable(first));
    const auto holdsOnEveryDevice = [&](const QString& expected, const QString& stock, const QStringList& listed) {
        for (ShopTill* device : shop.all()) {
            const QByteArray who = device->name.toUtf8();
            QVERIFY2(transferLinesOn(*device, t) == expected, who + ' ' + transferLinesOn(*device, t).toUtf8());
            QVERIFY2(northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")) == stock,
                     who + " P1 " + northStockOf(*device, QStringLiteral("NRT"), QStringLiteral("P1")).toUtf8());
            QCOMPARE(listedMeetingsOn(*device), listed);
            QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        }
        const ReceiptServerStock server = serverReceiptStock(shop.standin, shop.business());
        QCOMPARE(server.transfers.value(t), expected);
        // 10 of each at the start, less what reached nobody.
        QCOMPARE(server.value, 18000.0 - (expected == oneDamaged ? kReceiptP1Cost : 0.0));
    };
    holdsOnEveryDevice(first, first == allGood ? QStringLiteral("2.000") : QStringLiteral("1.000"),
                       {QStringLiteral("stock_transfers ") + t});

    QVERIFY(shop.owner->ask(QStringLiteral("resolve %1 local").arg(t)).startsWith(QLatin1String("OK")));
    shop.syncAll(3);
    const QString chosen = first == allGood ? oneDamaged : allGood;
    holdsOnEveryDevice(chosen, chosen == allGood ? QStringLiteral("2.000") : QStringLiteral("1.000"), {});
    QCOMPARE(shop.owner->ask(QStringLiteral("stockvalue")),
             QStringLiteral("OK stockvalue %1").arg(chosen == allGood ? QStringLiteral("18000.00") : QStringLiteral("17400.00")));
}

ORVANE_TEST_GUILESS_MAIN(TestTransferReceipts)
#include "tst_transferreceipts.moc"
