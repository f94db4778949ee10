#include "expiry/expiryschema.h"

#include "pharmacy/pharmacyschema.h"

#include <QSqlQuery>

namespace Expiry {

namespace {

bool run(QSqlDatabase db, const QString& sql, QString* err)
{
    return Pharmacy::runSchemaStatement(db, sql, err, 120);
}

// The expired goods a branch holds, one row per product and variant of the branch. Older
// files kept one row per product and variant for the whole shop; they are rebuilt into this
// form (see rebuildPoolByBranch).
#define EXPIRY_POOL_COLUMNS                                                                    \
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"                                                    \
    "item_id INTEGER NOT NULL,"                                                                \
    "variant_id INTEGER NOT NULL DEFAULT 0,"                                                   \
    "item_name TEXT,"                                                                          \
    "qty REAL DEFAULT 0,"                                                                      \
    "cost_value REAL DEFAULT 0,"                                                               \
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"                                   \
    "branch_id INTEGER NOT NULL DEFAULT 0,"                                                    \
    "UNIQUE(branch_id, item_id, variant_id))"

const char kPoolTable[] = "CREATE TABLE IF NOT EXISTS expired_stock (" EXPIRY_POOL_COLUMNS;
const char kPoolRebuiltTable[] = "CREATE TABLE expired_stock_by_branch (" EXPIRY_POOL_COLUMNS;

#undef EXPIRY_POOL_COLUMNS

// `new_qty` and `total_new_qty` are left out on purpose: they reach every file, new or
// old, through the migration below, so that old lines get their values back-filled.
const char* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS expiry_exchanges ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "exchange_no TEXT UNIQUE NOT NULL,"
    "exchange_date TEXT NOT NULL,"
    "customer_id TEXT,"
    "customer_name TEXT,"
    "customer_phone TEXT,"
    "reason TEXT,"
    "notes TEXT,"
    "total_qty REAL DEFAULT 0,"
    "total_cost REAL DEFAULT 0,"
    "expense_id INTEGER DEFAULT 0,"
    "status TEXT DEFAULT 'Completed',"
    "created_by TEXT DEFAULT '',"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "cancelled_at TEXT)",

    "CREATE TABLE IF NOT EXISTS expiry_exchange_items ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "exchange_no TEXT NOT NULL,"
    "item_id INTEGER NOT NULL,"
    "item_name TEXT,"
    "sku TEXT,"
    "variant_id INTEGER DEFAULT 0,"
    "variant_size TEXT DEFAULT '',"
    "variant_color TEXT DEFAULT '',"
    "qty REAL NOT NULL,"
    "unit_price REAL DEFAULT 0,"
    "unit_cost REAL DEFAULT 0,"
    "cost_total REAL DEFAULT 0,"
    "sale_invoice TEXT,"
    "sale_date TEXT,"
    "batch_no TEXT,"
    "expiry_date TEXT,"
    "warehouse_id INTEGER DEFAULT 0,"
    "FOREIGN KEY (exchange_no) REFERENCES expiry_exchanges(exchange_no) ON DELETE CASCADE)",

    kPoolTable,

    "CREATE TABLE IF NOT EXISTS expired_stock_log ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "item_id INTEGER NOT NULL,"
    "variant_id INTEGER NOT NULL DEFAULT 0,"
    "qty REAL NOT NULL,"
    "unit_cost REAL DEFAULT 0,"
    "log_type TEXT,"
    "ref_no TEXT,"
    "note TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
};

const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_exc_date ON expiry_exchanges(exchange_date)",
    "CREATE INDEX IF NOT EXISTS idx_exc_cust ON expiry_exchanges(customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_exci_no ON expiry_exchange_items(exchange_no)",
    "CREATE INDEX IF NOT EXISTS idx_exci_sale ON expiry_exchange_items(sale_invoice, item_id)",
    "CREATE INDEX IF NOT EXISTS idx_esl_item ON expired_stock_log(item_id)",
    // A branch's exchanges by date (the history, the reports, the summary), and the pool
    // movements of one exchange (a cancel looks for the receipt it has to undo).
    "CREATE INDEX IF NOT EXISTS idx_exc_branch_date ON expiry_exchanges(branch_id, exchange_date)",
    "CREATE INDEX IF NOT EXISTS idx_esl_ref ON expired_stock_log(ref_no, log_type)",
};

struct QtyMigration
{
    const char* table;
    const char* column;
    const char* source; // what rows written before the column existed are filled from
};

const QtyMigration kQtyMigrations[] = {
    {"expiry_exchange_items", "new_qty", "qty"},
    {"expiry_exchanges", "total_new_qty", "total_qty"},
};

// Each exchange and each pool movement belongs to the branch it was made in.
const char* const kBranchColumns[] = {"expiry_exchanges", "expired_stock_log"};

// A failed lookup counts as present, so nothing is altered on a guess.
bool hasColumn(QSqlDatabase db, const QString& table, const QString& column)
{
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))
           || Pharmacy::columnExists(db, table, column);
}

// The main branch, which rows written before exchanges carried a branch belong to; 0 when
// the file has no branches (yet).
int mainBranchOf(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT id FROM branches WHERE is_main=1 AND (deleted_at IS NULL OR deleted_at='') "
                              "ORDER BY id LIMIT 1"))
        && q.next())
        return q.value(0).toInt();
    return 0;
}

// One pool row per product and variant of the whole shop becomes the main branch's row, in
// one step: the old table is only dropped once its rows are in the new one.
void rebuildPoolByBranch(QSqlDatabase db, int mainBranch)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SAVEPOINT expiry_pool_by_branch")))
        return;
    const bool ok = run(db, QStringLiteral("DROP TABLE IF EXISTS expired_stock_by_branch"), nullptr)
        && run(db, QLatin1String(kPoolRebuiltTable), nullptr)
        && run(db,
               QStringLiteral("INSERT INTO expired_stock_by_branch (id, item_id, variant_id, item_name, qty, cost_value, "
                              "updated_at, branch_id) SELECT id, item_id, COALESCE(variant_id,0), item_name, qty, "
                              "cost_value, updated_at, %1 FROM expired_stock")
                   .arg(mainBranch),
               nullptr)
        && run(db, QStringLiteral("DROP TABLE expired_stock"), nullptr)
        && run(db, QStringLiteral("ALTER TABLE expired_stock_by_branch RENAME TO expired_stock"), nullptr);
    if (!ok)
        q.exec(QStringLiteral("ROLLBACK TO expiry_pool_by_branch"));
    q.exec(QStringLiteral("RELEASE expiry_pool_by_branch"));
}

} // namespace

bool ensureSchema(QSqlDatabase db, QString* err)
{
    if (!db.isOpen()) {
        if (err)
            *err = QStringLiteral("Database is not open");
        return false;
    }

    for (const char* sql : kCreateTables) {
        if (!run(db, QLatin1String(sql), err))
            return false;
    }

    for (const QtyMigration& m : kQtyMigrations) {
        const QString table = QLatin1String(m.table);
        const QString column = QLatin1String(m.column);
        if (hasColumn(db, table, column))
            continue;
        run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 REAL DEFAULT 0").arg(table, column), nullptr);
        run(db, QStringLiteral("UPDATE %1 SET %2 = %3").arg(table, column, QLatin1String(m.source)), nullptr);
    }

    // Rows written before exchanges carried a branch go to the main branch, as the other
    // branch-owned tables' ownerless rows did. (A file new enough to have no branch yet has
    // no such rows.)
    for (const char* table : kBranchColumns) {
        const QString name = QLatin1String(table);
        if (hasColumn(db, name, QStringLiteral("branch_id")))
            continue;
        if (run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN branch_id INTEGER NOT NULL DEFAULT 0").arg(name), nullptr))
            run(db, QStringLiteral("UPDATE %1 SET branch_id=%2").arg(name).arg(mainBranchOf(db)), nullptr);
    }
    if (!hasColumn(db, QStringLiteral("expired_stock"), QStringLiteral("branch_id")))
        rebuildPoolByBranch(db, mainBranchOf(db));
    // The pool movements of an exchange made on another device, which came with its record:
    // the pool counts them, but they are not this device's to give back.
    if (!hasColumn(db, QStringLiteral("expired_stock_log"), QStringLiteral("pulled")))
        run(db, QStringLiteral("ALTER TABLE expired_stock_log ADD COLUMN pulled INTEGER NOT NULL DEFAULT 0"), nullptr);

    for (const char* sql : kIndexes)
        run(db, QLatin1String(sql), nullptr);
    return true;
}

} // namespace Expiry
