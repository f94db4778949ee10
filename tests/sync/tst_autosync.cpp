// Automatic sync on a clock the test moves: the debounced push, the growing retry delay,
// the floors of both intervals, the pull that waits for a modal dialog or a typing user,
// the first run of a business API session, and a stop that arrives during a push.

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "manualsyncclock.h"
#include "support/cloudstandin.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSignalSpy>

#include <memory>

using namespace SyncFixture;

class TestAutoSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void intervalsHaveFloorsAndASecondStartChangesNothing();
    void startReadiesThePushOnTheFileNowOpen();
    void threeChangesGiveOnePushAfterTheLast();
    void failedPushesBackOffAndASuccessResets();
    void failedPushWithNothingWaitingIsNotRetried();
    void modalDialogDefersThePullWithoutCounting();
    void typingDefersThePullTwentyTimesAtMost();
    void pullDueDuringASyncWaitsFifteenSeconds();
    void firstRunOfABusinessApiSessionIsSyncNow();
    void stopDuringAPushLetsItFinishAndNothingFiresAfter();
    void aTickWithNothingWrittenSinceReadsNothing();

private:
    QString business() const { return QString::number(m_businessId); }
    QString queue(const QString& id)
    {
        return SyncManager::instance().queueRecord(QStringLiteral("customer"), id, QStringLiteral("upsert"), business(),
                                                   {{QStringLiteral("customer_id"), id}});
    }
    int pushCount();
    // Starts automatic sync and drops its posted first run, which other tests cover.
    void start(int pushMs, int pullMs);
    void failPushes() { m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")}, {QStringLiteral("status"), 500}, {QStringLiteral("path"), pushPath()}, {QStringLiteral("times"), -1}}); }
    QString pushPath() const { return QStringLiteral("/v1/businesses/%1/sync/push").arg(m_businessId); }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    ManualSyncClock m_clock;
    QString m_token;
    qint64 m_businessId = 0;
    int m_pulls = 0;
};

void TestAutoSync::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    TestEnvironment env;
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@auto.test"), QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_token = api.token();
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
}

void TestAutoSync::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    api.setToken(m_token);
    m_standin.clearFaults();
    m_standin.clearJournal();
    m_clock = ManualSyncClock();
    sync.setAutoSyncClock(&m_clock);
    m_pulls = 0;
    sync.setPullPass([this](QString*) {
        ++m_pulls;
        return true;
    });
}

void TestAutoSync::cleanup()
{
    SyncManager::instance().stopAutoSync();
    SyncManager::instance().setAutoSyncClock(nullptr);
    m_env.reset();
}

int TestAutoSync::pushCount()
{
    int n = 0;
    for (const QJsonValue& v : m_standin.journal()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("path")).toString() == pushPath())
            ++n;
    }
    return n;
}

void TestAutoSync::start(int pushMs, int pullMs)
{
    SyncManager::instance().startAutoSync(pushMs, pullMs);
    m_clock.posted.clear();
}

// The sign-in opens the business's own file after the engine was readied at start-up: the
// push's indexes are made on it when sync starts, while its outbox is small, not by the
// first push over all that was queued meanwhile.
void TestAutoSync::startReadiesThePushOnTheFileNowOpen()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QVERIFY(dbm.switchToBusinessDatabase(QStringLiteral("4242")));
    const auto made = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                    "('idx_sync_outbox_waiting_order','server_known_movements')"));
    };
    QCOMPARE(made(), 0);
    start(1500, 45000);
    QCOMPARE(made(), 2);
    QCOMPARE(pushCount(), 0);
}

void TestAutoSync::intervalsHaveFloorsAndASecondStartChangesNothing()
{
    SyncManager& sync = SyncManager::instance();
    start(100, 1000);
    QVERIFY(sync.isAutoSyncRunning());
    QCOMPARE(sync.pushDebounceMs(), 500);
    QCOMPARE(sync.pullIntervalMs(), 30000);
    QCOMPARE(m_clock.pullAt, 30000);
    start(1500, 45000);
    QCOMPARE(sync.pushDebounceMs(), 500);
    QCOMPARE(sync.pullIntervalMs(), 30000);
    queue(QStringLiteral("C-1"));
    QCOMPARE(m_clock.pushAt, m_clock.now + 500);
}

void TestAutoSync::threeChangesGiveOnePushAfterTheLast()
{
    SyncManager& sync = SyncManager::instance();
    QSignalSpy finished(&sync, &SyncManager::autoSyncFinished);
    start(1500, 45000);
    queue(QStringLiteral("C-1"));
    m_clock.advance(1000);
    queue(QStringLiteral("C-2"));
    m_clock.advance(1000);
    queue(QStringLiteral("C-3"));
    m_clock.advance(1499);
    QCOMPARE(pushCount(), 0);
    m_clock.advance(1);
    QCOMPARE(pushCount(), 1);
    QCOMPARE(m_standin.journal().last().toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("records")).toArray().size(),
             3);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Push complete"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'")), 3);
    QVERIFY(!m_clock.pushTimerActive());
}

void TestAutoSync::failedPushesBackOffAndASuccessResets()
{
    SyncManager& sync = SyncManager::instance();
    QSignalSpy finished(&sync, &SyncManager::autoSyncFinished);
    start(1500, 3600000);
    failPushes();
    queue(QStringLiteral("C-1"));
    m_clock.pushStarts.clear();
    m_clock.advance(1500);
    for (int i = 0; i < 7; ++i)
        m_clock.advance(m_clock.pushAt - m_clock.now);
    QCOMPARE(m_clock.pushStarts, QList<int>({5000, 10000, 20000, 40000, 80000, 120000, 120000, 120000}));
    QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Push failed or empty"));

    m_standin.clearFaults();
    m_clock.advance(m_clock.pushAt - m_clock.now);
    QCOMPARE(finished.last().at(0).toBool(), true);
    QVERIFY(!m_clock.pushTimerActive());

    // After a success the ladder starts again at 5 s.
    failPushes();
    queue(QStringLiteral("C-2"));
    m_clock.pushStarts.clear();
    m_clock.advance(1500);
    QCOMPARE(m_clock.pushStarts, QList<int>({5000}));
    // A change during the wait cuts it short with the debounce.
    queue(QStringLiteral("C-3"));
    QCOMPARE(m_clock.pushAt, m_clock.now + 1500);
}

void TestAutoSync::failedPushWithNothingWaitingIsNotRetried()
{
    start(1500, 3600000);
    // Signed out of the business API: the push fails, and nothing waits in the outbox.
    ApiClient::instance().setToken(QString());
    SyncManager::instance().requestPush();
    m_clock.advance(1500);
    QVERIFY(!m_clock.pushTimerActive());
}

void TestAutoSync::modalDialogDefersThePullWithoutCounting()
{
    SyncManager& sync = SyncManager::instance();
    bool modal = true;
    sync.setModalDialogProbe([&modal] { return modal; });
    start(1500, 45000);
    m_clock.advance(45000);
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(m_clock.pullAt, m_clock.now + 15000);
        m_clock.advance(15000);
    }
    QCOMPARE(m_pulls, 0);
    modal = false;
    m_clock.advance(15000);
    QCOMPARE(m_pulls, 1);
    // The next regular pull is one interval after this run.
    QCOMPARE(m_clock.pullAt, m_clock.now + 45000);
}

void TestAutoSync::typingDefersThePullTwentyTimesAtMost()
{
    SyncManager& sync = SyncManager::instance();
    start(1500, 45000);
    m_clock.advance(40000);
    for (int round = 0; round < 21; ++round) {
        sync.noteUserInput(); // the user keeps typing
        m_clock.advance(m_clock.pullAt - m_clock.now);
        if (round < 20) {
            QCOMPARE(m_pulls, 0);
            QCOMPARE(m_clock.pullAt, m_clock.now + 15000);
            m_clock.advance(10000);
        }
    }
    QCOMPARE(m_pulls, 1);
    QCOMPARE(m_clock.pullAt, m_clock.now + 45000);
    // The count starts again: the next typed-over pull waits once more.
    m_clock.advance(40000);
    sync.noteUserInput();
    m_clock.advance(5000);
    QCOMPARE(m_pulls, 1);
    QCOMPARE(m_clock.pullAt, m_clock.now + 15000);
}

void TestAutoSync::pullDueDuringASyncWaitsFifteenSeconds()
{
    SyncManager& sync = SyncManager::instance();
    start(1500, 45000);
    QList<int> armedInside;
    sync.setPullPass([&](QString*) {
        ++m_pulls;
        // The pull timer comes due while this pull still runs.
        m_clock.startPullTimer(0);
        m_clock.advance(0);
        armedInside << int(m_clock.pullAt - m_clock.now);
        return true;
    });
    m_clock.advance(45000);
    QCOMPARE(m_pulls, 1);
    QCOMPARE(armedInside, QList<int>({15000}));
    QCOMPARE(m_clock.pullAt, m_clock.now + 45000);
}

void TestAutoSync::firstRunOfABusinessApiSessionIsSyncNow()
{
    SyncManager& sync = SyncManager::instance();
    QSignalSpy started(&sync, &SyncManager::autoSyncStarted);
    QSignalSpy finished(&sync, &SyncManager::autoSyncFinished);
    queue(QStringLiteral("C-1"));
    sync.startAutoSync(1500, 45000);
    QCOMPARE(started.size(), 0); // the first run waits for the event loop
    m_clock.pullStarts.clear();
    m_clock.runPosted();
    QCOMPARE(started.size(), 1);
    // The cloud is empty: the first run is the background upload, which reports its end.
    QVERIFY(sync.isUploadJobRunning());
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(sync.lastSyncError()));
    QVERIFY2(finished.first().at(1).toString().startsWith(QLatin1String("First upload complete")),
             qPrintable(finished.first().at(1).toString()));
    QCOMPARE(m_clock.pullStarts, QList<int>({45000}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    QTRY_VERIFY(!sync.isSyncInFlight());

    // Without the download engine the first run says it failed.
    sync.stopAutoSync();
    sync.setPullPass(nullptr);
    sync.startAutoSync(1500, 45000);
    m_clock.runPosted();
    QCOMPARE(finished.last().at(0).toBool(), false);
    QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Initial vEdizu sync failed"));
    QVERIFY(sync.lastSyncError().contains(QLatin1String("not available")));
}

void TestAutoSync::stopDuringAPushLetsItFinishAndNothingFiresAfter()
{
    SyncManager& sync = SyncManager::instance();
    start(1500, 45000);
    queue(QStringLiteral("C-1"));
    bool stoppedInFlight = false;
    // Runs from the event loop, which first turns inside the push's network wait.
    QMetaObject::invokeMethod(
        &sync,
        [&] {
            stoppedInFlight = sync.isSyncInFlight();
            sync.stopAutoSync();
        },
        Qt::QueuedConnection);
    m_clock.advance(1500);
    QVERIFY(stoppedInFlight);
    QVERIFY(!sync.isAutoSyncRunning());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'")), 1);
    QVERIFY(!m_clock.pushTimerActive());
    QVERIFY(m_clock.pullAt < 0);
    queue(QStringLiteral("C-2"));
    m_clock.advance(3600000);
    QCOMPARE(pushCount(), 1);
    QCOMPARE(m_pulls, 0);
}

// Once a push has left nothing waiting, the pull timer's ticks read nothing of the file for
// the push (after a backup of a large file every read there was of cold pages) until
// something is written: a record queued, a row a pass picks up (written on this connection
// or another), and then the push runs whole again and sends it.
void TestAutoSync::aTickWithNothingWrittenSinceReadsNothing()
{
    SyncManager& sync = SyncManager::instance();
    // The pull notes where it stands after every run, as the real one does.
    sync.setPullPass([this](QString*) {
        ++m_pulls;
        return SyncManager::instance().updateDeviceState(QStringLiteral("desktop"), business(), QStringLiteral("idle"),
                                                         m_pulls, QString());
    });
    const int item = [] {
        exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('QT-1', 'Cable', 'QT-1')"));
        return scalar(QStringLiteral("SELECT id FROM items WHERE item_code='QT-1'")).toInt();
    }();
    start(1500, 45000);
    queue(QStringLiteral("C-1"));
    m_clock.advance(45000);
    QCOMPARE(m_pulls, 1);
    const int pushes = pushCount();
    QVERIFY(pushes >= 1);
    const auto pushOwnStatements = [](const StatementCounter& seen) {
        QStringList own;
        for (const QString& sql : seen.statements()) {
            if (!sql.contains(QLatin1String("sync_state")))
                own << sql;
        }
        return own;
    };
    const auto waitingMovements = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement' "
                                    "AND status IN ('pending','failed')"));
    };
    {
        StatementCounter seen(DatabaseManager::instance().database());
        QVERIFY(seen.isAttached());
        m_clock.advance(45000);
        m_clock.advance(45000);
        QCOMPARE(m_pulls, 3);
        QCOMPARE(pushOwnStatements(seen), QStringList({QStringLiteral("PRAGMA data_version"),
                                                       QStringLiteral("PRAGMA data_version")}));
    }
    QCOMPARE(pushCount(), pushes);

    // A movement written without an outbox row (the pass of missing movements queues it),
    // on this connection: the next tick runs the push whole and sends it.
    const int main = DatabaseManager::instance().mainBranchId();
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                                "VALUES (?, 1, 'IN', ?, 'mv-here')"),
                 {item, main}));
    m_clock.advance(45000);
    QCOMPARE(pushCount(), pushes + 1);
    QCOMPARE(waitingMovements(), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='mv-here'")), 1);

    // The same written by another connection to the file.
    {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(DatabaseManager::instance().database(),
                                                         QStringLiteral("tst_autosync_other"));
        QVERIFY(other.open());
        QSqlQuery write(other);
        write.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                                     "VALUES (?, 1, 'IN', ?, 'mv-other')"));
        write.addBindValue(item);
        write.addBindValue(main);
        QVERIFY(write.exec());
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_autosync_other"));
    m_clock.advance(45000);
    QCOMPARE(pushCount(), pushes + 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='mv-other'")), 1);
    QCOMPARE(waitingMovements(), 0);

    // A record queued: its debounced push sends it, and the tick after reads nothing again.
    queue(QStringLiteral("C-2"));
    m_clock.advance(45000);
    QCOMPARE(pushCount(), pushes + 3);
    StatementCounter seen(DatabaseManager::instance().database());
    m_clock.advance(45000);
    QCOMPARE(pushOwnStatements(seen), QStringList({QStringLiteral("PRAGMA data_version")}));
    QCOMPARE(pushCount(), pushes + 3);
}

ORVANE_TEST_GUILESS_MAIN(TestAutoSync)
#include "tst_autosync.moc"
