/*
 * Keeps the sidebar and the header buttons in step with the user's rights and the business mode.
 * canViewPage is the gate that the sidebar passes and the choice of a fallback page both ask.
 * refreshRoleAccess first runs updateSidebarVisibility, which refreshes m_businessMode, relabels
 * the rows, shows or hides them and retitles the header; it then sets the header buttons and
 * leaves a page that is no longer allowed. Rows carry their kind in kKindRole: 1 is a group
 * heading, 2 an entry inside a group, anything else an entry that stands alone.
 */
#include "app/mainwindow.h"

#include "app/pageaccess.h"
#include "app/windowlanguage.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacyservice.h"

#include <QFrame>
#include <QHash>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

namespace {

bool hasPermission(const QString& key)
{
    return RoleManager::instance().hasPermission(key);
}

bool warehouseEnabled()
{
    // Without a stored value the feature counts as off.
    return Pharmacy::getBool(DatabaseManager::instance().database(), "warehouse_enabled", false);
}

// A collapsed sidebar shows no texts; the new one appears when it is expanded again.
void relabel(QListWidgetItem* item, const QString& label, bool showText)
{
    const QString text = QStringLiteral("  ") + label;
    // Both stored copies are replaced even while the sidebar is collapsed, or a later expansion
    // would bring back the old mode's label.
    item->setData(MainWindow::kTitleRole, text);
    item->setData(MainWindow::kOriginalTextRole, text);
    if (showText)
        item->setText(text);
    item->setToolTip(label);
}

// Labels that follow the business mode: Pharmacy, Footwear, Clothing, Restaurant, others.
struct ModeLabels
{
    const char* pharmacy;
    const char* footwear;
    const char* clothing;
    const char* restaurant;
    const char* other;

    // Modes without a column of their own, General among them, fall to other, so a new mode gets a
    // usable label without a change here.
    QString pick(Pharmacy::BusinessMode mode) const
    {
        switch (mode) {
        case Pharmacy::Pharmacy: return QString::fromUtf8(pharmacy);
        case Pharmacy::Footwear: return QString::fromUtf8(footwear);
        case Pharmacy::Clothing: return QString::fromUtf8(clothing);
        case Pharmacy::Restaurant: return QString::fromUtf8(restaurant);
        default: return QString::fromUtf8(other);
        }
    }
};

// The values fill the members in declaration order: pharmacy, footwear, clothing, restaurant,
// other. Reordering the members means reordering each table. This one gives "Menu" in Restaurant
// mode and "Item" in the default case.
const ModeLabels kItemGroup{"Medicine", "Footwear", "Clothing", "Menu", "Item"};
const ModeLabels kSalesGroup{"Medicine Sales", "Sales", "Sales", "Sales", "Sales"};
const ModeLabels kPurchaseGroup{"Medicine Purchase", "Purchase", "Purchase", "Purchase", "Purchase"};
const ModeLabels kInventoryEntry{"Medicine Inventory", "Footwear Inventory", "Clothing Inventory", "Menu Items",
                                 "Item Inventory"};
const ModeLabels kManufacturingEntry{"Manufacturing", "Manufacturing", "Manufacturing", "Kitchen & Recipes",
                                     "Manufacturing"};
const ModeLabels kDashboardEntry{"Pharmacy Dashboard", "Footwear Dashboard", "Fashion Dashboard",
                                 "Restaurant Dashboard", "Dashboard"};

} // namespace

// Rests on m_businessMode as it was last read, so code that reacts to a mode change must refresh
// that first. The warehouse setting is read only for page 32; for other pages the && stops before
// the database is asked, which matters because the sidebar asks row by row.
bool MainWindow::canViewPage(int page) const
{
    return PageAccess::canView(page, m_businessMode, page == 32 && warehouseEnabled(), hasPermission);
}

// Matches rows by kGroupRole and page number, not by the text on screen. relabel leaves both keys
// as they are, so this can run again after each mode change. Two keys are accepted per group:
// "Item" and "Medicine" both end up with the label from kItemGroup.
void MainWindow::relabelForMode()
{
    for (int row = 0; row < sidebarList->count(); ++row) {
        QListWidgetItem* item = sidebarList->item(row);
        const int kind = item->data(kKindRole).toInt();
        const int page = item->data(kPageIndexRole).toInt();
        const QString group = item->data(kGroupRole).toString();
        if (kind == 1 && (group == QLatin1String("Item") || group == QLatin1String("Medicine")))
            relabel(item, kItemGroup.pick(m_businessMode), sidebarExpanded);
        else if (kind == 1 && (group == QLatin1String("Sales") || group == QLatin1String("Medicine Sales")))
            relabel(item, kSalesGroup.pick(m_businessMode), sidebarExpanded);
        else if (kind == 1 && (group == QLatin1String("Purchase") || group == QLatin1String("Medicine Purchase")))
            relabel(item, kPurchaseGroup.pick(m_businessMode), sidebarExpanded);
        else if (kind == 2 && page == 7)
            relabel(item, kInventoryEntry.pick(m_businessMode), sidebarExpanded);
        else if (kind == 0 && page == 31)
            relabel(item, kManufacturingEntry.pick(m_businessMode), sidebarExpanded);
        else if (kind == 0 && page == 0)
            relabel(item, kDashboardEntry.pick(m_businessMode), sidebarExpanded);
    }
}

namespace {

// Gives a header button a new English text only when its source changed (the business
// mode did), so the language pass and the responsive header keep what they made of it.
bool retitle(QPushButton* button, const QString& text, const QString& tooltip)
{
    button->setToolTip(tooltip);
    // Compared with the stored source and not with text(), which may hold a translation or a
    // shortened form. A button without the property reads as an empty string and so gets its text.
    if (button->property("i18nOriginalText").toString() == text)
        return false;
    button->setText(text);
    button->setProperty("i18nOriginalText", text);
    return true;
}

} // namespace

// Skips a button the header does not have. Restaurant has no case of its own for the item button,
// which then reads "Item", while the sale button turns to "Order" in that mode alone.
void MainWindow::retitleHeaderShortcuts()
{
    // Looked up in the header alone: a look through the whole window passes every page.
    if (!headerFrame)
        return;
    auto* item = headerFrame->findChild<QPushButton*>(QStringLiteral("headerItemAction"));
    if (item) {
        switch (m_businessMode) {
        case Pharmacy::Pharmacy:
            retitle(item, QStringLiteral("Medicine"), QStringLiteral("Open Medicine inventory and add a medicine"));
            break;
        case Pharmacy::Footwear:
            retitle(item, QStringLiteral("Footwear"), QStringLiteral("Open Footwear inventory and add a product"));
            break;
        case Pharmacy::Clothing:
            retitle(item, QStringLiteral("Clothing"), QStringLiteral("Open Clothing inventory and add a product"));
            break;
        default:
            retitle(item, QStringLiteral("Item"), QStringLiteral("Open Item page and add a product"));
            break;
        }
    }
    auto* newSale = headerFrame->findChild<QPushButton*>(QStringLiteral("headerNewSaleAction"));
    if (newSale) {
        const bool restaurant = m_businessMode == Pharmacy::Restaurant;
        const QString text = restaurant ? QStringLiteral("Order") : QStringLiteral("New Sale");
        if (retitle(newSale, text,
                    restaurant ? QStringLiteral("Open Restaurant Order (POS)") : QStringLiteral("Create a new Sales Invoice"))) {
            // The responsive header shortens from the full text; give it the new one.
            newSale->setProperty("fullText", QVariant());
            // Queued, so the responsive pass runs from the event loop, after the translation below
            // and the rest of the current update.
            QMetaObject::invokeMethod(this, &MainWindow::updateHeaderResponsive, Qt::QueuedConnection);
        }
    }
    // Has to come after retitle, which writes an English tooltip even when it keeps the text.
    if (bengaliMode) {
        language().widget(item);
        language().widget(newSale);
    }
}

// The first pass collects which groups are open and which hold an entry the user may view; the
// second applies it, as a heading can be judged only once its entries are known. Without a sidebar
// nothing happens, and m_businessMode is not refreshed either.
void MainWindow::updateSidebarVisibility()
{
    if (!sidebarList)
        return;
    // The mode is read on the pharmacy service's connection once the service is ready; a
    // service that cannot start keeps the mode read last.
    Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
    if (pharmacy.initialize(nullptr))
        m_businessMode = Pharmacy::businessMode(pharmacy.db());
    // Needs the mode read just above, as do the canViewPage calls in both passes.
    relabelForMode();

    QHash<QString, bool> groupOpen;
    QHash<QString, bool> groupHasEntry;
    for (int row = 0; row < sidebarList->count(); ++row) {
        const QListWidgetItem* item = sidebarList->item(row);
        const QString group = item->data(kGroupRole).toString();
        const int kind = item->data(kKindRole).toInt();
        if (kind == 1)
            groupOpen.insert(group, item->data(kExpandedRole).toBool());
        else if (kind == 2 && canViewPage(item->data(kPageIndexRole).toInt()))
            groupHasEntry.insert(group, true);
    }
    // A group is active only while the current row is one of its entries. A current heading or
    // standalone entry leaves the name empty, and no heading is marked.
    const QListWidgetItem* current = sidebarList->currentItem();
    const QString activeGroup =
        current && current->data(kKindRole).toInt() == 2 ? current->data(kGroupRole).toString() : QString();

    for (int row = 0; row < sidebarList->count(); ++row) {
        QListWidgetItem* item = sidebarList->item(row);
        const QString group = item->data(kGroupRole).toString();
        const int page = item->data(kPageIndexRole).toInt();
        switch (item->data(kKindRole).toInt()) {
        case 1:
            // A heading shows only in the expanded sidebar and only with at least one viewable
            // entry, so no empty group appears.
            item->setHidden(!sidebarExpanded || !groupHasEntry.value(group));
            item->setData(kActiveGroupRole, !activeGroup.isEmpty() && activeGroup == group);
            break;
        // The open state counts only while the sidebar is expanded. Collapsed, it has no headings
        // to click and lists each viewable entry, even those of closed groups.
        case 2:
            // The pharmacy pages' mode condition is part of canViewPage already.
            // A group closed under the mouse keeps its entries drawn until the mouse leaves.
            item->setHidden(!canViewPage(page)
                            || (sidebarExpanded && !groupOpen.value(group) && !m_sidebarHeldGroups.contains(group)));
            break;
        default:
            item->setHidden(!canViewPage(page));
            break;
        }
    }
    sidebarList->viewport()->update();
    retitleHeaderShortcuts();
    // Only the sidebar's texts were set again here (relabelled after the business mode).
    if (bengaliMode)
        translateSidebar();
}

// Brings the window in line with the current role. The sidebar comes first because it refreshes
// m_businessMode, on which the New Sale rule and canViewPage depend.
void MainWindow::refreshRoleAccess()
{
    updateSidebarVisibility();
    const auto setVisible = [this](const char* name, bool visible) {
        if (auto* button = headerFrame ? headerFrame->findChild<QPushButton*>(QLatin1String(name)) : nullptr)
            button->setVisible(visible);
    };
    // In Restaurant mode this button stands for the order page, so the right to page 37 decides
    // instead of sales.create.
    setVisible("headerNewSaleAction",
               m_businessMode == Pharmacy::Restaurant ? canViewPage(37) : hasPermission(QStringLiteral("sales.create")));
    setVisible("headerPosAction", hasPermission(QStringLiteral("sales.view")));
    setVisible("headerNewPurchaseAction", hasPermission(QStringLiteral("purchase.create")));
    setVisible("headerItemAction", hasPermission(QStringLiteral("inventory.view")));

    if (canViewPage(currentPageIndex))
        return;
    // Takes the first viewable page in sidebar order. Rows hidden in a closed group count too,
    // since the right to the page is asked and not the row's visibility.
    for (int row = 0; row < sidebarList->count(); ++row) {
        const QListWidgetItem* item = sidebarList->item(row);
        if (item->data(kKindRole).toInt() == 1)
            continue;
        const int page = item->data(kPageIndexRole).toInt();
        if (canViewPage(page)) {
            showPage(page);
            return;
        }
    }
    // With nothing left to view, -1 marks that no page is current, and the empty page covers the
    // one shown before.
    currentPageIndex = -1;
    if (contentStack && emptyPage)
        contentStack->setCurrentWidget(emptyPage);
}
