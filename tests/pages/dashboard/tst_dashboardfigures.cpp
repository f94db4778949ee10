// The opening page's figures as the data layer reads them: the period and branch view of
// sales and returns, the chart's daily and weekly points, the customer dues, low stock,
// open and latest job sheets, a failed read left empty, and the indexes the reads use.

#include "dashboardfixture.h"
#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/dashboard/daysums.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QRegularExpression>
#include <QtTest>

using namespace DashboardFixture;

namespace {

// Both ends belong to the period: a sale at 00:00:00 on the 1st counts, and so does one at
// 23:59:59 on the 31st.
const QDate kMarchFirst(2026, 3, 1);
const QDate kMarchLast(2026, 3, 31);

// Answers -1 when the sales could not be read, so a failed read never passes for a month without
// sales. It takes no branch: the figure follows whatever view BranchContext holds at the time of
// the call.
double periodSales()
{
    const auto f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
    return f.salesByDay ? DashboardReads::total(*f.salesByDay) : -1.0;
}

} // namespace

// Each private slot is a test that writes its own documents through the fixture and then compares
// what the data layer reads with sums worked out by hand. The session is shared, and the branch
// view sits in a singleton, so a test that turns on the all-branches view changes what every later
// read in it returns.
class TestDashboardFigures : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. A failure here makes Qt Test skip them, so they may take the
    // session as open.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before each test and before each row of a data-driven one. The tests reuse ids such as
    // S-1 and K-1 and end with the all-branches view still on, so none may count on what the one
    // before it left.
    void init()
    {
        resetAsAdmin(m_session);
        // A statement built with a placeholder left unfilled says so only in a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QString::arg: Argument missing")));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // The rows sit on either side of the change from daily to weekly points. 45 days still give
    // one point each, the last at 1 March + 44 = 14 April. 46 days give six full weeks and a rest
    // of four days, so 7 points, the last labelled with its week's first day, 1 March + 42 = 12
    // April.
    void chartPointsFollowTheLengthOfThePeriod_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("lastLabel");
        QTest::newRow("one day gives one point") << 1 << 1 << QStringLiteral("01/03");
        QTest::newRow("45 days give 45 daily points") << 45 << 45 << QStringLiteral("14/04");
        QTest::newRow("46 days give 7 weekly points") << 46 << 7 << QStringLiteral("12/04");
        QTest::newRow("a first day after the last gives none") << 0 << 0 << QString();
    }
    void chartPointsFollowTheLengthOfThePeriod()
    {
        QFETCH(int, days);
        QFETCH(int, points);
        QFETCH(QString, lastLabel);
        // The last day is part of the period, hence the minus one: 1 day ends on 1 March itself,
        // and 0 days end on 28 February, before the period starts.
        const QDate to = kMarchFirst.addDays(days - 1);
        // The sums passed in are empty, so the number of points must come from the dates alone: a
        // day without sales still gets its point.
        const DashboardReads::Series series = DashboardReads::chartSeries({}, kMarchFirst, to);
        QCOMPARE(series.size(), points);
        // The row with no points has nothing to take a first or last label from, and first() on an
        // empty list is not allowed.
        if (points > 0) {
            QCOMPARE(series.first().first, QStringLiteral("01/03"));
            QCOMPARE(series.last().first, lastLabel);
        }
    }

    // Weeks are counted from the period's first day, not from the calendar's: offsets 0 to 6 make
    // the first (10 + 5 = 15), 7 to 13 the second (7), and 42 to 45 the seventh (3). The 1000 at
    // offset 46 would land in the last point if that week were summed over its full seven days.
    void weeklyPointsSumTheirDaysAndTheLastWeekIsShort()
    {
        DashboardReads::DaySums days;
        days[kMarchFirst] = 10;                // week 1
        days[kMarchFirst.addDays(6)] = 5;      // week 1, its last day
        days[kMarchFirst.addDays(7)] = 7;      // week 2
        days[kMarchFirst.addDays(45)] = 3;     // the last, four-day week
        days[kMarchFirst.addDays(46)] = 1000;  // after the period
        const auto series = DashboardReads::chartSeries(days, kMarchFirst, kMarchFirst.addDays(45));
        QCOMPARE(series.size(), 7);
        QCOMPARE(series.at(0).second, 15.0);
        QCOMPARE(series.at(1).second, 7.0);
        QCOMPARE(series.at(6).second, 3.0);
        QCOMPARE(series.at(6).first, kMarchFirst.addDays(42).toString(QStringLiteral("dd/MM")));
    }

    // The sales of 1000 lie one second before the period and at the first moment after it, so a
    // bound that is off shows at once in the total. The branch view is tested with the same
    // documents, by switching the view and reading again.
    void periodSalesKeepToThePeriodAndTheBranchView()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(kMarchFirst, "00:00:00"), 100, 100));
        QVERIFY(datedSale(QStringLiteral("S-2"), main, day(kMarchLast, "23:59:59"), 20, 20));
        QVERIFY(datedSale(QStringLiteral("S-3"), main, day(kMarchLast.addDays(1), "00:00:00"), 1000, 1000));
        QVERIFY(datedSale(QStringLiteral("S-4"), main, day(kMarchFirst.addDays(-1), "23:59:59"), 1000, 1000));
        QVERIFY(datedSale(QStringLiteral("S-5"), north, day(kMarchFirst.addDays(3)), 7, 7));
        QVERIFY(datedPurchase(QStringLiteral("P-1"), north, day(kMarchFirst.addDays(3)), 40));

        // 100 at the first second of the month and 20 at the last; the 7 of the other branch is
        // not in view yet.
        QCOMPARE(periodSales(), 120.0);
        const auto mainOnly = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        // Checked before the total, because no purchases in this branch (a present sum of 0) and a
        // failed read (no value) are different results.
        QVERIFY(mainOnly.purchasesByDay);
        QCOMPARE(DashboardReads::total(*mainOnly.purchasesByDay), 0.0);

        // From here the same calls take in both branches: sales become 120 + 7 = 127, and the
        // purchase of 40 appears.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(periodSales(), 127.0);
        const auto both = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        QCOMPARE(DashboardReads::total(*both.purchasesByDay), 40.0);
        QCOMPARE(both.salesByDay->value(kMarchFirst.addDays(3)), 7.0);
    }

    // SR-2 is dated in January, so its 1000 must stay out although it belongs to the same branch.
    // Returns are chosen by their own date, which is written here without a time.
    void returnsAreThoseOfThePeriod()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(kMarchFirst.addDays(2)), 500, 500));
        QVERIFY(datedSaleReturn(QStringLiteral("SR-1"), main, kMarchFirst.addDays(4).toString(Qt::ISODate), 100));
        QVERIFY(datedSaleReturn(QStringLiteral("SR-2"), main, QStringLiteral("2026-01-15"), 1000));
        const auto f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        QVERIFY(f.saleReturns);
        QCOMPARE(*f.saleReturns, 100.0);
        // The returns are figures of their own; net sales are the invoices as they stand.
        QCOMPARE(DashboardReads::netSales(f), std::optional<double>(500.0));
    }

    // Low means under the minimum of 5: the items with 0 and 3 count, the one with 10 does not. An
    // item with nothing left must count as well, and a service must not, though its quantity is
    // also 0.
    void lowStockCountsEmptyItemsOfTheSelectedBranch()
    {
        const int empty = stockedItem(QStringLiteral("Empty"), 0);
        const int under = stockedItem(QStringLiteral("Under"), 3);
        const int enough = stockedItem(QStringLiteral("Enough"), 10);
        const int service = stockedItem(QStringLiteral("Fitting"), 0);
        QVERIFY(empty > 0 && under > 0 && enough > 0 && service > 0);
        // Every item gets the same minimum, the service too, so it can only drop out of the count
        // by its type and not for want of a minimum.
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=5")));
        QVERIFY(exec(QStringLiteral("UPDATE items SET item_type='Service' WHERE id=?"), {service}));
        const auto f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        QVERIFY(f.lowStock);
        QCOMPARE(*f.lowStock, 2);
        QVERIFY(f.stockValue);
        // Units in stock are 0 + 3 + 10 = 13, at 50 each, which makes 650.
        QCOMPARE(*f.stockValue, 13 * 50.0);
    }

    // The main branch is owed 50 by the walk-in, 30 by the deleted customer, and 25 - 5 = 20 of
    // opening balance: 100. The customer with an advance of 100 against an invoice of 40 counts as
    // 0; were the surplus of 60 set against the others, the figure would be 40.
    void customerDuesCountEveryOpenInvoiceOfTheBranchLessAdvances()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        const QString when = day(kMarchFirst);
        QVERIFY(datedSale(QStringLiteral("S-WALK"), main, when, 80, 30));                           // walk-in: 50
        QVERIFY(datedSale(QStringLiteral("S-GONE"), main, when, 30, 0, QStringLiteral("C-GONE")));  // deleted: 30
        QVERIFY(datedSale(QStringLiteral("S-ADV"), main, when, 40, 0, QStringLiteral("C-ADV")));    // advance 100
        QVERIFY(datedSale(QStringLiteral("S-PAID"), main, when, 60, 60, QStringLiteral("C-PAID")));
        QVERIFY(datedSale(QStringLiteral("S-NORTH"), north, when, 500, 0, QStringLiteral("C-OPEN")));
        QVERIFY(exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, branch_id, advance_amount) "
                                    "VALUES ('Q-1', 'C-ADV', ?, 100)"),
                     {main}));
        // C-OPEN owes an opening balance in the main branch and an invoice in the other, so the
        // same customer adds 20 to one view and 20 + 500 to the wider one.
        QVERIFY(exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                                    "opening_balance_paid) VALUES ('C-OPEN', ?, 25, 5)"),
                     {main}));
        auto f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        QVERIFY(f.customerDue);
        QCOMPARE(*f.customerDue, 100.0);

        // Only the other branch's invoice of 500 comes on top: 100 + 500 = 600.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        QCOMPARE(*f.customerDue, 600.0);
    }

    // Two reads are compared under each view: the count of open jobs, which leaves out delivered
    // ones, and the list of latest jobs, which keeps them.
    void jobSheetsKeepToTheBranchView()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        // The first of the five is delivered, so the branch has 4 open jobs while its list still
        // shows 5.
        for (int i = 1; i <= 5; ++i)
            QVERIFY(jobSheet(QStringLiteral("JOB-M%1").arg(i), main,
                             i == 1 ? QStringLiteral("Delivered") : QStringLiteral("Repairing")));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(jobSheet(QStringLiteral("JOB-N%1").arg(i), north, QStringLiteral("Received")));

        auto f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        QCOMPARE(f.openJobs.value_or(-1), 4);
        auto jobs = DashboardReads::latestJobs();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 5);
        QCOMPARE(jobs->first().jobId, QStringLiteral("JOB-M5"));
        for (const auto& job : std::as_const(*jobs))
            QVERIFY(job.jobId.startsWith(QLatin1String("JOB-M")));

        // Open jobs are now 4 + 3 = 7. The list stops at 6, newest first, so the eight jobs come
        // out as N3, N2, N1, M5, M4, M3, and M2 and M1 fall off the end.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(DashboardReads::readPeriod(kMarchFirst, kMarchLast).openJobs.value_or(-1), 7);
        jobs = DashboardReads::latestJobs();
        QCOMPARE(jobs->size(), 6);
        QCOMPARE(jobs->first().jobId, QStringLiteral("JOB-N3"));
        QCOMPARE(jobs->last().jobId, QStringLiteral("JOB-M3"));
    }

    // The sales figures are read from sums kept per day, which triggers bring up to date with each
    // write to the invoices. The first half checks that the sums follow changes and deletions; the
    // second takes a trigger away, lets the sums drift, and checks that ensureSchema puts both
    // right.
    void keptDaySumsFollowEveryWriteAndAreRebuiltWhenATriggerIsMissing()
    {
        const int main = m_session.biz.mainBranch;
        const auto salesOf = [](const QDate& d) {
            const auto f = DashboardReads::readPeriod(d, d);
            return f.salesByDay ? DashboardReads::total(*f.salesByDay) : -1.0;
        };
        // Adds up the invoices themselves, as a yardstick apart from the kept sums. It has no
        // branch filter, which is fine here because this test writes sales in one branch only. The
        // first ten characters of sale_date are the day in ISO form.
        const auto rawSalesOf = [](const QDate& d) {
            return scalar(QStringLiteral("SELECT COALESCE(SUM(total),0) FROM sales WHERE substr(sale_date,1,10)=?"),
                          {d.toString(Qt::ISODate)})
                .toDouble();
        };
        const QDate second = kMarchFirst.addDays(1);
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(kMarchFirst), 100.1, 0));
        QVERIFY(datedSale(QStringLiteral("S-2"), main, day(kMarchFirst, "18:00:00"), 0.2, 0));
        QCOMPARE(salesOf(kMarchFirst), 100.3);
        // A total written down, a sale moved to the next day, a due discount, a deletion.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total=70.1 WHERE sale_id='S-1'")));
        // A move has to touch two days: the 0.2 leaves the first, which stays at 70.1, and arrives
        // on the second.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET sale_date=? WHERE sale_id='S-2'"), {day(second)}));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET due_discount=5 WHERE sale_id='S-1'")));
        QCOMPARE(salesOf(kMarchFirst), 70.1);
        QCOMPARE(salesOf(second), 0.2);
        // The due discount leaves the sales of the day alone and lowers only the net figure: 70.1
        // + 0.2 - 5 = 65.3.
        auto f = DashboardReads::readPeriod(kMarchFirst, second);
        QCOMPARE(DashboardReads::netSales(f), std::optional<double>(70.3 - 5));
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='S-2'")));
        QCOMPARE(salesOf(second), 0.0);
        QCOMPARE(salesOf(kMarchFirst), rawSalesOf(kMarchFirst));

        // A file whose trigger went missing (and whose sums drifted meanwhile) has them made
        // afresh when it opens.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sales_day_sums_insert")));
        // With the insert trigger gone this sale reaches no sum. The 0 read next shows that the
        // figure comes from the kept days, since the invoice of 40 is already in the table.
        QVERIFY(datedSale(QStringLiteral("S-3"), main, day(second), 40, 0));
        QCOMPARE(salesOf(second), 0.0);
        QSqlDatabase db = DatabaseManager::instance().database();
        // Finds the trigger missing, so it cannot rely on the sums and makes them again from the
        // invoices; the second day then reads 40.
        QVERIFY(DocumentDaySums::ensureSchema(db));
        QCOMPARE(salesOf(second), 40.0);
        QCOMPARE(salesOf(kMarchFirst), rawSalesOf(kMarchFirst));
        // Five triggers share this prefix, and the one dropped above must be back among them.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'trg_sales_day_sums_%'"))
                     .toInt(),
                 5);
    }

    // The sales invoices' totals of a period come from the kept days, and agree with the
    // invoices and their lines after every kind of write (the profit being each invoice's
    // total less its due discount, its tax and the cost of its lines): a price of
    // a product whose line has no cost, a payment, a sale moved, a line changed, a sale and a
    // product deleted.
    void keptInvoiceTotalsAgreeWithTheInvoices()
    {
        // The two products' purchase prices matter below: a line without a cost of its own is
        // costed at its product's price, so changing that price changes the profit of days long
        // past.
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, sku, name, purchase_price) VALUES ('K-1', 'K-1', 'Kettle', 6)")));
        const int kettle = scalar(QStringLiteral("SELECT MAX(id) FROM items")).toInt();
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, sku, name, purchase_price) VALUES ('T-1', 'T-1', 'Toaster', 4)")));
        const int toaster = scalar(QStringLiteral("SELECT MAX(id) FROM items")).toInt();
        // The unit price is worked out from the total, so qty must not be 0. An empty QVariant as
        // cost is stored as NULL, which makes the line fall back to its product's purchase price.
        const auto line = [](const char* sale, int item, double qty, double total, const QVariant& cost) {
            return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total, unit_cost) "
                                       "VALUES (?,?,?,?,?,?)"),
                        {QLatin1String(sale), item, qty, total / qty, total, cost});
        };
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(kMarchFirst), 100, 40));
        QVERIFY(line("S-1", kettle, 2, 30, 5.0));
        QVERIFY(line("S-1", toaster, 1, 70, QVariant()));
        QVERIFY(datedSale(QStringLiteral("S-2"), main, day(kMarchFirst.addDays(1)), 20, 20));
        QVERIFY(line("S-2", kettle, 1, 20, QVariant()));
        // The sale of 500 in the other branch must stay out of the count and the sums throughout;
        // the query on the invoices below filters by the main branch for the same reason.
        QVERIFY(datedSale(QStringLiteral("S-3"), m_session.biz.secondBranch, day(kMarchFirst), 500, 0));

        // Compares the kept totals with the same figures computed straight from the invoices and
        // lines, and prints both sets when they differ, so that a failing step can be traced
        // without a debugger.
        const auto agree = [&](const QString& step) {
            QString error;
            const auto kept = DashboardLists::invoiceTotals(kMarchFirst, kMarchLast, &error);
            if (!kept) {
                qWarning().noquote() << step << error;
                return false;
            }
            QSqlQuery raw(DatabaseManager::instance().database());
            // What is due is floored at 0 for each invoice before summing, so one overpaid sale
            // cannot hide what another still owes. Bonus units cost money too, hence qty plus
            // bonus_qty. The LEFT JOIN keeps lines whose product is gone, and the end date is
            // exclusive so that any time on 31 March falls inside.
            raw.prepare(QStringLiteral(
                "SELECT COUNT(*), COALESCE(SUM(s.total),0), COALESCE(SUM(s.paid),0), "
                "COALESCE(SUM(MAX(0,s.total-s.paid-COALESCE(s.due_discount,0))),0), "
                "COALESCE(SUM(s.total - COALESCE(s.due_discount,0) - COALESCE(s.tax,0) - COALESCE((SELECT "
                "SUM((sl.qty+COALESCE(sl.bonus_qty,0))*COALESCE(sl.unit_cost,i.purchase_price,0)) FROM sale_lines sl "
                "LEFT JOIN items i ON i.id=sl.item_id WHERE sl.sale_id=s.sale_id),0)),0) FROM sales s "
                "WHERE s.sale_date >= '2026-03-01' AND s.sale_date < '2026-04-01' AND s.branch_id = ?"));
            raw.addBindValue(main);
            if (!raw.exec() || !raw.next())
                return false;
            // qFuzzyCompare works relative to its operands and is of no use when one of them is 0,
            // which happens here once nothing is due. Adding 1 to both sides avoids that.
            const bool same = kept->count == raw.value(0).toInt() && qFuzzyCompare(1 + kept->total, 1 + raw.value(1).toDouble())
                && qFuzzyCompare(1 + kept->paid, 1 + raw.value(2).toDouble())
                && qFuzzyCompare(1 + kept->due, 1 + raw.value(3).toDouble())
                && qFuzzyCompare(1 + kept->profit, 1 + raw.value(4).toDouble());
            if (!same)
                qWarning().noquote() << step << "kept" << kept->count << kept->total << kept->paid << kept->due
                                     << kept->profit << "invoices" << raw.value(0) << raw.value(1) << raw.value(2)
                                     << raw.value(3) << raw.value(4);
            return same;
        };
        QVERIFY(agree(QStringLiteral("written")));
        // 100 - 10 - 4 on the first day, 20 - 6 on the second.
        QCOMPARE(DashboardLists::invoiceTotals(kMarchFirst, kMarchLast, nullptr)->profit, 100.0);
        // The steps build on each other, so their order matters. The profit goes from 100 to 94
        // (toaster at 10), stays through the payment and the move, then 82 (three kettles at 6),
        // 94 (at 2 each), 80 (S-2 in April), 89 (back, less a discount of 5) and 9 (S-1 deleted).
        // The kettle goes last, when the remaining line has a cost of its own.
        const QStringList steps = {
            QStringLiteral("UPDATE items SET purchase_price = 10 WHERE id = %1").arg(toaster),
            QStringLiteral("UPDATE sales SET paid = 100 WHERE sale_id = 'S-1'"),
            QStringLiteral("UPDATE sales SET sale_date = '2026-03-09 10:00:00' WHERE sale_id = 'S-2'"),
            QStringLiteral("UPDATE sale_lines SET qty = 3 WHERE sale_id = 'S-2'"),
            QStringLiteral("UPDATE sale_lines SET unit_cost = 2 WHERE sale_id = 'S-2'"),
            QStringLiteral("UPDATE sales SET sale_date = '2026-04-02 10:00:00' WHERE sale_id = 'S-2'"),
            QStringLiteral("UPDATE sales SET sale_date = '2026-03-02 10:00:00', due_discount = 5 WHERE sale_id = 'S-2'"),
            QStringLiteral("DELETE FROM sales WHERE sale_id = 'S-1'"),
            QStringLiteral("DELETE FROM items WHERE id = %1").arg(kettle),
        };
        for (const QString& step : steps) {
            QVERIFY2(exec(step), qPrintable(step));
            QVERIFY2(agree(step), qPrintable(step));
        }
        // A period's totals read its kept days, never the invoices.
        const QSqlDatabase db = DatabaseManager::instance().database();
        // The counter has to exist before the read, since it can only report on statements run
        // while it is there.
        StatementCounter counter(db);
        QVERIFY(DashboardLists::invoiceTotals(kMarchFirst, kMarchLast, nullptr));
        QVERIFY(counter.plans(db, QStringLiteral("FROM sales")).isEmpty());
        // What returns took back is in the kept days too: no return is read.
        QVERIFY(counter.plans(db, QStringLiteral("sale_returns")).isEmpty());
        // An empty plan passes the two checks above but fails this one, so it also proves that the
        // counter saw the read.
        QVERIFY2(counter.plans(db, QStringLiteral("FROM sale_day_sums")).contains(QLatin1String("PRIMARY KEY")),
                 qPrintable(counter.plans(db, QStringLiteral("FROM sale_day_sums"))));
    }

    // A line's cost reaches its sale's day by the day's whole key: searched by the branch
    // alone, each line visited every day the branch ever sold on (about 700 rows a line on a
    // file of a million sales). A file that holds the earlier wording of the line triggers has
    // them replaced when it opens, its sums kept as they are, and the figures stay right.
    void lineCostReachesItsDayByTheDaysKey()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        const QStringList lineTriggers = {QStringLiteral("trg_sale_lines_day_cost_insert"),
                                          QStringLiteral("trg_sale_lines_day_cost_delete"),
                                          QStringLiteral("trg_sale_lines_day_cost_update")};
        // Gives the trigger's text as SQLite keeps it, or an empty string when there is no such
        // trigger.
        const auto stored = [](const QString& name) {
            return scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?"), {name})
                .toString();
        };
        for (const QString& name : lineTriggers) {
            const QString sql = stored(name);
            const qsizetype begin = sql.indexOf(QLatin1String(" BEGIN "));
            QVERIFY2(begin > 0 && sql.endsWith(QLatin1String(" END")), qPrintable(sql));
            // Cuts out what stands between the two keywords: 7 characters for \" BEGIN \" and 4
            // for \" END\", together 11. With \"x BEGIN a; END\", begin is 1 and the size 14, so
            // mid(8, 2) gives \"a;\".
            QString body = sql.mid(begin + 7, sql.size() - begin - 11);
            // NEW and OLD mean something only inside a trigger. With placeholders in their stead,
            // each statement can be planned by itself.
            body.replace(QRegularExpression(QStringLiteral("\\b(NEW|OLD)\\.\\w+")), QStringLiteral("?"));
            // Splitting at semicolons holds as long as no trigger has one inside a quoted text.
            for (const QString& step : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QString plan = StatementCounter::plan(db, step.trimmed());
                // Both key columns must be in the search. A plan with branch_id alone would still
                // use the primary key, but walk through each day of the branch.
                QVERIFY2(plan.contains(QLatin1String("SEARCH sale_day_sums USING PRIMARY KEY (branch_id=? AND day=?)")),
                         qPrintable(name + QLatin1Char('\n') + plan));
            }
        }

        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, sku, name, purchase_price) VALUES ('K-1', 'K-1', 'Kettle', 6)")));
        const int kettle = scalar(QStringLiteral("SELECT MAX(id) FROM items")).toInt();
        // No unit_cost is given, so each line costs the kettle's purchase price: 6 a unit.
        const auto line = [kettle](const char* sale, double qty, double total) {
            return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total) "
                                       "VALUES (?,?,?,?,?)"),
                        {QLatin1String(sale), kettle, qty, total / qty, total});
        };
        const auto profit = [] {
            const auto kept = DashboardLists::invoiceTotals(kMarchFirst, kMarchLast, nullptr);
            return kept ? kept->profit : -1.0;
        };
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(kMarchFirst), 100, 100));
        QVERIFY(datedSale(QStringLiteral("S-2"), main, day(kMarchFirst.addDays(3)), 50, 50));
        QVERIFY(line("S-1", 2, 30));
        // Each invoice's total less its lines' cost: 100 - 12 and 50.
        QCOMPARE(profit(), 88.0 + 50.0);

        // The earlier wording, as files written before hold it.
        for (const QString& name : lineTriggers) {
            QString earlier = stored(name);
            // Makes sure there is something to replace. Otherwise the trigger would be put back
            // unchanged, and the checks after the reopening would prove nothing.
            QVERIFY(earlier.contains(QLatin1String("(branch_id, day) = (SELECT")));
            earlier.replace(QLatin1String("(branch_id, day) = (SELECT"), QLatin1String("(branch_id, day) IN (SELECT"));
            QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(name)));
            QVERIFY(exec(earlier));
        }
        {
            StatementCounter counter(db);
            // A counter that is not attached would report 0 for anything, and the check that the
            // table was not dropped would pass without meaning.
            QVERIFY(counter.isAttached());
            QVERIFY(DocumentDaySums::ensureSchema(db));
            // The older wording computes the same sums, only slower, so the three triggers are
            // replaced and the table is left standing.
            QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS sale_day_sums")), 0);
            QCOMPARE(counter.count(QStringLiteral("CREATE TRIGGER trg_sale_lines_day_cost_")), 3);
        }
        for (const QString& name : lineTriggers)
            QVERIFY2(stored(name).contains(QLatin1String("(branch_id, day) = (SELECT")), qPrintable(stored(name)));
        QCOMPARE(profit(), 138.0);
        // The replaced triggers keep the cost: a line added, one moved to another sale's
        // day, one deleted.
        QVERIFY(line("S-2", 1, 20));
        QCOMPARE(profit(), 138.0 - 6.0);
        // S-1's line of two kettles (12) goes to S-2: the first sale is back at 100 and the second
        // falls to 50 - 18 = 32. The total for the period stays at 132, as the cost only changes
        // days.
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET sale_id='S-2' WHERE sale_id='S-1'")));
        QCOMPARE(profit(), 100.0 + 50.0 - 18.0);
        QVERIFY(datedSale(QStringLiteral("S-3"), main, day(kMarchFirst.addDays(5)), 10, 10));
        QVERIFY(line("S-3", 1, 10));
        QCOMPARE(profit(), 132.0 + 10.0 - 6.0);
        // The line total of 30 picks out the line that came from S-1, not the one of 20 written
        // for S-2. Its cost of 12 comes back: 136 + 12 = 148.
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_lines WHERE sale_id='S-2' AND line_total=30")));
        QCOMPARE(profit(), 136.0 + 12.0);
        // Another wording (not one of the same figures) still has the sums made afresh.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sale_lines_day_cost_insert")));
        // Same name, but a body that does nothing. A trigger that merely exists is not enough: its
        // text is compared, and since sums kept under this one could be wrong, they are made
        // again.
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER trg_sale_lines_day_cost_insert AFTER INSERT ON sale_lines "
                                    "BEGIN SELECT 1; END")));
        StatementCounter counter(db);
        QVERIFY(DocumentDaySums::ensureSchema(db));
        QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS sale_day_sums")), 1);
        QCOMPARE(profit(), 148.0);
    }

    // A sale's cost of goods and what its returns took off reach its day whether they are
    // written before the sale or after it, on a day no sale had yet; a file holding the
    // sale's insert trigger of before (its lines' and returns' cost in one trigger with the
    // sale's own figures) has it replaced when it opens, its sums kept as they are.
    void aSaleAfterItsReturnCarriesItsCostToANewDay()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, sku, name, purchase_price) VALUES ('K-1', 'K-1', 'Kettle', 6)")));
        const int kettle = scalar(QStringLiteral("SELECT MAX(id) FROM items")).toInt();
        // Cost of goods, amount taken back and number of sales on one day, the first two in
        // millionths: 12000000/15000000/1 is a cost of 12, returns of 15 and one sale. A day with
        // no row gives an empty string.
        const auto keptDay = [main](const QDate& d) {
            return scalar(QStringLiteral("SELECT cogs_micro || '/' || returned_micro || '/' || doc_count FROM sale_day_sums "
                                         "WHERE branch_id=? AND day=?"),
                          {main, d.toString(Qt::ISODate)})
                .toString();
        };
        // Writes a return and its single line; the line is tried only if the return went in. The
        // return is always dated 20 March, while the sales lie in February, so a figure found on
        // the sale's day got there through the sale and not through the return's own date.
        const auto returned = [&](const char* ret, const char* sale, double lowered, double qty, double cost) {
            return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                                       "total_amount, sale_total_lowered) VALUES (?, ?, ?, '2026-03-20', ?, ?)"),
                        {QLatin1String(ret), QLatin1String(sale), main, lowered, lowered})
                && exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, "
                                       "return_amount, unit_cost) VALUES (?, ?, 'Kettle', ?, ?, ?)"),
                        {QLatin1String(ret), kettle, qty, lowered, cost});
        };
        const auto line = [kettle](const char* sale, double qty, double total) {
            return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total) "
                                       "VALUES (?,?,?,?,?)"),
                        {QLatin1String(sale), kettle, qty, total / qty, total});
        };
        // Days before the other tests' (whose checks look at the latest kept days).
        const QDate first = kMarchFirst.addDays(-20);
        const QDate second = kMarchFirst.addDays(-18);
        // The return arrives first, its sale after it, then the sale's line.
        QVERIFY(returned("R-1", "S-1", 15, 1, 6));
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(first), 45, 45));
        // The sale has no lines yet, so its cost is 0 less the one returned kettle at 6, which is
        // below zero for now. The three kettles written next add 18 and bring it to 12.
        QCOMPARE(keptDay(first), QStringLiteral("-6000000/15000000/1"));
        QVERIFY(line("S-1", 3, 45));
        QCOMPARE(keptDay(first), QStringLiteral("12000000/15000000/1"));
        // A sale with neither yet.
        QVERIFY(datedSale(QStringLiteral("S-2"), main, day(first, "18:00:00"), 10, 10));
        // Only the count moves. A second sale on the day must not pick up the lines or returns of
        // the first.
        QCOMPARE(keptDay(first), QStringLiteral("12000000/15000000/2"));

        // The trigger of before, as files written before hold it.
        const QString insert = QStringLiteral("trg_sales_day_sums_insert");
        const QString docs = QStringLiteral("trg_sales_day_sums_insert_docs");
        const auto stored = [](const QString& name) {
            return scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?"), {name})
                .toString();
        };
        const QString now = stored(insert);
        const QString cost = stored(docs);
        QVERIFY(!now.isEmpty() && !cost.isEmpty());
        QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(docs)));
        QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(insert)));
        QString before = now;
        // Takes off the closing \" END\" so that another statement can follow inside the same
        // trigger; the appended text brings its own.
        before.chop(4);
        // The cost of the sale's lines less that of its returned items, and what the returns took
        // off its total, are added to the row of the sale's branch and day. Each part is rounded
        // to whole millionths before it is summed, so the kept integers do not gather
        // floating-point error.
        before += QStringLiteral(" UPDATE sale_day_sums SET cogs_micro = cogs_micro + ((SELECT COALESCE(SUM(CAST(ROUND(((COALESCE(l.qty,0) + "
                                 "COALESCE(l.bonus_qty,0)) * COALESCE(l.unit_cost, (SELECT i.purchase_price FROM items i WHERE "
                                 "i.id = l.item_id), 0)) * 1000000) AS INTEGER)),0) FROM sale_lines l WHERE l.sale_id = "
                                 "NEW.sale_id) - (SELECT COALESCE(SUM(CAST(ROUND((COALESCE(ri.qty,0) * COALESCE(ri.unit_cost,0)) "
                                 "* 1000000) AS INTEGER)),0) FROM sale_returns r JOIN sale_return_items ri ON ri.return_invoice "
                                 "= r.return_invoice WHERE r.sale_invoice = NEW.sale_id AND r.branch_id = NEW.branch_id)), "
                                 "returned_micro = returned_micro + (SELECT COALESCE(SUM(CAST(ROUND((COALESCE(r.sale_total_lowered,0)) "
                                 "* 1000000) AS INTEGER)),0) FROM sale_returns r WHERE r.sale_invoice = NEW.sale_id AND "
                                 "r.branch_id = NEW.branch_id) WHERE (branch_id, day) = (COALESCE(NEW.branch_id,0), "
                                 "COALESCE(substr(NEW.sale_date,1,10),'')); END");
        QVERIFY(exec(before));
        // Written under the trigger of before: the same figures.
        QVERIFY(returned("R-3", "S-3", 5, 2, 1.5));
        QVERIFY(datedSale(QStringLiteral("S-3"), main, day(second), 20, 20));
        // Two returned units at 1.5 make -3, and the return lowered the sale by 5.
        QCOMPARE(keptDay(second), QStringLiteral("-3000000/5000000/1"));
        {
            StatementCounter counter(db);
            QVERIFY(counter.isAttached());
            QVERIFY(DocumentDaySums::ensureSchema(db));
            QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS sale_day_sums")), 0);
        }
        // Both triggers must have exactly the text they had before the swap: the one for the
        // sale's own figures without the added statement, and the one for the costs present again.
        QCOMPARE(stored(insert), now);
        QCOMPARE(stored(docs), cost);
        QCOMPARE(keptDay(first), QStringLiteral("12000000/15000000/2"));
        QCOMPARE(keptDay(second), QStringLiteral("-3000000/5000000/1"));
        QVERIFY(DocumentDaySums::sound(db));
        QVERIFY(returned("R-4", "S-4", 2, 1, 1));
        QVERIFY(datedSale(QStringLiteral("S-4"), main, day(second, "12:00:00"), 8, 8));
        // One more returned unit at 1 and 2 more taken off: -3 - 1 = -4 and 5 + 2 = 7. Had the old
        // insert trigger stayed beside the restored one, the return would count twice and give -5
        // and 9.
        QCOMPARE(keptDay(second), QStringLiteral("-4000000/7000000/2"));
    }

    // The check at each open reads the days it compares through the date index (an OR
    // around the range left SQLite scanning every invoice for each of them: seconds on a
    // file of a million sales), and still finds a kept day that is wrong.
    void theOpenCheckReadsItsDaysByTheDateIndex()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedSale(QStringLiteral("S-1"), main, day(kMarchFirst), 100, 100));
        QVERIFY(datedSale(QStringLiteral("S-2"), main, day(kMarchFirst.addDays(3)), 50, 20));
        // The line has its own cost, so the 2 x 4 = 8 does not hang on the price of any product.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total, unit_cost) "
                                    "VALUES ('S-2', 1, 2, 25, 50, 4)")));
        {
            StatementCounter counter(db);
            QVERIFY(counter.isAttached());
            QVERIFY(DocumentDaySums::ensureSchema(db));
            QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS sale_day_sums")), 0);
            // Two reads are looked at: the one for the sales' own figures and the one for the cost
            // of their lines. Each must enter through the range of dates.
            for (const char* read : {"FROM sales d WHERE", "FROM sale_lines l JOIN sales s"}) {
                const QString plan = counter.plans(db, QLatin1String(read));
                QVERIFY2(plan.contains(QLatin1String("USING INDEX idx_sales_date (sale_date>? AND sale_date<?)")),
                         qPrintable(QLatin1String(read) + QLatin1Char('\n') + plan));
                QVERIFY2(!plan.contains(QLatin1String("SCAN d")) && !plan.contains(QLatin1String("SCAN s")),
                         qPrintable(plan));
            }
        }
        // One millionth is the smallest step the kept cost can be off by, and it must be enough to
        // have the sums made again.
        QVERIFY(exec(QStringLiteral("UPDATE sale_day_sums SET cogs_micro = cogs_micro + 1 WHERE day = ?"),
                     {kMarchFirst.addDays(3).toString(Qt::ISODate)}));
        // A new counter, since the first ended with its block; its count of 1 therefore belongs to
        // this check alone.
        StatementCounter counter(db);
        QVERIFY(DocumentDaySums::ensureSchema(db));
        QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS sale_day_sums")), 1);
        // After the rebuild the profit is that of the invoices again: 100 + 50 - 8 = 142.
        QCOMPARE(DashboardLists::invoiceTotals(kMarchFirst, kMarchLast, nullptr)->profit, 100.0 + 50.0 - 8.0);
    }

    // One figure's table is taken away for the length of a read. That figure must come back
    // without a value, not as 0, while the others are read as usual.
    void aFigureThatCannotBeReadIsLeftEmpty()
    {
        QVERIFY(datedSale(QStringLiteral("S-1"), m_session.biz.mainBranch, day(kMarchFirst), 100, 100));
        QVERIFY(exec(QStringLiteral("ALTER TABLE purchase_returns RENAME TO purchase_returns_moved")));
        const auto f = DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        // The name is put back before anything is checked, because a failing QVERIFY leaves the
        // function at once and would leave the table renamed for the tests that follow.
        QVERIFY(exec(QStringLiteral("ALTER TABLE purchase_returns_moved RENAME TO purchase_returns")));
        QVERIFY(!f.purchaseReturns);
        QVERIFY(f.salesByDay);
        QCOMPARE(DashboardReads::total(*f.salesByDay), 100.0);
        QVERIFY(f.saleReturns);
    }

    // Looks at how SQLite runs the reads, not at the figures: the results would be the same with
    // full scans, only slower as the file grows.
    void figuresReadThroughTheirIndexes()
    {
        const QSqlDatabase db = DatabaseManager::instance().database();
        StatementCounter counter(db);
        QVERIFY(counter.isAttached());
        // The result is dropped on purpose; only the statements that the counter records are of
        // interest.
        DashboardReads::readPeriod(kMarchFirst, kMarchLast);
        // The period's sales and purchases come from the kept day sums, by branch and day;
        // the documents themselves are not read.
        for (const char* kept : {"FROM sale_day_sums", "FROM purchase_day_sums"}) {
            const QString plan = counter.plans(db, QLatin1String(kept));
            // The branch is fixed and the day is a range, so only the period's rows are visited.
            // An empty plan fails here too, which shows that the kept sums were really read.
            QVERIFY2(plan.contains(QLatin1String("PRIMARY KEY (branch_id=? AND day>? AND day<?)")), qPrintable(plan));
        }
        QVERIFY(counter.plans(db, QStringLiteral("FROM sales WHERE sale_date")).isEmpty());
        QVERIFY(counter.plans(db, QStringLiteral("FROM purchases WHERE purchase_date")).isEmpty());
        // The open jobs are counted off an index of the branch's jobs: the open jobs' own, or the
        // job list's (branch, status) index, which covers the count without reading a job.
        const QString jobPlan = counter.plans(db, QStringLiteral("FROM jobsheets"));
        QVERIFY2(jobPlan.contains(QLatin1String("idx_jobsheets_open"))
                     || jobPlan.contains(QLatin1String("COVERING INDEX idx_jobsheets_branch_status")),
                 qPrintable(jobPlan));
        // What the customers owe comes from the dues kept per branch and customer, not the invoices.
        const QString duePlan = counter.plans(db, QStringLiteral("FROM customer_due_sums"));
        // The search by branch alone is right here: the figure needs every customer of the branch.
        QVERIFY2(duePlan.contains(QLatin1String("SEARCH d USING PRIMARY KEY (branch_id=?)")), qPrintable(duePlan));
        QVERIFY(counter.plans(db, QStringLiteral("SUM(MAX(0, due))")).isEmpty());
    }

private:
    // Opened once in initTestCase, set back before each test by init, and given up in
    // cleanupTestCase.
    DashboardSession m_session;
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included in this same
// file, after the class.
ORVANE_TEST_GUILESS_MAIN(TestDashboardFigures)
#include "tst_dashboardfigures.moc"
