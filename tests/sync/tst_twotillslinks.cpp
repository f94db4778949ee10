// "Link Account" on two devices: a sale the cashier's customer paid by a payment spread over
// her invoices is in the till already, on the device that took the payment and on the owner's
// device that pulled it (where no link of it was ever written): neither offers it for linking,
// and the sale, the customer and the till read what was paid, once, on both.
//
// A part paid into no account and linked on two devices before either synced is linked once:
// into one account the second link is merged away; into two, the link the server took first
// stands, the other is listed in Sync Conflicts on every device, and the owner's choice of it
// moves the money into its account everywhere.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestTwoTillsLinks : public QObject
{
    Q_OBJECT

private slots:
    void aSpreadPaymentIsLinkedOnBothDevices();
    void aPartLinkedOnTwoDevicesApartIsLinkedOnce_data();
    void aPartLinkedOnTwoDevicesApartIsLinkedOnce();
    void twoLinksIntoTwoAccountsAreListedAndTheChoiceMovesTheMoney_data();
    void twoLinksIntoTwoAccountsAreListedAndTheChoiceMovesTheMoney();
    void aLinkOfAnotherAmountIsListedAndTheChoiceLeavesTheRest();
    void thePiecesSyncedFirstAreNeverLinkedBeyondThePart_data();
    void thePiecesSyncedFirstAreNeverLinkedBeyondThePart();
    void theWholeSyncedFirstIsNeverLinkedBeyondThePart_data();
    void theWholeSyncedFirstIsNeverLinkedBeyondThePart();

private:
    void linkApartIntoTwoAccounts(bool onTheBanksDevice, int intoTheBank);
    void linkInPiecesApart(bool piecesFirst);
};

namespace {

using LinkTill = ShopTill;

QString reading(LinkTill& device, const QString& select)
{
    QString error;
    const QJsonArray rows = device.json(QStringLiteral("rows ") + select, &error).toArray();
    return rows.isEmpty() ? QStringLiteral("none: ") + error : rows.first().toString();
}

// The shop of the links made apart: the owner's device A and his second device B both work
// in the Station branch (its till "Station Cash" and a bank account "Station Bank"); the
// Station's cashier sells on her own device C.
struct LinkShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<LinkTill> a, b, c;
    qint64 business = 0;

    bool open(QString* error)
    {
        if (!standin.start()) {
            *error = standin.errorString();
            return false;
        }
        a = std::make_unique<LinkTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<LinkTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        c = std::make_unique<LinkTill>(standin.baseUrl(), folders.filePath(QStringLiteral("c")), QStringLiteral("C"));
        for (LinkTill* device : {a.get(), b.get(), c.get()}) {
            if (!device->start(error))
                return false;
        }
        for (const auto& [device, command] :
             {std::pair{a.get(), "setup owner@apart.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
              {a.get(), "stock"}, {a.get(), "branch Station STN"}, {a.get(), "use STN"},
              {a.get(), "employee rina@apart.test cashier12 STN"}, {a.get(), "account Station_Bank 0"},
              {a.get(), "use main"}, {a.get(), "transfer P1 6 STN"}, {a.get(), "use STN"}, {a.get(), "sync"},
              {b.get(), "signin owner@apart.test password1"}, {b.get(), "use STN"},
              {c.get(), "signin rina@apart.test cashier12"}}) {
            if (device->ask(QLatin1String(command), error).isEmpty()) {
                *error = device->name + QLatin1Char(' ') + QLatin1String(command) + QStringLiteral(": ") + *error;
                return false;
            }
        }
        business = a->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
        return business > 0;
    }
    bool syncAll(std::initializer_list<LinkTill*> order)
    {
        for (LinkTill* device : order) {
            if (!device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")))
                return false;
        }
        return true;
    }
    // The server's copy of the document, and what its postings there come to.
    QString server(const QString& type, const QString& id)
    {
        double posted = 0.0;
        QString figures = QStringLiteral("none");
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            const QJsonObject record = v.toObject();
            const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
            if (record.value(QStringLiteral("deleted")).toBool())
                continue;
            const QString recordType = record.value(QStringLiteral("record_type")).toString();
            if (recordType == type && record.value(QStringLiteral("record_id")).toString() == id)
                figures = QStringLiteral("%1/%2").arg(payload.value(QStringLiteral("total")).toDouble(), 0, 'f', 2)
                              .arg(payload.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2);
            if (recordType == QLatin1String("account_transactions")
                && payload.value(QStringLiteral("reference")).toString() == id)
                posted += payload.value(QStringLiteral("credit")).toDouble() - payload.value(QStringLiteral("debit")).toDouble();
        }
        return figures + QStringLiteral(" posted %1").arg(posted, 0, 'f', 2);
    }
};

// A document's total and paid, and the customer's (supplier's) due, as the device reads them.
QString documentFigures(LinkTill& device, bool sale, const QString& id)
{
    return reading(device, sale ? QStringLiteral("SELECT printf('%.2f/%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(id)
                                : QStringLiteral("SELECT printf('%.2f/%.2f', total, paid) FROM purchases WHERE purchase_id='%1'").arg(id));
}

QString accountReading(LinkTill& device, const char* name)
{
    return reading(device, QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='%1'").arg(QLatin1String(name)));
}

QString openConflicts(LinkTill& device)
{
    QString error;
    return compactJson(device.json(QStringLiteral("figures STN"), &error).toObject().value(QStringLiteral("conflicts")));
}

} // namespace

void TestTwoTillsLinks::aSpreadPaymentIsLinkedOnBothDevices()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    LinkTill a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    LinkTill b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    for (const auto& [device, command] :
         {std::pair{&a, "setup owner@links.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
          {&a, "stock"}, {&a, "branch Station STN"}, {&a, "use STN"}, {&a, "employee rina@links.test cashier12 STN"},
          {&a, "use main"}, {&a, "transfer P1 4 STN"}, {&a, "sync"}, {&b, "signin rina@links.test cashier12"}})
        QVERIFY2(!device->ask(QLatin1String(command)).isEmpty(), command);

    // Two phones on credit, then 1,000 of the customer's paid into the till and spread.
    const QString sale = b.ask(QStringLiteral("sell P1 2 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!b.ask(QStringLiteral("collectcustomer CUS-1 1000")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());

    const QString figures = QStringLiteral("SELECT printf('%.2f/%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale);
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    for (LinkTill* device : {&a, &b}) {
        QCOMPARE(reading(*device, figures), QStringLiteral("2000.00/1000.00"));
        QCOMPARE(device->ask(QStringLiteral("link ") + sale), QStringLiteral("OK link linked"));
    }
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    for (LinkTill* device : {&a, &b})
        QCOMPARE(reading(*device, figures), QStringLiteral("2000.00/1000.00"));
    QCOMPARE(reading(a, till), QStringLiteral("1000.00"));
}

// The part of a sale (or a purchase) paid into no account, linked into the till on two devices
// before either synced: posted once, the paid amount as it was, nothing listed.
void TestTwoTillsLinks::aPartLinkedOnTwoDevicesApartIsLinkedOnce_data()
{
    QTest::addColumn<bool>("sale");
    QTest::newRow("sale") << true;
    QTest::newRow("purchase") << false;
}

void TestTwoTillsLinks::aPartLinkedOnTwoDevicesApartIsLinkedOnce()
{
    QFETCH(bool, sale);
    LinkShop shop;
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    // A sale of 2,000 at the cashier's counter with 500 taken into no account; a purchase of
    // 1,200 the owner paid 600 of from no account, the till holding 2,000 of a sale.
    if (!sale)
        QVERIFY(shop.a->ask(QStringLiteral("sell P1 2 CUS-1 2000")).startsWith(QLatin1String("OK sell")));
    const QString document = sale ? shop.c->ask(QStringLiteral("sellnoaccount P1 2 CUS-1 500")).section(QLatin1Char(' '), 2, 2)
                                  : shop.a->ask(QStringLiteral("purchase P1 2 600")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!document.isEmpty());
    QVERIFY(shop.syncAll({shop.c.get(), shop.a.get(), shop.b.get()}));
    const QString till = accountReading(*shop.a, "Station Cash");
    const QString paid = sale ? QStringLiteral("2000.00/500.00") : QStringLiteral("1200.00/600.00");
    QCOMPARE(documentFigures(*shop.b, sale, document), paid);

    const QString part = sale ? QStringLiteral("OK link 500.00") : QStringLiteral("OK link 600.00");
    QCOMPARE(shop.a->ask(QStringLiteral("link ") + document), part);
    QCOMPARE(shop.b->ask(QStringLiteral("link ") + document), part);
    QVERIFY(shop.syncAll({shop.a.get(), shop.b.get(), shop.c.get(), shop.a.get(), shop.b.get()}));

    const QString linked = QString::number(till.toDouble() + (sale ? 500.0 : -600.0), 'f', 2);
    for (LinkTill* device : {shop.a.get(), shop.b.get(), shop.c.get()}) {
        if (!sale && device == shop.c.get())
            continue; // a cashier is not sent purchases
        const QString read = device->name + QLatin1Char(' ') + documentFigures(*device, sale, document) + QLatin1Char(' ')
            + accountReading(*device, "Station Cash") + QLatin1Char(' ') + openConflicts(*device);
        QCOMPARE(read, device->name + QLatin1Char(' ') + paid + QLatin1Char(' ') + linked + QStringLiteral(" []"));
    }
    if (sale) {
        for (LinkTill* device : {shop.a.get(), shop.b.get(), shop.c.get()})
            QCOMPARE(device->ask(QStringLiteral("party CUS-1")), QStringLiteral("OK party 1500.00 0.00 0.00"));
    }
    for (LinkTill* device : {shop.a.get(), shop.b.get()})
        QCOMPARE(device->ask(QStringLiteral("link ") + document), QStringLiteral("OK link linked"));
    QCOMPARE(shop.server(sale ? QStringLiteral("sales") : QStringLiteral("purchases"), document),
             paid + (sale ? QStringLiteral(" posted 500.00") : QStringLiteral(" posted -600.00")));
}

// The same part linked into the till on the owner's device and into the bank on his second
// one: the link the server took first stands everywhere, the other is listed on both of his
// devices with the account each named, and keeping the bank's moves the 500 from the till
// into the bank on every device and the server, the sale paid 500 throughout.
void TestTwoTillsLinks::twoLinksIntoTwoAccountsAreListedAndTheChoiceMovesTheMoney_data()
{
    QTest::addColumn<bool>("onTheBanksDevice");
    QTest::newRow("chosen where the bank's link was made") << true;
    QTest::newRow("chosen where the till's link stands") << false;
}

void TestTwoTillsLinks::twoLinksIntoTwoAccountsAreListedAndTheChoiceMovesTheMoney()
{
    QFETCH(bool, onTheBanksDevice);
    linkApartIntoTwoAccounts(onTheBanksDevice, 500);
}

// The companion's form linked 200 of the part into the bank: kept, the rest of the part is
// in no account again, offered for linking.
void TestTwoTillsLinks::aLinkOfAnotherAmountIsListedAndTheChoiceLeavesTheRest()
{
    linkApartIntoTwoAccounts(true, 200);
}

void TestTwoTillsLinks::linkApartIntoTwoAccounts(bool onTheBanksDevice, int intoTheBank)
{
    LinkShop shop;
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    const QString sale = shop.c->ask(QStringLiteral("sellnoaccount P1 2 CUS-1 500")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(shop.syncAll({shop.c.get(), shop.a.get(), shop.b.get()}));
    const QString till = accountReading(*shop.a, "Station Cash");
    QCOMPARE(shop.a->ask(QStringLiteral("link ") + sale), QStringLiteral("OK link 500.00"));
    QCOMPARE(shop.b->ask(QStringLiteral("link %1 Station_Bank %2").arg(sale).arg(intoTheBank)),
             QStringLiteral("OK link %1.00").arg(intoTheBank));
    QVERIFY(shop.syncAll({shop.a.get(), shop.b.get(), shop.c.get(), shop.a.get(), shop.b.get()}));

    const QString tillWithLink = QString::number(till.toDouble() + 500.0, 'f', 2);
    const auto reads = [&](LinkTill& device, const QString& cash, const QString& bank) {
        const QString read = documentFigures(device, true, sale) + QLatin1Char(' ') + accountReading(device, "Station Cash")
            + QLatin1Char(' ') + accountReading(device, "Station Bank") + QLatin1Char(' ')
            + device.ask(QStringLiteral("party CUS-1"));
        const QString expected = QStringLiteral("2000.00/500.00 %1 %2 OK party 1500.00 0.00 0.00").arg(cash, bank);
        if (read != expected)
            qWarning().noquote() << device.name << "reads" << read << "where" << expected;
        return read == expected;
    };
    // The till's link came first: it stands, and the bank's is listed on both devices.
    for (LinkTill* device : {shop.a.get(), shop.b.get(), shop.c.get()})
        QVERIFY(reads(*device, tillWithLink, QStringLiteral("0.00")));
    const QString listed = QStringLiteral("[{\"local\":{%1},\"owed\":0,\"reason\":\"linked\",\"record\":\"%3\","
                                          "\"remote\":{%2},\"type\":\"sale\"}]");
    const QString inBank = QStringLiteral("\"account\":\"Station Bank\",\"collected\":0,\"deleted\":false,\"device\":\"%1\","
                                          "\"in_force\":false,\"lines\":[],\"number\":\"%3\",\"paid\":%2,\"qty\":0,\"total\":0");
    const QString inTill = QStringLiteral("\"account\":\"Station Cash\",\"collected\":0,\"deleted\":false,\"device\":\"%1\","
                                          "\"in_force\":true,\"lines\":[],\"number\":\"%2\",\"paid\":500,\"qty\":0,\"total\":0");
    QCOMPARE(compactJson(shop.a->json(QStringLiteral("conflicts"), &error)),
             listed.arg(inTill.arg(QStringLiteral("here"), sale), inBank.arg(QStringLiteral("other")).arg(intoTheBank).arg(sale), sale));
    // (The side the server met is named by no device name: the list says "Another device".)
    QCOMPARE(compactJson(shop.b->json(QStringLiteral("conflicts"), &error)),
             listed.arg(inBank.arg(QStringLiteral("here")).arg(intoTheBank).arg(sale), inTill.arg(QStringLiteral("here"), sale), sale));
    QCOMPARE(shop.server(QStringLiteral("sales"), sale), QStringLiteral("2000.00/500.00 posted 500.00"));

    // The owner keeps the bank's link.
    LinkTill& chooser = onTheBanksDevice ? *shop.b : *shop.a;
    QCOMPARE(chooser.ask(QStringLiteral("resolve ") + sale + (onTheBanksDevice ? QStringLiteral(" local") : QStringLiteral(" remote"))),
             QStringLiteral("OK resolve"));
    QVERIFY(shop.syncAll({&chooser, shop.a.get(), shop.b.get(), shop.c.get(), shop.a.get(), shop.b.get()}));
    for (LinkTill* device : {shop.a.get(), shop.b.get(), shop.c.get()})
        QVERIFY(reads(*device, till, QString::number(intoTheBank, 'f', 2)));
    // What the bank's link left of the part is in no account still, and offered for linking.
    for (LinkTill* device : {shop.a.get(), shop.b.get()})
        QCOMPARE(openConflicts(*device), QStringLiteral("[]"));
    QCOMPARE(shop.a->ask(QStringLiteral("link ") + sale),
             intoTheBank == 500 ? QStringLiteral("OK link linked") : QStringLiteral("OK link %1.00").arg(500 - intoTheBank));
    QVERIFY(shop.syncAll({shop.a.get(), shop.b.get(), shop.c.get()}));
    QCOMPARE(shop.server(QStringLiteral("sales"), sale), QStringLiteral("2000.00/500.00 posted 500.00"));
}

void TestTwoTillsLinks::thePiecesSyncedFirstAreNeverLinkedBeyondThePart_data()
{
    QTest::addColumn<bool>("keepPieces"); // the owner keeps the two pieces, else the whole
    QTest::newRow("the whole kept") << false;
    QTest::newRow("the pieces kept") << true;
}

void TestTwoTillsLinks::thePiecesSyncedFirstAreNeverLinkedBeyondThePart()
{
    linkInPiecesApart(true);
}

void TestTwoTillsLinks::theWholeSyncedFirstIsNeverLinkedBeyondThePart_data()
{
    thePiecesSyncedFirstAreNeverLinkedBeyondThePart_data();
}

void TestTwoTillsLinks::theWholeSyncedFirstIsNeverLinkedBeyondThePart()
{
    linkInPiecesApart(false);
}

// The cashier's sale of 2,000 with 500 taken into no account; the owner's device A links 200
// and then 300 of it into the till (the companion's typed amounts), his device B the whole 500
// apart. Whichever syncs first (`piecesFirst`: A), the till holds the 500 once on every device and the server,
// none of the part is left in no account nor linked beyond it, and one entry lists every link
// of both sides; the owner's choice of either side leaves the 500 in the till once, linked by
// the links of that side, and nothing listed.
void TestTwoTillsLinks::linkInPiecesApart(bool piecesFirst)
{
    QFETCH(bool, keepPieces);
    LinkShop shop;
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    const QString sale = shop.c->ask(QStringLiteral("sellnoaccount P1 2 CUS-1 500")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(shop.syncAll({shop.c.get(), shop.a.get(), shop.b.get()}));
    const QString till = QString::number(accountReading(*shop.a, "Station Cash").toDouble() + 500.0, 'f', 2);
    QCOMPARE(shop.a->ask(QStringLiteral("link %1 Station_Cash 200").arg(sale)), QStringLiteral("OK link 200.00"));
    QCOMPARE(shop.a->ask(QStringLiteral("link %1 Station_Cash 300").arg(sale)), QStringLiteral("OK link 300.00"));
    QCOMPARE(shop.b->ask(QStringLiteral("link ") + sale), QStringLiteral("OK link 500.00"));
    LinkTill& first = piecesFirst ? *shop.a : *shop.b;
    LinkTill& second = piecesFirst ? *shop.b : *shop.a;
    QVERIFY(shop.syncAll({&first, &second, shop.c.get(), &first, &second}));

    const QString unposted =
        QStringLiteral("SELECT printf('%.2f', COALESCE(SUM(paid_part),0)) FROM due_settlements WHERE document_id='%1' "
                       "AND source IN ('unposted','collection')")
            .arg(sale);
    const QString links = QStringLiteral("SELECT group_concat(printf('%.2f', credit), ',') FROM (SELECT credit FROM "
                                         "account_transactions WHERE reference='%1' ORDER BY credit)")
                              .arg(sale);
    const auto reads = [&](LinkTill& device, const QString& linked) {
        const QString read = device.name + QLatin1Char(' ') + documentFigures(device, true, sale) + QLatin1Char(' ')
            + accountReading(device, "Station Cash") + QStringLiteral(" unposted ") + reading(device, unposted)
            + QStringLiteral(" links ") + reading(device, links) + QLatin1Char(' ') + device.ask(QStringLiteral("party CUS-1"));
        const QString meant = device.name + QStringLiteral(" 2000.00/500.00 %1 unposted 0.00 links %2 OK party 1500.00 0.00 0.00")
                                                .arg(till, linked);
        if (read != meant)
            qWarning().noquote() << read << "where" << meant;
        return read == meant;
    };
    const QString pieces = QStringLiteral("200.00,300.00");
    const QString whole = QStringLiteral("500.00");
    for (LinkTill* device : {shop.a.get(), shop.b.get(), shop.c.get()})
        QVERIFY(reads(*device, piecesFirst ? pieces : whole));
    QCOMPARE(shop.server(QStringLiteral("sales"), sale), QStringLiteral("2000.00/500.00 posted 500.00"));
    // One entry on each of the owner's devices, naming the two pieces on one side and the
    // whole on the other.
    const auto sideOf = [](const QJsonObject& side) {
        return QStringLiteral("%1|%2|%3")
            .arg(side.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2)
            .arg(compactJson(side.value(QStringLiteral("lines")).toArray()))
            .arg(side.value(QStringLiteral("in_force")).toBool() ? QStringLiteral("in force") : QStringLiteral("aside"));
    };
    const QString piecesSide = QStringLiteral("500.00|[\"Station Cash 200.00\",\"Station Cash 300.00\"]|");
    const QString wholeSide = QStringLiteral("500.00|[]|");
    for (LinkTill* device : {shop.a.get(), shop.b.get()}) {
        const QJsonArray list = device->json(QStringLiteral("conflicts"), &error).toArray();
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        const QJsonObject e = list.first().toObject();
        QCOMPARE(e.value(QStringLiteral("reason")).toString(), QStringLiteral("linked"));
        const bool localPieces = device == shop.a.get();
        QCOMPARE(device->name + QLatin1Char(' ') + sideOf(e.value(QStringLiteral("local")).toObject()) + QLatin1Char(' ')
                     + sideOf(e.value(QStringLiteral("remote")).toObject()),
                 device->name + QLatin1Char(' ')
                     + (localPieces ? piecesSide : wholeSide) + (localPieces == piecesFirst ? "in force" : "aside")
                     + QLatin1Char(' ') + (localPieces ? wholeSide : piecesSide)
                     + (localPieces == piecesFirst ? "aside" : "in force"));
    }

    // The owner keeps one side, on the device of the pieces.
    const bool local = keepPieces;
    QCOMPARE(shop.a->ask(QStringLiteral("resolve ") + sale + (local ? QStringLiteral(" local") : QStringLiteral(" remote"))),
             QStringLiteral("OK resolve"));
    QVERIFY(shop.syncAll({shop.a.get(), shop.b.get(), shop.c.get(), shop.a.get(), shop.b.get()}));
    for (LinkTill* device : {shop.a.get(), shop.b.get(), shop.c.get()}) {
        QVERIFY(reads(*device, keepPieces ? pieces : whole));
        QCOMPARE(device->name + QLatin1Char(' ') + openConflicts(*device), device->name + QStringLiteral(" []"));
    }
    QCOMPARE(shop.server(QStringLiteral("sales"), sale), QStringLiteral("2000.00/500.00 posted 500.00"));
    QCOMPARE(shop.a->ask(QStringLiteral("link ") + sale), QStringLiteral("OK link linked"));
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsLinks)
#include "tst_twotillslinks.moc"
