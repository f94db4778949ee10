// Cost of counting the sync outbox's waiting rows whole, as the status tiles do after every
// sync pass.
//
// Fills the outbox with `waiting` rows of the business waiting to be sent (every hundredth
// a failed one), as many already sent and a few of another business, then counts the
// business's waiting rows the way the tiles do, and reads the query plan to show that the
// count reads the waiting rows' index, not the table. The fastest of five counts counts.
//
//   bench_outboxcount [waiting]

#include "support/testenvironment.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>

namespace {

bool fill(QSqlDatabase db, int waiting)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload, status, "
        "created_at) SELECT printf('%032x', i), 'sale', 'INV-' || i, 'upsert', "
        "CASE WHEN i % 1000 = 1 THEN 'other' ELSE 'biz1' END, '{}', "
        "CASE WHEN i % 2 = 0 THEN 'synced' WHEN i % 199 = 0 THEN 'failed' ELSE 'pending' END, "
        "datetime('2025-01-01', '+' || i || ' seconds') FROM n"));
    q.addBindValue(waiting * 2);
    return q.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int waiting = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    QTextStream out(stdout);

    TestEnvironment env;
    if (SyncFixture::open().mainBranch <= 0 || !SyncManager::instance().initialize()) {
        out << "could not open the benchmark database\n";
        return 1;
    }
    QSqlDatabase db = DatabaseManager::instance().database();
    SyncFixture::exec(QStringLiteral("DELETE FROM sync_outbox"));
    if (!fill(db, waiting)) {
        out << "could not fill the outbox\n";
        return 1;
    }
    SyncFixture::exec(QStringLiteral("ANALYZE"));

    QSqlQuery plan(db);
    plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM sync_outbox WHERE business_id='biz1' AND "
                             "status IN ('pending', 'failed')"));
    while (plan.next())
        out << "plan: " << plan.value(3).toString() << "\n";

    qint64 best = -1;
    qint64 counted = 0;
    for (int repeat = 0; repeat < 5; ++repeat) {
        QElapsedTimer timer;
        timer.start();
        counted = SyncManager::waitingRowCount(db, QStringLiteral("biz1"));
        const qint64 ns = timer.nsecsElapsed();
        if (best < 0 || ns < best)
            best = ns;
    }
    out << "rows in the outbox: " << SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")) << "\n";
    out << "waiting rows counted: " << counted << "\n";
    out << "fastest count: " << QString::number(best / 1e6, 'f', 2) << " ms\n";
    return 0;
}
