#pragma once

#include "data/settings/businessmode.h"

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>

class AccountWidget;
class BackupWidget;
class BranchSelector;
class BranchTransferWidget;
class CustomerLedgerWidget;
class CustomerWidget;
class DashboardWidget;
class DeviceWidget;
class ExpenseWidget;
class ExpiryExchangeWidget;
class FixedAssetWidget;
class HRWidget;
class InstallmentWidget;
class ItemWidget;
class JobSheetWidget;
class LabelPrintWidget;
class LoanWidget;
class ManufacturingWidget;
class PharmacyAlertsPage;
class BackgroundRead;
class PharmacyBatchExpiryPage;
class PharmacyWidget;
class PosWidget;
class PrintCenterWidget;
class PurchaseOrderWidget;
class PurchaseReturnWidget;
class PurchaseWidget;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QStackedWidget;
class QSqlDatabase;
class QTimer;
class RefusedNotice;
class ReportsWidget;
class RestaurantWidget;
class RmaWidget;
class SaleReturnWidget;
class SalesDocumentWidget;
class SalesWidget;
class SearchWidget;
class SettingsWidget;
class StockAdjustmentWidget;
class SupplierLedgerWidget;
class SupplierWidget;
class TechnicianWidget;
class WarehouseWidget;
class WarrantyWidget;
class WindowLanguage;

// The one window of a signed-in user: a grouped sidebar, a header bar and a stack of 41
// pages. A page is built the first time it is needed (shown, routed to, or asked for by
// page()); until then its place in the stack holds an empty widget, so start-up costs the
// same however large the shop's books are. Pages never call each other; they emit
// requests that the window routes (mainwindow_connections.cpp). Which pages a user may open
// follows the employee's permissions and the business mode (mainwindow_access.cpp). Pages
// are named by their index in the stack (page 0 the dashboard ... page 40 branch transfers).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kPageCount = 41;

    // Data roles of the sidebar items.
    static constexpr int kPageIndexRole = Qt::UserRole;
    static constexpr int kTitleRole = Qt::UserRole + 1;
    static constexpr int kGroupRole = Qt::UserRole + 2;
    static constexpr int kKindRole = Qt::UserRole + 3; // 0 top-level entry, 1 group header, 2 entry of a group
    static constexpr int kExpandedRole = Qt::UserRole + 4;
    static constexpr int kActiveGroupRole = Qt::UserRole + 5;
    static constexpr int kOriginalTextRole = Qt::UserRole + 91;
    // The text the last language pass wrote, so a text changed since then is taken as the
    // new English source.
    static constexpr int kWrittenTextRole = Qt::UserRole + 92;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- Navigation (mainwindow.cpp) -----------------------------------------------
    void showPage(int index);
    void navigateTo(QWidget* page);
    int currentPage() const { return currentPageIndex; }
    // The page of that number, built now when it was not yet; nullptr outside 0..40.
    QWidget* page(int index);
    bool isPageBuilt(int index) const;
    QListWidget* sidebar() const { return sidebarList; }
    QFrame* header() const { return headerFrame; }
    void applyStyles();

    // ---- Access (mainwindow_access.cpp) --------------------------------------------
    bool canViewPage(int page) const;
    // The business mode read by the last sidebar update (General before the first).
    Pharmacy::BusinessMode businessMode() const { return m_businessMode; }
    void updateSidebarVisibility();
    void refreshRoleAccess();

    // ---- Pharmacy start-up alerts (mainwindow_alerts.cpp) --------------------------
    struct PharmacyAlertCounts
    {
        int expired = 0;
        int nearExpiry = 0;
        int lowStock = 0;
        int warningDays = 90;
    };
    // What the counts read in the current branch scope, taken on the interface thread so
    // the counts can run on any connection.
    struct PharmacyAlertScope
    {
        QString batchFilter;  // the branch filter of the batch stock rows (alias s)
        QString stockExpr;    // a medicine's stock in scope (alias i)
        int branchId = 0;     // the one branch whose medicines are read; 0: all branches
        bool readsLowStock = false;
    };
    static PharmacyAlertScope pharmacyAlertScope();
    // The counts of `scope` read on `db`; all zero in General mode.
    static PharmacyAlertCounts countPharmacyAlerts(const QSqlDatabase& db, const PharmacyAlertScope& scope);
    // Counts the alerts of the current scope on a connection of its own; once they are in,
    // says so (status line and a box, when there is any) and emits pharmacyAlertsCounted.
    void startPharmacyAlertCount();
    // The counts of the last read that finished.
    const PharmacyAlertCounts& pharmacyAlertCounts() const { return m_pharmacyAlerts; }
    void showPharmacyStartupAlerts(const PharmacyAlertCounts& counts);
    // Checks on a connection of its own that the medicines' item stock and batch stock
    // agree, and says so when they do not; the window is never held for it.
    void startPharmacyStockCheck();
    void showPharmacyStockCheck(const QString& message);

    // ---- Language (mainwindow_language.cpp) ----------------------------------------
    bool isBengali() const { return bengaliMode; }
    // The whole window in its language: the header, the sidebar and every page built so
    // far. Never run on an everyday step (a page switch, a click, a timer); the pages are
    // put into the language one at a time (see mainwindow_language.cpp).
    void applyLanguage();
    // An English text in the window's language.
    QString translateText(const QString& source) const;
    // Widgets the language passes have looked at since the window was made.
    quint64 languageWidgetsTouched() const;

    // ---- Header and sidebar (mainwindow_header.cpp, mainwindow_responsive.cpp) -----
    bool isSidebarExpanded() const { return sidebarExpanded; }
    void updateHeaderResponsive();
    void refreshUserChip();

    // ---- Quick-start guide and page tours (mainwindow_guide.cpp) --------------------
    // The page tours the guide launcher runs. A runner shows its tour over the page already
    // on screen and returns only when the tour, and any dialog it led the user into, is
    // over; the add-product runner returns whether a product was saved, the others' result
    // is not read. A tour without a runner is left out: the launcher never pretends a tour
    // ran.
    enum class PageTour { AddProduct, ProductList, CreateAccount, Sale, ShopInvoice, AddCustomer, JobSheet, Purchase, Backup };
    using PageTourRunner = std::function<bool()>;
    void setPageTour(PageTour tour, PageTourRunner run);
    bool hasPageTour(PageTour tour) const;

    // The guide; a card's page whose tour was followed to its end brings the guide back on
    // the card after it, so the rest of the setup is not lost.
    void showOnboardingGuide();
    // The first-use chain: add a product, the product list with stock-in, a money account,
    // a sale. A Skip in any tour stops it.
    void runInteractiveTour();
    // Opens the page a guide card names and runs that page's tour; unknown keys do nothing.
    // True when the page was shown and its tour ran to its end (not skipped).
    bool openGuideTarget(const QString& routeKey);
    // The header's language switch: the machine's choice, and every shown text redone.
    void switchLanguage(bool bengali);
    // The language picked outside Settings (the restaurant's header), and the window
    // switched. By a role that may edit settings it is stored for the shop as Settings
    // stores it; any other role's choice is this machine's own (the shop setting would be
    // refused by the cloud), and stays in force here at the next start whatever the shop
    // stores, until a role that may edit settings chooses again.
    void chooseLanguage(bool bengali);
    // The language a window opens in: the machine's own choice where one was made there,
    // else the shop's stored one (written to the machine), else the machine's last.
    static bool startsInBengali();
    // Settings saved the shop's language: it is in force here again, as at the next start.
    void shopLanguageSaved(bool bengali);

signals:
    // The pharmacy alert counts of startPharmacyAlertCount are in.
    void pharmacyAlertsCounted();

public slots:
    void onBranchChanged();
    void onSidebarItemClicked(QListWidgetItem* item);
    // True between a click on a page not yet built and that page's show in the next turn.
    bool pageShowPending() const { return m_builtForShow >= 0; }
    void toggleSidebar();
    void onRefreshClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sidebar clicks (mainwindow.cpp): the groups drawn open now; the clicked item put back
    // where it was drawn before a group changed.
    QSet<QString> sidebarDrawnGroups() const;
    void keepSidebarItemInPlace(QListWidgetItem* item, int topBefore, const QSet<QString>& drawnBefore);
    void releaseSidebarHeldGroups();

    // Layout (mainwindow_layout.cpp).
    void setupUI();
    void buildSidebarItems();
    // One entry per page number: how the page is made (the typed member it sets), what
    // showing it refreshes, and the requests of it the window routes. Pages added later
    // add an entry here; nothing else knows how many pages there are.
    struct PageEntry
    {
        std::function<QWidget*(QWidget* parent)> build;
        std::function<void()> refresh;
        // The page reads its lists as it is built: its first show needs no refresh after.
        bool readsWhenBuilt = false;
    };
    QList<PageEntry> pageEntries();
    void buildPages();
    void rebuildPages();
    QWidget* ensurePage(int index);
    void refreshPage(int index);
    // The typed page of that number, built when needed.
    template <typename T>
    T* pageAs(int index)
    {
        return static_cast<T*>(ensurePage(index));
    }
    // The page heading names an open sales form by the form's own title, and the page
    // again once the form is closed.
    void showFormHeading(bool formOpen);

    // Header and status area (mainwindow_header.cpp).
    void buildHeader(QWidget* rightPanel);
    void buildStatusArea();
    void connectHeaderQuickActions();
    void showUserMenu();
    void showDeveloperSupport();
    void logout();
    void updateFormPageHeading(QWidget* page, bool formVisible);

    // Page connections, theme and language switch (mainwindow_connections.cpp).
    void connectPage(int index);
    void finishPageConnections();
    void routeSearchResult(const QString& type, const QString& id, const QString& extra);
    // Shows `page` when the user may open it, with `before` and `after` run around the
    // switch; nothing happens otherwise.
    bool routeTo(int page, const std::function<void()>& before, const std::function<void()>& after = {});
    void applyStoredTheme();
    void applyHeaderTheme(bool dark);
    void switchTheme(bool dark);

    void relabelForMode();
    void retitleHeaderShortcuts();

    // Language passes of one part of the window (mainwindow_language.cpp).
    WindowLanguage& language();
    void translateChrome();
    void translateSidebar();
    void translatePage(int index);
    bool pageLanguageCurrent(int index) const;
    // The page on screen (and in Bangla the header and sidebar) on the next turn of the
    // event loop, after everything its show did; several requests make one pass.
    void schedulePageLanguagePass();

    BranchSelector* branchSelector = nullptr;
    QWidget* centralContainer = nullptr;
    QFrame* sidebarFrame = nullptr;
    QFrame* headerFrame = nullptr;
    QStackedWidget* contentStack = nullptr;
    QWidget* emptyPage = nullptr;
    QList<PageEntry> m_pageEntries;
    QList<QWidget*> m_builtPages; // nullptr while the page's place holds its stand-in
    QListWidget* sidebarList = nullptr;
    QLabel* logoLabel = nullptr;
    QPushButton* toggleBtn = nullptr;
    QPushButton* btnRefresh = nullptr;
    // "Uploading 1,200 / 50,000" while a whole-shop upload runs in the background.
    QLabel* headerSyncState = nullptr;
    void refreshHeaderSyncState();
    // Changes the cloud refused, kept on this device only.
    RefusedNotice* refusedNotice = nullptr;
    QMenu* userMenu = nullptr;
    QFrame* userChip = nullptr;
    QTimer* accessTimer = nullptr;

    DashboardWidget* dashboardPage = nullptr;
    CustomerWidget* customerPage = nullptr;
    CustomerLedgerWidget* customerLedgerPage = nullptr;
    DeviceWidget* devicePage = nullptr;
    JobSheetWidget* jobSheetPage = nullptr;
    TechnicianWidget* technicianPage = nullptr;
    HRWidget* hrPage = nullptr;
    ItemWidget* itemPage = nullptr;
    SalesWidget* salesPage = nullptr;
    SaleReturnWidget* saleReturnPage = nullptr;
    WarrantyWidget* warrantyPage = nullptr;
    RmaWidget* rmaPage = nullptr;
    PurchaseWidget* purchasePage = nullptr;
    PurchaseReturnWidget* purchaseReturnPage = nullptr;
    SupplierWidget* supplierPage = nullptr;
    SupplierLedgerWidget* supplierLedgerPage = nullptr;
    ExpenseWidget* expensePage = nullptr;
    FixedAssetWidget* fixedAssetPage = nullptr;
    ReportsWidget* reportsPage = nullptr;
    SearchWidget* searchPage = nullptr;
    PrintCenterWidget* printPage = nullptr;
    SettingsWidget* settingsPage = nullptr;
    AccountWidget* accountPage = nullptr;
    LabelPrintWidget* labelPrintPage = nullptr;
    StockAdjustmentWidget* stockAdjustmentPage = nullptr;
    BackupWidget* backupPage = nullptr;
    PosWidget* posPage = nullptr;
    SalesDocumentWidget* quotationPage = nullptr;
    SalesDocumentWidget* saleOrderPage = nullptr;
    PurchaseOrderWidget* purchaseOrderPage = nullptr;
    InstallmentWidget* installmentPage = nullptr;
    ManufacturingWidget* manufacturingPage = nullptr;
    WarehouseWidget* warehousePage = nullptr;
    PharmacyWidget* pharmacyPage = nullptr;
    PharmacyBatchExpiryPage* batchExpiryPage = nullptr;
    PharmacyAlertsPage* medicineAlertsPage = nullptr;
    LoanWidget* loanPage = nullptr;
    RestaurantWidget* restaurantPage = nullptr;
    ExpiryExchangeWidget* expiryExchangePage = nullptr;
    RestaurantWidget* restaurantKitchenPage = nullptr;
    BranchTransferWidget* branchTransferPage = nullptr;

    bool m_restaurantFull = false;
    bool m_rstWasFullScreen = false;
    bool sidebarExpanded = true;
    bool bengaliMode = false;
    // Closed groups whose entries stay drawn until the mouse leaves the sidebar, so that the
    // entry clicked does not move under the mouse.
    QSet<QString> m_sidebarHeldGroups;
    bool m_languagePassQueued = false;
    WindowLanguage* m_language = nullptr;
    // Counts the changes of language; a page is in the window's language when its entry
    // holds the count (-1: never passed).
    int m_languageEpoch = 0;
    QList<int> m_pageLanguageEpoch;
    bool m_headerAdjusting = false;
    // The header's least width when it was last fitted: a child that grows later (the branch
    // picker sized to its longest name) asks for a new fit only when that figure moves.
    int m_headerFittedMinimum = -1;
    int currentPageIndex = 0;
    // A page built for a click and shown in the next turn: its first show is still the one
    // that follows its building. Counts the page changes, so that a show asked for since
    // the click wins over the click's.
    int m_builtForShow = -1;
    int m_pageChanges = 0;
    Pharmacy::BusinessMode m_businessMode = Pharmacy::General;
    QHash<int, PageTourRunner> m_pageTours;
    std::unique_ptr<BackgroundRead> m_stockCheck;
    std::unique_ptr<BackgroundRead> m_alertCount;
    PharmacyAlertCounts m_pharmacyAlerts;
};
