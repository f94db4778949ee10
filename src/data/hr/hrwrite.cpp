/*
 * Gives HR writes their answers and their entry check. The gate tests the open database, then the
 * permission, then the branch, and stops at the first that fails, so only one refusal is reported.
 * A positive return is the branch to write to; otherwise the reason is in the caller's result.
 */
#include "data/hr/hrwrite.h"

#include "data/databasemanager.h"
#include "data/hr/hrscope.h"
#include "data/settings/permissioncheck.h"
#include "data/transactionguard.h"

namespace HrWrite {

Result refused(const QString& title, const QString& text)
{
    Result r;
    r.title = title;
    r.text = text;
    return r;
}

Result done(const QString& title, const QString& text)
{
    Result r = refused(title, text);
    r.ok = true;
    return r;
}

QString permissionText(const QString& action)
{
    return QStringLiteral("You do not have permission to %1 in the %2 module.").arg(action, QStringLiteral("hr"));
}

QString syncFailure()
{
    const QString why = TransactionGuard::failure(DatabaseManager::instance().database());
    // A transaction with no recorded failure gives an empty text; the fixed sentence then stands
    // in, so the message shown is not blank.
    return why.isEmpty() ? QStringLiteral("The change could not be queued for sync.") : why;
}

int gate(const QString& action, const QString& title, Result* refusal)
{
    if (!DatabaseManager::instance().isOpen()) {
        *refusal = refused(title, QStringLiteral("Database is not open."));
        return 0;
    }
    if (!PermissionCheck::has(QStringLiteral("hr.") + action)) {
        *refusal = refused(QStringLiteral("Permission denied"), permissionText(action));
        return 0;
    }
    const int branch = HrScope::writableBranchId();
    if (branch <= 0)
        *refusal = refused(QStringLiteral("HR"), HrScope::branchRefusal());
    return branch;
}

} // namespace HrWrite
