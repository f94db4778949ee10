#include "data/schema/keptafteropen.h"

#include "data/catalogue/itemsearchindex.h"
#include "data/reports/bookdaysums.h"
#include "data/reports/returnedinvoicedays.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

// About what a pass at open may read without holding the window noticeably: a few
// milliseconds of rows.
constexpr int kOpenLimit = 5000;
std::atomic<int> g_openLimit{kOpenLimit};

// The run rests this long between two parts, so the interface's writes get in.
constexpr int kPartRestMs = 5;

} // namespace

KeptAfterOpen& KeptAfterOpen::instance()
{
    static auto* run = new KeptAfterOpen;
    return *run;
}

KeptAfterOpen::KeptAfterOpen()
    : BackgroundFileRun(QStringLiteral("kept tables after open"), QStringLiteral("kept_after_open"))
{
}

bool KeptAfterOpen::smallEnough(const QSqlDatabase& db, const char* table)
{
    const int limit = g_openLimit.load();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A table that cannot be counted (a module left out of the build) holds nothing.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 LIMIT %2)").arg(QLatin1String(table)).arg(limit)))
        return true;
    return q.next() && q.value(0).toInt() < limit;
}

void KeptAfterOpen::request(unsigned parts)
{
    if (parts == 0)
        return;
    m_parts |= parts;
    want(true);
}

void KeptAfterOpen::setOpenLimit(int rows)
{
    g_openLimit.store(rows > 0 ? rows : kOpenLimit);
}

void KeptAfterOpen::setPartWatch(std::function<bool(qint64)> watch)
{
    instance().setWatch(std::move(watch));
}

void KeptAfterOpen::resetTests()
{
    m_parts = 0;
    g_openLimit.store(kOpenLimit);
}

BackgroundFileRun::Work KeptAfterOpen::work()
{
    const unsigned parts = std::exchange(m_parts, 0u);
    if (parts == 0)
        return {};
    return [parts](Run& run) {
        struct Step
        {
            Part part;
            std::function<bool(QSqlDatabase&)> make;
        };
        const Step steps[] = {
            {ReturnedInvoices, [](QSqlDatabase& db) { return ReturnedInvoiceDays::ensureSchema(db); }},
            {Expenses, [](QSqlDatabase& db) { return BookDaySums::ensureBook(db, BookDaySums::Book::Expenses); }},
            {Jobs, [](QSqlDatabase& db) { return BookDaySums::ensureBook(db, BookDaySums::Book::Jobs); }},
            {PurchaseReturns,
             [](QSqlDatabase& db) { return BookDaySums::ensureBook(db, BookDaySums::Book::PurchaseReturns); }},
            {SearchIndexes, [](QSqlDatabase& db) { return ItemSearchIndex::ensure(db); }},
        };
        qint64 total = 0;
        for (const Step& s : steps)
            total += (parts & s.part) ? 1 : 0;
        qint64 done = 0;
        bool complete = true;
        QElapsedTimer whole;
        whole.start();
        run.report(done, total);
        for (const Step& s : steps) {
            if (!(parts & s.part))
                continue;
            if (run.stop.load()) {
                complete = false;
                break;
            }
            if (!s.make(run.db)) {
                // Left as the file has it: the reads go on reading the documents, and the
                // next open tries again.
                qWarning().noquote() << "Kept tables after open: part" << unsigned(s.part) << "not made";
                complete = false;
                continue;
            }
            ++done;
            {
                // What the part wrote goes into the file now, with no lock held.
                QSqlQuery passive(run.db);
                passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
            }
            run.report(done, total);
            if (run.watch && !run.watch(done)) {
                complete = false;
                break;
            }
            QThread::msleep(kPartRestMs);
        }
        qInfo().noquote() << QStringLiteral("Kept tables after open: %1 of %2 parts in %3 ms")
                                 .arg(done)
                                 .arg(total)
                                 .arg(whole.elapsed());
        return complete;
    };
}
