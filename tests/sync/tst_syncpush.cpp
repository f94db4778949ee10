// The push of the outbox to the business API, against the cloud stand-in: pages of 500,
// acknowledgements, conflicts, per-type retry after a 422 naming a record type,
// dead-lettering, rows rewritten during the wait, an interrupted page pushed again, and the
// passes that re-queue what the outbox is missing before an automatic push.

#include "cloud/apiclient.h"
#include "data/settings/restorehold.h"
#include "data/sync/changejournal.h"
#include "data/sync/syncoutbox.h"
#include "data/sync/serverknown.h"
#include "data/transactionguard.h"
#include "support/cloudstandin.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/conflictmanager.h"
#include "sync/outboxacks.h"
#include "sync/outboxpageread.h"
#include "sync/readapart.h"
#include "sync/pushindexbuild.h"
#include "sync/recordtypenames.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncpace.h"
#include "sync/syncseeding.h"
#include "syncfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace SyncFixture;

namespace {

QVariantMap customer(const QString& id, const QString& name = QStringLiteral("Rahim"))
{
    return {{QStringLiteral("customer_id"), id}, {QStringLiteral("name"), name}};
}

QString statusOf(const QString& recordType, const QString& recordId)
{
    return scalar(QStringLiteral("SELECT status FROM sync_outbox WHERE record_type=? AND record_id=? "
                                 "ORDER BY id DESC LIMIT 1"),
                  {recordType, recordId})
        .toString();
}

// A push with no token (nothing goes out): what it answered, and how many turns the event
// loop ran while it worked.
struct OfflinePush
{
    bool pushed = false;
    int turns = 0;
};

OfflinePush pushOffline()
{
    ApiClient::instance().setToken(QString());
    OfflinePush out;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, &beat, [&out] { ++out.turns; });
    beat.start();
    out.pushed = SyncManager::instance().pushPendingOnly();
    beat.stop();
    return out;
}

} // namespace

class TestSyncPush : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesOfFiveHundredAreAllAcknowledged();
    void acknowledgementsAreWrittenWhileTheWindowGoesOn();
    void pagesAreReadWhileTheWindowGoesOn();
    void pagesApartKeepTheirConnectionsUntilTheFileCloses();
    void aRowRewrittenWhileItsPageIsReadGoesOutAsRewritten();
    void aPageReadInsideATransactionSeesItsRows();
    void conflictParksTheRowAndKeepsBothVersions();
    void resolvingAConflictGoesThroughTheSessionCloud();
    void aMeetingOfDocumentsNotTakenWaitsWithoutAnEntryOfItsOwn();
    void aChoiceNeverSendsLessThanAWholeDocument();
    void recordTypeRefusalRetriesTypeByType();
    void plainRefusalFailsTheBatch();
    void aRecordTheRoleMayNotChangeWaitsParkedAndTheRestGoes();
    void invalidRowsAreDeadLettered_data();
    void invalidRowsAreDeadLettered();
    void rowRewrittenDuringTheWaitIsSentAgain();
    void interruptedPageIsNotAppliedTwice();
    void acknowledgementOfUnknownIdsEndsThePush();
    void invalidBusinessIdStopsThePush();
    void missingMovementsAreQueuedBeforeAnAutomaticPush();
    void catalogueAndBranchProductsAreQueuedOnce();
    void productReKeyGivesWayAndResumes();
    void productReKeyWaitsForTheFirstUpload();
    void branchAssignmentsGiveWay();
    void theProductPassesLookApart();
    void whatWaitsIsAskedApart();
    void aPullAskedDuringThePushesPassesWaitsForThePush();
    void aPushGivesWayBetweenTheStepsOfItsPreamble();
    void businessSettingsNeverTravelToTheBusinessApi();
    void branchRecordsAreQueuedBeforeTheUpload();
    void restoreHoldStopsThePushBeforeThePasses();
    void aPushBeforeTheIndexesAreMadeWaitsForThem();
    void indexesLeftHalfMadeAreFinishedByTheNextRun();
    void aFailedIndexRunWaitsBeforeTheNextAndThePushSaysWhy();
    void theWaitAfterFailedRunsDoublesUpToALimit_data();
    void theWaitAfterFailedRunsDoublesUpToALimit();
    void manyMissingMovementsAreQueuedOnceInSlices();
    void everyTypeSentHasItsRightsOnTheServer();

private:
    QString business() const { return QString::number(m_businessId); }
    QString queue(const QString& type, const QString& id, const QVariantMap& payload,
                  const QString& op = QStringLiteral("upsert"))
    {
        return SyncManager::instance().queueRecord(type, id, op, business(), payload);
    }
    QString pushPath() const { return QStringLiteral("/v1/businesses/%1/sync/push").arg(m_businessId); }
    QList<QJsonObject> pushes();
    QJsonObject serverState();

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    QString m_token;
    qint64 m_businessId = 0;
    SyncFixture::Business m_biz;
};

namespace {

// The window's own timer, ticking every millisecond, and a hook for work done apart: each
// call off the interface thread is held until the window has ticked twice, which only
// happens when the interface thread is not waiting on it.
struct WorkApart
{
    std::atomic<int> ticks{0};
    std::atomic<int> calls{0};
    std::atomic<int> onInterfaceThread{0};
    std::atomic<int> windowTickedMeanwhile{0};
    QTimer window;
    const Qt::HANDLE interfaceThread = QThread::currentThreadId();

    WorkApart()
    {
        window.setInterval(1);
        QObject::connect(&window, &QTimer::timeout, &window, [this] { ticks.fetch_add(1); });
        window.start();
    }

    void reached()
    {
        calls.fetch_add(1);
        if (QThread::currentThreadId() == interfaceThread) {
            onInterfaceThread.fetch_add(1);
            return;
        }
        const int from = ticks.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ticks.load() < from + 2 && std::chrono::steady_clock::now() < until)
            QThread::msleep(1);
        if (ticks.load() >= from + 2)
            windowTickedMeanwhile.fetch_add(1);
    }
};

} // namespace

void TestSyncPush::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    TestEnvironment env;
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@push.test"),
                                 QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_token = api.token();
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
}

void TestSyncPush::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    // The business went up before: its pushes are those of an uploaded business (the
    // products' re-key waits for a first upload, which sends them under today's key).
    SyncMarkers::set(SyncMarkers::kSeeded, business());
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    api.setToken(m_token);
    m_standin.clearFaults();
    m_standin.clearJournal();
}

void TestSyncPush::cleanup()
{
    m_env.reset();
}

QList<QJsonObject> TestSyncPush::pushes()
{
    QList<QJsonObject> bodies;
    for (const QJsonValue& v : m_standin.journal()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("method")).toString() == QLatin1String("POST")
            && e.value(QStringLiteral("path")).toString() == pushPath())
            bodies << e.value(QStringLiteral("json")).toObject();
    }
    return bodies;
}

QJsonObject TestSyncPush::serverState()
{
    return m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_businessId}});
}

void TestSyncPush::pagesOfFiveHundredAreAllAcknowledged()
{
    for (int i = 0; i < 1250; ++i)
        QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("P1-C%1").arg(i), customer(QString::number(i))).isEmpty());

    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));

    QList<int> sizes;
    for (const QJsonObject& body : pushes())
        sizes << int(body.value(QStringLiteral("records")).toArray().size());
    QCOMPARE(sizes, QList<int>({500, 500, 250}));
    const QJsonObject first = pushes().first().value(QStringLiteral("records")).toArray().first().toObject();
    QCOMPARE(first.value(QStringLiteral("record_type")).toString(), QStringLiteral("customers"));
    QCOMPARE(first.value(QStringLiteral("record_id")).toString(), QStringLiteral("P1-C0"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id LIKE 'P1-C%' AND status='synced'")),
             1250);
    QCOMPARE(serverState().value(QStringLiteral("applied")).toInt(), 1250);
}

// The pages of a push are read, and their acknowledgements written, on connections kept open
// between pages (one opened a page read the file's whole schema again each time); they are
// closed with the file, so nothing of the program holds it open after it was closed.
void TestSyncPush::pagesApartKeepTheirConnectionsUntilTheFileCloses()
{
    for (int i = 0; i < 1250; ++i)
        QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("K-C%1").arg(i), customer(QString::number(i))).isEmpty());
    std::mutex seenMutex;
    std::set<std::thread::id> readers;
    std::set<std::thread::id> writers;
    int reads = 0;
    int writes = 0;
    ReadApart::setAfterRead([&] {
        const std::lock_guard lock(seenMutex);
        readers.insert(std::this_thread::get_id());
        ++reads;
    });
    OutboxAcks::setBeforeCommit([&] {
        const std::lock_guard lock(seenMutex);
        writers.insert(std::this_thread::get_id());
        ++writes;
    });
    const auto unhook = qScopeGuard([] {
        ReadApart::setAfterRead({});
        OutboxAcks::setBeforeCommit({});
    });
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id LIKE 'K-C%' AND status='synced'")),
             1250);
    QVERIFY2(reads >= 3 && writes >= 3, qPrintable(QStringLiteral("%1 reads, %2 writes").arg(reads).arg(writes)));
    QCOMPARE(readers.size(), size_t(1));
    QCOMPARE(writers.size(), size_t(1));
    QVERIFY(*readers.begin() != *writers.begin());

#ifdef Q_OS_LINUX
    const QString file = QFileInfo(DatabaseManager::instance().databasePath()).canonicalFilePath();
    const auto heldOpen = [&file] {
        int held = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
            const QString target = fd.symLinkTarget();
            if (target == file || target == file + QStringLiteral("-wal"))
                ++held;
        }
        return held;
    };
    QVERIFY(heldOpen() >= 3); // the main connection's, and the two kept apart
    DatabaseManager::instance().close();
    QCOMPARE(heldOpen(), 0);
#endif
}

// A page's acknowledgement rewrites every acknowledged row with its payload: on a busy disk
// that write holds its thread for a good part of a second, so it must not be the interface's.
void TestSyncPush::acknowledgementsAreWrittenWhileTheWindowGoesOn()
{
    for (int i = 0; i < 600; ++i)
        QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("A1-C%1").arg(i), customer(QString::number(i))).isEmpty());

    const int appliedBefore = serverState().value(QStringLiteral("applied")).toInt();
    WorkApart apart;
    // Each commit held open until the window's timer has ticked twice: the interface thread
    // is not waiting on this write.
    OutboxAcks::setBeforeCommit([&apart] { apart.reached(); });
    const auto unhook = qScopeGuard([] { OutboxAcks::setBeforeCommit({}); });

    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(apart.calls.load(), 2);
    QCOMPARE(apart.onInterfaceThread.load(), 0);
    QCOMPARE(apart.windowTickedMeanwhile.load(), 2);
    QVERIFY(!OutboxAcks::writing());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id LIKE 'A1-C%' AND status='synced'")),
             600);
    QCOMPARE(serverState().value(QStringLiteral("applied")).toInt(), appliedBefore + 600);
}

// A page's read waits for the disk on a large file whose outbox is no longer in memory: the
// interface thread's loop goes on meanwhile, and every row still goes out once, in order.
void TestSyncPush::pagesAreReadWhileTheWindowGoesOn()
{
    for (int i = 0; i < 1100; ++i)
        QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("R1-C%1").arg(i, 4, 10, QLatin1Char('0')),
                       customer(QString::number(i)))
                     .isEmpty());

    WorkApart apart;
    ReadApart::setAfterRead([&apart] { apart.reached(); });
    const auto unhook = qScopeGuard([] { ReadApart::setAfterRead({}); });

    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    // Three pages and the empty read that ends the push.
    QCOMPARE(apart.calls.load(), 4);
    QCOMPARE(apart.onInterfaceThread.load(), 0);
    QCOMPARE(apart.windowTickedMeanwhile.load(), 4);
    QVERIFY(!OutboxPageRead::reading());

    QStringList sent;
    for (const QJsonObject& body : pushes()) {
        for (const QJsonValue& v : body.value(QStringLiteral("records")).toArray())
            sent << v.toObject().value(QStringLiteral("record_id")).toString();
    }
    QStringList expected;
    for (int i = 0; i < 1100; ++i)
        expected << QStringLiteral("R1-C%1").arg(i, 4, 10, QLatin1Char('0'));
    QCOMPARE(sent, expected);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id LIKE 'R1-C%' AND status='synced'")),
             1100);
}

// The page was read on its own connection; the row is rewritten on the main one before the
// page goes: the page's copy is acknowledged under its old id, which no longer matches, so
// the rewritten row waits and goes out with the next page.
void TestSyncPush::aRowRewrittenWhileItsPageIsReadGoesOutAsRewritten()
{
    queue(QStringLiteral("customer"), QStringLiteral("RR-1"), customer(QStringLiteral("RR-1")));
    const QString before =
        queue(QStringLiteral("customer"), QStringLiteral("RR-2"), customer(QStringLiteral("RR-2"), QStringLiteral("Old")));
    queue(QStringLiteral("customer"), QStringLiteral("RR-3"), customer(QStringLiteral("RR-3")));

    std::atomic<bool> pageRead{false};
    std::atomic<bool> rewritten{false};
    ReadApart::setAfterRead([&] {
        if (pageRead.exchange(true))
            return;
        // The reader holds its page until the interface thread has rewritten the row.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!rewritten.load() && std::chrono::steady_clock::now() < until)
            QThread::msleep(1);
    });
    const auto unhook = qScopeGuard([] { ReadApart::setAfterRead({}); });
    QString after;
    QTimer rewrite;
    rewrite.setInterval(0);
    connect(&rewrite, &QTimer::timeout, this, [&] {
        if (!pageRead.load() || !after.isEmpty())
            return;
        after = queue(QStringLiteral("customer"), QStringLiteral("RR-2"), customer(QStringLiteral("RR-2"), QStringLiteral("New")));
        rewritten.store(true);
        rewrite.stop();
    });
    rewrite.start();

    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QVERIFY(rewritten.load());
    QVERIFY(!after.isEmpty() && after != before);

    const QList<QJsonObject> bodies = pushes();
    QCOMPARE(bodies.size(), 2);
    QCOMPARE(bodies.at(0).value(QStringLiteral("records")).toArray().size(), 3);
    const QJsonArray second = bodies.at(1).value(QStringLiteral("records")).toArray();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().toObject().value(QStringLiteral("outbox_id")).toString(), after);
    QCOMPARE(outboxRow(after).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    for (const QJsonValue& v : serverState().value(QStringLiteral("records")).toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("record_id")).toString() == QLatin1String("RR-2"))
            QCOMPARE(r.value(QStringLiteral("payload")).toObject().value(QStringLiteral("name")).toString(),
                     QStringLiteral("New"));
    }
}

// Rows queued by a transaction still open are not in the file another connection reads: the
// page is then read on the main connection, with them.
void TestSyncPush::aPageReadInsideATransactionSeesItsRows()
{
    queue(QStringLiteral("customer"), QStringLiteral("T-1"), customer(QStringLiteral("T-1")));
    std::atomic<int> readsApart{0};
    ReadApart::setAfterRead([&] { readsApart.fetch_add(1); });
    const auto unhook = qScopeGuard([] { ReadApart::setAfterRead({}); });
    QSqlDatabase db = DatabaseManager::instance().database();
    QList<QVariantMap> rows;
    QString error;
    {
        TransactionGuard tx(db, QStringLiteral("test_open_queue"));
        QVERIFY(tx.isActive());
        queue(QStringLiteral("customer"), QStringLiteral("T-2"), customer(QStringLiteral("T-2")));
        QVERIFY2(OutboxPageRead::read(db, business(), 10, &rows, &error), qPrintable(error));
        QCOMPARE(readsApart.load(), 0);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).value(QStringLiteral("record_id")).toString(), QStringLiteral("T-2"));
        tx.rollback();
    }
    // Outside it the read goes apart and finds what was committed, in the same shape.
    QVERIFY2(OutboxPageRead::read(db, business(), 10, &rows, &error), qPrintable(error));
    QCOMPARE(readsApart.load(), 1);
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.first();
    QCOMPARE(row, SyncManager::instance().pendingRecords(10).first());
    QCOMPARE(row.value(QStringLiteral("record_id")).toString(), QStringLiteral("T-1"));
    QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
}

void TestSyncPush::conflictParksTheRowAndKeepsBothVersions()
{
    queue(QStringLiteral("customer"), QStringLiteral("C-1"), customer(QStringLiteral("C-1")));
    const QString parkedId = queue(QStringLiteral("customer"), QStringLiteral("C-2"), customer(QStringLiteral("C-2"), QStringLiteral("Local name")));
    queue(QStringLiteral("customer"), QStringLiteral("C-3"), customer(QStringLiteral("C-3")));
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("conflict")},
                        {QStringLiteral("record_type"), QStringLiteral("customers")},
                        {QStringLiteral("record_id"), QStringLiteral("C-2")}});

    QVERIFY(SyncManager::instance().processPendingQueue());
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("C-1")), QStringLiteral("synced"));
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("C-3")), QStringLiteral("synced"));
    const QVariantMap parked = outboxRow(parkedId);
    QCOMPARE(parked.value(QStringLiteral("status")).toString(), QStringLiteral("conflict"));
    QCOMPARE(parked.value(QStringLiteral("retry_count")).toInt(), 1);
    QCOMPARE(parked.value(QStringLiteral("last_error")).toString(),
             QStringLiteral("Cloud conflict; both versions saved for review."));

    const QList<QVariantMap> open = ConflictManager::instance().openConflicts();
    QCOMPARE(open.size(), 1);
    const QVariantMap c = open.first();
    QCOMPARE(c.value(QStringLiteral("record_type")).toString(), QStringLiteral("customer"));
    QCOMPARE(c.value(QStringLiteral("record_id")).toString(), QStringLiteral("C-2"));
    QCOMPARE(c.value(QStringLiteral("business_id")).toString(), business());
    QCOMPARE(c.value(QStringLiteral("local_device_id")).toString(), QStringLiteral("device-A"));
    QVERIFY(c.value(QStringLiteral("local_payload")).toString().contains(QLatin1String("Local name")));
    QVERIFY(c.value(QStringLiteral("conflict_id")).toString().startsWith(QLatin1String("conflict_customer_")));
    // The parked row is not offered again.
    QVERIFY(SyncManager::instance().pendingRecords(100).isEmpty());
}

// The server names a meeting of this device's invoice with another document under its number
// ("taken"), which this device cannot take (the invoice it would take back is not here): no
// entry of its own is listed here, which no other device would hear of; the row waits, saying
// why, and goes with the next push.
void TestSyncPush::aMeetingOfDocumentsNotTakenWaitsWithoutAnEntryOfItsOwn()
{
    const QString id = queue(QStringLiteral("sale"), QStringLiteral("S-9"),
                             {{QStringLiteral("sale_id"), QStringLiteral("S-9")}, {QStringLiteral("total"), 1000},
                              {QStringLiteral("lines"), QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                                                 {QStringLiteral("qty"), 1}}}}});
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("conflict")},
                        {QStringLiteral("record_type"), QStringLiteral("sales")},
                        {QStringLiteral("record_id"), QStringLiteral("S-9")},
                        {QStringLiteral("reason"), QStringLiteral("taken")}});
    SyncManager::instance().processPendingQueue();
    QCOMPARE(ConflictManager::instance().openConflictCount(), 0);
    const QVariantMap row = outboxRow(id);
    QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    QVERIFY2(row.value(QStringLiteral("last_error")).toString().contains(QLatin1String("tried again at the next sync")),
             qPrintable(row.value(QStringLiteral("last_error")).toString()));
    QVERIFY(SyncManager::instance().processPendingQueue());
    QCOMPARE(statusOf(QStringLiteral("sale"), QStringLiteral("S-9")), QStringLiteral("synced"));
}

// A conflict the server answered without naming a meeting keeps this device's row of a sale
// as its side; the row is the sale's deletion. Keeping it is refused: sent as the chosen
// version it would stand on the server as a sale with no number's lines, total or payment.
void TestSyncPush::aChoiceNeverSendsLessThanAWholeDocument()
{
    queue(QStringLiteral("sale"), QStringLiteral("S-8"), {{QStringLiteral("sale_id"), QStringLiteral("S-8")}},
          QStringLiteral("delete"));
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("conflict")},
                        {QStringLiteral("record_type"), QStringLiteral("sales")},
                        {QStringLiteral("record_id"), QStringLiteral("S-8")}});
    QVERIFY(SyncManager::instance().processPendingQueue());
    ConflictManager& cm = ConflictManager::instance();
    QCOMPARE(cm.openConflictCount(), 1);
    const QString conflictId = cm.openConflicts().first().value(QStringLiteral("conflict_id")).toString();
    m_standin.clearJournal();
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::UseLocal));
    QVERIFY2(cm.lastError().contains(QLatin1String("not a whole document")), qPrintable(cm.lastError()));
    QCOMPARE(cm.openConflictCount(), 1);
    QVERIFY(pushes().isEmpty());
    for (const QJsonValue& v : serverState().value(QStringLiteral("records")).toArray())
        QVERIFY(v[QStringLiteral("record_id")].toString() != QLatin1String("S-8"));
}

void TestSyncPush::resolvingAConflictGoesThroughTheSessionCloud()
{
    queue(QStringLiteral("customer"), QStringLiteral("R-1"), customer(QStringLiteral("R-1"), QStringLiteral("Mine")));
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("conflict")},
                        {QStringLiteral("record_type"), QStringLiteral("customers")},
                        {QStringLiteral("record_id"), QStringLiteral("R-1")}});
    QVERIFY(SyncManager::instance().processPendingQueue()); // parking is progress
    ConflictManager& cm = ConflictManager::instance();
    QCOMPARE(cm.openConflictCount(), 1);
    const QString conflictId = cm.openConflicts().first().value(QStringLiteral("conflict_id")).toString();

    // A failed cloud write keeps the conflict open and the row parked.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("path"), pushPath()}});
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::UseLocal));
    QCOMPARE(cm.openConflictCount(), 1);
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("R-1")), QStringLiteral("conflict"));

    // The cloud version cannot be chosen without a local writer for it.
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::UseRemote));
    QVERIFY(cm.lastError().contains(QLatin1String("conflict stays open")));
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::Identical));

    QVariantMap applied;
    cm.setLocalApplier([&](const QString& type, const QString& id, const QVariantMap& data, QString*) {
        applied = data;
        applied.insert(QStringLiteral("_type"), type + QLatin1Char('/') + id);
        return true;
    });
    QSignalSpy resolved(&cm, &ConflictManager::conflictResolved);
    QVERIFY2(cm.resolveConflict(conflictId, ConflictManager::UseLocal), qPrintable(cm.lastError()));
    QVERIFY(applied.isEmpty()); // the local version is already in force
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(cm.openConflictCount(), 0);
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("R-1")), QStringLiteral("synced"));
    bool found = false;
    for (const QJsonValue& v : serverState().value(QStringLiteral("records")).toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("record_id")).toString() == QLatin1String("R-1")) {
            found = true;
            QCOMPARE(r.value(QStringLiteral("payload")).toObject().value(QStringLiteral("name")).toString(),
                     QStringLiteral("Mine"));
        }
    }
    QVERIFY(found);
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::UseLocal)); // already resolved

    // Choosing the cloud version writes it locally through the applier.
    QVERIFY(SyncManager::instance().saveConflict(QStringLiteral("customer"), QStringLiteral("R-2"), business(),
                                                 customer(QStringLiteral("R-2"), QStringLiteral("Here")),
                                                 customer(QStringLiteral("R-2"), QStringLiteral("There")),
                                                 QStringLiteral("device-A"), QString()));
    const QString second = cm.openConflicts().first().value(QStringLiteral("conflict_id")).toString();
    QVERIFY2(cm.resolveConflict(second, ConflictManager::UseRemote), qPrintable(cm.lastError()));
    QCOMPARE(applied.value(QStringLiteral("name")).toString(), QStringLiteral("There"));
    QCOMPARE(applied.value(QStringLiteral("_type")).toString(), QStringLiteral("customer/R-2"));
}

void TestSyncPush::recordTypeRefusalRetriesTypeByType()
{
    const QString sale = queue(QStringLiteral("sale"), QStringLiteral("S-1"), {{QStringLiteral("sale_id"), QStringLiteral("S-1")}});
    const QString cust = queue(QStringLiteral("customer"), QStringLiteral("C-1"), customer(QStringLiteral("C-1")));
    const QString item = queue(QStringLiteral("product"), QStringLiteral("P-1"), {{QStringLiteral("item_code"), QStringLiteral("P-1")}});
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("reject_type")},
                        {QStringLiteral("record_type"), QStringLiteral("customers")},
                        {QStringLiteral("times"), 2}});

    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.processPendingQueue());
    QCOMPARE(sync.lastSyncError(),
             QStringLiteral("One or more vEdizu record types are not allowed; see the rejected type in the sync log."));

    const QList<QJsonObject> bodies = pushes();
    QCOMPARE(bodies.size(), 4);
    QStringList retried;
    for (int i = 1; i < bodies.size(); ++i) {
        const QJsonArray records = bodies.at(i).value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), 1);
        retried << records.first().toObject().value(QStringLiteral("record_type")).toString();
    }
    QCOMPARE(retried, QStringList({QStringLiteral("customers"), QStringLiteral("items"), QStringLiteral("sales")}));

    const QVariantMap refused = outboxRow(cust);
    QCOMPARE(refused.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    QCOMPARE(refused.value(QStringLiteral("retry_count")).toInt(), 1);
    QCOMPARE(refused.value(QStringLiteral("last_error")).toString(),
             QStringLiteral("vEdizu rejected record_type 'customers': Unsupported record_type: customers"));
    QCOMPARE(outboxRow(sale).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    QCOMPARE(outboxRow(item).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));

    // The failed row goes again at the next push and is accepted now.
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(outboxRow(cust).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
}

void TestSyncPush::plainRefusalFailsTheBatch()
{
    const QString a = queue(QStringLiteral("customer"), QStringLiteral("F-1"), customer(QStringLiteral("F-1")));
    const QString b = queue(QStringLiteral("customer"), QStringLiteral("F-2"), customer(QStringLiteral("F-2")));
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 422},
                        {QStringLiteral("path"), pushPath()},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Payload too large")}}}});
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.processPendingQueue());
    QCOMPARE(pushes().size(), 1);
    for (const QString& id : {a, b}) {
        const QVariantMap row = outboxRow(id);
        QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(row.value(QStringLiteral("retry_count")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("last_error")).toString(), sync.lastSyncError());
    }
}

// A cashier's page with one change her role does not allow: the server stores the rest and
// names that record with its reason; it waits parked under that reason and is not sent
// again, and the missing-movement pass does not take a refused movement for a lost one.
void TestSyncPush::aRecordTheRoleMayNotChangeWaitsParkedAndTheRestGoes()
{
    ApiClient& api = ApiClient::instance();
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(queue(QStringLiteral("customer"), QStringLiteral("R-1-") + tag, customer(QStringLiteral("R-1-") + tag)).size() > 0);
    QVERIFY2(SyncManager::instance().processPendingQueue(), qPrintable(SyncManager::instance().lastSyncError()));
    QVERIFY2(api.createMember(m_businessId, QStringLiteral("Rina"), QStringLiteral("rina%1@push.test").arg(tag),
                              QStringLiteral("rina%1").arg(tag), QStringLiteral("cashier12"), QStringLiteral("cashier"),
                              nullptr),
             qPrintable(api.lastError()));
    QVERIFY2(api.login(QStringLiteral("rina%1@push.test").arg(tag), QStringLiteral("cashier12")), qPrintable(api.lastError()));

    const QString edit = queue(QStringLiteral("customer"), QStringLiteral("R-1-") + tag, customer(QStringLiteral("R-1-") + tag, QStringLiteral("Renamed")));
    const QString fresh = queue(QStringLiteral("customer"), QStringLiteral("R-2-") + tag, customer(QStringLiteral("R-2-") + tag));
    const QString sale = queue(QStringLiteral("sale"), QStringLiteral("INV-R-") + tag,
                               {{QStringLiteral("sale_id"), QStringLiteral("INV-R-") + tag}, {QStringLiteral("total"), 100},
                                {QStringLiteral("branch_id"), m_biz.mainBranch}});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(outboxRow(fresh).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    QCOMPARE(outboxRow(sale).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    const QVariantMap refused = outboxRow(edit);
    QCOMPARE(refused.value(QStringLiteral("status")).toString(), QStringLiteral("dead"));
    QCOMPARE(refused.value(QStringLiteral("last_error")).toString(),
             RefusedRecords::reasonMark() + QStringLiteral("Your role does not allow this change (customers.edit is needed)."));
    QCOMPARE(RefusedRecords::count(), 1);
    QCOMPARE(RefusedRecords::newest(5).value(0).value(QStringLiteral("record_id")).toString(), QStringLiteral("R-1-") + tag);
    // The server still holds the owner's version.
    for (const QJsonValue& v : serverState().value(QStringLiteral("records")).toArray()) {
        if (v[QStringLiteral("record_id")].toString() == QStringLiteral("R-1-") + tag)
            QCOMPARE(v[QStringLiteral("payload")][QStringLiteral("name")].toString(), QStringLiteral("Rahim"));
    }
    // Nothing waits: the next push sends nothing, the refused record included.
    m_standin.clearJournal();
    QVERIFY(sync.processPendingQueue());
    QVERIFY(pushes().isEmpty());

    // A refused movement is not queued again as one that never went out.
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('RM-1', 'Fan', 'RM-1')"));
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='RM-1'")).toInt();
    exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, firestore_id, branch_id) "
                        "VALUES (?, 1, 'IN', 'mv-refused', ?)"),
         {item, m_biz.mainBranch});
    exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload, "
                        "status, last_error) VALUES ('0000000000000000000000000000beef', 'stock_movement', 'mv-refused', "
                        "'upsert', ?, '{}', 'dead', ?)"),
         {business(), RefusedRecords::reasonMark() + QStringLiteral("Your role does not allow this change.")});
    sync.pushPendingOnly();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='mv-refused'")), 1);
    api.setToken(m_token);
}

void TestSyncPush::invalidRowsAreDeadLettered_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("recordId");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("status");

    QTest::newRow("upsert of an array") << "upsert" << "D-1" << "[1,2]" << "dead";
    QTest::newRow("create of null") << "create" << "D-1" << "null" << "dead";
    QTest::newRow("upsert of broken text") << "upsert" << "D-1" << "{broken" << "dead";
    QTest::newRow("delete of null goes with an empty payload") << "delete" << "D-1" << "null" << "synced";
    QTest::newRow("delete of an array goes with an empty payload") << "delete" << "D-1" << "[3]" << "synced";
    QTest::newRow("DELETE in capitals is not a delete") << "DELETE" << "D-1" << "null" << "dead";
    QTest::newRow("empty record id") << "upsert" << "" << "{}" << "dead";
}

void TestSyncPush::invalidRowsAreDeadLettered()
{
    QFETCH(QString, operation);
    QFETCH(QString, recordId);
    QFETCH(QString, payload);
    QFETCH(QString, status);

    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                "payload, status, retry_count) VALUES ('0123456789abcdef0123456789abcdef', "
                                "'customer', ?, ?, ?, ?, 'failed', 2)"),
                 {recordId, operation, business(), payload}));
    const QString good = queue(QStringLiteral("customer"), QStringLiteral("OK-1"), customer(QStringLiteral("OK-1")));

    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.processPendingQueue());
    const QVariantMap row = outboxRow(QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(row.value(QStringLiteral("status")).toString(), status);
    QCOMPARE(outboxRow(good).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    if (status == QLatin1String("dead")) {
        QCOMPARE(row.value(QStringLiteral("retry_count")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("last_error")).toString(), QStringLiteral("Invalid queued record payload for customer."));
        QCOMPARE(sync.lastSyncError(), QStringLiteral("Invalid queued record payload for customer."));
        QCOMPARE(pushes().first().value(QStringLiteral("records")).toArray().size(), 1);
    } else {
        const QJsonObject sent = pushes().first().value(QStringLiteral("records")).toArray().first().toObject();
        QCOMPARE(sent.value(QStringLiteral("operation")).toString(), QStringLiteral("delete"));
        QVERIFY(sent.value(QStringLiteral("payload")).isObject());
        QVERIFY(sent.value(QStringLiteral("payload")).toObject().isEmpty());
    }
}

void TestSyncPush::rowRewrittenDuringTheWaitIsSentAgain()
{
    queue(QStringLiteral("customer"), QStringLiteral("W-1"), customer(QStringLiteral("W-1")));
    const QString before = queue(QStringLiteral("customer"), QStringLiteral("W-2"), customer(QStringLiteral("W-2"), QStringLiteral("Old")));
    queue(QStringLiteral("customer"), QStringLiteral("W-3"), customer(QStringLiteral("W-3")));

    // Runs inside the push's wait for the first answer: the first turn of the loop inside
    // the nested loop of a request (the push also gives way between its own steps, and while
    // its page is read).
    QString after;
    const int level = QThread::currentThread()->loopLevel();
    QTimer rewrite;
    rewrite.setInterval(0);
    connect(&rewrite, &QTimer::timeout, this, [&] {
        if (!after.isEmpty() || QThread::currentThread()->loopLevel() <= level || OutboxPageRead::reading())
            return;
        after = queue(QStringLiteral("customer"), QStringLiteral("W-2"), customer(QStringLiteral("W-2"), QStringLiteral("New")));
        rewrite.stop();
    });
    rewrite.start();
    QVERIFY(SyncManager::instance().processPendingQueue());
    QVERIFY(!after.isEmpty());
    QVERIFY(after != before);

    const QList<QJsonObject> bodies = pushes();
    QCOMPARE(bodies.size(), 2);
    const QJsonArray second = bodies.at(1).value(QStringLiteral("records")).toArray();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().toObject().value(QStringLiteral("outbox_id")).toString(), after);
    QCOMPARE(outboxRow(after).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    for (const QJsonValue& v : serverState().value(QStringLiteral("records")).toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("record_id")).toString() == QLatin1String("W-2"))
            QCOMPARE(r.value(QStringLiteral("payload")).toObject().value(QStringLiteral("name")).toString(),
                     QStringLiteral("New"));
    }
}

void TestSyncPush::interruptedPageIsNotAppliedTwice()
{
    for (int i = 0; i < 150; ++i)
        queue(QStringLiteral("customer"), QStringLiteral("I-%1").arg(i), customer(QString::number(i)));
    const int appliedBefore = serverState().value(QStringLiteral("applied")).toInt();
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")},
                        {QStringLiteral("after"), 40},
                        {QStringLiteral("times"), 2}, // the network library resends once on its own
                        {QStringLiteral("path"), pushPath()}});

    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.processPendingQueue());
    m_standin.clearFaults();
    // The answer was lost, so nothing is marked, although the server kept 40 records.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id LIKE 'I-%' AND status='synced'")), 0);
    QCOMPARE(serverState().value(QStringLiteral("applied")).toInt() - appliedBefore, 40);

    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id LIKE 'I-%' AND status='synced'")), 150);
    QCOMPARE(serverState().value(QStringLiteral("applied")).toInt() - appliedBefore, 150);
    int held = 0;
    for (const QJsonValue& v : serverState().value(QStringLiteral("records")).toArray())
        held += v.toObject().value(QStringLiteral("record_id")).toString().startsWith(QLatin1String("I-")) ? 1 : 0;
    QCOMPARE(held, 150);
}

void TestSyncPush::acknowledgementOfUnknownIdsEndsThePush()
{
    const QString id = queue(QStringLiteral("customer"), QStringLiteral("U-1"), customer(QStringLiteral("U-1")));
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("path"), pushPath()},
                        {QStringLiteral("times"), -1},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("acked"),
                                                              QJsonArray{QJsonObject{{QStringLiteral("outbox_id"), QStringLiteral("ffffffffffffffffffffffffffffffff")}}}},
                                                             {QStringLiteral("conflicts"), QJsonArray()}}}});
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.processPendingQueue());
    QCOMPARE(sync.lastSyncError(), QStringLiteral("vEdizu Cloud acknowledged no queued records."));
    QCOMPARE(pushes().size(), 1);
    QCOMPARE(outboxRow(id).value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    QVERIFY(!sync.markRecordSynced(QStringLiteral("ffffffffffffffffffffffffffffffff")));
}

void TestSyncPush::invalidBusinessIdStopsThePush()
{
    queue(QStringLiteral("customer"), QStringLiteral("B-1"), customer(QStringLiteral("B-1")));
    SessionInfo::current().businessId = QStringLiteral("biz1");
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.processPendingQueue());
    QCOMPARE(sync.lastSyncError(), QStringLiteral("The active vEdizu business ID is invalid."));
    QVERIFY(pushes().isEmpty());
}

void TestSyncPush::missingMovementsAreQueuedBeforeAnAutomaticPush()
{
    const int main = DatabaseManager::instance().mainBranchId();
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('MV-ITEM', 'Cable', 'MV-SKU')")));
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='MV-ITEM'")).toInt();
    const auto addMovement = [&](const QString& syncId, int itemId) {
        exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                            "VALUES (?, 1, 'IN', ?, ?)"),
             {itemId, main, syncId.isEmpty() ? QVariant(QString()) : QVariant(syncId)});
    };
    const auto movementRows = [](const QString& syncId) {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement' "
                                    "AND record_id=? AND status IN ('pending','failed')"),
                     {syncId});
    };
    addMovement(QStringLiteral("mv-missing"), item);
    addMovement(QStringLiteral("mv-known"), item);
    addMovement(QStringLiteral("mv-conflict"), item);
    exec(QStringLiteral("INSERT INTO server_known_movements (firestore_id) VALUES ('mv-known')"));
    exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload, status) "
                        "VALUES ('c0000000000000000000000000000001', 'stock_movement', 'mv-conflict', 'upsert', ?, '{}', 'conflict')"),
         {business()});

    // Offline here (no business API token): the passes run, the push does not.
    ApiClient::instance().setToken(QString());
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.pushPendingOnly());
    QVERIFY(sync.lastSyncError().startsWith(QLatin1String("This device is signed in offline")));
    QCOMPARE(movementRows(QStringLiteral("mv-missing")), 1);
    QCOMPARE(movementRows(QStringLiteral("mv-known")), 0);
    QCOMPARE(movementRows(QStringLiteral("mv-conflict")), 0);

    // The next pass starts above every movement looked at so far.
    const auto mark = [] {
        return scalar(QStringLiteral("SELECT last_id FROM sync_scan_marks WHERE name='movements_missing'")).toLongLong();
    };
    const qint64 newestId = scalar(QStringLiteral("SELECT MAX(id) FROM stock_movements")).toLongLong();
    const qint64 missingId = scalar(QStringLiteral("SELECT id FROM stock_movements WHERE firestore_id='mv-missing'")).toLongLong();
    QCOMPARE(mark(), newestId);

    // A sent movement whose row is later dead-lettered or removed is missing again, even
    // though an earlier pass already looked past it.
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE record_type='stock_movement'"));
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(movementRows(QStringLiteral("mv-missing")), 0);
    exec(QStringLiteral("UPDATE sync_outbox SET status='dead' WHERE record_id='mv-missing'"));
    QCOMPARE(mark(), missingId - 1);
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(movementRows(QStringLiteral("mv-missing")), 1);
    QCOMPARE(mark(), newestId);
    exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_id='mv-missing'"));
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(movementRows(QStringLiteral("mv-missing")), 1);
    exec(QStringLiteral("DELETE FROM server_known_movements"));
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(movementRows(QStringLiteral("mv-known")), 1);
    QCOMPARE(movementRows(QStringLiteral("mv-conflict")), 0);

    // A movement written later, without a sync id, gets one and is queued.
    addMovement(QString(), item);
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE COALESCE(firestore_id,'')='' AND item_id>0")), 0);
    const QString newest = scalar(QStringLiteral("SELECT firestore_id FROM stock_movements ORDER BY id DESC LIMIT 1")).toString();
    QCOMPARE(movementRows(newest), 1);
}

void TestSyncPush::catalogueAndBranchProductsAreQueuedOnce()
{
    const SyncFixture::Business b = m_biz;
    exec(QStringLiteral("DELETE FROM settings WHERE key='product_sync_key_v2'"));
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('CAT-1', 'Fan', 'CAT-1')"));
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('CAT-2', 'Lamp', 'CAT-2')"));
    const int second = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='CAT-2'")).toInt();
    ApiClient::instance().setToken(QString());
    SyncManager& sync = SyncManager::instance();

    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'")).toString(), QStringLiteral("1"));
    const int products = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product'"));
    QVERIFY(products >= 2);
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='pending'")), 0);

    // Assigned to the non-main branch: queued at the next push, and once per run.
    exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"), {second, b.secondBranch});
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND record_id='CAT-2' "
                                  "AND status='pending'")),
             1);
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='pending'")), 0);
}

// The one-time re-key of the products goes a chunk a transaction with the event loop run
// between chunks, and a pass that stopped goes on from the last chunk it committed.
void TestSyncPush::productReKeyGivesWayAndResumes()
{
    exec(QStringLiteral("DELETE FROM settings WHERE key IN ('product_sync_key_v2','product_sync_key_v2_at')"));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<900) "
                                "INSERT INTO items (item_code, name, sku) SELECT 'RK-' || i, 'Cable ' || i, 'RK-' || i FROM n")));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    const int products = count(QStringLiteral("SELECT COUNT(*) FROM items"));
    const auto queued = [] {
        return count(QStringLiteral("SELECT COUNT(DISTINCT record_id) FROM sync_outbox WHERE record_type='product' "
                                    "AND status='pending'"));
    };
    const OfflinePush push = pushOffline();
    QVERIFY(!push.pushed);
    QVERIFY2(push.turns >= 2, qPrintable(QString::number(push.turns)));
    SyncManager& sync = SyncManager::instance();
    QCOMPARE(queued(), products);
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'")).toString(), QStringLiteral("1"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='product_sync_key_v2_at'")), 0);

    // Stopped after the chunk that ended at RK-600: the next pass sends the rest only.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    exec(QStringLiteral("DELETE FROM settings WHERE key='product_sync_key_v2'"));
    const qint64 place = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='RK-600'")).toLongLong();
    exec(QStringLiteral("INSERT INTO settings(key,value) VALUES('product_sync_key_v2_at',?)"), {QString::number(place)});
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(queued(), count(QStringLiteral("SELECT COUNT(*) FROM items WHERE id>?"), {place}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND record_id='RK-600'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND record_id='RK-601'")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'")).toString(), QStringLiteral("1"));
}

// Before a business's first upload its products have never gone up under any key: the
// upload sends them all under today's and marks the re-key done, so the push queues none.
void TestSyncPush::productReKeyWaitsForTheFirstUpload()
{
    exec(QStringLiteral("DELETE FROM settings WHERE key IN ('product_sync_key_v2','product_sync_key_v2_at')"));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
                                "INSERT INTO items (item_code, name, sku) SELECT 'FU-' || i, 'Cable ' || i, 'FU-' || i FROM n")));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    SyncMarkers::clear(SyncMarkers::kSeeded, business());
    ApiClient::instance().setToken(QString());
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'product_sync_key_v2%'")), 0);

    // Once the business went up, the re-key runs.
    SyncMarkers::set(SyncMarkers::kSeeded, business());
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT record_id) FROM sync_outbox WHERE record_type='product'")),
             count(QStringLiteral("SELECT COUNT(*) FROM items")));
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'")).toString(), QStringLiteral("1"));
}

// Many products just assigned to a non-main branch (an import there) are queued a slice a
// transaction, the event loop run between slices, each product once.
void TestSyncPush::branchAssignmentsGiveWay()
{
    const SyncFixture::Business b = m_biz;
    exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')"));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<900) "
                                "INSERT INTO items (item_code, name, sku) SELECT 'BA-' || i, 'Plug ' || i, 'BA-' || i FROM n")));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items "
                                "WHERE item_code LIKE 'BA-%'"),
                 {b.secondBranch}));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    const int assigned = count(QStringLiteral("SELECT COUNT(*) FROM items WHERE item_code LIKE 'BA-%'"));
    QCOMPARE(assigned, 900);
    const OfflinePush push = pushOffline();
    QVERIFY(!push.pushed);
    QVERIFY2(push.turns >= 2, qPrintable(QString::number(push.turns)));
    SyncManager& sync = SyncManager::instance();
    const QString queued = QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' "
                                          "AND record_id LIKE 'BA-%' AND status='pending'");
    QCOMPARE(count(queued), assigned);
    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='pending'")), 0);
}

// The passes before a push look for the products to send on the reader apart: each look-up
// of a product the server sent waited for the disk on the interface thread on a large file
// whose pages were out of memory. The main connection only writes what they found, and a
// product the server sent is still never sent from here.
void TestSyncPush::theProductPassesLookApart()
{
    const SyncFixture::Business b = m_biz;
    exec(QStringLiteral("DELETE FROM settings WHERE key IN ('product_sync_key_v2','product_sync_key_v2_at')"));
    SyncMarkers::set(SyncMarkers::kSeeded, business());
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6) "
                                "INSERT INTO items (item_code, name, sku) SELECT 'LA-' || i, 'Bulb ' || i, 'LA-' || i FROM n")));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items "
                                "WHERE item_code LIKE 'LA-%'"),
                 {b.secondBranch}));
    QSqlDatabase db = DatabaseManager::instance().database();
    for (const char* sent : {"LA-2", "LA-5"})
        ServerKnown::mark(db, QStringLiteral("product"), QLatin1String(sent));
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    std::atomic<int> apart{0};
    ReadApart::setAfterRead([&apart] { apart.fetch_add(1); });
    const auto unhook = qScopeGuard([] { ReadApart::setAfterRead({}); });
    StatementCounter seen(db);
    QVERIFY(seen.isAttached());
    QVERIFY(!pushOffline().pushed);
    // The re-key's chunks and the assignments' slices, each read apart at least once.
    QVERIFY2(apart.load() >= 2, qPrintable(QString::number(apart.load())));
    QCOMPARE(seen.count(QStringLiteral("sync_server_known")), 0);
    QCOMPARE(seen.count(QStringLiteral("COALESCE(b.is_main,0)=0 AND COALESCE(ib.item_id,0)>0")), 0);

    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'")).toString(),
             QStringLiteral("1"));
    QStringList queued;
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT DISTINCT record_id FROM sync_outbox WHERE record_type='product' "
                                  "AND record_id LIKE 'LA-%' AND status='pending' ORDER BY record_id")));
    while (q.next())
        queued << q.value(0).toString();
    QCOMPARE(queued,
             QStringList({QStringLiteral("LA-1"), QStringLiteral("LA-3"), QStringLiteral("LA-4"), QStringLiteral("LA-6")}));
}

// After a failed push the timer asks whether anything still waits: asked apart (and whether
// anything is to tidy first), with the same answer as on the main connection, and inside a
// transaction on the main connection with the rows it holds.
void TestSyncPush::whatWaitsIsAskedApart()
{
    const QString first = queue(QStringLiteral("customer"), QStringLiteral("W-1"), customer(QStringLiteral("W-1")));
    queue(QStringLiteral("customer"), QStringLiteral("W-2"), customer(QStringLiteral("W-2")));
    QSqlDatabase db = DatabaseManager::instance().database();
    std::atomic<int> apart{0};
    ReadApart::setAfterRead([&apart] { apart.fetch_add(1); });
    const auto unhook = qScopeGuard([] { ReadApart::setAfterRead({}); });
    SyncManager& sync = SyncManager::instance();
    // The file's old-style ids are looked for once, and marked.
    QCOMPARE(sync.pendingRecords(1).size(), 1);
    apart.store(0);
    QList<QVariantMap> waiting;
    {
        // Nothing to tidy either, which is asked apart too.
        StatementCounter seen(db);
        waiting = sync.pendingRecords(1);
        QCOMPARE(seen.count(QStringLiteral("sync_outbox")), 0);
        QCOMPARE(seen.count(QStringLiteral("outbox_long_ids_shortened")), 0);
    }
    QCOMPARE(apart.load(), 2);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.first().value(QStringLiteral("outbox_id")).toString(), first);
    QList<QVariantMap> here;
    QString error;
    QVERIFY2(OutboxPageRead::readOn(db, business(), 1, &here, &error), qPrintable(error));
    QCOMPARE(waiting, here);

    // A row queued before the business was known is still given it before it is read.
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET business_id='' WHERE outbox_id=?"), {first}));
    waiting = sync.pendingRecords(1);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.first().value(QStringLiteral("outbox_id")).toString(), first);
    QCOMPARE(scalar(QStringLiteral("SELECT business_id FROM sync_outbox WHERE outbox_id=?"), {first}).toString(), business());

    exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    const int apartBefore = apart.load();
    TransactionGuard tx(db, QStringLiteral("test_waiting"));
    QVERIFY(tx.isActive());
    queue(QStringLiteral("customer"), QStringLiteral("W-3"), customer(QStringLiteral("W-3")));
    waiting = sync.pendingRecords(5);
    QCOMPARE(apart.load(), apartBefore);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.first().value(QStringLiteral("record_id")).toString(), QStringLiteral("W-3"));
    tx.rollback();
}

// The push's passes give the event loop room between their chunks. A pull asked there (the
// periodic pull's timer) waits until the push is done instead of running inside it, and
// so does a second push.
void TestSyncPush::aPullAskedDuringThePushesPassesWaitsForThePush()
{
    exec(QStringLiteral("DELETE FROM settings WHERE key IN ('product_sync_key_v2','product_sync_key_v2_at')"));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<900) "
                                "INSERT INTO items (item_code, name, sku) SELECT 'PW-' || i, 'Cable ' || i, 'PW-' || i FROM n")));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    const auto reKeyed = [] {
        return scalar(QStringLiteral("SELECT value FROM settings WHERE key='product_sync_key_v2'")).toString()
            == QLatin1String("1");
    };
    SyncManager& sync = SyncManager::instance();
    QStringList pulls;
    sync.setPullPass([&](QString*) {
        pulls << (reKeyed() ? QStringLiteral("after the re-key") : QStringLiteral("inside the re-key"));
        return true;
    });
    const auto restore = qScopeGuard([&sync] { sync.installPullEngine(); });
    bool asked = false;
    bool nestedPush = true;
    QTimer beat;
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, this, [&] {
        if (asked || reKeyed())
            return;
        asked = true;
        QVERIFY(!sync.pullAllRemote());
        nestedPush = sync.pushPendingOnly();
    });
    beat.start();
    QVERIFY2(sync.pushPendingOnly(), qPrintable(sync.lastSyncError()));
    beat.stop();
    QVERIFY(asked);
    QVERIFY(!nestedPush);
    QVERIFY(pulls.isEmpty());
    // The pull asked meanwhile runs once the push has given the flag back.
    QTRY_COMPARE(pulls, QStringList{QStringLiteral("after the re-key")});
}

// A module pass with more to queue than a step's worth queues it over several steps of the
// push, with the event loop run between them, and all of it goes out with the same push.
void TestSyncPush::aPushGivesWayBetweenTheStepsOfItsPreamble()
{
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                                "INSERT INTO partner_due_payments (partner_type, partner_id, amount, payment_date, "
                                "branch_id) SELECT 'customer', 'PD-' || i, 10, '2026-01-12', ? FROM n"),
                 {m_biz.mainBranch}));
    const auto marked = [] { return count(QStringLiteral("SELECT COUNT(*) FROM extras_sync_pending")); };
    const auto queuedDues = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='partner_due_payments'"));
    };
    QVERIFY(marked() >= 600);
    // A turn of the loop while some of the dues are queued and others still only marked
    // falls between two steps of the pass: no request to the cloud is under way then.
    int between = 0;
    QTimer beat;
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, this, [&] {
        if (marked() > 0 && queuedDues() > 0)
            ++between;
    });
    beat.start();
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    beat.stop();
    QVERIFY(between >= 1);
    QCOMPARE(marked(), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='partner_due_payments' "
                                  "AND status='synced'")),
             600);
}

void TestSyncPush::businessSettingsNeverTravelToTheBusinessApi()
{
    const QString settings = queue(QStringLiteral("business_settings"), QStringLiteral("shop"), {{QStringLiteral("a"), 1}});
    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='failed', last_error='old' WHERE outbox_id=?"), {settings}));
    QVERIFY(SyncManager::instance().processPendingQueue());
    const QVariantMap row = outboxRow(settings);
    QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    QVERIFY(row.value(QStringLiteral("last_error")).isNull());
    QVERIFY(pushes().isEmpty());
}

// The branch adapter's pass runs before the upload: an assignment made meanwhile goes out
// in the same push, and only once.
void TestSyncPush::branchRecordsAreQueuedBeforeTheUpload()
{
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('BR-1', 'Fan', 'BR-1')"));
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='BR-1'")).toInt();
    exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) VALUES (?, ?, 5)"),
         {item, m_biz.secondBranch});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    const QString assignment = QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='item_branches' "
                                              "AND record_id='uuid-north|BR-1'");
    QCOMPARE(count(assignment + QStringLiteral(" AND status='synced'")), 1);
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(assignment), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='pending'")), 0);
}

void TestSyncPush::restoreHoldStopsThePushBeforeThePasses()
{
    exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('RH-1', 'Fan', 'RH-1')"));
    exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                        "SELECT id, 1, 'IN', ?, 'mv-held' FROM items WHERE item_code='RH-1'"),
         {m_biz.mainBranch});
    const QString waiting = queue(QStringLiteral("customer"), QStringLiteral("H-1"), customer(QStringLiteral("H-1")));
    RestoreHold::set(true);
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(sync.lastSyncError(), RestoreHold::message());
    QVERIFY(!sync.processPendingQueue());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='mv-held'")), 0);
    QCOMPARE(outboxRow(waiting).value(QStringLiteral("status")).toString(), QStringLiteral("pending"));

    RestoreHold::allowUpload() = true;
    QVERIFY2(sync.pushPendingOnly(), qPrintable(sync.lastSyncError()));
    RestoreHold::allowUpload() = false;
    QCOMPARE(outboxRow(waiting).value(QStringLiteral("status")).toString(), QStringLiteral("synced"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='mv-held' AND status='synced'")), 1);
    RestoreHold::set(false);
}

// The server gives a record type it has no rule for to the owner and admins alone, so a
// type this program sends without a rule there would refuse every other member's push of it.
// Every table the upload passes send, and every name the writers queue a record under,
// reaches the server under a name it has the rights of, on both back ends.
void TestSyncPush::everyTypeSentHasItsRightsOnTheServer()
{
    const QJsonArray types = m_standin.command(QStringLiteral("rights.types")).value(QStringLiteral("types")).toArray();
    QSet<QString> known;
    for (const QJsonValue& v : types)
        known.insert(v.toString());
    QVERIFY(known.size() > 100);

    QStringList sent;
    for (const SyncChangeJournal::Source& source : SyncChangeJournal::sources())
        sent << QLatin1String(source.table);
    // The names the writers queue under besides their tables' own.
    sent << QStringLiteral("customer") << QStringLiteral("supplier") << QStringLiteral("product")
         << QStringLiteral("category") << QStringLiteral("brand") << QStringLiteral("unit") << QStringLiteral("warranty")
         << QStringLiteral("job") << QStringLiteral("device") << QStringLiteral("technician") << QStringLiteral("sale")
         << QStringLiteral("purchase") << QStringLiteral("quotation") << QStringLiteral("sale_order")
         << QStringLiteral("purchase_order") << QStringLiteral("sale_return") << QStringLiteral("purchase_return")
         << QStringLiteral("stock_movement") << QStringLiteral("stock_transfers") << QStringLiteral("item_branches")
         << QStringLiteral("item_variants") << QStringLiteral("mfg_purchase") << QStringLiteral("mfg_purchase_payment")
         << QStringLiteral("settings") << QStringLiteral("branch_settings") << QStringLiteral("branch_roles")
         << QStringLiteral("business_settings") << QStringLiteral("hr_employee") << QStringLiteral("sync_deletions")
         // The module adapters' records and the expiry exchange, each under every name it is
         // queued or stored under.
         << QStringLiteral("loans") << QStringLiteral("asset_additional_costs") << QStringLiteral("warranty_registrations")
         << QStringLiteral("rma_extras") << QStringLiteral("partner_due_payments") << QStringLiteral("mfg_raw_materials")
         << QStringLiteral("mfg_recipes") << QStringLiteral("mfg_purchases") << QStringLiteral("mfg_productions")
         << QStringLiteral("mfg_ledger") << QStringLiteral("rst_floors") << QStringLiteral("rst_tables")
         << QStringLiteral("rst_orders") << QStringLiteral("rst_menu_recipe") << QStringLiteral("expiry_exchanges")
         << QStringLiteral("expiry_exchange") << QStringLiteral("purchases_order");
    sent << SyncSeeder::hrTables() << SyncSeeder::installmentTables();
    QStringList unknown;
    for (const QString& type : std::as_const(sent)) {
        for (const QString& name : {RecordTypeNames::apiRecordType(type), RecordTypeNames::documentStoreCollection(type)}) {
            if (!known.contains(name))
                unknown << QStringLiteral("%1 (sent as %2)").arg(name, type);
        }
    }
    unknown.removeDuplicates();
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1String(", "))));
}

namespace {

const QStringList kPushIndexes{
    QStringLiteral("idx_sync_outbox_record"),           QStringLiteral("idx_sync_outbox_waiting_record"),
    QStringLiteral("idx_sync_outbox_waiting_order"),    QStringLiteral("idx_sync_outbox_long_waiting_ids"),
    QStringLiteral("idx_sync_outbox_long_record_ids"),  QStringLiteral("idx_stock_movements_without_sync_id"),
};

int pushIndexesMade()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN ('%1')")
                     .arg(kPushIndexes.join(QStringLiteral("','"))));
}

// The file as an older program left it, and one too large to have them made at once.
bool withoutPushIndexesOnALargeFile()
{
    PushIndexBuild::setMadeAtOnceBelow(0);
    SyncManager::forgetPushSchema();
    for (const QString& name : kPushIndexes) {
        if (!exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(name)))
            return false;
    }
    return pushIndexesMade() == 0;
}

} // namespace

// On a large file without the push's indexes they are made on a thread of their own once
// the window shows; a push asked for meanwhile waits for them, the window's events going on,
// and then sends.
void TestSyncPush::aPushBeforeTheIndexesAreMadeWaitsForThem()
{
    QVERIFY(withoutPushIndexesOnALargeFile());
    PushIndexBuild& build = PushIndexBuild::instance();
    build.holdUntilShown();
    // The file opens: the queueing's own indexes are left to the run as well.
    QVERIFY(DatabaseManager::instance().ensureSyncTables());
    QVERIFY(SyncOutbox::ensureIndexes(DatabaseManager::instance().database()));
    QCOMPARE(pushIndexesMade(), 0);
    QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("IDX-C1"), customer(QStringLiteral("IDX-C1"))).isEmpty());
    QVERIFY(SyncManager::ensurePushIndexes());
    QVERIFY(!SyncManager::pushIndexesReady());
    QVERIFY(build.isPending());
    // The tables and triggers are made at once; only the indexes wait.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                  "('server_known_movements','sync_scan_marks','trg_stock_movement_sync_id_changed')")),
             3);
    QCOMPARE(pushIndexesMade(), 0);

    // The window shows while the push waits: nothing was sent before the indexes were made.
    int pushesAtShow = -1;
    int indexesAtShow = -1;
    QTimer::singleShot(0, [&] {
        pushesAtShow = int(pushes().size());
        indexesAtShow = pushIndexesMade();
        build.releaseHold();
    });
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pushPendingOnly(), qPrintable(sync.lastSyncError()));
    QCOMPARE(pushesAtShow, 0);
    QCOMPARE(indexesAtShow, 0);
    QCOMPARE(pushIndexesMade(), int(kPushIndexes.size()));
    QVERIFY(!build.isPending());
    QVERIFY(SyncManager::pushIndexesReady());
    QCOMPARE(pushes().size(), 1);
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("IDX-C1")), QStringLiteral("synced"));
}

// A run stopped after some of the indexes (the program closed or killed there) leaves
// those made; the next start's run makes the others and the push goes.
void TestSyncPush::indexesLeftHalfMadeAreFinishedByTheNextRun()
{
    QVERIFY(withoutPushIndexesOnALargeFile());
    PushIndexBuild& build = PushIndexBuild::instance();
    PushIndexBuild::setIndexWatch([](qint64 made) { return made < 2; });
    QVERIFY(SyncManager::ensurePushIndexes());
    QTRY_VERIFY(!build.isPending());
    QCOMPARE(pushIndexesMade(), 2);

    PushIndexBuild::setIndexWatch({});
    SyncManager::forgetPushSchema();
    QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("IDX-C2"), customer(QStringLiteral("IDX-C2"))).isEmpty());
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pushPendingOnly(), qPrintable(sync.lastSyncError()));
    QCOMPARE(pushIndexesMade(), int(kPushIndexes.size()));
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("IDX-C2")), QStringLiteral("synced"));
}

// A run that fails outright (here a table stands under an index's name, as a full disk
// refuses every statement) is not asked for again by each readiness check: the next run
// comes by itself after a wait, and the push says why it waits meanwhile.
void TestSyncPush::aFailedIndexRunWaitsBeforeTheNextAndThePushSaysWhy()
{
    QVERIFY(withoutPushIndexesOnALargeFile());
    PushIndexBuild::setFirstRetryMs(200);
    QVERIFY(exec(QStringLiteral("CREATE TABLE idx_sync_outbox_long_waiting_ids (x)")));
    PushIndexBuild& build = PushIndexBuild::instance();
    QSignalSpy runs(&build, &BackgroundFileRun::finished);
    QVERIFY(SyncManager::ensurePushIndexes());
    QTRY_COMPARE(runs.size(), 1);
    QCOMPARE(runs.at(0).at(0).toBool(), false);
    QVERIFY(build.isWaitingToRetry());
    QCOMPARE(build.failures(), 1);
    QVERIFY2(build.failure().contains(QLatin1String("idx_sync_outbox_long_waiting_ids")), qPrintable(build.failure()));

    // An upload job polls the readiness meanwhile: no run is asked for.
    for (int check = 0; check < 20; ++check)
        QVERIFY(!SyncManager::pushIndexesReady());
    QVERIFY(!build.isPending());
    QCOMPARE(runs.size(), 1);
    QVERIFY(!queue(QStringLiteral("customer"), QStringLiteral("IDX-C3"), customer(QStringLiteral("IDX-C3"))).isEmpty());
    SyncManager& sync = SyncManager::instance();
    QVERIFY(!sync.pushPendingOnly());
    QVERIFY2(sync.lastSyncError().contains(QLatin1String("could not be made"))
                 && sync.lastSyncError().contains(QLatin1String("idx_sync_outbox_long_waiting_ids"))
                 && sync.lastSyncError().contains(QLatin1String("tried again in")),
             qPrintable(sync.lastSyncError()));
    QVERIFY(pushes().isEmpty());

    // After its wait the run comes again unasked, fails again and waits longer.
    QTRY_COMPARE(runs.size(), 2);
    QCOMPARE(runs.at(1).at(0).toBool(), false);
    QCOMPARE(build.failures(), 2);
    QVERIFY(build.isWaitingToRetry());

    // Once the statement can go through, the next run makes them all and the push goes.
    QVERIFY(exec(QStringLiteral("DROP TABLE idx_sync_outbox_long_waiting_ids")));
    QTRY_COMPARE(runs.size(), 3);
    QCOMPARE(runs.at(2).at(0).toBool(), true);
    QCOMPARE(build.failures(), 0);
    QVERIFY(!build.isWaitingToRetry());
    QCOMPARE(pushIndexesMade(), int(kPushIndexes.size()));
    QVERIFY2(sync.pushPendingOnly(), qPrintable(sync.lastSyncError()));
    QCOMPARE(statusOf(QStringLiteral("customer"), QStringLiteral("IDX-C3")), QStringLiteral("synced"));
}

void TestSyncPush::theWaitAfterFailedRunsDoublesUpToALimit_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("first") << 1 << PushIndexBuild::kFirstRetryMs;
    QTest::newRow("second") << 2 << 2 * PushIndexBuild::kFirstRetryMs;
    QTest::newRow("fifth") << 5 << 16 * PushIndexBuild::kFirstRetryMs;
    QTest::newRow("eighth") << 8 << 128 * PushIndexBuild::kFirstRetryMs;
    QTest::newRow("ninth, at the limit") << 9 << PushIndexBuild::kLongestRetryMs;
    QTest::newRow("hundredth") << 100 << PushIndexBuild::kLongestRetryMs;
}

void TestSyncPush::theWaitAfterFailedRunsDoublesUpToALimit()
{
    QFETCH(int, failures);
    QFETCH(int, waitMs);
    QCOMPARE(PushIndexBuild::retryAfterMs(failures), waitMs);
}

// A file with many movements that have a sync id and no outbox row (and some without a sync
// id) gets each queued once, a slice a turn of the event loop, and its mark at the top; a
// pass stopped after a slice goes on from its mark.
void TestSyncPush::manyMissingMovementsAreQueuedOnceInSlices()
{
    const int main = DatabaseManager::instance().mainBranchId();
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('SL-ITEM', 'Cable', 'SL-SKU')")));
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='SL-ITEM'")).toInt();
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1800) "
                                "INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                                "SELECT ?, 1, 'IN', ?, CASE WHEN i % 10 = 0 THEN NULL ELSE 'mv-slice-' || i END FROM n"),
                 {item, main}));
    exec(QStringLiteral("DELETE FROM sync_scan_marks WHERE name='movements_missing'"));
    const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
    QCOMPARE(movements, 1800);
    const auto queued = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement'"));
    };
    ApiClient::instance().setToken(QString());
    SyncManager& sync = SyncManager::instance();
    // The most rows queued between two turns of the event loop.
    int most = 0;
    int seen = queued();
    int turns = 0;
    QTimer beat;
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, this, [&] {
        const int now = queued();
        most = std::max(most, now - seen);
        seen = now;
        ++turns;
    });
    beat.start();
    QVERIFY(!sync.pushPendingOnly());
    beat.stop();
    most = std::max(most, queued() - seen);
    QCOMPARE(queued(), movements);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT record_id) FROM sync_outbox WHERE record_type='stock_movement'")),
             movements);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE COALESCE(firestore_id,'')=''")), 0);
    QVERIFY2(most <= SyncPace::kMaxSlice, qPrintable(QString::number(most)));
    QVERIFY2(turns >= 3, qPrintable(QString::number(turns)));

    // Nothing is queued twice by the next pass (which looks again above the first movement
    // that was given its sync id), and the mark is then at the top.
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(queued(), movements);
    const qint64 top = scalar(QStringLiteral("SELECT MAX(id) FROM stock_movements")).toLongLong();
    QCOMPARE(scalar(QStringLiteral("SELECT last_id FROM sync_scan_marks WHERE name='movements_missing'")).toLongLong(),
             top);

    // Stopped after the slice that ended at the 1200th movement: the next pass queues the
    // rest only.
    exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_type='stock_movement'"));
    const qint64 place = scalar(QStringLiteral("SELECT id FROM stock_movements ORDER BY id LIMIT 1 OFFSET 1199")).toLongLong();
    exec(QStringLiteral("UPDATE sync_scan_marks SET last_id=? WHERE name='movements_missing'"), {place});
    QVERIFY(!sync.pushPendingOnly());
    QCOMPARE(queued(), count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE id>?"), {place}));
}

ORVANE_TEST_GUILESS_MAIN(TestSyncPush)
#include "tst_syncpush.moc"
