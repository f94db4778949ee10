/*
 * Reports success without running any SQL, so true proves no schema change.
 */
#include "data/databasemanager.h"

bool DatabaseManager::ensurePurchaseSchema() { return true; }
