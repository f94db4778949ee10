#include "sync/outboxpruner.h"

#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/walcheckpointer.h"
#include "data/postingreads.h"
#include "data/writehold.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>

#include <utility>

namespace {

QString connectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("outbox_pruner_%1").arg(counter.fetchAndAddRelaxed(1));
}

// A batch that finds a write of the interface waiting once it has held the lock this long
// stops, undoes itself and lets the write in: no write waits much longer for the clean-up,
// whatever a batch costs on a loaded machine.
constexpr qint64 kPruneGiveWayAfterMs = 4;
constexpr int kPruneGaveWay = -2;

// The log's pages are moved into the file once it holds this many (32 MB of 4 KB pages), not
// after every batch: each checkpoint syncs the log and the file, and the interface's commits
// meanwhile wait on the same disk.
constexpr int kPruneCheckpointFrames = 8192;
// A log copied whole is started over by the next writer. While the interface writes often,
// its commits during the copy leave the log never quite whole, so it is never started over and
// grows by all the clean-up writes (gigabytes for a million rows). Once it holds this many
// pages (256 MB) the rest is copied with writes held back (a RESTART checkpoint), only while no
// write of the interface waits: that checkpoint syncs the file with the write lock held, which
// on a busy disk holds a write for 100 ms and more, so it stays the exception.
constexpr int kPruneRestartFrames = 8 * kPruneCheckpointFrames;

int pruneNoteLogFrames(void* context, sqlite3*, const char*, int frames)
{
    static_cast<std::atomic<int>*>(context)->store(frames, std::memory_order_relaxed);
    return SQLITE_OK;
}

std::atomic<OutboxPruner::Observer> g_pruneObserver{nullptr};

void notePruneStep(OutboxPruner::Step step, int rows = 0)
{
    if (const OutboxPruner::Observer observer = g_pruneObserver.load(std::memory_order_relaxed))
        observer(step, rows);
}

// Syncs the database file through SQLite's own file, outside any transaction: the only writes
// to the file are checkpoints' copies of pages already safe in the log, so an extra sync only
// puts them on disk sooner.
void syncDatabaseFile(sqlite3* handle)
{
    sqlite3_file* file = nullptr;
    if (!handle || sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return;
    notePruneStep(OutboxPruner::Step::FileSyncBegun);
    if (file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) != SQLITE_OK)
        qWarning() << "[SYNC OUTBOX] the database file could not be synced before the log starts over";
    notePruneStep(OutboxPruner::Step::FileSyncDone);
}

struct PruneGiveWay
{
    QElapsedTimer held;
    bool gaveWay = false;
};

int pruneGiveWayCheck(void* context)
{
    auto* watch = static_cast<PruneGiveWay*>(context);
    if (watch->held.elapsed() < kPruneGiveWayAfterMs || !MainWriterWait::waiting())
        return 0;
    watch->gaveWay = true;
    return 1;
}

// One batch in one write transaction. Removing a stock movement's row lowers the movement
// scans' marks (a trigger does, so that a movement whose row disappears is sent again); a
// row removed here was acknowledged, so the marks are put back as they were. A batch that
// gave way to the interface removed nothing (kPruneGaveWay).
int pruneBatch(QSqlDatabase& db, const QString& cutoff, int batchRows, bool haveMarks)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        qWarning() << "[SYNC OUTBOX] pruning could not start:" << q.lastError().text();
        return -1;
    }
    notePruneStep(OutboxPruner::Step::BatchBegun, batchRows);
    PruneGiveWay watch;
    watch.held.start();
    sqlite3* handle = PostingReads::sqliteHandle(db);
    if (handle)
        sqlite3_progress_handler(handle, 100, &pruneGiveWayCheck, &watch);
    const auto stopWatching = qScopeGuard([handle] {
        if (handle)
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    });
    QList<std::pair<QString, qlonglong>> marks;
    bool ok = true;
    if (haveMarks) {
        ok = q.exec(QStringLiteral("SELECT name, last_id FROM sync_scan_marks"));
        while (ok && q.next())
            marks.append({q.value(0).toString(), q.value(1).toLongLong()});
    }
    QSqlQuery del(db);
    // The status index is read in its (status, created_at) order: a row sent long after it
    // was queued stays until its acknowledgement too is old enough.
    ok = ok
        && del.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE id IN (SELECT id FROM sync_outbox "
                                      "WHERE status='synced' AND created_at < ? AND updated_at < ? LIMIT ?)"));
    del.addBindValue(cutoff);
    del.addBindValue(cutoff);
    del.addBindValue(batchRows);
    ok = ok && del.exec();
    const int removed = ok ? del.numRowsAffected() : 0;
    notePruneStep(OutboxPruner::Step::BatchDeleted, removed);
    QSqlQuery restore(db);
    ok = ok && restore.prepare(QStringLiteral("UPDATE sync_scan_marks SET last_id=? WHERE name=?"));
    for (int i = 0; ok && i < marks.size(); ++i) {
        restore.bindValue(0, marks.at(i).second);
        restore.bindValue(1, marks.at(i).first);
        ok = restore.exec();
    }
    if (watch.gaveWay) {
        q.exec(QStringLiteral("ROLLBACK"));
        notePruneStep(OutboxPruner::Step::BatchGaveWay);
        return kPruneGaveWay;
    }
    if (ok && q.exec(QStringLiteral("COMMIT"))) {
        notePruneStep(OutboxPruner::Step::BatchCommitted, removed);
        return removed;
    }
    qWarning() << "[SYNC OUTBOX] pruning failed:" << del.lastError().text() << restore.lastError().text()
               << q.lastError().text();
    q.exec(QStringLiteral("ROLLBACK"));
    return -1;
}

} // namespace

OutboxPruner::OutboxPruner(QObject* parent)
    : QObject(parent)
{
    // Nothing is removed while a backup is restored: a pass under way stops after its batch
    // (the next pass takes up the rest).
    WriteHold::addListener(this, [this](bool on) {
        if (on)
            stop();
    });
}

OutboxPruner::~OutboxPruner()
{
    stop();
}

int OutboxPruner::prune(const QString& databasePath, const QString& cutoff, int batchRows,
                        const std::atomic_bool* stop)
{
    batchRows = qMax(1, batchRows); // a batch of nothing would never end the loop
    const QString name = connectionName();
    int removed = 0;
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        ok = db.open();
        if (ok) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
            // A batch's commit does not wait for the disk: in a write-ahead log the default
            // (FULL) syncs the log in every commit, with the write lock still held, and that
            // sync was the interface's long waits (100-190 ms each on a busy disk). The log
            // is synced by the checkpoints below, which hold no write lock. A batch lost to
            // a power cut only leaves sent rows for the next pass to remove.
            q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            // The checkpoints are this pass's own, between batches (see
            // kPruneCheckpointFrames), never one inside a commit.
            std::atomic<int> logFrames{0};
            sqlite3* handle = PostingReads::sqliteHandle(db);
            if (handle)
                sqlite3_wal_hook(handle, &pruneNoteLogFrames, &logFrames);
            // The outbox id and record indexes are read at random places, one per row removed:
            // a page cache that holds them (a million sent rows keep about 100 MB of them)
            // keeps the cost of a row the same at any outbox size. It lives only as long as
            // this pass's own connection.
            q.exec(QStringLiteral("PRAGMA cache_size = -131072"));
            QString cut = cutoff;
            if (cut.isEmpty()) {
                ok = q.exec(QStringLiteral("SELECT datetime('now','localtime','-%1 days')").arg(kKeepDays)) && q.next();
                cut = ok ? q.value(0).toString() : QString();
            }
            ok = ok && q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_outbox'"));
            const bool haveOutbox = ok && q.next();
            ok = ok && q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_scan_marks'"));
            const bool haveMarks = ok && q.next();
            q.finish();
            // A batch holds the file's write lock for about kBatchBudgetMs at most: the rows
            // of a batch follow what the last one cost. After a batch the pass rests long
            // enough that a write of the program that waited meanwhile wakes and takes the
            // lock before the next batch (SQLite's busy handler sleeps 1, 2, 5, 10, 15 ms...,
            // so a waiter's next wake is at most about half the batch's time away, plus a
            // few milliseconds), instead of finding it taken again.
            int rows = qMin(batchRows, kFirstBatchRows);
            const auto checkpoint = [&db] {
                notePruneStep(Step::CheckpointBegun);
                QSqlQuery passive(db);
                // The pages it could not copy yet (a reader still uses them) are reported.
                const bool done = passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && passive.next();
                const int left = done ? passive.value(1).toInt() - passive.value(2).toInt() : -1;
                passive.finish();
                notePruneStep(Step::CheckpointDone, left);
            };
            QElapsedTimer clock;
            while (ok && haveOutbox && !(stop && stop->load())) {
                clock.start();
                const int batch = pruneBatch(db, cut, rows, haveMarks);
                const qint64 heldMs = clock.elapsed();
                if (batch == kPruneGaveWay) {
                    // The write that waited takes the lock in the rest; the next batch is
                    // smaller, so it ends sooner.
                    rows = qMax(kMinBatchRows, rows / 2);
                    QThread::msleep(kMinRestMs);
                    continue;
                }
                if (batch < 0) {
                    ok = false;
                    break;
                }
                removed += batch;
                if (batch < rows)
                    break;
                // The log goes into the file here, on this thread, between two batches: left
                // to grow, it would make the program's first commit after the pass run the
                // checkpoint while the user waits.
                const int frames = logFrames.load(std::memory_order_relaxed);
                if (frames >= kPruneCheckpointFrames) {
                    checkpoint();
                    if (frames >= kPruneRestartFrames && !MainWriterWait::waiting()) {
                        // A checkpoint that does not reach the log's end (the interface wrote
                        // meanwhile, as it always does while it writes every few milliseconds)
                        // leaves the file unsynced: the file is synced only by the one that
                        // reaches the end, which the restart does with writes held back. All the
                        // pages copied since the last such sync went to disk there (100 ms and
                        // more). Synced here first, with no lock held, the restart's own sync has
                        // only the few pages it copies itself.
                        syncDatabaseFile(handle);
                        notePruneStep(Step::RestartBegun);
                        QSqlQuery restart(db);
                        // Tried once: a reader or a writer in the way makes it wait for the
                        // next time instead.
                        restart.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
                        restart.exec(QStringLiteral("PRAGMA wal_checkpoint(RESTART)"));
                        restart.finish();
                        restart.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
                        notePruneStep(Step::RestartDone);
                    }
                    logFrames = 0;
                }
                if (heldMs > kBatchBudgetMs)
                    rows = qMax(kMinBatchRows, rows / 2);
                else if (heldMs * 2 < kBatchBudgetMs)
                    rows = qMin(batchRows, rows + rows / 2 + 1);
                QThread::msleep(static_cast<unsigned long>(heldMs / 2 + kMinRestMs));
            }
            // What the last batches left in the log goes in before the program's own
            // checkpoints are given back.
            if (ok && haveOutbox)
                checkpoint();
            if (handle)
                sqlite3_wal_hook(handle, nullptr, nullptr);
        } else {
            qWarning() << "[SYNC OUTBOX] pruning could not open the database:" << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok ? removed : -1;
}

void OutboxPruner::setObserver(Observer observer)
{
    g_pruneObserver.store(observer);
}

bool OutboxPruner::start(const QString& databasePath)
{
    if (isRunning() || databasePath.isEmpty() || WriteHold::isOn())
        return false;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_stop = false;
    // The pass moves the log into the file after each batch: the interface's commits do not
    // run a checkpoint of the clean-up's pages meanwhile, which on a large file held a
    // change for a hundred milliseconds and more.
    DatabaseManager& data = DatabaseManager::instance();
    if (data.isOpen() && data.databasePath() == databasePath)
        m_holdsAutoCheckpoint = AutoCheckpointHold::hold(data.database());
    m_thread = QThread::create([this, databasePath] {
        const int removed = prune(databasePath, QString(), kBatchRows, &m_stop);
        if (removed > 0)
            qInfo() << "[SYNC OUTBOX] removed" << removed << "sent row(s) older than" << kKeepDays << "days";
        QMetaObject::invokeMethod(
            this,
            [this, removed] {
                releaseAutoCheckpoint();
                emit finished(removed);
            },
            Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("OutboxPruner"));
    m_thread->start(QThread::LowPriority);
    return true;
}

bool OutboxPruner::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void OutboxPruner::stop()
{
    m_stop = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    releaseAutoCheckpoint();
}

void OutboxPruner::releaseAutoCheckpoint()
{
    if (!m_holdsAutoCheckpoint)
        return;
    m_holdsAutoCheckpoint = false;
    AutoCheckpointHold::release(DatabaseManager::instance().database());
}
