// The main window: its page stack and sidebar, page access and the moves it forces, the
// restaurant's full screen, routing between pages, the header (quick actions, user chip,
// responsive shortening, sign-out), the pharmacy start-up alerts, and the theme and
// language switches.

#include "shellfixture.h"
#include "support/testmain.h"

#include "app/pageaccess.h"
#include "pages/accounts/accountwidget.h"
#include "pages/accounts/loanwidget.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/search/searchwidget.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/brandlogo.h"
#include "ui/scripteddialogs.h"
#include "sync/syncmanager.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QPropertyAnimation>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTableWidget>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

using namespace ShellFixture;

namespace {

// A page still built as a placeholder, whose reload calls are logged.
constexpr int kRefreshPage = 18; // Reports
const QString kRefreshCall = QStringLiteral("refreshData()");

const QStringList kPageClasses{
    "DashboardWidget",       "CustomerWidget",       "CustomerLedgerWidget",    "DeviceWidget",
    "JobSheetWidget",        "TechnicianWidget",     "HRWidget",                "ItemWidget",
    "SalesWidget",           "SaleReturnWidget",     "WarrantyWidget",          "RmaWidget",
    "PurchaseWidget",        "PurchaseReturnWidget", "SupplierWidget",          "SupplierLedgerWidget",
    "ExpenseWidget",         "FixedAssetWidget",     "ReportsWidget",           "SearchWidget",
    "PrintCenterWidget",     "SettingsWidget",       "AccountWidget",           "LabelPrintWidget",
    "StockAdjustmentWidget", "BackupWidget",         "PosWidget",               "SalesDocumentWidget",
    "SalesDocumentWidget",   "PurchaseOrderWidget",  "InstallmentWidget",       "ManufacturingWidget",
    "WarehouseWidget",       "PharmacyWidget",       "PharmacyBatchExpiryPage", "PharmacyAlertsPage",
    "LoanWidget",            "RestaurantWidget",     "ExpiryExchangeWidget",    "RestaurantWidget",
    "BranchTransferWidget"};

template <typename T>
T* pageAs(MainWindow& window, int index)
{
    return qobject_cast<T*>(window.page(index));
}

QWidget* headerWidget(MainWindow& window, const char* name)
{
    return window.header()->findChild<QWidget*>(QLatin1String(name));
}

QPushButton* headerButton(MainWindow& window, const char* name)
{
    return window.header()->findChild<QPushButton*>(QLatin1String(name));
}

void setWarehouses(bool on)
{
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("warehouse_enabled"), on ? QStringLiteral("1") : QStringLiteral("0")));
}

// Runs the event loop until `done` or a few seconds have passed.
bool settle(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 60000);
}

// The customer and supplier the routing rows open the ledger pages on.
bool addLedgerParties()
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) SELECT 'C-1', 'Karim', '' "
                               "WHERE NOT EXISTS (SELECT 1 FROM customers WHERE customer_id='C-1')"))
        && exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) SELECT 'P-1', 'Rahman Traders' "
                               "WHERE NOT EXISTS (SELECT 1 FROM suppliers WHERE supplier_id='P-1')"));
}

// A purchase of the current branch with 60 still owed, for the entries that open one.
bool addLedgerPurchase()
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, branch_id) "
                               "SELECT 'PU-1', 'P-1', 'Rahman Traders', 100, 40, ? "
                               "WHERE NOT EXISTS (SELECT 1 FROM purchases WHERE purchase_id='PU-1')"),
                {DatabaseManager::instance().currentBranchId()});
}

// The party a ledger page shows: its selector's current entry.
QString ledgerParty(MainWindow& window, int page)
{
    auto* selector = window.page(page)->findChild<QComboBox*>();
    return selector ? selector->currentData().toString() : QString();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<Environment>();
        UiStyle::setDarkMode(nullptr, false);
    }

    void cleanup()
    {
        UiStyle::setDarkMode(nullptr, false);
        m_env.reset();
    }

    // ---- Page stack and sidebar --------------------------------------------------------

    void pageStackHoldsTheFortyOnePages()
    {
        MainWindow window;
        for (int index = 0; index < MainWindow::kPageCount; ++index) {
            QVERIFY2(window.page(index), qPrintable(QString::number(index)));
            QCOMPARE(QString::fromLatin1(window.page(index)->metaObject()->className()), kPageClasses.at(index));
        }
        QVERIFY(!window.page(41));
        QCOMPARE(pageAs<SalesDocumentWidget>(window, 27)->mode(), SalesDocumentWidget::Quotation);
        QCOMPARE(pageAs<SalesDocumentWidget>(window, 28)->mode(), SalesDocumentWidget::SaleOrder);
        QVERIFY(!pageAs<RestaurantWidget>(window, 37)->isKitchenOnly());
        QVERIFY(pageAs<RestaurantWidget>(window, 39)->isKitchenOnly());
        QVERIFY(window.page(27) != window.page(28));
        QCOMPARE(window.windowTitle(), QStringLiteral("ORVANE | One Platform Every Business v1.1.3"));
    }

    // The window builds only the page it opens on; any other page is built the first time
    // it is shown (once), and a page the user may not open is never built, whether asked
    // for from the sidebar, a header shortcut or a page's request.
    void pagesAreBuiltWhenFirstShown()
    {
        setEmployee({"dashboard.view", "sales.view", "sales.create", "customers.view", "purchase.create"});
        MainWindow window;
        auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
        QCOMPARE(stack->count(), MainWindow::kPageCount + 1);
        QVERIFY(window.isPageBuilt(0));
        QVERIFY(qobject_cast<DashboardWidget*>(stack->currentWidget()));
        for (int index = 1; index < MainWindow::kPageCount; ++index)
            QVERIFY2(!window.isPageBuilt(index), qPrintable(QString::number(index)));

        window.showPage(8);
        QVERIFY(window.isPageBuilt(8));
        QCOMPARE(stack->currentWidget(), window.page(8));
        QCOMPARE(stack->indexOf(window.page(8)), 8);
        QWidget* sales = window.page(8);
        window.showPage(1);
        window.showPage(8);
        QCOMPARE(window.page(8), sales);

        // Purchases: the user may create one but not open the page.
        window.showPage(12);
        headerButton(window, "headerNewPurchaseAction")->click();
        emit pageAs<SupplierLedgerWidget>(window, 15)->openPurchaseRequested(QStringLiteral("PUR-1"));
        QCOMPARE(window.currentPage(), 8);
        QVERIFY(!window.isPageBuilt(12));
        QVERIFY(!window.isPageBuilt(13));
    }

    void sidebarTable()
    {
        MainWindow window;
        QListWidget* list = window.sidebar();
        QCOMPARE(list->count(), 45);
        int headers = 0;
        int children = 0;
        for (int row = 0; row < list->count(); ++row) {
            const int kind = list->item(row)->data(MainWindow::kKindRole).toInt();
            headers += kind == 1;
            children += kind == 2;
            if (kind == 1) {
                QCOMPARE(list->item(row)->data(MainWindow::kPageIndexRole).toInt(), -1);
                QVERIFY(!(list->item(row)->flags() & Qt::ItemIsSelectable));
            }
            QCOMPARE(list->item(row)->sizeHint().height(), kind == 2 ? 42 : 46);
        }
        QCOMPARE(headers, 8);
        QCOMPARE(children, 29);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->item(0)->data(MainWindow::kTitleRole).toString(), QStringLiteral("  Dashboard"));
        QListWidgetItem* ledger = sidebarEntry(window, 2);
        QCOMPARE(ledger->text(), QStringLiteral("  Customer Ledger"));
        QCOMPARE(ledger->toolTip(), QStringLiteral("Customer Ledger"));
        QCOMPARE(ledger->data(MainWindow::kGroupRole).toString(), QStringLiteral("Customers"));
        for (int page : {5, 19, 20, 33})
            QVERIFY(!sidebarEntry(window, page));
        // Every group starts closed, so only top-level entries and headers show.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(MainWindow::kKindRole).toInt() == 2)
                QVERIFY(list->item(row)->isHidden());
        }
    }

    void showPageSetsTitleCrumbAndGroups_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("crumb");
        QTest::addColumn<QString>("openGroup");
        QTest::newRow("top-level") << 16 << "Expenses" << "Home  ›  Expenses" << QString();
        QTest::newRow("entry of a group") << 8 << "Sales Invoice" << "Home  ›  Sales" << "Sales";
        QTest::newRow("HR entry") << 6 << "Employees" << "Home  ›  HR" << "HR";
    }

    void showPageSetsTitleCrumbAndGroups()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, crumb);
        QFETCH(QString, openGroup);
        MainWindow window;
        window.showPage(12); // opens "Purchase" first
        window.showPage(page);
        QCOMPARE(window.currentPage(), page);
        QCOMPARE(headerText(window, "pageTitle"), title);
        QCOMPARE(headerText(window, "pageCrumb"), crumb);
        QCOMPARE(window.sidebar()->currentItem(), sidebarEntry(window, page));
        for (const QString& group : {"Customers", "Repair", "Item", "Sales", "Purchase", "Suppliers", "Accounts", "HR"})
            QCOMPARE(groupHeader(window, group)->data(MainWindow::kExpandedRole).toBool(), group == openGroup);
        QCOMPARE(sidebarEntry(window, page)->isHidden(), false);
    }

    // Showing a page runs its refresh (again when shown again), except for search, settings
    // and label printing.
    void showPageRefreshes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("Hybrid") << int(Pharmacy::Hybrid);
        QTest::newRow("Restaurant") << int(Pharmacy::Restaurant);
    }

    void showPageRefreshes()
    {
        QFETCH(int, mode);
        const QStringList names{
            "refresh",     "refreshList",    "refresh",     "refreshList",    "refreshList", "refreshList",
            "refreshData", "refreshData",    "refreshData", "refreshHistory", "refresh",     "refresh",
            "refreshData", "refreshHistory", "refreshData", "refresh",        "refresh",     "refresh",
            "refreshData", "",               "",            "",               "refreshData", "",
            "refresh",     "refreshAll",     "refreshData", "refreshData",    "refreshData", "refreshData",
            "refreshData", "refreshData",    "refresh",     "refresh",        "refresh",     "refresh",
            "refreshData", "refreshData",    "refreshData", "refreshData",    "refresh"};
        setMode(Pharmacy::BusinessMode(mode));
        setWarehouses(true);
        MainWindow window;
        int shown = 0;
        for (int page = 0; page < MainWindow::kPageCount; ++page) {
            if (!window.canViewPage(page))
                continue;
            ++shown;
            clearCalls(window);
            window.showPage(page);
            window.showPage(page);
            QCOMPARE(window.currentPage(), page);
            if (!isPlaceholder(window, page))
                continue; // a real page keeps no call log
            const QString call = names.at(page).isEmpty() ? QString() : names.at(page) + QStringLiteral("()");
            const QStringList expected = call.isEmpty() ? QStringList() : QStringList{call, call};
            QCOMPARE(calls(window, page), expected);
        }
        QCOMPARE(shown, mode == Pharmacy::Hybrid ? 39 : 29);
    }

    void groupHeaderClicks()
    {
        MainWindow window;
        QListWidgetItem* sales = groupHeader(window, QStringLiteral("Sales"));
        QListWidgetItem* items = groupHeader(window, QStringLiteral("Item"));
        window.onSidebarItemClicked(sales);
        QVERIFY(sales->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(!sidebarEntry(window, 8)->isHidden());
        window.onSidebarItemClicked(items);
        QVERIFY(items->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(!sales->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(sidebarEntry(window, 8)->isHidden());
        window.onSidebarItemClicked(items);
        QVERIFY(!items->data(MainWindow::kExpandedRole).toBool());
        QCOMPARE(window.sidebar()->currentRow(), 0);
        window.onSidebarItemClicked(nullptr);
    }

    // A closed group that holds the current page is marked active (the blue dot).
    void activeGroupMark()
    {
        MainWindow window;
        window.showPage(8);
        QListWidgetItem* sales = groupHeader(window, QStringLiteral("Sales"));
        window.onSidebarItemClicked(sales);
        QVERIFY(!sales->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(sales->data(MainWindow::kActiveGroupRole).toBool());
        QVERIFY(!groupHeader(window, QStringLiteral("Item"))->data(MainWindow::kActiveGroupRole).toBool());
    }

    // The pages are told the entry's own label, also when the sidebar shows a translation.
    void sidebarClicksOnHrAndManufacturing()
    {
        MainWindow window;
        clearCalls(window);
        QListWidgetItem* employees = sidebarEntry(window, 6);
        QListWidgetItem* manufacturing = sidebarEntry(window, 31);
        employees->setText(QStringLiteral("কর্মচারী"));
        manufacturing->setText(QStringLiteral("উৎপাদন"));
        auto* hrPages = window.page(6)->findChild<QStackedWidget*>(QStringLiteral("hrPageStack"));
        QVERIFY(hrPages);
        hrPages->setCurrentIndex(7);
        window.onSidebarItemClicked(employees);
        QCOMPARE(window.currentPage(), 6);
        QCOMPARE(hrPages->currentIndex(), 0);
        // The entry's source label picks the manufacturing section, whatever language shows.
        auto* mfgPage = pageAs<ManufacturingWidget>(window, 31);
        QVERIFY(mfgPage);
        mfgPage->loadSection(QStringLiteral("reports"));
        window.onSidebarItemClicked(manufacturing);
        QCOMPARE(window.currentPage(), 31);
        QCOMPARE(mfgPage->currentSectionKey(), QStringLiteral("raw"));
    }

    // ---- Access -------------------------------------------------------------------------

    // The window decides with the stored mode and warehouse switch and the employee's keys,
    // and its sidebar shows exactly what may be opened.
    void windowAccessFollowsModeAndWarehouse()
    {
        MainWindow window;
        window.toggleSidebar(); // collapsed: every permitted entry shows, whatever the groups
        for (int mode = Pharmacy::General; mode <= Pharmacy::Grocery; ++mode) {
            for (bool warehouse : {false, true}) {
                setMode(Pharmacy::BusinessMode(mode));
                setWarehouses(warehouse);
                window.refreshRoleAccess();
                QCOMPARE(int(window.businessMode()), mode);
                for (int page = -1; page <= MainWindow::kPageCount; ++page) {
                    QCOMPARE(window.canViewPage(page),
                             PageAccess::canView(page, Pharmacy::BusinessMode(mode), warehouse,
                                                 [](const QString&) { return true; }));
                    if (QListWidgetItem* entry = sidebarEntry(window, page))
                        QCOMPARE(entry->isHidden(), !window.canViewPage(page));
                }
                QVERIFY(window.canViewPage(window.currentPage()));
            }
        }
    }

    void narrowRoles_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("allowed");
        QTest::newRow("kitchen only, restaurant") << QStringList{"restaurant.kitchen"} << int(Pharmacy::Restaurant)
                                                  << QList<int>{37, 39};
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
        for (int row = 0; row < window.sidebar()->count() && expected < 0; ++row) {
            const QListWidgetItem* item = window.sidebar()->item(row);
            const int page = item->data(MainWindow::kPageIndexRole).toInt();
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
        QVERIFY(groupHeader(window, QStringLiteral("Repair"))->isHidden());
        QVERIFY(!groupHeader(window, QStringLiteral("Sales"))->isHidden());
        window.toggleSidebar();
        QVERIFY(!window.isSidebarExpanded());
        QVERIFY(window.sidebar()->property("sidebarCollapsed").toBool());
        for (int row = 0; row < window.sidebar()->count(); ++row) {
            QListWidgetItem* item = window.sidebar()->item(row);
            if (item->data(MainWindow::kKindRole).toInt() == 1)
                QVERIFY(item->isHidden());
            else
                QCOMPARE(item->isHidden(), !window.canViewPage(item->data(MainWindow::kPageIndexRole).toInt()));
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
        const qreal dpr = window.devicePixelRatioF();
        QVERIFY(logo->text().isEmpty());
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(QSize(252, 60), dpr).toImage());
        window.toggleSidebar();
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(QSize(42, 42), dpr).toImage());
        window.toggleSidebar();
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(QSize(252, 60), dpr).toImage());
    }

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
        QListWidgetItem* group = groupHeader(window, QStringLiteral("Item"));
        QCOMPARE(group->text(), QStringLiteral("  ") + itemGroup);
        QCOMPARE(group->data(MainWindow::kGroupRole).toString(), QStringLiteral("Item"));
        QCOMPARE(sidebarEntry(window, 7)->text(), QStringLiteral("  ") + inventory);
        QCOMPARE(sidebarEntry(window, 0)->text(), QStringLiteral("  ") + dashboard);
        QCOMPARE(sidebarEntry(window, 31)->text(), QStringLiteral("  ") + manufacturing);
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
        setEmployee({"sales.view", "customers.view", "dashboard.view"});
        MainWindow window;
        window.showPage(8);
        QCOMPARE(window.currentPage(), 8);
        setEmployee({"customers.view"});
        QVERIFY(settle([&] { return window.currentPage() == 1; }));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Customer List"));

        setEmployee({});
        QVERIFY(settle([&] { return window.currentPage() == -1; }));
        auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
        QVERIFY(stack->currentIndex() >= MainWindow::kPageCount);
        window.showPage(1);
        QCOMPARE(window.currentPage(), -1);
    }

    void headerShortcutsFollowPermissions()
    {
        setEmployee({"sales.view", "inventory.view"});
        MainWindow window;
        QVERIFY(headerButton(window, "headerNewSaleAction")->isHidden());
        QVERIFY(!headerButton(window, "headerPosAction")->isHidden());
        QVERIFY(headerButton(window, "headerNewPurchaseAction")->isHidden());
        QVERIFY(!headerButton(window, "headerItemAction")->isHidden());
        setEmployee({"sales.create", "purchase.create"});
        QVERIFY(settle([&] { return !headerButton(window, "headerNewSaleAction")->isHidden(); }));
        QVERIFY(headerButton(window, "headerPosAction")->isHidden());
        QVERIFY(!headerButton(window, "headerNewPurchaseAction")->isHidden());
        QVERIFY(headerButton(window, "headerItemAction")->isHidden());
    }

    // ---- Restaurant full screen ---------------------------------------------------------

    void restaurantTakesTheWholeScreen()
    {
        setMode(Pharmacy::Restaurant);
        MainWindow window;
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* sidebarFrame = window.findChild<QWidget*>(QStringLiteral("sidebarFrame"));
        window.showPage(39);
        QVERIFY(!window.header()->isHidden());
        QVERIFY(!window.isFullScreen());
        window.showPage(37);
        QVERIFY(window.header()->isHidden());
        QVERIFY(sidebarFrame->isHidden());
        QVERIFY(window.isFullScreen());
        window.showPage(0);
        QVERIFY(!window.header()->isHidden());
        QVERIFY(!sidebarFrame->isHidden());
        QVERIFY(!window.isFullScreen());
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));

        // Already full screen before: it stays so after leaving.
        window.showFullScreen();
        window.showPage(37);
        window.showPage(16);
        QVERIFY(window.isFullScreen());
        QVERIFY(!window.header()->isHidden());
    }

    // ---- Routing ---------------------------------------------------------------------------

    void routing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("targetCalls");
        const QStringList saleView{"refreshData()", "performDashboardSaleAction(S-1|view)"};
        QTest::newRow("1 customer ledger") << 1 << 2 << QStringList{"openForCustomer(C-1|Karim)", "refresh()"};
        QTest::newRow("2 dashboard sale action")
            << 2 << 8 << QStringList{"refreshData()", "performDashboardSaleAction(S-1|due)"};
        QTest::newRow("4 supplier ledger") << 4 << 15 << QStringList{"openForSupplier(P-1|Rahman Traders)", "refresh()"};
        QTest::newRow("5 invoice from ledger") << 5 << 8 << saleView;
        QTest::newRow("6 purchase from ledger")
            << 6 << 12 << QStringList{"Purchase PU-1"};
        QTest::newRow("7 item sale action")
            << 7 << 8 << QStringList{"refreshData()", "performDashboardSaleAction(S-1|edit)"};
        QTest::newRow("7 item purchase action")
            << 70 << 12 << QStringList{"Pay Supplier Due - PU-1"};
        QTest::newRow("11 sell item") << 11 << 8 << QStringList{"refreshData()", "sellItem(5)"};
        QTest::newRow("12 label print") << 12 << 23 << QStringList{"printProductLabel(5)"};
        QTest::newRow("15 batches of a medicine") << 15 << 34 << QStringList{"setSearch(Napa)", "refresh()"};
        QTest::newRow("17 restaurant home") << 17 << 0 << QStringList{"refresh()"};
        QTest::newRow("20 sale return") << 20 << 9 << QStringList{"Sale invoice not found."};
        QTest::newRow("21 purchase return") << 21 << 13 << QStringList{"Purchase not found."};
        QTest::newRow("22 quotation to invoice")
            << 22 << 8 << QStringList{"refreshData()", "startSaleFromDocument(Quotation|Q-1)"};
        QTest::newRow("23 sale order to invoice")
            << 23 << 8 << QStringList{"refreshData()", "startSaleFromDocument(SaleOrder|SO-1)"};
        QTest::newRow("24 quotation to sale order")
            << 24 << 28 << QStringList{"Quotation was not found or has no products."};
        QTest::newRow("25 purchase order to purchase")
            << 25 << 12 << QStringList{"Purchase Order not found or has no products."};
    }

    void routing()
    {
        QFETCH(int, row);
        QFETCH(int, target);
        QFETCH(QStringList, targetCalls);
        // Hybrid shows the pharmacy pages and the repair-side documents together.
        setMode(row == 17 ? Pharmacy::Restaurant : Pharmacy::Hybrid);
        // The sales page answers entries for documents that do not exist with its own boxes.
        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(row == 17 ? 37 : 16);
        clearCalls(window);
        if (row == 1 || row == 4)
            QVERIFY(addLedgerParties());
        if (row == 6 || row == 70)
            QVERIFY(addLedgerPurchase());
        switch (row) {
        case 1: emit pageAs<CustomerWidget>(window, 1)->openLedgerRequested("C-1", "Karim"); break;
        case 2: emit pageAs<DashboardWidget>(window, 0)->salesActionRequested("S-1", "due"); break;
        case 4: emit pageAs<SupplierWidget>(window, 14)->openLedgerRequested("P-1", "Rahman Traders"); break;
        case 5: emit pageAs<CustomerLedgerWidget>(window, 2)->openInvoiceRequested("S-1"); break;
        case 6: emit pageAs<SupplierLedgerWidget>(window, 15)->openPurchaseRequested("PU-1"); break;
        case 7: emit pageAs<ItemWidget>(window, 7)->transactionActionRequested("Sale", "S-1", "edit"); break;
        case 70: emit pageAs<ItemWidget>(window, 7)->transactionActionRequested("Purchase", "PU-1", "due"); break;
        case 11: emit pageAs<ItemWidget>(window, 7)->requestSale(5); break;
        case 12: emit pageAs<ItemWidget>(window, 7)->requestLabelPrint(5); break;
        case 15: emit pageAs<PharmacyAlertsPage>(window, 35)->openBatchesRequested("Napa"); break;
        case 17: emit pageAs<RestaurantWidget>(window, 37)->homeRequested(); break;
        case 20: emit pageAs<SalesWidget>(window, 8)->requestSaleReturn("S-1"); break;
        case 21: emit pageAs<PurchaseWidget>(window, 12)->requestPurchaseReturn("PU-1"); break;
        case 22: emit pageAs<SalesDocumentWidget>(window, 27)->requestSaleInvoiceConversion("Quotation", "Q-1"); break;
        case 23: emit pageAs<SalesDocumentWidget>(window, 28)->requestSaleInvoiceConversion("SaleOrder", "SO-1"); break;
        case 24: emit pageAs<SalesDocumentWidget>(window, 27)->requestSaleOrderConversion("Q-1"); break;
        case 25: emit pageAs<PurchaseOrderWidget>(window, 29)->requestPurchaseConversion("PO-1"); break;
        default: QFAIL("unknown row");
        }
        QCOMPARE(window.currentPage(), target);
        // The dashboard is a real page: its refresh shows in its figures, not in a call log.
        if (target == 0)
            return;
        if (target == 12) {
            // The purchase page is a real page: its entries show in what it tells the user,
            // or in the window it opens.
            const Dialogs::Request last = dialogs.last();
            QCOMPARE(last.kind == Dialogs::Kind::Exec ? last.title : last.text, targetCalls.last());
            return;
        }
        if (target == 23) {
            // The label page is a real page: item 5 does not exist here, so it says so and
            // its list stays empty.
            QVERIFY(settle([&] { return dialogs.count(Dialogs::Kind::Warning) > 0; }));
            QCOMPARE(dialogs.last().text, QStringLiteral("Product could not be found."));
            return;
        }
        if (target == 8) {
            // The sales page is a real page: its entries show in its face, not in a call log.
            // Item 5 and the documents do not exist here, so the form stays closed and a
            // conversion is refused as not found.
            QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible());
            if (targetCalls.last().startsWith(QLatin1String("startSaleFromDocument")))
                QCOMPARE(dialogs.last().text, QStringLiteral("Source document was not found or has no products."));
            return;
        }
        if (target == 28) {
            // The sale order page is a real page: Q-1 does not exist here, so it refuses it.
            QVERIFY(settle([&] { return dialogs.count(Dialogs::Kind::Warning) > 0; }));
            QCOMPARE(dialogs.last().text, targetCalls.last());
            return;
        }
        if (target == 9 || target == 13) {
            // The return pages are real pages: the invoices do not exist here, so the new
            // return's form says so.
            QCOMPARE(dialogs.last().text, targetCalls.last());
            return;
        }
        if (target == 2 || target == 15) {
            // The ledger pages are real pages: they show the party they were opened on.
            QCOMPARE(ledgerParty(window, target), target == 2 ? QStringLiteral("C-1") : QStringLiteral("P-1"));
            return;
        }
        QVERIFY(settle([&] { return calls(window, target).size() >= targetCalls.size(); }));
        QCOMPARE(calls(window, target), targetCalls);
    }

    // A request for a page the user may not open does nothing: no entry call, no move.
    void routingRespectsAccess()
    {
        setEmployee({"inventory.view", "sales.view", "dashboard.view"});
        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(7);
        clearCalls(window);
        emit pageAs<CustomerWidget>(window, 1)->openLedgerRequested("C-1", "Karim");
        emit pageAs<ItemWidget>(window, 7)->transactionActionRequested("Purchase", "PU-1", "view");
        emit pageAs<DashboardWidget>(window, 0)->searchResultActivated("Supplier", "P-1", "Rahman");
        emit pageAs<ItemWidget>(window, 7)->requestLabelPrint(3); // page 23 is allowed
        QCOMPARE(window.currentPage(), 23);
        QVERIFY(calls(window, 2).isEmpty());
        QVERIFY(calls(window, 12).isEmpty());
        QVERIFY(calls(window, 15).isEmpty());
        // The label page took the request: item 3 does not exist here.
        QVERIFY(settle([&] { return dialogs.count(Dialogs::Kind::Warning) > 0; }));
        QCOMPARE(dialogs.last().text, QStringLiteral("Product could not be found."));
    }

    void searchResultRouting_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("targetCalls");
        QTest::newRow("Customer") << "Customer" << "C-1" << "Karim" << 2
                                  << QStringList{"openForCustomer(C-1|Karim)", "refresh()"};
        QTest::newRow("Supplier") << "Supplier" << "P-1" << "Rahman" << 15
                                  << QStringList{"openForSupplier(P-1|Rahman)", "refresh()"};
        QTest::newRow("Sale") << "Sale" << "S-1" << "" << 8
                              << QStringList{"refreshData()", "performDashboardSaleAction(S-1|view)"};
        QTest::newRow("Purchase") << "Purchase" << "PU-1" << "" << 12
                                  << QStringList{"Purchase PU-1"};
        QTest::newRow("Item") << "Item" << "17" << "Napa 500" << 7
                              << QStringList{"refreshData()", "applyGlobalSearch(Napa 500)"};
        QTest::newRow("Serial without extra") << "Serial" << "SN-9" << "" << 7
                                              << QStringList{"refreshData()", "applyGlobalSearch(SN-9)"};
        QTest::newRow("Job") << "Job" << "J-4" << "" << 4 << QStringList{"refreshList()", "applyGlobalSearch(J-4)"};
        QTest::newRow("Device") << "Device" << "D-2" << "" << 3 << QStringList{"refreshList()", "applyGlobalSearch(D-2)"};
        QTest::newRow("lower-case type") << "customer" << "C-1" << "Karim" << -1 << QStringList();
    }

    void searchResultRouting()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, extra);
        QFETCH(int, target);
        QFETCH(QStringList, targetCalls);
        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(16);
        clearCalls(window);
        QVERIFY(addLedgerParties());
        QVERIFY(addLedgerPurchase());
        emit pageAs<DashboardWidget>(window, 0)->searchResultActivated(type, id, extra);
        if (target < 0) {
            QCOMPARE(window.currentPage(), 16);
            for (int page = 0; page < MainWindow::kPageCount; ++page)
                QVERIFY(calls(window, page).isEmpty());
            return;
        }
        QCOMPARE(window.currentPage(), target);
        // The dashboard is a real page: its refresh shows in its figures, not in a call log.
        if (target == 0)
            return;
        if (target == 8) {
            QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible()); // viewing keeps the list
            return;
        }
        if (target == 12) { // the purchase page answers in what it tells the user or opens
            const Dialogs::Request last = dialogs.last();
            QCOMPARE(last.kind == Dialogs::Kind::Exec ? last.title : last.text, targetCalls.last());
            return;
        }
        if (target == 9 || target == 13) {
            // The return pages are real pages: the invoices do not exist here, so the new
            // return's form says so.
            QCOMPARE(dialogs.last().text, targetCalls.last());
            return;
        }
        if (target == 2 || target == 15) { // the ledger pages show the party
            QCOMPARE(ledgerParty(window, target), id);
            return;
        }
        if (target == 3) { // the devices page searches for the hit
            QCOMPARE(window.page(3)->findChild<QLineEdit*>(QStringLiteral("deviceSearch"))->text(), id);
            return;
        }
        if (target == 4) { // the job sheets page searches for the hit
            QCOMPARE(window.page(4)->findChild<QLineEdit*>(QStringLiteral("jobSearch"))->text(), id);
            return;
        }
        if (target == 7) { // the products page searches for the hit
            QCOMPARE(window.page(7)->findChild<QLineEdit*>(QStringLiteral("searchEdit"))->text(),
                     extra.isEmpty() ? id : extra);
            return;
        }
        QCOMPARE(calls(window, target), targetCalls);
    }

    void loanChangesReloadAccountsInPlace()
    {
        MainWindow window;
        window.showPage(36);
        auto* accounts = window.page(22)->findChild<QTableWidget*>(QStringLiteral("accountsTable"));
        QVERIFY(accounts);
        auto listsLoanAccount = [accounts] {
            for (int r = 0; r < accounts->rowCount(); ++r)
                for (int c = 0; c < accounts->columnCount(); ++c)
                    if (accounts->item(r, c) && accounts->item(r, c)->text() == QLatin1String("Loan Desk"))
                        return true;
            return false;
        };
        QSqlQuery q(DatabaseManager::instance().database());
        q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, balance, is_closed, branch_id) "
                                 "VALUES ('Loan Desk', 'Asset', 0, 0, ?)"));
        q.addBindValue(DatabaseManager::instance().currentBranchId());
        QVERIFY(q.exec());
        QVERIFY(!listsLoanAccount());
        emit pageAs<LoanWidget>(window, 36)->accountsChanged();
        QCOMPARE(window.currentPage(), 36);
        QVERIFY(listsLoanAccount());
    }

    void restaurantFullScreenButton()
    {
        setMode(Pharmacy::Restaurant);
        MainWindow window;
        window.showMaximized();
        emit pageAs<RestaurantWidget>(window, 37)->fullscreenRequested();
        QVERIFY(window.isFullScreen());
        emit pageAs<RestaurantWidget>(window, 37)->fullscreenRequested();
        QVERIFY(!window.isFullScreen());
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    }

    // An open sales form names itself in the page heading while its page is shown; the
    // heading is never left blank, and the page's title comes back when the form closes.
    void formPagesNameThemselvesInTheHeading()
    {
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* heading = headerWidget(window, "pageHeading");
        auto* sales = pageAs<SalesWidget>(window, 8);
        window.showPage(8);
        QVERIFY(heading->isVisible());
        const QString pageTitle = headerText(window, "pageTitle");
        QCOMPARE(pageTitle, QStringLiteral("Sales Invoice"));
        sales->startNewSale(); // the page reports that its form is open
        QVERIFY(heading->isVisible());
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
        QCOMPARE(headerText(window, "pageCrumb"), QStringLiteral("Home  ›  Sales Invoice"));
        window.showPage(8);
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
        emit sales->formModeChanged(false);
        QVERIFY(heading->isVisible());
        QCOMPARE(headerText(window, "pageTitle"), pageTitle);
        // The header's new-sale action opens the form and names it.
        headerButton(window, "headerNewSaleAction")->click();
        QVERIFY(sales->isFormVisible());
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
        // A form page that is not current changes nothing.
        window.showPage(0);
        const QString dashboard = headerText(window, "pageTitle");
        emit pageAs<SalesDocumentWidget>(window, 27)->formModeChanged(true);
        QCOMPARE(headerText(window, "pageTitle"), dashboard);
        window.showPage(27);
        QVERIFY(QMetaObject::invokeMethod(pageAs<SalesDocumentWidget>(window, 27), "onNew"));
        QVERIFY(heading->isVisible());
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Quotation"));
    }

    // A form that names itself anew while it stays open (a new order opened as stored, as
    // after a save) takes the heading along, with no navigation in between.
    void headingFollowsTheFormTitle()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id, branch_id, customer_name, order_date, total, "
                                    "status) SELECT 'SO-HEAD', ?, 'Karim', '2026-02-01', 0, 'Confirmed' "
                                    "WHERE NOT EXISTS (SELECT 1 FROM sale_orders WHERE order_id='SO-HEAD')"),
                     {DatabaseManager::instance().currentBranchId()}));
        MainWindow window;
        window.showPage(28);
        auto* orders = pageAs<SalesDocumentWidget>(window, 28);
        QVERIFY(QMetaObject::invokeMethod(orders, "onNew"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale Order"));
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(QMetaObject::invokeMethod(orders, "loadDocument", Q_ARG(QString, QStringLiteral("SO-HEAD"))));
        QVERIFY(orders->isFormVisible());
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Edit Sale Order"));
        // A page that is not shown leaves the heading alone.
        window.showPage(0);
        const QString dashboard = headerText(window, "pageTitle");
        QVERIFY(QMetaObject::invokeMethod(orders, "onNew"));
        QCOMPARE(headerText(window, "pageTitle"), dashboard);
    }

    // ---- Header --------------------------------------------------------------------------

    void headerQuickActions()
    {
        MainWindow window;
        clearCalls(window);
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(window.currentPage(), 8);
        QVERIFY(pageAs<SalesWidget>(window, 8)->isFormVisible());
        headerButton(window, "headerPosAction")->click();
        QCOMPARE(window.currentPage(), 26);
        Dialogs::ScriptedHandler dialogs;
        headerButton(window, "headerNewPurchaseAction")->click();
        QCOMPARE(window.currentPage(), 12);
        // The purchase page opens its empty form.
        QCOMPARE(pageAs<PurchaseWidget>(window, 12)->findChild<QStackedWidget*>()->currentIndex(), 1);
        headerButton(window, "headerItemAction")->click();
        QCOMPARE(window.currentPage(), 7);
        // The products page opens its add form (cancelled here).
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Add Product"));
    }

    void restaurantNewSaleOpensTheOrderScreen()
    {
        setMode(Pharmacy::Restaurant);
        setEmployee({"sales.create", "dashboard.view"});
        MainWindow window;
        clearCalls(window);
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(window.currentPage(), 0); // no right to page 37: nothing
        setEmployee({"sales.create", "restaurant.view", "dashboard.view"});
        QVERIFY(settle([&] { return window.canViewPage(37); }));
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(window.currentPage(), 37);
        QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible());
    }

    void userChip_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("display name") << QVariantMap{{"display_name", "rahim uddin"}} << "rahim uddin" << "R";
        QTest::newRow("user name") << QVariantMap{{"username", "karim"}} << "karim" << "K";
        QTest::newRow("e-mail") << QVariantMap{{"email", "shop@example.com"}} << "shop@example.com" << "S";
        QTest::newRow("nothing") << QVariantMap{} << "Admin" << "A";
        const QString longName = QStringLiteral("Mohammad Abdul Karim Chowdhury Rahman Siddiqui");
        QTest::newRow("long name") << QVariantMap{{"display_name", longName}} << longName << "M";
    }

    void userChip()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QString, tooltip);
        QFETCH(QString, avatar);
        MainWindow window;
        AuthManager::instance().setSession(user, kUid, kBusiness, QStringLiteral("firebase"), true);
        auto* name = window.header()->findChild<QLabel*>(QStringLiteral("headerUserName"));
        QCOMPARE(name->toolTip(), tooltip);
        QCOMPARE(headerText(window, "headerAvatar"), avatar);
        if (QFontMetrics(name->font()).horizontalAdvance(tooltip) > 132)
            QVERIFY(name->text().endsWith(QChar(0x2026)));
        else
            QCOMPARE(name->text(), tooltip);
        auto* role = window.header()->findChild<QLabel*>(QStringLiteral("headerUserRole"));
        QVERIFY(!role->text().isEmpty());
    }

    // The header drops its parts in a fixed order as it narrows and brings them back as it
    // widens.
    void headerNarrowsInOrder()
    {
        MainWindow window;
        window.setMinimumSize(100, 300);
        window.resize(1600, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.toggleSidebar();
        // The sidebar's narrowing animation has run to its end (it deletes itself then).
        auto* sidebar = window.findChild<QFrame*>(QStringLiteral("sidebarFrame"));
        QVERIFY(sidebar);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->findChildren<QPropertyAnimation*>().isEmpty(), 60000);
        QCOMPARE(sidebar->maximumWidth(), 76);

        struct Step
        {
            QString name;
            std::function<bool()> applied;
        };
        QPushButton* refresh = headerButton(window, "headerRefreshBtn");
        QPushButton* purchase = headerButton(window, "headerNewPurchaseAction");
        QPushButton* pos = headerButton(window, "headerPosAction");
        QPushButton* sale = headerButton(window, "headerNewSaleAction");
        const QList<Step> steps{
            {"crumb", [&] { return headerWidget(window, "pageCrumb")->isHidden(); }},
            {"guide", [&] { return headerWidget(window, "headerGuideBtn")->isHidden(); }},
            {"item", [&] { return headerWidget(window, "headerItemAction")->isHidden(); }},
            {"refresh", [&] { return refresh->text().isEmpty(); }},
            {"purchase", [&] { return purchase->text().isEmpty(); }},
            {"pos", [&] { return pos->text().isEmpty(); }},
            {"sale", [&] { return sale->text().isEmpty(); }},
            {"name", [&] { return headerWidget(window, "headerUserName")->isHidden(); }},
            {"fullscreen", [&] { return headerWidget(window, "headerIconBtn")->isHidden(); }},
            {"heading", [&] { return headerWidget(window, "pageHeading")->isHidden(); }},
        };
        QStringList order;
        for (int width = 1600; width >= 200 && order.size() < steps.size(); width -= 8) {
            window.resize(width, 700);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            for (const Step& step : steps) {
                if (!order.contains(step.name) && step.applied())
                    order << step.name;
            }
        }
        QStringList expected;
        for (const Step& step : steps)
            expected << step.name;
        QCOMPARE(order, expected);
        QVERIFY(headerWidget(window, "headerUserName")->isHidden() == headerWidget(window, "headerUserRole")->isHidden());

        window.resize(1600, 700);
        QVERIFY(settle([&] { return !headerWidget(window, "pageCrumb")->isHidden(); }));
        for (const Step& step : steps)
            QVERIFY2(!step.applied(), qPrintable(step.name));
        QCOMPARE(sale->text(), QStringLiteral("New Sale"));
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
    }

    // Refresh runs a sync, reloads the branches and the current page, and says how it went.
    void refreshButton()
    {
        MainWindow window;
        window.showPage(kRefreshPage);
        clearCalls(window);
        QPushButton* refresh = headerButton(window, "headerRefreshBtn");
        refresh->click();
        QVERIFY(refresh->isEnabled());
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
        QCOMPARE(calls(window, kRefreshPage), QStringList{kRefreshCall});
        const QString error = SyncManager::instance().lastSyncError();
        // The sync engine cannot complete a cycle against no cloud at all.
        QCOMPARE(window.statusBar()->currentMessage(),
                 error.isEmpty() ? QStringLiteral("Local data refreshed. Cloud sync did not complete.") : error);
    }

    void branchSwitchReshowsThePage()
    {
        MainWindow window;
        window.showPage(kRefreshPage);
        clearCalls(window);
        emit BranchContext::instance().branchChanged();
        QCOMPARE(window.currentPage(), kRefreshPage);
        QCOMPARE(calls(window, kRefreshPage), QStringList{kRefreshCall});
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Branch switched."));
    }

    void userMenuAndFullScreenButton()
    {
        MainWindow window;
        window.show();
        QMenu* menu = window.findChild<QMenu*>();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Profile / Settings"));
        menu->actions().first()->trigger();
        QCOMPARE(window.currentPage(), 21);
        QPushButton* fullScreen = headerButton(window, "headerIconBtn");
        fullScreen->click();
        QVERIFY(window.isFullScreen());
        fullScreen->click();
        QVERIFY(!window.isFullScreen());
        QVERIFY(!window.windowState().testFlag(Qt::WindowMaximized));
    }

    // A left click on the status area opens the support dialog; a right click nothing.
    void statusAreaOpensDeveloperSupport()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Dialogs::ScriptedHandler dialogs;
        QString sections;
        dialogs.answerDialog([&sections](QDialog* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("dsSection")))
                sections += label->text() + QLatin1Char('|');
            return int(QDialog::Accepted);
        });
        QWidget* area = window.findChild<QWidget*>(QStringLiteral("statusArea"));
        QTest::mouseClick(area, Qt::RightButton);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QTest::mouseClick(area, Qt::LeftButton);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Developer Support"));
        QCOMPARE(sections, QStringLiteral("DEVELOPED BY|TECHNICAL SUPPORT|CONTACT SUPPORT|APP VERSION|SUPPORT HOURS|"));
    }

    void logoutAnsweredNoKeepsTheSession()
    {
        MainWindow window;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        QMenu* menu = window.findChild<QMenu*>();
        QAction* logout = menu->actions().last();
        QCOMPARE(logout->text(), QStringLiteral("Logout"));
        logout->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Logout"));
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QVERIFY(AuthManager::instance().isLoggedIn());
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    // A sign-out that cannot remove the saved session says so and leaves the window as it
    // was, signed in, instead of asking for a new sign-in over the old token.
    void failedLogoutStaysSignedIn()
    {
        MainWindow window;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        QVERIFY(AuthManager::instance().saveLocalSession());
        QSqlQuery hold(DatabaseManager::instance().sessionDatabase());
        QVERIFY(hold.exec(QStringLiteral("CREATE TRIGGER keep_session BEFORE DELETE ON app_session "
                                         "BEGIN SELECT RAISE(ABORT, 'row is held'); END")));
        window.findChild<QMenu*>()->actions().last()->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Logout"));
        QVERIFY2(dialogs.last().text.contains(QStringLiteral("row is held")), qPrintable(dialogs.last().text));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QVERIFY(AuthManager::instance().isLoggedIn());
    }

    // Signing in again, as someone else, gives fresh pages: nothing of the previous
    // session's lists or forms survives.
    void signInAfterLogoutRebuildsPages()
    {
        MainWindow window;
        window.showPage(8);
        pageAs<SalesWidget>(window, 8)->startNewSale();
        QPointer<QWidget> oldSales = window.page(8);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerDialog([](QDialog* dialog) {
            AuthManager::instance().setSession({{QStringLiteral("display_name"), QStringLiteral("nasrin akter")}},
                                               QStringLiteral("user-2"), kBusiness, QStringLiteral("firebase"), true);
            setEmployee({}, true, QStringLiteral("user-2"));
            return dialog ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        window.findChild<QMenu*>()->actions().last()->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Sign in — ORVANE"));
        QVERIFY(window.page(8) != oldSales.data());
        QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible());
        QVERIFY(settle([&] { return oldSales.isNull(); }));
        QCOMPARE(window.currentPage(), 0);
        QCOMPARE(headerText(window, "headerAvatar"), QStringLiteral("N"));
        QCOMPARE(window.page(27)->metaObject()->className(), QByteArray("SalesDocumentWidget"));
        // Routing reaches the new pages.
        clearCalls(window);
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-7', 'Mina', '')")));
        emit pageAs<CustomerWidget>(window, 1)->openLedgerRequested("C-7", "Mina");
        QCOMPARE(window.currentPage(), 2);
        QCOMPARE(ledgerParty(window, 2), QStringLiteral("C-7"));
    }

    void cancelledSignInAfterLogoutQuits()
    {
        MainWindow window;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerDialog(QDialog::Rejected);
        QTimer::singleShot(0, &window, [&] { window.findChild<QMenu*>()->actions().last()->trigger(); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        // The program's loop ends with 0 as a normal quit does.
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY(!AuthManager::instance().isLoggedIn());
    }

    // ---- Pharmacy start-up alerts ----------------------------------------------------------

    void pharmacyAlertCounts()
    {
        setMode(Pharmacy::Pharmacy);
        DatabaseManager& data = DatabaseManager::instance();
        const int branch = data.mainBranchId();
        QVERIFY(branch > 0);
        data.setCurrentBranchId(branch);
        BranchContext::instance().refreshBranches();
        QVERIFY(exec("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH-1', 'Main store', ?)", {branch}));
        QSqlQuery wh(db());
        QVERIFY(wh.exec("SELECT MAX(id) FROM warehouses") && wh.next());
        const int warehouseId = wh.value(0).toInt();

        int serial = 0;
        // Each helper returns 0 when a statement failed.
        const auto addItem = [&](double minStock, bool assigned, double branchQty) -> int {
            ++serial;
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
            if (assigned
                && (!exec("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?, ?)", {item, branch})
                    || !exec("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?, ?, ?)",
                             {item, branch, branchQty})))
                return 0;
            return item;
        };
        const auto addBatch = [&](int item, const QString& expiryOffset, double qty) -> int {
            ++serial;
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

        MainWindow::PharmacyAlertCounts counts = MainWindow::countPharmacyAlerts();
        QCOMPARE(counts.expired, 1);
        QCOMPARE(counts.nearExpiry, 2);
        QCOMPARE(counts.lowStock, 2);
        QCOMPARE(counts.warningDays, 90);

        QVERIFY(Pharmacy::setSettingValue(db(), "ph_expiry_warning_days", 0));
        QCOMPARE(MainWindow::countPharmacyAlerts().warningDays, 90);
        QVERIFY(Pharmacy::setSettingValue(db(), "ph_expiry_warning_days", 365));
        counts = MainWindow::countPharmacyAlerts();
        QCOMPARE(counts.nearExpiry, 3);
        QCOMPARE(counts.warningDays, 365);

        MainWindow window;
        window.showPharmacyStartupAlerts();
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("pharmacyAlertsBox"));
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Pharmacy stock alerts"));
        QCOMPARE(box->text(), QStringLiteral("1 expired batch(es) still have stock\n3 batch(es) near expiry (within 365 days)\n"
                                             "2 medicine(s) at or below min stock"));
        QVERIFY(!box->isModal());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Pharmacy alerts: 1 expired batch(es) still have stock · 3 batch(es) near expiry "
                                "(within 365 days) · 2 medicine(s) at or below min stock"));

        setMode(Pharmacy::General);
        counts = MainWindow::countPharmacyAlerts();
        QCOMPARE(counts.expired + counts.nearExpiry + counts.lowStock, 0);
    }

    // The window makes the pharmacy service ready in any mode and starts its replication
    // timers once.
    void pharmacyServiceStartsWithTheWindow()
    {
        setMode(Pharmacy::General);
        Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
        {
            MainWindow window;
            MainWindow second;
        }
        QCOMPARE(pharmacy.findChildren<QTimer*>().size(), 2);
        QString err;
        QVERIFY(pharmacy.ensureReady(&err));
        pharmacy.stopAutoSync();
    }

    // ---- Theme and language ------------------------------------------------------------------

    void themeSwitch()
    {
        MainWindow window;
        auto* primary = new QPushButton(QStringLiteral("Save"), window.page(16));
        primary->setStyleSheet(QStringLiteral("QPushButton#btnPrimary { color: red; }"));
        auto* own = new QLabel(QStringLiteral("Own look"), window.page(16));
        own->setStyleSheet(QStringLiteral("color: teal;"));
        QVERIFY(window.header()->styleSheet().contains(QLatin1String("background: #FFFFFF")));
        emit pageAs<SettingsWidget>(window, 21)->themeChanged(true);
        QVERIFY(UiStyle::isDark());
        QVERIFY(window.header()->styleSheet().contains(QLatin1String("background: #0F172A")));
        QCOMPARE(primary->styleSheet(), UiStyle::all());
        QCOMPARE(own->styleSheet(), QStringLiteral("color: teal;"));
    }

    void storedDarkThemeAppliesAtBuild()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("dark_mode"), QStringLiteral("1")));
        MainWindow window;
        QVERIFY(UiStyle::isDark());
        QVERIFY(window.header()->styleSheet().contains(QLatin1String("background: #0F172A")));
        // The window's own sheet is the dark one.
        const QString darkSheet = UiStyle::mainWindowStyle() + UiStyle::all();
        QCOMPARE(window.styleSheet(), darkSheet);
        UiStyle::setDarkMode(nullptr, false);
        QVERIFY(UiStyle::mainWindowStyle() + UiStyle::all() != darkSheet);
    }

    void bengaliAtBuildAndSwitchBack()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        QVERIFY(window.isBengali());
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("bn"));
        QCOMPARE(groupHeader(window, QStringLiteral("Customers"))->text(), QStringLiteral(" কাস্টমার"));
        QCOMPARE(groupHeader(window, QStringLiteral("Item"))->text(), QStringLiteral("পণ্য"));
        QCOMPARE(sidebarEntry(window, 26)->text(), QStringLiteral(" পয়েন্ট অব সেলস"));
        QCOMPARE(headerButton(window, "headerPosAction")->text(), QStringLiteral("পিওএস"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("ড্যাশবোর্ড"));
        QCOMPARE(window.windowTitle(), QStringLiteral("ORVANE | ব্যবসা ব্যবস্থাপনা সফটওয়্যার"));

        emit pageAs<SettingsWidget>(window, 21)->languageChanged(false);
        QVERIFY(!window.isBengali());
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("en"));
        QCOMPARE(groupHeader(window, QStringLiteral("Customers"))->text(), QStringLiteral("  Customers"));
        QCOMPARE(headerButton(window, "headerPosAction")->text(), QStringLiteral("POS"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Dashboard"));
        QCOMPARE(window.windowTitle(), QStringLiteral("ORVANE | One Platform Every Business v1.1.3"));

        emit pageAs<SettingsWidget>(window, 21)->languageChanged(true);
        QCOMPARE(groupHeader(window, QStringLiteral("Customers"))->text(), QStringLiteral(" কাস্টমার"));
        // A page switch translates the new title and crumb after the page has been shown.
        window.showPage(8);
        QVERIFY(settle([&] { return headerText(window, "pageTitle") != QStringLiteral("Sales Invoice"); }));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("pageTitle"))->property("i18nOriginalText").toString(),
                 QStringLiteral("Sales Invoice"));
    }

    // Every check box of every page draws a tick when ticked, whatever style sheet its page
    // gave it: a ticked box that is only filled looks the same as one that is not there.
    void everyTickedBoxShowsItsTick()
    {
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        for (int index = 0; index < MainWindow::kPageCount; ++index)
            window.showPage(index);
        // The check itself sees a box that is only filled.
        auto* filledOnly = new QCheckBox(QStringLiteral("Filled only"), window.page(0));
        filledOnly->setObjectName(QStringLiteral("filledOnlyProbe"));
        filledOnly->setStyleSheet(QStringLiteral("QCheckBox::indicator { width:16px; height:16px; }"
                                                 "QCheckBox::indicator:checked { background:#2563eb; image:none; }"));
        QStringList untickedLooking;
        int looked = 0;
        for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
            box->ensurePolished();
            // Drawn at the size it asks for (a page not shown yet has not laid its boxes out).
            const QSize laidOut = box->size();
            box->resize(box->sizeHint());
            const QSignalBlocker quiet(box);
            const bool was = box->isChecked();
            box->setChecked(true);
            QStyleOptionButton option;
            option.initFrom(box);
            option.state |= QStyle::State_On;
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage picture = box->grab().toImage();
            const QSize drawn = box->size();
            box->setChecked(was);
            box->resize(laidOut);
            if (indicator.width() < 8 || indicator.height() < 8 || picture.isNull() || drawn.isEmpty())
                continue;
            ++looked;
            int light = 0;
            int dark = 0;
            for (int y = indicator.top() + 3; y <= indicator.bottom() - 3; ++y) {
                for (int x = indicator.left() + 3; x <= indicator.right() - 3; ++x) {
                    const QColor c = picture.pixelColor(x * picture.width() / drawn.width(),
                                                        y * picture.height() / drawn.height());
                    (c.lightness() > 225 ? light : dark) += 1;
                }
            }
            if (light == 0 || dark == 0)
                untickedLooking << QStringLiteral("%1 '%2'").arg(box->objectName(), box->text());
        }
        QVERIFY(looked > 10);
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
        const auto label = [&](QWidget* in, const char* name) {
            QLabel* found = in->findChild<QLabel*>(QLatin1String(name));
            return found ? found->text() : QString();
        };
        const auto bangla = [&] {
            return label(dashboard, "titleSales") == QStringLiteral("মোট বিক্রয়")
                && label(dashboard, "titleNet") == QStringLiteral("নিট বিক্রয়")
                && label(dashboard, "dashboardCashFlowNetCaption") == QStringLiteral("আজকের নিট ক্যাশ ফ্লো")
                && headerText(window, "pageCrumb") == QStringLiteral("হোম  ›  ড্যাশবোর্ড");
        };
        QVERIFY(settle(bangla));
        dashboard->refresh();
        QVERIFY(bangla());
        window.onBranchChanged();
        QVERIFY(settle(bangla));
        window.showPage(1);
        QVERIFY(settle([&] { return headerText(window, "pageCrumb").startsWith(QStringLiteral("হোম  ›  ")); }));
    }

    // A text a page changes after the first language pass stays the page's: the next pass
    // translates the new text instead of putting the remembered one back.
    void pageTextsChangedLaterAreKept()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        auto* label = new QLabel(QStringLiteral("Sales Report"), window.page(18));
        auto* combo = new QComboBox(window.page(18));
        combo->addItems({QStringLiteral("Cash"), QStringLiteral("Bank")});
        // A button shows a literal ampersand doubled; it is still found in the phrase table.
        auto* button = new QPushButton(QStringLiteral("Backup && Restore"), window.page(18));
        window.applyLanguage();
        QCOMPARE(button->text(), QStringLiteral("ব্যাকআপ ও রিস্টোর"));
        const QString salesReportBn = label->text();
        QVERIFY(salesReportBn != QStringLiteral("Sales Report"));
        QVERIFY(combo->itemText(0) != QStringLiteral("Cash"));

        // The page shows another report and refills its combo box.
        label->setText(QStringLiteral("Stock Report"));
        combo->clear();
        combo->addItems({QStringLiteral("Refund amount"), QStringLiteral("Due")});
        window.showPage(18);
        QVERIFY(settle([&] { return label->text() != QStringLiteral("Stock Report"); }));
        QVERIFY(label->text() != salesReportBn);
        QCOMPARE(combo->itemText(1), QStringLiteral("বকেয়া"));

        emit pageAs<SettingsWidget>(window, 21)->languageChanged(false);
        QCOMPARE(button->text(), QStringLiteral("Backup && Restore"));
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
        QVERIFY(exec("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                     "VALUES (?, 'b2b2b2b2-0000-4000-8000-000000000002', 'Uttara', 'UTT', 'Active', 0)",
                     {DatabaseManager::currentBizId()}));
        data.setCurrentBranchId(main);
        BranchContext::instance().refreshBranches();
        QVERIFY(!BranchContext::instance().isSingleBranchMode());
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("en")));
        QVERIFY(exec("INSERT OR REPLACE INTO branch_settings (branch_id, setting_key, value) VALUES (?, 'language', 'bn')",
                     {main}));
        MainWindow window;
        QVERIFY(window.isBengali());
    }
};

ORVANE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
