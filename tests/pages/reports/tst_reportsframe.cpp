// The Reports page's frame: every report key with its page, the choice of a report, the
// groups each business mode shows, the warehouse reports, the profit right, the quick
// periods and the employee filter.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// The iterator walks groups and leaves in display order, hidden rows included. Group rows carry
// the word "category" where a report row carries its key, so they are left out. A key found twice
// is kept twice, which lets the caller tell a duplicate by comparing the list with a set.
QStringList treeKeys(QTreeWidget* tree)
{
    QStringList keys;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QString key = (*it)->data(0, Qt::UserRole).toString();
        if (key != QLatin1String("category"))
            keys.append(key);
    }
    return keys;
}

// A group's marker sits one role above the report key, since the key's own role holds "category"
// for groups. The search covers top-level rows and gives null when no group carries the marker.
QTreeWidgetItem* groupItem(QTreeWidget* tree, const QString& marker)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole + 1).toString() == marker)
            return tree->topLevelItem(i);
    return nullptr;
}

// Each column needs a header item of its own: horizontalHeaderItem gives null for a column that
// was never named.
QStringList headersOf(const QTableWidget* t)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out.append(t->horizontalHeaderItem(c)->text());
    return out;
}

} // namespace

// Each test makes its own ReportsWidget on the one shared session and reads the widget's members
// directly. The page is driven in two ways: click() chooses a report as a user would, and
// refreshData() applies the business mode, the warehouse switch and the employee list to a page
// already made. The page is never shown on screen, so visibility is asked through isHidden() or
// isVisibleTo().
class TestReportsFrame : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    // Setting the current item does not send itemClicked, so the slot is called by hand after it.
    // QVERIFY2 returns from this helper when the key has no row; the failure is recorded, but the
    // calling test runs on.
    void click(ReportsWidget& page, const QString& key)
    {
        QTreeWidgetItem* item = reportItem(page.navTree, key);
        QVERIFY2(item, qPrintable(key));
        page.navTree->setCurrentItem(item);
        page.onTreeItemClicked(item, 0);
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before each test and before each data row. The purchase written by the employee filter
    // test, and a warehouse switch left on by a test that stopped half way, do not reach the next
    // one.
    void init()
    {
        resetAsAdmin(m_session);
        exec(QStringLiteral("DELETE FROM purchases"));
        setWarehouses(false);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Tree, page index and stack must agree on the same 111 keys. A report added to one of them
    // has to be added to the others, and the counts here raised with it.
    void everyKeyHasItsPage()
    {
        ReportsWidget page;
        const QStringList keys = treeKeys(page.navTree);
        // The list counts rows and the set counts different keys: with one key used twice the list
        // would still hold 111 and the set 110.
        QCOMPARE(keys.size(), 111);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 111);
        // Comparing whole sets catches both mistakes, a row in the tree without a page and a page
        // that no row leads to.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 QSet<QString>(page.pageIndex.keyBegin(), page.pageIndex.keyEnd()));
        QCOMPARE(page.stack->count(), 111);
        // Only the report on show has its page made with the page; the others are made when
        // first shown (or their table is asked for).
        QCOMPARE(page.tables.size(), 0);
        // The page on show has children, so it was built, although no table is registered yet: the
        // business summary has none.
        QCOMPARE(page.stack->currentWidget()->findChildren<QWidget*>().size() > 0, true);
        for (const QString& key : keys)
            QVERIFY2(page.ensureReportPage(key), qPrintable(key));
        // 111 reports less the six summaries named below leaves 105 tables.
        QCOMPARE(page.tables.size(), 105);
        // Summary pages without a table of their own; three summaries keep one.
        for (const char* key : {"business_summary", "sales_summary", "purchase_summary", "profit_loss",
                                "payment_summary", "rma_report"})
            QVERIFY2(!page.tables.contains(QLatin1String(key)), key);
        for (const char* key : {"expense_summary", "balance_sheet", "cash_report"})
            QVERIFY2(page.tables.contains(QLatin1String(key)), key);
        // The tests of the fallback compare the stack's index with 0 and rest on the summary
        // having that place.
        QCOMPARE(page.pageIndex.value(QStringLiteral("business_summary")), 0);
        QCOMPARE(page.navTree->topLevelItemCount(), 16);
        // The tables are in the map now because the loop above built every page; before that,
        // value() would give null.
        QCOMPARE(headersOf(page.tables.value(QStringLiteral("variant_sales"))),
                 (QStringList{"Date", "Invoice", "Product", "Size", "Colour", "Qty", "Unit Price", "Line Total"}));
        QCOMPARE(headersOf(page.tables.value(QStringLiteral("mfg_daily_report"))).size(), 12);
        QCOMPARE(headersOf(page.tables.value(QStringLiteral("ph_reorder"))).last(), QStringLiteral("Col12"));
        // This is the pager's text before the report has run. A run that finds nothing changes it
        // to "No rows for this period".
        QCOMPARE(page.pageLabels.value(QStringLiteral("wh_serial"))->text(), QStringLiteral("Page 1 of 1"));
    }

    // Building the page reads nothing: the show refreshes it, once.
    void startsOnTheBusinessSummary()
    {
        ReportsWidget page;
        QCOMPARE(page.currentKey(), QStringLiteral("business_summary"));
        QCOMPARE(page.pageTitleLabel->text(), QStringLiteral("Business Summary"));
        QCOMPARE(page.pageSubtitleLabel->text(), QStringLiteral("Overview of your business performance"));
        QCOMPARE(page.navTree->currentItem()->text(0), QStringLiteral("Business Summary"));
        QCOMPARE(page.quickDateCombo->currentText(), QStringLiteral("Custom"));
        QCOMPARE(page.comboEmployee->currentText(), QStringLiteral("All Employees"));
        // addMonths keeps to the end of a shorter month, so on 31 March the default range starts
        // on the last day of February.
        QCOMPARE(page.dateFrom->date(), QDate::currentDate().addMonths(-1));
        QCOMPARE(page.dateTo->date(), QDate::currentDate());
        // One entry, "All Employees": the names are read by refreshData, not while the page is
        // made.
        QCOMPARE(page.comboEmployee->count(), 1);
        // The dash stands for a figure not read yet. After the refresh the same label shows a zero
        // amount, so the two cases can be told apart.
        QCOMPARE(page.bsTotalSales->text(), QStringLiteral("—"));
        // The spy is attached before the refresh, so that no signal can be missed and a count of 1
        // means the work ended once.
        QSignalSpy done(&page, &ReportsWidget::backgroundWorkDone);
        page.refreshData();
        // The heading changes at once, inside refreshData, while the figures are still to come.
        QVERIFY(page.pageSubtitleLabel->text().startsWith(QStringLiteral("Business Summary     |     ")));
        // QTRY_COMPARE keeps the event loop turning while it waits, which lets the finished work
        // hand its result to the page.
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(page.bsTotalSales->text(), UiStyle::moneyOrZero(0, 2));
    }

    // A table page that no report block runs says the report failed; it never passes for a
    // report with no rows.
    void aTablePageNoBlockRunsSaysItFailed()
    {
        ReportsWidget page;
        const QString key = QStringLiteral("no_block_runs_this");
        // createTablePage registers the table and its labels under the key, which is how the
        // lookups below find them. The stack takes ownership of the page.
        page.stack->addWidget(page.createTablePage(QStringLiteral("Orphan"), {QStringLiteral("A")}, key));
        // Three rows stand in for an older result; the count of 0 at the end shows that a failure
        // clears them.
        page.tables.value(key)->setRowCount(3);
        page.refreshTableReport(key);
        // isHidden() asks for the label's own flag. isVisible() would be false here in any case,
        // as the page itself is not on screen.
        QVERIFY(!page.failedLabels.value(key)->isHidden());
        QCOMPARE(page.failedLabels.value(key)->text(),
                 QStringLiteral("This report could not be run: no report reads this page."));
        QCOMPARE(page.pageLabels.value(key)->text(), QStringLiteral("Report failed"));
        QCOMPARE(page.tables.value(key)->rowCount(), 0);
    }

    // In Bangla the heading's days carry their months' Bengali names, and its words are
    // Bengali too; the digits stay as every figure shows them.
    void theHeadingsDaysFollowTheLanguage()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        // The guard removes the setting even when a check below returns early, so the English
        // texts other tests compare do not depend on how this one ends.
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        ReportsWidget page;
        page.dateFrom->setDate(QDate(2026, 3, 1));
        page.dateTo->setDate(QDate(2026, 12, 31));
        click(page, QStringLiteral("wh_transfer"));
        // The end of the heading is compared, so the group and report names in front of the range
        // are free to change.
        QVERIFY2(page.pageSubtitleLabel->text().endsWith(QStringLiteral("|     01 মার্চ 2026 – 31 ডিসেম্বর 2026")),
                 qPrintable(page.pageSubtitleLabel->text()));
        // A balance sheet is drawn up as on one day: the end of the range is shown and 1 March is
        // left out.
        click(page, QStringLiteral("balance_sheet"));
        QVERIFY2(page.pageSubtitleLabel->text().endsWith(QStringLiteral("|     31 ডিসেম্বর 2026 তারিখ অনুযায়ী")),
                 qPrintable(page.pageSubtitleLabel->text()));
        click(page, QStringLiteral("stock_expiry"));
        QVERIFY2(page.pageSubtitleLabel->text().contains(QStringLiteral("(তারিখের সীমা প্রযোজ্য নয়)")),
                 qPrintable(page.pageSubtitleLabel->text()));
        // The work started by the clicks must end before the page is destroyed and the language
        // goes back.
        QTRY_VERIFY(!page.isBusy());
    }

    // Key, title, stack index and heading follow a click at once; the rows arrive later from
    // background work. Checks of the pager and the failure label therefore wait for isBusy() to
    // clear, and checks of the heading do not.
    void aClickSwitchesPageAndTitle()
    {
        ReportsWidget page;
        page.dateFrom->setDate(QDate(2026, 3, 1));
        page.dateTo->setDate(QDate(2026, 3, 31));
        click(page, QStringLiteral("wh_transfer"));
        QCOMPARE(page.currentKey(), QStringLiteral("wh_transfer"));
        QCOMPARE(page.pageTitleLabel->text(), QStringLiteral("Stock Transfer Report"));
        QCOMPARE(page.stack->currentIndex(), page.pageIndex.value(QStringLiteral("wh_transfer")));
        // The heading is the group, the report's name and the range, in that order.
        QCOMPARE(page.pageSubtitleLabel->text(),
                 QStringLiteral("Stock  •  Stock Transfer Report     |     01 Mar 2026 – 31 Mar 2026"));
        QTRY_VERIFY(!page.isBusy());
        // isVisibleTo(&page) answers as if the page were on screen. It is a fair question only for
        // the report on show, since the stack hides its other pages.
        QVERIFY(!page.failedLabels.value(QStringLiteral("wh_transfer"))->isVisibleTo(&page));
        QCOMPARE(page.pageLabels.value(QStringLiteral("wh_transfer"))->text(), QStringLiteral("No rows for this period"));

        // The two "Expiry Report" items are two reports.
        click(page, QStringLiteral("ph_expiry"));
        // Both items have the same title, so the index of the stack, looked up by key, is what
        // tells them apart.
        QCOMPARE(page.stack->currentIndex(), page.pageIndex.value(QStringLiteral("ph_expiry")));
        // The pharmacy's one runs through the pharmacy's own reports, not the stock block.
        QTRY_VERIFY(!page.isBusy());
        QVERIFY(!page.failedLabels.value(QStringLiteral("ph_expiry"))->isVisibleTo(&page));
        // Rows or no rows are both accepted; a failed run is not.
        QVERIFY(page.pageLabels.value(QStringLiteral("ph_expiry"))->text() != QStringLiteral("Report failed"));
        QVERIFY(page.pageSubtitleLabel->text().startsWith(QStringLiteral("Pharmacy  •  Expiry Report")));
        click(page, QStringLiteral("stock_expiry"));
        QVERIFY(page.pageSubtitleLabel->text().contains(QStringLiteral("(date range not applied)")));

        // A group row is not a report.
        QTreeWidgetItem* group = groupItem(page.navTree, QStringLiteral("repair_group"));
        page.onTreeItemClicked(group, 0);
        QCOMPARE(page.currentKey(), QStringLiteral("stock_expiry"));
        QCOMPARE(page.stack->currentIndex(), page.pageIndex.value(QStringLiteral("stock_expiry")));

        click(page, QStringLiteral("balance_sheet"));
        // The "to" date set at the start is the day of the balance sheet.
        QCOMPARE(page.pageSubtitleLabel->text(), QStringLiteral("Balance Sheet  •  Balance Sheet     |     As on 31 Mar 2026"));
    }

    // Each row lists what must be visible; whatever is missing from the list must be hidden.
    // Pharmacy, for example, names one group, so the profit group and the stock expiry report have
    // to disappear. A new marked group needs a place in these lists and in the loop of the test.
    void businessModesHideGroups_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("shown"); // of the six marked groups, and "stock_expiry"
        QTest::newRow("general") << "General"
                                 << QStringList{"repair_group", "manufacturing_group", "profit_loss_group", "stock_expiry"};
        QTest::newRow("pharmacy") << "Pharmacy" << QStringList{"pharmacy_group"};
        QTest::newRow("hybrid") << "Hybrid"
                                << QStringList{"pharmacy_group", "repair_group", "manufacturing_group", "profit_loss_group"};
        QTest::newRow("footwear") << "Footwear" << QStringList{"apparel_group", "profit_loss_group", "stock_expiry"};
        QTest::newRow("clothing") << "Clothing" << QStringList{"apparel_group", "profit_loss_group", "stock_expiry"};
        QTest::newRow("restaurant") << "Restaurant"
                                    << QStringList{"manufacturing_group", "restaurant_group", "profit_loss_group",
                                                   "stock_expiry"};
        QTest::newRow("grocery") << "Grocery" << QStringList{"profit_loss_group", "stock_expiry"};
    }
    // The mode is set before the page is made, and refreshData applies it to the tree. isHidden()
    // on a tree item reads that item's own flag, not its parent's.
    void businessModesHideGroups()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, shown);
        setMode(mode);
        ReportsWidget page;
        page.refreshData();
        for (const char* marker : {"pharmacy_group", "repair_group", "manufacturing_group", "apparel_group",
                                   "restaurant_group", "profit_loss_group"}) {
            QTreeWidgetItem* g = groupItem(page.navTree, QLatin1String(marker));
            QVERIFY(g);
            // An equality checks both directions: a group wrongly shown fails as surely as one
            // wrongly hidden.
            QCOMPARE(!g->isHidden(), shown.contains(QLatin1String(marker)));
        }
        // This is a single report hidden on its own, so it is looked up by key instead of by group
        // marker. The modes that show the pharmacy group, Pharmacy and Hybrid, are the ones that
        // hide it.
        QCOMPARE(!reportItem(page.navTree, QStringLiteral("stock_expiry"))->isHidden(),
                 shown.contains(QStringLiteral("stock_expiry")));
        // Groups without a marker are always there.
        QVERIFY(!reportItem(page.navTree, QStringLiteral("sales_report"))->parent()->isHidden());
    }

    // The report on show falls back to the business summary when its group is hidden.
    void aHiddenReportFallsBackToTheSummary()
    {
        setMode(QStringLiteral("General"));
        ReportsWidget page;
        page.refreshData();
        click(page, QStringLiteral("stock_expiry"));
        // The page was made under General, where stock_expiry is visible, and meets the new mode
        // at the next refresh. The title, the selected row and the stack must all move together.
        setMode(QStringLiteral("Pharmacy"));
        page.refreshData();
        QCOMPARE(page.currentKey(), QStringLiteral("business_summary"));
        QCOMPARE(page.pageTitleLabel->text(), QStringLiteral("Business Summary"));
        QCOMPARE(page.navTree->currentItem()->text(0), QStringLiteral("Business Summary"));
        QCOMPARE(page.stack->currentIndex(), 0);
    }

    // The eight wh_ reports follow the warehouse switch, not the business mode. General is set
    // first so that the mode has no part in the result.
    void warehouseReportsFollowWarehouses()
    {
        setMode(QStringLiteral("General"));
        setWarehouses(true);
        ReportsWidget page;
        page.refreshData();
        const QStringList whKeys = {"wh_stock",     "wh_summary",   "wh_all_stock", "wh_product",
                                    "wh_low_stock", "wh_out_stock", "wh_transfer",  "wh_serial"};
        for (const QString& k : whKeys)
            QVERIFY2(!reportItem(page.navTree, k)->isHidden(), qPrintable(k));
        // A warehouse report is left on show, so turning warehouses off hides the very report
        // being read.
        click(page, QStringLiteral("wh_transfer"));
        setWarehouses(false);
        page.refreshData();
        for (const QString& k : whKeys)
            QVERIFY2(reportItem(page.navTree, k)->isHidden(), qPrintable(k));
        // An ordinary stock report stays, so the switch hides single rows and not stock reports as
        // a whole.
        QVERIFY(!reportItem(page.navTree, QStringLiteral("current_stock"))->isHidden());
        QCOMPARE(page.currentKey(), QStringLiteral("business_summary"));
    }

    // The right is asked for at two moments, with different outcomes. A click without it warns and
    // keeps the report on show; a refresh without it leaves the profit report for the business
    // summary.
    void profitReportsNeedProfitView()
    {
        setMode(QStringLiteral("General"));
        ReportsWidget page;
        page.refreshData();
        click(page, QStringLiteral("sales_report"));
        // The employee changes under a page already made, so the check has to happen at the click
        // and not once in the constructor.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"), m_session.biz.mainBranch);
        // The loop below proves nothing if this role holds the right, hence the check first.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("profit.view")));
        Dialogs::ScriptedHandler dialogs;
        for (const char* key : {"profit_loss", "profit_analysis", "repair_profit", "mfg_profit_loss"}) {
            // Cleared for each key, so the count of 1 means one warning per click and not a
            // running total.
            dialogs.clear();
            click(page, QLatin1String(key));
            QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
            QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
            QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to view profit reports (profit.view)."));
            // A refused click must leave key, title and page where they were; one of them moving
            // alone would put a heading over another report's figures.
            QCOMPARE(page.currentKey(), QStringLiteral("sales_report"));
            QCOMPARE(page.pageTitleLabel->text(), QStringLiteral("Sales Report"));
            QCOMPARE(page.stack->currentIndex(), page.pageIndex.value(QStringLiteral("sales_report")));
        }

        // A profit report already on show when the right goes is not recomputed: the next
        // refresh shows the business summary instead.
        resetAsAdmin(m_session);
        click(page, QStringLiteral("repair_profit"));
        QCOMPARE(page.currentKey(), QStringLiteral("repair_profit"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"), m_session.biz.mainBranch);
        // refreshCurrent reads the report on show again, and so it must ask for the right once
        // more before it does.
        page.refreshCurrent();
        QCOMPARE(page.currentKey(), QStringLiteral("business_summary"));
        QCOMPARE(page.stack->currentIndex(), 0);
    }

    // The index is the row of the quick period list: 1 today, 2 yesterday, 3 this week, 4 this
    // month, 5 last month, 6 this year, with 0 for "Custom". Periods still running end today, not
    // on their last calendar day. Adding an entry in the middle of the list shifts these numbers.
    void quickPeriods_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("index");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate wed(2026, 3, 18);
        QTest::newRow("today") << wed << 1 << wed << wed;
        QTest::newRow("yesterday, over a month end") << QDate(2026, 3, 1) << 2 << QDate(2026, 2, 28) << QDate(2026, 2, 28);
        QTest::newRow("this week on a Wednesday") << wed << 3 << QDate(2026, 3, 16) << wed;
        QTest::newRow("this week on a Monday") << QDate(2026, 3, 16) << 3 << QDate(2026, 3, 16) << QDate(2026, 3, 16);
        // Weeks start on Monday, so a Sunday is the seventh day: 22 March less six days is 16
        // March. A week starting on Sunday would give 22 March for both ends.
        QTest::newRow("this week on a Sunday") << QDate(2026, 3, 22) << 3 << QDate(2026, 3, 16) << QDate(2026, 3, 22);
        QTest::newRow("this month") << wed << 4 << QDate(2026, 3, 1) << wed;
        // The month before January lies in the year before, so year and month have to change
        // together.
        QTest::newRow("last month in January") << QDate(2026, 1, 10) << 5 << QDate(2025, 12, 1) << QDate(2025, 12, 31);
        // From 31 March the month before has no day 31: the range must end on 29 February in 2028,
        // and on 28 February in the row after it.
        QTest::newRow("last month in a leap March") << QDate(2028, 3, 31) << 5 << QDate(2028, 2, 1) << QDate(2028, 2, 29);
        QTest::newRow("last month in a plain March") << QDate(2027, 3, 31) << 5 << QDate(2027, 2, 1) << QDate(2027, 2, 28);
        QTest::newRow("this year") << wed << 6 << QDate(2026, 1, 1) << wed;
    }
    void quickPeriods()
    {
        QFETCH(QDate, today);
        QFETCH(int, index);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        // The date is static and has to be set before the page is made, because the constructor
        // takes its default range from it.
        ReportsWidget::setTodayForTests(today);
        ReportsWidget page;
        QCOMPARE(page.dateTo->date(), today);
        page.quickDateCombo->setCurrentIndex(index);
        QCOMPARE(page.dateFrom->date(), from);
        QCOMPARE(page.dateTo->date(), to);
        // Choosing a period writes the new range into the heading without a click or a refresh.
        QVERIFY(page.pageSubtitleLabel->text().endsWith(to.toString(QStringLiteral("dd MMM yyyy"))));
        // "Custom" leaves both dates alone.
        page.quickDateCombo->setCurrentIndex(0);
        QCOMPARE(page.dateFrom->date(), from);
        // The static date outlives this page, so an empty date takes its place for the tests that
        // use the real day.
        ReportsWidget::setTodayForTests(QDate());
    }

    // The list gathers the creators of sales, purchases and job sheets. Names are trimmed, blank
    // ones dropped and case kept, so "Rahim" and "rahim" are two people. Sales are limited to the
    // current branch, while a job sheet of the second branch still gives its name.
    void employeeFilterListsTrimmedNamesAndRefills()
    {
        const int other = m_session.biz.secondBranch;
        const int main = m_session.biz.mainBranch;
        const auto sale = [](const QString& id, int branch, const QString& by) {
            return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, sale_date, total, paid, created_by) "
                                       "VALUES (?, ?, '2026-03-02 10:00:00', 5, 5, ?)"),
                        {id, branch, by});
        };
        // With its spaces this is a different value in the database from the next sale's "Rahim";
        // after trimming the two must make one entry.
        QVERIFY(sale(QStringLiteral("S-1"), main, QStringLiteral("  Rahim ")));
        QVERIFY(sale(QStringLiteral("S-2"), main, QStringLiteral("Rahim")));
        // Three spaces pass a test for "not empty" in SQL and become empty once trimmed, so the
        // blank has to be dropped after the trimming.
        QVERIFY(sale(QStringLiteral("S-3"), main, QStringLiteral("   ")));
        QVERIFY(sale(QStringLiteral("S-4"), main, QStringLiteral("rahim")));
        QVERIFY(sale(QStringLiteral("S-5"), other, QStringLiteral("Other Branch Cashier")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, purchase_date, total, paid, created_by) "
                                    "VALUES ('P-1', ?, '2026-03-02', 5, 5, 'Buyer')"),
                     {main}));
        QVERIFY(jobSheet(QStringLiteral("J-1"), other, QStringLiteral("Pending")));
        // The helper takes no creator, so the name is written in afterwards.
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET created_by='Tech Desk' WHERE job_id='J-1'")));

        ReportsWidget page;
        // The names are checked right after this call with no wait, so the list has to be filled
        // before refreshData returns.
        page.refreshData();
        QStringList names;
        for (int i = 0; i < page.comboEmployee->count(); ++i)
            names.append(page.comboEmployee->itemText(i));
        QCOMPARE(names.first(), QStringLiteral("All Employees"));
        QCOMPARE(names.count(QStringLiteral("Rahim")), 1);
        QVERIFY(names.contains(QStringLiteral("rahim")));
        QVERIFY(names.contains(QStringLiteral("Buyer")));
        QVERIFY(names.contains(QStringLiteral("Tech Desk")));
        QVERIFY(!names.contains(QStringLiteral("Other Branch Cashier")));
        QVERIFY(!names.contains(QString()));
        // The order ignores case: a plain comparison of characters would put "rahim" after "Tech
        // Desk". The first entry, "All Employees", is skipped.
        QCOMPARE(names.mid(1, 4), (QStringList{"Buyer", "Rahim", "rahim", "Tech Desk"}));

        // The choice stays while the list is read again with a new cashier in it.
        page.comboEmployee->setCurrentIndex(page.comboEmployee->findText(QStringLiteral("Buyer")));
        QVERIFY(sale(QStringLiteral("S-6"), main, QStringLiteral("New Cashier")));
        page.refreshData();
        // findText gives -1 for a missing name and 0 is "All Employees", so a real name must be
        // above 0.
        QVERIFY(page.comboEmployee->findText(QStringLiteral("New Cashier")) > 0);
        QCOMPARE(page.comboEmployee->currentText(), QStringLiteral("Buyer"));
        QCOMPARE(page.employeeFilter(), QStringLiteral("Buyer"));
    }

    // One index seek per name: the names never cost a pass over the documents.
    void employeeNamesAreReadOffTheIndexes_data()
    {
        // MIN over names greater than '' gives the first name; the same query with that name in
        // place of '' gives the next. A list of names can so be read in one step per name, however
        // many documents each person wrote.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("index");
        QTest::newRow("sales") << "SELECT MIN(created_by) FROM sales WHERE branch_id=1 AND created_by > ''"
                               << "idx_sales_branch_creator";
        QTest::newRow("purchases") << "SELECT MIN(created_by) FROM purchases WHERE branch_id=1 AND created_by > ''"
                                   << "idx_purchases_branch_creator";
        // Job sheets carry no branch condition, in line with the filter listing their creators
        // from both branches, so their index has to serve the name alone.
        QTest::newRow("job sheets") << "SELECT MIN(created_by) FROM jobsheets WHERE 1 AND created_by > ''"
                                    << "idx_jobsheets_creator";
    }
    void employeeNamesAreReadOffTheIndexes()
    {
        QFETCH(QString, sql);
        QFETCH(QString, index);
        QSqlQuery plan(FixtureBasics::db());
        QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        QString detail;
        // Column 3 of SQLite's EXPLAIN QUERY PLAN holds the readable description of a step.
        while (plan.next())
            detail += plan.value(3).toString();
        // "COVERING" matters: the names then come from the index itself, with no visit to the
        // table's rows.
        QVERIFY2(detail.contains(QStringLiteral("COVERING INDEX ") + index), qPrintable(detail));
    }
};

ORVANE_TEST_MAIN(TestReportsFrame)
#include "tst_reportsframe.moc"
