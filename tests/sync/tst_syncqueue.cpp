// The data layer's queuing: the entry every writer calls, the payload builders, and what
// a writer's transaction does to the outbox rows it queued.

#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "syncfixture.h"

#include <QRegularExpression>

#include <memory>

using namespace SyncFixture;

// Drives DatabaseManager against a fresh environment for each run: a test writes rows with plain
// SQL, calls a queuing method, then reads sync_outbox back to check record type, id, order and
// payload. Two tests leave the outbox alone and check the branch rule for reading adjustments and
// the customer type names. The session, the branch policy and the callback on SyncOutbox are
// shared state, so tests set them before the call they affect, and cleanup() clears the callback.
// The outbox is read through the fixture's helpers, which give a row by its outbox id, its decoded
// payload, or the queue as "type:id" strings.
class TestSyncQueue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() by name around each test function, and for a test with
    // data, around each of its rows.
    void init();
    void cleanup();

    void entryIgnoresEmptyTypeOrId();
    void nothingIsQueuedWhilePulledDataIsApplied();
    // Qt Test pairs a test with its rows by the _data suffix, so the two names must change
    // together.
    void businessResolution_data();
    void businessResolution();
    void stockMovementQueuesMastersThenMovementThenProduct();
    void movementVariantAndForeignWarehouse();
    void existingMovementSyncIdIsKept_data();
    void existingMovementSyncIdIsKept();
    void rolledBackWriteLeavesNoRow();
    void committedWriteKeepsItsRowsAndSchedulesOncePushAfterCommit();
    void recordOfAnotherBranchIsRefused();
    void adjustmentLinesKeepToTheirHeadersBranch();
    void saleDuePayload();
    void deleteFormsCarryOnlyTheirNumber();
    void masterRecords();
    void productRecordId_data();
    void productRecordId();
    void serialTrackedProduct();
    void serialListKeepsEveryValue_data();
    void serialListKeepsEveryValue();
    void customerType_data();
    void customerType();

private:
    // Both helpers return a value, so they cannot use QVERIFY, which leaves a function with a bare
    // return.
    int addItem(const QString& code, const QString& sku, int trackSerial = 0);
    int addMovement(int itemId, int branchId, const QString& note = QStringLiteral("PO-1"),
                    int warehouseId = 0, int variantId = 0);

    // Held by pointer so that init() can build a new one and cleanup() can destroy it at a fixed
    // moment.
    std::unique_ptr<TestEnvironment> m_env;
    // Filled by init(); its branch ids belong to the current environment and mean nothing in the
    // next one.
    Business m_biz;
};

// The environment is built before the fixture opens the business in it. A failed check here makes
// Qt Test skip the test function, so no test runs without a second branch to compare with.
void TestSyncQueue::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.secondBranch > 0);
}

void TestSyncQueue::cleanup()
{
    // Two tests install a callback that captures a local counter by reference. cleanup() runs even
    // when a check has ended the test early, so clearing it here keeps a later queue call from
    // writing to a counter that no longer exists.
    SyncOutbox::setRecordQueuedCallback(nullptr);
    m_env.reset();
}

// Inserts an item and assigns it to the main branch at a price of 120, which gives a product
// payload exactly one branch assignment. The new id is read back as the highest one, which works
// because nothing else inserts items in between. No category, brand, unit or warranty is set, so
// queuing such an item brings no master records with it.
int TestSyncQueue::addItem(const QString& code, const QString& sku, int trackSerial)
{
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku, track_serial) VALUES (?, 'Phone', ?, ?)"),
         {code, sku, trackSerial});
    const int id = scalar(QStringLiteral("SELECT MAX(id) FROM items")).toInt();
    exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) VALUES (?, ?, 120)"),
         {id, m_biz.mainBranch});
    return id;
}

// Inserts an incoming movement of 5 pieces at a cost of 80. A warehouse or variant of 0 means the
// movement has none. It goes in by plain SQL, so it queues nothing by itself, and it has no sync
// id until it is queued or a test stores one.
int TestSyncQueue::addMovement(int itemId, int branchId, const QString& note, int warehouseId,
                               int variantId)
{
    exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, branch_id, "
                        "warehouse_id, variant_id) VALUES (?, 5, 80, 'IN', ?, ?, ?, ?)"),
         {itemId, note, branchId, warehouseId, variantId});
    return scalar(QStringLiteral("SELECT MAX(id) FROM stock_movements")).toInt();
}

// An empty return value is how the entry reports that it queued nothing. The row count is checked
// too, so a row written despite an empty return would also fail the test.
void TestSyncQueue::entryIgnoresEmptyTypeOrId()
{
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(db.queueLocalSyncRecord(QString(), QStringLiteral("C-1"), QStringLiteral("create"), {}, {}).isEmpty());
    QVERIFY(db.queueLocalSyncRecord(QStringLiteral("customer"), QString(), QStringLiteral("create"), {}, {}).isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

// Covers the general entry and two of the builders, since each can be reached while pulled data is
// being written. Queuing such data would send it out again as if it were a local change.
void TestSyncQueue::nothingIsQueuedWhilePulledDataIsApplied()
{
    DatabaseManager& db = DatabaseManager::instance();
    const int item = addItem(QStringLiteral("IC-1"), QStringLiteral("SKU-1"));
    const int movement = addMovement(item, m_biz.mainBranch);
    // The item and the movement already exist at this point, so the refusals below come from this
    // flag and not from missing rows.
    db.setRemoteSyncInProgress(true);
    QVERIFY(db.queueLocalSyncRecord(QStringLiteral("customer"), QStringLiteral("C-1"),
                                    QStringLiteral("create"), {}, QStringLiteral("biz1"))
                .isEmpty());
    QVERIFY(!db.queueStockMovementSyncRecord(movement));
    QVERIFY(!db.queueItemForSync(item));
    db.setRemoteSyncInProgress(false);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

// The given business is what the caller passes, and the payload always starts with "writer", so
// each row shows both which business wins and whether the writer's own value is replaced.
void TestSyncQueue::businessResolution_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("sessionBusiness");
    QTest::addColumn<QString>("rowBusiness");
    QTest::addColumn<QString>("payloadBusiness");

    // The blanks around the word are part of the case: it still counts as a placeholder. With no
    // session business to take its place, the outbox row stays without one and the payload keeps
    // "writer".
    QTest::newRow("placeholder and no session business") << " default " << "" << "" << "writer";
    QTest::newRow("empty takes the session business") << "" << "biz1" << "biz1" << "biz1";
    QTest::newRow("default_business takes the session business") << "default_business" << "biz1"
                                                                  << "biz1" << "biz1";
    // A real name is used even though the session holds biz1, and it replaces "writer" in the
    // payload as well.
    QTest::newRow("a named business wins") << "biz9" << "biz1" << "biz9" << "biz9";
}

void TestSyncQueue::businessResolution()
{
    QFETCH(QString, given);
    QFETCH(QString, sessionBusiness);
    QFETCH(QString, rowBusiness);
    QFETCH(QString, payloadBusiness);

    // Must be set before the call, because the business is resolved while the record is being
    // queued.
    SessionInfo::current().businessId = sessionBusiness;
    const QString id = DatabaseManager::instance().queueLocalSyncRecord(
        QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("create"),
        {{QStringLiteral("business_id"), QStringLiteral("writer")}}, given);
    QVERIFY(!id.isEmpty());
    const QVariantMap row = outboxRow(id);
    // The business is kept twice, in the row's column and inside the payload. The two differ only
    // in the first data row, where nothing could be resolved.
    QCOMPARE(row.value("business_id").toString(), rowBusiness);
    QCOMPARE(row.value("device_id").toString(), QStringLiteral("device-A"));
    QCOMPARE(payloadOf(row).value("business_id").toString(), payloadBusiness);
}

// Checks the whole chain started by one call: the item's masters first, then the movement, then
// the product whose stock it changes. The movement and the product refer to those masters, hence
// their place at the front.
void TestSyncQueue::stockMovementQueuesMastersThenMovementThenProduct()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Test phones')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO brands (name) VALUES ('Test brand')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Test piece', 'tp')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO warranties (name, duration) VALUES ('Test year', 12)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH-M', 'Main store', ?)"),
                 {m_biz.mainBranch}));
    // Kept as strings because the same variables later hold the sync ids in place of the local
    // numbers.
    QString category = scalar(QStringLiteral("SELECT id FROM categories WHERE name='Test phones'")).toString();
    QString brand = scalar(QStringLiteral("SELECT id FROM brands WHERE name='Test brand'")).toString();
    QString unit = scalar(QStringLiteral("SELECT id FROM units WHERE name='Test piece'")).toString();
    QString warranty = scalar(QStringLiteral("SELECT id FROM warranties WHERE name='Test year'")).toString();
    const int item = addItem(QStringLiteral("IC-7"), QStringLiteral("SKU-7"));
    // Without these links the queue call would find no masters and would queue just the movement
    // and the product.
    QVERIFY(exec(QStringLiteral("UPDATE items SET category_id=?, brand_id=?, unit_id=?, warranty_id=? WHERE id=?"),
                 {category, brand, unit, warranty, item}));
    const int warehouse = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='WH-M'")).toInt();
    const int movement = addMovement(item, m_biz.mainBranch, QStringLiteral("PO-7"), warehouse);

    QVERIFY(DatabaseManager::instance().queueStockMovementSyncRecord(movement));

    // Queuing writes the new sync id back to the movement's own row, which is where a second call
    // finds it again.
    const QString syncId = scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE id=?"),
                                  {movement})
                               .toString();
    // The expected form is "movement_" followed by lowercase hex digits in groups of 8, 4, 4, 4
    // and 12, with hyphens and without braces.
    QVERIFY2(QRegularExpression(QStringLiteral(
                                    "^movement_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                 .match(syncId)
                 .hasMatch(),
             qPrintable(syncId));
    // Masters go out under the sync identities they were given when first queued.
    const auto masterSyncId = [](const char* table, const QString& id) {
        // A table name cannot be a bound value in SQL, so it is put into the text, while the id is
        // still bound.
        return scalar(QStringLiteral("SELECT firestore_id FROM %1 WHERE id=?").arg(QLatin1String(table)), {id}).toString();
    };
    // The local number is kept for the check below that the sync id is something else.
    const QString categoryNo = category;
    category = masterSyncId("categories", categoryNo);
    brand = masterSyncId("brands", brand);
    unit = masterSyncId("units", unit);
    warranty = masterSyncId("warranties", warranty);
    // The expected order is built from values read from the same tables, so an empty sync id would
    // match on both sides. This check rules that out.
    QVERIFY(!category.isEmpty() && category != categoryNo);
    // The full list also shows what is left out: the movement names a warehouse, yet no warehouse
    // record is queued for it.
    QCOMPARE(queueOrder(), QStringList({QStringLiteral("category:") + category, QStringLiteral("brand:") + brand,
                                        QStringLiteral("unit:") + unit, QStringLiteral("warranty:") + warranty,
                                        QStringLiteral("stock_movement:") + syncId,
                                        QStringLiteral("product:IC-7")}));

    const QString movementOutboxId =
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='stock_movement'")).toString();
    const QVariantMap payload = payloadOf(outboxRow(movementOutboxId));
    QStringList keys = payload.keys();
    keys.sort();
    // Comparing the whole key list catches an added key as well as a lost one. It has to stay in
    // alphabetical order to match the sorted keys. There is no variant_sku because this movement
    // has no variant.
    QStringList expected = {"branch_code", "branch_id", "branch_uuid", "business_id", "created_at",
                            "firestore_id", "item_id", "item_name", "item_sku", "movement", "note",
                            "qty", "unit_cost", "warehouse_code", "warehouse_id"};
    QCOMPARE(keys, expected);
    QCOMPARE(payload.value("firestore_id").toString(), syncId);
    QCOMPARE(payload.value("item_sku").toString(), QStringLiteral("SKU-7"));
    QCOMPARE(payload.value("qty").toDouble(), 5.0);
    QCOMPARE(payload.value("warehouse_code").toString(), QStringLiteral("WH-M"));
    QCOMPARE(payload.value("branch_code").toString(), QStringLiteral("MAIN"));
    QCOMPARE(payload.value("branch_uuid").toString(), QStringLiteral("uuid-main"));

    // The product is queued by the movement call itself; the test never asks for it.
    const QVariantMap product = payloadOf(outboxRow(
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='product'")).toString()));
    QCOMPARE(product.value("item_id").toInt(), item);
    QCOMPARE(product.value("category_name").toString(), QStringLiteral("Test phones"));
    // This is the one row that addItem() wrote to item_branches.
    QCOMPARE(product.value("branch_assignments").toList().size(), 1);
    // The item is not serial tracked: the serials key is there but opening_qty is not.
    // serialTrackedProduct() covers the case where both are present.
    QVERIFY(product.contains("serials"));
    QVERIFY(!product.contains("opening_qty"));

    // Queued again, the movement keeps its sync id and the waiting rows are rewritten.
    QVERIFY(DatabaseManager::instance().queueStockMovementSyncRecord(movement));
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE id=?"), {movement}).toString(),
             syncId);
    // Four masters, one movement and one product make 6. New rows for the second call would have
    // given 12.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 6);
}

// Queues two movements of one item, both in the main branch: one with neither warehouse nor
// variant, and one with a variant and a warehouse that belongs to the second branch.
void TestSyncQueue::movementVariantAndForeignWarehouse()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH-N', 'North store', ?)"),
                 {m_biz.secondBranch}));
    const int item = addItem(QStringLiteral("IC-2"), QStringLiteral("SKU-2"));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_variants (item_id, sku) VALUES (?, 'V-RED-M')"), {item}));
    const int plain = addMovement(item, m_biz.mainBranch);
    const int variant = addMovement(item, m_biz.mainBranch, QStringLiteral("ADJ"),
                                    scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='WH-N'")).toInt(),
                                    scalar(QStringLiteral("SELECT id FROM item_variants")).toInt());
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(db.queueStockMovementSyncRecord(plain));
    QVERIFY(db.queueStockMovementSyncRecord(variant));

    // Looks the row up by the movement's sync id, since the record type alone would match both
    // movements.
    auto movementPayload = [](int id) {
        const QString syncId =
            scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE id=?"), {id}).toString();
        return payloadOf(outboxRow(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_id=?"),
                                          {syncId})
                                       .toString()));
    };
    const QVariantMap first = movementPayload(plain);
    QVERIFY(!first.contains("variant_sku"));
    // An absent key also reads as an empty string, so this holds whether the code is blank or left
    // out.
    QCOMPARE(first.value("warehouse_code").toString(), QString());
    const QVariantMap second = movementPayload(variant);
    // The variant is sent by its SKU, and the warehouse that does not fit has no effect on it.
    QCOMPARE(second.value("variant_sku").toString(), QStringLiteral("V-RED-M"));
    QCOMPARE(second.value("warehouse_code").toString(), QString()); // that store belongs to North
}

void TestSyncQueue::existingMovementSyncIdIsKept_data()
{
    QTest::addColumn<QString>("stored");
    // Both forms are in circulation: the hyphenated one this version makes, and 32 bare
    // digits from older files.
    QTest::newRow("hyphenated") << "movement_0f8fad5b-d9cb-469f-a165-70867728950e";
    QTest::newRow("32 digits") << "movement_0f8fad5bd9cb469fa16570867728950e";
    // The stored value has a blank at each end, so this row separates what is queued from what
    // stays in the table.
    QTest::newRow("blanks around") << " movement_0f8fad5bd9cb469fa16570867728950e ";
}

// A movement that already has a sync id must go out under it, because a new one would make the
// same movement look like a different record.
void TestSyncQueue::existingMovementSyncIdIsKept()
{
    QFETCH(QString, stored);
    const int item = addItem(QStringLiteral("IC-8"), QStringLiteral("SKU-8"));
    const int movement = addMovement(item, m_biz.mainBranch);
    // Set after the insert and before the queue call, so the builder finds an id already in place.
    QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET firestore_id=? WHERE id=?"), {stored, movement}));
    QVERIFY(DatabaseManager::instance().queueStockMovementSyncRecord(movement));
    // The record id is the stored one without its surrounding blanks.
    QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='stock_movement'")).toString(),
             stored.trimmed());
    // The movement's own row is not rewritten: in the third case it still has both blanks after
    // queuing.
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE id=?"), {movement}).toString(),
             stored);
}

// The outbox rows are written in the caller's transaction, so they disappear together with the
// movement. Otherwise the queue would announce a movement that does not exist.
void TestSyncQueue::rolledBackWriteLeavesNoRow()
{
    int notices = 0;
    SyncOutbox::setRecordQueuedCallback([&] { ++notices; });
    // Added before the transaction opens, so the rollback removes the movement and its outbox rows
    // but not the item.
    const int item = addItem(QStringLiteral("IC-3"), QStringLiteral("SKU-3"));
    DatabaseManager& db = DatabaseManager::instance();
    {
        TransactionGuard tx(db.database());
        QVERIFY(tx.isActive());
        const int movement = addMovement(item, m_biz.mainBranch);
        QVERIFY(db.queueStockMovementSyncRecord(movement));
        // Shows that rows really were written inside the transaction. Without this, the zero below
        // would also pass if nothing had ever been queued.
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) > 0);
        tx.rollback();
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), 0);
    QCOMPARE(notices, 0); // nothing was announced while the write was open
}

// The counterpart of the rollback test: the rows stay, and the callback waits for the commit and
// then runs once, however many records were queued.
void TestSyncQueue::committedWriteKeepsItsRowsAndSchedulesOncePushAfterCommit()
{
    int notices = 0;
    SyncOutbox::setRecordQueuedCallback([&] { ++notices; });
    const int item = addItem(QStringLiteral("IC-4"), QStringLiteral("SKU-4"));
    DatabaseManager& db = DatabaseManager::instance();
    {
        TransactionGuard tx(db.database());
        const int movement = addMovement(item, m_biz.mainBranch);
        QVERIFY(db.queueStockMovementSyncRecord(movement));
        QCOMPARE(notices, 0);
        QVERIFY(tx.commit());
    }
    // Still zero straight after commit() returns, so the notice is not sent from within the commit
    // but later, through the event loop.
    QCOMPARE(notices, 0);
    // QTRY_COMPARE runs the event loop while it waits. A plain QCOMPARE here would fail because
    // the notice could not arrive.
    QTRY_COMPARE(notices, 1); // one notice for the whole transaction, after its commit
    // The movement and its product, with no masters because the item has none. Two rows and one
    // notice show that the notices were merged.
    QCOMPARE(queueOrder().size(), 2);

    // Outside a transaction the notice comes at once.
    QVERIFY(!db.queueLocalSyncRecord(QStringLiteral("customer"), QStringLiteral("C-1"),
                                     QStringLiteral("create"), {}, {})
                 .isEmpty());
    // One from the commit and one from this call. No event loop runs in between, so the callback
    // was called before queueLocalSyncRecord() returned.
    QCOMPARE(notices, 2);
}

// Tries both ways in: the general entry with a payload that names the other branch, and a builder
// that has to read the stored sale first.
void TestSyncQueue::recordOfAnotherBranchIsRefused()
{
    DatabaseManager& db = DatabaseManager::instance();
    // The sale S-N1 is in no table, so the refusal rests on the branch_id in the payload alone.
    QVERIFY(db.queueLocalSyncRecord(QStringLiteral("sale"), QStringLiteral("S-N1"), QStringLiteral("create"),
                                    {{QStringLiteral("branch_id"), m_biz.secondBranch}}, {})
                .isEmpty());
    // A sale stored in the other branch is not even visible to its builder.
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, total, branch_id) VALUES ('S-N2', 10, ?)"),
                 {m_biz.secondBranch}));
    // The builder reports false as it does for a sale it cannot find, and the count below confirms
    // that neither attempt left a row.
    QVERIFY(!db.queueSaleDueSync(QStringLiteral("S-N2")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

// The lines of a stock adjustment are read by the header's id; they keep to the same
// branch rule as the header.
void TestSyncQueue::adjustmentLinesKeepToTheirHeadersBranch()
{
    DatabaseManager& db = DatabaseManager::instance();
    const int item = addItem(QStringLiteral("ADJ-ITEM"), QStringLiteral("ADJ-SKU"));
    QList<int> ids;
    // The order of the pairs matters: ids holds the main branch's adjustment first and the second
    // branch's after it, and the test picks them by position.
    for (const auto& [number, branch] : {std::pair{QStringLiteral("SA-M1"), m_biz.mainBranch},
                                         std::pair{QStringLiteral("SA-N1"), m_biz.secondBranch}}) {
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, "
                                    "branch_id) VALUES (?, '2025-03-01', 'Add', ?)"),
                     {number, branch}));
        ids << scalar(QStringLiteral("SELECT id FROM stock_adjustments WHERE adjustment_no=?"), {number}).toInt();
        // One line for each header, so a permitted read gives a size of 1 and a refused one gives
        // an empty list.
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_adjustment_lines (adjustment_id, item_id, qty) VALUES (?, ?, 2)"),
                     {ids.last(), item}));
    }
    const int mainAdjustment = ids.at(0);
    const int northAdjustment = ids.at(1);

    // A user of the main branch only.
    policy().adminLike = false;
    policy().roleBranch = m_biz.mainBranch;
    QVERIFY(db.getStockAdjustment(QStringLiteral("SA-N1")).isEmpty());
    // The caller passes a valid id, so the lines must be checked against their header's branch and
    // not just looked up.
    QVERIFY(db.getStockAdjustmentLines(northAdjustment).isEmpty());
    QCOMPARE(db.getStockAdjustmentLines(mainAdjustment).size(), 1);
    // An id with no header gives the same empty list as a header of another branch.
    QVERIFY(db.getStockAdjustmentLines(northAdjustment + 1000).isEmpty());
    {
        // Pulled data is applied whatever the user's branch.
        DatabaseManager::RemoteApplyGuard applying;
        QCOMPARE(db.getStockAdjustmentLines(northAdjustment).size(), 1);
    }
    // Someone who may use every branch reads both in All Branches mode, and outside it
    // only the selected branch's.
    policy().adminLike = true;
    // Zero ties the user to no single branch.
    policy().roleBranch = 0;
    // The right to use every branch is not enough by itself: with All Branches mode off, the
    // selected branch still decides, and this adjustment is not in it.
    QVERIFY(db.getStockAdjustmentLines(northAdjustment).isEmpty());
    BranchContext::instance().setAllBranchesMode(true);
    QCOMPARE(db.getStockAdjustmentLines(northAdjustment).size(), 1);
    QCOMPARE(db.getStockAdjustment(QStringLiteral("SA-N1")).value(QStringLiteral("id")).toInt(), northAdjustment);
    // The branch context is a single shared object, so the mode is switched off again once the
    // check is done.
    BranchContext::instance().setAllBranchesMode(false);
}

// A change to what is owed on a sale goes out as an update of the whole sale, with customer and
// lines, and not just the changed amount.
void TestSyncQueue::saleDuePayload()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, total, paid, due_discount, branch_id) "
                                "VALUES ('INV-1', 'Rahim', 100, 60, 5, ?)"),
                 {m_biz.mainBranch}));
    // The two line totals, 40 and 60, add up to the sale's 100. The item ids need no rows in
    // items, because each line carries its own item name.
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                                "VALUES ('INV-1', 1, 'Cable', 2, 20, 40), ('INV-1', 2, 'Charger', 1, 60, 60)")));
    QVERIFY(DatabaseManager::instance().queueSaleDueSync(QStringLiteral("INV-1")));

    // There is no WHERE clause because the sale is expected to be the only record queued.
    const QVariantMap row = outboxRow(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox")).toString());
    QCOMPARE(row.value("record_type").toString(), QStringLiteral("sale"));
    QCOMPARE(row.value("record_id").toString(), QStringLiteral("INV-1"));
    QCOMPARE(row.value("operation").toString(), QStringLiteral("update"));
    const QVariantMap payload = payloadOf(row);
    QCOMPARE(payload.value("sale_id").toString(), QStringLiteral("INV-1"));
    QCOMPARE(payload.value("due_discount").toDouble(), 5.0);
    QCOMPARE(payload.value("customer_name").toString(), QStringLiteral("Rahim"));
    QCOMPARE(payload.value("business_id").toString(), QStringLiteral("biz1"));
    const QVariantList lines = payload.value("lines").toList();
    QCOMPARE(lines.size(), 2);
    // The lines come back in the order they were inserted, so they can be checked by position.
    QCOMPARE(lines.at(0).toMap().value("item_name").toString(), QStringLiteral("Cable"));
    QCOMPARE(lines.at(1).toMap().value("item_name").toString(), QStringLiteral("Charger"));
}

// Neither SR-1 nor SA-1 exists in the tables. A delete can still be queued, because its payload
// needs nothing but the number passed in.
void TestSyncQueue::deleteFormsCarryOnlyTheirNumber()
{
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(db.queueSaleReturnSync(QStringLiteral("SR-1"), QStringLiteral("delete")));
    QVERIFY(db.queueStockAdjustmentSync(QStringLiteral("SA-1"), QStringLiteral("delete")));
    // The upsert form of a return that does not exist queues nothing.
    QVERIFY(!db.queueSaleReturnSync(QStringLiteral("SR-2"), QStringLiteral("upsert")));

    QSqlQuery q(db.database());
    QVERIFY(q.exec(QStringLiteral("SELECT record_type, payload FROM sync_outbox ORDER BY id")));
    QStringList seen;
    while (q.next()) {
        QVariantMap payload = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object().toVariantMap();
        // What the outbox adds to every branch record of this business:
        for (const char* stamped : {"business_id", "branch_id", "branch_uuid"})
            QVERIFY(payload.remove(QLatin1String(stamped)) == 1);
        // With the stamped keys removed, only the builder's own keys remain. A return that carries
        // just its number becomes "sale_return=return_invoice", and any further key would show up
        // after a comma.
        seen << q.value(0).toString() + QLatin1Char('=') + payload.keys().join(QLatin1Char(','));
    }
    // Exactly two entries in the order they were queued, so the refused upsert of SR-2 left
    // nothing behind.
    QCOMPARE(seen, QStringList({QStringLiteral("sale_return=return_invoice"),
                                QStringLiteral("stock_adjustments=adjustment_no")}));
}

// Covers which master records are accepted and under which id they are queued.
void TestSyncQueue::masterRecords()
{
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(exec(QStringLiteral("INSERT INTO brands (name) VALUES ('Test Walton')")));
    const int brand = scalar(QStringLiteral("SELECT id FROM brands WHERE name='Test Walton'")).toInt();
    QVERIFY(db.queueMasterSyncRecord(QStringLiteral("brands"), brand, QStringLiteral("update")));
    // An update needs its row, because the payload is built from it. Compare the delete of the
    // same number below, which is accepted.
    QVERIFY(!db.queueMasterSyncRecord(QStringLiteral("brands"), 99999, QStringLiteral("update")));
    QVERIFY(!db.queueMasterSyncRecord(QStringLiteral("suppliers"), 1, QStringLiteral("update")));
    // An id of 0 is refused even for a delete, which otherwise needs no row.
    QVERIFY(!db.queueMasterSyncRecord(QStringLiteral("brands"), 0, QStringLiteral("delete")));
    QVERIFY(db.queueMasterSyncRecord(QStringLiteral("brands"), 99999, QStringLiteral("delete")));

    // Queued under the sync identity it was given, not its local number.
    const QString brandSyncId = scalar(QStringLiteral("SELECT firestore_id FROM brands WHERE id=?"), {brand}).toString();
    QVERIFY(!brandSyncId.isEmpty());
    // No record may go out under the local number, which another device could be using for a
    // different brand.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id=?"), {QString::number(brand)}), 0);
    const QVariantMap kept = payloadOf(outboxRow(
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_id=?"), {brandSyncId}).toString()));
    QCOMPARE(kept.value("name").toString(), QStringLiteral("Test Walton"));
    // There is no row to take a sync id from, so this delete is queued under the number it was
    // given.
    const QVariantMap gone = payloadOf(outboxRow(
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_id='99999'")).toString()));
    QStringList keys = gone.keys();
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("business_id"), QStringLiteral("id")}));
    // One update and one delete; the three refused calls add nothing. The record type is the
    // singular "brand", although the calls name the table "brands".
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='brand'")), 2);
}

// The id is the item code if there is one, then the SKU, then the local number. Blanks are trimmed
// before the choice: " IC-9 " gives "IC-9", while a code of two blanks counts as none and " SKU-9
// " gives "SKU-9".
void TestSyncQueue::productRecordId_data()
{
    QTest::addColumn<QString>("itemCode");
    QTest::addColumn<QString>("sku");
    // The local number is not known until the item is inserted, so the data row can only say that
    // it is expected; the expected column is then ignored.
    QTest::addColumn<bool>("expectLocalId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("item code") << " IC-9 " << "SKU-9" << false << "IC-9";
    QTest::newRow("sku when no code") << "  " << " SKU-9 " << false << "SKU-9";
    QTest::newRow("local id when neither") << " " << "" << true << "";
}

void TestSyncQueue::productRecordId()
{
    QFETCH(QString, itemCode);
    QFETCH(QString, sku);
    QFETCH(bool, expectLocalId);
    QFETCH(QString, expected);
    const int item = addItem(itemCode, sku);
    QVERIFY(DatabaseManager::instance().queueItemForSync(item));
    QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='product'")).toString(),
             expectLocalId ? QString::number(item) : expected);
}

// For a serial tracked item the opening quantity is the number of serials in stock in the item's
// branch, and the payload lists those same serials.
void TestSyncQueue::serialTrackedProduct()
{
    const int item = addItem(QStringLiteral("IC-5"), QStringLiteral("SKU-5"), 1);
    // SN-2 is sold and SN-4 is in the second branch, which leaves SN-1, SN-3 and SN-5 of the five
    // and so a quantity of 3.
    QVERIFY(exec(QStringLiteral(
                     "INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                     "(?, 'SN-1', 'In Stock', ?), (?, 'SN-2', 'Sold', ?), (?, 'SN-3', 'In Stock', ?), "
                     "(?, 'SN-4', 'In Stock', ?), (?, 'SN-5', 'In Stock', ?)"),
                 {item, m_biz.mainBranch, item, m_biz.mainBranch, item, m_biz.mainBranch, item,
                  m_biz.secondBranch, item, m_biz.mainBranch}));
    QVERIFY(DatabaseManager::instance().queueItemSyncRecord(item, QStringLiteral("update"), QString()));
    const QVariantMap product = payloadOf(outboxRow(
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='product'")).toString()));
    QCOMPARE(product.value("opening_qty").toInt(), 3);
    QCOMPARE(product.value("serials").toStringList(),
             QStringList({QStringLiteral("SN-1"), QStringLiteral("SN-3"), QStringLiteral("SN-5")}));
}

// The serials in stock come in id order and exactly as stored, whatever they hold.
void TestSyncQueue::serialListKeepsEveryValue_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::newRow("not in text order") << QStringList{QStringLiteral("Z-9"), QStringLiteral("A-1"), QStringLiteral("M-5")};
    QTest::newRow("one") << QStringList{QStringLiteral("ONLY")};
    // QString("") is empty but not null. A null string would be bound as SQL NULL, which is a
    // different case from an empty serial.
    QTest::newRow("empty serial among others") << QStringList{QStringLiteral("A"), QString(""), QStringLiteral("B")};
    QTest::newRow("only an empty serial") << QStringList{QString("")};
    // The character inside the first serial must not split it: two serials go in, and two must
    // come out, not three.
    QTest::newRow("separator inside a serial")
        << QStringList{QStringLiteral("A") + QChar(0x1f) + QStringLiteral("B"), QStringLiteral("C")};
    // "0012" and "12" would become equal if serials were treated as numbers, and the last one has
    // digits outside ASCII.
    QTest::newRow("digits and text") << QStringList{QStringLiteral("0012"), QStringLiteral("12"), QStringLiteral("১২৩")};
}

void TestSyncQueue::serialListKeepsEveryValue()
{
    QFETCH(QStringList, serials);
    const int item = addItem(QStringLiteral("IC-6"), QStringLiteral("SKU-6"), 1);
    // Inserting in list order gives rising ids in that order, so the list itself is the expected
    // result.
    for (const QString& serial : serials) {
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) "
                                    "VALUES (?, ?, 'In Stock', ?)"),
                     {item, serial, m_biz.mainBranch}));
    }
    QVERIFY(DatabaseManager::instance().queueItemSyncRecord(item, QStringLiteral("update"), QString()));
    const QVariantMap product = payloadOf(outboxRow(
        scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='product'")).toString()));
    // Compares order as well as content: "Z-9", "A-1", "M-5" must not come back sorted by text.
    QCOMPARE(product.value("serials").toStringList(), serials);
    // Empty serials count too: "A", "" and "B" make 3, and a single empty serial makes 1.
    QCOMPARE(product.value("opening_qty").toInt(), serials.size());
}

// Upper or lower case and further words make no difference to "wholesale". The other two inputs,
// the empty one included, become the retail type.
void TestSyncQueue::customerType_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wholesale dealer") << "wholesale dealer" << "Wholesale Customer";
    QTest::newRow("WHOLESALE") << "WHOLESALE" << "Wholesale Customer";
    QTest::newRow("Retailer") << "Retailer" << "Retail Customer";
    QTest::newRow("empty") << "" << "Retail Customer";
}

// The function is static and gets its answer from the text alone, so the test adds no rows.
void TestSyncQueue::customerType()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(DatabaseManager::normalizeCustomerType(raw), expected);
}

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here. Qt Test finds the test slots through it.
ORVANE_TEST_GUILESS_MAIN(TestSyncQueue)
#include "tst_syncqueue.moc"
