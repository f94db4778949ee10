/*
 * Prepares a database and session in a known state for a sync test, then reads back what the test
 * queued in the outbox. A test begins with open(), which sets the session, resets the shared
 * access policy, opens the database, completes its schema through ensureTables() and returns the
 * branch ids. The readers below it query sync_outbox through the same DatabaseManager singleton,
 * so they need open() to have succeeded. Session, policy and current branch are process-wide
 * state, which a later open() sets afresh.
 */
#pragma once

// Shared set-up of the sync tests: the tables the outbox and the payload builders touch
// (made only when the schema of this build does not make them already), a business with
// its branches, and an access policy the test can steer.

#include "data/branches/branchaccesspolicy.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "support/fixturebasics.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace SyncFixture {

class TestAccessPolicy final : public BranchAccessPolicy
{
public:
    bool adminLike = true;
    int roleBranch = 0;
    bool isAdminLike() const override { return adminLike; }
    int roleBranchId() const override { return roleBranch; }
    // The same id that open() puts in the session's userId; the two must stay equal for the policy
    // and the session to speak of one user.
    QStringList userIdentities() const override { return {QStringLiteral("user-1")}; }
};

inline TestAccessPolicy& policy()
{
    // A function-local static in an inline function is one object for the whole program, made on
    // first use. It outlives the individual tests, so the pointer open() hands to BranchContext
    // stays valid between them.
    static TestAccessPolicy p;
    return p;
}

using FixtureBasics::count;
using FixtureBasics::exec;
using FixtureBasics::scalar;

// Tables as the core schema defines them, for builds whose schema does not make them yet.
inline bool ensureTables()
{
    DatabaseManager& db = DatabaseManager::instance();
    // IF NOT EXISTS leaves a table that is already there untouched, even when its columns differ
    // from those listed here. Order matters where one statement builds on another: the index on
    // sync_outbox must come after the table itself.
    const char* const tables[] = {
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE IF NOT EXISTS sync_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "outbox_id TEXT NOT NULL UNIQUE, record_type TEXT NOT NULL, record_id TEXT NOT NULL, "
        "operation TEXT NOT NULL, business_id TEXT NOT NULL DEFAULT 'default', "
        "device_id TEXT NOT NULL DEFAULT 'desktop', payload TEXT, "
        "created_at TEXT DEFAULT (datetime('now','localtime')), "
        "updated_at TEXT DEFAULT (datetime('now','localtime')), "
        "status TEXT NOT NULL DEFAULT 'pending', retry_count INTEGER DEFAULT 0, last_error TEXT)",
        "CREATE INDEX IF NOT EXISTS idx_sync_outbox_status ON sync_outbox(status, created_at)",
        "CREATE TABLE IF NOT EXISTS sync_state (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "device_id TEXT NOT NULL, business_id TEXT NOT NULL, last_sync_time TEXT, "
        "last_sync_version INTEGER DEFAULT 0, sync_status TEXT DEFAULT 'idle', "
        "updated_at TEXT DEFAULT (datetime('now','localtime')), UNIQUE(device_id, business_id))",
        "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "name TEXT NOT NULL UNIQUE, created_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE TABLE IF NOT EXISTS brands (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "name TEXT NOT NULL UNIQUE, created_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE TABLE IF NOT EXISTS units (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "name TEXT NOT NULL UNIQUE, short_name TEXT, created_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE TABLE IF NOT EXISTS warranties (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "name TEXT NOT NULL, duration INTEGER NOT NULL DEFAULT 0, duration_type TEXT NOT NULL DEFAULT 'Month', "
        "created_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE TABLE IF NOT EXISTS suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "supplier_id TEXT UNIQUE NOT NULL, name TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "item_code TEXT UNIQUE NOT NULL, name TEXT NOT NULL, sku TEXT UNIQUE NOT NULL, barcode TEXT, "
        "model TEXT, item_type TEXT DEFAULT 'Product', category_id INTEGER DEFAULT 0, "
        "brand_id INTEGER DEFAULT 0, unit_id INTEGER DEFAULT 0, warranty_id INTEGER DEFAULT 0, "
        "track_serial INTEGER DEFAULT 0, purchase_price REAL DEFAULT 0, sale_price REAL DEFAULT 0, "
        "wholesale_price REAL DEFAULT 0, min_stock REAL DEFAULT 0, stock REAL DEFAULT 0, "
        "supplier_id TEXT DEFAULT '', location TEXT, description TEXT, image_path TEXT, "
        "is_active INTEGER DEFAULT 1, created_at TEXT DEFAULT (datetime('now','localtime')), "
        "updated_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE TABLE IF NOT EXISTS item_serials (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "item_id INTEGER NOT NULL, serial_no TEXT NOT NULL, status TEXT DEFAULT 'In Stock', "
        "purchase_date TEXT, purchase_cost REAL DEFAULT 0, ref_note TEXT, sold_at TEXT, "
        "created_at TEXT DEFAULT (datetime('now','localtime')), UNIQUE(item_id, serial_no))",
        "CREATE TABLE IF NOT EXISTS stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "item_id INTEGER NOT NULL, qty REAL NOT NULL, unit_cost REAL DEFAULT 0, movement TEXT DEFAULT 'IN', "
        "note TEXT, created_at TEXT DEFAULT (datetime('now','localtime')))",
        "CREATE TABLE IF NOT EXISTS item_variants (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "item_id INTEGER NOT NULL, sku TEXT)",
        "CREATE TABLE IF NOT EXISTS warehouses (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "code TEXT UNIQUE NOT NULL, name TEXT NOT NULL, is_main INTEGER DEFAULT 0, "
        "is_active INTEGER DEFAULT 1)",
        "CREATE TABLE IF NOT EXISTS item_branches (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "item_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, purchase_price REAL, sale_price REAL, "
        "wholesale_price REAL, assigned_by TEXT, assigned_at TEXT, updated_at TEXT, "
        "UNIQUE(item_id, branch_id))",
        "CREATE TABLE IF NOT EXISTS sales (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "sale_id TEXT UNIQUE NOT NULL, customer_id TEXT, customer_name TEXT, total REAL DEFAULT 0, "
        "paid REAL DEFAULT 0, due_discount REAL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS sale_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "sale_id TEXT NOT NULL, item_id INTEGER NOT NULL, item_name TEXT, qty REAL NOT NULL, "
        "unit_price REAL DEFAULT 0, line_total REAL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS sale_returns (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "return_invoice TEXT UNIQUE NOT NULL, sale_invoice TEXT NOT NULL, total_amount REAL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS sale_return_items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "return_invoice TEXT NOT NULL, item_id INTEGER, qty REAL DEFAULT 1)",
    };
    for (const char* sql : tables) {
        // Stops at the first statement that fails; the tables made before it stay, and running the
        // list again simply passes over them.
        if (!exec(QString::fromLatin1(sql)))
            return false;
    }
    struct Column
    {
        const char* table;
        const char* column;
        const char* definition;
    };
    // Columns kept apart from the CREATE statements so that they also reach a table the schema had
    // already made without them. For example, stock_movements as created above has no branch_id
    // and gains it here, along with three others. SQLite accepts a new NOT NULL column on an
    // existing table only with a non-null default, hence the DEFAULT 0 beside each NOT NULL.
    const Column columns[] = {
        {"items", "has_variants", "INTEGER DEFAULT 0"},
        {"item_serials", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
        {"stock_movements", "warehouse_id", "INTEGER DEFAULT 0"},
        {"stock_movements", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
        {"stock_movements", "variant_id", "INTEGER DEFAULT 0"},
        {"stock_movements", "firestore_id", "TEXT"},
        {"warehouses", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
        {"sales", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
        {"sale_returns", "branch_id", "INTEGER NOT NULL DEFAULT 0"},
    };
    for (const Column& c : columns) {
        if (!db.addColumnIfMissing(QLatin1String(c.table), QLatin1String(c.column),
                                   QLatin1String(c.definition)))
            return false;
    }
    // Runs last, once the tables and added columns are in place, and its result decides that of
    // the whole function.
    return db.createBranchTables();
}

// Row ids in the branches table. Both stay 0 when open() fails, and secondBranch also stays 0 when
// a single branch was asked for.
struct Business
{
    int mainBranch = 0;
    int secondBranch = 0;
};

// Opens the database of business "biz1" with its main branch and, unless
// `singleBranch`, a second active branch; the main branch is current and the user is
// an admin.
inline Business open(bool singleBranch = false)
{
    Business b;
    SessionInfo& session = SessionInfo::current();
    // The business id must match the 'biz1' written into the second branch's row below, or that
    // branch would belong to another business than the session's.
    session.userId = QStringLiteral("user-1");
    session.businessId = QStringLiteral("biz1");
    session.deviceId = QStringLiteral("device-A");
    // Assigning a fresh value clears what an earlier test set while keeping the object's address,
    // which is what BranchContext is given on the next line.
    policy() = TestAccessPolicy();
    BranchContext::setAccessPolicy(&policy());

    DatabaseManager& db = DatabaseManager::instance();
    // The short-circuit keeps ensureTables() from running against a database that did not open. On
    // failure the caller gets zero ids, though the session and policy have already been changed.
    if (!TestEnvironment::openDatabase() || !ensureTables())
        return b;
    b.mainBranch = db.mainBranchId();
    // Gives the main branch a fixed uuid and code, so that tests can compare against literals.
    exec(QStringLiteral("UPDATE branches SET branch_uuid='uuid-main', code='MAIN' WHERE id=?"),
         {b.mainBranch});
    if (!singleBranch) {
        exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                            "VALUES ('biz1', 'uuid-north', 'North', 'NORTH', 'Active', 0)"));
        // The id is assigned by the database, so it is read back by the code just inserted.
        b.secondBranch = scalar(QStringLiteral("SELECT id FROM branches WHERE code='NORTH'")).toInt();
    }
    db.setCurrentBranchId(b.mainBranch);
    // The branch rows were written with plain SQL, without going through BranchContext, so it is
    // refreshed after them and after the current branch is set.
    BranchContext::instance().refreshBranches();
    return b;
}

// Returns the row as column name to value, or an empty map when the id is unknown or the query
// fails; a test can tell neither case from the other by the result.
inline QVariantMap outboxRow(const QString& outboxId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT * FROM sync_outbox WHERE outbox_id=?"));
    q.addBindValue(outboxId);
    QVariantMap row;
    if (q.exec() && q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            row.insert(q.record().fieldName(i), q.value(i));
    }
    return row;
}

// Takes the result of outboxRow() directly. An empty row, a NULL payload, malformed JSON or JSON
// whose top level is not an object each give an empty map rather than an error.
inline QVariantMap payloadOf(const QVariantMap& row)
{
    return QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8())
        .object()
        .toVariantMap();
}

// The payloads of the outbox rows of one record type, in the order they were queued: what
// the server hands back when the feed brings a device's own records.
inline QList<QVariantMap> outboxPayloads(const QString& recordType)
{
    QList<QVariantMap> out;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? ORDER BY id"));
    q.addBindValue(recordType);
    // Rows count whatever their status. A payload that does not parse still adds an empty map, so
    // list positions keep matching the rows; a failed query gives an empty list.
    if (q.exec()) {
        while (q.next())
            out << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().toVariantMap();
    }
    return out;
}

// (record_type, record_id) of every outbox row in push order.
inline QStringList queueOrder()
{
    QStringList order;
    QSqlQuery q(DatabaseManager::instance().database());
    // Sorts by created_at first, unlike outboxPayloads(), which goes by id alone. The column's
    // default has whole-second resolution, so rows queued within one second tie and id settles
    // their order. If row 4 is stamped 10:00:05 and row 5 is stamped 10:00:04, row 5 comes first
    // here but second there.
    q.exec(QStringLiteral("SELECT record_type, record_id FROM sync_outbox ORDER BY created_at, id"));
    while (q.next())
        order << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    return order;
}

} // namespace SyncFixture
