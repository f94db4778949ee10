/*
 * Puts a VFS in front of SQLite's default one that hands its calls on and times reads, writes,
 * truncates and syncs. xOpen pairs a TimedFile with the platform's own file, and the other io
 * methods unwrap that inner file before calling on. keep() adds to running totals and stores an
 * event when a call took long enough, while xWrite and xShmLock also note log restarts and read
 * marks. The take functions hand over what was gathered and empty it. install() has to run before
 * the connections to be measured are opened.
 */
#include "iotimer.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace IoTimer {
namespace {

// Null until install() finds the default VFS. The forwarding functions use it untested, which
// holds because SQLite reaches them through g_vfs, registered after this is set.
sqlite3_vfs* g_inner = nullptr;
sqlite3_vfs g_vfs{};
std::mutex g_mutex;
std::vector<Event> g_events;
std::atomic<std::int64_t> g_thresholdUs{1000};
// Each thread has its own copy, so nameThread() has to run on the thread it names.
thread_local char t_thread = '?';
std::atomic<std::int64_t> g_syncs{0}, g_syncUs{0}, g_reads{0}, g_readUs{0}, g_writes{0}, g_writeUs{0};

// The handle SQLite holds. base has to stay the first member: SQLite passes back a pointer to it,
// which innerOf() and keep() cast to the whole struct.
struct TimedFile
{
    sqlite3_file base;
    char kind;
    sqlite3_file* inner; // follows this struct in the same allocation
};

sqlite3_file* innerOf(sqlite3_file* f)
{
    return reinterpret_cast<TimedFile*>(f)->inner;
}

// Runs after the inner call has returned. Totals take in fast calls too; the threshold applies to
// the event list alone: at 1000, a sync of 400 us adds 1 and 400 to the sync totals and leaves no
// event, one of 1000 us leaves both.
void keep(char op, sqlite3_file* f, std::int64_t start)
{
    const std::int64_t end = nowUs();
    const std::int64_t took = end - start;
    switch (op) {
    case 'S':
        g_syncs.fetch_add(1, std::memory_order_relaxed);
        g_syncUs.fetch_add(took, std::memory_order_relaxed);
        break;
    case 'R':
        g_reads.fetch_add(1, std::memory_order_relaxed);
        g_readUs.fetch_add(took, std::memory_order_relaxed);
        break;
    case 'W':
        g_writes.fetch_add(1, std::memory_order_relaxed);
        g_writeUs.fetch_add(took, std::memory_order_relaxed);
        break;
    default:
        break;
    }
    // Fast calls leave before the mutex, so they do not queue on it and distort the times being
    // measured.
    if (took < g_thresholdUs.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(g_mutex);
    g_events.push_back({start, end, op, reinterpret_cast<TimedFile*>(f)->kind, t_thread});
}

int xClose(sqlite3_file* f)
{
    sqlite3_file* in = innerOf(f);
    const int rc = in->pMethods ? in->pMethods->xClose(in) : SQLITE_OK;
    return rc;
}
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
{
    const std::int64_t s = nowUs();
    const int rc = innerOf(f)->pMethods->xRead(innerOf(f), b, n, o);
    keep('R', f, s);
    return rc;
}
// Writes of the log's header (at its very start: the log started over) per thread, and the
// furthest the log was written.
std::mutex g_logMutex;
std::map<char, int> g_logStarts;
std::int64_t g_logEnd = 0;
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    // Noted before the clock starts, so a wait for g_logMutex is not counted as write time.
    if (reinterpret_cast<TimedFile*>(f)->kind == 'w') {
        std::lock_guard lock(g_logMutex);
        if (o == 0)
            ++g_logStarts[t_thread];
        // The larger end wins because a log started over is written from low offsets again: 4096
        // bytes at 1000000 give 1004096, and a later write at 32 leaves that standing.
        g_logEnd = std::max<std::int64_t>(g_logEnd, o + n);
    }
    const std::int64_t s = nowUs();
    const int rc = innerOf(f)->pMethods->xWrite(innerOf(f), b, n, o);
    keep('W', f, s);
    return rc;
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    const std::int64_t s = nowUs();
    const int rc = innerOf(f)->pMethods->xTruncate(innerOf(f), size);
    keep('T', f, s);
    return rc;
}
int xSync(sqlite3_file* f, int flags)
{
    const std::int64_t s = nowUs();
    const int rc = innerOf(f)->pMethods->xSync(innerOf(f), flags);
    keep('S', f, s);
    return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return innerOf(f)->pMethods->xFileSize(innerOf(f), size); }
int xLock(sqlite3_file* f, int l) { return innerOf(f)->pMethods->xLock(innerOf(f), l); }
int xUnlock(sqlite3_file* f, int l) { return innerOf(f)->pMethods->xUnlock(innerOf(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* r) { return innerOf(f)->pMethods->xCheckReservedLock(innerOf(f), r); }
int xFileControl(sqlite3_file* f, int op, void* a) { return innerOf(f)->pMethods->xFileControl(innerOf(f), op, a); }
int xSectorSize(sqlite3_file* f) { return innerOf(f)->pMethods->xSectorSize(innerOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return innerOf(f)->pMethods->xDeviceCharacteristics(innerOf(f)); }
int xShmMap(sqlite3_file* f, int i, int sz, int ext, void volatile** p)
{
    return innerOf(f)->pMethods->xShmMap(innerOf(f), i, sz, ext, p);
}
// Read marks of the log held shared, per thread (a bit per mark), and the exclusive tries on
// the marks that found one held. Threads are told apart by a number of their own, so that a
// mark taken before the thread was named is still the same thread's when it is let go.
std::mutex g_lockMutex;
std::atomic<int> g_nextThreadId{0};
thread_local int t_threadId = g_nextThreadId.fetch_add(1);
std::map<int, char> g_threadNames;
std::map<int, int> g_readMarks;
std::map<QString, int> g_restartBlocks;
int xShmLock(sqlite3_file* f, int o, int n, int fl)
{
    // The platform's call goes first: what is recorded depends on its result, and g_lockMutex is
    // not held while it runs.
    const int rc = innerOf(f)->pMethods->xShmLock(innerOf(f), o, n, fl);
    // SQLite's log locks are numbered slots, with read marks 0-4 at slots 3-7. A lock at slot 5 is
    // mark 2 and sets bit 1 << 2 = 4.
    constexpr int kFirstReadMark = 3;
    constexpr int kReadMarks = 5;
    if (o >= kFirstReadMark && o < kFirstReadMark + kReadMarks) {
        std::lock_guard lock(g_lockMutex);
        g_threadNames[t_threadId] = t_thread;
        if ((fl & SQLITE_SHM_SHARED) && rc == SQLITE_OK) {
            if (fl & SQLITE_SHM_LOCK) {
                g_readMarks[t_threadId] |= 1 << (o - kFirstReadMark);
                // Which mark a read took: mark 0 only when the whole log was in the file as
                // the read began, and only a write whose read took mark 0 starts the log over.
                ++g_restartBlocks[QStringLiteral("read took mark %1 (%2)")
                                      .arg(o - kFirstReadMark)
                                      .arg(QChar::fromLatin1(t_thread))];
            } else {
                g_readMarks[t_threadId] &= ~(1 << (o - kFirstReadMark));
            }
        }
        // Marks 1-4 taken together: a write starting the log over, or a restart checkpoint.
        // One mark alone: a read moving that mark to the log's end (it then uses another).
        if ((fl & SQLITE_SHM_EXCLUSIVE) && (fl & SQLITE_SHM_LOCK) && o == kFirstReadMark + 1) {
            QString holders;
            // Mark 0 is masked out, since a start-over locks marks 1-4 and a reader on mark 0 does
            // not stand in its way. The bits print in binary: thread r on marks 1 and 2 shows as
            // r:110.
            for (const auto& [thread, marks] : g_readMarks) {
                if (marks & ~1)
                    holders += QStringLiteral("%1:%2 ").arg(QChar::fromLatin1(g_threadNames[thread])).arg(marks, 0, 2);
            }
            const QString what = n == kReadMarks - 1 ? QStringLiteral("start-over") : QStringLiteral("mark move");
            // The whole text is the key, so equal outcomes add up in one count. A try that went
            // through lists no holders.
            ++g_restartBlocks[QStringLiteral("%1 %2 by %3 held by %4")
                                  .arg(what, rc == SQLITE_OK ? QStringLiteral("done") : QStringLiteral("refused"))
                                  .arg(QChar::fromLatin1(t_thread))
                                  .arg(rc == SQLITE_OK ? QString() : holders)];
        }
    }
    return rc;
}
void xShmBarrier(sqlite3_file* f) { innerOf(f)->pMethods->xShmBarrier(innerOf(f)); }
int xShmUnmap(sqlite3_file* f, int d) { return innerOf(f)->pMethods->xShmUnmap(innerOf(f), d); }
// Passed on untimed: a page served from the memory map does not come through xRead, so it is in
// neither the read totals nor the events.
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return innerOf(f)->pMethods->xFetch(innerOf(f), o, n, p); }
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return innerOf(f)->pMethods->xUnfetch(innerOf(f), o, p); }

// Version 3 tells SQLite that the shared-memory methods and the fetch pair are present. The
// entries go by position and must keep the struct's order.
const sqlite3_io_methods kMethods = {3,          xClose,    xRead,       xWrite,     xTruncate,
                                     xSync,      xFileSize, xLock,       xUnlock,    xCheckReservedLock,
                                     xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                     xShmBarrier, xShmUnmap, xFetch,      xUnfetch};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* timed = reinterpret_cast<TimedFile*>(f);
    timed->inner = reinterpret_cast<sqlite3_file*>(timed + 1);
    timed->kind = (flags & SQLITE_OPEN_MAIN_DB) ? 'd' : (flags & SQLITE_OPEN_WAL) ? 'w' : 'j';
    const int rc = g_inner->xOpen(g_inner, name, timed->inner, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so it is set just
    // when the inner file has methods to close with.
    timed->base.pMethods = timed->inner->pMethods ? &kMethods : nullptr;
    return rc;
}

// This and the functions below pass g_inner in place of the first argument, because the platform's
// VFS has to be given its own struct and not g_vfs.
int xDelete(sqlite3_vfs*, const char* n, int d) { return g_inner->xDelete(g_inner, n, d); }
int xAccess(sqlite3_vfs*, const char* n, int f, int* r) { return g_inner->xAccess(g_inner, n, f, r); }
int xFullPathname(sqlite3_vfs*, const char* n, int sz, char* out) { return g_inner->xFullPathname(g_inner, n, sz, out); }
void* xDlOpen(sqlite3_vfs*, const char* n) { return g_inner->xDlOpen(g_inner, n); }
void xDlError(sqlite3_vfs*, int n, char* m) { g_inner->xDlError(g_inner, n, m); }
void (*xDlSym(sqlite3_vfs*, void* h, const char* s))(void) { return g_inner->xDlSym(g_inner, h, s); }
void xDlClose(sqlite3_vfs*, void* h) { g_inner->xDlClose(g_inner, h); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return g_inner->xRandomness(g_inner, n, out); }
int xSleep(sqlite3_vfs*, int us) { return g_inner->xSleep(g_inner, us); }
int xCurrentTime(sqlite3_vfs*, double* t) { return g_inner->xCurrentTime(g_inner, t); }
int xGetLastError(sqlite3_vfs*, int n, char* m) { return g_inner->xGetLastError(g_inner, n, m); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_inner->xCurrentTimeInt64(g_inner, t); }

} // namespace

bool install()
{
    // Looking up the default again after a first install would find this layer itself, and its
    // calls would then go round without end.
    if (g_inner)
        return true;
    sqlite3_initialize();
    g_inner = sqlite3_vfs_find(nullptr);
    if (!g_inner)
        return false;
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file handle, so it has to hold the struct and the inner
    // file behind it: 24 and 120 bytes would make 144.
    g_vfs.szOsFile = int(sizeof(TimedFile)) + g_inner->szOsFile;
    g_vfs.mxPathname = g_inner->mxPathname;
    g_vfs.zName = "iotimer";
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    g_vfs.xAccess = xAccess;
    g_vfs.xFullPathname = xFullPathname;
    g_vfs.xDlOpen = xDlOpen;
    g_vfs.xDlError = xDlError;
    g_vfs.xDlSym = xDlSym;
    g_vfs.xDlClose = xDlClose;
    g_vfs.xRandomness = xRandomness;
    g_vfs.xSleep = xSleep;
    g_vfs.xCurrentTime = xCurrentTime;
    g_vfs.xGetLastError = xGetLastError;
    g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
}

// A steady clock does not jump when the system time is set, so differences hold; the values are no
// time of day.
std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void nameThread(char name)
{
    t_thread = name;
}

void setThresholdUs(std::int64_t us)
{
    g_thresholdUs = us;
}

std::vector<Event> take()
{
    std::lock_guard lock(g_mutex);
    std::vector<Event> out;
    // Swapping keeps the lock short: threads doing I/O do not wait while events are copied.
    out.swap(g_events);
    return out;
}

QString takeLogStarts()
{
    std::lock_guard lock(g_logMutex);
    QString out;
    for (const auto& [thread, count] : g_logStarts)
        out += QStringLiteral("%1 by %2; ").arg(count).arg(QChar::fromLatin1(thread));
    out += QStringLiteral("furthest write %1 MB").arg(g_logEnd / 1048576.0, 0, 'f', 1);
    g_logStarts.clear();
    g_logEnd = 0;
    return out;
}

QString takeRestartBlocks()
{
    std::lock_guard lock(g_lockMutex);
    QString out;
    for (const auto& [what, count] : g_restartBlocks)
        out += QStringLiteral("%1x %2; ").arg(count).arg(what);
    // g_readMarks stays as it is: a lock held now is still held after the take, and without its
    // bit the holder would be absent from the next refused try.
    g_restartBlocks.clear();
    return out;
}

Totals takeTotals()
{
    Totals t;
    // exchange reads and zeroes in one step, so an addition from another thread lands in this take
    // or the next and is not lost.
    t.syncs = g_syncs.exchange(0);
    t.syncUs = g_syncUs.exchange(0);
    t.reads = g_reads.exchange(0);
    t.readUs = g_readUs.exchange(0);
    t.writes = g_writes.exchange(0);
    t.writeUs = g_writeUs.exchange(0);
    return t;
}

} // namespace IoTimer
