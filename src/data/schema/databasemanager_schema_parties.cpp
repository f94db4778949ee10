// Customers, suppliers, due payments and the repair side: devices, technicians, job
// sheets and RMA cases.

#include "data/schema/databasemanager_schema_tables.h"

#include <QByteArray>

namespace CoreSchema {
namespace {

// Apart from their presence here, these columns appear nowhere in the customers CREATE below, so a
// new file depends on this list for them just as an old one does. The constant defaults matter:
// SQLite then reads 0 for the three amounts in rows that already exist, while opening_balance_date
// and photo read as NULL there.
constexpr Column kCustomerColumns[] = {
    {"opening_balance", "REAL DEFAULT 0"},
    {"opening_balance_paid", "REAL DEFAULT 0"},
    {"opening_balance_advance_applied", "REAL DEFAULT 0"},
    {"opening_balance_date", "TEXT"},
    {"photo", "BLOB"},
};

// updated_at comes back without its default: ALTER TABLE cannot add a column whose
// default is not a constant, so older rows keep NULL there.
constexpr Column kSupplierColumns[] = {
    {"updated_at", "TEXT"},
    {"opening_balance", "REAL DEFAULT 0"},
    {"opening_balance_paid", "REAL DEFAULT 0"},
    {"opening_balance_date", "TEXT"},
};

// The job sheet's own step; due_discount, created_by and invoice_settings_json are added
// with the other document tables.
constexpr Column kJobsheetColumns[] = {
    {"diagnosis", "TEXT"},
    {"technician_name", "TEXT"},
    {"repair_type", "TEXT DEFAULT 'Non-Warranty'"},
    {"sale_invoice", "TEXT"},
    {"sale_serial", "TEXT"},
    {"product_name", "TEXT"},
    {"warranty_status", "TEXT"},
    {"paid_amount", "REAL DEFAULT 0"},
    {"payment_method", "TEXT"},
    {"account_id", "INTEGER DEFAULT 0"},
    {"qc_status", "TEXT DEFAULT 'Pending'"},
    {"qc_notes", "TEXT"},
    {"parts_json", "TEXT"},
    {"photo_path", "TEXT"},
};

// Early versions created rma_records with only a few of these; every one of them is
// therefore both in the CREATE and in the migration list.
constexpr Column kRmaColumns[] = {
    {"rma_no", "TEXT"},
    {"rma_date", "TEXT"},
    {"old_serial", "TEXT"},
    {"new_serial", "TEXT"},
    {"item_id", "INTEGER"},
    {"item_name", "TEXT"},
    {"brand", "TEXT"},
    {"model", "TEXT"},
    {"sku", "TEXT"},
    {"customer", "TEXT"},
    {"customer_phone", "TEXT"},
    {"sale_id", "TEXT"},
    {"sale_date", "TEXT"},
    {"warranty_until", "TEXT"},
    {"purchase_price", "REAL DEFAULT 0"},
    {"selling_price", "REAL DEFAULT 0"},
    {"reason_category", "TEXT"},
    {"reason", "TEXT"},
    {"customer_status", "TEXT DEFAULT 'Pending'"},
    {"status", "TEXT"},
    {"supplier_id", "TEXT"},
    {"supplier_name", "TEXT"},
    {"supplier_phone", "TEXT"},
    {"purchase_id", "TEXT"},
    {"purchase_invoice", "TEXT"},
    {"purchase_date", "TEXT"},
    {"supplier_warranty_until", "TEXT"},
    {"supplier_rma_no", "TEXT"},
    {"sent_date", "TEXT"},
    {"sent_by", "TEXT"},
    {"courier", "TEXT"},
    {"tracking_no", "TEXT"},
    {"expected_return_date", "TEXT"},
    {"supplier_status", "TEXT DEFAULT 'Not Sent'"},
    {"supplier_decision", "TEXT DEFAULT 'Pending'"},
    {"supplier_remarks", "TEXT"},
    {"received_date", "TEXT"},
    {"received_by", "TEXT"},
    {"received_condition", "TEXT"},
    {"replacement_serial", "TEXT"},
    {"supplier_invoice_no", "TEXT"},
    {"credit_note_no", "TEXT"},
    {"customer_replacement_date", "TEXT"},
    {"delivered_by", "TEXT"},
    {"customer_received_by", "TEXT"},
    {"completed_date", "TEXT"},
    {"remarks", "TEXT"},
};

// A column list takes effect only through its entry here, and the name must match the table's name
// in partyObjects(). For jobsheets, diagnosis is in both the CREATE and the list, but the other
// columns, such as technician_name and qc_status, come from the list alone. Dropping an entry
// would therefore leave new files short of columns too, except for rma_records, whose CREATE is
// built from the same list.
constexpr ColumnSet kPartyColumnSets[] = {
    {"customers", kCustomerColumns},
    {"suppliers", kSupplierColumns},
    {"jobsheets", kJobsheetColumns},
    {"rma_records", kRmaColumns},
};

// Builds the CREATE statement from kRmaColumns, so a column added to that list reaches new files
// and the migration list together and the two cannot drift apart. The text runs "id INTEGER
// PRIMARY KEY AUTOINCREMENT, rma_no TEXT, rma_date TEXT", and so on through "remarks TEXT", then
// created_at; the columns of a new table follow the list's order.
QByteArray rmaCreateSql()
{
    // The opening text ends without a comma because each column that follows brings its own in
    // front.
    QByteArray sql = "CREATE TABLE IF NOT EXISTS rma_records ("
                     "id INTEGER PRIMARY KEY AUTOINCREMENT";
    // A definition has to be valid both here and in ALTER TABLE ADD COLUMN. UNIQUE or a default
    // computed by an expression would pass in this CREATE, yet SQLite refuses either when adding a
    // column.
    for (const Column& c : kRmaColumns)
        sql += QByteArray(", ") + c.name + ' ' + c.definition;
    // created_at stays out of kRmaColumns because its default is an expression, which ALTER TABLE
    // would reject. The last three parentheses close datetime, the DEFAULT expression and the
    // table's column list, in that order.
    sql += ", created_at TEXT DEFAULT (datetime('now','localtime')))";
    return sql;
}

} // namespace

// Lists the tables and indexes in the order they are to be made: an index must follow its table,
// since CREATE INDEX fails when the table is absent. IF NOT EXISTS leaves an existing table as it
// is, so a column added only to a CREATE never reaches older files; it needs an entry in the
// column lists as well.
std::span<const Object> partyObjects()
{
    // The rma_records entry below keeps only a pointer into this text, so the QByteArray must be
    // static, initialised before the array and never modified. A plain local would be destroyed on
    // return and leave that pointer dangling.
    static const QByteArray rmaSql = rmaCreateSql();
    // Foreign keys to customers use the text customer_id, which must stay UNIQUE for SQLite to
    // accept it as a parent key. With enforcement on, deleting a customer also deletes their
    // customer_product_prices rows, but is refused while a device or job sheet names them.
    // partner_due_payments declares no foreign key, so the database does not check partner_id. Its
    // index lets a query for one partner read the payments by date, then id, without a sort.
    static const Object objects[] = {
        {"customers",
         "CREATE TABLE IF NOT EXISTS customers ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "customer_id TEXT UNIQUE NOT NULL, "
         "name TEXT NOT NULL, "
         "phone TEXT NOT NULL, "
         "email TEXT, "
         "address TEXT, "
         "customer_type TEXT DEFAULT 'Retail Customer', "
         "notes TEXT, "
         "created_at TEXT DEFAULT (datetime('now','localtime')), "
         "updated_at TEXT DEFAULT (datetime('now','localtime')))"},
        {"idx_customers_phone", "CREATE INDEX IF NOT EXISTS idx_customers_phone ON customers(phone)"},
        {"idx_customers_name", "CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(name)"},

        {"customer_product_prices",
         "CREATE TABLE IF NOT EXISTS customer_product_prices ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "customer_id TEXT NOT NULL, "
         "item_id INTEGER NOT NULL, "
         "price REAL NOT NULL DEFAULT 0, "
         "notes TEXT, "
         "created_at TEXT DEFAULT (datetime('now','localtime')), "
         "updated_at TEXT DEFAULT (datetime('now','localtime')), "
         "UNIQUE(customer_id, item_id), "
         "FOREIGN KEY(customer_id) REFERENCES customers(customer_id) ON DELETE CASCADE, "
         "FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE)"},
        {"idx_cpp_customer", "CREATE INDEX IF NOT EXISTS idx_cpp_customer ON customer_product_prices(customer_id)"},
        {"idx_cpp_item", "CREATE INDEX IF NOT EXISTS idx_cpp_item ON customer_product_prices(item_id)"},

        {"suppliers",
         "CREATE TABLE IF NOT EXISTS suppliers ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "supplier_id TEXT UNIQUE NOT NULL, "
         "name TEXT NOT NULL, "
         "phone TEXT, "
         "email TEXT, "
         "address TEXT, "
         "contact_person TEXT, "
         "notes TEXT, "
         "is_active INTEGER DEFAULT 1, "
         "created_at TEXT DEFAULT (datetime('now','localtime')), "
         "updated_at TEXT DEFAULT (datetime('now','localtime')))"},

        {"partner_due_payments",
         "CREATE TABLE IF NOT EXISTS partner_due_payments ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "partner_type TEXT NOT NULL, "
         "partner_id TEXT NOT NULL, "
         "amount REAL NOT NULL DEFAULT 0, "
         "discount REAL NOT NULL DEFAULT 0, "
         "opening_applied REAL NOT NULL DEFAULT 0, "
         "payment_date TEXT NOT NULL, "
         "payment_method TEXT NOT NULL DEFAULT 'Cash', "
         "reference TEXT)"},
        {"idx_partner_due_payments_partner",
         "CREATE INDEX IF NOT EXISTS idx_partner_due_payments_partner "
         "ON partner_due_payments(partner_type, partner_id, payment_date, id)"},

        // password_pattern is the screen-lock code noted at intake; it keeps the stored
        // format here, its protection belongs to the secrets protector.
        {"devices",
         "CREATE TABLE IF NOT EXISTS devices ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "device_id TEXT UNIQUE NOT NULL, "
         "customer_id TEXT NOT NULL, "
         "category TEXT, "
         "brand TEXT, "
         "model TEXT, "
         "serial_number TEXT, "
         "imei TEXT, "
         "password_pattern TEXT, "
         "accessories TEXT, "
         "physical_condition TEXT, "
         "notes TEXT, "
         "created_at TEXT DEFAULT (datetime('now','localtime')), "
         "FOREIGN KEY(customer_id) REFERENCES customers(customer_id))"},

        {"technicians",
         "CREATE TABLE IF NOT EXISTS technicians ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "employee_id TEXT UNIQUE NOT NULL, "
         "name TEXT NOT NULL, "
         "mobile TEXT, "
         "skill TEXT, "
         "salary REAL DEFAULT 0, "
         "joining_date TEXT, "
         "is_active INTEGER DEFAULT 1, "
         "created_at TEXT DEFAULT (datetime('now','localtime')))"},

        // Employee numbers that stay taken whoever holds them now, and the largest number of
        // each record series whose record was deleted outright: neither is drawn again.
        {"hr_used_employee_ids", "CREATE TABLE IF NOT EXISTS hr_used_employee_ids (employee_id TEXT PRIMARY KEY)"},
        {"retired_record_numbers",
         "CREATE TABLE IF NOT EXISTS retired_record_numbers (series TEXT PRIMARY KEY, largest INTEGER NOT NULL)"},

        {"jobsheets",
         "CREATE TABLE IF NOT EXISTS jobsheets ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "job_id TEXT UNIQUE NOT NULL, "
         "customer_id TEXT NOT NULL, "
         "device_id TEXT, "
         "problem TEXT, "
         "diagnosis TEXT, "
         "technician_id TEXT, "
         "priority TEXT DEFAULT 'Medium', "
         "status TEXT DEFAULT 'Received', "
         "estimated_cost REAL DEFAULT 0, "
         "advance REAL DEFAULT 0, "
         "delivery_date TEXT, "
         "job_date TEXT DEFAULT (datetime('now','localtime')), "
         "notes TEXT, "
         "created_at TEXT DEFAULT (datetime('now','localtime')), "
         "updated_at TEXT DEFAULT (datetime('now','localtime')), "
         "FOREIGN KEY(customer_id) REFERENCES customers(customer_id))"},

        {"rma_records", rmaSql.constData()},
    };
    // The span copies nothing; it refers to the static array, so callers may keep it after the
    // call, and its length follows the number of entries.
    return objects;
}

// The companion to partyObjects(): these columns can be added only once the tables exist, because
// ALTER TABLE fails on a missing table.
std::span<const ColumnSet> partyColumns()
{
    return kPartyColumnSets;
}

} // namespace CoreSchema
