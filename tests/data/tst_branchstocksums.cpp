// Each branch's stock value and low-stock count, kept by triggers: they follow every kind of
// write to the stock rows, the branch assignments and prices and the products, agree with
// the products themselves, are made afresh when found unsound, and are what the opening
// page and the Trial Balance read.

#include "stockfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/money/financialstatements.h"
#include "data/stock/branchstocksums.h"

using namespace StockFixture;

namespace {

// The figures read from the products, as the pages read them without the kept sums.
struct StockSumsByHand
{
    // Quantity times the price on the item's branch assignment, item_branches.purchase_price.
    double branchValue = 0.0;
    // The same quantities times the price on the product itself, so the two values part once a
    // branch has a price of its own.
    double productValue = 0.0;
    int low = 0;
};

// Works the branch's figures out from the item tables alone, so a write that a trigger misses
// shows up as a difference from the kept sums.
StockSumsByHand stockSumsByHand(int branchId)
{
    StockSumsByHand f;
    // The LEFT JOIN keeps an assigned product that has no stock row, and COALESCE counts its
    // quantity as 0. An inner join would lose such products, and the low count below needs them.
    f.branchValue = scalar(QStringLiteral("SELECT COALESCE(SUM(COALESCE(bs.qty,0)*COALESCE(ib.purchase_price,0)),0) "
                                          "FROM item_branches ib JOIN items i ON i.id=ib.item_id "
                                          "LEFT JOIN item_branch_stock bs ON bs.item_id=ib.item_id "
                                          "AND bs.branch_id=ib.branch_id WHERE i.item_type!='Service' AND ib.branch_id=?"),
                           {branchId})
                        .toDouble();
    f.productValue = scalar(QStringLiteral("SELECT COALESCE(SUM(COALESCE(bs.qty,0)*COALESCE(i.purchase_price,0)),0) "
                                           "FROM item_branches ib JOIN items i ON i.id=ib.item_id "
                                           "LEFT JOIN item_branch_stock bs ON bs.item_id=ib.item_id "
                                           "AND bs.branch_id=ib.branch_id WHERE i.item_type!='Service' "
                                           "AND ib.branch_id=?"),
                            {branchId})
                         .toDouble();
    // A product without a stock row is low here, since its quantity reads as 0. With a minimum of
    // 5, quantities of 3 and 5 are low and 6 is not; a minimum of 0 sets no limit.
    f.low = scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches ib JOIN items i ON i.id=ib.item_id "
                                  "LEFT JOIN item_branch_stock bs ON bs.item_id=ib.item_id AND bs.branch_id=ib.branch_id "
                                  "WHERE i.item_type!='Service' AND ib.branch_id=? AND (COALESCE(bs.qty,0)<=0 "
                                  "OR (i.min_stock>0 AND COALESCE(bs.qty,0)<=i.min_stock))"),
                   {branchId})
                .toInt();
    return f;
}

// Gives false when no kept figures come back or one of the three differs, after logging both sides
// with the step. It only reports; the caller's check fails the test.
bool stockSumsAgree(int branchId, const QString& step)
{
    const auto kept = BranchStockSums::figures(DatabaseManager::instance().database(), branchId);
    const StockSumsByHand hand = stockSumsByHand(branchId);
    // kept is tested first because the later terms dereference it. The two values are sums of
    // fractions and get a tolerance, while the count must match exactly.
    const bool same = kept && qAbs(kept->valueAtBranchPrice - hand.branchValue) < 1e-6
        && qAbs(kept->valueAtProductPrice - hand.productValue) < 1e-6 && kept->low == hand.low;
    if (!same)
        qWarning().noquote() << step << "branch" << branchId << "kept"
                             << (kept ? QStringLiteral("%1 %2 %3").arg(kept->valueAtBranchPrice).arg(kept->valueAtProductPrice).arg(kept->low)
                                      : QStringLiteral("none"))
                             << "products" << hand.branchValue << hand.productValue << hand.low;
    return same;
}

} // namespace

class TstBranchStockSums : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { reset(m_session); }
    void cleanupTestCase() { m_session.env.reset(); }

    // Changes the tables one statement at a time and compares after each, so a failure names the
    // statement whose trigger went wrong.
    void keptFiguresFollowEveryWrite()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 12, 10);
        const int toaster = newItem(QStringLiteral("Toaster"), QStringLiteral("T-1"), 3, 4);
        const int fix = newItem(QStringLiteral("Fitting"), QStringLiteral("F-1"), 0, 0);
        QVERIFY(kettle > 0 && toaster > 0 && fix > 0);
        QVERIFY(stockSumsAgree(main, QStringLiteral("added")));
        // The order matters, as each statement builds on the rows left by those before. Kettle
        // drops from 12 to 4; a branch price of 11.5 then makes it worth 46 in one sum, and a
        // product price of 9.25 makes it worth 37 in the other. A minimum of 4 meets the quantity
        // of 4 exactly, which counts as low. North gets its assignment before its stock row, so
        // Kettle is first low there with nothing in stock.
        const QStringList steps = {
            QStringLiteral("UPDATE items SET min_stock = 5 WHERE id = %1").arg(toaster),
            QStringLiteral("UPDATE item_branch_stock SET qty = qty - 8 WHERE item_id = %1").arg(kettle),
            QStringLiteral("UPDATE item_branches SET purchase_price = 11.5 WHERE item_id = %1").arg(kettle),
            QStringLiteral("UPDATE items SET purchase_price = 9.25 WHERE id = %1").arg(kettle),
            QStringLiteral("UPDATE items SET min_stock = 4 WHERE id = %1").arg(kettle),
            QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price) VALUES (%1, %2, 7)")
                .arg(kettle)
                .arg(north),
            QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (%1, %2, 2)").arg(kettle).arg(north),
            QStringLiteral("UPDATE item_branch_stock SET branch_id = %1 WHERE item_id = %2 AND branch_id = %3")
                .arg(north)
                .arg(toaster)
                .arg(main),
            QStringLiteral("UPDATE items SET item_type = 'Service' WHERE id = %1").arg(fix),
            QStringLiteral("UPDATE items SET item_type = 'Product' WHERE id = %1").arg(fix),
            QStringLiteral("DELETE FROM item_branch_stock WHERE item_id = %1 AND branch_id = %2").arg(kettle).arg(main),
            QStringLiteral("DELETE FROM item_branches WHERE item_id = %1 AND branch_id = %2").arg(kettle).arg(north),
            QStringLiteral("DELETE FROM items WHERE id = %1").arg(toaster),
        };
        for (const QString& step : steps) {
            QVERIFY2(exec(step), qPrintable(step));
            // Both branches are checked whichever one the statement names, since moving Toaster's
            // stock row has to change main's figures as well.
            QVERIFY2(stockSumsAgree(main, step), qPrintable(step));
            QVERIFY2(stockSumsAgree(north, step), qPrintable(step));
        }
    }

    void keptFiguresMadeAfreshWhenUnsound_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("sum edited") << QStringLiteral("UPDATE branch_stock_sums SET value_micro = value_micro + 1");
        QTest::newRow("mark edited") << QStringLiteral("UPDATE branch_stock_marks SET low = 1 - low");
        // The harm shows only at the next quantity change, which the test makes afterwards.
        QTest::newRow("trigger dropped") << QStringLiteral("DROP TRIGGER trg_ibs_stock_marks_update");
    }
    void keptFiguresMadeAfreshWhenUnsound()
    {
        QFETCH(QString, damage);
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 12, 10);
        QVERIFY(kettle > 0);
        QVERIFY(exec(damage));
        // An ordinary write between the damage and the repair: Kettle goes from 12 to 1, so
        // figures made afresh from the earlier quantity would not agree.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty = 1 WHERE item_id = ?"), {kettle}));
        QSqlDatabase db = DatabaseManager::instance().database();
        // Nothing tells ensureSchema what was damaged; it has to find that out from the database.
        QVERIFY(BranchStockSums::ensureSchema(db));
        QVERIFY(stockSumsAgree(m_session.biz.mainBranch, damage));
    }

    // The opening page's stock value, low count and alerts and the Trial Balance's inventory
    // come from the kept figures and marks, not from a read of every product.
    void pagesReadTheKeptFigures()
    {
        // Kettle is worth 3 x 10 = 30 and Toaster 20 x 4 = 80, which gives the 110 expected below.
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 3, 10);
        QVERIFY(newItem(QStringLiteral("Toaster"), QStringLiteral("T-1"), 20, 4) > 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock = 5 WHERE id = ?"), {kettle}));
        const QSqlDatabase db = DatabaseManager::instance().database();
        // Attached after the setup, so that the setup's own statements are not among those
        // counted.
        StatementCounter counter(db);
        const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31));
        QCOMPARE(f.stockValue, std::optional<double>(110.0));
        QCOMPARE(f.lowStock, std::optional<int>(1));
        const auto alerts = DashboardLists::stockAlerts();
        QVERIFY(alerts);
        QCOMPARE(alerts->size(), 1);
        QCOMPARE(alerts->first().name, QStringLiteral("Kettle"));
        QCOMPARE(FinancialStatements::inventoryValue(), 110.0);
        // The statements that read every product without the kept figures.
        QCOMPARE(counter.count(QStringLiteral("item_type!='Service'")), 0);
        // The match is by text, so if that filter is reworded in the code being watched, the
        // fragment here has to follow.
        QCOMPARE(counter.count(QStringLiteral("COALESCE(item_type,'') != 'Service'")), 0);
        // The low products must be found through their index rather than by a walk over the marks.
        const QString plan = counter.plans(db, QStringLiteral("FROM branch_stock_marks m JOIN items"));
        QVERIFY2(plan.contains(QLatin1String("idx_branch_stock_marks_low")), qPrintable(plan));
    }

private:
    Session m_session;
};

ORVANE_TEST_MAIN(TstBranchStockSums)
#include "tst_branchstocksums.moc"
