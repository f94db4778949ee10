// The workspace's medicine editor: names, master-list links, pack conversion, units with a
// verified rate, prices, rule flags and storage, saved in one transaction.

#include "pages/pharmacy/pharmacywidget.h"

#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacycatalog.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

// Upper limit on the names read into each master list box. A medicine linked to a name past this
// limit gets its entry added separately in editMedicine.
constexpr int kEditorMasterRows = 1000;
constexpr double kEditorMax = 1e9;

// The default applies only when the record lacks the key, as for a new medicine. A stored 0 is
// shown as 0 and is not replaced by the default.
QDoubleSpinBox* editorNumber(const QVariantMap& cur, const QString& key, double def, int decimals, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    // Range and decimals are set before the value because setValue clamps and rounds at once. With
    // the spin box's own defaults, a price of 250 would be cut to 99.99 and a rate of 0.333333 to
    // 0.33.
    box->setRange(0, kEditorMax);
    box->setDecimals(decimals);
    box->setValue(cur.contains(key) ? cur.value(key).toDouble() : def);
    box->setObjectName(QStringLiteral("med_") + key);
    return box;
}

// Every unit by name after the first entry; the loaded unit current.
QComboBox* editorUnits(QSqlDatabase db, const QString& first, int current, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    // Id 0 stands for no unit; trySave treats any id below 1 that way.
    combo->addItem(first, 0);
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT id, name FROM units ORDER BY name COLLATE NOCASE"))) {
        while (q.next())
            combo->addItem(q.value(1).toString(), q.value(0).toInt());
    }
    // An id that is not listed gives -1 and no unit gives 0; both end on the first entry.
    const int at = combo->findData(current);
    combo->setCurrentIndex(at > 0 ? at : 0);
    return combo;
}

// The stock the primary unit describes: any stock figure or movement of the medicine.
// Empty when there is none; otherwise the refusal (or the failed read's error).
QString primaryUnitLocked(QSqlDatabase db, int itemId)
{
    QSqlQuery q(db);
    // Movements count as well as the present figure: a medicine with 10 received and 10 sold has
    // stock 0, yet its history is still expressed in the old unit. A null stock figure is read as
    // zero.
    q.prepare(QStringLiteral("SELECT COALESCE(stock,0), EXISTS(SELECT 1 FROM stock_movements WHERE item_id=i.id), "
                             "EXISTS(SELECT 1 FROM medicine_batch_movements WHERE item_id=i.id) FROM items i WHERE id=?"));
    q.addBindValue(itemId);
    // A query that runs but finds no row leaves no error text, so that case gets its own message.
    // Either way the result is not empty, and the caller refuses the unit change.
    if (!q.exec() || !q.next())
        return q.lastError().text().isEmpty() ? QStringLiteral("Medicine not found") : q.lastError().text();
    if (q.value(0).toDouble() != 0 || q.value(1).toBool() || q.value(2).toBool())
        return QStringLiteral("The primary unit cannot be changed after stock has been recorded. Correct the existing "
                              "unit with a verified conversion instead.");
    return {};
}

} // namespace

// Runs the editor modally and returns only after a committed save or a cancel. An itemId above
// zero loads that medicine; otherwise the record map stays empty, and each field falls back to its
// default. The widgets live as long as dlg, so the helper lambdas and trySave can capture them by
// reference.
void PharmacyWidget::editMedicine(int itemId)
{
    // The catalog, the master lists and the queries below are all given this connection, so what
    // they write during a save falls inside the transaction trySave opens on it.
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    Pharmacy::MedicineCatalog catalog(db);
    Pharmacy::Masters masters(db);
    const QVariantMap cur = itemId > 0 ? catalog.load(itemId) : QVariantMap();

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("medicineEditor"));
    dlg.setWindowTitle(itemId != 0 ? tr("Edit Medicine") : tr("New Medicine"));
    dlg.setMinimumWidth(480);
    // The form scrolls inside the dialog so the whole editor fits a small screen; Save and
    // Cancel stay in view below it.
    QVBoxLayout* outer = nullptr;
    QFormLayout* form = PharmacyTableKit::scrollingForm(&dlg, &outer);
    const auto txt = [&](const QString& key) {
        auto* e = new QLineEdit(cur.value(key).toString(), &dlg);
        e->setObjectName(QStringLiteral("med_") + key);
        return e;
    };
    // Builds one master list box with a blank first entry of id 0 for "not linked". The box is
    // editable, so a name missing from the list can be typed; idOf turns the text into an id when
    // saving.
    const auto master = [&](Pharmacy::Master m, const QString& key) {
        auto* combo = new QComboBox(&dlg);
        combo->setObjectName(QStringLiteral("med_") + key);
        combo->setEditable(true);
        combo->addItem(QString(), 0);
        for (const QVariantMap& row : masters.list(m, QString(), 1, kEditorMasterRows))
            combo->addItem(row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("id")).toInt());
        const int linked = cur.value(key).toInt();
        // Three outcomes: no link gives 0, the blank entry; a listed link gives its row; a link
        // that is not listed gives -1 and is looked up by id below.
        int at = linked > 0 ? combo->findData(linked) : 0;
        if (at < 0) {
            // A link beyond the names listed is shown all the same, so saving keeps it.
            QSqlQuery q(db);
            // SQL placeholders can stand for values but not for table names, so the name goes into
            // the text and only the id is bound.
            q.prepare(QStringLiteral("SELECT name FROM %1 WHERE id=?").arg(Pharmacy::Masters::table(m)));
            q.addBindValue(linked);
            if (q.exec() && q.next()) {
                combo->addItem(q.value(0).toString(), linked);
                at = combo->count() - 1;
            }
        }
        // If the linked row no longer exists, the index is still -1 and the blank entry is chosen.
        combo->setCurrentIndex(at > 0 ? at : 0);
        return combo;
    };

    QLineEdit* name = txt(QStringLiteral("name"));
    QComboBox* generic = master(Pharmacy::Generic, QStringLiteral("generic_id"));
    QLineEdit* brand = txt(QStringLiteral("brand_name"));
    QLineEdit* strength = txt(QStringLiteral("strength"));
    QComboBox* dosage = master(Pharmacy::DosageForm, QStringLiteral("dosage_form_id"));
    QComboBox* maker = master(Pharmacy::Manufacturer, QStringLiteral("manufacturer_id"));
    QComboBox* category = master(Pharmacy::Category, QStringLiteral("category_id"));
    QComboBox* group = master(Pharmacy::DrugGroup, QStringLiteral("drug_group_id"));
    QLineEdit* packLabel = txt(QStringLiteral("pack_size_label"));
    // New medicines start with one strip per box and one unit per strip, so the pack figures are
    // never blank or zero unless someone enters that.
    QDoubleSpinBox* stripsPerBox = editorNumber(cur, QStringLiteral("strips_per_box"), 1, 2, &dlg);
    QDoubleSpinBox* unitsPerStrip = editorNumber(cur, QStringLiteral("units_per_strip"), 1, 2, &dlg);
    QLineEdit* barcode = txt(QStringLiteral("barcode"));
    // The unit boxes are not editable, unlike the master lists, so trySave can rely on the current
    // entry's id.
    QComboBox* primary = editorUnits(db, tr("— Select unit —"), cur.value(QStringLiteral("unit_id")).toInt(), &dlg);
    primary->setObjectName(QStringLiteral("med_unit_id"));
    QComboBox* secondary =
        editorUnits(db, tr("— No secondary unit —"), cur.value(QStringLiteral("secondary_unit_id")).toInt(), &dlg);
    secondary->setObjectName(QStringLiteral("med_secondary_unit_id"));
    // Six decimals, because a rate may be a fraction that two decimals would distort. Zero means
    // that no rate has been given.
    QDoubleSpinBox* rate = editorNumber(cur, QStringLiteral("conversion_rate"), 0, 6, &dlg);
    const QString status = cur.value(QStringLiteral("unit_mapping_status")).toString();
    const QString source = cur.value(QStringLiteral("unit_mapping_source")).toString();
    auto* mapping = new QLabel(tr("Mapping status: %1 · Source: %2")
                                   .arg(status.isEmpty() ? tr("Unknown") : status,
                                        source.isEmpty() ? tr("Not detected") : source),
                               &dlg);
    // Status and source come from the stored record; as plain text, any markup characters in them
    // are shown literally.
    mapping->setTextFormat(Qt::PlainText);
    mapping->setWordWrap(true);
    QDoubleSpinBox* purchasePrice = editorNumber(cur, QStringLiteral("purchase_price"), 0, 2, &dlg);
    QDoubleSpinBox* mrp = editorNumber(cur, QStringLiteral("mrp"), 0, 2, &dlg);
    QDoubleSpinBox* salePrice = editorNumber(cur, QStringLiteral("sale_price"), 0, 2, &dlg);
    QDoubleSpinBox* minStock = editorNumber(cur, QStringLiteral("min_stock"), 0, 2, &dlg);
    const auto check = [&](const QString& text, const QString& key) {
        auto* box = new QCheckBox(text, &dlg);
        box->setObjectName(QStringLiteral("med_") + key);
        box->setChecked(cur.value(key).toBool());
        return box;
    };
    QCheckBox* rx = check(tr("Prescription required"), QStringLiteral("prescription_required"));
    QCheckBox* antibiotic = check(tr("Antibiotic"), QStringLiteral("is_antibiotic"));
    QCheckBox* controlled = check(tr("Controlled medicine"), QStringLiteral("is_controlled"));
    auto* storage = new QComboBox(&dlg);
    storage->setObjectName(QStringLiteral("med_storage_condition"));
    storage->addItems({QStringLiteral("Normal"), QStringLiteral("Refrigerated")});
    // A stored condition that matches no entry, or a new medicine without one, leaves the first
    // entry, Normal, selected.
    if (const int at = ComboKeys::indexOf(storage, cur.value(QStringLiteral("storage_condition")).toString()); at >= 0)
        storage->setCurrentIndex(at);

    form->addRow(tr("Medicine Name *"), name);
    form->addRow(tr("Generic Name"), generic);
    form->addRow(tr("Brand Name"), brand);
    form->addRow(tr("Strength"), strength);
    form->addRow(tr("Dosage Form"), dosage);
    form->addRow(tr("Manufacturer"), maker);
    form->addRow(tr("Medicine Category"), category);
    form->addRow(tr("Drug Group (OTC/Prescription)"), group);
    form->addRow(tr("Pack Size label"), packLabel);
    form->addRow(tr("Strips per Box"), stripsPerBox);
    form->addRow(tr("Tablets (units) per Strip"), unitsPerStrip);
    form->addRow(tr("Barcode"), barcode);
    form->addRow(tr("Primary Unit"), primary);
    form->addRow(tr("Secondary Unit"), secondary);
    form->addRow(tr("Primary units per secondary package (verified only)"), rate);
    // A row without a label spans both columns, which gives the mapping text room to wrap.
    form->addRow(mapping);
    form->addRow(tr("Purchase Price (per unit)"), purchasePrice);
    form->addRow(tr("MRP (per unit)"), mrp);
    form->addRow(tr("Sale Price (per unit)"), salePrice);
    form->addRow(tr("Minimum Stock (units)"), minStock);
    form->addRow(rx);
    form->addRow(antibiotic);
    form->addRow(controlled);
    form->addRow(tr("Storage"), storage);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(tr("Save"), &dlg);
    auto* cancel = new QPushButton(tr("Cancel"), &dlg);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    dlg.resize(620, 600);
    // Save only closes the dialog with Accepted. The saving itself happens in the loop at the end,
    // after exec has returned.
    connect(save, &QPushButton::clicked, &dlg, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // One Save attempt: empty when it committed, else what to tell the user.
    const auto trySave = [&]() -> QString {
        // Checked on every attempt, and by what is being done: edit for an existing medicine,
        // create for a new one.
        if (!requireModuleAction(this, QStringLiteral("inventory"), itemId > 0 ? QStringLiteral("edit")
                                                                                : QStringLiteral("create")))
            return QStringLiteral("\x01"); // the guard has told the user already
        const int primaryUnit = primary->currentData().toInt();
        const int secondaryUnit = secondary->currentData().toInt();
        double conversionRate = rate->value();
        int conversionId = 0;
        // Without a secondary unit a typed rate has no meaning and is dropped: a rate of 10 with
        // no secondary unit is saved as 0. With one, a different primary unit is required, since a
        // conversion needs two distinct units.
        if (secondaryUnit < 1)
            conversionRate = 0;
        else if (primaryUnit < 1 || primaryUnit == secondaryUnit)
            return tr("Choose different primary and secondary units.");
        // Stock quantities are counted in the primary unit, so changing it would give recorded
        // figures a new meaning. The check is skipped for a new medicine, which has no stock yet,
        // and when the unit is unchanged, so other fields of a stocked medicine stay editable.
        if (itemId > 0 && cur.value(QStringLiteral("unit_id")).toInt() != primaryUnit) {
            if (const QString locked = primaryUnitLocked(db, itemId); !locked.isEmpty())
                return locked;
        }
        // The checks above come first so that a refused entry opens no transaction. From here on,
        // the conversion, any new master names, the medicine and its mapping belong together, and
        // each return before the commit leaves the transaction uncommitted.
        TransactionGuard tx(db);
        if (!tx.isActive())
            return tx.error();
        // A secondary unit without a rate saves no conversion, and conversionId stays 0 in the
        // record.
        if (secondaryUnit > 0 && conversionRate > 0) {
            QString e;
            if (!DatabaseManager::instance().saveUnitConversion(primaryUnit, secondaryUnit, conversionRate, &e,
                                                                &conversionId))
                return e;
        }
        // With a primary unit chosen, no secondary unit gives Manual Verified, a secondary unit
        // with rate 0 gives Suggested, and one with rate 10 gives Manual Verified. Without a
        // primary unit the status is Unknown.
        const QString mappingStatus = primaryUnit < 1                              ? QStringLiteral("Unknown")
                                      : secondaryUnit > 0 && !(conversionRate > 0) ? QStringLiteral("Suggested")
                                                                                   : QStringLiteral("Manual Verified");
        // Goes by the text and not by the current entry's id, because typing over an editable box
        // can leave the earlier entry current. Blank text means no link. Since ensure may have to
        // add a name, this must run inside the transaction.
        const auto idOf = [&](const QComboBox* combo, Pharmacy::Master m) {
            const QString text = combo->currentText().trimmed();
            return text.isEmpty() ? 0 : masters.ensure(m, text);
        };
        // An item_id of 0 marks a new medicine. The secondary unit is put on the medicine only
        // together with a rate; one chosen without a rate is kept just as a suggestion in the
        // mapping row written below.
        const QVariantMap record{
            {QStringLiteral("item_id"), itemId},
            {QStringLiteral("name"), name->text()},
            {QStringLiteral("brand_name"), brand->text()},
            {QStringLiteral("strength"), strength->text()},
            {QStringLiteral("barcode"), barcode->text()},
            {QStringLiteral("pack_size_label"), packLabel->text()},
            {QStringLiteral("generic_id"), idOf(generic, Pharmacy::Generic)},
            {QStringLiteral("manufacturer_id"), idOf(maker, Pharmacy::Manufacturer)},
            {QStringLiteral("dosage_form_id"), idOf(dosage, Pharmacy::DosageForm)},
            {QStringLiteral("category_id"), idOf(category, Pharmacy::Category)},
            {QStringLiteral("drug_group_id"), idOf(group, Pharmacy::DrugGroup)},
            {QStringLiteral("strips_per_box"), stripsPerBox->value()},
            {QStringLiteral("units_per_strip"), unitsPerStrip->value()},
            {QStringLiteral("purchase_price"), purchasePrice->value()},
            {QStringLiteral("mrp"), mrp->value()},
            {QStringLiteral("sale_price"), salePrice->value()},
            {QStringLiteral("min_stock"), minStock->value()},
            {QStringLiteral("prescription_required"), rx->isChecked()},
            {QStringLiteral("is_antibiotic"), antibiotic->isChecked()},
            {QStringLiteral("is_controlled"), controlled->isChecked()},
            {QStringLiteral("storage_condition"), ComboKeys::key(storage)},
            {QStringLiteral("unit_id"), primaryUnit},
            {QStringLiteral("secondary_unit_id"), conversionRate > 0 ? secondaryUnit : 0},
            {QStringLiteral("conversion_rate"), conversionRate},
            {QStringLiteral("unit_conversion_id"), conversionId},
            {QStringLiteral("unit_mapping_status"), mappingStatus},
            {QStringLiteral("unit_mapping_source"), QStringLiteral("Manual correction")},
        };
        QString e;
        // The rows that follow need this returned id, because itemId is still 0 for a new
        // medicine.
        const int savedId = catalog.save(record, &e);
        if (savedId <= 0)
            return e.isEmpty() ? tr("The medicine could not be saved.") : e;
        QSqlQuery q(db);
        // Keeps one mapping row per medicine: the first save inserts it, and later saves overwrite
        // the same row and renew its time.
        q.prepare(QStringLiteral(
            "INSERT INTO medicine_unit_mappings (item_id, suggested_primary_unit_id, suggested_secondary_unit_id, status, "
            "source, verification_status) VALUES (?,?,?,?,?,?) ON CONFLICT(item_id) DO UPDATE SET "
            "suggested_primary_unit_id=excluded.suggested_primary_unit_id, "
            "suggested_secondary_unit_id=excluded.suggested_secondary_unit_id, status=excluded.status, "
            "source=excluded.source, verification_status=excluded.verification_status, "
            "updated_at=datetime('now','localtime')"));
        // Values are bound by position, so this order must match the column list. The mapping
        // status is bound twice, for status and for verification_status.
        for (const QVariant& v : {QVariant(savedId), QVariant(primaryUnit), QVariant(secondaryUnit), QVariant(mappingStatus),
                                  QVariant(QStringLiteral("Manual correction")), QVariant(mappingStatus)})
            q.addBindValue(v);
        if (!q.exec())
            return q.lastError().text();
        if (conversionRate > 0) {
            // A package option that collides with an existing row is skipped instead of failing
            // the save. Options from earlier saves are neither changed nor removed here, so a new
            // rate does not take the old one away.
            q.prepare(QStringLiteral(
                "INSERT OR IGNORE INTO medicine_unit_package_options (item_id, primary_unit_id, secondary_unit_id, "
                "conversion_rate, source, verification_status, is_active) VALUES (?,?,?,?,'Manual correction',"
                "'Manual Verified',1)"));
            for (const QVariant& v : {QVariant(savedId), QVariant(primaryUnit), QVariant(secondaryUnit),
                                      QVariant(conversionRate)})
                q.addBindValue(v);
            if (!q.exec())
                return q.lastError().text();
        }
        // The guard's own message is preferred; the connection's last error fills in when the
        // guard has none.
        if (!tx.commit())
            return tx.error().isEmpty() ? db.lastError().text() : tx.error();
        return {};
    };

    // The dialog stays open until the medicine is saved or the user cancels: a refused
    // Save keeps everything typed for the correction.
    while (Dialogs::exec(&dlg) == QDialog::Accepted) {
        // trySave reads the widgets afresh each time, so corrections made after a refusal are
        // picked up. A new medicine keeps itemId 0 between attempts and is therefore tried as new
        // again.
        const QString failure = trySave();
        if (failure.isEmpty()) {
            // Reached only after the commit, so the list is read with the saved medicine in it.
            // Cancelling ends the loop and leaves the list as it was.
            refreshMedicines();
            return;
        }
        // The marker means that the permission guard has already spoken, so no second message
        // appears; the dialog still opens again.
        if (failure != QLatin1String("\x01"))
            error(failure);
    }
}
