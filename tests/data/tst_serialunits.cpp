// A serial number is one unit, through the routines the pages and the companion call: a
// number holding a comma, a semicolon or a line break is refused with its reason on every
// way a unit comes in (a purchase, stock found, a new product's opening units, a correction
// of a number, the product file); a line's serial text is still a list of units. The sale
// and purchase returns offer only the units the register holds in the state they must be
// in, and a unit the register kept with a separator in its number (from before it was
// refused) is matched whole: its pieces are never offered, returned or refunded.

#include "purchasefixture.h"
#include "support/stockidentities.h"
#include "support/testmain.h"

#include "data/catalogue/productcsv.h"
#include "data/returns/returnablelines.h"
#include "data/stock/unitstanding.h"
#include "support/openingswatch.h"

using namespace PurchaseFixture;

namespace {

const QString kSeparatorRefusal = QStringLiteral("a serial number cannot hold a comma, a semicolon or a line break");

void verifyUnitIdentities()
{
    const QStringList faults = StockIdentities::faults({});
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Renames a registered unit, and the lines that name it, as a file written before numbers
// with separators were refused holds it.
void renameUnit(int itemId, const QString& from, const QString& to)
{
    exec(QStringLiteral("UPDATE item_serials SET serial_no=? WHERE item_id=? AND serial_no=?"), {to, itemId, from});
    for (const char* table : {"sale_lines", "purchase_lines"})
        exec(QStringLiteral("UPDATE %1 SET serial_no=REPLACE(serial_no, ?, ?) WHERE item_id=?").arg(QLatin1String(table)),
             {from, to, itemId});
}

QStringList offeredSerials(const QList<QVariantMap>& offers)
{
    QStringList serials;
    for (const QVariantMap& o : offers)
        serials << o.value(QStringLiteral("serial_no")).toString();
    serials.sort();
    return serials;
}

QVariantMap saleReturnHeader(const QString& saleId, double value)
{
    return {{QStringLiteral("sale_invoice"), saleId}, {QStringLiteral("total_amount"), value},
            {QStringLiteral("refund_amount"), 0}, {QStringLiteral("store_credit"), value}};
}

QVariantMap supplierReturn(const QString& purchaseId, double value)
{
    return {{QStringLiteral("purchase_invoice"), purchaseId},
            {QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
            {QStringLiteral("total_amount"), value},
            {QStringLiteral("refund_amount"), 0}};
}

QVariantMap unitBack(int itemId, const QString& serial, double cost)
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("serial_no"), serial},
            {QStringLiteral("qty"), 1},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("return_amount"), cost}};
}

} // namespace

class SerialUnitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        for (const char* table : {"purchase_returns", "purchase_return_items", "sale_returns", "sale_return_items"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001', 'Rahim Traders', '0181')"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Every way a unit's number is typed refuses a separator in it, or a number longer than
    // any unit's, with the reason, and stores nothing.
    void aSeparatorIsRefusedOnEveryWayIn_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("typed");
        const std::pair<const char*, QString> numbers[] = {
            {"comma", QStringLiteral("C,D")}, {"semicolon", QStringLiteral("Q'1;\"x")},
            {"line break", QStringLiteral("A-1\nA-2")},
            // Longer than any unit's number: the other devices would refuse its movement.
            {"65 characters", QString(65, QLatin1Char('7'))}};
        for (const char* way : {"purchase", "stock in", "opening units", "correction", "product file"}) {
            for (const auto& [name, typed] : numbers)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(way), QLatin1String(name))))
                    << QString::fromLatin1(way) << typed;
        }
    }
    void aSeparatorIsRefusedOnEveryWayIn()
    {
        QFETCH(QString, way);
        QFETCH(QString, typed);
        const bool tooLong = typed.size() > 64;
        const int phone = stockedItem(QStringLiteral("Phone"), 1, {QStringLiteral("OK-1")}, 5000);
        QVERIFY(phone > 0);
        QString err;
        bool refused = false;
        if (way == QLatin1String("purchase")) {
            refused = dm().createPurchase(purchaseHeader(5000), {purchaseLine(phone, 1, 5000, {typed})}, &err).isEmpty();
        } else if (way == QLatin1String("stock in")) {
            refused = !dm().stockIn(phone, 1, 5000, QStringLiteral("found"), {typed}, &err, QString());
        } else if (way == QLatin1String("opening units")) {
            QVariantMap data = StockFixture::product(QStringLiteral("Tablet"));
            data.insert(QStringLiteral("track_serial"), 1);
            data.insert(QStringLiteral("opening_qty"), 1);
            refused = dm().addItem(data, {typed}, &err) <= 0;
        } else if (way == QLatin1String("correction")) {
            refused = !dm().updateItemSerial(phone, QStringLiteral("OK-1"), typed, &err);
        } else {
            // The file's cell is a list: each separator parts two numbers, so one opening unit
            // with two numbers is refused and no number ever keeps a separator.
            QString cell = typed;
            cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            const QVariantMap result = ProductCsv::importText(
                QStringLiteral("Name,SKU,Opening Stock,Purchase Price,Track Serial,Serial Numbers\n"
                               "Tablet,TAB-1,1,5000,Yes,\"%1\"\n")
                    .arg(cell));
            refused = result.value(QStringLiteral("failed")).toInt() == 1 && result.value(QStringLiteral("success")).toInt() == 0;
            err = result.value(QStringLiteral("errors")).toStringList().join(QLatin1Char('\n'));
            if (!tooLong)
                QVERIFY2(err.contains(QStringLiteral("exactly 1 serial")), qPrintable(err));
        }
        QVERIFY(refused);
        if (tooLong)
            QVERIFY2(err.contains(QLatin1String("a serial number is at most 64 characters")), qPrintable(err));
        else if (way != QLatin1String("product file"))
            QVERIFY2(err.contains(kSeparatorRefusal), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE serial_no LIKE '%,%' OR serial_no "
                                      "LIKE '%;%' OR instr(serial_no, char(10)) > 0")),
                 0);
        QCOMPARE(rows(QStringLiteral("items"), QStringLiteral("name='Tablet'")), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT serial_no FROM item_serials WHERE item_id=?"), {phone}).toString(),
                 QStringLiteral("OK-1"));
        QCOMPARE(stockOf(phone), 1.0);
        verifyUnitIdentities();
    }

    // A line's serial text still lists its units: two numbers go in as two units.
    void aListStaysAList()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 0, {});
        exec(QStringLiteral("UPDATE items SET track_serial=1 WHERE id=?"), {phone});
        QString err;
        const QString purchase = dm().createPurchase(
            purchaseHeader(10000), {purchaseLine(phone, 2, 5000, {QStringLiteral("L-1"), QStringLiteral("L-2")})}, &err);
        QVERIFY2(!purchase.isEmpty(), qPrintable(err));
        const QString sale = dm().createSale(header(14000), {line(phone, 2, 7000, QStringLiteral("L-1, L-2"))}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        QCOMPARE(offeredSerials(ReturnableLines::ofSale(sale)), (QStringList{QStringLiteral("L-1"), QStringLiteral("L-2")}));
    }

    // One unit sold for 7,000 whose number the register kept with a separator is offered
    // once, whole; a piece of it is no unit of the sale, and once it is back nothing is left.
    void aSoldUnitWithASeparatorComesBackWhole_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("piece");
        QTest::newRow("comma") << "C,D" << "C";
        QTest::newRow("semicolon") << "Q'1;\"x" << "Q'1";
        QTest::newRow("line break") << "A-1\nA-2" << "A-2";
    }
    void aSoldUnitWithASeparatorComesBackWhole()
    {
        QFETCH(QString, number);
        QFETCH(QString, piece);
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("OLD-1"), QStringLiteral("E-1")}, 5000);
        QString err;
        const QString sale = dm().createSale(header(7000), {line(phone, 1, 7000, QStringLiteral("OLD-1"))}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        renameUnit(phone, QStringLiteral("OLD-1"), number);

        const QList<QVariantMap> offers = ReturnableLines::ofSale(sale);
        QCOMPARE(offeredSerials(offers), QStringList{number});
        QCOMPARE(offers.first().value(QStringLiteral("max_qty")).toDouble(), 1.0);

        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY(dm().createSaleReturn(saleReturnHeader(sale, 7000), {returnLine(phone, 1, 7000, piece)}, &err).isEmpty());
        QCOMPARE(rows(QStringLiteral("sale_returns")), 0);

        QVERIFY2(!dm().createSaleReturn(saleReturnHeader(sale, 7000), {returnLine(phone, 1, 7000, number)}, &err).isEmpty(),
                 qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no=?"), {number}).toString(),
                 QStringLiteral("In Stock"));
        QCOMPARE(stockOf(phone), 2.0);
        QVERIFY(ReturnableLines::ofSale(sale).isEmpty());
        // A second time, whole or in pieces, is beyond what was sold.
        for (const QString& again : {number, piece})
            QVERIFY(dm().createSaleReturn(saleReturnHeader(sale, 7000), {returnLine(phone, 1, 7000, again)}, &err)
                        .isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(total_amount) FROM sale_returns")).toDouble(), 7000.0);
        verifyUnitIdentities();
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A sale line naming a number the register never held offers nothing: there is no such
    // unit with the customer.
    void aNumberTheRegisterNeverHeldIsNotOffered()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("R-1"), QStringLiteral("R-2")}, 5000);
        QString err;
        const QString sale = dm().createSale(header(14000), {line(phone, 2, 7000, QStringLiteral("R-1, R-2"))}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        exec(QStringLiteral("UPDATE sale_lines SET serial_no='R-1, R-2;R-3' WHERE sale_id=?"), {sale});
        QCOMPARE(offeredSerials(ReturnableLines::ofSale(sale)), (QStringList{QStringLiteral("R-1"), QStringLiteral("R-2")}));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY(dm().createSaleReturn(saleReturnHeader(sale, 7000), {returnLine(phone, 1, 7000, QStringLiteral("R-3"))}, &err)
                    .isEmpty());
        QVERIFY2(err.contains(QStringLiteral("R-3")), qPrintable(err));
        QCOMPARE(stockOf(phone), 0.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // One unit sold by two sales (one here, one from another device that sold it apart): the
    // register says what the records on file hold, whichever arrives first: the other sale
    // and its return, in either order, leave it with the sale here; the other's going leaves
    // it there too; the sale here deleted, the unit is the other's while that one holds it,
    // in stock once its return is on file.
    void aUnitSoldTwiceIsTheStandingSales_data()
    {
        QTest::addColumn<bool>("returnFirst");
        QTest::newRow("sale, then its return") << false;
        QTest::newRow("return, then its sale") << true;
    }
    void aUnitSoldTwiceIsTheStandingSales()
    {
        QFETCH(bool, returnFirst);
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("U-1"), QStringLiteral("U-2")}, 5000);
        QString err;
        const QString here = dm().createSale(header(7000), {line(phone, 1, 7000, QStringLiteral("U-1"))}, &err);
        QVERIFY2(!here.isEmpty(), qPrintable(err));
        const QString other = QStringLiteral("OTHER-INV-1");
        const QString back = QStringLiteral("OTHER-SR-1");
        const auto unit = [] {
            return scalar(QStringLiteral("SELECT status || ' ' || COALESCE(ref_note,'') FROM item_serials WHERE serial_no='U-1'"))
                .toString();
        };
        const auto settled = [&](const QString& touched) {
            QString error;
            QVERIFY2(UnitStanding::settle(FixtureBasics::db(), phone, {QStringLiteral("u-1")}, {touched}, &error),
                     qPrintable(error));
        };
        const auto otherSale = [&] {
            exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, total, paid) VALUES (?, '2026-01-01 10:00:00', 7000, 7000)"),
                 {other});
            exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, serial_no) VALUES (?,?,'Phone',1,'U-1')"),
                 {other, phone});
            settled(other);
        };
        const auto otherReturn = [&] {
            exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice) VALUES (?,?)"), {back, other});
            exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, serial_no, qty) "
                                "VALUES (?,?,'Phone','U-1',1)"),
                 {back, phone});
            settled(other);
        };
        if (returnFirst) {
            otherReturn();
            QCOMPARE(unit(), QStringLiteral("Sold ") + here);
            otherSale();
        } else {
            otherSale();
            QCOMPARE(unit(), QStringLiteral("Sold ") + here);
            otherReturn();
        }
        QCOMPARE(unit(), QStringLiteral("Sold ") + here);

        // Her return taken back, both sales hold it: the sale here keeps it, and its deletion
        // leaves it with hers.
        exec(QStringLiteral("DELETE FROM sale_return_items WHERE return_invoice=?"), {back});
        exec(QStringLiteral("DELETE FROM sale_returns WHERE return_invoice=?"), {back});
        settled(other);
        QCOMPARE(unit(), QStringLiteral("Sold ") + here);
        QVERIFY2(dm().deleteSale(here, &err, true), qPrintable(err));
        QCOMPARE(unit(), QStringLiteral("Sold ") + other);
        // Her return on file again, no sale holds the unit.
        exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice) VALUES (?,?)"), {back, other});
        exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, serial_no, qty) "
                            "VALUES (?,?,'Phone','U-1',1)"),
             {back, phone});
        settled(other);
        QCOMPARE(unit(), QStringLiteral("In Stock ") + other);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='U-2'")).toString(),
                 QStringLiteral("In Stock"));
    }

    // A unit bought for 5,000 under a number with a separator goes back to its supplier
    // once, whole; a unit of the same purchase sold to a customer is never offered, nor sent.
    void aBoughtUnitWithASeparatorGoesBackWhole()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 0, {});
        exec(QStringLiteral("UPDATE items SET track_serial=1 WHERE id=?"), {phone});
        QString err;
        const QString purchase = dm().createPurchase(
            purchaseHeader(10000), {purchaseLine(phone, 2, 5000, {QStringLiteral("OLD-1"), QStringLiteral("S-1")})}, &err);
        QVERIFY2(!purchase.isEmpty(), qPrintable(err));
        renameUnit(phone, QStringLiteral("OLD-1"), QStringLiteral("C,D"));
        const QString sale = dm().createSale(header(7000), {line(phone, 1, 7000, QStringLiteral("S-1"))}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));

        QCOMPARE(offeredSerials(ReturnableLines::ofPurchase(purchase)), QStringList{QStringLiteral("C,D")});
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        for (const QString& notHere : {QStringLiteral("C"), QStringLiteral("S-1")})
            QVERIFY(dm().createPurchaseReturn(supplierReturn(purchase, 5000), {unitBack(phone, notHere, 5000)}, &err)
                        .isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='S-1'")).toString(),
                 QStringLiteral("Sold"));
        QVERIFY2(!dm().createPurchaseReturn(supplierReturn(purchase, 5000), {unitBack(phone, QStringLiteral("C,D"), 5000)},
                                            &err)
                      .isEmpty(),
                 qPrintable(err));
        QCOMPARE(stockOf(phone), 0.0);
        QVERIFY(ReturnableLines::ofPurchase(purchase).isEmpty());
        QVERIFY(dm().createPurchaseReturn(supplierReturn(purchase, 5000), {unitBack(phone, QStringLiteral("D"), 5000)}, &err)
                    .isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(total_amount) FROM purchase_returns")).toDouble(), 5000.0);
        verifyUnitIdentities();
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

private:
    PurchaseSession m_session;
};

ORVANE_TEST_MAIN(SerialUnitsTest)
#include "tst_serialunits.moc"
