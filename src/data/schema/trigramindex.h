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

#include <initializer_list>

namespace TrigramIndex {

// Makes the index `index` over `columns` of `table` (whose INTEGER PRIMARY KEY is `id`)
// with its three triggers "<index>_ai", "<index>_ad" and "<index>_au", and fills it from the
// rows already stored when it is new. Names come from the program, never from data.
// False when it cannot be made.
bool ensure(QSqlDatabase& db, const char* index, const char* table, std::initializer_list<const char*> columns);

// The statements ensure() runs to make the index, its backlog (see SearchBacklog) and its
// three triggers.
QStringList statements(const char* index, const char* table, std::initializer_list<const char*> columns);

// The table of rows whose entries in `index` are still to be written.
QString backlogTable(const QString& index);

// Whether the index can answer a search for this text: three characters or more.
bool answers(const QString& text);

// The text as one quoted phrase, the argument of "<index> MATCH ?".
QString phrase(const QString& text);

} // namespace TrigramIndex
