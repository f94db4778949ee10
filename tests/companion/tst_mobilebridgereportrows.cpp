// The companion's period summary and row reports: the period on stored dates with a time
// of day, the overlap rule of the leave report, report names, the row cap and a refused
// branch view.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QtTest>

#include <tuple>

using namespace CompanionFixture;

namespace {

// The date is stored as the text given, so a caller can write either a bare day or a day with a
// time. The due discount is fixed at 5 on each row to make a paid figure that mixes it in come out
// wrong: two sales would show 110 or 90 where 100 was paid.
bool reportRowsSale(const QString& id, int branchId, double total, double paid, const QString& when)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, total, paid, due_discount, sale_date) "
                               "VALUES (?,?,?,?,5,?)"),
                {id, branchId, total, paid, when});
}

// The employee key doubles as the name, and the leave is filed as approved in branch 3, so the
// dates alone decide whether the report picks it.
bool reportRowsLeave(const QString& employee, const QString& from, const QString& to)
{
    return exec(QStringLiteral("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, "
                               "status, branch_id) VALUES (?,?,?,?,'rest','Approved',3)"),
                {employee, employee, from, to});
}

} // namespace

// Rows go straight into the tables by SQL and are read back through a bridge made inside the test,
// so the figures can be worked out from the inserts by hand.
class TstMobileBridgeReportRows : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init before each test function and again before each data row. That is why
        // namesAndLimits can insert the same sale ids for all of its rows.
        m_env = std::make_unique<TestEnvironment>();
        // A failure here makes Qt Test skip the test function, so no test runs without its
        // branches.
        QVERIFY(openThreeBranches());
    }
    // The bridge is a local of the test and is already gone when the environment is destroyed
    // here.
    void cleanup() { m_env.reset(); }

    // A sale stamped late on the last day is in the period; another branch's is not.
    void theSummaryCountsThePeriodOfTheBranch()
    {
        // As text, "2026-03-31 23:10:00" sorts after "2026-03-31", so a plain comparison with the
        // end date would lose this sale.
        QVERIFY(reportRowsSale("S-1", 3, 100, 60, "2026-03-31 23:10:00"));
        QVERIFY(reportRowsSale("S-2", 3, 40, 40, "2026-03-01"));
        // One second into the day after the period: its 70 must stay out, which fixes the end of
        // the range at midnight.
        QVERIFY(reportRowsSale("S-3", 3, 70, 70, "2026-04-01 00:00:01"));
        QVERIFY(reportRowsSale("S-4", 2, 900, 900, "2026-03-10"));
        MobileBridge bridge;
        const QVariantMap s = bridge.reportSummary("2026-03-01", "2026-03-31");
        // S-1 and S-2 give 100 + 40 = 140. With S-3 it would be 210, and with branch 2's S-4 1040.
        QCOMPARE(s.value("sales").toDouble(), 140.0);
        // What was paid; a due discount was never in it.
        QCOMPARE(s.value("paid").toDouble(), 100.0);
        QCOMPARE(s.size(), 9);
        // An empty start date is not an open start: that would give 140 again, while the expected
        // answer is zero.
        QCOMPARE(bridge.reportSummary("", "2026-03-31").value("sales").toDouble(), 0.0);
    }

    // The period's sales, paid and purchases come from the days kept per branch, one row a
    // day, never from the invoices; the figures are those of the documents.
    void theSummaryReadsTheKeptDays()
    {
        QVERIFY(reportRowsSale("S-1", 3, 100, 60, "2026-03-31 23:10:00"));
        QVERIFY(reportRowsSale("S-4", 2, 900, 900, "2026-03-10"));
        MobileBridge bridge;
        const QSqlDatabase db = DatabaseManager::instance().database();
        // Attached after the inserts and before the report, so the counts below concern what the
        // bridge runs.
        StatementCounter counter(db);
        // Without this check the two zero counts further down would also pass on a counter that
        // sees nothing.
        QVERIFY(counter.isAttached());
        const QVariantMap s = bridge.reportSummary("2026-03-01", "2026-03-31");
        QCOMPARE(s.value("sales").toDouble(), 100.0);
        QCOMPARE(s.value("paid").toDouble(), 60.0);
        QCOMPARE(s.value("purchases").toDouble(), 0.0);
        QVERIFY2(counter.count(QStringLiteral("FROM sale_day_sums")) > 0, qPrintable(counter.statements().join('\n')));
        // No purchase was inserted, so the zero above proves little by itself; this shows that the
        // purchase days were really read.
        QVERIFY(counter.count(QStringLiteral("FROM purchase_day_sums")) > 0);
        QCOMPARE(counter.count(QStringLiteral("FROM sales WHERE")), 0);
        QCOMPARE(counter.count(QStringLiteral("FROM purchases WHERE")), 0);
    }

    // A leave from the 25th to the 28th overlaps a period from the 27th.
    void theLeaveReportSelectsOverlappingLeaves()
    {
        // E-1 starts before the period and ends inside it, sharing the 27th and 28th. A rule that
        // looked at the start date alone would miss it.
        QVERIFY(reportRowsLeave("E-1", "2026-03-25", "2026-03-28"));
        // Ends on the 26th, the day before the period starts, so it shares no day with it.
        QVERIFY(reportRowsLeave("E-2", "2026-03-20", "2026-03-26"));
        QVERIFY(reportRowsLeave("E-3", "2026-04-02", "2026-04-03"));
        MobileBridge bridge;
        const QVariantList rows = bridge.reportRows("HR_LEAVES", "2026-03-27", "2026-03-31", 50);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value("employee_id").toString(), QStringLiteral("E-1"));
    }

    void namesAndLimits_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("rows");
        QTest::newRow("upper case name") << "SALES" << 10 << 2;
        // The name is matched without regard to case but is not trimmed. The fallback ignores the
        // period, so the sale of 2025 joins the two of March and makes three.
        QTest::newRow("leading blank falls back to recent sales") << " sales" << 10 << 3;
        QTest::newRow("limit 0") << "sales" << 0 << 0;
        // SQLite reads a negative LIMIT as no limit, so the bridge has to turn it into its own
        // cap. Unlike limit 0, it still returns the period's two rows.
        QTest::newRow("negative limit is the ceiling, not every row") << "sales" << -1 << 2;
        QTest::newRow("limit 1") << "sales" << 1 << 1;
    }
    void namesAndLimits()
    {
        QFETCH(QString, report);
        QFETCH(int, limit);
        QFETCH(int, rows);
        QVERIFY(reportRowsSale("S-1", 3, 100, 60, "2026-03-02"));
        QVERIFY(reportRowsSale("S-2", 3, 40, 40, "2026-03-03"));
        // Lies outside the period asked for, which is what tells the fallback (3 rows) from the
        // sales report (2 rows).
        QVERIFY(reportRowsSale("S-OLD", 3, 10, 10, "2025-01-01"));
        MobileBridge bridge;
        QCOMPARE(bridge.reportRows(report, "2026-03-01", "2026-03-31", limit).size(), rows);
    }

    void theStockReportValuesTheBranchStock()
    {
        const int id = addStockedItem("Rice", 4);
        // The price is set on the item's row for branch 3, and the report must value the stock
        // with it: 4 x 25 = 100.
        QVERIFY(exec("UPDATE item_branches SET purchase_price=25 WHERE item_id=? AND branch_id=3", {id}));
        MobileBridge bridge;
        // This report is about present stock, so empty dates do not empty it as they do the period
        // summary.
        const QVariantList rows = bridge.reportRows("stock", "", "", 10);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value("value").toDouble(), 100.0);
        QCOMPARE(rows.first().toMap().value("cost_price").toDouble(), 25.0);
    }

    // The stock list shows the stock in both units and values it at both prices.
    void theStockListShowsBothUnits()
    {
        QVERIFY(exec("INSERT INTO units (name, short_name) VALUES ('Box','box'), ('Pieces','pcs')"));
        // At 12 pieces to a box, 2.5 boxes are 2 whole boxes and 0.5 x 12 = 6 pieces, the text
        // expected below.
        const int id = addStockedItem("Gloves", 2.5);
        QVERIFY(exec("UPDATE items SET conversion_rate=12, unit_id=(SELECT id FROM units WHERE name='Box'), "
                     "secondary_unit_id=(SELECT id FROM units WHERE name='Pieces') WHERE id=?",
                     {id}));
        QVERIFY(exec("UPDATE item_branches SET purchase_price=10, sale_price=16 WHERE item_id=? AND branch_id=3", {id}));
        MobileBridge bridge;
        // Part of the name is enough to find the item.
        const QVariantList rows = bridge.stockReport("Glov");
        QCOMPARE(rows.size(), 1);
        const QVariantMap r = rows.first().toMap();
        QCOMPARE(r.value("stock_display").toString(), QStringLiteral("2 box 6 pcs"));
        QCOMPARE(r.value("stock_qty").toDouble(), 2.5);
        // The values use the undivided quantity: 2.5 x 10 = 25 at cost and 2.5 x 16 = 40 at the
        // sale price.
        QCOMPARE(r.value("stock_cost_value").toDouble(), 25.0);
        QCOMPARE(r.value("stock_sale_value").toDouble(), 40.0);
        QVERIFY(!r.contains("models"));
    }

    void theHrSummaryCountsTheBranchsMonth()
    {
        // The element type is deduced from the first entry, which therefore has to name
        // std::tuple; the plain braces after it convert to that type.
        for (const auto& [day, status, branch] :
             {std::tuple{"2024-10-02", "PRESENT", 3}, {"2024-10-03", "Absent", 3}, {"2024-10-04", "Leave", 3},
              {"2024-11-01", "Present", 3}, {"2024-10-05", "Present", 2}})
            QVERIFY(exec("INSERT INTO hr_attendance (employee_id, attendance_date, status, branch_id) "
                         "VALUES ('E-1',?,?,?)",
                         {day, status, branch}));
        QVERIFY(exec("INSERT INTO hr_payroll (employee_id, month, net_salary, payment_status, branch_id) VALUES "
                     "('E-1','2024-10',500,'Paid',3),('E-2','2024-10',300,'paid',3),('E-3','2024-11',70,'Paid',3)"));
        MobileBridge bridge;
        // The blanks around the month are trimmed before it is used.
        const QVariantMap s = bridge.hrSummary(" 2024-10 ");
        QCOMPARE(s.value("attendance").toDouble(), 3.0);
        // "PRESENT" counts as present, so attendance status ignores case. "Leave" is neither
        // present nor absent and lands in the other count.
        QCOMPARE(s.value("attendancePresent").toDouble(), 1.0);
        QCOMPARE(s.value("attendanceAbsent").toDouble(), 1.0);
        QCOMPARE(s.value("attendanceOther").toDouble(), 1.0);
        QCOMPARE(s.value("payrollTotal").toDouble(), 800.0);
        // Payment status does match case: the 300 marked "paid" is counted as pending, not as
        // paid.
        QCOMPARE(s.value("payrollPaid").toDouble(), 500.0);
        QCOMPARE(s.value("payrollPending").toDouble(), 300.0);
        QCOMPARE(s.value("payrollRecords").toDouble(), 2.0);
        QVERIFY(!s.contains("error"));
        // A blank month means no month filter: three days of October and one of November, still
        // without branch 2's day.
        QCOMPARE(bridge.hrSummary("   ").value("attendance").toDouble(), 4.0);
        // Not a month: no day of October to December is taken for it.
        QCOMPARE(bridge.hrSummary("2024-1").value("attendance").toDouble(), 0.0);
        // With no employee signed in there is no branch to view, and the same call that worked
        // above is refused.
        RoleManager::instance().clearCurrentEmployee();
        const QVariantMap refused = bridge.hrSummary("2024-10");
        QCOMPARE(refused.value("error").toString(), QStringLiteral("Select a branch before viewing business data."));
        QCOMPARE(bridge.lastError(), refused.value("error").toString());
    }

    void aRefusedBranchViewReadsNothing()
    {
        // This sale is inside the period asked for, so an empty answer below comes from the
        // refusal and not from a lack of data.
        QVERIFY(reportRowsSale("S-1", 3, 100, 60, "2026-03-02"));
        RoleManager::instance().clearCurrentEmployee();
        MobileBridge bridge;
        QVERIFY(bridge.reportRows("sales", "2026-03-01", "2026-03-31", 10).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Select a branch before viewing business data."));
        const QVariantMap s = bridge.reportSummary("2026-03-01", "2026-03-31");
        // A refused summary keeps its nine keys with zero figures, so a reader of the map finds
        // the same shape as after a good call.
        QCOMPARE(s.size(), 9);
        QCOMPARE(s.value("sales").toDouble(), 0.0);
        QCOMPARE(s.value("sales_due").toDouble(), 0.0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeReportRows)
#include "tst_mobilebridgereportrows.moc"
