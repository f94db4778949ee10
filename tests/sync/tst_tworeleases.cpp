// A shop whose devices run two releases side by side: the owner's on this release and the
// cashier's on the last (or the reverse), each its own device program on one loopback server;
// the one of the last release writes and sends what that release wrote of deletions, links and
// codes, and of refunds and their figures (shopdevice_lastrelease.h). Each is served as one of
// this release: a deletion met by a return made apart puts the sale back once, whichever device
// deletes; Link Account made on both devices apart posts once; a customer's code given again by
// the device of the last release never takes the customer the server holds; and a refund that
// release allowed beyond what was paid is read whole by this release's devices, the last
// release's own once it is upgraded.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestTwoReleases : public QObject
{
    Q_OBJECT

private slots:
    void aDeletionMetByAReturnIsPutBackOnce_data();
    void aDeletionMetByAReturnIsPutBackOnce();
    void aLinkMadeOnBothReleasesPostsOnce_data();
    void aLinkMadeOnBothReleasesPostsOnce();
    void aCodeGivenAgainByTheLastReleaseTakesNoCustomer();
    void refundsBeyondWhatWasPaidReadAlike_data();
    void refundsBeyondWhatWasPaidReadAlike();
    void aRefundBeyondWhatWasPaidCountsWhole_data();
    void aRefundBeyondWhatWasPaidCountsWhole();
};

namespace {

// The owner's shop with its Station (STN): P1 and P2 bought into it, the owner and the cashier
// each on a device of their own, working there; `lastRelease` names the device of the last
// release.
struct ReleasesShop : StationCrew
{
    bool start(const QString& lastRelease)
    {
        if (!startDevices(false, [&lastRelease](ShopTill& device) {
                if (device.name == lastRelease)
                    device.options << QStringLiteral("--last-release");
            }))
            return false;
        return setUpShop(QStringLiteral("releases.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")});
    }
    QString read(ShopTill& device, const QString& select)
    {
        QString why;
        const QJsonArray rows = device.json(QStringLiteral("rows ") + select, &why).toArray();
        return rows.isEmpty() ? QStringLiteral("none") : rows.first().toString();
    }
    QString digestOf(ShopTill& device, const char* list, const QString& name)
    {
        QString why;
        for (const QJsonValue& v : device.json(QStringLiteral("digest STN"), &why).toObject().value(QLatin1String(list)).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == name)
                return v.toString().section(QLatin1Char('|'), 1);
        return QStringLiteral("none");
    }
    QString sale(ShopTill& device, const QString& id)
    {
        return read(device, QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(id));
    }
    // The server's copy of the sale ("<total>|<paid>", "deleted" or "none") and what its live
    // postings under its number (or its number and a hyphen) come to.
    QString onServer(const QString& id)
    {
        QString figures = QStringLiteral("none");
        double posted = 0.0;
        for (const QJsonValue& v : serverRecords()) {
            const QJsonObject payload = v[QStringLiteral("payload")].toObject();
            if (v[QStringLiteral("record_type")].toString() == QLatin1String("sales") && v[QStringLiteral("record_id")].toString() == id)
                figures = v[QStringLiteral("deleted")].toBool()
                    ? QStringLiteral("deleted")
                    : QStringLiteral("%1|%2").arg(payload.value(QStringLiteral("total")).toDouble(), 0, 'f', 2)
                          .arg(payload.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2);
            const QString reference = payload.value(QStringLiteral("reference")).toString();
            if (v[QStringLiteral("record_type")].toString() == QLatin1String("account_transactions")
                && !v[QStringLiteral("deleted")].toBool()
                && (reference == id || reference.startsWith(id + QLatin1Char('-'))))
                posted += payload.value(QStringLiteral("credit")).toDouble() - payload.value(QStringLiteral("debit")).toDouble();
        }
        return figures + QStringLiteral(" posted %1").arg(posted, 0, 'f', 2);
    }
};

} // namespace

void TestTwoReleases::aDeletionMetByAReturnIsPutBackOnce_data()
{
    QTest::addColumn<QString>("lastRelease"); // the device of the last release
    QTest::addColumn<bool>("keepDeletion");
    QTest::newRow("the cashier on the last release, the sale kept") << "cashier" << false;
    QTest::newRow("the cashier on the last release, the deletion kept") << "cashier" << true;
    QTest::newRow("the owner on the last release, the sale kept") << "owner" << false;
    QTest::newRow("the owner on the last release, the deletion kept") << "owner" << true;
}

// The owner sells two P1 at 1,000 with 1,000 paid into the till; both devices sync. The owner
// deletes the sale and syncs; the cashier, not yet pulled, takes one back against its due and
// syncs. Whichever device runs the last release, the sale stands on both devices and the
// server with all it had: 1,000 / 1,000, one P1 out of stock, the till 1,000 above what it held
// (what the deletion took out put back once); the meeting is listed on both. Kept, it stays so;
// its deletion kept takes it back whole: P1 and the till as before the sale.
void TestTwoReleases::aDeletionMetByAReturnIsPutBackOnce()
{
    QFETCH(QString, lastRelease);
    QFETCH(bool, keepDeletion);
    ReleasesShop s;
    QVERIFY2(s.start(lastRelease), qPrintable(s.error));
    const QString till = s.digestOf(*s.owner, "accounts", QStringLiteral("Station Cash"));
    const QString p1 = s.digestOf(*s.owner, "stock", QStringLiteral("P1"));
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P1 2 CUS-1 1000 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QVERIFY2(s.done(*s.owner, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("return %1 P1 1 0").arg(sale)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const auto reads = [&](const QString& doc, double p1Moved, double tillMoved) {
        for (ShopTill* device : s.all()) {
            const QString read = QStringLiteral("%1 sale %2 P1 %3 till %4 conflict movements %5")
                                     .arg(device->name, s.sale(*device, sale), s.digestOf(*device, "stock", QStringLiteral("P1")),
                                          s.digestOf(*device, "accounts", QStringLiteral("Station Cash")),
                                          s.read(*device, QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE "
                                                                         "note='SALE_CONFLICT %1'")
                                                              .arg(sale)));
            const QString meant = QStringLiteral("%1 sale %2 P1 %3 till %4 conflict movements")
                                      .arg(device->name, doc, QString::number(p1.toDouble() + p1Moved, 'f', 3),
                                           QString::number(till.toDouble() + tillMoved, 'f', 2));
            QVERIFY2(read.startsWith(meant), qPrintable(read + QStringLiteral(" where ") + meant));
            // What the deletion gave back was taken out once.
            QVERIFY2(read.section(QLatin1Char(' '), -1).toInt() <= 1, qPrintable(read));
        }
    };
    reads(QStringLiteral("1000.00|1000.00"), -1.0, 1000.0);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(s.onServer(sale), QStringLiteral("1000.00|1000.00 posted 1000.00"));
    for (ShopTill* device : s.all()) {
        const QJsonArray list = s.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("deleted"));
    }

    // The owner's choice.
    const QJsonObject entry = s.conflicts(*s.owner).first().toObject();
    const bool localIsDeletion = entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("deleted")).toBool();
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 %2").arg(sale, localIsDeletion == keepDeletion ? QStringLiteral("local")
                                                                                                      : QStringLiteral("remote"))),
             qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    if (keepDeletion) {
        for (ShopTill* device : s.all()) {
            QCOMPARE(device->name + QLatin1Char(' ') + s.sale(*device, sale), device->name + QStringLiteral(" none"));
            QCOMPARE(device->name + QLatin1Char(' ') + s.digestOf(*device, "stock", QStringLiteral("P1")), device->name + QLatin1Char(' ') + p1);
            QCOMPARE(device->name + QLatin1Char(' ') + s.digestOf(*device, "accounts", QStringLiteral("Station Cash")),
                     device->name + QLatin1Char(' ') + till);
        }
        QCOMPARE(s.onServer(sale), QStringLiteral("deleted posted 0.00"));
    } else {
        reads(QStringLiteral("1000.00|1000.00"), -1.0, 1000.0);
        QCOMPARE(s.onServer(sale), QStringLiteral("1000.00|1000.00 posted 1000.00"));
    }
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + compactJson(s.conflicts(*device)), device->name + QStringLiteral(" []"));
}

void TestTwoReleases::aLinkMadeOnBothReleasesPostsOnce_data()
{
    QTest::addColumn<QString>("lastRelease");
    QTest::addColumn<bool>("lastFirst"); // the device of the last release syncs first
    QTest::newRow("the cashier on the last release, hers first") << "cashier" << true;
    QTest::newRow("the cashier on the last release, the owner's first") << "cashier" << false;
    QTest::newRow("the owner on the last release, his first") << "owner" << true;
    QTest::newRow("the owner on the last release, the cashier's first") << "owner" << false;
}

// The cashier sells two P2 for 2,000 with 500 taken into no account; both devices sync. Each
// links the 500 into the till apart. Whichever syncs first, the 500 is in the till once on
// both devices and the server, nothing of the part is left in no account or linked beyond it,
// and nothing is listed (one link into one account of the same amount).
void TestTwoReleases::aLinkMadeOnBothReleasesPostsOnce()
{
    QFETCH(QString, lastRelease);
    QFETCH(bool, lastFirst);
    ReleasesShop s;
    QVERIFY2(s.start(lastRelease), qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, QStringLiteral("sellnoaccount P2 2 CUS-1 500 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString till = s.digestOf(*s.owner, "accounts", QStringLiteral("Station Cash"));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + device->ask(QStringLiteral("link ") + sale), device->name + QStringLiteral(" OK link 500.00"));
    ShopTill& last = lastRelease == QLatin1String("owner") ? *s.owner : *s.cashier;
    ShopTill& other = &last == s.owner.get() ? *s.cashier : *s.owner;
    for (ShopTill* device : {lastFirst ? &last : &other, lastFirst ? &other : &last})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    for (ShopTill* device : s.all()) {
        const QString read = QStringLiteral("%1 sale %2 till %3 unposted %4 conflicts %5")
                                 .arg(device->name, s.sale(*device, sale),
                                      s.digestOf(*device, "accounts", QStringLiteral("Station Cash")),
                                      s.read(*device, QStringLiteral("SELECT printf('%.2f', COALESCE(SUM(paid_part),0)) FROM "
                                                                     "due_settlements WHERE document_id='%1' AND source IN "
                                                                     "('unposted','collection')")
                                                          .arg(sale)),
                                      compactJson(s.conflicts(*device)));
        QCOMPARE(read, QStringLiteral("%1 sale 2000.00|500.00 till %2 unposted 0.00 conflicts []")
                           .arg(device->name, QString::number(till.toDouble() + 500.0, 'f', 2)));
        QCOMPARE(device->name + QLatin1Char(' ') + device->ask(QStringLiteral("link ") + sale), device->name + QStringLiteral(" OK link linked"));
    }
    QCOMPARE(s.onServer(sale), QStringLiteral("2000.00|500.00 posted 500.00"));
}

// The owner's device of the last release adds a customer and syncs; the cashier sells to her.
// The owner's machine is then put back as it was before the customer, while the link is down,
// and adds another customer, who gets the same code, and sells to him. Once the link is back
// and both sync, the server and the cashier's device still hold the first customer under the
// code, with her due; nothing names the second one there.
void TestTwoReleases::aCodeGivenAgainByTheLastReleaseTakesNoCustomer()
{
    ReleasesShop s;
    QVERIFY2(s.start(QStringLiteral("owner")), qPrintable(s.error));
    ShopTill& owner = *s.owner;
    const QString folder = owner.folder;
    const QString kept = s.folders.filePath(QStringLiteral("owner-before"));
    const auto restartOwner = [&] {
        owner.stop();
        return owner.start(&s.error) && s.done(owner, QStringLiteral("restore"));
    };
    owner.stop();
    QVERIFY(copyFolder(folder, kept));
    QVERIFY2(restartOwner(), qPrintable(s.error));
    const QString first = s.answer(owner, QStringLiteral("newcustomer Karim"));
    QVERIFY2(!first.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.done(owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sell P1 1 %1 500 1000").arg(first)), qPrintable(s.error));
    s.syncAll(2);

    owner.stop();
    QVERIFY(copyFolder(kept, folder));
    s.standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY2(restartOwner(), qPrintable(s.error));
    const QString second = s.answer(owner, QStringLiteral("newcustomer Rahim"));
    QCOMPARE(second, first);
    QVERIFY2(s.done(owner, QStringLiteral("sell P2 1 %1 0 700").arg(second)), qPrintable(s.error));
    s.standin.clearFaults();
    s.syncAll(3);

    QString serverName = QStringLiteral("none");
    for (const QJsonValue& v : s.serverRecords()) {
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("customers") && v[QStringLiteral("record_id")].toString() == first)
            serverName = v[QStringLiteral("payload")][QStringLiteral("name")].toString();
    }
    QCOMPARE(serverName, QStringLiteral("Karim"));
    QCOMPARE(s.read(*s.cashier, QStringLiteral("SELECT name FROM customers WHERE customer_id='%1'").arg(first)), QStringLiteral("Karim"));
    QCOMPARE(s.cashier->ask(QStringLiteral("party ") + first), QStringLiteral("OK party 500.00 0.00 0.00"));
}

void TestTwoReleases::refundsBeyondWhatWasPaidReadAlike_data()
{
    QTest::addColumn<QString>("sold");      // the owner's sale
    QTest::addColumn<QString>("ownReturn"); // the owner's return of it, made apart; empty for none
    QTest::addColumn<QString>("herReturn"); // the cashier's, on the last release
    QTest::addColumn<QString>("lastRead");  // the sale as the last release reads it
    QTest::addColumn<QString>("read");      // the sale by its records
    QTest::addColumn<double>("owed");       // what the customer owes by them
    QTest::addColumn<double>("tillMoved");  // what Station Cash moved by the sale and its returns
    QTest::newRow("a unit refunded at its price before the invoice's discount")
        << "sell P1 2 CUS-1 1800 1000 200" << "" << "return %1 P1 1 1000" << "800.00|800.00" << "900.00|800.00" << 100.0
        << 800.0;
    QTest::newRow("two refunds made apart beyond what was paid")
        << "sell P2 2 CUS-1 1000" << "return %1 P2 1 1000" << "return %1 P2 1 1000" << "0.00|0.00" << "0.00|-1000.00"
        << 1000.0 << -1000.0;
}

// The owner sells; both devices sync. The cashier's device of the last release takes a unit
// back with a refund that release allowed: a unit at its price before the invoice's discount
// (1,000 where the customer paid 900 for it), or a refund of 1,000 while the owner refunds
// another 1,000 of the same sale paid 1,000, apart. Every refund counts whole: the owner's
// device and the server read the sale by its records (900 / 800, the customer owing the 100
// given beyond what she paid for the unit; or 0 / -1,000, owing the 1,000 refunded beyond her
// payment), the last release by its own rule (its return's unit at 1,000; its paid never below
// nothing). Once her device is upgraded (the same folder without `--last-release`), it reads
// the sale by its records as well, and the server's copy stays so; nothing is listed, parked or
// held, and the till reads alike everywhere.
void TestTwoReleases::refundsBeyondWhatWasPaidReadAlike()
{
    QFETCH(QString, sold);
    QFETCH(QString, ownReturn);
    QFETCH(QString, herReturn);
    QFETCH(QString, lastRead);
    QFETCH(QString, read);
    QFETCH(double, owed);
    QFETCH(double, tillMoved);
    ReleasesShop s;
    QVERIFY2(s.start(QStringLiteral("cashier")), qPrintable(s.error));
    const double till = s.digestOf(*s.owner, "accounts", QStringLiteral("Station Cash")).toDouble();
    const QString sale = s.answer(*s.owner, sold);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    if (!ownReturn.isEmpty())
        QVERIFY2(s.done(*s.owner, ownReturn.arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, herReturn.arg(sale)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const auto reads = [&](ShopTill& device, const QString& figures, double due) {
        QString why;
        const QString party = device.ask(QStringLiteral("party CUS-1"), &why).section(QLatin1Char(' '), 2, 2);
        QCOMPARE(QStringLiteral("%1 sale %2 owes %3 till %4 listed %5 %6")
                     .arg(device.name, s.sale(device, sale), party, s.digestOf(device, "accounts", QStringLiteral("Station Cash")),
                          compactJson(s.conflicts(device)), s.heldBack(device)),
                 QStringLiteral("%1 sale %2 owes %3 till %4 listed [] ")
                     .arg(device.name, figures, QString::number(due, 'f', 2), QString::number(till + tillMoved, 'f', 2)));
    };
    reads(*s.owner, read, owed);
    reads(*s.cashier, lastRead, 0.0);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(s.onServer(sale).section(QLatin1Char(' '), 0, 0), read);

    // Her device upgraded.
    s.cashier->stop();
    s.cashier->options.clear();
    QVERIFY2(s.cashier->start(&s.error), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("restore")), qPrintable(s.error));
    reads(*s.cashier, read, owed);
    if (QTest::currentTestFailed())
        return;
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    for (ShopTill* device : s.all()) {
        reads(*device, read, owed);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(device->name + QLatin1Char(' ') + device->ask(QStringLiteral("check")), device->name + QStringLiteral(" OK check 0 -"));
    }
    QCOMPARE(s.onServer(sale).section(QLatin1Char(' '), 0, 0), read);
}

void TestTwoReleases::aRefundBeyondWhatWasPaidCountsWhole_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("made");     // the owner's document
    QTest::addColumn<QString>("returner"); // the device that takes it back
    QTest::addColumn<QString>("returned");
    QTest::addColumn<QString>("read");     // "<total>|<paid>" by its records
    QTest::addColumn<double>("tillMoved");
    QTest::newRow("a sale on credit, 600 refunded at the cashier's till")
        << true << "sell P1 1 CUS-1 0" << "cashier" << "return %1 P1 1 600" << "0.00|-600.00" << -600.0;
    QTest::newRow("a purchase on credit, 600 refunded by the supplier")
        << false << "purchase P1 2 0" << "owner" << "purchasereturn %1 P1 1 600" << "1200.00|-600.00" << 600.0;
}

// Both devices of this release. The owner sells or buys on credit; both sync. A return takes a
// unit back with a refund of 600 (the companion's return allows one up to the goods' value,
// whatever was paid), and both sync: the refund counts whole where the return was made, on the
// device that pulls it and on the server, the document paid below nothing by it (the customer
// owing it, or owed it by the supplier), the till moved by it, nothing listed or held.
void TestTwoReleases::aRefundBeyondWhatWasPaidCountsWhole()
{
    QFETCH(bool, sale);
    QFETCH(QString, made);
    QFETCH(QString, returner);
    QFETCH(QString, returned);
    QFETCH(QString, read);
    QFETCH(double, tillMoved);
    ReleasesShop s;
    QVERIFY2(s.start(QString()), qPrintable(s.error));
    // Money in the till to refund from.
    QVERIFY2(s.done(*s.owner, QStringLiteral("walkin P2 1 Walk_In 2000")), qPrintable(s.error));
    const double till = s.digestOf(*s.owner, "accounts", QStringLiteral("Station Cash")).toDouble();
    const QString document = s.answer(*s.owner, made);
    QVERIFY2(!document.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.named(returner), returned.arg(document)), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString figures = sale ? QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'")
                                 : QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM purchases WHERE purchase_id='%1'");
    for (ShopTill* device : s.all()) {
        const QString held = s.read(*device, figures.arg(document));
        // A cashier is not sent the shop's purchases.
        if (!sale && device == s.cashier.get() && held == QLatin1String("none"))
            continue;
        QCOMPARE(QStringLiteral("%1 %2 till %3 listed %4 %5")
                     .arg(device->name, held, s.digestOf(*device, "accounts", QStringLiteral("Station Cash")),
                          compactJson(s.conflicts(*device)), s.heldBack(*device)),
                 QStringLiteral("%1 %2 till %3 listed [] ").arg(device->name, read, QString::number(till + tillMoved, 'f', 2)));
    }
    QCOMPARE(s.serverCopy(document, sale), read);
}

ORVANE_TEST_GUILESS_MAIN(TestTwoReleases)
#include "tst_tworeleases.moc"
