#include "data/stock/itemcostrebuild.h"

#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/stock/itemcostreplay.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

namespace {

// A transaction of a run holds the file's write lock about this long at most, and gives it
// up at once when a write of the interface waits for it; the run then rests a moment, so
// that write gets in before the next transaction.
constexpr qint64 kCostRebuildTransactionMs = 15;
constexpr int kRestMs = 3;
// Progress is told at most this often.
constexpr qint64 kProgressEveryMs = 100;

std::atomic<int> g_itemsPerTransaction{0};

bool execute(QSqlDatabase& db, const char* sql)
{
    QSqlQuery q(db);
    if (q.exec(QLatin1String(sql)))
        return true;
    qWarning() << "average cost rebuild:" << sql << q.lastError().text();
    return false;
}

// One run on its own connection, the costs reckoned as the branch `branch` keeps them:
// true when the queue is left empty.
bool runRebuild(QSqlDatabase& db, int branch, const std::atomic_bool& stop,
                const std::function<void(qint64, qint64)>& report, const std::function<bool(qint64)>& watch)
{
    bool complete = false;
    const auto checkpoint = [&db] {
        QSqlQuery passive(db);
        passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    };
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
                return held.elapsed() < kCostRebuildTransactionMs && !MainWriterWait::waiting();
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
                complete = more == 0;
                break;
            }
            total += more;
        }
        QThread::msleep(kRestMs);
    }
    report(done, total);
    return complete;
}

} // namespace

ItemCostRebuild& ItemCostRebuild::instance()
{
    static auto* rebuild = new ItemCostRebuild;
    return *rebuild;
}

ItemCostRebuild::ItemCostRebuild()
    : BackgroundFileRun(QStringLiteral("average cost rebuild"), QStringLiteral("item_cost_rebuild"))
{
}

void ItemCostRebuild::resetTests()
{
    g_itemsPerTransaction.store(0);
}

void ItemCostRebuild::setItemsPerTransaction(int items)
{
    g_itemsPerTransaction.store(std::max(0, items));
}

void ItemCostRebuild::setItemWatch(std::function<bool(qint64)> watch)
{
    instance().setWatch(std::move(watch));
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
    want(false);
    return false;
}

BackgroundFileRun::Work ItemCostRebuild::work()
{
    const int branch = ItemCost::currentCostBranch();
    return [branch](Run& run) { return runRebuild(run.db, branch, run.stop, run.report, run.watch); };
}