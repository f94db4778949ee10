#pragma once

#include <QString>

class QSqlDatabase;

// Which of the records that travel this device made itself, where a sync decision needs to
// know: its stock movements (a deletion's, an edit's), its postings, its returns and its due
// settlements. A
// record is this device's own while an outbox row of its upload names it; once that row is
// removed (a sent row goes 30 days after the cloud took it, a cloud repair throws sent rows
// away) the mark kept in the row's place says so, as long as the file lives. The mark is
// written by the file itself as the row goes, whoever removes it, and costs a write of the
// program nothing.
//
// A cloud repair queues every record of a module again, whichever device made it: the rows it
// queues make no record this device's (nor leave a mark when they go). What this device made
// keeps its mark from the rows the repair removed, or its own rows that still wait.
//
// A file of an earlier release gets the mark at its first open here: its records whose rows
// it still holds are known by them and marked as they go; those whose rows were removed
// before read as they did then (another device's).
namespace OwnRecords {

enum class Kind { Movement, Posting, SaleReturn, PurchaseReturn, Settlement };

// The mark's table and what keeps it, made at open (nothing is done on a file that has them).
bool prepare(const QSqlDatabase& db, QString* error = nullptr);

// The outbox's last row id: taken before and after queuing every record again.
qint64 lastOutboxRow(const QSqlDatabase& db);
// The rows after `before` up to `last` were queued again for records of any device.
bool noteRequeued(const QSqlDatabase& db, qint64 before, qint64 last);

// An SQL condition, true where the record of `kind` whose sync id is the SQL expression
// `idExpr` (a column of the caller's statement) was made here. Binds nothing.
QString madeHere(Kind kind, const QString& idExpr);
// The same, for a record queued here at or after a time: binds that time (local time text,
// as the outbox stores it) twice, in place of the condition.
QString madeHereSince(Kind kind, const QString& idExpr);

} // namespace OwnRecords
