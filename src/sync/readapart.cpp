#include "sync/readapart.h"

#include "data/postingreads.h"
#include "sync/outboxacks.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex g_hookMutex;
std::function<void()> g_afterRead;

QString apartConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("read_apart_%1").arg(counter.fetchAndAddRelaxed(1));
}

struct ApartRead
{
    std::atomic<bool> done{false};
    bool opened = false;
    bool ok = false;
    QString error;
};

void readOnOwnConnection(const QString& path, const std::function<bool(QSqlDatabase, QString*)>& read, ApartRead* state)
{
    const QString name = apartConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            state->opened = true;
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 2000"));
            state->ok = read(db, &state->error);
            const std::lock_guard lock(g_hookMutex);
            if (state->ok && g_afterRead)
                g_afterRead();
            db.close();
        } else {
            state->error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    state->done.store(true);
}

} // namespace

namespace ReadApart {

QString filePath(const QSqlDatabase& main)
{
    sqlite3* handle = main.isOpen() ? PostingReads::sqliteHandle(main) : nullptr;
    const char* file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    return file ? QString::fromUtf8(file) : QString();
}

Outcome run(const QSqlDatabase& main, const std::function<bool(QSqlDatabase, QString*)>& read, QString* error)
{
    const bool apart = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
                       && OutboxAcks::mainIsIdle(main);
    if (!apart)
        return Outcome::NotApart;
    const QString path = filePath(main);
    auto state = std::make_shared<ApartRead>();
    std::thread reader([path, read, state] { readOnOwnConnection(path, read, state.get()); });
    waitForWorker(state->done);
    // A loop ended early (the application quitting) still waits for the read.
    reader.join();
    if (!state->opened)
        return Outcome::NotApart;
    if (!state->ok && error)
        *error = state->error;
    return state->ok ? Outcome::Read : Outcome::Failed;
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
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void setAfterRead(std::function<void()> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_afterRead = std::move(hook);
}

} // namespace ReadApart
