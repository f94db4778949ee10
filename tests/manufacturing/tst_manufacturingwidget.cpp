/*
 * Drives the manufacturing page and its drawing helpers through Qt Test, mostly by finding widgets
 * by object name, acting on them and comparing the text that is shown. Rows go straight into the
 * tables through MfgFixture, so a test writes them before it builds the page, loads a section or
 * refreshes; the page does not notice later rows by itself. The helpers at the top turn the list,
 * its headers and its count badge into plain strings. The tables are emptied before every test,
 * and the database connection is shared by all of them. Reloads that wait for a timer or a layout
 * pass are awaited with the QTRY macros, the others are checked at once.
 */
#include "mfgfixture.h"
#include "support/heldbackgroundreads.h"
#include "support/testmain.h"

#include "data/manufacturing/mfglists.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgkit.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>

#include <memory>

namespace {

using MfgFixture::addMaterial;
using MfgFixture::addMovement;
using MfgFixture::addPurchase;
using MfgFixture::addReturn;
using MfgFixture::mainBranch;
using MfgFixture::otherBranch;

// Finds a child of the page by object name and type, at any depth. It gives null when no child has
// both, and the callers use the result unchecked, so a name passed here has to match the page
// exactly.
template <typename T>
T* mfgPart(ManufacturingWidget& page, const char* name)
{
    return page.findChild<T*>(QLatin1String(name));
}

// The badge is compared as text and not as a number, because it can read "256+" while a search is
// still being counted.
QString mfgCount(ManufacturingWidget& page)
{
    return mfgPart<QLabel>(page, "mfgCount")->text();
}

// The shown text of every cell of the list (the hidden id and the row buttons' column left
// out), a row a line.
QStringList mfgShownRows(ManufacturingWidget& page)
{
    // Goes through the view's model and not through the tables, so the result holds the rows in
    // the list's own order and only those the model has read so far: at most 256 after a first
    // load, even when the badge says 300.
    QTableView* table = mfgPart<QTableView>(page, "mfgTable");
    QAbstractItemModel* model = table->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        // Starting at 1 skips the id, so the first field of a joined line is the record's code or
        // number; the tests that cut out section 0 rely on that.
        for (int c = 1; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Actions"))
                continue;
            // The model holds raw values and the delegate turns them into shown text, such as 6.0
            // into "6.00". The cast is unchecked, so the table's delegate must be an MfgDelegate.
            // The C locale keeps the text the same on every machine.
            cells << static_cast<MfgKit::MfgDelegate*>(table->itemDelegate())
                         ->displayText(model->index(r, c).data(), QLocale::c());
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Every column title in model order, the hidden id and the "Actions" column included, unlike the
// rows above. A new or moved column therefore has to be entered in the expected lists.
QStringList mfgHeaders(ManufacturingWidget& page)
{
    QAbstractItemModel* model = mfgPart<QTableView>(page, "mfgTable")->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    return headers;
}

// Chooses a section as a mouse click would, by the key kept in the item's user data and not by its
// text or its place in the list.
void mfgClickSection(ManufacturingWidget& page, const QString& key)
{
    QListWidget* list = mfgPart<QListWidget>(page, "mfgSections");
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toString() == key) {
            // Emits the list's signal directly, so the page need not be visible and no mouse
            // position is worked out. The emission does not itself move the current row;
            // currentRowShowsItsSection covers that way in.
            QMetaObject::invokeMethod(list, "itemClicked", Q_ARG(QListWidgetItem*, list->item(row)));
            return;
        }
    }
    // Ends only this helper: the test is marked as failed, but the calling function goes on with
    // the section it had.
    QFAIL("no such section");
}

// Today in the form the purchase dates are stored in, so that a time can be appended to it.
QString mfgToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table of rows for the
// test of the same name, which then runs once for each row. A test must not count on what an
// earlier one stored.
class TstManufacturingWidget : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the tests, since none can run without the database.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before each data row as well as before each test, so purchaseSearch can insert the same
    // four purchases every time. It also makes the branches active again after listsWithoutBranch
    // has switched one off.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // Receipts of 10 at 5 and 10 at 7 and an issue of 5 at their average show stock 15, average
    // 6, value 90; more issued than received shows below zero, worth what the issue took out
    // beyond what came in; inactive materials and other branches' rows stay out.
    void rawMaterialsList()
    {
        // The lower-case name checks the sort order: ignoring case gives Button, cotton, Dye,
        // while a plain byte order would put cotton last.
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("cotton")));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 10, 0, 5));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Purchase"), 10, 0, 7));
        // The average is (10×5 + 10×7) / 20 = 6. Taking out 5 at 6 leaves 15 pieces worth 120 − 30
        // = 90, so the average stays 6.
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Production Issue"), 0, 5, 6));
        // Were this receipt of the other branch counted, the stock would show 515 and not 15.
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Purchase"), 500, 0, 1, otherBranch()));
        QVERIFY(addMaterial(QStringLiteral("RM-2"), QStringLiteral("Button"), QStringLiteral("Yes"),
                            QStringLiteral("Trims")));
        QVERIFY(addMovement(QStringLiteral("RM-2"), QStringLiteral("Purchase"), 20, 0, 4));
        // 20 received and 30 issued at 4 leave −10 pieces worth 80 − 120 = −40.
        QVERIFY(addMovement(QStringLiteral("RM-2"), QStringLiteral("Production Issue"), 0, 30, 4));
        // With no movement at all the material must still be listed, with zeros in every figure.
        QVERIFY(addMaterial(QStringLiteral("RM-3"), QStringLiteral("Dye")));
        QVERIFY(addMaterial(QStringLiteral("RM-4"), QStringLiteral("Old thread"), QStringLiteral("No")));
        QVERIFY(addMovement(QStringLiteral("RM-4"), QStringLiteral("Purchase"), 3, 0, 1));

        ManufacturingWidget page;
        QCOMPARE(page.currentSectionKey(), QStringLiteral("raw"));
        QCOMPARE(mfgHeaders(page),
                 (QStringList{"ID", "Code", "Name", "Category", "Unit", "Opening Stock", "Current Stock", "Avg Cost",
                              "Stock Value", "Active"}));
        // The id column stays in the model for the code that needs the record, so it is hidden and
        // not left out.
        QVERIFY(mfgPart<QTableView>(page, "mfgTable")->isColumnHidden(0));
        // A balance below zero has no average and is worth what was taken beyond it, as the
        // stock value card and the balance sheet count it: the rows add up to that one figure.
        QCOMPARE(mfgShownRows(page), (QStringList{"RM-2|Button|Trims|KG|0.00|-10.00|0.00|-40.00|Yes",
                                                  "RM-1|cotton|Fabric|KG|10.00|15.00|6.00|90.00|Yes",
                                                  "RM-3|Dye|Fabric|KG|0.00|0.00|0.00|0.00|Yes"}));
        QCOMPARE(mfgCount(page), QStringLiteral("3"));
        // The badges of the Active column are drawn with the rows.
        page.resize(1280, 720);
        // Rendering into a pixmap runs the delegate's painting without the window ever being
        // shown.
        QVERIFY(!page.grab().isNull());
        QCOMPARE(mfgPart<QLabel>(page, "mfgHint")->text(),
                 QStringLiteral("Raw Materials — list, current stock, average purchase price & stock value"));
    }

    // The list reads one kept row per material, never the materials' ledger history.
    void rawMaterialsListReadsKeptSums()
    {
        // The query is taken from the list code itself, with a search text, so the plan examined
        // is that of the filtered list. The fixture writes movements only to the ledger, so the
        // sums read here have to be kept in step with it elsewhere.
        const MfgLists::ListQuery query = MfgLists::rawMaterials(mainBranch(), QStringLiteral("cot"));
        QSqlQuery q(AccountsFixture::dm().database());
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.rows.sql));
        // The values are bound by position and must be added in the order the query lists them.
        for (const QVariant& v : query.rows.binds)
            q.addBindValue(v);
        QVERIFY(q.exec());
        QString plan;
        // Column 3 of SQLite's query plan holds the readable description of each step, including
        // the table and the index it uses.
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
        // Two conditions together: no step may touch the ledger, and at least one must look its
        // row up by primary key. On failure the whole plan is printed.
        QVERIFY2(!plan.contains(QLatin1String("mfg_stock_ledger")) && plan.contains(QLatin1String("PRIMARY KEY")),
                 qPrintable(plan));
    }

    // Typing reloads once the user pauses; '%' and '_' are matched as typed.
    void searchAfterAPause()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(addMaterial(QStringLiteral("RM-2"), QStringLiteral("Button"), QStringLiteral("Yes"),
                            QStringLiteral("Trims")));
        QVERIFY(addMaterial(QStringLiteral("RM-3"), QStringLiteral("Dye 100%")));
        ManufacturingWidget page;
        QLineEdit* search = mfgPart<QLineEdit>(page, "mfgSearch");
        QCOMPARE(mfgCount(page), QStringLiteral("3"));
        // Matches the category "Trims" of RM-2, which shows that the search covers the category
        // and ignores case.
        search->setText(QStringLiteral("tRIm"));
        // Still the old count: no event loop has run since the text was set, so the delayed reload
        // cannot have happened yet.
        QCOMPARE(mfgCount(page), QStringLiteral("3"));
        QTRY_COMPARE(mfgCount(page), QStringLiteral("1"));
        QCOMPARE(mfgShownRows(page).value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("RM-2"));
        search->setText(QStringLiteral("0%"));
        // Waits for the row and not for the count, because the count is 1 both before and after
        // this search; waiting for it would succeed at once on the old list.
        QTRY_COMPARE(mfgShownRows(page).value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("RM-3"));
        QCOMPARE(mfgCount(page), QStringLiteral("1"));
        // As a LIKE wildcard the underscore would match all three materials; taken as typed it
        // matches none.
        search->setText(QStringLiteral("_"));
        QTRY_COMPARE(mfgCount(page), QStringLiteral("0"));
    }

    // Each row pairs a typed text with the numbers it must find, in list order. They refer to the
    // four purchases that purchaseSearch inserts.
    void purchaseSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        // The dates are stored year first, so this text and the two after it match only when they
        // are read as a day and turned into 2025-01-15.
        QTest::newRow("day first with dashes") << "15-01-2025" << QStringList{"MPUR-2"};
        QTest::newRow("short with slashes") << "15/1/2025" << QStringList{"MPUR-2"};
        QTest::newRow("with dots") << "15.01.2025" << QStringList{"MPUR-2"};
        // 31 February cannot be read as a date, so the text is searched for literally; no stored
        // value contains it and the list is empty.
        QTest::newRow("no such day, as typed") << "31-02-2025" << QStringList{};
        // Part of a stored date is enough: both January purchases match, the one of 2024-12-30
        // does not.
        QTest::newRow("a month as stored") << "2025-01" << QStringList{"MPUR-2", "MPUR-1"};
        // MPUR-3 comes before MPUR-1 although its date is earlier, so "newest" here goes by the
        // order of entry and not by the purchase date.
        QTest::newRow("status") << "Posted" << QStringList{"MPUR-3", "MPUR-1"};
        QTest::newRow("supplier, any case") << "MILL" << QStringList{"MPUR-3", "MPUR-2"};
        QTest::newRow("number") << "PUR-3" << QStringList{"MPUR-3"};
    }

    // Number, supplier, status and date at once, newest first, in the branch only.
    void purchaseSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        QVERIFY(addPurchase(QStringLiteral("MPUR-1"), QStringLiteral("2025-01-02"), QStringLiteral("Karim Traders")));
        QVERIFY(addPurchase(QStringLiteral("MPUR-2"), QStringLiteral("2025-01-15"), QStringLiteral("Mill Co"),
                            QStringLiteral("Draft")));
        // This date carries a time of day, so both stored forms pass through the list.
        QVERIFY(addPurchase(QStringLiteral("MPUR-3"), QStringLiteral("2024-12-30 10:15"), QStringLiteral("Mill Co")));
        // Same date and supplier as MPUR-2 but in the other branch: it would turn up in several of
        // the searches if the branch were not part of the condition.
        QVERIFY(addPurchase(QStringLiteral("MPUR-9"), QStringLiteral("2025-01-15"), QStringLiteral("Mill Co"),
                            QStringLiteral("Posted"), otherBranch()));
        ManufacturingWidget page;
        mfgClickSection(page, QStringLiteral("purchase"));
        QCOMPARE(mfgHeaders(page), (QStringList{"ID", "Purchase No", "Date", "Supplier", "Net Total", "Paid", "Due",
                                                "Status", "Returned", "Actions"}));
        mfgPart<QLineEdit>(page, "mfgSearch")->setText(typed);
        // Refresh reads the list at once with the text now in the box, so the test need not wait
        // for the typing pause.
        mfgPart<QPushButton>(page, "mfgRefresh")->click();
        QCOMPARE(mfgCount(page), QString::number(found.size()));
        QStringList numbers;
        for (const QString& row : mfgShownRows(page))
            numbers << row.section(QLatin1Char('|'), 0, 0);
        QCOMPARE(numbers, found);
    }

    // The day is passed in as a value, so the expected ranges do not depend on when the test runs.
    // Both ends of a range are included.
    void datePresetRanges_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate wednesday(2025, 1, 15);
        // All Dates still succeeds and gives the current day for both ends, which leaves the two
        // date boxes with a sensible value while no filter applies.
        QTest::newRow("All Dates") << wednesday << 0 << wednesday << wednesday;
        QTest::newRow("Today") << wednesday << 1 << wednesday << wednesday;
        QTest::newRow("Yesterday") << wednesday << 2 << QDate(2025, 1, 14) << QDate(2025, 1, 14);
        // Today counts as one of the seven days: 9 to 15 January, hence six days back and not
        // seven.
        QTest::newRow("Last 7 Days from Thursday") << wednesday << 3 << QDate(2025, 1, 9) << wednesday;
        // The range ends today and not on the last day of the month; This Year does the same.
        QTest::newRow("This Month") << wednesday << 4 << QDate(2025, 1, 1) << wednesday;
        QTest::newRow("Last Month across the year") << wednesday << 5 << QDate(2024, 12, 1) << QDate(2024, 12, 31);
        // 31 March has no counterpart in February, so the range has to be built from the first of
        // the month: 1 to 29 February in 2024.
        QTest::newRow("Last Month of a leap year") << QDate(2024, 3, 31) << 5 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        QTest::newRow("This Year") << wednesday << 6 << QDate(2025, 1, 1) << wednesday;
    }

    void datePresetRanges()
    {
        QFETCH(QDate, today);
        QFETCH(int, preset);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QDate gotFrom;
        QDate gotTo;
        QVERIFY(ManufacturingWidget::datePresetRange(preset, today, &gotFrom, &gotTo));
        QCOMPARE(gotFrom, from);
        QCOMPARE(gotTo, to);
        // Index 7 is the custom entry; it has no range of its own, so the function returns false
        // and the dates the user set stay in force.
        QVERIFY(!ManufacturingWidget::datePresetRange(7, today, &gotFrom, &gotTo));
    }

    // A preset filters the purchases at once; dates moved past each other follow and make
    // the range custom; another section starts again from All Dates.
    void dateFilterOfPurchases()
    {
        const QDate today = QDate::currentDate();
        QVERIFY(addPurchase(QStringLiteral("MPUR-OLD"), QStringLiteral("2020-06-01"), QStringLiteral("Mill Co")));
        // The time of day matters here: compared as plain text, today's date followed by a time
        // sorts after the bare date, yet the purchase must fall within a range that ends today.
        QVERIFY(addPurchase(QStringLiteral("MPUR-NOW"), mfgToday() + QStringLiteral(" 09:30"), QStringLiteral("Mill Co")));
        QVERIFY(addPurchase(QStringLiteral("MPUR-EVE"), today.addDays(-1).toString(Qt::ISODate), QStringLiteral("Mill")));
        ManufacturingWidget page;
        page.setSection(QStringLiteral("purchase"));
        QWidget* dateBar = mfgPart<QWidget>(page, "mfgDateBar");
        QComboBox* preset = mfgPart<QComboBox>(page, "mfgDatePreset");
        QDateEdit* from = mfgPart<QDateEdit>(page, "mfgDateFrom");
        QDateEdit* to = mfgPart<QDateEdit>(page, "mfgDateTo");
        QVERIFY(!dateBar->isHidden());
        // Under All Dates the boxes have no effect and are disabled; choosing a preset enables
        // them.
        QVERIFY(!from->isEnabled());
        QCOMPARE(mfgCount(page), QStringLiteral("3"));

        preset->setCurrentIndex(1);
        QVERIFY(page.dateFilterActive());
        QVERIFY(from->isEnabled());
        QCOMPARE(mfgCount(page), QStringLiteral("1"));
        QCOMPARE(mfgShownRows(page).value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("MPUR-NOW"));

        // An edited date makes the range custom; a date moved past the other carries it
        // along, and the edit the user made keeps its date.
        from->setDate(today.addDays(-1));
        // Setting the date from code runs the same handler as an edit by the user, which moves the
        // preset to the custom entry.
        QCOMPARE(preset->currentIndex(), 7);
        // Yesterday to today now takes in MPUR-EVE and MPUR-NOW.
        QCOMPARE(mfgCount(page), QStringLiteral("2"));
        // The end goes to three days ago, before the start of yesterday, so the start follows it
        // there. The range is then that single day, on which nothing was bought.
        to->setDate(today.addDays(-3));
        QCOMPARE(from->date(), today.addDays(-3));
        QCOMPARE(page.dateFilterFrom(), today.addDays(-3).toString(Qt::ISODate));
        QCOMPARE(mfgCount(page), QStringLiteral("0"));
        // The same in the other direction: the start passes the end, which is carried along to
        // today, and only MPUR-NOW remains.
        from->setDate(today);
        QCOMPARE(to->date(), today);
        QCOMPARE(mfgCount(page), QStringLiteral("1"));

        // Refresh and search keep the range; another section resets it.
        page.refreshData();
        QCOMPARE(preset->currentIndex(), 7);
        mfgClickSection(page, QStringLiteral("raw"));
        QVERIFY(dateBar->isHidden());
        mfgClickSection(page, QStringLiteral("purchase"));
        // Leaving the section and coming back has dropped the custom range, so all three purchases
        // are listed again.
        QCOMPARE(preset->currentIndex(), 0);
        QVERIFY(!page.dateFilterActive());
        QCOMPARE(to->date(), today);
        QCOMPARE(mfgCount(page), QStringLiteral("3"));
    }

    // Each row gives an entry text, the section key and title it must lead to, the index of the
    // page in the stack, and whether the add button, the search box and the date bar are offered.
    // Index 0 is the list shared by most sections; finished products and reports have their own.
    void sections_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("dates");
        QTest::newRow("the page's own entry") << "Manufacturing" << "raw" << "Raw Materials" << 0 << true << true << false;
        // This text also contains "Purchase", so returns have to be recognised before purchases or
        // it would open the wrong list.
        QTest::newRow("returns before purchases") << "Purchase Return" << "return" << "Purchase Return" << 0 << true
                                                  << true << false;
        QTest::newRow("purchases") << "Purchases" << "purchase" << "Material Purchase" << 0 << true << true << true;
        QTest::newRow("bill of materials") << "BOM" << "recipe" << "Recipe" << 0 << true << true << false;
        QTest::newRow("work orders") << "Work Orders" << "production" << "Production" << 0 << true << true << true;
        QTest::newRow("finished goods") << "Finished Goods" << "finished" << "Finished Products" << 1 << false << true
                                        << false;
        QTest::newRow("reports") << "Reports" << "reports" << "Reports" << 2 << false << false << false;
        QTest::newRow("kitchen") << "Kitchen & Recipes" << "recipe" << "Recipe" << 0 << true << true << false;
    }

    // The main window's entry text picks the section; each shows its own page and controls.
    void sections()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(int, page);
        QFETCH(bool, add);
        QFETCH(bool, search);
        QFETCH(bool, dates);
        ManufacturingWidget widget;
        widget.setSection(text);
        QCOMPARE(widget.currentSectionKey(), key);
        QCOMPARE(mfgPart<QLabel>(widget, "mfgTitle")->text(), title);
        QCOMPARE(mfgPart<QStackedWidget>(widget, "mfgStack")->currentIndex(), page);
        // Asks isHidden and not isVisible, because the widget is never shown here and isVisible
        // would be false for every control.
        QCOMPARE(!mfgPart<QPushButton>(widget, "mfgAdd")->isHidden(), add);
        QCOMPARE(!mfgPart<QLineEdit>(widget, "mfgSearch")->isHidden(), search);
        QCOMPARE(!mfgPart<QWidget>(widget, "mfgDateBar")->isHidden(), dates);
    }

    // A row made current without a click (the keyboard) shows its section as well.
    void currentRowShowsItsSection()
    {
        // The return is the only row stored, so a count of 1 below can come only from the returns
        // list; the raw materials list, shown first, would give 0.
        QVERIFY(addReturn(QStringLiteral("MRET-1"), QStringLiteral("MPUR-1"), 1));
        ManufacturingWidget page;
        mfgPart<QListWidget>(page, "mfgSections")->setCurrentRow(2);
        QCOMPARE(page.currentSectionKey(), QStringLiteral("return"));
        QCOMPARE(mfgPart<QLabel>(page, "mfgTitle")->text(), QStringLiteral("Purchase Return"));
        QCOMPARE(mfgCount(page), QStringLiteral("1"));
    }

    // The date bar sits beside the search box where the header has room for both and the
    // buttons, and below them where it has not, so its dates are never cut.
    void dateBarFindsRoom()
    {
        ManufacturingWidget page;
        page.setSection(QStringLiteral("purchase"));
        QWidget* dateBar = mfgPart<QWidget>(page, "mfgDateBar");
        QLineEdit* search = mfgPart<QLineEdit>(page, "mfgSearch");
        page.resize(1900, 700);
        page.show();
        // Positions mean something only once the window is really laid out; before that the
        // widgets have no final geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Equal heights on the page mean that the two share a line. The layout settles in the
        // event loop after a resize, hence the waiting form.
        QTRY_COMPARE(dateBar->mapTo(&page, QPoint()).y(), search->mapTo(&page, QPoint()).y());
        page.resize(900, 700);
        // More than half the search box's height lower counts as a line of its own; a few pixels
        // of difference in alignment would not.
        QTRY_VERIFY(dateBar->mapTo(&page, QPoint()).y() > search->mapTo(&page, QPoint()).y() + search->height() / 2);
        QVERIFY(dateBar->width() >= dateBar->sizeHint().width());
    }

    // The badge counts every row, also beyond the first block the model reads.
    void countIsOfEveryRow()
    {
        // One recursive statement inserts MPUR-1 to MPUR-300 in order, all with the same date, so
        // the list can be ordered only by the order of entry.
        QVERIFY(SqlTest::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
                                             "INSERT INTO mfg_purchases (purchase_no, purchase_date, supplier, status, "
                                             "branch_id) SELECT 'MPUR-' || i, '2025-01-01', 'Mill Co', 'Posted', ? FROM n"),
                              {mainBranch()}));
        ManufacturingWidget page;
        page.setSection(QStringLiteral("purchase"));
        QCOMPARE(mfgCount(page), QStringLiteral("300"));
        QAbstractItemModel* model = mfgPart<QTableView>(page, "mfgTable")->model();
        // The model reads 256 rows at first, while the badge already gives the full 300.
        QCOMPARE(model->rowCount(), 256);
        // The list keeps no statement open on the shared connection: a snapshot of the file
        // can be taken through it while the list shows its first page.
        const QString copy = QDir(AccountsFixture::world().env->root()).filePath(QStringLiteral("copy.db"));
        // SQLite refuses to VACUUM while another statement is running on the same connection, so
        // this succeeds only if the model has finished its query and has not left it open halfway.
        QVERIFY(SqlTest::exec(QStringLiteral("VACUUM INTO ?"), {copy}));
        // Scrolling to the end reads the rest, newest first as before.
        QVERIFY(model->canFetchMore(QModelIndex()));
        // Called directly in place of scrolling; it must add the remaining 44 rows without
        // repeating or skipping one, which the first and last numbers below confirm.
        model->fetchMore(QModelIndex());
        QCOMPARE(model->rowCount(), 300);
        QVERIFY(!model->canFetchMore(QModelIndex()));
        QCOMPARE(model->index(299, 1).data().toString(), QStringLiteral("MPUR-1"));
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("MPUR-300"));
    }

    // A search whose first page is full shows that page with "256+" at once; its matches
    // are counted on a connection of its own and the badge follows.
    void aSearchCountsItsMatchesApart()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
                                             "INSERT INTO mfg_purchases (purchase_no, purchase_date, supplier, status, "
                                             "branch_id) SELECT 'MPUR-' || i, '2025-01-01', 'Mill Co', 'Posted', ? FROM n"),
                              {mainBranch()}));
        ManufacturingWidget page;
        page.setSection(QStringLiteral("purchase"));
        QLineEdit* search = mfgPart<QLineEdit>(page, "mfgSearch");
        QAbstractItemModel* model = mfgPart<QTableView>(page, "mfgTable")->model();
        // Keeps the separate count waiting until release, so the interim state of the badge can be
        // checked without racing against a fast count.
        HeldBackgroundReads held;
        {
            // Releases the count on every way out of the block. A failing check returns early, and
            // the held read would otherwise be left waiting.
            const auto release = qScopeGuard([&held] { held.release(); });
            search->setText(QStringLiteral("MPUR"));
            // Becomes true once the search has handed its count over; only then is the interim
            // badge certain to be in place.
            QTRY_VERIFY(held.apart());
            QCOMPARE(model->rowCount(), 256);
            QCOMPARE(mfgCount(page), QStringLiteral("256+"));
        }
        QTRY_COMPARE(mfgCount(page), QStringLiteral("300"));
        // A first page that is not full is every match: nothing is read apart.
        search->setText(QStringLiteral("MPUR-29"));
        // MPUR-29 itself and MPUR-290 to MPUR-299 make 11, well below a full first page, so the
        // number is known without a second read.
        QTRY_COMPARE(mfgCount(page), QStringLiteral("11"));
    }

    // The branch's returns, newest first, with their line count (0 for none).
    void returnsList()
    {
        QVERIFY(addReturn(QStringLiteral("MRET-1"), QStringLiteral("MPUR-1"), 2));
        // A return without lines must stay in the list with 0 items; a query that joins the lines
        // strictly would drop it.
        QVERIFY(addReturn(QStringLiteral("MRET-2"), QStringLiteral("MPUR-2"), 0));
        QVERIFY(addReturn(QStringLiteral("MRET-9"), QStringLiteral("MPUR-9"), 1, otherBranch()));
        ManufacturingWidget page;
        page.setSection(QStringLiteral("Purchase Return"));
        QCOMPARE(mfgHeaders(page), (QStringList{"ID", "Return No", "Date", "Purchase No", "Supplier", "Items",
                                                "Return Amount", "Refunded", "Refund Method", "Actions"}));
        // Both returns have the same date, so the later entry comes first. The fields follow the
        // headers above without the id and the "Actions" column.
        QCOMPARE(mfgShownRows(page), (QStringList{"MRET-2|2025-01-12|MPUR-2|Mill Co|0|50.00|20.00|Cash",
                                                  "MRET-1|2025-01-12|MPUR-1|Mill Co|2|50.00|20.00|Cash"}));
        QCOMPARE(mfgCount(page), QStringLiteral("2"));
    }

    // Without a readable branch every list is empty.
    void listsWithoutBranch()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(addPurchase(QStringLiteral("MPUR-1"), QStringLiteral("2025-01-02"), QStringLiteral("Mill Co")));
        ManufacturingWidget page;
        QCOMPARE(mfgCount(page), QStringLiteral("1"));
        // The page is already open when its branch is switched off, so each load must ask for the
        // branch anew and not keep the one it started with.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {mainBranch()}));
        // Raw materials are stored without a branch, yet that list must be empty too, because its
        // stock figures belong to one.
        for (const char* key : {"raw", "purchase", "return"}) {
            page.loadSection(QLatin1String(key));
            QCOMPARE(mfgPart<QTableView>(page, "mfgTable")->model()->rowCount(), 0);
            QCOMPARE(mfgCount(page), QStringLiteral("0"));
        }
    }

    // Refresh reads again what changed meanwhile.
    void refreshReloads()
    {
        ManufacturingWidget page;
        // Read before the insert, so the 1 after the click can only come from reading the tables
        // again.
        QCOMPARE(mfgCount(page), QStringLiteral("0"));
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        mfgPart<QPushButton>(page, "mfgRefresh")->click();
        QCOMPARE(mfgCount(page), QStringLiteral("1"));
    }

    // With no completed run the finished products are an empty strip and the empty state.
    void finishedProductsEmpty()
    {
        ManufacturingWidget page;
        page.loadSection(QStringLiteral("finished"));
        QCOMPARE(mfgPart<QLabel>(page, "fgEmptyTitle")->text(), QStringLiteral("No finished products yet"));
        QCOMPARE(mfgCount(page), QStringLiteral("0"));
    }

    // Add New on the recipe and production lists opens a new recipe and a new run;
    // cancelled, nothing is stored.
    void addOpensDialogs()
    {
        // Answers the dialogs from the test, so that none waits for a user. It must exist before
        // the first click.
        Dialogs::ScriptedHandler dialogs;
        ManufacturingWidget page;
        QStringList titles;
        // Notes the title and rejects the dialog, as Cancel would. The answer is set again before
        // the second click, because the dialog runs within the click itself.
        const auto note = [&](QDialog* d) {
            titles << d->windowTitle();
            return int(QDialog::Rejected);
        };
        dialogs.answerDialog(note);
        page.loadSection(QStringLiteral("recipe"));
        mfgPart<QPushButton>(page, "mfgAdd")->click();
        dialogs.answerDialog(note);
        page.loadSection(QStringLiteral("production"));
        mfgPart<QPushButton>(page, "mfgAdd")->click();
        QCOMPARE(titles, QStringList({QStringLiteral("New Recipe"), QStringLiteral("New Production")}));
        // Opening the dialogs must not store a draft or take up a record: both tables are still
        // empty.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")).toInt(), 0);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_recipes")).toInt(), 0);
    }

    void numbersShown_data()
    {
        // A QVariant column keeps the type of the value, which decides the outcome: 7.0 is shown
        // as "7.00" on the right, while the integer 1234 stays "1234".
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("right");
        QTest::newRow("a tenth") << QVariant(0.1) << "0.10" << true;
        // The third decimal is kept where there is one; otherwise two are shown, as in "0.10".
        QTest::newRow("three decimals") << QVariant(12.345) << "12.345" << true;
        QTest::newRow("whole") << QVariant(7.0) << "7.00" << true;
        QTest::newRow("no grouping") << QVariant(1234567.5) << "1234567.50" << true;
        QTest::newRow("below zero") << QVariant(-10.0) << "-10.00" << true;
        QTest::newRow("an integer") << QVariant(1234) << "1234" << false;
        QTest::newRow("text") << QVariant(QStringLiteral("KG")) << "KG" << false;
    }

    // Real numbers carry up to three decimals and stand right; anything else is left as
    // the base delegate shows it.
    void numbersShown()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QFETCH(bool, right);
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), value);
        QTableView view;
        view.setModel(&model);
        MfgKit::MfgDelegate delegate(&view);
        QCOMPARE(delegate.displayText(value, QLocale::c()), shown);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        // The style step is protected in the delegate, so a small subclass makes it public for the
        // test; it changes nothing else.
        class Probe : public MfgKit::MfgDelegate
        {
        public:
            using MfgKit::MfgDelegate::initStyleOption;
            using MfgKit::MfgDelegate::MfgDelegate;
        } probe(nullptr);
        probe.initStyleOption(&option, model.index(0, 0));
        QCOMPARE(bool(option.displayAlignment & Qt::AlignRight), right);
        // Rows are at least 42 pixels high whatever the value.
        QVERIFY(probe.sizeHint(option, model.index(0, 0)).height() >= 42);
    }

    // Background and foreground for a status text. Blanks around it and its case do not matter.
    void badges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("foreground");
        QTest::newRow("posted with blanks") << "  Posted " << "#dcfce7" << "#166534";
        QTest::newRow("paid in capitals") << "PAID" << "#dcfce7" << "#166534";
        QTest::newRow("draft") << "Draft" << "#fef3c7" << "#92400e";
        QTest::newRow("canceled") << "Canceled" << "#fee2e2" << "#991b1b";
        // The text contains "Paid" but gets the neutral colours, so a status is matched as a whole
        // and not by a part of it.
        QTest::newRow("not in the table") << "Partially Paid" << "#e2e8f0" << "#334155";
    }

    // Both colours start out invalid, and Qt names an invalid colour "#000000", so one that was
    // left unset fails the comparison.
    void badges()
    {
        QFETCH(QString, text);
        QFETCH(QString, background);
        QFETCH(QString, foreground);
        QColor bg;
        QColor fg;
        MfgKit::badgeColors(text, bg, fg);
        QCOMPARE(bg.name(), background);
        QCOMPARE(fg.name(), foreground);
    }

    // Form cards mark required fields, widen the fields, and give spin boxes (but not
    // date edits) the arrow buttons; every image comes from the program's resources.
    void formCardAndImages()
    {
        // The layout and its fields start without a parent. Placing them in the card gives them
        // one, so they are released with the card at the end of the test.
        auto* left = new QFormLayout;
        auto* quantity = new QSpinBox;
        auto* date = new QDateEdit;
        left->addRow(QStringLiteral("Quantity *"), quantity);
        left->addRow(QStringLiteral("Date"), date);
        std::unique_ptr<QFrame> card(MfgKit::makeFormCard({left}));
        QCOMPARE(card->objectName(), QStringLiteral("formCard"));
        // addRow makes the label from the text by itself, so it is reached through the layout and
        // not through a variable.
        auto* required = qobject_cast<QLabel*>(left->itemAt(0, QFormLayout::LabelRole)->widget());
        // The trailing star is replaced by a red one in markup, which shows as a star only because
        // the label's format is rich text.
        QCOMPARE(required->text(), QStringLiteral("Quantity <span style='color:#DC2626;'>*</span>"));
        QCOMPARE(required->textFormat(), Qt::RichText);
        auto* plain = qobject_cast<QLabel*>(left->itemAt(1, QFormLayout::LabelRole)->widget());
        QCOMPARE(plain->text(), QStringLiteral("Date"));
        QCOMPARE(quantity->minimumWidth(), 170);
        QCOMPARE(date->minimumWidth(), 170);
        QVERIFY(quantity->styleSheet().contains(QLatin1String(":/manufacturing/spin_up.png")));
        // A date edit is also a QAbstractSpinBox in Qt, so a check on that base class alone would
        // give it the arrows as well.
        QVERIFY(!date->styleSheet().contains(QLatin1String("spin_up")));

        for (const QString& path :
             {MfgKit::chevronIconPath(), MfgKit::spinArrowPath(true), MfgKit::spinArrowPath(false)}) {
            QVERIFY2(path.startsWith(QLatin1String(":/")) && QFile::exists(path), qPrintable(path));
            // Loading the image shows that it can be decoded, which the existence of the path
            // alone does not.
            QVERIFY(!QImage(path).isNull());
        }
        QVERIFY(MfgKit::formCardStyle().contains(QLatin1String("url(:/manufacturing/chevron.png)")));
    }

    // Columns fit their contents, at most 380 px; a hidden one stays hidden.
    void columnsFit()
    {
        QStandardItemModel model(1, 3);
        model.setData(model.index(0, 0), 1);
        // 200 wide letters would need far more than the limit, so the column must stop at exactly
        // 380.
        model.setData(model.index(0, 1), QString(200, QLatin1Char('W')));
        model.setData(model.index(0, 2), QStringLiteral("ab"));
        QTableView view;
        view.setModel(&model);
        view.setColumnHidden(0, true);
        MfgKit::fitColumns(&view);
        QCOMPARE(view.columnWidth(1), 380);
        QVERIFY(view.columnWidth(2) < 380 && view.columnWidth(2) > 28);
        QVERIFY(view.isColumnHidden(0));
        // A null view is accepted and ignored; reaching the end without a crash is the check.
        MfgKit::fitColumns(nullptr);
    }

    // A list never scrolls sideways: long names give up their room, the figures and the row
    // buttons keep theirs, and the list keeps to its width as the window narrows and widens.
    void listKeepsWithinItsWidth()
    {
        const QString longName(70, QLatin1Char('N'));
        const QString longCategory(50, QLatin1Char('C'));
        QVERIFY(addMaterial(QStringLiteral("RM-1"), longName, QStringLiteral("Yes"), longCategory));
        // 500 pieces at 1234.5 are worth 617250.00, a wide figure that competes for room with the
        // long name and category.
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 500, 0, 1234.5));
        ManufacturingWidget page;
        page.resize(1200, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.loadSection(QStringLiteral("raw"));
        QTableView* table = mfgPart<QTableView>(page, "mfgTable");
        // Gives an empty text when the columns fit and the figure is whole, otherwise a
        // description with the pixels involved. Comparing it with an empty text lets the waiting
        // macro repeat the check and print the reason on failure.
        const auto wholeAndWithin = [&]() -> QString {
            int total = 0;
            for (int c = 0; c < table->model()->columnCount(); ++c) {
                if (!table->isColumnHidden(c))
                    total += table->columnWidth(c);
            }
            if (total > table->viewport()->width())
                return QStringLiteral("columns %1 px in %2").arg(total).arg(table->viewport()->width());
            // Stock Value: the widest figure of the row, whole.
            const QString value = static_cast<MfgKit::MfgDelegate*>(table->itemDelegate())
                                      ->displayText(table->model()->index(0, 8).data(), QLocale());
            // Ten pixels beyond the width of the text are required, so that the figure is not cut
            // short by the cell's margins.
            if (table->fontMetrics().horizontalAdvance(value) + 10 > table->columnWidth(8))
                return QStringLiteral("%1 in %2 px").arg(value).arg(table->columnWidth(8));
            return QString();
        };
        QTRY_COMPARE(wholeAndWithin(), QString());
        // A maximum of 0 means that there is nothing to scroll to, so no bar is needed.
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        // Narrower first and then wider than at the start: the columns must give up room and take
        // it back, not merely shrink once.
        page.resize(1120, 600);
        QTRY_COMPARE(wholeAndWithin(), QString());
        page.resize(1280, 720);
        QTRY_COMPARE(wholeAndWithin(), QString());
        // With room to spare the name takes it: the columns fill the list.
        int total = 0;
        for (int c = 1; c < table->model()->columnCount(); ++c)
            total += table->columnWidth(c);
        // Up to 8 pixels may stay unused, so small differences in dividing the width do not fail
        // the test.
        QVERIFY2(total >= table->viewport()->width() - 8, qPrintable(QString::number(total)));
    }
};

// The test class is declared in this source file, so the code that moc generates for it must be
// included after the class.
ORVANE_TEST_MAIN(TstManufacturingWidget)
#include "tst_manufacturingwidget.moc"
