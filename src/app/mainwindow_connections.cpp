/*
 * Joins the pages to one another through the window: a page signals what it wants, and the window
 * carries it out on the page that can do it. connectPage wires one page's signals, and its
 * handlers use routeTo, which checks access, shows the target page and runs the requested
 * operation before or after showing it. finishPageConnections registers guided tours, starts the
 * pharmacy sync and applies the stored theme, while switchTheme changes the theme of a window
 * already in use.
 */
#include "app/mainwindow.h"

#include "app/shellglyphs.h"
#include "data/databasemanager.h"
#include "pages/accounts/accountwidget.h"
#include "pages/accounts/loanwidget.h"
#include "pages/backup/backupwidget.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pos/poswidget.h"
#include "pages/printing/labelprintwidget.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/repairs/devicewidget.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

// Returns whether the page was opened. canViewPage stands before page(index), so a refused page is
// not even asked for. The callbacks run only after page(index) has given a page, and they read
// pointers such as salesPage at that moment, so the target need not exist yet when a signal is
// connected.
bool MainWindow::routeTo(int index, const std::function<void()>& before, const std::function<void()>& after)
{
    // A request never reaches a page the user may not open: its entry operation would
    // load and act on records behind the user's back.
    if (!canViewPage(index) || !page(index))
        return false;
    // For work that should be in place when the page appears, such as choosing a ledger's
    // customer; after is for operations on the page once it is shown, such as opening a sale.
    if (before)
        before();
    showPage(index);
    // A form that what runs here opens or names anew updates the heading itself.
    if (after)
        after();
    return true;
}

// A form can signal while its page is not the one on screen. The heading belongs to the page
// shown, so such a signal is ignored.
void MainWindow::updateFormPageHeading(QWidget* formPage, bool formVisible)
{
    if (contentStack && formPage && contentStack->currentWidget() == formPage)
        showFormHeading(formVisible);
}

// Needs the page's pointer to be set already. Call it once per page: Qt does not merge repeated
// connections to lambdas, so a second call would run the handlers twice for one signal.
void MainWindow::connectPage(int index)
{
    switch (index) {
    case 0:
        connect(dashboardPage, &DashboardWidget::salesActionRequested, this,
                [this](const QString& saleId, const QString& action) {
                    routeTo(8, {}, [this, saleId, action] { salesPage->performDashboardSaleAction(saleId, action); });
                });
        connect(dashboardPage, &DashboardWidget::searchResultActivated, this, &MainWindow::routeSearchResult);
        break;
    case 1:
        connect(customerPage, &CustomerWidget::openLedgerRequested, this, [this](const QString& id, const QString& name) {
            // The customer is chosen before the page is shown, so the ledger does not first appear
            // with the one opened earlier.
            routeTo(2, [this, id, name] { customerLedgerPage->openForCustomer(id, name); });
        });
        break;
    case 2:
        connect(customerLedgerPage, &CustomerLedgerWidget::openInvoiceRequested, this, [this](const QString& saleId) {
            routeTo(8, {}, [this, saleId] { salesPage->performDashboardSaleAction(saleId, QStringLiteral("view")); });
        });
        break;
    case 7:
        connect(itemPage, &ItemWidget::transactionActionRequested, this,
                [this](const QString& type, const QString& id, const QString& action) {
                    // Sales go to page 8 and purchases to page 12; other transaction types are
                    // ignored.
                    if (type == QLatin1String("Sale"))
                        routeTo(8, {}, [this, id, action] { salesPage->performDashboardSaleAction(id, action); });
                    else if (type == QLatin1String("Purchase"))
                        routeTo(12, {}, [this, id, action] { purchasePage->performPurchaseAction(id, action); });
                });
        connect(itemPage, &ItemWidget::requestSale, this, [this](int itemId) {
            // The zero timer waits for one more turn of the event loop, so sellItem runs after the
            // events already queued by showing the page. With salesPage as its context, the timer
            // is dropped if the page is destroyed first.
            routeTo(8, {}, [this, itemId] {
                // After the sales page has been shown and refreshed.
                QTimer::singleShot(0, salesPage, [page = salesPage, itemId] { page->sellItem(itemId); });
            });
        });
        connect(itemPage, &ItemWidget::requestLabelPrint, this, [this](int itemId) {
            routeTo(23, [this, itemId] { labelPrintPage->printProductLabel(itemId); });
        });
        break;
    case 8:
        connect(salesPage, &SalesWidget::formModeChanged, this,
                [this](bool visible) { updateFormPageHeading(salesPage, visible); });
        // The handler gets no visibility from this signal, so it asks the page. A title change
        // while the form is closed must not bring up the form heading.
        connect(salesPage, &SalesWidget::formTitleChanged, this,
                [this] { updateFormPageHeading(salesPage, salesPage->isFormVisible()); });
        connect(salesPage, &SalesWidget::requestSaleReturn, this, [this](const QString& saleId) {
            routeTo(9, {}, [this, saleId] { saleReturnPage->openForSale(saleId); });
        });
        break;
    case 12:
        connect(purchasePage, &PurchaseWidget::requestPurchaseReturn, this, [this](const QString& purchaseId) {
            routeTo(13, {}, [this, purchaseId] { purchaseReturnPage->openForPurchase(purchaseId); });
        });
        break;
    case 14:
        connect(supplierPage, &SupplierWidget::openLedgerRequested, this, [this](const QString& id, const QString& name) {
            routeTo(15, [this, id, name] { supplierLedgerPage->openForSupplier(id, name); });
        });
        break;
    case 15:
        connect(supplierLedgerPage, &SupplierLedgerWidget::openPurchaseRequested, this, [this](const QString& purchaseId) {
            routeTo(12, {}, [this, purchaseId] { purchasePage->openPurchase(purchaseId); });
        });
        break;
    case 21:
        // Whether page 32 may be viewed depends on this setting, so the sidebar is worked out
        // again at once.
        connect(settingsPage, &SettingsWidget::warehouseSettingChanged, this, &MainWindow::updateSidebarVisibility);
        connect(settingsPage, &SettingsWidget::languageChanged, this, &MainWindow::shopLanguageSaved);
        connect(settingsPage, &SettingsWidget::themeChanged, this, &MainWindow::switchTheme);
        break;
    case 27:
    case 28: {
        // Quotations (27) and sale orders (28) share one widget class, so the common wiring runs
        // on whichever page is being connected. The handlers copy the pointer, because this local
        // is gone by the time a signal arrives.
        SalesDocumentWidget* document = index == 27 ? quotationPage : saleOrderPage;
        connect(document, &SalesDocumentWidget::formModeChanged, this,
                [this, document](bool visible) { updateFormPageHeading(document, visible); });
        connect(document, &SalesDocumentWidget::formTitleChanged, this,
                [this, document] { updateFormPageHeading(document, document->isFormVisible()); });
        connect(document, &SalesDocumentWidget::requestSaleInvoiceConversion, this,
                [this](const QString& sourceType, const QString& sourceId) {
                    // Both document pages send their conversions here, so the type has to travel
                    // with the id.
                    routeTo(8, {}, [this, sourceType, sourceId] { salesPage->startSaleFromDocument(sourceType, sourceId); });
                });
        // A sale order is already the goal of this conversion, so the signal is wired for
        // quotations alone.
        if (index == 27) {
            connect(document, &SalesDocumentWidget::requestSaleOrderConversion, this, [this](const QString& quotationId) {
                routeTo(28, {}, [this, quotationId] { saleOrderPage->startSaleOrderFromQuotation(quotationId); });
            });
        }
        break;
    }
    case 29:
        connect(purchaseOrderPage, &PurchaseOrderWidget::requestPurchaseConversion, this, [this](const QString& orderId) {
            routeTo(12, {}, [this, orderId] { purchasePage->startPurchaseFromOrder(orderId); });
        });
        break;
    case 35:
        connect(medicineAlertsPage, &PharmacyAlertsPage::openBatchesRequested, this, [this](const QString& text) {
            // The search text is set before showing, so the page opens already narrowed to it.
            routeTo(34, [this, text] { batchExpiryPage->setSearch(text); });
        });
        break;
    case 36:
        // Balances moved: the accounts page reloads in the background, it is not shown (a
        // page the user may not open is left alone; showing it refreshes it anyway).
        connect(loanPage, &LoanWidget::accountsChanged, this, [this] {
            if (accountPage && canViewPage(22))
                accountPage->refreshData();
        });
        break;
    case 37:
        connect(restaurantPage, &RestaurantWidget::homeRequested, this, [this] { showPage(0); });
        connect(restaurantPage, &RestaurantWidget::languageChosen, this, &MainWindow::chooseLanguage);
        connect(restaurantPage, &RestaurantWidget::fullscreenRequested, this, [this] {
            // A toggle: leaving full screen goes to a maximized window, whatever size the window
            // had before.
            if (isFullScreen())
                showMaximized();
            else
                showFullScreen();
        });
        break;
    default:
        break;
    }
}

// Sends a search result to the page that holds the record. For customers and suppliers extra is
// passed on as the name; for items and serials it is the preferred search text, so id "15" with
// extra "SN-9" searches for "SN-9", and with an empty extra for "15". Sales, purchases, jobs and
// devices use the id alone, and an unknown type does nothing.
void MainWindow::routeSearchResult(const QString& type, const QString& id, const QString& extra)
{
    if (type == QLatin1String("Customer"))
        routeTo(2, [this, id, extra] { customerLedgerPage->openForCustomer(id, extra); });
    else if (type == QLatin1String("Supplier"))
        routeTo(15, [this, id, extra] { supplierLedgerPage->openForSupplier(id, extra); });
    else if (type == QLatin1String("Sale"))
        routeTo(8, {}, [this, id] { salesPage->performDashboardSaleAction(id, QStringLiteral("view")); });
    else if (type == QLatin1String("Purchase"))
        routeTo(12, {}, [this, id] { purchasePage->openPurchase(id); });
    else if (type == QLatin1String("Item") || type == QLatin1String("Serial"))
        routeTo(7, {}, [this, id, extra] { itemPage->applyGlobalSearch(extra.isEmpty() ? id : extra); });
    else if (type == QLatin1String("Job"))
        routeTo(4, {}, [this, id] { jobSheetPage->applyGlobalSearch(id); });
    else if (type == QLatin1String("Device"))
        routeTo(3, {}, [this, id] { devicePage->applyGlobalSearch(id); });
}

// The tour runners use their page without a null check, so a caller must first have found the page
// viewable and got it non-null, as runInteractiveTour and openGuideTarget do. They fetch the page
// when they are called, so registering a tour builds nothing.
void MainWindow::finishPageConnections()
{
    // The first-use tour's product steps run on the products page, built when they start.
    setPageTour(PageTour::AddProduct, [this] { return pageAs<ItemWidget>(7)->runAddProductGuide(); });
    // The true says only that the tour ran. AddProduct above passes on its guide's own result
    // instead, which the guide reads as whether a product was saved.
    setPageTour(PageTour::ShopInvoice, [this] {
        pageAs<SettingsWidget>(21)->runShopInvoiceGuide();
        return true;
    });
    setPageTour(PageTour::ProductList, [this] {
        pageAs<ItemWidget>(7)->runProductListGuide();
        return true;
    });
    setPageTour(PageTour::CreateAccount, [this] {
        pageAs<AccountWidget>(22)->runCreateAccountGuide();
        return true;
    });
    setPageTour(PageTour::Sale, [this] {
        pageAs<PosWidget>(26)->runSaleGuide();
        return true;
    });
    setPageTour(PageTour::JobSheet, [this] {
        pageAs<JobSheetWidget>(4)->runJobSheetGuide();
        return true;
    });
    setPageTour(PageTour::Backup, [this] {
        pageAs<BackupWidget>(25)->runBackupGuide();
        return true;
    });
    // The pharmacy module's own replication: a push 3 s after the last posting and a pull
    // every 2 minutes. Starting it also makes the pharmacy service ready in every mode.
    Pharmacy::PharmacyService::instance().startAutoSync(3000, 120000);
    // The order matters: this may switch UiStyle to dark, and the header then takes its sheet from
    // isDark().
    applyStoredTheme();
    applyHeaderTheme(UiStyle::isDark());
}

// Can only switch dark mode on; a stored false, or no stored value, leaves the theme as it is.
void MainWindow::applyStoredTheme()
{
    // Only the theme is chosen here: the window's style sheet, in that theme, is set once
    // by applyStyles() at the end of construction. Setting it here as well would restyle
    // all 41 pages twice before the window is shown.
    if (Pharmacy::getBool(DatabaseManager::instance().database(), "dark_mode", false))
        UiStyle::setDarkMode(nullptr, true);
}

// The header has a sheet of its own, so it must be given a new one at each change of theme.
void MainWindow::applyHeaderTheme(bool dark)
{
    if (headerFrame)
        headerFrame->setStyleSheet(ShellGlyphs::headerStyleSheet(dark));
}

// setDarkMode comes first, because the sheets fetched afterwards have to belong to the new theme.
void MainWindow::switchTheme(bool dark)
{
    UiStyle::setDarkMode(this, dark);
    applyHeaderTheme(dark);
    // Covers the descendants of the page stack at any depth. In Qt a widget's own sheet outranks
    // the one inherited from the window, so copies of the shared sheet set on single widgets would
    // keep the old colours.
    const QList<QWidget*> widgets = contentStack->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QString sheet = w->styleSheet();
        // Either word marks a sheet as a copy of the shared one, which is then replaced whole, so
        // rules meant for one widget must not be added to such a sheet. A sheet with neither word,
        // such as one that only sets a label's font size, stays untouched.
        if (sheet.contains(QLatin1String("btnPrimary")) || sheet.contains(QLatin1String("QLineEdit")))
            w->setStyleSheet(UiStyle::all());
    }
}
