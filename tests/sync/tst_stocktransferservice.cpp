// Branch stock transfers: the added columns, the workflow from draft to receipt, the stock
// each step posts to which branch, and the refusals that keep stock and rights intact.

#include "../stock/stockfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/postingreads.h"
#include "sync/stocktransferservice.h"

#include <QSignalSpy>

#include <cmath>

// The sync tests share units: this file's names stay in a namespace of its own.
namespace TransferServiceTest {

using namespace StockFixture;

namespace {

// Every test talks to the same process-wide instance, so its state carries over from call to call
// and from test to test. lastError() in particular must be read straight after the call it belongs
// to.
StockTransferService& service()
{
    return StockTransferService::instance();
}

// A branch that never held the item has no row to sum, and COALESCE turns that into 0. A missing
// row and a row of zero therefore look the same here.
double stockAt(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

// The catalogue total is stored on the item itself, apart from the branch rows, so tests check
// both. Goods on their way count in neither: with 8 and 4 in two branches, sending 5 leaves a
// total of 7.
double catalogueStock(int itemId)
{
    return scalar(QStringLiteral("SELECT stock FROM items WHERE id=?"), {itemId}).toDouble();
}

// The override row tells the stock trigger which branch a change of items.stock belongs to. It may
// exist only while stock is being posted. A row left behind would steer later changes to the wrong
// branch, so tests look for it after a transfer has run.
bool overrideLeft()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")) > 0;
}

// Reads the table directly and not through getTransfer(), so the status can be checked even when
// the current user's rights would hide the transfer.
QString statusOf(const QString& number)
{
    return scalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {number}).toString();
}

// Puts `qty` of the item into the branch, the catalogue's total following.
void putStock(int itemId, int branchId, double qty)
{
    // Worked through for qty 10: this row starts at 10, the trigger raises it to 20 and the last
    // statement puts it back to 10, while the catalogue has gone up by 10 once. A second call for
    // the same item and branch would replace the branch row but add to the catalogue again, so
    // call it once per pair. A failed QVERIFY leaves only this helper, not the test that called
    // it.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?)"),
                 {itemId, branchId, qty}));
    // Must come before the update of items, because the trigger runs inside that statement and
    // needs to know the branch by then.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('stock_branch_override', ?)"),
                 {QString::number(branchId)}));
    // The stock trigger adds the change to the branch row; it is set back just after.
    QVERIFY(exec(QStringLiteral("UPDATE items SET stock=COALESCE(stock,0)+? WHERE id=?"), {qty, itemId}));
    // Removed before any service call, so that overrideLeft() later speaks only of what the
    // service itself left behind.
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'")));
    // An absolute value and not a subtraction, so the branch row ends at qty whatever the trigger
    // did to it.
    QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=? WHERE item_id=? AND branch_id=?"),
                 {qty, itemId, branchId}));
}

// Builds the list createTransfer() takes, with a single line in it. Tests that need several lines
// join the first() of several such lists.
QList<QVariantMap> oneLine(int itemId, double qty, double cost = 0)
{
    return {QVariantMap{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_cost"), cost}}};
}

// The quantities are what this one receipt adds, not running totals: 6 good and 1 damaged followed
// by 3 good make up 10. Damaged and short units use up the pending quantity like good ones, but do
// not enter the destination's stock.
QVariantMap receipt(int itemId, double received, double damaged = 0, double shortage = 0)
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("received_qty"), received},
            {QStringLiteral("damaged_qty"), damaged},
            {QStringLiteral("shortage_qty"), shortage}};
}

// The current branch is held both by DatabaseManager and by BranchContext, and the two must agree.
// The branch list is refreshed in between because tests add branches with plain SQL, which
// BranchContext has to read before such a branch is selected.
void selectBranch(int branchId)
{
    DatabaseManager::instance().setCurrentBranchId(branchId);
    BranchContext::instance().refreshBranches();
    BranchContext::instance().setCurrentBranch(branchId);
}

} // namespace

// Each test drives the real service on a real database and then reads the outcome with its own
// SQL, so a wrong answer from the service cannot hide a wrong row. Qt Test calls init() before
// each test and each data row. Tests rely on that: several leave another branch selected or the
// user's rights narrowed through policy() when they end.
class TstStockTransferService : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the tests, so they may take an open session for
    // granted.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The transfer lines hold on to their products: they go first.
        exec(QStringLiteral("DELETE FROM stock_transfer_lines"));
        // The headers follow their lines, which point to them through transfer_id.
        exec(QStringLiteral("DELETE FROM stock_transfers"));
        m_session.reset();
        // Several tests add this branch with the same code and uuid and then look its id up by
        // code. A row left from an earlier test would clash or be found in place of the new one.
        exec(QStringLiteral("DELETE FROM branches WHERE code='SOUTH'"));
        // Comes last because the previous test may have ended with another branch selected, even
        // the one just deleted.
        selectBranch(m_session.biz.mainBranch);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void schemaIsAddedOnce()
    {
        // Counts only the names that exist, so the result is 5 only when every listed column is
        // there. The query is kept in a variable because it is asked again after the rollback.
        const QString lineColumns = QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('stock_transfer_lines') "
                                                   "WHERE name IN ('unit_cost','note','received_qty','damaged_qty',"
                                                   "'shortage_qty')");
        QVERIFY(service().ensureSchema());
        QCOMPARE(count(lineColumns), 5);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('stock_transfers') WHERE name IN "
                                      "('updated_at','from_branch_id','to_branch_id','transfer_type','approved_by',"
                                      "'dispatched_at','received_at')")),
                 7);

        // Once the columns were found the file is not looked at again until it is reopened.
        QSqlDatabase db = DatabaseManager::instance().database();
        {
            // The counter lives only within these braces, so the next block starts with one of its
            // own and a count from zero.
            StatementCounter counter(db);
            // Without this check a counter that sees nothing would also report 0 below, and the
            // test would pass without proving anything.
            QVERIFY(counter.isAttached());
            QVERIFY(service().ensureSchema());
            const int item = newItem(QStringLiteral("Cable"), 8);
            putStock(item, m_session.biz.mainBranch, 5);
            // Drops what the preparation ran, so the count below covers createTransfer() and
            // dispatch() alone.
            counter.clear();
            const QString no = service().createTransfer(m_session.biz.mainBranch, m_session.biz.secondBranch, 0, 0,
                                                        oneLine(item, 1), QString());
            QVERIFY2(!no.isEmpty(), qPrintable(service().lastError()));
            QVERIFY(service().dispatch(no, QString()));
            QCOMPARE(counter.count(QStringLiteral("table_info(stock_transfer")), 0);
        }
        PostingReads::forgetQueries(); // what closing or reopening the file does
        {
            StatementCounter counter(db);
            QVERIFY(service().ensureSchema());
            // The searched text is the beginning of both table names, stock_transfers and
            // stock_transfer_lines, so one look at each gives 2.
            QCOMPARE(counter.count(QStringLiteral("table_info(stock_transfer")), 2);
        }

        // Without the lines table the header is prepared and the answer is still no.
        PostingReads::forgetQueries();
        // SQLite includes DROP TABLE in a transaction, so the rollback brings the table back with
        // its columns and later tests find it whole.
        QVERIFY(db.transaction());
        QVERIFY(exec(QStringLiteral("DROP TABLE stock_transfer_lines")));
        QVERIFY(!service().ensureSchema());
        QVERIFY(db.rollback());
        QCOMPARE(count(lineColumns), 5);
        // The refusal just before was not remembered: with the table back, the same call succeeds
        // without another forgetQueries().
        QVERIFY(service().ensureSchema());
    }

    // Create, dispatch, then 6 good + 1 damaged and 3 good: received, each branch right.
    void partialReceiptsComplete()
    {
        // In these tests a is the main branch and b the second one; most transfers go from a to b.
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 10);
        QSignalSpy updated(&service(), &StockTransferService::transferUpdated);

        QString err;
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 10, 8), QStringLiteral("weekly"), &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        // The running count starts at 1 again although other tests create transfers too, because
        // init() empties the tables before each test.
        QCOMPARE(no, DatabaseManager::numberingDeviceTag() + QStringLiteral("-TRF-00001"));
        QCOMPARE(statusOf(no), QStringLiteral("Draft"));
        QCOMPARE(scalar(QStringLiteral("SELECT transfer_type FROM stock_transfers WHERE transfer_no=?"), {no}).toString(),
                 QStringLiteral("InterBranch"));

        QVERIFY2(service().dispatch(no, QStringLiteral("User")), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("InTransit"));
        // After the dispatch the 10 units are in neither branch. The source is charged when the
        // goods leave, and the destination gets nothing before a receipt.
        QCOMPARE(stockAt(item, a), 0.0);
        QCOMPARE(stockAt(item, b), 0.0);

        // 6 good and 1 damaged settle 7 of the 10, so 3 stay pending and the status is partial.
        // Only the 6 good ones reach the branch.
        QVERIFY2(service().receive(no, {receipt(item, 6, 1)}, QStringLiteral("User")), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("PartiallyReceived"));
        QCOMPARE(stockAt(item, b), 6.0);
        // The product was stocked in the source only; the first receipt also assigns it to the
        // destination.
        QVERIFY(DatabaseManager::instance().isItemAssignedToBranch(item, b));

        // 7 settled before and 3 now make 10, which closes the transfer although only 9 good units
        // arrived.
        QVERIFY2(service().receive(no, {receipt(item, 3)}, QStringLiteral("User")), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("Received"));
        QCOMPARE(stockAt(item, a), 0.0);
        QCOMPARE(stockAt(item, b), 9.0);
        QCOMPARE(catalogueStock(item), 9.0); // the damaged unit is gone
        QVERIFY(!overrideLeft());
        // One signal for each call that changed the transfer: the creation, the dispatch and the
        // two receipts.
        QCOMPARE(updated.count(), 4);

        // With nothing pending any more the status itself refuses the receipt, before quantities
        // matter.
        QVERIFY(!service().receive(no, {receipt(item, 1)}, QStringLiteral("User")));
        QCOMPARE(service().lastError(), QStringLiteral("This transfer cannot be received from its current status "
                                                       "(Received)."));

        // One movement per leg, named for the branch it moved, each queued for the cloud.
        QSqlQuery q(DatabaseManager::instance().database());
        // The note singles out the movements of transfers, and the order by id is the order in
        // which they were posted.
        QVERIFY(q.exec(QStringLiteral("SELECT qty, movement, note, branch_id, warehouse_id, unit_cost FROM stock_movements "
                                      "WHERE note LIKE 'Transfer %' ORDER BY id")));
        // Quantities carry their sign, so the legs add up to -10 + 6 + 3 = -1, the damaged unit.
        // It has no movement of its own and shows only as this difference.
        const QList<QVariantList> expected{{-10.0, "OUT", "Transfer OUT " + no, a},
                                           {6.0, "IN", "Transfer IN " + no, b},
                                           {3.0, "IN", "Transfer IN " + no, b}};
        for (const QVariantList& row : expected) {
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toDouble(), row.at(0).toDouble());
            QCOMPARE(q.value(1).toString(), row.at(1).toString());
            QCOMPARE(q.value(2).toString(), row.at(2).toString());
            QCOMPARE(q.value(3).toInt(), row.at(3).toInt());
            // No warehouse is named on these movements. toInt() also turns a NULL into 0, so the
            // check does not tell the two apart.
            QCOMPARE(q.value(4).toInt(), 0);
            // The cost of 8 given on the transfer line is not carried over to the movement.
            QCOMPARE(q.value(5).toDouble(), 0.0);
        }
        // A fourth row would mean that the damaged unit or the refused last receipt had been
        // posted.
        QVERIFY(!q.next());
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 3);
    }

    // Each receipt is a record of its own, with its own day. A transfer the last release
    // received in part (4 good and 1 damaged of 10, on its lines only) keeps that part as one
    // receipt every device names alike, ahead of the next: 5 more received make it whole.
    void receiptsAreRecordsOfTheirOwn()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 10);
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 10, 8), QString());
        QVERIFY(!no.isEmpty());
        QVERIFY(service().dispatch(no, QStringLiteral("User")));
        // Writes the line as the previous release left it, with quantities but no receipt record.
        // It needs no WHERE because init() has left this transfer's line as the only one.
        QVERIFY(exec(QStringLiteral("UPDATE stock_transfer_lines SET received_qty=4, damaged_qty=1")));
        // The header has to match the lines: the status lets a further receipt in, and received_at
        // is the day the earlier part must keep.
        QVERIFY(exec(QStringLiteral("UPDATE stock_transfers SET status='PartiallyReceived', "
                                    "received_at='2026-01-02 10:00:00' WHERE transfer_no=?"),
                     {no}));
        selectBranch(b);
        // 4 good and 1 damaged leave 5 of the 10 pending, so this receipt closes the transfer
        // exactly.
        QVERIFY2(service().receive(no, {receipt(item, 5)}, QStringLiteral("User")), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("Received"));
        // The line keeps running totals: 4 + 5 = 9 good, and still 1 damaged. SQLite writes real
        // numbers with a decimal point when it joins them to text, hence 9.0 and 1.0.
        QCOMPARE(scalar(QStringLiteral("SELECT received_qty || '/' || damaged_qty FROM stock_transfer_lines")).toString(),
                 QStringLiteral("9.0/1.0"));
        QSqlQuery q(DatabaseManager::instance().database());
        // Sorting by received_at puts the earlier part first, as its day was set above to one
        // before the new receipt's.
        QVERIFY(q.exec(QStringLiteral("SELECT receipt_id, received_at, kept_received, kept_damaged, branch_id "
                                      "FROM stock_transfer_receipts ORDER BY received_at")));
        QVERIFY(q.next());
        // The id is made from the transfer number alone. Two devices that each write this earlier
        // part arrive at the same id, and so at one record and not two.
        QCOMPARE(q.value(0).toString(), QStringLiteral("earlier-") + no);
        QCOMPARE(q.value(1).toString(), QStringLiteral("2026-01-02 10:00:00"));
        // 4 good and 1 damaged make 5. Only the total is compared, not how it is split between the
        // two columns.
        QCOMPARE(q.value(2).toDouble() + q.value(3).toDouble(), 5.0);
        QVERIFY(q.next());
        QVERIFY(q.value(0).toString() != QStringLiteral("earlier-") + no);
        // A receipt record holds its own 5 units, while the line holds the sum of 9.
        QCOMPARE(q.value(2).toDouble(), 5.0);
        QCOMPARE(q.value(4).toInt(), b);
        QVERIFY(!q.next());
    }

    // The wrong receipts run first, against a transfer with all 10 units pending, so that the
    // correct one at the end also shows that none of them used up any quantity.
    void receiptLimits()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 10);
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 10), QString());
        QVERIFY(service().dispatch(no, QString()));

        // One receipt that must be turned down, with the exact message expected for it.
        struct Case
        {
            QVariantMap record;
            QString error;
        };
        // NaN needs a case of its own because every comparison with it is false, so a plain test
        // for less than zero would let it pass. In the third case no single quantity exceeds 10,
        // but 8 + 2 + 0.5 = 10.5 does: the three count together. Adding 999 gives an id that is
        // not on the transfer.
        const QList<Case> refused{
            {receipt(item, -1), QStringLiteral("Received, damaged and shortage quantities must be valid non-negative "
                                               "numbers.")},
            {receipt(item, std::nan("")), QStringLiteral("Received, damaged and shortage quantities must be valid "
                                                         "non-negative numbers.")},
            {receipt(item, 8, 2, 0.5), QStringLiteral("Item %1: only 10 is still pending on transfer %2.").arg(item).arg(no)},
            {receipt(item + 999, 1), QStringLiteral("Item %1 is not part of transfer %2.").arg(item + 999).arg(no)},
        };
        for (const Case& c : refused) {
            QVERIFY(!service().receive(no, {c.record}, QString()));
            QCOMPARE(service().lastError(), c.error);
        }
        // Checked after the whole list, so a trace left by any of the refused receipts would show
        // here.
        QCOMPARE(stockAt(item, b), 0.0);
        QCOMPARE(statusOf(no), QStringLiteral("InTransit"));

        // 8 good and 2 short close it; only the 8 arrive.
        QVERIFY(service().receive(no, {receipt(item, 8, 0, 2)}, QString()));
        QCOMPARE(statusOf(no), QStringLiteral("Received"));
        QCOMPARE(stockAt(item, b), 8.0);
        // The 2 short units left the catalogue total with the dispatch and do not come back.
        QCOMPARE(catalogueStock(item), 8.0);
    }

    // Branch 2 sends while branch 7 is selected: only branch 2 changes.
    void dispatchPostsToTheSourceBranch()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                    "VALUES ('biz1', 'uuid-south', 'South', 'SOUTH', 'Active', 0)")));
        // count() hands back the first column as a number, so it serves to read an id as well.
        const int c = count(QStringLiteral("SELECT id FROM branches WHERE code='SOUTH'"));
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, b, 8);
        putStock(item, c, 4);
        // The selected branch is neither the source nor the destination, so a posting that
        // followed the selection would change its 4 units.
        selectBranch(c);

        const QString no = service().createTransfer(b, a, 0, 0, oneLine(item, 5), QString());
        QVERIFY2(!no.isEmpty(), qPrintable(service().lastError()));
        QVERIFY2(service().dispatch(no, QString()), qPrintable(service().lastError()));
        // 8 - 5 = 3 in the source. The total falls from 12 to 7, and the other two branches keep
        // what they had.
        QCOMPARE(stockAt(item, b), 3.0);
        QCOMPARE(stockAt(item, c), 4.0);
        QCOMPARE(stockAt(item, a), 0.0);
        QCOMPARE(catalogueStock(item), 7.0);
        QVERIFY(!overrideLeft());
        // The movement has to name the source too; right stock figures alone would not show a
        // movement recorded under the selected branch.
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM stock_movements WHERE note=?"), {"Transfer OUT " + no}).toInt(),
                 b);
    }

    // A dispatch looks at all lines before it posts the first one, so a shortage on a later line
    // leaves the earlier ones unposted.
    void dispatchChecksFirst()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int cable = newItem(QStringLiteral("Cable"), 8);
        const int plug = newItem(QStringLiteral("Plug"), 3);
        putStock(cable, a, 10);
        putStock(plug, a, 10);
        // The line that can be served comes first on purpose. If checking and posting went line by
        // line, the cable would already be down to 6 when the plug is found short.
        const QList<QVariantMap> lines{oneLine(cable, 4).first(), oneLine(plug, 10.5).first()};
        // A draft may ask for more than the branch holds; stock is checked at the dispatch.
        const QString no = service().createTransfer(a, b, 0, 0, lines, QString());
        QVERIFY(!service().dispatch(no, QString()));
        QCOMPARE(service().lastError(), QStringLiteral("Insufficient stock in the source branch (have 10, need 10.5)."));
        QCOMPARE(stockAt(cable, a), 10.0);
        QCOMPARE(statusOf(no), QStringLiteral("Draft"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), 0);

        QVERIFY(!service().dispatch(QStringLiteral("TRF-none"), QString()));
        QCOMPARE(service().lastError(), QStringLiteral("Could not load the transfer: "));

        // A shortfall within the tolerance passes.
        QVERIFY(exec(QStringLiteral("UPDATE stock_transfer_lines SET qty=10.0000000001 WHERE item_id=?"), {plug}));
        QVERIFY2(service().dispatch(no, QString()), qPrintable(service().lastError()));
    }

    // The branch columns are positions in the ids array of refusals(), not branch ids, which are
    // known only at run time: 0 is no branch, 1 the main and 2 the second. A quantity of 0 stands
    // for a transfer without any line, not for a line of zero.
    void refusals_data()
    {
        QTest::addColumn<int>("fromBranch");
        QTest::addColumn<int>("toBranch");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("error");
        QTest::newRow("no lines") << 1 << 2 << 0.0 << "No items to transfer.";
        QTest::newRow("negative quantity") << 1 << 2 << -5.0
                                           << "Every line needs a product and a quantity greater than zero.";
        QTest::newRow("no source branch") << 0 << 2 << 5.0 << "Choose a source and a destination branch.";
        // Both warehouses are passed as 0, so the ends are identical. Two different warehouses of
        // one branch are accepted, as endsNameTheirOwnWarehouses() shows.
        QTest::newRow("same branch, same warehouse") << 1 << 1 << 5.0
                                                     << "Source and destination branch must be different.";
    }
    void refusals()
    {
        QFETCH(int, fromBranch);
        QFETCH(int, toBranch);
        QFETCH(double, qty);
        QFETCH(QString, error);
        // Position 0 holds an id that belongs to no branch; the test data pick from this array by
        // position.
        const int ids[] = {0, m_session.biz.mainBranch, m_session.biz.secondBranch};
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, m_session.biz.mainBranch, 10);
        QString err;
        const QString no = service().createTransfer(ids[fromBranch], ids[toBranch], 0, 0,
                                                    qty == 0 ? QList<QVariantMap>() : oneLine(item, qty), QString(), &err);
        QVERIFY(no.isEmpty());
        QCOMPARE(err, error);
        // The caller gets the same text both through the pointer and through lastError().
        QCOMPARE(service().lastError(), error);
        // A refused creation must not leave a header without lines behind.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 0);
    }

    // A user of the main branch only: no writes for the other branch's transfers, no view
    // of transfers between other branches.
    void branchRights()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                    "VALUES ('biz1', 'uuid-south', 'South', 'SOUTH', 'Active', 0)")));
        const int c = count(QStringLiteral("SELECT id FROM branches WHERE code='SOUTH'"));
        BranchContext::instance().refreshBranches();
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 10);
        putStock(item, b, 10);
        // All three are created with full rights, before the policy is narrowed, since the user of
        // the main branch could not create two of them. The last one touches the main branch at
        // neither end.
        const QString toMain = service().createTransfer(b, a, 0, 0, oneLine(item, 2), QString());
        const QString fromMain = service().createTransfer(a, b, 0, 0, oneLine(item, 2), QString());
        const QString elsewhere = service().createTransfer(b, c, 0, 0, oneLine(item, 2), QString());
        QVERIFY(!toMain.isEmpty() && !fromMain.isEmpty() && !elsewhere.isEmpty());
        // Sent already, so that the refused receipt further down is a matter of rights and not of
        // status.
        QVERIFY(service().dispatch(fromMain, QString()));
        // Branch 0 and an empty status mean no filter, and a user with full rights sees all three.
        QCOMPARE(service().listTransfers(0, QString()).size(), 3);

        // From here to the end of the test the user holds a role in the main branch only.
        policy().adminLike = false;
        policy().roleBranch = a;
        const QString noSource = QStringLiteral("You do not have access to the source branch of this transfer.");
        QVERIFY(service().createTransfer(b, a, 0, 0, oneLine(item, 1), QString()).isEmpty());
        QCOMPARE(service().lastError(), noSource);
        QVERIFY(!service().cancel(toMain, QString()));
        QCOMPARE(service().lastError(), noSource);
        QVERIFY(!service().approve(toMain, QStringLiteral("Ana")));
        QVERIFY(!service().submitForApproval(toMain));
        QVERIFY(!service().dispatch(toMain, QString()));
        QCOMPARE(service().lastError(), noSource);
        // None of the refused steps moved the transfer on; it is still the draft it was created
        // as.
        QCOMPARE(statusOf(toMain), QStringLiteral("Draft"));
        // The user belongs to the source here. That is enough to send but not to receive, because
        // receiving is the destination's right.
        QVERIFY(!service().receive(fromMain, {receipt(item, 2)}, QString()));
        QCOMPARE(service().lastError(), QStringLiteral("Only users of the destination branch can receive this transfer."));

        QStringList listed;
        for (const QVariantMap& row : service().listTransfers(0, QString()))
            listed << row.value(QStringLiteral("transfer_no")).toString();
        // Being at either end is enough to see a transfer, though changing the draft took rights
        // in its source. The one created later is listed first.
        QCOMPARE(listed, (QStringList{fromMain, toMain}));
        // Filtering by a branch does not widen the view: the only transfer that touches this
        // branch stays hidden.
        QVERIFY(service().listTransfers(c, QString()).isEmpty());
        QCOMPARE(service().listTransfers(a, QStringLiteral("InTransit")).size(), 1);
        // A transfer the user may not see comes back as an empty map and its lines as an empty
        // list, not as an error.
        QVERIFY(service().getTransfer(elsewhere).isEmpty());
        QVERIFY(!service().getTransfer(toMain).isEmpty());
        QCOMPARE(service().getTransferLines(toMain).size(), 1);
        QVERIFY(service().getTransferLines(elsewhere).isEmpty());
    }

    // The sender's immediate receipt is one step: all of it, or nothing.
    void dispatchAndReceive()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        // Stocked in the source only, so it is not assigned to the destination when the second
        // half of the test needs that to fail.
        const int gone = newItem(QStringLiteral("Plug"), 3);
        putStock(item, a, 10);
        putStock(gone, a, 10);
        QSignalSpy updated(&service(), &StockTransferService::transferUpdated);
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 5), QString());
        QVERIFY2(service().dispatchAndReceive(no, QStringLiteral("User")), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("Received"));
        QCOMPARE(stockAt(item, a), 5.0);
        QCOMPARE(stockAt(item, b), 5.0);
        // One signal for the creation and one for the combined step: the dispatch inside it is not
        // announced separately, so listeners do not see a state that might still be undone.
        QCOMPARE(updated.count(), 2);

        // A user of the source branch alone may send, but cannot put a product into the
        // destination that is not assigned there: the dispatch is undone with the receipt.
        policy().adminLike = false;
        policy().roleBranch = a;
        const QString failing = service().createTransfer(a, b, 0, 0, oneLine(gone, 4), QString());
        QVERIFY(!service().dispatchAndReceive(failing, QStringLiteral("User")));
        QCOMPARE(service().lastError(), QStringLiteral("Could not assign the product to the destination branch."));
        // The dispatch had to succeed before the receipt failed, so status, stock and movements
        // together show that the whole step was rolled back.
        QCOMPARE(statusOf(failing), QStringLiteral("Draft"));
        QCOMPARE(stockAt(gone, a), 10.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {gone}), 0);
    }

    // A product given on two lines is one line of the transfer: a part receipt leaves the
    // rest pending, and the sender's immediate receipt moves all of it.
    void oneProductOnTwoLines()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 20);
        // The two lines become one of 5 + 3 = 8 units. The cost stays that of the first line, 8,
        // and is not averaged to 8.375.
        QList<QVariantMap> lines{oneLine(item, 5, 8).first(), oneLine(item, 3, 9).first()};
        lines[0].insert(QStringLiteral("note"), QStringLiteral("boxed"));
        const QString no = service().createTransfer(a, b, 0, 0, lines, QString());
        QVERIFY2(!no.isEmpty(), qPrintable(service().lastError()));
        const QList<QVariantMap> stored = service().getTransferLines(no);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value(QStringLiteral("qty")).toDouble(), 8.0);
        QCOMPARE(stored.first().value(QStringLiteral("unit_cost")).toDouble(), 8.0);
        QCOMPARE(stored.first().value(QStringLiteral("note")).toString(), QStringLiteral("boxed"));

        QVERIFY2(service().dispatch(no, QString()), qPrintable(service().lastError()));
        // 5 of the merged 8 leave 3 pending. The first given line also had 5, so this would look
        // complete if only that line counted.
        QVERIFY2(service().receive(no, {receipt(item, 5)}, QString()), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("PartiallyReceived"));
        QCOMPARE(stockAt(item, b), 5.0);
        QVERIFY2(service().receive(no, {receipt(item, 3)}, QString()), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("Received"));
        QCOMPARE(stockAt(item, b), 8.0);

        // The same two lines once more, now in one step: the source goes 20 - 8 - 8 = 4, the
        // destination 8 + 8 = 16, and the total is 20 again.
        const QString instant = service().createTransfer(a, b, 0, 0, lines, QString());
        QVERIFY2(service().dispatchAndReceive(instant, QString()), qPrintable(service().lastError()));
        QCOMPARE(statusOf(instant), QStringLiteral("Received"));
        QCOMPARE(stockAt(item, a), 4.0);
        QCOMPARE(stockAt(item, b), 16.0);
        QCOMPARE(catalogueStock(item), 20.0);
    }

    // A transfer that carries one product on two lines (one made on another device may):
    // each receipt fills the lines in order and is counted once.
    void receiptFillsLinesInOrder()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 10);
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 5), QString());
        const int transferId = scalar(QStringLiteral("SELECT id FROM stock_transfers WHERE transfer_no=?"), {no}).toInt();
        // createTransfer() would merge the product into one line, so the second line of 3 is
        // written by SQL. It goes in before the dispatch, which therefore sends 5 + 3 = 8 and
        // leaves 2.
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_transfer_lines (transfer_id, item_id, qty, received_qty, "
                                    "damaged_qty, shortage_qty) VALUES (?, ?, 3, 0, 0, 0)"),
                     {transferId, item}));
        QVERIFY2(service().dispatch(no, QString()), qPrintable(service().lastError()));
        QCOMPARE(stockAt(item, a), 2.0);

        // Gives each line as received/damaged/shortage in the order of getTransferLines(), so one
        // comparison shows how a receipt was spread over the lines.
        const auto filled = [&] {
            QStringList rows;
            for (const QVariantMap& line : service().getTransferLines(no))
                rows << QStringLiteral("%1/%2/%3")
                            .arg(line.value(QStringLiteral("received_qty")).toDouble())
                            .arg(line.value(QStringLiteral("damaged_qty")).toDouble())
                            .arg(line.value(QStringLiteral("shortage_qty")).toDouble());
            return rows;
        };
        // The 5 units fill the first line exactly and nothing spills over. Counted against each
        // line separately they would have been booked twice.
        QVERIFY2(service().receive(no, {receipt(item, 5)}, QString()), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("PartiallyReceived"));
        QCOMPARE(filled(), (QStringList{QStringLiteral("5/0/0"), QStringLiteral("0/0/0")}));
        QCOMPARE(stockAt(item, b), 5.0);

        // 8 - 5 = 3 are pending over both lines, and 3 good with 1 damaged make 4.
        QVERIFY(!service().receive(no, {receipt(item, 3, 1)}, QString()));
        QCOMPARE(service().lastError(), QStringLiteral("Item %1: only 3 is still pending on transfer %2.").arg(item).arg(no));
        // The first line is full, so all three units land on the second: one good, one damaged,
        // one short. Only the good one adds to the stock, 5 + 1 = 6.
        QVERIFY2(service().receive(no, {receipt(item, 1, 1, 1)}, QString()), qPrintable(service().lastError()));
        QCOMPARE(statusOf(no), QStringLiteral("Received"));
        QCOMPARE(filled(), (QStringList{QStringLiteral("5/0/0"), QStringLiteral("1/1/1")}));
        QCOMPARE(stockAt(item, b), 6.0);
    }

    // Each end of a branch transfer names its own branch's main warehouse, whichever
    // branch is selected; the warehouse history lists only moves between warehouses.
    void endsNameTheirOwnWarehouses()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                    "VALUES ('biz1', 'uuid-south', 'South', 'SOUTH', 'Active', 0)")));
        const int c = count(QStringLiteral("SELECT id FROM branches WHERE code='SOUTH'"));
        BranchContext::instance().refreshBranches();
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, b, 10);
        // init() has left the main branch selected, and its main warehouse is needed below as one
        // end of the local transfer.
        const int mainOfA = db.ensureMainWarehouse();
        QVERIFY(mainOfA > 0);

        // Warehouse 0 leaves the choice to the service, which has to find or create the main
        // warehouse of each end although neither branch is selected.
        const QString no = service().createTransfer(b, c, 0, 0, oneLine(item, 2), QString());
        QVERIFY2(!no.isEmpty(), qPrintable(service().lastError()));
        // The placeholder takes the column of one end. The join yields that warehouse's own
        // branch, and is_main=1 lets no other warehouse of the branch pass.
        const QString endOf = QStringLiteral("SELECT w.branch_id FROM stock_transfers t JOIN warehouses w ON w.id=t.%1 "
                                             "WHERE t.transfer_no=? AND w.is_main=1");
        QCOMPARE(scalar(endOf.arg(QStringLiteral("from_warehouse_id")), {no}).toInt(), b);
        QCOMPARE(scalar(endOf.arg(QStringLiteral("to_warehouse_id")), {no}).toInt(), c);
        // A second transfer finds the stores the first one made.
        const int stores = count(QStringLiteral("SELECT COUNT(*) FROM warehouses"));
        // Runs the other way round, so each branch's warehouse is looked up once as a source and
        // once as a destination.
        const QString again = service().createTransfer(c, b, 0, 0, oneLine(item, 1), QString());
        QVERIFY2(!again.isEmpty(), qPrintable(service().lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses")), stores);
        QCOMPARE(scalar(endOf.arg(QStringLiteral("to_warehouse_id")), {again}).toInt(), b);

        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (branch_id, code, name, is_main, is_active) "
                                    "VALUES (?, 'BACK', 'Back Room', 0, 1)"),
                     {a}));
        const int back = count(QStringLiteral("SELECT id FROM warehouses WHERE code='BACK'"));
        // Both ends are the same branch, which is allowed here because the warehouses differ.
        const QString local = service().createTransfer(a, a, mainOfA, back, oneLine(item, 1), QString());
        QVERIFY2(!local.isEmpty(), qPrintable(service().lastError()));

        // With the main branch selected neither branch transfer is the main branch's; in
        // either branch of theirs the history still shows no branch transfer.
        for (const int branch : {a, b}) {
            selectBranch(branch);
            QStringList listed;
            for (const QVariantMap& row : db.getStockTransfers(QString(), QString(), QString(), 200, 0))
                listed << row.value(QStringLiteral("transfer_no")).toString();
            // The second branch is an end of both branch transfers and still sees an empty
            // history, so they are left out for being branch transfers and not for belonging
            // elsewhere.
            QCOMPARE(listed, branch == a ? QStringList{local} : QStringList());
        }
        selectBranch(a);
        // Looking up one transfer follows the same rule as the list: the number exists, but the
        // warehouse history does not know it.
        QVERIFY(db.getStockTransfer(no).isEmpty());
        QCOMPARE(db.getStockTransfer(local).value(QStringLiteral("to_name")).toString(), QStringLiteral("Back Room"));
    }

    // Approval is optional, as other tests send a draft directly. Once a transfer is submitted,
    // however, it can be sent only after it has been approved.
    void approvalPath()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int item = newItem(QStringLiteral("Cable"), 8);
        putStock(item, a, 10);
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 1), QString());
        QVERIFY(service().submitForApproval(no));
        QVERIFY(!service().dispatch(no, QString()));
        QCOMPARE(service().lastError(),
                 QStringLiteral("This transfer cannot be sent from its current status (PendingApproval)."));
        QVERIFY(service().approve(no, QStringLiteral("Ana")));
        QCOMPARE(scalar(QStringLiteral("SELECT approved_by FROM stock_transfers WHERE transfer_no=?"), {no}).toString(),
                 QStringLiteral("Ana"));
        QVERIFY(service().dispatch(no, QString()));
        // After the dispatch the goods have left the source's stock, so cancelling is no longer
        // possible.
        QVERIFY(!service().cancel(no, QString()));
        QCOMPARE(service().lastError(),
                 QStringLiteral("Transfer %1 was not found or is no longer cancellable.").arg(no));
        // Once sent it never goes back into the approval path.
        QVERIFY(!service().submitForApproval(no));
        QCOMPARE(service().lastError(),
                 QStringLiteral("This transfer cannot be submitted for approval from its current status (InTransit)."));
        QVERIFY(!service().approve(no, QStringLiteral("Ana")));
        QCOMPARE(statusOf(no), QStringLiteral("InTransit"));

        const QString rejected = service().createTransfer(a, b, 0, 0, oneLine(item, 1), QString());
        // A draft cannot be rejected; it must have been submitted first. Once rejected, it cannot
        // be approved either.
        QVERIFY(!service().reject(rejected, QString()));
        QVERIFY(service().submitForApproval(rejected));
        QVERIFY(service().reject(rejected, QString()));
        QVERIFY(!service().approve(rejected, QString()));
        QCOMPARE(statusOf(rejected), QStringLiteral("Rejected"));
        // Of the 10 units only the one on the approved transfer has left; the rejected transfer
        // moved nothing.
        QCOMPARE(stockAt(item, a), 9.0);
    }

    // Between two warehouses of one branch the branch's stock is written once per leg.
    void warehouseTransferPostsOnce()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int a = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
        const int main = db.ensureMainWarehouse();
        QString err;
        const int back = db.addWarehouse({{QStringLiteral("code"), QStringLiteral("BACK")},
                                          {QStringLiteral("name"), QStringLiteral("Back Room")}},
                                         &err);
        QVERIFY2(main > 0 && back > 0, qPrintable(err));
        const int item = newItem(QStringLiteral("Cable"), 8);
        // Puts the 10 units into the main warehouse's bin, which raises the branch's stock with
        // it. putStock() would fill the branch row but no bin.
        QVERIFY2(db.setBranchStock(item, a, 10, main, &err), qPrintable(err));
        const double before = stockAt(item, a);

        const QString no = service().createTransfer(a, a, main, back, oneLine(item, 4), QString());
        QCOMPARE(scalar(QStringLiteral("SELECT transfer_type FROM stock_transfers WHERE transfer_no=?"), {no}).toString(),
                 QStringLiteral("Warehouse"));
        QVERIFY2(service().dispatch(no, QString()), qPrintable(service().lastError()));
        // 4 units are on their way and in neither warehouse. If the leg were written once for the
        // bin and once more for the branch, the stock would fall by 8.
        QCOMPARE(stockAt(item, a), before - 4);
        QVERIFY2(service().receive(no, {receipt(item, 4)}, QString()), qPrintable(service().lastError()));
        // The receipt brings the branch back to where it was, as the goods never left it; only the
        // bins differ, 6 and 4 in place of 10 and 0.
        QCOMPARE(stockAt(item, a), before);
        const QString bin = QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?");
        QCOMPARE(scalar(bin, {item, main}).toDouble(), 6.0);
        QCOMPARE(scalar(bin, {item, back}).toDouble(), 4.0);
        QVERIFY(!overrideLeft());
    }

    // Between branches the bins follow the branch stock while warehouses are kept, each
    // branch counted once; without warehouses no bin is touched.
    void branchTransferMovesBins_data()
    {
        // The first column switches warehouse keeping on or off. The second says whether the
        // source's stock was placed in a bin or only booked on the branch.
        QTest::addColumn<bool>("warehouses");
        QTest::addColumn<bool>("binned");
        QTest::newRow("warehouses off") << false << false;
        QTest::newRow("warehouses on") << true << true;
        QTest::newRow("warehouses on, stock in no bin yet") << true << false;
    }
    void branchTransferMovesBins()
    {
        QFETCH(bool, warehouses);
        QFETCH(bool, binned);
        DatabaseManager& db = DatabaseManager::instance();
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled',?)"),
                     {warehouses ? QStringLiteral("1") : QStringLiteral("0")}));
        const int item = newItem(QStringLiteral("Cable"), 8);
        QString err;
        if (binned) {
            const int main = db.ensureMainWarehouse();
            QVERIFY2(main > 0 && db.setBranchStock(item, a, 10, main, &err), qPrintable(err));
        } else {
            // Fills the branch row and the catalogue but creates no bin, which is the state of
            // stock booked before any warehouse was used.
            putStock(item, a, 10);
        }
        QCOMPARE(stockAt(item, a), 10.0);
        // Taken before the transfer and compared at the end: a transfer received in full must
        // leave the catalogue total as it was.
        const double catalogue = catalogueStock(item);

        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 4), QString());
        QVERIFY2(!no.isEmpty(), qPrintable(service().lastError()));
        // Finds the bin through the warehouse ids stored on the transfer, so the test need not
        // know which warehouse the service chose. Without a bin row the sum is 0.
        const QString endBin = QStringLiteral(
            "SELECT COALESCE(SUM(ws.qty),0) FROM stock_transfers t JOIN item_warehouse_stock ws "
            "ON ws.warehouse_id=t.%1 AND ws.item_id=? WHERE t.transfer_no=?");
        const QString fromBin = endBin.arg(QStringLiteral("from_warehouse_id"));
        const QString toBin = endBin.arg(QStringLiteral("to_warehouse_id"));

        QVERIFY2(service().dispatch(no, QString()), qPrintable(service().lastError()));
        QCOMPARE(stockAt(item, a), 6.0);
        QCOMPARE(stockAt(item, b), 0.0);
        // 6 is also expected when the stock was in no bin yet: the branch's 10 units then count as
        // held by its main warehouse before the 4 leave. Without that the dispatch would find an
        // empty bin.
        QCOMPARE(scalar(fromBin, {item, no}).toDouble(), warehouses ? 6.0 : 0.0);

        QVERIFY2(service().receive(no, {receipt(item, 4)}, QString()), qPrintable(service().lastError()));
        QCOMPARE(stockAt(item, a), 6.0);
        QCOMPARE(stockAt(item, b), 4.0);
        // The receipt must change the destination's bin only; the source's was settled at the
        // dispatch.
        QCOMPARE(scalar(fromBin, {item, no}).toDouble(), warehouses ? 6.0 : 0.0);
        QCOMPARE(scalar(toBin, {item, no}).toDouble(), warehouses ? 4.0 : 0.0);
        // The sums above would be 0 for a bin row of zero too, so this makes sure that no row was
        // created at all.
        if (!warehouses)
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_warehouse_stock WHERE item_id=?"), {item}), 0);
        QCOMPARE(catalogueStock(item), catalogue);
        QVERIFY(!overrideLeft());
    }

    // What the source's bin does not hold cannot leave it, whatever the branch total says.
    void branchTransferChecksTheBin()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
        const int main = db.ensureMainWarehouse();
        QString err;
        const int back = db.addWarehouse({{QStringLiteral("code"), QStringLiteral("BACK")},
                                          {QStringLiteral("name"), QStringLiteral("Back Room")}},
                                         &err);
        QVERIFY2(main > 0 && back > 0, qPrintable(err));
        const int item = newItem(QStringLiteral("Cable"), 8);
        // The branch's 10 units are split over two bins, 3 in the main warehouse and 7 in the back
        // room.
        QVERIFY2(db.setBranchStock(item, a, 3, main, &err), qPrintable(err));
        QVERIFY2(db.setBranchStock(item, a, 7, back, &err), qPrintable(err));
        QCOMPARE(stockAt(item, a), 10.0);

        // Without a warehouse given, the goods leave from the main warehouse. The branch total of
        // 10 would cover the 5 units, but that bin holds 3, and the back room's 7 are not drawn
        // on.
        const QString no = service().createTransfer(a, b, 0, 0, oneLine(item, 5), QString());
        QVERIFY(!service().dispatch(no, QString()));
        QCOMPARE(service().lastError(), QStringLiteral("Insufficient stock in the source warehouse (have 3, need 5)."));
        QCOMPARE(statusOf(no), QStringLiteral("Draft"));
        QCOMPARE(stockAt(item, a), 10.0);
        // A refused dispatch must clear the override as well, not only one that went through.
        QVERIFY(!overrideLeft());
    }

private:
    // One session serves all tests, and its biz member supplies the ids of the branches. What a
    // test writes stays in the database until init() clears it.
    StockSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstStockTransferService)

} // namespace TransferServiceTest

#include "tst_stocktransferservice.moc"
