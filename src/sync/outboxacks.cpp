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

QString writerConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("outbox_acks_%1").arg(counter.fetchAndAddRelaxed(1));
}

struct Apart
{
    std::atomic<bool> done{false};
    int marked = -1;
    QString error;
};

// The marks in one transaction on a connection of this thread; -1 (nothing written) when
// the connection could not open or write.
void writeApart(const QString& path, const QStringList& outboxIds, Apart* apart)
{
    const QString name = writerConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            apart->error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA busy_timeout = 2000"));
            // The log is moved into the file where the program's other writes leave it to be
            // moved (the upload's own checkpointer, or the main connection's next commit).
            q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                apart->error = q.lastError().text();
            } else {
                const int marked = markOn(db, outboxIds, &apart->error);
                {
                    const std::lock_guard lock(g_hookMutex);
                    if (marked >= 0 && g_beforeCommit)
                        g_beforeCommit();
                }
                if (marked >= 0 && q.exec(QStringLiteral("COMMIT"))) {
                    apart->marked = marked;
                } else {
                    if (marked >= 0)
                        apart->error = q.lastError().text();
                    q.exec(QStringLiteral("ROLLBACK"));
                }
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    apart->done.store(true);
}

} // namespace

namespace OutboxAcks {

int markAcknowledged(QSqlDatabase main, const QStringList& outboxIds)
{
    if (outboxIds.isEmpty())
        return 0;
    // Nested in another page's wait, or off the interface thread: written here.
    const bool apart = !g_writing.load() && QCoreApplication::instance()
                       && QThread::currentThread() == QCoreApplication::instance()->thread() && mainIsIdle(main);
    if (apart) {
        const QString path = QString::fromUtf8(sqlite3_db_filename(PostingReads::sqliteHandle(main), "main"));
        auto state = std::make_shared<Apart>();
        g_writing.store(true);
        std::thread writer([path, outboxIds, state] { writeApart(path, outboxIds, state.get()); });
        ReadApart::waitForWorker(state->done);
        // A loop ended early (the application quitting) still waits for the transaction.
        writer.join();
        g_writing.store(false);
        if (state->marked >= 0)
            return state->marked;
        qWarning() << "[SYNC PUSH] acknowledgements written on the main connection:" << state->error;
    }
    QString error;
    const int marked = markOn(main, outboxIds, &error);
    if (marked < 0)
        qWarning() << "[SYNC PUSH] could not mark acknowledged records:" << error;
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
