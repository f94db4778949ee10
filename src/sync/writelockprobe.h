#pragma once

#include <QString>

class QSqlDatabase;
struct sqlite3_stmt;

// Whether another connection of the program (the average cost rebuild, a fill of kept sums,
// the outbox clean-up, an acknowledgement being written) holds the file's write lock right
// now. A write of the main connection would wait for it in SQLite's busy handler, on the
// interface thread; a background job that asks first can look again from the event loop.
// The probe is a connection of its own that never waits: it asks for the lock and lets it
// go at once.
class SyncWriteLockProbe
{
public:
    SyncWriteLockProbe();
    ~SyncWriteLockProbe();
    SyncWriteLockProbe(const SyncWriteLockProbe&) = delete;
    SyncWriteLockProbe& operator=(const SyncWriteLockProbe&) = delete;

    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_open; }

    // True while another connection holds the lock. Then the interface's writer is marked
    // as waiting (MainWriterWait), as its busy handler would, so a background writer that
    // holds the lock in long steps gives way. False when `main` is inside a transaction of
    // its own (what it writes joins that), and when the probe cannot tell.
    bool heldElsewhere(const QSqlDatabase& main) const;

private:
    void finishStatements();

    QString m_name;
    bool m_open = false;
    // The two statements it runs, prepared once with the connection: it asks before every
    // slice of a pull, and a statement parsed anew each time cost more than the asking.
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
};
