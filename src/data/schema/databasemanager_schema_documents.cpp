// Trading documents: sales, purchases with their attached files, quotations, sale and
// purchase orders and both kinds of return, each a header and its lines, plus the marks
// of documents that were written from records pulled from the cloud.

#include "data/schema/databasemanager_schema_tables.h"

namespace CoreSchema {
namespace {

// Holds the SQLite schema of the trading documents as constant data: CREATE statements in one
// list, and in the other the columns that tables from an earlier version may lack. Each kind of
// document is a header table and a line table joined by the document's text number. Two accessors
// hand the lists out, and nothing here touches a database. The tables have to exist before the
// columns are added. That step matters for a new database too, because many columns, among them
// every one listed for sales, are missing from the CREATE texts.
constexpr Column kSaleColumns[] = {
    {"advance_applied", "REAL DEFAULT 0"},
    {"due_discount", "REAL DEFAULT 0"},
    // Tax collected with the sale (inside its total): owed on, never the shop's income.
    {"tax", "REAL DEFAULT 0"},
    // What the sale came to as saved or last edited, before its returns: its total and tax
    // are these less what its returns took off. NULL on a sale stored before they were kept.
    {"base_total", "REAL"},
    {"base_tax", "REAL"},
    // The part of each figure that a copy from a device of an older version stated and no
    // record here explains (such a device sends none of its records' sums).
    {"older_copy_paid", "REAL DEFAULT 0"},
    {"older_copy_discount", "REAL DEFAULT 0"},
    {"older_copy_advance", "REAL DEFAULT 0"},
};

// The first five columns are also in the CREATE text of sale_lines; bonus_qty and unit_cost are
// only here. A missing unit_cost carries through SQL arithmetic: a price of 50 less a NULL cost
// gives NULL, not a profit of 50, and SUM leaves the line out. Wrapping it in COALESCE(unit_cost,
// 0) would count the whole price as profit. A line stored earlier reads conversion_rate 1, which
// leaves a quantity multiplied by it unchanged.
constexpr Column kSaleLineColumns[] = {
    {"sale_qty", "REAL DEFAULT 0"},
    {"sale_unit_id", "INTEGER DEFAULT 0"},
    {"conversion_rate", "REAL DEFAULT 1"},
    {"sale_unit_price", "REAL DEFAULT 0"},
    {"sale_unit_short", "TEXT"},
    {"bonus_qty", "REAL DEFAULT 0"},
    // No default on purpose: NULL means "never costed", which is not the same as 0.
    {"unit_cost", "REAL"},
};

// None of these is in the CREATE text of purchases. base_total is the one without a default: a
// purchase of 250 stored earlier reads NULL, where a default of 0 would look like a purchase saved
// at nothing. Code that reads it has to handle NULL apart from 0. The two older_copy columns start
// at 0, so they add nothing to the figures of existing rows.
constexpr Column kPurchaseColumns[] = {
    {"due_discount", "REAL DEFAULT 0"},
    {"created_by", "TEXT DEFAULT ''"},
    {"older_copy_paid", "REAL DEFAULT 0"},
    {"older_copy_discount", "REAL DEFAULT 0"},
    // NULL on a purchase stored before its figures were made from its records.
    {"base_total", "REAL"},
};

// All six are missing from the CREATE text of purchase_lines, so they exist through this list
// alone. A line with qty 24 stored before them reads purchase_qty 0 and conversion_rate 1.
// Multiplying those two gives 0 and not 24, so for such a line qty is the figure to go by.
// purchase_unit_short is NULL there.
constexpr Column kPurchaseLineColumns[] = {
    {"purchase_qty", "REAL DEFAULT 0"},
    {"purchase_unit_id", "INTEGER DEFAULT 0"},
    {"conversion_rate", "REAL DEFAULT 1"},
    {"purchase_unit_cost", "REAL DEFAULT 0"},
    {"purchase_unit_short", "TEXT"},
    {"bonus_qty", "REAL DEFAULT 0"},
};

// The four advance columns are also in the CREATE text of quotations and have to keep the same
// types and defaults in both places; created_by is only here. advance_account_id has no foreign
// key, which lets its default of 0 stand for a quotation without an account.
constexpr Column kQuotationColumns[] = {
    {"created_by", "TEXT DEFAULT ''"},
    {"advance_amount", "REAL DEFAULT 0"},
    {"advance_payment_method", "TEXT"},
    {"advance_account_id", "INTEGER DEFAULT 0"},
    {"advance_reference", "TEXT"},
};

// branch_id is the only one of these missing from the CREATE text of sale_orders. Its default is
// required, not a convenience: SQLite refuses to add a NOT NULL column without a default that is
// not NULL. Orders stored earlier are given branch 0.
constexpr Column kSaleOrderColumns[] = {
    {"advance_amount", "REAL DEFAULT 0"},
    {"advance_payment_method", "TEXT"},
    {"advance_account_id", "INTEGER DEFAULT 0"},
    {"advance_reference", "TEXT"},
    {"branch_id", "INTEGER NOT NULL DEFAULT 0"},
};

// Quotation and sale order lines share their shape and their later columns.
constexpr Column kOrderLineColumns[] = {
    {"serial_no", "TEXT"},
    {"sale_unit_id", "INTEGER DEFAULT 0"},
    {"conversion_rate", "REAL DEFAULT 1"},
    {"sale_unit_short", "TEXT"},
};

// Neither column is in the CREATE text of purchase_order_lines. Unlike the lines of quotations and
// sale orders, these get no unit or conversion rate, so qty is the one ordered quantity they hold
// besides the bonus.
constexpr Column kPurchaseOrderLineColumns[] = {
    {"serial_no", "TEXT"},
    {"bonus_qty", "REAL DEFAULT 0"},
};

// kOrderLineColumns is used twice, so a column added to it reaches quotation_lines and
// sale_order_lines together; one meant for a single table needs an array of its own.
// purchase_orders, purchase_documents and the four return tables have no set. A later column for
// one of them needs a new entry here as well as a change to its CREATE text.
constexpr ColumnSet kDocumentColumnSets[] = {
    {"sales", kSaleColumns},
    {"sale_lines", kSaleLineColumns},
    {"purchases", kPurchaseColumns},
    {"purchase_lines", kPurchaseLineColumns},
    {"quotations", kQuotationColumns},
    {"quotation_lines", kOrderLineColumns},
    {"sale_orders", kSaleOrderColumns},
    {"sale_order_lines", kOrderLineColumns},
    {"purchase_order_lines", kPurchaseOrderLineColumns},
};

// Lines refer to their header by its text number, so sales.sale_id and its like must stay UNIQUE,
// or SQLite cannot use them as parent keys. With foreign keys enforced, deleting a header deletes
// its lines, and changing its number is refused while lines use it. item_id refers to no table, so
// lines outlast their product and keep item_name. Returns, purchase_documents and the import marks
// name their sale or purchase without a foreign key and stay when it is deleted.
// idx_sale_lines_serials takes in 'SN 1' and leaves out NULL or blanks; a query has to repeat its
// condition to use it.
constexpr Object kDocumentObjects[] = {
    {"sales",
     "CREATE TABLE IF NOT EXISTS sales ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "sale_id TEXT UNIQUE NOT NULL, "
     "customer_id TEXT, "
     "customer_name TEXT, "
     "customer_phone TEXT, "
     "sale_date TEXT DEFAULT (datetime('now','localtime')), "
     "subtotal REAL DEFAULT 0, "
     "discount REAL DEFAULT 0, "
     "total REAL DEFAULT 0, "
     "paid REAL DEFAULT 0, "
     "payment_method TEXT DEFAULT 'Cash', "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"idx_sales_date", "CREATE INDEX IF NOT EXISTS idx_sales_date ON sales(sale_date)"},
    {"sale_lines",
     "CREATE TABLE IF NOT EXISTS sale_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "sale_id TEXT NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty REAL NOT NULL, "
     "unit_price REAL DEFAULT 0, "
     "line_total REAL DEFAULT 0, "
     "serial_no TEXT, "
     "warranty_id INTEGER DEFAULT 0, "
     "warranty_label TEXT, "
     "warranty_end TEXT, "
     "sale_qty REAL DEFAULT 0, "
     "sale_unit_id INTEGER DEFAULT 0, "
     "conversion_rate REAL DEFAULT 1, "
     "sale_unit_price REAL DEFAULT 0, "
     "sale_unit_short TEXT, "
     "FOREIGN KEY(sale_id) REFERENCES sales(sale_id) ON DELETE CASCADE)"},
    {"idx_sale_lines_sale", "CREATE INDEX IF NOT EXISTS idx_sale_lines_sale ON sale_lines(sale_id)"},
    // The lines that name serial units (normally few of all): a unit's status is made from
    // the sales naming it. The condition is written exactly as the reads write it.
    {"idx_sale_lines_serials", "CREATE INDEX IF NOT EXISTS idx_sale_lines_serials ON sale_lines(item_id) "
                               "WHERE REPLACE(COALESCE(serial_no,''),' ','') <> ''"},
    {"synced_sale_imports", "CREATE TABLE IF NOT EXISTS synced_sale_imports (sale_id TEXT PRIMARY KEY)"},

    {"purchases",
     "CREATE TABLE IF NOT EXISTS purchases ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "purchase_id TEXT UNIQUE NOT NULL, "
     "supplier_id TEXT, "
     "supplier_name TEXT, "
     "supplier_phone TEXT, "
     "purchase_date TEXT DEFAULT (datetime('now','localtime')), "
     "invoice_no TEXT, "
     "subtotal REAL DEFAULT 0, "
     "discount REAL DEFAULT 0, "
     "total REAL DEFAULT 0, "
     "paid REAL DEFAULT 0, "
     "payment_method TEXT DEFAULT 'Cash', "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"idx_purchases_date", "CREATE INDEX IF NOT EXISTS idx_purchases_date ON purchases(purchase_date)"},
    {"purchase_lines",
     "CREATE TABLE IF NOT EXISTS purchase_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "purchase_id TEXT NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty REAL NOT NULL, "
     "unit_cost REAL DEFAULT 0, "
     "line_total REAL DEFAULT 0, "
     "serial_no TEXT, "
     "FOREIGN KEY(purchase_id) REFERENCES purchases(purchase_id) ON DELETE CASCADE)"},
    {"idx_purchase_lines_pid", "CREATE INDEX IF NOT EXISTS idx_purchase_lines_pid ON purchase_lines(purchase_id)"},
    {"synced_purchase_imports",
     "CREATE TABLE IF NOT EXISTS synced_purchase_imports (purchase_id TEXT PRIMARY KEY)"},
    {"purchase_documents",
     "CREATE TABLE IF NOT EXISTS purchase_documents ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "purchase_id TEXT NOT NULL, "
     "file_name TEXT NOT NULL, "
     "stored_name TEXT NOT NULL, "
     "size INTEGER DEFAULT 0, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"idx_purchase_docs_pid", "CREATE INDEX IF NOT EXISTS idx_purchase_docs_pid ON purchase_documents(purchase_id)"},

    {"quotations",
     "CREATE TABLE IF NOT EXISTS quotations ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "quotation_id TEXT UNIQUE NOT NULL, "
     "customer_id TEXT, "
     "customer_name TEXT, "
     "customer_phone TEXT, "
     "quotation_date TEXT DEFAULT (datetime('now','localtime')), "
     "valid_until TEXT, "
     "subtotal REAL DEFAULT 0, "
     "discount REAL DEFAULT 0, "
     "total REAL DEFAULT 0, "
     "advance_amount REAL DEFAULT 0, "
     "advance_payment_method TEXT, "
     "advance_account_id INTEGER DEFAULT 0, "
     "advance_reference TEXT, "
     "status TEXT DEFAULT 'Draft', "
     "converted_to TEXT, "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "updated_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"quotation_lines",
     "CREATE TABLE IF NOT EXISTS quotation_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "quotation_id TEXT NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty REAL NOT NULL, "
     "unit_price REAL DEFAULT 0, "
     "line_total REAL DEFAULT 0, "
     "FOREIGN KEY(quotation_id) REFERENCES quotations(quotation_id) ON DELETE CASCADE)"},
    {"idx_quotation_lines_qid", "CREATE INDEX IF NOT EXISTS idx_quotation_lines_qid ON quotation_lines(quotation_id)"},

    {"sale_orders",
     "CREATE TABLE IF NOT EXISTS sale_orders ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "order_id TEXT UNIQUE NOT NULL, "
     "customer_id TEXT, "
     "customer_name TEXT, "
     "customer_phone TEXT, "
     "order_date TEXT DEFAULT (datetime('now','localtime')), "
     "delivery_date TEXT, "
     "subtotal REAL DEFAULT 0, "
     "discount REAL DEFAULT 0, "
     "total REAL DEFAULT 0, "
     "advance_amount REAL DEFAULT 0, "
     "advance_payment_method TEXT, "
     "advance_account_id INTEGER DEFAULT 0, "
     "advance_reference TEXT, "
     "status TEXT DEFAULT 'Draft', "
     "source_quotation TEXT, "
     "converted_sale TEXT, "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "updated_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"sale_order_lines",
     "CREATE TABLE IF NOT EXISTS sale_order_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "order_id TEXT NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty REAL NOT NULL, "
     "unit_price REAL DEFAULT 0, "
     "line_total REAL DEFAULT 0, "
     "FOREIGN KEY(order_id) REFERENCES sale_orders(order_id) ON DELETE CASCADE)"},
    {"idx_sale_order_lines_oid", "CREATE INDEX IF NOT EXISTS idx_sale_order_lines_oid ON sale_order_lines(order_id)"},

    {"purchase_orders",
     "CREATE TABLE IF NOT EXISTS purchase_orders ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "order_id TEXT UNIQUE NOT NULL, "
     "supplier_id TEXT, "
     "supplier_name TEXT, "
     "supplier_phone TEXT, "
     "order_date TEXT DEFAULT (datetime('now','localtime')), "
     "expected_date TEXT, "
     "subtotal REAL DEFAULT 0, "
     "discount REAL DEFAULT 0, "
     "total REAL DEFAULT 0, "
     "status TEXT DEFAULT 'Draft', "
     "converted_purchase TEXT, "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "updated_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"purchase_order_lines",
     "CREATE TABLE IF NOT EXISTS purchase_order_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "order_id TEXT NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty REAL NOT NULL, "
     "unit_cost REAL DEFAULT 0, "
     "line_total REAL DEFAULT 0, "
     "FOREIGN KEY(order_id) REFERENCES purchase_orders(order_id) ON DELETE CASCADE)"},
    {"idx_po_lines_oid", "CREATE INDEX IF NOT EXISTS idx_po_lines_oid ON purchase_order_lines(order_id)"},

    {"sale_returns",
     "CREATE TABLE IF NOT EXISTS sale_returns ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "return_invoice TEXT UNIQUE NOT NULL, "
     "sale_invoice TEXT NOT NULL, "
     "customer_id TEXT, "
     "customer_name TEXT, "
     "customer_phone TEXT, "
     "return_date TEXT, "
     "reason TEXT, "
     "refund_method TEXT DEFAULT 'Cash', "
     "refund_amount REAL DEFAULT 0, "
     "total_amount REAL DEFAULT 0, "
     "store_credit REAL DEFAULT 0, "
     "due_adjust REAL DEFAULT 0, "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"sale_return_items",
     "CREATE TABLE IF NOT EXISTS sale_return_items ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "return_invoice TEXT NOT NULL, "
     "item_id INTEGER, "
     "item_name TEXT, "
     "serial_no TEXT, "
     "qty REAL DEFAULT 1, "
     "unit_price REAL DEFAULT 0, "
     "return_amount REAL DEFAULT 0, "
     "reason TEXT, "
     "FOREIGN KEY(return_invoice) REFERENCES sale_returns(return_invoice) ON DELETE CASCADE)"},
    {"idx_sr_sale", "CREATE INDEX IF NOT EXISTS idx_sr_sale ON sale_returns(sale_invoice)"},
    {"idx_sri_ret", "CREATE INDEX IF NOT EXISTS idx_sri_ret ON sale_return_items(return_invoice)"},

    {"purchase_returns",
     "CREATE TABLE IF NOT EXISTS purchase_returns ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "return_invoice TEXT UNIQUE NOT NULL, "
     "purchase_invoice TEXT NOT NULL, "
     "supplier_id TEXT, "
     "supplier_name TEXT, "
     "supplier_phone TEXT, "
     "return_date TEXT, "
     "reason TEXT, "
     "refund_amount REAL DEFAULT 0, "
     "total_amount REAL DEFAULT 0, "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"purchase_return_items",
     "CREATE TABLE IF NOT EXISTS purchase_return_items ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "return_invoice TEXT NOT NULL, "
     "item_id INTEGER, "
     "item_name TEXT, "
     "serial_no TEXT, "
     "qty REAL DEFAULT 1, "
     "unit_cost REAL DEFAULT 0, "
     "return_amount REAL DEFAULT 0, "
     "reason TEXT, "
     "FOREIGN KEY(return_invoice) REFERENCES purchase_returns(return_invoice) ON DELETE CASCADE)"},
    {"idx_pr_po", "CREATE INDEX IF NOT EXISTS idx_pr_po ON purchase_returns(purchase_invoice)"},
    {"idx_pri_ret", "CREATE INDEX IF NOT EXISTS idx_pri_ret ON purchase_return_items(return_invoice)"},
};

} // namespace

// Run in the given order, the list puts every table before its indexes. Changing the text of an
// index here has no effect on a database that already has the name; it takes a new name or a DROP
// INDEX first.
std::span<const Object> documentObjects()
{
    // The view refers to the array itself, which lives as long as the program, so callers may keep
    // it.
    return kDocumentObjects;
}

// These sets can be applied before or after the indexes of documentObjects(), as no index there
// uses a column from them. The tables themselves have to exist first.
std::span<const ColumnSet> documentColumns()
{
    // The advance columns of quotations and sale_orders are in both lists, so on a new database a
    // caller meets columns that are already there and has to skip them: SQLite reports a repeated
    // ADD COLUMN as an error.
    return kDocumentColumnSets;
}

} // namespace CoreSchema
