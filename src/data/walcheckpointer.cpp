#include "data/walcheckpointer.h"

#include "data/postingreads.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace {

QString walCheckpointerConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("wal_checkpointer_%1").arg(counter.fetchAndAddRelaxed(1));
}

// The checkpointer's own commits: the log's length after each one.
int walCheckpointerOwnCommit(void* frames, sqlite3*, const char*, int logFrames)
{
    *static_cast<int*>(frames) = logFrames;
    return SQLITE_OK;
}

// Tries to restart the log this many times before leaving it to the next request.
constexpr int kWalRestartAttempts = 4;
// How long the checkpointer's connection waits for a lock another connection holds.
constexpr int kCheckpointBusyMs = 50;
// A restart started over the log when the log holds no more than this after its write.
constexpr int kWalRestartedFrames = 4;
// Copying ahead of a restart (setCopyBeforeRestart) stops once the writer added no more than
// this while the last copy ran (4 MB of 4 KB pages), or after this many copies.
constexpr int kWalRestartTailFrames = 1024;
constexpr int kWalCopyAheadPasses = 3;

std::atomic<int> g_restartsUnderWay{0};

// Syncs the database file of the connection to the disk (its own file handle, used by this
// thread only).
void syncDatabaseFile(sqlite3* connection)
{
    sqlite3_file* file = nullptr;
    if (!connection || sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK
        || !file || !file->pMethods || !file->pMethods->xSync)
        return;
    file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
}

} // namespace

WalCheckpointer::~WalCheckpointer()
{
    stop();
    setRestarting(false);
}

bool WalCheckpointer::anyRestarting()
{
    return g_restartsUnderWay.load() > 0;
}

void WalCheckpointer::setRestarting(bool on)
{
    if (m_restarting.exchange(on) != on)
        g_restartsUnderWay.fetch_add(on ? 1 : -1);
}

bool WalCheckpointer::start(const QString& databasePath)
{
    if (databasePath.isEmpty())
        return false;
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stop)
                return true;
            // Asked to end but still at its last checkpoint: it is kept on instead of
            // joined, so the caller never waits for that checkpoint's disk.
            if (!m_leaving && m_path == databasePath) {
                m_stop = false;
                setRestarting(false);
                m_restartPending = m_restartRequested;
                m_restartAt = m_restartFrames;
                return true;
            }
        }
        // Past its last checkpoint: only its connection is left to close.
        m_thread.join();
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_leaving = false;
        m_ended = false;
        m_path = databasePath;
        m_requested = false;
        m_restartRequested = false;
    }
    setRestarting(false);
    m_restartPending = false;
    m_restartAt = m_restartFrames;
    m_thread = std::thread([this, databasePath] { run(databasePath); });
    ++m_threadsStarted;
    return true;
}

void WalCheckpointer::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::requestRestart()
{
    if (!m_thread.joinable())
        return;
    {
        // Under the lock: a thread that ends meanwhile clears the mark under it too.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        m_restartRequested = true;
        m_restartPending = true;
        if (!m_copyBeforeRestart.load())
            setRestarting(true);
    }
    m_wake.notify_one();
}

bool WalCheckpointer::stopAsked() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

bool WalCheckpointer::restartDue() const
{
    return m_thread.joinable() && !m_restartPending.load() && m_logFrames.load() >= m_restartAt.load();
}

void WalCheckpointer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WalCheckpointer::stopSoon()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
}

bool WalCheckpointer::waitEnded(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_endedChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_ended; });
}

int WalCheckpointer::completed() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

int WalCheckpointer::onCommit(void* self, sqlite3*, const char*, int frames)
{
    static_cast<WalCheckpointer*>(self)->m_logFrames = frames;
    return SQLITE_OK;
}

bool WalCheckpointer::watch(const QSqlDatabase& writer)
{
    sqlite3* connection = PostingReads::sqliteHandle(writer);
    if (!connection)
        return false;
    // The hook takes the place of the automatic checkpoint's own.
    sqlite3_wal_hook(connection, &WalCheckpointer::onCommit, this);
    m_watched = connection;
    return true;
}

void WalCheckpointer::unwatch(const QSqlDatabase& writer)
{
    sqlite3* connection = PostingReads::sqliteHandle(writer);
    if (connection && connection == m_watched)
        sqlite3_wal_hook(connection, nullptr, nullptr);
    m_watched = nullptr;
}

void WalCheckpointer::run(const QString& databasePath)
{
    const QString name = walCheckpointerConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            qWarning() << "[DB] the background checkpoint could not open the database:" << db.lastError().text();
            // Nothing is done here: no restart is asked of this thread nor waited for (the
            // writers' automatic checkpoint goes on), and the next start tries again.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_leaving = true;
            m_restartRequested = false;
            m_restartPending = false;
            setRestarting(false);
        } else {
            QSqlQuery q(db);
            // A checkpoint or a restart that meets the program's write waits a little, never long.
            q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kCheckpointBusyMs));
            // The log is opened at the first checkpoint, not here: a checkpointer that is never
            // asked for one keeps no hold on the file (a change of its journal mode needs the
            // file to itself).
            bool logOpened = false;
            int ownFrames = -1;
            sqlite3* const handle = PostingReads::sqliteHandle(db);
            if (handle)
                sqlite3_wal_hook(handle, &walCheckpointerOwnCommit, &ownFrames);
            // PASSIVE never waits for readers or writers: it copies what it can now. True
            // when the whole log is in the file; `log` is its length then (-1: no log).
            // `copied` (when given) is how far into the log the file holds it now. The log's
            // length here is the one the checkpoint began with: a commit of the writer's
            // meanwhile is not in it, so whole says nothing of what came after.
            const auto checkpoint = [&](int* log, int* copied = nullptr) {
                bool whole = false;
                *log = -1;
                int copiedTo = -1;
                m_copying = true;
                // Opens the log without reading the schema, for the checkpoints called directly.
                if (!logOpened) {
                    q.exec(QStringLiteral("PRAGMA user_version"));
                    q.finish();
                    logOpened = true;
                }
                // Called directly: the pragma reads the file's schema first, some 30 ms on a
                // connection new to it (each pull's first checkpoint), which the pull's first
                // restart waited for. Busy (another connection is copying) leaves -1; so does a
                // connection that has not opened the log yet, which the pragma does then.
                const int rc = handle ? sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, log,
                                                                  &copiedTo)
                                      : SQLITE_MISUSE;
                if (rc == SQLITE_BUSY || (rc == SQLITE_OK && *log >= 0)) {
                    whole = *log >= 0 && copiedTo >= *log;
                } else if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"))) {
                    qWarning() << "[DB] background checkpoint failed:" << q.lastError().text();
                } else if (q.next()) {
                    *log = q.value(1).toInt();
                    copiedTo = q.value(2).toInt();
                    whole = *log >= 0 && copiedTo >= *log;
                }
                if (copied)
                    *copied = copiedTo;
                q.finish();
                // SQLite syncs the file only after a copy that took the whole log: one that a
                // watched writer wrote through leaves its pages unsynced, and the next whole
                // copy (the one a restart holds the writer back for) synced all the copies
                // ahead's pages together, 150-250 ms of a pull's slices. For a writer that
                // goes on while a restart copies ahead, they are synced here.
                if (m_copyBeforeRestart.load() && copiedTo > 0 && !m_restarting.load()
                    && m_logFrames.load() > copiedTo)
                    syncDatabaseFile(handle);
                m_copying = false;
                const std::lock_guard<std::mutex> lock(m_mutex);
                ++m_completed;
                return whole;
            };
            // One page written from here starts the log over (SQLite does that in the first
            // write after the whole log was copied), so the sync of its new header is paid
            // here. The page is the file header's user version, written as it is.
            // Another connection's write under way (the search backlog's thread, a rebuild)
            // keeps the log from being started over until it commits, and the watched writer
            // is held back all that while: tried again at every attempt, a backlog's long
            // transaction held a pull's slices a quarter of a second. So the start-over waits
            // for the file's lock `lockWaitMs` at most, once, and is otherwise left to the next
            // request. One made because a copy happened to take the whole log (no restart was
            // due) does not wait at all.
            const auto startOver = [&](int lockWaitMs) {
                for (int attempt = 0; attempt < kWalRestartAttempts; ++attempt) {
                    if (attempt > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    int log = -1;
                    const bool whole = checkpoint(&log);
                    if (log < 0)
                        return false;
                    // Even a log just started over is written to once more: copied whole, it
                    // would be started over by the next writer.
                    if (!whole)
                        continue;
                    if (handle)
                        sqlite3_busy_timeout(handle, lockWaitMs);
                    const bool begun = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                    const bool lockHeld = !begun && handle && (sqlite3_errcode(handle) & 0xff) == SQLITE_BUSY;
                    if (handle)
                        sqlite3_busy_timeout(handle, kCheckpointBusyMs);
                    if (lockHeld)
                        return false;
                    if (!begun)
                        continue;
                    ownFrames = -1;
                    bool written = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
                    const qint64 version = written ? q.value(0).toLongLong() : 0;
                    q.finish();
                    written = written && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
                    if (!written || !q.exec(QStringLiteral("COMMIT"))) {
                        q.exec(QStringLiteral("ROLLBACK"));
                        continue;
                    }
                    if (ownFrames >= 0) {
                        m_logFrames = ownFrames;
                        if (ownFrames <= kWalRestartedFrames)
                            return true;
                    }
                }
                return false;
            };
            for (;;) {
                bool last = false;
                bool passive = false;
                bool restart = false;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_requested || m_restartRequested || m_stop; });
                    last = m_stop;
                    passive = m_requested;
                    restart = m_restartRequested;
                    m_requested = false;
                    m_restartRequested = false;
                }
                // Not at the end: the program writes at once without holding back then, and a
                // write of this connection between one of its reads and its write would make
                // SQLite refuse that write. The last request copies what it can, as any other.
                if (restart && !last) {
                    // A writer that goes on meanwhile: the log is copied while it writes, until
                    // what it wrote during the last copy is short, and held back for that only.
                    if (m_copyBeforeRestart.load() && !m_restarting.load()) {
                        for (int pass = 0; pass < kWalCopyAheadPasses && !stopAsked(); ++pass) {
                            int log = -1;
                            int copied = -1;
                            checkpoint(&log, &copied);
                            if (log < 0 || copied < log || m_logFrames.load() - copied <= kWalRestartTailFrames)
                                break;
                        }
                        setRestarting(true);
                    }
                    if (startOver(kCheckpointBusyMs)) {
                        ++m_restarts;
                        m_restartAt = m_restartFrames;
                    } else {
                        ++m_restartsMissed;
                        // Tried again once the log has grown by half as much again.
                        m_restartAt = std::max(m_restartFrames, m_logFrames.load() + m_restartFrames / 2);
                    }
                    setRestarting(false);
                } else if (passive || last) {
                    int log = -1;
                    int copied = -1;
                    const bool whole = checkpoint(&log, &copied);
                    // Only a writer that wrote nothing while it was copied left the whole log
                    // there: one that went on has a log that is no longer whole, and starting
                    // it over would hold that writer back for all it wrote meanwhile.
                    if (whole && !last && log > kWalRestartedFrames && m_logFrames.load() <= copied
                        && m_startOverWhenWhole.load()) {
                        // The writer holds back from here until the log is started over.
                        setRestarting(true);
                        if (startOver(0)) {
                            ++m_restarts;
                            m_restartAt = m_restartFrames;
                        } else {
                            ++m_restartsMissed;
                        }
                    }
                    setRestarting(false);
                }
                // A restart not made because the thread was to end is not under way either.
                if (restart)
                    m_restartPending = false;
                if (last) {
                    // A start() meanwhile took the stop back: the thread goes on.
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_stop) {
                        m_leaving = true;
                        break;
                    }
                }
            }
            if (sqlite3* own = PostingReads::sqliteHandle(db))
                sqlite3_wal_hook(own, nullptr, nullptr);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_endedChanged.notify_all();
}

namespace {

struct HeldAutoCheckpoint
{
    int holds = 0;
    int saved = 0;   // what the first hold or the widening found
    int widened = 0; // the pages while widened, else 0
};

HeldAutoCheckpoint& heldAutoCheckpoint()
{
    static HeldAutoCheckpoint held;
    return held;
}

// The automatic checkpoint of the one connection it was moved off (the main connection).
struct OffThreadCheckpoint
{
    WalCheckpointer checkpointer;
    sqlite3* connection = nullptr;
    int pages = 0;         // the log's length that asks for a checkpoint; 0: held off
    bool asked = false;    // a request was made...
    int doneAtAsk = 0;     // ...when the checkpointer had completed this many
};

OffThreadCheckpoint& offThread()
{
    // Never destroyed: the main connection closes, and brings its checkpoint back, before
    // the statics of its own library go.
    static auto* moved = [] {
        auto* made = new OffThreadCheckpoint;
        // Its thread ends with the application object, as the other checkpointers' do.
        qAddPostRoutine([] { offThread().checkpointer.stop(); });
        return made;
    }();
    return *moved;
}

bool movedOff(const QSqlDatabase& db)
{
    const OffThreadCheckpoint& moved = offThread();
    return moved.connection && moved.connection == PostingReads::sqliteHandle(db);
}

// In place of SQLite's automatic checkpoint, after each of the connection's commits. The
// checkpointer copies the log into the file and syncs both, passively: it never writes a row
// itself, so a read the connection holds open across one of its own writes (a scan that
// queues as it goes) never finds the file changed under it. The connection's next commit
// after a complete copy starts the log over, as SQLite does after its own checkpoint.
int askForOffThreadCheckpoint(void* arg, sqlite3* connection, const char*, int frames)
{
    auto* moved = static_cast<OffThreadCheckpoint*>(arg);
    if (moved->pages <= 0 || frames < moved->pages)
        return SQLITE_OK;
    // One request at a time: the commits meanwhile add to what it copies.
    const int done = moved->checkpointer.completed();
    if (moved->asked && done == moved->doneAtAsk) {
        // Left unanswered while the log grew to four times its length (the thread could
        // not open the file): copied here, as SQLite would, rather than let the log grow
        // without end. While the thread is copying it (the disk holds it up: a backup's
        // writes still going out), a copy here would wait on the same disk inside the
        // interface's commit (a quarter of a second after a backup of a large file): the log
        // may grow to sixteen times its length first.
        const int limit = moved->checkpointer.isCopying() ? 16 : 4;
        if (frames >= limit * moved->pages)
            sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    moved->asked = true;
    moved->doneAtAsk = done;
    moved->checkpointer.request();
    return SQLITE_OK;
}

bool setAutoCheckpoint(const QSqlDatabase& db, int pages)
{
    if (movedOff(db)) {
        OffThreadCheckpoint& moved = offThread();
        moved.pages = std::max(0, pages);
        moved.asked = false;
        if (moved.pages > 0)
            sqlite3_wal_hook(moved.connection, &askForOffThreadCheckpoint, &moved);
        else
            sqlite3_wal_hook(moved.connection, nullptr, nullptr);
        return true;
    }
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(pages));
}

} // namespace

int AutoCheckpointHold::pages(const QSqlDatabase& db)
{
    if (movedOff(db))
        return offThread().pages;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

bool AutoCheckpointHold::moveOffThread(const QSqlDatabase& db, const QString& databasePath, int pages)
{
    sqlite3* connection = PostingReads::sqliteHandle(db);
    if (!connection || pages <= 0)
        return false;
    OffThreadCheckpoint& moved = offThread();
    if (moved.connection != connection) {
        // A connection closed without bringing its checkpoint back: its thread goes.
        moved.connection = nullptr;
        moved.pages = 0;
        moved.checkpointer.stop();
    }
    if (!moved.checkpointer.start(databasePath))
        return false;
    moved.connection = connection;
    moved.asked = false;
    HeldAutoCheckpoint& held = heldAutoCheckpoint();
    if (held.holds > 0) {
        // Held off now: the last release sets it.
        held.saved = pages;
        moved.pages = 0;
        return true;
    }
    if (held.widened > 0) {
        held.saved = pages;
        return setAutoCheckpoint(db, held.widened);
    }
    return setAutoCheckpoint(db, pages);
}

void AutoCheckpointHold::bringBack(const QSqlDatabase& db)
{
    if (!movedOff(db))
        return;
    OffThreadCheckpoint& moved = offThread();
    const int now = moved.pages;
    sqlite3_wal_hook(moved.connection, nullptr, nullptr);
    moved.connection = nullptr;
    moved.pages = 0;
    moved.asked = false;
    moved.checkpointer.stop();
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(now));
}

void AutoCheckpointHold::windDown()
{
    WalCheckpointer& checkpointer = offThread().checkpointer;
    checkpointer.stopSoon();
    // Its last checkpoint and its connection's close end here rather than in the join of
    // the interface thread's close. Bounded: a checkpoint held up by the disk is waited for
    // there instead, as before.
    checkpointer.waitEnded(2000);
}

int AutoCheckpointHold::offThreadCheckpoints()
{
    return offThread().checkpointer.completed();
}

bool AutoCheckpointHold::hold(const QSqlDatabase& db)
{
    HeldAutoCheckpoint& held = heldAutoCheckpoint();
    if (held.holds > 0) {
        ++held.holds;
        return true;
    }
    if (held.widened > 0) {
        if (!setAutoCheckpoint(db, 0))
            return false;
        held.holds = 1;
        return true;
    }
    const int was = pages(db);
    if (was < 0 || !setAutoCheckpoint(db, 0))
        return false;
    held.saved = was;
    held.holds = 1;
    return true;
}

void AutoCheckpointHold::release(const QSqlDatabase& db)
{
    HeldAutoCheckpoint& held = heldAutoCheckpoint();
    if (held.holds <= 0 || --held.holds > 0)
        return;
    setAutoCheckpoint(db, held.widened > 0 ? held.widened : held.saved);
}

void AutoCheckpointHold::widen(const QSqlDatabase& db, int pages)
{
    HeldAutoCheckpoint& held = heldAutoCheckpoint();
    if (held.holds > 0 || held.widened > 0)
        return;
    const int was = AutoCheckpointHold::pages(db);
    if (was <= 0 || was >= pages || !setAutoCheckpoint(db, pages))
        return;
    held.saved = was;
    held.widened = pages;
}

void AutoCheckpointHold::narrow(const QSqlDatabase& db)
{
    HeldAutoCheckpoint& held = heldAutoCheckpoint();
    if (held.widened <= 0)
        return;
    held.widened = 0;
    if (held.holds == 0)
        setAutoCheckpoint(db, held.saved);
}
