#include "data/databasemanager.h"

// The numbered schema phases run here in the open sequence, after the branch migration.
// Until they land, each step reports success without touching the schema.

bool DatabaseManager::ensurePhase45BranchSchema() { return true; }
bool DatabaseManager::ensurePhase6BranchSchema() { return true; }
bool DatabaseManager::ensurePhase3FinancialSchema() { return true; }
bool DatabaseManager::ensurePhase2InventoryCompletion() { return true; }
