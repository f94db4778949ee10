#include "data/schema/openschema.h"

#include <QDebug>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cstring>

#include <sqlite3.h>

namespace OpenSchema {

namespace {

std::atomic<bool> g_enabled{true};

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

// A schema object as read: its type and the table it belongs to.
struct SchemaObject
{
    QString type;
    QString table;
    // A virtual table's columns are known only once its module is asked.
    bool isVirtual = false;
    // A trigger's stored text, once asked for (see triggerSql).
    std::optional<QString> sql;
};

struct Scope::State
{
    const QSqlDatabase* db = nullptr;
    sqlite3* handle = nullptr;
    // False once a statement may have changed the schema in a way not followed here: the
    // scope then knows nothing.
    bool sound = true;
    QHash<QString, SchemaObject> objects;
    // Whether the triggers' texts were read (and not changed since by a rename, which
    // rewrites the triggers that name what it renames).
    bool triggerSqlRead = false;

    // The object `name` and, for a table or view, what goes with it (its indexes and
    // triggers).
    void forget(const QString& name, bool withDependents)
    {
        for (auto it = objects.begin(); it != objects.end();) {
            const bool named = it.key().compare(name, Qt::CaseInsensitive) == 0;
            const bool dependent = withDependents && it->table.compare(name, Qt::CaseInsensitive) == 0;
            if (named || dependent)
                it = objects.erase(it);
            else
                ++it;
        }
    }

    void forgetPrefixed(const QString& prefix)
    {
        for (auto it = objects.begin(); it != objects.end();) {
            if (it.key().startsWith(prefix, Qt::CaseInsensitive))
                it = objects.erase(it);
            else
                ++it;
        }
    }

    void forgetTriggerSql()
    {
        triggerSqlRead = false;
        for (SchemaObject& o : objects)
            o.sql.reset();
    }

    void readTriggerSql()
    {
        triggerSqlRead = true;
        QSqlQuery q(*db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT name, sql FROM main.sqlite_master WHERE type = 'trigger'")))
            return;
        while (q.next()) {
            // Only what the scope still knows is there.
            const auto it = objects.find(q.value(0).toString());
            if (it != objects.end() && it->type == QLatin1String("trigger"))
                it->sql = q.value(1).toString();
        }
    }

    void readObjects()
    {
        QSqlQuery q(*db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT type, name, tbl_name, type = 'table' AND sql LIKE 'CREATE VIRTUAL%' "
                                   "FROM main.sqlite_master"))) {
            sound = false;
            return;
        }
        while (q.next())
            objects.insert(q.value(1).toString(), {q.value(0).toString(), q.value(2).toString(), q.value(3).toBool()});
    }
};

namespace {

thread_local Scope::State* t_scope = nullptr;

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Called by SQLite as each statement is prepared: whatever may drop, rename or reshape an
// object is forgotten before the statement can run. Never refuses anything.
int watchSchema(void* self, int action, const char* a1, const char* a2, const char*, const char*)
{
    auto* s = static_cast<Scope::State*>(self);
    switch (action) {
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        s->forget(text(a1), false);
        break;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
        s->forget(text(a1), true);
        break;
    case SQLITE_DROP_VTABLE:
        // Its module drops the tables it keeps beside it, named after it.
        s->forget(text(a1), true);
        s->forgetPrefixed(text(a1) + QLatin1Char('_'));
        break;
    case SQLITE_ALTER_TABLE:
        // A rename takes the name away (a virtual table's with its module's tables), and
        // rewrites the triggers that name the table or the column renamed.
        s->forget(text(a2), false);
        s->forgetPrefixed(text(a2) + QLatin1Char('_'));
        s->forgetTriggerSql();
        break;
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_ATTACH:
        // A bare name may find another schema's table first (PRAGMA table_info looks in the
        // temporary schema before the main one): the scope knows nothing more.
        s->sound = false;
        break;
    case SQLITE_PRAGMA:
        // Only with it may a statement write the schema table itself (SQLite's own writes
        // to it, for the statements above, are told here as their statements are).
        if (a1 && sqlite3_stricmp(a1, "writable_schema") == 0)
            s->sound = false;
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

Scope::State* scopeFor(const QSqlDatabase& db)
{
    Scope::State* s = t_scope;
    if (!s || !s->sound || !db.isOpen())
        return nullptr;
    if (sqliteHandle(db) != s->handle)
        return nullptr;
    return s;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The next word of `sql` from `at` (past blanks), moving `at` past it.
QStringView word(QStringView sql, qsizetype& at)
{
    while (at < sql.size() && sql[at].isSpace())
        ++at;
    const qsizetype from = at;
    while (at < sql.size() && isNameChar(sql[at]))
        ++at;
    return sql.mid(from, at - from);
}

bool isWord(QStringView w, const char* expected)
{
    return w.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// The object a "CREATE ... IF NOT EXISTS <name>" makes and, for an index or a trigger, the
// table it is made on. False for any other statement, or a name quoted or qualified.
bool createdObject(QStringView sql, const char** type, QString* name, QString* table)
{
    qsizetype at = 0;
    if (!isWord(word(sql, at), "CREATE"))
        return false;
    QStringView kind = word(sql, at);
    if (isWord(kind, "UNIQUE") || isWord(kind, "VIRTUAL"))
        kind = word(sql, at);
    if (isWord(kind, "INDEX"))
        *type = "index";
    else if (isWord(kind, "TABLE"))
        *type = "table";
    else if (isWord(kind, "TRIGGER"))
        *type = "trigger";
    else if (isWord(kind, "VIEW"))
        *type = "view";
    else
        return false;
    if (!isWord(word(sql, at), "IF") || !isWord(word(sql, at), "NOT") || !isWord(word(sql, at), "EXISTS"))
        return false;
    const QStringView object = word(sql, at);
    // Past the name comes a blank, "(" or ";", never a quote or a schema's dot.
    if (object.isEmpty() || (at < sql.size() && !sql[at].isSpace() && sql[at] != QLatin1Char('(')))
        return false;
    *name = object.toString();
    table->clear();
    if (std::strcmp(*type, "index") == 0 || std::strcmp(*type, "trigger") == 0) {
        // Neither an index's name nor a trigger's events hold a word ON before the table's.
        while (at < sql.size()) {
            const QStringView w = word(sql, at);
            if (w.isEmpty()) {
                if (at < sql.size() && sql[at] == QLatin1Char('('))
                    return false;
                ++at;
                continue;
            }
            if (isWord(w, "ON")) {
                const QStringView on = word(sql, at);
                if (on.isEmpty() || (at < sql.size() && sql[at] == QLatin1Char('.')))
                    return false;
                *table = on.toString();
                return true;
            }
        }
        return false;
    }
    return true;
}

} // namespace

Scope::Scope(const QSqlDatabase& db)
{
    if (!g_enabled.load() || t_scope || !db.isOpen())
        return;
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        return;
    m_state = new State;
    m_state->db = &db;
    m_state->handle = handle;
    sqlite3_set_authorizer(handle, watchSchema, m_state);
    t_scope = m_state;
    // Read now, before any statement of the steps is prepared: a drop prepared earlier and
    // run later would not be told.
    m_state->readObjects();
}

Scope::~Scope()
{
    if (!m_state)
        return;
    t_scope = nullptr;
    // A connection closed since took the authorizer with it.
    if (m_state->db->isOpen() && sqliteHandle(*m_state->db) == m_state->handle)
        sqlite3_set_authorizer(m_state->handle, nullptr, nullptr);
    delete m_state;
}

std::optional<bool> has(const QSqlDatabase& db, const char* type, const QString& name)
{
    Scope::State* s = scopeFor(db);
    if (!s)
        return std::nullopt;
    const auto it = s->objects.constFind(name);
    if (it != s->objects.cend() && it->type == QLatin1String(type))
        return true;
    return std::nullopt;
}

std::optional<bool> hasColumn(const QSqlDatabase& db, const QString& table, const QString& column)
{
    if (column.isEmpty() || !has(db, "table", table).value_or(false))
        return std::nullopt;
    Scope::State* s = scopeFor(db);
    if (!s || s->objects.value(table).isVirtual)
        return std::nullopt;
    // SQLite finds the row id under these names in any table; the pragma lists only the
    // columns declared.
    for (const char* rowid : {"rowid", "oid", "_rowid_"}) {
        if (column.compare(QLatin1String(rowid), Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    const QByteArray t = table.toUtf8();
    const QByteArray c = column.toUtf8();
    // The connection's own parsed schema, which its own statements keep current: no
    // statement is prepared.
    if (sqlite3_table_column_metadata(s->handle, "main", t.constData(), c.constData(), nullptr, nullptr, nullptr,
                                      nullptr, nullptr)
        == SQLITE_OK)
        return true;
    // No such column only where the table itself is found (not where the schema could not
    // be read just now).
    if (sqlite3_table_column_metadata(s->handle, "main", t.constData(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr)
        == SQLITE_OK)
        return false;
    return std::nullopt;
}

std::optional<QString> triggerSql(const QSqlDatabase& db, const QString& name)
{
    if (!has(db, "trigger", name).value_or(false))
        return std::nullopt;
    Scope::State* s = scopeFor(db);
    if (!s)
        return std::nullopt;
    if (!s->triggerSqlRead)
        s->readTriggerSql();
    return s->objects.value(name).sql;
}

bool exec(const QSqlDatabase& db, const QString& sql, QString* error)
{
    if (scopeFor(db)) {
        const char* type = nullptr;
        QString name;
        QString table;
        if (createdObject(sql, &type, &name, &table) && has(db, type, name).value_or(false)
            && (table.isEmpty() || has(db, "table", table).value_or(false) || has(db, "view", table).value_or(false)))
            return true;
    }
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

void setEnabledForTesting(bool enabled)
{
    g_enabled.store(enabled);
}

} // namespace OpenSchema
