// The business summary's stock value and low-stock list, and the balance sheet's inventory,
// as they are read from what the file keeps (the branch stock sums and the low stock marks):
// after sales, a return, stock moves, a price and a minimum change, a product without a
// type, a service and a deleted product, they equal what the products' own rows give, for
// each branch and for All Branches; marks found wrong at the opening are made afresh.

#include "salefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QRegularExpression>

#include "data/branches/branchcontext.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/lowstockmarks.h"
#include "support/openingswatch.h"

using namespace SaleFixture;

namespace {

// What the summary shows of the stock, as the products' rows give it.
struct StockShown
{
    double value = 0;
    QStringList low; // "name qty/min", lowest stock first
};

QString lowText(const QString& name, double qty, double min)
{
    return QStringLiteral("%1 %2/%3").arg(name).arg(qty).arg(min);
}

// Read straight from the products, their branch rows and stock, for the branch `branch`
// (0: every branch): services are not stock, a product without a type is; low is a minimum
// above 0 with the stock (none: 0) at or below it, services included.
StockShown fromTheRows(int branch)
{
    const QString inView = branch > 0 ? QStringLiteral(" AND ib.branch_id = %1").arg(branch) : QString();
    StockShown s;
    s.value = scalar(QStringLiteral("SELECT TOTAL(COALESCE(bs.qty,0) * COALESCE(ib.purchase_price,0)) FROM item_branches ib "
                                    "JOIN items i ON i.id = ib.item_id LEFT JOIN item_branch_stock bs "
                                    "ON bs.item_id = ib.item_id AND bs.branch_id = ib.branch_id "
                                    "WHERE COALESCE(i.item_type,'') != 'Service'")
                     + inView)
                  .toDouble();
    QSqlQuery q(dm().database());
    q.exec(QStringLiteral("SELECT i.name, COALESCE(bs.qty,0), i.min_stock FROM items i JOIN item_branches ib "
                          "ON ib.item_id = i.id LEFT JOIN item_branch_stock bs ON bs.item_id = i.id "
                          "AND bs.branch_id = ib.branch_id WHERE i.min_stock > 0 AND COALESCE(bs.qty,0) <= i.min_stock")
           + inView + QStringLiteral(" ORDER BY COALESCE(bs.qty,0), i.id, ib.branch_id LIMIT 15"));
    while (q.next())
        s.low.append(lowText(q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble()));
    return s;
}

// What the reports read in the branch view as it stands.
StockShown asReported(double* inventory)
{
    const QSqlDatabase db = dm().database();
    const BusinessSummaryReads::Scope scope = BusinessSummaryReads::branchViewScope();
    StockShown s;
    BusinessSummaryReads::Summary summary =
        BusinessSummaryReads::readFigures(db, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), scope);
    BusinessSummaryReads::readLists(db, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), scope, &summary);
    s.value = summary.figures.stockValue;
    for (const BusinessSummaryReads::LowStock& l : std::as_const(summary.lowStock))
        s.low.append(lowText(l.name, l.qty, l.minStock));
    *inventory = BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope()).inventory;
    return s;
}

// Every kept mark equals what the rows give, none missing and none left over.
int marksApart()
{
    const QString fresh = LowStockMarks::freshMarksSql();
    const QString kept = QStringLiteral("SELECT branch_id, item_id, qty FROM low_stock_marks");
    return scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM (%1 EXCEPT %2)) + (SELECT COUNT(*) FROM (%2 EXCEPT %1))")
                      .arg(kept, fresh))
        .toInt();
}

bool sameAsTheRows(int mainBranch, int secondBranch, const QString& step)
{
    bool same = marksApart() == 0;
    if (!same)
        qWarning().noquote() << step << ": the kept marks differ from the rows";
    BranchContext& ctx = BranchContext::instance();
    for (const int branch : {mainBranch, secondBranch, 0}) {
        if (branch > 0) {
            ctx.setAllBranchesMode(false);
            dm().setCurrentBranchId(branch);
            ctx.setCurrentBranch(branch);
        } else {
            ctx.setAllBranchesMode(true);
        }
        double inventory = -1;
        const StockShown reported = asReported(&inventory);
        const StockShown rows = fromTheRows(branch);
        if (qAbs(reported.value - rows.value) > 1e-6 || qAbs(inventory - rows.value) > 1e-6 || reported.low != rows.low) {
            qWarning().noquote() << step << "branch" << branch << "reported" << reported.value << inventory
                                 << reported.low << "rows" << rows.value << rows.low;
            same = false;
        }
    }
    ctx.setAllBranchesMode(false);
    dm().setCurrentBranchId(mainBranch);
    ctx.setCurrentBranch(mainBranch);
    return same;
}

QString postedSale(const QList<QVariantMap>& lines, double total)
{
    QString err;
    const QString id = dm().createSale(header(total), lines, &err);
    if (id.isEmpty())
        qWarning() << "postedSale:" << err;
    return id;
}

} // namespace

class SummaryStockTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void keptStockEqualsTheRowsAfterEveryChange()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        const QSqlDatabase db = dm().database();
        QVERIFY(BranchStockSums::kept(db));
        QVERIFY(LowStockMarks::kept(db));

        const int kettle = stockedItem(QStringLiteral("Kettle"), 10, {}, 40);
        const int toaster = stockedItem(QStringLiteral("Toaster"), 3, {}, 25);
        const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("P1"), QStringLiteral("P2")}, 300);
        const int lamp = stockedItem(QStringLiteral("Lamp"), 6, {}, 12);
        QVERIFY(kettle > 0 && toaster > 0 && phone > 0 && lamp > 0);
        QString err;
        QVariantMap fitting = product(QStringLiteral("Fitting"));
        fitting.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
        fitting.insert(QStringLiteral("min_stock"), 2);
        const int service = dm().addItem(fitting, {}, &err);
        QVERIFY2(service > 0, qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("added")), "added");

        const auto minimum = [&](int item, double min) {
            QVariantMap data = dm().getItem(item);
            data.insert(QStringLiteral("min_stock"), min);
            return dm().updateItem(item, data, &err);
        };
        QVERIFY2(minimum(kettle, 4) && minimum(toaster, 5) && minimum(phone, 1), qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("minimums")), "minimums");

        // A sale takes the kettle under its minimum, a return brings part of it back.
        const QString sale = postedSale({line(kettle, 7, 60), line(phone, 1, 400, QStringLiteral("P1"))}, 820);
        QVERIFY(!sale.isEmpty());
        QCOMPARE(stockOf(kettle), 3.0);
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("sale")), "sale");
        const QVariantMap back{{QStringLiteral("sale_invoice"), sale},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("total_amount"), 120},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                               {QStringLiteral("account_id"), 0}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(back, {returnLine(kettle, 2, 60)}, &err).isEmpty(), qPrintable(err));
        QCOMPARE(stockOf(kettle), 5.0);
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("return")), "return");
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);

        // Stock moves: received, and held in a second branch at its own price.
        QVERIFY2(dm().stockIn(toaster, 4, 25, QStringLiteral("restock"), {}, &err, QString()), qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("stock in")), "stock in");
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QVERIFY(dm().assignItemToBranch(lamp, north));
        QVERIFY(dm().setItemBranchPrices(lamp, north, 15, 30, 28));
        dm().setCurrentBranchId(north);
        BranchContext::instance().setCurrentBranch(north);
        QVERIFY2(dm().setBranchStock(lamp, north, 1, 0, &err), qPrintable(err));
        dm().setCurrentBranchId(main);
        BranchContext::instance().setCurrentBranch(main);
        QVERIFY2(minimum(lamp, 2), qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("second branch")), "second branch");
        QVERIFY2(dm().setBranchStock(kettle, main, 0, 0, &err), qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("counted to nothing")), "counted to nothing");

        // A price change moves the value, not the list.
        QVERIFY(dm().setItemBranchPrices(toaster, main, 27.5, 40, 35));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("price")), "price");

        // A product an older version left without a type is stock all the same.
        QVERIFY(exec(QStringLiteral("UPDATE items SET item_type = NULL WHERE id = ?"), {lamp}));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("no type")), "no type");

        // A deleted product leaves the value and the list.
        QVariantMap shelf = product(QStringLiteral("Vase"));
        shelf.insert(QStringLiteral("purchase_price"), 8);
        shelf.insert(QStringLiteral("min_stock"), 3);
        const int vase = dm().addItem(shelf, {}, &err);
        QVERIFY2(vase > 0, qPrintable(err));
        QVERIFY2(dm().setBranchStock(vase, main, 2, 0, &err), qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("one more")), "one more");
        QVERIFY(fromTheRows(main).low.contains(lowText(QStringLiteral("Vase"), 2, 3)));
        QVERIFY2(dm().deleteItem(vase, &err), qPrintable(err));
        QVERIFY2(sameAsTheRows(main, north, QStringLiteral("deleted")), "deleted");
        QVERIFY(!fromTheRows(main).low.isEmpty());
    }

    // Neither figure walks the catalogue: the value is the kept sums and the products
    // without a type off their index, the list the marks' index in stock order.
    void theStockIsReadWithoutWalkingTheCatalogue()
    {
        for (int i = 0; i < 40; ++i)
            QVERIFY(stockedItem(QStringLiteral("Item %1").arg(i), i % 7, {}, 10 + i) > 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock = 3")));
        const QSqlDatabase db = dm().database();
        static const QRegularExpression walked(QStringLiteral("^SCAN (ib|bs|i|m)$|TEMP B-TREE"),
                                               QRegularExpression::MultilineOption);
        for (const bool all : {false, true}) {
            BranchContext::instance().setAllBranchesMode(all);
            StatementCounter counter(db);
            QVERIFY(counter.isAttached());
            double inventory = 0;
            const StockShown shown = asReported(&inventory);
            QCOMPARE(shown.low.size(), 15);
            QCOMPARE(counter.count(QStringLiteral("FROM item_branches ib JOIN items i")), 0);
            QCOMPARE(counter.count(QStringLiteral("FROM items i JOIN item_branches ib")), 0);
            const QString plans = counter.plans(db, QStringLiteral("branch_stock_sums"))
                + counter.plans(db, QStringLiteral("low_stock_marks"));
            QVERIFY2(plans.contains(QLatin1String("idx_items_untyped")), qPrintable(plans));
            QVERIFY2(plans.contains(all ? QLatin1String("idx_low_stock_marks_qty")
                                        : QLatin1String("idx_low_stock_marks_branch")),
                     qPrintable(plans));
            QVERIFY2(!plans.contains(walked), qPrintable(plans));
            // The products without a type lead; their branch rows are found by product.
            static const QRegularExpression untypedFirst(QStringLiteral("SCAN i USING (COVERING )?INDEX idx_items_untyped"));
            QVERIFY2(plans.contains(untypedFirst), qPrintable(plans));
            QVERIFY2(!plans.contains(QLatin1String("idx_ib_branch")), qPrintable(plans));
        }
        BranchContext::instance().setAllBranchesMode(false);
    }

    void wrongMarksAreMadeAfreshAtTheOpening_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("mark edited") << QStringLiteral("UPDATE low_stock_marks SET qty = qty + 1");
        QTest::newRow("mark lost") << QStringLiteral("DELETE FROM low_stock_marks");
        QTest::newRow("mark left over")
            << QStringLiteral("INSERT INTO low_stock_marks (branch_id, item_id, qty) SELECT branch_id, item_id, 99 "
                              "FROM item_branches WHERE item_id NOT IN (SELECT item_id FROM low_stock_marks)");
        QTest::newRow("trigger dropped") << QStringLiteral("DROP TRIGGER trg_ibs_low_marks_update");
    }
    void wrongMarksAreMadeAfreshAtTheOpening()
    {
        QFETCH(QString, damage);
        const int kettle = stockedItem(QStringLiteral("Kettle"), 2, {}, 40);
        const int toaster = stockedItem(QStringLiteral("Toaster"), 9, {}, 25);
        const int lamp = stockedItem(QStringLiteral("Lamp"), 1, {}, 12);
        QVERIFY(kettle > 0 && toaster > 0 && lamp > 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock = 5")));
        QCOMPARE(marksApart(), 0);
        QVERIFY(exec(damage));
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty = 7 WHERE item_id = ?"), {kettle}));
        if (!damage.startsWith(QLatin1String("DROP")))
            QVERIFY(marksApart() > 0);
        QSqlDatabase db = dm().database();
        QVERIFY(LowStockMarks::ensureSchema(db));
        QCOMPARE(marksApart(), 0);
        QVERIFY2(sameAsTheRows(m_session.biz.mainBranch, m_session.biz.secondBranch, damage), qPrintable(damage));
    }

private:
    SaleSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(SummaryStockTest)
#include "tst_summarystock.moc"
