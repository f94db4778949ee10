// Stock adjustments, warehouses, transfers and the inventory switches through the companion
// facade: adjustments costed from the catalogue and reversed once, transfers that take
// their serial numbers with them.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "support/testmain.h"
#include "sync/stocktransferservice.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// Taken once when the program loads, so the default date of an adjustment and the transfer date
// expected later are the same ISO text, in yyyy-MM-dd form.
const QString kToday = QDate::currentDate().toString(Qt::ISODate);

// A product of branch 3 holding `stock`, bought at `cost`.
int stockedProduct(const QString& name, double stock, double cost, bool trackSerial = false,
                   const QStringList& serials = {})
{
    // Adds the item first and then books its opening stock, because stockIn needs the new id. The
    // id comes back even if the stock booking failed, which shows only as a logged warning, so a
    // caller's check for id > 0 covers the product and not its quantity. The sale price is twice
    // the cost: 12.5 gives 25.
    QString error;
    const int id = dm().addItem({{QStringLiteral("name"), name},
                                 {QStringLiteral("sku"), QStringLiteral("STK-") + name},
                                 {QStringLiteral("purchase_price"), cost},
                                 {QStringLiteral("sale_price"), cost * 2},
                                 {QStringLiteral("item_type"), QStringLiteral("Product")},
                                 {QStringLiteral("is_active"), 1},
                                 {QStringLiteral("track_serial"), trackSerial ? 1 : 0}},
                                {}, &error);
    // The order of the tests matters: with no valid id nothing is stocked, and with a stock of 0
    // the booking is skipped without counting as an error.
    if (id <= 0 || (stock > 0 && !dm().stockIn(id, stock, cost, QStringLiteral("opening"), serials, &error, QString())))
        qWarning() << "stockedProduct:" << error;
    return id;
}

// Reads the table directly instead of asking the facade, so a wrong figure in the facade cannot
// hide a wrong write. COALESCE turns "no rows" into 0. Branch 3 is fixed here and must stay the
// branch that init() makes current.
double branchStock(int itemId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=? AND branch_id=3"),
                  {itemId})
        .toDouble();
}

// Builds the header map in the facade's own key names. The date can be left out, and only the rows
// about bad dates give an unusual one.
QVariantMap adjustmentHeader(const QString& type, const QString& reason, const QString& date = kToday)
{
    return {{QStringLiteral("adj_type"), type},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("adjustment_date"), date}};
}

// Holds only the two keys that adjustments and transfers share. Tests insert serials or costs
// afterwards, and may pass 0 or -1 as the item id on purpose.
QVariantMap line(int itemId, double qty)
{
    return {{QStringLiteral("item_id"), itemId}, {QStringLiteral("qty"), qty}};
}

// Counts the rows of every status, so a refused adjustment that still left a record behind would
// be noticed.
int adjustmentRows()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM stock_adjustments"));
}

// The id is returned as text, which is why callers compare it with QString::number() of a
// warehouse id.
QString serialWarehouse(const QString& serial)
{
    return scalar(QStringLiteral("SELECT warehouse_id FROM item_serials WHERE serial_no=?"), {serial}).toString();
}

} // namespace

// Qt Test runs init() and cleanup() around every test function, and around every row of the
// data-driven ones. Each case therefore starts with its own environment and ten Widgets, and the
// exact row counts and stock figures below rely on that. Most cases make a change through
// MobileBridge and then check three things: the returned value, lastError(), and what the database
// really holds.
class TstMobileBridgeStock : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The steps build on each other: the environment comes before the database, and the
        // current branch is set before the product is stocked, so that the ten units land in
        // branch 3. If a QVERIFY fails here, Qt Test does not run the test function.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        dm().setCurrentBranchId(3);
        // Warehouse mode asks for a verified backup before it seeds the stores.
        MigrationBackup::setHistoryProvider([] {
            // No backup is made: the result only claims to be good and verified, and the package
            // path is just a name. The tests that switch warehouse mode on depend on this answer.
            MigrationBackup::Result result;
            result.ok = true;
            result.verified = true;
            result.packagePath = QStringLiteral("backup.zip");
            return result;
        });
        // Ten units at 12.5 are the starting point for the later figures, such as 14 after an
        // increase of 4 and 9.5 after moving half a unit.
        m_item = stockedProduct(QStringLiteral("Widget"), 10, 12.5);
        QVERIFY(m_item > 0);
    }
    void cleanup()
    {
        // The provider is set on the class and not on the environment, so it would outlive this
        // test if it were not cleared here.
        MigrationBackup::setHistoryProvider({});
        m_env.reset();
    }

    // The screen's cost is never used: the line is costed at the catalogue price, and the
    // reversal takes the stock back once.
    void anAdjustmentIsCostedFromTheCatalogueAndReversedOnce()
    {
        MobileBridge bridge;
        // The cost and value sent agree with each other (4 × 999 = 3996), so nothing but the
        // catalogue price can explain the 12.5 found on the stored line.
        QVariantMap sent = line(m_item, 4);
        sent.insert(QStringLiteral("unit_cost"), 999);
        sent.insert(QStringLiteral("line_value"), 3996);
        // The spaces around the reason are deliberate: it must still match one of the allowed
        // reasons.
        const QString number =
            bridge.createStockAdjustment(adjustmentHeader(QStringLiteral("Stock Increase"), QStringLiteral(" Stock Found ")),
                                         {sent});
        QVERIFY2(!number.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(branchStock(m_item), 14.0);
        // The number is padded with spaces to show that the lookup ignores them.
        const QVariantMap details = bridge.stockAdjustmentDetails(QStringLiteral(" ") + number + QStringLiteral(" "));
        const QVariantList lines = details.value(QStringLiteral("lines")).toList();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().toMap().value(QStringLiteral("unit_cost")).toDouble(), 12.5);
        QCOMPARE(lines.first().toMap().value(QStringLiteral("line_value")).toDouble(), 50.0);
        // 4 units × 12.5 = 50, for the only line and so for the whole adjustment.
        QCOMPARE(details.value(QStringLiteral("total_value")).toDouble(), 50.0);
        QCOMPARE(bridge.stockAdjustments().size(), 1);
        // An argument of nothing but spaces must not narrow the count.
        QCOMPARE(bridge.stockAdjustmentCount(QStringLiteral("   ")), 1);

        // The reversal takes the 4 units out again, 14 back to 10. The second attempt has to leave
        // 10 alone; a repeated reversal would bring it to 6.
        QVERIFY2(bridge.reverseStockAdjustment(number), qPrintable(bridge.lastError()));
        QCOMPARE(branchStock(m_item), 10.0);
        QVERIFY(!bridge.reverseStockAdjustment(number));
        QCOMPARE(bridge.lastError(), QStringLiteral("Already reversed."));
        QCOMPARE(branchStock(m_item), 10.0);
        // A reversed adjustment is kept and marked, so it can still be looked up by its number.
        QCOMPARE(bridge.stockAdjustmentDetails(number).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Reversed"));
        // An unknown number gives an empty map plus a message, which sets it apart from an
        // adjustment that exists.
        QVERIFY(bridge.stockAdjustmentDetails(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Adjustment not found."));
    }

    void refusedAdjustments_data()
    {
        // Qt Test fills this table before init() runs for any of its rows, so the id of the row's
        // product is not known yet. Rows that need the real product carry -1, and the test
        // function swaps in m_item.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QVariantList>("lines");
        QTest::addColumn<QString>("message");
        const QString unique = QStringLiteral("Each product must be unique and have a quantity greater than zero.");
        // Shared by the rows whose header is wrong. Their expected message is about the header, so
        // this line only has to be well formed.
        const QVariantList one{line(1, 1)};
        QTest::newRow("type in lower case") << "stock increase" << "Stock Found" << kToday << one
                                            << "Choose Stock Increase or Stock Decrease.";
        // Reasons belong to a type: "Expired" is a known word but does not fit an increase.
        QTest::newRow("a decrease reason on an increase")
            << "Stock Increase" << "Expired" << kToday << one << "Choose a valid reason for this adjustment type.";
        // The day itself exists; only its form is refused, since 2026-01-05 would be the full ISO
        // spelling.
        QTest::newRow("a date without leading zeros")
            << "Stock Decrease" << "Damaged" << "2026-1-5" << one << "Enter a valid adjustment date.";
        // The text starts with a valid date, so this row fails if only the first ten characters
        // are checked.
        QTest::newRow("a date with a time") << "Stock Decrease" << "Other" << kToday + QStringLiteral("T10:00:00")
                                            << one << "Enter a valid adjustment date.";
        QTest::newRow("no lines") << "Stock Decrease" << "Lost" << kToday << QVariantList() << "Add at least one product.";
        // Both quantities are positive and together make 3 of the 10 in stock, so the repeated
        // product is the only reason left for a refusal.
        QTest::newRow("the same product twice")
            << "Stock Decrease" << "Stock Correction" << kToday << QVariantList{line(-1, 1), line(-1, 2)} << unique;
        QTest::newRow("a quantity of 0") << "Stock Increase" << "Other" << kToday << QVariantList{line(-1, 0)} << unique;
        QTest::newRow("no product") << "Stock Increase" << "Other" << kToday << QVariantList{line(0, 1)} << unique;
        // The id is well formed but matches no product, so it gets past the check that stops id 0
        // and fails at the lookup, with a different message.
        QTest::newRow("an unknown product") << "Stock Increase" << "Other" << kToday << QVariantList{line(987654, 1)}
                                            << "A selected product could not be found.";
        // One unit more than the branch has, right at the limit. The message must name the product
        // and print whole quantities without decimals.
        QTest::newRow("more than the branch holds")
            << "Stock Decrease" << "Theft" << kToday << QVariantList{line(-1, 11)}
            << "Insufficient stock for Widget (available 10, requested 11).";
    }
    void refusedAdjustments()
    {
        QFETCH(QString, type);
        QFETCH(QString, reason);
        QFETCH(QString, date);
        QFETCH(QVariantList, lines);
        QFETCH(QString, message);
        // -1 stands for the fixture's product.
        for (QVariant& element : lines) {
            // toMap() returns a copy, so the changed map has to be written back into the list
            // element; otherwise the -1 would reach the facade.
            QVariantMap map = element.toMap();
            if (map.value(QStringLiteral("item_id")).toInt() == -1)
                map.insert(QStringLiteral("item_id"), m_item);
            element = map;
        }
        MobileBridge bridge;
        // An empty number is how the facade reports a refusal; lastError() then holds the reason.
        QVERIFY(bridge.createStockAdjustment(adjustmentHeader(type, reason, date), lines).isEmpty());
        QCOMPARE(bridge.lastError(), message);
        // The message alone would not reveal a half-finished write, so each row also checks that
        // no adjustment was stored and that the stock is still 10.
        QCOMPARE(adjustmentRows(), 0);
        QCOMPARE(branchStock(m_item), 10.0);
    }

    // Without the create right neither a new adjustment nor a reversal goes through.
    void adjustmentsNeedTheCreateRight()
    {
        MobileBridge owner;
        // Made under the session that init() leaves behind. It gives the viewer a real adjustment
        // to reverse, so the later refusal can only be about the right and not about a missing
        // number.
        const QString number = owner.createStockAdjustment(
            adjustmentHeader(QStringLiteral("Stock Decrease"), QStringLiteral("Damaged")), {line(m_item, 1)});
        QVERIFY2(!number.isEmpty(), qPrintable(owner.lastError()));
        // Replaces the signed-in user for the whole process, not just for one bridge, so
        // everything from here on runs as the viewer.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge viewer;
        QVERIFY(viewer.createStockAdjustment(adjustmentHeader(QStringLiteral("Stock Decrease"), QStringLiteral("Damaged")),
                                             {line(m_item, 1)})
                    .isEmpty());
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to create stock adjustments."));
        QVERIFY(!viewer.reverseStockAdjustment(number));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to reverse stock adjustments."));
        // One row and 9 units are the owner's decrease alone. A second decrease would leave 8, and
        // a reversal would bring back 10.
        QCOMPARE(adjustmentRows(), 1);
        QCOMPARE(branchStock(m_item), 9.0);
    }

    // An adjustment has no serial numbers, so a serial-tracked product is adjusted through
    // them instead and its serials never drift from its quantity.
    void aSerialTrackedProductIsNotAdjustedBlind()
    {
        // Tracking is switched on before the product exists, so its two units are received with
        // tracking already in force, one serial number for each.
        dm().setSerialTrackingEnabled(true);
        const int phone = stockedProduct(QStringLiteral("Phone"), 2, 100, true, {QStringLiteral("P-1"), QStringLiteral("P-2")});
        QVERIFY(phone > 0);
        MobileBridge bridge;
        QVERIFY(bridge.createStockAdjustment(adjustmentHeader(QStringLiteral("Stock Decrease"), QStringLiteral("Lost")),
                                             {line(phone, 1)})
                    .isEmpty());
        // Only the start of the message is compared, which leaves the advice after it free to
        // change.
        QVERIFY(bridge.lastError().startsWith(QStringLiteral("Phone is tracked by serial number")));
        QCOMPARE(adjustmentRows(), 0);
    }

    // Stock is written in one branch only: All Branches mode reads but never adjusts.
    void allBranchesNeverAdjusts()
    {
        // The data manager still has branch 3 as its current branch from init(), so the refusal
        // must come from the mode and not from a missing branch.
        BranchContext::instance().setAllBranchesMode(true);
        MobileBridge bridge;
        QVERIFY(bridge.createStockAdjustment(adjustmentHeader(QStringLiteral("Stock Increase"), QStringLiteral("Other")),
                                             {line(m_item, 1)})
                    .isEmpty());
        QVERIFY(!bridge.lastError().isEmpty());
        QCOMPARE(adjustmentRows(), 0);
        QCOMPARE(branchStock(m_item), 10.0);
    }

    void aTransferNeedsWarehouseModeBeforeAnything()
    {
        // The header and the lines are both empty, and empty lines have a message of their own
        // once the mode is on. Getting the warehouse message shows that the mode is checked before
        // the input.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(!bridge.isWarehouseEnabled());
        QVERIFY(bridge.createStockTransfer({}, {}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Warehouse management is not enabled."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 0);
    }

    // The serials named on a line go to the destination with the stock; a line whose
    // serials do not match its quantity or its source shelf moves nothing.
    void aTransferMovesItsSerials()
    {
        dm().setSerialTrackingEnabled(true);
        const QStringList serials{QStringLiteral("SN-1"), QStringLiteral("SN-2"), QStringLiteral("SN-3")};
        const int phone = stockedProduct(QStringLiteral("Phone"), 3, 100, true, serials);
        QVERIFY(phone > 0);
        MobileBridge bridge;
        // The mode is switched on after the phones are in stock, so finding SN-1 in the main
        // warehouse below shows that serials already held were given a place there.
        QVERIFY2(bridge.setWarehouseEnabled(true), qPrintable(bridge.lastError()));
        QVERIFY(bridge.isWarehouseEnabled());
        const int store = dm().getMainWarehouseId();
        const int east = bridge.addWarehouse({{QStringLiteral("code"), QStringLiteral("EAST")},
                                              {QStringLiteral("name"), QStringLiteral("East")}});
        QVERIFY2(east > 0, qPrintable(bridge.lastError()));
        QCOMPARE(serialWarehouse(QStringLiteral("SN-1")), QString::number(store));

        // Used by every attempt in this test. The transfer number in it is a trap: the facade must
        // give its own number and not take the caller's.
        const QVariantMap header{{QStringLiteral("from_warehouse_id"), store},
                                 {QStringLiteral("to_warehouse_id"), east},
                                 {QStringLiteral("transfer_no"), QStringLiteral("MINE-1")}};
        // Two units but one serial: the counts differ.
        QVariantMap short1 = line(phone, 2);
        short1.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("SN-1")});
        QVERIFY(bridge.createStockTransfer(header, {short1}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Give one serial number for each unit of a serial-tracked product."));
        // Here the count does match, two entries for two units, but they are the same serial.
        // Distinct serials have to be counted, not list entries.
        QVariantMap twice = line(phone, 2);
        twice.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("SN-1"), QStringLiteral("SN-1")});
        QVERIFY(bridge.createStockTransfer(header, {twice}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Give one serial number for each unit of a serial-tracked product."));
        // The count is right, so this line gets as far as the check of the source shelf, where
        // SN-9 does not exist.
        QVariantMap stranger = line(phone, 1);
        stranger.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("SN-9")});
        QVERIFY(bridge.createStockTransfer(header, {stranger}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Serial SN-9 is not in stock at the source warehouse."));
        // All three refusals must leave no transfer behind, not even an empty header row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 0);

        QVariantMap moving = line(phone, 2);
        moving.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("SN-1"), QStringLiteral("SN-2")});
        moving.insert(QStringLiteral("unit_cost"), 5);
        // The two lines mix a tracked and an untracked product. Widget needs no serials and may
        // move in fractions, here half a unit.
        const QString number = bridge.createStockTransfer(header, {moving, line(m_item, 0.5)});
        QVERIFY2(!number.isEmpty(), qPrintable(bridge.lastError()));
        QVERIFY(number != QStringLiteral("MINE-1"));
        // The two named serials move and SN-3 stays, because the line decides which units go and
        // not just how many.
        QCOMPARE(serialWarehouse(QStringLiteral("SN-1")), QString::number(east));
        QCOMPARE(serialWarehouse(QStringLiteral("SN-2")), QString::number(east));
        QCOMPARE(serialWarehouse(QStringLiteral("SN-3")), QString::number(store));
        // Quantities must agree with the serials: 2 phones in the east. For Widget, 10 − 0.5
        // leaves 9.5 in the store.
        QCOMPARE(dm().getWarehouseStock(phone, east), 2.0);
        QCOMPARE(dm().getWarehouseStock(m_item, east), 0.5);
        QCOMPARE(dm().getWarehouseStock(m_item, store), 9.5);

        const QVariantMap stored = bridge.getStockTransfer(number);
        // The header had no date, so the transfer is stored under the current day.
        QCOMPARE(stored.value(QStringLiteral("transfer_date")).toString(), kToday);
        // Lines are counted per product sent, not per serial: three serial or quantity movements
        // would be wrong, two lines are right.
        QCOMPARE(bridge.getStockTransferLines(stored.value(QStringLiteral("id")).toInt()).size(), 2);
        QCOMPARE(bridge.getStockTransfers().size(), 1);

        // SN-1 has left the source shelf: it cannot be sent from there again.
        QVariantMap again = line(phone, 1);
        again.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("SN-1")});
        QVERIFY(bridge.createStockTransfer(header, {again}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Serial SN-1 is not in stock at the source warehouse."));
    }

    void transferLines_data()
    {
        QTest::addColumn<QVariantList>("lines");
        QTest::addColumn<QString>("message");
        const QString bad = QStringLiteral("Each line needs a valid product and quantity > 0.");
        // Has its own message, since there is no line to find fault with.
        QTest::newRow("no lines") << QVariantList() << "Add at least one product line.";
        QTest::newRow("a quantity of 0") << QVariantList{line(1, 0)} << bad;
        // The item_id key is missing altogether, and that must be treated like an invalid product.
        QTest::newRow("no product") << QVariantList{QVariantMap{{QStringLiteral("qty"), 1}}} << bad;
    }
    void transferLines()
    {
        QFETCH(QVariantList, lines);
        QFETCH(QString, message);
        MobileBridge bridge;
        // Without this step each row would stop at the message about warehouse management not
        // being enabled and never reach the line checks.
        QVERIFY2(bridge.setWarehouseEnabled(true), qPrintable(bridge.lastError()));
        // The header names no warehouses, yet the expected message is about the lines, so the
        // lines have to be checked before the header.
        QVERIFY(bridge.createStockTransfer({}, lines).isEmpty());
        QCOMPARE(bridge.lastError(), message);
    }

    // A branch transfer made elsewhere is submitted, approved or rejected from the phone
    // through the one transfer service; the rights come first.
    void branchTransfersGoThroughApproval()
    {
        // The transfers are created through the service and not the bridge, so the facade meets
        // them as existing drafts. They go from branch 3 to branch 2 with 2 units each, together 4
        // of the 10 in stock.
        StockTransferService& service = StockTransferService::instance();
        QVERIFY(BranchFixture::setStock(m_item, 3, 10));
        const QList<QVariantMap> lines{{{QStringLiteral("item_id"), m_item}, {QStringLiteral("qty"), 2}}};
        const QString first = service.createTransfer(3, 2, 0, 0, lines, QString());
        const QString second = service.createTransfer(3, 2, 0, 0, lines, QString());
        QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(service.lastError()));
        // Reads the status from the table, so the steps below are judged by what was stored and
        // not by what the bridge reports.
        const auto statusOf = [](const QString& no) {
            return scalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {no}).toString();
        };

        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge viewer;
        QVERIFY(!viewer.submitStockTransfer(first));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to submit stock transfers."));
        QVERIFY(!viewer.approveStockTransfer(first));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to approve stock transfers."));
        // Two refused calls later the transfer is still a draft: a refusal must not move it along.
        QCOMPARE(statusOf(first), QStringLiteral("Draft"));

        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
        // The branch is held in two places, the branch context and the data manager. Both are set
        // to the source branch again after the new sign-in, so that they agree.
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        dm().setCurrentBranchId(3);
        MobileBridge bridge;
        QVERIFY2(bridge.submitStockTransfer(first), qPrintable(bridge.lastError()));
        QCOMPARE(statusOf(first), QStringLiteral("PendingApproval"));
        QVERIFY2(bridge.approveStockTransfer(first), qPrintable(bridge.lastError()));
        QCOMPARE(statusOf(first), QStringLiteral("Approved"));
        // The second transfer is still a draft, and rejecting is allowed only from
        // PendingApproval. Once it is submitted, the same call succeeds.
        QVERIFY(!bridge.rejectStockTransfer(second));
        QCOMPARE(bridge.lastError(), QStringLiteral("Only a submitted transfer can be rejected."));
        QVERIFY(bridge.submitStockTransfer(second));
        QVERIFY2(bridge.rejectStockTransfer(second, QStringLiteral("not needed")), qPrintable(bridge.lastError()));
        QCOMPARE(statusOf(second), QStringLiteral("Rejected"));
        QCOMPARE(bridge.branchStockTransfers().size(), 2);
        // The status narrows the two transfers to the one that was approved; the rejected one
        // drops out.
        QCOMPARE(bridge.branchStockTransfers(0, QStringLiteral("Approved")).size(), 1);
    }

    void bonusNeedsTheGeneralMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("pharmacy") << "Pharmacy";
        QTest::newRow("clothing") << "Clothing";
    }
    void bonusNeedsTheGeneralMode()
    {
        QFETCH(QString, mode);
        // The mode is written straight into the settings table before the bridge is created, so
        // the test does not depend on how the app itself changes modes.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode}));
        MobileBridge bridge;
        QVERIFY(!bridge.setBonusEnabled(true));
        QCOMPARE(bridge.lastError(), QStringLiteral("Bonus is available only in General Business Mode."));
        QVERIFY(!bridge.isBonusEnabled());
        // Switching the bonus off is accepted in these modes too; only switching it on is refused.
        QVERIFY(bridge.setBonusEnabled(false));
    }

    void switchesNeedTheSettingsRight()
    {
        MobileBridge bridge;
        // Values out of range are accepted and pulled to the nearest limit, not refused: 0 becomes
        // 1 and 5000 becomes 3650.
        QVERIFY(bridge.setExpiryWarningDays(0));
        QCOMPARE(bridge.expiryWarningDays(), 1);
        QVERIFY(bridge.setExpiryWarningDays(5000));
        QCOMPARE(bridge.expiryWarningDays(), 3650);
        QVERIFY(bridge.setBatchExpiryEnabled(true));
        QVERIFY(bridge.isBatchExpiryEnabled());

        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge viewer;
        // 30 lies within the range, so the only ground for refusing it is the missing right.
        QVERIFY(!viewer.setExpiryWarningDays(30));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to change expiry warning days."));
        QVERIFY(!viewer.setWarehouseEnabled(true));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to change warehouse settings."));
        QVERIFY(!viewer.setBatchExpiryEnabled(false));
        // The viewer can still read the switches, and they show the values set before the change
        // of user: 3650 days and batch expiry on.
        QCOMPARE(viewer.expiryWarningDays(), 3650);
        QVERIFY(viewer.isBatchExpiryEnabled());
        QVERIFY(!viewer.isWarehouseEnabled());
        // Warehouse mode is off at this point, yet the message is about the right to add
        // warehouses.
        QVERIFY(!viewer.addWarehouse({{QStringLiteral("name"), QStringLiteral("X")}}));
        QCOMPARE(viewer.lastError(), QStringLiteral("You do not have permission to add warehouses."));
    }

private:
    // Replaced in init() and released in cleanup(), so no two cases share an environment.
    std::unique_ptr<TestEnvironment> m_env;
    // The id of the Widget that init() creates. It is set again for each case and means nothing
    // while a data table is being filled.
    int m_item = 0;
};

// The .moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header; without it the meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TstMobileBridgeStock)
#include "tst_mobilebridgestock.moc"
