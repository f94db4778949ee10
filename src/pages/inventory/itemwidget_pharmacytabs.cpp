// The products page's pharmacy tabs: the cloud medicine catalogue and the four medicine
// master lists.

#include "pages/inventory/itemwidget.h"

#include "pages/pharmacy/batchstockpage.h"
#include "pages/pharmacy/medicinecatalogpage.h"
#include "pages/pharmacy/pharmacymasterpage.h"
#include "ui/lazyhost.h"

#include <QColor>
#include <QTabBar>
#include <QTabWidget>

void ItemWidget::setupPharmacyTabs()
{
    // The catalogue tab doubles as the mark that the tabs exist, so a second call adds nothing.
    if (!mainTabs || m_medicineCatalogTab)
        return;
    // Each tab's page is made when the tab is first chosen: a visit of the products list
    // never opens most of them.
    const auto addLazyTab = [this](LazyHost::Build build, const QString& title, const char* colour) {
        auto* host = new LazyHost(std::move(build));
        const int index = mainTabs->addTab(host, title);
        mainTabs->tabBar()->setTabTextColor(index, QColor(QLatin1String(colour)));
        return host;
    };
    m_medicineCatalogTab = addLazyTab(
        [this](QWidget*) {
            // An import adds to the products, so the list behind the tabs is read again.
            auto* catalog = new Pharmacy::MedicineCatalogPage;
            connect(catalog, &Pharmacy::MedicineCatalogPage::imported, this, [this] { refreshList(); });
            return catalog;
        },
        tr("  Medicine Catalog  "), "#0F766E");

    using Page = Pharmacy::PharmacyMasterPage;
    const QList<QPair<Page::Kind, QString>> masters = {{Page::Generic, tr("  Generics  ")},
                                                       {Page::Manufacturer, tr("  Manufacturers  ")},
                                                       {Page::DosageForm, tr("  Dosage Forms  ")},
                                                       {Page::Category, tr("  Med. Categories  ")}};
    for (const auto& [kind, title] : masters) {
        m_medicineMasterTabs << addLazyTab(
            [this, kind = kind](QWidget*) {
                auto* page = new Page(kind, nullptr, false);
                // The product form and the list filters offer these master entries, so both sets
                // of combos are refilled when one changes.
                connect(page, &Page::dataChanged, this, [this] {
                    reloadFilterCombos();
                    reloadMedicineCombos();
                });
                return page;
            },
            title, "#0E7490");
    }
    m_batchStockTab = addLazyTab([](QWidget*) { return new Pharmacy::BatchStockPage; }, tr("  Batch Stock  "),
                                 "#0F766E");
    // Connected after the tabs are added, so adding them cannot set off a reload through this
    // handler.
    connect(mainTabs, &QTabWidget::currentChanged, this, [this](int) { reloadShownPharmacyTab(); });
}

void ItemWidget::reloadShownPharmacyTab()
{
    QWidget* shown = mainTabs ? mainTabs->currentWidget() : nullptr;
    // Besides skipping the other tabs, this check is what makes the cast below valid: the tabs it
    // lets through were all created as `LazyHost` by `addLazyTab`. A new pharmacy tab must be
    // added to this check and to the casts below, or it will not reload when shown.
    if (!shown || (shown != m_medicineCatalogTab && shown != m_batchStockTab && !m_medicineMasterTabs.contains(shown)))
        return;
    // The page is made first if its tab was never shown (the reload is its first read).
    QWidget* page = static_cast<LazyHost*>(shown)->content();
    if (auto* catalog = qobject_cast<Pharmacy::MedicineCatalogPage*>(page))
        catalog->reload();
    else if (auto* batches = qobject_cast<Pharmacy::BatchStockPage*>(page))
        batches->reload();
    else if (auto* master = qobject_cast<Pharmacy::PharmacyMasterPage*>(page))
        master->reload();
}
