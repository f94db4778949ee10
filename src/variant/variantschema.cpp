/*
 * Builds the variant tables and adds the variant columns to products, document lines and stock
 * movements. ensureSchema does it in a fixed order: the product columns, then each variant table
 * with its indexes, then the line columns, and last the version mark in settings. Steps that
 * already hold are passed over, so it can run at every open. A failure in something the module
 * depends on ends the run before the mark is written, while failed indexes and descriptive columns
 * are let go. The table and column helpers hand over to the pharmacy module.
 */
#include "variant/variantschema.h"

#include "pharmacy/pharmacyschema.h"

#include <QSqlQuery>

namespace Variant {

namespace {

bool run(QSqlDatabase db, const QString& sql, QString* err)
{
    return Pharmacy::runSchemaStatement(db, sql, err, 140);
}

// The SKU is unique across all products, not just within one. Size and colour are NOT NULL with an
// empty default because SQLite treats NULLs as distinct in a unique index, which would let one
// product hold the same combination twice. Changing this text does not alter a table that already
// exists; a new column also needs an addColumnIfMissing call.
const char* const kCreateVariants =
    "CREATE TABLE IF NOT EXISTS item_variants ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "item_id INTEGER NOT NULL,"
    "sku TEXT UNIQUE NOT NULL,"
    "barcode TEXT,"
    "size TEXT NOT NULL DEFAULT '',"
    "color TEXT NOT NULL DEFAULT '',"
    "purchase_price REAL DEFAULT 0,"
    "sale_price REAL DEFAULT 0,"
    "wholesale_price REAL DEFAULT 0,"
    "min_stock REAL DEFAULT 0,"
    "image_path TEXT,"
    "is_active INTEGER DEFAULT 1,"
    "sort_order INTEGER DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "FOREIGN KEY (item_id) REFERENCES items(id) ON DELETE CASCADE)";

// The unique index at the end allows one variant per size and colour within a product. For a
// product without sizes or colours, that means a single variant with both left empty.
const char* const kVariantIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_iv_item ON item_variants(item_id)",
    "CREATE INDEX IF NOT EXISTS idx_iv_sku ON item_variants(sku)",
    // A pulled sale's line names its variant by SKU in any letter case: without this index
    // each line read every variant of the shop.
    "CREATE INDEX IF NOT EXISTS idx_iv_sku_nocase ON item_variants(sku COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_iv_barcode ON item_variants(barcode)",
    "CREATE INDEX IF NOT EXISTS idx_iv_size_color ON item_variants(item_id, size, color)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_iv_item_size_color ON item_variants(item_id, size, color)",
};

// The shape before the branch migration: one row per variant and warehouse, with warehouse 0 as
// the default. Once the migration has rebuilt the table, IF NOT EXISTS leaves the newer shape
// alone.
const char* const kCreateStock =
    "CREATE TABLE IF NOT EXISTS item_variant_stock ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "variant_id INTEGER NOT NULL,"
    "warehouse_id INTEGER NOT NULL DEFAULT 0,"
    "quantity REAL DEFAULT 0,"
    "min_stock REAL DEFAULT 0,"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(variant_id, warehouse_id),"
    "FOREIGN KEY (variant_id) REFERENCES item_variants(id) ON DELETE CASCADE)";

// Also re-creates the indexes after the branch migration has rebuilt the stock table.
const char* const kStockIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ivs_variant ON item_variant_stock(variant_id)",
    "CREATE INDEX IF NOT EXISTS idx_ivs_wh ON item_variant_stock(warehouse_id)",
};

const char* const kCreateAttributes =
    "CREATE TABLE IF NOT EXISTS item_variant_attributes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "variant_id INTEGER NOT NULL,"
    "attribute_name TEXT NOT NULL,"
    "attribute_value TEXT NOT NULL,"
    "FOREIGN KEY (variant_id) REFERENCES item_variants(id) ON DELETE CASCADE)";

// The unique index gives a variant at most one value for each attribute name.
const char* const kAttributeIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_iva_variant ON item_variant_attributes(variant_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_iva_name ON item_variant_attributes(variant_id, attribute_name)",
};

// The same nine tables are listed in variantmend.cpp, where lines are moved to their variant. A
// table added here but not there would keep lines pointing at a product the mend deletes.
const char* const kLineTables[] = {
    "sale_lines",          "purchase_lines",        "quotation_lines",
    "sale_order_lines",    "purchase_order_lines",  "sale_return_items",
    "purchase_return_items", "stock_adjustment_lines", "stock_transfer_lines",
};

// A unique index that existing rows already violate cannot be built; the hook still
// succeeds and the rule is simply not enforced by the database.
template <size_t N>
void createIndexes(QSqlDatabase db, const char* const (&statements)[N])
{
    // Each statement runs on its own, so one that fails does not keep the following ones from
    // being built.
    for (const char* sql : statements)
        run(db, QLatin1String(sql), nullptr);
}

bool fail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

} // namespace

// The module schemas share one set of helpers with the same rules.
bool tableExists(QSqlDatabase db, const QString& table)
{
    return Pharmacy::tableExists(db, table);
}

bool columnExists(QSqlDatabase db, const QString& table, const QString& column)
{
    return Pharmacy::columnExists(db, table, column);
}

bool addColumnIfMissing(QSqlDatabase db, const QString& table, const QString& column,
                        const QString& definition)
{
    return Pharmacy::addColumnIfMissing(db, table, column, definition);
}

// Opens no transaction itself. After a failure, the steps already done stay unless the caller
// rolls them back, and the next run passes over them and continues.
bool ensureSchema(QSqlDatabase db, QString* err)
{
    if (!db.isOpen())
        return fail(err, QStringLiteral("Database is not open"));

    const QString items = QStringLiteral("items");
    // SQLite gives existing rows the default of an added column, so older lines read as variant 0
    // with empty names without being rewritten.
    const QString textEmpty = QStringLiteral("TEXT DEFAULT ''");
    const QString intZero = QStringLiteral("INTEGER DEFAULT 0");

    // Required, because the service reads this column to tell whether a product has variants. The
    // three columns after it are descriptive, and failing to add one does not stop the run.
    if (!addColumnIfMissing(db, items, QStringLiteral("has_variants"), intZero))
        return fail(err, QStringLiteral("Cannot add items.has_variants"));
    for (const char* column : {"gender", "size_system", "collection"})
        addColumnIfMissing(db, items, QLatin1String(column), textEmpty);

    // item_variants comes first because the stock and attribute tables refer to it by foreign key.
    if (!run(db, QLatin1String(kCreateVariants), err))
        return false;
    createIndexes(db, kVariantIndexes);
    if (!run(db, QLatin1String(kCreateStock), err))
        return false;
    createIndexes(db, kStockIndexes);
    if (!run(db, QLatin1String(kCreateAttributes), err))
        return false;
    createIndexes(db, kAttributeIndexes);

    for (const char* table : kLineTables) {
        const QString name = QLatin1String(table);
        // A line table that does not exist yet counts as success, so only a real failure to add
        // the column ends the run. The size and colour texts are added without that check.
        if (!addColumnIfMissing(db, name, QStringLiteral("variant_id"), intZero))
            return fail(err, QStringLiteral("Cannot add variant_id to ") + name);
        addColumnIfMissing(db, name, QStringLiteral("variant_size"), textEmpty);
        addColumnIfMissing(db, name, QStringLiteral("variant_color"), textEmpty);
    }
    addColumnIfMissing(db, QStringLiteral("stock_movements"), QStringLiteral("variant_id"), intZero);

    QSqlQuery q(db);
    // Written only when it says otherwise: an open that finds it set writes nothing.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) SELECT ?, ? "
                             "WHERE NOT EXISTS (SELECT 1 FROM settings WHERE key = ? AND value IS ?)"));
    // The statement has four question marks in the order key, value, key, value: the first pair is
    // what to insert, the second what to look for. One pass of the loop binds one pair.
    for (int twice = 0; twice < 2; ++twice) {
        q.addBindValue(QLatin1String(kSchemaMarker));
        q.addBindValue(QString::number(kSchemaVersion));
    }
    // The result is not checked: the schema is complete by now, and without the mark the next run
    // merely goes through the same steps again.
    q.exec();
    return true;
}

} // namespace Variant
