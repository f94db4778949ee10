// The sync manager object: start-up initialisation, the in-flight guard with its one
// remembered pull, pull suppression, the input clock, and the entry points of the sync
// pull that this version does not carry yet.

#include "cloud/apiclient.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/remotesyncscope.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QEvent>
#include <QThread>

#include <memory>

using namespace SyncFixture;

// Exercises the shared SyncManager without a server: most pull tests replace its pull pass with a
// lambda that counts its runs, then check the return value, the count and lastSyncError()
// together. Qt Test calls init() and cleanup() around every test function and every data row, so
// each starts on a new TestEnvironment and a freshly opened business. The tests depend on that,
// because the manager, the API client and the session are singletons that one test changes and the
// next reads. The last test covers the nesting of RemoteSyncScope on the database manager instead.
class TestSyncManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initializeMakesTheSyncTables();
    void pullAskedThriceDuringAPullRunsOnce();
    void suppressedPullIsSkipped();
    void unavailablePassesSaySo();
    void pullNeedsACloudSession_data();
    void pullNeedsACloudSession();
    void queuingWithoutAutomaticSyncSchedulesNoPush();
    void inputClockFollowsUserInputOnly_data();
    void inputClockFollowsUserInputOnly();
    void remoteSyncScopesNest();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestSyncManager::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // A failed check in init() makes Qt Test skip the test function, so no test runs without a
    // main branch.
    QVERIFY(SyncFixture::open().mainBranch > 0);
}

void TestSyncManager::cleanup()
{
    // Dropped here rather than left to the next init(), where make_unique would build the new
    // environment while the old one was still alive.
    m_env.reset();
}

void TestSyncManager::initializeMakesTheSyncTables()
{
    // The fixture has already opened the database; closing it first makes the isOpen() check below
    // prove that initialize() opens it.
    DatabaseManager::instance().close();
    QVERIFY(SyncManager::instance().initialize());
    QVERIFY(DatabaseManager::instance().isOpen());
    for (const char* table : {"sync_outbox", "sync_state"})
        QVERIFY2(DatabaseManager::instance().tableExists(QLatin1String(table)), table);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' "
                                  "AND name='idx_sync_outbox_waiting_record'")),
             1);
}

void TestSyncManager::pullAskedThriceDuringAPullRunsOnce()
{
    SyncManager& sync = SyncManager::instance();
    int runs = 0;
    QList<bool> nestedResults;
    bool inFlightDuringPull = false;
    sync.setPullPass([&](QString*) {
        ++runs;
        // Only the first run asks again. If the second asked too, it would be refused and
        // remembered in its turn, and the count would never settle at 2.
        if (runs == 1) {
            inFlightDuringPull = sync.isSyncInFlight();
            for (int i = 0; i < 3; ++i)
                nestedResults << sync.pullAllRemote();
        }
        return true;
    });

    QVERIFY(sync.pullAllRemote());
    QVERIFY(inFlightDuringPull);
    QCOMPARE(nestedResults, QList<bool>({false, false, false}));
    QVERIFY(sync.lastSyncError().isEmpty()); // a refused nested pull leaves no message
    QVERIFY(!sync.isSyncInFlight());
    QCOMPARE(runs, 1); // the remembered pull is posted, not run inside the first one

    QTRY_COMPARE(runs, 2);
    // One more turn of the event loop gives a wrongly posted third run its chance to show: three
    // refused requests must add one run, not three.
    QCoreApplication::processEvents();
    QCOMPARE(runs, 2);
    QVERIFY(!sync.isSyncInFlight());
}

void TestSyncManager::suppressedPullIsSkipped()
{
    SyncManager& sync = SyncManager::instance();
    int runs = 0;
    sync.setPullPass([&](QString*) {
        ++runs;
        return true;
    });
    sync.setPullSuppressed(true);
    QVERIFY(sync.isPullSuppressed());
    // A suppressed pull reports success although the pass never ran, so the return value alone
    // does not tell a caller that data was fetched.
    QVERIFY(sync.pullAllRemote());
    QCOMPARE(runs, 0);
    sync.setPullSuppressed(false);
    QVERIFY(sync.pullAllRemote());
    QCOMPARE(runs, 1);
}

void TestSyncManager::unavailablePassesSaySo()
{
    SyncManager& sync = SyncManager::instance();
    // This test has installed no pull pass yet, so it needs the manager to start without one from
    // an earlier test.
    QVERIFY(!sync.pullAllRemote());
    QVERIFY(sync.lastSyncError().contains(QLatin1String("not available")));
    // A document-store session without a configured document store has nowhere to sync.
    QVERIFY(!sync.syncNow());
    QCOMPARE(sync.lastSyncError(), QStringLiteral("Firebase is not configured."));
    // Without any cloud client configured there is nowhere to push to.
    QVERIFY(!sync.processPendingQueue());
    QVERIFY(!sync.pushPendingOnly());

    // A pull pass that fails leaves its own reason.
    sync.setPullPass([](QString* error) {
        *error = QStringLiteral("Server error (HTTP 502)");
        return false;
    });
    QVERIFY(!sync.pullAllRemote());
    QCOMPARE(sync.lastSyncError(), QStringLiteral("Server error (HTTP 502)"));
}

void TestSyncManager::pullNeedsACloudSession_data()
{
    QTest::addColumn<bool>("apiConfigured");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("token");
    // Serves both as the expected return value and, as 1 or 0, as the expected number of pulls.
    QTest::addColumn<bool>("runs");

    QTest::newRow("no business API: any session") << false << "firestore" << false << true;
    QTest::newRow("business API session with a token") << true << "php_api" << true << true;
    QTest::newRow("business API session without a token") << true << "php_api" << false << false;
    // The business API address is always set; it must not shut document-store sessions out.
    QTest::newRow("document-store session, business API configured") << true << "firestore" << false << true;

}

void TestSyncManager::pullNeedsACloudSession()
{
    QFETCH(bool, apiConfigured);
    QFETCH(QString, provider);
    QFETCH(bool, token);
    QFETCH(bool, runs);

    if (apiConfigured)
        ApiClient::instance().configure(QStringLiteral("http://127.0.0.1:9"), 1000, QString());
    // Nothing clears the token when the column is false, so the row without a token needs the one
    // set by the row before it to be gone.
    if (token)
        ApiClient::instance().setToken(QStringLiteral("token-1"));
    SessionInfo::current().provider = provider;

    SyncManager& sync = SyncManager::instance();
    int pulls = 0;
    sync.setPullPass([&](QString*) {
        ++pulls;
        return true;
    });
    QCOMPARE(sync.pullAllRemote(), runs);
    QCOMPARE(pulls, runs ? 1 : 0);
    if (!runs)
        QVERIFY(sync.lastSyncError().startsWith(
            QLatin1String("This device is signed in offline, so it cannot reach vEdizu Cloud.")));
}

void TestSyncManager::queuingWithoutAutomaticSyncSchedulesNoPush()
{
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    // A non-empty result shows that the record was queued, so the missing push below cannot be put
    // down to a failed insert.
    QVERIFY(!sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("upsert"),
                              QStringLiteral("biz1"), {})
                 .isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(!sync.isPushScheduled());
    sync.requestPush();
    QVERIFY(!sync.isPushScheduled());
}

void TestSyncManager::inputClockFollowsUserInputOnly_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("key press") << int(QEvent::KeyPress) << true;
    QTest::newRow("mouse press") << int(QEvent::MouseButtonPress) << true;
    QTest::newRow("double click") << int(QEvent::MouseButtonDblClick) << true;
    QTest::newRow("wheel") << int(QEvent::Wheel) << true;
    QTest::newRow("touch begin") << int(QEvent::TouchBegin) << true;
    QTest::newRow("mouse move") << int(QEvent::MouseMove) << false;
    QTest::newRow("key release") << int(QEvent::KeyRelease) << false;
    QTest::newRow("timer") << int(QEvent::Timer) << false;
}

void TestSyncManager::inputClockFollowsUserInputOnly()
{
    QFETCH(int, type);
    QFETCH(bool, restarts);
    SyncManager& sync = SyncManager::instance();
    // Makes a restart measurable: with 31 ms on the clock, a key press brings the next reading
    // near 0, which is smaller, while a mouse move leaves it at 31 or more.
    QThread::msleep(30);
    const qint64 before = sync.msSinceLastUserInput();
    QVERIFY(before >= 30);

    // The target is unrelated to the manager, so the clock has to notice input sent to other
    // objects. The event is a bare QEvent carrying just a type; code that watches input here may
    // read type() but must not cast to a key or mouse event.
    QObject target;
    QEvent event(static_cast<QEvent::Type>(type));
    QCoreApplication::sendEvent(&target, &event);
    QCOMPARE(sync.msSinceLastUserInput() < before, restarts);
}

void TestSyncManager::remoteSyncScopesNest()
{
    DatabaseManager& db = DatabaseManager::instance();
    QVERIFY(!db.isRemoteSyncInProgress());
    {
        RemoteSyncScope outer;
        QVERIFY(db.isRemoteSyncInProgress());
        {
            RemoteSyncScope inner;
            QVERIFY(db.isRemoteSyncInProgress());
        }
        // The inner scope has ended but the outer one still holds the state; a scope that simply
        // wrote false on leaving would fail here.
        QVERIFY(db.isRemoteSyncInProgress());
    }
    QVERIFY(!db.isRemoteSyncInProgress());
}

ORVANE_TEST_GUILESS_MAIN(TestSyncManager)
#include "tst_syncmanager.moc"
