// Phase 6 of the branch schema: per-branch opening balances of customers and suppliers,
// registered warranties of sold serials, the supplier track and history of RMA cases,
// and a branch column on the repair, warranty and quotation tables. The balance tables
// start empty; rows whose branch column is new keep branch 0.

#include "data/databasemanager.h"
#include "data/documents/numbermarks.h"
#include "data/schema/versionedphase.h"

namespace {

// Adds the branch tables for balances, warranties and RMA cases, together with the branch columns
// of older document tables, as one versioned run. The method hands the arrays below to a
// VersionedPhase in the order tables, branch columns, other columns, indexes, and the first
// failure ends the run with its text in m_lastError. Preparing the number marks comes last and has
// no say in the result. Several of the altered tables, such as jobsheets and quotations, are made
// by createTables, so that sequence has to come first.
constexpr char kPhase6Marker[] = "phase6_branch_schema_version";

constexpr VersionedPhase::Messages kPhase6Messages = {
    "Could not read Phase 6 schema version: %1",
    "Verified backup is required before the Phase 6 branch schema migration: %1",
    "Could not start Phase 6 branch schema migration: %1",
    "Could not record Phase 6 schema version: %1",
    "Could not commit Phase 6 branch schema migration: %1",
};

// The balance tables hold one row per party and branch, and branch_id has no default there, so an
// insert must name its branch. A serial can be registered once in each branch, but NULL serials do
// not collide, so a branch can hold several registrations without one. An RMA case has at most one
// supplier return, because rma_id is unique there, while its history takes any number of rows.
constexpr const char* kPhase6Tables[] = {
    "CREATE TABLE IF NOT EXISTS customer_branch_balances ("
    "customer_id TEXT NOT NULL,"
    "branch_id INTEGER NOT NULL,"
    "opening_balance REAL NOT NULL DEFAULT 0,"
    "opening_balance_paid REAL NOT NULL DEFAULT 0,"
    "advance_applied REAL NOT NULL DEFAULT 0,"
    "opening_balance_date TEXT,"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "PRIMARY KEY(customer_id, branch_id))",

    "CREATE TABLE IF NOT EXISTS supplier_branch_balances ("
    "supplier_id TEXT NOT NULL,"
    "branch_id INTEGER NOT NULL,"
    "opening_balance REAL NOT NULL DEFAULT 0,"
    "opening_balance_paid REAL NOT NULL DEFAULT 0,"
    "opening_balance_date TEXT,"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "PRIMARY KEY(supplier_id, branch_id))",

    // No default branch: a registration always names the branch that sold the serial.
    "CREATE TABLE IF NOT EXISTS warranty_registrations ("
    "warranty_registration_id TEXT PRIMARY KEY,"
    "sale_id TEXT NOT NULL,"
    "branch_id INTEGER NOT NULL,"
    "customer_id TEXT,"
    "serial_no TEXT,"
    "item_id INTEGER DEFAULT 0,"
    "start_date TEXT,"
    "end_date TEXT,"
    "status TEXT DEFAULT 'Active',"
    "claim_count INTEGER NOT NULL DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(branch_id, serial_no))",

    "CREATE TABLE IF NOT EXISTS rma_supplier_returns ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "rma_id INTEGER UNIQUE NOT NULL,"
    "supplier_id TEXT,"
    "supplier_name TEXT,"
    "supplier_phone TEXT,"
    "purchase_id TEXT,"
    "purchase_invoice TEXT,"
    "purchase_date TEXT,"
    "purchase_price REAL DEFAULT 0,"
    "supplier_warranty_until TEXT,"
    "supplier_rma_no TEXT,"
    "sent_date TEXT,"
    "sent_by TEXT,"
    "courier TEXT,"
    "tracking_no TEXT,"
    "expected_return_date TEXT,"
    "actual_return_date TEXT,"
    "supplier_status TEXT DEFAULT 'Not Sent',"
    "decision TEXT DEFAULT 'Pending',"
    "remarks TEXT,"
    "received_date TEXT,"
    "received_by TEXT,"
    "received_condition TEXT,"
    "replacement_serial TEXT,"
    "supplier_invoice_no TEXT,"
    "credit_note_no TEXT,"
    "received_back_at TEXT,"
    "status TEXT DEFAULT 'Sent',"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",

    "CREATE TABLE IF NOT EXISTS rma_histories ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "rma_id INTEGER NOT NULL,"
    "status TEXT,"
    "description TEXT,"
    "user_name TEXT,"
    "action TEXT,"
    "detail TEXT,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
};

// The two RMA tables created above already have the column on a new file and are listed for files
// where they existed without it. warranty_registrations and the balance tables are left out: their
// branch is mandatory, and a column filled with 0 would not name one.
constexpr const char* kPhase6BranchTables[] = {
    "jobsheets", "rma_records", "rma_supplier_returns", "rma_histories",
    "warranties", "quotations", "quotation_lines",
};

// rma_records has receive_back_at while the supplier track has received_back_at; both
// names are in use by the RMA pages.
constexpr VersionedPhase::Column kPhase6AdditiveColumns[] = {
    {"rma_records", "status TEXT DEFAULT 'Pending'"},
    {"rma_records", "receive_back_at TEXT"},
    {"rma_records", "return_type TEXT"},
    {"rma_records", "original_invoice_id TEXT"},
    {"rma_supplier_returns", "status TEXT DEFAULT 'Sent'"},
    {"rma_supplier_returns", "received_back_at TEXT"},
    {"warranties", "start_date TEXT"},
    {"warranties", "end_date TEXT"},
    {"warranties", "claim_status TEXT DEFAULT 'Active'"},
};

// The first seven statements match the seven branch tables one for one and are written out by
// hand, so a table added to that list needs its index added here too. The quotation key lets the
// same number exist in branch 1 and in branch 2 but not twice in branch 1. Rows on branch 0 are
// outside it, so duplicates among them do not stop the phase, whereas duplicates within a real
// branch do.
constexpr const char* kPhase6Indexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_jobsheets_branch ON jobsheets(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_rma_records_branch ON rma_records(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_rma_supplier_returns_branch ON rma_supplier_returns(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_rma_histories_branch ON rma_histories(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_warranties_branch ON warranties(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_quotations_branch ON quotations(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_quotation_lines_branch ON quotation_lines(branch_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_quotation_number_branch ON quotations(quotation_id, branch_id) "
    "WHERE branch_id > 0",
    "CREATE INDEX IF NOT EXISTS idx_customer_branch_balances_customer "
    "ON customer_branch_balances(customer_id, branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_supplier_branch_balances_supplier "
    "ON supplier_branch_balances(supplier_id, branch_id)",
};

} // namespace

// Returns the result of runOnce, which receives m_lastError for the failure text. The lambda
// captures by reference and uses the phase object that is running it.
bool DatabaseManager::ensurePhase6BranchSchema()
{
    VersionedPhase phase(m_db, kPhase6Marker, 1, kPhase6Messages);
    // The balance and RMA tables fail with the driver's text alone.
    return phase.runOnce(1,
                         [&] {
                             // Columns come before indexes because an older jobsheets table has no
                             // branch_id to index until the second step has added it. The last
                             // term is a comma expression: whatever prepare returns is dropped and
                             // the value is true, so trouble with the number marks does not fail
                             // the phase. It is reached only when every step before it has
                             // succeeded.
                             return phase.execAll(kPhase6Tables, "%1")
                                    && phase.ensureBranchColumns(*this, kPhase6BranchTables,
                                                                 VersionedPhase::kColumnFailure)
                                    && phase.ensureColumns(*this, kPhase6AdditiveColumns,
                                                           VersionedPhase::kColumnFailure)
                                    && phase.execAll(kPhase6Indexes, "Could not create Phase 6 branch index: %1")
                                    // The return tables are new here on a new file: their
                                    // numbers get their marks now, not at the next open.
                                    && (NumberMarks::prepare(m_db), true);
                         },
                         &m_lastError);
}
