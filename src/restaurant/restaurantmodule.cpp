#include "restaurant/restaurantmodule.h"

#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "restaurant/restaurantrecipes.h"
#include "restaurant/restaurantschema.h"

namespace Restaurant {

namespace {

// The recipe link follows the map: a code links, an empty code unlinks, no key leaves
// the link alone. A refused link does not undo the item; a link that changed goes to the
// outbox with the item, keyed by its SKU.
void applyMenuRecipe(DatabaseManager& dm, int itemId, const QVariantMap& data)
{
    if (itemId <= 0 || !data.contains(QStringLiteral("recipe_code")))
        return;
    const QString code = data.value(QStringLiteral("recipe_code")).toString().trimmed();
    const QSqlDatabase db = dm.database();
    const QString before = MenuRecipes::syncPayload(db, itemId).value(QStringLiteral("recipe_code")).toString();
    QString ignored;
    const bool done = !code.isEmpty() ? MenuRecipes::link(db, itemId, code, dm.currentBranchId(), &ignored)
                                      : MenuRecipes::unlink(db, itemId, &ignored);
    if (!done || before == code)
        return;
    const QString sku = MenuRecipes::itemSku(db, itemId);
    if (sku.isEmpty())
        return;
    if (code.isEmpty())
        dm.queueLocalSyncRecord(QStringLiteral("rst_menu_recipe"), sku, QStringLiteral("delete"),
                                {{QStringLiteral("item_sku"), sku}}, QString());
    else
        dm.queueLocalSyncRecord(QStringLiteral("rst_menu_recipe"), sku, QStringLiteral("upsert"),
                                MenuRecipes::syncPayload(db, itemId), QString());
}

} // namespace

void registerModule()
{
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Catalogue, 0, QStringLiteral("Restaurant schema"),
                                [](QSqlDatabase db, QString*) {
                                    ensureSchema(db);
                                    return true;
                                }});
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Sales, 0, QStringLiteral("Restaurant sales repair"),
                                // A pass that failed runs again at the next open.
                                [](QSqlDatabase db, QString*) {
                                    repairRestaurantSales(db);
                                    return true;
                                },
                                QLatin1String(kSalesRepairMarker), kSalesRepairVersion});
    ModuleHooks::setStockTrackedRule(&isStockTrackedItemType);
    ModuleHooks::setMergedOrderCondition(&notMergedAway);
    ModuleHooks::setItemSavedHook(QStringLiteral("menu recipe"), &applyMenuRecipe);
}

} // namespace Restaurant
