#include "data/manufacturing/mfgschema.h"

#include "data/manufacturing/mfgfinishedsums.h"
#include "data/manufacturing/mfgsearch.h"
#include "data/manufacturing/mfgstocksums.h"
#include "data/schema/triggermarks.h"
#include "data/schema/versionedphase.h"
#include "data/transactionguard.h"

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <span>

namespace {

constexpr char kMfgSchemaMarker[] = "mfg_schema_version";

constexpr VersionedPhase::Messages kMfgSchemaMessages = {
    "Could not read the manufacturing schema version: %1",
    "Verified backup is required before the manufacturing tables are made: %1",
    "Could not start the manufacturing schema step: %1",
    "Could not record the manufacturing schema version: %1",
    "Could not commit the manufacturing schema step: %1",
};

// Recipes are made by the core schema (the product form and the restaurant menu read
// them whether or not this module was ever opened).
constexpr const char* kMfgTables[] = {
    "CREATE TABLE IF NOT EXISTS mfg_raw_materials ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "code TEXT UNIQUE, "
    "name TEXT NOT NULL, "
    "category TEXT, "
    "base_unit TEXT DEFAULT 'KG', "
    "purchase_price REAL DEFAULT 0, "
    "average_cost REAL DEFAULT 0, "
    "min_stock REAL DEFAULT 0, "
    "warehouse TEXT, "
    "active TEXT DEFAULT 'Yes', "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS mfg_purchases ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "purchase_no TEXT, "
    "purchase_date TEXT, "
    "supplier TEXT, "
    "warehouse TEXT, "
    "subtotal REAL DEFAULT 0, "
    "discount REAL DEFAULT 0, "
    "other_charges REAL DEFAULT 0, "
    "net_total REAL DEFAULT 0, "
    "paid_amount REAL DEFAULT 0, "
    "due_amount REAL DEFAULT 0, "
    "status TEXT DEFAULT 'Draft', "
    "notes TEXT, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS mfg_purchase_items ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "purchase_no TEXT NOT NULL, "
    "material_code TEXT NOT NULL, "
    "quantity REAL NOT NULL DEFAULT 0, "
    "unit TEXT, "
    "unit_price REAL NOT NULL DEFAULT 0, "
    "line_total REAL DEFAULT 0, "
    "warehouse TEXT, "
    "branch_id INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS mfg_stock_ledger ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "transaction_date TEXT, "
    "material_code TEXT, "
    "transaction_type TEXT, "
    "reference_no TEXT, "
    "qty_in REAL DEFAULT 0, "
    "qty_out REAL DEFAULT 0, "
    "balance_qty REAL DEFAULT 0, "
    "unit_cost REAL DEFAULT 0, "
    "total_value REAL DEFAULT 0, "
    "warehouse TEXT, "
    "notes TEXT)",

    "CREATE TABLE IF NOT EXISTS mfg_recipe_items ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "recipe_code TEXT, "
    "material_code TEXT, "
    "required_qty REAL DEFAULT 0, "
    "unit TEXT, "
    "unit_cost REAL DEFAULT 0, "
    "line_cost REAL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS mfg_recipe_outputs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "recipe_code TEXT NOT NULL, "
    "product_id INTEGER NOT NULL DEFAULT 0, "
    "product_name TEXT NOT NULL, "
    "output_qty REAL NOT NULL DEFAULT 0, "
    "unit TEXT)",

    "CREATE TABLE IF NOT EXISTS mfg_productions ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "production_no TEXT, "
    "production_date TEXT, "
    "recipe_code TEXT, "
    "finished_product_id INTEGER, "
    "finished_product_name TEXT, "
    "planned_qty REAL DEFAULT 0, "
    "actual_qty REAL DEFAULT 0, "
    "accepted_qty REAL DEFAULT 0, "
    "rejected_qty REAL DEFAULT 0, "
    "warehouse TEXT, "
    "material_cost REAL DEFAULT 0, "
    "labour_cost REAL DEFAULT 0, "
    "other_cost REAL DEFAULT 0, "
    "total_cost REAL DEFAULT 0, "
    "unit_cost REAL DEFAULT 0, "
    "status TEXT DEFAULT 'Draft', "
    "notes TEXT, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP, "
    "allocation_method TEXT DEFAULT 'percentage')",

    "CREATE TABLE IF NOT EXISTS mfg_production_materials ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "production_id INTEGER, "
    "material_code TEXT, "
    "required_qty REAL DEFAULT 0, "
    "consumed_qty REAL DEFAULT 0, "
    "unit_cost REAL DEFAULT 0, "
    "line_cost REAL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS mfg_production_outputs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "production_id INTEGER NOT NULL, "
    "product_id INTEGER NOT NULL DEFAULT 0, "
    "product_name TEXT NOT NULL, "
    "output_qty REAL NOT NULL DEFAULT 0, "
    "unit TEXT, "
    "unit_cost REAL DEFAULT 0, "
    "line_cost REAL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS mfg_purchase_returns ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "return_no TEXT UNIQUE, "
    "purchase_no TEXT, "
    "return_date TEXT, "
    "supplier TEXT, "
    "total_amount REAL DEFAULT 0, "
    "notes TEXT, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS mfg_purchase_return_items ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "return_no TEXT, "
    "material_code TEXT, "
    "quantity REAL DEFAULT 0, "
    "unit TEXT, "
    "unit_price REAL DEFAULT 0, "
    "line_total REAL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS mfg_purchase_payments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "purchase_no TEXT NOT NULL, "
    "payment_date TEXT, "
    "amount REAL DEFAULT 0, "
    "method TEXT, "
    "account_id INTEGER DEFAULT 0, "
    "pay_ref TEXT, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP)",
};

struct MfgColumn
{
    const char* table;
    const char* name;
    const char* definition;
};

// The columns later versions added, in the order they were added: on a new file these
// follow the base columns above. Then every base column again, for tables an older
// version made with fewer: there the definition is one ALTER TABLE accepts (no UNIQUE, no
// NOT NULL without a default, no CURRENT_TIMESTAMP), so a row older than the column reads
// NULL or the default.
constexpr MfgColumn kMfgColumns[] = {
    {"mfg_raw_materials", "average_cost", "REAL DEFAULT 0"},
    {"mfg_raw_materials", "opening_qty", "REAL DEFAULT 0"},
    {"mfg_recipes", "finished_product_name", "TEXT"},
    {"mfg_recipes", "expected_output", "REAL DEFAULT 0"},
    {"mfg_recipes", "estimated_cost", "REAL DEFAULT 0"},
    {"mfg_purchases", "payment_method", "TEXT"},
    {"mfg_purchases", "account_id", "INTEGER DEFAULT 0"},
    {"mfg_purchases", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    {"mfg_purchase_items", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    {"mfg_stock_ledger", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    {"mfg_productions", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    {"mfg_purchase_returns", "refund_amount", "REAL DEFAULT 0"},
    {"mfg_purchase_returns", "refund_method", "TEXT"},
    {"mfg_purchase_returns", "account_id", "INTEGER DEFAULT 0"},
    {"mfg_purchase_returns", "reason", "TEXT"},
    {"mfg_purchase_returns", "adjusted", "INTEGER DEFAULT 0"},
    {"mfg_purchase_returns", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    {"mfg_purchases", "returned_amount", "REAL DEFAULT 0"},
    {"mfg_purchase_payments", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    {"mfg_productions", "labour_cost", "REAL DEFAULT 0"},
    {"mfg_productions", "expiry_date", "TEXT"},
    {"mfg_productions", "other_cost", "REAL DEFAULT 0"},
    {"mfg_productions", "other_cost_method", "TEXT"},
    {"mfg_productions", "other_cost_account_id", "INTEGER DEFAULT 0"},
    {"mfg_productions", "other_cost_ref", "TEXT"},
    {"mfg_recipes", "recipe_description", "TEXT"},
    {"mfg_recipes", "labour_cost", "REAL DEFAULT 0"},
    {"mfg_recipes", "other_cost", "REAL DEFAULT 0"},
    {"mfg_productions", "notes", "TEXT"},
    {"mfg_recipes", "allocation_method", "TEXT DEFAULT 'percentage'"},
    {"mfg_recipe_outputs", "allocation_value", "REAL DEFAULT 0"},
    {"mfg_productions", "allocation_method", "TEXT DEFAULT 'percentage'"},
    {"mfg_production_outputs", "allocation_value", "REAL DEFAULT 0"},
    // Version 2: how much a return took off its purchase's net total, which stops at 0; a
    // return stored before it (NULL) took its whole amount.
    {"mfg_purchase_returns", "net_reduction", "REAL"},

    // Base columns, for tables of older versions.
    {"mfg_raw_materials", "code", "TEXT"},
    {"mfg_raw_materials", "name", "TEXT"},
    {"mfg_raw_materials", "category", "TEXT"},
    {"mfg_raw_materials", "base_unit", "TEXT DEFAULT 'KG'"},
    {"mfg_raw_materials", "purchase_price", "REAL DEFAULT 0"},
    {"mfg_raw_materials", "min_stock", "REAL DEFAULT 0"},
    {"mfg_raw_materials", "warehouse", "TEXT"},
    {"mfg_raw_materials", "active", "TEXT DEFAULT 'Yes'"},
    {"mfg_raw_materials", "created_at", "TEXT"},
    {"mfg_purchases", "purchase_no", "TEXT"},
    {"mfg_purchases", "purchase_date", "TEXT"},
    {"mfg_purchases", "supplier", "TEXT"},
    {"mfg_purchases", "warehouse", "TEXT"},
    {"mfg_purchases", "subtotal", "REAL DEFAULT 0"},
    {"mfg_purchases", "discount", "REAL DEFAULT 0"},
    {"mfg_purchases", "other_charges", "REAL DEFAULT 0"},
    {"mfg_purchases", "net_total", "REAL DEFAULT 0"},
    {"mfg_purchases", "paid_amount", "REAL DEFAULT 0"},
    {"mfg_purchases", "due_amount", "REAL DEFAULT 0"},
    {"mfg_purchases", "status", "TEXT DEFAULT 'Draft'"},
    {"mfg_purchases", "notes", "TEXT"},
    {"mfg_purchases", "created_at", "TEXT"},
    {"mfg_purchase_items", "purchase_no", "TEXT"},
    {"mfg_purchase_items", "material_code", "TEXT"},
    {"mfg_purchase_items", "quantity", "REAL DEFAULT 0"},
    {"mfg_purchase_items", "unit", "TEXT"},
    {"mfg_purchase_items", "unit_price", "REAL DEFAULT 0"},
    {"mfg_purchase_items", "line_total", "REAL DEFAULT 0"},
    {"mfg_purchase_items", "warehouse", "TEXT"},
    {"mfg_productions", "production_no", "TEXT"},
    {"mfg_productions", "production_date", "TEXT"},
    {"mfg_productions", "recipe_code", "TEXT"},
    {"mfg_productions", "finished_product_id", "INTEGER DEFAULT 0"},
    {"mfg_productions", "finished_product_name", "TEXT"},
    {"mfg_productions", "planned_qty", "REAL DEFAULT 0"},
    {"mfg_productions", "actual_qty", "REAL DEFAULT 0"},
    {"mfg_productions", "accepted_qty", "REAL DEFAULT 0"},
    {"mfg_productions", "rejected_qty", "REAL DEFAULT 0"},
    {"mfg_productions", "warehouse", "TEXT"},
    {"mfg_productions", "material_cost", "REAL DEFAULT 0"},
    {"mfg_productions", "total_cost", "REAL DEFAULT 0"},
    {"mfg_productions", "unit_cost", "REAL DEFAULT 0"},
    {"mfg_productions", "status", "TEXT DEFAULT 'Draft'"},
    {"mfg_productions", "created_at", "TEXT"},
    {"mfg_production_materials", "production_id", "INTEGER"},
    {"mfg_production_materials", "material_code", "TEXT"},
    {"mfg_production_materials", "required_qty", "REAL DEFAULT 0"},
    {"mfg_production_materials", "consumed_qty", "REAL DEFAULT 0"},
    {"mfg_production_materials", "unit_cost", "REAL DEFAULT 0"},
    {"mfg_production_materials", "line_cost", "REAL DEFAULT 0"},
    {"mfg_production_outputs", "production_id", "INTEGER DEFAULT 0"},
    {"mfg_production_outputs", "product_id", "INTEGER DEFAULT 0"},
    {"mfg_production_outputs", "product_name", "TEXT"},
    {"mfg_production_outputs", "output_qty", "REAL DEFAULT 0"},
    {"mfg_production_outputs", "unit", "TEXT"},
    {"mfg_production_outputs", "unit_cost", "REAL DEFAULT 0"},
    {"mfg_production_outputs", "line_cost", "REAL DEFAULT 0"},
    {"mfg_stock_ledger", "transaction_date", "TEXT"},
    {"mfg_stock_ledger", "material_code", "TEXT"},
    {"mfg_stock_ledger", "transaction_type", "TEXT"},
    {"mfg_stock_ledger", "reference_no", "TEXT"},
    {"mfg_stock_ledger", "qty_in", "REAL DEFAULT 0"},
    {"mfg_stock_ledger", "qty_out", "REAL DEFAULT 0"},
    {"mfg_stock_ledger", "balance_qty", "REAL DEFAULT 0"},
    {"mfg_stock_ledger", "unit_cost", "REAL DEFAULT 0"},
    {"mfg_stock_ledger", "total_value", "REAL DEFAULT 0"},
    {"mfg_stock_ledger", "warehouse", "TEXT"},
    {"mfg_stock_ledger", "notes", "TEXT"},
    {"mfg_recipe_items", "recipe_code", "TEXT"},
    {"mfg_recipe_items", "material_code", "TEXT"},
    {"mfg_recipe_items", "required_qty", "REAL DEFAULT 0"},
    {"mfg_recipe_items", "unit", "TEXT"},
    {"mfg_recipe_items", "unit_cost", "REAL DEFAULT 0"},
    {"mfg_recipe_items", "line_cost", "REAL DEFAULT 0"},
    {"mfg_recipe_outputs", "recipe_code", "TEXT"},
    {"mfg_recipe_outputs", "product_id", "INTEGER DEFAULT 0"},
    {"mfg_recipe_outputs", "product_name", "TEXT"},
    {"mfg_recipe_outputs", "output_qty", "REAL DEFAULT 0"},
    {"mfg_recipe_outputs", "unit", "TEXT"},
    {"mfg_purchase_returns", "return_no", "TEXT"},
    {"mfg_purchase_returns", "purchase_no", "TEXT"},
    {"mfg_purchase_returns", "return_date", "TEXT"},
    {"mfg_purchase_returns", "supplier", "TEXT"},
    {"mfg_purchase_returns", "total_amount", "REAL DEFAULT 0"},
    {"mfg_purchase_returns", "notes", "TEXT"},
    {"mfg_purchase_returns", "created_at", "TEXT"},
    {"mfg_purchase_return_items", "return_no", "TEXT"},
    {"mfg_purchase_return_items", "material_code", "TEXT"},
    {"mfg_purchase_return_items", "quantity", "REAL DEFAULT 0"},
    {"mfg_purchase_return_items", "unit", "TEXT"},
    {"mfg_purchase_return_items", "unit_price", "REAL DEFAULT 0"},
    {"mfg_purchase_return_items", "line_total", "REAL DEFAULT 0"},
    {"mfg_purchase_payments", "purchase_no", "TEXT"},
    {"mfg_purchase_payments", "payment_date", "TEXT"},
    {"mfg_purchase_payments", "amount", "REAL DEFAULT 0"},
    {"mfg_purchase_payments", "method", "TEXT"},
    {"mfg_purchase_payments", "account_id", "INTEGER DEFAULT 0"},
    {"mfg_purchase_payments", "pay_ref", "TEXT"},
    {"mfg_purchase_payments", "created_at", "TEXT"},
};

// A number that repeats within one branch keeps its unique index from being built; the
// rows are left as they are and the lists still read them.
constexpr const char* kMfgUniqueIndexes[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_mfg_purchases_branch_no ON mfg_purchases(branch_id,purchase_no)",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_mfg_productions_branch_no ON mfg_productions(branch_id,production_no)",
};

// The stock of one material is summed from its own rows (material, branch); a document's
// rows are found and replaced as a group (reference, kind, branch); the lists of a branch
// walk their branch's rows newest first; a return's lines and a purchase's returns and
// payments are found by number.
constexpr const char* kMfgIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_items_branch_no ON mfg_purchase_items(branch_id,purchase_no)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_recipe_outputs_recipe ON mfg_recipe_outputs(recipe_code,id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_production_outputs_production ON mfg_production_outputs(production_id,id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_production_materials_production ON mfg_production_materials(production_id,id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_recipe_items_recipe ON mfg_recipe_items(recipe_code)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_stock_ledger_material ON mfg_stock_ledger(material_code,branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_stock_ledger_reference "
    "ON mfg_stock_ledger(reference_no,transaction_type,branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_stock_ledger_branch ON mfg_stock_ledger(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchases_branch ON mfg_purchases(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchases_branch_date ON mfg_purchases(branch_id,purchase_date)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_productions_branch ON mfg_productions(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_returns_branch ON mfg_purchase_returns(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_returns_purchase ON mfg_purchase_returns(purchase_no)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_return_items_return ON mfg_purchase_return_items(return_no)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_payments_purchase ON mfg_purchase_payments(purchase_no,branch_id)",
    // Version 2: a supplier's posted purchases in a branch, and the branch's suppliers one
    // after the other, as the supplier-wise return finds them (by the name as compared there).
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchases_branch_supplier "
    "ON mfg_purchases(branch_id,status,lower(trim(supplier)))",
    // Version 2: whether a raw material is still used anywhere, before it is deleted.
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_items_material ON mfg_purchase_items(material_code)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_return_items_material ON mfg_purchase_return_items(material_code)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_recipe_items_material ON mfg_recipe_items(material_code)",
    "CREATE INDEX IF NOT EXISTS idx_mfg_production_materials_material ON mfg_production_materials(material_code)",
    // Version 2: whether a recipe was made, before it is deleted.
    "CREATE INDEX IF NOT EXISTS idx_mfg_productions_recipe ON mfg_productions(recipe_code)",
    // Version 3: the production report lists a branch's runs by date, newest first, and
    // builds only the rows it shows.
    "CREATE INDEX IF NOT EXISTS idx_mfg_productions_branch_date ON mfg_productions(branch_id,production_date,id)",
    // Version 4: a finished product's latest runs, read when its card opens its history.
    "CREATE INDEX IF NOT EXISTS idx_mfg_production_outputs_product ON mfg_production_outputs(product_id)",
};

// Each change of a manufacturing record leaves its name in mfg_sync_pending inside the
// writer's own transaction, so the pass before a push reads only what changed (and a change
// can never be missed: a rolled-back write leaves no mark). The key is the record's
// natural key and its branch (0 for records of the whole business); child rows mark their
// document, ledger rows their (reference, type) group.
struct MfgSyncMark
{
    const char* table;
    const char* select; // %1 stands for NEW or OLD
};

constexpr MfgSyncMark kMfgSyncMarks[] = {
    {"mfg_raw_materials", "SELECT 'mfg_raw_materials', %1.code, 0 WHERE COALESCE(%1.code,'')<>''"},
    {"mfg_recipes", "SELECT 'mfg_recipes', %1.recipe_code, 0 WHERE COALESCE(%1.recipe_code,'')<>''"},
    {"mfg_recipe_items", "SELECT 'mfg_recipes', %1.recipe_code, 0 WHERE COALESCE(%1.recipe_code,'')<>''"},
    {"mfg_recipe_outputs", "SELECT 'mfg_recipes', %1.recipe_code, 0 WHERE COALESCE(%1.recipe_code,'')<>''"},
    {"mfg_purchases", "SELECT 'mfg_purchases', %1.purchase_no, %1.branch_id WHERE COALESCE(%1.purchase_no,'')<>''"},
    {"mfg_purchase_items",
     "SELECT 'mfg_purchases', %1.purchase_no, %1.branch_id WHERE COALESCE(%1.purchase_no,'')<>''"},
    {"mfg_purchase_payments",
     "SELECT 'mfg_purchases', %1.purchase_no, %1.branch_id WHERE COALESCE(%1.purchase_no,'')<>''"},
    {"mfg_productions",
     "SELECT 'mfg_productions', %1.production_no, %1.branch_id WHERE COALESCE(%1.production_no,'')<>''"},
    {"mfg_production_materials",
     "SELECT 'mfg_productions', p.production_no, p.branch_id FROM mfg_productions p WHERE p.id=%1.production_id "
     "AND COALESCE(p.production_no,'')<>''"},
    {"mfg_production_outputs",
     "SELECT 'mfg_productions', p.production_no, p.branch_id FROM mfg_productions p WHERE p.id=%1.production_id "
     "AND COALESCE(p.production_no,'')<>''"},
    {"mfg_stock_ledger",
     "SELECT 'mfg_ledger', COALESCE(%1.reference_no,'') || '|' || COALESCE(%1.transaction_type,''), %1.branch_id "
     "WHERE 1"},
};

constexpr const char* kMfgEveryRecord[] = {
    "SELECT 'mfg_raw_materials', code, 0 FROM mfg_raw_materials WHERE COALESCE(code,'')<>''",
    "SELECT 'mfg_recipes', recipe_code, 0 FROM mfg_recipes WHERE COALESCE(recipe_code,'')<>''",
    "SELECT 'mfg_purchases', purchase_no, branch_id FROM mfg_purchases WHERE COALESCE(purchase_no,'')<>''",
    "SELECT 'mfg_productions', production_no, branch_id FROM mfg_productions WHERE COALESCE(production_no,'')<>''",
    "SELECT DISTINCT 'mfg_ledger', COALESCE(reference_no,'') || '|' || COALESCE(transaction_type,''), branch_id "
    "FROM mfg_stock_ledger",
};

bool markEveryRecord(const QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    for (const char* select : kMfgEveryRecord) {
        if (!q.exec(QStringLiteral("INSERT OR IGNORE INTO mfg_sync_pending(record_type,natural_key,branch_id) ")
                    + QLatin1String(select))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// The three mark triggers of every manufacturing table.
QStringList mfgSyncMarkTriggers()
{
    const QString pending = QStringLiteral("mfg_sync_pending(record_type,natural_key,branch_id)");
    QStringList statements;
    for (const MfgSyncMark& m : kMfgSyncMarks) {
        const QString table = QLatin1String(m.table);
        const QString select = QLatin1String(m.select);
        const QString onNew = TriggerMarks::insertOnce(pending, select.arg(QStringLiteral("NEW")));
        const QString onOld = TriggerMarks::insertOnce(pending, select.arg(QStringLiteral("OLD")));
        statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_sync_ins AFTER INSERT ON %1 BEGIN %2 END")
                          .arg(table, onNew)
                   << QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_sync_upd AFTER UPDATE ON %1 BEGIN %2 %3 END")
                          .arg(table, onOld, onNew)
                   << QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_sync_del AFTER DELETE ON %1 BEGIN %2 END")
                          .arg(table, onOld);
    }
    return statements;
}

// Files made by an older version keep mark triggers whose insert fails under an upsert of
// the table they watch: those are written again, the marks already made stay.
bool refreshMfgSyncMarks(const QSqlDatabase& db, QString* error)
{
    QStringList dropped;
    TransactionGuard tx(db, QStringLiteral("mfg_sync_marks"));
    if (!tx.isActive() || !TriggerMarks::dropStale(db, QStringLiteral("trg_mfg_*_sync_*"), &dropped)
        || !TriggerMarks::recreate(db, dropped, mfgSyncMarkTriggers()) || !tx.commit()) {
        if (error)
            *error = QStringLiteral("MFG schema: the change marks could not be written.");
        return false;
    }
    return true;
}

bool createMfgSyncMarks(VersionedPhase& phase)
{
    QString driverError;
    const QString pending = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS mfg_sync_pending (record_type TEXT NOT NULL, natural_key TEXT NOT NULL, "
        "branch_id INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(record_type, natural_key, branch_id)) WITHOUT ROWID");
    // What was last sent or applied of each record, by the hash of its payload.
    const QString state = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS mfg_sync_state (record_type TEXT NOT NULL, record_key TEXT NOT NULL, hash TEXT, "
        "PRIMARY KEY(record_type, record_key))");
    if (!phase.exec(pending, &driverError) || !phase.exec(state, &driverError)
        || !phase.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_mfg_sync_pending_branch ON "
                                      "mfg_sync_pending(branch_id)"),
                       &driverError))
        return phase.fail(QStringLiteral("MFG schema: %1").arg(driverError));
    const QString mark = QStringLiteral("INSERT OR IGNORE INTO mfg_sync_pending(record_type,natural_key,branch_id) ");
    for (const QString& sql : mfgSyncMarkTriggers()) {
        if (!phase.exec(sql, &driverError))
            return phase.fail(QStringLiteral("MFG schema: %1").arg(driverError));
    }
    // Records written before the marks existed go out with the next pass, once.
    for (const char* select : kMfgEveryRecord) {
        if (!phase.exec(mark + QLatin1String(select), &driverError))
            return phase.fail(QStringLiteral("MFG schema: %1").arg(driverError));
    }
    return true;
}

struct MfgDataMove
{
    const char* label;
    const char* sql;
};

// Older versions kept one finished product on the recipe or production itself: each such
// document gets its output row. A document none of whose outputs carries a share yet gets
// equal shares, where it divides its cost by percentage; a share of 0 beside others, or
// any share under a weight or manual method, was entered by someone and stays. (The
// documents are chosen by one grouped read before the first row changes.)
constexpr MfgDataMove kMfgDataMoves[] = {
    {"MFG recipe migration:",
     "INSERT INTO mfg_recipe_outputs(recipe_code,product_id,product_name,output_qty,unit) "
     "SELECT r.recipe_code,COALESCE(r.finished_product_id,0),COALESCE(r.finished_product_name,''),"
     "COALESCE(NULLIF(r.expected_output,0),NULLIF(r.batch_size,0),1),"
     "COALESCE((SELECT u.name FROM items i LEFT JOIN units u ON u.id=i.unit_id WHERE i.id=r.finished_product_id "
     "LIMIT 1),'') FROM mfg_recipes r WHERE COALESCE(r.finished_product_name,'')<>'' "
     "AND NOT EXISTS (SELECT 1 FROM mfg_recipe_outputs o WHERE o.recipe_code=r.recipe_code)"},
    {"MFG production migration:",
     "INSERT INTO mfg_production_outputs(production_id,product_id,product_name,output_qty,unit,unit_cost,line_cost) "
     "SELECT p.id,COALESCE(p.finished_product_id,0),COALESCE(p.finished_product_name,''),COALESCE(p.accepted_qty,0),"
     "COALESCE((SELECT u.name FROM items i LEFT JOIN units u ON u.id=i.unit_id WHERE i.id=p.finished_product_id "
     "LIMIT 1),''),COALESCE(p.unit_cost,0),COALESCE(p.accepted_qty,0)*COALESCE(p.unit_cost,0) "
     "FROM mfg_productions p WHERE COALESCE(p.finished_product_name,'')<>'' "
     "AND NOT EXISTS (SELECT 1 FROM mfg_production_outputs o WHERE o.production_id=p.id)"},
    {"MFG recipe allocation migration:",
     "UPDATE mfg_recipe_outputs SET allocation_value=100.0/(SELECT COUNT(*) FROM mfg_recipe_outputs same_recipe "
     "WHERE same_recipe.recipe_code=mfg_recipe_outputs.recipe_code) "
     "WHERE recipe_code IN (SELECT unshared.recipe_code FROM mfg_recipe_outputs unshared GROUP BY unshared.recipe_code "
     "HAVING MAX(ABS(COALESCE(unshared.allocation_value,0)))=0) "
     "AND COALESCE((SELECT lower(trim(r.allocation_method)) FROM mfg_recipes r "
     "WHERE r.recipe_code=mfg_recipe_outputs.recipe_code LIMIT 1),'percentage') IN ('percentage','')"},
    {"MFG production allocation migration:",
     "UPDATE mfg_production_outputs SET allocation_value=100.0/(SELECT COUNT(*) FROM mfg_production_outputs "
     "same_production WHERE same_production.production_id=mfg_production_outputs.production_id) "
     "WHERE production_id IN (SELECT unshared.production_id FROM mfg_production_outputs unshared "
     "GROUP BY unshared.production_id HAVING MAX(ABS(COALESCE(unshared.allocation_value,0)))=0) "
     "AND COALESCE((SELECT lower(trim(p.allocation_method)) FROM mfg_productions p "
     "WHERE p.id=mfg_production_outputs.production_id),'percentage') IN ('percentage','')"},
};

// The names of the table's columns, in lower case; empty when it cannot be read.
QStringList mfgColumnNames(const QSqlDatabase& db, const QString& table)
{
    QStringList names;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        while (q.next())
            names << q.value(1).toString().toLower();
    }
    return names;
}

bool createMfgTables(VersionedPhase& phase)
{
    QString driverError;
    for (const char* sql : kMfgTables) {
        if (!phase.exec(QString::fromLatin1(sql), &driverError))
            return phase.fail(QStringLiteral("MFG schema: %1").arg(driverError));
    }
    return true;
}

// One look at each table's columns serves all of its additions.
bool addMfgColumns(const QSqlDatabase& db, VersionedPhase& phase)
{
    QHash<QString, QStringList> present;
    QString driverError;
    for (const MfgColumn& c : kMfgColumns) {
        const QString table = QLatin1String(c.table);
        auto it = present.find(table);
        if (it == present.end())
            it = present.insert(table, mfgColumnNames(db, table));
        const QString name = QLatin1String(c.name);
        if (it->contains(name))
            continue;
        if (!phase.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, name, QLatin1String(c.definition)),
                        &driverError))
            return phase.fail(QStringLiteral("MFG schema: could not add %1.%2: %3").arg(table, name, driverError));
        it->append(name);
    }
    return true;
}

bool createMfgIndexes(VersionedPhase& phase)
{
    QString driverError;
    for (const char* sql : kMfgUniqueIndexes) {
        if (!phase.exec(QString::fromLatin1(sql), &driverError))
            qWarning().noquote() << "MFG schema: a document number repeats within a branch:" << driverError;
    }
    for (const char* sql : kMfgIndexes) {
        if (!phase.exec(QString::fromLatin1(sql), &driverError))
            return phase.fail(QStringLiteral("MFG schema: %1").arg(driverError));
    }
    return true;
}

// A move that cannot run leaves its documents as they were: the lists still show them.
void moveMfgData(VersionedPhase& phase)
{
    QString driverError;
    for (const MfgDataMove& move : kMfgDataMoves) {
        if (!phase.exec(QString::fromLatin1(move.sql), &driverError))
            qWarning().noquote() << move.label << driverError;
    }
}

// The production search's indexes are a help, not a need: without FTS5 the search scans.
bool ensureMfgSearch(const QSqlDatabase& db, QString*)
{
    MfgSearch::ensure(db);
    return true;
}

} // namespace

namespace MfgSchema {

bool isCurrent(const QSqlDatabase& db)
{
    VersionedPhase phase(db, kMfgSchemaMarker, kVersion, kMfgSchemaMessages);
    int marker = 0;
    return phase.readMarker(&marker) && marker >= kVersion;
}

bool ensure(const QSqlDatabase& db, QString* error)
{
    QString reason;
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("The database is not open.");
        return false;
    }
    VersionedPhase phase(db, kMfgSchemaMarker, kVersion, kMfgSchemaMessages);
    int marker = 0;
    if (!phase.readMarker(&marker)) {
        if (error)
            *error = phase.error();
        return false;
    }
    if (marker >= kVersion)
        return refreshMfgSyncMarks(db, error) && MfgStockSums::ensure(db, error) && MfgFinishedSums::ensure(db, error)
           && ensureMfgSearch(db, error);
    // The moves of older documents belong to the first version of the step only: a later
    // version adds tables or columns and must not touch the outputs again.
    const bool firstRun = marker < 1;
    const bool done = phase.runOnce(
        kVersion,
        [&] {
            if (!createMfgTables(phase) || !addMfgColumns(db, phase) || !createMfgIndexes(phase)
                || !createMfgSyncMarks(phase))
                return false;
            if (firstRun)
                moveMfgData(phase);
            return true;
        },
        &reason);
    if (!done) {
        if (error)
            *error = reason;
        return false;
    }
    return refreshMfgSyncMarks(db, error) && MfgStockSums::ensure(db, error) && MfgFinishedSums::ensure(db, error)
           && ensureMfgSearch(db, error);
}

bool markAllForSync(const QSqlDatabase& db, QString* error)
{
    return markEveryRecord(db, error);
}

} // namespace MfgSchema
