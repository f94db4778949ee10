// The main window's page access (the stored mode, the warehouse switch and the employee's
// rights, and the moves they force), the restaurant's full screen, the pharmacy start-up
// alerts, and the theme and language switches.

#include "shellfixture.h"
#include "support/heldbackgroundreads.h"
#include "support/testmain.h"

#include "app/pageaccess.h"
#include "data/reports/backgroundread.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/hr/hrwidget.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/brandlogo.h"
#include "ui/lazyhost.h"
#include "ui/uistyle.h"

#include <atomic>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

using namespace ShellFixture;

// Qt Test runs each private slot as a test, once per data row where a slot of the same name ending
// in _data exists. Most tests follow one path: put the mode, the rights or the language into the
// database, build a MainWindow, then compare what it shows. Settings written before the window
// test what it reads at start; those written after it test how it follows a change, so the order
// of these two steps is part of each test.
class TestMainWindowAccess : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() can build a new one and cleanup() can end it. No test or data
    // row starts with the mode, employee or rows another one left.
    std::unique_ptr<Environment> m_env;

private slots:
    // Runs before every test and again before every data row. The theme is shared by the whole
    // process and is not part of the environment, so it is put back to light here as well.
    void init()
    {
        m_env = std::make_unique<Environment>();
        UiStyle::setDarkMode(nullptr, false);
    }

    // Runs after a failed test too. QVERIFY and QCOMPARE return from the slot at once, so anything
    // that must be undone cannot wait for the slot's last lines. A window local to the slot is
    // already gone by now, so the environment outlives it.
    void cleanup()
    {
        UiStyle::setDarkMode(nullptr, false);
        m_env.reset();
    }

    // ---- Access ---------------------------------------------------------------------

    // The window decides with the stored mode and warehouse switch and the employee's keys,
    // and its sidebar shows exactly what may be opened.
    void windowAccessFollowsModeAndWarehouse()
    {
        MainWindow window;
        window.toggleSidebar(); // collapsed: every permitted entry shows, whatever the groups
        // The enum is walked as plain integers, so its values from General to Grocery must stay
        // without gaps. One window serves all the rounds, and each round must fully replace what
        // the one before it left.
        for (int mode = Pharmacy::General; mode <= Pharmacy::Grocery; ++mode) {
            for (bool warehouse : {false, true}) {
                setMode(Pharmacy::BusinessMode(mode));
                setWarehouses(warehouse);
                // The settings have just been changed under a window that is already built. This
                // call makes it read them again before anything is compared.
                window.refreshRoleAccess();
                QCOMPARE(int(window.businessMode()), mode);
                // Starts one below the first page and ends one above the last, so that the numbers
                // just outside the range are asked too and must get the same answer from the
                // window and the rule.
                for (int page = -1; page <= MainWindow::kPageCount; ++page) {
                    // The expected answer comes from the rule itself, with a permission check that
                    // grants every key. The two agree only while the signed-in user is not
                    // limited, so no employee is set in this test.
                    QCOMPARE(window.canViewPage(page),
                             PageAccess::canView(page, Pharmacy::BusinessMode(mode), warehouse,
                                                 [](const QString&) { return true; }));
                    // Not every page has a sidebar entry. Without one only the right to open the
                    // page is compared.
                    if (QListWidgetItem* entry = sidebarEntry(window, page))
                        QCOMPARE(entry->isHidden(), !window.canViewPage(page));
                }
                // A round may forbid the page the last round ended on. By the end of the refresh
                // the window must already stand on a page it may show.
                QVERIFY(window.canViewPage(window.currentPage()));
            }
        }
    }

    // Each row gives the employee's keys, the mode and the exact pages they open. The pages are
    // listed in rising order, because narrowRoles() gathers them that way and compares the lists
    // as they stand.
    void narrowRoles_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("allowed");
        // The kitchen key opens 37 and 39 but not 31, although 31 is labelled Kitchen & Recipes in
        // this mode. The manufacturing row below shows which key opens that one.
        QTest::newRow("kitchen only, restaurant") << QStringList{"restaurant.kitchen"} << int(Pharmacy::Restaurant)
                                                  << QList<int>{37, 39};
        // Page 20 may be opened but is not in the sidebar, so this is the row where the expected
        // start page stays -1 although the list of allowed pages is not empty.
        QTest::newRow("repair print only, no sidebar entry")
            << QStringList{"repair.print"} << int(Pharmacy::General) << QList<int>{20};
        QTest::newRow("manufacturing, restaurant")
            << QStringList{"manufacturing.view"} << int(Pharmacy::Restaurant) << QList<int>{31};
        QTest::newRow("inventory, pharmacy")
            << QStringList{"inventory.view"} << int(Pharmacy::Pharmacy) << QList<int>{7, 19, 23, 24, 33, 34, 35, 40};
    }

    void narrowRoles()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, mode);
        QFETCH(QList<int>, allowed);
        // Mode and employee are stored before the window is built, so what is tested is the page
        // the window picks at its start, not a later move.
        setMode(Pharmacy::BusinessMode(mode));
        setEmployee(keys);
        MainWindow window;
        QList<int> seen;
        for (int page = 0; page < MainWindow::kPageCount; ++page) {
            if (window.canViewPage(page))
                seen << page;
        }
        QCOMPARE(seen, allowed);
        // The window moved off the dashboard it may not show, to the first sidebar entry
        // allowed; with none (the print center has no entry) it shows no page.
        int expected = -1;
        // The rows are read in sidebar order and the loop ends at the first match. The expected
        // page is therefore the topmost allowed entry, which need not be the lowest page number in
        // the list.
        for (int row = 0; row < window.sidebar()->count() && expected < 0; ++row) {
            const QListWidgetItem* item = window.sidebar()->item(row);
            const int page = item->data(MainWindow::kPageIndexRole).toInt();
            // Kind 1 is a group header. It has to be passed over, as a header without a page
            // number would read as 0, which is the dashboard's number.
            if (item->data(MainWindow::kKindRole).toInt() != 1 && allowed.contains(page))
                expected = page;
        }
        QCOMPARE(window.currentPage(), expected);
    }

    // A group whose entries are all forbidden shows no header; the collapsed sidebar shows
    // no header at all and every permitted entry.
    void headersFollowPermittedEntries()
    {
        setMode(Pharmacy::Pharmacy);
        MainWindow window;
        // No employee is set here, so it is the pharmacy mode that leaves the Repair group without
        // entries, not a missing right.
        QVERIFY(groupHeader(window, QStringLiteral("Repair"))->isHidden());
        QVERIFY(!groupHeader(window, QStringLiteral("Sales"))->isHidden());
        // A new window starts with its sidebar expanded, so one toggle collapses it and the second
        // one below expands it again.
        window.toggleSidebar();
        QVERIFY(!window.isSidebarExpanded());
        QVERIFY(window.sidebar()->property("sidebarCollapsed").toBool());
        for (int row = 0; row < window.sidebar()->count(); ++row) {
            QListWidgetItem* item = window.sidebar()->item(row);
            if (item->data(MainWindow::kKindRole).toInt() == 1)
                QVERIFY(item->isHidden());
            else
                QCOMPARE(item->isHidden(), !window.canViewPage(item->data(MainWindow::kPageIndexRole).toInt()));
            // Collapsing empties the text of headers and entries alike. Expanding has to get the
            // labels back from somewhere else, which the check on page 8 after the second toggle
            // covers.
            QVERIFY(item->text().isEmpty());
        }
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("statusArea"))->isVisible());
        window.toggleSidebar();
        QCOMPARE(sidebarEntry(window, 8)->text(), QStringLiteral("  Sales Invoice"));
    }

    // The sidebar shows the drawn brand logo, expanded and collapsed, never a stand-in text.
    void sidebarShowsTheBrandLogo()
    {
        MainWindow window;
        auto* logo = window.findChild<QLabel*>(QStringLiteral("logoIcon"));
        QVERIFY(logo);
        // The expected logo is drawn at the window's own pixel ratio. With a fixed ratio the
        // images would differ on a scaled display even though the logo is right.
        const qreal dpr = window.devicePixelRatioF();
        QVERIFY(logo->text().isEmpty());
        // Pixmaps are turned into images because QImage compares by content and QPixmap has no
        // such comparison. The expanded sidebar uses a 252 by 60 logo.
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(QSize(252, 60), dpr).toImage());
        window.toggleSidebar();
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(QSize(42, 42), dpr).toImage());
        // Expanding again must bring back the wide logo, not the 42 by 42 one stretched to fit.
        window.toggleSidebar();
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(QSize(252, 60), dpr).toImage());
    }

    // One row for each mode whose wording is checked. The group and the header button have a
    // column each because they can differ: Restaurant names the group Menu but the button Item.
    void labelsFollowTheMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("itemGroup");
        QTest::addColumn<QString>("inventory");
        QTest::addColumn<QString>("dashboard");
        QTest::addColumn<QString>("manufacturing");
        QTest::addColumn<QString>("itemAction");
        QTest::addColumn<QString>("newSale");
        QTest::newRow("General") << 0 << "Item" << "Item Inventory" << "Dashboard" << "Manufacturing" << "Item"
                                 << "New Sale";
        QTest::newRow("Pharmacy") << 1 << "Medicine" << "Medicine Inventory" << "Pharmacy Dashboard" << "Manufacturing"
                                  << "Medicine" << "New Sale";
        QTest::newRow("Footwear") << 3 << "Footwear" << "Footwear Inventory" << "Footwear Dashboard" << "Manufacturing"
                                  << "Footwear" << "New Sale";
        QTest::newRow("Clothing") << 4 << "Clothing" << "Clothing Inventory" << "Fashion Dashboard" << "Manufacturing"
                                  << "Clothing" << "New Sale";
        // Restaurant is the row that also renames Manufacturing and New Sale, and its inventory
        // entry does not follow the pattern of the others: Menu Items, not Menu Inventory.
        QTest::newRow("Restaurant") << 5 << "Menu" << "Menu Items" << "Restaurant Dashboard" << "Kitchen & Recipes"
                                    << "Item" << "Order";
    }

    void labelsFollowTheMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, itemGroup);
        QFETCH(QString, inventory);
        QFETCH(QString, dashboard);
        QFETCH(QString, manufacturing);
        QFETCH(QString, itemAction);
        QFETCH(QString, newSale);
        setMode(Pharmacy::BusinessMode(mode));
        MainWindow window;
        // The header is looked up by the fixed name Item in every mode. Only its text follows the
        // mode, for example "  Menu" in Restaurant, while the group role keeps Item.
        QListWidgetItem* group = groupHeader(window, QStringLiteral("Item"));
        QCOMPARE(group->text(), QStringLiteral("  ") + itemGroup);
        QCOMPARE(group->data(MainWindow::kGroupRole).toString(), QStringLiteral("Item"));
        // The two leading blanks belong to the label in the sidebar, so they are part of the
        // comparison. The header buttons and the page title carry none.
        QCOMPARE(sidebarEntry(window, 7)->text(), QStringLiteral("  ") + inventory);
        QCOMPARE(sidebarEntry(window, 0)->text(), QStringLiteral("  ") + dashboard);
        QCOMPARE(sidebarEntry(window, 31)->text(), QStringLiteral("  ") + manufacturing);
        // The remembered text is the one for the mode, blanks included: "  Pharmacy Dashboard" in
        // Pharmacy, not the general "  Dashboard".
        QCOMPARE(sidebarEntry(window, 0)->data(MainWindow::kOriginalTextRole).toString(), QStringLiteral("  ") + dashboard);
        QCOMPARE(headerButton(window, "headerItemAction")->text(), itemAction);
        QCOMPARE(headerButton(window, "headerNewSaleAction")->text(), newSale);
        window.showPage(0);
        QCOMPARE(headerText(window, "pageTitle"), dashboard);
    }

    // Revoking the current page's permission moves the user to the first page allowed in
    // sidebar order; with nothing allowed no page is shown.
    void revokedPermissionLeavesThePage()
    {
        // Three keys to begin with, so that page 8 can be opened first. The next call drops the
        // right to it and leaves only the customer list.
        setEmployee({"sales.view", "customers.view", "dashboard.view"});
        MainWindow window;
        window.showPage(8);
        QCOMPARE(window.currentPage(), 8);
        setEmployee({"customers.view"});
        // Nothing tells the window to refresh here. It has to notice the changed rights by itself,
        // so the test waits for the move instead of checking at once.
        QVERIFY(settle([&] { return window.currentPage() == 1; }));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Customer List"));

        setEmployee({});
        QVERIFY(settle([&] { return window.currentPage() == -1; }));
        auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
        // The stack's indexes below kPageCount belong to the pages. With nothing allowed it must
        // show something past them, so that no page's content stays in sight.
        QVERIFY(stack->currentIndex() >= MainWindow::kPageCount);
        // Asking for a forbidden page must change nothing: the window stays at -1 and does not
        // open the customer list whose right was just taken away.
        window.showPage(1);
        QCOMPARE(window.currentPage(), -1);
    }

    void headerShortcutsFollowPermissions()
    {
        // Viewing and creating are separate rights. Viewing sales shows the POS button but not New
        // Sale, and viewing the inventory shows the item button.
        setEmployee({"sales.view", "inventory.view"});
        MainWindow window;
        // The window is never shown in this test, so isVisible() would be false for every button.
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(headerButton(window, "headerNewSaleAction")->isHidden());
        QVERIFY(!headerButton(window, "headerPosAction")->isHidden());
        QVERIFY(headerButton(window, "headerNewPurchaseAction")->isHidden());
        QVERIFY(!headerButton(window, "headerItemAction")->isHidden());
        setEmployee({"sales.create", "purchase.create"});
        // Only the first button is waited for. The other three are checked right after it, so all
        // four have to change in the same pass. POS goes away here because the right to create
        // sales does not include the right to view them.
        QVERIFY(settle([&] { return !headerButton(window, "headerNewSaleAction")->isHidden(); }));
        QVERIFY(headerButton(window, "headerPosAction")->isHidden());
        QVERIFY(!headerButton(window, "headerNewPurchaseAction")->isHidden());
        QVERIFY(headerButton(window, "headerItemAction")->isHidden());
    }

    // ---- Restaurant full screen -----------------------------------------------------

    void restaurantTakesTheWholeScreen()
    {
        setMode(Pharmacy::Restaurant);
        MainWindow window;
        // Maximized on purpose: the test later checks that leaving the full screen leads back to
        // this state and not to a normal window.
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* sidebarFrame = window.findChild<QWidget*>(QStringLiteral("sidebarFrame"));
        // Page 39 belongs to the restaurant as well but keeps the header and the window state. It
        // is page 37 that takes the screen, so the mode alone must not trigger it.
        window.showPage(39);
        QVERIFY(!window.header()->isHidden());
        QVERIFY(!window.isFullScreen());
        window.showPage(37);
        QVERIFY(window.header()->isHidden());
        QVERIFY(sidebarFrame->isHidden());
        QVERIFY(window.isFullScreen());
        // Leaving page 37 has to undo all three changes: the header, the sidebar and the window
        // state.
        window.showPage(0);
        QVERIFY(!window.header()->isHidden());
        QVERIFY(!sidebarFrame->isHidden());
        QVERIFY(!window.isFullScreen());
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));

        // Already full screen before: it stays so after leaving.
        window.showFullScreen();
        window.showPage(37);
        // Here the header must come back while the window state stays as it was, so the two cannot
        // be undone as one step.
        window.showPage(16);
        QVERIFY(window.isFullScreen());
        QVERIFY(!window.header()->isHidden());
    }

    // ---- Pharmacy start-up alerts ---------------------------------------------------

    void pharmacyAlertCounts()
    {
        setMode(Pharmacy::Pharmacy);
        DatabaseManager& data = DatabaseManager::instance();
        const int branch = data.mainBranchId();
        QVERIFY(branch > 0);
        // The scope of the count is asked for without arguments, so the current branch has to be
        // set before anything is counted. The rows below are all written for this same branch.
        data.setCurrentBranchId(branch);
        BranchContext::instance().refreshBranches();
        QVERIFY(exec("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH-1', 'Main store', ?)", {branch}));
        QSqlQuery wh(db());
        // The highest id is that of the row just inserted, as the rows go in one at a time on this
        // connection. The helpers below find their new ids in the same way.
        QVERIFY(wh.exec("SELECT MAX(id) FROM warehouses") && wh.next());
        const int warehouseId = wh.value(0).toInt();

        // Shared by both helpers, so every code, SKU and uuid made here is unique. The numbers
        // within one kind therefore have gaps.
        int serial = 0;
        // Each helper returns 0 when a statement failed.
        const auto addItem = [&](double minStock, bool assigned, double branchQty) -> int {
            ++serial;
            // The item's own stock is always 0 and the quantity goes into the branch's stock row.
            // A medicine with 11 at the branch and a minimum of 10 must not be counted, which
            // holds only if the branch's quantity is the one compared.
            if (!exec("INSERT INTO items (item_code, name, sku, stock, min_stock, is_active) VALUES (?,?,?,0,?,1)",
                      {QStringLiteral("M-%1").arg(serial), QStringLiteral("Medicine %1").arg(serial),
                       QStringLiteral("MSKU-%1").arg(serial), minStock}))
                return 0;
            QSqlQuery id(db());
            if (!id.exec("SELECT MAX(id) FROM items") || !id.next())
                return 0;
            const int item = id.value(0).toInt();
            if (!exec("INSERT INTO medicine_details (uuid, item_id) VALUES (?, ?)", {QStringLiteral("md-%1").arg(serial), item}))
                return 0;
            // An unassigned item gets neither the branch link nor a stock row, and branchQty is
            // then not used.
            if (assigned
                && (!exec("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?, ?)", {item, branch})
                    || !exec("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?, ?, ?)",
                             {item, branch, branchQty})))
                return 0;
            return item;
        };
        // The offset is an SQLite date modifier added to the current date, such as "-3 days".
        // SQLite's 'now' is in UTC, so "+0 days" is today by UTC and not by the local clock.
        const auto addBatch = [&](int item, const QString& expiryOffset, double qty) -> int {
            ++serial;
            // An id of 0 from a failed addItem() is passed on as 0, so the two calls can be nested
            // and the QVERIFY around them still fails.
            if (item <= 0
                || !exec("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) VALUES (?, ?, ?, date('now', ?))",
                         {QStringLiteral("b-%1").arg(serial), item, QStringLiteral("B%1").arg(serial), expiryOffset}))
                return 0;
            QSqlQuery id(db());
            if (!id.exec("SELECT MAX(id) FROM medicine_batches") || !id.next())
                return 0;
            const int batch = id.value(0).toInt();
            return exec("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) VALUES (?,?,?,?)",
                        {batch, warehouseId, branch, qty})
                       ? batch
                       : 0;
        };
        // Assigned medicines: one expired with stock, one expired with a trace, one expiring
        // today, one in 30 days, one in 200 days.
        const int assigned = addItem(0, true, 50);
        QVERIFY(addBatch(assigned, "-3 days", 5));
        QVERIFY(addBatch(assigned, "-1 days", 0.0001));
        QVERIFY(addBatch(assigned, "+0 days", 2));
        QVERIFY(addBatch(assigned, "+30 days", 2));
        QVERIFY(addBatch(assigned, "+200 days", 2));
        // Not assigned to the branch: its batches are not counted.
        QVERIFY(addBatch(addItem(0, false, 0), "-3 days", 5));
        // Low stock: at the minimum, below it, above it; a minimum of 0 is never read, nor
        // a medicine of another branch.
        QVERIFY(addItem(10, true, 10));
        QVERIFY(addItem(10, true, 4));
        QVERIFY(addItem(10, true, 11));
        QVERIFY(addItem(0, true, 0));
        QVERIFY(addItem(10, false, 0));

        // The scope is read anew on every call, so a changed mode or warning period counts from
        // the next call on.
        const auto countNow = [] { return MainWindow::countPharmacyAlerts(db(), MainWindow::pharmacyAlertScope()); };
        MainWindow::PharmacyAlertCounts counts = countNow();
        // Five batches belong to the assigned medicine. The one expired three days ago with 5 left
        // counts; the one with 0.0001 left is taken as empty.
        QCOMPARE(counts.expired, 1);
        // The batch that expires today counts as near its expiry, not as expired. With the one in
        // 30 days that makes 2, and 200 days lies beyond the 90-day limit.
        QCOMPARE(counts.nearExpiry, 2);
        // The medicines with 10 and with 4 against a minimum of 10 count, as the minimum itself is
        // included. The one with 11, the one with a minimum of 0 and the unassigned one do not.
        QCOMPARE(counts.lowStock, 2);
        QCOMPARE(counts.warningDays, 90);

        // A stored period of 0 does not mean that nothing is near its expiry; the count falls back
        // to 90 days.
        QVERIFY(Pharmacy::setSettingValue(db(), "ph_expiry_warning_days", 0));
        QCOMPARE(countNow().warningDays, 90);
        // With 365 days the batch that expires in 200 days comes in as well, so the count goes
        // from 2 to 3.
        QVERIFY(Pharmacy::setSettingValue(db(), "ph_expiry_warning_days", 365));
        counts = countNow();
        QCOMPARE(counts.nearExpiry, 3);
        QCOMPARE(counts.warningDays, 365);

        // The window counts them by itself after its start, on a connection of its own.
        MainWindow window;
        // The spy is attached after the window is built, so the signal has to come later, while
        // wait() runs the event loop. A count finished inside the constructor would be missed.
        QSignalSpy counted(&window, &MainWindow::pharmacyAlertsCounted);
        QVERIFY(counted.wait(10000));
        QCOMPARE(window.pharmacyAlertCounts().nearExpiry, 3);
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("pharmacyAlertsBox"));
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Pharmacy stock alerts"));
        QCOMPARE(box->text(), QStringLiteral("1 expired batch(es) still have stock\n3 batch(es) near expiry (within 365 days)\n"
                                             "2 medicine(s) at or below min stock"));
        // The box must not block the window: the user can go on working while it is open.
        QVERIFY(!box->isModal());
        // The status bar carries the same three parts as the box, joined by a dot on one line and
        // with a heading in front.
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Pharmacy alerts: 1 expired batch(es) still have stock · 3 batch(es) near expiry "
                                "(within 365 days) · 2 medicine(s) at or below min stock"));

        // The rows are all still there. Outside the pharmacy modes the counts must be 0 whatever
        // the tables hold.
        setMode(Pharmacy::General);
        counts = countNow();
        QCOMPARE(counts.expired + counts.nearExpiry + counts.lowStock, 0);
    }

    // The start-up alert counts are read off the interface thread, and a later read sees
    // what changed: a batch that comes near its expiry, a medicine whose stock falls to its
    // minimum.
    void pharmacyAlertCountsReadApart()
    {
        // Hybrid also counts the pharmacy alerts, so this test covers that mode along with the
        // threads.
        setMode(Pharmacy::Hybrid);
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        DatabaseManager& data = DatabaseManager::instance();
        const int branch = data.mainBranchId();
        data.setCurrentBranchId(branch);
        BranchContext::instance().refreshBranches();
        QVERIFY(exec("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH-7', 'Back shelf', ?)", {branch}));
        // The medicine starts with nothing to report: 40 at the branch against a minimum of 10,
        // and a batch that expires in 300 days with a warning period of 90.
        QVERIFY(exec("INSERT INTO items (item_code, name, sku, stock, min_stock, is_active) "
                     "VALUES ('M-A', 'Ace', 'ACE', 0, 10, 1)"));
        QSqlQuery id(db());
        QVERIFY(id.exec("SELECT MAX(id) FROM items") && id.next());
        const int item = id.value(0).toInt();
        QVERIFY(exec("INSERT INTO medicine_details (uuid, item_id) VALUES ('md-a', ?)", {item}));
        QVERIFY(exec("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?, ?)", {item, branch}));
        QVERIFY(exec("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?, ?, 40)",
                     {item, branch}));
        QVERIFY(exec("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) VALUES ('b-a', ?, 'A1', "
                     "date('now','+300 days'))",
                     {item}));
        QVERIFY(exec("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) SELECT id, "
                     "(SELECT id FROM warehouses WHERE code='WH-7'), ?, 40 FROM medicine_batches WHERE uuid='b-a'",
                     {branch}));

        MainWindow window;
        QSignalSpy counted(&window, &MainWindow::pharmacyAlertsCounted);
        // This first count is the one the window starts by itself. It has to be finished before
        // the rows change, so that the second count can be told from it.
        QVERIFY(counted.wait(10000));
        QCOMPARE(window.pharmacyAlertCounts().nearExpiry, 0);
        QCOMPARE(window.pharmacyAlertCounts().lowStock, 0);
        // With all three counts at 0 no box is made at all, so the box found at the end can only
        // come from the second count.
        QVERIFY(!window.findChild<QMessageBox*>(QStringLiteral("pharmacyAlertsBox")));

        // Both changes cross a limit: 20 days is within the 90, and 6 is below the minimum of 10.
        QVERIFY(exec("UPDATE medicine_batches SET expiry_date=date('now','+20 days') WHERE uuid='b-a'"));
        QVERIFY(exec("UPDATE item_branch_stock SET qty=6 WHERE item_id=?", {item}));
        // Held where it runs: the window has its answer back at once and counts nothing on
        // its own thread meanwhile.
        HeldBackgroundReads held;
        {
            // The guard lets the read go even when a check inside the block fails and returns from
            // the test; otherwise the read would stay held while the window is taken down. It is
            // declared after the hold, so it runs while the hold still exists.
            const auto release = qScopeGuard([&held] { held.release(); });
            window.startPharmacyAlertCount();
            QTRY_VERIFY(held.apart());
            // The one signal is still that of the first count, and the figures are still the old
            // ones. A count made on the interface thread would have changed both by now.
            QCOMPARE(counted.count(), 1);
            QCOMPARE(window.pharmacyAlertCounts().nearExpiry, 0);
        }
        // The block has ended, so the read is free to finish. wait() needs a signal that arrives
        // after it begins, so the first count cannot satisfy it.
        QVERIFY(counted.wait(10000));
        QCOMPARE(window.pharmacyAlertCounts().expired, 0);
        QCOMPARE(window.pharmacyAlertCounts().nearExpiry, 1);
        QCOMPARE(window.pharmacyAlertCounts().lowStock, 1);
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("pharmacyAlertsBox"));
        QVERIFY(box);
        // The expired count is 0, so its line is left out of the box and no empty line stands in
        // its place.
        QCOMPARE(box->text(), QStringLiteral("1 batch(es) near expiry (within 90 days)\n1 medicine(s) at or below min stock"));
        setMode(Pharmacy::General);
    }

    // A file whose medicines hold more in their batches than in item stock is told so by a
    // check the window runs on a connection of its own; a file where they agree says nothing.
    void stockCheckTellsOfBatchesAboveItemStock()
    {
        setMode(Pharmacy::Pharmacy);
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        DatabaseManager& data = DatabaseManager::instance();
        const int branch = data.mainBranchId();
        data.setCurrentBranchId(branch);
        BranchContext::instance().refreshBranches();
        QVERIFY(exec("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH-9', 'Shelf', ?)", {branch}));
        QVERIFY(exec("INSERT INTO items (item_code, name, sku, stock, is_active) VALUES ('M-N', 'Napa', 'NAPA', 0, 1)"));
        QSqlQuery id(db());
        QVERIFY(id.exec("SELECT MAX(id) FROM items") && id.next());
        const int item = id.value(0).toInt();
        QVERIFY(exec("INSERT INTO medicine_details (uuid, item_id) VALUES ('md-n', ?)", {item}));
        QVERIFY(exec("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?, ?)", {item, branch}));
        // The item's branch stock and its one batch both hold 200, so at first the two sides
        // agree.
        QVERIFY(exec("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?, ?, 200)",
                     {item, branch}));
        QVERIFY(exec("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) VALUES ('b-n', ?, 'N1', "
                     "date('now','+300 days'))",
                     {item}));
        QVERIFY(exec("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) SELECT id, "
                     "(SELECT id FROM warehouses WHERE code='WH-9'), ?, 200 FROM medicine_batches WHERE uuid='b-n'",
                     {branch}));
        {
            // This window has a block of its own, so it is gone before the second one is built and
            // each check is read from a window that ran it once.
            MainWindow window;
            window.startPharmacyStockCheck();
            QTest::qWait(50);
            QVERIFY(!window.findChild<QMessageBox*>(QStringLiteral("pharmacyStockCheckBox")));
        }
        // 120 sold off the item through a path that left its batches alone.
        QVERIFY(exec("UPDATE item_branch_stock SET qty=80 WHERE item_id=?", {item}));
        MainWindow window;
        window.startPharmacyStockCheck();
        QMessageBox* box = nullptr;
        // The macro evaluates its expression again and again while the event loop runs, so the
        // lookup is repeated until the box exists, and box then holds what the last lookup found.
        QTRY_VERIFY((box = window.findChild<QMessageBox*>(QStringLiteral("pharmacyStockCheckBox"))) != nullptr);
        QVERIFY(!box->isModal());
        // Only the parts that matter are compared: the medicine's name and the two quantities, 80
        // after the change and 200 in the batches. The whole text is printed if they are not
        // found.
        QVERIFY2(box->text().contains(QStringLiteral("Napa")) && box->text().contains(QStringLiteral("item stock 80, "
                                                                                                   "batches 200")),
                 qPrintable(box->text()));
        setMode(Pharmacy::General);
    }

    // The window makes the pharmacy service ready in any mode and starts its replication
    // timers once.
    void pharmacyServiceStartsWithTheWindow()
    {
        setMode(Pharmacy::General);
        Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
        {
            // Both windows are alive at the same time, so the second one finds the service already
            // started by the first.
            MainWindow window;
            MainWindow second;
        }
        // The timers are children of the service, not of a window, so they are still there after
        // both windows are gone. Two in all means the second window added none; a start for each
        // window would give more.
        QCOMPARE(pharmacy.findChildren<QTimer*>().size(), 2);
        QString err;
        QVERIFY(pharmacy.ensureReady(&err));
        // The service is a single instance that lives on after this test, so its timers are
        // stopped here and do not fire during later tests.
        pharmacy.stopAutoSync();
    }

    // ---- Theme and language ---------------------------------------------------------

    void themeSwitch()
    {
        MainWindow window;
        // The two labels of the same page differ only in their style sheets. This one carries a
        // rule for btnPrimary and is to be given the shared sheet on a theme switch.
        auto* primary = new QPushButton(QStringLiteral("Save"), window.page(16));
        primary->setStyleSheet(QStringLiteral("QPushButton#btnPrimary { color: red; }"));
        auto* own = new QLabel(QStringLiteral("Own look"), window.page(16));
        // This sheet is the label's own, and a theme switch must leave it exactly as it is.
        own->setStyleSheet(QStringLiteral("color: teal;"));
        QVERIFY(window.header()->styleSheet().contains(QLatin1String("background: #FFFFFF")));
        // The signal is sent in the settings page's name, so the test goes through the same
        // connection as a switch made by the user on that page.
        emit pageAs<SettingsWidget>(window, 21)->themeChanged(true);
        QVERIFY(UiStyle::isDark());
        QVERIFY(window.header()->styleSheet().contains(QLatin1String("background: #0F172A")));
        // UiStyle::all() is asked after the switch, so the expected sheet is the dark one and not
        // the one in force when the button was made.
        QCOMPARE(primary->styleSheet(), UiStyle::all());
        QCOMPARE(own->styleSheet(), QStringLiteral("color: teal;"));
    }

    void storedDarkThemeAppliesAtBuild()
    {
        // Stored before the window is built. As init() has set the light theme, a dark style
        // afterwards can only come from the window reading this setting.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("dark_mode"), QStringLiteral("1")));
        MainWindow window;
        QVERIFY(UiStyle::isDark());
        QVERIFY(window.header()->styleSheet().contains(QLatin1String("background: #0F172A")));
        // The window's own sheet is the dark one.
        const QString darkSheet = UiStyle::mainWindowStyle() + UiStyle::all();
        QCOMPARE(window.styleSheet(), darkSheet);
        UiStyle::setDarkMode(nullptr, false);
        // Shows that the two themes really have different sheets. If they were equal, the
        // comparison above would hold for a light window too.
        QVERIFY(UiStyle::mainWindowStyle() + UiStyle::all() != darkSheet);
    }

    void bengaliAtBuildAndSwitchBack()
    {
        // Only the database setting is written here. The value found in QSettings below was
        // therefore put there by the window.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        QVERIFY(window.isBengali());
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("bn"));
        // The leading blanks are compared too, and in Bengali they are not uniform: one before
        // this header, none before the one for Item. The English labels have two.
        QCOMPARE(groupHeader(window, QStringLiteral("Customers"))->text(), QStringLiteral(" কাস্টমার"));
        QCOMPARE(groupHeader(window, QStringLiteral("Item"))->text(), QStringLiteral("পণ্য"));
        QCOMPARE(sidebarEntry(window, 26)->text(), QStringLiteral(" পয়েন্ট অব সেলস"));
        QCOMPARE(headerButton(window, "headerPosAction")->text(), QStringLiteral("পিওএস"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("ড্যাশবোর্ড"));
        QCOMPARE(window.windowTitle(), QStringLiteral("ORVANE | ব্যবসা ব্যবস্থাপনা সফটওয়্যার"));

        // Switched through the settings page's signal on a window that was built in Bengali, so
        // the English texts have to come from what the window remembers of them.
        emit pageAs<SettingsWidget>(window, 21)->languageChanged(false);
        QVERIFY(!window.isBengali());
        // The switch is stored as well, not only shown.
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("en"));
        QCOMPARE(groupHeader(window, QStringLiteral("Customers"))->text(), QStringLiteral("  Customers"));
        QCOMPARE(headerButton(window, "headerPosAction")->text(), QStringLiteral("POS"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Dashboard"));
        QCOMPARE(window.windowTitle(), QStringLiteral("ORVANE | One Platform Every Business v1.1.3"));

        // A second switch to Bengali checks that the round through English left the remembered
        // texts fit to be translated again.
        emit pageAs<SettingsWidget>(window, 21)->languageChanged(true);
        QCOMPARE(groupHeader(window, QStringLiteral("Customers"))->text(), QStringLiteral(" কাস্টমার"));
        // A page switch translates the new title and crumb after the page has been shown.
        window.showPage(8);
        // The title is first set in English and translated a little later, so the test waits until
        // it is no longer the English text.
        QVERIFY(settle([&] { return headerText(window, "pageTitle") != QStringLiteral("Sales Invoice"); }));
        // The label keeps its English text in a property beside the translation. Switching back to
        // English depends on that text being the new page's and not the last one's.
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("pageTitle"))->property("i18nOriginalText").toString(),
                 QStringLiteral("Sales Invoice"));
    }

    // A part of a page made when it is first opened (an HR section here) is in the window's
    // language too, without a change of page.
    void partsMadeLaterAreBengali()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        window.showPage(6);
        // Waits for the language pass that belongs to the change of page. Opening the section
        // later must not be able to lean on it.
        QVERIFY(settle([&] { return headerText(window, "pageTitle") != QStringLiteral("HR & Payroll"); }));
        // Whatever the start left waiting has run: a pass after the opening is the section's own.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        pageAs<HRWidget>(window, 6)->showTab(QStringLiteral("Leave"));
        auto* who = window.findChild<QComboBox*>(QStringLiteral("leaveEmpCombo"));
        QVERIFY(who);
        // The section is reached through one of its own fields, so the labels searched are those
        // next to it and not the same word elsewhere on the page.
        QWidget* section = who->parentWidget();
        const auto translated = [section] {
            for (QLabel* label : section->findChildren<QLabel*>()) {
                // The label is found by its remembered English text. Before any language pass has
                // reached it the property is missing and reads as empty, so no label matches and
                // the function returns false.
                if (label->property("i18nOriginalText").toString() == QLatin1String("Employee"))
                    return label->text() == QStringLiteral("কর্মচারী");
            }
            return false;
        };
        // One turn of the event loop is all the section gets; the translation must already be
        // waiting when the section is opened.
        QCoreApplication::processEvents();
        QVERIFY(translated());
    }

    // Every check box of every page draws a tick when ticked, whatever style sheet its page
    // gave it: a ticked box that is only filled looks the same as one that is not there.
    void everyTickedBoxShowsItsTick()
    {
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        // Every page is opened once, so that the parts a page makes on its first showing exist
        // before the boxes are gathered.
        for (int index = 0; index < MainWindow::kPageCount; ++index)
            window.showPage(index);
        // Every part of a page made only when first opened (a tab, a section) is made too.
        for (int made = -1; made != 0;) {
            made = 0;
            for (LazyHost* host : window.findChildren<LazyHost*>()) {
                if (!host->isBuilt() && host->content())
                    ++made;
            }
        }
        // The check itself sees a box that is only filled.
        auto* filledOnly = new QCheckBox(QStringLiteral("Filled only"), window.page(0));
        filledOnly->setObjectName(QStringLiteral("filledOnlyProbe"));
        // The probe is filled when ticked and has its image turned off, which is just the fault
        // the test looks for. It must end up in the list below.
        filledOnly->setStyleSheet(QStringLiteral("QCheckBox::indicator { width:16px; height:16px; }"
                                                 "QCheckBox::indicator:checked { background:#2563eb; image:none; }"));
        QStringList untickedLooking;
        int looked = 0;
        for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
            // The style sheet has to be applied before sizes and the indicator's place are asked
            // for, or they would be those of the unstyled box.
            box->ensurePolished();
            // Drawn at the size it asks for (a page not shown yet has not laid its boxes out).
            const QSize laidOut = box->size();
            box->resize(box->sizeHint());
            // The boxes belong to live pages, so ticking them must not set off what the pages do
            // on a change. The blocker lasts to the end of the round and covers the step back to
            // the old state too.
            const QSignalBlocker quiet(box);
            const bool was = box->isChecked();
            box->setChecked(true);
            QStyleOptionButton option;
            // initFrom() copies the general state of the widget but knows nothing of the tick, so
            // the ticked state is added by hand.
            option.initFrom(box);
            option.state |= QStyle::State_On;
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage picture = box->grab().toImage();
            // Taken before the old size is put back: the pixel positions below are worked out from
            // the size the picture was drawn at.
            const QSize drawn = box->size();
            box->setChecked(was);
            box->resize(laidOut);
            // The frame left out below is 3 pixels on each side, so an indicator 8 wide still has
            // 2 columns to look at. Smaller ones say nothing and are not counted as looked at.
            if (indicator.width() < 8 || indicator.height() < 8 || picture.isNull() || drawn.isEmpty())
                continue;
            ++looked;
            int light = 0;
            int dark = 0;
            // The outer 3 pixels are left out so that the border and its rounded corners are not
            // taken for a tick. For an indicator 16 wide 10 columns remain.
            for (int y = indicator.top() + 3; y <= indicator.bottom() - 3; ++y) {
                for (int x = indicator.left() + 3; x <= indicator.right() - 3; ++x) {
                    // The indicator is in widget units and the picture in device pixels. At a
                    // ratio of 2 the picture is twice as wide, so x = 5 reads pixel 10.
                    const QColor c = picture.pixelColor(x * picture.width() / drawn.width(),
                                                        y * picture.height() / drawn.height());
                    (c.lightness() > 225 ? light : dark) += 1;
                }
            }
            // A tick leaves both light and darker pixels inside the indicator; one tone alone
            // means no mark was drawn. The probe's #2563eb has a lightness of (235 + 37) / 2 =
            // 136, below 225, so all its pixels count as dark.
            if (light == 0 || dark == 0)
                untickedLooking << QStringLiteral("%1 '%2'").arg(box->objectName(), box->text());
        }
        // An empty list proves something only if boxes were really looked at, so a run that
        // skipped nearly all of them fails here.
        QVERIFY(looked > 10);
        // removeAll() returns how many entries it took out. Exactly one shows that the probe was
        // caught, and it is then out of the list, so the last check names only boxes of the pages.
        QVERIFY2(untickedLooking.removeAll(QStringLiteral("filledOnlyProbe 'Filled only'")) == 1,
                 "the check missed a box without its tick");
        QVERIFY2(untickedLooking.isEmpty(), qPrintable(untickedLooking.join(QLatin1Char('\n'))));
    }

    // In Bangla the first screens stay Bangla: the dashboard's cards and daily cash flow, the
    // trail under the page title, also after the page is shown again without a change of page
    // (a branch switch does that) and after the dashboard reads its figures again.
    void firstScreensStayBengali()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        window.showPage(0);
        auto* dashboard = pageAs<DashboardWidget>(window, 0);
        // A label that is not found gives an empty text, so the comparison fails in the ordinary
        // way instead of reading through a null pointer.
        const auto label = [&](QWidget* in, const char* name) {
            QLabel* found = in->findChild<QLabel*>(QLatin1String(name));
            return found ? found->text() : QString();
        };
        // All four texts must be Bengali at the same moment; one that lags behind keeps the whole
        // check false.
        const auto bangla = [&] {
            return label(dashboard, "titleSales") == QStringLiteral("মোট বিক্রয়")
                && label(dashboard, "titleNet") == QStringLiteral("নিট বিক্রয়")
                && label(dashboard, "dashboardCashFlowNetCaption") == QStringLiteral("আজকের নিট ক্যাশ ফ্লো")
                && headerText(window, "pageCrumb") == QStringLiteral("হোম  ›  ড্যাশবোর্ড");
        };
        QVERIFY(settle(bangla));
        dashboard->refresh();
        // Checked at once, without waiting: reading the figures again must not put English
        // captions back even for a moment.
        QVERIFY(bangla());
        // The same page is shown again here, so a translation tied only to a change of page would
        // not run.
        window.onBranchChanged();
        QVERIFY(settle(bangla));
        window.showPage(1);
        // Only the start of the trail is compared, as this step is about the trail being
        // translated after a change of page and not about the name of page 1.
        QVERIFY(settle([&] { return headerText(window, "pageCrumb").startsWith(QStringLiteral("হোম  ›  ")); }));
    }

    // A text a page changes after the first language pass stays the page's: the next pass
    // translates the new text instead of putting the remembered one back.
    void pageTextsChangedLaterAreKept()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        // These widgets are added after the window was built, so they have no remembered texts
        // yet. The call to applyLanguage() below is their first language pass.
        auto* label = new QLabel(QStringLiteral("Sales Report"), window.page(18));
        auto* combo = new QComboBox(window.page(18));
        combo->addItems({QStringLiteral("Cash"), QStringLiteral("Bank")});
        // A button shows a literal ampersand doubled; it is still found in the phrase table.
        auto* button = new QPushButton(QStringLiteral("Backup && Restore"), window.page(18));
        window.applyLanguage();
        QCOMPARE(button->text(), QStringLiteral("ব্যাকআপ ও রিস্টোর"));
        // Kept to tell a real translation of the next text from the old one being put back.
        const QString salesReportBn = label->text();
        QVERIFY(salesReportBn != QStringLiteral("Sales Report"));
        QVERIFY(combo->itemText(0) != QStringLiteral("Cash"));

        // The page shows another report and refills its combo box.
        label->setText(QStringLiteral("Stock Report"));
        // The refilled combo box has new entries at the same positions. What was remembered for
        // Cash at position 0 must not return in place of Refund amount.
        combo->clear();
        combo->addItems({QStringLiteral("Refund amount"), QStringLiteral("Due")});
        // Showing the page starts the next language pass, the one that meets the changed texts.
        window.showPage(18);
        QVERIFY(settle([&] { return label->text() != QStringLiteral("Stock Report"); }));
        // Being different from Stock Report is not enough: a pass that restored the remembered
        // text would show the Bengali for Sales Report and pass the check above.
        QVERIFY(label->text() != salesReportBn);
        QCOMPARE(combo->itemText(1), QStringLiteral("বকেয়া"));

        emit pageAs<SettingsWidget>(window, 21)->languageChanged(false);
        QCOMPARE(button->text(), QStringLiteral("Backup && Restore"));
        // Back in English the label shows the text the page set last, so the remembered text was
        // replaced along with the translation.
        QCOMPARE(label->text(), QStringLiteral("Stock Report"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Refund amount"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Due"));

        // A page that sets a text while English is in force keeps it through a Bengali pass too.
        label->setText(QStringLiteral("Quantity"));
        emit pageAs<SettingsWidget>(window, 21)->languageChanged(true);
        QVERIFY(label->text() != QStringLiteral("Quantity"));
        emit pageAs<SettingsWidget>(window, 21)->languageChanged(false);
        QCOMPARE(label->text(), QStringLiteral("Quantity"));
    }

    // Where branches keep their own settings, the window reads the language of this branch.
    void languageIsReadPerBranch()
    {
        DatabaseManager& data = DatabaseManager::instance();
        const int main = data.mainBranchId();
        // A second branch is what ends the single-branch mode. The branch context learns of it
        // only from refreshBranches() below, which is why that call comes after this row.
        QVERIFY(exec("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                     "VALUES (?, 'b2b2b2b2-0000-4000-8000-000000000002', 'Uttara', 'UTT', 'Active', 0)",
                     {DatabaseManager::currentBizId()}));
        data.setCurrentBranchId(main);
        BranchContext::instance().refreshBranches();
        QVERIFY(!BranchContext::instance().isSingleBranchMode());
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("en")));
        // Written after the general value and with OR REPLACE, so this branch's row ends as
        // Bengali whatever stood there. With English as the other value, a Bengali window shows
        // which of the two was read.
        QVERIFY(exec("INSERT OR REPLACE INTO branch_settings (branch_id, setting_key, value) VALUES (?, 'language', 'bn')",
                     {main}));
        MainWindow window;
        QVERIFY(window.isBengali());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc makes for it has to be
// included at the end, after the class is complete.
ORVANE_TEST_MAIN(TestMainWindowAccess)
#include "tst_mainwindowaccess.moc"
