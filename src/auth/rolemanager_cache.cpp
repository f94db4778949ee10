// The local copy of the current employee (so permissions hold offline and after a
// restart) and the schema of the branch-bound roles.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "auth/rolemanager_records.h"
#include "core/rolecatalogue.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QSqlRecord>

using namespace RoleRecords;

namespace {

// The columns both cache tables share, in table order after their key.
const QStringList& cacheColumns()
{
    // The order is a contract: writeLocalCache binds its eleven values by position in this list. A
    // new column needs a place here, a value at the same place there, and a column in both tables
    // of ensureLocalSchema, including those that already exist.
    static const QStringList columns{
        QStringLiteral("business_id"), QStringLiteral("employee_uid"), QStringLiteral("employee_name"),
        QStringLiteral("employee_email"), QStringLiteral("username"), QStringLiteral("role_id"),
        QStringLiteral("role_name"), QStringLiteral("status"), QStringLiteral("permissions_json"),
        QStringLiteral("updated_at"), QStringLiteral("branch_id")};
    return columns;
}

const QString kCacheTable = QStringLiteral("local_employee_access");
const QString kCacheUsersTable = QStringLiteral("local_employee_access_users");

// `ok` tells a failed query from a missing column. Both return false, but only the second may lead
// to an ALTER TABLE.
bool hasColumn(const QString& table, const QString& column, bool* ok)
{
    // The table name comes from the constants above, never from data.
    QSqlQuery q = run(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    *ok = q.isActive();
    while (q.next()) {
        if (q.value(1).toString() == column)
            return true;
    }
    return false;
}

// Builds the write for either cache table. With a fixed id the row is always number 1 and the
// conflict is on `id`; otherwise it is on `keyColumn`. Both forms have the same eleven question
// marks, so one list of values serves both. The key column must be unique in the table, or SQLite
// refuses the ON CONFLICT clause.
QString upsertSql(const QString& table, const QString& keyColumn, bool withFixedId)
{
    QStringList columns = cacheColumns();
    QStringList marks;
    QStringList updates;
    QStringList differs;
    for (const QString& column : columns) {
        marks << QStringLiteral("?");
        // On a conflict the key is equal already, so it needs neither an update nor a comparison.
        if (column == keyColumn)
            continue;
        updates << QStringLiteral("%1=excluded.%1").arg(column);
        // The time differs at nearly every call; comparing it would make each repeated check a
        // write. IS NOT is used because it also sees a change from or to NULL, where <> would
        // yield NULL and skip the update.
        if (column != QLatin1String("updated_at"))
            differs << QStringLiteral("%1 IS NOT excluded.%1").arg(column);
    }
    if (withFixedId) {
        // The id is a literal 1 rather than a bound value, which keeps the number of values
        // unchanged.
        columns.prepend(QStringLiteral("id"));
        marks.prepend(QStringLiteral("1"));
    }
    // The same access checked again (each minute, at each sign-in) leaves the row as it is:
    // a write of nothing new would tell the pages that the file changed. The time is then
    // that of the last change of access.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) DO UPDATE SET %5 WHERE %6")
        .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')),
             withFixedId ? QStringLiteral("id") : keyColumn, updates.join(QLatin1Char(',')),
             differs.join(QStringLiteral(" OR ")));
}

} // namespace

bool RoleManager::initialize()
{
    return ensureLocalSchema();
}

// Can be run any number of times and stops at the first failure. writeLocalCache calls it before
// each write, so a write does not depend on initialize having run.
bool RoleManager::ensureLocalSchema()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen() && !db.open())
        return false;
    if (!db.isOpen())
        return false;

    // The place after employee_uid is filled per table: with nothing for the single row, with
    // PRIMARY KEY for the per-user table, whose upsert conflicts on that column.
    const QString cacheBody = QStringLiteral(
        "business_id TEXT, employee_uid TEXT%1, employee_name TEXT, employee_email TEXT, username TEXT, "
        "role_id TEXT, role_name TEXT, status TEXT, permissions_json TEXT, updated_at TEXT, "
        "branch_id INTEGER NOT NULL DEFAULT 0");
    // The check on `id` holds the table to one row, so each write replaces the employee stored
    // before.
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS local_employee_access ("
                            "id INTEGER PRIMARY KEY CHECK(id=1), %1)")
                 .arg(cacheBody.arg(QString())))
             .isActive())
        return false;
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS local_employee_access_users (%1)")
                 .arg(cacheBody.arg(QStringLiteral(" PRIMARY KEY"))))
             .isActive())
        return false;
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so one made without branch_id
    // gets the column here. The default of 0 gives its old rows a valid value: bound to no branch.
    for (const QString& table : {kCacheTable, kCacheUsersTable}) {
        bool ok = false;
        const bool present = hasColumn(table, QStringLiteral("branch_id"), &ok);
        if (!ok)
            return false;
        if (!present
            && !run(QStringLiteral("ALTER TABLE %1 ADD COLUMN branch_id INTEGER NOT NULL DEFAULT 0").arg(table))
                    .isActive())
            return false;
    }
    // A role id is unique across all branches, a name only within its branch and without regard to
    // case: "Cashier" and "cashier" cannot both exist in branch 2, but branch 3 may have its own.
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_roles (role_id TEXT PRIMARY KEY, "
                            "branch_id INTEGER NOT NULL, name TEXT NOT NULL, permissions_json TEXT NOT NULL, "
                            "updated_at TEXT NOT NULL, UNIQUE(branch_id, name COLLATE NOCASE))"))
             .isActive())
        return false;
    return run(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_branch_roles_branch ON branch_roles(branch_id)"))
        .isActive();
}

// Stores the employee and role under the current m_businessId, which must be set by then, since
// cachedRow finds nothing for an empty one. The result speaks for the single row only.
bool RoleManager::writeLocalCache(const QVariantMap& employee, const QVariantMap& role)
{
    if (!ensureLocalSchema())
        return false;
    const QString uid = employee.value(QStringLiteral("uid")).toString();
    // The order follows cacheColumns(). The role's id and name come from `role`, not from the
    // employee's own role fields, so the row agrees with the map stored beside them.
    const auto values = [&] {
        return QVariantList{m_businessId,
                            uid,
                            employee.value(QStringLiteral("name")).toString(),
                            employee.value(QStringLiteral("email")).toString(),
                            employee.value(QStringLiteral("username")).toString(),
                            role.value(QStringLiteral("id")).toString(),
                            role.value(QStringLiteral("name")).toString(),
                            statusOf(employee),
                            compactJson(role.value(QStringLiteral("permissions")).toMap()),
                            nowUtc(),
                            employee.value(QStringLiteral("branch_id")).toInt()};
    };
    if (!run(upsertSql(kCacheTable, QString(), true), values()).isActive())
        return false;
    // The per-user copy lets several employees of one device each find their own access;
    // the single row above is what counts if this one cannot be written.
    if (!uid.isEmpty())
        run(upsertSql(kCacheUsersTable, QStringLiteral("employee_uid"), false), values());
    return true;
}

namespace {

// The cached row of the signed-in user in the given business: their own per-user row,
// else the single row when it is theirs. Never somebody else's row, and never a row of
// another business or of no business.
QVariantMap cachedRow(const QString& businessId)
{
    const QString uid = AuthManager::instance().firebaseUid();
    // Without a signed-in user or a business there is nothing to match a row against, so an
    // offline start in that state gets no access from the cache.
    if (uid.isEmpty() || businessId.isEmpty())
        return {};
    const QString columns = cacheColumns().join(QLatin1Char(','));
    // The per-user table has one row per user, not per business. Someone stored for business A and
    // then for B has only the B row, and a lookup for A finds nothing here.
    const QString byUser = QStringLiteral("SELECT %1 FROM local_employee_access_users "
                                          "WHERE employee_uid=? AND business_id=?")
                               .arg(columns);
    const QString single = QStringLiteral("SELECT %1 FROM local_employee_access "
                                          "WHERE id=1 AND employee_uid=? AND business_id=?")
                               .arg(columns);
    // A query that fails counts as no row, so the single row still gets its chance when the
    // per-user table cannot be read.
    for (const QString& sql : {byUser, single}) {
        QSqlQuery q = run(sql, {uid, businessId});
        if (q.isActive() && q.next()) {
            QVariantMap row;
            const QSqlRecord record = q.record();
            // The row is keyed by column name, so the readers below do not depend on the order of
            // the columns.
            for (int i = 0; i < record.count(); ++i)
                row.insert(record.fieldName(i), q.value(i));
            return row;
        }
    }
    return {};
}

// Turns column names into the keys that cacheCurrentEmployee and writeLocalCache read, such as
// employee_uid into uid. No row gives an empty map, so callers can test isEmpty() instead of
// meeting a map of blank values.
QVariantMap employeeOfRow(const QVariantMap& row)
{
    if (row.isEmpty())
        return {};
    return {{QStringLiteral("business_id"), row.value(QStringLiteral("business_id"))},
            {QStringLiteral("uid"), row.value(QStringLiteral("employee_uid"))},
            {QStringLiteral("name"), row.value(QStringLiteral("employee_name"))},
            {QStringLiteral("email"), row.value(QStringLiteral("employee_email"))},
            {QStringLiteral("username"), row.value(QStringLiteral("username"))},
            {QStringLiteral("role_id"), row.value(QStringLiteral("role_id"))},
            {QStringLiteral("role_name"), row.value(QStringLiteral("role_name"))},
            {QStringLiteral("status"), row.value(QStringLiteral("status"))},
            {QStringLiteral("branch_id"), row.value(QStringLiteral("branch_id"))}};
}

QVariantMap roleOfRow(const QVariantMap& row)
{
    if (row.isEmpty())
        return {};
    QVariantMap role{{QStringLiteral("id"), row.value(QStringLiteral("role_id"))},
                     {QStringLiteral("name"), row.value(QStringLiteral("role_name"))}};
    bool isObject = false;
    const QVariantMap permissions =
        parseJsonObject(row.value(QStringLiteral("permissions_json")).toString(), &isObject);
    // Text that is not a JSON object leaves the key out altogether, so an unreadable map is not
    // mistaken for a stored empty one.
    if (isObject)
        role.insert(QStringLiteral("permissions"), permissions);
    return role;
}

} // namespace

// This and cachedRole each query the tables anew. loadFromLocalCache reads the row once instead,
// so that employee and role come from the same row.
QVariantMap RoleManager::cachedEmployee() const
{
    return employeeOfRow(cachedRow(m_businessId));
}

QVariantMap RoleManager::cachedRole() const
{
    return roleOfRow(cachedRow(m_businessId));
}

// An empty result means no such row or a failed query. A found row always has `name`, even when
// blank, and has `permissions` only when the text holds a JSON object.
QVariantMap RoleManager::branchRoleDefinition(int branchId, const QString& roleId) const
{
    QSqlQuery q = run(QStringLiteral("SELECT name, permissions_json FROM branch_roles WHERE branch_id=? AND role_id=?"),
                      {branchId, roleId});
    if (!q.isActive() || !q.next())
        return {};
    QVariantMap definition{{QStringLiteral("name"), q.value(0).toString()}};
    bool isObject = false;
    const QVariantMap permissions = parseJsonObject(q.value(1).toString(), &isObject);
    if (isObject)
        definition.insert(QStringLiteral("permissions"), permissions);
    return definition;
}

// Works on top of what the caller has set: m_roleId, m_roleBranchId and m_permissions must be in
// place before the call. A local map replaces the given one whole, key by key merging does not
// happen, and the built-in defaults come last.
void RoleManager::resolvePermissions()
{
    const BranchContext& ctx = BranchContext::instance();
    if (!ctx.isSingleBranchMode() && m_roleBranchId > 0) {
        const QVariantMap row = branchRoleDefinition(m_roleBranchId, m_roleId);
        // A pulled row without a map (or with an empty one) says nothing about the rights:
        // it never takes away what the role was given.
        const QVariantMap permissions = sanitizedPermissions(row.value(QStringLiteral("permissions")));
        if (!permissions.isEmpty())
            m_permissions = permissions;
        // A branch row's name is taken even when the row has no usable map; the role definition
        // below gives its name only together with one.
        if (!row.value(QStringLiteral("name")).toString().isEmpty())
            m_roleName = row.value(QStringLiteral("name")).toString();
    } else if (!isAdminLike()) {
        // Reached with a single branch or a role bound to none. The owner and admins are left out
        // because hasPermission does not consult their map.
        const QVariantMap definition = readRoleDef(m_roleId);
        const QVariantMap permissions = sanitizedPermissions(definition.value(QStringLiteral("permissions")));
        if (!permissions.isEmpty()) {
            m_permissions = permissions;
            if (!definition.value(QStringLiteral("name")).toString().isEmpty())
                m_roleName = definition.value(QStringLiteral("name")).toString();
        }
    }
    // Only these ids fall back to the built-in defaults when nothing supplied a map.
    static const QStringList builtInRoles{
        QStringLiteral("owner"),      QStringLiteral("admin"),      QStringLiteral("sales_manager"),
        QStringLiteral("purchase_manager"), QStringLiteral("accountant"), QStringLiteral("hr_manager"),
        QStringLiteral("technician"), QStringLiteral("viewer"),     QStringLiteral("employee")};
    // A role id outside the list, say "night_shift", keeps its empty map when no record supplied
    // one, rather than getting rights nobody gave it.
    if (m_permissions.isEmpty() && builtInRoles.contains(m_roleId))
        m_permissions = defaultPermissionsForRole(m_roleId);
}

// Makes the employee current and stores the result. The fields are set even when the write fails;
// the return value reports only the write. accessChanged is left to the caller.
bool RoleManager::cacheCurrentEmployee(const QVariantMap& employee, const QVariantMap& role)
{
    // The branch, the role id and the given map must all be set before resolvePermissions, which
    // picks its source by the first two and starts from the third.
    m_roleBranchId = employee.value(QStringLiteral("branch_id")).toInt();
    m_employeeUid = employee.value(QStringLiteral("uid")).toString();
    m_employeeName = employee.value(QStringLiteral("name")).toString();
    m_employeeEmail = employee.value(QStringLiteral("email")).toString();
    m_employeeUsername = employee.value(QStringLiteral("username")).toString();
    m_roleId = role.value(QStringLiteral("id")).toString();
    m_roleName = role.value(QStringLiteral("name")).toString();
    m_status = statusOf(employee);
    m_permissions = sanitizedPermissions(role.value(QStringLiteral("permissions")));
    // onSessionChanged compares this with the signed-in user to decide whether the employee still
    // applies.
    m_sessionUid = AuthManager::instance().firebaseUid();
    resolvePermissions();
    // A role kept without a name of its own (an older cache held the id there) is shown by
    // the name a person knows it by.
    if (m_roleName.trimmed().isEmpty() || m_roleName == m_roleId)
        m_roleName = RoleCatalogue::displayName(m_roleId);
    publishRole();

    QVariantMap stored = role;
    // The map is stored as resolved, so an offline start gets the same rights. The name is stored
    // as it was given; a display name chosen above is worked out again at each load.
    stored.insert(QStringLiteral("permissions"), m_permissions);
    return writeLocalCache(employee, stored);
}

// Each refusal returns before a field is touched, so a false result leaves the current employee as
// it was and emits nothing.
bool RoleManager::loadFromLocalCache()
{
    const QVariantMap row = cachedRow(m_businessId);
    const QVariantMap employee = employeeOfRow(row);
    if (employee.isEmpty())
        return false;
    // The lookup already holds the row to this business; a row of no business is refused
    // here as well, since nobody can tell whose business it was.
    const QString business = employee.value(QStringLiteral("business_id")).toString();
    if (business.isEmpty() || business != m_businessId)
        return false;
    // A status written by markCachedStatus stops the load here, which keeps a disabled employee
    // out while offline.
    if (!isActiveStatus(statusOf(employee)))
        return false;

    QVariantMap role = roleOfRow(row);
    const QString roleId = employee.value(QStringLiteral("role_id")).toString();
    if (role.isEmpty() && !roleId.isEmpty()) {
        const QString name = employee.contains(QStringLiteral("role_name"))
                                 ? employee.value(QStringLiteral("role_name")).toString()
                                 : RoleCatalogue::displayName(roleId);
        role = {{QStringLiteral("id"), roleId},
                {QStringLiteral("name"), name},
                {QStringLiteral("permissions"), defaultPermissionsForRole(roleId)}};
    }
    if (role.isEmpty())
        return false;
    // The result is not needed: the access holds in memory even if writing the row back fails.
    cacheCurrentEmployee(employee, role);
    emit accessChanged();
    return true;
}

void RoleManager::refreshPermissionsFromLocal()
{
    // With no employee there is nothing to recompute, and for the owner and admins the map decides
    // nothing.
    if (m_roleId.isEmpty() || isAdminLike())
        return;
    QVariantMap definition;
    // The same choice of source as in resolvePermissions; the two must stay alike, or a pulled
    // change would give other rights than the next load.
    if (!BranchContext::instance().isSingleBranchMode() && m_roleBranchId > 0)
        definition = branchRoleDefinition(m_roleBranchId, m_roleId);
    else
        definition = readRoleDef(m_roleId);

    const QVariantMap permissions = sanitizedPermissions(definition.value(QStringLiteral("permissions")));
    // A definition without a usable map says nothing about the rights, so the present ones stay,
    // and a new name alone is not taken over either.
    if (permissions.isEmpty())
        return;
    const QString name = definition.value(QStringLiteral("name")).toString();
    // With the same map and name there is no write and no signal, so a sync pull that brings
    // nothing new does not set off another access check.
    if (permissions == m_permissions && name == m_roleName)
        return;
    m_permissions = permissions;
    if (!name.isEmpty())
        m_roleName = name;

    // The write replaces all the columns, so the whole employee is rebuilt from the fields; a key
    // left out here would blank its column in the cache.
    const QVariantMap employee{{QStringLiteral("uid"), m_employeeUid},
                               {QStringLiteral("name"), m_employeeName},
                               {QStringLiteral("email"), m_employeeEmail},
                               {QStringLiteral("username"), m_employeeUsername},
                               {QStringLiteral("status"), m_status.isEmpty() ? QStringLiteral("active") : m_status},
                               {QStringLiteral("branch_id"), m_roleBranchId}};
    const QVariantMap role{{QStringLiteral("id"), m_roleId},
                           {QStringLiteral("name"), m_roleName},
                           {QStringLiteral("permissions"), m_permissions}};
    // The new rights apply in this session whether or not the row could be written. The role id
    // has not changed, so it need not be published again.
    writeLocalCache(employee, role);
    emit accessChanged();
}

// Changes stored rows only, not the employee in memory, and adds none where there is none. Rows of
// other users, or of the same user in another business, do not match.
void RoleManager::markCachedStatus(const QString& employeeUid, const QString& status)
{
    if (employeeUid.isEmpty() || m_businessId.isEmpty())
        return;
    // A refusal that came without a status is stored as "inactive", so the row itself says that
    // access ended.
    const QString refused = status.isEmpty() ? QStringLiteral("inactive") : status;
    // Both tables need the mark, because cachedRow falls back to the single row when the per-user
    // one is missing.
    for (const QString& table : {kCacheTable, kCacheUsersTable})
        run(QStringLiteral("UPDATE %1 SET status=?, updated_at=? WHERE employee_uid=? AND business_id=?").arg(table),
            {refused, nowUtc(), employeeUid, m_businessId});
}
