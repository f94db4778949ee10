/*
 * Fills, resets and runs the product form dialog for adding and editing, and handles its picture.
 * Both ways in follow one path: check permission, get the dialog, fill the combos, clear the form,
 * load the stored row when editing, adjust the form to its type and business mode, then run it
 * modally. The return value tells whether the dialog was accepted. isEditMode and editingId hold
 * which product is being worked on, and loadingForm is up while clearForm and loadForm set the
 * fields. The picture is carried as a stored name in currentImagePath, apart from the preview that
 * shows it.
 */
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/itemwidget_p.h"

#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "pages/inventory/productimages.h"
#include "pages/shared/serialinputwidget.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

namespace {

// Worn by the preview label while it shows the upload hint, either because no picture is set or
// because the stored one did not load.
const char kPreviewEmpty[] = "QLabel { background:#F8FAFC; border:2px dashed #CBD5E1; border-radius:12px; "
                             "color:#64748B; font-size:12px; padding:8px; }";
const char kPreviewFilled[] = "QLabel { background:#f8fafc; border:2px solid #e2e8f0; border-radius:12px; }";

} // namespace

// Puts the form back to the state of a new product. An edit runs it too, just before loadForm, so
// values and locks left by the product shown before do not leak into the next one.
void ItemWidget::clearForm()
{
    // The setters below emit change signals. The flag stays up to the end so that code which
    // checks it can tell these changes from the user's.
    loadingForm = true;
    editName->clear();
    editSku->clear();
    editLocation->clear();
    editDescription->clear();
    comboType->setCurrentIndex(0);
    comboCategory->setCurrentIndex(0);
    comboBrand->setCurrentIndex(0);
    clearModelSelection();
    comboWarranty->setCurrentIndex(0);
    comboActive->setCurrentIndex(0);
    statusToggle->setChecked(true);
    // With two or more units the second entry is the starting one; a shorter list falls back to
    // index 0, which leaves an empty combo without a selection.
    comboUnit->setCurrentIndex(comboUnit->count() > 1 ? 1 : 0);
    reloadConversionCombos(0, 0);
    spinPurchase->setValue(0);
    spinSale->setValue(0);
    spinWholesale->setValue(0);
    spinMinStock->setValue(0);
    // editItem may have left its tooltip about kept stock and serials here, so it is emptied for
    // the next product.
    chkSerial->setEnabled(true);
    chkSerial->setToolTip(QString());
    m_editOrigTrackSerial = false;
    const bool serialEnabled = DatabaseManager::instance().isSerialTrackingEnabled();
    chkSerial->setVisible(serialEnabled);
    // A new product starts untracked even where the shop tracks serials: most of what such a
    // shop stocks (chargers, cables, cases) has no serial, and a tracked product makes every
    // purchase ask for one serial per unit. The owner ticks it for the phones and laptops.
    chkSerial->setChecked(false);
    // Lifts the lock that editItem puts on the type of a product with stock or serials.
    comboType->setEnabled(true);
    // The decimals are set before the value. With tracking just switched off this gives 3 in
    // grocery mode and 2 elsewhere; 0 is for tracked goods, which are counted in whole units.
    spinOpening->setDecimals(chkSerial->isChecked() ? 0 : (UiStyle::groceryBusinessMode() ? 3 : 2));
    spinOpening->setValue(0);
    serialInput->clear();
    pendingSerials.clear();
    // These three are reset together, so a batch entered for the previous product is not carried
    // into this one.
    m_openingBatch = Pharmacy::BatchInput();
    m_openingBatchSet = false;
    m_unbatchedOpeningQty = 0;
    syncingQty = false;
    m_promptingSerials = false;
    m_loadedBarcode.clear();
    skuManual = false;
    onClearImage();
    comboGeneric->setCurrentIndex(comboGeneric->count() > 0 ? 0 : -1);
    comboManufacturer->setCurrentIndex(comboManufacturer->count() > 0 ? 0 : -1);
    comboDosageForm->setCurrentIndex(comboDosageForm->count() > 0 ? 0 : -1);
    editStrength->clear();
    editMedBrandName->clear();
    spinMrp->setValue(0);
    chkPrescription->setChecked(false);
    chkAntibiotic->setChecked(false);
    chkControlled->setChecked(false);
    spinCookingTime->setValue(0);
    spinVatPercent->setValue(0);
    chkVeg->setChecked(false);
    chkAvailable->setChecked(true);
    if (comboKitchenStation->count() > 0)
        comboKitchenStation->setCurrentIndex(0);
    if (comboRecipe->count() > 0)
        comboRecipe->setCurrentIndex(0);
    lblFoodCost->setText(tr("Recipe cost: \u2014"));
    resetVariantCard();
    // The quantity's decimals and the unit lock follow the tracking the form opens with.
    onTrackSerialToggled();
    loadingForm = false;
}

// Copies a product row into the form. A key the row lacks reads as an empty string or zero, so a
// partial row gives blank fields, not an error. The combos must be filled beforehand, since values
// are restored by finding them there.
void ItemWidget::loadForm(const QVariantMap& it)
{
    loadingForm = true;
    auto text = [&it](const char* key) { return it.value(QLatin1String(key)).toString(); };
    auto number = [&it](const char* key) { return it.value(QLatin1String(key)).toDouble(); };
    editName->setText(text("name"));
    editSku->setText(text("sku"));
    editLocation->setText(text("location"));
    editDescription->setPlainText(text("description"));
    m_loadedBarcode = text("barcode");
    const QString type = text("item_type");
    // Relies on the combo's order: Service at 1, Menu at 2. Whatever else is stored, an empty type
    // included, lands on index 0.
    comboType->setCurrentIndex(type == QLatin1String("Service") ? 1 : type == QLatin1String("Menu") ? 2 : 0);
    selectById(comboCategory, it.value(QStringLiteral("category_id")).toInt());
    selectById(comboBrand, it.value(QStringLiteral("brand_id")).toInt());
    // m_selectedModelIds keeps the order of the models and m_modelRows the full row for each id.
    // Both are filled before the chips are rebuilt, and the edited mark is down because the rows
    // are fresh from the database.
    m_selectedModelIds.clear();
    m_modelRows.clear();
    m_modelStockEdited = false;
    const int id = it.value(QStringLiteral("id")).toInt();
    for (const QVariantMap& row : DatabaseManager::instance().getItemModels(id)) {
        const int modelId = row.value(QStringLiteral("model_id")).toInt();
        m_selectedModelIds.append(modelId);
        m_modelRows.insert(modelId, row);
    }
    rebuildModelChips();
    selectById(comboUnit, it.value(QStringLiteral("unit_id")).toInt());
    reloadConversionCombos(it.value(QStringLiteral("secondary_unit_id")).toInt(),
                           it.value(QStringLiteral("unit_conversion_id")).toInt());
    selectById(comboWarranty, it.value(QStringLiteral("warranty_id")).toInt());
    // One stored flag drives two controls, the combo (index 0 is active) and the toggle, so they
    // are set from the same value. A row without the flag reads as inactive.
    const bool active = it.value(QStringLiteral("is_active")).toInt() != 0;
    comboActive->setCurrentIndex(active ? 0 : 1);
    statusToggle->setChecked(active);
    setImagePreview(text("image_path"));
    spinPurchase->setValue(number("purchase_price"));
    spinSale->setValue(number("sale_price"));
    spinWholesale->setValue(number("wholesale_price"));
    spinMinStock->setValue(number("min_stock"));
    chkSerial->setChecked(it.value(QStringLiteral("track_serial")).toInt() != 0);
    chkSerial->setVisible(DatabaseManager::instance().isSerialTrackingEnabled());
    spinCookingTime->setValue(it.value(QStringLiteral("cooking_time_min")).toInt());
    spinVatPercent->setValue(number("vat_percent"));
    chkVeg->setChecked(it.value(QStringLiteral("is_veg")).toInt() != 0);
    // Unlike the other flags, a missing key means yes here: no key gives available, a stored 0
    // gives unavailable, a stored 1 available.
    chkAvailable->setChecked(!it.contains(QStringLiteral("is_available"))
                             || it.value(QStringLiteral("is_available")).toInt() != 0);
    // The station is looked up by the entry's data first and by its visible text second. An empty
    // station that matches neither leaves the combo as it was.
    const QString station = text("kitchen_station");
    int at = comboKitchenStation->findData(station);
    if (at < 0)
        at = comboKitchenStation->findText(station);
    // A stored station or recipe the lists do not hold stays the item's choice, so a save
    // writes it back instead of clearing it.
    if (at < 0 && !station.isEmpty()) {
        comboKitchenStation->addItem(station, station);
        at = comboKitchenStation->count() - 1;
    }
    if (at >= 0)
        comboKitchenStation->setCurrentIndex(at);
    // A row that carries the key is believed even when the code is empty; the restaurant service
    // is asked only when the key is absent.
    const QString recipe = it.contains(QStringLiteral("recipe_code"))
                               ? text("recipe_code")
                               : Restaurant::RestaurantService::instance().menuRecipeCode(id);
    int recipeAt = comboRecipe->findData(recipe);
    if (recipeAt < 0 && !recipe.isEmpty()) {
        comboRecipe->addItem(recipe, recipe);
        recipeAt = comboRecipe->count() - 1;
    }
    if (recipeAt >= 0)
        comboRecipe->setCurrentIndex(recipeAt);
    // Worked out after the recipe is selected, because it reads the code back from the combo.
    lblFoodCost->setText(ItemFormDetail::recipeCostText(comboRecipe->currentData().toString(), number("sale_price")));
    pendingSerials.clear();
    loadMedicineDetail(id);
    onTrackSerialToggled();
    // The stored SKU counts as set by hand, the reverse of what clearForm leaves for a new
    // product.
    skuManual = true;
    loadVariantCard(it);
    loadingForm = false;
}

// Overwrites the SKU field with one generated for the selected category, or for id 0 when the
// entry has none. An add calls it after clearForm, so the category it reads is already the reset
// one.
void ItemWidget::regenerateSku()
{
    editSku->setText(DatabaseManager::instance().generateSku(comboCategory->currentData().toInt()));
}

void ItemWidget::onAddClicked()
{
    openAddProductDialog();
}

// The order matters: the combos are filled before clearForm picks entries in them, and the
// remaining passes run once the fields hold their values. False means refused, not available or
// cancelled.
bool ItemWidget::openAddProductDialog()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return false;
    if (!ensureFormDialog())
        return false;
    isEditMode = false;
    editingId = 0;
    reloadFormCombos();
    clearForm();
    formDialog->setWindowTitle(tr("Add Product"));
    formTitle->setText(tr("Add New Product"));
    btnSave->setText(tr("\U0001F4BE  Save Product"));
    regenerateSku();
    onTypeChanged();
    updateOpeningVisibility();
    formScroll->verticalScrollBar()->setValue(0);
    editName->setFocus();
    applyProductFormBusinessMode();
    // The flag is lowered before the coach starts, so it runs for one opening only. It must start
    // before exec, which does not return until the dialog closes.
    if (m_guideFormPending) {
        m_guideFormPending = false;
        startProductFormCoach();
    }
    m_guideSaved = Dialogs::exec(formDialog) == QDialog::Accepted;
    return m_guideSaved;
}

bool ItemWidget::openEditProductDialog(int id)
{
    return editItem(id);
}

bool ItemWidget::editItem(int id)
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")) || id < 1
        || !ensureFormDialog())
        return false;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap it = db.getItem(id, false);
    // An empty row means there is no such product. This is checked before any form state changes,
    // so a failed edit leaves the form as it was.
    if (it.isEmpty())
        return false;
    isEditMode = true;
    editingId = id;
    reloadFormCombos();
    clearForm();
    // The station and recipe lists are filled before the item is loaded, so its stored
    // station and recipe are found and kept by the save.
    reloadKitchenStations();
    reloadRecipes();
    loadForm(it);
    formDialog->setWindowTitle(tr("Edit Product"));
    formTitle->setText(tr("Edit Product \u2014 ") + it.value(QStringLiteral("item_code")).toString());
    btnSave->setText(tr("\U0001F4BE  Update Product"));

    const double stock = it.value(QStringLiteral("stock")).toDouble();
    // Either sign is enough: a product at stock 0 that still has one serial record counts as
    // having history, and its type is then locked.
    const bool hasHistory = stock != 0 || !db.getItemSerials(id).isEmpty();
    if (hasHistory)
        comboType->setEnabled(false);
    // Keeps the stored tracking state apart from the checkbox, so a change made in the form can be
    // told from what was there. It follows clearForm, which resets it to false.
    m_editOrigTrackSerial = it.value(QStringLiteral("track_serial")).toInt() != 0;
    chkSerial->setVisible(db.isSerialTrackingEnabled());
    chkSerial->setToolTip(hasHistory ? tr("Stock quantity and existing serial records are kept when you change this")
                                     : QString());
    const QString qty = UiStyle::stockQty(stock, it.value(QStringLiteral("unit_short")).toString(),
                                          it.value(QStringLiteral("conversion_rate")).toDouble(),
                                          it.value(QStringLiteral("secondary_unit_short")).toString());
    // The label takes HTML and the unit names come from stored data, so the quantity is escaped
    // before it enters the markup.
    stockInfoLabel->setText(tr("Current stock: <b>%1</b><br><span style='color:#6c757d;'>Use <b>Stock In</b> to add "
                               "stock, <b>Serials</b> to view serials.</span>")
                                .arg(qty.toHtmlEscaped()));
    onTypeChanged();
    updateOpeningVisibility();
    formScroll->verticalScrollBar()->setValue(0);
    editName->setFocus();
    applyProductFormBusinessMode();
    return Dialogs::exec(formDialog) == QDialog::Accepted;
}

// Rejecting ends the exec in the add or edit method, which then returns false. There is nothing to
// close before the dialog is first made.
void ItemWidget::onCancelClicked()
{
    if (formDialog)
        formDialog->reject();
}

void ItemWidget::onChooseImage()
{
    const QString path = Dialogs::getOpenFileName(msgParent(), tr("Choose Product Image"), QString(),
                                                  tr("Images (*.png *.jpg *.jpeg *.bmp *.webp);;All Files (*)"));
    if (path.isEmpty())
        return;
    // The size is read from the file system first, so an oversized file is turned away without
    // being decoded.
    if (QFileInfo(path).size() > ProductImages::kMaxBytes) {
        Dialogs::warning(msgParent(), tr("Image too large"), tr("Please select an image under 2 MB."));
        return;
    }
    // The picker also offers all files, so the extension proves nothing; a full decode shows
    // whether the file is a picture.
    if (QImageReader(path).read().isNull()) {
        Dialogs::warning(msgParent(), tr("Image"), tr("The chosen file is not a picture this program can read."));
        return;
    }
    // The picture is copied into the program's own folder, so the product never depends on
    // a path on this computer or elsewhere.
    QString err;
    // An empty name signals failure, with the text to show in err. The form then keeps the picture
    // it had.
    const QString name = ProductImages::importFile(path, &err);
    if (name.isEmpty()) {
        Dialogs::warning(msgParent(), tr("Image"), err);
        return;
    }
    setImagePreview(name);
}

// Takes a name from the picture store, empty for none, and shows it. The name is recorded before
// the early returns, so it is kept even without a preview label.
void ItemWidget::setImagePreview(const QString& storedName)
{
    currentImagePath = storedName;
    if (!imagePreview)
        return;
    const QImage image = ProductImages::load(storedName);
    if (image.isNull()) {
        // The stored name is kept: a picture that is missing here (not yet copied to this
        // computer, or a name this program refuses to open) must not be wiped on save.
        imagePreview->setPixmap(QPixmap());
        imagePreview->setText(tr("\U0001F4F7\n\nClick below to upload product image\nPNG \u2022 JPG \u2022 JPEG (Max 2 MB)"));
        imagePreview->setStyleSheet(QLatin1String(kPreviewEmpty));
        // A stored name whose picture did not load keeps the clear button, so the user can still
        // remove it; with no name there is nothing to clear.
        if (btnClearImage)
            btnClearImage->setVisible(!storedName.isEmpty());
        return;
    }
    // The text goes first because setting text on a QLabel discards its pixmap.
    imagePreview->setText(QString());
    // Fits the picture inside 240 by 134 with its proportions kept: 1200 by 800 becomes 201 by
    // 134. Smaller pictures are enlarged the same way.
    imagePreview->setPixmap(QPixmap::fromImage(image.scaled(240, 134, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    imagePreview->setStyleSheet(QLatin1String(kPreviewFilled));
    if (btnClearImage)
        btnClearImage->show();
}

// Forgets the name and returns the preview to its hint. The stored picture file is not touched
// here.
void ItemWidget::onClearImage()
{
    currentImagePath.clear();
    if (imagePreview) {
        imagePreview->setPixmap(QPixmap());
        imagePreview->setText(tr("\U0001F4F7\n\nClick below to upload product image\nPNG \u2022 JPG \u2022 JPEG (Max 2 MB)"));
        imagePreview->setStyleSheet(QLatin1String(kPreviewEmpty));
    }
    if (btnClearImage)
        btnClearImage->hide();
}
