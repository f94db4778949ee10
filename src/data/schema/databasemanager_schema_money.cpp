// Money accounts and their postings, the journal, expenses, fixed assets and the HR
// tables.

#include "data/schema/databasemanager_schema_tables.h"

namespace CoreSchema {
namespace {

// Sets out as constant data the SQLite tables for accounts, postings, the journal, expenses,
// assets and staff, with a second list of columns that existing tables may lack, and hands both
// out through two accessors. The two lists depend on each other: the unique indexes in the first
// read firestore_id, which an older expenses table gets from the second. The CREATE texts of eight
// HR tables do not have that column either. So tables come first, then columns, then those
// indexes, because an index on an absent column fails. Accounts already stored get business_id
// 'default', as a NOT NULL column cannot be added without a default.
constexpr Column kAccountColumns[] = {
    {"is_closed", "INTEGER DEFAULT 0"},
    {"firestore_id", "TEXT"},
    {"business_id", "TEXT NOT NULL DEFAULT 'default'"},
};

// Both columns are missing from the CREATE text of account_transactions and are NULL on postings
// stored earlier. NULL equals nothing in SQL, so a search for postings without a link has to say
// link_of IS NULL. Unlike expenses, this table gets no unique index on firestore_id from the list
// below.
constexpr Column kAccountTransactionColumns[] = {
    {"firestore_id", "TEXT"},
    // The place of the link a posting is, of a part paid into no account (data/money/linkedparts.h).
    {"link_of", "TEXT"},
};

// Each link names the posting it belongs to: several postings may share one reference.
constexpr Column kPaymentLinkColumns[] = {
    {"transaction_id", "INTEGER"},
};

// Both are also in the CREATE text of expenses, with the same types and defaults. An older
// database still depends on this entry: without firestore_id in place, the statement for
// idx_expenses_firestore fails. account_id 0 matches no automatically numbered account, since
// those ids start at 1.
constexpr Column kExpenseColumns[] = {
    {"account_id", "INTEGER DEFAULT 0"},
    {"firestore_id", "TEXT"},
};

// The CREATE text of assets has neither column, so a new database needs this list too. An asset
// bought for 1000 and stored earlier reads 0 in both, which is the same as one with nothing owed
// on it.
constexpr Column kAssetColumns[] = {
    {"due_amount", "REAL DEFAULT 0"},
    {"initial_due", "REAL DEFAULT 0"},
};

// The payroll's and the advances' own steps; their sync ids come with the other HR
// tables' right after.
constexpr Column kPayrollColumns[] = {
    {"payment_account_id", "INTEGER DEFAULT 0"},
    {"payment_method", "TEXT DEFAULT 'Cash'"},
    {"paid_at", "TEXT"},
    {"payment_reference", "TEXT"},
    {"absent_days", "REAL DEFAULT 0"},
    {"absent_deduction", "REAL DEFAULT 0"},
    {"working_days", "REAL DEFAULT 0"},
    // Set when a reversed payment gave the slip's advance recoveries back.
    {"advances_returned_at", "TEXT"},
    // Which payment the slip holds, one of its own each time it is paid: a payment made on
    // another device apart is told from it (paid times can meet to the second).
    {"payment_uid", "TEXT"},
};

// The first four are also in the CREATE text of hr_salary_advances; the three payment columns are
// only here. A default does not look at the rest of the row: an advance of 5000 stored earlier
// gets remaining_amount 0, installment_count 1 and recovered_amount 0. On such a row the 0 left
// comes from the default and is no sign that the 5000 was paid back.
constexpr Column kSalaryAdvanceColumns[] = {
    {"remaining_amount", "REAL DEFAULT 0"},
    {"installment_count", "INTEGER DEFAULT 1"},
    {"installment_amount", "REAL DEFAULT 0"},
    {"recovered_amount", "REAL DEFAULT 0"},
    {"payment_method", "TEXT"},
    {"payment_account_id", "INTEGER DEFAULT 0"},
    {"payment_reference", "TEXT"},
};

// All nine payroll columns are missing from the CREATE text of hr_payroll, which has a text
// payment_account but no payment_account_id; the two are separate fields that a writer has to keep
// in step. transaction_id is NULL on payment links stored before it was added, so those name no
// posting. The order of the sets does not matter, as no added column refers to another table.
constexpr ColumnSet kMoneyColumnSets[] = {
    {"accounts", kAccountColumns},
    {"account_transactions", kAccountTransactionColumns},
    {"expenses", kExpenseColumns},
    {"payment_links", kPaymentLinkColumns},
    {"assets", kAssetColumns},
    {"hr_payroll", kPayrollColumns},
    {"hr_salary_advances", kSalaryAdvanceColumns},
};

// A sync id is unique once set; rows without one yet (NULL or empty) are not compared.
#define ORVANE_FIRESTORE_INDEX(table)                                                        \
    {"idx_" table "_firestore",                                                              \
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_" table "_firestore ON " table "(firestore_id) " \
     "WHERE firestore_id IS NOT NULL AND firestore_id <> ''"}

// The macro takes a string literal, which the compiler joins to the text around it: "expenses"
// gives idx_expenses_firestore. Two rows with a NULL id are accepted, two with 'a1' are not, and
// the index cannot be built while such a pair exists. An upsert on firestore_id has to repeat the
// index's WHERE. With foreign keys enforced, deleting a journal entry deletes its lines, but an
// account with journal lines cannot be deleted. hr_payroll_items goes with its slip;
// hr_salary_history has no foreign key and stays. expense_catalog.title is NOT NULL because UNIQUE
// treats NULLs as different.
constexpr Object kMoneyObjects[] = {
    {"account_types",
     "CREATE TABLE IF NOT EXISTS account_types ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL UNIQUE)"},
    {"accounts",
     "CREATE TABLE IF NOT EXISTS accounts ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL, "
     "account_type TEXT NOT NULL, "
     "sub_type TEXT, "
     "account_number TEXT, "
     "note TEXT, "
     "balance REAL DEFAULT 0, "
     "is_closed INTEGER DEFAULT 0, "
     "added_by TEXT DEFAULT 'Mr Tobrek')"},
    {"account_transactions",
     "CREATE TABLE IF NOT EXISTS account_transactions ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "account_id INTEGER NOT NULL, "
     "transaction_time TEXT DEFAULT (datetime('now','localtime')), "
     "type TEXT, "
     "description TEXT, "
     "payment_method TEXT, "
     "reference TEXT, "
     "note TEXT, "
     "debit REAL DEFAULT 0, "
     "credit REAL DEFAULT 0, "
     "added_by TEXT DEFAULT 'Mr Tobrek')"},
    {"payment_links",
     "CREATE TABLE IF NOT EXISTS payment_links ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "pay_ref TEXT, "
     "invoice_ref TEXT, "
     "amount REAL, "
     "pay_type TEXT, "
     "description TEXT, "
     "account_id INTEGER)"},
    {"journal_entries",
     "CREATE TABLE IF NOT EXISTS journal_entries ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "entry_date TEXT DEFAULT (datetime('now','localtime')), "
     "ref_type TEXT, "
     "ref_no TEXT, "
     "description TEXT, "
     "created_by TEXT DEFAULT 'Mr Tobrek')"},
    {"journal_lines",
     "CREATE TABLE IF NOT EXISTS journal_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "entry_id INTEGER NOT NULL, "
     "account_id INTEGER NOT NULL, "
     "debit REAL DEFAULT 0, "
     "credit REAL DEFAULT 0, "
     "description TEXT, "
     "FOREIGN KEY(entry_id) REFERENCES journal_entries(id) ON DELETE CASCADE, "
     "FOREIGN KEY(account_id) REFERENCES accounts(id))"},

    {"expenses",
     "CREATE TABLE IF NOT EXISTS expenses ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "title TEXT NOT NULL, "
     "category TEXT, "
     "amount REAL DEFAULT 0, "
     "expense_date TEXT, "
     "payment_method TEXT, "
     "notes TEXT, "
     "account_id INTEGER DEFAULT 0, "
     "firestore_id TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    ORVANE_FIRESTORE_INDEX("expenses"),
    // The user's own expense categories and titles; kept on this device only.
    {"expense_catalog",
     "CREATE TABLE IF NOT EXISTS expense_catalog ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "category TEXT NOT NULL, "
     "title TEXT NOT NULL DEFAULT '', "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "UNIQUE(category, title))"},

    {"assets",
     "CREATE TABLE IF NOT EXISTS assets ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "asset_code TEXT UNIQUE NOT NULL, "
     "asset_name TEXT NOT NULL, "
     "category TEXT, "
     "brand TEXT, "
     "model TEXT, "
     "serial_number TEXT, "
     "purchase_date TEXT, "
     "purchase_price REAL DEFAULT 0, "
     "account_id INTEGER DEFAULT 0, "
     "supplier_id TEXT, "
     "location TEXT, "
     "status TEXT DEFAULT 'In Use', "
     "image TEXT, "
     "note TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "created_by TEXT DEFAULT 'Mr Tobrek', "
     "branch_id INTEGER NOT NULL DEFAULT 0)"},
    {"asset_maintenance",
     "CREATE TABLE IF NOT EXISTS asset_maintenance ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "asset_id INTEGER NOT NULL, "
     "date TEXT, "
     "cost REAL DEFAULT 0, "
     "account_id INTEGER DEFAULT 0, "
     "description TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "branch_id INTEGER NOT NULL DEFAULT 0, "
     "FOREIGN KEY(asset_id) REFERENCES assets(id) ON DELETE CASCADE)"},

    {"hr_employees",
     "CREATE TABLE IF NOT EXISTS hr_employees ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "employee_id TEXT UNIQUE NOT NULL, "
     "name TEXT NOT NULL, "
     "phone TEXT, "
     "department TEXT, "
     "designation TEXT, "
     "joining_date TEXT, "
     "salary REAL DEFAULT 0, "
     "status TEXT DEFAULT 'Active', "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_attendance",
     "CREATE TABLE IF NOT EXISTS hr_attendance ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "employee_id TEXT NOT NULL, "
     "employee_name TEXT, "
     "attendance_date TEXT, "
     "check_in TEXT, "
     "check_out TEXT, "
     "status TEXT DEFAULT 'Present', "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_payroll",
     "CREATE TABLE IF NOT EXISTS hr_payroll ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "employee_id TEXT NOT NULL, "
     "employee_name TEXT, "
     "month TEXT, "
     "basic_salary REAL DEFAULT 0, "
     "allowance REAL DEFAULT 0, "
     "deduction REAL DEFAULT 0, "
     "advance REAL DEFAULT 0, "
     "net_salary REAL DEFAULT 0, "
     "payment_status TEXT DEFAULT 'Pending', "
     "payment_account TEXT DEFAULT 'Cash / Bank', "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_salary_components",
     "CREATE TABLE IF NOT EXISTS hr_salary_components ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL, "
     "component_type TEXT NOT NULL DEFAULT 'Allowance', "
     "calculation_type TEXT NOT NULL DEFAULT 'Fixed', "
     "value REAL DEFAULT 0, "
     "scope_type TEXT NOT NULL DEFAULT 'All', "
     "designation TEXT, "
     "employee_id TEXT, "
     "is_active INTEGER DEFAULT 1, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_salary_advances",
     "CREATE TABLE IF NOT EXISTS hr_salary_advances ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "employee_id TEXT NOT NULL, "
     "amount REAL DEFAULT 0, "
     "apply_month TEXT NOT NULL, "
     "status TEXT DEFAULT 'Pending', "
     "note TEXT, "
     "remaining_amount REAL DEFAULT 0, "
     "installment_count INTEGER DEFAULT 1, "
     "installment_amount REAL DEFAULT 0, "
     "recovered_amount REAL DEFAULT 0, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_payroll_items",
     "CREATE TABLE IF NOT EXISTS hr_payroll_items ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "payroll_id INTEGER NOT NULL, "
     "component_id INTEGER DEFAULT 0, "
     "component_name TEXT NOT NULL, "
     "component_type TEXT NOT NULL, "
     "calculation_type TEXT, "
     "value REAL DEFAULT 0, "
     "amount REAL DEFAULT 0, "
     "FOREIGN KEY(payroll_id) REFERENCES hr_payroll(id) ON DELETE CASCADE)"},
    {"hr_salary_history",
     "CREATE TABLE IF NOT EXISTS hr_salary_history ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "employee_id TEXT NOT NULL, "
     "payroll_id INTEGER, "
     "month TEXT NOT NULL, "
     "basic_salary REAL DEFAULT 0, "
     "gross_salary REAL DEFAULT 0, "
     "allowance REAL DEFAULT 0, "
     "deduction REAL DEFAULT 0, "
     "advance REAL DEFAULT 0, "
     "net_salary REAL DEFAULT 0, "
     "payment_status TEXT DEFAULT 'Pending', "
     "payment_method TEXT, "
     "payment_account TEXT, "
     "payment_reference TEXT, "
     "paid_at TEXT, "
     "snapshot_json TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_holidays",
     "CREATE TABLE IF NOT EXISTS hr_holidays ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "holiday_date TEXT UNIQUE NOT NULL, "
     "name TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"hr_leaves",
     "CREATE TABLE IF NOT EXISTS hr_leaves ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "employee_id TEXT NOT NULL, "
     "employee_name TEXT, "
     "from_date TEXT NOT NULL, "
     "to_date TEXT NOT NULL, "
     "reason TEXT, "
     "firestore_id TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"idx_hr_leaves_emp_dates",
     "CREATE INDEX IF NOT EXISTS idx_hr_leaves_emp_dates ON hr_leaves(employee_id, from_date, to_date)"},
    {"idx_hr_salary_components_scope",
     "CREATE INDEX IF NOT EXISTS idx_hr_salary_components_scope "
     "ON hr_salary_components(scope_type, designation, employee_id)"},
    {"idx_hr_salary_advances_emp_month",
     "CREATE INDEX IF NOT EXISTS idx_hr_salary_advances_emp_month "
     "ON hr_salary_advances(employee_id, apply_month, status)"},
    {"idx_hr_salary_history_emp",
     "CREATE INDEX IF NOT EXISTS idx_hr_salary_history_emp ON hr_salary_history(employee_id, month)"},
    ORVANE_FIRESTORE_INDEX("hr_employees"),
    ORVANE_FIRESTORE_INDEX("hr_attendance"),
    ORVANE_FIRESTORE_INDEX("hr_payroll"),
    ORVANE_FIRESTORE_INDEX("hr_salary_components"),
    ORVANE_FIRESTORE_INDEX("hr_salary_advances"),
    ORVANE_FIRESTORE_INDEX("hr_payroll_items"),
    ORVANE_FIRESTORE_INDEX("hr_salary_history"),
    ORVANE_FIRESTORE_INDEX("hr_holidays"),
    ORVANE_FIRESTORE_INDEX("hr_leaves"),
};

#undef ORVANE_FIRESTORE_INDEX

} // namespace

// This list cannot be run straight through on a new database: hr_employees, for one, is created
// without firestore_id, and its index comes later in the same list. The column has to be added
// between the two.
std::span<const Object> moneyObjects()
{
    // The length comes from the array's type, so entries written through the macro are counted
    // like the others.
    return kMoneyObjects;
}

// For expenses, these columns have to be added before the unique index of moneyObjects() is made,
// while the table has to exist before either. The sets name firestore_id for accounts,
// account_transactions and expenses, and for no HR table.
std::span<const ColumnSet> moneyColumns()
{
    // accounts.is_closed, both expenses columns and four of the advances' are in the CREATE texts
    // as well. Columns a table already has must be skipped, since SQLite refuses to add one twice.
    return kMoneyColumnSets;
}

} // namespace CoreSchema
