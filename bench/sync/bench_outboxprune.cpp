// The clean-up of sent outbox rows at two outbox sizes: 10,000 and 1,000,000 rows sent
// long ago (plus 2,000 recent and waiting rows that stay). For each it prints the time of
// the whole pass on its thread, the longest a change queued on the interface thread
// meanwhile waited, and the rows left; first for the baseline of the same run (batches of
// 500 rows one after the other, as the clean-up ran before its batches were timed), then
// for the program's clean-up. Before the program's clean-up the same interface writes run
// for a while on the same file with nothing else writing (the floor the machine gives), and
// every write that waited long is laid beside what the clean-up and the file were doing:
// the clean-up's step, and each sync, disk read or held-back write of any thread meanwhile.
//
// The sent rows are those a sale sends (its own, its stock movement, its posting, its
// product), so the clean-up also keeps the mark of the records this device made as their
// rows go; BENCH_OUTBOXPRUNE_NO_MARK=1 runs it without that mark, for its cost.
//
//   bench_outboxprune [small] [large]

#include "benchsupport.h"
#include "data/postingreads.h"
#include "data/sqlitepagecache.h"
#include "iotimer.h"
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

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bench::msSince;

struct PruneStepAt
{
    std::int64_t us;
    OutboxPruner::Step step;
    int rows;
};

std::mutex g_stepMutex;
std::vector<PruneStepAt> g_steps;

void notePruneStepAt(OutboxPruner::Step step, int rows)
{
    IoTimer::nameThread('P');
    const std::int64_t now = IoTimer::nowUs();
    std::lock_guard lock(g_stepMutex);
    g_steps.push_back({now, step, rows});
}

std::vector<PruneStepAt> takeSteps()
{
    std::lock_guard lock(g_stepMutex);
    std::vector<PruneStepAt> out;
    out.swap(g_steps);
    return out;
}

const char* stepName(OutboxPruner::Step step)
{
    switch (step) {
    case OutboxPruner::Step::BatchBegun:
        return "batch took the lock";
    case OutboxPruner::Step::BatchDeleted:
        return "batch deleted";
    case OutboxPruner::Step::BatchCommitted:
        return "batch committed";
    case OutboxPruner::Step::BatchGaveWay:
        return "batch gave way";
    case OutboxPruner::Step::CheckpointBegun:
        return "checkpoint began";
    case OutboxPruner::Step::CheckpointDone:
        return "checkpoint done";
    case OutboxPruner::Step::FileSyncBegun:
        return "file sync began";
    case OutboxPruner::Step::FileSyncDone:
        return "file sync done";
    case OutboxPruner::Step::RestartBegun:
        return "restart checkpoint began";
    case OutboxPruner::Step::RestartDone:
        return "restart checkpoint done";
    }
    return "?";
}

// One interface write: when it began and ended, on the I/O timer's clock.
struct InterfaceWrite
{
    std::int64_t startUs;
    std::int64_t endUs;
    double ms() const { return (endUs - startUs) / 1000.0; }
};

struct WaitSummary
{
    double longest = 0, median = 0, p99 = 0;
};

WaitSummary summarise(const std::vector<InterfaceWrite>& writes)
{
    std::vector<double> ms;
    for (const InterfaceWrite& w : writes)
        ms.push_back(w.ms());
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    return {ms.back(), ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

QString fileName(char kind)
{
    return kind == 'd' ? QStringLiteral("file") : kind == 'w' ? QStringLiteral("log") : QStringLiteral("other");
}

QString threadName(char thread)
{
    switch (thread) {
    case 'M':
        return QStringLiteral("interface");
    case 'P':
        return QStringLiteral("clean-up");
    case 'B':
        return QStringLiteral("back-to-back");
    default:
        return QStringLiteral("other");
    }
}

QString opName(char op)
{
    switch (op) {
    case 'S':
        return QStringLiteral("sync");
    case 'R':
        return QStringLiteral("read");
    case 'W':
        return QStringLiteral("write");
    default:
        return QStringLiteral("truncate");
    }
}

// The syncs of each thread, and the slow reads and writes, of a run.
void printIo(QTextStream& out, const std::vector<IoTimer::Event>& events, const IoTimer::Totals& totals)
{
    out << "    file calls: " << totals.syncs << " syncs (" << QString::number(totals.syncUs / 1000.0, 'f', 0) << " ms), "
        << totals.reads << " reads (" << QString::number(totals.readUs / 1000.0, 'f', 0) << " ms), " << totals.writes
        << " writes (" << QString::number(totals.writeUs / 1000.0, 'f', 0) << " ms)\n";
    struct Line
    {
        int count = 0;
        double total = 0, longest = 0;
    };
    std::map<QString, Line> lines;
    for (const IoTimer::Event& e : events) {
        Line& l = lines[threadName(e.thread) + QLatin1Char(' ') + opName(e.op) + QStringLiteral(" of the ") + fileName(e.file)];
        const double ms = (e.endUs - e.startUs) / 1000.0;
        ++l.count;
        l.total += ms;
        l.longest = std::max(l.longest, ms);
    }
    for (const auto& [what, l] : lines)
        out << "    " << what << " over 1 ms: " << l.count << ", " << QString::number(l.total, 'f', 0) << " ms, longest "
            << QString::number(l.longest, 'f', 1) << " ms\n";
}

// The longest waits of a run, each with the clean-up's steps and the slow file calls of
// any thread that overlapped it.
void explainLongWaits(QTextStream& out, std::vector<InterfaceWrite> writes, const std::vector<PruneStepAt>& steps,
                      const std::vector<IoTimer::Event>& events, std::int64_t originUs, double overMs)
{
    std::sort(writes.begin(), writes.end(), [](const InterfaceWrite& a, const InterfaceWrite& b) { return a.ms() > b.ms(); });
    int shown = 0;
    for (const InterfaceWrite& w : writes) {
        if (w.ms() < overMs || shown == 6)
            break;
        ++shown;
        out << "    wait " << QString::number(w.ms(), 'f', 1) << " ms at " << QString::number((w.startUs - originUs) / 1e6, 'f', 3)
            << " s:";
        const PruneStepAt* before = nullptr;
        for (const PruneStepAt& s : steps) {
            if (s.us <= w.startUs)
                before = &s;
        }
        if (before)
            out << " clean-up " << QString::number((w.startUs - before->us) / 1000.0, 'f', 1) << " ms after '"
                << stepName(before->step) << "'";
        for (const PruneStepAt& s : steps) {
            if (s.us > w.startUs && s.us < w.endUs)
                out << "; +" << QString::number((s.us - w.startUs) / 1000.0, 'f', 1) << " " << stepName(s.step);
        }
        for (const IoTimer::Event& e : events) {
            if (e.endUs > w.startUs && e.startUs < w.endUs)
                out << "; " << threadName(e.thread) << " " << opName(e.op) << " of the " << fileName(e.file) << " "
                    << QString::number((e.endUs - e.startUs) / 1000.0, 'f', 1) << " ms at +"
                    << QString::number((e.startUs - w.startUs) / 1000.0, 'f', 1);
        }
        out << "\n";
    }
}


bool seed(int sent, int waiting)
{
    // A sale's records average about 800 bytes of payload.
    const QString payload = QStringLiteral("{\"note\":\"%1\"}").arg(QString(800, QLatin1Char('x')));
    // Each run starts from a file of its own size, not one a larger run left behind.
    return SyncFixture::exec(QStringLiteral("DELETE FROM sync_outbox")) && SyncFixture::exec(QStringLiteral("VACUUM"))
        && SyncFixture::exec(QStringLiteral(
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                 "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                 "payload, status, created_at, updated_at) SELECT lower(hex(randomblob(16))), "
                                 "CASE i % 4 WHEN 0 THEN 'sale' WHEN 1 THEN 'stock_movement' "
                                 "WHEN 2 THEN 'account_transactions' ELSE 'product' END, "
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
    // Both ahead of SQLite's start-up, as the data layer does at its first open.
    SqlitePageCache::install();
    IoTimer::install();
    IoTimer::nameThread('M');
    OutboxPruner::setObserver(&notePruneStepAt);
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
    if (qEnvironmentVariableIntValue("BENCH_OUTBOXPRUNE_NO_MARK") == 1)
        SyncFixture::exec(QStringLiteral("DROP TRIGGER IF EXISTS trg_sync_outbox_own_record_kept"));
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
    double floorLongest[2] = {0, 0};
    double walPeakMb = 0;
    // The same interface writes as during a pass: a change queued every few milliseconds.
    const auto queueChanges = [&](const std::function<bool()>& more, int* n) {
        std::vector<InterfaceWrite> writes;
        walPeakMb = 0;
        while (more()) {
            if (writes.size() % 50 == 0)
                walPeakMb = std::max(walPeakMb, QFileInfo(path + QStringLiteral("-wal")).size() / 1048576.0);
            InterfaceWrite w{IoTimer::nowUs(), 0};
            sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-%1").arg(++*n), QStringLiteral("upsert"),
                             QStringLiteral("biz-bench"), {{QStringLiteral("customer_id"), *n}});
            w.endUs = IoTimer::nowUs();
            writes.push_back(w);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return writes;
    };
    const auto waitLine = [](const WaitSummary& w) {
        return QStringLiteral("longest wait %1 ms (median %2 ms, 99th %3 ms)")
            .arg(QString::number(w.longest, 'f', 1), QString::number(w.median, 'f', 2), QString::number(w.p99, 'f', 1));
    };
    int n = 0;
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
            const int before = n;

            if (program == 1) {
                // The floor on this very file: the same writes for as long as the baseline's
                // pass took, with nothing else writing.
                IoTimer::take();
                IoTimer::takeTotals();
                QElapsedTimer floorClock;
                floorClock.start();
                const qint64 floorMs = std::max<qint64>(2000, qint64(passes[0][size]));
                const std::int64_t origin = IoTimer::nowUs();
                const std::vector<InterfaceWrite> writes =
                    queueChanges([&] { return floorClock.elapsed() < floorMs; }, &n);
                const WaitSummary floor = summarise(writes);
                floorLongest[size] = floor.longest;
                out << "no clean-up, same file (" << QString::number(sizeMb, 'f', 0) << " MB), "
                    << QString::number(floorMs / 1000.0, 'f', 1) << " s: " << writes.size() << " changes queued, "
                    << waitLine(floor) << "\n";
                const std::vector<IoTimer::Event> events = IoTimer::take();
                printIo(out, events, IoTimer::takeTotals());
                explainLongWaits(out, writes, {}, events, origin, 30.0);
                out.flush();
            }

            // The whole pass on its thread while the interface thread queues a change every
            // few milliseconds.
            IoTimer::take();
            IoTimer::takeTotals();
            IoTimer::takeLogStarts();
            IoTimer::takeRestartBlocks();
            takeSteps();
            QElapsedTimer pass;
            pass.start();
            const std::int64_t origin = IoTimer::nowUs();
            std::atomic_bool running{true};
            OutboxPruner pruner;
            std::unique_ptr<QThread> baseline;
            if (program == 1) {
                pruner.start(path);
            } else {
                baseline.reset(QThread::create([&] {
                    IoTimer::nameThread('B');
                    pruneBackToBack(path);
                    running = false;
                }));
                baseline->start();
            }
            const int queuedBefore = n;
            const std::vector<InterfaceWrite> writes =
                queueChanges([&] { return program == 1 ? pruner.isRunning() : running.load(); }, &n);
            if (baseline)
                baseline->wait();
            const double passMs = msSince(pass);
            passes[program][size] = passMs;
            const WaitSummary w = summarise(writes);
            longest[program][size] = w.longest;
            out << (program == 0 ? "baseline, 500 rows back to back: " : "program's clean-up: ") << sent
                << " sent rows older than " << OutboxPruner::kKeepDays << " days (" << QString::number(sizeMb, 'f', 0)
                << " MB file): pass " << QString::number(passMs / 1000.0, 'f', 2) << " s, "
                << QString::number(sent / (passMs / 1000.0), 'f', 0) << " rows/s; " << n - queuedBefore
                << " changes queued meanwhile, " << waitLine(w) << "; rows left "
                << SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) << " of "
                << sent + waiting + (n - before) << "\n";
            const std::vector<IoTimer::Event> events = IoTimer::take();
            printIo(out, events, IoTimer::takeTotals());
            // A statement of the main connection left unfinished keeps a read of the log open:
            // the log can be copied into the file but never started over, and grows.
            if (sqlite3* mainHandle = PostingReads::sqliteHandle(DatabaseManager::instance().database())) {
                for (sqlite3_stmt* st = sqlite3_next_stmt(mainHandle, nullptr); st; st = sqlite3_next_stmt(mainHandle, st)) {
                    if (sqlite3_stmt_busy(st))
                        out << "    unfinished statement of the interface's connection: " << sqlite3_sql(st) << "\n";
                }
            }
            out << "    log started over: " << IoTimer::takeLogStarts() << "; read marks: " << IoTimer::takeRestartBlocks()
                << "\n";
            const std::vector<PruneStepAt> steps = takeSteps();
            if (program == 1) {
                int batches = 0, gaveWay = 0, checkpoints = 0, whole = 0, restarts = 0;
                for (const PruneStepAt& s : steps) {
                    batches += s.step == OutboxPruner::Step::BatchCommitted;
                    gaveWay += s.step == OutboxPruner::Step::BatchGaveWay;
                    checkpoints += s.step == OutboxPruner::Step::CheckpointDone;
                    whole += s.step == OutboxPruner::Step::CheckpointDone && s.rows == 0;
                    restarts += s.step == OutboxPruner::Step::RestartDone;
                }
                out << "    " << batches << " batches committed, " << gaveWay << " gave way; " << checkpoints
                    << " checkpoints, " << whole << " of them copied the whole log, " << restarts
                    << " restart checkpoints; largest log "
                    << QString::number(walPeakMb, 'f', 1) << " MB\n";
            }
            explainLongWaits(out, writes, steps, events, origin, 30.0);
            out.flush();
        }
    }
    for (int program = 0; program < 2; ++program)
        out << (program == 0 ? "baseline" : "program's clean-up") << ": time per row removed, large / small: "
            << QString::number((passes[program][1] / large) / (passes[program][0] / small), 'f', 2)
            << "; longest interface wait at the large size " << QString::number(longest[program][1], 'f', 1) << " ms\n";
    out << "no clean-up on the same large file: longest interface wait " << QString::number(floorLongest[1], 'f', 1)
        << " ms\n";
    return 0;
}
