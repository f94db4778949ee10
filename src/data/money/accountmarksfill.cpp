/*
 * Sums the ledger's identity marks for the account and branch pairs listed in account_marks_due
 * and corrects their kept sums by the difference. The work has two phases on the run's own
 * connection: a long read that takes the list, the kept marks and the ledger from one snapshot,
 * then a short write that applies the corrections and empties the list of those pairs. Nothing is
 * written before the second phase, so a run that ends early leaves every pair due and the next one
 * starts over. The slice size is shared with the tests through an atomic, as the work runs on
 * another thread.
 */
#include "data/money/accountmarksfill.h"

#include "data/money/ledgermarks.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <utility>

namespace {

// About a tenth of a second of the ledger read at a time: the progress moves as it reads.
constexpr int kSlicePostings = 100000;
std::atomic<int> g_slicePostings{kSlicePostings};

struct DuePair
{
    qint64 heldMarks = 0; // the pair's kept marks when the ledger was read
    qint64 readMarks = 0; // the marks of its postings then
};

using PairKey = std::pair<qint64, qint64>;

} // namespace

AccountMarksFill& AccountMarksFill::instance()
{
    // Created on first use and never deleted, so it is still there while other statics are torn
    // down at exit.
    static auto* run = new AccountMarksFill;
    return *run;
}

AccountMarksFill::AccountMarksFill()
    : BackgroundFileRun(QStringLiteral("account marks fill"), QStringLiteral("account_marks_fill"))
{
}

void AccountMarksFill::request()
{
    want(true);
}

void AccountMarksFill::setSlicePostings(int postings)
{
    // Zero or less falls back to the default: a step of 0 would keep the slice loop from ever
    // advancing.
    g_slicePostings.store(postings > 0 ? postings : kSlicePostings);
}

void AccountMarksFill::setSliceWatch(std::function<bool(qint64)> watch)
{
    instance().setWatch(std::move(watch));
}

void AccountMarksFill::resetTests()
{
    g_slicePostings.store(kSlicePostings);
}

BackgroundFileRun::Work AccountMarksFill::work()
{
    return [](Run& run) {
        QElapsedTimer whole;
        whole.start();
        QSqlQuery q(run.db);
        q.setForwardOnly(true);
        const auto failed = [&q](const char* step) {
            qWarning().noquote() << "Account marks could not be summed (" << step << "):" << q.lastError().text();
            return false;
        };
        // One read of the file: the pairs due, their kept marks and their postings' marks
        // all as of the same moment.
        if (!q.exec(QStringLiteral("BEGIN")))
            return failed("begin");
        QHash<PairKey, DuePair> due;
        qint64 top = 0;
        {
            // The left join keeps a due pair that has no sums row yet, with 0 as its kept marks.
            if (!q.exec(QStringLiteral("SELECT d.account_id, d.branch_id, COALESCE(s.identity_sum, 0) FROM "
                                       "account_marks_due d LEFT JOIN account_branch_sums s ON s.account_id = "
                                       "d.account_id AND s.branch_id = d.branch_id")))
                return failed("due");
            while (q.next())
                due.insert({q.value(0).toLongLong(), q.value(1).toLongLong()}, {q.value(2).toLongLong(), 0});
            // Upper end of the read, 0 for an empty ledger. The slice loop then does not run and
            // each due pair's kept marks are simply taken back out.
            if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM account_transactions")) || !q.next())
                return failed("ledger");
            top = q.value(0).toLongLong();
            q.finish();
        }
        if (due.isEmpty()) {
            q.exec(QStringLiteral("COMMIT"));
            return true;
        }
        const qint64 slice = g_slicePostings.load();
        QSqlQuery marks(run.db);
        marks.setForwardOnly(true);
        // Slices are open below and closed above, so no posting counts twice. With 100000 a slice
        // and a top id of 250000 they end at 100000, 200000 and 300000; the last overshoots
        // harmlessly, as the snapshot holds no id above the top.
        if (!marks.prepare(QStringLiteral("SELECT account_id, branch_id, SUM(%1) FROM account_transactions "
                                          "WHERE id > ? AND id <= ? GROUP BY account_id, branch_id")
                               .arg(LedgerMarks::identityMark()))) {
            q.exec(QStringLiteral("ROLLBACK"));
            return failed("prepare");
        }
        run.report(0, top);
        qint64 slices = 0;
        for (qint64 from = 0; from < top; from += slice) {
            // Looked at between slices only, so a stop waits for the slice being read.
            if (run.stop.load()) {
                q.exec(QStringLiteral("ROLLBACK"));
                return false;
            }
            marks.bindValue(0, from);
            marks.bindValue(1, from + slice);
            if (!marks.exec()) {
                qWarning().noquote() << "Account marks could not be summed:" << marks.lastError().text();
                q.exec(QStringLiteral("ROLLBACK"));
                return false;
            }
            while (marks.next()) {
                // The query sums every pair in the slice; those not due are dropped here.
                const auto it = due.find({marks.value(0).toLongLong(), marks.value(1).toLongLong()});
                if (it != due.end())
                    it->readMarks += marks.value(2).toLongLong();
            }
            marks.finish();
            run.report(qMin(top, from + slice), top);
            if (run.watch && !run.watch(++slices)) {
                q.exec(QStringLiteral("ROLLBACK"));
                return false;
            }
        }
        // The read has to end first: in WAL mode SQLite refuses to turn a read snapshot into a
        // write once another connection has committed after it.
        q.exec(QStringLiteral("COMMIT"));

        // What the triggers moved since the read stays: each pair takes what its postings
        // held then in place of what its marks said then. A pair taken off meanwhile (a
        // whole pass over the ledger) is left as that pass wrote it.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed("write");
        QSqlQuery put(run.db);
        QSqlQuery done(run.db);
        bool ok = put.prepare(QStringLiteral("UPDATE account_branch_sums SET identity_sum = identity_sum + ? WHERE "
                                             "account_id = ? AND branch_id = ? AND EXISTS (SELECT 1 FROM "
                                             "account_marks_due d WHERE d.account_id = ? AND d.branch_id = ?)"))
            && done.prepare(QStringLiteral("DELETE FROM account_marks_due WHERE account_id = ? AND branch_id = ?"));
        for (auto it = due.cbegin(); ok && it != due.cend(); ++it) {
            // Added as a difference, not set. With 40 kept and 100 read, the correction is 60; if
            // a trigger added 7 meanwhile, the row goes from 47 to 107.
            put.addBindValue(it->readMarks - it->heldMarks);
            // The pair is bound twice, for the row to update and for the EXISTS check.
            for (int i = 0; i < 2; ++i) {
                put.addBindValue(it.key().first);
                put.addBindValue(it.key().second);
            }
            done.addBindValue(it.key().first);
            done.addBindValue(it.key().second);
            // A pair leaves the list in the transaction that corrects its sum, so no later run
            // adds the same difference again.
            ok = put.exec() && done.exec();
        }
        if (!ok || !q.exec(QStringLiteral("COMMIT"))) {
            qWarning().noquote() << "Account marks could not be written:" << put.lastError().text()
                                 << done.lastError().text() << q.lastError().text();
            q.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        {
            // The long read kept checkpoints from passing its snapshot, so the log may have grown.
            // A passive checkpoint waits for no reader or writer, and the run succeeds whatever it
            // returns.
            QSqlQuery passive(run.db);
            passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }
        run.report(top, top);
        qInfo().noquote() << QStringLiteral("Account marks: %1 account and branch pair(s) over %2 posting id(s) in %3 ms")
                                 .arg(due.size())
                                 .arg(top)
                                 .arg(whole.elapsed());
        return true;
    };
}
