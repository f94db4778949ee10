#include "data/slicedjob.h"

#include "data/databasemanager.h"
#include "data/walcheckpointer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

std::atomic_int g_sliceBudget{SlicedJob::kSliceMs};

// The place a job writes to: the business file and the branch; a job stops when either
// changed under it.
QString currentFile()
{
    return DatabaseManager::instance().isOpen() ? DatabaseManager::instance().databasePath() : QString();
}

// The log is started over after about this much of a job's work...
constexpr qint64 kRestartEveryMs = 2000;
// ...and a job holds back for that at most this long. A restart writes one page and syncs
// the log, with the write lock held: a slice that went ahead meanwhile would stand still
// until the disk answered (more than a second on a busy one), so it waits for the restart
// rather than for a fixed time; the limit is only there for a log that never answers.
constexpr qint64 kMostWaitMs = 15000;

// One thread for every job's log, for as long as the program runs (joined as the application
// object goes); started again on another file after a business change.
WalCheckpointer* jobLog(const QString& file)
{
    static WalCheckpointer* log = [] {
        auto* made = new WalCheckpointer;
        qAddPostRoutine([] { jobLog(QString())->stop(); });
        return made;
    }();
    static QString started;
    if (file.isEmpty())
        return log;
    if (started != file) {
        log->stop();
        started.clear();
    }
    if (!log->start(file))
        return nullptr;
    started = file;
    return log;
}

} // namespace

SlicedJob::SlicedJob(QObject* parent)
    : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &SlicedJob::runSlice);
}

SlicedJob::~SlicedJob()
{
    // A run cut short by its page going gives the connection its checkpoint back.
    if (m_logHeld)
        AutoCheckpointHold::release(DatabaseManager::instance().database());
}

void SlicedJob::setSliceBudget(int ms)
{
    g_sliceBudget.store(std::max(0, ms));
}

int SlicedJob::sliceBudget()
{
    return g_sliceBudget.load();
}

int SlicedJob::adaptedBudget(int budget, qint64 tookMs)
{
    const int most = sliceBudget();
    if (most <= 0)
        return 0;
    if (tookMs > 2 * qint64(most))
        return std::max(1, std::min(budget, most) / 2);
    if (tookMs <= most)
        return std::min(most, budget + 1);
    return std::min(budget, most);
}

bool SlicedJob::start(Slice slice)
{
    if (m_running || !slice)
        return false;
    m_slice = std::move(slice);
    m_file = currentFile();
    m_branch = DatabaseManager::instance().currentBranchId();
    m_running = true;
    m_cancelled = false;
    m_sinceRestartMs = 0;
    m_waitedMs = 0;
    m_budget = sliceBudget();
    const QSqlDatabase db = DatabaseManager::instance().database();
    m_logHeld = !m_file.isEmpty() && jobLog(m_file) && AutoCheckpointHold::hold(db);
    m_next.setInterval(0);
    m_next.start();
    return true;
}

void SlicedJob::cancel()
{
    if (m_running)
        m_cancelled = true;
}

void SlicedJob::runSlice()
{
    if (!m_running)
        return;
    if (m_cancelled) {
        finish(End::Cancelled);
        return;
    }
    if (currentFile() != m_file || DatabaseManager::instance().currentBranchId() != m_branch) {
        finish(End::Moved);
        return;
    }
    // Any restart of the log, this job's or another run's (a push or a pull between its
    // steps), holds the write lock until the disk answers.
    if (WalCheckpointer::anyRestarting() && m_waitedMs < kMostWaitMs) {
        m_waitedMs += 2;
        m_next.setInterval(2);
        m_next.start();
        return;
    }
    m_waitedMs = 0;
    QElapsedTimer clock;
    clock.start();
    const bool more = m_slice(m_budget);
    if (!more) {
        finish(End::Done);
        return;
    }
    const qint64 took = clock.elapsed();
    m_budget = adaptedBudget(m_budget, took);
    m_sinceRestartMs += took;
    if (m_logHeld && m_sinceRestartMs >= kRestartEveryMs) {
        m_sinceRestartMs = 0;
        jobLog(QString())->requestRestart();
    }
    emit stepped();
    // The input, paint and timer events that came meanwhile go first.
    m_next.setInterval(0);
    m_next.start();
}

void SlicedJob::finish(End end)
{
    m_running = false;
    m_next.stop();
    if (m_logHeld) {
        m_logHeld = false;
        AutoCheckpointHold::release(DatabaseManager::instance().database());
        // What the run wrote last is moved into the file there too, without waiting for it.
        jobLog(QString())->request();
    }
    // The work's closure may hold what the receiver of `finished` deletes.
    const Slice done = std::move(m_slice);
    m_slice = nullptr;
    emit finished(end);
}

SlicedJob::End SlicedJob::runToEnd(const Slice& slice)
{
    const QString file = currentFile();
    const int branch = DatabaseManager::instance().currentBranchId();
    while (slice(sliceBudget())) {
        if (currentFile() != file || DatabaseManager::instance().currentBranchId() != branch)
            return End::Moved;
    }
    return End::Done;
}
