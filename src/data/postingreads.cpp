#include "data/postingreads.h"

#include "data/databasemanager.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QTime>
#include <QUuid>

#include <sqlite3.h>

#include <charconv>

namespace PostingReads {

namespace {

int& depth()
{
    static int d = 0;
    return d;
}

QHash<QString, QVariant>& values()
{
    // Never destroyed, like the kept statements below: the connection may close at exit.
    static auto* kept = new QHash<QString, QVariant>;
    return *kept;
}

// Never destroyed at exit: the data layer finalises the statements when it closes its
// connection, which may happen after function-local statics are gone.
struct KeptQueries
{
    QHash<QString, KeptStatement*> queries;
    // Statements that are not kept (another connection, or one that did not prepare), one
    // per text, so that two of them held at once never share an object.
    QHash<QString, KeptStatement*> unkept;
    QSet<QString> facts;
    // The main connection's SQLite handle the kept statements belong to.
    sqlite3* connection = nullptr;
};

KeptQueries& kept()
{
    static auto* k = new KeptQueries;
    return *k;
}

} // namespace

Scope::Scope()
{
    ++depth();
}

Scope::~Scope()
{
    if (--depth() <= 0) {
        depth() = 0;
        values().clear();
    }
}

bool active()
{
    return depth() > 0;
}

const QVariant* find(const QString& key)
{
    if (depth() <= 0)
        return nullptr;
    const auto it = values().constFind(key);
    return it == values().cend() ? nullptr : &it.value();
}

void keep(const QString& key, const QVariant& value)
{
    if (depth() > 0)
        values().insert(key, value);
}

void drop(const QString& key)
{
    values().remove(key);
}

void forget()
{
    values().clear();
}

QString numberedKey(QLatin1StringView prefix, std::initializer_list<qint64> numbers)
{
    QString key;
    key.reserve(prefix.size() + qsizetype(numbers.size()) * 21);
    key.append(prefix);
    char digits[24];
    for (const qint64 n : numbers) {
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        key.append(QLatin1Char(':'));
        key.append(QLatin1StringView(digits, end - digits));
    }
    return key;
}

QString itemAssignmentKey(int itemId, int branchId)
{
    return numberedKey(QLatin1StringView("item-assigned"), {itemId, branchId});
}

QString movementRecordKey(int movementId)
{
    return numberedKey(QLatin1StringView("movement-record"), {movementId});
}

QString activeBranchKey(int branchId)
{
    return numberedKey(QLatin1StringView("inventory-branch"), {branchId});
}

QString saleBranchKey(const QString& saleId)
{
    return QStringLiteral("sale-branch:") + saleId;
}

QString itemBatchesKey(int itemId, int branchId)
{
    return numberedKey(QLatin1StringView("item-batches"), {itemId, branchId});
}

static KeptStatement& unkeptQuery(KeptQueries& k, const QString& sql, KeptStatement* q)
{
    delete k.unkept.take(sql);
    k.unkept.insert(sql, q);
    return *q;
}

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

KeptStatement& query(const QSqlDatabase& db, const QString& sql)
{
    KeptQueries& k = kept();
    // Only the data layer's main connection is kept: it is the one connection whose
    // closing is known here.
    if (db.connectionName() != DatabaseManager::instance().database().connectionName() || !db.isOpen())
        return unkeptQuery(k, sql, new KeptStatement(db, sql));
    if (KeptStatement* q = k.queries.value(sql)) {
        q->finish();
        return *q;
    }
    sqlite3* connection = sqliteHandle(db);
    if (!connection)
        return unkeptQuery(k, sql, new KeptStatement(db, sql));
    if (k.connection != connection) {
        // Opened afresh without the data layer's knowledge: what was kept belongs to the
        // old handle.
        qDeleteAll(k.queries);
        k.queries.clear();
        k.connection = connection;
    }
    auto* fresh = new KeptStatement(connection, sql);
    if (fresh->isPrepared()) {
        k.queries.insert(sql, fresh);
        return *fresh;
    }
    // A statement that does not prepare (a table not made yet) is tried afresh each time,
    // so that its error reaches the caller and a later success is kept.
    return unkeptQuery(k, sql, fresh);
}

// ---- KeptStatement: the binding and reading rules of Qt's SQLite driver ----

namespace {

// A value Qt's driver binds as NULL.
bool boundAsNull(const QVariant& v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime*>(v.constData())->isValid();
    case QMetaType::QDate:
        return static_cast<const QDate*>(v.constData())->isNull();
    case QMetaType::QTime:
        return !static_cast<const QTime*>(v.constData())->isValid();
    case QMetaType::QUuid:
        return static_cast<const QUuid*>(v.constData())->isNull();
    default:
        return false;
    }
}

// Text goes to SQLite as the UTF-8 it stores, encoded here: SQLite would otherwise copy the
// UTF-16 and translate it when the statement runs. A string holding any surrogate is
// handed over as UTF-16, so a lone one is stored exactly as Qt's driver stores it.
int bindText(sqlite3_stmt* st, int at, const QString& text)
{
    static thread_local QByteArray utf8;
    const qsizetype n = text.size();
    utf8.resize(3 * n);
    char* o = utf8.data();
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    for (const char16_t* const end = p + n; p != end; ++p) {
        const char16_t u = *p;
        if (u < 0x80) {
            *o++ = char(u);
        } else if (u < 0x800) {
            *o++ = char(0xc0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3f));
        } else if (u >= 0xd800 && u <= 0xdfff) {
            return sqlite3_bind_text16(st, at, text.unicode(), int(n * sizeof(QChar)), SQLITE_TRANSIENT);
        } else {
            *o++ = char(0xe0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        }
    }
    return sqlite3_bind_text(st, at, utf8.constData(), int(o - utf8.constData()), SQLITE_TRANSIENT);
}

int bindOne(sqlite3_stmt* st, int at, const QVariant& v)
{
    if (boundAsNull(v))
        return sqlite3_bind_null(st, at);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(v.constData());
        return sqlite3_bind_blob(st, at, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(st, at, v.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(st, at, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(st, at, v.toLongLong());
    case QMetaType::QDateTime:
        return bindText(st, at, v.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(st, at, v.toTime().toString(u"hh:mm:ss.zzz"));
    case QMetaType::QString:
        return bindText(st, at, *static_cast<const QString*>(v.constData()));
    default:
        return bindText(st, at, v.toString());
    }
}

QVariant columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, i);
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_TEXT: {
        // Plain ASCII, the common case, is read as it is stored; anything else through
        // SQLite's own UTF-16, as Qt's driver reads it.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const int size = sqlite3_column_bytes(st, i);
        bool ascii = bytes != nullptr;
        for (int k = 0; ascii && k < size; ++k)
            ascii = static_cast<unsigned char>(bytes[k]) < 0x80;
        if (ascii)
            return QString::fromLatin1(bytes, size);
        break;
    }
    default:
        break;
    }
    return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(st, i)),
                   sqlite3_column_bytes16(st, i) / int(sizeof(QChar)));
}

} // namespace

KeptStatement::KeptStatement(sqlite3* connection, const QString& sql)
    : m_connection(connection)
{
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(connection, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &m_statement, &tail);
    if (rc != SQLITE_OK) {
        setError(QCoreApplication::translate("QSQLiteResult", "Unable to execute statement"),
                 QSqlError::StatementError, rc);
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    } else if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        setError(QCoreApplication::translate("QSQLiteResult", "Unable to execute multiple statements at a time"),
                 QSqlError::StatementError, SQLITE_MISUSE);
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

KeptStatement::KeptStatement(const QSqlDatabase& db, const QString& sql)
    : m_fallback(std::make_unique<QSqlQuery>(db))
{
    m_fallback->prepare(sql);
}

KeptStatement::~KeptStatement()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

bool KeptStatement::isPrepared() const
{
    return m_fallback ? m_fallback->lastError().type() == QSqlError::NoError : m_statement != nullptr;
}

void KeptStatement::setError(const QString& description, QSqlError::ErrorType type, int code)
{
    const QString databaseText =
        m_connection ? QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(m_connection))) : QString();
    m_error = QSqlError(description, databaseText, type, QString::number(code));
}

void KeptStatement::addBindValue(const QVariant& value)
{
    if (m_fallback) {
        m_fallback->addBindValue(value);
        return;
    }
    m_binds.append(value);
    m_utf8Binds.append(false);
}

void KeptStatement::addBindText(const QByteArray& utf8)
{
    if (m_fallback) {
        m_fallback->addBindValue(QString::fromUtf8(utf8));
        return;
    }
    m_binds.append(QVariant(utf8));
    m_utf8Binds.append(true);
}

bool KeptStatement::exec()
{
    if (m_fallback)
        return m_fallback->exec();
    m_active = false;
    m_onRow = false;
    m_rowPending = false;
    m_done = false;
    m_columns = 0;
    // The values are bound from the lists they were added to, which are emptied as the run
    // begins whatever its end; they keep their room, since the next run of the statement
    // binds as many (a statement of many rows binds thousands).
    const auto emptied = qScopeGuard([this] {
        m_binds.clear();
        m_utf8Binds.clear();
    });
    const QVector<QVariant>& binds = m_binds;
    const QVector<bool>& utf8 = m_utf8Binds;
    if (!m_statement)
        return false;
    m_error = QSqlError();
    sqlite3_reset(m_statement);
    const int params = sqlite3_bind_parameter_count(m_statement);
    if (params != binds.size()) {
        m_error = QSqlError(QCoreApplication::translate("QSQLiteResult", "Parameter count mismatch"), QString(),
                            QSqlError::StatementError);
        return false;
    }
    for (int i = 0; i < params; ++i) {
        int rc = SQLITE_OK;
        if (utf8.at(i)) {
            const auto* bytes = static_cast<const QByteArray*>(binds.at(i).constData());
            rc = sqlite3_bind_text(m_statement, i + 1, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
        } else {
            rc = bindOne(m_statement, i + 1, binds.at(i));
        }
        if (rc != SQLITE_OK) {
            setError(QCoreApplication::translate("QSQLiteResult", "Unable to bind parameters"),
                     QSqlError::StatementError, rc);
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
            return false;
        }
    }
    if (!fetch())
        return false;
    m_rowPending = m_onRow;
    m_onRow = false;
    m_active = true;
    return true;
}

// Steps once: on a row its columns are read when asked for; the end or an error ends the
// result.
bool KeptStatement::fetch()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        const int columns = sqlite3_column_count(m_statement);
        if (m_row.size() < columns) {
            m_row.resize(columns);
            m_readOn.resize(columns, 0);
        }
        if (++m_rowNumber == 0) {
            m_readOn.fill(0);
            m_rowNumber = 1;
        }
        m_columns = columns;
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    m_columns = 0;
    if (rc == SQLITE_DONE) {
        m_done = true;
        return true;
    }
    setError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"), QSqlError::ConnectionError, rc);
    sqlite3_reset(m_statement);
    m_done = true;
    return false;
}

bool KeptStatement::next()
{
    if (m_fallback)
        return m_fallback->next();
    if (!m_active)
        return false;
    if (m_rowPending) {
        m_rowPending = false;
        m_onRow = true;
        return true;
    }
    if (m_done) {
        m_onRow = false;
        return false;
    }
    return fetch() && m_onRow;
}

QVariant KeptStatement::value(int index) const
{
    if (m_fallback)
        return m_fallback->value(index);
    if (!m_onRow || index < 0 || index >= m_columns)
        return QVariant();
    // The statement still stands on the row: nothing steps or resets it before the caller
    // has read what it needs and called finish().
    if (m_readOn.at(index) != m_rowNumber) {
        m_row[index] = columnValue(m_statement, index);
        m_readOn[index] = m_rowNumber;
    }
    return m_row.at(index);
}

bool KeptStatement::isNull(int index) const
{
    if (m_fallback)
        return m_fallback->isNull(index);
    return !m_onRow || index < 0 || index >= m_columns || sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

void KeptStatement::finish()
{
    if (m_fallback) {
        m_fallback->finish();
        return;
    }
    if (m_statement)
        sqlite3_reset(m_statement);
    m_binds.clear();
    m_utf8Binds.clear();
    m_row.clear();
    m_readOn.clear();
    m_columns = 0;
    m_active = false;
    m_onRow = false;
    m_rowPending = false;
    m_done = false;
}

QVariant KeptStatement::lastInsertId() const
{
    if (m_fallback)
        return m_fallback->lastInsertId();
    if (!m_active)
        return QVariant();
    const qint64 id = sqlite3_last_insert_rowid(m_connection);
    return id ? QVariant(id) : QVariant();
}

int KeptStatement::numRowsAffected() const
{
    if (m_fallback)
        return m_fallback->numRowsAffected();
    return m_connection ? sqlite3_changes(m_connection) : -1;
}

QSqlError KeptStatement::lastError() const
{
    return m_fallback ? m_fallback->lastError() : m_error;
}

QSqlRecord KeptStatement::record() const
{
    if (m_fallback)
        return m_fallback->record();
    QSqlRecord rec;
    if (!m_statement)
        return rec;
    const int columns = sqlite3_column_count(m_statement);
    for (int i = 0; i < columns; ++i) {
        const QString name = QString(reinterpret_cast<const QChar*>(sqlite3_column_name16(m_statement, i))).remove(u'"');
        const QVariant v = value(i);
        QSqlField field(name, m_onRow ? v.metaType() : QMetaType());
        if (m_onRow)
            field.setValue(v);
        rec.append(field);
    }
    return rec;
}

bool KeptStatement::isActive() const
{
    return m_fallback ? m_fallback->isActive() : m_active;
}

bool connectionKnows(const QString& fact)
{
    return kept().facts.contains(fact);
}

void connectionLearn(const QString& fact)
{
    kept().facts.insert(fact);
}

void forgetQueries()
{
    KeptQueries& k = kept();
    k.facts.clear();
    qDeleteAll(k.queries);
    k.queries.clear();
    qDeleteAll(k.unkept);
    k.unkept.clear();
    k.connection = nullptr;
}

} // namespace PostingReads
