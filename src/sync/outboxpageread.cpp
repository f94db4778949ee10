#include "sync/outboxpageread.h"

#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"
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

std::atomic<bool> g_pageReading{false};
std::mutex g_pageHookMutex;
std::function<void()> g_afterPageRead;

constexpr const char* kPageKeys[] = {"id",          "outbox_id", "record_type", "record_id", "operation", "business_id",
                                 "device_id",   "payload",   "created_at",  "status",    "retry_count"};

bool readPageOn(QSqlDatabase db, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(OutboxPageRead::selectStatement());
    q.addBindValue(business);
    q.addBindValue(limit > 0 ? limit : 100);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    *rows = OutboxPageRead::rowsOf(q);
    return true;
}

QString readerConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("outbox_page_read_%1").arg(counter.fetchAndAddRelaxed(1));
}

struct PageApart
{
    std::atomic<bool> done{false};
    bool ok = false;
    QList<QVariantMap> rows;
    QString error;
};

void readPageApart(const QString& path, const QString& business, int limit, PageApart* apart)
{
    const QString name = readerConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            apart->error = db.lastError().text();
        } else {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 2000"));
            apart->ok = readPageOn(db, business, limit, &apart->rows, &apart->error);
            {
                const std::lock_guard lock(g_pageHookMutex);
                if (apart->ok && g_afterPageRead)
                    g_afterPageRead();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    apart->done.store(true);
}

} // namespace

namespace OutboxPageRead {

QString selectStatement()
{
    return QStringLiteral(
        "SELECT id, outbox_id, record_type, record_id, operation, business_id, device_id, payload, "
        "created_at, status, retry_count FROM sync_outbox "
        "WHERE status IN ('pending', 'failed') AND business_id=? "
        "ORDER BY created_at ASC, id ASC LIMIT ?");
}

QList<QVariantMap> rowsOf(QSqlQuery& query)
{
    QList<QVariantMap> rows;
    while (query.next()) {
        QVariantMap row;
        int i = 0;
        for (const char* key : kPageKeys)
            row.insert(QLatin1String(key), query.value(i++));
        rows.append(std::move(row));
    }
    return rows;
}

bool read(QSqlDatabase main, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    rows->clear();
    // Nested in another page's read, or off the interface thread: read here.
    const bool apart = !g_pageReading.load() && QCoreApplication::instance()
                       && QThread::currentThread() == QCoreApplication::instance()->thread()
                       && OutboxAcks::mainIsIdle(main);
    if (!apart)
        return readPageOn(main, business, limit, rows, error);
    const QString path = QString::fromUtf8(sqlite3_db_filename(PostingReads::sqliteHandle(main), "main"));
    auto state = std::make_shared<PageApart>();
    g_pageReading.store(true);
    std::thread reader([path, business, limit, state] { readPageApart(path, business, limit, state.get()); });
    {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &state] {
            if (state->done.load())
                loop.quit();
        });
        poll.start();
        if (!state->done.load())
            loop.exec();
    }
    // A loop ended early (the application quitting) still waits for the read.
    reader.join();
    g_pageReading.store(false);
    // What ran meanwhile may have closed the file or switched the business: the page read is
    // not theirs.
    sqlite3* handle = main.isOpen() ? PostingReads::sqliteHandle(main) : nullptr;
    const char* file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    if (!file || QString::fromUtf8(file) != path || SessionInfo::current().businessId != business) {
        if (error)
            *error = QStringLiteral("The database or business changed during the push; it goes on at the next sync.");
        return false;
    }
    if (state->ok) {
        *rows = std::move(state->rows);
        return true;
    }
    // The file could not be read apart (opened elsewhere exclusively, say): as before.
    return readPageOn(main, business, limit, rows, error);
}

bool reading()
{
    return g_pageReading.load();
}

void setAfterRead(std::function<void()> hook)
{
    const std::lock_guard lock(g_pageHookMutex);
    g_afterPageRead = std::move(hook);
}

} // namespace OutboxPageRead
