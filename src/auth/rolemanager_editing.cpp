// Adding and changing employees (cloud accounts of the business) and saving and deleting
// roles. Nobody hands out more than they hold: a user who is neither the owner nor an admin
// grants only permissions of their own, assigns only roles within their own rights, and
// never changes the owner, an administrator or themselves.

#include "auth/authmanager.h"
#include "auth/authshared.h"
#include "auth/passwordrule.h"
#include "auth/rolemanager.h"
#include "auth/rolemanager_records.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>

using namespace RoleRecords;

namespace {

using AuthShared::kPhpApi;
// Record type under which saveRole and deleteRole queue their outbox entries; both must use the
// same one so that an upsert and a later delete of a role concern the same kind of record.
const QString kBranchRolesRecord = QStringLiteral("branch_roles");

const QString kNoEmployeeBranch = QStringLiteral("You cannot manage employees outside your authorized current branch.");
const QString kNoRoleBranch = QStringLiteral("You cannot manage roles outside your authorized current branch.");
const QString kProtectedAccount =
    QStringLiteral("You cannot change the owner, an administrator or your own account.");
const QString kRoleAboveOwn = QStringLiteral("You cannot assign a role with more rights than your own.");
const QString kGrantAboveOwn = QStringLiteral("You can only grant permissions that you hold yourself.");

// Accepts a null pointer, so the public methods can hand their errorOut on without testing it
// first.
void setError(QString* out, const QString& text)
{
    if (out)
        *out = text;
}

// The API takes a coarse role word next to the role id. The match is on the ending, so
// "br_3_branch_admin" gives Manager and "br_3_cashier" gives Staff.
QString serverRoleWord(const QString& roleId)
{
    return roleId.endsWith(QLatin1String("branch_admin")) ? QStringLiteral("Manager") : QStringLiteral("Staff");
}

// The business API's id of a local branch, found through the branch's UUID.
qint64 serverBranchIdForLocal(int localBranchId, QString* err)
{
    // Stays empty when the query fails, when no branch has this id and when the stored UUID is
    // null or blank, so the single test below covers these cases.
    QString uuid;
    QSqlQuery q = run(QStringLiteral("SELECT COALESCE(branch_uuid,'') FROM branches WHERE id=? LIMIT 1"), {localBranchId});
    if (q.isActive() && q.next())
        uuid = q.value(0).toString().trimmed();
    if (uuid.isEmpty()) {
        setError(err, QStringLiteral("This branch has no UUID yet. Run a sync first, then try again."));
        return 0;
    }
    ApiClient& api = ApiClient::instance();
    QList<QVariantMap> branches;
    // Local and server ids are numbered separately, so the UUID is the link between them: the
    // server list is searched for it and the id found there is returned.
    if (!api.listBranches(phpBusinessId(), &branches)) {
        setError(err, QStringLiteral("Could not load the server branch list: ") + api.lastError());
        return 0;
    }
    for (const QVariantMap& branch : std::as_const(branches)) {
        if (branch.value(QStringLiteral("branch_uuid")).toString().trimmed().compare(uuid, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        // The id is parsed from its text form. A missing, malformed or non-positive id is passed
        // over and the search goes on, which keeps 0 free as the failure value that callers test
        // with >= 1.
        const qint64 id = branch.value(QStringLiteral("id")).toString().toLongLong(&ok, 10);
        if (ok && id > 0)
            return id;
    }
    setError(err, QStringLiteral("This branch does not exist on the server yet. Sync the branch first, then try again."));
    return 0;
}

} // namespace

// Tells whether the signed-in user holds every permission that the map grants. An empty map
// passes. With {"a": true, "b": false}, a user who is not admin-like needs to hold "a" but not
// "b", because a refused permission gives nothing away.
bool RoleManager::canGrantAll(const QVariantMap& permissions) const
{
    if (isAdminLike())
        return true;
    for (auto it = permissions.cbegin(); it != permissions.cend(); ++it) {
        // "__customized" is a marker that saveRole puts into the branch admin role, not a
        // permission. Without this exception its true value would be looked up as if it were a
        // right the user must hold.
        if (it.key() == QLatin1String("__customized") || !grantValue(it.value()))
            continue;
        if (!hasPermission(it.key()))
            return false;
    }
    return true;
}

namespace {

// Opening steps shared by create and update: the branch may be managed and the role is one
// of its roles, and within the signed-in user's own rights. The role record found, or an
// empty map with the refusal in *error.
QVariantMap checkedRole(RoleManager& rm, int branchId, const QString& roleId, QString* error)
{
    // The owner and admins give an employee any branch from the employee form; anybody else
    // manages the branch they work in.
    const BranchContext& branches = BranchContext::instance();
    // Applies on top of canManageBranch: an admin-like user may name another accessible branch,
    // but not while the all-branches view is active.
    const bool anyBranch = rm.isAdminLike() && !branches.isAllBranches() && branches.canAccessBranch(branchId);
    if (!rm.canManageBranch(branchId) && !anyBranch) {
        *error = kNoEmployeeBranch;
        return {};
    }
    // Role records are compared with the branch only when there are several branches; in
    // single-branch mode a matching id is enough.
    const bool severalBranches = !branches.isSingleBranchMode();
    QVariantMap found;
    for (const QVariantMap& role : rm.roles(false, branchId)) {
        if (role.value(QStringLiteral("id")).toString() != roleId)
            continue;
        if (severalBranches && role.value(QStringLiteral("branch_id")).toInt() != branchId)
            continue;
        found = role;
        break;
    }
    // An empty map doubles as the refusal value of this function, which is why the callers need no
    // separate flag and test isEmpty on the result.
    if (found.isEmpty()) {
        *error = QStringLiteral("The selected role does not belong to this branch.");
        return {};
    }
    const QString id = roleId.trimmed().toLower();
    // The owner role cannot be assigned by anyone here, not even by the owner. The admin role
    // needs an admin-like user; it is tested by id, so the outcome does not depend on which
    // permissions the role record lists.
    const bool protectedRole = id == QLatin1String("owner") || (id == QLatin1String("admin") && !rm.isAdminLike());
    // Checks the permissions of the stored role rather than anything the caller passed, so
    // assigning a role follows the same limit as granting its permissions one by one.
    if (protectedRole || !rm.canGrantAll(found.value(QStringLiteral("permissions")).toMap())) {
        *error = kRoleAboveOwn;
        return {};
    }
    return found;
}

// The signed-in user can be known by an employee uid and by a Firebase uid, so both are compared.
// The empty test keeps a blank uid from matching a session in which one of those ids is blank.
bool isSelf(const RoleManager& rm, const QString& uid)
{
    const QString target = uid.trimmed();
    return !target.isEmpty()
           && (target == rm.employeeUid() || target == AuthManager::instance().firebaseUid());
}

// Whether the signed-in user may change an employee whose stored role is `currentRole`.
bool mayChangeAccount(const RoleManager& rm, const QString& uid, const QString& currentRole)
{
    // Comes before the role tests, so that the owner and admins are kept from changing their own
    // account here as well.
    if (isSelf(rm, uid))
        return false;
    const QString role = currentRole.trimmed().toLower();
    if (role == QLatin1String("owner"))
        return false;
    // An administrator's account can be changed by the owner alone, so one admin cannot alter
    // another. Other roles pass at this point; the limits on the new role are enforced separately
    // in checkedRole.
    return role != QLatin1String("admin") || rm.isOwner();
}

} // namespace

// Validates the branch, the role and the input first, then follows one of two paths. With the PHP
// API the server creates the member and a branch assignment may follow; otherwise a Firebase
// account is made and its uid keys the records written after it.
bool RoleManager::createEmployee(const QString& name, const QString& email, const QString& username,
                                 const QString& password, const QString& roleId, QString* errorOut, int branchId)
{
    // Zero or a negative number stands for the current branch. It has to be resolved before
    // checkedRole, which compares the number with the branch_id of the roles.
    if (branchId <= 0)
        branchId = BranchContext::instance().branchId();
    QString error;
    const QVariantMap role = checkedRole(*this, branchId, roleId, &error);
    if (role.isEmpty()) {
        setError(errorOut, error);
        return false;
    }
    // Runs before the first remote call, so bad input leaves no account behind. The e-mail is
    // tested only for being non-blank, the password by the shared owner length rule.
    if (email.trimmed().isEmpty() || !PasswordRule::ownerPasswordLongEnough(password)) {
        setError(errorOut, QStringLiteral("Valid email and password (minimum %1 characters) are required.")
                               .arg(PasswordRule::kOwnerMinLength));
        return false;
    }
    const bool severalBranches = !BranchContext::instance().isSingleBranchMode();

    // Each outcome inside this block returns, so the code after it runs only for the other sign-in
    // provider.
    if (AuthManager::instance().authProvider() == kPhpApi) {
        ApiClient& api = ApiClient::instance();
        const qint64 business = phpBusinessId();
        QVariantMap created;
        if (!api.createMember(business, name, email, username, password, roleId, &created)) {
            setError(errorOut, api.lastError());
            return false;
        }
        // With a single branch there is nothing to assign, and the created member is the whole
        // result.
        if (!severalBranches)
            return true;
        // The branch assignment needs a numeric user id. When the reply to the creation does not
        // yield one, the member list is searched by e-mail, ignoring case and outer spaces.
        qint64 userId = phpMemberNumericId(created);
        if (userId < 1) {
            QList<QVariantMap> members;
            if (api.listMembers(business, &members)) {
                for (const QVariantMap& member : std::as_const(members)) {
                    if (member.value(QStringLiteral("email")).toString().trimmed().compare(email.trimmed(),
                                                                                            Qt::CaseInsensitive)
                        == 0) {
                        userId = phpMemberNumericId(member);
                        break;
                    }
                }
            }
        }
        // The member already exists on the server at this point, so an id that cannot be found
        // skips the branch assignment and is logged instead of being reported as a failed
        // creation.
        if (userId < 1) {
            qWarning().noquote()
                << "Employee created but its numeric id was not returned; branch ownership relies on the role id.";
            return true;
        }
        QString reason;
        const qint64 serverBranch = serverBranchIdForLocal(branchId, &reason);
        // The last argument is true here and in updateEmployee, so creating and later saving an
        // employee make the same kind of assignment.
        if (serverBranch >= 1 && api.addBranchUser(business, serverBranch, userId, serverRoleWord(roleId), true))
            return true;
        // Two steps can fail. If the branch lookup failed, reason already holds its text; if the
        // lookup worked, the API's own error describes the failed assignment.
        if (serverBranch >= 1)
            reason = api.lastError();
        qWarning().noquote() << "Employee created but branch assignment failed:" << reason;
        // Returns false although the member exists. The message sends the user to the edit form
        // because updateEmployee repeats the branch assignment, while a second creation would
        // start again with createMember.
        setError(errorOut, QStringLiteral("The employee was created, but could not be assigned to the branch on the "
                                          "server: %1\nOpen the employee and press Save again after fixing this, "
                                          "otherwise they will see no stock.")
                               .arg(reason));
        return false;
    }

    // The account comes first because its uid is the key of the employee document, the membership
    // row and the user document. Each later step runs only if the one before it succeeded.
    FirebaseClient& fc = FirebaseClient::instance();
    QString uid;
    if (!fc.createEmailPasswordAccount(email, password, &uid)) {
        // Only an e-mail that is already registered lets the creation go on; other account errors
        // end it here.
        if (!fc.lastError().contains(QLatin1String("EMAIL_EXISTS"), Qt::CaseInsensitive)) {
            setError(errorOut, fc.lastError());
            return false;
        }
        // The e-mail already has an account: sign in to it only to learn its user id; the
        // current sign-in stays as it is.
        if (!fc.signInWithEmailPassword(email, password, &uid, nullptr, nullptr, nullptr, false)) {
            setError(errorOut, fc.lastError());
            return false;
        }
    }
    // One timestamp serves all the documents, so a new employee has equal created_at and
    // updated_at values everywhere.
    const QString now = nowUtc();
    const QString mail = email.trimmed().toLower();
    // The lower-cased login is also the document id in "usernames", so "Anna" and " anna " lead to
    // the same entry.
    const QString login = username.trimmed().toLower();
    const QVariantMap employee{{QStringLiteral("uid"), uid},
                               {QStringLiteral("business_id"), m_businessId},
                               {QStringLiteral("branch_id"), branchId},
                               {QStringLiteral("name"), name.trimmed()},
                               {QStringLiteral("email"), mail},
                               {QStringLiteral("username"), login},
                               {QStringLiteral("role_id"), roleId},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("created_at"), now},
                               {QStringLiteral("updated_at"), now}};
    if (!fc.createOrUpdateDocument(kEmployees, uid, employee, m_businessId)) {
        setError(errorOut, fc.lastError());
        return false;
    }
    // Five values are bound for seven columns, as is_default and status are literals in the SQL;
    // keep the list in step with the question marks. OR REPLACE lets an existing row with the same
    // unique key be overwritten instead of failing the insert.
    QSqlQuery membership = run(
        QStringLiteral("INSERT OR REPLACE INTO branch_users(business_id,branch_id,user_id,role,is_default,status,"
                       "permissions_json) VALUES(?,?,?,?,0,'Active',?)"),
        {m_businessId, branchId, uid, QStringLiteral("Branch Employee"), compactJson(defaultPermissionsForRole(roleId))});
    if (!membership.isActive()) {
        setError(errorOut, membership.lastError().text());
        return false;
    }
    // Holds the same facts as the employee document under partly different field names:
    // display_name for name and role for role_id. A change to one map usually needs its
    // counterpart in the other.
    const QVariantMap user{{QStringLiteral("uid"), uid},
                           {QStringLiteral("business_id"), m_businessId},
                           {QStringLiteral("email"), mail},
                           {QStringLiteral("display_name"), name.trimmed()},
                           {QStringLiteral("username"), login},
                           {QStringLiteral("role"), roleId},
                           {QStringLiteral("branch_id"), branchId},
                           {QStringLiteral("status"), QStringLiteral("active")},
                           {QStringLiteral("auth_provider"), QStringLiteral("password")},
                           {QStringLiteral("created_at"), now},
                           {QStringLiteral("updated_at"), now}};
    if (!fc.writeRootDocument(QStringLiteral("users"), uid, user)) {
        setError(errorOut, fc.lastError());
        return false;
    }
    // The login serves as the document id, so without a username there is no entry to write.
    if (!login.isEmpty()) {
        const QVariantMap claim{{QStringLiteral("uid"), uid},
                                {QStringLiteral("email"), mail},
                                {QStringLiteral("business_id"), m_businessId},
                                {QStringLiteral("created_at"), now}};
        if (!fc.writeRootDocument(QStringLiteral("usernames"), login, claim)) {
            setError(errorOut, fc.lastError());
            return false;
        }
    }
    return true;
}

// Two separate role checks protect this change: checkedRole judges the role being given, and
// mayChangeAccount judges the role the employee holds now. Passing one does not replace the other,
// since an admin could otherwise be demoted by someone allowed to assign a modest role.
bool RoleManager::updateEmployee(const QString& uid, const QString& name, const QString& username,
                                 const QString& roleId, const QString& status, QString* errorOut, int branchId)
{
    if (branchId <= 0)
        branchId = BranchContext::instance().branchId();
    QString error;
    if (checkedRole(*this, branchId, roleId, &error).isEmpty()) {
        setError(errorOut, error);
        return false;
    }
    // Tested ahead of the provider split, so it covers both paths and also the owner, for whom the
    // member lookup below is skipped.
    if (isSelf(*this, uid)) {
        setError(errorOut, kProtectedAccount);
        return false;
    }
    const bool severalBranches = !BranchContext::instance().isSingleBranchMode();

    if (AuthManager::instance().authProvider() == kPhpApi) {
        ApiClient& api = ApiClient::instance();
        const qint64 business = phpBusinessId();
        // The member's present role decides whether this user may touch the account at all.
        if (!isOwner()) {
            QList<QVariantMap> members;
            // Without the list the member's present role is unknown, so the update is refused
            // rather than tried.
            if (!api.listMembers(business, &members)) {
                setError(errorOut, api.lastError());
                return false;
            }
            QString currentRole;
            for (const QVariantMap& member : std::as_const(members)) {
                if (member.value(QStringLiteral("uid")).toString() == uid) {
                    currentRole = member.value(QStringLiteral("role_id")).toString();
                    break;
                }
            }
            if (!mayChangeAccount(*this, uid, currentRole)) {
                setError(errorOut, kProtectedAccount);
                return false;
            }
        }
        if (!api.updateMember(business, uid, name, username, roleId, status, nullptr)) {
            setError(errorOut, api.lastError());
            return false;
        }
        if (!severalBranches)
            return true;
        bool numeric = false;
        // The assignment call takes a number while the uid is text: "42" becomes 42, whereas "a42"
        // or "0" ends the method with success, because the member itself has been saved by then.
        const qint64 userId = uid.toLongLong(&numeric, 10);
        if (!numeric || userId <= 0)
            return true;
        QString reason;
        const qint64 serverBranch = serverBranchIdForLocal(branchId, &reason);
        // The branch the form shows is the employee's branch: the one their device opens in.
        if (serverBranch >= 1 && api.addBranchUser(business, serverBranch, userId, serverRoleWord(roleId), true))
            return true;
        if (serverBranch >= 1)
            reason = api.lastError();
        // The wording starts with "Saved" because updateMember has already succeeded; false refers
        // to the branch assignment alone.
        setError(errorOut, QStringLiteral("Saved, but the branch assignment on the server failed: %1").arg(reason));
        return false;
    }

    FirebaseClient& fc = FirebaseClient::instance();
    // The stored document is loaded and changed in place, so fields this form does not edit, such
    // as email and created_at, go back with their old values.
    QVariantMap document = fc.fetchDocument(kEmployees, uid, m_businessId);
    if (document.isEmpty()) {
        setError(errorOut, QStringLiteral("Employee not found."));
        return false;
    }
    // The owner and admins move an employee to the branch the form shows; anybody else
    // changes only the employees of their own branch.
    if (severalBranches && document.value(QStringLiteral("branch_id")).toInt() != branchId && !isAdminLike()) {
        setError(errorOut, QStringLiteral("Employee is not assigned to this branch."));
        return false;
    }
    // Has to run before role_id is overwritten below, because it needs the role as stored and not
    // the one requested.
    if (!mayChangeAccount(*this, uid, document.value(QStringLiteral("role_id")).toString())) {
        setError(errorOut, kProtectedAccount);
        return false;
    }
    document.insert(QStringLiteral("name"), name.trimmed());
    document.insert(QStringLiteral("username"), username.trimmed().toLower());
    document.insert(QStringLiteral("role_id"), roleId);
    document.insert(QStringLiteral("status"), status);
    // In single-branch mode the stored branch_id is left as it was.
    if (severalBranches)
        document.insert(QStringLiteral("branch_id"), branchId);
    document.insert(QStringLiteral("updated_at"), nowUtc());
    if (!fc.createOrUpdateDocument(kEmployees, uid, document, m_businessId)) {
        setError(errorOut, fc.lastError());
        return false;
    }
    return true;
}

// Stores a role in one of two forms. In single-branch mode it is a JSON definition written through
// writeRoleDef; with several branches it is a branch_roles row plus an outbox entry for sync,
// written in one transaction.
bool RoleManager::saveRole(const QString& roleId, const QString& name, const QVariantMap& permissions,
                           QString* errorOut, int branchId)
{
    if (!ensureLocalSchema()) {
        setError(errorOut, QStringLiteral("Could not initialize local branch role storage."));
        return false;
    }
    if (branchId <= 0)
        branchId = BranchContext::instance().branchId();
    if (!canManageBranch(branchId)) {
        setError(errorOut, kNoRoleBranch);
        return false;
    }
    const QString id = roleId.trimmed().toLower();
    const QString trimmedName = name.trimmed();

    if (BranchContext::instance().isSingleBranchMode()) {
        // The ids "owner" and "admin" are reserved in this mode, so they cannot be redefined
        // through a save.
        if (id.isEmpty() || id == QLatin1String("owner") || id == QLatin1String("admin") || trimmedName.isEmpty()) {
            setError(errorOut, QStringLiteral("Role name or identity is invalid."));
            return false;
        }
        if (!canGrantAll(permissions)) {
            setError(errorOut, kGrantAboveOwn);
            return false;
        }
        const QVariantMap definition{{QStringLiteral("name"), trimmedName},
                                     {QStringLiteral("permissions"), permissions}};
        return writeRoleDef(id, compactJson(definition));
    }

    // Ties a role id to its branch. For branch 3 the prefix is "br_3_"; the closing underscore
    // matters, as "br_30_cashier" would otherwise pass as a role of branch 3.
    const QString prefix = QStringLiteral("br_%1_").arg(branchId);
    if (id.isEmpty() || !id.startsWith(prefix) || trimmedName.isEmpty()) {
        setError(errorOut, QStringLiteral("Role ID, role name and branch ownership are required."));
        return false;
    }
    // A working copy, because what is checked, stored and queued must be the same adjusted set and
    // not the caller's map.
    QVariantMap adjusted = permissions;
    if (id == prefix + QLatin1String("branch_admin"))
        adjusted.insert(QStringLiteral("__customized"), true);
    // These two permissions are forced off in branch roles, whatever was requested. Doing so
    // before canGrantAll means that the check sees the set that will really be stored.
    adjusted.insert(QStringLiteral("business.settings"), false);
    adjusted.insert(QStringLiteral("system.settings"), false);
    if (!canGrantAll(adjusted)) {
        setError(errorOut, kGrantAboveOwn);
        return false;
    }

    // Names are unique within a branch: NOCASE makes "Cashier" and "cashier" collide. The role's
    // own id is left out, so saving it again under its present name is accepted.
    QSqlQuery duplicate = run(QStringLiteral("SELECT role_id FROM branch_roles WHERE branch_id=? AND name=? COLLATE "
                                             "NOCASE AND role_id<>? LIMIT 1"),
                              {branchId, trimmedName, id});
    if (!duplicate.isActive()) {
        setError(errorOut, duplicate.lastError().text());
        return false;
    }
    if (duplicate.next()) {
        setError(errorOut, QStringLiteral("A role with this name already exists in this branch."));
        return false;
    }
    const QString now = nowUtc();
    const QString json = compactJson(adjusted);
    // Joins the role row and its outbox entry, so that neither is kept without the other. The name
    // check above is a plain read and stays outside.
    TransactionGuard tx(DatabaseManager::instance().database());
    if (!tx.isActive()) {
        setError(errorOut, tx.error());
        return false;
    }
    // The role id decides between insert and update: a new id adds a row, a known one has its
    // branch, name, permissions and time replaced.
    QSqlQuery upsert = run(QStringLiteral("INSERT INTO branch_roles(role_id,branch_id,name,permissions_json,updated_at) "
                                          "VALUES(?,?,?,?,?) ON CONFLICT(role_id) DO UPDATE SET "
                                          "branch_id=excluded.branch_id,name=excluded.name,"
                                          "permissions_json=excluded.permissions_json,updated_at=excluded.updated_at"),
                           {id, branchId, trimmedName, json, now});
    if (!upsert.isActive()) {
        const QString text = upsert.lastError().text();
        tx.rollback();
        setError(errorOut, text);
        return false;
    }
    const QString business = FirebaseClient::instance().currentBusinessId().trimmed();
    // Without a business id there is nothing to address the sync record to, so the role is
    // committed locally with no outbox entry.
    if (!business.isEmpty()) {
        const QVariantMap payload{{QStringLiteral("id"), id},
                                  {QStringLiteral("branch_id"), branchId},
                                  {QStringLiteral("business_id"), business},
                                  {QStringLiteral("name"), trimmedName},
                                  {QStringLiteral("permissions"), adjusted},
                                  {QStringLiteral("updated_at"), now}};
        // An empty return value means that nothing was queued. The row is then rolled back, since
        // a role kept here without an entry would not be passed on to sync.
        if (SyncOutbox::queueRecord(kBranchRolesRecord, id, QStringLiteral("upsert"), business, payload, QString())
                .isEmpty()) {
            tx.rollback();
            setError(errorOut, QStringLiteral("Role saved locally but could not be queued for sync."));
            return false;
        }
    }
    if (!tx.commit()) {
        setError(errorOut, tx.error());
        return false;
    }
    return true;
}

// Deletes a role only after the employee list has been read and shows nobody using it. When that
// list cannot be obtained, the role stays.
bool RoleManager::deleteRole(const QString& roleId, QString* errorOut, int branchId)
{
    if (!ensureLocalSchema()) {
        setError(errorOut, QStringLiteral("Could not initialize local branch role storage."));
        return false;
    }
    if (branchId <= 0)
        branchId = BranchContext::instance().branchId();
    if (!canManageBranch(branchId)) {
        setError(errorOut, kNoRoleBranch);
        return false;
    }
    const QString id = roleId.trimmed().toLower();
    const AuthManager& auth = AuthManager::instance();

    // Calls employees(), after which m_lastEmployeesError tells whether the list could be read.
    // Call this first and test the error before trusting a false result, because a failed read can
    // look the same as a role nobody uses.
    const auto inUse = [&](bool sameBranchOnly) {
        for (const QVariantMap& employee : employees(true, true, branchId)) {
            if (sameBranchOnly && employee.value(QStringLiteral("branch_id")).toInt() != branchId)
                continue;
            if (employee.value(QStringLiteral("role_id")).toString() == id)
                return true;
        }
        return false;
    };

    if (BranchContext::instance().isSingleBranchMode()) {
        if (id.isEmpty() || id == QLatin1String("owner") || id == QLatin1String("admin")) {
            setError(errorOut, QStringLiteral("This system role cannot be deleted."));
            return false;
        }
        // Offline, the assignments cannot be confirmed, so the deletion is refused before the
        // employee list is requested.
        if (auth.isOfflineMode()) {
            setError(errorOut, QStringLiteral("Cannot verify role assignments while offline."));
            return false;
        }
        const bool used = inUse(false);
        // An employee list that could not be read proves nothing about who uses the role.
        if (!m_lastEmployeesError.isEmpty()) {
            setError(errorOut, QStringLiteral("Cannot verify role assignments: ") + m_lastEmployeesError);
            return false;
        }
        if (used) {
            setError(errorOut, QStringLiteral("Employees still use this role."));
            return false;
        }
        QSqlQuery q = run(QStringLiteral("DELETE FROM settings WHERE key=?"), {QLatin1String(kRoleDefPrefix) + id});
        // A statement that ran but removed no row counts as a failure too, so a role without a
        // stored definition is reported as not found.
        if (!q.isActive() || q.numRowsAffected() < 1) {
            setError(errorOut, QStringLiteral("Role definition was not found."));
            return false;
        }
        return true;
    }

    // Each branch keeps its default admin role, for example "br_3_branch_admin" for branch 3. The
    // same id of another branch does not match here, but the branch_id condition in the queries
    // below stops it.
    if (id == QStringLiteral("br_%1_branch_admin").arg(branchId)) {
        setError(errorOut, QStringLiteral("The default Branch Admin role cannot be deleted."));
        return false;
    }
    if (auth.isOfflineMode() || auth.authProvider() == kPhpApi) {
        setError(errorOut, QStringLiteral("Cannot verify role assignments with the current connection."));
        return false;
    }
    // Passing true counts only employees whose branch_id is this branch, in contrast to the
    // single-branch case above.
    const bool used = inUse(true);
    if (!m_lastEmployeesError.isEmpty()) {
        setError(errorOut, QStringLiteral("Cannot verify role assignments: ") + m_lastEmployeesError);
        return false;
    }
    if (used) {
        setError(errorOut, QStringLiteral("Employees still use this role."));
        return false;
    }
    QSqlQuery existing = run(QStringLiteral("SELECT name,permissions_json,updated_at FROM branch_roles WHERE role_id=? "
                                            "AND branch_id=?"),
                             {id, branchId});
    if (!existing.isActive() || !existing.next()) {
        setError(errorOut, QStringLiteral("Role not found in this branch."));
        return false;
    }
    // Ends the SELECT before the transaction starts, so that an open read cursor does not linger
    // on the table while the row is being deleted.
    existing.finish();
    TransactionGuard tx(DatabaseManager::instance().database());
    if (!tx.isActive()) {
        setError(errorOut, tx.error());
        return false;
    }
    QSqlQuery removal = run(QStringLiteral("DELETE FROM branch_roles WHERE role_id=? AND branch_id=?"), {id, branchId});
    // Anything but exactly one removed row is rolled back, including the case where the role
    // disappeared after the lookup above.
    if (!removal.isActive() || removal.numRowsAffected() != 1) {
        const QString text = removal.lastError().text();
        tx.rollback();
        // When the statement ran but matched nothing, the database has no error text, so a message
        // of our own takes its place.
        setError(errorOut, text.trimmed().isEmpty() ? QStringLiteral("Role not found in this branch.") : text);
        return false;
    }
    const QString business = FirebaseClient::instance().currentBusinessId().trimmed();
    if (!business.isEmpty()) {
        // A deletion needs only the ids that identify the role, so name, permissions and time are
        // left out, unlike in the saveRole payload.
        const QVariantMap payload{{QStringLiteral("id"), id},
                                  {QStringLiteral("branch_id"), branchId},
                                  {QStringLiteral("business_id"), business}};
        // If the entry cannot be queued, the rollback brings the row back, so that the role does
        // not vanish here without a deletion waiting for sync.
        if (SyncOutbox::queueRecord(kBranchRolesRecord, id, QStringLiteral("delete"), business, payload, QString())
                .isEmpty()) {
            tx.rollback();
            setError(errorOut, QStringLiteral("Role deletion could not be queued for sync."));
            return false;
        }
    }
    if (!tx.commit()) {
        setError(errorOut, tx.error());
        return false;
    }
    return true;
}
