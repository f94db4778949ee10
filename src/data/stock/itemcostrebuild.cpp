#include "data/stock/itemcostrebuild.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/stock/itemcostreplay.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <memory>
#include <mutex>

namespace {

// A transaction of a run holds the file's write lock about this long at most, and gives it
// up at once when a write of the interface waits for it; the run then rests a moment, so
// that write gets in before the next transaction.
constexpr qint64 kTransactionBudgetMs = 15;
constexpr int kRestMs = 3;
// Progress is told at most this often.
constexpr qint64 kProgressEveryMs = 100;

std::atomic<int> g_itemsPerTransaction{0};
std::mutex g_watchLock;
std::function<bool(qint64)> g_itemWatch;

std::function<bool(qint64)> itemWatch()
{
    std::lock_guard<std::mutex> lock(g_watchLock);
    return g_itemWatch;
}

QString connectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("item_cost_rebuild_%1").arg(counter.fetchAndAddRelaxed(1));
}

bool execute(QSqlDatabase& db, const char* sql)
{
    QSqlQuery q(db);
    if (q.exec(QLatin1String(sql)))
        return true;
    qWarning() << "average cost rebuild:" << sql << q.lastError().text();
    return false;
}

struct RunOutcome
{
    bool complete = false;
};

// One run on its own connection; `report` is called with (done, total) as it goes.
template <typename Report>
RunOutcome runRebuild(const QString& path, int branch, const std::atomic_bool& stop, Report report)
{
    RunOutcome outcome;
    const QString name = connectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            qWarning() << "average cost rebuild: the file could not be opened:" << db.lastError().text();
        } else {
            QSqlQuery pragmas(db);
            // A transaction's commit does not wait for the disk (the log is synced at its
            // checkpoints); one lost to a power cut is rebuilt again from the queue.
            pragmas.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            pragmas.exec(QStringLiteral("PRAGMA cache_size = -32768"));
            // The run moves what it wrote into the file itself, after each transaction, with
            // no lock held: left in the log, a whole rebuild's pages would be copied by the
            // checkpoint of the interface's next commit, while the window waits for the disk.
            pragmas.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            pragmas.finish();
            const auto checkpoint = [&db] {
                QSqlQuery passive(db);
                passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
            };
            const std::function<bool(qint64)> watch = itemWatch();
            const int perTransaction = g_itemsPerTransaction.load();
            ItemCost::Replayer replayer(db, branch);
            qint64 items = 0;
            bool failed = false;
            // What changed joins the queue (all items on a first run), then the queue is
            // worked off; what changed meanwhile is queued again at the end.
            const auto queueChanged = [&db, &failed]() -> int {
                if (!execute(db, "BEGIN IMMEDIATE"))
                    return failed = true, -1;
                const int queued = ItemCost::queueChanges(db);
                if (queued < 0 || !execute(db, "COMMIT")) {
                    execute(db, "ROLLBACK");
                    return failed = true, -1;
                }
                return queued;
            };
            queueChanged();
            ItemCost::QueueState state = ItemCost::queueState(db);
            qint64 total = state.total;
            qint64 done = state.total - state.waiting;
            report(done, total);
            QElapsedTimer told;
            told.start();
            bool killed = false;
            while (!failed && !stop.load()) {
                if (!execute(db, "BEGIN IMMEDIATE")) {
                    failed = true;
                    break;
                }
                QElapsedTimer held;
                held.start();
                int taken = 0;
                ItemCost::replayQueued(
                    db, replayer,
                    [&](int inTransaction) {
                        ++items;
                        if (watch && !watch(items)) {
                            killed = true;
                            return false;
                        }
                        if (stop.load())
                            return false;
                        if (perTransaction > 0)
                            return inTransaction < perTransaction;
                        return held.elapsed() < kTransactionBudgetMs && !MainWriterWait::waiting();
                    },
                    &taken);
                if (killed) {
                    // As a program killed here leaves the file: the transaction never commits.
                    execute(db, "ROLLBACK");
                    break;
                }
                if (!execute(db, "COMMIT")) {
                    execute(db, "ROLLBACK");
                    failed = true;
                    break;
                }
                done += taken;
                checkpoint();
                if (told.elapsed() >= kProgressEveryMs) {
                    report(done, total);
                    told.restart();
                }
                if (taken == 0) {
                    const int more = queueChanged();
                    if (more <= 0) {
                        outcome.complete = more == 0;
                        break;
                    }
                    total += more;
                }
                QThread::msleep(kRestMs);
            }
            report(done, total);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return outcome;
}

} // namespace

ItemCostRebuild& ItemCostRebuild::instance()
{
    static auto* rebuild = new ItemCostRebuild;
    return *rebuild;
}

ItemCostRebuild::ItemCostRebuild()
{
    // A run reads and writes the file that is open: it ends before the file closes.
    DatabaseManager::addCloseListener(this, [this] { stop(); });
    TestHooks::addReset([this] {
        stop();
        m_wanted = false;
        m_held = false;
        g_itemsPerTransaction.store(0);
        setItemWatch({});
    });
}

ItemCostRebuild::~ItemCostRebuild()
{
    stop();
}

void ItemCostRebuild::setItemsPerTransaction(int items)
{
    g_itemsPerTransaction.store(std::max(0, items));
}

void ItemCostRebuild::setItemWatch(std::function<bool(qint64)> watch)
{
    std::lock_guard<std::mutex> lock(g_watchLock);
    g_itemWatch = std::move(watch);
}

bool ItemCostRebuild::bringUpToDate()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return true;
    if (isPending())
        return false;
    const ItemCost::Outlook outlook = ItemCost::outlook(dm.database(), kFewItems);
    if (outlook.upToDate)
        return true;
    if (outlook.few) {
        dm.recalculateChangedItemWeightedAverageCosts();
        return true;
    }
    m_wanted = true;
    if (!m_held)
        startRun();
    return false;
}

void ItemCostRebuild::holdUntilShown()
{
    m_held = true;
}

void ItemCostRebuild::releaseHold()
{
    m_held = false;
    if (m_wanted)
        startRun();
}

void ItemCostRebuild::startRun()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (m_running || !dm.isOpen())
        return;
    m_wanted = false;
    m_running = true;
    m_stop.store(false);
    m_done.store(0);
    m_total.store(0);
    const QString path = dm.databasePath();
    const int branch = ItemCost::currentCostBranch();
    const auto outcome = std::make_shared<RunOutcome>();
    m_thread = QThread::create([this, path, branch, outcome] {
        *outcome = runRebuild(path, branch, m_stop, [this](qint64 done, qint64 total) {
            m_done.store(done);
            m_total.store(total);
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit progressChanged(done, total); }, Qt::QueuedConnection);
        });
    });
    QThread* thread = m_thread;
    connect(thread, &QThread::finished, this, [this, thread, outcome] {
        if (m_thread != thread)
            return; // stop() took it back already
        m_thread = nullptr;
        thread->deleteLater();
        runEnded(outcome->complete);
    });
    thread->start(QThread::LowPriority);
}

void ItemCostRebuild::runEnded(bool complete)
{
    m_running = false;
    emit finished(complete);
}

void ItemCostRebuild::stop()
{
    if (!m_thread)
        return;
    m_stop.store(true);
    QThread* thread = m_thread;
    m_thread = nullptr;
    thread->wait();
    thread->deleteLater();
    m_running = false;
}
