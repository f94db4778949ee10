// Phase 3 of the branch schema: the tables of fixed-asset additional costs and of loans.
// Every row of the cost and loan tables belongs to a branch, and loans carry a sync
// identity. Besides creating the tables it ensures every column, so a table that an
// older build created with fewer columns gains the missing ones.

#include "data/databasemanager.h"
#include "data/schema/versionedphase.h"

namespace {

// Brings a database file up to the asset-cost and loan tables by feeding constant arrays of SQL to
// a VersionedPhase, which keeps a version marker under the name below. The arrays are used in a
// fixed order, whole tables, then single columns, then indexes, since each group relies on what
// the one before it left in the file. The first failure ends the run, and its text reaches the
// caller through m_lastError. A new column belongs in two arrays, because a new file takes its
// shape from the CREATE TABLE text and an older one from the column list.
constexpr char kPhase3Marker[] = "phase3_financial_schema_version";

// The texts are matched to the fields of Messages by position alone, in the order read, backup,
// start, record, commit, so two swapped lines would still compile and then report the wrong stage.
// Each text keeps its %1, where the detail of the failure goes.
constexpr VersionedPhase::Messages kPhase3Messages = {
    "Could not read Phase 3 financial schema version: %1",
    "Verified backup is required before the Phase 3 financial schema migration: %1",
    "Could not start Phase 3 financial schema migration: %1",
    "Could not record Phase 3 financial schema version: %1",
    "Could not commit Phase 3 financial schema migration: %1",
};

// Adjacent literals join into one statement, and only the comma after the closing literal
// separates it from the next, so a lost comma would fuse two tables into one string. IF NOT EXISTS
// looks at the name alone: a table that is already there keeps its old shape, whatever is written
// here. Category names are unique without regard to ASCII case, so 'Vehicle' and 'vehicle' cannot
// both be stored. With foreign keys enforced, deleting an asset removes its additional costs, and
// each removed cost takes its payments with it.
constexpr const char* kPhase3Tables[] = {
    "CREATE TABLE IF NOT EXISTS asset_categories ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",

    "CREATE TABLE IF NOT EXISTS asset_additional_costs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "asset_id INTEGER NOT NULL,"
    "expense_date TEXT,"
    "expense_type TEXT DEFAULT 'Improvement',"
    "amount REAL DEFAULT 0,"
    "paid REAL DEFAULT 0,"
    "due_amount REAL DEFAULT 0,"
    "payment_method TEXT,"
    "account_id INTEGER DEFAULT 0,"
    "supplier_id TEXT,"
    "note TEXT,"
    "attachment TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "created_by TEXT,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "FOREIGN KEY(asset_id) REFERENCES assets(id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS asset_additional_cost_payments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "cost_id INTEGER NOT NULL,"
    "pay_date TEXT,"
    "amount REAL DEFAULT 0,"
    "account_id INTEGER DEFAULT 0,"
    "payment_method TEXT,"
    "note TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "FOREIGN KEY(cost_id) REFERENCES asset_additional_costs(id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS loans ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "loan_no TEXT,"
    "loan_type TEXT NOT NULL,"
    "lender_name TEXT NOT NULL,"
    "contact TEXT,"
    "loan_account_no TEXT,"
    "principal REAL DEFAULT 0,"
    "interest_rate REAL DEFAULT 0,"
    "interest_method TEXT DEFAULT 'None',"
    "tenure_months INTEGER DEFAULT 0,"
    "frequency TEXT DEFAULT 'Monthly',"
    "loan_date TEXT,"
    "first_due_date TEXT,"
    "maturity_date TEXT,"
    "deposit_account_id INTEGER DEFAULT 0,"
    "is_old INTEGER DEFAULT 0,"
    "notes TEXT,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "firestore_id TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",

    // No foreign key to loans: deleting a loan leaves its schedule and payments.
    "CREATE TABLE IF NOT EXISTS loan_installments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "loan_id INTEGER NOT NULL,"
    "seq INTEGER,"
    "due_date TEXT,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "firestore_id TEXT,"
    "principal_due REAL DEFAULT 0,"
    "interest_due REAL DEFAULT 0,"
    "principal_paid REAL DEFAULT 0,"
    "interest_paid REAL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS loan_payments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "loan_id INTEGER NOT NULL,"
    "pay_date TEXT,"
    "account_id INTEGER DEFAULT 0,"
    "total_amount REAL DEFAULT 0,"
    "principal_amount REAL DEFAULT 0,"
    "interest_amount REAL DEFAULT 0,"
    "reference TEXT,"
    "note TEXT,"
    "is_opening INTEGER DEFAULT 0,"
    "expense_id INTEGER DEFAULT 0,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "firestore_id TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
};

// Every column but id, in table order. A column added to an existing table cannot have
// a non-constant default or a NOT NULL without one, hence the few definitions that differ
// from the CREATE TABLE statements above.
constexpr VersionedPhase::Column kPhase3Columns[] = {
    {"asset_additional_costs", "asset_id INTEGER NOT NULL DEFAULT 0"},
    {"asset_additional_costs", "expense_date TEXT"},
    {"asset_additional_costs", "expense_type TEXT DEFAULT 'Improvement'"},
    {"asset_additional_costs", "amount REAL DEFAULT 0"},
    {"asset_additional_costs", "paid REAL DEFAULT 0"},
    {"asset_additional_costs", "due_amount REAL DEFAULT 0"},
    {"asset_additional_costs", "payment_method TEXT"},
    {"asset_additional_costs", "account_id INTEGER DEFAULT 0"},
    {"asset_additional_costs", "supplier_id TEXT"},
    {"asset_additional_costs", "note TEXT"},
    {"asset_additional_costs", "attachment TEXT"},
    {"asset_additional_costs", "created_at TEXT"},
    {"asset_additional_costs", "created_by TEXT"},
    {"asset_additional_costs", "branch_id INTEGER NOT NULL DEFAULT 0"},

    {"asset_additional_cost_payments", "cost_id INTEGER NOT NULL DEFAULT 0"},
    {"asset_additional_cost_payments", "pay_date TEXT"},
    {"asset_additional_cost_payments", "amount REAL DEFAULT 0"},
    {"asset_additional_cost_payments", "account_id INTEGER DEFAULT 0"},
    {"asset_additional_cost_payments", "payment_method TEXT"},
    {"asset_additional_cost_payments", "note TEXT"},
    {"asset_additional_cost_payments", "created_at TEXT"},
    {"asset_additional_cost_payments", "branch_id INTEGER NOT NULL DEFAULT 0"},

    {"loans", "loan_no TEXT"},
    {"loans", "loan_type TEXT NOT NULL DEFAULT ''"},
    {"loans", "lender_name TEXT NOT NULL DEFAULT ''"},
    {"loans", "contact TEXT"},
    {"loans", "loan_account_no TEXT"},
    {"loans", "principal REAL DEFAULT 0"},
    {"loans", "interest_rate REAL DEFAULT 0"},
    {"loans", "interest_method TEXT DEFAULT 'None'"},
    {"loans", "tenure_months INTEGER DEFAULT 0"},
    {"loans", "frequency TEXT DEFAULT 'Monthly'"},
    {"loans", "loan_date TEXT"},
    {"loans", "first_due_date TEXT"},
    {"loans", "maturity_date TEXT"},
    {"loans", "deposit_account_id INTEGER DEFAULT 0"},
    {"loans", "is_old INTEGER DEFAULT 0"},
    {"loans", "notes TEXT"},
    {"loans", "branch_id INTEGER NOT NULL DEFAULT 0"},
    {"loans", "firestore_id TEXT"},
    {"loans", "created_at TEXT"},

    {"loan_installments", "loan_id INTEGER NOT NULL DEFAULT 0"},
    {"loan_installments", "seq INTEGER"},
    {"loan_installments", "due_date TEXT"},
    {"loan_installments", "branch_id INTEGER NOT NULL DEFAULT 0"},
    {"loan_installments", "firestore_id TEXT"},
    {"loan_installments", "principal_due REAL DEFAULT 0"},
    {"loan_installments", "interest_due REAL DEFAULT 0"},
    {"loan_installments", "principal_paid REAL DEFAULT 0"},
    {"loan_installments", "interest_paid REAL DEFAULT 0"},

    {"loan_payments", "loan_id INTEGER NOT NULL DEFAULT 0"},
    {"loan_payments", "pay_date TEXT"},
    {"loan_payments", "account_id INTEGER DEFAULT 0"},
    {"loan_payments", "total_amount REAL DEFAULT 0"},
    {"loan_payments", "principal_amount REAL DEFAULT 0"},
    {"loan_payments", "interest_amount REAL DEFAULT 0"},
    {"loan_payments", "reference TEXT"},
    {"loan_payments", "note TEXT"},
    {"loan_payments", "is_opening INTEGER DEFAULT 0"},
    {"loan_payments", "expense_id INTEGER DEFAULT 0"},
    {"loan_payments", "branch_id INTEGER NOT NULL DEFAULT 0"},
    {"loan_payments", "firestore_id TEXT"},
    {"loan_payments", "created_at TEXT"},
};
// The rows add up as 14 for costs, 8 for their payments, 19 for loans, 9 for installments and 13
// for loan payments, which makes 63. A row lost or added by accident stops the build. A column
// written only into a CREATE TABLE statement does not, so that text, the list and this number
// change together.
static_assert(std::size(kPhase3Columns) == 63);

// Five tables get an index on branch_id, and the four child tables also get one on the id of their
// parent row. None of the indexes is unique, so existing rows cannot make them fail by being
// duplicates. An index that already exists under the same name is left alone, so a changed
// definition needs a new name or a DROP first.
constexpr const char* kPhase3Indexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_asset_add_cost_asset ON asset_additional_costs(asset_id)",
    "CREATE INDEX IF NOT EXISTS idx_asset_add_cost_pay ON asset_additional_cost_payments(cost_id)",
    "CREATE INDEX IF NOT EXISTS idx_loan_inst_loan ON loan_installments(loan_id)",
    "CREATE INDEX IF NOT EXISTS idx_loan_pay_loan ON loan_payments(loan_id)",
    "CREATE INDEX IF NOT EXISTS idx_asset_add_cost_branch ON asset_additional_costs(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_asset_add_pay_branch ON asset_additional_cost_payments(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_loan_branch ON loans(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_loan_inst_branch ON loan_installments(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_loan_pay_branch ON loan_payments(branch_id)",
};

} // namespace

// Returns what runOnce returns, and hands it m_lastError to fill. The tables named here include a
// child of assets, which createTables makes, so the core sequence comes before this phase.
bool DatabaseManager::ensurePhase3FinancialSchema()
{
    // The version is written twice, here and as the first argument of runOnce, so a new version of
    // the phase changes both numbers.
    VersionedPhase phase(m_db, kPhase3Marker, 2, kPhase3Messages);
    // A marker of 1 is an earlier version of this phase: it runs again in full. A table
    // or index that cannot be made fails with the driver's text alone.
    return phase.runOnce(2,
                         [&] {
                             // The && chain stops at the first step that fails, so no index is
                             // tried on a table whose columns could not be ensured. The order
                             // matters on older files: a loans table without branch_id passes
                             // through the first step unchanged, gains the column with 0 in its
                             // existing rows in the second, and only then can idx_loan_branch be
                             // built on it.
                             return phase.execAll(kPhase3Tables, "%1")
                                    && phase.ensureColumns(*this, kPhase3Columns,
                                                           "Could not ensure %1.%2; see the database error log.")
                                    && phase.execAll(kPhase3Indexes, "%1");
                         },
                         &m_lastError);
}
