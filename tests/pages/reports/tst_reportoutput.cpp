// The balance sheet's figures and cards, the pharmacy reports through a stand-in runner,
// and the report on show printed or saved as PDF: table reports as escaped documents,
// other pages as pictures, nothing written without rows, and the export right apart from
// the print right.

#include "reportsfixture.h"
#include "support/pdfprobe.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/reports/balancesheetreads.h"
#include "pharmacy/pharmacyreports.h"
#include "pages/reports/reportcsv.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReportsFixture;

namespace {

int outAccount(const QString& name, const QString& type, const QString& sub, int branch, double stored = 0)
{
    exec(QStringLiteral("INSERT INTO accounts (name, account_type, sub_type, balance, is_closed, branch_id) "
                        "VALUES (?, ?, ?, ?, 0, ?)"),
         {name, type, sub, stored, branch});
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE name=?"), {name}).toInt();
}

bool outPosting(int account, int branch, const QString& time, const QString& type, double debit, double credit)
{
    return exec(QStringLiteral("INSERT INTO account_transactions (account_id, branch_id, transaction_time, type, debit, "
                               "credit) VALUES (?, ?, ?, ?, ?, ?)"),
                {account, branch, time, type, debit, credit});
}

QStringList outLabels(const QList<QStringList>& rows)
{
    QStringList labels;
    for (const QStringList& r : rows)
        labels << r.value(0);
    return labels;
}

// `count` open sales of March 2026, each with one line of its own item: as many rows in
// the customer due as in the item-wise sale. Every fifth name holds a quote and a comma,
// a formula's lead, Bengali letters, a minus that reads as a number, or a line break.
bool fillLongLists(int branch, int count)
{
    const int item = stockedItem(QStringLiteral("Long list item"), 10, {}, 5);
    if (item <= 0)
        return false;
    const QString names = QStringLiteral(
        "CASE i % 5 WHEN 0 THEN 'Say \"hi\", ok ' || i WHEN 1 THEN '=SUM(A' || i || ')' "
        "WHEN 2 THEN 'চাল ' || i WHEN 3 THEN '-' || i ELSE 'Line' || char(10) || i END");
    const QString series = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                               .arg(count);
    return exec(series + QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, "
                                        "paid) SELECT printf('L-%05d', i), ?, %1, "
                                        "printf('2026-03-%02d 10:%02d:00', 1 + i % 28, i % 60), 100 + i, 100 + i, "
                                        "CASE WHEN i % 3 = 0 THEN 0 ELSE i % 50 END FROM n")
                                .arg(names),
                {branch})
        && exec(series + QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, bonus_qty, "
                                        "unit_cost, unit_price, line_total) SELECT printf('L-%05d', i), ?, %1, 'K-' || i, "
                                        "1, 0, 5, 100 + i, 100 + i FROM n")
                                .arg(names),
                {item});
}

} // namespace

class TestReportOutput : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    void show(ReportsWidget& page, const QString& key) { ReportsTestAccess::showMarch(page, key); }

    static QString amountOf(const ReportsWidget& page, const QString& label)
    {
        for (const QStringList& r : page.reportStates.value(QStringLiteral("balance_sheet")).rows)
            if (r.value(0) == label)
                return r.value(1);
        return QStringLiteral("(no row)");
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { resetWithoutTrading(m_session); }
    void cleanupTestCase() { m_session.env.reset(); }

    void statementLabelsInOrder()
    {
        const QList<QStringList> rows =
            BalanceSheetReads::statementRows(BalanceSheetReads::Figures{}, [](double v) { return reportMoney(v); });
        const QStringList expected = {
            "ASSETS", "1. CURRENT ASSETS", "1.1 Cash", "1.1b Bank", "1.1c Cash & Bank (Total)",
            "1.2 Accounts Receivable", "1.2b Receivable Personal Loan (Ledger)",
            "1.2c Loans Given (Loan Management \u2014 receivable)", "1.2d Employee Salary Advances (receivable)",
            "1.3 Finished Goods / Main Inventory (at Cost)", "1.4 Raw Material Inventory",
            "1.5 Work in Progress (WIP)", "1.6 Supplier Advances", "Subtotal Current Assets", "2. FIXED ASSETS",
            "Fixed Assets (Original Cost)", "Fixed Assets \u2014 Additional Cost / Improvement",
            "Fixed Assets (Total Capitalized Cost)", "Subtotal Fixed Assets", "TOTAL ASSETS", "LIABILITIES & EQUITY",
            "1. CURRENT LIABILITIES", "1.1 Accounts Payable", "1.2 Customer Advances", "1.3 Fixed Asset Payable",
            "1.4 Salaries Payable (generated, not yet paid)", "1.5 Tax Collected (owed)", "Total Current Liabilities", "2. LOANS (LIABILITIES)", "2.1 Business Loans (Loan Management)",
            "2.2 Loan Accounts (Ledger, Liability type)", "Total Loans", "TOTAL LIABILITIES", "3. OWNER'S EQUITY",
            "3.1 Capital Account (ledger accounts classified as Equity/Capital)",
            "      (no Equity / Capital ledger account found - create one in Accounts with Type = Equity)",
            "3.2 Retained Earnings / Net Profit (to date)",
            "3.3 Opening Balance Equity (opening stock & opening balances)", "Total Owner's Equity",
            "TOTAL LIABILITIES & EQUITY", "Balance Check Difference (Assets \u2212 Liabilities \u2212 Equity)"};
        QCOMPARE(rows.size(), 41);
        QCOMPARE(outLabels(rows), expected);
        // Headings have no amount; the note of a missing equity account neither.
        QCOMPARE(rows.at(0).value(1), QString());
        QCOMPARE(rows.at(35).value(1), QString());
        QCOMPARE(rows.last().value(1), reportMoney(0));
    }

    // The sheet of a period that ends today stands on today; a posting, a loan or a stock
    // receipt dated after today is not in it yet.
    void balanceSheetByHand()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        const QString later = QDate::currentDate().addDays(3).toString(QStringLiteral("yyyy-MM-dd"));
        const QString laterTime = later + QStringLiteral(" 10:00:00");
        const int cash = outAccount(QStringLiteral("Cash"), QStringLiteral("Asset"), QString(), main);
        const int wallet = outAccount(QStringLiteral("bKash Wallet"), QStringLiteral("Asset"), QString(), main, 70);
        const int capital = outAccount(QStringLiteral("Owner <Capital>"), QStringLiteral("Equity"),
                                       QStringLiteral("Owner Capital"), main);
        const int loan = outAccount(QStringLiteral("Owner Loan"), QStringLiteral("Equity"), QString(), main);
        const int ahead = outAccount(QStringLiteral("Cash Ahead"), QStringLiteral("Cash"), QString(), main, 55);
        outAccount(QStringLiteral("Sales Income"), QStringLiteral("Income"), QStringLiteral("Bank"), main, 999);
        QVERIFY(outPosting(cash, main, "2026-03-05 10:00:00", "Sale", 0, 1200));
        QVERIFY(outPosting(cash, main, "2026-03-06 10:00:00", "Fund Transfer", 0, 500));
        QVERIFY(outPosting(capital, main, "2026-03-06 10:00:00", "Fund Transfer", 500, 0));
        QVERIFY(outPosting(cash, main, "2026-04-05 10:00:00", "Sale", 0, 999));
        QVERIFY(outPosting(cash, main, laterTime, "Sale", 0, 333)); // after today
        QVERIFY(outPosting(cash, other, "2026-03-05 10:00:00", "Sale", 0, 4444)); // another branch
        QVERIFY(outPosting(loan, main, "2026-03-07 10:00:00", "Loan", 0, 300));
        QVERIFY(outPosting(ahead, main, laterTime, "Sale", 0, 40));
        Q_UNUSED(wallet);
        // 1000 sold for 1200: an advance of 200; 300 sold for 100 and 5000 for nothing: 5200
        // receivable.
        QVERIFY(datedSale("S-1", main, "2026-03-05 10:00:00", 1000, 1200));
        QVERIFY(datedSale("S-2", main, "2026-03-06 10:00:00", 300, 100));
        QVERIFY(datedSale("S-3", main, "2026-04-06 10:00:00", 5000, 0));

        // A raw material bought at 5, then at 8, 4 of the first used: 16 left at the
        // average receipt cost of 6.5.
        QVERIFY(exec(QStringLiteral("DELETE FROM mfg_stock_ledger")));
        QVERIFY(exec(QStringLiteral("DELETE FROM mfg_raw_materials")));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name) VALUES ('RM-1', 'Flour')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (transaction_date, material_code, qty_in, qty_out, "
                                    "unit_cost, total_value, branch_id) VALUES ('2026-03-02', 'RM-1', 10, 0, 5, 50, ?), "
                                    "('2026-03-10', 'RM-1', 0, 4, 5, 20, ?), ('2026-04-05', 'RM-1', 10, 0, 8, 80, ?)"),
                     {main, main, main}));
        // A loan taken of 1000 with 600 repaid (an opening repayment whatever its date, not a
        // repayment dated after today), one taken after today and a loan given of 500.
        QVERIFY(exec(QStringLiteral("DELETE FROM loan_payments")));
        QVERIFY(exec(QStringLiteral("DELETE FROM loans")));
        QVERIFY(exec(QStringLiteral("INSERT INTO loans (id, loan_type, lender_name, principal, loan_date, branch_id) VALUES "
                                    "(1, 'Loan Taken', 'Bank', 1000, '2026-03-01', ?), "
                                    "(2, 'Loan Given', 'Friend', 500, '', ?), (3, 'Loan Taken', 'Later', 900, ?, ?)"),
                     {main, main, later, main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, principal_amount, is_opening, branch_id) "
                                    "VALUES (1, '2026-03-10', 300, 0, ?), (1, '2026-04-05', 200, 0, ?), "
                                    "(1, ?, 100, 1, ?), (1, ?, 50, 0, ?)"),
                     {main, main, later, main, later, main}));
        // Advances taken on a quotation (150) and on an order stored without a date (40) are
        // owed to the customers; a quotation without one, one dated after today and one of
        // the other branch are not.
        QVERIFY(exec(QStringLiteral("DELETE FROM quotations")));
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_orders")));
        QVERIFY(exec(QStringLiteral("INSERT INTO quotations (quotation_id, quotation_date, advance_amount, branch_id) "
                                    "VALUES ('Q-1', '2026-03-04 10:00:00', 150, ?), ('Q-2', '2026-03-04 11:00:00', 0, ?), "
                                    "('Q-3', ?, 80, ?), ('Q-4', '2026-03-04 12:00:00', 30, ?)"),
                     {main, main, laterTime, main, other}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id, order_date, created_at, advance_amount, branch_id) "
                                    "VALUES ('SO-1', '', '2026-03-04 10:00:00', 40, ?), "
                                    "('SO-2', '2026-03-04 11:00:00', '2026-03-04 11:00:00', 0, ?)"),
                     {main, main}));
        ReportsWidget page;
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), QDate(2026, 3, 1), QDate::currentDate());
        QCOMPARE(page.balanceSheetAsOf, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // The flour at the costs its rows carry: 50 in, 20 out, 80 in.
        QCOMPARE(amountOf(page, QStringLiteral("1.4 Raw Material Inventory")), reportMoney(110));
        QCOMPARE(amountOf(page, QStringLiteral("2.1 Business Loans (Loan Management)")), reportMoney(400));
        QCOMPARE(amountOf(page, QStringLiteral("1.2c Loans Given (Loan Management \u2014 receivable)")), reportMoney(500));
        QCOMPARE(amountOf(page, QStringLiteral("1.1 Cash")), reportMoney(2699)); // "Cash Ahead" only posted later: 0
        QCOMPARE(amountOf(page, QStringLiteral("1.1b Bank")), reportMoney(70));  // never posted: its stored balance
        QCOMPARE(amountOf(page, QStringLiteral("1.2 Accounts Receivable")), reportMoney(5200));
        QCOMPARE(amountOf(page, QStringLiteral("1.2 Customer Advances")), reportMoney(200 + 150 + 40));
        QCOMPARE(amountOf(page, QStringLiteral("3.1 Capital Account (ledger accounts classified as Equity/Capital)")),
                 reportMoney(500)); // the transfer out of the capital adds to it
        QCOMPARE(amountOf(page, QStringLiteral("      Owner <Capital>")), reportMoney(500));
        QCOMPARE(amountOf(page, QStringLiteral("      Owner Loan")), reportMoney(300)); // a loan by its name
        // What was earned: the three sales, nothing of their cost recorded.
        QCOMPARE(amountOf(page, QStringLiteral("3.2 Retained Earnings / Net Profit (to date)")), reportMoney(6300));
        // The balancing line takes what no document explains: the wallet's stored 70, the
        // loan given (500) and the raw material (110) no money paid for, the 999 posted to
        // the till without a sale, less the loans (400 + 300), the 100 paid on S-2 that no
        // till received and the advances (150 + 40) no till received either.
        QCOMPARE(amountOf(page, QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)")),
                 reportMoney(70 + 500 + 110 + 999 - 400 - 300 - 100 - 150 - 40));
        QCOMPARE(page.bsCashBalance->text(), reportMoney(2699));
        QCOMPARE(page.bsBankBalance->text(), reportMoney(70));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("balanceSheetAsOf")));

        // Two cards, their lines as plain text (an account's name is never markup).
        QStringList titles;
        QLabel* owner = nullptr;
        for (QLabel* l : page.balanceSheetLayout->parentWidget()->findChildren<QLabel*>()) {
            if (l->styleSheet().startsWith(QStringLiteral("font-weight:700; font-size:15px")))
                titles << l->text();
            if (l->text() == QStringLiteral("      Owner <Capital>"))
                owner = l;
        }
        QCOMPARE(titles, QStringList({QStringLiteral("ASSETS"), QStringLiteral("LIABILITIES & EQUITY")}));
        QVERIFY(owner);
        QCOMPARE(owner->textFormat(), Qt::PlainText);
        // Drawing again keeps one set of cards.
        const int items = page.balanceSheetLayout->count();
        page.renderBalanceSheetCards();
        QCOMPARE(page.balanceSheetLayout->count(), items);
        QCOMPARE(items, 4); // the day it stands on, two cards and the stretch
    }

    // The customers' advances are read off the quotations and orders that hold one, not
    // walked document by document: a shop's thousands of quotations without an advance
    // cost the sheet nothing.
    void balanceSheetAdvancesReadOffTheirIndexes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("index");
        QTest::newRow("quotations") << QStringLiteral("FROM quotations") << QStringLiteral("idx_quotations_advance");
        QTest::newRow("orders") << QStringLiteral("FROM sale_orders") << QStringLiteral("idx_sale_orders_advance");
    }

    void balanceSheetAdvancesReadOffTheirIndexes()
    {
        QFETCH(QString, from);
        QFETCH(QString, index);
        const QSqlDatabase db = DatabaseManager::instance().database();
        StatementCounter seen(db);
        QVERIFY(seen.isAttached());
        BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope());
        QCOMPARE(seen.count(from), 1);
        const QString plans = seen.plans(db, from);
        QVERIFY2(plans.contains(QStringLiteral("USING INDEX ") + index), qPrintable(plans));
    }

    void pharmacyReportThroughTheRunner()
    {
        Pharmacy::ReportFilter seen;
        Pharmacy::ReportId asked = Pharmacy::ReportId::BatchStock;
        ReportsWidget::setPharmacyRunnerForTests([&seen, &asked](Pharmacy::ReportId id, const Pharmacy::ReportFilter& f) {
            seen = f;
            asked = id;
            Pharmacy::ReportResult r;
            r.title = QStringLiteral("Medicine Stock");
            r.columns = {{QStringLiteral("name"), QStringLiteral("Medicine"), false, false},
                         {QStringLiteral("qty"), QStringLiteral("Qty"), true, true},
                         {QStringLiteral("stock_value"), QStringLiteral("Stock Value"), true, true},
                         {QStringLiteral("days_left"), QStringLiteral("Days Left"), true, false}};
            r.rows = {{{QStringLiteral("name"), QStringLiteral("Napa")}, {QStringLiteral("qty"), 2.5},
                       {QStringLiteral("stock_value"), 100}, {QStringLiteral("days_left"), 400}},
                      {{QStringLiteral("name"), QStringLiteral("Seclo")}, {QStringLiteral("qty"), 4},
                       {QStringLiteral("stock_value"), 50.5}, {QStringLiteral("days_left"), 541}}};
            // The runner's totals are over every row of the report, not only those shown.
            r.totals = {{QStringLiteral("qty"), 6.5}, {QStringLiteral("stock_value"), 150.5}};
            return r;
        });
        ReportsWidget page;
        // The pages carry the runner's titles, not their keys (each page is made when asked for).
        for (const char* key : {"ph_batch_stock", "ph_medicine_sales"})
            QVERIFY(page.reportTable(QLatin1String(key)));
        QStringList headings;
        for (const QLabel* label : page.findChildren<QLabel*>())
            headings << label->text();
        QVERIFY(headings.contains(QStringLiteral("Batch-wise Stock Report")));
        QVERIFY(headings.contains(QStringLiteral("Medicine Sales Report")));
        QVERIFY(!headings.contains(QStringLiteral("ph_batch_stock")));
        show(page, QStringLiteral("ph_medicine_stock"));
        QCOMPARE(asked, Pharmacy::ReportId::MedicineStock);
        QCOMPARE(seen.pageSize, 0);
        QCOMPARE(seen.from, QDate(2026, 3, 1));
        QCOMPARE(seen.to, QDate(2026, 3, 31));
        QTableWidget* t = page.reportTable(QStringLiteral("ph_medicine_stock"));
        QCOMPARE(t->columnCount(), 4);
        QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("Stock Value"));
        QCOMPARE(page.pageTitleLabel->text(), QStringLiteral("Medicine Stock"));
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("2.5")); // a quantity, as stored: no currency
        QCOMPARE(t->item(0, 2)->text(), reportMoney(100));
        QCOMPARE(t->item(2, 2)->text(), reportMoney(150.5)); // the totals add up money
        QCOMPARE(t->item(2, 1)->text(), QStringLiteral("6.5"));
        QCOMPARE(t->item(2, 3) ? t->item(2, 3)->text() : QString(), QString()); // days are no sum

        // A failing run on a new page: its error in the first cell, the headers left.
        ReportsWidget::setPharmacyRunnerForTests([](Pharmacy::ReportId, const Pharmacy::ReportFilter&) {
            Pharmacy::ReportResult r;
            r.error = QStringLiteral("no such table: ph_batches");
            return r;
        });
        show(page, QStringLiteral("ph_expiry"));
        t = page.reportTable(QStringLiteral("ph_expiry"));
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("no such table: ph_batches"));
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("Col1"));

        // The pharmacy's own runner on the shop's file: its columns replace the placeholders.
        ReportsWidget::setPharmacyRunnerForTests({});
        show(page, QStringLiteral("ph_batch_stock"));
        t = page.reportTable(QStringLiteral("ph_batch_stock"));
        QVERIFY(t->columnCount() > 0);
        QVERIFY(t->horizontalHeaderItem(0)->text() != QStringLiteral("Col1"));
        QCOMPARE(t->rowCount(), 0);
    }

    void documentEscapesTheData()
    {
        ReportsWidget page;
        page.currentReportKey = QStringLiteral("sales_report");
        page.dateFrom->setDate(QDate(2026, 3, 5));
        page.dateTo->setDate(QDate(2026, 3, 31));
        const QString html = page.buildReportHtml(QStringLiteral("A & B"), {QStringLiteral("<h>"), QStringLiteral("Total")},
                                                  {{QStringLiteral("<b>x</b>"), QStringLiteral("50%1")}},
                                                  {QStringLiteral("Total"), QStringLiteral("9")});
        QVERIFY(html.contains(QStringLiteral(">A &amp; B</h2>")));
        QVERIFY(html.contains(QStringLiteral(">&lt;h&gt;</th>")));
        QVERIFY(html.contains(QStringLiteral(">&lt;b&gt;x&lt;/b&gt;</td>")));
        QVERIFY(html.contains(QStringLiteral(">50%1</td>")));
        QVERIFY(html.contains(QStringLiteral("Period: 05-Mar-2026 &nbsp;to&nbsp; 31-Mar-2026 &nbsp;|&nbsp; Generated: ")));
        QVERIFY(html.contains(QStringLiteral("font-weight:bold;'>9</td>")));
    }

    void pdfOfATableReportAndOfAPicturePage()
    {
        const int main = m_session.biz.mainBranch;
        for (int i = 1; i <= 45; ++i)
            QVERIFY(datedSale(QStringLiteral("S-%1").arg(i), main, "2026-03-05 10:00:00", 10, 10));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name='<b>x</b>' WHERE sale_id='S-7'")));
        QTemporaryDir dir;
        ReportsWidget page;
        page.resize(1280, 720);
        page.show(); // a page prints as it stands on screen
        show(page, QStringLiteral("sales_report"));
        page.goNextPage(QStringLiteral("sales_report")); // the second page on show
        Dialogs::ScriptedHandler dialogs;
        const QString path = dir.filePath(QStringLiteral("sales"));
        QFile stale(path + QStringLiteral(".pdf"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("an old file");
        stale.close();
        dialogs.answerText(path);
        page.saveCurrentPdf();
        const Dialogs::Request ask = dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0);
        QCOMPARE(ask.title, QStringLiteral("Save Report as PDF"));
        QCOMPARE(ask.filter, QStringLiteral("PDF Files (*.pdf)"));
        QCOMPARE(dialogs.last().text, QStringLiteral("PDF saved:\n") + path + QStringLiteral(".pdf"));
        const PdfProbe probe = PdfProbe::read(path + QStringLiteral(".pdf"));
        QVERIFY(probe.pages >= 1);
        QVERIFY(probe.sizeMm.width() > probe.sizeMm.height()); // landscape
        const QString text = PdfProbe::text(path + QStringLiteral(".pdf"));
        QVERIFY(text.contains(QStringLiteral("<b>x</b>")));
        QVERIFY(text.contains(QStringLiteral("S-45")) && text.contains(QStringLiteral("S-1 ")));
        QVERIFY(text.contains(reportMoney(450)));
        QVERIFY(!QFile::exists(path + QStringLiteral(".pdf.partial")));

        // A page of cards prints as a picture.
        show(page, QStringLiteral("profit_loss"));
        dialogs.clear();
        dialogs.answerText(dir.filePath(QStringLiteral("pl.PDF")));
        page.saveCurrentPdf();
        QCOMPARE(dialogs.last().text, QStringLiteral("PDF saved:\n") + dir.filePath(QStringLiteral("pl.PDF")));
        QVERIFY(PdfProbe::read(dir.filePath(QStringLiteral("pl.PDF"))).pages >= 1);
    }

    // Above the cap the user is asked first; declining prints nothing.
    void aLongReportAsksBeforePrinting()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid) "
                                    "SELECT 'L-' || i, ?, 'Karim', '2026-03-05 10:00:00', 10, 10, 10 FROM n")
                         .arg(ReportsWidget::kPrintRowCap + 1),
                     {main}));
        QTemporaryDir dir;
        ReportsWidget page;
        show(page, QStringLiteral("sales_report"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("long.pdf")));
        dialogs.answerButton(QMessageBox::No);
        page.saveCurrentPdf();
        const Dialogs::Request asked = dialogs.requests(Dialogs::Kind::Question).value(0);
        QCOMPARE(asked.text, QStringLiteral("This report has 5,001 rows. Print the first 5,000 rows with the totals of "
                                            "all rows?"));
        QCOMPARE(dialogs.requests().size(), 2); // the file, the question: nothing after
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    }

    // The customer due and the item-wise sale show a page at a time; their exports hold
    // every row of the period, in the order the pages show them, and the totals.
    void theLongListsExportEveryRow()
    {
        const int main = m_session.biz.mainBranch;
        const int item = stockedItem(QStringLiteral("Cable"), 10, {}, 5);
        QVERIFY(item > 0);
        for (int i = 1; i <= 45; ++i) {
            const QString id = QStringLiteral("S-%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(datedSale(id, main, "2026-03-05 10:00:00", 100 + i, i % 4 == 0 ? 100 + i : 10));
            QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, bonus_qty, "
                                        "unit_cost, unit_price, line_total) VALUES (?, ?, ?, ?, 1, 0, 5, ?, ?)"),
                         {id, item, QStringLiteral("Cable %1").arg(i), QStringLiteral("C-%1").arg(i), 100 + i, 100 + i}));
        }
        QTemporaryDir dir;
        ReportsWidget page;
        const struct
        {
            const char* key;
            int rows;
            const char* first;
        } lists[] = {{"customer_due", 34, "S-45"}, {"item_wise_sale", 45, "Cable 45"}};
        for (const auto& list : lists) {
            const QString key = QString::fromLatin1(list.key);
            show(page, key);
            QTableWidget* t = page.reportTable(key);
            QCOMPARE(t->rowCount(), 21); // a page and its totals
            QStringList shownTotals;
            for (int c = 0; c < t->columnCount(); ++c)
                shownTotals << reportCell(t, 20, c);
            Dialogs::ScriptedHandler dialogs;
            const QString path = dir.filePath(key + QStringLiteral(".csv"));
            dialogs.answerText(path);
            page.exportCurrent();
            QTRY_VERIFY(!page.isBusy());
            QTRY_VERIFY(QFile::exists(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (QString& l : lines)
                l = l.trimmed();
            QCOMPARE(lines.size(), list.rows + 2); // the headers, every row, the totals
            QVERIFY2(lines.at(1).contains(QString::fromLatin1(list.first)), qPrintable(lines.at(1)));
            // The totals the page shows under every page.
            QCOMPARE(shownTotals.value(0), QStringLiteral("Total"));
            QStringList quoted;
            for (const QString& cell : std::as_const(shownTotals))
                quoted << QLatin1Char('"') + cell + QLatin1Char('"');
            QCOMPARE(lines.last(), quoted.join(QLatin1Char(',')));
        }
    }

    // The long lists' exports run on the job: the same bytes as ever (the stored list's texts
    // and the totals the page shows, or every page of a paged one), a Cancel that leaves the
    // chosen name as it was, and a failure said in plain words. More rows than the export
    // writes at a time, with names that need quotes, a formula guard or Bengali letters.
    void theLongListsExportOffTheWindow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("customer due, paged") << QStringLiteral("customer_due");
        QTest::newRow("item-wise sale, stored") << QStringLiteral("item_wise_sale");
    }

    void theLongListsExportOffTheWindow()
    {
        QFETCH(QString, key);
        QVERIFY(fillLongLists(m_session.biz.mainBranch, 4500));
        QTemporaryDir dir;
        ReportsWidget page;
        show(page, key);
        QTableWidget* t = page.reportTable(key);
        QVERIFY(t);

        // What the export always wrote: the headers, every row as the pages show it, the totals.
        QList<QStringList> rows;
        QList<QStringList> totals;
        QStringList labels;
        if (page.storedValues(key)) {
            rows = page.storedValues(key)->texts();
            totals.append(page.reportStates.value(key).totals);
        } else {
            ReportsTestAccess::readPages(page, key, &rows, &totals, &labels);
            page.reportStates[key].page = 0;
            page.renderTablePage(key);
        }
        QCOMPARE(rows.size(), 4500);
        QVERIFY(!totals.isEmpty());
        const QByteArray expected = ReportCsv::rowsFile(tableHeaders(t), rows, totals.first());
        QVERIFY(expected.contains("'=SUM("));
        QVERIFY(expected.contains(QStringLiteral("চাল").toUtf8()));

        const QString path = dir.filePath(QStringLiteral("list.csv"));
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(path);
            page.exportCurrent();
            QTRY_COMPARE(dialogs.count(Dialogs::Kind::Information), 1);
            QCOMPARE(dialogs.last().text, QStringLiteral("Exported successfully:\n") + path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray written = file.readAll();
            QCOMPARE(written.size(), expected.size());
            QVERIFY(written == expected);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.csv")});
        }
        // In Bangla the same file, and the message in Bengali.
        {
            machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
            const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(path);
            page.exportCurrent();
            QTRY_COMPARE(dialogs.count(Dialogs::Kind::Information), 1);
            QCOMPARE(dialogs.last().text, QStringLiteral("সফলভাবে এক্সপোর্ট হয়েছে:\n") + path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == expected);
        }

        // Cancelled: the window offered Cancel while it ran, the file of that name from before
        // is untouched and nothing else is left. The job writes on its own thread: should it
        // have finished before the click (a busy machine holding this thread back), the
        // export is made again, so the check is of a cancel that came first.
        bool cancelledFirst = false;
        for (int attempt = 0; attempt < 5 && !cancelledFirst; ++attempt) {
            QFile::remove(path);
            QFile before(path);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write("kept");
            before.close();
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(path);
            page.exportCurrent();
            QVERIFY(page.isBusy());
            QVERIFY(page.cancelButton->isVisibleTo(&page));
            QVERIFY(page.pageLabels.value(key)->text().startsWith(QLatin1String("Exporting")));
            page.cancelButton->click();
            QTRY_VERIFY(!page.isBusy());
            QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
            if (dialogs.last().text.startsWith(QLatin1String("Exported successfully")))
                continue;
            cancelledFirst = true;
            QCOMPARE(dialogs.last().text, QStringLiteral("The export was cancelled. No file was written."));
            QVERIFY(!page.cancelButton->isVisibleTo(&page));
            QVERIFY(page.pageLabels.value(key)->text().startsWith(QStringLiteral("Showing 1–20 of 4,500")));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.csv")});
            QFile after(path);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), QByteArray("kept"));
        }
        QVERIFY(cancelledFirst);

        // A folder that cannot be written: a warning that says no file came of it.
        {
            Dialogs::ScriptedHandler dialogs;
            const QString lost = dir.filePath(QStringLiteral("missing/folder/list.csv"));
            dialogs.answerText(lost);
            page.exportCurrent();
            QTRY_COMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
            QTRY_VERIFY(!page.isBusy());
            QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("Could not write file:\n")), qPrintable(dialogs.last().text));
            QVERIFY2(dialogs.last().text.endsWith(QStringLiteral("\n\nNo file was written.")), qPrintable(dialogs.last().text));
            QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
        }
    }

    void theBusinessSummaryExportsItsTrend()
    {
        QVERIFY(datedSale("S-1", m_session.biz.mainBranch, "2026-03-05 10:00:00", 10, 10));
        QTemporaryDir dir;
        ReportsWidget page;
        show(page, QStringLiteral("business_summary"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("trend.csv")));
        page.exportCurrent();
        QCOMPARE(dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0).title,
                 QStringLiteral("Export Business_Summary_Trend"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("trend.csv"))));
    }

    // A file the printer could not write is never reported as saved.
    void anUnwritablePathIsReported()
    {
        QVERIFY(datedSale("S-1", m_session.biz.mainBranch, "2026-03-05 10:00:00", 10, 10));
        QTemporaryDir dir;
        ReportsWidget page;
        show(page, QStringLiteral("sales_report"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("missing/folder/sales.pdf")));
        page.saveCurrentPdf();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Save PDF"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Unable to save the report PDF."));
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/folder/sales.pdf"))));
    }

    void noRowsNoPdf()
    {
        QTemporaryDir dir;
        ReportsWidget page;
        show(page, QStringLiteral("sales_report"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("empty.pdf")));
        page.saveCurrentPdf();
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Report"));
        QCOMPARE(dialogs.last().text, QStringLiteral("There are no rows to print for this date."));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.pdf"))));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    }

    void aPrintOnlyUserCannotExport()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedSale("S-1", main, "2026-03-05 10:00:00", 10, 10));
        QTemporaryDir dir;
        ReportsWidget page;
        show(page, QStringLiteral("sales_report"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"), main);
        Dialogs::ScriptedHandler dialogs;
        page.exportCurrent();
        page.saveCurrentPdf();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
        for (const Dialogs::Request& r : dialogs.requests())
            QCOMPARE(r.title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.count(Dialogs::Kind::GetSaveFileName), 0);

        // Printing is allowed: the print dialog, then the printer it set up.
        dialogs.clear();
        const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
        dialogs.answerDialog([printed](QDialog* dialog) {
            QPrinter* printer = static_cast<QPrintDialog*>(dialog)->printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printed);
            return int(QDialog::Accepted);
        });
        page.printCurrent();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).value(0).title, QStringLiteral("Print — Sales Report"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(PdfProbe::read(printed).pages, 1);
    }
};

ORVANE_TEST_MAIN(TestReportOutput)
#include "tst_reportoutput.moc"
