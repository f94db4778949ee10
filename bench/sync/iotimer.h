#pragma once

// A file-system layer under SQLite for benchmarks: it passes every call to the platform's
// own and keeps the slow ones (a sync, a read that went to the disk, a write the kernel held
// back) with the thread that made them, so that a long wait can be laid beside what the
// file was doing at the time.

#include <QString>

#include <cstdint>
#include <vector>

namespace IoTimer {

struct Event
{
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
    char op = '?'; // 'S' sync, 'R' read, 'W' write, 'T' truncate
    char file = '?'; // 'd' database, 'w' log, 'j' other
    char thread = '?'; // set by nameThread(); '?' for an unnamed thread
};

// Makes the timing layer the default for connections opened from now on.
bool install();
// Microseconds on the clock the events use.
std::int64_t nowUs();
// Names the calling thread in the events it makes (one letter).
void nameThread(char name);
// Calls slower than this are kept (microseconds; 1000 by default).
void setThresholdUs(std::int64_t us);
// Takes the events kept so far and forgets them.
std::vector<Event> take();
// Calls of each kind since the last take, and the microseconds they took all together.
struct Totals
{
    std::int64_t syncs = 0, syncUs = 0, reads = 0, readUs = 0, writes = 0, writeUs = 0;
};
Totals takeTotals();
// How often each thread started the log over (wrote its header), and the furthest any
// write of the log reached, since the last take.
QString takeLogStarts();
// Since the last take: which read mark each thread's reads took, the tries to start the log
// over (marks 1-4 taken together) and the reads' moves of mark 1, done or refused, with who
// held a mark when refused.
QString takeRestartBlocks();

} // namespace IoTimer
