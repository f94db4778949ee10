#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

// The open's schema steps ask the file the same few things some fifteen hundred times: does
// this table, index or trigger exist, which columns has this table. On a file that is up to
// date every answer is yes, and each question was a statement of its own (a scan of the
// schema table, a table_info pragma, a CREATE ... IF NOT EXISTS that SQLite parses whole
// before it finds the object there), on the interface thread, after a restore's swap too.
//
// While a Scope lives, the schema table is read once (as the scope is made), a table's
// columns are looked up in the connection's own parsed schema, and the steps take their
// answers from there. What was read stays exact: SQLite tells the scope of every statement
// that may drop or reshape an object (its authorizer, called as each statement is
// prepared), and the scope forgets what such a statement may change before it runs. An
// object made since the read is not known, nor are a virtual table's columns: those
// questions go to SQLite, as before. So every answer is the one the statement would have
// given; only the statements go.
//
// One scope at a time, on one connection, on the thread that made it; the questions asked on
// other threads or about other connections always go to SQLite.
namespace OpenSchema {

// The schema table of a file as another connection of it read it (see readApart).
struct ReadApart;

class Scope
{
public:
    // `db` is open and outlives the scope. With `apart`, a read of the same file's schema
    // made on another connection (or thread), the schema table is not read again as long as
    // the file's schema cookie is still the one read with it; else it is read here.
    explicit Scope(const QSqlDatabase& db, std::shared_ptr<const ReadApart> apart = nullptr);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    struct State;

private:
    State* m_state = nullptr;
};

// Whether `db`'s main schema holds an object of `type` ("table", "index", "trigger",
// "view") named `name` (as stored, letter for letter). Empty when the scope does not know
// (ask SQLite). No is known only while the schema is the one read: SQLite's schema cookie
// (PRAGMA schema_version), which every change of the schema moves, is still the one read
// with it.
std::optional<bool> has(const QSqlDatabase& db, const char* type, const QString& name);

// A row of the main schema table: type, name, tbl_name and sql.
struct Object
{
    QString type;
    QString name;
    QString table;
    // Null where the row holds none (an index SQLite makes for a constraint).
    QString sql;
};

// SQLite's LIKE: '%' stands for any run of characters, '_' for any one, ASCII letters
// match in either case (no others), and `escape` (when not null) takes the character after
// it as it is.
bool like(QStringView pattern, QStringView text, QChar escape = QChar());

// SQLite's GLOB for a pattern without a '[' set: '*' stands for any run of characters, '?'
// for any one, every other character for itself (letter case counts).
bool glob(QStringView pattern, QStringView text);

// The rows `sql` lists from the main schema table, in the order it lists them: in a scope,
// while the schema is the one read, those of the one read `keep` selects (the statement is
// not run), else the statement's own rows (run with `binds`), its columns named type, name,
// tbl_name and sql taken. `keep` must select exactly the rows the statement's WHERE does,
// and the statement list them in the table's order (no ORDER BY). Empty when the statement
// failed.
std::optional<QList<Object>> select(const QSqlDatabase& db, const QString& sql,
                                    const std::function<bool(const Object&)>& keep,
                                    const QVariantList& binds = {});

// Whether table `table` of `db` has a column named `column`, as a PRAGMA
// table_info('<table>') would list it (the names as SQLite compares them, whatever their
// case), read from the connection's own parsed schema. Empty outside a scope (ask SQLite).
std::optional<bool> hasColumn(const QSqlDatabase& db, const QString& table, const QString& column);

// Whether the connection's own parsed schema holds table (or view) `table`, in or outside a
// scope, with no statement prepared (a look-up on every posting costs nothing). True is
// sure; false says only that this connection has not seen it (another connection may have
// made it since: ask SQLite when that matters).
bool parsedTable(const QSqlDatabase& db, const QString& table);

// The stored text of trigger `name` of `db` (as stored, letter for letter), the triggers'
// texts read once. Empty when the scope does not know the trigger (ask SQLite).
std::optional<QString> triggerSql(const QSqlDatabase& db, const QString& name);

// Runs `sql` on `db`, unless it is "CREATE [UNIQUE] INDEX|TABLE|TRIGGER|VIEW IF NOT EXISTS
// <name> ..." of an object the scope knows is there, which SQLite would leave as it is.
// False (with the driver's text in `error`) when the statement failed.
bool exec(const QSqlDatabase& db, const QString& sql, QString* error = nullptr);

// select() of the rows of `type` whose name is among `names` ("SELECT type, name, tbl_name,
// sql FROM sqlite_master WHERE type = ? AND name IN (...)").
std::optional<QList<Object>> named(const QSqlDatabase& db, const char* type, const QStringList& names);
// How many objects of `type` the main schema holds among `names`; empty when the statement
// failed.
std::optional<int> countOf(const QSqlDatabase& db, const char* type, const QStringList& names);

// The schema table of `db` (open) read at once, for a scope on another connection of the
// same file later on: a restore's worker reads the copy it puts in place, so the open after
// the swap does not read it again on the window's thread. Null when it could not be read.
// Any thread; the read is the caller's, to hand over as it likes.
std::shared_ptr<const ReadApart> readApart(const QSqlDatabase& db);

// Tests only: with false, no scope is made (every question goes to SQLite).
void setEnabledForTesting(bool enabled);
// Tests only: with true, every select() answered from the one read runs its statement too
// and counts the answers that differ from the statement's rows.
void setCheckSelectsForTesting(bool check);
// Tests only: the select() answers from the one read, and those of them that differed from
// their statement's rows, since the last call (which starts both again).
struct SelectCounts
{
    int answered = 0;
    int differed = 0;
};
SelectCounts takeSelectCountsForTesting();
// Tests only: how many scopes took a read made apart since the last call.
int takeReadsTakenApartForTesting();

} // namespace OpenSchema
