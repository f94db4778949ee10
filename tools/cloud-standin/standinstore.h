#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace Standin {

// The stand-in's own SQLite database: a file given on the command line, or memory.
// Route modules create their tables with ensureSchema() from their registration function.
class Store
{
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool open(const QString& path, QString* error);
    QSqlDatabase db() const;

    // Runs each statement; a failure ends the program's start-up with the driver's text.
    bool ensureSchema(const QStringList& statements, QString* error = nullptr);

    // Prepares and runs sql with the values bound in order. The returned query is active
    // on success; on failure it is not, and lastError() holds the driver's text.
    QSqlQuery run(const QString& sql, const QVariantList& values = {});
    QString lastError() const { return m_lastError; }

    // One value of the first row, or an invalid QVariant when there is none.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    // The same as run() through a statement prepared once and kept for the store's life, for
    // the statements a route runs for every record of a page. The query is the kept one:
    // read it before the same statement runs again, and finish() it.
    QSqlQuery& runKept(const QString& sql, const QVariantList& values = {});

    // A counter that only grows, kept per name (for example one per business).
    qint64 nextValue(const QString& counter);
    qint64 currentValue(const QString& counter);

    bool begin();
    bool commit();
    void rollback();

private:
    QString m_connection;
    QString m_lastError;
    QHash<QString, QSqlQuery*> m_kept;
};

// Rolls back unless commit() was reached: every multi-row write of a route runs in one.
class StoreTransaction
{
public:
    explicit StoreTransaction(Store& store) : m_store(store), m_open(store.begin()) {}
    ~StoreTransaction() { if (m_open) m_store.rollback(); }
    bool isOpen() const { return m_open; }
    bool commit() { const bool ok = m_open && m_store.commit(); m_open = false; return ok; }

private:
    Store& m_store;
    bool m_open;
};

} // namespace Standin
