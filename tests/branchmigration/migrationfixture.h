#pragma once

// Shared set-up of the branch migration tests: the file the data layer will open, a
// single-shop database of the old core schema laid there before the first open, and
// dumps that tell whether a file changed.

#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "data/schemafixture.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QtTest>

namespace MigrationFixture {

// The base file the data layer picks in a test environment (its first candidate
// folder), made ready so a test can lay a file there before the first open.
inline QString databaseFile()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/database");
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder + QStringLiteral("/kestrova.db"));
}

using SqlTest::exec;
using SqlTest::execError;
using SqlTest::scalar;

inline QString setting(const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key}).toString();
}

inline void setSetting(const QString& key, const QString& value)
{
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"), {key, value}));
}

// A shop as an older version of the program left it: no branch tables and no branch
// columns; one warehouse with stock in it, items with stock, a customer, a sale, stock
// movements and an adjustment.
inline QStringList legacyShopStatements()
{
    return {
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)",
        "INSERT INTO settings VALUES ('legacy_business_data_reset_v1','1'), ('shop_name','Old Shop'), "
        "('warehouse_enabled','0')",
        "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id TEXT UNIQUE NOT NULL, "
        "name TEXT NOT NULL, phone TEXT NOT NULL, email TEXT, address TEXT, customer_type TEXT, notes TEXT, "
        "created_at TEXT, updated_at TEXT)",
        "INSERT INTO customers (customer_id, name, phone, customer_type) VALUES ('C1','Rahim','0170','Retail Customer')",
        "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, item_code TEXT UNIQUE NOT NULL, "
        "name TEXT NOT NULL, sku TEXT UNIQUE NOT NULL, barcode TEXT, category_id INTEGER DEFAULT 0, "
        "purchase_price REAL DEFAULT 0, sale_price REAL DEFAULT 0, wholesale_price REAL DEFAULT 0, "
        "stock REAL DEFAULT 0, is_active INTEGER DEFAULT 1, created_at TEXT, updated_at TEXT)",
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, stock) VALUES "
        "('I1','Charger','SKU1',250,300,4), ('I2','Cable','SKU2',50,80,12.5), ('I3','Case','SKU3',90,150,0)",
        "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
        "qty REAL NOT NULL, unit_cost REAL DEFAULT 0, movement TEXT, note TEXT, created_at TEXT)",
        "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note) VALUES "
        "(1, 6, 250, 'IN', 'Opening'), (1, 2, 250, 'OUT', 'INV-1'), (2, 12.5, 50, 'IN', 'Opening')",
        "CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT UNIQUE NOT NULL, "
        "customer_id TEXT, customer_name TEXT, sale_date TEXT, subtotal REAL DEFAULT 0, discount REAL DEFAULT 0, "
        "total REAL DEFAULT 0, paid REAL DEFAULT 0, payment_method TEXT, notes TEXT, created_at TEXT)",
        "INSERT INTO sales (sale_id, customer_id, total, paid) VALUES ('INV-1','C1',600,600), ('INV-2','C1',80,0)",
        "CREATE TABLE warehouses (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT NULL, "
        "name TEXT NOT NULL, is_main INTEGER DEFAULT 0, is_active INTEGER DEFAULT 1, created_at TEXT)",
        "INSERT INTO warehouses (code, name, is_main) VALUES ('WH1','Shop floor',1)",
        "CREATE TABLE item_warehouse_stock (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
        "warehouse_id INTEGER NOT NULL, qty REAL DEFAULT 0, updated_at TEXT, UNIQUE(item_id, warehouse_id))",
        "INSERT INTO item_warehouse_stock (item_id, warehouse_id, qty) VALUES (1, 1, 4), (2, 1, 12.5)",
        "CREATE TABLE stock_adjustments (id INTEGER PRIMARY KEY AUTOINCREMENT, adjustment_no TEXT UNIQUE NOT NULL, "
        "adjustment_date TEXT NOT NULL, adj_type TEXT NOT NULL, reason TEXT, total_qty REAL DEFAULT 0, "
        "created_at TEXT)",
        "INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, total_qty) "
        "VALUES ('D-SA-0001','2024-01-02','Damage',1)",
    };
}

inline bool layLegacyShop()
{
    const QString path = databaseFile();
    removeDatabaseFiles(path);
    RawDatabase raw(path);
    return raw.isOpen() && raw.exec(legacyShopStatements());
}

// Every schema object and every row of every table, in a fixed order. The counters of
// sqlite_sequence are left out: INSERT OR IGNORE of the core schema's seed rows moves
// them at every open without changing a row.
inline QString dump(QSqlDatabase db)
{
    QStringList tables;
    QString out = schemaObjectsDump(db, &tables);
    tables.removeAll(QStringLiteral("sqlite_sequence"));
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery rows(db);
        rows.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        const int columns = rows.record().count();
        // Sorted: a row written again in place (INSERT OR REPLACE) moves, but is the same.
        QStringList lines;
        while (rows.next()) {
            QString line = table + QLatin1Char(':');
            for (int i = 0; i < columns; ++i)
                line += rows.value(i).toString() + QLatin1Char('|');
            lines << line;
        }
        lines.sort();
        for (const QString& line : std::as_const(lines))
            out += line + QLatin1Char('\n');
    }
    return out;
}

// The dump of the data layer's file read through a connection of its own (the data
// layer may be closed).
inline QString fileDump()
{
    RawDatabase raw(databaseFile());
    return raw.isOpen() ? dump(raw.db()) : QString();
}

// The main-branch uuid worked out from its definition: SHA-1 over the URL namespace and
// "orvane-branch:<business>:MAIN", version 5, RFC 4122 variant, lower-case 8-4-4-4-12.
inline QString expectedMainBranchUuid(const QString& businessId)
{
    const QByteArray ns = QByteArray::fromHex("6ba7b8119dad11d180b400c04fd430c8");
    QByteArray digest = QCryptographicHash::hash(
        ns + QStringLiteral("orvane-branch:%1:MAIN").arg(businessId).toUtf8(), QCryptographicHash::Sha1);
    digest.truncate(16);
    digest[6] = char((uchar(digest[6]) & 0x0F) | 0x50);
    digest[8] = char((uchar(digest[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(digest.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

// The branches table as the migration makes it, for files that already had branches
// before their first migration.
inline const char* branchesTableSql()
{
    return "CREATE TABLE branches (id INTEGER PRIMARY KEY AUTOINCREMENT, business_id TEXT NOT NULL, "
           "branch_uuid TEXT UNIQUE NOT NULL, name TEXT NOT NULL, code TEXT NOT NULL, branch_type TEXT NOT NULL "
           "DEFAULT 'Regular', address TEXT, phone TEXT, email TEXT, manager_name TEXT, contact_person TEXT, "
           "opening_date TEXT, status TEXT NOT NULL DEFAULT 'Active', invoice_prefix TEXT DEFAULT '', is_main "
           "INTEGER NOT NULL DEFAULT 0, notes TEXT, created_at TEXT DEFAULT (datetime('now','localtime')), "
           "updated_at TEXT DEFAULT (datetime('now','localtime')), deleted_at TEXT)";
}

// A backup service that answers as a failed or unverified run would.
inline void installFailingBackup(bool written, const QString& message)
{
    MigrationBackup::setProvider([written, message] {
        MigrationBackup::Result r;
        r.ok = written;
        r.verified = false;
        r.packagePath = written ? QStringLiteral("/nowhere/PreMigration.zip") : QString();
        r.message = message;
        return r;
    });
}

} // namespace MigrationFixture
