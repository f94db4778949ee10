#include "app/mainwindow.h"

#include "app/shellglyphs.h"
#include "app/shellmenu.h"
#include "app/sidebardelegate.h"
#include "pages/accounts/accountwidget.h"
#include "pages/accounts/loanwidget.h"
#include "pages/backup/backupwidget.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/expenses/expensewidget.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/expiry/expiryexchangewidget.h"
#include "pages/hr/hrwidget.h"
#include "pages/installment/installmentwidget.h"
#include "pages/inventory/branchtransferwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/stockadjustmentwidget.h"
#include "pages/inventory/warehousewidget.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pages/pos/poswidget.h"
#include "pages/printing/labelprintwidget.h"
#include "pages/printing/printcenterwidget.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/reports/reportswidget.h"
#include "pages/repairs/devicewidget.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/rmawidget.h"
#include "pages/repairs/technicianwidget.h"
#include "pages/repairs/warrantywidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/search/searchwidget.h"
#include "pages/settings/settingswidget.h"
#include "ui/brandlogo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

void MainWindow::setupUI()
{
    centralContainer = new QWidget(this);
    setCentralWidget(centralContainer);
    auto* mainLayout = new QHBoxLayout(centralContainer);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    sidebarFrame = new QFrame(centralContainer);
    sidebarFrame->setObjectName(QStringLiteral("sidebarFrame"));
    sidebarFrame->setFixedWidth(280);
    sidebarFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* sidebarLayout = new QVBoxLayout(sidebarFrame);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);

    auto* logoArea = new QWidget(sidebarFrame);
    logoArea->setObjectName(QStringLiteral("logoArea"));
    logoArea->setFixedHeight(78);
    auto* logoLayout = new QHBoxLayout(logoArea);
    logoLayout->setContentsMargins(14, 9, 14, 9);
    logoLayout->setSpacing(0);
    logoLabel = new QLabel(logoArea);
    logoLabel->setObjectName(QStringLiteral("logoIcon"));
    logoLabel->setFixedSize(252, 60);
    logoLabel->setAlignment(Qt::AlignCenter);
    logoLabel->setStyleSheet(
        QStringLiteral("QLabel#logoIcon { background:#FFFFFF; border:none; border-radius:12px; }"));
    logoLabel->setPixmap(BrandLogo::pixmap(QSize(252, 60), devicePixelRatioF()));
    logoLayout->addWidget(logoLabel, 1);
    sidebarLayout->addWidget(logoArea, 0);

    sidebarList = new QListWidget(sidebarFrame);
    sidebarList->setObjectName(QStringLiteral("sidebarList"));
    sidebarList->setFrameShape(QFrame::NoFrame);
    sidebarList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sidebarList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarList->setSpacing(0);
    sidebarList->setCursor(Qt::PointingHandCursor);
    sidebarList->setFocusPolicy(Qt::NoFocus);
    sidebarList->setIconSize(QSize(24, 24));
    sidebarList->setProperty("sidebarCollapsed", false);
    sidebarList->setItemDelegate(new SidebarDelegate(sidebarList));
    QFont sidebarFont(QStringLiteral("Segoe UI"));
    sidebarFont.setPixelSize(16);
    sidebarFont.setWeight(QFont::Bold);
    sidebarList->setFont(sidebarFont);
    buildSidebarItems();
    sidebarList->setCurrentRow(0);
    updateSidebarVisibility();
    connect(sidebarList, &QListWidget::itemClicked, this, &MainWindow::onSidebarItemClicked);
    sidebarLayout->addWidget(sidebarList, 1);

    buildStatusArea();
    mainLayout->addWidget(sidebarFrame, 0);

    auto* rightPanel = new QWidget(centralContainer);
    auto* rightLayout = new QVBoxLayout(rightPanel);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    buildHeader(rightPanel);
    rightLayout->addWidget(headerFrame, 0);

    contentStack = new QStackedWidget(rightPanel);
    contentStack->setObjectName(QStringLiteral("contentStack"));
    buildPages();
    // Shown when the user may open no page at all; never reachable by a page number.
    emptyPage = new QWidget(contentStack);
    contentStack->addWidget(emptyPage);
    connectHeaderQuickActions();
    finishPageConnections();

    rightLayout->addWidget(contentStack, 1);
    mainLayout->addWidget(rightPanel, 1);
}

void MainWindow::buildSidebarItems()
{
    QFont childFont(QStringLiteral("Segoe UI"));
    childFont.setPixelSize(15);
    childFont.setWeight(QFont::DemiBold);
    const auto makeItem = [this, &childFont](char16_t icon, const QString& text, const QString& tooltip, int page,
                                             int kind, const QString& group) {
        auto* item = new QListWidgetItem(sidebarList);
        item->setIcon(ShellGlyphs::makeGlyphIcon(ShellGlyphs::glyph(icon), 24));
        item->setText(QStringLiteral("  ") + text);
        item->setToolTip(tooltip);
        item->setSizeHint(QSize(0, kind == 2 ? 42 : 46));
        item->setData(kPageIndexRole, page);
        item->setData(kTitleRole, item->text());
        item->setData(kGroupRole, group);
        item->setData(kKindRole, kind);
        item->setData(kExpandedRole, false);
        item->setData(kActiveGroupRole, false);
        if (kind == 1)
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        if (kind == 2)
            item->setFont(childFont);
        return item;
    };
    for (const ShellMenu::MenuEntry& entry : ShellMenu::entries()) {
        if (entry.children.isEmpty()) {
            makeItem(entry.icon, entry.text, entry.tooltip, entry.page, 0, QString());
            continue;
        }
        makeItem(entry.icon, entry.text, entry.tooltip, -1, 1, entry.text);
        for (const ShellMenu::SubEntry& child : entry.children)
            makeItem(child.icon, child.text, child.tooltip, child.page, 2, entry.text);
    }
}

void MainWindow::buildPages()
{
    // Construction order is the page number: each page goes to the end of the stack, so
    // its index there is its number.
    const auto add = [this](auto* page) {
        contentStack->insertWidget(contentStack->count() - (emptyPage ? 1 : 0), page);
        return page;
    };
    dashboardPage = add(new DashboardWidget(contentStack));
    customerPage = add(new CustomerWidget(contentStack));
    customerLedgerPage = add(new CustomerLedgerWidget(contentStack));
    devicePage = add(new DeviceWidget(contentStack));
    jobSheetPage = add(new JobSheetWidget(contentStack));
    technicianPage = add(new TechnicianWidget(contentStack));
    hrPage = add(new HRWidget(contentStack));
    itemPage = add(new ItemWidget(contentStack));
    salesPage = add(new SalesWidget(contentStack));
    saleReturnPage = add(new SaleReturnWidget(contentStack));
    warrantyPage = add(new WarrantyWidget(contentStack));
    rmaPage = add(new RmaWidget(contentStack));
    purchasePage = add(new PurchaseWidget(contentStack));
    purchaseReturnPage = add(new PurchaseReturnWidget(contentStack));
    supplierPage = add(new SupplierWidget(contentStack));
    supplierLedgerPage = add(new SupplierLedgerWidget(contentStack));
    expensePage = add(new ExpenseWidget(contentStack));
    fixedAssetPage = add(new FixedAssetWidget(contentStack));
    reportsPage = add(new ReportsWidget(contentStack));
    searchPage = add(new SearchWidget(contentStack));
    printPage = add(new PrintCenterWidget(contentStack));
    settingsPage = add(new SettingsWidget(contentStack));
    accountPage = add(new AccountWidget(contentStack));
    labelPrintPage = add(new LabelPrintWidget(contentStack));
    stockAdjustmentPage = add(new StockAdjustmentWidget(contentStack));
    backupPage = add(new BackupWidget(contentStack));
    posPage = add(new PosWidget(contentStack));
    quotationPage = add(new SalesDocumentWidget(SalesDocumentWidget::Quotation, contentStack));
    saleOrderPage = add(new SalesDocumentWidget(SalesDocumentWidget::SaleOrder, contentStack));
    purchaseOrderPage = add(new PurchaseOrderWidget(contentStack));
    installmentPage = add(new InstallmentWidget(contentStack));
    manufacturingPage = add(new ManufacturingWidget(contentStack));
    warehousePage = add(new WarehouseWidget(contentStack));
    pharmacyPage = add(new PharmacyWidget(contentStack));
    batchExpiryPage = add(new PharmacyBatchExpiryPage(contentStack));
    medicineAlertsPage = add(new PharmacyAlertsPage(contentStack));
    loanPage = add(new LoanWidget(contentStack));
    restaurantPage = add(new RestaurantWidget(contentStack, false));
    expiryExchangePage = add(new ExpiryExchangeWidget(contentStack));
    restaurantKitchenPage = add(new RestaurantWidget(contentStack, true));
    branchTransferPage = add(new BranchTransferWidget(contentStack));
    for (int index = 0; index < kPageCount; ++index)
        connectPage(index);
}

void MainWindow::rebuildPages()
{
    // The previous session's pages hold its lists, forms and filters: none of it may be
    // shown to whoever signs in next.
    QList<QWidget*> old;
    for (int index = 0; index < kPageCount && index < contentStack->count(); ++index)
        old << contentStack->widget(index);
    for (QWidget* page : old) {
        contentStack->removeWidget(page);
        page->deleteLater();
    }
    buildPages();
}
