#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// A write that touches the whole shop (an import, a month's salaries, a day's attendance
// for everyone) run as a series of short slices on the interface thread. The data layer
// writes through its one main connection, which belongs to that thread, so such work cannot
// move to another; instead each slice commits its own transaction within a few tens of
// milliseconds and the event loop runs between two slices, so the window keeps answering
// and the program's other writes go in between. A job stops between two slices when it is
// cancelled, or when the business file or the branch it began in is no longer the current
// one: what its slices committed stays, whole, and nothing more is written.
//
// While a job runs, its commits never copy the log into the file themselves (that waits for
// the disk, hundreds of milliseconds on a busy one): the log is moved into the file and
// started over on a thread of its own every few seconds, the job holding back meanwhile.
class SlicedJob : public QObject
{
    Q_OBJECT

public:
    // About how long one slice may hold the window.
    static constexpr int kSliceMs = 25;
    enum class End { Done, Cancelled, Moved };

    // Does a part of the work within about `budgetMs` (at least one unit of it, however
    // small the budget) and returns true while work is left.
    using Slice = std::function<bool(int budgetMs)>;

    explicit SlicedJob(QObject* parent = nullptr);
    ~SlicedJob() override;

    // False, and nothing started, while another run of this job is under way.
    bool start(Slice slice);
    // The run stops before its next slice; `finished` follows with Cancelled.
    void cancel();
    bool isRunning() const { return m_running; }

    // Every slice one after another, here, with no event loop between them: for a caller
    // that waits for the answer. The file and branch are watched as for a run.
    static End runToEnd(const Slice& slice);

    // The budget every slice starts with; 0 gives one unit a slice. Tests make slices small
    // with it.
    static void setSliceBudget(int ms);
    static int sliceBudget();
    // The budget a run gives its next slice: a slice that held the window well past the
    // budget (its commit waited for the disk, its rows cost more than the ones before)
    // halves it, down to one unit a slice; slices within it win it back a millisecond at a
    // time.
    int nextBudget() const { return m_budget; }
    static int adaptedBudget(int budget, qint64 tookMs);

signals:
    // After each slice that left work for another: the time to show progress.
    void stepped();
    void finished(SlicedJob::End end);

private:
    void runSlice();
    void finish(End end);

    Slice m_slice;
    // The next slice waits on a timer, not a posted event: a posted event would run before
    // the window's own timers had their turn, two slices for one tick of theirs.
    QTimer m_next;
    QString m_file;
    int m_branch = 0;
    bool m_running = false;
    bool m_cancelled = false;
    // The main connection's automatic checkpoint held off for the run, and how long the run
    // has written since the log was last started over, or waited for that.
    bool m_logHeld = false;
    qint64 m_sinceRestartMs = 0;
    qint64 m_waitedMs = 0;
    int m_budget = kSliceMs;
};
