#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// Trigram indexes over the texts the production list searches: a run's number, finished
// product, status and date (mfg_productions_search) and its outputs' names
// (mfg_production_outputs_search), so that a search of three characters or more reads only
// the runs holding the text instead of every run of the branch. Triggers keep them in step
// with every write, whoever makes it. Where SQLite lacks FTS5 or its trigram tokenizer
// they are not made and the search scans.
namespace MfgSearch {

// Makes the indexes (filled from the runs already stored) and notes for the connection
// whether they are there; when a part of them is missing they are made afresh. One look at
// the schema when they are all there.
void ensure(const QSqlDatabase& db);

// Whether the indexes were found on this connection's file.
bool indexed(const QSqlDatabase& db);

// " AND p.id IN (...)": the runs (alias p) whose texts or outputs' names hold `text` or
// `dateText` (the same text, or a date typed day first as stored), ignoring letter case;
// a superset of what LIKE matches, which the caller's LIKE narrows. Empty when the
// indexes cannot answer (fewer than three characters, or none on the file).
QString runCondition(const QSqlDatabase& db, const QString& text, const QString& dateText, QVariantList* binds);

} // namespace MfgSearch
