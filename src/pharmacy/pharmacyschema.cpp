#include "pharmacy/pharmacyschema.h"

#include "data/schema/openschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

namespace Pharmacy {

namespace {

// The five master lists share one layout; `extraCols` sits between name and description,
// each extra column ending with a comma.
QString masterDdl(const QString& table, const QString& extraCols)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                          "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                          "uuid TEXT UNIQUE NOT NULL,"
                          "name TEXT NOT NULL COLLATE NOCASE UNIQUE,"
                          "%2"
                          "description TEXT,"
                          "is_active INTEGER DEFAULT 1,"
                          "created_at TEXT DEFAULT (datetime('now','localtime')),"
                          "updated_at TEXT DEFAULT (datetime('now','localtime')))")
        .arg(table, extraCols);
}

const char* const kTableStatements[] = {
    "CREATE TABLE IF NOT EXISTS medicine_details ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uuid TEXT UNIQUE NOT NULL,"
    "item_id INTEGER NOT NULL UNIQUE,"
    "generic_id INTEGER DEFAULT 0,"
    "manufacturer_id INTEGER DEFAULT 0,"
    "dosage_form_id INTEGER DEFAULT 0,"
    "category_id INTEGER DEFAULT 0,"
    "drug_group_id INTEGER DEFAULT 0,"
    "brand_name TEXT,"
    "strength TEXT,"
    "pack_size_label TEXT,"
    "strips_per_box REAL DEFAULT 1 CHECK(strips_per_box > 0),"
    "units_per_strip REAL DEFAULT 1 CHECK(units_per_strip > 0),"
    "prescription_required INTEGER DEFAULT 0,"
    "is_antibiotic INTEGER DEFAULT 0,"
    "is_controlled INTEGER DEFAULT 0,"
    "storage_condition TEXT DEFAULT 'Normal',"
    "mrp REAL DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "FOREIGN KEY (item_id) REFERENCES items(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_meddet_generic ON medicine_details(generic_id)",
    "CREATE INDEX IF NOT EXISTS idx_meddet_mfr ON medicine_details(manufacturer_id)",
    "CREATE INDEX IF NOT EXISTS idx_meddet_brand ON medicine_details(brand_name)",
    // The master lists count the medicines using each entry, row by row.
    "CREATE INDEX IF NOT EXISTS idx_meddet_form ON medicine_details(dosage_form_id)",
    "CREATE INDEX IF NOT EXISTS idx_meddet_category ON medicine_details(category_id)",
    "CREATE INDEX IF NOT EXISTS idx_meddet_group ON medicine_details(drug_group_id)",

    "CREATE TABLE IF NOT EXISTS medicine_catalog_unit_suggestions ("
    "catalog_id TEXT PRIMARY KEY,"
    "brand_name TEXT,"
    "generic_name TEXT,"
    "strength TEXT,"
    "dosage_form TEXT,"
    "manufacturer TEXT,"
    "primary_unit_id INTEGER DEFAULT 0,"
    "secondary_unit_id INTEGER DEFAULT 0,"
    "secondary_unit_candidates TEXT,"
    "status TEXT NOT NULL DEFAULT 'Unknown' CHECK(status IN ('Suggested','Unknown','Manual Verified')),"
    "source TEXT NOT NULL,"
    "verification_status TEXT NOT NULL DEFAULT 'Suggested',"
    "updated_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE TABLE IF NOT EXISTS medicine_unit_mappings ("
    "item_id INTEGER PRIMARY KEY,"
    "suggested_primary_unit_id INTEGER DEFAULT 0,"
    "suggested_secondary_unit_id INTEGER DEFAULT 0,"
    "status TEXT NOT NULL DEFAULT 'Unknown' "
    "CHECK(status IN ('Auto Verified','Suggested','Unknown','Manual Verified')),"
    "source TEXT NOT NULL,"
    "verification_status TEXT NOT NULL DEFAULT 'Unknown',"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "FOREIGN KEY (item_id) REFERENCES items(id) ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS medicine_unit_package_options ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "item_id INTEGER NOT NULL,"
    "primary_unit_id INTEGER NOT NULL,"
    "secondary_unit_id INTEGER NOT NULL,"
    "conversion_rate REAL NOT NULL CHECK(conversion_rate > 0),"
    "source TEXT NOT NULL,"
    "verification_status TEXT NOT NULL CHECK(verification_status IN ('Auto Verified','Manual Verified')),"
    "is_active INTEGER NOT NULL DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(item_id, primary_unit_id, secondary_unit_id, conversion_rate, source),"
    "FOREIGN KEY (item_id) REFERENCES items(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_medicine_unit_packages_item "
    "ON medicine_unit_package_options(item_id, is_active)",

    "CREATE TABLE IF NOT EXISTS medicine_batches ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uuid TEXT UNIQUE NOT NULL,"
    "item_id INTEGER NOT NULL,"
    "batch_no TEXT NOT NULL,"
    "mfg_date TEXT,"
    "expiry_date TEXT NOT NULL,"
    "purchase_price REAL DEFAULT 0,"
    "mrp REAL DEFAULT 0,"
    "supplier_id TEXT,"
    "purchase_id TEXT,"
    "status TEXT NOT NULL DEFAULT 'Active' CHECK(status IN ('Active','Quarantine','Damaged','Blocked')),"
    "notes TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(item_id, batch_no, expiry_date),"
    "FOREIGN KEY (item_id) REFERENCES items(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_batches_item_exp ON medicine_batches(item_id, expiry_date)",
    "CREATE INDEX IF NOT EXISTS idx_batches_expiry ON medicine_batches(expiry_date)",

    "CREATE TABLE IF NOT EXISTS batch_warehouse_stock ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "batch_id INTEGER NOT NULL,"
    "warehouse_id INTEGER NOT NULL,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "qty_good REAL NOT NULL DEFAULT 0 CHECK(qty_good >= 0),"
    "qty_quarantine REAL NOT NULL DEFAULT 0 CHECK(qty_quarantine >= 0),"
    "qty_damaged REAL NOT NULL DEFAULT 0 CHECK(qty_damaged >= 0),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(batch_id, warehouse_id),"
    "FOREIGN KEY (batch_id) REFERENCES medicine_batches(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_bws_wh ON batch_warehouse_stock(warehouse_id)",
    // Only the rows that still hold sellable stock: the expiry alerts and the stock
    // figures read these, not every batch a warehouse ever held.
    "CREATE INDEX IF NOT EXISTS idx_bws_good ON batch_warehouse_stock(batch_id) WHERE qty_good > 0",

    "CREATE TABLE IF NOT EXISTS medicine_batch_movements ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "movement_uuid TEXT UNIQUE NOT NULL,"
    "batch_id INTEGER NOT NULL,"
    "item_id INTEGER NOT NULL,"
    "warehouse_id INTEGER NOT NULL,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "movement_type TEXT NOT NULL,"
    "bucket TEXT NOT NULL DEFAULT 'good' CHECK(bucket IN ('good','quarantine','damaged')),"
    "qty_delta REAL NOT NULL,"
    "unit_cost REAL DEFAULT 0,"
    "unit_price REAL DEFAULT 0,"
    "ref_type TEXT,"
    "ref_id TEXT,"
    "note TEXT,"
    "device_id TEXT,"
    "created_by TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "FOREIGN KEY (batch_id) REFERENCES medicine_batches(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_bmov_batch ON medicine_batch_movements(batch_id, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_bmov_item ON medicine_batch_movements(item_id, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_bmov_ref ON medicine_batch_movements(ref_type, ref_id)",
    // Only the movements that write stock off (into the damaged bucket, or disposed of):
    // the profit and loss reads these, not every movement the shop's medicines ever had.
    "CREATE INDEX IF NOT EXISTS idx_bmov_written_off ON medicine_batch_movements(created_at) "
    "WHERE bucket = 'damaged' OR movement_type = 'DISPOSE'",
    // The units counts found missing from a batch that were sold beyond another: every read
    // of a medicine's stock where its batches were oversold looks them up by medicine and
    // warehouse.
    "CREATE INDEX IF NOT EXISTS idx_bmov_sold_beyond ON medicine_batch_movements(item_id, warehouse_id) "
    "WHERE movement_type = 'SOLD_BEYOND'",

    "CREATE TABLE IF NOT EXISTS sale_line_batches ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uuid TEXT UNIQUE NOT NULL,"
    "sale_id TEXT NOT NULL,"
    "sale_line_id INTEGER DEFAULT 0,"
    "item_id INTEGER NOT NULL,"
    "batch_id INTEGER NOT NULL,"
    "batch_no TEXT,"
    "expiry_date TEXT,"
    "warehouse_id INTEGER NOT NULL,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "qty REAL NOT NULL CHECK(qty > 0),"
    "returned_qty REAL NOT NULL DEFAULT 0,"
    "unit_price REAL DEFAULT 0,"
    "unit_cost REAL DEFAULT 0,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "FOREIGN KEY (batch_id) REFERENCES medicine_batches(id))",
    "CREATE INDEX IF NOT EXISTS idx_slb_sale ON sale_line_batches(sale_id)",
    "CREATE INDEX IF NOT EXISTS idx_slb_batch ON sale_line_batches(batch_id)",
    // A medicine's own sold lines: the last sale of each medicine a stock report lists.
    "CREATE INDEX IF NOT EXISTS idx_slb_item ON sale_line_batches(item_id)",

    "CREATE TABLE IF NOT EXISTS pharmacy_sale_audit ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uuid TEXT UNIQUE NOT NULL,"
    "sale_id TEXT,"
    "item_id INTEGER,"
    "rule TEXT NOT NULL,"
    "confirmed_by TEXT,"
    "customer_id TEXT,"
    "note TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE TABLE IF NOT EXISTS pharmacy_stock_conflicts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uuid TEXT UNIQUE NOT NULL,"
    "batch_uuid TEXT,"
    "warehouse_id INTEGER,"
    "bucket TEXT,"
    "shortfall_qty REAL,"
    "movement_uuid TEXT,"
    "status TEXT DEFAULT 'Open',"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
};

struct Column
{
    const char* table;
    const char* name;
    const char* definition;
};

const Column kColumns[] = {
    {"items", "is_medicine", "INTEGER DEFAULT 0"},
    {"items", "uuid", "TEXT"},
    {"purchase_lines", "batch_id", "INTEGER DEFAULT 0"},
    {"purchase_lines", "batch_no", "TEXT"},
    {"purchase_lines", "mfg_date", "TEXT"},
    {"purchase_lines", "expiry_date", "TEXT"},
    {"purchase_lines", "free_qty", "REAL DEFAULT 0"},
    {"purchase_lines", "trade_discount", "REAL DEFAULT 0"},
    {"purchase_lines", "mrp", "REAL DEFAULT 0"},
    {"purchase_lines", "effective_cost", "REAL DEFAULT 0"},
    {"purchase_lines", "entry_unit", "TEXT"},
    {"purchase_lines", "entry_qty", "REAL DEFAULT 0"},
    {"purchase_lines", "warehouse_id", "INTEGER DEFAULT 0"},
    {"sale_lines", "mrp", "REAL DEFAULT 0"},
    {"sale_return_items", "sale_line_batch_id", "INTEGER DEFAULT 0"},
    {"sale_return_items", "batch_id", "INTEGER DEFAULT 0"},
    {"sale_return_items", "batch_no", "TEXT"},
    {"sale_return_items", "expiry_date", "TEXT"},
    {"sale_return_items", "return_condition", "TEXT"},
    {"sale_return_items", "restocked_bucket", "TEXT"},
    {"purchase_return_items", "batch_id", "INTEGER DEFAULT 0"},
    {"purchase_return_items", "batch_no", "TEXT"},
    {"purchase_return_items", "expiry_date", "TEXT"},
    {"purchase_return_items", "warehouse_id", "INTEGER DEFAULT 0"},
    {"stock_adjustment_lines", "batch_id", "INTEGER DEFAULT 0"},
    {"stock_transfer_lines", "batch_id", "INTEGER DEFAULT 0"},
    {"medicine_details", "catalog_id", "TEXT"},
    {"medicine_details", "catalog_price", "REAL"},
    {"medicine_details", "use_for", "TEXT DEFAULT 'Human'"},
    // A return's movement names the sold batch line it takes back (the same line on every
    // device, since the lines travel with their sale): each device counts the line's
    // returned quantity from the returns' movements it holds.
    {"medicine_batch_movements", "sale_line_uuid", "TEXT"},
    // What returns of an earlier release took back of a line, whose movements name no line.
    {"sale_line_batches", "returned_unnamed", "REAL DEFAULT 0"},
    // How much of what the batch was oversold by the owner has checked, by bucket (JSON):
    // it travels with the batch, so the check closes the batch's entry on every device.
    {"medicine_batches", "checked_shortfalls", "TEXT"},
    // A shortfall the batch's ledger found (its movement stored whole); an earlier release
    // stored a pulled movement with what it could take and kept the rest here.
    {"pharmacy_stock_conflicts", "by_ledger", "INTEGER DEFAULT 0"},
    // A movement's place in its batch's ledger (milliseconds), given where it was made after
    // every movement of the batch that device held: it travels with the movement.
    {"medicine_batch_movements", "ledger_at", "INTEGER"},
    // The medicine a shortfall of its batches' ledger belongs to: every read of a medicine's
    // stock asks whether its batches in a warehouse were sold beyond what they held.
    {"pharmacy_stock_conflicts", "item_id", "INTEGER"},
};

struct Seed
{
    const char* table;
    const char* name;
};

const Seed kSeeds[] = {
    {"medicine_drug_groups", "OTC"},      {"medicine_drug_groups", "Prescription"},
    {"medicine_dosage_forms", "Tablet"},  {"medicine_dosage_forms", "Capsule"},
    {"medicine_dosage_forms", "Syrup"},   {"medicine_dosage_forms", "Suspension"},
    {"medicine_dosage_forms", "Injection"}, {"medicine_dosage_forms", "Cream"},
    {"medicine_dosage_forms", "Ointment"}, {"medicine_dosage_forms", "Drops"},
    {"medicine_dosage_forms", "Inhaler"}, {"medicine_dosage_forms", "Saline"},
};

const char* const kSearchNameStatements[] = {
    "CREATE TABLE IF NOT EXISTS medicine_search_names (item_id INTEGER PRIMARY KEY, folded TEXT NOT NULL DEFAULT '', "
    "stale INTEGER NOT NULL DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS idx_msn_stale ON medicine_search_names(item_id) WHERE stale<>0",
    "CREATE TRIGGER IF NOT EXISTS trg_msn_details_ins AFTER INSERT ON medicine_details BEGIN "
    "INSERT INTO medicine_search_names(item_id,folded,stale) VALUES(NEW.item_id,'',1) "
    "ON CONFLICT(item_id) DO UPDATE SET stale=1; END",
    "CREATE TRIGGER IF NOT EXISTS trg_msn_item_name AFTER UPDATE OF name ON items BEGIN "
    "UPDATE medicine_search_names SET stale=1 WHERE item_id=NEW.id; END",
    "CREATE TRIGGER IF NOT EXISTS trg_msn_item_del AFTER DELETE ON items BEGIN "
    "DELETE FROM medicine_search_names WHERE item_id=OLD.id; END",
};

// Medicines of a file from before the folded names, written when there are any: a file
// that has them all is only read.
const char kSearchNamesMissing[] = "SELECT 1 FROM medicine_details md WHERE NOT EXISTS(SELECT 1 FROM "
                                   "medicine_search_names n WHERE n.item_id=md.item_id) LIMIT 1";
const char kSearchNamesBackfill[] = "INSERT INTO medicine_search_names(item_id,folded,stale) SELECT md.item_id,'',1 "
                                    "FROM medicine_details md WHERE NOT EXISTS(SELECT 1 FROM medicine_search_names n "
                                    "WHERE n.item_id=md.item_id)";

const char* const kStockVersionStatements[] = {
    "CREATE TABLE IF NOT EXISTS pharmacy_stock_versions (branch_id INTEGER PRIMARY KEY, version INTEGER NOT NULL "
    "DEFAULT 0)",
    // A stock row added or removed in one branch can decide another's valuation of the batch
    // (a batch held in one branch only): every branch is counted anew.
    "CREATE TRIGGER IF NOT EXISTS trg_psv_stock_ins AFTER INSERT ON batch_warehouse_stock BEGIN "
    "INSERT INTO pharmacy_stock_versions(branch_id,version) VALUES(NEW.branch_id,0) "
    "ON CONFLICT(branch_id) DO NOTHING; UPDATE pharmacy_stock_versions SET version=version+1; END",
    "CREATE TRIGGER IF NOT EXISTS trg_psv_stock_upd AFTER UPDATE ON batch_warehouse_stock BEGIN "
    "INSERT INTO pharmacy_stock_versions(branch_id,version) VALUES(NEW.branch_id,1) "
    "ON CONFLICT(branch_id) DO UPDATE SET version=version+1; "
    "UPDATE pharmacy_stock_versions SET version=version+1 WHERE branch_id=OLD.branch_id AND "
    "OLD.branch_id IS NOT NEW.branch_id; END",
    "CREATE TRIGGER IF NOT EXISTS trg_psv_stock_del AFTER DELETE ON batch_warehouse_stock BEGIN "
    "UPDATE pharmacy_stock_versions SET version=version+1; END",
    // A batch's expiry, status or own price changes its lines in every branch holding it.
    "CREATE TRIGGER IF NOT EXISTS trg_psv_batch_upd AFTER UPDATE OF expiry_date,status,purchase_price,mrp ON "
    "medicine_batches BEGIN UPDATE pharmacy_stock_versions SET version=version+1 WHERE branch_id IN "
    "(SELECT branch_id FROM batch_warehouse_stock WHERE batch_id=NEW.id); END",
};

QStringList schemaStatements()
{
    QStringList statements = {
        masterDdl(QStringLiteral("medicine_generics"), QString()),
        masterDdl(QStringLiteral("medicine_manufacturers"),
                  QStringLiteral("short_name TEXT,country TEXT,phone TEXT,address TEXT,")),
        masterDdl(QStringLiteral("medicine_dosage_forms"), QStringLiteral("short_name TEXT,")),
        masterDdl(QStringLiteral("medicine_categories"), QString()),
        masterDdl(QStringLiteral("medicine_drug_groups"), QString()),
    };
    for (const char* sql : kTableStatements)
        statements << QLatin1String(sql);
    return statements;
}

bool fail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

} // namespace

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool tableExists(QSqlDatabase db, const QString& table)
{
    // Within the open, its one read of the schema answers.
    if (const std::optional<bool> known = OpenSchema::has(db, "table", table))
        return *known;
    // Every product record a posting queues asks for the medicine details' table: the
    // connection's parsed schema answers without a read of the schema table.
    if (OpenSchema::parsedTable(db, table))
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

bool columnExists(QSqlDatabase db, const QString& table, const QString& column)
{
    if (const std::optional<bool> known = OpenSchema::hasColumn(db, table, column))
        return *known;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (q.next()) {
        if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool addColumnIfMissing(QSqlDatabase db, const QString& table, const QString& column,
                        const QString& definition)
{
    if (!tableExists(db, table) || columnExists(db, table, column))
        return true;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
}

bool runSchemaStatement(QSqlDatabase db, const QString& sql, QString* err, int echoChars)
{
    QString error;
    if (OpenSchema::exec(db, sql, &error))
        return true;
    if (err)
        *err = error + QStringLiteral(" | ") + sql.left(echoChars);
    return false;
}

bool ensureSchema(QSqlDatabase db, QString* err)
{
    if (!db.isOpen())
        return fail(err, QStringLiteral("Database is not open"));

    for (const QString& sql : schemaStatements()) {
        if (!runSchemaStatement(db, sql, err, 120))
            return false;
    }

    const bool returnsUnnamed = tableExists(db, QStringLiteral("sale_line_batches"))
        && columnExists(db, QStringLiteral("sale_line_batches"), QStringLiteral("returned_qty"))
        && !columnExists(db, QStringLiteral("sale_line_batches"), QStringLiteral("returned_unnamed"));
    for (const Column& c : kColumns) {
        if (!addColumnIfMissing(db, QLatin1String(c.table), QLatin1String(c.name),
                                QLatin1String(c.definition)))
            return fail(err, QStringLiteral("Cannot add column %1.%2")
                                 .arg(QLatin1String(c.table), QLatin1String(c.name)));
    }
    // Everything returned so far was returned by movements that name no line.
    if (returnsUnnamed
        && !runSchemaStatement(db, QStringLiteral("UPDATE sale_line_batches SET returned_unnamed=returned_qty"), err, 120))
        return false;
    // Every movement has its place in its batch's ledger: one stored before places were
    // given takes it from when it was made (a start stopped midway gives the rest theirs at
    // the next; the partial index finds them, and nothing once all have one).
    if (!runSchemaStatement(db,
                            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bmov_unplaced ON medicine_batch_movements(id) "
                                           "WHERE ledger_at IS NULL"),
                            err, 120))
        return false;
    bool unplaced = false;
    {
        QSqlQuery q(db);
        unplaced = q.exec(QStringLiteral("SELECT 1 FROM medicine_batch_movements WHERE ledger_at IS NULL LIMIT 1")) && q.next();
    }
    if ((unplaced
         && !runSchemaStatement(db,
                                QStringLiteral("UPDATE medicine_batch_movements SET ledger_at=COALESCE(CAST(strftime('%s', "
                                               "created_at) AS INTEGER)*1000, 0) WHERE ledger_at IS NULL"),
                                err, 120))
        || !runSchemaStatement(db,
                               QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bmov_ledger ON medicine_batch_movements("
                                              "batch_id, warehouse_id, bucket, ledger_at, movement_uuid)"),
                               err, 120))
        return false;
    if (!runSchemaStatement(db,
                            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bmov_sale_line ON "
                                           "medicine_batch_movements(sale_line_uuid) WHERE sale_line_uuid IS NOT NULL"),
                            err, 120))
        return false;

    // A shortfall an earlier release kept names its batch alone: the medicine is written once
    // (the partial index finds those left, and nothing once all have one).
    if (!runSchemaStatement(db,
                            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_psc_unnamed ON pharmacy_stock_conflicts(id) "
                                           "WHERE item_id IS NULL AND warehouse_id > 0"),
                            err, 120)
        || !runSchemaStatement(db,
                               QStringLiteral("CREATE INDEX IF NOT EXISTS idx_psc_item ON pharmacy_stock_conflicts("
                                              "item_id, warehouse_id) WHERE bucket = 'good'"),
                               err, 120))
        return false;
    {
        QSqlQuery q(db);
        const bool unnamed = q.exec(QStringLiteral("SELECT 1 FROM pharmacy_stock_conflicts WHERE item_id IS NULL AND "
                                                   "warehouse_id > 0 LIMIT 1"))
            && q.next();
        q.finish();
        if (unnamed
            && !runSchemaStatement(db,
                                   QStringLiteral("UPDATE pharmacy_stock_conflicts SET item_id=(SELECT b.item_id FROM "
                                                  "medicine_batches b WHERE b.uuid=pharmacy_stock_conflicts.batch_uuid) "
                                                  "WHERE item_id IS NULL AND warehouse_id > 0"),
                                   err, 120))
            return false;
    }

    // The stock pages list one branch's rows; without it each page would read every branch.
    // An old file gets the branch column from the branch migration, and the index with the
    // first open after it.
    if (columnExists(db, QStringLiteral("batch_warehouse_stock"), QStringLiteral("branch_id"))
        && !runSchemaStatement(
            db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bws_branch ON batch_warehouse_stock(branch_id, warehouse_id)"),
            err, 120))
        return false;

    // The medicines' names folded to one case for searching (SQLite's lower() knows ASCII
    // only, so "Ébène" would never meet "ébène"): the folding is Qt's, written by the search
    // itself for the rows these triggers mark stale.
    for (const char* sql : kSearchNameStatements) {
        if (!runSchemaStatement(db, QLatin1String(sql), err, 120))
            return false;
    }
    {
        QSqlQuery missing(db);
        if (missing.exec(QLatin1String(kSearchNamesMissing)) && missing.next()
            && !runSchemaStatement(db, QLatin1String(kSearchNamesBackfill), err, 120))
            return false;
    }
    // A counter per branch that every change of its batch stock, batches or valuations moves:
    // figures kept over a branch's stock are good while it stands still.
    if (columnExists(db, QStringLiteral("batch_warehouse_stock"), QStringLiteral("branch_id"))) {
        for (const char* sql : kStockVersionStatements) {
            if (!runSchemaStatement(db, QLatin1String(sql), err, 120))
                return false;
        }
    }

    QSqlQuery q(db);
    for (const Seed& s : kSeeds) {
        // Only the missing ones (the name compared as its unique index compares it): an
        // insert that is ignored still writes the table's counter.
        QSqlQuery there(db);
        there.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE name = ?").arg(QLatin1String(s.table)));
        there.addBindValue(QLatin1String(s.name));
        if (there.exec() && there.next())
            continue;
        there.finish();
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO %1 (uuid, name) VALUES (?, ?)")
                      .arg(QLatin1String(s.table)));
        q.addBindValue(newUuid());
        q.addBindValue(QLatin1String(s.name));
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    if (tableExists(db, QStringLiteral("settings"))) {
        // Written only when it says otherwise: an open that finds it set writes nothing.
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) SELECT ?, ? "
                                 "WHERE NOT EXISTS (SELECT 1 FROM settings WHERE key = ? AND value IS ?)"));
        for (int twice = 0; twice < 2; ++twice) {
            q.addBindValue(QLatin1String(kSchemaMarker));
            q.addBindValue(QString::number(kSchemaVersion));
        }
        q.exec();
    }
    return true;
}

} // namespace Pharmacy
