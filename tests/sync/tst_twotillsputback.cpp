// What a deletion or the owner's choice of a conflict gives back goes where it came from, on
// two devices of one owner, each its own program process on the cloud stand-in: the units of
// a size and colour go back to that size and colour and to the bin they were sold from (or
// bought into), also for a document the other device made, and the product's figure stays
// the sum of its sizes and bins on both devices, with nothing held back. And what this
// device made is still known as its own once the outbox rows that sent it were cleaned up,
// 30 days on: a deletion put back then writes its stock back, and the collections it made
// are still its own.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestTwoTillsPutBack : public QObject
{
    Q_OBJECT

private slots:
    void aDeletedSaleGivesItsUnitsBackWhereTheyCameFrom_data();
    void aDeletedSaleGivesItsUnitsBackWhereTheyCameFrom();
    void aDeletedPurchaseTakesItsUnitsOutWhereTheyCameIn_data();
    void aDeletedPurchaseTakesItsUnitsOutWhereTheyCameIn();
    void aDeletionPutBackTakesItsUnitsOutWhereTheyWent_data();
    void aDeletionPutBackTakesItsUnitsOutWhereTheyWent();
    void anEditTakenBackGivesItsUnitsBackWhereTheyCameFrom_data();
    void anEditTakenBackGivesItsUnitsBackWhereTheyCameFrom();
    void aDeletionPutBackAfterItsRowsWereCleanedUp_data();
    void aDeletionPutBackAfterItsRowsWereCleanedUp();
    void collectionsApartAfterTheRowsWereCleanedUp();

private:
    void deletedWhereItCameFrom(bool sale);
    void chosenWhereItCameFrom(bool deletion);
};

namespace {

// The owner's two devices, A set up and B signed in to, with the shop's bins when `bins`
// (the main store and W2 on both), Kurti K1 kept by size (M, L) and colour (Red, Blue) with
// 5 of each bought into W2 (or the main store without bins), and the phones of "stock".
struct PutBackShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> a;
    std::unique_ptr<ShopTill> b;
    QString error;

    bool open(bool bins)
    {
        if (!standin.start()) {
            error = standin.errorString();
            return false;
        }
        a = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        if (!a->start(&error) || !b->start(&error))
            return false;
        const QString into = bins ? QStringLiteral(" W2") : QString();
        QList<std::pair<ShopTill*, QString>> steps{
            {a.get(), QStringLiteral("setup owner@putback.test password1 Kurti_House 01711000000 Dhaka")}};
        if (bins)
            steps << std::pair{a.get(), QStringLiteral("bin W2")};
        steps << std::pair{a.get(), QStringLiteral("sync")}
              << std::pair{b.get(), QStringLiteral("signin owner@putback.test password1")};
        if (bins)
            steps << std::pair{b.get(), QStringLiteral("bin W2")};
        steps << std::pair{a.get(), QStringLiteral("stock")}
              << std::pair{a.get(), QStringLiteral("matrix K1 1000 M,L Red,Blue")};
        for (const char* variant : {"K1-M-RED", "K1-M-BLUE", "K1-L-RED", "K1-L-BLUE"})
            steps << std::pair{a.get(), QStringLiteral("buy %1 5%2").arg(QLatin1String(variant), into)};
        if (bins)
            steps << std::pair{a.get(), QStringLiteral("buy P1 4 W2")};
        steps << std::pair{a.get(), QStringLiteral("sync")} << std::pair{b.get(), QStringLiteral("sync")};
        for (const auto& [device, command] : std::as_const(steps)) {
            if (device->ask(command, &error).isEmpty()) {
                error = device->name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
                return false;
            }
        }
        return true;
    }

    // What the command answered after "OK <word> ", empty (and the reason kept) on an error.
    QString answer(ShopTill& device, const QString& command)
    {
        const QString line = device.ask(command, &error);
        if (line.isEmpty())
            error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
        return line.section(QLatin1Char(' '), 2);
    }

    // Whether the command was done (the reason kept when not).
    bool done(ShopTill& device, const QString& command)
    {
        const bool ok = !device.ask(command, &error).isEmpty();
        if (!ok)
            error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
        return ok;
    }

    // Syncs of `first` then the other, `rounds` times; what each sync of the last round said.
    QStringList syncAll(int rounds, ShopTill* first)
    {
        ShopTill* second = first == a.get() ? b.get() : a.get();
        QStringList said;
        for (int r = 0; r < rounds; ++r) {
            said.clear();
            for (ShopTill* device : {first, second})
                said << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
        }
        return said;
    }

    QJsonObject stockBy(ShopTill& device, const QString& sku)
    {
        return QJsonDocument::fromJson(answer(device, QStringLiteral("stockby ") + sku).toUtf8()).object();
    }

    QJsonArray conflicts(ShopTill& device)
    {
        return device.json(QStringLiteral("conflicts"), &error).toArray();
    }

    // Nothing this device sent is parked and nothing it pulled waits, with the reasons.
    QString heldBack(ShopTill& device)
    {
        const QJsonArray parked = device.json(QStringLiteral("parked"), &error).toArray();
        const QJsonArray held = device.json(QStringLiteral("held"), &error).toObject().value(QStringLiteral("rows")).toArray();
        return parked.isEmpty() && held.isEmpty() ? QString()
                                                  : device.name + QStringLiteral(" parked ") + compactJson(parked)
                                                        + QStringLiteral(" held ") + compactJson(held);
    }

    // The product's stock on both devices: what both read of it, the same, each figure its
    // movements' sum and the product's the sum of its sizes and bins, and nothing held back.
    QString stockProblem(const QString& sku, QJsonObject* read)
    {
        const QJsonObject onA = stockBy(*a, sku);
        const QJsonObject onB = stockBy(*b, sku);
        *read = onA;
        if (onA.isEmpty() || onB.isEmpty())
            return QStringLiteral("no reading: ") + error;
        if (onA != onB)
            return QStringLiteral("A ") + compactJson(onA) + QStringLiteral(" B ") + compactJson(onB);
        if (!onA.value(QStringLiteral("agree")).toBool())
            return QStringLiteral("figures apart: ") + compactJson(onA);
        for (ShopTill* device : {a.get(), b.get()}) {
            if (const QString back = heldBack(*device); !back.isEmpty())
                return back;
        }
        return {};
    }
};

QString stockFigure(const QJsonObject& read, const char* list, const QString& key)
{
    for (const QJsonValue& v : read.value(QLatin1String(list)).toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == key)
            return v.toString().section(QLatin1Char('|'), 1);
    return QStringLiteral("0.000");
}

} // namespace

// A sale (or a purchase) of one size and colour, or of a plain product, from a bin or
// without bins, made on one device and deleted on A: the units go back to (or out of) that
// size and colour and that bin, on both devices.
void TestTwoTillsPutBack::aDeletedSaleGivesItsUnitsBackWhereTheyCameFrom_data()
{
    QTest::addColumn<bool>("madeOnB");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<bool>("bins");
    QTest::addColumn<bool>("earlierLine"); // the pulled line stored without this device's variant
    QTest::newRow("a size and colour sold on B") << true << "K1-M-RED" << false << false;
    QTest::newRow("a size and colour sold on B, stored by an earlier version") << true << "K1-M-RED" << false << true;
    QTest::newRow("a size and colour sold on B from a bin") << true << "K1-L-BLUE" << true << false;
}

void TestTwoTillsPutBack::aDeletedSaleGivesItsUnitsBackWhereTheyCameFrom()
{
    deletedWhereItCameFrom(true);
}

void TestTwoTillsPutBack::aDeletedPurchaseTakesItsUnitsOutWhereTheyCameIn_data()
{
    QTest::addColumn<bool>("madeOnB");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<bool>("bins");
    QTest::addColumn<bool>("earlierLine");
    QTest::newRow("a size and colour bought on B into a bin, stored by an earlier version")
        << true << "K1-M-RED" << true << true;
    QTest::newRow("a phone bought on A into a bin") << false << "P1" << true << false;
}

void TestTwoTillsPutBack::aDeletedPurchaseTakesItsUnitsOutWhereTheyCameIn()
{
    deletedWhereItCameFrom(false);
}

void TestTwoTillsPutBack::deletedWhereItCameFrom(bool sale)
{
    QFETCH(bool, madeOnB);
    QFETCH(QString, sku);
    QFETCH(bool, bins);
    QFETCH(bool, earlierLine);
    PutBackShop shop;
    QVERIFY2(shop.open(bins), qPrintable(shop.error));
    const QString product = sku.section(QLatin1Char('-'), 0, 0);
    QJsonObject before;
    QString problem = shop.stockProblem(product, &before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    ShopTill& maker = madeOnB ? *shop.b : *shop.a;
    const QString into = bins ? QStringLiteral(" W2") : QString();
    const QString doc = shop.answer(maker, sale ? QStringLiteral("sellform %1 2 CUS-1 0%2").arg(sku, into)
                                                : QStringLiteral("buy %1 3%2").arg(sku, into));
    QVERIFY2(!doc.isEmpty(), qPrintable(shop.error));
    shop.syncAll(1, &maker);
    QJsonObject moved;
    problem = shop.stockProblem(product, &moved);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(moved != before);
    if (earlierLine) {
        // A line an earlier version stored from the pull: the size and colour it names, not
        // this device's variant.
        const QString table = sale ? QStringLiteral("sale_lines") : QStringLiteral("purchase_lines");
        const QString key = sale ? QStringLiteral("sale_id") : QStringLiteral("purchase_id");
        shop.a->ask(QStringLiteral("rows UPDATE %1 SET variant_id=0 WHERE %2='%3'").arg(table, key, doc));
    }

    QVERIFY2(shop.done(*shop.a, (sale ? QStringLiteral("deletesale ") : QStringLiteral("deletepurchase ")) + doc),
             qPrintable(shop.error));
    const QStringList synced = shop.syncAll(2, shop.a.get());
    QJsonObject after;
    problem = shop.stockProblem(product, &after);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char(' ') + synced.join(QStringLiteral(" / "))));
    // Every size and colour and every bin holds what it held before the document.
    for (const char* list : {"variants", "bins"})
        QCOMPARE(compactJson(after.value(QLatin1String(list))), compactJson(before.value(QLatin1String(list))));
    QCOMPARE(after.value(QStringLiteral("product")), before.value(QStringLiteral("product")));
}

// A's deletion of its sale of a size and colour from a bin meets B's collection made apart:
// the sale comes back and A takes its deletion's units back out of that size and bin; the
// owner then keeps the sale, or the deletion (the units back in). Or the two devices edit the
// sale apart: B takes its edit back when A's reaches the server first, and the owner keeps
// either. Each figure the same on both devices, nothing held back.
void TestTwoTillsPutBack::aDeletionPutBackTakesItsUnitsOutWhereTheyWent_data()
{
    QTest::addColumn<QString>("choice"); // on A
    QTest::addColumn<QString>("held");   // K1-L-BLUE in W2 while the entry is open
    QTest::addColumn<QString>("chosen"); // ... after the choice
    QTest::addColumn<bool>("collectionFirst"); // B's collection reaches the server before A's deletion
    QTest::addColumn<int>("soldOut");          // of K1-L-BLUE in W2, A sells this many after its deletion
    QTest::newRow("the sale kept") << "remote" << "3.000" << "3.000" << false << 0;
    QTest::newRow("the deletion kept") << "local" << "3.000" << "5.000" << false << 0;
    // A sells the size out of the bin after its deletion; the sale that comes back takes its
    // two again, the size and the bin going short, as two tills selling the last units do.
    QTest::newRow("the collection first, the size sold out since, the sale kept")
        << "remote" << "-2.000" << "-2.000" << true << 5;
    QTest::newRow("the collection first, the size sold out since, the deletion kept")
        << "local" << "-2.000" << "0.000" << true << 5;
    QTest::newRow("the deletion first, the size sold out since, the sale kept")
        << "remote" << "-2.000" << "-2.000" << false << 5;
}

void TestTwoTillsPutBack::aDeletionPutBackTakesItsUnitsOutWhereTheyWent()
{
    chosenWhereItCameFrom(true);
}

// The edited sale is the point of sale's, whose line names its size and colour by the
// variant's own SKU, so each device holds it under its own variant.
void TestTwoTillsPutBack::anEditTakenBackGivesItsUnitsBackWhereTheyCameFrom_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("A's edit kept") << "local" << "1.000" << "1.000";
    QTest::newRow("B's edit kept") << "remote" << "1.000" << "4.000";
}

void TestTwoTillsPutBack::anEditTakenBackGivesItsUnitsBackWhereTheyCameFrom()
{
    chosenWhereItCameFrom(false);
}

void TestTwoTillsPutBack::chosenWhereItCameFrom(bool deletion)
{
    QFETCH(QString, choice);
    QFETCH(QString, held);
    QFETCH(QString, chosen);
    PutBackShop shop;
    QVERIFY2(shop.open(true), qPrintable(shop.error));
    const QString sale = shop.answer(*shop.a, deletion ? QStringLiteral("sellform K1-L-BLUE 2 CUS-1 0 W2")
                                                       : QStringLiteral("sellform K1-L-BLUE 2 CUS-1 0 W2 pos"));
    QVERIFY2(!sale.isEmpty(), qPrintable(shop.error));
    shop.syncAll(1, shop.a.get());

    // Apart: neither syncs until both have changed the sale.
    bool bFirst = false;
    if (deletion) {
        QFETCH(bool, collectionFirst);
        QFETCH(int, soldOut);
        bFirst = collectionFirst;
        QVERIFY(shop.done(*shop.a, QStringLiteral("deletesale ") + sale));
        QVERIFY(shop.done(*shop.b, QStringLiteral("collect %1 500").arg(sale)));
        if (soldOut > 0)
            QVERIFY2(shop.done(*shop.a, QStringLiteral("sellform K1-L-BLUE %1 CUS-1 0 W2").arg(soldOut)), qPrintable(shop.error));
    } else {
        QVERIFY2(shop.done(*shop.a, QStringLiteral("editform %1 4 W2").arg(sale)), qPrintable(shop.error));
        QVERIFY2(shop.done(*shop.b, QStringLiteral("editform %1 1 W2").arg(sale)), qPrintable(shop.error));
    }
    QStringList synced = shop.syncAll(3, bFirst ? shop.b.get() : shop.a.get());
    QJsonObject read;
    QString problem = shop.stockProblem(QStringLiteral("K1"), &read);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char(' ') + synced.join(QStringLiteral(" / "))));
    for (ShopTill* device : {shop.a.get(), shop.b.get()})
        QCOMPARE(shop.conflicts(*device).size(), 1);
    QCOMPARE(stockFigure(read, "variants", QStringLiteral("K1-L-BLUE@W2")), held);

    QVERIFY2(shop.done(*shop.a, QStringLiteral("resolve %1 %2").arg(sale, choice)), qPrintable(shop.error));
    synced = shop.syncAll(2, shop.a.get());
    problem = shop.stockProblem(QStringLiteral("K1"), &read);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char(' ') + synced.join(QStringLiteral(" / "))));
    for (ShopTill* device : {shop.a.get(), shop.b.get()})
        QCOMPARE(shop.conflicts(*device), QJsonArray());
    QCOMPARE(stockFigure(read, "variants", QStringLiteral("K1-L-BLUE@W2")), chosen);
    // The other sizes never moved.
    QCOMPARE(stockFigure(read, "variants", QStringLiteral("K1-M-RED@W2")), QStringLiteral("5.000"));
}

// A deletes its sale of two phones and sends it; 30 days on, the outbox rows that sent it are
// cleaned up, and then B, which had not synced since, collects on the sale. The sale comes
// back on both devices and A puts back what its deletion took out: 8 phones, not 10; keeping
// the deletion then makes 10, not 12.
void TestTwoTillsPutBack::aDeletionPutBackAfterItsRowsWereCleanedUp_data()
{
    QTest::addColumn<QString>("choice"); // on A, who deleted: "local" keeps the deletion
    QTest::addColumn<QString>("chosen"); // P1 after the choice
    QTest::newRow("the sale kept") << "remote" << "8.000";
    QTest::newRow("the deletion kept") << "local" << "10.000";
}

void TestTwoTillsPutBack::aDeletionPutBackAfterItsRowsWereCleanedUp()
{
    QFETCH(QString, choice);
    QFETCH(QString, chosen);
    PutBackShop shop;
    QVERIFY2(shop.open(false), qPrintable(shop.error));
    const QString sale = shop.answer(*shop.a, QStringLiteral("sell P1 2 CUS-1 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(shop.error));
    shop.syncAll(1, shop.a.get());

    QVERIFY(shop.done(*shop.a, QStringLiteral("deletesale ") + sale));
    QVERIFY(!shop.a->ask(QStringLiteral("sync")).isEmpty());
    const QString removed = shop.answer(*shop.a, QStringLiteral("prune"));
    QVERIFY2(removed.toInt() > 0, qPrintable(removed + shop.error));
    QVERIFY(shop.done(*shop.b, QStringLiteral("collect %1 500").arg(sale)));
    QStringList synced = shop.syncAll(3, shop.b.get());

    QJsonObject read;
    QString problem = shop.stockProblem(QStringLiteral("P1"), &read);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char(' ') + synced.join(QStringLiteral(" / "))));
    QCOMPARE(read.value(QStringLiteral("product")).toString(), QStringLiteral("8.000"));
    for (ShopTill* device : {shop.a.get(), shop.b.get()})
        QCOMPARE(shop.conflicts(*device).size(), 1);

    QVERIFY2(shop.done(*shop.a, QStringLiteral("resolve %1 %2").arg(sale, choice)), qPrintable(shop.error));
    synced = shop.syncAll(2, shop.a.get());
    problem = shop.stockProblem(QStringLiteral("P1"), &read);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char(' ') + synced.join(QStringLiteral(" / "))));
    QCOMPARE(read.value(QStringLiteral("product")).toString(), chosen);
}

// A took the sale's 1,000 and its due of 1,000 and sent them; 30 days on its outbox rows are
// cleaned up, and B, which had not synced since, takes the same due. Both devices list the
// overpayment with A's 2,000 as A's own, as before the clean-up.
void TestTwoTillsPutBack::collectionsApartAfterTheRowsWereCleanedUp()
{
    PutBackShop shop;
    QVERIFY2(shop.open(false), qPrintable(shop.error));
    const QString sale = shop.answer(*shop.a, QStringLiteral("sell P1 2 CUS-1 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(shop.error));
    shop.syncAll(1, shop.a.get());
    QVERIFY(shop.done(*shop.a, QStringLiteral("collect %1 1000").arg(sale)));
    QVERIFY(!shop.a->ask(QStringLiteral("sync")).isEmpty());
    QVERIFY2(shop.answer(*shop.a, QStringLiteral("prune")).toInt() > 0, qPrintable(shop.error));
    QVERIFY(shop.done(*shop.b, QStringLiteral("collect %1 1000").arg(sale)));
    shop.syncAll(2, shop.b.get());
    for (ShopTill* device : {shop.a.get(), shop.b.get()}) {
        const QJsonArray list = shop.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("overpaid"));
        const bool onA = device == shop.a.get();
        QCOMPARE(entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("collected")).toDouble(),
                 onA ? 2000.0 : 1000.0);
        QCOMPARE(entry.value(QStringLiteral("remote")).toObject().value(QStringLiteral("collected")).toDouble(),
                 onA ? 1000.0 : 2000.0);
    }
}

ORVANE_TEST_MAIN(TestTwoTillsPutBack)
#include "tst_twotillsputback.moc"
