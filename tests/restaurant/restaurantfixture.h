#pragma once

// The restaurant tests' world: the ready database that AccountsFixture opens (the owner
// signed in, the main branch current, a second branch "DHK"), the restaurant tables back at
// their seeds, no catalogue items, employees or manufacturing rows, and small builders for
// menu items, recipes, materials and order lines.

#include "manufacturing/mfgfixture.h"
#include "restaurant/restaurantschema.h"
#include "restaurant/restaurantservice.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/rolecatalogue.h"
#include "support/rolemanagertestaccess.h"

#include <QSqlQuery>

namespace RestaurantFixture {

using FixtureBasics::count;
using FixtureBasics::db;
using FixtureBasics::dm;
using FixtureBasics::exec;
using FixtureBasics::num;
using FixtureBasics::outboxCount;
using FixtureBasics::rows;
using FixtureBasics::scalar;

inline Restaurant::RestaurantService& rst()
{
    return Restaurant::RestaurantService::instance();
}

// Signs in a waiter of the current branch who may take orders and nothing else.
inline bool signInWaiter()
{
    const int branch = dm().currentBranchId();
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("w-1")}}, QStringLiteral("w-1"),
                                       QStringLiteral("biz1"), QStringLiteral("php_api"), true);
    const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("w-1")},
                               {QStringLiteral("business_id"), QStringLiteral("biz1")},
                               {QStringLiteral("name"), QStringLiteral("Rana")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), QStringLiteral("waiter")},
                               {QStringLiteral("branch_id"), branch}};
    const QVariantMap role{{QStringLiteral("id"), QStringLiteral("waiter")},
                           {QStringLiteral("name"), QStringLiteral("Waiter")},
                           {QStringLiteral("permissions"), QVariantMap{{QStringLiteral("restaurant.order.create"), true}}}};
    RoleManager::instance().loadCurrentEmployee(false);
    if (!RoleManagerTestAccess::cacheCurrentEmployee(employee, role))
        return false;
    RoleManager::instance().loadCurrentEmployee(false);
    return true;
}

// Signs in a member of the current branch holding the rights the catalogue gives the
// built-in role.
inline bool signInBuiltInRole(const QString& base)
{
    const int branch = dm().currentBranchId();
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("b-1")}}, QStringLiteral("b-1"),
                                       QStringLiteral("biz1"), QStringLiteral("php_api"), true);
    const QString roleId = QStringLiteral("br_%1_%2").arg(branch).arg(base);
    const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("b-1")},
                               {QStringLiteral("business_id"), QStringLiteral("biz1")},
                               {QStringLiteral("name"), QStringLiteral("Rana")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), roleId},
                               {QStringLiteral("branch_id"), branch}};
    const QVariantMap role{{QStringLiteral("id"), roleId},
                           {QStringLiteral("name"), base},
                           {QStringLiteral("permissions"), RoleCatalogue::defaultPermissions(base)}};
    RoleManager::instance().loadCurrentEmployee(false);
    if (!RoleManagerTestAccess::cacheCurrentEmployee(employee, role))
        return false;
    RoleManager::instance().loadCurrentEmployee(false);
    return true;
}

inline bool rstSetUp()
{
    return AccountsFixture::setUp();
}

// Everything the restaurant writes gone, the seeds back (same ids), default settings.
inline bool rstReset()
{
    if (!MfgFixture::clearManufacturing())
        return false;
    QStringList statements;
    for (const char* table : {"rst_orders", "rst_order_items", "rst_kots", "rst_menu_recipe", "rst_floors", "rst_tables",
                              "rst_reservations", "rst_sale_repairs", "item_branches", "item_branch_stock",
                              "stock_movements", "items", "categories", "hr_employee_branches", "hr_employees",
                              "sale_lines"})
        statements << QStringLiteral("DELETE FROM %1").arg(QLatin1String(table));
    statements << QStringLiteral("DELETE FROM sqlite_sequence WHERE name IN ('rst_floors','rst_tables','rst_orders',"
                                 "'rst_order_items')")
               << QStringLiteral("DELETE FROM settings WHERE key LIKE 'rst\\_%' ESCAPE '\\' "
                                 "AND key<>'rst_sales_repair_version'");
    if (!SqlTest::execAll(statements))
        return false;
    rst().ensureSchema();
    return rows(QStringLiteral("rst_tables")) == 8;
}

// For cases that bill or post money: the fixture's books back as well as the restaurant.
inline bool rstResetWithBooks()
{
    return AccountsFixture::reset() && rstReset();
}

inline bool setRstSetting(const QString& key, const QString& value)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
                {QStringLiteral("rst_") + key, value});
}

// A catalogue item of the current branch: a dish ("Menu") unless another type is given.
inline int menuItem(const QString& name, double price, const QString& type = QStringLiteral("Menu"),
                    int categoryId = 0)
{
    QVariantMap data{{QStringLiteral("name"), name},
                     {QStringLiteral("sale_price"), price},
                     {QStringLiteral("purchase_price"), 0},
                     {QStringLiteral("is_active"), 1},
                     {QStringLiteral("item_type"), type}};
    if (categoryId > 0)
        data.insert(QStringLiteral("category_id"), categoryId);
    QString err;
    const int id = FixtureBasics::dm().addItem(data, {}, &err);
    if (id <= 0)
        qWarning() << "menuItem:" << err;
    return id;
}

struct RecipeLine
{
    QString material;
    double qty = 0.0;
    double unitCost = 0.0;
};

// A manufacturing recipe with its material lines, stored as the manufacturing page does.
inline bool addRecipe(const QString& code, double expectedOutput, double batchSize, const QList<RecipeLine>& lines,
                      int finishedProductId = 0)
{
    bool ok = exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, finished_product_id, batch_size, "
                                  "expected_output, status) VALUES (?, ?, ?, ?, ?, 'Active')"),
                   {code, QStringLiteral("Recipe ") + code, finishedProductId, batchSize, expectedOutput});
    for (const RecipeLine& line : lines) {
        ok = ok
            && exec(QStringLiteral("INSERT INTO mfg_recipe_items (recipe_code, material_code, required_qty, unit, "
                                   "unit_cost, line_cost) VALUES (?, ?, ?, 'KG', ?, ?)"),
                    {code, line.material, line.qty, line.unitCost, line.qty * line.unitCost});
    }
    return ok;
}

// A material with `stock` received in the main branch (one purchase row at `cost`).
inline bool stockedMaterial(const QString& code, double stock, double cost)
{
    return MfgFixture::addMaterial(code, QStringLiteral("Material ") + code)
        && (stock <= 0.0 || MfgFixture::addMovement(code, QStringLiteral("Purchase"), stock, 0, cost));
}

// A dish cooked from a recipe: output `output`, one line per material.
inline int recipeDish(const QString& name, double price, const QString& recipe, double output,
                      const QList<RecipeLine>& lines)
{
    const int id = menuItem(name, price);
    QString err;
    if (id <= 0 || !addRecipe(recipe, output, 0, lines) || !rst().linkMenuRecipe(id, recipe, &err)) {
        qWarning() << "recipeDish:" << err;
        return 0;
    }
    return id;
}

inline QVariantMap orderLine(int itemId, double qty, double price, double vatPercent = 0.0,
                             const QString& name = QStringLiteral("Dish"))
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("name"), name},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("vat_percent"), vatPercent}};
}

inline QVariant orderField(int orderId, const QString& column)
{
    return scalar(QStringLiteral("SELECT %1 FROM rst_orders WHERE id=?").arg(column), {orderId});
}

// The order's line ids, cancelled ones included, in line order.
inline QList<int> lineIds(int orderId)
{
    QList<int> out;
    for (const QVariantMap& row : rst().orderItems(orderId))
        out.append(row.value(QStringLiteral("id")).toInt());
    return out;
}

// Places the order through the service; 0 (with the reason logged) when it was refused.
inline int place(const QList<QVariantMap>& lines, const QVariantMap& header = {})
{
    QString err;
    const int id = rst().placeOrder(header, lines, &err);
    if (id <= 0)
        qWarning() << "place:" << err;
    return id;
}

inline double materialStock(const QString& code)
{
    return rst().currentMaterialStock(code);
}

inline int ledgerRows(const QString& type = QString())
{
    return type.isEmpty() ? rows(QStringLiteral("mfg_stock_ledger"))
                          : rows(QStringLiteral("mfg_stock_ledger"), QStringLiteral("transaction_type=?"), {type});
}

} // namespace RestaurantFixture
