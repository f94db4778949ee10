#pragma once

#include <QSqlDatabase>
#include <QString>

// The one check every path that brings a serial-numbered unit in goes through (a
// purchase and its edit, stock found, a product's opening units, a unit back from the
// supplier, a sale return). A serial is the same serial whatever its letter case and
// surrounding spaces: "NXAB052" and " nxab052" name one unit. A file that already holds
// two serials differing only in case keeps both; a new one is refused.
namespace SerialRegister {

struct Entry
{
    bool readOk = true;    // false: the register could not be read (`error` says why)
    bool found = false;
    QString serial;        // as stored
    QString status;
    int branchId = 0;
    QString holder;        // the document its row names (ref_note), trimmed
    QString error;
};

// The item's serial row of that number without regard to case and surrounding spaces:
// the row spelt exactly so when there is one, else the first other spelling.
Entry find(const QSqlDatabase& db, int itemId, const QString& serial);

// Why `serial` cannot be one unit's number; empty when it can. A line of a document lists
// its units' numbers in one text separated by a comma, a semicolon or a line break, so a
// number holding one of them would read back as two units (each returned, each refunded);
// and a number longer than any unit's (core/serialunits.h) is refused where it would be
// refused on its way to the other devices.
QString separatorRefusal(const QString& serial);

// Whether the unit is held: on hand in some branch of the shop.
bool isHeld(const Entry& entry);

// Why `serial` cannot be registered as a new unit of the item; empty when it can. A
// number already on file (any status) is refused: a second row would stand beside it, and
// so is one holding a list separator (separatorRefusal).
QString newUnitRefusal(const QSqlDatabase& db, int itemId, const QString& serial, const QString& itemName);

// Why `serial` cannot come (back) into stock; empty when it can. A unit already on hand is
// refused: taking it in again would raise the stock with no unit behind it.
QString heldUnitRefusal(const Entry& entry, const QString& serial, const QString& itemName);

} // namespace SerialRegister
