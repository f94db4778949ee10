// Branch records between devices: a transfer and an assignment made on one device arrive
// on another under that device's own ids and are not sent back; changes are found through
// the change tracking; the limits (record id length, records per pass, the guard against
// deleting every assignment) and the refusals (older status, unknown branch).

#include "../stock/stockfixture.h"
#include "support/testmain.h"

#include "core/rolecatalogue.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "sync/branchsync.h"
#include "sync/pullapply.h"
#include "sync/pullapply_support.h"
#include "sync/remotesyncscope.h"
#include "sync/stocktransferservice.h"
#include "sync/syncmanager.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

// The sync tests share units: this file's names stay in a namespace of its own.
namespace BranchSyncTest {

using namespace StockFixture;

namespace {

// The business that every pass in these tests queues for. The branches and the outbox row inserted
// by hand below carry the same 'biz1'.
const QString kBusiness = QStringLiteral("biz1");

// One outbox row copied out of the database. The copy matters where a test closes the first
// device's database and applies the same rows to a second one.
struct Pushed
{
    QString type;
    QString id;
    QString operation;
    QVariantMap payload;
};

// What the outbox holds of the branch records, as the cloud would hand it to a device.
QList<Pushed> pushedBranchRecords()
{
    // Rows come in the order they were queued, whatever their status, so an index means something:
    // the transfer test takes the first row as the transfer and finds the assignments behind it.
    // Rows from earlier steps are still in the outbox unless the test has emptied it.
    QList<Pushed> rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.exec(QStringLiteral("SELECT record_type, record_id, operation, payload FROM sync_outbox WHERE record_type IN "
                          "('stock_transfers','item_branches') ORDER BY id"));
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object().toVariantMap()});
    return rows;
}

// Runs one look for local changes and returns how many records it queued, deletions counted with
// upserts. A changed price, a renamed item and a changed transfer line come to 4, because the
// rename alone makes a delete and an upsert.
int pass()
{
    return BranchSync::queueLocalChanges(kBusiness);
}

// Counts rows of any status, sent or pending, since the outbox was last emptied.
int queued(const QString& type, const QString& operation)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type=? AND operation=?"), {type, operation});
}

// Puts the product straight into the table and returns its local id. Code and sku are separate
// arguments because the tests must tell them apart: an assignment is named by the item code, a
// transfer line by the sku.
int sqlItem(const QString& code, const QString& sku, const QString& name = QStringLiteral("Item"))
{
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku, purchase_price, sale_price, wholesale_price) "
                        "VALUES (?,?,?,8,10,9)"),
         {code, name, sku});
    return scalar(QStringLiteral("SELECT id FROM items WHERE item_code=?"), {code}).toInt();
}

// Written by SQL, so a pass has to find the assignment through the change tracking and not because
// a service announced it. A QVERIFY that fails in a helper leaves the helper alone; the calling
// test runs on, already marked as failed.
void sqlAssign(int item, int branch, double sale = 10)
{
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price, "
                                "wholesale_price) VALUES (?,?,8,?,9)"),
                 {item, branch, sale}));
}

// Makes a main warehouse for the branch, with its code as its name too, and returns its local id.
// Transfers need a warehouse id at both ends, which is why the tests that write them by SQL call
// this first.
int warehouse(const QString& code, int branch)
{
    exec(QStringLiteral("INSERT INTO warehouses (code, name, is_main, branch_id) VALUES (?,?,1,?)"), {code, code, branch});
    return scalar(QStringLiteral("SELECT id FROM warehouses WHERE code=?"), {code}).toInt();
}

// A transfer written straight into the tables, with one line of `item` when given.
void sqlTransfer(const QString& number, int from, int to, int warehouseId, int item = 0, const QString& status = "Draft")
{
    // Both ends get the same warehouse; what makes it a transfer between branches is the pair of
    // branch ids and the InterBranch type. With item left at 0 the transfer has no lines, and a
    // pass still queues it.
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, "
                                "transfer_date, status, from_branch_id, to_branch_id, transfer_type) "
                                "VALUES (?,?,?,'2026-12-01 10:00:00',?,?,?,'InterBranch')"),
                 {number, warehouseId, warehouseId, status, from, to}));
    if (item > 0) {
        const int id = scalar(QStringLiteral("SELECT id FROM stock_transfers WHERE transfer_no=?"), {number}).toInt();
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_transfer_lines (transfer_id, item_id, qty) VALUES (?,?,2)"),
                     {id, item}));
    }
}

// Gives a branch its stock and adds the same quantity to the product's total, so 10 put on a
// product with none leaves 10 in both places. The order matters: the override names the branch
// only while items.stock changes and is removed straight after, so that later stock changes in the
// test are not tied to this branch.
void putStock(int itemId, int branchId, double qty)
{
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?)"),
                 {itemId, branchId, qty}));
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('stock_branch_override', ?)"),
                 {QString::number(branchId)}));
    QVERIFY(exec(QStringLiteral("UPDATE items SET stock=COALESCE(stock,0)+? WHERE id=?"), {qty, itemId}));
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'")));
    // Written a second time so that the branch ends at exactly qty, whatever the change of
    // items.stock above did to this row.
    QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=? WHERE item_id=? AND branch_id=?"),
                 {qty, itemId, branchId}));
}

// The hash remembered for a record when it was last sent or applied, or an empty string when
// nothing is remembered. Comparing it before and after a call shows whether the call touched the
// tracking as well as the record.
QString stateHash(const QString& type, const QString& key)
{
    return scalar(QStringLiteral("SELECT hash FROM branch_sync_state WHERE record_type=? AND record_key=?"), {type, key})
        .toString();
}

} // namespace

// Every test runs on the same open session and the same singletons, so each depends on init() to
// clear what the one before it left. The tests set up records by SQL or through the services, run
// pass(), and read the outbox; the pulled side is played by handing payloads to
// BranchSync::applyRemote.
class TstBranchSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The lines go before their transfers, since they refer to them by transfer_id.
        exec(QStringLiteral("DELETE FROM stock_transfer_lines"));
        exec(QStringLiteral("DELETE FROM stock_transfers"));
        m_session.reset();
        // Takes away the branches that tests add, such as EAST and SPARE. It goes by code and not
        // by id because North does not keep one id: the two-device test makes it again under
        // another.
        exec(QStringLiteral("DELETE FROM branches WHERE code NOT IN ('MAIN','NORTH')"));
        // Tracking starts afresh: nothing sent, nothing noted, one full look.
        BranchSync::requeueAll(kBusiness);
        // This has to come after requeueAll, which puts records into the outbox itself; emptied
        // before it, the outbox would start the test with rows the test did not make.
        exec(QStringLiteral("DELETE FROM sync_outbox"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void transferAndAssignmentArriveOnAnotherDevice();
    void aPulledCopyAddsItsReceiptsToThoseHeldHere();
    void unchangedRecordsAreNotSentAgain();
    void massDeletionGuard_data();
    void massDeletionGuard();
    void transferNumberLength_data();
    void transferNumberLength();
    void transfersPerPassAreLimited();
    void longItemKeysAreHashed_data();
    void longItemKeysAreHashed();
    void closedTransfersStayClosedUntilRequeued();
    void unknownBranchWaits();
    void aProductMadeUpForAPulledLineTakesTheCodeItCarries_data();
    void aProductMadeUpForAPulledLineTakesTheCodeItCarries();
    void pulledDeletionKeepsStock_data();
    void pulledDeletionKeepsStock();
    void singleBranchIsIdle();
    void adoptedBranchUuidKeepsAssignments();
    void aCashiersDeviceSendsNoAssignmentSheMayNotChange();

private:
    // Shared by all the tests. The two-device test closes it and opens it anew halfway, and then
    // corrects biz.secondBranch, because the tests after it take North's id from here.
    StockSession m_session;
};

// Two of a product sent North and one received here; a copy pulled from another device that
// received both apart (later) and had not heard of this receipt: the receipts are merged by
// their ids, what the line holds is 2 (this receipt's 1 and 1 of the other's), the other's is
// listed as a meeting, and this device sends its receipt again since the copy lacked it. A
// copy with both changes nothing and sends nothing.
void TstBranchSync::aPulledCopyAddsItsReceiptsToThoseHeldHere()
{
    const int main = m_session.biz.mainBranch;
    const int north = m_session.biz.secondBranch;
    const int item = newItem(QStringLiteral("Cable"), 8);
    putStock(item, main, 10);
    StockTransferService& transfers = StockTransferService::instance();
    QString err;
    const QString number = transfers.createTransfer(
        main, north, 0, 0,
        {QVariantMap{{QStringLiteral("item_id"), item}, {QStringLiteral("qty"), 2}, {QStringLiteral("unit_cost"), 8}}},
        QString(), &err);
    QVERIFY2(!number.isEmpty() && transfers.dispatch(number, QStringLiteral("User")), qPrintable(transfers.lastError()));
    // Receives 1 of the 2 sent, which leaves 1 for the other device's receipt to fill.
    QVERIFY2(transfers.receive(number,
                               {QVariantMap{{QStringLiteral("item_id"), item}, {QStringLiteral("received_qty"), 1}}},
                               QStringLiteral("User")),
             qPrintable(transfers.lastError()));
    QVERIFY(pass() > 0);
    QVariantMap sent;
    // Picked by its number, because a pass may queue the product's assignments beside the
    // transfer.
    for (const Pushed& p : pushedBranchRecords())
        if (p.id == number)
            sent = p.payload;
    const QVariantList ours = sent.value(QStringLiteral("receipts")).toList();
    QCOMPARE(ours.size(), 1);
    // The other device received both pieces. The date in 2999 puts its receipt after the one made
    // here whatever the clock says, so the receipt here counts first and the other gets what is
    // left.
    const QVariantMap theirs{
        {QStringLiteral("receipt_id"), QStringLiteral("their-receipt")},
        {QStringLiteral("received_at"), QStringLiteral("2999-01-01 10:00:00")},
        {QStringLiteral("device_id"), QStringLiteral("their-device")},
        {QStringLiteral("received_by"), QStringLiteral("Mitu")},
        {QStringLiteral("stock_rev"), 1},
        {QStringLiteral("lines"),
         QVariantList{QVariantMap{{QStringLiteral("line_no"), 1}, {QStringLiteral("received_qty"), 2},
                                  {QStringLiteral("stocked_qty"), 2}}}}};
    QVariantMap pulled = sent;
    pulled.insert(QStringLiteral("status"), QStringLiteral("Received"));
    // Replaces the list instead of adding to it: the pulled copy knows nothing of the receipt made
    // here, which is the case under test.
    pulled.insert(QStringLiteral("receipts"), QVariantList{theirs});
    // Emptied so that the rows read after the merge are the ones the merge caused.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVERIFY(BranchSync::applyRemote(QStringLiteral("stock_transfers"), number, pulled));

    const QString lineSql = QStringLiteral("SELECT l.received_qty FROM stock_transfer_lines l JOIN stock_transfers t "
                                           "ON t.id=l.transfer_id WHERE t.transfer_no=?");
    // 1 received here and 2 there would be 3, but 2 were sent, so the line stops at 2.
    QCOMPARE(scalar(lineSql, {number}).toDouble(), 2.0);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {number}).toString(),
             QStringLiteral("Received"));
    // Of the 2 in the other receipt 1 is kept, since the receipt here already took 1 of the 2
    // sent.
    QCOMPARE(scalar(QStringLiteral("SELECT kept_received FROM stock_transfer_receipts WHERE receipt_id='their-receipt'"))
                 .toDouble(),
             1.0);
    // The conflict is listed under the id of the receipt that could not be kept whole, and points
    // at the transfer by its number.
    QCOMPARE(scalar(QStringLiteral("SELECT status || ' ' || reason || ' ' || record_id FROM sync_conflicts "
                                   "WHERE conflict_id='transfer-receipt:their-receipt'"))
                 .toString(),
             QStringLiteral("open received ") + number);
    // Although the change came from a pull, the transfer is queued: the copy that came lacked a
    // receipt held here, and without sending it again the other devices would not learn of it.
    QCOMPARE(pass(), 1);
    const QList<Pushed> again = pushedBranchRecords();
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().payload.value(QStringLiteral("receipts")).toList().size(), 2);

    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // The device's own merged copy comes back with both receipts. Applying it must change nothing,
    // or two devices would go on sending the transfer to each other.
    QVERIFY(BranchSync::applyRemote(QStringLiteral("stock_transfers"), number, again.first().payload));
    QCOMPARE(pass(), 0);
    QCOMPARE(scalar(lineSql, {number}).toDouble(), 2.0);
}

// Device A makes a transfer and an assignment; device B, whose branches and product carry
// other local ids, applies what A pushed, keeps it under its own ids, sends nothing back,
// ignores an older status and takes a pulled deletion through the deletion path.
void TstBranchSync::transferAndAssignmentArriveOnAnotherDevice()
{
    const int mainA = m_session.biz.mainBranch;
    const int northA = m_session.biz.secondBranch;
    const int itemA = newItem(QStringLiteral("Cable"), 8);
    // Code and sku are read now because they are what the two devices share; the local id means
    // nothing on device B.
    const QString code = scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {itemA}).toString();
    const QString sku = scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {itemA}).toString();
    // North gets a sale price of its own, 150, so that the check on device B can tell this
    // assignment's price from the product's.
    QVERIFY(DatabaseManager::instance().assignItemToBranch(itemA, northA, {{QStringLiteral("sale_price"), 150.0}}, 0,
                                                           false));
    putStock(itemA, mainA, 10);
    StockTransferService& transfers = StockTransferService::instance();
    QString err;
    const QString number = transfers.createTransfer(
        mainA, northA, 0, 0,
        {QVariantMap{{QStringLiteral("item_id"), itemA}, {QStringLiteral("qty"), 4}, {QStringLiteral("unit_cost"), 8}}},
        QStringLiteral("weekly"), &err);
    QVERIFY2(!number.isEmpty(), qPrintable(err));
    QVERIFY2(transfers.dispatchAndReceive(number, QStringLiteral("User")), qPrintable(transfers.lastError()));

    // One transfer and the item's two assignments; a second pass finds nothing new.
    QCOMPARE(pass(), 3);
    // The first pass remembered what it sent, so records that have not changed since give nothing.
    QCOMPARE(pass(), 0);
    const QList<Pushed> pushed = pushedBranchRecords();
    QCOMPARE(pushed.size(), 3);
    // The transfer stands first because the rows come in queue order and the pass queues transfers
    // ahead of assignments.
    const QVariantMap sent = pushed.first().payload;
    QCOMPARE(pushed.first().id, number);
    QCOMPARE(sent.value(QStringLiteral("to_branch_uuid")).toString(), QStringLiteral("uuid-north"));
    // A local branch id must not travel: the same number can be another branch on the next device.
    // The uuid goes in its place, and the line below likewise names its product by sku and not by
    // item_id.
    QVERIFY(!sent.contains(QStringLiteral("to_branch_id")));
    const QVariantMap line = sent.value(QStringLiteral("lines")).toList().value(0).toMap();
    QCOMPARE(line.value(QStringLiteral("item_sku")).toString(), sku);
    QVERIFY(!line.contains(QStringLiteral("item_id")));
    // An assignment is known in the cloud as the branch uuid, a bar and the item code, so a change
    // of either gives it another identity.
    const QString northIdentity = QStringLiteral("uuid-north|") + code;
    const auto assignment = std::find_if(pushed.cbegin(), pushed.cend(),
                                         [&](const Pushed& p) { return p.id == northIdentity; });
    QVERIFY(assignment != pushed.cend());
    QCOMPARE(assignment->payload.value(QStringLiteral("assigned")).toBool(), true);
    QCOMPARE(assignment->payload.value(QStringLiteral("sale_price")).toDouble(), 150.0);

    // Device B: another file, its North branch and the product under other ids.
    m_session.env.reset();
    // From here the session is device B with a database of its own. The pushed rows were copied
    // out of device A's outbox, so they are still at hand.
    QVERIFY(m_session.open());
    const int mainB = m_session.biz.mainBranch;
    // North is removed and inserted again after Spare, so that Spare takes the next free id and
    // North ends on another id than it had on device A. With equal ids the test would pass even if
    // local ids were sent.
    QVERIFY(exec(QStringLiteral("DELETE FROM branches WHERE code='NORTH'")));
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) VALUES "
                                "('biz1','uuid-spare','Spare','SPARE','Active',0), "
                                "('biz1','uuid-north','North','NORTH','Active',0)")));
    const int northB = scalar(QStringLiteral("SELECT id FROM branches WHERE code='NORTH'")).toInt();
    // The branches were changed by SQL behind BranchContext's back, so it has to read them again
    // before anything asks it about North.
    BranchContext::instance().refreshBranches();
    QVERIFY(northB != northA);
    m_session.biz.secondBranch = northB;
    // Takes the first item id, so that the product gets another id here than on device A.
    sqlItem(QStringLiteral("SPARE-1"), QStringLiteral("SPARE-1"));
    const int itemB = sqlItem(code, sku, QStringLiteral("Cable"));
    QVERIFY(itemB != itemA);
    // The one warehouse made here belongs to the main branch, and the transfer to North is
    // expected to name it as its destination too.
    const int warehouseB = warehouse(QStringLiteral("B-MAIN"), mainB);
    const int movementsBefore = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));

    for (const Pushed& p : pushed)
        QVERIFY2(BranchSync::applyRemote(p.type, p.id, p.payload), qPrintable(p.type + QLatin1Char(' ') + p.id));

    QCOMPARE(scalar(QStringLiteral("SELECT from_branch_id FROM stock_transfers WHERE transfer_no=?"), {number}).toInt(),
             mainB);
    QCOMPARE(scalar(QStringLiteral("SELECT to_branch_id FROM stock_transfers WHERE transfer_no=?"), {number}).toInt(),
             northB);
    QCOMPARE(scalar(QStringLiteral("SELECT to_warehouse_id FROM stock_transfers WHERE transfer_no=?"), {number}).toInt(),
             warehouseB);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {number}).toString(),
             QStringLiteral("Received"));
    const QString lineSql = QStringLiteral("SELECT %1 FROM stock_transfer_lines l JOIN stock_transfers t "
                                           "ON t.id=l.transfer_id WHERE t.transfer_no=?");
    // The line was sent with a sku and no id, so finding itemB here shows that the product was
    // looked up on this device.
    QCOMPARE(scalar(lineSql.arg(QStringLiteral("l.item_id")), {number}).toInt(), itemB);
    QCOMPARE(scalar(lineSql.arg(QStringLiteral("l.received_qty")), {number}).toDouble(), 4.0);
    QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM item_branches WHERE item_id=? AND branch_id=?"),
                    {itemB, northB})
                 .toDouble(),
             150.0);
    // The document only: no stock moved here.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movementsBefore);

    // Nothing goes back.
    QCOMPARE(pass(), 0);
    // The outbox is checked as well as the pass, because applying a record could also have queued
    // something on its own.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);

    // An older copy of the transfer changes nothing, its state included.
    const QString hashBefore = stateHash(QStringLiteral("stock_transfers"), number);
    QVariantMap older = sent;
    // InTransit comes before Received, so this copy is out of date. The changed notes would show a
    // copy that was refused for its status but had its other fields written.
    older.insert(QStringLiteral("status"), QStringLiteral("InTransit"));
    older.insert(QStringLiteral("notes"), QStringLiteral("older"));
    // True means the record is dealt with and need not come again, not that anything was written.
    QVERIFY(BranchSync::applyRemote(QStringLiteral("stock_transfers"), number, older));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {number}).toString(),
             QStringLiteral("Received"));
    QCOMPARE(scalar(QStringLiteral("SELECT notes FROM stock_transfers WHERE transfer_no=?"), {number}).toString(),
             QStringLiteral("weekly"));
    // Had the older copy's hash been stored, the next pass would see a difference and send the
    // transfer back.
    QCOMPARE(stateHash(QStringLiteral("stock_transfers"), number), hashBefore);

    // A pulled deletion of the assignment goes through the deletion path; the branch holds
    // no stock of the item, so it goes. A deletion of a transfer is acknowledged only.
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.applyDeletionTombstone({{QStringLiteral("collection"), QStringLiteral("item_branches")},
                                         {QStringLiteral("record_id"), northIdentity}},
                                        kBusiness));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=? AND branch_id=?"), {itemB, northB}),
             0);
    QVERIFY(sync.applyDeletionTombstone({{QStringLiteral("collection"), QStringLiteral("stock_transfers")},
                                         {QStringLiteral("record_id"), number}},
                                        kBusiness));
    // The deletion was acknowledged, yet the transfer is still here: a pulled tombstone does not
    // remove the document.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers WHERE transfer_no=?"), {number}), 1);
    // The assignment that was removed on the cloud's word is not reported to the cloud as a
    // deletion made here.
    QCOMPARE(pass(), 0);
}

// Only what changed is queued: a price, an item code (the old identity is deleted), a line.
void TstBranchSync::unchangedRecordsAreNotSentAgain()
{
    const int north = m_session.biz.secondBranch;
    const int a = sqlItem(QStringLiteral("A-1"), QStringLiteral("SKU-A"));
    const int b = sqlItem(QStringLiteral("B-1"), QStringLiteral("SKU-B"));
    sqlAssign(a, north);
    sqlAssign(b, north);
    const int wh = warehouse(QStringLiteral("W-N"), north);
    sqlTransfer(QStringLiteral("TRF-1"), m_session.biz.mainBranch, north, wh, a);
    // Two assignments and one transfer.
    QCOMPARE(pass(), 3);
    QCOMPARE(pass(), 0);

    QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=12 WHERE item_id=?"), {b}));
    // The code is part of the assignment's identity, so this one change makes two records:
    // 'uuid-north|A-1' is deleted and 'uuid-north|A-2' is sent.
    QVERIFY(exec(QStringLiteral("UPDATE items SET item_code='A-2' WHERE id=?"), {a}));
    // Changes the line and leaves the transfer's own row as it was; the transfer must still be
    // found as changed.
    QVERIFY(exec(QStringLiteral("UPDATE stock_transfer_lines SET qty=3")));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // One delete and one upsert for the new code, one upsert for the price, one for the transfer:
    // 4.
    QCOMPARE(pass(), 4);
    QCOMPARE(queued(QStringLiteral("item_branches"), QStringLiteral("delete")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE operation='delete'")).toString(),
             QStringLiteral("uuid-north|A-1"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id IN ('uuid-north|A-2', "
                                  "'uuid-north|B-1', 'TRF-1') AND operation='upsert'")),
             3);
    QCOMPARE(pass(), 0);
    // A deletion carries the branch uuid and the item key only.
    const QVariantMap deletion = payloadOf(outboxRow(
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE operation='delete'")).toString()));
    QCOMPARE(deletion.value(QStringLiteral("branch_uuid")).toString(), QStringLiteral("uuid-north"));
    // In an assignment the field item_sku holds the item code, here A-1, and not the sku, which is
    // SKU-A. No product has the code A-1 any more, so the key cannot come from the items table.
    QCOMPARE(deletion.value(QStringLiteral("item_sku")).toString(), QStringLiteral("A-1"));
}

// The guard needs two things at once: every assignment gone, and more than 20 of them. 20 of 20 is
// within the number, 21 of 22 leaves one standing, and 21 of 21 meets both and is refused.
void TstBranchSync::massDeletionGuard_data()
{
    QTest::addColumn<int>("synced");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("deletes");
    QTest::newRow("20 of 20 go") << 20 << 20 << 20;
    QTest::newRow("21 of 21 are refused") << 21 << 21 << 0;
    QTest::newRow("21 of 22 go") << 22 << 21 << 21;
}

void TstBranchSync::massDeletionGuard()
{
    QFETCH(int, synced);
    QFETCH(int, removed);
    QFETCH(int, deletes);
    const int north = m_session.biz.secondBranch;
    QList<int> items;
    for (int i = 0; i < synced; ++i) {
        items << sqlItem(QStringLiteral("G-%1").arg(i), QStringLiteral("GS-%1").arg(i));
        sqlAssign(items.last(), north);
    }
    // All of them are now remembered as sent; that memory is what the guard measures the missing
    // ones against.
    QCOMPARE(pass(), synced);
    for (int i = 0; i < removed; ++i)
        QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=?"), {items.at(i)}));
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    if (deletes == 0) {
        // Refused on every pass while it lasts; what was sent stays remembered.
        for (int round = 0; round < 2; ++round) {
            // One expected warning is announced for each pass, and QtTest fails the test when an
            // announced message does not come. This also checks that the refusal is reported again
            // each time and not just once.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to delete ALL 21")));
            QCOMPARE(pass(), 0);
        }
        // The 21 stay remembered. If they were forgotten after the first refusal, the next pass
        // would have nothing to compare with and the missing assignments would go unnoticed.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_sync_state WHERE record_type='item_branches'")), 21);
    } else {
        QCOMPARE(pass(), deletes);
        QCOMPARE(pass(), 0);
    }
    QCOMPARE(queued(QStringLiteral("item_branches"), QStringLiteral("delete")), deletes);
    // A full look (as after a repair) comes to the same answer.
    if (deletes == 0) {
        // Asks for a full look at the assignments in place of the tracked changes. The guard has
        // to hold on that path too, where every assignment is found missing at once.
        exec(QStringLiteral("INSERT OR IGNORE INTO branch_sync_full_scan (record_type) VALUES ('item_branches')"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to delete ALL 21")));
        QCOMPARE(pass(), 0);
    }
}

// 64 characters is the longest record id that is sent, with the limit itself allowed.
void TstBranchSync::transferNumberLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    QTest::newRow("64 characters") << 64 << true;
    QTest::newRow("65 characters") << 65 << false;
}

void TstBranchSync::transferNumberLength()
{
    QFETCH(int, length);
    QFETCH(bool, sent);
    // "TRF-" is 4 characters, so 64 takes 60 nines after it and 65 takes 61.
    const QString number = QStringLiteral("TRF-") + QString(length - 4, QLatin1Char('9'));
    sqlTransfer(number, m_session.biz.mainBranch, m_session.biz.secondBranch,
                warehouse(QStringLiteral("W-L"), m_session.biz.mainBranch));
    if (!sent) {
        // Said again on every pass: the transfer stays unsent.
        for (int round = 0; round < 2; ++round) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("longer than the server limit")));
            QCOMPARE(pass(), 0);
        }
    } else {
        QCOMPARE(pass(), 1);
    }
    QCOMPARE(queued(QStringLiteral("stock_transfers"), QStringLiteral("upsert")), sent ? 1 : 0);
}

// 2000 changed transfers: 1500, then 500, then none.
void TstBranchSync::transfersPerPassAreLimited()
{
    const int wh = warehouse(QStringLiteral("W-B"), m_session.biz.mainBranch);
    QSqlDatabase db = DatabaseManager::instance().database();
    // One transaction around the 2000 inserts spares a commit for each of them, which would make
    // the test slow.
    QVERIFY(db.transaction());
    for (int i = 0; i < 2000; ++i)
        sqlTransfer(QStringLiteral("TRF-B-%1").arg(i, 4, 10, QLatin1Char('0')), m_session.biz.mainBranch,
                    m_session.biz.secondBranch, wh);
    QVERIFY(db.commit());
    // The pass stops at its limit and leaves the other 500 marked as changed, so the next pass
    // picks them up without a new change.
    QCOMPARE(pass(), 1500);
    QCOMPARE(pass(), 500);
    QCOMPARE(pass(), 0);
    // The rows add up to what the passes returned, 1500 + 500, so what a pass reports is what it
    // put in the outbox.
    QCOMPARE(queued(QStringLiteral("stock_transfers"), QStringLiteral("upsert")), 2000);
}

// The uuid takes 36 characters and the bar 1, so 27 for the key makes exactly 64 and 28 makes 65,
// one too many.
void TstBranchSync::longItemKeysAreHashed_data()
{
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<bool>("hashed");
    QTest::newRow("27 characters: 64 in all") << 27 << false;
    QTest::newRow("28 characters: hashed") << 28 << true;
}

// A 36-character branch uuid leaves 27 characters for the item key; a longer key is sent
// as a hash of its lower-case form, and a pulled record then needs the key in its payload.
void TstBranchSync::longItemKeysAreHashed()
{
    QFETCH(int, keyLength);
    QFETCH(bool, hashed);
    const QString uuid = QStringLiteral("0f1e2d3c-4b5a-4697-8877-665544332211");
    // Set before the assignment is made, so that its identity is built from the long uuid from the
    // start.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET branch_uuid=? WHERE id=?"), {uuid, m_session.biz.secondBranch}));
    // Capital letters on purpose: the hash is taken of the lower-case form, and a key already in
    // lower case would not show the difference.
    const QString key = QString(keyLength, QLatin1Char('K'));
    sqlAssign(sqlItem(key, QStringLiteral("SKU-LONG")), m_session.biz.secondBranch);
    QCOMPARE(pass(), 1);
    const QString id = scalar(QStringLiteral("SELECT record_id FROM sync_outbox")).toString();
    if (hashed) {
        // The first 20 hex digits of the SHA-1. With the uuid's 36 and the two characters "|~" the
        // id is 58 long, whatever the length of the key.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(key.toLower().toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
        QCOMPARE(id, uuid + QStringLiteral("|~") + digest);
        QCOMPARE(id.size(), 58);
        // Without the key in the payload there is nothing to place: done, nothing written.
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM item_branches"));
        // A hash cannot be turned back into the item code, so the payload has to carry it. The
        // call still returns true: a record that can never be placed must not be kept waiting.
        QVERIFY(BranchSync::applyRemote(QStringLiteral("item_branches"), id, {{QStringLiteral("branch_uuid"), uuid}}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches")), before);
    } else {
        QCOMPARE(id, uuid + QLatin1Char('|') + key);
        QCOMPARE(id.size(), 64);
    }
    // The fixture's uuid for North is put back, since other tests name their assignments by
    // 'uuid-north'.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET branch_uuid='uuid-north' WHERE id=?"), {m_session.biz.secondBranch}));
}

// A received transfer whose notes change later is not sent again, until a repair.
void TstBranchSync::closedTransfersStayClosedUntilRequeued()
{
    const int wh = warehouse(QStringLiteral("W-C"), m_session.biz.mainBranch);
    sqlTransfer(QStringLiteral("TRF-C"), m_session.biz.mainBranch, m_session.biz.secondBranch, wh, 0,
                QStringLiteral("Received"));
    QCOMPARE(pass(), 1);
    // The transfer was sent as Received, and with its status unchanged a later edit of its notes
    // does not open it again.
    QVERIFY(exec(QStringLiteral("UPDATE stock_transfers SET notes='late note'")));
    QCOMPARE(pass(), 0);
    // A change of status does send a closed transfer again, unlike the change of notes above.
    QVERIFY(exec(QStringLiteral("UPDATE stock_transfers SET status='Cancelled'")));
    QCOMPARE(pass(), 1);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // Returns 1 for the transfer, closed as it is: a requeue does not pass over closed records. It
    // queues the record itself, which is why the pass after it finds nothing.
    QCOMPARE(BranchSync::requeueAll(kBusiness), 1);
    QCOMPARE(BranchSync::requeueAll(kBusiness, {QStringLiteral("stock_transfers")}), 1);
    QCOMPARE(pass(), 0);

    // Cloud Repair of the transfers module queues it again through the adapter.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='synced'")));
    SessionInfo& session = SessionInfo::current();
    const QString provider = session.provider;
    // The repair runs under the php_api provider. The session is shared by the whole program, so
    // the earlier provider is put back right after the call and before the first check that could
    // end the test.
    session.provider = QStringLiteral("php_api");
    QString error;
    const int repaired = SyncManager::instance().queueCloudRepair({QStringLiteral("stock_transfers")}, &error);
    session.provider = provider;
    QCOMPARE(repaired, 1);
    // The earlier rows were all marked synced above, so the one pending row can only come from the
    // repair.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='TRF-C' AND status='pending'")), 1);
}

// A branch reference this device does not know is not placed on another branch: the record
// waits and applies once the branch is here.
void TstBranchSync::unknownBranchWaits()
{
    const int item = sqlItem(QStringLiteral("U-1"), QStringLiteral("US-1"));
    const QString identity = QStringLiteral("uuid-east|U-1");
    // Names the branch by uuid and by code, and neither is on this device. The product is, so the
    // branch is the one thing missing.
    const QVariantMap payload{{QStringLiteral("branch_uuid"), QStringLiteral("uuid-east")},
                              {QStringLiteral("branch_code"), QStringLiteral("EAST")},
                              {QStringLiteral("item_sku"), QStringLiteral("U-1")},
                              {QStringLiteral("sale_price"), 20.0}};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not on this device yet; parked assignment")));
    // False tells the caller that the record could not be placed yet and has to be offered again,
    // as against true for a record that is finished with.
    QVERIFY(!BranchSync::applyRemote(QStringLiteral("item_branches"), identity, payload));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=?"), {item}), 0);

    const int wh = warehouse(QStringLiteral("W-U"), m_session.biz.mainBranch);
    sqlTransfer(QStringLiteral("TRF-U"), m_session.biz.mainBranch, m_session.biz.secondBranch, wh, item);
    // Just the transfer: the assignment above was not written, so there is none to queue.
    QCOMPARE(pass(), 1);
    QVariantMap transfer = pushedBranchRecords().value(0).payload;
    // The transfer is removed here so that its payload arrives as it would on a device that never
    // had it.
    exec(QStringLiteral("DELETE FROM stock_transfer_lines"));
    exec(QStringLiteral("DELETE FROM stock_transfers"));
    // Uuid and code are both changed, so that neither can lead back to North.
    transfer.insert(QStringLiteral("to_branch_uuid"), QStringLiteral("uuid-east"));
    transfer.insert(QStringLiteral("to_branch_code"), QStringLiteral("EAST"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("waiting for its branches to arrive")));
    QVERIFY(!BranchSync::applyRemote(QStringLiteral("stock_transfers"), QStringLiteral("TRF-U"), transfer));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 0);

    // East is now on the device, put there by SQL. The test calls no refreshBranches(), so
    // applying the records has to find the branch without it.
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                "VALUES ('biz1','uuid-east','East','EAST','Active',0)")));
    const int east = scalar(QStringLiteral("SELECT id FROM branches WHERE code='EAST'")).toInt();
    // The same identity and payload as the refused call, now accepted: nothing about the first
    // refusal stands in the way of the second try.
    QVERIFY(BranchSync::applyRemote(QStringLiteral("item_branches"), identity, payload));
    QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM item_branches WHERE item_id=? AND branch_id=?"), {item, east})
                 .toDouble(),
             20.0);
    QVERIFY(BranchSync::applyRemote(QStringLiteral("stock_transfers"), QStringLiteral("TRF-U"), transfer));
    QCOMPARE(scalar(QStringLiteral("SELECT to_branch_id FROM stock_transfers WHERE transfer_no='TRF-U'")).toInt(), east);
}

void TstBranchSync::aProductMadeUpForAPulledLineTakesTheCodeItCarries_data()
{
    QTest::addColumn<bool>("madeHere");
    QTest::newRow("made up for a pulled sale's line") << false;
    QTest::newRow("made and sent from here") << true;
}

// A sale pulled before its product makes the product up here under a code of this device's;
// the product pulled later carries the code the other devices, and its branch assignments,
// know it by. A product made here and sent under its own code keeps it.
void TstBranchSync::aProductMadeUpForAPulledLineTakesTheCodeItCarries()
{
    QFETCH(bool, madeHere);
    // The two rows share neither sku nor carried code, so a product of one cannot be taken for the
    // other's.
    const QString sku = madeHere ? QStringLiteral("LATE-H") : QStringLiteral("LATE-P");
    const QString carried = madeHere ? QStringLiteral("ITM-D-00071") : QStringLiteral("ITM-D-00070");
    int item = 0;
    if (madeHere) {
        item = sqlItem(QStringLiteral("ITM-HERE-1"), sku, QStringLiteral("Phone 1"));
        // The synced row under the product's code is what tells the two cases apart: it shows that
        // other devices may already know the product as ITM-HERE-1, so the code must not change
        // any more.
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "status) VALUES ('ob-late-h','product','ITM-HERE-1','create','biz1','synced')")));
    } else {
        // The product is made up under the same guards that a pull works under, so that it counts
        // as pulled and not as a product of this device. Both end with the block.
        const RemoteSyncScope remote;
        DatabaseManager::RemoteApplyGuard applying;
        // The line carries sku, name and price but no item code, so this device has to give the
        // product one itself.
        item = PullApply::resolveOrCreateLineItem({{QStringLiteral("sku"), sku},
                                                   {QStringLiteral("item_name"), QStringLiteral("Phone 1")},
                                                   {QStringLiteral("unit_price"), 1000.0}},
                                                  QString());
    }
    QVERIFY(item > 0);
    const QString before = scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {item}).toString();
    // Without this the check at the end would prove nothing, as a code that was equal from the
    // start could not be seen to change.
    QVERIFY(before != carried);

    QVariantMap row{{QStringLiteral("sku"), sku},          {QStringLiteral("item_code"), carried},
                    {QStringLiteral("name"), QStringLiteral("Phone 1")}, {QStringLiteral("sale_price"), 1000.0},
                    {QStringLiteral("purchase_price"), 600.0}};
    const QString type = QStringLiteral("products");
    QString rowError;
    QString syncError;
    PullFrame::RowContext ctx{row, type, kBusiness, rowError, syncError};
    {
        const RemoteSyncScope remote;
        // The row counts as applied in both cases; when the product was made here just its code is
        // left as it was.
        QCOMPARE(PullApply::applyProduct(ctx), PullFrame::RowResult::Applied);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {item}).toString(),
             madeHere ? before : carried);
    if (madeHere)
        return;
    // Its assignment, named by the carried code, finds it.
    const QVariantMap assignment{{QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")},
                                 {QStringLiteral("branch_code"), QStringLiteral("NORTH")},
                                 {QStringLiteral("item_sku"), carried},
                                 {QStringLiteral("sale_price"), 1000.0}};
    QVERIFY(BranchSync::applyRemote(QStringLiteral("item_branches"), QStringLiteral("uuid-north|") + carried, assignment));
    // Found by the carried code. Under the made-up code the assignment would have met no product
    // on this device.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=? AND branch_id=?"),
                   {item, m_session.biz.secondBranch}),
             1);
}

// Very small remainders count as no stock, so that rounding does not hold an assignment for ever,
// while a thousandth of a unit is still stock and keeps it.
void TstBranchSync::pulledDeletionKeepsStock_data()
{
    QTest::addColumn<double>("stock");
    QTest::addColumn<bool>("kept");
    QTest::newRow("0.00000005 is none") << 0.00000005 << false;
    QTest::newRow("0.001 is stock") << 0.001 << true;
}

void TstBranchSync::pulledDeletionKeepsStock()
{
    QFETCH(double, stock);
    QFETCH(bool, kept);
    const int north = m_session.biz.secondBranch;
    const int item = sqlItem(QStringLiteral("D-1"), QStringLiteral("DS-1"));
    sqlAssign(item, north);
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?)"),
                 {item, north, stock}));
    // Sent first, so that the assignment is remembered and the test can see what the deletion does
    // to that memory.
    QCOMPARE(pass(), 1);
    if (kept)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("kept assignment of \"D-1\" - branch \\d+ still has stock")));
    // True in both cases: a deletion that is turned down because of stock is finished with too,
    // and does not come back on the next pull.
    QVERIFY(BranchSync::applyRemoteDelete(QStringLiteral("item_branches"), QStringLiteral("uuid-north|D-1")));
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE item_id=? AND branch_id=?");
    QCOMPARE(count(rows.arg(QStringLiteral("item_branches")), {item, north}), kept ? 1 : 0);
    QCOMPARE(count(rows.arg(QStringLiteral("item_branch_stock")), {item, north}), kept ? 1 : 0);
    // The memory follows the assignment: kept with a kept one, dropped with a removed one.
    // Otherwise the next pass would read a removed one as deleted here, or a kept one as new, and
    // send it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_sync_state WHERE record_key='uuid-north|D-1'")), kept ? 1 : 0);
    // Neither a kept nor a removed assignment is sent back.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QCOMPARE(pass(), 0);
}

// A business with one branch has no assignments to share, and takes no stranger's transfer.
void TstBranchSync::singleBranchIsIdle()
{
    const int item = sqlItem(QStringLiteral("S-1"), QStringLiteral("SS-1"));
    sqlAssign(item, m_session.biz.mainBranch);
    // North is marked as deleted and not removed. After the refresh the context counts one branch,
    // which is the condition for staying idle.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2026-12-01 10:00:00' WHERE id=?"),
                 {m_session.biz.secondBranch}));
    BranchContext::instance().refreshBranches();
    QVERIFY(BranchContext::instance().isSingleBranchMode());
    QCOMPARE(pass(), 0);
    // Acknowledged but not applied: the price stays 10 and does not become 99.
    QVERIFY(BranchSync::applyRemote(QStringLiteral("item_branches"), QStringLiteral("uuid-main|S-1"),
                                    {{QStringLiteral("item_sku"), QStringLiteral("S-1")}, {QStringLiteral("sale_price"), 99.0}}));
    QVERIFY(BranchSync::applyRemoteDelete(QStringLiteral("item_branches"), QStringLiteral("uuid-main|S-1")));
    // This one value answers for both calls above: 99 would mean the pulled price was written, and
    // 0 that the assignment was deleted.
    QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM item_branches WHERE item_id=?"), {item}).toDouble(), 10.0);
    QCOMPARE(queued(QStringLiteral("item_branches"), QStringLiteral("upsert")), 0);

    // A transfer between two branches this device does not know is not laid on its only
    // branch: it waits for them.
    warehouse(QStringLiteral("W-S"), m_session.biz.mainBranch);
    // Both branches are strangers here. In a shop of one branch it would be easy to fall back on
    // that branch for both ends, and this is the case where that must not happen.
    const QVariantMap stranger{{QStringLiteral("from_branch_uuid"), QStringLiteral("uuid-x")},
                               {QStringLiteral("from_branch_code"), QStringLiteral("XX")},
                               {QStringLiteral("to_branch_uuid"), QStringLiteral("uuid-y")},
                               {QStringLiteral("to_branch_code"), QStringLiteral("YY")},
                               {QStringLiteral("status"), QStringLiteral("Draft")},
                               {QStringLiteral("lines"), QVariantList()}};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("waiting for its branches to arrive")));
    QVERIFY(!BranchSync::applyRemote(QStringLiteral("stock_transfers"), QStringLiteral("TRF-X"), stranger));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 0);
}

// When the branch takes the server's uuid, what was sent under the old one moves with it:
// no assignment reads as deleted.
void TstBranchSync::adoptedBranchUuidKeepsAssignments()
{
    // 22 is more than the 20 that may all go at once, so assignments left behind under the old
    // uuid would run into the guard as well as into the count of deletions.
    const int north = m_session.biz.secondBranch;
    for (int i = 0; i < 22; ++i)
        sqlAssign(sqlItem(QStringLiteral("R-%1").arg(i), QStringLiteral("RS-%1").arg(i)), north);
    QCOMPARE(pass(), 22);
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    const QString serverUuid = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-901234567890");
    // The server's list names the branch by its code, NORTH; the local row keeps its id and takes
    // the server's uuid.
    QVERIFY(DatabaseManager::instance().syncBranchesFromServer(
        kBusiness, {{{QStringLiteral("code"), QStringLiteral("NORTH")},
                     {QStringLiteral("name"), QStringLiteral("North")},
                     {QStringLiteral("branch_uuid"), serverUuid}}}));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {north}).toString(), serverUuid);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_sync_state WHERE record_key LIKE 'uuid-north|%'")), 0);
    // The uuid stands in two places in the tracking, inside record_key and in the extra data, and
    // both have to move together.
    QCOMPARE(scalar(QStringLiteral("SELECT json_extract(extra, '$.branch_uuid') FROM branch_sync_state WHERE "
                                   "record_key=?"),
                    {serverUuid + QStringLiteral("|R-0")})
                 .toString(),
             serverUuid);

    // Sent again under the new uuid; nothing deleted, nothing refused.
    QCOMPARE(pass(), 22);
    QCOMPARE(queued(QStringLiteral("item_branches"), QStringLiteral("delete")), 0);
    QCOMPARE(pass(), 0);
}

// A cashier's device sends no assignment: what changes one there (its running cost worked out
// again after a return, a copy pulled) is not her change, and the cloud would refuse it and
// leave it waiting on her device for ever.
void TstBranchSync::aCashiersDeviceSendsNoAssignmentSheMayNotChange()
{
    const int north = m_session.biz.secondBranch;
    const int item = sqlItem(QStringLiteral("C-1"), QStringLiteral("SKU-C"));
    sqlAssign(item, north);
    // Sent once while the rights still allow it, so that what follows is a change to a known
    // assignment and not a new one.
    QCOMPARE(pass(), 1);
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    // Rights, role and access policy are global to the program. The guard puts them back even when
    // a check ends the test early, so the next test does not run as a cashier.
    const auto asBefore = qScopeGuard([] {
        PermissionCheck::install({});
        SessionInfo::current().role.clear();
        policy() = TestAccessPolicy();
    });
    SessionInfo::current().role = QStringLiteral("cashier");
    policy().adminLike = false;
    policy().roleBranch = north;
    // She can reach the branch, so when nothing is sent below it is for her rights and not because
    // the branch is closed to her.
    QVERIFY(BranchContext::instance().canAccessBranch(north));
    const QVariantMap rights = RoleCatalogue::defaultPermissions(QStringLiteral("cashier"));
    // A right that the catalogue does not list for a cashier reads as false, since an empty
    // QVariant converts to false. The lambda holds its own copy of the map.
    PermissionCheck::install([rights](const QString& key) { return rights.value(key).toBool(); });
    // From 8 to 8.5 is a real change of a field that is sent, so an empty pass cannot be put down
    // to an unchanged record.
    QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=8.5 WHERE item_id=? AND branch_id=?"), {item, north}));
    QCOMPARE(pass(), 0);
    QCOMPARE(queued(QStringLiteral("item_branches"), QStringLiteral("upsert")), 0);
    // The note of the change is cleared as well. Left there, it would be looked at again on every
    // pass on her device.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_sync_dirty_assignments")), 0);
}

ORVANE_TEST_GUILESS_MAIN(TstBranchSync)

} // namespace BranchSyncTest

#include "tst_branchsync.moc"
