// The background upload job against the cloud stand-in: the first upload of a shop in
// slices with its progress, its resume after an interrupted run, a sale made while it
// runs, the cloud repair's Cancel, and the one-time passes a repair counts as done.

#include "auth/authmanager.h"
#include "data/mainwriterwait.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/pullapply.h"
#include "sync/readapart.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncpace.h"
#include "sync/uploadjob.h"
#include "syncfixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

constexpr int kUploadSales = 240;
constexpr int kUploadCustomers = 60;

} // namespace

class TestUploadJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstUploadSendsEverythingOnceWithProgress();
    void eachTableBeginsWithASmallSlice();
    void slicesGrowToWhatTheBudgetAllowsAndBackOffAfterAnOverrun_data();
    void slicesGrowToWhatTheBudgetAllowsAndBackOffAfterAnOverrun();
    void pullAfterTheFirstUploadReadsOnlyOtherDevicesRecords();
    void interruptedUploadResumesWhereItStopped();
    void saleMadeDuringTheUploadIsSentOnce();
    void tablesExtentsAreReadWhileTheWindowGoesOn();
    void productsWithoutABranchRowAreGivenOneARangeAStep();
    void uploadWaitsForAnotherWriterWithTheLoopRunning();
    void changesWhileTheJobReadsApartAreSentOnceAndCurrent();
    void productsAreReadApartAsTheItemWriterBuildsThem();
    void cancelledRepairLeavesWholeRecordsQueued();
    void repairWithUploadSendsItsPagesAsItQueues();
    void repairMarksOnlyThePassesItCovers_data();
    void repairMarksOnlyThePassesItCovers();
    void legacyIdsAreShortenedOnceForTheFile();

private:
    QString business() const { return QString::number(m_businessId); }
    void seedShop();
    // A cash sale of the shop's one service through the data layer's own writer.
    static QString makeCashSale(QString* error);
    // record type|record id of every record on the server, with how often it is there.
    QHash<QString, int> serverCounts();
    // Outbox rows per record, for every record queued more than once.
    QStringList outboxDuplicates();
    // include_own of every feed read the stand-in was asked for since its journal was cleared.
    QStringList feedReadsIncludeOwn();

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    int m_accounts = 0;
};

void TestUploadJob::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestUploadJob::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner%1@uploadjob.test").arg(++m_accounts),
                                 QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    m_standin.clearFaults();
    seedShop();
}

void TestUploadJob::cleanup()
{
    m_env.reset();
}

void TestUploadJob::seedShop()
{
    using SyncFixture::exec;
    const int branch = DatabaseManager::instance().mainBranchId();
    // A service: a sale of it needs no stock.
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku, item_type) VALUES ('IT-1', 'Cable', 'SKU-1', 'Service')")));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO customers (customer_id, name, phone) SELECT 'CUS-'||i, 'Customer '||i, "
                                "'0171'||i FROM n"),
                 {kUploadCustomers}));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO sales (sale_id, customer_name, total, paid, branch_id) "
                                "SELECT 'INV-'||i, 'Customer', 10, 10, ? FROM n"),
                 {kUploadSales, branch}));
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total) "
                                "SELECT sale_id, (SELECT id FROM items WHERE item_code='IT-1'), 1, 10, 10 FROM sales")));
}

QString TestUploadJob::makeCashSale(QString* error)
{
    const QVariantMap line{{QStringLiteral("item_id"), SyncFixture::scalar(QStringLiteral("SELECT id FROM items")).toInt()},
                           {QStringLiteral("item_name"), QStringLiteral("Cable")}, {QStringLiteral("qty"), 1},
                           {QStringLiteral("unit_price"), 10}, {QStringLiteral("line_total"), 10}};
    const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                             {QStringLiteral("subtotal"), 10}, {QStringLiteral("total"), 10},
                             {QStringLiteral("paid"), 10}, {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
    return DatabaseManager::instance().createSale(header, {line}, error);
}

QHash<QString, int> TestUploadJob::serverCounts()
{
    QHash<QString, int> counts;
    const QJsonArray all = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_businessId}})
                               .value(QStringLiteral("records"))
                               .toArray();
    for (const QJsonValue& v : all) {
        const QJsonObject o = v.toObject();
        ++counts[o.value(QStringLiteral("record_type")).toString() + QLatin1Char('|')
                 + o.value(QStringLiteral("record_id")).toString()];
    }
    return counts;
}

QStringList TestUploadJob::outboxDuplicates()
{
    QStringList twice;
    QSqlQuery q(DatabaseManager::instance().database());
    q.exec(QStringLiteral("SELECT record_type || '|' || record_id FROM sync_outbox GROUP BY record_type, record_id "
                          "HAVING COUNT(*) > 1"));
    while (q.next())
        twice << q.value(0).toString();
    return twice;
}

void TestUploadJob::firstUploadSendsEverythingOnceWithProgress()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(25);
    job.setPageRecords(50);
    QList<UploadJob::Progress> seen;
    // The main connection's automatic checkpoint while the job runs (the job's commits
    // must not copy the log into the file and wait for the disk).
    QSet<int> autoCheckpoint;
    const auto autoCheckpointNow = [] { return AutoCheckpointHold::pages(DatabaseManager::instance().database()); };
    const int autoCheckpointBefore = autoCheckpointNow();
    QVERIFY(autoCheckpointBefore > 0);
    QMetaObject::Connection watch = connect(&job, &UploadJob::progressChanged, this, [&] {
        seen << job.progress();
        if (job.isRunning())
            autoCheckpoint.insert(autoCheckpointNow());
    });
    QSignalSpy finished(&job, &UploadJob::finished);

    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    // syncNow only started the job: the work happens from the event loop.
    QVERIFY(job.isRunning());
    QVERIFY(sync.isSyncInFlight());
    QVERIFY(finished.wait(60000));
    disconnect(watch);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));

    // Many small steps, the count sent never going back and never past what there is to send.
    QVERIFY2(seen.size() > 10, qPrintable(QString::number(seen.size())));
    qint64 last = 0;
    for (const UploadJob::Progress& p : std::as_const(seen)) {
        QVERIFY(p.sent >= last);
        QVERIFY2(p.sent <= p.toSend, qPrintable(QStringLiteral("%1 > %2").arg(p.sent).arg(p.toSend)));
        last = p.sent;
    }
    const UploadJob::Progress end = job.progress();
    QCOMPARE(end.sent, end.toSend);
    QVERIFY(end.sent >= kUploadSales + kUploadCustomers + 1);

    const QHash<QString, int> server = serverCounts();
    for (int i = 1; i <= kUploadSales; ++i)
        QCOMPARE(server.value(QStringLiteral("sales|INV-%1").arg(i)), 1);
    for (int i = 1; i <= kUploadCustomers; ++i)
        QCOMPARE(server.value(QStringLiteral("customers|CUS-%1").arg(i)), 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    QVERIFY(SyncMarkers::isSet(SyncMarkers::kSeeded, business()));
    QVERIFY(!UploadJob::hasUnfinished(business()));
    // The sales were read on the job's own connection.
    QVERIFY(job.slicesReadApart() > 0);
    QTRY_VERIFY(!sync.isSyncInFlight());
    QCOMPARE(autoCheckpoint, QSet<int>{0});
    QCOMPARE(autoCheckpointNow(), autoCheckpointBefore);
}

// A product costs many times what a customer costs to queue: the products' first slice is a
// small one, however far the customers' slices grew before it, and each table's slices still
// grow from there.
void TestUploadJob::eachTableBeginsWithASmallSlice()
{
    using SyncFixture::exec;
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                                "INSERT INTO customers (customer_id, name, phone) SELECT 'MORE-'||i, 'Customer '||i, "
                                "'0181'||i FROM n")));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                                "INSERT INTO items (item_code, name, sku, item_type) SELECT 'PR-'||i, 'Product '||i, "
                                "'SKU-PR-'||i, 'Service' FROM n")));
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    const auto queuedOf = [](const char* type) {
        return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='%1'")
                                      .arg(QLatin1String(type)));
    };
    // The records of each type queued by each step that queued some.
    QList<int> customerSteps;
    QList<int> productSteps;
    int customers = 0;
    int products = 0;
    QMetaObject::Connection watch = connect(&job, &UploadJob::progressChanged, this, [&] {
        const int c = queuedOf("customer");
        const int p = queuedOf("product");
        if (c > customers)
            customerSteps << c - customers;
        if (p > products)
            productSteps << p - products;
        customers = c;
        products = p;
    });
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(finished.wait(120000));
    disconnect(watch);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QCOMPARE(queuedOf("customer"), kUploadCustomers + 2000);
    QCOMPARE(queuedOf("product"), 601);
    QVERIFY(!customerSteps.isEmpty() && !productSteps.isEmpty());
    const auto listed = [](const QList<int>& steps) {
        QStringList out;
        for (int n : steps)
            out << QString::number(n);
        return out.join(QLatin1Char(' '));
    };
    const QString seen = QStringLiteral("customers %1; products %2").arg(listed(customerSteps), listed(productSteps));
    QVERIFY2(customerSteps.first() <= SyncPace::kFirstPassSlice, qPrintable(seen));
    QVERIFY2(productSteps.first() <= SyncPace::kFirstPassSlice, qPrintable(seen));
    QVERIFY2(*std::max_element(customerSteps.cbegin(), customerSteps.cend()) > SyncPace::kFirstPassSlice,
             qPrintable(seen));
}

// A slice's size follows the time its records take: from the small first slice it grows to
// what fits a little under the budget (or to the ceiling for cheap records) within a few
// steps, never past the budget once there; a slice that overruns (cold pages, a busy disk)
// cuts the next one back under the budget, and the slices grow again after it.
void TestUploadJob::slicesGrowToWhatTheBudgetAllowsAndBackOffAfterAnOverrun_data()
{
    QTest::addColumn<double>("msPerRecord");
    QTest::addColumn<int>("budgetMs");
    QTest::addColumn<int>("settledAtLeast");
    QTest::newRow("customers: the ceiling") << 0.01 << int(SyncPace::kStepBudgetMs) << SyncPace::kMaxSlice;
    QTest::newRow("sales") << 0.2 << int(SyncPace::kStepBudgetMs) << 100;
    QTest::newRow("products") << 0.25 << int(SyncPace::kStepBudgetMs) << 80;
    QTest::newRow("costly records") << 1.5 << int(SyncPace::kStepBudgetMs) << 14;
    QTest::newRow("while a page waits") << 0.2 << int(SyncPace::kStepBudgetMs / 2) << 50;
}

void TestUploadJob::slicesGrowToWhatTheBudgetAllowsAndBackOffAfterAnOverrun()
{
    QFETCH(double, msPerRecord);
    QFETCH(int, budgetMs);
    QFETCH(int, settledAtLeast);
    const auto took = [msPerRecord](int records, double slower = 1.0) {
        return qint64(records * msPerRecord * slower);
    };
    int slice = SyncPace::kFirstPassSlice;
    QList<int> sizes{slice};
    for (int step = 0; step < 6; ++step) {
        SyncPace::adaptSlice(&slice, took(slice), budgetMs);
        sizes << slice;
    }
    const auto seen = [&sizes] {
        QStringList out;
        for (int n : std::as_const(sizes))
            out << QString::number(n);
        return out.join(QLatin1Char(' '));
    };
    QVERIFY2(slice >= settledAtLeast, qPrintable(seen()));
    QVERIFY2(slice <= SyncPace::kMaxSlice, qPrintable(seen()));
    QVERIFY2(took(slice) <= budgetMs, qPrintable(seen()));
    // Settled: the next slices stay as they are.
    const int settled = slice;
    SyncPace::adaptSlice(&slice, took(slice), budgetMs);
    QCOMPARE(slice, settled);

    // One slice four times as slow as the others (cold pages).
    SyncPace::adaptSlice(&slice, std::max<qint64>(budgetMs + 1, took(slice, 4.0)), budgetMs);
    sizes << slice;
    QVERIFY2(slice < settled || settled == SyncPace::kMinSlice, qPrintable(seen()));
    QVERIFY2(took(slice, 4.0) <= budgetMs || slice == SyncPace::kMinSlice, qPrintable(seen()));
    for (int step = 0; step < 4; ++step) {
        SyncPace::adaptSlice(&slice, took(slice), budgetMs);
        sizes << slice;
    }
    QVERIFY2(slice >= settledAtLeast, qPrintable(seen()));
}

QStringList TestUploadJob::feedReadsIncludeOwn()
{
    QStringList seen;
    for (const QJsonValue& v : m_standin.journal()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("method")).toString() != QLatin1String("GET"))
            continue;
        const QUrlQuery query(e.value(QStringLiteral("query")).toString());
        if (query.hasQueryItem(QStringLiteral("include_own")))
            seen << query.queryItemValue(QStringLiteral("include_own"));
    }
    return seen;
}

void TestUploadJob::pullAfterTheFirstUploadReadsOnlyOtherDevicesRecords()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QTRY_VERIFY(!sync.isSyncInFlight());

    // Meanwhile another till of the shop sends a customer.
    ApiClient& api = ApiClient::instance();
    api.setDeviceUuid(QStringLiteral("till-2"));
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    QVERIFY2(api.pushRecords(m_businessId,
                             {{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                               {QStringLiteral("record_type"), QStringLiteral("customers")},
                               {QStringLiteral("record_id"), QStringLiteral("CUS-TILL2")},
                               {QStringLiteral("operation"), QStringLiteral("upsert")},
                               {QStringLiteral("payload"),
                                QVariantMap{{QStringLiteral("customer_id"), QStringLiteral("CUS-TILL2")},
                                            {QStringLiteral("name"), QStringLiteral("From the other till")},
                                            {QStringLiteral("phone"), QStringLiteral("01999")}}}}},
                             &acks, &conflicts),
             qPrintable(api.lastError()));
    QCOMPARE(acks.size(), 1);

    // The feed holds this file's whole upload: the pull after it reads only the other
    // till's records, and from then on the feed is read whole again.
    // Signed in on this device, the one that made the upload.
    const QString device = SessionInfo::current().deviceId;
    api.setDeviceUuid(device);
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       business(), QStringLiteral("php_api"), false);
    SessionInfo::current().deviceId = device;
    SessionInfo::current().businessId = business();
    // Changed here without a record: a copy of the upload pulled back would undo it.
    QVERIFY(SyncFixture::exec(QStringLiteral("UPDATE customers SET name='Renamed here' WHERE customer_id='CUS-1'")));
    sync.installPullEngine();
    PullApply::installCore();
    m_standin.clearJournal();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QVERIFY(!feedReadsIncludeOwn().isEmpty());
    QCOMPARE(feedReadsIncludeOwn().join(QLatin1Char(',')), QStringList(feedReadsIncludeOwn().size(), QStringLiteral("0")).join(QLatin1Char(',')));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='CUS-TILL2'")), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='CUS-1' "
                                               "AND name='Renamed here'")),
             1);
    m_standin.clearJournal();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(feedReadsIncludeOwn(), QStringList(feedReadsIncludeOwn().size(), QStringLiteral("1")));
    QVERIFY(!feedReadsIncludeOwn().isEmpty());
}

void TestUploadJob::interruptedUploadResumesWhereItStopped()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    job.setPageRecords(40);
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY(sync.syncNow());
    // Stop once some records are out, as a quit would (the database closes).
    QTRY_VERIFY(job.progress().sent >= 40);
    job.pause();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!finished.first().at(0).toBool());
    QVERIFY(!job.isRunning());
    QVERIFY(!sync.isSyncInFlight());
    QVERIFY(UploadJob::hasUnfinished(business()));
    QVERIFY(!SyncMarkers::isSet(SyncMarkers::kSeeded, business()));
    const int sentBefore = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'"));
    QVERIFY(sentBefore > 0);

    // The next program run: its automatic push goes on with the job, not with a plain push.
    finished.clear();
    QVERIFY(sync.pushPendingOnly());
    QVERIFY(job.isRunning());
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    const QHash<QString, int> server = serverCounts();
    for (int i = 1; i <= kUploadSales; ++i)
        QCOMPARE(server.value(QStringLiteral("sales|INV-%1").arg(i)), 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    QVERIFY(SyncMarkers::isSet(SyncMarkers::kSeeded, business()));
    QVERIFY(!UploadJob::hasUnfinished(business()));
}

void TestUploadJob::saleMadeDuringTheUploadIsSentOnce()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    job.setPageRecords(40);
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY(sync.syncNow());
    QTRY_VERIFY(job.progress().sent > 0);
    QVERIFY(job.isRunning());

    QString err;
    const QString saleId = makeCashSale(&err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));

    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                                {saleId}),
             1);
    QCOMPARE(serverCounts().value(QStringLiteral("sales|") + saleId), 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
}

// A new job reads where each table ends; on a large file that waits for the disk, so it is
// read on a connection of its own while the loop goes on. A customer added meanwhile lies
// past the extents read: its own writer queued it, and it goes out once.
void TestUploadJob::tablesExtentsAreReadWhileTheWindowGoesOn()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    job.setPageRecords(40);
    const Qt::HANDLE interfaceThread = QThread::currentThreadId();
    std::atomic<bool> holding{false};
    std::atomic<bool> firstRead{true};
    std::atomic<bool> onInterfaceThread{false};
    std::atomic<bool> added{false};
    ReadApart::setAfterRead([&] {
        if (!firstRead.exchange(false))
            return;
        onInterfaceThread = QThread::currentThreadId() == interfaceThread;
        holding = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!added.load() && std::chrono::steady_clock::now() < until)
            QThread::msleep(1);
    });
    const auto unhook = qScopeGuard([] { ReadApart::setAfterRead({}); });
    QString customerId;
    QTimer add;
    add.setInterval(0);
    connect(&add, &QTimer::timeout, this, [&] {
        if (!holding.load() || added.load())
            return;
        customerId = DatabaseManager::instance().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-MEANWHILE")},
                                                              {QStringLiteral("name"), QStringLiteral("Meanwhile")},
                                                              {QStringLiteral("phone"), QStringLiteral("01799")}});
        added = true;
        add.stop();
    });
    add.start();
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(!firstRead.load());
    QVERIFY(!onInterfaceThread.load());
    QVERIFY(added.load());
    QVERIFY(!customerId.isEmpty());
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    const QHash<QString, int> server = serverCounts();
    QCOMPARE(server.value(QStringLiteral("customers|CUS-MEANWHILE")), 1);
    for (int i = 1; i <= kUploadSales; ++i)
        QCOMPARE(server.value(QStringLiteral("sales|INV-%1").arg(i)), 1);
    for (int i = 1; i <= kUploadCustomers; ++i)
        QCOMPARE(server.value(QStringLiteral("customers|CUS-%1").arg(i)), 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
}

// A never-synced shop whose products have no branch row (filled before branches were
// kept): the first upload gives them one a range of ids at a time, each range its own step
// with the window's events between, not all in one statement; every product ends with one
// row of its own prices and is sent once.
void TestUploadJob::productsWithoutABranchRowAreGivenOneARangeAStep()
{
    using SyncFixture::exec;
    constexpr int kProducts = 2500;
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO items (item_code, name, sku, item_type, sale_price, purchase_price) "
                                "SELECT 'BULK-'||i, 'Bulk '||i, 'BSKU-'||i, 'Service', i, i / 2.0 FROM n"),
                 {kProducts}));
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branches")));
    const auto assigned = [] {
        return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM item_branches ib JOIN items i ON i.id = "
                                                 "ib.item_id WHERE i.item_code LIKE 'BULK-%'"));
    };
    QCOMPARE(assigned(), 0);
    QList<int> seen;
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, this, [&] {
        const int now = assigned();
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
    });
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setPageRecords(500);
    QSignalSpy finished(&job, &UploadJob::finished);
    look.start();
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(finished.wait(60000));
    look.stop();
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QCOMPARE(assigned(), kProducts);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM items i WHERE NOT EXISTS (SELECT 1 FROM "
                                               "item_branches ib WHERE ib.item_id = i.id)")),
             0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM item_branches ib JOIN items i ON i.id = "
                                               "ib.item_id WHERE ib.sale_price = i.sale_price AND "
                                               "ib.purchase_price = i.purchase_price AND i.item_code LIKE 'BULK-%'")),
             kProducts);
    // Seen between the ranges: some products given, not yet all.
    bool between = false;
    for (int n : std::as_const(seen))
        between = between || (n > 0 && n < kProducts);
    QVERIFY2(between, qPrintable(QStringLiteral("counts seen: %1").arg(
                          [&] { QStringList l; for (int n : std::as_const(seen)) l << QString::number(n); return l.join(QLatin1Char(' ')); }())));
    const QHash<QString, int> server = serverCounts();
    int sent = 0;
    QSet<QString> types;
    for (auto it = server.cbegin(); it != server.cend(); ++it) {
        const QString type = it.key().section(QLatin1Char('|'), 0, 0);
        types << type;
        sent += type == QLatin1String("items") ? 1 : 0;
    }
    QVERIFY2(sent >= kProducts, qPrintable(QStringList(types.cbegin(), types.cend()).join(QLatin1Char(' '))));
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
}

// Another connection holds the file's write lock while the upload runs (the average cost
// rebuild on its own thread, say): the job waits for it with the event loop running, not in
// SQLite's wait on the interface thread, which holds the window until the lock comes free or
// the wait gives up (and the job with it). The lock is let go only from the event loop, once
// it has run for a while with the interface's writer marked as waiting; the upload then ends
// with every record sent once.
void TestUploadJob::uploadWaitsForAnotherWriterWithTheLoopRunning()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    job.setPageRecords(40);
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY(sync.syncNow());
    QTRY_VERIFY(job.queued() > 0);
    QVERIFY(job.isRunning());
    const int waitsBefore = job.writeLockWaits();
    const QString name = QStringLiteral("other_writer");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(DatabaseManager::instance().databasePath());
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        qint64 queuedWhileHeld = -1;
        // Turns of the loop while the job was seen waiting: a wait in SQLite's handler
        // would hold them all back.
        int turnsWhileWaiting = 0;
        bool released = false;
        // The writer's mark lasts a few milliseconds after each look: seen for longer than
        // that, the loop ran while the job kept waiting.
        QElapsedTimer waitingSeen;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (released)
                return;
            if (!MainWriterWait::waiting()) {
                waitingSeen.invalidate();
                turnsWhileWaiting = 0;
                return;
            }
            ++turnsWhileWaiting;
            if (!waitingSeen.isValid()) {
                waitingSeen.start();
                queuedWhileHeld = job.queued();
            } else if (waitingSeen.elapsed() >= 30 && turnsWhileWaiting >= 20) {
                // Nothing was queued while the lock was held elsewhere.
                if (job.queued() != queuedWhileHeld)
                    queuedWhileHeld = -2;
                released = hold.exec(QStringLiteral("COMMIT"));
            }
        });
        turn.start();
        QTRY_VERIFY_WITH_TIMEOUT(released || finished.size() > 0, 20000);
        turn.stop();
        if (!released)
            hold.exec(QStringLiteral("ROLLBACK"));
        QVERIFY(released);
        QVERIFY2(queuedWhileHeld >= 0, "the job queued while the lock was held elsewhere");
        hold.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    QVERIFY(job.writeLockWaits() > waitsBefore);
    QVERIFY(finished.size() > 0 || finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    const QHash<QString, int> server = serverCounts();
    for (int i = 1; i <= kUploadSales; ++i)
        QCOMPARE(server.value(QStringLiteral("sales|INV-%1").arg(i)), 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
}

void TestUploadJob::changesWhileTheJobReadsApartAreSentOnceAndCurrent()
{
    // Enough sales that the job is still walking them after its first slices.
    QVERIFY(SyncFixture::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                                             "INSERT INTO sales (sale_id, customer_name, total, paid, branch_id) "
                                             "SELECT 'INV-X'||i, 'Customer', 10, 10, ? FROM n"),
                              {DatabaseManager::instance().mainBranchId()}));
    const int allSales = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales"));
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    // Small pages: the job spends a while sending each slice of sales before it queues the next.
    job.setPageRecords(20);
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY(sync.syncNow());
    // The job's reader is at work on the sales. Without the event loop the job takes no
    // step, so the slice after the last one queued is read on the reader's own connection
    // and waits, read, to be queued.
    QTRY_VERIFY_WITH_TIMEOUT(job.slicesReadApart() > 0 && job.isReadingAhead(), 20000);
    QElapsedTimer reading;
    reading.start();
    while (!job.hasSliceReadAhead() && reading.elapsed() < 20000)
        QThread::yieldCurrentThread();
    QVERIFY(job.hasSliceReadAhead());
    const int queuedSales = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale'"));
    QVERIFY2(queuedSales < allSales - 200, qPrintable(QString::number(queuedSales)));

    // On the main connection meanwhile: every sale not queued yet changes (no outbox row of
    // its own: the job must send what the file holds now), and a new sale is made.
    QVERIFY(SyncFixture::exec(QStringLiteral("UPDATE sales SET customer_name='Changed meanwhile' WHERE sale_id NOT IN "
                                             "(SELECT record_id FROM sync_outbox WHERE record_type='sale')")));
    const int changed = allSales - queuedSales;
    QString err;
    const QString saleId = makeCashSale(&err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));

    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                                {saleId}),
             1);
    QCOMPARE(serverCounts().value(QStringLiteral("sales|") + saleId), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' "
                                               "AND payload LIKE '%Changed meanwhile%'")),
             changed);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale'")), allSales + 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    // The slice read before the change was read again on the main connection.
    int readAgain = 0;
    job.slicesReadApart(&readAgain);
    QVERIFY(readAgain > 0);
}

// The products' records are read on the job's own connection, as the item writer builds
// them on the main one (catalogue row, master names, branch prices, serials in stock); a
// product changed while its slice waits, read, goes out as it is now, and once.
void TestUploadJob::productsAreReadApartAsTheItemWriterBuildsThem()
{
    using SyncFixture::exec;
    constexpr int kProducts = 800;
    const int branch = DatabaseManager::instance().mainBranchId();
    // No documents: what is read apart is the products alone.
    QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines")));
    QVERIFY(exec(QStringLiteral("DELETE FROM sales")));
    QVERIFY(exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Cables')")));
    const int category = SyncFixture::scalar(QStringLiteral("SELECT id FROM categories WHERE name='Cables'")).toInt();
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO items (item_code, name, sku, item_type, category_id, sale_price, "
                                "purchase_price, track_serial) SELECT 'P-'||i, 'Product '||i, 'PSKU-'||i, 'Product', ?, "
                                "i, i / 2.0, CASE WHEN i = 7 THEN 1 ELSE 0 END FROM n"),
                 {kProducts, category}));
    const int tracked = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE item_code='P-7'")).toInt();
    QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                "(?, 'SN-A', 'In Stock', ?), (?, 'SN-B', 'Sold', ?), (?, 'SN-C', 'In Stock', ?)"),
                 {tracked, branch, tracked, branch, tracked, branch}));
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    job.setPageRecords(20);
    QSignalSpy finished(&job, &UploadJob::finished);
    QVERIFY(sync.syncNow());
    // A slice of products read apart and waiting to be queued (the job takes no step
    // without the event loop).
    QTRY_VERIFY_WITH_TIMEOUT(job.slicesReadApart() > 0 && job.isReadingAhead(), 20000);
    QElapsedTimer reading;
    reading.start();
    while (!job.hasSliceReadAhead() && reading.elapsed() < 20000)
        QThread::yieldCurrentThread();
    QVERIFY(job.hasSliceReadAhead());
    const auto queuedProducts = [] {
        return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' "
                                                 "AND record_id LIKE 'P-%'"));
    };
    const int queuedBefore = queuedProducts();
    QVERIFY2(queuedBefore < kProducts - 200, qPrintable(QString::number(queuedBefore)));
    QVERIFY(exec(QStringLiteral("UPDATE items SET name='Renamed meanwhile' WHERE item_code LIKE 'P-%' AND item_code "
                                "NOT IN (SELECT record_id FROM sync_outbox WHERE record_type='product')")));

    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QCOMPARE(queuedProducts(), kProducts);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' "
                                               "AND payload LIKE '%Renamed meanwhile%'")),
             kProducts - queuedBefore);
    const QHash<QString, int> server = serverCounts();
    for (int i = 1; i <= kProducts; i += 97)
        QCOMPARE(server.value(QStringLiteral("items|P-%1").arg(i)), 1);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    int readAgain = 0;
    QVERIFY(job.slicesReadApart(&readAgain) > 0);
    QVERIFY(readAgain > 0);

    // The records sent are those the item writer builds on the main connection now.
    // The first row of the product (the one sent), or its newest.
    const auto payloadOf = [](const QString& code, bool newest) {
        return QJsonDocument::fromJson(
                   SyncFixture::scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='product' AND "
                                                      "record_id=? ORDER BY id %1 LIMIT 1")
                                           .arg(newest ? QStringLiteral("DESC") : QStringLiteral("ASC")),
                                       {code})
                       .toString()
                       .toUtf8())
            .object();
    };
    for (const QString& code : {QStringLiteral("P-7"), QStringLiteral("P-1"), QStringLiteral("P-790")}) {
        const QJsonObject sent = payloadOf(code, false);
        QVERIFY2(!sent.isEmpty(), qPrintable(code));
        const int id = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE item_code=?"), {code}).toInt();
        QVERIFY(DatabaseManager::instance().queueItemForSync(id, business()));
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product' AND "
                                                   "record_id=?"),
                                    {code}),
                 2);
        QCOMPARE(sent, payloadOf(code, true));
    }
    const QJsonObject trackedRecord = payloadOf(QStringLiteral("P-7"), false);
    QCOMPARE(trackedRecord.value(QStringLiteral("serials")).toArray(), (QJsonArray{QStringLiteral("SN-A"), QStringLiteral("SN-C")}));
    QCOMPARE(trackedRecord.value(QStringLiteral("opening_qty")).toInt(), 2);
    QCOMPARE(trackedRecord.value(QStringLiteral("category_name")).toString(), QStringLiteral("Cables"));
    QCOMPARE(trackedRecord.value(QStringLiteral("branch_assignments")).toArray().size(), 1);
}

void TestUploadJob::cancelledRepairLeavesWholeRecordsQueued()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(10);
    QSignalSpy finished(&job, &UploadJob::finished);
    QString error;
    QVERIFY2(sync.startCloudRepair({QStringLiteral("sales")}, &error), qPrintable(error));
    QVERIFY(sync.isSyncInFlight());
    QTRY_VERIFY(job.queued() >= 10);
    job.cancel();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!finished.first().at(0).toBool());
    QVERIFY(finished.first().at(1).toBool());
    QVERIFY(!sync.isSyncInFlight());
    QVERIFY(!UploadJob::hasUnfinished(business()));

    // What was queued is whole and waits once per record; the rest was never touched.
    const int queued = SyncFixture::count(
        QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND status='pending'"));
    QCOMPARE(qint64(queued), job.queued());
    QVERIFY(queued > 0 && queued < kUploadSales);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
    QSqlQuery q(DatabaseManager::instance().database());
    QVERIFY(q.exec(QStringLiteral("SELECT record_id, payload FROM sync_outbox WHERE record_type='sale'")));
    while (q.next()) {
        const QJsonObject payload = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
        QCOMPARE(payload.value(QStringLiteral("sale_id")).toString(), q.value(0).toString());
        QCOMPARE(payload.value(QStringLiteral("lines")).toArray().size(), 1);
    }
    QVERIFY(!SyncMarkers::isSet(SyncMarkers::kOrderLinesRepair, business()));

    // A repair run to its end queues every sale once, whatever the cancelled one left.
    finished.clear();
    QVERIFY2(sync.startCloudRepair({QStringLiteral("sales")}, &error), qPrintable(error));
    QVERIFY(finished.wait(60000));
    QVERIFY(finished.first().at(0).toBool());
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND status='pending'")),
             kUploadSales);
    QVERIFY2(outboxDuplicates().isEmpty(), qPrintable(outboxDuplicates().join(QLatin1Char(' '))));
}

void TestUploadJob::repairWithUploadSendsItsPagesAsItQueues()
{
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(10);
    job.setPageRecords(50);
    QSignalSpy finished(&job, &UploadJob::finished);
    QString error;
    qint64 sentSeen = 0;
    QMetaObject::Connection watch = connect(&job, &UploadJob::progressChanged, this, [&] {
        if (job.isRunning())
            sentSeen = std::max(sentSeen, job.progress().sent);
    });
    QVERIFY2(sync.startCloudRepair({QStringLiteral("sales")}, &error, true), qPrintable(error));
    QVERIFY(finished.wait(60000));
    disconnect(watch);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QVERIFY2(sentSeen > 0, "pages went out while the job ran");
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'")), 0);
    const QHash<QString, int> server = serverCounts();
    for (int i = 1; i <= kUploadSales; ++i)
        QCOMPARE(server.value(QStringLiteral("sales|INV-%1").arg(i)), 1);
    QTRY_VERIFY(!sync.isSyncInFlight());
}

void TestUploadJob::repairMarksOnlyThePassesItCovers_data()
{
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QStringList>("done");
    const QString catalogue = QString::fromLatin1(SyncMarkers::kCatalogRepair);
    const QString accounts = QString::fromLatin1(SyncMarkers::kAccountRepair);
    const QString installments = QString::fromLatin1(SyncMarkers::kInstallmentRepair);
    const QString orderLines = QString::fromLatin1(SyncMarkers::kOrderLinesRepair);
    QTest::newRow("accounts") << QStringList{QStringLiteral("accounts")} << QStringList{accounts};
    QTest::newRow("customers") << QStringList{QStringLiteral("customers")} << QStringList{};
    QTest::newRow("full catalogue") << QStringList{QStringLiteral("full_catalog")} << QStringList{catalogue};
    QTest::newRow("catalogue by its parts")
        << QStringList{QStringLiteral("masters"), QStringLiteral("customers"), QStringLiteral("suppliers"),
                       QStringLiteral("products")}
        << QStringList{catalogue};
    QTest::newRow("installments and orders") << QStringList{QStringLiteral("installments"), QStringLiteral("orders")}
                                             << QStringList{installments, orderLines};
    QTest::newRow("everything") << QStringList{QStringLiteral("everything")}
                                << QStringList{catalogue, accounts, installments, orderLines};
}

void TestUploadJob::repairMarksOnlyThePassesItCovers()
{
    QFETCH(QStringList, modules);
    QFETCH(QStringList, done);
    SyncManager& sync = SyncManager::instance();
    QSignalSpy finished(&sync.uploadJob(), &UploadJob::finished);
    QString error;
    QVERIFY2(sync.startCloudRepair(modules, &error), qPrintable(error));
    QCOMPARE(sync.uploadJob().title(), QStringLiteral("Cloud repair"));
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    for (const char* pattern : {SyncMarkers::kCatalogRepair, SyncMarkers::kAccountRepair,
                                SyncMarkers::kInstallmentRepair, SyncMarkers::kOrderLinesRepair})
        QVERIFY2(SyncMarkers::isSet(pattern, business()) == done.contains(QLatin1String(pattern)), pattern);
}

void TestUploadJob::legacyIdsAreShortenedOnceForTheFile()
{
    // An older version's 36-character id: the business API takes 32 digits.
    const QString longId = QStringLiteral("0123456789abcdef-0123-4567-89ab-cdef01");
    QVERIFY(SyncFixture::exec(QStringLiteral(
        "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload, status) "
        "VALUES (?, 'customer', 'CUS-1', 'upsert', ?, '{\"customer_id\":\"CUS-1\",\"name\":\"Old\"}', 'pending')"),
        {longId, business()}));
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE LENGTH(outbox_id) > 32")), 0);
    QCOMPARE(serverCounts().value(QStringLiteral("customers|CUS-1")), 1);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT value FROM settings WHERE key='outbox_long_ids_shortened'")).toString(),
             QStringLiteral("1"));
}

ORVANE_TEST_GUILESS_MAIN(TestUploadJob)
#include "tst_uploadjob.moc"
