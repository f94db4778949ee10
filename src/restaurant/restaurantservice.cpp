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

QString RestaurantService::setting(const QString& key, const QString& fallback) const
{
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QStringLiteral("rst_") + key);
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return fallback;
    return q.value(0).toString();
}

bool RestaurantService::setSetting(const QString& key, const QString& value, QString* err)
{
    QSqlQuery q(appDb());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(QStringLiteral("rst_") + key);
    q.addBindValue(value);
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

QList<QVariantMap> RestaurantService::floors() const
{
    QList<QVariantMap> out;
    QSqlQuery q(appDb());
    if (!q.exec(QStringLiteral("SELECT id, name, sort_order, active FROM rst_floors WHERE active=1 "
                               "ORDER BY sort_order, name")))
        return out;
    while (q.next()) {
        out.append({{QStringLiteral("id"), q.value(0).toInt()},
                    {QStringLiteral("name"), q.value(1).toString()},
                    {QStringLiteral("sort_order"), q.value(2).toInt()},
                    {QStringLiteral("active"), q.value(3).toInt()}});
    }
    return out;
}

QList<QVariantMap> RestaurantService::tables(int floorId) const
{
    QList<QVariantMap> out;
    QSqlQuery q(appDb());
    // Persons on each table's running orders, grouped once rather than summed per table.
    q.prepare(QStringLiteral("SELECT t.id, t.floor_id, t.name, t.seats, t.active, t.status, t.sort_order, "
                             "COALESCE(o.persons,0) FROM rst_tables t LEFT JOIN (SELECT table_id, "
                             "SUM(COALESCE(persons,0)) AS persons FROM rst_orders WHERE status NOT IN "
                             "('Completed','Cancelled') AND COALESCE(table_id,0)>0 GROUP BY table_id) o "
                             "ON o.table_id=t.id WHERE t.active=1 AND (?<1 OR t.floor_id=?) "
                             "ORDER BY t.sort_order, t.name"));
    q.addBindValue(floorId);
    q.addBindValue(floorId);
    if (!q.exec())
        return out;
    while (q.next()) {
        const int seats = q.value(3).toInt();
        const int occupied = q.value(7).toInt();
        const QString display = occupied <= 0 ? QStringLiteral("Available")
            : occupied < seats               ? QStringLiteral("Partial")
                                             : QStringLiteral("Full");
        out.append({{QStringLiteral("id"), q.value(0).toInt()},
                    {QStringLiteral("floor_id"), q.value(1).toInt()},
                    {QStringLiteral("name"), q.value(2).toString()},
                    {QStringLiteral("seats"), seats},
                    {QStringLiteral("active"), q.value(4).toInt()},
                    {QStringLiteral("status"), q.value(5).toString()},
                    {QStringLiteral("sort_order"), q.value(6).toInt()},
                    {QStringLiteral("occupied"), occupied},
                    {QStringLiteral("available"), qMax(0, seats - occupied)},
                    {QStringLiteral("display_status"), display}});
    }
    return out;
}

bool RestaurantService::enforceSeats() const
{
    return setting(QStringLiteral("enforce_seats"), QStringLiteral("1")) == QLatin1String("1");
}

} // namespace Restaurant
