#include "data/schema/openschema.h"

#include <QDebug>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>

#include <atomic>
#include <cstring>

#include <sqlite3.h>

namespace OpenSchema {

namespace {

std::atomic<bool> g_enabled{true};
std::atomic<bool> g_checkSelects{false};
std::atomic<int> g_selectsAnswered{0};
std::atomic<int> g_selectsDiffered{0};

// The schema cookie, which SQLite moves with every change of the schema (-1 unread).
qlonglong schemaCookie(sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    qlonglong cookie = -1;
    if (sqlite3_prepare_v2(handle, "PRAGMA main.schema_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        cookie = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return cookie;
}

// A text column as the Qt driver reads it (a null one as a null string). SQLite keeps the
// schema's text as the UTF-8 it made of the statements, so it is decoded here directly.
QString columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column));
}

QString typedKey(const QString& type, const QString& name)
{
    return type + QLatin1Char('\n') + name;
}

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

// What one pass over a schema table makes: the objects by name, the rows in the table's
// order, and the schema cookie read with them (-1 when the schema changed while it was
// read).
struct SchemaRead
{
    // The table could not be read whole.
    bool failed = true;
    QHash<QString, SchemaObject> objects;
    QList<Object> rows;
    QSet<QString> typedNames;
    qlonglong cookie = -1;
};

// One pass over the schema table of `handle`, every column the scope answers from
// (triggers' texts with the rest), through SQLite's own interface.
SchemaRead readSchemaTable(sqlite3* handle)
{
    SchemaRead read;
    const qlonglong before = schemaCookie(handle);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT type, name, tbl_name, sql FROM main.sqlite_master", -1, &statement,
                           nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return read;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        Object row{columnText(statement, 0), columnText(statement, 1), columnText(statement, 2),
                   columnText(statement, 3)};
        const bool isTable = row.type == QLatin1String("table");
        SchemaObject& object = read.objects[row.name];
        object = {row.type, row.table, isTable && like(u"CREATE VIRTUAL%", row.sql), std::nullopt};
        if (row.type == QLatin1String("trigger"))
            object.sql = row.sql;
        read.typedNames.insert(typedKey(row.type, row.name));
        read.rows.append(std::move(row));
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE)
        return read;
    read.failed = false;
    // Changed by another connection while it was read: nothing read counts as the schema.
    const qlonglong after = schemaCookie(handle);
    if (before >= 0 && before == after)
        read.cookie = after;
    return read;
}

namespace {

std::atomic<int> g_readsTakenApart{0};

} // namespace

struct ReadApart
{
    SchemaRead read;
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
    // The schema table's rows as read, in its order, and the schema cookie read with them:
    // while the cookie is unchanged, the schema is exactly this.
    QList<Object> rows;
    QSet<QString> typedNames;
    qlonglong cookie = -1;

    void take(SchemaRead read)
    {
        if (read.failed) {
            sound = false;
            return;
        }
        objects = std::move(read.objects);
        rows = std::move(read.rows);
        typedNames = std::move(read.typedNames);
        cookie = read.cookie;
        triggerSqlRead = true;
    }

    bool asRead() const { return sound && cookie >= 0 && schemaCookie(handle) == cookie; }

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
        // The cookie set by hand no longer tells a changed schema.
        if (a1 && a2 && sqlite3_stricmp(a1, "schema_version") == 0)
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

Scope::Scope(const QSqlDatabase& db, std::shared_ptr<const ReadApart> apart)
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
    // run later would not be told. A read of the same file made apart stands for it while
    // the schema is still the one it read (the cookie, which every change of the schema
    // moves, is the one read with it).
    if (apart && apart->read.cookie >= 0 && schemaCookie(handle) == apart->read.cookie) {
        m_state->take(apart->read);
        g_readsTakenApart.fetch_add(1);
    } else {
        m_state->take(readSchemaTable(handle));
    }
}

std::shared_ptr<const ReadApart> readApart(const QSqlDatabase& db)
{
    sqlite3* handle = db.isOpen() ? sqliteHandle(db) : nullptr;
    if (!handle)
        return nullptr;
    auto apart = std::make_shared<ReadApart>();
    apart->read = readSchemaTable(handle);
    if (apart->read.failed || apart->read.cookie < 0)
        return nullptr;
    return apart;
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
    if (!s->typedNames.contains(typedKey(QString::fromLatin1(type), name)) && s->asRead())
        return false;
    return std::nullopt;
}

namespace {

char32_t code(QChar c)
{
    return c.unicode();
}

char32_t code(uint c)
{
    return c;
}

// SQLite's LIKE (or, with `glob`, its GLOB without sets) over two sequences of characters.
template <typename Chars>
bool likeMatch(const Chars& p, const Chars& t, char32_t esc, bool glob = false)
{
    // SQLite's LIKE folds ASCII letters only; GLOB folds none.
    const auto fold = [glob](char32_t c) { return !glob && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    const char32_t any = glob ? '*' : '%';
    const char32_t one = glob ? '?' : '_';
    const qsizetype np = qsizetype(p.size());
    const qsizetype nt = qsizetype(t.size());
    // Back to the character after the last '%' on a mismatch, one more of the text taken by
    // it: every way a '%' may match is tried, as SQLite tries them.
    qsizetype pi = 0, ti = 0, starP = -1, starT = -1;
    while (ti < nt) {
        if (pi < np) {
            const char32_t c = code(p[pi]);
            if (esc && c == esc) {
                if (pi + 1 < np && fold(code(p[pi + 1])) == fold(code(t[ti]))) {
                    pi += 2;
                    ++ti;
                    continue;
                }
            } else if (c == any) {
                starP = ++pi;
                starT = ti;
                continue;
            } else if (c == one || fold(c) == fold(code(t[ti]))) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (starP < 0)
            return false;
        pi = starP;
        ti = ++starT;
    }
    while (pi < np && code(p[pi]) == any && !(esc && code(p[pi]) == esc))
        ++pi;
    return pi == np;
}

bool hasSurrogates(QStringView text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

bool like(QStringView pattern, QStringView text, QChar escape)
{
    const char32_t esc = escape.isNull() ? 0 : escape.unicode();
    if (!hasSurrogates(pattern) && !hasSurrogates(text))
        return likeMatch(pattern, text, esc);
    // Characters beyond the basic plane count as one each, as SQLite counts them.
    return likeMatch(pattern.toUcs4(), text.toUcs4(), esc);
}

bool glob(QStringView pattern, QStringView text)
{
    if (!hasSurrogates(pattern) && !hasSurrogates(text))
        return likeMatch(pattern, text, 0, true);
    return likeMatch(pattern.toUcs4(), text.toUcs4(), 0, true);
}

namespace {

// The statement's own rows, its columns named type, name, tbl_name and sql taken.
std::optional<QList<Object>> statementRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                                           QStringList* columns = nullptr)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return std::nullopt;
    for (const QVariant& value : binds)
        q.addBindValue(value);
    if (!q.exec())
        return std::nullopt;
    const QSqlRecord record = q.record();
    const int type = record.indexOf(QStringLiteral("type"));
    const int name = record.indexOf(QStringLiteral("name"));
    const int table = record.indexOf(QStringLiteral("tbl_name"));
    const int text = record.indexOf(QStringLiteral("sql"));
    if (columns) {
        for (int i = 0; i < record.count(); ++i)
            columns->append(record.fieldName(i));
    }
    QList<Object> rows;
    while (q.next()) {
        const auto at = [&q](int i) { return i < 0 ? QString() : q.value(i).toString(); };
        rows.append({at(type), at(name), at(table), at(text)});
    }
    return rows;
}

// Whether the rows hold the same values in the columns the statement lists.
bool sameRows(const QList<Object>& a, const QList<Object>& b, const QStringList& columns)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        for (const QString& column : columns) {
            const bool same = column == QLatin1String("type")       ? a[i].type == b[i].type
                : column == QLatin1String("name")                   ? a[i].name == b[i].name
                : column == QLatin1String("tbl_name")               ? a[i].table == b[i].table
                : column == QLatin1String("sql")                    ? a[i].sql == b[i].sql
                                                                    : true;
            if (!same)
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<QList<Object>> select(const QSqlDatabase& db, const QString& sql,
                                    const std::function<bool(const Object&)>& keep, const QVariantList& binds)
{
    Scope::State* s = scopeFor(db);
    if (!s || !s->asRead())
        return statementRows(db, sql, binds);
    QList<Object> kept;
    for (const Object& row : std::as_const(s->rows)) {
        if (keep(row))
            kept.append(row);
    }
    g_selectsAnswered.fetch_add(1);
    if (g_checkSelects.load()) {
        QStringList columns;
        const std::optional<QList<Object>> asked = statementRows(db, sql, binds, &columns);
        if (!asked || !sameRows(*asked, kept, columns)) {
            g_selectsDiffered.fetch_add(1);
            qWarning().noquote() << "The schema read's answer differs from the statement's rows:" << sql;
        }
    }
    return kept;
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

bool parsedTable(const QSqlDatabase& db, const QString& table)
{
    sqlite3* handle = db.isOpen() ? sqliteHandle(db) : nullptr;
    const QByteArray t = table.toUtf8();
    return handle && !t.isEmpty()
        && sqlite3_table_column_metadata(handle, "main", t.constData(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr)
        == SQLITE_OK;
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

std::optional<QList<Object>> named(const QSqlDatabase& db, const char* type, const QStringList& names)
{
    if (names.isEmpty())
        return QList<Object>();
    const QString kind = QString::fromLatin1(type);
    QVariantList binds{kind};
    QStringList places;
    for (const QString& name : names) {
        binds << name;
        places << QStringLiteral("?");
    }
    return select(db,
                  QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type = ? AND name IN (%1)")
                      .arg(places.join(QLatin1Char(','))),
                  [&](const Object& o) { return o.type == kind && names.contains(o.name); }, binds);
}

std::optional<int> countOf(const QSqlDatabase& db, const char* type, const QStringList& names)
{
    const std::optional<QList<Object>> rows = named(db, type, names);
    return rows ? std::optional<int>(int(rows->size())) : std::nullopt;
}

void setEnabledForTesting(bool enabled)
{
    g_enabled.store(enabled);
}

void setCheckSelectsForTesting(bool check)
{
    g_checkSelects.store(check);
}

int takeReadsTakenApartForTesting()
{
    return g_readsTakenApart.exchange(0);
}

SelectCounts takeSelectCountsForTesting()
{
    return {g_selectsAnswered.exchange(0), g_selectsDiffered.exchange(0)};
}

} // namespace OpenSchema
