#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>

// A read of the open file on a connection and a thread of its own while the interface
// thread's event loop goes on: for reads that wait for the disk on a large file whose pages
// are no longer in memory (a push's page of the outbox, the extents of every table a first
// upload walks). The write-ahead log lets that connection see what the main connection
// committed, so it is only used where that is everything: on the interface thread, the main
// connection outside any transaction and holding no statement open, a file on disk.
namespace ReadApart {

enum class Outcome {
    Read,     // `read` ran on a connection of its own and returned true
    Failed,   // it ran there and returned false (its reason in `error`)
    NotApart, // it could not run there: the caller reads on the main connection
};

// `read` gets the other connection, opened read-only on the main connection's file.
Outcome run(const QSqlDatabase& main, const std::function<bool(QSqlDatabase, QString*)>& read, QString* error);

// Runs the interface thread's events (not the user's input, which waits) until `done` is
// set by the thread doing the work apart; returns at once when it is set already, or when
// the application is quitting.
void waitForWorker(const std::atomic<bool>& done);
// The main connection's file, as the other connection opens it ("" when it has none).
QString filePath(const QSqlDatabase& main);

// For tests: called on the reading thread once a read there has succeeded, its connection
// still open.
void setAfterRead(std::function<void()> hook);

} // namespace ReadApart
