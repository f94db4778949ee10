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

// A bill's dishes keep their own VAT (a dish without VAT carries none): a returned plate goes
// back with the VAT its live lines on the bill charged on their price, per unit of that
// price. A sale no order was billed into is not the restaurant's.
std::optional<QHash<int, double>> billedDishesVat(const QSqlDatabase& db, const QString& saleId, int branchId)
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
    q.prepare(QStringLiteral("SELECT item_id, TOTAL(COALESCE(vat,0)), TOTAL(COALESCE(line_total,0)-COALESCE(vat,0)) "
                             "FROM rst_order_items WHERE order_id=? AND COALESCE(kitchen_status,'')<>'Cancelled' "
                             "GROUP BY item_id"));
    q.addBindValue(orderId);
    if (!q.exec())
        return std::nullopt;
    QHash<int, double> rates;
    while (q.next()) {
        const double vat = q.value(1).toDouble();
        const double price = q.value(2).toDouble();
        if (vat > 0 && price > 0)
            rates.insert(q.value(0).toInt(), vat / price);
    }
    return rates;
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
    ModuleHooks::setLineTaxRates(&billedDishesVat);
    ModuleHooks::setItemSavedHook(QStringLiteral("menu recipe"), &applyMenuRecipe);
}

} // namespace Restaurant
