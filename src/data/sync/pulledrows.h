#pragma once

#include "data/postingreads.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class QSqlDatabase;

// Rows of one table written several to a statement, for the records a pull writes
// together: a statement of its own per record carries its own sub-journal and trigger
// programs (and flushes the search indexes the rows feed), which costs more than the rows
// themselves when thousands of pulled records arrive at once. Internal to src/data (the
// pull reads keptLength()).
namespace PulledRows {

// Rows a statement by default.
inline constexpr int kPerStatement = 256;

// The numbers of rows a statement is written for: the largest of 1, 2, 3, 4, 6, 8, 12, 16,
// 24 ... (a power of two, or one and a half times one) that is at most `rows` (1 when
// `rows` is less). The pull sizes its slices by them too, so that a slice of new records
// goes in with one statement of each table, kept prepared for the next slices of its size.
qsizetype keptLength(qsizetype rows);

// Writes `rows` as `head` + "<marks>,<marks>,..." + `tail`, at most `perStatement` rows
// (and never more values than the connection binds) a statement. `marks` is one row's
// value list, "(?,?,?)" when empty; it must hold one "?" per value of a row. Every
// statement carries keptLength() rows, the largest first (so `perStatement` too is taken
// down to one), and each length's statement is kept prepared for the connection: the
// pull's slices differ in size, and a statement of every length would be prepared anew,
// its triggers compiled with it, by nearly every slice. `each` reads what a statement
// returns (RETURNING). False with the first failing statement's message in `err`.
bool insert(const QSqlDatabase& db, const QString& head, int columns, const QString& tail, const QList<QVariantList>& rows,
            const std::function<void(PostingReads::KeptStatement&)>& each, QString* err, const QString& marks = QString(),
            int perStatement = kPerStatement);

} // namespace PulledRows
