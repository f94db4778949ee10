#include "data/slicedjob.h"

#include "data/databasemanager.h"

#include <QTimer>

#include <atomic>

namespace {

std::atomic_int g_sliceBudget{SlicedJob::kSliceMs};

// The place a job writes to: the business file and the branch; a job stops when either
// changed under it.
QString currentFile()
{
    return DatabaseManager::instance().isOpen() ? DatabaseManager::instance().databasePath() : QString();
}

} // namespace

SlicedJob::SlicedJob(QObject* parent)
    : QObject(parent)
{
}

SlicedJob::~SlicedJob() = default;

void SlicedJob::setSliceBudget(int ms)
{
    g_sliceBudget.store(std::max(0, ms));
}

int SlicedJob::sliceBudget()
{
    return g_sliceBudget.load();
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
    const quint64 run = ++m_run;
    QTimer::singleShot(0, this, [this, run] {
        if (run == m_run)
            runSlice();
    });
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
    const bool more = m_slice(sliceBudget());
    if (!more) {
        finish(End::Done);
        return;
    }
    emit stepped();
    const quint64 run = m_run;
    // A zero timer: the input, paint and timer events that came meanwhile go first.
    QTimer::singleShot(0, this, [this, run] {
        if (run == m_run)
            runSlice();
    });
}

void SlicedJob::finish(End end)
{
    m_running = false;
    ++m_run;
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
