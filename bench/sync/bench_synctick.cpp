// What the sync timer's push costs the interface thread on a file whose pages are out of the
// page cache (after a backup wrote a large file, say).
//
// A file of `products` products, every one assigned to a second branch and all but one in a
// thousand sent by the server (a shop whose catalogue came from the cloud), and `outbox`
// acknowledged outbox rows. The log is moved into the file and the file's pages dropped from
// the page cache; then the timer's push of the first tick after the program started
// (pushPendingOnly with nobody signed in, so it stops before a page is sent: its passes look
// for products to send and queue the few the server lacks) runs with a 1 ms heartbeat on
// this thread, and after it the question a failed push asks (pendingRecords(1)) on the cold
// file again. Printed: each one's time, the longest gap of the loop, and the gaps over
// 100 ms. The first tick on the file is not measured: it also makes the branch records'
// first pass; a branch added after it has the measured tick look at every assignment again.
//
//   bench_synctick [products=100000] [outbox=200000]

#include "benchsupport.h"
#include "cloud/apiclient.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/serverknown.h"
#include "support/testenvironment.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Watched
{
    double ms = 0;
    double longestGapMs = 0;
    int gapsOver100 = 0;
};

// `work` run with a 1 ms heartbeat on this thread: its time and the gaps of the loop.
Watched watch(const std::function<void()>& work)
{
    std::vector<double> gaps;
    QElapsedTimer beat;
    QTimer heart;
    heart.setTimerType(Qt::PreciseTimer);
    heart.setInterval(1);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        gaps.push_back(Bench::msSince(beat));
        beat.restart();
    });
    QElapsedTimer t;
    t.start();
    beat.start();
    heart.start();
    work();
    gaps.push_back(Bench::msSince(beat));
    heart.stop();
    Watched w;
    w.ms = Bench::msSince(t);
    w.longestGapMs = Bench::percentile(gaps, 1.0);
    w.gapsOver100 = int(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100.0; }));
    return w;
}

QString described(const Watched& w)
{
    return QStringLiteral("%1 ms, longest gap of the loop %2 ms (goal <= 100), %3 gaps over 100 ms")
        .arg(w.ms, 0, 'f', 1)
        .arg(w.longestGapMs, 0, 'f', 1)
        .arg(w.gapsOver100);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int products = Bench::countArgument(argc, argv, 100000, 1000);
    const int outbox = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 200000;
    QTextStream out(stdout);
    TestEnvironment env;
    Bench::quietLogging();
    const SyncFixture::Business b = SyncFixture::open();
    if (b.secondBranch <= 0 || !SyncManager::instance().initialize()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    const QString business = QStringLiteral("777");
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business;
    SyncMarkers::set(SyncMarkers::kSeeded, business);
    // A server named and nobody signed in to it: the push stops after its passes, before a
    // page would be sent.
    ApiClient::instance().configure(QStringLiteral("http://127.0.0.1:9"), 1000, QString());
    QSqlDatabase db = DatabaseManager::instance().database();

    QElapsedTimer fill;
    fill.start();
    ServerKnown::mark(db, QStringLiteral("product"), QStringLiteral("made-the-list"));
    const bool filled =
        Bench::exec(db, QStringLiteral("BEGIN"))
        && Bench::exec(db, Bench::series(products)
                               + QStringLiteral(" INSERT INTO items (item_code, name, sku) SELECT 'TK-' || i, "
                                                "'Product ' || i, 'TK-' || i FROM n"))
        && Bench::exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items "
                                          "WHERE item_code LIKE 'TK-%'")
                               .arg(b.secondBranch))
        && Bench::exec(db, QStringLiteral("INSERT OR IGNORE INTO sync_server_known (record_type, record_id) "
                                          "SELECT 'product', item_code FROM items WHERE item_code LIKE 'TK-%' "
                                          "AND id % 1000 <> 0"))
        && Bench::exec(db, Bench::series(outbox)
                               + QStringLiteral(" INSERT INTO sync_outbox (outbox_id, record_type, record_id, "
                                                "operation, business_id, device_id, payload, status) SELECT "
                                                "lower(hex(randomblob(16))), 'customer', 'C-' || i, 'upsert', '%1', "
                                                "'device-A', '{\"customer_id\":\"C-' || i || '\"}', 'synced' FROM n")
                                     .arg(business))
        && Bench::exec(db, QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')"))
        && Bench::exec(db, QStringLiteral("COMMIT")) && Bench::exec(db, QStringLiteral("ANALYZE"));
    if (!filled) {
        out << "could not fill the file\n";
        return 1;
    }
    out << "filled " << products << " products assigned to a second branch (all but one in a thousand sent by "
        << "the server), " << outbox << " acknowledged outbox rows in " << Bench::msSince(fill) << " ms\n";
    SyncManager& sync = SyncManager::instance();

    // The first tick on the file also makes the branch records' first pass (every assignment
    // queued once); that is not the timer's every-day cost. A branch added then has the next
    // tick look at every assignment again, as the first tick after a start does.
    sync.pushPendingOnly();
    const int queued = SyncFixture::count(QStringLiteral("SELECT COUNT(DISTINCT record_id) FROM sync_outbox "
                                                         "WHERE record_type='product' AND status='pending'"));
    Bench::exec(db, QStringLiteral("DELETE FROM sync_outbox WHERE status='pending'"));
    Bench::exec(db, QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                   "VALUES ('biz1', 'uuid-south', 'South', 'SOUTH', 'Active', 0)"));
    if (!Bench::dropShopFilePages()) {
        out << "could not drop the file's pages\n";
        return 1;
    }
    bool pushed = true;
    // BENCH_SYNCTICK_PERF=<fifo>: "enable" and "disable" written there around the tick, for
    // `perf record --control fifo:<fifo> --delay=-1` to sample it alone.
    const QByteArray perfControl = qgetenv("BENCH_SYNCTICK_PERF");
    const auto tellPerf = [&perfControl](const char* word) {
        if (perfControl.isEmpty())
            return;
        const int fd = ::open(perfControl.constData(), O_WRONLY);
        if (fd >= 0) {
            (void)!::write(fd, word, std::strlen(word));
            ::close(fd);
        }
    };
    tellPerf("enable\n");
    const Watched tick = watch([&] { pushed = sync.pushPendingOnly(); });
    tellPerf("disable\n");
    out << "Timer's push, first tick after the start, cold file: " << described(tick) << "; the first tick queued "
        << queued << " products (" << (products / 1000) << " not sent by the server); the push "
        << (pushed ? QStringLiteral("went") : QStringLiteral("stopped before a page, as meant")) << "\n";

    // One row waits again, as after a push that failed.
    Bench::exec(db, QStringLiteral("UPDATE sync_outbox SET status='failed' WHERE id=(SELECT MAX(id) FROM sync_outbox)"));

    if (!Bench::dropShopFilePages()) {
        out << "could not drop the file's pages\n";
        return 1;
    }
    int waiting = 0;
    const Watched ask = watch([&] { waiting = int(sync.pendingRecords(1).size()); });
    out << "What waits after a failed push (pendingRecords(1)), cold file: " << described(ask) << "; " << waiting
        << " row\n";
    return 0;
}
