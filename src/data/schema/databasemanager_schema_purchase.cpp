/*
 * Brings the purchase side of a database file up to date by creating the imported purchase ids
 * table, running the item batch steps and then adding the listed columns that are missing.
 */
#include "data/databasemanager.h"

namespace {

struct PurchaseColumn
{
    const char* table;
    const char* name;
    const char* definition;
};

// The purchase-side columns a purchase save writes; files from older versions lack some.
const PurchaseColumn kPurchaseColumns[] = {
    {"purchases", "created_by", "TEXT DEFAULT ''"},
    {"purchases", "due_discount", "REAL DEFAULT 0"},
    {"purchases", "invoice_settings_json", "TEXT DEFAULT ''"},
    {"purchase_lines", "purchase_qty", "REAL DEFAULT 0"},
    {"purchase_lines", "purchase_unit_id", "INTEGER DEFAULT 0"},
    {"purchase_lines", "conversion_rate", "REAL DEFAULT 1"},
    {"purchase_lines", "purchase_unit_cost", "REAL DEFAULT 0"},
    {"purchase_lines", "purchase_unit_short", "TEXT"},
    {"purchase_lines", "warehouse_id", "INTEGER DEFAULT 0"},
    {"purchase_lines", "bonus_qty", "REAL DEFAULT 0"},
    {"purchase_order_lines", "bonus_qty", "REAL DEFAULT 0"},
};

} // namespace

bool DatabaseManager::ensurePurchaseSchema()
{
    execute(QStringLiteral("CREATE TABLE IF NOT EXISTS synced_purchase_imports (purchase_id TEXT PRIMARY KEY)"));
    // This step also adds batch_no and expiry_date to purchase_lines, which is why
    // kPurchaseColumns does not list them.
    ensureItemBatchSchema();

    bool allOk = true;
    for (const PurchaseColumn& c : kPurchaseColumns) {
        const bool ok = addColumnIfMissing(QLatin1String(c.table), QLatin1String(c.name),
                                           QLatin1String(c.definition));
        // The addition has already run when its result is combined here, so one failure does not
        // stop the rest: if the first of the eleven columns fails, the other ten are still tried
        // and the result is false.
        allOk = allOk && ok;
    }
    return allOk;
}
