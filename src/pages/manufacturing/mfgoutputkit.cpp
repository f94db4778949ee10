/*
 * Builds widgets and cells for dialogs that enter products and costs, and ties a typed product
 * name to a combo entry. mfgProductPicker gives a combo its lookups from MfgPicks; mfgTypedProduct
 * later resolves what was typed, first among the combo's entries through mfgTypedItem, then by a
 * lookup of the name, whose hit is added through the same picker.
 */
#include "pages/manufacturing/mfgoutputkit.h"

#include "data/manufacturing/mfgpicks.h"
#include "pages/shared/partypicker.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QFormLayout>
#include <QTableWidgetItem>

QString mfgFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString mfgAllocationHeader(const QString& key)
{
    if (key == QLatin1String("weight"))
        return QStringLiteral("Equivalent Weight");
    if (key == QLatin1String("manual"))
        return QStringLiteral("Allocated Cost");
    return QStringLiteral("Share %");
}

QTableWidgetItem* mfgOutputCell(const QString& text, bool editable)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

UiStyle::ZeroAwareDoubleSpinBox* mfgMoneyField(QWidget* parent, const char* objectName)
{
    auto* box = new UiStyle::ZeroAwareDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setRange(0.0, 1000000000.0);
    box->setDecimals(2);
    UiStyle::applyMoneySpin(box);
    return box;
}

int mfgTypedItem(const QComboBox* combo)
{
    const QString typed = combo->currentText().trimmed();
    // Blank text counts as no choice, even if the combo holds a blank entry.
    if (typed.isEmpty())
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(typed, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

PartyPicker* mfgProductPicker(QComboBox* combo, int branchId, QHash<int, QString>* units)
{
    // `units` is copied as a pointer into lookups that also run later, as the user types, so the
    // hash must outlive the picker. Null is allowed and skips the noting of units.
    const auto record = [units](const MfgPicks::Product& p) {
        if (units)
            units->insert(p.id, p.unit);
        return QVariantMap{{QStringLiteral("id"), QString::number(p.id)}, {QStringLiteral("name"), p.name}};
    };
    PartyPicker::Lookup lookup;
    lookup.idKey = QStringLiteral("id");
    lookup.page = [branchId, record](const QString& text, int rows) {
        QList<QVariantMap> out;
        for (const MfgPicks::Product& p : MfgPicks::products(branchId, text, rows))
            out.append(record(p));
        return out;
    };
    lookup.one = [branchId, record](const QString& id) {
        const MfgPicks::Product p = MfgPicks::product(branchId, id.toInt());
        // An id of 0 or less stands for no product and becomes an empty record.
        return p.id > 0 ? record(p) : QVariantMap();
    };
    auto* picker = new PartyPicker(
        combo, {}, lookup, [](const QVariantMap& p) { return p.value(QStringLiteral("name")).toString(); },
        PartyPicker::UnknownText::Keep);
    picker->reload();
    // Comes after the reload, so an entry selected while the list was filled is dropped and the
    // field starts blank.
    combo->setCurrentIndex(-1);
    combo->clearEditText();
    return picker;
}

int mfgTypedProduct(QComboBox* combo, PartyPicker* picker, int branchId)
{
    const int listed = mfgTypedItem(combo);
    if (listed >= 0 || !picker)
        return listed;
    const MfgPicks::Product p = MfgPicks::productNamed(branchId, combo->currentText());
    if (p.id <= 0)
        return -1;
    // Added quietly: the typed text stays until the caller chooses the entry.
    const QString typed = combo->currentText();
    const int at = picker->entryOf(QString::number(p.id));
    // The text is put back only if adding the entry changed it, because setText moves the cursor
    // and clears the undo history.
    if (combo->lineEdit() && combo->currentText() != typed)
        combo->lineEdit()->setText(typed);
    return at;
}

// The labels would otherwise take the whole width of the column and leave the fields none.
void mfgStackForm(QFormLayout* form)
{
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(6);
    // Call this once the rows are in place: a row added later is wrapped too, but its label keeps
    // its minimum size. Rows without a label, or whose label slot holds no widget, are passed
    // over.
    for (int i = 0; i < form->rowCount(); ++i) {
        if (QLayoutItem* item = form->itemAt(i, QFormLayout::LabelRole)) {
            if (QWidget* label = item->widget()) {
                label->setMinimumWidth(0);
                label->setMinimumHeight(0);
            }
        }
    }
}
