#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// What the kept-sum tables (the period list sums, the open due sums) build their statements
// and their background fill with.
namespace KeptSumSql {

// Text as an SQL string literal.
QString quoted(const QString& text);
// Runs the statements in order; the first that fails is warned of after `what` and stops.
bool runSteps(QSqlDatabase& db, const QStringList& steps, const char* what);
// Whether the fill list `table` holds anything still to fill (false where it is missing).
bool fillListed(const QSqlDatabase& db, const char* table);
// How many entries the fill list `table` holds.
qint64 fillCount(const QSqlDatabase& db, const char* table);
// The first entry of the fill list `table` by its `column`, into `entry`: 1 when there is
// one, 0 when the list is empty, -1 when it could not be read (warned of after `what`).
int firstListed(const QSqlDatabase& db, const char* table, const char* column, QString* entry, const char* what);
// Rolls back the fill step under way; -1, what a fill step that failed returns.
int rolledBack(QSqlDatabase& db);

} // namespace KeptSumSql
