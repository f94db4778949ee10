#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

// The entries of the trigram search indexes (see TrigramIndex) written later, off the
// interface thread. A statement that writes an index's entries also writes them out as a
// piece of the index, and every so often merges older pieces, inside that statement: on a
// file of a million sales such a merge read and rewrote some 250 pages and, with its
// commit, held the window for a quarter of a second. A long run of writes on the interface
// thread (the pull's slices) holds the indexes back instead: while the hold stands, the
// triggers put the rows they touch into the index's backlog table (with what the index
// holds of a row, to be taken out), in the same transaction as the rows themselves, and a
// thread of this class with its own connection writes their entries from the backlog in
// short transactions of its own. A row already waiting is always left to the backlog.
//
// The backlog is part of the file: a program stopped part-way leaves its rows waiting,
// and the next open writes them. The hold is never committed (the writer takes it back
// before its commit), so no other writer ever sees it.
class SearchBacklog : public QObject
{
    Q_OBJECT

public:
    // The one-row table whose row is the hold; its row lives only inside a transaction.
    static constexpr char kHoldTable[] = "search_index_hold";

    static SearchBacklog& instance();

    // An index the backlog writes for (TrigramIndex::ensure tells it of each).
    static void registerIndex(const QString& index, const QString& table, std::initializer_list<const char*> columns);
    // The table and columns of an index made on this file; false for one never made.
    static bool describe(const QString& index, QString* table, QStringList* columns);

    // Holds the indexes back, inside the caller's transaction on `db`; release() ends the
    // hold before that transaction commits. False when there is no index to hold back.
    static bool hold(const QSqlDatabase& db);
    static bool release(const QSqlDatabase& db);

    // Whether a row waits for its index entries.
    static bool behind(const QSqlDatabase& db);
    // Writes every waiting row's entries on `db` in one transaction of its own (or the
    // caller's).
    static bool indexNow(const QSqlDatabase& db);

    // Has the thread write what waits (started when it is not running).
    void kick();
    // Waits, with the event loop running, until nothing waits (written by the thread, or
    // at the end on `db` itself when the thread cannot, in short transactions with the
    // event loop running between them). False when rows still wait. A wait
    // that runs inside a turn of the interface (a pull begun from the event loop of a
    // writer's turn, see Turn) has that turn give way meanwhile: its holder is further down
    // this thread's stack, outside its transaction, and gets its turn back with the thread
    // outside any transaction of its own.
    bool waitUntilIndexed(const QSqlDatabase& db);
    // The interface thread is inside a turn of its own now (a write of a pull or an import
    // giving way between its steps): the thread writes nothing until it is over, but for a
    // wait for the backlog meanwhile.
    bool interfaceTurnHeld() const;
    // At the file's open: a hold a failed writer left is dropped (it is never meant to be
    // stored), and rows left waiting are written on the thread, at once or, while start-up
    // holds it, once the window shows (the searches find them meanwhile, see
    // TrigramIndex::matchingIds).
    static void repairAtOpen(const QSqlDatabase& db);
    void holdUntilShown();
    void releaseHold();
    // Ends the thread after its transaction under way and waits for it.
    void stop();
    bool isRunning() const;

    // The interface's writer's turn: while one lives the thread starts no transaction, and
    // it waits (the event loop running) for the transaction under way to end. The thread
    // thus never holds the write lock when a slice of the pull writes, and the slice never
    // waits for it inside SQLite.
    class Turn
    {
    public:
        Turn();
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        bool m_taken = false;
        size_t m_level = 0;
    };

    // Tests: rows at most per transaction of the thread (0: by time, as the program does),
    // and a look after each transaction's writes, before its commit (rows written so far),
    // where false ends the thread with that transaction unfinished, as a killed program would.
    static void setRowsPerTransaction(int rows);
    static void setStepWatch(std::function<bool(qint64 rows)> watch);
    // Transactions the thread has committed, for tests.
    static qint64 committedSteps();

private:
    SearchBacklog();
    ~SearchBacklog() override;
    void run(const QByteArray& path);
    // What waits written on `db` in short transactions, the event loop running between them.
    static bool indexHere(const QSqlDatabase& db);

    mutable std::mutex m_state;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_running = false;
    bool m_kicked = false;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_failed{false};
    // Under m_state: the thread is inside a transaction; the interface holds turns (see
    // Turn) or waits for one, at each level of the waits for the backlog under way on its
    // stack (the first: none); the thread waits for a kick with nothing left. The thread
    // writes while the last level holds no turn and waits for none: the turns beneath a
    // wait give way to it.
    struct Level
    {
        int turns = 0;
        int wanting = 0;
    };
    bool m_busyHere = false;
    int m_interfaceTurns = 0;
    std::vector<Level> m_levels{Level{}};
    bool mayWrite() const { return m_levels.back().turns == 0 && m_levels.back().wanting == 0; }
    bool m_idle = false;
    // Someone waits for the backlog to be written: the thread writes without gathering.
    bool m_urgent = false;
    // Interface thread: start-up holds the repair at open; a repair waits for its end.
    bool m_repairHeld = false;
    bool m_repairWanted = false;
    std::function<bool(qint64)> m_watch;
};
