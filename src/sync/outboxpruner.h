#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

// Removes outbox rows that the cloud acknowledged long ago. A sent row is kept for
// kKeepDays after it was acknowledged: nothing looks at it any more by then (a conflict is
// reported while its row still waits; the cloud repair throws sent rows away itself), so
// only the waiting, failed, parked and recent rows stay. The work runs on a thread of its
// own, on its own connection to the file, in batches sized to hold the write lock for a few
// milliseconds each, with a rest after each one, so a write of the program never waits long.
class OutboxPruner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kKeepDays = 30;
    // The most rows of one batch; a batch starts smaller and grows while it stays within
    // kBatchBudgetMs.
    static constexpr int kBatchRows = 2000;
    static constexpr int kFirstBatchRows = 200;
    static constexpr int kMinBatchRows = 20;
    static constexpr int kBatchBudgetMs = 20;
    static constexpr int kMinRestMs = 5;

    explicit OutboxPruner(QObject* parent = nullptr);
    ~OutboxPruner() override;

    // Starts a pass over the database file unless one is running; false when none started.
    bool start(const QString& databasePath);
    bool isRunning() const;
    // Stops a running pass after its current batch and waits for it.
    void stop();

    // One whole pass on the calling thread, on a connection it opens itself: removes sent
    // rows acknowledged before `cutoff` (local time, "yyyy-MM-dd HH:mm:ss"; empty: kKeepDays
    // ago), at most `batchRows` per batch. Returns the number removed, -1 when the file could
    // not be opened or a batch failed.
    static int prune(const QString& databasePath, const QString& cutoff = QString(), int batchRows = kBatchRows,
                     const std::atomic_bool* stop = nullptr);

    // What a pass is doing, reported on the pass's own thread as it happens: the clean-up's
    // benchmark lines up an interface write that waited long with the step it waited for.
    // `rows` is the batch's rows, or for a finished checkpoint the log pages it left (-1:
    // it failed).
    enum class Step {
        BatchBegun,
        BatchDeleted,
        BatchCommitted,
        BatchGaveWay,
        CheckpointBegun,
        CheckpointDone,
        FileSyncBegun,
        FileSyncDone,
        RestartBegun,
        RestartDone
    };
    using Observer = void (*)(Step step, int rows);
    static void setObserver(Observer observer);

signals:
    void finished(int removed);

private:
    void releaseAutoCheckpoint();

    QThread* m_thread = nullptr;
    std::atomic_bool m_stop{false};
    bool m_holdsAutoCheckpoint = false;
};
