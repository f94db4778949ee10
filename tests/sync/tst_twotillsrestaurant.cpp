// Two and three devices of one restaurant change one order while apart, each its own program
// process on one loopback server, working through the calls the restaurant page makes. After
// they sync, every device and the server hold what the order's records make: a paid order
// stands with its sale and its money whatever a cancel made apart says (the meeting listed on
// every device for the owner), and dishes added on one device to an order merged on another
// all end on the bill that took the merge.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

class TestTwoTillsRestaurant : public QObject
{
    Q_OBJECT

private slots:
    void aPaidOrderStandsOverACancelMadeApart_data();
    void aPaidOrderStandsOverACancelMadeApart();
    void aPaidOrderStandsOnThreeDevices();
    void dishesAddedApartToOrdersMerged_data();
    void dishesAddedApartToOrdersMerged();
    void dishesAddedOnThreeDevicesToOrdersMerged();
    void anOrderBilledOnTwoDevicesApart_data();
    void anOrderBilledOnTwoDevicesApart();
    void anOrderCancelledWhileMergedApart_data();
    void anOrderCancelledWhileMergedApart();
    void theBilledDishReturnedOnTwoDevicesApart();
    void aDishChangedWhileItsOrderIsMergedOrSplit_data();
    void aDishChangedWhileItsOrderIsMergedOrSplit();
};

namespace {

// Devices of one owner on one server: the restaurant set up on the first (a till of 1,000 and
// a dish of 250), the others signed in to it and holding the dish.
struct RestaurantTills
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::vector<std::unique_ptr<ShopTill>> tills;
    QString error;

    bool start(int devices)
    {
        if (!standin.start() || !folders.isValid())
            return false;
        for (int i = 0; i < devices; ++i) {
            const QString name = QString(QLatin1Char('A' + i));
            tills.push_back(std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(name), name));
            if (!tills.back()->start(&error))
                return false;
        }
        if (ask(0, QStringLiteral("setup owner@kitchen.test password1 Dhaka_Kacchi 01711000000 Dhaka")).isEmpty()
            || ask(0, QStringLiteral("stock")).isEmpty() || ask(0, QStringLiteral("dish DISH 250")) != QLatin1String("OK dish")
            || ask(0, QStringLiteral("sync")).isEmpty())
            return false;
        for (size_t i = 1; i < tills.size(); ++i)
            if (ask(int(i), QStringLiteral("signin owner@kitchen.test password1")).isEmpty())
                return false;
        syncAll(2);
        return true;
    }
    ShopTill& till(int i) { return *tills.at(size_t(i)); }
    int count() const { return int(tills.size()); }
    QString ask(int i, const QString& command) { return till(i).ask(command); }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
    void online() { standin.clearFaults(); }
    QStringList syncAll(int rounds)
    {
        QStringList last;
        for (int r = 0; r < rounds; ++r) {
            last.clear();
            for (const auto& device : tills)
                last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
        }
        return last;
    }
    // Every device said it has nothing left to send and nothing parked.
    static bool quiet(const QStringList& answers)
    {
        for (const QString& line : answers)
            if (line.section(QLatin1Char(' '), 3, 5) != QLatin1String("1 0 0"))
                return false;
        return true;
    }
    // Today's orders as the device's order list shows them.
    QStringList orders(int i)
    {
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(ask(i, QStringLiteral("rstorders")).section(QLatin1Char(' '), 2).toUtf8()).array())
            out << v.toString();
        return out;
    }
    QJsonObject digest(int i) { return till(i).json(QStringLiteral("digest MAIN"), &error).toObject(); }
    QJsonArray conflicts(int i) { return till(i).json(QStringLiteral("conflicts"), &error).toArray(); }
    QHash<QString, QJsonObject> onServer(const QString& type)
    {
        const qint64 business = ask(0, QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
        QHash<QString, QJsonObject> out;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            if (v[QStringLiteral("record_type")].toString() == type && !v[QStringLiteral("deleted")].toBool())
                out.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("payload")].toObject());
        }
        return out;
    }
    // The server's copy of the order, as the list line reads it.
    QString serverOrder(const QString& orderNo)
    {
        for (const QJsonObject& o : onServer(QStringLiteral("rst_orders"))) {
            if (o.value(QStringLiteral("order_no")).toString() != orderNo)
                continue;
            double live = 0;
            for (const QJsonValue& line : o.value(QStringLiteral("items")).toArray())
                if (line[QStringLiteral("kitchen_status")].toString() != QLatin1String("Cancelled"))
                    live += line[QStringLiteral("qty")].toDouble();
            return QStringLiteral("%1|%2|%3|%4|%5|%6")
                .arg(orderNo, o.value(QStringLiteral("status")).toString(),
                     QString::number(o.value(QStringLiteral("grand_total")).toDouble(), 'f', 2),
                     o.value(QStringLiteral("sale_id")).toString(), o.value(QStringLiteral("merged_into")).toString(),
                     live > 0 ? QStringLiteral("%1×DISH").arg(live) : QString());
        }
        return QStringLiteral("%1 not on the server").arg(orderNo);
    }
};

QString restaurantAnswer(const QString& line)
{
    return line.section(QLatin1Char(' '), 2, 2);
}

QString tillAccounts(double cash)
{
    return compactJson(QJsonArray{QStringLiteral("Cash|%1").arg(cash, 0, 'f', 2), QStringLiteral("Main Branch Cash|0.00")});
}

// A takeaway of two dishes (500) placed on A and seen on every device; while apart A bills it
// in cash and B cancels it. Whichever reaches the server first, the bill stands on every
// device and the server: the order completed at 500 with its dishes, its sale and the 500 in
// the till; the cancel is listed once on every device as a meeting of the order, the paid
// order in force. The owner keeps the paid order on any device, which closes it everywhere;
// the cancel cannot be kept by a choice (the sale is returned for that).
void billedAndCancelledApart(int devices, bool cancelFirst)
{
    RestaurantTills d;
    QVERIFY2(d.start(devices), qPrintable(d.error + d.standin.errorString()));
    const QString order = restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH 2")));
    QVERIFY(!order.isEmpty());
    d.syncAll(2);
    QCOMPARE(d.orders(1), QStringList{order + QStringLiteral("|Pending|500.00|||2×DISH")});

    d.offline();
    const QString sale = restaurantAnswer(d.ask(0, QStringLiteral("rstpay ") + order));
    QVERIFY(!sale.isEmpty());
    QCOMPARE(d.ask(1, QStringLiteral("rstcancel ") + order), QStringLiteral("OK rstcancel"));
    d.online();
    if (cancelFirst) {
        d.ask(1, QStringLiteral("sync"));
        d.ask(0, QStringLiteral("sync"));
    }
    QStringList synced = d.syncAll(3);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const QString paid = order + QStringLiteral("|Completed|500.00|%1||2×DISH").arg(sale);
    QString meeting;
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.orders(i), QStringList{paid});
        const QJsonObject digest = d.digest(i);
        QCOMPARE(compactJson(digest.value(QStringLiteral("sales"))),
                 compactJson(QJsonArray{QStringLiteral("%1|500.00|500.00|").arg(sale)}));
        QCOMPARE(compactJson(digest.value(QStringLiteral("accounts"))), tillAccounts(1500));
        // The cancel met the bill: listed once, the paid order in force.
        const QJsonArray listed = d.conflicts(i);
        QVERIFY2(listed.size() == 1, qPrintable(d.till(i).name + QLatin1Char(' ') + compactJson(listed)));
        const QJsonObject entry = listed.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("restaurant_order"));
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("paid_cancelled"));
        const QJsonObject local = entry.value(QStringLiteral("local")).toObject();
        const QJsonObject remote = entry.value(QStringLiteral("remote")).toObject();
        const QJsonObject inForce = local.value(QStringLiteral("in_force")).toBool() ? local : remote;
        const QJsonObject aside = local.value(QStringLiteral("in_force")).toBool() ? remote : local;
        QVERIFY(local.value(QStringLiteral("in_force")).toBool() != remote.value(QStringLiteral("in_force")).toBool());
        QCOMPARE(inForce.value(QStringLiteral("number")).toString(), order);
        QCOMPARE(inForce.value(QStringLiteral("paid")).toDouble(), 500.0);
        QCOMPARE(aside.value(QStringLiteral("deleted")).toBool(), true);
        // The device that billed it holds the paid side as its own.
        if (i == 0)
            QCOMPARE(local.value(QStringLiteral("in_force")).toBool(), true);
        if (i == 1)
            QCOMPARE(local.value(QStringLiteral("in_force")).toBool(), false);
        meeting = entry.value(QStringLiteral("record")).toString();
    }
    QCOMPARE(d.serverOrder(order), paid);
    QCOMPARE(d.onServer(QStringLiteral("sales")).value(sale).value(QStringLiteral("total")).toDouble(), 500.0);
    QCOMPARE(d.onServer(QStringLiteral("sync_conflicts")).size(), 1);

    // The cancel is not brought back by a choice: the bill stands until its sale is returned.
    QString refused;
    QVERIFY(d.till(1).ask(QStringLiteral("resolve %1 local").arg(meeting), &refused).isEmpty());
    QVERIFY2(refused.contains(QLatin1String("a paid order is not cancelled by a choice")), qPrintable(refused));
    QCOMPARE(d.ask(devices - 1, QStringLiteral("resolve %1 %2").arg(meeting, devices - 1 == 1 ? "remote" : "local")),
             QStringLiteral("OK resolve"));
    synced = d.syncAll(2);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.conflicts(i), QJsonArray());
        QCOMPARE(d.orders(i), QStringList{paid});
        QCOMPARE(compactJson(d.digest(i).value(QStringLiteral("accounts"))), tillAccounts(1500));
    }
    for (const QJsonObject& entry : d.onServer(QStringLiteral("sync_conflicts")))
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("resolved"));
}

} // namespace

void TestTwoTillsRestaurant::aPaidOrderStandsOverACancelMadeApart_data()
{
    QTest::addColumn<bool>("cancelFirst"); // the cancelling device syncs before the paying one
    QTest::newRow("the cancel reaches the server after the bill") << false;
    QTest::newRow("the cancel reaches the server first") << true;
}

void TestTwoTillsRestaurant::aPaidOrderStandsOverACancelMadeApart()
{
    QFETCH(bool, cancelFirst);
    billedAndCancelledApart(2, cancelFirst);
}

// A third device that did neither holds the bill and lists the meeting alike.
void TestTwoTillsRestaurant::aPaidOrderStandsOnThreeDevices()
{
    billedAndCancelledApart(3, true);
}

namespace {

// Two takeaways of one dish each (250, 250) placed on A and seen on every device; while apart
// A merges the first into the second and the other devices each add a dish to one of them.
// Every device and the server then hold the receiving order with every dish (750 with one
// dish added, 1,000 with two), the merged one closed at nothing; billed on the last device,
// the sale and the till read the whole bill everywhere.
// `added`: the order each device after the first adds a dish to, "into" or "away".
void mergedWhileDishesAdded(const QStringList& added)
{
    const int devices = int(added.size()) + 1;
    RestaurantTills d;
    QVERIFY2(d.start(devices), qPrintable(d.error + d.standin.errorString()));
    const QString away = restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH 1")));
    const QString into = restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH 1")));
    QVERIFY(!away.isEmpty() && !into.isEmpty());
    d.syncAll(2);

    d.offline();
    QCOMPARE(d.ask(0, QStringLiteral("rstmerge %1 %2").arg(into, away)), QStringLiteral("OK rstmerge"));
    for (int i = 1; i < devices; ++i)
        QCOMPARE(d.ask(i, QStringLiteral("rstadd %1 DISH 1").arg(added.at(i - 1) == QLatin1String("into") ? into : away)),
                 QStringLiteral("OK rstadd"));
    d.online();
    QStringList synced = d.syncAll(3);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const int dishes = 2 + devices - 1;
    const QString total = QString::number(250.0 * dishes, 'f', 2);
    const QStringList running{away + QStringLiteral("|Cancelled|0.00||%1|").arg(into),
                              into + QStringLiteral("|Pending|%1|||%2×DISH").arg(total).arg(dishes)};
    for (int i = 0; i < devices; ++i)
        QCOMPARE(d.orders(i), running);
    QCOMPARE(d.serverOrder(away), running.first());
    QCOMPARE(d.serverOrder(into), running.last());

    const QString sale = restaurantAnswer(d.ask(devices - 1, QStringLiteral("rstpay ") + into));
    QVERIFY(!sale.isEmpty());
    synced = d.syncAll(2);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    const QString billed = into + QStringLiteral("|Completed|%1|%2||%3×DISH").arg(total, sale).arg(dishes);
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.orders(i), (QStringList{running.first(), billed}));
        const QJsonObject digest = d.digest(i);
        QCOMPARE(compactJson(digest.value(QStringLiteral("sales"))),
                 compactJson(QJsonArray{QStringLiteral("%1|%2|%2|").arg(sale, total)}));
        QCOMPARE(compactJson(digest.value(QStringLiteral("accounts"))), tillAccounts(1000 + 250.0 * dishes));
        QCOMPARE(d.conflicts(i), QJsonArray());
    }
    QCOMPARE(d.serverOrder(into), billed);
}

} // namespace

void TestTwoTillsRestaurant::dishesAddedApartToOrdersMerged_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::newRow("a dish added to the receiving order") << QStringList{QStringLiteral("into")};
    QTest::newRow("a dish added to the order merged away") << QStringList{QStringLiteral("away")};
}

void TestTwoTillsRestaurant::dishesAddedApartToOrdersMerged()
{
    QFETCH(QStringList, added);
    mergedWhileDishesAdded(added);
}

void TestTwoTillsRestaurant::dishesAddedOnThreeDevicesToOrdersMerged()
{
    mergedWhileDishesAdded({QStringLiteral("into"), QStringLiteral("away")});
}

// A takeaway of two dishes (500) placed on A and seen on every device; while apart A and B
// each bill it in cash. Each bill is a sale whose money its till took: both stand, every
// device and the server holding both sales and the till 2,000. The order carries one bill,
// the same on every device and the server, and the second bill is listed once on every
// device as a meeting of the order, the order's bill in force. Keeping either closes it
// everywhere and moves no money: a bill taken twice is given back on the Sale Return page.
void TestTwoTillsRestaurant::anOrderBilledOnTwoDevicesApart_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<bool>("secondFirst"); // the device that billed last syncs first
    QTest::newRow("two devices") << 2 << false;
    QTest::newRow("two devices, the later bill first on the server") << 2 << true;
    QTest::newRow("three devices") << 3 << false;
}

void TestTwoTillsRestaurant::anOrderBilledOnTwoDevicesApart()
{
    QFETCH(int, devices);
    QFETCH(bool, secondFirst);
    RestaurantTills d;
    QVERIFY2(d.start(devices), qPrintable(d.error + d.standin.errorString()));
    const QString order = restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH 2")));
    QVERIFY(!order.isEmpty());
    d.syncAll(2);

    d.offline();
    const QString first = restaurantAnswer(d.ask(0, QStringLiteral("rstpay ") + order));
    const QString second = restaurantAnswer(d.ask(1, QStringLiteral("rstpay ") + order));
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    d.online();
    if (secondFirst) {
        d.ask(1, QStringLiteral("sync"));
        d.ask(0, QStringLiteral("sync"));
    }
    QStringList synced = d.syncAll(3);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const QString billedBy = d.serverOrder(order).section(QLatin1Char('|'), 3, 3);
    QVERIFY2(billedBy == first || billedBy == second, qPrintable(d.serverOrder(order)));
    const QString paid = order + QStringLiteral("|Completed|500.00|%1||2×DISH").arg(billedBy);
    QCOMPARE(d.serverOrder(order), paid);
    QStringList sales{QStringLiteral("%1|500.00|500.00|").arg(first), QStringLiteral("%1|500.00|500.00|").arg(second)};
    sales.sort();
    QString meeting;
    QString inForceHere;  // how the last device names the sides of the meeting
    QString setAsideHere;
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.orders(i), QStringList{paid});
        const QJsonObject digest = d.digest(i);
        QStringList held;
        for (const QJsonValue& v : digest.value(QStringLiteral("sales")).toArray())
            held << v.toString();
        held.sort();
        QCOMPARE(held, sales);
        QCOMPARE(compactJson(digest.value(QStringLiteral("accounts"))), tillAccounts(2000));
        const QJsonArray listed = d.conflicts(i);
        QVERIFY2(listed.size() == 1, qPrintable(d.till(i).name + QLatin1Char(' ') + compactJson(listed)));
        const QJsonObject entry = listed.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("restaurant_order"));
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("billed_twice"));
        const QJsonObject local = entry.value(QStringLiteral("local")).toObject();
        const QJsonObject remote = entry.value(QStringLiteral("remote")).toObject();
        QVERIFY(local.value(QStringLiteral("in_force")).toBool() != remote.value(QStringLiteral("in_force")).toBool());
        const QJsonObject inForce = local.value(QStringLiteral("in_force")).toBool() ? local : remote;
        const QJsonObject aside = local.value(QStringLiteral("in_force")).toBool() ? remote : local;
        QCOMPARE(inForce.value(QStringLiteral("number")).toString(), order);
        QCOMPARE(inForce.value(QStringLiteral("paid")).toDouble(), 500.0);
        QCOMPARE(aside.value(QStringLiteral("paid")).toDouble(), 500.0);
        QCOMPARE(inForce.value(QStringLiteral("lines")).toArray().first().toString().contains(billedBy), true);
        QCOMPARE(aside.value(QStringLiteral("lines")).toArray().first().toString().contains(billedBy == first ? second : first),
                 true);
        meeting = entry.value(QStringLiteral("record")).toString();
        inForceHere = local.value(QStringLiteral("in_force")).toBool() ? QStringLiteral("local") : QStringLiteral("remote");
        setAsideHere = local.value(QStringLiteral("in_force")).toBool() ? QStringLiteral("remote") : QStringLiteral("local");
    }
    QCOMPARE(d.onServer(QStringLiteral("sync_conflicts")).size(), 1);

    // The second bill is not kept over the order's by a choice: its sale is returned for that.
    QString refused;
    QVERIFY(d.till(devices - 1).ask(QStringLiteral("resolve %1 %2").arg(meeting, setAsideHere), &refused).isEmpty());
    QVERIFY2(refused.contains(QLatin1String("both sales stand")), qPrintable(refused));
    // Kept as it is on the last device: closed everywhere, both sales and the till as they were.
    QCOMPARE(d.ask(devices - 1, QStringLiteral("resolve %1 %2").arg(meeting, inForceHere)), QStringLiteral("OK resolve"));
    synced = d.syncAll(2);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.conflicts(i), QJsonArray());
        QCOMPARE(d.orders(i), QStringList{paid});
        QCOMPARE(compactJson(d.digest(i).value(QStringLiteral("accounts"))), tillAccounts(2000));
    }
    for (const QJsonObject& entry : d.onServer(QStringLiteral("sync_conflicts")))
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("resolved"));
}

// Two takeaways placed on A and seen on both devices, a dish (250) and two teas of another
// order; while apart A cancels the dish's order and B merges it into the other. The cancel
// stands: the dish is cancelled with its order on both devices and on the server, and the
// order it was merged into holds only its own teas.
void TestTwoTillsRestaurant::anOrderCancelledWhileMergedApart_data()
{
    QTest::addColumn<bool>("mergeFirst"); // the merging device syncs first
    QTest::newRow("the cancel reaches the server first") << false;
    QTest::newRow("the merge reaches the server first") << true;
}

void TestTwoTillsRestaurant::anOrderCancelledWhileMergedApart()
{
    QFETCH(bool, mergeFirst);
    RestaurantTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    QCOMPARE(d.ask(0, QStringLiteral("dish TEA 20")), QStringLiteral("OK dish"));
    const QString away = restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH 1")));
    d.syncAll(2);
    const QString into = restaurantAnswer(d.ask(0, QStringLiteral("rstplace TEA 2")));
    QVERIFY(!away.isEmpty() && !into.isEmpty());
    d.syncAll(2);

    d.offline();
    QCOMPARE(d.ask(0, QStringLiteral("rstcancel ") + away), QStringLiteral("OK rstcancel"));
    QCOMPARE(d.ask(1, QStringLiteral("rstmerge %1 %2").arg(into, away)), QStringLiteral("OK rstmerge"));
    d.online();
    if (mergeFirst)
        d.ask(1, QStringLiteral("sync"));
    const QStringList synced = d.syncAll(3);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const QStringList expected{away + QStringLiteral("|Cancelled|0.00|||"), into + QStringLiteral("|Pending|40.00|||")};
    for (int i = 0; i < 2; ++i) {
        QStringList orders = d.orders(i);
        for (QString& o : orders)
            o = o.section(QLatin1Char('|'), 0, 4) + QLatin1Char('|');
        QCOMPARE(orders, expected);
    }
    QCOMPARE(d.serverOrder(away).section(QLatin1Char('|'), 0, 4) + QLatin1Char('|'), expected.first());
    QCOMPARE(d.serverOrder(into), into + QStringLiteral("|Pending|40.00|||2×DISH"));
}

// A takeaway of one dish (250) billed on A and seen on both devices; while apart both take
// the dish back on the return form, each refunding it from the till. A dish comes back with
// no stock, yet the first return to reach the server took it back: the other is refused as
// the sale's meeting, taken back on its device and listed once on both, and nothing is left
// waiting on either; the till pays the dish back once.
void TestTwoTillsRestaurant::theBilledDishReturnedOnTwoDevicesApart()
{
    RestaurantTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    const QString order = restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH 1")));
    const QString sale = restaurantAnswer(d.ask(0, QStringLiteral("rstpay ") + order));
    QVERIFY(!sale.isEmpty());
    d.syncAll(2);

    d.offline();
    for (int i = 0; i < 2; ++i)
        QVERIFY(!restaurantAnswer(d.ask(i, QStringLiteral("return %1 DISH 1 250").arg(sale))).isEmpty());
    d.online();
    const QStringList synced = d.syncAll(3);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(d.ask(i, QStringLiteral("held")).section(QLatin1Char(' '), 1), QStringLiteral("{\"rows\":[],\"waiting\":0}"));
        const QJsonArray listed = d.conflicts(i);
        QVERIFY2(listed.size() == 1, qPrintable(d.till(i).name + QLatin1Char(' ') + compactJson(listed)));
        QCOMPARE(listed.first()[QStringLiteral("reason")].toString(), QStringLiteral("returned"));
        QCOMPARE(d.ask(i, QStringLiteral("rows SELECT COUNT(*) FROM sale_returns WHERE sale_invoice='%1'").arg(sale)),
                 QStringLiteral("ROWS [\"1\"]"));
        QCOMPARE(compactJson(d.digest(i).value(QStringLiteral("accounts"))), tillAccounts(1000));
        QCOMPARE(d.ask(i, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
    }
}

// Three takeaways placed on A and seen on both devices: X and S of two dishes and one more
// (750 each), Y of one (250). While apart the waiter's device (A) takes the first dish of X
// and of S to another quantity, and the cashier's (B) merges X into Y and splits S's first
// dish off to an order of its own. A move changes only where a dish is: after both sync,
// every device and the server hold each dish at the waiter's quantity in the order it was
// moved to, whichever device reaches the server first, and a bill is what its dishes come to.
void TestTwoTillsRestaurant::aDishChangedWhileItsOrderIsMergedOrSplit_data()
{
    QTest::addColumn<int>("changedTo");   // the dishes' new quantity on the waiter's device
    QTest::addColumn<bool>("moverFirst"); // the cashier's device syncs first
    QTest::newRow("the dishes taken down") << 1 << false;
    QTest::newRow("the dishes taken up, the moves first on the server") << 4 << true;
}

void TestTwoTillsRestaurant::aDishChangedWhileItsOrderIsMergedOrSplit()
{
    QFETCH(int, changedTo);
    QFETCH(bool, moverFirst);
    RestaurantTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    QStringList placed;
    for (const int dishes : {2, 1, 2}) {
        placed << restaurantAnswer(d.ask(0, QStringLiteral("rstplace DISH %1").arg(dishes)));
        QVERIFY(!placed.last().isEmpty());
        if (dishes == 2)
            QCOMPARE(d.ask(0, QStringLiteral("rstadd %1 DISH 1").arg(placed.last())), QStringLiteral("OK rstadd"));
    }
    const QString x = placed.at(0);
    const QString y = placed.at(1);
    const QString s = placed.at(2);
    d.syncAll(2);
    QCOMPARE(d.orders(1).size(), 3);
    // The waiter changes the dishes later than they were placed, as she does.
    const QString placedAt = d.ask(0, QStringLiteral("rows SELECT MAX(updated_at) FROM rst_order_items")).section(QLatin1Char('"'), 1, 1);
    QVERIFY(!placedAt.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) > placedAt, 3000);

    d.offline();
    for (const QString& order : {x, s})
        QCOMPARE(d.ask(0, QStringLiteral("rstqty %1 1 %2").arg(order).arg(changedTo)), QStringLiteral("OK rstqty"));
    // The cashier moves them a moment later, before the waiter's device has synced.
    const QString changedAt = d.ask(0, QStringLiteral("rows SELECT MAX(updated_at) FROM rst_order_items")).section(QLatin1Char('"'), 1, 1);
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) > changedAt, 3000);
    QCOMPARE(d.ask(1, QStringLiteral("rstmerge %1 %2").arg(y, x)), QStringLiteral("OK rstmerge"));
    const QString z = restaurantAnswer(d.ask(1, QStringLiteral("rstsplit %1 1").arg(s)));
    QVERIFY(!z.isEmpty());
    d.online();
    if (moverFirst)
        d.ask(1, QStringLiteral("sync"));
    QStringList synced = d.syncAll(3);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    const double merged = 250.0 * (changedTo + 2);
    const double splitOff = 250.0 * changedTo;
    QStringList expected{x + QStringLiteral("|Cancelled|0.00||%1|").arg(y),
                         y + QStringLiteral("|Pending|%1|||%2×DISH").arg(money(merged)).arg(changedTo + 2),
                         s + QStringLiteral("|Pending|250.00|||1×DISH"),
                         z + QStringLiteral("|Pending|%1|||%2×DISH").arg(money(splitOff)).arg(changedTo)};
    expected.sort();
    for (int i = 0; i < 2; ++i) {
        QStringList held = d.orders(i);
        held.sort();
        QCOMPARE(held, expected);
        QCOMPARE(d.conflicts(i), QJsonArray());
    }
    for (const QString& order : std::as_const(expected))
        QCOMPARE(d.serverOrder(order.section(QLatin1Char('|'), 0, 0)), order);

    // Billed on the waiter's device: the sales and the till read the dishes' totals on both.
    QStringList sales;
    for (const auto& [order, total] : {std::pair<QString, double>{y, merged}, {z, splitOff}}) {
        const QString sale = restaurantAnswer(d.ask(0, QStringLiteral("rstpay ") + order));
        QVERIFY(!sale.isEmpty());
        sales << QStringLiteral("%1|%2|%2|").arg(sale, money(total));
    }
    sales.sort();
    synced = d.syncAll(2);
    QVERIFY2(RestaurantTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i) {
        const QJsonObject digest = d.digest(i);
        QStringList held;
        for (const QJsonValue& v : digest.value(QStringLiteral("sales")).toArray())
            held << v.toString();
        held.sort();
        QCOMPARE(held, sales);
        QCOMPARE(compactJson(digest.value(QStringLiteral("accounts"))), tillAccounts(1000 + merged + splitOff));
    }
}

ORVANE_TEST_MAIN(TestTwoTillsRestaurant)
#include "tst_twotillsrestaurant.moc"
