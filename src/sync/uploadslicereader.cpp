/*
 * Reads slices of rows on a worker thread with its own SQLite connection, and counts changes to
 * watched tables on another connection. A request goes in under the mutex and wakes the worker,
 * which builds the documents or product records within one transaction and leaves a result for the
 * caller to poll and take. A newer request outdates the one being read, whose result is then
 * dropped. The change count travels in the request, so the caller can compare it with the count at
 * queueing time.
 */
#include "sync/uploadslicereader.h"

#include "data/postingreads.h"
#include "data/sync/compactjson.h"
#include "data/sync/itemsyncread.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace {

QString uploadReaderConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("upload_slice_reader_%1").arg(counter.fetchAndAddRelaxed(1));
}

// Shared by the whole process and not set back when a watch ends, so a reading means something
// only beside an earlier one: 12 then and 15 now is three row changes between.
std::atomic<quint64> g_uploadWatchedChanges{0};

// SQLite calls this once for each row a trigger fires on. A rollback does not take the count back,
// so it may include changes that did not last.
void uploadWatchTouched(sqlite3_context* context, int, sqlite3_value**)
{
    g_uploadWatchedChanges.fetch_add(1, std::memory_order_relaxed);
    sqlite3_result_null(context);
}

constexpr const char* kUploadWatchEvents[] = {"INSERT", "UPDATE", "DELETE"};

// watch() creates triggers under these names and intact() looks for the same ones: table items
// with INSERT gives upload_watch_items_insert. The prefix must match the GLOB patterns below.
QString uploadWatchTrigger(const QString& table, const char* event)
{
    return QStringLiteral("upload_watch_%1_%2").arg(table, QString::fromLatin1(event).toLower());
}

} // namespace

UploadSliceReader::~UploadSliceReader()
{
    stop();
}

// After stop() the reader can be started again. The flags are set back before the thread exists,
// or it would see the old m_stop and leave at once.
bool UploadSliceReader::start(const QString& databasePath)
{
    if (m_thread.joinable() || databasePath.isEmpty())
        return false;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = false;
        m_hasRequest = m_busy = m_hasResult = false;
        m_askedTable.clear();
        m_askedAt = -1;
    }
    m_thread = std::thread([this, databasePath] { run(databasePath); });
    return true;
}

// The flag is set under the mutex so that the worker cannot miss it between testing its condition
// and going to sleep. A slice being read is finished first, so the join may last as long as that
// read.
void UploadSliceReader::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void UploadSliceReader::read(const Request& request)
{
    {
        const std::lock_guard lock(m_mutex);
        m_request = request;
        m_hasRequest = true;
        m_hasResult = false;
        // A slice already being read carries the older number, by which run() drops it.
        ++m_serial;
        m_askedTable = request.table;
        m_askedAt = request.at;
    }
    m_wake.notify_all();
}

bool UploadSliceReader::asked(const QString& table, qint64 at) const
{
    const std::lock_guard lock(m_mutex);
    return m_askedAt == at && m_askedTable == table;
}

bool UploadSliceReader::take(Result* result)
{
    const std::lock_guard lock(m_mutex);
    if (!m_hasResult)
        return false;
    *result = std::move(m_result);
    m_result = Result();
    m_hasResult = false;
    m_askedTable.clear();
    m_askedAt = -1;
    return true;
}

bool UploadSliceReader::hasRequest() const
{
    const std::lock_guard lock(m_mutex);
    // Relies on requests starting at 0 or above, since -1 stands for nothing asked.
    return m_askedAt >= 0;
}

bool UploadSliceReader::hasResult() const
{
    const std::lock_guard lock(m_mutex);
    return m_hasResult;
}

void UploadSliceReader::discard(QList<QVariantMap> rows)
{
    if (rows.isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Without the thread they are freed here, as before.
        if (!m_thread.joinable() || m_stop)
            return;
        m_discarded.append(std::move(rows));
    }
    m_wake.notify_all();
}

// The connection is added, used and closed in here because a QSqlDatabase belongs to the thread
// that made it. If it does not open, the loop still answers requests, with ok false, so the caller
// is not left waiting.
void UploadSliceReader::run(QString databasePath)
{
    const QString name = uploadReaderConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        const bool open = db.open();
        if (!open) {
            qWarning() << "[SYNC] the upload's reader could not open the database:" << db.lastError().text();
        } else {
            QSqlQuery q(db);
            // This connection only ever reads.
            q.exec(QStringLiteral("PRAGMA query_only = 1"));
            // A negative size counts KiB, so this is a page cache of 16 MiB.
            q.exec(QStringLiteral("PRAGMA cache_size = -16384"));
            q.finish();
        }
        // Prepared at the first slice of products.
        std::unique_ptr<ItemSyncRead::Statements> products;
        for (;;) {
            Request request;
            quint64 serial = 0;
            QList<QList<QVariantMap>> discarded;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_hasRequest || !m_discarded.isEmpty(); });
                discarded.swap(m_discarded);
                if (m_stop)
                    break;
                if (!m_hasRequest) {
                    // Freed without the mutex, or the interface thread could be held up in read()
                    // or take() meanwhile. When a request waits as well, the rows go at the end of
                    // this pass, after the result is handed over.
                    lock.unlock();
                    discarded.clear();
                    continue;
                }
                request = m_request;
                serial = m_serial;
                m_hasRequest = false;
                m_busy = true;
            }
            Result result;
            result.request = request;
            if (open) {
                QSqlQuery tx(db);
                // One snapshot for the rows and their lines.
                bool ok = tx.exec(QStringLiteral("BEGIN"));
                QStringList keys;
                if (ok) {
                    QSqlQuery rows(db);
                    rows.setForwardOnly(true);
                    // Names come from the job's own table list.
                    ok = rows.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid>? AND rowid<=? ORDER BY rowid LIMIT ?")
                                          .arg(request.keyColumn, request.table));
                    rows.addBindValue(request.at);
                    rows.addBindValue(request.top);
                    rows.addBindValue(request.records);
                    ok = ok && rows.exec();
                    // The lower bound itself is left out of the query. With at 100, top 250,
                    // records 50 and no gaps, rows 101 to 150 are walked and last ends at 150;
                    // with no row it stays 100.
                    result.last = request.at;
                    while (ok && rows.next()) {
                        result.last = rows.value(0).toLongLong();
                        ++result.rows;
                        if (!rows.isNull(1))
                            keys << rows.value(1).toString();
                    }
                }
                if (ok && !keys.isEmpty() && request.products) {
                    if (!products)
                        products = std::make_unique<ItemSyncRead::Statements>(PostingReads::sqliteHandle(db));
                    ok = products->isPrepared();
                    for (qsizetype i = 0; ok && i < keys.size(); ++i) {
                        const int id = keys.at(i).toInt();
                        if (id <= 0 || request.assignedBranch == 0
                            || (request.assignedBranch > 0 && !products->assigned(id, request.assignedBranch)))
                            continue;
                        QVariantMap record = products->payload(id, request.serialBranch);
                        if (record.isEmpty())
                            continue;
                        // The text is made before the record is moved away, and both lists grow
                        // together, so an index means the same product in each.
                        result.texts.append(CompactJson::utf8FromMap(record, request.productOverlay));
                        result.documents.append(std::move(record));
                    }
                } else if (ok && !keys.isEmpty()) {
                    result.documents = SyncSeeder::readDocuments(db, request.recordType, request.filter, &keys, &ok);
                }
                // Run after a failure as well, so that the read transaction does not stay open and
                // hold the connection to an old snapshot.
                tx.exec(QStringLiteral("COMMIT"));
                result.ok = ok;
            }
            {
                const std::lock_guard lock(m_mutex);
                m_busy = false;
                // If request 4 was being read when read() raised the number to 5, the slice is
                // dropped and the loop goes straight on to the new request.
                if (serial == m_serial && !m_hasRequest) {
                    m_result = std::move(result);
                    m_hasResult = true;
                }
            }
        }
        // The prepared statements belong to this connection's handle and go before it closes. The
        // block ends before removeDatabase because Qt warns if a QSqlDatabase object still uses
        // the name.
        products.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

namespace UploadSliceWatch {

// The function is registered first since a firing trigger needs it on this same connection.
// Temporary triggers vanish with the connection and leave the file's schema alone. A failure
// partway removes those already made.
bool watch(QSqlDatabase db, const QStringList& tables)
{
    sqlite3* handle = PostingReads::sqliteHandle(db);
    if (!handle
        || sqlite3_create_function_v2(handle, "orvane_upload_touched", 0, SQLITE_UTF8, nullptr, &uploadWatchTouched,
                                      nullptr, nullptr, nullptr)
               != SQLITE_OK)
        return false;
    QSqlQuery q(db);
    for (const QString& table : tables) {
        for (const char* event : kUploadWatchEvents) {
            // Table names come from the job's own table list.
            if (!q.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER %2 ON main.%3 BEGIN "
                                       "SELECT orvane_upload_touched(); END")
                            .arg(uploadWatchTrigger(table, event), QLatin1String(event), table))) {
                qWarning() << "[SYNC] the upload could not watch" << table << q.lastError().text();
                unwatch(db);
                return false;
            }
        }
    }
    return true;
}

bool intact(QSqlDatabase db, const QStringList& tables)
{
    QSqlQuery q(db);
    // GLOB takes the underscores literally, where LIKE would let each match any character.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_temp_master WHERE type='trigger' AND name GLOB 'upload_watch_*'")))
        return false;
    QSet<QString> present;
    while (q.next())
        present.insert(q.value(0).toString());
    for (const QString& table : tables) {
        for (const char* event : kUploadWatchEvents) {
            if (!present.contains(uploadWatchTrigger(table, event)))
                return false;
        }
    }
    return true;
}

void unwatch(QSqlDatabase db)
{
    QSqlQuery q(db);
    QStringList names;
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_temp_master WHERE type='trigger' AND name GLOB 'upload_watch_*'"))) {
        while (q.next())
            names << q.value(0).toString();
    }
    // The names are collected and the query closed first, because SQLite refuses to drop a trigger
    // while a select on the connection is still being stepped.
    q.finish();
    for (const QString& name : std::as_const(names))
        q.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name));
}

quint64 changes()
{
    return g_uploadWatchedChanges.load(std::memory_order_relaxed);
}

} // namespace UploadSliceWatch
