// The balance sheet against the openings the shop recorded, on every day of short runs of
// trading made through the program's own calls, each with its figures worked out by hand:
// a deleted purchase's supplier payment (his advance, applied to his next purchase), a
// deleted sale's customer payment (her advance), an advance spent once on the document it
// was taken for, a salary paid after its month began, discounts let go on opening dues.

#include "data/purchasefixture.h"
#include "installmentsalefixture.h"
#include "reportsfixture.h"
#include "support/openingscheck.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/parties/partyledger.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/partysummarysql.h"
#include "data/reports/reportreads.h"
#include "data/reports/statementreads.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace ReportsFixture;

namespace {

const QString kSoEquity = QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)");
const QString kSoRetained = QStringLiteral("3.2 Retained Earnings / Net Profit (to date)");
const QString kSoCash = QStringLiteral("1.1 Cash");
const QString kSoReceivable = QStringLiteral("1.2 Accounts Receivable");
const QString kSoPayable = QStringLiteral("1.1 Accounts Payable");
const QString kSoCustomerAdvances = QStringLiteral("1.2 Customer Advances");
const QString kSoSupplierAdvances = QStringLiteral("1.6 Supplier Advances");
const QString kSoSalaries = QStringLiteral("1.4 Salaries Payable (generated, not yet paid)");
const QString kSoGoods = QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)");

QString soDay(int ago)
{
    return QDate::currentDate().addDays(-ago).toString(QStringLiteral("yyyy-MM-dd"));
}

QList<QStringList> soSheet(const QString& day)
{
    const BalanceSheetReads::Figures f =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), day);
    return BalanceSheetReads::statementRows(f, [](double v) { return reportMoney(v); });
}

QString soRow(const QList<QStringList>& rows, const QString& label)
{
    for (const QStringList& r : rows)
        if (r.value(0) == label)
            return r.value(1);
    return QStringLiteral("(no row %1)").arg(label);
}

// Each line of the day's sheet that differs from its hand sum, named.
QStringList soApart(const QString& day, const QList<std::pair<QString, double>>& want)
{
    const QList<QStringList> rows = soSheet(day);
    QStringList apart;
    for (const auto& [label, amount] : want)
        if (soRow(rows, label) != reportMoney(amount))
            apart << QStringLiteral("%1 %2: %3 (by hand %4)").arg(day, label, soRow(rows, label), reportMoney(amount));
    return apart;
}

int soTill(double opening, const QString& day)
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                               0, &err);
    if (id <= 0 || !dm().linkPaymentToAccount(id, opening, true, QStringLiteral("Opening Balance"),
                                              QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                              QStringLiteral("OPEN-TILL"), QString(), &err, day))
        qWarning() << "till:" << err;
    return id;
}

// Opening stock brought in on `day`.
int soStocked(const QString& name, double qty, double cost, const QString& day)
{
    const int id = SaleFixture::stockedItem(name, qty, {}, cost);
    exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL WHERE item_id=?"),
         {day + QStringLiteral(" 08:00:00"), id});
    return id;
}

QString soSell(const QString& day, const QString& customer, int item, double qty, double price, double paid, int till)
{
    QVariantMap h = SaleFixture::header(qty * price, customer);
    h.insert(QStringLiteral("sale_date"), day + QStringLiteral(" 10:00:00"));
    h.insert(QStringLiteral("paid"), paid);
    h.insert(QStringLiteral("_cash_to_post"), paid);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString id = dm().createSale(h, {SaleFixture::line(item, qty, price)}, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

QString soBuy(const QString& day, const QString& supplier, int item, double qty, double cost)
{
    QVariantMap h = PurchaseFixture::purchaseHeader(qty * cost);
    h.insert(QStringLiteral("supplier_id"), supplier);
    h.insert(QStringLiteral("supplier_name"), QStringLiteral("Karim"));
    h.insert(QStringLiteral("purchase_date"), day);
    h.insert(QStringLiteral("invoice_no"), QString());
    return PurchaseFixture::postPurchase(h, {PurchaseFixture::purchaseLine(item, qty, cost)});
}

QString soCustomer(const QString& name, double opening = 0, const QString& openedOn = QString())
{
    QVariantMap c{{QStringLiteral("name"), name}, {QStringLiteral("phone"), QStringLiteral("0171100%1").arg(qHash(name) % 10000, 4, 10, QLatin1Char('0'))}};
    if (opening > 0) {
        c.insert(QStringLiteral("opening_balance"), opening);
        c.insert(QStringLiteral("opening_balance_date"), openedOn);
    }
    return dm().addCustomer(c);
}

QString soSupplier(const QString& name, double opening = 0, const QString& openedOn = QString())
{
    QVariantMap s{{QStringLiteral("name"), name}, {QStringLiteral("phone"), QStringLiteral("0181100%1").arg(qHash(name) % 10000, 4, 10, QLatin1Char('0'))}};
    if (opening > 0) {
        s.insert(QStringLiteral("opening_balance"), opening);
        s.insert(QStringLiteral("opening_balance_date"), openedOn);
    }
    QString err;
    const QString id = dm().addSupplier(s, &err);
    if (id.isEmpty())
        qWarning() << "supplier:" << err;
    return id;
}

// The party summary's row of `name` over the last week, as the Reports page reads it.
QStringList soSummaryRow(bool supplier, const QString& name)
{
    const QString from = soDay(7);
    const QString end = ReportReads::dayAfter(soDay(0));
    QSqlQuery q(dm().database());
    const QString sql = supplier ? PartySummarySql::supplierSummary(dm().branchFilterSql(QStringLiteral("p")),
                                                                    dm().branchFilterSql(QStringLiteral("r")))
                                 : PartySummarySql::customerSummary(dm().branchFilterSql(QStringLiteral("s")),
                                                                    dm().branchFilterSql(QStringLiteral("j")));
    q.prepare(sql);
    const QVariantList binds = supplier ? QVariantList{from, end, from, end, from, end} : QVariantList{from, end, from, end};
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return {q.lastError().text()};
    while (q.next()) {
        if (q.value(0).toString() != name)
            continue;
        QStringList cells;
        for (int c = 1; c < q.record().count(); ++c)
            cells << reportMoney(q.value(c).toDouble());
        return cells;
    }
    return {QStringLiteral("(no row %1)").arg(name)};
}

double soLedgerBalance(bool supplier, const QString& id)
{
    const QList<QVariantMap> rows = supplier ? PartyLedger::supplierLedger(id, QString()) : PartyLedger::customerLedger(id, QString());
    return rows.isEmpty() ? 0.0 : rows.last().value(QStringLiteral("balance")).toDouble();
}

} // namespace

class TestSheetOpenings : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    // Every day of the last week stands on the openings the shop recorded.
    static void everyDayOnItsOpenings()
    {
        const QStringList off =
            OpeningsCheck::disagreements(dm().database(), QDate::currentDate().addDays(-7), QDate::currentDate());
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("\n"))));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    void init()
    {
        resetWithoutTrading(m_session);
        for (const char* table :
             {"partner_due_payments", "due_settlements", "supplier_branch_balances", "hr_payroll_items", "hr_salary_history",
              "hr_payroll", "hr_salary_advances", "hr_employee_branches", "hr_attendance", "hr_employees",
              "installment_payment_allocations", "installment_payments", "installment_schedule", "installment_audit_log",
              "installment_agreement_guarantors", "installment_agreements", "installment_contracts"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }

    // A till opened with 10,000 three days ago; two days ago P3 of 500 on credit from Karim
    // (5 fans at 100) and his payment of 400 with 100 let go; today P3 deleted: Karim holds
    // 400 of ours. The 400 left the till two days ago, so from that day on it is his
    // advance: every day's equity is the 10,000. His next purchase P4 of 600 takes it: 200
    // owed on P4, in the supplier list, the payment dialog, the ledger and the sheet; a
    // payment of 600 is refused, 200 settles him. The shop paid 600 for 600 of goods.
    void aDeletedPurchasesPaymentIsTheSuppliersAdvance()
    {
        QString err;
        const int till = soTill(10000, soDay(3));
        const int fan = SaleFixture::stockedItem(QStringLiteral("Fan"), 0, {}, 100);
        const QString karim = soSupplier(QStringLiteral("Karim"));
        QVERIFY(till > 0 && fan > 0 && !karim.isEmpty());
        const QString p3 = soBuy(soDay(2), karim, fan, 5, 100);
        QVERIFY(!p3.isEmpty());
        QVERIFY2(dm().collectSupplierDue(karim, 400, QStringLiteral("Cash"), &err, 100, soDay(2), till), qPrintable(err));
        QVERIFY2(dm().deletePurchase(p3, &err), qPrintable(err));

        // By hand, after the deletion: the till 9,600, his advance 400, no stock, no profit.
        for (int ago : {2, 1, 0}) {
            const QStringList apart = soApart(soDay(ago), {{kSoCash, 9600}, {kSoSupplierAdvances, 400}, {kSoPayable, 0},
                                                           {kSoGoods, 0}, {kSoRetained, 0}, {kSoEquity, 10000}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        }
        QCOMPARE(soSummaryRow(true, QStringLiteral("Karim")).value(5), reportMoney(400)); // Advance
        QCOMPARE(soLedgerBalance(true, karim), -400.0);
        QCOMPARE(dm().getSupplierDue(karim), 0.0);
        everyDayOnItsOpenings();

        // P4 today: his 400 goes onto it.
        const QString p4 = soBuy(soDay(0), karim, fan, 6, 100);
        QVERIFY(!p4.isEmpty());
        QCOMPARE(dm().getPurchase(p4).value(QStringLiteral("paid")).toDouble(), 400.0);
        QCOMPARE(dm().getSupplierDue(karim), 200.0);
        QCOMPARE(dm().getSupplierDues({karim}).value(karim), 200.0);
        QCOMPARE(FinancialStatements::supplierPayable(), 200.0);
        QCOMPARE(soLedgerBalance(true, karim), 200.0);
        QCOMPARE(FixtureBasics::num(QStringLiteral("SELECT advance_part FROM due_settlements WHERE document_id=? AND source='advance'"),
                     {p4}),
                 400.0);
        QStringList apart = soApart(soDay(0), {{kSoCash, 9600}, {kSoSupplierAdvances, 0}, {kSoPayable, 200},
                                               {kSoGoods, 600}, {kSoEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QVERIFY(!dm().collectSupplierDue(karim, 600, QStringLiteral("Cash"), &err, 0, soDay(0), till));
        QCOMPARE(err, QStringLiteral("Amount exceeds total due (200.00)."));
        QVERIFY2(dm().collectSupplierDue(karim, 200, QStringLiteral("Cash"), &err, 0, soDay(0), till), qPrintable(err));
        QCOMPARE(dm().getSupplierDue(karim), 0.0);
        QCOMPARE(soLedgerBalance(true, karim), 0.0);
        apart = soApart(soDay(0), {{kSoCash, 9400}, {kSoSupplierAdvances, 0}, {kSoPayable, 0}, {kSoGoods, 600},
                                   {kSoEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        everyDayOnItsOpenings();
    }

    // A till opened with 10,000 and 20 fans at 100 three days ago (openings 12,000). Two
    // days ago S1 (4 fans, 1,600, 600 paid) and S2 (2 fans, 800 on credit) to Nila;
    // yesterday she pays 1,200 (1,000 on S1, 200 on S2); today S1 is deleted: its 600 goes
    // back out of the till's books, her 1,000 is her advance from yesterday on, and 600 of
    // it goes onto S2 today: she holds 400. Her next sale of 300 takes 300 of it: 100 left.
    void aDeletedSalesPaymentIsTheCustomersAdvance()
    {
        QString err;
        const int till = soTill(10000, soDay(3));
        const int fan = soStocked(QStringLiteral("Fan"), 20, 100, soDay(3));
        const QString nila = soCustomer(QStringLiteral("Nila"));
        QVERIFY(till > 0 && fan > 0 && !nila.isEmpty());
        const QString s1 = soSell(soDay(2), nila, fan, 4, 400, 600, till);
        const QString s2 = soSell(soDay(2), nila, fan, 2, 400, 0, till);
        QVERIFY(!s1.isEmpty() && !s2.isEmpty());
        QVERIFY2(dm().collectCustomerDue(nila, 1200, QStringLiteral("Cash"), &err, 0, soDay(1), till), qPrintable(err));
        QVERIFY2(dm().deleteSale(s1, &err), qPrintable(err));
        QCOMPARE(dm().getCustomerUnappliedAdvance(nila), 400.0);
        QCOMPARE(dm().getSale(s2).value(QStringLiteral("paid")).toDouble(), 800.0);

        struct Hand
        {
            int ago;
            double cash, receivable, advance, goods, retained;
        };
        const QList<Hand> days = {{2, 10000, 800, 0, 1800, 600}, {1, 11200, 600, 1000, 1800, 600},
                                  {0, 11200, 0, 400, 1800, 600}};
        for (const Hand& d : days) {
            const QStringList apart =
                soApart(soDay(d.ago), {{kSoCash, d.cash}, {kSoReceivable, d.receivable}, {kSoCustomerAdvances, d.advance},
                                       {kSoGoods, d.goods}, {kSoRetained, d.retained}, {kSoEquity, 12000}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        }
        QCOMPARE(soSummaryRow(false, QStringLiteral("Nila")).value(6), reportMoney(400)); // Advance
        QCOMPARE(soLedgerBalance(false, nila), -400.0);
        everyDayOnItsOpenings();

        const QString s3 = soSell(soDay(0), nila, fan, 1, 300, 0, till);
        QVERIFY(!s3.isEmpty());
        QCOMPARE(dm().getCustomerUnappliedAdvance(nila), 100.0);
        const QStringList apart = soApart(soDay(0), {{kSoCash, 11200}, {kSoReceivable, 0}, {kSoCustomerAdvances, 100},
                                                     {kSoGoods, 1700}, {kSoRetained, 800}, {kSoEquity, 12000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QCOMPARE(soSummaryRow(false, QStringLiteral("Nila")).value(6), reportMoney(100));
        QCOMPARE(soLedgerBalance(false, nila), -100.0);
        everyDayOnItsOpenings();
    }

    // Two days ago a sale of 2,000 to Mina with 500 paid; yesterday an order of 1,000 with
    // 100 advance into the till; today the order becomes its sale. The 100 is spent once, on
    // the order's sale: the old invoice still owes 1,500 and the new one 900, her due 2,400,
    // and the two sales' paid add up to 600.
    void anOrdersAdvanceIsSpentOnItsOwnSale()
    {
        QString err;
        const int till = soTill(10000, soDay(3));
        const int fan = soStocked(QStringLiteral("Fan"), 10, 100, soDay(3));
        const QString mina = soCustomer(QStringLiteral("Mina"));
        QVERIFY(till > 0 && fan > 0 && !mina.isEmpty());
        const QString old = soSell(soDay(2), mina, fan, 5, 400, 500, till);
        QVERIFY(!old.isEmpty());
        QVariantMap order{{QStringLiteral("customer_id"), mina},
                          {QStringLiteral("customer_name"), QStringLiteral("Mina")},
                          {QStringLiteral("order_date"), soDay(1)},
                          {QStringLiteral("status"), QStringLiteral("Confirmed")},
                          {QStringLiteral("subtotal"), 1000},
                          {QStringLiteral("discount"), 0},
                          {QStringLiteral("total"), 1000},
                          {QStringLiteral("advance_amount"), 100},
                          {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                          {QStringLiteral("advance_account_id"), till}};
        const QString orderId = dm().createSaleOrder(order, {SaleFixture::line(fan, 2, 500)}, &err);
        QVERIFY2(!orderId.isEmpty(), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE source='advance'")), 0);
        // While the order is open her due counts its advance; the old invoice keeps its due.
        QCOMPARE(dm().getCustomerDue(mina), 1400.0);
        QCOMPARE(dm().getSale(old).value(QStringLiteral("paid")).toDouble(), 500.0);
        const QString converted =
            dm().convertSaleOrderToSale(orderId, {{QStringLiteral("sale_date"), soDay(0) + QStringLiteral(" 11:00:00")},
                                                  {QStringLiteral("_cash_account_id"), till}},
                                        &err);
        QVERIFY2(!converted.isEmpty(), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE source='advance'")), 0);
        QCOMPARE(dm().getCustomerDue(mina), 2400.0);
        QCOMPARE(FixtureBasics::num(QStringLiteral("SELECT SUM(paid) FROM sales WHERE customer_id=?"), {mina}), 600.0);
        QCOMPARE(soLedgerBalance(false, mina), 2400.0);
        const QStringList apart = soApart(soDay(0), {{kSoReceivable, 2400}, {kSoCustomerAdvances, 0}, {kSoCash, 10600}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        everyDayOnItsOpenings();
    }

    // Rupa opened owing 3,000 three days ago; two days ago a quotation for her with 300
    // advance; yesterday it became an order, today the order's sale of 1,600 (1,300 paid
    // with it). The advance is spent on that sale only: her opening row is untouched, her
    // due and her ledger read 3,000, and Collect Due of 3,000 goes through. Every day's
    // sheet reads the receivable it had that day.
    void aQuotationsAdvanceIsNotSpentOnAnOpeningDue()
    {
        QString err;
        const int till = soTill(50000, soDay(3));
        const int fan = soStocked(QStringLiteral("Fan"), 10, 500, soDay(3));
        const QString rupa = soCustomer(QStringLiteral("Rupa"), 3000, soDay(3));
        QVERIFY(till > 0 && fan > 0 && !rupa.isEmpty());
        const QVariantMap quotation{{QStringLiteral("customer_id"), rupa},
                                    {QStringLiteral("customer_name"), QStringLiteral("Rupa")},
                                    {QStringLiteral("quotation_date"), soDay(2)},
                                    {QStringLiteral("status"), QStringLiteral("Confirmed")},
                                    {QStringLiteral("subtotal"), 1600},
                                    {QStringLiteral("discount"), 0},
                                    {QStringLiteral("total"), 1600},
                                    {QStringLiteral("advance_amount"), 300},
                                    {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                                    {QStringLiteral("advance_account_id"), till}};
        const QString quotationId = dm().createQuotation(quotation, {SaleFixture::line(fan, 2, 800)}, &err);
        QVERIFY2(!quotationId.isEmpty(), qPrintable(err));
        QCOMPARE(FixtureBasics::num(QStringLiteral("SELECT advance_applied FROM customer_branch_balances WHERE customer_id=?"), {rupa}),
                 0.0);
        const QString orderId = dm().convertQuotationToSaleOrder(quotationId, &err);
        QVERIFY2(!orderId.isEmpty(), qPrintable(err));
        QVERIFY(exec(QStringLiteral("UPDATE sale_orders SET order_date=? WHERE order_id=?"), {soDay(1), orderId}));
        const QString sale = dm().convertSaleOrderToSale(orderId,
                                                         {{QStringLiteral("sale_date"), soDay(0) + QStringLiteral(" 11:00:00")},
                                                          {QStringLiteral("paid"), 1600},
                                                          {QStringLiteral("_cash_account_id"), till}},
                                                         &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        QCOMPARE(FixtureBasics::num(QStringLiteral("SELECT advance_applied FROM customer_branch_balances WHERE customer_id=?"), {rupa}),
                 0.0);
        QCOMPARE(dm().getCustomerDue(rupa), 3000.0);
        QCOMPARE(soLedgerBalance(false, rupa), 3000.0);
        struct Hand
        {
            int ago;
            double receivable, advance, cash;
        };
        for (const Hand& d : {Hand{3, 3000, 0, 50000}, Hand{2, 3000, 300, 50300}, Hand{1, 3000, 300, 50300},
                              Hand{0, 3000, 0, 51600}}) {
            const QStringList apart = soApart(soDay(d.ago), {{kSoReceivable, d.receivable},
                                                             {kSoCustomerAdvances, d.advance}, {kSoCash, d.cash}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        }
        everyDayOnItsOpenings();
        QVERIFY2(dm().collectCustomerDue(rupa, 3000, QStringLiteral("Cash"), &err, 0, soDay(0), till), qPrintable(err));
        QCOMPARE(dm().getCustomerDue(rupa), 0.0);
        everyDayOnItsOpenings();
    }

    // Sumi's order of 1,000 with 200 advance is open when she buys a fan of 1,200 on
    // installments, 200 down, as the installment page saves it: the contract's sale is paid
    // its down payment only (200), and the order's sale then takes the order's 200 (800
    // owed on it); nothing is spent twice.
    void anInstallmentSaleLeavesAnOpenOrdersAdvance()
    {
        QString err;
        const int till = soTill(10000, soDay(3));
        const int fan = soStocked(QStringLiteral("Fan"), 10, 500, soDay(3));
        const QString sumi = soCustomer(QStringLiteral("Sumi"));
        QVERIFY(till > 0 && fan > 0 && !sumi.isEmpty());
        const QVariantMap order{{QStringLiteral("customer_id"), sumi},
                                {QStringLiteral("customer_name"), QStringLiteral("Sumi")},
                                {QStringLiteral("order_date"), soDay(1)},
                                {QStringLiteral("status"), QStringLiteral("Confirmed")},
                                {QStringLiteral("subtotal"), 1000},
                                {QStringLiteral("discount"), 0},
                                {QStringLiteral("total"), 1000},
                                {QStringLiteral("advance_amount"), 200},
                                {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                                {QStringLiteral("advance_account_id"), till}};
        const QString orderId = dm().createSaleOrder(order, {SaleFixture::line(fan, 1, 1000)}, &err);
        QVERIFY2(!orderId.isEmpty(), qPrintable(err));

        // The installment page's save: the sale, its link and the confirmation together.
        const InstallmentSaleFixture::Sold sold = InstallmentSaleFixture::sellOnInstallments(
            sumi, QStringLiteral("Sumi"), fan, till, QDateTime(QDate::currentDate(), QTime(9, 0)), &err);
        QVERIFY2(!sold.sale.isEmpty(), qPrintable(err));
        const QString sale = sold.sale;
        QCOMPARE(dm().getSale(sale).value(QStringLiteral("paid")).toDouble(), 200.0);
        const QString converted =
            dm().convertSaleOrderToSale(orderId, {{QStringLiteral("sale_date"), soDay(0) + QStringLiteral(" 11:00:00")},
                                                  {QStringLiteral("_cash_account_id"), till}},
                                        &err);
        QVERIFY2(!converted.isEmpty(), qPrintable(err));
        QCOMPARE(dm().getSale(converted).value(QStringLiteral("paid")).toDouble(), 200.0);
        QCOMPARE(dm().getSale(sale).value(QStringLiteral("paid")).toDouble(), 200.0);
        QCOMPARE(dm().getCustomerDue(sumi), 1800.0);
        everyDayOnItsOpenings();
    }

    // A till opened with 30,000 the day before last month began; last month's salary of
    // 10,000 generated and paid today. Last month's first day reads payable 10,000,
    // retained -10,000 and equity 30,000, before the payment and after it; today's the
    // payable paid out of the till.
    void aSalaryPaidLaterLeavesItsMonthsSheetAlone()
    {
        const QDate first = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).addMonths(-1);
        const QString monthStart = first.toString(QStringLiteral("yyyy-MM-dd"));
        const int till = soTill(30000, first.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY(till > 0);
        HrEmployees::Terms terms;
        terms.department = QStringLiteral("Sales");
        terms.designation = QStringLiteral("Cashier");
        terms.joiningDate = QStringLiteral("2024-01-01");
        terms.salary = 10000;
        const HrEmployees::Outcome rahim = HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("01711000031"), terms);
        QVERIFY2(rahim.ok, qPrintable(rahim.text));
        const QString month = first.toString(QStringLiteral("yyyy-MM"));
        const HrPayroll::Generated run = HrPayroll::generate(month);
        QVERIFY2(run.ok && run.created == 1, qPrintable(run.text));
        const int slip = HrPayroll::slipFor(rahim.employeeId, month).value(QStringLiteral("id")).toInt();
        QCOMPARE(HrPayroll::slip(slip).value(QStringLiteral("net_salary")).toDouble(), 10000.0);

        const QList<std::pair<QString, double>> thatDay = {
            {kSoSalaries, 10000}, {kSoRetained, -10000}, {kSoCash, 30000}, {kSoEquity, 30000}};
        QStringList apart = soApart(monthStart, thatDay);
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));

        HrPayroll::Payment pay;
        pay.slipId = slip;
        pay.accountId = till;
        pay.method = QStringLiteral("Cash");
        const HrPayroll::Paid paid = HrPayroll::pay(pay);
        QVERIFY2(paid.ok, qPrintable(paid.text));
        apart = soApart(monthStart, thatDay);
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        apart = soApart(soDay(0), {{kSoSalaries, 0}, {kSoRetained, -10000}, {kSoCash, 20000}, {kSoEquity, 30000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        const QStringList off = OpeningsCheck::disagreements(dm().database(), first.addDays(-1), QDate::currentDate());
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("\n"))));
    }

    // Rafi opened owing 3,000 and Acme was owed 2,000, both three days ago; yesterday Rafi
    // pays 1,000 with 500 let go and Acme is paid 1,600 with 400 let go: yesterday's profit
    // is -500 + 400 = -100, a loss and a gain of that day; the day before none. Equity stays
    // the openings (the till's 20,000 + 3,000 - 2,000).
    void discountsOnOpeningDuesAreTheirDaysLossAndGain()
    {
        QString err;
        const int till = soTill(20000, soDay(3));
        const QString rafi = soCustomer(QStringLiteral("Rafi"), 3000, soDay(3));
        const QString acme = soSupplier(QStringLiteral("Acme"), 2000, soDay(3));
        QVERIFY(till > 0 && !rafi.isEmpty() && !acme.isEmpty());
        QVERIFY2(dm().collectCustomerDue(rafi, 1000, QStringLiteral("Cash"), &err, 500, soDay(1), till), qPrintable(err));
        QVERIFY2(dm().collectSupplierDue(acme, 1600, QStringLiteral("Cash"), &err, 400, soDay(1), till), qPrintable(err));

        const StatementReads::Scope scope = StatementReads::branchViewScope();
        const StatementReads::ProfitLoss yesterday = StatementReads::profitLoss(dm().database(), soDay(1), soDay(1), scope);
        QCOMPARE(yesterday.salesRevenue(), -500.0);
        QCOMPARE(yesterday.otherIncome(), 400.0);
        QCOMPARE(yesterday.netProfit(), -100.0);
        QCOMPARE(StatementReads::profitLoss(dm().database(), soDay(2), soDay(2), scope).netProfit(), 0.0);
        for (const auto& [ago, cash, receivable, payable, retained] :
             {std::tuple{2, 20000.0, 3000.0, 2000.0, 0.0}, std::tuple{1, 19400.0, 1500.0, 0.0, -100.0},
              std::tuple{0, 19400.0, 1500.0, 0.0, -100.0}}) {
            const QStringList apart = soApart(soDay(ago), {{kSoCash, cash}, {kSoReceivable, receivable},
                                                           {kSoPayable, payable}, {kSoRetained, retained},
                                                           {kSoEquity, 21000}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        }
        everyDayOnItsOpenings();
    }
};

ORVANE_TEST_MAIN(TestSheetOpenings)
#include "tst_sheetopenings.moc"
