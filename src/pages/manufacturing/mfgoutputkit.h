#pragma once

#include <QHash>
#include <QString>

class PartyPicker;
class QComboBox;
class QFormLayout;
class QTableWidgetItem;
class QWidget;

namespace UiStyle {
class ZeroAwareDoubleSpinBox;
}

// What the recipe and production dialogs share for their finished products and cost
// fields.

// The number with that many decimals, '.' as the point (as the table cells hold it).
QString mfgFixed(double value, int decimals);

// The allocation column's header for a method key: "Equivalent Weight", "Allocated Cost"
// or "Share %".
QString mfgAllocationHeader(const QString& key);

// A table cell, editable or not.
QTableWidgetItem* mfgOutputCell(const QString& text, bool editable);

// A money field from 0 to 1,000,000,000 with two decimals.
UiStyle::ZeroAwareDoubleSpinBox* mfgMoneyField(QWidget* parent, const char* objectName);

// The index of the item whose text is the combo's typed text, whole and in any case (the
// first such); -1 for none.
int mfgTypedItem(const QComboBox* combo);

// Makes the editable combo a finished-product picker: it lists the first page of the
// products (those `branchId` stocks; every product for a branch below 1) and each keystroke
// reads one page of the products whose name holds the text. The unit of every product it
// offers goes into *units. Entries carry the product id under Qt::UserRole. Nothing is
// chosen at first.
PartyPicker* mfgProductPicker(QComboBox* combo, int branchId, QHash<int, QString>* units);

// The entry of the product whose whole name is the combo's typed text, in any case: an
// entry of the combo, else the branch's product of that name, added to the combo; -1 for
// none.
int mfgTypedProduct(QComboBox* combo, PartyPicker* picker, int branchId);

// A form card's form in a narrow column: each label above its field.
void mfgStackForm(QFormLayout* form);
