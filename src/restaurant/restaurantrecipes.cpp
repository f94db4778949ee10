/*
 * Prices a menu item from its manufacturing recipe and keeps the result in `items.food_cost`. An
 * item id is resolved to a recipe code, the recipe's lines are divided down to one portion, each
 * line is priced through materialCost, and portionCost adds them up; the calls that take an item
 * id and those that take a code share this one path. link and unlink change the link first and the
 * stored cost after it. No transaction is opened here, so a caller that needs both changes to
 * stand or fall together must hold one on `db`.
 */
#include "restaurant/restaurantrecipes.h"

#include "data/manufacturing/mfgstock.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Restaurant::MenuRecipes {

namespace {

// Gives false back so that a caller can refuse in a single return; `err` may be null when the
// reason is not wanted.
bool recipeRefusal(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// A recipe's output of one batch; none, zero or below zero counts as one portion.
double recipeOutput(const QSqlDatabase& db, const QString& code)
{
    QSqlQuery q(db);
    // NULLIF turns a 0 into NULL so that COALESCE moves on: an expected output of 0 with a batch
    // size of 12 gives 12, and both at 0 give 1.
    q.prepare(QStringLiteral("SELECT COALESCE(NULLIF(expected_output,0), NULLIF(batch_size,0), 1) FROM mfg_recipes "
                             "WHERE recipe_code=? LIMIT 1"));
    q.addBindValue(code);
    if (!q.exec() || !q.next())
        return 1.0;
    const double output = q.value(0).toDouble();
    // A negative figure passes the SQL and is caught here: an expected output of -5 gives 1, even
    // beside a batch size of 10. recipeIngredients divides by this value, so it must stay above
    // zero.
    return output < 1e-9 ? 1.0 : output;
}

} // namespace

QString recipeCode(const QSqlDatabase& db, int itemId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT recipe_code FROM rst_menu_recipe WHERE item_id=?"));
    q.addBindValue(itemId);
    if (q.exec() && q.next())
        return q.value(0).toString();
    // Reached when the item has no link row, so an explicit link wins over the recipe that merely
    // names the item as its product.
    q.prepare(QStringLiteral("SELECT recipe_code FROM mfg_recipes WHERE finished_product_id=? LIMIT 1"));
    q.addBindValue(itemId);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return {};
}

double materialCost(const QSqlDatabase& db, const QString& materialCode, int branchId)
{
    // What a unit of the branch's stock is worth, as a production takes it and every reader
    // values it; the figures kept with the material only for one the branch holds none of.
    if (const double held = MfgStock::movingAverageCost(db, materialCode, branchId); held > 0.0)
        return held;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT average_cost FROM mfg_raw_materials WHERE code=?"));
    q.addBindValue(materialCode);
    if (q.exec() && q.next() && q.value(0).toDouble() > 0.0)
        return q.value(0).toDouble();
    // Rows without a cost are skipped, so a newer uncosted movement does not hide the last known
    // price.
    q.prepare(QStringLiteral("SELECT unit_cost FROM mfg_stock_ledger WHERE material_code=? AND branch_id=? "
                             "AND unit_cost > 0 ORDER BY id DESC LIMIT 1"));
    q.addBindValue(materialCode);
    q.addBindValue(branchId);
    if (q.exec() && q.next())
        return q.value(0).toDouble();
    return 0.0;
}

QList<IngredientLine> ingredients(const QSqlDatabase& db, int itemId, int branchId)
{
    return recipeIngredients(db, recipeCode(db, itemId), branchId);
}

QList<IngredientLine> recipeIngredients(const QSqlDatabase& db, const QString& code, int branchId)
{
    QList<IngredientLine> lines;
    if (code.isEmpty())
        return lines;
    const double output = recipeOutput(db, code);
    QSqlQuery q(db);
    // A missing quantity or cost reads as 0, so an incomplete line still shows in the list and
    // adds nothing for what it lacks.
    q.prepare(QStringLiteral("SELECT material_code, COALESCE(unit,''), COALESCE(required_qty,0), "
                             "COALESCE(unit_cost,0) FROM mfg_recipe_items WHERE recipe_code=? ORDER BY id"));
    q.addBindValue(code);
    if (!q.exec())
        return lines;
    while (q.next()) {
        IngredientLine line;
        line.materialCode = q.value(0).toString();
        line.unit = q.value(1).toString();
        // Scales the batch down to a portion: 2 units required by a recipe with an output of 8
        // give 0.25.
        line.qtyPerPiece = q.value(2).toDouble() / output;
        line.unitCost = q.value(3).toDouble();
        lines.append(line);
    }
    // The lines are gathered first and the read is ended here, because materialCost runs queries
    // of its own on the same connection.
    q.finish();
    for (IngredientLine& line : lines) {
        const double current = materialCost(db, line.materialCode, branchId);
        // The recipe line's own cost stays when the material has no price anywhere. This must be
        // settled before the line cost is worked out: 0.25 units at 40 cost 10.
        if (current > 0.0)
            line.unitCost = current;
        line.lineCost = line.unitCost * line.qtyPerPiece;
    }
    return lines;
}

double recipeCost(const QSqlDatabase& db, int itemId, int branchId)
{
    return portionCost(db, recipeCode(db, itemId), branchId);
}

// Sums without rounding; an empty code or a recipe without lines gives 0.
double portionCost(const QSqlDatabase& db, const QString& code, int branchId)
{
    double cost = 0.0;
    for (const IngredientLine& line : recipeIngredients(db, code, branchId))
        cost += line.lineCost;
    return cost;
}

// An item without a recipe gets 0 written, not its old cost kept. The stored figure is a snapshot:
// later price changes reach it only when this runs again.
bool refreshFoodCost(const QSqlDatabase& db, int itemId, int branchId, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE items SET food_cost=? WHERE id=?"));
    q.addBindValue(recipeCost(db, itemId, branchId));
    q.addBindValue(itemId);
    return q.exec() || recipeRefusal(err, q.lastError().text());
}

bool link(const QSqlDatabase& db, int itemId, const QString& recipeCodeIn, int branchId, QString* err)
{
    const QString code = recipeCodeIn.trimmed();
    if (itemId <= 0 || code.isEmpty())
        return recipeRefusal(err, QStringLiteral("Item and recipe code are required."));
    QSqlQuery q(db);
    // Checked before the write, so that a mistyped code cannot replace a working link.
    q.prepare(QStringLiteral("SELECT 1 FROM mfg_recipes WHERE recipe_code=? LIMIT 1"));
    q.addBindValue(code);
    if (!q.exec() || !q.next())
        return recipeRefusal(err, QStringLiteral("Recipe not found: %1").arg(recipeCodeIn));
    // `item_id` is the table's primary key, so linking again changes the one row in place; its
    // notes and creation time survive, which replacing the row would lose.
    q.prepare(QStringLiteral("INSERT INTO rst_menu_recipe (item_id, recipe_code, updated_at) "
                             "VALUES (?, ?, datetime('now','localtime')) ON CONFLICT(item_id) DO UPDATE SET "
                             "recipe_code=excluded.recipe_code, updated_at=excluded.updated_at"));
    q.addBindValue(itemId);
    q.addBindValue(code);
    if (!q.exec())
        return recipeRefusal(err, q.lastError().text());
    // The link is already written at this point, so a failed refresh does not turn the result into
    // a refusal; its reason is dropped and `err` stays untouched.
    QString ignored;
    refreshFoodCost(db, itemId, branchId, &ignored);
    return true;
}

bool unlink(const QSqlDatabase& db, int itemId, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM rst_menu_recipe WHERE item_id=?"));
    q.addBindValue(itemId);
    // Only a failed delete refuses; the cost is zeroed after the link is gone, and that step does
    // not affect the result.
    if (!q.exec())
        return recipeRefusal(err, q.lastError().text());
    q.prepare(QStringLiteral("UPDATE items SET food_cost=0 WHERE id=?"));
    q.addBindValue(itemId);
    q.exec();
    return true;
}

QString itemSku(const QSqlDatabase& db, int itemId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sku FROM items WHERE id=?"));
    q.addBindValue(itemId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

QVariantMap syncPayload(const QSqlDatabase& db, int itemId)
{
    QSqlQuery q(db);
    // The inner join makes a link whose item is gone read like no link at all. Notes are passed on
    // as the raw value, so a NULL stays distinct from empty text.
    q.prepare(QStringLiteral("SELECT i.sku, r.recipe_code, r.notes, r.updated_at FROM rst_menu_recipe r "
                             "JOIN items i ON i.id=r.item_id WHERE r.item_id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next() || q.value(0).toString().isEmpty())
        return {};
    return {{QStringLiteral("item_sku"), q.value(0).toString()},
            {QStringLiteral("recipe_code"), q.value(1).toString()},
            {QStringLiteral("notes"), q.value(2)},
            {QStringLiteral("updated_at"), q.value(3).toString()}};
}

} // namespace Restaurant::MenuRecipes
