#pragma once

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

// Marks the rows of a pushed page that the cloud acknowledged as sent. The update rewrites
// every acknowledged row whole, its payload with it (a page of sales is megabytes of log),
// and on a busy disk that write holds its caller for a good part of a second; so it is done
// on a connection and a thread of its own, all rows in one transaction as before, while the
// interface thread's event loop goes on painting and running timers (user input waits for
// the commit, so no click's write queues behind it). Where that cannot be done safely (the
// main connection is inside a transaction or holds a statement open, a file in memory, the
// other connection could not write) the rows are marked on the main connection as before.
namespace OutboxAcks {

// Marks the rows still waiting under `outboxIds`; returns how many changed. `alongside`, when
// given, writes what goes with the marks in their transaction, on whichever connection (and
// thread) writes them; it is not run when the marks could not be written.
int markAcknowledged(QSqlDatabase main, const QStringList& outboxIds,
                     const std::function<void(QSqlDatabase)>& alongside = {});

// True while a page's acknowledgement is being written apart: other writes of the sync
// (the upload's queueing slices) hold back meanwhile.
bool writing();

// Whether another connection may write or read the file now without racing or blocking the
// main one: no transaction of the main connection is open (a read elsewhere would miss its
// rows, a write elsewhere would wait for it), and none of its statements holds a read open.
bool mainIsIdle(const QSqlDatabase& main);

// For tests: called on the writing thread just before its transaction commits.
void setBeforeCommit(std::function<void()> hook);

} // namespace OutboxAcks
