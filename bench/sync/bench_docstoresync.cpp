// A document-store Sync Now at two shop sizes, against the loopback stand-in: a small
// shop (500 customers, 500 sales, 100 deletion tombstones in the cloud) and a larger one
// (10,000 customers, 10,000 sales, 2,000 tombstones, one an hour). The first cycle uploads
// the whole business as the background job and then reads every tombstone; it is timed to
// its end, with its records sent per second and the longest time the event loop was held
// (a 5 ms timer's longest gap). Then one customer changes and the next cycle is timed: what
// it queues, uploads and reads back.
//
//   bench_docstoresync [small customers] [large customers]

#include "benchsupport.h"
#include "auth/authmanager.h"
#include "cloud/firebaseclient.h"
#include "data/settings/sessioninfo.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

using Bench::msSince;

const QString kBiz = QStringLiteral("bizBench");


struct Cycle
{
    double ms = 0;
    int queued = 0;
    int requests = 0;
    int sent = 0;
    double longestGapMs = 0;
};

Cycle timedCycle(CloudStandin& standin)
{
    const int before = SyncFixture::count(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox"));
    standin.clearJournal();
    SyncManager& sync = SyncManager::instance();
    Cycle c;
    QElapsedTimer beat;
    QTimer heart;
    heart.setInterval(5);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        c.longestGapMs = std::max(c.longestGapMs, msSince(beat));
        beat.restart();
    });
    QEventLoop settle;
    QObject::connect(&sync, &SyncManager::autoSyncFinished, &settle, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    beat.start();
    heart.start();
    sync.syncNow(); // the pull is not part of this build; the rest of the cycle runs
    // The gap the call itself held the loop for.
    c.longestGapMs = std::max(c.longestGapMs, msSince(beat));
    if (sync.isUploadJobRunning())
        settle.exec();
    heart.stop();
    c.ms = msSince(t);
    c.queued = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE id>?"), {before});
    c.requests = int(standin.journal().size());
    c.sent = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE id>? AND status='synced'"), {before});
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int small = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    const int large = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
    QTextStream out(stdout);

    CloudStandin standin{cloudStandinProgram()};
    if (!standin.start()) {
        out << "could not start the stand-in: " << standin.errorString() << "\n";
        return 1;
    }
    for (const int customers : {small, large}) {
        TestEnvironment env;
        useFirestoreStandin(standin);
        FirestoreTest::putDocument(standin, QStringLiteral("businesses/") + kBiz,
                                   {{QStringLiteral("owner_uid"), FirestoreTest::text(QStringLiteral("owner-1"))}});
        AuthManager::instance();
        if (SyncFixture::open().mainBranch <= 0 || !SyncManager::instance().initialize()) {
            out << "could not open the benchmark database\n";
            return 1;
        }
        SessionInfo& session = SessionInfo::current();
        session.provider = QStringLiteral("firebase");
        session.businessId = kBiz;
        FirebaseClient& fc = FirebaseClient::instance();
        fc.configure(FirestoreTest::kProject, QStringLiteral("bench-key"));
        fc.setAuthToken(FirestoreTest::idToken(QStringLiteral("owner-1"), 24 * 3600));
        fc.setLocalId(QStringLiteral("owner-1"));
        fc.setBusinessId(kBiz);

        const int sales = customers;
        const int tombstones = customers / 5;
        const int branch = DatabaseManager::instance().mainBranchId();
        bool ok = SyncFixture::exec(QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                      "INSERT INTO customers (customer_id, name, phone, updated_at) SELECT 'C-'||i, 'Customer '||i, "
                      "'017'||printf('%08d', i), '2024-01-01 10:00:00' FROM n"),
                                  {customers})
                  && SyncFixture::exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                         "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id, sale_date) SELECT "
                         "'D-INV-'||printf('%06d', i), 'C-'||(1 + i % 100), 100, 100, ?, '2024-01-01' FROM n"),
                                       {sales, branch})
                  && SyncFixture::exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('B-1', 'Item', 'B-1')"))
                  && SyncFixture::exec(QStringLiteral(
                         "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                         "SELECT sale_id, (SELECT id FROM items WHERE item_code='B-1'), 'Item', 1, 100, 100 FROM sales"));
        // One deletion an hour, the newest a week ago: a shop's deletions spread over its life.
        const QDateTime newest = QDateTime::currentDateTimeUtc().addDays(-7);
        for (int i = 1; ok && i <= tombstones; ++i) {
            const QString id = QStringLiteral("customers_X-%1_t").arg(i);
            ok = !FirestoreTest::putDocument(standin, QStringLiteral("businesses/%1/sync_deletions/%2").arg(kBiz, id),
                                             {{QStringLiteral("tombstone_id"), FirestoreTest::text(id)},
                                              {QStringLiteral("collection"), FirestoreTest::text(QStringLiteral("customers"))},
                                              {QStringLiteral("record_id"), FirestoreTest::text(QStringLiteral("X-%1").arg(i))},
                                              {QStringLiteral("business_id"), FirestoreTest::text(kBiz)},
                                              {QStringLiteral("deleted_at"),
                                               FirestoreTest::text(newest.addSecs(-3600LL * (i - 1))
                                                                       .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")))}})
                      .isEmpty();
        }
        if (!ok) {
            out << "could not fill the shop\n";
            return 1;
        }

        const Cycle first = timedCycle(standin);
        // A cycle uploads a few hundred rows at most; the rest are taken as sent, so the next
        // cycle's figures are its own work.
        SyncFixture::exec(QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE status IN ('pending','failed')"));
        SyncFixture::exec(QStringLiteral("UPDATE customers SET name='Changed' WHERE customer_id='C-1'"));
        const Cycle next = timedCycle(standin);
        out << customers << " customers, " << sales << " sales, " << tombstones << " tombstones: first cycle "
            << QString::number(first.ms / 1000.0, 'f', 2) << " s (" << first.queued << " records queued, "
            << first.sent << " sent = " << QString::number(first.sent * 1000.0 / std::max(1.0, first.ms), 'f', 0)
            << " records/s, " << first.requests << " requests, longest interface-thread stall "
            << QString::number(first.longestGapMs, 'f', 1) << " ms); next cycle after one change "
            << QString::number(next.ms, 'f', 1) << " ms (" << next.queued << " records queued, " << next.requests
            << " requests)\n";
        out.flush();
        DatabaseManager::instance().close();
    }
    return 0;
}
