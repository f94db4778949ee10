#pragma once

#include <QSqlDatabase>
#include <QString>

// Medicine names as searches compare them: folded to one case by Qt, since SQLite's lower()
// folds ASCII letters only and a name with "É" would never meet what was typed. The folded
// names live in medicine_search_names; the pharmacy schema's triggers mark a row stale when
// its medicine is added or renamed, and the next search writes it again.
namespace Pharmacy::SearchNames {

// `text` trimmed and case-folded, as typed searches and stored names are compared.
QString fold(const QString& text);

// Writes the folded names of the rows marked stale. False when they could not be written (a
// connection that may only read): those rows are then matched on SQLite's own lower case.
bool refresh(QSqlDatabase db);

// The folded name of the medicine `itemAlias`.id, for a LIKE against a folded pattern: the
// stored one, or the name SQLite lowers while the stored one is stale. Needs
// "LEFT JOIN medicine_search_names <namesAlias> ON <namesAlias>.item_id=<itemAlias>.id".
QString foldedNameSql(const QString& itemAlias, const QString& namesAlias);

} // namespace Pharmacy::SearchNames
