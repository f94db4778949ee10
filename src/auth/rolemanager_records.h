#pragma once

// Helpers shared by the role manager's source files: timestamps, role id rules, the
// role definitions kept in `settings`, numeric ids of the business API and the reading
// of permission maps. Not for use outside src/auth/rolemanager*.

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace RoleRecords {

// Settings key prefix of a locally edited role definition ("role_def_cashier").
inline constexpr char kRoleDefPrefix[] = "role_def_";

// The document store's collection of employee records.
inline const QString kEmployees = QStringLiteral("employees");

// Current UTC time as yyyy-MM-ddTHH:mm:ssZ.
QString nowUtc();
// "owner" or "admin", trimmed and in any letter case.
bool isGlobalRoleId(const QString& roleId);
// The branch carried by "br_<branch>_<base>", else 0.
int branchFromRoleId(const QString& roleId);
// Document id of a role in "roles" and "branch_roles": trimmed, lower-cased.
QString roleDocId(const QString& roleId);

// The definition object stored under "role_def_" + roleId (id used unchanged), or empty.
QVariantMap readRoleDef(const QString& roleId);
bool writeRoleDef(const QString& roleId, const QString& json);

// An employee record's "status", or "active" when it carries none.
QString statusOf(const QVariantMap& employee);
// "active" in any letter case.
bool isActiveStatus(const QString& status);

// The session's business id as a base-10 integer; 0 when it is not one.
qint64 phpBusinessId();
// The first of "user_id", "uid", "id" that reads as an integer above 0; else 0.
qint64 phpMemberNumericId(const QVariantMap& member);

// A permission map as data: only keys of the catalogue survive, each as a strict boolean
// (a JSON true, a non-zero number, or the text "true"/"1"). Anything else never grants.
QVariantMap sanitizedPermissions(const QVariant& map);
bool grantValue(const QVariant& value);

// The map as a compact JSON object text; {} for an empty map.
QString compactJson(const QVariantMap& map);
// A JSON object text as a map; *isObject false (and an empty map) when it is not one.
QVariantMap parseJsonObject(const QString& text, bool* isObject = nullptr);

// Prepares and runs one statement on the main connection with the values bound in order.
QSqlQuery run(const QString& sql, const QVariantList& binds = {});

} // namespace RoleRecords
