// Goods in transit: a transfer sent and not yet received is still the shop's stock. The
// whole shop's stock value on the opening page and the companion's home, the business
// summary, the Current Stock and Stock Valuation reports (on the page and in the companion),
// the warehouse reports, a product's stock report, the trial balance and the balance sheet
// count it, at cost, shown as in transit; a branch's own view keeps what is in it, and its
// sheet names what the other branches sent it less what it sent them; an earlier day's sheet
// counts what was on the way that day.

#include "reportsfixture.h"
#include "support/englishleftovers.h"
#include "support/openingscheck.h"
#include "support/testmain.h"

#include "app/windowlanguage.h"
#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/accounts/accountwidget.h"
#include "pages/inventory/stockreportwidget.h"
#include "sync/stocktransferservice.h"
#include "ui/languagemanager.h"

#include <QDir>
#include <QTabWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace ReportsFixture;

namespace {

const QString kTransitGoods = QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)");
const QString kTransit = QLatin1String(BalanceSheetReads::kInTransitLine);
const QString kTransitEquity = QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)");
const QString kTransitCheck = QStringLiteral("Balance Check Difference (Assets \u2212 Liabilities \u2212 Equity)");
const QString kTransitFromBranches = QLatin1String(BalanceSheetReads::kBranchTransfersLine);

QString transitDay(int n)
{
    return QDate::currentDate().addDays(-n).toString(QStringLiteral("yyyy-MM-dd"));
}

// 0: the whole shop.
void view(int branch)
{
    BranchContext& ctx = BranchContext::instance();
    if (branch > 0) {
        ctx.setAllBranchesMode(false);
        dm().setCurrentBranchId(branch);
        ctx.setCurrentBranch(branch);
    } else {
        ctx.setAllBranchesMode(true);
    }
}

QList<QStringList> transitSheet(const QString& day)
{
    const BalanceSheetReads::Figures f =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), day);
    return BalanceSheetReads::statementRows(f, [](double v) { return reportMoney(v); });
}

QString transitAmount(const QList<QStringList>& rows, const QString& label)
{
    for (const QStringList& r : rows)
        if (r.value(0) == label)
            return r.value(1);
    return QStringLiteral("(no row)");
}

QString mobileCellOf(const QVariant& row, int c)
{
    return row.toMap().value(QStringLiteral("cell_%1").arg(c)).toString();
}

// What each reader of the stock value in the view says, as "<reader> <value>".
QStringList stockValues(MobileBridge& bridge)
{
    const QDate today = QDate::currentDate();
    QStringList out;
    out << QStringLiteral("dashboard %1").arg(DashboardReads::readPeriod(today, today).stockValue.value_or(-1));
    out << QStringLiteral("companion home %1")
               .arg(bridge.dashboardSummary(transitDay(0), transitDay(0)).value(QStringLiteral("totalStockValue")).toDouble());
    out << QStringLiteral("business summary %1")
               .arg(BusinessSummaryReads::read(dm().database(), transitDay(0), transitDay(0),
                                               BusinessSummaryReads::branchViewScope())
                        .figures.stockValue);
    QString metric;
    for (const QVariant& m : bridge.reportData(QStringLiteral("business_summary"), transitDay(0), transitDay(0))
                                 .value(QStringLiteral("metrics"))
                                 .toList())
        if (m.toMap().value(QStringLiteral("label")).toString() == QLatin1String("Stock Value"))
            metric = m.toMap().value(QStringLiteral("value")).toString();
    out << QStringLiteral("companion summary %1").arg(metric);
    return out;
}

QStringList expectedValues(double value)
{
    const QString sign = dm().currencySymbol();
    const QString text = QLocale(QLocale::English).toString(value, 'f', 2);
    return {QStringLiteral("dashboard %1").arg(value), QStringLiteral("companion home %1").arg(value),
            QStringLiteral("business summary %1").arg(value),
            QStringLiteral("companion summary %1").arg(sign.isEmpty() ? text : sign + QLatin1Char(' ') + text)};
}

} // namespace

class TestStockInTransit : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_main = 0;
    int m_north = 0;
    int m_fan = 0;
    int m_bulb = 0;

    QString send(double qty)
    {
        view(m_main);
        StockTransferService& transfers = StockTransferService::instance();
        QString err;
        const QString number = transfers.createTransfer(
            m_main, m_north, 0, 0,
            {{{QStringLiteral("item_id"), m_fan}, {QStringLiteral("qty"), qty}, {QStringLiteral("unit_cost"), 1200}}},
            QString(), &err);
        if (number.isEmpty() || !transfers.dispatch(number, QStringLiteral("User")))
            qWarning() << "transfer:" << err << transfers.lastError();
        return number;
    }

    bool receive(const QString& number, double good, double short_ = 0)
    {
        view(m_north);
        StockTransferService& transfers = StockTransferService::instance();
        const bool ok = transfers.receive(number,
                                          {{{QStringLiteral("item_id"), m_fan},
                                            {QStringLiteral("received_qty"), good},
                                            {QStringLiteral("damaged_qty"), 0},
                                            {QStringLiteral("shortage_qty"), short_}}},
                                          QStringLiteral("User"));
        if (!ok)
            qWarning() << "receive:" << transfers.lastError();
        return ok;
    }

    // The Current Stock report of the view on the page: its rows and its totals row.
    void currentStockOnThePage(QList<QStringList>* rows, QStringList* totals)
    {
        ReportsWidget page;
        ReportsTestAccess::showDays(page, QStringLiteral("current_stock"), QDate::currentDate(), QDate::currentDate());
        QList<QStringList> totalRows;
        QStringList labels;
        ReportsTestAccess::readPages(page, QStringLiteral("current_stock"), rows, &totalRows, &labels);
        QVERIFY(!totalRows.isEmpty());
        *totals = totalRows.constLast();
    }

    // A table report of the view on the page, read whole: its rows and its totals row.
    void reportOnThePage(const QString& key, QList<QStringList>* rows, QStringList* totals)
    {
        ReportsWidget page;
        ReportsTestAccess::showDays(page, key, QDate::currentDate(), QDate::currentDate());
        QList<QStringList> totalRows;
        QStringList labels;
        ReportsTestAccess::readPages(page, key, rows, &totalRows, &labels);
        if (!totalRows.isEmpty())
            *totals = totalRows.constLast();
    }

    // The rows of a report of the companion, each cell as it gives it.
    static QList<QStringList> companionRows(MobileBridge& bridge, const QString& key)
    {
        QList<QStringList> out;
        for (const QVariant& row : bridge.reportData(key, transitDay(0), transitDay(0)).value(QStringLiteral("rows")).toList()) {
            QStringList cells;
            for (int c = 0; c < row.toMap().value(QStringLiteral("_columnCount")).toInt(); ++c)
                cells << mobileCellOf(row, c);
            out << cells;
        }
        return out;
    }

    // The figure of a money text of the companion, whatever its sign and separators.
    static double companionAmount(const QString& text)
    {
        QString digits;
        for (const QChar c : text)
            if (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-'))
                digits += c;
        return digits.toDouble();
    }

    static QList<QStringList> rowsNamed(const QList<QStringList>& rows, int column, const QString& name)
    {
        QList<QStringList> out;
        for (const QStringList& r : rows)
            if (r.value(column) == name)
                out << r;
        return out;
    }

    // Fans sell at 1,500 and bulbs at 120 wherever they are kept.
    void salePrices()
    {
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=CASE WHEN item_id=? THEN 1500 ELSE 120 END"),
                     {m_fan}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET sale_price=CASE WHEN id=? THEN 1500 ELSE 120 END"), {m_fan}));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    void init()
    {
        resetWithoutTrading(m_session);
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_transfer_lines")));
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_transfers")));
        setWarehouses(false);
        m_main = m_session.biz.mainBranch;
        m_north = m_session.biz.secondBranch;
        // 10 fans at 1,200 in the main branch, 14 bulbs at 100 in the north one, all brought
        // in three days ago: 24 units worth 13,400.
        view(m_main);
        m_fan = SaleFixture::stockedItem(QStringLiteral("Fan"), 10, {}, 1200);
        view(m_north);
        m_bulb = SaleFixture::stockedItem(QStringLiteral("Bulb"), 14, {}, 100);
        QVERIFY(m_fan > 0 && m_bulb > 0);
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=?, movement_date=NULL"),
                     {transitDay(3) + QStringLiteral(" 09:00:00")}));
        view(m_main);
    }

    void cleanup() { view(m_main); }

    // 4 fans sent north and not received: the whole shop still owns 13,400, 4,800 of it on
    // the way; the main branch's own view has its 6 fans, the north its bulbs. Received in
    // two parts, the last with one fan short, the goods leave transit.
    void sentGoodsStayInTheShopsStock()
    {
        MobileBridge bridge;
        view(0);
        QCOMPARE(stockValues(bridge), expectedValues(13400));
        QCOMPARE(transitAmount(transitSheet(transitDay(0)), kTransitEquity), reportMoney(13400));

        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {number}).toString(),
                 QStringLiteral("InTransit"));

        view(0);
        QCOMPARE(stockValues(bridge), expectedValues(13400));
        {
            const QList<QStringList> sheet = transitSheet(transitDay(0));
            QCOMPARE(transitAmount(sheet, kTransitGoods), reportMoney(7200 + 1400));
            QCOMPARE(transitAmount(sheet, kTransit), reportMoney(4800));
            QCOMPARE(transitAmount(sheet, kTransitEquity), reportMoney(13400));
            QCOMPARE(transitAmount(sheet, kTransitCheck), reportMoney(0));
        }
        // The sheet on the page and in the companion.
        {
            ReportsWidget page;
            ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), QDate::currentDate(), QDate::currentDate());
            QTRY_VERIFY(page.reportStates.contains(QStringLiteral("balance_sheet")));
            const QList<QStringList> shown = page.reportStates.value(QStringLiteral("balance_sheet")).rows;
            QCOMPARE(transitAmount(shown, kTransit), reportMoney(4800));
            QCOMPARE(transitAmount(shown, kTransitEquity), reportMoney(13400));
            QString transit;
            for (const QVariant& section :
                 bridge.reportData(QStringLiteral("balance_sheet"), transitDay(0), transitDay(0)).value(QStringLiteral("sections")).toList())
                for (const QVariant& row : section.toMap().value(QStringLiteral("rows")).toList())
                    if (mobileCellOf(row, 0) == kTransit)
                        transit = mobileCellOf(row, 1);
            QCOMPARE(transit, QStringLiteral("Tk 4800.00"));
        }
        // The Current Stock report: 20 units in the branches and 4 on the way, 24 in all.
        {
            QList<QStringList> rows;
            QStringList totals;
            currentStockOnThePage(&rows, &totals);
            QStringList onTheWay;
            for (const QStringList& r : std::as_const(rows))
                if (r.value(8) == QLatin1String("In Transit"))
                    onTheWay << r.value(0) + QLatin1Char('/') + r.value(3) + QLatin1Char('/') + r.value(4) + QLatin1Char('/')
                                    + r.value(6);
            QCOMPARE(onTheWay, QStringList{QStringLiteral("Fan/%1/%2/%3").arg(number, UiStyle::stockQty(4, QString(), 0, QString()),
                                                                             reportMoney(4800))});
            QCOMPARE(totals.value(4), UiStyle::stockQty(24, QString(), 0, QString()));
            QCOMPARE(totals.value(6), reportMoney(13400));
            double units = 0;
            QStringList companionTransit;
            for (const QVariant& row : bridge.reportData(QStringLiteral("current_stock"), transitDay(0), transitDay(0))
                                           .value(QStringLiteral("rows"))
                                           .toList()) {
                units += mobileCellOf(row, 4).toDouble();
                if (mobileCellOf(row, 8) == QLatin1String("In Transit"))
                    companionTransit << mobileCellOf(row, 0) + QLatin1Char('/') + mobileCellOf(row, 3) + QLatin1Char('/') + mobileCellOf(row, 4);
            }
            QCOMPARE(units, 24.0);
            QCOMPARE(companionTransit, QStringList{QStringLiteral("Fan/%1/4").arg(number)});
        }

        // Each branch's own view keeps what is in it.
        view(m_main);
        QCOMPARE(stockValues(bridge), expectedValues(7200));
        QCOMPARE(transitAmount(transitSheet(transitDay(0)), kTransit), QStringLiteral("(no row)"));
        {
            QList<QStringList> rows;
            QStringList totals;
            currentStockOnThePage(&rows, &totals);
            for (const QStringList& r : std::as_const(rows))
                QVERIFY2(r.value(8) != QLatin1String("In Transit"), qPrintable(r.join(QLatin1Char('|'))));
        }
        view(m_north);
        QCOMPARE(stockValues(bridge), expectedValues(1400));

        // Half arrives: 2 still on the way.
        QVERIFY(receive(number, 2));
        view(0);
        QCOMPARE(stockValues(bridge), expectedValues(13400));
        QCOMPARE(transitAmount(transitSheet(transitDay(0)), kTransit), reportMoney(2400));
        // The rest: one arrives, one is short. Nothing is on the way; the short fan is gone.
        QVERIFY(receive(number, 1, 1));
        view(0);
        QCOMPARE(stockValues(bridge), expectedValues(12200));
        const QList<QStringList> after = transitSheet(transitDay(0));
        QCOMPARE(transitAmount(after, kTransit), QStringLiteral("(no row)"));
        QCOMPARE(transitAmount(after, kTransitGoods), reportMoney(12200));
        view(m_north);
        QCOMPARE(stockValues(bridge), expectedValues(1400 + 3600));
    }

    // Four fans at 1,200 sent north, received 2 good, 1 damaged and 1 short: the two lost
    // fans are 2,400 written off on the receipt's day, a loss of the north branch. The whole
    // shop's stock is 6 fans in the main branch (7,200), 2 in the north (2,400) and the bulbs
    // (1,400): 11,000, nothing on the way; the day's profit -2,400, and the sheet's equity the
    // 13,400 of the openings. The main branch's own statement has no loss.
    void damagedAndShortUnitsAreALossOfTheirDay()
    {
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        view(m_north);
        StockTransferService& transfers = StockTransferService::instance();
        QVERIFY2(transfers.receive(number,
                                   {{{QStringLiteral("item_id"), m_fan},
                                     {QStringLiteral("received_qty"), 2},
                                     {QStringLiteral("damaged_qty"), 1},
                                     {QStringLiteral("shortage_qty"), 1}}},
                                   QStringLiteral("User")),
                 qPrintable(transfers.lastError()));

        const auto statement = [](const char* line) {
            ReportsWidget page;
            ReportsTestAccess::showDays(page, QStringLiteral("profit_loss"), QDate::currentDate(), QDate::currentDate());
            return ReportsTestAccess::statementLine(page, line);
        };
        MobileBridge bridge;
        view(0);
        QCOMPARE(stockValues(bridge), expectedValues(11000));
        QCOMPARE(statement("pl_written_off"), reportMoney(2400));
        QCOMPARE(statement("pl_net"), reportMoney(-2400));
        for (int ago : {0, 1}) {
            const QList<QStringList> sheet = transitSheet(transitDay(ago));
            QVERIFY2(transitAmount(sheet, kTransitEquity) == reportMoney(13400), qPrintable(transitAmount(sheet, kTransitEquity)));
            QCOMPARE(transitAmount(sheet, kTransitCheck), reportMoney(0));
        }
        QCOMPARE(transitAmount(transitSheet(transitDay(0)), kTransit), QStringLiteral("(no row)"));
        QCOMPARE(transitAmount(transitSheet(transitDay(0)), QStringLiteral("3.2 Retained Earnings / Net Profit (to date)")),
                 reportMoney(-2400));
        view(m_north);
        QCOMPARE(statement("pl_written_off"), reportMoney(2400));
        view(m_main);
        QCOMPARE(statement("pl_written_off"), reportMoney(0));
    }

    // The same four fans, seen from each branch: the main branch's sheet names the 4,800 it sent
    // as stock gone to another branch (its 6 fans 7,200, equity its openings of 12,000); the
    // north's names nothing until they arrive, then the 4,800 that came (2 fans in stock, 2,400
    // written off, equity its 1,400 of bulbs). The whole shop names none: the goods stayed in it.
    void eachBranchsSheetNamesWhatTheOtherSentIt()
    {
        struct Hand
        {
            int branch;
            QString goods, fromBranches, retained, equity;
        };
        const auto standsOn = [&](const QList<Hand>& views) {
            for (const Hand& h : views) {
                view(h.branch);
                const QList<QStringList> sheet = transitSheet(transitDay(0));
                const QString read = QStringList{transitAmount(sheet, kTransitGoods), transitAmount(sheet, kTransitFromBranches),
                                                 transitAmount(sheet, QStringLiteral("3.2 Retained Earnings / Net Profit (to date)")),
                                                 transitAmount(sheet, kTransitEquity), transitAmount(sheet, kTransitCheck)}
                                         .join(QLatin1Char(' '));
                const QString byHand = QStringList{h.goods, h.fromBranches, h.retained, h.equity, reportMoney(0)}.join(QLatin1Char(' '));
                QCOMPARE(read, byHand);
                // The equity is what the view brought in, on the day and the days before.
                const QStringList off =
                    OpeningsCheck::disagreements(dm().database(), QDate::currentDate().addDays(-4), QDate::currentDate());
                QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("\n"))));
            }
        };
        const QString none = QStringLiteral("(no row)");
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        standsOn({{m_main, reportMoney(7200), reportMoney(-4800), reportMoney(0), reportMoney(12000)},
                  {m_north, reportMoney(1400), none, reportMoney(0), reportMoney(1400)}});
        view(m_north);
        StockTransferService& transfers = StockTransferService::instance();
        QVERIFY2(transfers.receive(number,
                                   {{{QStringLiteral("item_id"), m_fan},
                                     {QStringLiteral("received_qty"), 2},
                                     {QStringLiteral("damaged_qty"), 1},
                                     {QStringLiteral("shortage_qty"), 1}}},
                                   QStringLiteral("User")),
                 qPrintable(transfers.lastError()));
        standsOn({{m_main, reportMoney(7200), reportMoney(-4800), reportMoney(0), reportMoney(12000)},
                  {m_north, reportMoney(1400 + 2400), reportMoney(4800), reportMoney(-2400), reportMoney(1400)},
                  {0, reportMoney(7200 + 1400 + 2400), none, reportMoney(-2400), reportMoney(13400)}});
        // Before the transfer nothing had moved between the branches.
        view(m_north);
        QCOMPARE(transitAmount(transitSheet(transitDay(4)), kTransitFromBranches), none);
    }

    // With warehouses kept, the report has a column a warehouse: the goods on the way are in
    // none of them, and in the whole shop's total.
    void inTransitBesideTheWarehouses()
    {
        setWarehouses(true);
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        view(0);
        QList<QStringList> rows;
        QStringList totals;
        currentStockOnThePage(&rows, &totals);
        QStringList onTheWay;
        for (const QStringList& r : std::as_const(rows))
            if (r.constLast() == QLatin1String("In Transit"))
                onTheWay << r.value(0) + QLatin1Char('/') + r.value(r.size() - 2);
        QCOMPARE(onTheWay, QStringList{QStringLiteral("Fan/%1").arg(UiStyle::stockQty(4, QString(), 0, QString()))});
        QCOMPARE(totals.value(totals.size() - 2), UiStyle::stockQty(24, QString(), 0, QString()));
        view(m_main);
        rows.clear();
        currentStockOnThePage(&rows, &totals);
        for (const QStringList& r : std::as_const(rows))
            QVERIFY2(r.constLast() != QLatin1String("In Transit"), qPrintable(r.join(QLatin1Char('|'))));
    }

    // The Stock Valuation, on the page and in the companion: the branches' stock product by
    // product, then one line "In Transit" for the 4 fans on the way (at the 1,200 they cost
    // and the 1,500 they sell for where they were sent from), in the totals; the main
    // branch's own report keeps its 6 fans.
    void stockValuationHasALineForTheGoodsOnTheWay()
    {
        salePrices();
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        MobileBridge bridge;

        view(0);
        {
            QList<QStringList> rows;
            QStringList totals;
            reportOnThePage(QStringLiteral("stock_valuation"), &rows, &totals);
            const QList<QStringList> line = rowsNamed(rows, 0, QStringLiteral("In Transit"));
            QCOMPARE(line.size(), 1);
            QCOMPARE(rows.constLast(), line.constFirst());
            QCOMPARE(line.constFirst().mid(1),
                     (QStringList{QString(), UiStyle::stockQty(4, QString(), 0, QString()), reportMoney(1200),
                                  reportMoney(4800), reportMoney(6000), reportMoney(1200)}));
            QCOMPARE(totals.value(2), UiStyle::stockQty(24, QString(), 0, QString()));
            QCOMPARE(totals.value(4), reportMoney(13400));
            QCOMPARE(totals.value(5), reportMoney(6 * 1500 + 14 * 120 + 6000));

            const QList<QStringList> companion = companionRows(bridge, QStringLiteral("stock_valuation"));
            const QList<QStringList> theirs = rowsNamed(companion, 0, QStringLiteral("In Transit"));
            QCOMPARE(theirs.size(), 1);
            QCOMPARE(companion.constLast(), theirs.constFirst());
            QCOMPARE(theirs.constFirst().mid(1, 2), (QStringList{QString(), QStringLiteral("4")}));
            QCOMPARE(companionAmount(theirs.constFirst().value(3)), 1200.0);
            QCOMPARE(companionAmount(theirs.constFirst().value(4)), 4800.0);
            QCOMPARE(companionAmount(theirs.constFirst().value(5)), 6000.0);
            double value = 0;
            for (const QStringList& r : companion)
                value += companionAmount(r.value(4));
            QCOMPARE(value, 13400.0);
        }

        view(m_main);
        {
            QList<QStringList> rows;
            QStringList totals;
            reportOnThePage(QStringLiteral("stock_valuation"), &rows, &totals);
            QVERIFY(rowsNamed(rows, 0, QStringLiteral("In Transit")).isEmpty());
            QCOMPARE(totals.value(4), reportMoney(7200));
            QVERIFY(rowsNamed(companionRows(bridge, QStringLiteral("stock_valuation")), 0, QStringLiteral("In Transit"))
                        .isEmpty());
        }

        // Received, the fans are in the north branch's stock and on no line of their own.
        QVERIFY(receive(number, 4));
        view(0);
        QList<QStringList> rows;
        QStringList totals;
        reportOnThePage(QStringLiteral("stock_valuation"), &rows, &totals);
        QVERIFY(rowsNamed(rows, 0, QStringLiteral("In Transit")).isEmpty());
        QCOMPARE(totals.value(4), reportMoney(13400));
    }

    // Goods of different units on the way: the line keeps their value but shows no
    // quantity or average cost (cartons are not added to pieces), nor does the total.
    void aLineOfMixedUnitsShowsNoQuantity()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Carton', 'ctn')")));
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=(SELECT id FROM units WHERE short_name='ctn') WHERE id=?"),
                     {m_fan}));
        QVERIFY(!send(4).isEmpty());
        view(m_north);
        StockTransferService& transfers = StockTransferService::instance();
        const QString bulbs = transfers.createTransfer(
            m_north, m_main, 0, 0,
            {{{QStringLiteral("item_id"), m_bulb}, {QStringLiteral("qty"), 10}, {QStringLiteral("unit_cost"), 100}}},
            QString());
        QVERIFY(!bulbs.isEmpty() && transfers.dispatch(bulbs, QStringLiteral("User")));

        view(0);
        QList<QStringList> rows;
        QStringList totals;
        reportOnThePage(QStringLiteral("stock_valuation"), &rows, &totals);
        const QList<QStringList> line = rowsNamed(rows, 0, QStringLiteral("In Transit"));
        QCOMPARE(line.size(), 1);
        QCOMPARE(line.constFirst().value(2), QString());
        QCOMPARE(line.constFirst().value(4), reportMoney(4800 + 1000));
        QCOMPARE(totals.value(2), QString());
        QCOMPARE(totals.value(4), reportMoney(13400));
        MobileBridge bridge;
        const QList<QStringList> theirs =
            rowsNamed(companionRows(bridge, QStringLiteral("stock_valuation")), 0, QStringLiteral("In Transit"));
        QCOMPARE(theirs.size(), 1);
        QCOMPARE(theirs.constFirst().value(2), QString());
        QCOMPARE(companionAmount(theirs.constFirst().value(4)), 5800.0);
    }

    // The warehouse reports: the Warehouse Stock and All Warehouse Stock reports list the
    // fans on the way under "In Transit", in their totals, and the Warehouse-wise Stock
    // Summary a line of them; a branch's own reports keep its warehouses.
    void warehouseReportsListTheGoodsOnTheWay()
    {
        setWarehouses(true);
        // The stock taken in before warehouses were kept lies in each branch's main one.
        dm().reconcileItemWarehouseBins(m_main, m_fan);
        dm().reconcileItemWarehouseBins(m_north, m_bulb);
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        struct Report
        {
            const char* key;
            int where, qty, value;
        };
        const Report reports[] = {{"wh_stock", 0, 3, 5}, {"wh_all_stock", 2, 3, 5}, {"wh_summary", 0, 3, 4}};
        for (int branch : {0, m_main}) {
            view(branch);
            for (const Report& r : reports) {
                QList<QStringList> rows;
                QStringList totals;
                reportOnThePage(QLatin1String(r.key), &rows, &totals);
                const QList<QStringList> onTheWay = rowsNamed(rows, r.where, QStringLiteral("In Transit"));
                const QByteArray at = QByteArray(r.key) + (branch ? " of the main branch" : " of the whole shop");
                if (branch) {
                    QVERIFY2(onTheWay.isEmpty(), at);
                    QVERIFY2(totals.value(r.value) == reportMoney(7200), at + ' ' + totals.value(r.value).toUtf8());
                    continue;
                }
                QVERIFY2(onTheWay.size() == 1, at);
                QVERIFY2(onTheWay.constFirst().value(r.qty) == UiStyle::qty(4),
                         at + ' ' + onTheWay.constFirst().join(QLatin1Char('|')).toUtf8());
                QVERIFY2(onTheWay.constFirst().value(r.value) == reportMoney(4800), at);
                if (r.where != 2 && QLatin1String(r.key) != QLatin1String("wh_summary"))
                    QVERIFY2(onTheWay.constFirst().value(1) == QStringLiteral("Fan"), at);
                QVERIFY2(totals.value(r.qty) == UiStyle::qty(24), at + ' ' + totals.value(r.qty).toUtf8());
                QVERIFY2(totals.value(r.value) == reportMoney(13400), at + ' ' + totals.value(r.value).toUtf8());
            }
        }
    }

    // A product's stock report on the products page: in the whole shop the fans on the way
    // are in its value at cost and at sale price, its totals and its branch-wise table (a
    // row of their own, in the total); the main branch's own cards keep its 6 fans. The
    // companion's stock list the same.
    void aProductsStockReportCountsItsGoodsOnTheWay()
    {
        salePrices();
        QVERIFY(!send(4).isEmpty());
        view(0);
        StockReportWidget report;
        report.fillStockDetailPanel(m_fan);
        const auto label = [&report](const char* name) { return report.findChild<QLabel*>(QLatin1String(name))->text(); };
        QCOMPARE(label("stockValuePurchase"), UiStyle::money(12000));
        QCOMPARE(label("stockValueSale"), UiStyle::money(15000));
        QCOMPARE(label("stockPotentialProfit"), UiStyle::money(3000));
        QVERIFY2(label("stockTotals").contains(QStringLiteral("In Transit")), qPrintable(label("stockTotals")));
        auto* branches = report.findChild<QTableWidget*>(QStringLiteral("stockBranchTable"));
        QVERIFY(branches);
        QStringList shown;
        for (int r = 0; r < branches->rowCount(); ++r)
            shown << branches->item(r, 0)->text() + QLatin1Char('/') + branches->item(r, 1)->text() + QLatin1Char('/')
                    + branches->item(r, 2)->text();
        const int rows = int(shown.size());
        QVERIFY2(rows >= 4, qPrintable(shown.join(QLatin1Char('\n'))));
        QCOMPARE(shown.value(rows - 2), QStringLiteral("In Transit/4/%1").arg(UiStyle::money(4800)));
        QCOMPARE(shown.value(rows - 1), QStringLiteral("Total/10/%1").arg(UiStyle::money(12000)));
        MobileBridge bridge;
        const auto companionFan = [&bridge]() {
            const QVariantList list = bridge.stockReport(QStringLiteral("Fan"));
            return list.size() == 1 ? list.constFirst().toMap() : QVariantMap();
        };
        QVariantMap fan = companionFan();
        QCOMPARE(fan.value(QStringLiteral("stock_cost_value")).toDouble(), 12000.0);
        QCOMPARE(fan.value(QStringLiteral("stock_sale_value")).toDouble(), 15000.0);
        QCOMPARE(fan.value(QStringLiteral("in_transit_qty")).toDouble(), 4.0);
        QCOMPARE(fan.value(QStringLiteral("in_transit_value")).toDouble(), 4800.0);

        view(m_main);
        report.fillStockDetailPanel(m_fan);
        QCOMPARE(label("stockValuePurchase"), UiStyle::money(7200));
        QCOMPARE(label("stockValueSale"), UiStyle::money(9000));
        QVERIFY2(!label("stockTotals").contains(QStringLiteral("In Transit")), qPrintable(label("stockTotals")));
        fan = companionFan();
        QCOMPARE(fan.value(QStringLiteral("stock_cost_value")).toDouble(), 7200.0);
        QVERIFY(!fan.contains(QStringLiteral("in_transit_qty")));
    }

    // The trial balance of the Accounts page: the fans on the way on a line of their own,
    // so the owner's equity still reads the 13,400 of stock the shop owns; the main
    // branch's keeps its own stock.
    void theTrialBalanceHasALineForTheGoodsOnTheWay()
    {
        QVERIFY(!send(4).isEmpty());
        const auto trial = [] {
            AccountWidget page;
            page.findChild<QTabWidget*>(QStringLiteral("accountTabs"))->setCurrentIndex(3);
            auto* table = page.findChild<QTableWidget*>(QStringLiteral("trialTable"));
            QStringList lines;
            for (int r = 0; table && r < table->rowCount(); ++r) {
                const QTableWidgetItem* debit = table->item(r, 3);
                const QTableWidgetItem* credit = table->item(r, 4);
                lines << table->item(r, 1)->text() + QLatin1Char(' ')
                        + QString::number(debit ? debit->data(AccountTableKit::kAmountRole).toDouble() : 0) + QLatin1Char('/')
                        + QString::number(credit ? credit->data(AccountTableKit::kAmountRole).toDouble() : 0);
            }
            return lines;
        };
        view(0);
        const QStringList whole = trial();
        QVERIFY2(whole.contains(QStringLiteral("Goods in Transit 4800/0")), qPrintable(whole.join(QLatin1Char('\n'))));
        QVERIFY2(whole.contains(QStringLiteral("Owner's Equity (Net Worth \u2014 calculated) 0/13400")),
                 qPrintable(whole.join(QLatin1Char('\n'))));
        view(m_main);
        const QStringList own = trial();
        for (const QString& line : own)
            QVERIFY2(!line.startsWith(QStringLiteral("Goods in Transit")), qPrintable(own.join(QLatin1Char('\n'))));
        // In Bangla the line reads in Bengali.
        view(0);
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        const auto english = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        const QStringList bangla = trial();
        QVERIFY2(bangla.contains(QStringLiteral("\u09AA\u09A5\u09C7 \u09A5\u09BE\u0995\u09BE \u09AA\u09A3\u09CD\u09AF 4800/0")),
                 qPrintable(bangla.join(QLatin1Char('\n'))));
    }

    // Sent yesterday, received today: yesterday's sheet has the fans on the way, the day
    // before has them in the main branch, today's in the north one; the equity is the
    // opening stock on every day.
    void anEarlierSheetCountsWhatWasOnTheWayThatDay()
    {
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=? WHERE note=?"),
                     {transitDay(1) + QStringLiteral(" 15:00:00"), QStringLiteral("Transfer OUT ") + number}));
        QVERIFY(exec(QStringLiteral("UPDATE stock_transfers SET dispatched_at=? WHERE transfer_no=?"),
                     {transitDay(1) + QStringLiteral(" 15:00:00"), number}));
        QVERIFY(receive(number, 4));

        view(0);
        struct Day
        {
            int ago;
            double goods, transit;
        };
        for (const Day& d : {Day{2, 13400, 0}, Day{1, 8600, 4800}, Day{0, 13400, 0}}) {
            const QList<QStringList> sheet = transitSheet(transitDay(d.ago));
            const QByteArray at = "T-" + QByteArray::number(d.ago);
            QVERIFY2(transitAmount(sheet, kTransitGoods) == reportMoney(d.goods), at + " goods " + transitAmount(sheet, kTransitGoods).toUtf8());
            QVERIFY2(transitAmount(sheet, kTransit) == (d.transit > 0 ? reportMoney(d.transit) : QStringLiteral("(no row)")),
                     at + " transit " + transitAmount(sheet, kTransit).toUtf8());
            QVERIFY2(transitAmount(sheet, kTransitEquity) == reportMoney(13400), at + " equity " + transitAmount(sheet, kTransitEquity).toUtf8());
        }
        // The page names the line among those read at today's cost.
        ReportsWidget page;
        const QDate yesterday = QDate::currentDate().addDays(-1);
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), yesterday, yesterday);
        QTRY_VERIFY(page.reportStates.contains(QStringLiteral("balance_sheet")));
        QVERIFY(page.balanceSheetTodayOnly.contains(kTransit));
    }

    // Yesterday's sheet on the Reports page, in English and in Bangla, with the fans then on
    // the way: the day it stands on and the line of the goods in transit read in the page's
    // language, no English left on the statement. With ORVANE_SCREEN_SHOTS naming a folder,
    // the page is pictured there at 1280 x 720.
    void earlierSheetInEitherLanguage_data()
    {
        QTest::addColumn<bool>("bengali");
        QTest::newRow("English") << false;
        QTest::newRow("Bangla") << true;
    }

    void earlierSheetInEitherLanguage()
    {
        QFETCH(bool, bengali);
        const QString number = send(4);
        QVERIFY(!number.isEmpty());
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=? WHERE note=?"),
                     {transitDay(1) + QStringLiteral(" 15:00:00"), QStringLiteral("Transfer OUT ") + number}));
        QVERIFY(receive(number, 4));
        view(0);

        LanguageManager language;
        language.setLanguage(bengali ? QStringLiteral("bn") : QStringLiteral("en"));
        const auto english = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        ReportsWidget page;
        page.resize(1280, 720);
        page.show();
        // The window's pass over the page as it first shows, then over what the statement drew.
        WindowLanguage window(&page);
        window.setBengali(bengali);
        window.tree(&page);
        const QDate yesterday = QDate::currentDate().addDays(-1);
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), yesterday.addDays(-6), yesterday);
        QTreeWidgetItem* item = reportItem(page.navTree, QStringLiteral("balance_sheet"));
        QVERIFY(item);
        page.navTree->setCurrentItem(item);
        page.onTreeItemClicked(item, 0);
        QTRY_VERIFY(!page.isBusy());
        QTRY_VERIFY(page.findChild<QLabel*>(QStringLiteral("balanceSheetAsOf")));
        window.tree(&page);
        QCoreApplication::processEvents();

        QWidget* sheet = page.balanceSheetLayout->parentWidget();
        const QStringList shown = [&] {
            QStringList texts;
            for (const auto& [where, text] : EnglishLeftovers::shownTexts(sheet))
                texts << text;
            return texts;
        }();
        const QString line = bengali ? window.bengali(kTransit) : kTransit;
        if (bengali)
            QVERIFY(line != kTransit);
        QVERIFY2(shown.contains(line), qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY2(shown.contains(reportMoney(4800)) || shown.contains(window.translate(reportMoney(4800))),
                 qPrintable(shown.join(QLatin1Char('\n'))));
        const QString asOf = page.findChild<QLabel*>(QStringLiteral("balanceSheetAsOf"))->text();
        QVERIFY2(asOf.contains(LanguageManager::dayText(yesterday)), qPrintable(asOf));
        if (bengali) {
            const EnglishLeftovers check([&window](const QString& text) { return window.translate(text); });
            const QStringList left = check.problems(sheet);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        }
        const QString folder = qEnvironmentVariable("ORVANE_SCREEN_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString tag = bengali ? QStringLiteral("bn") : QStringLiteral("en");
            QVERIFY(page.grab().save(QDir(folder).filePath(QStringLiteral("sheet-earlier-day-%1.png").arg(tag))));
            // And the other side, scrolled down to the equity.
            QScrollArea* area = nullptr;
            for (QWidget* w = sheet; w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea*>(w);
            QVERIFY(area);
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            QVERIFY(page.grab().save(QDir(folder).filePath(QStringLiteral("sheet-earlier-day-equity-%1.png").arg(tag))));
        }
    }
};

ORVANE_TEST_MAIN(TestStockInTransit)
#include "tst_stockintransit.moc"
