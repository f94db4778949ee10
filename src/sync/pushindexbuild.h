#pragma once

#include "data/backgroundfilerun.h"

#include <QStringList>
#include <QTimer>

#include <mutex>

// Makes the push's indexes (SyncManager::ensurePushIndexes) on a file that lacks them and
// holds too many outbox rows or stock movements to make them at once: an upgraded file of
// a large shop. It runs on a thread of its own, on its own connection, one index to a
// statement (each its own transaction: a program stopped half-way leaves the indexes made
// so far, and the next start makes the rest). A statement that finds a write of the
// interface waiting for the file gives way to it and is begun again a moment later. The
// push waits until the run is done.
//
// A run that fails outright (a statement refused: the disk full, say) is not asked for again
// at once by every readiness check: the next run waits a while, twice as long after each
// failure in a row, up to a limit, and the push says why it waits meanwhile.
//
// Start-up holds the run until the main window is on screen.
class PushIndexBuild : public BackgroundFileRun
{
    Q_OBJECT

public:
    static PushIndexBuild& instance();

    // The files with fewer outbox rows and fewer stock movements than this have their
    // indexes made at once, on the caller's connection.
    static constexpr int kMadeAtOnceBelow = 20000;
    static int madeAtOnceBelow();

    // Starts a run that makes these indexes (each "CREATE INDEX IF NOT EXISTS ..."), after
    // the hold and after the opening under way; after a failed run, once its wait is over.
    void request(const QStringList& statements);

    // After a failed run, until the next one starts: why it failed and how long until then.
    bool isWaitingToRetry() const { return m_retry.isActive(); }
    QString failure() const { return m_failure; }
    int retryInMs() const { return m_retry.isActive() ? m_retry.remainingTime() : 0; }
    // Failed runs in a row, and the wait after that many (doubling from the first, capped).
    int failures() const { return m_failures; }
    static int retryAfterMs(int failures);
    static constexpr int kFirstRetryMs = 2000;
    static constexpr int kLongestRetryMs = 300000;

    // Tests: the row count below which the indexes are made at once (kMadeAtOnceBelow
    // when negative), and a look after every index a run has made (the indexes so far),
    // where false ends the run there, as a program killed at that point would.
    static void setMadeAtOnceBelow(int rows);
    static void setIndexWatch(std::function<bool(qint64 indexes)> watch);
    // Tests: the first wait after a failed run (kFirstRetryMs when negative).
    static void setFirstRetryMs(int ms);

private:
    PushIndexBuild();
    Work work() override;
    void resetTests() override;
    void runEnded(bool complete);

    QStringList m_statements;
    // The statements of the run under way, and what made it fail (set on its thread).
    QStringList m_running;
    mutable std::mutex m_failLock;
    QString m_runFailure;
    QString m_failure;
    int m_failures = 0;
    QTimer m_retry;
};
