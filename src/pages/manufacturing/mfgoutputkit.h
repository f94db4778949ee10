#pragma once

#include <QString>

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

// A form card's form in a narrow column: each label above its field.
void mfgStackForm(QFormLayout* form);
