#include "data/databasemanager.h"

// Placeholder until stock valuation lands.
int DatabaseManager::backfillSaleLineCosts() { return 0; }
