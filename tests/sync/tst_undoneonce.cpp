// A document undone more than once, each device its own program on one loopback server: the
// owner's, the branch manager's and the cashier's, all working in Station.
//
// Two devices delete the same document before they sync, or a device not yet pulled deletes it
// again after the owner kept its deletion: what the document brought in or took out is given
// back once on every device, its money once, and the second deletion is merged away. A change
// made apart after the owner kept a deletion meets the deletion as any change does, but a
// payment's share that its device takes back by deleting the document too adds up to nothing
// on it: the payment is the customer's advance everywhere. A push cut after its first record
// ends as the same push uncut. Nothing is held aside or parked for ever.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <memory>

class TestUndoneOnce : public QObject
{
    Q_OBJECT

private slots:
    void aDocumentDeletedOnTwoDevicesApart_data();
    void aDocumentDeletedOnTwoDevicesApart();
    void aKeptDeletionDeletedAgainApart_data();
    void aKeptDeletionDeletedAgainApart();
    void aChangeAfterTheOwnerKeptADeletion_data();
    void aChangeAfterTheOwnerKeptADeletion() { changeMeetsTheKeptDeletion(false); }
    void aChangeReachingTheServerBeforeTheChoice_data();
    void aChangeReachingTheServerBeforeTheChoice() { changeMeetsTheKeptDeletion(true); }
    void aDeletionMetByACollectionWhosePushIsCut_data();
    void aDeletionMetByACollectionWhosePushIsCut();
    void aPushCutAmongItsDocuments_data();
    void aPushCutAmongItsDocuments();
    void aReturnOfADeletedSaleReachingTheServerAlone_data();
    void aReturnOfADeletedSaleReachingTheServerAlone();
    void aPaymentOnAKeptDeletionTakenBackByItsDeletion_data();
    void aPaymentOnAKeptDeletionTakenBackByItsDeletion();
    void aKeptDeletionMadeAgainWhileAChangeMeetsIt_data();
    void aKeptDeletionMadeAgainWhileAChangeMeetsIt();
    void aDeletionMetAgainWhileTheFirstMeetingIsOpen();
    void aDeletionMadeBeforeTheChoiceArrives_data();
    void aDeletionMadeBeforeTheChoiceArrives();
    void aCollectionOverInvoicesWhosePushIsCut_data();
    void aCollectionOverInvoicesWhosePushIsCut();
    void anExchangeOfAnExchangeAfterTheOwnerKeptADeletion();

private:
    void changeMeetsTheKeptDeletion(bool choiceLate);
};

namespace {

// The owner's shop with a branch, Station (STN), its manager and its cashier each on a device
// of their own; ten of each phone bought into Station.
struct UndoStation : StationCrew
{
    bool start(const QStringList& extra = {})
    {
        return startDevices()
            && setUpShop(QStringLiteral("undo.test"), QStringLiteral("Corner_Shop"),
                         QStringList{QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")} + extra);
    }

    // What the till holds as far as the device can know it (a cashier is not served the
    // owner's payments out of it).
    QString knownTill(ShopTill& device)
    {
        for (const QJsonValue& v : digest(device).value(QStringLiteral("known")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == QLatin1String("Station Cash"))
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    // The record types of the device's waiting outbox rows, in the order a push sends them.
    QStringList waitingTypes(ShopTill& device)
    {
        QStringList types;
        for (const QJsonValue& v : device.json(QStringLiteral("rows SELECT record_type FROM sync_outbox WHERE status IN "
                                                              "('pending','failed') ORDER BY created_at, id"),
                                               &error)
                                       .toArray())
            types << v.toString();
        return types;
    }
    // Every push page from now on is weighed up to its first `after` records, and its link lost
    // there, until the faults are cleared.
    void cutPushes(int after)
    {
        standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")},
                          {QStringLiteral("method"), QStringLiteral("POST")},
                          {QStringLiteral("path"), pushPath()},
                          {QStringLiteral("after"), after},
                          {QStringLiteral("times"), -1}});
    }
    QString pushPath() { return QStringLiteral("/v1/businesses/%1/sync/push").arg(answer(*owner, QStringLiteral("business"))); }
};

} // namespace

// A purchase of two P1 with 600 paid from the till, a sale of two P1 with 500 paid into it, a
// serial unit's purchase and a size's purchase: the owner makes it, everybody syncs, and then
// the owner and the manager each delete it before either syncs again. Every device reads the
// stock and the till as they were before the document, the units and the sizes too, the
// balance sheet on its openings; the server holds the document deleted; nothing is listed and
// nothing waits.
void TestUndoneOnce::aDocumentDeletedOnTwoDevicesApart_data()
{
    QTest::addColumn<QStringList>("before");  // the owner's steps before the document
    QTest::addColumn<QString>("make");        // the owner's command that makes it
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("sku");         // the product whose stock it moved
    QTest::addColumn<QString>("stock");       // its stock on every device at the end
    QTest::addColumn<QString>("units");       // the units the sale form lists at the end
    QTest::newRow("purchase") << QStringList() << "purchase P1 2 600" << false << "P1" << "10.000" << "";
    QTest::newRow("sale") << QStringList() << "sell P1 2 CUS-1 500" << true << "P1" << "10.000" << "";
    QTest::newRow("serial unit's purchase") << QStringList{QStringLiteral("serialitem PH 1000"),
                                                           QStringLiteral("buyserials PH IMEI-1,IMEI-2,IMEI-3")}
                                            << "buyserials PH IMEI-4" << false << "PH" << "3.000" << "3";
    QTest::newRow("size's purchase") << QStringList{QStringLiteral("variantitem SH 800")} << "buyvariant SH-M-BLUE 2 0"
                                     << false << "SH" << "10.000" << "";
}

void TestUndoneOnce::aDocumentDeletedOnTwoDevicesApart()
{
    QFETCH(QStringList, before);
    QFETCH(QString, make);
    QFETCH(bool, sale);
    QFETCH(QString, sku);
    QFETCH(QString, stock);
    QFETCH(QString, units);
    UndoStation s;
    QVERIFY2(s.start(before), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString doc = s.answer(*s.owner, make);
    QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString deletion = (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc;
    QVERIFY2(s.done(*s.owner, deletion), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, deletion), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced + s.heldOrUnsent(*s.manager)));

    // A cashier is sent no purchases, nor their money: she reads the stock alone.
    const QList<ShopTill*> holding = sale ? s.all() : QList<ShopTill*>{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(doc, sale, sku, holding), s.expected(QString(), sku, stock, cash, holding));
    QCOMPARE(s.stock(*s.cashier, sku), stock);
    if (!units.isEmpty()) {
        for (ShopTill* device : s.all())
            QCOMPARE(device->name + QLatin1Char(' ') + s.answer(*device, QStringLiteral("serials ") + sku),
                     device->name + QLatin1Char(' ') + units);
    }
    QCOMPARE(s.serverCopy(doc, sale), QStringLiteral("deleted"));
}

// The owner sells two P1 with 500 paid (buys two with 600 paid); everybody syncs. The manager
// deletes it while the cashier collects 100 of the sale (the owner pays 100 of the purchase);
// the meeting is listed and the owner keeps the deletion. The device that had not pulled the
// choice yet (the cashier for the sale, the manager for the purchase) deletes it again: every
// device reads P1 and the till as before the document, the sheet on its openings, nothing open.
void TestUndoneOnce::aKeptDeletionDeletedAgainApart_data()
{
    QTest::addColumn<bool>("sale");
    QTest::newRow("sale") << true;
    QTest::newRow("purchase") << false;
}

void TestUndoneOnce::aKeptDeletionDeletedAgainApart()
{
    QFETCH(bool, sale);
    UndoStation s;
    // The till holds what the purchase's payments are paid from.
    QVERIFY2(s.start(sale ? QStringList() : QStringList{QStringLiteral("walkin P2 5 Walk_In 10000")}), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString doc = s.answer(*s.owner, sale ? QStringLiteral("sell P1 2 CUS-1 500") : QStringLiteral("purchase P1 2 600"));
    QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    ShopTill& changing = sale ? *s.cashier : *s.owner;
    ShopTill& again = sale ? *s.cashier : *s.manager;
    QVERIFY2(s.done(*s.manager, (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc),
             qPrintable(s.error));
    QVERIFY2(s.done(changing, (sale ? QStringLiteral("collect %1 100") : QStringLiteral("paysupplier %1 100")).arg(doc)),
             qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.choose(doc, true), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(again, (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc),
             qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QList<ShopTill*> holding = sale ? s.all() : QList<ShopTill*>{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(doc, sale, QStringLiteral("P1"), holding),
             s.expected(QString(), QStringLiteral("P1"), QStringLiteral("10.000"), cash, holding));
    QCOMPARE(s.stock(*s.cashier, QStringLiteral("P1")), QStringLiteral("10.000"));
    QCOMPARE(s.serverCopy(doc, sale), QStringLiteral("deleted"));
}

// The owner sells two P2 for 2,000 with 500 paid (1,500 for the return); everybody syncs. The
// manager deletes it while the cashier collects 100; the meeting is listed; the owner keeps the
// deletion. The cashier, not yet pulled, then takes one P2 back with a refund of 600 (collects
// another 100): her change
// meets the deletion the server holds, as it would have before the choice. The sale stands
// again on every device with her change, the meeting listed everywhere, the sheet on its
// openings; the owner's second choice keeps the deletion, and then nothing of it is left. The
// same when her change reaches the server before the owner's device sends the choice: it came
// after the copy the choice was made on, and meets the choice as it would have met it first
// (the choice's deletion was taken over it, payments lost and stock given back twice).
void TestUndoneOnce::aChangeAfterTheOwnerKeptADeletion_data()
{
    QTest::addColumn<QString>("change");   // the cashier's change after the choice
    QTest::addColumn<QString>("standing"); // the sale as it stands after it met the deletion
    QTest::addColumn<double>("inTill");    // what the till holds above what it did before the sale
    QTest::addColumn<QString>("p2");       // P2 while it stands
    QTest::addColumn<bool>("deletionFirst"); // the deletion reaches the server before the collection
    QTest::addColumn<QString>("sell");        // the owner's sale
    // Paid 1,500 and 100 collected: the P2 back comes off the 400 owed, and 600 of it back in money.
    QTest::newRow("a return with a refund") << "return %1 P2 1 600" << "1000.00|1000.00" << 1000.0 << "9.000" << true
                                            << "sell P2 2 CUS-1 1500 1000";
    QTest::newRow("a collection, the collection first") << "collect %1 100" << "2000.00|700.00" << 700.0 << "8.000"
                                                        << false << "sell P2 2 CUS-1 500 1000";
}

void TestUndoneOnce::aChangeReachingTheServerBeforeTheChoice_data()
{
    aChangeAfterTheOwnerKeptADeletion_data();
}

void TestUndoneOnce::changeMeetsTheKeptDeletion(bool choiceLate)
{
    QFETCH(QString, change);
    QFETCH(QString, standing);
    QFETCH(double, inTill);
    QFETCH(QString, p2);
    QFETCH(bool, deletionFirst);
    QFETCH(QString, sell);
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.owner, sell);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
    for (ShopTill* device : deletionFirst ? QList<ShopTill*>{s.manager.get(), s.cashier.get()}
                                          : QList<ShopTill*>{s.cashier.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    // The owner hears of the meeting and chooses before the cashier syncs again.
    for (ShopTill* device : {s.manager.get(), s.owner.get(), s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    if (!choiceLate)
        QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, change.arg(sale)), qPrintable(s.error));
    // Her change reaches the server before the choice.
    if (choiceLate) {
        QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));
        QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    }
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + inTill, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(standing, QStringLiteral("P2"), p2, tillWith, s.all(), 1));
    QCOMPARE(s.serverCopy(sale, true), standing);

    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + s.returns(*device), device->name + QStringLiteral(" []"));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// The cashier sells two P2 for 2,000 on credit (the owner does); everybody syncs, and the
// manager's device is restarted. The manager deletes the sale while the cashier collects 100
// of it; the manager's push is cut after its first record, and sent again. Every device ends
// as the same push uncut leaves it: the sale standing at 2,000 / 100 with the meeting listed
// once on every device and nothing waiting; the owner keeps the deletion, and later deletes
// nothing twice: P2 ten, the till as before.
void TestUndoneOnce::aDeletionMetByACollectionWhosePushIsCut_data()
{
    QTest::addColumn<QString>("seller");
    QTest::addColumn<bool>("cut");
    QTest::newRow("the cashier's sale, cut") << "cashier" << true;
    QTest::newRow("the owner's sale, cut") << "owner" << true;
}

void TestUndoneOnce::aDeletionMetByACollectionWhosePushIsCut()
{
    QFETCH(QString, seller);
    QFETCH(bool, cut);
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.named(seller), QStringLiteral("sell P2 2 CUS-1 0 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    s.manager->stop();
    QVERIFY2(s.manager->start(&s.error), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("restore")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("use STN")), qPrintable(s.error));

    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));
    if (cut)
        s.standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")},
                            {QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("path"), s.pushPath()},
                            {QStringLiteral("after"), 1},
                            {QStringLiteral("times"), 1}});
    s.manager->ask(QStringLiteral("sync"));
    s.standin.clearFaults();
    synced = s.syncAll(4);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + 100, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QStringLiteral("2000.00|100.00"), QStringLiteral("P2"), QStringLiteral("8.000"), tillWith, s.all(), 1));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("2000.00|100.00"));

    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// A push whose link is lost after its first records, pulled by the other devices before it is
// sent again: no device ever holds a document without what it moved, nor what it moved without
// it, and a till's figure the server keeps holds no posting the server lacks. The cashier's paid
// sale cut after its movement; the manager's deletion cut after its give-back; the owner's two
// paid sales cut after the first sale's money and the till's figure; the owner's collection cut
// after its money and the till's figure, before the sale's copy. Between the cut and the
// push sent again the owner's balance sheet stands on its openings and nothing is held aside;
// once all have synced every device reads the same, the cashier's till as the owner's.
void TestUndoneOnce::aPushCutAmongItsDocuments_data()
{
    QTest::addColumn<QStringList>("before"); // the owner's steps before the others join
    QTest::addColumn<QString>("made");       // the owner's document everybody holds first, if any
    QTest::addColumn<QString>("device");     // whose push is cut
    QTest::addColumn<QStringList>("changes"); // what that device does ("%1": the owner's document;
                                              // "everybody syncs": all devices sync in between)
    QTest::addColumn<int>("after");          // the records weighed before the link is lost
    QTest::addColumn<QString>("p2");         // P2 everywhere at the end
    QTest::newRow("a cashier's paid sale, cut after its movement")
        << QStringList() << QString() << "cashier" << QStringList{QStringLiteral("sell P2 2 CUS-1 500")} << 1 << "8.000";
    QTest::newRow("a manager's deletion, cut after its give-back")
        << QStringList() << "sell P2 2 CUS-1 500" << "manager" << QStringList{QStringLiteral("deletesale %1")} << 1
        << "10.000";
    // The till also paid a purchase, which a cashier is not served: her figure of it is the
    // server's and what she pulled since.
    QTest::newRow("the owner's two paid sales, cut after the first one's money and the till")
        << QStringList{QStringLiteral("walkin P1 2 Walk_In 2000"), QStringLiteral("purchase P1 1 0"),
                       QStringLiteral("paysupplier STN-D-PO-00003 300 0")}
        << QString()
        << "owner" << QStringList{QStringLiteral("sell P2 1 CUS-1 300"), QStringLiteral("sell P2 1 CUS-1 200")} << 2
        << "8.000";
    QTest::newRow("the owner's collection, cut after its money and the till")
        << QStringList{QStringLiteral("walkin P1 2 Walk_In 2000"), QStringLiteral("purchase P1 1 0"),
                       QStringLiteral("paysupplier STN-D-PO-00003 300 0")}
        << "sell P2 2 CUS-1 0" << "owner" << QStringList{QStringLiteral("collect %1 300")} << 2 << "8.000";
}

void TestUndoneOnce::aPushCutAmongItsDocuments()
{
    QFETCH(QStringList, before);
    QFETCH(QString, made);
    QFETCH(QString, device);
    QFETCH(QStringList, changes);
    QFETCH(int, after);
    QFETCH(QString, p2);
    UndoStation s;
    QVERIFY2(s.start(before), qPrintable(s.error));
    QString doc;
    if (!made.isEmpty()) {
        doc = s.answer(*s.owner, made);
        QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
        const QString synced = s.syncAll(2);
        QVERIFY2(synced.isEmpty(), qPrintable(synced));
    }
    ShopTill& cut = *s.named(device);
    const QString p2Before = s.stock(*s.owner, QStringLiteral("P2"));
    for (const QString& change : std::as_const(changes)) {
        if (change == QLatin1String("everybody syncs")) {
            const QString synced = s.syncAll(2);
            QVERIFY2(synced.isEmpty(), qPrintable(synced));
            continue;
        }
        QVERIFY2(s.done(cut, change.contains(QLatin1String("%1")) ? change.arg(doc) : change), qPrintable(s.error));
    }
    s.cutPushes(after);
    cut.ask(QStringLiteral("sync"));
    // The others read what the server kept of the cut page.
    for (ShopTill* other : s.all()) {
        if (other != &cut)
            other->ask(QStringLiteral("sync"));
    }
    s.standin.clearFaults();
    if (&cut != s.owner.get()) {
        const QString ownerStock = s.stock(*s.owner, QStringLiteral("P2"));
        QVERIFY2(ownerStock == p2Before || ownerStock == p2,
                 qPrintable(QStringLiteral("the owner reads P2 %1 between the cut and the push sent again").arg(ownerStock)));
        QCOMPARE(QStringLiteral("owner sheet ") + s.sheet(*s.owner) + s.heldOrUnsent(*s.owner), QStringLiteral("owner sheet 0 0"));
    }

    const QString synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    // A cashier adds up only the till's postings she is served; what she knows of it is the
    // whole.
    const QString cash = s.till(*s.owner);
    const QList<ShopTill*> wholeBooks{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(QString(), true, QStringLiteral("P2"), wholeBooks),
             s.expected(QString(), QStringLiteral("P2"), p2, cash, wholeBooks));
    for (ShopTill* other : s.all())
        QCOMPARE(QStringLiteral("%1 P2 %2 knows the till at %3%4")
                     .arg(other->name, s.stock(*other, QStringLiteral("P2")), s.knownTill(*other), s.heldOrUnsent(*other)),
                 QStringLiteral("%1 P2 %2 knows the till at %3").arg(other->name, p2, cash));
}

// The customer page's collection spreads over her invoices: its posting names the customer, not
// an invoice, and is still the collection's own, as are the settlements it puts on each
// invoice. Between the cut and the push sent again the owner holds all of it or none, his
// balance sheet on its openings; then every device holds it whole (or its deletion).
void TestUndoneOnce::aCollectionOverInvoicesWhosePushIsCut_data()
{
    // The columns of aPushCutAmongItsDocuments, whose body runs the rows.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("p2");
    QTest::newRow("a manager's collection from the customer, cut after its money and an invoice's copy")
        << QStringList() << "sell P2 2 CUS-1 0" << "manager" << QStringList{QStringLiteral("collectcustomer CUS-1 339 1")} << 2
        << "8.000";
    // Its deletion from the party payments list once every device holds it: the posting's
    // deletion names nothing but itself.
    QTest::newRow("a manager's deletion of her collection from the customer, cut after its first records")
        << QStringList() << "sell P2 2 CUS-1 0" << "manager"
        << QStringList{QStringLiteral("collectcustomer CUS-1 339 1"), QStringLiteral("everybody syncs"),
                       QStringLiteral("uncollect CUS-1")}
        << 1 << "8.000";
    // A supplier's payment from the supplier page, spread over his purchases: its money goes
    // first in the page.
    QTest::newRow("a manager's payment of the supplier's due, cut after its money")
        << QStringList{QStringLiteral("walkin P1 2 Walk_In 2000")} << "purchase P2 2 0" << "manager"
        << QStringList{QStringLiteral("paysupplierdue SUP-1 300")} << 1 << "12.000";
}

void TestUndoneOnce::aCollectionOverInvoicesWhosePushIsCut()
{
    aPushCutAmongItsDocuments();
}

// A return made apart of a sale the server holds deleted, reaching the server without the
// sale's copy beside it (the cashier's push cut right after the return's records): the server
// refuses it with what it moved, as it refuses the copy, and the meeting is listed. The manager
// deleted the owner's sale of two P2 for 2,000 with 1,500 paid; in the second row the cashier
// had collected 100 apart and the owner kept the deletion. The cashier, not yet pulled, takes
// one P2 back, the 500 (400) owed off it and the rest refunded. Between the cut and her next
// push the others hold no return, P2 ten, the sheet on its openings; then the sale stands at
// 1,000 / 1,000 with her return on every device and the server, listed once, the till 1,000
// up; the owner keeps the deletion and nothing of it is left anywhere.
void TestUndoneOnce::aReturnOfADeletedSaleReachingTheServerAlone_data()
{
    QTest::addColumn<bool>("chosen"); // the deletion met a collection and the owner kept it first
    QTest::newRow("the deletion") << false;
    QTest::newRow("a deletion the owner kept") << true;
}

void TestUndoneOnce::aReturnOfADeletedSaleReachingTheServerAlone()
{
    QFETCH(bool, chosen);
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P2 2 CUS-1 1500 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    if (chosen) {
        QVERIFY2(s.done(*s.cashier, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
        for (ShopTill* device : {s.manager.get(), s.cashier.get(), s.manager.get(), s.owner.get(), s.manager.get(),
                                 s.owner.get()})
            QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
        QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    }
    for (ShopTill* device : {s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));

    QVERIFY2(s.done(*s.cashier, QStringLiteral("return %1 P2 1 %2").arg(sale, chosen ? QStringLiteral("600")
                                                                                   : QStringLiteral("500"))),
             qPrintable(s.error));
    const QStringList waiting = s.waitingTypes(*s.cashier);
    const int copyAt = int(waiting.indexOf(QStringLiteral("sale")));
    QVERIFY2(copyAt > 0, qPrintable(waiting.join(QLatin1Char(' '))));
    s.cutPushes(copyAt);
    s.cashier->ask(QStringLiteral("sync"));
    for (ShopTill* device : {s.owner.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    s.standin.clearFaults();
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), {s.owner.get(), s.manager.get()}),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, {s.owner.get(), s.manager.get()},
                        0));
    QCOMPARE(s.returns(*s.owner), QStringLiteral("[]"));

    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QStringLiteral("1000.00|1000.00"), QStringLiteral("P2"), QStringLiteral("9.000"),
                        QString::number(cash.toDouble() + 1000, 'f', 2), s.all(), 1));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("1000.00|1000.00"));

    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + s.returns(*device), device->name + QStringLiteral(" []"));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// The owner sells two P2 for 2,000 with 500 paid (1,500 for the return); everybody syncs. The
// manager deletes it while the cashier collects 100; the meeting is listed and the sale stands
// on every device; the owner keeps the deletion. Neither the cashier nor the manager has pulled the choice when the cashier
// collects another 100 and the manager deletes the sale again. The cashier's collection meets
// the deletion kept and brings the sale back; the manager's deletion is that deletion made
// again, whichever of the two reaches the server first: one meeting, listed once on every
// device, the sale standing at 2,000 / 700 everywhere; the owner's second choice keeps the
// deletion, and then nothing of it is left.
void TestUndoneOnce::aKeptDeletionMadeAgainWhileAChangeMeetsIt_data()
{
    QTest::addColumn<QString>("change");       // the cashier's change after the choice
    QTest::addColumn<bool>("changeFirst");     // it reaches the server before the deletion made again
    QTest::addColumn<QString>("standing");     // the sale as it stands after it met the deletion
    QTest::addColumn<double>("inTill");        // what the till holds above what it did before the sale
    QTest::addColumn<QString>("p2");           // P2 while it stands
    QTest::addColumn<QString>("sell");         // the owner's sale
    QTest::newRow("a collection first") << "collect %1 100" << true << "2000.00|700.00" << 700.0 << "8.000"
                                        << "sell P2 2 CUS-1 500 1000";
    QTest::newRow("the deletion made again first") << "collect %1 100" << false << "2000.00|700.00" << 700.0 << "8.000"
                                                   << "sell P2 2 CUS-1 500 1000";
    // Paid 1,500 and 100 collected: the P2 back comes off the 400 owed, and 600 of it back in money.
    QTest::newRow("a return with a refund first") << "return %1 P2 1 600" << true << "1000.00|1000.00" << 1000.0
                                                  << "9.000" << "sell P2 2 CUS-1 1500 1000";
}

void TestUndoneOnce::aKeptDeletionMadeAgainWhileAChangeMeetsIt()
{
    QFETCH(QString, change);
    QFETCH(bool, changeFirst);
    QFETCH(QString, standing);
    QFETCH(double, inTill);
    QFETCH(QString, p2);
    QFETCH(QString, sell);
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.owner, sell);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
    for (ShopTill* device : {s.cashier.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));

    QVERIFY2(s.done(*s.cashier, change.arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    for (ShopTill* device : changeFirst ? QList<ShopTill*>{s.cashier.get(), s.manager.get()}
                                        : QList<ShopTill*>{s.manager.get(), s.cashier.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + inTill, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(standing, QStringLiteral("P2"), p2, tillWith, s.all(), 1));
    QCOMPARE(s.serverCopy(sale, true), standing);

    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// The owner sells two P2 for 2,000 with 500 paid; everybody syncs. The manager deletes it and
// syncs; the cashier, not yet pulled, collects 100: her collection meets the deletion, the sale
// stands again and the meeting is listed, and nobody chooses. Later the cashier collects another
// 100 while the manager deletes the sale again; this time the collection reaches the server
// first and the deletion meets it: a second meeting, and the sale stands at 2,000 / 700 on every
// device, its payments once each (the cashier's device, whose side of the first meeting is in
// force, put back what the second deletion took out as well, and the sale read 2,000 / 1,300).
void TestUndoneOnce::aDeletionMetAgainWhileTheFirstMeetingIsOpen()
{
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P2 2 CUS-1 500 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    for (const bool deletionFirst : {true, false}) {
        QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
        QVERIFY2(s.done(*s.cashier, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
        for (ShopTill* device : deletionFirst ? QList<ShopTill*>{s.manager.get(), s.cashier.get()}
                                              : QList<ShopTill*>{s.cashier.get(), s.manager.get()})
            QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
        synced = s.syncAll(3);
        QVERIFY2(synced.isEmpty(), qPrintable(synced));
    }

    const QString tillWith = QString::number(cash.toDouble() + 700, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QStringLiteral("2000.00|700.00"), QStringLiteral("P2"), QStringLiteral("8.000"), tillWith, s.all(), 2));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("2000.00|700.00"));
}

// The owner sells three P1 at 100; the cashier and the owner change its quantity apart (to
// four and to two) and the meeting is listed, the cashier's four in force. The owner chooses his
// two; the manager, who has not pulled the choice, deletes the sale. The deletion meets the
// choice's change and the sale stands as chosen: every device holds P1
// at what its two lines took out, the balance sheet on its openings (the manager put back only
// two of the four units its deletion gave back, measured by the chosen copy's lines before the
// movement bringing them to two had arrived: P1 read 10 everywhere, the owner's sheet off).
void TestUndoneOnce::aDeletionMadeBeforeTheChoiceArrives_data()
{
    QTest::addColumn<QString>("side");
    QTest::newRow("the owner's side") << "local";
}

void TestUndoneOnce::aDeletionMadeBeforeTheChoiceArrives()
{
    QFETCH(QString, side);
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P1 3 CUS-1 0 100"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("editsale %1 4").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("editsale %1 2").arg(sale)), qPrintable(s.error));
    for (ShopTill* device : {s.cashier.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.conflicts(*s.owner).size(), 1);

    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 %2").arg(sale, side)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString standing = s.document(*s.owner, sale, true);
    const QString p1 = standing.isEmpty()
                           ? QStringLiteral("10.000")
                           : QString::number(10 - std::lround(standing.section(QLatin1Char('|'), 0, 0).toDouble() / 100), 'f', 3);
    const int open = int(s.conflicts(*s.owner).size());
    const QList<ShopTill*> devices{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(sale, true, QStringLiteral("P1"), devices),
             s.expected(standing, QStringLiteral("P1"), p1, s.till(*s.owner), devices, open));
}

// The owner sells two P2 to CUS-1 on credit (buys two P1 from a new supplier unpaid); the
// manager deletes the document while the cashier collects 100 of it (the owner pays 100 of it);
// the owner keeps the deletion. The manager, not yet pulled, takes a payment of 28 from CUS-1
// (pays the supplier 28), spread over the party's documents oldest first (this one, or this
// one's last 24 and another invoice's last 4), and deletes the document again, which makes its
// share of the payment the party's advance. The share and its taking back add up to nothing on
// the deleted document: every device reads the 28 in the till, CUS-1's due and advance alike,
// the sheet on its openings; the server still holds the document deleted, nothing is listed
// and nothing waits.
void TestUndoneOnce::aPaymentOnAKeptDeletionTakenBackByItsDeletion_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("sell");   // the owner's sale, deleted
    QTest::addColumn<QString>("second"); // the owner's second invoice of CUS-1, if any
    QTest::addColumn<QString>("party");  // CUS-1's due and advance at the end
    QTest::addColumn<double>("inTill");  // what the till holds above what it did before the documents
    QTest::addColumn<bool>("cut");       // the manager's push cut between the share and its taking back
    QTest::newRow("a customer's payment, 24 of it on the deleted sale, 4 on another invoice")
        << true << "sell P2 2 CUS-1 1876 1000" << "sell P1 1 CUS-1 496 500" << "0.00 24.00" << 524.0 << false;
    QTest::newRow("a customer's payment wholly on the deleted sale, the push cut between its share and its taking back")
        << true << "sell P2 2 CUS-1 0 1000" << QString() << "0.00 28.00" << 28.0 << true;
    QTest::newRow("a supplier's payment wholly on the deleted purchase")
        << false << QString() << QString() << QString() << -28.0 << false;
}

void TestUndoneOnce::aPaymentOnAKeptDeletionTakenBackByItsDeletion()
{
    QFETCH(bool, sale);
    QFETCH(QString, sell);
    QFETCH(QString, second);
    QFETCH(QString, party);
    QFETCH(double, inTill);
    QFETCH(bool, cut);
    UndoStation s;
    // The till holds what the supplier is paid from.
    QVERIFY2(s.start(sale ? QStringList() : QStringList{QStringLiteral("walkin P2 5 Walk_In 10000")}), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString supplier = sale ? QString() : s.answer(*s.owner, QStringLiteral("newsupplier Karim_Traders"));
    const QString doc = s.answer(*s.owner, sale ? sell : QStringLiteral("buyfrom %1 P1 2").arg(supplier));
    QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
    if (!second.isEmpty())
        QVERIFY2(!s.answer(*s.owner, second).isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString deletion = (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc;
    ShopTill& changing = sale ? *s.cashier : *s.owner;
    QVERIFY2(s.done(*s.manager, deletion), qPrintable(s.error));
    QVERIFY2(s.done(changing, (sale ? QStringLiteral("collect %1 100") : QStringLiteral("paysupplier %1 100")).arg(doc)),
             qPrintable(s.error));
    // The document stands again on the manager's device, and the owner chooses before she
    // syncs again.
    for (ShopTill* device : {s.manager.get(), &changing, s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.choose(doc, true), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, sale ? QStringLiteral("collectcustomer CUS-1 28")
                                     : QStringLiteral("paysupplierdue %1 28").arg(supplier)),
             qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, deletion), qPrintable(s.error));
    if (cut) {
        // The payment's records are queued by the push after what waits: its share on the sale
        // first, then its taking back. The link is lost between the two.
        const qsizetype waiting = s.waitingTypes(*s.manager).size();
        s.cutPushes(int(waiting) + 1);
        s.manager->ask(QStringLiteral("sync"));
        s.standin.clearFaults();
        const QStringList sent = s.waitingTypes(*s.manager);
        const QJsonArray ids = s.manager->json(QStringLiteral("rows SELECT record_id FROM sync_outbox WHERE status IN "
                                                              "('pending','failed') ORDER BY created_at, id"),
                                               &s.error)
                                   .toArray();
        QVERIFY2(sent.size() > waiting + 1 && sent.at(waiting) == QLatin1String("due_settlements")
                     && ids.at(waiting + 1).toString().startsWith(QLatin1String("rev-")),
                 qPrintable(sent.join(QLatin1Char(' '))));
    }
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    // The cashier is not served the till's every posting nor the parties' payments.
    const QString till = QString::number(cash.toDouble() + inTill, 'f', 2);
    const QString sku = sale ? QStringLiteral("P2") : QStringLiteral("P1");
    const QList<ShopTill*> wholeBooks{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(doc, sale, sku, wholeBooks), s.expected(QString(), sku, QStringLiteral("10.000"), till, wholeBooks));
    if (sale) {
        for (ShopTill* device : wholeBooks)
            QCOMPARE(device->name + QLatin1Char(' ')
                         + device->ask(QStringLiteral("party CUS-1")).section(QLatin1Char(' '), 2, 3),
                     device->name + QLatin1Char(' ') + party);
    }
    QCOMPARE(s.cashier->name + QLatin1Char(' ') + s.heldOrUnsent(*s.cashier), s.cashier->name + QLatin1Char(' '));
    QCOMPARE(s.serverCopy(doc, sale), QStringLiteral("deleted"));
}

// The cashier sells a SHIRT M with 800 paid and exchanges it for an L while the owner, not yet
// pulled, deletes the sale: the meeting is listed. The manager pulls the exchange and exchanges
// its new sale back for an M; before she syncs, the owner keeps the deletion, which takes the
// cashier's exchange back whole (its return, its new sale, the 800 it carried given back to the
// first sale). The manager's return meets the new sale the server holds deleted: the new sale
// stands again with her exchange and is listed, but the 800 the cashier's exchange carried onto
// it went back with that exchange and does not come back with it: the new sale owes its 800,
// the owner's and the manager's devices read it so from their records, and the owner's balance
// sheet stands on its openings (it stood 800 short, the manager's new sale paid by a value that
// no record held).
void TestUndoneOnce::anExchangeOfAnExchangeAfterTheOwnerKeptADeletion()
{
    UndoStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("matrix SHIRT 800 M,L Black")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("buy SHIRT-M-BLACK 5")), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("buy SHIRT-L-BLACK 5")), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString sale =
        s.reply(*s.cashier, QStringLiteral("sellform SHIRT-M-BLACK 1 CUS-1 800")).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString exchanged = s.reply(*s.cashier, QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale));
    const QString newSale = exchanged.section(QLatin1Char(' '), 3, 3);
    QVERIFY2(!newSale.isEmpty(), qPrintable(exchanged + s.error));
    // The other devices take the new sale in a later second of the clock than the one she made
    // it in, as a shop's devices mostly do.
    const QString madeAt = s.cashier->json(QStringLiteral("rows SELECT created_at FROM sales WHERE sale_id='%1'").arg(newSale),
                                           &s.error)
                               .toArray()
                               .first()
                               .toString();
    QVERIFY2(!madeAt.isEmpty(), qPrintable(s.error));
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) > madeAt, 3000);
    QVERIFY2(s.done(*s.owner, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    for (ShopTill* device : {s.owner.get(), s.cashier.get(), s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    const QString again = s.reply(*s.manager, QStringLiteral("exchange %1 SHIRT-M-BLACK").arg(newSale));
    QVERIFY2(!again.section(QLatin1Char(' '), 3, 3).isEmpty(), qPrintable(again + s.error));
    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    for (ShopTill* device : {s.owner.get(), s.cashier.get(), s.manager.get(), s.owner.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    // The owner's device, which took the exchange back, the manager's, whose change met it,
    // and the cashier's, where the new sale she made was taken back and came back.
    QStringList read, want;
    for (ShopTill* device : {s.owner.get(), s.manager.get(), s.cashier.get()}) {
        const QString sheet = s.sheet(*device);
        const QString checked = device->ask(QStringLiteral("check"), &s.error);
        const QString check = checked.section(QLatin1Char(' '), 2, 2) == QLatin1String("0") ? QStringLiteral("0")
                                                                                           : checked.section(QLatin1Char(' '), 2);
        read << QStringLiteral("%1 first %2 new %3 sheet %4 check %5 open %6")
                    .arg(device->name, s.document(*device, sale, true), s.document(*device, newSale, true), sheet,
                         check, QString::number(s.conflicts(*device).size()));
        want << QStringLiteral("%1 first  new 0.00|-800.00 sheet %2 check 0 open 1")
                    .arg(device->name, sheet == QLatin1String("notshown") ? sheet : QStringLiteral("0 0"));
    }
    QCOMPARE(read.join(QLatin1Char('\n')), want.join(QLatin1Char('\n')));
}

ORVANE_TEST_MAIN(TestUndoneOnce)
#include "tst_undoneonce.moc"
