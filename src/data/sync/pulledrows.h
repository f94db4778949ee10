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
// themselves when thousands of pulled records arrive at once. Internal to src/data.
namespace PulledRows {

// Rows a statement by default.
inline constexpr int kPerStatement = 200;

// Writes `rows` as `head` + "<marks>,<marks>,..." + `tail`, at most `perStatement` rows
// (and never more values than the connection binds) a statement. `marks` is one row's
// value list, "(?,?,?)" when empty; it must hold one "?" per value of a row. What is left
// after the full statements goes in statements of a power of two rows each, largest first,
// so that every statement is of one of a few lengths and each is kept prepared. `each`
// reads what a statement returns (RETURNING). False with the first failing statement's
// message in `err`.
bool insert(const QSqlDatabase& db, const QString& head, int columns, const QString& tail, const QList<QVariantList>& rows,
            const std::function<void(PostingReads::KeptStatement&)>& each, QString* err, const QString& marks = QString(),
            int perStatement = kPerStatement);

} // namespace PulledRows
