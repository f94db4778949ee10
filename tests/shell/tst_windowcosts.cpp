// The window comes up before the whole-shop work its first figures ask for: a rebuild of the
// average costs waits while start-up holds it, runs in the background once the window is on
// screen, and the stock value says so (with the progress) until it is done, then shows the
// rebuilt figure.

#include "shellfixture.h"
#include "support/testmain.h"

#include "data/stock/itemcostrebuild.h"
#include "ui/uistyle.h"

#include <QSignalSpy>

using namespace ShellFixture;

class TestWindowCosts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup()
    {
        ItemCostRebuild::instance().stop();
        m_env.reset();
    }

    void rebuildRunsAfterTheWindowIsUp()
    {
        DatabaseManager& data = DatabaseManager::instance();
        const int branch = data.currentBranchId();
        QVERIFY(branch > 0);
        // More products than are rebuilt at once, each stored at a cost of 1 that two receipts
        // (10 at 10 + k, 10 at 20 + k) make 15 + k, each with 2 in stock.
        const int products = ItemCostRebuild::kFewItems + 8;
        double expected = 0;
        for (int k = 0; k < products; ++k) {
            QVariantMap item{{QStringLiteral("name"), QStringLiteral("Product %1").arg(k)},
                             {QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(k)},
                             {QStringLiteral("sale_price"), 100.0},
                             {QStringLiteral("purchase_price"), 1.0},
                             {QStringLiteral("is_active"), 1},
                             {QStringLiteral("item_type"), QStringLiteral("Product")}};
            QString err;
            const int id = data.addItem(item, {}, &err);
            QVERIFY2(id > 0, qPrintable(err));
            QVERIFY(data.setBranchStock(id, branch, 2, 0, &err));
            for (const auto& [qty, cost, at] : {std::tuple{10, 10 + k, "2026-01-01 10:00:00"},
                                                std::tuple{10, 20 + k, "2026-01-01 11:00:00"}})
                QVERIFY(exec("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, "
                             "created_at) VALUES (?, ?, ?, ?, 'IN', 'PO', ?)",
                             {id, branch, qty, cost, QString::fromLatin1(at)}));
            expected += 2 * (15.0 + k);
        }
        // A file opened on this version for the first time: no record of the last rebuild.
        QVERIFY(exec("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count')"));

        ItemCostRebuild& rebuild = ItemCostRebuild::instance();
        QSignalSpy finished(&rebuild, &ItemCostRebuild::finished);
        QSignalSpy progress(&rebuild, &ItemCostRebuild::progressChanged);
        rebuild.holdUntilShown();
        MainWindow window;
        QLabel* stockValue = window.page(0)->findChild<QLabel*>(QStringLiteral("valStockValue"));
        QVERIFY(stockValue);
        // Built without the rebuild: nothing ran, the figure says it waits.
        QVERIFY(rebuild.isPending());
        QVERIFY(!rebuild.isRunning());
        QVERIFY2(stockValue->text().startsWith(QLatin1String("Updating")), qPrintable(stockValue->text()));
        QCOMPARE(BranchFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE purchase_price<>1")).toInt(), 0);

        window.resize(1280, 720);
        window.show();
        rebuild.releaseHold();
        QVERIFY(rebuild.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(progress.count() >= 1);
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(products));
        // The figure on screen is read again at the rebuilt costs.
        QTRY_COMPARE(stockValue->text(), UiStyle::moneyOrZero(expected, 0));
    }
};

ORVANE_TEST_MAIN(TestWindowCosts)
#include "tst_windowcosts.moc"
