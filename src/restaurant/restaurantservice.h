#pragma once

#include <QSqlDatabase>
#include <QString>

// The restaurant operations the item catalogue needs: linking a menu item to the
// manufacturing recipe it is cooked from. It sits beside the module schema because the
// data layer calls it while it saves an item; the rest of the restaurant service builds
// on the data layer and lives above it.
namespace Restaurant {

class RestaurantService
{
public:
    static RestaurantService& instance();

    // Makes `recipeCode` (trimmed) the item's one recipe. The recipe must exist in the
    // manufacturing recipes; false with a message otherwise.
    bool linkMenuRecipe(int itemId, const QString& recipeCode, QString* err = nullptr);
    // Removes the item's recipe link and its food cost.
    bool unlinkMenuRecipe(int itemId, QString* err = nullptr);
    // The restaurant tables on the shared connection (created when missing) and that
    // connection; the product form reads its station and recipe lists through them.
    void ensureSchema();
    QSqlDatabase db() const;
    // The recipe code the item is linked to; empty when none.
    QString menuRecipeCode(int itemId) const;

private:
    RestaurantService() = default;
};

} // namespace Restaurant
