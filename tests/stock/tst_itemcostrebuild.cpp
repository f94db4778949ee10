// The average costs brought up to date for the figures that read them: a few changed items at
// once, a whole rebuild of a larger shop on a thread of its own in short transactions that
// take their items off a queue kept in the file, so a run killed half way goes on where it
// stood, and prices that were right are left as they are.

#include "stockfixture.h"
#include "support/testmain.h"

#include "data/stock/itemcostrebuild.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cmath>

using namespace StockFixture;

namespace {

constexpr char kUntouched[] = "2020-01-01 00:00:00";

// More items than are rebuilt at once, each with two receipts: item k costs 15 + k.
QList<int> costedItems(int branch, int howMany)
{
    QList<int> items;
    for (int k = 0; k < howMany; ++k) {
        const int id = newItem(QStringLiteral("Item %1").arg(k), 1);
        items << id;
        movement(id, branch, 10, 10 + k, QStringLiteral("IN"), QStringLiteral("A"), QStringLiteral("2026-01-01 10:00:00"));
        movement(id, branch, 10, 20 + k, QStringLiteral("IN"), QStringLiteral("B"), QStringLiteral("2026-01-01 11:00:00"));
    }
    return items;
}

bool costIs(int item, int branch, double expected)
{
    return std::fabs(branchCost(item, branch) - expected) < 1e-9;
}

} // namespace

class TstItemCostRebuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        ItemCostRebuild::setItemsPerTransaction(0);
        ItemCostRebuild::setItemWatch({});
    }
    void cleanup()
    {
        ItemCostRebuild::instance().stop();
        ItemCostRebuild::setItemsPerTransaction(0);
        ItemCostRebuild::setItemWatch({});
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // A whole rebuild of a shop with more than a few items runs in the background and ends
    // where the rebuild at once ends; a price that was right is not written again.
    void wholeRebuildRunsInTheBackground()
    {
        const int branch = m_session.biz.mainBranch;
        const QList<int> items = costedItems(branch, ItemCostRebuild::kFewItems + 8);
        // Every fourth item already holds its cost.
        for (int k = 0; k < items.size(); k += 4)
            QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=? WHERE item_id=?"), {15.0 + k, items[k]}));
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET updated_at=?"), {QString::fromLatin1(kUntouched)}));
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count')")));

        ItemCostRebuild& rebuild = ItemCostRebuild::instance();
        QSignalSpy finished(&rebuild, &ItemCostRebuild::finished);
        QVERIFY(!rebuild.bringUpToDate());
        QVERIFY(rebuild.isPending());
        // Asked again while it runs: still pending, no second run.
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!rebuild.isPending());
        QCOMPARE(rebuild.done(), qint64(items.size()));
        QCOMPARE(rebuild.total(), qint64(items.size()));
        for (int k = 0; k < items.size(); ++k) {
            QVERIFY2(costIs(items[k], branch, 15.0 + k), qPrintable(QString::number(branchCost(items[k], branch))));
            const QString stamp =
                scalar(QStringLiteral("SELECT updated_at FROM item_branches WHERE item_id=?"), {items[k]}).toString();
            QCOMPARE(stamp == QLatin1String(kUntouched), k % 4 == 0);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_rebuild")), 0);
        QVERIFY(rebuild.bringUpToDate());

        // One item moved since: rebuilt at once, nothing in the background.
        QVERIFY(movement(items[3], branch, 20, 18 + 3 * 3, QStringLiteral("IN"), QStringLiteral("C"),
                         QStringLiteral("2026-01-01 12:00:00")));
        QVERIFY(rebuild.bringUpToDate());
        QVERIFY(!rebuild.isPending());
        QVERIFY(costIs(items[3], branch, (10 * 13 + 10 * 23 + 20 * 27) / 40.0));
        QCOMPARE(finished.count(), 1);
    }

    // A run killed half way through a transaction loses that transaction only; the next run
    // goes on from the items the killed one had not committed, and no item is rebuilt twice.
    void killedRunResumes()
    {
        const int branch = m_session.biz.mainBranch;
        const QList<int> items = costedItems(branch, ItemCostRebuild::kFewItems + 8);
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count')")));

        ItemCostRebuild& rebuild = ItemCostRebuild::instance();
        QSignalSpy finished(&rebuild, &ItemCostRebuild::finished);
        ItemCostRebuild::setItemsPerTransaction(5);
        // Killed at the third item of the fifth transaction.
        ItemCostRebuild::setItemWatch([](qint64 items) { return items < 23; });
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_rebuild")), items.size() - 20);
        for (int k = 0; k < items.size(); ++k)
            QVERIFY2(costIs(items[k], branch, k < 20 ? 15.0 + k : 1.0), qPrintable(QString::number(k)));

        // The program starts again: what is left is rebuilt, and only that.
        auto rebuilt = std::make_shared<std::atomic<qint64>>(0);
        ItemCostRebuild::setItemWatch([rebuilt](qint64 n) {
            rebuilt->store(n);
            return true;
        });
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QCOMPARE(rebuilt->load(), qint64(items.size() - 20));
        // The progress counts the whole rebuild, the part done before the kill included.
        QCOMPARE(rebuild.done(), qint64(items.size()));
        QCOMPARE(rebuild.total(), qint64(items.size()));
        for (int k = 0; k < items.size(); ++k)
            QVERIFY2(costIs(items[k], branch, 15.0 + k), qPrintable(QString::number(k)));
        QVERIFY(rebuild.bringUpToDate());
    }

    // Movements written while a run goes on are not lost: their items are rebuilt before it
    // reports the costs up to date.
    void changesDuringARunAreCaughtUp()
    {
        const int branch = m_session.biz.mainBranch;
        const QList<int> items = costedItems(branch, ItemCostRebuild::kFewItems + 8);
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count')")));
        ItemCostRebuild& rebuild = ItemCostRebuild::instance();
        QSignalSpy finished(&rebuild, &ItemCostRebuild::finished);
        ItemCostRebuild::setItemsPerTransaction(2);
        // A slow run, so that the interface writes while it is under way.
        auto started = std::make_shared<std::atomic_bool>(false);
        ItemCostRebuild::setItemWatch([started](qint64 n) {
            if (n >= 4)
                started->store(true);
            QThread::msleep(10);
            return true;
        });
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_VERIFY_WITH_TIMEOUT(started->load(), 30000);
        // The first item is rebuilt already when a receipt of it is written.
        QVERIFY(movement(items[0], branch, 20, 40, QStringLiteral("IN"), QStringLiteral("LATE"),
                         QStringLiteral("2026-01-01 12:00:00")));
        QVERIFY(rebuild.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(costIs(items[0], branch, (100 + 200 + 800) / 40.0));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_rebuild")), 0);
    }

private:
    StockSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstItemCostRebuild)
#include "tst_itemcostrebuild.moc"
