#include "restaurant/restaurantservice.h"

#include "restaurant/restaurantschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace Restaurant {

namespace {

// Runs on the data layer's main connection, so a caller's open transaction covers it.
QSqlDatabase appDb()
{
    return QSqlDatabase::database(QStringLiteral("KestrovaConnection"), false);
}

bool fail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

} // namespace

RestaurantService& RestaurantService::instance()
{
    static RestaurantService service;
    return service;
}

bool RestaurantService::linkMenuRecipe(int itemId, const QString& recipeCode, QString* err)
{
    const QString code = recipeCode.trimmed();
    if (itemId <= 0 || code.isEmpty())
        return fail(err, QStringLiteral("Item and recipe code are required."));
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("SELECT 1 FROM mfg_recipes WHERE recipe_code=? LIMIT 1"));
    q.addBindValue(code);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next())
        return fail(err, QStringLiteral("Recipe not found: %1").arg(code));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO rst_menu_recipe (item_id, recipe_code, updated_at) "
                             "VALUES (?, ?, datetime('now','localtime'))"));
    q.addBindValue(itemId);
    q.addBindValue(code);
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

bool RestaurantService::unlinkMenuRecipe(int itemId, QString* err)
{
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("DELETE FROM rst_menu_recipe WHERE item_id=?"));
    q.addBindValue(itemId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    q.prepare(QStringLiteral("UPDATE items SET food_cost=0 WHERE id=?"));
    q.addBindValue(itemId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

void RestaurantService::ensureSchema()
{
    Restaurant::ensureSchema(appDb());
}

QSqlDatabase RestaurantService::db() const
{
    return appDb();
}

QString RestaurantService::menuRecipeCode(int itemId) const
{
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("SELECT recipe_code FROM rst_menu_recipe WHERE item_id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

} // namespace Restaurant
