/*
 * Lets an HR write go on only with a branch id above 0, then asks for the module permission;
 * without a branch the permission is not checked. Salary viewing depends on a permission alone.
 */
#include "pages/hr/hrgate.h"

#include "data/hr/hrscope.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

int hrWritableBranchId(QWidget* parent, bool showWarning)
{
    const int branch = HrScope::writableBranchId();
    if (branch <= 0 && showWarning)
        Dialogs::warning(parent, QStringLiteral("HR"), HrScope::branchRefusal(), QMessageBox::Ok);
    return branch;
}

bool hrRequireModuleAction(QWidget* parent, const QString& action)
{
    return hrWritableBranchId(parent, true) > 0 && requireModuleAction(parent, QStringLiteral("hr"), action);
}

bool hrCanSeeSalaries()
{
    return canDo(QStringLiteral("salary"), QStringLiteral("view"));
}
