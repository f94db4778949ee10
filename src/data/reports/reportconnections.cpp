#include "data/reports/reportconnections.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace ReportConnections {

namespace {

// Free connections kept open: the reports page reads its figures and its lists side by side,
// the opening page a few of its cards at once.
constexpr int kReportConnectionsKept = 4;

struct ReportConnectionThread
{
    QThread* thread = nullptr;
    std::condition_variable wake;
    std::function<void(const QSqlDatabase*)> work; // the job handed over, run once
    std::function<void()> done;                   // what follows it
    QString path;
    bool busy = false;   // lent: free again once its work is over
    bool inWork = false; // the job's work runs on the connection
    bool retire = false; // close once the job under way ends
    bool ended = false;  // out of its loop, the connection closed
};

struct ReportConnectionPool
{
    std::mutex mutex;
    std::vector<std::shared_ptr<ReportConnectionThread>> threads;
    std::atomic_int open{0};
    std::atomic_int openedEver{0};
};

// Never destroyed: the data layer's instance closes the file at exit, after statics made
// later than it are gone.
ReportConnectionPool& reportConnectionPool()
{
    static auto* pool = new ReportConnectionPool;
    return *pool;
}

// Whatever a job left on its connection that the next one must not find.
bool reportConnectionLeftClean(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* raw = *static_cast<sqlite3* const*>(handle.data());
        if (raw && sqlite3_get_autocommit(raw) == 0)
            return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM temp.sqlite_master LIMIT 1")))
        return false;
    return !q.next();
}

void reportConnectionLoop(const std::shared_ptr<ReportConnectionThread>& self)
{
    ReportConnectionPool& pool = reportConnectionPool();
    QSqlDatabase db;
    QString name;
    QString openPath;
    const auto closeConnection = [&] {
        if (name.isEmpty())
            return;
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        name.clear();
        openPath.clear();
        --pool.open;
    };
    std::unique_lock lock(pool.mutex);
    for (;;) {
        self->wake.wait(lock, [&] { return bool(self->work) || self->retire; });
        if (!self->work)
            break;
        const auto work = std::move(self->work);
        const auto done = std::move(self->done);
        self->work = nullptr;
        self->done = nullptr;
        const QString path = self->path;
        lock.unlock();

        if (openPath != path)
            closeConnection();
        bool ready = !name.isEmpty();
        if (!ready) {
            // A name of its own for every file it opens: what other code keeps per connection
            // name is never taken for another file's.
            name = QStringLiteral("report-read-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            ++pool.open;
            ++pool.openedEver;
            openPath = path;
            ready = db.open();
            if (ready) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
            }
        }
        work(ready ? &db : nullptr);
        if (!ready || !reportConnectionLeftClean(db))
            closeConnection();

        // Free again before the answer is handed back, so the job its caller starts on
        // receiving it finds this connection free rather than opening another.
        lock.lock();
        self->inWork = false;
        self->busy = false;
        lock.unlock();
        if (done)
            done();
        lock.lock();
        if (self->work)
            continue; // lent again meanwhile
        if (self->retire)
            break;
        int free = 0;
        for (const auto& t : pool.threads)
            free += (!t->busy && !t->retire && !t->ended) ? 1 : 0;
        if (free > kReportConnectionsKept) {
            self->retire = true;
            break;
        }
    }
    lock.unlock();
    closeConnection();
    lock.lock();
    self->ended = true;
}

// Threads that have left their loop, taken off the pool for their caller to wait for.
std::vector<std::shared_ptr<ReportConnectionThread>> takeEnded(ReportConnectionPool& pool)
{
    std::vector<std::shared_ptr<ReportConnectionThread>> ended;
    for (auto it = pool.threads.begin(); it != pool.threads.end();) {
        if ((*it)->ended) {
            ended.push_back(*it);
            it = pool.threads.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void waitFor(const std::vector<std::shared_ptr<ReportConnectionThread>>& threads)
{
    for (const auto& t : threads) {
        t->thread->wait();
        delete t->thread;
        t->thread = nullptr;
    }
}

} // namespace

void run(const QString& path, std::function<void(const QSqlDatabase* db)> work, std::function<void()> done)
{
    ReportConnectionPool& pool = reportConnectionPool();
    std::vector<std::shared_ptr<ReportConnectionThread>> ended;
    {
        std::lock_guard lock(pool.mutex);
        ended = takeEnded(pool);
        std::shared_ptr<ReportConnectionThread> chosen;
        // A free connection to the same file first, else any free one (it opens the file).
        for (const auto& t : pool.threads) {
            if (t->busy || t->retire || t->ended)
                continue;
            if (t->path == path) {
                chosen = t;
                break;
            }
            if (!chosen)
                chosen = t;
        }
        const bool fresh = !chosen;
        if (fresh) {
            chosen = std::make_shared<ReportConnectionThread>();
            pool.threads.push_back(chosen);
        }
        chosen->busy = true;
        chosen->inWork = true;
        chosen->path = path;
        chosen->work = std::move(work);
        chosen->done = std::move(done);
        if (fresh) {
            chosen->thread = QThread::create([chosen] { reportConnectionLoop(chosen); });
            chosen->thread->setObjectName(QStringLiteral("report-read"));
            chosen->thread->start(QThread::LowPriority);
        } else {
            chosen->wake.notify_one();
        }
    }
    waitFor(ended);
}

void closeAll()
{
    ReportConnectionPool& pool = reportConnectionPool();
    std::vector<std::shared_ptr<ReportConnectionThread>> closing;
    {
        std::lock_guard lock(pool.mutex);
        for (const auto& t : pool.threads) {
            t->retire = true;
            t->wake.notify_one();
        }
        // All but those whose work runs close now; those close when their work ends and are
        // waited for by whoever next finds them ended.
        for (auto it = pool.threads.begin(); it != pool.threads.end();) {
            if (!(*it)->inWork || (*it)->ended) {
                closing.push_back(*it);
                it = pool.threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    waitFor(closing);
}

int openCount()
{
    return reportConnectionPool().open.load();
}

int openedEver()
{
    return reportConnectionPool().openedEver.load();
}

} // namespace ReportConnections
