// What a meeting of two devices takes back or puts back is whole on both. The owner's two
// devices at the Station branch hold 10 of P1 bought at 600. A sale of 2 at 100 is edited on
// both apart, to 3 and to 4: the edit the server took first stands; the other device takes
// its own edit back, its 2 units into stock at 600 (the price they were sold at is no cost of
// theirs), so on both devices the product still costs 600, the stock of 7 is worth 4,200 and
// the balance sheet stands on the openings recorded. A sale of 3 deleted on A while B
// collects on it apart comes back on both with its units out of stock in the one sync of B
// that met the deletion: A never holds the sale with its units back in stock. A sale of 2,000
// paid by Karim's payment spread onto it, taken back whole on B with 2,000 refunded, while A
// deletes it apart: the deletion freed her 2,000 and spent 1,000 of it on her other invoice
// of 1,000; when the sale comes back that 1,000 comes back to it, so the sale reads 0 / 0,
// the other invoice 1,000 / 0 and she owes 1,000 on both devices, the sheet standing. A shirt
// sold (800 paid) and exchanged on A for another size while B deletes the sale apart: the sale
// stands with its exchange until the owner keeps the deletion, which then takes the exchange
// with it whole, its new sale and the 800 it carried: no sale is left, both sizes are back
// to the 5 bought, and the sheet stands. And on one device, the sale an exchange made is not
// deleted from the sales list while the exchange's return stands (alone, the 800 the exchange
// carried went with it, and the till held 800 no document named): the deletion is refused
// with the reason, and the sheet stands. Her sale of 2,000 paid by her spread payment, one of
// its phones taken back on B with 500 refunded, deleted on A apart: the freed 2,000 pays her
// two other invoices of 1,000, and A takes the newer one's phone back refunding the 1,000 the
// advance put on it. When the sale comes back, that invoice has nothing left to give (its
// advance went out in the refund): the 1,000 comes back from the older one only, so the sale
// reads 1,000 / 500, the older invoice 1,000 / 0, the refunded one 0 / 0, on both devices,
// no invoice paid below zero.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestMeetingCosts : public QObject
{
    Q_OBJECT

private slots:
    void anEditTakenBackReturnsItsUnitsAtTheirCost();
    void aDeletionMetByACollectionComesBackWholeInOneSync();
    void aDeletionMetByARefundTakesBackTheAdvanceItSpent();
    void anAdvanceRefundedSinceIsNotTakenBackAgain();
    void aDeletionKeptTakesAnExchangeWhole();
    void aSaleAnExchangeMadeIsNotDeletedAlone();
};

namespace {

QString costRows(ShopTill& device, const QString& select)
{
    QString error;
    return compactJson(device.json(QStringLiteral("rows ") + select, &error));
}

// The owner's shop on A: a station, the goods of `stock` bought into it; with B, sent and
// B signed in to the station too. Empty, or what failed.
bool openCostShop(ShopTill& a, ShopTill* b, std::initializer_list<const char*> stock, QString* error)
{
    QStringList steps{QStringLiteral("setup owner@costs.test password1 Cost_Shop 01711000000 Dhaka"),
                      QStringLiteral("stock 10"), QStringLiteral("branch Station STN"), QStringLiteral("use STN")};
    for (const char* step : stock)
        steps << QLatin1String(step);
    if (b)
        steps << QStringLiteral("sync");
    if (!a.start(error) || (b && !b->start(error)))
        return false;
    for (const QString& step : std::as_const(steps)) {
        if (a.ask(step, error).isEmpty()) {
            *error = step + QStringLiteral(": ") + *error;
            return false;
        }
    }
    return !b
           || (!b->ask(QStringLiteral("signin owner@costs.test password1"), error).isEmpty()
               && !b->ask(QStringLiteral("use STN"), error).isEmpty());
}

} // namespace

void TestMeetingCosts::aDeletionMetByACollectionComesBackWholeInOneSync()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    ShopTill b(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    QString error;
    QVERIFY2(openCostShop(a, &b, {"purchase P1 10 0"}, &error), qPrintable(error));
    const QString sale = a.ask(QStringLiteral("sell P1 3 CUS-1 0 100"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    // Apart: B collects 50, A deletes the sale and reaches the server first.
    QVERIFY2(!b.ask(QStringLiteral("collect %1 50").arg(sale), &error).isEmpty(), qPrintable(error));
    QVERIFY2(!a.ask(QStringLiteral("deletesale ") + sale, &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    const QString p1 = QStringLiteral("(SELECT id FROM items WHERE sku='P1')");
    const QString station = QStringLiteral("(SELECT id FROM branches WHERE code='STN')");
    for (ShopTill* device : {&a, &b}) {
        const QByteArray who = device->name.toUtf8();
        QCOMPARE(costRows(*device, QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'")
                                       .arg(sale)),
                 QStringLiteral("[\"300.00|50.00\"]"));
        QCOMPARE(costRows(*device, QStringLiteral("SELECT printf('%.3f', qty) FROM item_branch_stock WHERE item_id=%1 "
                                                  "AND branch_id=%2")
                                       .arg(p1, station)),
                 QStringLiteral("[\"7.000\"]"));
        QVERIFY2(device->ask(QStringLiteral("sheetcheck")) == QLatin1String("OK sheetcheck 0 0 -"),
                 who + ' ' + device->ask(QStringLiteral("sheetrows")).toUtf8());
    }
}

void TestMeetingCosts::aDeletionMetByARefundTakesBackTheAdvanceItSpent()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    ShopTill b(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    QString error;
    QVERIFY2(openCostShop(a, &b, {"purchase P1 10 0"}, &error), qPrintable(error));
    const QString sale = a.ask(QStringLiteral("sell P1 2 CUS-1 0 1000"), &error).section(QLatin1Char(' '), 2, 2);
    const QString other = a.ask(QStringLiteral("sell P1 1 CUS-1 0 1000"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty() && !other.isEmpty(), qPrintable(error));
    QVERIFY2(!a.ask(QStringLiteral("collectcustomer CUS-1 2000"), &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    // Apart: B takes both phones back with 2,000 refunded and syncs first; A deletes the sale.
    QVERIFY2(!b.ask(QStringLiteral("return %1 P1 2 2000").arg(sale), &error).isEmpty(), qPrintable(error));
    QVERIFY(b.ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QVERIFY2(!a.ask(QStringLiteral("deletesale ") + sale, &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a, &b})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    for (ShopTill* device : {&a, &b}) {
        const QByteArray who = device->name.toUtf8();
        const QString check = device->ask(QStringLiteral("check"));
        QVERIFY2(check.startsWith(QLatin1String("OK check 0")), who + ' ' + check.toUtf8());
        QCOMPARE(device->name + QLatin1Char(' ')
                     + costRows(*device, QStringLiteral("SELECT sale_id || '|' || printf('%.2f|%.2f', total, paid) FROM sales "
                                                        "ORDER BY sale_id")),
                 device->name + QStringLiteral(" [\"%1|0.00|0.00\",\"%2|1000.00|0.00\"]").arg(sale, other));
        QVERIFY2(device->ask(QStringLiteral("sheetcheck")) == QLatin1String("OK sheetcheck 0 0 -"),
                 who + ' ' + device->ask(QStringLiteral("sheetrows")).toUtf8());
    }
}

void TestMeetingCosts::anAdvanceRefundedSinceIsNotTakenBackAgain()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    ShopTill b(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    QString error;
    QVERIFY2(openCostShop(a, &b, {"purchase P1 10 0"}, &error), qPrintable(error));
    const QString sale = a.ask(QStringLiteral("sell P1 2 CUS-1 0 1000"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(error));
    QVERIFY2(!a.ask(QStringLiteral("collectcustomer CUS-1 2000"), &error).isEmpty(), qPrintable(error));
    const QString older = a.ask(QStringLiteral("sell P1 1 CUS-1 0 1000"), &error).section(QLatin1Char(' '), 2, 2);
    const QString newer = a.ask(QStringLiteral("sell P1 1 CUS-1 0 1000"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!older.isEmpty() && !newer.isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    // Apart: B takes one phone of the sale back with 500 refunded and syncs first; A deletes
    // the sale (its 2,000 paying her other two invoices) and takes the newer one's phone back
    // with the 1,000 now on it refunded.
    QVERIFY2(!b.ask(QStringLiteral("return %1 P1 1 500").arg(sale), &error).isEmpty(), qPrintable(error));
    QVERIFY(b.ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QVERIFY2(!a.ask(QStringLiteral("deletesale ") + sale, &error).isEmpty(), qPrintable(error));
    QCOMPARE(costRows(a, QStringLiteral("SELECT printf('%.2f', paid) FROM sales WHERE sale_id='%1'").arg(newer)),
             QStringLiteral("[\"1000.00\"]"));
    QVERIFY2(!a.ask(QStringLiteral("return %1 P1 1 1000").arg(newer), &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a, &b})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    for (ShopTill* device : {&a, &b}) {
        const QByteArray who = device->name.toUtf8();
        const QString check = device->ask(QStringLiteral("check"));
        QVERIFY2(check.startsWith(QLatin1String("OK check 0")), who + ' ' + check.toUtf8());
        QCOMPARE(device->name + QLatin1Char(' ')
                     + costRows(*device, QStringLiteral("SELECT sale_id || '|' || printf('%.2f|%.2f', total, paid) FROM sales "
                                                        "ORDER BY sale_id")),
                 device->name
                     + QStringLiteral(" [\"%1|1000.00|500.00\",\"%2|1000.00|0.00\",\"%3|0.00|0.00\"]").arg(sale, older, newer));
        QVERIFY2(device->ask(QStringLiteral("sheetcheck")) == QLatin1String("OK sheetcheck 0 0 -"),
                 who + ' ' + device->ask(QStringLiteral("sheetrows")).toUtf8());
    }
}

void TestMeetingCosts::aDeletionKeptTakesAnExchangeWhole()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    ShopTill b(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    QString error;
    QVERIFY2(openCostShop(a, &b, {"matrix SHIRT 800 M,L Black", "buy SHIRT-M-BLACK 5", "buy SHIRT-L-BLACK 5"},
                          &error),
             qPrintable(error));
    const QString sale = a.ask(QStringLiteral("sellform SHIRT-M-BLACK 1 CUS-1 800"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    // Apart: B deletes the sale and syncs first; A exchanges the shirt for an L.
    QVERIFY2(!b.ask(QStringLiteral("deletesale ") + sale, &error).isEmpty(), qPrintable(error));
    QVERIFY(b.ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QVERIFY2(!a.ask(QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale), &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a, &b})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(costRows(b, QStringLiteral("SELECT record_id FROM sync_conflicts WHERE status='open'")),
             QStringLiteral("[\"%1\"]").arg(sale));

    // The owner keeps the deletion, on B.
    QVERIFY2(!b.ask(QStringLiteral("resolve %1 local").arg(sale), &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&b, &a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    for (ShopTill* device : {&a, &b}) {
        const QByteArray who = device->name.toUtf8();
        const QString check = device->ask(QStringLiteral("check"));
        QVERIFY2(check.startsWith(QLatin1String("OK check 0")), who + ' ' + check.toUtf8());
        QCOMPARE(device->name + QLatin1Char(' ') + costRows(*device, QStringLiteral("SELECT sale_id FROM sales")),
                 device->name + QStringLiteral(" []"));
        QCOMPARE(device->name + QLatin1Char(' ')
                     + costRows(*device, QStringLiteral("SELECT v.sku || '|' || printf('%.0f', SUM(v.qty)) FROM ("
                                                        "SELECT iv.sku AS sku, vs.quantity AS qty FROM item_variants iv JOIN "
                                                        "item_variant_stock vs ON vs.variant_id=iv.id) v GROUP BY v.sku ORDER BY v.sku")),
                 device->name + QStringLiteral(" [\"SHIRT-L-BLACK|5\",\"SHIRT-M-BLACK|5\"]"));
        QVERIFY2(device->ask(QStringLiteral("sheetcheck")) == QLatin1String("OK sheetcheck 0 0 -"),
                 who + ' ' + device->ask(QStringLiteral("sheetrows")).toUtf8());
    }
}

void TestMeetingCosts::aSaleAnExchangeMadeIsNotDeletedAlone()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    QString error;
    QVERIFY2(openCostShop(a, nullptr, {"matrix SHIRT 800 M,L Black", "buy SHIRT-M-BLACK 5", "buy SHIRT-L-BLACK 5"},
                          &error),
             qPrintable(error));
    const QString sale = a.ask(QStringLiteral("sellform SHIRT-M-BLACK 1 CUS-1 800"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(error));
    const QString newSale = a.ask(QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(sale), &error).section(QLatin1Char(' '), 3, 3);
    QVERIFY2(!newSale.isEmpty(), qPrintable(error));
    const QString returned = costRows(a, QStringLiteral("SELECT return_invoice FROM sale_returns"));
    QVERIFY(a.ask(QStringLiteral("deletesale ") + newSale, &error).isEmpty());
    QVERIFY2(error.endsWith(QStringLiteral("ERROR deletesale This invoice was made by the size exchange of return %1. "
                                           "Delete the return first.")
                                .arg(returned.mid(2, returned.size() - 4))),
             qPrintable(error));
    QVERIFY(a.ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));

    const QString check = a.ask(QStringLiteral("check"));
    QVERIFY2(check.startsWith(QLatin1String("OK check 0")), qPrintable(check));
    QCOMPARE(costRows(a, QStringLiteral("SELECT sale_id || '|' || printf('%.2f|%.2f', total, paid) FROM sales ORDER BY sale_id")),
             QStringLiteral("[\"%1|0.00|0.00\",\"%2|800.00|800.00\"]").arg(sale, newSale));
    QCOMPARE(costRows(a, QStringLiteral("SELECT iv.sku || '|' || printf('%.0f', SUM(vs.quantity)) FROM item_variants iv "
                                        "JOIN item_variant_stock vs ON vs.variant_id=iv.id GROUP BY iv.sku ORDER BY iv.sku")),
             QStringLiteral("[\"SHIRT-L-BLACK|4\",\"SHIRT-M-BLACK|5\"]"));
    QVERIFY2(a.ask(QStringLiteral("sheetcheck")) == QLatin1String("OK sheetcheck 0 0 -"),
             qPrintable(a.ask(QStringLiteral("sheetrows"))));
}

void TestMeetingCosts::anEditTakenBackReturnsItsUnitsAtTheirCost()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    ShopTill b(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    QString error;
    QVERIFY2(openCostShop(a, &b, {"purchase P1 10 0"}, &error), qPrintable(error));
    const QString sale = a.ask(QStringLiteral("sell P1 2 CUS-1 0 100"), &error).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(error));
    for (ShopTill* device : {&a, &b, &a})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    // Apart: A makes it 3, B 4; A reaches the server first.
    QVERIFY(!a.ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("editsale %1 4").arg(sale)).isEmpty());
    for (ShopTill* device : {&a, &b, &a, &b})
        QVERIFY(device->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));

    const QString p1 = QStringLiteral("(SELECT id FROM items WHERE sku='P1')");
    const QString station = QStringLiteral("(SELECT id FROM branches WHERE code='STN')");
    for (ShopTill* device : {&a, &b}) {
        const QByteArray who = device->name.toUtf8();
        QVERIFY2(device->ask(QStringLiteral("sheetcheck")) == QLatin1String("OK sheetcheck 0 0 -"),
                 who + ' ' + device->ask(QStringLiteral("sheetrows")).toUtf8());
        // Taken back on B at the product's cost, and pulled so by A.
        QCOMPARE(costRows(*device, QStringLiteral("SELECT printf('%.1f', qty), printf('%.2f', unit_cost) FROM stock_movements "
                                                  "WHERE note='SALE_CONFLICT %1'")
                                       .arg(sale)),
                 QStringLiteral("[\"2.0|600.00\"]"));
        QCOMPARE(costRows(*device, QStringLiteral("SELECT printf('%.2f', purchase_price) FROM item_branches WHERE item_id=%1 "
                                                  "AND branch_id=%2")
                                       .arg(p1, station)),
                 QStringLiteral("[\"600.00\"]"));
        QCOMPARE(costRows(*device, QStringLiteral("SELECT printf('%.3f', qty) FROM item_branch_stock WHERE item_id=%1 "
                                                  "AND branch_id=%2")
                                       .arg(p1, station)),
                 QStringLiteral("[\"7.000\"]"));
        QCOMPARE(costRows(*device, QStringLiteral("SELECT record_id FROM sync_conflicts WHERE COALESCE(status,'open')='open'")),
                 QStringLiteral("[\"%1\"]").arg(sale));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestMeetingCosts)
#include "tst_meetingcosts.moc"
