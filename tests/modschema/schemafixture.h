#pragma once

// Helpers for the schema tests: a private SQLite file per test with its own connection,
// the few core tables the schema hooks extend (minimal columns), and dumps to compare a
// database before and after a run.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

namespace SchemaFixture {

// Runs every statement; returns the first error ("<statement>: <error>") or an empty text.
inline QString execAll(QSqlDatabase db, const QStringList& statements)
{
    QSqlQuery q(db);
    for (const QString& sql : statements) {
        if (!q.exec(sql))
            return sql + QStringLiteral(": ") + q.lastError().text();
    }
    return QString();
}

inline QVariant scalar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QVariant(QStringLiteral("<no row: %1>").arg(q.lastError().text()));
    return q.value(0);
}

inline bool hasObject(QSqlDatabase db, const QString& type, const QString& name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type=? AND name=?"));
    q.addBindValue(type);
    q.addBindValue(name);
    return q.exec() && q.next();
}

inline bool hasTable(QSqlDatabase db, const QString& name)
{
    return hasObject(db, QStringLiteral("table"), name);
}

inline bool hasIndex(QSqlDatabase db, const QString& name)
{
    return hasObject(db, QStringLiteral("index"), name);
}

// Column names in table order.
inline QStringList columns(QSqlDatabase db, const QString& table)
{
    QStringList names;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        names << q.value(1).toString();
    return names;
}

// Declared type and default of one column, e.g. "INTEGER DEFAULT 0"; empty when missing.
inline QString columnDefinition(QSqlDatabase db, const QString& table, const QString& column)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next()) {
        if (q.value(1).toString() != column)
            continue;
        QString def = q.value(2).toString();
        if (q.value(3).toInt() == 1)
            def += QStringLiteral(" NOT NULL");
        if (!q.value(4).isNull())
            def += QStringLiteral(" DEFAULT ") + q.value(4).toString();
        return def;
    }
    return QString();
}

// Every schema object with its SQL, in a stable order.
inline QStringList schemaDump(QSqlDatabase db)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT type, name, tbl_name, COALESCE(sql,'') FROM sqlite_master "
                          "ORDER BY type, name"));
    while (q.next())
        out << QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toString(), q.value(1).toString(),
                                                 q.value(2).toString(), q.value(3).toString());
    return out;
}

// Every row of a table, in rowid order, with every column.
inline QStringList tableDump(QSqlDatabase db, const QString& table)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Schema plus the rows of the given tables.
inline QStringList fullDump(QSqlDatabase db, const QStringList& tables)
{
    QStringList out = schemaDump(db);
    for (const QString& t : tables)
        out << QStringLiteral("== ") + t << tableDump(db, t);
    return out;
}

// The document line tables that the variant hook extends, in its order.
inline QStringList lineTables()
{
    return {QStringLiteral("sale_lines"),          QStringLiteral("purchase_lines"),
            QStringLiteral("quotation_lines"),     QStringLiteral("sale_order_lines"),
            QStringLiteral("purchase_order_lines"), QStringLiteral("sale_return_items"),
            QStringLiteral("purchase_return_items"), QStringLiteral("stock_adjustment_lines"),
            QStringLiteral("stock_transfer_lines")};
}

// Minimal stand-ins of the core tables the hooks and schema routines touch. "IF NOT
// EXISTS" so that a database already carrying the real core schema keeps it.
inline QStringList coreTables()
{
    QStringList sql = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "item_code TEXT, name TEXT, sku TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "customer_id TEXT, phone TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sales (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "sale_id TEXT, customer_id TEXT, customer_phone TEXT, sale_date TEXT, "
                       "subtotal REAL DEFAULT 0, discount REAL DEFAULT 0, total REAL DEFAULT 0, "
                       "paid REAL DEFAULT 0, created_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sale_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "sale_id TEXT, item_id INTEGER, item_name TEXT, qty REAL, "
                       "unit_price REAL DEFAULT 0, line_total REAL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sale_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "order_id TEXT UNIQUE, status TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS item_serials (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "item_id INTEGER, serial_no TEXT, status TEXT DEFAULT 'In Stock', ref_note TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "item_id INTEGER, qty REAL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS purchases (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "purchase_id TEXT)"),
    };
    for (const QString& t : lineTables()) {
        if (t == QLatin1String("sale_lines"))
            continue;
        const QString extra = t == QLatin1String("sale_order_lines")
                                  ? QStringLiteral(", order_id TEXT, serial_no TEXT, qty REAL")
                                  : QString();
        sql << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "item_id INTEGER%2)")
                   .arg(t, extra);
    }
    return sql;
}

// A fresh database file in its own temporary folder, with its own connection (foreign
// keys on, as the data layer opens its connections).
class TempDb
{
public:
    TempDb()
        : m_name(QStringLiteral("schema_test_") + QUuid::createUuid().toString(QUuid::Id128))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path());
        m_db.open();
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A scratch file: no need to wait for the disk after every schema statement.
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    }
    ~TempDb()
    {
        m_db.close();
        m_db = QSqlDatabase();
        for (const QString& n : std::as_const(m_extra))
            QSqlDatabase::removeDatabase(n);
        QSqlDatabase::removeDatabase(m_name);
    }
    TempDb(const TempDb&) = delete;
    TempDb& operator=(const TempDb&) = delete;

    QSqlDatabase db() const { return m_db; }
    QString path() const { return m_dir.filePath(QStringLiteral("test.db")); }

    // A second connection to the same file, e.g. read-only ("QSQLITE_OPEN_READONLY").
    QSqlDatabase other(const QString& options)
    {
        const QString name = m_name + QStringLiteral("_") + QString::number(m_extra.size());
        m_extra << name;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path());
        db.setConnectOptions(options);
        db.open();
        return db;
    }

    // A connection that was registered but never opened.
    QSqlDatabase closed()
    {
        const QString name = m_name + QStringLiteral("_") + QString::number(m_extra.size());
        m_extra << name;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path());
        return db;
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QSqlDatabase m_db;
    QStringList m_extra;
};

} // namespace SchemaFixture
