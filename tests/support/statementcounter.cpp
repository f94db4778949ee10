/*
 * Records the SQL that SQLite starts on one connection by registering a trace callback on the raw
 * handle taken from Qt's driver. The callback appends each text to a list, which the counting and
 * plan functions search later. The destructor removes the hook, finding the connection again by
 * its saved name. Plans come from preparing the recorded text again, so the connection passed in
 * needs the same schema.
 */
#include "support/statementcounter.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

StatementCounter::StatementCounter(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return;
    const QVariant handle = db.driver()->handle();
    // The variant's storage is read as a sqlite3* below, which is valid only when its type name
    // says so.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    auto* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (!connection)
        return;
    // SQLite keeps this object's address as the callback context, so the handle is stored only
    // once the hook is in place.
    if (sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &StatementCounter::onTrace, this) == SQLITE_OK) {
        m_handle = connection;
        m_connectionName = db.connectionName();
    }
}

StatementCounter::~StatementCounter()
{
    if (!m_handle)
        return;
    // A connection closed while the counter lived took its hook with it, and its handle is
    // gone: the hook is taken off only a connection that is still the one it was put on.
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // The lookup passed false, so a closed connection is not reopened just to be unhooked.
    if (!db.isOpen() || !db.driver())
        return;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        && *static_cast<sqlite3* const*>(handle.constData()) == m_handle)
        sqlite3_trace_v2(static_cast<sqlite3*>(m_handle), 0, nullptr, nullptr);
}

int StatementCounter::count(const QString& fragment) const
{
    int n = 0;
    for (const QString& sql : m_statements) {
        if (sql.contains(fragment))
            ++n;
    }
    return n;
}

QString StatementCounter::plan(const QSqlDatabase& db, const QString& sql)
{
    if (!db.isOpen() || !db.driver())
        return QString();
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return QString();
    auto* connection = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = QByteArrayLiteral("EXPLAIN QUERY PLAN ") + sql.toUtf8();
    if (!connection || sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK)
        return QString();
    QStringList steps;
    // Column 3 of an EXPLAIN QUERY PLAN row is its readable detail text.
    while (sqlite3_step(statement) == SQLITE_ROW)
        steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    sqlite3_finalize(statement);
    return steps.join(QLatin1Char('\n'));
}

QString StatementCounter::plans(const QSqlDatabase& db, const QString& fragment) const
{
    QStringList all;
    for (const QString& sql : m_statements) {
        if (sql.contains(fragment))
            all << sql + QLatin1Char('\n') + plan(db, sql);
    }
    return all.join(QLatin1Char('\n'));
}

int StatementCounter::onTrace(unsigned type, void* context, void* statement, void* text)
{
    Q_UNUSED(statement)
    if (type != SQLITE_TRACE_STMT || !context || !text)
        return 0;
    // The text is unexpanded: bound values stay as placeholders, so two runs of "id=?" with 1 and
    // 2 record the same string twice.
    const QString sql = QString::fromUtf8(static_cast<const char*>(text));
    // Trigger bodies report themselves as "-- ..." comments: they are not statements of
    // the caller.
    if (!sql.startsWith(QLatin1String("--")))
        static_cast<StatementCounter*>(context)->m_statements << sql;
    return 0;
}
