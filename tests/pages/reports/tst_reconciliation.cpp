// One shop's two days, posted only through the program's own routines in two branches, and
// every summary figure of the desktop reports, the companion and the opening page compared
// with the figures worked out by hand below, for one branch and for All Branches; and the
// identities the books keep: each trial balance row its hand sum, the retained earnings
// the net profit of every period, the opening balance equity the opening figures entered,
// the cash report the tills' change.

#include "../sales/invoicepreviewprobe.h"
#include "../../data/salefixture.h"
#include "reportsfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrsalarysetup.h"
#include "data/loans/loanservice.h"
#include "data/manufacturing/mfgfinished.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/money/accountchart.h"
#include "data/money/fundtransfer.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/statementreads.h"
#include "data/reports/trialbalancereads.h"
#include "data/stock/salebatchbooking.h"
#include "data/stock/stockpagereads.h"
#include "pages/inventory/stockreportwidget.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/reports/reportswidget.h"
#include "pages/sales/saleinvoicepreview.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"
#include "restaurant/restaurantbridge.h"
#include "restaurant/restaurantprint.h"
#include "restaurant/restaurantservice.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"
#include "support/openingswatch.h"

#include <QFrame>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

using namespace SaleFixture;

namespace {

QDate day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo);
}

QString dayText(int daysAgo)
{
    return day(daysAgo).toString(QStringLiteral("yyyy-MM-dd"));
}

QString money(double v)
{
    return UiStyle::moneyOrZero(v, 2);
}

int moneyAccount(const QString& name, const QString& sub)
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), name},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), sub}},
                                               0, &err);
    if (id <= 0)
        qWarning() << "account" << name << err;
    return id;
}

// What a till or bank held before the shop used the program, paid in on `date`.
bool openingFunds(int account, double amount, const QString& date)
{
    QString err;
    const bool ok = dm().linkPaymentToAccount(account, amount, true, QStringLiteral("Opening Balance"),
                                              QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                              QStringLiteral("OPEN-%1").arg(account), QString(), &err, date);
    if (!ok)
        qWarning() << "opening funds:" << err;
    return ok;
}

QVariantMap saleLine(int itemId, double qty, double price, double lineTotal, const QString& serials = QString())
{
    QVariantMap l = line(itemId, qty, price, serials);
    l.insert(QStringLiteral("line_total"), lineTotal);
    return l;
}

QString sell(const QString& date, const QList<QVariantMap>& lines, double discount, double paid, int account,
             const QString& customerId = QString())
{
    double subtotal = 0;
    for (const QVariantMap& l : lines)
        subtotal += l.value(QStringLiteral("line_total")).toDouble();
    QVariantMap h = header(subtotal - discount, customerId);
    h.insert(QStringLiteral("sale_date"), date + QStringLiteral(" 10:00:00"));
    h.insert(QStringLiteral("subtotal"), subtotal);
    h.insert(QStringLiteral("discount"), discount);
    h.insert(QStringLiteral("paid"), paid);
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), account);
    }
    QString err;
    const QString id = dm().createSale(h, lines, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

QString giveBack(const QString& saleId, const QVariantMap& returned, double value, double refund, int account)
{
    const QVariantMap h{{QStringLiteral("sale_invoice"), saleId},
                        {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                        {QStringLiteral("total_amount"), value},
                        {QStringLiteral("refund_amount"), refund},
                        {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                        {QStringLiteral("account_id"), refund > 0 ? account : 0}};
    QString err;
    const QString id = dm().createSaleReturn(h, {returned}, &err);
    if (id.isEmpty())
        qWarning() << "sale return:" << err;
    return id;
}


QString buy(const QString& supplierId, int itemId, double qty, double cost, double paid, int account)
{
    QVariantMap h{{QStringLiteral("supplier_id"), supplierId},
                  {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                  {QStringLiteral("purchase_date"), dayText(0)},
                  {QStringLiteral("subtotal"), qty * cost},
                  {QStringLiteral("discount"), 0},
                  {QStringLiteral("total"), qty * cost},
                  {QStringLiteral("paid"), paid},
                  {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                  {QStringLiteral("_cash_to_post"), paid},
                  {QStringLiteral("_cash_account_id"), account}};
    const QVariantMap l{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_cost"), cost},
                        {QStringLiteral("line_total"), qty * cost}};
    QString err;
    const QString id = dm().createPurchase(h, {l}, &err);
    if (id.isEmpty())
        qWarning() << "purchase:" << err;
    return id;
}

int spend(const QString& title, const QString& category, double amount, const QString& date, int account)
{
    DatabaseManager::ExpenseInput in;
    in.title = title;
    in.category = category;
    in.amount = amount;
    in.date = date;
    in.paymentMethod = QStringLiteral("Cash");
    in.accountId = account;
    QString title2;
    QString err;
    const int id = dm().saveExpense(0, dm().currentBranchId(), in, &title2, &err);
    if (id <= 0)
        qWarning() << "expense:" << title2 << err;
    return id;
}

QHash<QString, QString> metricsOf(const QVariantMap& report)
{
    QHash<QString, QString> out;
    for (const QVariant& m : report.value(QStringLiteral("metrics")).toList())
        out.insert(m.toMap().value(QStringLiteral("label")).toString(), m.toMap().value(QStringLiteral("value")).toString());
    return out;
}

QString companionMoney(double v)
{
    const QString sign = DatabaseManager::instance().currencySymbol();
    const QString number = QLocale(QLocale::English).toString(std::abs(v) < 0.005 ? 0.0 : v, 'f', 2);
    return sign.isEmpty() ? number : sign + QLatin1Char(' ') + number;
}

// The companion's table rows as lists of their cells.
QList<QStringList> companionRows(const QVariantMap& report)
{
    QList<QStringList> rows;
    for (const QVariant& r : report.value(QStringLiteral("rows")).toList()) {
        const QVariantMap m = r.toMap();
        QStringList cells;
        for (int c = 0; m.contains(QStringLiteral("cell_%1").arg(c)); ++c)
            cells << m.value(QStringLiteral("cell_%1").arg(c)).toString();
        rows << cells;
    }
    return rows;
}

QStringList companionRow(const QVariantMap& report, int column, const QString& value)
{
    for (const QStringList& cells : companionRows(report))
        if (cells.value(column) == value)
            return cells;
    return {QStringLiteral("(no row %1)").arg(value)};
}

// A column of the companion's rows added up, each cell read back from its money text.
double companionColumnSum(const QVariantMap& report, int column)
{
    const QString sign = DatabaseManager::instance().currencySymbol();
    double sum = 0;
    for (const QStringList& cells : companionRows(report)) {
        QString text = cells.value(column);
        if (!sign.isEmpty() && text.startsWith(sign))
            text = text.mid(sign.size()).trimmed();
        bool ok = false;
        sum += QLocale(QLocale::English).toDouble(text, &ok);
        if (!ok)
            qWarning() << "not money:" << cells.value(column);
    }
    return sum;
}

// The hand sums of one view over the two days, and of the identities.
struct Books
{
    // The profit and loss of the two days (from the first day of the month when it is
    // earlier, so this month's salaries are in).
    double netSales = 0, otherIncome = 0, cogs = 0, rent = 0, salary = 0, officeOther = 0;
    double grossProfit() const { return netSales + otherIncome - cogs; }
    double expenses() const { return rent + salary + officeOther; }
    double netProfit() const { return grossProfit() - expenses(); }
    // The sales summary.
    double grossSales = 0, returned = 0, tax = 0, dueDiscount = 0, discount = 0;
    int invoices = 0, settled = 0, partial = 0, unpaid = 0, returnedInvoices = 0;
    double invoiced = 0, paid = 0, periodDue = 0; // the invoices as they stand
    // The purchase summary.
    double purchases = 0, purchaseReturns = 0, purchasePaid = 0, purchaseDue = 0;
    int purchaseCount = 0, purchaseReturnCount = 0;
    // Money paid out on the period's documents.
    double supplierPaid = 0, expensePaid = 0;
    // The sheet of today.
    double cash = 0, bank = 0, receivable = 0, inventory = 0, rawMaterials = 0, employeeAdvances = 0;
    double payable = 0, salariesPayable = 0, taxOwed = 0, loans = 0;
    double openingEquity = 0; // the opening stock, funds and balances entered
    double supplierDue = 0;
    double assets() const { return cash + bank + receivable + inventory + rawMaterials + employeeAdvances; }
    double liabilities() const { return payable + salariesPayable + taxOwed + loans; }
    // The tills over the two days and today (the money that moved on the ledger today: a sale
    // or purchase of yesterday entered today counts on yesterday, the expenses and salaries
    // of yesterday entered today on today), and what came in on the first day besides the
    // opening funds.
    double tillIn = 0, tillOut = 0, tillOpeningToday = 0, tillInToday = 0, tillOutToday = 0, tillInFirstDay = 0;
    // Today's cash flow: paid out as expenses (salaries included), and lent as salary advances.
    double expensesOutToday = 0, advancesOutToday = 0;

    Books& operator+=(const Books& o)
    {
        double* mine[] = {&netSales, &otherIncome, &cogs, &rent, &salary, &officeOther, &grossSales, &returned,
                          &tax, &dueDiscount, &discount, &invoiced, &paid, &periodDue, &purchases, &purchaseReturns,
                          &purchasePaid, &purchaseDue, &supplierPaid, &expensePaid, &cash, &bank, &receivable,
                          &inventory, &rawMaterials, &payable, &salariesPayable, &taxOwed, &loans, &openingEquity,
                          &supplierDue, &tillIn, &tillOut, &tillOpeningToday, &tillInToday, &tillOutToday,
                          &employeeAdvances, &expensesOutToday, &advancesOutToday, &tillInFirstDay};
        const double* theirs[] = {&o.netSales, &o.otherIncome, &o.cogs, &o.rent, &o.salary, &o.officeOther,
                                  &o.grossSales, &o.returned, &o.tax, &o.dueDiscount, &o.discount, &o.invoiced,
                                  &o.paid, &o.periodDue, &o.purchases, &o.purchaseReturns, &o.purchasePaid,
                                  &o.purchaseDue, &o.supplierPaid, &o.expensePaid, &o.cash, &o.bank, &o.receivable,
                                  &o.inventory, &o.rawMaterials, &o.payable, &o.salariesPayable, &o.taxOwed, &o.loans,
                                  &o.openingEquity, &o.supplierDue, &o.tillIn, &o.tillOut, &o.tillOpeningToday,
                                  &o.tillInToday, &o.tillOutToday, &o.employeeAdvances, &o.expensesOutToday,
                                  &o.advancesOutToday, &o.tillInFirstDay};
        for (size_t i = 0; i < std::size(mine); ++i)
            *mine[i] += *theirs[i];
        int* counts[] = {&invoices, &settled, &partial, &unpaid, &returnedInvoices, &purchaseCount, &purchaseReturnCount};
        const int* other[] = {&o.invoices, &o.settled, &o.partial, &o.unpaid, &o.returnedInvoices, &o.purchaseCount,
                              &o.purchaseReturnCount};
        for (size_t i = 0; i < std::size(counts); ++i)
            *counts[i] += *other[i];
        return *this;
    }
};

// Branch A, worked out from the story above postTheShop().
Books mainBooks()
{
    Books b;
    // S1 350 (cost 200), S2 3,000 less the phone back and 100 allowed: 1,400 (cost 1,000),
    // S3 nothing (all back), the installment sale 1,200 (cost 1,000), the covers 100 (cost
    // 70), the restaurant bill 460 of which 20 VAT: 440 (rice 40).
    b.netSales = 350 + 1400 + 0 + 1200 + 100 + 440;
    b.cogs = 200 + 1000 + 0 + 1000 + 70 + 40;
    b.otherIncome = 30; // the interest of the installment collected
    b.rent = 700;
    b.salary = 1000 + 900;
    b.officeOther = 100; // the loan's interest
    b.returned = 1500 + 200;
    b.invoiced = 350 + 1500 + 0 + 1200 + 100 + 460;
    b.grossSales = b.invoiced + b.returned + 30; // as invoiced, before S1's invoice discount
    b.tax = 20;
    b.dueDiscount = 100;
    b.discount = 30 + b.dueDiscount; // the invoice's and the one allowed on its due (the line's is in its total)
    b.invoices = 6;
    b.settled = 5; // all but the installment sale (S3 settled by its refund)
    b.partial = 1;
    b.returnedInvoices = 2;
    b.paid = 350 + 1400 + 0 + 700 + 100 + 460; // the installment sale: 200 down, 500 of the price
    b.periodDue = 500;
    b.purchases = 500;
    b.purchaseReturns = 100;
    b.purchasePaid = 200;
    b.purchaseDue = 200;
    b.purchaseCount = 1;
    b.purchaseReturnCount = 1;
    b.supplierPaid = 200;
    b.expensePaid = 700 + 100 + 800; // rent, the loan's interest, Rahim's slip
    b.tillIn = 10000 + 350 + 1000 + 400 + 200 + 200 + 530 + 100 + 460;
    b.tillOut = 2000 + 700 + 200 + 200 + 200 + 800 + 400 + 30 + 300;
    b.tillInFirstDay = 350; // S1, paid on its day
    // The rent is dated yesterday and entered today: it went out of the till yesterday,
    // beside the transfer to the bank.
    b.tillOpeningToday = 10000 - 2000 + b.tillInFirstDay - 700;
    b.tillInToday = b.tillIn - 10000 - b.tillInFirstDay;
    b.tillOutToday = b.tillOut - 2000 - 700;
    b.cash = b.tillIn - b.tillOut;
    b.bank = 5000 + 2000 + 3000 - 600;
    b.employeeAdvances = 300;        // Sumi's, to be recovered from next month's salary
    // Rahim's slip and the loan's interest, paid today (the rent counts on yesterday, its
    // date).
    b.expensesOutToday = 800 + 100;
    b.advancesOutToday = 200 + 300;  // Rahim's (recovered by his slip) and Sumi's
    b.receivable = 500 + 500; // Karim's opening, the installment sale's due
    b.inventory = 24 * 50 + 1 * 1000 + 10 * 20 + 8 * 35;
    b.rawMaterials = 4 * 20 + 4 * 40;
    b.payable = 300 + 500 - 200 - 100;
    b.supplierDue = b.payable;
    b.salariesPayable = 900;
    b.taxOwed = 20;
    b.loans = 3000 - 500;
    b.openingEquity = 10000 + 5000 + 20 * 50 + 3 * 1000 + 10 * 20 + 5 * 40 + 500 - 300;
    return b;
}

// Branch B.
Books otherBooks()
{
    Books b;
    b.netSales = 240;
    b.cogs = 100;
    b.officeOther = 50;
    b.invoiced = b.grossSales = b.paid = 240;
    b.invoices = b.settled = 1;
    b.expensePaid = 50;
    b.tillIn = 1000 + 240;
    b.tillOut = 50;
    b.tillOpeningToday = 1000;
    b.tillInToday = 240;
    b.tillOutToday = 50;
    b.expensesOutToday = 50;
    b.cash = 1190;
    b.inventory = 3 * 50;
    b.openingEquity = 1000 + 5 * 50;
    return b;
}

Books everyBranchBooks()
{
    Books b = mainBooks();
    b += otherBooks();
    return b;
}

} // namespace

class TestReconciliation : public QObject
{
    Q_OBJECT

    SaleSession m_session;
    int m_till = 0, m_bank = 0, m_otherTill = 0;
    QString m_s2; // Karim's phones, one returned
    int m_cover = 0;
    QString m_coverRecipe;

    static QDate firstDay() { return std::min(day(1), QDate(day(0).year(), day(0).month(), 1)); }

    // Picks `key` for the period and waits until its figures are in.
    void show(ReportsWidget& page, const QString& key, const QDate& from, const QDate& to)
    {
        ReportsTestAccess::pickDays(page, key, from, to);
    }

    static QString line(const ReportsWidget& page, const char* key)
    {
        const QLabel* l = page.plLabels.value(QString::fromLatin1(key));
        return l ? l->text() : QStringLiteral("(none)");
    }
    static QString card(const ReportsWidget& page, const char* key)
    {
        const QLabel* l = page.summaryLabels.value(QString::fromLatin1(key));
        return l ? l->text() : QStringLiteral("(none)");
    }
    static QString sheet(const ReportsWidget& page, const QString& label)
    {
        for (const QStringList& r : page.reportStates.value(QStringLiteral("balance_sheet")).rows)
            if (r.value(0).startsWith(label))
                return r.value(1);
        return QStringLiteral("(no row)");
    }
    static QStringList tableRow(ReportsWidget& page, const QString& key, const QString& first)
    {
        const QTableWidget* t = page.reportTable(key);
        for (int r = 0; t && r < t->rowCount(); ++r) {
            if (!t->item(r, 0) || t->item(r, 0)->text() != first)
                continue;
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            return cells;
        }
        return {QStringLiteral("(no row %1)").arg(first)};
    }

    static QStringList tableRowWhere(ReportsWidget& page, const QString& key, int column, const QString& value)
    {
        const QTableWidget* t = page.reportTable(key);
        for (int r = 0; t && r < t->rowCount(); ++r) {
            if (!t->item(r, column) || t->item(r, column)->text() != value)
                continue;
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            return cells;
        }
        return {QStringLiteral("(no row %1)").arg(value)};
    }
    // The totals row under a table.
    static QStringList totalsRow(ReportsWidget& page, const QString& key)
    {
        const QTableWidget* t = page.reportTable(key);
        QStringList cells;
        for (int c = 0; t && t->rowCount() > 0 && c < t->columnCount(); ++c)
            cells << (t->item(t->rowCount() - 1, c) ? t->item(t->rowCount() - 1, c)->text() : QString());
        return cells;
    }

    void postTheShop();
    void everyBranch(bool on)
    {
        QVERIFY(BranchContext::instance().setAllBranchesMode(on));
        if (!on)
            QVERIFY(BranchContext::instance().setCurrentBranch(m_session.biz.mainBranch));
    }

    void checkDesktop(const Books& b);
    void checkCompanion(const Books& b);
    void checkDashboard(const Books& b);
    void checkIdentities(const Books& b);

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        resetAsAdmin(m_session);
        postTheShop();
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void cleanup() { everyBranch(false); }

    void desktopReportsOneBranch() { checkDesktop(mainBooks()); }
    void desktopReportsEveryBranch()
    {
        everyBranch(true);
        checkDesktop(everyBranchBooks());
    }
    void companionOneBranch() { checkCompanion(mainBooks()); }
    void companionEveryBranch()
    {
        everyBranch(true);
        checkCompanion(everyBranchBooks());
    }
    void dashboardOneBranch() { checkDashboard(mainBooks()); }
    void dashboardEveryBranch()
    {
        everyBranch(true);
        checkDashboard(everyBranchBooks());
    }
    void identitiesOneBranch() { checkIdentities(mainBooks()); }
    void identitiesEveryBranch()
    {
        everyBranch(true);
        checkIdentities(everyBranchBooks());
    }
    void trialBalanceRows();
    void restaurantReports();
    void manufacturingReports();
    void pharmacyProfitReports();
    void restaurantReturn();
    void medicineOfTwoBatchCosts();
    // Last: it adds a day of its own to the second branch.
    void variantSaleProfit();
    // Last too: a day of its own in the main branch, kept.
    void aDayWithTaxReturnsAndProduction();
    // Last too: a purchase and a sale of a day of their own entered today, kept.
    void aBackdatedDay();
};

// The shop. Branch A (the main one):
//  Yesterday: the till and the bank are paid their opening funds (10,000 and 5,000) and
//  2,000 moves from the till to the bank. Sale S1: 4 adapters at 100 less 20 on the line
//  and 30 on the invoice, 350, paid in cash (cost 4 x 50). Rent 700 from the till.
//  Today: opening stock of 20 adapters at 50, 3 phones at 1,000 (serials) and 10 syrups at
//  20 (one batch); Karim opens owing 500, Acme is owed 300. Sale S2: 2 phones at 1,500 to
//  Karim, 1,000 paid; one phone comes back (1,500 off the due); the rest collected, 400 in
//  cash and 100 allowed off. Sale S3: 5 syrups at 40, paid, then all returned and refunded.
//  Purchase P1: 10 adapters at 50 from Acme, 200 paid; 2 of them sent back (100 off the due).
// Branch B: its till opens with 1,000, 5 adapters at 50; a sale of 2 at 120, paid; 50 spent.
void TestReconciliation::postTheShop()
{
    const int main = m_session.biz.mainBranch;
    const int other = m_session.biz.secondBranch;
    m_till = moneyAccount(QStringLiteral("Cash Drawer"), QStringLiteral("Cash"));
    m_bank = moneyAccount(QStringLiteral("City Bank"), QStringLiteral("Bank"));
    QVERIFY(m_till > 0 && m_bank > 0);
    QVERIFY(openingFunds(m_till, 10000, dayText(1)));
    QVERIFY(openingFunds(m_bank, 5000, dayText(1)));
    FundTransfer::Request move;
    move.fromAccountId = m_till;
    move.toAccountId = m_bank;
    move.amount = 2000;
    move.date = day(1);
    const FundTransfer::Result moved = FundTransfer::transfer(move);
    QVERIFY2(moved.ok(), qPrintable(moved.message));

    const int adapter = stockedItem(QStringLiteral("Adapter"), 20, {}, 50);
    const int phone = stockedItem(QStringLiteral("Phone"), 3, {QStringLiteral("P-1"), QStringLiteral("P-2"),
                                                              QStringLiteral("P-3")},
                                  1000);
    const int syrup = stockedItem(QStringLiteral("Syrup"), 10, {}, 20);
    QVERIFY(adapter > 0 && phone > 0 && syrup > 0);
    QVERIFY(dm().addItemBatch(syrup, QStringLiteral("B-SYR"), QDate::currentDate().addDays(200).toString(Qt::ISODate), 10,
                              QStringLiteral("opening"), QStringLiteral("OPEN-SYR")));
    const QString karim = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Karim")},
                                            {QStringLiteral("phone"), QStringLiteral("01711000001")},
                                            {QStringLiteral("opening_balance"), 500}});
    QString err;
    const QString acme = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                           {QStringLiteral("phone"), QStringLiteral("01811000001")},
                                           {QStringLiteral("opening_balance"), 300}},
                                          &err);
    QVERIFY2(!karim.isEmpty() && !acme.isEmpty(), qPrintable(err));

    const QString s1 = sell(dayText(1), {saleLine(adapter, 4, 100, 380)}, 30, 350, m_till);
    QVERIFY(spend(QStringLiteral("Shop rent"), QStringLiteral("Rent"), 700, dayText(1), m_till) > 0);
    const QString s2 = sell(dayText(0), {saleLine(phone, 2, 1500, 3000, QStringLiteral("P-1,P-2"))}, 0, 1000, m_till,
                            karim);
    QVERIFY(!s1.isEmpty() && !s2.isEmpty());
    m_s2 = s2;
    QVERIFY(!giveBack(s2, returnLine(phone, 1, 1500, QStringLiteral("P-2")), 1500, 0, m_till).isEmpty());
    QVERIFY2(dm().collectSaleDue(s2, 400, QStringLiteral("Cash"), &err, 100, m_till), qPrintable(err));
    const QString s3 = sell(dayText(0), {saleLine(syrup, 5, 40, 200)}, 0, 200, m_till);
    QVERIFY(!s3.isEmpty());
    QVERIFY(!giveBack(s3, returnLine(syrup, 5, 40), 200, 200, m_till).isEmpty());
    const QString p1 = buy(acme, adapter, 10, 50, 200, m_till);
    QVERIFY(!p1.isEmpty());
    const QVariantMap back{{QStringLiteral("purchase_invoice"), p1},
                           {QStringLiteral("supplier_id"), acme},
                           {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                           {QStringLiteral("total_amount"), 100},
                           {QStringLiteral("refund_amount"), 0}};
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(!dm().createPurchaseReturn(back,
                                        {{{QStringLiteral("item_id"), adapter},
                                          {QStringLiteral("item_name"), QStringLiteral("Adapter")},
                                          {QStringLiteral("qty"), 2},
                                          {QStringLiteral("unit_cost"), 50},
                                          {QStringLiteral("return_amount"), 100}}},
                                        &err)
                 .isEmpty(),
             qPrintable(err));

    // An installment sale: the last phone (cost 1,000) for 1,200 to Karim, 200 down in cash,
    // two monthly installments of 530 (500 of the price and 30 of interest each); the first
    // collected in cash.
    {
        const QString due1 = QDate::currentDate().addMonths(1).toString(Qt::ISODate);
        const QString due2 = QDate::currentDate().addMonths(2).toString(Qt::ISODate);
        const QVariantMap terms{{QStringLiteral("customer_id"), karim},
                                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                {QStringLiteral("customer_phone"), QStringLiteral("01711000001")},
                                {QStringLiteral("sale_total"), 1200},
                                {QStringLiteral("down_payment"), 200},
                                {QStringLiteral("financed_principal"), 1000},
                                {QStringLiteral("interest_method"), QStringLiteral("Flat")},
                                {QStringLiteral("annual_rate"), 36},
                                {QStringLiteral("installment_count"), 2},
                                {QStringLiteral("payment_frequency"), QStringLiteral("Monthly")},
                                {QStringLiteral("total_interest"), 60},
                                {QStringLiteral("total_obligation"), 1060},
                                {QStringLiteral("outstanding"), 1060},
                                {QStringLiteral("amount_paid"), 0},
                                {QStringLiteral("contract_start_date"), dayText(0)},
                                {QStringLiteral("first_due_date"), due1},
                                {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                                {QStringLiteral("down_payment_account_id"), m_till},
                                {QStringLiteral("items_json"), QStringLiteral("[]")}};
        const auto installment = [](int seq, const QString& due, double opening) {
            return QVariantMap{{QStringLiteral("sequence_no"), seq},         {QStringLiteral("due_date"), due},
                               {QStringLiteral("opening_principal"), opening}, {QStringLiteral("principal_due"), 500},
                               {QStringLiteral("interest_due"), 30},          {QStringLiteral("amount_due"), 530},
                               {QStringLiteral("closing_principal"), opening - 500}};
        };
        const QString contract =
            dm().createInstallmentContract(terms, {installment(1, due1, 1000), installment(2, due2, 500)}, &err);
        QVERIFY2(!contract.isEmpty(), qPrintable(err));
        QVariantMap h = header(1200, karim);
        h.insert(QStringLiteral("sale_date"), dayText(0));
        h.insert(QStringLiteral("paid"), 200);
        h.insert(QStringLiteral("payment_method"), QStringLiteral("Installment"));
        const QString s4 = dm().createSale(h, {saleLine(phone, 1, 1200, 1200, QStringLiteral("P-3"))}, &err);
        QVERIFY2(!s4.isEmpty(), qPrintable(err));
        QVERIFY2(dm().linkInstallmentSale(contract, s4, &err), qPrintable(err));
        QVERIFY2(dm().confirmInstallmentContract(contract, &err), qPrintable(err));
        QVERIFY2(dm().collectInstallmentPayment(contract, 530, QStringLiteral("Cash"), m_till, QStringLiteral("INST-1"),
                                                QString(), &err),
                 qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {s4}).toDouble(), 700.0);
    }

    // A bank loan of 3,000 paid into the bank; one repayment of 600 from it, 500 of the loan
    // and 100 of interest (an expense).
    {
        LoanService::ensureSchema();
        LoanService::LoanInput loan;
        loan.loanType = QStringLiteral("Bank Loan");
        loan.lenderName = QStringLiteral("Prime Bank");
        loan.principal = 3000;
        loan.frequency = QStringLiteral("Flexible");
        loan.loanDate = day(0);
        loan.depositAccountId = m_bank;
        int loanId = 0;
        QVERIFY2(LoanService::createLoan(loan, &loanId, &err), qPrintable(err));
        LoanService::RepaymentInput pay;
        pay.loanId = loanId;
        pay.accountId = m_bank;
        pay.total = 600;
        pay.principal = 500;
        pay.interest = 100;
        pay.date = day(0);
        pay.reference = QStringLiteral("LN-1");
        QVERIFY2(LoanService::addRepayment(pay, nullptr, &err), qPrintable(err));
    }

    // Salaries of this month: Rahim's 1,000, of which 200 was paid him as an advance (from
    // the till) and recovered by the slip, the 800 left paid from the till; Sumi's 900
    // generated and not paid yet.
    {
        HrEmployees::Terms terms;
        terms.department = QStringLiteral("Sales");
        terms.designation = QStringLiteral("Cashier");
        terms.joiningDate = QStringLiteral("2024-01-01");
        terms.salary = 1000;
        const HrEmployees::Outcome rahim = HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("01711000011"), terms);
        QVERIFY2(rahim.ok, qPrintable(rahim.text));
        terms.salary = 900;
        const HrEmployees::Outcome sumi = HrEmployees::create(QStringLiteral("Sumi"), QStringLiteral("01711000012"), terms);
        QVERIFY2(sumi.ok, qPrintable(sumi.text));
        HrSalaryAdvances::Input advance;
        advance.employeeId = rahim.employeeId;
        advance.employeeName = QStringLiteral("Rahim");
        advance.amount = 200;
        advance.startMonth = QDate::currentDate();
        advance.method = QStringLiteral("Cash");
        advance.accountId = m_till;
        const HrSalaryAdvances::Paid given = HrSalaryAdvances::add(advance);
        QVERIFY2(given.ok, qPrintable(given.text));
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        const HrPayroll::Generated run = HrPayroll::generate(month);
        QVERIFY2(run.ok && run.created == 2, qPrintable(run.text));
        const int slip = HrPayroll::slipFor(rahim.employeeId, month).value(QStringLiteral("id")).toInt();
        QCOMPARE(HrPayroll::slip(slip).value(QStringLiteral("net_salary")).toDouble(), 800.0);
        HrPayroll::Payment pay;
        pay.slipId = slip;
        pay.accountId = m_till;
        pay.method = QStringLiteral("Cash");
        const HrPayroll::Paid paid = HrPayroll::pay(pay);
        QVERIFY2(paid.ok, qPrintable(paid.text));

        // Sumi is lent 300 from the till as an advance, recovered from next month's salary:
        // money she owes the shop until then, no expense of this month.
        HrSalaryAdvances::Input lent;
        lent.employeeId = sumi.employeeId;
        lent.employeeName = QStringLiteral("Sumi");
        lent.amount = 300;
        lent.startMonth = QDate::currentDate().addMonths(1);
        lent.method = QStringLiteral("Cash");
        lent.accountId = m_till;
        const HrSalaryAdvances::Paid owed = HrSalaryAdvances::add(lent);
        QVERIFY2(owed.ok, qPrintable(owed.text));
    }

    // Materials bought for cash: 10 kg of cloth at 20 and 5 kg of rice at 40 (400 from the
    // till). A production run makes 5 covers of 6 kg of cloth (120) and 30 paid from the
    // till for the others cost: 30 a cover. 5 covers were in stock at 40, so the 10 stand at
    // an average of 35; 2 are sold at 50, paid in cash (cost 70).
    {
        for (const auto& [code, name] : {std::pair{"CLOTH", "Cloth"}, std::pair{"RICE", "Rice"}}) {
            MfgMaterials::Material m;
            m.code = QString::fromLatin1(code);
            m.name = QString::fromLatin1(name);
            m.category = QStringLiteral("Stores");
            QVERIFY2(MfgMaterials::save(0, m, nullptr, &err), qPrintable(err));
        }
        MfgPurchases::Save bought;
        bought.purchase.number = QStringLiteral("MP-1");
        bought.purchase.date = dayText(0);
        bought.purchase.supplier = QStringLiteral("Mill Co");
        bought.purchase.lines = {{QStringLiteral("CLOTH"), 10, QStringLiteral("KG"), 20},
                                 {QStringLiteral("RICE"), 5, QStringLiteral("KG"), 40}};
        bought.paidChanged = true;
        bought.paid = 400;
        bought.method = QStringLiteral("Cash");
        bought.accountId = m_till;
        bought.post = true;
        QVERIFY2(MfgPurchases::save(bought, nullptr, &err), qPrintable(err));

        const int cover = stockedItem(QStringLiteral("Cover"), 5, {}, 40);
        QVERIFY(cover > 0);
        MfgRecipes::Recipe recipe;
        recipe.code = QStringLiteral("RCP-COVER");
        recipe.description = QStringLiteral("Cover");
        recipe.batchSize = 5;
        recipe.ingredients = {{QStringLiteral("CLOTH"), 6, QStringLiteral("KG"), 20}};
        recipe.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        QString code;
        QVERIFY2(MfgRecipes::save(recipe, true, &code, &err), qPrintable(err));
        m_cover = cover;
        m_coverRecipe = code;
        MfgProductions::Save run;
        run.run.date = dayText(0);
        run.run.recipeCode = code;
        run.run.otherCost = 30;
        run.run.otherCostMethod = QStringLiteral("Cash");
        run.run.otherCostAccountId = m_till;
        run.run.materials = {{QStringLiteral("CLOTH"), 6, 20}};
        run.run.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        run.finalize = true;
        QVERIFY2(MfgProductions::save(run, nullptr, nullptr, &err), qPrintable(err));
        QCOMPARE(dm().itemBranchPrices(cover, main).value(QStringLiteral("purchase_price")).toDouble(), 35.0);
        QVERIFY(!sell(dayText(0), {saleLine(cover, 2, 50, 100)}, 0, 100, m_till).isEmpty());
    }

    // A restaurant order: 2 biryani at 200 with 5% VAT (20) and a 10% service charge (40),
    // 460 billed and paid into the till. A biryani's recipe takes 1 kg of rice for 2, so the
    // kitchen takes 1 kg (40) when it accepts the line.
    {
        auto& rst = Restaurant::RestaurantService::instance();
        rst.ensureSchema();
        QString itemErr;
        const int biryani = dm().addItem({{QStringLiteral("name"), QStringLiteral("Biryani")},
                                          {QStringLiteral("sale_price"), 200},
                                          {QStringLiteral("purchase_price"), 0},
                                          {QStringLiteral("is_active"), 1},
                                          {QStringLiteral("item_type"), QStringLiteral("Menu")}},
                                         {}, &itemErr);
        QVERIFY2(biryani > 0, qPrintable(itemErr));
        MfgRecipes::Recipe recipe;
        recipe.code = QStringLiteral("RCP-BIR");
        recipe.description = QStringLiteral("Biryani");
        recipe.batchSize = 2;
        recipe.ingredients = {{QStringLiteral("RICE"), 1, QStringLiteral("KG"), 40}};
        recipe.outputs = {{biryani, QStringLiteral("Biryani"), 2, QStringLiteral("plate"), 100}};
        QString code;
        QVERIFY2(MfgRecipes::save(recipe, true, &code, &err), qPrintable(err));
        QVERIFY2(rst.linkMenuRecipe(biryani, code, &err), qPrintable(err));
        const QVariantMap orderLine{{QStringLiteral("item_id"), biryani},
                                    {QStringLiteral("name"), QStringLiteral("Biryani")},
                                    {QStringLiteral("qty"), 2},
                                    {QStringLiteral("unit_price"), 200},
                                    {QStringLiteral("vat_percent"), 5}};
        const int order = rst.placeOrder({{QStringLiteral("service_charge_pct"), 10}}, {orderLine}, &err);
        QVERIFY2(order > 0, qPrintable(err));
        QVERIFY2(!rst.sendKot(order, QString(), &err).isEmpty(), qPrintable(err));
        const int lineId = rst.orderItems(order).first().value(QStringLiteral("id")).toInt();
        for (const char* status : {"Accepted", "Ready", "Served"})
            QVERIFY2(rst.updateItemKitchenStatus(lineId, QString::fromLatin1(status), QString(), &err), qPrintable(err));
        const QString billed = rst.completeOrder(order, 460, QStringLiteral("Cash"), &err, m_till);
        QVERIFY2(!billed.isEmpty(), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {billed}).toDouble(), 460.0);
    }

    // Branch B.
    QVERIFY(BranchContext::instance().setCurrentBranch(other));
    QVERIFY(dm().assignItemToBranch(adapter, other, {{QStringLiteral("purchase_price"), 50}}));
    m_otherTill = moneyAccount(QStringLiteral("North Till"), QStringLiteral("Cash"));
    QVERIFY(openingFunds(m_otherTill, 1000, dayText(1)));
    QVERIFY2(dm().stockIn(adapter, 5, 50, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
    QVERIFY(!sell(dayText(0), {saleLine(adapter, 2, 120, 240)}, 0, 240, m_otherTill).isEmpty());
    QVERIFY(spend(QStringLiteral("Tea"), QStringLiteral("Office"), 50, dayText(0), m_otherTill) > 0);
    QVERIFY(BranchContext::instance().setCurrentBranch(main));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void TestReconciliation::checkDesktop(const Books& b)
{
    ReportsWidget page;
    const QDate from = firstDay();
    const QDate today = day(0);

    show(page, QStringLiteral("profit_loss"), from, today);
    QCOMPARE(line(page, "pl_sales_rev"), money(b.netSales));
    QCOMPARE(line(page, "pl_other_inc"), money(b.otherIncome));
    QCOMPARE(line(page, "pl_total_rev"), money(b.netSales + b.otherIncome));
    QCOMPARE(line(page, "pl_cogs"), money(b.cogs));
    QCOMPARE(line(page, "pl_total_direct"), money(b.cogs));
    QCOMPARE(line(page, "pl_gross"), money(b.grossProfit()));
    QCOMPARE(line(page, "pl_rent"), money(b.rent));
    QCOMPARE(line(page, "pl_salary"), money(b.salary));
    QCOMPARE(line(page, "pl_office"), money(b.officeOther));
    QCOMPARE(line(page, "pl_opex"), money(b.expenses()));
    QCOMPARE(line(page, "pl_net"), money(b.netProfit()));

    show(page, QStringLiteral("business_summary"), from, today);
    QCOMPARE(page.bsTotalSales->text(), money(b.netSales));
    QCOMPARE(page.bsTotalPurchase->text(), money(b.purchases));
    QCOMPARE(page.bsTotalExpense->text(), money(b.expenses()));
    QCOMPARE(page.bsTotalCollection->text(), money(b.paid));
    QCOMPARE(page.bsCustomerDue->text(), money(b.periodDue));
    QCOMPARE(page.bsSupplierDue->text(), money(b.supplierDue));
    QCOMPARE(page.bsGrossProfit->text(), money(b.grossProfit()));
    QCOMPARE(page.bsNetProfit->text(), money(b.netProfit()));
    QCOMPARE(page.bsStockValue->text(), money(b.inventory));
    QCOMPARE(page.bsCashBalance->text(), money(b.cash));
    QCOMPARE(page.bsBankBalance->text(), money(b.bank));
    QCOMPARE(page.bsOtherInc->text(), money(b.otherIncome));
    QCOMPARE(page.bsCogs->text(), money(b.cogs));
    QCOMPARE(page.bsNpCalc->text(), money(b.netProfit()));
    // The trend's days add up to the period's net profit.
    const QTableWidget* trend = page.bsTrendTable;
    QVERIFY(trend->rowCount() >= 2);
    QCOMPARE(trend->item(trend->rowCount() - 1, 1)->text(), money(b.netSales));
    QCOMPARE(trend->item(trend->rowCount() - 1, 4)->text(), money(b.netProfit()));

    show(page, QStringLiteral("sales_summary"), from, today);
    QCOMPARE(card(page, "ss_gross_sales"), money(b.grossSales));
    QCOMPARE(card(page, "ss_discount"), money(b.discount));
    QCOMPARE(card(page, "ss_sales_return"), money(b.returned));
    QCOMPARE(card(page, "ss_tax"), money(b.tax));
    QCOMPARE(card(page, "ss_net_sales"), money(b.netSales));
    QCOMPARE(card(page, "ss_cogs"), money(b.cogs));
    QCOMPARE(card(page, "ss_gross_profit"), money(b.netSales - b.cogs));
    QCOMPARE(card(page, "ss_total_invoices"), QString::number(b.invoices));
    QCOMPARE(card(page, "ss_paid_inv"), QString::number(b.settled));
    QCOMPARE(card(page, "ss_partial_inv"), QString::number(b.partial));
    QCOMPARE(card(page, "ss_due_inv"), QString::number(b.unpaid));
    QCOMPARE(card(page, "ss_returned_inv"), QString::number(b.returnedInvoices));

    // The sales report: an invoice's row adds up (Subtotal − Discount + Tax − Returned is its
    // Total) and its Due is what its due discount left; the totals are the summary's.
    show(page, QStringLiteral("sales_report"), from, today);
    const QStringList phones = tableRowWhere(page, QStringLiteral("sales_report"), 1, m_s2);
    QCOMPARE(phones.mid(2, 8), (QStringList{QStringLiteral("Karim"), money(3000), money(0), money(0), money(1500),
                                            money(1500), money(1400), money(0)}));
    QCOMPARE(phones.value(11), QStringLiteral("Paid"));
    QCOMPARE(totalsRow(page, QStringLiteral("sales_report")).mid(5, 5),
             (QStringList{money(b.tax), money(b.returned), money(b.invoiced), money(b.paid), money(b.periodDue)}));

    // The customer summary: every invoice but the restaurant's bill is written in Karim's
    // name, as sold (the phone and the syrup he gave back in Sales Return), the 100 allowed
    // off his due taken off his revenue; the bill (460 of which 20 VAT) is a walk-in's. Over
    // every customer: the sales summary's figures (sold after the invoice discounts), the net
    // sales the business summary's.
    const double sold = b.invoiced + b.returned;
    show(page, QStringLiteral("customer_summary"), from, today);
    QCOMPARE(tableRowWhere(page, QStringLiteral("customer_summary"), 0, QStringLiteral("Karim")),
             (QStringList{QStringLiteral("Karim"), money(sold - 460), money(b.returned), money(0),
                          money(b.netSales - 440), money(b.paid - 460), money(b.periodDue), money(0), money(0)}));
    // The tax has its column, so the figures add up: what was sold, less its returns, its tax
    // and the discounts allowed on the dues, is the revenue.
    QCOMPARE(totalsRow(page, QStringLiteral("customer_summary")).mid(1),
             (QStringList{money(sold), money(b.returned), money(0), money(b.netSales), money(b.paid),
                          money(b.periodDue), money(0), money(b.tax)}));
    QCOMPARE(sold - b.returned - b.tax - b.dueDiscount, b.netSales);

    // The supplier summary: Acme's purchase, the two adapters sent back off its due.
    show(page, QStringLiteral("supplier_summary"), from, today);
    const QStringList acme{QStringLiteral("Acme"), money(b.purchases), money(b.purchaseReturns),
                           money(b.purchases - b.purchaseReturns), money(b.purchasePaid), money(b.purchaseDue),
                           money(0)};
    QCOMPARE(tableRowWhere(page, QStringLiteral("supplier_summary"), 0, QStringLiteral("Acme")), acme);

    // The profit analysis: the phones as they stayed sold, two of three (one came back, with
    // its cost).
    show(page, QStringLiteral("profit_analysis"), from, today);
    QCOMPARE(tableRowWhere(page, QStringLiteral("profit_analysis"), 0, QStringLiteral("Phone")).mid(2, 3),
             (QStringList{money(1500 + 1200), money(1000 + 1000), money(700)}));
    // What no item carries: the restaurant's 40 of service charge (its VAT is owed; the 30 off
    // S1's invoice is off its lines, at what was paid for them); the 100 allowed off Karim's
    // due. The rows add up to the sales summary.
    QCOMPARE(tableRowWhere(page, QStringLiteral("profit_analysis"), 0, QStringLiteral("Invoice discounts and charges"))
                 .mid(2, 3),
             (QStringList{money(40), money(0), money(40)}));
    QCOMPARE(tableRowWhere(page, QStringLiteral("profit_analysis"), 0, QStringLiteral("Discounts allowed on dues"))
                 .mid(2, 3),
             (QStringList{money(-100), money(0), money(-100)}));
    QCOMPARE(totalsRow(page, QStringLiteral("profit_analysis")).mid(2, 3),
             (QStringList{money(b.netSales), money(b.cogs), money(b.netSales - b.cogs)}));

    show(page, QStringLiteral("purchase_summary"), from, today);
    QCOMPARE(card(page, "ps_gross"), money(b.purchases));
    QCOMPARE(card(page, "ps_ret"), money(b.purchaseReturns));
    QCOMPARE(card(page, "ps_net"), money(b.purchases - b.purchaseReturns));
    QCOMPARE(card(page, "ps_paid"), money(b.purchasePaid));
    QCOMPARE(card(page, "ps_due"), money(b.purchaseDue));
    QCOMPARE(card(page, "ps_inv_count"), QString::number(b.purchaseCount));
    QCOMPARE(card(page, "ps_ret_count"), QString::number(b.purchaseReturnCount));

    show(page, QStringLiteral("payment_summary"), from, today);
    QCOMPARE(card(page, "pay_sales_col"), money(b.paid));
    QCOMPARE(card(page, "pay_supp_pay"), money(b.supplierPaid));
    QCOMPARE(card(page, "pay_exp_pay"), money(b.expensePaid));
    // The net cash flow is what the tills and the bank moved over the two days: from nothing
    // to what they hold (the opening funds, the loan and the transfer between them included).
    QCOMPARE(card(page, "pay_net"), money(b.cash + b.bank));

    // The tills: from nothing before the first day to what they hold.
    show(page, QStringLiteral("cash_report"), from, today);
    const ReportsWidget::ReportTableState& cash = page.reportStates.value(QStringLiteral("cash_report"));
    QVERIFY(!cash.rows.isEmpty());
    // The first day the tills were paid their opening funds: what they opened with, and the
    // first day's sale.
    QCOMPARE(cash.rows.first().value(1), money(b.tillIn - b.tillInToday - b.tillInFirstDay));
    QCOMPARE(cash.rows.first().value(2), money(b.tillInFirstDay));
    // What went out on the first day: the transfer to the bank and the rent dated that day.
    QCOMPARE(cash.rows.first().value(3), money(b.tillOut - b.tillOutToday));
    QCOMPARE(cash.rows.last().value(4), money(b.cash));
    show(page, QStringLiteral("cash_report"), today, today);
    const QStringList todayRow = page.reportStates.value(QStringLiteral("cash_report")).rows.value(0);
    QCOMPARE(todayRow, (QStringList{dayText(0), money(b.tillOpeningToday), money(b.tillInToday), money(b.tillOutToday),
                                    money(b.cash)}));

    show(page, QStringLiteral("balance_sheet"), from, today);
    QCOMPARE(page.balanceSheetAsOf, dayText(0)); // the sheet stands on today
    QCOMPARE(sheet(page, QStringLiteral("1.1 Cash")), money(b.cash));
    QCOMPARE(sheet(page, QStringLiteral("1.1b Bank")), money(b.bank));
    QCOMPARE(sheet(page, QStringLiteral("1.2 Accounts Receivable")), money(b.receivable));
    QCOMPARE(sheet(page, QStringLiteral("1.3 Finished Goods")), money(b.inventory));
    QCOMPARE(sheet(page, QStringLiteral("1.4 Raw Material")), money(b.rawMaterials));
    QCOMPARE(sheet(page, QStringLiteral("1.2d Employee Salary Advances")), money(b.employeeAdvances));
    QCOMPARE(sheet(page, QStringLiteral("TOTAL ASSETS")), money(b.assets()));
    QCOMPARE(sheet(page, QStringLiteral("1.1 Accounts Payable")), money(b.payable));
    QCOMPARE(sheet(page, QStringLiteral("1.4 Salaries Payable")), money(b.salariesPayable));
    QCOMPARE(sheet(page, QStringLiteral("1.5 Tax Collected")), money(b.taxOwed));
    QCOMPARE(sheet(page, QStringLiteral("Total Loans")), money(b.loans));
    QCOMPARE(sheet(page, QStringLiteral("TOTAL LIABILITIES")), money(b.liabilities()));
    QCOMPARE(sheet(page, QStringLiteral("3.2 Retained Earnings")), money(b.netProfit()));
    QCOMPARE(sheet(page, QStringLiteral("3.3 Opening Balance Equity")), money(b.openingEquity));
    QCOMPARE(sheet(page, QStringLiteral("TOTAL LIABILITIES & EQUITY")), money(b.assets()));
    QCOMPARE(sheet(page, QStringLiteral("Balance Check Difference")), money(0));
}

void TestReconciliation::checkCompanion(const Books& b)
{
    MobileBridge bridge;
    const QString from = firstDay().toString(Qt::ISODate);
    const QString today = dayText(0);
    const auto c = [](double v) { return companionMoney(v); };

    const auto summary = metricsOf(bridge.reportData(QStringLiteral("business_summary"), from, today));
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(summary.value(QStringLiteral("Total Sales")), c(b.netSales));
    QCOMPARE(summary.value(QStringLiteral("Total Purchase")), c(b.purchases));
    QCOMPARE(summary.value(QStringLiteral("Total Expense")), c(b.expenses()));
    QCOMPARE(summary.value(QStringLiteral("Total Collection")), c(b.paid));
    QCOMPARE(summary.value(QStringLiteral("Customer Due")), c(b.periodDue));
    QCOMPARE(summary.value(QStringLiteral("Supplier Due")), c(b.supplierDue));
    QCOMPARE(summary.value(QStringLiteral("Gross Profit")), c(b.grossProfit()));
    QCOMPARE(summary.value(QStringLiteral("Net Profit")), c(b.netProfit()));
    QCOMPARE(summary.value(QStringLiteral("Stock Value")), c(b.inventory));
    QCOMPARE(summary.value(QStringLiteral("Cash Balance")), c(b.cash));
    QCOMPARE(summary.value(QStringLiteral("Bank Balance")), c(b.bank));

    const auto pl = metricsOf(bridge.reportData(QStringLiteral("profit_loss"), from, today));
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(pl.value(QStringLiteral("Sales")), c(b.netSales));
    QCOMPARE(pl.value(QStringLiteral("Sales COGS")), c(b.cogs));
    QCOMPARE(pl.value(QStringLiteral("Gross Profit")), c(b.grossProfit()));
    QCOMPARE(pl.value(QStringLiteral("Salary")), c(b.salary));
    QCOMPARE(pl.value(QStringLiteral("Net Profit")), c(b.netProfit()));

    const auto sales = metricsOf(bridge.reportData(QStringLiteral("sales_summary"), from, today));
    QCOMPARE(sales.value(QStringLiteral("Gross Sales")), c(b.grossSales));
    QCOMPARE(sales.value(QStringLiteral("Sales Return")), c(b.returned));
    QCOMPARE(sales.value(QStringLiteral("Tax")), c(b.tax));
    QCOMPARE(sales.value(QStringLiteral("Net Sales")), c(b.netSales));
    QCOMPARE(sales.value(QStringLiteral("COGS")), c(b.cogs));
    QCOMPARE(sales.value(QStringLiteral("Returned")), QString::number(b.returnedInvoices));

    const auto purchases = metricsOf(bridge.reportData(QStringLiteral("purchase_summary"), from, today));
    QCOMPARE(purchases.value(QStringLiteral("Purchase Return")), c(b.purchaseReturns));
    QCOMPARE(purchases.value(QStringLiteral("Due")), c(b.purchaseDue));

    // The companion's tables: the same rows as the desktop's (the sales report gives what the
    // returns took off in its last cell).
    const QVariantMap salesReport = bridge.reportData(QStringLiteral("sales_report"), from, today);
    QCOMPARE(bridge.lastError(), QString());
    const QStringList phones = companionRow(salesReport, 1, m_s2);
    QCOMPARE(phones.mid(2, 6), (QStringList{QStringLiteral("Karim"), c(3000), c(0), c(1500), c(1400), c(0)}));
    QCOMPARE(phones.value(9), QStringLiteral("Paid"));
    QCOMPARE(phones.value(10), c(1500));
    QCOMPARE(companionColumnSum(salesReport, 5), b.invoiced);
    QCOMPARE(companionColumnSum(salesReport, 7), b.periodDue);
    QCOMPARE(companionColumnSum(salesReport, 10), b.returned);
    // The tax the sales charged has its cell, beside what their returns took off.
    QCOMPARE(companionColumnSum(salesReport, 11), b.tax);

    const QVariantMap customers = bridge.reportData(QStringLiteral("customer_summary"), from, today);
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(companionRow(customers, 0, QStringLiteral("Karim")),
             (QStringList{QStringLiteral("Karim"), c(b.invoiced + b.returned - 460), c(b.returned), c(0),
                          c(b.netSales - 440),
                          c(b.paid - 460), c(b.periodDue), c(0), c(0)}));
    const QList<double> customerTotals{b.invoiced + b.returned, b.returned, 0, b.netSales, b.paid, b.periodDue, 0,
                                       b.tax};
    for (int column = 1; column <= 8; ++column)
        QCOMPARE(companionColumnSum(customers, column), customerTotals.at(column - 1));

    const QVariantMap suppliers = bridge.reportData(QStringLiteral("supplier_summary"), from, today);
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(companionRow(suppliers, 0, QStringLiteral("Acme")),
             (QStringList{QStringLiteral("Acme"), c(b.purchases), c(b.purchaseReturns), c(b.purchases - b.purchaseReturns),
                          c(b.purchasePaid), c(b.purchaseDue), c(0)}));

    const auto pay = metricsOf(bridge.reportData(QStringLiteral("payment_summary"), from, today));
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(pay.value(QStringLiteral("Sales Collection")), c(b.paid));
    QCOMPARE(pay.value(QStringLiteral("Supplier Payment")), c(b.supplierPaid));
    QCOMPARE(pay.value(QStringLiteral("Expense Payment")), c(b.expensePaid));
    QCOMPARE(pay.value(QStringLiteral("Net Cash Flow")), c(b.cash + b.bank));

    const QVariantList cashDays = bridge.reportData(QStringLiteral("cash_report"), today, today)
                                      .value(QStringLiteral("rows"))
                                      .toList();
    QCOMPARE(cashDays.size(), 1);
    QCOMPARE(cashDays.first().toMap().value(QStringLiteral("cell_1")).toString(), c(b.tillOpeningToday));
    QCOMPARE(cashDays.first().toMap().value(QStringLiteral("cell_4")).toString(), c(b.cash));

    const QVariantMap sheet = bridge.reportData(QStringLiteral("balance_sheet"), from, today);
    QCOMPARE(bridge.lastError(), QString());
    const auto tk = [](double v) { return QStringLiteral("Tk %1").arg(QString::number(v, 'f', 2)); };
    const auto row = [&](const QString& label) {
        for (const QVariant& section : sheet.value(QStringLiteral("sections")).toList())
            for (const QVariant& r : section.toMap().value(QStringLiteral("rows")).toList())
                if (r.toMap().value(QStringLiteral("cell_0")).toString().startsWith(label))
                    return r.toMap().value(QStringLiteral("cell_1")).toString();
        return QStringLiteral("<missing %1>").arg(label);
    };
    QCOMPARE(row(QStringLiteral("1.1 Cash")), tk(b.cash));
    QCOMPARE(row(QStringLiteral("1.2 Accounts Receivable")), tk(b.receivable));
    QCOMPARE(row(QStringLiteral("1.3 Finished Goods")), tk(b.inventory));
    QCOMPARE(row(QStringLiteral("1.4 Raw Material")), tk(b.rawMaterials));
    QCOMPARE(row(QStringLiteral("1.2d Employee Salary Advances")), tk(b.employeeAdvances));
    QCOMPARE(row(QStringLiteral("TOTAL ASSETS")), tk(b.assets()));
    QCOMPARE(row(QStringLiteral("1.4 Salaries Payable")), tk(b.salariesPayable));
    QCOMPARE(row(QStringLiteral("3.2 Retained Earnings")), tk(b.netProfit()));
    QCOMPARE(row(QStringLiteral("3.3 Opening Balance Equity")), tk(b.openingEquity));

    // The trial balance of today: the tills and the bank as the ledger holds them, the
    // calculated line their other side.
    const QVariantList trial = bridge.accountModuleRows(QStringLiteral("trial"), QString(), today, today);
    QCOMPARE(bridge.lastError(), QString());
    QVERIFY(!trial.isEmpty());
    const double closing = b.cash + b.bank;
    QCOMPARE(trial.first().toMap().value(QStringLiteral("debit")).toDouble(), closing);
    QCOMPARE(trial.first().toMap().value(QStringLiteral("credit")).toDouble(), closing);
}

void TestReconciliation::checkDashboard(const Books& b)
{
    const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(firstDay(), day(0));
    QVERIFY(f.salesByDay && f.saleTax && f.saleDueDiscounts && f.saleReturns && f.stockValue);
    QCOMPARE(DashboardReads::total(*f.salesByDay), b.invoiced);
    QCOMPARE(*f.saleTax, b.tax);
    QCOMPARE(*f.saleDueDiscounts, b.dueDiscount);
    QCOMPARE(DashboardReads::netSales(f).value_or(-1), b.netSales);
    QCOMPARE(*f.saleReturns, b.returned);
    // The stock value of the opening page counts the raw materials too.
    QCOMPARE(*f.stockValue, b.inventory + b.rawMaterials);
    QVERIFY(f.customerDue);
    QCOMPARE(*f.customerDue, b.receivable);

    // Today's cash flow: a salary paid is an expense of the shop, an advance money lent to
    // the employee (its own row), never "other money".
    const std::optional<DashboardLists::CashFlow> flow = DashboardLists::cashFlow(day(0));
    QVERIFY(flow);
    QCOMPARE((*flow)[DashboardLists::CashExpense], b.expensesOutToday);
    QCOMPARE((*flow)[DashboardLists::CashSalaryPayment], b.advancesOutToday);

    // The invoices' drill-down: the profit of its invoices is the sales summary's.
    QString err;
    const std::optional<DashboardLists::InvoiceTotals> t = DashboardLists::invoiceTotals(firstDay(), day(0), &err);
    QVERIFY2(t, qPrintable(err));
    QCOMPARE(t->count, b.invoices);
    QCOMPARE(t->total, b.invoiced);
    QCOMPARE(t->paid, b.paid);
    QCOMPARE(t->due, b.periodDue);
    QCOMPARE(t->profit, b.netSales - b.cogs);
}

void TestReconciliation::checkIdentities(const Books& b)
{
    const QSqlDatabase db = dm().database();
    const StatementReads::Scope scope = StatementReads::branchViewScope();
    const QString first = firstDay().toString(Qt::ISODate);
    const double upToYesterday = StatementReads::figures(db, first, dayText(1), scope).netProfit();
    const double ofToday = StatementReads::figures(db, dayText(0), dayText(0), scope).netProfit();
    const double retainedToday = BalanceSheetReads::retainedEarnings(db, dayText(0), scope);
    const double retainedYesterday = BalanceSheetReads::retainedEarnings(db, dayText(1), scope);
    // The retained earnings are the net profit of every period to date, and move by the
    // profit of the day.
    QCOMPARE(retainedToday, b.netProfit());
    QCOMPARE(upToYesterday + ofToday, retainedToday);
    QCOMPARE(retainedToday - retainedYesterday, ofToday);
    QCOMPARE(StatementReads::figures(db, QString(), dayText(0), scope).netProfit(), retainedToday);

    // The sheet: its opening balance equity is what was entered as opening, the sides equal.
    const BalanceSheetReads::Figures sheet = BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope());
    const BalanceSheetReads::Totals totals = BalanceSheetReads::totals(sheet);
    QCOMPARE(sheet.retainedEarnings(), b.netProfit());
    QCOMPARE(totals.totalAssets, b.assets());
    QCOMPARE(totals.totalLiabilities, b.liabilities());
    QCOMPARE(totals.difference, 0.0);
    QCOMPARE(totals.openingBalanceEquity, b.openingEquity);

    // The cash report's days add up to what the tills opened with, took in and paid out.
    double in = 0, out = 0, closing = 0;
    std::optional<double> opened;
    for (const StatementReads::CashDay& d : StatementReads::cashDays(db, first, dayText(0), scope)) {
        if (!opened)
            opened = d.opening;
        in += d.in;
        out += d.out;
        closing = d.closing();
    }
    QCOMPARE(opened.value_or(-1), b.tillIn - b.tillInToday - b.tillInFirstDay); // the opening funds
    QCOMPARE(opened.value_or(-1) + in - out, b.cash);
    QCOMPARE(closing, b.cash);
}

void TestReconciliation::trialBalanceRows()
{
    const QSqlDatabase db = dm().database();
    const auto rowOf = [](const QList<TrialBalanceReads::Row>& rows, const QString& name) {
        for (const TrialBalanceReads::Row& r : rows)
            if (r.name == name)
                return r;
        return TrialBalanceReads::Row{};
    };
    const auto check = [](const TrialBalanceReads::Row& r, const QList<double>& expected) {
        const QList<double> got{r.openingDebit, r.openingCredit, r.periodDebit, r.periodCredit, r.closingDebit,
                                r.closingCredit};
        return got == expected;
    };
    const Books a = mainBooks();
    const Books b = otherBooks();
    const QList<TrialBalanceReads::Row> rows =
        TrialBalanceReads::read(db, dayText(0), dayText(0), TrialBalanceReads::branchViewScope());
    const TrialBalanceReads::Row till = rowOf(rows, QStringLiteral("Cash Drawer"));
    QVERIFY(check(till, {a.tillOpeningToday, 0, a.tillInToday, a.tillOutToday, a.cash, 0}));
    // Yesterday alone: the opening funds and S1 in; the transfer and the rent, dated that
    // day though entered today, out.
    QVERIFY(check(rowOf(TrialBalanceReads::read(db, dayText(1), dayText(1), TrialBalanceReads::branchViewScope()),
                        QStringLiteral("Cash Drawer")),
                  {0, 0, 10000 + 350, 2000 + 700, a.tillOpeningToday, 0}));
    QVERIFY(check(rowOf(rows, QStringLiteral("City Bank")), {5000 + 2000, 0, 3000, 600, a.bank, 0}));
    QVERIFY(rowOf(rows, QStringLiteral("North Till")).name.isEmpty());
    const QList<TrialBalanceReads::Row> calc = TrialBalanceReads::balancingRow(TrialBalanceReads::totals(rows));
    QCOMPARE(calc.size(), 1);
    QVERIFY(check(calc.first(), {0, a.tillOpeningToday + 7000, 0, a.cash + a.bank - a.tillOpeningToday - 7000, 0,
                                 a.cash + a.bank}));

    // The desktop shows the same rows, on their sides.
    {
        ReportsWidget page;
        show(page, QStringLiteral("trial_balance"), day(0), day(0));
        QCOMPARE(tableRow(page, QStringLiteral("trial_balance"), QStringLiteral("Cash Drawer")),
                 (QStringList{QStringLiteral("Cash Drawer"), QStringLiteral("Asset"), money(a.tillOpeningToday), money(0),
                              money(a.tillInToday), money(a.tillOutToday), money(a.cash), money(0)}));
        const QStringList total = tableRow(page, QStringLiteral("trial_balance"), QStringLiteral("Total"));
        QCOMPARE(total.value(6), money(a.cash + a.bank));
        QCOMPARE(total.value(7), money(a.cash + a.bank));

        // The accounts' movement: over the two days the opening funds open them, the transfer
        // stands apart from what came in and went out.
        show(page, QStringLiteral("payment_account"), day(1), day(0));
        QCOMPARE(tableRow(page, QStringLiteral("payment_account"), QStringLiteral("Cash Drawer")),
                 (QStringList{QStringLiteral("Cash Drawer"), money(10000), money(a.tillIn - 10000),
                              money(a.tillOut - 2000), money(0), money(2000), money(a.cash)}));
        QCOMPARE(tableRow(page, QStringLiteral("payment_account"), QStringLiteral("City Bank")),
                 (QStringList{QStringLiteral("City Bank"), money(5000), money(3000), money(600), money(2000), money(0),
                              money(a.bank)}));
        show(page, QStringLiteral("payment_account"), day(0), day(0));
        QCOMPARE(tableRow(page, QStringLiteral("payment_account"), QStringLiteral("Cash Drawer")),
                 (QStringList{QStringLiteral("Cash Drawer"), money(a.tillOpeningToday), money(a.tillInToday),
                              money(a.tillOutToday), money(0), money(0), money(a.cash)}));
    }

    everyBranch(true);
    const QList<TrialBalanceReads::Row> all =
        TrialBalanceReads::read(db, dayText(0), dayText(0), TrialBalanceReads::branchViewScope());
    QVERIFY(check(rowOf(all, QStringLiteral("North Till")),
                  {b.tillOpeningToday, 0, b.tillInToday, b.tillOutToday, b.cash, 0}));
    QVERIFY(check(rowOf(all, QStringLiteral("Cash Drawer")), {a.tillOpeningToday, 0, a.tillInToday, a.tillOutToday, a.cash, 0}));
    // Over both days every till starts from nothing.
    const QList<TrialBalanceReads::Row> twoDays =
        TrialBalanceReads::read(db, dayText(1), dayText(0), TrialBalanceReads::branchViewScope());
    QVERIFY(check(rowOf(twoDays, QStringLiteral("Cash Drawer")), {0, 0, a.tillIn, a.tillOut, a.cash, 0}));
    QVERIFY(check(rowOf(twoDays, QStringLiteral("North Till")), {0, 0, b.tillIn, b.tillOut, b.cash, 0}));
}

void TestReconciliation::restaurantReports()
{
    for (const bool all : {false, true}) {
        everyBranch(all);
        ReportsWidget page;
        show(page, QStringLiteral("rst_daily_sales"), day(0), day(0));
        // One order, billed: 400 of dishes, 20 VAT, 40 service charge.
        QCOMPARE(page.reportStates.value(QStringLiteral("rst_daily_sales")).rows.value(0),
                 (QStringList{dayText(0), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), money(400),
                              money(0), money(20), money(40), money(460)}));
        show(page, QStringLiteral("rst_food_cost"), day(0), day(0));
        const QStringList biryani = page.reportStates.value(QStringLiteral("rst_food_cost")).rows.value(0);
        QCOMPARE(biryani.value(0), QStringLiteral("Biryani"));
        QCOMPARE(biryani.value(2), money(400));
        QCOMPARE(biryani.value(3), money(40)); // the rice the kitchen took, which cost of goods counts too
        QCOMPARE(biryani.value(5), money(360));
    }
}

// One biryani of the day's bill comes back with its VAT, 210 paid back from the till: the
// bill stands at 250 with 10 of VAT, and every restaurant reader, the reprinted bill, the
// opening page, the companion's top dishes and the day's sales read it so, in one branch
// and in all. Deleted, the return leaves the day as it was.
void TestReconciliation::restaurantReturn()
{
    const int order = scalar(QStringLiteral("SELECT id FROM rst_orders WHERE status='Completed'")).toInt();
    const QString sale = scalar(QStringLiteral("SELECT sale_id FROM rst_orders WHERE id=?"), {order}).toString();
    QVERIFY(order > 0 && !sale.isEmpty());
    const int biryani = scalar(QStringLiteral("SELECT id FROM items WHERE name='Biryani'")).toInt();
    const QString today = dayText(0);
    const auto dayFigures = [&today] {
        return StatementReads::figures(dm().database(), today, today, StatementReads::branchViewScope());
    };
    // The companion's restaurant home, read as a restaurant: the day's top dishes, each
    // with what of it stayed sold.
    const auto topDishes = [] {
        const QVariant mode = scalar(QStringLiteral("SELECT value FROM settings WHERE key='business_mode'"));
        ReportsFixture::setMode(QStringLiteral("Restaurant"));
        QStringList dishes;
        for (const QVariant& dish : RestaurantBridge().dashboard().value(QStringLiteral("top_items")).toList())
            dishes << dish.toMap().value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                    + QString::number(dish.toMap().value(QStringLiteral("qty")).toDouble());
        if (mode.isNull())
            exec(QStringLiteral("DELETE FROM settings WHERE key='business_mode'"));
        else
            ReportsFixture::setMode(mode.toString());
        return dishes;
    };
    StatementReads::Figures before[2];
    for (const bool all : {false, true}) {
        everyBranch(all);
        before[all] = dayFigures();
        QCOMPARE(topDishes(), QStringList{QStringLiteral("Biryani 2")});
    }
    everyBranch(false);
    const QString back = giveBack(sale, returnLine(biryani, 1, 210), 210, 210, m_till);
    QVERIFY(!back.isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}).toDouble(), 250.0);
    // The dish's own VAT, not the bill's share of it (20 x 210 / 460).
    QCOMPARE(scalar(QStringLiteral("SELECT tax FROM sales WHERE sale_id=?"), {sale}).toDouble(), 10.0);

    for (const bool all : {false, true}) {
        everyBranch(all);
        const StatementReads::Figures after = dayFigures();
        QCOMPARE(after.netSales() - before[all].netSales(), -200.0);
        QCOMPARE(after.sales.tax - before[all].sales.tax, -10.0);
        // The rice the biryani took was cooked all the same.
        QCOMPARE(after.sales.cogs, before[all].sales.cogs);
        QCOMPARE(DashboardLists::restaurantFigures().todaySales.value_or(-1), 250.0);

        ReportsWidget page;
        const auto firstRow = [&page](const char* key) {
            return page.reportStates.value(QLatin1String(key)).rows.value(0);
        };
        // 400 of dishes less the 200 back, 20 of VAT less 10, the 40 of service charge.
        show(page, QStringLiteral("rst_daily_sales"), day(0), day(0));
        QCOMPARE(firstRow("rst_daily_sales"), (QStringList{today, QStringLiteral("1"), QStringLiteral("1"),
                                                            QStringLiteral("0"), money(200), money(0), money(10),
                                                            money(40), money(250)}));
        for (const char* key : {"rst_by_type", "rst_by_waiter", "rst_by_floor"}) {
            show(page, QLatin1String(key), day(0), day(0));
            QVERIFY2(firstRow(key).value(2) == money(250), key);
        }
        show(page, QStringLiteral("rst_by_table"), day(0), day(0));
        QCOMPARE(firstRow("rst_by_table").value(3), money(250));
        show(page, QStringLiteral("rst_charges"), day(0), day(0));
        QCOMPARE(firstRow("rst_charges").mid(2), (QStringList{money(200), money(10), money(40), money(250)}));
        show(page, QStringLiteral("rst_item_sales"), day(0), day(0));
        QCOMPARE(firstRow("rst_item_sales").mid(0, 5),
                 (QStringList{QStringLiteral("Biryani"), QStringLiteral("1"), money(200), money(40), money(160)}));
        show(page, QStringLiteral("rst_food_cost"), day(0), day(0));
        QCOMPARE(firstRow("rst_food_cost").value(2), money(200));
        QCOMPARE(topDishes(), QStringList{QStringLiteral("Biryani 1")});
    }
    everyBranch(false);

    // The bill reprinted: as served and billed, the return apart, nothing owed.
    for (const char* type : {"thermal80", "a4"}) {
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), QLatin1String(type)));
        QTextDocument printed;
        printed.setHtml(Restaurant::Print::invoiceHtml(order));
        const QString text = printed.toPlainText();
        for (const QString& shown : {QStringLiteral("Returned\n") + companionMoney(210).replace(QLatin1Char(','), QString()),
                                     QStringLiteral("*** PAID ***")})
            QVERIFY2(text.contains(shown), qPrintable(QLatin1String(type) + QLatin1Char(':') + text));
    }
    QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("a4")));

    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(dm().deleteSaleReturn(back, &err), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT tax FROM sales WHERE sale_id=?"), {sale}).toDouble(), 20.0);
    QCOMPARE(dayFigures().netSales(), before[false].netSales());
    QCOMPARE(DashboardLists::restaurantFigures().todaySales.value_or(-1), 460.0);
    QCOMPARE(topDishes(), QStringList{QStringLiteral("Biryani 2")});
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void TestReconciliation::manufacturingReports()
{
    // The covers: 5 bought in at 40 and 5 made at 30 stand at 35, 8 left after 2 sold.
    QList<MfgFinished::Product> finished;
    QString err;
    QVERIFY2(MfgFinished::products(m_session.biz.mainBranch, QString(), &finished, &err), qPrintable(err));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().name, QStringLiteral("Cover"));
    QCOMPARE(finished.first().produced, 5.0);
    QCOMPARE(finished.first().available, 8.0);
    QCOMPARE(finished.first().averageCost, 35.0);
    {
        // The view's card: 8 in stock at the average of 35; of the 5 made, all still there
        // (the 2 sold came out of the 8, not beyond what was made).
        ManufacturingWidget view;
        view.loadSection(QStringLiteral("finished"));
        const QList<QFrame*> cards = view.findChildren<QFrame*>(QStringLiteral("fgCard"));
        QCOMPARE(cards.size(), 1);
        QStringList texts;
        for (const QLabel* l : cards.first()->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral("5 of 5 left  (100%)")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(UiStyle::money(35)), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(UiStyle::money(8 * 35)), qPrintable(texts.join(QLatin1Char('|'))));
    }

    ReportsWidget page;
    show(page, QStringLiteral("mfg_profit_loss"), firstDay(), day(0));
    QHash<QString, QString> lines;
    for (const QStringList& r : page.reportStates.value(QStringLiteral("mfg_profit_loss")).rows)
        lines.insert(r.value(0), r.value(1));
    QCOMPARE(lines.value(QStringLiteral("Raw Material Closing Stock Value")), money(mainBooks().rawMaterials));
    QCOMPARE(lines.value(QStringLiteral("Finished Goods Inventory Value (produced items)")), money(8 * 35));
    QCOMPARE(lines.value(QStringLiteral("Total Production Cost (finalized, in period)")), money(120 + 30));
    QCOMPARE(lines.value(QStringLiteral("Sales Revenue from Produced Finished Goods")), money(100));
    QCOMPARE(lines.value(QStringLiteral("Cost of Produced Goods Sold")), money(70));
    QCOMPARE(lines.value(QStringLiteral("Raw Material Purchase Total")), money(400));
}

// A clothing sale in the second branch on a day of its own, before the two days above: a
// shirt kept by size, M bought at 300 and L at 400. One invoice sells 2 M at 500 and 3 L at
// 650 (2,950, cost 600 + 1,200) and one L comes back the same day, refunded (650, cost 400).
// Net sales 2,300, cost of goods 1,400, gross profit 900 in every report of that day: the
// returned L takes back an L's cost, not the first line's M.
void TestReconciliation::variantSaleProfit()
{
    const int other = m_session.biz.secondBranch;
    QVERIFY(BranchContext::instance().setCurrentBranch(other));
    const QString date = dayText(40);
    QString err;
    const int shirt = dm().addItem({{QStringLiteral("name"), QStringLiteral("Shirt")},
                                    {QStringLiteral("sale_price"), 500},
                                    {QStringLiteral("purchase_price"), 0},
                                    {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                   {}, &err);
    QVERIFY2(shirt > 0, qPrintable(err));
    Variant::VariantService& variants = Variant::VariantService::instance();
    QHash<QString, int> size;
    for (const auto& [name, cost, price] : {std::tuple{"M", 300.0, 500.0}, std::tuple{"L", 400.0, 650.0}}) {
        const int id = variants.addVariant({{QStringLiteral("item_id"), shirt},
                                            {QStringLiteral("size"), QString::fromLatin1(name)},
                                            {QStringLiteral("color"), QStringLiteral("Blue")},
                                            {QStringLiteral("purchase_price"), cost},
                                            {QStringLiteral("sale_price"), price}},
                                           &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY2(variants.adjustVariantStock(id, 5, 0, QStringLiteral("opening"), cost, &err), qPrintable(err));
        size.insert(QString::fromLatin1(name), id);
    }
    const auto variantLine = [&](const char* name, double qty, double price) {
        QVariantMap l = saleLine(shirt, qty, price, qty * price);
        l.insert(QStringLiteral("variant_id"), size.value(QString::fromLatin1(name)));
        l.insert(QStringLiteral("variant_size"), QString::fromLatin1(name));
        l.insert(QStringLiteral("variant_color"), QStringLiteral("Blue"));
        return l;
    };
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db(), day(40), day(0));
    const QString sale = sell(date, {variantLine("M", 2, 500), variantLine("L", 3, 650)}, 0, 2950, m_otherTill);
    QVERIFY(!sale.isEmpty());
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    QVariantMap back = returnLine(shirt, 1, 650);
    back.insert(QStringLiteral("variant_id"), size.value(QStringLiteral("L")));
    back.insert(QStringLiteral("variant_size"), QStringLiteral("L"));
    back.insert(QStringLiteral("variant_color"), QStringLiteral("Blue"));
    const QVariantMap h{{QStringLiteral("sale_invoice"), sale},
                        {QStringLiteral("return_date"), date},
                        {QStringLiteral("total_amount"), 650},
                        {QStringLiteral("refund_amount"), 650},
                        {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                        {QStringLiteral("account_id"), m_otherTill}};
    QVERIFY2(!dm().createSaleReturn(h, {back}, &err).isEmpty(), qPrintable(err));
    QCOMPARE(variants.variantStock(size.value(QStringLiteral("M")), -1), 3.0);
    QCOMPARE(variants.variantStock(size.value(QStringLiteral("L")), -1), 3.0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);

    const double netSales = 2950 - 650, cogs = 600 + 1200 - 400;
    ReportsWidget page;
    show(page, QStringLiteral("profit_loss"), day(40), day(40));
    QCOMPARE(line(page, "pl_sales_rev"), money(netSales));
    QCOMPARE(line(page, "pl_cogs"), money(cogs));
    QCOMPARE(line(page, "pl_gross"), money(netSales - cogs));
    show(page, QStringLiteral("business_summary"), day(40), day(40));
    QCOMPARE(page.bsTotalSales->text(), money(netSales));
    QCOMPARE(page.bsCogs->text(), money(cogs));
    QCOMPARE(page.bsGrossProfit->text(), money(netSales - cogs));
    show(page, QStringLiteral("sales_summary"), day(40), day(40));
    QCOMPARE(card(page, "ss_net_sales"), money(netSales));
    QCOMPARE(card(page, "ss_cogs"), money(cogs));
    QCOMPARE(card(page, "ss_gross_profit"), money(netSales - cogs));
    MobileBridge bridge;
    const auto summary = metricsOf(bridge.reportData(QStringLiteral("business_summary"), date, date));
    QCOMPARE(bridge.lastError(), QString());
    QCOMPARE(summary.value(QStringLiteral("Total Sales")), companionMoney(netSales));
    QCOMPARE(summary.value(QStringLiteral("Gross Profit")), companionMoney(netSales - cogs));
}

// A day of its own, 50 days before today, in the main branch:
//  Sale V: 2 lamps at 500 less 50 on the line (950) and a bulb at 200, 1,150; 50 off the
//  invoice and 55 of VAT charged on the sale: 1,155; 600 paid into the till. The bulb comes
//  back for 210 (its 10 of the VAT with it), nothing refunded: the sale stands at 945 with
//  45 of VAT, 345 due.
//  Purchase Q: 10 bulbs at 80 from Volt, 800, 300 paid from the till; 2 sent back (160 off
//  the due): 340 still owed.
//  Materials: 5 kg of cloth at 20 bought for cash (100 from the till); a production run of
//  covers with 30 of other costs paid from the till.
// The till moved 600 - 300 - 100 - 30 = +170.
void TestReconciliation::aDayWithTaxReturnsAndProduction()
{
    const QString date = dayText(50);
    QString err;
    // The payment summary from that day to today, before and after the day's documents.
    const StatementReads::PaymentSummary before =
        StatementReads::paymentSummary(dm().database(), date, dayText(0), StatementReads::branchViewScope());
    const int lamp = stockedItem(QStringLiteral("Lamp"), 10, {}, 300);
    const int bulb = stockedItem(QStringLiteral("Bulb"), 10, {}, 80);
    QVERIFY(lamp > 0 && bulb > 0);
    // The lamp's VAT rate today is not what the sale charged.
    QVERIFY(exec(QStringLiteral("UPDATE items SET vat_percent=5 WHERE id=?"), {lamp}));

    QVariantMap h = header(1155);
    h.insert(QStringLiteral("sale_date"), date + QStringLiteral(" 11:00:00"));
    h.insert(QStringLiteral("subtotal"), 1150);
    h.insert(QStringLiteral("discount"), 50);
    h.insert(QStringLiteral("tax"), 55);
    h.insert(QStringLiteral("paid"), 600);
    h.insert(QStringLiteral("_cash_to_post"), 600);
    h.insert(QStringLiteral("_cash_account_id"), m_till);
    const QString sale = dm().createSale(h, {saleLine(lamp, 2, 500, 950), saleLine(bulb, 1, 200, 200)}, &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    const QVariantMap back{{QStringLiteral("sale_invoice"), sale},
                           {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                           {QStringLiteral("return_date"), date},
                           {QStringLiteral("total_amount"), 210},
                           {QStringLiteral("refund_amount"), 0},
                           {QStringLiteral("refund_method"), QStringLiteral("Cash")}};
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(!dm().createSaleReturn(back, {returnLine(bulb, 1, 210)}, &err).isEmpty(), qPrintable(err));

    const QString volt = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Volt")},
                                           {QStringLiteral("phone"), QStringLiteral("01811000002")}},
                                          &err);
    QVERIFY2(!volt.isEmpty(), qPrintable(err));
    const QVariantMap ph{{QStringLiteral("supplier_id"), volt},
                         {QStringLiteral("supplier_name"), QStringLiteral("Volt")},
                         {QStringLiteral("purchase_date"), date},
                         {QStringLiteral("subtotal"), 800},
                         {QStringLiteral("discount"), 0},
                         {QStringLiteral("total"), 800},
                         {QStringLiteral("paid"), 300},
                         {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                         {QStringLiteral("_cash_to_post"), 300},
                         {QStringLiteral("_cash_account_id"), m_till}};
    const QVariantMap pl{{QStringLiteral("item_id"), bulb},
                         {QStringLiteral("item_name"), QStringLiteral("Bulb")},
                         {QStringLiteral("qty"), 10},
                         {QStringLiteral("unit_cost"), 80},
                         {QStringLiteral("line_total"), 800}};
    const QString purchase = dm().createPurchase(ph, {pl}, &err);
    QVERIFY2(!purchase.isEmpty(), qPrintable(err));
    const QVariantMap sentBack{{QStringLiteral("purchase_invoice"), purchase},
                               {QStringLiteral("supplier_id"), volt},
                               {QStringLiteral("supplier_name"), QStringLiteral("Volt")},
                               {QStringLiteral("return_date"), date},
                               {QStringLiteral("total_amount"), 160},
                               {QStringLiteral("refund_amount"), 0}};
    QVERIFY2(!dm().createPurchaseReturn(sentBack,
                                        {{{QStringLiteral("item_id"), bulb},
                                          {QStringLiteral("item_name"), QStringLiteral("Bulb")},
                                          {QStringLiteral("qty"), 2},
                                          {QStringLiteral("unit_cost"), 80},
                                          {QStringLiteral("return_amount"), 160}}},
                                        &err)
                 .isEmpty(),
             qPrintable(err));

    MfgPurchases::Save bought;
    bought.purchase.number = QStringLiteral("MP-50");
    bought.purchase.date = date;
    bought.purchase.supplier = QStringLiteral("Mill Co");
    bought.purchase.lines = {{QStringLiteral("CLOTH"), 5, QStringLiteral("KG"), 20}};
    bought.paidChanged = true;
    bought.paid = 100;
    bought.method = QStringLiteral("Cash");
    bought.accountId = m_till;
    bought.post = true;
    QVERIFY2(MfgPurchases::save(bought, nullptr, &err), qPrintable(err));
    const int cover = m_cover;
    QVERIFY(cover > 0);
    MfgProductions::Save run;
    run.run.date = date;
    run.run.recipeCode = m_coverRecipe;
    run.run.otherCost = 30;
    run.run.otherCostMethod = QStringLiteral("Cash");
    run.run.otherCostAccountId = m_till;
    run.run.materials = {{QStringLiteral("CLOTH"), 6, 20}};
    run.run.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
    run.finalize = true;
    QVERIFY2(MfgProductions::save(run, nullptr, nullptr, &err), qPrintable(err));

    // The hand sums of the day.
    const double subtotal = 1150, discount = 50, taxCharged = 55, invoiced = 1155, returned = 210, paid = 600;
    const double total = invoiced - returned, tax = 45, due = total - paid;
    const double netSales = total - tax;
    const double grossSales = subtotal + taxCharged; // as invoiced before its discount
    const double tillMoved = 600 - 300 - 100 - 30;
    const double purchaseDue = 800 - 300 - 160;
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}).toDouble(), total);
    QCOMPARE(scalar(QStringLiteral("SELECT tax FROM sales WHERE sale_id=?"), {sale}).toDouble(), tax);

    // The printed invoice, each layout: the sale as stored.
    struct Layout
    {
        const char* type;
        const char* a4;
        QStringList captions; // subtotal, discount, tax, invoiced, returned, paid, due
    };
    const QList<Layout> layouts = {
        {"a4", "classic", {"Subtotal", "Discount", "VAT/Tax", "Total:", "Returned", "Amount Paid", "Invoice DUE"}},
        {"a4", "modern", {"Subtotal", "Discount", "Vat/tax", "Total Amount", "Returned", "Paid Amount", "Amount Due"}},
        {"thermal80", "classic", {"Subtotal:", "Discount:", "VAT/Tax:", "Net Total:", "Returned:", "Paid:", "Due:"}},
        {"thermal58", "classic", {"Subtotal:", "Discount:", "VAT/Tax:", "Net Total:", "Returned:", "Paid:", "Due:"}},
    };
    const QList<double> printedSums{subtotal, discount, taxCharged, invoiced, returned, paid, due};
    for (const Layout& l : layouts) {
        QVERIFY(dm().setBranchSetting(QStringLiteral("a4_invoice_template"), QString::fromLatin1(l.a4)));
        const QStringList printed = InvoicePreviewProbe::printed(sale, QString::fromLatin1(l.type));
        for (int i = 0; i < l.captions.size(); ++i)
            QVERIFY2(InvoicePreviewProbe::amountAfter(printed, l.captions.at(i)) == printedSums.at(i),
                     qPrintable(QStringLiteral("%1 %2 %3: %4").arg(QString::fromLatin1(l.type), QString::fromLatin1(l.a4),
                                                                   l.captions.at(i), printed.join(QLatin1Char('|')))));
    }
    QVERIFY(dm().setBranchSetting(QStringLiteral("a4_invoice_template"), QStringLiteral("classic")));

    // The companion's dashboard reads what the desktop's does.
    MobileBridge bridge;
    const QVariantMap board = bridge.dashboardSummary(date, date);
    QCOMPARE(board.value(QStringLiteral("totalSales")).toDouble(), total);
    QCOMPARE(board.value(QStringLiteral("totalSaleReturn")).toDouble(), returned);
    QCOMPARE(board.value(QStringLiteral("netSales")).toDouble(), netSales);
    QCOMPARE(DashboardReads::netSales(DashboardReads::readPeriod(day(50), day(50))).value_or(-1), netSales);

    ReportsWidget page;
    // The purchase report: the return is off the due.
    show(page, QStringLiteral("purchase_report"), day(50), day(50));
    QCOMPARE(tableRowWhere(page, QStringLiteral("purchase_report"), 1, purchase).mid(5),
             (QStringList{money(800), money(300), money(purchaseDue), QStringLiteral("Cash"), QStringLiteral("Partial")}));

    // The payment summary: the documents' money, and what the till took in and paid out
    // (the materials and the production's costs with the rest): its movement.
    const StatementReads::PaymentSummary after =
        StatementReads::paymentSummary(dm().database(), date, dayText(0), StatementReads::branchViewScope());
    QCOMPARE(after.sales - before.sales, paid);
    QCOMPARE(after.supplier - before.supplier, 300.0);
    QCOMPARE(after.expense - before.expense, 0.0);
    QCOMPARE(after.moneyIn - before.moneyIn, 600.0);
    QCOMPARE(after.moneyOut - before.moneyOut, 300.0 + 100 + 30);
    QCOMPARE(after.net() - before.net(), tillMoved);
    show(page, QStringLiteral("payment_summary"), day(50), day(0));
    QCOMPARE(card(page, "pay_net"), money(before.net() + tillMoved));
    QCOMPARE(card(page, "pay_money_out"), money(before.moneyOut + 430));
    const auto payments = metricsOf(bridge.reportData(QStringLiteral("payment_summary"), date, dayText(0)));
    QCOMPARE(payments.value(QStringLiteral("Net Cash Flow")), companionMoney(before.net() + tillMoved));
    // The day's own documents were paid on it, and their money reached the till on it.
    show(page, QStringLiteral("payment_summary"), day(50), day(50));
    QCOMPARE(card(page, "pay_sales_col"), money(paid));
    QCOMPARE(card(page, "pay_supp_pay"), money(300));

    // The sales summary's cards add up: Gross - Discount - Return - Tax = Net.
    show(page, QStringLiteral("sales_summary"), day(50), day(50));
    QCOMPARE(card(page, "ss_gross_sales"), money(grossSales));
    QCOMPARE(card(page, "ss_discount"), money(discount));
    QCOMPARE(card(page, "ss_sales_return"), money(returned));
    QCOMPARE(card(page, "ss_tax"), money(tax));
    QCOMPARE(card(page, "ss_net_sales"), money(netSales));
    QCOMPARE(grossSales - discount - returned - tax, netSales);
    const auto summary = metricsOf(bridge.reportData(QStringLiteral("sales_summary"), date, date));
    QCOMPARE(summary.value(QStringLiteral("Gross Sales")), companionMoney(grossSales));

    // The business summary's top items after their share of the invoice's discount (the
    // lamps' 950 of the 1,150 bear 950/1,150 of the 50), as its gross profit is.
    show(page, QStringLiteral("business_summary"), day(50), day(50));
    QTableWidget* top = page.bsTopItems;
    QStringList lamps;
    for (int r = 0; top && r < top->rowCount(); ++r)
        if (top->item(r, 0) && top->item(r, 0)->text() == QLatin1String("Lamp"))
            for (int c = 0; c < top->columnCount(); ++c)
                lamps << (top->item(r, c) ? top->item(r, c)->text() : QString());
    const double lampsSold = 950 - 950 * 50 / 1150.0;
    QCOMPARE(lamps, (QStringList{QStringLiteral("Lamp"), QStringLiteral("2"), money(lampsSold), money(lampsSold - 600)}));

    // The sales report's row: Subtotal - Discount + Tax - Returned = Total.
    show(page, QStringLiteral("sales_report"), day(50), day(50));
    QCOMPARE(tableRowWhere(page, QStringLiteral("sales_report"), 1, sale).mid(3, 7),
             (QStringList{money(subtotal), money(discount), money(taxCharged), money(returned), money(total),
                          money(paid), money(due)}));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// A pharmacy sale on a day of its own, long before the shop's two days: 20 tablets of Napa
// at 5 (one batch, cost 2) and 2 bandages at 50 (cost 30), 20 off the invoice, paid; 4
// tablets come back at the price they were sold at after the discount (4.50). The sale
// comes to 162, the medicine's share 16 x 4.50 = 72 for a cost of 32. The documents are
// deleted at the end, so the other checks of the shop stand as they were.
void TestReconciliation::pharmacyProfitReports()
{
    Pharmacy::installDataLayerHooks();
    QString err;
    QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
    const int napa = stockedItem(QStringLiteral("Napa"), 100, {}, 2);
    const int bandage = stockedItem(QStringLiteral("Bandage"), 10, {}, 30);
    QVERIFY(napa > 0 && bandage > 0);
    QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,brand_name) VALUES(?,?,'Napa')"),
                 {Pharmacy::newUuid(), napa}));
    const int shelf = dm().ensureMainWarehouse(nullptr);
    QVERIFY(shelf > 0);
    Pharmacy::StockEngine engine(dm().database());
    engine.setLegacyMovementLog(false);
    QVERIFY2(engine.openingStock(napa, shelf, 100, 2, 6, QStringLiteral("B-NAPA"),
                                 QDate::currentDate().addYears(2).toString(Qt::ISODate)),
             qPrintable(engine.lastError()));
    const qlonglong batch = scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no='B-NAPA'")).toLongLong();

    QVariantMap tablets = saleLine(napa, 20, 5, 100);
    tablets.insert(QString::fromLatin1(SaleBatchBooking::kPicksKey),
                   QVariantList{QVariantMap{{QStringLiteral("batch_id"), batch}, {QStringLiteral("qty"), 20}}});
    const QString sale = sell(dayText(40), {tablets, saleLine(bandage, 2, 50, 100)}, 20, 180, m_till);
    QVERIFY(!sale.isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(qty) FROM sale_line_batches WHERE sale_id=?"), {sale}).toDouble(), 20.0);
    const QString back = giveBack(sale, returnLine(napa, 4, 4.5), 18, 18, m_till);
    QVERIFY(!back.isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE sale_id=?"), {sale}).toDouble(), 4.0);

    const auto run = [](Pharmacy::ReportId id) {
        Pharmacy::ReportFilter f;
        f.from = f.to = day(40);
        f.pageSize = 0;
        return Pharmacy::runReport(dm().database(), id, f);
    };
    for (const bool all : {false, true}) {
        everyBranch(all);
        // The business summary's figures of the day: the sale's 162 less the cost of what stayed sold.
        const StatementReads::Figures f =
            StatementReads::figures(dm().database(), dayText(40), dayText(40), StatementReads::branchViewScope());
        QCOMPARE(f.netSales(), 162.0);
        QCOMPARE(f.sales.cogs, 16 * 2.0 + 2 * 30.0);

        const Pharmacy::ReportResult profit = run(Pharmacy::ReportId::MedicineProfit);
        QVERIFY2(profit.ok(), qPrintable(profit.error));
        QCOMPARE(profit.rows.size(), 1);
        const QVariantMap napaRow = profit.rows.first();
        QCOMPARE(napaRow.value(QStringLiteral("qty")).toDouble(), 16.0);
        QCOMPARE(napaRow.value(QStringLiteral("revenue")).toDouble(), 72.0);
        QCOMPARE(napaRow.value(QStringLiteral("cost")).toDouble(), 32.0);
        QCOMPARE(napaRow.value(QStringLiteral("profit")).toDouble(), 40.0);
        // The medicine's profit and the bandages' (90 for 60) make the summary's gross profit.
        QCOMPARE(napaRow.value(QStringLiteral("profit")).toDouble() + (90.0 - 60.0), f.grossProfit());

        const Pharmacy::ReportResult sales = run(Pharmacy::ReportId::MedicineSales);
        QVERIFY2(sales.ok(), qPrintable(sales.error));
        QCOMPARE(sales.rows.size(), 1);
        QCOMPARE(sales.rows.first().value(QStringLiteral("price")).toDouble(), 4.5);
        QCOMPARE(sales.rows.first().value(QStringLiteral("total")).toDouble(), 72.0);
        QCOMPARE(sales.totals.value(QStringLiteral("total")).toDouble(), 72.0);
        for (const Pharmacy::ReportId grouped : {Pharmacy::ReportId::BrandSales, Pharmacy::ReportId::GenericSales,
                                                 Pharmacy::ReportId::ManufacturerSales}) {
            const Pharmacy::ReportResult r = run(grouped);
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.totals.value(QStringLiteral("amount")).toDouble(), 72.0);
            QCOMPARE(r.totals.value(QStringLiteral("profit")).toDouble(), 40.0);
        }
        const Pharmacy::Dashboard cards = Pharmacy::pharmacyDashboard(dm().database(), day(0), day(40), day(40),
                                                                      Pharmacy::MoverLists::Skip);
        // The card counts the tablets sold before the return, at their share: 20 x 4.50.
        QCOMPARE(cards.byKey().value(QStringLiteral("today_sales")), 90.0);
        QCOMPARE(cards.byKey().value(QStringLiteral("today_profit")), 40.0);

        // The desktop page shows the runner's figures.
        ReportsWidget page;
        show(page, QStringLiteral("ph_medicine_profit"), day(40), day(40));
        QCOMPARE(tableRow(page, QStringLiteral("ph_medicine_profit"), QStringLiteral("Napa")).mid(2, 4),
                 (QStringList{QStringLiteral("16"), money(72), money(32), money(40)}));
    }
    everyBranch(false);

    // Deleted, the return and the sale leave nothing of the day behind.
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(dm().deleteSaleReturn(back, &err), qPrintable(err));
    QVERIFY2(dm().deleteSale(sale, &err), qPrintable(err));
    QCOMPARE(run(Pharmacy::ReportId::MedicineProfit).rows.size(), 0);
    const StatementReads::Figures gone =
        StatementReads::figures(dm().database(), dayText(40), dayText(40), StatementReads::branchViewScope());
    QCOMPARE(gone.netSales(), 0.0);
    QCOMPARE(gone.sales.cogs, 0.0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// A medicine bought in two batches, 50 at 1.00 and 50 at 1.20 (its product price the
// average, 1.10), on a day of its own: 60 sold at 2.00 leave the first batch whole and 10
// of the second, for a cost of 62; 5 of them come back from the first batch (5.00). The
// day earned 110 for a cost of 57, on the Business Summary as on the Medicine Profit
// report, and what is left (5 at 1.00 and 40 at 1.20) is worth 53 on the Business Summary
// as on the Stock Valuation, and on every other reader of stock value: the opening page and
// the companion's, the stock pages of the Reports page and the companion, the stock report,
// the warehouse page and its reports (at its average price the medicine would be 49.50).
// The documents are deleted at the end.
void TestReconciliation::medicineOfTwoBatchCosts()
{
    Pharmacy::installDataLayerHooks();
    QString err;
    QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
    ReportsWidget before;
    show(before, QStringLiteral("business_summary"), day(44), day(44));
    const QString stockBefore = before.bsStockValue->text();
    const int shelf = dm().ensureMainWarehouse(nullptr);
    QVERIFY(shelf > 0);
    // The whole-shop figures before the medicine came in, in one branch and in all.
    struct ShopStock
    {
        double dashboard = 0, companion = 0, pharmacy = 0, warehouse = 0;
    };
    const auto shopStock = [shelf] {
        MobileBridge bridge;
        ShopStock v;
        v.dashboard = DashboardReads::readPeriod(day(44), day(44)).stockValue.value_or(-1e9);
        v.companion = bridge.dashboardSummary(dayText(44), dayText(44)).value(QStringLiteral("totalStockValue")).toDouble();
        v.pharmacy = Pharmacy::pharmacyDashboard(dm().database(), QDate::currentDate(), day(44), day(44))
                         .byKey()
                         .value(QStringLiteral("stock_value"));
        v.warehouse = dm().getWarehouseDetails(shelf).value(QStringLiteral("total_value")).toDouble();
        return v;
    };
    QHash<bool, ShopStock> shopBefore;
    for (const bool all : {false, true}) {
        everyBranch(all);
        shopBefore.insert(all, shopStock());
    }
    everyBranch(false);

    const int ace = stockedItem(QStringLiteral("Ace"), 100, {}, 1.1);
    QVERIFY(ace > 0);
    QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,brand_name) VALUES(?,?,'Ace')"),
                 {Pharmacy::newUuid(), ace}));
    Pharmacy::StockEngine engine(dm().database());
    engine.setLegacyMovementLog(false);
    QVERIFY2(engine.openingStock(ace, shelf, 50, 1.0, 3, QStringLiteral("ACE-A"),
                                 QDate::currentDate().addYears(1).toString(Qt::ISODate)),
             qPrintable(engine.lastError()));
    QVERIFY2(engine.openingStock(ace, shelf, 50, 1.2, 3, QStringLiteral("ACE-B"),
                                 QDate::currentDate().addYears(2).toString(Qt::ISODate)),
             qPrintable(engine.lastError()));
    const auto batchOf = [](const char* no) {
        return scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no=?"), {QLatin1String(no)}).toLongLong();
    };
    QVariantMap tablets = saleLine(ace, 60, 2, 120);
    tablets.insert(QString::fromLatin1(SaleBatchBooking::kPicksKey),
                   QVariantList{QVariantMap{{QStringLiteral("batch_id"), batchOf("ACE-A")}, {QStringLiteral("qty"), 50}},
                                QVariantMap{{QStringLiteral("batch_id"), batchOf("ACE-B")}, {QStringLiteral("qty"), 10}}});
    const QString sale = sell(dayText(44), {tablets}, 0, 120, m_till);
    QVERIFY(!sale.isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id=?"), {sale}).toDouble() * 60, 62.0);
    const QString back = giveBack(sale, returnLine(ace, 5, 2), 10, 10, m_till);
    QVERIFY(!back.isEmpty());

    Pharmacy::ReportFilter filter;
    filter.from = filter.to = day(44);
    filter.pageSize = 0;
    for (const bool all : {false, true}) {
        everyBranch(all);
        const StatementReads::Figures f =
            StatementReads::figures(dm().database(), dayText(44), dayText(44), StatementReads::branchViewScope());
        QCOMPARE(f.netSales(), 110.0);
        QCOMPARE(f.sales.cogs, 57.0);
        const Pharmacy::ReportResult profit = Pharmacy::runReport(dm().database(), Pharmacy::ReportId::MedicineProfit, filter);
        QVERIFY2(profit.ok(), qPrintable(profit.error));
        QCOMPARE(profit.totals.value(QStringLiteral("cost")).toDouble(), 57.0);
        QCOMPARE(profit.totals.value(QStringLiteral("profit")).toDouble(), f.grossProfit());
        Pharmacy::ReportFilter stock = filter;
        stock.search = QStringLiteral("Ace");
        const Pharmacy::ReportResult valuation = Pharmacy::runReport(dm().database(), Pharmacy::ReportId::StockValuation, stock);
        QVERIFY2(valuation.ok(), qPrintable(valuation.error));
        QCOMPARE(valuation.totals.value(QStringLiteral("cost_val")).toDouble(), 53.0);

        // The Reports page: the Business Summary's gross profit and stock value, the
        // Medicine Profit report's row.
        ReportsWidget page;
        show(page, QStringLiteral("business_summary"), day(44), day(44));
        QCOMPARE(page.bsGrossProfit->text(), money(53));
        if (!all) {
            // The rest of the shop's stock as it was.
            const auto value = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("[^0-9.-]"))).toDouble(); };
            QCOMPARE(value(page.bsStockValue->text()) - value(stockBefore), 53.0);
        }
        show(page, QStringLiteral("ph_medicine_profit"), day(44), day(44));
        QCOMPARE(tableRow(page, QStringLiteral("ph_medicine_profit"), QStringLiteral("Ace")).mid(2, 4),
                 (QStringList{QStringLiteral("55"), money(110), money(57), money(53)}));

        // Every other reader of the medicine's stock value finds the same 53 (45 held, so
        // 1.18 a unit on average).
        const ShopStock now = shopStock();
        const ShopStock was = shopBefore.value(all);
        QCOMPARE(now.dashboard - was.dashboard, 53.0);
        QCOMPARE(now.companion - was.companion, 53.0);
        QCOMPARE(now.pharmacy - was.pharmacy, 53.0);
        QCOMPARE(now.warehouse - was.warehouse, 53.0);
        show(page, QStringLiteral("current_stock"), day(44), day(44));
        QCOMPARE(tableRow(page, QStringLiteral("current_stock"), QStringLiteral("Ace")).value(6), money(53));
        show(page, QStringLiteral("stock_valuation"), day(44), day(44));
        const QStringList valued = tableRow(page, QStringLiteral("stock_valuation"), QStringLiteral("Ace"));
        QCOMPARE(valued.mid(4, 1), QStringList{money(53)});
        QVERIFY2(valued.value(3).contains(QStringLiteral("1.18")), qPrintable(valued.value(3)));
        show(page, QStringLiteral("wh_all_stock"), day(44), day(44));
        QCOMPARE(tableRow(page, QStringLiteral("wh_all_stock"), QStringLiteral("Ace")).value(5), money(53));

        MobileBridge bridge;
        const auto companionRow = [&bridge](const QString& key) {
            for (const QVariant& r : bridge.reportData(key, dayText(44), dayText(44)).value(QStringLiteral("rows")).toList())
                if (r.toMap().value(QStringLiteral("cell_0")).toString() == QLatin1String("Ace"))
                    return r.toMap();
            return QVariantMap();
        };
        QCOMPARE(companionRow(QStringLiteral("current_stock")).value(QStringLiteral("cell_6")).toString(), companionMoney(53));
        QCOMPARE(companionRow(QStringLiteral("stock_valuation")).value(QStringLiteral("cell_4")).toString(),
                 companionMoney(53));
        const QVariantList listed = bridge.stockReport(QStringLiteral("Ace"));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().toMap().value(QStringLiteral("stock_cost_value")).toDouble(), 53.0);
        bool ranked = false;
        for (const QVariant& r : bridge.reportRows(QStringLiteral("stock"), QString(), QString(), 1000)) {
            if (r.toMap().value(QStringLiteral("item_name")).toString() != QLatin1String("Ace"))
                continue;
            ranked = true;
            QCOMPARE(r.toMap().value(QStringLiteral("value")).toDouble(), 53.0);
        }
        QVERIFY(ranked);

        StockReportWidget report;
        report.fillStockDetailPanel(ace);
        QCOMPARE(report.findChild<QLabel*>(QStringLiteral("stockValuePurchase"))->text(), UiStyle::money(53));
        double held = 0;
        StockPageReads::StockQuery ofAce;
        ofAce.search = QStringLiteral("Ace");
        for (const QVariantMap& r : StockPageReads::warehouseStock(ofAce, -1, 0))
            held += r.value(QStringLiteral("stock_value")).toDouble();
        QCOMPARE(held, 53.0);
        const QList<QVariantMap> byWarehouse = dm().getProductStockByWarehouse(QStringLiteral("Ace"), 0, false, 20, 0);
        QCOMPARE(byWarehouse.size(), 1);
        QCOMPARE(byWarehouse.first().value(QStringLiteral("purchase_price")).toDouble()
                     * byWarehouse.first().value(QStringLiteral("total_stock")).toDouble(),
                 53.0);
    }
    everyBranch(false);

    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(dm().deleteSaleReturn(back, &err), qPrintable(err));
    QVERIFY2(dm().deleteSale(sale, &err), qPrintable(err));
    const StatementReads::Figures gone =
        StatementReads::figures(dm().database(), dayText(44), dayText(44), StatementReads::branchViewScope());
    QCOMPARE(gone.netSales(), 0.0);
    QCOMPARE(gone.sales.cogs, 0.0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// A day of its own, 30 days before today, in the main branch, entered today:
//  Purchase K: 10 kettles at 100 from Steam, 1,000, 300 paid from the till.
//  Sale W: 4 kettles at 150, 600, paid into the till (cost 400).
//  Expense E: the stall's electricity, 100 from the till.
// On that day the till took 600 and paid 400 (+200), the stock grew by the 6 kettles left
// (600), 700 is owed to Steam and the day earned 100; the day before stands as it stood, and
// today holds the same but moved nothing of it.
void TestReconciliation::aBackdatedDay()
{
    const QString date = dayText(30);
    const QSqlDatabase db = dm().database();
    struct Sheet
    {
        double cash = 0, inventory = 0, payable = 0, retained = 0, openingEquity = 0, difference = 0;
    };
    const auto sheetOf = [&db](const QString& asOf) {
        const BalanceSheetReads::Figures f = BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope(), asOf);
        const BalanceSheetReads::Totals t = BalanceSheetReads::totals(f);
        return Sheet{f.cashBal, f.inventory, t.supplierPayable, f.retainedEarnings(), t.openingBalanceEquity,
                     t.difference};
    };
    const auto tillRow = [&db](const QString& from, const QString& to) {
        for (const TrialBalanceReads::Row& r : TrialBalanceReads::read(db, from, to, TrialBalanceReads::branchViewScope()))
            if (r.name == QLatin1String("Cash Drawer"))
                return r;
        return TrialBalanceReads::Row{};
    };
    const auto cashDay = [&db](const QString& d) {
        const QList<StatementReads::CashDay> days = StatementReads::cashDays(db, d, d, StatementReads::branchViewScope());
        return days.isEmpty() ? StatementReads::CashDay{d} : days.first();
    };
    const auto net = [&db](const QString& d) {
        return StatementReads::paymentSummary(db, d, d, StatementReads::branchViewScope()).net();
    };
    const Sheet thenBefore = sheetOf(date), dayBeforeBefore = sheetOf(dayText(31)), todayBefore = sheetOf(dayText(0));
    const TrialBalanceReads::Row trialThenBefore = tillRow(date, date), trialTodayBefore = tillRow(dayText(0), dayText(0));
    const StatementReads::CashDay cashThenBefore = cashDay(date), cashTodayBefore = cashDay(dayText(0));
    const double netThenBefore = net(date), netTodayBefore = net(dayText(0));

    QString err;
    const QString steam = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Steam")},
                                           {QStringLiteral("phone"), QStringLiteral("01811000030")}},
                                          &err);
    QVERIFY2(!steam.isEmpty(), qPrintable(err));
    const int kettle = dm().addItem({{QStringLiteral("name"), QStringLiteral("Kettle")},
                                     {QStringLiteral("sale_price"), 150},
                                     {QStringLiteral("purchase_price"), 100},
                                     {QStringLiteral("is_active"), 1},
                                     {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                    {}, &err);
    QVERIFY2(kettle > 0, qPrintable(err));
    const QVariantMap ph{{QStringLiteral("supplier_id"), steam},
                         {QStringLiteral("supplier_name"), QStringLiteral("Steam")},
                         {QStringLiteral("purchase_date"), date},
                         {QStringLiteral("subtotal"), 1000},
                         {QStringLiteral("discount"), 0},
                         {QStringLiteral("total"), 1000},
                         {QStringLiteral("paid"), 300},
                         {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                         {QStringLiteral("_cash_to_post"), 300},
                         {QStringLiteral("_cash_account_id"), m_till}};
    const QString purchase = dm().createPurchase(ph,
                                                 {{{QStringLiteral("item_id"), kettle},
                                                   {QStringLiteral("item_name"), QStringLiteral("Kettle")},
                                                   {QStringLiteral("qty"), 10},
                                                   {QStringLiteral("unit_cost"), 100},
                                                   {QStringLiteral("line_total"), 1000}}},
                                                 &err);
    QVERIFY2(!purchase.isEmpty(), qPrintable(err));
    const QString sale = sell(date, {saleLine(kettle, 4, 150, 600)}, 0, 600, m_till);
    QVERIFY(!sale.isEmpty());
    QVERIFY(spend(QStringLiteral("Stall electricity"), QStringLiteral("Utilities"), 100, date, m_till) > 0);

    // The sheet of the day: the hand sums added to what it held; the opening balance equity
    // as it was (nothing of the day is an opening figure).
    const Sheet then = sheetOf(date);
    QCOMPARE(then.cash - thenBefore.cash, 200.0);
    QCOMPARE(then.inventory - thenBefore.inventory, 600.0);
    QCOMPARE(then.payable - thenBefore.payable, 700.0);
    QCOMPARE(then.retained - thenBefore.retained, 100.0);
    QCOMPARE(then.openingEquity, thenBefore.openingEquity);
    QCOMPARE(then.difference, 0.0);
    const Sheet dayBefore = sheetOf(dayText(31));
    QCOMPARE(dayBefore.cash, dayBeforeBefore.cash);
    QCOMPARE(dayBefore.inventory, dayBeforeBefore.inventory);
    QCOMPARE(dayBefore.payable, dayBeforeBefore.payable);
    QCOMPARE(dayBefore.openingEquity, dayBeforeBefore.openingEquity);
    const Sheet now = sheetOf(dayText(0));
    QCOMPARE(now.cash - todayBefore.cash, 200.0);
    QCOMPARE(now.inventory - todayBefore.inventory, 600.0);
    QCOMPARE(now.payable - todayBefore.payable, 700.0);
    QCOMPARE(now.retained - todayBefore.retained, 100.0);
    QCOMPARE(now.openingEquity, todayBefore.openingEquity);

    // The trial balance, the cash report and the net cash flow of the day hold its money;
    // today's bring it forward only.
    const TrialBalanceReads::Row trialThen = tillRow(date, date), trialToday = tillRow(dayText(0), dayText(0));
    QCOMPARE(trialThen.periodDebit - trialThenBefore.periodDebit, 600.0);
    QCOMPARE(trialThen.periodCredit - trialThenBefore.periodCredit, 400.0);
    QCOMPARE(trialToday.periodDebit, trialTodayBefore.periodDebit);
    QCOMPARE(trialToday.periodCredit, trialTodayBefore.periodCredit);
    QCOMPARE(trialToday.opening() - trialTodayBefore.opening(), 200.0);
    const StatementReads::CashDay cashThen = cashDay(date), cashToday = cashDay(dayText(0));
    QCOMPARE(cashThen.in - cashThenBefore.in, 600.0);
    QCOMPARE(cashThen.out - cashThenBefore.out, 400.0);
    QCOMPARE(cashToday.in, cashTodayBefore.in);
    QCOMPARE(cashToday.out, cashTodayBefore.out);
    QCOMPARE(cashToday.opening - cashTodayBefore.opening, 200.0);
    QCOMPARE(net(date) - netThenBefore, 200.0);
    QCOMPARE(net(dayText(0)), netTodayBefore);

    // The pages read the same: the sheet and the cash report of the day, its stock movements.
    ReportsWidget page;
    show(page, QStringLiteral("balance_sheet"), day(30), day(30));
    QCOMPARE(page.balanceSheetAsOf, date);
    QCOMPARE(sheet(page, QStringLiteral("1.1 Cash")), money(then.cash));
    QCOMPARE(sheet(page, QStringLiteral("1.3 Finished Goods")), money(then.inventory));
    QCOMPARE(sheet(page, QStringLiteral("1.1 Accounts Payable")), money(then.payable));
    show(page, QStringLiteral("cash_report"), day(30), day(30));
    QCOMPARE(page.reportStates.value(QStringLiteral("cash_report")).rows.value(0).value(2), money(cashThen.in));
    show(page, QStringLiteral("stock_movement"), day(30), day(30));
    QCOMPARE(tableRowWhere(page, QStringLiteral("stock_movement"), 8, purchase).value(4), QStringLiteral("10"));
    QCOMPARE(tableRowWhere(page, QStringLiteral("stock_movement"), 8, sale).value(5), QStringLiteral("4"));
    show(page, QStringLiteral("stock_movement"), day(0), day(0));
    QCOMPARE(tableRowWhere(page, QStringLiteral("stock_movement"), 8, sale).value(0),
             QStringLiteral("(no row %1)").arg(sale));

    // The companion's sheet and trial balance of the day.
    MobileBridge bridge;
    const QVariantMap companionSheet = bridge.reportData(QStringLiteral("balance_sheet"), date, date);
    QCOMPARE(bridge.lastError(), QString());
    QString companionCash;
    for (const QVariant& section : companionSheet.value(QStringLiteral("sections")).toList())
        for (const QVariant& r : section.toMap().value(QStringLiteral("rows")).toList())
            if (r.toMap().value(QStringLiteral("cell_0")).toString().startsWith(QLatin1String("1.1 Cash")))
                companionCash = r.toMap().value(QStringLiteral("cell_1")).toString();
    QCOMPARE(companionCash, QStringLiteral("Tk %1").arg(QString::number(then.cash, 'f', 2)));
    const QVariantList trial = bridge.accountModuleRows(QStringLiteral("trial"), QString(), date, date);
    QCOMPARE(bridge.lastError(), QString());
    double companionIn = 0;
    for (const QVariant& r : trial)
        if (r.toMap().value(QStringLiteral("name")).toString().startsWith(QLatin1String("Cash Drawer")))
            companionIn = r.toMap().value(QStringLiteral("period_debit")).toDouble();
    QCOMPARE(companionIn, trialThen.periodDebit);
}

ORVANE_TEST_MAIN(TestReconciliation)
#include "tst_reconciliation.moc"
