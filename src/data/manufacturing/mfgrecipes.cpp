/*
 * Prices, checks, stores and deletes recipes, which have a header row in mfg_recipes and child
 * rows in mfg_recipe_items and mfg_recipe_outputs, tied to it by the recipe code. Saving tests the
 * user's right first, checks a copy of the recipe, then settles the code, writes the header and
 * replaces the child rows inside one transaction. The same cost sum serves the check and the
 * stored estimate. Deleting is refused while a production names the code, and otherwise clears the
 * children, the header and the code's future use together.
 */
#include "data/manufacturing/mfgrecipes.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/manufacturing/mfgallocation.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgscope.h"
#include "data/parties/recordnumbers.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace {

// The slack for both sum checks, in percent points for "percentage" and in money for "manual".
// Three shares of 33.333 add up to 99.999 and pass; three of 33.3 add up to 99.9 and are refused.
constexpr double kMfgRecipeSumSlack = 0.01;

} // namespace

namespace MfgRecipes {

// The check holds manual allocations against this figure and save stores it as estimated_cost, so
// a change here moves both.
double cost(const Recipe& recipe)
{
    double materials = 0.0;
    for (const Ingredient& i : recipe.ingredients)
        materials += i.quantity * i.unitCost;
    return materials + recipe.labourCost + recipe.otherCost;
}

// The first broken rule ends the check with its message. Under "manual" the allocations are
// written back before the ingredients are checked, so a false return can still leave *recipe
// changed; save passes its own copy for that reason.
bool check(Recipe* recipe, QString* err)
{
    if (recipe->outputs.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Add at least one finished product."));
    if (recipe->ingredients.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Add at least one ingredient."));
    const double total = cost(*recipe);
    const QString& method = recipe->method;
    for (const Output& o : std::as_const(recipe->outputs)) {
        // Written as !(x > 0) so that NaN, for which every comparison is false, is refused along
        // with zero and negatives; isfinite then stops infinity.
        if (!(o.quantity > 0.0) || !std::isfinite(o.quantity))
            return DataErrors::fail(err, QStringLiteral("Every finished product needs quantity > 0."));
        if (o.allocationValue < 0.0 || !std::isfinite(o.allocationValue))
            return DataErrors::fail(err, QStringLiteral("Cost allocation values cannot be negative."));
        // Only "weight" refuses a zero here. Under the other methods an output may carry a share
        // of 0 as long as the sum fits.
        if (method == QLatin1String("weight") && !(o.allocationValue > 0.0))
            return DataErrors::fail(err, QStringLiteral("Enter a positive equivalent weight for every finished product."));
        if (o.productId < 1)
            return DataErrors::fail(err, QStringLiteral("Select an existing finished product."));
    }
    QList<double> values;
    double sum = 0.0;
    for (const Output& o : std::as_const(recipe->outputs)) {
        values.append(o.allocationValue);
        sum += o.allocationValue;
    }
    if (method == QLatin1String("percentage") && std::fabs(sum - 100.0) > kMfgRecipeSumSlack)
        return DataErrors::fail(err, QStringLiteral("Cost shares must add up to 100%."));
    // The entered amounts only have to come within the slack of the cost; the allocation then
    // replaces them, so what gets stored no longer carries the difference.
    if (method == QLatin1String("manual")) {
        if (std::fabs(sum - total) > kMfgRecipeSumSlack)
            return DataErrors::fail(err, QStringLiteral("Manual allocations must add up to the estimated recipe cost."));
        const QList<double> amounts = mfgAllocateCosts(total, method, values);
        // Bounded by both lists, so a result of another length than the outputs cannot index past
        // either end.
        for (int i = 0; i < amounts.size() && i < recipe->outputs.size(); ++i)
            recipe->outputs[i].allocationValue = amounts.at(i);
    }
    for (const Ingredient& i : std::as_const(recipe->ingredients)) {
        if (i.code.trimmed().isEmpty())
            return DataErrors::fail(err, QStringLiteral("Every ingredient needs a material."));
        if (!(i.quantity > 0.0) || !std::isfinite(i.quantity))
            return DataErrors::fail(err, QStringLiteral("Every ingredient needs qty > 0."));
        if (i.unitCost < 0.0 || !std::isfinite(i.unitCost))
            return DataErrors::fail(err, QStringLiteral("A unit cost cannot be below 0."));
    }
    if (recipe->labourCost < 0.0 || recipe->otherCost < 0.0)
        return DataErrors::fail(err, QStringLiteral("Costs cannot be below 0."));
    return true;
}

bool save(const Recipe& input, bool isNew, QString* codeOut, QString* err)
{
    // A branch id of 0 or less means the write is refused. The recipe rows themselves carry no
    // branch; the call serves as the permission and writability test.
    if (MfgScope::writeBranch(isNew ? QStringLiteral("create") : QStringLiteral("edit"), err) <= 0)
        return false;
    // A copy, because the check may rewrite manual allocations and the caller's recipe is const.
    Recipe recipe = input;
    if (!check(&recipe, err))
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    // Opened before the code is looked up, so the lookup, a freshly drawn number and all the rows
    // belong to one transaction. Each failing return below leaves without reaching the commit.
    TransactionGuard tx(db, QStringLiteral("mfg_recipe_save"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    QSqlQuery q(db);
    QString code = recipe.code.trimmed();
    bool exists = false;
    if (!code.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id FROM mfg_recipes WHERE recipe_code=?"));
        q.addBindValue(code);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
        exists = q.next();
        q.finish();
    }
    // A new recipe with a free code keeps it; one with a taken or blank code draws another.
    // Clearing `exists` afterwards matters: it sends the recipe to the INSERT below, where a
    // leftover true would run the UPDATE instead.
    if (isNew && (exists || code.isEmpty())) {
        // Another recipe took the code shown while this one was typed in: it is kept.
        code = MfgNumbers::next(db, MfgNumbers::Series::Recipe);
        if (code.isEmpty())
            return DataErrors::fail(err, QStringLiteral("No recipe code could be drawn."));
        exists = false;
    }
    // An edit never creates a recipe: a blank code, or one whose row is gone, ends here.
    if (!isNew && !exists)
        return DataErrors::fail(err, QStringLiteral("Recipe not found."));
    const double total = cost(recipe);
    QStringList names;
    for (const Output& o : std::as_const(recipe.outputs))
        names << o.name.trimmed();
    // The check has refused an empty output list, so there is a first one. The header row keeps
    // only this output's product, name and quantity, while its recipe_name joins all of them:
    // outputs "A" and "B" are stored as "A + B". The full list goes to mfg_recipe_outputs.
    const Output& first = recipe.outputs.first();
    // Bound by position: the order must match the column lists of both statements below. Both have
    // recipe_code as their last placeholder, which is why the code is bound separately after these
    // values.
    const QVariantList values{names.join(QStringLiteral(" + ")), first.productId, first.name, recipe.batchSize,
                              first.quantity, total, recipe.description.trimmed(), recipe.labourCost,
                              recipe.otherCost, recipe.status, recipe.method};
    if (exists) {
        q.prepare(QStringLiteral("UPDATE mfg_recipes SET recipe_name=?,finished_product_id=?,finished_product_name=?,"
                                 "batch_size=?,expected_output=?,estimated_cost=?,recipe_description=?,labour_cost=?,"
                                 "other_cost=?,status=?,allocation_method=? WHERE recipe_code=?"));
        for (const QVariant& v : values)
            q.addBindValue(v);
        q.addBindValue(code);
    } else {
        q.prepare(QStringLiteral("INSERT INTO mfg_recipes(recipe_name,finished_product_id,finished_product_name,"
                                 "batch_size,expected_output,estimated_cost,recipe_description,labour_cost,other_cost,"
                                 "status,allocation_method,recipe_code) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (const QVariant& v : values)
            q.addBindValue(v);
        q.addBindValue(code);
    }
    if (!q.exec())
        return DataErrors::fail(err, q.lastError().text());
    // The child rows are replaced as a whole rather than compared, so an ingredient or output
    // dropped in an edit disappears too. This has to run before the inserts, which would otherwise
    // add to the old rows.
    for (const char* sql :
         {"DELETE FROM mfg_recipe_items WHERE recipe_code=?", "DELETE FROM mfg_recipe_outputs WHERE recipe_code=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(code);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    // Prepared once and run per ingredient; each pass binds all six values again in column order.
    q.prepare(QStringLiteral("INSERT INTO mfg_recipe_items(recipe_code,material_code,required_qty,unit,unit_cost,"
                             "line_cost) VALUES(?,?,?,?,?,?)"));
    for (const Ingredient& i : std::as_const(recipe.ingredients)) {
        q.addBindValue(code);
        q.addBindValue(i.code.trimmed());
        q.addBindValue(i.quantity);
        q.addBindValue(i.unit.trimmed().isEmpty() ? QStringLiteral("KG") : i.unit);
        q.addBindValue(i.unitCost);
        // Rounded per line to two decimals, unlike the estimated cost: 2.5 at 1.333 is 3.3325,
        // stored as 3.33 here but counted as 3.3325 in the total. The line costs can therefore add
        // up to slightly more or less than estimated_cost.
        q.addBindValue(std::round(i.quantity * i.unitCost * 100.0) / 100.0);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    q.prepare(QStringLiteral("INSERT INTO mfg_recipe_outputs(recipe_code,product_id,product_name,output_qty,unit,"
                             "allocation_value) VALUES(?,?,?,?,?,?)"));
    for (const Output& o : std::as_const(recipe.outputs)) {
        q.addBindValue(code);
        q.addBindValue(o.productId);
        q.addBindValue(o.name);
        q.addBindValue(o.quantity);
        q.addBindValue(o.unit);
        q.addBindValue(o.allocationValue);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    // Handed out only after the commit, so a failed save leaves the caller's code as it was.
    if (codeOut)
        *codeOut = code;
    return true;
}

bool remove(const QString& recipeCode, QString* err)
{
    if (MfgScope::writeBranch(QStringLiteral("delete"), err) <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // Both questions in one statement, hence the code bound twice. EXISTS yields a row even when
    // nothing matches, so no row at all means the query failed and not that the recipe is absent.
    q.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM mfg_recipes WHERE recipe_code=?), "
                             "EXISTS(SELECT 1 FROM mfg_productions WHERE recipe_code=?)"));
    q.addBindValue(recipeCode);
    q.addBindValue(recipeCode);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, q.lastError().text());
    if (!q.value(0).toBool())
        return DataErrors::fail(err, QStringLiteral("Recipe not found."));
    // Productions keep their recipe's code; the recipe stays while one names it.
    if (q.value(1).toBool())
        return DataErrors::fail(err, QStringLiteral("Recipe %1 is used by productions and cannot be deleted. Set it to "
                                                 "Inactive instead.")
                                      .arg(recipeCode));
    // Closes the SELECT before the transaction begins on the same connection.
    q.finish();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    for (const char* sql : {"DELETE FROM mfg_recipe_items WHERE recipe_code=?",
                            "DELETE FROM mfg_recipe_outputs WHERE recipe_code=?",
                            "DELETE FROM mfg_recipes WHERE recipe_code=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(recipeCode);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    // Part of the same transaction as the deletes, so a recipe is not removed without its code
    // being retired, nor a code retired for a recipe that stays.
    if (!RecordNumbers::retire(db, recipeCode))
        return DataErrors::fail(err, QStringLiteral("The deleted code could not be kept from being drawn again."));
    return tx.commit() || DataErrors::fail(err, tx.error());
}

} // namespace MfgRecipes
