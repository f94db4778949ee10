/*
 * Saves the product form, as a new product or as an edit. The save first checks the permission and
 * the fields, asking for a missing opening batch or serials, then gathers the widgets into one map
 * and writes it. Models, variants, medicine details and the opening batch follow as separate
 * writes, so a later one can fail after the product is stored. When the medicine details fail, the
 * form turns into an edit of that product and remembers the quantity still waiting for its batch.
 */
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/itemwidget_p.h"

#include "data/branches/branchcontext.h"
#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "pages/inventory/masterdatapage.h"
#include "pages/shared/serialinputwidget.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>

using ItemFormDetail::currentMode;

// ---- The save record ----------------------------------------------------------------------

QVariantMap ItemWidget::collectFormData() const
{
    if (!formDialog)
        return {};
    // In pharmacy mode the record ignores three widgets: the type is stored as Medicine, the model
    // is blank and serial tracking is off, whatever the form holds.
    const bool pharmacy = currentMode() == Pharmacy::Pharmacy;
    QVariantMap d;
    d.insert(QStringLiteral("name"), editName->text().trimmed());
    d.insert(QStringLiteral("sku"), editSku->text().trimmed());
    // The form has no field of its own for the scan code: an edit keeps the one stored.
    d.insert(QStringLiteral("barcode"), isEditMode ? m_loadedBarcode : QString());
    d.insert(QStringLiteral("model"), pharmacy ? QString() : selectedModelNames());
    d.insert(QStringLiteral("item_type"), pharmacy ? QStringLiteral("Medicine") : comboType->currentData().toString());
    d.insert(QStringLiteral("category_id"), comboCategory->currentData().toInt());
    d.insert(QStringLiteral("brand_id"), comboBrand->currentData().toInt());
    d.insert(QStringLiteral("unit_id"), comboUnit->currentData().toInt());
    d.insert(QStringLiteral("secondary_unit_id"), comboSecondaryUnit->currentData().toInt());
    // The secondary unit combo carries three values per entry: the unit id as its data, the
    // conversion rate in the next role and the conversion's own id in the one after. An entry
    // without them gives 0 for each.
    d.insert(QStringLiteral("conversion_rate"), comboSecondaryUnit->currentData(Qt::UserRole + 1).toDouble());
    d.insert(QStringLiteral("unit_conversion_id"), comboSecondaryUnit->currentData(Qt::UserRole + 2).toInt());
    d.insert(QStringLiteral("warranty_id"), comboWarranty->currentData().toInt());
    d.insert(QStringLiteral("track_serial"), pharmacy ? 0 : (chkSerial->isChecked() ? 1 : 0));
    // A dish holds no stock and is bought as its ingredients: no price of its own to buy it.
    const bool dish = !pharmacy && comboType->currentData().toString() == QLatin1String("Menu");
    d.insert(QStringLiteral("purchase_price"), dish ? 0.0 : spinPurchase->value());
    d.insert(QStringLiteral("sale_price"), spinSale->value());
    d.insert(QStringLiteral("wholesale_price"), spinWholesale->value());
    d.insert(QStringLiteral("min_stock"), spinMinStock->value());
    d.insert(QStringLiteral("location"), editLocation->text().trimmed());
    d.insert(QStringLiteral("description"), editDescription->toPlainText().trimmed());
    d.insert(QStringLiteral("image_path"), currentImagePath);
    // The toggle decides when the form has one; otherwise the first entry of the status combo
    // means active.
    d.insert(QStringLiteral("is_active"), statusToggle ? (statusToggle->isChecked() ? 1 : 0)
                                                       : (comboActive->currentIndex() == 0 ? 1 : 0));
    // An ordinary edit leaves both keys out, so saving it carries no opening stock. Code that
    // reads `opening_qty` from the map then gets 0.
    if ((!isEditMode || pharmacy) && !dish) {
        d.insert(QStringLiteral("opening_qty"), spinOpening->value());
        d.insert(QStringLiteral("opening_cost"), spinPurchase->value());
    }
    d.insert(QStringLiteral("cooking_time_min"), spinCookingTime->value());
    d.insert(QStringLiteral("kitchen_station"), comboKitchenStation->currentData().toString());
    d.insert(QStringLiteral("is_veg"), chkVeg->isChecked() ? 1 : 0);
    d.insert(QStringLiteral("is_available"), chkAvailable->isChecked() ? 1 : 0);
    d.insert(QStringLiteral("vat_percent"), spinVatPercent->value());
    d.insert(QStringLiteral("recipe_code"), comboRecipe->currentData().toString());
    addVariantFields(d);
    return d;
}

// Besides checking, this may change the form: the prompts can fill in the batch, replace the
// pending serials and raise the opening quantity. It must therefore run before `collectFormData()`
// takes its copy. The first failed check ends it with false.
bool ItemWidget::validateForm()
{
    if (editName->text().trimmed().isEmpty()) {
        Dialogs::warning(msgParent(), tr("Validation Error"), tr("Item name is required."));
        editName->setFocus();
        return false;
    }
    if (editSku->text().trimmed().isEmpty()) {
        Dialogs::warning(msgParent(), tr("Validation Error"), tr("SKU is required. Click Auto to generate."));
        editSku->setFocus();
        return false;
    }
    const QString type = comboType->currentData().toString();
    // Only the Product type must have a base unit; the others may be saved without one.
    if (type == QLatin1String("Product") && comboUnit->currentData().toInt() < 1) {
        Dialogs::warning(msgParent(), tr("Unit Required"),
                         tr("Select a base unit for this product. A conversion is optional."));
        btnSelectUnit->setFocus();
        return false;
    }
    // A chosen secondary unit needs a rate above zero, while an entry with id 0 means none was
    // chosen and passes.
    if (comboSecondaryUnit->currentData().toInt() >= 1
        && comboSecondaryUnit->currentData(Qt::UserRole + 1).toDouble() <= 0) {
        Dialogs::warning(msgParent(), tr("Unit Conversion"), tr("The selected secondary unit has no valid conversion rate."));
        return false;
    }
    // This catches a batch prompt that was cancelled or never reached, for instance when Save was
    // used straight after typing the quantity.
    if (openingNeedsBatch() && !m_openingBatchSet) {
        const bool entered = promptOpeningBatch();
        if (!entered) {
            Dialogs::warning(msgParent(), tr("Batch Required"),
                             tr("Batch No and Expiry Date are required for the opening stock of a medicine."));
            return false;
        }
    }
    if (!isEditMode && type == QLatin1String("Product") && chkSerial->isChecked() && spinOpening->value() > 0) {
        const int qty = int(spinOpening->value());
        // The list can lag behind the quantity after a cancelled prompt or a change made beside
        // the tracking switch. With quantity 4 and 2 serials held, the prompt opens here with
        // those 2 filled in.
        if (pendingSerials.size() != qty) {
            m_promptingSerials = true;
            const QStringList serials =
                ItemFormDetail::promptSerialListForOpening(tr("Opening stock"), qty, msgParent(), pendingSerials);
            m_promptingSerials = false;
            if (serials.isEmpty()) {
                Dialogs::warning(msgParent(), tr("Serial Validation Error"),
                                 tr("Please enter %1 serial / IMEI number(s) for the opening stock.").arg(qty));
                return false;
            }
            pendingSerials = serials;
            // The user may have entered more serials than asked, so the quantity follows the list.
            // The flag and the blocker keep the box's handlers from treating this as typing.
            syncingQty = true;
            {
                const QSignalBlocker block(spinOpening);
                spinOpening->setValue(serials.size());
            }
            syncingQty = false;
        }
        // The list is checked again even when no prompt was needed, by the same rule as the
        // prompt, and blank serials are refused as well. "sn1" and " SN1" count as duplicates.
        QSet<QString> seen;
        for (const QString& serial : std::as_const(pendingSerials)) {
            const QString key = serial.trimmed().toUpper();
            if (key.isEmpty()) {
                Dialogs::warning(msgParent(), tr("Serial Validation Error"), tr("Serial numbers cannot be empty."));
                return false;
            }
            if (seen.contains(key)) {
                Dialogs::warning(msgParent(), tr("Serial Validation Error"), tr("Duplicate serial: %1").arg(serial));
                return false;
            }
            seen.insert(key);
        }
    }
    const double sale = spinSale->value();
    const double purchase = spinPurchase->value();
    // A price of zero counts as not set, so the warning needs both. Selling at 90 what costs 100
    // asks first; selling at 100 what costs 100 does not.
    if (sale > 0 && purchase > 0 && sale < purchase
        && Dialogs::question(msgParent(), tr("Price Warning"),
                             tr("Sale price is less than purchase price - loss. Continue anyway?"))
               != QMessageBox::Yes)
        return false;
    return true;
}

void ItemWidget::onSaveClicked()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), isEditMode ? QStringLiteral("edit")
                                                                           : QStringLiteral("create")))
        return;
    if (!validateForm())
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // A new product with models takes its opening quantity from them: stocks of 4 and 6 give 10.
    // Cancelling the model dialog stops the save before anything is written.
    if (!isEditMode && !m_selectedModelIds.isEmpty()) {
        if (!editModelStockPrices(true))
            return;
        double total = 0;
        for (int id : std::as_const(m_selectedModelIds))
            total += m_modelRows.value(id).value(QStringLiteral("stock")).toDouble();
        const QSignalBlocker block(spinOpening);
        spinOpening->setValue(total);
    }
    // The copy is taken after the model total is set, so `opening_qty` holds that total. Later
    // code reads some values from this map and others from the widgets, which still agree at that
    // point.
    const QVariantMap data = collectFormData();
    QString err;
    if (isEditMode) {
        // The question appears only when the stored product tracked serials and the box is now
        // clear. No is the default button, so a stray Enter does not switch tracking off.
        if (!m_purePharmacyMode && m_editOrigTrackSerial && !chkSerial->isChecked()
            && Dialogs::question(msgParent(), tr("Disable Serial Tracking"),
                                 tr("Serial tracking will be turned OFF for this product.\n\n"
                                    "\u2022 Current stock quantity will not change.\n"
                                    "\u2022 Existing serial records are kept as history.\n"
                                    "\u2022 Sales will no longer ask for serial numbers.\n\nContinue?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
        if (!m_editOrigTrackSerial && chkSerial->isChecked()) {
            const double stock = db.getItem(editingId, false).value(QStringLiteral("stock")).toDouble();
            int inStock = 0;
            // Each comparison adds 1 or 0, so sold or otherwise closed serials are not counted. A
            // stock of 10 with 7 serials marked "In Stock" asks for confirmation; 7 with 7 goes on
            // without a question.
            for (const QVariantMap& s : db.getItemSerials(editingId))
                inStock += s.value(QStringLiteral("status")).toString() == QLatin1String("In Stock");
            if (stock > inStock
                && Dialogs::question(msgParent(), tr("Enable Serial Tracking"),
                                     tr("Current stock is %1 but only %2 serial number(s) are recorded as In Stock.\n\n"
                                        "Stock quantity will not change. Units without a serial cannot be sold with "
                                        "serial selection until you add serials (use Stock In).\n\nContinue?")
                                         .arg(QString::number(stock, 'g', 6))
                                         .arg(inStock),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                       != QMessageBox::Yes)
                return;
        }
        if (!db.updateItem(editingId, data, &err)) {
            Dialogs::warning(msgParent(), tr("Error"), err);
            return;
        }
        // The details are written before the stock. If `stockIn` fails, the form stays open with
        // its quantity, and pressing Save again repeats the update and tries the stock once more.
        const double addedQty = data.value(QStringLiteral("opening_qty")).toDouble();
        if (m_purePharmacyMode && addedQty > 0
            && !db.stockIn(editingId, addedQty, spinPurchase->value(), QStringLiteral("Medicine edit opening stock"),
                           {}, &err, QString())) {
            Dialogs::warning(msgParent(), tr("Stock Update Failed"),
                             tr("Medicine details were saved, but stock could not be added:\n%1").arg(err));
            return;
        }
        // Unlike for a new product, the list is passed on even when empty, so an edit that removed
        // every model still reaches the database. A failure here is only reported and the rest of
        // the save goes on.
        QList<QVariantMap> rows;
        for (int id : std::as_const(m_selectedModelIds))
            rows << m_modelRows.value(id);
        QString modelErr;
        if (!db.setItemModels(editingId, rows, m_modelStockEdited, &modelErr))
            Dialogs::warning(msgParent(), tr("Models"), modelErr);
        commitVariantCard();
        // The batch must cover what this save added and what an earlier one left waiting. If 10
        // units were stocked in before the medicine details failed, and 5 more are added now, the
        // batch is made for 15.
        const double batchQty = (m_purePharmacyMode ? addedQty : 0.0) + m_unbatchedOpeningQty;
        QString medErr;
        if (!saveMedicineDetail(editingId, &medErr)) {
            // The amount is noted before the form is reset, because `continueAsEditOf()` sets the
            // opening quantity to 0 and it could not be worked out again.
            if (m_openingBatchSet)
                m_unbatchedOpeningQty = batchQty;
            continueAsEditOf(editingId);
            Dialogs::warning(msgParent(), tr("Medicine Details"),
                             tr("The item was saved, but its medicine details could not be saved:\n%1\n\n"
                                "Correct them and press Update to save them again.")
                                 .arg(medErr));
            return;
        }
        // The batch comes after the medicine details, and does nothing when no batch details were
        // entered.
        if (batchQty > 0)
            applyOpeningBatch(editingId, batchQty);
        Dialogs::information(msgParent(), tr("Success"), tr("Item updated successfully."));
    } else {
        const bool isProduct = comboType->currentData().toString() == QLatin1String("Product");
        // The pending serials are passed on only for a tracked product with opening stock, so a
        // list left from an earlier choice of type or quantity is not saved with the product.
        const QStringList serials = isProduct && chkSerial->isChecked() && spinOpening->value() > 0 ? pendingSerials
                                                                                                     : QStringList();
        // Only a shop with several branches is asked about equal names. One match missing from
        // this branch is enough to choose the stronger text, which suggests assigning the existing
        // product instead.
        if (!BranchContext::instance().isSingleBranchMode()) {
            const QList<QVariantMap> same = db.findItemsByName(data.value(QStringLiteral("name")).toString(), 0);
            if (!same.isEmpty()) {
                QStringList lines;
                bool elsewhere = false;
                for (const QVariantMap& p : same) {
                    const bool here = p.value(QStringLiteral("assigned_here")).toBool();
                    elsewhere = elsewhere || !here;
                    lines << QStringLiteral("%1 (SKU %2)%3")
                                 .arg(p.value(QStringLiteral("name")).toString(), p.value(QStringLiteral("sku")).toString(),
                                      here ? QString() : tr(" - not in this branch"));
                }
                const QString text =
                    tr("A product with the same name already exists:\n\n%1\n\n").arg(lines.join(QLatin1Char('\n')))
                    + (elsewhere ? tr("Creating another one will split stock and reports. Ask an admin to assign the "
                                      "existing product to this branch instead.\n\n")
                                 : tr("Creating another one will split stock between two lines.\n\n"))
                    + tr("Create it anyway?");
                if (Dialogs::question(msgParent(), tr("Possible duplicate product"), text,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                    != QMessageBox::Yes)
                    return;
            }
        }
        const int id = db.addItem(data, serials, &err);
        // An id of 0 or less means nothing was stored, so the form stays open as a new product and
        // can be saved again.
        if (id <= 0) {
            Dialogs::warning(msgParent(), tr("Error"), err);
            return;
        }
        QList<QVariantMap> rows;
        for (int modelId : std::as_const(m_selectedModelIds))
            rows << m_modelRows.value(modelId);
        QString modelErr;
        if (!rows.isEmpty() && !db.setItemModels(id, rows, true, &modelErr))
            Dialogs::warning(msgParent(), tr("Models"), modelErr);
        // Read now because the failure path below empties the box through `continueAsEditOf()`.
        // Types other than Product count as 0 and get no batch.
        const double stocked = isProduct ? spinOpening->value() : 0.0;
        QString medErr;
        if (!saveMedicineDetail(id, &medErr)) {
            // The product is stored: the form carries on as its edit, so saving again only
            // writes the medicine details (and the batch still waiting for them).
            if (m_openingBatchSet && stocked > 0)
                m_unbatchedOpeningQty = stocked;
            continueAsEditOf(id);
            Dialogs::warning(msgParent(), tr("Medicine Details"),
                             tr("The item was saved, but its medicine details could not be saved:\n%1\n\n"
                                "Correct them and press Update to save them again.")
                                 .arg(medErr));
            return;
        }
        if (stocked > 0)
            applyOpeningBatch(id, stocked);
        editingId = id;

        QString text = tr("Item saved: %1").arg(data.value(QStringLiteral("sku")).toString());
        const double openQty = isProduct ? spinOpening->value() : 0.0;
        if (openQty > 0) {
            const int conversionId = comboSecondaryUnit->currentData(Qt::UserRole + 2).toInt();
            QString secondary;
            // The combo's text is not used for the message: the unit's short name is looked up by
            // conversion id, with the full name as a fallback. Without a conversion the name stays
            // empty.
            if (conversionId > 0) {
                for (const QVariantMap& c : db.getUnitConversions(comboUnit->currentData().toInt())) {
                    if (c.value(QStringLiteral("conversion_id")).toInt() != conversionId)
                        continue;
                    secondary = c.value(QStringLiteral("short_name")).toString();
                    if (secondary.isEmpty())
                        secondary = c.value(QStringLiteral("name")).toString();
                }
            }
            text += tr("\nOpening stock: %1%2")
                        .arg(UiStyle::stockQty(openQty, comboUnit->currentText(),
                                               comboSecondaryUnit->currentData(Qt::UserRole + 1).toDouble(), secondary),
                             serials.isEmpty() ? QString() : tr(" (%1 serials)").arg(serials.size()));
        }
        // The variants are written here, after the product has its id, and the returned text is
        // added to the success message.
        text += commitVariantCard();
        Dialogs::information(msgParent(), tr("Success"), text);
    }

    // Reached only when the product and its medicine details were stored. The filters are refilled
    // before the list is read again.
    formDialog->accept();
    reloadFilterCombos();
    refreshList();
    // The master tabs list each entry's products; the one on screen rereads now, a hidden
    // one when it is shown.
    for (MasterDataPage* master : {categoryPage, brandPage, unitPage}) {
        if (master)
            master->reload();
    }
}

// Turns the open form into an edit of a product that has just been stored, so that pressing Update
// does not create it a second time. Other typed fields are left alone, since the user still has to
// correct the medicine details.
void ItemWidget::continueAsEditOf(int itemId)
{
    // Read back from the database so that the title, the stock line and the tracking state show
    // what was really stored.
    const QVariantMap it = DatabaseManager::instance().getItem(itemId, false);
    isEditMode = true;
    editingId = itemId;
    // The next save compares the tracking box with this value. Taking it from the stored product
    // avoids asking again about a switch that was already confirmed and saved.
    m_editOrigTrackSerial = it.value(QStringLiteral("track_serial")).toInt() != 0;
    m_modelStockEdited = false;
    // The serials, model stock and opening quantity already went in with the save that led here.
    // In pure pharmacy mode an edit stocks in whatever the box holds, so leaving 10 there would
    // add the same 10 again on Update.
    pendingSerials.clear();
    syncingQty = true;
    {
        const QSignalBlocker block(spinOpening);
        spinOpening->setValue(0);
    }
    syncingQty = false;
    formTitle->setText(tr("Edit Product \u2014 ") + it.value(QStringLiteral("item_code")).toString());
    stockInfoLabel->setText(
        tr("Current stock: <b>%1</b>")
            .arg(UiStyle::stockQty(it.value(QStringLiteral("stock")).toDouble(),
                                   it.value(QStringLiteral("unit_short")).toString(),
                                   it.value(QStringLiteral("conversion_rate")).toDouble(),
                                   it.value(QStringLiteral("secondary_unit_short")).toString())
                     .toHtmlEscaped()));
    // Called last, once the form is marked as an edit and the quantity is cleared, so it works on
    // the new state.
    applyProductFormBusinessMode();
}
