#pragma once

#include <QString>

class QSqlDatabase;

// Records this device holds as the server sent them: written here by a pull, not made
// here. A posting re-sends its account and a sale its products so another device learns of
// them before the records that name them; a record the server sent is known there already,
// and re-sending it would put this device's copy (with its local ids) over the server's, or
// be refused outright when the user may not change it. Kept for the record types such
// re-sends carry: "accounts" by sync id and "product" by the product's record id.
namespace ServerKnown {

// Makes the list where it is missing, so that another connection can read it too; false
// when that failed.
bool prepare(const QSqlDatabase& db);
void mark(const QSqlDatabase& db, const QString& recordType, const QString& recordId);
bool contains(const QSqlDatabase& db, const QString& recordType, const QString& recordId);

} // namespace ServerKnown
