// Pulled configuration, parties, products and stock movements handed to the pull frame
// in-process, as the business-API pull hands them in, and the stock rebuild after a run.

#include "support/testmain.h"
#include "syncfixture.h"

#include "cloud/apiclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "sync/pullapply.h"
#include "sync/pulledstockrebuild.h"
#include "sync/pullframe.h"
#include "sync/syncmanager.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace SyncFixture;

// Hands pulled rows to SyncManager in-process and checks what lands in a fresh local database.
// Tests with movements mostly go in two steps: pull() writes the movement rows and marks what they
// touch, then PullFrame::runFinishedHooks() recomputes stock from the stored movements, so stock
// read between the two is still the old stock. Small sets of marks are worked off before the hook
// returns; large ones run in the background and report through a signal. Branches are named by
// uuid in the rows and by local id in the tables, and m_biz holds the local ids.
class TstPullApplyCore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and around each row of a
    // data-driven one, so no test sees rows left by another.
    void init();
    void cleanup();

    void pulledMovementsGiveSignedBranchStock();
    void warehouseRowsFollowTheirMovementsAndSelectionStays();
    void branchWithoutWarehouseGetsItsMainStore();
    void manyPulledPairsRebuildInTheBackgroundAsAtOnce_data();
    void manyPulledPairsRebuildInTheBackgroundAsAtOnce();
    void variantMovementKeepsGuardRowsAndOneSignRule();
    void movementFindsItsProductThroughTheIndex();
    void pulledMovementKeepsTheDayItWasSent();
    void branchSettingsAndRolesKeepDifferingLocalCopies();
    void partiesMatchByIdentityAndApplyDeletions();
    void productsMatchBySkuAndResolveMasters();
    void shopSettingsAreLimitedToBusinessWideKeys_data();
    void shopSettingsAreLimitedToBusinessWideKeys();

private:
    // Returns the result of the pull: false when a row has to wait or is refused, and then the
    // reason is in lastSyncError(). A row that is skipped or becomes a conflict still gives true.
    bool pull(const QString& type, const QList<QVariantMap>& rows);
    int pullProduct(const QString& sku, int branch);
    // The default branch uuid is that of m_biz.secondBranch. An empty string stands for a movement
    // that names no branch.
    QVariantMap movement(const QString& id, const QString& sku, const QString& kind, double qty,
                         const QString& branchUuid = QStringLiteral("uuid-north")) const;
    double stockOf(const QString& sql, const QVariantList& binds) const;
    QStringList stockRows() const;
    void enableWarehouses();
    QVariant setting(const QString& key) const;

    // Owns the environment the database lives in, so it is made first in init() and released last
    // in cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    // Local branch ids, read again for each test because they belong to that test's database.
    Business m_biz;
};

void TstPullApplyCore::init()
{
    // The environment has to exist before SyncFixture::open() puts the business and its branches
    // in it.
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.secondBranch > 0);
    // Session provider and token are set before SyncManager is initialized. The token sits in a
    // process-wide singleton, which is why cleanup() empties it again.
    SessionInfo::current().provider = QStringLiteral("php_api");
    ApiClient::instance().setToken(QStringLiteral("test-token"));
    QVERIFY(SyncManager::instance().initialize());
    PullApply::installCore();
    // The list is shared by the whole process. Pairs left from an earlier test would name item and
    // branch ids of a database that is gone.
    PullApply::pairsNeedingStockRebuild().clear();
}

void TstPullApplyCore::cleanup()
{
    // The background run is stopped first, while its database is still there; m_env.reset() at the
    // end takes the database away.
    PulledStockRebuild::instance().stop();
    // Both knobs are static and outlive the test. Left as they were, a kill after nine pairs would
    // also cut short a rebuild in a later test.
    PulledStockRebuild::setPairsPerTransaction(0);
    PulledStockRebuild::setStepWatch({});
    ApiClient::instance().setToken(QString());
    m_env.reset();
}

bool TstPullApplyCore::pull(const QString& type, const QList<QVariantMap>& rows)
{
    // The rows go in by pointer, so they must live until the call returns; the reference parameter
    // sees to that.
    return SyncManager::instance().pullRemoteRecords(type, QStringLiteral("biz1"), &rows);
}

int TstPullApplyCore::pullProduct(const QString& sku, int branch)
{
    // A pulled product names its branch by uuid, so the local id is translated first.
    const QString uuid = scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {branch}).toString();
    const QVariantMap row{{QStringLiteral("sku"), sku},
                          {QStringLiteral("name"), QStringLiteral("Product %1").arg(sku)},
                          {QStringLiteral("branch_assignments"),
                           QVariantList{QVariantMap{{QStringLiteral("branch_uuid"), uuid}}}}};
    // 0 is no valid item id, so callers test the result with "> 0" for both a failed pull and a
    // product that was not written.
    if (!pull(QStringLiteral("products"), {row}))
        return 0;
    // count() gives the first column of the first row as a number, so it serves for reading ids as
    // well as for COUNT(*).
    return count(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku});
}

QVariantMap TstPullApplyCore::movement(const QString& id, const QString& sku, const QString& kind, double qty,
                                       const QString& branchUuid) const
{
    // No warehouse, note, time or day is set here; a test that needs one inserts it into the
    // returned map. The quantity is passed on as given, so an OUT of 3 is sent as +3 and the sign
    // is left to the code under test.
    return {{QStringLiteral("firestore_id"), id}, {QStringLiteral("item_sku"), sku},
            {QStringLiteral("movement"), kind},   {QStringLiteral("qty"), qty},
            {QStringLiteral("branch_uuid"), branchUuid}};
}

double TstPullApplyCore::stockOf(const QString& sql, const QVariantList& binds) const
{
    // A NULL quantity converts to 0.0, so a comparison with zero does not tell an empty value from
    // a stored zero.
    return scalar(sql, binds).toDouble();
}

// Every branch and warehouse stock row, as text to compare.
QStringList TstPullApplyCore::stockRows() const
{
    // The order by table tag, item and place makes two lists comparable whatever order the rows
    // were written in. Four decimals keep tiny floating-point differences out of the comparison: 5
    // units of item 4 in branch 2 read "b 4 2 5.0000".
    QStringList rows;
    QSqlQuery q(DatabaseManager::instance().database());
    if (q.exec(QStringLiteral("SELECT 'b', item_id, branch_id, qty FROM item_branch_stock UNION ALL "
                              "SELECT 'w', item_id, warehouse_id, qty FROM item_warehouse_stock ORDER BY 1,2,3"))) {
        while (q.next())
            rows << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                      QString::number(q.value(3).toDouble(), 'f', 4));
    }
    return rows;
}

void TstPullApplyCore::enableWarehouses()
{
    // The setting is written straight to the table, past the code that normally changes it, so
    // PostingReads::forget() has to follow before the new value is relied on. The last check
    // proves the switch is really seen.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('warehouse_enabled','1')")));
    PostingReads::forget();
    QVERIFY(DatabaseManager::instance().isWarehouseEnabled());
}

QVariant TstPullApplyCore::setting(const QString& key) const
{
    return scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key});
}

void TstPullApplyCore::pulledMovementsGiveSignedBranchStock()
{
    const int north = m_biz.secondBranch;
    const int item = pullProduct(QStringLiteral("ABC-1"), north);
    QVERIFY(item > 0);
    const QString branchStock = QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?");

    // One SKU differs only in case; "out" is stored positive and still takes stock away.
    QVERIFY2(pull(QStringLiteral("stock_movements"),
                  {movement(QStringLiteral("m1"), QStringLiteral("ABC-1"), QStringLiteral("IN"), 5),
                   movement(QStringLiteral("m2"), QStringLiteral("abc-1"), QStringLiteral("out"), 3),
                   movement(QStringLiteral("m3"), QStringLiteral("ABC-1"), QStringLiteral("ADJUST"), -1),
                   movement(QStringLiteral("m4"), QStringLiteral("ABC-1"), QStringLiteral("TRANSFER"), 2)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // Four rows on one item id show that "abc-1" found the product "ABC-1" and did not wait as an
    // unknown SKU.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND branch_id=?"), {item, north}), 4);
    QCOMPARE(stockOf(branchStock, {item, north}), 0.0); // the movements alone change no stock
    // The ids are noted as known to the server while the rows are pulled, before any finish hook
    // has run.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM server_known_movements WHERE firestore_id LIKE 'm%'")), 4);

    // The argument tells whether the run was a full re-pull. With false, the stock of the marked
    // pairs alone is recomputed.
    PullFrame::runFinishedHooks(false);
    // 5 in, 3 out, an adjustment of -1 and a transfer of 2 give 5 - 3 - 1 + 2 = 3. IN and OUT take
    // their sign from the kind, while ADJUST and TRANSFER count with the sign they were sent with.
    QCOMPARE(stockOf(branchStock, {item, north}), 3.0);

    // A run that pulled no movement recomputes nothing; a full re-pull recomputes all.
    QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=99 WHERE item_id=? AND branch_id=?"), {item, north}));
    // The run before used up the marks, so the planted 99 survives this one. Any recompute would
    // have turned it back into 3.
    PullFrame::runFinishedHooks(false);
    QCOMPARE(stockOf(branchStock, {item, north}), 99.0);
    PullFrame::runFinishedHooks(true);
    QCOMPARE(stockOf(branchStock, {item, north}), 3.0);

    // A SKU this device lacks waits (also when the name matches another product), and its
    // id is known to come from the server all the same.
    QVariantMap byName = movement(QStringLiteral("m9"), QStringLiteral("NOPE"), QStringLiteral("IN"), 1);
    // The name is that of the product pulled above. It must not serve as a fallback, or stock
    // would be booked on the wrong product.
    byName.insert(QStringLiteral("item_name"), QStringLiteral("Product ABC-1"));
    // One row that cannot be placed makes the whole call report failure.
    QVERIFY(!pull(QStringLiteral("stock_movements"), {byName}));
    QVERIFY(SyncManager::instance().lastSyncError().contains(QLatin1String("is not on this device yet")));
    // The id is recorded although the movement itself is not stored, so the two tables may differ
    // while a product is awaited.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM server_known_movements WHERE firestore_id='m9'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE firestore_id='m9'")), 0);
}

void TstPullApplyCore::warehouseRowsFollowTheirMovementsAndSelectionStays()
{
    const int north = m_biz.secondBranch;
    const int item = pullProduct(QStringLiteral("WH-1"), north);
    QVERIFY(item > 0);
    enableWarehouses();
    // North A is the main warehouse of the branch; movements without a warehouse code are expected
    // there.
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, is_main, is_active, branch_id) VALUES "
                                "('N-A','North A',1,1,?), ('N-B','North B',0,1,?)"),
                 {north, north}));
    const int whA = count(QStringLiteral("SELECT id FROM warehouses WHERE code='N-A'"));
    const int whB = count(QStringLiteral("SELECT id FROM warehouses WHERE code='N-B'"));
    // These settings steer which branch stock is written to. They are put in a known state so that
    // the checks at the end can show the rebuild left them as it found them.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('all_branches_mode','1')")));
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'")));
    // Read before the pull, because the test compares with whatever selection the fixture made and
    // assumes no particular branch.
    const QVariant selected = setting(QStringLiteral("current_branch_id"));

    QVariantMap inA = movement(QStringLiteral("w1"), QStringLiteral("WH-1"), QStringLiteral("IN"), 4);
    inA.insert(QStringLiteral("warehouse_code"), QStringLiteral("N-A"));
    QVariantMap inB = movement(QStringLiteral("w2"), QStringLiteral("WH-1"), QStringLiteral("IN"), 2);
    inB.insert(QStringLiteral("warehouse_code"), QStringLiteral("N-B"));
    // This one carries no warehouse code, unlike the two above.
    const QVariantMap none = movement(QStringLiteral("w3"), QStringLiteral("WH-1"), QStringLiteral("IN"), 1);
    QVERIFY2(pull(QStringLiteral("stock_movements"), {inA, inB, none}), qPrintable(SyncManager::instance().lastSyncError()));
    PullFrame::runFinishedHooks(false);

    const QString warehouseStock = QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?");
    // North A has its own 4 plus the 1 without a warehouse, and North B keeps its 2. The branch
    // total covers both: 5 + 2 = 7.
    QCOMPARE(stockOf(warehouseStock, {item, whA}), 5.0);
    QCOMPARE(stockOf(warehouseStock, {item, whB}), 2.0);
    QCOMPARE(stockOf(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"), {item, north}), 7.0);
    // The user's view must come out of the rebuild unchanged: all-branches mode still on, the same
    // branch selected and no override row left behind.
    QCOMPARE(setting(QStringLiteral("all_branches_mode")).toString(), QStringLiteral("1"));
    QCOMPARE(setting(QStringLiteral("current_branch_id")), selected);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")), 0);
}

void TstPullApplyCore::branchWithoutWarehouseGetsItsMainStore()
{
    const int main = m_biz.mainBranch;
    const int north = m_biz.secondBranch;
    // The product is assigned to the main branch alone, so the assignment to north checked at the
    // end can come from nothing but the pulled stock.
    const int item = pullProduct(QStringLiteral("MS-1"), main);
    QVERIFY(item > 0);
    enableWarehouses();
    // Clears whatever warehouses the branch has, so the rebuild finds nowhere to put the 2 units
    // and has to make a place.
    QVERIFY(exec(QStringLiteral("DELETE FROM warehouses WHERE branch_id=?"), {north}));
    // Untagged rows of a business with branches belong to its main branch.
    QVariantMap untagged = movement(QStringLiteral("u1"), QStringLiteral("MS-1"), QStringLiteral("IN"), 1, QString());
    QVERIFY2(pull(QStringLiteral("stock_movements"),
                  {movement(QStringLiteral("u2"), QStringLiteral("MS-1"), QStringLiteral("IN"), 4, QStringLiteral("uuid-main")),
                   movement(QStringLiteral("u3"), QStringLiteral("MS-1"), QStringLiteral("IN"), 2), untagged}),
             qPrintable(SyncManager::instance().lastSyncError()));
    PullFrame::runFinishedHooks(false);

    const QString branchStock = QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?");
    // 4 tagged for the main branch and 1 untagged give 5; north has its own 2.
    QCOMPARE(stockOf(branchStock, {item, main}), 5.0);
    QCOMPARE(stockOf(branchStock, {item, north}), 2.0);
    // The code is built from the local branch id, so a branch with id 2 gets "B2-MAIN".
    const QString code = QStringLiteral("B%1-MAIN").arg(north);
    // Exactly one row must match in all its fields. A count of 2 would mean the store was made
    // twice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses WHERE code=? AND branch_id=? AND name='Main Store' AND "
                                  "is_main=1 AND is_active=1 AND notes='Auto-created by stock sync'"),
                   {code, north}),
             1);
    // The warehouse was made by the rebuild and its id is unknown here, so the stock is found
    // through its code.
    QCOMPARE(stockOf(QStringLiteral("SELECT s.qty FROM item_warehouse_stock s JOIN warehouses w ON w.id=s.warehouse_id "
                                    "WHERE s.item_id=? AND w.code=?"),
                     {item, code}),
             2.0);
    // The product holds stock in the other branch, so it is assigned there.
    QVERIFY(DatabaseManager::instance().isItemAssignedToBranch(item, north));
}

void TstPullApplyCore::manyPulledPairsRebuildInTheBackgroundAsAtOnce_data()
{
    // "whole" selects the rebuild of all products in place of the marked pairs. "perTransaction"
    // fixes how many pairs go into one transaction, where 0 leaves the cut to time.
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("perTransaction");
    QTest::addColumn<int>("killAfter"); // pairs a run may commit before it is killed (0: never)
    QTest::newRow("marked pairs, by time") << false << 0 << 0;
    // Three transactions of 3 commit 9 pairs and the fourth is stopped. killAfter has to be a
    // multiple of perTransaction, because the test expects exactly pairs - killAfter marks to
    // remain: with 10 in place of 9 there would still be 9 committed.
    QTest::newRow("marked pairs, killed in the fourth transaction") << false << 3 << 9;
    // Stopped in the fourth transaction as well, after 3 * 4 = 12 pairs.
    QTest::newRow("every product after a pull from the start, killed") << true << 4 << 12;
}

// More pairs than are rebuilt at once run in the background, in short transactions that
// take their marks; a run killed half way leaves the rest marked, the next one finishes
// them, and the stock it leaves is the stock of the rebuild in one transaction.
void TstPullApplyCore::manyPulledPairsRebuildInTheBackgroundAsAtOnce()
{
    // Warehouses are on for this test, so the rebuild has both branch and warehouse rows to get
    // right.
    QFETCH(bool, whole);
    QFETCH(int, perTransaction);
    QFETCH(int, killAfter);
    const int north = m_biz.secondBranch;
    enableWarehouses();
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, is_main, is_active, branch_id) VALUES "
                                "('N-A','North A',1,1,?), ('N-B','North B',0,1,?)"),
                 {north, north}));
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('all_branches_mode','1')")));

    // The product count alone is above the limit up to which a rebuild is done at once, and each
    // product gives two pairs. Raising kFewPairs keeps the test in the background case.
    const int products = PulledStockRebuild::kFewPairs + 8;
    QList<QVariantMap> rows;
    for (int k = 0; k < products; ++k)
        rows << QVariantMap{{QStringLiteral("sku"), QStringLiteral("BG-%1").arg(k)},
                            {QStringLiteral("name"), QStringLiteral("Product BG-%1").arg(k)},
                            {QStringLiteral("branch_assignments"),
                             QVariantList{QVariantMap{{QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}}}}};
    QVERIFY2(pull(QStringLiteral("products"), rows), qPrintable(SyncManager::instance().lastSyncError()));
    // Each product: stock in both warehouses of the north branch, a movement of no warehouse
    // (the main warehouse's), and one that names no branch (the main branch's).
    QList<QVariantMap> moves;
    // Quantities vary with k so that stock written to the wrong product shows up. For k = 1 the
    // four movements are 4 into North A, 2 into North B, 1 out without a warehouse and 2 in
    // without a branch.
    for (int k = 0; k < products; ++k) {
        const QString sku = QStringLiteral("BG-%1").arg(k);
        QVariantMap inA = movement(QStringLiteral("bg%1a").arg(k), sku, QStringLiteral("IN"), 3 + k % 5);
        inA.insert(QStringLiteral("warehouse_code"), QStringLiteral("N-A"));
        QVariantMap inB = movement(QStringLiteral("bg%1b").arg(k), sku, QStringLiteral("IN"), 2);
        inB.insert(QStringLiteral("warehouse_code"), QStringLiteral("N-B"));
        moves << inA << inB << movement(QStringLiteral("bg%1c").arg(k), sku, QStringLiteral("OUT"), 1)
              << movement(QStringLiteral("bg%1d").arg(k), sku, QStringLiteral("IN"), 1 + k % 2, QString());
    }
    QVERIFY2(pull(QStringLiteral("stock_movements"), moves), qPrintable(SyncManager::instance().lastSyncError()));
    // A pair is one product in one branch. The four movements of a product touch two branches, so
    // they leave two marks and not four.
    const int pairs = 2 * products;
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_pending")), pairs);
    // The rebuild below clears the marks, so a copy is kept to start the background run from the
    // very same set.
    QVERIFY(exec(QStringLiteral("CREATE TABLE marks_kept AS SELECT * FROM pulled_stock_pending")));

    // The rebuild in one transaction, as a pull of a few pairs has it.
    QVERIFY(PulledStockRebuild::rebuildAllNow(DatabaseManager::instance().database()));
    // This is the reference: the background run, killed or not, must end with exactly these rows.
    const QStringList atOnce = stockRows();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_pending")), 0);
    const QString branchStock = QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?");
    const int first = count(QStringLiteral("SELECT id FROM items WHERE sku='BG-1'"));
    // In north, product BG-1 has 4 in North A, 2 in North B and 1 out, which makes 5. The main
    // branch has the untagged 1 + 1 = 2.
    QCOMPARE(stockOf(branchStock, {first, north}), 4.0 + 2 - 1);
    QCOMPARE(stockOf(branchStock, {first, m_biz.mainBranch}), 2.0);

    // The stock goes wrong, and the same marks are left again.
    QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty+50")));
    // While the warehouse rows are spoiled, north is named as the override and all-branches mode
    // is off. Both are put back before the rebuild starts, since the end of the test checks that
    // the run leaves them alone.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('stock_branch_override',?)"),
                 {QString::number(north)}));
    QVERIFY(exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='all_branches_mode'")));
    QVERIFY(exec(QStringLiteral("UPDATE item_warehouse_stock SET qty=qty+3 WHERE branch_id=?"), {north}));
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'")));
    QVERIFY(exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='all_branches_mode'")));
    // Proves the damage took. Otherwise the final comparison would pass without any rebuild.
    QVERIFY(stockRows() != atOnce);
    // A full rebuild is asked for by one mark for everything, kept in pulled_stock_full; the other
    // case puts the saved pairs back.
    if (whole)
        QVERIFY(PulledStockRebuild::markAll(DatabaseManager::instance().database()));
    else
        QVERIFY(exec(QStringLiteral("INSERT INTO pulled_stock_pending SELECT * FROM marks_kept")));

    PulledStockRebuild& rebuild = PulledStockRebuild::instance();
    // The spy is connected before anything can start the run, so the signal cannot be missed.
    QSignalSpy finished(&rebuild, &BackgroundFileRun::finished);
    // Transaction size and kill point are set before the run starts, so that they hold from its
    // first transaction.
    PulledStockRebuild::setPairsPerTransaction(perTransaction);
    // The watch gets the number of pairs done so far and ends the run by returning false.
    // killAfter is captured by value, so the function does not depend on a local of this test.
    if (killAfter > 0)
        PulledStockRebuild::setStepWatch([killAfter](qint64 done) { return done <= killAfter; });
    // The pull's own end starts it; the window is not held meanwhile.
    PullFrame::runFinishedHooks(whole);
    // Still pending when the hook returns, which shows that the work was handed to the background
    // and not done in the call.
    QVERIFY(rebuild.isPending());
    // The wait keeps the event loop turning so that the signal can arrive, and gives up after 30
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    if (killAfter > 0) {
        // The first argument of the signal tells whether the run got to its end.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // Some pairs are corrected and the others still carry the planted error, so the stock is
        // in between.
        QVERIFY(stockRows() != atOnce);
        // The full mark stays as one row until everything is done. Pair marks go away with the
        // transaction that rebuilt them, so after 9 committed pairs exactly 9 are missing.
        if (whole)
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_full")), 1);
        else
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_pending")), pairs - killAfter);
        // The next start (or pull) takes it up from the marks.
        PulledStockRebuild::setStepWatch({});
        // The watch has to be gone by now or it would end this run too. A false result means there
        // was work left and a run was started for it.
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    }
    // last() is the second signal in the killed cases and the first one otherwise.
    QCOMPARE(finished.last().at(0).toBool(), true);
    QVERIFY(!rebuild.isPending());
    // A killed and resumed run gives the same rows as the rebuild in one transaction: no pair is
    // left out and none is counted twice.
    QCOMPARE(stockRows(), atOnce);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_pending")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_full")), 0);
    QCOMPARE(setting(QStringLiteral("all_branches_mode")).toString(), QStringLiteral("1"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")), 0);
    // True means there is nothing left to rebuild.
    QVERIFY(rebuild.bringUpToDate());
}

// Follows one variant through three tables that must agree: its own stock, the branch stock and
// the warehouse stock of its product.
void TstPullApplyCore::variantMovementKeepsGuardRowsAndOneSignRule()
{
    const int north = m_biz.secondBranch;
    const int item = pullProduct(QStringLiteral("VAR-1"), north);
    QVERIFY(item > 0);
    // Stock in agreement before warehouses are switched on (the triggers stay out of it), and
    // the movement that brought it.
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, is_main, is_active, branch_id) "
                                "VALUES ('N-A','North A',1,1,?)"),
                 {north}));
    const int wh = count(QStringLiteral("SELECT id FROM warehouses WHERE code='N-A'"));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_variants (item_id, sku, color, is_active) VALUES (?, 'VAR-1-RED', 'Red', 1)"),
                 {item}));
    const int variant = count(QStringLiteral("SELECT id FROM item_variants WHERE sku='VAR-1-RED'"));
    // The rebuild sums up movements, so the 5 units need one of their own. Without it the branch
    // would come out at -2 after the OUT of 2, not at 3.
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, variant_id, qty, movement, "
                                "note, firestore_id) VALUES (?,?,?,?,5,'IN','Opening Stock','v0')"),
                 {item, north, wh, variant}));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) VALUES (?,?,?,5)"),
                 {variant, north, wh}));
    // Written as an upsert because a row for this product and branch may already be there.
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,5) "
                                "ON CONFLICT(item_id, branch_id) DO UPDATE SET qty=5"),
                 {item, north}));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) VALUES (?,?,?,5)"),
                 {item, wh, north}));
    enableWarehouses();
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('all_branches_mode','1')")));
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'")));

    // "OUT" with a positive quantity takes 2 away, as the rebuild counts it.
    QVariantMap out = movement(QStringLiteral("v1"), QStringLiteral("VAR-1"), QStringLiteral("OUT"), 2);
    out.insert(QStringLiteral("variant_sku"), QStringLiteral("VAR-1-RED"));
    out.insert(QStringLiteral("warehouse_code"), QStringLiteral("N-A"));
    const QString variantStock = QStringLiteral("SELECT quantity FROM item_variant_stock WHERE variant_id=?");
    const QString branchStock = QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?");
    const QString warehouseStock = QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?");
    // 5 - 2 = 3 after the first round and again after the second. The movement is recognised by
    // its id, so a repeat does not take the 2 units away again.
    for (int round = 0; round < 2; ++round) { // the second time it is already here
        QVERIFY2(pull(QStringLiteral("stock_movements"), {out}), qPrintable(SyncManager::instance().lastSyncError()));
        PullFrame::runFinishedHooks(false);
        QCOMPARE(stockOf(variantStock, {variant}), 3.0);
        QCOMPARE(stockOf(branchStock, {item, north}), 3.0);
        QCOMPARE(stockOf(warehouseStock, {item, wh}), 3.0);
        QCOMPARE(setting(QStringLiteral("all_branches_mode")).toString(), QStringLiteral("1"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")), 0);
    }
    // The repeat updated the row or left it alone, but added no second one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE firestore_id='v1'")), 1);
    // More than the branch holds (another device sold the last units apart) is taken as it
    // stands: the size, the product and the bin read one short, and the guard rows are still
    // as they were.
    out.insert(QStringLiteral("firestore_id"), QStringLiteral("v2"));
    // Still an OUT of the same variant and warehouse, under a new id: 3 - 4 = -1 in all three
    // tables.
    out.insert(QStringLiteral("qty"), 4);
    QVERIFY2(pull(QStringLiteral("stock_movements"), {out}), qPrintable(SyncManager::instance().lastSyncError()));
    PullFrame::runFinishedHooks(false);
    QCOMPARE(stockOf(variantStock, {variant}), -1.0);
    QCOMPARE(stockOf(branchStock, {item, north}), -1.0);
    QCOMPARE(stockOf(warehouseStock, {item, wh}), -1.0);
    QCOMPARE(setting(QStringLiteral("all_branches_mode")).toString(), QStringLiteral("1"));
    // Neither the override nor the marker key used around a rebuild may stay in the settings after
    // the run.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key IN ('stock_branch_override','pulled_stock_rebuild')")), 0);

    // A movement sent without its time takes the time of the document its note names, not
    // the moment it arrived.
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, total, paid, branch_id) "
                                "VALUES ('INV-V1', '2025-03-04 10:20:30', 10, 10, ?)"),
                 {north}));
    // A copy of the OUT row, so it has no created_at. The note ends with the sale id INV-V1, which
    // leads to the sale inserted above and its date.
    QVariantMap dated = out;
    dated.insert(QStringLiteral("firestore_id"), QStringLiteral("v3"));
    dated.insert(QStringLiteral("qty"), 1);
    dated.insert(QStringLiteral("note"), QStringLiteral("SALE_UPDATE INV-V1"));
    QVERIFY2(pull(QStringLiteral("stock_movements"), {dated}), qPrintable(SyncManager::instance().lastSyncError()));
    // The stock hook is not needed here, since the time is settled when the movement is written.
    QCOMPARE(scalar(QStringLiteral("SELECT created_at FROM stock_movements WHERE firestore_id='v3'")).toString(),
             QStringLiteral("2025-03-04 10:20:30"));
}

// A movement sent with the day it counts on (its document entered after its date) keeps that
// day, and takes a later one when its document is moved; one sent without it (an older
// device's) has none and counts at its time, and leaves a day already here as it was.
void TstPullApplyCore::pulledMovementKeepsTheDayItWasSent()
{
    QVERIFY(pullProduct(QStringLiteral("DAY-1"), m_biz.secondBranch) > 0);
    const QString dayOf = QStringLiteral("SELECT movement_date FROM stock_movements WHERE firestore_id=?");
    // d1 is sent with a day four days before its time, d2 without the field and d3 with the field
    // empty.
    QVariantMap dated = movement(QStringLiteral("d1"), QStringLiteral("DAY-1"), QStringLiteral("IN"), 5);
    dated.insert(QStringLiteral("created_at"), QStringLiteral("2025-03-05 09:00:00"));
    dated.insert(QStringLiteral("movement_date"), QStringLiteral("2025-03-01 09:00:00"));
    QVariantMap plain = movement(QStringLiteral("d2"), QStringLiteral("DAY-1"), QStringLiteral("IN"), 1);
    plain.insert(QStringLiteral("created_at"), QStringLiteral("2025-03-05 09:05:00"));
    QVariantMap blank = movement(QStringLiteral("d3"), QStringLiteral("DAY-1"), QStringLiteral("IN"), 1);
    blank.insert(QStringLiteral("movement_date"), QString());
    QVERIFY2(pull(QStringLiteral("stock_movements"), {dated, plain, blank}),
             qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(dayOf, {QStringLiteral("d1")}).toString(), QStringLiteral("2025-03-01 09:00:00"));
    // A missing day and an empty one both end as NULL and not as an empty string, so code that
    // looks for "no day" has one case to handle.
    QVERIFY(scalar(dayOf, {QStringLiteral("d2")}).isNull());
    QVERIFY(scalar(dayOf, {QStringLiteral("d3")}).isNull());

    // The new day is earlier than the stored one and still replaces it: what counts is that it was
    // sent last, not which date is greater.
    dated.insert(QStringLiteral("movement_date"), QStringLiteral("2025-02-27 09:00:00"));
    QVERIFY2(pull(QStringLiteral("stock_movements"), {dated}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(dayOf, {QStringLiteral("d1")}).toString(), QStringLiteral("2025-02-27 09:00:00"));
    // A missing field means "not stated" and not "clear it", so the day from the pull before
    // stays.
    dated.remove(QStringLiteral("movement_date"));
    QVERIFY2(pull(QStringLiteral("stock_movements"), {dated}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(dayOf, {QStringLiteral("d1")}).toString(), QStringLiteral("2025-02-27 09:00:00"));
    // Moving the day leaves the time of entry alone; the two are separate columns.
    QCOMPARE(scalar(QStringLiteral("SELECT created_at FROM stock_movements WHERE firestore_id='d1'")).toString(),
             QStringLiteral("2025-03-05 09:00:00"));
}

// A pulled movement finds its product by SKU in any letter case through an index, and
// reads its own row once, in the write.
void TstPullApplyCore::movementFindsItsProductThroughTheIndex()
{
    QVERIFY(pullProduct(QStringLiteral("IDX-1"), m_biz.secondBranch) > 0);
    // One movement goes through before counting starts, so that work done just for the first one
    // does not blur the count.
    QVERIFY(pull(QStringLiteral("stock_movements"),
                 {movement(QStringLiteral("ix0"), QStringLiteral("IDX-1"), QStringLiteral("IN"), 1)}));
    QSqlDatabase db = DatabaseManager::instance().database();
    // The counter listens on the connection the pull uses, so everything from here on is recorded.
    StatementCounter statements(db);
    QVERIFY(statements.isAttached());
    QVERIFY2(pull(QStringLiteral("stock_movements"),
                  {movement(QStringLiteral("ix1"), QStringLiteral("idx-1"), QStringLiteral("IN"), 2)}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // The list is taken before the test runs its own query on stock_movements, which would
    // otherwise count as a second read.
    const QStringList seen = statements.statements();
    statements.clear();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE firestore_id='ix1'")), 1);
    QString plans;
    int movementReads = 0;
    // The plan is asked for each statement that reads items. SQLite writes SCAN for a walk through
    // a whole table and SEARCH for a lookup by index or key.
    for (const QString& sql : seen) {
        if (sql.contains(QLatin1String("FROM items")))
            plans += sql + QLatin1Char('\n') + StatementCounter::plan(db, sql) + QLatin1Char('\n');
        // The condition adds 1 when it holds and 0 otherwise, so writes that mention the table are
        // not counted.
        movementReads += sql.contains(QLatin1String("stock_movements")) && sql.startsWith(QLatin1String("SELECT"));
    }
    // With no statement on items collected, the check for SCAN below would pass without having
    // looked at anything.
    QVERIFY2(!plans.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    QVERIFY2(!plans.contains(QLatin1String("SCAN")), qPrintable(plans));
    QVERIFY2(movementReads == 1, qPrintable(seen.join(QLatin1Char('\n'))));
}

void TstPullApplyCore::branchSettingsAndRolesKeepDifferingLocalCopies()
{
    const int main = m_biz.mainBranch;
    const int north = m_biz.secondBranch;
    // The local value is a month older than the pulled one. It is kept all the same, so the test
    // shows that the newer time does not win by itself.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO branch_settings (branch_id, setting_key, value, updated_at) "
                                "VALUES (?, 'shop_name', 'Local', '2026-01-01T00:00:00')"),
                 {main}));
    const QVariantMap differing{{QStringLiteral("setting_key"), QStringLiteral("shop_name")},
                                {QStringLiteral("value"), QStringLiteral("Remote")},
                                {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                                {QStringLiteral("updated_at"), QStringLiteral("2026-02-01T00:00:00")}};
    // An empty value is a real choice, such as a footer cleared on purpose, and has to be stored
    // as an empty string.
    const QVariantMap empty{{QStringLiteral("setting_key"), QStringLiteral("footer_text")},
                            {QStringLiteral("value"), QString()},
                            {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}};
    // A printer name makes sense on one device alone, so this row must be passed over without
    // failing the pull.
    const QVariantMap printer{{QStringLiteral("setting_key"), QStringLiteral("cash_drawer_printer")},
                              {QStringLiteral("value"), QStringLiteral("Far away printer")},
                              {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}};
    // The conflict and the skipped printer do not count as errors; the pull is complete and
    // returns true.
    QVERIFY2(pull(QStringLiteral("branch_settings"), {differing, empty, printer}),
             qPrintable(SyncManager::instance().lastSyncError()));
    const QString value = QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?");
    QCOMPARE(scalar(value, {main, QStringLiteral("shop_name")}).toString(), QStringLiteral("Local"));
    // A branch setting has no id of its own, so the conflict is filed under the branch uuid and
    // the key joined by a colon.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE record_type='branch_settings' AND "
                                  "status='open' AND record_id='uuid-main:shop_name'")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE branch_id=? AND setting_key='footer_text' "
                                  "AND value=''"),
                   {north}),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE setting_key='cash_drawer_printer'")), 0);

    // A branch this device does not know: the setting waits and lands nowhere else.
    QVariantMap elsewhere = differing;
    // Falling back to another branch would give that branch a setting that is not its own, so the
    // row is held back and the pull returns false.
    elsewhere.insert(QStringLiteral("branch_uuid"), QStringLiteral("uuid-unknown"));
    elsewhere.insert(QStringLiteral("value"), QStringLiteral("Elsewhere"));
    QVERIFY(!pull(QStringLiteral("branch_settings"), {elsewhere}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE value='Elsewhere'")), 0);

    // Roles: a new one is written (no permission map gives "{}"); one whose id names
    // another branch is refused; a differing local copy stays and becomes a conflict.
    const QString roleId = QStringLiteral("br_%1_lead").arg(north);
    QVariantMap role{{QStringLiteral("id"), roleId},
                     {QStringLiteral("name"), QStringLiteral("Lead")},
                     {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}};
    QVERIFY2(pull(QStringLiteral("branch_roles"), {role}), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(scalar(QStringLiteral("SELECT permissions_json FROM branch_roles WHERE role_id=?"), {roleId}).toString(),
             QStringLiteral("{}"));
    QVariantMap foreign = role;
    // The id now says main while the uuid still says north. The two must agree before a role is
    // written.
    foreign.insert(QStringLiteral("id"), QStringLiteral("br_%1_lead").arg(main));
    QVERIFY(!pull(QStringLiteral("branch_roles"), {foreign}));
    QCOMPARE(SyncManager::instance().lastSyncError(),
             QStringLiteral("Rejected branch role payload with invalid branch ownership or role identity."));
    // The same role with another name. The pull succeeds, but the local name stays and the
    // difference is filed as a conflict.
    role.insert(QStringLiteral("name"), QStringLiteral("Leader"));
    QVERIFY(pull(QStringLiteral("branch_roles"), {role}));
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM branch_roles WHERE role_id=?"), {roleId}).toString(),
             QStringLiteral("Lead"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE record_type='branch_roles' AND record_id=?"),
                   {roleId}),
             1);
}

void TstPullApplyCore::partiesMatchByIdentityAndApplyDeletions()
{
    DatabaseManager& data = DatabaseManager::instance();
    // addSupplier() returns the id it gave the supplier, and an empty string is taken as failure.
    const QString local = data.addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                            {QStringLiteral("phone"), QStringLiteral("01700000000")}});
    QVERIFY(!local.isEmpty());
    // Same name and phone, another identity: another supplier.
    QVERIFY2(pull(QStringLiteral("suppliers"), {{{QStringLiteral("supplier_id"), QStringLiteral("SUP-R1")},
                                                 {QStringLiteral("name"), QStringLiteral("ACME")},
                                                 {QStringLiteral("phone"), QStringLiteral("01700000000")}}}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // Two rows show that name and phone are not used to match. Merging on them could join two
    // different suppliers and overwrite the local name.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM suppliers")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM suppliers WHERE supplier_id=?"), {local}).toString(),
             QStringLiteral("Acme"));
    // The same supplier id with a deletion time removes the row itself. The local supplier with
    // the same name and phone stays.
    QVERIFY(pull(QStringLiteral("suppliers"), {{{QStringLiteral("supplier_id"), QStringLiteral("SUP-R1")},
                                               {QStringLiteral("name"), QStringLiteral("ACME")},
                                               {QStringLiteral("deleted_at"), QStringLiteral("2026-03-01T10:00:00Z")}}}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM suppliers WHERE supplier_id='SUP-R1'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM suppliers")), 1);

    // A customer sent with its sync id only is stored under it; its deletion is soft.
    QVERIFY2(pull(QStringLiteral("customers"), {{{QStringLiteral("firestore_id"), QStringLiteral("cus-fs-1")},
                                                 {QStringLiteral("name"), QStringLiteral("Rita")},
                                                 {QStringLiteral("phone"), QStringLiteral("01800000000")}}}),
             qPrintable(SyncManager::instance().lastSyncError()));
    // With no customer_id in the row, its firestore_id takes that place, and later rows can name
    // the customer by it.
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM customers WHERE customer_id='cus-fs-1'")).toString(),
             QStringLiteral("Rita"));
    // The id and the deletion time are enough; a deletion need not carry the name.
    QVERIFY(pull(QStringLiteral("customers"), {{{QStringLiteral("customer_id"), QStringLiteral("cus-fs-1")},
                                               {QStringLiteral("deleted_at"), QStringLiteral("2026-03-01T10:00:00Z")}}}));
    // Unlike the supplier, the customer row stays in the table and is marked with the time.
    QVERIFY(!scalar(QStringLiteral("SELECT deleted_at FROM customers WHERE customer_id='cus-fs-1'")).toString().isEmpty());
}

void TstPullApplyCore::productsMatchBySkuAndResolveMasters()
{
    const int item = pullProduct(QStringLiteral("P-1"), m_biz.mainBranch);
    QVERIFY(item > 0);
    // The SKU differs in case from the local one, and the category id is foreign to this database,
    // so the name has to decide.
    const QVariantMap renamed{{QStringLiteral("sku"), QStringLiteral("p-1")},
                              {QStringLiteral("name"), QStringLiteral("Phone 2")},
                              {QStringLiteral("category_name"), QStringLiteral("Gadgets")},
                              {QStringLiteral("category_id"), 7777}};
    QVERIFY2(pull(QStringLiteral("products"), {renamed}), qPrintable(SyncManager::instance().lastSyncError()));
    // The pull renamed the existing product and did not add a second one beside it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE LOWER(sku)='p-1'")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {item}).toString(), QStringLiteral("Phone 2"));
    const int gadgets = count(QStringLiteral("SELECT id FROM categories WHERE name='Gadgets'"));
    QVERIFY(gadgets > 0);
    // The product points to the local row of "Gadgets" and not to the 7777 that was sent.
    QCOMPARE(count(QStringLiteral("SELECT category_id FROM items WHERE id=?"), {item}), gadgets);

    // Units by name or short name in any case, and the local conversion of those units
    // whose rate is within 1e-7 of the pulled one.
    DatabaseManager& data = DatabaseManager::instance();
    const int piece = data.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("Piece")},
                                                              {QStringLiteral("short_name"), QStringLiteral("pc")}});
    // Box gets no short name, so "box" below can be matched by its full name alone, while "PC" is
    // matched by the short name "pc".
    const int box = data.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("Box")}});
    int conversion = 0;
    // The local rate differs from the pulled 12 by 0.00000005, half of the 1e-7 that is allowed,
    // so this conversion has to be chosen over the sent id 999.
    QVERIFY(piece > 0 && box > 0 && data.saveUnitConversion(piece, box, 12.00000005, nullptr, &conversion));
    QVERIFY(pull(QStringLiteral("products"), {{{QStringLiteral("sku"), QStringLiteral("U-1")},
                                              {QStringLiteral("name"), QStringLiteral("Screws")},
                                              {QStringLiteral("unit_short"), QStringLiteral("PC")},
                                              {QStringLiteral("secondary_unit_short"), QStringLiteral("box")},
                                              {QStringLiteral("conversion_rate"), 12},
                                              {QStringLiteral("unit_conversion_id"), 999}}}));
    // In SQLite, joining with a NULL gives NULL, so one missing unit or conversion is enough to
    // make the comparison fail.
    const QString unitsOf = QStringLiteral("SELECT unit_id || ':' || secondary_unit_id || ':' || unit_conversion_id "
                                           "FROM items WHERE sku='U-1'");
    QCOMPARE(scalar(unitsOf).toString(), QStringLiteral("%1:%2:%3").arg(piece).arg(box).arg(conversion));

    // A deletion removes a product without history, and it is not brought back later.
    QVariantMap deleted = renamed;
    // P-1 has had no movements, so its row can be removed outright.
    deleted.insert(QStringLiteral("deleted_at"), QStringLiteral("2026-03-01T10:00:00Z"));
    QVERIFY(pull(QStringLiteral("products"), {deleted}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE LOWER(sku)='p-1'")), 0);
    // The row without a deletion time comes again, as from a device that has not heard of the
    // deletion. The pull accepts it but must not create the product anew.
    QVERIFY(pull(QStringLiteral("products"), {renamed}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE LOWER(sku)='p-1'")), 0);

    // A product with movements cannot go: it is retired.
    const int kept = pullProduct(QStringLiteral("Q-1"), m_biz.mainBranch);
    // This movement is the history that keeps Q-1 from being removed; its row would otherwise lose
    // the product it points to.
    QVERIFY(pull(QStringLiteral("stock_movements"),
                 {movement(QStringLiteral("q1"), QStringLiteral("Q-1"), QStringLiteral("IN"), 1, QStringLiteral("uuid-main"))}));
    QVERIFY(pull(QStringLiteral("products"), {{{QStringLiteral("sku"), QStringLiteral("Q-1")},
                                              {QStringLiteral("name"), QStringLiteral("Product Q-1")},
                                              {QStringLiteral("deleted_at"), QStringLiteral("2026-03-01T10:00:00Z")}}}));
    // The same item id is still there with is_active=0, so the movement keeps its product.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE id=? AND is_active=0"), {kept}), 1);
}

// Both ways a business can be set up are run, because the shop's phone number is treated
// differently in each.
void TstPullApplyCore::shopSettingsAreLimitedToBusinessWideKeys_data()
{
    QTest::addColumn<bool>("oneBranch");
    QTest::newRow("branches keep their own settings") << false;
    QTest::newRow("one branch") << true;
}

void TstPullApplyCore::shopSettingsAreLimitedToBusinessWideKeys()
{
    QFETCH(bool, oneBranch);
    if (oneBranch) {
        // The branch is deleted straight from the table, so BranchContext has to read its branches
        // again before it can report a single branch.
        QVERIFY(exec(QStringLiteral("DELETE FROM branches WHERE id=?"), {m_biz.secondBranch}));
        BranchContext::instance().refreshBranches();
    }
    // Checks the setup itself: without the right mode, the last comparison would test the wrong
    // case.
    QCOMPARE(BranchContext::instance().isSingleBranchMode(), oneBranch);
    const QVariant selected = setting(QStringLiteral("current_branch_id"));
    // A mix of keys that must be ignored, one that is shared by the whole business, and one that
    // depends on the number of branches.
    const QList<QVariantMap> rows{
        {{QStringLiteral("key"), QStringLiteral("role_def_cashier")}, {QStringLiteral("value"), QStringLiteral("{}")}},
        {{QStringLiteral("key"), QStringLiteral("current_branch_id")}, {QStringLiteral("value"), QStringLiteral("999")}},
        {{QStringLiteral("key"), QStringLiteral("stock_branch_override")}, {QStringLiteral("value"), QStringLiteral("999")}},
        {{QStringLiteral("key"), QStringLiteral("bonus_enabled")}, {QStringLiteral("value"), QStringLiteral("1")}},
        {{QStringLiteral("key"), QStringLiteral("shop_phone")}, {QStringLiteral("value"), QStringLiteral("01900000000")}}};
    QVERIFY2(pull(QStringLiteral("settings"), rows), qPrintable(SyncManager::instance().lastSyncError()));
    // Role definitions do not travel as shop settings, so nothing is stored, yet the pull above
    // still counts as successful.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='role_def_cashier'")), 0);
    // Which branch a device shows is its own affair. Taking the pulled 999 would point it at a
    // branch it does not have.
    QCOMPARE(setting(QStringLiteral("current_branch_id")), selected);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")), 0);
    // The shop's own switches are one value for the whole business.
    QCOMPARE(setting(QStringLiteral("bonus_enabled")).toString(), QStringLiteral("1"));
    // Where branches keep their own shop details they travel as branch settings (as the
    // settings page stores them); a business of one branch keeps them shop-wide.
    QCOMPARE(setting(QStringLiteral("shop_phone")).toString() == QLatin1String("01900000000"), oneBranch);
}

// The class with Q_OBJECT is declared in a .cpp file, so the code moc makes for it has to be
// included here, after the class.
ORVANE_TEST_GUILESS_MAIN(TstPullApplyCore)
#include "tst_pullapplycore.moc"
