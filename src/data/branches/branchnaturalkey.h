#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Schema routines of the inventory migration that turns document numbers which were
// unique across the whole shop into numbers unique per branch. Table, column and index
// names come from the caller's constants or from the database's own PRAGMA answers;
// every one of them is quoted before it goes into SQL text. None of these routines
// writes the data layer's last error.
namespace BranchSchema {

// False also when the statement fails.
bool phase2TableExists(QSqlDatabase db, const QString& table);
// Compares names without regard to letter case; false when the table cannot be read.
bool phase2ColumnExists(QSqlDatabase db, const QString& table, const QString& column);
// True without a statement when the table is missing or already has the column;
// `definition` is the caller's constant column definition.
bool phase2AddColumn(QSqlDatabase db, const QString& table, const QString& column, const QString& definition);
QString phase2QuoteIdentifier(const QString& name);

// Every broken reference the given tables hold, as "table|rowid|parent|fk", added to
// *found; false (with *error, when given) when a check fails.
bool foreignKeyViolations(QSqlDatabase db, const QStringList& tables, QSet<QString>* found, QString* error);

// Makes `keyColumn` unique per branch: a table that declares it unique on its own is
// rebuilt without that key (rows and ids kept), and a unique index on
// (branch_id, keyColumn) is added. Runs inside the caller's transaction; a rebuild needs
// foreign keys off (see ForeignKeysOff), so that dropping the old table cannot cascade
// into child rows, and checks before it returns that no reference into the table broke.
// False with the reason in *error (when given); the caller rolls back.
bool phase2RebuildBranchNaturalKey(QSqlDatabase db, const QString& table, const QString& keyColumn,
                                   QString* error);

// The name of the per-branch unique index of `table` ("uq_mfg_purchases_branch_no").
QString branchKeyIndexName(const QString& table);

// Switches foreign-key enforcement off for its lifetime and back on afterwards (when it
// was on). SQLite ignores the switch inside a transaction, so the scope must begin before
// the caller's transaction and end after it.
class ForeignKeysOff
{
public:
    explicit ForeignKeysOff(QSqlDatabase db);
    ~ForeignKeysOff();

    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

    // False when enforcement is still on; error() says why.
    bool isOff() const { return m_off; }
    QString error() const { return m_error; }

private:
    QSqlDatabase m_db;
    QString m_error;
    bool m_wasOn = false;
    bool m_off = false;
};

} // namespace BranchSchema
