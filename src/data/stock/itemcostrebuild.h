#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

// Keeps the items' weighted average costs up to date for the figures that read them (the
// dashboard's stock value, the stock report), without holding the window. A few changed
// items (a sale, a purchase) are rebuilt at once on the caller's connection; a whole rebuild
// (the first start of a file on this version, a record of changes found missing) or many
// items (after a pull) run on a thread of their own, on their own connection to the file, in
// short transactions that each take their items off a queue kept in the file: a run stopped
// by a quit or a crash goes on from there at the next start. Until it is done, the figures
// that need it say so (see isPending and progress).
//
// Start-up holds background runs until the main window is on screen.
class ItemCostRebuild : public QObject
{
    Q_OBJECT

public:
    static ItemCostRebuild& instance();

    // Items at most rebuilt at once on the caller's connection.
    static constexpr int kFewItems = 32;

    // Brings the costs up to date before figures that need them are read: true when they
    // are (now, or there was nothing to do); false while a background run does it (one is
    // started, or kept waiting while held).
    bool bringUpToDate();

    // A background run is under way or waits for the hold to end.
    bool isPending() const { return m_running || m_wanted; }
    bool isRunning() const { return m_running; }
    // Items rebuilt and items to rebuild in the run under way (queued since the queue was
    // last empty, a run before a quit included).
    qint64 done() const { return m_done.load(); }
    qint64 total() const { return m_total.load(); }

    void holdUntilShown();
    void releaseHold();

    // Stops a background run after the item under way and waits (the file is closing); the
    // queue keeps what is left.
    void stop();

    // Tests: items at most per transaction of a background run (0: by time, as the program
    // does), and a look after every item a run rebuilds (the run's items so far), where
    // false ends the run at once, its transaction unfinished, as a killed program would.
    static void setItemsPerTransaction(int items);
    static void setItemWatch(std::function<bool(qint64 items)> watch);

signals:
    void progressChanged(qint64 done, qint64 total);
    // A background run ended; `complete` when the queue is empty (the costs are up to date
    // as of its start).
    void finished(bool complete);

private:
    ItemCostRebuild();
    ~ItemCostRebuild() override;
    void startRun();
    void runEnded(bool complete);

    QThread* m_thread = nullptr;
    bool m_running = false;
    bool m_wanted = false;
    bool m_held = false;
    std::atomic_bool m_stop{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
};
