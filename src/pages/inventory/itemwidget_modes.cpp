// The product form and page fitted to the shop's business mode: which sections show, what
// the titles and labels say, where the picture sits, and the restaurant lists.

#include "pages/inventory/itemwidget.h"
#include "pages/inventory/itemwidget_p.h"

#include "data/databasemanager.h"
#include "pages/shared/serialinputwidget.h"
#include "restaurant/restaurantservice.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The business mode is read once per call, turned into a few flags, and these decide what the form
// and the page show. Fitting the form moves or hides existing widgets, refills the lists of the
// sections it shows, and then sets captions and titles, so one built form serves each mode and can
// be fitted again. The list refills keep the present choice, which makes repeated calls harmless
// to what the user or the item has chosen. The page's tabs are fitted by a separate method under
// the same mode.
const char kRequiredStar[] = " <span style='color:#EF4444'>*</span>";

// Sets the caption of every group built as `group` to `text`, with the red star when the
// group was built as required and `star` allows it.
void relabelGroups(QWidget* root, const QString& group, const QString& text, bool star)
{
    // Groups are found by the name they were built with, not by the caption on show, so a
    // relabelled group is found again on the next call.
    const QList<QWidget*> groups = root->findChildren<QWidget*>(QStringLiteral("formGroup_") + group);
    // The form may be relabelled after the window's language pass over it.
    const QString shown = LanguageManager::currentText(text).toHtmlEscaped();
    for (QWidget* g : groups) {
        auto* label = g->findChild<QLabel*>(QStringLiteral("formLabel"));
        if (!label)
            continue;
        // The property on the label is only read here, so a call without the star does not lose
        // the fact that the field is required.
        const bool required = star && label->property("required").toBool();
        label->setText(required ? shown + QLatin1String(kRequiredStar) : shown);
    }
}

} // namespace

QString ItemFormDetail::recipeCostText(const QString& recipeCode, double salePrice)
{
    // Written when a recipe is chosen, after the form's language pass: in the machine's
    // language here.
    if (recipeCode.trimmed().isEmpty())
        return LanguageManager::currentText(QStringLiteral("Recipe cost: \u2014 (link a recipe)"));
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    const double cost = Restaurant::MenuRecipes::portionCost(service.db(), recipeCode,
                                                             DatabaseManager::instance().currentBranchId());
    // A recipe cost of 120 at a sale price of 400 gives 120 / 400 * 100 = 30.0 percent. A price of
    // zero or less shows 0.0 instead of dividing by it.
    return LanguageManager::currentText(QStringLiteral("Recipe cost: %1  |  Food cost %: %2"))
        .arg(QString::number(cost, 'f', 2), QString::number(salePrice > 0 ? cost / salePrice * 100.0 : 0.0, 'f', 1));
}

// Fits the whole form to the mode. Many widgets are checked for null, so a form lacking some of
// them can still be fitted. The order counts where a later step overrides an earlier one, as with
// the serial check box.
void ItemWidget::applyProductFormBusinessMode()
{
    const Pharmacy::BusinessMode mode = ItemFormDetail::currentMode();
    // Two separate questions: this flag shows the medicine section, while the next one also
    // changes wording, picture position and serial tracking.
    const bool hasPharmacy = Pharmacy::hasPharmacyFeatures(mode);
    const bool purePharmacy = Pharmacy::isPharmacyMode(mode);
    const bool isApparel = Pharmacy::isRetailApparelMode(mode);
    const bool isRestaurant = Pharmacy::isRestaurantMode(mode);
    const bool isGrocery = Pharmacy::isGroceryMode(mode);
    const bool hideRepairFields = !Pharmacy::hasRepairFeatures(mode);
    m_purePharmacyMode = purePharmacy;

    // The picture: bottom of the left column in a pharmacy, top of the right one elsewhere.
    if (imageCard && leftFormLayout && rightFormLayout) {
        // The card's parent widget tells which column holds it now. It moves only when it is in
        // the wrong one, so a repeated call leaves the layouts alone.
        QWidget* left = leftFormLayout->parentWidget();
        QWidget* right = rightFormLayout->parentWidget();
        if (purePharmacy && imageCard->parentWidget() != left) {
            rightFormLayout->removeWidget(imageCard);
            leftFormLayout->addWidget(imageCard, 0);
        } else if (!purePharmacy && imageCard->parentWidget() != right) {
            leftFormLayout->removeWidget(imageCard);
            rightFormLayout->insertWidget(0, imageCard);
        }
    }
    if (imagePreview)
        imagePreview->setFixedHeight(purePharmacy ? 120 : 150);

    const bool serialSetting = DatabaseManager::instance().isSerialTrackingEnabled();
    if (chkSerial) {
        // The check box follows the shop's setting except in a pharmacy, where it is also cleared
        // so that a hidden tick cannot count.
        chkSerial->setVisible(!purePharmacy && serialSetting);
        if (purePharmacy) {
            chkSerial->setChecked(false);
            chkSerial->setEnabled(false);
        } else {
            // A new item needs only the setting. When editing, an item of type Service keeps the
            // box disabled.
            chkSerial->setEnabled(serialSetting
                                  && (!isEditMode || comboType->currentData().toString() != QLatin1String("Service")));
        }
    }
    if (hideRepairFields) {
        if (serialLabel)
            serialLabel->hide();
        if (serialInput)
            serialInput->hide();
    }
    // Has to come after the block above, which would show the box again whenever the setting is
    // on.
    if (chkSerial && (isApparel || isRestaurant || isGrocery)) {
        chkSerial->hide();
        chkSerial->setChecked(false);
    }
    if (openingCard)
        openingCard->setToolTip(isApparel ? tr("For Clothing/Footwear, stock is entered per Size \u00D7 Colour in the "
                                               "Size \u00D7 Colour table (right side). This field shows the automatic "
                                               "total.")
                                          : QString());
    if (medicineSection) {
        medicineSection->setVisible(hasPharmacy);
        // Lists are read only for a section that is shown, and the refill keeps the ids already
        // chosen.
        if (hasPharmacy)
            reloadMedicineCombos();
    }
    if (restaurantSection) {
        restaurantSection->setVisible(isRestaurant);
        if (isRestaurant) {
            reloadKitchenStations();
            reloadRecipes();
        }
    }
    if (comboType) {
        // Only a restaurant chooses between a dish and a stocked product; a new item there is
        // a dish, cooked to order, which no stock holds back from the menu.
        static const char* const kRestaurantTypeTexts[] = {"Product (kept in stock)", "Service",
                                                           "Menu (dish, cooked to order)"};
        static const char* const kTypeTexts[] = {"Product", "Service", "Menu"};
        // The texts are matched to the entries by position, so both arrays must follow the order
        // in which the combo was filled. The bound of 3 is their length.
        for (int i = 0; i < comboType->count() && i < 3; ++i)
            comboType->setItemText(i, tr(isRestaurant ? kRestaurantTypeTexts[i] : kTypeTexts[i]));
        comboType->setVisible(isRestaurant);
        // The entry is found by its data because its text was just replaced and may be translated.
        // An edited item keeps its stored type.
        if (isRestaurant && !isEditMode)
            comboType->setCurrentIndex(comboType->findData(QStringLiteral("Menu")));
    }
    // Pharmacy, restaurant and grocery go without the warranty section and the model row.
    const bool warrantyAndModels = !(purePharmacy || isRestaurant || isGrocery);
    if (warrantySection)
        warrantySection->setVisible(warrantyAndModels);
    if (modelTypeRowWidget)
        modelTypeRowWidget->setVisible(warrantyAndModels);
    if (whLocRowWidget)
        whLocRowWidget->setVisible(!isRestaurant);
    if (descGroupWidget)
        descGroupWidget->setVisible(!isRestaurant);
    // Hidden in each mode, yet the field still carries the brand name loaded from the medicine
    // row, which the save uses when no brand is chosen.
    if (medBrandNameGroup)
        medBrandNameGroup->hide();
    if (editMedBrandName)
        editMedBrandName->hide();

    if (productInfoTitle) {
        QString title = tr("Product Information");
        if (purePharmacy)
            title = tr("Medicine Information");
        else if (mode == Pharmacy::Footwear)
            title = tr("Footwear Product");
        else if (mode == Pharmacy::Clothing)
            title = tr("Clothing / Fashion Product");
        else if (isRestaurant)
            title = tr("Menu Item Information");
        productInfoTitle->setText(title);
    }
    if (medicineSectionTitle)
        medicineSectionTitle->setText(tr("Medicine Details"));

    if (formDialog) {
        // Both branches set the caption, so a form that said Medicine Name goes back to Product
        // Name after a change of mode.
        relabelGroups(formDialog, QStringLiteral("Product Name"), purePharmacy ? tr("Medicine Name") : tr("Product Name"),
                      true);
        // When a medicine is edited the number is an amount to add, not the stock itself, so the
        // caption says so. Passing false keeps the star off even if the group was built as
        // required.
        if (purePharmacy && isEditMode)
            relabelGroups(formDialog, QStringLiteral("Stock Quantity (Base Unit)"), tr("Add Opening Stock (Base Unit)"),
                          false);
        else
            relabelGroups(formDialog, QStringLiteral("Stock Quantity (Base Unit)"), tr("Stock Quantity (Base Unit)"),
                          false);
    }
    if (purePharmacy && isEditMode && stockInfoLabel && editingId > 0) {
        // The stock is read from the database, so the text shows the stored quantity and not what
        // the form holds.
        const QVariantMap it = DatabaseManager::instance().getItem(editingId, false);
        const QString qty = UiStyle::stockQty(it.value(QStringLiteral("stock")).toDouble(),
                                              it.value(QStringLiteral("unit_short")).toString(),
                                              it.value(QStringLiteral("conversion_rate")).toDouble(),
                                              it.value(QStringLiteral("secondary_unit_short")).toString());
        // The label text is HTML, so the quantity, which contains unit names from the data, is
        // escaped before it goes in.
        stockInfoLabel->setText(tr("Current stock: <b>%1</b><br><span style='color:#6c757d;'>The quantity below will be "
                                   "added to current base-unit stock.</span>")
                                    .arg(qty.toHtmlEscaped()));
    }
    if (editName)
        editName->setPlaceholderText(purePharmacy ? tr("e.g. Napa 500mg") : tr("Enter product name..."));

    updateOpeningVisibility();

    if (formTitle && formDialog) {
        if (!isEditMode) {
            formDialog->setWindowTitle(purePharmacy ? tr("Add Medicine") : tr("Add Product"));
            formTitle->setText(purePharmacy ? tr("Add New Medicine") : tr("Add New Product"));
            if (btnSave)
                btnSave->setText(purePharmacy ? tr("\U0001F4BE  Save Medicine") : tr("\U0001F4BE  Save Product"));
        } else {
            const QString current = formTitle->text();
            const int dash = current.indexOf(QChar(0x2014));
            const QString namePart = dash >= 0 ? current.mid(dash + 1).trimmed() : QString();
            const QString base = purePharmacy ? tr("Edit Medicine") : tr("Edit Product");
            formDialog->setWindowTitle(base);
            formTitle->setText(namePart.isEmpty() ? base : base + QStringLiteral(" \u2014 ") + namePart);
            if (btnSave)
                btnSave->setText(purePharmacy ? tr("\U0001F4BE  Update Medicine") : tr("\U0001F4BE  Update Product"));
        }
    }
}

// Kitchen stations of the restaurant, keeping the station chosen before (by its name).
void ItemWidget::reloadKitchenStations()
{
    if (!comboKitchenStation)
        return;
    // Text and data are both read before clear(). The text finds the entry again, and the data
    // tells a real station from the first entry, whose data is empty.
    const QString keep = comboKitchenStation->currentText();
    const QString keepData = comboKitchenStation->currentData().toString();
    comboKitchenStation->clear();
    comboKitchenStation->addItem(tr("\u2014 Select \u2014"), QString());
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    // The schema call comes before the query, which reads one of the restaurant tables.
    service.ensureSchema();
    QSqlQuery q(service.db());
    // The name serves as both text and data, so renaming a station makes the former name an
    // unlisted one, handled below.
    if (q.exec(QStringLiteral("SELECT name FROM rst_kitchen_stations WHERE active=1 ORDER BY sort_order, name"))) {
        while (q.next())
            comboKitchenStation->addItem(q.value(0).toString(), q.value(0).toString());
    }
    int at = comboKitchenStation->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A station the item names that is no longer listed stays its choice, so a save keeps it.
    if (at < 0 && !keepData.isEmpty()) {
        comboKitchenStation->addItem(keepData, keepData);
        at = comboKitchenStation->count() - 1;
    }
    // With nothing kept, the index is -1 and the combo stays on the first entry, which Qt selects
    // when an item is added to an empty combo.
    if (at >= 0)
        comboKitchenStation->setCurrentIndex(at);
}

// Active manufacturing recipes, keeping the recipe chosen before (by its code).
void ItemWidget::reloadRecipes()
{
    if (!comboRecipe)
        return;
    // The code identifies the recipe, and the text is kept only to label it again if the list
    // below does not bring it.
    const QString keep = comboRecipe->currentData().toString();
    const QString keepText = comboRecipe->currentText();
    comboRecipe->clear();
    comboRecipe->addItem(tr("\u2014 No recipe \u2014"), QString());
    QSqlQuery q(Restaurant::RestaurantService::instance().db());
    // A recipe whose status is NULL counts as active through COALESCE.
    if (q.exec(QStringLiteral("SELECT recipe_code, recipe_name FROM mfg_recipes WHERE COALESCE(status,'Active')='Active' "
                              "ORDER BY recipe_name COLLATE NOCASE"))) {
        while (q.next())
            comboRecipe->addItem(QStringLiteral("%1 (%2)").arg(q.value(1).toString(), q.value(0).toString()),
                                 q.value(0).toString());
    }
    // No recipe goes straight to entry 0. A result of -1 can therefore only mean a code that is
    // not in the list.
    int at = keep.isEmpty() ? 0 : comboRecipe->findData(keep);
    // A linked recipe missing from the list (inactive, or the list could not be read) stays
    // the choice: the save must not unlink it only because it is not listed.
    if (at < 0) {
        // The former label is shown again, or the bare code when there was none. The code stays
        // the data, which is what links the recipe.
        comboRecipe->addItem(keepText.isEmpty() ? keep : keepText, keep);
        at = comboRecipe->count() - 1;
    }
    comboRecipe->setCurrentIndex(at);
}

// Fits the page around the form: its titles, the tab at index 5 and the pharmacy tabs. The wording
// depends on the mode being Pharmacy itself, while the pharmacy tabs depend on the wider feature
// test.
void ItemWidget::applyItemPagePharmacyTabs()
{
    if (!mainTabs)
        return;
    const Pharmacy::BusinessMode mode = ItemFormDetail::currentMode();
    if (detailTitle)
        detailTitle->setText(mode == Pharmacy::Pharmacy ? tr("Medicine Detail") : tr("Product Detail"));
    mainTabs->setTabText(0, mode == Pharmacy::Pharmacy ? tr("  Medicines  ") : tr("  All Products  "));
    // The tab is addressed by position, so inserting a tab before it would hide the wrong one. The
    // count is checked first because index 5 needs at least six tabs.
    if (mainTabs->count() > 5)
        mainTabs->setTabVisible(5, !(mode == Pharmacy::Pharmacy || mode == Pharmacy::Footwear
                                     || mode == Pharmacy::Clothing || mode == Pharmacy::Grocery));
    const bool pharmacyTabs = Pharmacy::hasPharmacyFeatures(mode);
    // Runs before the tab members are gathered below, so whatever it assigns to them is seen by
    // the loop.
    if (pharmacyTabs)
        setupPharmacyTabs();
    // A copy of the list is extended, which leaves the member holding only the master tabs.
    QList<QWidget*> tabs = m_medicineMasterTabs;
    tabs.prepend(m_medicineCatalogTab);
    tabs.append(m_batchStockTab);
    for (QWidget* tab : std::as_const(tabs)) {
        // A tab that is null or not in the tab widget gives -1 and is passed over, so the loop
        // also works in a mode where the pharmacy tabs were not set up. Tabs are hidden, not
        // removed, and can be shown again.
        if (const int index = tab ? mainTabs->indexOf(tab) : -1; index >= 0)
            mainTabs->setTabVisible(index, pharmacyTabs);
    }
    // Only the pharmacy tab on show is read again; the others read when they are chosen.
    if (pharmacyTabs)
        reloadShownPharmacyTab();
}
