#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// What an RMA case did to the units it names travels with its work, so that every device
// reads a unit as the device that kept the case does: the case record carries each unit's
// state (`rma_stock_moves`, as "units"), and each of its stock movements the unit it moved
// and the state that step left it in (`stock_movements.unit_status`), for the devices whose
// role is not sent the case. The serial register's row is then settled from what is on
// file (UnitStanding::settle), whichever of the case and its movements arrives first.
namespace RmaUnits {

// Whether a case holds a unit in `status`: in the shop's hands for repair, at the supplier,
// replaced by him, or written off. Such a unit is neither on sale nor anyone's purchase.
bool holdsAway(const QString& status);
// Whether a case's step leaves a unit in `status`: one it holds away, "In Stock" or "Sold".
// Any other text a record carries names no state.
bool isCaseState(const QString& status);

// What the cases and their movements on file say of a unit.
struct Word
{
    bool readOk = true;
    QString error;
    bool named = false; // a case on file, or a case's movement, names the unit
    QString status;     // the state its latest step left it in
    QString ref;        // what the register names for it then: the case, or the sale it was handed over for
    QString caseSale;   // the sale the case is about (read from a case on file only)
};

// A case on file of the unit's branch that names the unit speaks for it: the one holding it
// away, else the latest (by its day, then its number); a case touches only its own branch's
// units. Without one, the latest of the branch's case movements that carry the unit's state
// (by the time they were made, then as they were written here).
Word wordOn(const QSqlDatabase& db, int itemId, int branchId, const QString& serial);

// The units the case names, as its record carries them: each unit by its product's SKU.
QVariantList unitsOf(const QSqlDatabase& db, int rmaId);

// A pulled copy of case `rmaId` (its local row): the units it carries become what the case
// holds here, and every unit it named before or names now is settled, in the caller's
// transaction. False with the reason when a row could not be written.
bool keepPulled(const QSqlDatabase& db, int rmaId, int branchId, const QVariantList& units, QString* err);

} // namespace RmaUnits
