#pragma once

#include <QString>

// A backup writes gigabytes: a snapshot of the shop's file, then the package. Left to the
// system, those pages pile up as dirty memory and go to the disk in one long stream, and a
// read of the window that misses the cache (the program's own file, one page) waits behind
// hundreds of megabytes of queued writes: the window stood still for up to a second and more
// while a backup of a large shop ran. Written "behind", the backup waits for its previous
// stretch to reach the disk before it starts the next, so only a few megabytes of its writes
// are ever queued ahead of such a read.
namespace WriteBehind {

// The stretch after which the writes so far are sent to the disk, the one before them
// waited for.
constexpr qint64 kStretchBytes = 8 * 1024 * 1024;

// The name of an SQLite file system that writes every database file it creates (not the
// files it only reads) behind, as above; registered on first use. Open a connection with
// "file:<path>?vfs=<name>" (and the URI option) for its VACUUM INTO to write its copy so.
const char* sqliteVfsName();

// Where a file written behind stands: the bytes sent to the disk so far, and the bytes
// already on it whose pages were let go from the system's cache (unless it `releases`
// none: a file about to be read again).
struct Progress
{
    qint64 sent = 0;
    qint64 released = 0;
    bool releases = true;
};

// Called after each stretch of writes to the file open on `fd`, up to `to`: waits for the
// writes sent before (then on the disk: their pages leave the system's cache, so a
// package's gigabytes do not push the shop's own file out of it), then sends these; `sent`
// becomes `to`.
void writeStretch(int fd, Progress* progress, qint64 to);

// The calling thread's disk work goes behind everybody else's: the lowest level of the
// ordinary class, where the system has IO priorities (Linux); a no-op elsewhere. False
// where it could not be set.
bool lowerThreadIoPriority();
// Threads lowered so far by the whole program, for tests.
qint64 threadsLowered();

// Stretches sent so far by the whole program, and of them those whose written pages were
// let go from the cache, for tests.
qint64 stretchesSent();
qint64 stretchesReleased();

} // namespace WriteBehind
