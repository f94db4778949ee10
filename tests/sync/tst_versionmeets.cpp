// A change, a deletion or a choice made on an older copy of a document meets what reached the
// server after that copy, whatever order the devices push, pull and choose in; each device its
// own program on one loopback server: the owner's, the branch manager's and the cashier's, all
// working in Station.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestVersionMeets : public QObject
{
    Q_OBJECT

private slots:
    void anEditBeforeADeletionMetApart_data();
    void anEditBeforeADeletionMetApart();
    void aPurchaseReturnBesideItsDeletion_data();
    void aPurchaseReturnBesideItsDeletion();
    void aBackupTakenBeforeADeletionWasSent_data();
    void aBackupTakenBeforeADeletionWasSent() { backupTakenBeforeADeletionWasSent(); }
    void aManagersBackupTakenBeforeADeletionWasSent_data();
    void aManagersBackupTakenBeforeADeletionWasSent() { backupTakenBeforeADeletionWasSent(); }
    void aMeetingWhoseCopyIsPaidBelowNothing_data();
    void aMeetingWhoseCopyIsPaidBelowNothing() { meetingWhoseCopyIsPaidBelowNothing(); }
    void aPaymentUndoneAfterItsSaleStoodAgain_data();
    void aPaymentUndoneAfterItsSaleStoodAgain() { meetingWhoseCopyIsPaidBelowNothing(); }
    void aPaymentUndoneByTheOwner_data();
    void aPaymentUndoneByTheOwner() { meetingWhoseCopyIsPaidBelowNothing(); }
    void aDeletionReachingTheServerBeforeTheChoice_data();
    void aDeletionReachingTheServerBeforeTheChoice();
    void anAdvanceAppliedBeforeADeletionArrives();

private:
    void backupTakenBeforeADeletionWasSent();
    void meetingWhoseCopyIsPaidBelowNothing();
};

namespace {

// The owner's shop with a branch, Station (STN), its manager and its cashier each on a device
// of their own; ten of each phone bought into Station.
struct VersionStation : StationCrew
{
    bool start(const QStringList& extra = {})
    {
        return startDevices()
            && setUpShop(QStringLiteral("versions.test"), QStringLiteral("Corner_Shop"),
                         QStringList{QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")} + extra);
    }
    bool syncIn(const QList<ShopTill*>& devices)
    {
        for (ShopTill* device : devices)
            if (!done(*device, QStringLiteral("sync")))
                return false;
        return true;
    }
    // The devices named by their letters, in that order.
    QList<ShopTill*> inTurn(const QString& letters) const
    {
        QList<ShopTill*> devices;
        for (const QChar c : letters)
            devices << (c == QLatin1Char('O') ? owner.get() : c == QLatin1Char('M') ? manager.get() : cashier.get());
        return devices;
    }
    // The reasons of the meetings the device lists, sorted.
    QString reasons(ShopTill& device)
    {
        QStringList out;
        for (const QJsonValue& v : conflicts(device))
            out << v[QStringLiteral("reason")].toString();
        out.sort();
        return out.join(QLatin1Char(','));
    }
    // The owner keeps the deletion of the meeting of that reason.
    bool chooseDeletion(const QString& id, const QString& reason)
    {
        for (const QJsonValue& v : conflicts(*owner)) {
            if (v[QStringLiteral("reason")].toString() != reason)
                continue;
            const bool localIsDeletion = v[QStringLiteral("local")][QStringLiteral("deleted")].toBool();
            return done(*owner, QStringLiteral("resolve %1 %2 %3").arg(id, localIsDeletion ? QStringLiteral("local")
                                                                                          : QStringLiteral("remote"), reason));
        }
        error = QStringLiteral("owner lists no meeting for ") + reason;
        return false;
    }
};

} // namespace

// The cashier sells one P2 for 1,000 on credit; everybody syncs. The manager changes it to four
// and then deletes it before her device sends either; apart, the owner collects 100 of it and
// the cashier takes the P2 back. The deletion goes with the edit it was made over, what the edit
// took out given back with it, and meets the changes made apart whichever reaches the server
// first: the sale stands on every device as the server holds it, 0 / 100 (the customer owed the
// 100, listed as paid beyond its total), P2 ten on every device, the till 100 above, nothing of
// the manager's held back or dead. The owner keeps the deletion: nothing of the sale is left.
void TestVersionMeets::anEditBeforeADeletionMetApart_data()
{
    QTest::addColumn<QString>("order"); // who syncs, in turn: O(wner), M(anager), C(ashier)
    QTest::addColumn<QString>("reason"); // the meeting's
    QTest::newRow("the manager's first") << "MCOM" << "deleted";
    QTest::newRow("the manager's last") << "COM" << "changed";
}

void TestVersionMeets::anEditBeforeADeletionMetApart()
{
    QFETCH(QString, order);
    QFETCH(QString, reason);
    VersionStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P2 1 CUS-1 0 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("editsale %1 4").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("return %1 P2 1 0").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.syncIn(s.inTurn(order)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + 100, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QStringLiteral("0.00|100.00"), QStringLiteral("P2"), QStringLiteral("10.000"), tillWith, s.all(), 2));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("0.00|100.00"));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + s.reasons(*device),
                 device->name + QStringLiteral(" %1,overpaid").arg(reason));

    QVERIFY2(s.chooseDeletion(sale, reason), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// The owner buys two P1 for 1,200 with 600 paid into no account; the owner and the manager
// sync. One of them sends one back to the supplier with no refund while the other deletes the
// purchase apart; they sync in the row's order. A manager's return that reaches the server after
// the copy the owner's deletion was made from, the owner's copy written again by nobody, meets the
// deletion all the same; the owner's return that reaches it after the manager's deletion goes with
// the purchase's copy in the same Sync Now, his balance sheet standing on its openings after every
// sync. The purchase stands with its return on the owner's and the manager's devices, P1 eleven
// on all three, the meeting listed, nothing held back; the owner keeps the deletion and nothing
// of the purchase is left: P1 ten.
void TestVersionMeets::aPurchaseReturnBesideItsDeletion_data()
{
    QTest::addColumn<bool>("ownerReturns");
    QTest::addColumn<QString>("order");
    QTest::newRow("the manager's return first") << false << "MOMC";
    QTest::newRow("the manager's deletion first") << true << "MOMC";
}

void TestVersionMeets::aPurchaseReturnBesideItsDeletion()
{
    QFETCH(bool, ownerReturns);
    QFETCH(QString, order);
    VersionStation s;
    QVERIFY2(s.start({QStringLiteral("walkin P2 5 Walk_In 10000")}), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString purchase = s.answer(*s.owner, QStringLiteral("purchase P1 2 600"));
    QVERIFY2(!purchase.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.syncIn({s.owner.get(), s.manager.get()}), qPrintable(s.error));
    ShopTill& returning = ownerReturns ? *s.owner : *s.manager;
    ShopTill& deleting = ownerReturns ? *s.manager : *s.owner;
    QVERIFY2(s.done(returning, QStringLiteral("purchasereturn %1 P1 1 0").arg(purchase)), qPrintable(s.error));
    QVERIFY2(s.done(deleting, QStringLiteral("deletepurchase ") + purchase), qPrintable(s.error));
    for (ShopTill* device : s.inTurn(order)) {
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
        QCOMPARE(QStringLiteral("after %1's sync: %2").arg(device->name, StationCrew::sheet(*s.owner)),
                 QStringLiteral("after %1's sync: 0 0").arg(device->name));
    }
    QString synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    // A cashier is sent no purchases, nor their money: her device holds a purchase's stock.
    const QList<ShopTill*> holding{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(purchase, false, QStringLiteral("P1"), holding),
             s.expected(QStringLiteral("1200.00|600.00"), QStringLiteral("P1"), QStringLiteral("11.000"), cash, holding, 1));
    QCOMPARE(s.stock(*s.cashier, QStringLiteral("P1")), QStringLiteral("11.000"));
    QCOMPARE(s.serverCopy(purchase, false), QStringLiteral("1200.00|600.00"));

    QVERIFY2(s.choose(purchase, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(purchase, false, QStringLiteral("P1"), holding),
             s.expected(QString(), QStringLiteral("P1"), QStringLiteral("10.000"), cash, holding));
    QCOMPARE(s.stock(*s.cashier, QStringLiteral("P1")), QStringLiteral("10.000"));
    QCOMPARE(s.serverCopy(purchase, false), QStringLiteral("deleted"));
}

// The owner sells two P1 for 2,000 with 500 paid (buys two for 1,200 with 600 paid into no
// account) and, before his device sends it, backs the device up; he deletes the document; the
// owner and the manager sync; his device is restored from the backup and resumes its sync.
// What the backup sends again of the document was made before the deletion the server holds,
// which stands with all it moved: the document is gone on every device and the server, P1 ten,
// the till as before, the owner's balance sheet on its openings, nothing listed or held back.
void TestVersionMeets::aBackupTakenBeforeADeletionWasSent_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<bool>("byManager"); // the manager's device makes, deletes and restores it
    QTest::newRow("a sale") << true << false;
    QTest::newRow("a purchase") << false << false;
}

// The same on the manager's device: the payment her sale's deletion took out, never sent, is
// that deletion's, whatever her role may delete of the accounts.
void TestVersionMeets::aManagersBackupTakenBeforeADeletionWasSent_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<bool>("byManager");
    QTest::newRow("the manager's sale") << true << true;
}

void TestVersionMeets::backupTakenBeforeADeletionWasSent()
{
    QFETCH(bool, sale);
    QFETCH(bool, byManager);
    VersionStation s;
    QVERIFY2(s.start(sale ? QStringList() : QStringList{QStringLiteral("walkin P2 5 Walk_In 10000")}), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    ShopTill& device = byManager ? *s.manager : *s.owner;
    const QString doc = s.answer(device, sale ? QStringLiteral("sell P1 2 CUS-1 500 1000") : QStringLiteral("purchase P1 2 600"));
    QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
    const QString backup = s.reply(device, QStringLiteral("backup")).section(QLatin1Char(' '), 2);
    QVERIFY2(!backup.isEmpty(), qPrintable(s.error));
    QVERIFY2(s.done(device, (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc),
             qPrintable(s.error));
    QVERIFY2(s.syncIn({&device, byManager ? s.owner.get() : s.manager.get()}), qPrintable(s.error));
    QVERIFY2(s.done(device, QStringLiteral("restorebackup ") + backup), qPrintable(s.error));
    QVERIFY2(s.done(device, QStringLiteral("resume")), qPrintable(s.error));
    const QString synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    // A cashier is sent no purchases, nor their money: her device holds a purchase's stock.
    const QList<ShopTill*> holding = sale ? s.all() : QList<ShopTill*>{s.owner.get(), s.manager.get()};
    QCOMPARE(s.readings(doc, sale, QStringLiteral("P1"), holding),
             s.expected(QString(), QStringLiteral("P1"), QStringLiteral("10.000"), cash, holding));
    QCOMPARE(s.stock(*s.cashier, QStringLiteral("P1")), QStringLiteral("10.000"));
    QCOMPARE(s.serverCopy(doc, sale), QStringLiteral("deleted"));
}

// The owner sells two P1 for 2,000 with 2,000 paid; everybody syncs. Apart, the cashier takes one
// back with a refund of 1,000, the manager deletes the payment and the owner deletes the sale;
// they sync in the row's order. The meeting's entry, whose copy of the sale reads paid below
// nothing (the refund beyond the payments it holds), applies on every device and is listed on
// all three: every device reads the sale as its records stand, 1,000 / -1,000 with the one P1
// left out, the till 1,000 below: the payment the manager deleted on its own stays deleted
// when the sale stands again (the owner's deletion, which took it out too, put it back, and
// the sale read 1,000 / 1,000 with 1,000 in the till), whether her deletion reached the server
// before the owner's, after it, or after the sale stood again; nothing held back or dead. The
// owner keeps the deletion: nothing of the sale is left.
void TestVersionMeets::aMeetingWhoseCopyIsPaidBelowNothing_data()
{
    QTest::addColumn<QString>("order");    // who syncs first, in turn
    QTest::addColumn<bool>("ownerUnpays"); // the owner deletes the payment and the manager the sale
    QTest::newRow("the manager, the cashier, the owner") << "MCO" << false;
    QTest::newRow("the owner, the manager, the cashier") << "OMC" << false;
}

// The same with the deletion of the payment reaching the server last, once the sale stands
// again and its put-back of the payment is there.
void TestVersionMeets::aPaymentUndoneAfterItsSaleStoodAgain_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("ownerUnpays");
    QTest::newRow("the owner, the cashier, the manager") << "OCM" << false;
    QTest::newRow("the cashier, the owner, the manager") << "COM" << false;
}

// The same with the roles the other way round: the owner deletes the payment, the manager the
// sale.
void TestVersionMeets::aPaymentUndoneByTheOwner_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("ownerUnpays");
    QTest::newRow("the manager's deletion of the sale, the owner's of its payment, the cashier") << "MOC" << true;
    QTest::newRow("the manager's deletion of the sale, the cashier, the owner's of its payment") << "MCO" << true;
}

void TestVersionMeets::meetingWhoseCopyIsPaidBelowNothing()
{
    QFETCH(QString, order);
    QFETCH(bool, ownerUnpays);
    VersionStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P1 2 CUS-1 2000 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("return %1 P1 1 1000").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(ownerUnpays ? *s.owner : *s.manager, QStringLiteral("unpay %1").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(ownerUnpays ? *s.manager : *s.owner, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.syncIn(s.inTurn(order)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() - 1000, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P1"), s.all()),
             s.expected(QStringLiteral("1000.00|-1000.00"), QStringLiteral("P1"), QStringLiteral("9.000"), tillWith, s.all(), 1));

    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P1"), s.all()),
             s.expected(QString(), QStringLiteral("P1"), QStringLiteral("10.000"), cash, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// The cashier sells five P2 at 120 with 194 paid; everybody syncs. The cashier changes it to six
// and the manager to seven with 214 paid, apart, and the meeting is listed, the cashier's six in
// force. The owner keeps one side, and before his device sends the choice the manager, who has
// not pulled it, deletes the sale and syncs. Keeping the copy in force writes nothing: the
// deletion stands, the sale gone on every device. Keeping the manager's copy is a change the
// deletion came before: it meets the deletion, and the sale stands again as chosen on every
// device (840 / 214, P2 three), the meeting listed once (the copy went back named by the version
// it was chosen on, and was refused again for good; the sale went away while the choice's stock
// stayed, P2 one unit short and the owner's balance sheet off its openings); the owner keeps the
// deletion: nothing of the sale is left.
void TestVersionMeets::aDeletionReachingTheServerBeforeTheChoice_data()
{
    QTest::addColumn<QString>("side");     // the resolve command's on the owner's device
    QTest::addColumn<QString>("standing"); // the sale after the deletion and the choice
    QTest::addColumn<QString>("p2");
    QTest::addColumn<double>("inTill");
    QTest::newRow("the copy in force kept") << "local" << "" << "10.000" << 0.0;
    QTest::newRow("the copy set aside kept") << "remote" << "840.00|214.00" << "3.000" << 214.0;
}

void TestVersionMeets::aDeletionReachingTheServerBeforeTheChoice()
{
    QFETCH(QString, side);
    QFETCH(QString, standing);
    QFETCH(QString, p2);
    QFETCH(double, inTill);
    VersionStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P2 5 CUS-2 194 120"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("editsale %1 6 194").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("editsale %1 7 214").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.syncIn(s.inTurn(QStringLiteral("CMC"))), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 %2").arg(sale, side)), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.syncIn(s.inTurn(QStringLiteral("MO"))), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + inTill, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(standing, QStringLiteral("P2"), p2, tillWith, s.all(), standing.isEmpty() ? 0 : 1));
    QCOMPARE(s.serverCopy(sale, true), standing.isEmpty() ? QStringLiteral("deleted") : standing);
    if (standing.isEmpty())
        return;
    QVERIFY2(s.choose(sale, true), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

// The cashier sells five P2 at 120 to Karim with 132 paid; everybody syncs. The manager deletes
// the sale and syncs. Before the owner's device hears of it, his sale order for Karim of one P1
// (1,000) with an advance of 1,200 leaves 200 of the advance, which his device applies to the
// cashier's sale; he syncs. The application restates what the records make, by rule, and
// decides nothing against the deletion, which stands with all it gave back: the sale gone on
// every device and the server, P2 ten, the till 1,200 above, Karim's 200 of advance free again,
// the owner's balance sheet on its openings after every sync, nothing listed or held back.
void TestVersionMeets::anAdvanceAppliedBeforeADeletionArrives()
{
    VersionStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P2 5 CUS-1 132 120"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.syncIn({s.manager.get()}), qPrintable(s.error));
    QVERIFY2(!s.answer(*s.owner, QStringLiteral("order P1 1 CUS-1 1200")).isEmpty(), qPrintable(s.error));
    QCOMPARE(s.document(*s.owner, sale, true), QStringLiteral("600.00|332.00"));
    for (ShopTill* device : s.inTurn(QStringLiteral("OCMO"))) {
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
        QCOMPARE(QStringLiteral("after %1's sync: %2").arg(device->name, StationCrew::sheet(*s.owner)),
                 QStringLiteral("after %1's sync: 0 0").arg(device->name));
    }
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + 1200, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), tillWith, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + s.reply(*device, QStringLiteral("party CUS-1")),
                 device->name + QStringLiteral(" OK party 0.00 200.00 0.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestVersionMeets)
#include "tst_versionmeets.moc"
