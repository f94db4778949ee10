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

private:
    static int onTrace(unsigned type, void* context, void* statement, void* text);

    void* m_handle = nullptr;
    QStringList m_statements;
};
