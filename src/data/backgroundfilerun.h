#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class QSqlDatabase;
class QThread;

// Long whole-file work (a rebuild of kept figures) that runs after the window
// shows, on a thread of its own and its own connection to the open file, at low priority.
// Start-up holds it until the main window is on screen; a run stops after its step under
// way when the file closes (and at a test's reset), and whatever it keeps in the file to
// go on from lets the next start take it up again.
//
// A subclass says what one run does (work) and clears its own test settings (resetTests);
// this class keeps the when: wanted, held, running, stopped.
class BackgroundFileRun : public QObject
{
    Q_OBJECT

public:
    // A run under way, or wanted and waiting for the hold to end.
    bool isPending() const { return m_running || m_wanted; }
    bool isRunning() const { return m_running; }
    // Steps done and steps to do in the run under way, as last told.
    qint64 done() const { return m_done.load(); }
    qint64 total() const { return m_total.load(); }

    void holdUntilShown();
    void releaseHold();

    // Stops a run after its step under way and waits for its thread.
    void stop();

signals:
    void progressChanged(qint64 done, qint64 total);
    // A run ended; `complete` when nothing is left to do.
    void finished(bool complete);

protected:
    // What a run gets on its thread: its connection, whether to stop, where to tell its
    // progress, and the tests' look after each step (empty when none; false: end the run
    // there, as a program killed at that point would).
    struct Run
    {
        QSqlDatabase& db;
        const std::atomic_bool& stop;
        std::function<void(qint64 done, qint64 total)> report;
        std::function<bool(qint64 steps)> watch;
    };
    // The run's whole work, on its thread: true when it left nothing to do.
    using Work = std::function<bool(Run& run)>;

    // `label` names the run in its log lines, `connection` its connections.
    BackgroundFileRun(QString label, QString connection);
    ~BackgroundFileRun() override;

    // A run is wanted: it starts now, or after the opening under way when `queued` (on the
    // next turn of the event loop), unless held until the window shows.
    void want(bool queued);
    // The work of a run about to start on the open file, read on the interface thread;
    // empty when there is nothing to do.
    virtual Work work() = 0;
    // Puts back what the tests may have set (called at a test's reset, the run stopped).
    virtual void resetTests() {}

    void setWatch(std::function<bool(qint64)> watch);

private:
    void startRun();
    std::function<bool(qint64)> watch() const;

    const QString m_label;
    const QString m_connection;
    QThread* m_thread = nullptr;
    bool m_running = false;
    bool m_wanted = false;
    bool m_held = false;
    // A run told to stop when a restore began: it starts again once the restore has ended.
    bool m_stoppedByHold = false;
    std::atomic_bool m_stop{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    mutable std::mutex m_watchLock;
    std::function<bool(qint64)> m_watch;
};
