// The stock rebuild after a pull, on a shop of `items` products and `movements` stock
// movements over two branches.
//
// Baseline: the grouped signed sum of the touched products' movements, as raw SQL.
// Measured: applying `pulled` plain movements (each a product of its own) through the
// pull, then the run-finished rebuild of what they touched; and the full rebuild that
// follows a full re-pull, each as one transaction on the main connection (the program runs
// more than a few pairs of it in the background, in short transactions, the same work). The
// last line is the touched rebuild against its baseline. Also: the full rebuild as the
// program runs it, the interface thread's part and when the background run is done.
//
//   bench_pulledstock [movements] [items] [pulled]

#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"
#include "sync/pullapply.h"
#include "sync/pulledstockrebuild.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

int argumentOr(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, QByteArray(argv[index]).toInt()) : fallback;
}

bool seed(int items, int movements, int main, int north)
{
    using SyncFixture::exec;
    return exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                               "INSERT INTO items (item_code, name, sku) SELECT 'IC-'||i, 'Product '||i, 'SKU-'||i FROM n"),
                {items})
        && exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items UNION ALL "
                               "SELECT id, ? FROM items"),
                {main, north})
        && exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                               "INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                               "SELECT (SELECT MIN(id) FROM items) + (i % ?), 1 + (i % 5), "
                               "CASE i % 3 WHEN 0 THEN 'OUT' ELSE 'IN' END, CASE i % 2 WHEN 0 THEN ? ELSE ? END, "
                               "'seed-'||i FROM n"),
                {movements, items, main, north});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false\n*.debug=false"));
    const int movements = argumentOr(argc, argv, 1, 1000000);
    const int items = argumentOr(argc, argv, 2, 50000);
    const int pulled = std::min(items, argumentOr(argc, argv, 3, 200));
    QTextStream out(stdout);

    TestEnvironment env;
    const SyncFixture::Business biz = SyncFixture::open();
    if (biz.secondBranch <= 0 || !SyncManager::instance().initialize()) {
        std::fprintf(stderr, "could not open the business\n");
        return 1;
    }
    SessionInfo::current().provider = QStringLiteral("php_api");
    ApiClient::instance().setToken(QStringLiteral("bench"));
    PullApply::installCore();

    QElapsedTimer timer;
    timer.start();
    if (!seed(items, movements, biz.mainBranch, biz.secondBranch)) {
        std::fprintf(stderr, "seeding failed\n");
        return 1;
    }
    out << "seeded " << items << " products and " << movements << " movements in " << timer.elapsed() << " ms\n";
    out.flush();

    // Every tenth product, so the touched products are spread over the file.
    QList<QVariantMap> rows;
    QStringList ids;
    for (int i = 0; i < pulled; ++i) {
        const int product = 1 + (i * 10) % items;
        rows << QVariantMap{{QStringLiteral("firestore_id"), QStringLiteral("pulled-%1").arg(i)},
                            {QStringLiteral("item_sku"), QStringLiteral("SKU-%1").arg(product)},
                            {QStringLiteral("movement"), QStringLiteral("IN")},
                            {QStringLiteral("qty"), 2},
                            {QStringLiteral("branch_uuid"), QStringLiteral("uuid-north")}};
        ids << QString::number(product);
    }

    timer.restart();
    {
        QSqlQuery q(DatabaseManager::instance().database());
        q.exec(QStringLiteral("SELECT item_id, branch_id, COALESCE(warehouse_id,0), SUM(%1) FROM stock_movements "
                              "WHERE item_id IN (SELECT id FROM items WHERE sku IN ('SKU-%2')) GROUP BY 1,2,3")
                   .arg(PullApply::signedQtySql(), ids.join(QStringLiteral("','SKU-"))));
        while (q.next()) {
        }
    }
    const double baseline = timer.nsecsElapsed() / 1e6;

    timer.restart();
    if (!SyncManager::instance().pullRemoteRecords(QStringLiteral("stock_movements"), QStringLiteral("biz1"), &rows)) {
        std::fprintf(stderr, "pull failed: %s\n", qPrintable(SyncManager::instance().lastSyncError()));
        return 1;
    }
    const double apply = timer.nsecsElapsed() / 1e6;
    timer.restart();
    PulledStockRebuild::rebuildAllNow(DatabaseManager::instance().database());
    const double touched = timer.nsecsElapsed() / 1e6;
    timer.restart();
    PulledStockRebuild::markAll(DatabaseManager::instance().database());
    PulledStockRebuild::rebuildAllNow(DatabaseManager::instance().database());
    const double full = timer.nsecsElapsed() / 1e6;

    // The program's own way after a full re-pull: the interface thread only marks and starts
    // the background run, which rebuilds in short transactions.
    timer.restart();
    PulledStockRebuild::markAll(DatabaseManager::instance().database());
    PulledStockRebuild& background = PulledStockRebuild::instance();
    background.bringUpToDate();
    const double started = timer.nsecsElapsed() / 1e6;
    while (background.isPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double backgroundFull = timer.nsecsElapsed() / 1e6;

    out << "baseline: grouped sum of the touched products: " << baseline << " ms\n";
    out << "apply " << pulled << " pulled movements: " << apply << " ms\n";
    out << "rebuild of what they touched: " << touched << " ms\n";
    out << "full rebuild after a full re-pull: " << full << " ms\n";
    out << "full rebuild in the background: " << started << " ms on the interface thread, done after "
        << backgroundFull << " ms\n";
    out << "ratio touched rebuild / baseline: " << (baseline > 0 ? touched / baseline : 0) << "\n";
    return 0;
}
