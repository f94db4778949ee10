#include "data/databasemanager.h"

// The core schema sequence. Filled in step by step; see the schema files beside this one.
bool DatabaseManager::createTables()
{
    return true;
}

bool DatabaseManager::ensureSyncTables() { return true; }
bool DatabaseManager::ensureItemBatchSchema() { return true; }
bool DatabaseManager::ensureInstallmentTables() { return true; }
bool DatabaseManager::ensurePurchaseSchema() { return true; }
