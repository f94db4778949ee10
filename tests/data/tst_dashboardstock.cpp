// The opening page's stock value, low-stock count and stock alerts, in each branch and in All
// Branches, as the file keeps them: after a sale, a return, a purchase, a stock adjustment, a
// transfer between the branches and a change of a product's cost they equal a read of the
// products' own rows, and kept sums or marks found wrong or missing at the opening are made
// afresh.

#include "purchasefixture.h"
#include "salefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/lowstockmarks.h"
#include "sync/stocktransferservice.h"
#include "support/openingswatch.h"

#include <algorithm>

using namespace SaleFixture;

namespace DashboardStockTest {

// Filled once by byHand from the products' rows and once by asShown from the page's own reads,
// then compared field by field in sameAsByHand.
struct StockCards
{
    double value = 0;
    int low = 0;
    QStringList alerts; // "name qty", sorted
};

// What the products' rows give in the branch `branch` (0: every branch, each product counted
// once by its stock over them all).
StockCards byHand(int branch)
{
    // One condition serves both queries below, because each joins or tests item_branches under the
    // alias ib. With branch 0 it keeps the rows whose branch still exists in branches, so
    // leftovers of a deleted branch do not count.
    const QString ibView =
        branch > 0 ? QStringLiteral("ib.branch_id = %1").arg(branch) : QStringLiteral("ib.branch_id IN (SELECT id FROM branches)");
    // A product without a stock row counts as 0 through COALESCE, so one that is assigned to a
    // branch but was never stocked there is out of stock rather than left out.
    const QString stock = branch > 0 ? QStringLiteral("COALESCE((SELECT bs.qty FROM item_branch_stock bs WHERE bs.item_id = i.id "
                                                      "AND bs.branch_id = %1),0)")
                                           .arg(branch)
                                     : QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id = i.id "
                                                      "AND bs.branch_id IN (SELECT id FROM branches)),0)");
    StockCards c;
    // Each branch's quantity is priced at that branch's own cost, so the value over all branches
    // is a sum of branch values, whereas the low count takes each product once. TOTAL gives 0.0
    // where SUM would give NULL for no rows.
    c.value = scalar(QStringLiteral("SELECT TOTAL(COALESCE(bs.qty,0) * COALESCE(ib.purchase_price,0)) FROM item_branches ib "
                                    "JOIN items i ON i.id = ib.item_id LEFT JOIN item_branch_stock bs ON bs.item_id = ib.item_id "
                                    "AND bs.branch_id = ib.branch_id WHERE i.item_type != 'Service' AND ")
                     + ibView)
                  .toDouble();
    QSqlQuery q(dm().database());
    // A stock of zero or less is low whatever the minimum; above zero a product is low only with a
    // minimum set and not exceeded. A stock of 3 with minimum 5 is low, and so is a stock of 0
    // with minimum 0.
    q.exec(QStringLiteral("SELECT i.name, %1 FROM items i WHERE i.item_type != 'Service' AND EXISTS(SELECT 1 FROM "
                          "item_branches ib WHERE ib.item_id = i.id AND %2) AND (%1 <= 0 OR (i.min_stock > 0 AND %1 <= i.min_stock))")
               .arg(stock, ibView));
    while (q.next())
        c.alerts.append(QStringLiteral("%1 %2").arg(q.value(0).toString()).arg(q.value(1).toDouble()));
    // Here the count is the length of the list by definition. The page reads its count and its
    // list by separate calls, so comparing both also shows when those two disagree.
    c.low = int(c.alerts.size());
    c.alerts.sort();
    return c;
}

// What the opening page reads in the branch view as it stands.
StockCards asShown()
{
    StockCards c;
    const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31));
    c.value = f.stockValue.value_or(-1);
    // A count by hand is never negative, so a figure the page could not give shows up as a
    // mismatch instead of passing for zero.
    c.low = f.lowStock.value_or(-1);
    if (const auto alerts = DashboardLists::stockAlerts(1000)) {
        for (const DashboardLists::StockAlertRow& a : *alerts)
            c.alerts.append(QStringLiteral("%1 %2").arg(a.name).arg(a.stock));
    }
    // Neither side promises an order, so both lists are sorted before they are compared.
    c.alerts.sort();
    return c;
}

// Switches the view for everything read afterwards; 0 stands for All Branches. A single branch is
// set in the database manager and in the branch context alike, so that both name the same one. The
// setting outlives the call, so a caller has to put its own view back.
void viewBranch(int branch)
{
    BranchContext& ctx = BranchContext::instance();
    if (branch > 0) {
        ctx.setAllBranchesMode(false);
        dm().setCurrentBranchId(branch);
        ctx.setCurrentBranch(branch);
    } else {
        ctx.setAllBranchesMode(true);
    }
}

// Every kept mark equals what the rows give, none missing and none left over.
int stockMarksApart()
{
    // Counts the rows that stand on one side only, in both directions: a mark with an edited qty
    // counts twice, a missing or left-over one once. EXCEPT compares columns by position, so the
    // kept columns must be listed in the order in which the fresh query gives them.
    const auto apart = [](const QString& kept, const QString& fresh) {
        return scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM (%1 EXCEPT %2)) + (SELECT COUNT(*) FROM (%2 EXCEPT %1))")
                          .arg(kept, fresh))
            .toInt();
    };
    return apart(QStringLiteral("SELECT branch_id, item_id, qty, value_micro, item_value_micro, low FROM branch_stock_marks"),
                 BranchStockSums::freshBranchMarksSql())
        + apart(QStringLiteral("SELECT item_id, qty, low FROM stock_total_marks"), BranchStockSums::freshTotalMarksSql());
}

// Checks the kept marks, then the cards in the main branch, the second branch and All Branches. It
// returns false instead of failing on the spot, so the log names every view that differs at this
// step, and it leaves the view on the main branch, which the next document in the test relies on.
bool sameAsByHand(int mainBranch, int secondBranch, const QString& step)
{
    bool same = stockMarksApart() == 0;
    if (!same)
        qWarning().noquote() << step << ": the kept marks differ from the rows";
    for (const int branch : {mainBranch, secondBranch, 0}) {
        viewBranch(branch);
        const StockCards shown = asShown();
        const StockCards hand = byHand(branch);
        // The value is a sum of doubles and may differ in its last digits, hence the tolerance;
        // counts and sorted lists must match exactly.
        if (qAbs(shown.value - hand.value) > 1e-6 || shown.low != hand.low || shown.alerts != hand.alerts) {
            qWarning().noquote() << step << "branch" << branch << "shown" << shown.value << shown.low << shown.alerts
                                 << "by hand" << hand.value << hand.low << hand.alerts;
            same = false;
        }
    }
    viewBranch(mainBranch);
    return same;
}

} // namespace DashboardStockTest

using namespace DashboardStockTest;

// One session is opened for the whole class and emptied before each test and each data row, so
// tests share the database file but not their products or documents.
class TstDashboardStock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Lines go before the transfers they belong to, so that no line is left pointing at a
        // deleted transfer.
        exec(QStringLiteral("DELETE FROM stock_transfer_lines"));
        exec(QStringLiteral("DELETE FROM stock_transfers"));
        m_session.reset();
        viewBranch(m_session.biz.mainBranch);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // One chain of documents in which each step starts from the stock the last one left: the
    // kettle in the main branch goes 10, 3 after the sale, 5 after the return and 0 after the
    // transfer. Moving or changing a step changes what the later ones test.
    void cardsFollowEveryDocument()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        QVERIFY(BranchStockSums::allBranchesReady(dm().database()));
        QString err;
        const int kettle = stockedItem(QStringLiteral("Kettle"), 10, {}, 40);
        const int toaster = stockedItem(QStringLiteral("Toaster"), 3, {}, 25);
        const int lamp = stockedItem(QStringLiteral("Lamp"), 6, {}, 12);
        const int vase = stockedItem(QStringLiteral("Vase"), 0, {}, 8);
        QVERIFY(kettle > 0 && toaster > 0 && lamp > 0 && vase > 0);
        // With these minimums the kettle starts above its own (10 against 4), while the toaster (3
        // against 5) and the lamp (6 against 7) start low. The vase is low by its stock of 0
        // alone. The whole item is read and handed back with one value changed.
        for (const auto& [item, min] : {std::pair{kettle, 4.0}, std::pair{toaster, 5.0}, std::pair{lamp, 7.0}}) {
            QVariantMap data = dm().getItem(item);
            data.insert(QStringLiteral("min_stock"), min);
            QVERIFY2(dm().updateItem(item, data, &err), qPrintable(err));
        }
        // The lamp is held in the north branch too: over both it is not low, in the main one it is.
        QVERIFY(dm().assignItemToBranch(lamp, north));
        // No stock is given here, so the kettle is out of stock in the north branch until the
        // transfer brings 5, one more than its minimum.
        QVERIFY(dm().assignItemToBranch(kettle, north));
        viewBranch(north);
        // The lamp now has 6 in the main branch and 5 in the north one, low in each against 7, but
        // 11 over both.
        QVERIFY2(dm().setBranchStock(lamp, north, 5, 0, &err), qPrintable(err));
        viewBranch(main);
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("set up")), "set up");

        // A sale takes the kettle under its minimum; a return brings part of it back.
        const QString sale = dm().createSale(header(420), {line(kettle, 7, 60)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("sale")), "sale");
        // Two of the seven come back, so the kettle stands at 5 and leaves the main branch's
        // alerts again.
        const QVariantMap back{{QStringLiteral("sale_invoice"), sale},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("total_amount"), 120},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                               {QStringLiteral("account_id"), 0}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(back, {returnLine(kettle, 2, 60)}, &err).isEmpty(), qPrintable(err));
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("return")), "return");
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);

        // A purchase fills the vase up past nothing.
        QVERIFY2(!dm().createPurchase(PurchaseFixture::purchaseHeader(72), {PurchaseFixture::purchaseLine(vase, 6, 12)}, &err)
                      .isEmpty(),
                 qPrintable(err));
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("purchase")), "purchase");

        // A stock adjustment takes the toaster to nothing.
        QVERIFY2(!dm().createStockAdjustment({{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                              {QStringLiteral("reason"), QStringLiteral("Damage")},
                                              {QStringLiteral("adjustment_date"), QStringLiteral("2026-03-11")}},
                                             {{{QStringLiteral("item_id"), toaster},
                                               {QStringLiteral("qty"), 3},
                                               {QStringLiteral("unit_cost"), 25},
                                               {QStringLiteral("line_value"), 75}}},
                                             &err)
                      .isEmpty(),
                 qPrintable(err));
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("adjustment")), "adjustment");

        // A transfer moves the kettles left to the north branch: the main one runs out, the
        // sum over both stays.
        StockTransferService& transfers = StockTransferService::instance();
        const QString transfer = transfers.createTransfer(
            main, north, 0, 0, {{{QStringLiteral("item_id"), kettle}, {QStringLiteral("qty"), 5}, {QStringLiteral("unit_cost"), 40}}},
            QString(), &err);
        QVERIFY2(!transfer.isEmpty(), qPrintable(err + transfers.lastError()));
        QVERIFY2(transfers.dispatchAndReceive(transfer, QString()), qPrintable(transfers.lastError()));
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("transfer")), "transfer");

        // A change of cost moves the value alone.
        QVERIFY(dm().setItemBranchPrices(lamp, main, 13.5, 30, 28));
        QVariantMap data = dm().getItem(vase);
        data.insert(QStringLiteral("purchase_price"), 9.75);
        QVERIFY2(dm().updateItem(vase, data, &err), qPrintable(err));
        QVERIFY2(sameAsByHand(main, north, QStringLiteral("cost")), "cost");

        // And the figures checked are not empty ones.
        viewBranch(0);
        const StockCards all = asShown();
        QVERIFY(all.value > 0);
        QVERIFY(all.low > 0);
        viewBranch(main);
        // The views must really differ, or a read that ignored the branch would pass. The kettle
        // and the lamp are listed in the main branch at 0 and 6, but not over both branches, where
        // they stand at 5 and 11.
        QVERIFY(asShown().alerts != all.alerts);
    }

    // In every view the cards and alerts read the kept sums and marks, never every product.
    void noViewWalksTheProducts()
    {
        // Stocks run 0, 1, 2, 3 and round again, so eight of the thirty products are at zero and
        // the alerts have something to read.
        for (int i = 0; i < 30; ++i)
            QVERIFY(stockedItem(QStringLiteral("Item %1").arg(i), i % 4, {}, 10 + i) > 0);
        const QSqlDatabase db = dm().database();
        for (const int branch : {m_session.biz.mainBranch, 0}) {
            viewBranch(branch);
            StatementCounter counter(db);
            QVERIFY(counter.isAttached());
            const StockCards shown = asShown();
            QCOMPARE(shown.low, byHand(branch).low);
            // byHand runs while the counter is attached and does walk the products, but its SQL
            // has blanks around the operator, unlike the text counted here. Keep the two spellings
            // apart.
            QCOMPARE(counter.count(QStringLiteral("item_type!='Service'")), 0);
            const QString plans = counter.plans(db, QStringLiteral("stock_total_marks m JOIN items"))
                + counter.plans(db, QStringLiteral("branch_stock_marks m JOIN items"));
            // The plans of both possible reads are joined, and the index expected depends on the
            // view: the marks per branch for one branch, the marks over all for All Branches.
            QVERIFY2(plans.contains(branch > 0 ? QLatin1String("idx_branch_stock_marks_low")
                                               : QLatin1String("idx_stock_total_marks_low")),
                     qPrintable(plans));
        }
        viewBranch(m_session.biz.mainBranch);
    }

    // Sound sums are trusted at the opening: checked, not made again.
    void soundSumsAreKeptAtTheOpening()
    {
        QVERIFY(stockedItem(QStringLiteral("Kettle"), 2, {}, 40) > 0);
        QSqlDatabase db = dm().database();
        StatementCounter counter(db);
        QVERIFY(BranchStockSums::ensureSchema(db));
        QVERIFY(BranchStockSums::allBranchesReady(db));
        QVERIFY(LowStockMarks::ensureSchema(db));
        // No dropped table means that nothing was rebuilt. The next check shows that the marks
        // were read at all, since skipping the check would also drop nothing.
        QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS")), 0);
        QVERIFY(counter.count(QStringLiteral("FROM stock_total_marks")) > 0);
    }

    // Each row is SQL that spoils the kept figures behind the program's back. The test splits it
    // at a semicolon followed by a blank, so a single statement must not contain that pair.
    void wrongSumsAreMadeAfreshAtTheOpening_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("count edited") << QStringLiteral("UPDATE stock_total_sums SET low_count = low_count + 1");
        QTest::newRow("count lost") << QStringLiteral("DELETE FROM stock_total_sums");
        QTest::newRow("mark edited") << QStringLiteral("UPDATE stock_total_marks SET qty = qty + 1");
        // Marks and count are changed together and still agree with each other, so this damage
        // shows only against the products' own rows.
        QTest::newRow("mark and count edited")
            << QStringLiteral("UPDATE stock_total_marks SET low = 1 - low; UPDATE stock_total_sums SET low_count = "
                              "(SELECT SUM(low) FROM stock_total_marks)");
        QTest::newRow("mark lost") << QStringLiteral("DELETE FROM stock_total_marks");
        // The mark names an item id one above the highest, which no product has, and the count is
        // raised to match it.
        QTest::newRow("mark left over")
            << QStringLiteral("INSERT INTO stock_total_marks (item_id, qty, low) SELECT MAX(id) + 1, 0, 1 FROM items; "
                              "UPDATE stock_total_sums SET low_count = low_count + 1");
        // Dropping the trigger spoils no figure by itself; the stock update that follows in the
        // test is what then goes unrecorded.
        QTest::newRow("trigger dropped") << QStringLiteral("DROP TRIGGER trg_ibs_stock_totals_update");
        QTest::newRow("branch mark and sum edited")
            << QStringLiteral("UPDATE branch_stock_marks SET low = 1 - low; UPDATE branch_stock_sums SET low_count = "
                              "(SELECT COALESCE(SUM(m.low),0) FROM branch_stock_marks m WHERE m.branch_id = branch_stock_sums.branch_id)");
    }
    void wrongSumsAreMadeAfreshAtTheOpening()
    {
        QFETCH(QString, damage);
        const int kettle = stockedItem(QStringLiteral("Kettle"), 2, {}, 40);
        const int toaster = stockedItem(QStringLiteral("Toaster"), 9, {}, 25);
        QVERIFY(kettle > 0 && toaster > 0);
        // The kettle with 2 becomes low and the toaster with 9 does not, so both kinds of mark
        // exist. Flipping them leaves the count over the two at 1, which a check of the count
        // alone would accept.
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock = 5")));
        QCOMPARE(stockMarksApart(), 0);
        for (const QString& step : damage.split(QStringLiteral("; ")))
            QVERIFY2(exec(step), qPrintable(step));
        // Stock moves once more after the damage, taking the kettle from 2 to 7 and out of the low
        // ones, so the marks must be made from the present rows and not put back as they were.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty = 7 WHERE item_id = ?"), {kettle}));
        QSqlDatabase db = dm().database();
        QVERIFY(BranchStockSums::ensureSchema(db));
        QVERIFY(BranchStockSums::allBranchesReady(db));
        QCOMPARE(stockMarksApart(), 0);
        QVERIFY2(sameAsByHand(m_session.biz.mainBranch, m_session.biz.secondBranch, damage), qPrintable(damage));
    }

private:
    PurchaseFixture::PurchaseSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstDashboardStock)
#include "tst_dashboardstock.moc"
