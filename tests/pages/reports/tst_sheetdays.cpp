// The balance sheet of each day of a short week of trading, read today, against sums made by
// hand: a customer's payment spread over two of his invoices, a size exchange of a paid
// sale, a supplier paid with a discount, all made today, change only today's sheet; raw
// materials bought today are on no earlier sheet.

#include "data/purchasefixture.h"
#include "reportsfixture.h"
#include "../sales/sizeexchangescript.h"
#include "support/testmain.h"

#include "companion/mobilebridge.h"
#include "data/databasemanager.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/money/accountchart.h"
#include "data/reports/balancesheetreads.h"
#include "pages/sales/sizeexchangedialog.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/scripteddialogs.h"
#include "variant/variantservice.h"
#include "support/openingswatch.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

const QString kReceivable = QStringLiteral("1.2 Accounts Receivable");
const QString kPayable = QStringLiteral("1.1 Accounts Payable");
const QString kEquity = QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)");
const QString kRetained = QStringLiteral("3.2 Retained Earnings / Net Profit (to date)");
const QString kCash = QStringLiteral("1.1 Cash");
const QString kGoods = QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)");
const QString kRaw = QStringLiteral("1.4 Raw Material Inventory");
const QString kCheck = QStringLiteral("Balance Check Difference (Assets \u2212 Liabilities \u2212 Equity)");

QString daysAgo(int n)
{
    return QDate::currentDate().addDays(-n).toString(QStringLiteral("yyyy-MM-dd"));
}

QList<QStringList> sheetOf(const QString& day)
{
    const BalanceSheetReads::Figures f =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), day);
    return BalanceSheetReads::statementRows(f, [](double v) { return reportMoney(v); });
}

QString amountOf(const QList<QStringList>& rows, const QString& label)
{
    for (const QStringList& r : rows)
        if (r.value(0) == label)
            return r.value(1);
    return QStringLiteral("(no row)");
}

// The amount the companion's sheet shows on the row `label`.
QString companionAmount(const QVariantMap& sheet, const QString& label)
{
    for (const QVariant& section : sheet.value(QStringLiteral("sections")).toList())
        for (const QVariant& row : section.toMap().value(QStringLiteral("rows")).toList())
            if (row.toMap().value(QStringLiteral("cell_0")).toString() == label)
                return row.toMap().value(QStringLiteral("cell_1")).toString();
    return QStringLiteral("(no row)");
}

int till(double opening, const QString& day)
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

QVariantMap fanLine(int fan, double qty, double price)
{
    return SaleFixture::line(fan, qty, price);
}

QString sell(const QString& day, const QString& customer, const QVariantMap& line, double paid, int account)
{
    const double total = line.value(QStringLiteral("line_total")).toDouble();
    QVariantMap h = SaleFixture::header(total, customer);
    h.insert(QStringLiteral("sale_date"), day + QStringLiteral(" 10:00:00"));
    h.insert(QStringLiteral("paid"), paid);
    h.insert(QStringLiteral("_cash_to_post"), paid);
    h.insert(QStringLiteral("_cash_account_id"), account);
    QString err;
    const QString id = dm().createSale(h, {line}, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

int variantOf(int itemId, const QString& size, double price, double stock, double cost)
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

} // namespace

class TestSheetDays : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    void init()
    {
        resetWithoutTrading(m_session);
        for (const char* table : {"partner_due_payments", "due_settlements", "item_variants", "item_variant_stock",
                                  "supplier_branch_balances", "mfg_stock_ledger", "mfg_purchase_items",
                                  "mfg_purchase_payments", "mfg_purchases", "mfg_raw_materials"})
            QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    }

    // Openings of 80,000 on T-4: 75,000 in the till, 10 fans at 200 and 8 shirts at 375.
    //   T-2  a sale of 3 fans at 350 (1,050), 300 paid
    //   T-1  a sale of 4 fans at 350 (1,400), 400 paid, 2 of them returned the same day
    //        (700 off its due); a shirt (size M) sold at 1,000, paid in cash; 2 fans bought
    //        for 400 on credit
    //   today the shirt exchanged for size L at the same price (1,000 carried over, no money
    //        moves); the customer pays 900 (spread 750 on the first sale, 150 on the second);
    //        the supplier is paid 380 with 20 let go.
    void everyDayStandsByHand()
    {
        QString err;
        const int drawer = till(75000, daysAgo(4));
        QVERIFY(drawer > 0);
        const int fan = SaleFixture::stockedItem(QStringLiteral("Fan"), 10, {}, 200);
        const int shirt = SaleFixture::stockedItem(QStringLiteral("Shirt"), 0, {}, 375);
        QVERIFY(fan > 0 && shirt > 0);
        const int medium = variantOf(shirt, QStringLiteral("M"), 1000, 4, 375);
        const int large = variantOf(shirt, QStringLiteral("L"), 1000, 4, 375);
        QVERIFY(medium > 0 && large > 0);
        // The opening stock came in on T-4.
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL"),
                     {daysAgo(4) + QStringLiteral(" 09:00:00")}));
        const QString customer = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Karim")},
                                                   {QStringLiteral("phone"), QStringLiteral("01711000021")}});
        const QString supplier = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                                   {QStringLiteral("phone"), QStringLiteral("01811000021")}},
                                                  &err);
        QVERIFY2(!customer.isEmpty() && !supplier.isEmpty(), qPrintable(err));

        QVERIFY(!sell(daysAgo(2), customer, fanLine(fan, 3, 350), 300, drawer).isEmpty());
        const QString second = sell(daysAgo(1), customer, fanLine(fan, 4, 350), 400, drawer);
        QVERIFY(!second.isEmpty());
        const QVariantMap back{{QStringLiteral("sale_invoice"), second},
                               {QStringLiteral("customer_id"), customer},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("return_date"), daysAgo(1)},
                               {QStringLiteral("total_amount"), 700},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                               {QStringLiteral("account_id"), drawer}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(back, {SaleFixture::returnLine(fan, 2, 350)}, &err).isEmpty(), qPrintable(err));
        QVariantMap shirtLine = SaleFixture::line(shirt, 1, 1000);
        shirtLine.insert(QStringLiteral("variant_id"), medium);
        shirtLine.insert(QStringLiteral("variant_size"), QStringLiteral("M"));
        shirtLine.insert(QStringLiteral("variant_color"), QStringLiteral("Blue"));
        const QString shirtSale = sell(daysAgo(1), customer, shirtLine, 1000, drawer);
        QVERIFY(!shirtSale.isEmpty());
        QVariantMap bought = PurchaseFixture::purchaseHeader(400);
        bought.insert(QStringLiteral("supplier_id"), supplier);
        bought.insert(QStringLiteral("supplier_name"), QStringLiteral("Acme"));
        bought.insert(QStringLiteral("purchase_date"), daysAgo(1));
        QVERIFY(!PurchaseFixture::postPurchase(bought, {PurchaseFixture::purchaseLine(fan, 2, 200)}).isEmpty());

        // By hand, each day's cash, receivable, payable, goods, retained profit and openings.
        struct Day
        {
            int ago;
            double cash, receivable, payable, goods, retained;
        };
        const QList<Day> before = {{4, 75000, 0, 0, 5000, 0},
                                   {3, 75000, 0, 0, 5000, 0},
                                   {2, 75300, 750, 0, 4400, 450},
                                   {1, 76700, 1050, 400, 4025, 1375}};
        // Every line of the day that differs from the hand sum, named.
        const auto check = [&](const Day& d, const char* when) {
            const QList<QStringList> rows = sheetOf(daysAgo(d.ago));
            QStringList apart;
            for (const auto& [label, want] : {std::pair{kCash, d.cash}, std::pair{kReceivable, d.receivable},
                                              std::pair{kPayable, d.payable}, std::pair{kGoods, d.goods},
                                              std::pair{kRetained, d.retained}, std::pair{kEquity, 80000.0},
                                              std::pair{kCheck, 0.0}})
                if (amountOf(rows, label) != reportMoney(want))
                    apart << QStringLiteral("%1: %2 (by hand %3)").arg(label, amountOf(rows, label), reportMoney(want));
            QVERIFY2(apart.isEmpty(), qPrintable(QStringLiteral("%1, T-%2: ").arg(QLatin1String(when)).arg(d.ago)
                                                 + apart.join(QStringLiteral("; "))));
        };
        for (const Day& d : before)
            check(d, "before today's events");

        // Today: the exchange, through its dialog.
        QCOMPARE(SizeExchangeScript::exchangeOnlyLine(shirtSale, large), int(QDialog::Accepted));
        QCOMPARE(scalar(QStringLiteral("SELECT total || '/' || paid FROM sales WHERE sale_id=?"), {shirtSale}).toString(),
                 QStringLiteral("0.0/0.0"));
        // Today: the customer's payment, spread over his two open invoices.
        QVERIFY2(dm().collectCustomerDue(customer, 900, QStringLiteral("Cash"), &err, 0, daysAgo(0), drawer),
                 qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(paid_part, '/') FROM (SELECT paid_part FROM due_settlements "
                                       "WHERE source='partner' ORDER BY paid_part DESC)"))
                     .toString(),
                 QStringLiteral("750.0/150.0"));
        // Today: the supplier paid, 20 let go.
        QVERIFY2(dm().collectSupplierDue(supplier, 380, QStringLiteral("Cash"), &err, 20, daysAgo(0), drawer),
                 qPrintable(err));

        for (const Day& d : before)
            check(d, "after today's events");
        // Today: the 900 in and the 380 out; 150 still owed on the second sale; the 20 let go
        // is the supplier's discount, earned on the purchase's day.
        check({0, 77220, 150, 0, 4025, 1395}, "today");

        // The page and the companion read the same sheet of T-2.
        const QList<QStringList> twoDaysAgo = sheetOf(daysAgo(2));
        ReportsWidget page;
        const QDate day = QDate::currentDate().addDays(-2);
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), day.addDays(-7), day);
        QTRY_VERIFY(page.reportStates.contains(QStringLiteral("balance_sheet")));
        QCOMPARE(page.reportStates.value(QStringLiteral("balance_sheet")).rows, twoDaysAgo);
        MobileBridge bridge;
        const QVariantMap sheet = bridge.reportData(QStringLiteral("balance_sheet"), daysAgo(9), daysAgo(2));
        QCOMPARE(companionAmount(sheet, kReceivable), QStringLiteral("Tk 750.00"));
        QCOMPARE(companionAmount(sheet, kEquity), QStringLiteral("Tk 80000.00"));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A sale of 500 on credit two days ago; today a collection is entered for yesterday, 300
    // into the till and 50 let go: yesterday's sheet has the 150 still owed and the 50 off
    // the sale's income, the day before still the 500 owed and the whole sale earned.
    void aCollectionEnteredForAnEarlierDayCountsOnThatDay()
    {
        QString err;
        const int drawer = till(1000, daysAgo(4));
        QVERIFY(drawer > 0);
        const int fan = SaleFixture::stockedItem(QStringLiteral("Fan"), 5, {}, 200);
        QVERIFY(fan > 0);
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL"),
                     {daysAgo(4) + QStringLiteral(" 09:00:00")}));
        const QString customer = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Rahim")},
                                                   {QStringLiteral("phone"), QStringLiteral("01711000022")}});
        const QString sale = sell(daysAgo(2), customer, fanLine(fan, 1, 500), 0, drawer);
        QVERIFY(!sale.isEmpty());
        QVERIFY2(dm().collectSaleDueWithPayment(sale, 300, QStringLiteral("Cash"), 50, drawer, daysAgo(1), &err),
                 qPrintable(err));
        struct Day
        {
            int ago;
            double cash, receivable, retained;
        };
        for (const Day& d : {Day{2, 1000, 500, 300}, Day{1, 1300, 150, 250}, Day{0, 1300, 150, 250}}) {
            const QList<QStringList> rows = sheetOf(daysAgo(d.ago));
            QStringList apart;
            for (const auto& [label, want] : {std::pair{kCash, d.cash}, std::pair{kReceivable, d.receivable},
                                              std::pair{kRetained, d.retained}, std::pair{kEquity, 2000.0}})
                if (amountOf(rows, label) != reportMoney(want))
                    apart << QStringLiteral("%1: %2 (by hand %3)").arg(label, amountOf(rows, label), reportMoney(want));
            QVERIFY2(apart.isEmpty(), qPrintable(QStringLiteral("T-%1: ").arg(d.ago) + apart.join(QStringLiteral("; "))));
        }
    }

    // 5 kg of cloth bought today at 100, paid from the till that opened with 10,000 five days
    // ago: no earlier sheet has them, and its equity is the 10,000 brought in; today's has
    // the cloth and the till 500 less.
    void rawMaterialsBoughtLaterAreOnNoEarlierSheet()
    {
        const int drawer = till(10000, daysAgo(5));
        QVERIFY(drawer > 0);
        MfgMaterials::Material m;
        m.code = QStringLiteral("CLOTH");
        m.name = QStringLiteral("Cloth");
        m.category = QStringLiteral("Stores");
        QString err;
        QVERIFY2(MfgMaterials::save(0, m, nullptr, &err), qPrintable(err));
        MfgPurchases::Save s;
        s.purchase.date = daysAgo(0);
        s.purchase.supplier = QStringLiteral("Mill Co");
        s.purchase.lines = {{QStringLiteral("CLOTH"), 5, QStringLiteral("KG"), 100}};
        s.isNew = true;
        s.paidChanged = true;
        s.paid = 500;
        s.method = QStringLiteral("Cash");
        s.accountId = drawer;
        s.post = true;
        QString number;
        QVERIFY2(MfgPurchases::save(s, &number, &err), qPrintable(err));

        for (int ago : {1, 3}) {
            const QList<QStringList> rows = sheetOf(daysAgo(ago));
            QCOMPARE(amountOf(rows, kCash), reportMoney(10000));
            QCOMPARE(amountOf(rows, kRaw), reportMoney(0));
            QCOMPARE(amountOf(rows, kEquity), reportMoney(10000));
        }
        const QList<QStringList> today = sheetOf(daysAgo(0));
        QCOMPARE(amountOf(today, kCash), reportMoney(9500));
        QCOMPARE(amountOf(today, kRaw), reportMoney(500));
        QCOMPARE(amountOf(today, kEquity), reportMoney(10000));

        // The page and the companion, on yesterday, say the same and keep no line as of today
        // for it.
        ReportsWidget page;
        const QDate yesterday = QDate::currentDate().addDays(-1);
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), yesterday.addDays(-7), yesterday);
        QTRY_VERIFY(page.reportStates.contains(QStringLiteral("balance_sheet")));
        const QList<QStringList> shown = page.reportStates.value(QStringLiteral("balance_sheet")).rows;
        QCOMPARE(amountOf(shown, kRaw), reportMoney(0));
        QCOMPARE(amountOf(shown, kEquity), reportMoney(10000));
        QVERIFY(!page.balanceSheetTodayOnly.contains(kRaw));
        MobileBridge bridge;
        const QVariantMap sheet = bridge.reportData(QStringLiteral("balance_sheet"), daysAgo(8), daysAgo(1));
        QVERIFY(!sheet.value(QStringLiteral("todayOnly")).toStringList().contains(kRaw));
        QCOMPARE(companionAmount(sheet, kRaw), QStringLiteral("Tk 0.00"));
        QCOMPARE(companionAmount(sheet, kEquity), QStringLiteral("Tk 10000.00"));
    }
};

ORVANE_TEST_MAIN(TestSheetDays)
#include "tst_sheetdays.moc"
