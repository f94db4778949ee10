// The opening page's lists and money panels: the due and expiry tables with "Load More",
// today's cash flow and its due classification, the account strip, the sales invoices
// dialog, the global search and the restaurant figures; and a refresh that writes nothing.

#include "dashboardfixture.h"
#include "auth/rolemanager.h"
#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/money/accountbook.h"
#include "data/money/fundtransfer.h"
#include "data/parties/partyledger.h"
#include "data/reports/backgroundread.h"
#include "data/reports/businesssummaryreads.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyservice.h"
#include "restaurant/restaurantschema.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace DashboardFixture;

namespace {

// Finds a table by object name anywhere below the given widget. The result is null when the name
// or the widget type does not match, and the tests use it unchecked, so the names passed here must
// stay in step with the page's object names.
QTableWidget* listTable(QWidget* page, const char* name)
{
    return page->findChild<QTableWidget*>(QLatin1String(name));
}

// Reaches the button through the layout, not by name: it is looked up without a name among the
// descendants of the table's parent widget. That works as long as each list and its button share a
// panel holding no other QPushButton; a second button there could be the one returned.
QPushButton* moreButtonOf(QTableWidget* table)
{
    return table->parentWidget()->findChild<QPushButton*>();
}

// Puts one ledger row straight into account_transactions, on account id 1 at 09:00 today, so a
// test can choose the type and reference freely without a sale or purchase behind them. Credit is
// money coming in and debit is money going out. A branchId of 0 or less stands for the current
// branch.
bool todayPosting(const QString& type, double debit, double credit, const QString& reference,
                  const QString& description = QString(), int branchId = 0)
{
    const int branch = branchId > 0 ? branchId : DatabaseManager::instance().currentBranchId();
    return exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, description, "
                               "reference, debit, credit, branch_id) VALUES (1, ?, ?, ?, ?, ?, ?, ?)"),
                {day(QDate::currentDate(), "09:00:00"), type, description, reference, debit, credit, branch});
}

// The setting lives in the database and not in the page, so it outlasts the widget that read it.
// That is why the tests that switch business_mode end by writing "general" back, and why an open
// page needs a refresh() to follow a switch.
void setDashboardSetting(const char* key, const QString& value)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), {QLatin1String(key), value});
}

// SQLite's total_changes() counts the rows inserted, updated or deleted through this one
// connection since it was opened. Two equal readings therefore mean that nothing was written on it
// in between; a write made on another connection would not show.
qint64 ownChanges()
{
    return scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
}

// A till of the main branch and an item of ten in stock, sold to a named customer.
struct ReturnedSale
{
    int till = 0;
    int item = 0;
    QString saleId;
};

QString todayAt(const char* time)
{
    return day(QDate::currentDate(), time);
}

// Books the sale through createSale instead of inserting a row, so the stock, the cost and the
// cash posting come from the application's own code. With paid above zero the amount and the till
// travel along in the two underscore keys; with paid at zero both are left out, which gives a
// credit sale. A refusal is logged and comes back as an empty id.
QString postedCashSale(int till, int item, double qty, double price, double paid, const QString& date,
                       const QString& customerId = QStringLiteral("C-K"))
{
    // The header total has to agree with the single line below: 10 at 100 gives 1000 in both
    // places.
    QVariantMap h = header(qty * price, customerId);
    h.insert(QStringLiteral("sale_date"), date);
    h.insert(QStringLiteral("paid"), paid);
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    QString err;
    const QString id = dm().createSale(h, {line(item, qty, price)}, &err);
    if (id.isEmpty())
        qWarning() << "postedCashSale:" << err;
    return id;
}

// Three of the ten sold are brought back and refunded in cash from the till.
QString returnedPart(const QString& saleId, int item, int till, double qty, double price)
{
    // The refund equals the value returned, so nothing of it is left standing as credit: 3 at 100
    // gives 300 for both amounts. The item name is fixed further down, so the item passed in
    // should be the one stocked under that name.
    const QVariantMap h{{QStringLiteral("sale_invoice"), saleId},
                        {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                        {QStringLiteral("total_amount"), qty * price},
                        {QStringLiteral("refund_amount"), qty * price},
                        {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                        {QStringLiteral("account_id"), till}};
    const QVariantMap l{{QStringLiteral("item_id"), item},
                        {QStringLiteral("item_name"), QStringLiteral("Kettle")},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_price"), price},
                        {QStringLiteral("return_amount"), qty * price},
                        {QStringLiteral("serial_no"), QString()}};
    QString err;
    const QString id = dm().createSaleReturn(h, {l}, &err);
    if (id.isEmpty())
        qWarning() << "returnedPart:" << err;
    return id;
}

} // namespace

// The page reads its figures while it is being constructed, so a test first seeds its rows, then
// creates a DashboardWidget, and calls refresh() after a later change. Expected amounts go through
// the same UiStyle formatter as the page, which keeps the checks on the figures and not on the
// currency format. Where a figure also has a read function, the test often checks that as well, to
// tell a wrong read from a wrong label.
class TestDashboardLists : public QObject
{
    Q_OBJECT

private slots:
    // A failed check in initTestCase makes Qt Test skip the test functions, so none of them runs
    // against a session that did not open.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Runs before every test function and every data row. The purchase side is emptied here as
        // well, because the due tests compare exact row counts and totals. Rows that refer to
        // others go first: returns before purchases, branch balances before suppliers.
        resetAsAdmin(m_session);
        exec(QStringLiteral("DELETE FROM purchase_returns"));
        exec(QStringLiteral("DELETE FROM supplier_branch_balances"));
        exec(QStringLiteral("DELETE FROM suppliers"));
        exec(QStringLiteral("DELETE FROM purchases"));
    }
    // The session is a member and would otherwise keep its environment until the test object
    // itself is destroyed.
    void cleanupTestCase() { m_session.env.reset(); }

    // The rows sit on the edges of the step of seven. 7 fills the first page exactly, so the
    // button must be hidden from the start; 8 leaves one row for one click; 15 goes 7, 14, 15 and
    // so needs two.
    void loadMoreShowsSevenRowsAStep_data()
    {
        QTest::addColumn<int>("dues");
        QTest::addColumn<int>("clicks");
        QTest::newRow("7: no button") << 7 << 0;
        QTest::newRow("8: one click") << 8 << 1;
        QTest::newRow("15: two clicks") << 15 << 2;
    }
    // Every sale gets a different due, 100 + i, so that the order by size has no ties. With 15
    // sales the top row must be S-14 with 114, which was the last one inserted.
    void loadMoreShowsSevenRowsAStep()
    {
        QFETCH(int, dues);
        QFETCH(int, clicks);
        for (int i = 0; i < dues; ++i) {
            QVERIFY(datedSale(QStringLiteral("S-%1").arg(i), m_session.biz.mainBranch, day(QDate::currentDate()),
                              100 + i, 0));
        }
        DashboardWidget page;
        QTableWidget* table = listTable(&page, "salesDueTable");
        QPushButton* more = moreButtonOf(table);
        QCOMPARE(table->rowCount(), std::min(7, dues));
        // Largest due first.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("S-%1").arg(dues - 1));
        QCOMPARE(table->item(0, 2)->text(), UiStyle::moneyOrZero(100 + dues - 1, 2));
        for (int c = 0; c < clicks; ++c) {
            // The page is never shown here, so isVisible() would be false whatever the button's
            // state. isVisibleTo() asks whether it would be seen if the page were shown, which is
            // the state the page sets. It is checked before each click, so a button hidden one
            // step too early fails here.
            QVERIFY(more->isVisibleTo(&page));
            more->click();
        }
        QVERIFY(!more->isVisibleTo(&page));
        QCOMPARE(table->rowCount(), dues);
    }

    // A sale's due reads as money with its thousands grouped, as an opening due and the
    // purchase dues do, never as a bare number.
    void salesDuesReadAsMoney()
    {
        QVERIFY(datedSale(QStringLiteral("S-BIG"), m_session.biz.mainBranch, day(QDate::currentDate()), 10000, 0));
        DashboardWidget page;
        QTableWidget* table = listTable(&page, "salesDueTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), UiStyle::moneyOrZero(10000, 2));
        // The comparison above uses the formatter on both sides and would still hold if the
        // formatter stopped grouping thousands. The literal text pins the grouping and the two
        // decimals.
        QVERIFY2(table->item(0, 2)->text().contains(QStringLiteral("10,000.00")), qPrintable(table->item(0, 2)->text()));
    }

    // The batches go in out of order, with offsets of 1, 0, -1 and 12 days, so the row order
    // checked below must come from the list and not from the inserts: -1, 0, 1, 12. A batch that
    // ends today still counts as near expiry with 0 days, and expired starts at -1. The singular
    // "1 day" has its own case.
    void expiryRowsReadTheirDaysAndColours()
    {
        QVERIFY(batchItem(QStringLiteral("Milk"), 5, 1) > 0);
        QVERIFY(batchItem(QStringLiteral("Bread"), 5, 0) > 0);
        QVERIFY(batchItem(QStringLiteral("Eggs"), 5, -1) > 0);
        QVERIFY(batchItem(QStringLiteral("Rice"), 5, 12) > 0);
        DashboardWidget page;
        QTableWidget* table = listTable(&page, "expiryTable");
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Expired"));
        QCOMPARE(table->item(0, 0)->foreground().color(), QColor(QStringLiteral("#dc2626")));
        QVERIFY(table->item(0, 4)->font().bold());
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("Near Expiry (0 days)"));
        QCOMPARE(table->item(2, 4)->text(), QStringLiteral("Near Expiry (1 day)"));
        QCOMPARE(table->item(2, 1)->foreground().color(), QColor(QStringLiteral("#d97706")));
        QCOMPARE(table->item(3, 4)->text(), QStringLiteral("Near Expiry (12 days)"));
    }

    void expiryLoadMoreKeepsTheColoursOfTheRowsItShows()
    {
        // Eight batches listed soonest first: the expired one leads, the eighth is a week off.
        for (int i = 0; i < 8; ++i)
            QVERIFY(batchItem(QStringLiteral("Item%1").arg(i), 2, i == 0 ? -2 : i) > 0);
        DashboardWidget page;
        QTableWidget* table = listTable(&page, "expiryTable");
        QPushButton* more = moreButtonOf(table);
        QCOMPARE(table->rowCount(), 7);
        QVERIFY(more->isVisibleTo(&page));
        // The eighth row does not exist until this click, so its colour and bold font must be
        // applied while the list grows, not just when the page is built. Row 0 is read again
        // afterwards because growing the table must not disturb the rows already there.
        more->click();
        QCOMPARE(table->rowCount(), 8);
        QVERIFY(!more->isVisibleTo(&page));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Expired"));
        QCOMPARE(table->item(7, 4)->text(), QStringLiteral("Near Expiry (7 days)"));
        QCOMPARE(table->item(7, 0)->foreground().color(), QColor(QStringLiteral("#d97706")));
        QVERIFY(table->item(7, 4)->font().bold());
    }

    // Four sales, of which one is due. 100 - 99.995 leaves 0.005, below the tolerance; 100 - 99.99
    // leaves 0.01, which counts; 100 - 60 - 40 of due discount leaves nothing; the fourth owes its
    // full 100 but belongs to the other branch.
    void aSaleIsDueAboveTheToleranceAfterItsDueDiscount()
    {
        QVERIFY(datedSale(QStringLiteral("S-HALF-CENT"), m_session.biz.mainBranch, day(QDate::currentDate()), 100,
                          99.995));
        QVERIFY(datedSale(QStringLiteral("S-CENT"), m_session.biz.mainBranch, day(QDate::currentDate()), 100, 99.99));
        QVERIFY(datedSale(QStringLiteral("S-DISCOUNTED"), m_session.biz.mainBranch, day(QDate::currentDate()), 100,
                          60));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET due_discount=40 WHERE sale_id='S-DISCOUNTED'")));
        QVERIFY(datedSale(QStringLiteral("S-NORTH"), m_session.biz.secondBranch, day(QDate::currentDate()), 100, 0));
        const auto dues = DashboardLists::salesDues();
        QVERIFY(dues);
        QCOMPARE(dues->size(), 1);
        QCOMPARE(dues->first().reference, QStringLiteral("S-CENT"));
        // QCOMPARE compares doubles with a small relative tolerance, so the binary remainder of
        // 100 - 99.99 matches 0.01 whether or not the figure was rounded on the way.
        QCOMPARE(dues->first().due, 0.01);
    }

    // The totals and the dues give different orders on purpose. By total, P-BIG (500) and
    // P-RETURNED (300) would lead; after returns P-MID owes 200, P-BIG owes 500 - 450 = 50 and
    // P-RETURNED owes 0. Ranking before the returns are taken off would therefore put the wrong
    // purchases on the list.
    void purchaseDuesRankByTheDueAfterReturns()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedPurchase(QStringLiteral("P-BIG"), main, day(QDate::currentDate()), 500));
        QVERIFY(datedPurchase(QStringLiteral("P-MID"), main, day(QDate::currentDate()), 200));
        QVERIFY(datedPurchase(QStringLiteral("P-RETURNED"), main, day(QDate::currentDate()), 300));
        // A purchase made by datedPurchase carries no due of its own, so the paid amount is
        // cleared to make each of the three owe its whole total.
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET paid=0")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, branch_id, "
                                    "return_date, total_amount) VALUES ('PR-1', 'P-BIG', ?, ?, 450), "
                                    "('PR-2', 'P-RETURNED', ?, ?, 300)"),
                     {main, day(QDate::currentDate()), main, day(QDate::currentDate())}));
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-1', 'Zed Traders'), "
                                    "('SUP-2', 'Paid Up')")));
        // The opening balances sit on both sides of the limit: 80 - 79.99 leaves one cent and is
        // listed, 50 - 50 leaves nothing and is not.
        QVERIFY(exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                                    "opening_balance_paid) VALUES ('SUP-1', ?, 80, 79.99), ('SUP-2', ?, 50, 50)"),
                     {main, main}));
        // Called with 2, the function still answers with three rows: two purchases, followed by
        // the supplier's opening balance. The opening row comes last by kind, not by size, and
        // carries its own flag so that it can be told from an invoice.
        const auto dues = DashboardLists::purchaseDues(2);
        QVERIFY(dues);
        // The fully returned purchase is not due; the mostly returned one ranks by what is left.
        QCOMPARE(dues->size(), 3);
        QCOMPARE(dues->at(0).reference, QStringLiteral("P-MID"));
        QCOMPARE(dues->at(1).reference, QStringLiteral("P-BIG"));
        QCOMPARE(dues->at(1).due, 50.0);
        QCOMPARE(dues->at(2).party, QStringLiteral("Zed Traders"));
        QCOMPARE(dues->at(2).reference, QStringLiteral("Opening Balance"));
        QVERIFY(dues->at(2).opening);

        DashboardWidget page;
        QTableWidget* table = listTable(&page, "purchaseDueTable");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(2, 2)->text(), UiStyle::moneyOrZero(0.01, 2));
        // The card's figure is the purchase invoices' due after returns.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("valPurchaseDue"))->text(), UiStyle::moneyOrZero(250, 0));
    }

    // The open supplier dues are read once per change of what they read: a show with nothing
    // changed reads no purchase, and a payment, a return, a supplier's opening balance or a
    // new purchase is in the next show.
    void purchaseDuesAreReadAgainOnlyAfterAChange()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedPurchase(QStringLiteral("P-1"), main, day(QDate::currentDate()), 500));
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET paid=0")));
        // Reads both consumers of the open dues together: the largest listed due and the invoice
        // total. A failed read gives -1, so it cannot pass for an empty list, whose value(0) is a
        // default row.
        const auto figures = [] {
            const auto dues = DashboardLists::purchaseDues(5);
            return std::pair{dues ? dues->value(0).due : -1.0, dm().getPurchaseInvoiceDueTotal()};
        };
        // This first call does the reading that the next one must be able to reuse. The counter is
        // attached after it, so that it sees the second call alone.
        QCOMPARE(figures(), (std::pair{500.0, 500.0}));
        StatementCounter counter(dm().database());
        // A counter that failed to attach would report zero statements, and the zero expected
        // below would then prove nothing.
        QVERIFY(counter.isAttached());
        QCOMPARE(figures(), (std::pair{500.0, 500.0}));
        QCOMPARE(counter.count(QStringLiteral("FROM purchases")), 0);

        // The changes from here on are plain SQL and not calls of the application's own write
        // methods, so the kept figures must notice a change to the tables without being told. Each
        // write is followed by a read, so one that goes unnoticed fails at its own step: 500 - 100
        // = 400, then 400 - 150 = 250.
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET paid=100 WHERE purchase_id='P-1'")));
        QCOMPARE(figures(), (std::pair{400.0, 400.0}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, branch_id, "
                                    "return_date, total_amount) VALUES ('PR-1', 'P-1', ?, ?, 150)"),
                     {main, day(QDate::currentDate())}));
        QCOMPARE(figures(), (std::pair{250.0, 250.0}));
        QVERIFY(datedPurchase(QStringLiteral("P-2"), main, day(QDate::currentDate()), 700));
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET paid=0 WHERE purchase_id='P-2'")));
        // The two numbers part here: P-2 with 700 is now the largest due, while the total adds the
        // 250 still open on P-1 and comes to 950.
        QCOMPARE(figures(), (std::pair{700.0, 950.0}));
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-9', 'Zed Traders')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                                    "opening_balance_paid) VALUES ('SUP-9', ?, 80, 0)"),
                     {main}));
        const auto dues = DashboardLists::purchaseDues(5);
        // Two purchases and one opening balance. The short-circuit order matters: last() is not
        // valid on an empty list, so the size is tested before it.
        QVERIFY(dues && dues->size() == 3 && dues->last().opening);
    }

    // Raw-material purchases count with the purchase book: the period's purchases and
    // returns, the stock value at the materials' average cost, and their dues in the
    // purchase due table after the supplier rows.
    void materialPurchasesCountInTheCardsAndTheDueTable()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // init() has no delete of its own for these tables, so the test clears them itself. A
        // scope guard does it because a failed QVERIFY or QCOMPARE returns from the function at
        // once, and lines at the end would then be skipped.
        const auto clearMaterials = qScopeGuard([] {
            for (const char* table : {"mfg_stock_ledger", "mfg_raw_materials", "mfg_purchase_returns", "mfg_purchases"})
                exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        });
        QVERIFY(datedPurchase(QStringLiteral("P-1"), main, day(QDate::currentDate()), 100));
        // The page's own period, this month so far.
        const QDate to = QDate::currentDate();
        const QDate from(to.year(), to.month(), 1);
        // Stock value and returns are later compared as differences from this reading, so whatever
        // else is in the database cancels out. The purchases are compared in full, with P-1
        // supplying the first 100.
        const DashboardReads::PeriodFigures before = DashboardReads::readPeriod(from, to);
        QVERIFY(before.stockValue && before.purchaseReturns);

        // Each row stands for one rule. MP-1 is posted in the period and counts everywhere; MP-2
        // lies outside the period but is still owed; MP-3 is a draft and must count nowhere; MP-4
        // belongs to the other branch. The returns follow the same pattern, with 30 inside the
        // period and 70 outside it.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "paid_amount, due_amount, status, branch_id) VALUES "
                                    "('MP-1', 'Raw Co', ?, 400, 250, 150, 'Posted', ?), "
                                    "('MP-2', 'Raw Co', '2020-01-05', 900, 0, 900, 'Posted', ?), "
                                    "('MP-3', 'Raw Co', ?, 700, 0, 700, 'Draft', ?), "
                                    "('MP-4', 'Raw Co', ?, 600, 0, 600, 'Posted', ?)"),
                     {today, main, main, today, main, today, north}));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, return_date, "
                                    "total_amount, branch_id) VALUES ('MR-1', 'MP-1', ?, 30, ?), "
                                    "('MR-2', 'MP-2', '2020-01-06', 70, ?)"),
                     {today, main, main}));
        // The average cost of 10 differs from the 12 at which the ledger receives the same
        // material below, so the result shows which of the two was used. 5 at 12 gives 60, where
        // the average would give 50. The 9 of the second material are in the other branch and add
        // nothing.
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name, average_cost) VALUES ('RM-1', 'Cotton', 10), "
                                    "('RM-2', 'Dye', 4)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (material_code, qty_in, qty_out, unit_cost, branch_id) "
                                    "VALUES ('RM-1', 5, 0, 12, ?), ('RM-2', 9, 0, 4, ?)"),
                     {main, north}));

        const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(from, to);
        QVERIFY(f.purchasesByDay && f.purchaseReturns && f.stockValue);
        // 100 from P-1 and 400 from MP-1, both booked today. The sum over the days is checked
        // next, so an amount placed on a wrong day of the period would show up too.
        QCOMPARE(f.purchasesByDay->value(to), 500.0);
        QCOMPARE(DashboardReads::total(*f.purchasesByDay), 500.0);
        QCOMPARE(*f.purchaseReturns - *before.purchaseReturns, 30.0);
        // The cotton at the 12 it was received at, as the raw material stock report values it.
        QCOMPARE(*f.stockValue - *before.stockValue, 60.0);

        DashboardWidget page;
        QCOMPARE(page.filterFrom(), from);
        const auto card = [&page](const char* name) { return page.findChild<QLabel*>(QLatin1String(name)); };
        QCOMPARE(card("valPurchase")->text(), UiStyle::moneyOrZero(500, 0));
        QVERIFY(card("valPurchase")->toolTip().isEmpty());
        QCOMPARE(card("valPurchaseReturn")->text(), UiStyle::moneyOrZero(*f.purchaseReturns, 0));
        QCOMPARE(card("valStockValue")->text(), UiStyle::moneyOrZero(*f.stockValue, 0));
        QTableWidget* table = listTable(&page, "purchaseDueTable");
        // The due table does not keep to the period: MP-2 from 2020 is listed, and leads with 900
        // against 150. P-1 is missing because it is paid, MP-3 because it is a draft and MP-4
        // because of its branch.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Raw Co"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("MP-2"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("MP-1"));
        QCOMPARE(table->item(1, 2)->text(), UiStyle::moneyOrZero(150, 2));

        // The restaurant's ingredient value is the same raw-material figure.
        setDashboardSetting("business_mode", QStringLiteral("restaurant"));
        // The restaurant tables are set up before the page reads in that mode. The 60 below is
        // compared as an absolute figure, so in this mode the card holds the raw materials and no
        // other stock.
        Restaurant::ensureSchemaOnAppDb();
        page.refresh();
        QCOMPARE(card("valStockValue")->text(), UiStyle::moneyOrZero(60, 0));
        setDashboardSetting("business_mode", QStringLiteral("general"));
    }

    // Follows one sale through every place that reports it: 10 at 100 sold and paid, then 3
    // returned and refunded. The reads, the chart, the invoice list, the ledger and the cards have
    // to agree on 700 kept and 300 returned.
    void aPartialReturnReadsTheSameInEveryFigure()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-K', 'Karim', '018')")));
        const int till = account(QStringLiteral("Till"), main);
        const int item = stockedItem(QStringLiteral("Kettle"), 10);
        const QString saleId = postedCashSale(till, item, 10, 100, 1000, todayAt("09:00:00"));
        QVERIFY(!saleId.isEmpty());
        QVERIFY(!returnedPart(saleId, item, till, 3, 100).isEmpty());
        // The return wrote the invoice down to what was kept.
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {saleId}).toDouble(), 700.0);

        const QDate today = QDate::currentDate();
        const auto f = DashboardReads::readPeriod(today, today);
        QVERIFY(f.salesByDay && f.saleReturns);
        QCOMPARE(DashboardReads::total(*f.salesByDay), 700.0);
        QCOMPARE(*f.saleReturns, 300.0);
        // Net sales stay at 700 and not 400. The invoice total has already been lowered by the
        // return, so taking the 300 off again would count it twice.
        QCOMPARE(DashboardReads::netSales(f), std::optional<double>(700.0));
        const auto chart = DashboardReads::chartSeries(*f.salesByDay, today, today);
        QCOMPARE(chart.size(), 1);
        QCOMPARE(chart.first().second, 700.0);

        QString error;
        const auto invoices = DashboardLists::invoiceTotals(today, today, &error);
        QVERIFY2(invoices, qPrintable(error));
        QCOMPARE(invoices->count, 1);
        QCOMPARE(invoices->total, 700.0);
        // The paid amount drops with the total. Had it stayed at the 1000 first received, the
        // invoice would look overpaid by 300.
        QCOMPARE(invoices->paid, 700.0);
        // The cost is read back from the sale line and not written as a number, so the expected
        // profit, 7 * (100 - cost), holds whatever unit cost the fixture gives its items.
        QCOMPARE(invoices->due, 0.0);
        // The profit is that of the seven kept: the three back in stock cost the sale nothing.
        const double cost = scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id=?"), {saleId}).toDouble();
        QCOMPARE(invoices->profit, 7 * (100 - cost));
        const auto rows = DashboardLists::invoicePage(today, today, 0, 10, &error);
        QVERIFY2(rows && rows->size() == 1, qPrintable(error));
        QCOMPARE(rows->first().total, 700.0);
        QCOMPARE(rows->first().profit, 7 * (100 - cost));

        // The customer's ledger shows the sale as it stands and the return as a note of
        // what came back, so the customer owes nothing.
        double owed = 0.0;
        // Starts at -1 so that a ledger without a row for this sale fails the check below, instead
        // of looking like a sale of zero.
        double saleDebit = -1.0;
        for (const QVariantMap& row : PartyLedger::customerLedger(QStringLiteral("C-K"), QString())) {
            // Each row adds its debit and takes off its credit and any advance applied to it; the
            // sum over the whole ledger is what the customer owes.
            owed += row.value(QStringLiteral("debit")).toDouble() - row.value(QStringLiteral("credit")).toDouble()
                - row.value(QStringLiteral("applied_advance")).toDouble();
            if (row.value(QStringLiteral("ref")).toString() == saleId)
                saleDebit = row.value(QStringLiteral("debit")).toDouble();
        }
        QCOMPARE(saleDebit, 700.0);
        QCOMPARE(owed, 0.0);

        DashboardWidget page;
        const auto card = [&page](const char* name) { return page.findChild<QLabel*>(QLatin1String(name))->text(); };
        QCOMPARE(card("valSalesToday"), UiStyle::moneyOrZero(700, 0));
        QCOMPARE(card("valSaleReturn"), UiStyle::moneyOrZero(300, 0));
        QCOMPARE(card("valNet"), UiStyle::moneyOrZero(700, 0));
        QCOMPARE(card("valInvoiceDue"), UiStyle::moneyOrZero(0, 0));

        // A discount allowed when a due is collected lowers net sales, not total sales.
        const QString credit = postedCashSale(till, item, 2, 100, 0, todayAt("10:00:00"));
        QVERIFY(!credit.isEmpty());
        QString err;
        QVERIFY2(dm().collectSaleDue(credit, 150, QStringLiteral("Cash"), &err, 50, till), qPrintable(err));
        page.refresh();
        QCOMPARE(card("valSalesToday"), UiStyle::moneyOrZero(900, 0));
        QCOMPARE(card("valNet"), UiStyle::moneyOrZero(850, 0));
    }

    // Books one movement of each kind through the application's own write methods and then adds up
    // the day in two independent ways: by the rows of the cash flow and by the account book of
    // each account. Both must give the same net, so a posting that no row picks up, or that two
    // rows pick up, shows as a difference.
    void cashFlowAgreesWithTheAccountBookOfTheDay()
    {
        const int main = m_session.biz.mainBranch;
        const QDate today = QDate::currentDate();
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-K', 'Karim', '018')")));
        const int till = account(QStringLiteral("Till"), main);
        const int bank = account(QStringLiteral("Bank"), main);
        const int item = stockedItem(QStringLiteral("Kettle"), 20);
        // Yesterday's credit sale, and the opening float, are not today's flow.
        const QString earlier = postedCashSale(till, item, 4, 100, 0, day(today.addDays(-1)));
        QString err;
        // Dated yesterday, so it stays out of today's figures while still putting money in the
        // till. The day's other till movements leave just 310, and 2000 goes to the bank further
        // down.
        QVERIFY2(dm().linkPaymentToAccount(till, 5000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err,
                                           today.addDays(-1).toString(Qt::ISODate)),
                 qPrintable(err));

        const QString sale = postedCashSale(till, item, 10, 100, 1000, todayAt("09:00:00"));
        QVERIFY(!sale.isEmpty());
        QVERIFY(!returnedPart(sale, item, till, 3, 100).isEmpty());                      // refund 300
        QVERIFY2(dm().collectSaleDue(earlier, 250, QStringLiteral("Cash"), &err, 0, till), qPrintable(err));
        DatabaseManager::ExpenseInput expense;
        expense.title = QStringLiteral("Tea");
        expense.category = QStringLiteral("Office");
        expense.amount = 40;
        expense.date = today.toString(Qt::ISODate);
        expense.paymentMethod = QStringLiteral("Cash");
        expense.accountId = till;
        QString title;
        QVERIFY2(dm().saveExpense(0, main, expense, &title, &err) > 0, qPrintable(err));
        // The reference names a purchase that has no document here. The check below adds the two
        // purchase rows, so it does not depend on which of them takes the payment.
        QVERIFY2(dm().linkPaymentToAccount(till, 600, false, QStringLiteral("Purchase"), QStringLiteral("supplier"),
                                           QStringLiteral("Cash"), QStringLiteral("PUR-1"), QStringLiteral("PUR-1"),
                                           &err),
                 qPrintable(err));
        // Both ends of the transfer are in the same branch: the 2000 leaves the till and enters
        // the bank, so the branch is neither richer nor poorer and the transfer row must read 0.
        FundTransfer::Request move;
        move.fromAccountId = till;
        move.toAccountId = bank;
        move.amount = 2000;
        move.date = today;
        const FundTransfer::Result moved = FundTransfer::transfer(move);
        QVERIFY2(moved.ok(), qPrintable(moved.message));
        // This type belongs to none of the named rows and has to land in the row for other
        // movements. Were it dropped, the net would be 75 short of the account book.
        QVERIFY2(dm().linkPaymentToAccount(bank, 75, true, QStringLiteral("Fixed Asset Reversal"),
                                           QStringLiteral("chair sold"), QStringLiteral("Cash"),
                                           QStringLiteral("FA-1"), QString(), &err),
                 qPrintable(err));

        const auto flow = DashboardLists::cashFlow(today);
        QVERIFY(flow);
        const DashboardLists::CashFlow& v = *flow;
        QCOMPARE(v[DashboardLists::CashSalesCollection], 1000.0);
        QCOMPARE(v[DashboardLists::CashSaleReturnRefund], 300.0);
        QCOMPARE(v[DashboardLists::CashSalesDueCollection], 250.0);
        QCOMPARE(v[DashboardLists::CashExpense], 40.0);
        QCOMPARE(v[DashboardLists::CashPurchasePayment] + v[DashboardLists::CashPurchaseDuePayment], 600.0);
        QCOMPARE(v[DashboardLists::CashFundTransfer], 0.0); // between two accounts of the branch
        QCOMPARE(v[DashboardLists::CashOtherMovement], 75.0);

        // The account book of each account for the same day and branch, added up.
        double bookNet = 0.0;
        // Till: 1250 in and 2940 out, the transfer included, gives -1690. Bank: 2000 + 75 gives
        // 2075. Together they make 385, the sum written out below; the transfer appears once on
        // each side and cancels.
        for (int accountId : {till, bank}) {
            AccountBook::Filter filter;
            filter.accountId = accountId;
            filter.branchId = main;
            filter.from = today;
            filter.to = today;
            const AccountBook::Totals t = AccountBook::totals(filter);
            bookNet += t.credit - t.debit;
        }
        const double expected = 1000.0 - 300.0 + 250.0 - 40.0 - 600.0 + 75.0;
        QCOMPARE(bookNet, expected);
        QCOMPARE(DashboardLists::netCashFlow(v), expected);

        DashboardWidget page;
        auto* net = page.findChild<QLabel*>(QStringLiteral("dashboardCashBalance"));
        QVERIFY(net);
        QCOMPARE(net->text(), UiStyle::moneyOrZero(expected, 0));
        auto* caption = page.findChild<QLabel*>(QStringLiteral("dashboardCashFlowNetCaption"));
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("Net Cash Flow (today)"));
    }

    // On a payday the salary paid is an expense of the shop; the salary row holds the
    // advances only and says so.
    void salaryPaidIsAnExpenseAdvancesHaveTheirRow()
    {
        // The float is posted with yesterday's date, so today's flow holds just the two payments:
        // 500 of salary, expected in the expense row, and 200 of advance, expected in the salary
        // row.
        const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(till, 1000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err,
                                           QDate::currentDate().addDays(-1).toString(Qt::ISODate)),
                 qPrintable(err));
        QVERIFY2(dm().linkPaymentToAccount(till, 500, false, QStringLiteral("Salary Payment"), QStringLiteral("salary"),
                                           QStringLiteral("Cash"), QStringLiteral("SAL-1"), QString(), &err),
                 qPrintable(err));
        QVERIFY2(dm().linkPaymentToAccount(till, 200, false, QStringLiteral("Salary Advance"), QStringLiteral("advance"),
                                           QStringLiteral("Cash"), QStringLiteral("ADV-1"), QString(), &err),
                 qPrintable(err));
        const auto flow = DashboardLists::cashFlow(QDate::currentDate());
        QVERIFY(flow);
        QCOMPARE((*flow)[DashboardLists::CashExpense], 500.0);
        QCOMPARE((*flow)[DashboardLists::CashSalaryPayment], 200.0);

        DashboardWidget page;
        // The page builds the object names of these labels from the row number, so the enum value
        // is also the suffix of both labels. Reordering the enum moves the names along with it.
        const int row = DashboardLists::CashSalaryPayment;
        auto* name = page.findChild<QLabel*>(QStringLiteral("dashboardCashFlowName%1").arg(row));
        auto* amount = page.findChild<QLabel*>(QStringLiteral("dashboardCashFlow%1").arg(row));
        QVERIFY(name && amount);
        QCOMPARE(name->text(), QStringLiteral("Salary Advances"));
        // Polled with the event loop running, and tested with contains() so that the label may
        // carry other text around the amount.
        QTRY_VERIFY(amount->text().contains(UiStyle::moneyOrZero(200, 0)));
    }

    // Checks how a posting finds its row from its type, its reference and the date of the document
    // that the reference names. Two sales share the same amounts but not their dates, so the
    // document's date is what separates a collection on a new sale from one on an old due.
    void cashFlowClassifiesDueCollections()
    {
        const QDate today = QDate::currentDate();
        const int main = m_session.biz.mainBranch;
        QVERIFY(datedSale(QStringLiteral("INV-OLD"), main, day(today.addDays(-2)), 100, 0));
        QVERIFY(datedSale(QStringLiteral("INV-NEW"), main, day(today), 100, 0));
        // A number holding LIKE's wildcards matches itself only.
        QVERIFY(datedSale(QStringLiteral("A_1"), main, day(today.addDays(-3)), 100, 0));
        QVERIFY(datedPurchase(QStringLiteral("PUR-OLD"), main, day(today.addDays(-5)), 100));
        // The suffix has to be stripped to find INV-OLD, which is two days old, so the 40 is due
        // collection. The 70 for INV-NEW is a sale of today. The 5 goes with the dues although
        // INV-NEW is of today, because its reference ends in -DUE.
        QVERIFY(todayPosting(QStringLiteral("Sell"), 0, 40, QStringLiteral("INV-OLD-PAY-2")));
        QVERIFY(todayPosting(QStringLiteral("Sell"), 0, 70, QStringLiteral("INV-NEW")));
        QVERIFY(todayPosting(QStringLiteral("Sell"), 0, 5, QStringLiteral("INV-NEW-DUE")));
        // No sale is numbered AB1. If the underscore of A_1 acted as a wildcard, this reference
        // would match that older sale and the 9 would move to due collection.
        QVERIFY(todayPosting(QStringLiteral("Sell"), 0, 9, QStringLiteral("AB1-PAY")));
        // Money paid out under the sale type lowers the same row, which therefore ends below zero:
        // 70 + 9 - 100 = -21.
        QVERIFY(todayPosting(QStringLiteral("Sell"), 100, 0, QStringLiteral("X")));
        QVERIFY(todayPosting(QStringLiteral("Purchase"), 30, 0, QStringLiteral("PUR-OLD")));
        QVERIFY(todayPosting(QStringLiteral("Expense"), 12, 0, QStringLiteral("EXP-1")));
        QVERIFY(todayPosting(QStringLiteral("Job Collection"), 0, 25, QStringLiteral("JOB-1")));
        // A large amount on an old sale in the other branch; if the branch filter slipped, the due
        // row would jump from 45 to 1045.
        QVERIFY(todayPosting(QStringLiteral("Sell"), 0, 1000, QStringLiteral("INV-OLD"), QString(),
                             m_session.biz.secondBranch));
        // Yesterday's posting is not today's.
        QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, reference, "
                                    "debit, credit, branch_id) VALUES (1, ?, 'Sell', 'Y', 0, 500, ?)"),
                     {day(today.addDays(-1), "23:59:59"), main}));

        const auto flow = DashboardLists::cashFlow(today);
        QVERIFY(flow);
        QCOMPARE((*flow)[0], 70.0 + 9.0 - 100.0);
        QCOMPARE((*flow)[1], 0.0);
        QCOMPARE((*flow)[2], 40.0 + 5.0);
        QCOMPARE((*flow)[3], 30.0);
        QCOMPARE((*flow)[4], 12.0);
        QCOMPARE((*flow)[5], 25.0);
        // The same wildcard rule, tested directly on the function: the literal number is found
        // once its suffix is off, and a number with another letter in the underscore's place is
        // not.
        QVERIFY(DashboardLists::referenceIsEarlierDocument(QStringLiteral("A_1-PAY"), today));
        QVERIFY(!DashboardLists::referenceIsEarlierDocument(QStringLiteral("AX1-PAY"), today));

        DashboardWidget page;
        auto* balance = page.findChild<QLabel*>(QStringLiteral("dashboardCashBalance"));
        QVERIFY(balance);
        // -21 + 45 + 25 - 42 = 7. The small positive result matters for the next check too, as the
        // green is expected on a day with money left over.
        const double expected = (70.0 + 9.0 - 100.0) + 45.0 + 25.0 - (30.0 + 12.0);
        QCOMPARE(balance->text(), UiStyle::moneyOrZero(expected, 0));
        QVERIFY(balance->styleSheet().contains(QLatin1String("#15803d")));

        // A day that cannot be read shows no figures and no colour.
        QVERIFY(exec(QStringLiteral("ALTER TABLE account_transactions RENAME TO account_transactions_away")));
        page.refresh();
        // The table gets its name back before anything is compared. A failed check returns from
        // the test, and the tests after it would then find no account_transactions table.
        const bool restored =
            exec(QStringLiteral("ALTER TABLE account_transactions_away RENAME TO account_transactions"));
        QVERIFY(restored);
        QCOMPARE(balance->text(), QStringLiteral("—"));
        QVERIFY(!balance->styleSheet().contains(QLatin1String("#15803d")));
    }

    // A cashier is served her sales' money, not the purchase or the expense paid from the
    // same till: the strip shows the till with a dash and says why, and the day's cash flow
    // keeps her rows' figures and dashes the others and the net. The owner sees them all.
    void aCashierSeesNoFigureSheCannotAddUp()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                    "branch_id) VALUES ('Till', 'Asset', 'T1', 0, 0, ?)"),
                     {main}));
        const int till = scalar(QStringLiteral("SELECT id FROM accounts WHERE name='Till'")).toInt();
        const QString now = day(QDate::currentDate(), "09:00:00");
        // The account starts with a balance of 0, so what the strip shows comes from these three
        // rows: 300 - 250 - 20 = 30. Each row has a different type, so that a role can be allowed
        // to see one and not the others.
        QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, reference, "
                                    "debit, credit, branch_id) VALUES (?, ?, 'Sell', 'INV-T', 0, 300, ?), "
                                    "(?, ?, 'Purchase', 'PUR-T', 250, 0, ?), (?, ?, 'Expense', 'EXP-T', 20, 0, ?)"),
                     {till, now, main, till, now, main, till, now, main}));
        DashboardWidget page;
        // Reads the labels again on each call, because a refresh may replace the frames. The first
        // label of a row is taken as the name and the second as the amount, so this relies on the
        // order in which the page creates them.
        const auto stripTexts = [&page] {
            QStringList texts;
            for (QFrame* row : page.findChildren<QFrame*>(QStringLiteral("dashboardAccountRow"))) {
                const QList<QLabel*> labels = row->findChildren<QLabel*>();
                texts << labels.at(0)->text() + QLatin1Char('=') + labels.at(1)->text();
            }
            return texts;
        };
        const auto flowText = [&page](int row) {
            return page.findChild<QLabel*>(QStringLiteral("dashboardCashFlow%1").arg(row))->text();
        };
        auto* net = page.findChild<QLabel*>(QStringLiteral("dashboardCashBalance"));
        QVERIFY(net);
        QCOMPARE(stripTexts(), QStringList{QStringLiteral("Till=") + UiStyle::moneyOrZero(30, 2)});
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("dashboardBalancesNotShown")));
        // Kept as text, to show later that the cashier reads the very same sales figure. The
        // checks on the owner's other rows make sure that the dashes seen afterwards come from the
        // role and not from missing data.
        const QString ownersSales = flowText(DashboardLists::CashSalesCollection);
        QCOMPARE(net->text(), UiStyle::moneyOrZero(30, 0));
        for (int row : {DashboardLists::CashPurchasePayment, DashboardLists::CashExpense})
            QVERIFY(flowText(row) != QStringLiteral("—"));

        // The role changes under a page that is already open, so the refresh must replace the
        // owner's figures and not leave them standing. With just the sale visible the till would
        // seem to hold 300 instead of 30, which is why a dash stands there and not a partial sum.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("cashier"), main);
        page.refresh();
        QCOMPARE(stripTexts(), QStringList{QStringLiteral("Till=—")});
        auto* note = page.findChild<QLabel*>(QStringLiteral("dashboardBalancesNotShown"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Balances are not available to your role."));
        QCOMPARE(flowText(DashboardLists::CashSalesCollection), ownersSales);
        for (int row : {DashboardLists::CashPurchasePayment, DashboardLists::CashExpense,
                        DashboardLists::CashOtherMovement})
            QCOMPARE(flowText(row), QStringLiteral("—"));
        QCOMPARE(net->text(), QStringLiteral("—"));
        QVERIFY(!net->toolTip().isEmpty());
    }

    // Covers the strip in both views. In a single branch it lists that branch's open accounts;
    // across all branches, accounts that share the name before the dash are gathered under one
    // heading, with a row for each branch below it and a total at the end.
    void accountStripGroupsBranchesForAnAdminInAllBranches()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                    "branch_id) VALUES ('Cash – Main', 'Asset', 'A1', 100, 0, ?), "
                                    "('Cash – North', 'Asset', 'A2', 50, 0, ?), ('<b>Wallet</b>', 'Asset', 'A3', 7, 0, ?), "
                                    "('Closed', 'Asset', 'A4', 9, 1, ?)"),
                     {main, north, main, main}));
        DashboardWidget page;
        const auto rowTexts = [&page] {
            QStringList texts;
            for (QFrame* row : page.findChildren<QFrame*>(QStringLiteral("dashboardAccountRow"))) {
                // A QLabel left to itself guesses the format and would render the tags in this
                // name as bold text. The suffix makes such a label fail the comparison.
                const QList<QLabel*> labels = row->findChildren<QLabel*>();
                // Names are shown as they were typed, never as markup.
                const bool plain = labels.at(0)->textFormat() == Qt::PlainText;
                texts << labels.at(0)->text() + QLatin1Char('=') + labels.at(1)->text()
                        + (plain ? QString() : QStringLiteral(" (rich)"));
            }
            return texts;
        };
        QCOMPARE(rowTexts(), QStringList({QStringLiteral("<b>Wallet</b>=") + UiStyle::moneyOrZero(7, 2),
                                          QStringLiteral("Cash – Main=") + UiStyle::moneyOrZero(100, 2)}));

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        page.refresh();
        // Six rows: the wallet and its branch, the Cash heading with its two branches, and the
        // total. Cash is 100 + 50 = 150 and the total 150 + 7 = 157; the closed account's 9 is in
        // neither view.
        QTRY_COMPARE(rowTexts().size(), 6);
        const QStringList rows = rowTexts();
        QCOMPARE(rows.at(0), QStringLiteral("<b>Wallet</b>=") + UiStyle::moneyOrZero(7, 2));
        QVERIFY(rows.at(1).startsWith(QStringLiteral("└ ")));
        QCOMPARE(rows.at(2), QStringLiteral("Cash=") + UiStyle::moneyOrZero(150, 2));
        QCOMPARE(rows.at(4), QStringLiteral("└ %1=").arg(scalar(QStringLiteral("SELECT name FROM branches WHERE id=?"),
                                                                  {north}).toString())
                                 + UiStyle::moneyOrZero(50, 2));
        QCOMPARE(rows.last(), QStringLiteral("Total=") + UiStyle::moneyOrZero(157, 2));
    }

    // A refresh that finds the same rows keeps the strip's frames; a new account makes it again.
    void accountStripIsMadeAgainOnlyWhenARowChanged()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                    "branch_id) VALUES ('Cash – Main', 'Asset', 'A1', 100, 0, ?)"),
                     {main}));
        DashboardWidget page;
        const QList<QFrame*> before = page.findChildren<QFrame*>(QStringLiteral("dashboardAccountRow"));
        QCOMPARE(before.size(), 1);
        page.refresh();
        // This compares pointers, not texts: the same frames in the same order mean that the
        // refresh left the strip alone. Frames rebuilt with equal content would fail.
        QCOMPARE(page.findChildren<QFrame*>(QStringLiteral("dashboardAccountRow")), before);

        QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                    "branch_id) VALUES ('Bank – Main', 'Asset', 'A2', 20, 0, ?)"),
                     {main}));
        page.refresh();
        const QList<QFrame*> after = page.findChildren<QFrame*>(QStringLiteral("dashboardAccountRow"));
        QCOMPARE(after.size(), 2);
        // Once a row is added, the old frame must no longer be a child of the page when refresh()
        // returns. Its address is merely compared here and never dereferenced, as the frame may be
        // gone.
        QVERIFY(!after.contains(before.first()));
        QStringList amounts;
        for (QFrame* row : after)
            amounts << row->findChild<QLabel*>(QStringLiteral("dashboardAccountAmount"))->text();
        QVERIFY(amounts.contains(UiStyle::moneyOrZero(100, 2)));
        QVERIFY(amounts.contains(UiStyle::moneyOrZero(20, 2)));
    }

    void theInvoiceDialogHandsTheChosenActionToTheSalesPage()
    {
        const QDate today = QDate::currentDate();
        const int main = m_session.biz.mainBranch;
        // The three sales differ in what is left to collect: INV-1 is fully paid, INV-2 has 100 -
        // 60 - 40 = 0 after its discount, and INV-3 still owes 10. Their times fix the order in
        // the dialog.
        QVERIFY(datedSale(QStringLiteral("INV-1"), main, day(today, "08:00:00"), 100, 100));
        QVERIFY(datedSale(QStringLiteral("INV-2"), main, day(today, "09:00:00"), 100, 60));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET due_discount=40 WHERE sale_id='INV-2'")));
        QVERIFY(datedSale(QStringLiteral("INV-3"), main, day(today, "10:00:00"), 100, 90));
        DashboardWidget page;
        QSignalSpy spy(&page, &DashboardWidget::salesActionRequested);
        Dialogs::ScriptedHandler dialogs;
        QStringList dueEnabled;
        // This runs while the page is inside the dialog's modal loop. If the table is not as
        // expected, it leaves early without recording anything, and the comparisons after the
        // event then fail instead of the test hanging. The table has four rows for three invoices,
        // so the loop stops before the last.
        dialogs.answerDialog([&](QDialog* dialog) {
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("dashboardInvoiceTable"));
            if (!table || table->rowCount() != 4)
                return int(QDialog::Rejected);
            for (int r = 0; r < 3; ++r) {
                auto* button = qobject_cast<QPushButton*>(table->cellWidget(r, 9));
                for (QAction* a : button->menu()->actions()) {
                    // Actions are recognised by the data attached to them and not by their
                    // caption, so changed wording does not affect the test. A plus or a minus
                    // records whether collecting a due is offered for that invoice.
                    if (a->data().toString() == QLatin1String("due"))
                        dueEnabled << table->item(r, 3)->text() + (a->isEnabled() ? "+" : "-");
                }
            }
            // The third row is the oldest sale, INV-1, as the newest stands on top. The signal
            // checked below must carry that number, which shows that the menu belongs to its own
            // row.
            auto* third = qobject_cast<QPushButton*>(table->cellWidget(2, 9));
            for (QAction* a : third->menu()->actions()) {
                if (a->data().toString() == QLatin1String("print"))
                    a->trigger();
            }
            // Passes on the result the dialog holds after the action ran, so the handler does not
            // close it with an answer of its own.
            return dialog->result();
        });
        // The card opens the dialog on the mouse release, so this event alone is enough. It goes
        // to the parent of the figure's label, which is the card itself, and sendEvent returns
        // after the dialog has been answered, so the results can be checked on the next lines.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(page.findChild<QLabel*>(QStringLiteral("valSalesToday"))->parentWidget(), &release);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        // Newest first; a due discount that settles a sale leaves nothing to collect.
        QCOMPARE(dueEnabled, QStringList({"INV-3+", "INV-2-", "INV-1-"}));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("INV-1"));
        QCOMPARE(spy.first().at(1).toString(), QStringLiteral("print"));
    }

    void searchFindsBindsSafelyWrapsAndActivates()
    {
        // The first name holds a real percent sign and both of the first two hold an apostrophe.
        // The search text "O'Brien%" must match the first alone: treated as a wildcard, the
        // percent sign would bring in the second, and pasted into the SQL, the apostrophe would
        // break the statement.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES "
                                    "('C-1', 'O''Brien%s', '0171'), ('C-2', 'O''Briens', '0172'), "
                                    "('C-3', 'Karim', '0173')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-9', 'Brien Co', '09')")));
        DashboardWidget page;
        page.resize(1280, 720);
        // Here the page really has to be on screen: the popup is tested with isVisible(), and the
        // key presses go to the focused search field.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* search = page.findChild<QLineEdit*>();
        auto* popup = page.findChild<QListWidget*>(QStringLiteral("dashboardSearchPopup"));
        auto* timer = page.findChild<QTimer*>(QStringLiteral("dashboardSearchTimer"));
        search->setFocus();
        search->setText(QStringLiteral("O'Brien%"));
        QVERIFY(timer->isActive());
        // Enter while the search waits starts it at once (its reads run on a job of their
        // own) and activates nothing.
        QSignalSpy spy(&page, &DashboardWidget::searchResultActivated);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(!timer->isActive());
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(spy.size(), 0);
        // One heading and one customer. Headings are items of the same list, so they count as
        // rows, and the id of a hit is kept in the item's data and not in its text.
        QCOMPARE(popup->count(), 2);
        QCOMPARE(popup->item(0)->text(), QStringLiteral("CUSTOMERS"));
        QCOMPARE(popup->item(1)->data(Qt::UserRole + 1).toString(), QStringLiteral("C-1"));

        // Attached after the first search and to the window's connection, so it can show that the
        // second search did not read customers there.
        StatementCounter mainConnection(dm().database());
        QVERIFY(mainConnection.isAttached());
        search->setText(QStringLiteral("Brien"));
        QTest::keyClick(search, Qt::Key_Return);
        // CUSTOMERS, two customers, SUPPLIERS, one supplier.
        QTRY_COMPARE(popup->count(), 5);
        // Read on the search's own connection, not the window's.
        QCOMPARE(mainConnection.count(QStringLiteral("FROM customers")), 0);
        // The list is heading 0, customers 1 and 2, heading 3, supplier 4. The selection starts on
        // the first hit, Up wraps from 1 to 4, Down wraps back to 1, and two more steps go 2 and
        // then 4, passing over the heading at 3.
        QCOMPARE(popup->currentRow(), 1);
        QTest::keyClick(search, Qt::Key_Up);
        QCOMPARE(popup->currentRow(), 4);
        QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(popup->currentRow(), 1);
        QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(popup->currentRow(), 4);
        // The same key that started the search now activates the selected hit, because the results
        // are already there and a row is current.
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first(), QVariantList({QStringLiteral("Supplier"), QStringLiteral("S-9"),
                                            QStringLiteral("Brien Co")}));
        QVERIFY(search->text().isEmpty());
        QVERIFY(!popup->isVisible());
        // Activating a hit clears the search field, which is itself a change of text. The timer
        // must not be running after that, or the popup would soon get another search.
        QVERIFY(!timer->isActive());
    }

    void searchFindsSalesThroughTheirIndexInTheBranchView()
    {
        // Both numbers contain the text searched for and differ in their branch, so the single hit
        // shows that the branch view also limits the search.
        QVERIFY(datedSale(QStringLiteral("INV-77001"), m_session.biz.mainBranch, day(QDate::currentDate()), 10, 10));
        QVERIFY(datedSale(QStringLiteral("INV-77002"), m_session.biz.secondBranch, day(QDate::currentDate()), 10, 10));
        const QList<DashboardLists::SearchGroup> groups = DashboardLists::globalSearch(QStringLiteral("7700"));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().type, QStringLiteral("Sale"));
        QCOMPARE(groups.first().hits.size(), 1);
        QCOMPARE(groups.first().hits.first().line1, QStringLiteral("INV-77001  -  Karim"));
    }

    void searchFindsRecordsOfEachKindThroughTheirIndexes_data()
    {
        // Each text is a fragment from inside or at the start of a field, some in another case
        // than the stored value, so an exact match would find nothing. The expected id is the one
        // the search reports for that kind: an item, for example, is known by its SKU and not by
        // its row id.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("statement"); // the kind's statement, read by its rows' ids
        QTest::newRow("product") << "enfon" << "Item" << "ZF-100" << "FROM items i";
        QTest::newRow("serial") << "abc12" << "Serial" << "SN-ABC123" << "FROM item_serials s";
        QTest::newRow("job sheet") << "cracked" << "Job" << "JOB-9" << "FROM jobsheets";
        QTest::newRow("device") << "3569" << "Device" << "DEV-9" << "FROM devices d";
        // Two characters have no trigram: the kind reads its rows until it has enough.
        QTest::newRow("two characters") << "zf" << "Item" << "ZF-100" << QString();
    }
    void searchFindsRecordsOfEachKindThroughTheirIndexes()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, statement);
        const int main = m_session.biz.mainBranch;
        const int product = newItem(QStringLiteral("Zenfone Max"));
        QVERIFY(product > 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku='ZF-100' WHERE id=?"), {product}));
        QVERIFY(stockedItem(QStringLiteral("Handset"), 1, {QStringLiteral("SN-ABC123")}) > 0);
        QVERIFY(jobSheet(QStringLiteral("JOB-9"), main, QStringLiteral("Repairing")));
        QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, brand, model, serial_number, imei) "
                                    "VALUES ('DEV-9', 'C-1', 'Acme', 'X1', 'S-1', '356938035643809')")));
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET problem='Cracked screen', device_id='DEV-9' "
                                    "WHERE job_id='JOB-9'")));
        const QSqlDatabase db = DatabaseManager::instance().database();
        // Created after the rows are inserted, so that it sees just the search's own statements.
        // globalSearch is called directly here and so works on this connection, unlike the search
        // field of the page.
        StatementCounter counter(db);
        const QList<DashboardLists::SearchGroup> groups = DashboardLists::globalSearch(text);
        // The same text may also bring up groups of other kinds, so the test looks for the wanted
        // id within its own kind and does not expect a fixed number of groups.
        bool found = false;
        for (const DashboardLists::SearchGroup& g : groups) {
            if (g.type != type)
                continue;
            for (const DashboardLists::SearchHit& hit : g.hits)
                found = found || hit.id == id;
        }
        QVERIFY(found);
        if (!statement.isEmpty()) {
            // The index gives the row ids and the table is read by them, not scanned.
            const QString plans = counter.plans(db, statement);
            // These are SQLite's own words in a query plan. The first shows up when the full-text
            // table is consulted, the second when rows are fetched by their id. A full scan of the
            // table would show neither.
            QVERIFY2(plans.contains(QLatin1String("VIRTUAL TABLE")), qPrintable(plans));
            QVERIFY2(plans.contains(QLatin1String("INTEGER PRIMARY KEY")), qPrintable(plans));
        }
    }

    void restaurantCardShowsOpenOfTheBranchsTables()
    {
        setDashboardSetting("business_mode", QStringLiteral("restaurant"));
        Restaurant::ensureSchemaOnAppDb();
        const int main = m_session.biz.mainBranch;
        // Order lines go first, then orders, then tables, so no row is left pointing at one
        // already deleted. The counts below are absolute and need empty tables.
        for (const char* table : {"rst_order_items", "rst_orders", "rst_tables"})
            QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        // Ten tables go to the main branch and two to the other one; table 13 is in the main
        // branch but inactive. The card must therefore count out of 10, not 11 or 13.
        for (int i = 1; i <= 12; ++i) {
            QVERIFY(exec(QStringLiteral("INSERT INTO rst_tables (id, name, active, branch_id) VALUES (?, ?, 1, ?)"),
                         {i, QStringLiteral("T%1").arg(i), i <= 10 ? main : m_session.biz.secondBranch}));
        }
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_tables (id, name, active, branch_id) VALUES (13, 'Old', 0, ?)"),
                     {main}));
        const QString now = day(QDate::currentDate());
        // O1 and O2 share a table, O4 has table 0 and so occupies none, and O5 is completed. That
        // makes 2 tables in use but 4 open orders. The sales are 10 + 20 + 30 + 5 + 40 = 105, with
        // open orders included.
        QVERIFY(exec(QStringLiteral("INSERT INTO rst_orders (order_no, table_id, status, created_at, grand_total, "
                                    "branch_id) VALUES ('O1', 1, 'Pending', ?, 10, ?), ('O2', 1, 'Pending', ?, 20, ?), "
                                    "('O3', 2, 'Pending', ?, 30, ?), ('O4', 0, 'Pending', ?, 5, ?), "
                                    "('O5', 3, 'Completed', ?, 40, ?)"),
                     {now, main, now, main, now, main, now, main, now, main}));
        DashboardWidget page;
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("valPurchase"))->text(), QStringLiteral("2 / 10"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("valJobs"))->text(), QStringLiteral("4"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("valSalesToday"))->text(), UiStyle::moneyOrZero(105, 0));
        setDashboardSetting("business_mode", QStringLiteral("general"));
    }

    // Units sold are those of the branch view's sales in the period; lines of a size or
    // colour are counted when there are any.
    void apparelUnitsSoldKeepToTheBranchView()
    {
        const int main = m_session.biz.mainBranch;
        const int item = stockedItem(QStringLiteral("Sandal"), 50);
        const QString today = day(QDate::currentDate());
        // Adds a sale and its one line at a price of 10, so the quantity alone decides the
        // amounts. A variant of 0 is a line without size or colour.
        const auto sold = [&](const char* saleId, int branch, double qty, int variant) {
            return datedSale(QLatin1String(saleId), branch, today, qty * 10, qty * 10)
                && exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total, "
                                       "variant_id) VALUES (?, ?, ?, 10, ?, ?)"),
                        {QLatin1String(saleId), item, qty, qty * 10, variant});
        };
        QVERIFY(sold("S-PLAIN", main, 2, 0));
        // A line with a variant, but in the other branch. If the card looked beyond its branch it
        // would find a sized line and show 7 instead of 2.
        QVERIFY(sold("S-NORTH", m_session.biz.secondBranch, 7, 3));
        setDashboardSetting("business_mode", QStringLiteral("footwear"));
        DashboardWidget page;
        const auto pairs = [&page] { return page.findChild<QLabel*>(QStringLiteral("valJobs"))->text(); };
        QCOMPARE(pairs(), QStringLiteral("2"));
        QVERIFY(sold("S-SIZED", main, 10, 3));
        page.refresh();
        // As soon as there is one sized line in view, the card shows those units alone, 10, and
        // leaves out the 2 plain ones. The figures read below keep both numbers, 12 and 10.
        QCOMPARE(pairs(), QStringLiteral("10"));
        const DashboardLists::ApparelFigures a = DashboardLists::apparelFigures(page.filterFrom(), page.filterTo());
        QCOMPARE(a.unitsSold, std::optional<int>(12));
        QCOMPARE(a.variantUnits, std::optional<int>(10));
        setDashboardSetting("business_mode", QStringLiteral("general"));
    }

    void pharmacyCardsShowThePharmacysOwnFigures()
    {
        QString err;
        // Comes before the inserts below, which write to the pharmacy's own tables.
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        const QDate today = QDate::currentDate();
        const int item = stockedItem(QStringLiteral("Napa"), 0);
        // The usable stock comes to 6, below this minimum of 10, which is what makes the item
        // count as low.
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=10 WHERE id=?"), {item}));
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES ('md-napa', ?)"), {item}));
        // The id is read back by batch number, so each number may be used once. The id would be 0
        // if the insert had failed, and the figures below would then come out wrong.
        const auto batch = [&](const char* no, int days, double price) {
            exec(QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, purchase_price) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {QLatin1String("u-") + QLatin1String(no), item, QLatin1String(no),
                  today.addDays(days).toString(QStringLiteral("yyyy-MM-dd")), price});
            return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no=?"), {QLatin1String(no)})
                .toInt();
        };
        // One batch for each case: 10 days left counts as near expiry, one day past is expired,
        // and 200 days is neither. The last has a price of 0, so it adds to the quantity but not
        // to the value.
        const int soon = batch("SOON", 10, 2);
        const int gone = batch("GONE", -1, 3);
        const int later = batch("LATER", 200, 0);
        const auto held = [](int batchId, int warehouse, int branch, double qty) {
            return exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                       "VALUES (?, ?, ?, ?)"),
                        {batchId, warehouse, branch, qty});
        };
        QVERIFY(held(soon, 1, main, 5));
        QVERIFY(held(gone, 1, main, 4));
        QVERIFY(held(later, 1, main, 1));
        QVERIFY(held(soon, 2, north, 100)); // another branch's stock is not this branch's
        QVERIFY(datedSale(QStringLiteral("PH-1"), main, day(today), 50, 50));
        // 5 sold at 10 with a unit cost of 2: sales of 50 less a cost of 10 give the profit of 40
        // expected below.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, warehouse_id, "
                                    "branch_id, qty, unit_price, unit_cost) VALUES ('slb-1', 'PH-1', ?, ?, 1, ?, 5, 10, 2)"),
                     {item, soon, main}));

        const Pharmacy::Dashboard d =
            Pharmacy::pharmacyDashboard(DatabaseManager::instance().database(), today, today, today.addDays(-3));
        const QMap<QString, double> v = d.byKey();
        QCOMPARE(v.value(QStringLiteral("today_sales")), 50.0);
        QCOMPARE(v.value(QStringLiteral("today_profit")), 40.0);
        // GONE expired yesterday: its 4 are not sellable stock, they are valued apart.
        QCOMPARE(v.value(QStringLiteral("stock_qty")), 6.0);
        // SOON is held in the north branch too and has no price row of this branch, so it has
        // no valuation here: it is counted as wanting one, and is worth the product's price
        // here (50), not its own, as the balance sheet carries it.
        QCOMPARE(v.value(QStringLiteral("stock_value")), 5 * 50.0);
        // The card's value is compared with the function that values medicine for the business
        // summary, so the two cannot drift apart unnoticed.
        QCOMPARE(v.value(QStringLiteral("stock_value")),
                 BusinessSummaryReads::medicineBatchValue(FixtureBasics::db(), QStringLiteral(" AND ib.branch_id=%1").arg(main))
                     .sellable);
        QCOMPARE(v.value(QStringLiteral("expired_value")), 4 * 3.0);
        QCOMPARE(v.value(QStringLiteral("unvalued_batches")), 1.0);
        QCOMPARE(v.value(QStringLiteral("low_stock")), 1.0);
        QCOMPARE(v.value(QStringLiteral("near_expiry")), 1.0);
        QCOMPARE(v.value(QStringLiteral("expired")), 1.0);
        // The number of keys is fixed here, so a figure added to or dropped from the pharmacy
        // dashboard has to be reflected in this test.
        QCOMPARE(v.size(), 12);
        QCOMPARE(d.fastMoving.value(0).value(QStringLiteral("medicine")).toString(), QStringLiteral("Napa"));

        setDashboardSetting("business_mode", QStringLiteral("pharmacy"));
        // The figures sum the whole medicine stock, so they are read off the interface thread:
        // held there, the page is built all the same, its pharmacy cards saying they are read.
        std::atomic_bool hold{true};
        // The probe runs in the background read and keeps it waiting until hold is cleared. This
        // makes the "still reading" state last long enough to be checked, without depending on
        // timing. The flag is atomic because the two threads share it.
        BackgroundRead::setProbe([&hold](const ReportJob::Control&) {
            while (hold.load())
                QThread::msleep(1);
        });
        DashboardWidget page;
        // Declared after the page and therefore destroyed before it, also when a check fails: the
        // reader is let go before the page is torn down. It also removes the probe, which refers
        // to a local variable, before that variable goes out of scope.
        const auto release = qScopeGuard([&hold] {
            hold = false;
            BackgroundRead::setProbe({});
        });
        const auto card = [&page](const char* name) { return page.findChild<QLabel*>(QLatin1String(name))->text(); };
        QCOMPARE(card("valSalesToday"), QStringLiteral("\u2014"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("valExpired"))->toolTip(),
                 QStringLiteral("Reading the pharmacy's figures…"));
        hold = false;
        // The result reaches the cards through the event loop at some later moment, so the first
        // figure is waited for. The other cards are read directly once it has arrived.
        QTRY_COMPARE(card("valSalesToday"), UiStyle::moneyOrZero(50, 0));
        QCOMPARE(card("valNet"), UiStyle::moneyOrZero(40, 0));
        QCOMPARE(card("valStockValue"), UiStyle::moneyOrZero(250, 0)); // GONE's 4 expired: not sellable stock
        QCOMPARE(card("valLowStock"), QStringLiteral("1"));
        QCOMPARE(card("valNearExpiry"), QStringLiteral("1"));
        QCOMPARE(card("valExpired"), QStringLiteral("1"));
        // In Hybrid mode only the expiry cards are the pharmacy's.
        setDashboardSetting("business_mode", QStringLiteral("hybrid"));
        // Waited for again, because the expiry figures still come from the background read in this
        // mode.
        page.refresh();
        QTRY_COMPARE(card("valExpired"), QStringLiteral("1"));
        QVERIFY(card("valSalesToday") != UiStyle::moneyOrZero(0, 0));
        setDashboardSetting("business_mode", QStringLiteral("general"));
    }

    void anOrderAdvanceTakenAfterTheInvoiceIsKeptForItsOwnSale()
    {
        // An open invoice, then an advance on a sale order of the same customer: the advance
        // is kept for the order's own sale, so the invoice still owes its 100 in the due
        // table; the due card is what she owes less the advance she holds (70, as her due
        // reads), and showing the page writes nothing.
        const int main = m_session.biz.mainBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-ADV', 'Adv', '01')")));
        // Three days back may fall in the previous month and so before the page's period. The due
        // table and the due card must show the invoice all the same.
        QVERIFY(datedSale(QStringLiteral("INV-ADV"), main, day(QDate::currentDate().addDays(-3)), 100, 0,
                          QStringLiteral("C-ADV")));
        const int till = account(QStringLiteral("Till"), main);
        const int item = stockedItem(QStringLiteral("Kettle"), 5);
        QVariantMap order{{QStringLiteral("customer_id"), QStringLiteral("C-ADV")},
                          {QStringLiteral("customer_name"), QStringLiteral("Adv")},
                          {QStringLiteral("order_date"), QDate::currentDate().toString(Qt::ISODate)},
                          {QStringLiteral("subtotal"), 80},
                          {QStringLiteral("discount"), 0},
                          {QStringLiteral("total"), 80},
                          {QStringLiteral("advance_amount"), 30},
                          {QStringLiteral("advance_account_id"), till},
                          {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")}};
        QString err;
        QVERIFY2(!dm().createSaleOrder(order, {line(item, 1, 80)}, &err).isEmpty(), qPrintable(err));
        // Nothing of the 30 may have been put on the invoice. The table's 100 and the card's 100 -
        // 30 = 70 differ for exactly this reason; with the advance applied, both would read 70.
        QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales WHERE sale_id='INV-ADV'")).toDouble(), 0.0);

        DashboardWidget page;
        QTableWidget* table = listTable(&page, "salesDueTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), UiStyle::moneyOrZero(100, 2));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("valInvoiceDue"))->text(), UiStyle::moneyOrZero(70, 0));
        QCOMPARE(dm().getCustomerDue(QStringLiteral("C-ADV")), 70.0);
        // Once the costs the first show brings up to date are done, a refresh only reads.
        const qint64 before = ownChanges();
        page.refresh();
        QCOMPARE(ownChanges(), before);
    }

private:
    // One session serves the whole class; init() resets its data between tests, and the branch ids
    // used throughout come from it.
    DashboardSession m_session;
};

// Supplies the program's entry point for this one test class. The class is declared in a source
// file and uses Q_OBJECT, so the generated moc code has to be included below it, where the full
// declaration is known.
ORVANE_TEST_MAIN(TestDashboardLists)
#include "tst_dashboardlists.moc"
