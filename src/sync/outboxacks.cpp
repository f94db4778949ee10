#include "sync/outboxacks.h"

#include "data/postingreads.h"
#include "sync/readapart.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDebug>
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

std::atomic<bool> g_writing{false};
std::mutex g_hookMutex;
std::function<void()> g_beforeCommit;

// Only rows still waiting under the acknowledged id change: a row rewritten meanwhile has a
// new id and stays waiting. The "+" keeps SQLite on the outbox id index: with a long id list
// and no statistics it would otherwise walk every waiting row through the status index.
QString markStatement(qsizetype ids)
{
    QString marks;
    marks.reserve(ids * 2);
    for (qsizetype i = 0; i < ids; ++i)
        marks += i ? QLatin1String(",?") : QLatin1String("?");
    return QStringLiteral("UPDATE sync_outbox SET status='synced', updated_at=datetime('now','localtime') "
                          "WHERE outbox_id IN (%1) AND +status IN ('pending','failed')")
        .arg(marks);
}

int markOn(QSqlDatabase db, const QStringList& outboxIds, QString* error)
{
    QSqlQuery q(db);
    q.prepare(markStatement(outboxIds.size()));
    for (const QString& id : outboxIds)
        q.addBindValue(id);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return -1;
    }
    return q.numRowsAffected();
}

} // namespace

namespace OutboxAcks {

bool mainIsIdle(const QSqlDatabase& main)
{
    sqlite3* handle = PostingReads::sqliteHandle(main);
    if (!handle || !sqlite3_get_autocommit(handle))
        return false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s)) {
        if (sqlite3_stmt_busy(s))
            return false;
    }
    const char* file = sqlite3_db_filename(handle, "main");
    return file && *file;
}

} // namespace OutboxAcks

namespace {

// The acknowledgements' connection, kept between pages; its thread ends with the
// application object.
ReadApart::KeptConnection& writerConnection()
{
    static ReadApart::KeptConnection* kept = [] {
        auto* made = new ReadApart::KeptConnection(QStringLiteral("outbox_acks"), false, [](QSqlDatabase db) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = 2000"));
            // The log is moved into the file where the program's other writes leave it to be
            // moved (the upload's own checkpointer, or the main connection's next commit).
            q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        });
        qAddPostRoutine([] { writerConnection().stop(); });
        return made;
    }();
    return *kept;
}

// The marks in one transaction on the kept connection; -1 (nothing written) when it could
// not open or write.
int writeApart(const QString& path, const QStringList& outboxIds, const std::function<void(QSqlDatabase)>& alongside,
               QString* error)
{
    int result = -1;
    QString openError;
    const bool opened = writerConnection().run(
        path,
        [&](QSqlDatabase db) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                *error = q.lastError().text();
                return;
            }
            const int marked = markOn(db, outboxIds, error);
            if (marked >= 0 && alongside)
                alongside(db);
            {
                const std::lock_guard lock(g_hookMutex);
                if (marked >= 0 && g_beforeCommit)
                    g_beforeCommit();
            }
            if (marked >= 0 && q.exec(QStringLiteral("COMMIT"))) {
                result = marked;
            } else {
                if (marked >= 0)
                    *error = q.lastError().text();
                q.exec(QStringLiteral("ROLLBACK"));
            }
            q.finish();
        },
        &openError);
    if (!opened)
        *error = openError;
    return result;
}

} // namespace

namespace OutboxAcks {

int markAcknowledged(QSqlDatabase main, const QStringList& outboxIds, const std::function<void(QSqlDatabase)>& alongside)
{
    if (outboxIds.isEmpty())
        return 0;
    // Nested in another page's wait, or off the interface thread: written here.
    const bool apart = !g_writing.load() && QCoreApplication::instance()
                       && QThread::currentThread() == QCoreApplication::instance()->thread() && mainIsIdle(main);
    if (apart) {
        const QString path = QString::fromUtf8(sqlite3_db_filename(PostingReads::sqliteHandle(main), "main"));
        QString apartError;
        g_writing.store(true);
        const int marked = writeApart(path, outboxIds, alongside, &apartError);
        g_writing.store(false);
        if (marked >= 0)
            return marked;
        qWarning() << "[SYNC PUSH] acknowledgements written on the main connection:" << apartError;
    }
    QString error;
    const int marked = markOn(main, outboxIds, &error);
    if (marked < 0)
        qWarning() << "[SYNC PUSH] could not mark acknowledged records:" << error;
    else if (alongside)
        alongside(main);
    return std::max(marked, 0);
}

bool writing()
{
    return g_writing.load();
}

void setBeforeCommit(std::function<void()> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_beforeCommit = std::move(hook);
}

} // namespace OutboxAcks
