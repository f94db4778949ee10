// The owner's and the cashier's whole day on two tills, each device its own program process
// on its own data folder: a part-paid credit sale on the cashier's till, a due collected
// on the owner's, a return and another collection on the cashier's while the server is
// down, a purchase under an RMA case on the owner's, both restarted. At the end every
// sale's total, paid and due, every customer's due, every account, every stock figure and
// the conflicts list are the same on both devices and in the server's copy, and they are
// what the day's records add up to.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestTwoTillsDay : public QObject
{
    Q_OBJECT

private slots:
    void returnsAndCollectionsOnBothTillsEndEqual();
    void bothDevicesEditingOneInvoice();
    void aDeleteAgainstAnOfflineCollection();
};

namespace {

using DayDevice = ShopTill;

// The owner sets up the shop on A, a second branch and its cashier, who signs in on B; four
// phones go to the branch.
bool openShop(DayDevice& a, DayDevice& b)
{
    for (const auto& [device, command] :
         {std::pair{&a, "setup owner@day.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
          {&a, "stock"}, {&a, "branch Station STN"}, {&a, "use STN"}, {&a, "employee rina@day.test cashier12 STN"},
          {&a, "use main"}, {&a, "sync"}, {&b, "signin rina@day.test cashier12"}, {&a, "transfer P1 4 STN"},
          {&a, "sync"}, {&b, "sync"}}) {
        if (device->ask(QLatin1String(command)).isEmpty())
            return false;
    }
    return true;
}

// ORVANE_TWOTILLS_KEEP=1 keeps the devices' folders, to open their files in the window after.
void keepFoldersIfAsked(QTemporaryDir& folders)
{
    if (qEnvironmentVariableIsSet("ORVANE_TWOTILLS_KEEP")) {
        folders.setAutoRemove(false);
        qInfo().noquote() << "device folders kept in" << folders.path();
    }
}

// The shop open on both tills and the cashier's credit sale of two phones, 1,000 paid, on both.
struct CreditSaleDay
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<DayDevice> a;
    std::unique_ptr<DayDevice> b;
    QString sale;
    QString error;

    bool start()
    {
        if (!standin.start() || !folders.isValid())
            return false;
        keepFoldersIfAsked(folders);
        a = std::make_unique<DayDevice>(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
        b = std::make_unique<DayDevice>(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
        if (!a->start(&error) || !b->start(&error) || !openShop(*a, *b))
            return false;
        sale = b->ask(QStringLiteral("sell P1 2 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
        return !sale.isEmpty() && !b->ask(QStringLiteral("sync")).isEmpty() && !a->ask(QStringLiteral("sync")).isEmpty();
    }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
};

// Rounds of A then B syncing, the last round's answers.
QStringList syncBoth(DayDevice& a, DayDevice& b, int rounds)
{
    QStringList last;
    for (int round = 0; round < rounds; ++round) {
        last.clear();
        for (DayDevice* device : {&a, &b})
            last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
    }
    return last;
}

// The branch as both devices read it: empty when they agree, else the first difference.
QString branchDisagreement(DayDevice& a, DayDevice& b)
{
    QString error;
    for (const QString& command : {QStringLiteral("digest STN"), QStringLiteral("figures STN")}) {
        const QJsonObject onA = a.json(command, &error).toObject();
        const QJsonObject onB = b.json(command, &error).toObject();
        if (onA.isEmpty() || onB.isEmpty())
            return command + QStringLiteral(": no reading ") + error;
        for (const QString& key : onA.keys())
            if (onA.value(key) != onB.value(key))
                return command + QLatin1Char(' ') + key + QStringLiteral(": A ") + compactJson(onA.value(key))
                       + QStringLiteral(" B ") + compactJson(onB.value(key));
    }
    return {};
}

QJsonValue branchReading(DayDevice& device, const QString& command, const QString& key)
{
    QString error;
    return device.json(command, &error).toObject().value(key);
}

} // namespace

void TestTwoTillsDay::returnsAndCollectionsOnBothTillsEndEqual()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    keepFoldersIfAsked(folders);
    DayDevice a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    DayDevice b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    const auto ok = [&](DayDevice& device, const QString& command) {
        const QString line = device.ask(command, &error);
        if (line.isEmpty())
            qWarning().noquote() << device.name << command << "->" << error;
        return line;
    };
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));

    // The owner sets up the shop, a second branch and its cashier; the cashier signs in.
    QVERIFY(openShop(a, b));

    // The cashier sells three phones on credit, 1,000 paid of 3,000.
    const QString sold = ok(b, QStringLiteral("sell P1 3 CUS-1 1000"));
    QVERIFY(!sold.isEmpty());
    const QString sale = sold.section(QLatin1Char(' '), 2, 2);
    QVERIFY(!ok(b, QStringLiteral("sync")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());

    // The owner, at the branch's counter, collects 200 of the due and sends it.
    QVERIFY(!ok(a, QStringLiteral("use STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("collect ") + sale + QStringLiteral(" 200")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());

    // The server goes down. The cashier takes one phone back (nothing refunded) and
    // collects 300; the owner buys two phones for the main branch, part paid, and opens an
    // RMA case on one of them, then pays the supplier a part of the due.
    standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!ok(b, QStringLiteral("return ") + sale + QStringLiteral(" P1 1 0")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("collect ") + sale + QStringLiteral(" 300")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("use main")).isEmpty());
    const QString bought = ok(a, QStringLiteral("purchase P2 2 400"));
    QVERIFY(!bought.isEmpty());
    const QString purchase = bought.section(QLatin1Char(' '), 2, 2);
    QVERIFY(!ok(a, QStringLiteral("rma ") + purchase + QStringLiteral(" P2")).isEmpty());
    ok(a, QStringLiteral("sync"));
    ok(b, QStringLiteral("sync"));

    // Both restart while the server is still down; it comes back.
    a.stop();
    b.stop();
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    QVERIFY(!ok(a, QStringLiteral("restore")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("restore")).isEmpty());
    standin.clearFaults();
    QVERIFY(!ok(a, QStringLiteral("use main")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 200")).isEmpty());

    QStringList last;
    for (int round = 0; round < 3; ++round) {
        last.clear();
        for (DayDevice* device : {&a, &b})
            last << device->name + QStringLiteral(": ") + ok(*device, QStringLiteral("sync"));
    }
    qInfo().noquote() << last;
    for (const QString& line : std::as_const(last))
        QVERIFY2(line.section(QLatin1Char(' '), 3, 3) == QLatin1String("1")
                     && line.section(QLatin1Char(' '), 4, 4) == QLatin1String("0"),
                 qPrintable(line));

    // Both devices read the branch alike: stock, accounts, dues, sales, lines, and every
    // document's derived figures and the conflicts list.
    for (const QString& command : {QStringLiteral("digest STN"), QStringLiteral("figures STN")}) {
        const QJsonObject onA = a.json(command, &error).toObject();
        const QJsonObject onB = b.json(command, &error).toObject();
        QVERIFY2(!onA.isEmpty() && !onB.isEmpty(), qPrintable(error));
        for (const QString& key : onA.keys())
            QVERIFY2(onA.value(key) == onB.value(key),
                     qPrintable(command + QLatin1Char(' ') + key + QStringLiteral(": A ") + compactJson(onA.value(key))
                                + QStringLiteral(" B ") + compactJson(onB.value(key))));
    }

    // And they are what the records add up to: 3,000 sold, 1,000 taken back, 1,000 + 200 +
    // 300 paid, 500 owed; 4 sent, 3 sold, 1 back; 1,500 in the branch's till.
    const QJsonObject day = a.json(QStringLiteral("figures STN"), &error).toObject();
    QCOMPARE(day.value(QStringLiteral("sales")).toArray(),
             QJsonArray{sale + QStringLiteral("|2000.00|1500.00|500.00|1000.00")});
    QCOMPARE(day.value(QStringLiteral("returns")).toArray().size(), 1);
    QCOMPARE(day.value(QStringLiteral("conflicts")).toArray(), QJsonArray());
    const QJsonObject branch = a.json(QStringLiteral("digest STN"), &error).toObject();
    QCOMPARE(branch.value(QStringLiteral("stock")).toArray(),
             (QJsonArray{QStringLiteral("P1|2.000"), QStringLiteral("P2|0.000")}));
    QCOMPARE(branch.value(QStringLiteral("accounts")).toArray(), QJsonArray{QStringLiteral("Station Cash|1500.00")});
    QCOMPARE(branch.value(QStringLiteral("dues")).toArray(), QJsonArray{QStringLiteral("CUS-1|500.00")});

    // The owner's main branch: the purchase under its RMA case took the payment made after
    // it; nothing the owner's device pulled waits aside, and Sync Conflicts is empty there.
    const QJsonObject main = a.json(QStringLiteral("figures MAIN"), &error).toObject();
    QCOMPARE(main.value(QStringLiteral("purchases")).toArray(),
             QJsonArray{purchase + QStringLiteral("|2400.00|600.00|1800.00")});
    QCOMPARE(main.value(QStringLiteral("rma")).toArray().size(), 1);
    QCOMPARE(main.value(QStringLiteral("conflicts")).toArray(), QJsonArray());
    const QJsonObject heldOnA = a.json(QStringLiteral("held"), &error).toObject();
    QVERIFY2(heldOnA.value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(heldOnA)));
    const QJsonObject heldOnB = b.json(QStringLiteral("held"), &error).toObject();
    QCOMPARE(heldOnB.value(QStringLiteral("waiting")).toInt(-1), 0);

    // The server's copy of the sale states the same figures.
    bool seen = false;
    const QJsonArray records = standin.command(QStringLiteral("sync.records"),
                                               {{QStringLiteral("business_id"), ok(a, QStringLiteral("business"))
                                                                                    .section(QLatin1Char(' '), 2, 2)
                                                                                    .toLongLong()}})
                                   .value(QStringLiteral("records"))
                                   .toArray();
    for (const QJsonValue& record : records) {
        const QJsonObject r = record.toObject();
        if (r.value(QStringLiteral("record_type")).toString() != QLatin1String("sales")
            || r.value(QStringLiteral("record_id")).toString() != sale)
            continue;
        seen = true;
        const QJsonObject payload = r.value(QStringLiteral("payload")).toObject();
        QCOMPARE(payload.value(QStringLiteral("total")).toDouble(), 2000.0);
        QCOMPARE(payload.value(QStringLiteral("paid")).toDouble(), 1500.0);
    }
    if (!seen) {
        QStringList kinds;
        for (const QJsonValue& record : records)
            kinds << record.toObject().value(QStringLiteral("record_type")).toString() + QLatin1Char(':')
                         + record.toObject().value(QStringLiteral("record_id")).toString();
        qWarning().noquote() << kinds.join(QLatin1Char(' '));
    }
    QVERIFY2(seen, qPrintable(QStringLiteral("the server holds no copy of ") + sale));
}

// The owner at the branch's counter and the cashier both edit her credit sale while the server
// is down: the owner's edit reaches the server first. Both list the conflict, both hold the
// owner's three phones (the branch's stock one), and the owner's choice of the cashier's
// version reaches both with its stock.
void TestTwoTillsDay::bothDevicesEditingOneInvoice()
{
    CreditSaleDay day;
    QVERIFY2(day.start(), qPrintable(day.error + day.standin.errorString()));
    DayDevice& a = *day.a;
    DayDevice& b = *day.b;
    const QString& sale = day.sale;

    day.offline();
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("editsale %1 1").arg(sale)).isEmpty());
    day.standin.clearFaults();
    const QStringList synced = syncBoth(a, b, 2);

    for (DayDevice* device : {&a, &b}) {
        QCOMPARE(branchReading(*device, QStringLiteral("figures STN"), QStringLiteral("conflicts")).toArray(),
                 QJsonArray{QStringLiteral("sale|%1|open").arg(sale)});
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("sale_lines")).toArray(),
                 QJsonArray{sale + QStringLiteral("|P1|3.000")});
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("stock")).toArray().first().toString(),
                 QStringLiteral("P1|1.000"));
    }
    QString apart = branchDisagreement(a, b);
    QVERIFY2(apart.isEmpty(), qPrintable(apart + synced.join(QLatin1Char(' '))));

    QVERIFY(!a.ask(QStringLiteral("resolve %1 remote").arg(sale)).isEmpty());
    syncBoth(a, b, 2);
    for (DayDevice* device : {&a, &b}) {
        QCOMPARE(branchReading(*device, QStringLiteral("figures STN"), QStringLiteral("conflicts")).toArray(), QJsonArray());
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("sale_lines")).toArray(),
                 QJsonArray{sale + QStringLiteral("|P1|1.000")});
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("stock")).toArray().first().toString(),
                 QStringLiteral("P1|3.000"));
    }
    apart = branchDisagreement(a, b);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// The owner deletes the cashier's sale while the cashier, offline, collects 500 of it. Both
// then hold the sale with its two payments and its phones sold, the entry listed on both;
// the owner keeps the deletion, which reaches both with its stock and money, and nothing
// waits that no device can end.
void TestTwoTillsDay::aDeleteAgainstAnOfflineCollection()
{
    CreditSaleDay day;
    QVERIFY2(day.start(), qPrintable(day.error + day.standin.errorString()));
    DayDevice& a = *day.a;
    DayDevice& b = *day.b;
    const QString& sale = day.sale;
    QString error;
    // The till as it stood before the sale: its 1,000 and the collection leave with the deletion.
    const QJsonValue tillBefore = QJsonArray{QStringLiteral("Station Cash|0.00")};

    day.offline();
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("collect %1 500").arg(sale)).isEmpty());
    day.standin.clearFaults();
    const QStringList synced = syncBoth(a, b, 3);

    const QString paidFor = QStringLiteral("rows SELECT printf('%.2f', SUM(credit-debit)) FROM account_transactions "
                                           "WHERE reference='%1' OR reference LIKE '%1-%'")
                                .arg(sale);
    for (DayDevice* device : {&a, &b}) {
        QCOMPARE(branchReading(*device, QStringLiteral("figures STN"), QStringLiteral("conflicts")).toArray(),
                 QJsonArray{QStringLiteral("sale|%1|open").arg(sale)});
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("sale_lines")).toArray(),
                 QJsonArray{sale + QStringLiteral("|P1|2.000")});
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("stock")).toArray().first().toString(),
                 QStringLiteral("P1|2.000"));
        QCOMPARE(device->json(paidFor, &error).toArray(), QJsonArray{QStringLiteral("1500.00")});
    }
    QString apart = branchDisagreement(a, b);
    QVERIFY2(apart.isEmpty(), qPrintable(apart + synced.join(QLatin1Char(' '))));

    QVERIFY(!a.ask(QStringLiteral("resolve %1 local").arg(sale)).isEmpty());
    const QStringList after = syncBoth(a, b, 2);
    for (const QString& line : after)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(after.join(" / ")));
    for (DayDevice* device : {&a, &b}) {
        QCOMPARE(branchReading(*device, QStringLiteral("figures STN"), QStringLiteral("conflicts")).toArray(), QJsonArray());
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("sales")).toArray(), QJsonArray());
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("stock")).toArray().first().toString(),
                 QStringLiteral("P1|4.000"));
        QCOMPARE(branchReading(*device, QStringLiteral("digest STN"), QStringLiteral("accounts")), tillBefore);
        QVERIFY2(branchReading(*device, QStringLiteral("held"), QStringLiteral("rows")).toArray().isEmpty(),
                 qPrintable(device->name));
    }
    apart = branchDisagreement(a, b);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsDay)
#include "tst_twotillsday.moc"
