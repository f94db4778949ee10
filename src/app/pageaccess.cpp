/*
 * Decides whether a user may open a page, given its number, the business mode, the warehouse
 * setting and a test for permissions. canView looks up the page's rule, checks the feature the
 * rule depends on, and then asks for its permission keys until one is held. Both parts must pass,
 * and whatever is unknown or out of range is refused. The table is indexed by the same page
 * numbers as the main window's page list, so the two must be kept in the same order.
 */
#include "app/pageaccess.h"

#include <QStringList>

namespace PageAccess {

namespace {

// What must be switched on before a page can be shown at all, whatever permissions the user has.
enum class Condition { None, Repair, Pharmacy, Restaurant, RepairOrRestaurant, Warehouse };

struct Rule
{
    // Alternatives: holding any one of them is enough. A rule with no keys would let nobody in.
    QStringList keys;
    // A table row that gives only keys gets None, so its page does not depend on the business
    // mode.
    Condition condition = Condition::None;
};

// The page must already be known to lie in 0 to kPageCount - 1, since nothing is checked here;
// canView does that first. The table is static, built on the first call, so the returned reference
// stays valid.
const Rule& ruleFor(int page)
{
    static const QStringList restaurantKeys{QStringLiteral("restaurant.view"), QStringLiteral("sales.view"),
                                            QStringLiteral("restaurant.kitchen"), QStringLiteral("settings.manage")};
    static const QStringList salesOrInventory{QStringLiteral("sales.view"), QStringLiteral("inventory.view")};
    // Page 20 opens with any one of three print keys. Page 29 needs purchase.view and also a mode
    // with repair features. Rows are placed by their order alone; the numbers beside them are only
    // comments. A page left without a row at the end would get an empty rule and stay closed.
    static const Rule rules[kPageCount] = {
        /* 0 */ {{QStringLiteral("dashboard.view")}},
        /* 1 */ {{QStringLiteral("customers.view")}},
        /* 2 */ {{QStringLiteral("customers.view")}},
        /* 3 */ {{QStringLiteral("repair.view")}, Condition::Repair},
        /* 4 */ {{QStringLiteral("repair.view")}, Condition::Repair},
        /* 5 */ {{QStringLiteral("repair.view")}, Condition::Repair},
        /* 6 */ {{QStringLiteral("hr.view")}},
        /* 7 */ {{QStringLiteral("inventory.view")}},
        /* 8 */ {{QStringLiteral("sales.view")}},
        /* 9 */ {{QStringLiteral("sales.view")}},
        /* 10 */ {{QStringLiteral("repair.view")}, Condition::Repair},
        /* 11 */ {{QStringLiteral("repair.view")}, Condition::Repair},
        /* 12 */ {{QStringLiteral("purchase.view")}},
        /* 13 */ {{QStringLiteral("purchase.view")}},
        /* 14 */ {{QStringLiteral("suppliers.view")}},
        /* 15 */ {{QStringLiteral("suppliers.view")}},
        /* 16 */ {{QStringLiteral("expenses.view")}},
        /* 17 */ {{QStringLiteral("fixed_assets.view")}},
        /* 18 */ {{QStringLiteral("reports.view")}},
        /* 19 */ {{QStringLiteral("customers.view"), QStringLiteral("inventory.view")}},
        /* 20 */ {{QStringLiteral("sales.print"), QStringLiteral("purchase.print"), QStringLiteral("repair.print")}},
        /* 21 */ {{QStringLiteral("settings.view")}},
        /* 22 */ {{QStringLiteral("accounts.view")}},
        /* 23 */ {{QStringLiteral("inventory.view")}},
        /* 24 */ {{QStringLiteral("inventory.view")}},
        /* 25 */ {{QStringLiteral("backup.view")}},
        /* 26 */ {{QStringLiteral("sales.view")}},
        /* 27 */ {{QStringLiteral("sales.view")}, Condition::Repair},
        /* 28 */ {{QStringLiteral("sales.view")}, Condition::Repair},
        /* 29 */ {{QStringLiteral("purchase.view")}, Condition::Repair},
        /* 30 */ {{QStringLiteral("sales.view")}, Condition::Repair},
        /* 31 */ {{QStringLiteral("manufacturing.view"), QStringLiteral("settings.manage")}, Condition::RepairOrRestaurant},
        /* 32 */ {{QStringLiteral("inventory.view")}, Condition::Warehouse},
        /* 33 */ {salesOrInventory, Condition::Pharmacy},
        /* 34 */ {salesOrInventory, Condition::Pharmacy},
        /* 35 */ {salesOrInventory, Condition::Pharmacy},
        /* 36 */ {{QStringLiteral("accounts.view")}},
        /* 37 */ {restaurantKeys, Condition::Restaurant},
        /* 38 */ {{QStringLiteral("sales.view")}},
        /* 39 */ {restaurantKeys, Condition::Restaurant},
        /* 40 */ {{QStringLiteral("inventory.view")}},
    };
    return rules[page];
}

// Only Warehouse looks at warehouseEnabled; the other conditions depend on the mode or on nothing.
bool conditionHolds(Condition condition, Pharmacy::BusinessMode mode, bool warehouseEnabled)
{
    switch (condition) {
    case Condition::None:
        return true;
    case Condition::Repair:
        return Pharmacy::hasRepairFeatures(mode);
    case Condition::Pharmacy:
        return Pharmacy::hasPharmacyFeatures(mode);
    case Condition::Restaurant:
        return Pharmacy::hasRestaurantFeatures(mode);
    case Condition::RepairOrRestaurant:
        return Pharmacy::hasRepairFeatures(mode) || Pharmacy::hasRestaurantFeatures(mode);
    case Condition::Warehouse:
        return warehouseEnabled;
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

} // namespace

bool canView(int page, Pharmacy::BusinessMode mode, bool warehouseEnabled, const PermissionTest& has)
{
    // Also refuses when no permission test was given, since calling an empty one below would fail.
    if (page < 0 || page >= kPageCount || !has)
        return false;
    const Rule& rule = ruleFor(page);
    // The feature comes before the keys, so a user with sales.view still cannot open page 27 in a
    // mode without repair features.
    if (!conditionHolds(rule.condition, mode, warehouseEnabled))
        return false;
    // Stops at the first key the user holds. On page 19, customers.view is enough and
    // inventory.view is then not asked for.
    for (const QString& key : rule.keys) {
        if (has(key))
            return true;
    }
    return false;
}

} // namespace PageAccess
