// The balance sheet against the openings the shop recorded around what comes back and what
// is owed apart from the invoices, each case with its figures worked out by hand: goods sent
// back to a supplier and kept as his credit, goods sent back out of a stock bought at two
// costs, an installment sale brought to the return page, a repair job's due.

#include "data/purchasefixture.h"
#include "installmentsalefixture.h"
#include "reportsfixture.h"
#include "support/openingscheck.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/parties/partyledger.h"
#include "data/repairs/repairjobs.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/statementreads.h"
#include "data/returns/returnablelines.h"

#include <QtTest>

using namespace ReportsFixture;

namespace {

const QString kSrEquity = QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)");
const QString kSrRetained = QStringLiteral("3.2 Retained Earnings / Net Profit (to date)");
const QString kSrCash = QStringLiteral("1.1 Cash");
const QString kSrReceivable = QStringLiteral("1.2 Accounts Receivable");
const QString kSrPayable = QStringLiteral("1.1 Accounts Payable");
const QString kSrSupplierAdvances = QStringLiteral("1.6 Supplier Advances");
const QString kSrGoods = QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)");

QString srDay(int ago)
{
    return QDate::currentDate().addDays(-ago).toString(QStringLiteral("yyyy-MM-dd"));
}

QString srRow(const QString& day, const QString& label)
{
    const BalanceSheetReads::Figures f =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), day);
    for (const QStringList& r : BalanceSheetReads::statementRows(f, [](double v) { return reportMoney(v); }))
        if (r.value(0) == label)
            return r.value(1);
    return QStringLiteral("(no row %1)").arg(label);
}

// Each line of the day's sheet that differs from its hand sum, named.
QStringList srApart(const QString& day, const QList<std::pair<QString, double>>& want)
{
    dm().recalculateChangedItemWeightedAverageCosts();
    QStringList apart;
    for (const auto& [label, amount] : want)
        if (const QString shown = srRow(day, label); shown != reportMoney(amount))
            apart << QStringLiteral("%1 %2: %3 (by hand %4)").arg(day, label, shown, reportMoney(amount));
    return apart;
}

void srEveryDayOnItsOpenings(int days)
{
    dm().recalculateChangedItemWeightedAverageCosts();
    const QStringList off =
        OpeningsCheck::disagreements(dm().database(), QDate::currentDate().addDays(-days), QDate::currentDate());
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("\n"))));
}

int srTill(double opening, const QString& day)
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                               0, &err);
    if (id <= 0 || (opening > 0
                    && !dm().linkPaymentToAccount(id, opening, true, QStringLiteral("Opening Balance"),
                                                  QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                                  QStringLiteral("OPEN-TILL"), QString(), &err, day)))
        qWarning() << "till:" << err;
    return id;
}

int srStocked(const QString& name, double qty, double cost, const QString& day)
{
    const int id = SaleFixture::stockedItem(name, qty, {}, cost);
    exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL WHERE item_id=?"),
         {day + QStringLiteral(" 08:00:00"), id});
    return id;
}

QString srSupplier(const QString& name, double opening = 0, const QString& openedOn = QString())
{
    QVariantMap s{{QStringLiteral("name"), name},
                  {QStringLiteral("phone"), QStringLiteral("0181200%1").arg(qHash(name) % 10000, 4, 10, QLatin1Char('0'))}};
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

// A purchase as the purchase page posts it, what was paid out of the till with it.
QString srBuy(const QString& day, const QString& supplier, int item, double qty, double cost, double paid, int till)
{
    QVariantMap h = PurchaseFixture::purchaseHeader(qty * cost, paid);
    h.insert(QStringLiteral("supplier_id"), supplier);
    h.insert(QStringLiteral("supplier_name"), QStringLiteral("Karim"));
    h.insert(QStringLiteral("purchase_date"), day);
    h.insert(QStringLiteral("invoice_no"), QString());
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    return PurchaseFixture::postPurchase(h, {PurchaseFixture::purchaseLine(item, qty, cost)});
}

// `qty` of the purchase's line sent back as the purchase return page saves it: one document
// of the returnable line, valued at its cost, `refund` of it received into `till` (none: kept
// as credit with the supplier).
QString srSendBack(const QString& purchase, const QString& supplier, double qty, double refund, int till,
                   const QString& day)
{
    const QList<QVariantMap> offers = ReturnableLines::ofPurchase(purchase);
    if (offers.isEmpty())
        return QStringLiteral("(nothing returnable on %1)").arg(purchase);
    const QVariantMap& offer = offers.first();
    const double value = qty * offer.value(QStringLiteral("unit_cost")).toDouble();
    DatabaseManager::ReturnDoc doc;
    doc.header = {{QStringLiteral("purchase_invoice"), purchase},
                  {QStringLiteral("supplier_id"), supplier},
                  {QStringLiteral("supplier_name"), QStringLiteral("Karim")},
                  {QStringLiteral("return_date"), day},
                  {QStringLiteral("reason"), QStringLiteral("Defective")},
                  {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                  {QStringLiteral("refund_amount"), refund},
                  {QStringLiteral("total_amount"), value},
                  {QStringLiteral("account_id"), refund > 0.009 ? till : 0},
                  {QStringLiteral("created_by"), QStringLiteral("admin")}};
    doc.lines = {{{QStringLiteral("item_id"), offer.value(QStringLiteral("item_id"))},
                  {QStringLiteral("item_name"), offer.value(QStringLiteral("item_name"))},
                  {QStringLiteral("serial_no"), QString()},
                  {QStringLiteral("qty"), qty},
                  {QStringLiteral("unit_cost"), offer.value(QStringLiteral("unit_cost"))},
                  {QStringLiteral("return_amount"), value},
                  {QStringLiteral("reason"), QStringLiteral("Defective")},
                  {QStringLiteral("batch_id"), qint64(0)}}};
    QString err;
    const QStringList numbers = dm().createPurchaseReturns({doc}, &err);
    return numbers.isEmpty() ? QStringLiteral("(refused: %1)").arg(err) : numbers.first();
}

double srLedgerBalance(const QString& supplier)
{
    const QList<QVariantMap> rows = PartyLedger::supplierLedger(supplier, QString());
    return rows.isEmpty() ? 0.0 : rows.last().value(QStringLiteral("balance")).toDouble();
}

// The Business Summary's customer and supplier dues over the days from `fromAgo` to today,
// as its page shows them.
QStringList srSummaryDues(int fromAgo)
{
    ReportsWidget page;
    ReportsTestAccess::showDays(page, QStringLiteral("business_summary"), QDate::currentDate().addDays(-fromAgo),
                                QDate::currentDate());
    return ReportsTestAccess::summaryDues(page);
}

} // namespace

class TestSheetReturns : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    void init()
    {
        resetWithoutTrading(m_session);
        for (const char* table :
             {"partner_due_payments", "due_settlements", "supplier_branch_balances", "purchase_return_items",
              "installment_payment_allocations", "installment_payments", "installment_schedule", "installment_audit_log",
              "installment_agreement_guarantors", "installment_agreements", "installment_contracts", "sale_returns",
              "sale_return_items", "stock_adjustments", "stock_adjustment_lines"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }

    // A till opened with 10,000 and Acme owed 3,000, three days ago (openings 7,000); two days
    // ago 4 bulbs from Karim for 400, paid; yesterday 2 go back, the 200 kept as his credit:
    // Karim owes the shop 200, on the sheet beside Acme's 3,000 (not off it), in his ledger and
    // nowhere as a payable. Today 5 more bulbs from Karim on credit (500): his 200 lowers what
    // he is owed to 300; yesterday's sheet keeps his credit.
    void aReturnKeptAsSupplierCreditIsTheShops()
    {
        const int till = srTill(10000, srDay(3));
        const int bulb = SaleFixture::stockedItem(QStringLiteral("Bulb"), 0, {}, 100);
        const QString karim = srSupplier(QStringLiteral("Karim"));
        const QString acme = srSupplier(QStringLiteral("Acme"), 3000, srDay(3));
        QVERIFY(till > 0 && bulb > 0 && !karim.isEmpty() && !acme.isEmpty());
        OpeningsCheck::Watch sheet(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        const QString bought = srBuy(srDay(2), karim, bulb, 4, 100, 400, till);
        QVERIFY(!bought.isEmpty());
        QVERIFY2(sheet.moved().isEmpty(), qPrintable(sheet.moved().join(QLatin1Char('\n'))));

        const QString back = srSendBack(bought, karim, 2, 0, till, srDay(1));
        QVERIFY2(back.contains(QStringLiteral("-PR-")), qPrintable(back));
        QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        for (int ago : {1, 0}) {
            const QStringList apart = srApart(srDay(ago), {{kSrCash, 9600}, {kSrGoods, 200}, {kSrSupplierAdvances, 200},
                                                           {kSrPayable, 3000}, {kSrRetained, 0}, {kSrEquity, 7000}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        }
        QStringList apart = srApart(srDay(2), {{kSrSupplierAdvances, 0}, {kSrPayable, 3000}, {kSrEquity, 7000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QCOMPARE(srLedgerBalance(karim), -200.0);
        QCOMPARE(dm().getSupplierDue(karim), 0.0);
        QCOMPARE(FinancialStatements::supplierPayable(), 3000.0);
        QCOMPARE(srSummaryDues(3), QStringList({reportMoney(0), reportMoney(3000)}));
        srEveryDayOnItsOpenings(3);

        QVERIFY(!srBuy(srDay(0), karim, bulb, 5, 100, 0, till).isEmpty());
        moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        apart = srApart(srDay(0), {{kSrGoods, 700}, {kSrSupplierAdvances, 0}, {kSrPayable, 3300}, {kSrEquity, 7000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        apart = srApart(srDay(1), {{kSrSupplierAdvances, 200}, {kSrPayable, 3000}, {kSrEquity, 7000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QCOMPARE(srLedgerBalance(karim), 300.0);
        QCOMPARE(dm().getSupplierDue(karim), 300.0);
        QCOMPARE(FinancialStatements::supplierPayable(), 3300.0);
        QCOMPARE(srSummaryDues(3), QStringList({reportMoney(0), reportMoney(3300)}));
        srEveryDayOnItsOpenings(3);
    }

    // A till opened with 10,000 (the openings); today lamps bought 10 at 300 and 10 at 400,
    // both paid (average 350), and 2 of one purchase sent back, refunded into the till: the
    // stock left is what it cost, the equity the 10,000, the profit nothing, whether the cost
    // is the one the return wrote or one replayed from every movement; deleting the return
    // brings the 7,000 back.
    void aPurchaseReturnLeavesAtItsCost_data()
    {
        QTest::addColumn<int>("purchase");
        QTest::addColumn<double>("refund");
        QTest::addColumn<double>("left");
        QTest::newRow("2 of the first purchase, at 300") << 0 << 600.0 << 6400.0;
        QTest::newRow("2 of the second purchase, at 400") << 1 << 800.0 << 6200.0;
    }

    void aPurchaseReturnLeavesAtItsCost()
    {
        QFETCH(int, purchase);
        QFETCH(double, refund);
        QFETCH(double, left);
        const int till = srTill(10000, srDay(3));
        const int lamp = SaleFixture::stockedItem(QStringLiteral("Lamp"), 0, {}, 300);
        const QString karim = srSupplier(QStringLiteral("Karim"));
        QVERIFY(till > 0 && lamp > 0 && !karim.isEmpty());
        OpeningsCheck::Watch sheet(dm().database());
        const QStringList bought = {srBuy(srDay(0), karim, lamp, 10, 300, 3000, till),
                                    srBuy(srDay(0), karim, lamp, 10, 400, 4000, till)};
        QVERIFY(!bought.contains(QString()));
        QVERIFY2(sheet.moved().isEmpty(), qPrintable(sheet.moved().join(QLatin1Char('\n'))));
        QStringList apart = srApart(srDay(0), {{kSrGoods, 7000}, {kSrCash, 3000}, {kSrEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));

        const QString back = srSendBack(bought.at(purchase), karim, 2, refund, till, srDay(0));
        QVERIFY2(back.contains(QStringLiteral("-PR-")), qPrintable(back));
        // As the return wrote it, before any replay.
        QCOMPARE(std::round(dm().itemBranchPrices(lamp, -1).value(QStringLiteral("purchase_price")).toDouble() * 18 * 100)
                     / 100,
                 left);
        QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        const auto standsOn = [&] {
            const QStringList apart = srApart(srDay(0), {{kSrGoods, left}, {kSrCash, 3000 + refund}, {kSrRetained, 0},
                                                         {kSrEquity, 10000}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
            QCOMPARE(StatementReads::profitLoss(dm().database(), srDay(0), srDay(0), StatementReads::branchViewScope())
                         .netProfit(),
                     0.0);
        };
        standsOn();
        // Replayed from every movement, the cost is the same.
        QVERIFY(dm().recalculateAllItemWeightedAverageCosts() > 0);
        standsOn();
        srEveryDayOnItsOpenings(0);

        QString err;
        QVERIFY2(dm().deletePurchaseReturn(back, &err), qPrintable(err));
        moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        apart = srApart(srDay(0), {{kSrGoods, 7000}, {kSrCash, 3000}, {kSrEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QCOMPARE(dm().itemBranchPrices(lamp, -1).value(QStringLiteral("purchase_price")).toDouble(), 350.0);
    }

    // A till opened with 10,000; today lamps bought 10 at 300 and 10 at 400, paid (average
    // 350), and `sold` of them sold for cash at 500. Then two go at 300 a lamp: sent back to
    // the supplier out of the first purchase (600 refunded), or counted down as damaged at
    // that cost. What is left keeps the rest of the stock's value; the last two, carried at
    // 700, leave the 100 they take less on the day's profit. The sheet stands on the 10,000
    // after every step, the stock and the profit as worked out by hand.
    void whatLeavesAtItsOwnCostLeavesTheRestItsValue_data()
    {
        QTest::addColumn<bool>("sentBack");
        QTest::addColumn<double>("sold");
        QTest::addColumn<double>("left");   // the stock's value at the end
        QTest::addColumn<double>("profit"); // the day's
        QTest::newRow("sent back, 16 left") << true << 2.0 << 5700.0 << 300.0;
        QTest::newRow("counted down, 16 left") << false << 2.0 << 5700.0 << 300.0 - 600;
        QTest::newRow("sent back, the last two") << true << 18.0 << 0.0 << 2700.0 - 100;
        QTest::newRow("counted down, the last two") << false << 18.0 << 0.0 << 2700.0 - 700;
    }
    void whatLeavesAtItsOwnCostLeavesTheRestItsValue()
    {
        QFETCH(bool, sentBack);
        QFETCH(double, sold);
        QFETCH(double, left);
        QFETCH(double, profit);
        const int till = srTill(10000, srDay(3));
        const int lamp = SaleFixture::stockedItem(QStringLiteral("Lamp"), 0, {}, 300);
        const QString karim = srSupplier(QStringLiteral("Karim"));
        QVERIFY(till > 0 && lamp > 0 && !karim.isEmpty());
        OpeningsCheck::Watch sheet(dm().database());
        const auto stands = [&sheet] {
            const QStringList moved = sheet.moved();
            QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        };
        const QString first = srBuy(srDay(0), karim, lamp, 10, 300, 3000, till);
        QVERIFY(!first.isEmpty() && !srBuy(srDay(0), karim, lamp, 10, 400, 4000, till).isEmpty());
        stands();
        QString err;
        QVariantMap h = SaleFixture::header(sold * 500);
        h.insert(QStringLiteral("sale_date"), srDay(0) + QStringLiteral(" 10:00:00"));
        h.insert(QStringLiteral("_cash_to_post"), sold * 500);
        h.insert(QStringLiteral("_cash_account_id"), till);
        QVERIFY2(!dm().createSale(h, {SaleFixture::line(lamp, sold, 500)}, &err).isEmpty(), qPrintable(err));
        stands();
        if (sentBack) {
            const QString back = srSendBack(first, karim, 2, 600, till, srDay(0));
            QVERIFY2(back.contains(QStringLiteral("-PR-")), qPrintable(back));
        } else {
            QVERIFY2(!dm().createStockAdjustment({{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                                  {QStringLiteral("adjustment_date"), srDay(0)},
                                                  {QStringLiteral("reason"), QStringLiteral("Damaged")}},
                                                 {{{QStringLiteral("item_id"), lamp}, {QStringLiteral("qty"), 2},
                                                   {QStringLiteral("unit_cost"), 300}, {QStringLiteral("line_value"), 600}}},
                                                 &err)
                          .isEmpty(),
                     qPrintable(err));
        }
        stands();
        const QStringList apart = srApart(srDay(0), {{kSrGoods, left}, {kSrEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QCOMPARE(StatementReads::profitLoss(dm().database(), srDay(0), srDay(0), StatementReads::branchViewScope())
                     .netProfit(),
                 profit);
        // Replayed from every movement, the same.
        QVERIFY(dm().recalculateAllItemWeightedAverageCosts() > 0);
        stands();
        QCOMPARE(StatementReads::profitLoss(dm().database(), srDay(0), srDay(0), StatementReads::branchViewScope())
                     .netProfit(),
                 profit);
    }

    // A till opened with 10,000 and 10 fans at 500, three days ago (openings 15,000); today
    // Babu buys a fan on installments, 1,500 with 300 down. Brought to the return page whole
    // (300 of it refunded, 1,200 against its due), the return is refused while the contract
    // stands, and nothing of it is written; a later collection of 600 pays the sale off by
    // 600, no income of its own, and the sheet stays on its openings.
    void anInstallmentSaleIsNotTakenBackWhileItsContractStands()
    {
        QString err;
        const int till = srTill(10000, srDay(3));
        const int fan = srStocked(QStringLiteral("Fan"), 10, 500, srDay(3));
        const QString babu = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Babu")},
                                               {QStringLiteral("phone"), QStringLiteral("01711009988")}});
        QVERIFY(till > 0 && fan > 0 && !babu.isEmpty());
        OpeningsCheck::Watch sheet(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        const InstallmentSaleFixture::Sold sold = InstallmentSaleFixture::sellOnInstallments(
            babu, QStringLiteral("Babu"), fan, till, QDateTime(QDate::currentDate(), QTime(9, 0)), &err, 1500, 300);
        QVERIFY2(!sold.sale.isEmpty(), qPrintable(err));
        QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        const QString contractNo =
            scalar(QStringLiteral("SELECT contract_no FROM installment_contracts WHERE contract_id=?"), {sold.contract})
                .toString();

        const QList<QVariantMap> offers = ReturnableLines::ofSale(sold.sale);
        QCOMPARE(offers.size(), 1);
        const QVariantMap& offer = offers.first();
        QCOMPARE(offer.value(QStringLiteral("invoice_due")).toDouble(), 1200.0);
        DatabaseManager::ReturnDoc doc;
        doc.header = {{QStringLiteral("sale_invoice"), sold.sale},
                      {QStringLiteral("customer_id"), babu},
                      {QStringLiteral("customer_name"), QStringLiteral("Babu")},
                      {QStringLiteral("return_date"), srDay(0)},
                      {QStringLiteral("reason"), QStringLiteral("Customer changed mind")},
                      {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                      {QStringLiteral("refund_amount"), 300.0},
                      {QStringLiteral("total_amount"), 1500.0},
                      {QStringLiteral("due_adjust"), 1200.0},
                      {QStringLiteral("store_credit"), 0.0},
                      {QStringLiteral("account_id"), till},
                      {QStringLiteral("created_by"), QStringLiteral("admin")}};
        doc.lines = {{{QStringLiteral("item_id"), fan},
                      {QStringLiteral("item_name"), QStringLiteral("Fan")},
                      {QStringLiteral("serial_no"), QString()},
                      {QStringLiteral("qty"), 1.0},
                      {QStringLiteral("unit_price"), 1500.0},
                      {QStringLiteral("return_amount"), 1500.0},
                      {QStringLiteral("reason"), QStringLiteral("Customer changed mind")},
                      {QStringLiteral("return_condition"), QStringLiteral("Good")},
                      {QStringLiteral("sale_line_key"), offer.value(QStringLiteral("sale_line_key"))}}};
        QVERIFY(dm().createSaleReturns({doc}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("This invoice is the sale of installment contract %1 and cannot be returned while "
                                     "the contract stands.")
                          .arg(contractNo));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns")), 0);
        QCOMPARE(dm().getSale(sold.sale).value(QStringLiteral("total")).toDouble(), 1500.0);
        QCOMPARE(dm().getSale(sold.sale).value(QStringLiteral("paid")).toDouble(), 300.0);
        QCOMPARE(SaleFixture::stockOf(fan), 9.0);
        QCOMPARE(dm().getAccountBalance(till), 10300.0);
        moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));

        QVERIFY2(dm().collectInstallmentPayment(sold.contract, 600, QStringLiteral("Cash"), till,
                                                QStringLiteral("INST-1"), QString(), &err),
                 qPrintable(err));
        QCOMPARE(dm().getSale(sold.sale).value(QStringLiteral("paid")).toDouble(), 900.0);
        QCOMPARE(scalar(QStringLiteral("SELECT outstanding FROM installment_contracts WHERE contract_id=?"), {sold.contract})
                     .toDouble(),
                 600.0);
        const StatementReads::ProfitLoss today =
            StatementReads::profitLoss(dm().database(), srDay(0), srDay(0), StatementReads::branchViewScope());
        QCOMPARE(today.otherIncome(), 0.0);
        QCOMPARE(today.netProfit(), 1000.0);
        moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        const QStringList apart = srApart(srDay(0), {{kSrCash, 10900}, {kSrReceivable, 600}, {kSrGoods, 4500},
                                                     {kSrRetained, 1000}, {kSrEquity, 15000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        srEveryDayOnItsOpenings(3);
    }

    // A repair counter with opening stock of 10,000 (20 cases at 500) three days ago and a
    // till opened empty. Yesterday a job of 2,000 with an advance of 500: owed 1,500, on the
    // sheet and in the summary's customer due, the equity the 10,000. Today 1,000 collected
    // with 200 let go: owed 300 today; yesterday's sheet still owes the 1,000 collected today
    // (the 200 let go counts on the job's day, as the statement counts it).
    void aRepairJobsDueIsAReceivable()
    {
        QString err;
        const int till = srTill(0, srDay(3));
        const int cases = srStocked(QStringLiteral("Phone case"), 20, 500, srDay(3));
        const QString rafi = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Rafi")},
                                               {QStringLiteral("phone"), QStringLiteral("01711007766")}});
        QVERIFY(till > 0 && cases > 0 && !rafi.isEmpty());
        OpeningsCheck::Watch sheet(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        const QString job = RepairJobs::addJobWithAdvance({{QStringLiteral("customer_id"), rafi},
                                                           {QStringLiteral("problem"), QStringLiteral("Broken screen")},
                                                           {QStringLiteral("estimated_cost"), 2000.0},
                                                           {QStringLiteral("advance"), 500.0},
                                                           {QStringLiteral("paid_amount"), 500.0},
                                                           {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                                           {QStringLiteral("account_id"), till},
                                                           {QStringLiteral("job_date"), srDay(1) + QStringLiteral(" 10:00:00")}});
        QVERIFY2(!job.isEmpty(), qPrintable(dm().lastError()));
        QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        for (int ago : {1, 0}) {
            const QStringList apart = srApart(srDay(ago), {{kSrCash, 500}, {kSrReceivable, 1500}, {kSrGoods, 10000},
                                                           {kSrRetained, 2000}, {kSrEquity, 10000}});
            QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        }
        QCOMPARE(srSummaryDues(3), QStringList({reportMoney(1500), reportMoney(0)}));
        srEveryDayOnItsOpenings(3);

        QVERIFY2(RepairJobs::collectJobPayment(job, 1000, QStringLiteral("Cash"), till, &err, 200), qPrintable(err));
        moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
        QStringList apart = srApart(srDay(0), {{kSrCash, 1500}, {kSrReceivable, 300}, {kSrRetained, 1800},
                                               {kSrEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        apart = srApart(srDay(1), {{kSrCash, 500}, {kSrReceivable, 1300}, {kSrRetained, 1800}, {kSrEquity, 10000}});
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
        QCOMPARE(srSummaryDues(3), QStringList({reportMoney(300), reportMoney(0)}));
        srEveryDayOnItsOpenings(3);
    }
};

ORVANE_TEST_MAIN(TestSheetReturns)
#include "tst_sheetreturns.moc"
