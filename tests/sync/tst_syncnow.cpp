// Sync Now against the cloud stand-in: the first cycle of a business (empty cloud: the
// whole database goes up as the background upload job; cloud with data: only the ledger,
// as the same job, and a ledger pass cut short goes on at the next Sync Now),
// later cycles that send nothing twice, the identities every record leaves with, a
// multi-branch business, and the plain report while downloading is not part of the program.

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "data/settings/restorehold.h"
#include "feedpull.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncseeding.h"
#include "sync/uploadjob.h"
#include "syncfixture.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>

#include <memory>

using namespace SyncFixture;

class TestSyncNow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstCycleOnAnEmptyCloudUploadsEverything();
    void firstCycleOnACloudWithDataSendsOnlyTheLedger();
    void ledgerPassCutShortGoesOnAtTheNextSyncNow_data();
    void ledgerPassCutShortGoesOnAtTheNextSyncNow();
    void laterCyclesSendNothingTwice();
    void catalogueCycleWhosePullFailsStillPushes();
    void repairPassesOfALaterCycleRunInTheBackground_data();
    void repairPassesOfALaterCycleRunInTheBackground();
    void multiBranchLedgerQueuesTheCurrentBranchAndSucceeds();
    void preconditionsStopTheCycle_data();
    void preconditionsStopTheCycle();

private:
    QString business() const { return QString::number(m_businessId); }
    QJsonArray serverRecords(const QString& type = QString());
    bool marker(const char* pattern) const { return SyncMarkers::isSet(pattern, business()); }
    void installFeedPull();
    void seedLocalBusiness();
    // A customer of another device, so the cloud holds the business before the first cycle.
    void otherDeviceFillsTheCloud();
    // `n` more postings of the cash drawer (seedLocalBusiness made it).
    void addPostings(int n);
    // Every posting of the file is on the server and was queued once by the pass (besides
    // `sentBefore` rows of an earlier upload), and nothing waits.
    void everyPostingSentOnce(int sentBefore = 0);
    // Sync Now on an empty cloud starts the upload job; true when it ran to its end.
    bool runFirstUpload();

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    SyncFixture::Business m_biz;
    int m_accounts = 0;
};

void TestSyncNow::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestSyncNow::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The session service publishes its session when it is first made; make it before
    // the test writes the session it wants.
    AuthManager::instance();
    // A business of its own per test, so its cloud starts empty.
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    const QString email = QStringLiteral("owner%1@syncnow.test").arg(++m_accounts);
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), email, QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);

    m_biz = SyncFixture::open(true);
    QVERIFY(m_biz.mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    m_standin.clearFaults();
}

void TestSyncNow::cleanup()
{
    m_env.reset();
}

QJsonArray TestSyncNow::serverRecords(const QString& type)
{
    const QJsonArray all = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_businessId}})
                               .value(QStringLiteral("records"))
                               .toArray();
    if (type.isEmpty())
        return all;
    QJsonArray some;
    for (const QJsonValue& v : all) {
        if (v.toObject().value(QStringLiteral("record_type")).toString() == type)
            some.append(v);
    }
    return some;
}

void TestSyncNow::installFeedPull()
{
    FeedPull::install(business());
}

void TestSyncNow::seedLocalBusiness()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Phones')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS-1', 'Rahim', '0171')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type) VALUES ('Cash drawer', 'Cash')")));
    const int account = scalar(QStringLiteral("SELECT MAX(id) FROM accounts")).toInt();
    QVERIFY(exec(QStringLiteral("UPDATE accounts SET firestore_id=NULL WHERE id=?"), {account}));
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, credit) VALUES (?, 50)"), {account}));
    QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount) VALUES ('Rent', 100)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES ('EMP-1', 'Karim')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, attendance_date) VALUES ('EMP-1', '2026-12-01')")));
}

void TestSyncNow::otherDeviceFillsTheCloud()
{
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    QVERIFY(ApiClient::instance().pushRecords(
        m_businessId,
        {{{QStringLiteral("outbox_id"), QStringLiteral("0123456789abcdef0123456789abcdef")},
          {QStringLiteral("record_type"), QStringLiteral("customers")},
          {QStringLiteral("record_id"), QStringLiteral("CUS-OTHER")},
          {QStringLiteral("operation"), QStringLiteral("upsert")},
          {QStringLiteral("payload"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Other")}}}}},
        &acks, &conflicts));
    QCOMPARE(serverRecords().size(), 1);
}

void TestSyncNow::addPostings(int n)
{
    const int account = scalar(QStringLiteral("SELECT id FROM accounts WHERE name='Cash drawer'")).toInt();
    QVERIFY(account > 0);
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO account_transactions (account_id, credit) SELECT ?, i FROM n"),
                 {n, account}));
}

void TestSyncNow::everyPostingSentOnce(int sentBefore)
{
    const int postings = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));
    QHash<QString, int> onServer;
    for (const QJsonValue& v : serverRecords(QStringLiteral("account_transactions")))
        ++onServer[v.toObject().value(QStringLiteral("record_id")).toString()];
    QCOMPARE(onServer.size(), postings);
    QSqlQuery q(DatabaseManager::instance().database());
    QVERIFY(q.exec(QStringLiteral("SELECT firestore_id FROM account_transactions")));
    while (q.next())
        QCOMPARE(onServer.value(q.value(0).toString()), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='account_transactions'")),
             postings + sentBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT record_id FROM sync_outbox WHERE "
                                  "record_type='account_transactions' GROUP BY record_id HAVING COUNT(*)>?)"),
                   {sentBefore > 0 ? 2 : 1}),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
}

bool TestSyncNow::runFirstUpload()
{
    SyncManager& sync = SyncManager::instance();
    QSignalSpy finished(&sync.uploadJob(), &UploadJob::finished);
    if (!sync.syncNow() || !sync.isUploadJobRunning()) {
        qWarning() << "the upload job did not start:" << sync.lastSyncError();
        return false;
    }
    if (!finished.wait(60000))
        return false;
    return finished.first().at(0).toBool();
}

void TestSyncNow::firstCycleOnAnEmptyCloudUploadsEverything()
{
    seedLocalBusiness();
    SyncManager& sync = SyncManager::instance();

    QVERIFY2(runFirstUpload(), qPrintable(sync.lastSyncError()));
    // The whole upload stands for every one-time pass, so none of them sends it again.
    for (const char* m : {SyncMarkers::kSeeded, SyncMarkers::kAccountRepair, SyncMarkers::kCatalogRepair,
                          SyncMarkers::kBranchReupload, SyncMarkers::kOrderLinesRepair, SyncMarkers::kInstallmentRepair,
                          SyncMarkers::kMissingModules})
        QVERIFY2(marker(m), m);
    // Downloading is not part of the program yet: the pull after the upload says so plainly.
    QTRY_VERIFY2(sync.lastSyncError().contains(QLatin1String("not available")), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);

    QCOMPARE(serverRecords(QStringLiteral("customers")).size(), 1);
    QCOMPARE(serverRecords(QStringLiteral("categories")).size(), 1);
    // Rows known only by a local number leave with a stored identity of their own.
    const QString accountId = scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Cash drawer'")).toString();
    const QString txId = scalar(QStringLiteral("SELECT firestore_id FROM account_transactions")).toString();
    const QString expenseId = scalar(QStringLiteral("SELECT firestore_id FROM expenses")).toString();
    const QString attendanceId = scalar(QStringLiteral("SELECT firestore_id FROM hr_attendance")).toString();
    QVERIFY(accountId.startsWith(QLatin1String("acc_")));
    QVERIFY(txId.startsWith(QLatin1String("atx_")));
    QVERIFY(expenseId.startsWith(QLatin1String("exp_")));
    QVERIFY(attendanceId.startsWith(QLatin1String("hr_")));
    QStringList ids;
    for (const QJsonValue& v : serverRecords())
        ids << v.toObject().value(QStringLiteral("record_id")).toString();
    for (const QString& id : {accountId, txId, expenseId, attendanceId, QStringLiteral("EMP-1")})
        QVERIFY2(ids.contains(id), qPrintable(id));
    // The transaction carries its account's identity.
    const QJsonObject tx = serverRecords(QStringLiteral("account_transactions")).first().toObject();
    QCOMPARE(tx.value(QStringLiteral("payload")).toObject().value(QStringLiteral("account_firestore_id")).toString(),
             accountId);

    // Sent again later, a row keeps its identity.
    SyncSeeder again(business());
    again.queueExpenses();
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM expenses")).toString(), expenseId);
}

void TestSyncNow::firstCycleOnACloudWithDataSendsOnlyTheLedger()
{
    otherDeviceFillsTheCloud();
    seedLocalBusiness();
    constexpr int kPostings = 300;
    addPostings(kPostings);
    installFeedPull();

    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(10);
    job.setPageRecords(50);
    QSignalSpy cycle(&sync, &SyncManager::autoSyncFinished);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(marker(SyncMarkers::kSeeded));
    // Sync Now is back before the ledger is read: the background job reads and sends it.
    QVERIFY(sync.isUploadJobRunning());
    QCOMPARE(job.title(), QStringLiteral("Account ledger upload"));
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='account_transactions'"))
            < kPostings);
    QVERIFY(!marker(SyncMarkers::kAccountRepair));

    QVERIFY(cycle.wait(60000));
    QVERIFY2(cycle.first().at(0).toBool(), qPrintable(cycle.first().at(1).toString()));
    QVERIFY(!sync.isSyncInFlight());
    QVERIFY(marker(SyncMarkers::kAccountRepair));
    // A pass of the ledger alone leaves the catalogue's pass to come.
    QVERIFY(!marker(SyncMarkers::kCatalogRepair));
    QVERIFY(!UploadJob::hasUnfinished(business()));
    everyPostingSentOnce();
    // The local catalogue waits for the repair ladder; only the ledger went up.
    QCOMPARE(serverRecords(QStringLiteral("customers")).size(), 1);
    QCOMPARE(serverRecords(QStringLiteral("accounts")).size(), 1);
    QCOMPARE(serverRecords(QStringLiteral("account_transactions")).size(), kPostings + 1);
    QCOMPARE(serverRecords(QStringLiteral("expenses")).size(), 0);
}

void TestSyncNow::ledgerPassCutShortGoesOnAtTheNextSyncNow_data()
{
    QTest::addColumn<bool>("fileClosed");
    QTest::newRow("paused") << false;
    QTest::newRow("file closed, as at a quit") << true;
}

void TestSyncNow::ledgerPassCutShortGoesOnAtTheNextSyncNow()
{
    QFETCH(bool, fileClosed);
    otherDeviceFillsTheCloud();
    seedLocalBusiness();
    addPostings(300);
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(10);
    job.setPageRecords(50);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    // Cut short as soon as it has sent 50: the test takes its turn from the job's own signal,
    // before the job is given another turn of the event loop (polling could find it done).
    if (job.progress().sent < 50) {
        QEventLoop sent50;
        connect(&job, &UploadJob::progressChanged, &sent50, [&] {
            if (job.progress().sent >= 50)
                sent50.quit();
        });
        connect(&job, &UploadJob::finished, &sent50, &QEventLoop::quit);
        sent50.exec();
    }
    QVERIFY(job.progress().sent >= 50);
    QVERIFY(job.isRunning());
    if (fileClosed) {
        DatabaseManager::instance().close();
        QVERIFY(!job.isRunning());
        QVERIFY(DatabaseManager::instance().open());
    } else {
        job.pause();
        QTRY_VERIFY(!job.isRunning());
    }
    QVERIFY(!sync.isSyncInFlight());
    QVERIFY(UploadJob::hasUnfinished(business()));
    QVERIFY(!marker(SyncMarkers::kAccountRepair));
    // Cut short: the job may have queued the whole ledger ahead of its pushes, but the server
    // has not had all of it.
    QVERIFY(serverRecords(QStringLiteral("account_transactions")).size() < 301);

    // The next Sync Now goes on with the job, and its end ends the cycle.
    QSignalSpy cycle(&sync, &SyncManager::autoSyncFinished);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(sync.isUploadJobRunning());
    QVERIFY(cycle.wait(60000));
    QVERIFY2(cycle.first().at(0).toBool(), qPrintable(cycle.first().at(1).toString()));
    QVERIFY(marker(SyncMarkers::kAccountRepair));
    QVERIFY(!marker(SyncMarkers::kCatalogRepair));
    QVERIFY(!UploadJob::hasUnfinished(business()));
    everyPostingSentOnce();
}

void TestSyncNow::laterCyclesSendNothingTwice()
{
    seedLocalBusiness();
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-1', 'Phone', 'SKU-1')")));
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='IT-1'")).toInt();
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id) VALUES ('SO-1')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, qty) VALUES ('SO-1', ?, 2)"), {item}));
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id) VALUES ('SO-EMPTY')")));
    installFeedPull();
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(runFirstUpload(), qPrintable(sync.lastSyncError()));
    QVERIFY(marker(SyncMarkers::kSeeded));
    // The order went up with its lines, the product and the catalogue once.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale_order' AND record_id='SO-1'")), 1);
    for (const QJsonValue& v : serverRecords(QStringLiteral("sale_orders"))) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("record_id")).toString() == QLatin1String("SO-1"))
            QCOMPARE(o.value(QStringLiteral("payload")).toObject().value(QStringLiteral("lines")).toArray().size(), 1);
    }
    QTRY_VERIFY(!sync.isSyncInFlight());

    // Later cycles: no one-time pass sends anything again; one push and one pull each.
    const int rows = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
    const qsizetype settled = serverRecords().size();
    for (int cycle = 0; cycle < 3; ++cycle) {
        QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), rows);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    QCOMPARE(serverRecords().size(), settled);
    // Every record exists once on the server, the product among them.
    QSet<QString> seen;
    for (const QJsonValue& v : serverRecords()) {
        const QJsonObject o = v.toObject();
        const QString key = o.value(QStringLiteral("record_type")).toString() + QLatin1Char('|')
                            + o.value(QStringLiteral("record_id")).toString();
        QVERIFY2(!seen.contains(key), qPrintable(key));
        seen.insert(key);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN ('product','products','item','items')")),
             1);
}

void TestSyncNow::catalogueCycleWhosePullFailsStillPushes()
{
    seedLocalBusiness();
    SyncManager& sync = SyncManager::instance();
    QVERIFY(runFirstUpload()); // no download engine: its pull fails afterwards
    QVERIFY(marker(SyncMarkers::kSeeded));
    QTRY_VERIFY(!sync.isSyncInFlight());
    // A file seeded by an older version still has the catalogue pass ahead of it.
    SyncMarkers::clear(SyncMarkers::kCatalogRepair, business());
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS-2', 'Nila', '0172')")));
    sync.queueRecord(QStringLiteral("customer"), QStringLiteral("CUS-2"), QStringLiteral("upsert"), business(),
                     {{QStringLiteral("customer_id"), QStringLiteral("CUS-2")}});

    QVERIFY(!sync.syncNow());
    QVERIFY2(sync.lastSyncError().contains(QLatin1String("not available")), qPrintable(sync.lastSyncError()));
    QVERIFY(!marker(SyncMarkers::kCatalogRepair)); // tried again next time
    QCOMPARE(serverRecords(QStringLiteral("customers")).size(), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
}

void TestSyncNow::repairPassesOfALaterCycleRunInTheBackground_data()
{
    QTest::addColumn<bool>("catalogue");
    QTest::addColumn<int>("pulls");
    // The catalogue's cycle pulls before its pass only; the ledger's before and after.
    QTest::newRow("catalogue and ledger") << true << 1;
    QTest::newRow("ledger") << false << 2;
}

void TestSyncNow::repairPassesOfALaterCycleRunInTheBackground()
{
    QFETCH(bool, catalogue);
    QFETCH(int, pulls);
    seedLocalBusiness();
    SyncManager& sync = SyncManager::instance();
    QVERIFY(runFirstUpload());
    QTRY_VERIFY(sync.lastSyncError().contains(QLatin1String("not available")));
    QTRY_VERIFY(!sync.isSyncInFlight());
    // A file seeded by an older version: its passes are still ahead of it, and rows it
    // wrote were never queued.
    if (catalogue)
        SyncMarkers::clear(SyncMarkers::kCatalogRepair, business());
    SyncMarkers::clear(SyncMarkers::kAccountRepair, business());
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS-2', 'Nila', '0172')")));
    addPostings(120);
    int pulled = 0;
    sync.setPullPass([&pulled](QString*) {
        ++pulled;
        return true;
    });
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(10);
    job.setPageRecords(50);

    QSignalSpy cycle(&sync, &SyncManager::autoSyncFinished);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(sync.isUploadJobRunning());
    QCOMPARE(job.title(), catalogue ? QStringLiteral("Catalogue and ledger upload") : QStringLiteral("Account ledger upload"));
    QCOMPARE(pulled, 1);
    QVERIFY(!marker(SyncMarkers::kAccountRepair));
    QVERIFY(cycle.wait(60000));
    QVERIFY2(cycle.first().at(0).toBool(), qPrintable(cycle.first().at(1).toString()));
    QTRY_VERIFY(!sync.isSyncInFlight());
    QCOMPARE(pulled, pulls);
    QVERIFY(marker(SyncMarkers::kAccountRepair));
    QVERIFY(marker(SyncMarkers::kCatalogRepair));
    // The posting of the first upload went again with the pass; every other one once.
    everyPostingSentOnce(1);
    int customers = 0;
    for (const QJsonValue& v : serverRecords(QStringLiteral("customers")))
        customers += v.toObject().value(QStringLiteral("record_id")).toString() == QLatin1String("CUS-2");
    QCOMPARE(customers, catalogue ? 1 : 0);
}

void TestSyncNow::multiBranchLedgerQueuesTheCurrentBranchAndSucceeds()
{
    // A second branch with its own account: the outbox takes only the current branch's.
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                "VALUES (?, 'uuid-north', 'North', 'NORTH', 'Active', 0)"),
                 {business()}));
    const int north = scalar(QStringLiteral("SELECT id FROM branches WHERE code='NORTH'")).toInt();
    BranchContext::instance().refreshBranches();
    QVERIFY(!BranchContext::instance().isSingleBranchMode());
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Main cash', 'Cash', ?)"),
                 {m_biz.mainBranch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('North cash', 'Cash', ?)"),
                 {north}));

    SyncSeeder seeder(business());
    QVERIFY(seeder.queueAccountLedger());
    const QStringList queued = queueOrder();
    QVERIFY(queued.join(QLatin1Char(' ')).contains(QLatin1String("accounts:acc_")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='accounts' "
                                  "AND payload LIKE '%Main cash%'")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='accounts' "
                                  "AND payload LIKE '%North cash%'")),
             0);

    // The All Branches view owns no branch: nothing of the ledger is queued, and the pass
    // still succeeds.
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    QVERIFY(SyncSeeder(business()).queueAccountLedger());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type LIKE 'account%'")), 0);
    QVERIFY(BranchContext::instance().setAllBranchesMode(false));

    // The whole cycle gets past the ledger to its push.
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(runFirstUpload(), qPrintable(sync.lastSyncError()));
    QVERIFY(marker(SyncMarkers::kSeeded));
    QTRY_VERIFY(sync.lastSyncError().contains(QLatin1String("not available")));
}

void TestSyncNow::preconditionsStopTheCycle_data()
{
    QTest::addColumn<QString>("businessId");
    QTest::addColumn<bool>("hold");
    QTest::addColumn<bool>("token");
    QTest::addColumn<QString>("message");
    QTest::newRow("default business") << "default_business" << false << true
                                      << "Business ID is not ready. Sign in and complete business setup before syncing.";
    QTest::newRow("restore hold") << QString() << true << true
                                  << "Cloud sync is paused because a backup was restored.";
    QTest::newRow("no session token") << QString() << false << false << "This device is signed in offline";
}

void TestSyncNow::preconditionsStopTheCycle()
{
    QFETCH(QString, businessId);
    QFETCH(bool, hold);
    QFETCH(bool, token);
    QFETCH(QString, message);
    if (!businessId.isEmpty())
        SessionInfo::current().businessId = businessId;
    if (hold)
        RestoreHold::set(true);
    if (!token)
        ApiClient::instance().setToken(QString());
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS-9', 'Rahim', '0171')")));

    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.syncNow());
    QVERIFY2(sync.lastSyncError().startsWith(message), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
    QVERIFY(!marker(SyncMarkers::kSeeded));
    if (hold)
        RestoreHold::set(false);
}

ORVANE_TEST_GUILESS_MAIN(TestSyncNow)
#include "tst_syncnow.moc"
