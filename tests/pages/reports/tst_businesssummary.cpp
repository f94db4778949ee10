// The business summary and the sales and employee reports: the twelve cards against figures
// worked out by hand, the trend and top lists, the right to see profits, the branch rule of
// the stock value, the employee filter, and the reports whose old forms counted wrong
// (a return's refund on each of its lines).

#include "reportsfixture.h"
#include "pharmacy/pharmacyservice.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/parties/partyledger.h"
#include "data/reports/businesssummaryreads.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

bool saleLine(const QString& saleId, int itemId, const QString& name, double qty, double bonus, const QVariant& unitCost,
              double lineTotal)
{
    return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, bonus_qty, unit_cost, "
                               "line_total) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {saleId, itemId, name, QStringLiteral("SKU-") + name, qty, bonus, unitCost, lineTotal});
}

bool createdSale(const QString& id, int branch, const QString& date, double total, double paid, const QString& by)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid, "
                               "created_by) VALUES (?, ?, 'Karim', ?, ?, ?, ?, ?)"),
                {id, branch, date, total, total, paid, by});
}

} // namespace

class TestBusinessSummary : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    void show(ReportsWidget& page, const QString& key) { ReportsTestAccess::showMarch(page, key); }

    // The shop of March 2026 that the expected figures below are worked out from.
    void fillMarch()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        const int a = stockedItem(QStringLiteral("Adapter"), 10, {}, 50);
        const int b = stockedItem(QStringLiteral("Battery"), 5, {}, 20);
        QVERIFY(a > 0 && b > 0);
        // S-1: 500, paid 450 and 50 forgiven when its due was collected: nothing due.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, "
                                    "paid, due_discount) VALUES ('S-1', ?, 'Karim', '2026-03-05 10:00:00', 500, 500, 450, 50)"),
                     {main}));
        QVERIFY(saleLine(QStringLiteral("S-1"), a, QStringLiteral("Adapter"), 2, 1, 10.0, 500)); // cost (2+1)*10
        QVERIFY(datedSale(QStringLiteral("S-2"), main, QStringLiteral("2026-03-31 23:00:00"), 300, 100));
        QVERIFY(saleLine(QStringLiteral("S-2"), b, QStringLiteral("Battery"), 3, 0, QVariant(), 300)); // 3 * 20
        QVERIFY(datedSale(QStringLiteral("S-3"), main, QStringLiteral("2026-04-01 00:00:00"), 999, 0));
        QVERIFY(datedSale(QStringLiteral("S-4"), other, QStringLiteral("2026-03-10 10:00:00"), 777, 0));

        QVERIFY(jobSheet(QStringLiteral("J-1"), main, QStringLiteral("Delivered"), QStringLiteral("2026-03-10 09:00:00")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET estimated_cost=400, paid_amount=300, due_discount=20 "
                                    "WHERE job_id='J-1'")));
        QVERIFY(jobSheet(QStringLiteral("J-2"), main, QStringLiteral("Cancelled"), QStringLiteral("2026-03-20 09:00:00")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET estimated_cost=1000 WHERE job_id='J-2'")));
        QVERIFY(jobSheet(QStringLiteral("J-3"), main, QStringLiteral("x"), QStringLiteral("2026-03-10 11:00:00")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET status=NULL, estimated_cost=100 WHERE job_id='J-3'")));

        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, total, "
                                    "paid, due_discount) VALUES ('P-1', ?, 'Supplier A', '2026-03-02', 1000, 600, 40)"),
                     {main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, total, "
                                    "paid) VALUES ('P-2', ?, 'Supplier A', '2026-03-02', 5000, 0)"),
                     {other}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, branch_id, "
                                    "return_date, total_amount) VALUES ('PR-1', 'P-1', ?, '2026-01-05', 100)"),
                     {main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                                    "opening_balance_paid) VALUES ('SUP-1', ?, 250, 50)"),
                     {main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount, expense_date, branch_id) "
                                    "VALUES ('Rent', 120, '2026-03-15', ?), ('Rent', 999, '2026-03-15', ?)"),
                     {main, other}));
        for (const auto& [name, balance] : {std::pair{"Cash Drawer", 1000.0}, std::pair{"City Bank", 2500.0},
                                            std::pair{"Cash at bank", 300.0}, std::pair{"Mobile wallet", 50.0}}) {
            const int id = account(QString::fromLatin1(name), main);
            QVERIFY(exec(QStringLiteral("UPDATE accounts SET balance=? WHERE id=?"), {balance, id}));
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
        for (const char* table : {"sale_lines", "purchases", "purchase_returns", "supplier_branch_balances", "expenses",
                                  "sale_returns", "sale_return_items"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void twelveCardsEqualTheFiguresByHand()
    {
        fillMarch();
        ReportsWidget page;
        show(page, QStringLiteral("business_summary"));
        // Sales 800 less 50 forgiven; repairs 400 + 100 (no status) less 20, the cancelled one left out.
        QCOMPARE(page.bsTotalSales->text(), reportMoney(750));
        QCOMPARE(page.bsRepairIncome->text(), reportMoney(480));
        QCOMPARE(page.bsTotalPurchase->text(), reportMoney(1000));
        QCOMPARE(page.bsTotalExpense->text(), reportMoney(120));
        // What was paid: a due discount is no money taken (it never was in a sale's "paid";
        // J-1's paid total of 300 holds the 20 let go on it).
        QCOMPARE(page.bsTotalCollection->text(), reportMoney(280 + 550));
        // S-1 is settled by its due discount; S-2's 200 is owed, and of the jobs J-1's 100
        // (400 less its 300 paid, the 20 let go among it) and J-3's 100; the cancelled one owes
        // nothing.
        QCOMPARE(page.bsCustomerDue->text(), reportMoney(200 + 100 + 100));
        // All time: 1000 - 600 - 40 owed on P-1, 200 of opening due, less the 100 returned.
        QCOMPARE(page.bsSupplierDue->text(), reportMoney(460));
        // The profit and loss statement's: (750 + 480 + the 40 the supplier forgave) - 90; less the
        // expense.
        QCOMPARE(page.bsGrossProfit->text(), reportMoney(1180));
        QCOMPARE(page.bsNetProfit->text(), reportMoney(1060));
        QCOMPARE(page.bsStockValue->text(), reportMoney(10 * 50 + 5 * 20));
        QCOMPARE(page.bsCashBalance->text(), reportMoney(1000));
        QCOMPARE(page.bsBankBalance->text(), reportMoney(2800));
        QCOMPARE(page.bsCogs->text(), reportMoney(90));
        QCOMPARE(page.bsOtherInc->text(), reportMoney(40));
        QCOMPARE(page.bsTotalRev->text(), reportMoney(750 + 480 + 40));
        QCOMPARE(page.bsTotalCost->text(), reportMoney(90 + 120));
        QCOMPARE(page.bsPartsCost->text(), reportMoney(0));

        // Each day that moves the profit, counted as the net profit is, so the days add up to
        // it: the supplier's discount, each sale less its cost, the repairs (the job without a
        // status too, as in the totals; the cancelled one nowhere) and the expense.
        QTableWidget* trend = page.bsTrendTable;
        QCOMPARE(trend->rowCount(), 6);
        QCOMPARE(reportCell(trend, 0, 0), QStringLiteral("2026-03-02"));
        QCOMPARE(reportCell(trend, 0, 4), reportMoney(40));
        QCOMPARE(reportCell(trend, 1, 0), QStringLiteral("2026-03-05"));
        QCOMPARE(reportCell(trend, 1, 1), reportMoney(450));
        QCOMPARE(reportCell(trend, 1, 4), reportMoney(450 - 30));
        QCOMPARE(reportCell(trend, 2, 0), QStringLiteral("2026-03-10"));
        QCOMPARE(reportCell(trend, 2, 2), reportMoney(380 + 100));
        QCOMPARE(reportCell(trend, 3, 3), reportMoney(120));
        QCOMPARE(reportCell(trend, 4, 4), reportMoney(300 - 60));
        QCOMPARE(reportCell(trend, 5, 0), QStringLiteral("Total"));
        QCOMPARE(reportCell(trend, 5, 4), page.bsNetProfit->text());

        QTableWidget* items = page.bsTopItems;
        QCOMPARE(reportCell(items, 0, 0), QStringLiteral("Adapter"));
        QCOMPARE(reportCell(items, 0, 1), QStringLiteral("3"));
        QCOMPARE(reportCell(items, 0, 3), reportMoney(470));
        QCOMPARE(reportCell(items, 1, 3), reportMoney(240));
        // What Karim still owes: S-1 is settled by its due discount.
        QCOMPARE(reportCell(page.bsTopCustomers, 0, 4), reportMoney(200));
        QVERIFY(!page.bsTopItems->isColumnHidden(3));
    }

    // A period without documents: zeros for the period, the all-time and current figures kept.
    // A pharmacy's expired batch still holds its good units in the item's stock: they are no
    // stock that can be sold, so the stock value leaves them out and shows them apart.
    void expiredMedicineIsValuedApart()
    {
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        setMode(QStringLiteral("pharmacy"));
        const auto back = qScopeGuard([] { setMode(QStringLiteral("general")); });
        const int main = m_session.biz.mainBranch;
        const int item = stockedItem(QStringLiteral("Napa"), 10, {}, 2);
        QVERIFY(item > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES ('md-napa-bs', ?)"), {item}));
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, purchase_price) "
                                    "VALUES ('b-old', ?, 'OLD', ?, 2), ('b-new', ?, 'NEW', ?, 2)"),
                     {item, QDate::currentDate().addDays(-1).toString(Qt::ISODate), item,
                      QDate::currentDate().addDays(300).toString(Qt::ISODate)}));
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                    "SELECT id, 1, ?, CASE batch_no WHEN 'OLD' THEN 4 ELSE 6 END FROM medicine_batches "
                                    "WHERE item_id=?"),
                     {main, item}));
        ReportsWidget page;
        page.dateFrom->setDate(QDate::currentDate());
        page.dateTo->setDate(QDate::currentDate());
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.refreshCurrent();
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(page.bsStockValue->text(), reportMoney(6 * 2));
        QCOMPARE(page.bsExpiredStock->text(), reportMoney(4 * 2));
    }

    // A restaurant's ingredients are one figure on every reader: the summary's raw materials
    // card shows what the dashboard's ingredient card and the balance sheet count (the meat
    // taken beyond what came in takes off what it was taken at), not 0.00 beside a stock
    // value of finished goods only.
    void rawMaterialsAreTheIngredientsValue()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name, category, base_unit, active) VALUES "
                                    "('RICE','Rice','Food','KG','Yes'), ('MEAT','Meat','Food','KG','Yes')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (transaction_date, material_code, transaction_type, "
                                    "reference_no, qty_in, qty_out, unit_cost, total_value, branch_id) VALUES "
                                    "('2025-01-10','RICE','Purchase','REF',10,0,50,500,?), "
                                    "('2025-01-10','MEAT','Purchase','REF',1,0,400,400,?), "
                                    "('2025-01-11','MEAT','Issue','REF',0,1.4,400,560,?)"),
                     {main, main, main}));
        ReportsWidget page;
        page.dateFrom->setDate(QDate::currentDate());
        page.dateTo->setDate(QDate::currentDate());
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.refreshCurrent();
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(page.bsRawMaterials->text(), reportMoney(500 + 400 - 560));
        QCOMPARE(page.bsRawMaterials->text(), reportMoney(PartyLedger::mfgRawStockValue()));
    }

    void anEmptyPeriodKeepsTheStandingFigures()
    {
        fillMarch();
        ReportsWidget page;
        page.dateFrom->setDate(QDate(2025, 6, 1));
        page.dateTo->setDate(QDate(2025, 6, 30));
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.refreshCurrent();
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(page.bsTotalSales->text(), reportMoney(0));
        QCOMPARE(page.bsNetProfit->text(), reportMoney(0));
        QCOMPARE(page.bsSupplierDue->text(), reportMoney(460));
        QCOMPARE(page.bsStockValue->text(), reportMoney(600));
        QCOMPARE(page.bsTrendTable->rowCount(), 0);
        QCOMPARE(page.bsTopItems->rowCount(), 0);
    }

    // Without "profit.view" no cost or profit figure shows on the summary or the reports.
    void profitsNeedTheRight()
    {
        fillMarch();
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("profit.view")));
        ReportsWidget page;
        show(page, QStringLiteral("business_summary"));
        QCOMPARE(page.bsTotalSales->text(), reportMoney(750));
        for (QLabel* l : {page.bsGrossProfit, page.bsNetProfit, page.bsCogs, page.bsTotalCost, page.bsGpCalc, page.bsNpCalc})
            QCOMPARE(l->text(), QStringLiteral("—"));
        QVERIFY(page.bsTopItems->isColumnHidden(3));
        QCOMPARE(reportCell(page.bsTopItems, 0, 3), QString());

        show(page, QStringLiteral("item_wise_sale"));
        QTableWidget* t = page.reportTable(QStringLiteral("item_wise_sale"));
        QCOMPARE(reportCell(t, 0, 8), reportMoney(500));
        for (int c : {9, 10, 11}) {
            QVERIFY(t->isColumnHidden(c));
            QCOMPARE(reportCell(t, 0, c), QString());
        }
        show(page, QStringLiteral("employee_profit"));
        t = page.reportTable(QStringLiteral("employee_profit"));
        QCOMPARE(reportCell(t, 0, 1), reportMoney(800));
        QCOMPARE(reportCell(t, 0, 3), QString());
        QVERIFY(t->isColumnHidden(3));
    }

    // A user who may not see All Branches gets his own branch's stock value, as every
    // other figure does.
    void stockValueFollowsTheBranchRule()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(stockedItem(QStringLiteral("Adapter"), 10, {}, 50) > 0);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                    "SELECT item_id, ?, 7 FROM item_branch_stock WHERE branch_id=?"),
                     {m_session.biz.secondBranch, main}));
        exec(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price) "
                            "SELECT item_id, ?, 50 FROM item_branches WHERE branch_id=?"),
             {m_session.biz.secondBranch, main});
        BusinessSummaryReads::Scope scope;
        scope.itemBranches = FixtureBasics::dm().branchFilterSql(QStringLiteral("ib"));
        QCOMPARE(BusinessSummaryReads::read(FixtureBasics::db(), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                            scope)
                     .figures.stockValue,
                 500.0);
        const auto stockValue = [&] {
            BusinessSummaryReads::Scope scope;
            scope.itemBranches = FixtureBasics::dm().branchFilterSql(QStringLiteral("ib"));
            return BusinessSummaryReads::read(FixtureBasics::db(), QStringLiteral("2026-03-01"),
                                              QStringLiteral("2026-03-31"), scope)
                .figures.stockValue;
        };
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(stockValue(), 500.0 + 7 * 50);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"), main);
        const double seen = stockValue();
        BranchContext::instance().setAllBranchesMode(false);
        QVERIFY2(seen == 500.0 || seen == 0.0, qPrintable(QString::number(seen)));
    }

    // A year of sales on every day costs the statements of a day, and the few with which the
    // top lists walk down the kept year's ranking: none is run per day.
    void aYearRunsNoStatementPerDay()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 10000) "
                                    "INSERT INTO sales (sale_id, branch_id, sale_date, subtotal, total, paid) "
                                    "SELECT 'Y-' || i, ?, datetime('2026-01-01', '+' || (i % 365) || ' days'), 10, 10, 10 "
                                    "FROM n"),
                     {main}));
        BusinessSummaryReads::Scope scope;
        scope.sales = FixtureBasics::dm().branchFilterSql(QStringLiteral("sales"));
        StatementCounter day(FixtureBasics::db());
        QVERIFY(day.isAttached());
        BusinessSummaryReads::read(FixtureBasics::db(), QStringLiteral("2026-03-01"), QStringLiteral("2026-03-01"), scope);
        const int oneDay = day.count();
        day.clear();
        const BusinessSummaryReads::Summary year =
            BusinessSummaryReads::read(FixtureBasics::db(), QStringLiteral("2026-01-01"), QStringLiteral("2026-12-31"), scope);
        QVERIFY2(day.count() >= oneDay - 2 && day.count() <= oneDay + 4,
                 qPrintable(QStringLiteral("%1 against %2").arg(day.count()).arg(oneDay)));
        // A handful of statements whatever the period: the top lists look up which of their
        // kept months and days hold anything before they read them.
        QVERIFY2(oneDay <= 32, qPrintable(QString::number(oneDay)));
        QCOMPARE(year.trend.size(), 365);
        QCOMPARE(year.figures.period.sales.total, 100000.0);
        // The trend and the period sums search the date index.
        const QString plans = day.plans(FixtureBasics::db(), QStringLiteral("FROM sales WHERE"));
        QVERIFY2(!plans.contains(QLatin1String("SCAN sales")), qPrintable(plans));
    }

    // The employee filter keeps the documents whose trimmed creator is exactly the name.
    void theEmployeeFilterNarrows()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(createdSale(QStringLiteral("E-1"), main, QStringLiteral("2026-03-02 10:00:00"), 100, 100, QStringLiteral("  Rahim ")));
        QVERIFY(createdSale(QStringLiteral("E-2"), main, QStringLiteral("2026-03-03 10:00:00"), 200, 50, QStringLiteral("Rahim")));
        QVERIFY(createdSale(QStringLiteral("E-3"), main, QStringLiteral("2026-03-04 10:00:00"), 400, 0, QStringLiteral("rahim")));
        QVERIFY(createdSale(QStringLiteral("E-4"), main, QStringLiteral("2026-03-05 10:00:00"), 800, 0, QStringLiteral("  ")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, total, "
                                    "paid, created_by) VALUES ('P-9', ?, 'Supplier A', '2026-03-06', 70, 0, 'Rahim')"),
                     {main}));
        ReportsWidget page;
        page.refreshData();
        page.comboEmployee->setCurrentIndex(page.comboEmployee->findData(QStringLiteral("Rahim")));
        show(page, QStringLiteral("employee_sales_detail"));
        QTableWidget* t = page.reportTable(QStringLiteral("employee_sales_detail"));
        QCOMPARE(t->rowCount(), 3); // two sales and the totals
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("E-2"));
        QCOMPARE(reportCell(t, 1, 7), QStringLiteral("Rahim"));
        QCOMPARE(reportCell(t, 2, 3), reportMoney(300));

        show(page, QStringLiteral("employee_transactions"));
        t = page.reportTable(QStringLiteral("employee_transactions"));
        QCOMPARE(t->rowCount(), 4);
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("Purchase"));
        QCOMPARE(reportCell(t, 3, 4), reportMoney(370));

        page.comboEmployee->setCurrentIndex(0);
        show(page, QStringLiteral("employee_sales"));
        t = page.reportTable(QStringLiteral("employee_sales"));
        QCOMPARE(t->rowCount(), 4); // Unknown, rahim, Rahim (spaces trimmed together), totals
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Unknown"));
        QCOMPARE(reportCell(t, 2, 0), QStringLiteral("Rahim"));
        QCOMPARE(reportCell(t, 2, 1), QStringLiteral("2"));
        QCOMPARE(reportCell(t, 2, 4), reportMoney(150));
        QCOMPARE(reportCell(t, 2, 6), reportMoney(300));
        QCOMPARE(reportCell(t, 3, 2), reportMoney(1500));
    }

    // A return of three lines refunds once; a return dated only when recorded is found by the
    // period; one outside the period is not read at all.
    void aReturnRefundsOnce()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                                    "total_amount, refund_amount) VALUES ('R-1', 'S-1', ?, '2026-03-12 10:00:00', 90, 90), "
                                    "('R-OLD', 'S-0', ?, '2026-02-12', 500, 500)"),
                     {main, main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, created_at, "
                                    "total_amount, refund_amount) VALUES ('R-2', 'S-2', ?, '2026-03-20 09:00:00', 15, 0)"),
                     {main}));
        for (const char* name : {"Cable", "Plug", "Fuse"})
            QVERIFY(exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_name, qty, return_amount) "
                                        "VALUES ('R-1', ?, 1, 30)"),
                         {QString::fromLatin1(name)}));
        ReportsWidget page;
        show(page, QStringLiteral("sales_return"));
        QTableWidget* t = page.reportTable(QStringLiteral("sales_return"));
        QCOMPARE(t->rowCount(), 5); // three lines of, totals
        QCOMPARE(reportCell(t, 4, 6), reportMoney(90 + 15));
        QCOMPARE(reportCell(t, 4, 7), reportMoney(90));
        QStringList invoices;
        for (int r = 0; r < 4; ++r)
            invoices.append(reportCell(t, r, 1));
        QCOMPARE(invoices.count(QStringLiteral("R-1")), 3);
        QVERIFY(invoices.contains(QStringLiteral("R-2")));
        QVERIFY(!invoices.contains(QStringLiteral("R-OLD")));
    }

    void groupedSalesReports()
    {
        fillMarch();
        ReportsWidget page;
        show(page, QStringLiteral("item_wise_sale"));
        QTableWidget* t = page.reportTable(QStringLiteral("item_wise_sale"));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(reportCell(t, 0, 0), QStringLiteral("Adapter"));
        QCOMPARE(reportCell(t, 0, 4), QStringLiteral("2"));
        QCOMPARE(reportCell(t, 0, 5), QStringLiteral("1"));
        QCOMPARE(reportCell(t, 0, 9), reportMoney(30));
        QCOMPARE(reportCell(t, 0, 11), QStringLiteral("94.0%"));
        QCOMPARE(reportCell(t, 2, 10), reportMoney(470 + 240));
        QCOMPARE(reportCell(t, 2, 11), QString());

        show(page, QStringLiteral("customer_wise_sales"));
        t = page.reportTable(QStringLiteral("customer_wise_sales"));
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(reportCell(t, 0, 1), QStringLiteral("2"));
        QCOMPARE(reportCell(t, 0, 3), reportMoney(50));
        // The 50 allowed off S-1's due is not owed.
        QCOMPARE(reportCell(t, 0, 7), reportMoney(250 - 50));
    }
};

ORVANE_TEST_MAIN(TestBusinessSummary)
#include "tst_businesssummary.moc"
