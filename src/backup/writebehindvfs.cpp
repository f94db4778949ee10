#include "backup/writebehindvfs.h"

#include <sqlite3.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace WriteBehind {

namespace {
std::atomic<qint64> g_stretches{0};
std::atomic<qint64> g_released{0};
std::atomic<qint64> g_lowered{0};
} // namespace

qint64 threadsLowered()
{
    return g_lowered.load();
}

qint64 stretchesSent()
{
    return g_stretches.load();
}

qint64 stretchesReleased()
{
    return g_released.load();
}

void writeStretch(int fd, Progress* progress, qint64 to)
{
    g_stretches.fetch_add(1);
#ifdef Q_OS_LINUX
    if (fd >= 0) {
        // The writes sent last time have been on their way while these were made: they are
        // waited for first, then these are sent. Only a hint, as for the system's own
        // write-back: a failure shows at the file's sync or close.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE);
        // What was sent before is on the disk now: its pages are let go. Left in the cache,
        // the gigabytes of a backup push out the pages of the shop's own file, and the
        // window's next reads of it wait for the disk the backup keeps busy.
        if (progress->releases && progress->sent > progress->released
            && ::posix_fadvise(fd, progress->released, progress->sent - progress->released, POSIX_FADV_DONTNEED) == 0) {
            progress->released = progress->sent;
            g_released.fetch_add(1);
        }
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#else
    Q_UNUSED(fd);
#endif
    progress->sent = to;
}

bool lowerThreadIoPriority()
{
#if defined(Q_OS_LINUX) && defined(SYS_ioprio_set)
    // ioprio_set(IOPRIO_WHO_PROCESS, 0 = the calling thread, best effort, level 7).
    constexpr int kWhoProcess = 1;
    constexpr int kClassShift = 13;
    constexpr int kClassBestEffort = 2;
    constexpr int kLowestLevel = 7;
    if (::syscall(SYS_ioprio_set, kWhoProcess, 0, (kClassBestEffort << kClassShift) | kLowestLevel) != 0)
        return false;
    g_lowered.fetch_add(1);
    return true;
#else
    return false;
#endif
}

namespace {

constexpr char kVfsName[] = "orvane_write_behind";

sqlite3_vfs* g_real = nullptr;

// A file this file system wrote: the real one follows it in the same memory.
struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    int fd;          // a descriptor of its own on the same file, for the write-back calls
    qint64 written;     // bytes written since the start
    qint64 stretchedAt; // `written` when the last stretch was sent
    qint64 end;         // the furthest byte written
    Progress progress;  // how far the file was sent, and what of it left the cache
    char path[1];    // its name (the rest of the bytes follow)
};

File* file(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

int xClose(sqlite3_file* f)
{
    File* p = file(f);
    const int rc = p->real->pMethods->xClose(p->real);
#ifdef Q_OS_LINUX
    if (p->fd >= 0)
        ::close(p->fd);
#endif
    p->fd = -1;
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
{
    return file(f)->real->pMethods->xRead(file(f)->real, buf, amount, offset);
}

int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset)
{
    File* p = file(f);
    const int rc = p->real->pMethods->xWrite(p->real, buf, amount, offset);
    if (rc != SQLITE_OK)
        return rc;
    p->written += amount;
    p->end = std::max<qint64>(p->end, offset + amount);
    if (p->written - p->stretchedAt >= kStretchBytes) {
        p->stretchedAt = p->written;
#ifdef Q_OS_LINUX
        if (p->fd < 0)
            p->fd = ::open(p->path, O_RDONLY | O_CLOEXEC);
#endif
        writeStretch(p->fd, &p->progress, p->end);
    }
    return rc;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return file(f)->real->pMethods->xTruncate(file(f)->real, size);
}

int xSync(sqlite3_file* f, int flags)
{
    return file(f)->real->pMethods->xSync(file(f)->real, flags);
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return file(f)->real->pMethods->xFileSize(file(f)->real, size);
}

int xLock(sqlite3_file* f, int lock)
{
    return file(f)->real->pMethods->xLock(file(f)->real, lock);
}

int xUnlock(sqlite3_file* f, int lock)
{
    return file(f)->real->pMethods->xUnlock(file(f)->real, lock);
}

int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return file(f)->real->pMethods->xCheckReservedLock(file(f)->real, out);
}

int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return file(f)->real->pMethods->xFileControl(file(f)->real, op, arg);
}

int xSectorSize(sqlite3_file* f)
{
    return file(f)->real->pMethods->xSectorSize(file(f)->real);
}

int xDeviceCharacteristics(sqlite3_file* f)
{
    return file(f)->real->pMethods->xDeviceCharacteristics(file(f)->real);
}

int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    const sqlite3_io_methods* m = file(f)->real->pMethods;
    return m->iVersion >= 2 && m->xShmMap ? m->xShmMap(file(f)->real, region, size, extend, out) : SQLITE_IOERR;
}

int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    const sqlite3_io_methods* m = file(f)->real->pMethods;
    return m->iVersion >= 2 && m->xShmLock ? m->xShmLock(file(f)->real, offset, n, flags) : SQLITE_IOERR;
}

void xShmBarrier(sqlite3_file* f)
{
    const sqlite3_io_methods* m = file(f)->real->pMethods;
    if (m->iVersion >= 2 && m->xShmBarrier)
        m->xShmBarrier(file(f)->real);
}

int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    const sqlite3_io_methods* m = file(f)->real->pMethods;
    return m->iVersion >= 2 && m->xShmUnmap ? m->xShmUnmap(file(f)->real, deleteFlag) : SQLITE_OK;
}

int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    const sqlite3_io_methods* m = file(f)->real->pMethods;
    if (m->iVersion >= 3 && m->xFetch)
        return m->xFetch(file(f)->real, offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}

int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    const sqlite3_io_methods* m = file(f)->real->pMethods;
    return m->iVersion >= 3 && m->xUnfetch ? m->xUnfetch(file(f)->real, offset, page) : SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,          xClose,       xRead,     xWrite,      xTruncate,          xSync,
    xFileSize,  xLock,        xUnlock,   xCheckReservedLock, xFileControl, xSectorSize,
    xDeviceCharacteristics,   xShmMap,   xShmLock,    xShmBarrier,        xShmUnmap,
    xFetch,     xUnfetch,
};

constexpr int kPathRoom = 4096;

// Where the real file's memory starts behind ours (aligned for it).
constexpr int kHeadBytes = int((sizeof(File) + kPathRoom + 15) / 16 * 16);

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    // Only the database files it makes are written behind: the copy of a VACUUM INTO. What
    // it reads, and every other file, is the real file system's own, untouched.
    const bool wraps = name && (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_CREATE)
        && std::strlen(name) < size_t(kPathRoom);
    if (!wraps)
        return g_real->xOpen(g_real, name, f, flags, outFlags);
    File* p = file(f);
    p->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kHeadBytes);
    p->fd = -1;
    p->written = 0;
    p->stretchedAt = 0;
    p->end = 0;
    p->progress = Progress();
    // The copy is read again whole right after it is made (checked and packed), and goes
    // with its folder after that: its pages stay for those reads.
    p->progress.releases = false;
    std::strcpy(p->path, name);
    const int rc = g_real->xOpen(g_real, name, p->real, flags, outFlags);
    // A file the real system did not open has no methods: SQLite then closes nothing.
    p->base.pMethods = rc == SQLITE_OK && p->real->pMethods ? &kMethods : nullptr;
    return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return g_real->xDelete(g_real, name, syncDir);
}

int xAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}

int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

void* xDlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}

void xDlError(sqlite3_vfs*, int size, char* out)
{
    g_real->xDlError(g_real, size, out);
}

void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}

void xDlClose(sqlite3_vfs*, void* handle)
{
    g_real->xDlClose(g_real, handle);
}

int xRandomness(sqlite3_vfs*, int size, char* out)
{
    return g_real->xRandomness(g_real, size, out);
}

int xSleep(sqlite3_vfs*, int micros)
{
    return g_real->xSleep(g_real, micros);
}

int xCurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}

int xGetLastError(sqlite3_vfs*, int size, char* out)
{
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, size, out) : 0;
}

int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    if (g_real->iVersion >= 2 && g_real->xCurrentTimeInt64)
        return g_real->xCurrentTimeInt64(g_real, out);
    double days = 0;
    const int rc = g_real->xCurrentTime(g_real, &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

sqlite3_vfs g_vfs;

} // namespace

const char* sqliteVfsName()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real)
            return;
        std::memset(&g_vfs, 0, sizeof g_vfs);
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = kHeadBytes + g_real->szOsFile;
        g_vfs.mxPathname = g_real->mxPathname;
        g_vfs.zName = kVfsName;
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
        if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK)
            g_real = nullptr;
    });
    return g_real ? kVfsName : nullptr;
}

} // namespace WriteBehind
