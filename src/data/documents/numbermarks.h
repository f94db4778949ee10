#pragma once

#include <QString>

class QSqlDatabase;

// The delete and renumbering triggers behind the kept largest document numbers, and the
// index of the numbers per prefix that gives the largest when nothing is kept (after a
// start or a deletion). Made at open, outside any transaction, for the numbers drawn most
// (sales, products, purchases, quotations, sale orders, returns to suppliers), so that drawing a number inside a
// posting never looks for them in the schema again.
namespace NumberMarks {

void prepare(const QSqlDatabase& db);

// Keeps on this machine, outside the file, the largest number of this device's document
// series the file holds or gave, so that an older copy of the file restored in its place
// gives none of them again. Run as the file closes.
void noteOnMachine(const QSqlDatabase& db);

// The largest number of a series of records that travel (prefix of table.column) this
// machine gave from the file before, kept outside it: a file replaced by an older copy of
// itself draws above it. The series is noted again as the file closes (noteOnMachine).
qlonglong givenOnMachine(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix);

// A number of the series of table.column another record holds where this device does not see
// it (the server answered so): none at or below it is drawn here again. Runs in the caller's
// transaction; false when it could not be kept.
bool noteGivenElsewhere(const QSqlDatabase& db, const QString& table, const QString& column, const QString& number);

// The row that takes the number drawn last was written at `rowid`: the kept largest now
// covers it, so the next draw need not read it back. Any other value is ignored.
void noteInserted(const QSqlDatabase& db, const QString& table, const QString& column, const QString& value,
                  qlonglong rowid);

} // namespace NumberMarks
