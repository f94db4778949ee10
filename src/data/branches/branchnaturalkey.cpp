#include "data/branches/branchnaturalkey.h"
#include "data/schema/openschema.h"

#include "data/dataerrors.h"
#include "data/transactionguard.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace BranchSchema {

namespace {

struct Column
{
    QString name;
    QString type;
    QString defaultValue;
    bool notNull = false;
    int primaryKey = 0;
};

using DataErrors::fail;

// Asks the connection itself, because enforcement is a setting of each SQLite connection and is
// not stored in the database.
bool foreignKeysOn(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next() && q.value(0).toInt() != 0;
}

// The tables whose foreign keys point at `table` (the table itself included).
bool childTables(const QSqlDatabase& db, const QString& table, QStringList* children, QString* error)
{
    QSqlQuery tables(db);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                    "AND name NOT LIKE 'sqlite_%'")))
        return fail(error, tables.lastError().text());
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    for (const QString& name : std::as_const(names)) {
        QSqlQuery fk(db);
        if (!fk.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(phase2QuoteIdentifier(name))))
            return fail(error, fk.lastError().text());
        while (fk.next()) {
            // Field 2 is the parent table as the REFERENCES clause spells it, which may differ in
            // letter case from the table's own name.
            if (fk.value(2).toString().compare(table, Qt::CaseInsensitive) == 0) {
                *children << name;
                // One match is enough: a child with two keys into the table is listed once, so its
                // references are checked once.
                break;
            }
        }
    }
    return true;
}

bool run(QSqlDatabase db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    return fail(error, q.lastError().text());
}

} // namespace

bool phase2TableExists(QSqlDatabase db, const QString& table)
{
    // Within the open, its one read of the schema answers.
    if (const std::optional<bool> known = OpenSchema::has(db, "table", table))
        return *known;
    // This comparison heeds letter case, unlike the one in phase2ColumnExists.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

bool phase2ColumnExists(QSqlDatabase db, const QString& table, const QString& column)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(phase2QuoteIdentifier(table))))
        return false;
    while (q.next()) {
        if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool phase2AddColumn(QSqlDatabase db, const QString& table, const QString& column, const QString& definition)
{
    if (!phase2TableExists(db, table) || phase2ColumnExists(db, table, column))
        return true;
    QSqlQuery q(db);
    // The definition goes into the statement as it is. On a table that has rows, SQLite refuses a
    // NOT NULL column without a default other than NULL.
    return q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                      .arg(phase2QuoteIdentifier(table), phase2QuoteIdentifier(column), definition));
}

QString phase2QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b" and cannot
    // end the identifier early.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool foreignKeyViolations(QSqlDatabase db, const QStringList& tables, QSet<QString>* found, QString* error)
{
    for (const QString& name : tables) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA foreign_key_check(%1)").arg(phase2QuoteIdentifier(name))))
            return fail(error, q.lastError().text());
        while (q.next()) {
            // The four fields make one text key, so the results of two runs can be compared by set
            // subtraction. The arguments are filled in together, so a percent sign in a table name
            // is not taken for a placeholder.
            found->insert(QStringLiteral("%1|%2|%3|%4")
                              .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                   q.value(3).toString()));
        }
    }
    return true;
}

QString branchKeyIndexName(const QString& table)
{
    return QStringLiteral("uq_%1_branch_no").arg(table);
}

// May be run again: the second time no table-wide key is found and the index already exists, so
// nothing changes. The table must already have a branch_id column, because the closing index names
// it.
bool phase2RebuildBranchNaturalKey(QSqlDatabase db, const QString& table, const QString& keyColumn,
                                   QString* error)
{
    if (!phase2TableExists(db, table))
        return true;
    const QString quotedTable = phase2QuoteIdentifier(table);

    QList<Column> columns;
    {
        // The block ends this query before the table is dropped; a read still open on the
        // connection can make DROP TABLE fail as locked.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quotedTable)))
            return fail(error, q.lastError().text());
        while (q.next()) {
            Column c;
            c.name = q.value(1).toString();
            c.type = q.value(2).toString();
            c.notNull = q.value(3).toInt() != 0;
            c.defaultValue = q.value(4).isNull() ? QString() : q.value(4).toString();
            c.primaryKey = q.value(5).toInt();
            columns << c;
        }
    }
    if (columns.isEmpty())
        return fail(error, QStringLiteral("Cannot inspect %1 schema.").arg(table));

    bool hasTableWideKey = false;
    // Dropping the table drops its indexes too, so their CREATE INDEX texts are collected now and
    // run again after the rename.
    QStringList indexStatements;
    {
        QSqlQuery list(db);
        if (!list.exec(QStringLiteral("PRAGMA index_list(%1)").arg(quotedTable)))
            return fail(error, list.lastError().text());
        QList<QPair<QString, bool>> indexes;
        while (list.next())
            indexes.append({list.value(1).toString(), list.value(2).toInt() != 0});
        for (const auto& [indexName, unique] : std::as_const(indexes)) {
            QSqlQuery info(db);
            if (!info.exec(QStringLiteral("PRAGMA index_info(%1)").arg(phase2QuoteIdentifier(indexName))))
                return fail(error, info.lastError().text());
            QStringList indexColumns;
            while (info.next())
                indexColumns << info.value(2).toString();
            // Only a unique index on the key column alone counts. With invoice_no as the key, an
            // index on (invoice_no) is left out and triggers the rebuild, while one on (branch_id,
            // invoice_no) has two columns and goes on to the lookup below.
            if (unique && indexColumns.size() == 1 && indexColumns.first() == keyColumn) {
                hasTableWideKey = true;
                continue;
            }
            QSqlQuery sql(db);
            sql.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='index' AND name=? "
                                       "AND sql IS NOT NULL"));
            sql.addBindValue(indexName);
            if (!sql.exec())
                return fail(error, sql.lastError().text());
            if (sql.next())
                indexStatements << sql.value(0).toString();
        }
    }

    if (hasTableWideKey) {
        QStringList names;
        QStringList definitions;
        int keyColumns = 0;
        for (const Column& c : std::as_const(columns)) {
            const QString quoted = phase2QuoteIdentifier(c.name);
            names << quoted;
            if (c.primaryKey >= 1) {
                ++keyColumns;
                // The new table is written with id as its single key column. A key of (id,
                // branch_id) would report 1 and 2, and branch_id stops the rebuild here, before
                // anything has been changed.
                if (c.name.compare(QLatin1String("id"), Qt::CaseInsensitive) != 0 || c.primaryKey != 1)
                    return fail(error,
                                QStringLiteral("Unexpected primary-key layout in %1; migration left it unchanged.")
                                    .arg(table));
                // Replaces the declared type, so that id is the rowid and the ids copied below are
                // stored as given.
                definitions << quoted + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
                continue;
            }
            QString def = quoted;
            if (!c.type.isEmpty())
                def += QLatin1Char(' ') + c.type;
            if (c.notNull)
                def += QStringLiteral(" NOT NULL");
            // SQLite reports a default without the parentheses it was written in, and an
            // expression such as datetime('now','localtime') is only valid inside them; a
            // literal keeps its meaning in parentheses too.
            if (!c.defaultValue.isEmpty())
                def += QStringLiteral(" DEFAULT (") + c.defaultValue + QLatin1Char(')');
            definitions << def;
        }
        // Reached with 0 when the table declares no primary key; a composite key was already
        // refused in the loop.
        if (keyColumns != 1)
            return fail(error, QStringLiteral("Expected an id primary key in %1.").arg(table));

        // Dropping the old table with enforcement on would run its ON DELETE actions
        // on every child row.
        if (foreignKeysOn(db))
            return fail(error, QStringLiteral("Foreign keys must be off while %1 is rebuilt; "
                                              "migration left it unchanged.")
                                   .arg(table));
        QStringList children;
        // References that were broken before the rebuild are remembered, so that old damage does
        // not make the migration fail.
        QSet<QString> brokenBefore;
        if (!childTables(db, table, &children, error) || !foreignKeyViolations(db, children, &brokenBefore, error))
            return false;

        const QString temp = phase2QuoteIdentifier(table + QStringLiteral("_branch_key_new"));
        const QString columnList = names.join(QLatin1Char(','));
        // The rows are copied before the old table is dropped, and the chain stops at the first
        // failure. A table of the temporary name left from an earlier run is removed first, as
        // CREATE TABLE would fail on it. The same column list serves INSERT and SELECT, so each
        // value lands in the column it came from.
        if (!run(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(temp), error)
            || !run(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(temp, definitions.join(QLatin1Char(','))), error)
            || !run(db, QStringLiteral("INSERT INTO %1(%2) SELECT %2 FROM %3").arg(temp, columnList, quotedTable),
                    error)
            || !run(db, QStringLiteral("DROP TABLE %1").arg(quotedTable), error))
            return false;
        // Views and triggers elsewhere that name the table point at the new one once it
        // has the old name; the legacy rename leaves their text alone instead of
        // refusing because the old table is gone.
        if (!run(db, QStringLiteral("PRAGMA legacy_alter_table=ON"), error))
            return false;
        // The result is held back so that the legacy setting is switched off again even when the
        // rename fails.
        const bool renamed = run(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(temp, quotedTable), error);
        QSqlQuery(db).exec(QStringLiteral("PRAGMA legacy_alter_table=OFF"));
        if (!renamed)
            return false;
        // Has to follow the rename, because the saved statements name the table by its original
        // name.
        for (const QString& statement : std::as_const(indexStatements)) {
            if (!run(db, statement, error))
                return false;
        }

        QSet<QString> brokenAfter;
        if (!foreignKeyViolations(db, children, &brokenAfter, error))
            return false;
        // What remains are references that were whole before. If the sets hold {A, B} before and
        // {B, C} after, only C counts and the rebuild is reported as failed.
        brokenAfter.subtract(brokenBefore);
        if (!brokenAfter.isEmpty())
            return fail(error, QStringLiteral("Rebuilding %1 broke %2 reference(s) to it; migration left it "
                                              "unchanged.")
                                   .arg(table)
                                   .arg(brokenAfter.size()));
    }

    // Fails when two rows share both branch and number. SQLite treats NULLs in a unique index as
    // distinct, so rows without a branch do not clash.
    return run(db,
               QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2(branch_id,%3)")
                   .arg(phase2QuoteIdentifier(branchKeyIndexName(table)), quotedTable,
                        phase2QuoteIdentifier(keyColumn)),
               error);
}

ForeignKeysOff::ForeignKeysOff(QSqlDatabase db)
    : m_db(std::move(db))
{
    // Leaves m_wasOn false, so the destructor does not touch a setting that this object never
    // changed.
    if (TransactionGuard::depth(m_db) > 0) {
        m_error = QStringLiteral("Foreign keys cannot be switched off inside a transaction.");
        return;
    }
    // Has to be read before the switch; afterwards the former state could no longer be told.
    m_wasOn = foreignKeysOn(m_db);
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA foreign_keys = OFF"))) {
        m_error = q.lastError().text();
        return;
    }
    // SQLite reports success even when it ignores the switch, for example in a transaction that
    // the guard does not count, so the setting is read back.
    m_off = !foreignKeysOn(m_db);
    if (!m_off)
        m_error = QStringLiteral("Foreign keys could not be switched off.");
}

ForeignKeysOff::~ForeignKeysOff()
{
    if (m_wasOn)
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

} // namespace BranchSchema
