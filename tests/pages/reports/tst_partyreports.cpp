// The purchase, customer, supplier and account reports over one small trading month worked
// out by hand: statuses and dues after due discounts and returns, a refund counted once
// per return, the ledgers of one chosen party with what stood before the period, and the
// account movement and trial balance read from the kept sums; the customer due's count and
// totals from the open sales' sums kept per branch and day, through every write that moves a
// sale in or out of them, equal to the documents' own, and made afresh when found wrong.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/reports/opendueranking.h"
#include "data/reports/openduesums.h"
#include "data/reports/periodlistfill.h"
#include "data/reports/reportreads.h"
#include "pages/reports/reportcells.h"
#include "pages/shared/customerpicker.h"
#include "ui/uistyle.h"
#include "support/openingswatch.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

#include <tuple>

using namespace ReportsFixture;

namespace {

bool partyPurchase(const QString& id, int branch, const QVariant& supplier, const QString& date, double total,
                   double paid, double dueDiscount = 0)
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, subtotal, "
                               "discount, total, paid, due_discount, payment_method) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, 'Cash')"),
                {id, branch, supplier, date, total, total, paid, dueDiscount});
}

bool partyReturn(const QString& id, const QString& invoice, int branch, const QVariant& date, const QString& created,
                 double total, double refund)
{
    return exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, branch_id, "
                               "return_date, created_at, total_amount, refund_amount, reason) "
                               "VALUES (?, ?, 'Supplier A', ?, ?, ?, ?, ?, 'Damaged')"),
                {id, invoice, branch, date, created, total, refund});
}

bool posting(int account, int branch, const QString& time, const QString& type, double debit, double credit)
{
    return exec(QStringLiteral("INSERT INTO account_transactions (account_id, branch_id, transaction_time, type, debit, "
                               "credit) VALUES (?, ?, ?, ?, ?, ?)"),
                {account, branch, time, type, debit, credit});
}

// The customer due's count and totals as the period's open sales give them, each amount
// rounded to `decimals` first: "count|total|paid|open".
QString dueTotalsOfDocuments(const QString& from, const QString& end, const QString& filter, int decimals)
{
    const QString open = QStringLiteral("(COALESCE(sales.total,0) - COALESCE(sales.paid,0) - "
                                        "COALESCE(sales.due_discount,0))");
    QSqlQuery q(FixtureBasics::db());
    if (!ReportReads::run(q,
                          QStringLiteral("SELECT COUNT(*), TOTAL(ROUND(sales.total,%2)), TOTAL(ROUND(sales.paid,%2)), "
                                         "TOTAL(ROUND(%1,%2)) FROM sales WHERE sales.sale_date >= ? AND "
                                         "sales.sale_date < ? AND %1 > 0.01")
                                  .arg(open)
                                  .arg(decimals)
                              + filter,
                          {from, end})
        || !q.next())
        return QStringLiteral("failed");
    return QStringLiteral("%1|%2|%3|%4")
        .arg(q.value(0).toInt())
        .arg(q.value(1).toDouble(), 0, 'f', decimals)
        .arg(q.value(2).toDouble(), 0, 'f', decimals)
        .arg(q.value(3).toDouble(), 0, 'f', decimals);
}

QString dueTotalsKept(const QString& from, const QString& end, const QString& filter, int decimals)
{
    const auto kept = OpenDueSums::read(FixtureBasics::db(), from, end, filter, decimals);
    if (!kept)
        return QStringLiteral("not kept");
    return QStringLiteral("%1|%2|%3|%4")
        .arg(kept->count)
        .arg(kept->total, 0, 'f', decimals)
        .arg(kept->paid, 0, 'f', decimals)
        .arg(kept->open, 0, 'f', decimals);
}

} // namespace

class TestPartyReports : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    void show(ReportsWidget& page, const QString& key) { ReportsTestAccess::showMarch(page, key); }

    // The last row of a table: its totals.
    static QString total(const QTableWidget* t, int column) { return reportCell(t, t->rowCount() - 1, column); }

    void fillPurchases()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        QVERIFY(partyPurchase("P-1", main, "Supplier A", "2026-03-02 10:00:00", 1000, 400, 100)); // 500 open
        QVERIFY(partyPurchase("P-2", main, "Supplier A", "2026-03-20 10:00:00", 300, 300));       // paid
        QVERIFY(partyPurchase("P-3", main, QVariant(), "2026-03-21 10:00:00", 200, 0));           // no supplier
        QVERIFY(partyPurchase("P-4", main, "Supplier B", "2026-03-31 23:00:00", 50, 80));         // overpaid
        QVERIFY(partyPurchase("P-5", main, "Supplier A", "2026-04-01 00:00:00", 999, 0));         // after
        QVERIFY(partyPurchase("P-6", other, "Supplier A", "2026-03-10 10:00:00", 777, 0));        // other branch
        const int a = stockedItem(QStringLiteral("Cable"), 0);
        QVERIFY(a > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, bonus_qty, "
                                    "unit_cost, line_total) VALUES ('P-1', ?, 'Cable', 'C1', 8, 2, 100, 800), "
                                    "('P-2', ?, 'Cable', 'C1', 2, 0, 100, 200)"),
                     {a, a}));
        // two lines, 60 refunded once; R-2 has no return date and counts by its record day.
        QVERIFY(partyReturn("R-1", "P-1", main, "2026-03-05 10:00:00", "2026-03-05 10:00:00", 150, 60));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_return_items (return_invoice, item_name, qty, return_amount) "
                                    "VALUES ('R-1', 'Cable', 1, 100), ('R-1', 'Cable', 1, 50)")));
        QVERIFY(partyReturn("R-2", "P-1", main, QVariant(), "2026-03-06 10:00:00", 70, 0));
        QVERIFY(partyReturn("R-3", "P-1", main, "2026-02-01 10:00:00", "2026-02-01 10:00:00", 30, 0)); // before
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
        ReportsWidget::setTodayForTests(QDate(2026, 4, 10));
        for (const char* table : {"purchase_lines", "purchases", "purchase_return_items", "purchase_returns",
                                  "sale_lines", "suppliers"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void purchaseListsByHand()
    {
        fillPurchases();
        ReportsWidget page;
        show(page, QStringLiteral("purchase_report"));
        QTableWidget* t = page.reportTable(QStringLiteral("purchase_report"));
        QCOMPARE(t->rowCount(), 5); // four purchases and the totals
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("P-4"));
        QCOMPARE(reportCell(t, 0, 9), QStringLiteral("Paid"));
        QCOMPARE(reportCell(t, 1, 2), QString()); // no supplier name
        QCOMPARE(reportCell(t, 1, 9), QStringLiteral("Due"));
        QCOMPARE(reportCell(t, 3, 9), QStringLiteral("Partial"));
        // P-1's due: 1000 less 400 paid, 100 allowed and what its three returns sent back.
        QCOMPARE(reportCell(t, 3, 7), reportMoney(1000 - 400 - 100 - (150 + 70 + 30)));
        QCOMPARE(total(t, 5), reportMoney(1550));

        show(page, QStringLiteral("item_wise_purchase"));
        t = page.reportTable(QStringLiteral("item_wise_purchase"));
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Cable"));
        QCOMPARE(reportCell(t, 0, 4), QStringLiteral("10"));
        QCOMPARE(reportCell(t, 0, 5), QStringLiteral("2"));
        QCOMPARE(reportCell(t, 0, 8), reportMoney(1000));
        QCOMPARE(reportCell(t, 0, 9), reportMoney(100)); // bonus units do not lower the average
        QCOMPARE(total(t, 9), QString());      // an average does not add up

        // Each return once: R-1 on two lines with its refund on the first, R-2 by its record day.
        show(page, QStringLiteral("purchase_return"));
        t = page.reportTable(QStringLiteral("purchase_return"));
        QCOMPARE(t->rowCount(), 4);
        QCOMPARE(total(t, 6), reportMoney(220));
        QCOMPARE(total(t, 7), reportMoney(60));
        QStringList dates;
        for (int r = 0; r < 3; ++r)
            dates << reportCell(t, r, 0);
        QVERIFY(dates.contains(QString())); // R-2 has no return date to show
    }

    void supplierFiguresNetOfReturnsAndDiscounts()
    {
        fillPurchases();
        ReportsWidget page;
        show(page, QStringLiteral("supplier_wise_purchase"));
        QTableWidget* t = page.reportTable(QStringLiteral("supplier_wise_purchase"));
        QCOMPARE(t->rowCount(), 4);
        // Supplier A: 1300 bought, 400 + 300 paid, 100 forgiven, 220 returned in March.
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Supplier A"));
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("2"));
        QCOMPARE(reportCell(t, 0, 3), reportMoney(220));
        QCOMPARE(reportCell(t, 0, 4), reportMoney(1080));
        QCOMPARE(reportCell(t, 0, 6), reportMoney(280));
        QCOMPARE(reportCell(t, 1, 0), QStringLiteral("(Unknown)"));
        QCOMPARE(reportCell(t, 2, 6), reportMoney(0)); // overpaid: never a negative due

        show(page, QStringLiteral("supplier_summary"));
        t = page.reportTable(QStringLiteral("supplier_summary"));
        QCOMPARE(reportCell(t, 0, 5), reportMoney(280));
        QCOMPARE(reportCell(t, 2, 0), QStringLiteral("Supplier B"));
        QCOMPARE(reportCell(t, 2, 6), reportMoney(30)); // the overpayment is an advance

        // Returns of any date lower an invoice's due: P-1 owes 500 − 250 = 250.
        show(page, QStringLiteral("supplier_due"));
        t = page.reportTable(QStringLiteral("supplier_due"));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("P-1"));
        QCOMPARE(reportCell(t, 0, 5), reportMoney(250));
        QCOMPARE(reportCell(t, 0, 6), QStringLiteral("38")); // 38 days and 14 hours
        QCOMPARE(reportCell(t, 0, 7), QStringLiteral("Partial"));
        QCOMPARE(reportCell(t, 1, 7), QStringLiteral("Due"));
        QCOMPARE(total(t, 5), reportMoney(450));
        QCOMPARE(total(t, 6), QString()); // days do not add up
    }

    void customerDuesAfterDueDiscounts()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedSale("S-1", main, "2026-03-05 10:00:00", 500, 450));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET due_discount=50 WHERE sale_id='S-1'"))); // settled
        QVERIFY(datedSale("S-2", main, "2026-03-06 10:00:00", 300, 100));
        QVERIFY(datedSale("S-3", main, "2026-03-07 10:00:00", 250, 0));
        QVERIFY(datedSale("S-4", main, "2026-03-08 10:00:00", 100, 150));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name=NULL WHERE sale_id='S-3'")));
        ReportsWidget page;
        show(page, QStringLiteral("customer_due"));
        QTableWidget* t = page.reportTable(QStringLiteral("customer_due"));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("S-3"));
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("(Walk-in)"));
        QCOMPARE(reportCell(t, 0, 7), QStringLiteral("Due"));
        QCOMPARE(reportCell(t, 1, 4), reportMoney(200));
        QCOMPARE(reportCell(t, 1, 7), QStringLiteral("Partial"));
        QCOMPARE(total(t, 4), reportMoney(450));

        // Karim's repairs of the period: J-1 for 500, paid 300 of which 20 allowed off its due;
        // J-2 cancelled; J-3 for 50 paid 80. J-4 is of April.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-K', 'Karim', '017')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, status, estimated_cost, paid_amount, "
                                    "due_discount, job_date, branch_id) VALUES "
                                    "('J-1', 'C-K', 'Delivered', 500, 300, 20, '2026-03-09 10:00:00', ?), "
                                    "('J-2', 'C-K', 'Cancelled', 999, 0, 0, '2026-03-10 10:00:00', ?), "
                                    "('J-3', 'C-K', 'Received', 50, 80, 0, '2026-03-11 10:00:00', ?), "
                                    "('J-4', 'C-K', 'Received', 70, 0, 0, '2026-04-02 10:00:00', ?)"),
                     {main, main, main, main}));
        show(page, QStringLiteral("customer_summary"));
        t = page.reportTable(QStringLiteral("customer_summary"));
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Karim"));
        QCOMPARE(reportCell(t, 0, 1), reportMoney(900));
        QCOMPARE(reportCell(t, 0, 2), reportMoney(0));
        QCOMPARE(reportCell(t, 0, 3), reportMoney(480 + 50));
        QCOMPARE(reportCell(t, 0, 4), reportMoney(900 - 50 + 480 + 50)); // S-1's due discount off its revenue
        // J-1's paid total holds the 20 it was allowed: 280 of it is money, 200 is still owed.
        QCOMPARE(reportCell(t, 0, 5), reportMoney(450 + 100 + 150 + 280 + 80));
        QCOMPARE(reportCell(t, 0, 6), reportMoney(200 + 200)); // S-1 settled by its discount, S-4 overpaid
        QCOMPARE(reportCell(t, 0, 7), reportMoney(50 + 30));
        // The walk-in's S-3, owed whole.
        QCOMPARE(reportCell(t, 1, 0), QStringLiteral("(Walk-in)"));
        QCOMPARE(reportCell(t, 1, 6), reportMoney(250));
    }

    // Customer due is read a page at a time in the order of what is owed, its count and
    // totals apart: every page in turn, the pager's count and the totals row are what the
    // period's open sales read whole and written out give (largest due first, equal dues by
    // their row), for a month, a few days and a day, in one branch and in all.
    void customerDuePagesAreTheWholeRead_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<bool>("ranked");
        QTest::newRow("March, one branch") << QDate(2026, 3, 1) << QDate(2026, 3, 31) << false << true;
        QTest::newRow("March, all branches") << QDate(2026, 3, 1) << QDate(2026, 3, 31) << true << true;
        QTest::newRow("a few days, all branches") << QDate(2026, 3, 9) << QDate(2026, 3, 20) << true << true;
        QTest::newRow("a day, one branch") << QDate(2026, 3, 12) << QDate(2026, 3, 12) << false << true;
        QTest::newRow("no open sale") << QDate(2026, 2, 1) << QDate(2026, 2, 28) << false << true;
        // A large file gets its ranking after the window shows: the pages read without it.
        QTest::newRow("March, before the ranking is made") << QDate(2026, 3, 1) << QDate(2026, 3, 31) << false << false;
    }
    void customerDuePagesAreTheWholeRead()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(bool, allBranches);
        QFETCH(bool, ranked);
        if (!ranked)
            QVERIFY(exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(OpenDueRanking::kIndexName))));
        const auto madeAgain = qScopeGuard([] {
            QSqlDatabase db = FixtureBasics::db();
            OpenDueRanking::ensure(db);
        });
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        // 60 sales over March in two branches: dues that tie, part paid, settled by a due
        // discount, paid in full, overpaid, a walk-in, and dues of a cent and under.
        for (int i = 0; i < 60; ++i) {
            const QString day = QStringLiteral("2026-03-%1 %2:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                    .arg(8 + i % 12, 2, 10, QLatin1Char('0'));
            const double total = 100 + (i % 7) * 25.5;
            const double paid = i % 5 == 0 ? total : i % 3 == 0 ? 0 : (i % 4) * 10.25;
            QVERIFY(datedSale(QStringLiteral("CD-%1").arg(i), i % 4 == 0 ? other : main, day, total, paid));
        }
        QVERIFY(exec(QStringLiteral("UPDATE sales SET due_discount = total - paid WHERE sale_id IN ('CD-7', 'CD-11')")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = total + 5 WHERE sale_id = 'CD-13'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = total - 0.01 WHERE sale_id = 'CD-17'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = total - 0.02 WHERE sale_id = 'CD-19'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name = NULL WHERE sale_id IN ('CD-22', 'CD-23')")));
        QVERIFY(BranchContext::instance().setAllBranchesMode(allBranches));

        // The period's open sales read whole, as the page read them before it paged.
        DatabaseManager& dm = DatabaseManager::instance();
        const QString open = QStringLiteral("(COALESCE(sales.total,0) - COALESCE(sales.paid,0) - "
                                            "COALESCE(sales.due_discount,0))");
        const QString whole =
            QStringLiteral("SELECT COALESCE(sales.customer_name,'(Walk-in)'), sales.sale_id, sales.total, sales.paid, %1, "
                           "date(sales.sale_date), CAST(julianday(?) - julianday(sales.sale_date) AS INT), "
                           "CASE WHEN sales.paid > 0 THEN 'Partial' ELSE 'Due' END FROM sales "
                           "WHERE sales.sale_date >= ? AND sales.sale_date < ? AND %1 > 0.01 AND "
                           "(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009")
                .arg(open)
            + dm.branchFilterSql(QStringLiteral("sales")) + QStringLiteral(" ORDER BY 5 DESC, sales.id");
        const QList<ReportCells::Column> columns{ReportCells::text(),  ReportCells::text(),  ReportCells::money(),
                                                 ReportCells::money(), ReportCells::money(), ReportCells::text(),
                                                 ReportCells::count(false), ReportCells::text()};
        ReportCells::ValueRows expected;
        expected.values = ReportReads::allRows(FixtureBasics::db(), whole,
                                               {QStringLiteral("2026-04-10 00:00:00"), from.toString(Qt::ISODate),
                                                from.daysTo(to) >= 0 ? to.addDays(1).toString(Qt::ISODate) : QString()},
                                               8);
        expected.columns = columns;
        expected.format = ReportCells::Formatter::current();

        ReportsWidget page;
        const QString key = QStringLiteral("customer_due");
        ReportsTestAccess::showDays(page, key, from, to);
        BranchContext::instance().setAllBranchesMode(false);
        QTableWidget* t = page.reportTable(key);
        QLabel* label = page.pageLabels.value(key);
        // Paged: each page read alone, in the order of the open sales' index, never sorted.
        const auto statement = page.reportStates.value(key).statement;
        QVERIFY(statement);
        QSqlQuery plan(FixtureBasics::db());
        QVERIFY(ReportReads::run(plan,
                                 QStringLiteral("EXPLAIN QUERY PLAN SELECT %1 %2 %3 LIMIT 20")
                                     .arg(statement->cells.join(QLatin1Char(',')), statement->orderedFrom,
                                          statement->orderBy),
                                 statement->binds));
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        QCOMPARE(!steps.join(QLatin1Char(' ')).contains(QLatin1String("TEMP B-TREE")), ranked);
        const int rows = expected.size();
        if (rows == 0) {
            QCOMPARE(t->rowCount(), 0);
            QCOMPARE(label->text(), QStringLiteral("No rows for this period"));
            return;
        }
        QVERIFY2(rows > 20 || from == to || from.day() > 1, qPrintable(QString::number(rows)));
        const QStringList totals = expected.totals(8);
        QList<QStringList> shown;
        const int pages = (rows + 19) / 20;
        for (int p = 0; p < pages; ++p) {
            if (p > 0)
                page.goNextPage(key);
            QCOMPARE(label->text(), QStringLiteral("Showing %1–%2 of %3  •  Page %4 of %5")
                                        .arg(p * 20 + 1).arg(qMin(rows, p * 20 + 20)).arg(rows).arg(p + 1).arg(pages));
            // The totals row closes every page.
            QStringList last;
            for (int c = 0; c < 8; ++c)
                last << reportCell(t, t->rowCount() - 1, c);
            QCOMPARE(last, totals);
            for (int r = 0; r + 1 < t->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < 8; ++c)
                    cells << reportCell(t, r, c);
                shown << cells;
            }
        }
        QCOMPARE(shown, expected.texts());
        if (!ranked) {
            // The run after the window makes it.
            QSignalSpy ended(&PeriodListFill::instance(), &PeriodListFill::finished);
            PeriodListFill::instance().request();
            QVERIFY(ended.wait(60000));
            QVERIFY(OpenDueRanking::present(FixtureBasics::db()));
        }
    }

private:
    // Open sales over three months in two branches: dues with parts of a cent (each rounds
    // before it adds up), part paid, settled by a due discount, overpaid, a walk-in, a due of
    // a hair over a cent, a date stored another way and one that is no day.
    void fillDueShop()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        for (int i = 0; i < 48; ++i) {
            const QDate day = QDate(2025, 12, 20).addDays(i * 2 + i % 3);
            const QString when = day.toString(Qt::ISODate) + QStringLiteral(" %1:00:00").arg(8 + i % 12, 2, 10, QLatin1Char('0'));
            const double total = 100 + (i % 7) * 25.505 + (i % 3) * 0.0049;
            const double paid = i % 5 == 0 ? total : i % 3 == 0 ? 0 : (i % 4) * 10.125;
            QVERIFY(datedSale(QStringLiteral("OD-%1").arg(i), i % 4 == 0 ? other : main, when, total, paid));
        }
        QVERIFY(exec(QStringLiteral("UPDATE sales SET due_discount = total - paid WHERE sale_id = 'OD-7'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = total + 5 WHERE sale_id = 'OD-13'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = total - 0.01 WHERE sale_id = 'OD-17'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total = 100.5, paid = 100.49 WHERE sale_id = 'OD-19'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name = NULL WHERE sale_id = 'OD-22'")));
        QVERIFY(datedSale(QStringLiteral("OD-T"), main, QStringLiteral("2026-03-05T10:00"), 333.333, 0));
        QVERIFY(datedSale(QStringLiteral("OD-X"), main, QStringLiteral("05/03/2026"), 444, 0));
    }

    // The edits that move a sale in or out of the open ones, or to another day or branch.
    static QStringList dueEdit(const QString& edit, int other)
    {
        if (edit == QLatin1String("payment"))
            return {QStringLiteral("UPDATE sales SET paid = COALESCE(paid,0) + 40.125 WHERE sale_id IN ('OD-1','OD-9','OD-26')"),
                    QStringLiteral("UPDATE sales SET paid = total WHERE sale_id IN ('OD-3','OD-34')")};
        if (edit == QLatin1String("due discount"))
            return {QStringLiteral("UPDATE sales SET due_discount = total - paid WHERE sale_id IN ('OD-2','OD-33')"),
                    QStringLiteral("UPDATE sales SET due_discount = 12.505 WHERE sale_id IN ('OD-6','OD-38')")};
        if (edit == QLatin1String("return write-down"))
            // What a return takes off its sale's total and paid.
            return {QStringLiteral("UPDATE sales SET total = total - 30.25, paid = MAX(0, paid - 10) WHERE sale_id IN "
                                   "('OD-5','OD-11','OD-21','OD-27')"),
                    QStringLiteral("UPDATE sales SET total = 0, paid = 0 WHERE sale_id = 'OD-29'")};
        if (edit == QLatin1String("delete"))
            return {QStringLiteral("DELETE FROM sales WHERE sale_id IN ('OD-1','OD-14','OD-27','OD-T')")};
        if (edit == QLatin1String("moved"))
            return {QStringLiteral("UPDATE sales SET sale_date = '2026-02-27 10:00:00' WHERE sale_id IN ('OD-31','OD-39')"),
                    QStringLiteral("UPDATE sales SET branch_id = %1 WHERE sale_id IN ('OD-33','OD-35')").arg(other),
                    QStringLiteral("UPDATE sales SET sale_date = '2026-03-05' WHERE sale_id = 'OD-X'")};
        if (edit == QLatin1String("reopened"))
            return {QStringLiteral("UPDATE sales SET paid = 0, due_discount = 0 WHERE sale_id IN ('OD-5','OD-7','OD-13')")};
        return {};
    }

private slots:
    // The customer due's count and totals come from the open sales' day sums, and equal what
    // the period's open sales give, for whole months, a few days, a day, a year and a period
    // across years, in one branch and in all, after every kind of edit; the day the ages
    // count to changes none of them.
    void customerDueTotalsFromKeptDays_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("edit");
        const QList<std::tuple<const char*, QDate, QDate>> periods{
            {"March", QDate(2026, 3, 1), QDate(2026, 3, 31)},
            {"a few days", QDate(2026, 3, 5), QDate(2026, 3, 20)},
            {"a day", QDate(2026, 3, 5), QDate(2026, 3, 5)},
            {"the year", QDate(2026, 1, 1), QDate(2026, 12, 31)},
            {"across years", QDate(2025, 12, 21), QDate(2026, 2, 27)},
        };
        for (const char* edit : {"none", "payment", "due discount", "return write-down", "delete", "moved", "reopened"}) {
            for (const auto& [name, from, to] : periods) {
                for (bool all : {false, true})
                    QTest::addRow("%s, %s, %s", edit, name, all ? "all branches" : "one branch")
                        << from << to << all << QString::fromLatin1(edit);
            }
        }
    }
    void customerDueTotalsFromKeptDays()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(bool, allBranches);
        QFETCH(QString, edit);
        fillDueShop();
        for (const QString& sql : dueEdit(edit, m_session.biz.secondBranch))
            QVERIFY2(exec(sql), qPrintable(sql));
        QSqlDatabase db = FixtureBasics::db();
        QVERIFY(OpenDueSums::kept(db));
        QVERIFY(BranchContext::instance().setAllBranchesMode(allBranches));
        const auto single = qScopeGuard([] { BranchContext::instance().setAllBranchesMode(false); });
        DatabaseManager& dm = DatabaseManager::instance();
        const QString fromText = from.toString(Qt::ISODate);
        const QString end = to.addDays(1).toString(Qt::ISODate);
        const QString docFilter = dm.branchFilterSql(QStringLiteral("sales"));
        const QString keptFilter = dm.branchFilterSql(QStringLiteral("d"));
        // Both roundings the totals may be shown in.
        for (int decimals : {2, 3})
            QCOMPARE(dueTotalsKept(fromText, end, keptFilter, decimals),
                     dueTotalsOfDocuments(fromText, end, docFilter, decimals));
        const QStringList expected = dueTotalsOfDocuments(fromText, end, docFilter, 2).split(QLatin1Char('|'));
        QCOMPARE(expected.size(), 4);

        const QString key = QStringLiteral("customer_due");
        for (const QDate asOf : {QDate(2026, 4, 10), QDate(2025, 12, 1)}) {
            ReportsWidget::setTodayForTests(asOf);
            ReportsWidget page;
            ReportsTestAccess::showDays(page, key, from, to);
            // The page's own count and totals are the kept ones.
            const auto statement = page.reportStates.value(key).statement;
            QVERIFY(statement && statement->keptSummary);
            const auto kept = statement->keptSummary(db, 2);
            QVERIFY(kept);
            QCOMPARE(kept->rows, expected.at(0).toInt());
            QTableWidget* t = page.reportTable(key);
            QLabel* label = page.pageLabels.value(key);
            if (expected.at(0).toInt() == 0) {
                QCOMPARE(label->text(), QStringLiteral("No rows for this period"));
                continue;
            }
            QVERIFY2(label->text().contains(QStringLiteral(" of %1  •").arg(expected.at(0))), qPrintable(label->text()));
            QCOMPARE(reportCell(t, t->rowCount() - 1, 0), QStringLiteral("Total"));
            for (int c = 0; c < 3; ++c)
                QCOMPARE(reportCell(t, t->rowCount() - 1, 2 + c), reportMoney(expected.at(1 + c).toDouble()));
        }
        ReportsWidget::setTodayForTests(QDate(2026, 4, 10));
    }

    // The same through the program's own routines: sales posted part paid, a due collected
    // with a discount, a return that writes a sale down, a sale deleted.
    void customerDueTotalsThroughThePostings()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-7', 'Karim', '01711000007')")));
        const int kettle = stockedItem(QStringLiteral("Kettle"), 40);
        QVERIFY(kettle > 0);
        const QString march = QStringLiteral("2026-03-01");
        const QString april = QStringLiteral("2026-04-01");
        DatabaseManager& dm = DatabaseManager::instance();
        const auto agree = [&](const char* step) {
            for (bool all : {false, true}) {
                BranchContext::instance().setAllBranchesMode(all);
                for (int decimals : {2, 3}) {
                    const QString kept = dueTotalsKept(march, april, dm.branchFilterSql(QStringLiteral("d")), decimals);
                    const QString docs =
                        dueTotalsOfDocuments(march, april, dm.branchFilterSql(QStringLiteral("sales")), decimals);
                    if (kept != docs) {
                        qWarning().noquote() << step << all << decimals << kept << docs;
                        BranchContext::instance().setAllBranchesMode(false);
                        return false;
                    }
                }
            }
            BranchContext::instance().setAllBranchesMode(false);
            return true;
        };
        QString err;
        QStringList sales;
        for (int i = 0; i < 4; ++i) {
            QVariantMap h = header(3 * 60.25, QStringLiteral("C-7"));
            h.insert(QStringLiteral("sale_date"), QStringLiteral("2026-03-%1 10:00:00").arg(10 + i));
            h.insert(QStringLiteral("paid"), 20.125 * i);
            const QString id = dm.createSale(h, {line(kettle, 3, 60.25)}, &err);
            QVERIFY2(!id.isEmpty(), qPrintable(err));
            sales << id;
        }
        QVERIFY(agree("posted"));
        QCOMPARE(dueTotalsKept(march, april, dm.branchFilterSql(QStringLiteral("d")), 2).section(QLatin1Char('|'), 0, 0),
                 QStringLiteral("4"));
        QVERIFY2(dm.collectSaleDue(sales.at(1), 50, QStringLiteral("Cash"), &err, 10.5), qPrintable(err));
        QVERIFY(agree("collected"));
        // Settled whole by its collection and discount: out of the open sales.
        QVERIFY2(dm.collectSaleDue(sales.at(2), 140, QStringLiteral("Cash"), &err, 0.5), qPrintable(err));
        QVERIFY(agree("settled"));
        const QVariantMap back{{QStringLiteral("sale_invoice"), sales.at(3)},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("total_amount"), 60.25},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                               {QStringLiteral("account_id"), 0}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm.createSaleReturn(back, {returnLine(kettle, 1, 60.25)}, &err).isEmpty(), qPrintable(err));
        QVERIFY(agree("returned"));
        QVERIFY2(dm.deleteSale(sales.at(0), &err, true), qPrintable(err));
        QVERIFY(agree("deleted"));
        QCOMPARE(dueTotalsKept(march, april, dm.branchFilterSql(QStringLiteral("d")), 2).section(QLatin1Char('|'), 0, 0),
                 QStringLiteral("2"));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Day sums that disagree with the documents, a trigger gone, or a file that has none are
    // found when the file opens and filled in the background, the report reading the
    // documents meanwhile; a write between two months of a fill is counted once.
    void customerDueDaySumsAreMadeAfresh()
    {
        fillDueShop();
        QSqlDatabase db = FixtureBasics::db();
        const QString march = QStringLiteral("2026-03-01");
        const QString april = QStringLiteral("2026-04-01");
        const QString filter = DatabaseManager::instance().branchFilterSql(QStringLiteral("d"));
        const QString docFilter = DatabaseManager::instance().branchFilterSql(QStringLiteral("sales"));
        const auto agree = [&] {
            return dueTotalsKept(march, april, filter, 2) == dueTotalsOfDocuments(march, april, docFilter, 2)
                && dueTotalsKept(QStringLiteral("2025-01-01"), QStringLiteral("2027-01-01"), filter, 3)
                == dueTotalsOfDocuments(QStringLiteral("2025-01-01"), QStringLiteral("2027-01-01"), docFilter, 3);
        };
        const auto fillInBackground = [&] {
            QSignalSpy ended(&PeriodListFill::instance(), &PeriodListFill::finished);
            PeriodListFill::instance().request();
            return ended.wait(60000) && !OpenDueSums::fillPending(db);
        };
        const auto pageTotal = [&] {
            ReportsWidget page;
            ReportsTestAccess::showDays(page, QStringLiteral("customer_due"), QDate(2026, 3, 1), QDate(2026, 3, 31));
            QTableWidget* t = page.reportTable(QStringLiteral("customer_due"));
            return reportCell(t, t->rowCount() - 1, 4);
        };
        const QString shown = reportMoney(dueTotalsOfDocuments(march, april, docFilter, 2).section(QLatin1Char('|'), 3).toDouble());
        QVERIFY(OpenDueSums::kept(db));
        QVERIFY(agree());
        // Sums that agree are trusted at every open.
        for (int open = 0; open < 8; ++open) {
            QVERIFY(OpenDueSums::ensureSchema(db));
            QVERIFY(OpenDueSums::kept(db));
        }

        // Wrong figures: not read until filled afresh.
        QVERIFY(exec(QStringLiteral("UPDATE open_due_day_sums SET open_cents = open_cents + 100, open_mills = open_mills + 1000")));
        QVERIFY(OpenDueSums::ensureSchema(db));
        QVERIFY(!OpenDueSums::kept(db));
        QCOMPARE(dueTotalsKept(march, april, filter, 2), QStringLiteral("not kept"));
        QCOMPARE(pageTotal(), shown);
        QVERIFY(fillInBackground());
        QVERIFY(OpenDueSums::kept(db));
        QVERIFY(agree());
        QCOMPARE(pageTotal(), shown);

        // A trigger gone: the sums are not read, a write meanwhile is on the documents, and
        // the next open makes them again.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_ods_sales_update")));
        QVERIFY(!OpenDueSums::kept(db));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = 0 WHERE sale_id = 'OD-10'")));
        const QString afterWrite =
            reportMoney(dueTotalsOfDocuments(march, april, docFilter, 2).section(QLatin1Char('|'), 3).toDouble());
        QCOMPARE(pageTotal(), afterWrite);
        QVERIFY(OpenDueSums::ensureSchema(db));
        QVERIFY(OpenDueSums::fillPending(db));
        QVERIFY(fillInBackground());
        QVERIFY(agree());

        // A file from before the sums: none at all.
        QVERIFY(exec(QStringLiteral("DROP TABLE open_due_day_sums")));
        QVERIFY(!OpenDueSums::kept(db));
        QVERIFY(OpenDueSums::ensureSchema(db));
        QVERIFY(OpenDueSums::fillLeft(db) >= 4);
        QCOMPARE(pageTotal(), afterWrite);

        // Writes between two months of a fill, into a month filled and one still listed.
        QCOMPARE(OpenDueSums::fillNext(db), 1); // "05/03/2" sorts first
        QCOMPARE(OpenDueSums::fillNext(db), 1); // 2025-12
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid = 0 WHERE sale_id IN ('OD-0','OD-40')")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id IN ('OD-2','OD-30')")));
        QVERIFY(datedSale(QStringLiteral("OD-N1"), m_session.biz.mainBranch, QStringLiteral("2025-12-24 09:00:00"), 70.5, 0));
        QVERIFY(datedSale(QStringLiteral("OD-N2"), m_session.biz.mainBranch, QStringLiteral("2026-03-24 09:00:00"), 80.25, 1));
        QVERIFY(!OpenDueSums::kept(db));
        int step = 0;
        while ((step = OpenDueSums::fillNext(db)) > 0) {
        }
        QCOMPARE(step, 0);
        QVERIFY(OpenDueSums::kept(db));
        QVERIFY(agree());
        QVERIFY(OpenDueSums::ensureSchema(db));
        QVERIFY(OpenDueSums::kept(db));
        // Made afresh at once, the same.
        QVERIFY(OpenDueSums::rebuild(db));
        QVERIFY(agree());
    }

    void ledgerOfTheChosenParty()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-9', 'Nadia', '018')")));
        QVERIFY(datedSale("S-0", main, "2026-02-10 10:00:00", 400, 100, QStringLiteral("C-9")));
        QVERIFY(datedSale("S-1", main, "2026-03-05 10:00:00", 500, 200, QStringLiteral("C-9")));
        QVERIFY(datedSale("S-9", main, "2026-04-05 10:00:00", 800, 0, QStringLiteral("C-9")));
        ReportsWidget page;
        show(page, QStringLiteral("customer_ledger"));
        QTableWidget* t = page.reportTable(QStringLiteral("customer_ledger"));
        QCOMPARE(t->rowCount(), 0);
        QCOMPARE(page.pageLabels.value(QStringLiteral("customer_ledger"))->text(),
                 QStringLiteral("Choose a customer to see the ledger"));

        QComboBox* box = page.ledgerCustomerBox;
        QVERIFY(box);
        const int at = page.ledgerCustomerPicker->entryOf(QStringLiteral("C-9"));
        QVERIFY(at > 0);
        box->setCurrentIndex(at);
        emit box->activated(at);
        QVERIFY(t->rowCount() > 0);
        // What stood before March, then March's rows with their running balance.
        QCOMPARE(reportCell(t, 0, 2), QStringLiteral("Opening Balance"));
        QCOMPARE(reportCell(t, 0, 5), reportMoney(300));
        const QString last = reportCell(t, t->rowCount() - 1, 0) == QStringLiteral("Total")
            ? reportCell(t, t->rowCount() - 2, 5)
            : reportCell(t, t->rowCount() - 1, 5);
        QCOMPARE(last, reportMoney(600));
        for (int r = 0; r < t->rowCount(); ++r)
            QVERIFY(reportCell(t, r, 1) != QStringLiteral("S-9")); // after the period
        QCOMPARE(total(t, 5), QString()); // a balance does not add up
    }

    void supplierLedgerWithPaymentsAndReturns()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-1', 'Supplier A')")));
        QVERIFY(partyPurchase("P-0", main, "Supplier A", "2026-02-10 10:00:00", 500, 100));
        QVERIFY(partyPurchase("P-1", main, "Supplier A", "2026-03-02 10:00:00", 1000, 400, 100));
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET supplier_id='SUP-1'")));
        QVERIFY(partyReturn("R-1", "P-1", main, "2026-03-05 10:00:00", "2026-03-05 10:00:00", 150, 0));
        QVERIFY(exec(QStringLiteral("UPDATE purchase_returns SET supplier_id='SUP-1'")));
        ReportsWidget page;
        show(page, QStringLiteral("supplier_ledger"));
        QComboBox* box = page.ledgerSupplierBox;
        QVERIFY(box);
        const int at = box->findData(QStringLiteral("SUP-1"));
        QVERIFY(at > 0);
        box->setCurrentIndex(at);
        emit box->activated(at);
        QTableWidget* t = page.reportTable(QStringLiteral("supplier_ledger"));
        QCOMPARE(t->rowCount(), 4); // brought forward, the purchase, the return, the totals
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("Opening Balance"));
        QCOMPARE(reportCell(t, 0, 7), reportMoney(400));
        QCOMPARE(reportCell(t, 1, 1), QStringLiteral("P-1"));
        QCOMPARE(reportCell(t, 1, 2), reportMoney(1000));
        QCOMPARE(reportCell(t, 1, 3), reportMoney(500)); // paid, and the discount on its due
        QCOMPARE(reportCell(t, 1, 7), reportMoney(900));
        QCOMPARE(reportCell(t, 2, 4), reportMoney(150));
        QCOMPARE(reportCell(t, 2, 7), reportMoney(750));
        QCOMPARE(reportCell(t, 3, 7), QString());
    }

    void accountMovementFromKeptSums()
    {
        const int main = m_session.biz.mainBranch;
        const int cashAcc = account(QStringLiteral("Cash Box"), main);
        const int bank = account(QStringLiteral("Bank"), main);
        const int closed = account(QStringLiteral("Old"), main);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {closed}));
        QVERIFY(posting(cashAcc, main, "2026-01-01 09:00:00", "Opening Balance", 0, 1000));
        QVERIFY(posting(cashAcc, main, "2026-02-10 09:00:00", "Sale", 0, 200));
        QVERIFY(posting(cashAcc, main, "2026-03-01 00:00:00", "Sale", 0, 300));    // the From day: in the period
        QVERIFY(posting(cashAcc, main, "2026-03-05 09:00:00", "Expense", 50, 0));
        QVERIFY(posting(cashAcc, main, "2026-03-06 09:00:00", "Fund Transfer", 400, 0));
        QVERIFY(posting(bank, main, "2026-03-06 09:00:00", "Fund Transfer", 0, 400));
        QVERIFY(posting(bank, main, "2026-03-07 09:00:00", "Opening Balance", 0, 900)); // in the period: opening
        QVERIFY(posting(bank, main, "2026-04-02 09:00:00", "Opening Balance", 0, 5000)); // after: nowhere
        QVERIFY(posting(cashAcc, main, "2026-04-02 09:00:00", "Sale", 0, 7000));
        QVERIFY(posting(closed, main, "2026-03-02 09:00:00", "Sale", 0, 10));

        ReportsWidget page;
        show(page, QStringLiteral("payment_account"));
        QTableWidget* t = page.reportTable(QStringLiteral("payment_account"));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Bank"));
        QCOMPARE(reportCell(t, 0, 1), reportMoney(900));
        QCOMPARE(reportCell(t, 0, 2), reportMoney(0));
        QCOMPARE(reportCell(t, 0, 4), reportMoney(400));
        QCOMPARE(reportCell(t, 0, 6), reportMoney(1300));
        QCOMPARE(reportCell(t, 1, 0), QStringLiteral("Cash Box"));
        QCOMPARE(reportCell(t, 1, 1), reportMoney(1200)); // the opening posting once
        QCOMPARE(reportCell(t, 1, 2), reportMoney(300));
        QCOMPARE(reportCell(t, 1, 3), reportMoney(50));
        QCOMPARE(reportCell(t, 1, 5), reportMoney(400));
        QCOMPARE(reportCell(t, 1, 6), reportMoney(1050));
        QCOMPARE(total(t, 1), QString()); // balances do not add up
        QCOMPARE(total(t, 2), reportMoney(300));

        // Trial balance: debit less credit; 500 debit and 800 credit before the period open on
        // the credit side, the From day counts in the period.
        const int loan = account(QStringLiteral("Loan"), main);
        QVERIFY(posting(loan, main, "2026-02-01 09:00:00", "Loan", 500, 0));
        QVERIFY(posting(loan, main, "2026-02-02 09:00:00", "Loan", 0, 800));
        QVERIFY(posting(loan, main, "2026-03-01 00:00:00", "Loan", 200, 0));
        show(page, QStringLiteral("trial_balance"));
        t = page.reportTable(QStringLiteral("trial_balance"));
        int row = -1;
        for (int r = 0; r < t->rowCount(); ++r)
            if (reportCell(t, r, 0) == QStringLiteral("Loan"))
                row = r;
        QVERIFY(row >= 0);
        QCOMPARE(reportCell(t, row, 2), reportMoney(0));
        QCOMPARE(reportCell(t, row, 3), reportMoney(300));
        QCOMPARE(reportCell(t, row, 4), reportMoney(200));
        QCOMPARE(reportCell(t, row, 6), reportMoney(0));
        QCOMPARE(reportCell(t, row, 7), reportMoney(100));
        for (int r = 0; r < t->rowCount(); ++r)
            QVERIFY(reportCell(t, r, 0) != QStringLiteral("Old"));
    }
};

ORVANE_TEST_MAIN(TestPartyReports)
#include "tst_partyreports.moc"
