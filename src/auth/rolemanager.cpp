/*
 * Keeps the current employee in memory and answers permission questions from those fields. The
 * single instance installs itself as the branch context's access policy and as the source for the
 * permission and acting-employee hooks, and follows session and branch list changes through
 * signals. Setting, clearing or dropping the employee changes the fields first, then publishes the
 * role, then emits accessChanged, so listeners find the new state complete.
 */
#include "auth/rolemanager.h"

#include "auth/authmanager.h"
#include "auth/employeeutil.h"
#include "auth/rolemanager_records.h"
#include "core/rolecatalogue.h"
#include "core/testhooks.h"
#include "data/settings/actingemployee.h"
#include "data/branches/branchcontext.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"

using namespace RoleRecords;

RoleManager& RoleManager::instance()
{
    static RoleManager manager;
    // A test reset clears the data layer's permission hook; put ours back on next use.
    if (!PermissionCheck::isInstalled())
        manager.installHooks();
    return manager;
}

RoleManager::RoleManager()
{
    TestHooks::addReset([this] { resetForTesting(); });
    installHooks();
    connect(this, &RoleManager::accessChanged, &BranchContext::instance(), &BranchContext::recheckAccess);
    connect(&AuthManager::instance(), &AuthManager::sessionChanged, this, &RoleManager::onSessionChanged);
    connect(&BranchContext::instance(), &BranchContext::branchesListChanged, this, &RoleManager::rebindToBranches);
}

RoleManager::~RoleManager()
{
    // Another policy may have been installed meanwhile; only our own is taken out.
    if (&BranchContext::accessPolicy() == this)
        BranchContext::setAccessPolicy(nullptr);
    // The permission hook holds this object's pointer and the name hook comes back through
    // instance(), so neither may outlive the manager.
    PermissionCheck::install({});
    ActingEmployee::install({});
}

void RoleManager::installHooks()
{
    BranchContext::setAccessPolicy(this);
    PermissionCheck::install([this](const QString& key) { return hasPermission(key); });
    ActingEmployee::install([] { return currentEmployeeName(); });
}

// The business id and the last employees error stay: the cache lookups and the business comparison
// in onSessionChanged still need the id after the employee is gone.
void RoleManager::clearFields()
{
    m_employeeUid.clear();
    m_employeeName.clear();
    m_employeeEmail.clear();
    m_employeeUsername.clear();
    m_roleId.clear();
    m_roleName.clear();
    m_status.clear();
    m_roleBranchId = 0;
    m_namedRoleId.clear();
    m_permissions.clear();
    m_sessionUid.clear();
}

void RoleManager::resetForTesting()
{
    clearFields();
    m_businessId.clear();
    m_lastEmployeesError.clear();
    installHooks();
}

void RoleManager::publishRole()
{
    SessionInfo::current().role = m_roleId;
}

// The employee belongs to the session it was loaded for: once another user or business
// is signed in, the old employee's rights must not carry over until the next load.
void RoleManager::onSessionChanged()
{
    const AuthManager& auth = AuthManager::instance();
    const bool loaded = !m_roleId.isEmpty() || !m_permissions.isEmpty() || !m_employeeUid.isEmpty();
    const bool otherUser = auth.firebaseUid() != m_sessionUid;
    // An employee set by setCurrentEmployee may have no business id here; an empty one is not
    // taken for a change of business.
    const bool otherBusiness = !m_businessId.isEmpty() && auth.businessId() != m_businessId;
    if (loaded && (otherUser || otherBusiness)) {
        clearFields();
        publishRole();
        emit accessChanged();
        return;
    }
    publishRole();
}

QStringList RoleManager::userIdentities() const
{
    const AuthManager& auth = AuthManager::instance();
    const QVariantMap user = auth.currentUser();
    // Nothing is filtered: a key the user record lacks gives an empty entry, and the same id can
    // appear more than once.
    return {user.value(QStringLiteral("id")).toString(), user.value(QStringLiteral("user_id")).toString(),
            user.value(QStringLiteral("uid")).toString(), auth.firebaseUid(), m_employeeUid};
}

void RoleManager::setCurrentEmployee(const QString& employeeUid, const QString& roleId, int roleBranchId)
{
    clearFields();
    m_employeeUid = employeeUid.trimmed();
    // The caller decided the role, so its spelling is settled here; the loaders, which
    // take ids from records, never normalise them.
    m_roleId = roleId.trimmed().toLower();
    m_roleName = m_roleId;
    m_roleBranchId = roleBranchId;
    m_status = QStringLiteral("active");
    // Without this stamp the next session signal would take the employee for another user's and
    // drop the access just set.
    m_sessionUid = AuthManager::instance().firebaseUid();
    // The defaults go in first because resolvePermissions replaces the map only when it finds a
    // non-empty one.
    m_permissions = defaultPermissionsForRole(m_roleId);
    resolvePermissions();
    publishRole();
    emit accessChanged();
}

void RoleManager::clearCurrentEmployee()
{
    clearFields();
    publishRole();
    emit accessChanged();
}

// ---- Permission tests ------------------------------------------------------------------

bool RoleManager::hasPermission(const QString& permission) const
{
    // This comes before the catalogue test, so the owner and admins pass even for a key the
    // catalogue does not know.
    if (isAdminLike())
        return true;
    // A map is data: a key outside the catalogue grants nothing, whatever a map says.
    if (!isCatalogKey(permission))
        return false;
    const BranchContext& ctx = BranchContext::instance();
    // With several branches a role counts only in its own: bound to 2, it is denied while branch 3
    // or all branches are selected, and a role bound to none (0) is denied everywhere.
    if (!ctx.isSingleBranchMode()) {
        if (m_roleBranchId <= 0 || ctx.isAllBranches() || ctx.branchId() != m_roleBranchId
            || !ctx.canAccessBranch(m_roleBranchId))
            return false;
    }
    return grantValue(m_permissions.value(permission));
}

bool RoleManager::canViewModule(const QString& module) const
{
    return hasPermission(module + QStringLiteral(".view"));
}

// The branch must be the selected one and accessible, for the owner and admins too. With branch 2
// selected, asking about 3 gives false whoever is signed in.
bool RoleManager::canManageBranch(int branchId) const
{
    const BranchContext& ctx = BranchContext::instance();
    if (branchId <= 0 || ctx.isAllBranches() || branchId != ctx.branchId() || !ctx.canAccessBranch(branchId))
        return false;
    if (isAdminLike())
        return true;
    const bool mayManageUsers = hasPermission(QStringLiteral("users.manage"));
    // A single-branch business does not compare the role's branch, which may be 0 there.
    if (ctx.isSingleBranchMode())
        return mayManageUsers;
    return branchId == m_roleBranchId && mayManageUsers;
}

// ---- Vocabulary ------------------------------------------------------------------------

QStringList RoleManager::moduleNames()
{
    return RoleCatalogue::moduleNames();
}

QStringList RoleManager::actionNames()
{
    return RoleCatalogue::actionNames();
}

QStringList RoleManager::specialPermissionKeys()
{
    return RoleCatalogue::specialKeys();
}

QStringList RoleManager::permissionCatalog()
{
    return RoleCatalogue::permissionCatalog();
}

bool RoleManager::isCatalogKey(const QString& key)
{
    return RoleCatalogue::isCatalogKey(key);
}

QStringList RoleManager::builtInRoleIds()
{
    return RoleCatalogue::builtInRoleIds();
}

QString RoleManager::builtInRoleName(const QString& roleId)
{
    return RoleCatalogue::builtInRoleName(roleId);
}

// Both setCurrentEmployee and the last step of resolvePermissions draw on this map, so a change in
// the catalogue's defaults reaches employees for whom no other map was found.
QVariantMap RoleManager::defaultPermissionsForRole(const QString& roleId)
{
    return RoleCatalogue::defaultPermissions(roleId);
}
