#pragma once

// A trigram full-text index over some text columns of a table, so that a search of three
// characters or more reads only the rows that contain the text (ignoring letter case)
// instead of every row. Triggers keep it in step with every insert, update and delete of
// the table, whoever makes them: at once, or through the index's backlog while a writer
// holds the index back (see SearchBacklog). Where SQLite lacks FTS5 or its trigram tokenizer the
// index is not made and searches scan. Internal to src/data.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <initializer_list>

namespace TrigramIndex {

// Makes the index `index` over `columns` of `table` (whose INTEGER PRIMARY KEY is `id`)
// with its triggers (see triggerNames), and fills it from the
// rows already stored when it is new. Names come from the program, never from data.
// False when it cannot be made.
bool ensure(QSqlDatabase& db, const char* index, const char* table, std::initializer_list<const char*> columns);

// The statements ensure() runs to make the index, its backlog (see SearchBacklog) and its
// triggers.
QStringList statements(const char* index, const char* table, std::initializer_list<const char*> columns);

// The triggers that keep the index `index`: "<index>_ai" writes a new row's entry at once and
// "<index>_ai_later" leaves it to the backlog (each runs only when it is its turn), "<index>_ad"
// and "<index>_au" take out and rewrite the entries of rows deleted and changed.
QStringList triggerNames(const QString& index);

// The table of rows whose entries in `index` are still to be written.
QString backlogTable(const QString& index);

// Whether the index can answer a search for this text: three characters or more.
bool answers(const QString& text);

// The text as one quoted phrase, the argument of "<index> MATCH ?".
QString phrase(const QString& text);

// Whether rows of the index's table wait in its backlog.
bool hasWaiting(const QSqlDatabase& db, const QString& index);

// A subquery (without its parentheses, for "id IN (...)") of the ids of the index's table
// that the index names for `match` (the argument of MATCH: a phrase, a column filter, an
// OR of phrases). Rows waiting in the index's backlog (see SearchBacklog) have no entry
// yet, or the one of their older values: while any wait, those rows are taken out of
// what the index names and judged instead by their own values, any of `texts` anywhere in
// `columns` (all of the index's when empty), ignoring ASCII letter case. The backlog is
// bounded by a writer's slice, so that read is short. Appends the values to bind, in
// order, to `binds`.
QString matchingIds(const QSqlDatabase& db, const QString& index, const QString& match, const QStringList& texts,
                    QVariantList* binds, const QStringList& columns = {});

} // namespace TrigramIndex
