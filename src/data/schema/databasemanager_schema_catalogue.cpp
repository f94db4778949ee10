// Catalogue masters, items with their serials, models and warehouse stock, the stock
// history, the adjustment and transfer documents, and the manufacturing recipes products
// are linked to.

#include "data/schema/databasemanager_schema_tables.h"

namespace CoreSchema {
namespace {

// Describes the catalogue and stock part of an SQLite schema as constant data and runs none of it.
// One list holds full CREATE statements, the other groups by table the columns an older database
// may lack. Both are needed: CREATE TABLE IF NOT EXISTS leaves a table that is already there as it
// is, so a column written only into that text does not reach an existing database. The pieces join
// up in the two accessors at the end, which hand the lists out as read-only views. A caller needs
// the tables in place before their columns and indexes can be added.
constexpr Column kCategoryColumns[] = {
    {"parent_id", "INTEGER DEFAULT 0"},
    {"sort_order", "INTEGER DEFAULT 0"},
    {"active", "INTEGER DEFAULT 1"},
};

// image_path and supplier_id also stand in the CREATE text of items; the other nine stand only
// here, so a new database needs this list as much as an old one. SQLite gives rows that are
// already stored the default of an added column: an older item reads secondary_unit_id 0 and
// conversion_rate 0. That 0 cannot be a rate taken from the conversion tables, which both check
// rate > 0, so code that divides by it has to test for it first. is_available starts at 1, which
// leaves older items available, and is a different flag from is_active. kitchen_station has no
// default and reads NULL.
constexpr Column kItemColumns[] = {
    {"image_path", "TEXT"},
    {"supplier_id", "TEXT DEFAULT ''"},
    {"secondary_unit_id", "INTEGER DEFAULT 0"},
    {"conversion_rate", "REAL DEFAULT 0"},
    {"unit_conversion_id", "INTEGER DEFAULT 0"},
    {"cooking_time_min", "INTEGER DEFAULT 0"},
    {"kitchen_station", "TEXT"},
    {"is_veg", "INTEGER DEFAULT 0"},
    {"is_available", "INTEGER DEFAULT 1"},
    {"food_cost", "REAL DEFAULT 0"},
    {"vat_percent", "REAL DEFAULT 0"},
};

// Columns the manufacturing module added to recipes after their first version.
constexpr Column kRecipeColumns[] = {
    {"finished_product_name", "TEXT"},
    {"expected_output", "REAL DEFAULT 0"},
    {"estimated_cost", "REAL DEFAULT 0"},
    {"recipe_description", "TEXT"},
    {"labour_cost", "REAL DEFAULT 0"},
    {"other_cost", "REAL DEFAULT 0"},
    {"allocation_method", "TEXT DEFAULT 'percentage'"},
};

// What the branch transfer screens and the transfers' sync read and write beyond the first
// version of the transfer documents.
constexpr Column kTransferColumns[] = {
    {"updated_at", "TEXT"},
    {"from_branch_id", "INTEGER DEFAULT 0"},
    {"to_branch_id", "INTEGER DEFAULT 0"},
    {"transfer_type", "TEXT DEFAULT 'Warehouse'"},
    {"approved_by", "TEXT"},
    {"dispatched_at", "TEXT"},
    {"received_at", "TEXT"},
};

// These eight columns are repeated in the CREATE text of stock_transfer_lines with the same types
// and defaults; a change to one place has to be made in the other, or new and upgraded databases
// would differ. A line of qty 10 stored before they were added reads received_qty 0, damaged_qty 0
// and shortage_qty 0, so the three do not add up to its qty. No constraint ties them to qty
// either: whoever writes a receipt has to keep 8 received, 1 damaged and 1 short in step with the
// 10 sent. The variant columns carry no foreign key, and variant_id 0 is the default.
constexpr Column kTransferLineColumns[] = {
    {"unit_cost", "REAL DEFAULT 0"},
    {"note", "TEXT"},
    {"received_qty", "REAL DEFAULT 0"},
    {"damaged_qty", "REAL DEFAULT 0"},
    {"shortage_qty", "REAL DEFAULT 0"},
    {"variant_id", "INTEGER DEFAULT 0"},
    {"variant_size", "TEXT DEFAULT ''"},
    {"variant_color", "TEXT DEFAULT ''"},
};

// The name in a set has to be the table's exact name in its CREATE text, as nothing here checks
// it. The three columns of categories, and recipe_description, labour_cost, other_cost and
// allocation_method of mfg_recipes, are missing from the CREATE texts and exist through these
// sets. An older category reads parent_id 0, which matches no automatically numbered row because
// those ids start at 1. On a table with rows, SQLite can add neither a UNIQUE or PRIMARY KEY
// column nor one whose default is an expression such as datetime('now','localtime'). New entries
// must therefore keep to plain types and constant defaults, as these do.
constexpr ColumnSet kCatalogueColumnSets[] = {
    {"categories", kCategoryColumns},
    {"items", kItemColumns},
    {"mfg_recipes", kRecipeColumns},
    {"stock_transfers", kTransferColumns},
    {"stock_transfer_lines", kTransferLineColumns},
};

// Each index follows its table, because CREATE INDEX fails without it. Foreign keys do not need
// that order: item_models names items before items is created, and SQLite looks for the parent
// when rows are written. With enforcement on, deleting an item takes its serials, movements, model
// rows and warehouse stock along, but is refused while an adjustment or transfer line names it. IF
// NOT EXISTS compares names, so editing an index's text changes nothing where that name exists.
// unit_conversions keeps one rate for a pair, say (1, 2, 12); unit_conversion_options accepts (1,
// 2, 10) beside it. mfg_recipes.created_at is in UTC, the other default times are local.
constexpr Object kCatalogueObjects[] = {
    {"categories",
     "CREATE TABLE IF NOT EXISTS categories ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL UNIQUE, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"brands",
     "CREATE TABLE IF NOT EXISTS brands ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL UNIQUE, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"units",
     "CREATE TABLE IF NOT EXISTS units ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL UNIQUE, "
     "short_name TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},

    {"unit_conversions",
     "CREATE TABLE IF NOT EXISTS unit_conversions ("
     "base_unit_id INTEGER NOT NULL, "
     "secondary_unit_id INTEGER NOT NULL, "
     "rate REAL NOT NULL CHECK(rate > 0), "
     "PRIMARY KEY(base_unit_id, secondary_unit_id), "
     "CHECK(base_unit_id <> secondary_unit_id), "
     "FOREIGN KEY(base_unit_id) REFERENCES units(id) ON DELETE CASCADE, "
     "FOREIGN KEY(secondary_unit_id) REFERENCES units(id) ON DELETE CASCADE)"},
    {"unit_conversion_options",
     "CREATE TABLE IF NOT EXISTS unit_conversion_options ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "base_unit_id INTEGER NOT NULL, "
     "secondary_unit_id INTEGER NOT NULL, "
     "rate REAL NOT NULL CHECK(rate > 0), "
     "UNIQUE(base_unit_id, secondary_unit_id, rate), "
     "CHECK(base_unit_id <> secondary_unit_id), "
     "FOREIGN KEY(base_unit_id) REFERENCES units(id) ON DELETE CASCADE, "
     "FOREIGN KEY(secondary_unit_id) REFERENCES units(id) ON DELETE CASCADE)"},

    {"brand_models",
     "CREATE TABLE IF NOT EXISTS brand_models ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "brand_id INTEGER NOT NULL, "
     "name TEXT NOT NULL, "
     "short_code TEXT DEFAULT '', "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "FOREIGN KEY(brand_id) REFERENCES brands(id) ON DELETE CASCADE)"},
    {"idx_brand_models_unique",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_brand_models_unique "
     "ON brand_models(brand_id, name COLLATE NOCASE)"},
    {"item_models",
     "CREATE TABLE IF NOT EXISTS item_models ("
     "item_id INTEGER NOT NULL, "
     "model_id INTEGER NOT NULL, "
     "stock REAL DEFAULT 0, "
     "purchase_price REAL DEFAULT 0, "
     "sale_price REAL DEFAULT 0, "
     "wholesale_price REAL DEFAULT 0, "
     "PRIMARY KEY(item_id, model_id), "
     "FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE, "
     "FOREIGN KEY(model_id) REFERENCES brand_models(id) ON DELETE CASCADE)"},

    {"warranties",
     "CREATE TABLE IF NOT EXISTS warranties ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL, "
     "duration INTEGER NOT NULL DEFAULT 0, "
     "duration_type TEXT NOT NULL DEFAULT 'Month', "
     "created_at TEXT DEFAULT (datetime('now','localtime')))"},

    {"items",
     "CREATE TABLE IF NOT EXISTS items ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "item_code TEXT UNIQUE NOT NULL, "
     "name TEXT NOT NULL, "
     "sku TEXT UNIQUE NOT NULL, "
     "barcode TEXT, "
     "model TEXT, "
     "item_type TEXT DEFAULT 'Product', "
     "category_id INTEGER DEFAULT 0, "
     "brand_id INTEGER DEFAULT 0, "
     "unit_id INTEGER DEFAULT 0, "
     "warranty_id INTEGER DEFAULT 0, "
     "track_serial INTEGER DEFAULT 0, "
     "purchase_price REAL DEFAULT 0, "
     "sale_price REAL DEFAULT 0, "
     "wholesale_price REAL DEFAULT 0, "
     "min_stock REAL DEFAULT 0, "
     "stock REAL DEFAULT 0, "
     "supplier_id TEXT DEFAULT '', "
     "location TEXT, "
     "description TEXT, "
     "image_path TEXT, "
     "is_active INTEGER DEFAULT 1, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "updated_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"idx_items_sku", "CREATE INDEX IF NOT EXISTS idx_items_sku ON items(sku)"},
    // SKUs are unique without regard to case: the duplicate checks of every add and edit
    // compare LOWER(sku), which only an index on that expression serves.
    {"idx_items_sku_lower", "CREATE INDEX IF NOT EXISTS idx_items_sku_lower ON items(LOWER(sku))"},
    {"idx_items_name", "CREATE INDEX IF NOT EXISTS idx_items_name ON items(name)"},
    // Product lists are ordered by name without regard to case; this lets a page of them
    // stop at its last row instead of sorting the whole catalogue.
    // Scanned barcodes and the exact-code matches of a search are looked up by value.
    {"idx_items_barcode", "CREATE INDEX IF NOT EXISTS idx_items_barcode ON items(barcode)"},
    {"idx_items_name_nocase", "CREATE INDEX IF NOT EXISTS idx_items_name_nocase ON items(name COLLATE NOCASE)"},

    {"item_serials",
     "CREATE TABLE IF NOT EXISTS item_serials ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "item_id INTEGER NOT NULL, "
     "serial_no TEXT NOT NULL, "
     "status TEXT DEFAULT 'In Stock', "
     "purchase_date TEXT, "
     "purchase_cost REAL DEFAULT 0, "
     "ref_note TEXT, "
     "sold_at TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "UNIQUE(item_id, serial_no), "
     "FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE)"},
    {"idx_serials_item", "CREATE INDEX IF NOT EXISTS idx_serials_item ON item_serials(item_id)"},
    {"idx_serials_no", "CREATE INDEX IF NOT EXISTS idx_serials_no ON item_serials(serial_no)"},

    {"stock_movements",
     "CREATE TABLE IF NOT EXISTS stock_movements ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "item_id INTEGER NOT NULL, "
     "qty REAL NOT NULL, "
     "unit_cost REAL DEFAULT 0, "
     "movement TEXT DEFAULT 'IN', "
     "note TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE)"},

    {"stock_adjustments",
     "CREATE TABLE IF NOT EXISTS stock_adjustments ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "adjustment_no TEXT UNIQUE NOT NULL, "
     "adjustment_date TEXT NOT NULL, "
     "adj_type TEXT NOT NULL, "
     "reason TEXT, "
     "reference_no TEXT, "
     "note TEXT, "
     "total_qty REAL DEFAULT 0, "
     "total_value REAL DEFAULT 0, "
     "status TEXT DEFAULT 'Posted', "
     "created_by TEXT DEFAULT 'Admin', "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "reversed_at TEXT, "
     "reversed_by TEXT)"},
    {"stock_adjustment_lines",
     "CREATE TABLE IF NOT EXISTS stock_adjustment_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "adjustment_id INTEGER NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty_before REAL DEFAULT 0, "
     "qty REAL NOT NULL, "
     "unit_cost REAL DEFAULT 0, "
     "line_value REAL DEFAULT 0, "
     "qty_after REAL DEFAULT 0, "
     "FOREIGN KEY(adjustment_id) REFERENCES stock_adjustments(id) ON DELETE CASCADE, "
     "FOREIGN KEY(item_id) REFERENCES items(id))"},
    {"idx_sa_date", "CREATE INDEX IF NOT EXISTS idx_sa_date ON stock_adjustments(adjustment_date)"},
    {"idx_sa_status", "CREATE INDEX IF NOT EXISTS idx_sa_status ON stock_adjustments(status)"},
    {"idx_sal_adj", "CREATE INDEX IF NOT EXISTS idx_sal_adj ON stock_adjustment_lines(adjustment_id)"},

    {"warehouses",
     "CREATE TABLE IF NOT EXISTS warehouses ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "code TEXT UNIQUE NOT NULL, "
     "name TEXT NOT NULL, "
     "address TEXT, "
     "phone TEXT, "
     "is_main INTEGER DEFAULT 0, "
     "is_active INTEGER DEFAULT 1, "
     "notes TEXT, "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "updated_at TEXT DEFAULT (datetime('now','localtime')))"},
    {"idx_warehouses_active", "CREATE INDEX IF NOT EXISTS idx_warehouses_active ON warehouses(is_active)"},
    {"item_warehouse_stock",
     "CREATE TABLE IF NOT EXISTS item_warehouse_stock ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "item_id INTEGER NOT NULL, "
     "warehouse_id INTEGER NOT NULL, "
     "qty REAL DEFAULT 0, "
     "updated_at TEXT DEFAULT (datetime('now','localtime')), "
     "UNIQUE(item_id, warehouse_id), "
     "FOREIGN KEY(item_id) REFERENCES items(id) ON DELETE CASCADE, "
     "FOREIGN KEY(warehouse_id) REFERENCES warehouses(id) ON DELETE CASCADE)"},
    {"idx_iws_item", "CREATE INDEX IF NOT EXISTS idx_iws_item ON item_warehouse_stock(item_id)"},
    {"idx_iws_wh", "CREATE INDEX IF NOT EXISTS idx_iws_wh ON item_warehouse_stock(warehouse_id)"},

    {"stock_transfers",
     "CREATE TABLE IF NOT EXISTS stock_transfers ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "transfer_no TEXT UNIQUE NOT NULL, "
     "from_warehouse_id INTEGER NOT NULL, "
     "to_warehouse_id INTEGER NOT NULL, "
     "transfer_date TEXT NOT NULL, "
     "notes TEXT, "
     "status TEXT DEFAULT 'Completed', "
     "created_by TEXT DEFAULT 'Admin', "
     "created_at TEXT DEFAULT (datetime('now','localtime')), "
     "updated_at TEXT, "
     "from_branch_id INTEGER DEFAULT 0, "
     "to_branch_id INTEGER DEFAULT 0, "
     "transfer_type TEXT DEFAULT 'Warehouse', "
     "approved_by TEXT, "
     "dispatched_at TEXT, "
     "received_at TEXT, "
     "FOREIGN KEY(from_warehouse_id) REFERENCES warehouses(id), "
     "FOREIGN KEY(to_warehouse_id) REFERENCES warehouses(id))"},
    {"stock_transfer_lines",
     "CREATE TABLE IF NOT EXISTS stock_transfer_lines ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "transfer_id INTEGER NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "item_name TEXT, "
     "sku TEXT, "
     "qty REAL NOT NULL, "
     "serials_json TEXT, "
     "unit_cost REAL DEFAULT 0, "
     "note TEXT, "
     "received_qty REAL DEFAULT 0, "
     "damaged_qty REAL DEFAULT 0, "
     "shortage_qty REAL DEFAULT 0, "
     "variant_id INTEGER DEFAULT 0, "
     "variant_size TEXT DEFAULT '', "
     "variant_color TEXT DEFAULT '', "
     "FOREIGN KEY(transfer_id) REFERENCES stock_transfers(id) ON DELETE CASCADE, "
     "FOREIGN KEY(item_id) REFERENCES items(id))"},
    {"idx_st_date", "CREATE INDEX IF NOT EXISTS idx_st_date ON stock_transfers(transfer_date)"},
    {"idx_st_from", "CREATE INDEX IF NOT EXISTS idx_st_from ON stock_transfers(from_warehouse_id)"},
    {"idx_st_to", "CREATE INDEX IF NOT EXISTS idx_st_to ON stock_transfers(to_warehouse_id)"},
    {"idx_stl_transfer", "CREATE INDEX IF NOT EXISTS idx_stl_transfer ON stock_transfer_lines(transfer_id)"},
    // A product's transactions read its transfer lines.
    {"idx_stl_item", "CREATE INDEX IF NOT EXISTS idx_stl_item ON stock_transfer_lines(item_id)"},
    // One row a line of each receipt of a transfer (sync/transferreceiptbook.h): the receipt's
    // own fields repeated on each of its lines, what was received on the line, what the rule
    // keeps of it and what its device holds in stock for it. `branch_id` is the branch that
    // received.
    {"stock_transfer_receipts",
     "CREATE TABLE IF NOT EXISTS stock_transfer_receipts ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "transfer_id INTEGER NOT NULL, "
     "receipt_id TEXT NOT NULL, "
     "line_no INTEGER NOT NULL, "
     "item_id INTEGER NOT NULL, "
     "variant_id INTEGER DEFAULT 0, "
     "branch_id INTEGER DEFAULT 0, "
     "received_at TEXT NOT NULL DEFAULT '', "
     "device_id TEXT DEFAULT '', "
     "received_by TEXT DEFAULT '', "
     "chosen INTEGER DEFAULT 0, "
     "closed INTEGER DEFAULT 0, "
     "stock_rev INTEGER DEFAULT 0, "
     "received_qty REAL DEFAULT 0, "
     "damaged_qty REAL DEFAULT 0, "
     "shortage_qty REAL DEFAULT 0, "
     "stocked_qty REAL DEFAULT 0, "
     "kept_received REAL DEFAULT 0, "
     "kept_damaged REAL DEFAULT 0, "
     "kept_shortage REAL DEFAULT 0, "
     "UNIQUE(receipt_id, line_no), "
     "FOREIGN KEY(transfer_id) REFERENCES stock_transfers(id) ON DELETE CASCADE)"},
    {"idx_str_transfer", "CREATE INDEX IF NOT EXISTS idx_str_transfer ON stock_transfer_receipts(transfer_id)"},
    // The statements read a period's receipts by their day.
    {"idx_str_day", "CREATE INDEX IF NOT EXISTS idx_str_day ON stock_transfer_receipts(received_at)"},
    // After each pull a device looks for its own receipts whose stock is to be put right:
    // only those are in the index.
    {"idx_str_unsettled", "CREATE INDEX IF NOT EXISTS idx_str_unsettled ON stock_transfer_receipts(device_id) "
                          "WHERE stocked_qty <> kept_received"},
    // Recipes are shared by every branch: no branch column.
    {"mfg_recipes",
     "CREATE TABLE IF NOT EXISTS mfg_recipes ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "recipe_code TEXT UNIQUE, "
     "recipe_name TEXT, "
     "finished_product_id INTEGER, "
     "finished_product_name TEXT, "
     "batch_size REAL DEFAULT 1, "
     "expected_output REAL DEFAULT 0, "
     "estimated_cost REAL DEFAULT 0, "
     "status TEXT DEFAULT 'Active', "
     "created_at TEXT DEFAULT CURRENT_TIMESTAMP)"},
};

} // namespace

// The entries come back in the order in which they can be run. A caller that sorts them by name
// would break that: idx_items_sku sorts before items, and its statement would fail on a new
// database. Running the whole list again is harmless to stored rows, since every statement carries
// IF NOT EXISTS, but it also upgrades nothing that already exists under the same name.
std::span<const Object> catalogueObjects()
{
    // The array turns into a span that holds a pointer and the length taken from the array's type,
    // so an added entry is counted without a number to update. The array has static storage, which
    // keeps the view valid for the whole run although the function returns no copy.
    return kCatalogueObjects;
}

// Adding a column fails when its table does not exist, so the tables of catalogueObjects() have to
// come first. Its indexes can be made before or after this step: none of them uses a column named
// in these sets. That stops being true once an index is put on an added column, since a database
// without that column would refuse the index.
std::span<const ColumnSet> catalogueColumns()
{
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error. Several
    // columns are in both lists, such as stock_transfers.updated_at, so on a new database they are
    // already there; whoever applies the sets has to look at the table's present columns first.
    return kCatalogueColumnSets;
}

} // namespace CoreSchema
