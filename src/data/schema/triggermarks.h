#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Triggers that note a change in a marker, dirty or counter table.
//
// A trigger's own "INSERT OR IGNORE" is not what it seems: SQLite lets the conflict rule of
// the statement that fired the trigger win over the one written inside it. Under an upsert
// of the watched table (INSERT ... ON CONFLICT DO UPDATE) or an UPDATE OR FAIL, a second
// mark of a key that is already noted then fails the whole write with a UNIQUE error. An
// upsert clause written inside the trigger keeps its meaning whatever fired it, so every
// mark is written as "INSERT ... ON CONFLICT DO NOTHING": one row per change, whatever
// statement made it.
namespace TriggerMarks {

// "INSERT INTO <into> <rows> ON CONFLICT DO NOTHING;". A SELECT in `rows` carries a WHERE
// clause (SQLite reads "ON" after a bare FROM as a join).
QString insertOnce(const QString& into, const QString& rows);

// Whether a trigger's stored text writes under a conflict clause (OR IGNORE, OR REPLACE,
// ...) that the firing statement overrides.
bool usesOverriddenClause(const QString& triggerSql);

// Drops the triggers whose names match the GLOB pattern `nameGlob` and whose stored text
// still writes that way, so that their owner writes them afresh. The names dropped go to
// `dropped`; false when a statement failed.
bool dropStale(const QSqlDatabase& db, const QString& nameGlob, QStringList* dropped = nullptr);

// Runs those of `statements` that create one of the triggers `names` (a statement starting
// "CREATE TRIGGER [IF NOT EXISTS] <name> "). False when one failed.
bool recreate(const QSqlDatabase& db, const QStringList& names, const QStringList& statements);

} // namespace TriggerMarks
