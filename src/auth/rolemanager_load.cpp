// Who the signed-in user is as an employee: loaded from the business API or the document
// store (or the local cache while offline), and the role and owner records a new business
// starts with.

#include "auth/authmanager.h"
#include "auth/authshared.h"
#include "auth/rolemanager.h"
#include "auth/rolemanager_records.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/rolecatalogue.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace RoleRecords;

namespace {

using AuthShared::kPhpApi;

// The session facts the loaders need.
struct Session
{
    QString uid;
    QString email;
    QString username;
    QString displayName;
    QVariantMap user;
    QVariantMap business;
};

Session currentSession()
{
    const AuthManager& auth = AuthManager::instance();
    return {auth.firebaseUid(), auth.email(), auth.username(), auth.displayName(), auth.currentUser(),
            auth.currentBusiness()};
}

// The document store answers a missing document and a failed read alike (an empty map);
// only the reply it left behind tells them apart. Anything but the service's own
// "not found" is a failed read.
bool isMissingDocument(const QString& lastError)
{
    const QString prefix = QStringLiteral("Firestore document fetch failed: ");
    if (!lastError.startsWith(prefix))
        return false;
    const QJsonObject error =
        QJsonDocument::fromJson(lastError.mid(prefix.size()).toUtf8()).object().value(QStringLiteral("error")).toObject();
    return error.value(QStringLiteral("status")).toString() == QLatin1String("NOT_FOUND")
           || error.value(QStringLiteral("code")).toInt() == 404;
}

enum class Ownership { Owner, NotOwner, Unknown };

// Only the business record says who owns the business; the user's own profile never does.
Ownership businessOwnership(const QString& businessId, const QString& uid, const QVariantMap& sessionBusiness)
{
    QString owner = FirebaseClient::instance()
                        .fetchRootDocument(QStringLiteral("businesses"), businessId)
                        .value(QStringLiteral("owner_uid"))
                        .toString()
                        .trimmed();
    if (owner.isEmpty())
        owner = sessionBusiness.value(QStringLiteral("owner_uid")).toString().trimmed();
    if (owner.isEmpty())
        return Ownership::Unknown;
    return owner == uid ? Ownership::Owner : Ownership::NotOwner;
}

QVariantMap defaultRoleRecord(const QString& roleId)
{
    return {{QStringLiteral("id"), roleId},
            {QStringLiteral("name"), RoleCatalogue::displayName(roleId)},
            {QStringLiteral("permissions"), RoleManager::defaultPermissionsForRole(roleId)}};
}

} // namespace

bool RoleManager::loadCurrentEmployee(bool online)
{
    const AuthManager& auth = AuthManager::instance();
    m_businessId = auth.businessId();
    m_namedRoleId.clear();
    if (m_businessId.isEmpty())
        return false;
    return auth.authProvider() == kPhpApi ? loadFromBusinessApi() : loadFromDocumentStore(online);
}

bool RoleManager::refuseEmployee(const QString& employeeUid, const QString& status)
{
    markCachedStatus(employeeUid, status);
    const bool hadAccess = !m_roleId.isEmpty() || !m_permissions.isEmpty();
    clearFields();
    publishRole();
    if (hadAccess)
        emit accessChanged();
    return false;
}

bool RoleManager::loadFromBusinessApi()
{
    const AuthManager& auth = AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    const Session session = currentSession();
    const bool offline = auth.isOfflineMode();
    if (offline && loadFromLocalCache())
        return true;

    QVariantMap business = session.business;
    if (business.value(QStringLiteral("role")).toString().isEmpty()) {
        for (const QVariant& entry : api.businesses()) {
            const QVariantMap candidate = entry.toMap();
            if (candidate.value(QStringLiteral("id")).toString() == m_businessId) {
                business = candidate;
                break;
            }
        }
    }

    // Every user's own member record is read, not only when an owner or admin is signed in:
    // a member disabled on the server must lose access on this device too.
    QVariantMap employee;
    const qint64 businessNumber = phpBusinessId();
    if (businessNumber > 0) {
        QList<QVariantMap> members;
        if (api.listMembers(businessNumber, &members)) {
            const QString mail = session.email.trimmed().toLower();
            for (const QVariantMap& member : std::as_const(members)) {
                const bool byUid = !session.uid.isEmpty()
                                   && member.value(QStringLiteral("uid")).toString() == session.uid;
                const bool byMail =
                    !mail.isEmpty() && member.value(QStringLiteral("email")).toString().trimmed().toLower() == mail;
                if (byUid || byMail) {
                    employee = member;
                    break;
                }
            }
        } else if (api.lastHttpStatus() == 403) {
            // The server itself no longer lets this user into the business.
            return refuseEmployee(session.uid, QStringLiteral("inactive"));
        } else {
            // An unanswered read says nothing about the member: keep the access last known,
            // and never let a member this device last saw disabled back in.
            if (!offline && loadFromLocalCache())
                return true;
            const QVariantMap cached = cachedEmployee();
            if (!cached.isEmpty() && !isActiveStatus(statusOf(cached)))
                return refuseEmployee(session.uid, statusOf(cached));
        }
    }

    if (!employee.isEmpty() && !isActiveStatus(statusOf(employee)))
        return refuseEmployee(session.uid, statusOf(employee));

    QString roleId = business.value(QStringLiteral("role")).toString();
    if (!employee.value(QStringLiteral("role_id")).toString().isEmpty())
        roleId = employee.value(QStringLiteral("role_id")).toString();
    if (roleId.isEmpty())
        roleId = QStringLiteral("employee");

    // The role as the server names it; where there are several branches this device binds
    // it to one, and binds it again whenever the branch list or the user's branches change.
    const QString namedRole = roleId;
    const int roleBranch = bindRoleToBranch(&roleId);
    if (roleBranch > 0)
        employee.insert(QStringLiteral("branch_id"), roleBranch);

    employee.insert(QStringLiteral("uid"), session.uid);
    employee.insert(QStringLiteral("business_id"), m_businessId);
    employee.insert(QStringLiteral("email"), session.email);
    if (employee.value(QStringLiteral("name")).toString().isEmpty())
        employee.insert(QStringLiteral("name"), session.displayName);
    employee.insert(QStringLiteral("status"), QStringLiteral("active"));

    const bool cached = cacheCurrentEmployee(employee, boundRoleRecord(namedRole, roleId));
    m_namedRoleId = namedRole;
    if (cached)
        emit accessChanged();
    return cached;
}

// The branch a user works in is the default of the branches the owner gave them
// (`branch_users`), whatever branch the role id was first written with: the employee form
// writes the branch that was open when the employee was made, and the branch manager may
// move them on. The role id names only a branch the user was given; until the user's
// branch rows are on this device it keeps the branch it carries (or the main branch).
int RoleManager::bindRoleToBranch(QString* roleId) const
{
    if (BranchContext::instance().isSingleBranchMode() || isGlobalRoleId(*roleId))
        return 0;
    const int carried = branchFromRoleId(*roleId);
    const QString base = carried > 0 ? roleId->mid(roleId->indexOf(QLatin1Char('_'), 3) + 1) : *roleId;
    int roleBranch = 0;
    bool carriedGiven = false;
    int defaultBranch = 0;
    QSqlQuery q = run(QStringLiteral("SELECT branch_id, is_default FROM branch_users WHERE business_id=? AND user_id=? "
                                     "AND lower(COALESCE(status,'Active'))='active' "
                                     "ORDER BY is_default DESC, branch_id"),
                      {m_businessId, AuthManager::instance().firebaseUid()});
    while (q.isActive() && q.next()) {
        const int branch = q.value(0).toInt();
        if (branch < 1)
            continue;
        if (roleBranch < 1)
            roleBranch = branch;
        if (defaultBranch < 1 && q.value(1).toInt() == 1)
            defaultBranch = branch;
        if (branch == carried)
            carriedGiven = true;
    }
    if (defaultBranch > 0)
        roleBranch = defaultBranch;
    else if (carriedGiven)
        roleBranch = carried;
    else if (roleBranch < 1)
        roleBranch = carried > 0 ? carried : DatabaseManager::instance().mainBranchId();
    *roleId = QStringLiteral("br_%1_%2").arg(roleBranch).arg(base);
    return roleBranch;
}

// The built-in record of the bound role, with the local definition of the role (or, for a
// role this device bound to a branch, of the role as the server named it) over it.
QVariantMap RoleManager::boundRoleRecord(const QString& namedRole, const QString& roleId) const
{
    QVariantMap role = defaultRoleRecord(roleId);
    QVariantMap definition = readRoleDef(roleId);
    if (definition.isEmpty() && namedRole != roleId)
        definition = readRoleDef(namedRole);
    if (!definition.isEmpty() && roleId != QLatin1String("owner")) {
        if (!definition.value(QStringLiteral("name")).toString().isEmpty())
            role.insert(QStringLiteral("name"), definition.value(QStringLiteral("name")));
        const QVariantMap permissions = sanitizedPermissions(definition.value(QStringLiteral("permissions")));
        if (!permissions.isEmpty())
            role.insert(QStringLiteral("permissions"), permissions);
    }
    return role;
}

// A role loaded while the business had one branch is bound to none, and one bound before
// the user's branch rows arrived is bound to the main branch: once the first pull brings
// the branch list and the user's branches, every permission test would deny (the current
// branch is not the role's) until the next reload of the employee. The binding follows
// the list at once instead.
void RoleManager::rebindToBranches()
{
    if (m_namedRoleId.isEmpty() || isAdminLike())
        return;
    QString roleId = m_namedRoleId;
    const int roleBranch = bindRoleToBranch(&roleId);
    if (roleBranch == m_roleBranchId && roleId == m_roleId)
        return;
    const QVariantMap employee{{QStringLiteral("uid"), m_employeeUid},
                               {QStringLiteral("business_id"), m_businessId},
                               {QStringLiteral("name"), m_employeeName},
                               {QStringLiteral("email"), m_employeeEmail},
                               {QStringLiteral("username"), m_employeeUsername},
                               {QStringLiteral("status"), m_status.isEmpty() ? QStringLiteral("active") : m_status},
                               {QStringLiteral("branch_id"), roleBranch}};
    cacheCurrentEmployee(employee, boundRoleRecord(m_namedRoleId, roleId));
    emit accessChanged();
}

bool RoleManager::loadFromDocumentStore(bool online)
{
    const AuthManager& auth = AuthManager::instance();
    if (!online || auth.isOfflineMode())
        return loadFromLocalCache();

    const Session session = currentSession();
    if (session.uid.isEmpty())
        return false;
    FirebaseClient& fc = FirebaseClient::instance();
    QVariantMap employee = fc.fetchDocument(kEmployees, session.uid, m_businessId);
    if (employee.isEmpty()) {
        // A read that failed is not a missing document: writing one now would replace the
        // stored employee with one made up from the session.
        if (!isMissingDocument(fc.lastError()))
            return loadFromLocalCache();
        // No employee record: the business owner becomes the owner employee; anybody else
        // starts with the basic role, whatever their own profile claims.
        const Ownership ownership = businessOwnership(m_businessId, session.uid, session.business);
        if (ownership == Ownership::Unknown)
            return loadFromLocalCache();
        const QString now = nowUtc();
        employee = {{QStringLiteral("uid"), session.uid},
                    {QStringLiteral("business_id"), m_businessId},
                    {QStringLiteral("email"), session.email},
                    {QStringLiteral("username"), session.username},
                    {QStringLiteral("name"), session.displayName},
                    {QStringLiteral("role_id"), ownership == Ownership::Owner ? QStringLiteral("owner")
                                                                              : QStringLiteral("employee")},
                    {QStringLiteral("status"), session.user.contains(QStringLiteral("status"))
                                                   ? session.user.value(QStringLiteral("status")).toString()
                                                   : QStringLiteral("active")},
                    {QStringLiteral("created_at"), now},
                    {QStringLiteral("updated_at"), now}};
        fc.createOrUpdateDocument(kEmployees, session.uid, employee, m_businessId);
    }

    if (!isActiveStatus(statusOf(employee)))
        return refuseEmployee(session.uid, statusOf(employee));

    const QString roleId = employee.contains(QStringLiteral("role_id"))
                               ? employee.value(QStringLiteral("role_id")).toString()
                               : QStringLiteral("employee");
    const int employeeBranch = employee.value(QStringLiteral("branch_id")).toInt();

    QVariantMap role;
    if (!BranchContext::instance().isSingleBranchMode() && employeeBranch > 0) {
        role = fc.fetchDocument(QStringLiteral("branch_roles"), roleDocId(roleId), m_businessId);
        if (role.value(QStringLiteral("branch_id")).toInt() != employeeBranch)
            role.clear();
    } else {
        role = fc.fetchDocument(QStringLiteral("roles"), roleDocId(roleId), m_businessId);
    }
    if (role.isEmpty()) {
        role = defaultRoleRecord(roleId);
        role.insert(QStringLiteral("business_id"), m_businessId);
    } else if (role.value(QStringLiteral("id")).toString().isEmpty()) {
        role.insert(QStringLiteral("id"), roleId);
    }
    return cacheCurrentEmployee(employee, role);
}

bool RoleManager::ensureBusinessDefaults(const QString& businessId, const QString& ownerUid,
                                         const QString& ownerEmail, const QString& ownerName,
                                         const QString& ownerUsername)
{
    m_businessId = businessId;
    if (AuthManager::instance().authProvider() == kPhpApi) {
        const QVariantMap role{{QStringLiteral("id"), QStringLiteral("owner")},
                               {QStringLiteral("name"), QStringLiteral("Owner")},
                               {QStringLiteral("permissions"), defaultPermissionsForRole(QStringLiteral("owner"))}};
        const QVariantMap employee{{QStringLiteral("uid"), ownerUid},
                                   {QStringLiteral("business_id"), businessId},
                                   {QStringLiteral("email"), ownerEmail},
                                   {QStringLiteral("username"), ownerUsername},
                                   {QStringLiteral("name"), ownerName},
                                   {QStringLiteral("role_id"), QStringLiteral("owner")},
                                   {QStringLiteral("status"), QStringLiteral("active")}};
        return cacheCurrentEmployee(employee, role);
    }

    FirebaseClient& fc = FirebaseClient::instance();
    const QString now = nowUtc();
    for (const QString& roleId : builtInRoleIds()) {
        const QVariantMap document{{QStringLiteral("id"), roleId},
                                   {QStringLiteral("business_id"), businessId},
                                   {QStringLiteral("name"), builtInRoleName(roleId)},
                                   {QStringLiteral("permissions"), defaultPermissionsForRole(roleId)},
                                   {QStringLiteral("created_at"), now},
                                   {QStringLiteral("updated_at"), now}};
        if (!fc.createOrUpdateDocument(QStringLiteral("roles"), roleId, document, businessId))
            return false;
    }
    const QVariantMap owner{{QStringLiteral("uid"), ownerUid},
                            {QStringLiteral("business_id"), businessId},
                            {QStringLiteral("email"), ownerEmail},
                            {QStringLiteral("username"), ownerUsername},
                            {QStringLiteral("name"), ownerName},
                            {QStringLiteral("role_id"), QStringLiteral("owner")},
                            {QStringLiteral("status"), QStringLiteral("active")},
                            {QStringLiteral("created_at"), now},
                            {QStringLiteral("updated_at"), now}};
    return fc.createOrUpdateDocument(kEmployees, ownerUid, owner, businessId);
}
