// Medicine details of the product form: the master combos, the product's medicine row read
// into the section and written back after the product is saved.

#include "pages/inventory/itemwidget.h"

#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacyschema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The medicine section is a two-way mapping between form widgets and the medicine_details row
// found by item_id. The combos carry master ids as item data, with 0 for no choice, and
// selectMaster puts an id back into a combo. Loading refills the combos first and then applies the
// stored row. Saving reads the same widgets and updates or inserts. Each of these paths first
// checks that the pharmacy service initialises, and does nothing when it does not.
bool pharmacyReady()
{
    QString ignored;
    return Pharmacy::PharmacyService::instance().initialize(&ignored);
}

// Selects the entry of `id`. A stored id the combo does not list (its master row was
// deactivated since) is added as its own entry, so a save writes the same id back.
void selectMaster(QComboBox* combo, Pharmacy::Master master, int id)
{
    if (!combo)
        return;
    int at = combo->findData(id);
    if (at < 0 && id > 0) {
        QSqlQuery q(Pharmacy::PharmacyService::instance().db());
        // A table name cannot be bound as a parameter, so it is put into the text while the id is
        // bound. If no row has this id, the index stays -1 and the first entry is selected below.
        q.prepare(QStringLiteral("SELECT name FROM %1 WHERE id=?").arg(Pharmacy::Masters::table(master)));
        q.addBindValue(id);
        if (q.exec() && q.next()) {
            combo->addItem(QObject::tr("%1 (inactive)").arg(q.value(0).toString()), id);
            at = combo->count() - 1;
        }
    }
    combo->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace

// Refills the three combos from their master tables while keeping the current choices, so it can
// be called again on a form that is being filled in.
void ItemWidget::reloadMedicineCombos()
{
    if (!pharmacyReady())
        return;
    const struct {
        QComboBox* combo;
        Pharmacy::Master master;
    } lists[] = {{comboGeneric, Pharmacy::Generic},
                 {comboManufacturer, Pharmacy::Manufacturer},
                 {comboDosageForm, Pharmacy::DosageForm}};
    for (const auto& l : lists) {
        if (!l.combo)
            continue;
        // Must be read before clear(), which drops the item data. An empty combo gives 0, the id
        // of the first entry.
        const int keep = l.combo->currentData().toInt();
        l.combo->clear();
        l.combo->addItem(tr("\u2014 Select \u2014"), 0);
        QSqlQuery q(Pharmacy::PharmacyService::instance().db());
        if (q.exec(QStringLiteral("SELECT id, name FROM %1 WHERE is_active=1 ORDER BY name COLLATE NOCASE")
                       .arg(Pharmacy::Masters::table(l.master)))) {
            while (q.next())
                l.combo->addItem(q.value(1).toString(), q.value(0).toInt());
        }
        // With id 7 chosen and its master row now inactive, the list read above lacks 7, and this
        // call appends it as an inactive entry and selects it.
        selectMaster(l.combo, l.master, keep);
    }
}

// Fills the section from the stored row. An item without a row leaves the other fields as they
// are, since nothing is reset here.
void ItemWidget::loadMedicineDetail(int itemId)
{
    if (itemId <= 0 || !comboGeneric || !pharmacyReady())
        return;
    reloadMedicineCombos();
    QSqlQuery q(Pharmacy::PharmacyService::instance().db());
    // The values below are read by position, 0 to 8, so the column order here must match them.
    q.prepare(QStringLiteral("SELECT generic_id, manufacturer_id, dosage_form_id, brand_name, strength, "
                             "prescription_required, is_antibiotic, is_controlled, mrp FROM medicine_details "
                             "WHERE item_id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return;
    // A NULL id reads as 0 and so selects the first entry.
    selectMaster(comboGeneric, Pharmacy::Generic, q.value(0).toInt());
    selectMaster(comboManufacturer, Pharmacy::Manufacturer, q.value(1).toInt());
    selectMaster(comboDosageForm, Pharmacy::DosageForm, q.value(2).toInt());
    if (editMedBrandName)
        editMedBrandName->setText(q.value(3).toString());
    if (editStrength)
        editStrength->setText(q.value(4).toString());
    if (chkPrescription)
        chkPrescription->setChecked(q.value(5).toInt() != 0);
    if (chkAntibiotic)
        chkAntibiotic->setChecked(q.value(6).toInt() != 0);
    if (chkControlled)
        chkControlled->setChecked(q.value(7).toInt() != 0);
    if (spinMrp)
        spinMrp->setValue(q.value(8).toDouble());
}

// Returns true also when there is nothing to write, and false only when the statement failed or
// changed no row.
bool ItemWidget::saveMedicineDetail(int itemId, QString* err)
{
    // isVisibleTo tells whether the section would show with the dialog open, so the answer does
    // not depend on the dialog being on screen. A hidden section leaves a stored row untouched.
    if (itemId <= 0 || !medicineSection || !medicineSection->isVisibleTo(formDialog))
        return true;
    if (!pharmacyReady())
        return true;
    auto idOf = [](QComboBox* c) { return c ? c->currentData().toInt() : 0; };
    QString brandName;
    // Entry 0 of the brand combo does not count as a brand. The text field is the fallback, which
    // keeps a name loaded from the row.
    if (comboBrand && comboBrand->currentIndex() > 0)
        brandName = comboBrand->currentText().trimmed();
    if (brandName.isEmpty() && editMedBrandName)
        brandName = editMedBrandName->text().trimmed();
    // One list serves both statements, so its order must match the columns named in the UPDATE and
    // in the INSERT.
    const QVariantList values = {idOf(comboGeneric),
                                 idOf(comboManufacturer),
                                 idOf(comboDosageForm),
                                 brandName,
                                 editStrength ? editStrength->text().trimmed() : QString(),
                                 chkPrescription && chkPrescription->isChecked() ? 1 : 0,
                                 chkAntibiotic && chkAntibiotic->isChecked() ? 1 : 0,
                                 chkControlled && chkControlled->isChecked() ? 1 : 0,
                                 spinMrp ? spinMrp->value() : 0.0};
    QSqlQuery q(Pharmacy::PharmacyService::instance().db());
    q.prepare(QStringLiteral("SELECT id FROM medicine_details WHERE item_id=?"));
    q.addBindValue(itemId);
    const bool exists = q.exec() && q.next();
    if (exists) {
        q.prepare(QStringLiteral("UPDATE medicine_details SET generic_id=?, manufacturer_id=?, dosage_form_id=?, "
                                 "brand_name=?, strength=?, prescription_required=?, is_antibiotic=?, is_controlled=?, "
                                 "mrp=?, updated_at=datetime('now','localtime') WHERE item_id=?"));
        for (const QVariant& v : values)
            q.addBindValue(v);
        // The item id belongs to the WHERE clause and is bound last, after the nine values.
        q.addBindValue(itemId);
    } else {
        q.prepare(QStringLiteral("INSERT INTO medicine_details(uuid, item_id, generic_id, manufacturer_id, "
                                 "dosage_form_id, brand_name, strength, prescription_required, is_antibiotic, "
                                 "is_controlled, mrp) VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(Pharmacy::newUuid());
        q.addBindValue(itemId);
        for (const QVariant& v : values)
            q.addBindValue(v);
    }
    // SQLite counts the rows an UPDATE matched even if no value differs, so saving an unchanged
    // form still succeeds.
    if (q.exec() && q.numRowsAffected() > 0)
        return true;
    // A statement that ran but touched no row has no driver text, so the general message stands
    // in.
    if (err)
        *err = q.lastError().text().isEmpty() ? tr("The medicine details were not written.") : q.lastError().text();
    return false;
}
