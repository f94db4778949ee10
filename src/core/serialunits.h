#pragma once

#include <QString>
#include <QStringList>

// What one serial-numbered unit's number may be, and which units one stock movement may
// name: the same rule where a unit is typed in, where the server takes a movement and where
// a device applies a pulled one, so a unit none of them would take never reaches a register.
namespace SerialUnits {

// A unit's number is at most this many characters: an IMEI has 15, a laptop's serial 20 or
// so; a number longer than this is a paste of something else.
inline constexpr int kLongestNumber = 64;

// Why `serial` cannot be one unit's number; empty when it can. A line of a document lists
// its units' numbers in one text separated by a comma, a semicolon or a line break, so a
// number holding one of them would read back as two units.
QString separatorRefusal(const QString& serial);
// The same, and a number longer than kLongestNumber.
QString numberRefusal(const QString& serial);

// Why a movement of `qty` (of either sign) cannot name `units` (their numbers as the
// movement names them, duplicates in any letter case counted once); empty when it can. A
// movement names at most as many units as the whole part of its quantity, each a number
// numberRefusal takes.
QString movementUnitsRefusal(const QStringList& units, double qty);

// The numbers a movement names, in order, each once whatever its letter case, trimmed;
// entries that are not text name no unit.
QStringList distinctNumbers(const QStringList& units);

} // namespace SerialUnits
