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

// The owner sells two P1 for 2,000 with 500 paid into Station Cash, buys two P2 for 2,400 and
// sends Station two P2 from the main branch; everybody syncs. The owner makes the manager a
// cashier; her window has not looked yet and she deletes the sale and edits the purchase to
// three; he receives the two P2 in Station's view, and a moment later she receives them on her
// till, apart. The server refuses all of hers: the deletion, its movement and the taking away
// of its payment, the edit, the receipt; the owner's device still reads the sale at 2,000 /
// 500. While she is a cashier the owner buys one P2 for 1,200 with 600 paid and she syncs
// again (the server does not serve her the purchase); her till reads his receipt, made first,
// and takes back the two hers brought in. The owner gives her role back before her window
// looks: her next sync reads again what it passed over, the purchases among it, and sends her
// work again: the deletion, the edit and the receipt with the stock it now holds for it, all
// taken. Every device then reads the sale gone, P1 and the till as before it, the purchases
// on hers as on the owner's (the one she edited at 3,600), the transfer received once with
// Station holding its two P2 and the meeting listed, nothing of hers held back; Send Again
// has nothing left to send.
void TestRightsNow::aRoleChangedAndGivenBackBetweenWindowChecks()
{
    StationCrew s;
    QVERIFY2(s.startDevices(), qPrintable(s.error));
    QVERIFY2(s.setUpShop(QStringLiteral("roleback.test"), QStringLiteral("Corner_Shop"),
                         {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0"), QStringLiteral("walkin P2 5 Walk_In 10000")}),
             qPrintable(s.error));
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P1 2 CUS-1 500"));
    const QString edited = s.answer(*s.owner, QStringLiteral("purchase P2 2 0"));
    QVERIFY2(!sale.isEmpty() && !edited.isEmpty() && s.done(*s.owner, QStringLiteral("use main")), qPrintable(s.error));
    const QString transfer = s.answer(*s.owner, QStringLiteral("send P2 2 STN"));
    QVERIFY2(!transfer.isEmpty() && s.done(*s.owner, QStringLiteral("use STN")), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@roleback.test cashier")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("editpurchase %1 3").arg(edited)), qPrintable(s.error));
    const QString receive = QStringLiteral("receive %1 P2 2").arg(transfer);
    QVERIFY2(s.done(*s.owner, receive), qPrintable(s.error));
    // Hers is made in a later second than his, so his goes first wherever the two meet.
    const QString his = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QTRY_VERIFY(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) != his);
    QVERIFY2(s.done(*s.manager, receive), qPrintable(s.error));
    for (ShopTill* device : {s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("2000.00|500.00"));
    QCOMPARE(s.serverCopy(edited, false), QStringLiteral("2400.00|0.00"));
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("2000.00|500.00"));
    const QString bought = s.answer(*s.owner, QStringLiteral("purchase P2 1 600"));
    QVERIFY2(!bought.isEmpty(), qPrintable(s.error));
    // What the till holds with the sale's 500 taken out.
    const QString cash = QString::number(s.till(*s.owner).toDouble() - 500, 'f', 2);
    for (ShopTill* device : {s.owner.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.document(*s.manager, bought, false), QString());
    // Her till holds in stock none of what her receipt received, his both of his.
    QCOMPARE(s.manager->json(QStringLiteral("rows SELECT printf('%.0f|%.0f', SUM(received_qty), SUM(stocked_qty)) "
                                            "FROM stock_transfer_receipts"),
                             &s.error)
                 .toArray(),
             QJsonArray{QStringLiteral("4|2")});

    QVERIFY2(s.done(*s.owner, QStringLiteral("promote manager@roleback.test manager")), qPrintable(s.error));
    QCOMPARE(s.reply(*s.manager, QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
    QCOMPARE(s.serverCopy(edited, false), QStringLiteral("3600.00|0.00"));
    // Ten P2 bought and five sold, then two, one more on her edit and one: eleven with the two sent.
    QCOMPARE(s.stock(*s.owner, QStringLiteral("P2")), QStringLiteral("11.000"));
    // (A cashier is not served the purchases nor their payment out of the till.)
    for (ShopTill* device : s.all()) {
        const bool cashier = device == s.cashier.get();
        const QString till = cashier ? QStringLiteral("-") : s.till(*device);
        const QString purchases = cashier ? QStringLiteral("-")
                                          : s.document(*device, edited, false) + QLatin1Char(',') + s.document(*device, bought, false);
        const QString reads = QStringLiteral("%1 sale [%2] P1 %3 till %4 purchases [%5] held [%6]")
                                  .arg(device->name, s.document(*device, sale, true), s.stock(*device, QStringLiteral("P1")),
                                       till, purchases, s.heldBack(*device));
        QCOMPARE(reads, QStringLiteral("%1 sale [] P1 10.000 till %2 purchases [%3] held []")
                            .arg(device->name, cashier ? QStringLiteral("-") : cash,
                                 cashier ? QStringLiteral("-") : QStringLiteral("3600.00|0.00,1200.00|600.00")));
        const QJsonObject lines =
            QJsonDocument::fromJson(device->ask(QStringLiteral("received ") + transfer).section(QLatin1Char(' '), 2).toUtf8()).object();
        QStringList listed;
        for (const QJsonValue& v : s.conflicts(*device))
            listed << v[QStringLiteral("type")].toString() + QLatin1Char(' ') + v[QStringLiteral("record")].toString();
        QCOMPARE(QStringLiteral("%1 %2 %3 P2 %4 listed [%5] %6")
                     .arg(device->name, lines.value(QStringLiteral("status")).toString(),
                          lines.value(QStringLiteral("lines")).toArray().first().toString(),
                          s.stock(*device, QStringLiteral("P2")), listed.join(QLatin1Char(',')),
                          device->ask(QStringLiteral("stockcheck"))),
                 QStringLiteral("%1 Received P2|2.000|2.000|0.000|0.000 P2 11.000 listed [stock_transfers %2] OK stockcheck 0 -")
                     .arg(device->name, transfer));
    }
    QCOMPARE(s.reply(*s.manager, QStringLiteral("unsent")), QStringLiteral("OK unsent []"));
    QCOMPARE(s.answer(*s.manager, QStringLiteral("sendagain")), QStringLiteral("0"));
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
