#include "restaurant/restaurantmodule.h"

#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "restaurant/restaurantrecipes.h"
#include "restaurant/restaurantschema.h"

#include <QSqlQuery>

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

// A bill's dishes keep their own VAT (a dish without VAT carries none): a return of the
// bill's sale takes back the VAT of the dishes it takes back, each at what its live lines
// on the bill charged a plate. A sale no order was billed into is not the restaurant's.
std::optional<double> returnedDishesVat(const QSqlDatabase& db, const QString& saleId, int branchId,
                                        const QList<std::pair<int, double>>& returned)
{
    if (saleId.isEmpty())
        return std::nullopt;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM rst_orders INDEXED BY idx_rst_orders_sale WHERE sale_id=? "
                             "AND COALESCE(branch_id,?)=? ORDER BY id LIMIT 1"));
    q.addBindValue(saleId);
    q.addBindValue(branchId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const int orderId = q.value(0).toInt();
    q.prepare(QStringLiteral("SELECT CASE WHEN TOTAL(qty)>0 THEN TOTAL(COALESCE(vat,0))/TOTAL(qty) ELSE 0 END "
                             "FROM rst_order_items WHERE order_id=? AND item_id=? "
                             "AND COALESCE(kitchen_status,'')<>'Cancelled'"));
    double vat = 0.0;
    for (const auto& [itemId, qty] : returned) {
        q.addBindValue(orderId);
        q.addBindValue(itemId);
        if (!q.exec() || !q.next())
            return std::nullopt;
        vat += qty * q.value(0).toDouble();
    }
    return vat;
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
    ModuleHooks::setReturnedLinesTax(&returnedDishesVat);
    ModuleHooks::setItemSavedHook(QStringLiteral("menu recipe"), &applyMenuRecipe);
}

} // namespace Restaurant
