#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The permission vocabulary and the built-in roles with the rights each grants until a
// business changes them. The program's role manager and the cloud stand-in both read it,
// so a role grants the same on the server as on the desk.
namespace RoleCatalogue {

QStringList moduleNames();
QStringList actionNames();
QStringList specialKeys();
// Every "<module>.<action>" key, then the special keys.
QStringList permissionCatalog();
bool isCatalogKey(const QString& key);

QStringList builtInRoleIds();
QString builtInRoleName(const QString& roleId);
// The name a person reads for a role id: a branch role "br_<branch>_<base>" by its base
// role's name ("Cashier", "Branch Admin"); an id of no built-in role as it is.
QString displayName(const QString& roleId);
// The rights of a role id before any change: a branch role "br_<branch>_<base>" takes its
// base role's; an unknown id gets the basic set. Keys map to booleans.
QVariantMap defaultPermissions(const QString& roleId);

} // namespace RoleCatalogue
