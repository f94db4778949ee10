#include "restaurant/restaurantschema.h"

#include "data/schema/openschema.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <iterator>

namespace Restaurant {

namespace {

// The data layer registers its main connection under this name.
const char* const kAppConnection = "KestrovaConnection";

QSqlDatabase usable(QSqlDatabase db)
{
    return db.isValid() ? db : QSqlDatabase::database();
}

// Exact-case comparison: a column held under another spelling makes the ALTER fail, which
// is logged and otherwise harmless.
// True when the column was added just now.
bool addColumnIfMissing(QSqlDatabase db, const QString& table, const QString& column, const QString& definition)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == column)
            return false;
    }
    if (q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition)))
        return true;
    qWarning() << "Restaurant schema add column" << table << column << q.lastError().text();
    return false;
}

struct Column
{
    const char* table;
    const char* name;
    const char* definition;
};

const Column kMenuColumns[] = {
    {"items", "cooking_time_min", "INTEGER DEFAULT 0"},
    {"items", "kitchen_station", "TEXT"},
    {"items", "is_veg", "INTEGER DEFAULT 0"},
    {"items", "is_available", "INTEGER DEFAULT 1"},
    {"items", "food_cost", "REAL DEFAULT 0"},
    {"items", "vat_percent", "REAL DEFAULT 0"},
    {"categories", "parent_id", "INTEGER DEFAULT 0"},
    {"categories", "sort_order", "INTEGER DEFAULT 0"},
    {"categories", "active", "INTEGER DEFAULT 1"},
};

const Column kOrderPaymentColumns[] = {
    {"rst_orders", "paid_amount", "REAL DEFAULT 0"},
    {"rst_orders", "payment_method", "TEXT"},
    // The branch a table stands in; 0 for tables set up before tables had one, which
    // every branch counts as its own.
    {"rst_tables", "branch_id", "INTEGER DEFAULT 0"},
};

// What replication needs: an identity that means the same row on every device, the time of
// the last change for comparing versions, and the floor's branch (0: every branch's, as
// the seeded floors are).
const Column kIdentityColumns[] = {
    {"rst_floors", "branch_id", "INTEGER DEFAULT 0"},
    {"rst_floors", "uuid", "TEXT"},
    {"rst_floors", "updated_at", "TEXT"},
    {"rst_tables", "uuid", "TEXT"},
    {"rst_tables", "updated_at", "TEXT"},
    {"rst_orders", "uuid", "TEXT"},
    {"rst_orders", "updated_at", "TEXT"},
    {"rst_order_items", "uuid", "TEXT"},
    // A line's own last change, so that two devices' changes of one order meet line by line;
    // the device that cancelled an order (or merged it away), which lists the meeting when the
    // order turns out paid on another, and the device that billed it, which that meeting names.
    {"rst_order_items", "updated_at", "TEXT"},
    {"rst_orders", "cancel_device", "TEXT"},
    {"rst_orders", "paid_device", "TEXT"},
    {"rst_reservations", "uuid", "TEXT"},
    {"rst_reservations", "updated_at", "TEXT"},
};

// A random identity in the form of a UUID, written by SQLite itself.
#define RST_SQL_UUID                                                                                             \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)),2) || '-' || " \
    "substr('89ab', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)),2) || '-' || hex(randomblob(6)))"

// Rows without an identity are found through a partial index that holds only them (after
// the first open, none), so giving them one costs nothing at later opens. Old floors and
// tables were known by their ids on every device and old orders by their numbers: the
// identity is made from those, so two devices name the same old row alike.
const char* const kIdentityStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_rst_floors_no_uuid ON rst_floors(id) WHERE uuid IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_rst_tables_no_uuid ON rst_tables(id) WHERE uuid IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_rst_orders_no_uuid ON rst_orders(id) WHERE uuid IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_rst_order_items_no_uuid ON rst_order_items(id) WHERE uuid IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_rst_reservations_no_uuid ON rst_reservations(id) WHERE uuid IS NULL",
    "UPDATE rst_floors SET uuid = 'rst-floor-' || id WHERE uuid IS NULL",
    "UPDATE rst_tables SET uuid = 'rst-table-' || id WHERE uuid IS NULL",
    "UPDATE rst_orders SET uuid = 'rst-order-' || order_no WHERE uuid IS NULL",
    "UPDATE rst_order_items SET uuid = " RST_SQL_UUID " WHERE uuid IS NULL",
    "UPDATE rst_reservations SET uuid = 'rst-reservation-' || id WHERE uuid IS NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_rst_floors_uuid ON rst_floors(uuid) WHERE uuid IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_rst_tables_uuid ON rst_tables(uuid) WHERE uuid IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_rst_orders_uuid ON rst_orders(uuid) WHERE uuid IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_rst_order_items_uuid ON rst_order_items(uuid) WHERE uuid IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_rst_reservations_uuid ON rst_reservations(uuid) WHERE uuid IS NOT NULL",
    // The running orders are a handful among every order ever taken: the seat counts, the
    // running list and the kitchen queue read this index alone. Its condition is written
    // exactly as those reads write theirs, which is what lets SQLite use it.
    "CREATE INDEX IF NOT EXISTS idx_rst_orders_running ON rst_orders(table_id) "
    "WHERE status NOT IN ('Completed','Cancelled')",
    "CREATE INDEX IF NOT EXISTS idx_rst_kots_order ON rst_kots(order_id)",
};

#undef RST_SQL_UUID

const char* const kMenuTables[] = {
    "CREATE TABLE IF NOT EXISTS rst_menu_recipe ("
    "item_id INTEGER PRIMARY KEY,"
    "recipe_code TEXT NOT NULL,"
    "notes TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS idx_rst_menu_recipe_code ON rst_menu_recipe(recipe_code)",
    "CREATE TABLE IF NOT EXISTS rst_portions ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "item_id INTEGER NOT NULL,"
    "name TEXT NOT NULL,"
    "price REAL NOT NULL DEFAULT 0,"
    "multiplier REAL NOT NULL DEFAULT 1,"
    "is_default INTEGER DEFAULT 0,"
    "sort_order INTEGER DEFAULT 0,"
    "active INTEGER DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS idx_rst_portions_item ON rst_portions(item_id)",
    "CREATE TABLE IF NOT EXISTS rst_modifiers ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL UNIQUE,"
    "price REAL NOT NULL DEFAULT 0,"
    "active INTEGER DEFAULT 1,"
    "sort_order INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS rst_item_modifiers ("
    "item_id INTEGER NOT NULL,"
    "modifier_id INTEGER NOT NULL,"
    "PRIMARY KEY (item_id, modifier_id))",
    "CREATE TABLE IF NOT EXISTS rst_kitchen_stations ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL UNIQUE,"
    "sort_order INTEGER DEFAULT 0,"
    "active INTEGER DEFAULT 1)",
};

const char* const kServiceTables[] = {
    "CREATE TABLE IF NOT EXISTS rst_floors ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL,"
    "sort_order INTEGER DEFAULT 0,"
    "active INTEGER DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS rst_tables ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "floor_id INTEGER DEFAULT 0,"
    "name TEXT NOT NULL,"
    "seats INTEGER DEFAULT 4,"
    "active INTEGER DEFAULT 1,"
    "status TEXT DEFAULT 'Available',"
    "sort_order INTEGER DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_rst_tables_floor ON rst_tables(floor_id)",
    "CREATE TABLE IF NOT EXISTS rst_orders ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "order_no TEXT UNIQUE NOT NULL,"
    "token_no INTEGER DEFAULT 0,"
    "order_type TEXT DEFAULT 'DineIn',"
    "source TEXT DEFAULT 'pos',"
    "customer_id TEXT,"
    "customer_name TEXT,"
    "customer_type TEXT DEFAULT 'Walk In',"
    "waiter_id INTEGER DEFAULT 0,"
    "waiter_name TEXT,"
    "table_id INTEGER DEFAULT 0,"
    "table_name TEXT,"
    "persons INTEGER DEFAULT 1,"
    "status TEXT DEFAULT 'Pending',"
    "subtotal REAL DEFAULT 0,"
    "discount REAL DEFAULT 0,"
    "vat REAL DEFAULT 0,"
    "service_charge_pct REAL DEFAULT 0,"
    "service_charge REAL DEFAULT 0,"
    "grand_total REAL DEFAULT 0,"
    "notes TEXT,"
    "counter_id INTEGER DEFAULT 0,"
    "created_by TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "completed_at TEXT,"
    "sale_id TEXT,"
    "cancel_reason TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_rst_orders_status ON rst_orders(status)",
    "CREATE INDEX IF NOT EXISTS idx_rst_orders_table ON rst_orders(table_id)",
    "CREATE INDEX IF NOT EXISTS idx_rst_orders_date ON rst_orders(created_at)",
    // A return of a bill's sale finds its order (and the dishes' VAT) by the sale.
    "CREATE INDEX IF NOT EXISTS idx_rst_orders_sale ON rst_orders(sale_id) WHERE sale_id IS NOT NULL",
    "CREATE TABLE IF NOT EXISTS rst_order_items ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "order_id INTEGER NOT NULL,"
    "item_id INTEGER DEFAULT 0,"
    "name TEXT,"
    "portion TEXT,"
    "qty REAL DEFAULT 1,"
    "unit_price REAL DEFAULT 0,"
    "vat REAL DEFAULT 0,"
    "line_total REAL DEFAULT 0,"
    "modifiers TEXT,"
    "notes TEXT,"
    "kot_no TEXT,"
    "kitchen_station TEXT,"
    "kitchen_status TEXT DEFAULT 'Not Accepted',"
    "sent_at TEXT,"
    "accepted_at TEXT,"
    "ready_at TEXT,"
    "served_at TEXT,"
    "cancel_reason TEXT,"
    "ingredient_consumed INTEGER DEFAULT 0,"
    "cost_snapshot REAL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_rst_order_items_order ON rst_order_items(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_rst_order_items_kitchen ON rst_order_items(kitchen_status)",
    "CREATE TABLE IF NOT EXISTS rst_kots ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "kot_no TEXT UNIQUE NOT NULL,"
    "order_id INTEGER NOT NULL,"
    "station TEXT,"
    "printed_at TEXT DEFAULT (datetime('now','localtime')),"
    "reprint_count INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS rst_reservations ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL,"
    "phone TEXT,"
    "reserved_at TEXT NOT NULL,"
    "persons INTEGER DEFAULT 2,"
    "table_id INTEGER DEFAULT 0,"
    "status TEXT DEFAULT 'Booked',"
    "note TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE TABLE IF NOT EXISTS rst_counters ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "name TEXT NOT NULL,"
    "user_id INTEGER DEFAULT 0,"
    "active INTEGER DEFAULT 1)",
};

struct Seed
{
    const char* emptyTable; // the seed is written only while this table has no row
    const char* const* inserts;
    int insertCount;
};

const char* const kStationSeed[] = {
    "INSERT INTO rst_kitchen_stations (name, sort_order) VALUES "
    "('Main Kitchen',1),('Grill',2),('Tandoor',3),('Cold / Salad',4),('Beverage',5),('Dessert',6)",
};

// The seeded tables name the two seeded floors by their first ids.
const char* const kFloorSeed[] = {
    "INSERT INTO rst_floors (name, sort_order) VALUES ('Main Floor',1),('First Floor',2)",
    "INSERT INTO rst_tables (floor_id, name, seats, sort_order) VALUES "
    "(1,'T1',4,1),(1,'T2',4,2),(1,'T3',6,3),(1,'T4',2,4),(1,'T5',8,5),(1,'T6',4,6),"
    "(2,'VIP-1',6,1),(2,'VIP-2',4,2)",
};

const char* const kCounterSeed[] = {
    "INSERT INTO rst_counters (name, active) VALUES ('Counter 1',1)",
};

void seedWhenEmpty(QSqlQuery& q, const Seed& seed)
{
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(seed.emptyTable))) || !q.next()
        || q.value(0).toLongLong() != 0)
        return;
    for (int i = 0; i < seed.insertCount; ++i)
        q.exec(QLatin1String(seed.inserts[i]));
}

// Within the open, a CREATE ... IF NOT EXISTS of what its one read of the schema found is
// not run again.
template <size_t N>
void runAll(const QSqlDatabase& db, const char* const (&statements)[N])
{
    for (const char* sql : statements)
        OpenSchema::exec(db, QLatin1String(sql));
}

template <size_t N>
void addColumns(QSqlDatabase db, const Column (&columns)[N])
{
    for (const Column& c : columns)
        addColumnIfMissing(db, QLatin1String(c.table), QLatin1String(c.name), QLatin1String(c.definition));
}

// The partial indexes the repairs read through while they ran at every open; a pass that
// runs once needs none of them.
const char* const kRetiredRepairIndexes[] = {
    "DROP INDEX IF EXISTS idx_sales_blank_date",
    "DROP INDEX IF EXISTS idx_sale_lines_blank_name",
    "DROP INDEX IF EXISTS idx_sale_lines_zero_total",
    "DROP INDEX IF EXISTS idx_sales_zero_total",
    "DROP INDEX IF EXISTS idx_sales_blank_phone",
};


// Each corrected sale waits here (queued 0) until the sync engine, before a push, hands it to the
// outbox in its branch; a sale that needs a person's look carries the reason in `review`.
const char* const kSaleRepairTables[] = {
    "CREATE TABLE IF NOT EXISTS rst_sale_repairs ("
    "sale_id TEXT PRIMARY KEY,"
    "queued INTEGER NOT NULL DEFAULT 0,"
    "review TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS idx_rst_sale_repairs_waiting ON rst_sale_repairs(sale_id) WHERE queued=0",
};

// A correction: the sales it changes are listed first (`mark`), then changed (`fix`), both
// under the same condition, so that the list holds exactly the sales the pass changed.
// Blank: NULL or nothing but spaces. Zero: NULL or 0.
struct SaleCorrection
{
    const char* mark;
    const char* fix;
};

const SaleCorrection kSaleCorrections[] = {
    {"INSERT OR IGNORE INTO rst_sale_repairs (sale_id) SELECT sale_id FROM sales "
     "WHERE TRIM(COALESCE(sale_date,'')) = ''",
     "UPDATE sales SET sale_date = CASE WHEN created_at IS NULL OR created_at = '' "
     "THEN datetime('now','localtime') ELSE created_at END "
     "WHERE TRIM(COALESCE(sale_date,'')) = ''"},

    // Only where there is a name to copy.
    {"INSERT OR IGNORE INTO rst_sale_repairs (sale_id) SELECT DISTINCT sale_id FROM sale_lines "
     "WHERE TRIM(COALESCE(item_name,'')) = '' "
     "AND EXISTS (SELECT 1 FROM items i WHERE i.id = sale_lines.item_id AND TRIM(COALESCE(i.name,'')) <> '')",
     "UPDATE sale_lines SET item_name = (SELECT i.name FROM items i WHERE i.id = sale_lines.item_id) "
     "WHERE TRIM(COALESCE(item_name,'')) = '' "
     "AND EXISTS (SELECT 1 FROM items i WHERE i.id = sale_lines.item_id AND TRIM(COALESCE(i.name,'')) <> '')"},

    {"INSERT OR IGNORE INTO rst_sale_repairs (sale_id) SELECT DISTINCT sale_id FROM sale_lines "
     "WHERE COALESCE(line_total,0) = 0 AND unit_price > 0",
     "UPDATE sale_lines SET line_total = qty * unit_price "
     "WHERE COALESCE(line_total,0) = 0 AND unit_price > 0"},

    {"INSERT OR IGNORE INTO rst_sale_repairs (sale_id) SELECT sale_id FROM sales "
     "WHERE COALESCE(total,0) = 0 "
     "AND EXISTS (SELECT 1 FROM rst_orders o WHERE o.sale_id = sales.sale_id AND o.grand_total > 0)",
     "UPDATE sales SET "
     "subtotal = (SELECT o.subtotal FROM rst_orders o WHERE o.sale_id = sales.sale_id AND o.grand_total > 0 "
     "ORDER BY o.id LIMIT 1), "
     "total = (SELECT o.grand_total FROM rst_orders o WHERE o.sale_id = sales.sale_id AND o.grand_total > 0 "
     "ORDER BY o.id LIMIT 1) "
     "WHERE COALESCE(total,0) = 0 "
     "AND EXISTS (SELECT 1 FROM rst_orders o WHERE o.sale_id = sales.sale_id AND o.grand_total > 0)"},

    // Only where the lines give other figures than the stored ones.
    {"INSERT OR IGNORE INTO rst_sale_repairs (sale_id) SELECT sale_id FROM sales "
     "WHERE COALESCE(total,0) = 0 "
     "AND EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = sales.sale_id) "
     "AND ((SELECT SUM(l.line_total) FROM sale_lines l WHERE l.sale_id = sales.sale_id) IS NOT COALESCE(subtotal,0) "
     "OR (SELECT SUM(l.line_total) FROM sale_lines l WHERE l.sale_id = sales.sale_id) - COALESCE(discount,0) <> 0)",
     "UPDATE sales SET "
     "subtotal = (SELECT SUM(l.line_total) FROM sale_lines l WHERE l.sale_id = sales.sale_id), "
     "total = (SELECT SUM(l.line_total) FROM sale_lines l WHERE l.sale_id = sales.sale_id) - COALESCE(discount,0) "
     "WHERE COALESCE(total,0) = 0 "
     "AND EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = sales.sale_id) "
     "AND ((SELECT SUM(l.line_total) FROM sale_lines l WHERE l.sale_id = sales.sale_id) IS NOT COALESCE(subtotal,0) "
     "OR (SELECT SUM(l.line_total) FROM sale_lines l WHERE l.sale_id = sales.sale_id) - COALESCE(discount,0) <> 0)"},

    // Only where there is a phone to copy.
    {"INSERT OR IGNORE INTO rst_sale_repairs (sale_id) SELECT sale_id FROM sales "
     "WHERE TRIM(COALESCE(customer_phone,'')) = '' AND customer_id IS NOT NULL AND customer_id <> '' "
     "AND EXISTS (SELECT 1 FROM customers c WHERE c.customer_id = sales.customer_id "
     "AND TRIM(COALESCE(c.phone,'')) <> '')",
     "UPDATE sales SET customer_phone = "
     "(SELECT c.phone FROM customers c WHERE c.customer_id = sales.customer_id) "
     "WHERE TRIM(COALESCE(customer_phone,'')) = '' "
     "AND customer_id IS NOT NULL AND customer_id <> '' "
     "AND EXISTS (SELECT 1 FROM customers c WHERE c.customer_id = sales.customer_id "
     "AND TRIM(COALESCE(c.phone,'')) <> '')"},
};

// A restaurant sale paid above its total received that money: lowering `paid` without a
// refund would leave the account's posting and the sale apart. It is listed for a person
// to settle (a refund, or a due of another sale) instead. Corrected sales keep their place
// in the outbox list.
const char kSaleOverpaidReview[] =
    "INSERT INTO rst_sale_repairs (sale_id, queued, review) "
    "SELECT sale_id, 1, 'Paid above the total' FROM sales "
    "WHERE total > 0 AND paid > total + 0.009 "
    "AND sale_id IN (SELECT o.sale_id FROM rst_orders o WHERE o.sale_id IS NOT NULL) "
    "ON CONFLICT(sale_id) DO UPDATE SET review = excluded.review";

bool salesRepairDone(QSqlQuery& q)
{
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(kSalesRepairMarker));
    return q.exec() && q.next() && q.value(0).toString().trimmed().toInt() >= kSalesRepairVersion;
}

bool runSalesRepair(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    const auto run = [&](const char* sql) {
        if (q.exec(QLatin1String(sql)))
            return true;
        *error = q.lastError().text();
        return false;
    };
    for (const char* sql : kSaleRepairTables) {
        if (!run(sql))
            return false;
    }
    for (const SaleCorrection& c : kSaleCorrections) {
        if (!run(c.mark) || !run(c.fix))
            return false;
    }
    if (!run(kSaleOverpaidReview))
        return false;
    for (const char* sql : kRetiredRepairIndexes) {
        if (!run(sql))
            return false;
    }
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(QLatin1String(kSalesRepairMarker));
    q.addBindValue(QString::number(kSalesRepairVersion));
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

void ensureSchema(QSqlDatabase db)
{
    db = usable(db);
    if (!db.isOpen())
        return;

    QSqlQuery q(db);
    runAll(db, kMenuTables);
    addColumns(db, kMenuColumns);
    seedWhenEmpty(q, {"rst_kitchen_stations", kStationSeed, int(std::size(kStationSeed))});
    runAll(db, kServiceTables);
    seedWhenEmpty(q, {"rst_floors", kFloorSeed, int(std::size(kFloorSeed))});
    seedWhenEmpty(q, {"rst_counters", kCounterSeed, int(std::size(kCounterSeed))});
    addColumns(db, kOrderPaymentColumns);
    addColumns(db, kIdentityColumns);
    runAll(db, kIdentityStatements);
    // Orders merged before the mark existed were told apart only by their reason; they
    // hold no lines of their own (the merge moved them all).
    if (addColumnIfMissing(db, QStringLiteral("rst_orders"), QStringLiteral("merged_into"), QStringLiteral("TEXT")))
        q.exec(QStringLiteral("UPDATE rst_orders SET merged_into = substr(cancel_reason, 14) WHERE status='Cancelled' "
                              "AND cancel_reason LIKE 'Merged into #%' AND NOT EXISTS (SELECT 1 FROM "
                              "rst_order_items oi WHERE oi.order_id = rst_orders.id)"));
    // When a line came to its order, apart from when it last changed: a line held before
    // the mark came there when it last changed, as the release before read its moves.
    if (addColumnIfMissing(db, QStringLiteral("rst_order_items"), QStringLiteral("moved_at"), QStringLiteral("TEXT")))
        q.exec(QStringLiteral("UPDATE rst_order_items SET moved_at = COALESCE(NULLIF(updated_at,''), (SELECT o.updated_at "
                              "FROM rst_orders o WHERE o.id = rst_order_items.order_id)) WHERE moved_at IS NULL"));
}

bool repairRestaurantSales(QSqlDatabase db)
{
    db = usable(db);
    if (!db.isOpen())
        return false;

    {
        QSqlQuery q(db);
        if (salesRepairDone(q))
            return true;
    }
    // All of it or nothing: a sale corrected but not listed would never reach the outbox.
    if (!db.transaction()) {
        qWarning() << "Restaurant sales repair could not start:" << db.lastError().text();
        return false;
    }
    QString error;
    if (!runSalesRepair(db, &error) || !db.commit()) {
        if (error.isEmpty())
            error = db.lastError().text();
        db.rollback();
        qWarning() << "Restaurant sales repair failed and will run again:" << error;
        return false;
    }
    QSqlQuery reviews(db);
    if (reviews.exec(QStringLiteral("SELECT COUNT(*) FROM rst_sale_repairs WHERE review IS NOT NULL"))
        && reviews.next() && reviews.value(0).toInt() > 0)
        qWarning() << "Restaurant sales repair: sales paid above their total are listed for review:"
                   << reviews.value(0).toInt();
    return true;
}

void ensureSchemaOnAppDb()
{
    ensureSchema(QSqlDatabase::database(QLatin1String(kAppConnection)));
}

QString notMergedAway(const QString& alias)
{
    return QStringLiteral(" AND COALESCE(%1.merged_into,'')=''").arg(alias);
}

bool isStockTrackedItemType(const QString& itemType)
{
    const QString type = itemType.trimmed();
    return type.compare(QLatin1String("Service"), Qt::CaseInsensitive) != 0
        && type.compare(QLatin1String("Menu"), Qt::CaseInsensitive) != 0;
}

} // namespace Restaurant
