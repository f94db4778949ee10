/*
 * Checks the pharmacy stock engine against a real SQLite schema: ledger writes, refusals,
 * savepoints, branch valuation, batch identity, and the records queued for replication. Each case
 * gets a fresh environment from init(), writes through a Probe, then reads the tables back with
 * SQL, so the stored rows are judged as well as the return values. One accepted write can touch up
 * to four tables: the batch stock row, the batch movement, the item-level log and the outbox.
 * Tests that look at the outbox must first connect a PharmacySync hook to the engine. Writes
 * expected to fail mostly run inside a Probe::Sp block, whose end rolls back whatever was not
 * committed, so tables are read after that block.
 */
#include "../branch/branchfixture.h"
#include "support/fixturebasics.h"
#include "support/testmain.h"

#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"

#include <cmath>

using namespace BranchFixture;

namespace {

// Opens the engine's protected operations to the tests; the business operations that
// normally call them are built on top of this core.
class Probe : public Pharmacy::StockEngine
{
public:
    using StockEngine::StockEngine;
    using StockEngine::Sp;
    using StockEngine::applyDelta;
    using StockEngine::batchPrice;
    using StockEngine::emitBatch;
    using StockEngine::isExpired;
    using StockEngine::savepointDepth;
    using StockEngine::setBatchBranchPrices;

    // Fixes everything a test rarely varies: an ADJUSTMENT with cost 2.5 and price 4.0, the same
    // figures addBatch() stores, no reference id and the note "count". An empty movementUuid makes
    // the engine create its own, so repeated calls do not collide; pass one only to test a chosen
    // identity.
    bool add(qint64 batch, int wh, double delta, const QString& bucket = QStringLiteral("good"), bool guard = true,
             const QString& movementUuid = QString())
    {
        return applyDelta(batch, wh, bucket, delta, QStringLiteral("ADJUSTMENT"), 2.5, 4.0,
                          QStringLiteral("ADJUSTMENT"), QString(), QStringLiteral("count"), guard, movementUuid);
    }
};

using FixtureBasics::db;
using FixtureBasics::count;

// Flattens the whole schema into comparable text. The ordering by type and name makes two dumps
// comparable line by line, and COALESCE is there because SQLite keeps a NULL definition for the
// indexes it creates itself.
QStringList schemaDump()
{
    QStringList rows;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT type, name, COALESCE(sql,'') FROM sqlite_master ORDER BY type, name"));
    while (q.next())
        rows << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
    return rows;
}

} // namespace

// All tests share this one object, so nothing may rely on members left by an earlier case; init()
// assigns every one of them again before each test function and each data row.
class TstPharmacyStockEngine : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the database needs the environment, warehouses need the branch ids, and
    // the batch needs the item's SKU for its uuid. The result is a state in which a local write of
    // m_batch into m_whDhaka is allowed, and the refusal tests each spoil one part of it.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), true,
                            QStringLiteral("B1"));
        m_ctg = addBranch(QStringLiteral("Chittagong"), QStringLiteral("CTG"), QStringLiteral("Active"), false,
                          QStringLiteral("B1"));
        m_item = addItem(QStringLiteral("Napa 500"));
        m_loose = addItem(QStringLiteral("Seclo 20"));
        // This is the only assignment made here. m_loose belongs to no branch and m_item is not
        // carried by Chittagong, which the refusal and remote-write tests depend on.
        QVERIFY(assignItem(m_item, m_dhaka));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        // The context is reached through a shared instance, so it has to pick up the branches just
        // inserted before Dhaka can be selected.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                    "('W-DHK','Dhaka store',?,1), ('W-CTG','Port store',?,1)"),
                     {m_dhaka, m_ctg}));
        m_whDhaka = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK'")).toInt();
        m_whCtg = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-CTG'")).toInt();
        QString err;
        // Creates the replication tables, among them the outbox that several tests count even when
        // they expect it to be empty.
        QVERIFY2(Pharmacy::PharmacySync::ensureTables(db(), &err), qPrintable(err));
        m_batch = addBatch(m_item, QStringLiteral("B1"));
        QVERIFY(m_batch > 0);
    }
    // Qt Test calls this after every data row, also when the row failed, so a broken case does not
    // hand its database to the next one.
    void cleanup() { m_env.reset(); }

    // The open ran the schema once; running it again, twice, changes nothing.
    void schemaRunsAgainUnchanged()
    {
        QString err;
        QVERIFY2(Pharmacy::ensureSchema(db(), &err), qPrintable(err));
        // The reference dump is taken after one repeated run, so the comparison below covers a run
        // on a schema that is already complete.
        const QStringList schema = schemaDump();
        // Joining uuid and name means a seed row that kept its name but received a new uuid would
        // also be noticed, not just an added or missing row.
        const QString seeds = scalar(QStringLiteral(
            "SELECT group_concat(uuid || name, ',') FROM (SELECT uuid, name FROM medicine_drug_groups "
            "UNION ALL SELECT uuid, name FROM medicine_dosage_forms)")).toString();
        QVERIFY2(Pharmacy::ensureSchema(db(), &err), qPrintable(err));
        QCOMPARE(schemaDump(), schema);
        // The two seed tables are counted together; 12 is their sum, not the size of either one.
        QCOMPARE(count(QStringLiteral("SELECT (SELECT COUNT(*) FROM medicine_drug_groups) + "
                                      "(SELECT COUNT(*) FROM medicine_dosage_forms)")),
                 12);
        QCOMPARE(scalar(QStringLiteral(
                     "SELECT group_concat(uuid || name, ',') FROM (SELECT uuid, name FROM medicine_drug_groups "
                     "UNION ALL SELECT uuid, name FROM medicine_dosage_forms)")).toString(),
                 seeds);
        QCOMPARE(setting(QStringLiteral("pharmacy_schema_version")), QStringLiteral("2"));
        QVERIFY(hasTable("medicine_batch_branch_prices"));
    }

    // Each row gives the stock before, the change asked for, and the traces expected afterwards. A
    // refused write must leave the quantity as it was, with no movement and no mirror.
    void ledgerWrite_data()
    {
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<double>("start"); // below 0: no stock row yet
        QTest::addColumn<double>("delta");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<double>("after");
        QTest::addColumn<QVariant>("movement"); // stored qty_delta, null: none written
        QTest::addColumn<int>("mirrors");
        QTest::addColumn<QString>("error");
        const QVariant none;
        QTest::newRow("take exactly what is held") << "good" << 10.0 << -10.0 << true << 0.0 << QVariant(-10.0) << 1 << "";
        // Quantities are kept to four decimals, so 0.0001 is the smallest possible overdraw: 10 -
        // 10.0001 = -0.0001 is refused, while the row above ends at exactly 0 and passes.
        QTest::newRow("take one step more") << "good" << 10.0 << -10.0001 << true << 10.0 << none << 0
                                            << "Insufficient stock in batch B1 (good)";
        // Without the guard 3 - 5 would give -2; the stock is held at 0, but the movement still
        // records the full -5. After such a write the sum of the movements no longer equals the
        // stock quantity.
        QTest::newRow("unguarded overdraw stops at zero") << "good" << 3.0 << -5.0 << false << 0.0 << QVariant(-5.0)
                                                          << 1 << "";
        // The change itself is rounded first, 1.23456 to 1.2346, and the same rounded figure goes
        // into the stock and the movement: 10 + 1.2346 = 11.2346.
        QTest::newRow("four decimals") << "good" << 10.0 << 1.23456 << true << 11.2346 << QVariant(1.2346) << 1 << "";
        // 0.00004 rounds to 0. The call still succeeds and writes a movement of 0, but the
        // item-level log gets no entry.
        QTest::newRow("rounds to nothing") << "good" << 10.0 << 0.00004 << true << 10.0 << QVariant(0.0) << 0 << "";
        // The negative start means that no stock row is inserted beforehand, so the engine has to
        // create it.
        QTest::newRow("first stock of the warehouse") << "good" << -1.0 << 4.0 << true << 4.0 << QVariant(4.0) << 1 << "";
        QTest::newRow("quarantine is not mirrored") << "quarantine" << 0.0 << 2.0 << true << 2.0 << QVariant(2.0) << 0
                                                    << "";
        QTest::newRow("empty damaged bucket") << "damaged" << 0.0 << -1.0 << true << 0.0 << none << 0
                                              << "Insufficient stock in batch B1 (damaged)";
        // Bucket names are matched with their case, so "Good" is unknown rather than another
        // spelling of "good".
        QTest::newRow("bucket in capitals") << "Good" << 10.0 << 1.0 << true << 10.0 << none << 0
                                            << "Invalid stock bucket: Good";
        // The guard is off in this row and the next, so the refusal must come from the check of
        // the quantity itself. With the guard off, a merely large withdrawal would be cut to zero
        // and accepted.
        QTest::newRow("quantity not a number") << "good" << 10.0 << std::nan("") << false << 10.0 << none << 0
                                               << "Invalid stock quantity";
        QTest::newRow("quantity beyond rounding") << "good" << 10.0 << -1e15 << false << 10.0 << none << 0
                                                  << "Invalid stock quantity";
    }
    void ledgerWrite()
    {
        QFETCH(QString, bucket);
        QFETCH(double, start);
        QFETCH(double, delta);
        QFETCH(bool, guard);
        QFETCH(double, after);
        QFETCH(QVariant, movement);
        QFETCH(int, mirrors);
        QFETCH(QString, error);
        // The start value fills only qty_good. The quarantine and damaged rows use 0.0, so a stock
        // row exists for them while their own bucket holds nothing yet.
        if (start >= 0)
            QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock(batch_id,warehouse_id,branch_id,qty_good) "
                                        "VALUES(?,?,?,?)"),
                         {m_batch, m_whDhaka, m_dhaka, start}));
        // The item-level log is compared as a difference, so entries that were there before the
        // write do not affect the result.
        const int mirrorsBefore = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        Probe e(db());
        {
            // The block ends before the tables are read. A refused write is not committed, so
            // leaving the scope rolls it back and the checks below see the final state.
            Probe::Sp sp(e);
            QVERIFY(sp.ok());
            const bool ok = e.add(m_batch, m_whDhaka, delta, bucket, guard);
            QCOMPARE(ok, error.isEmpty());
            if (ok)
                QVERIFY(sp.commit());
            else
                QCOMPARE(e.lastError(), error);
        }
        // An unknown bucket has no column. For "Good" the check falls back to qty_good, where a
        // mistaken write would most likely land, and expects the untouched 10.
        const QString column = Pharmacy::bucketCol(bucket).isEmpty() ? QStringLiteral("qty_good")
                                                                       : Pharmacy::bucketCol(bucket);
        QCOMPARE(qty(m_batch, m_whDhaka, column), after);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), movement.isNull() ? 0 : 1);
        if (!movement.isNull())
            QCOMPARE(scalar(QStringLiteral("SELECT qty_delta FROM medicine_batch_movements")).toDouble(),
                     movement.toDouble());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")) - mirrorsBefore, mirrors);
        // The depth must return to 0 after a rollback just as after a commit, otherwise the next
        // savepoint would be opened as a nested one.
        QCOMPARE(e.savepointDepth(), 0);
    }

    // What one movement row holds, and its mirror in the item-level log.
    void movementRowAndMirror()
    {
        Probe e(db());
        e.setDeviceId(QStringLiteral("POS-7"));
        e.setUser(QStringLiteral("rina"));
        {
            Probe::Sp sp(e);
            // The purchase supplies its own movement uuid and time, and both must be stored as
            // given. The sale below leaves them out, so the engine has to fill them in. The costs
            // also test rounding: 1.23456 is stored as 1.2346, and the sale price 3.999999 as 4.0.
            QVERIFY(e.applyDelta(m_batch, m_whDhaka, QStringLiteral("good"), 6, QStringLiteral("PURCHASE"), 1.23456,
                                 0, QStringLiteral("PURCHASE"), QStringLiteral("PUR-9"), QString(), true,
                                 QStringLiteral("mv-1"), QStringLiteral("2026-05-01 10:00:00")));
            QVERIFY(e.applyDelta(m_batch, m_whDhaka, QStringLiteral("good"), -2, QStringLiteral("SALE"), 1.5, 3.999999,
                                 QStringLiteral("SALE"), QStringLiteral("INV-1"), QString(), true));
            QVERIFY(sp.commit());
        }
        const QVariantMap first = row(QStringLiteral("SELECT * FROM medicine_batch_movements WHERE movement_uuid='mv-1'"));
        QCOMPARE(first.value("batch_id").toLongLong(), m_batch);
        QCOMPARE(first.value("item_id").toInt(), m_item);
        QCOMPARE(first.value("warehouse_id").toInt(), m_whDhaka);
        QCOMPARE(first.value("branch_id").toInt(), m_dhaka);
        QCOMPARE(first.value("unit_cost").toDouble(), 1.2346);
        QCOMPARE(first.value("device_id").toString(), QStringLiteral("POS-7"));
        QCOMPARE(first.value("created_by").toString(), QStringLiteral("rina"));
        QCOMPARE(first.value("created_at").toString(), QStringLiteral("2026-05-01 10:00:00"));
        // An empty note is stored as NULL and not as an empty string, so queries for movements
        // without a note must test for NULL.
        QVERIFY(first.value("note").isNull());
        const QVariantMap sale = row(QStringLiteral("SELECT * FROM medicine_batch_movements WHERE movement_type='SALE'"));
        // 36 characters is a uuid in its usual hyphenated form without the surrounding braces,
        // which would make it 38.
        QCOMPARE(sale.value("movement_uuid").toString().size(), 36);
        QCOMPARE(sale.value("unit_price").toDouble(), 4.0);
        QVERIFY(!sale.value("created_at").toString().isEmpty());

        // The mirror carries no movement uuid to look for here. Its note starts with the movement
        // type, which is enough to tell the sale from the purchase.
        const QVariantMap mirror = row(QStringLiteral("SELECT * FROM stock_movements WHERE note LIKE 'SALE |%'"));
        QCOMPARE(mirror.value("item_id").toInt(), m_item);
        // The log states the direction twice: the quantity keeps its sign, and the movement column
        // says OUT as well. Code that reads both must not negate the quantity a second time.
        QCOMPARE(mirror.value("qty").toDouble(), -2.0);
        QCOMPARE(mirror.value("movement").toString(), QStringLiteral("OUT"));
        QCOMPARE(mirror.value("note").toString(), QStringLiteral("SALE | Batch B1 | SALE INV-1"));
        // These two columns are checked only where the log table has them; row() returns just the
        // columns that exist.
        if (mirror.contains("warehouse_id"))
            QCOMPARE(mirror.value("warehouse_id").toInt(), m_whDhaka);
        if (mirror.contains("branch_id"))
            QCOMPARE(mirror.value("branch_id").toInt(), m_dhaka);
        QCOMPARE(scalar(QStringLiteral("SELECT movement FROM stock_movements WHERE note LIKE 'PURCHASE |%'")).toString(),
                 QStringLiteral("IN"));
    }

    // Three conditions must hold together for a mirror: the good bucket, a type other than the two
    // transfers, and the log switched on. The first row meets them all and each later row breaks
    // exactly one.
    void mirrorOnlyForGoodStockLeavingOrEntering_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<bool>("legacyLog");
        QTest::addColumn<bool>("mirrored");
        QTest::newRow("sale") << "SALE" << "good" << true << true;
        QTest::newRow("transfer out") << "TRANSFER_OUT" << "good" << true << false;
        QTest::newRow("transfer in") << "TRANSFER_IN" << "good" << true << false;
        QTest::newRow("damaged bucket") << "DAMAGE" << "damaged" << true << false;
        QTest::newRow("log switched off") << "SALE" << "good" << false << false;
    }
    void mirrorOnlyForGoodStockLeavingOrEntering()
    {
        QFETCH(QString, type);
        QFETCH(QString, bucket);
        QFETCH(bool, legacyLog);
        QFETCH(bool, mirrored);
        // Counted before the write because the expected result is one more entry or none, whatever
        // the log already holds.
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        Probe e(db());
        e.setLegacyMovementLog(legacyLog);
        // The change is +1 for every type, even for a sale, so only type, bucket and switch can
        // explain a missing mirror. The sign is not checked against the type.
        QVERIFY2(e.applyDelta(m_batch, m_whDhaka, bucket, 1, type, 1, 1, type, QStringLiteral("R-1"), QString(), true),
                 qPrintable(e.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")) - before, mirrored ? 1 : 0);
    }

    // Writes outside the current, accessible branch, into a warehouse not in use or for an
    // item the branch does not carry are refused by the engine itself.
    void refusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        // Eight situations share this one text, so the message does not tell a caller which
        // condition failed. The last four rows have texts of their own.
        const QString branchRule = QStringLiteral("Pharmacy stock write requires an assigned product and authorized branch");
        QTest::newRow("All Branches mode") << "allBranches" << branchRule;
        QTest::newRow("another branch's warehouse") << "otherWarehouse" << branchRule;
        QTest::newRow("item not assigned to the branch") << "notAssigned" << branchRule;
        QTest::newRow("warehouse not in use") << "inactiveWarehouse" << branchRule;
        QTest::newRow("branch inactive") << "inactiveBranch" << branchRule;
        QTest::newRow("branch deleted") << "deletedBranch" << branchRule;
        // The situation is made by setting the warehouse's own branch_id to 0; the selected branch
        // stays Dhaka.
        QTest::newRow("no branch selected") << "noBranch" << branchRule;
        QTest::newRow("remote owner differs") << "remoteOther" << branchRule;
        QTest::newRow("no warehouse") << "noWarehouse" << "Warehouse is required";
        QTest::newRow("no such batch") << "noBatch" << "Batch not found";
        QTest::newRow("negative cost") << "negativeCost" << "Stock movement requires a valid branch valuation";
        QTest::newRow("price not a number") << "nanPrice" << "Stock movement requires a valid branch valuation";
    }
    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        // These values describe a write that would be accepted. Each situation below changes one
        // of them, or one stored row, so the refusal can have only that cause. A remote owner of 0
        // means a local write, which is bound to the selected branch.
        qint64 batch = m_batch;
        int wh = m_whDhaka;
        double cost = 1;
        double price = 1;
        int remote = 0;
        if (situation == "allBranches")
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        else if (situation == "otherWarehouse")
            wh = m_whCtg;
        else if (situation == "notAssigned")
            batch = addBatch(m_loose, QStringLiteral("S1"));
        else if (situation == "inactiveWarehouse")
            QVERIFY(exec(QStringLiteral("UPDATE warehouses SET is_active=0 WHERE id=?"), {m_whDhaka}));
        else if (situation == "inactiveBranch")
            QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_dhaka}));
        else if (situation == "deletedBranch")
            QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2026-01-01 09:00:00' WHERE id=?"), {m_dhaka}));
        else if (situation == "noBranch")
            QVERIFY(exec(QStringLiteral("UPDATE warehouses SET branch_id=0 WHERE id=?"), {m_whDhaka}));
        else if (situation == "remoteOther")
            remote = m_ctg;
        else if (situation == "noWarehouse")
            wh = 0;
        else if (situation == "noBatch")
            batch = 9999;
        else if (situation == "negativeCost")
            cost = -0.01;
        else if (situation == "nanPrice")
            price = std::nan("");

        Probe e(db());
        PharmacySyncHolder sync;
        // The hook is connected so that a record queued by a refused write could appear in the
        // outbox counted below.
        e.setSyncHook(sync.sync.hook());
        {
            Probe::Sp sp(e);
            QVERIFY(!e.applyDelta(batch, wh, QStringLiteral("good"), 5, QStringLiteral("ADJUSTMENT"), cost, price,
                                  QStringLiteral("ADJUSTMENT"), QString(), QString(), true, QString(), QString(), true,
                                  remote));
            QCOMPARE(e.lastError(), error);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM batch_warehouse_stock")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 0);
    }

    // A movement applied from another device depends on the owning branch and the item's
    // assignment there, not on what this device has selected.
    void remoteWriteIgnoresTheSelection()
    {
        // This mode refuses a local write, as the refusals test shows, so the success below comes
        // from naming the owning branch in the last argument.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        Probe e(db());
        QVERIFY2(e.applyDelta(m_batch, m_whDhaka, QStringLiteral("good"), 5, QStringLiteral("PURCHASE"), 1, 1,
                              QStringLiteral("PURCHASE"), QStringLiteral("P-1"), QString(), true, QString(), QString(),
                              false, m_dhaka),
                 qPrintable(e.lastError()));
        // Chittagong owns this warehouse, but the item is not assigned there yet. The same call
        // succeeds after the assignment, which singles out the assignment as the reason.
        QVERIFY(!e.applyDelta(m_batch, m_whCtg, QStringLiteral("good"), 5, QStringLiteral("PURCHASE"), 1, 1,
                              QStringLiteral("PURCHASE"), QStringLiteral("P-1"), QString(), true, QString(), QString(),
                              false, m_ctg));
        QVERIFY(assignItem(m_item, m_ctg));
        QVERIFY2(e.applyDelta(m_batch, m_whCtg, QStringLiteral("good"), 5, QStringLiteral("PURCHASE"), 1, 1,
                              QStringLiteral("PURCHASE"), QStringLiteral("P-1"), QString(), true, QString(), QString(),
                              false, m_ctg),
                 qPrintable(e.lastError()));
        // Exactly 5 shows that the refused first attempt left nothing behind to be added to.
        QCOMPARE(qty(m_batch, m_whCtg, QStringLiteral("qty_good")), 5.0);
    }

    // The stock row of a batch in a warehouse belongs to one branch; a write under another
    // branch finds no row of its own.
    void stockRowOfAnotherBranch()
    {
        // Plants a row that init() would not produce: Dhaka's warehouse with its stock owned by
        // Chittagong.
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock(batch_id,warehouse_id,branch_id,qty_good) "
                                    "VALUES(?,?,?,5)"),
                     {m_batch, m_whDhaka, m_ctg}));
        Probe e(db());
        // The two directions fail at different points. Adding 1 passes the stock guard and then
        // meets the foreign row. Taking 1 is stopped by the guard, because the 5 units belong to
        // another branch and count as 0 for Dhaka.
        QVERIFY(!e.add(m_batch, m_whDhaka, 1));
        QCOMPARE(e.lastError(), QStringLiteral("Batch stock ownership does not match the warehouse branch"));
        QVERIFY(!e.add(m_batch, m_whDhaka, -1));
        QCOMPARE(e.lastError(), QStringLiteral("Insufficient stock in batch B1 (good)"));
        // qty() does not filter by branch, so it sees the foreign row and confirms its 5 units are
        // intact.
        QCOMPARE(qty(m_batch, m_whDhaka, QStringLiteral("qty_good")), 5.0);
    }

    // A movement identity is used once; the savepoint undoes the stock change the refused
    // second write had already made.
    void movementIdentityUsedOnce()
    {
        // The first block commits 4 units under mv-7. The second would bring the stock to 7 before
        // the movement insert hits the unique key, so without the savepoint the stock would stay 3
        // too high with no movement to explain it.
        Probe e(db());
        {
            Probe::Sp sp(e);
            QVERIFY(e.add(m_batch, m_whDhaka, 4, QStringLiteral("good"), true, QStringLiteral("mv-7")));
            QVERIFY(sp.commit());
        }
        {
            Probe::Sp sp(e);
            QVERIFY(!e.add(m_batch, m_whDhaka, 3, QStringLiteral("good"), true, QStringLiteral("mv-7")));
            // The text comes from the database constraint, not from a check in advance, so only
            // the word UNIQUE is looked for.
            QVERIFY2(e.lastError().contains(QStringLiteral("UNIQUE")), qPrintable(e.lastError()));
        }
        QCOMPARE(qty(m_batch, m_whDhaka, QStringLiteral("qty_good")), 4.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), 1);
        // The failure text stays after later successes.
        QVERIFY(e.add(m_batch, m_whDhaka, 1));
        // A caller must therefore look at the return value first and read lastError() only after a
        // failure; text in it does not mean the latest call failed.
        QVERIFY(e.lastError().contains(QStringLiteral("UNIQUE")));
    }

    // Follows one outer savepoint with two inner ones in turn: 5 is added outside, 3 is added and
    // rolled back, then 1 is added and kept, which gives 6 units and two movements.
    void nestedSavepoints()
    {
        Probe e(db());
        {
            Probe::Sp outer(e);
            // The name is built from the current depth, so it is free again once a savepoint
            // closes; the second inner one below is ph_sp2 as well.
            QCOMPARE(outer.name(), QStringLiteral("ph_sp1"));
            QVERIFY(e.add(m_batch, m_whDhaka, 5));
            {
                Probe::Sp inner(e);
                QCOMPARE(inner.name(), QStringLiteral("ph_sp2"));
                QCOMPARE(e.savepointDepth(), 2);
                QVERIFY(e.add(m_batch, m_whDhaka, 3));
            }
            QCOMPARE(e.savepointDepth(), 1);
            // The inner block ended without a commit, so its 3 units are gone while the 5 of the
            // still open outer savepoint remain.
            QCOMPARE(qty(m_batch, m_whDhaka, QStringLiteral("qty_good")), 5.0);
            {
                Probe::Sp inner(e);
                QCOMPARE(inner.name(), QStringLiteral("ph_sp2"));
                QVERIFY(e.add(m_batch, m_whDhaka, 1));
                QVERIFY(inner.commit());
                // A second commit reports success and changes nothing; the outer savepoint can
                // still be committed afterwards.
                QVERIFY(inner.commit());
            }
            QVERIFY(outer.commit());
        }
        QCOMPARE(e.savepointDepth(), 0);
        QCOMPARE(qty(m_batch, m_whDhaka, QStringLiteral("qty_good")), 6.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), 2);
        // The engine's depth and the transaction guard's depth are separate counts, and both must
        // be back at 0.
        QCOMPARE(TransactionGuard::depth(db()), 0);
    }

    // A write that fails inside the engine's savepoint takes every record it queued with it,
    // whether the savepoint stands alone or joins a document's transaction.
    void failedWriteLeavesNoOutboxRow_data()
    {
        QTest::addColumn<bool>("insideDocument");
        QTest::newRow("on its own") << false;
        QTest::newRow("inside a document's transaction") << true;
    }
    // Runs the same failure twice, once with the engine's savepoint alone and once inside an open
    // transaction. The engine must undo its own work in both cases without ending the surrounding
    // document.
    void failedWriteLeavesNoOutboxRow()
    {
        QFETCH(bool, insideDocument);
        PharmacySyncHolder sync;
        Probe e(db());
        e.setSyncHook(sync.sync.hook());
        // Held by a pointer because it is opened only in one of the two cases and must outlive the
        // savepoint block below.
        std::unique_ptr<TransactionGuard> document;
        if (insideDocument) {
            document = std::make_unique<TransactionGuard>(db());
            QVERIFY(document->isActive());
            QVERIFY(exec(QStringLiteral("INSERT INTO settings(key,value) VALUES('doc_marker','1')")));
        }
        {
            Probe::Sp sp(e);
            QVERIFY(sp.ok());
            // The name is the same in both cases: the engine counts only its own savepoints, not
            // the transaction around them.
            QCOMPARE(sp.name(), QStringLiteral("ph_sp1"));
            QVERIFY(e.add(m_batch, m_whDhaka, 5));
            // The accepted first write has already queued its movement. This makes the later count
            // of 0 meaningful, since the record existed and was taken back.
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 1);
            QVERIFY(!e.add(m_batch, m_whDhaka, -100));
            QCOMPARE(e.lastError(), QStringLiteral("Insufficient stock in batch B1 (good)"));
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), 0);
        QCOMPARE(qty(m_batch, m_whDhaka, QStringLiteral("qty_good")), 0.0);
        if (insideDocument) {
            // The document can still be committed after the inner rollback, and its marker
            // survives although the stock write does not.
            QVERIFY(document->commit());
            QCOMPARE(setting(QStringLiteral("doc_marker")), QStringLiteral("1"));
        }
        {
            // The same engine goes on working after the failure; the single pending record is the
            // movement of these 2 units.
            Probe::Sp sp(e);
            QVERIFY(e.add(m_batch, m_whDhaka, 2));
            QVERIFY(sp.commit());
        }
        QCOMPARE(sync.sync.pendingCount(), 1);
    }

    // A record that cannot be queued fails the write, so no stock change stands unreplicated.
    void queueFailureFailsTheWrite_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("prefix");
        // Queueing either inserts a new outbox row or updates one that is still waiting. The two
        // rows block one path each, which is why their triggers and message prefixes differ.
        QTest::newRow("movement cannot be queued")
            << "movement" << "CREATE TRIGGER no_queue BEFORE INSERT ON pharmacy_outbox BEGIN SELECT RAISE(ABORT,'outbox is full'); END"
            << "Could not enqueue pharmacy sync record: ";
        QTest::newRow("waiting batch cannot be updated")
            << "batch" << "CREATE TRIGGER no_queue BEFORE UPDATE ON pharmacy_outbox BEGIN SELECT RAISE(ABORT,'outbox is full'); END"
            << "Could not update pending pharmacy sync record: ";
    }
    void queueFailureFailsTheWrite()
    {
        QFETCH(QString, what);
        QFETCH(QString, trigger);
        QFETCH(QString, prefix);
        PharmacySyncHolder sync;
        Probe e(db());
        e.setSyncHook(sync.sync.hook());
        const QString uuid = scalar(QStringLiteral("SELECT uuid FROM medicine_batches WHERE id=?"), {m_batch}).toString();
        // Puts a waiting record for the batch into the outbox first. emitBatch() then has a row to
        // update, while a movement has its own key and needs an insert. It must come before the
        // trigger, which would otherwise block this call too.
        QVERIFY(sync.sync.enqueue(QStringLiteral("medicine_batch"), uuid, {{QStringLiteral("status"), QStringLiteral("Active")}}));
        QVERIFY(exec(trigger));
        // The failure is also logged as a warning. Qt Test fails the case if no matching message
        // appears, so this line is a check as well as a filter.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String("^Could not ")));
        const int mirrorsBefore = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
        {
            Probe::Sp sp(e);
            const bool ok = what == "movement" ? e.add(m_batch, m_whDhaka, 5) : e.emitBatch(m_batch);
            QVERIFY(!ok);
            QVERIFY2(e.lastError().startsWith(prefix), qPrintable(e.lastError()));
            QVERIFY2(e.lastError().contains(QStringLiteral("outbox is full")), qPrintable(e.lastError()));
        }
        // The one remaining row is the record queued at the start; stock, movement and mirror are
        // all rolled back.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM batch_warehouse_stock")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), mirrorsBefore);
    }

    // Changes of one record before a push leave one waiting row with the newest payload in
    // the first row's place; a record already sent is queued anew.
    void waitingRecordIsReplacedInPlace()
    {
        PharmacySyncHolder sync;
        Probe e(db());
        e.setSyncHook(sync.sync.hook());
        QVERIFY(e.emitBatch(m_batch));
        // Only one row exists at this point, so the highest id is the id of the waiting record
        // whose place must be kept.
        const int first = count(QStringLiteral("SELECT MAX(id) FROM pharmacy_outbox"));
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET status='Quarantine' WHERE id=?"), {m_batch}));
        QVERIFY(e.emitBatch(m_batch));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 1);
        QCOMPARE(count(QStringLiteral("SELECT id FROM pharmacy_outbox")), first);
        QCOMPARE(payload(first).value("status").toString(), QStringLiteral("Quarantine"));
        QCOMPARE(sync.sync.pendingCount(), 1);

        // Stands in for a completed push. A sent record is no longer rewritten, so the next change
        // must get a row of its own.
        QVERIFY(exec(QStringLiteral("UPDATE pharmacy_outbox SET status='sent'")));
        QCOMPARE(sync.sync.pendingCount(), 0);
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET status='Active' WHERE id=?"), {m_batch}));
        QVERIFY(e.emitBatch(m_batch));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 2);
        // The sent row still holds Quarantine although the batch is Active again; the new status
        // is only in the second row.
        QCOMPARE(payload(first).value("status").toString(), QStringLiteral("Quarantine"));
        QCOMPARE(sync.sync.pendingCount(), 1);

        const QString key = payload(first).value("uuid").toString();
        // Uses the batch's key under another record type. It gets a third row instead of replacing
        // the pending batch record, so a waiting record is identified by type and key together.
        QVERIFY(sync.sync.enqueue(QStringLiteral("medicine_detail"), key, {{QStringLiteral("item_sku"), key}}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_key=?"), {key}), 3);

        QString err;
        // Repeating the table setup must not merge or drop queued rows, even where one key occurs
        // several times.
        QVERIFY(Pharmacy::PharmacySync::ensureTables(db(), &err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 3);
    }

    void counters()
    {
        PharmacySyncHolder sync;
        // The number of tries makes no difference to the count: a record never retried and one
        // tried 7 times are both deferred.
        QVERIFY(exec(QStringLiteral("INSERT INTO pharmacy_inbox_deferred(record_type,record_key,payload,tries) VALUES "
                                    "('medicine_batch','a','{}',0), ('medicine_batch','b','{}',7)")));
        // The status is compared with its case. Of Open, Resolved and open only one counts, so
        // code that writes conflicts must keep the exact spelling.
        QVERIFY(exec(QStringLiteral("INSERT INTO pharmacy_stock_conflicts(uuid,status) VALUES ('c1','Open'), "
                                    "('c2','Resolved'), ('c3','open')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO pharmacy_outbox(record_type,record_key,payload,status) VALUES "
                                    "('medicine_batch','a','{}','pending'), ('medicine_batch','b','{}','sent')")));
        QCOMPARE(sync.sync.deferredCount(), 2);
        QCOMPARE(sync.sync.openConflicts(), 1);
        QCOMPARE(sync.sync.pendingCount(), 1);
        QVERIFY(exec(QStringLiteral("DROP TABLE pharmacy_inbox_deferred")));
        // A missing table is reported as 0, so this count alone cannot tell an empty queue from
        // one that cannot be read.
        QCOMPARE(sync.sync.deferredCount(), 0);
    }

    // A movement travels without local ids: item by SKU, warehouse by code, branch by uuid,
    // with a snapshot of its batch.
    void movementWireForm()
    {
        PharmacySyncHolder sync;
        Probe e(db());
        e.setSyncHook(sync.sync.hook());
        e.setDeviceId(QStringLiteral("POS-7"));
        {
            Probe::Sp sp(e);
            QVERIFY(e.add(m_batch, m_whDhaka, 1.23456));
            QVERIFY(sp.commit());
        }
        const QString raw = scalar(QStringLiteral("SELECT payload FROM pharmacy_outbox")).toString();
        // The payload is compact JSON, without a space after the colons.
        QVERIFY(!raw.contains(QStringLiteral(": ")));
        // The helper passes an empty reference id; it travels as an explicit null, neither left
        // out nor sent as an empty string.
        QVERIFY(raw.contains(QStringLiteral("\"ref_id\":null")));
        const QVariantMap p = Pharmacy::fromJson(raw.toUtf8());
        // A QVariantMap keeps its keys sorted, so this alphabetical list is the complete set. A
        // new field, or a local id slipping into the payload, makes the comparison fail and the
        // list has to be changed on purpose.
        QCOMPARE(QStringList(p.keys()),
                 QStringList({"batch", "batch_uuid", "branch_uuid", "bucket", "created_at", "device_id", "item_sku",
                              "ledger_at", "movement_type", "movement_uuid", "note", "qty_delta", "ref_id", "ref_type", "unit_cost", "unit_price",
                              "warehouse_code"}));
        QCOMPARE(p.value("movement_uuid").toString(),
                 scalar(QStringLiteral("SELECT movement_uuid FROM medicine_batch_movements")).toString());
        QCOMPARE(scalar(QStringLiteral("SELECT record_key FROM pharmacy_outbox")).toString(),
                 p.value("movement_uuid").toString());
        QCOMPARE(p.value("item_sku").toString(), sku(m_item));
        QCOMPARE(p.value("warehouse_code").toString(), QStringLiteral("W-DHK"));
        QCOMPARE(p.value("branch_uuid").toString(),
                 scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {m_dhaka}).toString());
        // The receiver gets the rounded 1.2346 that the ledger stored, not the 1.23456 passed in,
        // so both sides add up the same figures.
        QCOMPARE(p.value("qty_delta").toDouble(), 1.2346);
        QCOMPARE(p.value("device_id").toString(), QStringLiteral("POS-7"));
        const QVariantMap batch = p.value("batch").toMap();
        QCOMPARE(QStringList(batch.keys()),
                 QStringList({"batch_no", "branch_prices", "expiry_date", "item_sku", "mfg_date", "mrp", "notes",
                              "purchase_price", "status", "uuid"}));
        QCOMPARE(batch.value("uuid").toString(), p.value("batch_uuid").toString());
        // Without any branch price the list is empty but the key is still present.
        QCOMPARE(batch.value("branch_prices").toList().size(), 0);
        QVERIFY(batch.value("mfg_date").isNull());
    }

    void batchWireForm()
    {
        PharmacySyncHolder sync;
        Probe e(db());
        e.setSyncHook(sync.sync.hook());
        // An invalid QVariant means that no price is given. On a new row there is no earlier value
        // to keep, so the mrp travels as null while the cost is 2.0.
        QVERIFY(e.setBatchBranchPrices(m_batch, m_dhaka, 2.0, QVariant()));
        QVERIFY(e.emitBatch(m_batch));
        const QVariantMap p = payload(count(QStringLiteral("SELECT MAX(id) FROM pharmacy_outbox")));
        QVERIFY(!p.contains("id"));
        QVERIFY(!p.contains("item_id"));
        QCOMPARE(p.value("item_sku").toString(), sku(m_item));
        QCOMPARE(p.value("batch_no").toString(), QStringLiteral("B1"));
        QVERIFY(p.value("mfg_date").isNull());
        const QVariantList prices = p.value("branch_prices").toList();
        QCOMPARE(prices.size(), 1);
        const QVariantMap price = prices.first().toMap();
        // The price names its branch by uuid, since a branch id is only valid in the local
        // database.
        QCOMPARE(QStringList(price.keys()), QStringList({"branch_uuid", "mrp", "purchase_price", "updated_at"}));
        QCOMPARE(price.value("purchase_price").toDouble(), 2.0);
        QVERIFY(price.value("mrp").isNull());
        // The outbox key of a batch is its uuid, the same value the payload carries.
        QCOMPARE(scalar(QStringLiteral("SELECT record_type || '/' || record_key FROM pharmacy_outbox")).toString(),
                 QStringLiteral("medicine_batch/") + p.value("uuid").toString());
    }

    void wireFormWithoutLocalAnchors()
    {
        PharmacySyncHolder sync;
        // For an item that does not exist the SKU is an empty string and not null. The two are
        // easily confused because both compare equal to QString(), hence the separate check below.
        const QVariantMap batch = sync.sync.toWire(QStringLiteral("medicine_batch"),
                                                   {{QStringLiteral("id"), 5}, {QStringLiteral("item_id"), 9999}});
        QCOMPARE(batch.value("item_sku").toString(), QString());
        QVERIFY(!batch.value("item_sku").isNull());

        // The warehouse and the branch uuid still match, but with the branch inactive the
        // warehouse is no longer found for it.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_dhaka}));
        const QString branchUuid =
            scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {m_dhaka}).toString();
        QTest::ignoreMessage(QtWarningMsg,
                             "Pharmacy movement has no matching branch-owned warehouse mv-9");
        const QVariantMap movement = sync.sync.toWire(
            QStringLiteral("medicine_batch_movement"),
            {{QStringLiteral("movement_uuid"), QStringLiteral("mv-9")}, {QStringLiteral("item_id"), m_item},
             {QStringLiteral("warehouse_id"), m_whDhaka}, {QStringLiteral("branch_uuid"), branchUuid},
             {QStringLiteral("batch_uuid"), QStringLiteral("no-such-batch")}});
        // The conversion does not stop when the warehouse is not found: it logs a warning and
        // sends an empty code, with the key still in place.
        QCOMPARE(movement.value("warehouse_code").toString(), QString());
        QVERIFY(movement.contains("warehouse_code"));
        // An unknown batch uuid gives an empty snapshot instead of an error.
        QVERIFY(movement.value("batch").toMap().isEmpty());
        QVERIFY(!movement.contains("item_id") && !movement.contains("warehouse_id"));

        // This record type passes through unchanged, so even a key named id, which is removed from
        // a batch, stays in.
        const QVariantMap master = {{QStringLiteral("kind"), QStringLiteral("generic")},
                                    {QStringLiteral("id"), 3}};
        QCOMPARE(sync.sync.toWire(QStringLiteral("medicine_master"), master), master);
    }

    // Whatever is not a JSON object gives an empty map, so a caller cannot tell malformed text
    // from an empty object. A null value still counts as a key, hence 2 in the last row.
    void jsonText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("keys");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("malformed") << QByteArray("{\"a\":") << 0;
        QTest::newRow("array") << QByteArray("[1,2]") << 0;
        QTest::newRow("object") << QByteArray("{\"a\":1,\"b\":null}") << 2;
    }
    void jsonText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, keys);
        QCOMPARE(Pharmacy::fromJson(text).size(), keys);
    }

    void branchValuation_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("branch"); // 1: Dhaka, 2: Chittagong
        QTest::addColumn<QString>("column");
        QTest::addColumn<double>("value"); // NaN: none
        QTest::addColumn<QString>("error");
        // NaN is also what batchPrice() returns when it has no value, so the table can use it to
        // mean that none is expected.
        const double none = std::nan("");
        const QString shared = QStringLiteral("This shared batch has no branch-specific valuation");
        QTest::newRow("own batch, own cost") << "dhakaStock" << 1 << "purchase_price" << 2.5 << "";
        QTest::newRow("own batch, own MRP") << "dhakaStock" << 1 << "mrp" << 4.0 << "";
        // Dhaka holds stock of the batch, so its general price is no longer lent to a branch with
        // neither stock nor a price of its own.
        QTest::newRow("batch stocked elsewhere") << "dhakaStock" << 2 << "purchase_price" << none << shared;
        QTest::newRow("branch's own price") << "ctgPrice" << 2 << "purchase_price" << 3.0 << "";
        // A price set by another branch has the same effect as stock there: Dhaka now gets no
        // value, although the batch itself carries a cost of 2.5.
        QTest::newRow("batch priced elsewhere") << "ctgPrice" << 1 << "purchase_price" << none << shared;
        // No branch has stock or a price here, so the batch's own mrp of 4 applies to any branch
        // that asks.
        QTest::newRow("unused batch") << "" << 2 << "mrp" << 4.0 << "";
        QTest::newRow("not a valuation column") << "" << 1 << "qty_good" << none << "Invalid batch valuation column";
        QTest::newRow("no such batch") << "noBatch" << 1 << "mrp" << none
                                       << "Batch not found while reading branch valuation";
    }
    void branchValuation()
    {
        QFETCH(QString, situation);
        QFETCH(int, branch);
        QFETCH(QString, column);
        QFETCH(double, value);
        QFETCH(QString, error);
        qint64 batch = m_batch;
        if (situation == "dhakaStock")
            QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock(batch_id,warehouse_id,branch_id,qty_good) "
                                        "VALUES(?,?,?,3)"),
                         {m_batch, m_whDhaka, m_dhaka}));
        Probe e(db());
        if (situation == "ctgPrice")
            QVERIFY(e.setBatchBranchPrices(m_batch, m_ctg, 3.0, 5.0));
        if (situation == "noBatch")
            batch = 9999;
        // The result must be tested with isnan, because NaN compares unequal to everything, itself
        // included.
        const double price = e.batchPrice(batch, branch == 1 ? m_dhaka : m_ctg, column);
        if (std::isnan(value)) {
            QVERIFY(std::isnan(price));
            QCOMPARE(e.lastError(), error);
            // The reason reaches the ledger write that was given no valuation.
            QVERIFY(!e.applyDelta(m_batch, m_whDhaka, QStringLiteral("good"), 1, QStringLiteral("SALE"), price, 1,
                                  QStringLiteral("SALE"), QStringLiteral("INV-1"), QString(), true));
            // The refusals test gets the general valuation text for a NaN price on a fresh engine.
            // Here the more precise reason left by batchPrice() is kept, so the two calls must use
            // the same engine for the user to see it.
            QCOMPARE(e.lastError(), error);
        } else {
            QCOMPARE(price, value);
        }
    }

    void branchPricesKeepWhatIsNotGiven()
    {
        Probe e(db());
        QVERIFY(e.setBatchBranchPrices(m_batch, m_ctg, 3.0, 5.0));
        // The cost is not given and stays 3.0, while the mrp changes from 5.0 to 6.0. The final
        // count of one row shows that this was an update and that the two refused calls added
        // nothing.
        QVERIFY(e.setBatchBranchPrices(m_batch, m_ctg, QVariant(), 6.0));
        QCOMPARE(e.batchPrice(m_batch, m_ctg, QStringLiteral("purchase_price")), 3.0);
        QCOMPARE(e.batchPrice(m_batch, m_ctg, QStringLiteral("mrp")), 6.0);
        QVERIFY(!e.setBatchBranchPrices(m_batch, 0, 1.0, 1.0));
        QCOMPARE(e.lastError(), QStringLiteral("Batch valuation requires a valid branch"));
        QVERIFY(!e.setBatchBranchPrices(0, m_ctg, 1.0, 1.0));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_branch_prices")), 1);
    }

    void batchIdentityOfItems()
    {
        Probe e(db());
        // The batch number is trimmed and its case ignored, so " b1 " and "B1" name the same
        // batch. The item enters through its SKU in lower case, not through its local id.
        QCOMPARE(e.batchUuidFor(m_item, QStringLiteral(" b1 "), QStringLiteral("2027-01-31")),
                 Pharmacy::batchUuidFromKey(sku(m_item).toLower(), QStringLiteral("B1"), QStringLiteral("2027-01-31")));
        QCOMPARE(e.findBatch(m_item, QStringLiteral(" b1 "), QStringLiteral("2027-01-31")), m_batch);
        // Expiry date and item belong to the identity: the same number with a date one day later,
        // or under another item, is not found and gives 0.
        QCOMPARE(e.findBatch(m_item, QStringLiteral("B1"), QStringLiteral("2027-02-01")), qint64(0));
        QCOMPARE(e.findBatch(m_loose, QStringLiteral("B1"), QStringLiteral("2027-01-31")), qint64(0));

        // Without a SKU the key falls back to the local id in the form id:N. Such a uuid is tied
        // to this database's numbering, and an item that does not exist is treated in the same
        // way.
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku='' WHERE id=?"), {m_loose}));
        QCOMPARE(e.batchUuidFor(m_loose, QStringLiteral("B1"), QStringLiteral("2027-01-31")),
                 Pharmacy::batchUuidFromKey(QStringLiteral("id:%1").arg(m_loose), QStringLiteral("B1"),
                                            QStringLiteral("2027-01-31")));
        QCOMPARE(e.batchUuidFor(9999, QStringLiteral("B1"), QStringLiteral("2027-01-31")),
                 Pharmacy::batchUuidFromKey(QStringLiteral("id:9999"), QStringLiteral("B1"), QStringLiteral("2027-01-31")));
    }

    void expiredOnTheEngineDay_data()
    {
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<bool>("expired");
        // A missing or impossible date counts as expired, so a batch with an unreadable expiry is
        // treated as unusable rather than sellable.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("thirteenth month") << "2026-13-01" << true;
        // The expiry date is the last good day: on 2026-06-01 a batch expiring that day is not
        // expired, and one from the day before is.
        QTest::newRow("today") << "2026-06-01" << false;
        QTest::newRow("yesterday") << "2026-05-31" << true;
        QTest::newRow("tomorrow") << "2026-06-02" << false;
    }
    void expiredOnTheEngineDay()
    {
        QFETCH(QString, expiry);
        QFETCH(bool, expired);
        Probe e(db());
        // Until a day is set the engine uses the system date; fixing it makes the rows independent
        // of when the test runs.
        QCOMPARE(e.today(), QDate::currentDate());
        e.setToday(QDate(2026, 6, 1));
        QCOMPARE(e.today(), QDate(2026, 6, 1));
        QCOMPARE(e.isExpired(expiry), expired);
    }

private:
    // The replication object for one test; its tables exist from init().
    struct PharmacySyncHolder
    {
        // The holder is a local of the test function, so the object behind the hook exists for
        // every write the engine makes there.
        Pharmacy::PharmacySync sync{DatabaseManager::instance().database(), nullptr};
    };

    // Returns the new batch id, or 0 if the insert fails. Every batch gets the expiry 2027-01-31,
    // cost 2.5 and mrp 4, and the identity and valuation tests repeat these figures. The uuid is
    // derived from SKU, number and expiry, so the same item and number always give the same uuid.
    qint64 addBatch(int item, const QString& batchNo)
    {
        const QString expiry = QStringLiteral("2027-01-31");
        if (!exec(QStringLiteral("INSERT INTO medicine_batches(uuid,item_id,batch_no,expiry_date,purchase_price,mrp) "
                                 "VALUES(?,?,?,?,2.5,4)"),
                  {Pharmacy::batchUuidFromKey(sku(item), batchNo, expiry), item, batchNo, expiry}))
            return 0;
        return scalar(QStringLiteral("SELECT MAX(id) FROM medicine_batches")).toLongLong();
    }
    static QString sku(int item) { return scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {item}).toString(); }
    // Returns 0 both for a missing stock row and for an empty bucket, so it cannot tell them
    // apart. The column name is put into the text because SQL parameters can stand only for
    // values, not for names.
    static double qty(qint64 batch, int wh, const QString& column)
    {
        return scalar(QStringLiteral("SELECT COALESCE(SUM(%1),0) FROM batch_warehouse_stock WHERE batch_id=? AND "
                                     "warehouse_id=?")
                          .arg(column),
                      {batch, wh})
            .toDouble();
    }
    // Gives the first result row by column name. A failed query and an empty result both return an
    // empty map, so a wrong query shows up as missing values in the comparisons that follow.
    static QVariantMap row(const QString& sql)
    {
        QSqlQuery q(db());
        QVariantMap m;
        if (q.exec(sql) && q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                m.insert(q.record().fieldName(i), q.value(i));
        }
        return m;
    }
    // An unknown outbox id gives an empty map, since the missing text is parsed as empty JSON.
    static QVariantMap payload(int outboxId)
    {
        return Pharmacy::fromJson(
            scalar(QStringLiteral("SELECT payload FROM pharmacy_outbox WHERE id=?"), {outboxId}).toString().toUtf8());
    }
    static bool hasTable(const char* name)
    {
        return Pharmacy::tableExists(db(), QLatin1String(name));
    }

    std::unique_ptr<TestEnvironment> m_env;
    // These ids belong to the database of the current test and must not be kept across init().
    int m_dhaka = 0;
    int m_ctg = 0;
    int m_item = 0;
    int m_loose = 0;
    int m_whDhaka = 0;
    int m_whCtg = 0;
    qint64 m_batch = 0;
};

// Qt Test finds the private slots through the generated meta-object code. The class is defined in
// this .cpp, so that code has to be included at the end of the file.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyStockEngine)
#include "tst_pharmacystockengine.moc"
