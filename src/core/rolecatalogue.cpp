/*
 * Builds the catalogue of permission keys and, for a role id, the map of rights it starts with.
 * Two constant tables, modules and actions, are crossed into "<module>.<action>" keys, and a third
 * adds keys that are listed whole. A rights lookup lower-cases the id, strips a branch prefix and
 * picks one set, which small helpers write into a QVariantMap, where a later insert replaces an
 * earlier value of the same key. The one piece of kept state is a set of the catalogue, built on
 * first use for membership checks.
 */
#include "core/rolecatalogue.h"

#include <QSet>

namespace RoleCatalogue {

namespace {

// Crossed with the six actions, these sixteen modules make 96 keys; the fifteen special keys bring
// the catalogue to 111. A module added here enters the catalogue, the full set and the viewer's
// set by itself, but a role that lists its modules by name must be given it there.
const char* const kModules[] = {"dashboard", "customers", "repair",   "hr",       "inventory", "sales",
                                "purchase",  "suppliers", "accounts", "expenses", "fixed_assets",
                                "reports",   "backup",    "settings", "manufacturing", "restaurant"};
// The order is tied to kActionLetters: grantModule pairs the two arrays by index, so moving an
// entry in one alone would hand out the wrong right.
const char* const kActions[] = {"view", "create", "edit", "delete", "print", "export"};
// One letter per action, in the order above: view, create, edit, delete, print, export.
const char kActionLetters[] = "VCEDPX";
// Granting a module writes none of these; a role gets them through setKeys, setRestaurantKeys or
// the full set.
const char* const kSpecialKeys[] = {"users.manage",
                                    "roles.manage",
                                    "business.settings",
                                    "system.settings",
                                    "salary.view",
                                    "profit.view",
                                    "approved_documents.edit",
                                    "approved_documents.delete",
                                    "restaurant.kitchen",
                                    "restaurant.tables.manage",
                                    "restaurant.settings",
                                    "restaurant.order.create",
                                    "restaurant.order.edit",
                                    "restaurant.order.delete",
                                    "restaurant.reports"};

struct BuiltInRole
{
    const char* id;
    const char* name;
};
// The table gives ids and names, not rights: an id listed here without a case in setForBaseRole
// gets the basic set, as "employee" does. "branch_admin" is absent, so builtInRoleIds does not
// return it and displayName has to name it separately.
const BuiltInRole kBuiltInRoles[] = {
    {"owner", "Owner"},
    {"admin", "Administrator"},
    {"sales_manager", "Sales Manager"},
    {"purchase_manager", "Purchase Manager"},
    {"accountant", "Accountant"},
    {"hr_manager", "HR Manager"},
    {"technician", "Technician"},
    {"viewer", "Viewer"},
    {"employee", "Employee"},
    {"manager", "Manager"},
    {"waiter", "Waiter"},
    {"cashier", "Cashier"},
    {"kitchen", "Kitchen"},
};

// Granting a module writes all six of its keys: the listed actions true, the others false.
void grantModule(QVariantMap& map, const char* module, const char* letters)
{
    // Letters are looked up, not read by position, so their order in the argument does not matter.
    // For "repair" with "VCEP", view, create, edit and print become true, while repair.delete and
    // repair.export are written as false.
    const QByteArray granted(letters);
    // The count must match the length of kActions. A seventh action would be in the catalogue, yet
    // this loop would never write its key.
    for (int i = 0; i < 6; ++i)
        map.insert(QLatin1String(module) + QLatin1Char('.') + QLatin1String(kActions[i]),
                   granted.contains(kActionLetters[i]));
}

void grantModules(QVariantMap& map, std::initializer_list<const char*> modules, const char* letters)
{
    for (const char* module : modules)
        grantModule(map, module, letters);
}

void setKeys(QVariantMap& map, std::initializer_list<std::pair<const char*, bool>> keys)
{
    for (const auto& [key, value] : keys)
        map.insert(QLatin1String(key), value);
}

// The restaurant's special keys in their catalogue order: kitchen, tables, settings,
// order create, order edit, order delete, reports.
void setRestaurantKeys(QVariantMap& map, bool kitchen, bool tables, bool settings, bool create, bool edit,
                       bool remove, bool reports)
{
    // All seven keys are written, so a refused one is present as false, whereas a role that never
    // comes through here, such as the accountant, has none of them in its map.
    setKeys(map, {{"restaurant.kitchen", kitchen},
                  {"restaurant.tables.manage", tables},
                  {"restaurant.settings", settings},
                  {"restaurant.order.create", create},
                  {"restaurant.order.edit", edit},
                  {"restaurant.order.delete", remove},
                  {"restaurant.reports", reports}});
}

QVariantMap everyModule(const char* letters)
{
    QVariantMap map;
    for (const char* module : kModules)
        grantModule(map, module, letters);
    return map;
}

QVariantMap fullSet()
{
    QVariantMap map = everyModule("VCEDPX");
    for (const char* key : kSpecialKeys)
        map.insert(QLatin1String(key), true);
    return map;
}

// Everything but the two business-wide settings keys, which a branch never grants.
QVariantMap branchAdminSet()
{
    // Starting from the full set means that a new module or special key reaches the branch admin
    // unless it is taken out here. The two keys are removed, not set to false, which leaves 109 of
    // the 111.
    QVariantMap map = fullSet();
    map.remove(QStringLiteral("business.settings"));
    map.remove(QStringLiteral("system.settings"));
    return map;
}

QVariantMap basicSet()
{
    QVariantMap map;
    grantModule(map, "dashboard", "VP");
    grantModule(map, "customers", "VCEP");
    grantModule(map, "manufacturing", "VP");
    return map;
}

// Expects a lower-case id without its branch prefix, since the comparisons are exact. Keys of
// modules a role does not name are absent from the map, not false: the waiter's holds four modules
// of six keys and the seven restaurant keys, 31 in all.
QVariantMap setForBaseRole(const QString& id)
{
    QVariantMap map;
    if (id == QLatin1String("owner") || id == QLatin1String("admin"))
        return fullSet();
    if (id == QLatin1String("sales_manager")) {
        grantModules(map, {"dashboard", "customers", "repair", "sales", "reports"}, "VCEDPX");
        setKeys(map, {{"profit.view", true}, {"approved_documents.edit", true}});
    } else if (id == QLatin1String("purchase_manager")) {
        grantModules(map, {"dashboard", "inventory", "purchase", "suppliers", "reports", "manufacturing"}, "VCEDPX");
    } else if (id == QLatin1String("accountant")) {
        grantModules(map, {"dashboard", "customers", "suppliers", "accounts", "expenses", "reports", "manufacturing"},
                     "VCEDPX");
        setKeys(map, {{"profit.view", true}});
    } else if (id == QLatin1String("hr_manager")) {
        grantModules(map, {"dashboard", "hr", "reports"}, "VCEDPX");
        setKeys(map, {{"salary.view", true}});
    } else if (id == QLatin1String("technician")) {
        grantModules(map, {"dashboard", "customers", "repair"}, "VCEP");
    } else if (id == QLatin1String("waiter")) {
        grantModule(map, "dashboard", "V");
        grantModule(map, "customers", "VC");
        grantModule(map, "sales", "VCP");
        grantModule(map, "restaurant", "VCEP");
        setRestaurantKeys(map, false, false, false, true, true, false, false);
    } else if (id == QLatin1String("cashier")) {
        grantModule(map, "dashboard", "V");
        grantModule(map, "customers", "VC");
        grantModule(map, "sales", "VCEPX");
        grantModule(map, "accounts", "V");
        grantModule(map, "restaurant", "VCEP");
        setRestaurantKeys(map, false, false, false, true, true, false, true);
    } else if (id == QLatin1String("kitchen")) {
        grantModules(map, {"dashboard", "restaurant"}, "V");
        setRestaurantKeys(map, true, false, false, false, false, false, false);
    } else if (id == QLatin1String("manager")) {
        grantModules(map, {"dashboard", "customers", "inventory", "sales", "purchase", "reports", "manufacturing",
                           "restaurant"},
                     "VCEDPX");
        setKeys(map, {{"profit.view", true}});
        setRestaurantKeys(map, true, true, true, true, true, true, true);
    } else if (id == QLatin1String("viewer")) {
        // View and print are true in all sixteen modules, and no special key is written at all.
        return everyModule("VP");
    } else {
        return basicSet();
    }
    return map;
}

// The array is taken by reference so that its length N stays known; as a plain pointer it could
// not be walked by the range loop.
template <std::size_t N>
QStringList toList(const char* const (&names)[N])
{
    QStringList list;
    for (const char* name : names)
        list << QLatin1String(name);
    return list;
}

const QSet<QString>& catalogSet()
{
    // The initialiser runs once, even when several threads arrive together. The tables are
    // constant, so the set cannot go stale.
    static const QSet<QString> keys = [] {
        const QStringList list = permissionCatalog();
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return keys;
}

} // namespace

QStringList moduleNames()
{
    return toList(kModules);
}

QStringList actionNames()
{
    return toList(kActions);
}

QStringList specialKeys()
{
    return toList(kSpecialKeys);
}

QStringList permissionCatalog()
{
    QStringList list;
    for (const char* module : kModules) {
        for (const char* action : kActions)
            list << QLatin1String(module) + QLatin1Char('.') + QLatin1String(action);
    }
    return list + specialKeys();
}

bool isCatalogKey(const QString& key)
{
    // The match is exact in case and spacing: "sales.view" is a key, "Sales.View" is not.
    return catalogSet().contains(key);
}

QStringList builtInRoleIds()
{
    QStringList list;
    for (const BuiltInRole& role : kBuiltInRoles)
        list << QLatin1String(role.id);
    return list;
}

namespace {

// A branch role "br_<branch>_<base>" as its base role's id; any other id as it is.
QString withoutBranchPrefix(const QString& id)
{
    if (!id.startsWith(QLatin1String("br_")))
        return id;
    // Searching from index 3 skips the underscore of "br_" itself. In "br_12_cashier" the next one
    // is at 5, so the text from 6 on, "cashier", is the base. "br__cashier" (found at 3, an empty
    // branch) and "br_cashier" (not found, -1) come back whole.
    const qsizetype underscore = id.indexOf(QLatin1Char('_'), 3);
    return underscore > 3 ? id.mid(underscore + 1) : id;
}

} // namespace

QString builtInRoleName(const QString& roleId)
{
    for (const BuiltInRole& role : kBuiltInRoles) {
        if (roleId == QLatin1String(role.id))
            return QLatin1String(role.name);
    }
    return QString();
}

QString displayName(const QString& roleId)
{
    const QString base = withoutBranchPrefix(roleId.trimmed());
    if (base == QLatin1String("branch_admin"))
        return QStringLiteral("Branch Admin");
    const QString name = builtInRoleName(base);
    // The fallback is roleId as it was passed, with its spaces and any branch prefix, not the
    // trimmed base.
    return name.isEmpty() ? roleId : name;
}

QVariantMap defaultPermissions(const QString& roleId)
{
    // Lower-cased but deliberately not trimmed: " owner" is not the owner.
    const QString id = withoutBranchPrefix(roleId.toLower());
    // Tested before the base roles because setForBaseRole has no case for it and would answer with
    // the basic set.
    if (id.endsWith(QLatin1String("branch_admin")))
        return branchAdminSet();
    return setForBaseRole(id);
}

} // namespace RoleCatalogue
