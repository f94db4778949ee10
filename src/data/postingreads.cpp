#include "data/postingreads.h"

#include "data/databasemanager.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>

namespace PostingReads {

namespace {

int& depth()
{
    static int d = 0;
    return d;
}

QHash<QString, QVariant>& values()
{
    static QHash<QString, QVariant> kept;
    return kept;
}

// Never destroyed at exit: the data layer finalises the statements when it closes its
// connection, which may happen after function-local statics are gone.
struct KeptQueries
{
    QHash<QString, QSqlQuery*> queries;
    // Statements that are not kept (another connection, or one that did not prepare), one
    // per text, so that two of them held at once never share an object.
    QHash<QString, QSqlQuery*> unkept;
    QSet<QString> facts;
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

void forget()
{
    values().clear();
}

QString itemAssignmentKey(int itemId, int branchId)
{
    return QStringLiteral("item-assigned:%1:%2").arg(itemId).arg(branchId);
}

QString itemBatchesKey(int itemId, int branchId)
{
    return QStringLiteral("item-batches:%1:%2").arg(itemId).arg(branchId);
}

static QSqlQuery& unkeptQuery(KeptQueries& k, const QString& sql, QSqlQuery* q)
{
    delete k.unkept.take(sql);
    k.unkept.insert(sql, q);
    return *q;
}

QSqlQuery& query(const QSqlDatabase& db, const QString& sql)
{
    KeptQueries& k = kept();
    // Only the data layer's main connection is kept: it is the one connection whose
    // closing is known here.
    if (db.connectionName() != DatabaseManager::instance().database().connectionName() || !db.isOpen()) {
        auto* other = new QSqlQuery(db);
        other->prepare(sql);
        return unkeptQuery(k, sql, other);
    }
    if (QSqlQuery* q = k.queries.value(sql)) {
        q->finish();
        return *q;
    }
    auto* fresh = new QSqlQuery(db);
    // Callers read each result once, front to back: no row cache is needed.
    fresh->setForwardOnly(true);
    if (fresh->prepare(sql)) {
        k.queries.insert(sql, fresh);
        return *fresh;
    }
    // A statement that does not prepare (a table not made yet) is tried afresh each time,
    // so that its error reaches the caller and a later success is kept.
    return unkeptQuery(k, sql, fresh);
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
}

} // namespace PostingReads
