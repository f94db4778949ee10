/*
 * Keeps sync_read_marks in step with sync_records and turns it into conditions for a pull's query.
 * `catchUp` takes the records above the business's mark counter, stores the read scope and
 * branches of each, and moves the counter in the same transaction. `readFilter` then writes
 * conditions on the alias `m`, which `joinSql` brings in, so a query that uses the filter needs
 * the join as well, and `catchUp` has to come before both. `givenBranches` works out the member's
 * branches, which the filter passes on as a bound value.
 */
#include "standinreadmarks.h"

#include "standinrights.h"
#include "standinserver.h"
#include "standinstore.h"

#include "core/recordrights.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace Standin {
namespace ReadMarks {

namespace {

// Business 7 has "readmarks:7" beside "sync:7"; the gap between the two is what is still to be
// marked.
QString markCounter(qint64 businessId)
{
    return QStringLiteral("readmarks:%1").arg(businessId);
}

// ",<uuid>,<uuid>," so that a given branch is found by its bounded text.
QString branchesText(const QStringList& branches)
{
    // No branches gives an empty text and not ",,", so that `catchUp` stores NULL, which the
    // filter takes as a record of the whole business.
    return branches.isEmpty() ? QString() : QLatin1Char(',') + branches.join(QLatin1Char(',')) + QLatin1Char(',');
}

} // namespace

bool catchUp(Store& store, qint64 businessId)
{
    // Both counters are read before the rows. With 40 marked and 43 written, versions 41 to 43 are
    // marked and the counter becomes 43; a record written after this reading stays above the
    // counter and is taken next time.
    const qint64 marked = store.currentValue(markCounter(businessId));
    const qint64 written = store.currentValue(QStringLiteral("sync:%1").arg(businessId));
    if (written <= marked)
        return true;
    // A branch's record sent while the business had one branch is the main branch's.
    const QString mainBranch =
        store.scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE business_id = ? AND is_main = 1"
                                    " ORDER BY id LIMIT 1"),
                     {businessId})
            .toString();
    // The marks and the counter are committed together. A counter ahead of its marks would leave
    // those records unmarked until they are written again, as only versions above it are read.
    StoreTransaction tx(store);
    QSqlQuery rows = store.run(QStringLiteral("SELECT record_type, record_id, payload, deleted FROM sync_records"
                                              " WHERE business_id = ? AND version > ? ORDER BY version"),
                               {businessId, marked});
    if (!rows.isActive())
        return false;
    while (rows.next()) {
        const QString type = rows.value(0).toString();
        const QString id = rows.value(1).toString();
        const QJsonObject payload = parseObject(rows.value(2).toString());
        // A deletion carries nothing: it goes to whoever was served the record it deletes.
        if (rows.value(3).toBool() && payload.isEmpty()) {
            // A mark already there is kept, because an empty payload can't tell the record's scope
            // or branches. A deletion with no earlier mark goes on and is marked by what its type
            // and empty payload give.
            QSqlQuery& kept = store.runKept(QStringLiteral("SELECT 1 FROM sync_read_marks WHERE business_id = ?"
                                                           " AND record_type = ? AND record_id = ?"),
                                            {businessId, type, id});
            const bool known = kept.isActive() && kept.next();
            kept.finish();
            if (known)
                continue;
        }
        const QString scope = RecordRights::readScope(type, payload);
        const QString branches = branchesText(RecordRights::recordBranches(type, payload, mainBranch));
        // A record written again takes the scope and branches of its new payload. Empty texts are
        // stored as NULL, which is what the filter tests for.
        QSqlQuery& mark = store.runKept(
            QStringLiteral("INSERT INTO sync_read_marks (business_id, record_type, record_id, read_scope, branches)"
                           " VALUES (?, ?, ?, ?, ?) ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET"
                           " read_scope = excluded.read_scope, branches = excluded.branches"),
            {businessId, type, id, scope.isEmpty() ? QVariant() : QVariant(scope),
             branches.isEmpty() ? QVariant() : QVariant(branches)});
        const bool ok = mark.isActive();
        mark.finish();
        if (!ok)
            return false;
    }
    return store.run(QStringLiteral("INSERT INTO counters (name, value) VALUES (?, ?)"
                                    " ON CONFLICT(name) DO UPDATE SET value = excluded.value"),
                     {markCounter(businessId), written})
               .isActive()
           && tx.commit();
}

QString readFilter(Store& store, qint64 businessId, qint64 userId, const Rights& rights, QVariantList* binds)
{
    if (rights.holdsAll())
        return {};
    // Each piece starts with " AND ", so the filter goes after a condition the query already has.
    QString filter;
    // The part names are the program's own constants, never a request's text.
    QStringList hidden;
    for (const QString& scope : rights.unreadableScopes())
        hidden << QLatin1Char('\'') + scope + QLatin1Char('\'');
    // NOT IN is not true for NULL, so a record with no scope would drop out without the first
    // test. A record with no mark has NULL here too, which is why marking must come before the
    // pull.
    if (!hidden.isEmpty())
        filter += QStringLiteral(" AND (m.read_scope IS NULL OR m.read_scope NOT IN (%1))").arg(hidden.join(QLatin1Char(',')));

    const GivenBranches branches = givenBranches(store, businessId, userId);
    if (branches.every)
        return filter;
    // All the uuids travel as one JSON array in one bound value, so the SQL is the same for any
    // number of branches. That value must be bound where the filter stands among the query's own.
    QJsonArray given;
    for (const QString& uuid : branches.given)
        given.append(uuid);
    // A mark of ",a,b," is found by a given "b", looked for as ",b,". An empty array matches
    // nothing and leaves only the records that name no branch.
    filter += QStringLiteral(" AND (m.branches IS NULL OR EXISTS (SELECT 1 FROM json_each(?) g"
                             " WHERE instr(m.branches, ',' || g.value || ',') > 0))");
    binds->append(QString::fromUtf8(QJsonDocument(given).toJson(QJsonDocument::Compact)));
    return filter;
}

bool GivenBranches::holds(const QStringList& branches) const
{
    // The same rule as the filter's SQL, for a list in hand. The comparison is exact, so
    // `branches` must be in lower case like `given`.
    if (every || branches.isEmpty())
        return true;
    for (const QString& branch : branches) {
        if (given.contains(branch))
            return true;
    }
    return false;
}

GivenBranches givenBranches(Store& store, qint64 businessId, qint64 userId)
{
    GivenBranches out;
    // A business of one branch keeps everything in it; with more, a member reads the branches
    // the owner gave them, as the desk lets them open only those.
    const int branchCount =
        store.scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE business_id = ?"), {businessId}).toInt();
    // Returns with `every` still true and both `given` and `mainBranch` empty, so a caller must
    // look at `every` first. A count of 0 ends here too.
    if (branchCount <= 1)
        return out;
    out.every = false;
    out.mainBranch = store.scalar(QStringLiteral("SELECT lower(branch_uuid) FROM branches WHERE business_id = ? AND"
                                                 " is_main = 1 ORDER BY id LIMIT 1"),
                                  {businessId})
                         .toString();
    // The join asks for the same business on both sides, and a membership with no status counts as
    // active.
    QSqlQuery q = store.run(QStringLiteral("SELECT lower(b.branch_uuid) FROM branch_users bu"
                                           " JOIN branches b ON b.id = bu.branch_id AND b.business_id = bu.business_id"
                                           " WHERE bu.business_id = ? AND bu.user_id = ?"
                                           " AND lower(COALESCE(bu.status, 'active')) = 'active'"),
                            {businessId, userId});
    while (q.isActive() && q.next())
        out.given.insert(q.value(0).toString());
    // A member the owner gave no branch yet (hired while the business had one) keeps the
    // branch she worked in, the main branch, as her desk keeps it, until the owner gives her
    // a branch.
    if (out.given.isEmpty() && !out.mainBranch.isEmpty())
        out.given.insert(out.mainBranch);
    return out;
}

QString joinSql()
{
    // A LEFT join, so a record not yet marked still appears, with NULL in each column of `m`.
    return QStringLiteral(" LEFT JOIN sync_read_marks m ON m.business_id = r.business_id"
                          " AND m.record_type = r.record_type AND m.record_id = r.record_id");
}

namespace {

// The ON CONFLICT clause in `catchUp` names these three key columns, so the key and that clause
// have to change together.
void registerReadMarks(Server& server)
{
    QString error;
    if (!server.store().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_read_marks (business_id INTEGER NOT NULL,"
                            " record_type TEXT NOT NULL, record_id TEXT NOT NULL, read_scope TEXT, branches TEXT,"
                            " PRIMARY KEY (business_id, record_type, record_id)) WITHOUT ROWID")},
            &error))
        server.fail(error);
}

} // namespace

} // namespace ReadMarks
} // namespace Standin

// Stands outside the namespaces and so names the function in full; its unnamed namespace doesn't
// hinder that here.
ORVANE_STANDIN_MODULE(syncreads, Standin::ReadMarks::registerReadMarks);
