#pragma once

#include <QSqlDatabase>
#include <QString>

// The one way a multi-table write runs. The outermost guard on a connection opens a
// transaction; a guard created while another is live on the same connection opens a
// savepoint instead, so a posting routine can join a document's transaction and still
// undo only its own part. Anything not committed is rolled back when the guard leaves
// scope.
class TransactionGuard
{
public:
    explicit TransactionGuard(QSqlDatabase db);
    // A guard whose nested form uses a savepoint of this fixed name (a constant of the
    // caller, never outside input). It also joins a transaction that a caller opened on
    // the connection without a guard: when the transaction cannot begin, the savepoint
    // is tried instead.
    TransactionGuard(QSqlDatabase db, const QString& savepointName);
    ~TransactionGuard();

    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // False when the transaction or savepoint could not be started; error() says why.
    bool isActive() const { return m_active; }
    bool isNested() const { return m_nested; }
    bool commit();
    void rollback();
    QString error() const { return m_error; }

    // Depth of live guards on a connection (0 = none); useful for code that must know
    // whether it runs inside a caller's transaction.
    static int depth(const QSqlDatabase& db);

    // A part of the change that the caller may not even look at failed (the outbox row that
    // carries the change to the other devices, say): the transaction open on the connection
    // can no longer commit. Every guard's commit() on it rolls back and reports `reason`,
    // so the whole document is undone with the error, whichever writer it ran in. Nothing
    // happens when no guard is live on the connection.
    static void failTransaction(const QSqlDatabase& db, const QString& reason);
    // The reason the live transaction on the connection cannot commit, or empty.
    static QString failure(const QSqlDatabase& db);

private:
    void begin(const QString& savepointName);
    // BEGIN IMMEDIATE on SQLite; false with the reason when no transaction could start.
    bool beginOutermost(QString* error);

    QSqlDatabase m_db;
    QString m_savepoint;
    QString m_error;
    bool m_active = false;
    bool m_nested = false;
    bool m_done = false;
};
