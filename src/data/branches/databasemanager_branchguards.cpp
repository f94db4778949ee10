/*
 * Turns the selected branch and the user's rights into SQL conditions for reads and into a yes or
 * no for writes. A read condition is empty when nothing limits it, names one branch or all known
 * ones, or is 0=1, so a user without access sees empty lists instead of an error. Writes take the
 * branch id from settings and ask BranchContext whether it may be used; records pulled by sync
 * skip that question while a live branch exists. The conditions go into the query text, so the
 * statement must already have a WHERE part.
 */
#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/postingreads.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

// The alias goes in unquoted and has to be a plain SQL name: "s" gives s.branch_id, and an empty
// one gives branch_id.
QString branchColumn(const QString& alias)
{
    return alias.isEmpty() ? QStringLiteral("branch_id") : alias + QStringLiteral(".branch_id");
}

bool allBranchesForAdmin(const BranchContext& ctx)
{
    return ctx.isAllBranches() && ctx.isAdminLike();
}

} // namespace

QString DatabaseManager::branchFilterSql(const QString& tableAlias) const
{
    const QString column = branchColumn(tableAlias);
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isSingleBranchMode())
        return QString();
    // Not the same as no filter: rows whose branch_id is NULL or names no existing branch are left
    // out.
    if (allBranchesForAdmin(ctx))
        return QStringLiteral(" AND %1 IN (SELECT id FROM branches)").arg(column);
    int id = ctx.branchId();
    if (id <= 0) {
        // The main branch stands in for a context without a branch only when the user may
        // use it; a user without a usable branch must see nothing, not the main branch.
        const int mainId = const_cast<DatabaseManager*>(this)->mainBranchId();
        if (mainId > 0 && ctx.canAccessBranch(mainId))
            id = mainId;
    }
    if (id > 0)
        return QStringLiteral(" AND %1=%2").arg(column).arg(id);
    return QStringLiteral(" AND 0=1 ");
}

bool DatabaseManager::requireCurrentBranchWrite(QString* err) const
{
    const int id = currentBranchId();
    if (!BranchContext::instance().mayWriteIn(id)) {
        if (err)
            *err = QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only.");
        return false;
    }
    // The row is read at the moment of the write, so a branch deleted or set inactive since it was
    // selected is refused although the user has the right to it.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                             "AND (deleted_at IS NULL OR deleted_at='')"));
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        if (err)
            *err = QStringLiteral("Current branch is missing or inactive.");
        return false;
    }
    return true;
}

// 0 means all branches, a positive number one branch and -1 none. A user who is not admin-like and
// has no branch gets -1, which matches no id, instead of 0, which would open every branch.
int DatabaseManager::effectiveListBranchId() const
{
    const BranchContext& ctx = BranchContext::instance();
    if (allBranchesForAdmin(ctx))
        return 0;
    return ctx.branchId() > 0 ? ctx.branchId() : -1;
}

// *branchId is written only when the result is true; on false the caller's value stays as it was.
bool DatabaseManager::selectedBranchForWrite(int* branchId, QString* err) const
{
    const int selected = currentBranchId();
    if (isRemoteSyncInProgress()) {
        // Pulled records land in their branch whatever the user may do here: the selected
        // branch when it is live, else the main branch, else the oldest live branch.
        // Asked for every pulled record a party write takes: the statement stays prepared.
        PostingReads::KeptStatement& q =
            PostingReads::query(m_db, QStringLiteral("SELECT id FROM branches WHERE (deleted_at IS NULL OR deleted_at='') "
                                                     "ORDER BY (id=?) DESC, is_main DESC, id LIMIT 1"));
        // For the selected branch (id=?) is 1 and sorts first. With main branch 1 and branches 2
        // and 3, selecting 3 gives 3; once 3 is deleted, the same query gives 1.
        q.addBindValue(selected);
        const int live = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        // With no live branch at all, a pulled record falls through to the ordinary permission
        // check.
        if (live > 0) {
            if (branchId)
                *branchId = live;
            return true;
        }
    }
    const BranchContext& ctx = BranchContext::instance();
    if (!ctx.mayWriteIn(selected)) {
        qWarning() << "[MB-DIAG] branch write refused: selectedBranch=" << selected
                   << "allBranches=" << ctx.isAllBranches() << "roleBranchId=" << ctx.roleBranchId()
                   << "adminLike=" << ctx.isAdminLike();
        if (err) {
            *err = ctx.isAllBranches()
                ? QStringLiteral("All Branches mode is read-only. Select one branch to save.")
                : QStringLiteral("Select an authorized branch (selected=%1, your branch=%2).")
                      .arg(selected)
                      .arg(ctx.roleBranchId());
        }
        return false;
    }
    if (branchId)
        *branchId = selected;
    return true;
}

// Stricter than branchFilterSql: the main branch never stands in for a missing selection, and a
// shop with a single branch is filtered too.
QString DatabaseManager::branchReadClause(const QString& alias) const
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return ctx.isAdminLike() ? QString() : QStringLiteral(" AND 0=1");
    const int id = currentBranchId();
    if (id <= 0 || !ctx.canAccessBranch(id))
        return QStringLiteral(" AND 0=1");
    return QStringLiteral(" AND %1=%2").arg(branchColumn(alias)).arg(id);
}

QString DatabaseManager::invoiceBranchPredicate(const QString& alias, QVariantList* binds,
                                                bool remoteApplying) const
{
    if (remoteApplying)
        return QString();
    const BranchContext& ctx = BranchContext::instance();
    if (allBranchesForAdmin(ctx))
        return QString();
    const int id = currentBranchId();
    if (id <= 0 || !ctx.canAccessBranch(id))
        return QStringLiteral(" AND 0=1");
    // The id is appended exactly when the returned text holds a "?", so appending in the order of
    // the fragments keeps values and placeholders aligned. With null binds the placeholder is
    // still there for the caller to fill.
    if (binds)
        binds->append(id);
    return QStringLiteral(" AND %1=?").arg(branchColumn(alias));
}

// Other movements, and a NULL one, pass both conditions. The return document is found through the
// note: "Sale Return R7 / ..." matches return R7, and the " / " after the number keeps R7 from
// also matching R70. The alias must not be empty, since it is always followed by a dot.
QString DatabaseManager::stockMovementHeaderScope(const QString& alias)
{
    // A return movement is shown in a branch only when its return document, and the
    // sale or purchase behind it, belong to that same branch.
    return QStringLiteral(
               " AND (UPPER(COALESCE(%1.movement,''))<>'SALE_RETURN' OR EXISTS ("
               "SELECT 1 FROM sale_returns sr JOIN sales s ON s.sale_id=sr.sale_invoice "
               "WHERE sr.branch_id=%1.branch_id AND s.branch_id=%1.branch_id "
               "AND %1.note LIKE 'Sale Return ' || sr.return_invoice || ' / %'))"
               " AND (UPPER(COALESCE(%1.movement,''))<>'PURCHASE_RETURN' OR EXISTS ("
               "SELECT 1 FROM purchase_returns pr JOIN purchases p "
               "ON (p.purchase_id=pr.purchase_invoice OR p.invoice_no=pr.purchase_invoice) "
               "WHERE pr.branch_id=%1.branch_id AND p.branch_id=%1.branch_id "
               "AND %1.note LIKE 'Purchase Return ' || pr.return_invoice || ' / %'))")
        .arg(alias);
}

// Has no leading AND, unlike the other conditions, and is parenthesised so that its OR can be
// combined or negated as a unit. The doubled percent sign stays doubled in the SQL, where LIKE
// treats it like a single one.
QString DatabaseManager::transferNotePredicate(const QString& alias)
{
    return QStringLiteral("(%1.note LIKE 'Transfer IN %%' OR %1.note LIKE 'Transfer OUT %%')").arg(alias);
}
