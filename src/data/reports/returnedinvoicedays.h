#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// How many invoices of each sale day and branch have at least one return, kept by triggers
// in the very statement that writes a return (added, deleted, moved to another invoice or
// branch) or a sale (added, deleted, moved to another number, day or branch), so the sales
// summary counts the returned invoices of its period from one row a day, however many
// sales those days hold. An invoice counts once whatever number of returns it has, on the
// day of its sale, in the sale's branch (a return counts for the sale of its own branch).
namespace ReturnedInvoiceDays {

// Creates the table and its triggers, filled from the returns (one pass over them, each
// looked up with its sale) when it is new or its wording is not this version's. The kept
// counts are then checked against the returns, and made afresh when they disagree. Run
// once when the file opens, after the branch columns exist. Writers of `sales` and
// `sale_returns` must not use INSERT OR REPLACE: its implied delete fires no trigger.
bool ensureSchema(QSqlDatabase& db);

// At open: ensureSchema on a file with few returns; on one with many, the counts are not
// read (kept() is false) until KeptAfterOpen's run has made and checked them, and this
// returns false for the open to ask for that run.
bool ensureAtOpen(QSqlDatabase& db);

// Whether the counts are kept on the file `db` is open on (any connection to it).
bool kept(const QSqlDatabase& db);

// The invoices sold from..to (both included) that have a return, in the branch view given
// as the data layer's branch filter (" AND branch_id ..." or empty). An invalid `from`
// counts from the first day, an invalid `to` up to the last. nullopt when the counts are
// not kept on this file or the read failed.
std::optional<int> count(const QSqlDatabase& db, const QDate& from, const QDate& to, const QString& branchFilter);

} // namespace ReturnedInvoiceDays
