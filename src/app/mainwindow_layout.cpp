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

// The order of calls matters here. The sidebar list must exist before buildSidebarItems appends to
// it, buildHeader must have set headerFrame before it goes into the layout, and contentStack must
// exist before buildPages inserts into it. Widgets are given parents as they are made, so Qt
// deletes them with the window.
void MainWindow::setupUI()
{
    centralContainer = new QWidget(this);
    setCentralWidget(centralContainer);
    auto* mainLayout = new QHBoxLayout(centralContainer);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    sidebarFrame = new QFrame(centralContainer);
    sidebarFrame->setObjectName(QStringLiteral("sidebarFrame"));
    // A fixed width sets both the minimum and the maximum to 280, the two properties toggleSidebar
    // animates. It uses the same 280 as its expanded width, so a change here has to be made there
    // too.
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
    // The label fills the logo area exactly: 14 + 252 + 14 is the sidebar's 280 across, and 9 + 60
    // + 9 is the area's 78 down. toggleSidebar sets this same size again when the sidebar is
    // expanded.
    logoLabel->setFixedSize(252, 60);
    logoLabel->setAlignment(Qt::AlignCenter);
    logoLabel->setStyleSheet(
        QStringLiteral("QLabel#logoIcon { background:#FFFFFF; border:none; border-radius:12px; }"));
    // The pixmap is asked for at the window's device pixel ratio, so that the logo can be sharp on
    // scaled screens; toggleSidebar asks for it again at each change of size.
    logoLabel->setPixmap(BrandLogo::pixmap(QSize(252, 60), devicePixelRatioF()));
    logoLayout->addWidget(logoLabel, 1);
    sidebarLayout->addWidget(logoArea, 0);

    sidebarList = new QListWidget(sidebarFrame);
    sidebarList->setObjectName(QStringLiteral("sidebarList"));
    // Its leaving mouse lets go of the groups kept drawn under it.
    sidebarList->installEventFilter(this);
    sidebarList->setFrameShape(QFrame::NoFrame);
    sidebarList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sidebarList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // By pixel, so that opening a group can keep the header under the mouse exactly.
    sidebarList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    sidebarList->setSpacing(0);
    sidebarList->setCursor(Qt::PointingHandCursor);
    // Without a focus policy the list takes no keyboard focus, so a click on the menu does not
    // pull the focus out of the field being typed in.
    sidebarList->setFocusPolicy(Qt::NoFocus);
    sidebarList->setIconSize(QSize(24, 24));
    // Starts in step with the 280 pixel width; toggleSidebar sets it to the opposite of
    // sidebarExpanded on each change.
    sidebarList->setProperty("sidebarCollapsed", false);
    // A view does not take ownership of its delegate, so the delegate is given the list as its
    // parent and is deleted with it.
    sidebarList->setItemDelegate(new SidebarDelegate(sidebarList));
    QFont sidebarFont(QStringLiteral("Segoe UI"));
    sidebarFont.setPixelSize(16);
    sidebarFont.setWeight(QFont::Bold);
    sidebarList->setFont(sidebarFont);
    buildSidebarItems();
    // Needs the rows to be there already: on an empty list there would be no row 0 to make
    // current. It emits no itemClicked, so onSidebarItemClicked is not run by it.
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
    // Sets headerFrame, which the next line puts at the top of the right side with no stretch,
    // leaving the remaining height to the stack.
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
    // Only this side has a stretch, so it takes whatever width the sidebar gives up: 204 pixels
    // when toggleSidebar goes from 280 to 76.
    mainLayout->addWidget(rightPanel, 1);
}

// Turns the menu tree into a flat list. A header row is followed directly by its children, and the
// rows are tied together by a shared group name in kGroupRole rather than by nesting.
void MainWindow::buildSidebarItems()
{
    QFont childFont(QStringLiteral("Segoe UI"));
    childFont.setPixelSize(15);
    childFont.setWeight(QFont::DemiBold);
    // The kind is 0 for an entry that opens a page itself, 1 for a group header and 2 for a child
    // inside a group. It decides the row's height, font and whether it can be selected, and is
    // stored for later use in kKindRole.
    const auto makeItem = [this, &childFont](char16_t icon, const QString& text, const QString& tooltip, int page,
                                             int kind, const QString& group) {
        // Passing the list to the constructor appends the item at the end and makes the list its
        // owner, so the order of the calls is the order of the rows.
        auto* item = new QListWidgetItem(sidebarList);
        item->setIcon(ShellGlyphs::makeGlyphIcon(ShellGlyphs::glyph(icon), 24));
        item->setText(QStringLiteral("  ") + text);
        item->setToolTip(tooltip);
        item->setSizeHint(QSize(0, kind == 2 ? 42 : 46));
        item->setData(kPageIndexRole, page);
        // Keeps the shown text, with its two leading spaces. Collapsing the sidebar empties each
        // item's text, and toggleSidebar brings it back from this role when it expands.
        item->setData(kTitleRole, item->text());
        item->setData(kGroupRole, group);
        item->setData(kKindRole, kind);
        item->setData(kExpandedRole, false);
        item->setData(kActiveGroupRole, false);
        // A header opens no page, so it must not take the selection. Only the selectable flag is
        // removed: the item stays enabled and still reports clicks through itemClicked.
        if (kind == 1)
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        if (kind == 2)
            item->setFont(childFont);
        return item;
    };
    for (const ShellMenu::MenuEntry& entry : ShellMenu::entries()) {
        // An entry without children becomes a single row with its own page and an empty group
        // name.
        if (entry.children.isEmpty()) {
            makeItem(entry.icon, entry.text, entry.tooltip, entry.page, 0, QString());
            continue;
        }
        // A header has -1 as its page, which is no valid page number; ensurePage returns null for
        // it. Its group name is its own text, and the children below are given the same one.
        makeItem(entry.icon, entry.text, entry.tooltip, -1, 1, entry.text);
        for (const ShellMenu::SubEntry& child : entry.children)
            makeItem(child.icon, child.text, child.tooltip, child.page, 2, entry.text);
    }
}

// Lists how each page is made and refreshed without making any. The lambdas capture the window and
// read its members when they run, so one list serves every later rebuild. A refresh uses the
// page's member directly and may only run once that page has been built.
QList<MainWindow::PageEntry> MainWindow::pageEntries()
{
    // In page-number order. A builder sets the window's typed member and hands the page
    // back; a page without a refresh keeps what the user typed when shown again.
    const auto entry = [](auto build, auto refresh) { return PageEntry{build, refresh}; };
    // An empty function instead of none at all, so that a page without a refresh still has
    // something that can be called.
    const auto none = [] {};
    // The position in this list is the page number, counted from 0: the seventh entry, hrPage, is
    // page 6, and PageAccess holds the rule for page 6 at the same position. A new page belongs at
    // the end, since one put in the middle would shift the numbers of those after it. Entries
    // written out as PageEntry set its third member to true; those made by the helper leave it at
    // its default.
    return {
        entry([this](QWidget* p) { return dashboardPage = new DashboardWidget(p); }, [this] { dashboardPage->refreshOnShow(); }),
        entry([this](QWidget* p) { return customerPage = new CustomerWidget(p); }, [this] { customerPage->refreshList(); }),
        entry([this](QWidget* p) { return customerLedgerPage = new CustomerLedgerWidget(p); },
              [this] { customerLedgerPage->refresh(); }),
        entry([this](QWidget* p) { return devicePage = new DeviceWidget(p); }, [this] { devicePage->refreshList(); }),
        entry([this](QWidget* p) { return jobSheetPage = new JobSheetWidget(p); }, [this] { jobSheetPage->refreshList(); }),
        entry([this](QWidget* p) { return technicianPage = new TechnicianWidget(p); },
              [this] { technicianPage->refreshList(); }),
        PageEntry{[this](QWidget* p) { return hrPage = new HRWidget(p); }, [this] { hrPage->refreshData(); }, true},
        PageEntry{[this](QWidget* p) { return itemPage = new ItemWidget(p); }, [this] { itemPage->refreshData(); }, true},
        entry([this](QWidget* p) { return salesPage = new SalesWidget(p); }, [this] { salesPage->refreshData(); }),
        entry([this](QWidget* p) { return saleReturnPage = new SaleReturnWidget(p); },
              [this] { saleReturnPage->refreshHistory(); }),
        entry([this](QWidget* p) { return warrantyPage = new WarrantyWidget(p); }, [this] { warrantyPage->refresh(); }),
        entry([this](QWidget* p) { return rmaPage = new RmaWidget(p); }, [this] { rmaPage->refresh(); }),
        PageEntry{[this](QWidget* p) { return purchasePage = new PurchaseWidget(p); },
                  [this] { purchasePage->refreshOnShow(); }, true},
        entry([this](QWidget* p) { return purchaseReturnPage = new PurchaseReturnWidget(p); },
              [this] { purchaseReturnPage->refreshHistory(); }),
        entry([this](QWidget* p) { return supplierPage = new SupplierWidget(p); }, [this] { supplierPage->refreshData(); }),
        entry([this](QWidget* p) { return supplierLedgerPage = new SupplierLedgerWidget(p); },
              [this] { supplierLedgerPage->refresh(); }),
        entry([this](QWidget* p) { return expensePage = new ExpenseWidget(p); }, [this] { expensePage->refresh(); }),
        entry([this](QWidget* p) { return fixedAssetPage = new FixedAssetWidget(p); },
              [this] { fixedAssetPage->refresh(); }),
        entry([this](QWidget* p) { return reportsPage = new ReportsWidget(p); }, [this] { reportsPage->refreshData(); }),
        entry([this](QWidget* p) { return searchPage = new SearchWidget(p); }, none),
        entry([this](QWidget* p) { return printPage = new PrintCenterWidget(p); }, [this] { printPage->refreshData(); }),
        // Its panels are made with the page, so that the turn that shows it lays out and
        // draws them only.
        entry(
            [this](QWidget* p) {
                settingsPage = new SettingsWidget(p);
                settingsPage->ensureBuilt();
                return settingsPage;
            },
            none),
        entry([this](QWidget* p) { return accountPage = new AccountWidget(p); }, [this] { accountPage->refreshData(); }),
        entry([this](QWidget* p) { return labelPrintPage = new LabelPrintWidget(p); }, none),
        entry([this](QWidget* p) { return stockAdjustmentPage = new StockAdjustmentWidget(p); },
              [this] { stockAdjustmentPage->refresh(); }),
        entry([this](QWidget* p) { return backupPage = new BackupWidget(p); }, [this] { backupPage->refreshAll(); }),
        // The point of sale reads its cards in its own first show.
        PageEntry{[this](QWidget* p) { return posPage = new PosWidget(p); }, [this] { posPage->refreshData(); }, true},
        entry([this](QWidget* p) { return quotationPage = new SalesDocumentWidget(SalesDocumentWidget::Quotation, p); },
              [this] { quotationPage->refreshData(); }),
        entry([this](QWidget* p) { return saleOrderPage = new SalesDocumentWidget(SalesDocumentWidget::SaleOrder, p); },
              [this] { saleOrderPage->refreshData(); }),
        entry([this](QWidget* p) { return purchaseOrderPage = new PurchaseOrderWidget(p); },
              [this] { purchaseOrderPage->refreshOnShow(); }),
        entry([this](QWidget* p) { return installmentPage = new InstallmentWidget(p); },
              [this] { installmentPage->refreshData(); }),
        entry([this](QWidget* p) { return manufacturingPage = new ManufacturingWidget(p); },
              [this] { manufacturingPage->refreshData(); }),
        entry([this](QWidget* p) { return warehousePage = new WarehouseWidget(p); }, [this] { warehousePage->refresh(); }),
        entry([this](QWidget* p) { return pharmacyPage = new PharmacyWidget(p); }, [this] { pharmacyPage->refresh(); }),
        entry([this](QWidget* p) { return batchExpiryPage = new PharmacyBatchExpiryPage(p); },
              [this] { batchExpiryPage->refreshOnShow(); }),
        entry([this](QWidget* p) { return medicineAlertsPage = new PharmacyAlertsPage(p); },
              [this] { medicineAlertsPage->refresh(); }),
        entry([this](QWidget* p) { return loanPage = new LoanWidget(p); }, [this] { loanPage->refreshData(); }),
        entry([this](QWidget* p) { return restaurantPage = new RestaurantWidget(p, false); },
              [this] { restaurantPage->refreshData(); }),
        PageEntry{[this](QWidget* p) { return expiryExchangePage = new ExpiryExchangeWidget(p); },
                  [this] { expiryExchangePage->refreshData(); }, true},
        entry([this](QWidget* p) { return restaurantKitchenPage = new RestaurantWidget(p, true); },
              [this] { restaurantKitchenPage->refreshData(); }),
        entry([this](QWidget* p) { return branchTransferPage = new BranchTransferWidget(p); },
              [this] { branchTransferPage->refresh(); }),
    };
}

void MainWindow::buildPages()
{
    // The entries are made once and kept, as they hold no page of their own. rebuildPages comes
    // through here again and reuses them.
    if (m_pageEntries.isEmpty())
        m_pageEntries = pageEntries();
    // Checks the number of entries only. Two entries in the wrong order would pass and show each
    // other's page.
    Q_ASSERT(m_pageEntries.size() == kPageCount);
    // Each page's place is held by an empty widget until the page is first needed; the
    // stand-ins go to the end of the stack in page order, so index and number agree.
    m_builtPages = QList<QWidget*>(kPageCount, nullptr);
    // The -1 stands for a page that has no language recorded yet. In English mode ensurePage
    // replaces it with m_languageEpoch as soon as the page is built.
    m_pageLanguageEpoch = QList<int>(kPageCount, -1);
    // Inserts at the index instead of adding at the end, because on a rebuild emptyPage is still
    // in the stack. Each insertion pushes it one further, until it is back behind the last page.
    for (int index = 0; index < kPageCount; ++index)
        contentStack->insertWidget(index, new QWidget(contentStack));
}

// Returns the page with this number, building it on the first call and handing back the same one
// afterwards. The result is null for a number out of range, or when buildPages has not run yet and
// m_builtPages is still empty.
QWidget* MainWindow::ensurePage(int index)
{
    if (!contentStack || index < 0 || index >= kPageCount || index >= m_builtPages.size())
        return nullptr;
    if (QWidget* built = m_builtPages.at(index))
        return built;
    QWidget* standIn = contentStack->widget(index);
    const bool wasCurrent = contentStack->currentWidget() == standIn;
    // The builder also sets the window's typed member for this page, so that member is valid by
    // the time connectPage runs.
    QWidget* page = m_pageEntries.at(index).build(contentStack);
    m_builtPages[index] = page;
    // The page takes its stand-in's place without the stack switching pages meanwhile.
    const bool blocked = contentStack->blockSignals(true);
    contentStack->insertWidget(index, page);
    if (wasCurrent)
        contentStack->setCurrentIndex(index);
    contentStack->removeWidget(standIn);
    // Puts back the earlier state rather than plain false, so a caller that had already blocked
    // the stack's signals keeps them blocked.
    contentStack->blockSignals(blocked);
    // removeWidget takes the widget out of the stack but does not delete it, so that is done here,
    // once control is back in the event loop.
    standIn->deleteLater();
    connectPage(index);
    // A page is built with its English texts.
    if (bengaliMode)
        translatePage(index);
    else
        m_pageLanguageEpoch[index] = m_languageEpoch;
    return page;
}

// Tells whether a page exists without building it, unlike ensurePage. A number out of range gives
// false, as does any number before buildPages has run.
bool MainWindow::isPageBuilt(int index) const
{
    return index >= 0 && index < m_builtPages.size() && m_builtPages.at(index);
}

void MainWindow::rebuildPages()
{
    // The previous session's pages hold its lists, forms and filters: none of it may be
    // shown to whoever signs in next. Each page is built again when next needed.
    QList<QWidget*> old;
    for (int index = 0; index < kPageCount && index < contentStack->count(); ++index)
        old << contentStack->widget(index);
    for (QWidget* page : old) {
        contentStack->removeWidget(page);
        // Deletion waits for the event loop, so a page whose own signal led here is not destroyed
        // while its code is still running.
        page->deleteLater();
    }
    // The typed members would otherwise point at deleted pages. Each member set by a builder in
    // pageEntries has to be cleared here, so a new page needs a line in this list too.
    dashboardPage = nullptr;
    customerPage = nullptr;
    customerLedgerPage = nullptr;
    devicePage = nullptr;
    jobSheetPage = nullptr;
    technicianPage = nullptr;
    hrPage = nullptr;
    itemPage = nullptr;
    salesPage = nullptr;
    saleReturnPage = nullptr;
    warrantyPage = nullptr;
    rmaPage = nullptr;
    purchasePage = nullptr;
    purchaseReturnPage = nullptr;
    supplierPage = nullptr;
    supplierLedgerPage = nullptr;
    expensePage = nullptr;
    fixedAssetPage = nullptr;
    reportsPage = nullptr;
    searchPage = nullptr;
    printPage = nullptr;
    settingsPage = nullptr;
    accountPage = nullptr;
    labelPrintPage = nullptr;
    stockAdjustmentPage = nullptr;
    backupPage = nullptr;
    posPage = nullptr;
    quotationPage = nullptr;
    saleOrderPage = nullptr;
    purchaseOrderPage = nullptr;
    installmentPage = nullptr;
    manufacturingPage = nullptr;
    warehousePage = nullptr;
    pharmacyPage = nullptr;
    batchExpiryPage = nullptr;
    medicineAlertsPage = nullptr;
    loanPage = nullptr;
    restaurantPage = nullptr;
    expiryExchangePage = nullptr;
    restaurantKitchenPage = nullptr;
    branchTransferPage = nullptr;
    // Comes last: it empties m_builtPages, which makes ensurePage build anew, and refills places 0
    // to kPageCount - 1 in front of emptyPage.
    buildPages();
}
