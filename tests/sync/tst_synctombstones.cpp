// Deletions through the document store: a pushed delete publishes its tombstone (with the
// record's branch), another database applies it, and the rules that decide which local
// rows a tombstone may delete. Runs in a time zone east of UTC so that local stamps read
// as UTC would give the wrong answer.

#include "auth/authmanager.h"
#include "cloud/firebaseclient.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/conflictmanager.h"
#include "sync/hrtombstones.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pullquarantine.h"
#include "sync/pullframe.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "sync/syncpassstate.h"
#include "sync/uploadjob.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include <ctime>
#include <memory>

using namespace SyncFixture;

namespace {

const bool kEastOfUtc = [] {
    qputenv("TZ", "Asia/Dhaka"); // UTC+6, no daylight saving
    tzset();
    return true;
}();

const QString kBiz = QStringLiteral("bizT");

QString utcIso(qint64 secsFromNow)
{
    return QDateTime::currentDateTimeUtc().addSecs(secsFromNow).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString localStamp(qint64 secsFromNow)
{
    return QDateTime::currentDateTime().addSecs(secsFromNow).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

class TestSyncTombstones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deletePublishesATombstoneThatAnotherDatabaseApplies();
    void failedTombstoneKeepsTheRowFailed();
    void rewrittenHrRecordWithdrawsItsTombstone();
    void hrRecordMadeAgainAfterItsDeletionStands();
    void decisionTable_data();
    void decisionTable();
    void owningBranchOfAnHrDeletion();
    void unreadableCollectionAppliesNothing();
    void deletionsWithoutAnAdapterAreParked();
    void parkedDeletionsAreRetried();
    void olderParkedDeletionsMoveIntoTheStore();
    void conflictResolvedThroughTheDocumentStore();
    void laterReadsApplyOnlyNewTombstonesOnce();
    void syncNowQueuesOnlyWhatChanged();
    void allBranchesCycleKeepsTheBranchChangesItSkipped();
    void firstSyncRunsAsAResumableBackgroundJob();
    void documentStorePullAppliesEveryCollection();
    void paidSaleDeletionGoesWithTheReversalsOfTheSameRun();
    void collectionsAreReadFromWhereTheLastReadReached();
    void plainWritesGoInOneCommit();
    void refusedDocumentWaitsParkedAndTheRestGoes();

private:
    void publish(const QString& id, const QString& collection, const QString& recordId, const QString& deletedAt);
    QStringList journalPaths();
    // How the last pulls read the collection: "whole" (every document) or "from" (a query
    // on the time documents were written), one word per read.
    QStringList collectionReads(const QString& collection);
    void openDevice();
    QJsonArray documents(const QString& collection);
    // A Sync Now to its end: a whole upload runs as the background job, and the rest of
    // the cycle follows it.
    bool syncNowToTheEnd();

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    SyncFixture::Business m_biz;
};

void TestSyncTombstones::initTestCase()
{
    QVERIFY(kEastOfUtc);
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestSyncTombstones::openDevice()
{
    // The session service publishes its (empty) session when first used; it comes first so
    // that the session set below is the one the push reads.
    AuthManager::instance();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("firebase");
    session.businessId = kBiz;
    FirebaseClient& fc = FirebaseClient::instance();
    fc.configure(FirestoreTest::kProject, QStringLiteral("test-key"));
    fc.setAuthToken(FirestoreTest::idToken(QStringLiteral("owner-1")));
    fc.setLocalId(QStringLiteral("owner-1"));
    fc.setBusinessId(kBiz);
    qputenv("FIRESTORE_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
}

void TestSyncTombstones::init()
{
    m_env = std::make_unique<TestEnvironment>();
    useFirestoreStandin(m_standin);
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/") + kBiz,
                               {{QStringLiteral("owner_uid"), FirestoreTest::text(QStringLiteral("owner-1"))}});
    openDevice();
}

void TestSyncTombstones::cleanup()
{
    m_env.reset();
}

bool TestSyncTombstones::syncNowToTheEnd()
{
    SyncManager& sync = SyncManager::instance();
    QSignalSpy finished(&sync, &SyncManager::autoSyncFinished);
    const bool ok = sync.syncNow();
    if (!sync.isUploadJobRunning())
        return ok;
    if (!finished.wait(30000))
        return false;
    return finished.first().at(0).toBool();
}

QJsonArray TestSyncTombstones::documents(const QString& collection)
{
    QJsonArray out;
    for (const QVariantMap& doc : FirebaseClient::instance().fetchCollection(collection, kBiz, 500))
        out.append(QJsonObject::fromVariantMap(doc));
    return out;
}

void TestSyncTombstones::deletePublishesATombstoneThatAnotherDatabaseApplies()
{
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("upsert"), kBiz,
                              {{QStringLiteral("customer_id"), QStringLiteral("C-1")}})
                 .isEmpty());
    QVERIFY(!sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-2"), QStringLiteral("upsert"), kBiz,
                              {{QStringLiteral("customer_id"), QStringLiteral("C-2")}})
                 .isEmpty());
    QVERIFY(sync.processPendingQueue());
    QCOMPARE(documents(QStringLiteral("customers")).size(), 2);

    const QString del = sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("delete"),
                                         kBiz, {{QStringLiteral("customer_id"), QStringLiteral("C-1")}});
    const QString hrDel = sync.queueRecord(QStringLiteral("hr_attendance"), QStringLiteral("E1_2024-05-01"),
                                           QStringLiteral("delete"), kBiz, {});
    QVERIFY(!hrDel.isEmpty());
    QVERIFY(sync.processPendingQueue());
    QCOMPARE(outboxRow(del).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    QCOMPARE(outboxRow(hrDel).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    const QJsonArray customers = documents(QStringLiteral("customers"));
    QCOMPARE(customers.size(), 1);
    QCOMPARE(customers.first().toObject().value(QStringLiteral("customer_id")).toString(), QStringLiteral("C-2"));
    // Written with the time it was written, which later reads of the collection start from.
    QVERIFY(QDateTime::fromString(
                customers.first().toObject().value(QLatin1String(SyncPassState::kDocumentStampField)).toString(),
                Qt::ISODateWithMs)
                .isValid());

    const QJsonArray tombstones = documents(QStringLiteral("sync_deletions"));
    QCOMPARE(tombstones.size(), 2);
    for (const QJsonValue& v : tombstones) {
        const QJsonObject t = v.toObject();
        QCOMPARE(t.value(QStringLiteral("business_id")).toString(), kBiz);
        QCOMPARE(t.value(QStringLiteral("device_id")).toString(), QStringLiteral("device-A"));
        QCOMPARE(t.value(QStringLiteral("version")).toInt(), 1);
        QVERIFY(t.value(QStringLiteral("deleted_at")).toString().endsWith(QLatin1Char('Z')));
        if (t.value(QStringLiteral("collection")).toString() == QLatin1String("hr_attendance")) {
            QCOMPARE(t.value(QStringLiteral("tombstone_id")).toString(), QStringLiteral("hr_attendance_E1_2024-05-01"));
            QCOMPARE(t.value(QStringLiteral("branch_id")).toInt(), m_biz.mainBranch);
        } else {
            QCOMPARE(t.value(QStringLiteral("record_id")).toString(), QStringLiteral("C-1"));
            QVERIFY(t.value(QStringLiteral("tombstone_id")).toString().startsWith(QLatin1String("customers_C-1_")));
            QVERIFY(!t.contains(QStringLiteral("branch_id")));
        }
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_sync_deleted WHERE key='hr_attendance|E1_2024-05-01'")), 1);

    // A second device with its own database: the old copy of C-1 and the attendance row go,
    // a copy edited after the deletion and an untouched customer stay.
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    openDevice();
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, updated_at) VALUES "
                                "('C-1', 'Old', '1', ?), ('C-2', 'Kept', '2', ?)"),
                 {localStamp(-3600), localStamp(-3600)}));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, branch_id) VALUES ('E1', '2024-05-01', ?)"),
                 {m_biz.mainBranch}));
    QVERIFY(sync.pullDeletionTombstones(kBiz));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id IN ('C-1','C-2')")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-2'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE employee_id='E1'")), 0);
    // Nothing applied from the cloud travels back.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);

    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, updated_at) VALUES ('C-1', 'Newer', '1', ?)"),
                 {localStamp(60)}));
    QVERIFY(sync.pullDeletionTombstones(kBiz));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-1'")), 1);
}

void TestSyncTombstones::failedTombstoneKeepsTheRowFailed()
{
    SyncManager& sync = SyncManager::instance();
    const QString del = sync.queueRecord(QStringLiteral("supplier"), QStringLiteral("S-1"), QStringLiteral("delete"), kBiz,
                                         {{QStringLiteral("supplier_id"), QStringLiteral("S-1")}});
    const QString other = sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-9"), QStringLiteral("upsert"), kBiz,
                                           {{QStringLiteral("customer_id"), QStringLiteral("C-9")}});
    // The first document write of the push is the supplier's tombstone (its delete goes first).
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("method"), QStringLiteral("PATCH")}});
    QVERIFY(!sync.processPendingQueue());
    const QVariantMap row = outboxRow(del);
    QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    QCOMPARE(row.value(QStringLiteral("retry_count")).toInt(), 1);
    QVERIFY(!row.value(QStringLiteral("last_error")).toString().isEmpty());
    QCOMPARE(outboxRow(other).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));

    // The next push deletes again (nothing there: still a success) and publishes.
    QVERIFY(sync.processPendingQueue());
    QCOMPARE(outboxRow(del).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    QCOMPARE(documents(QStringLiteral("sync_deletions")).size(), 1);
}

void TestSyncTombstones::rewrittenHrRecordWithdrawsItsTombstone()
{
    SyncManager& sync = SyncManager::instance();
    sync.queueRecord(QStringLiteral("hr_leaves"), QStringLiteral("E2_a_b"), QStringLiteral("delete"), kBiz, {});
    QVERIFY(sync.processPendingQueue());
    QCOMPARE(documents(QStringLiteral("sync_deletions")).size(), 1);
    sync.queueRecord(QStringLiteral("hr_leaves"), QStringLiteral("E2_a_b"), QStringLiteral("upsert"), kBiz,
                     {{QStringLiteral("employee_id"), QStringLiteral("E2")}});
    QVERIFY(sync.processPendingQueue());
    QCOMPARE(documents(QStringLiteral("sync_deletions")).size(), 0);
    QCOMPARE(documents(QStringLiteral("hr_leaves")).size(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_sync_deleted")), 0);
}

// A leave removed on one device and recorded again for the same days, through the document
// store: the deletion names the making it took away, so the leave recorded again stands on
// every device (pulled, or recorded again on a device before it read the deletion), while a
// stale copy of the removed one, written back by a device that had not heard of it, stays
// deleted: on the deleting device too, and once the marks are read again from the file.
void TestSyncTombstones::hrRecordMadeAgainAfterItsDeletionStands()
{
    SyncManager& sync = SyncManager::instance();
    sync.installPullEngine();
    installPullAppliersDocuments();
    const QString id = QStringLiteral("E3_2024-06-01_2024-06-01");
    const auto leaveDocument = [&](const QString& made) {
        const QString branchUuid =
            scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {m_biz.mainBranch}).toString();
        FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/hr_leaves/%2").arg(kBiz, id),
                                   {{QStringLiteral("employee_id"), FirestoreTest::text(QStringLiteral("E3"))},
                                    {QStringLiteral("from_date"), FirestoreTest::text(QStringLiteral("2024-06-01"))},
                                    {QStringLiteral("to_date"), FirestoreTest::text(QStringLiteral("2024-06-01"))},
                                    {QStringLiteral("reason"), FirestoreTest::text(QStringLiteral("Sick"))},
                                    {QStringLiteral("status"), FirestoreTest::text(QStringLiteral("Approved"))},
                                    {QStringLiteral("firestore_id"), FirestoreTest::text(id)},
                                    {QStringLiteral("made_uid"), FirestoreTest::text(made)},
                                    {QStringLiteral("branch_uuid"), FirestoreTest::text(branchUuid)}});
    };
    const auto leaves = [] {
        return scalar(QStringLiteral("SELECT COALESCE(group_concat(made_uid), '') FROM hr_leaves WHERE employee_id='E3'")).toString();
    };
    const auto pullLeaves = [&] {
        const bool pulled = sync.pullRemoteRecords(QStringLiteral("hr_leaves"), kBiz, nullptr);
        if (!pulled)
            qWarning().noquote() << "the leaves were not pulled:" << sync.lastSyncError();
        return pulled;
    };
    const auto hold = [&](const QString& made) {
        return exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, from_date, to_date, reason, branch_id, firestore_id, "
                                   "made_uid) VALUES ('E3', '2024-06-01', '2024-06-01', 'Sick', ?, ?, ?)"),
                    {m_biz.mainBranch, id, made});
    };

    // The deleting device: its tombstone names the making; a stale copy of that one stays
    // deleted here, the leave recorded again is taken.
    QVERIFY(!sync.queueRecord(QStringLiteral("hr_leaves"), id, QStringLiteral("delete"), kBiz,
                              {{QStringLiteral("firestore_id"), id},
                               {QStringLiteral("made_uid"), QStringLiteral("L1")},
                               {QStringLiteral("branch_id"), m_biz.mainBranch}})
                 .isEmpty());
    QVERIFY(sync.processPendingQueue());
    const QJsonArray tombstones = documents(QStringLiteral("sync_deletions"));
    QCOMPARE(tombstones.size(), 1);
    QCOMPARE(tombstones.first().toObject().value(QStringLiteral("made_uid")).toString(), QStringLiteral("L1"));
    leaveDocument(QStringLiteral("L1"));
    QVERIFY(pullLeaves());
    QCOMPARE(leaves(), QString());
    leaveDocument(QStringLiteral("L2"));
    QVERIFY(pullLeaves());
    QCOMPARE(leaves(), QStringLiteral("L2"));

    // A device that recorded the leave again before it read the deletion keeps it.
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    openDevice();
    sync.installPullEngine();
    QVERIFY(hold(QStringLiteral("L3")));
    QVERIFY(sync.pullDeletionTombstones(kBiz));
    QCOMPARE(leaves(), QStringLiteral("L3"));

    // One that held the removed leave loses it, and passes over a stale copy of it, also once
    // the deletions are read again.
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    openDevice();
    sync.installPullEngine();
    QVERIFY(hold(QStringLiteral("L1")));
    QVERIFY(sync.pullDeletionTombstones(kBiz));
    QCOMPARE(leaves(), QString());
    leaveDocument(QStringLiteral("L1"));
    QVERIFY(pullLeaves());
    QCOMPARE(leaves(), QString());
    QVERIFY(sync.pullDeletionTombstones(kBiz));
    QVERIFY(pullLeaves());
    QCOMPARE(leaves(), QString());
    leaveDocument(QStringLiteral("L2"));
    QVERIFY(pullLeaves());
    QCOMPARE(leaves(), QStringLiteral("L2"));
}

void TestSyncTombstones::decisionTable_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QVariantMap>("tombstone");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("check"); // a count that must follow
    QTest::addColumn<int>("expected");

    const QString deletedAt = utcIso(-2 * 3600);
    const auto t = [&](const char* collection, const char* id, int branch = 0, const char* business = "bizT") {
        QVariantMap m{{QStringLiteral("collection"), QString::fromUtf8(collection)},
                      {QStringLiteral("record_id"), QString::fromUtf8(id)},
                      {QStringLiteral("business_id"), QString::fromUtf8(business)},
                      {QStringLiteral("deleted_at"), deletedAt}};
        if (branch)
            m.insert(QStringLiteral("branch_id"), branch);
        return m;
    };
    const QString customer = QStringLiteral("INSERT INTO customers (customer_id, name, phone, updated_at) VALUES ('C-1', 'A', '1', '%1')");
    const QString customers = QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-1'");
    // As the role cache makes it.
    const QString kRoles = QStringLiteral("CREATE TABLE IF NOT EXISTS branch_roles (role_id TEXT PRIMARY KEY, "
                                          "branch_id INTEGER NOT NULL, name TEXT NOT NULL, permissions_json TEXT NOT NULL, "
                                          "updated_at TEXT NOT NULL, UNIQUE(branch_id, name COLLATE NOCASE))");

    QTest::newRow("another business: skipped, counts as applied")
        << QStringList{customer.arg(localStamp(-3 * 3600))} << t("customers", "C-1", 0, "bizOther") << true << customers << 1;
    QTest::newRow("no record id") << QStringList{} << t("customers", "") << true << QString() << 0;
    QTest::newRow("collection trimmed and lower-cased")
        << QStringList{customer.arg(localStamp(-3 * 3600))} << t(" Customers ", "C-1") << true << customers << 0;
    QTest::newRow("local edit after the deletion survives")
        << QStringList{customer.arg(localStamp(-3600))} << t("customers", "C-1") << true << customers << 1;
    QTest::newRow("local edit before the deletion goes")
        << QStringList{customer.arg(localStamp(-3 * 3600))} << t("customers", "C-1") << true << customers << 0;
    QTest::newRow("unreadable local stamp does not block")
        << QStringList{customer.arg(QStringLiteral("yesterday"))} << t("customers", "C-1") << true << customers << 0;
    QTest::newRow("numeric product id deletes nothing")
        << QStringList{QStringLiteral("INSERT INTO items (item_code, name, sku, updated_at) VALUES ('42', 'N', 'N42', '2000-01-01 00:00:00')")}
        << t("products", "42") << true << QStringLiteral("SELECT COUNT(*) FROM items WHERE item_code='42'") << 1;
    QTest::newRow("product by item code")
        << QStringList{QStringLiteral("INSERT INTO items (item_code, name, sku, updated_at) VALUES ('P-X', 'N', 'NPX', '2000-01-01 00:00:00')")}
        << t("products", "P-X") << true << QStringLiteral("SELECT COUNT(*) FROM items WHERE item_code='P-X'") << 0;
    QTest::newRow("sale gives its serials back")
        << QStringList{QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('SER-1', 'Phone', 'SER-1')"),
                       QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('S-1', 1)"),
                       QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty) SELECT 'S-1', id, 1 FROM items WHERE item_code='SER-1'"),
                       QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, sold_at) "
                                      "SELECT id, 'SN-1', 'Sold', 'S-1', '2024-01-01' FROM items WHERE item_code='SER-1'")}
        << t("sales", "S-1") << true
        << QStringLiteral("SELECT (SELECT COUNT(*) FROM sales WHERE sale_id='S-1') + (SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-1') "
                          "+ (SELECT COUNT(*) FROM item_serials WHERE serial_no='SN-1' AND status='In Stock' AND ref_note IS NULL) * 10")
        << 10;
    QTest::newRow("branch setting of branch 3")
        << QStringList{QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value) VALUES (3, 'shop_name', 'x')")}
        << t("branch_settings", "3:shop_name") << true << QStringLiteral("SELECT COUNT(*) FROM branch_settings WHERE branch_id=3") << 0;
    QTest::newRow("branch setting without a branch is refused") << QStringList{} << t("branch_settings", "shop_name") << false << QString() << 0;
    QTest::newRow("branch setting of branch 0 is refused") << QStringList{} << t("branch_settings", "0:shop_name") << false << QString() << 0;
    QTest::newRow("branch setting without a key is refused") << QStringList{} << t("branch_settings", "3:") << false << QString() << 0;
    QTest::newRow("branch role named by its id")
        << QStringList{kRoles, QStringLiteral("INSERT INTO branch_roles (role_id, branch_id, name, permissions_json, updated_at) "
                                      "VALUES ('br_7_employee', 7, 'Employee', '{}', 'x')")}
        << t("branch_roles", "br_7_employee") << true << QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE role_id='br_7_employee'") << 0;
    QTest::newRow("branch role of another branch is refused")
        << QStringList{kRoles, QStringLiteral("INSERT INTO branch_roles (role_id, branch_id, name, permissions_json, updated_at) "
                                      "VALUES ('br_7_employee', 7, 'Employee', '{}', 'x')")}
        << t("branch_roles", "br_7_employee", 5) << false << QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE role_id='br_7_employee'") << 1;
    QTest::newRow("installment payment is always refused") << QStringList{} << t("installment_payments", "IP-1", 1) << false << QString() << 0;
    QTest::newRow("installment without a branch is refused") << QStringList{} << t("installment_schedule", "IS-1") << false << QString() << 0;
    QTest::newRow("holiday without a branch")
        << QStringList{QStringLiteral("INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-12-16', 'Victory Day')")}
        << t("hr_holidays", "2024-12-16") << true << QStringLiteral("SELECT COUNT(*) FROM hr_holidays") << 0;
    QTest::newRow("leave without a branch is refused")
        << QStringList{QStringLiteral("INSERT INTO hr_leaves (employee_id, from_date, to_date, branch_id) VALUES ('E1', 'a', 'b', 1)")}
        << t("hr_leaves", "E1_a_b") << false << QStringLiteral("SELECT COUNT(*) FROM hr_leaves") << 1;
    QTest::newRow("leave inside its branch")
        << QStringList{QStringLiteral("INSERT INTO hr_leaves (employee_id, from_date, to_date, branch_id) VALUES ('E1', 'a', 'b', 1)"),
                       QStringLiteral("INSERT INTO hr_leaves (employee_id, from_date, to_date, branch_id) VALUES ('E1', 'a', 'b', 2)")}
        << t("hr_leaves", "E1_a_b", 1) << true << QStringLiteral("SELECT COUNT(*) FROM hr_leaves WHERE branch_id=2") << 1;
    QTest::newRow("employees are never deleted remotely") << QStringList{} << t("hr_employees", "E1", 1) << false << QString() << 0;
    const QString parked = QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine WHERE record_type='widgets'");
    QTest::newRow("collection nobody keeps is parked") << QStringList{} << t("widgets", "W-1") << true << parked << 1;
    QTest::newRow("quoted collection name is only a name")
        << QStringList{customer.arg(localStamp(-3 * 3600))} << t("customers; DROP TABLE customers", "C-1") << true << customers << 1;
    QTest::newRow("another business's deletion is not parked") << QStringList{}
        << t("mfg_recipes", "R-1", 0, "bizOther") << true
        << QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine") << 0;
}

void TestSyncTombstones::decisionTable()
{
    QFETCH(QStringList, setup);
    QFETCH(QVariantMap, tombstone);
    QFETCH(bool, result);
    QFETCH(QString, check);
    QFETCH(int, expected);

    for (const QString& sql : setup)
        QVERIFY2(exec(sql), qPrintable(sql));
    QCOMPARE(SyncManager::instance().applyDeletionTombstone(tombstone, kBiz), result);
    if (!check.isEmpty())
        QCOMPARE(count(check), expected);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

void TestSyncTombstones::owningBranchOfAnHrDeletion()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString id = QStringLiteral("E5_2024-05-01");
    const QString att = QStringLiteral("hr_attendance");
    QCOMPARE(HrTombstones::owningBranch(db, att, id), 0);
    exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, branch_id) VALUES ('E5', '2024-05-01 08:00', 2)"));
    QCOMPARE(HrTombstones::owningBranch(db, att, id), 2);
    exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date, branch_id) VALUES ('E5', '2024-05-01', 3)"));
    QCOMPARE(HrTombstones::owningBranch(db, att, id), -1);
    QCOMPARE(HrTombstones::owningBranch(db, QStringLiteral("hr_employees"), QStringLiteral("E5")), -1);
    QCOMPARE(HrTombstones::owningBranch(db, QStringLiteral("hr_attendance; --"), id), -1);

    // A deletion carrying branch 2 deletes only that branch's row.
    QVERIFY(SyncManager::instance().applyDeletionTombstone(
        {{QStringLiteral("collection"), att}, {QStringLiteral("record_id"), id}, {QStringLiteral("branch_id"), 2}}, kBiz));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_attendance WHERE employee_id='E5'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT branch_id FROM hr_attendance WHERE employee_id='E5'")), 3);
    QVERIFY(HrTombstones::set().contains(QStringLiteral("hr_attendance|E5_2024-05-01")));
}

// Deletions of records whose module adapter this program does not have are kept, with the
// reason, for the adapter that lands later; nothing local is touched.
void TestSyncTombstones::deletionsWithoutAnAdapterAreParked()
{
    SyncManager& sync = SyncManager::instance();
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString deletedAt = utcIso(-60);
    const QVariantMap recipe{{QStringLiteral("collection"), QStringLiteral(" Future_Things ")},
                             {QStringLiteral("record_id"), QStringLiteral("R-7")},
                             {QStringLiteral("business_id"), kBiz},
                             {QStringLiteral("device_id"), QStringLiteral("till-2")},
                             {QStringLiteral("deleted_at"), deletedAt}};
    const QVariantMap transfer{{QStringLiteral("collection"), QStringLiteral("branch_transfers")},
                               {QStringLiteral("record_id"), QStringLiteral("TRF-1")},
                               {QStringLiteral("branch_id"), 2}};
    QVERIFY(sync.applyDeletionTombstone(recipe, kBiz));
    QVERIFY(sync.applyDeletionTombstone(transfer, kBiz));
    QVERIFY(sync.applyDeletionTombstone(recipe, kBiz)); // read again by the next pull: kept once

    const QList<QVariantMap> all = PullQuarantine::parkedDeletions(db, kBiz);
    QCOMPARE(all.size(), 2);
    const QList<QVariantMap> recipes = PullQuarantine::parkedDeletions(db, kBiz, QStringLiteral("future_things"));
    QCOMPARE(recipes.size(), 1);
    QCOMPARE(recipes.first().value(QStringLiteral("record_id")).toString(), QStringLiteral("R-7"));
    QCOMPARE(recipes.first().value(QStringLiteral("deleted_at")).toString(), deletedAt);
    QCOMPARE(recipes.first().value(QStringLiteral("device_id")).toString(), QStringLiteral("till-2"));
    QCOMPARE(recipes.first().value(QStringLiteral("reason")).toString(),
             QStringLiteral("Deletions of \"future_things\" are not applied by this version yet; kept for a newer app "
                            "version."));
    QCOMPARE(PullQuarantine::parkedDeletions(db, kBiz, QStringLiteral("branch_transfers"))
                 .first()
                 .value(QStringLiteral("branch_id"))
                 .toInt(),
             2);
    // One store: the parked deletions are parked pulled records like any other.
    QCOMPARE(sync.parkedPullCount(kBiz), 2);
    QCOMPARE(count(QStringLiteral("SELECT attempts FROM sync_pull_quarantine WHERE record_id='R-7'")), 2);

    // The adapter that applies one lets it go.
    QVERIFY(PullQuarantine::unpark(db, kBiz, QStringLiteral("future_things"), QStringLiteral("R-7")));
    QCOMPARE(PullQuarantine::parkedDeletions(db, kBiz).size(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

// A parked deletion is applied by the retry pass once what it waited for is here: an RMA
// case's deletion waits for the case's branch, then removes the case.
void TestSyncTombstones::parkedDeletionsAreRetried()
{
    SyncManager& sync = SyncManager::instance();
    QSqlDatabase db = DatabaseManager::instance().database();
    const QVariantMap rma{{QStringLiteral("collection"), QStringLiteral("rma_records")},
                          {QStringLiteral("record_id"), QStringLiteral("uuid-late|RMA-9")},
                          {QStringLiteral("deleted_at"), utcIso(-60)}};
    QVERIFY(sync.applyDeletionTombstone(rma, kBiz));
    QCOMPARE(PullQuarantine::parkedDeletions(db, kBiz, QStringLiteral("rma_records")).size(), 1);
    QCOMPARE(sync.retryParkedPulls(kBiz, true, false), 1); // its branch is still missing
    QCOMPARE(count(QStringLiteral("SELECT attempts FROM sync_pull_quarantine WHERE record_id='uuid-late|RMA-9'")), 2);

    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                "VALUES (?, 'uuid-late', 'Late', 'LATE', 'Active', 0)"),
                 {kBiz}));
    const int late = count(QStringLiteral("SELECT id FROM branches WHERE branch_uuid='uuid-late'"));
    QVERIFY(exec(QStringLiteral("INSERT INTO rma_records (rma_no, branch_id) VALUES ('RMA-9', ?)"), {late}));
    QCOMPARE(sync.retryParkedPulls(kBiz, true, false), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE rma_no='RMA-9'")), 0);
    QCOMPARE(sync.parkedPullCount(kBiz), 0);
}

// Deletions an older version kept in a table of their own move into the one store.
void TestSyncTombstones::olderParkedDeletionsMoveIntoTheStore()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    QVERIFY(exec(QStringLiteral("CREATE TABLE sync_parked_deletions (collection TEXT NOT NULL, record_id TEXT NOT NULL, "
                                "branch_id INTEGER NOT NULL DEFAULT 0, deleted_at TEXT, device_id TEXT, "
                                "reason TEXT NOT NULL, parked_at TEXT NOT NULL, PRIMARY KEY (collection, record_id))")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_parked_deletions VALUES ('mfg_recipes', 'R-1', 2, '2026-01-02T03:04:05Z', "
                                "'till-2', 'old reason', '2026-01-02 03:04:05')")));
    const QList<QVariantMap> moved = PullQuarantine::parkedDeletions(db, kBiz);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().value(QStringLiteral("record_id")).toString(), QStringLiteral("R-1"));
    QCOMPARE(moved.first().value(QStringLiteral("branch_id")).toInt(), 2);
    QCOMPARE(moved.first().value(QStringLiteral("reason")).toString(), QStringLiteral("old reason"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='sync_parked_deletions'")), 0);
}

void TestSyncTombstones::unreadableCollectionAppliesNothing()
{
    exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-7', 'A', '1')"));
    FirebaseClient::instance().setBusinessId(QStringLiteral("default"));
    QVERIFY(!SyncManager::instance().pullDeletionTombstones(QStringLiteral("default")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-7'")), 1);
}

void TestSyncTombstones::conflictResolvedThroughTheDocumentStore()
{
    SyncManager& sync = SyncManager::instance();
    // Both versions whole returns: only a whole document is sent as the one chosen.
    const auto returnCopy = [](int total) {
        return QVariantMap{{QStringLiteral("return_invoice"), QStringLiteral("SR-1")},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("lines"), QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                                              {QStringLiteral("qty"), 1}}}}};
    };
    QVERIFY(sync.saveConflict(QStringLiteral("sale_return"), QStringLiteral("SR-1"), kBiz, returnCopy(5), returnCopy(7),
                              QStringLiteral("device-A"), QString()));
    exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload, status) "
                        "VALUES ('c0000000000000000000000000000002', 'sale_return', 'SR-1', 'update', ?, '{}', 'conflict')"),
         {kBiz});
    ConflictManager& cm = ConflictManager::instance();
    QCOMPARE(cm.openConflictCount(), 1);
    const QString id = cm.openConflicts().first().value(QStringLiteral("conflict_id")).toString();

    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("method"), QStringLiteral("PATCH")}});
    QVERIFY(!cm.resolveConflict(id, ConflictManager::UseLocal));
    QCOMPARE(cm.openConflictCount(), 1);
    QVERIFY(documents(QStringLiteral("sale_return")).isEmpty());

    QVERIFY2(cm.resolveConflict(id, ConflictManager::UseLocal), qPrintable(cm.lastError()));
    QCOMPARE(cm.openConflictCount(), 0);
    const QJsonArray written = documents(QStringLiteral("sale_return"));
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.first().toObject().value(QStringLiteral("total")).toInt(), 5);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM sync_outbox WHERE record_id='SR-1'")).toString(), QStringLiteral("synced"));
}

void TestSyncTombstones::publish(const QString& id, const QString& collection, const QString& recordId,
                                 const QString& deletedAt)
{
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/sync_deletions/%2").arg(kBiz, id),
                               {{QStringLiteral("tombstone_id"), FirestoreTest::text(id)},
                                {QStringLiteral("collection"), FirestoreTest::text(collection)},
                                {QStringLiteral("record_id"), FirestoreTest::text(recordId)},
                                {QStringLiteral("business_id"), FirestoreTest::text(kBiz)},
                                {QStringLiteral("deleted_at"), FirestoreTest::text(deletedAt)}});
}

QStringList TestSyncTombstones::journalPaths()
{
    QStringList paths;
    for (const QJsonValue& entry : m_standin.journal())
        paths << entry.toObject().value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                     + QUrl::fromPercentEncoding(entry.toObject().value(QStringLiteral("path")).toString().toUtf8());
    return paths;
}

// The first read takes every tombstone; a later one asks only for those stamped since the
// newest it read, a day earlier for devices whose clocks run behind, and applies each
// tombstone once. A refused one is tried again at every read. The repair path reads and
// applies them all again.
void TestSyncTombstones::laterReadsApplyOnlyNewTombstonesOnce()
{
    SyncManager& sync = SyncManager::instance();
    const auto customer = [](const char* id) {
        return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, updated_at) "
                                   "VALUES (?, 'A', ?, '2000-01-01 00:00:00')"),
                    {QString::fromLatin1(id), QString::fromLatin1(id)});
    };
    const auto present = [](const char* id) {
        return count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id=?"), {QString::fromLatin1(id)}) == 1;
    };
    publish(QStringLiteral("t1"), QStringLiteral("customers"), QStringLiteral("C-1"), utcIso(-3 * 24 * 3600));
    publish(QStringLiteral("t2"), QStringLiteral("customers"), QStringLiteral("C-2"), utcIso(-2 * 3600));
    publish(QStringLiteral("t-hr"), QStringLiteral("hr_holidays"), QStringLiteral("2024-12-16"), utcIso(-2 * 3600));
    QVERIFY(customer("C-1") && customer("C-2"));
    m_standin.clearJournal();
    QVERIFY(sync.pullDeletionTombstones(kBiz));
    QVERIFY(!present("C-1") && !present("C-2"));
    QVERIFY(journalPaths().contains(QStringLiteral("GET /v1/projects/%1/databases/(default)/documents/businesses/%2/sync_deletions")
                                        .arg(FirestoreTest::kProject, kBiz)));

    // The same customers come back; new tombstones arrive, one from a clock 20 hours behind
    // and one from a clock three days behind; one more can never be applied.
    QVERIFY(customer("C-1") && customer("C-2") && customer("C-3") && customer("C-4") && customer("C-5"));
    publish(QStringLiteral("t3"), QStringLiteral("customers"), QStringLiteral("C-3"), utcIso(0));
    publish(QStringLiteral("t4"), QStringLiteral("customers"), QStringLiteral("C-4"), utcIso(-22 * 3600));
    publish(QStringLiteral("t5"), QStringLiteral("customers"), QStringLiteral("C-5"), utcIso(-3 * 24 * 3600));
    publish(QStringLiteral("t6"), QStringLiteral("branch_settings"), QStringLiteral("shop_name"), utcIso(0));
    HrTombstones::set().clear(); // as after a restart
    m_standin.clearJournal();
    QVERIFY(!sync.pullDeletionTombstones(kBiz)); // t6 is refused
    QVERIFY(present("C-1") && present("C-2") && !present("C-3") && !present("C-4") && present("C-5"));
    QVERIFY(HrTombstones::set().contains(QStringLiteral("hr_holidays|2024-12-16")));
    const QStringList paths = journalPaths();
    QCOMPARE(paths.size(), 1);
    QCOMPARE(paths.first(), QStringLiteral("POST /v1/projects/%1/databases/(default)/documents/businesses/%2:runQuery")
                                .arg(FirestoreTest::kProject, kBiz));

    // Nothing new: the refused one still keeps the read failing, nothing else is applied.
    QVERIFY(customer("C-3"));
    QVERIFY(!sync.pullDeletionTombstones(kBiz));
    QVERIFY(present("C-3"));

    QVERIFY(!sync.pullDeletionTombstones(kBiz, SyncManager::TombstoneRead::All));
    QVERIFY(!present("C-1") && !present("C-2") && !present("C-3") && !present("C-5"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
}

// A document-store Sync Now queues the whole business the first time; afterwards only
// the records changed on this device since (not those written while pulled records were
// applied), until the cloud repair asks for the whole business again.
void TestSyncTombstones::syncNowQueuesOnlyWhatChanged()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'A', '1'), ('C-2', 'B', '2'), "
                                "('C-3', 'C', '3')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-1', 'Supplier', '9')")));
    SyncManager& sync = SyncManager::instance();
    const auto queuedSince = [](int lastId) {
        QStringList records;
        QSqlQuery q(DatabaseManager::instance().database());
        q.prepare(QStringLiteral("SELECT record_type || ':' || record_id FROM sync_outbox WHERE id > ? "
                                 "AND record_type IN ('customer','supplier') ORDER BY record_id"));
        q.addBindValue(lastId);
        q.exec();
        while (q.next())
            records << q.value(0).toString();
        return records;
    };
    const auto lastRow = [] { return count(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")); };

    int mark = lastRow();
    syncNowToTheEnd(); // the pull is not part of this build: the cycle reports it, the upload is done
    QCOMPARE(queuedSince(mark), (QStringList{QStringLiteral("customer:C-1"), QStringLiteral("customer:C-2"),
                                             QStringLiteral("customer:C-3"), QStringLiteral("supplier:S-1")}));

    mark = lastRow();
    QVERIFY(exec(QStringLiteral("UPDATE customers SET name='A2' WHERE customer_id='C-1'")));
    {
        DatabaseManager::RemoteApplyGuard pulled;
        QVERIFY(exec(QStringLiteral("UPDATE customers SET name='B from the cloud' WHERE customer_id='C-2'")));
    }
    syncNowToTheEnd();
    QCOMPARE(queuedSince(mark), QStringList{QStringLiteral("customer:C-1")});
    QCOMPARE(documents(QStringLiteral("customers")).size(), 3);

    mark = lastRow();
    syncNowToTheEnd();
    QCOMPARE(queuedSince(mark), QStringList{});

    // A change the cycle could not queue stays in the journal for the next cycle.
    QVERIFY(exec(QStringLiteral("UPDATE customers SET name='C2' WHERE customer_id='C-3'")));
    QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_customer_rows BEFORE INSERT ON sync_outbox "
                                "WHEN NEW.record_type='customer' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    mark = lastRow();
    syncNowToTheEnd();
    QCOMPARE(queuedSince(mark), QStringList{});
    QVERIFY(exec(QStringLiteral("DROP TRIGGER temp.refuse_customer_rows")));
    syncNowToTheEnd();
    QCOMPARE(queuedSince(mark), QStringList{QStringLiteral("customer:C-3")});

    mark = lastRow();
    QString error;
    QVERIFY2(sync.queueCloudRepair({QStringLiteral("suppliers")}, &error) >= 0, qPrintable(error));
    syncNowToTheEnd();
    QCOMPARE(queuedSince(mark).size(), 4);
}

// The All Branches view owns no branch, so a cycle there queues no branch records: their
// changes stay in the journal (and a first, whole pass stays to be done) until a cycle in
// a branch queues them.
void TestSyncTombstones::allBranchesCycleKeepsTheBranchChangesItSkipped()
{
    SyncManager& sync = SyncManager::instance();
    BranchContext& ctx = BranchContext::instance();
    QSqlDatabase db = DatabaseManager::instance().database();
    const auto queuedSales = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND record_id='S-1'"));
    };
    const auto wholeDone = [&] {
        return !SyncPassState::value(db, kBiz, SyncPassState::kWholeUpload).isEmpty();
    };
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, total) VALUES ('S-1', ?, 10)"), {m_biz.mainBranch}));

    QVERIFY(ctx.setAllBranchesMode(true));
    syncNowToTheEnd();
    QCOMPARE(queuedSales(), 0);
    QVERIFY(!wholeDone());

    QVERIFY(ctx.setAllBranchesMode(false));
    syncNowToTheEnd();
    QCOMPARE(queuedSales(), 1);
    QVERIFY(wholeDone());

    // A later change, with a cycle in All Branches before one in its branch.
    QVERIFY(exec(QStringLiteral("UPDATE sales SET total=20 WHERE sale_id='S-1'")));
    QVERIFY(ctx.setAllBranchesMode(true));
    syncNowToTheEnd();
    QCOMPARE(queuedSales(), 1);
    QVERIFY(ctx.setAllBranchesMode(false));
    syncNowToTheEnd();
    QCOMPARE(queuedSales(), 2);
}

// The first document-store Sync Now queues and sends the whole business as the background
// job, in slices, with the interface thread free between them: it returns at once, can be
// paused and goes on from where it stood, and a record made while it runs reaches the cloud
// with the cycle that follows the job. Nothing is queued twice.
void TestSyncTombstones::firstSyncRunsAsAResumableBackgroundJob()
{
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<40) "
                                "INSERT INTO customers (customer_id, name, phone) SELECT 'C-'||i, 'Customer '||i, i FROM n")));
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(5);
    job.setPageRecords(10);
    QSqlDatabase db = DatabaseManager::instance().database();

    // Paused as soon as its first page is out.
    const QMetaObject::Connection pauseOnFirstPage = connect(&job, &UploadJob::progressChanged, &job, [&job] {
        if (job.progress().sent > 0)
            job.pause();
    });
    QVERIFY(sync.syncNow());
    QVERIFY(job.isRunning());
    QCOMPARE(job.kind(), UploadJob::Kind::FirstUpload);
    QVERIFY(job.progress().toSend >= 40);
    QTRY_VERIFY(!job.isRunning());
    disconnect(pauseOnFirstPage);
    QVERIFY(UploadJob::hasUnfinished(kBiz));
    QVERIFY(SyncPassState::value(db, kBiz, SyncPassState::kWholeUpload).isEmpty());
    const int sentBefore = documents(QStringLiteral("customers")).size();
    QVERIFY(sentBefore > 0 && sentBefore < 40);

    QSignalSpy finished(&sync, &SyncManager::autoSyncFinished);
    QVERIFY(sync.syncNow());
    QVERIFY(job.isRunning());
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-NEW', 'Walk-in', '1')")));
    QVERIFY(finished.wait(30000));
    QVERIFY(!UploadJob::hasUnfinished(kBiz));
    QVERIFY(!SyncPassState::value(db, kBiz, SyncPassState::kWholeUpload).isEmpty());
    QCOMPARE(documents(QStringLiteral("customers")).size(), 41);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='customer' AND status<>'synced'")), 0);
    // The job's records went into the outbox once each; the one made meanwhile once more at
    // most (read by the job and by the cycle after it).
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT record_id FROM sync_outbox WHERE record_type='customer' "
                                  "AND record_id<>'C-NEW' GROUP BY record_id HAVING COUNT(*)>1)")),
             0);
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='customer' AND record_id='C-NEW'"))
            <= 2);

    // The next Sync Now runs in the call again: only what changed, no job.
    QVERIFY(exec(QStringLiteral("UPDATE customers SET name='Changed' WHERE customer_id='C-3'")));
    syncNowToTheEnd();
    QVERIFY(!job.isRunning());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='customer' AND record_id='C-3'")), 2);
}

// The document-store pull reads every collection an applier takes and applies what it
// can; a business settings read that failed makes the run report failure and leaves the
// device state.
void TestSyncTombstones::documentStorePullAppliesEveryCollection()
{
    const QString base = QStringLiteral("businesses/") + kBiz;
    FirestoreTest::putDocument(m_standin, base + QStringLiteral("/categories/c1"),
                               {{QStringLiteral("name"), FirestoreTest::text(QStringLiteral("Phones"))}});
    FirestoreTest::putDocument(m_standin, base + QStringLiteral("/customers/C-7"),
                               {{QStringLiteral("name"), FirestoreTest::text(QStringLiteral("Rahim"))}});
    SyncManager& sync = SyncManager::instance();
    sync.installPullEngine();
    const auto synced = [&] {
        return sync.getDeviceState(QStringLiteral("desktop"), kBiz).value(QStringLiteral("sync_status")).toString();
    };

    // Customers have no applier yet: they stay in the store for the version that applies
    // them and fail nothing; the run's one failure is its business settings read.
    QVERIFY(!sync.pullAllRemote());
    QVERIFY2(!sync.lastSyncError().contains(QLatin1String("customers")), qPrintable(sync.lastSyncError()));
    QCOMPARE(sync.lastSyncError(), AuthManager::instance().lastError());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 1);
    QVERIFY(synced().isEmpty());

    QStringList customers;
    PullFrame::setApplier(PullFrame::Applier::Customers, [&customers](PullFrame::RowContext& ctx) {
        customers << ctx.row.value(QStringLiteral("name")).toString();
        return PullFrame::RowResult::Applied;
    });
    const bool ok = sync.pullAllRemote();
    PullFrame::setApplier(PullFrame::Applier::Customers, {});
    QCOMPARE(customers, QStringList{QStringLiteral("Rahim")});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 1);
    // Every collection applied; the business settings are read last, for a signed-in
    // business only, and their failure is the run's reason, not the earlier one.
    QVERIFY(!ok);
    QCOMPARE(sync.lastSyncError(), AuthManager::instance().lastError());
    QVERIFY(!sync.lastSyncError().isEmpty());
    QVERIFY(synced().isEmpty());
}

// A paid sale deleted on another device: its deletion, its payment's deletion and the stock
// it gave back come in one run, the sale's deletion first. The sale waits for the other two
// and goes in that same run, with nothing of its money or stock left behind.
void TestSyncTombstones::paidSaleDeletionGoesWithTheReversalsOfTheSameRun()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QString err;
    const int item = dbm.addItem({{QStringLiteral("name"), QStringLiteral("Kettle")},
                                  {QStringLiteral("sku"), QStringLiteral("KET-1")},
                                  {QStringLiteral("sale_price"), 100}},
                                 {}, &err);
    QVERIFY2(item > 0, qPrintable(err));
    const int branch = m_biz.mainBranch;
    const QString branchUuid =
        scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {branch}).toString();
    QVERIFY(!branchUuid.isEmpty());
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('Till', 'Cash', 'acc_till', ?)"),
                 {branch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, total, paid) "
                                "VALUES ('INV-77', ?, 'Walk-in', '2026-12-01 10:00:00', 100, 100)"),
                 {branch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price) VALUES ('INV-77', ?, 1, 100)"),
                 {item}));
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, branch_id, type, reference, credit, debit, "
                                "firestore_id, transaction_time) SELECT id, ?, 'Sell', 'INV-77', 100, 0, 'atx-77', "
                                "'2026-12-01 10:00:00' FROM accounts WHERE firestore_id='acc_till'"),
                 {branch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, "
                                "firestore_id) VALUES (?, ?, -1, 100, 'OUT', 'INV-77', 'mv-out-77')"),
                 {item, branch}));

    publish(QStringLiteral("a-sale-77"), QStringLiteral("sales"), QStringLiteral("INV-77"), utcIso(-30));
    publish(QStringLiteral("b-posting-77"), QStringLiteral("account_transactions"), QStringLiteral("atx-77"), utcIso(-30));
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/stock_movements/mv-back-77").arg(kBiz),
                               {{QStringLiteral("firestore_id"), FirestoreTest::text(QStringLiteral("mv-back-77"))},
                                {QStringLiteral("item_sku"), FirestoreTest::text(QStringLiteral("KET-1"))},
                                {QStringLiteral("movement"), FirestoreTest::text(QStringLiteral("IN"))},
                                {QStringLiteral("qty"), QJsonObject{{QStringLiteral("doubleValue"), 1}}},
                                {QStringLiteral("unit_cost"), QJsonObject{{QStringLiteral("doubleValue"), 100}}},
                                {QStringLiteral("note"), FirestoreTest::text(QStringLiteral("SALE_DELETE INV-77"))},
                                {QStringLiteral("branch_uuid"), FirestoreTest::text(branchUuid)}});
    SyncManager& sync = SyncManager::instance();
    sync.installPullEngine();
    PullApply::installCore();
    sync.pullAllRemote();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE firestore_id='mv-back-77'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id='atx-77'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='INV-77'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='INV-77'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_tombstone_log WHERE state='retry'")), 0);
    // The run's one failure is its business settings read, not a deletion left waiting.
    QCOMPARE(sync.lastSyncError(), AuthManager::instance().lastError());
}

QStringList TestSyncTombstones::collectionReads(const QString& collection)
{
    QStringList reads;
    const QString whole = QStringLiteral("/businesses/%1/%2").arg(kBiz, collection);
    for (const QJsonValue& v : m_standin.journal()) {
        const QJsonObject entry = v.toObject();
        const QString path = QUrl::fromPercentEncoding(entry.value(QStringLiteral("path")).toString().toUtf8());
        if (entry.value(QStringLiteral("method")).toString() == QLatin1String("GET") && path.endsWith(whole)) {
            reads << QStringLiteral("whole");
            continue;
        }
        const QJsonObject query = entry.value(QStringLiteral("json")).toObject().value(QStringLiteral("structuredQuery")).toObject();
        if (path.endsWith(QLatin1String(":runQuery"))
            && query.value(QStringLiteral("from")).toArray().first().toObject().value(QStringLiteral("collectionId")).toString()
                   == collection)
            reads << QStringLiteral("from");
    }
    return reads;
}

// A collection is read whole the first time; later pulls ask only for documents written
// since the last read reached (by the time each document is written with), and once a day
// every collection is read whole again for documents an older version wrote unstamped.
void TestSyncTombstones::collectionsAreReadFromWhereTheLastReadReached()
{
    const QString base = QStringLiteral("businesses/") + kBiz + QStringLiteral("/categories/");
    const auto category = [&](const char* id, const char* name, bool stamped) {
        QJsonObject fields{{QStringLiteral("name"), FirestoreTest::text(QLatin1String(name))}};
        if (stamped)
            fields.insert(QLatin1String(SyncPassState::kDocumentStampField),
                          FirestoreTest::text(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))));
        FirestoreTest::putDocument(m_standin, base + QLatin1String(id), fields);
    };
    const auto held = [](const char* name) {
        return count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name=?"), {QString::fromLatin1(name)});
    };
    SyncManager& sync = SyncManager::instance();
    sync.installPullEngine();
    category("c1", "Phones", false);
    m_standin.clearJournal();
    sync.pullAllRemote(); // the business settings read fails here; the collections are read
    QCOMPARE(collectionReads(QStringLiteral("categories")), QStringList{QStringLiteral("whole")});
    QCOMPARE(held("Phones"), 1);

    category("c2", "Tablets", true);
    category("c3", "Cables", false);
    m_standin.clearJournal();
    sync.pullAllRemote();
    QCOMPARE(collectionReads(QStringLiteral("categories")), QStringList{QStringLiteral("from")});
    QCOMPARE(held("Tablets"), 1);
    QCOMPARE(held("Cables"), 0);

    // A day on, every collection is read whole once more.
    QVERIFY(SyncPassState::setValue(DatabaseManager::instance().database(), kBiz, SyncPassState::kCollectionsReadWhole,
                                    QDateTime::currentDateTimeUtc().addSecs(-25 * 3600).toString(Qt::ISODateWithMs)));
    m_standin.clearJournal();
    sync.pullAllRemote();
    QCOMPARE(collectionReads(QStringLiteral("categories")), QStringList{QStringLiteral("whole")});
    QCOMPARE(held("Cables"), 1);
    QCOMPARE(held("Phones"), 1);
    QCOMPARE(held("Tablets"), 1);
}

// Queued document writes go to the store a commit at a time, in queue order, a deletion
// alone between them; a commit the store refuses is sent again one document at a time.
void TestSyncTombstones::plainWritesGoInOneCommit()
{
    SyncManager& sync = SyncManager::instance();
    const auto customer = [&sync](int n, const QString& operation = QStringLiteral("upsert")) {
        const QString id = QStringLiteral("C-%1").arg(n);
        return !sync.queueRecord(QStringLiteral("customer"), id, operation, kBiz,
                                 {{QStringLiteral("customer_id"), id}, {QStringLiteral("name"), QStringLiteral("Customer %1").arg(n)}})
                    .isEmpty();
    };
    for (int n = 1; n <= 5; ++n)
        QVERIFY(customer(n));
    QVERIFY(customer(9, QStringLiteral("delete")));
    QVERIFY(customer(6));
    QVERIFY(customer(7));
    m_standin.clearJournal();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    const QStringList paths = journalPaths();
    const QString commit = QStringLiteral("POST /v1/projects/%1/databases/(default)/documents:commit").arg(FirestoreTest::kProject);
    QCOMPARE(paths.count(commit), 2);
    QCOMPARE(paths.filter(QStringLiteral("PATCH ")).filter(QStringLiteral("/customers/")).size(), 0);
    const int deletion = paths.indexOf(QRegularExpression(QStringLiteral("^DELETE .*/customers/C-9$")));
    QVERIFY(deletion > paths.indexOf(commit) && deletion < paths.lastIndexOf(commit));
    QCOMPARE(documents(QStringLiteral("customers")).size(), 7);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);

    // Refused once: the same writes go one by one and all arrive.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")}, {QStringLiteral("status"), 500},
                        {QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/v1/projects/%1/databases/(default)/documents:commit")
                                                     .arg(FirestoreTest::kProject)}});
    QVERIFY(customer(10));
    QVERIFY(customer(11));
    m_standin.clearJournal();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(journalPaths().filter(QStringLiteral("PATCH ")).filter(QStringLiteral("/customers/C-")).size(), 2);
    QCOMPARE(documents(QStringLiteral("customers")).size(), 9);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
}

// A document the store's rules refuse this user waits parked with the store's reason and is
// not offered again; the rest of the push goes. A session refused everything (no longer a
// member of the business) parks nothing: the row stays failed and is tried again.
void TestSyncTombstones::refusedDocumentWaitsParkedAndTheRestGoes()
{
    SyncManager& sync = SyncManager::instance();
    const auto customer = [&sync](const QString& id) {
        return sync.queueRecord(QStringLiteral("customer"), id, QStringLiteral("upsert"), kBiz,
                                {{QStringLiteral("customer_id"), id}, {QStringLiteral("name"), id}});
    };
    const QString base = QStringLiteral("/v1/projects/%1/databases/(default)/documents").arg(FirestoreTest::kProject);
    const QJsonObject denied{{QStringLiteral("error"),
                              QJsonObject{{QStringLiteral("code"), 403},
                                          {QStringLiteral("message"), QStringLiteral("Missing or insufficient permissions.")},
                                          {QStringLiteral("status"), QStringLiteral("PERMISSION_DENIED")}}}};
    const auto refuse = [&](const QString& method, const QString& path) {
        m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")}, {QStringLiteral("status"), 403},
                            {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                            {QStringLiteral("json"), denied}});
    };
    const QString refused = customer(QStringLiteral("C-R"));
    const QString other = customer(QStringLiteral("C-OK"));
    refuse(QStringLiteral("POST"), base + QStringLiteral(":commit"));
    refuse(QStringLiteral("PATCH"), base + QStringLiteral("/businesses/%1/customers/C-R").arg(kBiz));
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(outboxRow(other).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    const QVariantMap parked = outboxRow(refused);
    QCOMPARE(parked.value(QStringLiteral("status")).toString(), QStringLiteral("dead"));
    QCOMPARE(parked.value(QStringLiteral("last_error")).toString(),
             RefusedRecords::reasonMark() + QStringLiteral("Missing or insufficient permissions."));
    m_standin.clearJournal();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(journalPaths().filter(QStringLiteral("/customers/C-R")).size(), 0);

    const QString outsider = customer(QStringLiteral("C-N"));
    refuse(QStringLiteral("POST"), base + QStringLiteral(":commit"));
    refuse(QStringLiteral("PATCH"), base + QStringLiteral("/businesses/%1/customers/C-N").arg(kBiz));
    refuse(QStringLiteral("GET"), base + QStringLiteral("/businesses/%1").arg(kBiz));
    QVERIFY(!sync.processPendingQueue());
    QCOMPARE(outboxRow(outsider).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(outboxRow(outsider).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
}

ORVANE_TEST_GUILESS_MAIN(TestSyncTombstones)
#include "tst_synctombstones.moc"
