#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The SQL statements SQLite runs on one connection while the counter lives, seen through
// SQLite's own trace hook: a test shows with it that a path queries once, or not at all,
// whatever layer the query comes from. One counter per connection at a time.
class StatementCounter
{
public:
    explicit StatementCounter(const QSqlDatabase& db);
    ~StatementCounter();

    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;

    // False when the connection is not an open SQLite connection; nothing is counted then.
    bool isAttached() const { return m_handle != nullptr; }
    int count() const { return int(m_statements.size()); }
    // Statements whose text contains `fragment` (case-sensitive).
    int count(const QString& fragment) const;
    QStringList statements() const { return m_statements; }
    void clear() { m_statements.clear(); }

    // The query plan SQLite chooses for `sql` on `db`, its values left unbound (NULL), one
    // step a line; empty when it cannot be prepared. A test shows with it that a statement
    // reads the index it was written for on a file without statistics, as the program
    // leaves its files.
    static QString plan(const QSqlDatabase& db, const QString& sql);
    // The plans of the seen statements that contain `fragment`, one after the other.
    QString plans(const QSqlDatabase& db, const QString& fragment) const;

private:
    static int onTrace(unsigned type, void* context, void* statement, void* text);

    void* m_handle = nullptr;
    QString m_connectionName;
    QStringList m_statements;
};
