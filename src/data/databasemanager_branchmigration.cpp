#include "data/databasemanager.h"

// The branch migration and the numbered schema phases run here in the open sequence.
// Until they land, each step reports success without touching the schema.

bool DatabaseManager::ensureBranchSupport() { return true; }
bool DatabaseManager::ensurePhase45BranchSchema() { return true; }
bool DatabaseManager::ensurePhase6BranchSchema() { return true; }
bool DatabaseManager::ensurePhase3FinancialSchema() { return true; }
bool DatabaseManager::ensurePhase2InventoryCompletion() { return true; }
void DatabaseManager::ensureBranchDefaultTriggers() {}
void DatabaseManager::adoptOrphanRowsIfSingleBranch() {}
