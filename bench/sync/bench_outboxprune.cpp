// The clean-up of sent outbox rows at two outbox sizes: 10,000 and 1,000,000 rows sent
// long ago (plus 2,000 recent and waiting rows that stay). For each it prints the time of
// the whole pass on its thread, the longest a change queued on the interface thread
// meanwhile waited, and the rows left.
//
//   bench_outboxprune [small] [large]

#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"
#include "sync/outboxpruner.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

bool seed(int sent, int waiting)
{
    // A sale's records average about 800 bytes of payload.
    const QString payload = QStringLiteral("{\"note\":\"%1\"}").arg(QString(800, QLatin1Char('x')));
    return SyncFixture::exec(QStringLiteral("DELETE FROM sync_outbox"))
        && SyncFixture::exec(QStringLiteral(
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                 "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                 "payload, status, created_at, updated_at) SELECT lower(hex(randomblob(16))), 'sale', "
                                 "'S-'||i, 'upsert', 'biz-bench', ?, 'synced', datetime('now','localtime','-90 days'), "
                                 "datetime('now','localtime','-90 days') FROM n"),
                             {sent, payload})
        && SyncFixture::exec(QStringLiteral(
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                 "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                 "payload, status) SELECT lower(hex(randomblob(16))), 'sale', 'R-'||i, 'upsert', "
                                 "'biz-bench', ?, CASE WHEN i % 2 = 0 THEN 'synced' ELSE 'pending' END FROM n"),
                             {waiting, payload});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int small = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int large = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000000;
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
    QTextStream out(stdout);

    TestEnvironment env;
    if (SyncFixture::open().mainBranch <= 0 || !SyncManager::instance().initialize()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    SessionInfo::current().businessId = QStringLiteral("biz-bench");
    const QString path = DatabaseManager::instance().databasePath();
    SyncManager& sync = SyncManager::instance();

    std::vector<double> passes;
    for (const int sent : {small, large}) {
        const int waiting = 2000;
        if (!seed(sent, waiting)) {
            out << "could not seed the outbox\n";
            return 1;
        }
        SyncFixture::exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const double sizeMb = QFileInfo(path).size() / 1048576.0;

        // The whole pass on its thread while the interface thread queues a change every few
        // milliseconds.
        std::vector<double> waits;
        QElapsedTimer pass;
        pass.start();
        OutboxPruner pruner;
        pruner.start(path);
        int n = 0;
        while (pruner.isRunning()) {
            QElapsedTimer w;
            w.start();
            sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-%1").arg(++n), QStringLiteral("upsert"),
                             QStringLiteral("biz-bench"), {{QStringLiteral("customer_id"), n}});
            waits.push_back(msSince(w));
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double passMs = msSince(pass);
        passes.push_back(passMs);
        std::sort(waits.begin(), waits.end());
        out << sent << " sent rows older than " << OutboxPruner::kKeepDays << " days (" << QString::number(sizeMb, 'f', 0)
            << " MB file): pass " << QString::number(passMs / 1000.0, 'f', 2) << " s, "
            << QString::number(sent / (passMs / 1000.0), 'f', 0) << " rows/s; "
            << n << " changes queued meanwhile, longest wait " << QString::number(waits.empty() ? 0 : waits.back(), 'f', 1)
            << " ms (median " << QString::number(waits.empty() ? 0 : waits[waits.size() / 2], 'f', 2) << " ms); "
            << "rows left " << SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) << " of "
            << sent + waiting + n << "\n";
        out.flush();
    }
    out << "time per row removed, large / small: "
        << QString::number((passes.at(1) / large) / (passes.at(0) / small), 'f', 2) << "\n";
    return 0;
}
