// The period statements over one small trading month worked out by hand: profit and loss,
// the sales, purchase and payment summaries, the expense categories and the daily cash
// movement, each within the branch and the period, and the right to see costs.

#include "reportsfixture.h"
#include "data/money/accountchart.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/repairs/repairjobs.h"
#include "data/reports/statementreads.h"
#include "companion/mobilebridge.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

bool tradingSale(const QString& id, int branch, const QString& date, double total, double discount, double paid,
                 double dueDiscount, const QVariant& method)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, discount, "
                               "total, paid, due_discount, payment_method) VALUES (?, ?, 'Karim', ?, ?, ?, ?, ?, ?, ?)"),
                {id, branch, date, total + discount, discount, total, paid, dueDiscount, method});
}

bool tradingExpense(const QVariant& category, double amount, const QString& date, int branch, const QVariant& method)
{
    return exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, branch_id, payment_method) "
                               "VALUES ('x', ?, ?, ?, ?, ?)"),
                {category, amount, date, branch, method});
}

} // namespace

class TestStatements : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    void show(ReportsWidget& page, const QString& key) { ReportsTestAccess::showMarch(page, key); }

    QString card(const ReportsWidget& page, const char* key) const
    {
        const QLabel* l = page.summaryLabels.value(QString::fromLatin1(key));
        return l ? l->text() : QStringLiteral("(none)");
    }

    QString line(const ReportsWidget& page, const char* key) const
    {
        const QLabel* l = page.plLabels.value(QString::fromLatin1(key));
        return l ? l->text() : QStringLiteral("(none)");
    }

    // March 2026 of the main branch, with a document on each side of the period and one in
    // the other branch.
    void fillMonth()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        const int a = stockedItem(QStringLiteral("Adapter"), 10, {}, 50);
        const int b = stockedItem(QStringLiteral("Battery"), 5, {}, 20);
        QVERIFY(a > 0 && b > 0);
        // S-1: 500 after a 20 discount (its line 520 before it), 450 paid in cash and 50
        // forgiven when its due was taken.
        QVERIFY(tradingSale("S-1", main, "2026-03-05 10:00:00", 500, 20, 450, 50, "CASH"));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, bonus_qty, unit_cost, "
                                    "line_total) VALUES ('S-1', ?, 'Adapter', 2, 1, 10, 520)"),
                     {a})); // (2 + 1) * 10
        QVERIFY(tradingSale("S-2", main, "2026-03-31 23:00:00", 300, 0, 100, 0, "Card"));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, bonus_qty, unit_cost, "
                                    "line_total) VALUES ('S-2', ?, 'Battery', 3, 0, NULL, 300)"),
                     {b})); // 3 * 20, the item's price
        QVERIFY(tradingSale("S-5", main, "2026-03-05 12:00:00", 200, 0, 0, 0, QVariant()));
        QVERIFY(tradingSale("S-6", main, "2026-03-10 10:00:00", 100, 0, 150, 0, "cash"));
        QVERIFY(tradingSale("S-3", main, "2026-04-01 00:00:00", 999, 0, 999, 0, "Cash"));
        QVERIFY(tradingSale("S-4", other, "2026-03-10 10:00:00", 777, 0, 777, 0, "Cash"));

        QVERIFY(jobSheet(QStringLiteral("J-1"), main, QStringLiteral("Delivered"), QStringLiteral("2026-03-10 09:00:00")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET estimated_cost=400, paid_amount=300, due_discount=20 "
                                    "WHERE job_id='J-1'")));
        QVERIFY(jobSheet(QStringLiteral("J-2"), main, QStringLiteral("Cancelled"), QStringLiteral("2026-03-20 09:00:00")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET estimated_cost=1000, paid_amount=100 WHERE job_id='J-2'")));
        QVERIFY(jobSheet(QStringLiteral("J-3"), main, QStringLiteral("x"), QStringLiteral("2026-03-10 11:00:00")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET status=NULL, estimated_cost=100 WHERE job_id='J-3'")));

        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, total, "
                                    "discount, paid, due_discount) VALUES ('P-1', ?, 'Supplier A', '2026-03-02', 1000, "
                                    "10, 600, 40)"),
                     {main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, total, "
                                    "paid) VALUES ('P-2', ?, 'Supplier A', '2026-03-02', 5000, 0)"),
                     {other}));

        QVERIFY(tradingExpense("Current Bill", 120, "2026-03-15", main, "Cash"));
        QVERIFY(tradingExpense("Wages", 300, "2026-03-05", main, "Cash"));
        QVERIFY(tradingExpense(QVariant(), 50, "2026-03-31", main, QVariant()));
        QVERIFY(tradingExpense("Fuel", 30, "2026-03-10", main, "Card"));
        QVERIFY(tradingExpense("Cabinet Repair", 20, "2026-03-12", main, "cash"));
        QVERIFY(tradingExpense("Rent", 999, "2026-03-15", other, "Cash"));
        QVERIFY(tradingExpense("Rent", 888, "2026-02-28", main, "Cash"));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetWithoutTrading(m_session);
        QVERIFY(exec(QStringLiteral("DELETE FROM mfg_productions")));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // A till opened today: its opening balance is what the day opened with, and only the
    // money of the day is the day's cash in and out.
    void cashReportOpensWithTheTillsOpeningBalance()
    {
        QString err;
        const int till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Cash box")},
                                                      {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                      {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                                     0, &err);
        QVERIFY2(till > 0, qPrintable(err));
        const auto post = [&](double amount, bool in, const char* type, const char* ref) {
            return dm().linkPaymentToAccount(till, amount, in, QLatin1String(type), QStringLiteral("x"),
                                             QStringLiteral("Cash"), QLatin1String(ref), QString(), &err,
                                             QDate::currentDate().toString(Qt::ISODate));
        };
        QVERIFY2(post(1000, true, "Opening Balance", "OPEN-BOX"), qPrintable(err));
        QVERIFY2(post(300, true, "Sell", "S-1"), qPrintable(err));
        QVERIFY2(post(50, false, "Expense", "E-1"), qPrintable(err));
        ReportsWidget page;
        ReportsTestAccess::showDays(page, QStringLiteral("cash_report"), QDate::currentDate(), QDate::currentDate());
        const QList<QStringList> rows = page.reportStates.value(QStringLiteral("cash_report")).rows;
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first(), (QStringList{QDate::currentDate().toString(Qt::ISODate), reportMoney(1000),
                                            reportMoney(300), reportMoney(50), reportMoney(1250)}));
    }

    void profitAndLossByHand()
    {
        fillMonth();
        // Runs of March: the labour of the completed one in the branch is off the costs, not
        // that of a Draft, another branch's or one of April.
        const auto run = [](const char* no, int branch, const char* day, const char* status) {
            return exec(QStringLiteral("INSERT INTO mfg_productions (production_no, production_date, status, labour_cost, "
                                       "branch_id) VALUES (?, ?, ?, 100, ?)"),
                        {QLatin1String(no), QLatin1String(day), QLatin1String(status), branch});
        };
        QVERIFY(run("PRD-1", m_session.biz.mainBranch, "2026-03-20", "Completed"));
        QVERIFY(run("PRD-2", m_session.biz.mainBranch, "2026-03-21", "Draft"));
        QVERIFY(run("PRD-3", m_session.biz.secondBranch, "2026-03-21", "Completed"));
        QVERIFY(run("PRD-4", m_session.biz.mainBranch, "2026-04-01", "Completed"));
        ReportsWidget page;
        show(page, QStringLiteral("profit_loss"));
        // 1100 of sales less the 50 forgiven; repairs 400 - 20 and the job without a status.
        QCOMPARE(line(page, "pl_sales_rev"), reportMoney(1050));
        QCOMPARE(line(page, "pl_repair_rev"), reportMoney(480));
        QCOMPARE(line(page, "pl_other_inc"), reportMoney(40));
        QCOMPARE(line(page, "pl_total_rev"), reportMoney(1570));
        QCOMPARE(line(page, "pl_cogs"), reportMoney(90));
        QCOMPARE(line(page, "pl_parts"), reportMoney(0));
        QCOMPARE(line(page, "pl_total_direct"), reportMoney(90));
        QCOMPARE(line(page, "pl_gross"), reportMoney(1480));
        QCOMPARE(line(page, "pl_gross_m"), QStringLiteral("94.3 %"));
        QCOMPARE(line(page, "pl_rent"), reportMoney(120));      // "Current Bill"
        QCOMPARE(line(page, "pl_salary"), reportMoney(300));    // "Wages"
        QCOMPARE(line(page, "pl_internet_exp"), reportMoney(20)); // "Cabinet Repair"
        QCOMPARE(line(page, "pl_trans"), reportMoney(30));
        QCOMPARE(line(page, "pl_office"), reportMoney(50));     // no category
        QCOMPARE(line(page, "pl_elec"), reportMoney(0));
        QCOMPARE(line(page, "pl_mfg_labour"), reportMoney(-100));
        QCOMPARE(line(page, "pl_opex"), reportMoney(420));
        QCOMPARE(line(page, "pl_net"), reportMoney(1060));
        QCOMPARE(line(page, "pl_net_m"), QStringLiteral("67.5 %"));

        // The sales summary's Net Sales is the statement's Sales.
        show(page, QStringLiteral("sales_summary"));
        QCOMPARE(card(page, "ss_net_sales"), reportMoney(1050));
    }

    // A job of 1,000, its due collected as the job sheet takes it: 900 in cash and 100 let
    // go. 900 came in: the Payment Summary's repair collection and the Business Summary's
    // collection say 900, and the discount is where the statements show discounts, off the
    // repair revenue (1,000 less 100).
    void aJobsCollectionDiscountIsNoMoneyTaken()
    {
        QVERIFY(jobSheet(QStringLiteral("J-9"), m_session.biz.mainBranch, QStringLiteral("Delivered")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET estimated_cost=1000 WHERE job_id='J-9'")));
        QString err;
        const int till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Cash box")},
                                                      {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                      {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                                     0, &err);
        QVERIFY2(till > 0, qPrintable(err));
        QVERIFY2(RepairJobs::collectJobPayment(QStringLiteral("J-9"), 900, QStringLiteral("Cash"), till, &err, 100,
                                               QStringLiteral("2026-03-11")),
                 qPrintable(err));
        QCOMPARE(dm().getAccountBalance(till), 900.0);

        ReportsWidget page;
        show(page, QStringLiteral("payment_summary"));
        QCOMPARE(card(page, "pay_repair_col"), reportMoney(900));
        QCOMPARE(card(page, "pay_money_in"), reportMoney(900));
        show(page, QStringLiteral("profit_loss"));
        QCOMPARE(line(page, "pl_repair_rev"), reportMoney(900));
        show(page, QStringLiteral("business_summary"));
        QCOMPARE(page.bsTotalCollection->text(), reportMoney(900));
        QCOMPARE(page.bsRepairIncome->text(), reportMoney(900));
    }

    void anEmptyPeriodShowsZeros()
    {
        ReportsWidget page;
        show(page, QStringLiteral("profit_loss"));
        QCOMPARE(line(page, "pl_net"), reportMoney(0));
        QCOMPARE(line(page, "pl_gross_m"), QStringLiteral("0.0 %"));
        show(page, QStringLiteral("sales_summary"));
        QCOMPARE(card(page, "ss_total_invoices"), QStringLiteral("0"));
        QCOMPARE(card(page, "ss_gross_sales"), reportMoney(0));
    }

    void expenseBuckets_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("bucket");
        QTest::newRow("current bill") << "Current Bill" << int(StatementReads::Rent);
        QTest::newRow("wages") << "Wages" << int(StatementReads::Salary);
        QTest::newRow("electricity") << "ELECTRICITY" << int(StatementReads::Electricity);
        QTest::newRow("cabinet") << "Cabinet Repair" << int(StatementReads::Internet);
        QTest::newRow("uploads") << "Uploads" << int(StatementReads::Marketing);
        QTest::newRow("fuel") << "Fuel" << int(StatementReads::Transport);
        QTest::newRow("empty") << "" << int(StatementReads::OfficeOther);
        QTest::newRow("tea") << "Tea" << int(StatementReads::OfficeOther);
    }
    void expenseBuckets()
    {
        QFETCH(QString, category);
        QFETCH(int, bucket);
        QCOMPARE(int(StatementReads::expenseBucket(category)), bucket);
    }

    void salesAndPurchaseSummariesByHand()
    {
        fillMonth();
        ReportsWidget page;
        show(page, QStringLiteral("sales_summary"));
        QCOMPARE(card(page, "ss_gross_sales"), reportMoney(1100 + 20)); // before S-1's invoice discount
        QCOMPARE(card(page, "ss_discount"), reportMoney(70));
        QCOMPARE(card(page, "ss_cogs"), reportMoney(90));
        QCOMPARE(card(page, "ss_gross_profit"), reportMoney(960));
        QCOMPARE(card(page, "ss_total_invoices"), QStringLiteral("4"));
        // Nothing owed on the overpaid one, nor on S-1 (settled by its due discount).
        QCOMPARE(card(page, "ss_paid_inv"), QStringLiteral("2"));
        QCOMPARE(card(page, "ss_partial_inv"), QStringLiteral("1"));
        QCOMPARE(card(page, "ss_due_inv"), QStringLiteral("1"));
        QCOMPARE(card(page, "ss_sales_return"), reportMoney(0));
        QCOMPARE(card(page, "ss_comparison"), QStringLiteral("Period Comparison will appear after refresh."));

        show(page, QStringLiteral("purchase_summary"));
        QCOMPARE(card(page, "ps_gross"), reportMoney(1000));
        QCOMPARE(card(page, "ps_net"), reportMoney(1000));
        QCOMPARE(card(page, "ps_discount"), reportMoney(50));
        QCOMPARE(card(page, "ps_paid"), reportMoney(600));
        QCOMPARE(card(page, "ps_due"), reportMoney(1000 - 600 - 40)); // the due discount settled its part
        QCOMPARE(card(page, "ps_inv_count"), QStringLiteral("1"));
    }

    void paymentSummaryAndExpensesByHand()
    {
        fillMonth();
        ReportsWidget page;
        show(page, QStringLiteral("payment_summary"));
        // Money paid: a due discount is no money (it never was in "paid").
        QCOMPARE(card(page, "pay_sales_col"), reportMoney(450 + 100 + 150));
        // J-1's paid total of 300 holds the 20 let go when its due was taken: 280 came in. The
        // cancelled job's money counts.
        QCOMPARE(card(page, "pay_repair_col"), reportMoney(280 + 100));
        QCOMPARE(card(page, "pay_supp_pay"), reportMoney(600));
        QCOMPARE(card(page, "pay_exp_pay"), reportMoney(520));
        // The documents here moved no money: the net cash flow is the tills' and banks'
        // movement, which is none.
        QCOMPARE(card(page, "pay_money_in"), reportMoney(0));
        QCOMPARE(card(page, "pay_net"), reportMoney(0));

        show(page, QStringLiteral("expense_summary"));
        QTableWidget* t = page.reportTable(QStringLiteral("expense_summary"));
        QCOMPARE(t->rowCount(), 6);
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Wages"));
        QCOMPARE(reportCell(t, 2, 0), QStringLiteral("Other"));
        QCOMPARE(reportCell(t, 2, 1), reportMoney(50));
        QCOMPARE(reportCell(t, 5, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(t, 5, 1), reportMoney(520));
    }

    // The tills day by day from what stood in them before the first day: the cash accounts'
    // postings (a bank, another branch and a later day left out), so the closing is the
    // till's balance and the change over the period is what came in less what went out.
    void cashReportRunsItsBalance()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        const auto account = FixtureBasics::ledgerAccount;
        const auto post = FixtureBasics::salePosting;
        const int till = account("Till", "Cash", main);
        const int drawer = account("Drawer", "Cash", main);
        const int bank = account("City Bank", "Bank", main);
        const int away = account("Other Till", "Cash", other);
        QVERIFY(post(till, main, "2026-02-20 10:00:00", 0, 500)); // before the period
        QVERIFY(post(till, main, "2026-03-05 10:00:00", 0, 400));
        QVERIFY(post(drawer, main, "2026-03-05 18:00:00", 300, 0));
        QVERIFY(post(till, main, "2026-03-10 10:00:00", 0, 150));
        QVERIFY(post(till, main, "2026-03-12 10:00:00", 20, 0));
        QVERIFY(post(bank, main, "2026-03-15 10:00:00", 0, 999));
        QVERIFY(post(away, other, "2026-03-15 10:00:00", 0, 777));
        QVERIFY(post(till, main, "2026-04-02 10:00:00", 0, 888)); // after it
        ReportsWidget page;
        show(page, QStringLiteral("cash_report"));
        QTableWidget* t = page.reportTable(QStringLiteral("cash_report"));
        const QList<QStringList> expected = {
            {"2026-03-05", reportMoney(500), reportMoney(400), reportMoney(300), reportMoney(600)},
            {"2026-03-10", reportMoney(600), reportMoney(150), reportMoney(0), reportMoney(750)},
            {"2026-03-12", reportMoney(750), reportMoney(0), reportMoney(20), reportMoney(730)},
        };
        QCOMPARE(t->rowCount(), expected.size() + 1);
        for (int r = 0; r < expected.size(); ++r)
            for (int c = 0; c < 5; ++c)
                QCOMPARE(reportCell(t, r, c), expected.at(r).at(c));
        // Opening and closing balances do not add up over days.
        QCOMPARE(reportCell(t, 3, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(t, 3, 1), QString());
        QCOMPARE(reportCell(t, 3, 2), reportMoney(550));
        QCOMPARE(reportCell(t, 3, 3), reportMoney(320));
        QCOMPARE(reportCell(t, 3, 4), QString());
    }

    void moneyTablesByHand()
    {
        fillMonth();
        ReportsWidget page;
        show(page, QStringLiteral("expense_report"));
        QTableWidget* t = page.reportTable(QStringLiteral("expense_report"));
        QCOMPARE(t->rowCount(), 6);
        // Newest first; no category is "Other", no method "Cash".
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("2026-03-31"));
        QCOMPARE(reportCell(t, 0, 2), QStringLiteral("Other"));
        QCOMPARE(reportCell(t, 0, 4), reportMoney(50));
        QCOMPARE(reportCell(t, 0, 5), QStringLiteral("Cash"));
        QCOMPARE(reportCell(t, 4, 0), QStringLiteral("2026-03-05"));
        QCOMPARE(reportCell(t, 5, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(t, 5, 1), QString()); // an id does not add up
        QCOMPARE(reportCell(t, 5, 4), reportMoney(520));

        show(page, QStringLiteral("profit_analysis"));
        t = page.reportTable(QStringLiteral("profit_analysis"));
        QCOMPARE(t->rowCount(), 5);
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Adapter"));
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("2"));
        QCOMPARE(reportCell(t, 0, 3), reportMoney(30)); // the bonus unit costed too
        QCOMPARE(reportCell(t, 0, 4), reportMoney(470));
        QCOMPARE(reportCell(t, 0, 5), QStringLiteral("94.0%"));
        QCOMPARE(reportCell(t, 1, 3), reportMoney(60)); // no unit cost: the item's price
        // What no line carries: S-5 and S-6 have none (300); S-1's 50 allowed off its due.
        QCOMPARE(reportCell(t, 2, 0), QStringLiteral("Invoice discounts and charges"));
        QCOMPARE(reportCell(t, 2, 1), QString());
        QCOMPARE(reportCell(t, 2, 4), reportMoney(300));
        QCOMPARE(reportCell(t, 3, 0), QStringLiteral("Discounts allowed on dues"));
        QCOMPARE(reportCell(t, 3, 4), reportMoney(-50));
        // The sales summary's gross profit of the branch: 1,100 − 50 of net sales less 90.
        QCOMPARE(reportCell(t, 4, 2), reportMoney(1050));
        QCOMPARE(reportCell(t, 4, 4), reportMoney(960));
        QCOMPARE(reportCell(t, 4, 5), QString());

        show(page, QStringLiteral("payment_method"));
        t = page.reportTable(QStringLiteral("payment_method"));
        QCOMPARE(t->rowCount(), 5);
        QMap<QString, QString> received;
        for (int r = 0; r < 4; ++r)
            received.insert(reportCell(t, r, 0) + QLatin1Char('|') + reportCell(t, r, 1), reportCell(t, r, 3));
        // 450 paid and 50 forgiven: the forgiven part is no money taken.
        QCOMPARE(received.value(QStringLiteral("CASH|") + reportMoney(450)), reportMoney(450));
        QVERIFY(received.contains(QStringLiteral("Card|") + reportMoney(100)));
        QVERIFY(received.contains(QStringLiteral("Cash|") + reportMoney(0))); // no method
        QVERIFY(received.contains(QStringLiteral("cash|") + reportMoney(150)));
        QCOMPARE(reportCell(t, 4, 1), reportMoney(700));
    }

    // North's month so far, worked out by hand: a sale of 1,500 whose goods cost 700, and a
    // salary of 700 paid from North's till. The owner's statement: sales 1,500, cost 700,
    // salary 700, net 100. North's manager (reports and profit, no salary right, no loans
    // nor fixed assets) is not sent the salary, the loans nor the assets' maintenance: his
    // statement shows the sales and their cost, and a dash that says why for the salary,
    // the other income and every total made of them, on his device (which holds no slip)
    // as on the owner's file; the business summary, the payment summary and the cash
    // report the same. The companion's statement too.
    void aManagersStatementShowsOnlyWhatHisDeviceIsSent()
    {
        const int north = m_session.biz.secondBranch;
        BranchContext::instance().setAllBranchesMode(false);
        dm().setCurrentBranchId(north);
        BranchContext::instance().setCurrentBranch(north);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const int fan = stockedItem(QStringLiteral("Fan"), 5, {}, 700);
        QVERIFY(fan > 0);
        QVERIFY(tradingSale("N-1", north, today + QStringLiteral(" 09:00:00"), 1500, 0, 1500, 0, "Cash"));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, bonus_qty, unit_cost, "
                                    "line_total) VALUES ('N-1', ?, 'Fan', 1, 0, 700, 1500)"),
                     {fan}));
        QString err;
        const int till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("North Cash")},
                                                      {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                      {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                                     5000, &err);
        QVERIFY2(till > 0, qPrintable(err));
        HrEmployees::Terms terms;
        terms.department = QStringLiteral("Sales");
        terms.designation = QStringLiteral("Helper");
        terms.joiningDate = QStringLiteral("2024-01-01");
        terms.salary = 700;
        const HrEmployees::Outcome mina = HrEmployees::create(QStringLiteral("Mina"), QStringLiteral("01711000012"), terms);
        QVERIFY2(mina.ok, qPrintable(mina.text));
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        QVERIFY(HrPayroll::generate(month).ok);
        HrPayroll::Payment pay;
        pay.slipId = HrPayroll::slipFor(mina.employeeId, month).value(QStringLiteral("id")).toInt();
        pay.accountId = till;
        pay.method = QStringLiteral("Cash");
        QVERIFY2(HrPayroll::pay(pay).ok, "salary paid");

        const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        const auto statement = [&](QHash<QString, QString>* lines, QString* note) {
            ReportsWidget page;
            ReportsTestAccess::showDays(page, QStringLiteral("profit_loss"), monthStart, QDate::currentDate());
            for (const char* key : {"pl_sales_rev", "pl_cogs", "pl_other_inc", "pl_gross", "pl_salary", "pl_opex",
                                    "pl_net", "pl_net_m"})
                lines->insert(QLatin1String(key), line(page, key));
            const QLabel* shown = page.plLabels.value(QStringLiteral("pl_not_shown"));
            *note = shown && !shown->isHidden() ? shown->text() : QString();
            const QLabel* salary = page.plLabels.value(QStringLiteral("pl_salary"));
            lines->insert(QStringLiteral("salary tip"), salary ? salary->toolTip() : QString());
        };
        QHash<QString, QString> owner;
        QString note;
        statement(&owner, &note);
        QCOMPARE(owner.value("pl_sales_rev"), reportMoney(1500));
        QCOMPARE(owner.value("pl_cogs"), reportMoney(700));
        QCOMPARE(owner.value("pl_salary"), reportMoney(700));
        QCOMPARE(owner.value("pl_net"), reportMoney(100));
        QVERIFY(note.isEmpty());

        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("manager"), north);
        QVERIFY(RoleManager::instance().hasPermission(QStringLiteral("profit.view")));
        const QString dash = UiStyle::balanceNotShown();
        // On the owner's file, and as his device holds it: no slip, no salary posting.
        for (const bool slipsHere : {true, false}) {
            if (!slipsHere) {
                QVERIFY(exec(QStringLiteral("DELETE FROM hr_payroll")));
                QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE type LIKE '%Salary%'")));
            }
            QHash<QString, QString> manager;
            statement(&manager, &note);
            const QByteArray at = slipsHere ? "the owner's file" : "the manager's device";
            QVERIFY2(manager.value("pl_sales_rev") == reportMoney(1500), at);
            QVERIFY2(manager.value("pl_cogs") == reportMoney(700), at);
            for (const char* key : {"pl_salary", "pl_opex", "pl_net", "pl_net_m", "pl_other_inc", "pl_gross"})
                QVERIFY2(manager.value(QLatin1String(key)) == dash, at + ' ' + key + ' ' + manager.value(QLatin1String(key)).toUtf8());
            QCOMPARE(manager.value("salary tip"), UiStyle::figureNotShownTip());
            QVERIFY2(note.contains(QLatin1String("not available to your role")), qPrintable(note));

            ReportsWidget page;
            ReportsTestAccess::showDays(page, QStringLiteral("business_summary"), monthStart, QDate::currentDate());
            const ReportsTestAccess::SummaryCosts costs = ReportsTestAccess::summaryCosts(page);
            QCOMPARE(costs.netProfit, dash);
            QCOMPARE(costs.totalExpense, dash);
            ReportsTestAccess::showDays(page, QStringLiteral("payment_summary"), monthStart, QDate::currentDate());
            QCOMPARE(card(page, "pay_sales_col"), reportMoney(1500));
            QCOMPARE(card(page, "pay_exp_pay"), dash);
            QCOMPARE(card(page, "pay_money_out"), dash);
            ReportsTestAccess::showDays(page, QStringLiteral("cash_report"), monthStart, QDate::currentDate());
            QTableWidget* cash = page.reportTable(QStringLiteral("cash_report"));
            QVERIFY(cash && cash->rowCount() >= 1);
            QCOMPARE(reportCell(cash, 0, 1), dash);
            MobileBridge bridge;
            QHash<QString, QString> companion;
            for (const QVariant& m : bridge.reportData(QStringLiteral("profit_loss"), monthStart.toString(Qt::ISODate), today)
                                         .value(QStringLiteral("metrics"))
                                         .toList())
                companion.insert(m.toMap().value(QStringLiteral("label")).toString(),
                                 m.toMap().value(QStringLiteral("value")).toString());
            QCOMPARE(companion.value(QStringLiteral("Salary")), QStringLiteral("\u2014"));
            QCOMPARE(companion.value(QStringLiteral("Net Profit")), QStringLiteral("\u2014"));
            for (const QVariant& m : bridge.reportData(QStringLiteral("business_summary"), monthStart.toString(Qt::ISODate), today)
                                         .value(QStringLiteral("metrics"))
                                         .toList())
                if (m.toMap().value(QStringLiteral("label")).toString() == QLatin1String("Net Profit"))
                    QCOMPARE(m.toMap().value(QStringLiteral("value")).toString(), QStringLiteral("\u2014"));
        }
    }

    void costsNeedTheRight()
    {
        fillMonth();
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("profit.view")));
        ReportsWidget page;
        show(page, QStringLiteral("sales_summary"));
        QCOMPARE(card(page, "ss_net_sales"), reportMoney(1050));
        QCOMPARE(card(page, "ss_cogs"), QStringLiteral("—"));
        QCOMPARE(card(page, "ss_gross_profit"), QStringLiteral("—"));
    }
};

ORVANE_TEST_MAIN(TestStatements)
#include "tst_statements.moc"
