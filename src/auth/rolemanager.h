#pragma once

#include "data/branches/branchaccesspolicy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Who the signed-in user is as an employee of the current business: the employee, the
// role, the branch the role is bound to and the role's permission map. Every permission
// question of the pages ends here. It also owns the permission vocabulary (modules,
// actions, special keys, built-in roles and their default maps) and a local copy of the
// current employee so that permissions hold offline and right after a restart.
//
// It answers the branch context's access questions (installed as its access policy) and
// the data layer's permission hook (PermissionCheck), and tells the branch context to
// re-check the selection whenever access changes. GUI thread only.
class RoleManager : public QObject, public BranchAccessPolicy
{
    Q_OBJECT

public:
    static RoleManager& instance();
    ~RoleManager() override;

    RoleManager(const RoleManager&) = delete;
    RoleManager& operator=(const RoleManager&) = delete;

    // ---- Local access cache (rolemanager_cache.cpp) ----------------------------------
    // Creates the local role tables (access cache, per-user cache, branch roles).
    bool initialize();
    // Recomputes the current permissions after a role definition changed locally (the
    // sync pull calls it after storing a pulled "role_def_" settings row).
    void refreshPermissionsFromLocal();

    // ---- Current employee (rolemanager_load.cpp) -------------------------------------
    // Establishes the signed-in user as an employee of the session's business, from the
    // cloud when it can and from the local cache otherwise. No caller needs the result;
    // accessChanged tells whoever cares.
    bool loadCurrentEmployee(bool online);
    // Sets a new business up for role-based access with its owner as the first employee.
    bool ensureBusinessDefaults(const QString& businessId, const QString& ownerUid,
                                const QString& ownerEmail, const QString& ownerName,
                                const QString& ownerUsername);

    // ---- Current employee and permission tests (rolemanager.cpp) ---------------------
    QString roleId() const { return m_roleId; }
    QString roleName() const { return m_roleName; }
    QString employeeUid() const { return m_employeeUid; }
    QString employeeName() const { return m_employeeName; }
    QString employeeEmail() const { return m_employeeEmail; }
    QString employeeUsername() const { return m_employeeUsername; }
    QString businessId() const { return m_businessId; }
    QString status() const { return m_status; }

    // Exact, case-sensitive comparisons: a role id "Owner" is not the owner.
    bool isOwner() const { return m_roleId == QLatin1String("owner"); }
    bool isAdminLike() const override { return isOwner() || m_roleId == QLatin1String("admin"); }
    bool hasPermission(const QString& permission) const;
    bool canViewModule(const QString& module) const;
    QVariantMap permissions() const { return m_permissions; }
    QString lastEmployeesError() const { return m_lastEmployeesError; }
    bool canManageBranch(int branchId) const;
    int roleBranchId() const override { return m_roleBranchId; }

    // ---- Vocabulary (rolemanager.cpp) ------------------------------------------------
    static QVariantMap defaultPermissionsForRole(const QString& roleId);
    static QStringList permissionCatalog();
    static QStringList moduleNames();
    static QStringList actionNames();
    static QStringList specialPermissionKeys();
    // The 13 built-in role ids in the order business setup writes them, and their names.
    static QStringList builtInRoleIds();
    static QString builtInRoleName(const QString& roleId);
    static bool isCatalogKey(const QString& key);

    // ---- Role and employee listing (rolemanager_listing.cpp) -------------------------
    // The roles employees can be given, by id; `online` lets the document store add its
    // copies. A branch id below 1 means the current branch.
    QList<QVariantMap> roles(bool online, int branchId = 0);
    // The employees of the business (of one branch when there are several), fetched from
    // the cloud on every call; a failure leaves its reason in lastEmployeesError().
    QList<QVariantMap> employees(bool online, bool forceRefresh = false, int branchId = 0);
    // The business owner as a technician pick ({"uid", "name"}), or an empty map.
    QVariantMap ownerAsTechnician();

    // ---- Employee and role editing (rolemanager_editing.cpp) -------------------------
    bool createEmployee(const QString& name, const QString& email, const QString& username,
                        const QString& password, const QString& roleId, QString* errorOut = nullptr,
                        int branchId = 0);
    bool updateEmployee(const QString& uid, const QString& name, const QString& username, const QString& roleId,
                        const QString& status, QString* errorOut = nullptr, int branchId = 0);
    bool saveRole(const QString& roleId, const QString& name, const QVariantMap& permissions,
                  QString* errorOut = nullptr, int branchId = 0);
    bool deleteRole(const QString& roleId, QString* errorOut = nullptr, int branchId = 0);
    // Whether the signed-in user may hand out every key the map grants: the owner and
    // admins may hand out anything, everybody else only what they hold themselves.
    bool canGrantAll(const QVariantMap& permissions) const;

    // ---- Branch access policy --------------------------------------------------------
    QStringList userIdentities() const override;

    // Takes an employee with a role as the current one, with the role's built-in defaults
    // overridden by the local branch role or role definition, without
    // touching the cache (for callers that already decided who the employee is). The role
    // id is trimmed and lower-cased here.
    void setCurrentEmployee(const QString& employeeUid, const QString& roleId, int roleBranchId);
    // Drops the current employee: every test denies until the next load.
    void clearCurrentEmployee();

signals:
    void accessChanged();

private:
    RoleManager();
    void resetForTesting();
    void installHooks();
    void onSessionChanged();
    // Copies the role id to the session facts the data layer reads.
    void publishRole();
    void clearFields();

    // Local access cache (rolemanager_cache.cpp).
    bool ensureLocalSchema();
    bool writeLocalCache(const QVariantMap& employee, const QVariantMap& role);
    QVariantMap cachedEmployee() const;
    QVariantMap cachedRole() const;
    bool cacheCurrentEmployee(const QVariantMap& employee, const QVariantMap& role);
    // Replaces the permissions (and the role name) from the local `branch_roles` row or
    // role definition, falling back to the built-in defaults.
    void resolvePermissions();
    bool loadFromLocalCache();
    // The `branch_roles` row of a branch and role: name and, when readable, permissions.
    QVariantMap branchRoleDefinition(int branchId, const QString& roleId) const;
    // Marks the cached rows of a refused employee with their status, so that no offline
    // load brings the access back.
    void markCachedStatus(const QString& employeeUid, const QString& status);

    // Current employee loading (rolemanager_load.cpp).
    bool loadFromBusinessApi();
    bool loadFromDocumentStore(bool online);
    // The branch a role named by the server is bound to here (0 for none: one branch, or a
    // business-wide role); a role that names no branch of its own gets the id of its binding.
    int bindRoleToBranch(QString* roleId) const;
    QVariantMap boundRoleRecord(const QString& namedRole, const QString& roleId) const;
    void rebindToBranches();
    // A refused (disabled) employee keeps no access.
    bool refuseEmployee(const QString& employeeUid, const QString& status);

    QString m_employeeUid;
    QString m_employeeName;
    QString m_employeeEmail;
    QString m_employeeUsername;
    QString m_roleId;
    QString m_roleName;
    QString m_businessId;
    QString m_status;
    int m_roleBranchId = 0;
    // The role id the business API gave, before this device bound it to a branch; empty
    // when the binding came from elsewhere (an employee record, the cache, a caller).
    QString m_namedRoleId;
    QString m_lastEmployeesError;
    QVariantMap m_permissions;
    // The signed-in user id the current employee was established for.
    QString m_sessionUid;

    friend class RoleManagerTestAccess;
};

// A silent permission test for module, a dot and action, exactly as given.
inline bool canDo(const QString& module, const QString& action)
{
    return RoleManager::instance().hasPermission(module + QLatin1Char('.') + action);
}
