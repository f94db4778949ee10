/*
 * Each step here succeeds unconditionally and leaves the database as found.
 */
#include "data/databasemanager.h"

bool DatabaseManager::ensureSyncTables() { return true; }
bool DatabaseManager::ensureItemBatchSchema() { return true; }
bool DatabaseManager::ensureInstallmentTables() { return true; }
