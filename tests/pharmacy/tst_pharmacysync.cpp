// The pharmacy replication on one device: applying batches and movements from other
// devices, the push in batches with the server's conflicts, the pull with its deferred
// inbox, and the scan of changed master data. The transport is a scripted stand-in.

#include "../branch/branchfixture.h"
#include "support/fixturebasics.h"
#include "support/testmain.h"

#include "data/settings/businessmode.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"

#include <functional>

using namespace BranchFixture;
using Pharmacy::PharmacySync;
using Pharmacy::StockEngine;

namespace {

// Local and remote batches here share this one expiry, so a wire record that describes LOT1 agrees
// with the batch that openingBatch() made.
const QString kSyncBatchExpiry = QStringLiteral("2031-12-31");
// init() gives this uuid to the test's branch. Wire records name their branch by it because row
// ids differ from one device's database to another's.
const QString kSyncBranchUuid = QStringLiteral("11111111-2222-3333-4444-555555555555");

using FixtureBasics::db;
using FixtureBasics::count;
using FixtureBasics::num;

// Stands where the server would be: it writes down each call, then answers from members the test
// fills beforehand. The hooks let a test act in the middle of a cycle, while PharmacySync is
// inside push() or pull().
class ScriptedTransport : public Pharmacy::SyncTransport
{
public:
    bool push(const QList<QVariantMap>& records, QList<QVariantMap>* conflicts, QString* err) override
    {
        // Written down before the scripted error is looked at, so a push that fails is counted as
        // well.
        pushed << records.size();
        // Runs once: it may push again itself.
        if (duringPush) {
            // The member is emptied before the call. If the hook leads back into push(), the inner
            // call finds no hook and does not recurse.
            const std::function<void()> once = std::exchange(duringPush, nullptr);
            once();
        }
        // The hook has run by now, so a test may set the error from inside it. On failure the
        // conflict list is left untouched.
        if (!pushError.isEmpty()) {
            *err = pushError;
            return false;
        }
        *conflicts = conflictReply;
        // The reply is not used up: each later push that succeeds reports the same conflicts
        // again, which pushWhileChanging() relies on in its second cycle.
        return true;
    }
    bool pull(qint64 cursor, int limit, QList<QVariantMap>* records, qint64* nextCursor, bool* hasMore,
              QString* err) override
    {
        // A page is as long as the test scripted it. The limit that a test hands to pullAll()
        // therefore does not cut pages here.
        Q_UNUSED(limit);
        // Kept before any early return, so the size of this list is the number of pulls asked for,
        // failed ones included.
        cursors << cursor;
        // Runs before an answer is prepared, so the hook may still change the pages or the cursor
        // rule that this very pull will use.
        if (duringPull) {
            const std::function<void()> once = std::exchange(duringPull, nullptr);
            once();
        }
        // A server that never lets go is cut off here, so a pull that follows it for ever
        // ends (and fails) instead of hanging the test.
        if (cursors.size() > kGiveUpAfter) {
            *err = QStringLiteral("the transport gave up");
            return false;
        }
        // With a rule set, running out of pages is no error: the fixed page wins, then the next
        // scripted page, then an empty one. The rule alone decides the cursor and whether more
        // follows.
        if (cursorRule) {
            *records = !repeatPage.isEmpty() ? repeatPage : pages.isEmpty() ? QList<QVariantMap>() : pages.takeFirst();
            cursorRule(cursor, nextCursor, hasMore);
            return true;
        }
        // Without a rule each pull needs its own page. A test that expects nothing from the server
        // still has to script one empty page, or the pull fails here.
        if (pages.isEmpty()) {
            *err = QStringLiteral("no page scripted");
            return false;
        }
        *records = pages.takeFirst();
        *nextCursor = cursor + records->size();
        *hasMore = !pages.isEmpty();
        // The cursor moved on by the length of the page: from 1, a page of one record answers 2.
        // "More" is true while scripted pages remain, so a run of pullAll() reads them one after
        // the other.
        return true;
    }

    // Has to be no smaller than PharmacySync::kMaxPullPages. Otherwise the "more for ever" row of
    // pullCursorIsChecked_data() would end in this transport's error instead of at the sync's own
    // bound.
    static constexpr int kGiveUpAfter = 2000;

    // One entry for each push, holding the number of records in it: 250 rows in batches of 100
    // leave 100, 100, 50.
    QList<int> pushed;
    // The cursor each pull asked from, in call order. Empty means that no pull was made.
    QList<qint64> cursors;
    // While this is not empty every push fails with it; it stays set until the test clears it or
    // cleanup() replaces the transport.
    QString pushError;
    QList<QVariantMap> conflictReply;
    // Taken from the front, one for each pull, so the list is empty once a run has read all of it.
    QList<QList<QVariantMap>> pages;
    std::function<void()> duringPush;
    // Runs once, while the first pull waits for the server.
    std::function<void()> duringPull;
    // The server's cursor answer for a pull after `cursor`, instead of one past the page.
    std::function<void(qint64 cursor, qint64* next, bool* more)> cursorRule;
    // With a cursor rule: the page every pull answers with (a server stuck on one page).
    QList<QVariantMap> repeatPage;
};

} // namespace

// Each test function, and each row of a data-driven one, gets its own database, branch, warehouse
// and medicine from init(). Tests can therefore use fixed keys such as mv-1, LOT1 and W-1 without
// meeting rows of an earlier test.
class TstPharmacySync : public QObject
{
    Q_OBJECT

private slots:
    // The steps build on each other: the tables need the open database, the warehouse and the
    // medicine need the branch id, and the sync comes last, when all it may read is there. A
    // failed QVERIFY leaves init() at once, and Qt Test then skips the test body.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        QString err;
        // The && stops at the first failure, so err still holds the message of the step that
        // failed.
        QVERIFY2(Pharmacy::ensureSchema(db(), &err) && PharmacySync::ensureTables(db(), &err), qPrintable(err));
        m_branch = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), true,
                             QStringLiteral("B1"), kSyncBranchUuid);
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        // The branch was added to the database a moment ago, so the shared context reads its
        // branches again before one of them is made current.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_branch));
        // Tests that use the wire form refer to this store by its code W-1, the others by its id
        // in m_wh.
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-1','Store',?,1)"),
                     {m_branch}));
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-1'")).toInt();
        // addMedicine() assigns the item to m_branch, so this has to follow the creation of the
        // branch.
        m_item = addMedicine(QStringLiteral("NAPA-500"));
        // The sync is handed the address of the member. The transport can be scripted anew at any
        // time during a test and the same sync object sees it.
        m_sync = std::make_unique<PharmacySync>(db(), &m_transport);
    }
    void cleanup()
    {
        // The sync goes first because it refers to both the transport and the database, which are
        // replaced and closed after it.
        m_sync.reset();
        // Assigning a fresh object clears pages, hooks, errors and recorded calls, so that a
        // script not used up by one row cannot answer the next.
        m_transport = ScriptedTransport();
        m_env.reset();
    }

    // Drives the stock engine directly, without a sync around it. The batch uuid decides between
    // insert and update, and every refusal has to leave a readable reason in lastError().
    void remoteBatch()
    {
        StockEngine e(db());
        // The item is valid here, so the missing uuid is the only thing to object to. The next
        // case turns this round: a uuid is given and the item does not exist.
        QVERIFY(!e.applyRemoteBatch({{"item_id", m_item}}));
        QCOMPARE(e.lastError(), QStringLiteral("Remote batch has no uuid"));
        QVERIFY(!e.applyRemoteBatch({{"uuid", "b-1"}, {"item_id", 9999}}));
        QCOMPARE(e.lastError(), QStringLiteral("Remote batch references an unknown item (sync items first)"));

        // Blocked and the note are values a new batch would hardly get by default. That makes them
        // good witnesses below, when a shorter update must leave them alone.
        const QVariantMap batch{{"uuid", "b-1"},          {"item_id", m_item},       {"batch_no", "R1"},
                                {"expiry_date", kSyncBatchExpiry}, {"purchase_price", 2.5},   {"mrp", 4.0},
                                {"status", "Blocked"},    {"notes", "held at port"}, {"supplier_id", "S-9"}};
        qint64 id = 0;
        QVERIFY2(e.applyRemoteBatch(batch, &id), qPrintable(e.lastError()));
        // The same uuid a second time updates the row instead of adding one, so the count stays 1.
        // The id is an optional output and is left out here.
        QVERIFY(e.applyRemoteBatch(batch));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches")), 1);
        // SQLite writes a real number with its decimal point when it is joined to text, hence 4.0
        // and not 4.
        QCOMPARE(scalar(QStringLiteral("SELECT purchase_price || '/' || mrp || '/' || supplier_id FROM medicine_batches "
                                       "WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("2.5/4.0/S-9"));
        // An update changes only what it carries: a Blocked batch stays blocked.
        QVERIFY(e.applyRemoteBatch({{"uuid", "b-1"}, {"item_id", m_item}, {"batch_no", "OTHER"}}));
        // The batch number was sent as OTHER and yet R1 stays: for a batch that exists, the number
        // is not among the things an update changes.
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || notes || '/' || batch_no FROM medicine_batches")).toString(),
                 QStringLiteral("Blocked/held at port/R1"));
        // The status is compared with its exact spelling. A lower-case "active" is refused, not
        // corrected.
        QVERIFY(!e.applyRemoteBatch({{"uuid", "b-1"}, {"item_id", m_item}, {"status", "active"}}));
        QCOMPARE(e.lastError(), QStringLiteral("Remote batch has an invalid status: active"));
        // A key that is present with a null value clears the column, whereas the missing key in
        // the update before left the note standing. COALESCE is needed in the check because
        // joining text with NULL would give NULL for the whole string.
        QVERIFY(e.applyRemoteBatch({{"uuid", "b-1"}, {"item_id", m_item}, {"status", "Active"}, {"notes", QVariant()}}));
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || COALESCE(notes,'none') FROM medicine_batches")).toString(),
                 QStringLiteral("Active/none"));

        // A new batch valued per branch keeps 0 as its own prices.
        const QVariantList prices{QVariantMap{{"branch_uuid", kSyncBranchUuid}, {"purchase_price", 3.0}, {"mrp", 5.0}}};
        QVERIFY(e.applyRemoteBatch({{"uuid", "b-2"}, {"item_id", m_item}, {"batch_no", "R2"}, {"expiry_date", kSyncBatchExpiry},
                                    {"purchase_price", 9}, {"mrp", 9}, {"branch_prices", prices}},
                                   &id));
        // The 9 and 9 sent at the top of the record are not stored, since the batch came with
        // prices per branch. The branch's own 5.0 is found in the price table instead.
        QCOMPARE(scalar(QStringLiteral("SELECT purchase_price || '/' || mrp FROM medicine_batches WHERE id=?"), {id})
                     .toString(),
                 QStringLiteral("0.0/0.0"));
        QCOMPARE(num(QStringLiteral("SELECT mrp FROM medicine_batch_branch_prices WHERE batch_id=?"), {id}), 5.0);
        // One price for a branch this device does not know refuses the whole record.
        const QVariantList unknown{QVariantMap{{"branch_uuid", "nowhere"}, {"mrp", 5.0}}};
        QVERIFY(!e.applyRemoteBatch({{"uuid", "b-3"}, {"item_id", m_item}, {"batch_no", "R3"}, {"expiry_date", kSyncBatchExpiry},
                                     {"branch_prices", unknown}}));
        QCOMPARE(e.lastError(), QStringLiteral("Remote batch valuation references an unknown or unassigned branch"));
        // The refusal must leave nothing behind. A batch stored without its valuation would be
        // found by its uuid next time and look complete.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches WHERE uuid='b-3'")), 0);
    }

    // Each row lists only the fields that differ from a valid movement, so the message can be
    // traced to that one difference.
    void remoteMovement_data()
    {
        QTest::addColumn<QVariantMap>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("no uuid") << QVariantMap{{"movement_uuid", ""}} << "Remote movement has no uuid";
        QTest::newRow("unknown batch") << QVariantMap{{"batch_uuid", "nope"}}
                                       << "Remote movement references an unknown batch (sync batches first)";
        QTest::newRow("warehouse of no branch") << QVariantMap{{"branch_id", 0}}
                                                << "Remote pharmacy movement has an invalid branch or warehouse owner";
        // Bucket names are matched exactly; the accepted spelling is the lower-case "good" that
        // movement() uses.
        QTest::newRow("bucket in capitals") << QVariantMap{{"bucket", "Good"}} << "Invalid bucket in remote movement";
        QTest::newRow("negative cost") << QVariantMap{{"unit_cost", -1}}
                                       << "Remote pharmacy movement contains an invalid quantity or valuation";
        // 0.00004 is not zero as a double, but it is too small to count as a quantity. Testing for
        // exactly 0 would let such a movement through.
        QTest::newRow("next to nothing") << QVariantMap{{"qty_delta", 0.00004}}
                                         << "Remote pharmacy movement quantity must be nonzero";
    }
    void remoteMovement()
    {
        QFETCH(QVariantMap, change);
        QFETCH(QString, error);
        // The batch has to exist before the movement is built, because its uuid is made up when
        // the batch is created. Taking 1 from 3 would be accepted if the row changed nothing.
        const QString batchUuid = openingBatch(3);
        QVariantMap m = movement(batchUuid, -1);
        // Inserting a key that exists replaces its value, so the row's fields override those of
        // the valid movement.
        for (auto it = change.cbegin(); it != change.cend(); ++it)
            m.insert(it.key(), it.value());
        StockEngine e(db());
        // Counted after the opening stock, which has written a movement of its own. Comparing with
        // this number instead of 0 keeps that one out of the result.
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements"));
        QVERIFY(!e.applyRemoteMovement(m));
        QCOMPARE(e.lastError(), error);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), before);
    }

    // A sale of 5 from another device and a return of 4 made after it, into a bucket of 3:
    // in whichever order they arrive, the batch's ledger goes in the order they were made
    // (the sale lacked 2, the return then puts 4 back), and a file of an earlier release
    // that stored the sale with what it could take (3) is mended once, to the same.
    void aBatchReadsItsLedgerInTheOrderMade_data()
    {
        // Both rows expect the same final state; only the order of delivery differs.
        QTest::addColumn<bool>("laterFirst");
        QTest::newRow("in the order made") << false;
        QTest::newRow("the later first") << true;
    }
    void aBatchReadsItsLedgerInTheOrderMade()
    {
        QFETCH(bool, laterFirst);
        const QString batchUuid = openingBatch(3);
        // The opening movement is the only row in the table at this point, so no WHERE is needed.
        // The two remote movements are dated from it, which puts both after the opening on the
        // ledger whatever the clock says.
        const qlonglong opened = scalar(QStringLiteral("SELECT ledger_at FROM medicine_batch_movements")).toLongLong();
        QVERIFY(opened > 0);
        QVariantMap sale = movement(batchUuid, -5);
        sale.insert(QStringLiteral("ledger_at"), opened + 1000);
        // movement() uses mv-1 each time, so the second movement needs its own uuid. Without it
        // the engine would take it for a contradicting copy of the sale.
        QVariantMap back = movement(batchUuid, 4);
        back.insert(QStringLiteral("movement_uuid"), QStringLiteral("mv-2"));
        back.insert(QStringLiteral("movement_type"), QStringLiteral("SALE_RETURN"));
        back.insert(QStringLiteral("ledger_at"), opened + 2000);
        StockEngine e(db());
        // Made order: 3 - 5 stops at 0 with 2 short, then + 4 gives 4. Arrival order with the
        // return first would be 3 + 4 = 7, then 7 - 5 = 2 and no shortfall. Expecting 4 and a
        // shortfall of 2 in both rows therefore shows that a late movement is placed by ledger_at.
        for (const QVariantMap& m : laterFirst ? QList<QVariantMap>{back, sale} : QList<QVariantMap>{sale, back})
            QVERIFY2(e.applyRemoteMovement(m), qPrintable(e.lastError()));
        // Puts bucket, stored quantities and conflicts into one string, so one comparison covers
        // all three. The inner SELECT sorts the movements to keep the text stable, the mv- filter
        // leaves out the opening, and %g drops the trailing .0.
        const auto reads = [this] {
            return scalar(QStringLiteral("SELECT printf('%g', qty_good) FROM batch_warehouse_stock")).toString() + QLatin1Char(' ')
                   + scalar(QStringLiteral("SELECT group_concat(movement_uuid || '=' || printf('%g', qty_delta), ',') FROM "
                                           "(SELECT * FROM medicine_batch_movements WHERE movement_uuid LIKE 'mv-%' ORDER BY "
                                           "movement_uuid)"))
                         .toString()
                   + QLatin1Char(' ')
                   + scalar(QStringLiteral("SELECT group_concat(movement_uuid || ':' || printf('%g', shortfall_qty) || ':' || "
                                           "status, ',') FROM pharmacy_stock_conflicts"))
                         .toString();
        };
        QCOMPARE(reads(), QStringLiteral("4 mv-1=-5,mv-2=4 mv-1:2:Open"));
        // The movements alone add up to 3 - 5 + 4 = 2, while the bucket holds 4. The difference is
        // the recorded shortfall of 2, and the integrity check has to accept this state.
        QVERIFY(e.verifyIntegrity());
        // The shortfall is also entered in the general conflict list, once, however many times the
        // ledger was worked through.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE status='open'")), 1);

        // As an earlier release stored it.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batch_movements SET qty_delta=-3 WHERE movement_uuid='mv-1'")));
        // The quantity asked for is still known in this state: the 3 that were taken and the
        // shortfall of 2 make the original 5.
        QVERIFY(exec(QStringLiteral("UPDATE pharmacy_stock_conflicts SET by_ledger=0")));
        // The second pass has to find nothing left to do. Adding the shortfall once more would
        // turn -5 into -7.
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY2(e.mendStoppedMovements(), qPrintable(e.lastError()));
            QCOMPARE(reads(), QStringLiteral("4 mv-1=-5,mv-2=4 mv-1:2:Open"));
        }
        // Delivered again, each is the movement it was.
        QVERIFY2(e.applyRemoteMovement(sale), qPrintable(e.lastError()));
        // Both are sent again with the quantities they first had. This also checks that the mended
        // row now agrees with the sale as its device sends it.
        QVERIFY2(e.applyRemoteMovement(back), qPrintable(e.lastError()));
        QCOMPARE(reads(), QStringLiteral("4 mv-1=-5,mv-2=4 mv-1:2:Open"));
    }

    // -5 into a bucket of 3: the movement is stored whole, the bucket ends at 0, the
    // shortfall is an open conflict, the medicine's stock there is what its movements make
    // (2 sold beyond all it had), and the same movement delivered again changes nothing.
    void remoteDecreaseStopsAtZero()
    {
        const QString batchUuid = openingBatch(3);
        StockEngine e(db());
        const QVariantMap m = movement(batchUuid, -5);
        QVERIFY2(e.applyRemoteMovement(m), qPrintable(e.lastError()));
        // The batch bucket stops at 0, but the medicine's stock in the warehouse is allowed below
        // zero and is checked further down as 3 - 5 = -2. The two figures differ by the shortfall
        // of 2.
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT qty_delta FROM medicine_batch_movements WHERE movement_uuid='mv-1'")), -5.0);
        QCOMPARE(scalar(QStringLiteral("SELECT shortfall_qty || '/' || status || '/' || bucket FROM "
                                       "pharmacy_stock_conflicts WHERE movement_uuid='mv-1'"))
                     .toString(),
                 QStringLiteral("2.0/Open/good"));
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"),
                     {m_item, m_wh}),
                 -2.0);

        // Taken after the first delivery, so the second one must leave exactly this number.
        const int movements = count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements"));
        QVERIFY2(e.applyRemoteMovement(m), qPrintable(e.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")), movements);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_stock_conflicts")), 1);

        // The same uuid with different content is no repeat delivery. It is refused with an error,
        // since accepting it quietly would hide that two devices disagree about one movement.
        QVariantMap other = m;
        other.insert(QStringLiteral("ref_id"), QStringLiteral("INV-OTHER"));
        QVERIFY(!e.applyRemoteMovement(other));
        QCOMPARE(e.lastError(), QStringLiteral("Remote pharmacy movement UUID conflicts with an existing transaction"));

        // An increase without a bucket lands in sellable stock, keeps its identity and is
        // queued nowhere.
        QVariantMap in = movement(batchUuid, 4);
        in.remove(QStringLiteral("bucket"));
        in.insert(QStringLiteral("movement_uuid"), QStringLiteral("mv-2"));
        QVERIFY(e.applyRemoteMovement(in));
        QVERIFY(e.applyRemoteMovement(in));
        // The bucket stood at 0, so 4 arrive as 4: the earlier shortfall of 2 is not paid off from
        // them. The second delivery does not make it 8.
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock")), 4.0);
        // Type, reference and note are stored as the other device sent them, so the entry can
        // still be traced to the sale it belongs to.
        QCOMPARE(scalar(QStringLiteral("SELECT movement_type || '/' || ref_id || '/' || note FROM "
                                       "medicine_batch_movements WHERE movement_uuid='mv-2'"))
                     .toString(),
                 QStringLiteral("SALE_REVERSAL/INV-9/from afar"));
        // A movement that came from the server must not enter the outbox, or this device would
        // send it back as its own.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")), 0);
    }

    // A movement of another branch of the business lands in that branch's store and cache.
    void remoteMovementOfAnotherBranch()
    {
        const int port = addBranch(QStringLiteral("Port"), QStringLiteral("PRT"));
        BranchContext::instance().refreshBranches();
        QVERIFY(assignItem(m_item, port));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('W-PRT','Port store',?)"),
                     {port}));
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("warehouse_enabled"), QStringLiteral("1")));
        const int portWh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-PRT'")).toInt();
        // The opening stock goes into W-1 of the current branch, so the port store starts with
        // nothing of this batch and its 7.0 can come from the remote movement alone.
        const QString batchUuid = openingBatch(3);
        QVariantMap m = movement(batchUuid, 7);
        // Warehouse and branch are replaced together, because movement() fills in the current
        // branch's pair and the engine checks that the owner is valid.
        m.insert(QStringLiteral("warehouse_id"), portWh);
        m.insert(QStringLiteral("branch_id"), port);
        StockEngine e(db());
        QVERIFY2(e.applyRemoteMovement(m), qPrintable(e.lastError()));
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE warehouse_id=? AND branch_id=?"),
                     {portWh, port}),
                 7.0);
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"),
                     {m_item, portWh}),
                 7.0);
        // Booking for another branch must not move the user there: the current branch stays as it
        // was, and no override of the stock branch is left in the settings.
        QCOMPARE(BranchContext::instance().branchId(), m_branch);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")), 0);
    }

    // 250 rows go as 100, 100 and 50; all are acknowledged.
    void pushInBatches()
    {
        // Each row needs a key of its own. Queuing a key that is already waiting replaces its
        // payload and adds no row, as pushWhileChanging() shows.
        for (int i = 0; i < 250; ++i)
            QVERIFY(m_sync->enqueue(QStringLiteral("medicine_master"), QStringLiteral("generic:g%1").arg(i),
                                    {{"kind", "generic"}, {"name", QStringLiteral("g%1").arg(i)}}));
        // With the marker this far ahead no master row counts as changed since, so a scan adds
        // nothing. Only the rows queued by the test are pushed.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_sync_master_push"), "2999-01-01 00:00:00"));
        QString err;
        QVERIFY2(m_sync->pushPending(&err, 100), qPrintable(err));
        QCOMPARE(m_transport.pushed, QList<int>({100, 100, 50}));
        QCOMPARE(m_sync->pendingCount(), 0);
    }

    // A cycle pushes first and pulls afterwards. When the push fails, the cycle ends with the
    // server's message, and the rows stay queued for the next attempt.
    void failedPushSkipsThePull()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_sync_master_push"), "2999-01-01 00:00:00"));
        QVERIFY(m_sync->enqueue(QStringLiteral("medicine_master"), QStringLiteral("generic:a"), {{"name", "a"}}));
        QVERIFY(m_sync->enqueue(QStringLiteral("medicine_master"), QStringLiteral("generic:b"), {{"name", "b"}}));
        m_transport.pushError = QStringLiteral("Server unavailable");
        QString err;
        QVERIFY(!m_sync->syncNow(&err));
        QCOMPARE(err, QStringLiteral("Server unavailable"));
        // Nothing was asked of the server after the failed push. No page is scripted either, so a
        // pull would have ended in a different error.
        QCOMPARE(m_transport.cursors.size(), 0);
        // Both rows were in the batch that failed, so each counts one try and keeps the reason.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE status='pending' AND retry_count=1 AND "
                                      "last_error='Server unavailable'")),
                 2);
    }

    // A row whose payload changes while its push waits stays pending with the new payload;
    // a second cycle asked for meanwhile is refused; one conflict row per movement.
    void pushWhileChanging()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_sync_master_push"), "2999-01-01 00:00:00"));
        QVERIFY(m_sync->enqueue(QStringLiteral("medicine_master"), QStringLiteral("generic:a"), {{"name", "a"}}));
        QVERIFY(m_sync->enqueue(QStringLiteral("medicine_master"), QStringLiteral("generic:b"), {{"name", "b"}}));
        QString nested;
        bool nestedOk = true;
        // Runs inside the outer syncNow(), after the records were handed to the transport and
        // before the acknowledgement is dealt with. The locals are captured by reference, which is
        // fine because the outer call returns before they go out of scope.
        m_transport.duringPush = [&] {
            m_sync->enqueue(QStringLiteral("medicine_master"), QStringLiteral("generic:a"), {{"name", "a2"}});
            nestedOk = m_sync->syncNow(&nested);
        };
        // The conflict names no warehouse, and the row is then stored with warehouse 0. It is
        // listed twice in the reply to show that the movement's uuid keeps it to one row.
        const QVariantMap conflict{{"batch_uuid", "b-1"}, {"bucket", "good"}, {"shortfall_qty", 2}, {"movement_uuid", "mv-7"}};
        m_transport.conflictReply = {conflict, conflict};
        // One empty page, because the cycle goes on to pull after its push and would otherwise
        // fail for want of a script.
        m_transport.pages = {{}};
        QString err;
        QVERIFY2(m_sync->syncNow(&err), qPrintable(err));
        QVERIFY(!nestedOk);
        QCOMPARE(nested, QStringLiteral("A pharmacy sync is already running."));
        // The server acknowledged "a", but by then the row held "a2". Marking it sent would mean
        // that the newer value is never pushed.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(record_key || ':' || status, ' ') FROM (SELECT * FROM "
                                       "pharmacy_outbox ORDER BY id)"))
                     .toString(),
                 QStringLiteral("generic:a:pending generic:b:sent"));
        QVERIFY(scalar(QStringLiteral("SELECT payload FROM pharmacy_outbox WHERE record_key='generic:a'")).toString().contains(
            QStringLiteral("a2")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_stock_conflicts WHERE movement_uuid='mv-7' AND "
                                      "warehouse_id=0 AND status='Open'")),
                 1);
        // Reported again by a later push: still one row.
        m_transport.pages = {{}};
        // The hook is used up, so this cycle simply sends "a2". The transport repeats its conflict
        // reply, and nothing is pending afterwards.
        QVERIFY2(m_sync->syncNow(&err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_stock_conflicts")), 1);
        QCOMPARE(m_sync->pendingCount(), 0);
    }

    // A movement pulled before its item waits in the deferred inbox and applies once the
    // item is here; a newer version applied directly removes the parked one.
    void deferredUntilTheItemArrives()
    {
        // The item is named by SKU and not by id. The batch travels inside the movement, so the
        // batch can be created together with it.
        QVariantMap batch{{"uuid", "far-batch"}, {"item_sku", "SECLO-20"}, {"batch_no", "F1"},
                          {"expiry_date", kSyncBatchExpiry},  {"status", "Active"},     {"branch_prices", QVariantList()}};
        QVariantMap m = movement(QStringLiteral("far-batch"), 6);
        // This is the wire form: the local warehouse and branch ids are taken out, and a uuid and
        // a code go in, which mean the same on every device of the business.
        m.remove(QStringLiteral("warehouse_id"));
        m.remove(QStringLiteral("branch_id"));
        m.insert(QStringLiteral("branch_uuid"), kSyncBranchUuid);
        m.insert(QStringLiteral("warehouse_code"), QStringLiteral("W-FAR"));
        m.insert(QStringLiteral("batch"), batch);
        m_transport.pages = {{record("medicine_batch_movement", "mv-1", m)}};
        QString err;
        // A record that cannot be applied yet does not fail the pull. It is parked with its
        // reason, and the run ends normally.
        QVERIFY2(m_sync->pullAll(&err, 200), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT last_error FROM pharmacy_inbox_deferred")).toString(),
                 QStringLiteral("item not synced yet"));
        // The cursor has passed the page although its record was not applied. The server will not
        // send it again, so the parked copy is what the later tries work from.
        QCOMPARE(Pharmacy::settingValue(db(), QStringLiteral("ph_sync_cursor"), 0).toInt(), 1);

        const int seclo = addItem(QStringLiteral("Seclo"));
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku='SECLO-20' WHERE id=?"), {seclo}));
        QVERIFY(assignItem(seclo, m_branch));
        // The item is found now and the next obstacle shows: the reason is replaced by the latest
        // one, and the record stays parked.
        m_sync->retryDeferred();
        QCOMPARE(scalar(QStringLiteral("SELECT last_error FROM pharmacy_inbox_deferred")).toString(),
                 QStringLiteral("movement references an unknown warehouse"));
        // The warehouse arrives from its branch; only then does the movement apply.
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('W-FAR','Far',?)"),
                     {m_branch}));
        m_sync->retryDeferred();
        QCOMPARE(m_sync->deferredCount(), 0);
        // The stock of 6 proves that the batch was created from the copy inside the movement, for
        // nothing else in this test makes far-batch.
        QCOMPARE(num(QStringLiteral("SELECT s.qty_good FROM batch_warehouse_stock s JOIN warehouses w ON "
                                    "w.id=s.warehouse_id WHERE w.code='W-FAR' AND w.branch_id=?"),
                     {m_branch}),
                 6.0);

        // Parked detail, then a newer version that applies: the parked one is gone.
        m_transport.pages = {{record("medicine_detail", "GHOST", {{"item_sku", "GHOST"}, {"strength", "1 mg"}})},
                             {record("medicine_detail", "GHOST", {{"item_sku", "NAPA-500"}, {"strength", "2 mg"}})}};
        // Both pages carry the same type and key. The first names an unknown SKU and is parked;
        // the second resolves to NAPA-500 and applies, and that removes the older copy. Left in
        // place, it could later overwrite 2 mg with 1 mg.
        QVERIFY2(m_sync->pullAll(&err, 1), qPrintable(err));
        QCOMPARE(m_sync->deferredCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT strength FROM medicine_details WHERE item_id=?"), {m_item}).toString(),
                 QStringLiteral("2 mg"));
        // The first run left the cursor at 1. These two pulls asked from 1 and from 2, so the
        // second run went on from the stored position.
        QCOMPARE(m_transport.cursors.last(), 2);
    }

    // A record that waits is tried once per pull, after the pages: three pulls that bring
    // nothing for it leave it with three failed tries, and a record deferred by a pull's own
    // pages is not tried again in that pull.
    void deferredRecordIsTriedOncePerPull()
    {
        QString err;
        m_transport.pages = {{record("medicine_detail", "GHOST", {{"item_sku", "GHOST"}, {"strength", "1 mg"}})}};
        QVERIFY2(m_sync->pullAll(&err, 200), qPrintable(err));
        QCOMPARE(m_sync->deferredCount(), 1);
        // count() returns the first column of the first row as a number, so here it reads the
        // tries of the single parked record and counts no rows.
        QCOMPARE(count(QStringLiteral("SELECT tries FROM pharmacy_inbox_deferred")), 0);
        for (int pull = 1; pull <= 3; ++pull) {
            // An empty page lets the pull succeed without bringing anything, so a rise in the
            // tries comes from the retry after the pages.
            m_transport.pages = {QList<QVariantMap>()};
            QVERIFY2(m_sync->pullAll(&err, 200), qPrintable(err));
            QCOMPARE(count(QStringLiteral("SELECT tries FROM pharmacy_inbox_deferred")), pull);
        }
        QCOMPARE(m_sync->deferredCount(), 1);
    }

    // The first scan queues every master row and detail; the marker follows only a scan
    // whose selections all ran, and a change in the scan's own second is not lost.
    void masterScan()
    {
        Pharmacy::Masters masters(db());
        const int acme = masters.save(Pharmacy::Manufacturer, {{"name", "ACME Labs"}, {"country", "BD"}});
        QVERIFY(masters.save(Pharmacy::Generic, {{"name", "Paracetamol"}}) > 0);
        QVERIFY(exec(QStringLiteral("UPDATE medicine_details SET manufacturer_id=?, strength='500 mg' WHERE item_id=?"),
                     {acme, m_item}));
        // Worked out from the tables and not written as a number, so it also covers master rows
        // that were there before the test added its two.
        const int mastersTotal = count(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM medicine_generics)+(SELECT COUNT(*) FROM medicine_manufacturers)+"
            "(SELECT COUNT(*) FROM medicine_dosage_forms)+(SELECT COUNT(*) FROM medicine_categories)+"
            "(SELECT COUNT(*) FROM medicine_drug_groups)"));
        m_sync->queueChangedMasterData();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_type='medicine_master'")),
                 mastersTotal);
        // The detail carries its manufacturer by name. The id saved in manufacturer_id would point
        // at some other row on another device.
        const QVariantMap detail = Pharmacy::fromJson(
            scalar(QStringLiteral("SELECT payload FROM pharmacy_outbox WHERE record_type='medicine_detail' AND "
                                  "record_key='NAPA-500'"))
                .toString()
                .toUtf8());
        QCOMPARE(detail.value("manufacturer").toString(), QStringLiteral("ACME Labs"));
        QCOMPARE(detail.value("strength").toString(), QStringLiteral("500 mg"));
        // The key is the kind and the name in lower case: "ACME Labs" becomes manufacturer:acme
        // labs. Spellings that differ only in case thus share one outbox row.
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_key='manufacturer:acme labs'"))
                == 1);
        const QString marker = Pharmacy::settingValue(db(), QStringLiteral("ph_sync_master_push"), {}).toString();
        QVERIFY(!marker.isEmpty());

        // A change stamped in the marker's own second is found by the next scan.
        QVERIFY(exec(QStringLiteral("UPDATE pharmacy_outbox SET status='sent'")));
        // One generic gets exactly the marker's time, and every other master and detail is moved
        // far before it. The scan has to include rows equal to the marker: with a strict "later
        // than", it would find none.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_generics SET updated_at=? WHERE id=(SELECT MIN(id) FROM "
                                    "medicine_generics)"),
                     {marker}));
        QVERIFY(exec(QStringLiteral("UPDATE medicine_manufacturers SET updated_at='2000-01-01 00:00:00'")));
        QVERIFY(exec(QStringLiteral("UPDATE medicine_details SET updated_at='2000-01-01 00:00:00'")));
        QVERIFY(exec(QStringLiteral("UPDATE medicine_generics SET updated_at='2000-01-01 00:00:00' WHERE id<>(SELECT "
                                    "MIN(id) FROM medicine_generics)")));
        for (const char* t : {"medicine_dosage_forms", "medicine_categories", "medicine_drug_groups"})
            QVERIFY(exec(QStringLiteral("UPDATE %1 SET updated_at='2000-01-01 00:00:00'").arg(QLatin1String(t))));
        m_sync->queueChangedMasterData();
        // The one generic stamped with the marker's time, and nothing else.
        QCOMPARE(m_sync->pendingCount(), 1);

        // A selection that fails keeps the marker where it was.
        const QString second = Pharmacy::settingValue(db(), QStringLiteral("ph_sync_master_push"), {}).toString();
        // The marker is set to a value no scan would write, so the check below can tell an
        // untouched marker from a renewed one.
        QVERIFY(exec(QStringLiteral("UPDATE settings SET value='2000-06-01 00:00:00' WHERE key='ph_sync_master_push'")));
        // Renaming the table makes one of the scan's selections fail while the others still run.
        // It is renamed back before the checks.
        QVERIFY(exec(QStringLiteral("ALTER TABLE medicine_drug_groups RENAME TO medicine_drug_groups_away")));
        m_sync->queueChangedMasterData();
        QVERIFY(exec(QStringLiteral("ALTER TABLE medicine_drug_groups_away RENAME TO medicine_drug_groups")));
        // Had the marker moved on, changes in the table that could not be read would lie before it
        // and be missed by later scans.
        QCOMPARE(Pharmacy::settingValue(db(), QStringLiteral("ph_sync_master_push"), {}).toString(),
                 QStringLiteral("2000-06-01 00:00:00"));
        // These times are text of the form year to second at fixed width, so comparing the strings
        // compares the times.
        QVERIFY(second >= marker);
        QVERIFY(m_sync->pendingCount() >= 1);
    }

    // Masters are matched by kind and name; a detail brings its masters and units along.
    void applyMasterAndDetail()
    {
        QString why;
        // The kind decides which table a master goes to, so one that is not known is refused with
        // a reason.
        QVERIFY(!m_sync->applyWire(QStringLiteral("medicine_master"), {{"kind", "vitamin"}, {"name", "x"}}, &why));
        QCOMPARE(why, QStringLiteral("unknown master kind"));
        QVERIFY2(m_sync->applyWire(QStringLiteral("medicine_master"),
                                   {{"kind", "manufacturer"}, {"name", "Beximco"}, {"country", "BD"}, {"uuid", "x"}},
                                   &why),
                 qPrintable(why));
        // "BEXIMCO" finds the row saved as "Beximco". The newer spelling and the phone are taken
        // over, while the country, which this record does not carry, stays BD.
        QVERIFY(m_sync->applyWire(QStringLiteral("medicine_master"),
                                  {{"kind", "manufacturer"}, {"name", "BEXIMCO"}, {"phone", "02"}}, &why));
        QCOMPARE(scalar(QStringLiteral("SELECT name || '/' || country || '/' || phone FROM medicine_manufacturers WHERE "
                                       "name='BEXIMCO'"))
                     .toString(),
                 QStringLiteral("BEXIMCO/BD/02"));
        // The test creates neither this generic nor these two units beforehand. Reading them back
        // through the catalog shows that applying the detail made them and linked them to the
        // medicine.
        const QVariantMap detail{{"item_sku", "NAPA-500"},
                                 {"generic", "Paracetamol X"},
                                 {"manufacturer", "Beximco"},
                                 {"strength", "500 mg"},
                                 {"mrp", 1.5},
                                 {"prescription_required", 1},
                                 {"primary_unit_name", "Tabletz"},
                                 {"secondary_unit_name", "Stripz"},
                                 {"primary_conversion_rate", 10},
                                 {"unit_mapping_status", "Manual Verified"}};
        QVERIFY2(m_sync->applyWire(QStringLiteral("medicine_detail"), detail, &why), qPrintable(why));
        const QVariantMap loaded = Pharmacy::MedicineCatalog(db()).load(m_item);
        QCOMPARE(loaded.value("generic_name").toString(), QStringLiteral("Paracetamol X"));
        // The detail said "Beximco"; the link goes to the existing row, which now reads BEXIMCO,
        // and no second manufacturer appears.
        QCOMPARE(loaded.value("manufacturer_name").toString(), QStringLiteral("BEXIMCO"));
        QCOMPARE(loaded.value("prescription_required").toInt(), 1);
        QCOMPARE(loaded.value("primary_unit_name").toString(), QStringLiteral("Tabletz"));
        QCOMPARE(loaded.value("secondary_unit_name").toString(), QStringLiteral("Stripz"));
        // The rate goes in as primary_conversion_rate and comes back from the catalog as
        // conversion_rate: 10 Tabletz to one Stripz.
        QCOMPARE(loaded.value("conversion_rate").toDouble(), 10.0);
        QCOMPARE(loaded.value("unit_mapping_status").toString(), QStringLiteral("Manual Verified"));
        // SKUs, unlike master names, are matched with their case: "napa-500" is not NAPA-500 and
        // counts as an item not here yet.
        QVERIFY(!m_sync->applyWire(QStringLiteral("medicine_detail"), {{"item_sku", "napa-500"}}, &why));
        QCOMPARE(why, QStringLiteral("item not synced yet"));
        QVERIFY(!m_sync->applyWire(QStringLiteral("medicine_gadget"), {}, &why));
        QCOMPARE(why, QStringLiteral("unknown record type medicine_gadget"));
    }

    // What the user does while a pull waits for the server is the user's own local action:
    // a product saved then gets its branch, opening stock and movement, and a write outside
    // a branch is refused as it always is.
    void userActionDuringPullIsLocal_data()
    {
        // The action picks the branch taken in the pull hook; "accepted" is what the same action
        // would give if no pull were running.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("product saved in the branch") << "save product" << false << true;
        QTest::newRow("product saved in All Branches") << "save product" << true << false;
        QTest::newRow("sale deleted in All Branches") << "delete sale" << true << false;
    }
    void userActionDuringPullIsLocal()
    {
        QFETCH(QString, action);
        QFETCH(bool, allBranches);
        QFETCH(bool, accepted);
        DatabaseManager& dm = DatabaseManager::instance();
        // Written with plain SQL, as the sale only has to exist and belong to a branch for the
        // deletion to have something to refuse.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, total, paid) "
                                    "VALUES ('INV-W1', ?, 'Walk-in', 0, 0)"),
                     {m_branch}));
        if (allBranches) {
            QVERIFY(addBranch(QStringLiteral("Port"), QStringLiteral("PRT")) > 0);
            BranchContext::instance().refreshBranches();
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        }

        int itemId = 0;
        bool done = false;
        QString actionError;
        // The hook runs while pullAll() waits in the transport. If the sync marked the database as
        // applying remote data for that whole time, this action would be treated as a remote one
        // and would skip the branch rules. The mark may be set only around the applying itself.
        m_transport.duringPull = [&] {
            if (action == QLatin1String("save product")) {
                itemId = dm.addItem({{"name", "Walk-in Syrup"}, {"sku", "WALKIN-1"}, {"item_type", "Product"},
                                     {"opening_qty", 4}, {"opening_cost", 2.0}, {"sale_price", 5.0}},
                                    {}, &actionError);
                done = itemId > 0;
            } else {
                done = dm.deleteSale(QStringLiteral("INV-W1"), &actionError, true);
            }
        };
        m_transport.pages = {{}};
        QString err;
        // The user's action may have been refused, but the pull succeeds all the same, for the two
        // have separate results.
        QVERIFY2(m_sync->pullAll(&err, 200), qPrintable(err));
        // The mark for remote applying must be gone once the pull returns, or the user's next
        // action would run under it.
        QVERIFY(!dm.remoteApplying());
        QCOMPARE(done, accepted);
        // The branch context is shared by the whole process, so the mode is switched back here,
        // ahead of the checks and of the early returns below them.
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        if (action == QLatin1String("delete sale")) {
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='INV-W1'")), 1);
            return;
        }
        if (!accepted) {
            // A refused product must not leave a row without branch or stock behind.
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='WALKIN-1'")), 0);
            return;
        }
        QVERIFY2(done, qPrintable(actionError));
        QVERIFY(dm.isItemAssignedToBranch(itemId, m_branch));
        // The branch stock and the movements are checked separately. Both must say 4, since a save
        // taken for a remote one could leave either of them out.
        QCOMPARE(num(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                     {itemId, m_branch}),
                 4.0);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty) FROM stock_movements WHERE item_id=? AND branch_id=?"),
                     {itemId, m_branch}),
                 4.0);
    }

    // The server's cursor is checked before a page is applied: it moves on past a page,
    // never goes back, and one run reads a bounded number of pages.
    void pullCursorIsChecked_data()
    {
        // Every row starts at cursor 500 with one movement. The rows differ in what the server
        // answers, and the last three columns give the pulls made, the cursor stored and the
        // movements booked.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("pulls");
        QTest::addColumn<int>("cursorAfter");
        QTest::addColumn<int>("applied"); // movements of the scripted page applied
        QTest::newRow("advances") << "advances" << true << "" << 1 << 501 << 1;
        // One pull is enough to notice it: the server promises more but answers 500 to a pull from
        // 500. The page is not applied, and the stored cursor stays.
        QTest::newRow("more, the same page, never advancing")
            << "stuck" << false << "The pharmacy server's cursor did not advance (500)" << 1 << 500 << 0;
        // Accepting 0 would make the next sync read the whole history again.
        QTest::newRow("next_cursor 0 after 500") << "rewind" << false
                                                 << "The pharmacy server sent a cursor that goes back (0 after 500)"
                                                 << 1 << 500 << 0;
        // Reaching the page limit is no failure. The cursor has gained one for each page and the
        // next run continues there. The same movement comes on every page and is booked once.
        QTest::newRow("more for ever, one at a time") << "endless" << true << "" << PharmacySync::kMaxPullPages
                                                      << 500 + PharmacySync::kMaxPullPages << 1;
    }
    void pullCursorIsChecked()
    {
        QFETCH(QString, server);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(int, pulls);
        QFETCH(int, cursorAfter);
        QFETCH(int, applied);
        // Starts above zero, so that an answer of 0 is a step back and not the starting point.
        Pharmacy::setSettingValue(db(), QStringLiteral("ph_sync_cursor"), QStringLiteral("500"));
        const QString lot = openingBatch(10);
        QVariantMap m = movement(lot, -2);
        m.remove(QStringLiteral("warehouse_id"));
        m.remove(QStringLiteral("branch_id"));
        m.insert(QStringLiteral("branch_uuid"), kSyncBranchUuid);
        m.insert(QStringLiteral("warehouse_code"), QStringLiteral("W-1"));
        // The description agrees with the batch on this device, so that applying the movement
        // meets the lot as it stands.
        m.insert(QStringLiteral("batch"),
                 QVariantMap{{"uuid", lot}, {"item_sku", "NAPA-500"}, {"batch_no", "LOT1"}, {"expiry_date", kSyncBatchExpiry}});
        const QVariantMap pulled = record("medicine_batch_movement", "mv-1", m);
        // A server that always has more needs a page for each pull, so the fixed page is used. The
        // other two answer once from the list.
        if (server == QLatin1String("stuck") || server == QLatin1String("endless"))
            m_transport.repeatPage = {pulled};
        else
            m_transport.pages = {{pulled}};
        // The rule captures its string by value, as it is kept in the transport and outlives this
        // statement. From 500 it answers 501 for "advances" and "endless", 500 for "stuck" and 0
        // for "rewind"; only "stuck" and "endless" claim that more follows.
        m_transport.cursorRule = [server](qint64 cursor, qint64* next, bool* more) {
            *more = server == QLatin1String("stuck") || server == QLatin1String("endless");
            *next = server == QLatin1String("rewind") ? 0 : server == QLatin1String("stuck") ? cursor : cursor + 1;
        };
        QString err;
        QCOMPARE(m_sync->pullAll(&err, 200), ok);
        // On success the message must be empty. On failure only its beginning is compared, so
        // further text after it does no harm.
        QVERIFY2(error.isEmpty() ? err.isEmpty() : err.startsWith(error), qPrintable(err));
        QCOMPARE(int(m_transport.cursors.size()), pulls);
        QCOMPARE(Pharmacy::settingValue(db(), QStringLiteral("ph_sync_cursor"), 0).toInt(), cursorAfter);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE movement_uuid='mv-1'")),
                 applied);
    }

    // Records from the cloud that no device of this business can have written are refused:
    // figures beyond any shop, a batch record that would change another medicine's batch,
    // a warehouse nobody here knows. A record that never applies gives up after its tries
    // and stays as a conflict instead of being tried at every sync.
    void hostileRecordsAreRefused_data()
    {
        // "kind" selects how the record is spoilt, and "why" is the beginning of the reason
        // expected on the parked record.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("quantity of 8.9e14") << "huge quantity"
                                            << "Remote pharmacy movement contains an invalid quantity or valuation";
        QTest::newRow("batch of another item") << "foreign batch" << "Remote batch belongs to another item";
        QTest::newRow("conversion rate of 1e308") << "huge rate" << "Cannot save synchronized medicine package conversion";
        QTest::newRow("unknown warehouse code") << "unknown warehouse" << "movement references an unknown warehouse";
    }
    void hostileRecordsAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const QString lot = openingBatch(10);
        // The second medicine must exist here. Otherwise the batch naming SECLO-20 would be parked
        // as an item not synced yet, and the check of the batch's owner would not be reached.
        const int other = addMedicine(QStringLiteral("SECLO-20"));
        QVERIFY(other > 0);
        // The state before the pull: after the refusal, the number of warehouses and the total
        // stock have to be the same.
        const int warehouses = count(QStringLiteral("SELECT COUNT(*) FROM warehouses"));
        const double stockBefore = num(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock"));
        QVariantMap m = movement(lot, -2);
        m.remove(QStringLiteral("warehouse_id"));
        m.remove(QStringLiteral("branch_id"));
        m.insert(QStringLiteral("branch_uuid"), kSyncBranchUuid);
        m.insert(QStringLiteral("warehouse_code"), QStringLiteral("W-1"));
        QVariantMap batch{{"uuid", lot}, {"item_sku", "NAPA-500"}, {"batch_no", "LOT1"}, {"expiry_date", kSyncBatchExpiry}};
        QVariantMap pulled;
        if (kind == QLatin1String("huge quantity")) {
            m.insert(QStringLiteral("qty_delta"), 8.9e14);
        } else if (kind == QLatin1String("unknown warehouse")) {
            m.insert(QStringLiteral("warehouse_code"), QStringLiteral("W-NOWHERE"));
        } else if (kind == QLatin1String("foreign batch")) {
            // The batch keeps its uuid but names the other medicine. With the status Blocked, a
            // record wrongly applied would show twice in the later check: in the item and in the
            // status.
            batch.insert(QStringLiteral("item_sku"), QStringLiteral("SECLO-20"));
            batch.insert(QStringLiteral("status"), QStringLiteral("Blocked"));
        }
        m.insert(QStringLiteral("batch"), batch);
        // A rate of 1e308 is still a finite double, so a test for infinity alone would not stop
        // it.
        if (kind == QLatin1String("huge rate")) {
            pulled = record("medicine_detail", "NAPA-500",
                            {{"item_sku", "NAPA-500"},
                             {"primary_unit_name", "Tablet"},
                             {"unit_mapping_status", "Manual Verified"},
                             {"unit_packages", QVariantList{QVariantMap{{"secondary_unit_name", "Box"},
                                                                         {"conversion_rate", 1e308},
                                                                         {"verification_status", "Manual Verified"},
                                                                         {"is_active", 1}}}}});
        } else if (kind == QLatin1String("foreign batch")) {
            pulled = record("medicine_batch", lot, batch);
        } else {
            pulled = record("medicine_batch_movement", "mv-1", m);
        }
        m_transport.pages = {{pulled}};
        QString err;
        // The run itself succeeds: one record that is refused must not hold up those behind it.
        QVERIFY2(m_sync->pullAll(&err, 200), qPrintable(err));
        QVERIFY2(scalar(QStringLiteral("SELECT last_error FROM pharmacy_inbox_deferred")).toString().startsWith(why),
                 qPrintable(scalar(QStringLiteral("SELECT last_error FROM pharmacy_inbox_deferred")).toString()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses")), warehouses);
        QCOMPARE(num(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")), stockBefore);
        // The lot still belongs to the first medicine and is still Active.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches WHERE uuid=? AND item_id=? AND "
                                      "status='Active'"),
                       {lot, m_item}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM unit_conversion_options WHERE rate > 1e6")), 0);

        // Tried again at each sync, once a sync, however often it failed: it is never given
        // up on (and one an earlier release gave up on waits again).
        QCOMPARE(m_sync->deferredCount(), 1);
        // Each retry has to add exactly one try, so seven calls raise the number by seven and the
        // record is still waiting.
        const int tries = count(QStringLiteral("SELECT tries FROM pharmacy_inbox_deferred"));
        for (int i = 0; i < 7; ++i)
            m_sync->retryDeferred();
        QCOMPARE(m_sync->deferredCount(), 1);
        QCOMPARE(count(QStringLiteral("SELECT tries FROM pharmacy_inbox_deferred")), tries + 7);
        // Puts the record into the state in which it was no longer tried. ensureTables() can run
        // again on an existing database and returns such a record to the waiting ones.
        QVERIFY(exec(QStringLiteral("UPDATE pharmacy_inbox_deferred SET status='conflict'")));
        QVERIFY(PharmacySync::ensureTables(db()));
        QCOMPARE(m_sync->deferredCount(), 1);
        m_sync->retryDeferred();
        // Waiting again does not start the count afresh: the seven tries above and this one make
        // tries + 8.
        QCOMPARE(count(QStringLiteral("SELECT tries FROM pharmacy_inbox_deferred")), tries + 8);
    }

    void warehouseByCode()
    {
        const int other = addBranch(QStringLiteral("Port"), QStringLiteral("PRT"));
        // An empty code gives 0 even though creating is allowed; otherwise records without a code
        // would make a nameless warehouse.
        QCOMPARE(m_sync->warehouseIdByCode(QString(), m_branch, true), 0);
        // W-1 belongs to the first branch. Asked for under another branch it gives 0: neither is
        // the other branch's store handed out, nor is a second one created under that code.
        QCOMPARE(m_sync->warehouseIdByCode(QStringLiteral("W-1"), other, true), 0);
        // With the last argument true, a code that nobody uses is created for the branch, and
        // asking again returns the same id.
        const int created = m_sync->warehouseIdByCode(QStringLiteral("W-NEW"), other, true);
        QVERIFY(created > 0);
        QCOMPARE(m_sync->warehouseIdByCode(QStringLiteral("W-NEW"), other, true), created);
        // A warehouse known by its code alone takes the code as its name. It is active, but it
        // does not become the branch's main warehouse.
        QCOMPARE(scalar(QStringLiteral("SELECT name || '/' || is_active || '/' || COALESCE(is_main,0) FROM warehouses "
                                       "WHERE id=?"),
                        {created})
                     .toString(),
                 QStringLiteral("W-NEW/1/0"));
        // Without leave to create, an unknown code is only looked up and gives 0.
        QCOMPARE(m_sync->warehouseIdByCode(QStringLiteral("W-NONE"), other, false), 0);
    }

private:
    // Makes an item that counts as a medicine: SKU, assignment to the test's branch and a
    // medicine_details row. Returns 0 as soon as one step fails; m_branch must be set before.
    int addMedicine(const QString& sku)
    {
        const int item = addItem(sku);
        if (!exec(QStringLiteral("UPDATE items SET sku=? WHERE id=?"), {sku, item}) || !assignItem(item, m_branch))
            return 0;
        if (!exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), item}))
            return 0;
        return item;
    }
    // Books the quantity into W-1 as batch LOT1 and returns the uuid the batch was given. The
    // batch number is fixed, so the lookup relies on one opening per test. A failure is logged
    // here and then shows in the caller's checks.
    QString openingBatch(double qty)
    {
        StockEngine e(db());
        if (!e.openingStock(m_item, m_wh, qty, 2, 3, QStringLiteral("LOT1"), kSyncBatchExpiry))
            qWarning() << e.lastError();
        return scalar(QStringLiteral("SELECT uuid FROM medicine_batches WHERE batch_no='LOT1'")).toString();
    }
    // A valid movement in the local form, with this database's own ids. The sign picks the type:
    // -5 gives SALE, 4 gives SALE_REVERSAL. The uuid is the same each time, so a test with two
    // movements has to replace it in one of them.
    QVariantMap movement(const QString& batchUuid, double qty) const
    {
        return {{"movement_uuid", "mv-1"},
                {"batch_uuid", batchUuid},
                {"warehouse_id", m_wh},
                {"branch_id", m_branch},
                {"bucket", "good"},
                {"qty_delta", qty},
                {"unit_cost", 2},
                {"unit_price", 0},
                {"movement_type", qty < 0 ? "SALE" : "SALE_REVERSAL"},
                {"ref_type", "SALE"},
                {"ref_id", "INV-9"},
                {"note", "from afar"}};
    }
    // The envelope in which the server delivers a record: type and key identify it, also in the
    // deferred inbox, and the payload is what gets applied.
    static QVariantMap record(const char* type, const QString& key, const QVariantMap& payload)
    {
        return {{"record_type", QLatin1String(type)}, {"record_key", key}, {"payload", payload}};
    }

    // Members are destroyed in reverse order, so the environment declared first outlives the
    // transport and the sync, even when cleanup() did not run.
    std::unique_ptr<TestEnvironment> m_env;
    ScriptedTransport m_transport;
    std::unique_ptr<PharmacySync> m_sync;
    // These ids are filled again by init() for each test. 0 stands for "not created", matching
    // what addMedicine() returns on failure.
    int m_branch = 0;
    int m_wh = 0;
    int m_item = 0;
};

// The class has Q_OBJECT and is declared in a .cpp file, so the generated .moc file has to be
// included after it; without that its meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TstPharmacySync)
#include "tst_pharmacysync.moc"
