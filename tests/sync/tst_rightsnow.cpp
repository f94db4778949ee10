// A member's rights and what she reads weighed as the server holds them now, not as her device
// last heard of them; each device its own program on one loopback server, the owner's, the
// branch manager's and the cashier's, all working in Station. A cashier's own client takes no
// payment away with her role's right to change a sale. A role changed and given back between
// two of the member's window checks, or a branch given while her pull fails: what the server
// refused goes again once it may, and what the feed passed over is read, her device ending on
// the server's figures.

#include "memberclient.h"
#include "stationcrew.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtTest>

class TestRightsNow : public QObject
{
    Q_OBJECT

private slots:
    void aPaymentIsTakenAwayOnlyWithTheRightToDeleteIt();
    void aRoleChangedAndGivenBackBetweenWindowChecks();
    void herWorkWhileHerRoleWasLoweredGoesOnceItIsBack();
    void aBranchGivenWhileThePullFails();
};


// The cashier sells one P1 for 1,000 paid into Station Cash and syncs. Her own client, with her
// token, then deletes that sale as a device of this program would (the sale, the movement
// bringing its unit back, and the deletion of its payment naming the sale), and sends the
// payment's deletion alone as the payments window writes it. Her role changes sales but does
// not delete them: the server takes none of it, and the owner's device still reads the sale
// paid, the till holding its 1,000 and the customer owing nothing.
void TestRightsNow::aPaymentIsTakenAwayOnlyWithTheRightToDeleteIt()
{
    StationCrew s;
    QVERIFY2(s.startDevices(false), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("paydelete.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("purchase P1 10 0")}),
             qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P1 1 CUS-1 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString till = s.till(*s.owner);
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("1000.00|1000.00"));
    const QString party = s.reply(*s.owner, QStringLiteral("party CUS-1"));

    QString posting;
    QJsonObject movement;
    for (const QJsonValue& v : s.serverRecords()) {
        const QJsonObject p = v[QStringLiteral("payload")].toObject();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("account_transaction"))
            && p.value(QStringLiteral("reference")).toString() == sale)
            posting = v[QStringLiteral("record_id")].toString();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_movement"))
            && p.value(QStringLiteral("note")).toString() == sale)
            movement = p;
    }
    QVERIFY2(!posting.isEmpty() && !movement.isEmpty(), "her sale's payment and movement are on the server");

    MemberClient her;
    const qint64 business = s.answer(*s.owner, QStringLiteral("business")).toLongLong();
    QString error;
    QVERIFY2(her.signIn(s.standin, business, QStringLiteral("cashier@paydelete.test"), &error), qPrintable(error));
    const QString giveBack = QStringLiteral("movement_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    movement.insert(QStringLiteral("firestore_id"), giveBack);
    movement.insert(QStringLiteral("note"), QStringLiteral("SALE_DELETE ") + sale);
    movement.insert(QStringLiteral("movement"), QStringLiteral("IN"));
    const QJsonObject deletionOfPayment{{QStringLiteral("firestore_id"), posting},
                                        {QStringLiteral("deleted_at"), QStringLiteral("2026-01-01T10:00:00")},
                                        {QStringLiteral("deleted_with_type"), QStringLiteral("sale")},
                                        {QStringLiteral("deleted_with_document"), sale}};
    const QHash<QString, QString> whole =
        her.push(s.standin, business,
                 {MemberClient::record(QStringLiteral("stock_movement"), giveBack, movement, false),
                  MemberClient::record(QStringLiteral("account_transactions"), posting, deletionOfPayment, true),
                  MemberClient::record(QStringLiteral("sale"), sale, {{QStringLiteral("sale_id"), sale}}, true)});
    for (const QString& id : {giveBack, posting, sale})
        QVERIFY2(!whole.value(id).isEmpty() && whole.value(id) != QLatin1String("taken"),
                 qPrintable(id + QStringLiteral(": ") + whole.value(id)));
    const QHash<QString, QString> alone = her.push(
        s.standin, business,
        {MemberClient::record(QStringLiteral("account_transactions"), posting,
                      {{QStringLiteral("firestore_id"), posting}, {QStringLiteral("deleted_at"), QStringLiteral("2026-01-01T10:00:00")}},
                      true)});
    QVERIFY2(alone.value(posting).contains(QLatin1String("sales.delete")), qPrintable(alone.value(posting)));

    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("1000.00|1000.00"));
    QCOMPARE(s.till(*s.owner), till);
    QCOMPARE(s.reply(*s.owner, QStringLiteral("party CUS-1")), party);
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("1000.00|1000.00"));
}

// The owner sells two P1 for 2,000 with 500 paid into Station Cash; everybody syncs. The owner
// makes the manager a cashier; her window has not looked yet and she deletes the sale: the
// server refuses the deletion, its movement and the taking away of its payment, all of it,
// and the owner's device still reads the sale at 2,000 / 500. While she is a cashier the owner
// buys one P2 for 1,200 with 600 paid and she syncs again (the server does not serve her the
// purchase). The owner gives her role back before her window looks: her next sync sends the
// deletion again, which is taken, and reads the purchase it passed over. Every device then
// reads the sale gone, P1 and the till as before it, the purchase on hers as on the owner's,
// nothing of hers held back; Send Again has nothing left to send.
void TestRightsNow::aRoleChangedAndGivenBackBetweenWindowChecks()
{
    StationCrew s;
    QVERIFY2(s.startDevices(), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("roleback.test"), QStringLiteral("Corner_Shop"),
                         {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0"), QStringLiteral("walkin P2 5 Walk_In 10000")}),
             qPrintable(s.error));
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P1 2 CUS-1 500"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@roleback.test cashier")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    for (ShopTill* device : {s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("2000.00|500.00"));
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("2000.00|500.00"));
    const QString bought = s.answer(*s.owner, QStringLiteral("purchase P2 1 600"));
    QVERIFY2(!bought.isEmpty(), qPrintable(s.error));
    // What the till holds with the sale's 500 taken out.
    const QString cash = QString::number(s.till(*s.owner).toDouble() - 500, 'f', 2);
    for (ShopTill* device : {s.owner.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.document(*s.manager, bought, false), QString());

    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@roleback.test manager")), qPrintable(s.error));
    QCOMPARE(s.reply(*s.manager, QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
    // (A cashier is not served the purchase's payment out of the till.)
    for (ShopTill* device : s.all()) {
        const QString till = device == s.cashier.get() ? QStringLiteral("-") : s.till(*device);
        const QString reads = QStringLiteral("%1 sale [%2] P1 %3 till %4 held [%5]")
                                  .arg(device->name, s.document(*device, sale, true), s.stock(*device, QStringLiteral("P1")),
                                       till, s.heldBack(*device));
        QCOMPARE(reads, QStringLiteral("%1 sale [] P1 10.000 till %2 held []")
                            .arg(device->name, device == s.cashier.get() ? QStringLiteral("-") : cash));
    }
    QCOMPARE(s.document(*s.manager, bought, false), QStringLiteral("1200.00|600.00"));
    QCOMPARE(s.reply(*s.manager, QStringLiteral("unsent")), QStringLiteral("OK unsent []"));
    QCOMPARE(s.answer(*s.manager, QStringLiteral("sendagain")), QStringLiteral("0"));
}

// The owner buys ten P1 for 6,000 and sends Station two P2 from the main branch; everybody
// syncs. He makes the manager a cashier, her window not looking. She edits the purchase to
// eleven; he receives both P2 in Station's view, and a moment later she receives both on her
// till, apart. Her sync is refused whole (a cashier neither changes purchases nor receives
// transfers); his receipt reaches the server, and her next sync reads it: hers, made later, is
// set aside and her till takes its two back. He gives her role back before her window looks:
// her next sync reads again what she was not served meanwhile, the purchase among it, and
// sends her work again, the receipt with the stock it now holds for it. Every device then
// reads the purchase at 6,600 as the server does, the transfer received once, Station holding
// two P2, the meeting listed, and nothing of hers held back.
void TestRightsNow::herWorkWhileHerRoleWasLoweredGoesOnceItIsBack()
{
    StationCrew s;
    QVERIFY2(s.startDevices(), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("workback.test"), QStringLiteral("Corner_Shop"), {}), qPrintable(s.error));
    const QString bought = s.answer(*s.owner, QStringLiteral("purchase P1 10 0"));
    QVERIFY2(!bought.isEmpty() && s.done(*s.owner, QStringLiteral("use main")), qPrintable(s.error));
    const QString transfer = s.answer(*s.owner, QStringLiteral("send P2 2 STN"));
    QVERIFY2(!transfer.isEmpty() && s.done(*s.owner, QStringLiteral("use STN")), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@workback.test cashier")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("editpurchase %1 11").arg(bought)), qPrintable(s.error));
    const QString receive = QStringLiteral("receive %1 P2 2").arg(transfer);
    QVERIFY2(s.done(*s.owner, receive), qPrintable(s.error));
    // Hers is made in a later second than his, so his goes first wherever the two meet.
    const QString his = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QTRY_VERIFY(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) != his);
    QVERIFY2(s.done(*s.manager, receive), qPrintable(s.error));
    QVERIFY(s.reply(*s.manager, QStringLiteral("sync")).section(QLatin1Char(' '), 4, 4).toInt() > 0);
    for (ShopTill* device : {s.owner.get(), s.cashier.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    // Her till read his receipt and took back the two hers had brought in.
    QCOMPARE(s.stock(*s.manager, QStringLiteral("P2")), QStringLiteral("2.000"));
    QCOMPARE(s.serverCopy(bought, false), QStringLiteral("6000.00|0.00"));

    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@workback.test manager")), qPrintable(s.error));
    QCOMPARE(s.reply(*s.manager, QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.serverCopy(bought, false), QStringLiteral("6600.00|0.00"));
    const QString p1 = s.stock(*s.owner, QStringLiteral("P1"));
    for (ShopTill* device : s.all()) {
        const QJsonObject lines =
            QJsonDocument::fromJson(device->ask(QStringLiteral("received ") + transfer).section(QLatin1Char(' '), 2).toUtf8()).object();
        QStringList listed;
        for (const QJsonValue& v : s.conflicts(*device))
            listed << v[QStringLiteral("type")].toString() + QLatin1Char(' ') + v[QStringLiteral("record")].toString();
        const QString reads = QStringLiteral("%1 purchase [%2] %3 %4 P1 %5 P2 %6 listed [%7] %8 held [%9]")
                                  .arg(device->name, device == s.cashier.get() ? QStringLiteral("-") : s.document(*device, bought, false),
                                       lines.value(QStringLiteral("status")).toString(),
                                       lines.value(QStringLiteral("lines")).toArray().first().toString(),
                                       s.stock(*device, QStringLiteral("P1")), s.stock(*device, QStringLiteral("P2")),
                                       listed.join(QLatin1Char(',')), device->ask(QStringLiteral("stockcheck")), s.heldBack(*device));
        QCOMPARE(reads, QStringLiteral("%1 purchase [%2] Received P2|2.000|2.000|0.000|0.000 P1 %3 P2 2.000 "
                                       "listed [stock_transfers %4] OK stockcheck 0 - held []")
                            .arg(device->name, device == s.cashier.get() ? QStringLiteral("-") : QStringLiteral("6600.00|0.00"),
                                 p1, transfer));
    }
    for (const QJsonValue& v : s.serverRecords()) {
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("stock_transfers")
            && v[QStringLiteral("record_id")].toString() == transfer)
            QCOMPARE(v[QStringLiteral("payload")][QStringLiteral("receipts")].toArray().size(), 2);
    }
}

// Ten P1 in the main branch; the cashier works in Station alone. The owner buys eight P1 into
// the main branch, she syncs, and he gives her the main branch as well, which her window reads;
// her next sync's first pull page is answered 503 (a dropped link, a time-out). That sync
// fails; the next one reads the main branch's records the feed passed over while she was not
// given it: her device holds P1 18 there, as the owner's does.
void TestRightsNow::aBranchGivenWhileThePullFails()
{
    StationCrew s;
    QVERIFY2(s.startDevices(false), qPrintable(s.error));
    // Hired while the shop had one branch, she holds the shop's cashier role; the station is
    // given to her once it is added.
    QVERIFY2(s.doneAll(*s.owner, {QStringLiteral("setup owner@branchgiven.test password1 Corner_Shop 01711000000 Dhaka"),
                                  QStringLiteral("stock"), QStringLiteral("hire cashier@branchgiven.test password1 cashier rina"),
                                  QStringLiteral("sync")}),
             qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("signin cashier@branchgiven.test password1")), qPrintable(s.error));
    QVERIFY2(s.doneAll(*s.owner, {QStringLiteral("branch Station STN"), QStringLiteral("assign cashier@branchgiven.test STN default"),
                                  QStringLiteral("sync")}),
             qPrintable(s.error));
    QVERIFY2(s.doneAll(*s.cashier, {QStringLiteral("sync"), QStringLiteral("refresh"), QStringLiteral("sync")}), qPrintable(s.error));
    QCOMPARE(s.answer(*s.cashier, QStringLiteral("access")), QStringLiteral("STN"));
    QVERIFY2(s.doneAll(*s.owner, {QStringLiteral("use main"), QStringLiteral("purchase P1 8 0"), QStringLiteral("sync")}),
             qPrintable(s.error));
    // Her feed moves on over the purchase, of a branch she is not given.
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("assign cashier@branchgiven.test MAIN")), qPrintable(s.error));
    // What the device holds of P1 in the main branch, by its movements.
    const auto mainStock = [&s](ShopTill& device) {
        return device
            .json(QStringLiteral("rows SELECT printf('%.3f', TOTAL(m.qty)) FROM stock_movements m JOIN branches b ON "
                                 "b.id=m.branch_id JOIN items i ON i.id=m.item_id WHERE b.code='MAIN' AND i.sku='P1'"),
                  &s.error)
            .toArray()
            .first()
            .toString();
    };
    QCOMPARE(mainStock(*s.owner), QStringLiteral("18.000"));
    QCOMPARE(mainStock(*s.cashier), QStringLiteral("10.000"));
    s.standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"),
                         QStringLiteral("/v1/businesses/%1/sync/pull").arg(s.answer(*s.owner, QStringLiteral("business")))},
                        {QStringLiteral("times"), 1}});
    // Her window looks at her branches again.
    QVERIFY2(s.done(*s.cashier, QStringLiteral("refresh")), qPrintable(s.error));
    QCOMPARE(s.reply(*s.cashier, QStringLiteral("sync")).section(QLatin1Char(' '), 2, 2), QStringLiteral("0"));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(s.reply(*s.cashier, QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QCOMPARE(mainStock(*s.cashier), QStringLiteral("18.000"));
}

ORVANE_TEST_GUILESS_MAIN(TestRightsNow)
#include "tst_rightsnow.moc"
