#pragma once

#include "sync/syncseeding.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <mutex>
#include <thread>

class QSqlDatabase;

// Reads the upload job's next slice of documents (sales, purchases, ...) with their lines, or
// of products with their branches and serials, on a connection and a thread of its own,
// while the interface thread goes on; the job queues what was read on the main connection,
// the file's one writer. The write-ahead log lets this
// connection read while the interface writes.
//
// What was read stands only while none of the tables it read from changed: the main
// connection counts every change to a watched table (UploadSliceWatch), and a slice read
// after a change it may have missed is read again on the main connection inside the
// slice's own transaction.
class UploadSliceReader
{
public:
    struct Request
    {
        QString table;
        QString keyColumn;
        QString recordType;
        qint64 at = 0;
        qint64 top = 0;
        int records = 0;
        SyncSeeder::ReadFilter filter;
        // A slice of products (the items table) rather than of documents: the record of each
        // product the view queues, its serials those of `serialBranch` (0: none).
        bool products = false;
        // Products of this branch alone (those with a row of it in item_branches); -1: every
        // product, 0: none.
        int assignedBranch = -1;
        int serialBranch = 0;
        // UploadSliceWatch::changes() when the request was made.
        quint64 changes = 0;
        // What the outbox lays over a product's record as it queues it: each record's text
        // is written here with it (see SyncOutbox::expectPayloadText).
        QVariantMap productOverlay;
    };
    struct Result
    {
        Request request;
        bool ok = false;
        // Source rows walked (some may be deleted or another branch's) and the last row id.
        int rows = 0;
        qint64 last = 0;
        // The documents, or the product records, as they are queued.
        QList<QVariantMap> documents;
        // Of products: each record's text with the overlay laid over it, in the same order.
        QList<QByteArray> texts;
    };

    UploadSliceReader() = default;
    ~UploadSliceReader();
    UploadSliceReader(const UploadSliceReader&) = delete;
    UploadSliceReader& operator=(const UploadSliceReader&) = delete;

    bool start(const QString& databasePath);
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // Asks for a slice; one asked before and not taken is forgotten.
    void read(const Request& request);
    // Whether the slice asked for last starts at `at` of `table`.
    bool asked(const QString& table, qint64 at) const;
    // The slice asked for last once it is read; false while it is still being read.
    bool take(Result* result);
    // Whether a slice was asked for and not taken yet (being read, or read).
    bool hasRequest() const;
    // Whether the slice asked for last has been read and waits to be taken.
    bool hasResult() const;
    // Rows queued already: freed on the reader's thread (a slice's records are thousands of
    // maps, and freeing them cost the interface thread as much as some of their queueing).
    void discard(QList<QVariantMap> rows);

private:
    void run(QString databasePath);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_hasRequest = false;
    bool m_busy = false;
    bool m_hasResult = false;
    // Counts requests so that a result of a forgotten one is dropped.
    quint64 m_serial = 0;
    quint64 m_resultSerial = 0;
    Request m_request;
    Result m_result;
    QList<QList<QVariantMap>> m_discarded;
    QString m_askedTable;
    qint64 m_askedAt = -1;
};

// Counts the changes the main connection makes to the tables the upload job reads apart
// (temporary triggers of that connection call back here), so that a slice read on another
// connection is only queued if no change could have come between its reading and its queueing.
namespace UploadSliceWatch {

// Watches `tables` on the main connection; false when the triggers could not be made.
bool watch(QSqlDatabase db, const QStringList& tables);
// Whether the connection still has the triggers of `tables` (a reopened connection has not).
bool intact(QSqlDatabase db, const QStringList& tables);
// Removes every trigger this watch made.
void unwatch(QSqlDatabase db);
quint64 changes();

} // namespace UploadSliceWatch
