// The outbox: coalescing of repeated changes, the branch rule, the business of a
// business API session, the push's reads and status changes, and the device state.

#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/outboxpruner.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/remotesyncscope.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>
#include <optional>

using namespace SyncFixture;

// Drives SyncManager against a new test environment for each test and then reads the sync_outbox
// rows back to see what was stored. Most tests queue changes, put rows into a wanted state with
// direct SQL (an old created_at, a parked status), call the manager again and compare the rows.
// Refusals show as an empty outbox id. The session, the branch context and the access policy are
// process-wide objects that some tests alter, so init() opens the business again and initializes
// the manager before every test. The last tests turn to removing sent rows and to the indexes and
// triggers the push relies on, where open transactions and background work matter.
class TestSyncOutbox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again before every data row, so coalescing
    // and branchRule start each row with an outbox of their own. That is why they can compare
    // absolute row counts.
    void init();
    void cleanup();

    // Qt Test finds the table for a test by the _data suffix, so the two names must change
    // together.
    void coalescing_data();
    void coalescing();
    void branchRule_data();
    void branchRule();
    void singleBranchStampsLowestLiveBranch();
    void waitingRowWithoutBranchBlocksLaterChanges();
    void waitingRowOfAnotherBranchIsNotRewritten();
    void businessApiSessionOwnsTheRecord();
    void pendingRecordsOrderAndLimit();
    void pendingRecordsShortensLegacyIds();
    void statusChangesAndParkedRows();
    void deviceState();
    void pruningKeepsWaitingAndRecentRows();
    void pruningRunsOffTheInterfaceThread();
    void pushSchemaIsMadeOnceInsideATransaction();

private:
    // Queues for the fixed business biz1 and returns the new outbox id, or an empty string when
    // the change is refused. Tests that need another business call queueRecord directly.
    QString queue(const QString& type, const QString& id, const QString& op,
                  const QVariantMap& payload = {})
    {
        return SyncManager::instance().queueRecord(type, id, op, QStringLiteral("biz1"), payload);
    }

    std::unique_ptr<TestEnvironment> m_env;
    // Branch ids are read anew by every init(); comparisons use these fields and not literal ids.
    Business m_biz;
};

void TestSyncOutbox::init()
{
    // The environment has to exist before the business is opened in it, and the manager is
    // initialized last, on the finished business.
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    // A branch_id of 0 means no branch in singleBranchStampsLowestLiveBranch, so a real branch
    // must have an id above zero to be told apart from an unset one.
    QVERIFY(m_biz.mainBranch > 0);
    QVERIFY(m_biz.secondBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
}

void TestSyncOutbox::cleanup()
{
    // Destroys the environment before the next init() builds one. Without this the assignment in
    // init() would construct the new environment while the old one was still alive.
    m_env.reset();
}

void TestSyncOutbox::coalescing_data()
{
    // The values of each row below are streamed in the order of these columns, and the QFETCH
    // names and types in coalescing() must match them.
    QTest::addColumn<QString>("recordType");
    QTest::addColumn<QString>("firstOp");
    QTest::addColumn<QString>("parkAs");      // status given to the first row before the second call
    QTest::addColumn<QString>("secondOp");
    QTest::addColumn<int>("rows");            // rows of the record afterwards
    QTest::addColumn<QString>("newestOp");
    QTest::addColumn<int>("newestRetry");
    QTest::addColumn<bool>("firstRowKept");   // the newest row is the first row, rewritten

    // The later operation replaces the earlier one and the two are not merged: create followed by
    // update leaves one row that says update.
    QTest::newRow("create then update") << "customer" << "create" << "pending" << "update" << 1
                                        << "update" << 0 << true;
    QTest::newRow("upsert then delete") << "sale" << "upsert" << "pending" << "delete" << 1
                                        << "delete" << 0 << true;
    QTest::newRow("delete then upsert") << "sale" << "delete" << "pending" << "upsert" << 1
                                        << "upsert" << 0 << true;
    // The test gives the first row 3 retries. The rewrite makes it pending again and clears its
    // error but must leave the 3, so a new change does not reset the count of failed attempts.
    QTest::newRow("failed row keeps its retry count") << "customer" << "upsert" << "failed"
                                                      << "upsert" << 1 << "upsert" << 3 << true;
    // A parked row is evidence of a problem, so the new change gets a second row with a retry
    // count of 0 and the parked one keeps its status and payload.
    QTest::newRow("parked conflict row untouched") << "customer" << "upsert" << "conflict"
                                                   << "update" << 2 << "update" << 0 << false;
    QTest::newRow("parked dead row untouched") << "sale" << "upsert" << "dead" << "update" << 2
                                               << "update" << 0 << false;
    // What was already sent cannot be rewritten; the later change needs a row of its own to be
    // pushed.
    QTest::newRow("synced row gets a successor") << "customer" << "upsert" << "synced" << "update"
                                                 << 2 << "update" << 0 << false;
}

void TestSyncOutbox::coalescing()
{
    QFETCH(QString, recordType);
    QFETCH(QString, firstOp);
    QFETCH(QString, parkAs);
    QFETCH(QString, secondOp);
    QFETCH(int, rows);
    QFETCH(QString, newestOp);
    QFETCH(int, newestRetry);
    QFETCH(bool, firstRowKept);

    // The payload says "first" here and "second" in the later call, which shows below whose
    // content a row holds.
    const QString firstId = queue(recordType, QStringLiteral("R-1"), firstOp,
                                  {{QStringLiteral("name"), QStringLiteral("first")}});
    // The id is 32 lower-case hex digits, with no braces or dashes.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(firstId).hasMatch());
    // An old first time shows whether the rewrite keeps the row's place in the push order.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET created_at='2020-01-01 00:00:00', status=?, "
                                "retry_count=?, last_error=? WHERE outbox_id=?"),
                 {parkAs, parkAs == QLatin1String("failed") ? 3 : 0,
                  parkAs == QLatin1String("pending") ? QVariant() : QVariant(QStringLiteral("boom")),
                  firstId}));

    // Same record type and record id as the first call: that pair is what makes the two changes
    // candidates for one row.
    const QString secondId = queue(recordType, QStringLiteral("R-1"), secondOp,
                                   {{QStringLiteral("name"), QStringLiteral("second")}});
    QVERIFY(!secondId.isEmpty());
    // The id is new even when the first row is rewritten in place, so comparing ids cannot tell a
    // rewrite from an insert; created_at does that further down.
    QVERIFY(secondId != firstId);

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='R-1'")), rows);
    const QVariantMap newest = outboxRow(secondId);
    QCOMPARE(newest.value("operation").toString(), newestOp);
    QCOMPARE(newest.value("status").toString(), QStringLiteral("pending"));
    QCOMPARE(newest.value("retry_count").toInt(), newestRetry);
    // In the failed case the row held "boom" before the second call, so null here means the
    // rewrite cleared it.
    QVERIFY(newest.value("last_error").isNull());
    QCOMPARE(payloadOf(newest).value("name").toString(), QStringLiteral("second"));
    // Equal to the 2020 time means the first row was reused. An inserted row carries the present
    // time, so the comparison is false, as firstRowKept expects.
    QCOMPARE(newest.value("created_at").toString() == QLatin1String("2020-01-01 00:00:00"),
             firstRowKept);
    if (!firstRowKept) {
        const QVariant oldStatus = scalar(
            QStringLiteral("SELECT status FROM sync_outbox WHERE outbox_id=?"), {firstId});
        // The older row must be exactly as it was parked: same status, and still the payload of
        // the first call.
        QCOMPARE(oldStatus.toString(), parkAs);
        const QVariant oldPayload = scalar(
            QStringLiteral("SELECT payload FROM sync_outbox WHERE outbox_id=?"), {firstId});
        QVERIFY(oldPayload.toString().contains(QLatin1String("first")));
    } else {
        // The old id names nothing any more: a late acknowledgement cannot mark the new
        // content synced.
        QVERIFY(outboxRow(firstId).isEmpty());
    }
}

void TestSyncOutbox::branchRule_data()
{
    // init() leaves the main branch as the current one, so "main" below is also the current
    // branch.
    QTest::addColumn<QString>("recordType");
    QTest::addColumn<QString>("branch");    // "main", "second" or "" (no branch_id in the payload)
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("situation"); // "", "allBranches", "remoteSync", "remoteSyncNoAccess"
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stampedBranch"); // branch_id the payload carries; "" = none

    // Accepted because the payload names the current branch. The next two rows vary just the
    // branch: none is filled in with the current one, and the second branch is refused.
    QTest::newRow("sale of the current branch") << "sale" << "main" << "" << "" << true << "main";
    QTest::newRow("sale without branch takes the current one") << "sale" << "" << "" << "" << true << "main";
    QTest::newRow("sale of another branch refused") << "sale" << "second" << "" << "" << false << "";
    // The same sale that was refused above passes once a RemoteSyncScope is alive, and it keeps
    // its own branch and is not restamped with the current one.
    QTest::newRow("another branch passes while pulled data is applied")
        << "sale" << "second" << "" << "remoteSync" << true << "second";
    // The scope lifts the current-branch check but not the access check: a role bound to the main
    // branch still cannot queue for the second.
    QTest::newRow("remote apply still needs access to the branch")
        << "sale" << "second" << "" << "remoteSyncNoAccess" << false << "";
    QTest::newRow("transfer movement of another branch")
        << "stock_movement" << "second" << "Transfer OUT TRF-1" << "" << true << "second";
    // "Transfers" begins with the same eight letters as "Transfer OUT TRF-1" but has an s where
    // the blank should be, so it gets no exemption and the ordinary branch check refuses it.
    QTest::newRow("transfer note needs its blank")
        << "stock_movement" << "second" << "Transfers" << "" << false << "";
    // Refused even though the payload names the main branch, which passes in normal mode.
    QTest::newRow("All Branches mode refuses a sale") << "sale" << "main" << "" << "allBranches" << false << "";
    QTest::newRow("All Branches mode lets a transfer movement through")
        << "stock_movement" << "second" << "Transfer IN TRF-2" << "allBranches" << true << "second";
    // The capital letter and the trailing blank are deliberate input: the type must still be
    // recognised as customer, which belongs to no branch and therefore gets no stamp.
    QTest::newRow("business-wide customer in All Branches mode")
        << "Customer " << "" << "" << "allBranches" << true << "";
}

void TestSyncOutbox::branchRule()
{
    QFETCH(QString, recordType);
    QFETCH(QString, branch);
    QFETCH(QString, note);
    QFETCH(QString, situation);
    QFETCH(bool, accepted);
    QFETCH(QString, stampedBranch);

    // Every name other than "main" maps to the second branch, so callers must deal with "" before
    // they ask.
    auto idOf = [this](const QString& name) {
        return name == QLatin1String("main") ? m_biz.mainBranch : m_biz.secondBranch;
    };
    // The note is present in every payload, even when empty. branch_id is left out altogether for
    // "", which tests a missing key and not an empty value.
    QVariantMap payload{{QStringLiteral("note"), note}};
    if (!branch.isEmpty())
        payload.insert(QStringLiteral("branch_id"), idOf(branch));

    if (situation == QLatin1String("allBranches"))
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    // Held in an optional of the function so that the scope is still alive at the queue call. A
    // scope declared inside the if would end at its closing brace.
    std::optional<RemoteSyncScope> scope;
    // The prefix matches both remoteSync and remoteSyncNoAccess; the second then also narrows the
    // access policy below.
    if (situation.startsWith(QLatin1String("remoteSync")))
        scope.emplace();
    // Takes away the admin-like right and ties the role to the main branch, while the row's
    // payload names the second one.
    if (situation == QLatin1String("remoteSyncNoAccess")) {
        policy().adminLike = false;
        policy().roleBranch = m_biz.mainBranch;
    }

    const QString id = queue(recordType, QStringLiteral("DOC-1"), QStringLiteral("upsert"), payload);
    // A refusal must show in both places: an empty id for the caller, and no row left in the
    // table.
    QCOMPARE(!id.isEmpty(), accepted);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), accepted ? 1 : 0);
    if (!accepted)
        return;
    const QVariantMap stored = payloadOf(outboxRow(id));
    // A business-wide record is accepted without a stamp, so neither branch key may turn up in its
    // stored payload.
    if (stampedBranch.isEmpty()) {
        QVERIFY(!stored.contains("branch_id"));
        QVERIFY(!stored.contains("branch_uuid"));
    } else {
        QCOMPARE(stored.value("branch_id").toInt(), idOf(stampedBranch));
        QCOMPARE(stored.value("branch_uuid").toString(),
                 stampedBranch == QLatin1String("main") ? QStringLiteral("uuid-main")
                                                        : QStringLiteral("uuid-north"));
    }
}

void TestSyncOutbox::singleBranchStampsLowestLiveBranch()
{
    // Leave only the main branch active: the business is single-branch again.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_biz.secondBranch}));
    // The UPDATE went straight to the table, so the branch context has to read the branches again
    // before its mode can change.
    BranchContext::instance().refreshBranches();
    QVERIFY(BranchContext::instance().isSingleBranchMode());

    // An id of 0 counts as no branch: the stored payload must carry the main branch's id in its
    // place.
    const QString id = queue(QStringLiteral("sale"), QStringLiteral("S-1"), QStringLiteral("create"),
                             {{QStringLiteral("branch_id"), 0}});
    QVERIFY(!id.isEmpty());
    const QVariantMap stored = payloadOf(outboxRow(id));
    QCOMPARE(stored.value("branch_id").toInt(), m_biz.mainBranch);
    QVERIFY2(!stored.contains("branch_uuid"), "a single-branch business sends no branch uuid");
    // It names the branch by its code, which travels: a device that has more branches by the
    // time the record reaches it reads it as the main branch's.
    QCOMPARE(stored.value("branch_code").toString(), QStringLiteral("MAIN"));

    // With no live branch at all there is nothing to stamp, and the record is refused.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2024-01-01'")));
    // The empty string is the other form of no branch. The branches are not refreshed after the
    // UPDATE, so the refusal must not depend on that call.
    QVERIFY(queue(QStringLiteral("sale"), QStringLiteral("S-2"), QStringLiteral("create"),
                  {{QStringLiteral("branch_id"), QString()}})
                .isEmpty());
}

void TestSyncOutbox::waitingRowWithoutBranchBlocksLaterChanges()
{
    // Written by SQL because queueRecord would have stamped a branch: this sale waits with no
    // branch_id in its payload.
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, "
                                "business_id, payload) VALUES ('legacy1', 'sale', 'S-9', 'create', "
                                "'biz1', '{\"total\":5}')")));
    // The update would take the current branch, and the waiting row cannot be shown to belong to
    // it, so the change is refused.
    QVERIFY(queue(QStringLiteral("sale"), QStringLiteral("S-9"), QStringLiteral("update"),
                  {{QStringLiteral("total"), 7}})
                .isEmpty());
    const QVariantMap row = outboxRow(QStringLiteral("legacy1"));
    QCOMPARE(row.value("operation").toString(), QStringLiteral("create"));
    // Compares the raw text, so even a rewrite with the same total but an added branch stamp would
    // fail.
    QCOMPARE(row.value("payload").toString(), QStringLiteral("{\"total\":5}"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 1);
}

// A change waiting to be pushed for one branch is never overwritten by a change of the same
// record queued for another branch; the same branch still folds its changes into it.
void TestSyncOutbox::waitingRowOfAnotherBranchIsNotRewritten()
{
    // Declared outside the block because the id is needed after the scope has ended.
    QString northId;
    {
        const RemoteSyncScope pulled; // how a record of the other branch gets queued here
        // The main branch is current, so this sale of the second branch could not be queued
        // without the scope.
        northId = queue(QStringLiteral("sale"), QStringLiteral("S-7"), QStringLiteral("upsert"),
                        {{QStringLiteral("branch_id"), m_biz.secondBranch}, {QStringLiteral("total"), 5}});
    }
    QVERIFY(!northId.isEmpty());

    // The main branch is the current one.
    QVERIFY(queue(QStringLiteral("sale"), QStringLiteral("S-7"), QStringLiteral("update"),
                  {{QStringLiteral("total"), 7}})
                .isEmpty());
    QVariantMap row = outboxRow(northId);
    // The refused change must leave no trace: still upsert, total 5 and the second branch, and no
    // second row beside it.
    QCOMPARE(row.value("operation").toString(), QStringLiteral("upsert"));
    QCOMPARE(payloadOf(row).value("total").toInt(), 5);
    QCOMPARE(payloadOf(row).value("branch_id").toInt(), m_biz.secondBranch);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 1);

    QString again;
    {
        const RemoteSyncScope pulled;
        // Now the branch matches the waiting row, so the change folds into it: total goes from 5
        // to 9, upsert becomes update, and the table still holds one row.
        again = queue(QStringLiteral("sale"), QStringLiteral("S-7"), QStringLiteral("update"),
                      {{QStringLiteral("branch_id"), m_biz.secondBranch}, {QStringLiteral("total"), 9}});
    }
    QVERIFY(!again.isEmpty());
    // Read by the new id, since a rewrite gives the row another one and northId no longer finds
    // it.
    row = outboxRow(again);
    QCOMPARE(row.value("operation").toString(), QStringLiteral("update"));
    QCOMPARE(payloadOf(row).value("total").toInt(), 9);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 1);
}

void TestSyncOutbox::businessApiSessionOwnsTheRecord()
{
    // With this provider the session decides the business. Both the argument and the payload name
    // another one, and 42 must replace both.
    SessionInfo::current().provider = QStringLiteral("php_api");
    SessionInfo::current().businessId = QStringLiteral("42");
    const QString id = SyncManager::instance().queueRecord(
        QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("upsert"),
        QStringLiteral("other-business"), {{QStringLiteral("business_id"), QStringLiteral("other")}},
        QString());
    const QVariantMap row = outboxRow(id);
    QCOMPARE(row.value("business_id").toString(), QStringLiteral("42"));
    // The last argument of the call was empty, yet the row must come out with a device id.
    QCOMPARE(row.value("device_id").toString(), QStringLiteral("device-A"));
    QCOMPARE(payloadOf(row).value("business_id").toString(), QStringLiteral("42"));
}

void TestSyncOutbox::pendingRecordsOrderAndLimit()
{
    SyncManager& sync = SyncManager::instance();
    // 105 rows are more than the default limit of 100, so the cut made for a limit of 0 or -5
    // becomes visible.
    for (int i = 0; i < 105; ++i)
        QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("C-%1").arg(i), QStringLiteral("upsert")).isEmpty());
    // A waiting row of another business, which must not appear in any read made for biz1.
    QVERIFY(!sync.queueRecord(QStringLiteral("customer"), QStringLiteral("X"), QStringLiteral("upsert"),
                              QStringLiteral("biz2"), {})
                 .isEmpty());
    // Created earlier than everything else, and a row of the same second: created_at
    // decides first, then the row number.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET created_at='2020-01-01 00:00:00' "
                                "WHERE record_id IN ('C-50','C-7')")));
    // Takes the first row out of the queue, so C-1 becomes the oldest of the rows that keep their
    // own time.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE record_id='C-0'")));

    // Zero and negative limits both fall back to 100 and mean neither "none" nor "no limit".
    QCOMPARE(sync.pendingRecords(0).size(), 100);
    QCOMPARE(sync.pendingRecords(-5).size(), 100);
    const QList<QVariantMap> three = sync.pendingRecords(3);
    QCOMPARE(three.size(), 3);
    // C-7 and C-50 share the 2020 time and C-7 was inserted first, so it leads. C-1 follows
    // because C-0 is already synced.
    QCOMPARE(three.at(0).value("record_id").toString(), QStringLiteral("C-7"));
    QCOMPARE(three.at(1).value("record_id").toString(), QStringLiteral("C-50"));
    QCOMPARE(three.at(2).value("record_id").toString(), QStringLiteral("C-1"));
    // The number of fields handed to the push; adding or dropping a column in the read changes it.
    QCOMPARE(three.at(0).keys().size(), 11);
    for (const QVariantMap& row : sync.pendingRecords(200))
        QCOMPARE(row.value("business_id").toString(), QStringLiteral("biz1"));
    // 105 rows of biz1 less the synced C-0 make 104, which is below the limit of 200, so nothing
    // is cut off.
    QCOMPARE(sync.pendingRecords(200).size(), 104);

    // The business id "default" yields no rows, although more than a hundred are still waiting.
    SessionInfo::current().businessId = QStringLiteral("default");
    QVERIFY(sync.pendingRecords(10).isEmpty());
}

void TestSyncOutbox::pendingRecordsShortensLegacyIds()
{
    SessionInfo::current().provider = QStringLiteral("php_api");
    const QString longKey = QStringLiteral("invoice_footer_text_for_the_thermal_receipt_printer_second_line");
    // Both rows are inserted directly, in forms that the queue call does not produce: an id in
    // braces with an empty business, and a very long record id.
    QVERIFY(exec(QStringLiteral(
                     "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload) "
                     "VALUES ('{0123456789abcdef0123456789abcdef}', 'customer', 'C-1', 'upsert', '', '{}'), "
                     "('short1', 'branch_settings', ?, 'upsert', 'biz1', '{}')"),
                 {QStringLiteral("uuid-north:") + longKey}));

    const QList<QVariantMap> rows = SyncManager::instance().pendingRecords(10);
    QCOMPARE(rows.size(), 2);
    // The empty business id is filled in from the session, so the row is still offered.
    QCOMPARE(rows.at(0).value("business_id").toString(), QStringLiteral("biz1"));
    // The stored id has 34 characters with its braces, and 32 are left once they are gone.
    QCOMPARE(rows.at(0).value("outbox_id").toString().size(), 32);
    // The long id is replaced by the SHA-1 of its branch uuid and key, in hex: 74 characters
    // become 40. The hash is taken over the two parts joined by "|", not by the ":" that the table
    // holds, so hashing the stored text would give another id.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash((QStringLiteral("uuid-north|") + longKey).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
    QCOMPARE(rows.at(1).value("record_id").toString(), expected);
}

void TestSyncOutbox::statusChangesAndParkedRows()
{
    SyncManager& sync = SyncManager::instance();
    const QString a = queue(QStringLiteral("customer"), QStringLiteral("A"), QStringLiteral("upsert"));
    const QString b = queue(QStringLiteral("customer"), QStringLiteral("B"), QStringLiteral("upsert"));
    const QString c = queue(QStringLiteral("customer"), QStringLiteral("C"), QStringLiteral("upsert"));

    // An empty id is refused and must not count as a successful update of zero rows.
    QVERIFY(!sync.markRecordSynced(QString()));
    QVERIFY(sync.markRecordSynced(a));
    // The retry count is stored as given, so the caller does the counting: 4 goes in and 4 is read
    // back.
    QVERIFY(sync.markRecordFailed(b, QStringLiteral("HTTP 500"), 4));
    QCOMPARE(outboxRow(a).value("status").toString(), QStringLiteral("synced"));
    QCOMPARE(outboxRow(b).value("status").toString(), QStringLiteral("failed"));
    QCOMPARE(outboxRow(b).value("retry_count").toInt(), 4);
    QCOMPARE(outboxRow(b).value("last_error").toString(), QStringLiteral("HTTP 500"));
    // Of the three rows a is synced, which leaves b (failed) and c (pending).
    QCOMPARE(sync.pendingRecords(10).size(), 2); // failed rows are offered again

    // Parks c as dead and b as conflict. Both statuses count as parked; the synced row a does not.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='dead', last_error='bad' WHERE outbox_id=?"), {c}));
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='conflict' WHERE outbox_id=?"), {b}));
    QCOMPARE(sync.parkedRecordCount(), 2);
    QCOMPARE(sync.requeueParkedRecords(), 2);
    QCOMPARE(sync.parkedRecordCount(), 0);
    // Unlike a rewrite by a later change, requeueing starts the attempts afresh: b goes from 4
    // retries to 0, and c loses its error.
    QCOMPARE(outboxRow(b).value("retry_count").toInt(), 0);
    QVERIFY(outboxRow(c).value("last_error").isNull());

    SessionInfo::current().businessId.clear();
    QCOMPARE(sync.requeueParkedRecords(QString()), 0);
}

void TestSyncOutbox::deviceState()
{
    SyncManager& sync = SyncManager::instance();
    QSignalSpy spy(&sync, &SyncManager::syncStateChanged);
    // Without a device id the call fails, and it must emit nothing: the spy holds one signal after
    // the next call, not two.
    QVERIFY(!sync.updateDeviceState(QString(), QStringLiteral("biz1"), QString(), 1, QString()));
    // Status and time are left empty, so the manager fills them in: "idle" for the status, the
    // present time for the other.
    QVERIFY(sync.updateDeviceState(QStringLiteral("desktop"), QStringLiteral("biz1"), QString(), 17, QString()));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("idle"));
    QVariantMap state = sync.getDeviceState(QStringLiteral("desktop"), QStringLiteral("biz1"));
    QCOMPARE(state.value("sync_status").toString(), QStringLiteral("idle"));
    QCOMPARE(state.value("last_sync_version").toLongLong(), 17);
    // The filled-in time is UTC to the second with a Z and no fraction, the same form as the time
    // passed explicitly below.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                .match(state.value("last_sync_time").toString())
                .hasMatch());

    QVERIFY(sync.updateDeviceState(QStringLiteral("desktop"), QStringLiteral("biz1"), QStringLiteral("syncing"),
                                   18, QStringLiteral("2024-05-01T10:00:00Z")));
    // A second update for the same device and business changes the existing row and adds none.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_state")), 1);
    state = sync.getDeviceState(QStringLiteral("desktop"), QStringLiteral("biz1"));
    QCOMPARE(state.value("last_sync_version").toLongLong(), 18);
    QCOMPARE(state.value("last_sync_time").toString(), QStringLiteral("2024-05-01T10:00:00Z"));
    // State is kept per device and business together, so the same device under another business
    // has none and gets an empty map.
    QVERIFY(sync.getDeviceState(QStringLiteral("desktop"), QStringLiteral("other")).isEmpty());
}

// Sent rows are removed once their acknowledgement is older than the kept window, a few at
// a time; every other row stays, and the movement scans keep their place.
void TestSyncOutbox::pruningKeepsWaitingAndRecentRows()
{
    const QString old = QStringLiteral("2020-01-01 10:00:00");
    // One day inside the kept window, derived from the constant so that the test stays right if
    // the window changes. The format matches the text in the created_at and updated_at columns,
    // which compare as strings.
    const QString recent = QDateTime::currentDateTime().addDays(-(OutboxPruner::kKeepDays - 1))
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    struct Row
    {
        const char* id;
        const char* type;
        const char* status;
        QString created;
        QString updated;
        bool stays;
    };
    // Of the old rows just the synced ones go. "sent-lately" separates the two dates: it was
    // created in 2020 but updated recently, so a prune that looked at created_at would wrongly
    // remove it.
    const QList<Row> rows{
        {"old-sent-1", "customer", "synced", old, old, false},
        {"old-sent-2", "stock_movement", "synced", old, old, false},
        {"old-sent-3", "sale", "synced", old, old, false},
        {"old-pending", "sale", "pending", old, old, true},
        {"old-failed", "sale", "failed", old, old, true},
        {"old-dead", "sale", "dead", old, old, true},
        {"old-conflict", "sale", "conflict", old, old, true},
        {"sent-lately", "sale", "synced", old, recent, true},
        {"recent-sent", "customer", "synced", recent, recent, true},
    };
    for (const Row& r : rows) {
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "payload, status, created_at, updated_at) VALUES (?,?,?,'upsert','biz1','{}',?,?,?)"),
                     {QString::fromLatin1(r.id), QString::fromLatin1(r.type), QString::fromLatin1(r.id),
                      QString::fromLatin1(r.status), r.created, r.updated}));
    }
    // Also creates the push's triggers, so the rows are removed with them in place.
    QVERIFY(SyncManager::ensurePushIndexes());
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('PRUNE-1', 'Cable', 'PRUNE-1')")));
    // The movement points to its outbox row through firestore_id. Removing old-sent-2 leaves it
    // without one, which could make it look as if it had never been queued.
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                                "SELECT id, 1, 'IN', ?, 'old-sent-2' FROM items WHERE item_code='PRUNE-1'"),
                 {m_biz.mainBranch}));
    // Set after the movement is inserted, so a different value at the end can come just from the
    // prune.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO sync_scan_marks (name, last_id) VALUES ('movements_missing', 999)")));

    // A batch size of 2 with three rows to remove needs more than one round, and the result is the
    // total of 3, not the size of the last batch.
    QCOMPARE(OutboxPruner::prune(DatabaseManager::instance().databasePath(), QString(), 2), 3);
    QStringList left;
    QSqlQuery q(DatabaseManager::instance().database());
    // Sorted by row number, which is the order of insertion, so the list can be compared directly
    // with the one built from rows.
    QVERIFY(q.exec(QStringLiteral("SELECT outbox_id FROM sync_outbox ORDER BY id")));
    while (q.next())
        left << q.value(0).toString();
    QStringList expected;
    for (const Row& r : rows) {
        if (r.stays)
            expected << QString::fromLatin1(r.id);
    }
    QCOMPARE(left, expected);
    // The removed movement row was acknowledged: the movement is not looked for again.
    QCOMPARE(count(QStringLiteral("SELECT last_id FROM sync_scan_marks WHERE name='movements_missing'")), 999);
    // With the default arguments a second run finds nothing more to remove, so pruning can be
    // repeated.
    QCOMPARE(OutboxPruner::prune(DatabaseManager::instance().databasePath()), 0);
}

void TestSyncOutbox::pruningRunsOffTheInterfaceThread()
{
    // The recursive query makes 1200 old synced rows in one statement, enough to keep the worker
    // busy while the test goes on.
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1200) "
                                "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                "payload, status, created_at, updated_at) SELECT 'sent-'||i, 'customer', 'C'||i, 'upsert', "
                                "'biz1', '{}', 'synced', '2020-01-01 10:00:00', '2020-01-01 10:00:00' FROM n")));
    const QString waiting = queue(QStringLiteral("customer"), QStringLiteral("C-new"), QStringLiteral("upsert"));
    QVERIFY(!waiting.isEmpty());
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.isPruningSentRows());
    sync.pruneSentRows();
    // The interface thread goes on writing while the rows go.
    QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("C-new2"), QStringLiteral("upsert")).isEmpty());
    // QTRY_VERIFY keeps the event loop running while it waits, so a finish reported through events
    // can arrive; a blocking wait would hold it up.
    QTRY_VERIFY(!sync.isPruningSentRows());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'")), 0);
    // Both waiting rows survive, the one queued before the prune began and the one written during
    // it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='pending'")), 2);
    // Once an hour is enough: a second call right after starts nothing.
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                "payload, status, created_at, updated_at) VALUES ('sent-late', 'customer', 'C0', 'upsert', "
                                "'biz1', '{}', 'synced', '2020-01-01 10:00:00', '2020-01-01 10:00:00')")));
    sync.pruneSentRows();
    QVERIFY(!sync.isPruningSentRows());
    // The late row is old enough to go, so its survival shows that the second call did no work.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'")), 1);
}

// The class declaration above is all this line needs; the last test and its helpers can therefore
// follow it.
ORVANE_TEST_GUILESS_MAIN(TestSyncOutbox)
namespace {

// Reads sqlite_master on the connection that the tests open their transactions on, so an index
// made in a transaction not yet committed is seen too. A failed query also gives false.
bool indexExists(const QString& name)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?"));
    q.addBindValue(name);
    return q.exec() && q.next() && q.value(0).toInt() == 1;
}

// The file as an older program left it: without the push's outbox indexes, and not yet
// prepared by this run.
bool withoutPushIndexes()
{
    // The manager remembers in memory that the file is prepared. Dropping the indexes without
    // clearing that would leave ensurePushIndexes believing there was nothing to do.
    SyncManager::forgetPushSchema();
    return exec(QStringLiteral("DROP INDEX IF EXISTS idx_sync_outbox_waiting_order"))
        && exec(QStringLiteral("DROP INDEX IF EXISTS idx_sync_outbox_long_waiting_ids"))
        && !indexExists(QStringLiteral("idx_sync_outbox_waiting_order"));
}

} // namespace

void TestSyncOutbox::pushSchemaIsMadeOnceInsideATransaction()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString waitingOrder = QStringLiteral("idx_sync_outbox_waiting_order");
    const QString longIds = QStringLiteral("idx_sync_outbox_long_waiting_ids");
    QVERIFY(withoutPushIndexes());
    {
        // Pushes while another writer's transaction is open (a slice of an import).
        TransactionGuard tx(db);
        QVERIFY(tx.isActive());
        // Attached after the transaction has begun and before the first push, so its counts cover
        // the five calls below.
        StatementCounter seen(db);
        QVERIFY(seen.isAttached());
        for (int push = 0; push < 5; ++push)
            QVERIFY(SyncManager::ensurePushIndexes());
        QVERIFY(indexExists(waitingOrder));
        // Five calls, one CREATE INDEX: the work is remembered within the open transaction. The
        // four trigger statements are likewise the total of all five calls, not of one.
        QCOMPARE(seen.count(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + waitingOrder), 1);
        QCOMPARE(seen.count(QStringLiteral("CREATE TRIGGER IF NOT EXISTS")), 4);
        tx.rollback();
    }
    // The rollback took the indexes with it; the next push makes them again.
    QVERIFY(!indexExists(waitingOrder));
    // What was remembered during the transaction must not outlive its rollback, or this call would
    // do nothing and the push would go on without its indexes.
    QVERIFY(SyncManager::ensurePushIndexes());
    QVERIFY(indexExists(waitingOrder));
    QVERIFY(indexExists(longIds));

    // The same when only the savepoint they were made in rolls back.
    QVERIFY(withoutPushIndexes());
    {
        TransactionGuard outer(db);
        QVERIFY(outer.isActive());
        {
            TransactionGuard inner(db);
            // A guard opened inside another becomes a savepoint, so its rollback undoes its own
            // work while the outer transaction stays open.
            QVERIFY(inner.isNested());
            QVERIFY(SyncManager::ensurePushIndexes());
            QVERIFY(indexExists(waitingOrder));
            inner.rollback();
        }
        QVERIFY(!indexExists(waitingOrder));
        // The outer transaction is still the same one, so remembering "done in this transaction"
        // would not be enough: the undone savepoint has to be noticed as well.
        QVERIFY(SyncManager::ensurePushIndexes());
        QVERIFY(indexExists(waitingOrder));
        // The second set was made in the outer transaction itself, so this commit is what keeps
        // it.
        QVERIFY(outer.commit());
    }
    QVERIFY(indexExists(waitingOrder));
    QVERIFY(indexExists(longIds));

    // Once made outside a transaction the file is remembered: a push runs nothing of it.
    QVERIFY(SyncManager::ensurePushIndexes());
    // Attached after the call that lets the file be remembered, so it sees the statements of the
    // next call alone.
    StatementCounter after(db);
    QVERIFY(SyncManager::ensurePushIndexes());
    // Zero means that not even a query to check for the indexes is run.
    QCOMPARE(after.count(), 0);
}

#include "tst_syncoutbox.moc"
