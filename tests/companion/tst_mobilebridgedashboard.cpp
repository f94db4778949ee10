// The companion dashboard: its default and reversed dates, the chart's daily and weekly
// points, the period's net sales, the due lists, the stock alerts' quantity text, the
// grouped accounts of All Branches, today's cash flow and a refused branch view.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testmain.h"
#include "sync/pullquarantine.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// Writes the invoice row alone, with no lines, tax or account movement. It suits tests that need
// only totals and dates; a test with returns goes through dashboardPostedSale().
bool dashboardSale(const QString& id, int branchId, double total, double paid, const QDate& day)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, total, paid, customer_name, sale_date) "
                               "VALUES (?,?,?,?,?,?)"),
                {id, branchId, total, paid, QStringLiteral("Karim"), day.toString(Qt::ISODate) + " 09:30:00"});
}

// A sale of `qty` at `price` with `tax` on top, paid in full into `till`, through the
// program's own routine; its id.
QString dashboardPostedSale(int itemId, double qty, double price, double tax, int till, const QDate& day)
{
    // The tax is an amount added once for the whole sale, not per piece: 5 at 100 with 25 of tax
    // gives 525.
    const double total = qty * price + tax;
    QVariantMap h = saleHeader(total, total, till);
    h.insert(QStringLiteral("sale_date"), day.toString(Qt::ISODate) + QStringLiteral(" 09:30:00"));
    h.insert(QStringLiteral("subtotal"), qty * price);
    h.insert(QStringLiteral("tax"), tax);
    // The whole total is posted to the till, matching the header that marks the sale as paid in
    // full.
    h.insert(QStringLiteral("_cash_to_post"), total);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QList<QVariantMap> lines;
    // The fixture gives the lines as a list of variants, while createSale() takes a list of maps,
    // so each one is unpacked.
    for (const QVariant& l : saleLines(itemId, qty, price))
        lines << l.toMap();
    QString err;
    const QString id = dm().createSale(h, lines, &err);
    // A failure is logged with its reason and shows to the caller as an empty id, which the tests
    // check before going on.
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

// `qty` of the sale's item back for `value`, refunded from `till`; the return's id.
QString dashboardPostedReturn(const QString& saleId, int itemId, double qty, double value, int till, const QDate& day)
{
    // The refund equals the value of the return, so all of it is paid back in cash from the till.
    const QVariantMap h{{QStringLiteral("sale_invoice"), saleId},
                        {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                        {QStringLiteral("return_date"), day.toString(Qt::ISODate)},
                        {QStringLiteral("total_amount"), value},
                        {QStringLiteral("refund_amount"), value},
                        {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                        {QStringLiteral("account_id"), till}};
    // The unit price is worked out from the value and so includes the tax share: 105 for one piece
    // gives 105, not the 100 it was sold at. The quantity must not be zero.
    const QVariantMap l{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("item_name"), QStringLiteral("Widget")},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_price"), value / qty},
                        {QStringLiteral("return_amount"), value}};
    QString err;
    const QString id = dm().createSaleReturn(h, {l}, &err);
    if (id.isEmpty())
        qWarning() << "sale return:" << err;
    return id;
}

// Returns the first row with this title. Without a match the map is empty, and the caller's
// comparisons then fail on missing values.
QVariantMap dashboardRowTitled(const QVariantList& rows, const QString& title)
{
    for (const QVariant& row : rows) {
        if (row.toMap().value(QStringLiteral("title")).toString() == title)
            return row.toMap();
    }
    return {};
}

} // namespace

// Nearly every test fills tables for the session's branch 3, reads dashboardSummary() and checks
// keys of the map it returns. Rows for branches 1 and 2 show that figures stay within the branch,
// or that All Branches brings them together.
class TstMobileBridgeDashboard : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    void cleanup() { m_env.reset(); }

    void blankDatesRunFromTheFirstOfTheMonthToToday()
    {
        MobileBridge bridge;
        // Two null strings ask for the default period, and the map reports back the dates it
        // actually used.
        const QVariantMap d = bridge.dashboardSummary(QString(), QString());
        const QDate today = QDate::currentDate();
        QCOMPARE(d.value("from").toString(), QDate(today.year(), today.month(), 1).toString(Qt::ISODate));
        QCOMPARE(d.value("to").toString(), today.toString(Qt::ISODate));
        QCOMPARE(d.value("date").toString(), today.toString(Qt::ISODate));
    }

    void aReversedRangeComesBackInOrderAndABadDateFails()
    {
        MobileBridge bridge;
        const QVariantMap d = bridge.dashboardSummary("2026-03-10", "2026-03-01");
        QCOMPARE(d.value("from").toString(), QStringLiteral("2026-03-01"));
        QCOMPARE(d.value("to").toString(), QStringLiteral("2026-03-10"));
        // The 30th of February does not exist. The call must fail with an empty map and a message,
        // not move to a nearby day or fall back to the default period.
        QVERIFY(bridge.dashboardSummary("2026-02-30", "2026-03-01").isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Invalid dashboard date range."));
    }

    void theChartIsDailyUpTo45DaysThenWeekly_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("lastLabel");
        QTest::newRow("one day") << 1 << 1 << "01/01";
        // The 45th day counted from 1 January is 14 February, the last range that still gets one
        // point per day.
        QTest::newRow("45 days, daily") << 45 << 45 << "14/02";
        // 46 days from 1 January end on 15 February. Steps of seven days give 7 points, and the
        // last starts 42 days in, on 12 February, covering the 4 days left. Its label is the first
        // day of that week.
        QTest::newRow("46 days, weekly") << 46 << 7 << "12/02";
    }
    void theChartIsDailyUpTo45DaysThenWeekly()
    {
        QFETCH(int, days);
        QFETCH(int, points);
        QFETCH(QString, lastLabel);
        const QDate from(2026, 1, 1);
        QVERIFY(dashboardSale("S-C1", 3, 100, 100, from));
        // One sale lies on the first day and one on the last, so a range that left out either end
        // would lose money. For a single day both fall on the same date.
        QVERIFY(dashboardSale("S-C2", 3, 40, 40, from.addDays(days - 1)));
        MobileBridge bridge;
        const QVariantMap d =
            bridge.dashboardSummary(from.toString(Qt::ISODate), from.addDays(days - 1).toString(Qt::ISODate));
        const QVariantList sales = d.value("chartSales").toList();
        QCOMPARE(sales.size(), points);
        // There are no purchases here, yet their series has as many points as the sales, so both
        // can share one axis.
        QCOMPARE(d.value("chartPurchases").toList().size(), points);
        QCOMPARE(sales.last().toMap().value("label").toString(), lastLabel);
        // Adding up the points shows that the grouping loses no sale and counts none twice, even
        // in a last week of fewer than seven days.
        double sum = 0;
        for (const QVariant& p : sales)
            sum += p.toMap().value("value").toDouble();
        QCOMPARE(sum, days == 1 ? 140.0 : 140.0);
        QCOMPARE(d.value("totalSales").toDouble(), 140.0);
    }

    // The desktop dashboard's net sales: the branch's invoices as they stand after their
    // returns (made through the program's own routine, which writes the invoice down) less
    // the tax they collected; a return of an earlier month is that month's.
    void netSalesAreTheInvoicesAsTheyStandLessTheirTax()
    {
        const int till = addAccount(QStringLiteral("Till"), 3);
        const int pen = addStockedItem(QStringLiteral("Pen"), 20);
        QVERIFY(till > 0 && pen > 0);
        // A branch 2 sale in the same month; its 900 must not reach the March figures.
        QVERIFY(dashboardSale("S-N2", 2, 900, 900, QDate(2026, 3, 5)));
        // 5 pens at 100 and 25 of VAT, paid into the till; one comes back with its 5 of VAT.
        const QString march = dashboardPostedSale(pen, 5, 100, 25, till, QDate(2026, 3, 5));
        QVERIFY(!march.isEmpty());
        QVERIFY(!dashboardPostedReturn(march, pen, 1, 105, till, QDate(2026, 3, 5)).isEmpty());
        // The return changes the sale row itself: the total goes from 525 to 420 and the tax from
        // 25 to 20. The dashboard figures below rest on these stored values.
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {march}).toDouble(), 420.0);
        QCOMPARE(scalar(QStringLiteral("SELECT tax FROM sales WHERE sale_id=?"), {march}).toDouble(), 20.0);
        // January's sale of 70, all of it back in January.
        const QString january = dashboardPostedSale(pen, 1, 70, 0, till, QDate(2026, 1, 20));
        QVERIFY(!january.isEmpty());
        QVERIFY(!dashboardPostedReturn(january, pen, 1, 70, till, QDate(2026, 1, 20)).isEmpty());

        MobileBridge bridge;
        const QVariantMap d = bridge.dashboardSummary("2026-03-01", "2026-03-31");
        // The total is already lower by the return. Taking the 105 off again would give 315, so
        // the returns are reported beside the sales and not subtracted from them.
        QCOMPARE(d.value("totalSales").toDouble(), 420.0);
        QCOMPARE(d.value("totalSaleReturn").toDouble(), 105.0);
        // Only the tax still on the invoice is taken off: 420 - 20 = 400.
        QCOMPARE(d.value("netSales").toDouble(), 420.0 - 20.0);
        // January's sale was returned in full, so its total and net are 0 while the return still
        // shows as 70. That 70 was not part of March's 105.
        const QVariantMap jan = bridge.dashboardSummary("2026-01-01", "2026-01-31");
        QCOMPARE(jan.value("totalSales").toDouble(), 0.0);
        QCOMPARE(jan.value("totalSaleReturn").toDouble(), 70.0);
        QCOMPARE(jan.value("netSales").toDouble(), 0.0);
    }

    void theSalesDueListHoldsTheBranchsOpenInvoices()
    {
        const QDate day = QDate::currentDate();
        // S-D1 is short by 0.005, less than a hundredth, and counts as paid. S-D2 is short by 0.01
        // and is still open.
        QVERIFY(dashboardSale("S-D1", 3, 100, 99.995, day));
        QVERIFY(dashboardSale("S-D2", 3, 100, 99.99, day));
        QVERIFY(dashboardSale("S-D3", 3, 300, 100, day));
        // The largest due of all belongs to branch 2 and must stay off the list, which leaves S-D3
        // and S-D2.
        QVERIFY(dashboardSale("S-D4", 2, 800, 0, day));
        MobileBridge bridge;
        const QVariantList dues = bridge.dashboardSummary().value("salesDue").toList();
        QCOMPARE(dues.size(), 2);
        QCOMPARE(dues.first().toMap().value("subtitle").toString(), QStringLiteral("S-D3"));
        QCOMPARE(dues.first().toMap().value("value").toDouble(), 200.0);
        // 100 - 99.99 is not exactly 0.01 in binary, so the due is compared as a rounded number of
        // hundredths.
        QCOMPARE(qRound(dues.last().toMap().value("amount").toDouble() * 100), 1);
    }

    void aStockAlertShowsTheStockInBothUnits()
    {
        QVERIFY(exec("INSERT INTO units (name, short_name) VALUES ('Box','box'), ('Pieces','pcs')"));
        // The stock is kept in the main unit, here boxes. With 12 pieces to a box, 2.5 is 2 whole
        // boxes and 0.5 * 12 = 6 pieces.
        const int id = addStockedItem("Gloves", 2.5);
        // The minimum of 5 is above the stock of 2.5, which is what makes this item an alert.
        QVERIFY(exec("UPDATE items SET min_stock=5, conversion_rate=12, "
                     "unit_id=(SELECT id FROM units WHERE name='Box'), "
                     "secondary_unit_id=(SELECT id FROM units WHERE name='Pieces') WHERE id=?",
                     {id}));
        MobileBridge bridge;
        const QVariantMap d = bridge.dashboardSummary();
        const QVariantMap alert = dashboardRowTitled(d.value("stockAlerts").toList(), "Gloves");
        // In a stock alert the amount is ready-made text and the value is the status, whereas both
        // are numbers in the due list.
        QCOMPARE(alert.value("amount").toString(), QStringLiteral("2 box 6 pcs"));
        QCOMPARE(alert.value("value").toString(), QStringLiteral("Low Stock"));
        QCOMPARE(d.value("lowStock").toDouble(), 1.0);
    }

    // An administrator in All Branches sees one header per account name over its branch
    // lines, then the total; from a branch, its own accounts one row each.
    void accountsAreGroupedInAllBranches()
    {
        // The part before the dash is the name accounts are grouped by, and the part after it
        // becomes the branch line. Both use the en dash, written as an escape. Bank has no second
        // part and its line reads South.
        const int cashMain = addAccount(QStringLiteral("Cash \u2013 Main"), 1);
        const int cashNorth = addAccount(QStringLiteral("Cash \u2013 North"), 2);
        const int bank = addAccount(QStringLiteral("Bank"), 3);
        QVERIFY(exec("INSERT INTO account_transactions (account_id, transaction_time, type, description, debit, "
                     "credit, branch_id) VALUES (?, datetime('now','localtime'), 'Deposit', 'x', 0, 100, 1),"
                     "(?, datetime('now','localtime'), 'Deposit', 'x', 0, 30, 2),"
                     "(?, datetime('now','localtime'), 'Deposit', 'x', 0, 5, 3)",
                     {cashMain, cashNorth, bank}));
        MobileBridge bridge;
        const QVariantList own = bridge.dashboardSummary().value("accounts").toList();
        // The session is still in branch 3, which owns only the Bank account.
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first().toMap().value("name").toString(), QStringLiteral("Bank"));

        // The same bridge is used after the switch, so the summary must read the branch context at
        // each call.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QVariantList all = bridge.dashboardSummary().value("accounts").toList();
        QStringList names;
        for (const QVariant& row : all)
            names << row.toMap().value("name").toString();
        // Each group is a header followed by its branch lines, and the total closes the list. The
        // positions 2, 3 and 4 used below are Cash, Main and North.
        QCOMPARE(names, (QStringList{"Bank", "South", "Cash", "Main", "North", "Total"}));
        QVERIFY(all.at(2).toMap().value("is_header").toBool());
        QCOMPARE(all.at(2).toMap().value("balance").toDouble(),
                 all.at(3).toMap().value("balance").toDouble() + all.at(4).toMap().value("balance").toDouble());
        // The total is compared with the balances of the three accounts and not with a fixed
        // number. It must count each account once, without adding the headers to their own lines.
        QCOMPARE(all.last().toMap().value("balance").toDouble(), dm().getAccountBalance(cashMain)
                     + dm().getAccountBalance(cashNorth) + dm().getAccountBalance(bank));
    }

    void todaysCashFlowHasSixFigures()
    {
        const int cash = addAccount(QStringLiteral("Cash"), 3);
        // SQLite's 'now' is in UTC, so 'localtime' is needed for the rows to fall on today's local
        // date. The sale comes in as a credit and the expense goes out as a debit.
        QVERIFY(exec("INSERT INTO account_transactions (account_id, transaction_time, type, reference, description, "
                     "debit, credit, branch_id) VALUES (?, datetime('now','localtime'), 'Sell', 'S-9', 'sale', 0, 250, 3),"
                     "(?, datetime('now','localtime'), 'Expense', 'E-1', 'rent', 40, 0, 3)",
                     {cash, cash}));
        MobileBridge bridge;
        const QVariantList flow = bridge.dashboardSummary().value("cashFlow").toList();
        QCOMPARE(flow.size(), 6);
        // The figures have no names and are known by position: sales received are at 0 and
        // expenses at 4. A new figure placed in between would change the meaning of those after
        // it.
        QCOMPARE(flow.at(0).toDouble(), 250.0);
        QCOMPARE(flow.at(4).toDouble(), 40.0);
    }

    void anEmptyBranchGetsTheNoticeAndOneStockRowClearsIt()
    {
        // This sale is in branch 1. It leaves branch 3 empty but is counted in the notice, which
        // reports what the whole phone holds.
        QVERIFY(dashboardSale("S-E1", 1, 10, 10, QDate::currentDate()));
        MobileBridge bridge;
        const QString notice = bridge.dashboardSummary().value("branchInfo").toString();
        QVERIFY2(notice.startsWith(QStringLiteral("No data for this branch (id 3). On this phone: sales 1,")),
                 qPrintable(notice));
        // A pulled record kept for a branch this phone may not open waits for nothing; one
        // whose product has not arrived does.
        QVERIFY(PullQuarantine::ensureTable(dm().database()));
        // Two records are held, but the first names a branch in held_for_branch and is not
        // counted. The second has NULL there, so the notice must say 1 and not 2.
        QVERIFY(exec("INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error, "
                     "held_for_branch) VALUES (?, 'stock_transfers', 'T-1', '{}', 'waiting for its branch', 'b-uuid'),"
                     "(?, 'sale_lines', 'L-1', '{}', 'unknown product', NULL)",
                     {kCompanionBusiness, kCompanionBusiness}));
        const QString counted = bridge.dashboardSummary().value("branchInfo").toString();
        QVERIFY2(counted.endsWith(QStringLiteral("waiting records 1.")), qPrintable(counted));
        addStockedItem("Pen", 1);
        // The key is missing altogether once the branch has data, so its presence alone tells
        // whether there is a notice.
        QVERIFY(!bridge.dashboardSummary().contains("branchInfo"));
    }

    void aRefusedBranchViewGivesTheEmptyMap()
    {
        // With nobody signed in the branch view is refused. The map is then empty, not filled with
        // zeros, and the message puts the reason after the dashboard's own words.
        RoleManager::instance().clearCurrentEmployee();
        MobileBridge bridge;
        QVERIFY(bridge.dashboardSummary().isEmpty());
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("Could not load the dashboard: Select a branch before viewing business data."));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeDashboard)
#include "tst_mobilebridgedashboard.moc"
