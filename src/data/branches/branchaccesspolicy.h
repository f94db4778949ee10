#pragma once

#include <QStringList>

// What the branch context needs to know about the signed-in user. The data layer cannot
// see the roles and sign-in services above it, so the roles service installs an
// implementation (BranchContext::setAccessPolicy). Without one, nobody is admin-like and
// no role is bound to a branch, so a user reaches a branch only through `branch_users`
// or the sole main branch.
class BranchAccessPolicy
{
public:
    virtual ~BranchAccessPolicy() = default;

    // Owner, or role id "admin".
    virtual bool isAdminLike() const = 0;
    // The branch the current employee's role is bound to; 0 or less for none.
    virtual int roleBranchId() const = 0;
    // Every id under which the signed-in user may appear in `branch_users` (profile ids,
    // cloud user id, employee uid). Raw: the context trims them and drops empties and
    // repeats.
    virtual QStringList userIdentities() const = 0;
    // Asks for one branch's `branch_users` rows to be fetched again from the server. The
    // answer is not awaited; the local rows decide the access question at hand.
    virtual void refreshBranchUsers(int branchId) { Q_UNUSED(branchId) }
};
