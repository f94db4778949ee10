#pragma once

#include <QSqlDatabase>

// Per-branch count and total of the expenses, kept by triggers with every write, so the
// expenses page shows the count and total of a branch without summing its history.
namespace ExpenseSums {

// Creates the table and its triggers, filling it from the expenses when it is new. Run
// once when the file opens, after the branch columns exist. Writers of `expenses` must not
// use INSERT OR REPLACE: its implied delete fires no trigger and the figures would drift.
bool ensureSchema(QSqlDatabase& db);

} // namespace ExpenseSums
