#pragma once

#include <QString>

class DatabaseManager;

namespace ItemCost {

// The branch's cost of an item once `quantity` of the `stockBefore` it held left at the cost
// it came in at (`unitCost`), as the cost replay takes such goods out (takesBackAtCost): what
// is left keeps what it was bought at. Written where it moves and what is left has a value;
// false (with `err`) only when the price could not be written.
bool writeTakenBack(DatabaseManager& dm, int itemId, int branchId, double stockBefore, double quantity,
                    double unitCost, QString* err);

} // namespace ItemCost
