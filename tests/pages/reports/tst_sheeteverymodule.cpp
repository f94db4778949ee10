// The balance sheet of every day of eleven days of a shop that uses every module, against
// the openings it recorded (the independent check of tests/support/openingscheck.h): the
// sheet's Opening Balance Equity is what was brought in, on every day, whatever happened
// on the days after.
//
// The openings, ten days ago: the till's 100,000, 20,000 put into the bank as capital,
// 50 fans at 1,000, 30 lamps at 200, 40 soaps at 50 and 8 shirts at 375 (4 of size M, 4
// of L), 10 kg of cloth at 20, Rupa owing 3,000 and Babu 2,000, Acme owed 5,000, a bank
// loan of 10,000 from before the program with 2,000 of it repaid: 173,200. Then the trading, each on its day (days ago):
//   9  a sale of 2 lamps at 500 with 50 VAT, paid; Rupa buys 3 fans at 1,500, 1,500 paid
//   8  Rupa returns a fan against her due; 10 fans from Acme at 1,000, 4,000 paid
//   7  Babu buys 2 fans for 3,000 on credit; Rupa pays 2,000 with 500 let go (on her
//      opening: she still owes 2,000); Acme is paid 3,000 with 300 let go (his opening)
//   6  Babu pays 2,500 with 500 let go (his opening, then his invoice); 5 lamps from Karim
//      for 1,000 on credit, Karim paid 700 with 100 let go
//   5  Babu's invoice and Karim's purchase deleted (their payments' shares are their
//      advances); a quotation for Rupa with 500 advance; a shirt (size M) sold, paid
//   4  the quotation becomes an order; 5 lamps from Karim for 1,000 (his 700 goes on it);
//      an order for Rupa with 300 advance, left open
//   3  the order becomes its sale (2 fans, 3,000: the 500 and 1,000 paid); a loan of 30,000
//      into the till; 20 kg of cloth bought, 400 paid
//   2  a run of 5 covers from 6 kg of cloth (30 of other costs); a shelf bought for 5,000
//   1  the loan repaid 600 (100 of it interest); a fan Rupa bought exchanged as expired;
//      the shirt exchanged for size L
//   0  Babu buys a fan on installments (1,200, 200 down), an installment of 500 collected;
//      an advance of 2,000 to Rahim, then this month's salary of 10,000 (the advance
//      recovered from it) paid
// Then stock adjusted for every reason, a transfer received with damaged and short units,
// and an installment sale whose deletion is refused.

#include "data/purchasefixture.h"
#include "installmentsalefixture.h"
#include "reportsfixture.h"
#include "../sales/sizeexchangescript.h"
#include "support/openingscheck.h"
#include "support/testmain.h"

#include "data/assets/assetsave.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrsalarysetup.h"
#include "data/loans/loanservice.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/money/accountchart.h"
#include "data/transactionguard.h"
#include "expiry/expiryservice.h"
#include "pages/sales/sizeexchangedialog.h"
#include "pages/shared/variantpickdialog.h"
#include "sync/stocktransferservice.h"
#include "ui/scripteddialogs.h"
#include "variant/variantservice.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

QString emDay(int ago)
{
    return QDate::currentDate().addDays(-ago).toString(QStringLiteral("yyyy-MM-dd"));
}

// The first day the check reads: the day before the openings, or before this month began.
QDate emFirstDay()
{
    const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    return qMin(QDate::currentDate().addDays(-11), monthStart.addDays(-1));
}

QStringList emDisagreements()
{
    return OpeningsCheck::disagreements(dm().database(), emFirstDay(), QDate::currentDate());
}

// Each day's equity less its openings (and the sheet's own balance check), as text.
QStringList emGaps()
{
    QStringList out;
    for (QDate day = emFirstDay(); day <= QDate::currentDate(); day = day.addDays(1)) {
        const OpeningsCheck::Day d = OpeningsCheck::compare(dm().database(), day.toString(QStringLiteral("yyyy-MM-dd")));
        out << QStringLiteral("%1: equity - openings %2, sheet off by %3")
                   .arg(d.day, QString::number(d.equity - d.openings, 'f', 2), QString::number(d.difference, 'f', 2));
    }
    return out;
}

// The days whose gap a step of the fixture moved.
QStringList emMoved(const QStringList& before, const QStringList& after)
{
    QStringList out;
    for (int i = 0; i < after.size(); ++i)
        if (before.value(i) != after.at(i))
            out << QStringLiteral("was %1, now %2").arg(before.value(i), after.at(i));
    return out;
}

int emAccount(const QString& name, const QString& sub)
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), name},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), sub}},
                                               0, &err);
    if (id <= 0)
        qWarning() << "account:" << err;
    return id;
}

bool emPost(int account, double amount, const QString& type, const QString& day)
{
    QString err;
    const bool ok = dm().linkPaymentToAccount(account, amount, true, type, type, QStringLiteral("Cash"),
                                              QStringLiteral("%1-%2").arg(type.left(3).toUpper()).arg(account), QString(),
                                              &err, day);
    if (!ok)
        qWarning() << "posting:" << err;
    return ok;
}

int emStocked(const QString& name, double qty, double cost)
{
    const int id = SaleFixture::stockedItem(name, qty, {}, cost);
    exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL WHERE item_id=?"),
         {emDay(10) + QStringLiteral(" 08:00:00"), id});
    return id;
}

QString emSell(const QString& day, const QString& customer, const QList<QVariantMap>& lines, double tax, double paid,
               int till)
{
    double subtotal = 0;
    for (const QVariantMap& l : lines)
        subtotal += l.value(QStringLiteral("line_total")).toDouble();
    QVariantMap h = SaleFixture::header(subtotal + tax, customer);
    h.insert(QStringLiteral("sale_date"), day + QStringLiteral(" 10:00:00"));
    h.insert(QStringLiteral("subtotal"), subtotal);
    h.insert(QStringLiteral("tax"), tax);
    h.insert(QStringLiteral("paid"), paid);
    h.insert(QStringLiteral("_cash_to_post"), paid);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString id = dm().createSale(h, lines, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

QString emBuy(const QString& day, const QString& supplier, const QString& name, int item, double qty, double cost,
              double paid, int till)
{
    QVariantMap h = PurchaseFixture::purchaseHeader(qty * cost, paid);
    h.insert(QStringLiteral("supplier_id"), supplier);
    h.insert(QStringLiteral("supplier_name"), name);
    h.insert(QStringLiteral("purchase_date"), day);
    h.insert(QStringLiteral("invoice_no"), QString());
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    return PurchaseFixture::postPurchase(h, {PurchaseFixture::purchaseLine(item, qty, cost)});
}

QVariantMap emDocument(const char* dateKey, const QString& day, const QString& customer, const QString& name,
                       double total, double advance, int till)
{
    return {{QStringLiteral("customer_id"), customer},
            {QStringLiteral("customer_name"), name},
            {QLatin1String(dateKey), day},
            {QStringLiteral("status"), QStringLiteral("Confirmed")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("advance_amount"), advance},
            {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
            {QStringLiteral("advance_account_id"), till}};
}

int emVariant(int itemId, const QString& size, double price, double stock, double cost)
{
    Variant::VariantService& service = Variant::VariantService::instance();
    QString err;
    const int id = service.addVariant({{QStringLiteral("item_id"), itemId}, {QStringLiteral("size"), size},
                                       {QStringLiteral("color"), QStringLiteral("Blue")},
                                       {QStringLiteral("sale_price"), price}},
                                      &err);
    if (id < 1 || !service.adjustVariantStock(id, stock, 0, QStringLiteral("opening"), cost, &err))
        qWarning() << "variant:" << err;
    return id;
}

void emView(int branch)
{
    BranchContext& ctx = BranchContext::instance();
    ctx.setAllBranchesMode(false);
    dm().setCurrentBranchId(branch);
    ctx.setCurrentBranch(branch);
}

} // namespace

class TestSheetEveryModule : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_till = 0;
    int m_fan = 0, m_lamp = 0, m_soap = 0;
    QString m_babu, m_rupa;

    void postTheShop();

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        resetWithoutTrading(m_session);
        for (const char* table :
             {"partner_due_payments", "due_settlements", "supplier_branch_balances", "hr_payroll_items",
              "hr_salary_history", "hr_payroll", "hr_salary_advances", "hr_employee_branches", "hr_attendance",
              "hr_employees", "installment_payment_allocations", "installment_payments", "installment_schedule",
              "installment_audit_log", "installment_agreement_guarantors", "installment_agreements",
              "installment_contracts", "asset_maintenance", "assets", "loan_payments", "loan_installments", "loans",
              "mfg_stock_ledger", "mfg_purchase_items", "mfg_purchase_payments", "mfg_purchases",
              "mfg_production_materials", "mfg_production_outputs", "mfg_productions", "mfg_recipe_items",
              "mfg_recipe_outputs", "mfg_recipes", "mfg_raw_materials", "expiry_exchange_items", "expiry_exchanges",
              "item_variants", "item_variant_stock", "stock_transfer_lines", "stock_transfers"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        setWarehouses(false);
        postTheShop();
    }
    void cleanupTestCase()
    {
        emView(m_session.biz.mainBranch);
        m_session.env.reset();
    }

    // What the helper adds up is what the shop brought in, by hand.
    void theRecordedOpeningsAreTheHandSum()
    {
        QCOMPARE(OpeningsCheck::recordedOpenings(dm().database(), emDay(11)), 0.0);
        QCOMPARE(OpeningsCheck::recordedOpenings(dm().database(), emDay(10)), 173200.0);
        QCOMPARE(OpeningsCheck::recordedOpenings(dm().database(), emDay(0)), 173200.0);
    }

    // Every day of the shop stands on its openings.
    void everyDayStandsOnItsOpenings()
    {
        const QStringList off = emDisagreements();
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("\n"))));
    }

    // Two soaps at 50 taken off for each reason that loses stock, and found for each that
    // brings some, three days ago: each a loss or a gain of its cost on that day, an
    // opening correction an opening. Each of these last cases may move no day's equity
    // less its openings.
    void stockAdjustedForEveryReason()
    {
        const QStringList before = emGaps();
        const QStringList decrease{QStringLiteral("Damaged"),        QStringLiteral("Expired"),
                                   QStringLiteral("Lost"),           QStringLiteral("Theft"),
                                   QStringLiteral("Broken"),         QStringLiteral("Internal Use"),
                                   QStringLiteral("Sample"),         QStringLiteral("Physical Count Shortage")};
        const QStringList increase{QStringLiteral("Stock Found"), QStringLiteral("Physical Count Excess"),
                                   QStringLiteral("Opening Stock Correction"), QStringLiteral("Bonus / Free Stock")};
        for (const auto& [reasons, type] : {std::pair{decrease, QStringLiteral("Decrease")},
                                            std::pair{increase, QStringLiteral("Increase")}})
            for (const QString& reason : reasons) {
                QString err;
                const QString no = dm().createStockAdjustment({{QStringLiteral("adjustment_date"), emDay(3)},
                                                               {QStringLiteral("adj_type"), type},
                                                               {QStringLiteral("reason"), reason}},
                                                              {{{QStringLiteral("item_id"), m_soap},
                                                                {QStringLiteral("qty"), 2},
                                                                {QStringLiteral("unit_cost"), 50},
                                                                {QStringLiteral("line_value"), 100}}},
                                                              &err);
                QVERIFY2(!no.isEmpty(), qPrintable(reason + QStringLiteral(": ") + err));
            }
        const QStringList moved = emMoved(before, emGaps());
        qInfo().noquote() << moved.join(QStringLiteral("\n"));
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral("\n"))));
    }

    // Four fans at 1,000 sent to the second branch and received there today: 2 good, 1
    // damaged, 1 short. The two lost are a loss of their cost on the day received, in the
    // whole shop's view.
    void aTransferReceivedWithDamagedAndShortUnits()
    {
        const int main = m_session.biz.mainBranch;
        const int north = m_session.biz.secondBranch;
        BranchContext::instance().setAllBranchesMode(true);
        const QStringList before = emGaps();
        emView(main);
        StockTransferService& transfers = StockTransferService::instance();
        QString err;
        const QString number = transfers.createTransfer(
            main, north, 0, 0,
            {{{QStringLiteral("item_id"), m_fan}, {QStringLiteral("qty"), 4}, {QStringLiteral("unit_cost"), 1000}}},
            QString(), &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));
        QVERIFY2(transfers.dispatch(number, QStringLiteral("User")), qPrintable(transfers.lastError()));
        emView(north);
        const bool received = transfers.receive(number,
                                                {{{QStringLiteral("item_id"), m_fan},
                                                  {QStringLiteral("received_qty"), 2},
                                                  {QStringLiteral("damaged_qty"), 1},
                                                  {QStringLiteral("shortage_qty"), 1}}},
                                                QStringLiteral("User"));
        emView(main);
        QVERIFY2(received, qPrintable(transfers.lastError()));
        // The whole shop: both branches in one view.
        BranchContext::instance().setAllBranchesMode(true);
        const QStringList moved = emMoved(before, emGaps());
        emView(main);
        qInfo().noquote() << moved.join(QStringLiteral("\n"));
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral("\n"))));
    }

    // An installment sale of today (1,200, 200 down) asked to be deleted: refused while its
    // contract stands, so no down payment is left in the till with nothing against it.
    void aDeletedInstallmentSale()
    {
        const QStringList before = emGaps();
        QString err;
        const InstallmentSaleFixture::Sold sold = InstallmentSaleFixture::sellOnInstallments(
            m_babu, QStringLiteral("Babu"), m_fan, m_till, QDateTime(QDate::currentDate(), QTime(12, 0)), &err);
        QVERIFY2(!sold.sale.isEmpty(), qPrintable(err));
        const QString sale = sold.sale;
        // Refused while its contract stands, it moves nothing.
        QVERIFY(!dm().deleteSale(sale, &err));
        QVERIFY2(err.startsWith(QStringLiteral("This invoice is the sale of installment contract")), qPrintable(err));
        const QStringList moved = emMoved(before, emGaps());
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral("\n"))));
    }
};

void TestSheetEveryModule::postTheShop()
{
    QString err;
    // The openings.
    m_till = emAccount(QStringLiteral("Drawer"), QStringLiteral("Cash"));
    const int bank = emAccount(QStringLiteral("City Bank"), QStringLiteral("Bank"));
    QVERIFY(m_till > 0 && bank > 0);
    QVERIFY(emPost(m_till, 100000, QStringLiteral("Opening Balance"), emDay(10)));
    QVERIFY(emPost(bank, 20000, QStringLiteral("Deposit"), emDay(10)));
    m_fan = emStocked(QStringLiteral("Fan"), 50, 1000);
    m_lamp = emStocked(QStringLiteral("Lamp"), 30, 200);
    m_soap = emStocked(QStringLiteral("Soap"), 40, 50);
    QVERIFY(m_fan > 0 && m_lamp > 0 && m_soap > 0);
    QVERIFY(exec(QStringLiteral("UPDATE items SET vat_percent=5 WHERE id=?"), {m_lamp}));
    MfgMaterials::Material cloth;
    cloth.code = QStringLiteral("CLOTH");
    cloth.name = QStringLiteral("Cloth");
    cloth.category = QStringLiteral("Stores");
    cloth.purchasePrice = 20;
    cloth.openingQty = 10;
    QVERIFY2(MfgMaterials::save(0, cloth, nullptr, &err), qPrintable(err));
    QVERIFY(exec(QStringLiteral("UPDATE mfg_stock_ledger SET transaction_date=? WHERE transaction_type='Opening'"),
                 {emDay(10)}));
    m_rupa = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Rupa")},
                               {QStringLiteral("phone"), QStringLiteral("01711000041")},
                               {QStringLiteral("opening_balance"), 3000},
                               {QStringLiteral("opening_balance_date"), emDay(10)}});
    m_babu = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Babu")},
                               {QStringLiteral("phone"), QStringLiteral("01711000042")},
                               {QStringLiteral("opening_balance"), 2000},
                               {QStringLiteral("opening_balance_date"), emDay(10)}});
    const QString acme = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                           {QStringLiteral("phone"), QStringLiteral("01811000041")},
                                           {QStringLiteral("opening_balance"), 5000},
                                           {QStringLiteral("opening_balance_date"), emDay(10)}},
                                          &err);
    const QString karim = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Karim")},
                                            {QStringLiteral("phone"), QStringLiteral("01811000042")}},
                                           &err);
    QVERIFY2(!m_rupa.isEmpty() && !m_babu.isEmpty() && !acme.isEmpty() && !karim.isEmpty(), qPrintable(err));
    LoanService::ensureSchema();
    {
        LoanService::LoanInput old;
        old.loanType = QStringLiteral("Bank Loan");
        old.lenderName = QStringLiteral("Old Bank");
        old.principal = 10000;
        old.frequency = QStringLiteral("Flexible");
        old.loanDate = QDate::currentDate().addDays(-10);
        old.isOld = true;
        old.openingPaidPrincipal = 2000;
        int id = 0;
        QVERIFY2(LoanService::createLoan(old, &id, &err), qPrintable(err));
    }

    // 9: a VAT sale, paid; Rupa's fans.
    QVERIFY(!emSell(emDay(9), QString(), {SaleFixture::line(m_lamp, 2, 500)}, 50, 1050, m_till).isEmpty());
    const QString rupaFans = emSell(emDay(9), m_rupa, {SaleFixture::line(m_fan, 3, 1500)}, 0, 1500, m_till);
    QVERIFY(!rupaFans.isEmpty());
    // 8: a fan back against her due; fans from Acme.
    {
        const QVariantMap back{{QStringLiteral("sale_invoice"), rupaFans},
                               {QStringLiteral("customer_id"), m_rupa},
                               {QStringLiteral("customer_name"), QStringLiteral("Rupa")},
                               {QStringLiteral("return_date"), emDay(8)},
                               {QStringLiteral("total_amount"), 1500},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                               {QStringLiteral("account_id"), m_till}};
        QVERIFY2(!dm().createSaleReturn(back, {SaleFixture::returnLine(m_fan, 1, 1500)}, &err).isEmpty(), qPrintable(err));
    }
    QVERIFY(!emBuy(emDay(8), acme, QStringLiteral("Acme"), m_fan, 10, 1000, 4000, m_till).isEmpty());
    // 7: Babu's fans on credit; Rupa and Acme paid with discounts.
    const QString babuFans = emSell(emDay(7), m_babu, {SaleFixture::line(m_fan, 2, 1500)}, 0, 0, m_till);
    QVERIFY(!babuFans.isEmpty());
    QVERIFY2(dm().collectCustomerDue(m_rupa, 2000, QStringLiteral("Cash"), &err, 500, emDay(7), m_till), qPrintable(err));
    QVERIFY2(dm().collectSupplierDue(acme, 3000, QStringLiteral("Cash"), &err, 300, emDay(7), m_till), qPrintable(err));
    // 6: Babu pays, Karim's lamps and his payment.
    QVERIFY2(dm().collectCustomerDue(m_babu, 2500, QStringLiteral("Cash"), &err, 500, emDay(6), m_till), qPrintable(err));
    const QString karimLamps = emBuy(emDay(6), karim, QStringLiteral("Karim"), m_lamp, 5, 200, 0, m_till);
    QVERIFY(!karimLamps.isEmpty());
    QVERIFY2(dm().collectSupplierDue(karim, 700, QStringLiteral("Cash"), &err, 100, emDay(6), m_till), qPrintable(err));
    // 5: both deleted; Rupa's quotation; a shirt.
    QVERIFY2(dm().deleteSale(babuFans, &err), qPrintable(err));
    QVERIFY2(dm().deletePurchase(karimLamps, &err), qPrintable(err));
    const QString quotation = dm().createQuotation(emDocument("quotation_date", emDay(5), m_rupa, QStringLiteral("Rupa"),
                                                              3000, 500, m_till),
                                                   {SaleFixture::line(m_fan, 2, 1500)}, &err);
    QVERIFY2(!quotation.isEmpty(), qPrintable(err));
    const int shirt = emStocked(QStringLiteral("Shirt"), 0, 375);
    const int medium = emVariant(shirt, QStringLiteral("M"), 1000, 4, 375);
    const int large = emVariant(shirt, QStringLiteral("L"), 1000, 4, 375);
    QVERIFY(medium > 0 && large > 0);
    QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL WHERE item_id=?"),
                 {emDay(10) + QStringLiteral(" 08:00:00"), shirt}));
    QVariantMap shirtLine = SaleFixture::line(shirt, 1, 1000);
    shirtLine.insert(QStringLiteral("variant_id"), medium);
    shirtLine.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
    shirtLine.insert(QStringLiteral("variant_color"), QStringLiteral("Blue"));
    const QString shirtSale = emSell(emDay(5), m_rupa, {shirtLine}, 0, 1000, m_till);
    QVERIFY(!shirtSale.isEmpty());
    // 4: the quotation's order; Karim's next lamps; an open order.
    const QString order = dm().convertQuotationToSaleOrder(quotation, &err);
    QVERIFY2(!order.isEmpty(), qPrintable(err));
    QVERIFY(exec(QStringLiteral("UPDATE sale_orders SET order_date=? WHERE order_id=?"), {emDay(4), order}));
    QVERIFY(!emBuy(emDay(4), karim, QStringLiteral("Karim"), m_lamp, 5, 200, 0, m_till).isEmpty());
    QVERIFY(!dm().createSaleOrder(emDocument("order_date", emDay(4), m_rupa, QStringLiteral("Rupa"), 1500, 300, m_till),
                                  {SaleFixture::line(m_fan, 1, 1500)}, &err)
                 .isEmpty());
    // 3: the order's sale; an installment sale; a loan; cloth.
    QVERIFY(!dm().convertSaleOrderToSale(order,
                                         {{QStringLiteral("sale_date"), emDay(3) + QStringLiteral(" 11:00:00")},
                                          {QStringLiteral("paid"), 1000},
                                          {QStringLiteral("_cash_account_id"), m_till}},
                                         &err)
                 .isEmpty());
    {
        const InstallmentSaleFixture::Sold sold = InstallmentSaleFixture::sellOnInstallments(
            m_babu, QStringLiteral("Babu"), m_fan, m_till, QDateTime(QDate::currentDate(), QTime(9, 0)), &err);
        QVERIFY2(!sold.sale.isEmpty(), qPrintable(err));
        // An installment collected.
        QVERIFY2(dm().collectInstallmentPayment(sold.contract, 500, QStringLiteral("Cash"), m_till, QStringLiteral("INST-1"),
                                                QString(), &err),
                 qPrintable(err));
    }
    int loanId = 0;
    {
        LoanService::LoanInput in;
        in.loanType = QStringLiteral("Bank Loan");
        in.lenderName = QStringLiteral("Prime Bank");
        in.principal = 30000;
        in.frequency = QStringLiteral("Flexible");
        in.loanDate = QDate::currentDate().addDays(-3);
        in.depositAccountId = m_till;
        QVERIFY2(LoanService::createLoan(in, &loanId, &err), qPrintable(err));
    }
    {
        MfgPurchases::Save s;
        s.purchase.date = emDay(3);
        s.purchase.supplier = QStringLiteral("Mill Co");
        s.purchase.lines = {{QStringLiteral("CLOTH"), 20, QStringLiteral("KG"), 20}};
        s.isNew = true;
        s.paidChanged = true;
        s.paid = 400;
        s.method = QStringLiteral("Cash");
        s.accountId = m_till;
        s.post = true;
        QString number;
        QVERIFY2(MfgPurchases::save(s, &number, &err), qPrintable(err));
    }
    // 2: covers made; a shelf.
    {
        const int cover = SaleFixture::stockedItem(QStringLiteral("Cover"), 0, {}, 30);
        MfgRecipes::Recipe recipe;
        recipe.code = QStringLiteral("RCP-COVER");
        recipe.description = QStringLiteral("Cover");
        recipe.batchSize = 5;
        recipe.ingredients = {{QStringLiteral("CLOTH"), 6, QStringLiteral("KG"), 20}};
        recipe.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        QString code;
        QVERIFY2(MfgRecipes::save(recipe, true, &code, &err), qPrintable(err));
        MfgProductions::Save run;
        run.run.date = emDay(2);
        run.run.recipeCode = code;
        run.run.otherCost = 30;
        run.run.otherCostMethod = QStringLiteral("Cash");
        run.run.otherCostAccountId = m_till;
        run.run.materials = {{QStringLiteral("CLOTH"), 6, 20}};
        run.run.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        run.finalize = true;
        int runId = 0;
        QVERIFY2(MfgProductions::save(run, &runId, nullptr, &err), qPrintable(err));
    }
    {
        AssetSave::Input in;
        in.name = QStringLiteral("Shelf");
        in.category = QStringLiteral("Furniture");
        in.price = 5000;
        in.paid = 5000;
        in.accountId = m_till;
        in.purchaseDate = emDay(2);
        const AssetSave::Outcome out = AssetSave::save(in);
        QVERIFY2(out.ok, qPrintable(out.text));
    }
    // 1: the loan repaid; an expired fan exchanged; the shirt's size.
    {
        LoanService::RepaymentInput pay;
        pay.loanId = loanId;
        pay.accountId = m_till;
        pay.total = 600;
        pay.principal = 500;
        pay.interest = 100;
        pay.date = QDate::currentDate().addDays(-1);
        int id = 0;
        QVERIFY2(LoanService::addRepayment(pay, &id, &err), qPrintable(err));
    }
    QVERIFY2(!Expiry::createExchange({{QStringLiteral("customer_id"), m_rupa},
                                      {QStringLiteral("customer_name"), QStringLiteral("Rupa")},
                                      {QStringLiteral("exchange_date"), emDay(1)}},
                                     {{{QStringLiteral("item_id"), m_fan},
                                       {QStringLiteral("item_name"), QStringLiteral("Fan")},
                                       {QStringLiteral("qty"), 1},
                                       {QStringLiteral("new_qty"), 1},
                                       {QStringLiteral("unit_cost"), 1000},
                                       {QStringLiteral("sale_id"), rupaFans}}},
                                     &err)
                  .isEmpty(),
             qPrintable(err));
    QCOMPARE(SizeExchangeScript::exchangeOnlyLine(shirtSale, large), int(QDialog::Accepted));
    // 0: Rahim's advance and his salary.
    {
        HrEmployees::Terms terms;
        terms.department = QStringLiteral("Sales");
        terms.designation = QStringLiteral("Cashier");
        terms.joiningDate = QStringLiteral("2024-01-01");
        terms.salary = 10000;
        const HrEmployees::Outcome rahim =
            HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("01711000043"), terms);
        QVERIFY2(rahim.ok, qPrintable(rahim.text));
        HrSalaryAdvances::Input advance;
        advance.employeeId = rahim.employeeId;
        advance.employeeName = QStringLiteral("Rahim");
        advance.amount = 2000;
        advance.startMonth = QDate::currentDate();
        advance.method = QStringLiteral("Cash");
        advance.accountId = m_till;
        const HrSalaryAdvances::Paid given = HrSalaryAdvances::add(advance);
        QVERIFY2(given.ok, qPrintable(given.text));
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        const HrPayroll::Generated run = HrPayroll::generate(month);
        QVERIFY2(run.ok && run.created == 1, qPrintable(run.text));
        HrPayroll::Payment pay;
        pay.slipId = HrPayroll::slipFor(rahim.employeeId, month).value(QStringLiteral("id")).toInt();
        pay.accountId = m_till;
        pay.method = QStringLiteral("Cash");
        const HrPayroll::Paid paid = HrPayroll::pay(pay);
        QVERIFY2(paid.ok, qPrintable(paid.text));
    }
}

ORVANE_TEST_MAIN(TestSheetEveryModule)
#include "tst_sheeteverymodule.moc"
