#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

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

    // The module's own settings, kept in the shop's settings table under "rst_" + key. A
    // missing row (or a NULL value) gives `fallback`; a stored empty text is returned as is.
    QString setting(const QString& key, const QString& fallback = QString()) const;
    // Stores (replaces or creates) the row; false with the database's text otherwise.
    bool setSetting(const QString& key, const QString& value, QString* err = nullptr);
    // The active floors by their order, then name: id, name, sort_order, active.
    QList<QVariantMap> floors() const;
    // The active tables of one floor (all floors for -1) by their order, then name, each
    // with what its running orders seat: occupied, available and display_status
    // ("Available", "Partial" or "Full").
    QList<QVariantMap> tables(int floorId = -1) const;

    // Whether tables refuse more persons than their free seats ("enforce_seats", on by default).
    bool enforceSeats() const;

private:
    RestaurantService() = default;
};

} // namespace Restaurant
