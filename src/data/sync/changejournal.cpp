/*
 * Keeps a table of the keys of changed records, filled by temporary triggers, and lets a reader
 * take entries out without losing later changes. The table stays in the database file, but the
 * triggers and the SQL function they ask belong to one connection, so attach has to run again on
 * each new one. The table's presence is itself the switch: enable creates it, and attach and
 * isEnabled look for it. An upload reads a snapshot first and hands the same snapshot to consume
 * afterwards.
 */
#include "data/sync/changejournal.h"
#include "data/schema/openschema.h"

#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace SyncChangeJournal {

namespace {

// Lines of a document: a change of one changes its document.
struct LineSource
{
    const char* table;
    const char* parent;    // the document's source table
    const char* parentKey; // the line's column that holds the document's key
};

// Each parent here is also an entry of sources(), so a change of a line and a change of its
// document meet in one journal row. A parent added here needs its entry there too.
const LineSource kLines[] = {
    {"purchase_lines", "purchases", "purchase_id"},
    {"sale_lines", "sales", "sale_id"},
    {"quotation_lines", "quotations", "quotation_id"},
    {"sale_order_lines", "sale_orders", "order_id"},
    {"purchase_order_lines", "purchase_orders", "order_id"},
    {"sale_return_items", "sale_returns", "return_invoice"},
    {"purchase_return_items", "purchase_returns", "return_invoice"},
    {"stock_adjustment_lines", "stock_adjustments", "adjustment_id"},
};

// A product's record changes with its catalogue columns only; the stock columns a sale
// moves are not part of what the upload sends for it.
const char* const kItemColumns[] = {
    "item_code", "name", "sku", "barcode", "model", "item_type", "category_id", "brand_id", "unit_id",
    "secondary_unit_id", "warranty_id", "conversion_rate", "unit_conversion_id", "track_serial", "supplier_id",
    "purchase_price", "sale_price", "wholesale_price", "min_stock", "location", "description", "image_path",
    "is_active", "has_variants", "gender", "size_system", "collection", "cooking_time_min", "kitchen_station",
    "is_veg", "is_available", "vat_percent",
};

const QString kJournalTable = QStringLiteral("sync_change_journal");

// Rows written while records pulled from the cloud are applied are not this device's
// changes; the triggers ask this before they record anything.
void journalOn(sqlite3_context* context, int, sqlite3_value**)
{
    // Asked in the WHEN clause for each row written, so what counts is the state at the moment of
    // the write. Either flag is enough to keep the row out of the journal.
    const DatabaseManager& dbm = DatabaseManager::instance();
    sqlite3_result_int(context, dbm.isRemoteSyncInProgress() || dbm.remoteApplying() ? 0 : 1);
}

// A table that does not exist gives no rows and so an empty set, as does a failed query;
// triggersFor then finds no key column and skips the table. The main prefix keeps a temporary
// table of the same name from answering instead.
QSet<QString> columnsOf(QSqlDatabase db, const QString& table)
{
    QSet<QString> columns;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA main.table_info(%1)").arg(table))) {
        while (q.next())
            columns.insert(q.value(1).toString());
    }
    return columns;
}

// Builds the body of a trigger. The first change of a record inserts a row with the default gen of
// 1 and each later one adds 1, so an insert and two updates of sale 12 leave the single row
// ('sales', '12', 3). The cast gives numeric ids and text document numbers one form of key, the
// one that read returns and consume binds.
QString record(const QString& source, const QString& keyExpression)
{
    return QStringLiteral("INSERT INTO sync_change_journal (source, row_key) VALUES ('%1', CAST(%2 AS TEXT)) "
                          "ON CONFLICT (source, row_key) DO UPDATE SET gen = gen + 1;")
        .arg(source, keyExpression);
}

// Table and column names below come only from the constant lists of this file, checked
// against the table's own columns.
QStringList triggersFor(QSqlDatabase db)
{
    QStringList statements;
    const auto trigger = [&statements](const QString& name, const QString& event, const QString& table,
                                       const QString& body) {
        // The journal row is written inside the statement that fires the trigger, so it commits or
        // rolls back together with the change it records.
        statements << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER %2 ON main.%3 "
                                     "WHEN orvane_journal_on() BEGIN %4 END")
                          .arg(name, event, table, body);
    };
    for (const Source& source : sources()) {
        const QString table = QLatin1String(source.table);
        const QSet<QString> columns = columnsOf(db, table);
        const QString key = QLatin1String(source.key);
        // A table that is absent or lacks its key column gets no triggers, and the other tables
        // are still journalled.
        if (!columns.contains(key))
            continue;
        QString updateEvent = QStringLiteral("UPDATE");
        // With UPDATE OF, the trigger fires only when the statement sets at least one of the named
        // columns, so an update of stock columns alone adds nothing. SQLite goes by the columns
        // named in SET, not by whether a value really differs.
        if (table == QLatin1String("items")) {
            QStringList watched;
            for (const char* column : kItemColumns) {
                if (columns.contains(QLatin1String(column)))
                    watched << QLatin1String(column);
            }
            updateEvent = QStringLiteral("UPDATE OF ") + watched.join(QStringLiteral(", "));
        }
        trigger(QStringLiteral("sj_%1_ins").arg(table), QStringLiteral("INSERT"), table,
                record(table, QStringLiteral("NEW.") + key));
        trigger(QStringLiteral("sj_%1_upd").arg(table), updateEvent, table, record(table, QStringLiteral("NEW.") + key));
    }
    for (const LineSource& line : kLines) {
        const QString table = QLatin1String(line.table);
        const QString parent = QLatin1String(line.parent);
        const QString key = QLatin1String(line.parentKey);
        if (!columnsOf(db, table).contains(key))
            continue;
        trigger(QStringLiteral("sj_%1_ins").arg(table), QStringLiteral("INSERT"), table,
                record(parent, QStringLiteral("NEW.") + key));
        trigger(QStringLiteral("sj_%1_upd").arg(table), QStringLiteral("UPDATE"), table,
                record(parent, QStringLiteral("NEW.") + key));
        // A deleted row can only be read through OLD. Deleting the lines of a document records the
        // document, so the journal can hold the key of a document that is itself gone by the time
        // it is read.
        trigger(QStringLiteral("sj_%1_del").arg(table), QStringLiteral("DELETE"), table,
                record(parent, QStringLiteral("OLD.") + key));
    }
    return statements;
}

// When the count can't be had, the journal is taken as absent.
bool journalTableExists(QSqlDatabase db)
{
    return OpenSchema::countOf(db, "table", {QStringLiteral("sync_change_journal")}).value_or(0) > 0;
}

} // namespace

// Built once, at the first call, and shared from then on. These table names are also the values of
// the journal's source column and so the keys of Snapshot::keys.
const QList<Source>& sources()
{
    static const QList<Source> list = {
        {"categories", "id"},
        {"brands", "id"},
        {"units", "id"},
        {"warranties", "id"},
        {"customers", "id"},
        {"suppliers", "id"},
        {"items", "id"},
        {"purchases", "purchase_id"},
        {"sales", "sale_id"},
        {"quotations", "quotation_id"},
        {"sale_orders", "order_id"},
        {"purchase_orders", "order_id"},
        {"jobsheets", "id"},
        {"devices", "id"},
        {"technicians", "id"},
        {"hr_employees", "id"},
        {"hr_employee_branches", "id"},
        {"hr_attendance", "id"},
        {"hr_payroll", "id"},
        {"hr_salary_components", "id"},
        {"hr_salary_advances", "id"},
        {"hr_payroll_items", "id"},
        {"hr_salary_history", "id"},
        {"hr_holidays", "id"},
        {"hr_leaves", "id"},
        {"installment_contracts", "id"},
        {"installment_schedule", "id"},
        {"installment_payments", "id"},
        {"installment_payment_allocations", "id"},
        {"installment_agreements", "id"},
        {"installment_agreement_guarantors", "id"},
        {"sale_returns", "return_invoice"},
        {"purchase_returns", "return_invoice"},
        {"stock_adjustments", "id"},
        {"accounts", "id"},
        {"account_transactions", "id"},
        {"expenses", "id"},
        {"assets", "id"},
        {"rma_records", "id"},
    };
    return list;
}

// True also covers a closed connection and a file without a journal, so it does not prove that
// triggers are in place; isEnabled tells whether the file keeps a journal.
bool attach(QSqlDatabase db)
{
    if (!db.isOpen() || !journalTableExists(db))
        return true;
    sqlite3* handle = PostingReads::sqliteHandle(db);
    // The function must be on the connection before the triggers can fire: a write that sets off a
    // trigger calling an unknown function fails.
    if (!handle
        || sqlite3_create_function_v2(handle, "orvane_journal_on", 0, SQLITE_UTF8, nullptr, &journalOn, nullptr,
                                      nullptr, nullptr)
               != SQLITE_OK) {
        qWarning() << "[SYNC] the change journal could not be attached";
        return false;
    }
    QSqlQuery q(db);
    // Each statement says IF NOT EXISTS, so attach can run again on a connection that already has
    // its triggers.
    for (const QString& sql : triggersFor(db)) {
        if (!q.exec(sql)) {
            qWarning() << "[SYNC] the change journal could not be attached:" << q.lastError().text();
            return false;
        }
    }
    return true;
}

bool enable(QSqlDatabase db)
{
    if (!db.isOpen())
        return false;
    if (journalTableExists(db))
        return attach(db);
    QSqlQuery q(db);
    // The primary key is what the ON CONFLICT clause in record() relies on; without a unique key
    // on these two columns SQLite rejects that insert.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_change_journal (source TEXT NOT NULL, "
                               "row_key TEXT NOT NULL, gen INTEGER NOT NULL DEFAULT 1, "
                               "PRIMARY KEY (source, row_key)) WITHOUT ROWID"))) {
        qWarning() << "[SYNC] the change journal could not be made:" << q.lastError().text();
        return false;
    }
    return attach(db);
}

bool isEnabled(QSqlDatabase db)
{
    return db.isOpen() && journalTableExists(db);
}

// The snapshot is emptied first, so a query that fails leaves it empty, and consuming it then
// removes nothing.
bool read(QSqlDatabase db, Snapshot* snapshot)
{
    *snapshot = Snapshot();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT source, row_key, gen FROM sync_change_journal"))) {
        qWarning() << "[SYNC] the change journal could not be read:" << q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString source = q.value(0).toString();
        const QString key = q.value(1).toString();
        // keys answers which records of a table changed; entries keeps the counts that consume
        // compares.
        snapshot->keys[source].insert(key);
        snapshot->entries.append({{source, key}, q.value(2).toLongLong()});
    }
    return true;
}

// A count that has moved on protects the entry: if sale 12 was read with gen 3 and is written once
// more, its gen is 4, the DELETE for gen 3 matches no row, and the entry waits for the next pass.
// Matching no row is not a failure.
bool consume(QSqlDatabase db, const Snapshot& snapshot)
{
    if (snapshot.isEmpty())
        return true;
    TransactionGuard tx(db);
    QSqlQuery q(db);
    bool ok = tx.isActive()
        && q.prepare(QStringLiteral("DELETE FROM sync_change_journal WHERE source=? AND row_key=? AND gen=?"));
    // The first failure ends the loop and the commit is not reached, so the deletions are kept
    // together or not at all.
    for (const auto& entry : snapshot.entries) {
        if (!ok)
            break;
        q.bindValue(0, entry.first.first);
        q.bindValue(1, entry.first.second);
        q.bindValue(2, entry.second);
        ok = q.exec();
    }
    if (ok && tx.commit())
        return true;
    qWarning() << "[SYNC] the change journal could not be updated:" << q.lastError().text() << tx.error();
    return false;
}

} // namespace SyncChangeJournal
