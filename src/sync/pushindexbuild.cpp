#include "sync/pushindexbuild.h"

#include "data/mainwriterwait.h"
#include "data/postingreads.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

namespace {

// A statement that finds a write of the interface waiting once it has held the file this
// long stops, undoes itself and lets the write in; it is begun again after a rest that
// grows with every time it gave way (an index of millions of rows never made because the
// till sells every few seconds would keep the push waiting for ever).
constexpr qint64 kGiveWayAfterMs = 4;
constexpr int kFirstRestMs = 50;
constexpr int kLongestRestMs = 2000;
// Give-ways after which a statement no longer gives way: it is then made in one go.
constexpr int kMostGiveWays = 12;

std::atomic<int> g_madeAtOnceBelow{-1};
std::atomic<int> g_firstRetryMs{-1};

struct Watch
{
    const std::atomic_bool* stop = nullptr;
    QElapsedTimer held;
    bool givesWay = true;
    bool gaveWay = false;
};

int checkStatement(void* context)
{
    auto* watch = static_cast<Watch*>(context);
    if (watch->stop->load())
        return 1;
    if (!watch->givesWay || watch->held.elapsed() < kGiveWayAfterMs || !MainWriterWait::waiting())
        return 0;
    watch->gaveWay = true;
    return 1;
}

enum class Made { Yes, Stopped, Failed };

Made makeIndex(QSqlDatabase& db, const QString& sql, const std::atomic_bool& stop, QString* error)
{
    sqlite3* handle = PostingReads::sqliteHandle(db);
    int rest = kFirstRestMs;
    for (int attempt = 0;; ++attempt) {
        Watch watch;
        watch.stop = &stop;
        watch.givesWay = attempt < kMostGiveWays;
        watch.held.start();
        if (handle)
            sqlite3_progress_handler(handle, 1000, &checkStatement, &watch);
        QSqlQuery q(db);
        const bool ok = q.exec(sql);
        if (handle)
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        if (ok)
            return Made::Yes;
        if (stop.load())
            return Made::Stopped;
        if (!watch.gaveWay) {
            *error = q.lastError().text();
            qInfo().noquote() << "push index build:" << sql;
            return Made::Failed;
        }
        // The interface's write goes first; the statement is begun again after the rest.
        for (int slept = 0; slept < rest && !stop.load(); slept += 10)
            QThread::msleep(10);
        if (stop.load())
            return Made::Stopped;
        rest = std::min(kLongestRestMs, rest * 2);
    }
}

} // namespace

PushIndexBuild& PushIndexBuild::instance()
{
    static auto* build = new PushIndexBuild;
    return *build;
}

PushIndexBuild::PushIndexBuild()
    : BackgroundFileRun(QStringLiteral("push index build"), QStringLiteral("push_index_build"))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_statements.isEmpty())
            want(true);
    });
    connect(this, &BackgroundFileRun::finished, this, &PushIndexBuild::runEnded);
}

int PushIndexBuild::retryAfterMs(int failures)
{
    const int set = g_firstRetryMs.load();
    qint64 wait = set >= 0 ? set : kFirstRetryMs;
    for (int n = 1; n < failures && wait < kLongestRetryMs; ++n)
        wait *= 2;
    return int(std::min<qint64>(wait, kLongestRetryMs));
}

void PushIndexBuild::setFirstRetryMs(int ms)
{
    g_firstRetryMs.store(ms);
}

void PushIndexBuild::runEnded(bool complete)
{
    QString failure;
    {
        const std::lock_guard<std::mutex> lock(m_failLock);
        failure = std::exchange(m_runFailure, {});
    }
    const QStringList statements = std::exchange(m_running, {});
    if (complete) {
        m_failures = 0;
        m_failure.clear();
        return;
    }
    // Stopped (the file closed, a test's look): the next request starts it again at once.
    if (failure.isEmpty())
        return;
    ++m_failures;
    m_failure = failure;
    // The run that failed is tried again once the wait is over, asked for or not.
    if (m_statements.isEmpty())
        m_statements = statements;
    const int wait = retryAfterMs(m_failures);
    qWarning().noquote() << QStringLiteral("push index build failed (%1 in a row): %2; tried again in %3 s")
                                .arg(m_failures)
                                .arg(failure)
                                .arg(wait / 1000.0, 0, 'f', 1);
    m_retry.start(wait);
}

int PushIndexBuild::madeAtOnceBelow()
{
    const int set = g_madeAtOnceBelow.load();
    return set >= 0 ? set : kMadeAtOnceBelow;
}

void PushIndexBuild::setMadeAtOnceBelow(int rows)
{
    g_madeAtOnceBelow.store(rows);
}

void PushIndexBuild::setIndexWatch(std::function<bool(qint64)> watch)
{
    instance().setWatch(std::move(watch));
}

void PushIndexBuild::resetTests()
{
    g_madeAtOnceBelow.store(-1);
    g_firstRetryMs.store(-1);
    m_statements.clear();
    m_running.clear();
    m_retry.stop();
    m_failures = 0;
    m_failure.clear();
    const std::lock_guard<std::mutex> lock(m_failLock);
    m_runFailure.clear();
}

void PushIndexBuild::request(const QStringList& statements)
{
    m_statements = statements;
    // After a failed run the next one waits for its time (the timer asks for it).
    if (m_retry.isActive())
        return;
    want(true);
}

BackgroundFileRun::Work PushIndexBuild::work()
{
    const QStringList statements = std::exchange(m_statements, {});
    if (statements.isEmpty())
        return {};
    m_running = statements;
    {
        // Left standing when the run's thread cannot open the file (and so never runs).
        const std::lock_guard<std::mutex> lock(m_failLock);
        m_runFailure = QStringLiteral("the file could not be opened for the index run");
    }
    return [this, statements](Run& run) {
        {
            const std::lock_guard<std::mutex> lock(m_failLock);
            m_runFailure.clear();
        }
        QElapsedTimer took;
        took.start();
        qint64 made = 0;
        run.report(0, statements.size());
        for (const QString& sql : statements) {
            QString error;
            const Made result = makeIndex(run.db, sql, run.stop, &error);
            if (result == Made::Failed) {
                const std::lock_guard<std::mutex> lock(m_failLock);
                m_runFailure = error.isEmpty() ? QStringLiteral("an index could not be made") : error;
            }
            if (result != Made::Yes)
                return false;
            ++made;
            // What the statement wrote goes into the file here, not in a commit of the
            // interface's.
            QSqlQuery(run.db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
            run.report(made, statements.size());
            if (run.watch && !run.watch(made))
                return false;
        }
        qInfo().noquote() << QStringLiteral("push index build: %1 index(es) made in %2 ms")
                                 .arg(made)
                                 .arg(took.elapsed());
        return true;
    };
}
