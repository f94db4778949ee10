#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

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

// A connection of its own to the file, kept open between uses on a thread of its own. One
// opened for every page of a push read the file's whole schema again before its first
// statement: on the 1,000,000-sale file that was most of the 40 ms a page's read took apart
// and of the 47 ms its acknowledgements' write took, three fifths of a first upload's time.
// Nothing is left open on it between uses (a statement or a transaction would keep the log
// from being started over). Every kept connection is closed when the file is closed
// (forgetAll(): a restored file is another file under the same name).
class KeptConnection
{
public:
    // `setup` runs on each connection once it is opened.
    KeptConnection(QString name, bool readOnly, std::function<void(QSqlDatabase)> setup = {});
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;

    // Runs `work` on the connection to `path` and returns when it has run, the interface
    // thread's events going on meanwhile (waitForWorker) when called there. False, without
    // running it, when the connection could not be opened (its reason in `error`).
    bool run(const QString& path, const std::function<void(QSqlDatabase)>& work, QString* error);
    // Closes the connection and ends the thread; the next run() starts them again.
    void stop();

    static void forgetAll();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ReadApart
