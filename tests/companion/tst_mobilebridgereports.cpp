// Reports through the companion facade: the period and key checks, the business summary's
// figures and tables confined to the branch, the sales and purchase summaries, the balance
// sheet that balances, the reports right, and the branch scoping of the statements the
// reports run (period ranges on the date index, unions and correlated sub-selects).

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// Sales are stamped at ten in the morning, so a period whose last day is the sale's day must reach
// past midnight of that day to include it. An empty customer is stored as NULL, not as an empty
// name. No payment method is written; a test that needs one sets it afterwards.
bool addDatedSale(const QString& id, int branchId, const QString& day, double total, double paid,
                  const QString& customer = QString())
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, branch_id, total, paid) "
                               "VALUES (?,?,?,?,?,?)"),
                {id, day + QStringLiteral(" 10:00:00"), customer.isEmpty() ? QVariant() : QVariant(customer), branchId,
                 total, paid});
}

// Writes the purchase document alone: no stock and no till movement goes with it, which the
// balance sheet test relies on.
bool addDatedPurchase(const QString& id, int branchId, const QString& day, double total, double paid)
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, purchase_date, branch_id, total, paid) "
                               "VALUES (?,?,?,?,?)"),
                {id, day + QStringLiteral(" 09:00:00"), branchId, total, paid});
}

// Turns the report's list of metrics into a lookup by label. Equal labels would collapse into one
// entry, so a size check on the result also shows that the labels differ. A label that is absent
// reads as an empty string, which fails against a formatted amount.
QHash<QString, QString> metricsOf(const QVariantMap& report)
{
    QHash<QString, QString> out;
    for (const QVariant& m : report.value(QStringLiteral("metrics")).toList())
        out.insert(m.toMap().value(QStringLiteral("label")).toString(),
                   m.toMap().value(QStringLiteral("value")).toString());
    return out;
}

// The title must match exactly. When no section has it the result is an empty map, and row lookups
// on that find nothing instead of failing.
QVariantMap sectionOf(const QVariantMap& report, const QString& title)
{
    for (const QVariant& s : report.value(QStringLiteral("sections")).toList())
        if (s.toMap().value(QStringLiteral("title")).toString() == title)
            return s.toMap();
    return {};
}

// The amount of the first row of a section whose label begins with `label`.
QString rowAmount(const QVariantMap& section, const QString& label)
{
    // Labels are compared by their beginning, so a test may leave out whatever the report adds
    // after the account name. The first match wins.
    for (const QVariant& r : section.value(QStringLiteral("rows")).toList())
        if (r.toMap().value(QStringLiteral("cell_0")).toString().startsWith(label))
            return r.toMap().value(QStringLiteral("cell_1")).toString();
    // A text no amount can equal, so an absent row shows up clearly in the failure message.
    return QStringLiteral("<missing>");
}

} // namespace

// The tests share one set of documents, written anew before each of them, and compare the
// formatted figures of the bridge with sums worked out from it. For March, branch 3 has sales of
// 180 with 120 paid and 60 due, and one purchase of 400 with 150 paid. Changing a fixture amount
// shifts the expected values in most of the tests.
class TstMobileBridgeReports : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so accounts, expenses or postings added by
    // one test never reach the next.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // Branch 3 (the user's) and branch 2 on the same days; branch 2's figures are far
        // larger so that any leak shows in every total.
        QVERIFY(addDatedSale(QStringLiteral("S3-1"), 3, QStringLiteral("2026-03-02"), 100, 100, QStringLiteral("Rina")));
        // Paid in part, 20 of 50. With S3-1 paid in full and S3-3 not paid at all, the three sales
        // cover the three invoice states counted by the sales summary.
        QVERIFY(addDatedSale(QStringLiteral("S3-2"), 3, QStringLiteral("2026-03-05"), 50, 20, QStringLiteral("Rina")));
        // Has no customer name and nothing paid; its 30 still counts in the sales and in the
        // amount due.
        QVERIFY(addDatedSale(QStringLiteral("S3-3"), 3, QStringLiteral("2026-03-06"), 30, 0));
        // Falls before March, so its 999 must be missing from period reports, yet it belongs in
        // the balance sheet, which counts everything up to its date.
        QVERIFY(addDatedSale(QStringLiteral("S3-old"), 3, QStringLiteral("2026-02-27"), 999, 0));
        QVERIFY(addDatedSale(QStringLiteral("S2-1"), 2, QStringLiteral("2026-03-02"), 5000, 5000, QStringLiteral("Other")));
        QVERIFY(addDatedPurchase(QStringLiteral("P3-1"), 3, QStringLiteral("2026-03-03"), 400, 150));
        QVERIFY(addDatedPurchase(QStringLiteral("P2-1"), 2, QStringLiteral("2026-03-03"), 7000, 0));
    }
    void cleanup() { m_env.reset(); }

    void badCallsAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("error");
        const QString range = QStringLiteral("Enter a valid report date range.");
        const QString unknown = QStringLiteral("Unknown report.");
        const QString key = QStringLiteral("sales_summary");
        QTest::newRow("from after to") << key << QStringLiteral("2026-03-02") << QStringLiteral("2026-03-01") << range;
        // As text this start sorts before the end date, so comparing the two strings would let it
        // through; the date itself has to be checked.
        QTest::newRow("impossible day") << key << QStringLiteral("2026-02-30") << QStringLiteral("2026-03-01") << range;
        QTest::newRow("empty date") << key << QString() << QStringLiteral("2026-03-01") << range;
        // Both arguments are bad and the range error is expected, which fixes the order of the
        // checks: dates first, then the key.
        QTest::newRow("bad range before bad key")
            << QStringLiteral("nope") << QStringLiteral("x") << QStringLiteral("2026-03-01") << range;
        QTest::newRow("unknown key") << QStringLiteral("nope") << QStringLiteral("2026-03-01")
                                     << QStringLiteral("2026-03-31") << unknown;
        // Case counts in these keys, unlike the report names taken by reportRows. Blanks around a
        // key do not matter, as the good call in the test below shows.
        QTest::newRow("keys match case") << QStringLiteral("Business_Summary") << QStringLiteral("2026-03-01")
                                         << QStringLiteral("2026-03-31") << unknown;
    }
    void badCallsAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, error);
        MobileBridge bridge;
        // A refused call returns an empty map, and the reason is left in lastError.
        QVERIFY(bridge.reportData(key, from, to).isEmpty());
        QCOMPARE(bridge.lastError(), error);
        // The next good call starts clean.
        QVERIFY(!bridge.reportData(QStringLiteral("  sales_summary "), QStringLiteral("2026-03-01"),
                                   QStringLiteral("2026-03-01"))
                     .isEmpty());
        // A good call has to clear the error of the refused one before it, on the same bridge;
        // otherwise a caller would show a stale message beside a valid report.
        QCOMPARE(bridge.lastError(), QString());
    }

    void reportsNeedTheReportsRight()
    {
        // Replaces the signed-in user with a technician of the same branch, so the role is what
        // differs from the other tests.
        signIn(QStringLiteral("tech-1"), QStringLiteral("technician"), 3, kCompanionBusiness);
        // Checks the premise first: if the role were ever given this right, the test would stop
        // here and not at a puzzling report result.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("reports.view")));
        MobileBridge bridge;
        // The key and dates are valid, so the missing right is the one thing left to refuse.
        QVERIFY(bridge.reportData(QStringLiteral("business_summary"), QStringLiteral("2026-03-01"),
                                  QStringLiteral("2026-03-31"))
                    .isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to view reports."));
    }

    void businessSummaryIsTheBranchsPeriod()
    {
        MobileBridge bridge;
        // Branch 2's till holds far more than branch 3's: the cash figure is branch 3's alone.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        // The account and its deposit are made while branch 2 is current, and the view returns to
        // branch 3 before the report is asked for.
        const int northCash = addAccount(QStringLiteral("North Cash"), 2);
        QVERIFY2(bridge.addAccountTransaction(northCash, 0, 9000, QStringLiteral("Deposit"), QStringLiteral("float"),
                                              QStringLiteral("Cash"), QString(), QString()),
                 qPrintable(bridge.lastError()));
        // Must come before the second deposit and the report, since both are meant for branch 3.
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        const int southCash = addAccount(QStringLiteral("South Cash"), 3);
        QVERIFY2(bridge.addAccountTransaction(southCash, 0, 300, QStringLiteral("Deposit"), QStringLiteral("float"),
                                              QStringLiteral("Cash"), QString(), QString()),
                 qPrintable(bridge.lastError()));

        const QVariantMap r =
            bridge.reportData(QStringLiteral("business_summary"), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        QCOMPARE(bridge.lastError(), QString());
        // For this report the count is the number of metrics, not of documents or table rows.
        QCOMPARE(r.value(QStringLiteral("count")).toLongLong(), 12);
        const QVariantList metrics = r.value(QStringLiteral("metrics")).toList();
        QCOMPARE(metrics.size(), 12);
        QStringList labels;
        for (const QVariant& m : metrics)
            labels << m.toMap().value(QStringLiteral("label")).toString();
        // Compared as a list, so the order of the figures is fixed along with their names. The
        // lookup by label used below would not notice a changed order.
        QCOMPARE(labels, (QStringList{"Total Sales", "Total Repair Income", "Total Purchase", "Total Expense",
                                      "Total Collection", "Customer Due", "Supplier Due", "Gross Profit", "Net Profit",
                                      "Stock Value", "Cash Balance", "Bank Balance"}));
        const auto m = metricsOf(r);
        // 100 + 50 + 30; February's 999 and branch 2's 5000 stay out.
        QCOMPARE(m.value("Total Sales"), mobileMoney(180));
        QCOMPARE(m.value("Total Purchase"), mobileMoney(400));
        // Money received on the period's sales, 100 + 20 + 0, which leaves 180 - 120 = 60 as the
        // customer due.
        QCOMPARE(m.value("Total Collection"), mobileMoney(120));
        QCOMPARE(m.value("Customer Due"), mobileMoney(60));
        // The deposit of 300 alone. The 120 collected on sales is not in it, because those sales
        // were inserted without any till movement.
        QCOMPARE(m.value("Cash Balance"), mobileMoney(300));
        QCOMPARE(m.value("Bank Balance"), mobileMoney(0));

        QStringList titles;
        for (const QVariant& s : r.value(QStringLiteral("sections")).toList())
            titles << s.toMap().value(QStringLiteral("title")).toString();
        // The sections are expected in this order, and Low Stock has its place even though the
        // fixture sets up no stock.
        QCOMPARE(titles, (QStringList{"Sales Trend", "Top Selling Items", "Top Customers", "Low Stock"}));
        const QVariantList trend = sectionOf(r, QStringLiteral("Sales Trend")).value(QStringLiteral("rows")).toList();
        QCOMPARE(trend.size(), 3); // the three days of branch 3 in March
        const QVariantMap first = trend.first().toMap();
        QCOMPARE(first.value(QStringLiteral("cell_0")).toString(), QStringLiteral("2026-03-02"));
        QCOMPARE(first.value(QStringLiteral("cell_1")).toString(), mobileMoney(100));
        // Rows carry their cells under numbered keys, and this entry tells the reader how many
        // there are.
        QCOMPARE(first.value(QStringLiteral("_columnCount")).toLongLong(), 5);
        const QVariantList customers =
            sectionOf(r, QStringLiteral("Top Customers")).value(QStringLiteral("rows")).toList();
        QStringList names;
        for (const QVariant& c : customers)
            names << c.toMap().value(QStringLiteral("cell_0")).toString();
        // The customer of branch 2 bought for 5000 and would lead the list if the table were not
        // confined to the branch. Rina's two sales keep the check from passing on an empty table.
        QVERIFY2(names.contains(QStringLiteral("Rina")) && !names.contains(QStringLiteral("Other")),
                 qPrintable(names.join(',')));
    }

    void salesAndPurchaseSummaries()
    {
        MobileBridge bridge;
        const auto sales = metricsOf(
            bridge.reportData(QStringLiteral("sales_summary"), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31")));
        QCOMPARE(bridge.lastError(), QString());
        // Thirteen different labels; a new metric, or two sharing one label, changes this number.
        QCOMPARE(sales.size(), 13);
        QCOMPARE(sales.value("Gross Sales"), mobileMoney(180));
        // S3-1 is paid in full, S3-2 in part and S3-3 not at all, so the three counts below add up
        // to this total.
        QCOMPARE(sales.value("Total Invoices"), QStringLiteral("3"));
        QCOMPARE(sales.value("Paid Invoices"), QStringLiteral("1"));
        QCOMPARE(sales.value("Partial Invoices"), QStringLiteral("1"));
        QCOMPARE(sales.value("Due Invoices"), QStringLiteral("1"));

        // One day only: the first of the period's days, both bounds included.
        const auto oneDay = metricsOf(
            bridge.reportData(QStringLiteral("sales_summary"), QStringLiteral("2026-03-02"), QStringLiteral("2026-03-02")));
        // S3-1 was stamped at 10:00, so the range must run to the end of the day named as its last
        // one.
        QCOMPARE(oneDay.value("Gross Sales"), mobileMoney(100));

        const auto purchases = metricsOf(bridge.reportData(QStringLiteral("purchase_summary"),
                                                           QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31")));
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(purchases.size(), 9);
        QCOMPARE(purchases.value("Gross Purchase"), mobileMoney(400));
        QCOMPARE(purchases.value("Paid"), mobileMoney(150));
        // 400 - 150. Branch 2's purchase is unpaid and would add 7000.
        QCOMPARE(purchases.value("Due"), mobileMoney(250));
        QCOMPARE(purchases.value("Invoice Count"), QStringLiteral("1"));
    }

    // The sheet of a period ending today stands on today; its balancing line holds what no document explains (here the
    // money paid on the sales and the purchase that no till shows, and the purchase's goods
    // that no stock shows), not whatever makes it balance.
    void balanceSheetBalances()
    {
        MobileBridge bridge;
        const QVariantMap r = bridge.reportData(QStringLiteral("balance_sheet"), QStringLiteral("2026-03-01"),
                                                QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(r.value(QStringLiteral("asOfDate")).toString(), QDate::currentDate().toString(Qt::ISODate));
        // The two halves are read as separate sections so that their totals can be compared with
        // each other.
        const QVariantMap assets = sectionOf(r, QStringLiteral("ASSETS"));
        const QVariantMap other = sectionOf(r, QStringLiteral("LIABILITIES & EQUITY"));
        QCOMPARE(assets.value(QStringLiteral("headers")).toStringList(),
                 (QStringList{QStringLiteral("Account"), QStringLiteral("Amount (Tk)")}));
        // Here both sides come to 1059. The assets are the receivables alone, with no till and no
        // stock; the other side is 250 payable + 1179 retained earnings - 370 opening balance
        // equity.
        QCOMPARE(rowAmount(assets, QStringLiteral("TOTAL ASSETS")),
                 rowAmount(other, QStringLiteral("TOTAL LIABILITIES & EQUITY")));
        // Branch 3's sales due (999 + 30 + 30 + 0), none of branch 2's.
        QCOMPARE(rowAmount(assets, QStringLiteral("1.2 Accounts Receivable")), QStringLiteral("Tk 1059.00"));
        // What is still owed on branch 3's one purchase, 400 - 150.
        QCOMPARE(rowAmount(other, QStringLiteral("1.1 Accounts Payable")), QStringLiteral("Tk 250.00"));
        // Every sale of branch 3 to date, none of their cost recorded.
        QCOMPARE(rowAmount(other, QStringLiteral("3.2 Retained Earnings")), QStringLiteral("Tk 1179.00"));
        // 120 received and 150 paid out with no till, 400 of goods bought into no stock.
        QCOMPARE(rowAmount(other, QStringLiteral("3.3 Opening Balance Equity")), QStringLiteral("Tk -370.00"));
    }

    void profitAndLossBucketsAndMargins()
    {
        // The category serves as the title too, so the wording that the buckets look at is the
        // same in both columns.
        const auto expense = [](int branch, const QString& day, const QString& category, double amount,
                                const QString& method) {
            return exec(QStringLiteral("INSERT INTO expenses (title, expense_date, category, amount, payment_method, branch_id) "
                                       "VALUES (?,?,?,?,?,?)"),
                        {category, day, category, amount, method, branch});
        };
        // This and the next two rows fall into the rent bucket because their text contains "rent"
        // in some case: 10 + 5 + 7 = 22.
        QVERIFY(expense(3, "2026-03-02", "Shop Rent", 10, "Cash"));
        QVERIFY(expense(3, "2026-03-02", "rent", 5, "Bank"));
        QVERIFY(expense(3, "2026-03-04", "Electric current", 7, "cash")); // "current" holds "rent"
        QVERIFY(expense(3, "2026-03-04", "Cabinet repair", 3, "Cash"));   // "cabinet" holds "net"
        QVERIFY(expense(3, "2026-03-04", "Staff wages", 20, "Cash"));
        // Would raise the rent from 22 to 922 if branch 2 were counted.
        QVERIFY(expense(2, "2026-03-04", "Rent", 900, "Cash"));
        // The sales were inserted without a payment method. S3-3 is left as it is, since nothing
        // was paid on it and it adds nothing to a collection.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET payment_method='Cash' WHERE sale_id IN ('S3-1','S3-2','S2-1')")));
        MobileBridge bridge;
        const QString from = QStringLiteral("2026-03-01");
        const QString to = QStringLiteral("2026-03-31");
        const auto pl = metricsOf(bridge.reportData(QStringLiteral("profit_loss"), from, to));
        QCOMPARE(bridge.lastError(), QString());
        // The full set of lines is expected even though many of them have no document behind them
        // here.
        QCOMPARE(pl.size(), 24);
        QCOMPARE(pl.value("Labour Put Into Finished Goods"), mobileMoney(0));
        QCOMPARE(pl.value("Sales"), mobileMoney(180));
        QCOMPARE(pl.value("Rent"), mobileMoney(22));
        // The cabinet repair lands here through the "net" in its name, so the buckets go by
        // fragments of text and not by whole words.
        QCOMPARE(pl.value("Internet"), mobileMoney(3));
        QCOMPARE(pl.value("Salary"), mobileMoney(20));
        // 10 + 5 + 7 + 3 + 20: each expense of the branch is counted once, whichever bucket it
        // went into.
        QCOMPARE(pl.value("Total Operating Expense"), mobileMoney(45));
        // 180 - 45. The purchase of 400 is not taken off: buying goods is not a cost of the period
        // until they are sold, and no cost is recorded on these sales.
        QCOMPARE(pl.value("Net Profit"), mobileMoney(135));
        // 135 / 180 = 0.75, shown with one decimal.
        QCOMPARE(pl.value("Net Profit Margin %"), QStringLiteral("75.0 %"));
        // A period without sales has nothing to divide by, and the margin must come out as zero.
        const auto empty = metricsOf(bridge.reportData(QStringLiteral("profit_loss"), "2025-01-01", "2025-01-31"));
        QCOMPARE(empty.value("Gross Margin %"), QStringLiteral("0.0 %"));

        const QVariantMap expenses = bridge.reportData(QStringLiteral("expense_summary"), from, to);
        // This report groups by the category as written and does not use the buckets above, so
        // branch 3's five expenses make five rows.
        QCOMPARE(expenses.value(QStringLiteral("count")).toLongLong(), 5); // "Shop Rent" and "rent" stay apart
        QCOMPARE(expenses.value(QStringLiteral("headers")).toStringList(), (QStringList{"Category", "Amount"}));
        // The largest amount comes first: 20 for the wages, ahead of 10, 7, 5 and 3.
        const QVariantMap top = expenses.value(QStringLiteral("rows")).toList().first().toMap();
        QCOMPARE(top.value(QStringLiteral("cell_0")).toString(), QStringLiteral("Staff wages"));
        QCOMPARE(top.value(QStringLiteral("cell_1")).toString(), mobileMoney(20));

        const auto pay = metricsOf(bridge.reportData(QStringLiteral("payment_summary"), from, to));
        // 100 + 20 from the sales documents; branch 2's 5000 is also marked as cash and must not
        // appear.
        QCOMPARE(pay.value("Sales Collection"), mobileMoney(120));
        QCOMPARE(pay.value("Supplier Payment"), mobileMoney(150));
        // Takes in the 5 paid by bank as well as the cash expenses.
        QCOMPARE(pay.value("Expense Payment"), mobileMoney(45));
        // Documents written straight into their tables moved no money: no cash flow yet.
        QCOMPARE(pay.value("Net Cash Flow"), mobileMoney(0));

        // The tills of branch 3 day by day, from what stood in them before the first day; the
        // bank and branch 2's till are not cash of branch 3.
        const auto till = FixtureBasics::ledgerAccount;
        // In the calls below the fourth argument is money leaving the account and the fifth is
        // money coming in.
        const auto post = FixtureBasics::salePosting;
        const int drawer = till("Drawer", "Cash", 3);
        const int bank = till("Bank 3", "Bank", 3);
        const int north = till("North Till", "Cash", 2);
        // Dated before the period, so it must show as the opening balance of the first day and not
        // as money in.
        QVERIFY(post(drawer, 3, "2026-02-27 10:00:00", 0, 50));
        QVERIFY(post(drawer, 3, "2026-03-02 10:00:00", 0, 100));
        QVERIFY(post(drawer, 3, "2026-03-02 12:00:00", 10, 0));
        QVERIFY(post(drawer, 3, "2026-03-04 10:00:00", 30, 0));
        QVERIFY(post(drawer, 3, "2026-03-05 10:00:00", 0, 20));
        // Counts in the payment summary, which covers till and bank, but not in the cash report.
        QVERIFY(post(bank, 3, "2026-03-04 10:00:00", 0, 700));
        QVERIFY(post(north, 2, "2026-03-04 10:00:00", 0, 900));
        // The net cash flow is the movement of branch 3's till and bank in the period.
        const auto moved = metricsOf(bridge.reportData(QStringLiteral("payment_summary"), from, to));
        // The 50 posted in February is not part of it, nor are branch 2's 900: 820 in, 40 out, net
        // 780.
        QCOMPARE(moved.value("Money In"), mobileMoney(100 + 20 + 700));
        QCOMPARE(moved.value("Money Out"), mobileMoney(10 + 30));
        QCOMPARE(moved.value("Net Cash Flow"), mobileMoney(100 + 20 + 700 - 10 - 30));
        const QVariantMap cash = bridge.reportData(QStringLiteral("cash_report"), from, to);
        QCOMPARE(bridge.lastError(), QString());
        const QVariantList days = cash.value(QStringLiteral("rows")).toList();
        // The days with a movement in the drawer: the 2nd, 4th and 5th. The 3rd had none and gets
        // no row.
        QCOMPARE(days.size(), 3);
        const QVariantMap first = days.at(0).toMap();
        QCOMPARE(first.value(QStringLiteral("cell_0")).toString(), QStringLiteral("2026-03-02"));
        // Cell 1 holds what stood in the till before the day's movements, here the 50 from
        // February.
        QCOMPARE(first.value(QStringLiteral("cell_1")).toString(), mobileMoney(50));
        QCOMPARE(first.value(QStringLiteral("cell_2")).toString(), mobileMoney(100));
        QCOMPARE(first.value(QStringLiteral("cell_3")).toString(), mobileMoney(10));
        const QVariantMap second = days.at(1).toMap();
        QCOMPARE(second.value(QStringLiteral("cell_0")).toString(), QStringLiteral("2026-03-04"));
        // Carried over from the 2nd, across the day without a row: 50 + 100 - 10 = 140.
        QCOMPARE(second.value(QStringLiteral("cell_1")).toString(), mobileMoney(140));
        QCOMPARE(second.value(QStringLiteral("cell_2")).toString(), mobileMoney(0));
        // Cell 4 is the closing balance: 140 + 0 - 30 = 110. Branch 3's bank deposit of 700 on the
        // same day must not show in it.
        QCOMPARE(second.value(QStringLiteral("cell_4")).toString(), mobileMoney(110));
        // The 5th opens with 110 and takes in 20, which gives 130.
        QCOMPARE(days.last().toMap().value(QStringLiteral("cell_4")).toString(), mobileMoney(130));
    }

    // The summaries read the days kept per branch, one row a day, never the invoices.
    void periodStatementsReadTheKeptDays()
    {
        MobileBridge bridge;
        // Attached after init has written the documents and before the report runs, so the
        // statements seen are those of the report.
        StatementCounter counter(db());
        QVERIFY(counter.isAttached());
        QVERIFY(!bridge.reportData(QStringLiteral("sales_summary"), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"))
                     .isEmpty());
        QCOMPARE(bridge.lastError(), QString());
        // Looks at how SQLite would run the statement. A plan that names the primary key means a
        // search by key, not a walk through the whole table.
        const QString plan = counter.plans(db(), QStringLiteral("FROM sale_day_sums"));
        QVERIFY2(plan.contains(QStringLiteral("PRIMARY KEY")), qPrintable(plan));
        // No plan at all means that no statement with this text was run, so adding such a query to
        // the summary would fail here.
        QVERIFY(counter.plans(db(), QStringLiteral("FROM sales WHERE")).isEmpty());
        // The invoices with a return too, from their count kept by sale day.
        const QString returned = counter.plans(db(), QStringLiteral("FROM returned_invoice_days"));
        QVERIFY2(returned.contains(QStringLiteral("PRIMARY KEY")), qPrintable(returned));
        // Any mention of the returns table fails this, in a join or sub-select too, not just a
        // direct read.
        QVERIFY(counter.plans(db(), QStringLiteral("sale_returns")).isEmpty());
    }

    // The scoping adds its branch bind beside each scoped table, so binds written for a
    // union or a correlated sub-select still meet their own placeholders.
    void scopingKeepsBindOrder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<double>("expected");
        // Branch 3's March sales give 180 and its purchase of the 3rd 400, together 580. The
        // branch binds must land between the two pairs of dates: added at the end, they would
        // shift the purchase dates onto the wrong placeholders.
        QTest::newRow("union") << QStringLiteral(
            "SELECT TOTAL(v) FROM (SELECT total AS v FROM sales WHERE sale_date >= ? AND sale_date < ? "
            "UNION ALL SELECT total FROM purchases WHERE purchase_date >= ? AND purchase_date < ?)")
                               << QVariantList{"2026-03-01", "2026-04-01", "2026-03-03", "2026-03-04"} << 580.0;
        // The inner limit of 200 is bound before the outer 40, because the sub-select comes first
        // in the text. In branch 3 the sales over 40 are S3-1, S3-2 and S3-old, and they count 1,
        // 2 and 0 earlier or equal sales under 200, so 3. An unscoped outer table would add branch
        // 2's sale with a count of 1 and give 4.
        QTest::newRow("correlated") << QStringLiteral(
            "SELECT TOTAL((SELECT COUNT(*) FROM sales x WHERE x.total < ? AND x.sale_date <= s.sale_date)) "
            "FROM sales s WHERE s.total > ?") << QVariantList{200.0, 40.0} << 3.0;
    }
    void scopingKeepsBindOrder()
    {
        // The statement and its binds are changed in place by the scoping, so the copies fetched
        // here are what is prepared and bound afterwards.
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(double, expected);
        QString error;
        QVERIFY2(MobileQuery::mobileBranchScope(&sql, &binds, &error), qPrintable(error));
        QSqlQuery q(db());
        QVERIFY(q.prepare(sql));
        // Binds by position over the list as it stands after scoping, the branch binds included.
        // This is what ties the order of the list to the order of the placeholders.
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        // TOTAL yields one row even when nothing matches, with 0.0 and not NULL, so wrong binds
        // show up as a wrong figure in the comparison below.
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toDouble(), expected);
    }

private:
    // Owned for the length of one test: filled in init and released in cleanup.
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeReports)
#include "tst_mobilebridgereports.moc"
