/*
 * Works out on the main connection which kept report figures the open file lacks, and hands back a
 * job that makes them on the run's own connection. The job keeps a fixed order: due ranking, due
 * sums, tables set aside, the check of a month, then the top lists' months. A step that fails or
 * is stopped ends the job with false, and those after it do not run. Both fill loops take one
 * month per call and rest between.
 */
#include "data/reports/periodlistfill.h"

#include "data/databasemanager.h"
#include "data/reports/opendueranking.h"
#include "data/reports/openduesums.h"
#include "data/reports/periodlistsums.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// The run rests this long between months, so the interface's writes get in.
constexpr int kFillRestMs = 5;

// True only when fillNext finds the list empty; a stop, a false from the watch or a failed month
// gives false. With 3 months listed and a stop after the second, the last report is (2, 3) and the
// result false.
bool runFill(QSqlDatabase& db, const std::atomic_bool& stop, const std::function<void(qint64, qint64)>& report,
             const std::function<bool(qint64)>& watch)
{
    bool complete = false;
    const qint64 total = PeriodListSums::fillLeft(db);
    qint64 done = 0;
    qint64 longest = 0;
    QElapsedTimer whole;
    whole.start();
    report(done, total);
    while (!stop.load()) {
        QElapsedTimer held;
        held.start();
        const int step = PeriodListSums::fillNext(db);
        longest = std::max(longest, held.elapsed());
        if (step <= 0) {
            complete = step == 0;
            break;
        }
        ++done;
        {
            // What the month wrote goes into the file now, with no lock held.
            QSqlQuery passive(db);
            passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }
        report(done, total);
        if (watch && !watch(done))
            break;
        QThread::msleep(kFillRestMs);
    }
    qInfo().noquote() << QStringLiteral("Period list sums: %1 of %2 months filled in %3 ms, the longest "
                                        "transaction %4 ms")
                             .arg(done)
                             .arg(total)
                             .arg(whole.elapsed())
                             .arg(longest);
    return complete;
}

// The customer due report's day sums, a month to a transaction; true when all are filled.
bool runDueFill(QSqlDatabase& db, const std::atomic_bool& stop)
{
    qint64 done = 0;
    QElapsedTimer whole;
    whole.start();
    // Starts at 1 so that a stop before the first month is not taken for an empty list: only a 0
    // from fillNext makes the result true.
    int step = 1;
    while (!stop.load()) {
        step = OpenDueSums::fillNext(db);
        if (step <= 0)
            break;
        ++done;
        QThread::msleep(kFillRestMs);
    }
    qInfo().noquote() << QStringLiteral("Open due sums: %1 months filled in %2 ms").arg(done).arg(whole.elapsed());
    return step == 0;
}

} // namespace

PeriodListFill& PeriodListFill::instance()
{
    static auto* fill = new PeriodListFill;
    return *fill;
}

PeriodListFill::PeriodListFill()
    : BackgroundFileRun(QStringLiteral("period list fill"), QStringLiteral("period_list_fill"))
{
}

void PeriodListFill::setMonthWatch(std::function<bool(qint64)> watch)
{
    instance().setWatch(std::move(watch));
}

void PeriodListFill::request()
{
    want(true);
}

void PeriodListFill::requestCheck()
{
    m_checkWanted = true;
    want(true);
}

void PeriodListFill::resetTests()
{
    m_checkWanted = false;
}

BackgroundFileRun::Work PeriodListFill::work()
{
    QSqlDatabase main = DatabaseManager::instance().database();
    // The exchange runs first, so the wish is used up even when the sums are not kept.
    const bool check = std::exchange(m_checkWanted, false) && PeriodListSums::kept(main);
    const bool rank = !OpenDueRanking::present(main);
    const bool dues = OpenDueSums::fillPending(main);
    if (!check && !rank && !dues && !PeriodListSums::fillPending(main) && !PeriodListSums::retiredLeft(main))
        return {};
    // The flags are captured by value, since the job outlives this call's locals.
    return [check, rank, dues](Run& run) {
        if (rank && !OpenDueRanking::ensure(run.db))
            return false;
        if (dues && !runDueFill(run.db, run.stop))
            return false;
        // Tables an install at the open set aside are freed here, off the interface thread.
        if (!PeriodListSums::dropRetired(run.db))
            return false;
        if (check) {
            const int agree = PeriodListSums::checkMonthAgainstDocuments(run.db);
            // Above 0 the month agrees and the job ends well without a fill; below 0 the check
            // failed. Only 0, a difference, goes on to install the sums afresh and fill them.
            if (agree != 0)
                return agree > 0;
            if (!PeriodListSums::installApart(run.db))
                return false;
        }
        return runFill(run.db, run.stop, run.report, run.watch);
    };
}
