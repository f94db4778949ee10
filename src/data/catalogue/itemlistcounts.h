#pragma once

// The product list's counts are kept between reads. A count holds while the catalogue's
// listing version ("item_list") is unchanged: triggers give the version a new random value
// whenever a product, a branch assignment, a branch stock row or a branch is added or
// removed, or a product's type, category, brand, unit, state or serial tracking changes.
// Stock quantities and prices do not touch it, so a sale leaves the counts standing. A
// second version ("categories") changes with the category list. Internal to src/data.

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace ItemListCounts {

// Creates the version row and its triggers; safe to run at every open.
bool ensureSchema(QSqlDatabase& db);
// The current version of a list ("item_list" or "categories"), or nullopt when it cannot
// be read.
std::optional<qint64> version(QSqlDatabase& db, const char* list = "item_list");
std::optional<int> lookup(const QString& key, qint64 version);
void store(const QString& key, qint64 version, int count);
// Drops every kept count (the database is being closed or switched).
void forget();

} // namespace ItemListCounts
