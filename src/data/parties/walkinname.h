#pragma once

#include <QSqlDatabase>
#include <QString>

// The name a sale to no customer on file is stored under. The point of sale once stored the
// name its customer box showed, so a sale made in Bangla holds the Bengali words for it: such
// a sale is the walk-in's all the same, and reads as it.
namespace WalkInName {

// What is stored: the same in every language.
QString key();

// `name` as it is to be stored for a sale of `customerId`: the key where a sale to no
// customer holds the words an earlier version stored for it in Bangla, else unchanged.
QString normalized(const QString& name, const QString& customerId);

// Rewrites the sales stored under those words to the key, through the customer names'
// first-letters index (only those sales are read). False, with the reason in *err, when the
// file could not be written.
bool mendStoredNames(const QSqlDatabase& db, QString* err = nullptr);

} // namespace WalkInName
