// One branch's devices meet over a document they changed apart, each device its own program
// on one loopback server: the owner's, the branch manager's and the cashier's.
//
// A deletion met by a change another device made apart (a return, a payment into no account,
// a collection): whichever side stands, every device and the server hold the same, the
// document with all its records (payments posted or not, returns, stock) while it stands,
// none of them once the deletion stands. The same line exchanged on two devices: the exchange
// refused is taken back whole, its new sale and what it carried with its return. Nothing is
// held aside for ever; the meeting is listed on every device.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestStationMeetings : public QObject
{
    Q_OBJECT

private slots:
    void aDeletedSaleMeetsAReturn_data();
    void aDeletedSaleMeetsAReturn();
    void aDeletedPurchaseMeetsAReturn_data();
    void aDeletedPurchaseMeetsAReturn();

    void aDeletionFirstMeetsACollectionOnMoneyIntoNoAccount_data();
    void aDeletionFirstMeetsACollectionOnMoneyIntoNoAccount();
    void aCollectionFirstOnMoneyIntoNoAccountMeetsADeletion_data();
    void aCollectionFirstOnMoneyIntoNoAccountMeetsADeletion();
    void aRestoreAfterTheOwnersDeletionBringsTheSaleBackWhole_data();
    void aRestoreAfterTheOwnersDeletionBringsTheSaleBackWhole();
    void theSameLineExchangedOnTwoDevices_data();
    void theSameLineExchangedOnTwoDevices();
    void aDeletionRefusedPutsBackInItsOwnSync();
    void collectionsApartOnAnInvoiceTakenBackInFull_data();
    void collectionsApartOnAnInvoiceTakenBackInFull();
    void aReturnAgainstTheDueAfterPaymentsApart_data();
    void aReturnAgainstTheDueAfterPaymentsApart();
    void herPaymentSpreadApartOnAnInvoiceTakenBackInFull_data();
    void herPaymentSpreadApartOnAnInvoiceTakenBackInFull();
    void refundsApartOfOneInvoice();

private:
    void deletionMeetsAReturn(bool sale);
    void deletionMeetsACollectionOnMoneyIntoNoAccount(bool deletionFirst);
    void owedAfterRecordsMadeApart(const QString& sold, const QString& returned, const QString& collected,
                                   const QString& invoice, const QString& owed);
};

namespace {

// The owner's shop with a branch, Station (STN), its manager and its cashier each on a device
// of their own; ten of each phone bought into Station; everybody works in Station.
struct StationOfThree : StationCrew
{
    bool start()
    {
        return startDevices() && setUpShop(QStringLiteral("meets.test"), QStringLiteral("Corner_Shop"), {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")});
    }

    // The sale's returns ("<return>|<sale>|..."), or the purchase's.
    QString returnsOf(ShopTill& device, bool sale)
    {
        if (sale)
            return compactJson(figures(device).value(QStringLiteral("returns")).toArray());
        return compactJson(device.json(QStringLiteral("rows SELECT return_invoice FROM purchase_returns"), &error).toArray());
    }
    // What the device reads against what is true: the document's "<total>|<paid>" (empty:
    // none), P1's stock, the till and the customers' dues; empty when all agree and nothing
    // is held aside.
    QString figuresProblem(ShopTill& device, const QString& id, bool sale, const QString& doc, const QString& p1,
                           const QString& cash, const QString& dues)
    {
        const QString read = QStringLiteral("%1 document %2 P1 %3 till %4 dues %5")
                                 .arg(device.name, document(device, id, sale), stock(device, QStringLiteral("P1")),
                                      till(device), compactJson(digest(device).value(QStringLiteral("dues")).toArray()));
        const QString meant = QStringLiteral("%1 document %2 P1 %3 till %4 dues %5").arg(device.name, doc, p1, cash, dues);
        if (read != meant)
            return read + QStringLiteral(" where true is ") + meant;
        if (const QString back = heldBack(device); !back.isEmpty())
            return back;
        return {};
    }
};

// The figures of a sale of two phones that stands after its deletion met a change, and once
// the owner's choice took it back whole.
struct SaleFigures
{
    QString doc;      // "<total>|<paid>"
    QString p1;       // P1 in Station
    QString till;     // Station Cash
    QString dues;     // the customers' dues, as the digest lists them
};

// The meeting of the sale listed on every device (a change that met the deletion, or the
// deletion that met a change), every device and the server reading
// `standing`; then the owner's choice on his device, after which every device and the
// server read `standing` again, or `gone` with the sale and its returns no more.
void meetAndChoose(StationOfThree& s, const QString& sale, const SaleFigures& standing, const SaleFigures& gone,
                   bool keepDeletion, const QString& reason = QStringLiteral("deleted"))
{
    for (ShopTill* device : s.all()) {
        const QJsonArray list = s.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), reason);
        const QString problem =
            s.figuresProblem(*device, sale, true, standing.doc, standing.p1, standing.till, standing.dues);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(s.serverCopy(sale, true), standing.doc);
    const QJsonObject entry = s.conflicts(*s.owner).first().toObject();
    const bool localIsDeletion = entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("deleted")).toBool();
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 %2").arg(sale, localIsDeletion == keepDeletion ? QStringLiteral("local")
                                                                                                   : QStringLiteral("remote"))),
             qPrintable(s.error));
    const QString synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const SaleFigures& after = keepDeletion ? gone : standing;
    for (ShopTill* device : s.all()) {
        QCOMPARE(device->name + QLatin1Char(' ') + compactJson(s.conflicts(*device)), device->name + QStringLiteral(" []"));
        const QString problem = s.figuresProblem(*device, sale, true, after.doc, after.p1, after.till, after.dues);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(s.serverCopy(sale, true), keepDeletion ? QStringLiteral("deleted") : standing.doc);
}

} // namespace

void TestStationMeetings::aDeletedSaleMeetsAReturn_data()
{
    QTest::addColumn<QString>("keep"); // "document" or "deletion"
    QTest::newRow("the sale kept") << "document";
    QTest::newRow("its deletion kept") << "deletion";
}

void TestStationMeetings::aDeletedSaleMeetsAReturn()
{
    deletionMeetsAReturn(true);
}

void TestStationMeetings::aDeletedPurchaseMeetsAReturn_data()
{
    aDeletedSaleMeetsAReturn_data();
}

void TestStationMeetings::aDeletedPurchaseMeetsAReturn()
{
    deletionMeetsAReturn(false);
}

// The owner sells two phones of 1,000 in Station with 1,500 paid into the till (or buys two
// for 1,200 with 900 paid into no account); everybody syncs. The manager deletes the document
// while the cashier (for the purchase, the owner), not yet pulled, takes one phone back with
// a refund of 500 (sends one back for a refund of 300 into the till): the goods come off what
// was owed first (500, 300), the rest of their worth back in money. Once they sync, every
// device and the server read the document with all its records: the sale 1,000 / 1,000 and
// nothing owed (the purchase 1,200 / 600), the till 1,000 above what it held before the
// document (300 above), P1 one short of (one above) the ten bought; the meeting is listed on
// every device and nothing is held aside. The owner's choice then keeps the document as it
// is, or takes it back whole with its return and every payment: P1 ten and the till as
// before.
namespace {

// The owner's and the cashier's files as they stand, for a look at their windows (a picture
// of each, say): ORVANE_KEEP_MEETING_DEVICES names the folder; a sale's files only.
void keepFiles(StationOfThree& s, bool sale, const QString& keep, const QString& when)
{
    const QString folder = qEnvironmentVariable("ORVANE_KEEP_MEETING_DEVICES");
    if (folder.isEmpty() || !sale)
        return;
    for (ShopTill* device : {s.owner.get(), s.cashier.get()})
        QVERIFY2(s.done(*device, QStringLiteral("savefile %1/%2-%3-%4.db").arg(folder, keep, when, device->name)),
                 qPrintable(s.error));
}

} // namespace

void TestStationMeetings::deletionMeetsAReturn(bool sale)
{
    QFETCH(QString, keep);
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    if (!sale)
        QVERIFY2(s.done(*s.owner, QStringLiteral("walkin P2 5 Walk_In 10000")), qPrintable(s.error));
    const double before = s.till(*s.owner).toDouble();
    const QString doc = s.answer(*s.owner, sale ? QStringLiteral("sell P1 2 CUS-1 1500") : QStringLiteral("purchase P1 2 900"));
    QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    ShopTill& changing = sale ? *s.cashier : *s.owner;
    QVERIFY2(s.done(*s.manager, (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc),
             qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(changing, sale ? QStringLiteral("return %1 P1 1 500").arg(doc)
                                   : QStringLiteral("purchasereturn %1 P1 1 300").arg(doc)),
             qPrintable(s.error));
    // The change meets the deletion; the owner hears of it before the manager does.
    for (ShopTill* device : {&changing, s.owner.get(), s.cashier.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    // The purchase's 900 was paid into no account; the supplier's refund came into the till.
    const QString standing = sale ? QStringLiteral("1000.00|1000.00") : QStringLiteral("1200.00|600.00");
    const QString tillWith = QString::number(before + (sale ? 1500 - 500 : 300), 'f', 2);
    const QString stockWith = sale ? QStringLiteral("9.000") : QStringLiteral("11.000");
    const QString duesWith = sale ? QStringLiteral("[\"CUS-1|0.00\"]") : QStringLiteral("[]");
    // A cashier is sent no purchases, nor their money: her device holds a purchase's stock.
    const QList<ShopTill*> holding = sale ? s.all() : QList<ShopTill*>{s.owner.get(), s.manager.get()};
    if (!sale)
        QCOMPARE(s.stock(*s.cashier, QStringLiteral("P1")), stockWith);
    for (ShopTill* device : holding) {
        const QJsonArray list = s.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("deleted"));
        const QString problem = s.figuresProblem(*device, doc, sale, standing, stockWith, tillWith, duesWith);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(s.serverCopy(doc, sale), standing);
    keepFiles(s, sale, keep, QStringLiteral("met"));

    // The owner's choice, on the owner's device, where neither side is its own.
    const QJsonObject entry = s.conflicts(*s.owner).first().toObject();
    const bool localIsDeletion = entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("deleted")).toBool();
    const bool keepDeletion = keep == QLatin1String("deletion");
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 %2").arg(doc, localIsDeletion == keepDeletion ? QStringLiteral("local")
                                                                                                  : QStringLiteral("remote"))),
             qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    if (!sale)
        QCOMPARE(s.stock(*s.cashier, QStringLiteral("P1")), keepDeletion ? QStringLiteral("10.000") : stockWith);
    for (ShopTill* device : holding) {
        QCOMPARE(device->name + QLatin1Char(' ') + compactJson(s.conflicts(*device)), device->name + QStringLiteral(" []"));
        const QString problem = keepDeletion
            ? s.figuresProblem(*device, doc, sale, QString(), QStringLiteral("10.000"), QString::number(before, 'f', 2),
                               QStringLiteral("[]"))
            : s.figuresProblem(*device, doc, sale, standing, stockWith, tillWith, duesWith);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (keepDeletion)
            QCOMPARE(device->name + QLatin1Char(' ') + s.returnsOf(*device, sale), device->name + QStringLiteral(" []"));
    }
    QCOMPARE(s.serverCopy(doc, sale), keepDeletion ? QStringLiteral("deleted") : standing);
    keepFiles(s, sale, keep, QStringLiteral("chosen"));
}

void TestStationMeetings::aDeletionFirstMeetsACollectionOnMoneyIntoNoAccount_data()
{
    aDeletedSaleMeetsAReturn_data();
}

void TestStationMeetings::aDeletionFirstMeetsACollectionOnMoneyIntoNoAccount()
{
    deletionMeetsACollectionOnMoneyIntoNoAccount(true);
}

void TestStationMeetings::aCollectionFirstOnMoneyIntoNoAccountMeetsADeletion_data()
{
    aDeletedSaleMeetsAReturn_data();
}

void TestStationMeetings::aCollectionFirstOnMoneyIntoNoAccountMeetsADeletion()
{
    deletionMeetsACollectionOnMoneyIntoNoAccount(false);
}

// The owner sells two phones for 2,000 with 500 taken into no account; everybody syncs. The
// manager deletes the sale while the cashier, not yet pulled, collects 100 of it into the
// till; either reaches the server first. Every device and the server read the sale 2,000 / 600 (her 500 is on it still), her
// due 1,400, the till 100 above what it held, P1 eight; the owner's choice keeps it so, or
// takes it back whole: no sale, no due, the till as before, P1 ten.
void TestStationMeetings::deletionMeetsACollectionOnMoneyIntoNoAccount(bool deletionFirst)
{
    QFETCH(QString, keep);
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const double before = s.till(*s.owner).toDouble();
    const QString sale = s.answer(*s.owner, QStringLiteral("sellnoaccount P1 2 CUS-1 500"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
    for (ShopTill* device : deletionFirst ? QList<ShopTill*>{s.manager.get(), s.cashier.get()}
                                          : QList<ShopTill*>{s.cashier.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    meetAndChoose(s, sale,
                  {QStringLiteral("2000.00|600.00"), QStringLiteral("8.000"), QString::number(before + 100, 'f', 2),
                   QStringLiteral("[\"CUS-1|1400.00\"]")},
                  {QString(), QStringLiteral("10.000"), QString::number(before, 'f', 2), QStringLiteral("[]")},
                  keep == QLatin1String("deletion"), deletionFirst ? QStringLiteral("deleted") : QStringLiteral("changed"));
}

void TestStationMeetings::aRestoreAfterTheOwnersDeletionBringsTheSaleBackWhole_data()
{
    aDeletedSaleMeetsAReturn_data();
}

// The owner sells two phones for 2,000 with 500 paid into the till, and everybody syncs; his
// device is backed up (its folder copied). He deletes the sale, everybody syncs; then his
// device is restored from that backup, which knows nothing of the deletion, and he collects
// 300 of the sale before it reaches the server again. Every device and the server read the sale 2,000 / 800, her due 1,200, the
// till 800 above what it held, P1 eight; the choice keeps it so or takes it back whole.
void TestStationMeetings::aRestoreAfterTheOwnersDeletionBringsTheSaleBackWhole()
{
    QFETCH(QString, keep);
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const double before = s.till(*s.owner).toDouble();
    const QString sale = s.answer(*s.owner, QStringLiteral("sell P1 2 CUS-1 500"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString backup = s.folders.filePath(QStringLiteral("owner-backup"));
    const auto restartOwner = [&] {
        return s.owner->start(&s.error) && s.done(*s.owner, QStringLiteral("restore")) && s.done(*s.owner, QStringLiteral("use STN"));
    };
    s.owner->stop();
    QVERIFY(copyFolder(s.owner->folder, backup));
    QVERIFY2(restartOwner(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    // Restored while the link is down: the collection is made before the device reads the server.
    s.owner->stop();
    QVERIFY(copyFolder(backup, s.owner->folder));
    s.standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY2(restartOwner(), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("collect %1 300").arg(sale)), qPrintable(s.error));
    s.standin.clearFaults();
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    meetAndChoose(s, sale,
                  {QStringLiteral("2000.00|800.00"), QStringLiteral("8.000"), QString::number(before + 800, 'f', 2),
                   QStringLiteral("[\"CUS-1|1200.00\"]")},
                  {QString(), QStringLiteral("10.000"), QString::number(before, 'f', 2), QStringLiteral("[]")},
                  keep == QLatin1String("deletion"));
}

void TestStationMeetings::theSameLineExchangedOnTwoDevices_data()
{
    QTest::addColumn<QString>("keep"); // on the owner's device: "local" his own exchange, "remote" the other's
    QTest::addColumn<QString>("other"); // who exchanges it apart from the owner
    QTest::newRow("the owner's exchange kept") << "local" << "manager";
    QTest::newRow("the manager's exchange kept") << "remote" << "manager";
    // The cashier may not delete a sale: her exchange's new sale goes with its return all the same.
    QTest::newRow("the owner's exchange kept over the cashier's") << "local" << "cashier";
}

// A shirt kept by size (M, L in black): the cashier sells one M with 800 paid; everybody
// syncs. The owner and the manager each exchange it for an L apart; the owner's reaches the
// server first. The manager's exchange is taken back whole: its return, its new sale and what
// it carried off the invoice. Every device reads the invoice 0 / 0, one new sale of the L
// paid 800 by the exchange, L 14 of the 15 bought, M the 5 bought, the customer owing
// nothing, the till 800 above what it held; the meeting is listed on every device. Either
// choice leaves the same, with the exchange kept standing alone. The same when the cashier,
// who may not delete a sale, exchanges it apart.
void TestStationMeetings::theSameLineExchangedOnTwoDevices()
{
    QFETCH(QString, keep);
    QFETCH(QString, other);
    ShopTill* apart = nullptr;
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    for (const char* step : {"matrix SHIRT 800 M,L Black", "buy SHIRT-M-BLACK 5", "buy SHIRT-L-BLACK 15"})
        QVERIFY2(s.done(*s.owner, QLatin1String(step)), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const double before = s.till(*s.owner).toDouble();
    const QString sale = s.answer(*s.cashier, QStringLiteral("sellform SHIRT-M-BLACK 1 CUS-1 800"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QVERIFY2(s.done(*s.owner, QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale)), qPrintable(s.error));
    apart = other == QLatin1String("cashier") ? s.cashier.get() : s.manager.get();
    QVERIFY2(s.done(*apart, QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const auto exchanged = [&](bool open) {
        for (ShopTill* device : s.all()) {
            const QJsonArray list = s.conflicts(*device);
            QVERIFY2(list.size() == (open ? 1 : 0), qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
            if (open)
                QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("returned"));
            // The invoice and the one sale of the exchange that stands.
            const QJsonArray sales = s.figures(*device).value(QStringLiteral("sales")).toArray();
            QVERIFY2(sales.size() == 2, qPrintable(device->name + QLatin1Char(' ') + compactJson(sales)));
            QCOMPARE(device->name + QLatin1Char(' ') + s.document(*device, sale, true), device->name + QStringLiteral(" 0.00|0.00"));
            for (const QJsonValue& v : sales) {
                if (!v.toString().startsWith(sale + QLatin1Char('|')))
                    QCOMPARE(device->name + QLatin1Char(' ') + v.toString().section(QLatin1Char('|'), 1, 3),
                             device->name + QStringLiteral(" 800.00|800.00|0.00"));
            }
            const QJsonArray returns = s.figures(*device).value(QStringLiteral("returns")).toArray();
            QVERIFY2(returns.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(returns)));
            const QJsonObject shirt = s.stockBy(*device, QStringLiteral("SHIRT"));
            QVERIFY2(shirt.value(QStringLiteral("agree")).toBool(), qPrintable(compactJson(shirt)));
            QCOMPARE(device->name + QLatin1Char(' ') + compactJson(shirt.value(QStringLiteral("variants")).toArray()),
                     device->name + QStringLiteral(" [\"SHIRT-L-BLACK@-|14.000\",\"SHIRT-M-BLACK@-|5.000\"]"));
            QCOMPARE(device->name + QLatin1Char(' ') + compactJson(s.digest(*device).value(QStringLiteral("dues")).toArray()),
                     device->name + QStringLiteral(" [\"CUS-1|0.00\"]"));
            QCOMPARE(device->name + QLatin1Char(' ') + s.till(*device), device->name + QLatin1Char(' ') + QString::number(before + 800, 'f', 2));
            const QString back = s.heldBack(*device);
            QVERIFY2(back.isEmpty(), qPrintable(back));
        }
        QCOMPARE(s.serverCopy(sale, true), QStringLiteral("0.00|0.00"));
    };
    exchanged(true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(s.done(*s.owner, QStringLiteral("resolve %1 %2").arg(sale, keep)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    exchanged(false);
}

// The cashier sells two phones (2,000) with 500 taken into no account; everybody syncs. She
// links the 500 into Station Cash and syncs; the manager, who has not synced since, deletes
// the sale: the server refuses the deletion, and his device puts back at once what it took
// out, the 500 of the sale's part in no account among it. That goes out in the same sync:
// the owner's one sync after it reads the sale 2,000 / 500, the phones out of stock and his
// balance sheet standing on the openings, as the cashier's does.
void TestStationMeetings::aDeletionRefusedPutsBackInItsOwnSync()
{
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, QStringLiteral("sellnoaccount P1 2 CUS-1 500"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString p1 = s.stock(*s.owner, QStringLiteral("P1"));

    QVERIFY2(s.done(*s.cashier, QStringLiteral("link ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("sync")), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("sync")), qPrintable(s.error));
    for (ShopTill* device : {s.owner.get(), s.cashier.get()}) {
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
        QCOMPARE(device->name + QLatin1Char(' ') + s.document(*device, sale, true), device->name + QStringLiteral(" 2000.00|500.00"));
        QCOMPARE(device->name + QLatin1Char(' ') + s.stock(*device, QStringLiteral("P1")), device->name + QLatin1Char(' ') + p1);
        const QString sheet = device->ask(QStringLiteral("sheetcheck"));
        QVERIFY2(sheet == QLatin1String("OK sheetcheck 0 0 -") || sheet == QLatin1String("OK sheetcheck notshown"),
                 qPrintable(device->name + QLatin1Char(' ') + sheet + QLatin1Char(' ') + device->ask(QStringLiteral("sheetrows"))));
    }
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + s.document(*device, sale, true), device->name + QStringLiteral(" 2000.00|500.00"));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("2000.00|500.00"));
}

namespace {

// Which reaches the server first: the manager's return, or the owner's collections.
void owedOrders()
{
    QTest::addColumn<bool>("returnFirst");
    QTest::newRow("the return first") << true;
    QTest::newRow("the collections first") << false;
}

} // namespace

void TestStationMeetings::collectionsApartOnAnInvoiceTakenBackInFull_data()
{
    owedOrders();
}

// Goods all taken back with the 200 paid refunded, while 600 more was collected apart: she
// paid 800, got 200 back, and is owed 600.
void TestStationMeetings::collectionsApartOnAnInvoiceTakenBackInFull()
{
    owedAfterRecordsMadeApart(QStringLiteral("sell P1 1 CUS-1 200"), QStringLiteral("return %1 P1 1 200"),
                              QStringLiteral("collect %1 600"), QStringLiteral("0.00|600.00"), QStringLiteral("600.00"));
}

void TestStationMeetings::aReturnAgainstTheDueAfterPaymentsApart_data()
{
    owedOrders();
}

// Half the goods taken back against the due, nothing refunded, while 620 was collected apart:
// the invoice of 500 is paid 620, and she is owed 120.
void TestStationMeetings::aReturnAgainstTheDueAfterPaymentsApart()
{
    owedAfterRecordsMadeApart(QStringLiteral("sell P1 2 CUS-1 0 500"), QStringLiteral("return %1 P1 1 0"),
                              QStringLiteral("collect %1 620"), QStringLiteral("500.00|620.00"), QStringLiteral("120.00"));
}

void TestStationMeetings::herPaymentSpreadApartOnAnInvoiceTakenBackInFull_data()
{
    owedOrders();
}

// The collections of the first case taken on the customer's page, spread over her open invoices.
void TestStationMeetings::herPaymentSpreadApartOnAnInvoiceTakenBackInFull()
{
    owedAfterRecordsMadeApart(QStringLiteral("sell P1 1 CUS-1 200"), QStringLiteral("return %1 P1 1 200"),
                              QStringLiteral("collectcustomer CUS-1 600"), QStringLiteral("0.00|600.00"),
                              QStringLiteral("600.00"));
}

// The cashier sells on credit or part paid; everybody syncs. The manager takes goods back
// while the owner, apart, collects on the same invoice. Every device reads the invoice paid
// beyond its total, lists what the customer is owed as a meeting of records made apart, and
// her account shows it owed to her (her due below nothing by that much).
void TestStationMeetings::owedAfterRecordsMadeApart(const QString& sold, const QString& returned, const QString& collected,
                                                    const QString& invoice, const QString& owed)
{
    QFETCH(bool, returnFirst);
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString sale = s.answer(*s.cashier, sold);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, returned.arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, collected.contains(QLatin1String("%1")) ? collected.arg(sale) : collected), qPrintable(s.error));
    for (ShopTill* device : returnFirst ? QList<ShopTill*>{s.manager.get(), s.owner.get()}
                                        : QList<ShopTill*>{s.owner.get(), s.manager.get()})
        QVERIFY2(s.done(*device, QStringLiteral("sync")), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    for (ShopTill* device : s.all()) {
        QCOMPARE(device->name + QLatin1Char(' ') + s.document(*device, sale, true), device->name + QLatin1Char(' ') + invoice);
        const QJsonArray list = s.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("overpaid"));
        QCOMPARE(QString::number(list.first()[QStringLiteral("owed")].toDouble(), 'f', 2), owed);
        const QString back = s.heldBack(*device);
        QVERIFY2(back.isEmpty(), qPrintable(back));
    }
    // Her account: no due, no advance to spend, and what she is owed.
    for (ShopTill* device : s.all()) {
        QString why;
        const QString party = device->ask(QStringLiteral("party CUS-1"), &why).section(QLatin1Char(' '), 2);
        QCOMPARE(device->name + QLatin1Char(' ') + party, device->name + QStringLiteral(" 0.00 0.00 ") + owed);
    }
    QCOMPARE(s.serverCopy(sale, true), invoice);
}

// The cashier sells two P1 at 1,000 with 1,500 paid; everybody syncs. The manager and the
// cashier each take one back with a refund of 500 before either syncs: on each device the
// goods came off the 500 owed first and the rest was paid back, so together they took 1,000
// off a due of 500 and gave back 1,000 of the 1,500 paid. Every device and the server count
// both returns and refunds whole: the sale reads 0 / 500, the customer is owed the 500 she
// paid beyond what she kept, the till is 500 up, the owner's balance sheet stands on its
// openings, and nothing is held aside. (No refund can go beyond what was paid: each is held
// to what its device saw paid beyond the due.)
void TestStationMeetings::refundsApartOfOneInvoice()
{
    StationOfThree s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const double cashBefore = s.till(*s.owner).toDouble();
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P1 2 CUS-1 1500 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("return %1 P1 1 500").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("return %1 P1 1 500").arg(sale)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString cash = QString::number(cashBefore + 1500.0 - 1000.0, 'f', 2);
    for (ShopTill* device : s.all()) {
        QString why;
        const QString party = device->ask(QStringLiteral("party CUS-1"), &why).section(QLatin1Char(' '), 2);
        QCOMPARE(QStringLiteral("%1 sale %2 P1 %3 till %4 check %5 owes %6 %7")
                     .arg(device->name, s.document(*device, sale, true), s.stock(*device, QStringLiteral("P1")),
                          s.till(*device), device->ask(QStringLiteral("check"), &why), party, s.heldBack(*device)),
                 QStringLiteral("%1 sale 0.00|500.00 P1 10.000 till %2 check OK check 0 - owes 0.00 0.00 500.00 ")
                     .arg(device->name, cash));
    }
    QString why;
    QCOMPARE(s.owner->ask(QStringLiteral("sheetcheck"), &why), QStringLiteral("OK sheetcheck 0 0 -"));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("0.00|500.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestStationMeetings)
#include "tst_stationmeetings.moc"
