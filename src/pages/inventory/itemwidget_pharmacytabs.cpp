// The products page's pharmacy tabs: the cloud medicine catalogue and the four medicine
// master lists.

#include "pages/inventory/itemwidget.h"

#include "pages/pharmacy/batchstockpage.h"
#include "pages/pharmacy/medicinecatalogpage.h"
#include "pages/pharmacy/pharmacymasterpage.h"

#include <QColor>
#include <QTabBar>
#include <QTabWidget>

void ItemWidget::setupPharmacyTabs()
{
    if (!mainTabs || m_medicineCatalogTab)
        return;
    auto* catalog = new Pharmacy::MedicineCatalogPage;
    m_medicineCatalogTab = catalog;
    const int catalogIndex = mainTabs->addTab(catalog, tr("  Medicine Catalog  "));
    mainTabs->tabBar()->setTabTextColor(catalogIndex, QColor(QStringLiteral("#0F766E")));
    connect(catalog, &Pharmacy::MedicineCatalogPage::imported, this, [this] { refreshList(); });

    using Page = Pharmacy::PharmacyMasterPage;
    const QList<QPair<Page::Kind, QString>> masters = {{Page::Generic, tr("  Generics  ")},
                                                       {Page::Manufacturer, tr("  Manufacturers  ")},
                                                       {Page::DosageForm, tr("  Dosage Forms  ")},
                                                       {Page::Category, tr("  Med. Categories  ")}};
    for (const auto& [kind, title] : masters) {
        auto* page = new Page(kind, nullptr, false);
        m_medicineMasterTabs << page;
        const int index = mainTabs->addTab(page, title);
        mainTabs->tabBar()->setTabTextColor(index, QColor(QStringLiteral("#0E7490")));
        connect(page, &Page::dataChanged, this, [this] {
            reloadFilterCombos();
            reloadMedicineCombos();
        });
    }
    auto* batches = new Pharmacy::BatchStockPage;
    m_batchStockTab = batches;
    const int batchIndex = mainTabs->addTab(batches, tr("  Batch Stock  "));
    mainTabs->tabBar()->setTabTextColor(batchIndex, QColor(QStringLiteral("#0F766E")));
    connect(mainTabs, &QTabWidget::currentChanged, this, [this](int) { reloadShownPharmacyTab(); });
}

void ItemWidget::reloadShownPharmacyTab()
{
    QWidget* shown = mainTabs ? mainTabs->currentWidget() : nullptr;
    if (!shown)
        return;
    if (shown == m_medicineCatalogTab)
        static_cast<Pharmacy::MedicineCatalogPage*>(shown)->reload();
    else if (shown == m_batchStockTab)
        static_cast<Pharmacy::BatchStockPage*>(shown)->reload();
    else if (m_medicineMasterTabs.contains(shown))
        static_cast<Pharmacy::PharmacyMasterPage*>(shown)->reload();
}
