#pragma once

#include "data/databasemanager.h"

// The bin a document's stock goes back to or comes from when it is taken back or edited:
// the one its own movement named, or, for a document made before warehouse stock was
// switched on (its movements name no bin), the branch's Main Store, which that switch
// filled with the stock it found. While warehouse stock is off, the one it named.
namespace DocumentBin {

inline int placeOf(DatabaseManager& dm, int storedWarehouse)
{
    if (storedWarehouse >= 1 || !dm.isWarehouseEnabled())
        return storedWarehouse;
    return dm.getMainWarehouseId();
}

} // namespace DocumentBin
