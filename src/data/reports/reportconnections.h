#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

// The read-only connections the report jobs run on, each on a thread of its own, kept open
// from one job to the next while their file is open. A job so does not pay for opening the
// file, reading its schema (over a thousand tables, indexes and triggers) and warming a
// page cache of its own: it takes a free connection to its file, or opens one when every
// kept connection is under a job. A few free connections stay open; one more than that
// closes once its job ends. Closing the file (DatabaseManager::close) closes the free ones
// and waits for their threads; one under a job closes as soon as the job ends, so no
// connection is lent to a job once its file has closed. Safe to call from any thread.
namespace ReportConnections {

// Runs `work` on a kept connection's thread; it gets nullptr when the file cannot be opened.
// A connection whose work left a transaction or a temporary table behind is closed after
// it rather than lent again. `done` follows on the same thread once the connection is out
// of the work's hands: from then on, a closing of the file closes it before it returns.
void run(const QString& path, std::function<void(const QSqlDatabase* db)> work, std::function<void()> done);

// Closes every connection but those whose work is under way, and waits for their threads;
// those close as soon as their work ends.
void closeAll();

// The connections open now, free or under a job; how many were opened since the program
// started (the tests see from it whether a job opened one of its own).
int openCount();
int openedEver();

} // namespace ReportConnections
