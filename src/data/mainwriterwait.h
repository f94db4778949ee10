#pragma once

#include <QSqlDatabase>

class QSqlError;

// Whether a write of the data layer's main connection (the interface's writes) is waiting
// right now for a lock another connection of the file holds: its busy handler polled
// within the last few milliseconds. A background writer that holds the lock in long steps
// gives way to it.
namespace MainWriterWait {

bool waiting();
// Marks the main connection's writer as waiting now (its busy handler calls this).
void notePoll();

// While one lives, a statement of the main connection that finds the file's write lock held
// by another connection fails at once (SQLITE_BUSY) instead of polling for it: for a timer's
// write that can as well be made at its next tick, where the wait would be the window's.
// Keep it around the holder's own statements only: a nested event loop inside its life
// would give every other write of the interface the same refusal.
class NoWaitScope
{
public:
    explicit NoWaitScope(const QSqlDatabase& db);
    ~NoWaitScope();
    NoWaitScope(const NoWaitScope&) = delete;
    NoWaitScope& operator=(const NoWaitScope&) = delete;

private:
    QSqlDatabase m_db;
};

// While one lives, a statement of the main connection waits for a lock another connection
// holds at most `ms` (polled as always), then fails with SQLITE_BUSY: for a write that
// can be tried again at its next step, where a long wait would be the window's.
class ShortWaitScope
{
public:
    ShortWaitScope(const QSqlDatabase& db, int ms);
    ~ShortWaitScope();
    ShortWaitScope(const ShortWaitScope&) = delete;
    ShortWaitScope& operator=(const ShortWaitScope&) = delete;

private:
    QSqlDatabase m_db;
    int m_limitMs;
};

// Whether a statement failed because another connection held the lock it needed.
bool isBusy(const QSqlError& error);

} // namespace MainWriterWait
