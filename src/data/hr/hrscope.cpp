/*
 * Ties HR rows to a branch through hr_employee_branches, either as SQL text for a caller's WHERE
 * clause or by running the lookup directly. The fragments take their branch from a helper that
 * also reports the whole-business view, while the current-branch check uses the write branch,
 * which is 0 in All Branches mode. Branch and role are read afresh on each call, so a fragment
 * built before a branch switch still names the old branch.
 */
#include "data/hr/hrscope.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

namespace {

// The current branch when it may be read, 0 when not; `wholeBusiness` tells that the
// All Branches view of a role that sees every branch is on.
int hrReadableBranch(bool* wholeBusiness)
{
    const BranchContext& ctx = BranchContext::instance();
    *wholeBusiness = ctx.isAllBranches() && ctx.isAdminLike();
    // Returns 0 just as an unusable branch does; only the flag set above lets callers tell "no
    // filter" from "no rows".
    if (ctx.isAllBranches())
        return 0;
    const int id = DatabaseManager::instance().currentBranchId();
    return id > 0 && ctx.canAccessBranch(id) ? id : 0;
}

} // namespace

namespace HrScope {

QString branchRefusal()
{
    return QStringLiteral("Select an authorized branch. HR changes are disabled in All Branches mode.");
}

int writableBranchId()
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return 0;
    const int id = DatabaseManager::instance().currentBranchId();
    return id > 0 && ctx.canAccessBranch(id) ? id : 0;
}

QString hrAssignmentExists(const QString& employeeColumn, bool activeOnly)
{
    bool wholeBusiness = false;
    const int branch = hrReadableBranch(&wholeBusiness);
    QString sql = QStringLiteral("EXISTS (SELECT 1 FROM hr_employee_branches hrb WHERE hrb.employee_id=%1")
                      .arg(employeeColumn);
    // The id is an int written into the text, so callers have no extra value to bind. "0=1" keeps
    // the fragment valid SQL that matches nothing.
    if (branch > 0)
        sql += QStringLiteral(" AND hrb.branch_id=%1").arg(branch);
    else if (!wholeBusiness)
        sql += QStringLiteral(" AND 0=1");
    if (activeOnly)
        sql += QStringLiteral(" AND lower(trim(hrb.status))='active'");
    // Counts assignments of any status at any branch: one active here plus one inactive elsewhere
    // makes 2, and the employee is left out.
    sql += QStringLiteral(" AND (SELECT COUNT(*) FROM hr_employee_branches hrb2 WHERE hrb2.employee_id=%1)=1)")
               .arg(employeeColumn);
    return sql;
}

QString assignmentBranchFilter(const QString& alias)
{
    bool wholeBusiness = false;
    const int branch = hrReadableBranch(&wholeBusiness);
    if (branch > 0)
        return QStringLiteral(" AND %1.branch_id=%2").arg(alias).arg(branch);
    return wholeBusiness ? QString() : QStringLiteral(" AND 0=1");
}

bool hrEmployeeAssignedToCurrentBranch(const QString& employeeId, bool activeOnly)
{
    const int branch = writableBranchId();
    if (employeeId.trimmed().isEmpty() || branch <= 0)
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    QString sql = QStringLiteral("SELECT 1 FROM hr_employee_branches WHERE employee_id=? AND branch_id=?");
    if (activeOnly)
        sql += QStringLiteral(" AND lower(trim(status))='active'");
    // The employee id is bound twice, around the branch, in the order of the placeholders.
    sql += QStringLiteral(" AND (SELECT COUNT(*) FROM hr_employee_branches a2 WHERE a2.employee_id=?)=1 LIMIT 1");
    return StockSql::run(q, sql, {employeeId, branch, employeeId}) && q.next();
}

bool hrEmployeeHasUniqueAssignment(const QString& employeeId)
{
    if (employeeId.trimmed().isEmpty())
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    return StockSql::run(q, QStringLiteral("SELECT COUNT(*) FROM hr_employee_branches WHERE employee_id=?"),
                         {employeeId})
        && q.next() && q.value(0).toInt() == 1;
}

QSet<QString> employeesWithSharedAssignments()
{
    QSet<QString> shared;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // A failed read leaves the set empty, which looks the same as no shared employees.
    if (q.exec(QStringLiteral("SELECT employee_id FROM hr_employee_branches GROUP BY employee_id HAVING COUNT(*) > 1"))) {
        while (q.next())
            shared.insert(q.value(0).toString());
    }
    return shared;
}

} // namespace HrScope
