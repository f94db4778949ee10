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

} // namespace KeptSumSql
