#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// Names as a search compares them, folded to one case by Qt: SQLite's LIKE folds ASCII
// letters only, so "ébène" would never meet a product or customer named "Ébène". The folded
// names live on this device only, in tables of their own (`item_search_folds`,
// `customer_search_folds`) that no sync record reads or writes: triggers mark a row stale
// when its product or customer is added or renamed (by a form, an import or a pull alike)
// and the next search that needs them writes them again. Internal to src/data.
namespace SearchFolds {

enum class Kind { Items, Customers };

// The tables, their triggers and, for a file from before them, every name folded (one pass).
bool ensure(QSqlDatabase& db);

// `text` trimmed and case-folded, as typed searches and stored names are compared.
QString fold(const QString& text);

// Whether a typed search needs the folded names: it holds a letter outside ASCII. An ASCII
// text is matched by LIKE already, whatever the case of the name.
bool needsFold(const QString& term);

// Writes the folded names of the stale rows of `kind`; false when they could not be (a
// connection that may only read): those rows then match on LIKE alone.
bool refresh(QSqlDatabase& db, Kind kind);

// " OR EXISTS(...)" matching the folded name of `alias`.id (a product or a customer) against
// the term folded; appends the pattern to `binds`. Empty when the term needs no folding.
// Refreshes the stale names first when called on the interface thread.
QString orFoldedName(QSqlDatabase& db, Kind kind, const QString& alias, const QString& term, QVariantList* binds);

} // namespace SearchFolds
