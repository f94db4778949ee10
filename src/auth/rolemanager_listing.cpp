// The roles employees can be given and the employees of the business, assembled on every
// call from the built-in roles, the local role rows and the cloud.

#include "auth/authmanager.h"
#include "auth/authshared.h"
#include "auth/rolemanager.h"
#include "auth/rolemanager_records.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QDebug>
#include <QMap>
#include <QSet>

using namespace RoleRecords;

namespace {

using AuthShared::kPhpApi;
// Base name without a branch. roles() turns it into a branch's own id, so branch 3 gets
// "br_3_branch_admin". It is kept out of kAssignableRoles because its record is built separately,
// with an is_system mark.
const QString kBranchAdminBase = QStringLiteral("branch_admin");

// The assignable built-in roles, in listing order; owner and admin are never handed out here.
const char* const kAssignableRoles[] = {"sales_manager", "purchase_manager", "accountant", "hr_manager",
                                        "technician",    "viewer",           "employee",   "manager",
                                        "waiter",        "cashier",          "kitchen"};

QStringList assignableRoleIds()
{
    QStringList ids;
    for (const char* id : kAssignableRoles)
        ids << QLatin1String(id);
    return ids;
}

// Role definition rows. The prefix's underscores are escaped so that only keys that really
// begin with "role_def_" are taken.
QSqlQuery roleDefinitionRows()
{
    return run(QStringLiteral("SELECT key,value FROM settings WHERE key LIKE 'role\\_def\\_%' ESCAPE '\\'"));
}

// Overlays a stored definition on a record. An empty name or empty permissions leaves the record's
// own value in place, so a definition that only renames a role keeps the default permissions.
void applyDefinition(QVariantMap& record, const QVariantMap& definition)
{
    if (!definition.value(QStringLiteral("name")).toString().isEmpty())
        record.insert(QStringLiteral("name"), definition.value(QStringLiteral("name")));
    if (!definition.value(QStringLiteral("permissions")).toMap().isEmpty())
        record.insert(QStringLiteral("permissions"), definition.value(QStringLiteral("permissions")));
}

// All three conditions must hold before the document store is asked for roles. With the kPhpApi
// provider the listing rests on the built-in roles and the local rows alone.
bool cloudRolesReadable(bool online)
{
    const AuthManager& auth = AuthManager::instance();
    return online && !auth.isOfflineMode() && auth.authProvider() != kPhpApi;
}

// The order of the result comes from the keys, not from the order of insertion: "sales_manager"
// goes in first, yet "accountant" is listed before it.
QList<QVariantMap> sortedById(const QMap<QString, QVariantMap>& records)
{
    // QMap orders its keys by QString's operator<, the ordinal UTF-16 comparison.
    return records.values();
}

} // namespace

// Builds the list in layers, from the weakest source to the strongest: built-in defaults, local
// definitions, local branch rows, cloud documents. Each layer inserts under the role id and
// QMap::insert replaces the earlier record, so moving a layer changes which source wins. Besides
// returning the list, a call may set m_businessId and write to the local branch_roles table.
QList<QVariantMap> RoleManager::roles(bool online, int branchId)
{
    const BranchContext& ctx = BranchContext::instance();
    QMap<QString, QVariantMap> records;
    const QStringList builtIns = assignableRoleIds();

    // With a single branch the ids stay bare ("cashier"), the records built here carry no
    // branch_id, and the branchId argument is ignored.
    if (ctx.isSingleBranchMode()) {
        m_businessId = AuthManager::instance().businessId();
        for (const QString& id : builtIns) {
            QVariantMap record{{QStringLiteral("id"), id},
                               {QStringLiteral("name"), builtInRoleName(id)},
                               {QStringLiteral("permissions"), defaultPermissionsForRole(id)}};
            const QVariantMap definition = readRoleDef(id);
            if (!definition.isEmpty())
                applyDefinition(record, definition);
            records.insert(id, record);
        }
        QSqlQuery q = roleDefinitionRows();
        // A query that failed is not active, so the loop is skipped and the roles gathered so far
        // still stand.
        while (q.isActive() && q.next()) {
            // Nine is the length of "role_def_", so the key "role_def_driver" gives the id
            // "driver".
            const QString id = q.value(0).toString().mid(9);
            bool isObject = false;
            const QVariantMap definition = parseJsonObject(q.value(1).toString(), &isObject);
            // A key that is nothing but the prefix leaves no id, and a value that is not a JSON
            // object defines no role.
            if (id.isEmpty() || !isObject)
                continue;
            // The test here is whether a field is present, not whether it is filled: the id stands
            // in for a missing name, and the default permissions for missing permissions.
            records.insert(id, {{QStringLiteral("id"), id},
                                {QStringLiteral("name"), definition.contains(QStringLiteral("name"))
                                                             ? definition.value(QStringLiteral("name"))
                                                             : QVariant(id)},
                                {QStringLiteral("permissions"), definition.contains(QStringLiteral("permissions"))
                                                                    ? definition.value(QStringLiteral("permissions"))
                                                                    : QVariant(defaultPermissionsForRole(id))}});
        }
        if (cloudRolesReadable(online)) {
            const QList<QVariantMap> documents =
                FirebaseClient::instance().fetchCollection(QStringLiteral("roles"), m_businessId, 100);
            for (const QVariantMap& document : documents) {
                const QString id = document.value(QStringLiteral("id")).toString();
                // Owner and admin documents may be stored among the roles, as
                // ensureBusinessDefaults() writes the built-in ones there, but they must not
                // become assignable.
                if (id.isEmpty() || id == QLatin1String("owner") || id == QLatin1String("admin"))
                    continue;
                // The document takes the place of the local record as a whole; no fields are
                // merged from the earlier layers.
                records.insert(id, document);
            }
        }
        return sortedById(records);
    }

    // Zero or a negative number asks for the current branch. The checks that follow need the
    // resolved number, so this has to come first.
    if (branchId < 1)
        branchId = ctx.branchId();
    // The tests run left to right, so the local schema is touched only once the branch is known to
    // be valid and accessible. The branch_roles statements further down depend on it. In the
    // all-branches view the answer is empty even if the caller named a branch.
    if (ctx.isAllBranches() || branchId < 1 || !ctx.canAccessBranch(branchId) || !ensureLocalSchema())
        return {};
    m_businessId = AuthManager::instance().businessId();

    // Puts the branch into a role id: for branch 3, "cashier" becomes "br_3_cashier". An empty
    // base gives just the prefix "br_3_", which the cloud step uses as a filter.
    const auto scoped = [branchId](const QString& base) { return QStringLiteral("br_%1_%2").arg(branchId).arg(base); };
    const QString adminId = scoped(kBranchAdminBase);
    for (const QString& id : builtIns) {
        records.insert(scoped(id), {{QStringLiteral("id"), scoped(id)},
                                    {QStringLiteral("name"), builtInRoleName(id)},
                                    {QStringLiteral("branch_id"), branchId},
                                    {QStringLiteral("permissions"), defaultPermissionsForRole(scoped(id))}});
    }
    records.insert(adminId, {{QStringLiteral("id"), adminId},
                             {QStringLiteral("name"), QStringLiteral("Branch Admin")},
                             {QStringLiteral("branch_id"), branchId},
                             {QStringLiteral("permissions"), defaultPermissionsForRole(adminId)},
                             {QStringLiteral("is_system"), true}});

    // Roles defined while the business had one branch stay the roles of its main branch.
    if (branchId == DatabaseManager::instance().mainBranchId()) {
        // Built-in roles get their definition laid over the scoped record, so branch_id survives
        // and empty fields fall back to the defaults. records.value() returns a copy, which is why
        // the changed record is inserted again.
        for (const QString& id : builtIns) {
            const QVariantMap definition = readRoleDef(id);
            if (definition.isEmpty())
                continue;
            QVariantMap record = records.value(scoped(id));
            applyDefinition(record, definition);
            records.insert(scoped(id), record);
        }
        QSqlQuery q = roleDefinitionRows();
        while (q.isActive() && q.next()) {
            const QString id = q.value(0).toString().mid(9);
            // What remains are the custom roles. Built-in ids were handled just above, ids
            // starting with "br_" already name a branch and would be scoped twice, and skipping
            // the branch admin's base name keeps a definition from replacing that record.
            if (id.isEmpty() || builtIns.contains(id) || id.startsWith(QLatin1String("br_")) || isGlobalRoleId(id)
                || id == kBranchAdminBase)
                continue;
            bool isObject = false;
            const QVariantMap definition = parseJsonObject(q.value(1).toString(), &isObject);
            if (!isObject)
                continue;
            const QString id2 = scoped(id);
            records.insert(id2, {{QStringLiteral("id"), id2},
                                 {QStringLiteral("name"), definition.contains(QStringLiteral("name"))
                                                              ? definition.value(QStringLiteral("name"))
                                                              : QVariant(id)},
                                 {QStringLiteral("branch_id"), branchId},
                                 {QStringLiteral("permissions"),
                                  definition.contains(QStringLiteral("permissions"))
                                      ? definition.value(QStringLiteral("permissions"))
                                      : QVariant(defaultPermissionsForRole(id2))}});
        }
    }

    // The "__customized" entry inside the permissions tells whether a branch admin's stored
    // permissions count. Without it the stored set is ignored and the current defaults apply, both
    // for local rows and for cloud documents.
    const auto customized = [](const QVariantMap& permissions) {
        return grantValue(permissions.value(QStringLiteral("__customized")));
    };
    QSqlQuery rows = run(QStringLiteral("SELECT role_id,name,permissions_json,updated_at FROM branch_roles WHERE branch_id=?"),
                         {branchId});
    while (rows.isActive() && rows.next()) {
        const QString id = rows.value(0).toString();
        QVariantMap permissions = parseJsonObject(rows.value(2).toString());
        if (id == adminId && !customized(permissions))
            permissions = defaultPermissionsForRole(adminId);
        QVariantMap record{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), rows.value(1).toString()},
                           {QStringLiteral("branch_id"), branchId},
                           {QStringLiteral("permissions"), permissions},
                           {QStringLiteral("updated_at"), rows.value(3).toString()}};
        // The record was built afresh and is about to replace the one made above, so the mark has
        // to be set again or it would be lost.
        if (id == adminId)
            record.insert(QStringLiteral("is_system"), true);
        records.insert(id, record);
    }

    if (cloudRolesReadable(online)) {
        const QList<QVariantMap> documents =
            FirebaseClient::instance().fetchCollection(QStringLiteral("branch_roles"), m_businessId, 100);
        // The closing underscore matters: "br_1_" does not match "br_12_cashier", whereas "br_1"
        // would.
        const QString prefix = scoped(QString());
        for (const QVariantMap& document : documents) {
            // The fetch covers the whole business, so the branch is picked out here. A document
            // without a branch_id reads as 0 and is dropped, since branchId is at least 1 by now.
            if (document.value(QStringLiteral("branch_id")).toInt() != branchId)
                continue;
            const QString id = document.value(QStringLiteral("id")).toString().trimmed();
            if (id.isEmpty() || !id.startsWith(prefix))
                continue;
            QVariantMap permissions = document.value(QStringLiteral("permissions")).toMap();
            if (id == adminId && !customized(permissions))
                permissions = defaultPermissionsForRole(adminId);
            // The current time is a fallback for the local row only; the returned record gets no
            // updated_at that its document lacks.
            const QString updated = document.contains(QStringLiteral("updated_at"))
                                        ? document.value(QStringLiteral("updated_at")).toString()
                                        : nowUtc();
            // Only refreshes the local copy of what the cloud already holds; never queued.
            run(QStringLiteral("INSERT INTO branch_roles(role_id,branch_id,name,permissions_json,updated_at) "
                               "VALUES(?,?,?,?,?) ON CONFLICT(role_id) DO UPDATE SET branch_id=excluded.branch_id,"
                               "name=excluded.name,permissions_json=excluded.permissions_json,"
                               "updated_at=excluded.updated_at"),
                {id, branchId, document.value(QStringLiteral("name")).toString(), compactJson(permissions), updated});
            // Starting from the document keeps its other fields for the caller; only the id,
            // branch and permissions are set to the values worked out above.
            QVariantMap record = document;
            // Listed under its trimmed id, and carrying that id, so that callers find it again.
            record.insert(QStringLiteral("id"), id);
            record.insert(QStringLiteral("branch_id"), branchId);
            record.insert(QStringLiteral("permissions"), permissions);
            records.insert(id, record);
        }
    }
    return sortedById(records);
}

namespace {

// Keeps the members of one branch: by their own branch field, the branch their role carries,
// the server's branch assignments, and otherwise the main branch.
QList<QVariantMap> membersOfBranch(const QList<QVariantMap>& list, qint64 businessNumber, int branchId, bool asked)
{
    ApiClient& api = ApiClient::instance();
    DatabaseManager& db = DatabaseManager::instance();
    const int mainId = db.mainBranchId();
    // Members are matched to these sets by numeric id. When the server was not asked, both stay
    // empty and a member with no branch of their own counts towards the main branch.
    QSet<qint64> assignedHere;
    QSet<qint64> assignedElsewhere;
    if (asked) {
        QList<QVariantMap> users;
        if (api.listBranchUsers(businessNumber, branchId, &users)) {
            for (const QVariantMap& user : std::as_const(users)) {
                const qint64 id = phpMemberNumericId(user);
                if (id > 0)
                    assignedHere.insert(id);
            }
        }
        // Only the main branch takes in members without an assignment, so only there is it
        // necessary to know who belongs elsewhere. Other branches are spared one request per
        // branch.
        if (branchId == mainId) {
            for (const QVariantMap& branch : db.getBranches(true)) {
                const int other = branch.value(QStringLiteral("id")).toInt();
                if (other <= 0 || other == branchId)
                    continue;
                QList<QVariantMap> otherUsers;
                if (!api.listBranchUsers(businessNumber, other, &otherUsers))
                    continue;
                for (const QVariantMap& user : std::as_const(otherUsers)) {
                    const qint64 id = phpMemberNumericId(user);
                    if (id > 0)
                        assignedElsewhere.insert(id);
                }
            }
        }
    }
    QList<QVariantMap> kept;
    for (QVariantMap record : list) {
        // Holders of a global role belong to every branch, so they are kept before any branch is
        // worked out and their record stays unchanged.
        if (isGlobalRoleId(record.value(QStringLiteral("role_id")).toString())) {
            kept << record;
            continue;
        }
        const qint64 numeric = phpMemberNumericId(record);
        // Each source is tried only while no branch is found. With no branch_id and the role
        // "br_3_cashier", owning becomes 3, and the member is left out of branch 2 whatever the
        // server's assignments say.
        int owning = record.value(QStringLiteral("branch_id")).toInt();
        if (owning < 1)
            owning = branchFromRoleId(record.value(QStringLiteral("role_id")).toString());
        if (owning < 1 && numeric > 0 && assignedHere.contains(numeric))
            owning = branchId;
        // A member assigned elsewhere keeps an owning value below 1, matches no branch and drops
        // out of the main branch's list.
        if (owning < 1 && (numeric <= 0 || !assignedElsewhere.contains(numeric)))
            owning = mainId;
        if (owning == branchId) {
            record.insert(QStringLiteral("branch_id"), branchId);
            kept << record;
        }
    }
    return kept;
}

} // namespace

QList<QVariantMap> RoleManager::employees(bool online, bool forceRefresh, int branchId)
{
    const BranchContext& ctx = BranchContext::instance();
    const bool severalBranches = !ctx.isSingleBranchMode();
    // As in roles(), a number below 1 means the current branch; with a single branch the argument
    // has no effect.
    if (severalBranches && branchId < 1)
        branchId = ctx.branchId();
    if (severalBranches && (branchId < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId)))
        return {};

    const AuthManager& auth = AuthManager::instance();
    if (auth.authProvider() == kPhpApi) {
        m_lastEmployeesError.clear();
        m_businessId = auth.businessId();
        const qint64 businessNumber = phpBusinessId();
        if (businessNumber <= 0) {
            m_lastEmployeesError = QStringLiteral("Invalid business ID.");
            return {};
        }
        ApiClient& api = ApiClient::instance();
        // forceRefresh lifts only the offline mode here; online, a login and an admin-like role
        // are still required. The flag is passed on to membersOfBranch(), so no assignments are
        // requested when the members were not.
        const bool asked = online && api.isLoggedIn() && isAdminLike() && (!auth.isOfflineMode() || forceRefresh);
        QList<QVariantMap> list;
        if (asked) {
            // A failed read does not end the call: the message is kept for the caller, and the
            // signed-in user can still be listed below.
            if (!api.listMembers(businessNumber, &list)) {
                m_lastEmployeesError = api.lastError();
                qWarning().noquote() << "Could not load employees from the cloud:" << m_lastEmployeesError;
                list.clear();
            }
        } else if (auth.isOfflineMode()) {
            m_lastEmployeesError = QStringLiteral("You are offline.");
        } else if (!api.isLoggedIn()) {
            m_lastEmployeesError = QStringLiteral("Not signed in to the cloud server. Sign in again to refresh.");
        }
        const QString uid = auth.firebaseUid();
        bool listed = false;
        for (const QVariantMap& member : std::as_const(list)) {
            if (member.value(QStringLiteral("uid")).toString() == uid) {
                listed = true;
                break;
            }
        }
        // Adds the signed-in user when the list lacks them, so an owner sees at least their own
        // entry while offline. This has to precede the branch filter, which then places the entry
        // by its role_id because it carries no branch_id.
        if (!listed && !uid.isEmpty() && (isOwner() || !m_employeeUid.isEmpty())) {
            list.prepend({{QStringLiteral("uid"), uid},
                          {QStringLiteral("name"), auth.displayName()},
                          {QStringLiteral("email"), auth.email()},
                          {QStringLiteral("username"), auth.username()},
                          {QStringLiteral("role_id"), m_roleId.isEmpty() ? QStringLiteral("owner") : m_roleId},
                          {QStringLiteral("status"), QStringLiteral("active")}});
        }
        if (severalBranches)
            list = membersOfBranch(list, businessNumber, branchId, asked);
        return list;
    }

    m_lastEmployeesError.clear();
    // Unlike the branch above, forceRefresh here overrides both a false online and the offline
    // mode.
    if ((!online || auth.isOfflineMode()) && !forceRefresh) {
        m_lastEmployeesError = QStringLiteral("You are offline. Press Refresh to retry loading employees.");
        return {};
    }
    FirebaseClient& fc = FirebaseClient::instance();
    // This path does not set m_businessId; it relies on the value left by an earlier call such as
    // loadCurrentEmployee().
    QList<QVariantMap> list = fc.fetchCollection(QStringLiteral("employees"), m_businessId, 100);
    // An empty list alone is a valid answer; only together with an error text does it count as a
    // failed read.
    if (list.isEmpty() && !fc.lastError().isEmpty()) {
        m_lastEmployeesError = fc.lastError();
        return {};
    }
    if (severalBranches) {
        QList<QVariantMap> kept;
        for (const QVariantMap& record : std::as_const(list)) {
            // Only the record's own branch_id counts here, with no fallback to the role id or the
            // main branch.
            if (record.value(QStringLiteral("branch_id")).toInt() == branchId)
                kept << record;
        }
        list = kept;
    }
    return list;
}

// Finds a uid and a name for the owner, first among the listed employees and then from the
// signed-in user's own fields. An empty map means neither gave a usable owner.
QVariantMap RoleManager::ownerAsTechnician()
{
    // Branch 0 resolves to the current branch. In the all-branches view the list is empty, and the
    // signed-in owner below is the remaining source.
    const QList<QVariantMap> list = employees(true, false, 0);
    for (const QVariantMap& record : list) {
        if (record.value(QStringLiteral("role_id")).toString().trimmed().compare(QLatin1String("owner"),
                                                                                 Qt::CaseInsensitive)
            != 0)
            continue;
        if (!isActiveStatus(statusOf(record)))
            continue;
        const QString uid = record.value(QStringLiteral("uid")).toString().trimmed();
        QString name = record.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            name = record.value(QStringLiteral("email")).toString().trimmed();
        // An owner record lacking a uid, or both name and email, is passed over and the search
        // goes on.
        if (!uid.isEmpty() && !name.isEmpty())
            return {{QStringLiteral("uid"), uid}, {QStringLiteral("name"), name}};
    }
    // Here the name cannot end up empty: the employee name, the session's display name and finally
    // "Owner" are tried in turn.
    if (isOwner() && !m_employeeUid.isEmpty()) {
        QString name = m_employeeName.trimmed();
        if (name.isEmpty())
            name = AuthManager::instance().displayName();
        if (name.isEmpty())
            name = QStringLiteral("Owner");
        return {{QStringLiteral("uid"), m_employeeUid}, {QStringLiteral("name"), name}};
    }
    return {};
}
