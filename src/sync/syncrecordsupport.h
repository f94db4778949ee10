#pragma once

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/recordhash.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Small statements the module adapters run against the open database, and the branch
// uuid lookups their records are keyed by.
namespace SyncRecordSupport {

inline QSqlDatabase database()
{
    return DatabaseManager::instance().database();
}

// Runs `sql` with `binds`; on failure the driver's text goes to `error`, on success the
// count of changed rows to `affected`.
inline bool runSql(const QString& sql, const QVariantList& binds, QString* error = nullptr, int* affected = nullptr)
{
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    if (affected)
        *affected = q.numRowsAffected();
    return true;
}

// The first column of the first row, or an invalid value when there is none.
inline QVariant scalarOf(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

// Every row, each read as a payload less the names in `skip`.
inline QVariantList rowsOf(const QString& sql, const QVariantList& binds, const QSet<QString>& skip)
{
    QVariantList out;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return out;
    while (q.next())
        out << RecordHash::rowOf(q, skip);
    return out;
}

// The uuid a record of this branch is keyed by, whatever the branch's status: a closed
// branch keeps its records in the cloud.
inline QString uuidOfBranch(int branchId)
{
    return scalarOf(QStringLiteral("SELECT TRIM(COALESCE(branch_uuid,'')) FROM branches WHERE id=?"), {branchId})
        .toString();
}

// The live local branch a pulled uuid names; 0 when this device does not know it (yet).
// There is no fallback to another branch: a record put there would be sent back under it.
inline int branchIdForUuid(const QString& uuid)
{
    const QString u = uuid.trimmed();
    if (u.isEmpty())
        return 0;
    return scalarOf(QStringLiteral("SELECT id FROM branches WHERE TRIM(branch_uuid)=? AND status='Active' "
                                 "AND (deleted_at IS NULL OR deleted_at='') ORDER BY id LIMIT 1"),
                  {u})
        .toInt();
}

// Where a module's pass before a push looks for what changed: " AND <column> IN (...)" with
// its values added to `binds`, naming the records of the whole business (branch 0) and of
// every branch the user may reach, whatever branch the window shows, so a record goes out
// as it was made from any push; nothing when the business has one branch. A branch the user
// may not reach keeps its records here until she may.
inline QString reachableBranchesSql(const QString& column, QVariantList* binds)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isSingleBranchMode())
        return {};
    QStringList marks{QStringLiteral("0")};
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("SELECT id FROM branches ORDER BY id"))) {
        while (q.next()) {
            const int id = q.value(0).toInt();
            if (ctx.canAccessBranch(id)) {
                marks << QStringLiteral("?");
                binds->append(id);
            }
        }
    }
    return QStringLiteral(" AND %1 IN (%2)").arg(column, marks.join(QLatin1Char(',')));
}

} // namespace SyncRecordSupport
