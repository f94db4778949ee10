#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// A menu item cooked from a manufacturing recipe: the link, the ingredients of one portion
// and their cost. These need nothing but SQL on the given connection, so the item
// catalogue's save (below the restaurant service) links recipes through them as the
// service does. A missing manufacturing table reads as "no recipe".
namespace Restaurant {

// One ingredient of one portion; in a ledger move's result, `lineCost` is the cost of the
// row that move wrote.
struct IngredientLine
{
    QString materialCode;
    QString unit;
    double qtyPerPiece = 0.0;
    double unitCost = 0.0;
    double lineCost = 0.0;
};

namespace MenuRecipes {

// The item's linked recipe, else the first recipe whose finished product it is; empty
// when neither.
QString recipeCode(const QSqlDatabase& db, int itemId);

// The cost of one unit of the material: what a unit of its stock in `branchId` is worth
// (MfgStock::movingAverageCost, the one cost a production takes it at and every reader
// values it at) while the branch holds some; else its own average cost when above 0, else
// the unit cost of its newest costed ledger row in `branchId` (read through the ledger's
// (material, branch) index, newest first), else 0.
double materialCost(const QSqlDatabase& db, const QString& materialCode, int branchId);

// The recipe's lines scaled down to one portion (the recipe's expected output, else its
// batch size, else 1), each costed at the material's cost, or the line's own cost when
// the material has none. Empty without a recipe.
QList<IngredientLine> ingredients(const QSqlDatabase& db, int itemId, int branchId);

// The same of the recipe with this code, linked to an item or not (a form shows what a
// recipe would cost before the link is saved).
QList<IngredientLine> recipeIngredients(const QSqlDatabase& db, const QString& code, int branchId);

// The ingredients' cost of one portion (0 without a recipe).
double recipeCost(const QSqlDatabase& db, int itemId, int branchId);
double portionCost(const QSqlDatabase& db, const QString& code, int branchId);

// Stores recipeCost as the item's food cost.
bool refreshFoodCost(const QSqlDatabase& db, int itemId, int branchId, QString* err);

// Makes the trimmed code the item's recipe, then refreshes its food cost (whose own
// failure is ignored). Refused for a missing item id or code ("Item and recipe code are
// required.") and for a code no recipe has ("Recipe not found: %1", the code as given).
bool link(const QSqlDatabase& db, int itemId, const QString& recipeCode, int branchId, QString* err);

// Removes the item's link and zeroes its food cost; unlinking an unlinked item succeeds.
bool unlink(const QSqlDatabase& db, int itemId, QString* err);

// The link as other devices receive it ("rst_menu_recipe", keyed by the item's SKU, the
// identity of an item between devices): item_sku, recipe_code, notes, updated_at. Empty
// when the item has no link or no SKU.
QVariantMap syncPayload(const QSqlDatabase& db, int itemId);

// The item's SKU, the record id of its link; empty when the item is missing.
QString itemSku(const QSqlDatabase& db, int itemId);

} // namespace MenuRecipes

} // namespace Restaurant
