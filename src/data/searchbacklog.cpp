#include "data/searchbacklog.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/postingreads.h"
#include "data/schema/trigramindex.h"
#include "data/transactionguard.h"
#include "data/writehold.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace {

// A transaction of the thread holds the file's write lock about this long: its rows follow
// the time the last one took, between the fewest and the most.
constexpr qint64 kTransactionBudgetMs = 100;
constexpr int kFirstRows = 256;
constexpr int kFewestRows = 64;
constexpr int kMostRows = 8192;
// With nothing to write the thread waits this long for more before it ends.
constexpr auto kIdleWait = std::chrono::milliseconds(500);
// After it wrote all that waited the thread lets more gather, looking every so long whether
// the writes still add to it, and writes it at the latest after the most.
constexpr auto kGather = std::chrono::milliseconds(250);
constexpr int kMostGathers = 10;
constexpr qint64 kEverything = std::numeric_limits<qint64>::max();

std::atomic<int> g_rowsPerTransaction{0};
// The rows a transaction of the last thread ended at: the next thread begins near there
// rather than working its way up again from the first few, a short transaction after another.
std::atomic<qint64> g_rowsLastTime{kFirstRows};
std::atomic<qint64> g_committedSteps{0};


struct Index
{
    QString name;
    QString table;
    QStringList columns;

    QString backlog() const { return TrigramIndex::backlogTable(name); }
    // What the index holds of the waiting rows up to a bound comes out; what their table
    // holds of them now goes in (read row by row from the waiting ones: the backlog has no
    // statistics, and a plan that read the table whole would read a million sales); then
    // they wait no more.
    QStringList writes() const
    {
        QStringList fromTable;
        for (const QString& c : columns)
            fromTable << QStringLiteral("t.") + c;
        const QString list = columns.join(QStringLiteral(", "));
        return {
            QStringLiteral("INSERT INTO %1(%1, rowid, %2) SELECT 'delete', id, %2 FROM %3 WHERE id <= ?1 AND indexed")
                .arg(name, list, backlog()),
            QStringLiteral("INSERT INTO %1(rowid, %2) SELECT t.id, %3 FROM %4 b CROSS JOIN %5 t ON t.id = b.id "
                           "WHERE b.id <= ?1")
                .arg(name, list, fromTable.join(QStringLiteral(", ")), backlog(), table),
            QStringLiteral("DELETE FROM %1 WHERE id <= ?1").arg(backlog()),
        };
    }
};

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

QList<Index>& registry()
{
    static QList<Index> indexes;
    return indexes;
}

QList<Index> knownIndexes()
{
    std::lock_guard<std::mutex> lock(registryLock());
    return registry();
}

// The thread's statements for one index, prepared once on its connection.
struct Steps
{
    sqlite3_stmt* nth = nullptr; // the id of the n-th waiting row
    sqlite3_stmt* last = nullptr; // the highest waiting id
    sqlite3_stmt* count = nullptr; // the waiting rows, up to a bound
    sqlite3_stmt* writes[3] = {nullptr, nullptr, nullptr};
    bool usable = false;

    void finalize()
    {
        sqlite3_finalize(nth);
        sqlite3_finalize(last);
        sqlite3_finalize(count);
        for (sqlite3_stmt* s : writes)
            sqlite3_finalize(s);
    }
};

bool prepare(sqlite3* c, const QString& sql, sqlite3_stmt** statement)
{
    const QByteArray text = sql.toUtf8();
    return sqlite3_prepare_v3(c, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, statement, nullptr)
        == SQLITE_OK;
}

Steps prepareSteps(sqlite3* c, const Index& index)
{
    Steps s;
    const QStringList writes = index.writes();
    s.usable = prepare(c, QStringLiteral("SELECT id FROM %1 ORDER BY id LIMIT 1 OFFSET ?1").arg(index.backlog()), &s.nth)
        && prepare(c, QStringLiteral("SELECT MAX(id) FROM %1").arg(index.backlog()), &s.last)
        && prepare(c, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 LIMIT ?1)").arg(index.backlog()), &s.count)
        && prepare(c, writes.at(0), &s.writes[0]) && prepare(c, writes.at(1), &s.writes[1])
        && prepare(c, writes.at(2), &s.writes[2]);
    return s;
}

// An index's statements on this connection, prepared the first time they are wanted.
Steps& stepsOf(sqlite3* c, const Index& index, QHash<QString, Steps>& steps)
{
    auto it = steps.find(index.name);
    if (it == steps.end())
        it = steps.insert(index.name, prepareSteps(c, index));
    return it.value();
}

// Whether a row waits in any index's backlog, read before the file's write lock is taken,
// the statements prepared then too: on a connection new to the file that reads its whole
// schema (tens of milliseconds for this program's tables and triggers), and a write of the
// interface would wait for it all.
bool anyWaiting(sqlite3* c, const QList<Index>& indexes, QHash<QString, Steps>& steps)
{
    for (const Index& index : indexes) {
        Steps& s = stepsOf(c, index, steps);
        if (!s.usable)
            continue; // not an index of this file
        const bool waiting = sqlite3_step(s.last) == SQLITE_ROW && sqlite3_column_type(s.last, 0) != SQLITE_NULL;
        sqlite3_reset(s.last);
        if (waiting)
            return true;
    }
    return false;
}

// The rows waiting in all indexes' backlogs, counted up to `most` in each.
qint64 waitingRows(sqlite3* c, const QList<Index>& indexes, QHash<QString, Steps>& steps, qint64 most)
{
    qint64 rows = 0;
    for (const Index& index : indexes) {
        Steps& s = stepsOf(c, index, steps);
        if (!s.usable)
            continue; // not an index of this file
        sqlite3_bind_int64(s.count, 1, most);
        if (sqlite3_step(s.count) == SQLITE_ROW)
            rows += sqlite3_column_int64(s.count, 0);
        sqlite3_reset(s.count);
    }
    return rows;
}

bool execute(sqlite3* c, const char* sql)
{
    return sqlite3_exec(c, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Up to about `most` waiting rows written, index after index: the rows written, or -1 when
// a write failed.
qint64 writeSome(sqlite3* c, const QList<Index>& indexes, QHash<QString, Steps>& steps, qint64 most)
{
    qint64 written = 0;
    for (const Index& index : indexes) {
        if (written >= most)
            break;
        Steps& s = stepsOf(c, index, steps);
        if (!s.usable)
            continue; // not an index of this file
        sqlite3_int64 bound = 0;
        sqlite3_bind_int64(s.nth, 1, most - written - 1);
        if (sqlite3_step(s.nth) == SQLITE_ROW) {
            bound = sqlite3_column_int64(s.nth, 0);
        } else if (sqlite3_step(s.last) == SQLITE_ROW && sqlite3_column_type(s.last, 0) != SQLITE_NULL) {
            bound = sqlite3_column_int64(s.last, 0);
        } else {
            sqlite3_reset(s.nth);
            sqlite3_reset(s.last);
            continue;
        }
        sqlite3_reset(s.nth);
        sqlite3_reset(s.last);
        for (sqlite3_stmt* w : s.writes) {
            sqlite3_bind_int64(w, 1, bound);
            const int rc = sqlite3_step(w);
            sqlite3_reset(w);
            if (rc != SQLITE_DONE) {
                qWarning().noquote() << "Search backlog of" << index.name << "not written:" << sqlite3_errmsg(c);
                return -1;
            }
        }
        written += sqlite3_changes64(c);
    }
    return written;
}

} // namespace

SearchBacklog& SearchBacklog::instance()
{
    static auto* backlog = new SearchBacklog;
    return *backlog;
}

SearchBacklog::SearchBacklog()
{
    // The thread writes into the file that is open: it ends before the file closes.
    DatabaseManager::addCloseListener(this, [this] { stop(); });
    // Nor while a backup is restored: the rows wait in the backlog, and are written once
    // the restore has ended.
    WriteHold::addListener(this, [this](bool on) {
        if (on) {
            stop();
            return;
        }
        DatabaseManager& dm = DatabaseManager::instance();
        if (dm.isOpen() && behind(dm.database()))
            kick();
    });
    TestHooks::addReset([this] {
        stop();
        m_repairHeld = false;
        m_repairWanted = false;
        g_rowsPerTransaction.store(0);
        g_rowsLastTime.store(kFirstRows);
        std::lock_guard<std::mutex> lock(m_state);
        m_watch = {};
    });
}

SearchBacklog::~SearchBacklog()
{
    stop();
}

void SearchBacklog::registerIndex(const QString& index, const QString& table, std::initializer_list<const char*> columns)
{
    Index entry{index, table, {}};
    for (const char* c : columns)
        entry.columns << QLatin1String(c);
    std::lock_guard<std::mutex> lock(registryLock());
    QList<Index>& known = registry();
    for (Index& i : known) {
        if (i.name == index) {
            i = entry;
            return;
        }
    }
    known.append(entry);
}

bool SearchBacklog::describe(const QString& index, QString* table, QStringList* columns)
{
    std::lock_guard<std::mutex> lock(registryLock());
    for (const Index& i : std::as_const(registry())) {
        if (i.name == index) {
            *table = i.table;
            *columns = i.columns;
            return true;
        }
    }
    return false;
}

bool SearchBacklog::hold(const QSqlDatabase& db)
{
    if (knownIndexes().isEmpty() || TransactionGuard::depth(db) == 0)
        return false;
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("INSERT OR IGNORE INTO %1 (id) VALUES (1)").arg(QLatin1String(kHoldTable)));
    const bool ok = q.exec();
    q.finish();
    return ok;
}

bool SearchBacklog::release(const QSqlDatabase& db)
{
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("DELETE FROM %1").arg(QLatin1String(kHoldTable)));
    const bool ok = q.exec();
    q.finish();
    if (!ok)
        qWarning() << "Search index hold could not be ended:" << q.lastError().text();
    return ok;
}

bool SearchBacklog::behind(const QSqlDatabase& db)
{
    for (const Index& index : knownIndexes()) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(index.backlog())) && q.next())
            return true;
    }
    return false;
}

namespace {

// Up to about `most` waiting rows written on `db` in one transaction, index after index: the
// rows written, or -1 when a write failed.
qint64 indexSome(const QSqlDatabase& db, qint64 most)
{
    TransactionGuard tx(db, QStringLiteral("search_backlog"));
    if (!tx.isActive())
        return -1;
    qint64 written = 0;
    for (const Index& index : knownIndexes()) {
        if (written >= most)
            break;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM %1 ORDER BY id LIMIT 1 OFFSET ?").arg(index.backlog()));
        q.addBindValue(most - written - 1);
        if (!q.exec())
            continue; // not an index of this file
        qint64 bound = 0;
        if (q.next()) {
            bound = q.value(0).toLongLong();
        } else {
            q.finish();
            if (!q.exec(QStringLiteral("SELECT MAX(id) FROM %1").arg(index.backlog())) || !q.next()
                || q.value(0).isNull())
                continue;
            bound = q.value(0).toLongLong();
        }
        q.finish();
        for (const QString& sql : index.writes()) {
            q.prepare(sql);
            q.addBindValue(bound);
            if (!q.exec()) {
                qWarning().noquote() << "Search backlog of" << index.name << "not written:" << q.lastError().text();
                return -1;
            }
        }
        written += q.numRowsAffected();
    }
    return tx.commit() ? written : -1;
}

} // namespace

bool SearchBacklog::indexNow(const QSqlDatabase& db)
{
    return indexSome(db, kEverything) >= 0;
}

bool SearchBacklog::indexHere(const QSqlDatabase& db)
{
    // A few rows a transaction, as many as fit the time one may take, and the window's
    // events between two.
    constexpr qint64 kHereBudgetMs = 15;
    qint64 rows = kFewestRows;
    for (;;) {
        QElapsedTimer took;
        took.start();
        const qint64 written = indexSome(db, rows);
        if (written < 0)
            return false;
        if (written < rows)
            return !behind(db);
        const qint64 ms = took.elapsed();
        if (ms * 2 < kHereBudgetMs)
            rows = std::min<qint64>(rows * 2, kMostRows);
        else if (ms > kHereBudgetMs)
            rows = std::max<qint64>(rows / 2, 1);
        QEventLoop turn;
        QTimer::singleShot(0, &turn, &QEventLoop::quit);
        turn.exec();
    }
}

bool SearchBacklog::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_state);
    return m_running;
}

void SearchBacklog::kick()
{
    if (WriteHold::isOn())
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString path = dm.isOpen() ? dm.databasePath() : QString();
    for (;;) {
        std::unique_lock<std::mutex> lock(m_state);
        m_kicked = true;
        if (m_running) {
            m_wake.notify_all();
            return;
        }
        if (path.isEmpty() || path == QLatin1String(":memory:"))
            return;
        if (m_thread.joinable()) {
            // The last thread has ended its work; its connection may still be closing.
            std::thread last = std::move(m_thread);
            lock.unlock();
            last.join();
            continue;
        }
        m_stop.store(false);
        m_failed.store(false);
        m_running = true;
        m_thread = std::thread([this, file = path.toUtf8()] { run(file); });
        return;
    }
}

void SearchBacklog::stop()
{
    std::unique_lock<std::mutex> lock(m_state);
    m_stop.store(true);
    m_wake.notify_all();
    if (!m_thread.joinable())
        return;
    std::thread thread = std::move(m_thread);
    lock.unlock();
    thread.join();
    lock.lock();
    m_running = false;
    m_kicked = false;
}

void SearchBacklog::run(const QByteArray& path)
{
    sqlite3* c = nullptr;
    const auto finish = [&](bool failed) {
        {
            std::lock_guard<std::mutex> lock(m_state);
            m_running = false;
            m_busyHere = false;
        }
        m_failed.store(failed);
        m_wake.notify_all();
        if (c)
            sqlite3_close_v2(c);
    };
    if (sqlite3_open_v2(path.constData(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        qWarning().noquote() << "Search backlog: the file could not be opened:" << (c ? sqlite3_errmsg(c) : "");
        finish(true);
        return;
    }
    sqlite3_busy_timeout(c, 5000);
    // A commit does not wait for the disk (the log is synced at its checkpoints; what a
    // power cut loses still waits in the backlog). The log is left to the interface's
    // connection and the pull's checkpointer: a checkpoint here that copied the whole log
    // would have the interface's next commit start it over, inside a slice.
    execute(c, "PRAGMA synchronous = NORMAL");
    execute(c, "PRAGMA cache_size = -32768");
    sqlite3_wal_autocheckpoint(c, 0);

    QHash<QString, Steps> steps;
    const int fixed = g_rowsPerTransaction.load();
    // A new connection reads its pages afresh: it begins at half of where the last one ended.
    qint64 rows = fixed > 0 ? fixed : std::clamp<qint64>(g_rowsLastTime.load() / 2, kFewestRows, kMostRows);
    qint64 done = 0;
    bool failed = false;
    // Nothing came for a while: false, and the thread ends (the next kick starts another).
    const auto more = [this] {
        std::unique_lock<std::mutex> lock(m_state);
        m_idle = true;
        const bool came = m_kicked || m_wake.wait_for(lock, kIdleWait, [this] { return m_kicked || m_stop.load(); });
        m_idle = false;
        if (!came)
            m_running = false;
        return came;
    };
    while (!m_stop.load()) {
        {
            std::lock_guard<std::mutex> lock(m_state);
            m_kicked = false;
        }
        // With nothing waiting no transaction begins.
        if (!anyWaiting(c, knownIndexes(), steps)) {
            if (!more())
                break;
            continue;
        }
        std::function<bool(qint64)> watch;
        {
            std::unique_lock<std::mutex> lock(m_state);
            m_wake.wait(lock, [this] { return m_stop.load() || mayWrite(); });
            if (m_stop.load())
                break;
            m_busyHere = true;
            m_kicked = false;
            watch = m_watch;
        }
        const auto leave = [this] {
            {
                std::lock_guard<std::mutex> lock(m_state);
                m_busyHere = false;
            }
            m_wake.notify_all();
        };
        QElapsedTimer took;
        took.start();
        if (!execute(c, "BEGIN IMMEDIATE")) {
            leave();
            failed = true;
            break;
        }
        const qint64 written = writeSome(c, knownIndexes(), steps, rows);
        if (written < 0 || (watch && !watch(done + written))) {
            // A failed write, or the tests' stop as a killed program leaves the file: the
            // transaction never commits.
            execute(c, "ROLLBACK");
            leave();
            failed = written < 0;
            break;
        }
        if (!execute(c, "COMMIT")) {
            execute(c, "ROLLBACK");
            leave();
            failed = true;
            break;
        }
        leave();
        if (written > 0)
            g_committedSteps.fetch_add(1);
        done += written;
        if (written == 0) {
            if (!more())
                break;
            continue;
        }
        if (written < rows && fixed <= 0) {
            // All that waited is written: more gathers (while a pull writes its slices) for as
            // long as the writes add to it, until a whole transaction's worth waits, so that
            // the next transaction writes it as one piece of each index. A short transaction
            // after every moment held the next slice back each time, and had each connection
            // read its cached pages again after the other's commit.
            qint64 seen = -1;
            int still = 0;
            for (int looks = 0; looks < kMostGathers; ++looks) {
                {
                    std::unique_lock<std::mutex> lock(m_state);
                    if (m_wake.wait_for(lock, kGather, [this] { return m_stop.load() || m_urgent; }))
                        break;
                }
                const qint64 now = waitingRows(c, knownIndexes(), steps, rows);
                // Enough for a whole transaction, or no writer adds to it any more (two looks
                // without a new row: a writer's pause between two pages is no end).
                still = now == seen ? still + 1 : 0;
                if (now >= rows || still >= 2)
                    break;
                seen = now;
            }
            continue;
        }
        if (fixed <= 0) {
            const qint64 ms = took.elapsed();
            if (ms * 2 < kTransactionBudgetMs)
                rows = std::min<qint64>(rows * 2, kMostRows);
            else if (ms > kTransactionBudgetMs)
                rows = std::max<qint64>(rows / 2, kFewestRows);
        }
        // A write of the interface waiting for the lock goes first.
        while (MainWriterWait::waiting() && !m_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fixed <= 0)
        g_rowsLastTime.store(rows);
    if (done > 0)
        qInfo().noquote() << "Search backlog: entries of" << done << "row(s) written";
    for (Steps& s : steps)
        s.finalize();
    steps.clear();
    finish(failed);
}

bool SearchBacklog::interfaceTurnHeld() const
{
    std::lock_guard<std::mutex> lock(m_state);
    return m_interfaceTurns > 0;
}

bool SearchBacklog::waitUntilIndexed(const QSqlDatabase& db)
{
    bool turnHeld = false;
    {
        std::lock_guard<std::mutex> lock(m_state);
        for (const Level& level : m_levels)
            turnHeld = turnHeld || level.turns > 0 || level.wanting > 0;
    }
    // Inside the caller's transaction the thread could not take the file's lock: what waits
    // is written here, in that transaction.
    if (turnHeld && TransactionGuard::depth(db) > 0)
        return !behind(db) || (indexNow(db) && !behind(db));
    {
        std::lock_guard<std::mutex> lock(m_state);
        m_urgent = true;
        m_levels.push_back(Level{});
    }
    m_wake.notify_all();
    // The turns beneath this wait are theirs again once the thread is between transactions.
    const auto giveBack = [this] {
        const auto between = [this] {
            std::lock_guard<std::mutex> lock(m_state);
            const Level mine = m_levels.back();
            if (m_busyHere && m_interfaceTurns > mine.turns)
                return false;
            m_levels.pop_back();
            // A turn taken meanwhile and still held (not one of a caller's scope) stays one.
            m_levels.back().turns += mine.turns;
            m_levels.back().wanting += mine.wanting;
            m_urgent = m_levels.size() > 1;
            return true;
        };
        if (between())
            return;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        bool given = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // Given back once, whatever loops run inside this one's events meanwhile.
            if (given || !(given = between()))
                return;
            poll.stop();
            loop.quit();
        });
        poll.start();
        loop.exec();
    };
    for (int attempt = 0; attempt < 3 && behind(db); ++attempt) {
        kick();
        if (!isRunning())
            break;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            std::lock_guard<std::mutex> lock(m_state);
            // Ended, or waiting for more with nothing left.
            if (!m_running || (!m_busyHere && !m_kicked && m_idle))
                loop.quit();
        });
        poll.start();
        loop.exec();
        if (m_failed.load())
            break;
    }
    giveBack();
    if (!behind(db))
        return true;
    const char* why = m_failed.load() ? "its write failed" : !isRunning() ? "it could not run" : "more came meanwhile";
    qWarning().noquote() << QStringLiteral("Search backlog: the thread left rows waiting (%1); they are written here")
                                .arg(QLatin1String(why));
    // The thread could not: what waits is written here, a few rows at a time.
    return indexHere(db);
}

void SearchBacklog::repairAtOpen(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QLatin1String(kHoldTable))) && q.next()) {
        q.finish();
        if (!q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(kHoldTable))))
            qWarning() << "Search index hold left by a failed writer could not be dropped:" << q.lastError().text();
    }
    q.finish();
    SearchBacklog& b = instance();
    if (!behind(db))
        return;
    if (b.m_repairHeld)
        b.m_repairWanted = true;
    else
        b.kick();
}

void SearchBacklog::holdUntilShown()
{
    m_repairHeld = true;
}

void SearchBacklog::releaseHold()
{
    m_repairHeld = false;
    if (!std::exchange(m_repairWanted, false))
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.isOpen() && behind(dm.database()))
        kick();
}

SearchBacklog::Turn::Turn()
{
    SearchBacklog& b = instance();
    // Inside a transaction of its own the interface may hold the file's write lock already:
    // the thread then waits for it in SQLite, not the other way round.
    const bool inTransaction = TransactionGuard::depth(DatabaseManager::instance().database()) > 0;
    {
        std::lock_guard<std::mutex> lock(b.m_state);
        m_level = b.m_levels.size() - 1;
        if (!b.m_busyHere || inTransaction) {
            ++b.m_levels.back().turns;
            ++b.m_interfaceTurns;
            m_taken = true;
            return;
        }
        ++b.m_levels.back().wanting;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Once taken, the turn is not taken again by a tick of a loop run inside this one's
        // events (a pull begun there) before this one returns.
        if (m_taken)
            return;
        std::lock_guard<std::mutex> lock(b.m_state);
        // A wait for the backlog begun meanwhile in this loop's events has its turn first.
        if (b.m_busyHere || b.m_levels.size() - 1 != m_level)
            return;
        --b.m_levels.back().wanting;
        ++b.m_levels.back().turns;
        ++b.m_interfaceTurns;
        m_taken = true;
        poll.stop();
        loop.quit();
    });
    poll.start();
    loop.exec();
}

SearchBacklog::Turn::~Turn()
{
    if (!m_taken)
        return;
    SearchBacklog& b = instance();
    {
        std::lock_guard<std::mutex> lock(b.m_state);
        // Its level, or the one a wait that ended meanwhile handed it down to.
        for (size_t k = std::min(m_level, b.m_levels.size() - 1) + 1; k-- > 0;) {
            if (b.m_levels[k].turns > 0) {
                --b.m_levels[k].turns;
                break;
            }
        }
        --b.m_interfaceTurns;
    }
    b.m_wake.notify_all();
}

void SearchBacklog::setRowsPerTransaction(int rows)
{
    g_rowsPerTransaction.store(std::max(0, rows));
}

void SearchBacklog::setStepWatch(std::function<bool(qint64)> watch)
{
    SearchBacklog& b = instance();
    std::lock_guard<std::mutex> lock(b.m_state);
    b.m_watch = std::move(watch);
}

qint64 SearchBacklog::committedSteps()
{
    return g_committedSteps.load();
}
