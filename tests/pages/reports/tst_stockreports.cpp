// The stock reports: the current stock's headers with and without warehouses, a quantity
// in its item's units, the stock status, low stock in one branch, movements of the period,
// batch expiry against the reports' today, the variant reports in the branch view, the
// adjustment list's refusal, the warehouse reports of a user who may see no warehouse, and
// the ranked lists read whole off the window while the warehouse list walks its index.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/stock/stockpagereads.h"
#include "sync/pulledstockrebuild.h"
#include "ui/uistyle.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// Rows of the page on show without the totals row, keyed by their first cell.
QMap<QString, QStringList> stockRowsByFirst(const QTableWidget* t)
{
    // QMap sorts by key, so the result says nothing of the order on screen, and two rows with the
    // same first cell collapse into the later one. Tests that check ranking or count rows read the
    // table itself.
    QMap<QString, QStringList> out;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString first = reportCell(t, r, 0);
        // The totals row is known by the word in its first cell, not by its position, so a product
        // named Total would be skipped too.
        if (first == QLatin1String("Total"))
            continue;
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells.append(reportCell(t, r, c));
        out.insert(first, cells);
    }
    return out;
}

// Counts rows with equal first cells separately, which the map above cannot do: two movements of
// one day are two rows here. A table with nothing but a totals row counts as 0, the same as an
// empty one.
int stockDataRows(const QTableWidget* t)
{
    int n = 0;
    for (int r = 0; r < t->rowCount(); ++r)
        if (reportCell(t, r, 0) != QLatin1String("Total"))
            ++n;
    return n;
}

// An item of the main branch with that branch stock and minimum.
int stockItem(const QString& name, double qty, double minimum, int branch)
{
    // Returns the item's id, or 0 when the item could not be made. Callers check for > 0, because
    // the SQL below goes on without looking at its own results.
    const int id = newItem(name, 10);
    if (id <= 0)
        return 0;
    exec(QStringLiteral("UPDATE items SET min_stock=?, sku=? WHERE id=?"), {minimum, QStringLiteral("SKU-") + name, id});
    // The item may or may not belong to the branch already. OR IGNORE keeps an existing row and
    // the UPDATE after it sets the prices either way, so each item costs 10 and sells at 15 in the
    // branch; the expected values below are built on that.
    exec(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?, ?)"), {id, branch});
    exec(QStringLiteral("UPDATE item_branches SET purchase_price=10, sale_price=15 WHERE item_id=? AND branch_id=?"),
         {id, branch});
    // Delete, then insert: the pair ends with one stock row holding exactly qty, whatever was
    // there before.
    exec(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id=? AND branch_id=?"), {id, branch});
    exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?, ?, ?)"), {id, branch, qty});
    return id;
}

} // namespace

// Each test puts its rows in with plain SQL, shows a report on a real ReportsWidget and compares
// the cells. The database session, the settings, the access policy and the branch mode outlive a
// single test, so init() has to bring them back to a known state; a test that changes a further
// table or setting needs it added there or must clean up itself.
class TestStockReports : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    // Tests read the cells right after this call, so it has to come back with the report's rows
    // already in the table. A test that wants to see the state before that calls refreshCurrent()
    // itself.
    void show(ReportsWidget& page, const QString& key) { ReportsTestAccess::show(page, key); }

private slots:
    // The session is opened once for the whole class. When this check fails Qt Test runs none of
    // the tests.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each test and before each row of a data-driven one, so the rows do
    // not see each other's data.
    void init()
    {
        // Two tests end with a restricted policy installed and do not put this one back, so each
        // test starts by doing it.
        BranchContext::setAccessPolicy(&RoleManager::instance());
        resetAsAdmin(m_session);
        // Pinned so that day counts and the period hold on any date: the expiry test counts from
        // 10 March, and the movement test expects the period to be the whole of March 2026.
        ReportsWidget::setTodayForTests(QDate(2026, 3, 10));
        // A table name cannot be bound as an SQL value, so it is put into the text; the names come
        // from this fixed list.
        for (const char* table : {"item_batches", "stock_adjustments", "item_variant_stock", "rma_records"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // One row of the expiry test stores 7 days here. Left in place it would change the later
        // tests, and the "default" row needs the setting to be absent.
        exec(QStringLiteral("DELETE FROM settings WHERE key='expiry_warning_days'"));
        setWarehouses(false);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // One page goes through three states, warehouses off, on and off again, and the same table
    // pointer is read throughout. That shows the columns being rebuilt on a live table, which a
    // new page for each state would not.
    void currentStockHeadersFollowWarehouses()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(stockItem(QStringLiteral("Cable"), 4, 0, main) > 0);
        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("current_stock"));
        show(page, QStringLiteral("current_stock"));
        QCOMPARE(tableHeaders(t), QStringList({"Product", "SKU", "Category", "Location", "Current Qty", "Unit Cost",
                                               "Stock Value", "Min Stock", "Status"}));
        QCOMPARE(reportCell(t, 0, 3), QStringLiteral("Main"));

        setWarehouses(true);
        QString err;
        // Returns the main warehouse's id, or nothing above 0 with the reason in err. Its name is
        // read back below because it becomes a column header.
        const int store = DatabaseManager::instance().ensureMainWarehouse(&err);
        QVERIFY2(store > 0, qPrintable(err));
        const QString storeName =
            scalar(QStringLiteral("SELECT name FROM warehouses WHERE id=?"), {store}).toString();
        // 3 in the warehouse against 4 put into the branch: with two different figures a swap of
        // the warehouse column and Total Stock shows up. OR REPLACE covers a row that is already
        // there.
        exec(QStringLiteral("INSERT OR REPLACE INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                            "SELECT id, ?, ?, 3 FROM items WHERE name='Cable'"),
             {store, main});
        show(page, QStringLiteral("current_stock"));
        QCOMPARE(tableHeaders(t), QStringList({"Product", "SKU", storeName, "Total Stock", "Status"}));
        // The first row is read after the headers changed: five cells, the branch stock last.
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Cable"));
        // In the product's units; the figures of several products add up only while none
        // names a unit.
        QCOMPARE(reportCell(t, 0, 2), UiStyle::stockQty(3, QString(), 0, QString()));
        // Read back instead of taking the 4 from above, so the comparison holds even if turning
        // warehouses on touched the branch stock.
        const double branchStock = scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=(SELECT id "
                                                         "FROM items WHERE name='Cable') AND branch_id=?"),
                                          {main})
                                       .toDouble();
        QCOMPARE(reportCell(t, 0, 3), UiStyle::stockQty(branchStock, QString(), 0, QString()));
        QCOMPARE(reportCell(t, 0, 4), QStringLiteral("OK"));
        // Once a product names its unit the quantities carry it and the Total row adds none
        // of them: cartons and kilograms do not add up.
        QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Kilogram', 'kg')")));
        // From here on Cable names a unit, and that stays so for the last part of the test.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=(SELECT id FROM units WHERE short_name='kg') "
                                    "WHERE name='Cable'")));
        show(page, QStringLiteral("current_stock"));
        QCOMPARE(reportCell(t, 0, 2), QStringLiteral("3 kg"));
        QCOMPARE(reportCell(t, 0, 3), QStringLiteral("%1 kg").arg(UiStyle::qty(branchStock)));
        // Nothing left to add up: no Total row under the one product.
        QCOMPARE(t->rowCount(), 1);

        // Going back must restore all nine columns; Status then sits at index 8 again, not at 4.
        setWarehouses(false);
        show(page, QStringLiteral("current_stock"));
        QCOMPARE(t->columnCount(), 9);
        QCOMPARE(reportCell(t, 0, 8), QStringLiteral("OK"));
    }

    // Six items cover the unit text and the limits of the status, and the same data then serves
    // low stock and valuation. Adding an item here changes the row counts and totals of all three
    // reports.
    void quantityInItsUnitsAndStatus()
    {
        const int main = m_session.biz.mainBranch;
        exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Box', 'Bx'), ('Pieces', 'Pcs')"));
        // 2.5 boxes of 12 pieces: 2 whole boxes, and 0.5 × 12 = 6 pieces. The minimum of 1 keeps
        // the item out of the low stock list.
        const int boxes = stockItem(QStringLiteral("Boxed"), 2.5, 1, main);
        QVERIFY(boxes > 0);
        exec(QStringLiteral("UPDATE items SET unit_id=(SELECT id FROM units WHERE name='Box'), "
                            "secondary_unit_id=(SELECT id FROM units WHERE name='Pieces'), conversion_rate=12 "
                            "WHERE id=?"),
             {boxes});
        // The four items sit on the limits of the status. 0 is Out of Stock even though it is
        // below the minimum of 5 too; 5 against 5 is already Low, so the minimum itself counts; 10
        // against 5 is OK; and 1 with a minimum of 0 is OK, since 0 means there is nothing to fall
        // short of.
        QVERIFY(stockItem(QStringLiteral("Empty"), 0, 5, main) > 0);
        QVERIFY(stockItem(QStringLiteral("Short"), 5, 5, main) > 0);
        QVERIFY(stockItem(QStringLiteral("Plenty"), 10, 5, main) > 0);
        QVERIFY(stockItem(QStringLiteral("NoMinimum"), 1, 0, main) > 0);
        QVERIFY(stockItem(QStringLiteral("Elsewhere"), 0, 5, m_session.biz.secondBranch) > 0);
        // Takes away any membership the item got in the main branch, leaving it in the second one.
        // It is out of stock there, so it would appear in both the stock and the low stock list if
        // the branch were not respected.
        exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=(SELECT id FROM items WHERE name='Elsewhere') "
                            "AND branch_id=?"),
             {main});

        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("current_stock"));
        show(page, QStringLiteral("current_stock"));
        const QMap<QString, QStringList> rows = stockRowsByFirst(t);
        // Five of the six items: Elsewhere is left out.
        QCOMPARE(rows.size(), 5);
        // Compared twice on purpose: with the shared formatter, so report and formatter agree, and
        // with the literal text, so a change in the formatter itself is noticed.
        QCOMPARE(rows.value(QStringLiteral("Boxed")).value(4), UiStyle::stockQty(2.5, QStringLiteral("Bx"), 12, QStringLiteral("Pcs")));
        QCOMPARE(rows.value(QStringLiteral("Boxed")).value(4), QStringLiteral("2 Bx 6 Pcs"));
        QCOMPARE(rows.value(QStringLiteral("Empty")).value(8), QStringLiteral("Out of Stock"));
        QCOMPARE(rows.value(QStringLiteral("Short")).value(8), QStringLiteral("Low"));
        QCOMPARE(rows.value(QStringLiteral("Plenty")).value(8), QStringLiteral("OK"));
        QCOMPARE(rows.value(QStringLiteral("NoMinimum")).value(8), QStringLiteral("OK"));
        QCOMPARE(page.pageLabels.value(QStringLiteral("current_stock"))->text(),
                 QStringLiteral("Showing 1–5 of 5  •  Page 1 of 1"));
        // Boxes and pieces do not add up: one row names units, so the quantity has no total.
        QCOMPARE(reportCell(t, 5, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(t, 5, 4), QString());
        // Stock × cost 10: Boxed 2.5 gives 25, Short 50, Plenty 100 and NoMinimum 10, while Empty
        // adds nothing. Money has no unit, so this total stays when the quantity's does not.
        QCOMPARE(reportCell(t, 5, 6), page.money(25 + 50 + 100 + 10));

        // Low stock in one branch keeps the item that has run out.
        QTableWidget* low = page.reportTable(QStringLiteral("low_stock"));
        show(page, QStringLiteral("low_stock"));
        const QMap<QString, QStringList> lows = stockRowsByFirst(low);
        // The keys come out of the map in alphabetical order, so this checks which items are
        // listed and not how they are ranked.
        QCOMPARE(QStringList(lows.keys()), QStringList({"Empty", "Short"}));
        // The shortfall is minimum less stock, 5 − 0 = 5. Short is listed as well although it
        // lacks nothing, because 5 of 5 counts as low.
        QCOMPARE(lows.value(QStringLiteral("Empty")).value(4), UiStyle::stockQty(5, QString(), 0, QString()));
        QCOMPARE(lows.value(QStringLiteral("Short")).value(5), UiStyle::stockQty(0, QString(), 0, QString()));

        QTableWidget* value = page.reportTable(QStringLiteral("stock_valuation"));
        show(page, QStringLiteral("stock_valuation"));
        QCOMPARE(stockDataRows(value), 4); // nothing at 0
        // Plenty leads as the most valuable, 10 × 10 = 100. With four data rows the totals row is
        // at index 4.
        QCOMPARE(reportCell(value, 0, 0), QStringLiteral("Plenty"));
        QCOMPARE(reportCell(value, 0, 4), page.money(100));
        QCOMPARE(reportCell(value, 4, 4), page.money(100 + 50 + 25 + 10)); // totals row
    }

    // The lists ranked by a figure of two tables come whole from the reports job: the
    // window's own refresh reads no row ("Reading rows…" until the job is done), then the
    // stored rows page in their order with the totals of every row on each page.
    void rankedListsAreReadWholeOffTheWindowInTheirOrder_data()
    {
        // Both reports are run on the same 25 items but rank them in opposite directions, so an
        // order that came from the names or the ids would fail one of them.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("firstPage");
        QTest::addColumn<QStringList>("secondPage");
        QTest::addColumn<int>("totalColumn");
        QTest::addColumn<QString>("total");
        QStringList down;
        QStringList up;
        // The number in the name is also the quantity: Rank25 holds 25 pieces. The zero padding
        // keeps all names the same length, so Rank02 does not sort after Rank10.
        for (int i = 25; i >= 1; --i)
            down << QStringLiteral("Rank%1").arg(i, 2, 10, QLatin1Char('0'));
        for (int i = 1; i <= 25; ++i)
            up << QStringLiteral("Rank%1").arg(i, 2, 10, QLatin1Char('0'));
        // Value 10 a piece: 10 × (1 + … + 25).
        QTest::newRow("valuation by value") << QStringLiteral("stock_valuation") << down.mid(0, 20) << down.mid(20) << 4
                                            << reportMoney(3250);
        // Short of 30 by 29 … 5: 750 − 325.
        QTest::newRow("low stock by shortfall") << QStringLiteral("low_stock") << up.mid(0, 20) << up.mid(20) << 4
                                                << UiStyle::qty(425);
    }
    // Checks the ranked reports in three steps: the moment after the refresh is asked for, the
    // first page, and the second page taken from the rows already read.
    void rankedListsAreReadWholeOffTheWindowInTheirOrder()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, firstPage);
        QFETCH(QStringList, secondPage);
        QFETCH(int, totalColumn);
        QFETCH(QString, total);
        // Quantities 1 to 25 against a minimum of 30: each item has stock, so valuation lists it,
        // and each is short, so low stock does. Rank01 is short by 29 and leads there; Rank25 is
        // worth 250 and leads in valuation.
        for (int i = 1; i <= 25; ++i)
            QVERIFY(stockItem(QStringLiteral("Rank%1").arg(i, 2, 10, QLatin1Char('0')), i, 30, m_session.biz.mainBranch) > 0);
        ReportsWidget page;
        QTableWidget* t = page.reportTable(key);
        QLabel* pager = page.pageLabels.value(key);
        // Set by hand and refreshed without show(), which would wait for the rows. The two checks
        // that follow must run before the event loop turns, or the job's result could already be
        // in the table.
        page.currentReportKey = key;
        page.refreshCurrent();
        QCOMPARE(pager->text(), QStringLiteral("Reading rows…"));
        QCOMPARE(t->rowCount(), 0);
        show(page, key);

        // Read row by row and not through the map, since the order is what is being tested.
        const auto names = [t] {
            QStringList out;
            for (int r = 0; r < t->rowCount(); ++r)
                if (reportCell(t, r, 0) != QLatin1String("Total"))
                    out << reportCell(t, r, 0);
            return out;
        };
        // A page holds 20 rows, so the totals row is at index 20 here and at index 5 on the second
        // page, under the remaining 25 − 20 = 5.
        QCOMPARE(names(), firstPage);
        QCOMPARE(pager->text(), QStringLiteral("Showing 1–20 of 25  •  Page 1 of 2"));
        QCOMPARE(reportCell(t, 20, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(t, 20, totalColumn), total);
        // Nothing is waited for after this call: the second page has to come from the rows already
        // held, without another read.
        page.goNextPage(key);
        QCOMPARE(names(), secondPage);
        // The same total as on the first page. Had it been summed from the rows on show, this page
        // would give less.
        QCOMPARE(reportCell(t, 5, totalColumn), total);
    }

    // With the statistics a large shop gathers, the planner would rather read every item
    // off a smaller index and sort them all; the warehouse list (all and low stock) and the
    // product × warehouse report name the name index, so a page stops after its rows.
    void theWarehouseListWalksTheNameIndexWithAShopsStatistics()
    {
        // Invented statistics stand in for a large shop, the reports' own statements go through
        // EXPLAIN QUERY PLAN, and the plan text is checked. No large data is needed, because
        // SQLite's planner goes by the statistics and not by the real rows.
        setWarehouses(true);
        QString err;
        QVERIFY2(DatabaseManager::instance().ensureMainWarehouse(&err) > 0, qPrintable(err));
        QSqlDatabase db = DatabaseManager::instance().database();
        // SQLite creates sqlite_stat1 itself when ANALYZE runs; before that there is no table to
        // write the figures below into.
        QVERIFY(exec(QStringLiteral("ANALYZE")));
        // Figures gathered from the tiny test tables have to go first, or they would stand beside
        // the invented ones.
        QVERIFY(exec(QStringLiteral("DELETE FROM sqlite_stat1 WHERE tbl IN ('items','item_branches')")));
        // The first number is the index's row count, the next ones the average rows per equal
        // prefix. The index on active and type claims 23664 rows against 34100 for the name index,
        // so it looks like the cheaper way in; that is the temptation the statements must resist.
        QVERIFY(exec(QStringLiteral("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES "
                                    "('items','idx_items_active_type','23664 401 401'),"
                                    "('items','idx_items_name','34100 1'),"
                                    "('item_branches','sqlite_autoindex_item_branches_1','58517 1 1')")));
        // Running ANALYZE on sqlite_schema makes the connection load the stored statistics again
        // without gathering new ones. Without it the planner would go on with the earlier figures.
        QVERIFY(exec(QStringLiteral("ANALYZE sqlite_schema")));
        QList<ReportReads::PagedStatement> statements;
        for (StockPageReads::StockView view : {StockPageReads::StockView::All, StockPageReads::StockView::LowStock}) {
            StockPageReads::StockQuery query;
            query.view = view;
            const StockPageReads::StockStatement statement = StockPageReads::warehouseStockStatement(query);
            QVERIFY(statement.ok);
            // Copied into the type the report pages use, so the two list views and the product
            // report can go through one loop.
            ReportReads::PagedStatement s;
            s.fromWhere = statement.fromWhere;
            s.orderBy = statement.orderBy;
            s.binds = statement.binds;
            statements << s;
        }
        // Every product under every warehouse, as the report pages it.
        ReportsWidget page;
        // The report builds its statement when it is shown and keeps it in its state, so it must
        // be shown before the statement can be taken. The check guards the dereference after it.
        show(page, QStringLiteral("wh_product"));
        QVERIFY(page.reportStates.value(QStringLiteral("wh_product")).statement);
        statements << *page.reportStates.value(QStringLiteral("wh_product")).statement;
        QString plan;
        for (const ReportReads::PagedStatement& statement : std::as_const(statements)) {
            // The columns are cut down to i.name, so the statements must keep the alias i for
            // items. FROM, WHERE, ORDER BY and a limit of 20, one page, are what decide the plan
            // here.
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN SELECT i.name ") + statement.fromWhere + QLatin1Char(' ')
                              + statement.orderBy + QStringLiteral(" LIMIT 20")));
            // The values are bound by position, so their order in the list has to match the
            // placeholders in fromWhere.
            for (int i = 0; i < statement.binds.size(); ++i)
                q.bindValue(i, statement.binds.at(i));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            // Column 3 of EXPLAIN QUERY PLAN is the readable step. The steps of all the statements
            // are gathered into one text, which is also the message when a check fails.
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char('\n');
        }
        // Removed before the two plan checks, because a failing check returns at once and would
        // leave the invented figures to the tests that follow.
        QVERIFY(exec(QStringLiteral("DELETE FROM sqlite_stat1")));
        QVERIFY(exec(QStringLiteral("ANALYZE sqlite_schema")));
        // One walk of the name index for each statement: two list views and the product report
        // make 3. A temporary B-tree for ORDER BY would mean that all rows are read and sorted
        // before the first one comes out.
        QVERIFY2(plan.count(QStringLiteral("SCAN i USING INDEX idx_items_name")) == 3, qPrintable(plan));
        QVERIFY2(!plan.contains(QStringLiteral("USE TEMP B-TREE FOR ORDER BY")), qPrintable(plan));
    }

    void movementsOfThePeriod()
    {
        const int main = m_session.biz.mainBranch;
        const int item = stockItem(QStringLiteral("Mover"), 0, 0, main);
        QVERIFY(item > 0);
        // Movements are not among the tables that init() empties by name, and the counts below
        // must see just the rows added here.
        exec(QStringLiteral("DELETE FROM stock_movements"));
        const auto move = [&](const char* at, double qty, const char* type, const QVariant& note, int branch) {
            return exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, "
                                       "branch_id) VALUES (?, ?, 10, ?, ?, ?, ?)"),
                        {item, qty, QString::fromLatin1(type), note, QString::fromLatin1(at), branch});
        };
        // The first second of March and the last second of 31 March both belong to the period,
        // while midnight of 1 April does not. With the fourth movement in the other branch, two of
        // the four remain.
        QVERIFY(move("2026-03-01 00:00:00", 5, "IN", QStringLiteral("opening"), main));
        QVERIFY(move("2026-03-31 23:59:59", -2, "OUT", QStringLiteral("Transfer OUT to B"), main));
        QVERIFY(move("2026-04-01 00:00:00", 1, "IN", QStringLiteral("late"), main));
        QVERIFY(move("2026-03-10 10:00:00", 7, "IN", QStringLiteral("other"), m_session.biz.secondBranch));
        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("stock_movement"));
        show(page, QStringLiteral("stock_movement"));
        QCOMPARE(stockDataRows(t), 2);
        // Newest first, and the date is shown without its time.
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("2026-03-31"));
        // The movement is stored as OUT, yet the report names it a branch transfer; the opening
        // row, with an ordinary note, keeps its stored IN.
        QCOMPARE(reportCell(t, 0, 3), QStringLiteral("Branch Transfer"));
        // The signed quantity is split over two columns: −2 shows as 0 in and 2 out, without a
        // sign.
        QCOMPARE(reportCell(t, 0, 4), UiStyle::stockQty(0, QString(), 0, QString()));
        QCOMPARE(reportCell(t, 0, 5), UiStyle::stockQty(2, QString(), 0, QString()));
        QCOMPARE(reportCell(t, 0, 6), QStringLiteral("—"));
        QCOMPARE(reportCell(t, 1, 3), QStringLiteral("IN"));
        QCOMPARE(reportCell(t, 1, 4), UiStyle::stockQty(5, QString(), 0, QString()));
        // No unit anywhere: In and Out add up.
        QCOMPARE(reportCell(t, 2, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(t, 2, 4), UiStyle::qty(5));
        QCOMPARE(reportCell(t, 2, 5), UiStyle::qty(2));

        // At most the newest 500 of the period.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<520) "
                                    "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, "
                                    "branch_id) SELECT ?, 1, 10, 'IN', 'bulk', '2026-03-15 10:00:00', ? FROM n"),
                     {item, main}));
        // 520 bulk rows and the two from before make 522 in the period, and the report stops at
        // 500. The row of 31 March is still on top, so the cut falls on the oldest rows.
        show(page, QStringLiteral("stock_movement"));
        QCOMPARE(page.reportStates.value(QStringLiteral("stock_movement")).total, 500);
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("2026-03-31"));
    }

    // An invalid QVariant stands for a setting that is not stored at all, which differs from a
    // stored 0; both must give the default. Only the batch 30 days away changes its status between
    // the rows, so it alone is a column.
    void expiryAgainstToday_data()
    {
        QTest::addColumn<QVariant>("warningDays");
        QTest::addColumn<QString>("day30");
        QTest::newRow("default") << QVariant() << "Near Expiry";
        QTest::newRow("zero means the default") << QVariant(0) << "Near Expiry";
        QTest::newRow("seven days") << QVariant(7) << "Valid";
    }
    void expiryAgainstToday()
    {
        QFETCH(QVariant, warningDays);
        QFETCH(QString, day30);
        // Nothing is written for the first data row; init() has already removed the setting.
        if (warningDays.isValid())
            exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('expiry_warning_days', ?)"),
                 {warningDays.toString()});
        const int main = m_session.biz.mainBranch;
        const int item = stockItem(QStringLiteral("Syrup"), 10, 0, main);
        const auto batch = [&](const QVariant& no, const QVariant& expiry, double qty, int branch) {
            return exec(QStringLiteral("INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_remaining, "
                                       "branch_id) VALUES (?, ?, ?, ?, ?)"),
                        {item, no, expiry, qty, branch});
        };
        // The batches sit around the limits. T runs out today and Y ran out yesterday; D30 and D31
        // lie on both sides of the default warning. The unnamed one shows a dash for its number.
        // Three must stay out: a remainder of 0.000001 counts as none, an empty date gives nothing
        // to count to, and OTHER is in the second branch.
        QVERIFY(batch("T", "2026-03-10", 1, main));
        QVERIFY(batch("Y", "2026-03-09", 2, main));
        QVERIFY(batch("D30", "2026-04-09", 3, main));
        QVERIFY(batch("D31", "2026-04-10", 4, main));
        QVERIFY(batch(QVariant(), "2026-05-01", 5, main));
        QVERIFY(batch("EMPTY", "2026-03-01", 0.000001, main));
        QVERIFY(batch("NODATE", "", 5, main));
        QVERIFY(batch("OTHER", "2026-03-11", 5, m_session.biz.secondBranch));

        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("stock_expiry"));
        show(page, QStringLiteral("stock_expiry"));
        QCOMPARE(stockDataRows(t), 5);
        const auto row = [&](int r) {
            return QStringList{reportCell(t, r, 2), reportCell(t, r, 3), reportCell(t, r, 4), reportCell(t, r, 5),
                               reportCell(t, r, 6)};
        };
        // The earliest expiry leads although T was inserted before Y.
        QCOMPARE(row(0), QStringList({"Y", "2026-03-09", "2", "Expired", "-1"}));
        // A batch is still usable on its expiry day: 0 days left is Near Expiry, and Expired
        // starts at −1.
        QCOMPARE(row(1), QStringList({"T", "2026-03-10", "1", "Near Expiry", "0"}));
        // From 10 March to 9 April is 21 + 9 = 30 days. That is within the default warning but
        // beyond one of 7 days, where the batch is Valid. D31, a day later, is Valid in each case.
        QCOMPARE(row(2), QStringList({"D30", "2026-04-09", "3", day30, "30"}));
        QCOMPARE(row(3), QStringList({"D31", "2026-04-10", "4", "Valid", "31"}));
        QCOMPARE(row(4).value(0), QStringLiteral("—"));
        // Remaining stock adds up; days left do not.
        QCOMPARE(reportCell(t, 5, 4), QStringLiteral("15"));
        QCOMPARE(reportCell(t, 5, 6), QString());
        // The period plays no part.
        page.dateFrom->setDate(QDate(2020, 1, 1));
        // Refreshed directly, so the reading may still be going on when the call returns; the test
        // waits until the page is no longer busy before it counts.
        page.currentReportKey = QStringLiteral("stock_expiry");
        page.refreshCurrent();
        QTRY_VERIFY(!page.isBusy());
        QTRY_COMPARE(stockDataRows(t), 5);
    }

    // Four variants of one shirt, stock in two branches and two sales feed five reports, all read
    // from the main branch. Most of the expected values depend on the other branch's rows being
    // left out.
    void variantReportsInTheBranchView()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        const int shirt = stockItem(QStringLiteral("Shirt"), 0, 0, main);
        QVERIFY(shirt > 0);
        // Each variant gets its own prices, 500 and 300, so a price taken from the variant can be
        // told from a branch price. The id is looked up by SKU afterwards, which must therefore be
        // unique; a failed insert gives 0.
        const auto variant = [&](const char* sku, const char* size, const char* color, double minimum, int active) {
            exec(QStringLiteral("INSERT INTO item_variants (item_id, sku, size, color, sale_price, purchase_price, min_stock, "
                                "is_active) VALUES (?, ?, ?, ?, 500, 300, ?, ?)"),
                 {shirt, QString::fromLatin1(sku), QString::fromLatin1(size), QString::fromLatin1(color), minimum, active});
            return scalar(QStringLiteral("SELECT id FROM item_variants WHERE sku=?"), {QString::fromLatin1(sku)}).toInt();
        };
        const int mRed = variant("SH-M-R", "M", "Red", 2, 1);
        const int mBlue = variant("SH-M-B", "M", "Blue", 0, 1);
        const int lRed = variant("SH-L-R", "L", "Red", 0, 1);
        // Inactive, so its size must not show up. Its id is not needed.
        variant("SH-XL-R", "XL", "Red", 0, 0);
        QVERIFY(mRed > 0 && mBlue > 0 && lRed > 0);
        // The warehouse id is derived from the branch id, so the two branches' rows do not share
        // one.
        const auto stock = [&](int v, int branch, double qty) {
            exec(QStringLiteral("INSERT INTO item_variant_stock (variant_id, warehouse_id, branch_id, quantity) "
                                "VALUES (?, ?, ?, ?)"),
                 {v, branch * 100, branch, qty});
        };
        stock(mRed, main, 2);
        stock(mBlue, main, 3);
        stock(lRed, other, 9);
        // Only the red M has a price of its own in the branch, 450 and 280. The blue M has none
        // and must show the item's branch price of 15, not the variant's own 500.
        exec(QStringLiteral("INSERT INTO item_variant_branch_prices (variant_id, branch_id, sale_price, purchase_price) "
                            "VALUES (?, ?, 450, 280)"),
             {mRed, main});

        ReportsWidget page;
        QTableWidget* sizes = page.reportTable(QStringLiteral("variant_size_stock"));
        show(page, QStringLiteral("variant_size_stock"));
        QMap<QString, QStringList> bySize;
        // The last row is taken to be the totals row and left out. With an empty table the bound
        // is −1, the loop does not run and the comparisons fail on the empty map.
        for (int r = 0; r < sizes->rowCount() - 1; ++r)
            bySize.insert(reportCell(sizes, r, 2), {reportCell(sizes, r, 3), reportCell(sizes, r, 4)});
        // Red 2 and blue 3 make 5 pieces in 2 variants. L is still listed, with 0, because its 9
        // pieces lie in the other branch.
        QCOMPARE(bySize.value(QStringLiteral("M")), QStringList({UiStyle::qty(5), "2"}));
        QCOMPARE(bySize.value(QStringLiteral("L")), QStringList({UiStyle::qty(0), "1"})); // the other branch's
        QVERIFY(!bySize.contains(QStringLiteral("XL")));

        QTableWidget* matrix = page.reportTable(QStringLiteral("variant_stock_matrix"));
        show(page, QStringLiteral("variant_stock_matrix"));
        QMap<QString, QStringList> bySku;
        for (int r = 0; r < matrix->rowCount() - 1; ++r)
            bySku.insert(reportCell(matrix, r, 3), {reportCell(matrix, r, 5), reportCell(matrix, r, 7), reportCell(matrix, r, 8)});
        QCOMPARE(bySku.value(QStringLiteral("SH-M-R")), QStringList({UiStyle::qty(2), page.money(450), page.money(280)}));
        // No variant price in the branch: the item's branch price.
        QCOMPARE(bySku.value(QStringLiteral("SH-M-B")).value(1), page.money(15));

        QTableWidget* low = page.reportTable(QStringLiteral("variant_low_stock"));
        show(page, QStringLiteral("variant_low_stock"));
        QMap<QString, QString> shortage;
        for (int r = 0; r < low->rowCount() - 1; ++r)
            shortage.insert(reportCell(low, r, 3), reportCell(low, r, 6));
        // 2 in stock against a minimum of 2 is listed with a shortage of 0. The red L has a
        // minimum of 0 and no stock here, which is listed as well; the blue M has 3 above its
        // minimum of 0 and is not.
        QCOMPARE(shortage.value(QStringLiteral("SH-M-R")), UiStyle::qty(0)); // at its minimum
        QCOMPARE(shortage.value(QStringLiteral("SH-L-R")), UiStyle::qty(0)); // none here
        QVERIFY(!shortage.contains(QStringLiteral("SH-M-B")));

        // Sales by size count this branch's lines only, under the size written on the line.
        QVERIFY(datedSale(QStringLiteral("VS-1"), main, QStringLiteral("2026-03-05 10:00:00"), 1000, 1000));
        QVERIFY(datedSale(QStringLiteral("VS-2"), other, QStringLiteral("2026-03-05 10:00:00"), 5000, 5000));
        // The unit price is worked out as total / qty, so qty must not be 0.
        const auto saleLine = [&](const char* sale, int v, const QVariant& size, double qty, double total) {
            return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, variant_id, variant_size, "
                                       "variant_color, qty, unit_price, line_total) VALUES (?, ?, 'Shirt', ?, ?, 'Red', ?, ?, ?)"),
                        {QString::fromLatin1(sale), shirt, v, size, qty, total / qty, total});
        };
        // The line says S although its variant is an M, and the report must count it under S. The
        // next line has no size and falls back to the variant's M.
        QVERIFY(saleLine("VS-1", mRed, QStringLiteral("S"), 1, 400));
        QVERIFY(saleLine("VS-1", mRed, QVariant(), 1, 600));
        QVERIFY(saleLine("VS-2", lRed, QStringLiteral("L"), 10, 5000));
        QTableWidget* best = page.reportTable(QStringLiteral("variant_best_size"));
        show(page, QStringLiteral("variant_best_size"));
        QMap<QString, QString> sold;
        for (int r = 0; r < best->rowCount() - 1; ++r)
            sold.insert(reportCell(best, r, 0), reportCell(best, r, 3));
        // The whole map is compared, so the 5000 sold as L in the other branch would fail this as
        // an extra key.
        QCOMPARE(sold, (QMap<QString, QString>{{"S", page.money(400)}, {"M", page.money(600)}}));
        QTableWidget* lines = page.reportTable(QStringLiteral("variant_sales"));
        show(page, QStringLiteral("variant_sales"));
        QCOMPARE(stockDataRows(lines), 2);
    }

    // A report without rows still shows each header whole in a 1280 px window ("Suggested
    // Purchase" was cut); rows arriving later fit the columns to themselves.
    void emptyTablesShowTheirHeadersWhole_data()
    {
        QTest::addColumn<QString>("key");
        for (const char* key : {"low_stock", "stock_valuation", "current_stock", "stock_adjustment"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }

    void emptyTablesShowTheirHeadersWhole()
    {
        // The report must have no rows at first, so no item or adjustment of an earlier test may
        // be left in the branch.
        QFETCH(QString, key);
        ReportsWidget page;
        // The width is set before the report is shown, so the columns are laid out for the window
        // size under test.
        page.resize(1280, 720);
        QTableWidget* t = page.reportTable(key);
        QVERIFY(t);
        show(page, key);
        QCOMPARE(stockDataRows(t), 0);
        QCOMPARE(page.pageLabels.value(key)->text(), QStringLiteral("No rows for this period"));
        const QHeaderView* header = t->horizontalHeader();
        // sectionSizeHint() is the width a header needs to show its text whole. The message names
        // the report, the width and the column that fell short.
        for (int c = 0; c < t->columnCount(); ++c)
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(QStringLiteral("%1: %2 px for \"%3\"")
                                    .arg(key)
                                    .arg(header->sectionSize(c))
                                    .arg(t->horizontalHeaderItem(c)->text())));
        // Only low stock goes on to the second half, where one item with 1 in stock against a
        // minimum of 5 puts a row into the table that was empty.
        if (key != QLatin1String("low_stock"))
            return;
        const QString name = QStringLiteral("A very long item name that is wider than its header");
        QVERIFY(stockItem(name, 1, 5, m_session.biz.mainBranch) > 0);
        show(page, key);
        QCOMPARE(reportCell(t, 0, 0), name);
        // The first column must have grown past its header to fit the long name; a width kept from
        // the empty table would be too narrow.
        QVERIFY(header->sectionSize(0) >= t->fontMetrics().horizontalAdvance(name));
    }

    void adjustmentRefusalEmptiesThePage()
    {
        const int main = m_session.biz.mainBranch;
        // One adjustment in each branch, so the row count alone tells which branches the report
        // has read: 1 in the branch view, 2 in All Branches.
        exec(QStringLiteral("INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, total_qty, total_value, "
                            "branch_id) VALUES ('ADJ-1', '2026-03-05 11:00:00', 'Decrease', 3, 30, ?)"),
             {main});
        exec(QStringLiteral("INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, total_qty, total_value, "
                            "branch_id) VALUES ('ADJ-2', '2026-03-06', 'Increase', 1, 10, ?)"),
             {m_session.biz.secondBranch});
        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("stock_adjustment"));
        show(page, QStringLiteral("stock_adjustment"));
        QCOMPARE(stockDataRows(t), 1);
        // The date is shown as stored, time included.
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("2026-03-05 11:00:00"));
        QCOMPARE(reportCell(t, 0, 6), QStringLiteral("Posted"));

        // All Branches is switched on while the administrator's policy is still in force; the next
        // user then finds the mode already set.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        show(page, QStringLiteral("stock_adjustment"));
        QCOMPARE(stockDataRows(t), 2);
        // A user who is not an administrator, still in All Branches.
        policy().adminLike = false;
        // The same page still holds two rows at this point. The refusal must clear both the table
        // and the stored rows, since paging draws from the stored ones and could bring them back.
        BranchContext::setAccessPolicy(&policy());
        show(page, QStringLiteral("stock_adjustment"));
        QCOMPARE(t->rowCount(), 0);
        QVERIFY(page.reportStates.value(QStringLiteral("stock_adjustment")).rows.isEmpty());
    }

    // The administrator's part proves that the data gives rows, so that the empty tables at the
    // end come from the refusal and not from missing data.
    void warehouseReportsOfAUserWhoMaySeeNone()
    {
        const int main = m_session.biz.mainBranch;
        setWarehouses(true);
        QString err;
        const int store = DatabaseManager::instance().ensureMainWarehouse(&err);
        QVERIFY2(store > 0, qPrintable(err));
        const int item = stockItem(QStringLiteral("Phone"), 2, 5, main);
        // Only the main store gets a stock row. The second warehouse, added below, has none for
        // this item, and the reports must show that as 0 rather than drop the line.
        exec(QStringLiteral("INSERT OR REPLACE INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                            "VALUES (?, ?, ?, 2)"),
             {item, store, main});
        // One serial in each branch: the branch view lists 1 and All Branches 2. Neither names a
        // warehouse, yet the report is expected to place the first in Main Store.
        exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES (?, 'IMEI-1', "
                            "'In Stock', ?), (?, 'IMEI-2', 'In Stock', ?)"),
             {item, main, item, m_session.biz.secondBranch});
        // Used by the last loop, where each of these reports must come up empty.
        const QStringList keys = {"wh_stock",     "wh_summary",   "wh_all_stock", "wh_product",
                                  "wh_low_stock", "wh_out_stock", "wh_serial"};
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_active, is_main) "
                                    "VALUES ('BACK', 'Back Room', ?, 1, 0)"),
                     {main}));
        const QString storeName = scalar(QStringLiteral("SELECT name FROM warehouses WHERE id=?"), {store}).toString();
        ReportsWidget page;
        show(page, QStringLiteral("wh_stock"));
        QTableWidget* perStore = page.reportTable(QStringLiteral("wh_stock"));
        // Main store first; the item has no bin in the second.
        QCOMPARE(reportCell(perStore, 0, 0), storeName);
        // The minimum of 5 is held against each warehouse by itself: 2 in the main store is Low, 0
        // in the back room is Out of Stock.
        QCOMPARE(reportCell(perStore, 0, 7), QStringLiteral("Low"));
        QCOMPARE(reportCell(perStore, 1, 0), QStringLiteral("Back Room"));
        QCOMPARE(reportCell(perStore, 1, 3), UiStyle::qty(0));
        QCOMPARE(reportCell(perStore, 1, 7), QStringLiteral("Out of Stock"));
        show(page, QStringLiteral("wh_product"));
        QTableWidget* product = page.reportTable(QStringLiteral("wh_product"));
        QCOMPARE(QStringList({reportCell(product, 0, 2), reportCell(product, 0, 3)}),
                 QStringList({storeName, UiStyle::qty(2)}));
        QCOMPARE(QStringList({reportCell(product, 1, 2), reportCell(product, 1, 3)}),
                 QStringList({"Back Room", UiStyle::qty(0)}));
        QCOMPARE(reportCell(product, 1, 4), reportCell(product, 0, 4)); // the branch stock on both
        show(page, QStringLiteral("wh_out_stock"));
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("wh_out_stock")), 0, 0), QStringLiteral("Back Room"));
        show(page, QStringLiteral("wh_low_stock"));
        // The shortfall in the main store, 5 − 2 = 3.
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("wh_low_stock")), 0, 5), UiStyle::qty(3));
        show(page, QStringLiteral("wh_serial"));
        QCOMPARE(stockDataRows(page.reportTable(QStringLiteral("wh_serial"))), 1); // this branch's serial only
        QCOMPARE(reportCell(page.reportTable(QStringLiteral("wh_serial")), 0, 3), QStringLiteral("Main Store"));

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        show(page, QStringLiteral("wh_serial"));
        QCOMPARE(stockDataRows(page.reportTable(QStringLiteral("wh_serial"))), 2);
        // A user who is not an administrator, still in All Branches.
        policy().adminLike = false;
        // Several of these tables still hold the administrator's rows, so the loop also checks
        // that old rows are cleared. The key in the message tells which report failed.
        BranchContext::setAccessPolicy(&policy());
        for (const QString& key : keys) {
            show(page, key);
            QVERIFY2(page.reportTable(key)->rowCount() == 0, qPrintable(key));
            QCOMPARE(page.pageLabels.value(key)->text(), QStringLiteral("No rows for this period"));
        }
    }
    // The stock a pull left to the background rebuild: the stock report on screen shows it
    // once the rebuild ends; a page not on screen is not read then, only when next shown.
    void stockRebuildEndRefreshesTheStockReportOnScreen_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("report on screen") << true;
        QTest::newRow("page not on screen") << false;
    }
    // The quantities of 9 have no movements behind them, so a rebuild from movements must bring
    // them to 0. The change from 9 to 0 shows whether the page has read again.
    void stockRebuildEndRefreshesTheStockReportOnScreen()
    {
        QFETCH(bool, shown);
        const int main = m_session.biz.mainBranch;
        // A name of its own for each data row, so that the lookup by first cell and the clean-up
        // by LIKE touch this run's products alone.
        const QString prefix = shown ? QStringLiteral("RebuiltShown") : QStringLiteral("RebuiltHidden");
        // More products than a pull rebuilds at once: the rebuild runs in the background.
        QList<int> ids;
        // Four above the limit up to which the rebuild is done at once; at or below it there would
        // be no background run to wait for.
        for (int i = 0; i < PulledStockRebuild::kFewPairs + 4; ++i) {
            const int id = stockItem(prefix + QString::number(i), 9, 0, main);
            QVERIFY(id > 0);
            ids << id;
        }
        const QString first = prefix + QStringLiteral("0");
        ReportsWidget page;
        // Both runs fill the table the same way further down; the difference is whether the window
        // itself is visible when the rebuild ends.
        if (shown) {
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
        }
        QTableWidget* t = page.reportTable(QStringLiteral("current_stock"));
        show(page, QStringLiteral("current_stock"));
        // A product missing from the page gives an empty text, which matches neither value, so it
        // cannot pass for a rebuilt one.
        const auto stockShown = [t, &first] { return stockRowsByFirst(t).value(first).value(4); };
        const QString before = UiStyle::stockQty(9, QString(), 0, QString());
        const QString after = UiStyle::stockQty(0, QString(), 0, QString());
        QCOMPARE(stockShown(), before);

        // The pulled movements marked every product; none has a movement, so each holds none.
        QSqlDatabase db = DatabaseManager::instance().database();
        for (int id : ids)
            QVERIFY(PulledStockRebuild::mark(db, id, main));
        PulledStockRebuild& rebuild = PulledStockRebuild::instance();
        // Set up before the rebuild starts, so the finished signal cannot be missed.
        QSignalSpy ended(&rebuild, &BackgroundFileRun::finished);
        // false means the stock is not yet up to date and the work goes on in the background.
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        // The database is checked before the page, so a failure tells whether the rebuild or the
        // refresh went wrong.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                        {ids.first(), main})
                     .toDouble(),
                 0.0);
        if (shown) {
            // The refresh that follows the rebuild reads its rows later, so the new figure has to
            // be waited for.
            QTRY_COMPARE(stockShown(), after);
        } else {
            // Not busy and still showing 9: the end of the rebuild has started no read for a page
            // nobody sees. The next show then brings the 0.
            QVERIFY(!page.isBusy());
            QCOMPARE(stockShown(), before);
            show(page, QStringLiteral("current_stock")); // as its show does
            QCOMPARE(stockShown(), after);
        }
        // The first two deletes find their rows through the items' names, so the items themselves
        // must go last.
        exec(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id IN (SELECT id FROM items WHERE name LIKE ?)"),
             {prefix + QStringLiteral("%")});
        exec(QStringLiteral("DELETE FROM item_branches WHERE item_id IN (SELECT id FROM items WHERE name LIKE ?)"),
             {prefix + QStringLiteral("%")});
        exec(QStringLiteral("DELETE FROM items WHERE name LIKE ?"), {prefix + QStringLiteral("%")});
    }
};

// The .moc include after this line brings in the meta-object code of a Q_OBJECT class defined in a
// .cpp file. It has to stay below the class, and without it the program would not link.
ORVANE_TEST_MAIN(TestStockReports)
#include "tst_stockreports.moc"
