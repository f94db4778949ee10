/*
 * Settles which branch a manufacturing statement may use: a write is first checked for the right
 * to its action, then both paths test the current selection and the stored state of that branch. A
 * refusal at any step returns 0, which callers must test before binding the id.
 */
#include "data/manufacturing/mfgscope.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/permissioncheck.h"

namespace MfgScope {

int branch(bool write, QString* error)
{
    const BranchContext& context = BranchContext::instance();
    const int id = context.branchId();
    // With branch 3 held in All Branches mode, a read passes on to the status check while a write
    // stops here.
    if (id <= 0 || !context.canAccessBranch(id) || (write && context.isAllBranches())) {
        if (error)
            *error = QString::fromLatin1(kNoBranchMessage);
        return 0;
    }
    const QSqlDatabase db = DatabaseManager::instance().database();
    if (!db.isOpen()) {
        if (error)
            *error = QString::fromLatin1(kInactiveBranchMessage);
        return 0;
    }
    PostingReads::KeptStatement& q = PostingReads::query(
        db,
        QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' AND (deleted_at IS NULL OR deleted_at='')"));
    q.addBindValue(id);
    const bool usable = q.exec() && q.next();
    // Finished before either return, so the kept statement holds no open cursor on the database.
    q.finish();
    if (!usable) {
        if (error)
            *error = QString::fromLatin1(kInactiveBranchMessage);
        return 0;
    }
    return id;
}

int writeBranch(const QString& action, QString* error)
{
    if (!PermissionCheck::has(QStringLiteral("manufacturing.") + action)) {
        if (error)
            *error = QStringLiteral("You do not have permission to %1 in the manufacturing module.").arg(action);
        return 0;
    }
    return branch(true, error);
}

} // namespace MfgScope
