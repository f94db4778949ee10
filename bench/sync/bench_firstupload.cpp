// The first upload of a shop the cloud has never seen, against the loopback cloud stand-in.
//
// A file with `sales` sales (two lines each), `customers` customers and `items` products,
// none of them ever queued, is filled by raw SQL. Then the program's own first sync starts
// (SyncManager::syncNow: the cloud is empty, so the background upload job starts) and the
// event loop runs until the job reports its end. Meanwhile a 5 ms timer on the interface
// thread measures the longest time the event loop was held (the stall a user would feel),
// and one sale made through the data layer a few seconds in must be sent exactly once.
//
// Printed: the machine's own noise (the same timer for 5 s with nothing to do), the longest
// stall, the 99th percentile of the timer's gaps and the gaps over 100 ms, with the interface
// thread's own CPU time in them (a long gap with little of it was the machine, not the
// program), the largest write-ahead log, the records sent per second end to end and the
// program's own CPU time per record (the stand-in is another process), and, side by side in
// the same run, a plain push of as
// many new outbox rows as the upload sent (the push's own floor) and the pull-apply of new
// records another till sent into this file: customers alone, applied one at a time and
// written together in turn, then customers and sales with each fetched page applied in one
// transaction (the log checkpointed in the commits) and in slices (the log checkpointed on a
// thread of its own) in turn, each with the longest interface-thread stall it made (a 1 ms
// timer).
//
//   bench_firstupload [sales=1000000] [customers=5000] [items=2000]
//   BENCH_FIRSTUPLOAD_MAIN_READS=1 bench_firstupload ...   (documents read on the main connection)
//   BENCH_FIRSTUPLOAD_STATEMENTS=1 bench_firstupload ...   (each whole pull's costliest statements)
//   BENCH_FIRSTUPLOAD_NO_SALE_TRIGGERS=1 bench_firstupload ...   (the whole pulls without a sale's insert triggers)

#include "benchsupport.h"
#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pullframe.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include <vector>

namespace {

bool fillShop(int sales, int customers, int items)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const int branch = DatabaseManager::instance().mainBranchId();
    bool ok = Bench::exec(db, QStringLiteral("BEGIN"));
    ok = ok && Bench::fillCustomers(db, customers);
    ok = ok && Bench::exec(db, Bench::series(items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, sale_price, purchase_price, item_type) "
        "SELECT 'IT-' || i, 'Product ' || i, 'SKU-' || i, 10 + i % 90, 5 + i % 40, "
        "CASE WHEN i = 1 THEN 'Service' ELSE 'Product' END FROM n"));
    ok = ok && Bench::exec(db, Bench::series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, sale_date, subtotal, total, paid, branch_id, created_by) "
        "SELECT 'D-INV-' || printf('%08d', i), 'C' || (i % %1), 'Customer ' || (i % %1), "
        "datetime('2022-01-01', '+' || i || ' minutes'), 1 + i % 1000, 1 + i % 1000, 1 + i % 1000, %2, 'Cashier' FROM n")
                                   .arg(customers).arg(branch));
    ok = ok && Bench::exec(db, Bench::series(sales * 2) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
        "SELECT 'D-INV-' || printf('%08d', (i + 1) / 2), 1 + i % %1, 'Product ' || (1 + i % %1), 1, 10, 10 FROM n")
                                   .arg(items));
    ok = ok && Bench::exec(db, QStringLiteral("COMMIT"));
    // The fill is one large transaction: its log is moved into the file and emptied, so the
    // log measured later is the upload's own.
    ok = ok && Bench::exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return ok;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread: a gap of the interface thread in which it ran little was
// the machine's doing (another process had the core, or the disk), not the program's.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double walMegabytes()
{
    return QFileInfo(DatabaseManager::instance().databasePath() + QStringLiteral("-wal")).size() / 1048576.0;
}

// Counts the customers' search index writing a block of its data.
int countSearchBlockWrites(unsigned type, void* context, void*, void* text)
{
    if (type == SQLITE_TRACE_STMT && text && std::strstr(static_cast<const char*>(text), "REPLACE INTO")
        && std::strstr(static_cast<const char*>(text), "customers_search_data"))
        ++*static_cast<int*>(context);
    return 0;
}

// Per statement text: runs, time and virtual-machine steps (its triggers' steps included).
struct StatementCost
{
    qint64 runs = 0;
    qint64 ns = 0;
    qint64 steps = 0;
    qint64 fullScans = 0;
    qint64 autoIndexes = 0;
};
using StatementCosts = QHash<QByteArray, StatementCost>;

int profileStatements(unsigned type, void* context, void* statement, void* nanoseconds)
{
    if (type != SQLITE_TRACE_PROFILE)
        return 0;
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(stmt);
    QByteArray key = QByteArray(sql ? sql : "?").left(160);
    StatementCost& cost = (*static_cast<StatementCosts*>(context))[key];
    ++cost.runs;
    cost.ns += qint64(*static_cast<sqlite3_int64*>(nanoseconds));
    cost.steps += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
    cost.fullScans += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    cost.autoIndexes += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_AUTOINDEX, 1);
    return 0;
}

// The 15 costliest statements by time, with their virtual-machine steps (the same pull into
// a grown file: a statement whose steps grow from one pull to the next reads more as the
// file grows; its time alone moves with the machine's load).
void printStatementCosts(QTextStream& out, const StatementCosts& costs, int cacheMisses, double fileMb)
{
    QList<std::pair<QByteArray, StatementCost>> ranked;
    for (auto it = costs.cbegin(); it != costs.cend(); ++it)
        ranked.append({it.key(), it.value()});
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
    out << "  main connection: " << cacheMisses << " page cache misses, file " << QString::number(fileMb, 'f', 0)
        << " MB; its statements by time:\n";
    for (qsizetype i = 0; i < std::min<qsizetype>(15, ranked.size()); ++i) {
        const StatementCost& c = ranked.at(i).second;
        out << QStringLiteral("    %1 ms, %2 runs, %3 steps, %4 full-scan steps, %5 automatic index rows: ")
                   .arg(c.ns / 1e6, 0, 'f', 0)
                   .arg(c.runs)
                   .arg(c.steps)
                   .arg(c.fullScans)
                   .arg(c.autoIndexes)
            << QString::fromUtf8(ranked.at(i).first).simplified().left(110) << "\n";
    }
}

bool seedOutbox(const QString& business, int records)
{
    return SyncFixture::exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
               "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, device_id, "
               "payload, status, retry_count) SELECT lower(hex(randomblob(16))), 'customer', 'PUSH-'||i, 'upsert', ?, "
               "'device-A', '{\"customer_id\":\"PUSH-'||i||'\",\"name\":\"Customer '||i||'\",\"phone\":\"0171'||i||'\"}', "
               "'pending', 0 FROM n"),
           {records, business});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = Bench::countArgument(argc, argv, 1000000, 1);
    const int customers = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5000;
    const int items = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 2000;
    QTextStream out(stdout);
    if (!qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        Bench::quietLogging();

    CloudStandin standin{cloudStandinProgram()};
    if (!standin.start()) {
        out << "could not start the stand-in: " << standin.errorString() << "\n";
        return 1;
    }
    TestEnvironment env;
    // The session service publishes its session when it is first made: made first, so
    // the session written below stays.
    AuthManager::instance();
    if (SyncFixture::open(true).mainBranch <= 0 || !SyncManager::instance().initialize()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    ApiClient& api = ApiClient::instance();
    api.configure(standin.baseUrl(), 60000, QString());
    if (!api.registerAccount(QStringLiteral("Owner"), QStringLiteral("bench@upload.test"), QStringLiteral("password1"),
                             QStringLiteral("Bench Shop"), {})) {
        out << "could not register: " << api.lastError() << "\n";
        return 1;
    }
    const QString business = QString::number(api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong());
    SessionInfo::current().provider = QStringLiteral("php_api");
    SessionInfo::current().businessId = business;

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillShop(sales, customers, items)) {
        out << "could not fill the shop\n";
        return 1;
    }
    out << "Never-synced file: " << sales << " sales (" << 2 * sales << " lines), " << customers << " customers, "
        << items << " products; filled in " << QString::number(Bench::msSince(fillTimer) / 1000.0, 'f', 1) << " s\n";
    // BENCH_FIRSTUPLOAD_SAVE=<file> keeps a copy of the never-synced file (for a picture of
    // the Sync Center during a first upload, say).
    const QString saveTo = qEnvironmentVariable("BENCH_FIRSTUPLOAD_SAVE");
    if (!saveTo.isEmpty()) {
        QSqlQuery save(DatabaseManager::instance().database());
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(saveTo);
        out << "copy of the file " << (save.exec() ? "saved to " + saveTo : "not saved: " + save.lastError().text())
            << "\n";
    }
    out.flush();

    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    // BENCH_FIRSTUPLOAD_MAIN_READS=1: the job reads its documents on the main connection,
    // as it did before it had a reader of its own (to measure one against the other).
    const bool mainReads = qEnvironmentVariableIntValue("BENCH_FIRSTUPLOAD_MAIN_READS") == 1;
    job.setReadsApart(!mainReads);

    // The interface thread's heartbeat: every gap above the period is time the loop was held.
    std::vector<double> gaps;
    QElapsedTimer beat;
    QElapsedTimer wall;
    QTimer heart;
    heart.setInterval(5);
    // Where the longest stall fell: seconds into the upload and the records sent by then.
    double worstGap = 0;
    double worstAt = 0;
    double worstCpu = 0;
    qint64 worstSent = 0;
    // The interface thread's own CPU time within each gap: the longest of those is what the
    // program held the loop for, whatever the machine did meanwhile.
    std::vector<double> gapCpu;
    double beatCpu = threadCpuMs();
    double walPeak = 0;
    int walSampled = 0;
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const double gap = Bench::msSince(beat);
        const double cpuNow = threadCpuMs();
        const double cpu = cpuNow - beatCpu;
        gaps.push_back(gap);
        gapCpu.push_back(cpu);
        if (gap > worstGap) {
            worstGap = gap;
            worstCpu = cpu;
            worstAt = Bench::msSince(wall) / 1000.0;
            worstSent = SyncManager::instance().uploadJob().progress().sent;
        }
        if (++walSampled % 20 == 0)
            walPeak = std::max(walPeak, walMegabytes());
        beatCpu = cpuNow;
        beat.restart();
    });

    bool finished = false;
    bool finishedOk = false;
    QString message;
    QObject::connect(&job, &UploadJob::finished, [&](bool ok, bool, const QString& m) {
        finished = true;
        finishedOk = ok;
        message = m;
    });
    qint64 lastShown = 0;
    QObject::connect(&job, &UploadJob::progressChanged, [&] {
        const UploadJob::Progress p = job.progress();
        if (p.sent - lastShown >= 100000) {
            lastShown = p.sent;
            out << "  " << p.sent << " / " << p.toSend << " sent, " << p.secondsLeft << " s left\n";
            out.flush();
        }
    });

    // The machine's own noise: the same heartbeat for a few seconds with nothing to do.
    {
        std::vector<double> idle;
        QElapsedTimer idleBeat;
        QTimer idleHeart;
        idleHeart.setInterval(5);
        QObject::connect(&idleHeart, &QTimer::timeout, [&] {
            idle.push_back(Bench::msSince(idleBeat));
            idleBeat.restart();
        });
        QEventLoop idleLoop;
        QTimer::singleShot(5000, &idleLoop, &QEventLoop::quit);
        idleBeat.start();
        idleHeart.start();
        idleLoop.exec();
        idleHeart.stop();
        out << "Idle heartbeat for 5 s (the machine's noise): longest gap "
            << QString::number(Bench::percentile(idle, 1.0), 'f', 1) << " ms, 99th percentile "
            << QString::number(Bench::percentile(idle, 0.99), 'f', 1) << " ms\n";
        out.flush();
    }

    // One sale made while the upload runs, through the data layer's own writer.
    QString duringSale;
    QTimer::singleShot(3000, [&] {
        const QVariantMap line{{QStringLiteral("item_id"), 1}, {QStringLiteral("qty"), 1},
                               {QStringLiteral("unit_price"), 10.0}, {QStringLiteral("item_name"), QStringLiteral("Product 1")}};
        const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                 {QStringLiteral("subtotal"), 10.0}, {QStringLiteral("total"), 10.0},
                                 {QStringLiteral("paid"), 10.0}, {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        QString err;
        duringSale = DatabaseManager::instance().createSale(header, {line}, &err);
        if (duringSale.isEmpty())
            out << "  the sale during the upload failed: " << err << "\n";
    });

    const double cpuBefore = processCpuSeconds();
    const double uiCpuBefore = threadCpuMs();
    wall.start();
    beat.start();
    heart.start();
    const bool started = sync.syncNow();
    const double startMs = Bench::msSince(wall);
    if (!started && !job.isRunning()) {
        out << "the first upload did not start: " << sync.lastSyncError() << "\n";
        return 1;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    heart.stop();
    const double uploadMs = Bench::msSince(wall);
    const double uploadCpu = processCpuSeconds() - cpuBefore;
    const double uploadUiCpuMs = threadCpuMs() - uiCpuBefore;
    const qint64 sent = job.progress().sent;
    const int synced = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'"));
    {
        QSqlQuery st(DatabaseManager::instance().database());
        st.exec(QStringLiteral("SELECT status, record_type, business_id, COUNT(*) FROM sync_outbox GROUP BY 1, 2, 3"));
        while (st.next())
            out << "  outbox: " << st.value(0).toString() << " " << st.value(1).toString() << " business "
                << st.value(2).toString() << ": " << st.value(3).toLongLong() << "\n";
    }
    const int duringRows = duringSale.isEmpty() ? -1
        : SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                             {duringSale});
    const double uploadRate = sent / (uploadMs / 1000.0);
    out << "First upload: " << (finishedOk ? QStringLiteral("ok") : message) << "; " << sent << " records sent ("
        << synced << " outbox rows synced) in " << QString::number(uploadMs / 1000.0, 'f', 1) << " s = "
        << qRound64(uploadRate) << " records/s (goal >= 5000)\n";
    // The stand-in is another process: this is the program's own share of the work.
    out << "  the program's own CPU time: " << QString::number(uploadCpu, 'f', 1) << " s = "
        << qRound64(sent / std::max(0.001, uploadCpu)) << " records per CPU second\n";
    out << "  the interface thread's own CPU time: " << QString::number(uploadUiCpuMs / 1000.0, 'f', 1) << " s = "
        << QString::number(uploadUiCpuMs * 1000.0 / std::max<qint64>(1, sent), 'f', 1) << " us per record\n";
    out << "  syncNow returned after " << QString::number(startMs, 'f', 1) << " ms\n";
    out << "  longest interface-thread stall: " << QString::number(Bench::percentile(gaps, 1.0), 'f', 1)
        << " ms (goal <= 100), 99th percentile gap " << QString::number(Bench::percentile(gaps, 0.99), 'f', 1)
        << " ms over " << gaps.size() << " beats; the longest ended " << QString::number(worstAt, 'f', 1)
        << " s in, " << worstSent << " records sent by then; "
        << std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100.0; }) << " gaps over 100 ms\n";
    out << "  the interface thread's own CPU time in the longest gap: " << QString::number(worstCpu, 'f', 1)
        << " ms; longest CPU time within one gap " << QString::number(Bench::percentile(gapCpu, 1.0), 'f', 1)
        << " ms, 99th percentile " << QString::number(Bench::percentile(gapCpu, 0.99), 'f', 1) << " ms; "
        << std::count_if(gapCpu.begin(), gapCpu.end(), [](double c) { return c > 100.0; })
        << " gaps with over 100 ms of it\n";
    int restartsMissed = 0;
    out << "  write-ahead log: largest " << QString::number(walPeak, 'f', 1) << " MB while the job ran, "
        << QString::number(walMegabytes(), 'f', 1) << " MB at the end; started over " << job.logRestarts(&restartsMissed)
        << " times (" << restartsMissed << " tries missed)\n";
    int readAgain = 0;
    const int readApart = job.slicesReadApart(&readAgain);
    out << "  documents read " << (mainReads ? "on the main connection" : "on the job's own connection") << ": "
        << readApart << " slices read apart, " << readAgain << " read again after a change\n";
    out << "  sale made during the upload (" << (duringSale.isEmpty() ? QStringLiteral("not made") : duringSale)
        << "): " << duringRows << " outbox row(s), sent " << (duringRows == 1 ? "once" : "NOT once") << "\n";
    out.flush();

    // Side by side: the push alone of as many new rows (no queueing), the floor of the upload.
    const int pushRows = int(std::min<qint64>(sent, 200000));
    if (pushRows > 0 && seedOutbox(business, pushRows)) {
        QElapsedTimer t;
        t.start();
        const bool pushed = sync.processPendingQueue();
        const double ms = Bench::msSince(t);
        out << "Push of " << pushRows << " new outbox rows in pages of " << SyncManager::kPushPageRecords << ": "
            << (pushed ? QStringLiteral("ok") : sync.lastSyncError()) << ", "
            << qRound64(pushRows / (ms / 1000.0)) << " records/s\n";
    }

    // Side by side: the pull-apply of new records. Another till of the shop sends new
    // customers and sales (two lines each, on this file's products); this file pulls them
    // into its million sales. The feed's own records (the upload) are not read back. First
    // customers alone, a batch applied one at a time and one written together, twice in
    // turn (the file grows between them, so the order is reversed the second time); then the
    // whole pull (customers and sales) the same way.
    const int pulledSales = std::min(sales, 20000);
    const int pulledCustomers = std::max(1, pulledSales / 4);
    // Records of another till: `customers` customers named after `tag`, then `salesCount`
    // sales of them, in pages of 500.
    const auto serveOtherTill = [&](const QString& tag, int customersCount, int salesCount) {
        api.setDeviceUuid(QStringLiteral("bench-till-2"));
        bool served = true;
        for (int at = 0; served && at < customersCount + salesCount; at += 500) {
            QByteArray page = "[";
            for (int i = at; i < std::min(at + 500, customersCount + salesCount); ++i) {
                if (page.size() > 1)
                    page += ',';
                if (i < customersCount) {
                    page += QStringLiteral("{\"outbox_id\":\"%2-C-%1\",\"record_type\":\"customers\",\"record_id\":\"%2-C-%1\","
                                           "\"operation\":\"upsert\",\"payload\":{\"customer_id\":\"%2-C-%1\","
                                           "\"name\":\"Till two customer %1\",\"phone\":\"0199%1\"}}")
                                .arg(i)
                                .arg(tag)
                                .toUtf8();
                    continue;
                }
                const int n = i - customersCount;
                const int a = 1 + n % items;
                const int b = 1 + (n * 7) % items;
                page += QStringLiteral("{\"outbox_id\":\"%5-S-%1\",\"record_type\":\"sales\",\"record_id\":\"%5-INV-%1\","
                                       "\"operation\":\"upsert\",\"payload\":{\"sale_id\":\"%5-INV-%1\","
                                       "\"branch_code\":\"MAIN\",\"customer_id\":\"%5-C-%2\",\"customer_name\":"
                                       "\"Till two customer %2\",\"sale_date\":\"2026-12-01 10:00:00\",\"subtotal\":20,"
                                       "\"total\":20,\"paid\":20,\"lines\":[{\"sku\":\"SKU-%3\",\"item_name\":\"Product %3\","
                                       "\"qty\":1,\"unit_price\":10,\"line_total\":10},{\"sku\":\"SKU-%4\",\"item_name\":"
                                       "\"Product %4\",\"qty\":1,\"unit_price\":10,\"line_total\":10}]}}")
                            .arg(n)
                            .arg(n % std::max(1, customersCount))
                            .arg(a)
                            .arg(b)
                            .arg(tag)
                            .toUtf8();
            }
            page += ']';
            QList<QVariantMap> acks;
            QList<QVariantMap> conflicts;
            served = api.pushRecordsJson(business.toLongLong(), page, &acks, &conflicts);
        }
        api.setDeviceUuid(SessionInfo::current().deviceId);
        if (!served)
            out << "the other till's records could not be served: " << api.lastError() << "\n";
        return served;
    };
    {
        // Signed in as the owner of this device: the device that made the upload.
        const QString device = SessionInfo::current().deviceId;
        AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                           business, QStringLiteral("php_api"), false);
        SessionInfo::current().deviceId = device;
        SessionInfo::current().provider = QStringLiteral("php_api");
        SessionInfo::current().businessId = business;
    }
    // One pull of what was served; customers written together or one at a time, each
    // fetched page applied in one transaction or in slices. A 1 ms timer on the interface
    // thread measures the longest time the pull held the event loop.
    double pullStallMs = 0;
    double pullStallCpuMs = 0;
    double pullThreadCpuMs = 0;
    const auto timedPull = [&](bool customersTogether, int sliceRecords, double* ms, bool logApart = true) {
        sync.installPullEngine();
        PullApply::installCore();
        installPullAppliersDocuments();
        if (!customersTogether)
            PullFrame::setManyApplier(PullFrame::Applier::Customers, {});
        sync.setPullSliceRecords(sliceRecords);
        sync.setPullLogApart(logApart);
        std::vector<double> pullGaps;
        QElapsedTimer pullBeat;
        QTimer pullHeart;
        pullHeart.setInterval(1);
        pullHeart.setTimerType(Qt::PreciseTimer);
        QElapsedTimer t;
        double cpuAt = threadCpuMs();
        double worst = 0;
        double worstCpu = 0;
        const auto beat = [&] {
            const double gap = Bench::msSince(pullBeat);
            const double cpu = threadCpuMs();
            pullGaps.push_back(gap);
            if (gap > worst) {
                worst = gap;
                worstCpu = cpu - cpuAt;
            }
            cpuAt = cpu;
            pullBeat.restart();
        };
        QObject::connect(&pullHeart, &QTimer::timeout, beat);
        t.start();
        pullBeat.start();
        pullHeart.start();
        cpuAt = threadCpuMs();
        const double cpuBefore = cpuAt;
        const bool pulled = sync.pullAllRemote();
        beat();
        pullThreadCpuMs = threadCpuMs() - cpuBefore;
        pullHeart.stop();
        *ms = Bench::msSince(t);
        pullStallMs = Bench::percentile(pullGaps, 1.0);
        pullStallCpuMs = worstCpu;
        sync.setPullSliceRecords(0);
        sync.setPullLogApart(true);
        if (!pulled)
            out << "  pull failed: " << sync.lastSyncError() << "\n";
        return pulled;
    };
    const auto stallText = [&] {
        return QStringLiteral("longest interface-thread stall %1 ms (goal <= 100), %2 ms of it the interface "
                              "thread's own CPU time")
            .arg(pullStallMs, 0, 'f', 1)
            .arg(pullStallCpuMs, 0, 'f', 1);
    };
    const auto rate = [](int records, double ms) { return qRound64(records / (std::max(0.001, ms) / 1000.0)); };
    int customerBatch = 0;
    for (const bool together : {false, true, true, false}) {
        const QString tag = QStringLiteral("T2K%1").arg(++customerBatch);
        double ms = 0;
        if (!serveOtherTill(tag, pulledCustomers, 0))
            break;
        // The search index writes a block of its data at each flush (one a savepoint).
        // Its own statements run inside the caller's and are traced as "-- ..." lines.
        int blockWrites = 0;
        sqlite3* handle = PostingReads::sqliteHandle(DatabaseManager::instance().database());
        if (handle)
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &countSearchBlockWrites, &blockWrites);
        const bool pulledOk = timedPull(together, 0, &ms);
        if (handle)
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        if (!pulledOk)
            break;
        const int arrived = SyncFixture::count(
            QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id LIKE '%1-C-%'").arg(tag));
        out << "Pull-apply of " << pulledCustomers << " new customers alone, "
            << (together ? "written together:  " : "one at a time:     ") << arrived << " arrived, "
            << rate(pulledCustomers, ms) << " records/s (" << QString::number(ms, 'f', 0) << " ms), "
            << blockWrites << " search index block writes, " << stallText() << "\n";
    }
    // The whole pull as it was, each page applied in one transaction with the log checkpointed
    // by the connection every 32 MB, and as it is, in slices that follow their pace with the log
    // moved into the file on a thread of its own, in turn (the file grows between them, so
    // the order is reversed the second time).
    // BENCH_FIRSTUPLOAD_NO_SALE_TRIGGERS=1: the whole pulls run with the triggers that fire on
    // an insert into sales, their lines and their import marks dropped first (the kept sums,
    // the search and warranty entries they write are then not written), to show what a
    // pulled sale's kept figures cost against the rest of its apply. The file's figures are
    // wrong from then on: a measure only.
    if (qEnvironmentVariableIntValue("BENCH_FIRSTUPLOAD_NO_SALE_TRIGGERS") == 1) {
        QSqlDatabase db = DatabaseManager::instance().database();
        QSqlQuery names(db);
        QStringList dropped;
        if (names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN "
                                      "('sales', 'sale_lines', 'synced_sale_imports') AND sql LIKE '%INSERT ON%'")))
            while (names.next())
                dropped << names.value(0).toString();
        names.finish();
        for (const QString& name : std::as_const(dropped))
            Bench::exec(db, QStringLiteral("DROP TRIGGER \"%1\"").arg(name));
        out << "The whole pulls below run without the " << dropped.size()
            << " insert triggers of sales, their lines and import marks (a measure only)\n";
    }
    int wholeRun = 0;
    for (const bool sliced : {false, true, true, false}) {
        const QString tag = QStringLiteral("T2W%1").arg(++wholeRun);
        if (!serveOtherTill(tag, pulledCustomers, pulledSales))
            break;
        const int salesBefore = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales"));
        double ms = 0;
        const int slice = sliced ? 0 : SyncManager::kPullPageRecords;
        // BENCH_FIRSTUPLOAD_STATEMENTS=1: the main connection's statements of the pull by time.
        StatementCosts costs;
        sqlite3* traced = qEnvironmentVariableIntValue("BENCH_FIRSTUPLOAD_STATEMENTS") == 1
                              ? PostingReads::sqliteHandle(DatabaseManager::instance().database())
                              : nullptr;
        int cacheMisses = 0;
        int unused = 0;
        // The pages the pull's commits put in the log: what a record costs on disk grows
        // with the file, where a page of an index holds fewer of the records written together.
        sqlite3* writer = PostingReads::sqliteHandle(DatabaseManager::instance().database());
        int logPages = 0;
        // The pages the main connection read from the file (its cache's misses): more than it
        // wrote when its cache lost pages it needed again (another connection wrote the file,
        // the log was started over, or the cache was too small to keep them).
        int pagesRead = 0;
        if (writer) {
            sqlite3_db_status(writer, SQLITE_DBSTATUS_CACHE_WRITE, &unused, &unused, 1);
            if (!traced)
                sqlite3_db_status(writer, SQLITE_DBSTATUS_CACHE_MISS, &unused, &unused, 1);
        }
        if (traced) {
            sqlite3_db_status(traced, SQLITE_DBSTATUS_CACHE_MISS, &unused, &unused, 1);
            sqlite3_trace_v2(traced, SQLITE_TRACE_PROFILE, &profileStatements, &costs);
        }
        const bool pulled = timedPull(true, slice, &ms, sliced);
        if (traced) {
            sqlite3_trace_v2(traced, 0, nullptr, nullptr);
            sqlite3_db_status(traced, SQLITE_DBSTATUS_CACHE_MISS, &cacheMisses, &unused, 0);
        }
        if (writer) {
            sqlite3_db_status(writer, SQLITE_DBSTATUS_CACHE_WRITE, &logPages, &unused, 0);
            if (traced)
                pagesRead = cacheMisses;
            else
                sqlite3_db_status(writer, SQLITE_DBSTATUS_CACHE_MISS, &pagesRead, &unused, 0);
        }
        const int arrived = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales")) - salesBefore;
        const int records = pulledSales + pulledCustomers;
        out << "Pull-apply of " << records << " new records from another till (" << pulledCustomers
            << " customers written together, " << pulledSales << " sales of two lines) into this file, pages of "
            << SyncManager::kPullPageRecords << " applied "
            << (sliced ? QStringLiteral("in slices (%1 records at first, then as the pace allows), the log checkpointed "
                                        "apart").arg(SyncManager::kPullSliceRecords)
                       : QStringLiteral("in one transaction, the log checkpointed in the commits"))
            << ": "
            << (pulled ? QStringLiteral("ok") : sync.lastSyncError()) << ", " << arrived
            << " sales arrived, " << rate(records, ms) << " records/s (goal >= 5000), " << stallText()
            << "; the interface thread's own CPU time over the pull " << QString::number(pullThreadCpuMs, 'f', 0)
            << " ms = " << rate(records, pullThreadCpuMs) << " records per its CPU second; " << logPages
            << " pages written to the log, " << QString::number(double(logPages) / std::max(1, records), 'f', 1)
            << " per record; " << pagesRead << " pages read from the file ("
            << QString::number(double(pagesRead) / std::max(1, records), 'f', 1) << " per record)\n";
        if (traced)
            printStatementCosts(out, costs, cacheMisses,
                                QFileInfo(DatabaseManager::instance().databasePath()).size() / 1048576.0);
        out.flush();
    }
    out << "Ratio first upload / plain push: see the two records/s figures above\n";
    return finishedOk ? 0 : 1;
}
