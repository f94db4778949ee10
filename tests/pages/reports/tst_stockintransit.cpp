// Goods in transit: a transfer sent and not yet received is still the shop's stock. The
// whole shop's stock value on the opening page and the companion's home, the business
// summary, the Current Stock report (on the page and in the companion) and the balance sheet
// count it, at cost, shown as in transit; a branch's own view keeps what is in it; an earlier
// day's sheet counts what was on the way that day.

#include "reportsfixture.h"
#include "support/englishleftovers.h"
#include "support/testmain.h"

#include "app/windowlanguage.h"
#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "sync/stocktransferservice.h"
#include "ui/languagemanager.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace ReportsFixture;

namespace {

const QString kTransitGoods = QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)");
const QString kTransit = QLatin1String(BalanceSheetReads::kInTransitLine);
const QString kTransitEquity = QStringLiteral("3.3 Opening Balance Equity (opening stock & opening balances)");
const QString kTransitCheck = QStringLiteral("Balance Check Difference (Assets \u2212 Liabilities \u2212 Equity)");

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
