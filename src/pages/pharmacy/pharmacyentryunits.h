#pragma once

#include <QList>
#include <QString>

class QComboBox;

// The units a medicine may be entered in at the counter and at goods receipt: its primary
// unit (rate 1), then its verified pack units, each with how many primary units it holds.
// Quantities convert as entered x rate and prices as entered / rate. A pack conversion the
// unit mapping has not verified is never offered.
namespace PharmacyEntryUnits {

struct EntryUnitOption
{
    int unitId = 0;
    QString name; // the unit's short name, else its name
    double rate = 0;
};

// Empty when the medicine has no usable primary unit (and may not be entered at all).
QList<EntryUnitOption> entryUnitOptions(int itemId);
// The options as combo items (text, unit id under Qt::UserRole, rate under UserRole + 1),
// the primary unit current.
void populateEntryUnits(QComboBox* combo, int itemId);
// The current item's rate when it is a positive number, else 0 (no verified conversion).
double selectedUnitRate(const QComboBox* combo);
QString primaryUnitName(int itemId);
// "Strip (10 Tab), Box (100 Tab)"; empty for a medicine with its primary unit alone.
QString packageOptionsText(int itemId);

} // namespace PharmacyEntryUnits
