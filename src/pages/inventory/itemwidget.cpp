#include "pages/inventory/itemwidget.h"
#include "pages/inventory/itemwidget_p.h"

#include "auth/rolemanager.h"
#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pages/inventory/itembranchdialogs.h"
#include "pages/inventory/itemformkit.h"
#include "pages/inventory/masterdatapage.h"
#include "pages/inventory/productcsvactions.h"
#include "pages/inventory/stockreportwidget.h"
#include "pages/inventory/tradehistorymodel.h"
#include "sync/pulledstockrebuild.h"
#include "sync/syncmanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace ItemFormKit;

namespace {

const char kIndigoLook[] =
    "QPushButton { background:#EEF2FF; color:#4338CA; border:1px solid #C7D2FE; border-radius:8px; "
    "padding:0 16px; font-size:13px; font-weight:600; }"
    "QPushButton:hover { background:#E0E7FF; border-color:#A5B4FC; }";
const char kGreenLook[] =
    "QPushButton { background:#ECFDF5; color:#047857; border:1px solid #A7F3D0; border-radius:8px; "
    "padding:0 16px; font-size:13px; font-weight:600; }"
    "QPushButton:hover { background:#D1FAE5; border-color:#6EE7B7; }";
const char kBlueLook[] = "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; "
                         "border-radius:8px; padding:0 16px; font-weight:600; }";

// A filter of the card: made in it and given its look by the card's sheet, so it is styled
// once and builds its list only when opened.
QComboBox* filterCombo(QWidget* card, const QList<QPair<QString, QVariant>>& entries)
{
    auto* combo = new QComboBox(card);
    StockFormKit::sizeField(combo);
    combo->setMinimumWidth(120);
    for (const auto& entry : entries)
        combo->addItem(entry.first, entry.second);
    return combo;
}

QWidget* tabHost()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    return page;
}

} // namespace

ItemWidget::ItemWidget(QWidget* parent, Part part)
    : QWidget(parent)
{
    if (part == Part::FormOnly) {
        // Only the form is opened, built on its first opening as on the page, and styled as
        // the page styles it.
        hide();
        UiStyle::applyPageStyle(this);
        return;
    }
    setupUI();
    UiStyle::applyPageStyle(this);
    // Everything a show of the page reads is read now (the window does not refresh a page
    // on the show that follows its building).
    applyItemPagePharmacyTabs();
    reloadFilterCombos();
    refreshList();
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this,
            [this](bool ok, const QString& message) { onAutoSyncFinished(ok, message); });
    // The stock a pull left to the background rebuild: the list or the stock report in view
    // reads it again when that ends (a page not on screen reads it when next shown).
    connect(&PulledStockRebuild::instance(), &PulledStockRebuild::stockRebuilt, this, [this] {
        if (isVisible())
            refreshCurrentView();
    });
}

ItemWidget::~ItemWidget() = default;

bool ItemWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && productList && watched == productList->viewport()) {
        productList->viewport()->removeEventFilter(this);
        m_paintedOnce = true;
        QTimer::singleShot(0, this, [this] {
            if (m_detailHeld)
                fillProductDetailPanel(m_selectedProductId);
        });
    }
    return QWidget::eventFilter(watched, event);
}

void ItemWidget::setupUI()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setupListPage();
    layout->addWidget(listPage);
    // The product form is built the first time it opens (ensureFormDialog): most visits of
    // the page, and the private pages other screens make, never open it or open it once.
}

bool ItemWidget::ensureFormDialog()
{
    // Its lists are filled by each opening (add and edit reload them).
    if (!formDialog)
        setupFormDialog();
    return formDialog != nullptr;
}

void ItemWidget::setupListPage()
{
    listPage = new QWidget(this);
    listPage->setObjectName(QStringLiteral("itemListPage"));
    listPage->setAttribute(Qt::WA_StyledBackground, true);
    listPage->setStyleSheet(QStringLiteral("QWidget#itemListPage { background:#f4f6f9; }"));
    auto* page = new QVBoxLayout(listPage);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The header's widgets are made in the page, as the filter card's are below.
    auto* title = new QLabel(tr("Products"), listPage);
    title->setStyleSheet(QStringLiteral("font-size:22px; font-weight:700; color:#111827;"));
    auto* subtitle = new QLabel(tr("Manage your products"), listPage);
    subtitle->setStyleSheet(QStringLiteral("font-size:13px; font-weight:500; color:#6b7280;"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    countLabel = new QLabel(tr("0 items"), listPage);
    countLabel->setObjectName(QStringLiteral("productCount"));
    countLabel->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:#6b7280;"));
    header->addWidget(countLabel);

    btnFilter = StockFormKit::secondaryButton(tr("Show Filters"), listPage);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnFilter->setToolTip(tr("Show / hide filters"));
    btnFilter->setStyleSheet(QLatin1String(kIndigoLook));
    btnExport = StockFormKit::secondaryButton(tr("Export"), listPage);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setToolTip(tr("Export products to CSV"));
    btnExport->setStyleSheet(QLatin1String(kGreenLook));
    btnTemplate = StockFormKit::secondaryButton(tr("Sample CSV"), listPage);
    btnTemplate->setObjectName(QStringLiteral("btnTemplate"));
    btnTemplate->setToolTip(tr("Download the sample product import template"));
    btnImport = StockFormKit::secondaryButton(tr("Import CSV"), listPage);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setToolTip(tr("Import or update products from a completed CSV template"));
    header->addWidget(btnFilter);
    header->addWidget(btnExport);
    header->addWidget(btnTemplate);
    header->addWidget(btnImport);
    if (RoleManager::instance().isAdminLike() && DatabaseManager::instance().activeBranchCount() > 1) {
        auto* assign = StockFormKit::secondaryButton(tr("Assign to Branch"), listPage);
        assign->setObjectName(QStringLiteral("btnAssignToBranch"));
        assign->setToolTip(tr("Make existing products available in another branch"));
        connect(assign, &QPushButton::clicked, this, [this] {
            if (showAssignProductsDialog(this))
                refreshData();
        });
        header->addWidget(assign);
    }
    btnAdd = StockFormKit::primaryButton(tr("+ Add Product"), listPage);
    btnAdd->setObjectName(QStringLiteral("btnAddProduct"));
    header->addWidget(btnAdd);
    page->addLayout(header);
    // How far an import is, on a line of its own under the header while it runs: the header
    // has no room left at 1280 pixels.
    auto* importLine = new QLabel(listPage);
    importLine->setObjectName(QStringLiteral("productImportProgress"));
    importLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    importLine->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:#4f46e5;"));
    page->addWidget(importLine);

    // Filter card, hidden until asked for; its filters apply all the same.
    // Parts are made in the page and filled where they stay: a part made apart and moved
    // into the page has each of its widgets styled again for the move.
    filterCard = new QFrame(listPage);
    filterCard->setObjectName(QStringLiteral("filterCard"));
    filterCard->setStyleSheet(
        QStringLiteral("QFrame#filterCard { background:white; border:1px solid #E5E7EB; border-radius:12px; }")
        + StockFormKit::fieldSheet(QLineEdit::staticMetaObject) + StockFormKit::fieldSheet(QComboBox::staticMetaObject));
    auto* card = new QVBoxLayout(filterCard);
    card->setContentsMargins(14, 10, 14, 10);
    card->setSpacing(8);
    searchEdit = new QLineEdit(filterCard);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(tr("Search by name, SKU, model, serial..."));
    searchEdit->setClearButtonEnabled(true);
    StockFormKit::sizeField(searchEdit);
    filterType = filterCombo(filterCard, {{tr("All Types"), QString()},
                              {tr("Product"), QStringLiteral("Product")},
                              {tr("Service"), QStringLiteral("Service")},
                              {tr("Menu"), QStringLiteral("Menu")}});
    filterCategory = filterCombo(filterCard, {});
    filterBrand = filterCombo(filterCard, {});
    filterUnit = filterCombo(filterCard, {});
    filterActive = filterCombo(filterCard, {{tr("All Status"), -1}, {tr("Active"), 1}, {tr("Inactive"), 0}});
    filterSerial = filterCombo(filterCard, {{tr("All (Serial)"), -1}, {tr("Track Serial"), 1}, {tr("No Serial"), 0}});
    filterType->setObjectName(QStringLiteral("filterType"));
    filterCategory->setObjectName(QStringLiteral("filterCategory"));
    filterBrand->setObjectName(QStringLiteral("filterBrand"));
    filterUnit->setObjectName(QStringLiteral("filterUnit"));
    filterActive->setObjectName(QStringLiteral("filterActive"));
    filterSerial->setObjectName(QStringLiteral("filterSerial"));
    chkLowStock = new QCheckBox(tr("Low / Out of Stock"), filterCard);
    chkLowStock->setObjectName(QStringLiteral("chkLowStock"));
    chkLowStock->setStyleSheet(
        QStringLiteral("QCheckBox { background:transparent; border:none; color:#374151; font-size:13px; }"));
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(10);
    row1->addWidget(searchEdit, 2);
    row1->addWidget(filterType, 1);
    row1->addWidget(filterCategory, 1);
    row1->addWidget(filterBrand, 1);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(10);
    row2->addWidget(filterUnit, 1);
    row2->addWidget(filterActive, 1);
    row2->addWidget(filterSerial, 1);
    row2->addWidget(chkLowStock, 0);
    row2->addStretch();
    card->addLayout(row1);
    card->addLayout(row2);
    filterCard->hide();
    m_filtersVisible = false;
    page->addWidget(filterCard);

    // Tabs.
    mainTabs = new QTabWidget(listPage);
    mainTabs->setObjectName(QStringLiteral("productTabs"));
    mainTabs->setIconSize(QSize(10, 10));
    mainTabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border:1px solid #E5E7EB; border-radius:10px; background:white; top:-1px; }"
        "QTabBar::tab { background:#F3F4F6; color:#4B5563; padding:10px 18px; margin-right:4px; "
        "border-top-left-radius:8px; border-top-right-radius:8px; font-size:13px; font-weight:600; }"
        "QTabBar::tab:selected { background:white; color:#111827; border:1px solid #E5E7EB; "
        "border-bottom-color:white; }"
        "QTabBar::tab:hover:!selected { background:#E5E7EB; }"));
    auto addTab = [this](QWidget* w, const QString& text, const char* dot, const char* colour) {
        const int index = mainTabs->addTab(w, dotIcon(QColor(QLatin1String(dot))), text);
        mainTabs->tabBar()->setTabTextColor(index, QColor(QLatin1String(colour)));
        return index;
    };
    QWidget* allProducts = tabHost();
    addTab(allProducts, tr("  All Products  "), "#2563EB", "#2563EB");
    setupAllProductsSplit(allProducts);
    // The stock report is built with its tab's first show.
    QWidget* stockTab = tabHost();
    addTab(stockTab, tr("  Stock Report  "), "#F59E0B", "#B45309");
    // The master tabs are built, and read their lists, when they are first shown: most
    // visits of the page never open them.
    const auto masterHost = [] {
        auto* host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        return host;
    };
    m_masterHosts = {{masterHost(), MasterDataDialog::Category},
                     {masterHost(), MasterDataDialog::Brand},
                     {masterHost(), MasterDataDialog::Unit},
                     {masterHost(), MasterDataDialog::Warranty}};
    addTab(m_masterHosts.at(0).first, tr("  Categories  "), "#8B5CF6", "#7C3AED");
    addTab(m_masterHosts.at(1).first, tr("  Brands  "), "#EC4899", "#BE185D");
    addTab(m_masterHosts.at(2).first, tr("  Units  "), "#14B8A6", "#0F766E");
    addTab(m_masterHosts.at(3).first, tr("  Warranty  "), "#EF4444", "#B91C1C");
    page->addWidget(mainTabs, 1);

    // Every filter refreshes the view on show: the stock report on its tab, else the list.
    auto filterRefresh = [this] { refreshCurrentView(); };
    connect(searchEdit, &QLineEdit::textChanged, this, filterRefresh);
    for (QComboBox* combo : {filterType, filterCategory, filterBrand, filterUnit, filterActive, filterSerial})
        connect(combo, &QComboBox::currentIndexChanged, this, filterRefresh);
    connect(chkLowStock, &QCheckBox::toggled, this, filterRefresh);
    connect(btnAdd, &QPushButton::clicked, this, [this] { onAddClicked(); });
    connect(btnFilter, &QPushButton::clicked, this, [this] { toggleFilters(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { exportProducts(); });
    connect(btnTemplate, &QPushButton::clicked, this, [this] { ProductCsvActions::downloadProductTemplate(this); });
    auto* importAction = new ProductCsvActions::ImportAction(this, btnImport, importLine);
    connect(btnImport, &QPushButton::clicked, importAction, &ProductCsvActions::ImportAction::clicked);
    connect(importAction, &ProductCsvActions::ImportAction::imported, this, [this] { refreshData(); });
    connect(mainTabs, &QTabWidget::currentChanged, this, [this](int index) {
        ensureMasterPage(mainTabs->widget(index));
        if (index == 1 && !stockReport) {
            QWidget* host = mainTabs->widget(index);
            stockReport = new StockReportWidget(host);
            host->layout()->addWidget(stockReport);
            if (host->isVisible()) {
                stockReport->holdDetailUntilPainted();
                stockReport->show();
            }
        }
        switch (index) {
        case 0: refreshList(); break;
        case 1: refreshStockReport(); break;
        default: break; // the master tabs reload as they are shown
        }
    });
    setupCollectionsTab();
    // The medicine tabs are built where the business sells medicine (or when it starts to).
    if (Pharmacy::hasPharmacyFeatures(ItemFormDetail::currentMode()))
        setupPharmacyTabs();
}

void ItemWidget::ensureMasterPage(QWidget* host)
{
    for (const auto& [masterHost, type] : std::as_const(m_masterHosts)) {
        if (masterHost != host || !host->layout()->isEmpty())
            continue;
        auto* master = new MasterDataPage(type, host, true);
        host->layout()->addWidget(master);
        connect(master, &MasterDataPage::dataChanged, this, [this] {
            reloadFilterCombos();
            reloadFormCombos();
            refreshList();
        });
        switch (type) {
        case MasterDataDialog::Category: categoryPage = master; break;
        case MasterDataDialog::Brand: brandPage = master; break;
        case MasterDataDialog::Unit: unitPage = master; break;
        case MasterDataDialog::Warranty: warrantyPage = master; break;
        }
        if (host->isVisible())
            master->show();
        return;
    }
}

void ItemWidget::refreshCurrentView()
{
    if (mainTabs && mainTabs->currentIndex() == 1)
        refreshStockReport();
    else
        refreshList();
}

void ItemWidget::refreshData()
{
    applyItemPagePharmacyTabs();
    refreshCollectionsTab();
    reloadFilterCombos();
    // Only the view on show is read: the stock report counts and fills itself when its tab
    // is chosen (the tab handler), not on every visit of the page.
    refreshCurrentView();
}

void ItemWidget::refreshStockReport()
{
    if (!stockReport)
        return;
    StockReportWidget::Filters f;
    f.search = searchEdit ? searchEdit->text() : QString();
    f.itemType = filterType ? filterType->currentData().toString() : QString();
    f.categoryId = filterCategory ? filterCategory->currentData().toInt() : 0;
    f.brandId = filterBrand ? filterBrand->currentData().toInt() : 0;
    f.unitId = filterUnit ? filterUnit->currentData().toInt() : 0;
    f.activeState = filterActive ? filterActive->currentData().toInt() : -1;
    f.trackSerial = filterSerial ? filterSerial->currentData().toInt() : -1;
    f.lowStockOnly = chkLowStock && chkLowStock->isChecked();
    stockReport->setFilters(f);
    stockReport->refreshStockReport();
}

void ItemWidget::toggleFilters()
{
    m_filtersVisible = !m_filtersVisible;
    if (filterCard)
        filterCard->setVisible(m_filtersVisible);
    if (btnFilter) {
        btnFilter->setText(LanguageManager::currentText(m_filtersVisible ? tr("Hide Filters") : tr("Show Filters")));
        btnFilter->setStyleSheet(QLatin1String(m_filtersVisible ? kIndigoLook : kBlueLook));
    }
}

void ItemWidget::openMaster(MasterDataDialog::Type type, QComboBox* targetCombo)
{
    MasterDataDialog dialog(type, msgParent());
    Dialogs::exec(&dialog);
    if (!dialog.changed())
        return;
    reloadFilterCombos();
    reloadFormCombos();
    if (targetCombo && dialog.lastSavedId() > 0)
        selectById(targetCombo, dialog.lastSavedId());
    refreshList();
    // A master tab not built yet reads its list when it is first shown.
    MasterDataPage* shown = nullptr;
    switch (type) {
    case MasterDataDialog::Category: shown = categoryPage; break;
    case MasterDataDialog::Brand: shown = brandPage; break;
    case MasterDataDialog::Unit: shown = unitPage; break;
    case MasterDataDialog::Warranty: shown = warrantyPage; break;
    }
    if (shown)
        shown->reload();
}

QWidget* ItemWidget::msgParent()
{
    if (formDialog && formDialog->isVisible())
        return formDialog;
    return this;
}

void ItemWidget::applyGlobalSearch(const QString& text)
{
    if (stockReport) {
        if (auto* own = stockReport->findChild<QLineEdit*>(QStringLiteral("stockSearch")))
            own->clear();
    }
    if (searchEdit)
        searchEdit->setText(text);
}

void ItemWidget::onAutoSyncFinished(bool ok, const QString& message)
{
    if (!ok || !message.contains(QLatin1String("pull"), Qt::CaseInsensitive) || !isVisible() || !mainTabs
        || QApplication::activeModalWidget())
        return;
    if (mainTabs->currentIndex() == 0)
        refreshList();
    else if (mainTabs->currentIndex() == 1)
        refreshStockReport();
}
