#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Moves the write-ahead log into the database file on a thread of its own, with its own
// connection. A long run of commits on the interface thread (the first upload writes
// hundreds of megabytes into the outbox) would otherwise have SQLite's automatic
// checkpoint copy a few megabytes and wait for the disk inside one of those commits,
// every few commits; with the automatic checkpoint switched off on that connection, the
// copy happens here while the window goes on.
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
    // Ends the thread after the checkpoint under way (a last one runs first) and waits.
    void stop();
    // The same without waiting: the thread ends on its own, and the next start() or the
    // destructor joins it.
    void stopSoon();
    bool isRunning() const { return m_thread.joinable(); }
    // Checkpoints the thread has completed, for tests.
    int completed() const;

private:
    void run(const QString& databasePath);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stop = false;
    int m_completed = 0;
};
