// What the readers make of a line and of stock, each by one rule, on a fresh shop file
// through the pages and services the windows call, the sheet standing on its openings after
// every step: a line's sale and what its return took back are both what was paid for it
// (the Item-wise Sale Report on screen and in its CSV after a return on a discounted
// invoice); a product kept by size is worth what its sizes cost, each at its own, on every
// reader of stock value, and a model's stock what the sheet holds its product's at; a
// weighed line's half cent is kept to the cent once, where its sale is made, in the sale,
// its settlement and its posting alike.

#include "reportsfixture.h"
#include "support/openingswatch.h"
#include "support/testmain.h"

#include "../shared/returnpageprobe.h"

#include "companion/mobilebridge.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/purchasefixture.h"
#include "data/repairs/rmaentry.h"
#include "data/reports/balancesheetreads.h"
#include "data/stock/stockpagereads.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/accounts/accountwidget.h"
#include "pages/inventory/stockreportwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReportsFixture;

namespace {

QString phToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

int phTill(double opening)
{
    const int id = account(QStringLiteral("Till"), FixtureBasics::dm().currentBranchId());
    QString err;
    if (id <= 0
        || !dm().linkPaymentToAccount(id, opening, true, QStringLiteral("Opening Balance"), QStringLiteral("opening funds"),
                                      QStringLiteral("Cash"), QStringLiteral("OPEN-TILL"), QString(), &err))
        qWarning() << "till:" << err;
    return id;
}

// A sale as the sale page posts it, paid in full into `till`.
QString phSell(const QList<QVariantMap>& lines, double discount, double tax, int till)
{
    double subtotal = 0;
    for (const QVariantMap& l : lines)
        subtotal += l.value(QStringLiteral("line_total")).toDouble();
    const double total = subtotal - discount + tax;
    QVariantMap h = header(total, QStringLiteral("C-1"));
    h.insert(QStringLiteral("sale_date"), phToday() + QStringLiteral(" 10:00:00"));
    h.insert(QStringLiteral("subtotal"), subtotal);
    h.insert(QStringLiteral("discount"), discount);
    h.insert(QStringLiteral("tax"), tax);
    h.insert(QStringLiteral("_cash_to_post"), total);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString id = dm().createSale(h, lines, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

// The rows of `key` on show over today, by their first cell, the totals row under "Total".
QMap<QString, QStringList> phRows(ReportsWidget& page, const QString& key)
{
    ReportsTestAccess::pickDays(page, key, QDate::currentDate(), QDate::currentDate());
    QMap<QString, QStringList> out;
    const QTableWidget* t = page.reportTable(key);
    for (int r = 0; t && r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << reportCell(t, r, c);
        out.insert(cells.value(0), cells);
    }
    return out;
}

// The lines of sale `sale` brought back through the return page, refunded into `till`:
// of each product named in `only` that many (every line whole when it names none). The
// title of the page's answer.
QString phSendBack(const QString& sale, const QHash<QString, double>& only, int till)
{
    SaleReturnWidget returns;
    Dialogs::ScriptedHandler dialogs;
    WidgetProbe::child<QPushButton>(returns, QStringLiteral("btnPrimary"))->click();
    auto* customer = WidgetProbe::child<QComboBox>(returns, QStringLiteral("comboCustomer"));
    customer->setCurrentIndex(customer->findData(QStringLiteral("C-1")));
    QTableWidget* lines = ReturnPageProbe::lines(returns);
    for (int r = 0; r < lines->rowCount(); ++r) {
        if (!lines->item(r, 2) || lines->item(r, 2)->text() != sale)
            continue;
        const QString product = lines->item(r, 0) ? lines->item(r, 0)->text() : QString();
        if (only.isEmpty())
            ReturnPageProbe::qtyAt(returns, r)->setValue(ReturnPageProbe::qtyAt(returns, r)->maximum());
        else if (only.contains(product))
            ReturnPageProbe::qtyAt(returns, r)->setValue(only.value(product));
    }
    auto* account = WidgetProbe::child<QComboBox>(returns, QStringLiteral("comboAccount"));
    account->setCurrentIndex(account->findData(till));
    WidgetProbe::child<QPushButton>(returns, QStringLiteral("btnSuccess"))->click();
    return dialogs.last().title;
}

// The stock's value on the sheet of today, as the Reports page reads it.
double phSheetGoods()
{
    dm().recalculateChangedItemWeightedAverageCosts();
    return BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), phToday()).inventory;
}

// A line of size `variant` of `item` at `price` (a purchase's cost, or a sale's price).
QVariantMap phSizeLine(int item, int variant, const QString& size, double qty, double price, bool bought)
{
    QVariantMap l = bought ? PurchaseFixture::purchaseLine(item, qty, price) : line(item, qty, price);
    l.insert(QStringLiteral("variant_id"), variant);
    l.insert(QStringLiteral("variant_size"), size);
    l.insert(QStringLiteral("variant_color"), QStringLiteral("White"));
    return l;
}

// The row of report `key` of the companion whose first cell is `name`.
QVariantMap phCompanionRow(MobileBridge& bridge, const QString& key, const QString& name)
{
    for (const QVariant& r : bridge.reportData(key, phToday(), phToday()).value(QStringLiteral("rows")).toList())
        if (r.toMap().value(QStringLiteral("cell_0")).toString() == name)
            return r.toMap();
    return {};
}

// The amount on the Trial Balance's line `caption`, debit less credit (0 without the line).
double phTrialLine(const QString& caption)
{
    AccountWidget page;
    page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(3);
    const auto* table = page.findChild<QTableWidget*>(QStringLiteral("trialTable"));
    for (int r = 0; table && r < table->rowCount(); ++r) {
        const QTableWidgetItem* name = table->item(r, 1);
        if (name && name->text() == caption)
            return table->item(r, 3)->data(AccountTableKit::kAmountRole).toDouble()
                   - table->item(r, 4)->data(AccountTableKit::kAmountRole).toDouble();
    }
    return 0;
}

// The finished goods on the Trial Balance of the Accounts page (0 without the line).
double phTrialGoods()
{
    return phTrialLine(QStringLiteral("Inventory (Finished Goods)"));
}

// The whole-shop readers of stock value.
struct PhShopStock
{
    double sheet = 0, dashboard = 0, summary = 0, warehouse = 0, trial = 0;
};

PhShopStock phShopStock(ReportsWidget& page, int warehouse)
{
    PhShopStock v;
    v.sheet = phSheetGoods();
    v.dashboard = DashboardReads::readPeriod(QDate::currentDate(), QDate::currentDate()).stockValue.value_or(-1e9);
    ReportsTestAccess::showDays(page, QStringLiteral("business_summary"), QDate::currentDate(), QDate::currentDate());
    QString shown = ReportsTestAccess::summaryStockValue(page);
    shown.remove(QRegularExpression(QStringLiteral("[^0-9.\\-]")));
    v.summary = shown.toDouble();
    v.warehouse = warehouse > 0 ? dm().getWarehouseDetails(warehouse).value(QStringLiteral("total_value")).toDouble() : 0;
    v.trial = phTrialGoods();
    return v;
}

} // namespace

class TestPaidAndHeld : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetWithoutTrading(m_session);
        for (const char* table : {"sale_returns", "sale_return_items", "due_settlements"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) "
                            "VALUES ('C-1', 'Karim', '01711', 'Retail')"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // S1: Alpha 3 x 100 and Beta 2 x 400 (1,100), 100 off the invoice and 50 VAT, 1,050
    // paid; S2: Alpha 1 x 100. The Alpha of S1 was paid 272.73 for, its Betas 727.27. S1
    // comes back whole through the return page: what is left sold is S2's Alpha, 100 for a
    // cost of 50, as the profit and loss reads it, on screen and in the CSV. Then a Beta of
    // a second such sale comes back: the Beta left reads what was paid for it, 363.64.
    void aReturnedLineComesOffAtWhatWasPaidForIt()
    {
        const int till = phTill(10000);
        const int alpha = stockedItem(QStringLiteral("Alpha"), 10, {}, 50);
        const int beta = stockedItem(QStringLiteral("Beta"), 10, {}, 200);
        QVERIFY(till > 0 && alpha > 0 && beta > 0);
        OpeningsCheck::Watch sheet(dm().database());
        const QString s1 = phSell({line(alpha, 3, 100), line(beta, 2, 400)}, 100, 50, till);
        const QString s2 = phSell({line(alpha, 1, 100)}, 0, 0, till);
        QVERIFY(!s1.isEmpty() && !s2.isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(sheet);

        QCOMPARE(phSendBack(s1, {}, till), QStringLiteral("Saved"));
        QCOMPARE(dm().getSale(s1).value(QStringLiteral("total")).toDouble(), 0.0);
        ORVANE_VERIFY_SHEET_STANDS(sheet);

        ReportsWidget page;
        QMap<QString, QStringList> rows = phRows(page, QStringLiteral("item_wise_sale"));
        const QString m100 = ReportsTestAccess::money(page, 100);
        const QString m50 = ReportsTestAccess::money(page, 50);
        const QString m0 = ReportsTestAccess::money(page, 0);
        QCOMPARE(rows.value(QStringLiteral("Alpha")).mid(4), (QStringList{QStringLiteral("1"), QStringLiteral("0"), m100,
                                                                          m0, m100, m50, m50, QStringLiteral("50.0%")}));
        QCOMPARE(rows.value(QStringLiteral("Beta")).mid(4, 7),
                 (QStringList{QStringLiteral("0"), QStringLiteral("0"), m0, m0, m0, m0, m0}));
        QCOMPARE(rows.value(QStringLiteral("Total")).mid(6, 5), (QStringList{m100, m0, m100, m50, m50}));
        // The P&L reads the same net sales and profit.
        const QMap<QString, QStringList> statement = phRows(page, QStringLiteral("profit_analysis"));
        QCOMPARE(statement.value(QStringLiteral("Total")).mid(2, 3), (QStringList{m100, m50, m50}));

        // The CSV holds the rows on show.
        QTemporaryDir dir;
        ReportsTestAccess::showDays(page, QStringLiteral("item_wise_sale"), QDate::currentDate(), QDate::currentDate());
        Dialogs::ScriptedHandler dialogs;
        const QString path = dir.filePath(QStringLiteral("items.csv"));
        dialogs.answerText(path);
        page.exportCurrent();
        QTRY_VERIFY(!page.isBusy());
        QTRY_VERIFY(QFile::exists(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList csv;
        for (const QString& l : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            csv << l.trimmed().remove(QLatin1Char('"'));
        QCOMPARE(csv.size(), 4);
        for (const QString& item : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Total")})
            QVERIFY2(csv.contains(rows.value(item).join(QLatin1Char(','))), qPrintable(csv.join(QLatin1Char('\n'))));

        // One Beta of another such sale comes back: the other reads what was paid for it.
        const QString s3 = phSell({line(alpha, 3, 100), line(beta, 2, 400)}, 100, 50, till);
        QVERIFY(!s3.isEmpty());
        QCOMPARE(phSendBack(s3, {{QStringLiteral("Beta"), 1.0}}, till), QStringLiteral("Saved"));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        rows = phRows(page, QStringLiteral("item_wise_sale"));
        QCOMPARE(rows.value(QStringLiteral("Beta")).mid(4, 3),
                 (QStringList{QStringLiteral("1"), QStringLiteral("0"), ReportsTestAccess::money(page, 363.64)}));
        QCOMPARE(rows.value(QStringLiteral("Alpha")).mid(4, 3),
                 (QStringList{QStringLiteral("4"), QStringLiteral("0"), ReportsTestAccess::money(page, 372.73)}));
    }

    // A grocery's line of 2.345 kg at 75 is 175.875: the sale is made at 175.88, its line,
    // its figures, what it settled and what it posted alike, whether paid with no account
    // (a settlement of its own) or into a till. Forty such sales, half of each: the sheet
    // stands on its openings after every one, the till holds 20 × 175.88 to the cent and
    // the sales say 40 × 175.88 was paid.
    void aWeighedLineIsKeptToTheCent()
    {
        ReturnPageProbe::setBusinessMode(QStringLiteral("grocery"));
        const auto back = qScopeGuard([] { ReturnPageProbe::setBusinessMode(QStringLiteral("general")); });
        const int till = account(QStringLiteral("Till"), dm().currentBranchId());
        const int rice = stockedItem(QStringLiteral("Rice"), 200, {}, 60);
        QVERIFY(till > 0 && rice > 0);
        OpeningsCheck::Watch sheet(dm().database());
        for (int i = 0; i < 40; ++i) {
            const bool intoTill = i % 2 == 1;
            QVariantMap weighed = line(rice, 2.345, 75);
            weighed.insert(QStringLiteral("line_total"), 2.345 * 75);
            const double total = 2.345 * 75;
            QVariantMap h = header(total, QStringLiteral("C-1"));
            h.insert(QStringLiteral("sale_date"), phToday() + QStringLiteral(" 10:00:00"));
            if (intoTill) {
                h.insert(QStringLiteral("_cash_to_post"), total);
                h.insert(QStringLiteral("_cash_account_id"), till);
            }
            QString err;
            const QString sale = dm().createSale(h, {weighed}, &err);
            QVERIFY2(!sale.isEmpty(), qPrintable(err));
            ORVANE_VERIFY_SHEET_STANDS(sheet);
            const QVariantMap made = dm().getSale(sale);
            QCOMPARE(made.value(QStringLiteral("total")).toDouble(), 175.88);
            QCOMPARE(made.value(QStringLiteral("paid")).toDouble(), 175.88);
            QCOMPARE(made.value(QStringLiteral("subtotal")).toDouble(), 175.88);
            QCOMPARE(scalar(QStringLiteral("SELECT line_total FROM sale_lines WHERE sale_id=?"), {sale}).toDouble(), 175.88);
            QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(paid_part) FROM due_settlements WHERE document_id=?"), {sale})
                         .toDouble(),
                     intoTill ? 0.0 : 175.88);
            QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(credit) FROM account_transactions WHERE reference=?"), {sale})
                         .toDouble(),
                     intoTill ? 175.88 : 0.0);
        }
        QCOMPARE(dm().getAccountBalance(till), 3517.6);
        QCOMPARE(scalar(QStringLiteral("SELECT TOTAL(paid) FROM sales")).toDouble(), 7035.2);
    }

    // A product made at 100 and bought 2 @ 120: its cost in the branch moves to the
    // purchase's, the catalogue's stays. The Trial Balance of the Accounts page reads the
    // goods as the balance sheet does, 240, not 2 at the catalogue's 100.
    void theTrialBalanceValuesStockAsTheSheetDoes()
    {
        const int till = phTill(10000);
        QString err;
        const int cap = dm().addItem({{QStringLiteral("name"), QStringLiteral("CAP")},
                                      {QStringLiteral("sale_price"), 200},
                                      {QStringLiteral("purchase_price"), 100},
                                      {QStringLiteral("item_type"), QStringLiteral("Product")},
                                      {QStringLiteral("is_active"), 1}},
                                     {}, &err);
        QVERIFY2(cap > 0, qPrintable(err));
        const double sheetBefore = phSheetGoods();
        const double trialBefore = phTrialGoods();
        OpeningsCheck::Watch sheet(dm().database());
        QVariantMap bought = PurchaseFixture::purchaseHeader(240, 240);
        bought.insert(QStringLiteral("purchase_date"), phToday());
        bought.insert(QStringLiteral("invoice_no"), QString());
        bought.insert(QStringLiteral("_cash_to_post"), 240);
        bought.insert(QStringLiteral("_cash_account_id"), till);
        QVERIFY(!PurchaseFixture::postPurchase(bought, {PurchaseFixture::purchaseLine(cap, 2, 120)}).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        QCOMPARE(phSheetGoods() - sheetBefore, 240.0);
        QCOMPARE(phTrialGoods() - trialBefore, 240.0);
    }

    // PHONE kept by model: 2 of X bought at 120 and 2 of Y at 200 (the branch's cost 160),
    // one Y sold. The 3 left are worth 480 on the sheet, each model's at 160 a unit: X 320
    // and Y 160 on the stock report's model card and the brand's models, not at what each
    // model cost (240 and 200).
    void aModelsStockIsWorthWhatTheSheetHoldsItAt()
    {
        const int till = phTill(10000);
        QString err;
        const int phone = dm().addItem({{QStringLiteral("name"), QStringLiteral("PHONE")},
                                        {QStringLiteral("sale_price"), 300},
                                        {QStringLiteral("purchase_price"), 100},
                                        {QStringLiteral("item_type"), QStringLiteral("Product")},
                                        {QStringLiteral("is_active"), 1}},
                                       {}, &err);
        QVERIFY2(phone > 0, qPrintable(err));
        const int brand = dm().addMaster(QStringLiteral("brands"), {{QStringLiteral("name"), QStringLiteral("Acme")}});
        QVERIFY(brand > 0);
        const int x = dm().addBrandModel(brand, QStringLiteral("X"), {}, &err);
        const int y = dm().addBrandModel(brand, QStringLiteral("Y"), {}, &err);
        QVERIFY2(x > 0 && y > 0, qPrintable(err));
        QVERIFY2(dm().setItemModels(phone, {{{QStringLiteral("model_id"), x}}, {{QStringLiteral("model_id"), y}}}, false, &err),
                 qPrintable(err));
        const double sheetBefore = phSheetGoods();
        OpeningsCheck::Watch sheet(dm().database());
        const auto modelLine = [](QVariantMap l, int model) {
            l.insert(QStringLiteral("model_id"), model);
            return l;
        };
        QVariantMap bought = PurchaseFixture::purchaseHeader(640, 640);
        bought.insert(QStringLiteral("purchase_date"), phToday());
        bought.insert(QStringLiteral("invoice_no"), QString());
        bought.insert(QStringLiteral("_cash_to_post"), 640);
        bought.insert(QStringLiteral("_cash_account_id"), till);
        QVERIFY(!PurchaseFixture::postPurchase(bought, {modelLine(PurchaseFixture::purchaseLine(phone, 2, 120), x),
                                                        modelLine(PurchaseFixture::purchaseLine(phone, 2, 200), y)})
                     .isEmpty());
        QVERIFY(!phSell({modelLine(line(phone, 1, 300), y)}, 0, 0, till).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        QCOMPARE(phSheetGoods() - sheetBefore, 480.0);

        StockReportWidget report;
        report.fillStockDetailPanel(phone);
        QCOMPARE(report.findChild<QLabel*>(QStringLiteral("stockValuePurchase"))->text(), UiStyle::money(480));
        const auto* models = report.findChild<QTableWidget*>(QStringLiteral("stockModelTable"));
        QVERIFY(models);
        QCOMPARE(models->rowCount(), 3);
        QHash<QString, QString> card;
        for (int r = 0; r < models->rowCount(); ++r)
            card.insert(reportCell(models, r, 0), reportCell(models, r, 4));
        QCOMPARE(card.value(QStringLiteral("X")), UiStyle::money(320));
        QCOMPARE(card.value(QStringLiteral("Y")), UiStyle::money(160));
        QCOMPARE(card.value(QStringLiteral("Total")), UiStyle::money(480));

        QHash<QString, double> brandModels;
        for (const QVariantMap& m : dm().getBrandModels(brand))
            brandModels.insert(m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("stock_value")).toDouble());
        QCOMPARE(brandModels.value(QStringLiteral("X")), 320.0);
        QCOMPARE(brandModels.value(QStringLiteral("Y")), 160.0);
    }

    // Three phones S1-S3 brought in at 15,000 each; S3 taken into an RMA case. While the
    // case is open the unit is still the shop's, out for repair: the Trial Balance shows it
    // at its cost on the sheet's line, and its owner's equity stays on the openings.
    void theTrialBalanceHoldsAUnitOutForRepair()
    {
        QString err;
        const int phone = dm().addItem({{QStringLiteral("name"), QStringLiteral("Phone X")},
                                        {QStringLiteral("purchase_price"), 15000},
                                        {QStringLiteral("sale_price"), 20000},
                                        {QStringLiteral("track_serial"), 1},
                                        {QStringLiteral("item_type"), QStringLiteral("Product")},
                                        {QStringLiteral("is_active"), 1}},
                                       {}, &err);
        QVERIFY2(phone > 0, qPrintable(err));
        OpeningsCheck::Watch sheet(dm().database());
        const QString equity = QStringLiteral("Owner's Equity (Net Worth \u2014 calculated)");
        const QString outForRepair = QLatin1String(BalanceSheetReads::kOutForRepairLine);
        const double equityBefore = phTrialLine(equity);
        QVERIFY2(dm().stockIn(phone, 3, 15000, QString(), {QStringLiteral("PH-S1"), QStringLiteral("PH-S2"),
                                                           QStringLiteral("PH-S3")},
                              &err, QString()),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        const double equityStocked = phTrialLine(equity);
        QCOMPARE(equityStocked - equityBefore, -45000.0);

        RmaEntry::CaseInput in;
        in.itemId = phone;
        in.oldSerial = QStringLiteral("PH-S3");
        in.caseRow = {{QStringLiteral("old_serial"), in.oldSerial},
                      {QStringLiteral("item_id"), phone},
                      {QStringLiteral("customer"), QStringLiteral("Shop")},
                      {QStringLiteral("customer_status"), QStringLiteral("Pending")},
                      {QStringLiteral("status"), QStringLiteral("Pending")},
                      {QStringLiteral("supplier_status"), QStringLiteral("Not Sent")}};
        in.track = {{QStringLiteral("supplier_status"), QStringLiteral("Not Sent")},
                    {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                    {QStringLiteral("decision"), QStringLiteral("Pending")}};
        RmaEntry::SaveResult saved;
        QVERIFY2(RmaEntry::saveCase(in, &saved), qPrintable(dm().lastError()));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='PH-S3'")).toString(),
                 QStringLiteral("RMA"));
        QCOMPARE(phTrialLine(equity), equityStocked);
        QCOMPARE(phTrialLine(outForRepair), 15000.0);
    }

    // A till opened with 10,000; SHIRT bought as M 2 at 300 and L 2 at 500 (the product's
    // average 400), paid; both L sold. The 2 M left are worth 600, 300 each, on the sheet
    // and every other reader of stock value: the Business Summary, the opening page, Stock
    // Valuation, Current Stock, the unit cost of Low Stock, the companion's tables, rows and
    // stock list, the stock report's card, the Trial Balance, and with warehouse stock on the
    // warehouse page, its reports and the stock by warehouse. A general shop and a clothing
    // shop alike.
    void aProductKeptBySizeIsWorthItsSizes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("warehouses");
        QTest::newRow("general shop") << "general" << false;
        QTest::newRow("clothing shop") << "clothing" << false;
        QTest::newRow("clothing shop, warehouse stock on") << "clothing" << true;
    }
    void aProductKeptBySizeIsWorthItsSizes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, warehouses);
        ReturnPageProbe::setBusinessMode(mode);
        setWarehouses(warehouses);
        const auto back = qScopeGuard([] {
            ReturnPageProbe::setBusinessMode(QStringLiteral("general"));
            setWarehouses(false);
        });
        const int store = warehouses ? dm().ensureMainWarehouse(nullptr) : 0;
        QVERIFY(!warehouses || store > 0);
        const int till = phTill(10000);
        QString err;
        const int shirt = dm().addItem({{QStringLiteral("name"), QStringLiteral("SHIRT")},
                                        {QStringLiteral("sale_price"), 700},
                                        {QStringLiteral("purchase_price"), 0},
                                        {QStringLiteral("min_stock"), 5},
                                        {QStringLiteral("item_type"), QStringLiteral("Product")},
                                        {QStringLiteral("is_active"), 1}},
                                       {}, &err);
        QVERIFY2(shirt > 0, qPrintable(err));
        Variant::VariantService& sizes = Variant::VariantService::instance();
        QHash<QString, int> size;
        for (const char* name : {"M", "L"}) {
            const int id = sizes.addVariant({{QStringLiteral("item_id"), shirt},
                                             {QStringLiteral("size"), QString::fromLatin1(name)},
                                             {QStringLiteral("color"), QStringLiteral("White")},
                                             {QStringLiteral("purchase_price"), 0},
                                             {QStringLiteral("sale_price"), 700}},
                                            &err);
            QVERIFY2(id > 0, qPrintable(err));
            size.insert(QString::fromLatin1(name), id);
        }
        ReportsWidget page;
        const PhShopStock before = phShopStock(page, store);
        OpeningsCheck::Watch sheet(dm().database());

        QVariantMap bought = PurchaseFixture::purchaseHeader(1600, 1600);
        bought.insert(QStringLiteral("purchase_date"), phToday());
        bought.insert(QStringLiteral("invoice_no"), QString());
        bought.insert(QStringLiteral("_cash_to_post"), 1600);
        bought.insert(QStringLiteral("_cash_account_id"), till);
        QVERIFY(!PurchaseFixture::postPurchase(bought, {phSizeLine(shirt, size.value("M"), "M", 2, 300, true),
                                                        phSizeLine(shirt, size.value("L"), "L", 2, 500, true)})
                     .isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        QVERIFY(!phSell({phSizeLine(shirt, size.value("L"), "L", 2, 700, false)}, 0, 0, till).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        QCOMPARE(dm().itemBranchPrices(shirt, -1).value(QStringLiteral("purchase_price")).toDouble(), 400.0);

        const PhShopStock now = phShopStock(page, store);
        QCOMPARE(now.sheet - before.sheet, 600.0);
        QCOMPARE(now.dashboard - before.dashboard, 600.0);
        QCOMPARE(now.summary - before.summary, 600.0);
        QCOMPARE(now.warehouse - before.warehouse, warehouses ? 600.0 : 0.0);
        QCOMPARE(now.trial - before.trial, 600.0);
        const QString m300 = ReportsTestAccess::money(page, 300);
        const QString m600 = ReportsTestAccess::money(page, 600);

        QMap<QString, QStringList> rows = phRows(page, QStringLiteral("stock_valuation"));
        QCOMPARE(rows.value(QStringLiteral("SHIRT")).mid(2, 3), (QStringList{QStringLiteral("2"), m300, m600}));
        if (warehouses) {
            rows = phRows(page, QStringLiteral("wh_all_stock"));
            QCOMPARE(rows.value(QStringLiteral("SHIRT")).mid(3, 3), (QStringList{QStringLiteral("2"), m300, m600}));
            double held = 0;
            StockPageReads::StockQuery query;
            query.search = QStringLiteral("SHIRT");
            for (const QVariantMap& r : StockPageReads::warehouseStock(query, -1, 0))
                held += r.value(QStringLiteral("stock_value")).toDouble();
            QCOMPARE(held, 600.0);
            const QList<QVariantMap> spread = dm().getProductStockByWarehouse(QStringLiteral("SHIRT"), 0, false, 20, 0);
            QCOMPARE(spread.size(), 1);
            QCOMPARE(spread.first().value(QStringLiteral("purchase_price")).toDouble(), 300.0);
        } else {
            rows = phRows(page, QStringLiteral("current_stock"));
            QCOMPARE(rows.value(QStringLiteral("SHIRT")).mid(4, 3), (QStringList{QStringLiteral("2"), m300, m600}));
        }
        // Short of its minimum of 5, it is listed at what one of the two left cost.
        rows = phRows(page, QStringLiteral("low_stock"));
        QCOMPARE(rows.value(QStringLiteral("SHIRT")).value(2), QStringLiteral("2"));
        QCOMPARE(rows.value(QStringLiteral("SHIRT")).value(6), m300);

        // The companion's tables: the unit cost and the value of the row.
        MobileBridge bridge;
        const auto companionCells = [&bridge](const QString& key, int cost, int value) {
            const QVariantMap row = phCompanionRow(bridge, key, QStringLiteral("SHIRT"));
            return QStringList{row.value(QStringLiteral("cell_%1").arg(cost)).toString(),
                               row.value(QStringLiteral("cell_%1").arg(value)).toString()};
        };
        const QStringList companionValued = companionCells(QStringLiteral("stock_valuation"), 3, 4);
        QVERIFY2(companionValued.value(0).endsWith(QStringLiteral(" 300.00"))
                     && companionValued.value(1).endsWith(QStringLiteral(" 600.00")),
                 qPrintable(companionValued.join(QLatin1Char('|'))));
        if (!warehouses) {
            const QStringList companionCurrent = companionCells(QStringLiteral("current_stock"), 5, 6);
            QVERIFY2(companionCurrent.value(0).endsWith(QStringLiteral(" 300.00"))
                         && companionCurrent.value(1).endsWith(QStringLiteral(" 600.00")),
                     qPrintable(companionCurrent.join(QLatin1Char('|'))));
        }
        const QString companionShort = phCompanionRow(bridge, QStringLiteral("low_stock"), QStringLiteral("SHIRT"))
                                           .value(QStringLiteral("cell_6"))
                                           .toString();
        QVERIFY2(companionShort.endsWith(QStringLiteral(" 300.00")), qPrintable(companionShort));
        bool ranked = false;
        for (const QVariant& r : bridge.reportRows(QStringLiteral("stock"), QString(), QString(), 1000)) {
            if (r.toMap().value(QStringLiteral("item_name")).toString() != QLatin1String("SHIRT"))
                continue;
            ranked = true;
            QCOMPARE(r.toMap().value(QStringLiteral("value")).toDouble(), 600.0);
            QCOMPARE(r.toMap().value(QStringLiteral("cost_price")).toDouble(), 300.0);
        }
        QVERIFY(ranked);
        const QVariantList listed = bridge.stockReport(QStringLiteral("SHIRT"));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().toMap().value(QStringLiteral("stock_cost_value")).toDouble(), 600.0);

        StockReportWidget report;
        report.fillStockDetailPanel(shirt);
        QCOMPARE(report.findChild<QLabel*>(QStringLiteral("stockValuePurchase"))->text(), UiStyle::money(600));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
    }
};

ORVANE_TEST_MAIN(TestPaidAndHeld)
#include "tst_paidandheld.moc"
