// The clean-up of sent outbox rows at two outbox sizes: 10,000 and 1,000,000 rows sent
// long ago (plus 2,000 recent and waiting rows that stay). For each it prints the time of
// the whole pass on its thread, the longest a change queued on the interface thread
// meanwhile waited, and the rows left; first for the baseline of the same run (batches of
// 500 rows one after the other, as the clean-up ran before its batches were timed), then
// for the program's clean-up.
//
//   bench_outboxprune [small] [large]

#include "benchsupport.h"
#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"
#include "sync/outboxpruner.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Bench::msSince;


bool seed(int sent, int waiting)
{
    // A sale's records average about 800 bytes of payload.
    const QString payload = QStringLiteral("{\"note\":\"%1\"}").arg(QString(800, QLatin1Char('x')));
    // Each run starts from a file of its own size, not one a larger run left behind.
    return SyncFixture::exec(QStringLiteral("DELETE FROM sync_outbox")) && SyncFixture::exec(QStringLiteral("VACUUM"))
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

// The baseline: fixed batches of 500 rows, each right after the last.
int pruneBackToBack(const QString& path)
{
    const QString name = QStringLiteral("bench_outboxprune_baseline");
    int removed = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
            q.exec(QStringLiteral("SELECT datetime('now','localtime','-30 days')"));
            const QString cut = q.next() ? q.value(0).toString() : QString();
            q.finish();
            for (;;) {
                QSqlQuery del(db);
                if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                    break;
                del.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE id IN (SELECT id FROM sync_outbox "
                                           "WHERE status='synced' AND created_at < ? AND updated_at < ? LIMIT 500)"));
                del.addBindValue(cut);
                del.addBindValue(cut);
                const bool ok = del.exec();
                const int n = ok ? del.numRowsAffected() : 0;
                q.exec(QStringLiteral("COMMIT"));
                removed += n;
                if (!ok || n < 500)
                    break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return removed;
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

    // The floor of the same run: how long a queued change waits with no clean-up running
    // (on a busy machine this is far from zero).
    {
        std::vector<double> waits;
        for (int n = 0; n < 500; ++n) {
            QElapsedTimer w;
            w.start();
            sync.queueRecord(QStringLiteral("customer"), QStringLiteral("Q-%1").arg(n), QStringLiteral("upsert"),
                             QStringLiteral("biz-bench"), {{QStringLiteral("customer_id"), n}});
            waits.push_back(msSince(w));
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::sort(waits.begin(), waits.end());
        out << "no clean-up running: " << waits.size() << " changes queued, longest wait "
            << QString::number(waits.back(), 'f', 1) << " ms (median " << QString::number(waits[waits.size() / 2], 'f', 2)
            << " ms, 99th " << QString::number(waits[waits.size() * 99 / 100], 'f', 1) << " ms)\n";
        out.flush();
    }

    // [baseline, program] x [small, large]
    double passes[2][2] = {{0, 0}, {0, 0}};
    double longest[2][2] = {{0, 0}, {0, 0}};
    for (int program = 0; program < 2; ++program) {
        for (int size = 0; size < 2; ++size) {
            const int sent = size == 0 ? small : large;
            const int waiting = 2000;
            if (!seed(sent, waiting)) {
                out << "could not seed the outbox\n";
                return 1;
            }
            SyncFixture::exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            const double sizeMb = QFileInfo(path).size() / 1048576.0;

            // The whole pass on its thread while the interface thread queues a change every
            // few milliseconds.
            std::vector<double> waits;
            QElapsedTimer pass;
            pass.start();
            std::atomic_bool running{true};
            OutboxPruner pruner;
            std::unique_ptr<QThread> baseline;
            if (program == 1) {
                pruner.start(path);
            } else {
                baseline.reset(QThread::create([&] {
                    pruneBackToBack(path);
                    running = false;
                }));
                baseline->start();
            }
            const auto busy = [&] { return program == 1 ? pruner.isRunning() : running.load(); };
            int n = 0;
            while (busy()) {
                QElapsedTimer w;
                w.start();
                sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-%1").arg(++n), QStringLiteral("upsert"),
                                 QStringLiteral("biz-bench"), {{QStringLiteral("customer_id"), n}});
                waits.push_back(msSince(w));
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (baseline)
                baseline->wait();
            const double passMs = msSince(pass);
            passes[program][size] = passMs;
            std::sort(waits.begin(), waits.end());
            longest[program][size] = waits.empty() ? 0 : waits.back();
            out << (program == 0 ? "baseline, 500 rows back to back: " : "program's clean-up: ") << sent
                << " sent rows older than " << OutboxPruner::kKeepDays << " days (" << QString::number(sizeMb, 'f', 0)
                << " MB file): pass " << QString::number(passMs / 1000.0, 'f', 2) << " s, "
                << QString::number(sent / (passMs / 1000.0), 'f', 0) << " rows/s; " << n
                << " changes queued meanwhile, longest wait " << QString::number(longest[program][size], 'f', 1)
                << " ms (median " << QString::number(waits.empty() ? 0 : waits[waits.size() / 2], 'f', 2) << " ms, 99th "
                << QString::number(waits.empty() ? 0 : waits[waits.size() * 99 / 100], 'f', 1) << " ms); "
                << "rows left " << SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) << " of "
                << sent + waiting + n << "\n";
            out.flush();
        }
    }
    for (int program = 0; program < 2; ++program)
        out << (program == 0 ? "baseline" : "program's clean-up") << ": time per row removed, large / small: "
            << QString::number((passes[program][1] / large) / (passes[program][0] / small), 'f', 2)
            << "; longest interface wait at the large size " << QString::number(longest[program][1], 'f', 1) << " ms\n";
    return 0;
}
