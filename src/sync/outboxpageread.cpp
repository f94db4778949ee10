/*
 * Reads pages of waiting outbox rows, either on request or one page ahead, and notes for each
 * payload whether it parses as a JSON object. A read on request goes through ReadApart and falls
 * back to the main connection when it cannot run apart or fails. A read ahead is handed to one
 * long-lived worker thread, which keeps its own connection and holds a single request and a single
 * result under a mutex. Both ways check, before giving rows out, that the database file and the
 * signed-in business are still those the read began with. The payload forms wait in a shared table
 * until the caller takes them.
 */
#include "sync/outboxpageread.h"

#include "data/settings/sessioninfo.h"
#include "sync/readapart.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Up only while ReadApart::run is at work in read(). A second read() entered meanwhile sees it and
// uses the main connection instead of starting another read apart.
std::atomic<bool> g_pageReading{false};

// What the last page read apart told of its payloads (interface thread only).
QHash<QString, bool>& pagePayloadForms()
{
    static QHash<QString, bool> forms;
    return forms;
}

// Runs on the thread that read the rows, so the parsing costs the caller nothing. A payload that
// is malformed, empty or a JSON array gives false.
QHash<QString, bool> payloadFormsOf(const QList<QVariantMap>& rows)
{
    QHash<QString, bool> forms;
    forms.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        forms.insert(row.value(QStringLiteral("outbox_id")).toString(),
                     QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8()).isObject());
    }
    return forms;
}

// Paired by position with the columns of selectStatement(): a column added, removed or moved there
// has to change here too, or values land under the wrong key.
constexpr const char* kPageKeys[] = {"id",        "outbox_id", "record_type", "record_id",  "operation",  "business_id",
                                     "device_id", "payload",   "created_at",  "status",     "retry_count"};

bool readPageOn(QSqlDatabase db, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(OutboxPageRead::selectStatement());
    q.addBindValue(business);
    // SQLite takes a negative LIMIT as no limit and 0 as no rows, so both become 100 here.
    q.addBindValue(limit > 0 ? limit : 100);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    *rows = OutboxPageRead::rowsOf(q);
    return true;
}

// The next page of a push read while the page before it is in flight, on a thread and a
// connection of its own (see OutboxPageRead::readAhead).
class OutboxPageAhead
{
public:
    struct Page
    {
        QString path;
        QString business;
        QList<qint64> inFlight;
        int limit = 0;
        bool ok = false;
        QList<QVariantMap> rows;
        QHash<QString, bool> forms;
    };

    ~OutboxPageAhead() { stop(); }

    // Replaces whatever was asked before, without waiting for it. The thread is started on the
    // first request and again after stop() has joined it, which is why m_stop is lowered only in
    // that branch.
    void ask(Page request)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) {
                m_stop = false;
                m_thread = std::thread([this] { run(); });
            }
            m_request = std::move(request);
            m_asked = true;
            m_done = false;
            // A read still under way for an earlier request carries the old number, so run()
            // throws its result away.
            ++m_serial;
        }
        m_wake.notify_all();
    }

    // Waits for the page asked for last, the event loop running meanwhile; false when none
    // was asked for since the last take or drop.
    bool take(Page* page)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_asked)
                return false;
        }
        if (!isDone()) {
            // A condition variable cannot wake an event loop, so a timer looks every millisecond.
            // User input is held back meanwhile, but other events run and may call drop() or
            // stop().
            QEventLoop loop;
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
                if (isDone())
                    loop.quit();
            });
            poll.start();
            if (!isDone())
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        std::unique_lock lock(m_mutex);
        // A loop ended early (the application quitting) still waits for the read.
        m_finished.wait(lock, [this] { return m_done || m_stop || !m_asked; });
        // Reached with nothing to take when the request was dropped or the thread stopped during
        // the wait.
        if (!m_asked || !m_done)
            return false;
        *page = std::move(m_result);
        m_result = Page();
        m_asked = false;
        m_done = false;
        return true;
    }

    // Does not wait for a read under way: the raised serial makes its result void, and the thread
    // then sleeps until the next request.
    void drop()
    {
        const std::lock_guard lock(m_mutex);
        m_asked = false;
        m_done = false;
        ++m_serial;
        m_result = Page();
    }

    void stop()
    {
        {
            // The lock is released before the join, since run() needs it to see m_stop and leave.
            // A query already running is finished first, so the caller waits for it.
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_asked = false;
            m_done = false;
            ++m_serial;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        const std::lock_guard lock(m_mutex);
        m_result = Page();
    }

private:
    bool isDone()
    {
        const std::lock_guard lock(m_mutex);
        // Also true when nothing is asked for any more, so that the loop in take() ends after a
        // drop.
        return m_done || !m_asked;
    }

    void run()
    {
        static QAtomicInteger<quint64> counter;
        // A thread started again after stop() gets a new connection name. The connection is
        // opened, used and closed on this thread alone, as Qt requires.
        const QString name = QStringLiteral("outbox_page_ahead_%1").arg(counter.fetchAndAddRelaxed(1));
        {
            // Scoped so that the handle is gone before removeDatabase(), which must not run while
            // a handle or query still uses the connection.
            QSqlDatabase db;
            for (;;) {
                Page request;
                quint64 serial = 0;
                {
                    std::unique_lock lock(m_mutex);
                    // m_request stays in place after a read, so m_done is what keeps the thread
                    // from reading the same page again before it is taken.
                    m_wake.wait(lock, [this] { return m_stop || (m_asked && !m_done && !m_busy); });
                    if (m_stop)
                        break;
                    request = m_request;
                    serial = m_serial;
                    m_busy = true;
                }
                if (!db.isValid()) {
                    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                }
                // The connection stays open from page to page; it is opened anew only for another
                // file or after a failed open.
                if (db.databaseName() != request.path || !db.isOpen()) {
                    db.close();
                    db.setDatabaseName(request.path);
                    if (db.open()) {
                        QSqlQuery q(db);
                        // This connection only ever reads.
                        q.exec(QStringLiteral("PRAGMA query_only = 1"));
                    }
                }
                // Read without the mutex, so ask() and drop() are not held up. A failed read is
                // still handed over, with ok false, so that take() does not wait forever.
                request.ok = db.isOpen() && readAheadOn(db, &request);
                if (request.ok)
                    request.forms = payloadFormsOf(request.rows);
                {
                    const std::lock_guard lock(m_mutex);
                    m_busy = false;
                    // Example: the first ask() makes the serial 1 and the read starts with 1; a
                    // drop() makes it 2 and a new ask() 3. The read ends with 1, is discarded, and
                    // the loop goes round for the new request.
                    if (serial == m_serial && m_asked) {
                        m_result = std::move(request);
                        m_done = true;
                    }
                }
                m_finished.notify_all();
                m_wake.notify_all();
            }
            if (db.isValid())
                db.close();
        }
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
        const std::lock_guard lock(m_mutex);
        m_finished.notify_all();
    }

    static bool readAheadOn(QSqlDatabase db, Page* page)
    {
        // The rows of the page in flight are still waiting until its answer is settled.
        QString sql = OutboxPageRead::selectStatement();
        // Three ids give "?,?," plus "?", so NOT IN (?,?,?). The text replaced must match
        // selectStatement() to the letter, or the ids bound below have no placeholders.
        if (!page->inFlight.isEmpty()) {
            sql.replace(QStringLiteral("AND business_id=? "),
                        QStringLiteral("AND business_id=? AND id NOT IN (%1) ")
                            .arg(QStringLiteral("?,").repeated(page->inFlight.size() - 1) + QStringLiteral("?")));
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return false;
        // Bound in the order of the placeholders: business, ids in flight, limit.
        q.addBindValue(page->business);
        for (qint64 id : std::as_const(page->inFlight))
            q.addBindValue(id);
        q.addBindValue(page->limit > 0 ? page->limit : 100);
        if (!q.exec())
            return false;
        page->rows = OutboxPageRead::rowsOf(q);
        return true;
    }

    std::thread m_thread;
    // Guards the flags, the serial, the request and the result.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    bool m_stop = false;
    bool m_asked = false;
    bool m_done = false;
    bool m_busy = false;
    quint64 m_serial = 0;
    Page m_request;
    Page m_result;
};

// Neither atomic nor locked, so the functions that use it belong on one thread.
bool g_readsAhead = false;

OutboxPageAhead& pageAhead()
{
    static OutboxPageAhead* ahead = [] {
        // Never deleted, so no destructor joins the thread during static destruction; the routine
        // below does it earlier.
        auto* made = new OutboxPageAhead;
        // Its thread ends with the application object, while the database library is there.
        qAddPostRoutine([] { pageAhead().stop(); });
        return made;
    }();
    return *ahead;
}

} // namespace

namespace OutboxPageRead {

QString selectStatement()
{
    // The id settles the order of rows with equal created_at, so pages are cut the same way each
    // time.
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

bool readOn(QSqlDatabase db, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    return readPageOn(db, business, limit, rows, error);
}

bool read(QSqlDatabase main, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    rows->clear();
    pagePayloadForms().clear();
    // Nested in another page's read: read here.
    if (g_pageReading.load())
        return readPageOn(main, business, limit, rows, error);
    const QString path = ReadApart::filePath(main);
    // Kept in locals until the checks below have passed, as other code may run during the read. On
    // the fallback paths the payload forms stay empty.
    QList<QVariantMap> read;
    QHash<QString, bool> forms;
    g_pageReading.store(true);
    const ReadApart::Outcome outcome = ReadApart::run(
        main,
        [&business, limit, &read, &forms](QSqlDatabase db, QString* failure) {
            if (!readPageOn(db, business, limit, &read, failure))
                return false;
            forms = payloadFormsOf(read);
            return true;
        },
        error);
    g_pageReading.store(false);
    if (outcome == ReadApart::Outcome::NotApart)
        return readPageOn(main, business, limit, rows, error);
    // What ran meanwhile may have closed the file or switched the business: the page read is
    // not theirs.
    if (ReadApart::filePath(main) != path || SessionInfo::current().businessId != business) {
        if (error)
            *error = QStringLiteral("The database or business changed during the push; it goes on at the next sync.");
        return false;
    }
    // Comes after the check above, so the second attempt cannot read from a file or for a business
    // that was switched meanwhile.
    if (outcome == ReadApart::Outcome::Failed)
        return readPageOn(main, business, limit, rows, error);
    *rows = std::move(read);
    pagePayloadForms() = std::move(forms);
    return true;
}

QHash<QString, bool> takePayloadForms()
{
    return std::exchange(pagePayloadForms(), {});
}

bool reading()
{
    return g_pageReading.load();
}

void setReadsAhead(bool on)
{
    // Also keeps a call that turns off what was never on from creating the reader.
    if (g_readsAhead == on)
        return;
    g_readsAhead = on;
    if (!on)
        pageAhead().stop();
}

void readAhead(QSqlDatabase main, const QString& business, int limit, const QList<qint64>& inFlight)
{
    if (!g_readsAhead)
        return;
    const QString path = ReadApart::filePath(main);
    // A file in memory has nothing another connection could read.
    if (path.isEmpty() || path == QLatin1String(":memory:")) {
        // A page asked for earlier must not be taken in place of this one.
        pageAhead().drop();
        return;
    }
    OutboxPageAhead::Page request;
    request.path = path;
    request.business = business;
    request.limit = limit;
    request.inFlight = inFlight;
    pageAhead().ask(std::move(request));
}

bool takeAhead(QSqlDatabase main, const QString& business, int limit, QList<QVariantMap>* rows)
{
    if (!g_readsAhead)
        return false;
    OutboxPageAhead::Page page;
    // An empty page is read again here: a row queued after the read ahead may be waiting,
    // and an empty page ends the push.
    if (!pageAhead().take(&page) || !page.ok || page.rows.isEmpty())
        return false;
    // What ran meanwhile may have closed the file or switched the business.
    if (page.path != ReadApart::filePath(main) || page.business != business
        || SessionInfo::current().businessId != business)
        return false;
    // With 200 rows read ahead and a limit of 100, the oldest 100 are kept. The others are still
    // waiting in the outbox, as reading changes nothing there; the forms may then name rows
    // outside the page.
    if (limit > 0 && page.rows.size() > limit)
        page.rows.resize(limit);
    *rows = std::move(page.rows);
    pagePayloadForms() = std::move(page.forms);
    return true;
}

void dropAhead()
{
    if (g_readsAhead)
        pageAhead().drop();
}

} // namespace OutboxPageRead
