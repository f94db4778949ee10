#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

// Removes outbox rows that the cloud acknowledged long ago. A sent row is kept for
// kKeepDays after it was acknowledged: nothing looks at it any more by then (a conflict is
// reported while its row still waits; the cloud repair throws sent rows away itself), so
// only the waiting, failed, parked and recent rows stay. The work runs on a thread of its
// own, on its own connection to the file, a few hundred rows per transaction, so the
// program's writes between two batches never wait long.
class OutboxPruner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kKeepDays = 30;
    static constexpr int kBatchRows = 500;

    explicit OutboxPruner(QObject* parent = nullptr);
    ~OutboxPruner() override;

    // Starts a pass over the database file unless one is running; false when none started.
    bool start(const QString& databasePath);
    bool isRunning() const;
    // Stops a running pass after its current batch and waits for it.
    void stop();

    // One whole pass on the calling thread, on a connection it opens itself: removes sent
    // rows acknowledged before `cutoff` (local time, "yyyy-MM-dd HH:mm:ss"; empty: kKeepDays
    // ago). Returns the number removed, -1 when the file could not be opened or a batch failed.
    static int prune(const QString& databasePath, const QString& cutoff = QString(), int batchRows = kBatchRows,
                     const std::atomic_bool* stop = nullptr);

signals:
    void finished(int removed);

private:
    QThread* m_thread = nullptr;
    std::atomic_bool m_stop{false};
};
