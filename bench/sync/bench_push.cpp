// Throughput of the outbox push to the business API, against the loopback cloud stand-in,
// and the cost of the re-queue passes that run before every automatic push.
//
// First run: seeds `records` waiting outbox rows (customers with a small payload) and times
// one processPendingQueue(), which sends them as pages of 100 until the outbox is empty.
// The stand-in keeps its data in memory, so the figure is client work plus loopback HTTP
// plus the stand-in's own SQLite writes.
//
// Second run: seeds `movements` stock movements whose outbox rows were all sent long ago, and
// times pushPendingOnly()'s passes (offline session, so no network): the first pass reads
// every movement once, later ones only what is new; then one movement's row is
// dead-lettered and the next pass has to find it again.
//
// Third run: `cold` waiting rows with payloads of about a kilobyte, the file's pages put out
// of the page cache (as on a large shop whose outbox was written long ago): the longest the
// interface thread's event loop could not run during one processPendingQueue(), against the
// read of one page on the interface thread from the same cold file (what a push held the
// window for while it read its pages there).
//
//   bench_push [records] [movements] [cold]

#include "benchsupport.h"
#include "cloud/apiclient.h"
#include "data/settings/sessioninfo.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>


#include <algorithm>

namespace {

using Bench::msSince;

bool seedOutbox(const QString& business, int records)
{
    return SyncFixture::exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
               "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, device_id, "
               "payload, status, retry_count) SELECT lower(hex(randomblob(16))), 'customer', 'C-'||i, 'upsert', ?, "
               "'device-A', '{\"customer_id\":\"C-'||i||'\",\"name\":\"Customer '||i||'\",\"phone\":\"0171'||i||'\"}', "
               "'pending', 0 FROM n"),
           {records, business});
}

bool seedMovements(const QString& business, int movements)
{
    const int main = DatabaseManager::instance().mainBranchId();
    return SyncFixture::exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('BENCH-1', 'Cable', 'BENCH-1')"))
        && SyncFixture::exec(QStringLiteral(
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                 "INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                                 "SELECT (SELECT id FROM items WHERE item_code='BENCH-1'), 1, 'IN', ?, 'mv-'||i FROM n"),
                             {movements, main})
        && SyncFixture::exec(QStringLiteral(
                                 "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                 "payload, status) SELECT lower(hex(randomblob(16))), 'stock_movement', firestore_id, "
                                 "'upsert', ?, '{}', 'synced' FROM stock_movements WHERE firestore_id LIKE 'mv-%'"),
                             {business})
        && SyncFixture::exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')"));
}


bool seedLargeOutbox(const QString& business, int records, const QString& prefix)
{
    return SyncFixture::exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
               "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, device_id, "
               "payload, status, retry_count) SELECT lower(hex(randomblob(16))), 'customer', ?||i, 'upsert', ?, "
               "'device-A', '{\"customer_id\":\"'||?||i||'\",\"name\":\"Customer '||i||'\",\"note\":\"'||"
               "hex(randomblob(480))||'\"}', 'pending', 0 FROM n"),
           {records, prefix, business, prefix});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int movements = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 200000;
    const int cold = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 20000;
    QTextStream out(stdout);

    CloudStandin standin{cloudStandinProgram()};
    if (!standin.start()) {
        out << "could not start the stand-in: " << standin.errorString() << "\n";
        return 1;
    }
    TestEnvironment env;
    if (SyncFixture::open().mainBranch <= 0 || !SyncManager::instance().initialize()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    ApiClient& api = ApiClient::instance();
    api.configure(standin.baseUrl(), 60000, QString());
    if (!api.registerAccount(QStringLiteral("Owner"), QStringLiteral("bench@push.test"), QStringLiteral("password1"),
                             QStringLiteral("Bench Shop"), {})) {
        out << "could not register: " << api.lastError() << "\n";
        return 1;
    }
    const QString business = QString::number(api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong());
    SessionInfo::current().provider = QStringLiteral("php_api");
    SessionInfo::current().businessId = business;

    SyncManager& sync = SyncManager::instance();
    if (!seedOutbox(business, records)) {
        out << "could not seed the outbox\n";
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const bool ok = sync.processPendingQueue();
    const double pushMs = msSince(timer);
    const int synced = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status='synced'"));
    out << "Push of " << records << " outbox rows in pages of 100: " << (ok ? "ok" : sync.lastSyncError()) << ", "
        << synced << " synced in " << QString::number(pushMs / 1000.0, 'f', 2) << " s = "
        << qRound64(synced / (pushMs / 1000.0)) << " records/s\n";

    if (cold > 0) {
        // The push with its pages read from the cold file, a 1 ms heartbeat on this thread.
        if (!seedLargeOutbox(business, cold, QStringLiteral("COLD-A-")) || !Bench::dropShopFilePages()) {
            out << "could not make the cold outbox\n";
            return 1;
        }
        QElapsedTimer beat;
        double longestGapMs = 0;
        double lastBeatMs = 0;
        QTimer heart;
        heart.setTimerType(Qt::PreciseTimer);
        heart.setInterval(1);
        beat.start();
        QObject::connect(&heart, &QTimer::timeout, [&] {
            const double now = msSince(beat);
            longestGapMs = std::max(longestGapMs, now - lastBeatMs);
            lastBeatMs = now;
        });
        heart.start();
        QElapsedTimer t;
        t.start();
        const bool coldOk = sync.processPendingQueue();
        const double coldMs = msSince(t);
        heart.stop();
        // The push's own end is not a gap the loop saw.
        longestGapMs = std::max(longestGapMs, msSince(beat) - lastBeatMs);
        // The baseline: one page read on this thread from rows as cold.
        if (!seedLargeOutbox(business, SyncManager::kPushPageRecords, QStringLiteral("COLD-B-")) || !Bench::dropShopFilePages()) {
            out << "could not make the cold baseline\n";
            return 1;
        }
        QElapsedTimer r;
        r.start();
        const int baselineRows = int(sync.pendingRecords(SyncManager::kPushPageRecords).size());
        const double pageReadMs = msSince(r);
        out << "Push of " << cold << " cold outbox rows of about 1 KB: " << (coldOk ? "ok" : sync.lastSyncError())
            << " in " << QString::number(coldMs / 1000.0, 'f', 2) << " s, longest gap of the loop "
            << QString::number(longestGapMs, 'f', 1) << " ms\n"
            << "  baseline, one page of " << baselineRows << " cold rows read on this thread: "
            << QString::number(pageReadMs, 'f', 1) << " ms\n"
            << "  ratio longest gap / cold page read: " << QString::number(longestGapMs / std::max(0.1, pageReadMs), 'f', 2)
            << "\n";
        SyncFixture::exec(QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE record_id LIKE 'COLD-B-%'"));
    }

    if (movements <= 0)
        return 0;
    if (!seedMovements(business, movements)) {
        out << "could not seed the movements\n";
        return 1;
    }
    api.setToken(QString()); // offline: pushPendingOnly runs its passes and stops there
    out << "Re-queue passes before a push, " << movements << " movements already sent, outbox of "
        << SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) << " rows:\n";
    const auto pass = [&](const char* label) {
        QElapsedTimer t;
        t.start();
        sync.pushPendingOnly();
        out << "  " << label << ": " << QString::number(msSince(t), 'f', 2) << " ms, waiting movement rows "
            << SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement' "
                                                 "AND status='pending'"))
            << "\n";
    };
    pass("first pass (reads every movement once)");
    pass("second pass");
    pass("third pass");
    SyncFixture::exec(QStringLiteral("UPDATE sync_outbox SET status='dead' WHERE record_id=?"),
                      {QStringLiteral("mv-%1").arg(movements / 2)});
    pass("after one movement row was dead-lettered");
    pass("next pass");
    return 0;
}
