// Costs that leave the books, and money given back: stock written off as damaged (a
// medicine returned damaged, a unit marked damaged, a product counted off as damaged), a
// fixed asset's maintenance, a salary payment reversed with the advance its slip
// recovered, and an installment collection reversed. Each is read against hand sums in
// every reader: the desktop profit and loss and Business Summary, the companion's
// statement and summary, the balance sheet on the Reports page and in the companion (its
// opening balance equity what the openings made), and today's cash flow on the opening
// page and in the companion.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "companion/mobilebridge.h"
#include "data/assets/assetcosts.h"
#include "data/assets/assetsave.h"
#include "data/dashboard/dashboardlists.h"
#include "data/databasemanager.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrsalarysetup.h"
#include "data/money/accountchart.h"
#include "data/stock/salebatchbooking.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/reports/reportswidget.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"
#include "ui/uistyle.h"
#include "support/openingswatch.h"

#include <QLabel>
#include <QLocale>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// The ISO text serves three ways below: as the date stored on sales, adjustments and contracts, as
// the end date handed to the companion, and as the key of today's row in the Sales Trend.
QString crToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// A negative count gives a day ahead: crDaysAgo(-30) is the due date of the first installment, 30
// days from now.
QString crDaysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
}

// A till that held `opening` before the shop used the program: the only opening figure.
int crTill(double opening)
{
    // The opening is dated five days back, so a report that starts today has none of it among the
    // day's movements, while the balance sheet still holds it in its equity.
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                               0, &err);
    // The link is tried only when the account was created. A failure here warns and still returns
    // the id, so the test goes on and fails at its first comparison of cash or equity, with the
    // warning above it.
    if (id <= 0 || !dm().linkPaymentToAccount(id, opening, true, QStringLiteral("Opening Balance"),
                                              QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                              QStringLiteral("OPEN-TILL"), QString(), &err, crDaysAgo(5)))
        qWarning() << "till:" << err;
    return id;
}

// Makes one sale of today through the data layer and returns its id, or an empty string after a
// warning. The caller has to check the id; `total` is taken as given and must match the sum of the
// lines.
QString crSell(const QList<QVariantMap>& lines, double total, double paid, int till, const QString& customerId = QString())
{
    QVariantMap h = SaleFixture::header(total, customerId);
    // The time is fixed at a minute past midnight, so the sale lies on today's date at whatever
    // hour the test runs.
    h.insert(QStringLiteral("sale_date"), crToday() + QStringLiteral(" 00:01:00"));
    h.insert(QStringLiteral("paid"), paid);
    // The amount to post and the till it goes to are set together, and only for money actually
    // paid. A sale wholly on credit carries neither key.
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    QString err;
    const QString id = dm().createSale(h, lines, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

// Builds the text the companion is expected to show: the currency symbol when one is set, then the
// number with English grouping and two decimals. With the symbol "Tk", 10040 becomes "Tk
// 10,040.00" and -150 becomes "Tk -150.00".
QString crCompanionMoney(double v)
{
    const QString sign = DatabaseManager::instance().currencySymbol();
    // Amounts that would round to nothing are replaced by a plain zero, so a remainder such as
    // -0.001 reads "0.00" and not "-0.00".
    const QString number = QLocale(QLocale::English).toString(std::abs(v) < 0.005 ? 0.0 : v, 'f', 2);
    return sign.isEmpty() ? number : sign + QLatin1Char(' ') + number;
}

// The companion's balance sheet writes money differently from its metrics: the prefix is a fixed
// "Tk" and the thousands are not grouped, so 10100 is "Tk 10100.00". Comparing a sheet cell with
// crCompanionMoney would therefore fail from 1,000 upwards.
QString crSheetMoney(double v)
{
    return QStringLiteral("Tk %1").arg(QString::number(std::abs(v) < 0.005 ? 0.0 : v, 'f', 2));
}

// Turns a companion report's metric list into a lookup from label to shown value. A label the
// report does not have yields an empty string, which matches no expected amount, so a renamed
// metric fails its comparison. If a label came twice, the last one would stand.
QHash<QString, QString> crMetrics(const QVariantMap& report)
{
    QHash<QString, QString> out;
    for (const QVariant& m : report.value(QStringLiteral("metrics")).toList())
        out.insert(m.toMap().value(QStringLiteral("label")).toString(), m.toMap().value(QStringLiteral("value")).toString());
    return out;
}

// The rows of a companion report's sections: label (or first cell) to the cells after it.
QHash<QString, QStringList> crSectionRows(const QVariantMap& report, const QString& section)
{
    QHash<QString, QStringList> out;
    for (const QVariant& s : report.value(QStringLiteral("sections")).toList()) {
        // An empty section name takes the rows of all sections together, which is how the balance
        // sheet is read; the trend asks for its one section by title.
        if (!section.isEmpty() && s.toMap().value(QStringLiteral("title")).toString() != section)
            continue;
        for (const QVariant& r : s.toMap().value(QStringLiteral("rows")).toList()) {
            const QVariantMap m = r.toMap();
            QStringList cells;
            // Cells are collected from cell_1 up to the first number that is missing, so positions
            // shift by one against the report: value(3) of the result is cell_4.
            for (int c = 1; m.contains(QStringLiteral("cell_%1").arg(c)); ++c)
                cells << m.value(QStringLiteral("cell_%1").arg(c)).toString();
            // Rows are keyed by their first cell alone, so a label repeated in a later section
            // replaces the earlier one. The labels looked up in a sheet have to be unique in it.
            out.insert(m.value(QStringLiteral("cell_0")).toString(), cells);
        }
    }
    return out;
}

// Returns the second cell of the first row whose first cell is exactly `label`. A missing row
// comes back as a text naming the label, so the failed comparison says which row was not there.
QString crRow(const QList<QStringList>& rows, const QString& label)
{
    for (const QStringList& r : rows)
        if (r.value(0) == label)
            return r.value(1);
    return QStringLiteral("(no row %1)").arg(label);
}

// These labels are matched whole, numbering and brackets included, and some of them are looked up
// in both the desktop sheet and the companion's. A change of wording in either shows up as a "(no
// row ...)" failure.
const QString kCrEquity = QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)");
const QString kCrEarnings = QStringLiteral("3.2 Retained Earnings / Net Profit (to date)");
const QString kCrCash = QStringLiteral("1.1 Cash");
const QString kCrStock = QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)");
const QString kCrAdvances = QStringLiteral("1.2d Employee Salary Advances (receivable)");
const QString kCrTotalAssets = QStringLiteral("TOTAL ASSETS");

} // namespace

// Each test starts from the emptied tables of init(), books its openings and events through the
// data layer, and takes a fresh Readers snapshot after each step of interest. The expected amounts
// are worked out by hand, never taken from another reader, so two readers that agree on a wrong
// figure still fail.
class TestCostsAndReversals : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    // The profit and loss and the Business Summary of `from`..today on the desktop page and
    // in the companion, and today's balance sheet on both.
    struct Readers
    {
        // The figures are kept as the text the page shows, so the comparisons cover the formatting
        // as well as the amount. They are copies, and a snapshot taken earlier can still be
        // compared after the books have moved on.
        QString writtenOff, directCost, maintenance, opex, salary, net;
        ReportsTestAccess::SummaryCosts summary;
        QHash<QString, QString> companionPl, companionSummary, companionPayments;
        QHash<QString, QStringList> companionTrend;
        QList<QStringList> sheet;
        QHash<QString, QStringList> companionSheet;
    };
    // Collects all readers for the days from `from` to today. The page and the bridge are built
    // anew on each call, so nothing loaded before an event can be carried into the snapshot taken
    // after it.
    static Readers read(const QDate& from)
    {
        Readers r;
        ReportsWidget page;
        // One page object serves three reports in turn, so the lines of a report have to be read
        // before showDays moves the page to the next one.
        ReportsTestAccess::showDays(page, QStringLiteral("profit_loss"), from, QDate::currentDate());
        r.writtenOff = ReportsTestAccess::statementLine(page, "pl_written_off");
        r.directCost = ReportsTestAccess::statementLine(page, "pl_total_direct");
        r.maintenance = ReportsTestAccess::statementLine(page, "pl_asset_maint");
        r.opex = ReportsTestAccess::statementLine(page, "pl_opex");
        r.salary = ReportsTestAccess::statementLine(page, "pl_salary");
        r.net = ReportsTestAccess::statementLine(page, "pl_net");
        ReportsTestAccess::showDays(page, QStringLiteral("business_summary"), from, QDate::currentDate());
        r.summary = ReportsTestAccess::summaryCosts(page);
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), from, QDate::currentDate());
        r.sheet = ReportsTestAccess::sheetRows(page);
        MobileBridge bridge;
        const QString fromText = from.toString(QStringLiteral("yyyy-MM-dd"));
        r.companionPl = crMetrics(bridge.reportData(QStringLiteral("profit_loss"), fromText, crToday()));
        // This report is kept in a variable because it is read twice, once for its metrics and
        // once for its daily trend rows; both then come from the same answer.
        const QVariantMap summary = bridge.reportData(QStringLiteral("business_summary"), fromText, crToday());
        r.companionSummary = crMetrics(summary);
        r.companionTrend = crSectionRows(summary, QStringLiteral("Sales Trend"));
        r.companionPayments = crMetrics(bridge.reportData(QStringLiteral("payment_summary"), fromText, crToday()));
        r.companionSheet = crSectionRows(bridge.reportData(QStringLiteral("balance_sheet"), fromText, crToday()), QString());
        return r;
    }
    // The companion's counterpart of crRow: the first cell after the label, or a text naming the
    // label when the sheet has no such row.
    static QString companionSheet(const Readers& r, const QString& label)
    {
        return r.companionSheet.value(label).value(0, QStringLiteral("(no row %1)").arg(label));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    // QtTest runs this before every test function and again before each data row, so the
    // adjustment rows below do not add up in one set of books.
    void init()
    {
        resetWithoutTrading(m_session);
        // These tables are emptied on top of what the fixture's reset does. Rows that refer to
        // others go first, such as payroll items before payrolls, and batch movements before the
        // batches themselves.
        for (const char* table :
             {"partner_due_payments", "assets", "asset_maintenance", "asset_additional_costs",
              "asset_additional_cost_payments", "hr_payroll_items", "hr_salary_history", "hr_payroll",
              "hr_salary_advances", "hr_employee_branches", "hr_employees", "installment_payment_allocations",
              "installment_payments", "installment_schedule", "installment_audit_log", "installment_contracts",
              "sale_line_batches", "medicine_batch_movements", "batch_warehouse_stock", "medicine_batch_branch_prices",
              "medicine_batches", "stock_adjustment_lines", "stock_adjustments"}) {
            // A table name cannot be a bound parameter, so it is put into the text; the names come
            // only from the list above. The result is not looked at, so a table the database does
            // not have is passed over.
            QSqlQuery q(dm().database());
            q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
    }

    // A shop whose only opening is its till's 10,000 and ten tablets of one batch at 10
    // (100): three sold at 20, paid. One comes back damaged (20 refunded): its cost left the
    // cost of goods and it stands in no stock, so the 10 is written off on its day; then one
    // more is marked damaged, 10 more. The equity stays the 10,100 the openings made.
    void stockWrittenOffAsDamagedIsALoss()
    {
        Pharmacy::installDataLayerHooks();
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        const int till = crTill(10000);
        const int napa = stockedItem(QStringLiteral("Napa"), 10, {}, 10);
        QVERIFY(napa > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,brand_name) VALUES(?,?,'Napa')"),
                     {Pharmacy::newUuid(), napa}));
        const int shelf = dm().ensureMainWarehouse(nullptr);
        QVERIFY(shelf > 0);
        Pharmacy::StockEngine engine(dm().database());
        engine.setLegacyMovementLog(false);
        // The ten tablets stockedItem brought in are given a batch here, and they count once: the
        // equity read below is the till's 10,000 plus a single 100. The expiry two years ahead
        // keeps the batch in date whenever the test runs.
        QVERIFY2(engine.openingStock(napa, shelf, 10, 10, 20, QStringLiteral("B-NAPA"),
                                     QDate::currentDate().addYears(2).toString(Qt::ISODate)),
                 qPrintable(engine.lastError()));
        const qlonglong batch = scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no='B-NAPA'")).toLongLong();
        QVariantMap tablets = SaleFixture::line(napa, 3, 20);
        // The line names the batch it sells from, and the picked quantity equals the line's 3. The
        // batch id is used again when a tablet of it is marked damaged.
        tablets.insert(QString::fromLatin1(SaleBatchBooking::kPicksKey),
                       QVariantList{QVariantMap{{QStringLiteral("batch_id"), batch}, {QStringLiteral("qty"), 3}}});
        const QString sale = crSell({tablets}, 60, 60, till);
        QVERIFY(!sale.isEmpty());

        // Before anything is damaged: 30 earned on the three (60 for a cost of 30).
        const Readers sold = read(QDate::currentDate());
        QCOMPARE(crRow(sold.sheet, kCrEquity), reportMoney(10100));
        QCOMPARE(crRow(sold.sheet, kCrEarnings), reportMoney(30));

        QVariantMap damaged = SaleFixture::returnLine(napa, 1, 20);
        // The condition is what makes this return a loss: the customer gets the 20 back, but the
        // tablet does not rejoin the stock that can be sold.
        damaged.insert(QStringLiteral("return_condition"), QStringLiteral("Damaged"));
        const QVariantMap h{{QStringLiteral("sale_invoice"), sale},
                            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                            {QStringLiteral("total_amount"), 20},
                            {QStringLiteral("refund_amount"), 20},
                            {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                            {QStringLiteral("account_id"), till}};
        // The watch starts after the opening stock and the sale, and is handed to the check at the
        // end of the test, so it spans the return, the marking and the deletion of the return.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString back = dm().createSaleReturn(h, {damaged}, &err);
        QVERIFY2(!back.isEmpty(), qPrintable(err));
        // The return's id is the reference of its batch movement. This pins down where the tablet
        // went, before any report is asked what it was worth.
        QCOMPARE(scalar(QStringLiteral("SELECT bucket FROM medicine_batch_movements WHERE ref_id=?"), {back}).toString(),
                 QStringLiteral("damaged"));

        // Two sold for 40 at a cost of 20, the damaged one's 10 written off: 10 earned. The
        // till holds 10,040 and the seven good tablets are worth 70.
        const Readers returned = read(QDate::currentDate());
        QCOMPARE(crRow(returned.sheet, kCrEquity), reportMoney(10100));
        QCOMPARE(companionSheet(returned, kCrEquity), crSheetMoney(10100));
        QCOMPARE(sold.writtenOff, reportMoney(0));
        // `sold` was read before the return and `returned` after it, so the pair shows that the
        // return alone brought the 10 into this line.
        QCOMPARE(returned.writtenOff, reportMoney(10));
        // Two tablets sold cost 20 and the damaged one 10. The direct cost is the same 30 as
        // before the return, since the tablet's cost only moves from the cost of goods to the
        // write-off; the profit falls by the 20 refunded.
        QCOMPARE(returned.directCost, reportMoney(30));
        QCOMPARE(returned.net, reportMoney(10));
        QCOMPARE(returned.summary.productCost, reportMoney(30));
        QCOMPARE(returned.summary.netProfit, reportMoney(10));
        QCOMPARE(returned.companionPl.value(QStringLiteral("Stock Written Off (damaged)")), crCompanionMoney(10));
        QCOMPARE(returned.companionPl.value(QStringLiteral("Total Direct Cost")), crCompanionMoney(30));
        QCOMPARE(returned.companionPl.value(QStringLiteral("Net Profit")), crCompanionMoney(10));
        QCOMPARE(returned.companionSummary.value(QStringLiteral("Net Profit")), crCompanionMoney(10));
        // The fourth cell after the date is the day's net profit, so the loss has to reach the
        // trend row of the return's day as well as the totals.
        QCOMPARE(returned.companionTrend.value(crToday()).value(3), crCompanionMoney(10));
        // The cash is 10,000 + 60 - 20. With the 70 of stock it makes 10,110, which is the equity
        // of 10,100 and the 10 earned, so the sheet balances without touching the openings.
        QCOMPARE(crRow(returned.sheet, kCrCash), reportMoney(10040));
        QCOMPARE(crRow(returned.sheet, kCrStock), reportMoney(70));
        QCOMPARE(crRow(returned.sheet, kCrEarnings), reportMoney(10));

        // One more marked damaged on its shelf: 10 more written off, the stock 60.
        QVERIFY2(Pharmacy::PharmacyService::instance().markBatchDamaged(batch, shelf, 1, QStringLiteral("dropped"), &err),
                 qPrintable(err));
        const Readers marked = read(QDate::currentDate());
        QCOMPARE(crRow(marked.sheet, kCrEquity), reportMoney(10100));
        QCOMPARE(companionSheet(marked, kCrEquity), crSheetMoney(10100));
        QCOMPARE(marked.writtenOff, reportMoney(20));
        // Sales of 40 now meet 20 for the two sold and 20 written off, so nothing is earned. The
        // Gross Profit is 0 too, because the write-off is a direct cost and not an operating
        // expense.
        QCOMPARE(marked.directCost, reportMoney(40));
        QCOMPARE(marked.net, reportMoney(0));
        QCOMPARE(marked.summary.productCost, reportMoney(40));
        QCOMPARE(marked.summary.netProfit, reportMoney(0));
        QCOMPARE(marked.companionPl.value(QStringLiteral("Stock Written Off (damaged)")), crCompanionMoney(20));
        QCOMPARE(marked.companionSummary.value(QStringLiteral("Gross Profit")), crCompanionMoney(0));
        QCOMPARE(crRow(marked.sheet, kCrStock), reportMoney(60));
        QCOMPARE(crRow(marked.sheet, kCrEarnings), reportMoney(0));
        QCOMPARE(companionSheet(marked, kCrEarnings), crSheetMoney(0));

        // The return deleted, its write-off goes with it: three sold (30 earned), the marked
        // one's 10 lost, the till back to 10,060.
        QVERIFY2(dm().deleteSaleReturn(back, &err), qPrintable(err));
        const Readers undone = read(QDate::currentDate());
        QCOMPARE(crRow(undone.sheet, kCrEquity), reportMoney(10100));
        QCOMPARE(undone.writtenOff, reportMoney(10));
        // Sales are 60 again, less 30 for the three sold and 10 for the tablet marked on the
        // shelf, which leaves 20.
        QCOMPARE(undone.net, reportMoney(20));
        QCOMPARE(crRow(undone.sheet, kCrCash), reportMoney(10060));
        // Deleting the return does not move the stock value: the returned tablet was never counted
        // in it. Ten less three sold and one marked leaves six at 10.
        QCOMPARE(crRow(undone.sheet, kCrStock), reportMoney(60));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Ten fans at 50 brought in as the shop's opening stock beside the till's 10,000: two
    // counted off as damaged are 100 written off on the adjustment's day, one counted off as
    // expired 50 more; the damaged count reversed reads as never made. The equity stays the
    // 10,500 of the openings.
    void aProductCountedOffAsDamagedIsALoss()
    {
        crTill(10000);
        const int fan = stockedItem(QStringLiteral("Fan"), 10, {}, 50);
        QVERIFY(fan > 0);
        QString err;
        // Books a decrease of fans dated today and returns its number, empty on failure with the
        // cause in `err`. Both `fan` and `err` are captured by reference, so each call writes to
        // the same error text the checks print.
        const auto countOff = [&](const QString& reason, double qty) {
            return dm().createStockAdjustment({{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                               {QStringLiteral("adjustment_date"), crToday()},
                                               {QStringLiteral("reason"), reason}},
                                              {{{QStringLiteral("item_id"), fan},
                                                {QStringLiteral("qty"), qty},
                                                {QStringLiteral("unit_cost"), 50}}},
                                              &err);
        };
        // This number is kept because the count is reversed later; the expired one is only checked
        // for success and stays in the books.
        const QString damaged = countOff(QStringLiteral("Damaged"), 2);
        QVERIFY2(!damaged.isEmpty(), qPrintable(err));
        QVERIFY2(!countOff(QStringLiteral("Expired"), 1).isEmpty(), qPrintable(err));

        const Readers counted = read(QDate::currentDate());
        QCOMPARE(crRow(counted.sheet, kCrEquity), reportMoney(10500));
        QCOMPARE(companionSheet(counted, kCrEquity), crSheetMoney(10500));
        // Seven of ten fans are left, 350 at 50 each. With the till's 10,000 that is 10,350, the
        // equity of 10,500 less the 150 lost.
        QCOMPARE(crRow(counted.sheet, kCrStock), reportMoney(350));
        QCOMPARE(crRow(counted.sheet, kCrEarnings), reportMoney(-150));
        QCOMPARE(counted.writtenOff, reportMoney(150));
        QCOMPARE(counted.net, reportMoney(-150));
        // Nothing was sold, so the whole product cost of the summary is the write-off.
        QCOMPARE(counted.summary.productCost, reportMoney(150));
        QCOMPARE(counted.companionPl.value(QStringLiteral("Stock Written Off (damaged)")), crCompanionMoney(150));
        QCOMPARE(counted.companionTrend.value(crToday()).value(3), crCompanionMoney(-150));

        QVERIFY2(dm().reverseStockAdjustment(damaged, &err), qPrintable(err));
        const Readers reversed = read(QDate::currentDate());
        QCOMPARE(crRow(reversed.sheet, kCrEquity), reportMoney(10500));
        // Only the two damaged fans come back: nine at 50 are 450, and the expired one's 50 stays
        // lost.
        QCOMPARE(crRow(reversed.sheet, kCrStock), reportMoney(450));
        QCOMPARE(reversed.writtenOff, reportMoney(50));
        QCOMPARE(reversed.companionSummary.value(QStringLiteral("Net Profit")), crCompanionMoney(-50));
    }

    // A till that opened with 50,000 and ten fans at 500 brought in as opening stock: the
    // openings are 55,000. Two fans counted off for any reason are 1,000 lost on the day
    // (net -1,000); two found or given free are 1,000 gained (net +1,000); either way the
    // equity stays 55,000. Only an opening correction states stock the shop had before it
    // used the program: no profit, and the equity becomes 56,000.
    void everyAdjustmentButAnOpeningCorrectionIsALossOrAGain_data()
    {
        // The column names have to be the very names QFETCH uses in the test, and each row has to
        // supply its values in this order.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<double>("net");    // the day's profit
        QTest::addColumn<double>("equity"); // the sheet's opening balance equity
        QTest::addColumn<double>("stock");  // the fans' value
        const QString down = QStringLiteral("Stock Decrease");
        const QString up = QStringLiteral("Stock Increase");
        // A decrease takes two of ten fans, leaving eight at 500, which is 4,000. The reasons
        // differ, but the expected figures are the same for all of them.
        for (const char* reason : {"Damaged", "Expired", "Lost", "Theft", "Broken", "Internal Use", "Sample",
                                   "Physical Count Shortage", "Stock Correction", "Other"})
            QTest::newRow(reason) << down << QString::fromLatin1(reason) << -1000.0 << 55000.0 << 4000.0;
        // An increase leaves twelve fans, worth 6,000. The names carry the prefix because "Stock
        // Correction" and "Other" are reasons in both directions, and the rows would otherwise
        // share a name.
        for (const char* reason : {"Stock Found", "Physical Count Excess", "Bonus / Free Stock", "Stock Correction", "Other"})
            QTest::newRow(qPrintable(QStringLiteral("increase, %1").arg(QLatin1String(reason))))
                << up << QString::fromLatin1(reason) << 1000.0 << 55000.0 << 6000.0;
        // The stock rises to 6,000 as in the rows above, but the 1,000 goes to the equity and not
        // to the profit: 55,000 becomes 56,000 and the net stays 0.
        QTest::newRow("Opening Stock Correction") << up << QStringLiteral("Opening Stock Correction") << 0.0 << 56000.0
                                                  << 6000.0;
    }

    void everyAdjustmentButAnOpeningCorrectionIsALossOrAGain()
    {
        QFETCH(QString, type);
        QFETCH(QString, reason);
        QFETCH(double, net);
        QFETCH(double, equity);
        QFETCH(double, stock);
        crTill(50000);
        const int fan = stockedItem(QStringLiteral("Fan"), 10, {}, 500);
        QVERIFY(fan > 0);
        QString err;
        const QString number = dm().createStockAdjustment({{QStringLiteral("adj_type"), type},
                                                           {QStringLiteral("adjustment_date"), crToday()},
                                                           {QStringLiteral("reason"), reason}},
                                                          {{{QStringLiteral("item_id"), fan},
                                                            {QStringLiteral("qty"), 2},
                                                            {QStringLiteral("unit_cost"), 500}}},
                                                          &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));

        const Readers r = read(QDate::currentDate());
        QCOMPARE(r.net, reportMoney(net));
        // The written-off line carries gains too, with the sign turned: two fans lost read 1,000
        // there, and two found read -1,000.
        QCOMPARE(r.writtenOff, reportMoney(-net));
        QCOMPARE(crRow(r.sheet, kCrStock), reportMoney(stock));
        QCOMPARE(crRow(r.sheet, kCrEarnings), reportMoney(net));
        QCOMPARE(crRow(r.sheet, kCrEquity), reportMoney(equity));
        QCOMPARE(r.companionSummary.value(QStringLiteral("Net Profit")), crCompanionMoney(net));
        // Taken back, it reads as never made.
        QVERIFY2(dm().reverseStockAdjustment(number, &err), qPrintable(err));
        const Readers undone = read(QDate::currentDate());
        QCOMPARE(undone.net, reportMoney(0));
        // The openings' figure is the same for every row here, so the opening correction also has
        // to give back the 1,000 it had added to the equity.
        QCOMPARE(crRow(undone.sheet, kCrEquity), reportMoney(55000));
    }

    // A generator of 2,000 bought from a till that opened with 10,000, then maintained for
    // 1,000 paid from the till: an expense of the day on every statement, and the equity
    // the 10,000 the till opened with.
    void assetMaintenanceIsAnExpenseOfItsDay()
    {
        const int till = crTill(10000);
        AssetSave::Input asset;
        asset.name = QStringLiteral("Generator");
        asset.price = 2000;
        // Paid in full from the till, so no due is left on the asset and the total assets below
        // need no allowance for one.
        asset.paid = 2000;
        asset.accountId = till;
        const AssetSave::Outcome bought = AssetSave::save(asset);
        QVERIFY2(bought.ok, qPrintable(bought.text));
        AssetCosts::MaintenanceInput service;
        // Saving hands back the asset's code, while the maintenance wants its id, so the id is
        // looked up by that code.
        service.assetId = scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {bought.code}).toInt();
        service.cost = 1000;
        service.accountId = till;
        service.method = QStringLiteral("Cash");
        service.date = crToday();
        service.description = QStringLiteral("Engine service");
        const AssetCosts::Outcome maintained = AssetCosts::addMaintenance(service);
        QVERIFY2(maintained.ok, qPrintable(maintained.text));

        const Readers r = read(QDate::currentDate());
        QCOMPARE(crRow(r.sheet, kCrEquity), reportMoney(10000));
        QCOMPARE(companionSheet(r, kCrEquity), crSheetMoney(10000));
        QCOMPARE(r.maintenance, reportMoney(1000));
        QCOMPARE(r.opex, reportMoney(1000));
        QCOMPARE(r.net, reportMoney(-1000));
        QCOMPARE(r.summary.totalExpense, reportMoney(1000));
        QCOMPARE(r.summary.operatingExpense, reportMoney(1000));
        // The 2,000 paid for the generator appears in none of these costs: buying it turned cash
        // into an asset, and only the 1,000 of service is spent.
        QCOMPARE(r.summary.totalCost, reportMoney(1000));
        QCOMPARE(r.summary.netProfit, reportMoney(-1000));
        QCOMPARE(r.companionPl.value(QStringLiteral("Asset Maintenance")), crCompanionMoney(1000));
        QCOMPARE(r.companionPl.value(QStringLiteral("Total Operating Expense")), crCompanionMoney(1000));
        QCOMPARE(r.companionPl.value(QStringLiteral("Net Profit")), crCompanionMoney(-1000));
        QCOMPARE(r.companionSummary.value(QStringLiteral("Total Expense")), crCompanionMoney(1000));
        QCOMPARE(r.companionSummary.value(QStringLiteral("Net Profit")), crCompanionMoney(-1000));
        // All four cells of the day are compared: the two leading ones stay 0, the expense is
        // 1,000 and the profit -1,000.
        QCOMPARE(r.companionTrend.value(crToday()), (QStringList{crCompanionMoney(0), crCompanionMoney(0),
                                                                 crCompanionMoney(1000), crCompanionMoney(-1000)}));
        // The payment summary counts the service alone; the price of the generator is not an
        // expense payment.
        QCOMPARE(r.companionPayments.value(QStringLiteral("Expense Payment")), crCompanionMoney(1000));
        // The till 7,000 and the generator 2,000; 1,000 spent.
        QCOMPARE(crRow(r.sheet, kCrCash), reportMoney(7000));
        // With 7,000 in the till and 2,000 for the generator, the assets are 9,000, which is the
        // equity of 10,000 less the 1,000 spent.
        QCOMPARE(crRow(r.sheet, kCrTotalAssets), reportMoney(9000));
        QCOMPARE(crRow(r.sheet, kCrEarnings), reportMoney(-1000));

        // The days before have none of it.
        ReportsWidget page;
        // A range that ends yesterday shows that the expense follows its own date and is not
        // simply added to whatever period is asked for.
        ReportsTestAccess::showDays(page, QStringLiteral("profit_loss"), QDate::currentDate().addDays(-3),
                                    QDate::currentDate().addDays(-1));
        QCOMPARE(ReportsTestAccess::statementLine(page, "pl_asset_maint"), reportMoney(0));
    }

    // A till that opened with 30,000 pays Rahim an advance of 5,000; his salary of 25,000
    // recovers it and pays the 20,000 left from the till. The payment reversed from the
    // companion gives the 20,000 back: no salary was paid for the month, and the 5,000 is
    // owed by him again, on every reader; the equity stays 30,000.
    void aReversedSalaryPaymentOwesItsAdvanceAgain()
    {
        const int till = crTill(30000);
        HrEmployees::Terms terms;
        terms.department = QStringLiteral("Sales");
        terms.designation = QStringLiteral("Cashier");
        terms.joiningDate = QStringLiteral("2024-01-01");
        terms.salary = 25000;
        const HrEmployees::Outcome rahim = HrEmployees::create(QStringLiteral("Rahim"), QStringLiteral("01711000011"), terms);
        QVERIFY2(rahim.ok, qPrintable(rahim.text));
        HrSalaryAdvances::Input advance;
        advance.employeeId = rahim.employeeId;
        advance.employeeName = QStringLiteral("Rahim");
        advance.amount = 5000;
        // Recovery starts with the current month, so the payroll generated next already takes the
        // advance off.
        advance.startMonth = QDate::currentDate();
        advance.method = QStringLiteral("Cash");
        advance.accountId = till;
        const HrSalaryAdvances::Paid given = HrSalaryAdvances::add(advance);
        QVERIFY2(given.ok, qPrintable(given.text));
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        // Exactly one slip is expected, because init() emptied the employees and Rahim is the only
        // one added since.
        const HrPayroll::Generated run = HrPayroll::generate(month);
        QVERIFY2(run.ok && run.created == 1, qPrintable(run.text));
        const int slip = HrPayroll::slipFor(rahim.employeeId, month).value(QStringLiteral("id")).toInt();
        // The slip's net is the salary of 25,000 less the 5,000 recovered. Checking it before
        // paying separates a mistake in the slip from one in the payment.
        QCOMPARE(HrPayroll::slip(slip).value(QStringLiteral("net_salary")).toDouble(), 20000.0);
        HrPayroll::Payment pay;
        pay.slipId = slip;
        pay.accountId = till;
        pay.method = QStringLiteral("Cash");
        const HrPayroll::Paid paid = HrPayroll::pay(pay);
        QVERIFY2(paid.ok, qPrintable(paid.text));

        // The payroll is for a whole month, so the reports are read from its first day and not
        // just for today.
        const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        const Readers salaried = read(monthStart);
        // The expense is the full 25,000 although only 20,000 left the till with the payment: the
        // other 5,000 was handed over earlier as the advance. The till agrees: 30,000 - 5,000 -
        // 20,000 leaves 5,000.
        QCOMPARE(salaried.salary, reportMoney(25000));
        QCOMPARE(crRow(salaried.sheet, kCrAdvances), reportMoney(0));
        QCOMPARE(crRow(salaried.sheet, kCrCash), reportMoney(5000));
        QCOMPARE(crRow(salaried.sheet, kCrEquity), reportMoney(30000));

        MobileBridge bridge;
        QVERIFY2(bridge.reversePayrollPayment(slip), qPrintable(bridge.lastError()));
        const Readers reversed = read(monthStart);
        QCOMPARE(crRow(reversed.sheet, kCrAdvances), reportMoney(5000));
        QCOMPARE(crRow(reversed.sheet, kCrEquity), reportMoney(30000));
        QCOMPARE(reversed.salary, reportMoney(0));
        QCOMPARE(reversed.opex, reportMoney(0));
        QCOMPARE(reversed.net, reportMoney(0));
        QCOMPARE(reversed.summary.netProfit, reportMoney(0));
        QCOMPARE(reversed.companionPl.value(QStringLiteral("Salary")), crCompanionMoney(0));
        QCOMPARE(reversed.companionSummary.value(QStringLiteral("Net Profit")), crCompanionMoney(0));
        // The 20,000 comes back to the 5,000 in the till. The 25,000 of cash and the 5,000 owed by
        // Rahim make up the 30,000 of the openings, with no profit or loss between them.
        QCOMPARE(crRow(reversed.sheet, kCrCash), reportMoney(25000));
        QCOMPARE(crRow(reversed.sheet, kCrTotalAssets), reportMoney(30000));
        QCOMPARE(crRow(reversed.sheet, kCrEarnings), reportMoney(0));
        QCOMPARE(companionSheet(reversed, kCrAdvances), crSheetMoney(5000));
        QCOMPARE(companionSheet(reversed, kCrEquity), crSheetMoney(30000));
        // The advance is open again, as the salary set-up lists it.
        QCOMPARE(scalar(QStringLiteral("SELECT remaining_amount || ' ' || status FROM hr_salary_advances")).toString(),
                 QStringLiteral("5000.0 Pending"));

        // The reversed slip deleted, the advance is owed once, not twice.
        QVERIFY2(bridge.deletePayroll(slip), qPrintable(bridge.lastError()));
        const Readers deleted = read(monthStart);
        // The advance was already reopened by the reversal, so deleting the slip must not give it
        // back again; that would read 10,000 here.
        QCOMPARE(crRow(deleted.sheet, kCrAdvances), reportMoney(5000));
        QCOMPARE(crRow(deleted.sheet, kCrEquity), reportMoney(30000));
    }

    // An installment sale of today (1,200, 200 down), both installments of 530 collected and
    // the second reversed: today's Sales Due Collection is the 530 that stands, on the
    // opening page and in the companion, and nothing is left in the other movements.
    void aReversedInstallmentCollectionLeavesTheDueRow()
    {
        const int till = crTill(10000);
        const int fan = stockedItem(QStringLiteral("Fan"), 5, {}, 500);
        QVERIFY(fan > 0);
        const QString customer = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Karim")},
                                                   {QStringLiteral("phone"), QStringLiteral("01711000009")}});
        QVERIFY(!customer.isEmpty());
        QString err;
        // The terms agree with one another: 1,200 less 200 down leaves 1,000 financed, flat
        // interest of 36% a year over two months is 60, and the 1,060 owed splits into two
        // installments of 530.
        const QVariantMap terms{{QStringLiteral("customer_id"), customer},
                                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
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
                                {QStringLiteral("contract_start_date"), crToday()},
                                {QStringLiteral("first_due_date"), crDaysAgo(-30)},
                                {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                                {QStringLiteral("down_payment_account_id"), till},
                                {QStringLiteral("items_json"), QStringLiteral("[]")}};
        // Builds one row of the schedule, always 500 of principal and 30 of interest. The first
        // opens at 1,000 and closes at 500, the second opens at that 500 and closes at 0.
        const auto installment = [](int seq, const QString& due, double opening) {
            return QVariantMap{{QStringLiteral("sequence_no"), seq},         {QStringLiteral("due_date"), due},
                               {QStringLiteral("opening_principal"), opening}, {QStringLiteral("principal_due"), 500},
                               {QStringLiteral("interest_due"), 30},          {QStringLiteral("amount_due"), 530},
                               {QStringLiteral("closing_principal"), opening - 500}};
        };
        const QString contract = dm().createInstallmentContract(
            terms, {installment(1, crDaysAgo(-30), 1000), installment(2, crDaysAgo(-60), 500)}, &err);
        QVERIFY2(!contract.isEmpty(), qPrintable(err));
        // The header is built here and not through crSell, so no cash to post is given with the
        // sale. The till for the 200 down is named in the contract's terms, and the cash flow
        // below must show that 200 once.
        QVariantMap h = SaleFixture::header(1200, customer);
        h.insert(QStringLiteral("sale_date"), crToday() + QStringLiteral(" 00:01:00"));
        h.insert(QStringLiteral("paid"), 200);
        h.insert(QStringLiteral("payment_method"), QStringLiteral("Installment"));
        const QString sale = dm().createSale(h, {SaleFixture::line(fan, 1, 1200)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        // The sale and the contract are made separately and joined here. The link comes before the
        // contract is confirmed, and the confirmation before anything is collected.
        QVERIFY2(dm().linkInstallmentSale(contract, sale, &err), qPrintable(err));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(dm().confirmInstallmentContract(contract, &err), qPrintable(err));
        // Each collection hands back its own id. The second is the one reversed; both are for 530,
        // so the id and not the amount tells them apart.
        QString first, second;
        QVERIFY2(dm().collectInstallmentPayment(contract, 530, QStringLiteral("Cash"), till, QStringLiteral("INST-1"),
                                                QString(), &err, &first),
                 qPrintable(err));
        QVERIFY2(dm().collectInstallmentPayment(contract, 530, QStringLiteral("Cash"), till, QStringLiteral("INST-2"),
                                                QString(), &err, &second),
                 qPrintable(err));
        QVERIFY2(dm().reverseInstallmentPayment(second, &err), qPrintable(err));

        using namespace DashboardLists;
        const std::optional<CashFlow> flow = cashFlow(QDate::currentDate());
        QVERIFY(flow);
        QCOMPARE((*flow)[CashSalesCollection], 200.0);
        // Two collections and one reversal give 530 + 530 - 530. The reversal has to be taken off
        // in this same row: put under the other movements it would leave 1,060 here and -530
        // there, with the same net total.
        QCOMPARE((*flow)[CashSalesDueCollection], 530.0);
        QCOMPARE((*flow)[CashOtherMovement], 0.0);
        // The 200 down and the one collection that stands make 730.
        QCOMPARE(netCashFlow(*flow), 730.0);

        MobileBridge bridge;
        const QVariantList six = bridge.dashboardSummary().value(QStringLiteral("cashFlow")).toList();
        // The count is checked before at() is used, since at() must not be given an index outside
        // the list. The companion's entries are in the order of the same row constants the desktop
        // uses.
        QCOMPARE(six.size(), 6);
        QCOMPARE(six.at(CashSalesCollection).toDouble(), 200.0);
        QCOMPARE(six.at(CashSalesDueCollection).toDouble(), 530.0);

        DashboardWidget page;
        page.refresh();
        // Finds the amount label by its object name, which ends in the row's number. If there is
        // none, a text is returned in place of reading through a null pointer, and the comparison
        // fails with "(no row)".
        const auto shown = [&page](int row) {
            const QLabel* l = page.findChild<QLabel*>(QStringLiteral("dashboardCashFlow%1").arg(row));
            return l ? l->text() : QStringLiteral("(no row)");
        };
        QCOMPARE(shown(CashSalesDueCollection), UiStyle::moneyOrZero(530, 0));
        QCOMPARE(shown(CashOtherMovement), UiStyle::moneyOrZero(0, 0));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }
};

// The .moc file is included at the end because the Q_OBJECT class is declared in this source file,
// and its generated code needs the full class before it.
ORVANE_TEST_MAIN(TestCostsAndReversals)
#include "tst_costsandreversals.moc"
