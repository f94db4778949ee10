/*
 * Hands a piece of work to a thread that owns its own SQLite connection, and holds the caller
 * until that work has run. A read first checks that it is on the application's thread with the
 * main connection idle, then queues a task on one shared read-only connection. The worker opens or
 * reuses that connection, runs the task, ends whatever it left active and marks it done. Since the
 * caller does not return before then, work may capture its locals by reference. A generation
 * counter and a list of live connections let all of them be closed together.
 */
#include "sync/readapart.h"

#include "core/testhooks.h"
#include "data/postingreads.h"
#include "sync/outboxacks.h"

#include <QAtomicInteger>
#include <QList>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex g_readApartHookMutex;
std::function<void()> g_afterRead;

// Moved on by forgetAll(): a kept connection opened before is closed before its next use.
std::atomic<int> g_generation{0};

// Every kept connection, for forgetAll().
std::mutex g_keptMutex;
QList<ReadApart::KeptConnection*> g_kept;

} // namespace

namespace ReadApart {

// Shared by the owner and the worker thread, which holds its own reference. The mutex guards the
// queue, the stopping flag and the thread handle; the fields marked for the thread need no lock.
struct KeptConnection::State
{
    QString name;
    bool readOnly = false;
    std::function<void(QSqlDatabase)> setup;

    struct Task
    {
        QString path;
        std::function<void(QSqlDatabase)> work;
        // Atomic because waitForWorker() polls it without taking the mutex.
        std::atomic<bool> done{false};
        bool opened = false;
        QString error;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Task>> tasks;
    bool stopping = false;
    std::thread thread;

    // On the thread only.
    QString openPath;
    int openGeneration = -1;
    bool open = false;

    // Qt's connection names are global to the process, so the address keeps two objects given the
    // same name apart.
    QString connectionName() const
    {
        return name + QStringLiteral("_%1").arg(quintptr(this));
    }

    void close()
    {
        if (!open)
            return;
        QSqlDatabase::database(connectionName(), false).close();
        QSqlDatabase::removeDatabase(connectionName());
        open = false;
        openPath.clear();
    }

    // Reuses the open connection only if both path and generation match: one opened at generation
    // 3 is closed and reopened once forgetAll() has moved the counter to 4.
    bool ensureOpen(const QString& path, QString* error)
    {
        // Read before opening, so a forgetAll() that comes during the opening leaves the older
        // number stored and the next use reopens.
        const int generation = g_generation.load();
        if (open && openPath == path && openGeneration == generation)
            return true;
        close();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
            db.setDatabaseName(path);
            if (readOnly)
                db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open()) {
                *error = db.lastError().text();
                // Qt wants no QSqlDatabase copy left when a connection is removed; the inner block
                // does the same for the successful path.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(connectionName());
                return false;
            }
            if (setup)
                setup(db);
        }
        open = true;
        openPath = path;
        openGeneration = generation;
        return true;
    }

    // Nothing the work left running keeps a read or a write of the file open.
    void settle()
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        sqlite3* handle = PostingReads::sqliteHandle(db);
        if (!handle)
            return;
        // Resetting ends a statement's read but keeps it prepared, so walking on from it stays
        // valid.
        for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st)) {
            if (sqlite3_stmt_busy(st))
                sqlite3_reset(st);
        }
        // Autocommit is off only inside an explicit transaction. Work that writes must therefore
        // commit before it returns, or its changes are rolled back here.
        if (!sqlite3_get_autocommit(handle))
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void loop()
    {
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                // Waking to an empty queue means stopping was set. Tasks queued before a stop are
                // still run first, so no caller is left waiting for one.
                if (tasks.empty()) {
                    close();
                    return;
                }
                task = tasks.front();
                tasks.pop_front();
            }
            task->opened = ensureOpen(task->path, &task->error);
            if (task->opened) {
                task->work(QSqlDatabase::database(connectionName(), false));
                settle();
            }
            {
                // Set under the mutex so that a caller cannot check the flag, miss the
                // notification and then sleep for good.
                const std::lock_guard lock(mutex);
                task->done.store(true);
            }
            finished.notify_all();
        }
    }
};

KeptConnection::KeptConnection(QString name, bool readOnly, std::function<void(QSqlDatabase)> setup)
    : m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
    m_state->readOnly = readOnly;
    m_state->setup = std::move(setup);
    const std::lock_guard lock(g_keptMutex);
    g_kept.append(this);
}

KeptConnection::~KeptConnection()
{
    {
        // Taken off the list before stopping, so a forgetAll() that copies the list later does not
        // reach an object being destroyed.
        const std::lock_guard lock(g_keptMutex);
        g_kept.removeAll(this);
    }
    stop();
}

bool KeptConnection::run(const QString& path, const std::function<void(QSqlDatabase)>& work, QString* error)
{
    auto task = std::make_shared<State::Task>();
    task->path = path;
    task->work = work;
    {
        const std::lock_guard lock(m_state->mutex);
        // Not joinable both before the first run and after stop() has joined, so one branch covers
        // starting and restarting.
        if (!m_state->thread.joinable()) {
            m_state->stopping = false;
            m_state->thread = std::thread([state = m_state] { state->loop(); });
        }
        m_state->tasks.push_back(task);
    }
    m_state->wake.notify_all();
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        waitForWorker(task->done);
    // A loop ended early (the application quitting) still waits for the work.
    {
        std::unique_lock lock(m_state->mutex);
        m_state->finished.wait(lock, [&task] { return task->done.load(); });
    }
    if (!task->opened && error)
        *error = task->error;
    return task->opened;
}

void KeptConnection::stop()
{
    {
        const std::lock_guard lock(m_state->mutex);
        if (!m_state->thread.joinable())
            return;
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    // Joined without the lock, which the worker needs to take its last tasks and see the flag.
    m_state->thread.join();
}

void KeptConnection::forgetAll()
{
    // Closed now, not at their next use: a file held open could not be replaced (a restore
    // on Windows).
    g_generation.fetch_add(1);
    // Copied so that the list's lock is not held while stop() waits for running work.
    QList<KeptConnection*> kept;
    {
        const std::lock_guard lock(g_keptMutex);
        kept = g_kept;
    }
    for (KeptConnection* connection : std::as_const(kept))
        connection->stop();
}

} // namespace ReadApart

namespace {

const bool kReadApartResetRegistered = [] {
    TestHooks::addReset("kept connections apart", [] { ReadApart::KeptConnection::forgetAll(); });
    return true;
}();

// The page reads' connection; its thread ends with the application object.
ReadApart::KeptConnection& readerConnection()
{
    static ReadApart::KeptConnection* kept = [] {
        auto* made = new ReadApart::KeptConnection(QStringLiteral("read_apart"), true, [](QSqlDatabase db) {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 2000"));
        });
        qAddPostRoutine([] { readerConnection().stop(); });
        return made;
    }();
    return *kept;
}

} // namespace

namespace ReadApart {

QString filePath(const QSqlDatabase& main)
{
    sqlite3* handle = main.isOpen() ? PostingReads::sqliteHandle(main) : nullptr;
    const char* file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    return file ? QString::fromUtf8(file) : QString();
}

// NotApart means `read` was never called, so the caller can run it on the main connection without
// doing it twice. `error` is written only for Failed.
Outcome run(const QSqlDatabase& main, const std::function<bool(QSqlDatabase, QString*)>& read, QString* error)
{
    const bool apart = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
                       && OutboxAcks::mainIsIdle(main);
    if (!apart)
        return Outcome::NotApart;
    const QString path = filePath(main);
    bool ok = false;
    QString readError;
    QString openError;
    const bool opened = readerConnection().run(
        path,
        [&](QSqlDatabase db) {
            ok = read(db, &readError);
            // The hook runs with this lock held, so it must not call setAfterRead() itself.
            const std::lock_guard lock(g_readApartHookMutex);
            if (ok && g_afterRead)
                g_afterRead();
        },
        &openError);
    if (!opened)
        return Outcome::NotApart;
    if (!ok && error)
        *error = readError;
    return ok ? Outcome::Read : Outcome::Failed;
}

void waitForWorker(const std::atomic<bool>& done)
{
    if (done.load())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
        if (done.load())
            loop.quit();
    });
    poll.start();
    // Work finishing between the check and the loop's start is caught by the next 1 ms tick.
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void setAfterRead(std::function<void()> hook)
{
    const std::lock_guard lock(g_readApartHookMutex);
    g_afterRead = std::move(hook);
}

} // namespace ReadApart
