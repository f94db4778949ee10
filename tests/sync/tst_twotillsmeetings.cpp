// Two tills of one shop meet over records other than an edit of the same invoice: both take
// back the last unit of a sale, both sell one serial unit, both collect on an invoice whose
// due a return lowered, and both change only a line's variant, unit or bin, or the walk-in's
// name. Each device is its own program process on one loopback server. Every such meeting is
// listed once on every device; until the owner chooses, every device holds what the record
// the server took first makes (stock by product, money by account, the serial register); the
// choice, made on either device, reaches both; and nothing is held aside for ever.

#include "shoptill.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

class TestTwoTillsMeetings : public QObject
{
    Q_OBJECT

private slots:
    void twoReturnsOfTheLastUnit_data();
    void twoReturnsOfTheLastUnit();
    void twoReturnsOfTheLastUnitSoldAgainSince_data();
    void twoReturnsOfTheLastUnitSoldAgainSince();
    void aCashiersReturnMeetsTheOwners();
    void oneSerialSoldOnTwoInvoices_data();
    void oneSerialSoldOnTwoInvoices();
    void aSerialUnitReturnedIsSoldAgainOnTheOtherTill_data();
    void aSerialUnitReturnedIsSoldAgainOnTheOtherTill();
    void collectionsApartAfterAReturnAgainstTheDue_data();
    void collectionsApartAfterAReturnAgainstTheDue();
    void anEditOfOnlyAVariantUnitOrWalkInName_data();
    void anEditOfOnlyAVariantUnitOrWalkInName();
    void theServerWeighsTheKeysBothCopiesCarry_data();
    void theServerWeighsTheKeysBothCopiesCarry();
};

namespace {

// Two tills of one owner on one server: the shop set up on A (two phones, ten of each unless
// said, a customer, a till) and signed in to on B.
struct MeetingTills
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> a;
    std::unique_ptr<ShopTill> b;
    QString error;

    bool start(int opening = 10)
    {
        if (!standin.start() || !folders.isValid())
            return false;
        a = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        return a->start(&error) && b->start(&error)
            && !a->ask(QStringLiteral("setup owner@meet.test password1 Corner_Shop 01711000000 Dhaka")).isEmpty()
            && !a->ask(QStringLiteral("stock %1").arg(opening)).isEmpty() && !a->ask(QStringLiteral("sync")).isEmpty()
            && !b->ask(QStringLiteral("signin owner@meet.test password1")).isEmpty();
    }
    // The owner on A with a second branch, Station, and four phones sent there; its cashier
    // signed in on B; both work in Station.
    bool startWithCashier()
    {
        if (!standin.start() || !folders.isValid())
            return false;
        a = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        if (!a->start(&error) || !b->start(&error))
            return false;
        for (const char* step : {"setup owner@meet.test password1 Corner_Shop 01711000000 Dhaka", "stock",
                                 "branch Station STN", "use STN", "employee rina@meet.test cashier12 STN", "use main",
                                 "sync"}) {
            if (a->ask(QLatin1String(step)).isEmpty())
                return false;
        }
        if (b->ask(QStringLiteral("signin rina@meet.test cashier12")).isEmpty()
            || a->ask(QStringLiteral("transfer P1 4 STN")).isEmpty())
            return false;
        syncAll(1);
        return !a->ask(QStringLiteral("use STN")).isEmpty();
    }
    ShopTill& till(const QString& name) { return name == QLatin1String("A") ? *a : *b; }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
    void online() { standin.clearFaults(); }
    // `rounds` of both syncing, `first` first; the answers of the last round.
    QStringList syncAll(int rounds, ShopTill* first = nullptr)
    {
        ShopTill* one = first ? first : a.get();
        ShopTill* two = one == a.get() ? b.get() : a.get();
        QStringList last;
        for (int r = 0; r < rounds; ++r) {
            last.clear();
            for (ShopTill* device : {one, two})
                last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
        }
        return last;
    }
    QJsonArray conflicts(ShopTill& device) { return device.json(QStringLiteral("conflicts"), &error).toArray(); }
    QString branch = QStringLiteral("MAIN");
    QJsonObject digest(ShopTill& device) { return device.json(QStringLiteral("digest ") + branch, &error).toObject(); }
    QJsonObject figures(ShopTill& device) { return device.json(QStringLiteral("figures ") + branch, &error).toObject(); }
    QJsonObject held(ShopTill& device) { return device.json(QStringLiteral("held"), &error).toObject(); }
    QString stock(ShopTill& device, const QString& sku)
    {
        for (const QJsonValue& v : digest(device).value(QStringLiteral("stock")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    QString accounts(ShopTill& device) { return compactJson(digest(device).value(QStringLiteral("accounts"))); }
    // The till's balance ("Cash|<balance>" of the digest).
    QString cash(ShopTill& device)
    {
        for (const QJsonValue& v : digest(device).value(QStringLiteral("accounts")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == QLatin1String("Cash"))
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    // Both devices read the same stock, documents, money, serials and conflicts; empty when so.
    QString disagreement()
    {
        for (const bool isDigest : {true, false}) {
            const QJsonObject onA = isDigest ? digest(*a) : figures(*a);
            const QJsonObject onB = isDigest ? digest(*b) : figures(*b);
            if (onA.isEmpty() || onB.isEmpty())
                return QStringLiteral("no reading: ") + error;
            for (const QString& key : onA.keys())
                if (onA.value(key) != onB.value(key))
                    return key + QStringLiteral(": A ") + compactJson(onA.value(key)) + QStringLiteral(" B ")
                           + compactJson(onB.value(key));
        }
        return {};
    }
    // What the server holds of a record type, by id: "<id>" or "<id> deleted".
    QStringList onServer(const QString& type)
    {
        const qint64 business = a->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
        QStringList out;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            if (v[QStringLiteral("record_type")].toString() == type)
                out << v[QStringLiteral("record_id")].toString()
                           + (v[QStringLiteral("deleted")].toBool() ? QStringLiteral(" deleted") : QString());
        }
        out.sort();
        return out;
    }
};

// "OK sell S-1" -> "S-1"
QString third(const QString& line)
{
    return line.section(QLatin1Char(' '), 2, 2);
}

} // namespace

// A sale of one phone, paid 1,000; both tills take it back apart, each refunding 1,000 from
// the till. The return the server took first (that of the till that syncs first) stands; the
// other is listed beside it and, until the owner chooses, every device holds one phone back
// and one refund.
void TestTwoTillsMeetings::twoReturnsOfTheLastUnit_data()
{
    QTest::addColumn<QString>("first");   // the till whose return reaches the server first
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("kept"); // whose return stands after the choice
    QTest::newRow("A's first, the owner keeps it on A") << "A" << "A" << "local" << "A";
    QTest::newRow("A's first, the owner keeps B's on A") << "A" << "A" << "remote" << "B";
    QTest::newRow("A's first, the owner keeps B's on B") << "A" << "B" << "local" << "B";
    QTest::newRow("B's first, the owner keeps A's on A") << "B" << "A" << "local" << "A";
}

void TestTwoTillsMeetings::twoReturnsOfTheLastUnit()
{
    QFETCH(QString, first);
    QFETCH(QString, chooser);
    QFETCH(QString, choice);
    QFETCH(QString, kept);
    MeetingTills d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString cashBefore = d.accounts(*d.a);
    const QString sale = third(d.a->ask(QStringLiteral("sell P1 1 CUS-1 1000")));
    QVERIFY(!sale.isEmpty());
    d.syncAll(1);

    d.offline();
    const QString onA = third(d.a->ask(QStringLiteral("return %1 P1 1 1000").arg(sale)));
    const QString onB = third(d.b->ask(QStringLiteral("return %1 P1 1 1000").arg(sale)));
    QVERIFY(!onA.isEmpty() && !onB.isEmpty());
    d.online();
    ShopTill& firstTill = d.till(first);
    const QStringList synced = d.syncAll(3, &firstTill);
    const QString inForce = first == QLatin1String("A") ? onA : onB;

    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("returned"));
        QCOMPARE(entry.value(QStringLiteral("record")).toString(), sale);
        const QJsonObject mine = entry.value(QStringLiteral("local")).toObject();
        QCOMPARE(mine.value(QStringLiteral("in_force")).toBool(), device == &firstTill);
        QCOMPARE(d.stock(*device, QStringLiteral("P1")), QStringLiteral("10.000"));
        // One refund out of the till: the sale's 1,000 in, the first return's 1,000 out.
        QCOMPARE(d.accounts(*device), cashBefore);
        const QJsonArray returns = d.figures(*device).value(QStringLiteral("returns")).toArray();
        QVERIFY2(returns.size() == 1 && returns.first().toString().startsWith(inForce), qPrintable(compactJson(returns)));
        QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
    }
    QString apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    ShopTill& choosing = d.till(chooser);
    QVERIFY(!choosing.ask(QStringLiteral("resolve %1 %2").arg(sale, choice)).isEmpty());
    const QStringList after = d.syncAll(2, &choosing);
    for (const QString& line : after)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(after.join(" / ")));
    const QString standing = kept == QLatin1String("A") ? onA : onB;
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.stock(*device, QStringLiteral("P1")), QStringLiteral("10.000"));
        QCOMPARE(d.accounts(*device), cashBefore);
        const QJsonArray returns = d.figures(*device).value(QStringLiteral("returns")).toArray();
        QVERIFY2(returns.size() == 1 && returns.first().toString().startsWith(standing),
                 qPrintable(device->name + QLatin1Char(' ') + compactJson(returns)));
        QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
    }
    // The server holds the return that stands and no other.
    QStringList live = d.onServer(QStringLiteral("sale_returns"));
    live.removeIf([](const QString& r) { return r.endsWith(QLatin1String(" deleted")); });
    QCOMPARE(live, QStringList{standing});
    apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// The shop's only phone sold with 1,000 paid; both tills take it back apart (1,000 refunded
// from each till), and B sells the phone it took back again before it syncs. A's return
// reached the server first: B takes its own back whatever the stock (the phone it sold since
// leaves P1 at nothing, not one), with its refund, and lists the meeting; the owner's choice
// of either return leaves P1 nothing and the till 2,000 on both (the first sale, B's sale,
// one refund), with or without bins. Nothing is parked under an entry of its own on B.
void TestTwoTillsMeetings::twoReturnsOfTheLastUnitSoldAgainSince_data()
{
    QTest::addColumn<bool>("bins");
    QTest::addColumn<QString>("choice"); // on B: "remote" keeps A's return, "local" B's
    QTest::newRow("A's return kept") << false << "remote";
    QTest::newRow("B's return kept") << false << "local";
    QTest::newRow("in bins, A's return kept") << true << "remote";
    QTest::newRow("in bins, B's return kept") << true << "local";
}

void TestTwoTillsMeetings::twoReturnsOfTheLastUnitSoldAgainSince()
{
    QFETCH(bool, bins);
    QFETCH(QString, choice);
    MeetingTills d;
    QVERIFY(d.standin.start() && d.folders.isValid());
    d.a = std::make_unique<ShopTill>(d.standin.baseUrl(), d.folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    d.b = std::make_unique<ShopTill>(d.standin.baseUrl(), d.folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    QVERIFY2(d.a->start(&d.error) && d.b->start(&d.error), qPrintable(d.error));
    QStringList steps{QStringLiteral("setup owner@meet.test password1 Corner_Shop 01711000000 Dhaka")};
    if (bins)
        steps << QStringLiteral("bins");
    steps << QStringLiteral("stock 1") << QStringLiteral("sync");
    for (const QString& step : std::as_const(steps))
        QVERIFY2(d.a->ask(step).startsWith(QLatin1String("OK")), qPrintable(step));
    QVERIFY(!d.b->ask(QStringLiteral("signin owner@meet.test password1")).isEmpty());
    const QString sale = third(d.a->ask(QStringLiteral("sell P1 1 CUS-1 1000")));
    QVERIFY(!sale.isEmpty());
    d.syncAll(1);

    d.offline();
    QVERIFY(!third(d.a->ask(QStringLiteral("return %1 P1 1 1000").arg(sale))).isEmpty());
    QVERIFY(!third(d.b->ask(QStringLiteral("return %1 P1 1 1000").arg(sale))).isEmpty());
    QVERIFY(!third(d.b->ask(QStringLiteral("sell P1 1 CUS-1 1000"))).isEmpty());
    d.online();
    QStringList synced = d.syncAll(3, d.a.get());
    for (const QString& line : synced)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(synced.join(" / ")));
    const auto settled = [&](bool open) {
        for (ShopTill* device : {d.a.get(), d.b.get()}) {
            const QJsonArray list = d.conflicts(*device);
            QVERIFY2(list.size() == (open ? 1 : 0), qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
            if (open)
                QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("returned"));
            QCOMPARE(device->name + QLatin1Char(' ') + d.stock(*device, QStringLiteral("P1")), device->name + QStringLiteral(" 0.000"));
            QCOMPARE(device->name + QLatin1Char(' ') + d.cash(*device), device->name + QStringLiteral(" 2000.00"));
            QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
            QCOMPARE(device->json(QStringLiteral("parked"), &d.error).toArray(), QJsonArray());
            QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
        }
        const QString apart = d.disagreement();
        QVERIFY2(apart.isEmpty(), qPrintable(apart));
    };
    settled(true);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(d.b->ask(QStringLiteral("resolve %1 %2").arg(sale, choice), &d.error).startsWith(QLatin1String("OK")),
             qPrintable(d.error));
    synced = d.syncAll(2, d.b.get());
    for (const QString& line : synced)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(synced.join(" / ")));
    settled(false);
    QStringList live = d.onServer(QStringLiteral("sale_returns"));
    live.removeIf([](const QString& r) { return r.endsWith(QLatin1String(" deleted")); });
    QCOMPARE(live.size(), 1);
}

// The cashier's till and the owner's each take back the cashier's sale of one phone apart;
// the owner's return reaches the server first. The cashier's till takes its own back (its
// refund too) with nothing its role may not send left waiting; the owner keeps the
// cashier's return, which the owner's device makes again under its number.
void TestTwoTillsMeetings::aCashiersReturnMeetsTheOwners()
{
    MeetingTills d;
    d.branch = QStringLiteral("STN");
    QVERIFY2(d.startWithCashier(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = third(d.b->ask(QStringLiteral("sell P1 1 CUS-1 1000")));
    QVERIFY(!sale.isEmpty());
    d.syncAll(1, d.b.get());
    const auto till = [&](ShopTill& device) {
        return compactJson(d.digest(device).value(QStringLiteral("accounts")));
    };
    QCOMPARE(till(*d.a), compactJson(QJsonArray{QStringLiteral("Station Cash|1000.00")}));

    d.offline();
    const QString onB = third(d.b->ask(QStringLiteral("return %1 P1 1 1000").arg(sale)));
    QVERIFY(!third(d.a->ask(QStringLiteral("return %1 P1 1 1000").arg(sale))).isEmpty());
    d.online();
    const QStringList synced = d.syncAll(3);
    for (const QString& line : synced)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(synced.join(" / ")));
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("returned"));
        QCOMPARE(d.stock(*device, QStringLiteral("P1")), QStringLiteral("4.000"));
        QCOMPARE(till(*device), compactJson(QJsonArray{QStringLiteral("Station Cash|0.00")}));
        QCOMPARE(device->json(QStringLiteral("parked"), &d.error).toArray(), QJsonArray());
    }
    QString apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 remote").arg(sale)).isEmpty());
    const QStringList after = d.syncAll(2);
    for (const QString& line : after)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(after.join(" / ")));
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.stock(*device, QStringLiteral("P1")), QStringLiteral("4.000"));
        QCOMPARE(till(*device), compactJson(QJsonArray{QStringLiteral("Station Cash|0.00")}));
        const QJsonArray returns = d.figures(*device).value(QStringLiteral("returns")).toArray();
        QVERIFY2(returns.size() == 1 && returns.first().toString().startsWith(onB),
                 qPrintable(device->name + QLatin1Char(' ') + compactJson(returns)));
    }
    apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// One handset, serial IMEI-1, bought into stock; each till sells it apart on an invoice of its own,
// 5,000 paid. A's sale reached the server first and stands: the register lists the unit sold
// on A's invoice everywhere, the stock is none, the till holds 5,000; B's invoice is listed.
void TestTwoTillsMeetings::oneSerialSoldOnTwoInvoices_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("kept");
    QTest::newRow("the owner keeps A's on B") << "B" << "remote" << "A";
    QTest::newRow("the owner keeps B's on A") << "A" << "remote" << "B";
    QTest::newRow("the owner keeps B's on B") << "B" << "local" << "B";
}

void TestTwoTillsMeetings::oneSerialSoldOnTwoInvoices()
{
    QFETCH(QString, chooser);
    QFETCH(QString, choice);
    QFETCH(QString, kept);
    MeetingTills d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    QVERIFY(!d.a->ask(QStringLiteral("serialitem H1 5000")).isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("buyserials H1 IMEI-1")).isEmpty());
    d.syncAll(2);
    QCOMPARE(d.stock(*d.b, QStringLiteral("H1")), QStringLiteral("1.000"));

    d.offline();
    const QString onA = third(d.a->ask(QStringLiteral("sellserial H1 CUS-1 IMEI-1")));
    const QString onB = third(d.b->ask(QStringLiteral("sellserial H1 CUS-1 IMEI-1")));
    QVERIFY(!onA.isEmpty() && !onB.isEmpty());
    d.online();
    const QStringList synced = d.syncAll(3);

    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("serial"));
        QCOMPARE(entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("in_force")).toBool(),
                 device == d.a.get());
        QCOMPARE(d.stock(*device, QStringLiteral("H1")), QStringLiteral("0.000"));
        QCOMPARE(compactJson(d.digest(*device).value(QStringLiteral("serials"))),
                 compactJson(QJsonArray{QStringLiteral("H1|IMEI-1|Sold|") + onA}));
        const QJsonArray sales = d.digest(*device).value(QStringLiteral("sales")).toArray();
        QVERIFY2(sales.size() == 1 && sales.first().toString().startsWith(onA + QStringLiteral("|5000.00|5000.00")),
                 qPrintable(compactJson(sales)));
        QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
    }
    QString apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
    // The till holds what one sale paid: 1,000 it opened with, 5,000 of the sale in force.
    for (ShopTill* device : {d.a.get(), d.b.get()})
        QCOMPARE(d.cash(*device), QStringLiteral("6000.00"));

    ShopTill& choosing = d.till(chooser);
    // The entry is the invoice refused: B's.
    QVERIFY(!choosing.ask(QStringLiteral("resolve %1 %2").arg(onB, choice)).isEmpty());
    const QStringList after = d.syncAll(2, &choosing);
    for (const QString& line : after)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(after.join(" / ")));
    const QString standing = kept == QLatin1String("A") ? onA : onB;
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.stock(*device, QStringLiteral("H1")), QStringLiteral("0.000"));
        QCOMPARE(compactJson(d.digest(*device).value(QStringLiteral("serials"))),
                 compactJson(QJsonArray{QStringLiteral("H1|IMEI-1|Sold|") + standing}));
        const QJsonArray sales = d.digest(*device).value(QStringLiteral("sales")).toArray();
        QVERIFY2(sales.size() == 1 && sales.first().toString().startsWith(standing + QStringLiteral("|5000.00|5000.00")),
                 qPrintable(device->name + QLatin1Char(' ') + compactJson(sales)));
        QCOMPARE(d.cash(*device), QStringLiteral("6000.00"));
        QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
    }
    QStringList live = d.onServer(QStringLiteral("sales"));
    live.removeIf([](const QString& r) { return r.endsWith(QLatin1String(" deleted")); });
    QCOMPARE(live, QStringList{standing});
    apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A phone sold on A and brought back there is in stock again: B sells it once it has heard
// of the return, and no till met another over it. The other sale's return reaches the server
// in an earlier push, or in the same push just before the sale that sells the unit again.
void TestTwoTillsMeetings::aSerialUnitReturnedIsSoldAgainOnTheOtherTill_data()
{
    QTest::addColumn<bool>("samePush");
    QTest::newRow("the return heard of first") << false;
    QTest::newRow("the return and the sale in one push") << true;
}

void TestTwoTillsMeetings::aSerialUnitReturnedIsSoldAgainOnTheOtherTill()
{
    QFETCH(bool, samePush);
    MeetingTills d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    QVERIFY(!d.a->ask(QStringLiteral("serialitem H1 5000")).isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("buyserials H1 IMEI-1")).isEmpty());
    const QString first = third(d.a->ask(QStringLiteral("sellserial H1 CUS-1 IMEI-1")));
    QVERIFY(!first.isEmpty());
    d.syncAll(2);
    // The return is made on B, whose next push carries it (with the sale after it, when asked).
    if (!samePush) {
        QVERIFY(!d.b->ask(QStringLiteral("returnserial ") + first).isEmpty());
        d.syncAll(2, d.b.get());
    } else {
        d.offline();
        QVERIFY(!d.b->ask(QStringLiteral("returnserial ") + first).isEmpty());
        d.online();
    }
    QCOMPARE(d.stock(*d.b, QStringLiteral("H1")), QStringLiteral("1.000"));
    const QString again = third(d.b->ask(QStringLiteral("sellserial H1 CUS-2 IMEI-1")));
    QVERIFY(!again.isEmpty());
    const QStringList synced = d.syncAll(3, d.b.get());
    for (const QString& line : synced)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(synced.join(" / ")));

    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QVERIFY2(d.conflicts(*device).isEmpty(), qPrintable(device->name + QLatin1Char(' ') + compactJson(d.conflicts(*device))));
        QCOMPARE(d.stock(*device, QStringLiteral("H1")), QStringLiteral("0.000"));
        QCOMPARE(compactJson(d.digest(*device).value(QStringLiteral("serials"))),
                 compactJson(QJsonArray{QStringLiteral("H1|IMEI-1|Sold|") + again}));
        QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
    }
    QStringList live = d.onServer(QStringLiteral("sales"));
    live.removeIf([](const QString& r) { return r.endsWith(QLatin1String(" deleted")); });
    QStringList both{first, again};
    both.sort();
    QCOMPARE(live, both);
    const QString apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A sale of three phones (3,000), 1,000 paid; one comes back against the due (nothing
// refunded), which leaves 1,000 owed. Apart, A collects 1,000 and B 500: the customer paid
// 500 beyond what the sale now comes to, listed on both with what is owed. A return that
// refunded nothing on an invoice already paid in full leaves the customer's money on it:
// no overpayment.
void TestTwoTillsMeetings::collectionsApartAfterAReturnAgainstTheDue_data()
{
    QTest::addColumn<int>("paidFirst");
    QTest::addColumn<int>("collectA");
    QTest::addColumn<int>("collectB");
    QTest::addColumn<double>("owed"); // 0: nothing listed
    QTest::newRow("a return against the due, then two collections") << 1000 << 1000 << 500 << 500.0;
    QTest::newRow("a return on an invoice paid in full, nothing collected") << 3000 << 0 << 0 << 0.0;
}

void TestTwoTillsMeetings::collectionsApartAfterAReturnAgainstTheDue()
{
    QFETCH(int, paidFirst);
    QFETCH(int, collectA);
    QFETCH(int, collectB);
    QFETCH(double, owed);
    MeetingTills d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = third(d.a->ask(QStringLiteral("sell P1 3 CUS-1 %1").arg(paidFirst)));
    QVERIFY(!sale.isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("return %1 P1 1 0").arg(sale)).isEmpty());
    d.syncAll(1);

    d.offline();
    if (collectA > 0)
        QVERIFY(!d.a->ask(QStringLiteral("collect %1 %2").arg(sale).arg(collectA)).isEmpty());
    if (collectB > 0)
        QVERIFY(!d.b->ask(QStringLiteral("collect %1 %2").arg(sale).arg(collectB)).isEmpty());
    d.online();
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        if (owed <= 0) {
            QVERIFY2(list.isEmpty(), qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
            continue;
        }
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("overpaid"));
        QCOMPARE(list.first()[QStringLiteral("owed")].toDouble(), owed);
    }
    QString apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
    if (owed <= 0)
        return;
    // Keeping A's collection gives B's 500 back; nothing more is owed.
    QVERIFY(!d.b->ask(QStringLiteral("resolve %1 remote").arg(sale)).isEmpty());
    d.syncAll(2, d.b.get());
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        const QString sales = compactJson(d.digest(*device).value(QStringLiteral("sales")));
        QVERIFY2(sales.contains(QStringLiteral("%1|2000.00|2000.00|").arg(sale)), qPrintable(sales));
    }
    apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A sale made on A and held on both; apart, each till changes only one thing of it: the size
// of its line, the unit its line is sold in, or the walk-in's name. The edit that reached the server first (A's) is what both hold,
// the other listed beside it on both; B's kept on B reaches A.
void TestTwoTillsMeetings::anEditOfOnlyAVariantUnitOrWalkInName_data()
{
    QTest::addColumn<QString>("made");    // the sale, as the shop device makes it
    QTest::addColumn<QString>("onA");     // editline's change on A
    QTest::addColumn<QString>("onB");
    QTest::addColumn<QString>("read");    // what both devices hold of it
    QTest::addColumn<QString>("heldA");   // ... with A's edit in force
    QTest::addColumn<QString>("heldB");   // ... once B's is kept
    // (What a size's own stock does when the change set aside is taken back is the variant
    // stock's own matter; the product's stock and the line's size are read here.)
    const QString stockOfLine = QStringLiteral(" || ' ' || printf('%.0f', (SELECT qty FROM item_branch_stock b "
                                               "WHERE b.item_id=l.item_id)) FROM sale_lines l");
    QTest::newRow("the line's size") << "sellsize K1 M 1 CUS-1 800" << "variant L" << "variant S"
                                     << "SELECT l.variant_size" + stockOfLine << "L 14" << "S 14";
    QTest::newRow("the line's unit") << "sell P1 1 CUS-1 1000" << "unit box 1" << "unit pair 1"
                                     << "SELECT l.sale_unit_short" + stockOfLine << "box 29" << "pair 29";
    QTest::newRow("the walk-in's name") << "walkin P1 1 Walk-in_Customer 1000" << "name Rafiq" << "name Jamal"
                                        << "SELECT customer_name FROM sales" << "Rafiq" << "Jamal";
}

void TestTwoTillsMeetings::anEditOfOnlyAVariantUnitOrWalkInName()
{
    QFETCH(QString, made);
    QFETCH(QString, onA);
    QFETCH(QString, onB);
    QFETCH(QString, read);
    QFETCH(QString, heldA);
    QFETCH(QString, heldB);
    MeetingTills d;
    QVERIFY2(d.start(30), qPrintable(d.error + d.standin.errorString()));
    QVERIFY(!d.a->ask(QStringLiteral("sizes K1 S,M,L")).isEmpty());
    d.syncAll(1);
    const QString sale = third(d.a->ask(made));
    QVERIFY(!sale.isEmpty());
    d.syncAll(1);
    const auto reading = [&](ShopTill& device) {
        return compactJson(device.json(QStringLiteral("rows ") + read, &d.error).toArray());
    };

    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("editline %1 %2").arg(sale, onA)).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("editline %1 %2").arg(sale, onB)).isEmpty());
    d.online();
    const QStringList synced = d.syncAll(3);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("edited"));
        QCOMPARE(list.first()[QStringLiteral("record")].toString(), sale);
        QCOMPARE(list.first()[QStringLiteral("local")][QStringLiteral("in_force")].toBool(), device == d.a.get());
        QCOMPARE(reading(*device), compactJson(QJsonArray{heldA}));
    }
    QString apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    QVERIFY(!d.b->ask(QStringLiteral("resolve %1 local").arg(sale)).isEmpty());
    const QStringList after = d.syncAll(2, d.b.get());
    for (const QString& line : after)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(after.join(" / ")));
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(reading(*device), compactJson(QJsonArray{heldB}));
        QVERIFY2(d.held(*device).value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(d.held(*device))));
    }
    apart = d.disagreement();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// The server's side of it alone: one device's edit of the sale, then another's made from the
// copy before it. What a copy of this release names beyond the content of an earlier one (its
// lines' size and unit, the bin, the walk-in's name) is weighed only when both copies name
// it: a copy of the last release is weighed as before.
void TestTwoTillsMeetings::theServerWeighsTheKeysBothCopiesCarry_data()
{
    QTest::addColumn<QVariantMap>("made");   // what the sale's first copy names,
    QTest::addColumn<bool>("restated");      // whether a copy naming none of it was written over it,
    QTest::addColumn<QVariantMap>("first");  // what the first edit names,
    QTest::addColumn<QVariantMap>("second"); // and the second, made from the copy before the first
    QTest::addColumn<bool>("conflict");
    const QVariantMap marked{{QStringLiteral("content_keys"), 1}};
    const auto with = [](QVariantMap keys, const char* key, const QVariant& value) {
        keys.insert(QLatin1String(key), value);
        return keys;
    };
    const QVariantMap walkIn = with(marked, "walk_in_name", "Walk-in Customer");
    const QVariantMap mainBin = with(marked, "warehouse_code", "W1");
    QTest::newRow("two sizes") << marked << false << with(marked, "size", "L") << with(marked, "size", "S") << true;
    QTest::newRow("the same size") << marked << false << with(marked, "size", "L") << with(marked, "size", "L") << false;
    QTest::newRow("two units") << marked << false << with(marked, "unit", "box") << with(marked, "unit", "pair") << true;
    QTest::newRow("a size from the last release")
        << marked << false << with(marked, "size", "L") << QVariantMap{{"size", "S"}} << false;
    QTest::newRow("two bins") << mainBin << false << with(marked, "warehouse_code", "W2")
                              << with(marked, "warehouse_code", "W3") << true;
    QTest::newRow("two bins after a copy that names none")
        << mainBin << true << with(marked, "warehouse_code", "W2") << with(marked, "warehouse_code", "W3") << true;
    QTest::newRow("a bin the last release does not name")
        << mainBin << false << with(marked, "warehouse_code", "W2") << QVariantMap{} << false;
    QTest::newRow("two walk-in names") << walkIn << false << with(marked, "walk_in_name", "Rafiq")
                                       << with(marked, "walk_in_name", "Jamal") << true;
    QTest::newRow("the same walk-in name in other letters")
        << walkIn << false << with(marked, "walk_in_name", "Rafiq") << with(marked, "walk_in_name", "RAFIQ ") << false;
}

void TestTwoTillsMeetings::theServerWeighsTheKeysBothCopiesCarry()
{
    QFETCH(QVariantMap, made);
    QFETCH(bool, restated);
    QFETCH(QVariantMap, first);
    QFETCH(QVariantMap, second);
    QFETCH(bool, conflict);
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    TestEnvironment env;
    ApiClient& api = ApiClient::instance();
    api.configure(standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@keys.test"), QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    const qint64 business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    // A walk-in's sale of one kurta, as a copy names it.
    const auto copy = [](const QVariantMap& keys) {
        QVariantMap line{{QStringLiteral("sku"), QStringLiteral("K1")},
                         {QStringLiteral("item_name"), QStringLiteral("Kurta")},
                         {QStringLiteral("qty"), 1},
                         {QStringLiteral("unit_price"), 800},
                         {QStringLiteral("line_total"), 800},
                         {QStringLiteral("variant_size"), keys.value(QStringLiteral("size"), QStringLiteral("M"))},
                         {QStringLiteral("variant_color"), QStringLiteral("Black")},
                         {QStringLiteral("sale_unit_short"), keys.value(QStringLiteral("unit"), QStringLiteral("pcs"))},
                         {QStringLiteral("conversion_rate"), 1}};
        QVariantMap sale{{QStringLiteral("sale_id"), QStringLiteral("INV-1")},
                         {QStringLiteral("customer_id"), QString()},
                         {QStringLiteral("customer_name"), QStringLiteral("Walk-in Customer")},
                         {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 10:00:00")},
                         {QStringLiteral("total"), 800},
                         {QStringLiteral("paid"), 800},
                         {QStringLiteral("lines"), QVariantList{line}}};
        for (const char* key : {"content_keys", "warehouse_code", "walk_in_name"}) {
            if (keys.contains(QLatin1String(key)))
                sale.insert(QLatin1String(key), keys.value(QLatin1String(key)));
        }
        return sale;
    };
    QList<QVariantMap> acked, conflicts, refused;
    const auto push = [&](const QVariantMap& payload, qint64 base) {
        acked.clear();
        conflicts.clear();
        refused.clear();
        QVariantMap record{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                           {QStringLiteral("record_type"), QStringLiteral("sales")},
                           {QStringLiteral("record_id"), QStringLiteral("INV-1")},
                           {QStringLiteral("operation"), QStringLiteral("upsert")},
                           {QStringLiteral("payload"), payload}};
        if (base >= 0) {
            record.insert(QStringLiteral("base_version"), base);
            record.insert(QStringLiteral("figures_only"), false);
        }
        return api.pushRecords(business, {record}, &acked, &conflicts, &refused);
    };
    QVERIFY(push(copy(made), -1));
    qint64 base = acked.value(0).value(QStringLiteral("version")).toLongLong();
    QVERIFY(base > 0);
    if (restated) {
        QVERIFY(push(copy({}), base));
        base = acked.value(0).value(QStringLiteral("version")).toLongLong();
        QVERIFY(base > 0);
    }
    QVERIFY(push(copy(first), base));
    QCOMPARE(acked.size(), 1);
    QVERIFY(push(copy(second), base));
    QCOMPARE(conflicts.size(), conflict ? 1 : 0);
    QCOMPARE(acked.size(), conflict ? 0 : 1);
    if (conflict)
        QCOMPARE(conflicts.first().value(QStringLiteral("reason")).toString(), QStringLiteral("edited"));
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsMeetings)
#include "tst_twotillsmeetings.moc"
