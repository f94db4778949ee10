#include "auth/rolemanager.h"

#include "auth/authmanager.h"
#include "core/testhooks.h"
#include "data/branchcontext.h"

RoleManager& RoleManager::instance()
{
    static RoleManager manager;
    return manager;
}

RoleManager::RoleManager()
{
    BranchContext::setAccessPolicy(this);
    connect(this, &RoleManager::accessChanged, &BranchContext::instance(), &BranchContext::recheckAccess);
    TestHooks::addReset([this] { resetForTesting(); });
}

RoleManager::~RoleManager()
{
    if (&BranchContext::accessPolicy() == this)
        BranchContext::setAccessPolicy(nullptr);
}

void RoleManager::resetForTesting()
{
    m_employeeUid.clear();
    m_roleId.clear();
    m_roleBranchId = 0;
}

QStringList RoleManager::userIdentities() const
{
    const AuthManager& auth = AuthManager::instance();
    const QVariantMap user = auth.currentUser();
    return {user.value(QStringLiteral("id")).toString(), user.value(QStringLiteral("user_id")).toString(),
            user.value(QStringLiteral("uid")).toString(), auth.firebaseUid(), m_employeeUid};
}

void RoleManager::setCurrentEmployee(const QString& employeeUid, const QString& roleId, int roleBranchId)
{
    m_employeeUid = employeeUid.trimmed();
    m_roleId = roleId.trimmed().toLower();
    m_roleBranchId = roleBranchId;
    emit accessChanged();
}

void RoleManager::clearCurrentEmployee()
{
    resetForTesting();
    emit accessChanged();
}
