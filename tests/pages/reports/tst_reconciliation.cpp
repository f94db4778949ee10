// One shop's two days, posted only through the program's own routines in two branches, and
// every summary figure of the desktop reports, the companion and the opening page compared
// with the figures worked out by hand below, for one branch and for All Branches; and the
// identities the books keep: each trial balance row its hand sum, the retained earnings
// the net profit of every period, the opening balance equity the opening figures entered,
// the cash report the tills' change.

#include "../../data/salefixture.h"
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
#include "data/money/accountchart.h"
#include "data/money/fundtransfer.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/statementreads.h"
#include "data/reports/trialbalancereads.h"
#include "pages/reports/reportswidget.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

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

QVariantMap returnedLine(int itemId, double qty, double price, const QString& serial = QString())
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("return_amount"), qty * price},
            {QStringLiteral("serial_no"), serial}};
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

QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    return nullptr;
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

} // namespace

class TestReconciliation : public QObject
{
    Q_OBJECT

    SaleSession m_session;
    int m_till = 0, m_bank = 0, m_otherTill = 0;

    // Picks `key` for the period and waits until its figures are in.
    void show(ReportsWidget& page, const QString& key, const QDate& from, const QDate& to)
    {
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.dateFrom->setDate(from);
        page.dateTo->setDate(to);
        QTreeWidgetItem* item = treeItem(page.navTree, key);
        QVERIFY2(item, qPrintable(key));
        page.navTree->setCurrentItem(item);
        page.onTreeItemClicked(item, 0);
        if (page.isBusy())
            QTRY_VERIFY(done.count() >= 1);
        QTRY_VERIFY(!page.isBusy());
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
            if (r.value(0) == label)
                return r.value(1);
        return QStringLiteral("(no row)");
    }

    void postTheShop();

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        resetAsAdmin(m_session);
        postTheShop();
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void profitAndLossByHand();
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
    QVERIFY(!giveBack(s2, returnedLine(phone, 1, 1500, QStringLiteral("P-2")), 1500, 0, m_till).isEmpty());
    QVERIFY2(dm().collectSaleDue(s2, 400, QStringLiteral("Cash"), &err, 100, m_till), qPrintable(err));
    const QString s3 = sell(dayText(0), {saleLine(syrup, 5, 40, 200)}, 0, 200, m_till);
    QVERIFY(!s3.isEmpty());
    QVERIFY(!giveBack(s3, returnedLine(syrup, 5, 40), 200, 200, m_till).isEmpty());
    const QString p1 = buy(acme, adapter, 10, 50, 200, m_till);
    QVERIFY(!p1.isEmpty());
    const QVariantMap back{{QStringLiteral("purchase_invoice"), p1},
                           {QStringLiteral("supplier_id"), acme},
                           {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                           {QStringLiteral("total_amount"), 100},
                           {QStringLiteral("refund_amount"), 0}};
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
}

void TestReconciliation::profitAndLossByHand()
{
    ReportsWidget page;
    const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    show(page, QStringLiteral("profit_loss"), std::min(day(1), monthStart), day(0));
    qDebug() << "sales" << line(page, "pl_sales_rev") << "cogs" << line(page, "pl_cogs") << "gross"
             << line(page, "pl_gross") << "opex" << line(page, "pl_opex") << "net" << line(page, "pl_net");
    show(page, QStringLiteral("balance_sheet"), day(1), day(0));
    for (const QStringList& r : page.reportStates.value(QStringLiteral("balance_sheet")).rows)
        if (!r.value(1).isEmpty())
            qDebug() << r.value(0) << r.value(1);
    show(page, QStringLiteral("trial_balance"), day(0), day(0));
    QTableWidget* t = page.reportTable(QStringLiteral("trial_balance"));
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
        qDebug() << cells;
    }
}

ORVANE_TEST_MAIN(TestReconciliation)
#include "tst_reconciliation.moc"
