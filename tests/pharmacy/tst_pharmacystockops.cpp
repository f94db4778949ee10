/*
 * Runs the pharmacy stock engine against a newly seeded database and compares its return values,
 * error texts and the rows it leaves behind with worked figures. A test builds a StockEngine on
 * the open database, fixes its date, books stock through openingStock or receivePurchase, and then
 * allocates, sells, returns or reverses it. The same quantities live in the movement ledger, in
 * the stock per batch and warehouse, and in the item cache; verifyIntegrity compares them. The ids
 * the tests share are set in init, which runs again before a test or data row, so rows do not see
 * one another's stock.
 */
#include "../branch/branchfixture.h"
#include "support/fixturebasics.h"
#include "support/testmain.h"

#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"

#include <cmath>

using namespace BranchFixture;
using Pharmacy::Allocation;
using Pharmacy::StockEngine;

namespace {

// Handed to the engine through setToday, so expiry results do not depend on the day the tests run.
// Dates around it serve as edges: 2026-05-31 has expired, while 2026-06-01 itself still counts as
// unexpired.
const QDate kToday(2026, 6, 1);
// The last day of its month, which is also how a typed expiry of 03/2028 is read, so a receipt
// written that way lands in the same batch as stock opened with this date.
const QString kLater = QStringLiteral("2028-03-31");

using FixtureBasics::db;
using FixtureBasics::count;
using FixtureBasics::num;

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot it
// is named after, which then runs once per row. Names must stay paired, and QFETCH must use the
// column names and types added in the _data slot.
class TstPharmacyStockOps : public QObject
{
    Q_OBJECT

private slots:
    // The program installs the data layer's batch reversals at start-up.
    void initTestCase() { Pharmacy::installDataLayerHooks(); }

    // Seeds two branches with Dhaka as the current one, a medicine assigned to Dhaka alone, two
    // warehouses there and one in Chittagong. The last lets tests offer a warehouse outside the
    // current branch and expect a refusal.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), true,
                            QStringLiteral("B1"));
        m_ctg = addBranch(QStringLiteral("Chittagong"), QStringLiteral("CTG"), QStringLiteral("Active"), false,
                          QStringLiteral("B1"));
        m_item = addMedicine(QStringLiteral("Napa 500"));
        QVERIFY(assignItem(m_item, m_dhaka));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        // The branches were added above, so the context reloads them before Dhaka is made current.
        // The engine's refusals for another branch's warehouse depend on that selection.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                    "('W-DHK','Dhaka store',?,1), ('W-DHK2','Dhaka shelf',?,0), "
                                    "('W-CTG','Port store',?,1)"),
                     {m_dhaka, m_dhaka, m_ctg}));
        // Ids are read back by code because the insert adds three rows at once, and the last
        // insert id would give just one of them.
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK'")).toInt();
        m_wh2 = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK2'")).toInt();
        m_whCtg = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-CTG'")).toInt();
    }
    void cleanup() { m_env.reset(); }

    // Stock on hand revalued by a later receipt that carries free units and a discount.
    void receiptRevaluesBranchStock()
    {
        // Stock of 100 at cost 8 meets a receipt of 50 paid and 10 free units at rate 9, less 30.
        // The landed cost spreads the paid amount over all units received: (50 * 9 - 30) / 60 = 7.
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY2(e.openingStock(m_item, m_wh, 100, 8, 12, QStringLiteral("B1"), kLater), qPrintable(e.lastError()));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases(purchase_id) VALUES('PUR-1')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines(purchase_id,item_id,qty) VALUES('PUR-1',?,50)"),
                     {m_item}));
        // The receipt names this line so that the engine can write batch, expiry, free quantity
        // and cost back to it, which is checked near the end.
        const qint64 line = scalar(QStringLiteral("SELECT MAX(id) FROM purchase_lines")).toLongLong();

        Pharmacy::PurchaseReceipt r;
        r.purchaseId = QStringLiteral("PUR-1");
        r.purchaseLineId = line;
        r.supplierId = QStringLiteral("SUP-1");
        r.itemId = m_item;
        r.warehouseId = m_wh;
        // Blanks and lower case are normalised to B1, and the month-year expiry becomes
        // 2028-03-31. Both must match the opening stock, otherwise a second batch would appear and
        // the count of 1 below would fail.
        r.batchNo = QStringLiteral(" b1 ");
        r.expiryDate = QStringLiteral("03/2028");
        r.qty = 50;
        r.freeQty = 10;
        r.rate = 9;
        r.tradeDiscount = 30;
        qint64 batch = 0;
        double cost = 0;
        QVERIFY2(e.receivePurchase(r, &batch, &cost), qPrintable(e.lastError()));
        QCOMPARE(cost, 7.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches")), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT batch_no FROM medicine_batches WHERE id=?"), {batch}).toString(),
                 QStringLiteral("B1"));
        // The batch row itself stays at 0; the cost is kept in the per-branch price row checked
        // further down.
        QCOMPARE(num(QStringLiteral("SELECT purchase_price FROM medicine_batches WHERE id=?"), {batch}), 0.0);
        // Paid and free units are separate movements at the same landed cost. The inner ORDER BY
        // id feeds group_concat in booking order, and the trailing .0 comes from SQLite turning
        // REAL values into text.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(movement_type || ' ' || qty_delta || ' @' || unit_cost, "
                                       "'; ') FROM (SELECT * FROM medicine_batch_movements WHERE ref_id='PUR-1' "
                                       "ORDER BY id)"))
                     .toString(),
                 QStringLiteral("PURCHASE 50.0 @7.0; PURCHASE_FREE 10.0 @7.0"));
        // Weighted average of what the branch held and what arrived: (100 * 8 + 60 * 7) / 160 =
        // 1220 / 160 = 7.625. The free units weigh in at the landed cost, not at zero.
        QCOMPARE(num(QStringLiteral("SELECT purchase_price FROM medicine_batch_branch_prices WHERE batch_id=? AND "
                                    "branch_id=?"),
                     {batch, m_dhaka}),
                 7.625);
        // The receipt sets no mrp, and the 12 given with the opening stock is still there
        // afterwards.
        QCOMPARE(num(QStringLiteral("SELECT mrp FROM medicine_batch_branch_prices WHERE batch_id=?"), {batch}), 12.0);
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE batch_id=?"), {batch}), 160.0);
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"),
                     {m_item, m_wh}),
                 160.0);
        QCOMPARE(scalar(QStringLiteral("SELECT batch_id || '|' || batch_no || '|' || expiry_date || '|' || free_qty "
                                       "|| '|' || effective_cost FROM purchase_lines WHERE id=?"),
                        {line})
                     .toString(),
                 QStringLiteral("%1|B1|2028-03-31|10.0|7.0").arg(batch));
        QVERIFY(e.verifyIntegrity());
    }

    // A row changes one aspect of an otherwise acceptable receipt, written as key=value or as a
    // bare word, and gives the exact error text. A new key needs its own branch in receiptRefused,
    // or the unchanged receipt is accepted and the row fails.
    void receiptRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("no medicine") << "item=0" << "Medicine is required";
        QTest::newRow("no warehouse") << "wh=0" << "Warehouse is required";
        QTest::newRow("negative rate") << "rate=-1" << "Quantity, free quantity, rate and discount cannot be negative";
        QTest::newRow("nothing received") << "qty=0" << "Quantity must be greater than zero";
        // The line amount is 10 * 5 = 50, so this lies just above it; receiptEdges shows that a
        // discount of exactly 50 is accepted.
        QTest::newRow("discount above the line") << "discount=50.0002" << "Trade discount cannot exceed the line amount";
        QTest::newRow("blank batch number") << "batch=  " << "Batch number is required";
        QTest::newRow("unreadable expiry") << "expiry=soon" << "Valid expiry date is required";
        QTest::newRow("unreadable manufacture") << "mfg=last year" << "Manufacturing date is invalid";
        QTest::newRow("manufacture with a remark") << "mfg=2026-01-05 approx" << "Manufacturing date is invalid";
        // The same day as the receipt's expiry, kLater: manufacture has to come strictly before
        // expiry.
        QTest::newRow("made on expiry day") << "mfg=2028-03-31" << "Expiry date must be after manufacturing date";
        QTest::newRow("expired yesterday") << "expiry=2026-05-31"
                                           << "Cannot receive an already expired batch (2026-05-31)";
        QTest::newRow("not a medicine") << "plain" << "Item is not set up as a medicine";
        QTest::newRow("other branch's warehouse")
            << "wh=ctg" << "Pharmacy purchase requires an assigned product and current-branch warehouse";
        QTest::newRow("free movement not queued") << "hook" << "outbox full";
    }
    void receiptRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        Pharmacy::PurchaseReceipt r = receipt(QStringLiteral("B7"), 10, 5);
        r.tradeDiscount = 0;
        // Everything after the first '='. It is empty for the bare words, whose branches do not
        // use it.
        const QString value = change.section('=', 1);
        StockEngine e(db());
        e.setToday(kToday);
        if (change == "item=0")
            r.itemId = 0;
        else if (change == "wh=0")
            r.warehouseId = 0;
        else if (change == "wh=ctg")
            r.warehouseId = m_whCtg;
        else if (change == "rate=-1")
            r.rate = -1;
        else if (change == "qty=0")
            r.qty = r.freeQty = 0;
        else if (change.startsWith("discount"))
            r.tradeDiscount = value.toDouble();
        else if (change.startsWith("batch"))
            r.batchNo = value;
        else if (change.startsWith("expiry"))
            r.expiryDate = value;
        else if (change.startsWith("mfg"))
            r.mfgDate = value;
        else if (change == "plain")
            r.itemId = addPlainItem();
        else if (change == "hook") {
            // The second movement (the free units) cannot be queued: the paid units go too.
            int calls = 0;
            e.setSyncHook([&calls](const QString&, const QString&, const QVariantMap&, QString* err) {
                if (++calls < 2)
                    return true;
                *err = QStringLiteral("outbox full");
                return false;
            });
        }
        QVERIFY(!e.receivePurchase(r));
        QCOMPARE(e.lastError(), error);
        // Counts cannot be negative, so a sum of 0 means that all four tables are empty: a refused
        // receipt leaves no batch, movement, stock or price row behind.
        QCOMPARE(count(QStringLiteral("SELECT (SELECT COUNT(*) FROM medicine_batches) + "
                                      "(SELECT COUNT(*) FROM medicine_batch_movements) + "
                                      "(SELECT COUNT(*) FROM batch_warehouse_stock) + "
                                      "(SELECT COUNT(*) FROM medicine_batch_branch_prices)")),
                 0);
    }

    // Whatever way a whole date was typed, the batch keeps it as yyyy-MM-dd.
    void manufactureDateIsStoredAsADate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("as stored") << "2026-01-05" << "2026-01-05";
        QTest::newRow("slashes") << "2026/01/05" << "2026-01-05";
        QTest::newRow("dots and blanks") << " 2026.01.05 " << "2026-01-05";
        // A manufacture typed without a day takes the first of the month, whereas an expiry typed
        // the same way takes the last.
        QTest::newRow("month and year") << "02/2026" << "2026-02-01";
    }
    void manufactureDateIsStoredAsADate()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        StockEngine e(db());
        e.setToday(kToday);
        Pharmacy::PurchaseReceipt r = receipt(QStringLiteral("MFG"), 10, 0);
        r.mfgDate = typed;
        QVERIFY2(e.receivePurchase(r), qPrintable(e.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT mfg_date FROM medicine_batches WHERE batch_no='MFG'")).toString(), stored);
    }

    void receiptEdges()
    {
        StockEngine e(db());
        e.setToday(kToday);
        // The whole paid amount as discount: landed cost 0. A month-year manufacture is its first day.
        Pharmacy::PurchaseReceipt r = receipt(QStringLiteral("B2"), 10, 0);
        r.tradeDiscount = 50;
        r.mfgDate = QStringLiteral("02/2026");
        // Starts at -1 so that the 0 compared below must have been written by receivePurchase: (10
        // * 5 - 50) / 10 = 0.
        double cost = -1;
        QVERIFY2(e.receivePurchase(r, nullptr, &cost), qPrintable(e.lastError()));
        QCOMPARE(cost, 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT mfg_date FROM medicine_batches WHERE batch_no='B2'")).toString(),
                 QStringLiteral("2026-02-01"));
        // Free units only: one PURCHASE_FREE movement at cost 0, MRP left null.
        Pharmacy::PurchaseReceipt free = receipt(QStringLiteral("B3"), 0, 5);
        // An mrp of 0 means that none was given; it ends as null and not as a price of zero.
        free.mrp = 0;
        QVERIFY2(e.receivePurchase(free), qPrintable(e.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(movement_type) FROM medicine_batch_movements m JOIN "
                                       "medicine_batches b ON b.id=m.batch_id WHERE b.batch_no='B3'"))
                     .toString(),
                 QStringLiteral("PURCHASE_FREE"));
        QVERIFY(scalar(QStringLiteral("SELECT p.mrp FROM medicine_batch_branch_prices p JOIN medicine_batches b ON "
                                      "b.id=p.batch_id WHERE b.batch_no='B3'"))
                    .isNull());
        // Opening stock accepts an expired batch; another expiry is another batch.
        QVERIFY2(e.openingStock(m_item, m_wh, 4, 1, 0, QStringLiteral("B2"), QStringLiteral("2026-05-31")),
                 qPrintable(e.lastError()));
        // B2 now exists with expiries 2028-03-31 and 2026-05-31, because a batch is told apart by
        // its number together with its expiry date.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches WHERE batch_no='B2'")), 2);
        QVERIFY(e.verifyIntegrity());
    }

    // The main warehouse holds LATE 10, EARLY 3 and OLD 4, the last expired by one day; SHELF has
    // 50 in the other warehouse. By expiry SHELF would come before EARLY, so its absence from the
    // results shows that allocation stays within the warehouse asked for.
    void fefoAllocation_data()
    {
        // Key of a setting to switch to 0 for this row; an empty text leaves the settings as they
        // are.
        QTest::addColumn<QString>("settings");
        // Values for this column need a decimal point: a plain 5 would be streamed as an int, and
        // Qt Test stops on the type mismatch.
        QTest::addColumn<double>("need");
        QTest::addColumn<QString>("taken"); // batch:qty, or the error
        QTest::newRow("earliest first, expired left out") << "" << 5.0 << "EARLY:3 LATE:2";
        QTest::newRow("whole stock") << "" << 13.0 << "EARLY:3 LATE:10";
        // Quantities are rounded to four decimals before use: 0.00006 becomes 0.0001, while
        // 0.00004 in the next row becomes 0 and is refused.
        QTest::newRow("rounds to a step") << "" << 0.00006 << "EARLY:0.0001";
        QTest::newRow("rounds to nothing") << "" << 0.00004 << "Quantity must be greater than zero";
        // The 13 available are LATE 10 plus EARLY 3; the 4 expired units do not count.
        QTest::newRow("short") << "" << 20.0
                               << "Insufficient sellable stock: need 20, available 13 (expired, quarantined and "
                                  "damaged stock cannot be sold)";
        // With blocking off, OLD joins the queue and has the earliest expiry of the three, so its
        // 4 go first and EARLY gives the remaining 1.
        QTest::newRow("expired sold when not blocked") << "ph_block_expired" << 5.0 << "OLD:4 EARLY:1";
        // LATE is the batch booked first, and its 10 units cover the 5 alone.
        QTest::newRow("oldest batch first without FEFO") << "ph_fefo" << 5.0 << "LATE:5";
    }
    void fefoAllocation()
    {
        QFETCH(QString, settings);
        QFETCH(double, need);
        QFETCH(QString, taken);
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.openingStock(m_item, m_wh, 10, 2, 0, QStringLiteral("LATE"), QStringLiteral("2027-12-31")));
        QVERIFY(e.openingStock(m_item, m_wh, 3, 2, 0, QStringLiteral("EARLY"), QStringLiteral("2026-09-30")));
        QVERIFY(e.openingStock(m_item, m_wh, 4, 2, 0, QStringLiteral("OLD"), QStringLiteral("2026-05-31")));
        QVERIFY(e.openingStock(m_item, m_wh2, 50, 2, 0, QStringLiteral("SHELF"), QStringLiteral("2026-07-31")));
        if (!settings.isEmpty())
            QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,'0')"), {settings}));
        // Starts with a leftover entry: allocate must replace the list rather than append to it,
        // and must leave it empty on failure so that a caller cannot book stale picks.
        QList<Allocation> out = {Allocation{}};
        const bool ok = e.allocate(m_item, m_wh, need, &out);
        QStringList got;
        for (const Allocation& a : std::as_const(out)) {
            got << QStringLiteral("%1:%2").arg(a.batchNo).arg(a.qty);
            QCOMPARE(a.unitCost, 2.0);
        }
        QCOMPARE(ok ? got.join(' ') : e.lastError(), taken);
        if (!ok)
            QVERIFY(out.isEmpty());
    }

    // The allocation booked: stock, ledger, sold rows (with their branch) and the cache move together.
    void commitBooksTheSale()
    {
        // Allocating 5 plans 3 from EARLY at cost 2 and 2 from LATE at 2.5. The stock itself moves
        // in commitSale, which brings the cache from 13 down to 8.
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.openingStock(m_item, m_wh, 3, 2, 0, QStringLiteral("EARLY"), QStringLiteral("2026-09-30")));
        QVERIFY(e.openingStock(m_item, m_wh, 10, 2.5, 0, QStringLiteral("LATE"), QStringLiteral("2027-12-31")));
        QList<Allocation> allocs;
        QVERIFY(e.allocate(m_item, m_wh, 5, &allocs));
        QVERIFY2(e.commitSale(QStringLiteral("INV-1"), 0, m_item, m_wh, allocs, 20), qPrintable(e.lastError()));
        // A sold row is written per batch taken, with that batch's cost and the common sale price
        // of 20. The comparison branch_id=? yields 1 when the row carries the current branch, so
        // the id need not appear in the expected text.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(batch_no || ':' || qty || ':' || unit_cost || ':' || "
                                       "unit_price || ':' || (branch_id=?), ' ') FROM (SELECT * FROM "
                                       "sale_line_batches ORDER BY id)"),
                        {m_dhaka})
                     .toString(),
                 QStringLiteral("EARLY:3.0:2.0:20.0:1 LATE:2.0:2.5:20.0:1"));
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty_delta) FROM medicine_batch_movements WHERE movement_type='SALE' "
                                    "AND ref_id='INV-1'")),
                 -5.0);
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"),
                     {m_item, m_wh}),
                 8.0);

        // The same allocation again: EARLY is empty now, so nothing of it is booked.
        QVERIFY(!e.commitSale(QStringLiteral("INV-2"), 0, m_item, m_wh, allocs, 20));
        // commitSale checks the stock again instead of relying on the allocation, which can be out
        // of date by the time it is booked.
        QCOMPARE(e.lastError(), QStringLiteral("Insufficient stock in batch EARLY (good)"));
        // LATE still has 8 and could cover its 2, yet no row of INV-2 exists: a shortage in one
        // batch drops the whole commit.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches WHERE sale_id='INV-2'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE ref_id='INV-2'")), 0);

        // The allocation is still the outdated one, but the error names the warehouse, so that
        // check comes before the stock check.
        QVERIFY(!e.commitSale(QStringLiteral("INV-3"), 0, m_item, m_whCtg, allocs, 20));
        QCOMPARE(e.lastError(), QStringLiteral("Pharmacy sale requires a current-branch warehouse"));
        QVERIFY(!e.commitSale(QStringLiteral("INV-3"), 0, m_item, m_wh, {}, 20));
        QCOMPARE(e.lastError(), QStringLiteral("Nothing to sell"));

        QList<Allocation> used;
        // sell allocates and commits in one call and reports the batches it took. EARLY is empty,
        // so the 1.5 come from LATE alone.
        QVERIFY2(e.sell(QStringLiteral("INV-4"), 0, m_item, m_wh, 1.5, 20, &used), qPrintable(e.lastError()));
        QCOMPARE(used.size(), 1);
        QCOMPARE(used.first().batchNo, QStringLiteral("LATE"));
        QVERIFY(e.verifyIntegrity());
    }

    // Picks made by hand skip the expiry order but not the other checks: expired or quarantined
    // batches, another medicine's batches and quantities above the stock in the given warehouse
    // are refused.
    void manualAllocation_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("result");
        QTest::newRow("later batch by hand") << "LATE" << 4.0 << "LATE:4";
        // 3.00004 is rounded to 3 and fits the stock; 3.0001 in the next row stays above 3 after
        // rounding and is refused.
        QTest::newRow("a hair above stock") << "EARLY" << 3.00004 << "EARLY:3";
        QTest::newRow("a step above stock") << "EARLY" << 3.0001 << "Batch EARLY has only 3 available";
        // SHELF does hold 4 units, but in the other warehouse, so it counts as 0 here.
        QTest::newRow("no stock here") << "SHELF" << 1.0 << "Batch SHELF has only 0 available";
        QTest::newRow("expired") << "OLD" << 1.0 << "Batch OLD expired on 2026-05-31 and cannot be sold";
        QTest::newRow("quarantined") << "QUAR" << 1.0 << "Batch QUAR is Quarantine and cannot be sold";
        // Two picks of 1 would fit the stock of 3; repeating a batch is refused in itself.
        QTest::newRow("twice") << "EARLY,EARLY" << 1.0 << "Same batch selected twice";
        QTest::newRow("nothing") << "EARLY" << 0.0 << "Quantity must be greater than zero";
        QTest::newRow("another medicine's batch") << "FOREIGN" << 1.0 << "Batch not found for this medicine";
    }
    void manualAllocation()
    {
        QFETCH(QString, batch);
        QFETCH(double, qty);
        QFETCH(QString, result);
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.openingStock(m_item, m_wh, 3, 2, 0, QStringLiteral("EARLY"), QStringLiteral("2026-09-30")));
        QVERIFY(e.openingStock(m_item, m_wh, 10, 2, 0, QStringLiteral("LATE"), QStringLiteral("2027-12-31")));
        QVERIFY(e.openingStock(m_item, m_wh, 4, 2, 0, QStringLiteral("OLD"), QStringLiteral("2026-05-31")));
        QVERIFY(e.openingStock(m_item, m_wh, 4, 2, 0, QStringLiteral("QUAR"), QStringLiteral("2027-05-31")));
        QVERIFY(e.openingStock(m_item, m_wh2, 4, 2, 0, QStringLiteral("SHELF"), QStringLiteral("2027-05-31")));
        const int other = addMedicine(QStringLiteral("Seclo 20"));
        QVERIFY(assignItem(other, m_dhaka));
        QVERIFY(e.openingStock(other, m_wh, 4, 2, 0, QStringLiteral("FOREIGN"), QStringLiteral("2027-05-31")));
        // Changing the status alone leaves the 4 units in the good bucket, so the refusal comes
        // from the batch status and not from a lack of stock.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET status='Quarantine' WHERE batch_no='QUAR'")));
        QList<Pharmacy::ManualPick> picks;
        for (const QString& b : batch.split(','))
            picks << Pharmacy::ManualPick{batchId(b), qty};
        QList<Allocation> out;
        const bool ok = e.allocateManual(m_item, m_wh, picks, &out);
        // value(0) gives a default Allocation for an empty list, so a missing result shows as a
        // failed comparison and not as an access out of range.
        QCOMPARE(ok ? QStringLiteral("%1:%2").arg(out.value(0).batchNo).arg(out.value(0).qty) : e.lastError(),
                 result);
    }

    // A partly returned sale cancelled: the return stays where it went, the rest comes back.
    void returnThenReverseSale()
    {
        // Of 20 units 10 are sold and 4 come back damaged. Reversing the sale then returns 10 - 4
        // = 6 to good stock, which gives 10 + 6 = 16 good and 4 damaged.
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.openingStock(m_item, m_wh, 20, 2, 0, QStringLiteral("B1"), kLater));
        QVERIFY(e.sell(QStringLiteral("INV-1"), 0, m_item, m_wh, 10, 5));
        const qint64 sold = scalar(QStringLiteral("SELECT id FROM sale_line_batches")).toLongLong();
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns(return_invoice,sale_invoice) VALUES('SR-1','INV-1')")));
        // Inserted with item and quantity alone; returnSale fills in the condition, the bucket and
        // the sold line on this row.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_return_items(return_invoice,item_id,qty) VALUES('SR-1',?,4)"),
                     {m_item}));

        Pharmacy::SaleReturnRequest r;
        r.returnInvoice = QStringLiteral("SR-1");
        // A return names the sold row, not just the batch, because the quantity that can still
        // come back is tracked on that row.
        r.saleLineBatchId = sold;
        r.qty = 4;
        r.condition = QStringLiteral("Damaged");
        r.reason = QStringLiteral("crushed");
        QString landed;
        QVERIFY2(e.returnSale(r, &landed), qPrintable(e.lastError()));
        QCOMPARE(landed, QStringLiteral("damaged"));
        QCOMPARE(num(QStringLiteral("SELECT qty_damaged FROM batch_warehouse_stock")), 4.0);
        QCOMPARE(scalar(QStringLiteral("SELECT note FROM medicine_batch_movements WHERE movement_type='SALE_RETURN'"))
                     .toString(),
                 QStringLiteral("Damaged: crushed"));
        QCOMPARE(scalar(QStringLiteral("SELECT return_condition || '|' || restocked_bucket || '|' || "
                                       "sale_line_batch_id FROM sale_return_items"))
                     .toString(),
                 QStringLiteral("Damaged|damaged|%1").arg(sold));

        QVERIFY2(e.reverseSale(QStringLiteral("INV-1")), qPrintable(e.lastError()));
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 16.0);
        QCOMPARE(num(QStringLiteral("SELECT qty_delta FROM medicine_batch_movements WHERE "
                                    "movement_type='SALE_REVERSAL'")),
                 6.0);
        // The sold rows are gone after a reversal. A second one succeeds without adding a
        // movement, so a repeated cancellation does not put the stock back twice.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
        const int movements = count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements"));
        QVERIFY(e.reverseSale(QStringLiteral("INV-1")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), movements);
        // The item cache counts good stock, so the 4 damaged units are not part of the 16.
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=?"), {m_item}), 16.0);
        QVERIFY(e.verifyIntegrity());
    }

    // The bucket depends on condition, batch status and expiry together. Ten units are sold and 4
    // are marked as returned, so 6 can still come back, and the last rows vary the quantity around
    // that limit.
    void saleReturnBucket_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("result"); // bucket, or the error
        QTest::newRow("good, active") << "Good" << kLater << "Active" << 2.0 << "good";
        // On the expiry day itself the return is still good; the next row is one day past it and
        // goes to damaged.
        QTest::newRow("good, expires today") << "Good" << "2026-06-01" << "Active" << 2.0 << "good";
        QTest::newRow("good, expired yesterday") << "Good" << "2026-05-31" << "Active" << 2.0 << "damaged";
        // A quarantined batch takes its returns into quarantine as well, while a blocked one in
        // the next row sends them to damaged.
        QTest::newRow("good, quarantined batch") << "Good" << kLater << "Quarantine" << 2.0 << "quarantine";
        QTest::newRow("good, blocked batch") << "Good" << kLater << "Blocked" << 2.0 << "damaged";
        QTest::newRow("opened") << "Opened" << kLater << "Active" << 2.0 << "damaged";
        // Condition names are case-sensitive: Good is known, good is not.
        QTest::newRow("lower-case condition") << "good" << kLater << "Active" << 2.0 << "Unknown return condition";
        QTest::newRow("exactly what is left") << "Good" << kLater << "Active" << 6.0 << "good";
        // 6.00004 is rounded to 6 and accepted; 6.0001 in the next row is over the limit by one
        // step of the fourth decimal.
        QTest::newRow("a hair more") << "Good" << kLater << "Active" << 6.00004 << "good";
        QTest::newRow("a step more") << "Good" << kLater << "Active" << 6.0001
                                     << "Return quantity 6.0001 exceeds returnable quantity 6";
        QTest::newRow("nothing") << "Good" << kLater << "Active" << 0.0 << "Return quantity must be greater than zero";
    }
    void saleReturnBucket()
    {
        QFETCH(QString, condition);
        QFETCH(QString, expiry);
        QFETCH(QString, status);
        QFETCH(double, qty);
        QFETCH(QString, result);
        StockEngine e(db());
        // Stock is opened and sold a month before kToday because the batches that expire on
        // 2026-05-31 must still be sellable at that point. The date moves on before the return,
        // which is then judged by the later day.
        e.setToday(QDate(2026, 5, 1));
        QVERIFY(e.openingStock(m_item, m_wh, 20, 2, 0, QStringLiteral("B1"), expiry));
        QVERIFY2(e.sell(QStringLiteral("INV-1"), 0, m_item, m_wh, 10, 5), qPrintable(e.lastError()));
        const qint64 sold = scalar(QStringLiteral("SELECT id FROM sale_line_batches")).toLongLong();
        // Four came back earlier, by returns that name no sold line (an earlier release's).
        QVERIFY(exec(QStringLiteral("UPDATE sale_line_batches SET returned_qty=4, returned_unnamed=4")));
        // Set after the sale, since a quarantined batch cannot be sold. One batch exists here, so
        // the statement needs no WHERE.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET status=?"), {status}));
        e.setToday(kToday);
        Pharmacy::SaleReturnRequest r;
        r.returnInvoice = QStringLiteral("SR-1");
        r.saleLineBatchId = sold;
        r.qty = qty;
        r.condition = condition;
        r.warehouseId = m_wh2; // restocks where it is told, not where it was sold from
        QString landed;
        const bool ok = e.returnSale(r, &landed);
        QCOMPARE(ok ? landed : e.lastError(), result);
        if (ok) {
            // Nothing else was stocked in this warehouse, so the bucket must hold exactly the
            // rounded return. bucketCol turns the bucket name into its column name.
            QCOMPARE(num(QStringLiteral("SELECT %1 FROM batch_warehouse_stock WHERE warehouse_id=?")
                             .arg(Pharmacy::bucketCol(landed)),
                         {m_wh2}),
                     Pharmacy::r4(qty));
            // The 4 earlier units plus this return; for 6.00004 that is 10.00004, rounded to 10,
            // the whole sale.
            QCOMPARE(num(QStringLiteral("SELECT returned_qty FROM sale_line_batches")), Pharmacy::r4(4 + qty));
        } else {
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE "
                                          "movement_type='SALE_RETURN'")),
                     0);
        }
    }

    // A cancelled purchase is refused while any of it is sold, goes through once the sale is
    // cancelled, and a second cancellation finds nothing left to do.
    void reversePurchase()
    {
        // 90 paid and 10 free units make 100. With 1 sold, 99 are left, so taking back 100 fails
        // and leaves the ledger as it was; once the sale is reversed, the full 100 can go.
        StockEngine e(db());
        e.setToday(kToday);
        Pharmacy::PurchaseReceipt r = receipt(QStringLiteral("B1"), 90, 10);
        QVERIFY2(e.receivePurchase(r), qPrintable(e.lastError()));
        QVERIFY(e.sell(QStringLiteral("INV-1"), 0, m_item, m_wh, 1, 5));
        const int movements = count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements"));
        QVERIFY(!e.reversePurchase(QStringLiteral("PUR-1")));
        QCOMPARE(e.lastError(), QStringLiteral("Cannot cancel purchase PUR-1: part of it is already sold, damaged or "
                                               "moved (Insufficient stock in batch B1 (good))"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), movements);

        QVERIFY(e.reverseSale(QStringLiteral("INV-1")));
        QVERIFY2(e.reversePurchase(QStringLiteral("PUR-1")), qPrintable(e.lastError()));
        // Paid and free units are taken back in a single movement of -100, although a receipt
        // books them as two.
        QCOMPARE(num(QStringLiteral("SELECT qty_delta FROM medicine_batch_movements WHERE "
                                    "movement_type='PURCHASE_REVERSAL'")),
                 -100.0);
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=?"), {m_item}), 0.0);
        const int after = count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements"));
        QVERIFY(e.reversePurchase(QStringLiteral("PUR-1")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), after);
        QVERIFY(e.verifyIntegrity());
    }

    // The shop's deletions reach the engine through the data layer, inside their own
    // transaction, without item-level mirror rows of their own.
    void deletionsReverseThroughTheDataLayer()
    {
        // Readied as the program's window readies it at start.
        QVERIFY(Pharmacy::PharmacyService::instance().initialize(nullptr));
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.receivePurchase(receipt(QStringLiteral("B1"), 10, 0)));
        QVERIFY(e.sell(QStringLiteral("INV-1"), 0, m_item, m_wh, 4, 5));
        // Counted after the receipt and the sale, so any further row in stock_movements would have
        // to come from the reversals.
        const int mirrors = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        DatabaseManager& dm = DatabaseManager::instance();
        QString err;
        {
            // The guard plays the part of the deletion's own transaction, which the engine has to
            // join and not end. The refused purchase reversal (10 needed, 6 left) must leave it
            // usable, because the sale reversal and the commit follow in the same one.
            TransactionGuard tx(db());
            QVERIFY(!dm.reversePharmacyPurchaseBatches(QStringLiteral("PUR-1"), &err));
            QCOMPARE(err, QStringLiteral("Cannot cancel purchase PUR-1: part of it is already sold, damaged or moved "
                                         "(Insufficient stock in batch B1 (good))"));
            QVERIFY2(dm.reversePharmacySaleBatches(QStringLiteral("INV-1"), &err), qPrintable(err));
            QVERIFY(tx.commit());
        }
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 10.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches")), 0);
        {
            // Rolled back with the deletion that called it.
            TransactionGuard tx(db());
            // Goes through now, since the sale's 4 units are back and all 10 are on hand.
            QVERIFY2(dm.reversePharmacyPurchaseBatches(QStringLiteral("PUR-1"), &err), qPrintable(err));
            QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 0.0);
        }
        // The guard left its scope without a commit, which undoes the reversal: 0 inside the
        // block, 10 after it.
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 10.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), mirrors);
        QVERIFY(e.verifyIntegrity());
    }

    void returnPurchase()
    {
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.receivePurchase(receipt(QStringLiteral("B1"), 10, 0)));
        const qint64 batch = batchId(QStringLiteral("B1"));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns(return_invoice,purchase_invoice) VALUES('PR-1','PUR-1')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_return_items(return_invoice,item_id,qty) VALUES('PR-1',?,4)"),
                     {m_item}));
        Pharmacy::PurchaseReturnRequest r;
        r.returnInvoice = QStringLiteral("PR-1");
        r.batchId = batch;
        r.warehouseId = m_wh;
        r.qty = 4;
        // All 10 units are in good stock. The named bucket has to cover the quantity by itself;
        // the others are not drawn on.
        r.bucket = QStringLiteral("quarantine");
        QVERIFY(!e.returnPurchase(r));
        QCOMPARE(e.lastError(), QStringLiteral("Insufficient stock in batch B1 (quarantine)"));
        // Bucket names are matched as written in lower case, whereas the condition of a sale
        // return is spelled with a capital.
        r.bucket = QStringLiteral("Good");
        QVERIFY(!e.returnPurchase(r));
        QCOMPARE(e.lastError(), QStringLiteral("Invalid stock bucket"));
        r.bucket = QStringLiteral("good");
        r.reason = QStringLiteral("short dated");
        QVERIFY2(e.returnPurchase(r), qPrintable(e.lastError()));
        // The units leave at the receipt's landed cost of 5, and the reason becomes the note of
        // the movement.
        QCOMPARE(scalar(QStringLiteral("SELECT movement_type || ' ' || qty_delta || ' @' || unit_cost || ' ' || note "
                                       "FROM medicine_batch_movements WHERE ref_id='PR-1'"))
                     .toString(),
                 QStringLiteral("PURCHASE_RETURN -4.0 @5.0 short dated"));
        // Batch id and number were not in the insert above; the engine completes the item row, as
        // it does for a sale return.
        QCOMPARE(scalar(QStringLiteral("SELECT batch_id || '|' || batch_no FROM purchase_return_items")).toString(),
                 QStringLiteral("%1|B1").arg(batch));
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=?"), {m_item}), 6.0);
        // What went back to the supplier does not count against cancelling the purchase.
        QVERIFY(!e.reversePurchase(QStringLiteral("PUR-1")));
    }

    void integrityFindsTampering()
    {
        // B1 holds 10 paid plus 2 free units and B2 holds 5, so ledger, stock and cache agree on
        // 17 before the table is altered by hand.
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.receivePurchase(receipt(QStringLiteral("B1"), 10, 2)));
        QVERIFY(e.receivePurchase(receipt(QStringLiteral("B2"), 5, 0)));
        QStringList problems;
        QVERIFY(e.verifyIntegrity(&problems));
        QVERIFY(problems.isEmpty());
        const qint64 batch = batchId(QStringLiteral("B1"));
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_good=qty_good+0.001 WHERE batch_id=?"),
                     {batch}));
        QVERIFY(!e.verifyIntegrity(&problems));
        // One altered row shows up in two separate comparisons: 12.001 in stock against 12 in the
        // ledger for the batch, and 17 in the cache against 17.001 summed over the item's batches.
        // The order and wording of the list are part of the check.
        QCOMPARE(problems, QStringList({QStringLiteral("batch %1 wh %2 good: stock 12.001 != ledger 12").arg(batch).arg(m_wh),
                                        QStringLiteral("item %1 wh %2: cache 17 != batches 17.001").arg(m_item).arg(m_wh)}));
    }

    // In a shop of several branches the rebuild covers what this branch stocks and is not
    // stopped by medicines only other branches hold.
    void rebuildCachesPerBranch()
    {
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('warehouse_enabled','1')")));
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.receivePurchase(receipt(QStringLiteral("B1"), 10, 0)));
        QVERIFY(e.receivePurchase(receipt(QStringLiteral("B2"), 5, 0)));
        // Assigned to Chittagong alone and given a stock row of 0 there. A rebuild that went over
        // all medicines would meet it and stop, as it does for the unassigned medicine further
        // down.
        const int portOnly = addMedicine(QStringLiteral("Port only"));
        QVERIFY(assignItem(portOnly, m_ctg));
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_batches(uuid,item_id,batch_no,expiry_date) "
                                    "VALUES('u-port',?,'P1','2028-01-31')"),
                     {portOnly}));
        // last_insert_rowid() is the batch from the statement before, so no other insert may come
        // between the two on this connection.
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock(batch_id,warehouse_id,branch_id,qty_good) "
                                    "VALUES(last_insert_rowid(),?,?,0)"),
                     {m_whCtg, m_ctg}));
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='warehouse_enabled'")));
        // Puts the cache out of step, 1 instead of 10 + 5. warehouse_enabled is 0 around this
        // statement and back at 1 before the rebuild.
        QVERIFY(exec(QStringLiteral("UPDATE item_warehouse_stock SET qty=1 WHERE item_id=?"), {m_item}));
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='warehouse_enabled'")));

        QVERIFY2(e.rebuildAllCaches(), qPrintable(e.lastError()));
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=?"), {m_item}), 15.0);
        QVERIFY(e.verifyIntegrity());

        // A medicine stocked here but no longer assigned here stops the rebuild; what it had
        // refreshed before is rolled back.
        const int other = addMedicine(QStringLiteral("Seclo 20"));
        QVERIFY(assignItem(other, m_dhaka));
        QVERIFY(e.openingStock(other, m_wh, 3, 1, 0, QStringLiteral("S1"), kLater));
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='warehouse_enabled'")));
        QVERIFY(exec(QStringLiteral("UPDATE item_warehouse_stock SET qty=1 WHERE item_id=?"), {m_item}));
        // Removed after the opening stock was booked, which leaves the branch holding 3 units of a
        // medicine no longer assigned to it.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=? AND branch_id=?"), {other, m_dhaka}));
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='warehouse_enabled'")));
        QVERIFY(!e.rebuildAllCaches());
        QCOMPARE(e.lastError(), QStringLiteral("Pharmacy cache refresh requires an assigned item and valid branch"));
        // Still the altered 1 and not 15: the rebuild succeeds or fails as a whole.
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=?"), {m_item}), 1.0);
    }

    void stockQuestions()
    {
        // The main warehouse has LATE 10 and the expired OLD 4, and SOON's 5 on the shelf are sold
        // out. That leaves 10 sellable in the branch and 0 on the shelf.
        StockEngine e(db());
        e.setToday(kToday);
        QVERIFY(e.openingStock(m_item, m_wh, 10, 2, 3, QStringLiteral("LATE"), QStringLiteral("2027-12-31")));
        QVERIFY(e.openingStock(m_item, m_wh, 4, 2, 3, QStringLiteral("OLD"), QStringLiteral("2026-05-31")));
        QVERIFY(e.openingStock(m_item, m_wh2, 5, 2, 3, QStringLiteral("SOON"), QStringLiteral("2026-07-01")));
        QVERIFY(e.sell(QStringLiteral("INV-1"), 0, m_item, m_wh2, 5, 4));
        QCOMPARE(e.sellableQty(m_item), 10.0);
        QCOMPARE(e.sellableQty(m_item, m_wh2), 0.0);
        QStringList listed;
        // Emptied batches are left out by default, so SOON is missing, while expired stock is
        // listed although it cannot be sold. The earliest expiry comes first, and days count from
        // the engine's date: 2026-06-01 to 2027-12-31 is 365 + 213 = 578.
        for (const QVariantMap& row : e.batchStock(m_item))
            listed << QStringLiteral("%1 %2 %3").arg(row.value("batch_no").toString(),
                                                     row.value("expiry_state").toString(),
                                                     row.value("days_to_expiry").toString());
        QCOMPARE(listed, QStringList({"OLD Expired -1", "LATE Valid 578"}));
        // The third argument brings the emptied batch back into the list, with its purchase price
        // of 2 intact.
        QCOMPARE(e.batchStock(m_item, m_wh2, true).size(), 1);
        QCOMPARE(e.batchStock(m_item, m_wh2, true).first().value("purchase_price").toDouble(), 2.0);

        // With all branches in view the stock can still be read, but a cache refresh needs one
        // current branch and is refused.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(e.sellableQty(m_item), 10.0);
        QVERIFY(!e.refreshItemCache(m_item));
        QCOMPARE(e.lastError(), QStringLiteral("Pharmacy cache refresh requires an authorized current branch"));
    }

private:
    // The medicine_details row is what makes an item a medicine for the engine. Returns 0 if that
    // insert fails. Assigning the item to a branch is left to the caller.
    int addMedicine(const QString& name)
    {
        const int item = addItem(name);
        if (!exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"),
                  {Pharmacy::newUuid(), item}))
            return 0;
        return item;
    }
    // Has no medicine_details row but is assigned to Dhaka, so a receipt is refused for not being
    // a medicine and not for a missing assignment. If the setup fails, the 0 returned leads to a
    // different error text and the test row fails.
    int addPlainItem()
    {
        const int item = addItem(QStringLiteral("Soap"));
        return assignItem(item, m_dhaka) ? item : 0;
    }
    // An acceptable receipt for the main warehouse, which callers then alter. It names no purchase
    // line, so nothing is written back to one.
    Pharmacy::PurchaseReceipt receipt(const QString& batchNo, double qty, double freeQty) const
    {
        Pharmacy::PurchaseReceipt r;
        r.purchaseId = QStringLiteral("PUR-1");
        r.itemId = m_item;
        r.warehouseId = m_wh;
        r.batchNo = batchNo;
        r.expiryDate = kLater;
        r.qty = qty;
        r.freeQty = freeQty;
        r.rate = 5;
        r.mrp = 8;
        return r;
    }
    // Looks up by number alone, although one number can exist with several expiries; use it where
    // the number is unique within the test.
    static qint64 batchId(const QString& batchNo)
    {
        return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no=?"), {batchNo}).toLongLong();
    }

    std::unique_ptr<TestEnvironment> m_env;
    // Filled in by init. 0 means not set, which the engine also reports as a missing medicine or
    // warehouse.
    int m_dhaka = 0;
    int m_ctg = 0;
    int m_item = 0;
    int m_wh = 0;
    int m_wh2 = 0;
    int m_whCtg = 0;
};

// The test class is declared in this .cpp, so the moc output for its Q_OBJECT has to be included
// below, after the class.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyStockOps)
#include "tst_pharmacystockops.moc"
