#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class QSqlDatabase;
struct sqlite3;

// Keeps the write-ahead log of a long run of commits on the interface thread (the first
// upload writes hundreds of megabytes into the outbox) in check, on a thread of its own with
// its own connection.
//
// Two things of the log cost a writer dearly, and both happen here instead:
// - SQLite's automatic checkpoint copies the log into the file inside a commit and waits for
//   the disk, every few commits. The writer's automatic checkpoint is switched off while it
//   is watched (watch()).
// - Once a checkpoint has copied the whole log, the next commit starts the log over from its
//   beginning and syncs the new log header to the disk first: tens to hundreds of
//   milliseconds on a busy disk, on whichever connection writes first. So the log is only
//   checkpointed when it is to be started over (requestRestart()): the writer holds back
//   (isRestarting()) while this thread copies the log and then writes one page itself,
//   which starts the log over and pays for the sync here. Between two restarts nothing is
//   checkpointed, and the log never grows much past the size at which it is started over.
class WalCheckpointer
{
public:
    WalCheckpointer() = default;
    ~WalCheckpointer();

    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Starts the thread for the file; false when the path is empty.
    bool start(const QString& databasePath);
    // Asks for a passive checkpoint; returns at once. Requests made while one runs are one.
    void request();
    // Ends the thread after the work under way (a last passive checkpoint runs first) and
    // waits.
    void stop();
    // The same without waiting: the thread ends on its own, and the destructor joins it.
    // A start() before it has ended keeps it on (after the last checkpoint it was running,
    // if any) rather than waiting for it.
    void stopSoon();
    // Waits up to `ms` for a thread asked to end to have closed its connection, so that the
    // join of stop() finds nothing left to wait for. True when no thread is at work. Any
    // thread; it joins nothing.
    bool waitEnded(int ms);
    bool isRunning() const { return m_thread.joinable(); }
    // Checkpoints the thread has completed, and threads started, for tests.
    int completed() const;
    // The thread is copying the log into the file now (the disk may be holding it up).
    bool isCopying() const { return m_copying.load(); }
    int threadsStarted() const { return m_threadsStarted; }

    // Follows the log's length through the writer's commits and switches its automatic
    // checkpoint off; unwatch() gives the connection back without one (the caller sets its
    // automatic checkpoint again). False when the connection is not SQLite's.
    bool watch(const QSqlDatabase& writer);
    void unwatch(const QSqlDatabase& writer);
    // Pages in the log after the last commit seen.
    int logFrames() const { return m_logFrames.load(); }
    // The log has grown past the length at which it is started over (see setRestartFrames).
    bool restartDue() const;
    // Copies the whole log into the file and starts the log over; returns at once. The
    // watched writer should not write until isRestarting() is false again (a write meanwhile
    // only delays the restart to the next request).
    void requestRestart();
    bool isRestarting() const { return m_restarting.load(); }
    // A restart was asked for and is not done yet (copying ahead of it, or holding the
    // writer back); restartDue() is false meanwhile.
    bool isRestartPending() const { return m_restartPending.load(); }
    // For a writer that keeps writing until isRestarting() (a pull's slices): a restart asked
    // for first copies the log into the file with passive checkpoints while the writer goes
    // on, until the writer added little during the last of them, and only then holds it back
    // (isRestarting()) for the copy of that rest and the start-over. A restart copies all the
    // log gained since the last copy and syncs both files: held back for all of it, a pull's
    // slices stood still 50-160 ms at each one. The copies this writer writes through also
    // sync the file on this thread, which SQLite leaves to the next copy of the whole log
    // (the restart's). Off by default: requestRestart() holds the writer back at once.
    void setCopyBeforeRestart(bool on) { m_copyBeforeRestart = on; }
    // Whether any checkpointer of the program is starting its log over now. The restart holds
    // the file's write lock until the disk has answered, so a write of any connection
    // meanwhile stands still: the sliced jobs of the interface thread hold back for every
    // checkpointer's restart, not only their own.
    static bool anyRestarting();
    // Restarts done, and those asked for that could not start the log over (a reader of
    // another connection still used it, or the writer wrote meanwhile).
    int restarts() const { return m_restarts.load(); }
    int restartsMissed() const { return m_restartsMissed.load(); }
    // Pages after which the log is started over (8192: 32 MB of 4 KB pages).
    void setRestartFrames(int frames) { m_restartFrames = frames > 0 ? frames : 8192; }
    // For a writer that holds back while isRestarting() (a pull's slices): when a copy asked
    // for with request() found the writer idle and took the whole log, the first write after
    // it would start the log over and sync its new header on the writer's thread (tens to
    // hundreds of milliseconds on a busy disk). With this on, the thread starts it over then
    // and there, as for requestRestart(). Off by default: a writer that never holds back
    // would only wait for that write inside its own.
    void setStartOverWhenCopiedWhole(bool on) { m_startOverWhenWhole = on; }

private:
    void run(const QString& databasePath);
    bool stopAsked() const;
    void setRestarting(bool on);
    static int onCommit(void* self, sqlite3* connection, const char* database, int frames);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_restartRequested = false;
    bool m_stop = false;
    // The thread has seen its stop and is past its last checkpoint (under m_mutex).
    bool m_leaving = false;
    // The thread has closed its connection and is about to return (under m_mutex).
    bool m_ended = true;
    std::condition_variable m_endedChanged;
    // The file the thread works on (under m_mutex).
    QString m_path;
    int m_completed = 0;
    int m_threadsStarted = 0;
    int m_restartFrames = 8192;
    std::atomic<int> m_logFrames{0};
    // restartDue() holds after this many pages; moved on after a restart that missed.
    std::atomic<int> m_restartAt{8192};
    std::atomic<bool> m_restarting{false};
    std::atomic<bool> m_copying{false};
    std::atomic<bool> m_startOverWhenWhole{false};
    std::atomic<bool> m_copyBeforeRestart{false};
    std::atomic<bool> m_restartPending{false};
    std::atomic<int> m_restarts{0};
    std::atomic<int> m_restartsMissed{0};
    sqlite3* m_watched = nullptr;
};

// The main connection's automatic checkpoint held off while a background writer moves the
// log into the file itself (the upload job's checkpointer, the outbox clean-up): the
// interface's commits never run a checkpoint meanwhile. Holds nest; the last release puts
// back what the first hold found. Main thread only.
//
// The automatic checkpoint itself can be moved off the connection's thread (moveOffThread):
// SQLite's own runs inside the commit that takes the log past its length, and copying the log
// into the file syncs both files; with a backup, an import or another program busy on the
// disk the interface stood still there for 400 ms to more than a second. Moved, that commit
// only asks a checkpointer of its own for a passive checkpoint (request()); the holds, the
// widening and the length act on it as they do on SQLite's.
namespace AutoCheckpointHold {

// Starts the checkpointer on the connection's file and sets the log's length at `pages`.
// False when it could not start or the connection is not SQLite's (SQLite's own checkpoint
// stays then).
bool moveOffThread(const QSqlDatabase& db, const QString& databasePath, int pages);
// SQLite's own automatic checkpoint back at the length set now, and the checkpointer ended
// (after a last passive checkpoint). Nothing when it was not moved.
void bringBack(const QSqlDatabase& db);
// Asks the checkpointer to end after its last passive checkpoint and waits (a little) for it
// to have closed its connection, so that a bringBack() soon after (the close of a file
// about to be replaced, on the interface thread) finds it ended. Any thread but the one that
// brings it back (a restore's worker). A commit meanwhile that takes the log far past its
// length checkpoints passively itself, as when the thread could not open the file.
void windDown();
// The log's length at which the connection's automatic checkpoint runs now, moved or not:
// 0 while held off, -1 when it could not be read.
int pages(const QSqlDatabase& db);
// Checkpoints the moved checkpoint has completed, for tests.
int offThreadCheckpoints();

// False when the setting could not be read or changed (nothing is held then).
bool hold(const QSqlDatabase& db);
void release(const QSqlDatabase& db);

// Spaces the automatic checkpoint out to every `pages` pages of log while a run of large
// commits on the interface thread lasts (a pull, whose every page commit touches many
// separate index pages); narrow() puts back what widen() found. Nothing changes when the
// checkpoint is held off or already as wide. A hold meanwhile still switches it off.
void widen(const QSqlDatabase& db, int pages);
void narrow(const QSqlDatabase& db);

} // namespace AutoCheckpointHold
