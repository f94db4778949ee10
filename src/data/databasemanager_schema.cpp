#include "data/databasemanager.h"

// The core schema sequence.
bool DatabaseManager::createTables()
{
    return true;
}
