// Stock-in outside a purchase (cost, supplier, stock, movement, serials and the outbox in
// one transaction) and the correction of serial numbers.

#include "stockfixture.h"
#include "support/testmain.h"

#include "core/testhooks.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/statementreads.h"
#include "support/openingswatch.h"

using namespace StockFixture;

// Runs stockIn and updateItemSerial against a real session and reads the tables back with SQL, so
// both the returned result and the stored rows are checked. Accepted calls must leave stock, cost,
// movement, serials and outbox in step; refused ones must leave them as they were. Tests that
// count outbox rows empty the outbox after their setup, so that the count belongs to the call
// under test. Two tests go further and follow the stock into the profit reports and into the main
// warehouse.
class TstStockIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before every test function and again before every data row, which is why
    // the tests can count whole tables without filtering out earlier rows.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void receives()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Phone"), 80, true);
        // Cleared after newItem, so the single movement row and single product row counted below
        // come from stockIn.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY(exec(QStringLiteral("UPDATE items SET supplier_id='OLD'")));
        QString err;
        // The blanks around the serial and the supplier are there to be trimmed: the rows are
        // looked up below as SN-1 and SUP-7. The empty note becomes 'Stock In' on the movement but
        // stays empty on the serials.
        QVERIFY2(db.stockIn(item, 2, 50, QString(), {QStringLiteral(" SN-1 "), QStringLiteral("SN-2")}, &err,
                            QStringLiteral("  SUP-7 ")),
                 qPrintable(err));
        QCOMPARE(db.branchStock(item, branch), 2.0);
        // With no stock held before, the old cost of 80 carries no weight and the branch cost
        // becomes the incoming 50.
        QCOMPARE(branchCost(item, branch), 50.0);
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_id FROM items WHERE id=?"), {item}).toString(),
                 QStringLiteral("SUP-7"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND branch_id=? AND qty=2 "
                                      "AND unit_cost=50 AND movement='IN' AND note='Stock In' AND warehouse_id=0 "
                                      "AND firestore_id LIKE 'movement_%'"),
                       {item, branch}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND status='In Stock' "
                                      "AND ref_note='' AND purchase_cost=50 AND branch_id=? AND warehouse_id=0 "
                                      "AND purchase_date=? AND serial_no IN ('SN-1','SN-2')"),
                       {item, branch, inDays(0)}),
                 2);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
        QCOMPARE(outboxCount(QStringLiteral("product")), 1);
        // Reads the id without a filter, which works only while the table holds one movement, so
        // it has to come before the second stock-in.
        const QString syncId = scalar(QStringLiteral("SELECT firestore_id FROM stock_movements")).toString();
        QCOMPARE(outboxPayload(QStringLiteral("stock_movement"), syncId).value("note").toString(),
                 QStringLiteral("Stock In"));

        // A blank supplier leaves the item's supplier alone; a note goes on both rows.
        QVERIFY(db.stockIn(item, 1, 20, QStringLiteral("Gift"), {QStringLiteral("SN-3")}, &err, QStringLiteral(" ")));
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_id FROM items WHERE id=?"), {item}).toString(),
                 QStringLiteral("SUP-7"));
        QCOMPARE(scalar(QStringLiteral("SELECT ref_note FROM item_serials WHERE serial_no='SN-3'")).toString(),
                 QStringLiteral("Gift"));
        // The cost is averaged by quantity: 2 units at 50 and 1 at 20 make 120 over 3 units, so
        // 40.
        QCOMPARE(branchCost(item, branch), 40.0);
    }

    // Stock taken in through Stock In is brought in without being bought: an opening, carried
    // in the sheet's opening equity and counted among the openings, whatever its note says
    // (none, the user's own, "opening" in English or in Bengali). The day gains nothing from
    // it; a sale of some of it earns its margin alone, on the profit and loss and the
    // Business Summary alike.
    void stockTakenInIsAnOpening_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("a gift") << "Gift";
        QTest::newRow("no note") << "";
        QTest::newRow("opening stock") << "Opening stock";
        QTest::newRow("opening stock in Bengali") << QStringLiteral("প্রারম্ভিক স্টক");
    }
    void stockTakenInIsAnOpening()
    {
        QFETCH(QString, note);
        DatabaseManager& db = DatabaseManager::instance();
        const int rice = newItem(QStringLiteral("চাল"), 60, false);
        const int soap = newItem(QStringLiteral("সাবান"), 30, false);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Taken before any stock comes in, so that the difference below holds only this test's two
        // receipts.
        const double openingsBefore = OpeningsCheck::recordedOpenings(FixtureBasics::db(), inDays(0));
        QString err;
        QVERIFY2(db.stockIn(rice, 100, 60, note, {}, &err, QString()), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QVERIFY2(db.stockIn(soap, 50, 30, QString(), {}, &err, QString()), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        // 100 of rice at 60 is 6000 and 50 of soap at 30 is 1500, together 7500. The soap always
        // goes in without a note, whatever note the row gives the rice.
        QCOMPARE(OpeningsCheck::recordedOpenings(FixtureBasics::db(), inDays(0)) - openingsBefore, 7500.0);

        const QString today = inDays(0);
        // Reads the figures afresh on every call, so the same lambda serves before and after the
        // sale.
        const auto profit = [&db, &today] {
            return StatementReads::figures(db.database(), today, today, StatementReads::branchViewScope());
        };
        QCOMPARE(profit().writtenOff, 0.0);
        QCOMPARE(profit().netProfit(), 0.0);

        // Two bags of rice sold at 70: 20 earned.
        const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                 {QStringLiteral("sale_date"), today + QStringLiteral(" 10:00:00")},
                                 {QStringLiteral("subtotal"), 140.0},
                                 {QStringLiteral("total"), 140.0},
                                 {QStringLiteral("paid"), 0.0},
                                 {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        const QVariantMap line{{QStringLiteral("item_id"), rice},
                               {QStringLiteral("item_name"), QStringLiteral("চাল")},
                               {QStringLiteral("qty"), 2},
                               {QStringLiteral("unit_price"), 70.0},
                               {QStringLiteral("line_total"), 140.0}};
        // createSale reports success by returning a non-empty string, so an empty one fails the
        // test and err is printed.
        QVERIFY2(!db.createSale(header, {line}, &err).isEmpty(), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(profit().writtenOff, 0.0);
        // Revenue of 140 less 2 bags at their cost of 60 leaves 20. The header gives paid as 0, so
        // the profit follows the sale and not the money received.
        QCOMPARE(profit().grossProfit(), 20.0);
        QCOMPARE(profit().netProfit(), 20.0);
        const BusinessSummaryReads::Summary summary =
            BusinessSummaryReads::readFigures(db.database(), today, today, BusinessSummaryReads::branchViewScope());
        QCOMPARE(summary.figures.period.netProfit(), 20.0);
        // The summary works out its trend day by day, so the days are added up to show that they
        // agree with the period's own net profit.
        double byDay = 0;
        for (const BusinessSummaryReads::TrendDay& d : summary.trend)
            byDay += d.profit;
        QCOMPARE(byDay, 20.0);
        // Nothing of it on another day.
        QCOMPARE(StatementReads::figures(db.database(), inDays(-1), inDays(-1), StatementReads::branchViewScope())
                     .netProfit(),
                 0.0);
    }

    // A failure on one serial must undo the whole receipt. Y is a good number and X is already
    // recorded, so keeping Y, the movement, the supplier or the new cost would each show in the
    // counts and values below.
    void duplicateSerialRollsBackEverything()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Phone"), 80, true);
        QString err;
        QVERIFY(db.stockIn(item, 1, 50, QString(), {QStringLiteral("X")}, &err, QString()));
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));

        // ' X' collides with the stored X only once its blank is trimmed, while the error quotes
        // the number as it was typed.
        QVERIFY(!db.stockIn(item, 2, 100, QString(), {QStringLiteral("Y"), QStringLiteral(" X")}, &err,
                            QStringLiteral("SUP-1")));
        QVERIFY2(err.startsWith(QStringLiteral("Serial ' X': ")), qPrintable(err));
        QCOMPARE(db.branchStock(item, branch), 1.0);
        // Had the receipt counted, the average would be (1 x 50 + 2 x 100) / 3, about 83.33.
        QCOMPARE(branchCost(item, branch), 50.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(supplier_id,'') FROM items WHERE id=?"), {item}).toString(),
                 QString());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), 1);
        QCOMPARE(outboxCount(), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("item"); // 0: none, 1: tracked item, 2: item of the other branch
        QTest::addColumn<double>("qty");
        QTest::addColumn<int>("serials");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("error"); // empty: stored
        // The number of serials needed is the whole part of the quantity: 2.7 asks for 2, and 0.5
        // asks for none, so even one serial is too many there.
        QTest::newRow("2.7 needs 2 serials, not 3") << 1 << 2.7 << 3 << false << "Serial count must be 2.";
        QTest::newRow("2.7 with 2 serials") << 1 << 2.7 << 2 << false << "";
        QTest::newRow("0.5 needs none") << 1 << 0.5 << 1 << false << "Serial count must be 0.";
        QTest::newRow("zero quantity") << 1 << 0.0 << 0 << false << "Invalid quantity.";
        QTest::newRow("negative quantity") << 1 << -3.0 << 0 << false << "Invalid quantity.";
        // A missing item gets the same message as a bad quantity, so callers cannot tell the two
        // apart by the text.
        QTest::newRow("no item") << 0 << 1.0 << 0 << false << "Invalid quantity.";
        QTest::newRow("item of another branch") << 2 << 1.0 << 0 << false
                                                << "Product is not assigned to the current branch.";
        QTest::newRow("all branches") << 1 << 1.0 << 1 << true
                                      << "Write requires an authorized current branch; All Branches mode is read-only.";
    }
    void refusals()
    {
        QFETCH(int, item);
        QFETCH(double, qty);
        QFETCH(int, serials);
        QFETCH(bool, allBranches);
        QFETCH(QString, error);
        DatabaseManager& db = DatabaseManager::instance();
        const int tracked = newItem(QStringLiteral("Phone"), 80, true);
        // The id stays 0 for the row without an item; the row for another branch replaces it with
        // a product taken off the main branch.
        int id = item == 1 ? tracked : 0;
        if (item == 2) {
            id = newItem(QStringLiteral("Elsewhere"), 80);
            QVERIFY(db.unassignItemFromBranch(id, m_session.biz.mainBranch));
        }
        QStringList numbers;
        for (int i = 0; i < serials; ++i)
            numbers << QStringLiteral("S%1").arg(i);
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Switched on last, once the product exists and the outbox is empty, so that the refusal
        // can only concern the stock-in.
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QString err;
        QCOMPARE(db.stockIn(id, qty, 10, QString(), numbers, &err, QString()), error.isEmpty());
        // Accepted rows carry an empty error, so this also checks that a successful call leaves
        // err empty.
        QCOMPARE(err, error);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), error.isEmpty() ? 1 : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), error.isEmpty() ? serials : 0);
        // newItem sets a cost of 80 and the stock-in comes at 10, so an accepted receipt moves
        // exactly one branch row off 80 and a refused one moves none.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE purchase_price<>80")),
                 error.isEmpty() ? 1 : 0);
        QCOMPARE(outboxCount() > 0, error.isEmpty());
    }

    void serialTrackingOffIgnoresSerials()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Phone"), 80, true);
        db.setSerialTrackingEnabled(false);
        // The tracking flag is cached, so the cache is reset after each change of the setting for
        // stockIn to see the new value.
        TestHooks::reset(TestHooks::kSerialTrackingCache);
        QString err;
        // Three units with one serial would be refused with tracking on. Here the call succeeds
        // and stores no serial, so the count check is skipped along with the rows.
        QVERIFY2(db.stockIn(item, 3, 10, QString(), {QStringLiteral("A")}, &err, QString()), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), 0);
        // Turned on again because other tests in this class depend on serials being counted and
        // stored.
        db.setSerialTrackingEnabled(true);
        TestHooks::reset(TestHooks::kSerialTrackingCache);
    }

    void warehouseMode()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Phone"), 80, true);
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='warehouse_enabled'")));
        QString err;
        QVERIFY2(db.stockIn(item, 1, 10, QString(), {QStringLiteral("W1")}, &err, QString()), qPrintable(err));
        const int main = db.getMainWarehouseId();
        // Without warehouses the rows carry warehouse 0, as receives() shows, so an id of 0 here
        // would let the comparisons below pass without proving anything.
        QVERIFY(main > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM stock_movements")).toInt(), main);
        QCOMPARE(scalar(QStringLiteral("SELECT warehouse_id FROM item_serials")).toInt(), main);
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE warehouse_id=?"), {main}).toDouble(),
                 1.0);
        QCOMPARE(db.branchStock(item, -1), 1.0);
    }

    void serialCorrections_data()
    {
        QTest::addColumn<QString>("oldNo");
        QTest::addColumn<QString>("newNo");
        QTest::addColumn<QString>("error");  // empty: accepted
        QTest::addColumn<QString>("stored"); // the first unit's number afterwards
        QTest::newRow("corrected, blanks trimmed") << " abc123 " << " abd123 " << "" << "abd123";
        // Accepted without an error, yet the stored number keeps its old letter case and no
        // product row is queued.
        QTest::newRow("only the letter case: kept as it was") << "abc123" << "ABC123" << "" << "abc123";
        QTest::newRow("blank new number") << "abc123" << "  " << "Serial number is required." << "abc123";
        QTest::newRow("unknown number") << "zzz" << "new" << "Serial number was not found for this product."
                                        << "abc123";
        QTest::newRow("sold unit") << "SOLD-1" << "new" << "Only In Stock serial numbers can be corrected."
                                   << "abc123";
        // A number is unique per product across branches, not per branch: the unit that blocks
        // this one sits in the second branch. The last row shows the other side, where a different
        // product may carry the same number.
        QTest::newRow("number of the same item in another branch")
            << "abc123" << "NORTH-1" << "That serial number is already recorded for this product." << "abc123";
        QTest::newRow("that number in another letter case")
            << "abc123" << " north-1" << "That serial number is already recorded for this product." << "abc123";
        QTest::newRow("number of another item") << "abc123" << "OTHER-1" << "" << "OTHER-1";
    }
    void serialCorrections()
    {
        QFETCH(QString, oldNo);
        QFETCH(QString, newNo);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Phone"), 80, true);
        const int other = newItem(QStringLiteral("Tablet"), 80, true);
        QString err;
        QVERIFY(db.stockIn(item, 2, 10, QString(), {QStringLiteral("abc123"), QStringLiteral("SOLD-1")}, &err,
                           QString()));
        QVERIFY(db.stockIn(other, 1, 10, QString(), {QStringLiteral("OTHER-1")}, &err, QString()));
        QVERIFY(exec(QStringLiteral("UPDATE item_serials SET status='Sold' WHERE serial_no='SOLD-1'")));
        // Written by SQL because stockIn books into the current branch, and this unit has to
        // belong to the second one.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, branch_id) VALUES (?, 'NORTH-1', ?)"),
                     {item, m_session.biz.secondBranch}));
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        err.clear();
        QCOMPARE(db.updateItemSerial(item, oldNo, newNo, &err), error.isEmpty());
        QCOMPARE(err, error);
        const QList<QVariantMap> serials = db.getItemSerials(item);
        // The sold unit is still listed, so the two rows are abc123 and SOLD-1, with the unit
        // being corrected first.
        QCOMPARE(serials.size(), 2); // the other branch's unit is not listed
        QCOMPARE(serials.first().value("serial_no").toString(), stored);
        // Fixes the number of fields in a serial's row; adding or dropping one in getItemSerials
        // means changing this figure.
        QCOMPARE(serials.first().keys().size(), 9);
        // Decided by the stored number and not by the return value, since a change of letter case
        // alone succeeds but must queue nothing.
        const bool changed = stored != QLatin1String("abc123");
        QCOMPARE(outboxCount(QStringLiteral("product")), changed ? 1 : 0);
    }

    void serialsOutsideTheBranch()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Phone"), 80, true);
        QString err;
        QVERIFY(db.stockIn(item, 1, 10, QString(), {QStringLiteral("A1")}, &err, QString()));
        // The unit exists and was just stocked, so the empty list and the refusal come from the
        // mode alone.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(db.getItemSerials(item).isEmpty());
        QVERIFY(!db.updateItemSerial(item, QStringLiteral("A1"), QStringLiteral("A2"), &err));
        QCOMPARE(err, QStringLiteral("Serial changes require an assigned product in the authorized current branch."));
        // Back to a single branch first, so that the next refusal is due to item 0 and not to the
        // mode; both give the same message.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QVERIFY(!db.updateItemSerial(0, QStringLiteral("A1"), QStringLiteral("A2"), &err));
        QCOMPARE(err, QStringLiteral("Serial changes require an assigned product in the authorized current branch."));
    }

private:
    StockSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstStockIn)
#include "tst_stockin.moc"
