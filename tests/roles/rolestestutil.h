#pragma once

// Shared set-up of the role tests: reach into the role manager's private cache steps, sign
// a user in, and put a business's branches into the local database.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "branch/branchfixture.h"
#include "data/branches/branchcontext.h"
#include "support/rolemanagertestaccess.h"

#include <QSqlQuery>

namespace RolesTest {

using BranchFixture::exec;
using BranchFixture::scalar;

// A signed-in session of `provider` ("php_api" or "firebase") for `uid` in `businessId`.
inline void signIn(const QString& uid, const QString& businessId, const QString& provider = QStringLiteral("php_api"),
                   bool offline = false, const QVariantMap& profile = {})
{
    QVariantMap user = profile;
    if (!user.contains(QStringLiteral("uid")))
        user.insert(QStringLiteral("uid"), uid);
    AuthManager::instance().setSession(user, uid, businessId, provider, offline);
}

// The business's main branch (made by the database open for the signed-in business) and,
// when `second` is not empty, one more active branch; returns their local ids {main,
// second} and loads them into the branch context.
inline QPair<int, int> addBranches(const QString& businessId, const QString& second = QString())
{
    const int mainId = DatabaseManager::instance().mainBranchId();
    const int secondId = second.isEmpty()
                             ? 0
                             : BranchFixture::addBranch(second, second.left(3).toUpper(), QStringLiteral("Active"),
                                                        false, businessId);
    BranchContext::instance().refreshBranches();
    return {mainId, secondId};
}

inline int rowCount(const QString& table)
{
    // Only fixed table names of the tests reach this.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

} // namespace RolesTest
